// The Z-mask heap's bookkeeping: layouts per chip family, first-fit runs in each tier's map.
#include "cordix/ddraw/zmask.h"

#include <cstring>

#include "cordix/core/debug.h"

namespace {

constexpr ULONG kZMaskCategory = 0x10000;

struct Layout {
    ULONG ulDivisorX, ulDivisorY, cTiers;
    ULONG acjMap[2], acjUnit[2];
};

const Layout* pLayoutOf(ULONG ulChipFamily) {
    static const Layout kSmall{8, 8, 1, {2048, 0}, {16, 0}};
    static const Layout kT900{4, 2, 1, {5120, 0}, {32, 0}};
    static const Layout kTwoTier{4, 4, 2, {8192, 20480}, {16, 4}};
    switch (ulChipFamily) {
    case 5:
    case 42: return &kSmall;
    case 6:
    case 7:
    case 22: return &kT900;
    case 8: return &kTwoTier;
    default: return nullptr;
    }
}

VOID vFreeTier(DZMEMTIER* pTier) {
    if (!pTier) return;
    DbgEngFree(pTier->pjMap);
    DbgEngFree(pTier);
}

// The first run of n free map bytes: the candidate start moves behind every used byte.
LONG lFirstFit(const DZMEMTIER* pTier, ULONG n) {
    ULONG ulStart = 0, cFree = 0;
    for (ULONG i = 0; i < pTier->cjMap; ++i) {
        if (pTier->pjMap[i]) {
            ulStart = i + 1;
            cFree = 0;
            continue;
        }
        if (++cFree >= n) return static_cast<LONG>(ulStart);
    }
    return -1;
}

// A slot of one tier, or nullptr for a missing tier or slot number.
const DZMEMSLOT* pSlotOf(DZMEMHEAP* pHeap, ULONG hZMask, ULONG ulTier) {
    if (ulTier > 1 || ulTier >= pHeap->cTiers || !pHeap->apTier[ulTier]) return nullptr;
    ULONG ulSlot = ulTier ? hZMask >> 16 : hZMask & 0xFFFF;
    if (ulSlot >= DZMEM_SLOTS) return nullptr;
    return &pHeap->apTier[ulTier]->aSlots[ulSlot];
}

}  // namespace

ULONG DZMEM_Init(DZMEMHEAP* pHeap, ULONG ulChipFamily) {
    vDebugPrint(DL_DECISION, "DZMEM_Init: Entry");
    const Layout* pLayout = pLayoutOf(ulChipFamily);
    if (!pHeap || !pLayout) return 1;
    std::memset(pHeap, 0, sizeof *pHeap);
    for (ULONG t = 0; t < pLayout->cTiers; ++t) {
        auto* pTier = static_cast<DZMEMTIER*>(DbgEngAllocMem(kZMaskCategory, 0, sizeof(DZMEMTIER), ALLOC_TAG));
        BYTE* pjMap = pTier ? static_cast<BYTE*>(DbgEngAllocMem(kZMaskCategory, 0, pLayout->acjMap[t], ALLOC_TAG)) : nullptr;
        if (!pjMap) {
            DbgEngFree(pTier);
            DZMEM_Destroy(pHeap);
            return 1;
        }
        std::memset(pTier, 0, sizeof *pTier);
        std::memset(pjMap, 0, pLayout->acjMap[t]);
        pTier->cjMap = pLayout->acjMap[t];
        pTier->cjUnit = pLayout->acjUnit[t];
        pTier->pjMap = pjMap;
        pHeap->apTier[t] = pTier;
    }
    pHeap->ulDivisorX = pLayout->ulDivisorX;
    pHeap->ulDivisorY = pLayout->ulDivisorY;
    pHeap->cTiers = pLayout->cTiers;
    vDebugPrint(DL_DECISION, "DZMEM_Init: Exit");
    return 0;
}

ULONG DZMEM_Destroy(DZMEMHEAP* pHeap) {
    vDebugPrint(DL_DECISION, "DZMEM_Destroy: Entry");
    if (!pHeap) return 1;
    for (DZMEMTIER* pTier : pHeap->apTier) vFreeTier(pTier);
    std::memset(pHeap, 0, sizeof *pHeap);
    vDebugPrint(DL_DECISION, "DZMEM_Destroy: Exit");
    return 0;
}

ULONG DZMEM_Alloc(DZMEMHEAP* pHeap, ULONG ulPitch, ULONG ulHeight) {
    vDebugPrint(DL_DECISION, "DZMEM_Alloc: Entry");
    ULONG aulSlot[2] = {DZMEM_NO_BLOCK, DZMEM_NO_BLOCK};
    if (pHeap && pHeap->ulDivisorX && pHeap->ulDivisorY) {
        ULONG cUnits = (ulHeight / pHeap->ulDivisorY) * (ulPitch / pHeap->ulDivisorX);
        for (ULONG t = 0; t < pHeap->cTiers && t < 2; ++t) {
            DZMEMTIER* pTier = pHeap->apTier[t];
            if (!pTier || pTier->cUsed >= DZMEM_SLOTS) continue;
            ULONG n = cUnits / pTier->cjUnit;
            ULONG ulSlot = 0;
            while (ulSlot < DZMEM_SLOTS && pTier->aSlots[ulSlot].bInUse) ++ulSlot;
            LONG lStart = ulSlot < DZMEM_SLOTS ? lFirstFit(pTier, n) : -1;
            if (lStart < 0) continue;
            std::memset(pTier->pjMap + lStart, 1, n);
            pTier->aSlots[ulSlot] = {1, static_cast<ULONG>(lStart) * pTier->cjUnit, n * pTier->cjUnit};
            pTier->cUsed++;
            aulSlot[t] = ulSlot;
        }
    }
    vDebugPrint(DL_DECISION, "DZMEM_Alloc: Exit");
    // Without a tier-0 block there is no handle at all, whatever tier 1 got.
    return aulSlot[0] == DZMEM_NO_BLOCK ? DZMEM_NO_HANDLE : (aulSlot[1] << 16 | aulSlot[0]);
}

ULONG DZMEM_Free(DZMEMHEAP* pHeap, ULONG hZMask) {
    vDebugPrint(DL_DECISION, "DZMEM_Free: Entry");
    if (hZMask == DZMEM_NO_HANDLE || !pHeap) return 1;
    for (ULONG t = 0; t < pHeap->cTiers && t < 2; ++t) {
        DZMEMTIER* pTier = pHeap->apTier[t];
        if (!pTier) return 1;
        ULONG ulSlot = t ? hZMask >> 16 : hZMask & 0xFFFF;
        if (ulSlot == DZMEM_NO_BLOCK) continue;
        if (ulSlot >= DZMEM_SLOTS) return 1;
        DZMEMSLOT& slot = pTier->aSlots[ulSlot];
        ULONG ulFirst = slot.ulOffset / pTier->cjUnit, cUnits = slot.cjSize / pTier->cjUnit;
        if (ulFirst + cUnits > pTier->cjMap) return 1;
        if (!pTier->pjMap) return 1;
        if (!slot.bInUse) continue;  // freed before: nothing of it is held
        std::memset(pTier->pjMap + ulFirst, 0, cUnits);
        slot.bInUse = 0;
        pTier->cUsed--;
    }
    vDebugPrint(DL_DECISION, "DZMEM_Free: Exit");
    return 0;
}

ULONG ulDzmemOffset(DZMEMHEAP* pHeap, ULONG hZMask, ULONG ulTier) {
    if (hZMask == DZMEM_NO_HANDLE) return DZMEM_NO_HANDLE;
    const DZMEMSLOT* pSlot = pSlotOf(pHeap, hZMask, ulTier);
    return pSlot ? pSlot->ulOffset : DZMEM_BAD_TIER;
}

ULONG ulDzmemSize(DZMEMHEAP* pHeap, ULONG hZMask, ULONG ulTier) {
    if (hZMask == DZMEM_NO_HANDLE) return DZMEM_NO_HANDLE;
    const DZMEMSLOT* pSlot = pSlotOf(pHeap, hZMask, ulTier);
    return pSlot ? pSlot->cjSize : DZMEM_BAD_TIER;
}
