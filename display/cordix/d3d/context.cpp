// Direct3D contexts: creation into one of 255 slots with the render-state defaults and a first command
// list, and destruction.
#include <cstring>

#include "cordix/d3d/d3d.h"
#include "cordix/ddraw/hsl.h"
#include "cordix/ddraw/zmask.h"

namespace {

struct Default {
    ULONG state, value;
};
// A state missing from this table starts at 0, because vInitContextState writes only the listed
// entries over the zeroed context.
const Default kDefaults[] = {
    {D3DRS_TEXTUREADDRESS, 1}, {D3DRS_TEXTUREPERSPECTIVE, 1}, {D3DRS_FILLMODE, 3}, {D3DRS_SHADEMODE, 2},
    {D3DRS_ROP2, 13}, {D3DRS_PLANEMASK, 0xFFFFFFFF}, {D3DRS_ZWRITEENABLE, 1}, {D3DRS_LASTPIXEL, 1},
    {D3DRS_TEXTUREMAG, 1}, {D3DRS_TEXTUREMIN, 1}, {D3DRS_SRCBLEND, 2}, {D3DRS_DESTBLEND, 1},
    {D3DRS_TEXTUREMAPBLEND, 2}, {D3DRS_CULLMODE, 3}, {D3DRS_ZFUNC, 4}, {D3DRS_ALPHAFUNC, 8},
    {D3DRS_SPECULARENABLE, 1}, {D3DRS_FOGSTART, 1}, {D3DRS_FOGEND, 100}, {D3DRS_FOGDENSITY, 1},
    {D3DRS_TEXTUREADDRESSU, 1}, {D3DRS_TEXTUREADDRESSV, 1}, {D3DRS_STENCILFAIL, 1}, {D3DRS_STENCILZFAIL, 1},
    {D3DRS_STENCILPASS, 1}, {D3DRS_STENCILFUNC, 8}, {D3DRS_STENCILMASK, 255}, {D3DRS_STENCILWRITEMASK, 255},
    {62, 0xFFFFFFFF}, {D3DRS_CLIPPING, 1}, {D3DRS_LIGHTING, 1}, {D3DRS_COLORVERTEX, 1}, {D3DRS_LOCALVIEWER, 1},
    {D3DRS_DIFFUSEMATERIALSOURCE, 1}, {D3DRS_SPECULARMATERIALSOURCE, 2}, {D3DRS_AMBIENTMATERIALSOURCE, 1},
    {D3DRS_POINTSIZE, 1}, {D3DRS_POINTSIZE_MIN, 1}, {D3DRS_POINTSCALE_A, 0x3F800000}, {D3DRS_POINTSCALE_B, 0x3F800000},
    {D3DRS_POINTSCALE_C, 0x3F800000}, {D3DRS_MULTISAMPLEANTIALIAS, 1}, {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
    {D3DRS_POINTSIZE_MAX, 64}, {D3DRS_COLORWRITEENABLE, 15}, {D3DRS_TWEENFACTOR, 1},
};

// Also serves a context whose creation failed half-way, so the members it releases may still be
// zero. The context goes last, since the calls before it reach their tables through it.
VOID vFreeContext(D3DDEVICEDATA* pDev, D3DCONTEXTDATA* ctx) {
    vD3DFreeStateBlocks(ctx);
    vD3DTclFreeContext(ctx);
    vD3DFreePixelShaders(ctx);
    vD3DFreeVertexShaders(ctx);
    bDdHslSharedMemFree(ctx->pvScratch);
    bDdHslSharedMemFree(ctx);
    (void)pDev;
}

}  // namespace

// Builds the software state in dependency order: raw render and stage states first, then the stage
// program copied from them, then the register images, and at the end the compiled stages. It
// expects a zeroed context and writes nothing to a command list.
VOID vInitContextState(D3DCONTEXTDATA* ctx) {
    for (const Default& d : kDefaults) ctx->aulRS[d.state] = d.value;
    vD3DTclInitContext(ctx);
    for (ULONG s = 0; s < 8; ++s) {
        // Word 0 of a stage is separate from its states, so state n lies at index 1 + n. Colour
        // operation 1 disables a stage, and each stage starts with the coordinate set of its own
        // number.
        ULONG* w = ctx->aaulStage[s];
        w[0] = 3;
        w[1 + D3DTSS_COLOROP] = 1, w[1 + D3DTSS_COLORARG2] = 1, w[1 + D3DTSS_ALPHAOP] = 2, w[1 + D3DTSS_ALPHAARG2] = 1;
        w[1 + D3DTSS_TEXCOORDINDEX] = s;
        w[1 + D3DTSS_RESULTARG] = D3DTA_CURRENT;
        w[1 + D3DTSS_ADDRESSU] = w[1 + D3DTSS_ADDRESSV] = 1;
        w[1 + D3DTSS_MAGFILTER] = w[1 + D3DTSS_MINFILTER] = 1;
    }
    // Only stage 0 gets an active colour operation, 2, which selects its first argument. This has
    // to precede the copy below, or the program would hold stage 0 as disabled.
    ctx->aaulStage[0][1 + D3DTSS_COLOROP] = 2;
    for (ULONG s = 0; s < 8; ++s) {
        const ULONG* st = ctx->aaulStage[s] + 1;
        ULONG* pr = ctx->aulProgram[s];
        // Colour takes entries 0 to 3, alpha 7 to 10, and the result 13. Argument 0 of both,
        // entries 1 and 8, is left at zero.
        pr[0] = st[D3DTSS_COLOROP], pr[2] = st[D3DTSS_COLORARG1], pr[3] = st[D3DTSS_COLORARG2];
        pr[7] = st[D3DTSS_ALPHAOP], pr[9] = st[D3DTSS_ALPHAARG1], pr[10] = st[D3DTSS_ALPHAARG2];
        pr[13] = st[D3DTSS_RESULTARG];
    }
    // Zero would name stage 0, so "none" has to be -1.
    ctx->iBumpStage = ctx->iVolumeStage = -1;
    ctx->lBumpSource = -1;
    ctx->aulRoute[1] = 0xFEDCu << 16;
    // Runs every state from 171 down to 0. The test comes before the decrement, so the unsigned
    // counter is never used after wrapping.
    for (ULONG n = D3D_RENDER_STATE_COUNT; n-- > 0;) vApplyRenderState(ctx, n);
    // These bits are added after the render states have been applied, on top of whatever those put
    // into the same images.
    REG(ctx, 0x714) |= 0x3;
    REG(ctx, 0x70F) |= 0x2;
    ctx->ulAlphaTest |= 0x30000;
    ctx->ulColorMaskCtl = 0x300;
    ctx->fWNear = ctx->fWFar = 1.0f;
    ctx->fZMax = 1.0f;
    ctx->ulPrimitive = D3DDP2OP_TRIANGLESTRIP;
    ctx->ulOutMask = 0xFFFFFFFF;
    ctx->cStages = ulD3DCompileStages(ctx, 8, 3);
    vD3DBalanceBlendStages(ctx);
    ctx->flDirty = D3DDIRTY_ALL;
}

// Errors travel in ddrval; the return value is DDHAL_DRIVER_HANDLED on every path. The context
// enters the slot table only after the last check that can refuse it, so a failure has no slot or
// count to undo.
DWORD APIENTRY D3DContextCreate(LPD3DNTHAL_CONTEXTCREATEDATA pcd) {
    DD_DIRECTDRAW_LOCAL* lcl = pcd->lpDDLcl;
    auto* ppdev = lcl && lcl->lpGbl ? static_cast<PDEV*>(lcl->lpGbl->dhpdev) : nullptr;
    D3DDEVICEDATA* pDev = ppdev ? pD3DDevice(pDdHslQueryD3DDevice(ppdev)) : nullptr;
    if (!pDev || !pDev->pqsi || !pcd->lpDDSLcl || !pcd->lpDDSLcl->lpSurfMore) {
        pcd->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    const DWORD hTarget = pcd->lpDDSLcl->lpSurfMore->dwSurfaceHandle;
    const DWORD hZ = pcd->lpDDSZLcl && pcd->lpDDSZLcl->lpSurfMore ? pcd->lpDDSZLcl->lpSurfMore->dwSurfaceHandle : 0;
    // Slot 0 is never given out, because a use mark with context 0 means that no context holds the
    // object. That leaves slots 1 to 255.
    ULONG iSlot = 1;
    while (iSlot < D3D_CONTEXT_SLOTS && pDev->apContext[iSlot]) ++iSlot;
    // A full table leaves iSlot at 256 and skips the allocation, so it ends in the same error as a
    // lack of memory.
    auto* ctx = iSlot < D3D_CONTEXT_SLOTS ? static_cast<D3DCONTEXTDATA*>(pDdHslSharedMemCalloc(sizeof(D3DCONTEXTDATA))) : nullptr;
    if (!ctx) {
        pcd->ddrval = D3DHAL_OUTOFCONTEXTS;
        return DDHAL_DRIVER_HANDLED;
    }
    auto fail = [&](HRESULT hr) {
        vFreeContext(pDev, ctx);
        pcd->ddrval = hr;
        return DDHAL_DRIVER_HANDLED;
    };
    ctx->qsi.dwSize = sizeof ctx->qsi;
    if (uQSGetInterface(&ctx->qsi, QS_VERSION) != QS_OK) return fail(E_OUTOFMEMORY);
    ctx->pDevice = pDev;
    ctx->pGbl = lcl->lpGbl;
    ctx->pLcl = lcl;
    auto* pTarget = static_cast<D3DSURFOBJ*>(pD3DLookupHandle(pDev, lcl, hTarget, 1));
    // A Z surface that is given must resolve, whatever its handle.
    auto* pZ = pcd->lpDDSZLcl ? static_cast<D3DSURFOBJ*>(pD3DLookupHandle(pDev, lcl, hZ, 1)) : nullptr;
    if (!pTarget || (pcd->lpDDSZLcl && !pZ)) return fail(D3DHAL_CONTEXT_BAD);
    ctx->cjSize = sizeof *ctx;
    ctx->dwPID = pcd->dwPID;
    ctx->iSlot = iSlot;
    if ((pTarget->dwCaps & DDSCAPS_SYSTEMMEMORY) || (pZ && (pZ->dwCaps & DDSCAPS_SYSTEMMEMORY)))
        return fail(DDERR_CURRENTLYNOTAVAIL);
    // Bit 4 of the flags becomes 0 or 1: 0x10 gives 1.
    ctx->bTargetFlag = (pTarget->dwFlags >> 4) & 1;
    ctx->pvScratch = pDdHslSharedMemCalloc(1024);
    if (!ctx->pvScratch) return fail(D3DHAL_OUTOFCONTEXTS);
    vInitContextState(ctx);
    vD3DInitVertexArrays(ctx);
    // Without it the application's vertices are copied into the packets instead.
    ctx->pvbInline = pCreateVertexBuffer(pDev, nullptr, nullptr, lcl, 0x10000);
    ctx->ss.color.hZMask = ctx->ss.z.hZMask = DZMEM_NO_HANDLE;
    hrSetRenderTarget(ctx, hTarget, hZ);
    // The slot is filled before the first list is fetched, since vD3DMarkUse and bD3DUseIdle find
    // the list to flush through this table.
    pDev->apContext[iSlot] = ctx;
    ++pDev->cContexts;
    ctx->cb = {};
    ctx->cb.pContext = ctx;
    ctx->cb.pDevice = pDev;
    ctx->pcb = &ctx->cb;
    // The first list opens with the whole state, and cdwBase remembers its length so that a list
    // holding nothing else is not submitted. If no list can be had, creation still succeeds:
    // writes go to the scratch area and pReserveWords asks again.
    bGetCommandList(ctx->pcb, TRUE);
    // On entry dwhContext carries the interface number; it must be read before the handle
    // overwrites it below.
    ctx->ulInterface = static_cast<ULONG>(pcd->dwhContext);
    if (pDev->s.AntiAlias) vD3DAdjustAntiAlias(pDev);
    // The mode moves to bits 4-3, where D3DAA_MODE reads it: setting 2 gives 0x10.
    ctx->flContext = (pDev->s.AntiAlias & 3) << 3;
    ctx->fAAScale = pDev->s.fAntiAliasScale;
    pcd->dwhContext = reinterpret_cast<ULONG_PTR>(ctx);
    pcd->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY D3DContextDestroy(LPD3DNTHAL_CONTEXTDESTROYDATA pdd) {
    auto* ctx = reinterpret_cast<D3DCONTEXTDATA*>(pdd->dwhContext);
    ULONG iSlot = 0;
    pdd->ddrval = D3DHAL_CONTEXT_BAD;
    D3DDEVICEDATA* pDev = pD3DDeviceOfContext(ctx, &iSlot);
    if (!pDev) return DDHAL_DRIVER_HANDLED;
    // With profiling the engine goes back to its defaults: written while the list is still held, so
    // the words go out with the context's last submission and never into a list already freed.
    if (pDev->s.HwProfiling && ctx->pcb) vD3DResetEngineRegisters(ctx);
    // Needs the slot still filled, as it finds the context through it. Afterwards the context has
    // no command buffer.
    vReleaseContextHardware(pDev, iSlot);
    // Marks name a context by slot number, and the next context created may take this slot.
    vD3DClearContextMarks(pDev, iSlot);
    if (ctx->pvbInline) vReleaseVertexBuffer(pDev, ctx->pvbInline);
    vFreeReleasedBuffers(pDev, ctx->pLcl);
    // The slot is emptied before the memory goes, so no lookup through the table can reach a freed
    // context.
    pDev->apContext[iSlot] = nullptr;
    --pDev->cContexts;
    vFreeContext(pDev, ctx);
    pdd->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
