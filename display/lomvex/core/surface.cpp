// The surface's life: mode set and mappings through the miniport, the division of video memory,
// DrvEnableSurface / DrvDisableSurface and the switch to and from full screen.
#include <cstring>
#include <initializer_list>

#include "lomvex/core/entries.h"
#include "lomvex/core/pdev.h"

namespace {
// Sizes here are ULONG, so the arithmetic in bInitVRAMLayout is unsigned 32-bit and each
// subtraction there needs a size test before it.
constexpr ULONG kMB = 1u << 20, kKB = 1024;
constexpr ULONG kSeqIndexOffset = 0x14;

struct CHIPID {
    USHORT usDeviceId;
    ULONG ulChipCode, bIntegrated;
};
// Maps a PCI device id to the driver's own chip code and integrated flag. Other code tests the
// code and not the id: 16 moves the 2D register base in bInitSURF, and 13, 14 and 16 change the
// bump bits in the 3D part.
constexpr CHIPID kChips[] = {{0x7C01, 13, 0}, {0x7C03, 15, 1}, {0x7C04, 14, 1}, {0x7C05, 16, 1}};

// A failed unmap is only logged, so callers carry on and drop their pointer either way.
VOID vUnmap(PDEV* ppdev, PVOID pv) {
    VIDEO_MEMORY vm{pv};
    if (!bIoctl(ppdev, IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &vm, sizeof vm, nullptr, 0))
        vDebugPrint(1, "vDisableSURF failed IOCTL_VIDEO_UNMAP\n");
}

// Shared by the first enable and the return from full screen. The mode is set first, so the
// display state read afterwards and the refreshed global variables describe the new mode.
BOOL bSetModeAndState(PDEV* ppdev) {
    ULONG ulMode = ppdev->ulModeIndex;
    if (!bIoctl(ppdev, IOCTL_VIDEO_SET_CURRENT_MODE, &ulMode, 4, nullptr, 0)) {
        vDebugPrint(1, "bInitSURF failed IOCTL_SET_MODE\n");
        return FALSE;
    }
    VIDEO_DISPLAY_STATE ds{};
    if (!bIoctl(ppdev, IOCTL_VIDEO_GET_DISPLAY_STATE, &ulMode, 4, &ds, sizeof ds)) return FALSE;
    ppdev->ulBridgeKind = ds.ulBridgeKind;
    ppdev->flDisplayDevices = ds.ulDevices;
    ppdev->ulBandwidth = ds.ulBandwidth;
    ppdev->bNoBridgeScaler = ds.ulSecondDisplay;
    ppdev->jPanelLink = ds.jPanel;
    return bRefreshGlobalVariable(ppdev);
}

// A surface that could not be enabled gives back what its enable took, since the engine does not
// call DrvDisableSurface for it.
HSURF hsurfUndoEnable(PDEV* ppdev) {
    // Failure can come at any step of bInitSURF, so each mapping is tested on its own: if the mode
    // set fails, the two register ranges are mapped but video memory is not. Clearing each pointer
    // keeps a later call from unmapping it twice.
    for (BYTE** pp : {&ppdev->pjVideoRam, &ppdev->pjMmio, &ppdev->pjMmio2})
        if (*pp) {
            vUnmap(ppdev, *pp);
            *pp = nullptr;
        }
    // Reached even when bInitSURF failed and no cache was ever set up, so both calls have to cope
    // with a cache that was not enabled.
    vDisableFontCache(ppdev);
    vDisableBitmapCache(ppdev);
    return nullptr;
}

// True for the second view of a dual-view pair when the engines belong to the other view.
// bInitVRAMLayout then places no command queue and leaves the queue registers alone.
BOOL bSecondaryWithoutEngines(const PDEV* ppdev) {
    return ppdev->DualViewInfo.bSecondaryView && !ppdev->DualViewInfo.bEngineOwner;
}
}  // namespace

// With bFirst TRUE this maps registers and memory, identifies the chip and builds the register
// tables. With FALSE, used by DrvAssertMode, it only sets the mode again and relies on the
// mappings and tables of the first call. On failure it frees nothing; DrvEnableSurface does that
// through hsurfUndoEnable.
BOOL bInitSURF(PDEV* ppdev, BOOL bFirst) {
    if (bFirst) {
        vDebugPrint(1, "bInitSURF is called with TRUE.\n");
        VIDEO_PUBLIC_ACCESS_RANGES ranges[2] = {};
        if (!bIoctl(ppdev, IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, nullptr, 0, ranges, sizeof ranges)) {
            vDebugPrint(1, "bInitSURF failed QUERY_PUBLIC_ACCESS_RANGES\n");
            return FALSE;
        }
        ppdev->pjMmio = static_cast<BYTE*>(ranges[0].VirtualAddress);
        ppdev->pjMmio2 = static_cast<BYTE*>(ranges[1].VirtualAddress);
        VIDEO_DEVICE_INFO di{};
        if (!bIoctl(ppdev, IOCTL_VIDEO_QUERY_DEVICE_INFO, nullptr, 0, &di, sizeof di)) {
            vDebugPrint(1, "bInitSURF failed QUERY_DEVICE_INFO\n");
            return FALSE;
        }
        ppdev->ulIoBase = di.usIoBase;
        ppdev->ulRevision = di.jRevision;
        // An id that is not in kChips leaves both fields 0, and the enable goes on.
        ppdev->ulChipCode = ppdev->bIntegrated = 0;
        for (const CHIPID& c : kChips)
            if (c.usDeviceId == di.usDeviceId) ppdev->ulChipCode = c.ulChipCode, ppdev->bIntegrated = c.bIntegrated;
        // The bias lets 2D code use one set of register offsets on every chip: with code 16,
        // offset 0x4010 from this base lands at pjMmio2 + 0x10.
        ppdev->pj2DBase = ppdev->ulChipCode == 16 ? ppdev->pjMmio2 - 0x4000 : ppdev->pjMmio;
        if (!bSetModeAndState(ppdev)) return FALSE;
        VIDEO_MEMORY vm{nullptr};
        VIDEO_MEMORY_INFORMATION vmi{};
        if (!bIoctl(ppdev, IOCTL_VIDEO_MAP_VIDEO_MEMORY, &vm, sizeof vm, &vmi, sizeof vmi)) {
            vDebugPrint(1, "bInitSURF failed IOCTL_VIDEO_MAP\n");
            return FALSE;
        }
        ppdev->pjVideoRam = static_cast<BYTE*>(vmi.VideoRamBase);
        // A mismatch is reported but tolerated; all later addresses are computed from
        // VideoRamBase.
        if (vmi.FrameBufferBase != vmi.VideoRamBase)
            vDebugPrint(1, "VideoRamBase does not correspond to FrameBufferBase\n");
        ppdev->cjVideoMemory = vmi.FrameBufferLength;
        vInitBltRegTable(ppdev);
        vInitLineRegTable(ppdev);
        vInitCursorRegTable1(ppdev);
        vInitCursorRegTable2(ppdev);
        if (!bInitPointer(ppdev)) {
            vDebugPrint(1, "DrvEnablePDEV failed bInitPointer\n");
            return FALSE;
        }
    } else {
        vDebugPrint(1, "bInitSURF is called with FLASE.\n");
        if (!bSetModeAndState(ppdev)) return FALSE;
    }
    // Reached on both paths only after the mode set succeeded, since each failure returns earlier.
    ppdev->bHwReady = 1;
    vDebugPrint(1, "Current Mode : %ld x %ld x %ld bpp x %ld NI\n", ppdev->cxScreen, ppdev->cyScreen,
                ppdev->cBitsPerPel, ppdev->ulFrequency);
    return TRUE;
}

// Has no null tests, unlike hsurfUndoEnable, because it belongs to a surface whose enable
// completed and so mapped all three ranges.
VOID vDisableSURF(PDEV* ppdev) {
    vUnmap(ppdev, ppdev->pjVideoRam);
    vUnmap(ppdev, ppdev->pjMmio);
    vUnmap(ppdev, ppdev->pjMmio2);
    ppdev->pjVideoRam = ppdev->pjMmio = ppdev->pjMmio2 = nullptr;
}

// Divides the memory behind the visible screen from both ends: pointer image and queue come off
// the top by lowering pjFreeEnd, font cache and blit buffer off the bottom by raising pjFreeStart,
// and the bitmap cache comes last. The local free must change with every move of either pointer.
// Whatever does not fit loses its flag, and the result is TRUE in every case.
BOOL bInitVRAMLayout(PDEV* ppdev) {
    vDebugPrint(1, "bInitVRAMLayout is called.\n");
    // At 1024 x 768 in 32 bpp with a pitch of 4096 this is 3 MB, so a 32 MB board has 29 MB left
    // to divide.
    ULONG cjScreen = static_cast<ULONG>(ppdev->lDelta) * ppdev->cyScreen;
    ppdev->pjFreeStart = ppdev->pjVideoRam + ppdev->DualViewInfo.ulViewOffset + cjScreen;
    // The test stops the unsigned subtraction from wrapping to a huge size when the screen takes
    // all of the memory.
    ULONG free = ppdev->cjVideoMemory > cjScreen ? ppdev->cjVideoMemory - cjScreen : 0;
    ppdev->pjFreeEnd = ppdev->pjFreeStart + free;
    ppdev->flCaches = FLC_FONT | FLC_BITMAP | FLC_BLTBUFFER;
    ppdev->ulQueueFree = 0x8000;

    ULONG ov = 0, ulReply = 0;
    VB_CONTROL_PACKET vb{TOVESC_CURSOROVERRIDE, 0};
    ppdev->bCursorOverride = 0;
    // The override counts only if the miniport both accepts the request and answers nonzero. It
    // then needs 4 KB of its own above the pointer image.
    if (bIoctl(ppdev, IOCTL_VIDEO_VB_CONTROL, &vb, sizeof vb, &ulReply, 4) && ulReply) {
        ppdev->bCursorOverride = 1;
        ov = 4 * kKB;
    }
    ULONG seq = ppdev->ulIoBase + kSeqIndexOffset;
    // Cuts n bytes off the top and puts the pointer image at their start. The caller must have
    // checked that free is at least n.
    auto take = [&](ULONG n) {
        free -= n;
        ppdev->pjFreeEnd -= n;
        ppdev->pjCursor = ppdev->pjFreeEnd;
    };
    if (free >= kMB && !bSecondaryWithoutEngines(ppdev)) {
        vDebugPrint(1, "bInitVRAMLayout: Setup hw cursor.\n");
        // The image is placed from the old end, before the megabyte is taken, so it lies inside
        // the queue's megabyte: 4 KB below the end, or 8 KB with the override.
        ppdev->pjCursor = ppdev->pjFreeEnd - ov - 4 * kKB;
        vDebugPrint(1, "bInitVRAMLayout: Setup turbo queue.\n");
        ppdev->pjFreeEnd -= kMB;
        free -= kMB;
        // The queue's position is given in 64 KB units from the start of video memory. If the free
        // area ended at 32 MB, the queue starts at 31 MB, q is 0x1F0, register 0x26 gets 0xF0 and
        // register 0x27 gets 0xF1.
        ULONG q = static_cast<ULONG>(ppdev->pjFreeEnd - ppdev->pjVideoRam) / (64 * kKB);
        vWriteIndexedReg(seq, 0x26, static_cast<UCHAR>(q & 0xFF));
        vWriteIndexedReg(seq, 0x27, static_cast<UCHAR>(((q >> 8) & 0xFF) | 0xF0));
    } else {
        // A view that does not own the engines must not switch off the queue here, as the register
        // serves the view that does.
        if (!bSecondaryWithoutEngines(ppdev)) {
            vDebugPrint(1, "bInitVRAMLayout: No turbo queue.\n");
            jAndIndexedReg(seq, 0x27, 0x3F);
        }
        // Falls back from colour to monochrome pointer as room shrinks. With 6 KB free and the
        // override on, colour would need 8 KB and is withdrawn, then monochrome takes 1 KB plus 1
        // KB for the override and leaves 4 KB.
        if (bColorPointerAllowed(ppdev) && free >= ov + 4 * kKB) {
            take(ov + 4 * kKB);
        } else {
            vWithdrawPointer(ppdev, 4);
            if (ppdev->bCursorOverride) ov = kKB;
            if (bMonoPointerAllowed(ppdev) && free >= ov + kKB) {
                take(ov + kKB);
            } else if (bMonoPointerAllowed(ppdev)) {
                vWithdrawPointer(ppdev, 2);
                // No pointer image fits, but the override's own 1 KB is still set aside if there
                // is room for it.
                if (ppdev->bCursorOverride && free >= ov) {
                    free -= ov;
                    ppdev->pjFreeEnd -= ov;
                }
            } else {
                ppdev->bCursorOverride = 0;
            }
        }
    }
    if ((ppdev->flCaches & FLC_FONT) && free >= kMB) {
        // The space is claimed before the call because bEnableFontCache gets nothing but ppdev to
        // find it by. On failure the megabyte goes back, so the blit buffer and bitmap cache can
        // use it.
        ppdev->pjFontCache = ppdev->pjFreeStart;
        ppdev->pjFreeStart += kMB;
        free -= kMB;
        if (!bEnableFontCache(ppdev)) {
            ppdev->pjFreeStart -= kMB;
            free += kMB;
            ppdev->flCaches &= ~FLC_FONT;
            vDebugPrint(1, "DrvEnableSurface fail to initialize font cache.\n");
        }
    } else {
        ppdev->flCaches &= ~FLC_FONT;
        vDebugPrint(1, "DrvEnableSurface: No font cache.\n");
    }
    if (free >= 256 * kKB) {
        ppdev->pjBltBuffer = ppdev->pjFreeStart;
        ppdev->iBltSlot = 0;
        ppdev->pjFreeStart += 256 * kKB;
        free -= 256 * kKB;
    } else {
        ppdev->flCaches &= ~FLC_BLTBUFFER;
        vDebugPrint(1, "DrvEnableSurface: No CPU bitblt buffer.\n");
    }
    // Must stay the last step: pjFreeStart and pjFreeEnd are final by now, and what lies between
    // them is all that is left for bitmaps.
    if ((ppdev->flCaches & FLC_BITMAP) && free > 0) {
        if (!bEnableBitmapCache(ppdev)) {
            ppdev->flCaches &= ~FLC_BITMAP;
            vDebugPrint(1, "DrvEnableSurface fail to initialize bitmap cache.\n");
        }
    } else {
        ppdev->flCaches &= ~FLC_BITMAP;
        vDebugPrint(1, "DrvEnableSurface: No bitmap cache.\n");
    }
    return TRUE;
}

// Brings up the hardware, picks the pixel format, divides video memory, then creates the screen
// surface and points it at video memory. Every failure goes through hsurfUndoEnable, and the later
// ones first release the surface objects made here.
HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev) {
    PDEV* ppdev = ppdevOf(dhpdev);
    vDebugPrint(1, "DrvEnableSurface is called\n");
    if (!bInitSURF(ppdev, TRUE)) {
        vDebugPrint(1, "DrvEnableSurface failed to bInitSURF.\n");
        return hsurfUndoEnable(ppdev);
    }
    switch (ppdev->cBitsPerPel) {
    case 8:
        // Only 8 bpp needs a palette, so it is the one depth whose setup can fail.
        if (!bEnablePalette(ppdev)) return hsurfUndoEnable(ppdev);
        ppdev->jColorDepth = 0;
        ppdev->iBitmapFormat = BMF_8BPP;
        break;
    case 16:
        ppdev->jColorDepth = 0x80;
        ppdev->iBitmapFormat = BMF_16BPP;
        break;
    case 32:
        ppdev->jColorDepth = 0xC0;
        ppdev->iBitmapFormat = BMF_32BPP;
        break;
    default: vDebugPrint(1, "DrvEnableSurface: Invalid color depth.\n"); return hsurfUndoEnable(ppdev);
    }
    ppdev->flHooks = HOOK_BITBLT | HOOK_TEXTOUT | HOOK_FILLPATH | HOOK_LINETO | HOOK_COPYBITS | HOOK_SYNCHRONIZE;
    bInitVRAMLayout(ppdev);
    // The same block serves as the driver's record of the screen and as the DHSURF handed to the
    // engine, so it must live as long as the surface. Zeroing covers the fields not filled in
    // below.
    OH* poh = static_cast<OH*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(OH), ALLOC_TAG));
    if (!poh) {
        vDebugPrint(1, "DrvEnableSurface failed EngAllocMem\n");
        return hsurfUndoEnable(ppdev);
    }
    SIZEL sizl = {static_cast<LONG>(ppdev->cxScreen), static_cast<LONG>(ppdev->cyScreen)};
    HSURF hsurf = reinterpret_cast<HSURF>(EngCreateDeviceBitmap(reinterpret_cast<DHSURF>(poh), sizl, ppdev->iBitmapFormat));
    if (!hsurf) {
        vDebugPrint(1, "DrvEnableSurface failed EngCreateDeviceBitmap\n");
        EngFreeMem(poh);
        return hsurfUndoEnable(ppdev);
    }
    poh->hsurf = hsurf;
    poh->flType = OH_VIDEO | OH_PRIMARY;
    poh->cx = ppdev->cxScreen;
    poh->cy = ppdev->cyScreen;
    poh->ppdev = ppdev;
    poh->offset = ppdev->DualViewInfo.ulViewOffset;
    poh->lDelta = ppdev->lDelta;
    ppdev->pdsurfScreen = poh;
    ppdev->hsurfScreen = hsurf;
    // Until this call the bitmap has no pixels behind it. It ties the surface to this view's part
    // of video memory and tells the engine which drawing calls the driver takes itself.
    if (!EngModifySurface(hsurf, ppdev->hdevEng, ppdev->flHooks, MS_NOTSYSTEMMEMORY, reinterpret_cast<DHSURF>(poh),
                          ppdev->pjVideoRam + ppdev->DualViewInfo.ulViewOffset, ppdev->lDelta, nullptr)) {
        vDebugPrint(1, "DrvEnableSurface failed EngModifySurface\n");
        // The surface goes before the block its handle refers to, and both PDEV fields are cleared
        // so that no later disable frees them again.
        EngDeleteSurface(hsurf);
        EngFreeMem(poh);
        ppdev->pdsurfScreen = nullptr;
        ppdev->hsurfScreen = nullptr;
        return hsurfUndoEnable(ppdev);
    }
    return hsurf;
}

VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev) {
    PDEV* ppdev = ppdevOf(dhpdev);
    vDebugPrint(1, "DrvDisableSurface is called.\n");
    vDisableSURF(ppdev);
    vDisableFontCache(ppdev);
    vDisableBitmapCache(ppdev);
    if (ppdev->pdsurfScreen) {
        EngDeleteSurface(ppdev->hsurfScreen);
        EngFreeMem(ppdev->pdsurfScreen);
        ppdev->pdsurfScreen = nullptr;
        ppdev->hsurfScreen = nullptr;
    }
}

// With bEnable FALSE the display is given up: caches and cursor override are put away first, then
// the device is reset, and the pointer is hidden only if that worked. With TRUE only the mode is
// set again; mappings and the division of video memory stay as the enable left them.
BOOL APIENTRY DrvAssertMode(DHPDEV dhpdev, BOOL bEnable) {
    PDEV* ppdev = ppdevOf(dhpdev);
    vDebugPrint(0, "DrvAssertMode : bEnable = %x\n", bEnable);
    if (!bEnable) {
        vResetFontCache(ppdev);
        ppdev->bFullScreen = 1;
        bAssertModeBitmapCache(ppdev, FALSE);
        vSetCursorOverride(ppdev, FALSE);
        if (!bIoctl(ppdev, IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0)) {
            vDebugPrint(1, "DrvAssertMode failed IOCTL\n");
            return FALSE;
        }
        vHidePointer(ppdev);
        return TRUE;
    }
    ppdev->bFullScreen = 0;
    return bInitSURF(ppdev, FALSE);
}
