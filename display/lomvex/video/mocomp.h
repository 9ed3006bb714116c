// Motion compensation: the pool of bitstream slots the decoder engine fetches pictures from, each
// slot an AGP buffer from the miniport.
#pragma once

#include "lomvex/core/pdev.h"

#define MOCOMP_SLOTS 8
#define MOCOMP_NO_SLOT 0xFF

typedef struct _BITSTREAMSLOT {
    ULONG ulEngineAddress;  // for an AGP slot its physical address
    ULONG ulLinearAddress;
} BITSTREAMSLOT;

// Part of the motion-compensation state, cleared with it.
typedef struct _BITSTREAMPOOL {
    BITSTREAMSLOT aBitstreamSlot[MOCOMP_SLOTS];
    VIDEO_AGP_BUFFER* apAgpBuffer[MOCOMP_SLOTS];
    ULONG cAgpBuffers;   // 0, or 4 to 8
    ULONG iCurrentSlot;  // the picture being built; MOCOMP_NO_SLOT: none
    ULONG cbSlot;        // bytes a slot, sized before the pool is filled
} BITSTREAMPOOL;

extern BITSTREAMPOOL gBitstreamPool;

BOOL bAllocAGPBuffer(PDEV* ppdev, ULONG cPages, VIDEO_AGP_BUFFER** ppBuffer);
BOOL bFreeAGPBuffer(PDEV* ppdev, VIDEO_AGP_BUFFER** ppBuffer);
BOOL bAllocBitstreamSlots(PDEV* ppdev);
HRESULT hrPickBitstreamSlot(PDEV* ppdev);
