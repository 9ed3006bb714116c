// Device bitmaps: created in video memory, moved to system memory when room is needed or the desktop
// is left, and deleted.
#include "gastrel/core/entries.h"
#include "gastrel/draw/draw.h"
#include "gastrel/memory/dfb.h"
#include "gastrel/ring/pm4.h"

namespace {
// Keeps a bitmap's DSURF valid while its pixels change place. DrvCreateDeviceBitmap makes the
// record and bCreateDFB gives it a heap block, each pointing to the other. When the heap needs the
// room it follows the block's pointer to the record and calls DFB2DIB, which copies the pixels
// into a bitmap from bCreateDIB and frees the block. DrvDeleteDeviceBitmap reads the record's
// flags to learn which of the two it has to release.
constexpr ULONG kMaxDFBBytesWide = 81856;
}  // namespace

// Passes the addresses of flags and pso, so the helper can switch the record over to the new
// bitmap; cx and cy must already be set.
BOOL bCreateDIB(PDEV* ppdev, DSURF* pdsurf) {
    return bCreateDIBSurface(ppdev->hdevEng, ppdev->iBitmapFormat, ppdev->cjPelSize, 0x200, pdsurf->cx, pdsurf->cy,
                             &pdsurf->flags, &pdsurf->pso);
}

BOOL bCreateDFB(PDEV* ppdev, DSURF* pdsurf) {
    BOOL bLocal = (ppdev->flDisable & DIS_DFB_AGP) != 0;
    CHHEAP* pHeap = bLocal ? &ppdev->LocalHeap : &ppdev->NonLocalHeap;
    ULONG fl = bLocal ? 0x4000021 : 0x4000121;
    CH* pch = AllocCHWithPitch(pHeap, static_cast<ULONG>(pdsurf->cx) * ppdev->cjPelSize, static_cast<ULONG>(pdsurf->cy), fl);
    if (!bValidCH(pch)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bCreateDFB - creation failed");
        return FALSE;
    }
    pdsurf->flags = (fl & ~0x10u) | DS_DEVICE;
    // Both links are needed: eviction starts from the block, deletion from the record.
    pdsurf->pch = pch;
    pch->pdsurf = pdsurf;
    pch->ulDatatype = ulDatatypeFromPDEV(ppdev);
    pch->cjPel = ppdev->cjPelSize;
    pch->ulColorFormat = ulDatatypeToColorFormat(pch->ulDatatype);
    pch->cx = static_cast<ULONG>(pdsurf->cx);
    pch->cy = static_cast<ULONG>(pdsurf->cy);
    pch->lPitchPels = static_cast<ULONG>(pch->lPitch) / pch->cjPel;
    // Has to come after cjPel is set, since it gives up on a block with 0 bytes a pixel.
    PROGRAM_CH_PITCHOFFSET(pch);
    vDebugPrint(DA_CORE | DL_DECISION, "bCreateDFB - created sucessfully");
    return TRUE;
}

BOOL DFB2DIB(PDEV* ppdev, DSURF* pdsurf) {
    CH* pch = pdsurf->pch;
    // The system bitmap comes first: if it cannot be made, the block and its pixels are still
    // there.
    if (!bCreateDIB(ppdev, pdsurf)) return FALSE;
    const BYTE* pjSrc = reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(pch->ulAddress));
    LONG lSrcPitch = pch->lPitch;
    HWCONTEXT* pHw = ppdev->pHw;
    if (!(ppdev->flDisable & DIS_DMA_COPY) && (pHw->flHw & HW_PM4)) {
        if (ppdev->DMACopyBuffer[0] == 0) vDebugPrint(DL_FAIL, "DFB2DIB - DMA Copy buffer has zero size!");
        ULONG cj = static_cast<ULONG>(pch->lPitch) * pch->cy;
        // The copy must fit the DMA buffer with room to spare and be at least 256 bytes: a pitch
        // of 2560 and 480 lines need a buffer of more than 1228800 bytes. If the DMA copy is not
        // used or fails, pjSrc still points at the block itself.
        if (cj >= 256 && cj < ppdev->DMACopyBuffer[0]) {
            RECTL rcl = {0, 0, pdsurf->cx, pdsurf->cy};
            if (bDMACopy(ppdev, pch, pch->lPitch, &rcl, TRUE)) {
                pjSrc = reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(ppdev->DMACopyBuffer[1]));
                lSrcPitch = pch->lPitch;
            }
        }
    }
    // Waits on both paths, so that neither unfinished drawing nor a running DMA copy is read too
    // early.
    vPM4Synchronize(pHw);
    SURFOBJ* pso = pdsurf->pso;
    ppdev->pfnPelCopy(static_cast<BYTE*>(pso->pvScan0), pjSrc, pso->lDelta, lSrcPitch, 0, 0, 0, 0, pdsurf->cx, pdsurf->cy,
                      nullptr);
    FreeCH(pch);
    return TRUE;
}

HBITMAP APIENTRY DrvCreateDeviceBitmap(DHPDEV dhpdev, SIZEL sizl, ULONG iFormat) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvCreateDeviceBitmap - ENTRY");
    LONG cx = sizl.cx, cy = sizl.cy;
    if (!(ppdev->flStatus & STAT_ENABLED) || (ppdev->flDisable & DIS_ENGINE_PRIMARY)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvCreateDeviceBitmap - DFB's are disabled, not created");
        return nullptr;
    }
    // The unsigned cast also turns a negative width away: -1 at 4 bytes a pixel becomes
    // 4294967292.
    if (static_cast<ULONG>(cx) * ppdev->cjPelSize > kMaxDFBBytesWide) {
        vDebugPrint(DA_CORE | DL_ENTRY, "DrvCreateDeviceBitmap not created, too wide - EXIT");
        return nullptr;
    }
    // At 3 bytes a pixel 2730 pixels are 8190 bytes. The limits themselves are refused, so the
    // largest sides are 2729 and 8190.
    LONG lLimit = ppdev->cjPelSize == 3 ? 2730 : 8191;
    // Both sides must be 8 or less to count as too small, so 9 by 1 is accepted.
    if ((cx <= 8 && cy <= 8) || cx >= lLimit || cy >= lLimit || cx <= 0 || cy <= 0) return nullptr;
    if (bRotationOn(ppdev) && (cx > ppdev->pdsurfScreen->cx || cy > ppdev->pdsurfScreen->cy)) return nullptr;
    if (iFormat != ppdev->iBitmapFormat) return nullptr;

    auto* pdsurf = static_cast<DSURF*>(DbgEngAllocMem(0x200, FL_ZERO_MEMORY, sizeof(DSURF), ALLOC_TAG));
    if (!pdsurf) return nullptr;
    pdsurf->cx = cx, pdsurf->cy = cy, pdsurf->ppdev = ppdev;
    if (bCreateDFB(ppdev, pdsurf)) {
        HBITMAP hbm = EngCreateDeviceBitmap(reinterpret_cast<DHSURF>(pdsurf), sizl, ppdev->iBitmapFormat);
        if (hbm) {
            if (EngAssociateSurface(reinterpret_cast<HSURF>(hbm), ppdev->hdevEng, (ppdev->flHooks & ~HOOK_SYNCHRONIZE) | 0x4000)) {
                vDebugPrint(DA_CORE | DL_ENTRY, "DrvCreateDeviceBitmap - EXIT");
                return hbm;
            }
            EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
        }
        // Undoes the steps in reverse: the surface first, then the block, then the record that
        // both refer to.
        FreeCH(pdsurf->pch);
    }
    DbgEngFree(pdsurf);
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvCreateDeviceBitmap - EXIT");
    return nullptr;
}

VOID APIENTRY DrvDeleteDeviceBitmap(DHSURF dhsurf) {
    auto* pdsurf = reinterpret_cast<DSURF*>(dhsurf);
    if (pdsurf->flags & DS_DEVICE) {
        CH* pch = pdsurf->pch;
        if (pdsurf->flags & DS_PRIMARY)
            pch->flCH &= ~CH_DEVBITMAP;
        else if (pch->flCH & 0x800)
            pch->flCH &= ~CH_DEVBITMAP;
        else if (pch->flCH & 0x10000) {
            // This block outlives its bitmap, so its link to the record, freed below, has to go.
            pch->flCH &= ~CH_DEVBITMAP;
            pch->pdsurf = nullptr;
        } else
            FreeCH(pch);
        vDebugPrint(DA_CORE | DL_DECISION, "DrvDeleteDeviceBitmap - removed DFB");
    } else {
        vDeleteDIBSurface(pdsurf->pso, pdsurf->flags & DS_OWN_BITS);
    }
    if (!(pdsurf->flags & DS_PRIMARY)) DbgEngFree(pdsurf);
}
