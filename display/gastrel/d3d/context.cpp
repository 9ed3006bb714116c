// Contexts: the per-application rendering state, its slot in the device's table, the render target
// and Z buffer it is bound to, and the handle-table pair of its DirectDraw local.
#include <cstring>

#include "gastrel/core/debug.h"
#include "gastrel/d3d/d3d.h"

namespace {

// Creates and destroys rendering contexts and turns the surfaces they draw to into register words
// kept in the context. ContextCreate sets the default states, links the device and the handle
// pair, binds the target and Z buffer, and enters the context in the device's table only when all
// that has succeeded. ContextDestroy accepts only contexts found in such a table. The handle table
// is shared between the device and the DirectDraw global, and a context that found no pair at
// creation looks again when its target or Z object is asked for.
constexpr ULONG kHwStateInit[9] = {0x7020, 0xFFFF0000, 0x0F000002, 0xC7010200, 0x80, 0x81, 68702275, 0x08182040, 0xF0};

// Copies the bit pattern without converting the value: 1.0f gives 0x3F800000, not 1.
ULONG float_bits(float f) {
    ULONG ul;
    std::memcpy(&ul, &f, sizeof ul);
    return ul;
}

// Stage 0 starts by modulating the texture with the diffuse colour, and stages 1 and 2 start
// disabled. States not named here keep what the allocation held.
void init_states(D3DCONTEXTDATA* pCtx) {
    std::memcpy(pCtx->aulHwState, kHwStateInit, sizeof kHwStateInit);
    pCtx->ulHwMisc = 0xF4020;
    pCtx->ulHwMisc2 = 0x3D8;
    for (ULONG s = 0; s < 3; ++s) {
        TSS(pCtx, s, D3DTSS_COLOROP) = s ? D3DTOP_DISABLE : D3DTOP_MODULATE;
        TSS(pCtx, s, D3DTSS_COLORARG1) = s ? D3DTA_DIFFUSE : D3DTA_TEXTURE;
        TSS(pCtx, s, D3DTSS_COLORARG2) = s ? D3DTA_CURRENT : D3DTA_DIFFUSE;
        TSS(pCtx, s, D3DTSS_ALPHAOP) = D3DTOP_SELECTARG1;
        TSS(pCtx, s, D3DTSS_ALPHAARG1) = s ? D3DTA_DIFFUSE : D3DTA_TEXTURE;
        TSS(pCtx, s, D3DTSS_ALPHAARG2) = s ? D3DTA_CURRENT : D3DTA_DIFFUSE;
        // Each stage starts with the coordinate set of its own number, one of the conditions
        // bD3DTwoStageTexCoordsStraight tests.
        TSS(pCtx, s, D3DTSS_TEXCOORDINDEX) = s;
        TSS(pCtx, s, D3DTSS_ADDRESS) = TSS(pCtx, s, D3DTSS_ADDRESSU) = TSS(pCtx, s, D3DTSS_ADDRESSV) = D3DTADDRESS_WRAP;
        TSS(pCtx, s, D3DTSS_MAGFILTER) = TSS(pCtx, s, D3DTSS_MINFILTER) = 1;
        TSS(pCtx, s, D3DTSS_MAXANISOTROPY) = 1;
    }
    ULONG* rs = pCtx->aulRenderState;
    rs[D3DRS_TEXTUREADDRESS] = rs[D3DRS_TEXTUREPERSPECTIVE] = 1;
    rs[D3DRS_FILLMODE] = 3;
    rs[D3DRS_SHADEMODE] = 2;
    rs[D3DRS_ROP2] = 13;
    rs[D3DRS_PLANEMASK] = 0xFFFFFFFF;
    rs[D3DRS_ZWRITEENABLE] = rs[D3DRS_LASTPIXEL] = 1;
    rs[D3DRS_TEXTUREMAG] = rs[D3DRS_TEXTUREMIN] = 1;
    rs[D3DRS_SRCBLEND] = 2;
    rs[D3DRS_DESTBLEND] = 1;
    rs[D3DRS_TEXTUREMAPBLEND] = 2;
    rs[D3DRS_CULLMODE] = 3;
    rs[D3DRS_ZFUNC] = 4;
    rs[D3DRS_ALPHAFUNC] = 8;
    rs[D3DRS_FOGSTART] = 1, rs[D3DRS_FOGEND] = 100, rs[D3DRS_FOGDENSITY] = 1;
    rs[D3DRS_TEXTUREADDRESSU] = rs[D3DRS_TEXTUREADDRESSV] = 1;
    rs[D3DRS_ANISOTROPY] = 1;
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = 1;
    rs[D3DRS_STENCILFUNC] = 8;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_POINTSIZE] = rs[D3DRS_POINTSIZE_MIN] = float_bits(1.0f);
    // The limit equals the MaxPointSize that vD3DFillCaps8 reports.
    rs[D3DRS_POINTSIZE_MAX] = float_bits(16.0f);
    // Needed because 0 is D3D_RECORDING: a field left at zero would make a new context look as if
    // it were recording a state block.
    pCtx->ulRecording = D3D_NOT_RECORDING;
}

BOOL bSystemMemory(const DD_SURFACE_LOCAL* lcl) { return (lcl->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) != 0; }

// A surface without lpSurfMore gives 0, the same value that stands for no Z buffer in hZBuffer.
ULONG handle_of(const DD_SURFACE_LOCAL* lcl) { return lcl->lpSurfMore ? lcl->lpSurfMore->dwSurfaceHandle : 0; }

}  // namespace

ULONG ulD3DColorFormatCode(const DDPIXELFORMAT* pf) {
    switch (pf->dwRGBBitCount) {
    case 8: return 2;
    case 16:
        // Among 16-bit formats with alpha the red mask decides: 0x7C00 gives 3, and another mask
        // such as 0xF00 gives 15.
        if (pf->dwFlags & DDPF_ALPHAPIXELS) return pf->dwRBitMask == 0x7C00 ? 3 : 15;
        return 4;
    case 24: return 5;
    case 32: return 6;
    default: return 7;
    }
}

ULONG ulD3DDstPitchOffset(const D3DSURFDATA* pSd) {
    // The pitch starts at bit 21 above the offset, and bit 31 is masked off so that adding the
    // tiled flag cannot carry. A pitch of 0x80 and an offset of 0x1000 give 0x10001000, or
    // 0x90001000 when tiled.
    ULONG ul = ((pSd->ulPitch8 << 21) | pSd->ulOffset32) & 0x7FFFFFFF;
    if (pSd->ulFlags & SD_TILED) ul += 0x80000000;
    return ul;
}

// A null or system-memory target leaves the target fields as they are, whereas such a Z buffer
// clears hZBuffer. If the Z surface fails to attach, the new target has already been stored, so an
// error does not mean the context is unchanged.
HRESULT ulD3DBindTargets(D3DCONTEXTDATA* pCtx, DD_SURFACE_LOCAL* pRt, DD_SURFACE_LOCAL* pZ) {
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    if (pRt && !bSystemMemory(pRt)) {
        if (!bD3DAttachSurfaceData(pDev, pRt)) return DDERR_CURRENTLYNOTAVAIL;
        D3DSURFDATA* pSd = pD3DSurfData(pRt);
        const DWORD caps = pRt->ddsCaps.dwCaps;
        const BOOL bPrimary = (caps & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER)) != 0;
        // Zero for the primary, the front buffer and a back buffer that is not part of an overlay;
        // any other surface counts as offscreen.
        pCtx->bOffscreenTarget = bPrimary ? 0 : ((caps & DDSCAPS_BACKBUFFER) && !(caps & DDSCAPS_OVERLAY)) ? 0 : 1;
        const ULONG cx = pRt->lpGbl->wWidth, cy = pRt->lpGbl->wHeight;
        // The clip rectangle is reset only when the size changes, so one set earlier survives a
        // switch between targets of equal size. Its edges are inclusive: 640 by 480 gives 0, 0,
        // 639, 479.
        if (cx != pCtx->rtWidth || cy != pCtx->rtHeight) {
            pCtx->rtWidth = cx, pCtx->rtHeight = cy;
            pCtx->rcClip = {0, 0, static_cast<LONG>(cx) - 1, static_cast<LONG>(cy) - 1};
        }
        pCtx->ulRtCntl = 0x30720;
        pCtx->hRenderTarget = handle_of(pRt);
        pCtx->ulDstPitchOffset = ulD3DDstPitchOffset(pSd);
        // Holds the last row and column, not the size: 640 by 480 gives 0x01DF027F.
        pCtx->ulScissorBR = ((cy - 1) << 16) | (cx - 1);
        // The format code replaces bits 8 to 11; code 4 turns the constant into 0x78CC34D2.
        pCtx->ulDpCntl = (0x78CC33D2 & ~0xF00u) | (ulD3DColorFormatCode(&pRt->lpGbl->ddpfSurface) << 8);
        pCtx->pPm4Cursor = pDev->pPm4Cursor;
    }
    if (pZ && !bSystemMemory(pZ)) {
        if (!bD3DAttachSurfaceData(pDev, pZ)) return DDERR_CURRENTLYNOTAVAIL;
        D3DSURFDATA* pSd = pD3DSurfData(pZ);
        pCtx->hZBuffer = handle_of(pZ);
        pCtx->ulZOffset = pSd->ulOffset;
        pCtx->ulZPitch = pSd->ulPitch8 + ((pSd->ulFlags & SD_TILED) ? 0x10000 : 0);
        const DDPIXELFORMAT& pf = pZ->lpGbl->ddpfSurface;
        // Stencil bits count only when the surface is flagged as having a pixel format of its own.
        const BOOL bOwnStencil = (pZ->dwFlags & DDRAWISURF_HASPIXELFORMAT) && pf.dwStencilBitDepth;
        const ULONG bits = pf.dwZBufferBitDepth;
        // For example, 16 bits give 0, plain 32 bits give 2, and 32 bits with stencil give 1.
        const ULONG code = bits == 24 ? (bOwnStencil ? 0 : 1) : bits == 32 ? (bOwnStencil ? 1 : 2) : 0;
        // Changes a field inside the first register word, so init_states, which overwrites the
        // whole array, has to run before the binding.
        vD3DSetField(&pCtx->aulHwState[0], 1, 2, code);
    } else {
        pCtx->hZBuffer = 0;
    }
    return DD_OK;
}

// The table recorded in the DirectDraw global wins over the device's own; if the global has none,
// it is given the device's. With no table or no matching pair the context is left unchanged, which
// pair_of takes as a reason to try again.
VOID vD3DBindHandleTable(DD_DIRECTDRAW_LOCAL* pDdLcl, D3DDEVICEDATA* pDev, D3DCONTEXTDATA* pCtx) {
    DD_DIRECTDRAW_GLOBAL* pGbl = pDdLcl ? pDdLcl->lpGbl : nullptr;
    auto* pTable = reinterpret_cast<D3DHANDLETABLE*>(pGbl ? pGbl->dwReserved2 : 0);
    if (!pTable) {
        pTable = pDev->pHandleTable;
        if (pTable && pGbl) pGbl->dwReserved2 = reinterpret_cast<ULONG_PTR>(pTable);
    }
    if (!pTable) return;
    pDev->pHandleTable = pTable;
    ULONG i = 0;
    if (D3DHANDLEPAIR* pPair = pD3DFindPair(pTable, pDdLcl, &i)) {
        pCtx->pHandlePair = pPair;
        pCtx->ulHandleSlot = i;
    }
}

// The pair of the context's local, found again when surfaces were registered after the context.
static D3DHANDLEPAIR* pair_of(D3DCONTEXTDATA* pCtx) {
    if (!pCtx->pHandlePair) vD3DBindHandleTable(pCtx->pDdLcl, pCtx->pDevice, pCtx);
    return pCtx->pHandlePair;
}

D3DSURFHANDLEDATA* pD3DRenderTargetObject(D3DCONTEXTDATA* pCtx) {
    // Called for its effect of filling pHandlePair before the lookup; the result is not needed.
    pair_of(pCtx);
    return static_cast<D3DSURFHANDLEDATA*>(pD3DLookupHandle(pCtx->hRenderTarget, pCtx));
}

D3DSURFHANDLEDATA* pD3DZBufferObject(D3DCONTEXTDATA* pCtx) {
    pair_of(pCtx);
    return static_cast<D3DSURFHANDLEDATA*>(pD3DLookupHandle(pCtx->hZBuffer, pCtx));
}

// True when stage 1 is enabled and stages 0 and 1 read coordinate sets 0 and 1 in that order.
BOOL bD3DTwoStageTexCoordsStraight(D3DCONTEXTDATA* pCtx) {
    return TSS(pCtx, 1, D3DTSS_COLOROP) != D3DTOP_DISABLE && TSS(pCtx, 0, D3DTSS_TEXCOORDINDEX) == 0 &&
           TSS(pCtx, 1, D3DTSS_TEXCOORDINDEX) == 1;
}

DWORD APIENTRY ContextCreate(D3DHAL_CONTEXTCREATEDATA* pcd) {
    DD_DIRECTDRAW_LOCAL* pDdLcl = pcd->lpDDLcl;
    DD_DIRECTDRAW_GLOBAL* pGbl = pDdLcl ? pDdLcl->lpGbl : nullptr;
    D3DDEVICEDATA* pDev = pGbl ? pD3DDevice(pDdHslQueryD3DDevice(static_cast<PDEV*>(pGbl->dhpdev))) : nullptr;
    // Set first so that each early return below reports failure; only the end of the function
    // replaces it.
    pcd->ddrval = D3DHAL_OUTOFCONTEXTS;
    if (!pDev) return DDHAL_DRIVER_HANDLED;
    // The search starts at 1, so slot 0 is never handed out. Contexts of the same local that it
    // passes lose bValid.
    ULONG iSlot = 1;
    for (; iSlot < D3D_CONTEXT_SLOTS && pDev->apContext[iSlot]; ++iSlot)
        if (pDev->apContext[iSlot]->pDdLcl == pDdLcl) pDev->apContext[iSlot]->bValid = 0;
    if (iSlot == D3D_CONTEXT_SLOTS) return DDHAL_DRIVER_HANDLED;
    auto* pCtx = static_cast<D3DCONTEXTDATA*>(pDdHslSharedMemCalloc(D3D_CONTEXT_BYTES));
    if (!pCtx) return DDHAL_DRIVER_HANDLED;
    pCtx->dwSize = D3D_CONTEXT_BYTES;
    init_states(pCtx);
    pCtx->pDevice = pDev;
    // dwhContext is both input and output, so the incoming value has to be saved before the new
    // handle replaces it.
    pCtx->ulCreateArg = static_cast<ULONG>(pcd->dwhContext);
    pCtx->pDdGbl = pGbl;
    pCtx->ulPid = pcd->dwPID;
    pCtx->pDdLcl = pDdLcl;
    pCtx->bValid = 1;
    pCtx->pPm4Cursor = pDev->pPm4Cursor;
    vD3DBindHandleTable(pDdLcl, pDev, pCtx);
    // Needs pDevice, set above. The context is not yet in the table, so on failure freeing its
    // memory is enough.
    if (ulD3DBindTargets(pCtx, pcd->lpDDS, pcd->lpDDSZ) != DD_OK) {
        bDdHslSharedMemFree(pCtx);
        return DDHAL_DRIVER_HANDLED;
    }
    pDev->apContext[iSlot] = pCtx;
    pcd->dwhContext = reinterpret_cast<ULONG_PTR>(pCtx);
    pcd->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY ContextDestroy(D3DHAL_CONTEXTDESTROYDATA* pdd) {
    auto* pCtx = reinterpret_cast<D3DCONTEXTDATA*>(pdd->dwhContext);
    pdd->ddrval = D3DHAL_CONTEXT_BAD;
    // Only a handle found in a device's table is taken for a context.
    ULONG iSlot = 0;
    // The pointer is compared with the table entries before anything is read through it, and iSlot
    // receives its place.
    D3DDEVICEDATA* pDev = pD3DFindContextDevice(pCtx, &iSlot);
    if (!pDev) return DDHAL_DRIVER_HANDLED;
    // Otherwise the device would keep a pointer to freed memory as its owner.
    if (pDev->pHwOwner == pCtx) pDev->pHwOwner = nullptr;
    // The state block pointers live inside the context, so the blocks must be released while it
    // still exists.
    vD3DStateSetFreeAll(pCtx);
    // Emptying the slot makes the handle unknown to later calls and lets ContextCreate use the
    // place again.
    pDev->apContext[iSlot] = nullptr;
    bDdHslSharedMemFree(pCtx);
    pdd->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
