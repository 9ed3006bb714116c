// The two texture units loaded from a surface record: the palette RAM, the colour key widened to
// 8:8:8, the level addresses and pitch codes (of the converted copy for a bump map), the texture-set,
// filter and border registers.
#include <algorithm>
#include "lomvex/d3d/d3d.h"

namespace {
constexpr ULONG kPaletteRam = 0x8C00;
constexpr ULONG kKeyOn0 = 0x01000000, kKeyOn1 = 0x02000000;

// Each row holds one unit's register offsets, then the indices of its words in the context image
// and the shadow, then the queue entries bLoadUnit reserves for its own writes. The rows of kUnit
// are filled by position, so the field order must match them.
struct UNITREGS {
    ULONG key, levels, pitches, set, filter, keyHigh, keyLow, keyLowBits, border;
    ULONG imgSet, imgFilter, imgBorder, queue;
};
constexpr UNITREGS kUnit[2] = {
    {kKeyOn0, 0x8A90, 0x8AC0, 0x8A7C, 0x8A80, 0x8A84, 0x8A88, 0x11000000, 0x8A8C, IMG_TEXSET0, IMG_FILTER0, IMG_BORDER0, 25},
    {kKeyOn1, 0x8AF0, 0x8B20, 0x8ADC, 0x8AE0, 0x8AE4, 0x8AE8, 0, 0x8AEC, IMG_TEXSET1, IMG_FILTER1, IMG_BORDER1, 24},
};

// A reference into the array under pGlobal, so an assignment through it records what the register
// was last given.
ULONG& ulShadow(ULONG word) { return gppdevD3D->pGlobal->aulShadow3D[word]; }
// 0x00112233 becomes 0x00332211: the top byte and green stay where they are. It turns a palette
// entry into the byte order of the key registers.
ULONG ulSwapRB(ULONG c) { return (c & 0xFF00FF00) | (c >> 16 & 0xFF) | (c & 0xFF) << 16; }

// A channel of `bits` widened to 8 by repeating its bits from the top.
ULONG ulWiden(ULONG v, ULONG bits) {
    // With 0 bits the step below would be 0 and the loop would never end.
    if (!bits) return 0;
    ULONG r = 0;
    // 5 bits give the shifts 3 and -2, so 0x1F becomes 0xF8 | 0x07 = 0xFF; 3 bits give 5, 2 and
    // -1. Full intensity stays full, which a single left shift would lose.
    for (LONG shift = 8 - LONG(bits); shift > -LONG(bits); shift -= LONG(bits)) r |= shift >= 0 ? v << shift : v >> -shift;
    return r & 0xFF;
}
ULONG ulWidenRgb(ULONG key, const DDPIXELFORMAT& pf) {
    auto chan = [&](DWORD mask) {
        ULONG k = ulLowestSetBit(static_cast<USHORT>(mask)), bits = 0;
        // The bit search takes 16 bits, so a mask that reaches the upper half is searched there
        // and 16 added: 0x00FF0000 gives k = 16 and 8 bits.
        if (mask >> 16) k = ulLowestSetBit(static_cast<USHORT>(mask >> 16)) + 16;
        for (DWORD m = mask >> k; m & 1; m >>= 1) ++bits;
        return ulWiden((key & mask) >> k, bits);
    };
    return chan(pf.dwRBitMask) << 16 | chan(pf.dwGBitMask) << 8 | chan(pf.dwBBitMask);
}

// The palette of a palettized record into the palette RAM.
VOID vLoadPalette(SURFREC* rec, D3DCONTEXT* ctx, BYTE* regs, ULONG code) {
    if (rec->hPalette) {
        if (PALREC* pal = pPalRec(rec->hPalette, ctx)) {
            static constexpr ULONG kCount[4] = {2, 4, 16, 256};
            rec->pPalEntries = pal->aulEntries;
            rec->cPalEntries = kCount[code & 3];
            // The alpha flag is bit 2 of the format code, so code 3 becomes 7 for a palette with
            // alpha. The low two bits, which choose the entry count, stay the same.
            rec->ulTexFormat = rec->bPalAlpha ? rec->ulTexFormat | 0x04000000 : rec->ulTexFormat & ~0x04000000u;
        }
    }
    if (!rec->pPalEntries) return;
    gpfnQueueReserve(rec->cPalEntries);
    for (ULONG i = 0; i < rec->cPalEntries; ++i) vReg32(regs + kPaletteRam + 4 * i, rec->pPalEntries[i]);
}

// Both key values made one colour no entry outside the key range has, so only the keyed texels match.
VOID vUniqueKey(SURFREC* rec, BYTE* regs, ULONG lo, ULONG hi) {
    const ULONG n = rec->cPalEntries;
    ULONG v = 0;
    // Tries 0, 1, 2 and so on against the entries outside lo .. hi, ignoring their top byte. v
    // grows only after a match, so it ends as the first free colour: 2 if those entries use 0 and
    // 1.
    for (BOOL bTaken = TRUE; bTaken; v += bTaken) {
        bTaken = FALSE;
        for (ULONG i = 0; i < n && !bTaken; ++i) bTaken = (i < lo || i > hi) && (rec->pPalEntries[i] & 0xFFFFFF) == v;
    }
    gpfnQueueReserve(hi - lo + 1);
    // Only the palette RAM changes; pPalEntries keeps its colours. This has to follow
    // vLoadPalette, whose writes would put the original colours back.
    for (ULONG i = lo; i <= hi && i < n; ++i) vReg32(regs + kPaletteRam + 4 * i, (rec->pPalEntries[i] & 0xFF000000) | v);
    rec->ulKeyLow = rec->ulKeyHigh = ulSwapRB(v);
}

VOID vSetKey(SURFREC* rec, D3DCONTEXT* ctx, BYTE* regs, ULONG code, ULONG bit) {
    if (!(rec->dwLclFlags & DDRAWISURF_HASCKEYSRCBLT) || rec->bBumpMap) {
        rec->flKey &= ~bit;
        return;
    }
    rec->flKey |= bit;
    const ULONG lo = rec->ulSrcKeyLow, hi = rec->ulSrcKeyHigh;
    if (code <= 0x07) {
        const ULONG n = rec->cPalEntries;
        // For a palettized surface the key values are entry numbers, so both are checked before
        // they index the table.
        if (!rec->pPalEntries || lo >= n || hi >= n) return;
        if ((ctx->ulD3dStateFlags & D3DSF_COLORKEY) && lo <= hi) return vUniqueKey(rec, regs, lo, hi);
        rec->ulKeyLow = ulSwapRB(rec->pPalEntries[lo]);
        rec->ulKeyHigh = ulSwapRB(rec->pPalEntries[hi]);
    } else if ((code >= 0x30 && code <= 0x35) || code == 0x38) {
        ULONG bits = 0;
        for (DWORD m = rec->ddpf.dwRBitMask; m & 1; m >>= 1) ++bits;
        // The luminance is widened and repeated in all three channels: with a 4-bit mask, key 0xA
        // gives 0xAAAAAA.
        auto lum = [&](ULONG k) {
            ULONG l = ulWiden(k & rec->ddpf.dwRBitMask, bits);
            return l << 16 | l << 8 | l;
        };
        rec->ulKeyLow = lum(lo), rec->ulKeyHigh = lum(hi);
    } else if (code == 0x37) {
        // Four copies of the 6-bit value fill 24 bits: 1 gives 0x041041.
        auto lum = [](ULONG k) { k &= 0x3F; return k | k << 6 | k << 12 | k << 18; };
        rec->ulKeyLow = lum(lo), rec->ulKeyHigh = lum(hi);
    } else if ((code >= 0x50 && code <= 0x54) || (code >= 0x60 && code <= 0x63)) {
        // For a 5:6:5 surface, 0xF81F widens to 0xFF00FF.
        rec->ulKeyLow = ulWidenRgb(lo, rec->ddpf), rec->ulKeyHigh = ulWidenRgb(hi, rec->ddpf);
    } else if (code >= 0x70 && code <= 0x74) {
        rec->ulKeyLow = lo & 0xFFFFFF, rec->ulKeyHigh = hi & 0xFFFFFF;
    }
}

BOOL bLoadUnit(ULONG unit, ULONG handle, D3DCONTEXT* ctx, BYTE* regs) {
    const UNITREGS& u = kUnit[unit];
    SURFREC* rec = pSurfRec(handle, ctx);
    if (!rec) return FALSE;
    ULONG* img = ctx->aulImage;
    const ULONG code = rec->ulTexFormat >> 24;
    // The palette goes first, because vSetKey reads the table and count set there and may then
    // replace the keyed entries in the palette RAM.
    if (code <= 0x07 && !rec->bBumpMap) vLoadPalette(rec, ctx, regs, code);
    vSetKey(rec, ctx, regs, code, u.key);
    BOOL bKey = (ctx->ulD3dStateFlags & D3DSF_COLORKEY) && (rec->flKey & u.key);
    img[IMG_ENGINE] = bKey ? img[IMG_ENGINE] | u.key : img[IMG_ENGINE] & ~u.key;
    gpfnQueueReserve(u.queue);
    // Either unit can set this bit, but only unit 0 clears it, so a unit 1 texture in system
    // memory leaves unit 0's choice alone.
    if (!(rec->flSurf & SURF_SYSTEM)) img[IMG_ENGINE] |= 0x400;
    else if (unit == 0) img[IMG_ENGINE] &= ~0x400u;
    // A bump map is read through its converted copy; anything else as it is.
    if (!bLoadBumpTexture(rec, ctx, unit, regs)) {
        const ULONG levels = std::min<ULONG>(rec->cLevels, D3D_MAX_LEVELS);
        for (ULONG n = 0; n < levels; ++n) vReg32(regs + u.levels + 4 * n, rec->aulLevelAddr[n]);
        // One pitch register serves two levels: 5 levels write 5 addresses and 3 pitch words.
        for (ULONG n = 0; n < (levels + 1) / 2; ++n) vReg32(regs + u.pitches + 4 * n, rec->aulLevelPitch[n]);
        // The size byte comes from the top of ulTexSize, the format bits from the record, and bits
        // 12 to 23 from the context image. The format is read again here because vLoadPalette may
        // have changed its alpha bit.
        ULONG set = (rec->ulTexSize >> 24) | (img[u.imgSet] & 0x00FFF000) | (rec->ulTexFormat & 0xFF000F00);
        vReg32(regs + u.set, set);
        ulShadow(u.imgSet) = set;
    }
    ULONG filter = (rec->flTexMem & TEXMEM_ALL) | (img[u.imgFilter] & 0x0003FFF0);
    vReg32(regs + u.filter, filter);
    ulShadow(u.imgFilter) = filter;
    if (img[IMG_ENGINE] & u.key) {
        vReg32(regs + u.keyHigh, rec->ulKeyHigh & 0xFFFFFF);
        vReg32(regs + u.keyLow, rec->ulKeyLow | u.keyLowBits);
    }
    ULONG border = img[u.imgBorder];
    const BOOL bAlpha = bFormatHasAlpha(rec);
    // A format without alpha gets an opaque border.
    if (!bAlpha) border |= 0xFF000000;
    if (unit == 0 && !(ctx->ulD3dStateFlags & D3DSF_TEXTURED) && ctx->dwTextureMapBlend == D3DTBLEND_MODULATE) {
        // A texture without alpha leaves the unit's alpha to what came in.
        ULONG a = bAlpha ? img[IMG_ABLEND0] : ALPHA_PASS_THROUGH;
        // Written in both cases, so a change from an opaque texture to one with alpha puts the
        // context's own alpha word back.
        vReg32(regs + gausImageReg[IMG_ABLEND0], a);
        ulShadow(IMG_ABLEND0) = a;
    }
    vReg32(regs + u.border, border);
    ulShadow(u.imgBorder) = border;
    return TRUE;
}
}  // namespace

// When both units are loaded, unit 0 goes first: its load can clear the engine bit 0x400 that unit
// 1 has set.
BOOL bLoadTextureUnit0(ULONG handle, D3DCONTEXT* ctx, BYTE* regs) { return bLoadUnit(0, handle, ctx, regs); }
BOOL bLoadTextureUnit1(ULONG handle, D3DCONTEXT* ctx, BYTE* regs) { return bLoadUnit(1, handle, ctx, regs); }
