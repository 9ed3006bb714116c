// Dispatcher objects and locks. The simulated machine runs one kernel thread, so a wait that cannot
// be satisfied now lets the virtual clock run (timers, DPCs, device models) until it is or the time-out
// passes; a wait that nothing could ever satisfy is reported and ends as a time-out.
#pragma once

#include "nt/types.h"

typedef ULONG_PTR KSPIN_LOCK, *PKSPIN_LOCK;

typedef enum _EVENT_TYPE { NotificationEvent, SynchronizationEvent } EVENT_TYPE;
typedef enum _KWAIT_REASON { Executive = 0, UserRequest = 13, Suspended = 5 } KWAIT_REASON;
typedef enum _MODE { KernelMode, UserMode } KPROCESSOR_MODE, MODE;
typedef enum _WAIT_TYPE { WaitAll, WaitAny } WAIT_TYPE;

enum { PlatEventObject = 1, PlatMutexObject = 2, PlatSemaphoreObject = 3, PlatTimerObject = 4 };

typedef struct _DISPATCHER_HEADER {
    UCHAR Type;
    UCHAR Absolute;
    UCHAR Size;
    UCHAR Inserted;
    LONG SignalState;
    LIST_ENTRY WaitListHead;
} DISPATCHER_HEADER;

typedef struct _KEVENT {
    DISPATCHER_HEADER Header;
} KEVENT, *PKEVENT, *PRKEVENT;

typedef struct _KMUTEX {
    DISPATCHER_HEADER Header;
    PVOID OwnerThread;
    ULONG RecursionCount;
} KMUTEX, *PKMUTEX, *PRKMUTEX, KMUTANT;

typedef struct _KSEMAPHORE {
    DISPATCHER_HEADER Header;
    LONG Limit;
} KSEMAPHORE, *PKSEMAPHORE, *PRKSEMAPHORE;

typedef struct _FAST_MUTEX {
    LONG Count;
    PVOID Owner;
    ULONG Contention;
    KEVENT Event;
    ULONG OldIrql;
} FAST_MUTEX, *PFAST_MUTEX;

extern "C" {
VOID NTAPI KeInitializeSpinLock(PKSPIN_LOCK lock);
VOID NTAPI KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL old_irql);
VOID NTAPI KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL new_irql);
VOID NTAPI KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock);
VOID NTAPI KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock);

VOID NTAPI KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state);
LONG NTAPI KeSetEvent(PRKEVENT event, LONG increment, BOOLEAN wait);
LONG NTAPI KeResetEvent(PRKEVENT event);
VOID NTAPI KeClearEvent(PRKEVENT event);
LONG NTAPI KeReadStateEvent(PRKEVENT event);

VOID NTAPI KeInitializeMutex(PRKMUTEX mutex, ULONG level);
LONG NTAPI KeReleaseMutex(PRKMUTEX mutex, BOOLEAN wait);
LONG NTAPI KeReadStateMutex(PRKMUTEX mutex);

VOID NTAPI KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit);
LONG NTAPI KeReleaseSemaphore(PRKSEMAPHORE semaphore, LONG increment, LONG adjustment, BOOLEAN wait);
LONG NTAPI KeReadStateSemaphore(PRKSEMAPHORE semaphore);

VOID NTAPI ExInitializeFastMutex(PFAST_MUTEX mutex);
VOID NTAPI ExAcquireFastMutex(PFAST_MUTEX mutex);
VOID NTAPI ExReleaseFastMutex(PFAST_MUTEX mutex);
BOOLEAN NTAPI ExTryToAcquireFastMutex(PFAST_MUTEX mutex);

// `timeout`: null waits for ever; negative is relative, in 100 ns; positive is an absolute system time.
NTSTATUS NTAPI KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                                     BOOLEAN alertable, PLARGE_INTEGER timeout);
#define KeWaitForMutexObject KeWaitForSingleObject

LONG NTAPI InterlockedIncrement(volatile LONG* value);
LONG NTAPI InterlockedDecrement(volatile LONG* value);
LONG NTAPI InterlockedExchange(volatile LONG* target, LONG value);
LONG NTAPI InterlockedExchangeAdd(volatile LONG* target, LONG value);
LONG NTAPI InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);
}
