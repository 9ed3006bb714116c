// Every request of the display driver: the view's device lock, the route by code, and the standard
// requests of the video port's set.
#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/palette.h"
#include "hollin/miniport/src/request.h"
#include "hollin/miniport/src/vga.h"

namespace {

using Io = ZAN_IO;

constexpr ULONG kModeInfoSize = sizeof(VIDEO_MODE_INFORMATION);

ULONG space(PZAN_DEVICE_EXTENSION x, ULONG base) {
    bool combine = x->aulSettings[10] && !(ZanHostBridgeFlags & ZAN_BRIDGE_A);
    return base | VIDEO_MEMORY_SPACE_DENSE | (combine ? VIDEO_MEMORY_SPACE_P6CACHE : 0);
}

// Maps the frame buffer for the kernel or (user mode) for a process; `address` carries the process in.
VP_STATUS map_frame_buffer(PZAN_DEVICE_EXTENSION x, ULONG length, ULONG base_space, PVOID* address) {
    PHYSICAL_ADDRESS p;
    p.QuadPart = x->pBoard->ulFbApertureAddr;
    ULONG io_space = space(x, base_space);
    return VideoPortMapMemory(x, p, &length, &io_space, address);
}

// Builds this view's list from its layout and answers how many modes it offers.
VP_STATUS query_num_modes(PZAN_DEVICE_EXTENSION x, Io& io) {
    if (io.out_length < sizeof(VIDEO_NUM_MODES)) return ERROR_INSUFFICIENT_BUFFER;
    VIDEO_NUM_MODES n{ZanBuildViewModeList(x), kModeInfoSize};
    memcpy(io.out, &n, sizeof n);
    io.information = sizeof n;
    return NO_ERROR;
}

VP_STATUS query_modes(PZAN_DEVICE_EXTENSION x, Io& io) {
    PZAN_MODE_STATE s = ZanModeState(x);
    if (!s->bListBuilt || s->ulModeCount == 0) return ERROR_INVALID_PARAMETER;
    if (io.out_length < s->ulModeCount * kModeInfoSize) return ERROR_INSUFFICIENT_BUFFER;
    auto* out = static_cast<PVIDEO_MODE_INFORMATION>(io.out);
    ULONG n = 0;
    for (PZAN_MODE_ENTRY e = s->pList; e->usDeskWidth != ZAN_LIST_END && n < s->ulModeCount; ++e) {
        VIDEO_MODE_INFORMATION records[ZAN_ENTRY_RATES];
        ULONG got = ZanEnumEntryModes(x, records, ZAN_ENTRY_RATES, 0x80000000, e);
        if (got != ZanEntryModeCount(x, e)) return ERROR_INVALID_PARAMETER;
        for (ULONG i = 0; i < got && n < s->ulModeCount; ++i, ++n) {
            records[i].ModeIndex = n;
            memcpy(&out[n], &records[i], kModeInfoSize);
        }
    }
    io.information = n * kModeInfoSize;
    return NO_ERROR;
}

VP_STATUS query_current(PZAN_DEVICE_EXTENSION x, Io& io) {
    PZAN_MODE_STATE s = ZanModeState(x);
    if (s->lCurrentIndex < 0) return ERROR_INVALID_PARAMETER;
    if (io.out_length < kModeInfoSize) return ERROR_INSUFFICIENT_BUFFER;
    memcpy(io.out, &s->CurrentMode, kModeInfoSize);
    io.information = kModeInfoSize;
    return NO_ERROR;
}

VP_STATUS map_video_memory(PZAN_DEVICE_EXTENSION x, Io& io) {
    if (io.in_length < sizeof(VIDEO_MEMORY) || io.out_length < sizeof(VIDEO_MEMORY_INFORMATION)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    PVOID address = ZanReadIn<VIDEO_MEMORY>(io).RequestedVirtualAddress;
    VIDEO_MEMORY_INFORMATION info;
    if (ZanModeState(x)->bVgaMemoryMode) {
        // The planar VGA mode draws through the VGA window, one 64 KB bank of it.
        PHYSICAL_ADDRESS p;
        p.QuadPart = 0xA0000;
        ULONG length = 0x20000, io_space = VIDEO_MEMORY_SPACE_MEMORY;
        VP_STATUS status = VideoPortMapMemory(x, p, &length, &io_space, &address);
        if (status != NO_ERROR) return status;
        info = VIDEO_MEMORY_INFORMATION{address, length, address, ZanVgaState(x) ? ZanVgaState(x)->ulBitmapSize : 0};
    } else {
        ULONG length = x->ulVideoMemorySize < 0x400000 ? 0x400000 : x->ulVideoMemorySize;
        VP_STATUS status = map_frame_buffer(x, length, VIDEO_MEMORY_SPACE_MEMORY, &address);
        if (status != NO_ERROR) return status;
        info = VIDEO_MEMORY_INFORMATION{address, x->ulVideoMemorySize, address, x->ulVideoMemorySize};
    }
    memcpy(io.out, &info, sizeof info);
    x->pVideoMemoryMapping = address;
    io.information = sizeof info;
    return NO_ERROR;
}

// Forgets the kept address when it is this one, then unmaps it.
VP_STATUS unmap(PZAN_DEVICE_EXTENSION x, Io& io, PVOID& kept) {
    if (io.in_length < sizeof(VIDEO_MEMORY)) return ERROR_INSUFFICIENT_BUFFER;
    PVOID address = ZanReadIn<VIDEO_MEMORY>(io).RequestedVirtualAddress;
    if (!address) return ERROR_INVALID_PARAMETER;
    if (kept == address) kept = nullptr;
    return VideoPortUnmapMemory(x, address, nullptr);
}

VP_STATUS query_public_ranges(PZAN_DEVICE_EXTENSION x, Io& io) {
    if (io.out_length < sizeof(VIDEO_PUBLIC_ACCESS_RANGES)) return ERROR_INSUFFICIENT_BUFFER;
    PHYSICAL_ADDRESS p;
    p.QuadPart = x->pBoard->ulRegApertureAddr;
    ULONG length = 0x4000, io_space = VIDEO_MEMORY_SPACE_MEMORY;
    PVOID address = nullptr;
    VP_STATUS status = VideoPortMapMemory(x, p, &length, &io_space, &address);
    if (status != NO_ERROR) return status;
    VIDEO_PUBLIC_ACCESS_RANGES r{0, 0, address};
    memcpy(io.out, &r, sizeof r);
    x->pRegisterWindowMapping = address;
    io.information = sizeof r;
    return NO_ERROR;
}

VP_STATUS share_video_memory(PZAN_DEVICE_EXTENSION x, Io& io) {
    if (io.in_length < sizeof(VIDEO_SHARE_MEMORY) || io.out_length < sizeof(VIDEO_SHARE_MEMORY_INFORMATION)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    PVOID address = ZanReadIn<VIDEO_SHARE_MEMORY>(io).ProcessHandle;
    VP_STATUS status = map_frame_buffer(x, x->ulVideoMemorySize, VIDEO_MEMORY_SPACE_USER_MODE, &address);
    if (status != NO_ERROR) return status;
    VIDEO_SHARE_MEMORY_INFORMATION info{0, x->ulVideoMemorySize, address};
    memcpy(io.out, &info, sizeof info);
    io.information = sizeof info;
    return NO_ERROR;
}

VP_STATUS unshare_video_memory(PZAN_DEVICE_EXTENSION x, Io& io) {
    if (io.in_length < sizeof(VIDEO_SHARE_MEMORY)) return ERROR_INSUFFICIENT_BUFFER;
    auto share = ZanReadIn<VIDEO_SHARE_MEMORY>(io);
    return VideoPortUnmapMemory(x, share.RequestedVirtualAddress, share.ProcessHandle);
}

// A monitor child of the other view is detached while DualView runs.
VP_STATUS child_state(PZAN_DEVICE_EXTENSION x, Io& io) {
    if (io.in_length < 4) return ERROR_INVALID_PARAMETER;
    if (io.out_length < 4) return ERROR_INSUFFICIENT_BUFFER;
    ULONG id = ZanReadIn<ULONG>(io), state = 1;
    constexpr ULONG kMonitorFamily = 0x56524B00;  // "VRK" and the child's own byte
    if (x->ulDualViewActive && (id & 0xFFFFFF00) == kMonitorFamily) {
        ULONG own = id & 0xFF;
        bool mine = x->ulDualViewPrimary ? (own == 0x00 || own == 0x80) : (own == 0x01 || own == 0x81);
        if (!mine) state = 2;
    }
    memcpy(io.out, &state, 4);
    io.information = 4;
    return NO_ERROR;
}

VP_STATUS set_mode(PZAN_DEVICE_EXTENSION x, Io& io) {
    if (io.in_length < sizeof(VIDEO_MODE)) return ERROR_INSUFFICIENT_BUFFER;
    return ZanSetCurrentMode(x, ZanReadIn<VIDEO_MODE>(io).RequestedMode);
}

VP_STATUS route(PZAN_DEVICE_EXTENSION x, ULONG code, Io& io) {
    switch (code) {
        case IOCTL_VIDEO_QUERY_AVAIL_MODES: return query_modes(x, io);
        case IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES: return query_num_modes(x, io);
        case IOCTL_VIDEO_QUERY_CURRENT_MODE: return query_current(x, io);
        case IOCTL_VIDEO_SET_CURRENT_MODE: return set_mode(x, io);
        case IOCTL_VIDEO_RESET_DEVICE: return ZanResetDevice(x);
        case IOCTL_VIDEO_SET_COLOR_REGISTERS: return static_cast<VP_STATUS>(ZanSetColorRegisters(x, io.in, io.in_length));
        case IOCTL_VIDEO_SET_COLOR_LUT_DATA: return static_cast<VP_STATUS>(ZanSetColorLutData(x, io.in, io.in_length));
        case IOCTL_VIDEO_MAP_VIDEO_MEMORY: return map_video_memory(x, io);
        case IOCTL_VIDEO_UNMAP_VIDEO_MEMORY: return unmap(x, io, x->pVideoMemoryMapping);
        case IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES: return query_public_ranges(x, io);
        case IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES: return unmap(x, io, x->pRegisterWindowMapping);
        case IOCTL_VIDEO_SHARE_VIDEO_MEMORY: return share_video_memory(x, io);
        case IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY: return unshare_video_memory(x, io);
        case IOCTL_VIDEO_GET_CHILD_STATE: return child_state(x, io);
        case IOCTL_VIDEO_ENABLE_VDM: return ZanEnableVdm(x);
        case IOCTL_VIDEO_SAVE_HARDWARE_STATE: return VgaCompatSaveState(x, io);
        case IOCTL_VIDEO_RESTORE_HARDWARE_STATE: return VgaCompatRestoreState(x, io);
        case IOCTL_VIDEO_LOAD_AND_SET_FONT: return VgaCompatLoadFont(x, io);
        case IOCTL_VIDEO_SET_PALETTE_REGISTERS: return VgaCompatSetPaletteRegisters(x, io);
        case IOCTL_VIDEO_SET_CURSOR_ATTR: return VgaCompatSetCursorAttributes(x, io);
        case IOCTL_VIDEO_QUERY_CURSOR_ATTR: return VgaCompatQueryCursorAttributes(x, io);
        case IOCTL_VIDEO_SET_CURSOR_POSITION: return VgaCompatSetCursorPosition(x, io);
        case IOCTL_VIDEO_QUERY_CURSOR_POSITION: return VgaCompatQueryCursorPosition(x, io);
        case IOCTL_VIDEO_GET_BANK_SELECT_CODE: return VgaCompatGetBankSelectCode(x, io);
        default: return ZanPrivateRequest(x, code, io);
    }
}

}  // namespace

BOOLEAN NTAPI ZanStartIO(PVOID HwDeviceExtension, PVIDEO_REQUEST_PACKET rp) {
    auto* x = static_cast<PZAN_DEVICE_EXTENSION>(HwDeviceExtension);
    if (!x) {
        rp->StatusBlock->Status = ERROR_INVALID_PARAMETER;
        return TRUE;
    }
    PZAN_DEVICE_EXTENSION lock = x->ulDualViewActive ? x->pPartner : nullptr;
    if (lock) VideoPortAcquireDeviceLock(lock);
    if (ZanBoardWords(x->pBoard)->ucRequestTracking) {
        x->pBoard->pHwDeviceExtension = x;
    }
    Io io{rp->InputBuffer, rp->InputBufferLength, rp->OutputBuffer, rp->OutputBufferLength};
    VP_STATUS status = route(x, rp->IoControlCode, io);
    rp->StatusBlock->Status = status;
    if (status == NO_ERROR) {
        rp->StatusBlock->Information = io.information;
    }
    if (lock) VideoPortReleaseDeviceLock(lock);
    return TRUE;
}
