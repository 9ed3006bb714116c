// Render states and the stage-0 texture stage states: what each does to the context, the LOD-bias
// codes, the filter values of the newer interfaces, the stage translation and
// ValidateTextureStageState.
#include <bit>
#include <initializer_list>

#include "jorvak/d3d/d3d.h"

namespace {

// Float states arrive as raw bits in an integer: 0x3F000000 is 0.5.
FLOAT fOf(ULONG ul) { return std::bit_cast<FLOAT>(ul); }

// Sets or clears a state flag; TRUE when it changed.
BOOL bFlag(D3DCTX* pCtx, ULONG fl, BOOL bOn) {
    // The result lets a caller mark a register group dirty only when the flag really flipped.
    ULONG flNew = bOn ? pCtx->flState | fl : pCtx->flState & ~fl;
    BOOL bChanged = flNew != pCtx->flState;
    pCtx->flState = flNew;
    return bChanged;
}

// No texture, or one without a private record, counts as having the offset on.
BOOL bLodOffsetOff(const SURFHANDLE* p) { return p && p->pPriv && (p->pPriv->flState & PRIV_LOD_OFFSET_OFF); }

constexpr HRESULT kWrongTextureFormat = static_cast<HRESULT>(0x88760818);
constexpr HRESULT kConflictingFilter = static_cast<HRESULT>(0x8876081E);
constexpr HRESULT kUnsupportedAlphaArg = static_cast<HRESULT>(0x8876081C);
constexpr HRESULT kUnsupportedColorArg = static_cast<HRESULT>(0x8876081A);
constexpr HRESULT kUnsupportedColorOp = static_cast<HRESULT>(0x88760819);

// An operation with its two arguments, CURRENT as the second counting as DIFFUSE.
struct OP {
    ULONG op, a1, a2;
    BOOL is(ULONG o, ULONG x, ULONG y) const { return op == o && a1 == x && a2 == y; }
    // Accepts a selection through either argument, while sel1 takes only the first: SELECTARG2
    // with DIFFUSE second satisfies sel(D) but not sel1(D).
    BOOL sel(ULONG x) const { return (op == D3DTOP_SELECTARG1 && a1 == x) || (op == D3DTOP_SELECTARG2 && a2 == x); }
    BOOL sel1(ULONG x) const { return op == D3DTOP_SELECTARG1 && a1 == x; }
};
OP colourOp(const ULONG* s) {
    // At stage 0 CURRENT is the diffuse colour, so folding it here spares the comparisons a second
    // form. The first argument is passed on unchanged.
    return {s[D3DTSS_COLOROP], s[D3DTSS_COLORARG1], s[D3DTSS_COLORARG2] == D3DTA_CURRENT ? ULONG(D3DTA_DIFFUSE) : s[D3DTSS_COLORARG2]};
}
OP alphaOp(const ULONG* s) {
    return {s[D3DTSS_ALPHAOP], s[D3DTSS_ALPHAARG1], s[D3DTSS_ALPHAARG2] == D3DTA_CURRENT ? ULONG(D3DTA_DIFFUSE) : s[D3DTSS_ALPHAARG2]};
}
constexpr ULONG T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE;

}  // namespace

ULONG ulLodCode(FLOAT b) {
    // NaN has to be caught first: it fails both limit tests, and converting it to an integer is
    // undefined.
    if (b != b) return 0;  // an application's NaN: no bias
    if (b >= 15.14f) return 0xFF;
    if (b <= -15.14f) return 0x1FF;
    // Sixteenths, truncated, with the low eight bits in two's complement and the sign in bit 8:
    // 0.5 gives 0x008, -0.5 gives 0x1F8.
    LONG t = static_cast<LONG>(b * 16.0f);
    return (static_cast<ULONG>(t) & 0xFF) | (b < 0 ? 0x100 : 0);
}

// The bias code vFirstMipLevel puts in place of the one already composed. Unlike ulLodCode it adds
// the half-level offset itself, for point mip filtering and a bias of zero or more, and limits the
// value before converting: 1.0 becomes 1.5 and gives 0x18.
ULONG ulD3DLodBiasCode(ULONG ulStageBias, D3DCTX* pCtx) {
    FLOAT b = fOf(ulStageBias);
    if (b != b) b = 0;
    if (pCtx->aulStage[D3DTSS_MIPFILTER] == TFP_POINT && b >= 0) b += 0.5f;
    // 15.9375 is 255 sixteenths, the largest size that fits the eight bits.
    if (b > 15.9375f) b = 15.9375f;
    if (b < -15.9375f) b = -15.9375f;
    LONG t = static_cast<LONG>(b * 16.0f);
    return (static_cast<ULONG>(t) & 0xFF) | (b < 0 ? 0x100 : 0);
}

// Converts newer filter numbers to the older stage values the rest of the code compares with.
// Magnification only reorders the last three: 3 becomes 5, 4 becomes 3 and 5 becomes 4. Mip values
// shift up by one, so 0 becomes 1, and minification knows only 1 and 2. Values out of range give
// 0; other states pass unchanged.
ULONG ulD3DFilterFromDx8(ULONG ulState, ULONG ulValue) {
    switch (ulState) {
    case D3DTSS_MAGFILTER: {
        static const ULONG kMag[] = {0, 1, 2, 5, 3, 4};
        return ulValue < 6 ? kMag[ulValue] : 0;
    }
    case D3DTSS_MINFILTER: return ulValue == 1 || ulValue == 2 ? ulValue : 0;
    case D3DTSS_MIPFILTER: return ulValue <= 2 ? ulValue + 1 : 0;
    default: return ulValue;
    }
}

// Returns 1 for a value out of range, before anything is stored, so both the context and the
// recorded state keep their old value. Other calls return 0, including those for states this
// switch doesn't know, which are merely recorded.
ULONG vD3DSetRenderState(D3DCTX* pCtx, ULONG ulState, ULONG ulValue) {
    auto inRange = [&](ULONG lo, ULONG hi) { return ulValue >= lo && ulValue <= hi; };
    // Marks the register group only when the field changes, so repeating a state costs no register
    // writes.
    auto update = [&](ULONG& ulField, ULONG flDirty) {
        if (ulField != ulValue) {
            ulField = ulValue;
            pCtx->flDirty |= flDirty;
        }
    };
    switch (ulState) {
    case D3DRS_TEXTUREHANDLE: {
        SURFHANDLE* p = ulValue ? pD3DHandleRecord(pCtx->pHandles, ulValue) : nullptr;
        // Setting the legacy handle takes the texture choice back from the stage states.
        pCtx->flState &= ~CTXF_STAGES_IN_USE;
        // The recorded state still holds the previous handle here, as it is stored after the
        // switch. A zero handle marks fewer groups, because the register writer drops the
        // remaining texture groups when there is no texture.
        if (p != pCtx->pTexture || pCtx->aulRenderState[ulState] != ulValue) pCtx->flDirty |= ulValue ? 0x7C04 : 0x4004;
        pCtx->pTexture = p;
        break;
    }
    case D3DRS_ANTIALIAS:
    case D3DRS_EDGEANTIALIAS:
        if (pCtx->ulAntialias != ulValue) {
            pCtx->ulAntialias = ulValue;
            bFlag(pCtx, CTXF_ANTIALIAS, ulValue != 0);
        }
        pCtx->flDirty |= DIRTY_TARGET;
        break;
    case D3DRS_TEXTUREADDRESS:
    case D3DRS_TEXTUREADDRESSU:
    case D3DRS_TEXTUREADDRESSV:
        // All three states share one field, so the last one set decides the address mode for both
        // directions.
        pCtx->flState &= ~CTXF_ADDRESS_NEWER;
        pCtx->ulTexAddress = ulValue;
        pCtx->flDirty |= DIRTY_TEXCTL;
        break;
    case D3DRS_WRAPU:
    case D3DRS_WRAPV:
        bFlag(pCtx, ulState == D3DRS_WRAPU ? CTXF_WRAPU : CTXF_WRAPV, ulValue != 0);
        pCtx->flDirty |= DIRTY_TEXCTL;
        break;
    case D3DRS_ZENABLE:
        // Z can be enabled only while a Z buffer is attached; otherwise the flag stays clear even
        // for a nonzero value.
        bFlag(pCtx, CTXF_ZENABLE, ulValue && pCtx->pZ);
        pCtx->flDirty |= DIRTY_ZCTL;
        break;
    case D3DRS_FILLMODE:
        // The range protects the renderer table, which is indexed by fill mode less one and has
        // three entries per group.
        if (!inRange(1, 3)) return 1;
        pCtx->ulFillMode = ulValue;
        break;
    case D3DRS_SHADEMODE:
        if (!inRange(1, 3)) return 1;
        update(pCtx->ulShadeMode, DIRTY_DRAW);
        break;
    case RS_MONOENABLE:
        // Turning mono on drops specular; turning it off does not bring specular back.
        if (ulValue) pCtx->flState &= ~CTXF_SPECULAR;
        pCtx->flDirty |= DIRTY_DRAW;
        break;
    case D3DRS_ZWRITEENABLE:
        if (bFlag(pCtx, CTXF_ZWRITE, ulValue != 0)) pCtx->flDirty |= DIRTY_ZCTL;
        break;
    case D3DRS_ALPHATESTENABLE:
        bFlag(pCtx, CTXF_ALPHATEST, ulValue != 0);
        pCtx->flDirty |= DIRTY_DRAW;
        break;
    case D3DRS_TEXTUREMAG:
    case D3DRS_TEXTUREMIN:
        // Only the filters 1 to 6 are let through, the range ulLegacyFilter's tables cover.
        if (!inRange(1, 6)) return 1;
        pCtx->flState &= ~CTXF_FILTER_NEWER;
        update(ulState == D3DRS_TEXTUREMAG ? pCtx->ulTexMag : pCtx->ulTexMin, DIRTY_TEXCTL);
        break;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
        // 12 and 13 are allowed on either side; ulDrawControl expands them into a pair of factors.
        if (!inRange(1, 13)) return 1;
        update(ulState == D3DRS_SRCBLEND ? pCtx->ulSrcBlend : pCtx->ulDestBlend, DIRTY_DRAW);
        break;
    case D3DRS_TEXTUREMAPBLEND:
        if (!inRange(1, 8)) return 1;
        // The context keeps MODULATEMASK as MODULATEALPHA, while the recorded state below keeps
        // the value as given.
        pCtx->ulTexBlend = ulValue == TBLEND_MODULATEMASK ? ULONG(TBLEND_MODULATEALPHA) : ulValue;
        // From here on ulTextureBlend uses the legacy blend instead of the derived one.
        pCtx->flState &= ~CTXF_BLEND_NEWER;
        pCtx->flDirty |= DIRTY_DRAW;
        break;
    case D3DRS_CULLMODE:
        if (!inRange(1, 3)) return 1;
        update(pCtx->ulCullMode, DIRTY_DRAW);
        break;
    case D3DRS_ZFUNC:
        if (!inRange(1, 8)) return 1;
        pCtx->ulZFuncCopy = ulValue;
        update(pCtx->ulZFunc, DIRTY_ZCTL);
        break;
    // No range check: ulAlphaFields uses only the low eight bits.
    case D3DRS_ALPHAREF: update(pCtx->ulAlphaRef, DIRTY_DRAW); break;
    case D3DRS_ALPHAFUNC:
        if (!inRange(1, 8)) return 1;
        update(pCtx->ulAlphaFunc, DIRTY_DRAW);
        break;
    case D3DRS_DITHERENABLE:
        if (bFlag(pCtx, CTXF_DITHER, ulValue != 0)) pCtx->flDirty |= DIRTY_DRAW;
        break;
    case D3DRS_ALPHABLENDENABLE:
        if (bFlag(pCtx, CTXF_ALPHABLEND, ulValue != 0)) {
            // Texture control depends on blending too, through its alpha bit, so both groups have
            // to be composed again.
            pCtx->flDirty |= DIRTY_DRAW | DIRTY_TEXCTL;
            if (ulValue && (pCtx->flState & CTXF_ZENABLE)) pCtx->flDirty |= DIRTY_ZCTL;
        }
        break;
    case D3DRS_FOGENABLE:
        if (bFlag(pCtx, CTXF_FOG, ulValue != 0)) pCtx->flDirty |= DIRTY_FOG;
        break;
    case D3DRS_SPECULARENABLE:
        if (bFlag(pCtx, CTXF_SPECULAR, ulValue != 0)) pCtx->flDirty |= DIRTY_DRAW;
        break;
    case D3DRS_ZVISIBLE:
        bFlag(pCtx, CTXF_ZVISIBLE, ulValue != 0);
        pCtx->flDirty |= DIRTY_ZCTL;
        break;
    case D3DRS_FOGCOLOR: update(pCtx->ulFogColor, DIRTY_FOG); break;
    case D3DRS_FOGTABLEMODE:
        if (ulValue > 3) return 1;
        // The fog register carries a bit for table mode 0, so a new mode affects the register as
        // well as the table.
        update(pCtx->ulFogTableMode, DIRTY_FOG | DIRTY_FOGTABLE);
        break;
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
        (ulState == D3DRS_FOGSTART ? pCtx->fFogStart : ulState == D3DRS_FOGEND ? pCtx->fFogEnd : pCtx->fFogDensity) =
            fOf(ulValue);
        pCtx->flDirty |= DIRTY_FOGTABLE;
        break;
    case D3DRS_COLORKEYENABLE:
        // Keying changes the factors and test in drawing control and the alpha bit in texture
        // control.
        if (bFlag(pCtx, CTXF_COLORKEY, ulValue != 0)) pCtx->flDirty |= DIRTY_DRAW | DIRTY_TEXCTL;
        break;
    case D3DRS_MIPMAPLODBIAS: {
        // Half a level is added unless the current texture has the offset off. The texture is
        // looked at only now, when the bias is set. With a bias of 0 and no device bias the code
        // is 8.
        FLOAT fOffset = bLodOffsetOff(pCtx->pTexture) ? 0.0f : 0.5f;
        pCtx->ulLodBiasCode = ulLodCode(fOf(ulValue) + fOffset + pCtx->ppdev->fLodBias * 15.9375f);
        pCtx->flState &= ~CTXF_LODBIAS_NEWER;
        pCtx->flDirty |= DIRTY_TEXCTL;
        break;
    }
    case D3DRS_WRAP0:
        pCtx->aulWrap[0] = ulValue;
        pCtx->flDirty |= DIRTY_TEXCTL;
        break;
    case RS_SECOND_PASS:
        bFlag(pCtx, CTXF_SECOND_PASS, ulValue != 0);
        pCtx->flDirty |= DIRTY_TEXCTL;
        // Returns ahead of the common store, so this state leaves no trace in aulRenderState.
        return 0;
    default:
        // Point sizes and scales arrive as float bits, the two enables as plain values. None of
        // the point states marks a register group.
        if (ulState > D3DRS_WRAP0 && ulState <= D3DRS_WRAP0 + 7) pCtx->aulWrap[ulState - D3DRS_WRAP0] = ulValue;
        else if (ulState == D3DRS_POINTSIZE) pCtx->fPointSize = fOf(ulValue);
        else if (ulState == D3DRS_POINTSIZE_MIN) pCtx->fPointSizeMin = fOf(ulValue);
        else if (ulState == D3DRS_POINTSIZE_MAX) pCtx->fPointSizeMax = fOf(ulValue);
        else if (ulState == D3DRS_POINTSPRITEENABLE) pCtx->bPointSprite = ulValue;
        else if (ulState == D3DRS_POINTSCALEENABLE) pCtx->bPointScale = ulValue;
        else if (ulState == D3DRS_POINTSCALE_A) pCtx->fPointScaleA = fOf(ulValue);
        else if (ulState == D3DRS_POINTSCALE_B) pCtx->fPointScaleB = fOf(ulValue);
        else if (ulState == D3DRS_POINTSCALE_C) pCtx->fPointScaleC = fOf(ulValue);
        break;
    }
    // States from 256 up may act above but are not recorded.
    if (ulState < 256) pCtx->aulRenderState[ulState] = ulValue;
    return 0;
}

// Turns the raw stage-0 states into the codes the register writer uses. Does nothing until
// STAGE_CHANGED is set, so whoever changes a stage state has to set that flag or the old codes
// stay in force.
VOID vD3DTranslateStage(D3DCTX* pCtx) {
    if (!(pCtx->flStageChange & STAGE_CHANGED)) return;
    pCtx->flStageChange &= ~STAGE_CHANGED;
    ULONG* d = pCtx->aulStageDerived;
    // Starting from zero lets the early returns below mean "no texture": the handle stays 0 and
    // only the default blend 6 is set.
    for (ULONG i = 0; i < 29; ++i) d[i] = 0;
    d[DRV_BLEND] = 6;
    const ULONG* s = pCtx->aulStage;
    if (!s[D3DTSS_TEXTUREMAP] || !pD3DHandleRecord(pCtx->pHandles, s[D3DTSS_TEXTUREMAP])) return;
    OP c = colourOp(s), a = alphaOp(s);
    BOOL bColourOff = c.op == D3DTOP_DISABLE || c.sel(D);
    BOOL bAlphaOff = a.op == D3DTOP_DISABLE || a.sel(D);
    // When colour and alpha both come from diffuse or are disabled, the texture has no influence
    // and its handle is left out.
    if (bColourOff && bAlphaOff) return;
    d[DRV_HANDLE] = s[D3DTSS_TEXTUREMAP];

    ULONG mag = s[D3DTSS_MAGFILTER], min = s[D3DTSS_MINFILTER], mip = s[D3DTSS_MIPFILTER];
    // The engine has one filter code for both directions. Without mip-mapping magnification alone
    // decides it; with point mips minification does. An unknown mip value counts as none.
    if (mip == TFP_NONE || (mip != TFP_POINT && mip != TFP_LINEAR)) {
        d[DRV_FILTER] = mag == TFG_POINT ? 0 : 1;
    } else if (mip == TFP_POINT) {
        d[DRV_FILTER] = min == TFN_POINT ? 0 : 1;
        d[DRV_MIP] = 1;
    } else {
        d[DRV_FILTER] = (min == TFN_POINT || min == TFN_LINEAR) ? 3 : 1;
        d[DRV_MIP] = 1;
        // Interfaces 1 to 3 get code 0 when both filters are point, in place of 3; mip-mapping
        // stays on.
        if (pCtx->ulInterface >= 1 && pCtx->ulInterface <= 3 && min == TFN_POINT && mag == TFG_POINT) d[DRV_FILTER] = 0;
    }

    d[DRV_BLEND_VALID] = 1;
    // Texture colour alone gives 6 when alpha also follows the texture, 0 when alpha is diffuse
    // and 1 otherwise. Modulating both gives 3, and a texture-alpha blend with diffuse alpha gives
    // 2, the code for which ulDrawControl switches blending on. Combinations not matched fall back
    // to 1.
    if (c.sel1(T))
        d[DRV_BLEND] = (a.sel1(T) || a.op == D3DTOP_DISABLE || (a.op == D3DTOP_MODULATE && a.a1 == T)) ? 6
                       : a.sel(D)                                                                   ? 0
                                                                                                    : 1;
    else if (c.is(D3DTOP_MODULATE, T, D) && a.is(D3DTOP_MODULATE, T, D))
        d[DRV_BLEND] = 3;
    else if (c.is(D3DTOP_BLENDTEXTUREALPHA, T, D) && a.op == D3DTOP_SELECTARG2 && a.a2 == D)
        d[DRV_BLEND] = 2;
    else
        d[DRV_BLEND] = 1;

    // One field covers both directions, so the lower of the two modes wins: wrap with clamp gives
    // wrap, mirror with clamp gives mirror.
    ULONG addr = s[D3DTSS_ADDRESSU] < s[D3DTSS_ADDRESSV] ? s[D3DTSS_ADDRESSU] : s[D3DTSS_ADDRESSV];
    d[DRV_ADDRESS] = addr == TADDRESS_CLAMP ? 1 : addr == TADDRESS_MIRROR ? 2 : 0;

    SURFHANDLE* pTex = pD3DHandleRecord(pCtx->pHandles, s[D3DTSS_TEXTUREMAP]);
    // Point mips get half a level unless the texture turns it off, so a bias of 0 gives code 8.
    // The application flag gives the same offset to point filters with linear mips.
    FLOAT fOffset = (mip == TFP_POINT && !bLodOffsetOff(pTex)) ? 0.5f : 0.0f;
    if ((pCtx->ppdev->flAppFlags2 & APP2_POINT_MIP_BIAS) && mag == TFG_POINT && min == TFN_POINT && mip == TFP_LINEAR)
        fOffset = 0.5f;
    d[DRV_LODBIAS] = ulLodCode(fOf(s[D3DTSS_MIPMAPLODBIAS]) + fOffset);

    // Comes last because it withdraws the valid mark set above. ulDrawControl then takes its
    // factors from these two values instead of the blend states, and texture control leaves out
    // bit 0x10000.
    if (c.op == D3DTOP_ADD) {
        d[DRV_ALPHA_PATH] = 1;
        d[DRV_ALPHA_OP] = 2;
        d[DRV_ALPHA_ARG] = 1;
        d[DRV_BLEND_VALID] = 0;
    }
}

// Checks the raw stage states, not the derived codes. The verdict goes into ddrval, while the
// return value is DDHAL_DRIVER_HANDLED either way. The order of the tests decides which error is
// reported when several apply.
DWORD APIENTRY ValidateTextureStageState(LPD3DNTHAL_VALIDATETEXTURESTAGESTATEDATA pd) {
    auto* pCtx = reinterpret_cast<D3DCTX*>(pd->dwhContext);
    pd->dwNumPasses = 0;
    const ULONG* s = pCtx->aulStage;
    SURFHANDLE* pTex = pD3DHandleRecord(pCtx->pHandles, s[D3DTSS_TEXTUREMAP]);
    ULONG mag = s[D3DTSS_MAGFILTER], min = s[D3DTSS_MINFILTER];
    OP c = colourOp(s), a = alphaOp(s);
    // Passes if one of the listed alpha combinations holds, otherwise reports the alpha argument.
    // The colour operation has been accepted by then, so a colour error takes precedence.
    auto alphaIn = [&](std::initializer_list<BOOL> ok) {
        for (BOOL b : ok)
            if (b) return DD_OK;
        return kUnsupportedAlphaArg;
    };
    // The accepted alpha forms depend on the colour operation's argument order. Alpha SELECTARG2
    // with texture first and diffuse second passes beside MODULATE of texture and diffuse, but not
    // beside MODULATE of diffuse and texture.
    HRESULT hr;
    if (pTex && (pTex->flCaps & DDSCAPS_SYSTEMMEMORY))
        hr = kWrongTextureFormat;
    else if ((mag != TFG_POINT && mag != TFG_LINEAR) || (min != TFN_POINT && min != TFN_LINEAR))
        hr = kConflictingFilter;
    else if (c.op == D3DTOP_DISABLE || c.sel(D))
        hr = alphaIn({a.op == D3DTOP_DISABLE, a.sel(D)});
    else if (c.op == D3DTOP_SELECTARG1 || c.op == D3DTOP_SELECTARG2)
        hr = c.sel(T) ? alphaIn({a.sel(T)}) : kUnsupportedColorArg;
    else if (c.op == D3DTOP_MODULATE)
        hr = c.is(D3DTOP_MODULATE, T, D)
                 ? alphaIn({a.sel(T), a.op == D3DTOP_SELECTARG2 && a.a2 == D && a.a1 == T, a.is(D3DTOP_MODULATE, T, D),
                            a.is(D3DTOP_MODULATE, D, T)})
             : c.is(D3DTOP_MODULATE, D, T) ? alphaIn({a.sel(T), a.is(D3DTOP_MODULATE, T, D), a.is(D3DTOP_MODULATE, D, T)})
                                           : kUnsupportedColorArg;
    else if (c.op == D3DTOP_BLENDTEXTUREALPHA)
        hr = c.is(D3DTOP_BLENDTEXTUREALPHA, T, D) ? alphaIn({a.sel(D)}) : kUnsupportedColorArg;
    else
        hr = kUnsupportedColorOp;
    pd->ddrval = hr;
    // The count was zeroed on entry, so a failed check reports no passes.
    if (hr == DD_OK) pd->dwNumPasses = 1;
    return DDHAL_DRIVER_HANDLED;
}
