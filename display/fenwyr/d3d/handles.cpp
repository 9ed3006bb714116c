// Surfaces named by handle: the driver-wide table of DirectDraw locals, each with its table from
// handle to record, the Miscellaneous2 callbacks that keep them, and the texture-stage check.
#include <cstring>

#include "fenwyr/d3d/d3d.h"

namespace {

// A slot is free while its lpDDLcl is null. Word 0 of pulTable holds the table's size in entries,
// so records start at handle 1 and handle 0 never names a surface.
LOCALSLOT LocalSlots[LOCAL_SLOTS];

ULONG ulSlotIndex(const LOCALSLOT* pslot) { return static_cast<ULONG>(pslot - LocalSlots); }

// Frees a record and its smaller levels; a null chain is fine. The link is read before the record
// that holds it is freed.
VOID vFreeChain(SURFHANDLE* psh) {
    while (psh) {
        SURFHANDLE* pnext = psh->pNextLevel;
        EngFreeMem(psh);
        psh = pnext;
    }
}

// Finds the local's slot or claims a free one, grows the table if the handle lies past its end,
// and stores the record there. On FALSE the record has not been stored and still belongs to the
// caller.
BOOL bStoreSurfHandle(DD_DIRECTDRAW_LOCAL* lpDDLcl, DD_SURFACE_LOCAL* plcl, SURFHANDLE* psh) {
    const ULONG h = plcl->lpSurfMore->dwSurfaceHandle;
    LOCALSLOT* pslot = pFindLocalSlot(lpDDLcl);
    if (!pslot) {
        for (LOCALSLOT& s : LocalSlots)
            if (!s.lpDDLcl) {
                pslot = &s;
                break;
            }
        if (!pslot) return FALSE;
        pslot->lpDDLcl = lpDDLcl;
    }
    ULONG* pul = pslot->pulTable;
    if (!pul || h >= pul[0]) {
        // The size becomes the smallest multiple of the step that is greater than h: h =
        // HANDLE_TABLE_STEP - 1 gives one step, h = HANDLE_TABLE_STEP gives two. Index h is
        // therefore inside the new table.
        const ULONG n = (h + HANDLE_TABLE_STEP) / HANDLE_TABLE_STEP * HANDLE_TABLE_STEP;
        auto* pulNew = static_cast<ULONG*>(EngAllocMem(FL_ZERO_MEMORY, n * sizeof(ULONG), ALLOC_TAG));
        if (!pulNew) return FALSE;
        if (pul) {
            // The copy brings the old size along in word 0, so the new size has to be written
            // after it. Entries past the old end stay zero from the allocation, which lookups read
            // as no record.
            std::memcpy(pulNew, pul, pul[0] * sizeof(ULONG));
            EngFreeMem(pul);
        }
        pulNew[0] = n;
        pslot->pulTable = pul = pulNew;
    }
    // Records are kept as 32-bit words, so this relies on their addresses fitting in a ULONG.
    pul[h] = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(psh));
    psh->ulSlot = ulSlotIndex(pslot);
    return TRUE;
}

// Fills the fields that belong to a single level, for the top surface and for attached ones alike.
// It leaves ulSlot, cTopMipMaps and the link to the next level to vFillSurfHandle and
// bStoreSurfHandle.
VOID vFillLevel(SURFHANDLE* psh, DD_SURFACE_LOCAL* plcl, PDEV* ppdev) {
    DD_SURFACE_GLOBAL* pgbl = plcl->lpGbl;
    psh->ppdev = ppdev;
    psh->ulWidth = pgbl->wWidth, psh->ulHeight = pgbl->wHeight;
    psh->cBitsPerTexel = pgbl->ddpfSurface.dwRGBBitCount;
    // A nonzero divisor marks a compressed surface in system memory, whose size is converted to
    // texels. For DXT1 a stored 128 by 16 becomes 64 by 64 at 4 bits; for DXT5 a stored 256 by 16
    // becomes 64 by 64 at 8 bits.
    if (const ULONG div = ulSystemBlockDivisor(plcl->ddsCaps.dwCaps, pgbl->ddpfSurface))
        psh->ulWidth = pgbl->wWidth / div, psh->ulHeight = pgbl->wHeight * 4, psh->cBitsPerTexel = 2 * div;
    psh->ulHandle = plcl->lpSurfMore->dwSurfaceHandle;
    psh->lPitch = pgbl->lPitch;
    psh->ulCaps = plcl->ddsCaps.dwCaps;
    // With fewer than two levels the mipmap bit is dropped, and vFillSurfHandle then does not walk
    // the attachments.
    if (plcl->lpSurfMore->dwMipMapCount < 2) psh->ulCaps &= ~DDSCAPS_MIPMAP;
    psh->ulCaps2 = plcl->lpSurfMore->ddsCapsEx.dwCaps2;
    psh->ulLocalFlags = plcl->dwFlags;
    psh->ulKeyLow = plcl->ddckCKSrcBlt.dwColorSpaceLowValue;
    psh->ulKeyHigh = plcl->ddckCKSrcBlt.dwColorSpaceHighValue;
    psh->fpVidMem = static_cast<ULONG>(pgbl->fpVidMem);
    psh->fpHeapOffset = static_cast<ULONG>(pgbl->fpHeapOffset);
    psh->fpHeapStart = pgbl->lpVidMemHeap && !(plcl->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY)
                           ? static_cast<ULONG>(pgbl->lpVidMemHeap->fpStart)
                           : 0;
    psh->ddpf = pgbl->ddpfSurface;
    psh->psp = psurfpriv(pgbl);
    psh->ulNodeOffset = psh->psp && psh->psp->pnode ? psh->psp->pnode->ulAlignedOffset : 0;
    psh->aulCleared[0] = psh->aulCleared[1] = 0;
    if (plcl->ddsCaps.dwCaps & DDSCAPS_EXECUTEBUFFER) {
        psh->fpBuffer = psh->fpVidMem;
        psh->cjBuffer = static_cast<ULONG>(pgbl->lPitch);
    }
    psh->cLevelMipMaps = plcl->lpSurfMore->dwMipMapCount;
    psh->ulNonLocalAddress = psh->psp && psh->psp->pvUser ? psh->psp->agp.ulDeviceAddress : 0;
}

// Fills the top record, then follows the first attachment of each surface and builds a linked
// record per mip level, reusing links that exist. psh->ulSlot and plcl->dwReserved1 must be set
// before the call, since both are handed down to the levels.
VOID vFillSurfHandle(SURFHANDLE* psh, DD_SURFACE_LOCAL* plcl, PDEV* ppdev) {
    vFillLevel(psh, plcl, ppdev);
    psh->cTopMipMaps = psh->cLevelMipMaps;
    if (plcl->dwFlags & DDRAWISURF_HASCKEYSRCBLT) {
        psh->ulKeyLow0 = plcl->ddckCKSrcBlt.dwColorSpaceLowValue;
        psh->ulKeyHigh0 = plcl->ddckCKSrcBlt.dwColorSpaceHighValue;
        psh->bKeyValid = 1;
        psh->ulKeyWord = 0;
    }
    if (!(psh->ulCaps & DDSCAPS_MIPMAP)) return;
    SURFHANDLE* pprev = psh;
    DD_SURFACE_LOCAL* pcur = plcl;
    while (pcur->lpAttachList && pcur->lpAttachList->lpAttached) {
        DD_SURFACE_LOCAL* pnext = pcur->lpAttachList->lpAttached;
        // The slot index goes to the attached surface too, so that a later lookup starting from
        // that level finds the right table.
        pnext->dwReserved1 = pcur->dwReserved1;
        SURFHANDLE* plevel = pprev->pNextLevel;
        if (!plevel) plevel = static_cast<SURFHANDLE*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(SURFHANDLE), ALLOC_TAG));
        // Running out of memory ends the chain here without an error; the levels built so far stay
        // usable.
        if (!plevel) break;
        vFillLevel(plevel, pnext, ppdev);
        plevel->cBitsPerTexel = psh->cBitsPerTexel;
        plevel->cTopMipMaps = psh->cTopMipMaps;
        plevel->ulSlot = psh->ulSlot;
        pprev->pNextLevel = plevel;
        pprev = plevel, pcur = pnext;
    }
    // Records left over from a longer chain are released, and the link is cleared so that nothing
    // points at them.
    vFreeChain(pprev->pNextLevel);
    pprev->pNextLevel = nullptr;
}

VOID vClearEntry(DD_DIRECTDRAW_LOCAL* lpDDLcl, ULONG h) {
    if (LOCALSLOT* pslot = pFindLocalSlot(lpDDLcl))
        if (pslot->pulTable && h < pslot->pulTable[0]) pslot->pulTable[h] = 0;
}

// Replaces whatever the handle named before with a new record. A zero handle is accepted and
// ignored, and E_OUTOFMEMORY leaves the handle with no record.
HRESULT hrUpdateSurfHandle(PDEV* ppdev, DD_DIRECTDRAW_LOCAL* lpDDLcl, DD_SURFACE_LOCAL* plcl) {
    const ULONG h = plcl->lpSurfMore->dwSurfaceHandle;
    if (!h) return S_OK;
    SURFHANDLE* pold = pLocalSurfHandle(lpDDLcl, h);
    if (pold) {
        // The entry is cleared before the chain is freed, because the early returns below may
        // leave without storing a new record.
        vClearEntry(lpDDLcl, h);
        vFreeChain(pold);
    }
    // A system-memory surface without an address gets no new record; dropping the old one was all
    // there was to do.
    if ((plcl->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) && !plcl->lpGbl->fpVidMem) return S_OK;
    auto* psh = static_cast<SURFHANDLE*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(SURFHANDLE), ALLOC_TAG));
    if (!psh || !bStoreSurfHandle(lpDDLcl, plcl, psh)) {
        if (psh) EngFreeMem(psh);
        return E_OUTOFMEMORY;
    }
    // This must come before vFillSurfHandle, which copies the word to the attached levels.
    plcl->dwReserved1 = psh->ulSlot;
    vFillSurfHandle(psh, plcl, ppdev);
    return S_OK;
}

// For a surface in a flip chain, attachments without the flip bit, such as a depth buffer, are
// passed over. For others the first attachment is taken as it is. Null means there is nowhere to
// go on to.
DD_SURFACE_LOCAL* pNextFlipSurface(DD_SURFACE_LOCAL* plcl) {
    for (DD_ATTACHLIST* pal = plcl->lpAttachList; pal; pal = pal->lpLink)
        if (!(plcl->ddsCaps.dwCaps & DDSCAPS_FLIP) || (pal->lpAttached && (pal->lpAttached->ddsCaps.dwCaps & DDSCAPS_FLIP)))
            return pal->lpAttached;
    return nullptr;
}

}  // namespace

// Zero tells the caller to leave the surface's size alone. Twice a nonzero result is the bits per
// texel: 4 for DXT1, 8 for DXT2 to DXT5.
ULONG ulSystemBlockDivisor(DWORD dwCaps, const DDPIXELFORMAT& pf) {
    if (!(dwCaps & DDSCAPS_SYSTEMMEMORY) || !(pf.dwFlags & DDPF_FOURCC)) return 0;
    if (pf.dwFourCC == MAKEFOURCC('D', 'X', 'T', '1')) return 2;
    return pf.dwFourCC >= MAKEFOURCC('D', 'X', 'T', '2') && pf.dwFourCC <= MAKEFOURCC('D', 'X', 'T', '5') ? 4 : 0;
}

LOCALSLOT* pFindLocalSlot(DD_DIRECTDRAW_LOCAL* lpDDLcl) {
    // Free slots hold a null local, so without this test a null argument would match one of them.
    if (!lpDDLcl) return nullptr;
    for (LOCALSLOT& s : LocalSlots)
        if (s.lpDDLcl == lpDDLcl) return &s;
    return nullptr;
}

// The caller must rule out handle 0 first: word 0 is the table's size and would come back as if it
// were a record.
SURFHANDLE* pLocalSurfHandle(DD_DIRECTDRAW_LOCAL* lpDDLcl, ULONG handle) {
    LOCALSLOT* pslot = pFindLocalSlot(lpDDLcl);
    if (!pslot || !pslot->pulTable || handle >= pslot->pulTable[0]) return nullptr;
    return reinterpret_cast<SURFHANDLE*>(static_cast<ULONG_PTR>(pslot->pulTable[handle]));
}

// The same lookup through the slot a context already holds, which saves the search. Handle 0 is
// refused here, so an unset texture state simply gives null.
SURFHANDLE* pSurfHandleLookup(ULONG handle, const D3DCONTEXT* pctx) {
    const LOCALSLOT* pslot = pctx->pLocalSlot;
    if (!handle || !pslot || !pslot->pulTable || handle >= pslot->pulTable[0]) return nullptr;
    return reinterpret_cast<SURFHANDLE*>(static_cast<ULONG_PTR>(pslot->pulTable[handle]));
}

namespace {

// The record of a surface local by its handle and the slot its word names, both checked: a surface
// never announced, or a word that is no slot, has none.
SURFHANDLE* pSurfHandleOfLocal(DD_SURFACE_LOCAL* plcl) {
    const ULONG h = plcl->lpSurfMore ? plcl->lpSurfMore->dwSurfaceHandle : 0;
    if (!h || plcl->dwReserved1 >= LOCAL_SLOTS) return nullptr;
    LOCALSLOT& slot = LocalSlots[plcl->dwReserved1];
    return slot.lpDDLcl ? pLocalSurfHandle(slot.lpDDLcl, h) : nullptr;
}

}  // namespace

VOID vFreeSurfHandleOf(DD_SURFACE_LOCAL* plcl) {
    SURFHANDLE* psh = pSurfHandleOfLocal(plcl);
    // The record is freed only if it still describes this surface, by memory address and private
    // data. A handle whose record was since filled for another surface keeps it.
    if (!psh || psh->fpVidMem != static_cast<ULONG>(plcl->lpGbl->fpVidMem) || psh->psp != psurfpriv(plcl)) return;
    LocalSlots[plcl->dwReserved1].pulTable[plcl->lpSurfMore->dwSurfaceHandle] = 0;
    vFreeChain(psh);
}

VOID vSetTextureColorKey(DD_SURFACE_LOCAL* plcl, const DDCOLORKEY& ck) {
    SURFHANDLE* psh = pSurfHandleOfLocal(plcl);
    if (!psh) return;
    // The key is marked invalid first, so a surface whose key flag is gone leaves with no valid
    // key.
    psh->ulKeyWord = 0;
    psh->bKeyValid = 0;
    if (!(plcl->dwFlags & DDRAWISURF_HASCKEYSRCBLT)) return;
    psh->ulLocalFlags |= DDRAWISURF_HASCKEYSRCBLT;
    psh->ulKeyLow = psh->ulKeyLow0 = ck.dwColorSpaceLowValue;
    psh->ulKeyHigh = psh->ulKeyHigh0 = ck.dwColorSpaceHighValue;
    psh->bKeyValid = 1;
}

DWORD APIENTRY CreateSurfaceEx(PDD_CREATESURFACEEXDATA pd) {
    pd->ddRVal = S_OK;
    DD_SURFACE_LOCAL* plcl = pd->lpDDSLcl;
    DD_DIRECTDRAW_LOCAL* lpDDLcl = pd->lpDDLcl;
    constexpr DWORD kKinds = DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER | DDSCAPS_EXECUTEBUFFER;
    if (!plcl || !lpDDLcl || !(plcl->ddsCaps.dwCaps & kKinds)) return DDHAL_DRIVER_HANDLED;
    PDEV* ppdev = ppdevOf(lpDDLcl->lpGbl);
    // The walk ends when a surface has no handle; the guard bounds it at 4096 surfaces if the
    // attachments never lead back to the start.
    for (ULONG guard = 0; plcl && plcl->lpSurfMore->dwSurfaceHandle && guard < 4096; ++guard) {
        pd->ddRVal = hrUpdateSurfHandle(ppdev, lpDDLcl, plcl);
        // A mipmap stops the walk because hrUpdateSurfHandle has already gone through its levels.
        if (pd->ddRVal || (plcl->ddsCaps.dwCaps & DDSCAPS_MIPMAP) ||
            (plcl->lpSurfMore->ddsCapsEx.dwCaps2 & DDSCAPS2_CUBEMAP) || !plcl->lpAttachList)
            break;
        DD_SURFACE_LOCAL* pnext = (ppdev->flAppCompat2 & AC2_FLIP_CHAIN_EX) ? pNextFlipSurface(plcl)
                                                                            : plcl->lpAttachList->lpAttached;
        if (pnext == pd->lpDDSLcl) break;  // a flip chain comes back to its start
        plcl = pnext;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DestroyDDLocal(PDD_DESTROYDDLOCALDATA pd) {
    if (LOCALSLOT* pslot = pFindLocalSlot(pd->pDDLcl)) {
        if (ULONG* pul = pslot->pulTable) {
            // Starts at 1 because word 0 is the size. Empty entries are null, which vFreeChain
            // accepts.
            for (ULONG h = 1; h < pul[0]; ++h) vFreeChain(reinterpret_cast<SURFHANDLE*>(static_cast<ULONG_PTR>(pul[h])));
            EngFreeMem(pul);
        }
        if (pslot->pulSecond) EngFreeMem(pslot->pulSecond);
        *pslot = {};
    }
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetDriverState(PDD_GETDRIVERSTATEDATA pd) {
    pd->ddRVal = E_NOTIMPL;
    return DDHAL_DRIVER_NOTHANDLED;
}

namespace {

// The colour and alpha operation pairs the two units cannot combine.
bool bOpsConflict(ULONG o0, ULONG o1) {
    // The test is not symmetric: MODULATE2X and MODULATE4X clash only in the first unit, while
    // ADDSIGNED and ADDSIGNED2X clash in either. MODULATE2X followed by MODULATE is refused;
    // SELECTARG1 followed by MODULATE2X passes.
    if (o0 == D3DTOP_MODULATE2X || o0 == D3DTOP_MODULATE4X || o0 == D3DTOP_ADDSIGNED) return o1 != D3DTOP_DISABLE;
    if (o1 == D3DTOP_ADDSIGNED) return o0 != D3DTOP_DISABLE;
    if (o0 == D3DTOP_ADDSIGNED2X) return o1 != D3DTOP_DISABLE;
    if (o1 == D3DTOP_ADDSIGNED2X) return o0 != D3DTOP_DISABLE;
    return false;
}

}  // namespace

DWORD APIENTRY ValidateTextureStageState(LPD3DNTHAL_VALIDATETEXTURESTAGESTATEDATA pd) {
    D3DCONTEXT* pctx = pctxOf(pd->dwhContext);
    if (!pctx) {
        pd->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    pd->dwNumPasses = 1;
    pd->ddrval = DD_OK;
    SURFHANDLE* ptex[2] = {pSurfHandleLookup(pctx->dwTss[0][D3DTSS_TEXTUREMAP], pctx),
                           pSurfHandleLookup(pctx->dwTss[1][D3DTSS_TEXTUREMAP], pctx)};
    for (SURFHANDLE* p : ptex)
        if (p && (p->ulCaps & DDSCAPS_SYSTEMMEMORY)) {
            // This refusal leaves dwNumPasses at 1, unlike those that go through refuse, which set
            // it to 0.
            pd->ddrval = D3DERR_WRONGTEXTUREFORMAT;
            return DDHAL_DRIVER_HANDLED;
        }
    auto refuse = [&](HRESULT hr) {
        pd->dwNumPasses = 0;
        pd->ddrval = hr;
        return DDHAL_DRIVER_HANDLED;
    };
    if (ptex[0] && ptex[1] && (ptex[0]->bMipUnusable || ptex[1]->bMipUnusable)) return refuse(D3DERR_CONFLICTINGTEXTUREFILTER);
    for (ULONG s = 0; s < 2; ++s) {
        const ULONG* t = pctx->dwTss[s];
        if (t[D3DTSS_MAGFILTER] > 4 || t[D3DTSS_MINFILTER] > 4) {
            pd->ddrval = D3DERR_CONFLICTINGTEXTUREFILTER;
            return DDHAL_DRIVER_HANDLED;
        }
        const ULONG c = t[D3DTSS_COLOROP], a = t[D3DTSS_ALPHAOP];
        // The accepted colour operations are the ones dwTextureOpCaps advertises as 0x1EFFFF,
        // where bit op - 1 stands for an operation: 1 to 16 and 18 to 21, with bit 16 clear for
        // 17. The two must change together.
        if (c < 1 || c > 21 || c == 17) return refuse(D3DERR_UNSUPPORTEDCOLOROPERATION);
        if (a < 1 || a > 16) return refuse(D3DERR_UNSUPPORTEDALPHAOPERATION);
        if (t[D3DTSS_COLORARG1] == D3DTA_SPECULAR) return refuse(D3DERR_UNSUPPORTEDCOLORARG);
        if (t[D3DTSS_ALPHAARG1] == D3DTA_SPECULAR) return refuse(D3DERR_UNSUPPORTEDALPHAARG);
    }
    const ULONG c0 = pctx->dwTss[0][D3DTSS_COLOROP], c1 = pctx->dwTss[1][D3DTSS_COLOROP];
    if (bOpsConflict(c0, c1)) return refuse(D3DERR_UNSUPPORTEDCOLOROPERATION);
    if (bOpsConflict(pctx->dwTss[0][D3DTSS_ALPHAOP], pctx->dwTss[1][D3DTSS_ALPHAOP]))
        return refuse(D3DERR_UNSUPPORTEDALPHAOPERATION);
    // D3DTOP values the second stage may not use after MODULATE. 7, ADD, passes; 8 and 9, the
    // signed adds, need no entry because bOpsConflict has already refused them.
    static const ULONG kAfterModulate[] = {4, 5, 6, 10, 11, 12, 13, 14, 18, 19, 20};
    if (c0 == D3DTOP_MODULATE)
        for (ULONG o : kAfterModulate)
            if (c1 == o) return refuse(D3DERR_UNSUPPORTEDCOLOROPERATION);
    return DDHAL_DRIVER_HANDLED;
}

ULONG ulDx8FilterToDx7(ULONG state, ULONG value) {
    switch (state) {
    case D3DTSS_MAGFILTER: {
        // Indexed by the DirectX 8 filter. Point and linear keep their numbers, but anisotropic
        // moves from 3 to 5 and the two cubic filters from 4 and 5 to 3 and 4.
        static const ULONG kMag[] = {0, 1, 2, 5, 3, 4};
        return value < 6 ? kMag[value] : 0;
    }
    case D3DTSS_MINFILTER: return value == 1 || value == 2 ? value : value == 4 ? 3 : 0;
    // DirectX 7 counts its mip filters from 1, so none, point and linear move up by one.
    case D3DTSS_MIPFILTER: return value < 3 ? value + 1 : 0;
    default: return 0;
    }
}
