// DrvEnableSurface and DrvDisableSurface: the chip's windows through the miniport, the hardware set-up,
// the engine bitmaps over video memory and the screen surface.
#include <cstring>

#include "fenwyr/core/entries.h"
#include "fenwyr/core/pdev.h"

namespace {
constexpr ULONG kOptionalView = 0x1000000;

// The miniport fills this buffer directly, so the assert below pins its layout: two records of 12
// bytes each, which needs 4-byte pointers. bSetupHardware takes record 0 as the registers and
// record 1 as the command FIFO.
struct ACCESSRANGES {
    VIDEO_PUBLIC_ACCESS_RANGES a[2];
};
static_assert(sizeof(ACCESSRANGES) == 24);

// Null stands for a refused request as well as for a short view. Callers treat that as fatal for
// the frame buffer and the tiled primary, and as a clear flag for the two optional windows.
BYTE* pjShareView(PDEV* ppdev, ULONG ulOffset, ULONG cjSize) {
    VIDEO_SHARE_MEMORY in{nullptr, ulOffset, cjSize, nullptr};
    VIDEO_SHARE_MEMORY_INFORMATION out{};
    if (!bMiniportRequest(ppdev, IOCTL_VIDEO_SHARE_VIDEO_MEMORY, &in, sizeof in, &out, sizeof out)) return nullptr;
    // The view must be as long as asked for.
    if (out.SharedViewSize < cjSize) return nullptr;
    return static_cast<BYTE*>(out.VirtualAddress);
}

// The view is named by its address alone; offset and size stay zero.
VOID vUnshareView(PDEV* ppdev, BYTE* pj) {
    VIDEO_SHARE_MEMORY in{nullptr, 0, 0, pj};
    bMiniportRequest(ppdev, IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, &in, sizeof in, nullptr, 0);
}

// Rows are rounded up to a multiple of 16 and take 8192 bytes each, capped at 0x6000000. A height
// of 1050 becomes 1056 rows, hence 0x840000 bytes.
ULONG cjTiledView(PDEV* ppdev) {
    ULONG cj = ((static_cast<ULONG>(ppdev->cyScreen) + 15) & ~15u) * 8192;
    return cj > 0x6000000 ? 0x6000000 : cj;
}

// The block's start is 0x20000 below ulTop + 1, rounded down to 8 bytes. With ulTop 0x7FFFFB the
// remainder is 4 and the start 0x7DFFF8. Each address is split over three registers, low byte
// first, and the last keeps seven bits, so only bits 0 to 22 are programmed.
VOID vProgramTopBlock(PDEV* ppdev) {
    ULONG ulTop = ppdev->ulTopBlock;
    ULONG l = ulTop - 0x1FFFF - ((ulTop + 1) & 7);
    vWriteSeq(ppdev, 0x08, 0x06);
    vWriteSeq(ppdev, 0x99, static_cast<BYTE>(ulTop));
    vWriteSeq(ppdev, 0x9A, static_cast<BYTE>(ulTop >> 8));
    vWriteSeq(ppdev, 0x9B, static_cast<BYTE>((ulTop >> 16) & 0x7F));
    vWriteSeq(ppdev, 0x96, static_cast<BYTE>(l));
    vWriteSeq(ppdev, 0x97, static_cast<BYTE>(l >> 8));
    vWriteSeq(ppdev, 0x98, static_cast<BYTE>((l >> 16) & 0x7F));
    WRITE_REGISTER_UCHAR(ppdev->pjMmio + VGA_SEQ, 0x08);
}
}  // namespace

// On failure this returns at once and leaves what it has acquired in the PDEV; DrvEnableSurface
// then calls DrvDisableSurface, which releases it through vReleaseHardware.
BOOL bSetupHardware(PDEV* ppdev) {
    ppdev->hsem = EngCreateSemaphore();
    if (!ppdev->hsem) return FALSE;

    ACCESSRANGES ranges{};
    if (!bMiniportRequest(ppdev, IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, nullptr, 0, &ranges, sizeof ranges) ||
        !ranges.a[0].VirtualAddress || !ranges.a[1].VirtualAddress)
        return FALSE;
    ppdev->pjMmio = static_cast<BYTE*>(ranges.a[0].VirtualAddress);
    ppdev->pulFifo = static_cast<ULONG*>(ranges.a[1].VirtualAddress);
    ppdev->pulStatus = reinterpret_cast<ULONG*>(ppdev->pjMmio + REG_STATUS);
    ppdev->ulFifoUsed = 0;
    ppdev->usEventTag = 0;

    ppdev->pjFrameBuffer = pjShareView(ppdev, 0, ppdev->cjVideoMemory);
    if (!ppdev->pjFrameBuffer) return FALSE;
    if (!bSetMode(ppdev, TRUE)) return FALSE;

    if (!vWaitForIdle(ppdev)) return FALSE;
    vFifoWriteDword(ppdev->pulFifo, 0, CMD_EVENT_TAG);
    vFifoWriteDword(ppdev->pulFifo, 0, CMD_EVENT_TAG);

    // A tiled screen gets a view of its own, while a linear one shares the frame buffer's.
    // vReleaseHardware relies on the same bTiled test to tell whether pjPrimary is a separate
    // mapping.
    if (ppdev->bTiled) {
        ppdev->pjPrimary = pjShareView(ppdev, 0x2000000, cjTiledView(ppdev));
        if (!ppdev->pjPrimary) return FALSE;
    } else {
        ppdev->pjPrimary = ppdev->pjFrameBuffer;
    }
    // The two windows at 0x4000000 and 0x3000000 are optional: a failed mapping only leaves its
    // bit clear, and set-up goes on. Code using either pointer must test flWindows first.
    ppdev->flWindows = 0;
    ppdev->pjPrimaryWindow = ppdev->pjPrimary;
    if ((ppdev->pjWindow4 = pjShareView(ppdev, 0x4000000, kOptionalView))) ppdev->flWindows |= WIN_4000000;
    if ((ppdev->pjWindow3 = pjShareView(ppdev, 0x3000000, kOptionalView))) ppdev->flWindows |= WIN_3000000;

    if (bTopBlockReserved(ppdev)) vProgramTopBlock(ppdev);
    // Room for 64 pixels: 256 bytes at 4 bytes a pixel.
    ppdev->cjPattern = static_cast<ULONG>(ppdev->cjPel) * 64;
    return TRUE;
}

// Each step is guarded, so this also serves a set-up that stopped halfway, and the cleared fields
// make a second call harmless.
VOID vReleaseHardware(PDEV* ppdev) {
    if (ppdev->pjFrameBuffer) vUnshareView(ppdev, ppdev->pjFrameBuffer);
    // Without the bTiled test a linear screen's single view would be unshared twice.
    if (ppdev->bTiled && ppdev->pjPrimary) vUnshareView(ppdev, ppdev->pjPrimary);
    if (ppdev->pjMmio) {
        PVOID pv = ppdev->pjMmio;
        bMiniportRequest(ppdev, IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, &pv, sizeof pv, nullptr, 0);
    }
    if (ppdev->flWindows & WIN_4000000) vUnshareView(ppdev, ppdev->pjWindow4);
    if (ppdev->flWindows & WIN_3000000) vUnshareView(ppdev, ppdev->pjWindow3);
    if (ppdev->hsem) EngDeleteSemaphore(ppdev->hsem);
    ppdev->pjFrameBuffer = ppdev->pjPrimary = ppdev->pjMmio = nullptr;
    ppdev->pulFifo = nullptr;
    ppdev->flWindows = 0;
    ppdev->hsem = nullptr;
}

// The caller receives the surface locked and must hand it to vDeleteLockedBitmap. If association
// or locking fails, the bitmap is deleted here, so null leaves nothing behind.
SURFOBJ* psoCreateLockedBitmap(PDEV* ppdev, LONG cx, LONG cy, LONG lDelta, PVOID pvBits, FLONG flHooks) {
    HSURF hsurf = reinterpret_cast<HSURF>(EngCreateBitmap({cx, cy}, lDelta, ppdev->iBitmapFormat, BMF_TOPDOWN, pvBits));
    if (!hsurf) return nullptr;
    SURFOBJ* pso = nullptr;
    if (!EngAssociateSurface(hsurf, ppdev->hdevEng, flHooks) || !(pso = EngLockSurface(hsurf))) {
        EngDeleteSurface(hsurf);
        return nullptr;
    }
    return pso;
}

VOID vDeleteLockedBitmap(SURFOBJ* pso) {
    if (!pso) return;
    // The handle must be read before the unlock, after which pso may no longer be used.
    HSURF hsurf = pso->hsurf;
    EngUnlockSurface(pso);
    EngDeleteSurface(hsurf);
}

// With no hooks set, GDI draws on this bitmap itself instead of calling back into the driver. A
// repeated call keeps the existing surface.
BOOL bCreateFrameBufferSurface(PDEV* ppdev) {
    if (ppdev->psoFrameBuffer) return TRUE;
    ppdev->psoFrameBuffer =
        psoCreateLockedBitmap(ppdev, ppdev->cxMemory, ppdev->cyMemory, ppdev->lDelta, ppdev->pjPrimary, 0);
    return ppdev->psoFrameBuffer != nullptr;
}

VOID vDeleteFrameBufferSurface(PDEV* ppdev) {
    vDeleteLockedBitmap(ppdev->psoFrameBuffer);
    ppdev->psoFrameBuffer = nullptr;
}

// Also the failure path of DrvEnableSurface, so it can meet a half-built PDEV. The frame buffer
// bitmap goes before vReleaseHardware, because its bits lie in a view unmapped there.
VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    vNoOp1(ppdev);
    vNoOp1(ppdev);
    vFreeMapRecords(ppdev);
    vFreeOffscreenHeap(ppdev);
    vDeleteFrameBufferSurface(ppdev);
    vReleaseHardware(ppdev);
    if (ppdev->pjScratch) EngFreeMem(ppdev->pjScratch);
    if (ppdev->hsurfScreen) EngDeleteSurface(ppdev->hsurfScreen);
    if (ppdev->pdsurfScreen) EngFreeMem(ppdev->pdsurfScreen);
    ppdev->pjScratch = nullptr;
    ppdev->hsurfScreen = nullptr;
    ppdev->pdsurfScreen = nullptr;
}

HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!bSetupHardware(ppdev) || !bCreateFrameBufferSurface(ppdev) || !bInitOffscreenHeap(ppdev) ||
        !vInitPointer(ppdev) || !bInitPatternCache(ppdev) || !bLoadPalette(ppdev) || !bInitDirectDrawHw(ppdev)) {
        DrvDisableSurface(dhpdev);
        return nullptr;
    }
    auto* pdsurf = static_cast<DEVSURF*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(DEVSURF), ALLOC_TAG));
    if (!pdsurf) {
        DrvDisableSurface(dhpdev);
        return nullptr;
    }
    pdsurf->iKind = DS_VIDEO;
    pdsurf->cx = ppdev->cxScreen;
    pdsurf->cy = ppdev->cyScreen;
    pdsurf->ppdev = ppdev;
    // The steps above must have set pnodeScreen, which is dereferenced below without a test.
    pdsurf->pnode = ppdev->pnodeScreen;
    ppdev->pdsurfScreen = pdsurf;
    ppdev->pnodeScreen->pdsurf = pdsurf;

    LONG lStride = ppdev->bTiled ? static_cast<LONG>(ppdev->ulTiledStride) : ppdev->lDelta;
    HSURF hsurf = reinterpret_cast<HSURF>(
        EngCreateBitmap({ppdev->cxScreen, ppdev->cyScreen}, lStride, ppdev->iBitmapFormat, BMF_TOPDOWN, ppdev->pjPrimary));
    SURFOBJ* pso = hsurf ? EngLockSurface(hsurf) : nullptr;
    if (!pso) {
        // The handle is not yet in the PDEV, so DrvDisableSurface could not find it.
        if (hsurf) EngDeleteSurface(hsurf);
        DrvDisableSurface(dhpdev);
        return nullptr;
    }
    pso->dhsurf = reinterpret_cast<DHSURF>(pdsurf);
    EngUnlockSurface(pso);
    // From here DrvDisableSurface owns the surface, and later failures must not delete it
    // themselves. The DEVSURF is attached before the association turns on the hooks, so a hooked
    // call finds dhsurf filled in.
    ppdev->hsurfScreen = hsurf;
    if (!EngAssociateSurface(hsurf, ppdev->hdevEng, ppdev->flHooks)) {
        DrvDisableSurface(dhpdev);
        return nullptr;
    }
    ppdev->bEnabled = 1;
    ppdev->flStatus &= ~STAT_FULL_SCREEN;
    ppdev->pjScratch = static_cast<BYTE*>(EngAllocMem(0, SCRATCH_BYTES, ALLOC_TAG));
    if (!ppdev->pjScratch) {
        DrvDisableSurface(dhpdev);
        return nullptr;
    }
    return hsurf;
}
