// The DMA copy buffer: two engine surfaces over the buffer the miniport lends, the chip's copy of a
// block of video memory into it, and the copy worker of the display depth.
#include "cordix/draw/draw.h"
#include "cordix/ring/pm4.h"

namespace {

SURFOBJ* psoOverBuffer(PDEV* ppdev) {
    SIZEL sizl = {ppdev->pdsurfScreen->cx, ppdev->pdsurfScreen->cy};
    SURFOBJ* pso = psoCreateWorkSurface(ppdev, sizl);
    if (pso) pso->pvBits = pso->pvScan0 = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(ppdev->DmaCopyBuffer[1]));
    return pso;
}

VOID vDeleteWorkSurface(SURFOBJ** ppso) {
    if (!*ppso) return;
    HSURF hsurf = (*ppso)->hsurf;
    EngUnlockSurface(*ppso);
    EngDeleteSurface(hsurf);
    *ppso = nullptr;
}

}  // namespace

// A locked engine bitmap of the display format whose stride and bits each user sets before use.
SURFOBJ* psoCreateWorkSurface(PDEV* ppdev, SIZEL sizl) {
    HBITMAP hbm = EngCreateBitmap(sizl, static_cast<LONG>(0xDEADBEEF), ppdev->iBitmapFormat, BMF_TOPDOWN | BMF_NOZEROINIT,
                                  reinterpret_cast<PVOID>(0x0BADF00D));
    if (!hbm) return nullptr;
    SURFOBJ* pso = nullptr;
    if (EngAssociateSurface(reinterpret_cast<HSURF>(hbm), ppdev->hdevEng, 0)) pso = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    if (!pso) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    return pso;
}

BOOL bEnableBitBlt(PDEV* ppdev) {
    CDX_ASSERT(!ppdev->psoDMA, "bEnableBitBlt - ppdev->psoDMA not NULL!");
    if (!(ppdev->flCaps & CAPS_NO_DMA_COPY)) {
        CDX_ASSERT(ppdev->DmaCopyBuffer[0] != 0, "bEnableBitblt - DMA Copy buffer has zero size!");
        ppdev->psoDMA = psoOverBuffer(ppdev);
        if (ppdev->psoDMA) {
            ppdev->cjDMACopy = ppdev->DmaCopyBuffer[0];
            ppdev->psoDMADevice = psoOverBuffer(ppdev);
            auto* pdsurf = static_cast<DSURF*>(DbgEngAllocMem(0x10, FL_ZERO_MEMORY, sizeof(DSURF), ALLOC_TAG));
            if (ppdev->psoDMADevice && pdsurf) {
                pdsurf->ppdev = ppdev;
                pdsurf->pso = ppdev->psoDMA;
                ppdev->psoDMADevice->dhsurf = reinterpret_cast<DHSURF>(pdsurf);
            } else {
                DbgEngFree(pdsurf);
                vDeleteWorkSurface(&ppdev->psoDMADevice);
                ppdev->flCaps |= CAPS_NO_DMA_COPY;
            }
        } else {
            ppdev->flCaps |= CAPS_NO_DMA_COPY;
        }
    }
    ppdev->pfnCopyRect = pfnCopyRectFor(ppdev->cjPixel);
    ppdev->flCaps |= CAPS_NO_XLATE_BLT;
    return TRUE;
}

VOID vDisableBitBlt(PDEV* ppdev) {
    vDeleteWorkSurface(&ppdev->psoDMA);
    ppdev->cjDMACopy = 0;
    if (ppdev->psoDMADevice) {
        DbgEngFree(reinterpret_cast<DSURF*>(ppdev->psoDMADevice->dhsurf));
        ppdev->psoDMADevice->dhsurf = nullptr;
        vDeleteWorkSurface(&ppdev->psoDMADevice);
    }
}

VOID vDMACopy(PDEV* ppdev, CH* pch, POINTL* pptlSrc, RECTL* prcl) {
    LONG lDelta = ppdev->psoDMA->lDelta;
    CDX_ASSERT(static_cast<ULONG>((prcl->bottom - prcl->top) * lDelta) < ppdev->cjDMACopy,
               "vDMACopy - DMACOPY exceeds buffer size");
    ULONG ulBuffer = ((static_cast<ULONG>(lDelta) & 0x3FC0) << 16) | (ppdev->DmaCopyBuffer[2] >> 10);
    ULONG ulControl = ppdev->ulGuiMasterDefault | 0xCC0000 | GMC_SRC_PITCH_OFFSET | GMC_DST_PITCH_OFFSET;
    ULONG ulSrc = ulHiLo(pptlSrc->x, pptlSrc->y);
    ULONG ulDst = ulHiLo(prcl->left, prcl->top);
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG* p = PM4_RESERVE(pHw, 14);
    *p++ = PM4_BLIT_MULTI | PM4_COUNT(7);
    *p++ = ulControl;
    *p++ = pch->ulPitchOffset;
    *p++ = ulBuffer;
    *p++ = ulSrc;
    *p++ = ulDst;
    *p++ = static_cast<ULONG>(prcl->right - prcl->left) << 16 | static_cast<ULONG>(prcl->bottom - prcl->top);
    // One pixel back to the source, as the chip wants after a copy into system memory.
    *p++ = PM4_BLIT_MULTI | PM4_COUNT(7);
    *p++ = ulControl;
    *p++ = ulBuffer;
    *p++ = pch->ulPitchOffset;
    *p++ = ulDst;
    *p++ = ulSrc;
    *p++ = 0x00010001;
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
}

// After PM4_IDLE: TRUE when the chip really executed everything up to dWriteIndex (the copy the
// caller committed last), so the buffer holds the pixels; a chip that stopped answering leaves it
// as it was, and the caller then reads video memory itself.
BOOL bDMACopyDone(PDEV* ppdev, ULONG dWriteIndex) {
    HWCONTEXT* pHw = ppdev->pHw;
    PM4_IDLE(pHw);
    ULONG r = (pHw->dPM4Flags & PM4_RPTR_WRITEBACK) ? pHw->dReadIndex : ulReadRegister(pHw, REG_READ_INDEX);
    if (r == dWriteIndex && !(ulReadRegister(pHw, REG_ENGINE_STATUS) & ENGINE_BUSY)) return TRUE;
    vDebugPrint(DA_CORE | DL_DECISION, "DMA copy not done by the chip - copying from video memory");
    return FALSE;
}
