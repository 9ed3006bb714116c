// Time on the virtual clock: system time, performance counter, stalls and delays (which advance the
// clock instead of sleeping), timers, DPCs and work items, all run deterministically in clock order.
#pragma once

#include "nt/sync.h"

// Covers reading the time, waiting, and running code later. A timer can signal waiters and queue a
// DPC when it falls due; a DPC can also be queued directly, and a work item hands work to a
// routine that runs at passive level. Objects are initialized first, then set or queued, and their
// storage must remain valid while they are pending.
struct _KDPC;
typedef VOID(NTAPI KDEFERRED_ROUTINE)(struct _KDPC* dpc, PVOID context, PVOID arg1, PVOID arg2);
typedef KDEFERRED_ROUTINE* PKDEFERRED_ROUTINE;

typedef struct _KDPC {
    UCHAR Type;
    UCHAR Importance;
    USHORT Number;
    LIST_ENTRY DpcListEntry;
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    // Filled from the arguments of KeInsertQueueDpc and passed to the routine as arg1 and arg2.
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    BOOLEAN Queued;
} KDPC, *PKDPC, *PRKDPC;

// A notification timer stays signalled until it is set again; a synchronization timer resets after
// releasing one waiter.
typedef enum _TIMER_TYPE { NotificationTimer, SynchronizationTimer } TIMER_TYPE;

typedef struct _KTIMER {
    DISPATCHER_HEADER Header;
    ULARGE_INTEGER DueTime;
    LONG Period;  // ms, 0 for a one-shot timer
    PKDPC Dpc;
    ULONGLONG ClockEvent;  // the virtual clock's event while the timer is set
} KTIMER, *PKTIMER, *PRKTIMER;

// Declared here because nt/io.h, which defines the structure, itself includes this header.
typedef struct _DEVICE_OBJECT DEVICE_OBJECT, *PDEVICE_OBJECT;

typedef enum _WORK_QUEUE_TYPE { CriticalWorkQueue, DelayedWorkQueue, HyperCriticalWorkQueue } WORK_QUEUE_TYPE;
typedef VOID(NTAPI IO_WORKITEM_ROUTINE)(PDEVICE_OBJECT device, PVOID context);
typedef IO_WORKITEM_ROUTINE* PIO_WORKITEM_ROUTINE;
typedef struct _IO_WORKITEM IO_WORKITEM, *PIO_WORKITEM;

extern "C" {
VOID NTAPI KeQuerySystemTime(PLARGE_INTEGER time);
// Multiply the count by KeQueryTimeIncrement to get elapsed time in 100 ns units.
VOID NTAPI KeQueryTickCount(PLARGE_INTEGER ticks);
ULONG NTAPI KeQueryTimeIncrement(VOID);
ULONGLONG NTAPI KeQueryInterruptTime(VOID);
LARGE_INTEGER NTAPI KeQueryPerformanceCounter(PLARGE_INTEGER frequency);
VOID NTAPI KeStallExecutionProcessor(ULONG microseconds);
// Negative intervals are relative, in 100 ns units: a 10 ms delay is -100000.
NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, PLARGE_INTEGER interval);

VOID NTAPI KeInitializeTimer(PKTIMER timer);
VOID NTAPI KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type);
BOOLEAN NTAPI KeSetTimer(PKTIMER timer, LARGE_INTEGER due_time, PKDPC dpc);
// The units differ: `due_time` is in 100 ns and `period_ms` in milliseconds. Setting a timer that
// is already pending replaces its earlier due time.
BOOLEAN NTAPI KeSetTimerEx(PKTIMER timer, LARGE_INTEGER due_time, LONG period_ms, PKDPC dpc);
// Does not withdraw a DPC the timer has already queued; KeRemoveQueueDpc does that.
BOOLEAN NTAPI KeCancelTimer(PKTIMER timer);
BOOLEAN NTAPI KeReadStateTimer(PKTIMER timer);

VOID NTAPI KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context);
// Returns false and leaves the earlier arguments in place if the DPC is already queued.
BOOLEAN NTAPI KeInsertQueueDpc(PRKDPC dpc, PVOID arg1, PVOID arg2);
BOOLEAN NTAPI KeRemoveQueueDpc(PRKDPC dpc);

PIO_WORKITEM NTAPI IoAllocateWorkItem(PDEVICE_OBJECT device);
// The item must not be freed while it is still queued; its own routine may free it.
VOID NTAPI IoFreeWorkItem(PIO_WORKITEM item);
VOID NTAPI IoQueueWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE queue, PVOID context);
}
