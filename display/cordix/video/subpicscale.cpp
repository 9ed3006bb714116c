// The sub-picture's scale and offset: it follows the overlay's source rectangle, scaled like the
// overlay and by the decoder's blend factors.
#include "cordix/ddraw/hil.h"
#include "cordix/video/subpic.h"

namespace {

BOOL bEmpty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

VOID vComputeSpuScalingDxva(SUBPICSTATE* ps) {
    const RECTL& S = ps->rclSrc;
    const RECTL& D = ps->rclDest;
    const LONG x = ps->lGraphicX + S.left - ps->lSourceX, y = ps->lGraphicY + S.top - ps->lSourceY;
    ps->ulHOffset = static_cast<ULONG>(x) << 16;
    ps->lClipLine = y;
    ps->ulVOffset = static_cast<ULONG>(y) << 16;
    if (y != 0 && D.bottom > D.top && S.bottom >= S.top) {
        // Snapped to the line the overlay's scaler lands on: r * ceil(y / r * 256) * 256 with the
        // ratio r = a / b of source to destination lines, in integers.
        const LONGLONG a = S.bottom - S.top + 1, b = D.bottom - D.top + 1, n = LONGLONG(y) * b * 256;
        const LONGLONG c = n >= 0 ? (n + a - 1) / a : -(-n / a);
        ps->ulVOffset = static_cast<ULONG>(a * c * 256 / b);
    }
    if (!bEmpty(S) && !bEmpty(D)) {
        ps->ulHStep = static_cast<ULONG>((LONGLONG(S.right - S.left + 1) << 16) / (D.right - D.left + 1)) * ps->ulFactorX;
        ps->ulVStep = static_cast<ULONG>((LONGLONG(S.bottom - S.top + 1) << 16) / (D.bottom - D.top + 1)) * ps->ulFactorY;
    }
    ULONG ulDecimation = 0;
    if (ps->ppdev) ulDdHilGetEcpShift(ps->ppdev, &ulDecimation);
    vSubpicWrite(ps, SPR_HSTEP, ulDecimation == 1 ? ps->ulHStep * 2 : ps->ulHStep);
    vSubpicWrite(ps, SPR_VSTEP, ps->ulVStep);
    vSubpicWrite(ps, SPR_VOFFSET, ps->ulVOffset);
    vSubpicWrite(ps, SPR_HOFFSET, ps->ulHOffset);
    const ULONG ulControl = ulSubpicRead(ps, SPR_CONTROL);
    if (ulControl & 1) {
        vSubpicLineAddresses(ps, TRUE);
        if (ulControl & 2) vSubpicAreaStart(ps);
    }
}

VOID vSubpicOverlayUpdate(PDEV* ppdev, const RECTL& rclSrc, const RECTL& rclDest) {
    SUBPICSTATE* ps = &gSubpic;
    ps->rclSrc = rclSrc;
    ps->rclDest = rclDest;
    if (!ps->bInUse || ps->ppdev != ppdev) {
        ps->bRecompute = 1;
        return;
    }
    vComputeSpuScalingDxva(ps);
}
