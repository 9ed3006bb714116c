// The sub-picture's scale and offset: it follows the overlay's source rectangle, scaled like the
// overlay and by the decoder's blend factors.
#include <algorithm>

#include "cordix/ddraw/hil.h"
#include "cordix/video/subpic.h"

namespace {

BOOL bEmpty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

VOID vComputeSpuScalingDxva(SUBPICSTATE* ps) {
    const RECTL& S = ps->rclSrc;
    const RECTL& D = ps->rclDest;
    // The rectangles come from the player: every sum in 64 bits, registers take the low 32.
    const LONGLONG x = LONGLONG(ps->lGraphicX) + S.left - ps->lSourceX, y = LONGLONG(ps->lGraphicY) + S.top - ps->lSourceY;
    const LONGLONG a = LONGLONG(S.bottom) - S.top + 1, b = LONGLONG(D.bottom) - D.top + 1;
    ps->ulHOffset = static_cast<ULONG>(x) << 16;
    ps->lClipLine = static_cast<LONG>(std::clamp<LONGLONG>(y, -0x10000, 0x10000));
    ps->ulVOffset = static_cast<ULONG>(y) << 16;
    if (y != 0 && a > 0 && b > 1 && a <= 0x10000 && b <= 0x10000 && y >= -0x10000 && y <= 0x10000) {
        // Snapped to the line the overlay's scaler lands on: r * ceil(y / r * 256) * 256 with the
        // ratio r = a / b of source to destination lines, in integers.
        const LONGLONG n = y * b * 256;
        const LONGLONG c = n >= 0 ? (n + a - 1) / a : -(-n / a);
        ps->ulVOffset = static_cast<ULONG>(a * c * 256 / b);
    }
    if (!bEmpty(S) && !bEmpty(D)) {
        ps->ulHStep = static_cast<ULONG>(((LONGLONG(S.right) - S.left + 1) << 16) / (LONGLONG(D.right) - D.left + 1)) * ps->ulFactorX;
        ps->ulVStep = static_cast<ULONG>((a << 16) / b) * ps->ulFactorY;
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
