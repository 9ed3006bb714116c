// The hardware pointer, on both display pipes at once, and panning of a pipe whose panel shows part of
// the desktop so that its viewport follows the pointer.
#include <cstring>

#include "jorvak/core/entries.h"
#include "jorvak/core/iga.h"
#include "jorvak/core/regs.h"
#include "jorvak/fifo/fifo.h"

namespace {

constexpr ULONG POINTER_BYTES = 1024;  // 64 rows of four groups {AND word, XOR word}
constexpr ULONG POINTER_EMPTY = 0x0000FFFF;
constexpr LONG POINTER_SIZE = 64;
constexpr BYTE SELECT_IGA1 = 0x40, SELECT_IGA2 = 0x4F;
constexpr ULONG STAT_POINTER_CHANGED = 0x40, STAT_POINTER_KEEP = 0x200;
BOOL bAnyPipePans(PDEV* ppdev) { return bPipePans(ppdev, 0) || bPipePans(ppdev, 1); }

VOID vFillEmpty(BYTE* pjImage) {
    for (ULONG i = 0; i < POINTER_BYTES / 4; ++i) std::memcpy(pjImage + 4 * i, &POINTER_EMPTY, 4);
}

VOID vPointerShow(PDEV* ppdev, PVOID, BOOL bShow) {
    if (bShow) {
        if (!ppdev->bPointerSuspended) vPointerOnPipes(ppdev, 0x01);
        ppdev->bPointerVisible = TRUE;
    } else {
        vPointerOnPipes(ppdev, 0x00);
        ppdev->bPointerVisible = FALSE;
    }
}

VOID vPointerMove(PDEV* ppdev, PVOID, LONG x, LONG y) {
    ppdev->xPointer = x;
    ppdev->yPointer = y;
    if (bAnyPipePans(ppdev)) {
        vPanToPointer(ppdev, x, y);
    } else {
        ppdev->axPipePointer[0] = ppdev->axPipePointer[1] = x;
        ppdev->ayPipePointer[0] = ppdev->ayPipePointer[1] = y;
    }
    for (ULONG i = 0; i < 2; ++i) {
        LONG X = ppdev->axPipePointer[i] - ppdev->xHot, Y = ppdev->ayPipePointer[i] - ppdev->yHot, cx = 0, cy = 0;
        if (X < 0) {
            cx = -X;
            X = 0;
        }
        if (Y < 0) {
            cy = -Y;
            Y = 0;
        }
        ppdev->axPointerClip[i] = cx;
        ppdev->ayPointerClip[i] = cy;
        if (i == 1) vWriteSeq(ppdev, 0x26, SELECT_IGA2);
        vWriteCrtc(ppdev, 0x46, static_cast<BYTE>(X >> 8));
        vWriteCrtc(ppdev, 0x47, static_cast<BYTE>(X));
        vWriteCrtc(ppdev, 0x49, static_cast<BYTE>(Y));
        vWriteCrtc(ppdev, 0x4E, static_cast<BYTE>(cx));
        vWriteCrtc(ppdev, 0x4F, static_cast<BYTE>(cy));
        vWriteCrtc(ppdev, 0x48, static_cast<BYTE>(Y >> 8));
        if (i == 1) vWriteSeq(ppdev, 0x26, SELECT_IGA1);
    }
    vWriteCrtc(ppdev, 0x46, jReadCrtc(ppdev, 0x46));  // the position takes effect with this write
}

BOOL bPointerLoadShape(PDEV* ppdev, PVOID pvObject, LONG x, LONG y, LONG xHot, LONG yHot, LONG, LONG, const BYTE* pjImage,
                       FLONG fl) {
    if (!(fl & SPS_ANIMATEUPDATE)) {
        vPointerOnPipes(ppdev, 0x00);
        ppdev->bPointerVisible = FALSE;
    }
    ppdev->xHot = xHot;
    ppdev->yHot = yHot;
    if (x >= 0) vPointerMove(ppdev, pvObject, x, y);
    std::memcpy(ppdev->pjPointer, pjImage, POINTER_BYTES);
    if (x >= 0) vPointerShow(ppdev, pvObject, TRUE);
    return TRUE;
}

VOID vPointerEnable(PDEV* ppdev, PVOID pvObject, BOOL) {
    if (!pvObject) return;
    vFillEmpty(ppdev->pjPointer);
    LONG u = static_cast<LONG>(ppdev->ulPointerOffset) / 1024;
    for (ULONG i = 0; i < 2; ++i) {
        vWriteSeq(ppdev, 0x26, pjIga(ppdev, i)[IGA_SELECT]);
        vWriteCrtc(ppdev, 0x4C, static_cast<BYTE>(u >> 8));
        vWriteCrtc(ppdev, 0x4D, static_cast<BYTE>(u));
        vWriteCrtc(ppdev, 0x45, 0x01);
    }
    vWriteSeq(ppdev, 0x26, pjIga(ppdev, 0)[IGA_SELECT]);
    ppdev->bPointerVisible = TRUE;
}

VOID vNoOp3(PDEV*, PVOID, BOOL) {}
VOID vNoOp4(PDEV*, PVOID, LONG, LONG) {}
BOOL bPointerShapeStub(PDEV*, PVOID, LONG, LONG, LONG, LONG, LONG, LONG, const BYTE*, FLONG) { return TRUE; }

VOID vHideIfVisible(PDEV* ppdev) {
    if (ppdev->bPointerVisible) ppdev->ptrops.pfnShow(ppdev, ppdev->pvPointerObject, FALSE);
}

// The mask's AND half (its first cy rows) and XOR half (the next cy) into the image, mask pixel
// (0, 0) at image pixel (x0, y0); what falls outside the 64 x 64 image is left out.
VOID vPlaceMask(BYTE* pjImage, SURFOBJ* psoMask, LONG cx, LONG cy, LONG x0, LONG y0) {
    const BYTE* pjMask = static_cast<const BYTE*>(psoMask->pvScan0);
    for (LONG r = 0; r < cy; ++r) {
        LONG yi = y0 + r;
        if (yi < 0 || yi >= POINTER_SIZE) continue;
        const BYTE* pjAnd = pjMask + r * psoMask->lDelta;
        const BYTE* pjXor = pjMask + (r + cy) * psoMask->lDelta;
        for (LONG c = 0; c < cx; ++c) {
            LONG xi = x0 + c;
            if (xi < 0 || xi >= POINTER_SIZE) continue;
            BYTE jBit = static_cast<BYTE>(0x80 >> (c & 7)), jAt = static_cast<BYTE>(0x80 >> (xi & 7));
            // Group xi / 16: its AND word, then its XOR word, each in the mask's byte order.
            BYTE* pj = pjImage + yi * 16 + (xi / 16) * 4 + (xi % 16) / 8;
            pj[0] = static_cast<BYTE>((pjAnd[c / 8] & jBit) ? pj[0] | jAt : pj[0] & ~jAt);
            pj[2] = static_cast<BYTE>((pjXor[c / 8] & jBit) ? pj[2] | jAt : pj[2] & ~jAt);
        }
    }
}

// One axis of a panning viewport of v pixels at *po following p: FALSE when it moved, with the extra
// tile step the tiled frame buffer takes in *pe.
BOOL bFollow(LONG p, LONG* po, LONG v, LONG lScreen, BOOL bNoExtra, LONG* pe) {
    if (p < *po) {
        *po = p;
        return FALSE;
    }
    if (p < *po + v) return TRUE;
    *pe = bNoExtra ? 0 : 1;
    if (p >= lScreen - 1) {
        p = lScreen - 1;
        *pe = 0;
    }
    *po = p - v + 1;
    return FALSE;
}

VOID vShapeAccepted(PDEV* ppdev) {
    if (!(ppdev->flStatus & STAT_POINTER_KEEP)) ppdev->flStatus &= ~STAT_POINTER_CHANGED;
}

// Pointers up to 32 wide go into the image with their hot spot on pixel (32, 32).
ULONG ulSetSmallPointerShape(PDEV* ppdev, SURFOBJ* psoMask, LONG xHot, LONG yHot, LONG x, LONG y, FLONG fl) {
    PVOID pv = ppdev->pvPointerObject;
    if (!(fl & SPS_ANIMATEUPDATE)) {
        vPointerOnPipes(ppdev, 0x00);
        ppdev->bPointerVisible = FALSE;
    }
    // The hot spot is the image's before the move, so the first position is already right.
    ppdev->xHot = ppdev->yHot = 32;
    if (x >= 0) ppdev->ptrops.pfnMove(ppdev, pv, x, y);
    BYTE aj[POINTER_BYTES];
    vFillEmpty(aj);
    vPlaceMask(aj, psoMask, psoMask->sizlBitmap.cx, psoMask->sizlBitmap.cy / 2, 32 - xHot, 32 - yHot);
    std::memcpy(ppdev->pjPointer, aj, POINTER_BYTES);
    if (x >= 0) ppdev->ptrops.pfnShow(ppdev, pv, TRUE);
    vShapeAccepted(ppdev);
    return SPS_ACCEPT_NOEXCLUDE;
}

}  // namespace

VOID vPointerReset(PDEV* ppdev, BOOL) {
    ppdev->bPointerVisible = ppdev->bPointerSuspended = ppdev->bForcePan = FALSE;
    if (ppdev->pjPointer) {
        ppdev->ptrops.pfnEnable(ppdev, ppdev->pvPointerObject, TRUE);
        ppdev->ptrops.pfnShow(ppdev, ppdev->pvPointerObject, TRUE);
    }
    ppdev->pulMpShared[2] = ppdev->bPointerSuspended;
}

BOOL bInitPointerOps(PDEV* ppdev) {
    if ((ppdev->flModeAttributes & MODE_HEAP_GUARD) && !ppdev->bDualView) {
        // The kilobyte the heap leaves above its end.
        ppdev->ulPointerOffset = ppdev->ulHeapEnd;
        ppdev->pjPointer = ppdev->pjScreen + ppdev->ulPointerOffset;
        ppdev->pvPointerObject = ppdev;
        ppdev->ptrops = {vPointerShow, vPointerMove, bPointerLoadShape, vPointerEnable};
    } else {
        ppdev->pjPointer = nullptr;
        ppdev->pvPointerObject = nullptr;
        ppdev->ptrops = {vNoOp3, vNoOp4, bPointerShapeStub, vNoOp3};
    }
    vPointerReset(ppdev, TRUE);
    return TRUE;
}

VOID vPointerOnPipes(PDEV* ppdev, BYTE jOn) {
    for (ULONG i = 0; i < 2; ++i) {
        vWriteSeq(ppdev, 0x26, pjIga(ppdev, i)[IGA_SELECT]);
        vWriteCrtc(ppdev, 0x45, jOn);
    }
    vWriteSeq(ppdev, 0x26, pjIga(ppdev, 0)[IGA_SELECT]);
}

VOID vPanToPointer(PDEV* ppdev, LONG x, LONG y) {
    ULONG iFirst = 0, iLast = 1;
    if (ppdev->bDualView) iFirst = iLast = ppdev->bSecondView ? 1 : 0;
    for (ULONG i = iFirst; i <= iLast; ++i) {
        LONG ox = lIga(ppdev, i, IGA_ORIGIN_X), oy = lIga(ppdev, i, IGA_ORIGIN_Y);
        auto relative = [&] {
            ppdev->axPipePointer[i] = x - ox;
            ppdev->ayPipePointer[i] = y - oy;
        };
        if (!bPipePans(ppdev, i)) {
            relative();
            continue;
        }
        LONG vcx = lIga(ppdev, i, IGA_VIEW_CX), vcy = lIga(ppdev, i, IGA_VIEW_CY);
        BOOL bNoExtra = (ppdev->flModeAttributes & 1) != 0;
        LONG ex = 0, ey = 0;
        BOOL bMoved = ppdev->bForcePan;
        if (!bFollow(x, &ox, vcx, static_cast<LONG>(ppdev->cxScreen), bNoExtra, &ex)) bMoved = TRUE;
        if (!bFollow(y, &oy, vcy, static_cast<LONG>(ppdev->cyScreen), bNoExtra, &ey)) {
            bMoved = TRUE;
        } else if (!bMoved) {
            relative();
            continue;
        }
        LONG lOffset;
        if (!ppdev->bTrueColor) {
            lOffset = ox * static_cast<LONG>(ppdev->cjPelSize) + oy * ppdev->lDelta;
        } else {
            // The tiled frame buffer moves in whole tiles: 16 lines, and 2,048 bytes across.
            oy = (oy / 16 + ey) * 16;
            LONG lTile = ppdev->cjPelSize == 2 ? 64 : 32;
            ox = (ox / lTile + ex) * lTile;
            lOffset = ppdev->lDelta * oy + ox * 2048 / lTile;
        }
        vSetIga(ppdev, i, IGA_ORIGIN_X, ox);
        vSetIga(ppdev, i, IGA_ORIGIN_Y, oy);
        vSetIga(ppdev, i, IGA_START, lOffset);
        ULONG ulAddress = static_cast<ULONG>(lOffset) + ulPrimarySurfaceOffset(ppdev);
        vWaitForIdle(ppdev);
        vWriteReg(ppdev, i ? REG_IGA2_START : REG_IGA1_START, ulAddress & ~3u);
        if (ppdev->flStatus & STAT_STREAMS_ON) vStreamsUpdate(ppdev, 1);
        relative();
    }
    ppdev->bForcePan = FALSE;
}

VOID vAimViewportAtPointer(PDEV* ppdev, ULONG iPipe) {
    LONG vcx = lIga(ppdev, iPipe, IGA_VIEW_CX), vcy = lIga(ppdev, iPipe, IGA_VIEW_CY);
    auto clamp = [](LONG v, LONG hi) { return v < 0 ? 0 : v > hi ? (hi < 0 ? 0 : hi) : v; };
    vSetIga(ppdev, iPipe, IGA_ORIGIN_X, clamp(ppdev->xPointer - vcx / 2, static_cast<LONG>(ppdev->cxScreen) - vcx - 1));
    vSetIga(ppdev, iPipe, IGA_ORIGIN_Y, clamp(ppdev->yPointer - vcy / 2, static_cast<LONG>(ppdev->cyScreen) - vcy - 1));
    ppdev->bForcePan = TRUE;
}

ULONG APIENTRY DrvSetPointerShape(SURFOBJ* pso, SURFOBJ* psoMask, SURFOBJ* psoColor, XLATEOBJ*, LONG xHot, LONG yHot, LONG x,
                                  LONG y, RECTL*, FLONG fl) {
    auto* ppdev = reinterpret_cast<PDEV*>(pso->dhpdev);
    if (ppdev->bDualView) {
        vHideIfVisible(ppdev);
        return SPS_DECLINE;
    }
    if (!ppdev->pjPointer) return SPS_DECLINE;
    LONG cx = psoMask ? psoMask->sizlBitmap.cx : 0, cy = psoMask ? psoMask->sizlBitmap.cy : 0;
    if (!psoMask || !psoMask->pvScan0 || psoMask->iBitmapFormat != BMF_1BPP || cx <= 0 || cx > POINTER_SIZE || cy < 0 ||
        cy / 2 > 63 || psoColor || !(fl & SPS_CHANGE) || cx % 8) {
        vHideIfVisible(ppdev);
        return SPS_DECLINE;
    }
    if (cx <= 32) return ulSetSmallPointerShape(ppdev, psoMask, xHot, yHot, x, y, fl);
    BYTE aj[POINTER_BYTES];
    vFillEmpty(aj);
    vPlaceMask(aj, psoMask, cx, cy / 2, 0, 0);
    if (!ppdev->ptrops.pfnShape(ppdev, ppdev->pvPointerObject, x, y, xHot, yHot, cx, cy / 2, aj, fl)) {
        vHideIfVisible(ppdev);
        return SPS_DECLINE;
    }
    vShapeAccepted(ppdev);
    return SPS_ACCEPT_NOEXCLUDE;
}

VOID APIENTRY DrvMovePointer(SURFOBJ* pso, LONG x, LONG y, RECTL*) {
    auto* ppdev = reinterpret_cast<PDEV*>(pso->dhpdev);
    PVOID pv = ppdev->pvPointerObject;
    if (x == -1) {
        vHideIfVisible(ppdev);
        return;
    }
    if (y < 0) {  // panning only
        ppdev->xPointer = x;
        ppdev->yPointer = y + static_cast<LONG>(ppdev->cyScreen);
        if (bAnyPipePans(ppdev)) vPanToPointer(ppdev, ppdev->xPointer, ppdev->yPointer);
        return;
    }
    ppdev->xPointer = x;
    ppdev->yPointer = y;
    if (ppdev->bPointerVisible) {
        ppdev->ptrops.pfnMove(ppdev, pv, x, y);
        return;
    }
    // A pointer shown again appears at the start of a frame.
    volatile UCHAR* pjStatus = ppdev->pjMmio + 0x83DA;
    for (ULONG i = 0; i < 100000 && !(READ_REGISTER_UCHAR(pjStatus) & 8); ++i) {}
    ppdev->ptrops.pfnMove(ppdev, pv, x, y);
    ppdev->ptrops.pfnShow(ppdev, pv, TRUE);
}

BOOL bEnablePointer(PDEV* ppdev) { return bInitPointerOps(ppdev); }
VOID vAssertModePointer(PDEV* ppdev, BOOL bEnable) { vPointerReset(ppdev, bEnable); }
