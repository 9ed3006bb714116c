// The texture units' register images. Every write into them goes through TEXUNITOPS: eleven
// operations in three variants, one per unit, so a caller picks a unit by number instead of
// computing register offsets.
#include <initializer_list>

#include "cordix/d3d/d3d.h"

namespace {

// Turns texture stage states and texture objects into bit fields of per-unit register images kept
// in the context. The low templates each rewrite one group of fields and are gathered in a table
// of operations by unit. The vD3D functions below look up which stage feeds a unit, read that
// stage's states and its texture, and call through vTexUnit. Changes are recorded in dirty masks
// rather than sent to the chip here, so an image write has to be paired with its dirty bit, raised
// either by the operation or by its caller.
constexpr BYTE kMag[6] = {1, 0, 1, 1, 1, 1};
constexpr BYTE kMinMip[9] = {0, 2, 6, 1, 3, 7, 9, 11, 7};  // row (point, linear, anisotropic) x column (none, point, linear)
// Indexed by the requested degree, so values between the steps share a code: 2 and 3 give 1, 4 to
// 6 give 2, 7 to 12 give 3. Through ulAt a request of 16 or more reads the last entry, 4.
constexpr BYTE kAnisotropy[16] = {0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4};
// Indexed by the Direct3D address mode, which starts at 1 for wrap (code 0). Border, mode 4, gives
// 6, and values past the end read the last entry, 3.
constexpr BYTE kAddress[6] = {4, 0, 1, 2, 6, 3};

// An index past the end reads the last entry, so an out-of-range state value still yields a code.
// The count must not be 0, or c - 1 wraps.
ULONG ulAt(const BYTE* t, ULONG c, ULONG i) { return t[i < c ? i : c - 1]; }

// Replaces one field and keeps the other bits; excess bits of v are cut off. With w = 0xFF, shift
// 4, bits 2 and v = 1 the mask is 0x30 and the result 0xDF. The width must stay below 32.
ULONG ulField(ULONG w, ULONG shift, ULONG bits, ULONG v) {
    const ULONG mask = ((1u << bits) - 1) << shift;
    return (w & ~mask) | ((v << shift) & mask);
}

// Recovers the column of kMinMip from a code already in the image, so a new min filter can keep
// the mip filter: codes 0, 1 and 9 give column 0, codes 2, 3 and 11 column 1, codes 6 and 7 column
// 2.
ULONG ulMipColumn(ULONG c) {
    const ULONG m = (c >> 1) & 3;
    return m == 3 ? 2 : m == 1 ? 1 : 0;
}

ULONG ulMinRow(ULONG c) { return (c & 8) ? 2 : (c & 1); }

// The address bits that name a texture's tiling.
ULONG ulTiling(const D3DSURFOBJ* t) {
    // Without a block there are no tiling flags, so the texture counts as linear. The bits
    // returned, 4 and 8, are ORed into an address, which must therefore have them clear.
    if (!t->pch) return 0;
    return ((t->pch->flags & CH_TILED) ? 4 : 0) | ((t->pch->flags & CH_MICROTILED) ? 8 : 0);
}

// Where the chip finds a texture: its block's address in the chip's space.
ULONG ulChipAddress(const D3DSURFOBJ* t) { return t->pch ? t->pch->ulChipAddress : ULONG(t->fpVidMem); }

// Returns a reference, so assigning through it changes the image itself. Register 0 holds the
// sampler fields, 1 the format, 2 the address, 3 the colour blend and 4 the alpha blend.
ULONG& rImg(D3DCONTEXTDATA* ctx, ULONG n, ULONG i) { return REG(ctx, D3DREG_UNIT(n, i)); }

// A texture the resources marked as not to be mip-filtered: one without a chain of levels.
BOOL bNoMip(D3DCONTEXTDATA* ctx, ULONG n) {
    const ULONG s = ctx->aUnit[n].iStage;
    // A stage number of 8 or more means there is no texture to ask about, and the mip filter is
    // then taken as requested.
    if (s >= 8) return FALSE;
    const D3DSURFOBJ* t = pStageTexture(ctx, s);
    return t && t->cMipLevels <= 1;
}

LONG lBiasCode(D3DCONTEXTDATA* ctx, ULONG v) {
    if (ctx->pDevice->s.Flags1 & 2) return 127;
    // The state carries the bits of a float, scaled here by 128: a bias of 0.5 gives 64, and 1.0
    // would give 128 and is held at 127.
    const float f = fFloatOf(v) * 128.0f;
    // Written as a negated comparison so that a NaN lands here too and becomes 0 instead of
    // reaching the conversion to LONG.
    if (!(f > -128.0f)) return f != f ? 0 : -128;
    if (f > 127.0f) return 127;
    return LONG(f);
}

template <ULONG n>
VOID vSampler(D3DCONTEXTDATA* ctx, ULONG state, ULONG v) {
    ULONG& f = rImg(ctx, n, 0);
    switch (state) {
    case D3DTSS_ADDRESSU: f = ulField(f, 23, 3, ulAt(kAddress, 6, v)), ctx->flDirty |= D3DDIRTY_ADDRESS; break;
    case D3DTSS_ADDRESSV: f = ulField(f, 27, 3, ulAt(kAddress, 6, v)), ctx->flDirty |= D3DDIRTY_ADDRESS; break;
    case D3DTSS_MAGFILTER: f = ulField(f, 0, 1, ulAt(kMag, 6, v)); break;
    case D3DTSS_MINFILTER: {
        // A value of 0 is raised to 1 first, because the unsigned subtraction would otherwise wrap
        // to a huge row.
        ULONG row = (v < 1 ? 1 : v) - 1;
        // Units 1 and 2 get linear in place of anisotropic; the anisotropy degree below is
        // likewise written for unit 0 alone.
        if (n > 0 && row == 2) row = 1;
        if (row > 2) row = 2;
        // Min and mip filter share one four-bit code, so the mip half is read back from the image.
        // With 2 in the image (point, point) and a linear request, row 1 and column 1 give code 3.
        f = ulField(f, 1, 4, kMinMip[row * 3 + ulMipColumn((f >> 1) & 0xF)]);
        break;
    }
    case D3DTSS_MIPFILTER: {
        // A texture without a chain of levels is forced to 1, no mip filtering, whatever the
        // application asked for.
        ULONG m = bNoMip(ctx, n) ? 1 : (v < 1 ? 1 : v);
        ULONG col = m - 1 > 2 ? 2 : m - 1;
        f = ulField(f, 1, 4, kMinMip[ulMinRow((f >> 1) & 0xF) * 3 + col]);
        break;
    }
    // The mask keeps the low byte of the signed code: a bias of -0.25 gives -32, stored as 0xE0.
    case D3DTSS_MIPMAPLODBIAS: f = ulField(f, 8, 8, ULONG(lBiasCode(ctx, v)) & 0xFF); break;
    case D3DTSS_MAXMIPLEVEL: f = ulField(f, 16, 4, v); break;
    case D3DTSS_MAXANISOTROPY:
        if (n == 0) f = ulField(f, 5, 3, ulAt(kAnisotropy, 16, v));
        break;
    default: break;
    }
    ctx->flDirty |= D3DDIRTY_UNIT0 << n;
}

// The wrap bits, 22 and 26, sit just below the two address fields. No dirty bit is raised here;
// vD3DSetStageWrap raises it after the call.
template <ULONG n>
VOID vWrap(D3DCONTEXTDATA* ctx, ULONG u, ULONG v) {
    ULONG& f = rImg(ctx, n, 0);
    f = ulField(ulField(f, 22, 1, u != 0), 26, 1, v != 0);
}

template <ULONG n>
VOID vCubeEnable(D3DCONTEXTDATA* ctx, ULONG on, ULONG) {
    ULONG& fmt = rImg(ctx, n, 1);
    // The old word is kept so that ulHwFormat is reset on a real change of the bit and not on a
    // repeated call.
    const ULONG old = fmt;
    fmt = ulField(fmt, 30, 1, on != 0);
    // Without the transform unit the vertex format carries the cube coordinates.
    if (fmt != old && !(ctx->pDevice->flChip & D3DCHIP_TCL)) ctx->ulHwFormat = 0;
}

template <ULONG n>
VOID vCubeFaceSize(D3DCONTEXTDATA* ctx, ULONG axis, ULONG l2) {
    if (axis > 1) return;
    ULONG& c = ctx->aUnitImg[n].ulCubeSize;
    // Each byte holds one size pair, width in the low nibble (axis 0) and height in the high one.
    // Log sizes of 8 and 8 fill the word as 0x88888888 after both calls.
    for (ULONG i = 0; i < 4; ++i) c = ulField(c, 8 * i + 4 * axis, 4, l2);
    ULONG& fmt = rImg(ctx, n, 1);
    fmt = ulField(ulField(fmt, 8 + 4 * axis, 4, l2), 16 + 4 * axis, 4, l2);
}

template <ULONG n>
VOID vCubeFaces(D3DCONTEXTDATA* ctx, ULONG pTex, ULONG) {
    const auto* t = reinterpret_cast<const D3DSURFOBJ*>(ULONG_PTR(pTex));
    for (ULONG i = 0; i < 5; ++i) {
        ULONG& w = ctx->aUnitImg[n].aulFace[i];
        // The low five bits of the face word are not part of the address and keep what the image
        // held.
        w = (ULONG(t->afpFace[i]) & ~0x1Fu) | (w & 0x1F);
    }
    // The sixth face goes into the unit's address register, the one vOffset fills for a plain
    // texture, and it alone carries the tiling bits.
    rImg(ctx, n, 2) = ULONG(t->afpFace[5]) | ulTiling(t);
    ctx->flDirty |= D3DDIRTY_UNIT0 << n;
}

// Rounds down: 640 gives 9. Zero gives 0, and the limit of 31 keeps the shift within the word.
ULONG ulLog2(ULONG v) {
    ULONG l = 0;
    while (l < 31 && (1u << (l + 1)) <= v) ++l;
    return l;
}

template <ULONG n>
VOID vFormat(D3DCONTEXTDATA* ctx, ULONG pTex, ULONG) {
    const auto* t = reinterpret_cast<const D3DSURFOBJ*>(ULONG_PTR(pTex));
    ULONG& fmt = rImg(ctx, n, 1);
    ULONG w = t->cx ? t->cx : 1, h = t->cy ? t->cy : 1;
    // The mask clears the low sixteen bits except bit 5, so the cube sizes from bit 16 up, the
    // coordinate set and the cube enable survive a new texture.
    fmt = (fmt & ~0xFFDFu) | (t->ulTextureFormat & 0x1F) | (t->ulFormatFlags & 0xC0) | ulLog2(w) << 8 | ulLog2(h) << 12;
    D3DTEXUNITIMG& img = ctx->aUnitImg[n];
    // A micro-tiled texture's pitch counts a row of micro tiles, two lines.
    const BOOL bMicro = t->pch && (t->pch->flags & CH_MICROTILED);
    // The field holds the pitch less 32 in steps of 32: a pitch of 256 gives 224, or 480 when
    // micro-tiled.
    img.ulPitch = ((bMicro ? 2 : 1) * ULONG(t->lPitch) - 32) & 0x3FE0;
    // Sizes are stored less one, height in the upper half: 256 by 128 gives 0x007F00FF.
    img.ulSize = ((h - 1) & 0x7FF) << 16 | ((w - 1) & 0x7FF);
    // On unit 2 a volume's depth replaces width and height in the log fields. A depth of 8 puts 3
    // in both; a depth of 12 puts 12 in both, sets bit 7 and makes the size word 0x000B000B.
    if (n == 2 && (t->dwCaps2 & DDSCAPS2_VOLUME)) {
        const ULONG d = t->dwCaps4 & 0xFFFF;
        if (d && !(d & (d - 1))) {
            fmt = ulField(ulField(fmt, 8, 4, ulLog2(d)), 12, 4, ulLog2(d));
        } else {
            fmt = ulField(ulField(fmt, 8, 4, d & 0xF), 12, 4, d & 0xF) | 0x80;
            img.ulSize = ((d - 1) & 0x7FF) << 16 | ((d - 1) & 0x7FF);
        }
    }
    ctx->flTexDirty |= 1u << n;
}

template <ULONG n>
VOID vOffset(D3DCONTEXTDATA* ctx, ULONG a, ULONG) {
    rImg(ctx, n, 2) = a;
    ctx->flDirty |= D3DDIRTY_UNIT0 << n;
}

template <ULONG n>
VOID vColorBlend(D3DCONTEXTDATA* ctx, ULONG code, ULONG) {
    ULONG& c = rImg(ctx, n, 3);
    // Bits 27 to 31 keep their old value, bit 23 is set, and bits 4, 9 and 14 come out zero
    // whatever the code holds.
    c = (c & 0xF8800000) | (code & 0x077FBDEF) | 0x800000;
    ctx->flDirty |= D3DDIRTY_UNIT0 << n;
}

template <ULONG n>
VOID vAlphaBlend(D3DCONTEXTDATA* ctx, ULONG a, ULONG) {
    ULONG& c = rImg(ctx, n, 4);
    // The incoming word spaces its argument fields five bits apart, while the register packs them
    // by four. Bits 5 to 8 move down one, bits 10 to 13 move down two, and bit 27 lands in bit 12;
    // 0x400 thus becomes 0x100.
    c = (c & 0xF8806000) | (a & 0x077F800F) | 0x800000 | ((a & 0x1E0) >> 1) | ((a & 0x3C00) >> 2) | ((a >> 27 & 1) << 12);
    ctx->flDirty |= D3DDIRTY_UNIT0 << n;
}

template <ULONG n>
VOID vEnableBlend(D3DCONTEXTDATA* ctx, ULONG on, ULONG) {
    REG(ctx, 0x70E) = ulField(REG(ctx, 0x70E), 12 + n, 1, on != 0);
}

template <ULONG n>
VOID vBorderColor(D3DCONTEXTDATA* ctx, ULONG v, ULONG) {
    ctx->aUnitImg[n].ulBorder = v;
    ctx->flDirty |= D3DDIRTY_ADDRESS;
}

#define TU_ROW(f) f<0>, f<1>, f<2>

}  // namespace

// Operation k for unit n stands at 3 * k + n, so vFormat for unit 2 is entry 17. Adding or moving
// a row must keep this order in step with the TU_ numbers.
const PFN_TEXUNITOP TEXUNITOPS[33] = {TU_ROW(vSampler),   TU_ROW(vWrap),   TU_ROW(vCubeEnable), TU_ROW(vCubeFaceSize),
                                      TU_ROW(vCubeFaces), TU_ROW(vFormat), TU_ROW(vOffset),     TU_ROW(vColorBlend),
                                      TU_ROW(vAlphaBlend), TU_ROW(vEnableBlend), TU_ROW(vBorderColor)};

D3DSURFOBJ* pStageTexture(D3DCONTEXTDATA* ctx, ULONG iStage) {
    // Slot 0 of a stage's row holds its unit, so states start at slot 1. Out-of-range stages give
    // null, which lets callers pass an unassigned stage number.
    return iStage < 8 ? pD3DSurface(ctx, ctx->aaulStage[iStage][1 + D3DTSS_TEXTUREMAP] & 0x7FFFFFFF) : nullptr;
}

VOID vD3DProgramUnitSampler(D3DCONTEXTDATA* ctx, ULONG n) {
    const D3DTEXUNIT& u = ctx->aUnit[n];
    if (!u.bEnabled || u.iStage >= 8) return;
    const ULONG* st = ctx->aaulStage[u.iStage] + 1;
    // While a volume is active, unit 2 takes the W address mode on both axes and its mip filter is
    // left alone.
    const BOOL bVolume = n == 2 && ctx->iVolumeStage >= 0;
    vTexUnit(ctx, TU_SAMPLER, n, D3DTSS_ADDRESSU, st[bVolume ? D3DTSS_ADDRESSW : D3DTSS_ADDRESSU]);
    vTexUnit(ctx, TU_SAMPLER, n, D3DTSS_ADDRESSV, st[bVolume ? D3DTSS_ADDRESSW : D3DTSS_ADDRESSV]);
    vTexUnit(ctx, TU_SAMPLER, n, D3DTSS_MAGFILTER, st[D3DTSS_MAGFILTER]);
    vTexUnit(ctx, TU_SAMPLER, n, D3DTSS_MINFILTER, st[D3DTSS_MINFILTER]);
    if (!bVolume) vTexUnit(ctx, TU_SAMPLER, n, D3DTSS_MIPFILTER, st[D3DTSS_MIPFILTER]);
    vTexUnit(ctx, TU_SAMPLER, n, D3DTSS_MIPMAPLODBIAS, st[D3DTSS_MIPMAPLODBIAS]);
    if (n == 0) vTexUnit(ctx, TU_SAMPLER, n, D3DTSS_MAXANISOTROPY, st[D3DTSS_MAXANISOTROPY]);
    if (const D3DSURFOBJ* t = pStageTexture(ctx, u.iStage)) {
        const ULONG last = (t->cMipLevels ? t->cMipLevels : 1) - 1, m = st[D3DTSS_MAXMIPLEVEL];
        // The field counts back from the last level: five levels and a limit of 1 give 3. A limit
        // past the last level would wrap the subtraction, so the last level's number is used.
        vTexUnit(ctx, TU_SAMPLER, n, D3DTSS_MAXMIPLEVEL, last < m ? last : last - m);
    }
}

VOID vD3DProgramUnitCube(D3DCONTEXTDATA* ctx, ULONG n) {
    const D3DTEXUNIT& u = ctx->aUnit[n];
    if (!u.bEnabled) return;
    const D3DSURFOBJ* t = pStageTexture(ctx, u.iStage);
    const BOOL bCube = t && (t->dwCaps2 & DDSCAPS2_CUBEMAP);
    // Done for plain textures as well, so that the bit left by an earlier cube map is cleared.
    vTexUnit(ctx, TU_CUBEENABLE, n, bCube);
    ctx->flTexDirty |= 1u << n;
    if (!bCube) return;
    vTexUnit(ctx, TU_CUBEFACESIZE, n, 0, ulLog2(t->cx ? t->cx : 1));
    vTexUnit(ctx, TU_CUBEFACESIZE, n, 1, ulLog2(t->cy ? t->cy : 1));
    ctx->flTexDirty |= 0x40;
}

VOID vD3DBindUnitTexture(D3DCONTEXTDATA* ctx, ULONG n) {
    const D3DTEXUNIT& u = ctx->aUnit[n];
    D3DSURFOBJ* t = u.bEnabled ? pStageTexture(ctx, u.iStage) : nullptr;
    if (!t) return;
    // The format comes first for both kinds; after it a cube map needs six face addresses and
    // other textures a single one.
    vTexUnit(ctx, TU_FORMAT, n, ULONG(ULONG_PTR(t)));
    if (t->dwCaps2 & DDSCAPS2_CUBEMAP) {
        vTexUnit(ctx, TU_CUBEFACES, n, ULONG(ULONG_PTR(t)));
        ctx->flDirty |= D3DDIRTY_CUBE;
    } else {
        vTexUnit(ctx, TU_OFFSET, n, ulChipAddress(t) | ulTiling(t));
    }
}

VOID vD3DUpdateStageUnit(D3DCONTEXTDATA* ctx, ULONG s) {
    const ULONG n = ctx->aaulStage[s][0];
    const ULONG* st = ctx->aaulStage[s] + 1;
    if (n < 3 && ctx->abStageChanged[s]) {
        const ULONG wrap = ctx->aulRS[D3DRS_WRAP0 + s];
        // The second pass, for unit 2, happens when the stage sits on unit 0 and a volume is
        // active; otherwise the loop breaks after the stage's own unit.
        for (ULONG unit : {n, ULONG(2)}) {
            vD3DProgramUnitSampler(ctx, unit);
            // Generated or transformed coordinates come in the set the vertex format chose.
            if (!bD3DStageFedByTcl(ctx, s)) {
                ULONG& fmt = rImg(ctx, unit, 1);
                fmt = ulField(fmt, 24, 2, st[D3DTSS_TEXCOORDINDEX] & 3);
            }
            vTexUnit(ctx, TU_WRAP, unit, wrap & 1, (wrap >> 1) & 1);
            if (!(n == 0 && ctx->iVolumeStage >= 0)) break;
        }
        // Cleared inside the branch, so a stage without a unit keeps its mark and is programmed
        // once it has one.
        ctx->abStageChanged[s] = 0;
    }
    if (n < 3 && ctx->abBorderChanged[s]) {
        vTexUnit(ctx, TU_BORDERCOLOR, n, st[D3DTSS_BORDERCOLOR]);
        ctx->abBorderChanged[s] = 0;
    }
}

VOID vD3DSelectTexCoordSets(D3DCONTEXTDATA* ctx) {
    for (ULONG n = 0; n < 3; ++n) {
        const D3DTEXUNIT& u = ctx->aUnit[n];
        if (!u.bEnabled) continue;
        // Stages 4 to 7 reuse sets 0 to 3, while a volume's unit 2 reads set 2.
        const ULONG set = n == 2 && ctx->iVolumeStage >= 0 ? 2 : u.iStage & 3;
        ULONG& fmt = rImg(ctx, n, 1);
        const ULONG was = fmt;
        fmt = ulField(fmt, 24, 2, set);
        if (fmt != was) ctx->flDirty |= D3DDIRTY_UNIT0 << n;
    }
}

VOID vD3DSetStageWrap(D3DCONTEXTDATA* ctx, ULONG s, ULONG v) {
    const ULONG n = ctx->aaulStage[s][0];
    if (n < 3 && ctx->aUnit[n].bEnabled) {
        vTexUnit(ctx, TU_WRAP, n, v & 1, (v >> 1) & 1);
        ctx->flDirty |= D3DDIRTY_UNIT0 << n;
    } else {
        // The stage has no enabled unit yet. The mark makes vD3DUpdateStageUnit write the wrap
        // bits later, from the render states.
        ctx->abStageChanged[s] = 1;
    }
}

VOID vD3DVolumeModeOn(D3DCONTEXTDATA* ctx) {
    REG(ctx, 0x70E) |= 1u << 29;
    // Replaces the upper half of the route word and keeps the lower. vD3DVolumeModeOff puts back
    // 0xFEDC, which differs in one nibble, so the two functions must be changed together.
    ctx->aulRoute[1] = (ctx->aulRoute[1] & 0xFFFF) | 0xFFDCu << 16;
    ctx->flDirty |= D3DDIRTY_PIPELINE;
    ctx->bTclDirty = TRUE;
}

VOID vD3DVolumeModeOff(D3DCONTEXTDATA* ctx) {
    REG(ctx, 0x70E) &= ~(1u << 29);
    ctx->aulRoute[1] = (ctx->aulRoute[1] & 0xFFFF) | 0xFEDCu << 16;
    ctx->flDirty |= D3DDIRTY_PIPELINE;
    ctx->bTclDirty = TRUE;
}

VOID vD3DBalanceBlendStages(D3DCONTEXTDATA* ctx) {
    // Folded stages share a combiner: the counts are of the combiners each compile filled.
    const ULONG c = ctx->cColorUnits, a = ctx->cAlphaUnits, n = c > a ? c : a;
    ctx->flDirty |= D3DDIRTY_PIPELINE;
    for (ULONG u = 0; u < 3; ++u) {
        vTexUnit(ctx, TU_ENABLEBLEND, u, u < n);
        // Colour and alpha need the same number of active units, so the shorter side is filled
        // with a fixed word. With one colour and two alpha combiners, unit 1 gets 0x800 for colour
        // and unit 2 is switched off.
        if (u >= c && u < n) vTexUnit(ctx, TU_COLORBLEND, u, 0x800);
        if (u >= a && u < n) vTexUnit(ctx, TU_ALPHABLEND, u, 0x400);
    }
}
