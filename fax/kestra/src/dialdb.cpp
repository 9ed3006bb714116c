// The dial database: per number and per channel, the history of failed calls that the country's
// redial rules (the dl_ values of its parameters) judge before every call, in a file of fixed-size
// records that a lock file beside it guards across processes.
#include <cstdio>
#include <string>

#include "kestra/src/kestra.h"
#include "win32/windows.h"

using namespace kestra;

namespace {

constexpr int kLockRetries = 10;
constexpr DWORD kLockWaitMs = 1000;

// Record flags.
enum : uint16_t {
    F_WRONG = 0x01, F_UNSUCC = 0x02, F_BARRED = 0x04, F_BARRED_WRONG = 0x08, F_BARRED_UNSUCC = 0x10,
    F_BARRED_SUM = 0x20, F_EXISTED = 0x40, F_WAIT_WRONG = 0x80, F_WAIT_UNSUCC = 0x100, F_WAIT_SUM = 0x200,
};
// Reasons.
enum { R_WRONG = 1, R_UNSUCC = 2, R_EMERGENCY = 3, R_BARRED = 4, R_BARRED_WRONG = 5, R_BARRED_UNSUCC = 6,
       R_BARRED_SUM = 7, R_WAIT_WRONG = 8, R_WAIT_UNSUCC = 9, R_WAIT_SUM = 10, R_CHANNEL_UNSUCC = 11, R_OTHER = 99 };
// dl_configuration bits.
enum { DL_NUMBERS = 0x01, DL_CHANNEL = 0x02, DL_RESTART_WINDOW = 0x04, DL_CHANNEL_WRONG = 0x08 };

enum class Outcome { None, Unsuccessful, Success, Wrong, Barred };

int32_t now_seconds() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<int32_t>((t - 116444736000000000ULL) / 10000000ULL);
}

std::string reduced(const char* number) {
    std::string out;
    for (const char* p = number; p && *p && out.size() < 79; ++p)
        if ((*p >= '0' && *p <= '9') || *p == '*' || *p == '#') out += *p;
    return out;
}

std::string channel_key(const VellLine* line) { return "x" + std::to_string(line->unit); }

bool emergency(const VellLine* line, const std::string& n) {
    int c = line->config.country_code;
    if (c == 0x810 || c == 0x812 || c == 0x814) return n == "110" || n == "119";
    return c == 0x8520 && n == "999";
}

void file_error(VellResult* r) { set_result(r, WH_STATUS_ERROR, APIERR_FILEIO); }

// The lock file beside the database: created exclusively, it names the process that holds it, so
// that a lock left behind by a process that no longer runs is taken over instead of blocking every
// operation for good.
class DbLock {
public:
    explicit DbLock(const char* db_file) {
        std::string f = db_file;
        size_t slash = f.find_last_of("/\\");
        path_ = (slash == std::string::npos ? std::string() : f.substr(0, slash + 1)) + "whdb.lck";
    }
    DbLock(const DbLock&) = delete;
    DbLock& operator=(const DbLock&) = delete;
    ~DbLock() {
        if (!held_) return;
        std::fclose(held_);
        std::remove(path_.c_str());
    }

    bool acquire() {
        for (int attempt = 0; attempt <= kLockRetries; ++attempt) {
            held_ = std::fopen(path_.c_str(), "wx");
            if (held_) {
                std::fprintf(held_, "%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
                std::fflush(held_);
                return true;
            }
            if (left_by_ended_process()) {
                _wh_debug(nullptr, VELL_DBG_INFO, "Dialdb lock of an ended process removed");
                std::remove(path_.c_str());
                continue;
            }
            if (attempt < kLockRetries) Sleep(kLockWaitMs);
        }
        return false;
    }

private:
    bool left_by_ended_process() const {
        FILE* f = std::fopen(path_.c_str(), "r");
        if (!f) return false;
        unsigned long pid = 0;
        bool named = std::fscanf(f, "%lu", &pid) == 1 && pid != 0;
        std::fclose(f);
        if (!named) return false;  // being written, or by a writer that names nobody: wait for it
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid));
        if (!process) return true;
        DWORD code = 0;
        bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
        CloseHandle(process);
        return !running;
    }

    std::string path_;
    FILE* held_ = nullptr;
};

bool lock_failed(DbLock& lock, VellResult* r) {
    if (lock.acquire()) return false;
    set_result(r, WH_STATUS_ERROR, APIERR_LOCK_FAILED);
    return true;
}

// A record found by its key: where it lies (-1 = not in the file yet).
struct Found {
    VellDialDBRecord rec{};
    long offset = -1;
};

// False on a read error.
bool find(FILE* f, const std::string& key, Found* out) {
    *out = Found{};
    std::memcpy(out->rec.key, key.c_str(), key.size() + 1);
    if (std::fseek(f, 0, SEEK_SET) != 0) return false;
    VellDialDBRecord r;
    for (long at = 0;; at += static_cast<long>(sizeof r)) {
        size_t n = std::fread(&r, 1, sizeof r, f);
        if (n == 0 && std::feof(f)) return true;
        if (n != sizeof r) break;
        r.key[sizeof r.key - 1] = '\0';
        if (r.key[0] && key == r.key) {
            out->rec = r;
            out->offset = at;
            return true;
        }
    }
    _wh_debug(nullptr, VELL_DBG_ERROR, "Dialdb read error");
    return false;
}

bool write_record(FILE* f, Found& found) {
    long at = found.offset;
    if (at < 0) {
        // The first free record, or the end of the file.
        if (std::fseek(f, 0, SEEK_SET) != 0) return false;
        VellDialDBRecord r;
        long pos = 0;
        while (std::fread(&r, 1, sizeof r, f) == sizeof r) {
            if (!r.key[0]) break;
            pos += static_cast<long>(sizeof r);
        }
        at = pos;
    }
    std::clearerr(f);
    return std::fseek(f, at, SEEK_SET) == 0 && std::fwrite(&found.rec, 1, sizeof found.rec, f) == sizeof found.rec &&
           std::fflush(f) == 0;
}

bool clear_record(FILE* f, const Found& found) {
    if (found.offset < 0) return true;
    VellDialDBRecord zero{};
    return std::fseek(f, found.offset, SEEK_SET) == 0 && std::fwrite(&zero, 1, sizeof zero, f) == sizeof zero &&
           std::fflush(f) == 0;
}

// Step 6 of a check. False on a file error.
bool check_record(FILE* f, const std::string& key, bool channel, int32_t now, VellCallArgs* a) {
    Found found;
    if (!find(f, key, &found)) return false;
    if (found.offset < 0) return true;
    const VellDialDBRecord& r = found.rec;
    if (r.next_allowed == -1) {
        a->wait = -1;
        a->reason = (r.flags & F_BARRED) ? R_BARRED : (r.flags & F_BARRED_WRONG) ? R_BARRED_WRONG
                  : (r.flags & F_BARRED_UNSUCC) ? R_BARRED_UNSUCC : (r.flags & F_BARRED_SUM) ? R_BARRED_SUM : R_OTHER;
        return true;
    }
    int32_t remaining = r.next_allowed - now;
    if (remaining <= 0) return true;
    a->wait = remaining;
    a->reason = (r.flags & F_WAIT_WRONG) ? R_WAIT_WRONG : (r.flags & F_WAIT_UNSUCC) ? R_WAIT_UNSUCC
              : (r.flags & F_WAIT_SUM) ? R_WAIT_SUM : (r.flags & F_WRONG) ? R_WRONG
              : (r.flags & F_UNSUCC) ? (channel ? R_CHANNEL_UNSUCC : R_UNSUCC) : R_OTHER;
    return true;
}

Outcome outcome_of(const VellCallArgs* a) {
    auto* call = static_cast<const VellCallArgs*>(a->call_result);
    if (!call) return Outcome::Barred;
    const VellResult& r = call->result;
    if (r.status_class == 0) {
        int c = r.code;
        if ((c >= 301 && c <= 306) || c == 325 || c == 330 || c == 331) return Outcome::Unsuccessful;
        if (c == FCP_ANSWER_TONE_DETECT) return Outcome::Success;
        return Outcome::Wrong;
    }
    if (r.status_class == WH_STATUS_ERROR_HANGUP && r.code == HNG_NO_LOOP_CURRENT) return Outcome::Wrong;
    return Outcome::None;
}

// Step 4 of an update for one record. False on a file error.
bool update_record(FILE* f, const VellLine* line, const std::string& key, bool number_record, bool limited,
                   Outcome outcome) {
    const VellCountry& k = line->country;
    int32_t now = now_seconds();
    Found found;
    if (!find(f, key, &found)) return false;
    VellDialDBRecord& r = found.rec;
    bool existed = found.offset >= 0;
    if (limited && r.window_start) {
        bool reset = false;
        if (k.dl_wr_lmt_time && now - r.window_start >= k.dl_wr_lmt_time) {
            r.wrong = 0;
            if (r.flags & F_WAIT_SUM) r.unsuccessful = 0;
            reset = true;
        }
        if (k.dl_uns_lmt_time && now - r.window_start >= k.dl_uns_lmt_time) {
            r.unsuccessful = 0;
            if (r.flags & F_WAIT_SUM) r.wrong = 0;
            reset = true;
        }
        if (reset) {
            r.flags &= static_cast<uint16_t>(~(F_WAIT_WRONG | F_WAIT_UNSUCC | F_WAIT_SUM));
            r.window_start = now;
        }
    }
    switch (outcome) {
    case Outcome::Success: return clear_record(f, found);
    case Outcome::Unsuccessful:
        ++r.unsuccessful;
        r.flags = static_cast<uint16_t>((r.flags & ~F_WRONG) | F_UNSUCC);
        break;
    case Outcome::Wrong:
        if (!number_record && !(line->country.dl_configuration & DL_CHANNEL_WRONG)) return clear_record(f, found);
        ++r.wrong;
        r.flags = static_cast<uint16_t>((r.flags & ~F_UNSUCC) | F_WRONG);
        break;
    default: break;
    }
    ++r.total;
    if (existed) r.flags |= F_EXISTED;
    if (!r.window_start || (k.dl_configuration & DL_RESTART_WINDOW)) r.window_start = now;
    bool ruled = false;
    if (limited) {
        auto bar = [&](uint16_t flag) {
            r.next_allowed = -1;
            r.flags |= flag;
            ruled = true;
        };
        auto wait = [&](int32_t t, uint16_t flag, uint16_t barred) {
            if (t == 0) return bar(barred);
            r.next_allowed = r.window_start + t + 1;
            r.flags |= flag;
            ruled = true;
        };
        if (outcome == Outcome::Barred)
            bar(F_BARRED);
        else if (k.dl_max_limit && r.total >= k.dl_max_limit)
            bar(F_BARRED_SUM);
        else if (k.dl_wrong_limit && r.wrong >= k.dl_wrong_limit)
            wait(k.dl_wr_lmt_time, F_WAIT_WRONG, F_BARRED_WRONG);
        else if (k.dl_unsucc_limit && r.unsuccessful >= k.dl_unsucc_limit)
            wait(k.dl_uns_lmt_time, F_WAIT_UNSUCC, F_BARRED_UNSUCC);
        else if (k.dl_sum_limit && r.wrong + r.unsuccessful >= k.dl_sum_limit)
            wait(k.dl_wr_lmt_time ? k.dl_wr_lmt_time : k.dl_uns_lmt_time, F_WAIT_SUM, F_BARRED_SUM);
    }
    if (!ruled) {
        int spacing = 0;
        bool repeated = existed && number_record;
        if (outcome == Outcome::Wrong) spacing = repeated ? k.dl_min_wrong : k.dl_min_wrong_first;
        if (outcome == Outcome::Unsuccessful) spacing = repeated ? k.dl_min_unsucc : k.dl_min_unsucc_first;
        r.next_allowed = spacing ? now + spacing + 1 : now;
    }
    return write_record(f, found);
}

}  // namespace

VELL_API int VellDialDBCheck(VellLine* line, VellCallArgs* a) {
    a->wait = 0;
    a->reason = 0;
    int32_t now = now_seconds();
    int config = line->country.dl_configuration;
    if (config == 0) return 0;
    std::string number = reduced(a->number);
    if (emergency(line, number)) {
        a->wait = -1;
        a->reason = R_EMERGENCY;
        return 0;
    }
    // Without a database every other number is allowed.
    FILE* f = a->db_file ? std::fopen(a->db_file, "rb") : nullptr;
    if (!f) return 0;
    std::fclose(f);
    DbLock lock(a->db_file);
    if (lock_failed(lock, &a->result)) return -1;
    f = std::fopen(a->db_file, "rb");
    if (!f) {
        file_error(&a->result);
        return -1;
    }
    bool ok = true;
    if ((config & DL_NUMBERS) && !number.empty()) ok = check_record(f, number, false, now, a);
    if (ok && a->reason == 0 && (config & DL_CHANNEL)) ok = check_record(f, channel_key(line), true, now, a);
    std::fclose(f);
    if (!ok) {
        file_error(&a->result);
        return -1;
    }
    return 0;
}

VELL_API int VellDialDBUpdate(VellLine* line, VellCallArgs* a) {
    int config = line->country.dl_configuration;
    if (config == 0) return 0;
    Outcome outcome = outcome_of(a);
    if (outcome == Outcome::None || !a->db_file) return 0;
    DbLock lock(a->db_file);
    if (lock_failed(lock, &a->result)) return -1;
    FILE* f = std::fopen(a->db_file, "r+b");
    if (!f) f = std::fopen(a->db_file, "w+b");
    if (!f) {
        file_error(&a->result);
        return -1;
    }
    std::string number = reduced(a->number);
    bool ok = true;
    if ((config & DL_NUMBERS) && !number.empty()) ok = update_record(f, line, number, true, true, outcome);
    if (ok && (config & DL_CHANNEL))
        ok = update_record(f, line, channel_key(line), false, !(config & DL_NUMBERS), outcome);
    std::fclose(f);
    if (!ok) {
        file_error(&a->result);
        return -1;
    }
    return 0;
}

VELL_API int VellDialDBList(VellCallArgs* a) {
    if (!a->db_file) {
        file_error(&a->result);
        return 1;
    }
    DbLock lock(a->db_file);
    if (lock_failed(lock, &a->result)) return 1;
    FILE* f = std::fopen(a->db_file, "rb");
    if (!f) {
        file_error(&a->result);
        return 1;
    }
    int rc = 0;
    VellDialDBRecord r;
    while (true) {
        size_t n = std::fread(&r, 1, sizeof r, f);
        if (n == 0 && std::feof(f)) break;
        if (n != sizeof r) {
            _wh_debug(nullptr, VELL_DBG_ERROR, "Dialdb read error");
            file_error(&a->result);
            rc = 2;
            break;
        }
        if (a->list_func && a->list_func(reinterpret_cast<const char*>(&r), a->abort_arg) != 0) break;
    }
    std::fclose(f);
    return rc;
}

VELL_API void VellLineOrigCallDB(VellLine* line, VellCallArgs* a) {
    if (VellDialDBCheck(line, a) != 0) return;
    if (a->wait != 0) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_TOOSOON);
        return;
    }
    VellLineOriginateCall(line, a);
    a->call_result = a;
    VellDialDBUpdate(line, a);
}
