// Child devices, the child-state and DualView-switch requests, and the secondary view.
#include "orvane/src/orvane.h"

namespace {

const char* const kChildName[4] = {"CRT1", "CRT2_CRT", "CRT2_LCD", "CRT2_TV"};

}  // namespace

// Reports one child per call by index. A child in range returns ERROR_MORE_DATA whether or not its
// EDID could be read; the difference shows in the id, which starts 0x1 after a good read and 0x3
// after a failed one, with the device bits below. The EDID passes through hwde->ajEdid, so earlier
// contents of that buffer are lost.
VP_STATUS NTAPI VgaDualViewGetChildDescriptor(PVOID HwDeviceExtension, PVIDEO_CHILD_ENUM_INFO info,
                                              PVIDEO_CHILD_TYPE type, PUCHAR descriptor, PULONG uid, PULONG) {
    auto* hwde = static_cast<PHW_DEVICE_EXTENSION>(HwDeviceExtension);
    ULONG index = info->ChildIndex;
    // Without a bridge just index 1 (CRT1) exists, so index 2 ends the enumeration; with one,
    // indexes 1 to 4 are valid.
    ULONG last = hwde->jBridgeKind ? 4 : 1;
    if (index == 0 || index > last) return ERROR_NO_MORE_DEVICES;
    static const USHORT kDevice[4] = {DEV_CRT1, DEV_CRT2, DEV_LCD, DEV_TV};
    USHORT device = kDevice[index - 1];
    *type = Monitor;
    // The TV has no DDC to ask, so it gets a fixed id and returns before the sequencer index is
    // touched.
    if (device == DEV_TV) {
        VideoPortDebugPrint(Warn, (PCHAR) "VgaDualViewGetChildDescriptor(CRT2_TV) - DDC not supported\n");
        *uid = 0x10000001;
        return ERROR_MORE_DATA;
    }
    UCHAR seqIndex = 0;
    // The selected sequencer index is saved here and put back after the DDC read, so that code
    // interrupted between an index and a data access still finds its register selected.
    if (hwde->jBridgeKind) seqIndex = VideoPortReadPortUchar(VgaPort(hwde, IO_SEQ));
    // Limits the copy to the smaller buffer: a caller with room for 128 bytes gets the first 128
    // and no more.
    ULONG room = info->ChildDescriptorSize < sizeof(hwde->ajEdid) ? info->ChildDescriptorSize : sizeof(hwde->ajEdid);
    BOOLEAN read = GetDDCInformation(hwde, device, hwde->ajEdid, sizeof(hwde->ajEdid));
    if (read && descriptor) VgaMoveBytes(descriptor, hwde->ajEdid, room);
    VideoPortDebugPrint(Warn, (PCHAR) (read ? "VgaDualViewGetChildDescriptor(%s) - successfully read EDID structure\n"
                                            : "VgaDualViewGetChildDescriptor(%s) - DDC not supported\n"),
                        kChildName[index - 1]);
    *uid = (read ? 0x10000000 : 0x30000000) | device;
    if (hwde->jBridgeKind) VideoPortWritePortUchar(VgaPort(hwde, IO_SEQ), seqIndex);
    return ERROR_MORE_DATA;
}

// Answers 1 if the child is shown and 2 if it is not. The 0x10000000 bit is present in both id
// forms, 0x1... and 0x3..., so a child without EDID is still answered; an id lacking the bit
// leaves 0. Both buffers must hold a ULONG.
VOID VgaGetChildState(PHW_DEVICE_EXTENSION hwde, PVIDEO_REQUEST_PACKET rp) {
    ULONG uid = *static_cast<PULONG>(rp->InputBuffer);
    PULONG out = static_cast<PULONG>(rp->OutputBuffer);
    *out = 0;
    if (uid & 0x10000000) {
        ULONG kind = 0, primary = 0;
        VgaSplitDisplayConfig(&kind, &primary, nullptr, hwde->ulDisplayConfig);
        ULONG bit = uid & 0xF;
        // With kind 0 the answer is per view: a device lit by the peer view reads as 2 here.
        if (kind == 0) *out = (hwde->ulViewDevices & bit) ? 1 : 2;
        else if (kind == 1 || kind == 2) *out = (primary & bit) ? 1 : 2;
    }
    rp->StatusBlock->Information = 4;
}

VOID VgaSwitchDualView(PHW_DEVICE_EXTENSION hwde) {
    PHW_DEVICE_EXTENSION peer = hwde->pPeerExtension;
    VgaSetupDisplayConfig(hwde);
    VgaWriteHardwareInformation(hwde, hwde->ulViewMemoryLength);
    if (peer) {
        VgaSetupDisplayConfig(peer);
        VgaWriteHardwareInformation(peer, peer->ulViewMemoryLength);
        // The flags are reduced to 0 or 1 before comparing. Flags 1 and 0 give owner 1 to both
        // views, 1 and 1 give 0.
        UCHAR owner = (hwde->bDualView != 0) != (peer->bDualView != 0);
        hwde->bEngineOwner = peer->bEngineOwner = owner;
    } else {
        hwde->bEngineOwner = 0;
    }
}

// Returns TRUE when a second view was created. The primary's fields are filled in first because
// the second view starts as a byte copy of them.
BOOLEAN VgaDualViewSetup(PHW_DEVICE_EXTENSION hwde, PHW_DEVICE_EXTENSION* ppPeer, ULONG config) {
    ULONG kind = 0, P = 0, Q = 0;
    VgaSplitDisplayConfig(&kind, &P, &Q, config);
    hwde->ulViewMemoryLength = hwde->ulFrameBufferLength = hwde->ulMemorySize;
    hwde->ulViewDevices = P;
    hwde->bEngineOwner = 1;
    hwde->bDualView = 1;
    hwde->pPrimaryExtension = hwde;
    hwde->pPeerExtension = nullptr;
    hwde->ulControllerMask = (P & DEV_CRT1) ? 8 : 7;
    hwde->ulDisplayPath = (P & DEV_CRT1) ? 0 : 1;
    hwde->ulViewOffset = 0;
    VgaWriteHardwareInformation(hwde, hwde->ulViewMemoryLength);
    hwde->usClutCount = hwde->usClutFirst = 0;
    // Operation 0 fetches the stored ramps into the extension and loads no palette, so it works
    // before a mode is set.
    ApplyGammaRamp(hwde, 0, 0, hwde->ajGammaCrt1[0], hwde->ajGammaCrt1[1], hwde->ajGammaCrt1[2]);
    ApplyGammaRamp(hwde, 0, 1, hwde->ajGammaCrt2[0], hwde->ajGammaCrt2[1], hwde->ajGammaCrt2[2]);
    hwde->ulDisplayConfig = config;
    hwde->jConfigLock = 1;

    PVOID secondary = nullptr;
    // A second view needs kind 0, more than 4 MB of memory (exactly 0x400000 is too little) and
    // the port driver's consent. Otherwise the single view is set up and *ppPeer stays unwritten.
    if (kind != 0 || hwde->ulMemorySize <= 0x400000 ||
        VideoPortCreateSecondaryDisplay(hwde, &secondary, 0) != NO_ERROR) {
        VgaSetupDisplayConfig(hwde);
        return FALSE;
    }
    auto* s = static_cast<PHW_DEVICE_EXTENSION>(secondary);
    *ppPeer = s;
    // Pointers in the copy refer to the primary's own buffers, and pPrimaryExtension still names
    // the primary. What must differ is replaced below. When ppPeer is the primary's
    // pPeerExtension, the copy would name itself as peer until the next line corrects it.
    VgaMoveBytes(s, hwde, sizeof(HW_DEVICE_EXTENSION));
    s->pPeerExtension = hwde;
    s->ulViewDevices = Q;
    s->ulDisplayPath = (Q & DEV_CRT1) ? 0 : 1;
    s->ulControllerMask = (Q & DEV_CRT1) ? 8 : 7;
    ULONG bytes = hwde->ulModeCount * sizeof(VGA_MODE);
    // A table of its own keeps changes to one view's mode records out of the other's.
    s->pModeTable = static_cast<PVGA_MODE>(VideoPortAllocatePool(s, VpNonPagedPool, bytes, ORVANE_POOL_TAG));
    if (s->pModeTable) {
        VgaMoveBytes(s->pModeTable, hwde->pModeTable, bytes);
    } else {
        s->ulModeCount = 0;  // the view is there but offers no mode
    }
    // A copied pointer would lead into the primary's mode table, not this one.
    s->pCurrentMode = nullptr;
    VgaSetupDisplayConfig(hwde);
    VgaSetupDisplayConfig(s);
    return TRUE;
}
