// Handing a call to the engine: device surfaces wrapped as engine bitmaps over their pixels, portrait
// blocks through the landscape rotation buffers.
#include "gastrel/draw/draw.h"
#include "gastrel/ring/pm4.h"

namespace {
BYTE* pjBlock(CH* pch) { return reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pch->ulAddress)); }
}  // namespace

// Writes landscape pixels back into a portrait block. prcl is in landscape coordinates and is
// copied first, because pfRotateRect turns it in place into the block's own coordinates; pptlSrc
// is where reading starts in pjSrc.
VOID vRotateSurface(PDEV* ppdev, POINTL* pptlSrc, RECTL* prcl, DSURF* pdsurf, LONG lSrcPitch, BYTE* pjSrc) {
    RECTL rcl = *prcl;
    ROTATIONINFO& rot = ppdev->RotationInfo;
    rot.pfRotateRect(pdsurf->cx, pdsurf->cy, &rcl);
    if (!rot.pfnRotate) {
        vDebugPrint(DL_FAIL, "vRotateSurface - rotation function is NULL!");
        return;
    }
    CH* pch = pdsurf->pch;
    rot.pfnRotate(pjBlock(pch), pjSrc, pch->lPitch, lSrcPitch, pptlSrc->x, pptlSrc->y, rcl, 0);
}

VOID vUnrotateSurface(PDEV* ppdev, POINTL* pptlDst, RECTL* prcl, DSURF* pdsurf, LONG lDstPitch, BYTE* pjDst) {
    // The opposite direction: this rectangle, of prcl's size and placed at pptlDst, is turned to
    // find the pixels in the block, while prcl itself says where they go in pjDst. The callers
    // here pass the same corner for both.
    RECTL rcl = {pptlDst->x, pptlDst->y, pptlDst->x + (prcl->right - prcl->left), pptlDst->y + (prcl->bottom - prcl->top)};
    ROTATIONINFO& rot = ppdev->RotationInfo;
    rot.pfRotateRect(pdsurf->cx, pdsurf->cy, &rcl);
    if (!rot.pfnUnrotate) {
        vDebugPrint(DL_FAIL, "vUnrotateSurface - rotation function is NULL!");
        return;
    }
    CH* pch = pdsurf->pch;
    rot.pfnUnrotate(pjDst, pjBlock(pch), lDstPitch, pch->lPitch, rcl.left, rcl.top, *prcl, 0);
}

Punt::~Punt() {
    // Set when psoTarget lent out the rotation buffer for an area on the surface. The Punt must
    // therefore outlive the engine's call, or the drawing would stay in the buffer.
    if (psoRotated_) {
        POINTL ptl = {rclRotated_.left, rclRotated_.top};
        vRotateSurface(ppdev_, &ptl, &rclRotated_, pdsurfRotated_, psoRotated_->lDelta, static_cast<BYTE*>(psoRotated_->pvScan0));
    }
}

namespace {
// Points a punt bitmap at a block: directly for a landscape block, at a rotation buffer for a portrait one.
BOOL bWrap(PDEV* ppdev, SURFOBJ* psoPunt, CH* pch, PVOID pvBuffer) {
    if (!(pch->flCH & CH_PORTRAIT)) {
        psoPunt->pvBits = psoPunt->pvScan0 = pjBlock(pch);
        psoPunt->lDelta = pch->lPitch;
        psoPunt->sizlBitmap = {static_cast<LONG>(pch->cx), static_cast<LONG>(pch->cy)};
        return FALSE;
    }
    // A half turn keeps width and height; the other portrait rotations swap them, so a 600 by 800
    // block is offered as an 800 by 600 bitmap.
    BOOL bHalf = ppdev->RotationInfo.ulRotation == 2;
    LONG cx = static_cast<LONG>(bHalf ? pch->cx : pch->cy), cy = static_cast<LONG>(bHalf ? pch->cy : pch->cx);
    psoPunt->pvBits = psoPunt->pvScan0 = pvBuffer;
    // Rows in the buffer are packed without padding: 800 pixels of 4 bytes make a pitch of 3200.
    psoPunt->lDelta = cx * static_cast<LONG>(ppdev->cjPelSize);
    psoPunt->sizlBitmap = {cx, cy};
    // The block is about to be read by the processor, so queued drawing must be finished.
    vPM4Synchronize(ppdev->pHw);
    return TRUE;
}
}  // namespace

// With bFetch FALSE the buffer keeps whatever an earlier punt left, so the caller must be sure
// that the engine overwrites all of prcl.
SURFOBJ* Punt::psoTarget(SURFOBJ* pso, RECTL* prcl, BOOL bFetch) {
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    if (!pdsurf) return pso;
    if (!(pdsurf->flags & DS_DEVICE)) return pdsurf->pso;
    SURFOBJ* psoPunt = ppdev_->psoPunt0;
    if (bWrap(ppdev_, psoPunt, pdsurf->pch, ppdev_->pvRotateBuf0)) {
        RECTL rclSurface = {0, 0, psoPunt->sizlBitmap.cx, psoPunt->sizlBitmap.cy}, rcl;
        // Without a rectangle, or with one off the surface, the bitmap is still returned but
        // nothing is fetched or written back.
        if (prcl && bIntersect(prcl, &rclSurface, &rcl)) {
            POINTL ptl = {rcl.left, rcl.top};
            if (bFetch) vUnrotateSurface(ppdev_, &ptl, &rcl, pdsurf, psoPunt->lDelta, static_cast<BYTE*>(psoPunt->pvScan0));
            pdsurfRotated_ = pdsurf;
            rclRotated_ = rcl;
            psoRotated_ = psoPunt;
        }
    }
    return psoPunt;
}

SURFOBJ* Punt::psoSource(SURFOBJ* pso, SURFOBJ* psoTrg, POINTL* pptl, RECTL* prclTrg) {
    if (!pso) return nullptr;
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    if (!pdsurf) return pso;
    if (!(pdsurf->flags & DS_DEVICE)) return pdsurf->pso;
    // A source that is also the target shares its bitmap and buffer, so overlapping copies see one
    // set of pixels. psoTarget has to run first, since it is what set that bitmap up.
    BOOL bSame = pso == psoTrg;
    SURFOBJ* psoPunt = bSame ? ppdev_->psoPunt0 : ppdev_->psoPunt1;
    PVOID pvBuffer = bSame ? ppdev_->pvRotateBuf0 : ppdev_->pvRotateBuf1;
    BOOL bPortrait = bSame ? (pdsurf->pch->flCH & CH_PORTRAIT) != 0 : bWrap(ppdev_, psoPunt, pdsurf->pch, pvBuffer);
    if (bPortrait && pptl && prclTrg) {
        // The area read starts at pptl and has the size of prclTrg: a point (10, 20) with a 30 by
        // 40 rectangle reads (10, 20) to (40, 60).
        RECTL rcl = {pptl->x, pptl->y, pptl->x + prclTrg->right - prclTrg->left, pptl->y + prclTrg->bottom - prclTrg->top};
        RECTL rclSurface = {0, 0, psoPunt->sizlBitmap.cx, psoPunt->sizlBitmap.cy}, rclIn;
        if (bIntersect(&rcl, &rclSurface, &rclIn)) {
            POINTL ptl = {rclIn.left, rclIn.top};
            vUnrotateSurface(ppdev_, &ptl, &rclIn, pdsurf, psoPunt->lDelta, static_cast<BYTE*>(psoPunt->pvScan0));
        }
    }
    return psoPunt;
}

VOID Punt::vWrap(SURFOBJ* psoTrg, SURFOBJ* psoSrc, RECTL* prclTrg, RECTL* prclSrc, SURFOBJ** ppsoTrg, SURFOBJ** ppsoSrc) {
    *ppsoTrg = psoTarget(psoTrg, prclTrg, TRUE);
    // The source's own rectangle is passed for the size, so a stretch fetches the source's extent
    // and not the destination's.
    POINTL ptlSrc = {prclSrc->left, prclSrc->top};
    *ppsoSrc = psoSource(psoSrc, psoTrg, &ptlSrc, prclSrc);
    // bWrap synchronizes for portrait blocks alone; this covers landscape ones, which the engine
    // reads and writes directly.
    vPM4Synchronize(ppdev_->pHw);
}
