// Texture coordinates the transform unit makes: generated in eye space (normal, position, reflection
// vector) or taken through a texture matrix, per texture unit.
#include "cordix/d3d/d3d.h"

namespace {

// D3DTSS_TEXCOORDINDEX's generation mode: 1 normal, 2 position, 3 reflection vector, 0 none.
ULONG ulGenerationMode(ULONG ulIndex) {
    const ULONG m = ulIndex >> 16;
    return m <= 3 ? m : 0;
}

// Two or three coordinates through the texture matrix, projected or not.
BOOL bTransformed(ULONG ulFlags) {
    const ULONG count = ulFlags & ~ULONG(D3DTTFF_PROJECTED);
    return count == D3DTTFF_COUNT2 || count == D3DTTFF_COUNT3;
}

// A volume's depth coordinate comes through unit 2 and texture matrix 3: its first vector makes w (the
// third column of the volume stage's matrix when the stage transforms), its second then passes v on.
ULONG* pVolumeMatrix(D3DCONTEXTDATA* ctx, ULONG* p, BOOL bTransform) {
    ULONG* img = ctx->tcl.aulTexMatrix[3];
    for (ULONG i = 3; i < 19; ++i) img[i] = 0;
    const D3DMATRIX& m = ctx->tcl.aTexture[ctx->iVolumeStage];
    for (ULONG r = 0; r < 4; ++r) img[3 + r] = ulBitsOf(bTransform ? m.m[r][2] : r == 2 ? 1.0f : 0.0f);
    if (bTransform) img[8] = ulBitsOf(1.0f);
    for (const ULONG w : ctx->tcl.aulTexMatrix[3]) *p++ = w;
    return p;
}

}  // namespace

BOOL bD3DStageFedByTcl(const D3DCONTEXTDATA* ctx, ULONG s) {
    const ULONG* st = ctx->aaulStage[s] + 1;
    const ULONG flags = st[D3DTSS_TEXTURETRANSFORMFLAGS];
    // A volume's depth always comes out of the generation (set 2 through texture matrix 3), so its
    // units take the transform unit's sets whatever the stage's own flags.
    return ctx->ulTclMode == 1 && (ulGenerationMode(st[D3DTSS_TEXCOORDINDEX]) != 0 || flags == D3DTTFF_COUNT2 ||
                                   flags == D3DTTFF_COUNT3 || flags == (D3DTTFF_COUNT3 | D3DTTFF_PROJECTED) ||
                                   ctx->iVolumeStage == LONG(s));
}

ULONG* pD3DTclTexGen(D3DCONTEXTDATA* ctx, ULONG* p) {
    D3DTCLSTATE& t = ctx->tcl;
    ULONG gen = 0;
    BOOL bAfterBump = FALSE, bAnyTransform = FALSE;
    for (ULONG s = 0; s < 8; ++s) {
        const ULONG* st = ctx->aaulStage[s] + 1;
        const ULONG op = st[D3DTSS_COLOROP];
        // From a bump stage on unit 2 on, the stages feed the units of their own numbers.
        if (!bAfterBump && (op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE) && ctx->aaulStage[s][0] == 2) bAfterBump = TRUE;
        const ULONG u = bAfterBump ? s : ctx->aaulStage[s][0];
        if (u >= 3 || (!bAfterBump && !ctx->aUnit[u].bEnabled)) continue;
        const ULONG c = st[D3DTSS_TEXCOORDINDEX], mode = ulGenerationMode(c);
        static constexpr ULONG kSource[4] = {0, 6, 5, 7};
        const ULONG source = mode ? kSource[mode] : c & 0xF;
        const BOOL bTransform = bTransformed(st[D3DTSS_TEXTURETRANSFORMFLAGS]);
        gen |= source << (16 + 4 * u);
        if (u == 0 && ctx->iVolumeStage >= 0) {
            gen |= source << 24 | 0x44;
            p = pVolumeMatrix(ctx, p, bTransform);
        }
        if (bTransform) {
            gen |= 0x11u << u;
            t.flUpload |= D3DTCLU_TEXMATRIX0 << u;
            bAnyTransform = TRUE;
        } else {
            t.flUpload &= ~(D3DTCLU_TEXMATRIX0 << u);
            if (mode) gen |= 1u << u;
        }
    }
    t.aulTexGen[1] = gen;
    for (const ULONG w : t.aulTexGen) *p++ = w;
    if (!bAnyTransform) return p;
    for (ULONG u = 0; u < 3; ++u) {
        if (!(t.flUpload & (D3DTCLU_TEXMATRIX0 << u))) continue;
        for (const ULONG w : t.aulTexMatrix[u]) *p++ = w;
    }
    return p;
}
