// The trace: categorised lines with a time stamp and the unit, filtered by the mask and handed to
// the output hook.
#include <cstdio>

#include "kestra/src/kestra.h"
#include "win32/windows.h"

using namespace kestra;

// The category mask: 0 traces nothing, -1 everything.
extern "C" {
VELL_DATA int32_t _p_vell_debug_mode = 0;
}

namespace {

int default_hook(const char* line) {
    int rc = std::puts(line);
    std::fflush(stdout);
    return rc;
}

FILE* g_trace_file = nullptr;

int file_hook(const char* line) {
    int rc = std::fprintf(g_trace_file, "%s\n", line);
    std::fflush(g_trace_file);
    return rc;
}

VellDebugFunc g_hook = default_hook;

// The trace clock: the wall-clock second at which it was started and the tick count of that moment.
bool g_clock_set = false;
uint64_t g_base_ms = 0;  // milliseconds of the day, local time
WORD g_base_month = 1, g_base_day = 1;
DWORD g_base_tick = 0;

void time_stamp(char (&out)[32]) {
    void* lock = _wfax_enter_crit_sec();
    if (!g_clock_set) {
        // Starts at the next change of the seconds counter, as if it had waited for it.
        SYSTEMTIME now;
        GetLocalTime(&now);
        DWORD tick = GetTickCount();
        DWORD to_next = now.wMilliseconds ? 1000u - now.wMilliseconds : 0u;
        g_base_ms = ((now.wHour * 60ull + now.wMinute) * 60ull + now.wSecond) * 1000ull + now.wMilliseconds + to_next;
        g_base_month = now.wMonth;
        g_base_day = now.wDay;
        g_base_tick = tick + to_next;
        g_clock_set = true;
    }
    _wfax_leave_crit_sec(lock);
    int64_t elapsed = static_cast<int32_t>(GetTickCount() - g_base_tick);
    uint64_t ms = (g_base_ms + static_cast<uint64_t>(elapsed < 0 ? 0 : elapsed)) % 86'400'000ull;
    format_to(out, "%02d/%02d %02d:%02d:%02d.%02d", g_base_month, g_base_day, static_cast<int>(ms / 3'600'000),
              static_cast<int>(ms / 60'000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000 / 10));
}

void write_line(VellLine* line, const char* fmt, va_list args) {
    char stamp[32];
    time_stamp(stamp);
    char text[1024];
    int unit = is_real_line(line) ? line->unit : -1;
    int n = std::snprintf(text, sizeof text, "%s %d ", stamp, unit);
    if (n > 0 && static_cast<size_t>(n) < sizeof text) std::vsnprintf(text + n, sizeof text - n, fmt, args);
    g_hook(text);
}

}  // namespace

bool kestra::trace_enabled(int category) { return (category & _p_vell_debug_mode) != 0; }

void kestra::trace_always(VellLine* line, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    write_line(line, fmt, args);
    va_end(args);
}

void kestra::trace_to_file(const char* file) {
    void* lock = _wfax_enter_crit_sec();
    if (_p_vell_debug_mode == 0) {
        _p_vell_debug_mode = -1;
        if (file && *file && g_hook == default_hook && !g_trace_file) {
            g_trace_file = std::fopen(file, "w");
            if (g_trace_file)
                g_hook = file_hook;
            else
                _p_vell_debug_mode = 0;
        }
    }
    _wfax_leave_crit_sec(lock);
}

VELL_API void _wh_debug(VellLine* line, int category, const char* fmt, ...) {
    if (!(category & _p_vell_debug_mode)) return;
    va_list args;
    va_start(args, fmt);
    write_line(line, fmt, args);
    va_end(args);
}

VELL_API void _wh_debug_fifo(VellLine* line, int category, const uint8_t* data, int len) {
    if (!(category & _p_vell_debug_mode) || len <= 0) return;
    for (int i = 0; i < len; i += 16) {
        char text[4 + 16 * 3] = "\t";
        size_t pos = 1;
        for (int j = i; j < len && j < i + 16; ++j) {
            std::snprintf(text + pos, sizeof text - pos, "%02X ", data[j]);
            pos += 3;
        }
        _wh_debug(line, category, "%s", text);
    }
}

VELL_API int VellDebugModeSet(int mask) {
    int old = _p_vell_debug_mode;
    _p_vell_debug_mode = mask;
    return old;
}

VELL_API VellDebugFunc VellDebugFuncSet(VellDebugFunc hook) {
    g_hook = hook ? hook : default_hook;
    return g_hook;
}
