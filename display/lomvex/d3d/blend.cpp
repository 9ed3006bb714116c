// The texture-stage states of a compiled stage as the engine's units take them: the colour and alpha
// words of the two blend units, the frame-buffer blend of a stage drawn as a further pass, the
// address, filter and wrap bits, the bump stage, and the fix-ups made just before drawing.
#include <bit>

#include "lomvex/d3d/d3d.h"

namespace {
// Operand source codes.
enum : ULONG { SRC_HALF = 0, SRC_ONE = 1, SRC_TFACTOR = 2, SRC_DIFFUSE = 3, SRC_CURRENT = 5, SRC_TEX0 = 6, SRC_TEX1 = 7 };

// One input of a blend unit: a source code, whether its alpha is spread over the colour channels,
// and whether it is complemented.
struct OPERAND {
    ULONG src;
    BOOL bAlpha, bComp;
};

// What an operand of a table row takes.
enum : UCHAR { O_X, O_Y, O_XA, O_F0, O_F1, O_F2, O_F3, O_ONE, O_ZERO, O_HALF, O_DIFFA, O_TA, O_TFA, O_CURA };
// Counts O_X to O_F3, which is 7. These kinds index the argument array directly; the kinds after
// O_F3 are constants or fixed sources and must stay behind it in the enum.
constexpr int kArgs = O_F3 + 1;  // the arguments a row reads, by its operand kinds

// A row computes (A + B) * C + D, with A - B in place of the sum when bit 0 of ctl is set.
struct ROW {
    ULONG op;
    UCHAR o[4];  // A, B, C, D
    ULONG ctl;
};

// ADDSMOOTH reads (1 - X) * Y + X, so two inputs of 0.5 give 0.75. Operations 100 to 106 take
// their operands from the context's fused arguments, while 107 and 108 take X with the texture
// unit fixed by the operation.
constexpr ROW kRows[] = {
    {D3DTOP_SELECTARG1, {O_X, O_ZERO, O_ONE, O_ZERO}, 0},
    {D3DTOP_SELECTARG2, {O_ZERO, O_Y, O_ONE, O_ZERO}, 0},
    {D3DTOP_MODULATE, {O_X, O_ZERO, O_Y, O_ZERO}, 0},
    {D3DTOP_MODULATE2X, {O_X, O_ZERO, O_Y, O_ZERO}, 0x08},
    {D3DTOP_MODULATE4X, {O_X, O_ZERO, O_Y, O_ZERO}, 0x10},
    {D3DTOP_ADD, {O_X, O_Y, O_ONE, O_ZERO}, 0},
    {D3DTOP_ADDSIGNED, {O_X, O_HALF, O_ONE, O_Y}, 0x01},
    {D3DTOP_ADDSIGNED2X, {O_X, O_HALF, O_ONE, O_Y}, 0x09},
    {D3DTOP_SUBTRACT, {O_X, O_Y, O_ONE, O_ZERO}, 0x01},
    {D3DTOP_ADDSMOOTH, {O_ONE, O_X, O_Y, O_X}, 0x01},
    {D3DTOP_BLENDDIFFUSEALPHA, {O_X, O_Y, O_DIFFA, O_Y}, 0x01},
    {D3DTOP_BLENDTEXTUREALPHA, {O_X, O_Y, O_TA, O_Y}, 0x01},
    {D3DTOP_BLENDFACTORALPHA, {O_X, O_Y, O_TFA, O_Y}, 0x01},
    {D3DTOP_BLENDTEXTUREALPHAPM, {O_ONE, O_TA, O_Y, O_X}, 0x01},
    {D3DTOP_BLENDCURRENTALPHA, {O_X, O_Y, O_CURA, O_Y}, 0x01},
    {D3DTOP_MODULATEALPHA_ADDCOLOR, {O_XA, O_ZERO, O_Y, O_X}, 0},
    {D3DTOP_MODULATECOLOR_ADDALPHA, {O_X, O_ZERO, O_Y, O_XA}, 0},
    {D3DTOP_MODULATEINVALPHA_ADDCOLOR, {O_ONE, O_XA, O_Y, O_X}, 0x01},
    {D3DTOP_MODULATEINVCOLOR_ADDALPHA, {O_ONE, O_X, O_Y, O_XA}, 0x01},
    {D3DTOP_DOTPRODUCT3, {O_X, O_HALF, O_Y, O_HALF}, 0x12},
    {100, {O_F0, O_F1, O_F2, O_ZERO}, 0},
    {101, {O_F0, O_F1, O_F2, O_ZERO}, 0x01},
    {102, {O_F0, O_F1, O_ONE, O_F3}, 0},
    {103, {O_F0, O_F1, O_ONE, O_F3}, 0x01},
    {104, {O_ZERO, O_F1, O_F2, O_F3}, 0},
    {105, {O_F0, O_F1, O_F2, O_F3}, 0},
    {106, {O_F0, O_F1, O_F2, O_F3}, 0x01},
    {107, {O_X, O_HALF, O_ONE, O_ZERO}, 0x01},
    {108, {O_X, O_HALF, O_ONE, O_ZERO}, 0x01},
};

// The pass's frame-buffer blend byte by operation (destination factor high, source factor low).
struct PASSROW {
    ULONG op, blend;
};
// An operation with no row here leaves the blend at 0, which vPassColorBlend takes to mean that it
// cannot be drawn as a pass.
constexpr PASSROW kPassRows[] = {
    {D3DTOP_MODULATE, 0x20},          {D3DTOP_MODULATE2X, 0x28},
    {D3DTOP_ADD, 0x11},               {D3DTOP_ADDSMOOTH, 0x31},
    {D3DTOP_BLENDDIFFUSEALPHA, 0x54}, {D3DTOP_BLENDTEXTUREALPHA, 0x54},
    {D3DTOP_BLENDTEXTUREALPHAPM, 0x51}, {D3DTOP_MODULATEINVALPHA_ADDCOLOR, 0x51},
    {D3DTOP_BLENDCURRENTALPHA, 0x76}, {D3DTOP_MODULATEALPHA_ADDCOLOR, 0x41},
};

// Bit position of operands A to D. A colour operand is 5 bits wide (source, alpha, complement) and
// an alpha operand 4 bits, without the alpha flag; the control bits lie below D.
constexpr ULONG kColorShift[4] = {27, 22, 17, 12}, kAlphaShift[4] = {28, 24, 20, 16};
// Both follow the colour layout. kPassDisable has zero (5, the complement of one) in all four
// operands and so yields black; kPassBase has B zero, C one and D zero, leaving A open for the
// argument to be drawn.
constexpr ULONG kPassDisable = 0x294A5000, kPassBase = 0x01485000;
constexpr ULONG kEngineShadow = IMG_ENGINE;

// Which table an operation word is formed for.
enum class UNIT { Color, Alpha, PassAlpha };

DWORD dwSource(DWORD arg) { return arg & D3DTA_SELECTMASK; }
BOOL bIsTexture(DWORD arg) { return dwSource(arg) == D3DTA_TEXTURE; }
BOOL bAlphaRep(DWORD arg) { return (arg & D3DTA_ALPHAREPLICATE) != 0; }
BOOL bBumpOp(DWORD op) { return op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE; }

// The shadow keeps the 3D register values in the global area, outside any one context. Returning a
// reference lets callers change bits in place, which by itself writes no register.
ULONG& ulShadow(ULONG word) { return gppdevD3D->pGlobal->aulShadow3D[word]; }

// The stage's operation and arguments after the rewrites of its unit: DISABLE selects what comes in,
// stage 0 has no CURRENT but the diffuse colour, and a later stage without texture has none.
struct STAGEOP {
    DWORD op, arg1, arg2;
};

// At stage 0 the modifiers of CURRENT are kept, so a complemented CURRENT becomes a complemented
// DIFFUSE. In a later stage without texture, a texture argument becomes plain CURRENT and its
// modifiers are dropped.
DWORD dwRewriteArg(const D3DCONTEXT* ctx, ULONG stage, DWORD arg) {
    if (stage == 0) return dwSource(arg) == D3DTA_CURRENT ? (arg & ~D3DTA_SELECTMASK) | D3DTA_DIFFUSE : arg;
    if (!ctx->adwHwStage[stage][D3DTSS_TEXTUREMAP] && bIsTexture(arg)) return D3DTA_CURRENT;
    return arg;
}

// Works on a copy, so the stage states themselves stay as they were set.
STAGEOP opOf(const D3DCONTEXT* ctx, ULONG stage, BOOL bAlpha) {
    const DWORD* s = ctx->adwHwStage[stage];
    STAGEOP o = bAlpha ? STAGEOP{s[D3DTSS_ALPHAOP], s[D3DTSS_ALPHAARG1], s[D3DTSS_ALPHAARG2]}
                       : STAGEOP{s[D3DTSS_COLOROP], s[D3DTSS_COLORARG1], s[D3DTSS_COLORARG2]};
    // DISABLE is turned into a selection before the arguments are rewritten, so the argument put
    // in here goes through the same rules.
    if (o.op == D3DTOP_DISABLE) o = {D3DTOP_SELECTARG1, stage == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT, o.arg2};
    o.arg1 = dwRewriteArg(ctx, stage, o.arg1);
    o.arg2 = dwRewriteArg(ctx, stage, o.arg2);
    return o;
}

// An argument as an operand; FALSE for what the units cannot read (specular, temp, both modifiers,
// unknown bits).
BOOL bOperand(DWORD arg, ULONG texCode, OPERAND* o) {
    if (arg & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) return FALSE;
    if ((arg & D3DTA_COMPLEMENT) && (arg & D3DTA_ALPHAREPLICATE)) return FALSE;
    // Indexed by the D3DTA source value. The third entry is a placeholder, since the texture's
    // code depends on the stage and comes in as texCode.
    static constexpr ULONG kSrc[] = {SRC_DIFFUSE, SRC_CURRENT, 0, SRC_TFACTOR};
    DWORD s = dwSource(arg);
    // Guards the table: the specular and temp sources have higher values and would index past its
    // end.
    if (s > D3DTA_TFACTOR) return FALSE;
    *o = {s == D3DTA_TEXTURE ? texCode : kSrc[s], bAlphaRep(arg), (arg & D3DTA_COMPLEMENT) != 0};
    return TRUE;
}

// Operations 107 and 108 name their unit themselves. Otherwise stage 0 reads the first texture and
// later stages the second, except that after a bump operation in stage 0 the later stages read the
// first as well.
ULONG ulTextureCode(const D3DCONTEXT* ctx, ULONG stage, DWORD op) {
    if (op == 107) return SRC_TEX0;
    if (op == 108) return SRC_TEX1;
    if (stage == 0 || bBumpOp(ctx->adwHwStage[0][D3DTSS_COLOROP])) return SRC_TEX0;
    return SRC_TEX1;
}

// The arguments a row may not take: Y (and the second or third fused operand) never the texture,
// and the alpha-replicated forms of X and Y where the row replicates itself.
BOOL bArgAllowed(UNIT unit, DWORD op, UCHAR what, DWORD arg) {
    BOOL bNoRep = op >= D3DTOP_MODULATEALPHA_ADDCOLOR && op <= D3DTOP_MODULATEINVCOLOR_ADDALPHA;
    // An alpha word has no bit for alpha replication, so such an argument is refused and not
    // silently dropped.
    if (unit != UNIT::Color && bAlphaRep(arg)) return FALSE;
    switch (what) {
    case O_X: case O_XA: return !((bNoRep || op == D3DTOP_DOTPRODUCT3) && bAlphaRep(arg));
    case O_Y: return !bIsTexture(arg) && !(op == D3DTOP_DOTPRODUCT3 && bAlphaRep(arg));
    // Operation 104 swaps the rule for the fused operands: its second may be the texture and its
    // third may not, while for the others it is the reverse.
    case O_F1: return !(op != 104 && bIsTexture(arg));
    case O_F2: return !(op == 104 && bIsTexture(arg));
    }
    return TRUE;
}

// The word of one row, or FALSE when an operand cannot be formed.
BOOL bFormWord(UNIT unit, const ROW& row, const DWORD (&args)[kArgs], ULONG texCode, ULONG* pul) {
    const BOOL bColor = unit == UNIT::Color;
    ULONG word = row.ctl;
    for (int i = 0; i < 4; ++i) {
        UCHAR w = row.o[i];
        OPERAND o{};
        switch (w) {
        case O_ONE: o = {SRC_ONE, FALSE, FALSE}; break;
        // The units have no code for zero, so it is formed as the complement of one.
        case O_ZERO: o = {SRC_ONE, FALSE, TRUE}; break;
        case O_HALF: o = {SRC_HALF, FALSE, FALSE}; break;
        // For the fixed alpha sources the replicate flag is set for colour words only, because an
        // alpha unit reads alpha anyway.
        case O_DIFFA: o = {SRC_DIFFUSE, bColor, FALSE}; break;
        case O_TA: o = {texCode, bColor, FALSE}; break;
        case O_TFA: o = {SRC_TFACTOR, bColor, FALSE}; break;
        case O_CURA: o = {SRC_CURRENT, bColor, FALSE}; break;
        default: {
            // O_XA reads the same argument as X; the alpha flag is added after the check, so a row
            // can take both X and its alpha.
            DWORD arg = args[w == O_XA ? int{O_X} : int{w}];
            if (!bArgAllowed(unit, row.op, w, arg) || !bOperand(arg, texCode, &o)) return FALSE;
            if (w == O_XA) o.bAlpha = TRUE;
        }
        }
        word |= bColor ? (o.src << 2 | ULONG(o.bAlpha) << 1 | ULONG(o.bComp)) << kColorShift[i]
                       : (o.src << 1 | ULONG(o.bComp)) << kAlphaShift[i];
    }
    *pul = word;
    return TRUE;
}

// Whatever cannot be formed falls back to the unit's pass-through word, so a caller gets a usable
// word but no sign that the stage was not honoured.
ULONG ulBlendWord(const D3DCONTEXT* ctx, ULONG stage, UNIT unit, const STAGEOP& o, ULONG texCode) {
    const ULONG pass = unit == UNIT::Color ? COLOR_PASS_THROUGH : ALPHA_PASS_THROUGH;
    // The alpha units take the operations from SELECTARG1 to BLENDCURRENTALPHA; the colour-only
    // and fused ones after them pass through.
    if (unit != UNIT::Color && (o.op < D3DTOP_SELECTARG1 || o.op > D3DTOP_BLENDCURRENTALPHA)) return pass;
    const DWORD* f = ctx->adwFusedArg[stage];
    // Laid out in the order of the operand kinds. Arg1 appears twice because O_XA has a slot of
    // its own between Y and the fused arguments.
    const DWORD args[kArgs] = {o.arg1, o.arg2, o.arg1, f[0], f[1], f[2], f[3]};
    for (const ROW& r : kRows) {
        ULONG word;
        if (r.op == o.op) return bFormWord(unit, r, args, texCode, &word) ? word : pass;
    }
    return pass;
}

// A pass reads DIFFUSE or its own texture (in unit 0) in the slot of X, optionally complemented.
BOOL bPassArg(DWORD arg, BOOL bFactorToo) {
    DWORD s = dwSource(arg);
    if (arg & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT)) return FALSE;
    return s == D3DTA_DIFFUSE || s == (bFactorToo ? D3DTA_TFACTOR : D3DTA_TEXTURE);
}
}  // namespace

// Uses the rewritten operation both for the row and for the choice of texture unit.
ULONG ulColorBlendReg(D3DCONTEXT* ctx, ULONG stage) {
    STAGEOP o = opOf(ctx, stage, FALSE);
    return ulBlendWord(ctx, stage, UNIT::Color, o, ulTextureCode(ctx, stage, o.op));
}

ULONG ulAlphaBlendReg(D3DCONTEXT* ctx, ULONG stage) {
    STAGEOP o = opOf(ctx, stage, TRUE);
    return ulBlendWord(ctx, stage, UNIT::Alpha, o, ulTextureCode(ctx, stage, o.op));
}

// Draws a stage over what the earlier pass left in the render target. The pass-through exits set
// only the word and leave *pulBlend and *pulEnable untouched, so the caller must have set those
// beforehand.
VOID vPassColorBlend(D3DCONTEXT* ctx, ULONG stage, ULONG* pulWord, ULONG* pulBlend, ULONG* pulEnable) {
    const DWORD* s = ctx->adwHwStage[stage];
    DWORD op = s[D3DTSS_COLOROP], a1 = s[D3DTSS_COLORARG1], a2 = s[D3DTSS_COLORARG2];
    // Blend 0x10 keeps the destination in full and adds nothing of the source, so the pass leaves
    // the target's colour alone.
    auto vKeepTarget = [&] {
        *pulWord = kPassDisable;
        *pulBlend = 0x10;
        *pulEnable = 2;
    };
    if (op == D3DTOP_DISABLE) return vKeepTarget();
    if (op == D3DTOP_SELECTARG1 || op == D3DTOP_SELECTARG2) {
        DWORD sel = op == D3DTOP_SELECTARG1 ? a1 : a2;
        // Selecting CURRENT asks for what is already in the target, so the pass has nothing to
        // add.
        if (dwSource(sel) == D3DTA_CURRENT) return vKeepTarget();
        *pulWord = COLOR_PASS_THROUGH;
        return;
    }
    // The render target holds CURRENT: one argument is it, the other X is drawn and blended in.
    BOOL bFirst = dwSource(a1) == D3DTA_CURRENT, bSecond = dwSource(a2) == D3DTA_CURRENT;
    // If neither argument is CURRENT this pairing means nothing, and if both are there is nothing
    // to draw; the test of bFirst against bSecond below refuses both cases.
    DWORD cur = bFirst ? a1 : a2, x = bFirst ? a2 : a1;
    ULONG blend = 0;
    for (const PASSROW& r : kPassRows)
        if (r.op == op) blend = r.blend;
    // A complemented CURRENT can be expressed for MODULATE only, through its own blend byte. Any
    // other modifier on it sets the blend to 0 and so ends in pass-through.
    if (op == D3DTOP_MODULATE && cur == (D3DTA_CURRENT | D3DTA_COMPLEMENT)) blend = 0x09;
    else if (cur != D3DTA_CURRENT) blend = 0;
    OPERAND o{};
    if (bFirst == bSecond || !blend || dwSource(x) == D3DTA_TFACTOR || !bOperand(x, SRC_TEX0, &o) ||
        dwSource(x) == D3DTA_CURRENT) {
        *pulWord = COLOR_PASS_THROUGH;
        return;
    }
    *pulWord = kPassBase | (o.src << 2 | ULONG(o.bAlpha) << 1 | ULONG(o.bComp)) << kColorShift[0];
    *pulBlend = blend;
    *pulEnable = 2;
}

// Does not go through opOf, because a pass has no CURRENT in its unit: DISABLE becomes the diffuse
// alpha, and an argument the pass cannot read gives pass-through.
ULONG ulPassAlphaBlendReg(D3DCONTEXT* ctx, ULONG stage) {
    const DWORD* s = ctx->adwHwStage[stage];
    STAGEOP o{s[D3DTSS_ALPHAOP], s[D3DTSS_ALPHAARG1], s[D3DTSS_ALPHAARG2]};
    if (o.op == D3DTOP_DISABLE) o = {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, o.arg2};
    // Only the arguments the operation reads are checked, so an unusable arg2 does not spoil
    // SELECTARG1.
    BOOL bUsesX = o.op != D3DTOP_SELECTARG2, bUsesY = o.op != D3DTOP_SELECTARG1;
    if ((bUsesX && !bPassArg(o.arg1, FALSE)) || (bUsesY && !bPassArg(o.arg2, TRUE))) return ALPHA_PASS_THROUGH;
    return ulBlendWord(ctx, stage, UNIT::PassAlpha, o, SRC_TEX0);
}

// Each axis has its own set of bits, so the two can be ORed: wrap in U with clamp in V gives
// 0x010000 | 0x200000 = 0x210000. An unknown mode adds no bits.
ULONG ulTexAddressBits(D3DCONTEXT* ctx, ULONG stage) {
    static constexpr ULONG kU[] = {0, 0x010000, 0x040000, 0x100000, 0x400000};
    static constexpr ULONG kV[] = {0, 0x020000, 0x080000, 0x200000, 0x800000};
    DWORD u = ctx->adwHwStage[stage][D3DTSS_ADDRESSU], v = ctx->adwHwStage[stage][D3DTSS_ADDRESSV];
    return (u <= D3DTADDRESS_BORDER ? kU[u] : 0) | (v <= D3DTADDRESS_BORDER ? kV[v] : 0);
}

// Chip 13 gets 0x60000 whatever the modes are, the value the other chips get for wrap on both
// axes; there, border also ends up as wrap.
ULONG ulBumpAddressBits(D3DCONTEXT* ctx, ULONG stage) {
    if (ctx->ppdev->ulChipCode == 13) return 0x60000;
    DWORD u = ctx->adwHwStage[stage][D3DTSS_ADDRESSU], v = ctx->adwHwStage[stage][D3DTSS_ADDRESSV];
    ULONG bits = u == D3DTADDRESS_MIRROR ? 0x080000 : u == D3DTADDRESS_CLAMP ? 0x200000 : 0x020000;
    return bits | (v == D3DTADDRESS_MIRROR ? 0x100000 : v == D3DTADDRESS_CLAMP ? 0x400000 : 0x040000);
}

// Set only when the stage magnifies with more than point sampling, and only on chip 16 or on
// revision 0x30 of chip 14.
ULONG ulBumpFilterBit(D3DCONTEXT* ctx, ULONG stage) {
    const PDEV* p = ctx->ppdev;
    BOOL bChip = p->ulChipCode == 16 || (p->ulChipCode == 14 && p->ulRevision == 0x30);
    return bChip && ctx->adwHwStage[stage][D3DTSS_MAGFILTER] > D3DTEXF_POINT ? 0x10000 : 0;
}

ULONG ulTexFilterBits(D3DCONTEXT* ctx, ULONG stage) {
    const DWORD* s = ctx->adwHwStage[stage];
    ULONG bits = s[D3DTSS_MAGFILTER] >= D3DTEXF_LINEAR ? 0x20000 : 0;
    BOOL bMinPoint = s[D3DTSS_MINFILTER] == D3DTEXF_POINT;
    DWORD mip = s[D3DTSS_MIPFILTER];
    if (mip == D3DTEXF_NONE) bits |= bMinPoint ? 0 : 0x4000;
    else if (mip == D3DTEXF_POINT) bits |= bMinPoint ? 0x8000 : 0xC000;
    else bits |= bMinPoint ? 0x10000 : 0x14000;
    // The bias is a float stored bit for bit in a DWORD and must be reinterpreted, while the
    // maximum level is a plain integer.
    float v = static_cast<float>(s[D3DTSS_MAXMIPLEVEL]) + std::bit_cast<float>(s[D3DTSS_MIPMAPLODBIAS]);
    if (v != 0.0f) {
        // Five fraction bits in a 10-bit field from bit 4: level 1 with a bias of 0.5 is 1.5, or
        // 48, and gives 0x300. The mask keeps a negative bias within the field: -0.5 becomes
        // 0x3F00 and stays clear of the filter bits from 0x4000 up.
        bits |= (static_cast<ULONG>(lFloatToFixed(v, 5)) & 0x3FF) << 4;
        ctx->aulImage[IMG_ENGINE2] |= 0x40;
    }
    return bits;
}

// Two bits per coordinate slot, in the top six bits of the word. A slot whose set number is out of
// range contributes 0 and does not read past adwWrap.
ULONG ulTexWrapBits(D3DCONTEXT* ctx) {
    auto wrap = [&](ULONG slot) { return ctx->aulCoordSlot[slot] < D3D_STAGES ? ctx->adwWrap[ctx->aulCoordSlot[slot]] & 3 : 0; };
    return (ctx->bFvfTexCoords ? wrap(0) << 26 : 0) | wrap(1) << 28 | wrap(2) << 30;
}

// More than a query: it records the answer in abBumpStage, and for a stage without bump it clears
// bit 0x100 in both the context's image and the shadow so that the two agree.
BOOL bIsBumpStage(D3DCONTEXT* ctx, ULONG stage) {
    if (bBumpOp(ctx->adwHwStage[stage][D3DTSS_COLOROP])) {
        ctx->abBumpStage[stage] = 1;
        return TRUE;
    }
    ctx->abBumpStage[stage] = 0;
    ctx->aulImage[IMG_ENGINE] &= ~0x100u;
    ulShadow(kEngineShadow) &= ~0x100u;
    return FALSE;
}

// The stage's own arguments are tested for texture first, since opOf may rewrite a texture
// argument to CURRENT. A stage that merely passes on the diffuse colour does not count either,
// including stage 0 selecting CURRENT.
BOOL bStageIsColorOnly(D3DCONTEXT* ctx, ULONG stage) {
    const DWORD* s = ctx->adwHwStage[stage];
    if (bIsTexture(s[D3DTSS_COLORARG1]) || bIsTexture(s[D3DTSS_COLORARG2])) return FALSE;
    STAGEOP o = opOf(ctx, stage, FALSE);
    if (o.op == D3DTOP_SELECTARG1 && o.arg1 == D3DTA_DIFFUSE) return FALSE;
    if (o.op == D3DTOP_SELECTARG2 && o.arg2 == D3DTA_DIFFUSE) return FALSE;
    return TRUE;
}

// One pair is enough: if the colour arguments or the alpha arguments both come from the vertex
// side, the result is TRUE.
BOOL bStageArgsVertexOnly(D3DCONTEXT* ctx, ULONG stage) {
    const DWORD* s = ctx->adwHwStage[stage];
    auto vertex = [](DWORD a) { return dwSource(a) == D3DTA_DIFFUSE || dwSource(a) == D3DTA_CURRENT; };
    return (vertex(s[D3DTSS_COLORARG1]) && vertex(s[D3DTSS_COLORARG2])) ||
           (vertex(s[D3DTSS_ALPHAARG1]) && vertex(s[D3DTSS_ALPHAARG2]));
}

namespace {
// Stage 0 blending its texture with what comes in: the unit passes CURRENT on instead.
BOOL bTextureWithVertex(DWORD a1, DWORD a2) {
    // Comparing the whole argument, not just its source, means only unmodified DIFFUSE or CURRENT
    // match; a complement bit makes the value larger than D3DTA_TEXTURE.
    return (bIsTexture(a1) && a2 < D3DTA_TEXTURE) || (bIsTexture(a2) && a1 < D3DTA_TEXTURE);
}

// Register and shadow change together, so later code can take the shadow as what the engine holds.
VOID vWriteShadowed(BYTE* regs, ULONG word, ULONG v) {
    gpfnQueueReserve(1);
    vReg32(regs + gausImageReg[word], v);
    ulShadow(word) = v;
}
}  // namespace

// Runs just before drawing and corrects the loaded state for what is known only then: whether a
// texture is bound, whether it has alpha, where it lies and which pass is drawn. Changes to engine
// reach the shadow only.
VOID vLoadBlendUnit(D3DCONTEXT* ctx, BYTE* regs, const SURFREC* pUnit0, const SURFREC*) {
    const DWORD* s0 = ctx->adwHwStage[0];
    ULONG& engine = ulShadow(kEngineShadow);
    const BOOL bAlphaFix = bTextureWithVertex(s0[D3DTSS_ALPHAARG1], s0[D3DTSS_ALPHAARG2]);
    if (!ctx->hTexture0 || (ctx->ulD3dStateFlags & D3DSF_PASS_FIRST)) {
        // The word has zero in A, B and C and CURRENT in D, so the unit hands on what comes in.
        // The alpha word 0x333A0000 does the same in the 4-bit layout.
        if (bTextureWithVertex(s0[D3DTSS_COLORARG1], s0[D3DTSS_COLORARG2])) vWriteShadowed(regs, IMG_CBLEND0, 0x294B4000);
        if (bAlphaFix) vWriteShadowed(regs, IMG_ABLEND0, 0x333A0000);
    }
    if (s0[D3DTSS_COLOROP] == D3DTOP_DISABLE) engine &= ~0x03000000u;
    // The old modulate blend with a texture that has no alpha: the alpha unit passes CURRENT on,
    // so the vertex alpha survives.
    if (ctx->dwTextureMapBlend == D3DTBLEND_MODULATE && (ctx->ulD3dStateFlags & D3DSF_TEXTURED) && pUnit0 && !bFormatHasAlpha(pUnit0) && bAlphaFix)
        vWriteShadowed(regs, IMG_ABLEND0, 0x333A0000);
    if (ctx->ulFogModeBits == 0x04000000) {
        vWriteShadowed(regs, IMG_MODE, ctx->aulImage[IMG_MODE] & ~0x08000000u);
        engine &= ~0x04u;
    } else if (engine & 0x08) {
        engine |= 0x04;
    }
    if (!pUnit0 || !(pUnit0->flSurf & SURF_SYSTEM)) {
        if (!(ctx->ulD3dStateFlags & D3DSF_PASS_FURTHER)) {
            // Puts back the context's own blend and engine bit, which an earlier draw with an
            // unreadable texture may have replaced. A further pass skips this, so the blend loaded
            // for it stays.
            engine = (engine & ~0x02u) | (ctx->aulImage[IMG_ENGINE] & 0x02);
            vWriteShadowed(regs, IMG_FBBLEND, ctx->aulImage[IMG_FBBLEND]);
        }
    } else {
        // A texture the engine cannot read: nothing of the primitive shows.
        engine |= 0x02;
        // The low byte becomes 0x10, the blend with which vPassColorBlend leaves the target's
        // colour unchanged.
        vWriteShadowed(regs, IMG_FBBLEND, (ctx->aulImage[IMG_FBBLEND] & 0xFFFFFF10u) | 0x10);
    }
    if (ctx->ulD3dStateFlags & D3DSF_PASS_FURTHER) engine &= ~0x09u;
}

// Converts to fixed point with n fraction bits, dropping what lies beyond them: 1.5 with n = 5
// gives 48. Zero and NaN give 0.
LONG lFloatToFixed(float x, ULONG n) {
    // Values from the application may be anything: what no 32-bit value holds saturates.
    if (x == 0.0f || x != x) return 0;
    // The mask keeps the shift count below 64, where the shift is defined; double holds the
    // product without losing bits of the float.
    double v = static_cast<double>(x) * static_cast<double>(1ull << (n & 63));
    // A value too small for the format becomes 1 so that it does not vanish: 0.01 with n = 5 is
    // 0.32 and gives 1.
    if (v > -1.0 && v < 1.0) return 1;
    // The limits must be tested before the cast, since converting a double outside the range of
    // LONG is undefined.
    if (v >= 2147483647.0) return 0x7FFFFFFF;
    if (v <= -2147483648.0) return static_cast<LONG>(-2147483647 - 1);
    return static_cast<LONG>(v);
}
