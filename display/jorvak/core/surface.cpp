// DrvEnableSurface and DrvDisableSurface: the chip's windows, the first mode set, the heap and the
// primary surface handed to the engine.
#include <cstring>

#include "jorvak/core/entries.h"
#include "jorvak/core/regs.h"
#include "jorvak/fifo/fifo.h"
#include "jorvak/memory/heap.h"
#include "video/ioctl.h"

namespace {
// Enabling runs as a chain: map the chip's windows, set the mode, build the heap and caches, then
// wrap the drawing window in an engine bitmap. Progress is recorded in the PDEV as it is made, and
// a failure at any step ends in DrvDisableSurface. The teardown therefore has to cope with a
// half-built device, which it does by testing pointers and flags before releasing what they stand
// for.
constexpr ULONG kScratchBytes = 8192;
constexpr ULONG kWindow = 0x1000000;
// ulResumeEvent writes ajSavedCrtc back through its own list of indices, so both lists must keep
// the same registers in the same order.
const BYTE kSavedCrtc[5] = {0x74, 0x75, 0x76, 0x78, 0x80};
}  // namespace

// On failure this returns at once and leaves what it has acquired in the PDEV; vDisableHardware
// releases it.
BOOL bEnableHardware(PDEV* ppdev) {
    ppdev->hsemDevice = EngCreateSemaphore();
    if (!ppdev->hsemDevice) return FALSE;
    VIDEO_PUBLIC_ACCESS_RANGES ranges[2] = {};
    // Range 0 holds the registers and range 1 the FIFO; both must have been mapped.
    if (!bMiniportRequest(ppdev, IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, nullptr, 0, ranges, sizeof ranges) ||
        !ranges[0].VirtualAddress || !ranges[1].VirtualAddress)
        return FALSE;
    ppdev->pjMmio = static_cast<BYTE*>(ranges[0].VirtualAddress);
    ppdev->pjFifo = static_cast<volatile ULONG*>(ranges[1].VirtualAddress);
    ppdev->pulStatus = reinterpret_cast<volatile ULONG*>(ppdev->pjMmio + REG_STATUS);

    // The chip is brought to idle before the FIFO count and event tag restart at zero, or work
    // still in progress would no longer be accounted for.
    vFifoReserve(ppdev, FIFO_DRAIN);
    vWaitForIdle(ppdev);
    SHAREDBLOCK* pShared = ppdev->pShared;
    vSharedSet(&pShared->ulFifoUsed, 0);
    pShared->usEventTag = 0;
    pShared->ulLastDstOffset = pShared->ulLastDstDesc = 0;
    pShared->flOverlayState = 0;

    ULONG M = ppdev->cjVideoMemory;
    // The masks are disjoint, bits 12 to 19 for the second view and 0 to 11 for the first, so the
    // views never claim the same bit.
    ppdev->ulApertureMask = ppdev->bSecondView ? 0xFF000 : 0xFFF;
    // The second view's memory starts where the first's ends: with M = 0x2000000 the first maps
    // from 0 and the second from 0x2000000.
    ppdev->pjScreen = pjMapWindow(ppdev, ppdev->bSecondView ? M : 0, M);
    if (!ppdev->pjScreen) return FALSE;
    ppdev->ulPrimaryOffset = ppdev->bSecondView ? M : 0;
    if (!bSetModeHardware(ppdev, TRUE)) return FALSE;
    vFifoWrite(ppdev, FIFO_CMD_TAG(0));

    // True colour draws through a window of its own; otherwise pjDrawView is only an alias of
    // pjScreen, and the teardown must not unmap it twice.
    if (ppdev->bTrueColor) {
        ppdev->pjDrawView = pjMapWindow(ppdev, (ppdev->bDualView && ppdev->bSecondView) ? 0x3000000 : 0x2000000, kWindow);
        if (!ppdev->pjDrawView) return FALSE;
    } else {
        ppdev->pjDrawView = ppdev->pjScreen;
    }
    ppdev->flApertures = 0;
    ppdev->apjAperture[0] = ppdev->bSecondView ? nullptr : ppdev->pjDrawView;
    ppdev->apjAperture[1] = ppdev->bSecondView ? ppdev->pjDrawView : nullptr;
    if (ppdev->bDualView) vLoadSecondViewBase(ppdev);
    // This window is optional: if mapping fails, enabling goes on and bit 4 stays clear, which
    // also tells vDisableHardware to skip the unmap.
    if ((ppdev->apjAperture[2] = pjMapWindow(ppdev, 0x4000000, kWindow))) ppdev->flApertures |= 4;
    // Room for 64 pixels, for example 256 bytes at 4 bytes per pixel.
    ppdev->cjBrush = ppdev->cjPelSize * 64;
    return TRUE;
}

// Slots 0 and 1 of apjAperture alias pjDrawView, so they are only cleared here. Each handle is
// nulled after release, so a repeated call finds nothing to free.
VOID vDisableHardware(PDEV* ppdev) {
    if (ppdev->pjDrawView && ppdev->bTrueColor) vUnmapWindow(ppdev, ppdev->pjDrawView);
    if (ppdev->pjScreen) vUnmapWindow(ppdev, ppdev->pjScreen);
    ppdev->pjDrawView = ppdev->pjScreen = nullptr;
    if (ppdev->pjMmio) {
        ULONG ulAddress = ulAddr(ppdev->pjMmio);
        bMiniportRequest(ppdev, IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, &ulAddress, 4, nullptr, 0);
        ppdev->pjMmio = nullptr;
    }
    if (ppdev->flApertures & 4) vUnmapWindow(ppdev, ppdev->apjAperture[2]);
    ppdev->flApertures = 0;
    ppdev->apjAperture[0] = ppdev->apjAperture[1] = ppdev->apjAperture[2] = nullptr;
    if (ppdev->hsemDevice) EngDeleteSemaphore(ppdev->hsemDevice);
    ppdev->hsemDevice = nullptr;
}

HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    // The && chain stops at the first step that fails; later steps are then skipped and the
    // cleanup below runs.
    BOOL bOk = bEnableHardware(ppdev) && bCreateScratchSurface(ppdev) && bEnableOffscreenHeap(ppdev) &&
               bEnablePointer(ppdev) && bEnablePatternCache(ppdev) && bLoadInitialPalette(ppdev) &&
               bEnableDirectDrawHw(ppdev);
    if (bOk) {
        auto* pdbm = static_cast<DEVBITMAP*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(DEVBITMAP), ALLOC_TAG));
        ppdev->pdbmScreen = pdbm;
        bOk = pdbm != nullptr;
        if (bOk) {
            pdbm->cx = ppdev->cxScreen;
            pdbm->cy = ppdev->cyScreen;
            pdbm->ppdev = ppdev;
            pdbm->poh = ppdev->pnodeScreen;
        }
    }
    HSURF hsurf = nullptr;
    if (bOk) {
        SIZEL sizl = {static_cast<LONG>(ppdev->cxScreen), static_cast<LONG>(ppdev->cyScreen)};
        // The stride must match the window behind pjDrawView, which is a different one in true
        // colour.
        LONG lWidth = ppdev->bTrueColor ? ppdev->lDeltaView : ppdev->lDelta;
        hsurf = reinterpret_cast<HSURF>(EngCreateBitmap(sizl, lWidth, ppdev->iBitmapFormat, BMF_TOPDOWN, ppdev->pjDrawView));
        SURFOBJ* pso = hsurf ? EngLockSurface(hsurf) : nullptr;
        bOk = pso != nullptr;
        if (bOk) {
            // dhsurf is how drawing calls get from the engine's surface back to the DEVBITMAP, so
            // it is set before the association turns on the hooks.
            pso->dhsurf = reinterpret_cast<DHSURF>(ppdev->pdbmScreen);
            EngUnlockSurface(pso);
            bOk = EngAssociateSurface(hsurf, ppdev->hdevEng, ppdev->flHooks);
        }
        // Stored even if the lock or the association failed, so that DrvDisableSurface deletes the
        // bitmap.
        if (hsurf) ppdev->hsurfScreen = hsurf;
    }
    if (bOk) {
        ppdev->pvScratch = EngAllocMem(0, kScratchBytes, ALLOC_TAG);
        bOk = ppdev->pvScratch != nullptr;
    }
    if (!bOk) {
        DrvDisableSurface(dhpdev);
        return nullptr;
    }
    ppdev->bEnabled = TRUE;
    ppdev->flStatus &= ~STAT_SWITCHED_AWAY;
    // Taken after the mode set, as the values to put back on a resume event.
    for (ULONG i = 0; i < 5; ++i) ppdev->ajSavedCrtc[i] = jReadCrtc(ppdev, kSavedCrtc[i]);
    return hsurf;
}

VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    vNoOp1(ppdev);
    vNoOp1(ppdev);
    // The OpenGL windows' buffers live in the heap that goes now.
    vLoseOpenGLWindows(ppdev);
    // The heap and scratch surface go while the windows are still mapped; vDisableHardware takes
    // those away next.
    vDisableOffscreenHeap(ppdev);
    vDeleteScratchSurface(ppdev);
    vDisableHardware(ppdev);
    if (ppdev->pvScratch) EngFreeMem(ppdev->pvScratch);
    // The surface is deleted before the DEVBITMAP that its dhsurf points to.
    if (ppdev->hsurfScreen) EngDeleteSurface(ppdev->hsurfScreen);
    if (ppdev->pdbmScreen) EngFreeMem(ppdev->pdbmScreen);
    ppdev->pvScratch = nullptr;
    ppdev->hsurfScreen = nullptr;
    ppdev->pdbmScreen = nullptr;
    ppdev->bEnabled = FALSE;
}
