// Dispatcher objects on one simulated kernel thread: a wait that is not satisfied now lets the clock
// run until it is or the time-out passes.
#include "internal.h"
#include "plat/nt.h"
#include "sim/clock.h"

using namespace plat::nt;

namespace {

// A semaphore's state is a count of units left, while for the other types nonzero simply means
// signalled.
bool signalled(DISPATCHER_HEADER* h) {
    switch (h->Type) {
    case PlatSemaphoreObject:
        return h->SignalState > 0;
    default:
        return h->SignalState != 0;
    }
}

// Takes what a satisfied wait consumes.
void acquire(DISPATCHER_HEADER* h) {
    switch (h->Type) {
    case PlatEventObject:
        // `Absolute` holds the event type set by KeInitializeEvent. A synchronization event is
        // used up by one wait; a notification event stays set until it is reset.
        if (h->Absolute == SynchronizationEvent) h->SignalState = 0;
        break;
    case PlatSemaphoreObject:
        --h->SignalState;
        break;
    // Runs for nested acquisitions too, so RecursionCount tells how many releases are owed.
    case PlatMutexObject: {
        auto* m = reinterpret_cast<PKMUTEX>(h);
        ++m->RecursionCount;
        h->SignalState = 0;
        break;
    }
    case PlatTimerObject:
        if (h->Absolute == SynchronizationTimer) h->SignalState = 0;
        break;
    }
}

// Takes a void pointer because it also serves as the condition callback for wait_until.
bool ready(void* context) {
    auto* h = static_cast<DISPATCHER_HEADER*>(context);
    // A mutex is re-entrant for its one owner thread.
    if (h->Type == PlatMutexObject && reinterpret_cast<PKMUTEX>(h)->RecursionCount > 0) return true;
    return signalled(h);
}
}  // namespace



extern "C" VOID NTAPI KeInitializeSpinLock(PKSPIN_LOCK lock) { *lock = 0; }

// The level is raised first because the inner routine reports an acquire below DISPATCH_LEVEL. The
// caller keeps `old_irql` and hands it back on release.
extern "C" VOID NTAPI KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL old_irql) {
    KeRaiseIrql(DISPATCH_LEVEL, old_irql);
    KeAcquireSpinLockAtDpcLevel(lock);
}

// Undoes the acquire in reverse: the lock is dropped while the level is still raised.
extern "C" VOID NTAPI KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL new_irql) {
    KeReleaseSpinLockFromDpcLevel(lock);
    KeLowerIrql(new_irql);
}

// There is no spinning: with one simulated thread nobody else could release a held lock, so
// finding it taken is reported as a deadlock.
extern "C" VOID NTAPI KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock) {
    if (KeGetCurrentIrql() < DISPATCH_LEVEL) detail::report_kernel_error("spin lock acquired below dispatch level");
    if (*lock) detail::report_kernel_error("spin lock acquired twice (deadlock)");
    *lock = 1;
}

extern "C" VOID NTAPI KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock) {
    if (!*lock) detail::report_kernel_error("spin lock released while not held");
    *lock = 0;
}

extern "C" VOID NTAPI KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
    event->Header = {};
    event->Header.Type = PlatEventObject;
    event->Header.Absolute = static_cast<UCHAR>(type);
    event->Header.SignalState = state ? 1 : 0;
}

// Just marks the event; a waiter notices when its condition is next evaluated. The priority
// increment and wait flag are ignored.
extern "C" LONG NTAPI KeSetEvent(PRKEVENT event, LONG, BOOLEAN) {
    LONG old = event->Header.SignalState;
    event->Header.SignalState = 1;
    return old;
}

extern "C" LONG NTAPI KeResetEvent(PRKEVENT event) {
    LONG old = event->Header.SignalState;
    event->Header.SignalState = 0;
    return old;
}

extern "C" VOID NTAPI KeClearEvent(PRKEVENT event) { event->Header.SignalState = 0; }
extern "C" LONG NTAPI KeReadStateEvent(PRKEVENT event) { return event->Header.SignalState; }

// SignalState is 1 while the mutex is free and 0 while it is held.
extern "C" VOID NTAPI KeInitializeMutex(PRKMUTEX mutex, ULONG) {
    mutex->Header = {};
    mutex->Header.Type = PlatMutexObject;
    mutex->Header.SignalState = 1;
    mutex->OwnerThread = nullptr;
    mutex->RecursionCount = 0;
}

// Releases must balance acquisitions: after two acquires the first release leaves the mutex held
// with a count of 1, and the second frees it.
extern "C" LONG NTAPI KeReleaseMutex(PRKMUTEX mutex, BOOLEAN) {
    if (mutex->RecursionCount == 0) {
        detail::report_kernel_error("mutex released while not owned");
        return mutex->Header.SignalState;
    }
    if (--mutex->RecursionCount == 0) mutex->Header.SignalState = 1;
    return mutex->Header.SignalState;
}

extern "C" LONG NTAPI KeReadStateMutex(PRKMUTEX mutex) { return mutex->Header.SignalState; }

extern "C" VOID NTAPI KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit) {
    semaphore->Header = {};
    semaphore->Header.Type = PlatSemaphoreObject;
    semaphore->Header.SignalState = count;
    semaphore->Limit = limit;
}

// Refused as a whole if it would pass the limit: with a count of 4 and a limit of 5, releasing 2
// is reported and the count stays 4. Both outcomes return the count from before the call.
extern "C" LONG NTAPI KeReleaseSemaphore(PRKSEMAPHORE semaphore, LONG, LONG adjustment, BOOLEAN) {
    LONG old = semaphore->Header.SignalState;
    if (adjustment <= 0 || old + adjustment > semaphore->Limit) {
        detail::report_kernel_error("semaphore released beyond its limit");
        return old;
    }
    semaphore->Header.SignalState = old + adjustment;
    return old;
}

extern "C" LONG NTAPI KeReadStateSemaphore(PRKSEMAPHORE semaphore) { return semaphore->Header.SignalState; }

// Count is 1 when free and 0 when held; the acquire and release routines here work on Count and
// leave Event alone.
extern "C" VOID NTAPI ExInitializeFastMutex(PFAST_MUTEX mutex) {
    *mutex = {};
    mutex->Count = 1;
    KeInitializeEvent(&mutex->Event, SynchronizationEvent, FALSE);
}

extern "C" VOID NTAPI ExAcquireFastMutex(PFAST_MUTEX mutex) {
    KIRQL old;
    KeRaiseIrql(APC_LEVEL, &old);
    if (mutex->Count != 1) detail::report_kernel_error("fast mutex acquired twice (deadlock)");
    mutex->Count = 0;
    // The previous level is kept in the mutex itself, since the release routine has no parameter
    // for it.
    mutex->OldIrql = old;
}

// A failed try returns before the IRQL is touched, so the caller has nothing to undo.
extern "C" BOOLEAN NTAPI ExTryToAcquireFastMutex(PFAST_MUTEX mutex) {
    if (mutex->Count != 1) return FALSE;
    ExAcquireFastMutex(mutex);
    return TRUE;
}

extern "C" VOID NTAPI ExReleaseFastMutex(PFAST_MUTEX mutex) {
    if (mutex->Count != 0) detail::report_kernel_error("fast mutex released while not held");
    mutex->Count = 1;
    KeLowerIrql(static_cast<KIRQL>(mutex->OldIrql));
}

// An object that is ready is taken at any IRQL. A zero time-out merely polls, so it is allowed at
// DISPATCH_LEVEL too; a wait that would have to block there is reported and returns
// STATUS_TIMEOUT.
extern "C" NTSTATUS NTAPI KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                                                PLARGE_INTEGER timeout) {
    auto* h = static_cast<DISPATCHER_HEADER*>(object);
    if (!ready(h)) {
        if (KeGetCurrentIrql() >= DISPATCH_LEVEL && !(timeout && timeout->QuadPart == 0)) {
            detail::report_kernel_error("wait at dispatch level or above");
            return STATUS_TIMEOUT;
        }
        if (timeout && timeout->QuadPart == 0) return STATUS_TIMEOUT;
        // A null `timeout` passes 0 as the deadline instead of a computed time.
        if (!detail::wait_until(ready, h, timeout ? detail::deadline_of(timeout) : 0)) return STATUS_TIMEOUT;
    }
    // Reached only once the wait is satisfied, so a time-out consumes nothing from the object.
    acquire(h);
    return STATUS_SUCCESS;
}

// Increment and decrement return the new value, whereas the exchange routines below return the old
// one: InterlockedExchangeAdd of 3 to 5 returns 5 and leaves 8.
extern "C" LONG NTAPI InterlockedIncrement(volatile LONG* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
extern "C" LONG NTAPI InterlockedDecrement(volatile LONG* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
extern "C" LONG NTAPI InterlockedExchange(volatile LONG* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
extern "C" LONG NTAPI InterlockedExchangeAdd(volatile LONG* target, LONG value) {
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
extern "C" LONG NTAPI InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    // On a mismatch the builtin writes the current value into `comparand`; on a match it already
    // equals the old value. Returning it therefore gives the previous value both ways: with 7
    // stored and a comparand of 5, 7 comes back and nothing is exchanged.
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
