// The engine's texture-format codes by DirectDraw pixel format, which of them carry alpha, and the
// pitch and size codes of the texture units.
#include "lomvex/d3d/d3d.h"

namespace {
constexpr ULONG kBumpExt = 0x00800000;

// A mask of ~0 stands for any value; masks of 0 in the second and third place are not looked at.
constexpr DWORD kAny = ~0u;

struct FORMATROW {
    DWORD bits, m0, m1, m2, m3;  // masks in pixel-format order
    ULONG code;
};

// Bits 23-31 of ulTexFormat: the code, with its extension bit for two bump formats.
constexpr ULONG ulCode(ULONG main, BOOL ext = FALSE) { return main << 24 | (ext ? kBumpExt : 0); }

constexpr FORMATROW kBump[] = {{16, 0x00FF, 0xFF00, 0, kAny, ulCode(0x00)}, {16, 0xFF00, 0x00FF, 0, kAny, ulCode(0x02)}};
constexpr FORMATROW kBumpLuminance[] = {
    {16, 0x001F, 0x03E0, 0xFC00, kAny, ulCode(0x00, TRUE)}, {24, 0x00FF, 0xFF00, 0xFF0000, kAny, ulCode(0x01)},
    {24, 0xFF00, 0x00FF, 0xFF0000, kAny, ulCode(0x03)},     {16, 0x03E0, 0x001F, 0xFC00, kAny, ulCode(0x02, TRUE)},
};
constexpr FORMATROW kLuminance[] = {
    {1, 0x1, 0, 0, kAny, ulCode(0x30)}, {2, 0x3, 0, 0, kAny, ulCode(0x31)}, {4, 0xF, 0, 0, kAny, ulCode(0x32)},
    {8, 0xFF, 0, 0, kAny, ulCode(0x33)},
};
constexpr FORMATROW kLuminanceAlpha[] = {
    {2, 0x1, 0, 0, 0x2, ulCode(0x34)},     {8, 0x0F, 0, 0, 0xF0, ulCode(0x35)},
    {8, 0x3F, 0, 0, 0xC0, ulCode(0x37)},   {16, 0xFF, 0, 0, 0xFF00, ulCode(0x38)},
};
constexpr FORMATROW kRgb[] = {
    {8, 0xE0, 0x1C, 0x03, kAny, ulCode(0x50)},
    {8, 0xC0, 0x38, 0x07, kAny, ulCode(0x51)},
    {8, 0x60, 0x1C, 0x03, 0x80, ulCode(0x53)},
    {8, 0x60, 0x1C, 0x03, kAny, ulCode(0x52)},
    {8, 0x30, 0x0C, 0x03, 0xC0, ulCode(0x54)},
    {16, 0x7C00, 0x03E0, 0x001F, 0x8000, ulCode(0x62)},
    {16, 0x7C00, 0x03E0, 0x001F, kAny, ulCode(0x60)},
    {16, 0xF800, 0x07E0, 0x001F, kAny, ulCode(0x61)},
    {16, 0x0F00, 0x00F0, 0x000F, 0xF000, ulCode(0x63)},
    {32, 0xFF0000, 0xFF00, 0xFF, 0, ulCode(0x74)},
    {32, 0xFF0000, 0xFF00, 0xFF, 0x80000000, ulCode(0x70)},
    {32, 0xFF0000, 0xFF00, 0xFF, 0xC0000000, ulCode(0x71)},
    {32, 0xFF0000, 0xFF00, 0xFF, 0xF0000000, ulCode(0x72)},
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, ulCode(0x73)},
};

template <size_t N>
BOOL bMatch(const FORMATROW (&rows)[N], const DDPIXELFORMAT& pf, BOOL bCheckBits, ULONG* code) {
    for (const FORMATROW& r : rows) {
        if (bCheckBits && r.bits != pf.dwRGBBitCount) continue;
        if (r.m0 != pf.dwRBitMask || (r.m1 && r.m1 != pf.dwGBitMask) || (r.m2 && r.m2 != pf.dwBBitMask)) continue;
        if (r.m3 != kAny && r.m3 != pf.dwRGBAlphaBitMask) continue;
        *code = r.code;
        return TRUE;
    }
    return FALSE;
}
}  // namespace

VOID vSetTextureFormat(const DD_SURFACE_LOCAL* pLcl, SURFREC* rec) {
    ULONG code = 0;
    if (!(pLcl->dwFlags & DDRAWISURF_HASPIXELFORMAT)) {
        ULONG bpp = gppdevD3D->cBitsPerPel;
        code = ulCode(bpp == 15 ? 0x60 : bpp == 16 ? 0x61 : bpp == 32 ? 0x74 : 0);
        rec->ulTexFormat |= code;
        return;
    }
    const DDPIXELFORMAT& pf = pLcl->lpGbl->ddpfSurface;
    DWORD f = pf.dwFlags;
    if (f & DDPF_PALETTEINDEXED1) {
        code = 0;  // the units read no 1-bit palettes
    } else if (f & DDPF_PALETTEINDEXED2) {
        code = ulCode(0x01);
    } else if (f & DDPF_PALETTEINDEXED4) {
        code = ulCode(0x02);
    } else if (f & DDPF_PALETTEINDEXED8) {
        code = ulCode(0x03);
    } else if (f == DDPF_BUMPDUDV || f == (DDPF_BUMPDUDV | DDPF_BUMPLUMINANCE)) {
        // Bump rows match on their masks alone: the bit counts follow from them.
        rec->bBumpMap = f == DDPF_BUMPDUDV ? bMatch(kBump, pf, FALSE, &code) : bMatch(kBumpLuminance, pf, FALSE, &code);
    } else if (f & DDPF_LUMINANCE) {
        if (f & DDPF_ALPHAPIXELS) bMatch(kLuminanceAlpha, pf, TRUE, &code);
        else bMatch(kLuminance, pf, TRUE, &code);
    } else if (f & DDPF_RGB) {
        bMatch(kRgb, pf, TRUE, &code);
    }
    rec->ulTexFormat |= code;
}

BOOL bFormatHasAlpha(const SURFREC* rec) {
    if (!rec) return FALSE;
    ULONG c = rec->ulTexFormat >> 24;
    switch (c) {
    case 0x04: case 0x05: case 0x06: case 0x07: case 0x34: case 0x35: case 0x37: case 0x38: case 0x40: case 0x41:
    case 0x42: case 0x43: case 0x53: case 0x54: case 0x62: case 0x63: case 0x70: case 0x71: case 0x72: case 0x73:
    case 0xD3: case 0xD4: case 0xE2: case 0xE3: case 0xF0: case 0xF1: case 0xF2: case 0xF3: return TRUE;
    }
    return FALSE;
}

ULONG ulLowestSetBit(USHORT us) {
    for (ULONG k = 0; k < 16; ++k)
        if (us & (1u << k)) return k;
    return 16;
}

ULONG ulPitchCode(ULONG pitch) {
    ULONG k = ulLowestSetBit(static_cast<USHORT>(pitch));
    return (pitch >> k) | (k << 9);
}
