// Device bitmaps: created in video memory as discardable blocks, moved to system memory with their
// pixels when video memory runs short, and deleted.
#include "cordix/memory/dfb.h"

#include "cordix/core/entries.h"
#include "cordix/draw/draw.h"
#include "cordix/memory/tiling.h"
#include "cordix/ring/pm4.h"

namespace {

constexpr ULONG kMaxDfbBytes = 16320;

HBITMAP hbmRefused(PCSTR pszWhy = nullptr) {
    if (pszWhy) vDebugPrint(DA_CORE | DL_DECISION, "%s", pszWhy);
    TRACE_EXIT("DrvCreateDeviceBitmap");
    return nullptr;
}

BOOL bRefusedSize(PDEV* ppdev, SIZEL sizl) {
    if (sizl.cx <= 8 && sizl.cy <= 8) return TRUE;
    LONG lLimit = ppdev->cjPixel == 3 ? 2730 : 8191;
    if (sizl.cx >= lLimit || sizl.cy >= lLimit) return TRUE;
    return !(ppdev->flCaps & CAPS_NO_ROTATION) && (sizl.cx > ppdev->pdsurfScreen->cx || sizl.cy > ppdev->pdsurfScreen->cy);
}

}  // namespace

FLONG flDfbHooks(PDEV* ppdev) { return (ppdev->flHooks & ~HOOK_SYNCHRONIZE) | HOOK_SYNCHRONIZEACCESS; }

ULONG ulDatatypeToColorFormat(ULONG ulDatatype) {
    switch (ulDatatype) {
    case 3: case 41: case 49: case 50: return 0xC00;
    case 4: return 0x1000;
    case 6: case 48: case 51: return 0x1800;
    case 7: case 36: case 37: case 38: case 39: case 40: return 0x1C00;
    case 8: return 0x2000;
    case 9: return 0x2400;
    case 11: return 0x2C00;
    case 12: return 0x3000;
    case 14: return 0x3800;
    case 15: return 0x3C00;
    default: return 0xFFFFFFFF;
    }
}

ULONG ulDatatypeToTextureFormat(ULONG ulDatatype) {
    switch (ulDatatype) {
    case 3: return 3;
    case 4: return 4;
    case 6: return 6;
    case 7: return 2;
    case 8: return 8;
    case 9: return 0;
    case 11: return 10;
    case 12: return 11;
    case 14: return 9;
    case 15: return 5;
    case 34: return 1;
    case 35: return 7;
    case 36: return 12;
    case 37: case 38: return 14;
    case 39: case 40: return 15;
    case 41: return 16;
    case 48: return 17;
    case 49: return 20;
    case 50: return 21;
    case 51: return 22;
    default: return 0xFFFFFFFF;
    }
}

ULONG ulDatatypeFromPDEV(PDEV* ppdev) {
    switch (ppdev->cjPixel) {
    case 1: return 2;
    case 2: return ppdev->flRed == 0x7C00 ? 3 : 4;
    default: return 6;
    }
}

HBITMAP APIENTRY DrvCreateDeviceBitmap(DHPDEV dhpdev, SIZEL sizl, ULONG iFormat) {
    TRACE_ENTRY("DrvCreateDeviceBitmap");
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!(ppdev->flStatus & STAT_OWNS_DISPLAY) || (ppdev->flCaps & CAPS_ENGINE_PRIMARY))
        return hbmRefused("DrvCreateDeviceBitmap - DFB's are disabled, not created");
    if (static_cast<ULONG>(sizl.cx) * ppdev->cjPixel > kMaxDfbBytes) {
        vDebugPrint(DA_CORE | DL_ENTRY, "DrvCreateDeviceBitmap not created, too wide - EXIT");
        return nullptr;
    }
    if (bRefusedSize(ppdev, sizl) || iFormat != ppdev->iBitmapFormat) return hbmRefused();

    auto* pdsurf = static_cast<DSURF*>(DbgEngAllocMem(0x10, 0, sizeof(DSURF), ALLOC_TAG));
    if (!pdsurf) return hbmRefused();
    pdsurf->flags = 0;
    pdsurf->cx = sizl.cx;
    pdsurf->cy = sizl.cy;
    pdsurf->ppdev = ppdev;
    if (!bCreateDFB(ppdev, pdsurf)) {
        DbgEngFree(pdsurf);
        return hbmRefused();
    }
    HBITMAP hbm = EngCreateDeviceBitmap(reinterpret_cast<DHSURF>(pdsurf), sizl, ppdev->iBitmapFormat);
    if (!hbm || !EngAssociateSurface(reinterpret_cast<HSURF>(hbm), ppdev->hdevEng, flDfbHooks(ppdev))) {
        if (hbm) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
        FreeCH(pdsurf->pch);
        DbgEngFree(pdsurf);
        return hbmRefused();
    }
    TRACE_EXIT("DrvCreateDeviceBitmap");
    return hbm;
}

BOOL bCreateDFB(PDEV* ppdev, DSURF* pdsurf) {
    BOOL bLocal = (ppdev->flCaps & CAPS_DFB_LOCAL) != 0;
    CH* pch = AllocCHWithPitch(bLocal ? &ppdev->heapLocal : &ppdev->heapAgp, static_cast<ULONG>(pdsurf->cx) * ppdev->cjPixel,
                               static_cast<ULONG>(pdsurf->cy), bLocal ? 0x4000021 : 0x4000121);
    if (!pch || pch->ulSignature != CH_SIGNATURE) {
        vDebugPrint(DA_CORE | DL_DECISION, "bCreateDFB - creation failed");
        return FALSE;
    }
    pdsurf->pch = pch;
    pdsurf->flags = (pdsurf->flags & ~DS_SYSMEM) | DS_VIDEO;
    pch->pOwner = pdsurf;
    pch->ulDatatype = ulDatatypeFromPDEV(ppdev);
    pch->ulColorFormat = ulDatatypeToColorFormat(pch->ulDatatype);
    pch->cjPixel = ppdev->cjPixel;
    pch->cx = static_cast<ULONG>(pdsurf->cx);
    pch->cy = static_cast<ULONG>(pdsurf->cy);
    pch->lPitchPixels = pch->lPitch / ppdev->cjPixel;
    vProgramCHPitchOffset(pch);
    vDebugPrint(DA_CORE | DL_DECISION, "bCreateDFB - created sucessfully");
    return TRUE;
}

BOOL bCreateDIB(PDEV* ppdev, DSURF* pdsurf) {
    return bCreateDIBSurface(ppdev->hdevEng, ppdev->iBitmapFormat, ppdev->cjPixel, 0x10, pdsurf->cx, pdsurf->cy,
                             &pdsurf->flags, &pdsurf->pso);
}

BOOL DFB2DIB(PDEV* ppdev, DSURF* pdsurf) {
    CH* pch = pdsurf->pch;
    if (!bCreateDIB(ppdev, pdsurf)) return FALSE;
    RECTL rcl = {0, 0, static_cast<LONG>(pch->cx), static_cast<LONG>(pch->cy)};
    const BYTE* pjSrc = reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(pch->pjLinear));
    LONG lSrcDelta = static_cast<LONG>(pch->lPitch);
    HWCONTEXT* pHw = ppdev->pHw;
    if (!(ppdev->flCaps & CAPS_NO_DMA_COPY) && (pHw->dPM4Flags & PM4_ACTIVE)) {
        CDX_ASSERT(ppdev->DmaCopyBuffer[0] != 0, "DFB2DIB - DMA Copy buffer has zero size!");
        ULONG cj = pch->lPitch * pch->cy;
        if (cj < ppdev->DmaCopyBuffer[0] && cj >= 256) {
            ppdev->psoDMA->lDelta = lSrcDelta;
            POINTL ptl = {0, 0};
            vDMACopy(ppdev, pch, &ptl, &rcl);
            if (bDMACopyDone(ppdev, pHw->dWriteIndex)) pjSrc = static_cast<const BYTE*>(ppdev->psoDMA->pvScan0);
        }
    }
    PM4_IDLE(pHw);
    BOOL bBorrowed = pch != ppdev->pdsurfScreen->pch && bBorrowAperture(ppdev, pch, 1);
    SURFOBJ* pso = pdsurf->pso;
    ppdev->pfnCopyRect(static_cast<BYTE*>(pso->pvBits), pjSrc, pso->lDelta, lSrcDelta, 0, 0, rcl.left, rcl.top, rcl.right,
                       rcl.bottom, nullptr);
    if (bBorrowed) vRestoreApertures(ppdev, 1);
    FreeCH(pch);
    return TRUE;
}

VOID APIENTRY DrvDeleteDeviceBitmap(DHSURF dhsurf) {
    TRACE_ENTRY("DrvDeleteDeviceBitmap");
    auto* pdsurf = reinterpret_cast<DSURF*>(dhsurf);
    if (pdsurf->flags & DS_VIDEO) {
        CH* pch = pdsurf->pch;
        if ((pdsurf->flags & DS_PRIMARY) || (pch->flags & CH_PRIMARY)) {
            pch->flags &= ~CH_DEVBITMAP;
        } else if ((pch->flags & CH_D3D) || (pdsurf->flags & DS_DERIVED)) {  // DirectDraw keeps the block
            pch->flags &= ~CH_DEVBITMAP;
            pch->pOwner = nullptr;
        } else {
            FreeCH(pch);
        }
        vDebugPrint(DA_CORE | DL_DECISION, "DrvDeleteDeviceBitmap - removed DFB");
    } else if (pdsurf->flags & DS_SYSMEM) {
        vDeleteDIBSurface(pdsurf->pso, pdsurf->flags & DS_OWN_BITS);
    }
    if (!(pdsurf->flags & DS_PRIMARY)) DbgEngFree(pdsurf);
    TRACE_EXIT("DrvDeleteDeviceBitmap");
}
