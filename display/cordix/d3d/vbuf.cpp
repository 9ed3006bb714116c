// Vertex-buffer objects: memory from the AGP or local heap within the device's budgets, buffers the
// chip still reads kept on the released list until it is done (then reused or freed), and fresh
// memory swapped in when the application wants to overwrite a buffer in use.
#include <cstring>
#include <utility>

#include "cordix/d3d/d3d.h"

namespace {

// Manages vertex buffers as pool objects that own a piece of AGP or local memory.
// pAllocVertexBuffer first looks for a released buffer of the same size that the chip has finished
// with, and otherwise allocates within the budgets. Releasing a buffer cuts its links to surfaces,
// handles and contexts, then frees it if idle or marks it for a later sweep.
// vD3DFinishVertexBuffer decides after a draw whether to swap in new memory, wait for the chip or
// leave the buffer alone. An object's size, AGP flag and the device's usage counters have to
// change together.
constexpr ULONG kPage = 4096;
// Bits of a mask: a caller may allow both kinds, and AGP is then tried before local memory.
constexpr ULONG kKindAgp = 1, kKindLocal = 2;
// Tries at a bounded wait for the chip (the chip's answer time bounds each).
constexpr int kWaitTries = 16;

// Gives a queue-server list back, with the 64-bit stamp split into halves. A device without a
// queue server gets QSERR_UNAVAILABLE.
ULONG ulFreeList(D3DDEVICEDATA* pDev, ULONG hList, ULONG fl, ULONGLONG li) {
    QSALLOCLIST r{};
    r.dwSize = sizeof r;
    r.flags = fl;
    r.hclient = pDev->hClient;
    r.hInList = hList;
    r.ulTimeStampLow = ULONG(li), r.ulTimeStampHigh = ULONG(li >> 32);
    return pDev->pqsi ? pDev->pqsi->pfnFreeList(&r) : QSERR_UNAVAILABLE;
}

D3DVERTEXBUFFER* pNextBuffer(D3DDEVICEDATA* pDev, D3DVERTEXBUFFER* pvb) {
    return static_cast<D3DVERTEXBUFFER*>(pPoolNext(&pDev->vbPool, pvb));
}

// Memory from a queue-server list (counted against the AGP budget): the settings' way round the heaps.
BOOL bAllocListMemory(D3DDEVICEDATA* pDev, HSLVIDMEM* pm, ULONG* phList, ULONG cjSize) {
    if (!pDev->pqsi) return FALSE;
    QSALLOCLIST r{};
    r.dwSize = sizeof r;
    r.hclient = pDev->hClient;
    r.cjBytes = cjSize;
    // A list smaller than asked counts as a failure and is returned at once, since the caller will
    // not learn its handle. On success the caller owns the handle and must free it.
    if (pDev->pqsi->pfnAllocList(&r) != QS_OK || !r.pvList || r.cjBytes < cjSize) {
        if (r.hOutList) ulFreeList(pDev, r.hOutList, 0, 0);
        return FALSE;
    }
    *pm = {r.pvList, nullptr, r.dwListOffset};
    *phList = r.hOutList;
    return TRUE;
}

BOOL bAllocVertexMemory(D3DDEVICEDATA* pDev, D3DVERTEXBUFFER* pvb, ULONG cj, ULONG flKinds) {
    // Refuses sizes whose rounding up to a page would wrap past 32 bits.
    if (cj > 0xFFFFFFFFu - (kPage - 1)) return FALSE;
    // Rounds up to whole pages: 5000 becomes 8192. Budgets and the search for reusable buffers
    // work on this rounded size.
    const ULONG cjSize = (cj + kPage - 1) & ~(kPage - 1);
    const D3DSETTINGS& s = pDev->s;
    PDEV* ppdev = pDev->ppdev;
    // Starts out zeroed because pjKernel is the test for success below, including when a budget
    // check skips the allocation altogether.
    HSLVIDMEM m{};
    ULONG hList = 0;
    BOOL bAgp = FALSE;
    if (!s.VbDdHeapEnabled) {
        bAgp = pDev->cjAgpVb + cjSize < s.MaxAgpVb && bAllocListMemory(pDev, &m, &hList, cjSize);
    } else {
        if ((flKinds & kKindAgp) && pDev->cjAgpVb + cjSize < s.MaxAgpVb) {
            pDdHslVideoMemoryAlloc(ppdev, 0, cjSize, &m, TRUE);
            bAgp = m.pjKernel != 0;
        }
        // Local memory is tried when AGP was not allowed, over budget or failed, and only if the
        // mask permits it.
        if (!m.pjKernel && (flKinds & kKindLocal) && pDev->cjLocalVb + cjSize < s.MaxLocalVb) pDdHslVideoMemoryAlloc(ppdev, 0, cjSize, &m, FALSE);
    }
    if (!m.pjKernel) return FALSE;
    // The object is changed only from here on, so a failed allocation leaves it as it was.
    pvb->mem = m;
    pvb->hList = hList;
    pvb->cjSize = cjSize;
    pvb->fl = (pvb->fl & ~D3DVB_AGP) | (bAgp ? D3DVB_AGP : 0);
    (bAgp ? pDev->cjAgpVb : pDev->cjLocalVb) += cjSize;
    return TRUE;
}

VOID vFreeVertexMemory(D3DDEVICEDATA* pDev, D3DVERTEXBUFFER* pvb) {
    // Cleared at the end of this function, so freeing the same object twice does nothing the
    // second time.
    if (!pvb->mem.pjKernel) return;
    if (pvb->hList) {
        // The list goes back once the last list that read it has retired; a queue server that can no
        // longer wait takes it back at once.
        const ULONGLONG li = (pvb->flState & 1) && pvb->iSlot < D3D_LIST_RING ? pDev->aliStamp[pvb->iSlot] : 0;
        if (ulFreeList(pDev, pvb->hList, QSF_FREE_WAIT, li) == QSERR_UNAVAILABLE) ulFreeList(pDev, pvb->hList, 0, 0);
    } else if ((pvb->fl & D3DVB_AGP ? pDev->ppdev->heapAgp : pDev->ppdev->heapLocal).pAddressList) {
        // A heap already taken down (the surface went before the device) took its blocks with it.
        bDdHslVideoMemoryFree(pDev->ppdev, 0, &pvb->mem);
    }
    ULONG& used = (pvb->fl & D3DVB_AGP) ? pDev->cjAgpVb : pDev->cjLocalVb;
    // Takes the size off the same counter it was added to, chosen by the AGP flag, and stops at
    // zero rather than wrapping.
    used -= used < pvb->cjSize ? used : pvb->cjSize;
    pvb->mem = {};
    pvb->hList = 0;
    pvb->cjSize = 0;
}

// The object back to the pool, its memory freed.
VOID vDropBuffer(D3DDEVICEDATA* pDev, D3DVERTEXBUFFER* pvb) {
    // The memory goes first because freeing it reads the size, flags and list handle stored in the
    // object.
    vFreeVertexMemory(pDev, pvb);
    vPoolUnlink(&pDev->vbPool, pvb);
    vPoolFree(&pDev->vbPool, pvb);
}

ULONG ulKindsOf(const D3DVERTEXBUFFER* pvb) { return (pvb->fl & D3DVB_AGP) ? kKindAgp : kKindLocal; }

}  // namespace

// Adds up the bytes of one vertex from its format code and returns 0 for layouts it does not
// accept, which callers treat as no known stride. Position, normal and one two-component texture
// set give 12 + 12 + 8 = 32.
ULONG uFvfVertexSize(DWORD fvf) {
    if (fvf & 0xE001) return 0;
    const DWORD pos = fvf & D3DFVF_POSITION_MASK;
    if (pos == D3DFVF_XYZRHW && (fvf & (D3DFVF_NORMAL | D3DFVF_PSIZE))) return 0;
    ULONG cj;
    switch (pos) {
    case D3DFVF_XYZ: cj = 12; break;
    case D3DFVF_XYZRHW: case D3DFVF_XYZB1: cj = 16; break;
    case D3DFVF_XYZB2: cj = 20; break;
    case D3DFVF_XYZB3: cj = 24; break;
    default: return 0;
    }
    cj += ((fvf & D3DFVF_PSIZE) ? 4 : 0) + ((fvf & D3DFVF_NORMAL) ? 12 : 0) + ((fvf & D3DFVF_DIFFUSE) ? 4 : 0) +
          ((fvf & D3DFVF_SPECULAR) ? 4 : 0);
    // Indexed by the two format bits of a texture set, whose values 0 to 3 mean two, three, four
    // and one floats.
    static constexpr ULONG kSet[4] = {8, 12, 16, 4};
    const ULONG cSets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (ULONG i = 0; i < cSets; ++i) cj += kSet[(fvf >> (16 + 2 * i)) & 3];
    return cj;
}

D3DVERTEXBUFFER* pD3DBoundBuffer(const DD_SURFACE_LOCAL* lcl) {
    auto* pvb = lcl ? reinterpret_cast<D3DVERTEXBUFFER*>(lcl->dwReserved1) : nullptr;
    // The reserved field is believed only if the object has the buffer kind and points back at the
    // same surface.
    return pvb && pvb->ulKind == 2 && pvb->lcl == lcl ? pvb : nullptr;
}

D3DVERTEXBUFFER* pAllocVertexBuffer(D3DDEVICEDATA* pDev, DD_DIRECTDRAW_LOCAL* pLocal, ULONG cj, D3DCONTEXTDATA* ctx, ULONG flKinds) {
    // An unroundable request becomes 0, which skips the search below and is then refused by
    // bAllocVertexMemory.
    const ULONG cjSize = cj > 0xFFFFFFFFu - (kPage - 1) ? 0 : (cj + kPage - 1) & ~(kPage - 1);
    for (D3DVERTEXBUFFER* p = pNextBuffer(pDev, nullptr); p && cjSize; p = pNextBuffer(pDev, p)) {
        if (!(p->fl & D3DVB_RELEASED) || (pLocal && p->pOwner != pLocal) || p->cjSize != cjSize || !(ulKindsOf(p) & flKinds)) continue;
        // Asks without waiting, so a buffer still in use is passed over.
        if (!bD3DUseIdle(pDev, &p->flState, &p->iSlot, p->iContext, QSF_PRIMARY)) continue;
        // The memory, list handle, size and AGP flag are carried across the wipe; the released
        // mark, old links and box are dropped. The usage counters stay as they are because the
        // memory never left the device.
        const HSLVIDMEM m = p->mem;
        const ULONG hList = p->hList;
        const ULONG fl = p->fl & D3DVB_AGP;
        vPoolUnlink(&pDev->vbPool, p);
        std::memset(p, 0, sizeof *p);
        p->ulKind = 2, p->mem = m, p->hList = hList, p->cjSize = cjSize, p->fl = fl, p->pOwner = pLocal;
        vPoolLink(&pDev->vbPool, p, nullptr);
        return p;
    }
    auto* pvb = static_cast<D3DVERTEXBUFFER*>(pPoolAlloc(&pDev->vbPool));
    if (pvb && bAllocVertexMemory(pDev, pvb, cj, flKinds)) {
        pvb->ulKind = 2, pvb->pOwner = pLocal;
        vPoolLink(&pDev->vbPool, pvb, nullptr);
        return pvb;
    }
    if (pvb) vPoolFree(&pDev->vbPool, pvb);
    // Out of memory: what the context's local released and the chip is done with goes back.
    if (ctx) vFreeReleasedBuffers(pDev, ctx->pLcl);
    return nullptr;
}

D3DVERTEXBUFFER* pCreateVertexBuffer(D3DDEVICEDATA* pDev, DD_SURFACE_LOCAL* lcl, const DDSURFACEDESC2* pDesc, DD_DIRECTDRAW_LOCAL* pLocal,
                                     ULONG cj) {
    const D3DSETTINGS& s = pDev->s;
    const DWORD caps2 = pDesc ? pDesc->ddsCaps.dwCaps2 : 0;
    const DWORD fvf = pDesc && (pDesc->dwFlags & DDSD_FVF) ? pDesc->dwFVF : 0;
    const BOOL bAgpCapable = pDev->ppdev->heapAgp.cjTotal != 0;
    // Untransformed vertices go into local memory only when the setting asks for it.
    const BOOL bXyz = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZ;
    const ULONG kinds = s.EnableUntransformedInLocalMem && bXyz ? kKindLocal : bAgpCapable ? kKindAgp : kKindLocal;
    // A surface's own size takes the place of the cj argument. With a surface, pDesc must be given
    // as well, since its flags are read below.
    if (lcl) cj = lcl->lpGbl->dwLinearSize;
    D3DVERTEXBUFFER* pvb = pAllocVertexBuffer(pDev, pLocal, cj, nullptr, kinds);
    if (!pvb) return nullptr;
    pvb->cjLength = cj;
    // A buffer without a surface is the driver's own: it is marked fresh with its whole length
    // free and gets no format.
    if (!lcl) {
        pvb->fl |= D3DVB_FRESH;
        pvb->cjFree = cj;
        return pvb;
    }
    pvb->lcl = lcl;
    // Surface and object now point at each other, the pairing pD3DBoundBuffer checks and
    // vReleaseVertexBuffer undoes.
    lcl->dwReserved1 = reinterpret_cast<ULONG_PTR>(pvb);
    lcl->lpGbl->fpVidMem = pvb->mem.pjKernel;
    if (pDesc->dwFlags & DDSD_SRCVBHANDLE) {
        // The contents of the buffer the request names, in the local of the device's only context.
        if (const D3DVERTEXBUFFER* src = pD3DSourceBuffer(pDev, pDesc->dwSrcVBHandle)) {
            std::memcpy(reinterpret_cast<void*>(ULONG_PTR(pvb->mem.pjKernel)), reinterpret_cast<const void*>(ULONG_PTR(src->mem.pjKernel)),
                        src->cjLength < cj ? src->cjLength : cj);
            pvb->fl |= D3DVB_FVF;
            pvb->dwFVF = src->dwFVF, pvb->cjStride = src->cjStride;
        }
    } else if (caps2 & DDSCAPS2_INDEXBUFFER) {
        pvb->fl |= D3DVB_FVF | D3DVB_NOANALYSE;
    } else if (caps2 & DDSCAPS2_VERTEXBUFFER) {
        pvb->fl |= D3DVB_FVF;
        pvb->dwFVF = fvf, pvb->cjStride = uFvfVertexSize(fvf);
    }
    // Index buffers and buffers of unknown stride are finished here, which also protects the
    // division below from a zero stride.
    if ((pvb->fl & (D3DVB_FVF | D3DVB_NOANALYSE)) != D3DVB_FVF || !pvb->cjStride) return pvb;
    const ULONG cVertices = cj / pvb->cjStride;
    // Without the setting, only buffers of 100 to 1000 vertices go on: 6400 bytes at a stride of
    // 32 are 200 and qualify.
    if ((cVertices < 100 || cVertices > 1000) && !(s.Flags1 & 0x4)) return pvb;
    if ((s.Flags1 & 0x4) && bXyz) pvb->fl |= D3DVB_BOXWANTED;
    if ((s.Flags1 & 0x100) && bXyz && (fvf & D3DFVF_NORMAL)) pvb->fl |= D3DVB_CANDIDATE;
    return pvb;
}

BOOL bD3DWaitBufferIdle(D3DDEVICEDATA* pDev, D3DVERTEXBUFFER* pvb) {
    // A bounded wait: FALSE means the buffer was still in use after the last try.
    for (int i = 0; i < kWaitTries; ++i)
        if (bD3DUseIdle(pDev, &pvb->flState, &pvb->iSlot, pvb->iContext, QSF_PRIMARY | QSF_WAIT)) return TRUE;
    return FALSE;
}

D3DVERTEXBUFFER* pD3DSourceBuffer(D3DDEVICEDATA* pDev, DWORD h) {
    D3DCONTEXTDATA* only = nullptr;
    ULONG cLive = 0;
    for (D3DCONTEXTDATA* c : pDev->apContext)
        if (c) only = c, ++cLive;
    const auto* o = cLive == 1 ? static_cast<const D3DSURFOBJ*>(pD3DLookupHandle(pDev, only->pLcl, h, 1)) : nullptr;
    return o ? o->pvb : nullptr;
}

BOOL bVertexBufferIdle(D3DDEVICEDATA* pDev, D3DVERTEXBUFFER* pvb) {
    return bD3DUseIdle(pDev, &pvb->flState, &pvb->iSlot, pvb->iContext, QSF_PRIMARY);
}

VOID vReleaseVertexBuffer(D3DDEVICEDATA* pDev, D3DVERTEXBUFFER* pvb) {
    // The companion is released first and the pointer cleared, so it is not released again through
    // this object.
    if (pvb->pCompanion) {
        vReleaseVertexBuffer(pDev, pvb->pCompanion);
        pvb->pCompanion = nullptr;
    }
    if (pvb->lcl) {
        // The surface may have been bound to another buffer since, so the link is cleared only if
        // it still names this one.
        if (pvb->lcl->dwReserved1 == reinterpret_cast<ULONG_PTR>(pvb)) pvb->lcl->dwReserved1 = 0;
        // The handle's object no longer has memory of its own.
        if (auto* o = static_cast<D3DSURFOBJ*>(pD3DLookupHandle(pDev, pvb->pOwner, pvb->dwHandle, 1)); o && o->pvb == pvb)
            o->pvb = nullptr, o->fpVidMem = 0, o->cjSize = 0;
        pvb->lcl = nullptr;
    }
    // Drops the references contexts still hold, before the object may go back to the pool.
    for (D3DCONTEXTDATA* ctx : pDev->apContext) {
        if (!ctx) continue;
        if (ctx->pvbRef == pvb) ctx->pvbRef = nullptr;
        for (D3DVERTEXARRAY& a : ctx->arrays.a)
            if (a.pvb == pvb) vD3DClearArrays(ctx);
    }
    if (bVertexBufferIdle(pDev, pvb)) return vDropBuffer(pDev, pvb);
    // Still in use: the object keeps its memory and stays in the pool until pAllocVertexBuffer
    // reuses it or vFreeReleasedBuffers frees it.
    pvb->fl |= D3DVB_RELEASED;
}

VOID vFreeReleasedBuffers(D3DDEVICEDATA* pDev, DD_DIRECTDRAW_LOCAL* pLocal) {
    for (D3DVERTEXBUFFER *p = pNextBuffer(pDev, nullptr), *next; p; p = next) {
        // The successor is read before the drop, which unlinks the current object. A null pLocal
        // sweeps the buffers of every owner.
        next = pNextBuffer(pDev, p);
        if ((p->fl & D3DVB_RELEASED) && (!pLocal || p->pOwner == pLocal) && bVertexBufferIdle(pDev, p)) vDropBuffer(pDev, p);
    }
}

VOID vD3DDestroyVertexBuffers(D3DDEVICEDATA* pDev) {
    for (D3DVERTEXBUFFER *p = pNextBuffer(pDev, nullptr), *next; p; p = next) {
        next = pNextBuffer(pDev, p);
        if (p->lcl && p->lcl->dwReserved1 == reinterpret_cast<ULONG_PTR>(p)) p->lcl->dwReserved1 = 0;
        // The chip is given time to finish before the memory goes. The objects are not unlinked
        // one by one, as the whole pool is destroyed after the loop.
        bD3DWaitBufferIdle(pDev, p);
        vFreeVertexMemory(pDev, p);
    }
    vPoolDestroy(&pDev->vbPool);
}

VOID vSwapVertexMemory(D3DVERTEXBUFFER* pvb, D3DDEVICEDATA* pDev) {
    D3DVERTEXBUFFER* fresh = pAllocVertexBuffer(pDev, pvb->pOwner, pvb->cjSize, nullptr, ulKindsOf(pvb));
    // With no second piece of memory to hand over, the buffer keeps its own, and the chip is
    // waited for instead.
    if (!fresh) {
        bD3DWaitBufferIdle(pDev, pvb);
        return;
    }
    // Everything but identity changes hands: the handle now names the fresh memory, and the old
    // memory waits on the released list under the other object.
    std::swap(pvb->mem, fresh->mem);
    std::swap(pvb->hList, fresh->hList);
    std::swap(pvb->cjSize, fresh->cjSize);
    std::swap(pvb->flState, fresh->flState);
    std::swap(pvb->iSlot, fresh->iSlot);
    std::swap(pvb->iContext, fresh->iContext);
    std::swap(pvb->afBox, fresh->afBox);
    // These two flags describe the memory and its contents, so they move with it; the rest belong
    // to the object and stay.
    const ULONG flMoved = D3DVB_AGP | D3DVB_BOXVALID;
    const ULONG fl = pvb->fl;
    pvb->fl = (pvb->fl & ~flMoved) | (fresh->fl & flMoved);
    // Uses the saved copy because pvb->fl has just been overwritten.
    fresh->fl = (fresh->fl & ~flMoved) | (fl & flMoved) | D3DVB_FRESH;
    fresh->cjLength = pvb->cjLength;
    // The chip's array pointers named the old memory.
    for (D3DCONTEXTDATA* ctx : pDev->apContext)
        if (ctx)
            for (const D3DVERTEXARRAY& a : ctx->arrays.a)
                if (a.pvb == pvb) ctx->arrays.bSent = FALSE;
    if (pvb->lcl) pvb->lcl->lpGbl->fpVidMem = pvb->mem.pjKernel;
    if (auto* o = static_cast<D3DSURFOBJ*>(pD3DLookupHandle(pDev, pvb->pOwner, pvb->dwHandle, 1)); o && o->pvb == pvb)
        o->fpVidMem = pvb->mem.pjKernel;
    // The other object now holds the old memory, which is freed at once if the chip is done and
    // otherwise marked released.
    vReleaseVertexBuffer(pDev, fresh);
}

VOID vBoxOfVertices(D3DVERTEXBUFFER* pvb, const BYTE* pj, ULONG cjStride, ULONG count) {
    float lo[3] = {}, hi[3] = {};
    for (ULONG i = 0; i < count; ++i) {
        float v[3];
        std::memcpy(v, pj + size_t(i) * cjStride, sizeof v);
        for (int k = 0; k < 3; ++k) {
            // The first vertex seeds both bounds, so the initial zeros do not pull the box towards
            // the origin.
            lo[k] = i && lo[k] < v[k] ? lo[k] : v[k];
            hi[k] = i && hi[k] > v[k] ? hi[k] : v[k];
        }
    }
    // (min x, min y, min z), (min x, max y, min z), (max x, min y, min z), (max x, max y, min z), then
    // the same four at max z.
    for (int c = 0; c < 8; ++c) {
        // The bits of c choose the corner: bit 1 for x, bit 0 for y, bit 2 for z. Corner 5 is thus
        // min x, max y, max z.
        pvb->afBox[c][0] = (c & 2) ? hi[0] : lo[0];
        pvb->afBox[c][1] = (c & 1) ? hi[1] : lo[1];
        pvb->afBox[c][2] = (c & 4) ? hi[2] : lo[2];
        pvb->afBox[c][3] = 0;
    }
    pvb->fl |= D3DVB_BOXVALID;
}

VOID vComputeBox(D3DVERTEXBUFFER* pvb) {
    if (!(pvb->fl & D3DVB_BOXWANTED) || !pvb->cjStride || pvb->cjLength < 12) return;
    // The last vertex needs only its 12 position bytes to count. A length of 108 at stride 32
    // gives 96 / 32 + 1 = 4, and a length of 100 gives 3. The check for at least 12 bytes keeps
    // the subtraction from wrapping.
    vBoxOfVertices(pvb, reinterpret_cast<const BYTE*>(ULONG_PTR(pvb->mem.pjKernel)), pvb->cjStride, (pvb->cjLength - 12) / pvb->cjStride + 1);
}

VOID vD3DFinishVertexBuffer(LPD3DNTHAL_DRAWPRIMITIVES2DATA pdp, D3DCONTEXTDATA* ctx, D3DVERTEXBUFFER* pvb) {
    D3DDEVICEDATA* pDev = ctx->pDevice;
    const BOOL bSwap = (pdp->dwFlags & D3DHALDP2_SWAPVERTEXBUFFER) != 0;
    // Swaps the memory, points the request's vertex surface at the new address and restarts the
    // vertex offset at 0.
    auto handBack = [&] {
        vSwapVertexMemory(pvb, pDev);
        if (pdp->lpDDVertex && pdp->lpDDVertex->lpGbl) pdp->lpDDVertex->lpGbl->fpVidMem = pvb->mem.pjKernel;
        pdp->dwVertexOffset = 0;
    };
    if (!pvb) {
        // Nothing is waited for now; the mark makes the next call with an ordinary buffer wait
        // instead.
        ctx->bWaitNextCall = TRUE;
        return;
    }
    if (pvb->fl & D3DVB_FRESH) {
        pvb->fl &= ~(D3DVB_BOXWANTED | D3DVB_BOXVALID);
        ctx->bWaitNextCall = TRUE;
        return;
    }
    // The mark is taken and cleared in one go, so it affects a single call.
    const BOOL bWait = ctx->bWaitNextCall;
    ctx->bWaitNextCall = FALSE;
    if (pvb->fl & D3DVB_FVF) {
        if (!(pvb->fl & D3DVB_LOCKMARKS)) return;
        if (bSwap) return handBack();
        if (pdp->dwFlags & D3DHALDP2_REQCOMMANDBUFSIZE) return;
        // Queued commands must reach the chip before the wait, or it would be waiting for work not
        // yet submitted.
        uFlushCommandBuffer(ctx->pcb);
        bD3DWaitBufferIdle(pDev, pvb);
        pvb->fl &= ~(D3DVB_BOXWANTED | D3DVB_BOXVALID);
        return;
    }
    if (bSwap) return handBack();
    // Reached by buffers without the format flag: they wait only if an earlier call left the mark
    // and the buffer was not declared free of overwriting.
    if (bWait && !(pvb->fl & D3DVB_NOOVERWRITE)) {
        uFlushCommandBuffer(ctx->pcb);
        bD3DWaitBufferIdle(pDev, pvb);
    }
}
