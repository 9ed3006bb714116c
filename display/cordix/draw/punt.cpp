// The drawing framework: rectangles, the mix table, and the hand-over of a call to the engine with
// its surfaces made safe and visible for the processor.
#include "cordix/draw/draw.h"

#include "cordix/core/entries.h"
#include "cordix/core/modes.h"
#include "cordix/memory/tiling.h"
#include "cordix/ring/pm4.h"

// Indexed by mix code, giving the matching operation on pattern and destination: 13 gives 0xF0
// (pattern copied), 11 gives 0xAA (destination kept). Entries 0 and 16 agree, so masking the code
// with 0xF does no harm.
const BYTE gajMixToRop3[17] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                               0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};

RECTL rclPathBounds(PATHOBJ* ppo) {
    RECTFX rcfx;
    PATHOBJ_vGetBounds(ppo, &rcfx);
    return {rcfx.xLeft >> 4, rcfx.yTop >> 4, (rcfx.xRight + 15) >> 4, (rcfx.yBottom + 15) >> 4};
}

// Completes the hand-over after the engine has drawn: the changed area of a portrait target is
// rotated back to its surface, then as many apertures are restored as were borrowed.
Punt::~Punt() {
    if (psoRotated_) {
        POINTL ptl = {rclRotated_.left, rclRotated_.top};
        vRotateSurface(ppdev_, &ptl, &rclRotated_, pdsurfRotated_, static_cast<BYTE*>(psoRotated_->pvScan0),
                       psoRotated_->lDelta);
    }
    vRestoreApertures(ppdev_, cBorrowed_);
}

// Surfaces outside video memory are returned directly. For the others psoPunt is filled in to
// describe memory the processor can reach: the portrait work buffer or the linear aperture.
SURFOBJ* Punt::psoPrepare(SURFOBJ* pso, SURFOBJ* psoPunt, PVOID pvPortrait, RECTL* prcl, BOOL bFetch, BOOL bTarget) {
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    if (!pdsurf) return pso;
    if (!(pdsurf->flags & DS_VIDEO)) return pdsurf->pso;
    CH* pch = pdsurf->pch;
    if (pch->flags & CH_PORTRAIT) {
        // The landscape work buffer stands in for the rotated screen.
        BOOL bTurned = ppdev_->rotation.ulRotation != 2;
        psoPunt->sizlBitmap = {static_cast<LONG>(bTurned ? pch->cy : pch->cx), static_cast<LONG>(bTurned ? pch->cx : pch->cy)};
        psoPunt->lDelta = psoPunt->sizlBitmap.cx * static_cast<LONG>(ppdev_->cjPixel);
        psoPunt->pvBits = psoPunt->pvScan0 = pvPortrait;
        if (prcl) {
            RECTL rclSurface = {0, 0, psoPunt->sizlBitmap.cx, psoPunt->sizlBitmap.cy};
            RECTL rcl;
            // Only a target out of view cancels the call; a source out of view leaves bVisible_
            // alone.
            if (!bIntersectRect(prcl, &rclSurface, &rcl)) {
                if (bTarget) bVisible_ = FALSE;
            } else {
                POINTL ptl = {rcl.left, rcl.top};
                // Without bFetch the buffer keeps old contents, and the destructor still writes
                // the whole area back, so the caller must be about to overwrite all of it.
                if (bFetch) vUnrotateSurface(ppdev_, &ptl, &rcl, pdsurf, static_cast<BYTE*>(pvPortrait), psoPunt->lDelta);
                if (bTarget) {
                    pdsurfRotated_ = pdsurf;
                    rclRotated_ = rcl;
                    psoRotated_ = psoPunt;
                }
            }
        }
    } else {
        // Counted only when an aperture was really taken, so the destructor restores the right
        // number.
        if (bBorrowAperture(ppdev_, pch, cBorrowed_ + 1)) ++cBorrowed_;
        psoPunt->pvBits = psoPunt->pvScan0 = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pch->pjLinear));
        psoPunt->lDelta = static_cast<LONG>(pch->lPitch);
        psoPunt->sizlBitmap = {static_cast<LONG>(pch->cx), static_cast<LONG>(pch->cy)};
    }
    // Drawing already queued must finish before the processor reads or writes the same pixels.
    PM4_IDLE(ppdev_->pHw);
    return psoPunt;
}

SURFOBJ* Punt::psoTarget(SURFOBJ* pso, RECTL* prcl, BOOL bFetch) {
    return psoPrepare(pso, ppdev_->psoPunt, ppdev_->pvPortraitBits, prcl, bFetch, TRUE);
}

// Call it after psoTarget: when both are the same video surface, it relies on the punt surface
// prepared there.
SURFOBJ* Punt::psoSource(SURFOBJ* pso, SURFOBJ* psoTrg, RECTL* prcl) {
    if (!pso) return nullptr;
    if (pso == psoTrg && pso->dhsurf && (reinterpret_cast<DSURF*>(pso->dhsurf)->flags & DS_VIDEO)) {
        // The target's own punt surface; a portrait one gets the source area as well.
        if (prcl && (reinterpret_cast<DSURF*>(pso->dhsurf)->pch->flags & CH_PORTRAIT)) {
            RECTL rclSurface = {0, 0, ppdev_->psoPunt->sizlBitmap.cx, ppdev_->psoPunt->sizlBitmap.cy}, rcl;
            POINTL ptl;
            if (bIntersectRect(prcl, &rclSurface, &rcl)) {
                ptl = {rcl.left, rcl.top};
                vUnrotateSurface(ppdev_, &ptl, &rcl, reinterpret_cast<DSURF*>(pso->dhsurf),
                                 static_cast<BYTE*>(ppdev_->pvPortraitBits), ppdev_->psoPunt->lDelta);
            }
        }
        // Sharing one surface lets the engine see that source and target overlap.
        return ppdev_->psoPunt;
    }
    // Fetched but not marked as target, so a source is never written back.
    return psoPrepare(pso, ppdev_->psoPuntSource, ppdev_->pvPortraitSourceBits, prcl, TRUE, FALSE);
}
