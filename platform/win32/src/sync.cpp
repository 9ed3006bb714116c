// Mutexes, events and threads, waits on them, and Sleep and GetTickCount on the virtual clock.
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "internal.h"
#include "sim/clock.h"

namespace plat::win32::detail {
namespace {

// A finite wait gives other threads this much real time before it times out on the virtual clock.
constexpr auto kGrace = std::chrono::milliseconds(20);

struct MutexObject : Object {
    DWORD owner = 0;
    unsigned recursion = 0;
    bool waitable() const override { return true; }
    bool try_acquire(DWORD tid) override {
        if (recursion && owner != tid) return false;
        owner = tid;
        ++recursion;
        return true;
    }
};

struct EventObject : Object {
    bool manual = false;
    bool signalled = false;
    bool waitable() const override { return true; }
    bool try_acquire(DWORD) override {
        if (!signalled) return false;
        if (!manual) signalled = false;
        return true;
    }
};

struct ThreadObject : Object {
    bool done = false;
    DWORD exit_code = STILL_ACTIVE;
    bool waitable() const override { return true; }
    bool try_acquire(DWORD) override { return done; }
};

// Named objects live while a handle to them is open.
std::map<std::string, std::weak_ptr<Object>> g_names;

HANDLE open_named(LPCSTR name, bool create, const std::function<std::shared_ptr<Object>()>& make,
                  bool (*is_kind)(const Object&)) {
    std::shared_ptr<Object> object;
    bool existed = false;
    {
        std::lock_guard lock(objects_mutex());
        if (name) {
            auto it = g_names.find(name);
            if (it != g_names.end()) object = it->second.lock();
        }
        if (object) {
            if (!is_kind(*object)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            existed = true;
        } else {
            if (!create) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return nullptr;
            }
            object = make();
            if (name) g_names[name] = object;
        }
    }
    HANDLE h = insert_handle(object);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

bool is_mutex(const Object& o) { return dynamic_cast<const MutexObject*>(&o) != nullptr; }
bool is_event(const Object& o) { return dynamic_cast<const EventObject*>(&o) != nullptr; }

void advance_clock_ms(DWORD ms) {
    std::lock_guard lock(plat::win32::machine_lock());
    sim::clock().advance(static_cast<sim::Ticks>(ms) * sim::kTicksPerMs);
}

}  // namespace

void reset_sync() {
    std::lock_guard lock(objects_mutex());
    g_names.clear();
}

}  // namespace plat::win32::detail

using namespace plat::win32::detail;

extern "C" {

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
    HANDLE h = open_named(name, true, [] { return std::make_shared<MutexObject>(); }, is_mutex);
    if (h && initial_owner && GetLastError() != ERROR_ALREADY_EXISTS) {
        std::lock_guard lock(objects_mutex());
        lookup_handle(h)->try_acquire(GetCurrentThreadId());
    }
    return h;
}

HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return open_named(name, false, nullptr, is_mutex);
}

BOOL WINAPI ReleaseMutex(HANDLE handle) {
    auto mutex = lookup_as<MutexObject>(handle);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard lock(objects_mutex());
        if (!mutex->recursion || mutex->owner != GetCurrentThreadId()) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        if (--mutex->recursion == 0) mutex->owner = 0;
    }
    objects_changed().notify_all();
    return TRUE;
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
    return open_named(
        name, true,
        [&] {
            auto e = std::make_shared<EventObject>();
            e->manual = manual_reset;
            e->signalled = initial_state;
            return e;
        },
        is_event);
}

HANDLE WINAPI OpenEventA(DWORD, BOOL, LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return open_named(name, false, nullptr, is_event);
}

static BOOL set_event_state(HANDLE handle, bool state) {
    auto event = lookup_as<EventObject>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard lock(objects_mutex());
        event->signalled = state;
    }
    if (state) objects_changed().notify_all();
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
    {
        std::unique_lock lock(objects_mutex());
        if (milliseconds == INFINITE) {
            objects_changed().wait(lock, [&] { return object->try_acquire(tid); });
            return WAIT_OBJECT_0;
        }
        auto grace = milliseconds == 0 ? std::chrono::milliseconds(0) : kGrace;
        if (objects_changed().wait_for(lock, grace, [&] { return object->try_acquire(tid); })) return WAIT_OBJECT_0;
    }
    advance_clock_ms(milliseconds);
    return WAIT_TIMEOUT;
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                           LPDWORD thread_id) {
    if (!start || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<ThreadObject>();
    HANDLE h = insert_handle(thread);
    std::thread([thread, start, parameter] {
        DWORD code = start(parameter);
        {
            std::lock_guard lock(objects_mutex());
            thread->exit_code = code;
            thread->done = true;
        }
        objects_changed().notify_all();
    }).detach();
    if (thread_id) *thread_id = 0;
    return h;
}

BOOL WINAPI GetExitCodeThread(HANDLE handle, LPDWORD exit_code) {
    auto thread = lookup_as<ThreadObject>(handle);
    if (!thread || !exit_code) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(objects_mutex());
    *exit_code = thread->exit_code;
    return TRUE;
}

VOID WINAPI Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    advance_clock_ms(milliseconds);
}

DWORD WINAPI GetTickCount(VOID) {
    std::lock_guard lock(plat::win32::machine_lock());
    return static_cast<DWORD>(sim::clock().now() / sim::kTicksPerMs);
}

}  // extern "C"
