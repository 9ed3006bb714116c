// The texture-stage compiler: the application's stages copied, simplified and fused into what the
// two texture units and the blend unit can draw, then drawn in passes: the first loads two stages
// into the units, each further stage is one more pass blended into the frame buffer.
// ValidateTextureStageState answers the same question without compiling.
#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "lomvex/d3d/d3d.h"

namespace {
// kSel isolates the source of a stage argument, while kComp and kRep are modifiers that can be
// added to it. Comparing a whole argument with CURRENT therefore means CURRENT without modifiers,
// and nib() is used where modifiers do not matter.
constexpr DWORD kSel = D3DTA_SELECTMASK, kComp = D3DTA_COMPLEMENT, kRep = D3DTA_ALPHAREPLICATE;
constexpr DWORD kCurRep = D3DTA_CURRENT | D3DTA_ALPHAREPLICATE;
constexpr ULONG kNone = 255;

// These index the words of aulStageRegs for one stage. R_FBBLEND and R_ENABLE are filled only for
// stages drawn as further passes; stages in the two units use the application's own blend state.
enum { R_SET, R_COLOR, R_FILTER, R_ALPHA, R_FBBLEND, R_ENABLE };

DWORD nib(DWORD a) { return a & kSel; }
// This gives the compiled copy of a stage, which may be reordered and rewritten freely. The
// application's settings stay in adwStageState.
DWORD* st(D3DCONTEXT* ctx, ULONG i) { return ctx->adwHwStage[i]; }
BOOL bBumpOp(DWORD op) { return op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE; }
BOOL bSelect(DWORD op) { return op == D3DTOP_SELECTARG1 || op == D3DTOP_SELECTARG2; }

// The stages behind the gap move down together with their fused arguments, which would otherwise
// belong to the wrong stage. With four stages, removing two from stage 1 moves stage 3 to slot 1,
// leaves cStages at 2 and closes slot 2. The count is cut to the stages that exist, and an empty
// or out-of-range request does nothing.
VOID vRemove(D3DCONTEXT* ctx, ULONG first, ULONG count) {
    if (!count || first >= ctx->cStages) return;
    count = std::min(count, ctx->cStages - first);
    for (ULONG i = first; i + count < D3D_STAGES; ++i) {
        std::memcpy(ctx->adwHwStage[i], ctx->adwHwStage[i + count], sizeof ctx->adwHwStage[i]);
        std::memcpy(ctx->adwFusedArg[i], ctx->adwFusedArg[i + count], sizeof ctx->adwFusedArg[i]);
    }
    ctx->cStages -= count;
    if (ctx->cStages < D3D_STAGES) {
        // The slot just past the end is closed again because the pass setup and the alpha test
        // below look one stage ahead.
        DWORD* s = st(ctx, ctx->cStages);
        s[D3DTSS_COLOROP] = s[D3DTSS_ALPHAOP] = D3DTOP_DISABLE;
        s[D3DTSS_TEXTUREMAP] = 0;
    }
}

// The answer says whether the alpha made by stage i - 1 can be lost without stage i noticing.
// Callers about to drop stage u ask it for u + 1. Stage 0 and indices past the last slot answer
// FALSE.
BOOL bIgnoresCurrentAlpha(D3DCONTEXT* ctx, ULONG i) {
    if (i == 0 || i >= D3D_STAGES) return FALSE;
    if (st(ctx, i - 1)[D3DTSS_ALPHAOP] == D3DTOP_DISABLE) return TRUE;
    const DWORD* s = st(ctx, i);
    // A colour argument can read alpha too, through CURRENT with alpha replication, so this is
    // checked before the alpha operation.
    if (s[D3DTSS_COLORARG1] == kCurRep || s[D3DTSS_COLORARG2] == kCurRep) return FALSE;
    switch (s[D3DTSS_ALPHAOP]) {
    case D3DTOP_DISABLE: return TRUE;
    case D3DTOP_SELECTARG1: return s[D3DTSS_ALPHAARG1] != D3DTA_CURRENT;
    case D3DTOP_SELECTARG2: return s[D3DTSS_ALPHAARG2] != D3DTA_CURRENT;
    default: return s[D3DTSS_ALPHAARG1] != D3DTA_CURRENT && s[D3DTSS_ALPHAARG2] != D3DTA_CURRENT;
    }
}

// Whether stage i + 1 reads CURRENT in a way the selected argument `sel` of stage i can stand in for.
BOOL bNextTakesCurrent(D3DCONTEXT* ctx, ULONG i, DWORD sel) {
    if (i + 1 >= ctx->cStages) return FALSE;
    const DWORD* n = st(ctx, i + 1);
    BOOL bAny = FALSE;
    for (DWORD a : {n[D3DTSS_COLORARG1], n[D3DTSS_COLORARG2]}) {
        if (nib(a) != D3DTA_CURRENT) continue;
        bAny = TRUE;
        // One argument cannot carry both modifiers here, and two replications would cancel in the
        // XOR of vForwardSelected, so both cases are refused. Two complements are fine, as they
        // really do cancel.
        DWORD m = (a | sel) & (kComp | kRep);
        if (m == (kComp | kRep) || ((a & kRep) && (sel & kRep))) return FALSE;
    }
    return bAny;
}

// Stage i + 1's CURRENT arguments replaced by `sel`, keeping `nibble` (CURRENT or the selected one).
VOID vForwardSelected(D3DCONTEXT* ctx, ULONG i, DWORD sel, BOOL bKeepCurrent) {
    DWORD* n = st(ctx, i + 1);
    for (int k : {D3DTSS_COLORARG1, D3DTSS_COLORARG2}) {
        if (nib(n[k]) != D3DTA_CURRENT) continue;
        // XOR merges the modifiers: CURRENT complemented, fed by TFACTOR complemented, becomes
        // plain TFACTOR. It is only right after bNextTakesCurrent has agreed. Bits outside the
        // source and these two modifiers stay as the next stage had them.
        DWORD mods = ((n[k] ^ sel) & (kComp | kRep)) | (n[k] & ~(kSel | kComp | kRep));
        n[k] = mods | (bKeepCurrent ? D3DTA_CURRENT : nib(sel));
    }
}

BOOL bReadsTexture(D3DCONTEXT* ctx, ULONG i) {
    const DWORD* s = st(ctx, i);
    // Only colour is considered, and a selecting operation counts just the argument it selects. A
    // stage can thus name a texture in its unused argument and still count as reading none.
    DWORD op = s[D3DTSS_COLOROP];
    if (op == D3DTOP_DISABLE) return FALSE;
    if (op == D3DTOP_SELECTARG1) return nib(s[D3DTSS_COLORARG1]) == D3DTA_TEXTURE;
    if (op == D3DTOP_SELECTARG2) return nib(s[D3DTSS_COLORARG2]) == D3DTA_TEXTURE;
    return nib(s[D3DTSS_COLORARG1]) == D3DTA_TEXTURE || nib(s[D3DTSS_COLORARG2]) == D3DTA_TEXTURE;
}

// Exactly one colour argument is CURRENT as it stands: the other one in *pOther.
BOOL bCombinesCurrent(D3DCONTEXT* ctx, ULONG i, DWORD* pOther) {
    if (i >= ctx->cStages) return FALSE;
    const DWORD a = st(ctx, i)[D3DTSS_COLORARG1], b = st(ctx, i)[D3DTSS_COLORARG2];
    // The exact comparison rejects a CURRENT with modifiers, because the fused forms have no place
    // for them. *pOther is written only when the answer is TRUE.
    if (a == D3DTA_CURRENT && nib(b) != D3DTA_CURRENT) return *pOther = b, TRUE;
    if (b == D3DTA_CURRENT && nib(a) != D3DTA_CURRENT) return *pOther = a, TRUE;
    return FALSE;
}

VOID vSwapTextureFirst(DWORD* s, int op, int a1, int a2) {
    if (nib(s[a2]) != D3DTA_TEXTURE) return;
    std::swap(s[a1], s[a2]);
    if (s[op] == D3DTOP_SELECTARG2) s[op] = D3DTOP_SELECTARG1;
}

// Sequences of two or three stages the blend unit draws as one.
VOID vD3dFuseStages(D3DCONTEXT* ctx) {
    for (ULONG i = 0; i < ctx->cStages; ++i) {
        // t1 is the first stage from i on that reads a texture, and t2 the first after it that
        // reads a different one. A fused stage has room for one texture only.
        LONG t1 = -1, t2 = -1;
        for (ULONG k = i; k < ctx->cStages; ++k) {
            if (!bReadsTexture(ctx, k)) continue;
            if (t1 < 0) t1 = LONG(k);
            else if (st(ctx, k)[D3DTSS_TEXTUREMAP] != st(ctx, ULONG(t1))[D3DTSS_TEXTUREMAP]) {
                t2 = LONG(k);
                break;
            }
        }
        // With t2 at i + 1 the pair would need two textures, so it is left alone. Texture A in
        // stage i, diffuse in the next and texture B in the third gives a distance of 2, and the
        // first two may be fused.
        if (t2 >= 0 && t2 - LONG(i) < 2) continue;
        DWORD other1 = 0, other2 = 0;
        // The second stage has to take the first one's result as a plain argument; its other
        // argument becomes the extra input of the fused stage.
        if (!bCombinesCurrent(ctx, i + 1, &other1)) continue;
        const DWORD op0 = st(ctx, i)[D3DTSS_COLOROP], op1 = st(ctx, i + 1)[D3DTSS_COLOROP];
        DWORD code = 0;
        ULONG n = 2;
        // The codes from 100 up are private operations stored in COLOROP. 100 and 101 are a sum or
        // difference that is then multiplied, and adding 5 marks the form with a final addition.
        // 102 to 104 are a sum, difference or product followed by an addition.
        if (op1 == D3DTOP_MODULATE && (op0 == D3DTOP_ADD || op0 == D3DTOP_SUBTRACT)) {
            code = op0 == D3DTOP_ADD ? 100 : 101;
            if (i + 2 < ctx->cStages && st(ctx, i + 2)[D3DTSS_COLOROP] == D3DTOP_ADD && bCombinesCurrent(ctx, i + 2, &other2) &&
                t2 >= 0 && t2 - LONG(i) > 3)
                code += 5, n = 3;
        } else if (op1 == D3DTOP_ADD) {
            code = op0 == D3DTOP_ADD ? 102 : op0 == D3DTOP_SUBTRACT ? 103 : op0 == D3DTOP_MODULATE ? 104 : 0;
        }
        if (!code) continue;
        BOOL bAlphaOff = TRUE;
        // Only stage i's alpha operation survives the fusion, so the stages folded into it must
        // not have one of their own.
        for (ULONG k = i + 1; k < i + n; ++k) bAlphaOff &= st(ctx, k)[D3DTSS_ALPHAOP] == D3DTOP_DISABLE;
        if (!bAlphaOff) continue;
        DWORD* s = st(ctx, i);
        DWORD* f = ctx->adwFusedArg[i];
        // The slots have fixed roles: f[0] and f[1] are added or subtracted, f[2] multiplies and
        // f[3] is added last. DIFFUSE + TFACTOR, then times TEXTURE, gives code 100 with those
        // three in f[0] to f[2]. A product plus a term starts at f[1], leaving f[0] unused.
        if (code == 104) {
            f[1] = s[D3DTSS_COLORARG1], f[2] = s[D3DTSS_COLORARG2], f[3] = other1;
        } else {
            f[0] = s[D3DTSS_COLORARG1], f[1] = s[D3DTSS_COLORARG2];
            if (code == 102 || code == 103) f[3] = other1;
            else f[2] = other1, f[3] = n == 3 ? other2 : f[3];
        }
        s[D3DTSS_COLOROP] = code;
        // The texture may have belonged to a stage that is about to be folded away, so its handle
        // and coordinate index move into stage i before the removal.
        if (t1 >= 0 && ULONG(t1) <= i + n - 1) {
            s[D3DTSS_TEXTUREMAP] = st(ctx, ULONG(t1))[D3DTSS_TEXTUREMAP];
            s[D3DTSS_TEXCOORDINDEX] = st(ctx, ULONG(t1))[D3DTSS_TEXCOORDINDEX];
        }
        vRemove(ctx, i + 1, n - 1);
    }
}

VOID vMergeStages(D3DCONTEXT* ctx) {
    // The walk goes from the last stage down, so removing a stage does not shift those still to be
    // visited.
    for (LONG i = LONG(ctx->cStages) - 1; i >= 1; --i) {
        const ULONG u = ULONG(i);
        // A stage right behind a bump stage is kept, since the bump stage acts on the coordinates
        // of the stage that follows it.
        if (u >= ctx->cStages || bBumpOp(st(ctx, u - 1)[D3DTSS_COLOROP])) continue;
        const DWORD* s = st(ctx, u);
        DWORD op = s[D3DTSS_COLOROP];
        if (!bSelect(op)) continue;
        const DWORD sel = op == D3DTOP_SELECTARG1 ? s[D3DTSS_COLORARG1] : s[D3DTSS_COLORARG2];
        if (nib(sel) == D3DTA_CURRENT) {
            // A stage that only hands CURRENT on adds at most modifiers. These move into the next
            // stage's arguments and the stage goes, provided that no one needs its alpha.
            if (bIgnoresCurrentAlpha(ctx, u + 1) && bNextTakesCurrent(ctx, u, sel)) {
                vForwardSelected(ctx, u, sel, TRUE);
                vRemove(ctx, u, 1);
            }
        } else if (nib(sel) == D3DTA_TEXTURE) {
            // Selecting a texture makes the colour before it dead. If the alpha before it is not
            // needed either, this stage becomes stage 0, and nothing is left below it to visit.
            if (bIgnoresCurrentAlpha(ctx, u) && s[D3DTSS_TEXTUREMAP]) {
                vRemove(ctx, 0, u);
                return;
            }
        } else if (bIgnoresCurrentAlpha(ctx, u + 1) && bNextTakesCurrent(ctx, u, sel)) {
            // The selected source, such as diffuse, does not depend on earlier stages, so the next
            // stage can read it directly. MODULATE(TEXTURE, CURRENT) after a stage selecting
            // DIFFUSE becomes MODULATE(TEXTURE, DIFFUSE), and everything up to and including the
            // selecting stage is removed.
            vForwardSelected(ctx, u, sel, FALSE);
            vRemove(ctx, 0, u + 1);
            return;
        }
    }
}

// Unit 0 or 1 from stage s: the texture-set, filter, blend words and border of the compiled stage.
VOID vLoadUnit(D3DCONTEXT* ctx, ULONG unit, ULONG s, BYTE* regs) {
    ULONG* img = ctx->aulImage;
    const ULONG* r = ctx->aulStageRegs[s];
    const ULONG set = unit ? IMG_TEXSET1 : IMG_TEXSET0, filter = unit ? IMG_FILTER1 : IMG_FILTER0;
    const ULONG cblend = unit ? IMG_CBLEND1 : IMG_CBLEND0, ablend = unit ? IMG_ABLEND1 : IMG_ABLEND0;
    // Only bits 16 to 23 here and bits 4 to 17 of the filter word come from the stage. The
    // remaining bits of both words are kept.
    img[set] = (img[set] & ~0x00FF0000u) | (r[R_SET] & 0x00FF0000);
    img[filter] = (img[filter] & ~0x0003FFF0u) | (r[R_FILTER] & 0x0003FFF0);
    img[cblend] = r[R_COLOR];
    img[ablend] = r[R_ALPHA];
    // The blend words are offered to the hardware right away, while the other words changed here
    // wait in the image for vD3dUploadHwState at the end of the pass setup.
    vUploadIfChanged(ctx, regs, cblend);
    vUploadIfChanged(ctx, regs, ablend);
    img[unit ? IMG_BORDER1 : IMG_BORDER0] = st(ctx, s)[D3DTSS_BORDERCOLOR];
}

VOID vSetColorOnly(D3DCONTEXT* ctx, BOOL on) {
    ULONG& e = ctx->aulImage[IMG_ENGINE];
    e = on ? e | 0x400 : e & ~0x400u;
}

VOID vCoordSlotsOff(D3DCONTEXT* ctx) {
    // Each pass starts with all slots unused and then fills those its textures need, so no
    // coordinate set is carried over from the pass before.
    for (ULONG& c : ctx->aulCoordSlot) c = kNone;
}

ULONG ulCoordIndex(D3DCONTEXT* ctx, ULONG s) { return st(ctx, s)[D3DTSS_TEXCOORDINDEX] & 0xFFFF; }

// Float states are stored as raw bits in DWORD slots, so they are reinterpreted, not converted.
float fState(D3DCONTEXT* ctx, ULONG s, ULONG state) { return std::bit_cast<float>(st(ctx, s)[state]); }

// The bump-unit images from bump stage s (`flUnit1`: it perturbs unit 1), and the unit loaded with its
// map when the stage after it draws a texture.
VOID vSetupBumpStage(D3DCONTEXT* ctx, ULONG s, ULONG flUnit1, BYTE* regs, ULONG* pcTextures) {
    const PDEV* p = ctx->ppdev;
    const BOOL bFine = p->ulChipCode == 16 || (p->ulChipCode == 14 && p->ulRevision == 0x30);
    const ULONG frac = bFine ? 10 : 7;
    // Matrix entries are cut to 14 bits, which lets two of them share a word at bits 0 and 16.
    auto fixed = [&](ULONG state) { return static_cast<ULONG>(lFloatToFixed(fState(ctx, s, state), frac)) & 0x3FFF; };
    const float scale = fState(ctx, s, D3DTSS_BUMPENVLSCALE);
    ULONG* img = ctx->aulImage;
    // After the final shift the scale occupies bits 13 to 22 and the offset starts at bit 23, so
    // only the offset's low nine bits remain in the 32-bit word.
    img[IMG_BUMP + 1] = ((static_cast<ULONG>(lFloatToFixed(scale, 5)) & 0x3FF) |
                         (static_cast<ULONG>(lFloatToFixed(fState(ctx, s, D3DTSS_BUMPENVLOFFSET), 8)) & 0x3FFFFF) << 10)
                        << 13;
    // Bit 31 is free because the upper matrix entry ends at bit 29. The chips with the finer
    // fraction use it to carry the sign of the scale.
    img[IMG_BUMP + 2] = fixed(D3DTSS_BUMPENVMAT10) << 16 | fixed(D3DTSS_BUMPENVMAT00) | (bFine && scale < 0 ? 0x80000000u : 0);
    img[IMG_BUMP + 3] = fixed(D3DTSS_BUMPENVMAT11) << 16 | fixed(D3DTSS_BUMPENVMAT01);
    img[IMG_BUMP] = ctx->aulStageRegs[s][R_SET] | ctx->aulStageRegs[s][R_FILTER] | flUnit1;
    const ULONG handle = st(ctx, s)[D3DTSS_TEXTUREMAP];
    const BOOL bNextTextured = s + 1 < ctx->cStages && st(ctx, s + 1)[D3DTSS_TEXTUREMAP];
    // The map is loaded only when it exists and the following stage has a texture to disturb. Only
    // a successful load claims coordinate slot 2 and counts as a texture.
    if (handle && bNextTextured && bLoadBumpUnit(handle, ctx, regs)) {
        ctx->aulCoordSlot[2] = ulCoordIndex(ctx, s);
        ++*pcTextures;
    }
}
}  // namespace

// Compilation starts afresh from the application's stages each time. The changed flag is left set,
// because vD3dBuildStageRegisters has to run next and tests the same flag; the pass setup clears
// it.
VOID vD3dCompileTextureStages(D3DCONTEXT* ctx) {
    if (!(ctx->ulD3dStateFlags & D3DSF_STAGES_CHANGED)) return;
    std::memcpy(ctx->adwHwStage, ctx->adwStageState, sizeof ctx->adwHwStage);
    // A stage never given an operation (0, as a new context holds) ends the stages like DISABLE:
    // drawn as passes, such stages would paint over what the stages before them made.
    ULONG n = 0;
    while (n < D3D_STAGES && st(ctx, n)[D3DTSS_COLOROP] != D3DTOP_DISABLE && st(ctx, n)[D3DTSS_COLOROP] != 0) ++n;
    ctx->cStages = n;
    // Alpha is switched off along with colour so that the look-ahead past the last stage finds
    // nothing there that needs CURRENT.
    for (ULONG i = n; i < D3D_STAGES; ++i) st(ctx, i)[D3DTSS_COLOROP] = st(ctx, i)[D3DTSS_ALPHAOP] = D3DTOP_DISABLE;
    if (st(ctx, 0)[D3DTSS_COLOROP] == D3DTOP_DOTPRODUCT3) {
        // The dot product needs its first argument alone in a stage of its own.
        ULONG last = std::min<ULONG>(ctx->cStages, D3D_STAGES - 1);
        // Copying from the top down keeps each stage from being overwritten before it has moved.
        // With all slots in use the last stage falls off the end.
        for (ULONG i = last; i >= 1; --i) std::memcpy(st(ctx, i), st(ctx, i - 1), sizeof ctx->adwHwStage[i]);
        ctx->cStages = std::min<ULONG>(ctx->cStages + 1, D3D_STAGES);
        // Code 108 marks the added stage, which carries the dot product's second argument.
        // DOTPRODUCT3(TEXTURE, TFACTOR) becomes a 108 stage with TFACTOR, followed by
        // DOTPRODUCT3(TEXTURE, CURRENT).
        st(ctx, 0)[D3DTSS_COLOROP] = 108;
        st(ctx, 0)[D3DTSS_COLORARG1] = st(ctx, 1)[D3DTSS_COLORARG2];
        st(ctx, 1)[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    } else if (st(ctx, 0)[D3DTSS_COLOROP] == D3DTOP_SELECTARG1 && st(ctx, 1)[D3DTSS_COLOROP] == D3DTOP_DOTPRODUCT3) {
        // Here the application already supplies a selecting stage in front of the dot product, so
        // it is only marked with its own code and no stage is added.
        st(ctx, 0)[D3DTSS_COLOROP] = 107;
    }
    for (ULONG i = 0; i < ctx->cStages; ++i) {
        vSwapTextureFirst(st(ctx, i), D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2);
        vSwapTextureFirst(st(ctx, i), D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2);
    }
    // A stage that reads nothing of what came before makes the stages before it dead, but for a bump
    // stage right before it, which still moves its coordinates.
    for (LONG i = LONG(ctx->cStages) - 1; i >= 1; --i) {
        const DWORD* s = st(ctx, ULONG(i));
        if (nib(s[D3DTSS_COLORARG1]) != D3DTA_CURRENT && nib(s[D3DTSS_COLORARG2]) != D3DTA_CURRENT &&
            bIgnoresCurrentAlpha(ctx, ULONG(i))) {
            // If stage 2 ignores what came before, stages 0 and 1 go. If stage 1 is a bump stage,
            // only stage 0 goes and the bump stage becomes the new stage 0.
            vRemove(ctx, 0, ULONG(i) - (bBumpOp(st(ctx, ULONG(i) - 1)[D3DTSS_COLOROP]) ? 1 : 0));
            // The search runs from the last stage down, so the first hit already removes all that
            // can be removed this way.
            break;
        }
    }
    // Merging comes first because it works on the plain selecting operations and brings stages
    // next to each other that the fusion can then combine.
    vMergeStages(ctx);
    vD3dFuseStages(ctx);
}

VOID vD3dBuildStageRegisters(D3DCONTEXT* ctx) {
    if (!(ctx->ulD3dStateFlags & D3DSF_STAGES_CHANGED)) return;
    ctx->aulImage[IMG_ENGINE2] &= ~0x40u;
    // Two stages fit the texture units, and a bump stage found among them adds one, since it uses
    // the bump unit instead. With a bump stage at 0, stages 1 and 2 go to the units and stage 3 is
    // the first further pass.
    ULONG units = 2;
    for (ULONG i = 0; i < D3D_STAGES; ++i) {
        ULONG* r = ctx->aulStageRegs[i];
        if (i < units && bIsBumpStage(ctx, i)) {
            ++units;
            r[R_SET] = ulBumpAddressBits(ctx, i);
            r[R_FILTER] = ulBumpFilterBit(ctx, i);
            continue;
        }
        // Stages meant for the units are built even when disabled, because the first pass normally
        // loads both units. Beyond them only stages in use need words.
        if (i >= units && i >= ctx->cStages) break;
        r[R_SET] = ulTexAddressBits(ctx, i);
        r[R_FILTER] = ulTexFilterBits(ctx, i);
        if (i < units) {
            r[R_COLOR] = ulColorBlendReg(ctx, i);
            r[R_ALPHA] = ulAlphaBlendReg(ctx, i);
        } else {
            // A further pass starts from the application's blend factors and enable bit.
            // vPassColorBlend gets the addresses of both, so it can change them for the stage's
            // operation.
            r[R_FBBLEND] = ctx->ulBlendCopy;
            r[R_ENABLE] = ctx->ulAlphaBlendCopy;
            vPassColorBlend(ctx, i, &r[R_COLOR], &r[R_FBBLEND], &r[R_ENABLE]);
            r[R_ALPHA] = ulPassAlphaBlendReg(ctx, i);
        }
    }
}

BOOL bD3dSetupFirstPass(D3DCONTEXT* ctx, USHORT* pusStage) {
    ULONG* img = ctx->aulImage;
    BYTE* regs = pj3DRegs(ctx->ppdev);
    // On entry *pusStage is the stage to start from. On return the stage after it is the one unit
    // 1 was given and the one after that is the first left for a further pass. Plain stages from 0
    // return 0; a bump stage in either position returns 1.
    ULONG s = *pusStage;
    ctx->ulD3dStateFlags &= ~D3DSF_PASS_FURTHER;
    vCoordSlotsOff(ctx);
    ULONG textures = 0;
    img[IMG_ENGINE] &= ~0x100u;  // on again only for a bump map loaded below
    // A leading bump stage goes to the bump unit, and s moves on so that unit 0 gets the stage it
    // perturbs.
    if (s < D3D_STAGES && ctx->abBumpStage[s]) vSetupBumpStage(ctx, s++, 0, regs, &textures);
    // Bit 4 is the one D3DRS_SPECULARENABLE controls. Three queue entries are reserved for the
    // three register writes that follow.
    if (img[IMG_ENGINE] & 0x10) {
        gpfnQueueReserve(3);
        for (ULONG slot : {0x8800u, 0x8830u, 0x8860u}) vReg32(regs + slot, 0);
    }
    // An earlier bD3dSetupNextPass may have left its own blend enable and factors in the image, so
    // the application's values are put back from the copies.
    img[IMG_ENGINE] = (img[IMG_ENGINE] & ~0x02u) | (ctx->ulAlphaBlendCopy & 0x02);
    img[IMG_FBBLEND] = (img[IMG_FBBLEND] & ~0xFFu) | (ctx->ulBlendCopy & 0xFF);
    vLoadUnit(ctx, 0, s, regs);
    ctx->hTexture0 = st(ctx, s)[D3DTSS_TEXTUREMAP];
    const BOOL bNext = s + 1 < ctx->cStages;
    // The clamp keeps the look-ahead inside the stage array when s is the last slot; bNext tells
    // whether the stage is really in use.
    ULONG s1 = std::min<ULONG>(s + 1, D3D_STAGES - 1);
    if (ctx->hTexture0) {
        ctx->aulCoordSlot[0] = ulCoordIndex(ctx, s);
        ++textures;
    } else if (!st(ctx, s1)[D3DTSS_TEXTUREMAP] || !bNext) {
        // The colour-only bit is decided here only when neither of the two stages brings a
        // texture.
        vSetColorOnly(ctx, bStageIsColorOnly(ctx, s) || (bNext && bStageIsColorOnly(ctx, s1)));
    }
    ctx->ulD3dStateFlags &= ~D3DSF_PASS_FIRST;
    if (s + 1 < D3D_STAGES && ctx->abBumpStage[s + 1]) {
        // The bump stage sits between the two drawn stages, so s steps onto it and s1 is taken
        // again as the stage behind it.
        vSetupBumpStage(ctx, ++s, 0x08000000, regs, &textures);
        s1 = std::min<ULONG>(s + 1, D3D_STAGES - 1);
    }
    if (s + 1 < D3D_STAGES) {
        vLoadUnit(ctx, 1, s1, regs);
        ctx->hTexture1 = st(ctx, s1)[D3DTSS_TEXTUREMAP];
        if (st(ctx, s1)[D3DTSS_COLOROP] != D3DTOP_DISABLE && ctx->hTexture1) {
            ctx->aulCoordSlot[1] = ulCoordIndex(ctx, s1);
            ++textures;
            // A stage that needs only vertex data borrows unit 1's texture and coordinates. The
            // texture then counts twice: diffuse in stage 0 and a texture in stage 1 give a count
            // of 2.
            if (!st(ctx, s)[D3DTSS_TEXTUREMAP] && bStageArgsVertexOnly(ctx, s)) {
                // Unit 0 has no texture of its own: it reads unit 1's.
                ctx->ulD3dStateFlags |= D3DSF_PASS_FIRST;
                st(ctx, s)[D3DTSS_TEXTUREMAP] = ctx->hTexture0 = ctx->hTexture1;
                ctx->aulCoordSlot[0] = ulCoordIndex(ctx, s1);
                ++textures;
            }
        }
    } else {
        ctx->hTexture1 = 0;
    }
    // Bits 12 to 15 hold the number of textures, so this has to wait until both units and the bump
    // unit are settled.
    img[IMG_ENGINE] = (img[IMG_ENGINE] & ~0xF000u) | textures << 12;
    // If stages remain, the changed flag stays up and bD3dSetupNextPass clears it.
    if (s + 2 >= ctx->cStages) ctx->ulD3dStateFlags &= ~D3DSF_STAGES_CHANGED;
    *pusStage = static_cast<USHORT>(s);
    vD3dUploadHwState(ctx, regs);
    return TRUE;
}

BOOL bD3dSetupNextPass(D3DCONTEXT* ctx, USHORT usStage) {
    const ULONG s = usStage;
    // FALSE tells the caller that no stage is left to draw. Nothing has been changed at that
    // point.
    if (s >= ctx->cStages) return FALSE;
    ULONG* img = ctx->aulImage;
    BYTE* regs = pj3DRegs(ctx->ppdev);
    const ULONG* r = ctx->aulStageRegs[s];
    ctx->ulD3dStateFlags |= D3DSF_PASS_FURTHER;
    vCoordSlotsOff(ctx);
    // The bump unit serves the first pass's units only.
    img[IMG_ENGINE] = (img[IMG_ENGINE] & ~0x102u) | (r[R_ENABLE] & 0x02);
    // These factors come from the words built for this stage, not from the application's state,
    // which is why the first pass has to restore its own.
    img[IMG_FBBLEND] = (img[IMG_FBBLEND] & ~0xFFu) | (r[R_FBBLEND] & 0xFF);
    img[IMG_TEXSET0] = (img[IMG_TEXSET0] & ~0x00FF0000u) | (r[R_SET] & 0x00FF0000);
    img[IMG_FILTER0] = (img[IMG_FILTER0] & ~0x3C000u) | (r[R_FILTER] & 0x3C000);
    img[IMG_CBLEND0] = r[R_COLOR];
    img[IMG_ABLEND0] = r[R_ALPHA];
    vUploadIfChanged(ctx, regs, IMG_CBLEND0);
    vUploadIfChanged(ctx, regs, IMG_ABLEND0);
    img[IMG_BORDER0] = st(ctx, s)[D3DTSS_BORDERCOLOR];
    ctx->hTexture0 = st(ctx, s)[D3DTSS_TEXTUREMAP];
    if (ctx->hTexture0) ctx->aulCoordSlot[0] = ulCoordIndex(ctx, s);
    else vSetColorOnly(ctx, bStageIsColorOnly(ctx, s));
    ctx->hTexture1 = 0;
    img[IMG_ENGINE] = (img[IMG_ENGINE] & ~0xF000u) | 0x1000;
    // Unit 1 passes what unit 0 made.
    gpfnQueueReserve(2);
    img[IMG_CBLEND1] = 0x294B4000, img[IMG_ABLEND1] = 0x333A0000;
    // These two writes go straight to the registers, so room for both is reserved first and the
    // shared shadow is then set by hand to match what the hardware holds.
    vReg32(regs + gausImageReg[IMG_CBLEND1], img[IMG_CBLEND1]);
    vReg32(regs + gausImageReg[IMG_ABLEND1], img[IMG_ABLEND1]);
    ULONG* shadow = ctx->ppdev->pGlobal->aulShadow3D;
    shadow[IMG_CBLEND1] = img[IMG_CBLEND1], shadow[IMG_ABLEND1] = img[IMG_ABLEND1];
    ctx->ulD3dStateFlags &= ~D3DSF_STAGES_CHANGED;
    vD3dUploadHwState(ctx, regs);
    // The wrap bits replace the top six bits of the engine word in the shadow only, leaving the
    // context's image alone. This must come after the upload, which works from the image.
    shadow[IMG_ENGINE] = (shadow[IMG_ENGINE] & 0x03FFFFFF) | ulTexWrapBits(ctx);
    vWriteEngineReg(regs + gausImageReg[IMG_ENGINE], shadow[IMG_ENGINE]);
    return TRUE;
}

namespace {
BOOL bIn(DWORD v, std::initializer_list<DWORD> set) {
    for (DWORD s : set)
        if (v == s) return TRUE;
    return FALSE;
}
constexpr DWORD DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT, TEX = D3DTA_TEXTURE, TFA = D3DTA_TFACTOR;
BOOL bBothMods(DWORD a) { return (a & (kComp | kRep)) == (kComp | kRep); }

// One of the stages the units draw: colour and alpha operations with their arguments.
HRESULT hrCheckUnitStage(const DWORD* s, ULONG i, ULONG* pUnits) {
    // Nothing precedes stage 0, so CURRENT there is checked as DIFFUSE with its modifiers kept.
    auto arg = [&](DWORD a) { return i == 0 && nib(a) == CUR ? (a & ~kSel) | DIF : a; };
    const DWORD op = s[D3DTSS_COLOROP], c1 = arg(s[D3DTSS_COLORARG1]), c2 = arg(s[D3DTSS_COLORARG2]);
    // A texture is accepted as the first argument only; the second may be diffuse, CURRENT or the
    // texture factor. The alpha arguments below follow the same split.
    BOOL ok1 = bIn(nib(c1), {DIF, CUR, TEX, TFA}), ok2 = bIn(nib(c2), {DIF, CUR, TFA});
    switch (op) {
    case D3DTOP_SELECTARG1: if (!ok1) return D3DERR_UNSUPPORTEDCOLORARG; break;
    case D3DTOP_SELECTARG2: if (!ok2) return D3DERR_UNSUPPORTEDCOLORARG; break;
    // A bump stage takes up neither texture unit, so the caller's limit grows by one and its loop
    // checks one more stage with these rules.
    case D3DTOP_BUMPENVMAP: case D3DTOP_BUMPENVMAPLUMINANCE: ++*pUnits; break;
    default:
        if (op >= D3DTOP_MODULATE && op <= D3DTOP_BLENDCURRENTALPHA) {
            if (!ok1 || !ok2 || bBothMods(c1) || bBothMods(c2)) return D3DERR_UNSUPPORTEDCOLORARG;
        } else if ((op >= D3DTOP_MODULATEALPHA_ADDCOLOR && op <= D3DTOP_MODULATEINVCOLOR_ADDALPHA) || op == D3DTOP_DOTPRODUCT3) {
            // These operations use alpha in a role of their own or take a dot product, so
            // replicated alpha is refused for either argument, even without a complement.
            if (!ok1 || !ok2 || (c1 & kRep) || (c2 & kRep)) return D3DERR_UNSUPPORTEDCOLORARG;
        } else {
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        }
    }
    const DWORD aop = s[D3DTSS_ALPHAOP], a1 = arg(s[D3DTSS_ALPHAARG1]), a2 = arg(s[D3DTSS_ALPHAARG2]);
    BOOL okA1 = bIn(nib(a1), {DIF, CUR, TEX, TFA}), okA2 = bIn(nib(a2), {DIF, CUR, TFA});
    if (aop == D3DTOP_DISABLE) return D3D_OK;
    if (aop == 0 || aop > D3DTOP_BLENDCURRENTALPHA) return D3DERR_UNSUPPORTEDALPHAOPERATION;
    if (aop == D3DTOP_SELECTARG1) return okA1 && !(a1 & kRep) ? D3D_OK : D3DERR_UNSUPPORTEDALPHAARG;
    if (aop == D3DTOP_SELECTARG2) return okA2 && !(a2 & kRep) ? D3D_OK : D3DERR_UNSUPPORTEDALPHAARG;
    return okA1 && okA2 && !(a1 & kRep) && !(a2 & kRep) ? D3D_OK : D3DERR_UNSUPPORTEDALPHAARG;
}

// A stage drawn as a further pass, blended into what the frame buffer holds.
HRESULT hrCheckPassStage(const DWORD* s) {
    const DWORD op = s[D3DTSS_COLOROP], c1 = s[D3DTSS_COLORARG1], c2 = s[D3DTSS_COLORARG2];
    // The range check is only a first sieve. Operations inside it that the switch does not list,
    // such as SUBTRACT, are refused by its default case.
    if (op < D3DTOP_SELECTARG1 || op > D3DTOP_MODULATEINVALPHA_ADDCOLOR) return D3DERR_UNSUPPORTEDCOLOROPERATION;
    const BOOL plain1 = bIn(nib(c1), {DIF, TEX}) || c1 == CUR, plain2 = bIn(nib(c2), {DIF, TFA}) || c2 == CUR;
    const BOOL mods = bBothMods(c1) || bBothMods(c2);
    const DWORD aop = s[D3DTSS_ALPHAOP], a1 = s[D3DTSS_ALPHAARG1], a2 = s[D3DTSS_ALPHAARG2];
    // This asks whether the alpha operation passes on exactly the given source, with no modifiers.
    auto selects = [&](DWORD what) {
        return (aop == D3DTOP_SELECTARG1 && a1 == what) || (aop == D3DTOP_SELECTARG2 && a2 == what);
    };
    switch (op) {
    case D3DTOP_SELECTARG1: case D3DTOP_SELECTARG2: break;
    case D3DTOP_MODULATE:
        // MODULATE is the one operation here that also accepts a complemented CURRENT.
        if (!(plain1 || c1 == (CUR | kComp)) || !(plain2 || c2 == (CUR | kComp)) || mods) return D3DERR_UNSUPPORTEDCOLORARG;
        break;
    case D3DTOP_MODULATE2X: case D3DTOP_ADD: case D3DTOP_ADDSMOOTH: case D3DTOP_BLENDCURRENTALPHA:
        if (!plain1 || !plain2 || mods) return D3DERR_UNSUPPORTEDCOLORARG;
        break;
    case D3DTOP_BLENDDIFFUSEALPHA: case D3DTOP_BLENDTEXTUREALPHA: case D3DTOP_BLENDTEXTUREALPHAPM:
        if (!plain1 || !plain2 || mods) return D3DERR_UNSUPPORTEDCOLORARG;
        // The blend weight has to be the alpha this pass puts out, so BLENDTEXTUREALPHA is
        // accepted only if the alpha operation selects the plain texture alpha.
        if (!selects(op == D3DTOP_BLENDDIFFUSEALPHA ? DIF : TEX)) return D3DERR_UNSUPPORTEDALPHAARG;
        break;
    case D3DTOP_MODULATEALPHA_ADDCOLOR: case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
        if (!plain1 || !plain2) return D3DERR_UNSUPPORTEDCOLORARG;
        if (c1 == CUR || c2 == CUR) {
            // When one argument is CURRENT, the alpha operation has to select the other: CURRENT
            // with DIFFUSE needs an alpha selection of DIFFUSE.
            if (!selects(c1 == CUR ? c2 : c1)) return D3DERR_UNSUPPORTEDALPHAARG;
        } else if (mods) {
            return D3DERR_UNSUPPORTEDCOLORARG;
        }
        break;
    default: return D3DERR_UNSUPPORTEDCOLOROPERATION;
    }
    if (aop == D3DTOP_DISABLE) return D3D_OK;
    if (aop == 0 || aop > D3DTOP_BLENDCURRENTALPHA) return D3DERR_UNSUPPORTEDALPHAOPERATION;
    const BOOL okA1 = bIn(nib(a1), {DIF, TEX}) && !(a1 & kRep), okA2 = bIn(nib(a2), {DIF, TEX}) && !(a2 & kRep);
    if (aop == D3DTOP_SELECTARG1) return okA1 ? D3D_OK : D3DERR_UNSUPPORTEDALPHAARG;
    if (aop == D3DTOP_SELECTARG2) return okA2 ? D3D_OK : D3DERR_UNSUPPORTEDALPHAARG;
    // Two-argument alpha operations take a second argument from diffuse or the texture factor
    // only, although SELECTARG2 also allows the texture.
    const BOOL okB2 = bIn(nib(a2), {DIF, TFA}) && !(a2 & kRep);
    return okA1 && okB2 ? D3D_OK : D3DERR_UNSUPPORTEDALPHAARG;
}
}  // namespace

// The check reads the application's stages and leaves the context as it is. The verdict goes into
// ddrval, while the return value is DDHAL_DRIVER_HANDLED in every case.
DWORD APIENTRY D3dValidateTextureStageState(LPD3DNTHAL_VALIDATETEXTURESTAGESTATEDATA pData) {
    const ULONG_PTR h = pData->dwhContext;
    // Handle 0 is not a valid context, and the range is tested before the handle is used as an
    // index.
    if (!h || h >= D3D_MAX_CONTEXTS || !gabContextInUse[h]) {
        pData->ddrval = D3DHAL_CONTEXT_BAD;
        return DDHAL_DRIVER_HANDLED;
    }
    D3DCONTEXT* ctx = &gD3DContexts[h];
    pData->dwNumPasses = 1;
    pData->ddrval = D3D_OK;
    ULONG units = 2, i = 0;
    // units can grow inside the loop through hrCheckUnitStage. Four plain stages mean two in the
    // units and two more passes, so dwNumPasses ends at 3; with a bump stage first it ends at 2.
    for (; i < units && i < D3D_STAGES; ++i) {
        const DWORD* s = ctx->adwStageState[i];
        if (s[D3DTSS_COLOROP] == D3DTOP_DISABLE) return DDHAL_DRIVER_HANDLED;
        HRESULT hr = hrCheckUnitStage(s, i, &units);
        // The coordinate index is tested only when the number of sets is known and the stage names
        // a texture. With one set, index 0 passes and index 1 is a conflict.
        if (hr == D3D_OK && ctx->ulTexCoordCount &&
            (nib(s[D3DTSS_COLORARG1]) == TEX || nib(s[D3DTSS_COLORARG2]) == TEX) &&
            (s[D3DTSS_TEXCOORDINDEX] & 0xFFFF) >= ctx->ulTexCoordCount)
            hr = D3DERR_CONFLICTINGRENDERSTATE;
        if (hr != D3D_OK) {
            pData->ddrval = hr;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    for (; i < D3D_STAGES; ++i) {
        const DWORD* s = ctx->adwStageState[i];
        if (s[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        HRESULT hr = hrCheckPassStage(s);
        if (hr != D3D_OK) {
            pData->ddrval = hr;
            return DDHAL_DRIVER_HANDLED;
        }
        // Each accepted stage beyond the units costs one pass. On a refusal the count stays at the
        // passes accepted so far.
        ++pData->dwNumPasses;
    }
    return DDHAL_DRIVER_HANDLED;
}
