// Surface objects under the runtime's surface handles, one entry array per DirectDraw local, and the
// records the library keeps on every DirectDraw surface while Direct3D is active.
#include <cstring>

#include "cordix/d3d/d3d.h"
#include "cordix/ddraw/hsl.h"
#include "cordix/ddraw/surface.h"

namespace {

D3DDEVICEDATA* pDevOfLocal(DD_DIRECTDRAW_LOCAL* lcl) {
    if (!lcl || !lcl->lpGbl) return nullptr;
    auto* ppdev = static_cast<PDEV*>(lcl->lpGbl->dhpdev);
    return ppdev ? pD3DDevice(pDdHslQueryD3DDevice(ppdev)) : nullptr;
}

D3DHANDLESLOT* pSlotOf(D3DDEVICEDATA* pDev, DD_DIRECTDRAW_LOCAL* lcl, BOOL bCreate) {
    if (!pDev->pHandles) {
        if (!bCreate) return nullptr;
        pDev->pHandles = static_cast<D3DHANDLETABLE*>(pDdHslSharedMemCalloc(sizeof(D3DHANDLETABLE)));
        if (!pDev->pHandles) return nullptr;
    }
    D3DHANDLESLOT* pFree = nullptr;
    for (D3DHANDLESLOT& s : pDev->pHandles->aSlot) {
        if (s.pOwner == lcl) return &s;
        if (!s.pOwner && !pFree) pFree = &s;
    }
    if (!bCreate || !pFree) return nullptr;
    pFree->pOwner = lcl;
    return pFree;
}

BOOL bInsert(D3DHANDLESLOT* s, DWORD h, PVOID pv) {
    if (h >= s->cCapacity) {
        const ULONG cNew = (h + 1024) & ~1023u;
        auto* ap = static_cast<PVOID*>(pDdHslSharedMemCalloc(cNew * sizeof(PVOID)));
        if (!ap) return FALSE;
        if (s->apEntries) std::memcpy(ap, s->apEntries, s->cCapacity * sizeof(PVOID));
        bDdHslSharedMemFree(s->apEntries);
        s->apEntries = ap;
        s->cCapacity = cNew;
    }
    s->apEntries[h] = pv;
    return TRUE;
}

ULONG ulTextureFormat(const DDPIXELFORMAT& pf) {
    if (pf.dwFlags & DDPF_BUMPDUDV) {
        const DWORD bits = pf.dwBumpBitCount, du = pf.dwBumpDuBitMask;
        if (bits == 16) return du == 0xFF ? 20 : du == 0x1F ? 21 : 0;
        return (bits == 24 || bits == 32) && du == 0xFF ? 22 : 0;
    }
    if (pf.dwFlags & DDPF_FOURCC) return 0;
    switch (pf.dwRGBBitCount) {
    case 8: return (pf.dwFlags & DDPF_PALETTEINDEXED8) ? 0 : 2;
    case 16: return pf.dwRBitMask == 0xF800 ? 4 : pf.dwRBitMask == 0x7C00 ? 3 : 5;
    case 32: return 6;
    default: return 0;
    }
}

ULONG ulTargetFormat(const DDPIXELFORMAT& pf) {
    switch (pf.dwRGBBitCount) {
    case 16:
        if (!(pf.dwFlags & DDPF_ALPHAPIXELS)) return pf.dwRBitMask == 0x7C00 ? 3 : 4;
        return pf.dwRBitMask == 0x7C00 ? 3 : 15;
    case 24:
    case 32: return 6;
    default: return 7;
    }
}

// The cube face a surface's caps name (0 for +x to 5 for -z), 6 for none.
ULONG ulCubeFace(DWORD dwCaps2) {
    const DWORD f = dwCaps2 & DDSCAPS2_CUBEMAP_ALLFACES;
    ULONG i = 0;
    while (i < 6 && !(f & (DDSCAPS2_CUBEMAP_POSITIVEX << i))) ++i;
    return i;
}

// The object's cached view of the surface.
VOID vFillObject(D3DSURFOBJ* o, DD_SURFACE_LOCAL* lcl, const D3DDEVICEDATA* pDev) {
    DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    o->ulKind = 1;
    o->lcl = lcl;
    o->cx = gbl->wWidth, o->cy = gbl->wHeight;
    o->dwFlags = lcl->dwFlags;
    o->lPitch = gbl->lPitch;
    o->cMipLevels = lcl->lpSurfMore->dwMipMapCount;
    o->dwCaps = lcl->ddsCaps.dwCaps;
    o->dwCaps2 = lcl->lpSurfMore->ddsCapsEx.dwCaps2;
    o->dwCaps3 = lcl->lpSurfMore->ddsCapsEx.dwCaps3;
    o->dwCaps4 = lcl->lpSurfMore->ddsCapsEx.dwCaps4;
    // A surface without its own pixel format has the display's.
    if (lcl->dwFlags & DDRAWISURF_HASPIXELFORMAT) o->ddpf = gbl->ddpfSurface;
    else o->ddpf = pDev->halInfo.vmiData.ddpfDisplay;
    o->dwColorKeyLow = lcl->ddckCKSrcBlt.dwColorSpaceLowValue;
    o->dwColorKeyHigh = lcl->ddckCKSrcBlt.dwColorSpaceHighValue;
    o->fpVidMem = gbl->fpVidMem;
    o->dwHandle = lcl->lpSurfMore->dwSurfaceHandle;
    const BOOL bBuffer = (lcl->ddsCaps.dwCaps & DDSCAPS_EXECUTEBUFFER) != 0;
    o->cjSize = bBuffer ? gbl->dwLinearSize : gbl->lSlicePitch ? ULONG(gbl->lSlicePitch) : gbl->wHeight * ULONG(gbl->lPitch);
    o->dwNextLevel = lcl->lpAttachList && lcl->lpAttachList->lpAttached && lcl->lpAttachList->lpAttached->lpSurfMore
                         ? lcl->lpAttachList->lpAttached->lpSurfMore->dwSurfaceHandle
                         : 0;
    // Buffers lie in the runtime's memory: they have no block of video memory.
    o->bTextureCapable = !bBuffer && !(lcl->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY);
    o->pch = o->bTextureCapable ? pchOfSurface(lcl) : nullptr;
    o->cjPixel = o->ddpf.dwRGBBitCount / 8;
    o->ulTextureFormat = ulTextureFormat(o->ddpf);
    o->ulFormatFlags = (o->ddpf.dwFlags & DDPF_ALPHAPIXELS) ? 0x40 : 0;  // the texel's alpha is used
    o->ulTargetFormat = ulTargetFormat(o->ddpf);
    // A cube map's other faces hang on its attach list in any order: each takes the slot its face
    // caps name (+x, -x, +y, -y, +z, -z), the units their chip addresses. A face not there reads the
    // root's own; the root's slot is its own (the next levels of its face hang there too).
    const FLATPTR fpOwn = o->pch ? o->pch->ulChipAddress : o->fpVidMem;
    for (FLATPTR& fp : o->afpFace) fp = fpOwn;
    if (!(o->dwCaps2 & DDSCAPS2_CUBEMAP)) return;
    const ULONG iOwn = ulCubeFace(o->dwCaps2);
    ULONG flTaken = 1u << (iOwn < 6 ? iOwn : 0);
    for (const DD_ATTACHLIST* a = lcl->lpAttachList; a; a = a->lpLink) {
        DD_SURFACE_LOCAL* f = a->lpAttached;
        const DWORD dwCaps2 = f && f->lpSurfMore ? f->lpSurfMore->ddsCapsEx.dwCaps2 : 0;
        const ULONG i = ulCubeFace(dwCaps2);
        if (!(dwCaps2 & DDSCAPS2_CUBEMAP) || i >= 6 || (flTaken & (1u << i))) continue;
        flTaken |= 1u << i;
        const CH* pchFace = o->pch ? pchOfSurface(f) : nullptr;
        o->afpFace[i] = pchFace ? pchFace->ulChipAddress : f->lpGbl->fpVidMem;
    }
}

}  // namespace

BOOL bD3DFollowSurface(D3DDEVICEDATA* pDev, D3DSURFOBJ* o) {
    // A flip hands a chain's surfaces each other's memory: the object takes what its surface now has.
    if (!o || !o->lcl || !o->bTextureCapable || o->lcl->lpGbl->fpVidMem == o->fpVidMem) return FALSE;
    D3DVERTEXBUFFER* pvb = o->pvb;
    vFillObject(o, o->lcl, pDev);
    o->pvb = pvb;
    return TRUE;
}

PVOID pD3DLookupHandle(D3DDEVICEDATA* pDev, DD_DIRECTDRAW_LOCAL* pLcl, DWORD h, ULONG ulKind) {
    if (!pDev || !h) return nullptr;
    D3DHANDLESLOT* s = pSlotOf(pDev, pLcl, FALSE);
    if (!s || h >= s->cCapacity) return nullptr;
    auto* pKind = static_cast<ULONG*>(s->apEntries[h]);
    return pKind && *pKind == ulKind ? pKind : nullptr;
}

DWORD APIENTRY DdCreateSurfaceEx(PDD_CREATESURFACEEXDATA p) {
    p->ddRVal = DD_OK;
    DD_SURFACE_LOCAL* lcl = p->lpDDSLcl;
    if (!lcl || !p->lpDDLcl || !lcl->lpSurfMore) return DDHAL_DRIVER_HANDLED;
    D3DDEVICEDATA* pDev = pDevOfLocal(p->lpDDLcl);
    D3DHANDLESLOT* s = pDev ? pSlotOf(pDev, p->lpDDLcl, TRUE) : nullptr;
    if (!s) {
        p->ddRVal = E_OUTOFMEMORY;
        return DDHAL_DRIVER_HANDLED;
    }
    const DWORD h = lcl->lpSurfMore->dwSurfaceHandle;
    if (!h || !(lcl->ddsCaps.dwCaps & (0x800000 | DDSCAPS_3DDEVICE | DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER)))
        return DDHAL_DRIVER_HANDLED;
    if (!lcl->lpGbl->fpVidMem && (lcl->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY)) {
        // The surface's memory went: so does its object.
        if (h < s->cCapacity) {
            bDdHslSharedMemFree(s->apEntries[h]);
            s->apEntries[h] = nullptr;
        }
        return DDHAL_DRIVER_HANDLED;
    }
    auto* o = static_cast<D3DSURFOBJ*>(pD3DLookupHandle(pDev, p->lpDDLcl, h, 1));
    if (!o) {
        o = static_cast<D3DSURFOBJ*>(pDdHslSharedMemCalloc(sizeof(D3DSURFOBJ)));
        if (!o || !bInsert(s, h, o)) {
            bDdHslSharedMemFree(o);
            p->ddRVal = E_OUTOFMEMORY;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    vFillObject(o, lcl, pDev);
    o->pvb = (lcl->ddsCaps.dwCaps & DDSCAPS_EXECUTEBUFFER) ? pD3DBoundBuffer(lcl) : nullptr;
    if (o->pvb) o->pvb->pOwner = p->lpDDLcl, o->pvb->dwHandle = h;
    if (auto* rec = reinterpret_cast<D3DSURFREC*>(lcl->dwReserved1)) rec->pLocal = p->lpDDLcl;
    // Contexts drawing into the surface see its new memory at their next binding.
    for (D3DCONTEXTDATA* ctx : pDev->apContext)
        if (ctx && ctx->pLcl == p->lpDDLcl && (ctx->hTarget == h || ctx->hZ == h)) hrSetRenderTarget(ctx, ctx->hTarget, ctx->hZ);
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdGetDriverState(PDD_GETDRIVERSTATEDATA) { return DDHAL_DRIVER_NOTHANDLED; }

DWORD APIENTRY DdDestroyDDLocal(PDD_DESTROYDDLOCALDATA p) {
    p->ddRVal = DD_OK;
    D3DDEVICEDATA* pDev = pDevOfLocal(p->pDDLcl);
    D3DHANDLESLOT* s = pDev ? pSlotOf(pDev, p->pDDLcl, FALSE) : nullptr;
    if (!s) return DDHAL_DRIVER_HANDLED;
    for (ULONG i = 0; i < s->cCapacity; ++i) bDdHslSharedMemFree(s->apEntries[i]);
    bDdHslSharedMemFree(s->apEntries);
    *s = {};
    for (const D3DHANDLESLOT& other : pDev->pHandles->aSlot)
        if (other.pOwner) return DDHAL_DRIVER_HANDLED;
    // The last local with surfaces is gone: so are the device's contexts.
    for (D3DCONTEXTDATA* ctx : pDev->apContext)
        if (ctx) {
            D3DNTHAL_CONTEXTDESTROYDATA d{reinterpret_cast<ULONG_PTR>(ctx), 0};
            D3DContextDestroy(&d);
        }
    vD3DFreeHandleTable(pDev);
    return DDHAL_DRIVER_HANDLED;
}

VOID vD3DFreeHandleTable(D3DDEVICEDATA* pDev) {
    if (!pDev->pHandles) return;
    for (D3DHANDLESLOT& s : pDev->pHandles->aSlot) {
        for (ULONG i = 0; i < s.cCapacity; ++i) bDdHslSharedMemFree(s.apEntries[i]);
        bDdHslSharedMemFree(s.apEntries);
    }
    bDdHslSharedMemFree(pDev->pHandles);
    pDev->pHandles = nullptr;
}

VOID vD3DClearContextMarks(D3DDEVICEDATA* pDev, ULONG iContext) {
    if (!pDev->pHandles) return;
    for (D3DHANDLESLOT& s : pDev->pHandles->aSlot)
        for (ULONG i = 0; i < s.cCapacity; ++i)
            if (auto* o = static_cast<D3DSURFOBJ*>(s.apEntries[i]); o && o->ulKind == 1 && o->iContext == iContext)
                o->flState &= ~1u, o->iSlot = 0, o->iContext = 0;
}

// Surface records: blocks of 1,024 taken in order, each searched from its in-use count on.
BOOL bD3DCreateSurface(PVOID pDevice, DD_SURFACE_LOCAL* lcl) {
    D3DDEVICEDATA* pDev = pD3DDevice(pDevice);
    if (!pDev || !lcl) return FALSE;
    lcl->dwReserved1 = 0;
    for (ULONG b = 0; b < D3D_RECORD_BLOCKS; ++b) {
        auto& blk = pDev->aBlock[b];
        if (!blk.pRecords) {
            blk.pRecords = static_cast<D3DSURFREC*>(pDdHslSharedMemCalloc(D3D_RECORDS_PER_BLOCK * sizeof(D3DSURFREC)));
            if (!blk.pRecords) return FALSE;
        }
        for (ULONG k = 0; k < D3D_RECORDS_PER_BLOCK; ++k) {
            D3DSURFREC& r = blk.pRecords[(blk.cInUse + k) % D3D_RECORDS_PER_BLOCK];
            if (r.ulInUse) continue;
            r = {D3D_SURFREC_USED, b, nullptr};
            ++blk.cInUse;
            lcl->dwReserved1 = reinterpret_cast<ULONG_PTR>(&r);
            return TRUE;
        }
    }
    return FALSE;
}

VOID vD3DDestroySurface(PVOID pDevice, DD_SURFACE_LOCAL* lcl) {
    D3DDEVICEDATA* pDev = pD3DDevice(pDevice);
    auto* r = lcl ? reinterpret_cast<D3DSURFREC*>(lcl->dwReserved1) : nullptr;
    if (!pDev || !r || r->iBlock >= D3D_RECORD_BLOCKS) return;
    const DWORD h = lcl->lpSurfMore ? lcl->lpSurfMore->dwSurfaceHandle : 0;
    if (auto* o = static_cast<D3DSURFOBJ*>(pD3DLookupHandle(pDev, r->pLocal, h, 1))) {
        for (int i = 0; i < 16 && !bSurfaceIdle(pDev, o, QSF_PRIMARY | QSF_WAIT); ++i) {
        }
        D3DHANDLESLOT* s = pSlotOf(pDev, r->pLocal, FALSE);
        s->apEntries[h] = nullptr;
        bDdHslSharedMemFree(o);
    }
    --pDev->aBlock[r->iBlock].cInUse;
    *r = {};
    lcl->dwReserved1 = 0;
}

BOOL bD3DPrepareSurfaceLock(PVOID pDevice, DD_SURFACE_LOCAL* lcl) {
    D3DDEVICEDATA* pDev = pD3DDevice(pDevice);
    auto* r = lcl ? reinterpret_cast<D3DSURFREC*>(lcl->dwReserved1) : nullptr;
    if (!pDev || !r) return TRUE;
    auto* o = static_cast<D3DSURFOBJ*>(pD3DLookupHandle(pDev, r->pLocal, lcl->lpSurfMore ? lcl->lpSurfMore->dwSurfaceHandle : 0, 1));
    // The picture is filtered into the target first: the lock then waits for the filter too.
    vResolveTargetOf(pDev, lcl);
    if (D3DCONTEXTDATA* ctx = pDev->s.AntiAlias ? pD3DFindContextForSurface(pDev, lcl, TRUE) : nullptr)
        if (ctx->ss.flState & D3DSS_ALLOCATED) ctx->ss.flState |= D3DSS_TARGET_NEWER;
    return !o || bSurfaceIdle(pDev, o, 512);
}

VOID vD3DFlushSurface(PVOID pDevice, DD_SURFACE_LOCAL* lcl) {
    D3DDEVICEDATA* pDev = pD3DDevice(pDevice);
    auto* r = lcl ? reinterpret_cast<D3DSURFREC*>(lcl->dwReserved1) : nullptr;
    if (!pDev || !r || r->ulInUse != D3D_SURFREC_USED) return;
    // A blit or flip of a target drawn at the larger size takes the filtered picture.
    vResolveTargetOf(pDev, lcl);
    vD3DFlushSurfaceCommands(pDevice, lcl);
}

VOID vD3DFlushSurfaceCommands(PVOID pDevice, DD_SURFACE_LOCAL* lcl) {
    D3DDEVICEDATA* pDev = pD3DDevice(pDevice);
    auto* r = lcl ? reinterpret_cast<D3DSURFREC*>(lcl->dwReserved1) : nullptr;
    if (!pDev || !r || r->ulInUse != D3D_SURFREC_USED) return;
    auto* o = static_cast<D3DSURFOBJ*>(pD3DLookupHandle(pDev, r->pLocal, lcl->lpSurfMore ? lcl->lpSurfMore->dwSurfaceHandle : 0, 1));
    if (o && o->iContext && o->iContext < D3D_CONTEXT_SLOTS)
        if (D3DCONTEXTDATA* ctx = pDev->apContext[o->iContext]; ctx && ctx->pcb) uFlushCommandBuffer(ctx->pcb);
}

namespace {

// The surface object behind a DirectDraw surface through its record, and the device it belongs to.
D3DSURFOBJ* pObjectOf(D3DDEVICEDATA* pDev, DD_SURFACE_LOCAL* lcl) {
    auto* r = lcl ? reinterpret_cast<D3DSURFREC*>(lcl->dwReserved1) : nullptr;
    if (!pDev || !r || r->ulInUse != D3D_SURFREC_USED || !lcl->lpSurfMore) return nullptr;
    return static_cast<D3DSURFOBJ*>(pD3DLookupHandle(pDev, r->pLocal, lcl->lpSurfMore->dwSurfaceHandle, 1));
}

}  // namespace

VOID vResolveTargetOf(D3DDEVICEDATA* pDev, DD_SURFACE_LOCAL* lcl) {
    if (!pDev || !pDev->s.AntiAlias) return;
    if (D3DCONTEXTDATA* ctx = pD3DFindContextForSurface(pDev, lcl, TRUE)) vResolveSupersample(ctx, nullptr, 2);
}

D3DCONTEXTDATA* pD3DFindContextForSurface(D3DDEVICEDATA* pDev, DD_SURFACE_LOCAL* lcl, BOOL bTarget) {
    if (!pDev || !lcl || !lcl->lpSurfMore || !(lcl->ddsCaps.dwCaps & (DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER))) return nullptr;
    const DWORD h = lcl->lpSurfMore->dwSurfaceHandle;
    auto matches = [&](D3DCONTEXTDATA* ctx) { return ctx && (bTarget ? ctx->hTarget : ctx->hZ) == h; };
    // The context that last used the surface first, then the live ones in slot order.
    if (D3DSURFOBJ* o = pObjectOf(pDev, lcl); o && o->iContext && o->iContext < D3D_CONTEXT_SLOTS && matches(pDev->apContext[o->iContext]))
        return pDev->apContext[o->iContext];
    ULONG cSeen = 0;
    for (ULONG i = 1; i < D3D_CONTEXT_SLOTS && cSeen < pDev->cContexts; ++i) {
        if (!pDev->apContext[i]) continue;
        ++cSeen;
        if (matches(pDev->apContext[i])) return pDev->apContext[i];
    }
    return nullptr;
}

BOOL bD3DSetColorKey(DD_SETCOLORKEYDATA* p) {
    auto* ppdev = p && p->lpDD ? static_cast<PDEV*>(p->lpDD->dhpdev) : nullptr;
    if (D3DSURFOBJ* o = ppdev ? pObjectOf(pD3DDevice(ppdev->pD3DDevice), p->lpDDSurface) : nullptr) {
        o->bColorKeyed = TRUE;
        o->dwColorKeyLow = p->ckNew.dwColorSpaceLowValue;
    }
    return FALSE;
}

VOID vD3DNotify(PVOID pDevice, DD_SURFACE_LOCAL* lcl, ULONG ulEvent, ULONG) {
    D3DDEVICEDATA* pDev = pD3DDevice(pDevice);
    if (ulEvent == 5) {
        // A flip shows the picture: the context that last drew the target, else the first that draws
        // at the larger size, filters its buffer into it.
        D3DSURFOBJ* o = pObjectOf(pDev, lcl);
        if (!o) return;
        D3DCONTEXTDATA* ctx = o->iContext && o->iContext < D3D_CONTEXT_SLOTS ? pDev->apContext[o->iContext] : nullptr;
        for (ULONG i = 1, cSeen = 0; !ctx && i < D3D_CONTEXT_SLOTS && cSeen < pDev->cContexts; ++i) {
            if (!pDev->apContext[i]) continue;
            ++cSeen;
            if (pDev->apContext[i]->ss.flState & D3DSS_DRAWING) ctx = pDev->apContext[i];
        }
        if (!ctx) return;
        vResolveSupersample(ctx, o, 2);
        // The flip's own flush may have taken the picture already; either way the next frame is drawn
        // at the larger size again.
        if (ctx->ss.flState & D3DSS_ALLOCATED) vSupersampleAtPresent(ctx);
        return;
    }
    if (ulEvent != 6) return;
    // A fill or blit wrote the Z buffer: its context sends its Z state again, and the mask no longer
    // holds the fast clear's value everywhere, so hierarchical Z stays off until the next one.
    if (D3DCONTEXTDATA* ctx = pD3DFindContextForSurface(pDev, lcl, FALSE)) {
        REG(ctx, 0x70B) &= ~0x100u;
        ctx->ulZFlags |= 1;
        ctx->flDirty |= D3DDIRTY_ZSTENCIL;
    }
}
