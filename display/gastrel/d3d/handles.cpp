// Surface handles: one table per device of pairs {DirectDraw local, handle array}, the objects
// registered under each CreateSurfaceEx number, and the release of a local's handles.
#include <cstring>

#include "gastrel/core/debug.h"
#include "gastrel/d3d/d3d.h"

namespace {

// Keeps, for each DirectDraw local, an array that maps surface handles to driver-made objects
// describing the surfaces. CreateSurfaceEx collects a chain of attached surfaces and registers an
// object for each until a stop condition; the object's layout follows from the surface being a
// video texture, a system texture or something else. pD3DLookupHandle reads the array through the
// pair a context holds. The table owns arrays and objects: vD3DReleaseSurfaceHandle frees one
// object, and DestroyDDLocal frees a local's whole array and, after the last local, the table. The
// device and the DirectDraw global both point at that table and must agree.
ULONG caps2_of(const DD_SURFACE_LOCAL* lcl) { return lcl->lpSurfMore ? lcl->lpSurfMore->ddsCapsEx.dwCaps2 : 0; }
// Zero means no handle, both for a surface without lpSurfMore and for the lookups that receive the
// result.
ULONG handle_of(const DD_SURFACE_LOCAL* lcl) { return lcl->lpSurfMore ? lcl->lpSurfMore->dwSurfaceHandle : 0; }
// Used twice by CreateSurfaceEx: such a surface is not traced back to the head of its chain, and
// registering one ends the walk.
BOOL bEndsWalk(const DD_SURFACE_LOCAL* lcl) { return (caps2_of(lcl) & (DDSCAPS2_MIPMAPSUBLEVEL | DDSCAPS2_CUBEMAP)) != 0; }

// Entry 0 of the array holds its capacity, so handle 0 can never name an object and valid handles
// lie strictly below that entry. A missing pair or array gives nullptr as well.
PVOID object_at(D3DHANDLEPAIR* pPair, ULONG h) {
    if (!pPair || !pPair->pulHandles || h == 0 || h >= pPair->pulHandles[0]) return nullptr;
    return reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pPair->pulHandles[h]));
}

// Clearing the entry after the free makes a repeated release harmless and stops later lookups from
// finding the old object. An empty or out-of-range handle does nothing.
void free_object(D3DHANDLEPAIR* pPair, ULONG h) {
    if (PVOID p = object_at(pPair, h)) {
        bDdHslSharedMemFree(p);
        pPair->pulHandles[h] = 0;
    }
}

// Looks in the DirectDraw global first, then in the device, and allocates only when bMake is set.
// Whatever it finds is written back to both places, so the next call from either side meets the
// same table.
D3DHANDLETABLE* table_of(D3DDEVICEDATA* pDev, DD_DIRECTDRAW_GLOBAL* pGbl, BOOL bMake) {
    auto* pTable = reinterpret_cast<D3DHANDLETABLE*>(pGbl ? pGbl->dwReserved2 : 0);
    if (!pTable) pTable = pDev->pHandleTable;
    if (!pTable && bMake) pTable = static_cast<D3DHANDLETABLE*>(pDdHslSharedMemCalloc(sizeof(D3DHANDLETABLE)));
    if (!pTable) return nullptr;
    pDev->pHandleTable = pTable;
    if (pGbl) pGbl->dwReserved2 = reinterpret_cast<ULONG_PTR>(pTable);
    return pTable;
}

// The surfaces of a chain, the first one and all reachable through attachments, once each.
struct CHAIN {
    // Further surfaces are dropped without an error once the array is full. The backward walk in
    // CreateSurfaceEx uses the same bound of 64.
    DD_SURFACE_LOCAL* aLcl[64];
    ULONG c;
};

// Goes depth first, a surface before its attachments. Attachment lists may form rings, and the
// search for an earlier entry is what ends the recursion on them.
void collect(CHAIN* pChain, DD_SURFACE_LOCAL* lcl) {
    for (ULONG i = 0; i < pChain->c; ++i)
        if (pChain->aLcl[i] == lcl) return;
    if (pChain->c == sizeof pChain->aLcl / sizeof pChain->aLcl[0]) return;
    // Mip sub-levels without a record are reached through their top level only.
    if (pChain->c && (caps2_of(lcl) & DDSCAPS2_MIPMAPSUBLEVEL) && !pD3DSurfData(lcl)) return;
    pChain->aLcl[pChain->c++] = lcl;
    for (DD_ATTACHLIST* a = lcl->lpAttachList; a; a = a->lpLink)
        if (a->lpAttached) collect(pChain, a->lpAttached);
}

// Gives the surface's record, attaching one on first use; nullptr means that none could be
// attached.
D3DSURFDATA* record_of(D3DDEVICEDATA* pDev, DD_SURFACE_LOCAL* lcl) {
    if (!pD3DSurfData(lcl) && !bD3DAttachSurfaceData(pDev, lcl)) return nullptr;
    return pD3DSurfData(lcl);
}

// Groups the formats by block layout, with 0 for anything else. fill_sys_texture relies on class 1
// being the one with 8-byte blocks.
ULONG dxt_class(DWORD fourcc) {
    switch (fourcc) {
    case MAKEFOURCC('D', 'X', 'T', '1'): return 1;
    case MAKEFOURCC('D', 'X', 'T', '2'):
    case MAKEFOURCC('D', 'X', 'T', '3'): return 2;
    case MAKEFOURCC('D', 'X', 'T', '4'):
    case MAKEFOURCC('D', 'X', 'T', '5'): return 3;
    default: return 0;
    }
}

ULONG bytes_per_pixel(const DDPIXELFORMAT& pf, BOOL bZ) {
    // Dividing 4 bits by 8 would give zero, so such pixels count as one byte. Depth of 24 bits
    // counts as four.
    if (pf.dwRGBBitCount == 4) return 1;
    if (bZ && pf.dwRGBBitCount == 24) return 4;
    return pf.dwRGBBitCount / 8;
}

// Fills a zeroed object for a video-memory texture and links it with the surface's record. It
// fails only when there is no record; the object then stays in the table, to be freed by the next
// registration or release of the handle.
BOOL bFillVidTexture(D3DDEVICEDATA* pDev, DD_DIRECTDRAW_LOCAL* pDdLcl, DD_SURFACE_LOCAL* lcl, D3DTEXTUREDATA* pTex, ULONG h) {
    DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    pTex->dwCaps = lcl->ddsCaps.dwCaps;
    pTex->cx = gbl->wWidth;
    pTex->cy = gbl->wHeight;
    D3DSURFDATA* pSd = record_of(pDev, lcl);
    if (!pSd) return FALSE;
    pSd->ulPixelFlags = gbl->ddpfSurface.dwFlags;
    pSd->pDdLcl = pDdLcl;
    pSd->hSurface = h;
    pTex->apLevel[0] = pSd;
    // Tell the contexts of this local that the surface is here.
    ULONG cTold = 0;
    std::memset(pSd->apContext, 0, sizeof pSd->apContext);
    for (ULONG i = 1; i < D3D_CONTEXT_SLOTS; ++i) {
        D3DCONTEXTDATA* pCtx = pDev->apContext[i];
        // Handles are numbered per local, so contexts of another local are passed over.
        if (!pCtx || pCtx->pDdLcl != pDdLcl || !pCtx->bValid) continue;
        // The record notes ten contexts at most, yet each matching context is still told of the
        // change.
        if (cTold < 10) pSd->apContext[cTold++] = pCtx;
        vD3DMarkTextureChanged(pCtx, h);
    }
    const DDPIXELFORMAT& pf = gbl->ddpfSurface;
    pTex->ulLclFlags = lcl->dwFlags;
    pTex->ulPixelFlags = pf.dwFlags;
    pTex->ulColorKey = lcl->ddckCKSrcBlt.dwColorSpaceLowValue;
    const BOOL bMip = (lcl->ddsCaps.dwCaps & DDSCAPS_MIPMAP) && lcl->lpSurfMore && lcl->lpSurfMore->dwMipMapCount > 1;
    pTex->ulLevelCount = bMip ? lcl->lpSurfMore->dwMipMapCount : 1;
    // The count comes from the surface, so it is capped before it bounds the loop that fills the
    // level arrays.
    if (pTex->ulLevelCount > D3D_MAX_LEVELS) pTex->ulLevelCount = D3D_MAX_LEVELS;
    pTex->ulTexelCode = pSd->ulTexelFormat >> 8;
    // On these chips a texel code of 0 is taken as a compressed format: the class comes from the
    // FourCC and alpha is assumed present.
    if (pDev->ulChipClass && pTex->ulTexelCode == 0) {
        pTex->ulDxtClass = dxt_class(pf.dwFourCC);
        pTex->bAlpha = TRUE;
    } else {
        pTex->bAlpha = (pf.dwFlags & DDPF_ALPHAPIXELS) != 0;
    }
    ULONG log2 = pSd->ulLog2Size;
    const ULONG cjPixel = bytes_per_pixel(pf, FALSE);
    // The three aulLevel arrays are indexed by log2 of the size, not by mip number. A record with
    // ulLog2Size 6 puts its top level in entry 6 and the next in entry 5, whereas apLevel counts
    // up from 0.
    pTex->aulLevelOffset[log2] = pSd->ulLevelOffset;
    pTex->aulLevelWidth[log2] = gbl->wWidth;
    pTex->aulLevelPitch[log2] = static_cast<ULONG>(gbl->lPitch);
    const ULONG lw = ulD3DLog2(gbl->wWidth), lh = ulD3DLog2(gbl->wHeight);
    // Height, larger size and width logs sit in separate nibbles: logs of 6, 8 and 8 give 0x688.
    pTex->ulFormatWord = (lh << 8) | (log2 << 4) | lw;
    pTex->bSingleLevel = TRUE;
    if (bMip) {
        pTex->bSingleLevel = FALSE;
        DD_SURFACE_LOCAL* next = lcl;
        // Stopping at log2 of 0 keeps the decrement from wrapping. Each step follows the first
        // attachment, so a shorter chain than announced simply ends the loop.
        for (ULONG i = 1; i < pTex->ulLevelCount && log2 > 0; ++i) {
            DD_ATTACHLIST* a = next->lpAttachList;
            if (!a || !a->lpAttached) break;
            next = a->lpAttached;
            D3DSURFDATA* pLevel = pD3DSurfData(next);
            --log2;
            // A level without a record has still used up its log2 step, so the levels after it
            // land in their proper entries.
            if (!pLevel) continue;
            pTex->apLevel[i] = pLevel;
            pTex->aulLevelOffset[log2] = pLevel->ulLevelOffset;
            pTex->aulLevelWidth[log2] = next->lpGbl->wWidth;
            pTex->aulLevelPitch[log2] = static_cast<ULONG>(next->lpGbl->lPitch);
            pLevel->pDdLcl = pSd->pDdLcl;
        }
    }
    (void)cjPixel;
    // log2 now names the smallest level reached, or the top one without mips. Four levels from 8
    // end at 5, which turns 0x688 into 0x5688 below.
    pTex->ulLastLevel = log2;
    pTex->ulFormatWord = (pTex->ulFormatWord & ~0xF000u) | (log2 << 12);
    return TRUE;
}

// Describes a system-memory texture from the surface itself, without a record. Levels the chain
// does not reach keep the zeros of the allocation.
void fill_sys_texture(DD_SURFACE_LOCAL* lcl, D3DSYSTEXDATA* pTex) {
    DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    const DDPIXELFORMAT& pf = gbl->ddpfSurface;
    pTex->dwCaps = lcl->ddsCaps.dwCaps;
    pTex->cx = gbl->wWidth;
    pTex->cy = gbl->wHeight;
    pTex->cLevels = lcl->lpSurfMore && lcl->lpSurfMore->dwMipMapCount ? lcl->lpSurfMore->dwMipMapCount : 1;
    if (pTex->cLevels > D3D_MAX_LEVELS) pTex->cLevels = D3D_MAX_LEVELS;
    pTex->ulTexelCode = ulD3DTexelFormat(&pf) >> 8;
    pTex->cjPixel = bytes_per_pixel(pf, (lcl->ddsCaps.dwCaps & DDSCAPS_ZBUFFER) != 0);
    pTex->ulPixelFlags = pf.dwFlags;
    DD_SURFACE_LOCAL* level = lcl;
    for (ULONG i = 0; i < pTex->cLevels && level; ++i) {
        DD_SURFACE_GLOBAL* g = level->lpGbl;
        pTex->afpLevel[i] = g->fpVidMem;
        const ULONG dxt = dxt_class(pf.dwFourCC);
        // Compressed levels are counted in 4 by 4 blocks, rounded up: 10 by 6 texels in class 1
        // take 3 * 2 * 8 = 48 bytes. Other formats use pitch times height.
        pTex->acjLevel[i] = (pf.dwFlags & DDPF_FOURCC) && dxt
                                ? ((g->wWidth + 3) / 4) * ((g->wHeight + 3) / 4) * (dxt == 1 ? 8 : 16)
                                : static_cast<ULONG>(g->lPitch) * g->wHeight;
        level = level->lpAttachList ? level->lpAttachList->lpAttached : nullptr;
    }
}

// Covers render targets, depth buffers and other surfaces that are not textures. A missing record
// is no failure: the address then comes straight from fpVidMem.
BOOL bFillSurfHandle(D3DDEVICEDATA* pDev, DD_DIRECTDRAW_LOCAL* pDdLcl, DD_SURFACE_LOCAL* lcl, D3DSURFHANDLEDATA* pObj, ULONG h) {
    DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    const DDPIXELFORMAT& pf = gbl->ddpfSurface;
    pObj->dwCaps = lcl->ddsCaps.dwCaps;
    pObj->cx = gbl->wWidth;
    pObj->cy = gbl->wHeight;
    if (pf.dwSize) pObj->pSurfData = record_of(pDev, lcl);
    pObj->cBits = pf.dwRGBBitCount;
    pObj->ulAddress = pObj->pSurfData ? pObj->pSurfData->ulAddress : static_cast<ULONG>(gbl->fpVidMem);
    pObj->lPitch = gbl->lPitch;
    if (lcl->ddsCaps.dwCaps & DDSCAPS_ZBUFFER) {
        const ULONG bits = pf.dwZBufferBitDepth;
        const BOOL bStencil = (pf.dwFlags & DDPF_STENCILBUFFER) != 0;
        // The mask covers the depth bits alone, so a 32-bit buffer with stencil keeps 24 of them,
        // 0xFFFFFF.
        pObj->ulZMask = bits == 8 ? 0xFF : bits == 16 ? 0xFFFF : bits == 24 ? 0xFFFFFF : bits == 32 ? (bStencil ? 0xFFFFFF : 0xFFFFFFFF) : 0;
        pObj->cZBits = bits;
        pObj->cStencilBits = pf.dwStencilBitDepth;
        // Here stencil counts only if the surface also carries its own pixel format, a stricter
        // test than bStencil above.
        const BOOL bOwn = (lcl->dwFlags & DDRAWISURF_HASPIXELFORMAT) && pf.dwStencilBitDepth;
        pObj->ulZFormat = bits == 24 ? (bOwn ? 0 : 1) : bits == 32 ? (bOwn ? 1 : 2) : 0;
    }
    if (pObj->pSurfData) {
        // vD3DReleaseSurfaceHandle later finds the right pair through this local, as it is given
        // only the surface.
        pObj->pSurfData->pDdLcl = pDdLcl;
        pObj->pSurfData->hSurface = h;
    }
    return TRUE;
}

// Replaces whatever the handle named before. The old object is freed first, since bD3DAddHandle
// overwrites the entry without looking at it.
BOOL bD3DSetHandleObject(D3DDEVICEDATA* pDev, D3DHANDLETABLE* pTable, DD_DIRECTDRAW_LOCAL* pDdLcl, DD_SURFACE_LOCAL* lcl) {
    const ULONG h = handle_of(lcl);
    const DWORD caps = lcl->ddsCaps.dwCaps;
    free_object(pD3DFindPair(pTable, pDdLcl, nullptr), h);
    const BOOL bTexture = (caps & DDSCAPS_TEXTURE) != 0, bSys = (caps & DDSCAPS_SYSTEMMEMORY) != 0;
    // Three layouts share the table. Their first two dwords are common, the pair index and the
    // caps, and bD3DIsVidTexture reads the caps to tell which one it has.
    const ULONG cj = bTexture ? (bSys ? sizeof(D3DSYSTEXDATA) : sizeof(D3DTEXTUREDATA)) : sizeof(D3DSURFHANDLEDATA);
    auto* pObject = static_cast<ULONG*>(pDdHslSharedMemCalloc(cj));
    if (!pObject) return FALSE;
    if (!bD3DAddHandle(pTable, pDdLcl, h, pObject)) {
        // Until it is added the object belongs to this function, so a refused one must be freed
        // here.
        bDdHslSharedMemFree(pObject);
        return FALSE;
    }
    if (bTexture && !bSys) return bFillVidTexture(pDev, pDdLcl, lcl, reinterpret_cast<D3DTEXTUREDATA*>(pObject), h);
    if (bTexture) {
        fill_sys_texture(lcl, reinterpret_cast<D3DSYSTEXDATA*>(pObject));
        return TRUE;
    }
    return bFillSurfHandle(pDev, pDdLcl, lcl, reinterpret_cast<D3DSURFHANDLEDATA*>(pObject), h);
}

}  // namespace

BOOL bD3DIsVidTexture(PVOID pObject) {
    if (!pObject) return FALSE;
    // Dword 1 is the caps field that the fill functions store; dword 0 is the pair index.
    const DWORD caps = static_cast<const ULONG*>(pObject)[1];
    return (caps & DDSCAPS_TEXTURE) && !(caps & DDSCAPS_SYSTEMMEMORY);
}

// Slot 0 is never used, so a pair index of 0 can stand for none. On a miss piPair is left
// unchanged.
D3DHANDLEPAIR* pD3DFindPair(D3DHANDLETABLE* pTable, DD_DIRECTDRAW_LOCAL* pDdLcl, ULONG* piPair) {
    if (!pTable || !pDdLcl) return nullptr;
    for (ULONG i = 1; i < D3D_HANDLE_PAIRS; ++i)
        if (pTable->aPair[i].pDdLcl == pDdLcl) {
            if (piPair) *piPair = i;
            return &pTable->aPair[i];
        }
    return nullptr;
}

// Takes ownership of pObject only when it returns TRUE. It fails when the pairs are used up, the
// handle is too large or memory runs out.
BOOL bD3DAddHandle(D3DHANDLETABLE* pTable, DD_DIRECTDRAW_LOCAL* pDdLcl, ULONG h, PVOID pObject) {
    ULONG iPair = 0;
    D3DHANDLEPAIR* pPair = pD3DFindPair(pTable, pDdLcl, &iPair);
    if (!pPair) {
        for (ULONG i = 1; i < D3D_HANDLE_PAIRS && !pPair; ++i)
            if (!pTable->aPair[i].pDdLcl) pPair = &pTable->aPair[i], iPair = i;
        if (!pPair) return FALSE;
        // The slot stays claimed even if the array cannot be allocated below; readers accept a
        // pair whose pulHandles is null.
        pPair->pDdLcl = pDdLcl;
    }
    const ULONG cOld = pPair->pulHandles ? pPair->pulHandles[0] : 0;
    if (h >= cOld) {
        // The growth is bounded so that the capacity cannot wrap past the handle.
        if (h > 0x00FFFFFF) return FALSE;
        // Rounds up to a multiple of the growth, which has to be a power of two. With a growth of
        // 16, handle 20 would give (20 + 16) & ~15 = 32. The result is always above h, so the
        // entry fits.
        const ULONG cNew = (h + D3D_HANDLE_GROWTH) & ~(D3D_HANDLE_GROWTH - 1);
        auto* pul = static_cast<ULONG*>(pDdHslSharedMemCalloc(cNew * sizeof(ULONG)));
        if (!pul) return FALSE;
        if (pPair->pulHandles) {
            // Entry 0 is left out because it holds the old capacity. The fresh array is zeroed, so
            // handles not yet used read as empty.
            std::memcpy(pul + 1, pPair->pulHandles + 1, (cOld - 1) * sizeof(ULONG));
            bDdHslSharedMemFree(pPair->pulHandles);
        }
        pul[0] = cNew;
        pPair->pulHandles = pul;
    }
    pPair->pulHandles[h] = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pObject));
    static_cast<ULONG*>(pObject)[0] = iPair;
    return TRUE;
}

PVOID pD3DLookupHandle(ULONG h, D3DCONTEXTDATA* pCtx) { return object_at(pCtx ? pCtx->pHandlePair : nullptr, h); }

// Surfaces without one of these caps, or without a record, are left alone. The record has to exist
// still, because it names the local whose pair holds the object.
VOID vD3DReleaseSurfaceHandle(D3DDEVICEDATA* pDev, DD_SURFACE_LOCAL* lcl) {
    if (!(lcl->ddsCaps.dwCaps & (DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER))) return;
    D3DSURFDATA* pSd = pD3DSurfData(lcl);
    if (!pSd || !pDev->pHandleTable) return;
    const ULONG h = handle_of(lcl);
    free_object(pD3DFindPair(pDev->pHandleTable, pSd->pDdLcl, nullptr), h);
    // A context that renders to this handle stops being the hardware owner once the object is
    // gone.
    if (pDev->pHwOwner && pDev->pHwOwner->hRenderTarget == h) pDev->pHwOwner = nullptr;
}

// Reports through ddRVal and returns DDHAL_DRIVER_HANDLED on each path. A missing local, surface
// or device counts as success with nothing done.
DWORD APIENTRY CreateSurfaceEx(DD_CREATESURFACEEXDATA* lpcsxd) {
    lpcsxd->ddRVal = DD_OK;
    DD_DIRECTDRAW_LOCAL* pDdLcl = lpcsxd->lpDDLcl;
    DD_SURFACE_LOCAL* lcl = lpcsxd->lpDDSLcl;
    if (!pDdLcl || !lcl || !pDdLcl->lpGbl) return DDHAL_DRIVER_HANDLED;
    auto* ppdev = static_cast<PDEV*>(pDdLcl->lpGbl->dhpdev);
    D3DDEVICEDATA* pDev = pD3DDevice(pDdHslQueryD3DDevice(ppdev));
    if (!pDev) return DDHAL_DRIVER_HANDLED;
    D3DHANDLETABLE* pTable = table_of(pDev, pDdLcl->lpGbl, TRUE);
    if (!pTable) {
        lpcsxd->ddRVal = E_OUTOFMEMORY;
        return DDHAL_DRIVER_HANDLED;
    }
    DD_SURFACE_LOCAL* first = lcl;
    if (!bEndsWalk(lcl)) {
        // Back to the first surface of its chain, stopping where the chain loops to the start.
        // A loop that misses the start ends after as many steps as a chain may hold.
        DD_ATTACHLIST* a = first->lpAttachListFrom;
        for (ULONG n = 0; n < 64 && a && a->lpAttached && a->lpAttached != lcl; ++n, a = first->lpAttachListFrom) first = a->lpAttached;
    }
    CHAIN chain;
    chain.c = 0;
    collect(&chain, first);
    for (ULONG i = 0; i < chain.c; ++i) {
        DD_SURFACE_LOCAL* s = chain.aLcl[i];
        const ULONG h = handle_of(s);
        // A surface without a handle ends the walk instead of being skipped, so later members of
        // the chain stay unregistered.
        if (h == 0) break;
        // A system-memory surface without memory: the runtime releases its handle. (Video memory
        // is named by offsets, so offset 0 is a surface like any other.)
        if (s->lpGbl->fpVidMem == 0 && (s->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY)) {
            free_object(pD3DFindPair(pTable, pDdLcl, nullptr), h);
            break;
        }
        if (s->dwReserved1 == 1) break;
        if (!bD3DSetHandleObject(pDev, pTable, pDdLcl, s)) {
            // Surfaces registered before the failure keep their objects.
            lpcsxd->ddRVal = E_OUTOFMEMORY;
            break;
        }
        if (bEndsWalk(s)) break;
    }
    return DDHAL_DRIVER_HANDLED;
}

// Frees what the local owns in this order: objects, array, pair, and at last the table if no other
// local uses it. bMake is FALSE below so that a teardown never creates a table.
DWORD APIENTRY DestroyDDLocal(DD_DESTROYDDLOCALDATA* lpdd) {
    lpdd->ddRVal = DD_OK;
    DD_DIRECTDRAW_LOCAL* pDdLcl = lpdd->pDDLcl;
    if (!pDdLcl || !pDdLcl->lpGbl) return DDHAL_DRIVER_HANDLED;
    D3DDEVICEDATA* pDev = pD3DDevice(pDdHslQueryD3DDevice(static_cast<PDEV*>(pDdLcl->lpGbl->dhpdev)));
    if (!pDev) return DDHAL_DRIVER_HANDLED;
    D3DHANDLETABLE* pTable = table_of(pDev, pDdLcl->lpGbl, FALSE);
    D3DHANDLEPAIR* pPair = pD3DFindPair(pTable, pDdLcl, nullptr);
    if (!pPair) return DDHAL_DRIVER_HANDLED;
    if (pPair->pulHandles) {
        // Starts at 1 because entry 0 is the capacity, not an object.
        for (ULONG h = 1; h < pPair->pulHandles[0]; ++h) free_object(pPair, h);
        bDdHslSharedMemFree(pPair->pulHandles);
    }
    pPair->pulHandles = nullptr;
    // A null local marks the slot as free for bD3DAddHandle to claim again.
    pPair->pDdLcl = nullptr;
    // Contexts of the local keep no pointer into the freed pair's array.
    for (ULONG i = 1; i < D3D_CONTEXT_SLOTS; ++i)
        if (D3DCONTEXTDATA* pCtx = pDev->apContext[i]; pCtx && pCtx->pHandlePair == pPair) pCtx->pHandlePair = nullptr;
    // Any pair still in use keeps the table alive. Once it is freed, both pointers to it are
    // cleared, or table_of would hand out freed memory.
    for (ULONG i = 1; i < D3D_HANDLE_PAIRS; ++i)
        if (pTable->aPair[i].pDdLcl) return DDHAL_DRIVER_HANDLED;
    bDdHslSharedMemFree(pTable);
    pDev->pHandleTable = nullptr;
    pDdLcl->lpGbl->dwReserved2 = 0;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetDriverState(DD_GETDRIVERSTATEDATA*) { return DDHAL_DRIVER_NOTHANDLED; }
