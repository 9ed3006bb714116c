// Direct3D contexts: the fifteen slots, each context's image of the 3D state registers, the render
// target and Z buffer it binds, the engine's start values and the shadow every context shares.
#include <cstring>

#include "lomvex/d3d/d3d.h"
#include "lomvex/ddraw/dd.h"

// Indexed by context handle. Slot 0 is never handed out, so a handle of 0 can mean no context.
D3DCONTEXT gD3DContexts[D3D_MAX_CONTEXTS];
ULONG gabContextInUse[D3D_MAX_CONTEXTS];

// Register offset for each image word, in the order of the IMG_ indices, so the two must change
// together. A 0 marks a word with no register in this table; such a word must not go through a
// loader that looks its register up here, like the one in vD3dLoadClearState.
const USHORT gausImageReg[D3D_IMAGE_WORDS] = {
    0x89F4, 0x89F8, 0x8A00, 0x8A04, 0x8A08, 0x8A10, 0x8A14, 0x8A18, 0,      0x8A20, 0x8A28, 0,      0x8A30,
    0x8A34, 0x8A38, 0x8A3C, 0x8A44, 0x8A48, 0x8A50, 0,      0,      0x8A54, 0x8A58, 0,      0x8A68, 0x8A70,
    0x8A74, 0x8A78, 0x8A7C, 0x8A80, 0x8A8C, 0x8ADC, 0x8AE0, 0x8AEC, 0x8B3C, 0x8B40, 0x8B44, 0x8B48, 0x8B4C,
};

namespace {
// kZKeep contains all of kZOn, so the enabling bits set at creation survive a new binding, while
// the pitch and the format bits (20-25) are dropped and set afresh.
constexpr ULONG kZOn = 0xF8030000, kZKeep = 0xF8070000, kZFormatMask = 0x03F00000;
constexpr ULONG kShadowInvalid = 0x01010101;

inline VOID vReg(BYTE* regs, ULONG offset, ULONG v) { vReg32(regs + offset, v); }

// One Z buffer layout with two readings: fz and zmax for integer depth, fw and wmax for W. zmax is
// what the stencil leaves: 32 bits less 8 give 0x00FFFFFF.
struct ZROW {
    ULONG depth, stencil, fz, zmax, fw, wmax;
};
// With W on, 4 and 8 stencil bits take the format ZENABLE gives them: binding the buffer again must
// not turn the W values it holds into integer Z.
constexpr ZROW kZRows[] = {
    {16, 0, 0x00, 0xFFFF, 0x38, 0x3FFFFFFF},       {16, 1, 0x04, 0x7FFF, 0x1C, 0x3FFFFFFF},
    {32, 0, 0x0F, 0xFFFFFF, 0x38, 0x3FFFFFFF},     {32, 1, 0x0C, 0x7FFFFFFF, 0x1C, 0x3FFFFFFF},
    {32, 2, 0x0D, 0x3FFFFFFF, 0x1D, 0x3FFFFFFF},   {32, 4, 0x0E, 0x0FFFFFFF, 0x1D, 0x3FFFFFFF},
    {32, 8, 0x0F, 0x00FFFFFF, 0x1D, 0x3FFFFFFF},
};

// bAnyAlpha accepts whatever alpha mask comes; bOtherAlpha accepts all but 0x8000. Without either,
// the mask must equal `a`. vSetTargetFormat takes the first row that fits.
struct TARGETROW {
    ULONG bits, r, g, b, a;
    BOOL bAnyAlpha, bOtherAlpha;
    ULONG code;
};
constexpr TARGETROW kTargets[] = {
    {16, 0x7C00, 0x03E0, 0x001F, 0x8000, FALSE, FALSE, 0x12}, {16, 0x7C00, 0x03E0, 0x001F, 0, FALSE, TRUE, 0x10},
    {16, 0xF800, 0x07E0, 0x001F, 0, TRUE, FALSE, 0x11},       {16, 0x0F00, 0x00F0, 0x000F, 0xF000, FALSE, FALSE, 0x13},
    {32, 0xFF0000, 0xFF00, 0xFF, 0, FALSE, FALSE, 0x34},      {32, 0xFF0000, 0xFF00, 0xFF, 0x80000000, FALSE, FALSE, 0x30},
    {32, 0xFF0000, 0xFF00, 0xFF, 0xC0000000, FALSE, FALSE, 0x31},
    {32, 0xFF0000, 0xFF00, 0xFF, 0xF0000000, FALSE, FALSE, 0x32},
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, FALSE, FALSE, 0x33},
};

// A missing surface, or one without lpSurfMore, gives 0, which the context reads as no surface.
ULONG ulHandleOf(const DD_SURFACE_LOCAL* l) { return l && l->lpSurfMore ? l->lpSurfMore->dwSurfaceHandle : 0; }

// These words match what bInitEngine3D writes to the corresponding registers, so a change to one
// belongs in the other too. It relies on the context having been zeroed: words not named here stay
// 0.
VOID vSetCreationValues(D3DCONTEXT* ctx) {
    ULONG* img = ctx->aulImage;
    img[IMG_PRIM] = 0x60;
    img[IMG_ENGINE] = 0x001000B0;
    img[IMG_ENGINE2] = 0x08000000;
    img[IMG_MODE] = 0x04000000;
    img[IMG_FBBLEND] = 0x00010001;
    img[IMG_TEXSET0] = img[IMG_TEXSET1] = 0x30000;
    img[IMG_CBLEND0] = 0xC1485000;
    img[IMG_CBLEND1] = 0x294B4000;
    img[IMG_ABLEND0] = img[IMG_ABLEND1] = 0x333A0000;
    ctx->ulFillMode = D3DFILL_SOLID;
    ctx->ulCullMode = D3DCULL_CCW;
}

D3DCONTEXT* pContextOf(ULONG_PTR h) { return h && h < D3D_MAX_CONTEXTS && gabContextInUse[h] ? &gD3DContexts[h] : nullptr; }
}  // namespace

DWORD APIENTRY D3dContextCreate(LPD3DNTHAL_CONTEXTCREATEDATA pData) {
    PDEV* ppdev = static_cast<PDEV*>(pData->lpDDLcl->lpGbl->dhpdev);
    // Functions that get no device, such as vInvalidateHwShadow and vFlushTextureCache, work
    // through this global, so it has to be set before bInitEngine3D runs.
    gppdevD3D = ppdev;
    ULONG h = 1;
    while (h < D3D_MAX_CONTEXTS && gabContextInUse[h]) ++h;
    if (h == D3D_MAX_CONTEXTS) {
        pData->ddrval = D3DHAL_OUTOFCONTEXTS;
        return DDHAL_DRIVER_HANDLED;
    }
    D3DCONTEXT* ctx = &gD3DContexts[h];
    // Wipes what the slot's last owner left, pointers included; that is why D3dContextDestroy has
    // to release the state sets and bump levels itself.
    std::memset(ctx, 0, sizeof *ctx);
    ctx->dwPID = pData->dwPID;
    ppdev->pGlobal->ulD3DProcess = pData->dwPID;
    vSetCreationValues(ctx);
    vResetSceneDetection();
    ctx->pLocalEntry = pFindLocalEntry(pData->lpDDLcl);
    if (!ctx->pLocalEntry) {
        pData->ddrval = E_OUTOFMEMORY;
        return DDHAL_DRIVER_HANDLED;
    }
    // Must precede the binding below: vSetTargetFormat and vSetZFormat read the view depth and
    // chip code through it.
    ctx->ppdev = ppdev;
    ctx->hTarget = ulHandleOf(pData->lpDDS);
    if (pData->lpDDSZ) {
        ctx->hZBuffer = ulHandleOf(pData->lpDDSZ);
        // Set before the surfaces are bound; vBindRenderTarget carries these bits over through
        // kZKeep.
        ctx->aulImage[IMG_ZSET] |= kZOn;
    }
    pData->ddrval = hrValidateRenderTarget(ctx);
    if (pData->ddrval != DD_OK) return DDHAL_DRIVER_HANDLED;
    // The slot is taken only by a context that was made: a refused one leaves it free.
    gabContextInUse[h] = 1;
    pData->dwhContext = h;
    // Resets the registers for the whole engine, not only for this context. It ends by
    // invalidating the shadow, so other contexts find their words different and load them again.
    bInitEngine3D(pj3DRegs(ppdev));
    // Through this adapter's own sequencer pair: the fixed VGA ports belong to whichever adapter
    // decodes them.
    jModifySeqReg(ppdev, 0x21, 0, 0x10);
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY D3dContextDestroy(LPD3DNTHAL_CONTEXTDESTROYDATA pData) {
    if (!pContextOf(pData->dwhContext)) {
        pData->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    gabContextInUse[pData->dwhContext] = 0;
    // The context's state sets and converted bump levels go with it.
    vFreeStateSets(&gD3DContexts[pData->dwhContext]);
    // Freeing needs the context's ppdev, which is still there: clearing the in-use flag does not
    // touch the slot's contents.
    for (ULONG unit = 0; unit < 2; ++unit) vFreeBumpLevels(&gD3DContexts[pData->dwhContext], unit);
    pData->ddrval = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

// Only the target can make this fail. A Z buffer that is unknown or in system memory is dropped by
// zeroing its handle, and the context goes on without it.
HRESULT hrValidateRenderTarget(D3DCONTEXT* ctx) {
    SURFREC* t = pSurfRec(ctx->hTarget, ctx);
    if (!t || (t->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY)) return E_INVALIDARG;
    if (ctx->hZBuffer) {
        SURFREC* z = pSurfRec(ctx->hZBuffer, ctx);
        if (!z || (z->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY)) ctx->hZBuffer = 0;
    }
    vBindRenderTarget(ctx);
    return DD_OK;
}

VOID vBindRenderTarget(D3DCONTEXT* ctx) {
    ULONG* img = ctx->aulImage;
    SURFREC* t = pSurfRec(ctx->hTarget, ctx);
    if (t && !(t->flTexMem & TEXMEM_AGP(0))) {
        ctx->pTargetLcl = t->pLcl[0];
        img[IMG_DSTADDR] = t->aulLevelAddr[0];
        // Stores the pitch in units of four bytes together with the fixed bits 0x0C000000: a pitch
        // of 2560 gives 0x0C000280. The plain assignment also clears the old format code, which
        // vSetTargetFormat needs because it only ORs the new one in.
        img[IMG_DSTSET] = (t->lPitch | 0x30000000) >> 2;
        img[IMG_HEIGHT] = t->ulHeight;
        img[IMG_WIDTH] = t->ulWidth;
        vSetTargetFormat(&t->ddpf, ctx);
    }
    SURFREC* z = ctx->hZBuffer ? pSurfRec(ctx->hZBuffer, ctx) : nullptr;
    if (z) {
        ctx->pZLcl = z->pLcl[0];
        img[IMG_ZADDR] = z->aulLevelAddr[0];
        // The old format bits are gone after this, so a Z layout without a row in kZRows is left
        // with format 0.
        img[IMG_ZSET] = (z->lPitch >> 2) | (img[IMG_ZSET] & kZKeep);
        vSetZFormat(&z->ddpf, ctx);
    }
}

VOID vSetTargetFormat(const DDPIXELFORMAT* pf, D3DCONTEXT* ctx) {
    ULONG bits = pf->dwRGBBitCount;
    ctx->cTargetBits = bits;
    ULONG code = 0;
    if (bits == 16 || bits == 32) {
        for (const TARGETROW& r : kTargets) {
            if (r.bits != bits || r.r != pf->dwRBitMask || r.g != pf->dwGBitMask || r.b != pf->dwBBitMask) continue;
            // With 5-5-5 colour, an alpha mask of 0x8000 takes the first row and code 0x12; a mask
            // of 0 falls through to the second and gets 0x10. If no row fits, the code stays 0.
            if (r.bAnyAlpha || pf->dwRGBAlphaBitMask == r.a || (r.bOtherAlpha && pf->dwRGBAlphaBitMask != 0x8000)) {
                code = r.code;
                break;
            }
        }
    } else {
        // No format of its own: the view's.
        ULONG view = ctx->ppdev->cBitsPerPel;
        ctx->cTargetBits = view;
        code = view == 15 ? 0x10 : view == 16 ? 0x11 : view == 32 ? 0x34 : 0;
    }
    ctx->aulImage[IMG_DSTSET] |= code << 16;
}

// A 16-bit buffer asking for 0x38 gets 0x30 with 0xFFFF as its maximum, and 0x1C becomes 0x14 with
// 0x7FFF. ulDepthFillValue has a case for each of these two codes.
VOID vSetWFormat(D3DCONTEXT* ctx, ULONG f, ULONG zmax, ULONG depth) {
    // The floating formats of 32-bit words would run past a 16-bit buffer: it takes the same format's
    // 16-bit word (bit 3 clear), with one stencil bit or none.
    if (depth == 16 && (f & 0x10)) {
        zmax = (f & 0x04) ? 0x7FFF : 0xFFFF;
        f &= ~0x08u;
    }
    ctx->aulImage[IMG_ZSET] = (ctx->aulImage[IMG_ZSET] & ~kZFormatMask) | f << 20;
    ctx->ulZMax = zmax;
}

VOID vSetZFormat(const DDPIXELFORMAT* pf, D3DCONTEXT* ctx) {
    // Assumed until a row without stencil bits clears it; a layout that matches no row keeps it.
    // bD3dClear chooses between the 2D and the 3D engine by this flag.
    ctx->ulD3dStateFlags |= D3DSF_STENCIL;
    BOOL bW = ctx->ulZEnable == D3D_ZBUFFER_W;
    for (const ZROW& r : kZRows) {
        if (r.depth != pf->dwZBufferBitDepth || r.stencil != pf->dwStencilBitDepth) continue;
        if (bW) {
            vSetWFormat(ctx, r.fw, r.wmax, r.depth);
        } else {
            ULONG f = r.fz, zmax = r.zmax;
            ULONG chip = ctx->ppdev->ulChipCode;
            // On these two chip codes a 32-bit buffer without stencil takes the code and maximum
            // of the 16-bit row. Fills follow from the code, so ulDepthFillFormat then returns
            // 0x8000.
            if (r.depth == 32 && r.stencil == 0 && (chip == 14 || chip == 15)) f = 0x00, zmax = 0xFFFF;
            ctx->aulImage[IMG_ZSET] = (ctx->aulImage[IMG_ZSET] & ~kZFormatMask) | f << 20;
            ctx->ulZMax = zmax;
        }
        if (r.stencil == 0) ctx->ulD3dStateFlags &= ~D3DSF_STENCIL;
        return;
    }
}

BOOL bInitEngine3D(BYTE* regs) {
    // One entry for each of the 17 register writes below; the count has to follow any change to
    // the list.
    gpfnQueueReserve(17);
    vReg(regs, 0x8A00, 0x001000B0);
    vReg(regs, 0x8A04, 0x08000000);
    vReg(regs, 0x8A54, 0x60000000);
    vReg(regs, 0x8A08, kZOn);
    vReg(regs, 0x8A18, 0x07000000);
    vReg(regs, 0x8A20, 0x0C000000);
    gppdevD3D->pGlobal->aulShadow3D[IMG_DSTSET] = 0x0C000000;
    vReg8(regs + 0x8A2D, 0x80);
    vReg(regs, 0x8A30, 0x04000000);
    vReg(regs, 0x8A50, 0x00010001);
    vReg(regs, 0x8A7C, 0x30000);
    vReg(regs, 0x8A80, 0);
    vReg(regs, 0x8B40, 0xC1485000);
    vReg(regs, 0x8B48, 0x333A0000);
    vReg(regs, 0x8ADC, 0x30000);
    vReg(regs, 0x8AE0, 0);
    vReg(regs, 0x8B44, 0x294B4000);
    vReg(regs, 0x8B4C, 0x333A0000);
    vInvalidateHwShadow(regs);
    return TRUE;
}

// Call it whenever the registers may no longer match the shadow. Each word gets a value that image
// words are expected to differ from, so the next comparison leads to a fresh write.
VOID vInvalidateHwShadow(BYTE* regs) {
    for (ULONG& w : gppdevD3D->pGlobal->aulShadow3D) w = kShadowInvalid;
    gpfnQueueReserve(1);
    vReg8(regs + 0x8A2D, 0x80);
}

VOID vFlushTextureCache() {
    BYTE* r = gppdevD3D->pjMmio + 0x8A00;
    gpfnQueueReserve(2);
    // Sets bit 0x40 and then clears it, reading the register each time so that the other engine
    // bits stay as they are. The shadow needs no update because the bit ends up clear.
    vReg32(r, ulReadReg32(r) | 0x40);
    vReg32(r, ulReadReg32(r) & ~0x40u);
}

// Pulses bit 0x10000, but takes the other bits from the context's image instead of the register.
// The image must therefore be current, since whatever it holds is loaded by this call.
VOID vPulseEngineCtl2(D3DCONTEXT* ctx) {
    BYTE* r = gppdevD3D->pjMmio + 0x8A04;
    gpfnQueueReserve(2);
    vReg32(r, ctx->aulImage[IMG_ENGINE2] | 0x10000);
    vReg32(r, ctx->aulImage[IMG_ENGINE2] & ~0x10000u);
}
