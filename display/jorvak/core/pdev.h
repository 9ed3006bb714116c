// The device record of one view.
#pragma once

#include "jorvak/core/shared.h"

#define PDEV_SIGNATURE 0x501
#define CHIP_CLASS_NO_SHADOW 8

struct PDEV {
    SHAREDBLOCK* pShared;
    USHORT usSignature;
    volatile ULONG* pulStatus;   // register window + 0x48C00
    BYTE* pjMmio;
    volatile ULONG* pjFifo;
    ULONG* pulMpShared;          // [0] nonzero: the status shadow must not be used now
    BOOL bDstLoaded;
    volatile ULONG* pulShadowStatus;
    ULONG ulScreenOffset;
    ULONG ulScreenDesc;
    ULONG ulChipClass;
    BYTE cPendingBlts;
    PEVENT hWaitEvent;
};
