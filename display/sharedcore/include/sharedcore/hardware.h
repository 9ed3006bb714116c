// The chip reached through the miniport: each display controller's register window and video memory,
// the AGP aperture and the chip's internal address space; and their release.
#pragma once

#include "gdi/ddi.h"

// What the mapping fills in one controller's hardware context.
struct CONTROLLERMAP {
    BYTE** ppjRegisters;
    FLONG* pflHw;  // bit 0x20 while the register window is mapped
    BYTE** ppjVideoMemory;
    ULONG* pcjVideoMemory;
};

// The device record's share in the mapping.
struct HARDWAREMAP {
    HANDLE hDriver;
    CONTROLLERMAP aCtrl[2];  // primary, secondary
    FLONG* pflDisable;       // gains 0xF00000 without an AGP aperture
    FLONG* pflDisable2;      // bit 0x20000: no secondary controller, also set when it cannot be mapped
    ULONG *pulAgpEngineBase, *pulAgpWord, *pulAgpHeapStart, *pcjAgpHeap;
    ULONG* pulAddressSpace;  // four words
};

// Maps both controllers (the secondary only while it is present) and reads the aperture and the
// address space; FALSE when the primary's registers or video memory cannot be mapped.
BOOL bMapHardware(const HARDWAREMAP& map);
// Unmaps each controller's video memory and releases its registers; the addresses stay as they were.
VOID vUnmapHardware(const HARDWAREMAP& map);
// The chip's internal address space, four words; zeroed when the miniport cannot say.
VOID vDefinePM4AddressSpace(HANDLE hDriver, ULONG* pulAddressSpace);
