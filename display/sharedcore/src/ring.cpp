/*
 * Borrows the DMA rings from the miniport, gives them back, and hands out time stamps. The first
 * ring is required, the second optional. In both descriptors a zero in word 1 means that nothing
 * is held.
 */
#include "sharedcore/ring.h"

#include "sharedcore/debug.h"
#include "sharedcore/miniport.h"

ULONGLONG gliTimeStampCounter;

namespace {

constexpr FLONG kNoSecondary = 0x20000;

// A descriptor without a linear address lends nothing.
BOOL bLendRing(HANDLE hDriver, ULONG* pulRing, DWORD code) {
    return bMiniportRequest(hDriver, code, nullptr, 0, pulRing, 4 * sizeof(ULONG)) && pulRing[1] != 0;
}

VOID vReturnRing(const RINGMAP& map, ULONG* pulRing, DWORD code, PCSTR pszFailed) {
    if (!pulRing || !pulRing[1]) return;
    if (!bMiniportRequest(map.hDriver, code, nullptr, 0, nullptr, 0)) vDebugPrint(map.ulTraceLevel, "%s", pszFailed);
    // Cleared even when the miniport refuses, so a second vFreeRings does not return the ring
    // again.
    pulRing[0] = pulRing[1] = 0;
}

}  // namespace

BOOL bAllocateRings(const RINGMAP& map) {
    if (!map.bRingInUse) return FALSE;
    if (!bLendRing(map.hDriver, map.apulRingBuffer[0], IOCTL_KEL_ALLOC_RING)) {
        vDebugPrint(map.ulTraceLevel, "AllocatePM4Ring - cannot allocate DMA buffer");
        return FALSE;
    }
    ULONG* pulRing = map.apulRingBuffer[1];
    // Failure here is not fatal: kNoSecondary is recorded, so later calls skip the request, and
    // the descriptor is emptied for vFreeRings.
    if (!(*map.pflDisable2 & kNoSecondary) && !bLendRing(map.hDriver, pulRing, IOCTL_KEL_ALLOC_RING_2)) {
        vDebugPrint(map.ulTraceLevel, "AllocatePM4Ring - cannot allocate secondary DMA buffer");
        *map.pflDisable2 |= kNoSecondary;
        pulRing[0] = pulRing[1] = 0;
    }
    return TRUE;
}

VOID vFreeRings(const RINGMAP& map) {
    vReturnRing(map, map.apulRingBuffer[0], IOCTL_KEL_FREE_RING, "FreePM4Ring - failed to free buffer");
    vReturnRing(map, map.apulRingBuffer[1], IOCTL_KEL_FREE_RING_2, "FreePM4Ring - failed to free secondary buffer");
}

// Counts before storing, so the first stamp after a zero counter is 1.
VOID vQSNextTimeStamp(ULONGLONG* pliStamp) { *pliStamp = ++gliTimeStampCounter; }
