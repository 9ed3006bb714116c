// Direct3D contexts: creation with the defaults and the per-application rules, destruction, and the
// rule by which contexts (and the OpenGL client driver) share the one 3D engine.
#include <cstring>

#include "jorvak/d3d/d3d.h"

namespace {

// Creates and destroys Direct3D contexts and keeps them in a doubly linked list on the PDEV.
// Creation links a zeroed record, resolves its target and Z surfaces through the local's handle
// table, fills the defaults and then applies the rules for the running application. Destruction
// frees what the record owns and unlinks it. The application flags and the benchmark switch belong
// to the device, so they outlive one context and are reset when the list becomes empty.
struct APPRULE {
    const char* pszName;
    ULONG flApp, flApp2;
    BOOL bBenchmark, bWideW;
};

// Compared byte for byte, in this order; the first match applies.
const APPRULE kAppRules[] = {
    {"APP002.EXE", APP_REUPLOAD_TEXTURES, 0, FALSE, FALSE},
    {"APP003.EXE", APP_REUPLOAD_TEXTURES, 0, FALSE, FALSE},
    {"APP019.EXE", APP_KEYED_MODULATE_ALPHA, 0, FALSE, FALSE},
    {"APP020.EXE", APP_KEYED_MODULATE_ALPHA, 0, FALSE, FALSE},
    {"APP021.EXE", APP_KEYED_MODULATE_ALPHA, 0, FALSE, FALSE},
    {"APP025.EXE", APP_KEYED_MODULATE_ALPHA, 0, FALSE, FALSE},
    {"APP026.EXE", APP_KEYED_MODULATE_ALPHA, 0, FALSE, FALSE},
    {"APP027.EXE", APP_KEYED_MODULATE_ALPHA, 0, FALSE, FALSE},
    {"APP028.EXE", APP_KEYED_MODULATE_ALPHA, 0, FALSE, FALSE},
    {"APP029.EXE", APP_KEYED_MODULATE_ALPHA, 0, FALSE, FALSE},
    {"APP030.EXE", APP_KEYED_MODULATE_ALPHA, 0, FALSE, FALSE},
    {"APP031.EXE", 0, 0, FALSE, TRUE},
    {"APP036.EXE", APP_KEYED_MODULATE_ALPHA, 0, FALSE, FALSE},
    {"APP044.EXE", 0, 0, TRUE, FALSE},
    {"APP045.EXE", 0, 0, TRUE, FALSE},
    {"APP047.EXE", 0, 0, TRUE, FALSE},
    {"APP048.EXE", 0, APP2_NOVSYNC_AS_VSYNC, FALSE, FALSE},
    {"APP119.EXE", 0, APP2_POINT_MIP_BIAS, FALSE, FALSE},
};

constexpr HRESULT kCurrentlyNotAvail = static_cast<HRESULT>(0x88760028);
constexpr HRESULT kOutOfContexts = 0x201;
constexpr HRESULT kContextBad = 0x200;
// DIRTY_DRAW, DIRTY_TARGET and DIRTY_TEXCTL: 0x4 + 0x20 + 0x4000.
constexpr ULONG kDirtyInitial = 0x4024;
// DIRTY_ZCTL and DIRTY_ZADDR: 0x8 + 0x10.
constexpr ULONG kDirtyZ = 0x18;

// A null surface gives FALSE, so a context without a Z surface passes the test in ContextCreate.
BOOL bInSystemMemory(const DD_SURFACE_LOCAL* p) { return p && (p->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY); }

DWORD dwHandleOf(const DD_SURFACE_LOCAL* p) { return p && p->lpSurfMore ? p->lpSurfMore->dwSurfaceHandle : 0; }

// Takes the record out of the list without freeing it. When it is the sole entry, both neighbours
// are null and head and tail become null too, which the callers read as "no context left".
VOID vUnlink(PDEV* ppdev, D3DCTX* pCtx) {
    if (pCtx->pPrev) pCtx->pPrev->pNext = pCtx->pNext;
    if (pCtx->pNext) pCtx->pNext->pPrev = pCtx->pPrev;
    if (ppdev->pD3DContextHead == pCtx) ppdev->pD3DContextHead = pCtx->pNext;
    if (ppdev->pD3DContextTail == pCtx) ppdev->pD3DContextTail = pCtx->pPrev;
}

// Relies on the zeroed allocation: a field not set here starts at 0.
VOID vSetDefaults(D3DCTX* pCtx) {
    pCtx->ulTexAddress = 1;  // wrap
    pCtx->ulTexBlend = 2;    // modulate
    pCtx->ulCullMode = 3;
    pCtx->ulSrcBlend = 2;
    pCtx->ulDestBlend = 1;
    pCtx->ulAlphaFunc = 8;
    pCtx->ulZFunc = pCtx->ulZFuncCopy = 4;
    pCtx->ulShadeMode = 2;
    pCtx->ulFillMode = 3;
    pCtx->fFogEnd = pCtx->fFogDensity = 1.0f;
    pCtx->fWNear = 0.1f;
    pCtx->fWFar = 10.0f;
    pCtx->aulDrawRegs[2] = 0x8;  // register 0x32
    // ORed in, because ContextCreate may already have set the Z bits in flState.
    pCtx->flState |= CTXF_DITHER;
    ULONG* s = pCtx->aulStage;
    s[D3DTSS_COLOROP] = 4;
    s[D3DTSS_COLORARG1] = 2;
    s[D3DTSS_COLORARG2] = 1;
    s[D3DTSS_ALPHAOP] = 2;
    s[D3DTSS_ALPHAARG1] = 2;
    s[D3DTSS_ALPHAARG2] = 1;
    s[D3DTSS_ADDRESS] = s[D3DTSS_ADDRESSU] = s[D3DTSS_ADDRESSV] = 1;
    // Point sampling and no mip levels: TFG_POINT, TFN_POINT and TFP_NONE are all 1.
    s[D3DTSS_MAGFILTER] = s[D3DTSS_MINFILTER] = s[D3DTSS_MIPFILTER] = 1;
    s[D3DTSS_MAXANISOTROPY] = 1;
}

VOID vApplyAppRules(PDEV* ppdev, D3DCTX* pCtx) {
    CHAR szName[256];
    std::memcpy(szName, ppdev->pShared->szAppName, sizeof szName);
    for (const APPRULE& r : kAppRules) {
        // The bound stops the comparison at the end of the copy even if the name fills all 256
        // bytes. The terminator takes part, so a longer name that begins with a rule's name does
        // not match.
        if (std::strncmp(szName, r.pszName, sizeof szName) != 0) continue;
        ppdev->flAppFlags |= r.flApp;
        ppdev->flAppFlags2 |= r.flApp2;
        if (r.bBenchmark) ppdev->pShared->bBenchmark = 1;
        if (r.bWideW) {
            pCtx->fWNear = 0.0f;
            pCtx->fWFar = 9500.0f;
        }
        return;
    }
}

}  // namespace

D3DHAL_CALLBACKS g_D3DCallbacks = [] {
    // Value-initialised, so every entry not assigned below is null.
    D3DHAL_CALLBACKS c{};
    c.dwSize = sizeof c;
    c.ContextCreate = ContextCreate;
    c.ContextDestroy = ContextDestroy;
    return c;
}();
static_assert(sizeof(D3DHAL_CALLBACKS) == 140, "the runtime's table");

DWORD APIENTRY ContextCreate(LPD3DNTHAL_CONTEXTCREATEDATA pd) {
    PDD_DIRECTDRAW_LOCAL pLocal = pd->lpDDLcl;
    if (!pLocal || !pLocal->lpGbl) {
        pd->ddrval = kOutOfContexts;
        return DDHAL_DRIVER_HANDLED;
    }
    PDEV* ppdev = ppdevOf(pLocal->lpGbl);
    // Tested before anything is allocated or linked, so this exit has nothing to undo.
    if (bInSystemMemory(pd->lpDDSLcl) || bInSystemMemory(pd->lpDDSZLcl)) {
        pd->ddrval = kCurrentlyNotAvail;
        return DDHAL_DRIVER_HANDLED;
    }
    LOCALENTRY* pHandles = pD3DLocalHandleTable(pLocal);
    auto* pCtx = pHandles ? static_cast<D3DCTX*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(D3DCTX), ALLOC_TAG)) : nullptr;
    if (!pCtx) {
        pd->ddrval = kOutOfContexts;
        return DDHAL_DRIVER_HANDLED;
    }
    // On input dwhContext carries the interface number. It is saved because the same field returns
    // the new context.
    ULONG_PTR hInput = pd->dwhContext;
    pCtx->ulInterface = static_cast<ULONG>(hInput);
    pCtx->ppdev = ppdev;
    pCtx->pHandles = pHandles;
    pCtx->pLocal = pLocal;
    ppdev->flD3D |= D3DCTX_FLAG_EXISTS;
    auto* pTail = static_cast<D3DCTX*>(ppdev->pD3DContextTail);
    pCtx->pPrev = pTail;
    if (pTail) pTail->pNext = pCtx;
    ppdev->pD3DContextTail = pCtx;
    if (!ppdev->pD3DContextHead) ppdev->pD3DContextHead = pCtx;
    pd->dwhContext = reinterpret_cast<ULONG_PTR>(pCtx);

    pCtx->dwTargetHandle = dwHandleOf(pd->lpDDSLcl);
    pCtx->pTarget = pD3DHandleRecord(pHandles, pCtx->dwTargetHandle);
    if (pd->lpDDSZLcl) {
        pCtx->dwZHandle = dwHandleOf(pd->lpDDSZLcl);
        pCtx->pZ = pD3DHandleRecord(pHandles, pCtx->dwZHandle);
    }
    // A missing target, or a Z surface that was passed but has no record, undoes the steps so far.
    // The shared context count has not been raised yet and needs no correction.
    if (!pCtx->pTarget || (pd->lpDDSZLcl && !pCtx->pZ)) {
        vUnlink(ppdev, pCtx);
        EngFreeMem(pCtx);
        // Other contexts may still be in the list, and the bit stands for all of them.
        if (!ppdev->pD3DContextHead) ppdev->flD3D &= ~D3DCTX_FLAG_EXISTS;
        pd->dwhContext = hInput;
        pd->ddrval = kContextBad;
        return DDHAL_DRIVER_HANDLED;
    }
    if (pCtx->pZ) {
        pCtx->flState |= CTXF_ZENABLE | CTXF_ZWRITE;
        pCtx->flDirty |= kDirtyZ;
    }
    vSetDefaults(pCtx);
    pCtx->flDirty |= kDirtyInitial;
    ulSharedAdd(&pGlShared(ppdev)->cD3DContexts, 1);
    // Must follow vSetDefaults, which would otherwise put 0.1 and 10 back over a rule's W range of
    // 0 to 9500.
    vApplyAppRules(ppdev, pCtx);
    pCtx->bPointSprite = FALSE;
    pCtx->pjStreamBase = pCtx->pjIndexBase = nullptr;
    pCtx->ulIndexHandle = pCtx->ulIndexStride = 0;
    pCtx->fPointSize = pCtx->fPointSizeMin = 1.0f;
    pCtx->fPointSizeMax = 64.0f;
    pd->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY ContextDestroy(LPD3DNTHAL_CONTEXTDESTROYDATA pd) {
    auto* pCtx = reinterpret_cast<D3DCTX*>(pd->dwhContext);
    if (pCtx) {
        PDEV* ppdev = pCtx->ppdev;
        GLSHAREDBLOCK* pGl = pGlShared(ppdev);
        // Adding ~0 subtracts one, modulo 2^32. The test keeps a count of 0 from wrapping to
        // 0xFFFFFFFF.
        if (pGl->cD3DContexts) ulSharedAdd(&pGl->cD3DContexts, ~0u);
        for (ULONG i = 0; i < pCtx->cStateBlocks; ++i) EngFreeMem(pCtx->ppStateBlocks[i]);
        EngFreeMem(pCtx->ppStateBlocks);
        EngFreeMem(pCtx->pRecording);
        vUnlink(ppdev, pCtx);
        // The engine must not go on naming a freed record as the one whose state it holds.
        if (ppdev->pShared->pCurrentContext == pCtx) ppdev->pShared->pCurrentContext = nullptr;
        // The device-wide bits belong to every context: only the last one going clears them.
        if (!ppdev->pD3DContextHead) {
            // The mask has neither 0x200 nor 0x100000 set, so both flags that kAppRules can put in
            // this word are dropped.
            ppdev->flAppFlags &= APPFLAGS_KEPT_ON_DESTROY;
            ppdev->flAppFlags2 = 0;
            ppdev->pShared->bBenchmark = 0;
            ppdev->flD3D &= ~(D3DCTX_FLAG_DESTROY_CLEARS | 0x200000 | D3DCTX_FLAG_EXISTS);
        }
        EngFreeMem(pCtx);
    }
    pd->dwhContext = 0;
    pd->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// Forgets which context the engine holds and, unless bKeep is set, the surface records each
// context has cached. The handles stay, so DrawPrimitives2 can look target and Z up again on its
// next call.
VOID vD3DInvalidateContexts(PDEV* ppdev, BOOL bKeep) {
    ppdev->pShared->pCurrentContext = nullptr;
    if (bKeep) return;
    for (auto* p = static_cast<D3DCTX*>(ppdev->pD3DContextHead); p; p = p->pNext) {
        // Skips a context whose local has no handle array.
        if (p->ppdev != ppdev || !p->pHandles || !p->pHandles->pulHandles) continue;
        p->pTexture = p->pTarget = p->pZ = nullptr;
    }
}
