// The HSL services: memory, the Direct3D record, video memory, registry values, surface facts,
// escapes, Z-mask memory and rectangles, for the Direct3D library and the video library.
#include <cstring>

#include "cordix/core/entries.h"
#include "cordix/core/miniport.h"
#include "cordix/ddraw/hsl.h"
#include "cordix/ddraw/textile.h"
#include "cordix/ddraw/surface.h"

#define IOCTL_KEL_GET_REGISTRY 0x232180

BOOL bDdHslQueryRegistryValue(PDEV* ppdev, const WCHAR* pwszName, ULONG ulType, PVOID pvResult) {
    if (!ppdev || (ppdev->flCaps & CAPS_NO_D3D)) return FALSE;
    BYTE ajValue[32] = {};
    ULONG aulBlock[3] = {ulAddress(pwszName), ulAddress(ajValue), sizeof ajValue};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_REGISTRY, aulBlock, sizeof aulBlock, aulBlock, sizeof aulBlock))
        return FALSE;
    switch (ulType) {
    case HSL_REG_DECIMAL: {
        // Every second byte, up to a zero character; the characters are taken as digits unchecked.
        ULONG ul = 0;
        for (ULONG i = 0; i < 16 && ajValue[2 * i]; ++i) ul = ul * 10 + (ajValue[2 * i] - '0');
        *static_cast<ULONG*>(pvResult) = ul;
        return TRUE;
    }
    case HSL_REG_BOOLEAN: *static_cast<ULONG*>(pvResult) = ajValue[0] != '0'; return TRUE;
    case HSL_REG_RAW: std::memcpy(pvResult, ajValue, sizeof ajValue); return TRUE;
    default: return FALSE;
    }
}

VOID vDdHslDescribeSurface(DD_SURFACE_LOCAL* lcl, HSLSURFDESC* pDesc) {
    std::memset(pDesc, 0, sizeof *pDesc);
    if (!lcl) return;
    DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    pDesc->dwSurfaceHandle = lcl->lpSurfMore ? lcl->lpSurfMore->dwSurfaceHandle : 0;
    pDesc->cBpp = ulDdHslGetSurfaceBpp(lcl);
    pDesc->cx = gbl->wWidth;
    pDesc->cy = gbl->wHeight;
    pDesc->lPitch = gbl->lPitch;
    pDesc->lSlicePitch = lDdHslGetSlicePitch(lcl);
    pDesc->fpVidMem = gbl->fpVidMem;
    pDesc->dwCaps = lcl->ddsCaps.dwCaps;
    pDesc->pddpf = &gbl->ddpfSurface;
    pDesc->pvD3DSurface = reinterpret_cast<PVOID>(lcl->dwReserved1);
    pDesc->pch = pchOfSurface(lcl);
}

ULONG_PTR ulDdHslCpuAddress(const HSLSURFDESC* pDesc) {
    return (pDesc->dwCaps & DDSCAPS_SYSTEMMEMORY) || !pDesc->pch ? pDesc->fpVidMem : pDesc->pch->pjLinear;
}

PVOID pDdHslQueryD3DDevice(PDEV* ppdev) {
    if (!ppdev) {
        CDX_ASSERT(FALSE, "pDdHslQueryD3DDevice - Null pDevInfo pointer");
        return nullptr;
    }
    return ppdev->pD3DDevice;
}

VOID pDdHslVideoMemoryAlloc(PDEV* ppdev, ULONG, ULONG cj, HSLVIDMEM* pMem, BOOL bNonLocal) {
    std::memset(pMem, 0, sizeof *pMem);
    CH* pch = bNonLocal ? AllocCH(&ppdev->heapAgp, 0x00010510, 0, 0, cj, cj) : AllocCH(&ppdev->heapLocal, 0x01010410, 0, 0, cj, cj);
    if (!pch) return;
    if (bNonLocal && !bMapCHToUserProcess(ppdev, static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(EngGetProcessHandle())), pch)) {
        FreeCH(pch);
        return;
    }
    vDebugPrint(DL_DECISION, "Allocated CH = %p", static_cast<void*>(pch));
    vDebugPrint(DL_DECISION, "Allocated VideoMemory = %lx", pch->pjLinear);
    *pMem = {pch->pjLinear, pch, pch->ulChipAddress};
}

BOOL bDdHslVideoMemoryFree(PDEV* ppdev, ULONG, HSLVIDMEM* pMem) {
    CH* pch = pMem->pch;
    if (!pch || pch->ulSignature != CH_SIGNATURE) return TRUE;
    if ((pch->flags & CH_NONLOCAL) && pch->pvUser && !bUnmapCHFromUserProcess(ppdev, pch))
        CDX_ASSERT(FALSE, "DdDestroySurface: NONLOCAL Unmap memory Failed");
    FreeCH(pch);
    std::memset(pMem, 0, sizeof *pMem);
    return TRUE;
}

LONG lDdHslGetSurfacePitch(DD_SURFACE_LOCAL* lcl) { return lcl->lpGbl->lPitch; }

LONG lDdHslGetSlicePitch(DD_SURFACE_LOCAL* lcl) {
    if (!lcl->lpSurfMore || !(lcl->lpSurfMore->ddsCapsEx.dwCaps2 & DDSCAPS2_VOLUME)) return 0;
    const DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    return gbl->lSlicePitch ? gbl->lSlicePitch : static_cast<LONG>(gbl->wHeight) * gbl->lPitch;
}

ULONG ulDdHslGetSurfaceBpp(DD_SURFACE_LOCAL* lcl) {
    const DDPIXELFORMAT& pf = lcl->lpGbl->ddpfSurface;
    return (pf.dwFlags & DDPF_FOURCC) && (pf.dwFourCC & 0xFFFFFF) == (MAKEFOURCC('D', 'X', 'T', 0) & 0xFFFFFF) ? 8 : pf.dwRGBBitCount;
}

BOOL bDdHslNeedsFlush(PDEV*, CH*) { return FALSE; }
VOID vDdHslFlushDone(PDEV*, CH*) {}

ULONG ulDdHslEscape(PDEV* ppdev, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    SURFOBJ so;
    std::memset(&so, 0, sizeof so);
    so.dhpdev = reinterpret_cast<DHPDEV>(ppdev);
    return static_cast<ULONG>(DrvEscape(&so, iEsc, cjIn, pvIn, cjOut, pvOut));
}

BOOL bDdHslOverlayBusy(DD_SURFACE_LOCAL* lcl) {
    CH* pch = pchOfSurface(lcl);
    PDEV* ppdev = pch && pch->pHeap ? pch->pHeap->ppdev : nullptr;
    return ppdev && ppdev->pDirectDraw && pch == povOf(ppdev)->pch && bOVAtomicUpdatePending(ppdev);
}

PVOID pDdHslQuerySurface(CH* pch, ULONG ulSelector) {
    if (!pch || pch->ulSignature != CH_SIGNATURE) return nullptr;
    switch (ulSelector) {
    case 1: vDebugPrint(DL_DECISION, "E_SURF_MC_OFFSET %08lX", pch->ulChipAddress); return &pch->ulChipAddress;
    case 2: vDebugPrint(DL_DECISION, "E_SURF_TX_OFFSET %08lX", ulTXOffset(pch)); return &ulTXOffset(pch);
    case 3:
    case 6: return pch;
    case 4: return &ulZMaskHandle(pch);
    default: return nullptr;  // 5: the mip table of a chain, which single-level textures do not have
    }
}

ULONG ulDdHslZMaskAlloc(PDEV* ppdev, ULONG ulZPitch, ULONG ulZHeight) {
    DDPDEV* pdd = ppdev->pDirectDraw;
    const ULONG hZMask = pdd ? DZMEM_Alloc(&pdd->zmask, ulZPitch, ulZHeight) : DZMEM_NO_HANDLE;
    if (hZMask != DZMEM_NO_HANDLE) vClearZMask(ppdev, hZMask);  // a new mask starts with nothing compressed
    return hZMask;
}

BOOL bDdHslZMaskFree(PDEV* ppdev, ULONG hZMask) {
    if (ppdev->pDirectDraw) DZMEM_Free(&ppdev->pDirectDraw->zmask, hZMask);
    return TRUE;
}

ULONG ulDdHslZMaskOffset(PDEV* ppdev, ULONG hZMask, ULONG ulTier) { return ulDzmemOffset(&ppdev->pDirectDraw->zmask, hZMask, ulTier); }
ULONG ulDdHslZMaskSize(PDEV* ppdev, ULONG hZMask, ULONG ulTier) { return ulDzmemSize(&ppdev->pDirectDraw->zmask, hZMask, ulTier); }

VOID vDdHslCopyRect(RECTL* prclDst, const RECTL* prclSrc) { *prclDst = *prclSrc; }
