/*
 * Reads the performance counter as milliseconds and sleeps by waiting on an event that nobody
 * signals.
 */
#include "sharedcore/sleep.h"

ULONGLONG ullQueryTimeMs() {
    LONGLONG llCount = 0, llFrequency = 0;
    EngQueryPerformanceCounter(&llCount);
    EngQueryPerformanceFrequency(&llFrequency);
    return llFrequency > 0 ? static_cast<ULONGLONG>(llCount) * 1000 / static_cast<ULONGLONG>(llFrequency) : 0;
}

VOID vSleepMs(ULONG ms) {
    PEVENT pEvent = nullptr;
    if (!EngCreateEvent(&pEvent)) return;
    LARGE_INTEGER li;
    // Negative means relative, in units of 100 ns: 5 ms gives -50000.
    li.QuadPart = -static_cast<LONGLONG>(ms) * 10000;
    EngWaitForSingleObject(pEvent, &li);
    EngDeleteEvent(pEvent);
}
