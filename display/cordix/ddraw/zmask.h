// The Z-mask heap: the side memory of compressed Z buffers, divided into units and handed out in
// runs, first fit, with up to 256 allocations per tier. Offsets and sizes are bytes inside the
// Z-mask memory, not card addresses.
#pragma once

#include "gdi/ddi.h"

#define DZMEM_SLOTS 256
#define DZMEM_NO_BLOCK 0xFFFF
#define DZMEM_NO_HANDLE 0xFFFFFFFFu
#define DZMEM_BAD_TIER 0xFFFFFFFEu

typedef struct _DZMEMSLOT {
    ULONG bInUse;
    ULONG ulOffset;
    ULONG cjSize;
} DZMEMSLOT;

typedef struct _DZMEMTIER {
    ULONG cjMap;   // units of this tier, one map byte each
    ULONG cjUnit;  // bytes of Z-mask memory per unit
    BYTE* pjMap;   // 1 used, 0 free
    ULONG cUsed;
    DZMEMSLOT aSlots[DZMEM_SLOTS];
} DZMEMTIER;

typedef struct _DZMEMHEAP {
    ULONG ulDivisorX;  // pixels of Z pitch per unit column
    ULONG ulDivisorY;  // lines of Z height per unit row
    ULONG cTiers;
    DZMEMTIER* apTier[2];
} DZMEMHEAP;

ULONG DZMEM_Init(DZMEMHEAP* pHeap, ULONG ulChipFamily);
ULONG DZMEM_Destroy(DZMEMHEAP* pHeap);
ULONG DZMEM_Alloc(DZMEMHEAP* pHeap, ULONG ulPitch, ULONG ulHeight);
ULONG DZMEM_Free(DZMEMHEAP* pHeap, ULONG hZMask);
ULONG ulDzmemOffset(DZMEMHEAP* pHeap, ULONG hZMask, ULONG ulTier);
ULONG ulDzmemSize(DZMEMHEAP* pHeap, ULONG hZMask, ULONG ulTier);
