// Surface handles: per DirectDraw local a table from the runtime's handle to the driver's record of
// the surface, made by CreateSurfaceEx and dropped with the handle or the local; and the other
// Miscellaneous2 callbacks and the texture side of SetColorKey.
#include <cstring>
#include <initializer_list>

#include "jorvak/d3d/d3d.h"

namespace {

// One table for every device: locals are the runtime's, and a local outlives no device.
LOCALENTRY g_aLocals[LOCAL_TABLE_ENTRIES];

// A handle beyond this would make the table's size overflow 32 bits; the runtime hands out small
// handles, so such a request is refused as out of memory.
constexpr DWORD kMaxHandle = 0x00FFFFFF;
// The runtime's attachment lists are walked at most this far (a 2,048-texel chain has 12 levels), so
// that a list that loops back into itself cannot keep the driver allocating.
constexpr ULONG kMaxMipLevels = 12;
constexpr ULONG kMaxAttached = 256;

ULONG ulLog2(ULONG n) {
    for (ULONG k = 1; k <= 11; ++k)
        if (n == (1u << k)) return k;
    return 0;
}

// A record going away must not stay a context's target, Z buffer or texture: the runtime may
// release or re-announce a handle while a context still names it.
VOID vForgetRecord(SURFHANDLE* p) {
    for (auto* c = static_cast<D3DCTX*>(p->ppdev->pD3DContextHead); c; c = c->pNext) {
        if (c->pTarget == p) c->pTarget = nullptr;
        if (c->pZ == p) c->pZ = nullptr;
        if (c->pTexture == p) c->pTexture = nullptr;
    }
}

VOID vFreeChain(ULONG ulRecord) {
    auto* p = reinterpret_cast<SURFHANDLE*>(static_cast<ULONG_PTR>(ulRecord));
    while (p) {
        SURFHANDLE* pNext = p->pNextLevel;
        vForgetRecord(p);
        EngFreeMem(p);
        p = pNext;
    }
}

// Capacity (h + 1024) rounded down to the step, the old contents copied over.
BOOL bGrow(ULONG** ppul, DWORD dwHandle) {
    ULONG* pulOld = *ppul;
    if (pulOld && dwHandle < pulOld[0]) return TRUE;
    if (dwHandle > kMaxHandle) return FALSE;
    ULONG cNew = (dwHandle + HANDLE_TABLE_STEP) & ~(HANDLE_TABLE_STEP - 1);
    auto* pulNew = static_cast<ULONG*>(EngAllocMem(FL_ZERO_MEMORY, cNew * sizeof(ULONG), ALLOC_TAG));
    if (!pulNew) return FALSE;
    if (pulOld) {
        std::memcpy(pulNew, pulOld, pulOld[0] * sizeof(ULONG));
        EngFreeMem(pulOld);
    }
    pulNew[0] = cNew;
    *ppul = pulNew;
    return TRUE;
}

LOCALENTRY* pEntryFor(PDD_DIRECTDRAW_LOCAL pLocal) {
    if (LOCALENTRY* p = pD3DLocalHandleTable(pLocal)) return p;
    for (LOCALENTRY& e : g_aLocals)
        if (!e.pLocal) {
            e.pLocal = pLocal;
            return &e;
        }
    return nullptr;
}

VOID vFill(SURFHANDLE* p, PDEV* ppdev, DD_SURFACE_LOCAL* pLcl, ULONG iLocal) {
    DD_SURFACE_GLOBAL* pGbl = pLcl->lpGbl;
    p->ppdev = ppdev;
    p->cx = pGbl->wWidth;
    p->cy = pGbl->wHeight;
    p->ddpf = pGbl->ddpfSurface;
    p->cBits = p->ddpf.dwRGBBitCount;
    BOOL bDxt1 = (p->ddpf.dwFlags & DDPF_FOURCC) && p->ddpf.dwFourCC == MAKEFOURCC('D', 'X', 'T', '1');
    if (bDxt1) {
        p->cBits = 4;
        if (pLcl->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) {
            p->cx /= 2;
            p->cy *= 4;
        } else {
            pGbl->ddpfSurface.dwRGBBitCount = 4;
        }
    }
    p->ulLog2Width = ulLog2(p->cx);
    p->ulLog2Height = ulLog2(p->cy);
    p->ulLog2Max = p->ulLog2Width > p->ulLog2Height ? p->ulLog2Width : p->ulLog2Height;
    p->iLocal = iLocal;
    p->lPitch = pGbl->lPitch;
    p->flCaps = pLcl->ddsCaps.dwCaps;
    p->flCaps2 = pLcl->lpSurfMore ? pLcl->lpSurfMore->ddsCapsEx.dwCaps2 : 0;
    p->fpVidMem = static_cast<ULONG>(pGbl->fpVidMem);
    p->fpHeapOffset = static_cast<ULONG>(pGbl->fpHeapOffset);
    p->fpHeapStart = pGbl->lpVidMemHeap && !(p->flCaps & DDSCAPS_SYSTEMMEMORY)
                         ? static_cast<ULONG>(pGbl->lpVidMemHeap->fpStart)
                         : 0;
    p->pPriv = reinterpret_cast<SURFPRIV*>(pGbl->dwReserved1);
    p->ckSrcBlt = pLcl->ddckCKSrcBlt;
    p->flLocal = pLcl->dwFlags;
    if (p->flCaps & DDSCAPS_EXECUTEBUFFER) {
        p->ulBufferAddress = static_cast<ULONG>(pGbl->fpVidMem);
        p->cjBuffer = pGbl->dwLinearSize;
    }
    p->cMipLevels = p->cMipLevels2 = pLcl->lpSurfMore ? pLcl->lpSurfMore->dwMipMapCount : 0;
    p->bTwoPass = TRUE;
    if (p->pPriv) {
        p->ulAgpAddress = p->pPriv->ulAgpAddress;
        p->ulVideoOffset = p->pPriv->poh ? p->pPriv->poh->ulAlignedOffset : 0;  // where the surface starts, past any alignment pad
    }
}

SURFHANDLE* pNewRecord(PDEV* ppdev, DD_SURFACE_LOCAL* pLcl, ULONG iLocal) {
    auto* p = static_cast<SURFHANDLE*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(SURFHANDLE), ALLOC_TAG));
    if (p) vFill(p, ppdev, pLcl, iLocal);
    return p;
}

DD_SURFACE_LOCAL* pFirstAttached(DD_SURFACE_LOCAL* pLcl) {
    return pLcl->lpAttachList ? pLcl->lpAttachList->lpAttached : nullptr;
}

HRESULT hrCreateRecord(PDD_DIRECTDRAW_LOCAL pLocal, DD_SURFACE_LOCAL* pLcl, DWORD dwHandle) {
    if (!dwHandle) return DD_OK;
    LOCALENTRY* pEntry = pD3DLocalHandleTable(pLocal);
    if ((pLcl->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) && !pLcl->lpGbl->fpVidMem) {
        // The handle is being given back.
        if (pEntry && pEntry->pulHandles && dwHandle < pEntry->pulHandles[0]) {
            vFreeChain(pEntry->pulHandles[dwHandle]);
            pEntry->pulHandles[dwHandle] = 0;
        }
        return DD_OK;
    }
    if (pEntry && pEntry->pulHandles && dwHandle < pEntry->pulHandles[0]) {
        vFreeChain(pEntry->pulHandles[dwHandle]);
        pEntry->pulHandles[dwHandle] = 0;
    }
    PDEV* ppdev = ppdevOf(pLocal->lpGbl);
    pEntry = pEntryFor(pLocal);
    if (!pEntry) return E_OUTOFMEMORY;
    ULONG iLocal = static_cast<ULONG>(pEntry - g_aLocals);
    if (!bGrow(&pEntry->pulHandles, dwHandle)) return E_OUTOFMEMORY;
    SURFHANDLE* pTop = pNewRecord(ppdev, pLcl, iLocal);
    if (!pTop) return E_OUTOFMEMORY;
    pEntry->pulHandles[dwHandle] = ulAddr(pTop);
    pLcl->dwReserved1 = iLocal;
    if (pLcl->ddsCaps.dwCaps & DDSCAPS_MIPMAP) {
        SURFHANDLE* pPrev = pTop;
        ULONG cLevels = 1;
        for (DD_SURFACE_LOCAL* p = pFirstAttached(pLcl); p && pPrev && cLevels++ < kMaxMipLevels; p = pFirstAttached(p)) {
            pPrev->pNextLevel = pNewRecord(ppdev, p, iLocal);
            pPrev = pPrev->pNextLevel;
        }
    }
    return DD_OK;
}

}  // namespace

LOCALENTRY* pD3DLocalHandleTable(PDD_DIRECTDRAW_LOCAL pLocal) {
    if (!pLocal) return nullptr;
    for (LOCALENTRY& e : g_aLocals)
        if (e.pLocal == pLocal) return &e;
    return nullptr;
}

SURFHANDLE* pD3DHandleRecord(const LOCALENTRY* pEntry, DWORD dwHandle) {
    if (!pEntry || !pEntry->pulHandles || !dwHandle || dwHandle >= pEntry->pulHandles[0]) return nullptr;
    return reinterpret_cast<SURFHANDLE*>(static_cast<ULONG_PTR>(pEntry->pulHandles[dwHandle]));
}

DWORD APIENTRY CreateSurfaceEx(PDD_CREATESURFACEEXDATA pd) {
    pd->ddRVal = DD_OK;
    DD_SURFACE_LOCAL* pLcl = pd->lpDDSLcl;
    if (!pd->lpDDLcl || !pLcl) return DDHAL_DRIVER_HANDLED;
    constexpr DWORD kD3DCaps = DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER | DDSCAPS_EXECUTEBUFFER;
    if (!(pLcl->ddsCaps.dwCaps & kD3DCaps)) return DDHAL_DRIVER_HANDLED;
    ULONG c = 0;
    for (DD_SURFACE_LOCAL* p = pLcl; p && p->lpSurfMore && p->lpSurfMore->dwSurfaceHandle && c++ < kMaxAttached;
         p = pFirstAttached(p)) {
        pd->ddRVal = hrCreateRecord(pd->lpDDLcl, p, p->lpSurfMore->dwSurfaceHandle);
        if (pd->ddRVal != DD_OK || (p->ddsCaps.dwCaps & DDSCAPS_MIPMAP) ||
            (p->lpSurfMore->ddsCapsEx.dwCaps2 & DDSCAPS2_CUBEMAP))
            break;
        if (pFirstAttached(p) == pLcl) break;  // a flip chain's ring
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DestroyDDLocal(PDD_DESTROYDDLOCALDATA pd) {
    pd->ddRVal = DD_OK;
    LOCALENTRY* pEntry = pD3DLocalHandleTable(pd->pDDLcl);
    if (!pEntry) return DDHAL_DRIVER_HANDLED;
    for (ULONG* pul : {pEntry->pulHandles, pEntry->pulSecond}) {
        if (!pul) continue;
        for (ULONG h = 1; h < pul[0]; ++h) {
            if (pul == pEntry->pulHandles)
                vFreeChain(pul[h]);
            else
                EngFreeMem(reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pul[h])));
        }
        EngFreeMem(pul);
    }
    *pEntry = {};
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetDriverState(PDD_GETDRIVERSTATEDATA pd) {
    pd->ddRVal = E_NOTIMPL;
    return DDHAL_DRIVER_NOTHANDLED;
}

DWORD APIENTRY SetColorKey(PDD_SETCOLORKEYDATA pd) {
    DD_SURFACE_LOCAL* pLcl = pd->lpDDSurface;
    if (pLcl && (pLcl->ddsCaps.dwCaps & DDSCAPS_TEXTURE) && (pLcl->ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY)) {
        DWORD dwHandle = pLcl->lpSurfMore ? pLcl->lpSurfMore->dwSurfaceHandle : 0;
        LOCALENTRY* pEntry = dwHandle && pLcl->dwReserved1 < LOCAL_TABLE_ENTRIES ? &g_aLocals[pLcl->dwReserved1] : nullptr;
        if (!pEntry || !pEntry->pLocal || !pEntry->pulHandles) {
            pd->ddRVal = E_INVALIDARG;
        } else if (SURFHANDLE* p = pD3DHandleRecord(pEntry, dwHandle); p && (pLcl->dwFlags & DDRAWISURF_HASCKEYSRCBLT)) {
            p->ulKeyLow = p->ckSrcBlt.dwColorSpaceLowValue = pd->ckNew.dwColorSpaceLowValue;
            p->ulKeyHigh = p->ckSrcBlt.dwColorSpaceHighValue = pd->ckNew.dwColorSpaceHighValue;
            p->flLocal |= DDRAWISURF_HASCKEYSRCBLT;
        }
    }
    return SetColorKeyOverlay(pd);
}
