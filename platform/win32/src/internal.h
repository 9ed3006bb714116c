// State shared between the user-mode stand-in's source files: the handle table and its objects, and
// the threads of the simulated process.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/win32.h"

namespace plat::win32::detail {

// Anything a handle can stand for. Waitable objects answer try_acquire under machine_lock().
struct Object {
    virtual ~Object() = default;
    // True when a wait by thread `tid` is satisfied now (and takes ownership where that applies).
    virtual bool try_acquire(DWORD tid) {
        (void)tid;
        return false;
    }
    virtual bool waitable() const { return false; }
    // What a wait on it is waiting for, for a hang report (under machine_lock()).
    virtual std::string describe() const { return "object"; }
    virtual void on_close() {}
};

HANDLE insert_handle(std::shared_ptr<Object> object);
std::shared_ptr<Object> lookup_handle(HANDLE handle);
template <typename T>
std::shared_ptr<T> lookup_as(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(lookup_handle(handle));
}

std::string lower(std::string_view s);
std::string hex(ULONG_PTR value);

// A thread CreateThread started: registered as runnable before it runs, unregistered when it ends
// (threads.cpp). `done` and `exit_code` are read under machine_lock().
struct ThreadObject : Object {
    DWORD id = 0;
    bool done = false;
    DWORD exit_code = STILL_ACTIVE;
    bool waitable() const override { return true; }
    bool try_acquire(DWORD) override { return done; }
    std::string describe() const override { return "the end of thread " + std::to_string(id); }
};

// How a wait that finds the machine hung ends: reported and failed (every other wait), or quietly
// (a reset's join, which reports the threads it leaves as stragglers instead).
enum class OnHang { report, end_quietly };
// A regular file opened by CreateFileA (files.cpp), for the handles that tools write to.
HANDLE open_file(LPCSTR name, DWORD disposition);
// Appends to a file handle; false when it is none.
bool write_file(HANDLE handle, const void* data, size_t size);

WaitEnd block(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready, uint64_t deadline,
              const std::function<std::string()>& what, OnHang on_hang);

// A path of the platform as a host path: '\\' read as '/'.
std::string host_path(std::string_view path);

// The platform's own client libraries that LoadLibraryA finds by name (tapi.cpp, winfax.cpp).
const WIN32_EXPORT* tapi32_exports();
const WIN32_EXPORT* winfax_exports();
// Wide text of the platform as narrow (characters above 0xFF become '?'); null reads as "".
std::string narrow_text(LPCWSTR text);

void reset_handles();
void reset_devices();
void reset_sync();
// Unloads every module; with `keep_code` set (threads that could not be joined may still run
// their code) the libraries stay mapped.
void reset_modules(bool keep_code);
void reset_time();
void reset_services();
void reset_mappings();
void reset_tools();
void reset_registry();
void reset_event_log();
void reset_version();
void reset_files();
void reset_version_reads();
void reset_devinst();
void reset_tapi();
void reset_winfax();
void reset_process();
// Clears the reports and joins the threads of the last run; false when some could not be joined.
bool reset_threads();

}  // namespace plat::win32::detail
