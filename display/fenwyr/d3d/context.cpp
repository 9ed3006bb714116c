// Direct3D contexts: creation with the state defaults and the per-application adjustments chosen by
// the running executable, destruction, and the device's list of contexts.
#include <cstring>

#include "fenwyr/d3d/d3d.h"

// Read by the LOD-bias and texture preparation: entry 2^k holds k.
BYTE ajLog2[2049];

namespace {

constexpr ULONG kIoctlExecutable = PRIVATE_IOCTL(0x81E);

// A null neighbour means that pctx is at that end of the list, so the device's head or tail moves
// instead. For a sole context both become null. The record must be linked, and its own links are
// left as they were.
VOID vUnlink(PDEV* ppdev, D3DCONTEXT* pctx) {
    if (pctx->pPrev) pctx->pPrev->pNext = pctx->pNext;
    else ppdev->pctxFirst = pctx->pNext;
    if (pctx->pNext) pctx->pNext->pPrev = pctx->pPrev;
    else ppdev->pctxLast = pctx->pPrev;
}

// Pass 2 of the executable table: the first matching row wins.
VOID vApplyPass2(PDEV* ppdev, D3DCONTEXT* pctx, const CHAR* n) {
    // Both words belong to the PDEV, so these adjustments hold for the device and not just for
    // this context. The W range and shift further down are the exception, stored in the context.
    ULONG& a1 = ppdev->flAppCompat1;
    ULONG& a2 = ppdev->flAppCompat2;
    if (bNameIs(n, {"APP002.EXE", "APP003.EXE"})) a1 |= AC1_RETILE_NONLOCAL;
    else if (bNameIs(n, {"APP004.EXE", "APP005.EXE", "APP006.EXE", "APP007.EXE", "APP008.EXE", "APP009.EXE"})) a1 |= AC1_FILTER_MAX;
    else if (bNameIs(n, {"APP010.EXE"})) a1 |= AC1_KEY_IN_ALPHA | AC1_FILTER_MAX | AC1_FOG_CONSTANT | AC1_MODULATE_KEYED;
    else if (bNameIs(n, {"APP011.EXE", "APP012.EXE", "APP013.EXE", "APP014.DAT", "APP015.EXE", "APP016.EXE", "APP017.EXE",
                     "APP018.EXE"}))
        a1 |= AC1_KEY_IN_ALPHA;
    else if (bNameIs(n, {"APP019.EXE", "APP020.EXE", "APP021.EXE"})) a1 |= AC1_KEY_IN_ALPHA | AC1_MODULATE_KEYED;
    else if (bNameIs(n, {"APP022.EXE"})) a1 |= AC1_KEY_IN_ALPHA;
    else if (bNameIs(n, {"APP023.EXE"})) a1 |= AC1_NO_EMULATION;
    else if (bNameIs(n, {"APP024.EXE"})) a1 |= AC1_CLIP_TOP;
    else if (bNameIs(n, {"APP001.EXE"})) a1 |= AC1_CLIP_LEFT;
    else if (bNameIs(n, {"APP025.EXE", "APP026.EXE", "APP027.EXE", "APP028.EXE", "APP029.EXE", "APP030.EXE"})) a1 |= AC1_MODULATE_KEYED;
    else if (bNameIs(n, {"APP031.EXE"})) {
        // Replaces the 1.0 to 1.0 range of vSetDefaults, which therefore has to run before the
        // table.
        pctx->fWNear = 0.0f, pctx->fWFar = 9500.0f;
        pctx->dwWShift = 1;
    } else if (bNameIs(n, {"APP032.EXE"})) a1 |= AC1_FOG_VARIANT_B;
    else if (bNameIs(n, {"APP033.EXE"})) a2 |= AC2_FOG_VARIANT;
    else if (bNameIs(n, {"APP034.EXE"})) a1 |= AC1_FOG_VARIANT_A;
    else if (bNameIs(n, {"APP035.EXE"})) a2 |= AC2_SMALL_POINT;
    else if (bNameIs(n, {"APP036.EXE"})) a1 |= AC1_FILTER_MAX | AC1_MODULATE_KEYED;
    else if (bNameIs(n, {"APP037.EXE", "APP038.EXE"})) a1 |= AC1_NO_FILTER_HINT;
    else if (bNameIs(n, {"APP039.EXE"})) a1 |= AC1_NO_SPECULAR, a2 |= AC2_BILINEAR_POINT;
    else if (bNameIs(n, {"APP040.EXE", "APP041.EXE", "APP042.EXE"})) a1 |= AC1_NO_W;
    else if (bNameIs(n, {"APP043.EXE"})) a2 |= AC2_KEY_ALPHA_TEST;
    else if (bNameIs(n, {"APP044.EXE", "APP045.EXE", "APP046.EXE", "APP047.EXE", "APP048.EXE", "APP049.EXE"})) {
        // These two tests are independent: APP048.EXE takes the first bit on any chip and the
        // second only on a base variant.
        if (bNameIs(n, {"APP048.EXE"})) a2 |= AC2_ZCLAMP_EMITTER;
        if (bIsBaseVariantChip(ppdev)) a2 |= AC2_NONLOCAL_TEXTURES;
    } else if (bNameIs(n, {"APP050.EXE", "APP051.EXE"})) a2 |= 0x2000;
}

// The tests here are separate, unlike the chain in vApplyPass2, so one name can collect several
// adjustments. APP045.EXE gets AC2_NONLOCAL_TEXTURES from pass 2 on a base variant chip, then
// flZClearSkip with the R_ZCTRL bit, and finally the two flags of the last row.
VOID vApplyExecutableTable(PDEV* ppdev, D3DCONTEXT* pctx, const CHAR* n) {
    if (bNameIs(n, {"APP001.EXE"})) ppdev->flAppCompat1 |= AC1_CLIP_LEFT | AC1_CLIP_TOP;
    vApplyPass2(ppdev, pctx, n);
    if (bNameIs(n, {"APP052.DLL", "APP053.EXE", "APP044.EXE", "APP054.EXE", "APP045.EXE", "APP047.EXE", "APP055.EXE"})) {
        pctx->flZClearSkip = 1;
        // Only the register image changes; DIRTY_ZCTRL is already pending through the DIRTY_ALL of
        // vSetDefaults.
        reg3d(pctx, R_ZCTRL) |= 0x2000000;
    }
    if (bNameIs(n, {"APP055.EXE"})) ppdev->flAppCompat2 |= AC2_INDEXED_SINGLE;
    if (bNameIs(n, {"APP045.EXE", "APP047.EXE"})) ppdev->flAppCompat2 |= AC2_FLIP_NO_WAIT | AC2_NO_DEFAULT_COLOUR;
}

// Writes only what differs from zero, so the context must come zero-filled; the fog start and
// alpha reference, for example, are left at 0.
VOID vSetDefaults(D3DCONTEXT* pctx) {
    pctx->pfnTriangle = vSendTriangle;
    pctx->pfnLineRun = vRenderTrianglesSolid;
    pctx->dwCullMode = D3DCULL_CCW;
    pctx->dwSrcBlend = D3DBLEND_ONE, pctx->dwDestBlend = D3DBLEND_ZERO;
    pctx->dwAlphaFunc = D3DCMP_ALWAYS;
    pctx->dwZFunc = D3DCMP_LESSEQUAL;
    pctx->dwShadeMode = D3DSHADE_GOURAUD;
    pctx->dwFillMode = D3DFILL_SOLID;
    pctx->fFogEnd = pctx->fFogDensity = 1.0f;
    for (ULONG s = 0; s < 2; ++s) {
        ULONG* t = pctx->dwTss[s];
        // Stage 0 multiplies the texture with the incoming colour and takes alpha from the
        // texture; stage 1 is disabled and so ends the cascade.
        t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        t[D3DTSS_TEXCOORDINDEX] = s;
        t[D3DTSS_ADDRESS] = t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        t[D3DTSS_MAGFILTER] = t[D3DTSS_MINFILTER] = t[D3DTSS_MIPFILTER] = 1;
        t[D3DTSS_MAXANISOTROPY] = 1;
        pctx->dwTexDirty[s] = TD_ALL;
    }
    // The same six operands the loop gave stage 0, in the order COLOROP, COLORARG1, COLORARG2,
    // ALPHAOP, ALPHAARG1, ALPHAARG2. Keep both in step when a default changes.
    static const ULONG kStage0Ops[6] = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT};
    std::memcpy(pctx->dwStage0Ops, kStage0Ops, sizeof kStage0Ops);
    pctx->dwDirty = DIRTY_ALL;
    reg3d(pctx, R_PIXEL) |= 0x4000000;
    // ORed in because ContextCreate may already have set SF_ZBUFFER and SF_ZWRITE.
    pctx->dwStateFlags |= SF_DITHER;
    pctx->fWNear = pctx->fWFar = 1.0f;
}

}  // namespace

// pszName must have room for 256 bytes. The forced terminator bounds the strcmp in bNameIs; an
// answer filling the whole buffer loses its last character.
BOOL bExecutableName(PDEV* ppdev, CHAR* pszName) {
    if (!bMiniportRequest(ppdev, kIoctlExecutable, nullptr, 0, pszName, 256)) return FALSE;
    pszName[255] = 0;  // the miniport's answer is outside input
    return TRUE;
}

// The outcome travels in pd->ddrval, while the return value is DDHAL_DRIVER_HANDLED on success and
// failure alike. dwhContext works both ways: the interface version on entry, the new context's
// address on exit.
DWORD APIENTRY ContextCreate(LPD3DNTHAL_CONTEXTCREATEDATA pd) {
    DD_SURFACE_LOCAL* ptarget = pd->lpDDSLcl;
    DD_SURFACE_LOCAL* pz = pd->lpDDSZLcl;
    // Refused before anything is allocated or linked, so there is nothing to undo.
    if ((ptarget && (ptarget->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY)) || (pz && (pz->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY))) {
        pd->ddrval = DDERR_CURRENTLYNOTAVAIL;
        return DDHAL_DRIVER_HANDLED;
    }
    LOCALSLOT* pslot = pFindLocalSlot(pd->lpDDLcl);
    PDEV* ppdev = pd->lpDDLcl ? ppdevOf(pd->lpDDLcl->lpGbl) : nullptr;
    auto* pctx = pslot ? static_cast<D3DCONTEXT*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(D3DCONTEXT), ALLOC_TAG)) : nullptr;
    if (!pctx) {
        pd->ddrval = D3DHAL_OUTOFCONTEXTS;
        return DDHAL_DRIVER_HANDLED;
    }
    pctx->ppdev = ppdev;
    pctx->pfnEmitVertex = vEmitVertexAny;
    ppdev->flStatus |= D3D_STATUS_CONTEXT;
    // Drops the flags chosen for an earlier executable; the table below sets them afresh.
    ppdev->flAppCompat1 = 0;
    // Only powers of two are filled, up to 2^11 = 2048, the last index; ajLog2[256] becomes 8 and
    // ajLog2[257] stays 0.
    for (ULONG k = 0; k <= 11; ++k) ajLog2[1u << k] = static_cast<BYTE>(k);

    // Appended at the tail before the surface lookups, so that fail can unlink unconditionally.
    pctx->pPrev = ppdev->pctxLast;
    if (ppdev->pctxLast) ppdev->pctxLast->pNext = pctx;
    else ppdev->pctxFirst = pctx;
    ppdev->pctxLast = pctx;
    const ULONG_PTR hInput = pd->dwhContext;
    pctx->dwInterfaceVersion = static_cast<ULONG>(hInput);
    pd->dwhContext = reinterpret_cast<ULONG_PTR>(pctx);

    pctx->lpDDLcl = pd->lpDDLcl;
    pctx->pLocalSlot = pslot;
    // Undoes the linking, gives the caller's dwhContext back and frees the record, so pctx is dead
    // afterwards. A nonzero ddrval is kept, which is why the depth-buffer path clears it first.
    auto fail = [&](HRESULT hr) {
        vUnlink(ppdev, pctx);
        pd->dwhContext = hInput;
        EngFreeMem(pctx);
        if (!pd->ddrval) pd->ddrval = hr;
        return DDHAL_DRIVER_HANDLED;
    };
    pctx->dwTargetHandle = ptarget ? ptarget->lpSurfMore->dwSurfaceHandle : 0;
    pctx->pTarget = pSurfHandleLookup(pctx->dwTargetHandle, pctx);
    if (!pctx->pTarget) return fail(D3DHAL_CONTEXT_BAD);
    // A depth buffer is optional; without one the zero-filled flags leave depth testing off. One
    // that is given but has no record fails the creation.
    if (pz) {
        pctx->dwZHandle = pz->lpSurfMore->dwSurfaceHandle;
        pctx->pZBuffer = pSurfHandleLookup(pctx->dwZHandle, pctx);
        if (!pctx->pZBuffer) {
            pd->ddrval = 0;
            return fail(D3DHAL_CONTEXT_BAD);
        }
        pctx->dwStateFlags |= SF_ZBUFFER | SF_ZWRITE;
        // The shadow agrees with the flags, so that a first ZENABLE FALSE is not taken for no change.
        pctx->dwZEnable = D3DZB_TRUE;
    }
    vSetDefaults(pctx);

    CHAR achName[256];
    // A failed name query is no error: the context simply keeps the plain defaults.
    if (bExecutableName(ppdev, achName)) vApplyExecutableTable(ppdev, pctx, achName);
    pctx->dwStateFlags |= SF_VERTEX_W;
    pctx->fPointSize = 1.0f;
    pctx->fPointSizeMax = 64.0f;
    pd->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// A zero handle is accepted and reported as DD_OK.
DWORD APIENTRY ContextDestroy(LPD3DNTHAL_CONTEXTDESTROYDATA pd) {
    if (D3DCONTEXT* pctx = pctxOf(pd->dwhContext)) {
        PDEV* ppdev = pctx->ppdev;
        // The other AC1 bits, such as AC1_KEY_IN_ALPHA, stay set until the next ContextCreate
        // clears the word.
        ppdev->flAppCompat1 &= ~(AC1_RETILE_NONLOCAL | AC1_FILTER_MAX | AC1_FOG_CONSTANT | AC1_MODULATE_KEYED |
                                 AC1_FOG_VARIANT_A | AC1_FOG_VARIANT_B);
        ppdev->flAppCompat2 = 0;
        // Cleared only when it names this context, so that the shared pointer does not outlive the
        // record.
        if (ppdev->pShared->pvD3DContext == pctx) ppdev->pShared->pvD3DContext = nullptr;
        vUnlink(ppdev, pctx);
        // Must come before EngFreeMem, since it works from the context itself.
        vFreeStateBlocks(pctx);
        EngFreeMem(pctx);
        pd->dwhContext = 0;
        // Lock and Unlock upload textures while any context remains.
        if (!ppdev->pctxFirst) ppdev->flStatus &= ~D3D_STATUS_CONTEXT;
    }
    pd->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
