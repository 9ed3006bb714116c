// The driver entry, the second-stage start with the buffers shared with the display driver, and the
// TV encoder's set-up from the settings.
#include <cstring>

#include "hollin/miniport/src/agp.h"
#include "hollin/miniport/src/buffers.h"
#include "hollin/miniport/src/interrupt.h"
#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/otherstate.h"
#include "videoport/services.h"

namespace {

constexpr ULONG kCommonSize = 4096;
constexpr ULONG kCommonMarker = 0x5A414E31;  // "ZAN1", which the display driver checks
// Byte offsets inside the first common block.
constexpr ULONG kMarkerAt = 40, kPhysicalAt = 36, kSoftTrapAt = 216;

// Allocates two DMA common buffers and publishes them: the first through the extension, the second
// through a pointer stored in the first. A FALSE result makes HwInitialize fail.
BOOLEAN ZanAllocCommonBuffers(PZAN_DEVICE_EXTENSION x) {
    PZAN_OTHER_STATE o = ZanOtherState(x);
    ULONG length = 0;
    PHYSICAL_ADDRESS physical;
    PUCHAR common =
        static_cast<PUCHAR>(VideoPortGetCommonBuffer(x, kCommonSize, kCommonSize, &physical, &length, TRUE));
    // A buffer shorter than asked counts as a failure, since the clearing and the fixed offsets
    // below assume all 4096 bytes.
    if (!common || length < kCommonSize) {
        VideoPortDebugPrint(Error, const_cast<PCHAR>("VideoPortGetCommonBuffer failed for COMMON_BOARD_DATA\n"));
        return FALSE;
    }
    memset(common, 0, kCommonSize);
    // The physical address is saved now because the second allocation overwrites the same
    // variable.
    o->ulCommonPhysical = physical.LowPart;
    ULONG marker = kCommonMarker, low = physical.LowPart;
    memcpy(common + kMarkerAt, &marker, 4);
    memcpy(common + kPhysicalAt, &low, 4);
    x->pCommonBoardData = common;
    PUCHAR trap =
        static_cast<PUCHAR>(VideoPortGetCommonBuffer(x, kCommonSize, kCommonSize, &physical, &length, TRUE));
    if (!trap) {
        VideoPortDebugPrint(Error, const_cast<PCHAR>("VideoPortGetCommonBuffer failed for BM_SOFTTRAPDATA\n"));
        return FALSE;
    }
    memset(trap, 0, length);
    o->ulSoftTrapPhysical = physical.LowPart;
    o->pSoftTrapData = trap;
    // The display driver finds the second block through the first.
    ULONG_PTR at = reinterpret_cast<ULONG_PTR>(trap);
    // This is the virtual address of the second block, unlike the physical address of the first
    // block stored at offset 36.
    memcpy(common + kSoftTrapAt, &at, sizeof at);
    // The partner shares the primary's block; HwInitialize returns early for a secondary view and
    // allocates none of its own.
    if (x->ulDualViewPrimary && x->pPartner) {
        x->pPartner->pCommonBoardData = common;
    }
    return TRUE;
}

}  // namespace

constexpr ULONG kPoolTag = 0x6E615A48;  // "HZan"

// A 49-page PCI buffer kept for the display driver; its record stays in the buffer list while the
// buffer lives, so it is the list's, never freed here once the buffer exists.
VOID ZanAllocReservedBuffer(PZAN_DEVICE_EXTENSION x) {
    PZAN_OTHER_STATE o = ZanOtherState(x);
    // Any one of the three feature bits is enough, and the flag makes a repeated call harmless
    // instead of allocating a second buffer.
    if (!(x->pBoard->flFeatures & 0x70) || o->bReservedAllocated) {
        return;
    }
    auto* record = static_cast<PZAN_BUFFER>(VideoPortAllocatePool(x, VpNonPagedPool, sizeof(ZAN_BUFFER), kPoolTag));
    if (!record) {
        return;
    }
    memset(record, 0, sizeof *record);
    // The size is in pages: 49 * 4096 is 200704 bytes.
    record->size = 49;
    record->ulFlags = 0;
    if (!ZanAllocBuffer(x, record)) {
        VideoPortFreePool(x, record);
        return;
    }
    // The addresses are published before the flag is set, and a failure above leaves both
    // untouched.
    o->aulReserved[0] = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(record->pvLin));
    o->aulReserved[1] = record->ulPhys;
    o->bReservedAllocated = TRUE;
}


// Registers the miniport's callbacks with the video port. Clearing the structure first leaves
// every callback not assigned here null.
DRVEXPORT ULONG NTAPI DriverEntry(PVOID Context1, PVOID Context2) {
    VIDEO_HW_INITIALIZATION_DATA data;
    memset(&data, 0, sizeof data);
    data.HwInitDataSize = sizeof data;
    data.AdapterInterfaceType = PCIBus;
    data.HwFindAdapter = ZanFindAdapter;
    data.HwInitialize = HwInitialize;
    data.HwInterrupt = HwInterrupt;
    data.HwStartIO = ZanStartIO;
    data.HwResetHw = HwResetHw;
    data.HwSetPowerState = HwSetPowerState;
    data.HwGetPowerState = HwGetPowerState;
    data.HwGetVideoChildDescriptor = HwGetVideoChildDescriptor;
    data.HwQueryInterface = ZanQueryVideoInterfaces;
    data.HwDeviceExtensionSize = ZAN_EXTENSION_SIZE;
    // The adapter list and AGP accessors are prepared before VideoPortInitialize receives the
    // callbacks, so they are ready whenever ZanFindAdapter runs.
    ZanInitAdapterList();
    ZanAgpInitAccessors();
    return VideoPortInitialize(Context1, Context2, &data, nullptr);
}

// Second-stage start of one view. It queries the AGP services, shares them with a DualView
// partner, and allocates the common buffers unless this is the secondary view, which uses the
// primary's.
BOOLEAN NTAPI HwInitialize(PVOID HwDeviceExtension) {
    auto* x = static_cast<PZAN_DEVICE_EXTENSION>(HwDeviceExtension);
    VIDEO_PORT_AGP_INTERFACE agp;
    memset(&agp, 0, sizeof agp);
    // The port reads Size and Version to decide which interface to fill in, so both are set before
    // the query. A failed query isn't fatal; it just leaves AGP marked unavailable.
    agp.Size = sizeof agp;
    agp.Version = VIDEO_PORT_AGP_INTERFACE_VERSION_1;
    x->ucAgpAvailable =
        VideoPortQueryServices(x, VideoPortServicesAGP, reinterpret_cast<PINTERFACE>(&agp)) == NO_ERROR;
    if (x->ucAgpAvailable) {
        // The service routines and the allocation limit, as the AGP code takes them.
        static_assert(sizeof x->aulAgpServices == offsetof(VIDEO_PORT_AGP_INTERFACE, AgpAllocationLimit) -
                                                      offsetof(VIDEO_PORT_AGP_INTERFACE, AgpReservePhysical) + 8);
        // Copies 40 bytes in one go: 32 bytes of routine pointers and the 8-byte limit. This
        // relies on those members being adjacent in the interface, which the assertion ties to the
        // array's size.
        memcpy(x->aulAgpServices, &agp.AgpReservePhysical, sizeof x->aulAgpServices);
    }
    if (x->ulDualViewPrimary && x->pPartner) {
        x->pPartner->ucAgpAvailable = x->ucAgpAvailable;
        memcpy(x->pPartner->aulAgpServices, x->aulAgpServices, sizeof x->aulAgpServices);
    }
    if (x->ulDualViewActive && !x->ulDualViewPrimary) {
        x->ulPowerState = 1;
        ZanAllocReservedBuffer(x);
        return TRUE;
    }
    // Without the common buffers the start fails, while a missing reserved buffer is tolerated
    // because ZanAllocReservedBuffer reports nothing.
    if (!ZanAllocCommonBuffers(x)) {
        return FALSE;
    }
    x->ulPowerState = 1;
    ZanAllocReservedBuffer(x);
    return TRUE;
}

// Applies standard, cable type and picture controls in that order, stopping at the first error
// held in the board status and returning that status.
ULONG ZanSetTvFromSettings(PZAN_DEVICE_EXTENSION pExt, ULONG standard, ULONG cable) {
    PHALBOARD b = pExt->pBoard;
    const ULONG* s = pExt->aulSettings;
    HALSetTVStandard(b, standard);
    if (HALIsErrorHeld(b->ulStatus)) return b->ulStatus;
    HALSetTVCableType(b, cable);
    if (HALIsErrorHeld(b->ulStatus)) return b->ulStatus;
    HALTVPROCAMP p;
    memset(&p, 0, sizeof p);
    // The current values are read first, so fields that the settings don't override go back
    // unchanged in HALSetTVProcAmp.
    HALGetTVProcAmp(b, &p, standard, 1);
    if (HALIsErrorHeld(b->ulStatus)) return b->ulStatus;
    // Settings 64 to 70 are not in field order, so check each index when changing one.
    p.flTVOption = s[70];
    p.ulDeflicker = s[69];
    p.ulSaturation = s[65];
    p.ulBrightness = s[64];
    p.ulContrast = s[66];
    p.ulHue = s[67];
    p.ulGamma = s[68];
    return HALSetTVProcAmp(b, &p, 0);
}
