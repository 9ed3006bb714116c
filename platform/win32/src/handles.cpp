// The handle table, the thread's last error, the process's identity and priority, and reset.
#include <cstdio>
#include <map>
#include <unistd.h>

#include "internal.h"

namespace plat::win32::detail {
namespace {

std::mutex g_table_mutex;
std::map<ULONG_PTR, std::shared_ptr<Object>> g_table;
ULONG_PTR g_next = 0x100;
thread_local DWORD t_last_error = 0;

DWORD g_priority = NORMAL_PRIORITY_CLASS;
unsigned g_priority_changes = 0;

}  // namespace

HANDLE insert_handle(std::shared_ptr<Object> object) {
    std::lock_guard lock(g_table_mutex);
    ULONG_PTR value = g_next;
    g_next += 4;
    g_table[value] = std::move(object);
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> lookup_handle(HANDLE handle) {
    std::lock_guard lock(g_table_mutex);
    auto it = g_table.find(reinterpret_cast<ULONG_PTR>(handle));
    return it == g_table.end() ? nullptr : it->second;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string hex(ULONG_PTR value) {
    char text[2 + 2 * sizeof value + 1];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
    return text;
}

std::string narrow_text(LPCWSTR text) {
    std::string out;
    for (; text && *text; ++text) out += *text > 0xFF ? '?' : static_cast<char>(*text);
    return out;
}

void reset_handles() {
    std::map<ULONG_PTR, std::shared_ptr<Object>> old;
    {
        std::lock_guard lock(g_table_mutex);
        old.swap(g_table);
        g_next = 0x100;
    }
}

void reset_process() {
    g_priority = NORMAL_PRIORITY_CLASS;
    g_priority_changes = 0;
    t_last_error = 0;
}

}  // namespace plat::win32::detail

using namespace plat::win32::detail;

namespace plat::win32 {

size_t open_handles() {
    std::lock_guard lock(g_table_mutex);
    return g_table.size();
}

DWORD priority_class() { return g_priority; }
unsigned priority_changes() { return g_priority_changes; }

std::mutex& machine_lock() {
    static std::mutex m;
    return m;
}

void reset() {
    // Threads first: they may still run the code of the modules unloaded below.
    bool joined = reset_threads();
    reset_handles();
    reset_devices();
    reset_sync();
    reset_modules(!joined);
    reset_time();
    reset_services();
    reset_mappings();
    reset_tools();
    reset_registry();
    reset_event_log();
    reset_version();
    reset_files();
    reset_version_reads();
    reset_devinst();
    reset_tapi();
    reset_winfax();
    reset_process();
}

}  // namespace plat::win32

extern "C" {

DWORD WINAPI GetLastError(VOID) { return t_last_error; }
VOID WINAPI SetLastError(DWORD error) { t_last_error = error; }

BOOL WINAPI CloseHandle(HANDLE handle) {
    std::shared_ptr<Object> object;
    {
        std::lock_guard lock(g_table_mutex);
        auto it = g_table.find(reinterpret_cast<ULONG_PTR>(handle));
        if (it == g_table.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(it->second);
        g_table.erase(it);
    }
    object->on_close();
    return TRUE;
}

DWORD WINAPI GetCurrentProcessId(VOID) { return static_cast<DWORD>(getpid()); }
HANDLE WINAPI GetCurrentProcess(VOID) { return INVALID_HANDLE_VALUE; }

BOOL WINAPI SetPriorityClass(HANDLE process, DWORD priority) {
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    switch (priority) {
    case NORMAL_PRIORITY_CLASS:
    case IDLE_PRIORITY_CLASS:
    case HIGH_PRIORITY_CLASS:
    case REALTIME_PRIORITY_CLASS:
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    g_priority = priority;
    ++g_priority_changes;
    return TRUE;
}

DWORD WINAPI GetPriorityClass(HANDLE process) {
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return g_priority;
}

}  // extern "C"
