// State shared between the user-mode stand-in's source files: the handle table and its objects.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "plat/win32.h"

namespace plat::win32::detail {

// Anything a handle can stand for. Waitable objects answer try_acquire under objects_mutex().
struct Object {
    virtual ~Object() = default;
    // True when a wait by thread `tid` is satisfied now (and takes ownership where that applies).
    virtual bool try_acquire(DWORD tid) {
        (void)tid;
        return false;
    }
    virtual bool waitable() const { return false; }
    virtual void on_close() {}
};

HANDLE insert_handle(std::shared_ptr<Object> object);
std::shared_ptr<Object> lookup_handle(HANDLE handle);
template <typename T>
std::shared_ptr<T> lookup_as(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(lookup_handle(handle));
}

// Guards the state of every waitable object; signalled changes notify objects_changed().
std::mutex& objects_mutex();
std::condition_variable& objects_changed();

std::string lower(std::string_view s);

void reset_handles();
void reset_devices();
void reset_sync();
void reset_modules();
void reset_time();
void reset_process();

}  // namespace plat::win32::detail
