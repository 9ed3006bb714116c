// AGP buffers through the miniport, and the bitstream slots the decoder engine fills one picture at a
// time: a pool of four to eight, never fewer.
#include "lomvex/video/mocomp.h"

namespace {
constexpr ULONG kSlotBusy = 0x8774;  // bit i: the engine still owns slot i
constexpr ULONG kMinSlots = 4;
}  // namespace


BOOL bAllocAGPBuffer(PDEV* ppdev, ULONG cPages, VIDEO_AGP_BUFFER** ppBuffer) {
    auto* p = static_cast<VIDEO_AGP_BUFFER*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(VIDEO_AGP_BUFFER), ALLOC_TAG));
    *ppBuffer = p;
    if (!p) return FALSE;
    p->ulPages = cPages;
    p->jCacheType = 1;
    if (bIoctl(ppdev, IOCTL_VIDEO_ALLOCATE_AGP_BUFFER, p, sizeof *p, p, sizeof *p) && p->ulVirtual) return TRUE;
    vDebugPrint(0, "VxD Device IO control(Allocate) error");
    return FALSE;
}

// The record goes with its delete request: nothing asks the miniport about it again.
BOOL bFreeAGPBuffer(PDEV* ppdev, VIDEO_AGP_BUFFER** ppBuffer) {
    const BOOL b = bIoctl(ppdev, IOCTL_VIDEO_DELETE_AGP_BUFFER, *ppBuffer, sizeof(VIDEO_AGP_BUFFER), nullptr, 0);
    if (!b) vDebugPrint(0, "VxD Device IO control(Free) error");
    EngFreeMem(*ppBuffer);
    *ppBuffer = nullptr;
    return b;
}

BOOL bAllocBitstreamSlots(PDEV* ppdev) {
    BITSTREAMPOOL& pool = gBitstreamPool;
    const ULONG cPages = (pool.cbSlot + 4095) / 4096;
    ULONG n = 0;
    for (; n < MOCOMP_SLOTS; ++n) {
        if (!bAllocAGPBuffer(ppdev, cPages, &pool.apAgpBuffer[n])) {
            // The miniport holds nothing for a failed request: only the record is left.
            EngFreeMem(pool.apAgpBuffer[n]);
            pool.apAgpBuffer[n] = nullptr;
            break;
        }
        pool.aBitstreamSlot[n] = {pool.apAgpBuffer[n]->ulPhysical, pool.apAgpBuffer[n]->ulVirtual};
    }
    if (n >= kMinSlots) {
        pool.cAgpBuffers = n;
        return TRUE;
    }
    // Too few slots to decode with: give back the ones obtained.
    for (ULONG i = 0; i < n; ++i) bFreeAGPBuffer(ppdev, &pool.apAgpBuffer[i]);
    return FALSE;
}

HRESULT hrPickBitstreamSlot(PDEV* ppdev) {
    const ULONG busy = ulReadReg32(ppdev->pjMmio + kSlotBusy) & 0xFF;
    BITSTREAMPOOL& pool = gBitstreamPool;
    pool.iCurrentSlot = MOCOMP_NO_SLOT;
    ULONG candidate = 0;
    while (candidate < 8 && (busy >> candidate & 1)) ++candidate;
    if (candidate >= pool.cAgpBuffers) return E_FAIL;
    pool.iCurrentSlot = candidate;
    return S_OK;
}

// From the last slot to the first; the pool holds none afterwards.
VOID vFreeBitstreamSlots(PDEV* ppdev) {
    BITSTREAMPOOL& pool = gBitstreamPool;
    for (ULONG i = pool.cAgpBuffers; i-- > 0;) bFreeAGPBuffer(ppdev, &pool.apAgpBuffer[i]);
    pool.cAgpBuffers = 0;
}
