// Play-frames counting: the private control interface arms a countdown of shown frames (primary flips
// or copies to the primary); at zero the primary is copied into the armed capture target.
#include "cordix/core/playframes.h"
#include "cordix/ddraw/blt.h"

namespace {

constexpr ULONG kCountFlips = 0x10000, kCountCopies = 0x20000;

template <typename T>
ULONG ulOf(T* p) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(p)); }
template <typename T>
T* ptrOf(ULONG ul) { return reinterpret_cast<T*>(static_cast<ULONG_PTR>(ul)); }

VOID vStamp(ULONG* pul) {
    LONGLONG li = 0;
    EngQueryPerformanceCounter(&li);
    pul[0] = static_cast<ULONG>(li);
    pul[1] = static_cast<ULONG>(static_cast<ULONGLONG>(li) >> 32);
}

VOID vStartPending(ULONG* pf, ULONG flCount) {
    const ULONG fl = pf[PF_FLAGS];
    if ((fl & PLAYFRAMES_START_PENDING) && (fl & flCount) && !(fl & PLAYFRAMES_PAUSED)) {
        vStamp(&pf[PF_START]);
        pf[PF_FLAGS] &= ~PLAYFRAMES_START_PENDING;
    }
}

BOOL bPrimary(const DD_SURFACE_LOCAL* lcl) { return lcl && (lcl->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE); }

}  // namespace

VOID vDdArmCaptureTarget(PDEV* ppdev, DD_CREATESURFACEDATA* lpData) {
    ULONG* pf = ppdev->aulPlayFrames;
    if (!(pf[PF_FLAGS] & PLAYFRAMES_ARM_TARGET) || !lpData->dwSCnt) return;
    const DD_SURFACE_GLOBAL* gbl = lpData->lplpSList[0]->lpGbl;
    if (gbl->wWidth != static_cast<DWORD>(ppdev->rclScreen.right) || gbl->wHeight != static_cast<DWORD>(ppdev->rclScreen.bottom))
        return;
    pf[PF_CAPTURE_TARGET] = ulOf(lpData->lplpSList[0]);
    pf[PF_DIRECTDRAW] = ulOf(lpData->lpDD);
    pf[PF_FLAGS] &= ~PLAYFRAMES_ARM_TARGET;
}

VOID vDdCapturePlayFrame(PDEV* ppdev) {
    ULONG* pf = ppdev->aulPlayFrames;
    auto* pTarget = ptrOf<DD_SURFACE_LOCAL>(pf[PF_CAPTURE_TARGET]);
    auto* pSource = ptrOf<DD_SURFACE_LOCAL>(pf[PF_CAPTURE_SOURCE]);
    auto* pDD = ptrOf<DD_DIRECTDRAW_GLOBAL>(pf[PF_DIRECTDRAW]);
    if (!pTarget || !pSource || !pDD) return;
    vStamp(&pf[PF_END]);
    CH* pchTarget = pchOfSurface(pTarget);
    CH* pchPrim = pchPrimary(ppdev);
    if (!pchTarget || !pchPrim) return;
    DD_BLTDATA blt{};
    blt.lpDD = pDD;
    blt.lpDDDestSurface = pTarget;
    blt.lpDDSrcSurface = pSource;
    blt.rDest = blt.rSrc = RECTL{0, 0, ppdev->rclScreen.right, ppdev->rclScreen.bottom};
    blt.bltFX.dwROP = 0x00200000;
    blt.dwFlags = DDBLT_ROP;
    DDBLTFRAME frame{};
    frame.rclDest = blt.rDest;
    frame.pchDst = pchTarget;
    frame.pchSrc = pchPrim;
    frame.pDst = pTarget;
    frame.pSrc = pSource;
    frame.dwFlags = DDBLT_ROP;
    frame.ulDatatype = (ppdev->ulGuiMasterDefault & ~0xF00u) | ((ulDatatypeTo2DClass(pchTarget->ulDatatype) & 0xF) << 8);
    ppdev->pDirectDraw->pfnSrcCopyBlt(ppdev, &blt, &frame);
}

VOID vDdCountCopy(PDEV* ppdev, DD_BLTDATA* lpBlt) {
    ULONG* pf = ppdev->aulPlayFrames;
    const ULONG fl = pf[PF_FLAGS];
    vStartPending(pf, kCountCopies);
    const BOOL bToPrimary = bPrimary(lpBlt->lpDDDestSurface);
    if ((fl & (kCountCopies | PLAYFRAMES_RECORD_TARGET)) && bToPrimary) {
        pf[PF_CAPTURE_SOURCE] = ulOf(lpBlt->lpDDDestSurface);
        pf[PF_DIRECTDRAW] = ulOf(lpBlt->lpDD);
    }
    if ((fl & kCountCopies) && pf[PF_COUNTDOWN] && !(fl & PLAYFRAMES_PAUSED) && !ppdev->pDirectDraw->bFilled && bToPrimary &&
        --pf[PF_COUNTDOWN] == 0) {
        vDdCapturePlayFrame(ppdev);
        pf[PF_FLAGS] |= PLAYFRAMES_CAPTURED;
    }
}

VOID vDdCountFlip(PDEV* ppdev, DD_FLIPDATA* lpFlip) {
    ULONG* pf = ppdev->aulPlayFrames;
    DDPDEV* pdd = ppdev->pDirectDraw;
    vStartPending(pf, kCountFlips);
    if (!(pf[PF_FLAGS] & kCountFlips) || !pf[PF_COUNTDOWN] || (pf[PF_FLAGS] & PLAYFRAMES_PAUSED)) return;
    if (pdd->bFilled) {
        pdd->bFilled = FALSE;  // a frame that only cleared the screen is not counted
        return;
    }
    if (--pf[PF_COUNTDOWN] == 0) {
        pf[PF_CAPTURE_SOURCE] = ulOf(lpFlip->lpSurfTarg);
        vDdCapturePlayFrame(ppdev);
        pf[PF_FLAGS] |= PLAYFRAMES_CAPTURED;
    }
}
