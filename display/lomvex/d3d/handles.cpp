// Surface handles: for each DirectDraw local a table from handle to surface record, filled by
// CreateSurfaceEx for every level and every surface of a chain, and emptied by DestroyDDLocal.
#include <cstring>

#include "lomvex/d3d/d3d.h"

// Maps surface and palette handles to driver records, separately for each DirectDraw local. Every
// local owns an entry in a fixed array, and the entry points to tables indexed by handle whose
// element 0 holds the capacity. DdCreateSurfaceEx walks the attached surfaces and makes or refills
// a record for each handle, and DdDestroyDDLocal frees the records and gives the entry back.
// Growing a table moves it, so a slot pointer must not be kept across a store, while the records
// themselves stay in place until they are deleted.
LOCALENTRY gLocalEntries[D3D_LOCAL_ENTRIES];

namespace {
constexpr ULONG kTableStep = 1024;
// More handles than surfaces could ever exist: a table past this size is refused, not allocated.
constexpr ULONG kMaxHandles = 1u << 20;

PDEV* ppdevOfLocal(const DD_DIRECTDRAW_LOCAL* l) { return static_cast<PDEV*>(l->lpGbl->dhpdev); }
// A surface without lpSurfMore reports handle 0, which the callers take as having no record.
ULONG ulHandleOf(const DD_SURFACE_LOCAL* s) { return s->lpSurfMore ? s->lpSurfMore->dwSurfaceHandle : 0; }
DWORD dwCaps2Of(const DD_SURFACE_LOCAL* s) { return s->lpSurfMore ? s->lpSurfMore->ddsCapsEx.dwCaps2 : 0; }

ULONG_PTR* pTableSlot(ULONG_PTR* table, ULONG handle) {
    // Handle 0 is refused because element 0 is the capacity, not a record. Every lookup passes
    // through this bounds check.
    return handle && table && handle < table[0] ? &table[handle] : nullptr;
}

template <typename T>
VOID vFreeTable(ULONG_PTR*& table) {
    if (!table) return;
    // Starts at 1 to step over the capacity, which would otherwise be freed as if it were a
    // pointer.
    for (ULONG_PTR h = 1; h < table[0]; ++h)
        if (table[h]) EngFreeMem(reinterpret_cast<T*>(table[h]));
    EngFreeMem(table);
    table = nullptr;
}

// The first surface attached to `s` whose caps (or, with `caps2`, second caps) hold the mask.
DD_SURFACE_LOCAL* pFindAttached(const DD_SURFACE_LOCAL* s, DWORD caps, DWORD caps2) {
    for (DD_ATTACHLIST* a = s->lpAttachList; a; a = a->lpLink) {
        DD_SURFACE_LOCAL* t = a->lpAttached;
        if (!t) continue;
        // All bits of `caps` have to be present, while one bit of `caps2` is enough below. The
        // leading test keeps a zero mask from matching every surface.
        if (caps && (t->ddsCaps.dwCaps & caps) == caps) return t;
        if (caps2 && (dwCaps2Of(t) & caps2)) return t;
    }
    return nullptr;
}

// Where the engine reads a level: its offset in local video memory, or its device address in AGP
// memory (with the level's AGP flag).
ULONG ulLevelAddress(const DD_SURFACE_LOCAL* s, ULONG level, SURFREC* rec) {
    const DD_SURFACE_GLOBAL* g = s->lpGbl;
    if (s->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) {
        rec->flTexMem |= TEXMEM_AGP(level);
        FLATPTR start = g->lpVidMemHeap ? g->lpVidMemHeap->fpStart : 0;
        // The heap offset counts from the heap's start, so the start is taken off before the
        // device base is added: base 0x800000, start 0x1000 and offset 0x5000 give 0x804000.
        return static_cast<ULONG>(gppdevD3D->fpGartDev[1] - start + g->fpHeapOffset);
    }
    return static_cast<ULONG>(g->fpVidMem);
}

VOID vSetLevelPitch(SURFREC* rec, ULONG level, ULONG pitch) {
    ULONG code = ulPitchCode(pitch);
    // Two levels share a word, the even one in the upper half: levels 2 and 3 are the upper and
    // lower halves of word 1. The codes are ORed in, so the array must have been cleared first.
    rec->aulLevelPitch[level / 2] |= level % 2 ? code : code << 16;
}

VOID vFillSurfRec(SURFREC* rec, DD_SURFACE_LOCAL* s) {
    // Only the system-memory bit is dropped, so a SURF_CHANGED set by hrCreateSurfRec survives the
    // refill.
    rec->flSurf &= ~SURF_SYSTEM;
    // A record may be filled again for the same handle, and several of these fields are built up
    // with OR; old bits would mix with the new ones.
    rec->ulTexFormat = rec->flTexMem = rec->ulTexSize = rec->bConverted = 0;
    std::memset(rec->aulLevelPitch, 0, sizeof rec->aulLevelPitch);
    rec->pLcl[0] = s;
    const DD_SURFACE_GLOBAL* g = s->lpGbl;
    rec->aulLevelAddr[0] = ulLevelAddress(s, 0, rec);
    // Neither local nor AGP video memory: the surface is marked as lying in system memory and the
    // flags of all levels are set at once.
    if (!(s->ddsCaps.dwCaps & (DDSCAPS_NONLOCALVIDMEM | DDSCAPS_VIDEOMEMORY))) {
        rec->flSurf |= SURF_SYSTEM;
        rec->flTexMem = TEXMEM_ALL;
    }
    vSetLevelPitch(rec, 0, static_cast<ULONG>(g->lPitch));
    rec->ulTexSize |= ulLowestSetBit(static_cast<USHORT>(g->wWidth)) << 28 | ulLowestSetBit(static_cast<USHORT>(g->wHeight)) << 24;
    rec->fpVidMem = static_cast<ULONG>(g->fpVidMem);
    rec->ulWidth = g->wWidth;
    rec->ulHeight = g->wHeight;
    rec->lPitch = static_cast<ULONG>(g->lPitch);
    rec->ddpf = g->ddpfSurface;
    rec->dwLclFlags = s->dwFlags;
    rec->ddsCaps = s->ddsCaps;
    if (s->dwFlags & DDRAWISURF_HASCKEYSRCBLT) {
        rec->ulSrcKeyLow = s->ddckCKSrcBlt.dwColorSpaceLowValue;
        rec->ulSrcKeyHigh = s->ddckCKSrcBlt.dwColorSpaceHighValue;
    }
    vSetTextureFormat(s, rec);
    ULONG levels = 1;
    // Each level is looked up among the attachments of the one before it. The bound keeps the
    // per-level arrays from overrunning and also ends a chain that loops.
    for (DD_SURFACE_LOCAL* l = s; levels < D3D_MAX_LEVELS;) {
        l = pFindAttached(l, DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0);
        if (!l) break;
        rec->pLcl[levels] = l;
        rec->aulLevelAddr[levels] = ulLevelAddress(l, levels, rec);
        vSetLevelPitch(rec, levels, static_cast<ULONG>(l->lpGbl->lPitch));
        ++levels;
    }
    // Stored as the count less one, so nine levels add 0x800. It comes after vSetTextureFormat and
    // is ORed in to keep the bits already there.
    rec->ulTexFormat |= (levels - 1) << 8;
    rec->cLevels = levels;
}

LOCALENTRY* pTakeLocalEntry(DD_DIRECTDRAW_LOCAL* l) {
    // Looking for an existing entry first keeps a local from taking two. Null means the array is
    // full.
    if (LOCALENTRY* e = pFindLocalEntry(l)) return e;
    for (LOCALENTRY& e : gLocalEntries)
        if (!e.pKey) {
            e.pKey = l;
            return &e;
        }
    return nullptr;
}

BOOL bStoreSurfRec(DD_DIRECTDRAW_LOCAL* l, ULONG handle, SURFREC* rec) {
    LOCALENTRY* e = pTakeLocalEntry(l);
    // On failure the record still belongs to the caller, which has to free it.
    if (!e || !bGrowTable(&e->pSurfTable, handle)) return FALSE;
    e->pSurfTable[handle] = ulAddr(rec);
    rec->iLocalEntry = static_cast<ULONG>(e - gLocalEntries);
    return TRUE;
}

HRESULT hrCreateSurfRec(DD_DIRECTDRAW_LOCAL* l, DD_SURFACE_LOCAL* s) {
    ULONG handle = ulHandleOf(s);
    if (!handle) return DD_OK;
    LOCALENTRY* e = pFindLocalEntry(l);
    ULONG_PTR* slot = e ? pTableSlot(e->pSurfTable, handle) : nullptr;
    SURFREC* rec = slot ? reinterpret_cast<SURFREC*>(*slot) : nullptr;
    if (rec) {
        // A known handle has its record refilled in place, so pointers to it stay good. The
        // texture cache is flushed because the surface may now lie elsewhere.
        rec->flSurf |= SURF_CHANGED;
        vFlushTextureCache();
    } else {
        rec = static_cast<SURFREC*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(SURFREC), ALLOC_TAG));
        if (!rec) return E_OUTOFMEMORY;
        if (!bStoreSurfRec(l, handle, rec)) {
            EngFreeMem(rec);
            return E_OUTOFMEMORY;
        }
        if (s->ddsCaps.dwCaps & (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_ZBUFFER)) rec->flSurf |= SURF_CHANGED;
    }
    // Leaves the entry's index in the surface, which together with the handle is what
    // pSurfRecOfEntry takes.
    s->dwReserved1 = rec->iLocalEntry;
    vFillSurfRec(rec, s);
    return DD_OK;
}

HRESULT hrCreateLevelRecords(DD_DIRECTDRAW_LOCAL* l, DD_SURFACE_LOCAL* s) {
    // Every sublevel with a handle gets a record of its own. If one fails, those already made stay
    // in the table until they are deleted or the local is destroyed.
    for (; s; s = pFindAttached(s, 0, DDSCAPS2_MIPMAPSUBLEVEL)) {
        HRESULT hr = hrCreateSurfRec(l, s);
        if (hr != DD_OK) return hr;
    }
    return DD_OK;
}

// A flipping chain ends where it comes back to its origin.
HRESULT hrCreateSurfaceTree(DD_DIRECTDRAW_LOCAL* l, DD_SURFACE_LOCAL* origin, DD_SURFACE_LOCAL* s) {
    if (!ulHandleOf(s)) return DD_OK;
    HRESULT hr = hrCreateLevelRecords(l, s);
    if (hr != DD_OK) return hr;
    // The attachments of a mipmap are its levels, which the call above has covered, so they are
    // not walked as a flipping chain.
    if ((s->ddsCaps.dwCaps & DDSCAPS_MIPMAP) || (dwCaps2Of(s) & DDSCAPS2_CUBEMAP) || !s->lpAttachList) return DD_OK;
    DD_ATTACHLIST* second = s->lpAttachList->lpLink;
    // The origin is compared before each descent; without that test a ring of buffers would
    // recurse without end.
    if (second && second->lpAttached && second->lpAttached != origin) {
        hr = hrCreateSurfaceTree(l, origin, second->lpAttached);
        if (hr != DD_OK) return hr;
    }
    DD_SURFACE_LOCAL* first = s->lpAttachList->lpAttached;
    if (first && first != origin) return hrCreateSurfaceTree(l, origin, first);
    return DD_OK;
}

VOID vDeleteSurfRec(DD_DIRECTDRAW_LOCAL* l, ULONG handle) {
    LOCALENTRY* e = pFindLocalEntry(l);
    ULONG_PTR* slot = e ? pTableSlot(e->pSurfTable, handle) : nullptr;
    if (!slot) return;
    if (*slot) EngFreeMem(reinterpret_cast<SURFREC*>(*slot));
    *slot = 0;
    // The flush also happens when the slot was already empty.
    vFlushTextureCache();
}
}  // namespace

BOOL bGrowTable(ULONG_PTR** ppTable, ULONG handle) {
    ULONG_PTR* old = *ppTable;
    ULONG_PTR capacity = old ? old[0] : 0;
    if (handle < capacity) return TRUE;
    if (handle >= kMaxHandles) return FALSE;
    // Rounds up to the next multiple of 1024 above the handle: 5 and 1023 give 1024, 1024 gives
    // 2048. The new capacity is therefore larger than the handle.
    ULONG n = (handle + kTableStep) & ~(kTableStep - 1);
    auto* table = static_cast<ULONG_PTR*>(EngAllocMem(FL_ZERO_MEMORY, n * sizeof(ULONG_PTR), ALLOC_TAG));
    // The old table is still in place here, so a failed growth loses nothing.
    if (!table) return FALSE;
    if (old) {
        std::memcpy(table, old, capacity * sizeof(ULONG_PTR));
        EngFreeMem(old);
    }
    // Set after the copy, which brings the old capacity along in element 0.
    table[0] = n;
    *ppTable = table;
    return TRUE;
}

LOCALENTRY* pFindLocalEntry(const DD_DIRECTDRAW_LOCAL* pLocal) {
    for (LOCALENTRY& e : gLocalEntries)
        if (e.pKey == pLocal) return pLocal ? &e : nullptr;
    return nullptr;
}

SURFREC* pSurfRecOfEntry(ULONG iEntry, ULONG handle) {
    // The index comes from outside this function, so it is checked before the array is touched.
    if (iEntry >= D3D_LOCAL_ENTRIES) return nullptr;
    ULONG_PTR* slot = pTableSlot(gLocalEntries[iEntry].pSurfTable, handle);
    return slot ? reinterpret_cast<SURFREC*>(*slot) : nullptr;
}

SURFREC* pSurfRec(ULONG handle, const D3DCONTEXT* ctx) {
    ULONG_PTR* slot = ctx->pLocalEntry ? pTableSlot(ctx->pLocalEntry->pSurfTable, handle) : nullptr;
    return slot ? reinterpret_cast<SURFREC*>(*slot) : nullptr;
}

PALREC* pPalRec(ULONG handle, const D3DCONTEXT* ctx) {
    ULONG_PTR* slot = ctx->pLocalEntry ? pTableSlot(ctx->pLocalEntry->pPalTable, handle) : nullptr;
    return slot ? reinterpret_cast<PALREC*>(*slot) : nullptr;
}

DWORD APIENTRY DdCreateSurfaceEx(PDD_CREATESURFACEEXDATA lpData) {
    DD_DIRECTDRAW_LOCAL* l = lpData->lpDDLcl;
    DD_SURFACE_LOCAL* s = lpData->lpDDSLcl;
    // The outcome travels in ddRVal; the return value is the same on every path.
    lpData->ddRVal = DD_OK;
    if (!l) return DDHAL_DRIVER_HANDLED;
    gppdevD3D = ppdevOfLocal(l);
    if (!s) return DDHAL_DRIVER_HANDLED;
    DWORD caps = s->ddsCaps.dwCaps;
    if (!(caps & (DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER))) return DDHAL_DRIVER_HANDLED;
    // In system memory only textures are tracked; Z buffers and render targets there get no
    // record.
    if (!(caps & DDSCAPS_TEXTURE) && (caps & DDSCAPS_SYSTEMMEMORY)) return DDHAL_DRIVER_HANDLED;
    if (s->lpGbl->fpVidMem == 0 && (caps & DDSCAPS_SYSTEMMEMORY)) {
        // The runtime announces that the surface goes.
        if (ULONG h = ulHandleOf(s)) vDeleteSurfRec(l, h);
        return DDHAL_DRIVER_HANDLED;
    }
    lpData->ddRVal = hrCreateSurfaceTree(l, s, s);
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdDestroyDDLocal(PDD_DESTROYDDLOCALDATA lpData) {
    DD_DIRECTDRAW_LOCAL* l = lpData->pDDLcl;
    PDEV* ppdev = ppdevOfLocal(l);
    gppdevD3D = ppdev;
    if (ppdev->ulChipCode > 8 && ppdev->cBitsPerPel != 8) vFlushTextureCache();
    if (LOCALENTRY* e = pFindLocalEntry(l)) {
        // Both tables are null after being freed, so the next local to take this entry starts with
        // empty ones.
        vFreeTable<SURFREC>(e->pSurfTable);
        e->pKey = nullptr;
        vFreeTable<PALREC>(e->pPalTable);
    }
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
