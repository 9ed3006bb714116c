// Engine semaphores (recursive for their owner) and events waited on with the virtual clock.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "engine.h"
#include "nt/status.h"
#include "nt/sync.h"
#include "plat/gdi.h"

using plat::gdi::detail::report;

struct _ENG_EVENT {
    KEVENT event;
};

namespace {

// A standard mutex cannot be asked who holds it or how often, so owner and depth record that
// beside it. Acquire and release change both while the mutex is held.
struct Semaphore {
    std::recursive_mutex mutex;
    std::thread::id owner;
    unsigned depth = 0;
};

std::map<HSEMAPHORE, std::unique_ptr<Semaphore>> g_semaphores;
std::set<PEVENT> g_events;
// start_state does not set this back, so a semaphore handle from before a reset stays unknown
// after it.
ULONG_PTR g_next_handle = 0x30000;

// The set holds plain pointers, so events are deleted one by one; the semaphores go with their
// unique_ptr.
void start_state() {
    g_semaphores.clear();
    for (PEVENT e : g_events) delete e;
    g_events.clear();
}
plat::gdi::detail::ResetHook hook(start_state);

Semaphore* semaphore_from(HSEMAPHORE h, const char* call) {
    auto it = g_semaphores.find(h);
    if (it == g_semaphores.end()) {
        report(std::string(call) + ": unknown semaphore");
        return nullptr;
    }
    return it->second.get();
}

// Only the pointer's value is looked up and nothing is read through it, so a pointer to a deleted
// event can be asked about.
bool event_known(PEVENT e, const char* call) {
    if (g_events.count(e)) return true;
    report(std::string(call) + ": unknown event");
    return false;
}

}  // namespace

namespace plat::gdi {
size_t live_semaphores() { return g_semaphores.size(); }
size_t live_events() { return g_events.size(); }
}  // namespace plat::gdi

extern "C" {

HSEMAPHORE APIENTRY EngCreateSemaphore(VOID) {
    if (plat::gdi::detail::injected_failure("EngCreateSemaphore")) return nullptr;
    HSEMAPHORE h = reinterpret_cast<HSEMAPHORE>(g_next_handle++);
    g_semaphores[h] = std::make_unique<Semaphore>();
    return h;
}

// The owner is written only once the lock is held; written earlier, it would name a thread still
// waiting. A second acquire by the owner returns at once and brings depth to 2, so two releases
// are needed.
VOID APIENTRY EngAcquireSemaphore(HSEMAPHORE hsem) {
    Semaphore* s = semaphore_from(hsem, "EngAcquireSemaphore");
    if (!s) return;
    s->mutex.lock();
    s->owner = std::this_thread::get_id();
    ++s->depth;
}

VOID APIENTRY EngReleaseSemaphore(HSEMAPHORE hsem) {
    Semaphore* s = semaphore_from(hsem, "EngReleaseSemaphore");
    if (!s) return;
    // Checked before unlocking, because unlocking a mutex the thread does not hold is undefined
    // behaviour.
    if (s->depth == 0 || s->owner != std::this_thread::get_id()) {
        report("EngReleaseSemaphore: semaphore not held by this thread");
        return;
    }
    // The owner is cleared while the mutex is still held, since another thread may take it right
    // after the unlock. With depth 2 the first release leaves the owner in place.
    if (--s->depth == 0) s->owner = std::thread::id();
    s->mutex.unlock();
}

VOID APIENTRY EngDeleteSemaphore(HSEMAPHORE hsem) {
    Semaphore* s = semaphore_from(hsem, "EngDeleteSemaphore");
    if (!s) return;
    if (s->depth) {
        report("EngDeleteSemaphore: semaphore deleted while held");
        while (s->depth) {
            --s->depth;
            s->mutex.unlock();
        }
    }
    g_semaphores.erase(hsem);
}

// True whichever thread holds the semaphore; the next function also compares the owner.
BOOL APIENTRY EngIsSemaphoreOwned(HSEMAPHORE hsem) {
    Semaphore* s = semaphore_from(hsem, "EngIsSemaphoreOwned");
    return s && s->depth > 0;
}

BOOL APIENTRY EngIsSemaphoreOwnedByCurrentThread(HSEMAPHORE hsem) {
    Semaphore* s = semaphore_from(hsem, "EngIsSemaphoreOwnedByCurrentThread");
    return s && s->depth > 0 && s->owner == std::this_thread::get_id();
}

// The output is set to null before anything can fail, so a failed call leaves no stale pointer. A
// notification event starts unsignalled and, once set, stays set until cleared: a wait does not
// use it up.
BOOL APIENTRY EngCreateEvent(PEVENT* ppEvent) {
    if (!ppEvent) return FALSE;
    *ppEvent = nullptr;
    if (plat::gdi::detail::injected_failure("EngCreateEvent")) return FALSE;
    PEVENT e = new _ENG_EVENT;
    KeInitializeEvent(&e->event, NotificationEvent, FALSE);
    g_events.insert(e);
    *ppEvent = e;
    return TRUE;
}

BOOL APIENTRY EngDeleteEvent(PEVENT pEvent) {
    if (!event_known(pEvent, "EngDeleteEvent")) return FALSE;
    g_events.erase(pEvent);
    delete pEvent;
    return TRUE;
}

// Returns the state from before the call. 0 therefore means either unsignalled or an unknown
// event, and only the error list tells them apart.
LONG APIENTRY EngSetEvent(PEVENT pEvent) {
    if (!event_known(pEvent, "EngSetEvent")) return 0;
    return KeSetEvent(&pEvent->event, 0, FALSE);
}

VOID APIENTRY EngClearEvent(PEVENT pEvent) {
    if (event_known(pEvent, "EngClearEvent")) KeClearEvent(&pEvent->event);
}

LONG APIENTRY EngReadStateEvent(PEVENT pEvent) {
    if (!event_known(pEvent, "EngReadStateEvent")) return 0;
    return KeReadStateEvent(&pEvent->event);
}

// A wait that times out ends with a status other than STATUS_SUCCESS and so gives FALSE, the same
// answer as for an unknown event, but without a report.
BOOL APIENTRY EngWaitForSingleObject(PEVENT pEvent, PLARGE_INTEGER pTimeOut) {
    if (!event_known(pEvent, "EngWaitForSingleObject")) return FALSE;
    return KeWaitForSingleObject(&pEvent->event, Executive, KernelMode, FALSE, pTimeOut) == STATUS_SUCCESS;
}
}
