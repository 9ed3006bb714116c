// Texture-stage translation: the colour and alpha operations and arguments of stages 0 and 1 as bits
// of the units' blend and texture-control images, the legacy texture-map blend, the two-stage
// emulation on one texture, the LOD bias and the skipping of top mip levels.
#include <cstring>

#include "fenwyr/d3d/d3d.h"

namespace {

// Bits 5-14 hold the colour operation and bits 21-26 the alpha operation. Each translator clears
// its whole field first and then ORs in its pattern, so MODULATE, which adds nothing, is the
// all-zero field.
constexpr ULONG kColorOpField = 0x7FE0, kAlphaOpField = 0x7E00000;
// Bits 30-31 scale the result: 01 doubles it, 10 multiplies it by four. The colour pair and its
// signed bit live in unit 0's blend word, the alpha pair and its signed bit in unit 1's, whichever
// stage asked for them.
constexpr ULONG kSigned = 0x8000, kScale1 = 0x40000000, kScale2 = 0x80000000, kScaleMask = 0xC0000000;
constexpr ULONG kStage0Color = 0x8000000, kStage0Alpha = 0x10000000, kEmulationMark = 0x20000000;
constexpr ULONG kCtrlNoAlpha = 0x200000, kCtrlMipmap = 0x4, kCtrlFilter = 0x3;
constexpr ULONG kDescTwoUnits = 0x1000000, kDescUnit0 = 0x2000000, kDescUnit1 = 0x4000000, kDescEmulation = 0x10000000;

// The units' registers are adjacent, so s must be 0 or 1. The result is a reference into the
// image; the caller has to mark the matching RD_ bit itself.
ULONG& blend(D3DCONTEXT* pctx, ULONG s) { return reg3d(pctx, R_TEXBLEND0 + s); }
ULONG& ctrl(D3DCONTEXT* pctx, ULONG s) { return reg3d(pctx, R_TEXCTRL0 + s); }

// Where an argument's selector and modifier bits sit.
struct ArgField {
    ULONG shift, mask;          // selector in the blend image
    bool bSecond;               // the second argument's row of the selector table
    ULONG replicate, complement;  // modifier bits in the texture control (0: none)
};

const ArgField& field(ULONG tss) {
    // Rows follow COLORARG1, COLORARG2, ALPHAARG1, ALPHAARG2. The first arguments have two
    // selector bits and the second ones three. Alpha replication means nothing for an alpha
    // argument, hence the zeros in the last two rows.
    static const ArgField k[4] = {{0, 0x3, false, 1u << 24, 1u << 26},
                                  {2, 0x7, true, 1u << 25, 1u << 27},
                                  {16, 0x3, false, 0, 1u << 30},
                                  {18, 0x7, true, 0, 1u << 31}};
    switch (tss) {
    case D3DTSS_COLORARG1: return k[0];
    case D3DTSS_COLORARG2: return k[1];
    case D3DTSS_ALPHAARG1: return k[2];
    default: return k[3];
    }
}

// The selector for argument value `ta` by the row of the table; `cur` when the value keeps it.
ULONG ulSelector(ULONG ta, bool bSecond, ULONG s, bool bTextured, ULONG cur) {
    // The low four bits name the source; the complement and replicate modifiers above them are
    // handled by vLoadArgument.
    switch (ta & 0xF) {
    case D3DTA_DIFFUSE: return 1;
    // Stage 0 has no earlier result, so CURRENT there is the diffuse colour (1). At stage 1 the
    // previous result is code 3 in the first row and 0 in the second.
    case D3DTA_CURRENT: return s == 0 ? 1 : bSecond ? 0 : 3;
    // A stage without texture reads the diffuse colour instead; with one, the code is 4 for a
    // second argument and 0 for a first.
    case D3DTA_TEXTURE: return !bTextured ? 1 : bSecond ? 4 : 0;
    case D3DTA_TFACTOR: return 2;
    case D3DTA_SPECULAR: return bSecond ? 3 : cur;
    default: return cur;
    }
}

// Loads argument `ta` into the selector `to` and its modifiers into the bits of `mods`.
VOID vLoadArgument(D3DCONTEXT* pctx, ULONG s, ULONG ta, const ArgField& row, const ArgField& to, const ArgField& mods,
                   ULONG* pM) {
    ULONG& b = blend(pctx, s);
    // Read before the field is cleared, because ulSelector hands it back for a source the row
    // cannot express. A textured second colour argument, for example, puts 4 at bit 2, which is
    // 0x10.
    const ULONG cur = (b >> to.shift) & to.mask;
    b = (b & ~(to.mask << to.shift)) | ((ulSelector(ta, row.bSecond, s, bStageTextured(pctx, s), cur) & to.mask) << to.shift);
    ULONG& c = ctrl(pctx, s);
    const ULONG was = c;
    auto put = [&](ULONG bit, bool on) {
        // A zero bit means the argument has no such modifier, so nothing is touched.
        if (bit) c = on ? c | bit : c & ~bit;
    };
    put(mods.replicate, (ta & D3DTA_ALPHAREPLICATE) != 0);
    put(mods.complement, (ta & D3DTA_COMPLEMENT) != 0);
    if (c != was) *pM |= RD_TEXCTRL0 << s;
    *pM |= RD_TEXBLEND0 << s;
}

// Turns a second-argument selector into the alpha-source code of vAlphaSource, where 0 is texture,
// 1 diffuse, 2 the factor and 3 the previous stage. Selector 3, specular, has no counterpart and
// gives 0xFF.
ULONG ulAlphaSource(ULONG sel) { return sel == 1 ? 1 : sel == 0 ? 3 : sel == 4 ? 0 : sel == 2 ? 2 : 0xFF; }

bool bIn(ULONG v, std::initializer_list<ULONG> set) {
    for (ULONG x : set)
        if (v == x) return true;
    return false;
}

// The blend-factor alpha source of an operation, in two bits at `shift` of the texture control.
VOID vAlphaSource(D3DCONTEXT* pctx, ULONG s, ULONG shift, ULONG value, ULONG* pM) {
    ULONG& c = ctrl(pctx, s);
    const ULONG was = c;
    c = (c & ~(3u << shift)) | ((value & 3) << shift);
    if (c != was) *pM |= RD_TEXCTRL0 << s;
}

}  // namespace

// The operand that counts now, which may differ from dwTss. Under the old texture-map blend, stage
// 0 reads dwStage0Ops and stage 1's operations read as DISABLE, while the application's own stage
// states stay untouched in dwTss.
ULONG ulStageOperand(const D3DCONTEXT* pctx, ULONG s, ULONG tss) {
    if (!(pctx->dwStateFlags & SF_TEXMAPBLEND) || tss < D3DTSS_COLOROP || tss > D3DTSS_ALPHAARG2) return pctx->dwTss[s][tss];
    if (s == 0) return pctx->dwStage0Ops[tss - D3DTSS_COLOROP];
    return tss == D3DTSS_COLOROP || tss == D3DTSS_ALPHAOP ? D3DTOP_DISABLE : pctx->dwTss[1][tss];
}

VOID vStageArgument(D3DCONTEXT* pctx, ULONG s, ULONG tss, ULONG* pM) {
    const ArgField& f = field(tss);
    vLoadArgument(pctx, s, ulStageOperand(pctx, s, tss), f, f, f, pM);
}

// Must run after the stage's arguments are loaded, since some operations read or replace the
// selectors, and for stage 0 before stage 1: stage 0 resets the shared sign and scale bits that
// stage 1 may then set.
VOID vStageColorOp(D3DCONTEXT* pctx, ULONG s, ULONG* pM) {
    ULONG& b = blend(pctx, s);
    ULONG& c = ctrl(pctx, s);
    ULONG& b0 = blend(pctx, 0);
    b &= ~kColorOpField;
    if (s == 0) {
        reg3d(pctx, R_TEXBLEND0) |= kStage0Color, reg3d(pctx, R_TEXBLEND1) |= kStage0Color;
        b0 &= ~(kSigned | kScaleMask | kEmulationMark);
    }
    *pM |= RD_TEXBLEND0 << s;
    const ULONG op0 = ulStageOperand(pctx, 0, D3DTSS_COLOROP), op1 = ulStageOperand(pctx, 1, D3DTSS_COLOROP);
    // A disabled stage 0 also ends stage 1, whatever its own operation. Pattern 0x900 selects the
    // second argument and selector 0 makes that the previous result; the modifiers of that
    // argument are cleared so it passes unaltered.
    if (s == 1 && op0 == D3DTOP_DISABLE) {
        b = (b & ~0x1Cu) | 0x900;
        c &= ~((1u << 25) | (1u << 27));
        pctx->bStageDefault[1] = 1;
        *pM |= RD_TEXCTRL0 << 1;
        return;
    }
    const ULONG op = s == 0 ? op0 : op1;
    const bool bTex = bStageTextured(pctx, s) != 0;
    if (bIn(op, {D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTOP_MODULATECOLOR_ADDALPHA, D3DTOP_MODULATEINVALPHA_ADDCOLOR,
                 D3DTOP_MODULATEINVCOLOR_ADDALPHA, D3DTOP_BLENDTEXTUREALPHAPM})) {
        pctx->bStageDefault[s] = 1;
        const ArgField &f1 = field(D3DTSS_COLORARG1), &f2 = field(D3DTSS_COLORARG2);
        const ULONG a1 = ulStageOperand(pctx, s, D3DTSS_COLORARG1), a2 = ulStageOperand(pctx, s, D3DTSS_COLORARG2);
        // The second argument by the first's row; there SPECULAR selects 3 in the second selector.
        if ((a2 & 0xF) == D3DTA_SPECULAR) b = (b & ~0x1Cu) | (3u << 2);
        // The arguments go in crosswise: the second into the first selector, the first into the
        // second. The alpha source derived from the second selector is then that of the first
        // argument, whose alpha Direct3D's MODULATEALPHA_ADDCOLOR multiplies with.
        vLoadArgument(pctx, s, a2, f1, f1, f1, pM);
        vLoadArgument(pctx, s, a1, f2, f2, f2, pM);
    }
    // Both stages share one scale field. Stage 0 may set it when stage 1 is DISABLE, SELECTARG1,
    // SELECTARG2 or MODULATE, the operations 1 to 4; stage 1 may set it regardless.
    const bool bScaleHere = s == 1 || bIn(op1, {1, 2, 3, 4});
    const ULONG sel2 = (b >> 2) & 7;
    switch (op) {
    case D3DTOP_DISABLE:
        b |= 0x900;
        pctx->bStageDefault[s] = 1;
        if (s == 0) {
            b = (b & ~0x1Cu) | (1u << 2);
            reg3d(pctx, R_TEXDESC) &= ~kDescUnit0;
            c &= ~kCtrlNoAlpha;
        } else {
            b &= ~0x1Cu;
            // Stage 1 may have put its own scale here earlier, so the one stage 0 asks for is set
            // again: MODULATE2X and ADDSIGNED2X give 01, MODULATE4X gives 10, others none.
            b0 &= ~kScaleMask;
            if (op0 == D3DTOP_MODULATE2X || op0 == D3DTOP_ADDSIGNED2X) b0 |= kScale1;
            else if (op0 == D3DTOP_MODULATE4X) b0 |= kScale2;
        }
        c &= ~((1u << 25) | (1u << 27));
        *pM |= RD_TEXCTRL0 << s;
        break;
    case D3DTOP_SELECTARG1: b |= 0x400; break;
    case D3DTOP_SELECTARG2: b |= 0x900; break;
    case D3DTOP_MODULATE: break;
    case D3DTOP_MODULATE2X:
    case D3DTOP_MODULATE4X:
        if (bScaleHere) b0 = (b0 & ~kScaleMask) | (op == D3DTOP_MODULATE2X ? kScale1 : kScale2);
        break;
    case D3DTOP_ADD: b |= 0xC00; break;
    case D3DTOP_ADDSIGNED:
        b |= 0xC00;
        if ((s == 1 && op0 != D3DTOP_MODULATE) || (s == 0 && bIn(op1, {1, 2, 3, 7, 8, 10}))) b0 |= kSigned;
        break;
    case D3DTOP_ADDSIGNED2X:
        b |= 0xC00;
        if (s == 1 || bIn(op1, {1, 2, 3})) b0 = (b0 & ~kScaleMask) | kSigned | kScale1;
        break;
    case D3DTOP_SUBTRACT: b |= 0x4C00; break;
    case D3DTOP_ADDSMOOTH: b |= 0x840; break;
    case D3DTOP_BLENDDIFFUSEALPHA: b |= 0x2A00, vAlphaSource(pctx, s, 22, 1, pM); break;
    // Without a texture the blend factor falls back to the diffuse alpha (1), matching what
    // ulSelector does for the colour.
    case D3DTOP_BLENDTEXTUREALPHA: b |= 0x2A00, vAlphaSource(pctx, s, 22, bTex ? 0 : 1, pM); break;
    case D3DTOP_BLENDFACTORALPHA: b |= 0x2A00, vAlphaSource(pctx, s, 22, 2, pM); break;
    case D3DTOP_BLENDTEXTUREALPHAPM: b |= 0xA20, vAlphaSource(pctx, s, 22, bTex ? 0 : 1, pM); break;
    case D3DTOP_BLENDCURRENTALPHA: b |= 0x2A00, vAlphaSource(pctx, s, 22, s == 0 ? 1 : 3, pM); break;
    case D3DTOP_PREMODULATE: b |= 0x600; break;
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
    case D3DTOP_MODULATECOLOR_ADDALPHA:
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: {
        // Indexed by the distance from MODULATEALPHA_ADDCOLOR, so the four operations must stay
        // consecutive and in this order.
        static const ULONG kField[4] = {0xA00, 0x1800, 0xA20, 0x1840};
        b |= kField[op - D3DTOP_MODULATEALPHA_ADDCOLOR];
        // The factor is the alpha of whatever the second selector picks: a texture, selector 4,
        // becomes source 0. For specular the source bits stay as they were.
        if (ulAlphaSource(sel2) != 0xFF) vAlphaSource(pctx, s, 22, ulAlphaSource((b >> 2) & 7), pM);
        break;
    }
    default: break;
    }
}

// The alpha counterpart of vStageColorOp, with the same order: arguments first, stage 0 before
// stage 1. Its sign and scale bits go into unit 1's blend word even when stage 0 is being
// translated.
VOID vStageAlphaOp(D3DCONTEXT* pctx, ULONG s, ULONG* pM) {
    ULONG& b = blend(pctx, s);
    ULONG& c = ctrl(pctx, s);
    ULONG& b1 = blend(pctx, 1);
    b &= ~kAlphaOpField;
    if (s == 0) {
        reg3d(pctx, R_TEXBLEND0) |= kStage0Alpha, reg3d(pctx, R_TEXBLEND1) |= kStage0Alpha;
        b1 &= ~(kSigned | kScaleMask);
    }
    *pM |= RD_TEXBLEND0 << s;
    const ULONG op0 = ulStageOperand(pctx, 0, D3DTSS_ALPHAOP), op1 = ulStageOperand(pctx, 1, D3DTSS_ALPHAOP);
    constexpr ULONG kArg2 = 7u << 18, kSelect2 = (1u << 21) | (1u << 24);
    if (s == 1 && op0 == D3DTOP_DISABLE) {
        b = (b & ~kArg2) | kSelect2;
        c &= ~(1u << 31);
        *pM |= RD_TEXCTRL0 << 1;
        return;
    }
    const ULONG op = s == 0 ? op0 : op1;
    const bool bTex = bStageTextured(pctx, s) != 0;
    const bool bHere = s == 1;
    switch (op) {
    case D3DTOP_DISABLE:
        b |= kSelect2;
        pctx->bStageDefault[s] = 1;
        // The second argument becomes diffuse at stage 0 and the previous result at stage 1, so a
        // disabled stage passes alpha on.
        b = (b & ~kArg2) | ((s == 0 ? 1u : 0u) << 18);
        c &= ~(1u << 31);
        *pM |= RD_TEXCTRL0 << s;
        break;
    case D3DTOP_SELECTARG1: b |= 1u << 23; break;
    case D3DTOP_SELECTARG2: b |= kSelect2; break;
    case D3DTOP_MODULATE: break;
    case D3DTOP_MODULATE2X:
    case D3DTOP_MODULATE4X:
        if (bHere || bIn(op1, {1, 2, 3, 4})) b1 = (b1 & ~kScaleMask) | (op == D3DTOP_MODULATE2X ? kScale1 : kScale2);
        break;
    case D3DTOP_ADD: b |= (1u << 23) | (1u << 24); break;
    case D3DTOP_ADDSIGNED:
        b |= (1u << 23) | (1u << 24);
        if (bHere || bIn(op1, {1, 2, 3, 7, 8, 10})) b1 |= kSigned;
        break;
    case D3DTOP_ADDSIGNED2X:
        b |= (1u << 23) | (1u << 24);
        if (bHere || bIn(op1, {1, 2, 3})) b1 = (b1 & ~kScaleMask) | kSigned | kScale1;
        break;
    case D3DTOP_SUBTRACT: b |= (1u << 23) | (1u << 24) | (1u << 26); break;
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA: {
        b |= (1u << 22) | (1u << 24) | (1u << 25);
        const ULONG src = op == D3DTOP_BLENDDIFFUSEALPHA ? 1 : op == D3DTOP_BLENDTEXTUREALPHA ? (bTex ? 0 : 1)
                          : op == D3DTOP_BLENDFACTORALPHA ? 2 : (s == 0 ? 1 : 3);
        // The alpha operation's blend factor has its own two bits at 28; the colour operation's
        // sit at 22.
        vAlphaSource(pctx, s, 28, src, pM);
        break;
    }
    default: break;
    }
}

VOID vTextureMapBlend(D3DCONTEXT* pctx, const SURFHANDLE* ptex0) {
    ULONG blendv = pctx->dwTexMapBlend;
    if (blendv == D3DTBLEND_MODULATE && ptex0) {
        const bool bNoAlpha = ptex0->ulHwFormat == TF_565 || (ptex0->ulHwFormat == TF_8888 && (ptex0->flTexState & TS_NO_ALPHA));
        ULONG lo, hi;
        const bool bUnkeyed = (pctx->ppdev->flAppCompat1 & AC1_MODULATE_KEYED) || !(pctx->dwStateFlags & SF_COLORKEY) ||
                              !bGetRecordColorKey(ptex0, &lo, &hi);
        // Plain MODULATE takes its alpha from the texture. When blending is on and the texture has
        // neither alpha nor an active key, MODULATEALPHA is used instead, so the diffuse alpha
        // takes part.
        if (bNoAlpha && (pctx->dwStateFlags & SF_BLEND) && bUnkeyed) blendv = D3DTBLEND_MODULATEALPHA;
    }
    enum { T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, C = D3DTA_CURRENT };
    ULONG ops[6];
    // Slots are colour operation, its two arguments, alpha operation, its two arguments, the order
    // of D3DTSS_COLOROP to D3DTSS_ALPHAARG2, because ulStageOperand indexes dwStage0Ops by that
    // distance.
    auto set = [&](ULONG a, ULONG b, ULONG c, ULONG d, ULONG e, ULONG f) {
        ops[0] = a, ops[1] = b, ops[2] = c, ops[3] = d, ops[4] = e, ops[5] = f;
    };
    switch (blendv) {
    case D3DTBLEND_DECAL:
    case D3DTBLEND_COPY: set(D3DTOP_SELECTARG1, T, D, D3DTOP_SELECTARG1, T, C); break;
    case D3DTBLEND_MODULATE: set(D3DTOP_MODULATE, D, T, D3DTOP_SELECTARG2, T, T); break;
    case D3DTBLEND_DECALALPHA:
    case D3DTBLEND_DECALMASK: set(D3DTOP_BLENDTEXTUREALPHA, T, D, D3DTOP_SELECTARG1, D, C); break;
    case D3DTBLEND_MODULATEALPHA:
    case D3DTBLEND_MODULATEMASK: set(D3DTOP_MODULATE, D, T, D3DTOP_MODULATE, D, T); break;
    case D3DTBLEND_ADD: set(D3DTOP_ADD, D, T, D3DTOP_SELECTARG1, D, D); break;
    default: set(D3DTOP_SELECTARG1, D, D, D3DTOP_SELECTARG1, T, C); break;
    }
    // A changed operation marks its arguments too, as translating the previous operation may have
    // overwritten their selectors.
    static const ULONG kMarks[6] = {TD_COLOROP | TD_COLORARG1 | TD_COLORARG2, TD_COLORARG1, TD_COLORARG2,
                                    TD_ALPHAOP | TD_ALPHAARG1 | TD_ALPHAARG2, TD_ALPHAARG1, TD_ALPHAARG2};
    for (ULONG i = 0; i < 6; ++i) {
        if (pctx->dwStage0Ops[i] == ops[i]) continue;
        pctx->dwStage0Ops[i] = ops[i];
        pctx->dwTexDirty[0] |= kMarks[i];
    }
}

VOID vTwoStageEmulation(D3DCONTEXT* pctx, BOOL bOn) {
    ULONG& desc = reg3d(pctx, R_TEXDESC);
    ULONG& b0 = blend(pctx, 0);
    if (bOn) {
        pctx->dwRegDirty |= RD_TEXDESC | RD_TEXCTRL0 | RD_TEXCTRL1 | RD_TEXADDR1 | RD_TEXBLEND1;
        desc |= kDescTwoUnits | kDescEmulation;
        // Both units get the mipmap bit and filter code 1, and unit 1 reads the same texture
        // address as unit 0.
        for (ULONG s = 0; s < 2; ++s) ctrl(pctx, s) = (ctrl(pctx, s) & ~kCtrlFilter) | kCtrlMipmap | 1;
        ctrl(pctx, 1) |= kCtrlNoAlpha | (3u << 22);
        reg3d(pctx, R_TEXADDR1) = reg3d(pctx, R_TEXADDR0);
        ULONG& b1 = blend(pctx, 1);
        // Unit 1 blends its texture with unit 0's colour by unit 0's alpha (source 3) and passes
        // that alpha on. Bits 27-31 stay, as they hold the stage marks and the alpha sign and
        // scale results above them.
        b1 = (b1 & ~0x7FFFFFFu) | 0x2A00 | (3u << 16) | (1u << 18) | (1u << 23);
        // Remembers with a mark that unit 0's operation was replaced, so that switching the
        // emulation off can undo it. vStageColorOp clears the mark when it writes a fresh
        // operation for stage 0.
        if (((b0 >> 2) & 7) == 1 && !(b0 & 0x700)) b0 = (b0 & ~0x600u) | 0x400 | kEmulationMark;
        pctx->flTexEmulation |= 1;
        return;
    }
    pctx->dwRegDirty |= RD_TEXDESC | RD_TEXCTRL1;
    desc &= ~(kDescEmulation | kDescTwoUnits);
    if (!pctx->dwTss[1][D3DTSS_TEXTUREMAP]) desc &= ~kDescUnit1;
    ctrl(pctx, 1) = 0;
    if (b0 & kEmulationMark) {
        b0 &= ~kEmulationMark;
        if ((b0 & 0x600) == 0x400 && ((b0 >> 2) & 7) == 1) b0 &= ~0x600u;
    }
    pctx->flTexEmulation &= ~1u;
}

// Returns the bias in sixteenths as a nine-bit two's complement number, which callers place at
// bits 3-11 of the texture control: 1.5 gives 24 and -0.5 gives 0x1F8. It also changes a bit in
// the R_CLIP0 image, so callers must mark RD_CLIP0.
ULONG ulLodBias(D3DCONTEXT* pctx, ULONG s, ULONG w, ULONG h, FLOAT e) {
    FLOAT b;
    std::memcpy(&b, &pctx->dwTss[s][D3DTSS_MIPMAPLODBIAS], 4);
    if (!(b == b)) b = 0.0f;  // NaN from the application counts as no bias
    FLOAT a = 0.0f;
    const ULONG mip = pctx->dwTss[s][D3DTSS_MIPFILTER];
    if (mip == 2) a = pctx->dwPointSpriteEnable || pctx->fPointSize != 1.0f ? 0.85f : 0.5f;
    else if (mip == 3) a = b > 0 ? -1.0f : 0.0f;
    ULONG& c0 = reg3d(pctx, R_CLIP0);
    if (b > 0) {
        c0 |= 0x800;
    } else {
        c0 &= ~0x800u;
        // A negative bias is stretched by 1.4 and its offset is -0.5 whatever the mip filter: -1
        // becomes -1.4 - 0.5 = -1.9 before the shape term and `e` are added.
        if (b < 0) b *= 1.4f, a = -0.5f;
    }
    if (!w) w = 1;
    if (!h) h = 1;
    const ULONG r = w > h ? w / h : h / w;
    // The shape term is looked up by the whole-number ratio of the longer to the shorter side, 4
    // for 512 by 128. Ratios above 2048 use 11 and do not index the table.
    const FLOAT v0 = static_cast<FLOAT>(r <= 2048 ? ajLog2[r] : 11) + b + a + e;
    // The clamp keeps the product within -255 to 255, so it fits the nine bits.
    const FLOAT v = v0 >= 15.9375f ? 15.9375f : v0 <= -15.9375f ? -15.9375f : v0;
    return static_cast<ULONG>(static_cast<LONG>(v * 16.0f)) & 0x1FF;
}

VOID vSkipLevels(D3DCONTEXT* pctx, ULONG s, const SURFHANDLE* pt) {
    const ULONG m = pctx->dwTss[s][D3DTSS_MAXMIPLEVEL];
    if (!m || !pt) return;
    ULONG& c = ctrl(pctx, s);
    ULONG& desc = reg3d(pctx, R_TEXDESC);
    // The level field in bits 12-15 of the control limits how far the descriptor can be lowered.
    const ULONG top = (c >> 12) & 0xF, k = m < top ? m : top;
    const ULONG shift = s == 0 ? 0 : 12;
    for (ULONG side = 0; side < 2; ++side) {
        const ULONG at = shift + 4 * side, l = (desc >> at) & 0xF;
        // Each four-bit size drops by k but not below zero: sizes 8 and 6 with k = 3 become 5 and
        // 3. Stage 1's pair starts at bit 12.
        desc = (desc & ~(0xFu << at)) | ((l > k ? l - k : 0) << at);
    }
    const ULONG n = k < pt->dwLog2Max ? k : pt->dwLog2Max;
    const SURFHANDLE* reached = pt;
    const SURFHANDLE* four = nullptr;
    if (n) {
        reached = pt->pNextLevel;
        // One step was taken before the loop, so it runs n - 1 times or until the chain ends.
        // `four` keeps the last level passed with a side of exactly 4.
        for (ULONG i = 1; reached && i < n; ++i) {
            if (reached->ulWidth == 4 || reached->ulHeight == 4) four = reached;
            if (!reached->pNextLevel) break;
            reached = reached->pNextLevel;
        }
        if (!reached) reached = pt;
        if (reached->ulWidth == 4 || reached->ulHeight == 4) four = reached;
    }
    // Without a level of side 4 the texture's own base stays: the unit reads inside the texture.
    const SURFHANDLE* at = pt->cLevelMipMaps < m + 3 ? (four ? four : pt) : reached;
    const bool bNonLocal = at->psp && (at->psp->flPriv & SP_NONLOCAL);
    const ULONG word = ulTextureAddress(pctx, at);
    reg3d(pctx, R_TEXADDR0 + s) = 2 | (bNonLocal ? (word | 1) : (word & ~7u));
    if (reached->cLevelMipMaps < 3) c &= ~kCtrlFilter;
    c = (c & ~(0x1FFu << 3)) | (ulLodBias(pctx, s, reached->ulWidth, reached->ulHeight, 0.0f) << 3);
    // The count is lowered to what remains from the level reached and is not raised; a zero count
    // gives 0 instead of wrapping round.
    const ULONG levels = reached->cLevelMipMaps ? reached->cLevelMipMaps - 1 : 0;
    if (levels < ((c >> 12) & 0xF)) c = (c & ~0xF000u) | (levels << 12);
}
