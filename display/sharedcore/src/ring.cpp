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

VOID vReturnRing(const RINGMAP* pmap, ULONG* pulRing, DWORD code, PCSTR pszFailed) {
    if (!pulRing || !pulRing[1]) return;
    if (!bMiniportRequest(pmap->hDriver, code, nullptr, 0, nullptr, 0)) vDebugPrint(pmap->ulTraceLevel, "%s", pszFailed);
    pulRing[0] = pulRing[1] = 0;
}

}  // namespace

BOOL bAllocateRings(const RINGMAP* pmap) {
    if (!pmap->bRingInUse) return FALSE;
    if (!bLendRing(pmap->hDriver, pmap->apulRingBuffer[0], IOCTL_KEL_ALLOC_RING)) {
        vDebugPrint(pmap->ulTraceLevel, "AllocatePM4Ring - cannot allocate DMA buffer");
        return FALSE;
    }
    ULONG* pulRing = pmap->apulRingBuffer[1];
    if (!(*pmap->pflDisable2 & kNoSecondary) && !bLendRing(pmap->hDriver, pulRing, IOCTL_KEL_ALLOC_RING_2)) {
        vDebugPrint(pmap->ulTraceLevel, "AllocatePM4Ring - cannot allocate secondary DMA buffer");
        *pmap->pflDisable2 |= kNoSecondary;
        pulRing[0] = pulRing[1] = 0;
    }
    return TRUE;
}

VOID vFreeRings(const RINGMAP* pmap) {
    vReturnRing(pmap, pmap->apulRingBuffer[0], IOCTL_KEL_FREE_RING, "FreePM4Ring - failed to free buffer");
    vReturnRing(pmap, pmap->apulRingBuffer[1], IOCTL_KEL_FREE_RING_2, "FreePM4Ring - failed to free secondary buffer");
}

VOID vQSNextTimeStamp(ULONGLONG* pliStamp) { *pliStamp = ++gliTimeStampCounter; }
