// Bump maps. The texture units cannot read DirectDraw's bump formats: a bump map loaded into one is
// converted level by level into 32-bit copies in the engine's bump texel, taken from the offscreen heap
// and owned by the context. The bump-map unit reads the formats itself (24-bit ones widened in place)
// and perturbs the coordinates of the unit after it.
#include <algorithm>

#include "lomvex/d3d/d3d.h"

namespace {
constexpr ULONG kBumpFormat = 0x07800000;  // bits 23-26 of ulTexFormat
constexpr ULONG kDuDv8 = 0, kL6V5U5 = 0x0800000, kX8L8V8U8 = 0x1000000;
constexpr ULONG kWide24 = 0x1000000, kWide24Swapped = 0x3000000;
constexpr ULONG kNoLuminance = 0x2000000;  // with 0: the two formats without luminance
constexpr ULONG kEngineBumpCode = 0x73;

// Register offsets of one texture unit: the first level address, the first pitch pair and the set
// word, with the index of the image word that belongs to the set register. bLoadBumpTexture
// indexes the table by unit, so only units 0 and 1 exist here.
struct UNITBUMP {
    ULONG levels, pitches, set, imgSet;
};
constexpr UNITBUMP kUnitBump[2] = {{0x8A90, 0x8AC0, 0x8A7C, IMG_TEXSET0}, {0x8AF0, 0x8B20, 0x8ADC, IMG_TEXSET1}};

BYTE jDelta(float x) { return static_cast<BYTE>(lFloatToFixed(std::max(0.0f, x) * 255.0f, 0)); }
// Sign extension: the field's top bit is moved to bit 31 and shifted back arithmetically. With 5
// bits 0x0F stays 15, 0x10 becomes -16 and 0x1F becomes -1. `bits` has to be 1 to 32.
LONG lSigned(ULONG v, ULONG bits) { return static_cast<LONG>(v << (32 - bits)) >> (32 - bits); }

LPVMEMHEAP pHeap(PDEV* ppdev) { return static_cast<LPVMEMHEAP>(ppdev->pvmHeap->lpHeap); }

// A block of cy rows of cj bytes from the offscreen heap, as a linear address; null when none.
BYTE* pjHeapAlloc(PDEV* ppdev, ULONG cj, ULONG cy) {
    if (!ppdev->pvmHeap) return nullptr;
    LONG lPitch = 0;
    // The heap deals in offsets from the start of video memory and 0 means no block, so the base
    // is added only to a nonzero result.
    FLATPTR at = HeapVidMemAllocAligned(ppdev->pvmHeap, cj, cy, nullptr, &lPitch);
    return at ? ppdev->pjVideoRam + at : nullptr;
}

// The inverse of pjHeapAlloc: takes the base off again to get the heap's offset. pj must be a
// non-null pointer that pjHeapAlloc returned.
VOID vHeapFree(PDEV* ppdev, BYTE* pj) { VidMemFree(pHeap(ppdev), static_cast<FLATPTR>(pj - ppdev->pjVideoRam)); }

// A level the processor may read and rewrite in place: rows of `cjTexel` bytes a texel inside its
// pitch, the whole level inside local video memory. Null for a level elsewhere.
BYTE* pjLocalLevel(PDEV* ppdev, const DD_SURFACE_LOCAL* l, ULONG cjTexel) {
    const DD_SURFACE_GLOBAL* g = l->lpGbl;
    if (!(l->ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) || (l->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM)) return nullptr;
    // Both values are 64-bit so that the products here and in the range test cannot wrap. A pitch
    // that is zero or negative is refused first, before its unsigned form is compared with
    // anything.
    const ULONGLONG row = ULONGLONG(g->wWidth) * cjTexel, pitch = ULONG(g->lPitch);
    if (g->lPitch <= 0 || row > pitch || g->fpVidMem + pitch * g->wHeight > ppdev->cjVideoMemory) return nullptr;
    return ppdev->pjVideoRam + g->fpVidMem;
}
}  // namespace

// Writes texels of four bytes: luminance, dv, du, 0. This format has no luminance, so byte 0 is
// full. pjDst runs on without row padding, which is why the block must have a pitch of exactly cx
// * 4, as bLoadBumpTexture allocates it; only the source rows step by lPitch.
VOID vConvertBumpDuDv8(BYTE* pjDst, const BYTE* pjSrc, ULONG cx, ULONG cy, ULONG lPitch, ULONG cjTexel) {
    for (ULONG y = 0; y < cy; ++y)
        for (ULONG x = 0; x < cx; ++x, pjDst += 4) {
            const BYTE* p = pjSrc + y * lPitch + x * cjTexel;
            const float du = static_cast<signed char>(p[0]), dv = static_cast<signed char>(p[1]);
            pjDst[0] = 0xFF, pjDst[1] = jDelta(dv / 128), pjDst[2] = jDelta(du / 128), pjDst[3] = 0;
        }
}

// du is bits 0-4, dv bits 5-9, both signed, and luminance bits 10-15. Texel 0xFD0F holds du 15, dv
// 8 and luminance 63, which scale to about 239, 127.5 and 255 before the integer conversion.
VOID vConvertBumpL6V5U5(BYTE* pjDst, const BYTE* pjSrc, ULONG cx, ULONG cy, ULONG lPitch, ULONG cjTexel) {
    for (ULONG y = 0; y < cy; ++y)
        for (ULONG x = 0; x < cx; ++x, pjDst += 4) {
            const BYTE* p = pjSrc + y * lPitch + x * cjTexel;
            const ULONG v = p[0] | p[1] << 8;
            const float du = float(lSigned(v & 0x1F, 5)), dv = float(lSigned(v >> 5 & 0x1F, 5)), l = float(v >> 10);
            pjDst[0] = jDelta(l / 63), pjDst[1] = jDelta(dv / 16), pjDst[2] = jDelta(du / 16), pjDst[3] = 0;
        }
}

// Reads four-byte texels, so a 24-bit map must have been through bWidenTexture24 first. Luminance
// is already eight bits wide and is copied unscaled; the source's fourth byte is not read.
VOID vConvertBumpX8L8V8U8(BYTE* pjDst, const BYTE* pjSrc, ULONG cx, ULONG cy, ULONG lPitch, ULONG cjTexel) {
    for (ULONG y = 0; y < cy; ++y)
        for (ULONG x = 0; x < cx; ++x, pjDst += 4) {
            const BYTE* p = pjSrc + y * lPitch + x * cjTexel;
            const float du = static_cast<signed char>(p[0]), dv = static_cast<signed char>(p[1]);
            pjDst[0] = p[2], pjDst[1] = jDelta(dv / 128), pjDst[2] = jDelta(du / 128), pjDst[3] = 0;
        }
}

VOID vWiden24To32(BYTE* pjTexels, BYTE* pjScratch, ULONG cx, ULONG cy, ULONG lPitch) {
    // The widened row must still fit its pitch, so texels past lPitch / 4 are dropped: 64 texels
    // in a pitch of 192 bytes keep 48.
    const ULONG n = std::min(cx, lPitch / 4);
    for (ULONG y = 0; y < cy; ++y) {
        BYTE* row = pjTexels + y * lPitch;
        // The row is built in the scratch block because widening forwards in place would destroy
        // its own source: texel 1 goes to bytes 4-7, where texel 2 (bytes 6-8) has not been read
        // yet.
        for (ULONG x = 0; x < n; ++x) std::copy(row + 3 * x, row + 3 * x + 3, pjScratch + 4 * x);
        std::copy(pjScratch, pjScratch + lPitch, row);
    }
}

// Rewrites the levels of the surface itself, so it may succeed only once per surface: a second
// pass would take four-byte texels for three-byte ones. Both callers test bConverted before
// calling.
BOOL bWidenTexture24(D3DCONTEXT* ctx, SURFREC* rec) {
    PDEV* ppdev = ctx->ppdev;
    for (ULONG n = 0; n < rec->cLevels; ++n) {
        const DD_SURFACE_LOCAL* l = rec->pLcl[n];
        BYTE* pj = l ? pjLocalLevel(ppdev, l, 3) : nullptr;
        if (!pj) return FALSE;
        const ULONG lPitch = static_cast<ULONG>(l->lpGbl->lPitch);
        BYTE* pjScratch = pjHeapAlloc(ppdev, lPitch, l->lpGbl->wHeight);
        if (!pjScratch) return FALSE;
        vWiden24To32(pj, pjScratch, l->lpGbl->wWidth, l->lpGbl->wHeight, lPitch);
        vHeapFree(ppdev, pjScratch);
    }
    rec->bConverted = 1;
    return TRUE;
}

VOID vFreeBumpLevels(D3DCONTEXT* ctx, ULONG unit) {
    // Bound by reference so that the null lands in the context's array; a second call then finds
    // nothing to free.
    for (BYTE*& pj : ctx->apjBumpLevel[unit])
        if (pj) {
            vHeapFree(ctx->ppdev, pj);
            pj = nullptr;
        }
}

BOOL bLoadBumpTexture(SURFREC* rec, D3DCONTEXT* ctx, ULONG unit, BYTE* regs) {
    const ULONG format = rec->ulTexFormat & kBumpFormat;
    // kDuDv8 is 0, so the format bits alone cannot tell that format from clear bits; bBumpMap has
    // to be tested as well.
    if (!rec->bBumpMap || (format != kDuDv8 && format != kL6V5U5 && format != kX8L8V8U8)) return FALSE;
    if (format == kX8L8V8U8 && !rec->bConverted && !bWidenTexture24(ctx, rec)) return FALSE;
    auto* pfn = format == kDuDv8 ? vConvertBumpDuDv8 : format == kL6V5U5 ? vConvertBumpL6V5U5 : vConvertBumpX8L8V8U8;
    const ULONG cjTexel = format == kX8L8V8U8 ? 4 : 2;
    PDEV* ppdev = ctx->ppdev;
    const UNITBUMP& u = kUnitBump[unit];
    // The unit's former copies go first, since the loop overwrites their pointers. If a level
    // fails below, the copies already made stay in apjBumpLevel and are freed by the next load or
    // by D3dContextDestroy.
    vFreeBumpLevels(ctx, unit);
    const ULONG levels = std::min<ULONG>(rec->cLevels, D3D_MAX_LEVELS);
    gpfnQueueReserve(levels);
    ULONG aulPitch[D3D_MAX_LEVELS / 2] = {};
    for (ULONG n = 0; n < levels; ++n) {
        const DD_SURFACE_LOCAL* l = rec->pLcl[n];
        const BYTE* pjSrc = l ? pjLocalLevel(ppdev, l, cjTexel) : nullptr;
        if (!pjSrc) return FALSE;
        const ULONG cx = l->lpGbl->wWidth, cy = l->lpGbl->wHeight;
        BYTE* pjLevel = pjHeapAlloc(ppdev, cx * 4, cy);
        if (!pjLevel) return FALSE;
        ctx->apjBumpLevel[unit][n] = pjLevel;
        pfn(pjLevel, pjSrc, cx, cy, static_cast<ULONG>(l->lpGbl->lPitch), cjTexel);
        vReg32(regs + u.levels + 4 * n, static_cast<ULONG>(pjLevel - ppdev->pjVideoRam));
        const ULONG code = ulPitchCode(cx * 4);
        // Two levels share a pitch word, the even one in the high half. Three levels fill word 0
        // with levels 0 and 1 and the high half of word 1 with level 2, hence the rounding up when
        // the words are written.
        aulPitch[n / 2] |= n % 2 ? code : code << 16;
    }
    gpfnQueueReserve(7);
    for (ULONG n = 0; n < (levels + 1) / 2; ++n) vReg32(regs + u.pitches + 4 * n, aulPitch[n]);
    // The parts do not overlap: size in bits 0-7, the record's format bits in 8-11, the context's
    // own settings in 12-23 and the engine's texel code in 24-31.
    const ULONG set = (rec->ulTexSize >> 24) | (ctx->aulImage[u.imgSet] & 0x00FFF000) | (rec->ulTexFormat & 0x00000F00) |
                      kEngineBumpCode << 24;
    vReg32(regs + u.set, set);
    // The shadow must show what the register now holds. The context's image word is left as it
    // was.
    gppdevD3D->pGlobal->aulShadow3D[u.imgSet] = set;
    return TRUE;
}

// Bit 0x100 of the engine word follows the outcome: cleared when there is no surface or it lies in
// system memory, set otherwise. Only the image changes here; the engine register is not written.
BOOL bLoadBumpUnit(ULONG handle, D3DCONTEXT* ctx, BYTE* regs) {
    ULONG* img = ctx->aulImage;
    SURFREC* rec = pSurfRec(handle, ctx);
    if (!rec) {
        img[IMG_ENGINE] &= ~0x100u;
        return FALSE;
    }
    const ULONG format = rec->ulTexFormat & kBumpFormat;
    if ((format == kWide24 || format == kWide24Swapped) && !rec->bConverted) bWidenTexture24(ctx, rec);
    const BOOL bLuminance = format != 0 && format != kNoLuminance;
    gpfnQueueReserve(5);
    if (rec->flSurf & SURF_SYSTEM) {
        img[IMG_ENGINE] &= ~0x100u;
        return FALSE;
    }
    img[IMG_ENGINE] |= 0x100;
    vReg32(regs + 0x8A6C, rec->aulLevelAddr[0]);
    // Level 0's pitch code sits in the high half of its word, the same packing bLoadBumpTexture
    // uses. A format without luminance gets the constant 0x40000 in place of the context's word,
    // and bit 31 of the next register is cleared.
    vReg32(regs + 0x8A70, ((rec->aulLevelPitch[0] >> 16) & 0x1FFF) | (bLuminance ? img[IMG_BUMP + 1] : 0x40000));
    vReg32(regs + 0x8A74, bLuminance ? img[IMG_BUMP + 2] : img[IMG_BUMP + 2] & ~0x80000000u);
    vReg32(regs + 0x8A78, img[IMG_BUMP + 3]);
    // The context supplies bits 16-22 and 27, which leaves bits 23-26 free for the surface's bump
    // format.
    vReg32(regs + 0x8A68, (rec->flTexMem & TEXMEM_AGP(0)) >> 11 | rec->ulTexSize >> 16 | (img[IMG_BUMP] & 0x087F0000) |
                              (rec->ulTexFormat & kBumpFormat));
    return TRUE;
}
