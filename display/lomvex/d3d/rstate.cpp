// Render states into the context: fields and bits of its register image (the upload brings them to
// the engine), the older single-texture states as stage 0's texture-stage states, and linear fog with
// a far end drawn as exponential fog.
#include <bit>

#include "lomvex/d3d/d3d.h"

namespace {
// The four modes sit in bits 24 to 26 of IMG_MODE, directly above the 24-bit fog colour. One word
// therefore holds both, and a writer of one part has to mask so that the other survives.
constexpr ULONG kFogNone = 0x04000000, kFogLinear = 0x05000000, kFogExp = 0x06000000, kFogExp2 = 0x07000000;
constexpr ULONG kFogModeField = 0x07000000, kFogTop = 0xF8000000, kFog18 = 0x3FFFF;

// Sets bits [hi:lo] of w to v.
VOID vField(ULONG& w, ULONG hi, ULONG lo, ULONG v) {
    // A field that reaches bit 31 takes the all-ones mask, because shifting 1u by 32 is undefined.
    // Bits of v beyond the field are masked off, so neighbouring fields survive: hi 26, lo 24 and
    // v 4 give the mask 0x07000000 and store 0x04000000.
    ULONG mask = (hi == 31 ? ~0u : (1u << (hi + 1)) - 1) & ~((1u << lo) - 1);
    w = (w & ~mask) | ((v << lo) & mask);
}
VOID vBit(ULONG& w, ULONG bit, BOOL on) { w = on ? w | 1u << bit : w & ~(1u << bit); }

// 18 bits: sign, seven exponent bits biased by 64, the top ten mantissa bits.
ULONG ulFloatToFog18(float v) {
    // The conversion works on the raw bits and cuts off the low mantissa bits. For example 1.5f is
    // 0x3FC00000, so e becomes 64, the kept mantissa is 0x200 and the result is 0x10200.
    ULONG bits = std::bit_cast<ULONG>(v);
    LONG e = static_cast<LONG>((bits >> 23) & 0xFF) - 127 + 64;
    // Zero of either sign and magnitudes below 2^-64 do not fit the biased exponent. They become
    // 0x8000, which in this format reads as 2^-32.
    if ((bits & 0x7FFFFFFF) == 0 || e < 0) return 0x8000;
    ULONG sign = bits >> 31 << 17;
    // Magnitudes from 2^64 up, infinity included, stick at the largest code instead of spilling
    // into the sign bit. The infinity that fFogDensityFactor can return ends up here.
    if (e > 127) return sign | 127u << 10 | 0x3FF;
    return sign | static_cast<ULONG>(e) << 10 | ((bits >> 13) & 0x3FF);
}

BOOL bZBufferHasStencil(const D3DCONTEXT* ctx) {
    // The surface is looked at only while hZBuffer is set, and its pixel format only when the
    // surface says it has one. In the other cases the answer is FALSE.
    const DD_SURFACE_LOCAL* z = ctx->hZBuffer ? ctx->pZLcl : nullptr;
    return z && (z->dwFlags & DDRAWISURF_HASPIXELFORMAT) && (z->lpGbl->ddpfSurface.dwFlags & DDPF_STENCILBUFFER);
}

VOID vStage0(D3DCONTEXT* ctx, DWORD tss, DWORD v) {
    // This is the application's copy of stage 0. The stage compiler reads it again only while
    // D3DSF_STAGES_CHANGED is set, so the write and the flag belong together.
    ctx->adwStageState[0][tss] = v;
    ctx->ulD3dStateFlags |= D3DSF_STAGES_CHANGED;
}

float fFogDensityFactor(const D3DCONTEXT* ctx) {
    float d = ctx->fFogEnd - ctx->fFogStart;
    if (!(d > 0.0f)) return 0.0f;
    // 8 ln(8 - e) / 7 (the module has no maths library), divided in single precision: a tiny range
    // gives infinity, not an overflow.
    constexpr float k = 1.9020016640686859f;
    return k / d;
}

VOID vUpdateFogScale(D3DCONTEXT* ctx) {
    float d = ctx->fFogEnd - ctx->fFogStart;
    // Equal start and end would divide by zero, so the scale is pinned to a large value and the
    // register field to all 18 ones. Both fog ends feed this, hence the call from either state.
    if (d == 0.0f) {
        ctx->fFogScale = 9999.0f;
        ctx->aulImage[IMG_FOGSCALE] = kFog18;
    } else {
        ctx->fFogScale = 1.0f / d;
        ctx->aulImage[IMG_FOGSCALE] = static_cast<ULONG>(lFloatToFixed(1.0f / d, 10));
    }
}

// The engine's linear fog reaches only so far: beyond it, exponential fog of a density that ends
// near the same place stands in.
VOID vFogDecision(D3DCONTEXT* ctx) {
    float limit = ctx->ppdev->ulChipCode == 13 ? 254.125f : 4095.0f;
    ULONG* img = ctx->aulImage;
    // The floats are compared as signed integers, which order the same way as long as the limit is
    // positive; a negative end counts as below it. On chip code 13 an end of 1000.0f (0x447A0000)
    // exceeds 254.125f (0x437E2000) and is emulated, while the other chips still draw it as
    // linear.
    if (ctx->ulFogModeBits == kFogLinear && std::bit_cast<LONG>(ctx->fFogEnd) > std::bit_cast<LONG>(limit)) {
        // The flag tells the later fog colour and density states to keep the substitute in the
        // image. ulFogModeBits still holds the requested linear mode, so a nearer fog end can undo
        // the substitution.
        ctx->ulD3dStateFlags |= D3DSF_FOG_EMULATED;
        img[IMG_MODE] = (img[IMG_MODE] & ~kFogModeField) | kFogExp;
        img[IMG_FOGDENSITY] = (img[IMG_FOGDENSITY] & 0xFF000000) | ulFloatToFog18(fFogDensityFactor(ctx));
    } else {
        ctx->ulD3dStateFlags &= ~D3DSF_FOG_EMULATED;
        img[IMG_MODE] = (img[IMG_MODE] & ~kFogModeField) | (ctx->ulFogModeBits & kFogModeField);
        img[IMG_FOGDENSITY] = (img[IMG_FOGDENSITY] & ~kFog18) | ulFloatToFog18(ctx->fFogDensity);
    }
}

VOID vStencilWriteMask(D3DCONTEXT* ctx, ULONG m) {
    ULONG& z2 = ctx->aulImage[IMG_Z2];
    // Bits 20 to 25 of IMG_ZSET hold the depth format, which decides where the stencil bits start
    // above the depth bits. The depth part of the write mask is kept and m is shifted in above it:
    // with format 0x0F and m 0x0F the top byte becomes 0x0F. Formats not listed get a mask of all
    // ones.
    switch (ctx->aulImage[IMG_ZSET] >> 20 & 0x3F) {
    case 0x04: case 0x14: case 0x24: z2 = (z2 & 0x7FFF) | m << 15; break;
    case 0x0C: case 0x2C: z2 = (z2 & 0x7FFFFFFF) | m << 31; break;
    case 0x0D: case 0x1C: case 0x1D: case 0x2D: case 0x3C: case 0x3D: z2 = (z2 & 0x3FFFFFFF) | m << 30; break;
    case 0x0E: case 0x2E: z2 = (z2 & 0x0FFFFFFF) | m << 28; break;
    case 0x0F: case 0x2F: z2 = (z2 & 0x00FFFFFF) | m << 24; break;
    default: z2 = 0xFFFFFFFF; break;
    }
}

VOID vZEnable(D3DCONTEXT* ctx, DWORD v) {
    ULONG* img = ctx->aulImage;
    // Switching off returns before ulZEnable is stored, so that field keeps its last non-zero
    // value.
    if (v == 0) {
        vBit(img[IMG_ENGINE2], 7, FALSE);
        vBit(img[IMG_ENGINE], 19, FALSE);
        return;
    }
    vBit(img[IMG_ENGINE], 19, TRUE);
    if (!bZBufferHasStencil(ctx)) {
        vPulseEngineCtl2(ctx);
        vBit(img[IMG_ENGINE2], 7, TRUE);
    }
    ctx->ulZEnable = v;
    SURFREC* z = ctx->hZBuffer ? pSurfRec(ctx->hZBuffer, ctx) : nullptr;
    // Without a depth buffer or its surface record there is no format to choose, so only the
    // enable bits and ulZEnable have changed.
    if (!z) return;
    if (v == D3DZB_USEW) {
        DWORD depth = z->ddpf.dwZBufferBitDepth, stencil = z->ddpf.dwStencilBitDepth;
        ULONG f = 0;
        // Each branch picks a w format by depth and stencil size: 32 bits with 8 of stencil gives
        // 0x1D. A pair that fits no branch leaves f at 0 and the current format in place. The
        // stencil-less case also takes back the engine bit set a few lines above.
        if ((depth == 16 || depth == 32) && stencil == 0) f = 0x38, vBit(img[IMG_ENGINE2], 7, FALSE);
        else if ((depth == 16 || depth == 32) && stencil == 1) f = 0x1C;
        else if (depth == 32 && (stencil == 2 || stencil == 4 || stencil == 8)) f = 0x1D;
        if (f) vSetWFormat(ctx, f, 0x3FFFFFFF, depth);
    } else {
        vSetZFormat(&z->ddpf, ctx);
    }
    // A switch between z and w before anything was drawn clears the buffer again in the new terms.
    if (!ctx->bDrawnPrimitive && ctx->dwClearZEnable == (v == D3DZB_USEW ? D3DZB_TRUE : D3DZB_USEW))
        bD3dClear(&ctx->ClearSave);
}

VOID vFogTableMode(D3DCONTEXT* ctx, DWORD v) {
    static constexpr ULONG kModes[] = {kFogNone, kFogExp, kFogExp2, kFogLinear};
    // A value past D3DFOG_LINEAR changes neither the stored mode nor bit 26; the previous mode is
    // simply written again.
    if (v <= D3DFOG_LINEAR) {
        ctx->ulFogModeBits = kModes[v];
        vBit(ctx->aulImage[IMG_ENGINE2], 26, v == D3DFOG_NONE);
    }
    // The mask keeps the colour and bit 27. The requested mode goes in first, and vFogDecision
    // must follow because it may replace linear with exponential.
    ctx->aulImage[IMG_MODE] = (ctx->aulImage[IMG_MODE] & 0x08FFFFFF) | ctx->ulFogModeBits;
    vFogDecision(ctx);
}

VOID vTextureMapBlend(D3DCONTEXT* ctx, DWORD v) {
    struct ROW {
        DWORD cop, c1, c2, aop, a1, a2;
    };
    constexpr DWORD TEX = D3DTA_TEXTURE, DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT;
    constexpr ROW kDecal = {D3DTOP_SELECTARG1, TEX, DIF, D3DTOP_SELECTARG1, TEX, DIF};
    // Rows are indexed by v - 1, and the first and seventh are the same decal. For
    // D3DTBLEND_MODULATE (2) the second row multiplies texture by diffuse for colour and takes
    // alpha from the texture alone.
    static constexpr ROW kRows[] = {
        kDecal,
        {D3DTOP_MODULATE, TEX, DIF, D3DTOP_SELECTARG1, TEX, DIF},
        {D3DTOP_BLENDTEXTUREALPHA, TEX, DIF, D3DTOP_SELECTARG1, DIF, CUR},
        {D3DTOP_MODULATE, TEX, DIF, D3DTOP_MODULATE, TEX, DIF},
        {D3DTOP_SELECTARG1, DIF, CUR, D3DTOP_SELECTARG1, DIF, CUR},
        {D3DTOP_MODULATE, TEX, DIF, D3DTOP_SELECTARG1, DIF, CUR},
        kDecal,
        {D3DTOP_ADD, TEX, DIF, D3DTOP_SELECTARG1, DIF, CUR},
    };
    ctx->dwTextureMapBlend = v;
    // An unknown value is remembered in dwTextureMapBlend but leaves the stage's operations as
    // they were.
    if (v >= D3DTBLEND_DECAL && v <= D3DTBLEND_ADD) {
        const ROW& r = kRows[v - 1];
        DWORD* s = ctx->adwStageState[0];
        s[D3DTSS_COLOROP] = r.cop, s[D3DTSS_COLORARG1] = r.c1, s[D3DTSS_COLORARG2] = r.c2;
        s[D3DTSS_ALPHAOP] = r.aop, s[D3DTSS_ALPHAARG1] = r.a1, s[D3DTSS_ALPHAARG2] = r.a2;
    }
    ctx->ulD3dStateFlags |= D3DSF_STAGES_CHANGED;
}

VOID vStencilEnable(D3DCONTEXT* ctx, DWORD v) {
    ULONG* img = ctx->aulImage;
    if (v) {
        // A request for stencil on a buffer that has none is dropped without an error, and
        // D3DSF_STENCIL_ON stays as it was.
        if (!bZBufferHasStencil(ctx)) return;
        vBit(img[IMG_ENGINE], 20, TRUE);
        vBit(img[IMG_ENGINE], 22, TRUE);
        vBit(img[IMG_ENGINE2], 12, TRUE);
        ctx->ulD3dStateFlags |= D3DSF_STENCIL_ON;
    } else {
        vBit(img[IMG_ENGINE], 22, FALSE);
        // Engine bit 20 is shared by depth writes and stencil. On the way out it goes back to what
        // D3DSF_ZWRITE asks for, otherwise switching stencil off would also stop depth writes.
        vBit(img[IMG_ENGINE], 20, (ctx->ulD3dStateFlags & D3DSF_ZWRITE) != 0);
        vBit(img[IMG_ENGINE2], 12, FALSE);
        ctx->ulD3dStateFlags &= ~D3DSF_STENCIL_ON;
    }
}
}  // namespace

// FALSE comes back only for a shade mode other than flat or Gouraud. States that are not handled
// are ignored and still report TRUE.
BOOL bD3dSetRenderState(DWORD dwState, DWORD v, D3DCONTEXT* ctx) {
    ULONG* img = ctx->aulImage;
    ULONG& flags = ctx->ulD3dStateFlags;
    switch (dwState) {
    case D3DRS_TEXTUREHANDLE: vStage0(ctx, D3DTSS_TEXTUREMAP, v); break;
    case D3DRS_ANTIALIAS: vBit(flags, 9, v != 0); break;
    case D3DRS_TEXTUREADDRESS:
        vStage0(ctx, D3DTSS_ADDRESSU, v);
        vStage0(ctx, D3DTSS_ADDRESSV, v);
        break;
    case D3DRS_TEXTUREPERSPECTIVE: vBit(img[IMG_ENGINE], 9, v != 0); break;
    // Bits 0 and 1 of adwWrap[0] are the same word that D3DRS_WRAP0 replaces as a whole, so the
    // later of the two calls wins.
    case D3DRS_WRAPU: vBit(ctx->adwWrap[0], 0, v != 0); break;
    case D3DRS_WRAPV: vBit(ctx->adwWrap[0], 1, v != 0); break;
    case D3DRS_ZENABLE: vZEnable(ctx, v); break;
    case D3DRS_FILLMODE:
        if (v) ctx->ulFillMode = v;
        break;
    case D3DRS_SHADEMODE: {
        if (v != D3DSHADE_FLAT && v != D3DSHADE_GOURAUD) return FALSE;
        ULONG mode = v == D3DSHADE_FLAT ? 1 : 4;
        vField(img[IMG_PRIMCTL], 26, 24, mode);
        vField(img[IMG_PRIM], 14, 12, mode);
        ctx->dwShadeMode = v;
        break;
    }
    case D3DRS_ROP2:
        if (v) vField(img[IMG_DSTSET], 27, 24, v - 1);
        break;
    case D3DRS_ZWRITEENABLE:
        if (v) {
            vBit(img[IMG_ENGINE], 20, TRUE);
            img[IMG_Z2] |= ctx->ulZMax;
            flags |= D3DSF_ZWRITE;
        } else {
            // Stencil needs bit 20 as well, so it stays on while stencil is active. Clearing only
            // the ulZMax bits of IMG_Z2 then keeps depth from being written.
            if (!(flags & D3DSF_STENCIL_ON)) vBit(img[IMG_ENGINE], 20, FALSE);
            img[IMG_Z2] &= ~ctx->ulZMax;
            flags &= ~D3DSF_ZWRITE;
        }
        break;
    case D3DRS_ALPHATESTENABLE: vBit(img[IMG_ENGINE], 17, v != 0); break;
    case D3DRS_TEXTUREMAG: vStage0(ctx, D3DTSS_MAGFILTER, v); break;
    case D3DRS_TEXTUREMIN: {
        // Each pair is the minify filter and the mip filter. The value 5 gives {1, 3}: point
        // sampling within a level, linear between levels.
        static constexpr DWORD kMin[6][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}};
        if (v >= 1 && v <= 6) {
            ctx->adwStageState[0][D3DTSS_MINFILTER] = kMin[v - 1][0];
            ctx->adwStageState[0][D3DTSS_MIPFILTER] = kMin[v - 1][1];
        }
        flags |= D3DSF_STAGES_CHANGED;
        break;
    }
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
        if (dwState == D3DRS_SRCBLEND) vField(img[IMG_FBBLEND], 3, 0, v - 1);
        else vField(img[IMG_FBBLEND], 7, 4, v - 1);
        // Further texture passes overwrite this byte of the image, so the copy is what the first
        // pass restores. Source 5 and destination 6 give 0x54.
        ctx->ulBlendCopy = img[IMG_FBBLEND] & 0xFF;
        break;
    case D3DRS_TEXTUREMAPBLEND: vTextureMapBlend(ctx, v); break;
    case D3DRS_CULLMODE:
        ctx->ulCullMode = v;
        if (v == D3DCULL_NONE) {
            vBit(img[IMG_ENGINE], 11, FALSE);
        } else if (v == D3DCULL_CW || v == D3DCULL_CCW) {
            vBit(img[IMG_PRIM], 15, v == D3DCULL_CCW);
            vBit(img[IMG_PRIMCTL], 27, v == D3DCULL_CCW);
        }
        break;
    case D3DRS_ZFUNC: vField(img[IMG_ZSET], 18, 16, v - 1); break;
    case D3DRS_ALPHAREF: vField(img[IMG_ALPHATEST], 23, 16, v & 0xFF); break;
    case D3DRS_ALPHAFUNC: vField(img[IMG_ALPHATEST], 26, 24, v - 1); break;
    case D3DRS_DITHERENABLE: vBit(img[IMG_ENGINE], 0, v != 0); break;
    case D3DRS_ALPHABLENDENABLE:
        vBit(img[IMG_ENGINE], 1, v != 0);
        ctx->ulAlphaBlendCopy = img[IMG_ENGINE] & 0x02;
        break;
    case D3DRS_FOGENABLE:
        vBit(img[IMG_ENGINE], 2, v != 0);
        vBit(img[IMG_ENGINE], 3, v != 0);
        break;
    case D3DRS_SPECULARENABLE: vBit(img[IMG_ENGINE], 4, v != 0); break;
    case D3DRS_FOGCOLOR:
        // While linear fog is emulated, its mode bits 0x05000000 are first cut to 0x04000000. OR
        // with kFogExp then gives 0x06000000; without the cut, bit 24 would survive and make it
        // kFogExp2.
        if (flags & D3DSF_FOG_EMULATED)
            img[IMG_MODE] = (img[IMG_MODE] & kFogTop) | (ctx->ulFogModeBits & 0xFE000000) | (v & 0xFFFFFF) | kFogExp;
        else
            img[IMG_MODE] = (img[IMG_MODE] & kFogTop) | ctx->ulFogModeBits | (v & 0xFFFFFF);
        break;
    case D3DRS_FOGTABLEMODE: vFogTableMode(ctx, v); break;
    case D3DRS_FOGSTART:
        ctx->fFogStart = std::bit_cast<float>(v);
        vUpdateFogScale(ctx);
        break;
    case D3DRS_FOGEND:
        ctx->fFogEnd = std::bit_cast<float>(v);
        img[IMG_FOGEND] = static_cast<ULONG>(lFloatToFixed(ctx->fFogEnd, ctx->ppdev->ulChipCode == 13 ? 10 : 6));
        // fFogEnd has to be stored before these two calls, since the scale and the choice of
        // emulation are both worked out from it.
        vUpdateFogScale(ctx);
        vFogDecision(ctx);
        break;
    case D3DRS_FOGDENSITY:
        ctx->fFogDensity = std::bit_cast<float>(v);
        // Under emulation the application's density is only remembered and the register keeps the
        // derived one. vFogDecision puts the remembered value back once emulation ends.
        if (flags & D3DSF_FOG_EMULATED)
            img[IMG_FOGDENSITY] = (img[IMG_FOGDENSITY] & 0xFF000000) | ulFloatToFog18(fFogDensityFactor(ctx));
        else
            img[IMG_FOGDENSITY] = (img[IMG_FOGDENSITY] & ~kFog18) | ulFloatToFog18(ctx->fFogDensity);
        break;
    case D3DRS_COLORKEYENABLE: vBit(flags, 5, v != 0); break;
    case D3DRS_BORDERCOLOR: vStage0(ctx, D3DTSS_BORDERCOLOR, v); break;
    case D3DRS_TEXTUREADDRESSU: vStage0(ctx, D3DTSS_ADDRESSU, v); break;
    case D3DRS_TEXTUREADDRESSV: vStage0(ctx, D3DTSS_ADDRESSV, v); break;
    case D3DRS_MIPMAPLODBIAS: vStage0(ctx, D3DTSS_MIPMAPLODBIAS, v); break;
    case D3DRS_STENCILENABLE: vStencilEnable(ctx, v); break;
    case D3DRS_STENCILFAIL: vField(img[IMG_STENCILOPS], 22, 20, v - 1); break;
    case D3DRS_STENCILZFAIL: vField(img[IMG_STENCILOPS], 18, 16, v - 1); break;
    case D3DRS_STENCILPASS: vField(img[IMG_STENCILOPS], 14, 12, v - 1); break;
    case D3DRS_STENCILFUNC: vField(img[IMG_STENCILFUNC], 26, 24, v - 1); break;
    case D3DRS_STENCILREF: vField(img[IMG_STENCILFUNC], 15, 8, v); break;
    case D3DRS_STENCILMASK: vField(img[IMG_STENCILFUNC], 7, 0, v); break;
    case D3DRS_STENCILWRITEMASK:
        vField(img[IMG_STENCILOPS], 31, 24, v);
        // The mask is needed in two places: its own byte of IMG_STENCILOPS, and the stencil bits
        // of IMG_Z2, whose position depends on the depth format.
        vStencilWriteMask(ctx, v & 0xFF);
        break;
    case D3DRS_TEXTUREFACTOR: img[IMG_TFACTOR] = v; break;
    default:
        if (dwState >= D3DRS_WRAP0 && dwState <= D3DRS_WRAP7) ctx->adwWrap[dwState - D3DRS_WRAP0] = v;
        break;
    }
    return TRUE;
}
