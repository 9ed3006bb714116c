// The start-I/O routine: every request's size checks and the short handlers.
#include "orvane/src/orvane.h"

namespace {

#define TRACE(level, text) VideoPortDebugPrint(level, (PCHAR)text)

// Information is set first, so a short buffer tells the caller the size it needs.
bool NeedOutput(PVIDEO_REQUEST_PACKET rp, ULONG size, VP_STATUS* status) {
    rp->StatusBlock->Information = size;
    if (rp->OutputBufferLength >= size) return true;
    *status = ERROR_INSUFFICIENT_BUFFER;
    return false;
}

bool NeedInput(PVIDEO_REQUEST_PACKET rp, ULONG size, VP_STATUS* status) {
    if (rp->InputBufferLength >= size) return true;
    *status = ERROR_INSUFFICIENT_BUFFER;
    return false;
}

VOID DisplayState(PHW_DEVICE_EXTENSION hwde, PVIDEO_DISPLAY_STATE s) {
    VideoPortZeroMemory(s, sizeof(*s));
    s->ulBridgeKind = (hwde->jBridgeKind == 4 || hwde->jBridgeKind == 0x10) ? 2 : hwde->jBridgeKind;
    ULONG config = hwde->ulDisplayConfig, active = hwde->ulActiveDisplayConfig;
    ULONG total = hwde->usTotalBandwidth;
    if (!hwde->pPeerExtension) {
        s->ulDevices = (config & ~0xFu) | (active & 0xF);
        if (((config >> 4) & 3) == 1) s->ulBandwidth = total / 4 < 540 ? total / 4 : 540;
        else s->ulBandwidth = (config & 0xF) == DEV_CRT1 ? total : total * 3 / 4;
    } else if (hwde->ulDisplayPath == 0) {
        s->ulDevices = ((config & ~static_cast<ULONG>(DEV_CRT1)) | active) & ~static_cast<ULONG>(DEV_SECOND);
        s->ulBandwidth = hwde->usBandwidth1;
    } else {
        s->ulDevices = ((config & ~static_cast<ULONG>(DEV_SECOND)) | active) & ~static_cast<ULONG>(DEV_CRT1);
        s->ulBandwidth = total - hwde->usBandwidth1;
    }
    s->jPanel = hwde->jPanelFlag;
    s->ulMemoryClock = hwde->ulMemoryClock;
    if ((hwde->jBridgeKind == 2 || hwde->jBridgeKind == 0x10) && !IsEarlyBios(hwde) &&
        ((BridgeRead(hwde, IO_BRIDGE_C, 0) & 0xF) == 1 || !(CrtcRead(hwde, 0x37) & 0x10)))
        s->ulSecondDisplay = 1;
}

bool ShouldReset(PHW_DEVICE_EXTENSION hwde) {
    PHW_DEVICE_EXTENSION peer = hwde->pPeerExtension;
    if (!peer) return hwde->bVGAEnabled != 0;
    bool mine = hwde->bDualView, theirs = peer->bDualView;
    bool secondary = hwde->pPrimaryExtension != hwde;
    if (!mine && !theirs) return true;
    if (mine && !theirs) return true;
    if (mine && theirs) return secondary;
    return false;
}

}  // namespace

VP_STATUS VgaSetColorLookup(PHW_DEVICE_EXTENSION hwde, PVIDEO_CLUT clut, ULONG length) {
    if (length < 4 || length < 4 + 4 * static_cast<ULONG>(clut->NumEntries)) return ERROR_INSUFFICIENT_BUFFER;
    ULONG count = clut->NumEntries, first = clut->FirstEntry;
    if (!count || first > 255 || first + count > 256) return ERROR_INVALID_PARAMETER;
    VideoPortWritePortUchar(VgaPort(hwde, IO_DAC_WRITE), static_cast<UCHAR>(first));
    PHW_DEVICE_EXTENSION p = hwde->pPrimaryExtension ? hwde->pPrimaryExtension : hwde;
    bool path1 = hwde->ulDisplayPath == 1;
    UCHAR (*ramps)[256] = path1 ? p->ajGammaCrt2 : p->ajGammaCrt1;
    if (!hwde->pCurrentMode || hwde->pCurrentMode->usBitsPerPixel != 8)
        for (ULONG i = 0; i < count; ++i) {
            ramps[0][i] = clut->LookupTable[i].RgbArray.Red;
            ramps[1][i] = clut->LookupTable[i].RgbArray.Green;
            ramps[2][i] = clut->LookupTable[i].RgbArray.Blue;
        }
    hwde->usClutCount = static_cast<USHORT>(count);
    hwde->usClutFirst = static_cast<USHORT>(first);
    VgaMoveBytes(&hwde->ClutCopy[first], clut->LookupTable, count * 4);
    if (!hwde->pPeerExtension) {
        if (hwde->ulActiveDisplayConfig & DEV_CRT1)
            ApplyGammaRamp(hwde, 1, 0, hwde->ajGammaCrt1[0], hwde->ajGammaCrt1[1], hwde->ajGammaCrt1[2]);
        if (hwde->ulActiveDisplayConfig & DEV_SECOND)
            ApplyGammaRamp(hwde, 1, 1, hwde->ajGammaCrt2[0], hwde->ajGammaCrt2[1], hwde->ajGammaCrt2[2]);
    } else if (hwde->bDualView) {
        ApplyGammaRamp(hwde, 1, path1 ? 1 : 0, ramps[0], ramps[1], ramps[2]);
    }
    return NO_ERROR;
}

BOOLEAN NTAPI VgaStartIO(PVOID HwDeviceExtension, PVIDEO_REQUEST_PACKET rp) {
    auto* hwde = static_cast<PHW_DEVICE_EXTENSION>(HwDeviceExtension);
    VP_STATUS status = NO_ERROR;
    PVOID out = rp->OutputBuffer;
    switch (rp->IoControlCode) {
    case IOCTL_VIDEO_QUERY_AVAIL_MODES:
        TRACE(Trace, "VgaStartIO - QueryAvailableModes\n");
        status = VgaQueryAvailableModes(hwde, static_cast<PVIDEO_MODE_INFORMATION>(out), rp->OutputBufferLength,
                                        &rp->StatusBlock->Information);
        break;
    case IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES:
        TRACE(Trace, "VgaStartIO - QueryNumAvailableModes\n");
        if (NeedOutput(rp, sizeof(VIDEO_NUM_MODES), &status)) {
            auto* n = static_cast<PVIDEO_NUM_MODES>(out);
            n->NumModes = hwde->ulNumModes;
            n->ModeInformationLength = sizeof(VIDEO_MODE_INFORMATION);
        }
        break;
    case IOCTL_VIDEO_QUERY_CURRENT_MODE:
        TRACE(Trace, "VgaStartIO - QueryCurrentMode\n");
        status = VgaQueryCurrentMode(hwde, static_cast<PVIDEO_MODE_INFORMATION>(out), rp->OutputBufferLength,
                                     &rp->StatusBlock->Information);
        break;
    case IOCTL_VIDEO_SET_CURRENT_MODE: {
        TRACE(Trace, "VgaStartIO - SetCurrentModes\n");
        status = VgaSetMode(hwde, static_cast<PVIDEO_MODE>(rp->InputBuffer), rp->InputBufferLength);
        PHW_DEVICE_EXTENSION p = hwde->pPrimaryExtension;
        if (p && p != hwde && hwde->bVGAEnabled && p->bDualView) {
            VIDEO_MODE again = {p->ulCurrentMode};
            VgaSetMode(p, &again, sizeof(again));
        }
        break;
    }
    case IOCTL_VIDEO_RESET_DEVICE:
        TRACE(Trace, "VgaStartIO - Reset Device\n");
        if (ShouldReset(hwde)) {
            VIDEO_MODE text = {TEXT_MODE_INDEX};
            status = VgaSetMode(hwde, &text, sizeof(text));
        }
        break;
    case IOCTL_VIDEO_SET_COLOR_REGISTERS:
        TRACE(Trace, "VgaStartIO - SetColorRegs\n");
        status = VgaSetColorLookup(hwde, static_cast<PVIDEO_CLUT>(rp->InputBuffer), rp->InputBufferLength);
        break;
    case IOCTL_VIDEO_HANDLE_VIDEOPARAMETERS:
        TRACE(Error, "TovStartIO - HandleVideoParameters\n");
        status = VgaHandleVideoParameters(hwde, static_cast<PVIDEOPARAMETERS>(rp->InputBuffer), rp->InputBufferLength,
                                          static_cast<PVIDEOPARAMETERS>(out), rp->OutputBufferLength, rp->StatusBlock);
        break;
    case IOCTL_VIDEO_MAP_VIDEO_MEMORY:
        TRACE(Trace, "VgaStartIO - MapVideoMemory\n");
        status = VgaMapVideoMemory(hwde, rp);
        break;
    case IOCTL_VIDEO_UNMAP_VIDEO_MEMORY:
        TRACE(Trace, "VgaStartIO - UnMapVideoMemory\n");
        if (NeedInput(rp, sizeof(VIDEO_MEMORY), &status))
            status = VideoPortUnmapMemory(hwde, static_cast<PVIDEO_MEMORY>(rp->InputBuffer)->RequestedVirtualAddress, nullptr);
        break;
    case IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES:
        TRACE(Trace, "TovStartIO - QueryPublicAccessRanges\n");
        status = VgaQueryPublicAccessRanges(hwde, rp);
        break;
    case IOCTL_VIDEO_SHARE_VIDEO_MEMORY:
        TRACE(Trace, "VgaStartIO - ShareVideoMemory\n");
        status = VgaShareVideoMemory(hwde, rp);
        break;
    case IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY:
        TRACE(Trace, "VgaStartIO - UnshareVideoMemory\n");
        if (NeedInput(rp, sizeof(VIDEO_SHARE_MEMORY), &status)) {
            auto* share = static_cast<PVIDEO_SHARE_MEMORY>(rp->InputBuffer);
            status = VideoPortUnmapMemory(hwde, share->RequestedVirtualAddress, share->ProcessHandle);
        }
        break;
    case IOCTL_VIDEO_GET_CHILD_STATE:
        TRACE(Trace, "VgaStartIO -IOCTL_VIDEO_GET_CHILD_STATE \n");
        if (NeedInput(rp, 4, &status) && rp->OutputBufferLength < 4) status = ERROR_INSUFFICIENT_BUFFER;
        if (status == NO_ERROR) VgaGetChildState(hwde, rp);
        break;
    case IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION:
        TRACE(Trace, "VgaStartIO -IOCTL_VIDEO_VALIDATE_CHILD_STATE_CONFIGURATION\n");
        if (NeedInput(rp, 12, &status) && rp->OutputBufferLength < 4) status = ERROR_INSUFFICIENT_BUFFER;
        if (status == NO_ERROR) {
            *static_cast<PULONG>(out) = 0;
            rp->StatusBlock->Information = 4;
        }
        break;
    case IOCTL_VIDEO_SWITCH_DUALVIEW:
        TRACE(Trace, "VgaStartIO -IOCTL_VIDEO_SWITCH_DUALVIEW \n");
        if (NeedInput(rp, 4, &status)) {
            hwde->bDualView = *static_cast<PULONG>(rp->InputBuffer) != 0;
            VgaSwitchDualView(hwde);
        }
        break;
    case IOCTL_VIDEO_QUERY_DEVICE_INFO:
        TRACE(Trace, "VgaStartIO - QueryPciInfo\n");
        if (NeedOutput(rp, sizeof(VIDEO_DEVICE_INFO), &status)) {
            auto* info = static_cast<PVIDEO_DEVICE_INFO>(out);
            info->usIoBase = static_cast<USHORT>(reinterpret_cast<ULONG_PTR>(hwde->pjIoBase));
            info->usDeviceId = static_cast<USHORT>(hwde->ulDeviceId);
            info->jRevision = hwde->jRevision;
            info->jReserved = 0;
        }
        break;
    case IOCTL_VIDEO_VB_CONTROL:
        TRACE(Error, "VgaStartIO: IOCTL_VIDEO_VB_CONTROL\n");
        status = VBControl(hwde, rp);
        break;
    case IOCTL_VIDEO_GET_DISPLAY_STATE:
        TRACE(Trace, "VgaStartIO - IOCTL_VIDEO_GET_DISPLAY_STATE\n");
        if (NeedOutput(rp, sizeof(VIDEO_DISPLAY_STATE), &status) && NeedInput(rp, 4, &status))
            DisplayState(hwde, static_cast<PVIDEO_DISPLAY_STATE>(out));
        break;
    case IOCTL_VIDEO_GET_GLOBAL_VARIABLE:
        TRACE(Trace, "VgaStartIO - IOCTL_VIDEO_GET_GLOBAL_VARIABLE\n");
        if (NeedOutput(rp, 4, &status)) *static_cast<PULONG>(out) = reinterpret_cast<ULONG_PTR>(hwde->pGlobal);
        break;
    case IOCTL_VIDEO_QUERY_DUALVIEW_INFO:
        TRACE(Trace, "VgaStartIO - QueryDualviewInfo\n");
        if (NeedOutput(rp, sizeof(VIDEO_DUALVIEW_INFO), &status)) {
            auto* d = static_cast<PVIDEO_DUALVIEW_INFO>(out);
            d->bDualView = hwde->bDualView;
            d->ulDisplayPath = hwde->ulDisplayPath;
            d->bSecondaryView = hwde->pPrimaryExtension != hwde;
            d->ulViewOffset = hwde->ulViewOffset;
            d->bEngineOwner = hwde->bEngineOwner;
        }
        break;
    case IOCTL_VIDEO_ALLOCATE_AGP_BUFFER:
        TRACE(Error, "VgaStartIO: IOCTL_VIDEO_ALLOCATE_AGP_BUFFER\n");
        status = VgaAllocateAgpBuffer(hwde, rp);
        break;
    case IOCTL_VIDEO_DELETE_AGP_BUFFER:
        status = VgaDeleteAgpBuffer(hwde, rp);
        break;
    case IOCTL_VIDEO_3D_BENCH_PAT:
        TRACE(Error, "VgaStartIO - IOCTL_VIDEO_3D_BENCH_PAT\n");
        if (NeedOutput(rp, sizeof(VIDEO_BENCH_PATTERNS), &status))
            for (int i = 0; i < 4; ++i)
                static_cast<PVIDEO_BENCH_PATTERNS>(out)->aulPattern[i] =
                    reinterpret_cast<ULONG_PTR>(hwde->apBenchPattern[i]);
        break;
    case IOCTL_VIDEO_GET_VGA_SEQUENCE_NUMBER:
        TRACE(Trace, "VgaStartIO - IOCTL_VIDEO_GET_VGA_SEQUENCE_NUMBER\n");
        if (NeedOutput(rp, 4, &status)) *static_cast<PULONG>(out) = hwde->jVgaSequence;
        break;
    case IOCTL_VIDEO_MAP_INTERRUPT_CMD_BUF:
        TRACE(Error, "VgaStartIO - IOCTL_VIDEO_MAP_INTERRUPT_CMD_BUF\n");
        if (NeedInput(rp, 4, &status))
            hwde->pInterruptCmdBuf = reinterpret_cast<PUCHAR>(*static_cast<PULONG>(rp->InputBuffer));
        break;
    default:
        TRACE(Warn, "Fell through vga startIO routine - invalid command\n");
        status = ERROR_INVALID_FUNCTION;
        break;
    }
    rp->StatusBlock->Status = status;
    return TRUE;
}
