// Wall-clock time: a start date plus the virtual clock, in the platform's FILETIME and SYSTEMTIME.
#include "internal.h"
#include "sim/clock.h"

namespace plat::win32::detail {
namespace {

// One day in FILETIME units of 100 ns: 86,400 seconds times 10,000,000 ticks.
constexpr uint64_t kTicksPerDay = 864'000'000'000ULL;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDays = 134774;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls on the last day of its year, where it shifts no later month.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is lowered by 399 first to round down:
    // year -1 gives -400 / 400 = -1, not 0. This keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day within the March-based year, with March as month 0. (153 * month + 2) / 5 yields the
    // days before each month: 0 for March, 31 for April, 61 for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 moves day zero from 0000-03-01 to
    // 1970-01-01. For 1970-01-01 the steps give era 4, yoe 369, doy 306 and doe 135080, and 584388
    // + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Undoes days_from_civil step by step, so the two must keep the same March-based year and the same
// offset.
void civil_from_days(int64_t z, int* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on the era's last day
    // alone: 146096 - 100 + 4 - 1 = 145999, which gives year 399 where 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverse of the month formula: day 30 gives 152 / 153 = 0 (March), day 31 gives 157 / 153 = 1
    // (April).
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*m <= 2));
}

// The weekday field is not read; the date alone decides the result.
uint64_t to_filetime(const SYSTEMTIME& t) {
    int64_t days = days_from_civil(t.wYear, t.wMonth, t.wDay) + kEpochDays;
    uint64_t ticks = static_cast<uint64_t>(days) * kTicksPerDay;
    // The ULL factors make the sum 64-bit; a day's worth of ticks does not fit in 32 bits.
    ticks += ((t.wHour * 60ULL + t.wMinute) * 60ULL + t.wSecond) * 10'000'000ULL + t.wMilliseconds * 10'000ULL;
    return ticks;
}

SYSTEMTIME from_filetime(uint64_t ticks) {
    SYSTEMTIME t{};
    int64_t days = static_cast<int64_t>(ticks / kTicksPerDay);
    uint64_t rest = ticks % kTicksPerDay;
    int y;
    unsigned m, d;
    civil_from_days(days - kEpochDays, &y, &m, &d);
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(m);
    t.wDay = static_cast<WORD>(d);
    t.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    // Each unit is cut from the ticks since midnight by its own length, and the remainder drops
    // the larger units already taken.
    t.wHour = static_cast<WORD>(rest / 36'000'000'000ULL);
    t.wMinute = static_cast<WORD>(rest / 600'000'000ULL % 60);
    t.wSecond = static_cast<WORD>(rest / 10'000'000ULL % 60);
    t.wMilliseconds = static_cast<WORD>(rest / 10'000ULL % 1000);
    return t;
}

// SYSTEMTIME puts the weekday third, so this is Friday, 1 June 2001, 12:00. from_filetime agrees:
// it is day 146248 since 1601, and 146249 % 7 = 5.
const SYSTEMTIME kDefaultStart = {2001, 6, 5, 1, 12, 0, 0, 0};
// Wall time at virtual tick zero. wall_clock_at adds ticks to it unscaled, so the virtual clock
// has to count in 100 ns units as well.
uint64_t g_start = to_filetime(kDefaultStart);

// Takes machine_lock() itself, so a caller must not already hold it.
uint64_t now_filetime() {
    std::lock_guard lock(plat::win32::machine_lock());
    return plat::win32::wall_clock_at(sim::clock().now());
}

}  // namespace

void reset_time() { g_start = to_filetime(kDefaultStart); }

}  // namespace plat::win32::detail

using namespace plat::win32::detail;

namespace plat::win32 {
void set_wall_clock_start(const SYSTEMTIME& start) { g_start = to_filetime(start); }
uint64_t wall_clock_at(uint64_t ticks) { return g_start + ticks; }
}  // namespace plat::win32

extern "C" {

VOID WINAPI GetSystemTime(LPSYSTEMTIME time) { *time = from_filetime(now_filetime()); }
// Local time equals UTC here, which is also why FileTimeToLocalFileTime copies its input
// unchanged.
VOID WINAPI GetLocalTime(LPSYSTEMTIME time) { GetSystemTime(time); }

VOID WINAPI GetSystemTimeAsFileTime(LPFILETIME time) {
    uint64_t t = now_filetime();
    time->dwLowDateTime = static_cast<DWORD>(t);
    time->dwHighDateTime = static_cast<DWORD>(t >> 32);
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time) {
    // A set top bit means 2^63 ticks or more and is refused.
    if (!file_time || !system_time || (file_time->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *system_time = from_filetime((static_cast<uint64_t>(file_time->dwHighDateTime) << 32) | file_time->dwLowDateTime);
    return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* t, LPFILETIME file_time) {
    // FILETIME starts at 1601; an earlier year would give a negative day count, which to_filetime
    // casts to unsigned.
    if (!t || !file_time || t->wYear < 1601 || t->wMonth < 1 || t->wMonth > 12 || t->wDay < 1 || t->wDay > 31 ||
        t->wHour > 23 || t->wMinute > 59 || t->wSecond > 59 || t->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint64_t v = to_filetime(*t);
    file_time->dwLowDateTime = static_cast<DWORD>(v);
    file_time->dwHighDateTime = static_cast<DWORD>(v >> 32);
    return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* file_time, LPFILETIME local_time) {
    if (!file_time || !local_time) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *local_time = *file_time;
    return TRUE;
}

}  // extern "C"
