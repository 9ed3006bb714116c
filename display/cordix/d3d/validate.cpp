// ValidateTextureStageState: whether the stages fit the three units' combiners in one pass, counted
// with the same folding rules the stage compilation uses.
#include <initializer_list>

#include "cordix/d3d/d3d.h"

namespace {

// Answers whether the current stage setup can be drawn in one pass. hrCount walks the stages
// twice, for colour and then for alpha, adding up the combiner cost lCost gives each operation
// from the one before it. hrTextures then checks texture units, formats and filters over the
// longer of the two stage counts. The first failure becomes the result, and success reports a
// single pass.
BOOL bSelect(ULONG op) { return op == D3DTOP_SELECTARG1 || op == D3DTOP_SELECTARG2; }

// The combiners a stage costs: 0 or 1, 2 for a subtract of CURRENT, -1 for an operation the chip lacks.
LONG lCost(ULONG op, ULONG prev, BOOL bChain, ULONG a2, BOOL bAlpha) {
    switch (op) {
    case D3DTOP_SELECTARG1:
    case D3DTOP_SELECTARG2: return 1;
    case D3DTOP_BUMPENVMAP:
    case D3DTOP_BUMPENVMAPLUMINANCE: return bAlpha ? -1 : 1;
    case D3DTOP_ADD:
    case D3DTOP_ADDSIGNED:
    case D3DTOP_ADDSIGNED2X:
    case D3DTOP_SUBTRACT: {
        // Folding needs this stage to consume the previous result; an independent stage pays for
        // its own combiner whatever came before.
        if (!bChain) return 1;
        LONG c;
        // Only a plain sum after MODULATE folds into its combiner.
        if (prev == D3DTOP_MODULATE) c = op == D3DTOP_ADDSIGNED2X ? 1 : 0;
        else if (bSelect(prev)) c = 0;
        else c = 1;
        // Subtracting the running result takes one combiner more: after MODULATE the cost is 0 +
        // 1, after ADD it is 1 + 1.
        if (op == D3DTOP_SUBTRACT && a2 == D3DTA_CURRENT) c += 1;
        return c;
    }
    case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X:
    case D3DTOP_MODULATE4X:
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDTEXTUREALPHAPM:
    case D3DTOP_BLENDCURRENTALPHA:
    case D3DTOP_MULTIPLYADD:
    // This group can merge only into a preceding plain select, which leaves its combiner free to
    // take the whole operation.
    case D3DTOP_LERP: return bChain && bSelect(prev) ? 0 : 1;
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
    case D3DTOP_MODULATECOLOR_ADDALPHA:
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
    case D3DTOP_DOTPRODUCT3:
        if (bAlpha) return -1;
        return bChain && bSelect(prev) ? 0 : 1;
    default: return -1;
    }
}

// Slot 0 of a stage's row is its unit number, so a state sits one place further on.
ULONG ulSt(const D3DCONTEXTDATA* ctx, ULONG s, ULONG state) { return ctx->aaulStage[s][1 + state]; }

// One pass over the colour or alpha operations: the stages counted, or an error.
HRESULT hrCount(const D3DCONTEXTDATA* ctx, BOOL bAlpha, ULONG* pcStages) {
    const ULONG opState = bAlpha ? D3DTSS_ALPHAOP : D3DTSS_COLOROP;
    const ULONG a1State = bAlpha ? D3DTSS_ALPHAARG1 : D3DTSS_COLORARG1;
    LONG cCombiners = 0;
    ULONG prev = 0, s = 0;
    for (; s < 8; ++s) {
        const ULONG op = ulSt(ctx, s, opState), colorOp = ulSt(ctx, s, D3DTSS_COLOROP);
        // A disabled colour operation ends the alpha pass too, even if alpha operations follow.
        if (op == D3DTOP_DISABLE || colorOp == D3DTOP_DISABLE) break;
        LONG c;
        // When colour does a dot product, the alpha count ends here unless alpha selects an
        // argument (2 or 3), does the dot product as well (24) or holds 0xFFFFFFFF.
        if (bAlpha && colorOp == D3DTOP_DOTPRODUCT3 && op != 2 && op != 3 && op != 24 && op != 0xFFFFFFFF) break;
        // Alpha arguments lose their modifier bits before the comparison. Colour arguments are
        // compared whole, so a complemented CURRENT does not count as a chain.
        const ULONG a1 = ulSt(ctx, s, a1State) & (bAlpha ? 0xF : ~0u), a2 = ulSt(ctx, s, a1State + 1) & (bAlpha ? 0xF : ~0u);
        // Both this stage and the one before must write CURRENT, since a result sent to TEMP is
        // not what CURRENT reads. The test on s comes first because stage 0 has no predecessor.
        const BOOL bChain = s > 0 && (a1 == D3DTA_CURRENT || a2 == D3DTA_CURRENT) &&
                            ulSt(ctx, s - 1, D3DTSS_RESULTARG) == D3DTA_CURRENT && ulSt(ctx, s, D3DTSS_RESULTARG) == D3DTA_CURRENT;
        if (bAlpha && op == 0xFFFFFFFF) c = 1;
        else if (bAlpha && op == D3DTOP_DOTPRODUCT3) c = colorOp == D3DTOP_DOTPRODUCT3 ? 0 : -1;
        else c = lCost(op, prev, bChain, a2, bAlpha);
        if (c < 0) return bAlpha ? D3DERR_UNSUPPORTEDALPHAOPERATION : D3DERR_UNSUPPORTEDCOLOROPERATION;
        cCombiners += c;
        prev = op;
    }
    // The limit is on combiners, not stages. SELECTARG1, MODULATE, ADD, MODULATE, chained through
    // CURRENT, cost 1, 0, 0 and 1, so four stages need two.
    if (cCombiners > 3) return D3DERR_TOOMANYOPERATIONS;
    *pcStages = s;
    return D3D_OK;
}

BOOL bUsesTexture(const D3DCONTEXTDATA* ctx, ULONG s) {
    for (ULONG state : {D3DTSS_COLOROP, D3DTSS_ALPHAOP}) {
        const ULONG op = ulSt(ctx, s, state);
        // These two operations read the texture's alpha without naming it as an argument, so the
        // argument scan below would miss them.
        if (op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM) return TRUE;
    }
    for (ULONG state : {D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG0, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
        if ((ulSt(ctx, s, state) & 0xF) == D3DTA_TEXTURE) return TRUE;
    return FALSE;
}

HRESULT hrTextures(D3DCONTEXTDATA* ctx, ULONG c) {
    ULONG cUnits = 0;
    for (ULONG s = 0; s < c && s < 8; ++s) {
        const D3DSURFOBJ* t = pStageTexture(ctx, s);
        const BOOL bUsed = t && t->bTextureCapable && bUsesTexture(ctx, s);
        if (!bUsed) {
            // A stage that samples nothing still takes a unit when it, or the stage after it,
            // writes to TEMP. The test on s keeps the look ahead within the eight stages.
            if (ulSt(ctx, s, D3DTSS_RESULTARG) == D3DTA_TEMP || (s < 7 && ulSt(ctx, s + 1, D3DTSS_RESULTARG) == D3DTA_TEMP)) ++cUnits;
            continue;
        }
        if (t->dwCaps2 & DDSCAPS2_VOLUME) {
            // A volume takes all three units, so another textured stage beside it brings the sum
            // to 4 and fails.
            cUnits += 3;
            if (ulSt(ctx, s, D3DTSS_MIPFILTER) != 1 || ulSt(ctx, s, D3DTSS_MAGFILTER) != ulSt(ctx, s, D3DTSS_MINFILTER))
                return D3DERR_UNSUPPORTEDTEXTUREFILTER;
        } else {
            cUnits += 1;
        }
        if (cUnits > 3) return D3DERR_UNSUPPORTEDCOLORARG;
        const ULONG op = ulSt(ctx, s, D3DTSS_COLOROP);
        const BOOL bBumpOp = op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE;
        const ULONG fmt = t->ulTextureFormat;
        // Formats 10 and 11 are accepted on stage 0 alone, and formats 20 to 22 only under one of
        // the two bump operations.
        if (((fmt == 10 || fmt == 11) && s > 0) || (fmt >= 20 && fmt <= 22 && !bBumpOp)) return D3DERR_UNSUPPORTEDCOLORARG;
        const ULONG mag = ulSt(ctx, s, D3DTSS_MAGFILTER);
        // Magnification may be point (1) or linear (2); other filters are refused on a stage that
        // uses its texture.
        if (mag != 1 && mag != 2) return D3DERR_UNSUPPORTEDTEXTUREFILTER;
    }
    return D3D_OK;
}

}  // namespace

DWORD APIENTRY D3DValidateTextureStageState(LPD3DNTHAL_VALIDATETEXTURESTAGESTATEDATA p) {
    auto* ctx = reinterpret_cast<D3DCONTEXTDATA*>(p->dwhContext);
    // Set before the checks, so each failing path reports zero passes. The outcome travels in
    // ddrval, while the return value just says the call was handled.
    p->dwNumPasses = 0;
    ULONG iSlot;
    if (!pD3DDeviceOfContext(ctx, &iSlot)) {
        p->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    ULONG cColor = 0, cAlpha = 0;
    // Colour is counted first, so its error is the one reported when both sides would fail.
    // hrTextures needs both counts and runs last.
    HRESULT hr = hrCount(ctx, FALSE, &cColor);
    if (hr == D3D_OK) hr = hrCount(ctx, TRUE, &cAlpha);
    if (hr == D3D_OK) hr = hrTextures(ctx, cColor > cAlpha ? cColor : cAlpha);
    p->ddrval = hr;
    if (hr == D3D_OK) p->dwNumPasses = 1;
    return DDHAL_DRIVER_HANDLED;
}
