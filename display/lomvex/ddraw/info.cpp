// GetDriverInfo by GUID, the three NT callbacks, and DirectDraw surfaces wrapped for GDI.
#include <algorithm>
#include <cstring>

#include "lomvex/d3d/d3d.h"
#include "lomvex/ddraw/dd.h"
#include "lomvex/ddraw/info.h"
#include "lomvex/video/mocomp.h"

// Answers capability and callback queries by GUID, serves the exclusive-mode, GDI-surface and
// memory-release callbacks, and wraps DirectDraw surfaces as bitmaps that GDI can draw on.
// DdGetDriverInfo builds most replies on the stack and copies out no more than the caller has room
// for. It depends on flDDCaps and gaulRops, which the HAL information query fills in. Entering
// exclusive mode and releasing memory both work by moving device bitmaps out of video memory.
extern DWORD gaulRops[8];

namespace {
// Four bytes of size, 12 of surface caps and 24 for one heap restriction.
constexpr DWORD kMoreCapsHead = 40;

bool bIs(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Copies min(expected, size) bytes of the reply block.
VOID vReply(DD_GETDRIVERINFODATA* lpData, const void* pv, DWORD cj) {
    std::memcpy(lpData->lpvData, pv, std::min(lpData->dwExpectedSize, cj));
}
}  // namespace

DWORD APIENTRY DdGetDriverInfo(DD_GETDRIVERINFODATA* lpData) {
    PDEV* ppdev = ppdevOf(static_cast<DHPDEV>(lpData->dhpdev));
    const GUID& g = lpData->guidInfo;
    const BOOL bAgp = (ppdev->flDDCaps & DDCAPS_LV_AGP) != 0, bStereo = (ppdev->flDDCaps & DDCAPS_LV_STEREO) != 0;
    // The answer unless a branch replaces it: an unknown GUID, or an AGP or stereo query without
    // that capability, falls through with this result.
    lpData->ddRVal = DDERR_CURRENTLYNOTAVAIL;
    // The branches below use lpvData without testing it again.
    if (!lpData->lpvData) return DDHAL_DRIVER_HANDLED;
    if (bIs(g, GUID_D3DExtendedCaps)) {
        vDebugPrint(0, "GetDriverInfo ExtendCaps  \n");
        D3DHAL_D3DEXTENDEDCAPS c = d3dExtendedCaps();
        // The size inside the block is cut to the caller's buffer as well, so it never claims more
        // than was copied.
        c.dwSize = std::min<DWORD>(lpData->dwExpectedSize, sizeof c);
        vReply(lpData, &c, sizeof c);
        lpData->dwActualSize = c.dwSize;
        lpData->ddRVal = DD_OK;
    } else if (bIs(g, GUID_ZPixelFormats)) {
        vReply(lpData, pvD3DZPixelFormats(), D3D_ZFORMATS_BYTES);
        // The size answered is what the count covers: a reader sizes the list by both.
        DWORD count;
        std::memcpy(&count, pvD3DZPixelFormats(), sizeof count);
        // The list begins with its count: three formats take 4 + 3 * 32 = 100 bytes, or fewer if
        // the buffer is shorter.
        lpData->dwActualSize = std::min<DWORD>(lpData->dwExpectedSize, sizeof count + count * sizeof(DDPIXELFORMAT));
        lpData->ddRVal = DD_OK;
    } else if (bIs(g, GUID_Miscellaneous2Callbacks)) {
        DD_MISCELLANEOUS2CALLBACKS c{};
        c.dwSize = sizeof c;
        c.dwFlags = DDHAL_MISC2CB32_CREATESURFACEEX | DDHAL_MISC2CB32_GETDRIVERSTATE | DDHAL_MISC2CB32_DESTROYDDLOCAL;
        c.CreateSurfaceEx = DdCreateSurfaceEx;
        c.GetDriverState = DdGetDriverState;
        c.DestroyDDLocal = DdDestroyDDLocal;
        vReply(lpData, &c, sizeof c);
        lpData->dwActualSize = sizeof c;
        lpData->ddRVal = DD_OK;
    } else if (bIs(g, GUID_D3DCallbacks3)) {
        vDebugPrint(0, "GetDriverInfo Callback3\n");
        D3DNTHAL_CALLBACKS3 c{};
        c.dwSize = std::min<DWORD>(lpData->dwExpectedSize, sizeof c);
        c.dwFlags = D3DHAL3_CB32_VALIDATETEXTURESTAGESTATE | D3DHAL3_CB32_DRAWPRIMITIVES2;
        c.ValidateTextureStageState = D3dValidateTextureStageState;
        // The entry point is fixed when the caller asks; a later change of glD3DCommandMode does
        // not reach a table already handed out.
        c.DrawPrimitives2 = glD3DCommandMode == 0 ? D3dDrawPrimitives2 : D3dDrawPrimitives2Direct;
        vReply(lpData, &c, sizeof c);
        lpData->dwActualSize = sizeof c;
        lpData->ddRVal = DD_OK;
    } else if (bIs(g, GUID_D3DParseUnknownCommandCallback)) {
        vDebugPrint(0, "GetDriverInfo ParseUnknownCommandCallback\n");
        // Here lpvData is not a buffer but the callback's own address, so it is stored and nothing
        // is copied.
        gpfnParseUnknownCommand = reinterpret_cast<PFND3DPARSEUNKNOWNCOMMAND>(lpData->lpvData);
        lpData->ddRVal = DD_OK;
    } else if (bIs(g, GUID_UpdateNonLocalHeap) && bAgp) {
        // This query brings data in rather than out. A block that ends before ulPolicyMaxBytes is
        // refused with the default error, and the stored addresses stay as they were.
        if (lpData->dwExpectedSize < offsetof(DD_UPDATENONLOCALHEAPDATA, ulPolicyMaxBytes)) return DDHAL_DRIVER_HANDLED;
        auto* p = static_cast<DD_UPDATENONLOCALHEAPDATA*>(lpData->lpvData);
        // Both entries take the same base, so either index gives the same translation until one is
        // changed.
        ppdev->fpGartLin[0] = ppdev->fpGartLin[1] = p->fpGARTLin;
        ppdev->fpGartDev[0] = ppdev->fpGartDev[1] = p->fpGARTDev;
        vDebugPrint(0, "GUID_UpdateNonLocalHeap\n");
        vDebugPrint(0, "GartLin: 0x%x, GartDev: 0x%x\n", p->fpGARTLin, p->fpGARTDev);
        lpData->ddRVal = DD_OK;
    } else if (bIs(g, GUID_NonLocalVidMemCaps) && bAgp) {
        vDebugPrint(3, "  GUID_DDNonLocalVidMemCaps\n");
        DD_NONLOCALVIDMEMCAPS c{};
        c.dwSize = sizeof c;
        c.dwNLVBCaps = 0x14C201C1;
        c.dwNLVBCaps2 = 0x210C0;
        c.dwNLVBCKeyCaps = 0x603;
        // The same table the HAL information reports, so both paths offer equal raster operations.
        std::memcpy(c.dwNLVBRops, gaulRops, sizeof gaulRops);
        vReply(lpData, &c, sizeof c);
        lpData->dwActualSize = sizeof c;
        lpData->ddRVal = DD_OK;
    } else if (bIs(g, GUID_ColorControlCallbacks)) {
        vDebugPrint(0, "GetDriverInfo ColorControlCallback\n");
        DD_COLORCONTROLCALLBACKS c{};
        c.dwSize = sizeof c;
        c.dwFlags = DDHAL_COLOR_COLORCONTROL;
        c.ColorControl = DdColorControl;
        vReply(lpData, &c, sizeof c);
        lpData->dwActualSize = sizeof c;
        lpData->ddRVal = DD_OK;
    } else if (bIs(g, GUID_NTCallbacks)) {
        DD_NTCALLBACKS c{};
        c.dwSize = std::min<DWORD>(lpData->dwExpectedSize, sizeof c);
        c.dwFlags = DDHAL_NTCB32_FREEDRIVERMEMORY | DDHAL_NTCB32_SETEXCLUSIVEMODE | DDHAL_NTCB32_FLIPTOGDISURFACE;
        c.FreeDriverMemory = DdFreeDriverMemory;
        c.SetExclusiveMode = DdSetExclusiveMode;
        c.FlipToGDISurface = DdFlipToGDISurface;
        vReply(lpData, &c, sizeof c);
        lpData->ddRVal = DD_OK;
    } else if (bIs(g, GUID_DDMoreSurfaceCaps) && bStereo) {
        // The header and the first heap restriction, then every further restriction zeroed.
        if (lpData->dwExpectedSize < sizeof(DWORD)) return DDHAL_DRIVER_HANDLED;
        BYTE ab[kMoreCapsHead] = {};
        auto* c = reinterpret_cast<DD_MORESURFACECAPS*>(ab);
        // Names the caller's full size, not the 40 bytes built here. With 64 expected, 40 come
        // from this block and the last 24 stay zero from the memset.
        c->dwSize = lpData->dwExpectedSize;
        c->ddsCapsMore.dwCaps2 = DDSCAPS2_STEREOSURFACELEFT;
        std::memset(lpData->lpvData, 0, lpData->dwExpectedSize);
        vReply(lpData, ab, kMoreCapsHead);
        lpData->dwActualSize = lpData->dwExpectedSize;
        lpData->ddRVal = DD_OK;
    } else if (bIs(g, GUID_DDStereoMode) && bStereo && lpData->dwExpectedSize >= 4) {
        lpData->dwActualSize = 24;
        lpData->ddRVal = DD_OK;
    } else if (bIs(g, GUID_MotionCompCallbacks)) {
        vHandOutMoComp(ppdev, lpData);
    }
    return DDHAL_DRIVER_HANDLED;
}

// Entering clears device bitmaps out of video memory to make room for the application; leaving
// puts the display start back to zero.
DWORD APIENTRY DdSetExclusiveMode(PDD_SETEXCLUSIVEMODEDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    ppdev->bExclusiveMode = lpData->dwEnterExcl;
    if (lpData->dwEnterExcl) {
        bMoveAllDFBsOut(ppdev);
    } else {
        // The start address is written directly, so queued work, flips included, must finish first
        // or it could change the address again.
        vSpinWhileBusy(ppdev);
        vReg32(ppdev->pjMmio + 0x8540, 0);
    }
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// Only ends stereo. The not-handled result leaves the flip itself to the runtime.
DWORD APIENTRY DdFlipToGDISurface(PDD_FLIPTOGDISURFACEDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    if (ppdev->bStereoActive) {
        ppdev->bStereoActive = 0;
        vStereoOff(ppdev);
    }
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_NOTHANDLED;
}

// DD_OK tells the runtime that memory was released and the allocation is worth another try. It is
// given only if the cache held something and the move succeeded; an empty cache skips the move and
// reports out of memory.
DWORD APIENTRY DdFreeDriverMemory(PDD_FREEDRIVERMEMORYDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    lpData->ddRVal = DDERR_OUTOFMEMORY;
    if (bBitmapCacheHolds(ppdev) && bMoveAllDFBsOut(ppdev)) lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// Wraps an existing surface without copying its pixels. A null return means the surface cannot be
// wrapped; on success the OH belongs to the new bitmap, and on each failure it is freed here.
HBITMAP APIENTRY DrvDeriveSurface(DD_DIRECTDRAW_GLOBAL* pDirectDraw, DD_SURFACE_LOCAL* pSurface) {
    PDEV* ppdev = ppdevOf(static_cast<DHPDEV>(pDirectDraw->dhpdev));
    DD_SURFACE_GLOBAL* g = pSurface->lpGbl;
    // Non-local memory does not lie within pjVideoRam, so the address computed below would be
    // wrong for it.
    if (pSurface->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) return nullptr;
    // The bitmap is created in the display's format, so the depth must match: cjPixel of 2 accepts
    // only 16 bits.
    if (g->ddpfSurface.dwRGBBitCount != ppdev->cjPixel * 8) return nullptr;
    OH* poh = static_cast<OH*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(OH), ALLOC_TAG));
    if (!poh) return nullptr;
    SIZEL sizl = {static_cast<LONG>(g->wWidth), static_cast<LONG>(g->wHeight)};
    HBITMAP hbm = EngCreateDeviceBitmap(reinterpret_cast<DHSURF>(poh), sizl, ppdev->iBitmapFormat);
    if (!hbm) {
        EngFreeMem(poh);
        return nullptr;
    }
    BOOL bManaged = pSurface->lpSurfMore && (pSurface->lpSurfMore->ddsCapsEx.dwCaps2 & DDSCAPS2_TEXTUREMANAGE);
    // A managed texture keeps a full address in fpVidMem, while other surfaces hold an offset from
    // the start of video memory. Without lpSurfMore the surface counts as unmanaged.
    BYTE* pjScan0 = bManaged ? reinterpret_cast<BYTE*>(g->fpVidMem) : ppdev->pjVideoRam + g->fpVidMem;
    // This gives the bitmap its bits, its pitch and the driver's hooks; until then it has no
    // pixels behind it.
    if (!EngModifySurface(reinterpret_cast<HSURF>(hbm), ppdev->hdevEng, ppdev->flHooks, MS_NOTSYSTEMMEMORY,
                          reinterpret_cast<DHSURF>(poh), pjScan0, g->lPitch, nullptr)) {
        // The bitmap refers to the OH, so it is deleted first and the OH freed after it.
        EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
        EngFreeMem(poh);
        return nullptr;
    }
    // Filled in only once nothing can fail any more, so the error paths have just the allocation
    // to undo.
    poh->cx = g->wWidth;
    poh->cy = g->wHeight;
    poh->flType = OH_DERIVED;
    poh->ppdev = ppdev;
    poh->hsurf = reinterpret_cast<HSURF>(hbm);
    // Holds fpVidMem as it stands, which for a managed texture is an address and not an offset.
    poh->offset = g->fpVidMem;
    poh->lDelta = g->lPitch;
    return hbm;
}
