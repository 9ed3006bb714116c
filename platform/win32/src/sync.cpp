// Mutexes and events, waits on them and on threads, and GetTickCount on the virtual clock.
#include <functional>
#include <map>

#include "internal.h"
#include "sim/clock.h"

namespace plat::win32::detail {
namespace {

// Mutexes and events are objects behind handles, and each defines in `try_acquire` what a
// successful wait means for it. Creating and opening both go through `open_named`, which shares an
// object between callers that use the same name and reports through the last error whether it
// already existed. WaitForSingleObject passes `try_acquire` to `block` with a deadline in virtual
// ticks, and releasing or signalling calls `wake_waiters`. Object state and the name table are
// guarded by the machine lock.
std::string titled(const char* kind, const std::string& name) {
    return name.empty() ? kind : std::string(kind) + " \"" + name + "\"";
}

// Free while `recursion` is 0; `owner` has a meaning only above that. A thread that waits twice
// holds it with `recursion` 2 and has to release it twice.
struct MutexObject : Object {
    std::string name;
    DWORD owner = 0;
    unsigned recursion = 0;
    bool waitable() const override { return true; }
    bool try_acquire(DWORD tid) override {
        if (recursion && owner != tid) return false;
        owner = tid;
        ++recursion;
        return true;
    }
    std::string describe() const override {
        return titled("mutex", name) + (recursion ? " owned by thread " + std::to_string(owner) : " (free)");
    }
};

// A manual-reset event stays signalled until it is reset; an auto-reset one is used up by the wait
// it lets through.
struct EventObject : Object {
    std::string name;
    bool manual = false;
    bool signalled = false;
    bool waitable() const override { return true; }
    bool try_acquire(DWORD) override {
        if (!signalled) return false;
        // Clearing the signal within the acquire means that one SetEvent lets a single waiter
        // pass.
        if (!manual) signalled = false;
        return true;
    }
    std::string describe() const override {
        return titled(manual ? "manual-reset event" : "auto-reset event", name);
    }
};

// Named objects live while a handle to them is open.
std::map<std::string, std::weak_ptr<Object>> g_names;

// Looks up or makes the object for `name`; without a name a new one is made. `init` runs for a new
// object only, so an existing one keeps its settings.
template <typename T>
HANDLE open_named(LPCSTR name, bool create, const std::function<void(T&)>& init) {
    std::shared_ptr<Object> object;
    bool existed = false;
    {
        std::lock_guard lock(machine_lock());
        if (name) {
            auto it = g_names.find(name);
            // Entries hold weak pointers, so one whose object is gone yields null here and is
            // treated as absent; a create then overwrites it.
            if (it != g_names.end()) object = it->second.lock();
        }
        if (object) {
            // Mutexes and events share one name space: asking for an event under the name of a
            // live mutex fails.
            if (!dynamic_cast<T*>(object.get())) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            existed = true;
        } else {
            if (!create) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return nullptr;
            }
            auto made = std::make_shared<T>();
            if (name) made->name = name;
            if (init) init(*made);
            object = made;
            if (name) g_names[name] = object;
        }
    }
    HANDLE h = insert_handle(object);
    // Set last, after the handle is made, because CreateMutexA reads it to tell a new object from
    // an existing one.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

}  // namespace

// Only the names are forgotten. An object whose handle is still open lives on, but a later create
// under its name makes a separate one.
void reset_sync() {
    std::lock_guard lock(machine_lock());
    g_names.clear();
}

}  // namespace plat::win32::detail

using namespace plat::win32;
using namespace plat::win32::detail;

extern "C" {

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
    HANDLE h = open_named<MutexObject>(name, true, nullptr);
    // Initial ownership applies only to a mutex made by this call; an existing one stays with
    // whoever holds it.
    if (h && initial_owner && GetLastError() != ERROR_ALREADY_EXISTS) {
        std::lock_guard lock(machine_lock());
        lookup_handle(h)->try_acquire(GetCurrentThreadId());
    }
    return h;
}

HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return open_named<MutexObject>(name, false, nullptr);
}

BOOL WINAPI ReleaseMutex(HANDLE handle) {
    auto mutex = lookup_as<MutexObject>(handle);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(machine_lock());
    if (!mutex->recursion || mutex->owner != GetCurrentThreadId()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    // With `recursion` 2 the first release leaves the mutex held, and only the second frees it and
    // wakes the waiters.
    if (--mutex->recursion == 0) {
        mutex->owner = 0;
        wake_waiters();
    }
    return TRUE;
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
    // For an event that already exists under this name, `manual_reset` and `initial_state` have no
    // effect.
    return open_named<EventObject>(name, true, [&](EventObject& e) {
        e.manual = manual_reset;
        e.signalled = initial_state;
    });
}

HANDLE WINAPI OpenEventA(DWORD, BOOL, LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return open_named<EventObject>(name, false, nullptr);
}

static BOOL set_event_state(HANDLE handle, bool state) {
    auto event = lookup_as<EventObject>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(machine_lock());
    event->signalled = state;
    // Only signalling can let a waiter through, so a reset wakes nobody.
    if (state) wake_waiters();
    return TRUE;
}

BOOL WINAPI SetEvent(HANDLE event) { return set_event_state(event, true); }
BOOL WINAPI ResetEvent(HANDLE event) { return set_event_state(event, false); }

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto object = lookup_handle(handle);
    if (!object || !object->waitable()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    DWORD tid = GetCurrentThreadId();
    std::function<std::string()> what = [&] { return "handle " + hex(reinterpret_cast<ULONG_PTR>(handle)) + ": " + object->describe(); };
    std::unique_lock lock(machine_lock());
    // The milliseconds are widened to 64 bits before the multiplication, so long timeouts do not
    // wrap in 32 bits.
    uint64_t deadline = milliseconds == INFINITE
                            ? kForever
                            : sim::clock().now() + static_cast<uint64_t>(milliseconds) * sim::kTicksPerMs;
    // The condition itself takes the object, so WAIT_OBJECT_0 means the mutex is already owned or
    // the auto-reset signal already used up.
    switch (block(lock, [&] { return object->try_acquire(tid); }, deadline, what, OnHang::report)) {
    case WaitEnd::ready: return WAIT_OBJECT_0;
    case WaitEnd::timed_out: return WAIT_TIMEOUT;
    case WaitEnd::hung: break;
    }
    SetLastError(ERROR_POSSIBLE_DEADLOCK);
    return WAIT_FAILED;
}

DWORD WINAPI GetTickCount(VOID) {
    std::lock_guard lock(machine_lock());
    // The cast wraps to 0 after 2^32 ms, about 49.7 days of virtual time.
    return static_cast<DWORD>(sim::clock().now() / sim::kTicksPerMs);
}

}  // extern "C"
