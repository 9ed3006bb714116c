// The rows the family's private control interface shares: register access inside a controller's
// window, the processor, chip, address and chipset blocks, registry values through the driver's own
// buffers, rotation and mouse orientation, events and the miniport's notification request.
#pragma once

#include "sharedcore/escape.h"

// What the rows both drivers serve alike need of a device.
struct CIMAP {
    HANDLE hDriver;
    BYTE* apjMMIO[2];  // each controller's registers, null while not mapped or absent
    ULONG cOverlaySurfaces;
    ULONG* pulRotation;
    ULONG* pulMouseOrientation;
};
// A driver's own rows: the result, for any code the shared rows do not serve.
typedef ULONG (*PFN_CIROWS)(PVOID pvDevice, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// uMXDCECI: the entry and exit traces, the function's name, empty blocks taken as missing, the rows
// both drivers serve alike, and the driver's own rows for the rest.
ULONG ulCIDispatch(const CIMAP& map, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut, PFN_CIROWS pfnOwn,
                   PVOID pvDevice);

// The 64-byte chip block.
struct ASICID {
    ULONG ulIds;  // vendor << 16 | device
    ULONG ulFamily, ulRevision, cjVideoMemory, ulMemoryType, ulInfo7;
};
VOID vGetAsicId(const ASICID& id, ULONG* pul);

// The 96-byte address block.
struct ACCESSRANGES {
    BYTE* pjMMIO;
    BYTE* pjVideoMemory;
    const ULONG* pulAddressSpace;  // four words
    ULONG cx, cy, cjPel;
    BOOL bRotation;
    ULONG ulRotation;
};
VOID vGetAccessRanges(const ACCESSRANGES& r, ULONG* pul);

// The 88-byte chipset block from the miniport; bNoCaps leaves the capability bits out.
ULONG ulChipsetIdentification(HANDLE hDriver, BOOL bNoCaps, ULONG* pul);

// The 64-byte rotation block of a primary of cx x cy at ulBpp.
VOID vGetRotation(ULONG cx, ULONG cy, ULONG ulBpp, ULONG ulRotation, ULONG* pul);

// A row with a fixed output block: zeroed first, when the sizes are those required.
template <typename F>
ULONG ulFixedOut(ULONG cjIn, ULONG cjOut, PVOID pvOut, ULONG cjNeed, F fill) {
    if (cjIn != 0) return CI_BAD_INPUT;
    if (!pvOut || cjOut != cjNeed) return CI_BAD_OUTPUT;
    for (ULONG i = 0; i < cjNeed; ++i) static_cast<BYTE*>(pvOut)[i] = 0;
    return fill(static_cast<ULONG*>(pvOut));
}
