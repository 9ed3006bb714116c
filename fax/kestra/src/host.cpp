// Host services: allocation hooks, the process-wide mutex, buffered files, the clock, the C run-time
// forwarders, the option parser and the library's entry point.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "kestra/src/kestra.h"
#include "win32/windows.h"

using namespace kestra;

extern "C" {
VELL_DATA int32_t _p_vell_priority = HIGH_PRIORITY_CLASS;
VELL_DATA int32_t _p_vell_optind = 1;
VELL_DATA int32_t _p_vell_opterr = 1;
VELL_DATA char* _p_vell_optarg = nullptr;
}

namespace {

void* default_alloc(int size, int, int) { return size < 0 ? nullptr : std::malloc(static_cast<size_t>(size)); }
void default_free(void* p, int, int) { std::free(p); }

VellAllocFunc g_alloc = default_alloc;
VellFreeFunc g_free = default_free;

struct FileRecord {
    FILE* fp;
    char* buffer;
    FileRecord* next;
};
FileRecord* g_files = nullptr;
constexpr int kFileBuffer = 512;

// Position inside the current argument of the option parser; null = none held.
const char* g_opt_pos = nullptr;

}  // namespace

VELL_API VellFreeFunc VellMemAllocFuncsSet(VellAllocFunc alloc, VellFreeFunc release) {
    g_alloc = alloc ? alloc : default_alloc;
    g_free = release ? release : default_free;
    return g_free;
}

VELL_API void* _wh_alloc_func(int size, int unit, int tag) { return g_alloc(size, unit, tag); }
VELL_API void _wh_free_func(void* p, int unit, int tag) { g_free(p, unit, tag); }

VELL_API void* _wfax_enter_crit_sec(void) {
    char name[32];
    format_to(name, "proc_%X_mute", static_cast<unsigned>(GetCurrentProcessId()));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (mutex) WaitForSingleObject(mutex, INFINITE);
    return mutex;
}

VELL_API void _wfax_leave_crit_sec(void* handle) {
    if (!handle) return;
    ReleaseMutex(handle);
    CloseHandle(handle);
}

VELL_API FILE* wfax_fopen(const char* path, const char* mode, int binary) {
    char m[8] = {};
    if (binary && mode[0]) {
        m[0] = mode[0];
        m[1] = 'b';
        if (mode[1]) m[2] = mode[1];
    } else {
        format_to(m, "%.7s", mode);
    }
    FILE* fp = std::fopen(path, m);
    if (!fp) {
        _wh_debug(nullptr, VELL_DBG_ERROR, "File '%s' open error: %s", path, errno_text(errno));
        return nullptr;
    }
    auto* buffer = static_cast<char*>(_wh_alloc_func(kFileBuffer, -1, TAG_FOPEN));
    if (!buffer) {
        _wh_debug(nullptr, VELL_DBG_INFO, "Unable to allocate buffer for fopen '%s'.", path);
        return fp;
    }
    auto* record = static_cast<FileRecord*>(_wh_alloc_func(sizeof(FileRecord), -1, TAG_FOPEN));
    if (!record) {
        _wh_debug(nullptr, VELL_DBG_ERROR, "Unable to allocate buffer structure for fopen '%s'.", path);
        _wh_free_func(buffer, -1, TAG_FOPEN);
        return fp;
    }
    std::setvbuf(fp, buffer, _IOFBF, kFileBuffer);
    void* lock = _wfax_enter_crit_sec();
    *record = FileRecord{fp, buffer, g_files};
    g_files = record;
    _wfax_leave_crit_sec(lock);
    return fp;
}

VELL_API int wfax_fclose(FILE* fp) {
    void* lock = _wfax_enter_crit_sec();
    FileRecord* record = nullptr;
    for (FileRecord** link = &g_files; *link; link = &(*link)->next) {
        if ((*link)->fp == fp) {
            record = *link;
            *link = record->next;
            break;
        }
    }
    _wfax_leave_crit_sec(lock);
    if (!record) _wh_debug(nullptr, VELL_DBG_ERROR, "Buffer structure not found for fp %X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(fp)));
    int rc = std::fclose(fp);
    if (rc != 0) _wh_debug(nullptr, VELL_DBG_ERROR, "File close error: %s", errno_text(errno));
    if (record) {
        _wh_free_func(record->buffer, -1, TAG_FOPEN);
        _wh_free_func(record, -1, TAG_FOPEN);
    }
    return rc;
}

VELL_API int32_t _wh_millitime(void) { return static_cast<int32_t>(GetTickCount()); }
VELL_API int32_t _wh_times(void) { return 0; }
VELL_API void _wfax_short_sleep(void) { Sleep(100); }
// Priority is set once, when the first channel opens.
VELL_API void _wfax_prio_change(void) {}

VELL_API FILE* _vdll_fopen(const char* path, const char* mode) { return std::fopen(path, mode); }
VELL_API int _vdll_fclose(FILE* fp) { return std::fclose(fp); }
VELL_API int _vdll_fseek(FILE* fp, long offset, int whence) { return std::fseek(fp, offset, whence); }
VELL_API long _vdll_ftell(FILE* fp) { return std::ftell(fp); }
VELL_API size_t _vdll_fread(void* buf, size_t size, size_t count, FILE* fp) { return std::fread(buf, size, count, fp); }
VELL_API size_t _vdll_fwrite(const void* buf, size_t size, size_t count, FILE* fp) {
    return std::fwrite(buf, size, count, fp);
}
VELL_API void* _vdll_malloc(size_t size) { return std::malloc(size); }
VELL_API void _vdll_free(void* p) { std::free(p); }

VELL_API int _vell_getopt(int argc, char** argv, const char* optstring) {
    auto advance = [&] {
        if (*++g_opt_pos == '\0') {
            g_opt_pos = nullptr;
            ++_p_vell_optind;
        }
    };
    if (_p_vell_optind >= argc || !argv[_p_vell_optind] || argv[_p_vell_optind][0] != '-') return -1;
    if (!g_opt_pos) g_opt_pos = argv[_p_vell_optind] + 1;
    char c = *g_opt_pos;
    const char* opt = c && c != ':' ? std::strchr(optstring, c) : nullptr;
    if (!opt) {
        if (_p_vell_opterr) std::fprintf(stderr, "Unknown option: %c\n", c);
        if (c) advance();
        else {
            g_opt_pos = nullptr;
            ++_p_vell_optind;
        }
        return '?';
    }
    if (opt[1] != ':') {
        advance();
        return c;
    }
    g_opt_pos = nullptr;
    ++_p_vell_optind;
    if (_p_vell_optind < argc && argv[_p_vell_optind] && argv[_p_vell_optind][0] != '-') {
        _p_vell_optarg = argv[_p_vell_optind++];
        return c;
    }
    if (_p_vell_opterr) std::fprintf(stderr, "Missing option arg: %c\n", c);
    return '?';
}

VELL_API BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
