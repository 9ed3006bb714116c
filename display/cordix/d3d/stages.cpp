// Texture stages: the stage states, their mapping onto the three texture units and the compilation of
// the stage operations into the units' combiner words.
#include "cordix/d3d/d3d.h"

namespace {

// The iStage of a unit that serves no stage.
constexpr ULONG kNoStage = 0xFFFF;
constexpr ULONG kAlphaFromTexture = 0xFFFFFFFF;  // the alpha operation TEXTUREMAPBLEND sets

// Word 0 of a stage's record is the unit serving it (0-2, or 3 for none), so state k lies at word
// k + 1.
ULONG ulSt(const D3DCONTEXTDATA* ctx, ULONG s, ULONG state) { return ctx->aaulStage[s][1 + state]; }

// The low four bits of an argument name its source and the bits above are modifiers, hence the
// masks. ulAssignUnits leaves a stage without a unit when both its colour and its alpha pass this
// test.
BOOL bSelectsNonTexture(ULONG op, ULONG a1, ULONG a2) {
    return (op == D3DTOP_SELECTARG1 && (a1 & 0xF) != D3DTA_TEXTURE) || (op == D3DTOP_SELECTARG2 && (a2 & 0xF) != D3DTA_TEXTURE);
}

BOOL bBumpFormat(const D3DSURFOBJ* t) { return t && (t->ddpf.dwFlags & DDPF_BUMPDUDV); }

// The combiner word of one stage, in the colour layout.
struct Word {
    ULONG a = 0, b = 0, c = 0;  // input codes with their invert bits in bit 4
    ULONG fn = 0, scale = 0;
    // A select of unit 0's texture in colour has a = 10, b = kOne and c = 0. The invert bit of b
    // moves from bit 4 to bit 16, so the word is 0x1000A.
    ULONG pack() const {
        return (a & 0xF) | (b & 0xF) << 5 | (c & 0xF) << 10 | (a >> 4 & 1) << 15 | (b >> 4 & 1) << 16 | (c >> 4 & 1) << 17 |
               fn << 18 | scale << 21;
    }
};

// One is input code 0 with its invert bit set. XOR with kOne therefore complements any code,
// constants included.
constexpr ULONG kOne = 0x10, kZero = 0;

// Input codes of the device's tables, by D3DTA_* 0-4 and the temporary (5).
struct Inputs {
    // Colour codes come in pairs, with the alpha of the same source one above it, so unit textures
    // step by 2: 10, 12, 14. The alpha table has one code per source and steps by 1: 5, 6, 7.
    ULONG diffuse, current, texture0, tfactor, specular, temp0;
    ULONG step;  // between the units' texture codes
};
constexpr Inputs kColorIn = {4, 2, 10, 8, 6, 10, 2};
constexpr Inputs kAlphaIn = {2, 1, 5, 4, 3, 5, 1};

// Compiles one channel, colour or alpha, for all stages. run() walks the stages, build() and
// code() turn an operation and its arguments into a Word, and the packed words go to vTexUnit. The
// stages' unit numbers must already be assigned, as code() reads them from word 0 of each record.
struct Compiler {
    D3DCONTEXTDATA* ctx;
    BOOL bAlpha;
    const Inputs& in;
    ULONG iTempUnit;  // the unit whose result holds the temporary
    ULONG cUnits = 0;  // combiners filled

    // The code of argument v of a stage served by unit u (3 none); bNoTex: what a missing texture reads as.
    ULONG code(ULONG v, ULONG u, ULONG noTex) const {
        ULONG c;
        // Bit 31 marks an argument in the shader's own encoding, which the D3DTA_* switch below
        // cannot read.
        if (v & 0x80000000u) return shaderCode(v);
        // A colour the vertex lacks reads as the constant the runtime would give it: white diffuse,
        // black specular.
        const ULONG inv = (v & D3DTA_COMPLEMENT) ? kOne : 0;
        if ((v & 0xF) == D3DTA_DIFFUSE && (ctx->ulMissingColours & 0x8)) return kOne ^ inv;
        if ((v & 0xF) == D3DTA_SPECULAR && (ctx->ulMissingColours & 0x40)) return kZero ^ inv;
        switch (v & 0xF) {
        case D3DTA_DIFFUSE: c = in.diffuse; break;
        case D3DTA_CURRENT: c = in.current; break;
        case D3DTA_TEXTURE:
            if (u >= 3) return noTex ^ ((v & D3DTA_COMPLEMENT) ? kOne : 0);
            c = in.texture0 + in.step * u;
            break;
        case D3DTA_TFACTOR: c = in.tfactor; break;
        case D3DTA_SPECULAR: c = in.specular; break;
        // The temporary has the same code as the texture of the unit that holds it: with iTempUnit
        // at 2 that is 14 in colour and 7 in alpha.
        default: c = in.temp0 + in.step * iTempUnit; break;
        }
        // Moves to the alpha half of the colour pair. Codes of the alpha table already mean alpha
        // and must not be shifted.
        if ((v & D3DTA_ALPHAREPLICATE) && !bAlpha) c += 1;
        return c | ((v & D3DTA_COMPLEMENT) ? kOne : 0);
    }

    // A shader's texture register reads the sample (or a result written over it) of the unit that
    // serves the register's stage; constants the factor words cannot hold read as zero.
    ULONG shaderCode(ULONG v) const {
        const ULONG inv = (v & D3DTA_COMPLEMENT) ? kOne : 0;
        // The field holds the register number plus one. 0 wraps to a huge number, fails n < 3 and
        // so reads as zero; 2 means register 1, served by stage 1's unit.
        const ULONG n = ((v >> 12) & 7) - 1;
        const ULONG u = n < 3 ? ctx->aaulStage[n][0] : 3;
        if (u >= 3) return kZero ^ inv;
        const ULONG c = in.texture0 + in.step * u + ((v & D3DTA_ALPHAREPLICATE) && !bAlpha ? 1 : 0);
        return c | inv;
    }
    // The result register bit of a shader stage writing a texture register, 0 for none.
    ULONG shaderDestination(ULONG result) const {
        const ULONG n = ((result >> 12) & 7) - 1;
        if (!(result & 0x80000000u) || n >= 3 || ctx->aaulStage[n][0] >= 3) return 0;
        // Bit 24 + unit: unit 1 gives 0x2000000. run() uses the same bits for a D3DTA_TEMP result.
        return 0x1000000u << ctx->aaulStage[n][0];
    }

    static BOOL bSelect(ULONG op) { return op == D3DTOP_SELECTARG1 || op == D3DTOP_SELECTARG2; }
    static BOOL bAdd(ULONG op) { return op >= D3DTOP_ADD && op <= D3DTOP_SUBTRACT; }

    // The word of an operation whose CURRENT arguments read `current` (the input a folded select left).
    BOOL build(ULONG s, ULONG op, ULONG a0, ULONG a1, ULONG a2, ULONG current, Word& w) const {
        const ULONG u = ctx->aaulStage[s][0];
        auto arg = [&](ULONG v, ULONG noTex) {
            // When a select is folded, its input takes the place of CURRENT, and the argument's
            // own complement still applies. ~0u means that nothing is folded and CURRENT is read
            // normally.
            if ((v & 0xF) == D3DTA_CURRENT && current != ~0u) return current ^ ((v & D3DTA_COMPLEMENT) ? kOne : 0);
            return code(v, u, noTex);
        };
        const ULONG cur = current != ~0u ? current : in.current;
        // Without a texture the alpha counts as one, so a blend by texture alpha takes its first
        // argument entirely.
        const ULONG texAlpha = u < 3 ? in.texture0 + in.step * u + (bAlpha ? 0 : 1) : kOne;
        const ULONG alphaOf = bAlpha ? 0 : 1;
        // With fn 0 the combiner yields a * b + c, so selects and sums use b = kOne. The other
        // codes are 1 for subtract, 2 for the signed add, 3 for a blend from a to b by c, and 4
        // for the dot product.
        switch (op) {
        case D3DTOP_SELECTARG1: w = {arg(a1, cur), kOne, kZero}; break;
        case D3DTOP_SELECTARG2: w = {arg(a2, cur), kOne, kZero}; break;
        case D3DTOP_MODULATE:
        case D3DTOP_MODULATE2X:
        // The three modulates are numbered in sequence, so the difference is the scale code: 0, 1
        // or 2 for a factor of 1, 2 or 4.
        case D3DTOP_MODULATE4X: w = {arg(a1, kOne), arg(a2, kOne), kZero, 0, op - D3DTOP_MODULATE}; break;
        case D3DTOP_ADD: w = {arg(a1, kZero), kOne, arg(a2, kZero)}; break;
        case D3DTOP_ADDSIGNED: w = {arg(a1, kZero), kOne, arg(a2, kZero), 2}; break;
        case D3DTOP_ADDSIGNED2X: w = {arg(a1, kZero), kOne, arg(a2, kZero), 2, 1}; break;
        case D3DTOP_SUBTRACT: w = {arg(a1, kZero), kOne, arg(a2, kZero), 1}; break;
        // A blend is arg1 * alpha + arg2 * (1 - alpha). As c weighs b, the second argument goes
        // into a and the first into b.
        case D3DTOP_BLENDDIFFUSEALPHA: w = {arg(a2, kZero), arg(a1, kZero), in.diffuse + alphaOf, 3}; break;
        case D3DTOP_BLENDTEXTUREALPHA: w = {arg(a2, kZero), arg(a1, kZero), texAlpha, 3}; break;
        case D3DTOP_BLENDFACTORALPHA: w = {arg(a2, kZero), arg(a1, kZero), in.tfactor + alphaOf, 3}; break;
        case D3DTOP_BLENDCURRENTALPHA: w = {arg(a2, kZero), arg(a1, kZero), cur + alphaOf, 3}; break;
        // The first argument is already multiplied by its alpha, so only the second is scaled, by
        // the inverted texture alpha, and fn 0 adds the two.
        case D3DTOP_BLENDTEXTUREALPHAPM: w = {arg(a2, kZero), texAlpha ^ kOne, arg(a1, kZero)}; break;
        case D3DTOP_MODULATEALPHA_ADDCOLOR: w = {arg(a1 | D3DTA_ALPHAREPLICATE, kZero), arg(a2, kZero), arg(a1, kZero)}; break;
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
            w = {arg(a1 | D3DTA_ALPHAREPLICATE, kZero) ^ kOne, arg(a2, kZero), arg(a1, kZero)};
            break;
        case D3DTOP_MODULATECOLOR_ADDALPHA: w = {arg(a1, kZero), arg(a2, kZero), arg(a1 | D3DTA_ALPHAREPLICATE, kZero)}; break;
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            w = {arg(a1, kZero) ^ kOne, arg(a2, kZero), arg(a1 | D3DTA_ALPHAREPLICATE, kZero)};
            break;
        case D3DTOP_DOTPRODUCT3: w = {arg(a1, kZero), arg(a2, kZero), kZero, 4, 2}; break;
        case D3DTOP_MULTIPLYADD: w = {arg(a1, kZero), arg(a2, kZero), arg(a0, kZero)}; break;
        case D3DTOP_LERP: w = {arg(a2, kZero), arg(a1, kZero), arg(a0, kZero), 3}; break;
        // An operation with no word here makes run() stop at this stage and report only the stages
        // before it.
        default: return FALSE;
        }
        return TRUE;
    }

    // What a shader's record adds to a stage's word: its multiply-add variant, its scale and the
    // constant its factor word holds.
    VOID vShaderStage(ULONG s, ULONG unit, ULONG op, Word& w) const {
        const ULONG* st = ctx->psCurrent.aulStage[s];
        const ULONG variant = st[bAlpha ? 10 : 4], scale = st[bAlpha ? 11 : 5];
        // The same codes that build() gives to ADDSIGNED and SUBTRACT: variant 1 is the signed
        // form, variant 2 subtracts the addend.
        if (op == D3DTOP_MULTIPLYADD) w.fn = variant == 1 ? 2 : variant == 2 ? 1 : 0;
        if (scale) w.scale = scale;
        // An index of 8 or more means that the stage has no constant. The comparison avoids
        // marking a unit whose word already holds the value. vApplyRenderState writes
        // TEXTUREFACTOR to these same words.
        if (st[13] < 8 && REG(ctx, D3DREG_UNIT(unit, 5)) != ctx->aulPsConst[st[13]]) {
            REG(ctx, D3DREG_UNIT(unit, 5)) = ctx->aulPsConst[st[13]];
            ctx->flDirty |= D3DDIRTY_UNIT0 << unit;
        }
    }

    // Returns how many leading stages the combiners cover, which may be fewer than asked for when
    // units run out or an operation can't be built. A combiner is taken only when a stage can't be
    // merged into the one before it.
    ULONG run(ULONG cStages) {
        ULONG iNext = ctx->iBumpStage >= 0 ? 1 : 0;  // unit 0 then serves the bump lookup
        ULONG prevOp = 0, prevResult = D3DTA_CURRENT;
        ULONG iPrevUnit = ~0u;
        Word prev;
        ULONG s = 0;
        iTempUnit = 2;
        for (; s < cStages && s < 8; ++s) {
            // A disabled colour operation ends the alpha channel's run as well.
            const ULONG colorOp = ulSt(ctx, s, D3DTSS_COLOROP);
            if (colorOp == D3DTOP_DISABLE) break;
            ULONG op = ulSt(ctx, s, bAlpha ? D3DTSS_ALPHAOP : D3DTSS_COLOROP);
            const ULONG base = bAlpha ? D3DTSS_ALPHAARG1 : D3DTSS_COLORARG1;
            ULONG a1 = ulSt(ctx, s, base), a2 = ulSt(ctx, s, base + 1);
            const ULONG a0 = ulSt(ctx, s, bAlpha ? D3DTSS_ALPHAARG0 : D3DTSS_COLORARG0);
            const ULONG result = ulSt(ctx, s, D3DTSS_RESULTARG);
            // The sample stays in its register (the stages before a load have no alpha operation).
            const BOOL bShader = ctx->dwPixelShader != 0;
            if (bShader && result == D3DPS_TEXLOAD) continue;
            if (bAlpha && op == D3DTOP_DISABLE) break;
            if (op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE) {
                // No word is emitted for a bump stage, but recording its operation keeps the next
                // stage from folding, as it is neither a select nor a modulate.
                prevOp = op;
                continue;
            }
            if (bAlpha && op == kAlphaFromTexture) {
                const D3DSURFOBJ* t = pStageTexture(ctx, s);
                const ULONG u = ctx->aaulStage[s][0];
                op = D3DTOP_SELECTARG1;
                // The texture's alpha is used only when the texture has an alpha channel and a
                // unit serves it; otherwise the diffuse alpha is taken.
                a1 = t && u < 3 && (t->ddpf.dwFlags & DDPF_ALPHAPIXELS) ? D3DTA_TEXTURE : D3DTA_DIFFUSE;
            }
            // A stage reading CURRENT after a CURRENT result may fold into the previous combiner.
            const BOOL bChain = !bShader && s > 0 && iPrevUnit != ~0u && result == D3DTA_CURRENT && prevResult == D3DTA_CURRENT &&
                                (a1 == D3DTA_CURRENT || a2 == D3DTA_CURRENT) && op != D3DTOP_BLENDCURRENTALPHA &&
                                !(bAlpha && colorOp == D3DTOP_DOTPRODUCT3);
            Word w;
            ULONG unit;
            // prev and prevOp stay as they were, so a later stage can still fold into the earlier
            // select.
            if (bChain && bSelect(prevOp) && ((op == D3DTOP_SELECTARG1 && a1 == D3DTA_CURRENT) || (op == D3DTOP_SELECTARG2 && a2 == D3DTA_CURRENT))) {
                prevResult = result;
                continue;  // a select of CURRENT needs no combiner
            }
            if (bChain && bSelect(prevOp)) {
                // The select merely passed prev.a on, so this operation reads that input directly
                // and overwrites the select's word. SELECTARG1 of TEXTURE in unit 0, then MODULATE
                // of CURRENT and DIFFUSE, becomes one word with a = 10, b = 4.
                if (!build(s, op, a0, a1, a2, prev.a, w)) return s;
                unit = iPrevUnit;
            } else if (bChain && prevOp == D3DTOP_MODULATE && prev.c == kZero &&
                       (op == D3DTOP_ADD || op == D3DTOP_ADDSIGNED || (op == D3DTOP_SUBTRACT && a1 == D3DTA_CURRENT))) {
                // A modulate leaves c free, so a following sum fits beside it: TEXTURE * DIFFUSE,
                // then adding SPECULAR, is a = 10, b = 4, c = 6 in one combiner. SUBTRACT fits
                // only with CURRENT first, since c is what is taken away. MODULATE2X and 4X stay
                // out because the copied scale would multiply the sum too.
                const ULONG other = a1 == D3DTA_CURRENT ? a2 : a1;
                w = prev;
                w.c = code(other, ctx->aaulStage[s][0], kZero);
                w.fn = op == D3DTOP_ADD ? 0 : op == D3DTOP_ADDSIGNED ? 2 : 1;
                unit = iPrevUnit;
            } else {
                // All three combiners are taken, so this stage and those after it are left out of
                // the count.
                if (iNext >= 3) return s;
                if (!build(s, op, a0, a1, a2, ~0u, w)) return s;
                unit = iNext++;
            }
            if (bShader) vShaderStage(s, unit, op, w);
            ULONG word = w.pack();
            if (bShader) word |= shaderDestination(result);
            if (result == D3DTA_TEMP) word |= 0x1000000u << iTempUnit;
            if (bAlpha && colorOp == D3DTOP_DOTPRODUCT3) word |= 1u << 27;
            vTexUnit(ctx, bAlpha ? TU_ALPHABLEND : TU_COLORBLEND, unit, word);
            // The highest unit used plus one, not a count of words: when the units start at 1 for
            // a bump stage, a single word gives 2.
            cUnits = unit + 1 > cUnits ? unit + 1 : cUnits;
            prev = w, prevOp = op, prevResult = result, iPrevUnit = unit;
        }
        return s;
    }
};

// Frees every unit before a new assignment. ulAssignUnits finds free units by bEnabled, so stale
// entries would look taken.
VOID vResetUnits(D3DCONTEXTDATA* ctx) {
    for (ULONG n = 0; n < 3; ++n) {
        ctx->aUnit[n] = {FALSE, kNoStage, FALSE, FALSE, FALSE};
        REG(ctx, D3DREG_UNIT(n, 1)) &= ~(1u << 30);
    }
    REG(ctx, 0x70E) &= ~0x70u;
    ctx->flDirty |= 0x708;
    ctx->bTclDirty = TRUE;
}

// The stage is recorded before the three calls, as they are given only the unit's number. Bit 4 +
// n of 0x70E enables the unit, so unit 2 is 0x40.
VOID vBindUnit(D3DCONTEXTDATA* ctx, ULONG n, ULONG s) {
    ctx->aUnit[n].bEnabled = TRUE;
    ctx->aUnit[n].iStage = s;
    REG(ctx, 0x70E) |= 0x10u << n;
    vD3DBindUnitTexture(ctx, n);
    vD3DProgramUnitCube(ctx, n);
    vD3DProgramUnitSampler(ctx, n);
    ctx->flDirty |= (D3DDIRTY_UNIT0 << n) | D3DDIRTY_PIPELINE;
}

// Assigns units afresh and returns how many leading stages could be served. With four plain
// textured stages the first three take units 0, 1 and 2, the fourth finds none, and the result is
// 3.
ULONG ulAssignUnits(D3DCONTEXTDATA* ctx, ULONG c) {
    vResetUnits(ctx);
    if (c > 8) c = 8;
    const LONG v = ctx->iVolumeStage;
    const BOOL bOn = (REG(ctx, 0x70E) >> 29) & 1;
    // Volume mode is wanted only if the volume stage is really reached: inside the count, enabled,
    // and with no disabled stage before it.
    BOOL bWant = v >= 0 && ULONG(v) < c && ulSt(ctx, v, D3DTSS_COLOROP) != D3DTOP_DISABLE;
    for (LONG s = 0; bWant && s < v; ++s)
        if (ulSt(ctx, s, D3DTSS_COLOROP) == D3DTOP_DISABLE) bWant = FALSE;
    // Bit 29 of 0x70E tells the present mode, so the switch and its resends happen only on a
    // change.
    if (bWant != bOn) {
        bWant ? vD3DVolumeModeOn(ctx) : vD3DVolumeModeOff(ctx);
        ctx->flDirty |= D3DDIRTY_ARRAYS | (bWant ? 0 : D3DDIRTY_DECLARRAYS);
        ctx->ulHwFormat = 0;
    }
    ULONG s = 0;
    for (; s < c; ++s) {
        ULONG* st = ctx->aaulStage[s];
        // Stays 3 for a stage skipped below. Such a stage still counts as served, because it needs
        // no texture unit.
        st[0] = 3;
        if (st[1 + D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        const D3DSURFOBJ* t = pStageTexture(ctx, s);
        if (!t || !t->bTextureCapable) continue;
        if (bSelectsNonTexture(st[1 + D3DTSS_COLOROP], st[1 + D3DTSS_COLORARG1], st[1 + D3DTSS_COLORARG2]) &&
            bSelectsNonTexture(st[1 + D3DTSS_ALPHAOP], st[1 + D3DTSS_ALPHAARG1], st[1 + D3DTSS_ALPHAARG2]))
            continue;
        if (s > 0 && bBumpFormat(t) && LONG(s) != ctx->iBumpStage) continue;
        ULONG n;
        if (LONG(s) == ctx->iBumpStage) {
            n = 2;
        } else if (bWant && LONG(s) == v) {
            n = 0;
        } else {
            n = 3;
            for (ULONG i = 0; i < 3; ++i) {
                // Volume mode leaves only unit 1 to other stages, since the volume stage is bound
                // to units 0 and 2. A bump stage likewise reserves unit 2.
                if (ctx->aUnit[i].bEnabled || (bWant && i != 1)) continue;
                if (ctx->iBumpStage >= 0 && i == 2) continue;
                n = i;
                break;
            }
        }
        if (n >= 3 || ctx->aUnit[n].bEnabled) break;
        st[0] = n;
        vBindUnit(ctx, n, s);
        if (bWant && LONG(s) == v) vBindUnit(ctx, 2, s);
    }
    // Stages past the stop lose the units of an earlier assignment, which the compiler would
    // otherwise still read.
    for (ULONG r = s; r < 8; ++r) ctx->aaulStage[r][0] = 3;
    return s;
}

// Stage 0's states also stand in the legacy render states.
VOID vMirrorStageZero(D3DCONTEXTDATA* ctx, ULONG state, ULONG v) {
    // The filter cases read both filters back through ulSt, so the new value must already be in
    // the stage record, as it is when vD3DTextureStageStates calls this.
    ULONG* rs = ctx->aulRS;
    switch (state) {
    case D3DTSS_TEXTUREMAP: rs[D3DRS_TEXTUREHANDLE] = v & 0x7FFFFFFF; break;
    // ADDRESS falls through to set U and V as well, while ADDRESSU stops after its own word.
    case D3DTSS_ADDRESS: rs[D3DRS_TEXTUREADDRESS] = v; [[fallthrough]];
    case D3DTSS_ADDRESSU:
        rs[D3DRS_TEXTUREADDRESSU] = v;
        if (state == D3DTSS_ADDRESSU) break;
        [[fallthrough]];
    case D3DTSS_ADDRESSV: rs[D3DRS_TEXTUREADDRESSV] = v; break;
    case D3DTSS_BORDERCOLOR: rs[D3DRS_BORDERCOLOR] = v; break;
    case D3DTSS_MAGFILTER: rs[D3DRS_TEXTUREMAG] = v; break;
    case D3DTSS_MINFILTER:
    case D3DTSS_MIPFILTER: {
        ULONG m = ulSt(ctx, 0, D3DTSS_MINFILTER);
        m = m < 2 ? 2 : m > 3 ? 3 : m;
        rs[D3DRS_TEXTUREMIN] = (m - 2) + 2 * ulSt(ctx, 0, D3DTSS_MIPFILTER);
        break;
    }
    case D3DTSS_MIPMAPLODBIAS: rs[D3DRS_MIPMAPLODBIAS] = v; break;
    case D3DTSS_MAXANISOTROPY: rs[D3DRS_ANISOTROPY] = v; break;
    default: break;
    }
}

// Turns the filter values of interface 4 and later into the older numbering, so the stage record
// holds a single one. A magnification filter of 3 (anisotropic) becomes 5, and a mip filter of 0
// (none) becomes 1.
ULONG ulNewFilter(ULONG state, ULONG v) {
    switch (state) {
    case D3DTSS_MAGFILTER: return v == 1 ? 1 : v == 2 ? 2 : v == 3 ? 5 : v == 4 ? 3 : v == 5 ? 4 : 0;
    case D3DTSS_MINFILTER: return v == 2 ? 2 : (v == 3 || v == 4) ? 3 : 1;
    default: return v == 1 ? 2 : v == 2 ? 3 : 1;
    }
}

// The upper half of TEXCOORDINDEX names the generation mode and the lower half the coordinate set:
// 0x20001 is mode 2 with set 1.
BOOL bGenerates(ULONG v) {
    const ULONG m = v >> 16;
    return m >= 1 && m <= 3;
}

LONG lFindBump(const D3DCONTEXTDATA* ctx) {
    for (ULONG s = 0; s < 8; ++s) {
        const ULONG op = ulSt(ctx, s, D3DTSS_COLOROP);
        if (op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE) return LONG(s);
    }
    return -1;
}

// The slot of the fixed-function program a state fills, or -1.
LONG lProgramSlot(ULONG state) {
    switch (state) {
    case D3DTSS_COLOROP: return 0;
    case D3DTSS_COLORARG0: return 1;
    case D3DTSS_COLORARG1: return 2;
    case D3DTSS_COLORARG2: return 3;
    case D3DTSS_ALPHAOP: return 7;
    case D3DTSS_ALPHAARG0: return 8;
    case D3DTSS_ALPHAARG1: return 9;
    case D3DTSS_ALPHAARG2: return 10;
    case D3DTSS_RESULTARG: return 13;
    default: return -1;
    }
}

}  // namespace

ULONG ulD3DUnitTextureCode(ULONG u) { return kColorIn.texture0 + kColorIn.step * u; }

// what selects the work: 0 assigns units, 1 compiles colour, 2 alpha, 3 does all of it. With 1 or
// 2 the existing assignment is used, so it must still be valid. The result is the number of
// leading stages that the chosen work covers.
ULONG ulD3DCompileStages(D3DCONTEXTDATA* ctx, ULONG c, ULONG what) {
    ULONG n = c;
    if (what == 0 || what == 3) n = ulAssignUnits(ctx, c);
    ULONG cColor = ctx->cColorStages, cAlpha = ctx->cAlphaStages;
    if (what == 1 || what == 3) {
        Compiler c{ctx, FALSE, kColorIn, 2};
        cColor = c.run(n);
        ctx->cColorUnits = c.cUnits;
    }
    if (what == 2 || what == 3) {
        Compiler c{ctx, TRUE, kAlphaIn, 2};
        cAlpha = c.run(n);
        ctx->cAlphaUnits = c.cUnits;
    }
    ctx->cColorStages = cColor, ctx->cAlphaStages = cAlpha;
    if (what == 1) return cColor;
    if (what == 2) return cAlpha;
    if (what == 3) {
        // A stage counts only if units, colour and alpha all cover it: 3 assigned, 2 in colour and
        // 3 in alpha give 2.
        n = n < cColor ? n : cColor;
        n = n < cAlpha ? n : cAlpha;
    }
    return n;
}

// Stores the whole batch first and only notes what must be redone, so units are assigned and
// combiners compiled at most once for each channel, after the last record.
VOID vD3DTextureStageStates(D3DCONTEXTDATA* ctx, const D3DHAL_DP2TEXTURESTAGESTATE* p, ULONG c) {
    BOOL bAssign = FALSE, bColor = FALSE, bAlpha = FALSE;
    for (ULONG i = 0; i < c; ++i) {
        const ULONG s = p[i].wStage, state = p[i].TSState;
        ULONG v = p[i].dwValue;
        // The record holds stages 0-7 and states 0-28: anything else would write past it.
        if (s > 7 || state > D3DTSS_RESULTARG) continue;
        if (ctx->ulInterface >= 4 && state >= D3DTSS_MAGFILTER && state <= D3DTSS_MIPFILTER) v = ulNewFilter(state, v);
        ULONG* st = ctx->aaulStage[s] + 1;
        if (state == D3DTSS_ADDRESS && st[state] == v) continue;
        // Taken before the store below; the COLOROP and TEXCOORDINDEX cases compare or count
        // against it.
        const ULONG old = st[state];
        if (const LONG slot = lProgramSlot(state); slot >= 0) {
            ctx->aulProgram[s][slot] = v;
            // A shader's stages stand until the fixed-function program is selected again.
            if (ctx->dwPixelShader) continue;
            if (state == D3DTSS_COLOROP && old != v) ctx->ulHwFormat = 0;
        }
        st[state] = v;
        if (s == 0) vMirrorStageZero(ctx, state, v);
        if (state == D3DTSS_ADDRESS) st[D3DTSS_ADDRESSU] = st[D3DTSS_ADDRESSV] = v;
        switch (state) {
        case D3DTSS_TEXTUREMAP: {
            ctx->abStageChanged[s] = ctx->abTextureChanged[s] = 1;
            // Drops this stage's claim to volume mode first, so replacing a volume texture by a
            // plain one ends it. Another stage's claim is left unless the new texture is itself a
            // volume.
            if (ctx->iVolumeStage == LONG(s)) ctx->iVolumeStage = -1;
            const D3DSURFOBJ* t = pStageTexture(ctx, s);
            if (t && (t->dwCaps2 & DDSCAPS2_VOLUME)) ctx->iVolumeStage = LONG(s);
            bAssign = TRUE;
            break;
        }
        case D3DTSS_COLOROP:
            if (v == D3DTOP_BUMPENVMAP || v == D3DTOP_BUMPENVMAPLUMINANCE) ctx->iBumpStage = LONG(s);
            else if (ctx->iBumpStage == LONG(s)) ctx->iBumpStage = lFindBump(ctx);
            ctx->flDirty |= D3DDIRTY_BUMP;  // the matrix is the bump stage's
            ctx->bTclDirty = TRUE;
            // Units move only when a stage becomes enabled or disabled; other operation changes
            // need just the colour compile.
            bAssign = bAssign || old == D3DTOP_DISABLE || v == D3DTOP_DISABLE;
            bColor = TRUE;
            break;
        case D3DTSS_COLORARG0:
        case D3DTSS_COLORARG1:
        case D3DTSS_COLORARG2: bColor = TRUE; break;
        case D3DTSS_ALPHAOP:
        case D3DTSS_ALPHAARG0:
        case D3DTSS_ALPHAARG1:
        case D3DTSS_ALPHAARG2: bAlpha = TRUE; break;
        case D3DTSS_RESULTARG: bColor = bAlpha = TRUE; break;
        case D3DTSS_BUMPENVMAT00:
        case D3DTSS_BUMPENVMAT01:
        case D3DTSS_BUMPENVMAT10:
        case D3DTSS_BUMPENVMAT11:
        case D3DTSS_BUMPENVLSCALE:
        case D3DTSS_BUMPENVLOFFSET:
            ctx->abStageChanged[s] = 1;
            ctx->flDirty |= D3DDIRTY_BUMP;
            break;
        case D3DTSS_TEXCOORDINDEX:
            // A running count of generating stages among the first three: the old value's share is
            // taken off and the new one's added, so 0 to 0x20001 adds one and 0x20001 to 0x10000
            // changes nothing.
            if (s < 3) ctx->cTexGen = ctx->cTexGen - bGenerates(old) + bGenerates(v);
            ctx->bTclDirty = TRUE;
            // The wrap state follows the coordinate set in the low half, modulo 8: 0x20001 uses
            // D3DRS_WRAP0 + 1.
            if (bGenerates(v)) vD3DSetStageWrap(ctx, s, ctx->aulRS[D3DRS_WRAP0 + (v & 0xFFFF) % 8]);
            ctx->ulHwFormat = 0;
            ctx->abStageChanged[s] = 1;
            break;
        case D3DTSS_BORDERCOLOR: ctx->abBorderChanged[s] = 1; break;
        case D3DTSS_MAXANISOTROPY:
            ctx->abAnisotropic[s] = v > 16;
            ctx->abStageChanged[s] = 1;
            break;
        case D3DTSS_TEXTURETRANSFORMFLAGS:
            // The vertex format routes the transformed coordinates again.
            ctx->bTexTransformDirty = TRUE;
            ctx->ulHwFormat = 0;
            ctx->abStageChanged[s] = 1;
            break;
        default: ctx->abStageChanged[s] = 1; break;
        }
    }
    if (bAssign) {
        // A new assignment moves stages between units: every combiner follows it.
        ctx->cStages = ulD3DCompileStages(ctx, 8, 3);
    } else if (bColor || bAlpha) {
        // Counts the stages before the first disabled one, or 8 when none is disabled.
        ULONG n = 8;
        for (ULONG s = 0; s < 8; ++s)
            if (ulSt(ctx, s, D3DTSS_COLOROP) == D3DTOP_DISABLE) n = s < n ? s : n;
        // The call stores cColorStages before the conditional reads it. The alpha compile then
        // starts from the reduced n, so cStages ends as the smaller coverage of the channels
        // compiled.
        if (bColor) n = ulD3DCompileStages(ctx, n, 1) < n ? ctx->cColorStages : n;
        if (bAlpha) n = ulD3DCompileStages(ctx, n, 2) < n ? ctx->cAlphaStages : n;
        ctx->cStages = n;
    }
    vD3DBalanceBlendStages(ctx);
    // Done after any reassignment, so each stage is brought up to date with its final unit, even
    // when the batch required no compile.
    for (ULONG s = 0; s < 8; ++s) vD3DUpdateStageUnit(ctx, s);
}
