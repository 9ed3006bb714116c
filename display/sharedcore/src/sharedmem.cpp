/*
 * Allocates and frees shared memory for two groups of callers, tracing failures; both free
 * functions report TRUE.
 */
#include "sharedcore/sharedmem.h"

#include "sharedcore/debug.h"

PVOID pDdHslSharedMemCalloc(ULONG cj) {
    PVOID pv = DbgEngAllocMem(0x1, FL_ZERO_MEMORY, cj, ALLOC_TAG);
    if (!pv) vDebugPrint(DL_DECISION, "pDdHslSharedMemCalloc: pShareMem is NULL");
    else vDebugPrint(DL_DECISION, "Allocated %lu bytes at %p", cj, pv);
    return pv;
}

BOOL bDdHslSharedMemFree(PVOID pv) {
    vDebugPrint(DL_DECISION, "Freeing memory at %p", pv);
    DbgEngFree(pv);
    return TRUE;
}

PVOID pDdHILSharedMemCalloc(ULONG cj) {
    // No FL_ZERO_MEMORY here, unlike pDdHslSharedMemCalloc, so the caller must initialise the
    // block itself.
    PVOID pv = DbgEngAllocMem(0x2, 0, cj, ALLOC_TAG);
    if (!pv) vDebugPrint(DL_DECISION, "pDdHILSharedMemCalloc: pShareMem is NULL");
    return pv;
}

BOOL bDdHILSharedMemFree(PVOID pv) {
    DbgEngFree(pv);
    return TRUE;
}
