// The state send: the register groups the handlers marked, written as type-0 packets before the next
// drawing packet and at the start of every command list.
#include <algorithm>

#include "cordix/d3d/d3d.h"

namespace {

ULONG* pRun(ULONG* p, ULONG reg, const ULONG* pul, ULONG c) {
    *p++ = (c - 1) << 16 | reg;
    for (ULONG i = 0; i < c; ++i) *p++ = pul[i];
    return p;
}

ULONG* pOne(ULONG* p, ULONG reg, ULONG v) { return pRun(p, reg, &v, 1); }

ULONG* pIdleWait(ULONG* p) { return pOne(p, 0x5C8, 0x8000); }

constexpr ULONG kBumpOn = 1u << 26, kBumpUnitShift = 27, kUnit0Stage = 1u << 12;

// The stage whose coordinates the bump stage moves, -1 for none: the next one, or the register a
// pixel shader's bump writes.
LONG lPerturbed(const D3DCONTEXTDATA* ctx) {
    if (ctx->iBumpStage < 0) return -1;
    if (ctx->dwPixelShader) return ctx->ulBumpDest < 8 ? LONG(ctx->ulBumpDest) : -1;
    return ctx->iBumpStage < 7 ? ctx->iBumpStage + 1 : -1;
}

// The bump unit's bits of 0x70E, the filters a bump map needs, and unit 2's copy of unit 0's format;
// then 0x70E itself.
ULONG* pBumpStage(D3DCONTEXTDATA* ctx, ULONG* p) {
    ULONG& pipe = REG(ctx, 0x70E);
    const BOOL bWasOn = (pipe & kBumpOn) != 0;
    const LONG b = ctx->iBumpStage, e = lPerturbed(ctx);
    if (b < 0) {
        if (bWasOn) p = pIdleWait(p);
        pipe &= ~kBumpOn;
    } else {
        if (!bWasOn) p = pIdleWait(p);
        const D3DSURFOBJ* t = pStageTexture(ctx, ULONG(b));
        const ULONG u = e >= 0 ? ctx->aaulStage[e][0] : 3, bu = ctx->aaulStage[b][0];
        if (t && t->bTextureCapable && e >= 0 && ctx->aaulStage[e][1 + D3DTSS_COLOROP] != D3DTOP_DISABLE && u < 3 && bu < 3) {
            pipe = (pipe & ~(3u << kBumpUnitShift)) | u << kBumpUnitShift | kBumpOn;
            const ULONG* st = ctx->aaulStage[b] + 1;
            if (st[D3DTSS_MIPFILTER] == 3) vTexUnit(ctx, TU_SAMPLER, bu, D3DTSS_MIPFILTER, 2);
            if (t->ulTextureFormat == 21 || t->ulTextureFormat == 22) {
                // Unit 0's combiner scales the moved texel by the map's luminance (unit 2's alpha)
                // back into the moved unit's register.
                vTexUnit(ctx, TU_SAMPLER, bu, D3DTSS_MINFILTER, 2);
                vTexUnit(ctx, TU_SAMPLER, bu, D3DTSS_MAGFILTER, 2);
                pipe |= kUnit0Stage;
                ctx->flDirty |= D3DDIRTY_UNIT0;
                REG(ctx, D3DREG_UNIT(0, 3)) = (ulD3DUnitTextureCode(u) & 0x1F) | 0x1E0 | 0x800000 | (u == 0 ? 0x1000000 : 0x2000000);
            } else {
                pipe &= ~kUnit0Stage;
            }
        } else {
            pipe &= ~kBumpOn;
        }
    }
    if ((pipe & 0x10) && !(pipe & (0x40 | kBumpOn)) && ((REG(ctx, D3DREG_UNIT(0, 0)) >> 16) & 0xF) > 1) {
        ULONG& fmt2 = REG(ctx, D3DREG_UNIT(2, 1));
        fmt2 = (fmt2 & ~0x1Fu) | (REG(ctx, D3DREG_UNIT(0, 1)) & 0x1F);
        if (!(ctx->flDirty & (D3DDIRTY_UNIT0 << 2))) p = pOne(p, D3DREG_UNIT(2, 1), fmt2);
    }
    return pOne(p, 0x70E, pipe);
}

// The integer part of a float as a byte; negatives (and NaN) give 0, values past it 255.
ULONG ulIntPart(float f) {
    if (!(f > 0.0f)) return 0;
    return f >= 255.0f ? 255 : ULONG(f);
}

// The matrix of the bump stage, or of the stage it moves while a pixel shader is current.
ULONG* pBumpMatrix(D3DCONTEXTDATA* ctx, ULONG* p) {
    const LONG s = ctx->dwPixelShader ? lPerturbed(ctx) : ctx->iBumpStage;
    // Matrix 00, 01, 10, 11, then the luminance scale and offset.
    float m[6] = {};
    if (s >= 0) {
        for (ULONG i = 0; i < 4; ++i) m[i] = fFloatOf(ctx->aaulStage[s][1 + D3DTSS_BUMPENVMAT00 + i]);
        m[4] = fFloatOf(ctx->aaulStage[s][1 + D3DTSS_BUMPENVLSCALE]);
        m[5] = fFloatOf(ctx->aaulStage[s][1 + D3DTSS_BUMPENVLOFFSET]);
    }
    ctx->aulBumpMatrix[0] = uPackBumpPair(m[0], m[2]);
    ctx->aulBumpMatrix[1] = uPackBumpPair(m[1], m[3]);
    ULONG& l = ctx->ulBumpLuminance;
    l = (l & ~0xFFFFu) | ulIntPart(m[4] * 16.0f) | ulIntPart(m[5] * 256.0f) << 8;
    p = pRun(p, 0x756, ctx->aulBumpMatrix, 2);
    return pOne(p, 0x740, l);
}

// Stage 0's source colour key, compared by unit 0 (its format bit 29) when COLORKEYENABLE is on: the
// key's low value and the texture's colour bits. Only a change is sent.
VOID vStageColorKey(D3DCONTEXTDATA* ctx) {
    constexpr ULONG kKeyed = 1u << 29;
    ULONG& fmt = REG(ctx, D3DREG_UNIT(0, 1));
    const D3DTEXUNIT& u = ctx->aUnit[0];
    const D3DSURFOBJ* t = u.bEnabled && u.iStage == 0 ? pStageTexture(ctx, 0) : nullptr;
    const BOOL bKeyed = t && t->bTextureCapable && ctx->aulRS[D3DRS_COLORKEYENABLE] &&
                        (t->bColorKeyed || (t->lcl && (t->lcl->dwFlags & DDRAWISURF_HASCKEYSRCBLT)));
    const ULONG old = fmt;
    fmt = bKeyed ? fmt | kKeyed : fmt & ~kKeyed;
    if (fmt != old) ctx->flDirty |= D3DDIRTY_UNIT0;
    if (!bKeyed) return;
    const ULONG key[2] = {t->dwColorKeyLow, t->ddpf.dwRBitMask | t->ddpf.dwGBitMask | t->ddpf.dwBBitMask};
    if (key[0] != ctx->aulColorKey[0] || key[1] != ctx->aulColorKey[1] || fmt != old) {
        ctx->aulColorKey[0] = key[0], ctx->aulColorKey[1] = key[1];
        ctx->flDirty |= D3DDIRTY_UNIT0 | D3DDIRTY_COLORKEY;
    }
}

// Whether any unit's first word (bit 24 or 28: a clamp or border address mode) or second word (bit
// 30: a cube map) asks for the border colours or the cube faces.
BOOL bAnyUnitWord(const D3DCONTEXTDATA* ctx, ULONG i, ULONG bits) {
    for (ULONG n = 0; n < 3; ++n)
        if (ctx->aulReg[D3DREG_UNIT(n, i) - D3DREG_FIRST] & bits) return TRUE;
    return FALSE;
}

// The tween stage's set-up, a draw of six vertices of three words: the blend field in the control
// word, the factor in the last word. Nothing in the library sets the second tween word.
constexpr ULONG kSecondTweenWord = 0;
VOID vTweenPacket(D3DCONTEXTDATA* ctx) {
    const ULONG one = ulBitsOf(1.0f);
    ULONG* p = pReserveWords(21, ctx->pcb);
    *p++ = 0xC0132900;
    *p++ = 0x8000;
    for (ULONG i = 0; i < 6; ++i) *p++ = i ? kSecondTweenWord : ulD3DTclBlendField(ctx) | 0x601B4, *p++ = one, *p++ = one;
    *p++ = ctx->aulRS[D3DRS_TWEENFACTOR];
    uCommitWords(p, 0, ctx->pcb);
}

}  // namespace

ULONG uStateWords(D3DCONTEXTDATA* ctx) {
    return 0x102 + (ctx->aulRS[D3DRS_STIPPLEENABLE] ? 0x40 : 0) + (ctx->aulRS[D3DRS_FOGTABLEMODE] ? 0x200 : 0) + 11;
}

VOID vEmitDirtyState(D3DCONTEXTDATA* ctx) {
    if (!ctx->pcb) return;
    if (ctx->tcl.bBuilt) {
        // A switch of the vertex path moves the viewport terms; transformed draws need the unit's images.
        if (ctx->flDirty & D3DDIRTY_TCLPATH) vD3DTclViewportMode(ctx);
        if (ctx->ulTclMode == 1) vD3DTclUpload(ctx);
    }
    vStageColorKey(ctx);
    if (!ctx->flDirty) return;
    ctx->flDirty |= D3DDIRTY_SETUP;
    ULONG* p = pReserveWordsRaw(uStateWords(ctx), ctx->pcb);
    if (ctx->flDirty & D3DDIRTY_PIPELINE) p = pBumpStage(ctx, p);
    // The bump stage may program unit 0's combiner.
    const ULONG f = ctx->flDirty;
    if (f & D3DDIRTY_CONTROL) p = pOne(p, 0x70F, REG(ctx, 0x70F));
    if (f & D3DDIRTY_COLOR) {
        p = pRun(p, 0x710, &REG(ctx, 0x710), 3);
        p = pOne(p, 0x9B0, 0);
    }
    if (f & D3DDIRTY_SETUP) p = pOne(p, 0x713, (REG(ctx, 0x713) & ~0x1Fu) | ctx->ulSetupCull);
    if (f & D3DDIRTY_714) p = pOne(p, 0x714, REG(ctx, 0x714));
    if (f & D3DDIRTY_ZSTENCIL) {
        if (bD3DSecondZRegisters(ctx->pDevice)) {
            p = pRun(p, 0x709, &REG(ctx, 0x709), 3);
            p = pRun(p, 0xC8C, &REG(ctx, 0x70C), 2);
        } else {
            p = pRun(p, 0x709, &REG(ctx, 0x709), 5);
        }
        p = pOne(p, 0x710, REG(ctx, 0x710));
    }
    if (f & D3DDIRTY_BLEND) p = pOne(p, 0x708, REG(ctx, 0x708));
    for (ULONG n = 0; n < 3; ++n) {
        if (!(f & (D3DDIRTY_UNIT0 << n))) continue;
        p = pRun(p, D3DREG_UNIT(n, 0), &REG(ctx, D3DREG_UNIT(n, 0)), 6);
        const ULONG aul[2] = {ctx->aUnitImg[n].ulSize, ctx->aUnitImg[n].ulPitch};
        p = pRun(p, 0x741 + 2 * n, aul, 2);
    }
    if ((f & D3DDIRTY_ADDRESS) && bAnyUnitWord(ctx, 0, 0x11000000)) {
        const ULONG aul[3] = {ctx->aUnitImg[0].ulBorder, ctx->aUnitImg[1].ulBorder, ctx->aUnitImg[2].ulBorder};
        p = pRun(p, 0x750, aul, 3);
    }
    if (f & D3DDIRTY_COLORKEY) p = pRun(p, 0x74E, ctx->aulColorKey, 2);
    if ((f & D3DDIRTY_CUBE) && bAnyUnitWord(ctx, 1, 0x40000000)) {
        const ULONG aul[3] = {ctx->aUnitImg[0].ulCubeSize, ctx->aUnitImg[1].ulCubeSize, ctx->aUnitImg[2].ulCubeSize};
        p = pRun(p, 0x749, aul, 3);
        static constexpr ULONG kFaces[3] = {0x774, 0x780, 0x785};
        for (ULONG n = 0; n < 3; ++n) p = pRun(p, kFaces[n], ctx->aUnitImg[n].aulFace, 5);
    }
    if ((f & D3DDIRTY_STIPPLE) && ctx->aulRS[D3DRS_STIPPLEENABLE]) {
        // The pattern's first row, then its 32 rows into the one data register.
        p = pOne(p, 0x732, 0);
        *p++ = 0x8000 | 31u << 16 | 0x733;
        for (ULONG i = 0; i < 32; ++i) *p++ = ctx->aulRS[D3DRS_STIPPLEPATTERN00 + i];
    }
    if (f & D3DDIRTY_LINESTIPPLE) p = pOne(p, 0x734, ctx->ulLineStipple);
    if (f & D3DDIRTY_FOG) p = pOne(p, 0x706, ctx->ulFog);
    if (f & D3DDIRTY_BUMP) p = pBumpMatrix(ctx, p);
    if ((f & D3DDIRTY_FOGTABLE) && bD3DTableFog(ctx) && ctx->aulRS[D3DRS_FOGENABLE]) {
        // The table's start, then its 256 entries into the one data register.
        p = pOne(p, 0x754, 0);
        *p++ = 0x8000 | 255u << 16 | 0x755;
        vBuildFogTable(ctx, p);
        p += 256;
    }
    if (f & D3DDIRTY_VIEWPORT) {
        ULONG aul[10] = {};
        for (ULONG i = 0; i < 6; ++i) aul[i] = ulBitsOf(ctx->tcl.afViewport[i]);
        p = pRun(p, 0x766, aul, 10);
    }
    if (f & D3DDIRTY_ALPHATEST) p = pOne(p, 0x705, ctx->ulAlphaTest);
    if (f & D3DDIRTY_STENCIL) p = pOne(p, 0x75F, ctx->ulStencil);
    if (f & D3DDIRTY_PLANEMASK) {
        const ULONG aul[2] = {ctx->ulColorMaskCtl, ctx->ulPlaneMask};
        p = pRun(p, 0x760, aul, 2);
        if (ctx->pDevice->s.EnablePlaneMaskWorkaround) p = pOne(p, 0xC96, ctx->ulPlaneMask);
    }
    uCommitWords(p, 0, ctx->pcb);
    // A declared shader's arrays, then the tween set-up and the arrays' pointers.
    if (f & D3DDIRTY_DECLARRAYS) vD3DBindDeclArrays(ctx);
    if (f & D3DDIRTY_ARRAYS) {
        if (ctx->ulTween & 1) vTweenPacket(ctx);
        if (ctx->arrays.bDeclared && ctx->arrays.ulVariant == 4) pD3DEmitArrays(ctx, nullptr);
    }
    ctx->flDirty = 0;
    if (const ULONG fl = ctx->pDevice->s.HwProfiling) ulD3DWriteRegisterList(ctx, fl);
}

ULONG uPackBumpPair(float a, float b) {
    // Worked on the floats' bits: ceil(log2 |v|) is the exponent, one more unless the mantissa is
    // 1.0; values the exponent cannot hold (infinities, NaN) read as 0.
    auto finite = [](float v) { return ((ulBitsOf(v) >> 23) & 0xFF) != 0xFF; };
    if (!finite(a)) a = 0.0f;
    if (!finite(b)) b = 0.0f;
    if (a == 0.0f && b == 0.0f) return 0x08000000;
    auto exponent = [](float v) {
        const ULONG u = ulBitsOf(v), ef = (u >> 23) & 0xFF;
        return v == 0.0f ? -8 : ef == 0 ? -126 : LONG(ef) - 127 + ((u & 0x7FFFFF) != 0);
    };
    LONG e = std::max({exponent(a), exponent(b), LONG(-8)});
    // |v| x 2^(9 - e), exact in single precision: 9 - e lies between -119 and 17.
    const float scale = fFloatOf(ULONG(9 - e + 127) << 23);
    auto mantissa = [scale](float v) { return ULONG((v < 0 ? -v : v) * scale); };
    ULONG ma = mantissa(a), mb = mantissa(b);
    if ((ma | mb) & 0x200) ma >>= 1, mb >>= 1, ++e;
    return (ULONG(e) & 0x1F) << 27 | (a < 0 ? 1u << 26 : 0) | (ma & 0x3FF) << 16 | (b < 0 ? 1u << 10 : 0) | (mb & 0x3FF);
}
