// What the operating-system services need of the miniport: PCI configuration transfers of the
// adapter, its access ranges with their mapped bases, the ROM, the stall, the registry and the
// adapter's place among the heads. The miniport fills one record per adapter and stores its address
// in the board's operating-system part (pOSHost).
#pragma once

#include "hollin/hal/records.h"

#define HAL_ACCESS_RANGES 8

typedef struct _HALOSHOST {
    PVOID pContext;  // the miniport's device extension

    // Bytes moved; fewer than asked is a failure.
    ULONG (*pfnGetPciData)(PVOID context, ULONG offset, PVOID buffer, ULONG length);
    ULONG (*pfnSetPciData)(PVOID context, ULONG offset, PVOID buffer, ULONG length);

    // Access range whose physical start equals `address` (0-7), or -1.
    LONG (*pfnFindAccessRange)(PVOID context, ULONG address);
    // Maps `length` bytes of range `index` (in I/O or memory space as the range says); nullptr when
    // the video port gives no mapping.
    PUCHAR (*pfnMapAccessRange)(PVOID context, ULONG index, ULONG length);
    VOID (*pfnFreeAccessRange)(PVOID context, ULONG index, PUCHAR base);
    PUCHAR (*pfnMapPhysical)(PVOID context, ULONG address, ULONG length);
    VOID (*pfnUnmapPhysical)(PVOID context, PUCHAR base);

    VOID (*pfnStallExecution)(PVOID context, ULONG microseconds);
    BOOLEAN (*pfnCallInt10)(PVOID context, ULONG registers[6]);

    // Binary value under the device's own prefix, then under "Default."; at most `length` bytes.
    BOOLEAN (*pfnReadDeviceBinary)(PVOID context, PCWSTR name, PVOID buffer, ULONG length);
    // Binary value under the adapter's key; nullptr when the adapter has no registry context.
    BOOLEAN (*pfnReadBinary)(PVOID context, PCWSTR name, PVOID buffer, ULONG length);
    BOOLEAN (*pfnWriteBinary)(PVOID context, PCWSTR name, const VOID* buffer, ULONG length);

    // The first head of this adapter's dual-head board (same bus, other slot), or nullptr.
    PHALBOARD (*pfnFindFirstHead)(PVOID context);

    ULONG ulAdapterFlags;  // byte 1 bits 2, 5, 6, 7: a secondary head
    BOOLEAN bVgaEnabled;   // the adapter that decodes the legacy VGA ranges
    BOOLEAN bSecondHead;   // the second head of a dual-head board
    UCHAR aucPad[2];
    ULONG ulBusNumber;
    ULONG ulSlotNumber;
    ULONG ulRomBar;        // physical address of the expansion ROM, 0 when none

    // Cached mapped base per access range (0 = not mapped), and the current apertures.
    PUCHAR apMappedBase[HAL_ACCESS_RANGES];
    PUCHAR pRegisterBase;
    PUCHAR pFrameBufferBase;
} HALOSHOST, *PHALOSHOST;

#define HAL_ADAPTER_SECONDARY_MASK 0xE400u  // bits 2, 5, 6, 7 of byte 1

// Runs a video-BIOS interrupt 10h with eax, ebx, ecx, edx, esi, edi from and back into `registers`.
ULONG OSCallInt10(PHALBOARD pBoard, ULONG registers[6]);
