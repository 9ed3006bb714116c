// The box filter that builds a texture's next mip level from a level: each texel the mean of a 2 x 2
// block, component by component, in the level's own format.
#include "jorvak/d3d/d3d.h"
#include "jorvak/texture/tiling.h"

namespace {

// Texels are taken apart into bit fields, averaged per field and packed again, with the field
// positions looked up by texture format. One entry point writes the next level from a level; the
// other samples a next level that already exists and records in flState whether it looks like such
// a mean. Both use the same layout table and texel reader, so a new format has to be added to the
// table and to the format lookup.
struct FIELD {
    ULONG shift, bits;
};
// Alpha must stay at index 3, because vBoxFilterLevel picks its rounding by that position.
struct LAYOUT {
    FIELD af[4];  // colour fields, then alpha (bits 0 for none)
};

// Any format not listed is treated as four 8-bit fields.
LAYOUT layoutOf(ULONG ulFormat) {
    switch (ulFormat) {
    case TEXFMT_565: return {{{11, 5}, {5, 6}, {0, 5}, {0, 0}}};
    case TEXFMT_1555: return {{{10, 5}, {5, 5}, {0, 5}, {15, 1}}};
    case TEXFMT_4444: return {{{8, 4}, {4, 4}, {0, 4}, {12, 4}}};
    default: return {{{16, 8}, {8, 8}, {0, 8}, {24, 8}}};
    }
}

// The index i counts texels, not bytes, and any size other than 2 is read as a dword.
ULONG ulRead(const BYTE* pj, ULONG cBytes, ULONG i) {
    return cBytes == 2 ? reinterpret_cast<const USHORT*>(pj)[i] : reinterpret_cast<const ULONG*>(pj)[i];
}

VOID vWrite(BYTE* pj, ULONG cBytes, ULONG i, ULONG v) {
    if (cBytes == 2)
        reinterpret_cast<USHORT*>(pj)[i] = static_cast<USHORT>(v);
    else
        reinterpret_cast<ULONG*>(pj)[i] = v;
}

}  // namespace

// Both levels are tightly packed: a source row is cx texels and a destination row cxDst, with no
// pitch.
VOID vBoxFilterLevel(const BYTE* pjSrc, BYTE* pjDst, ULONG cx, ULONG cy, ULONG cBits, ULONG ulFormat, PDEV* ppdev) {
    ULONG cxDst = cx > 1 ? cx / 2 : 1, cyDst = cy > 1 ? cy / 2 : 1;
    // dx and dy are offsets in texels to the right and lower neighbours. With cx = 1 and cy = 4,
    // dx is 0 and the first block reads texels 0, 0, 1, 1, so the mean still divides by four.
    ULONG dx = cx > 1 ? 1 : 0, dy = cy > 1 ? cx : 0;  // a side of 1 repeats the texel
    if (cBits == 8) {
        // 8-bit texels are not averaged; the top-left one of each block is copied.
        for (ULONG y = 0; y < cyDst; ++y)
            for (ULONG x = 0; x < cxDst; ++x) pjDst[y * cxDst + x] = pjSrc[(y * (dy ? 2 : 1)) * cx + x * (dx ? 2 : 1)];
        return;
    }
    // Other depths leave the destination untouched.
    if (cBits != 16 && cBits != 32) return;
    ULONG cBytes = cBits / 8;
    // The packed form works on two texels at once and rounds every component alike.
    BOOL bPacked = (ppdev->flOptions & OPT_PACKED_BOX_FILTER) && cx >= 4;
    LAYOUT l = layoutOf(ulFormat);
    BOOL bAlphaToggle = TRUE;  // 1-5-5-5 with exactly two of four alphas set alternates
    for (ULONG y = 0; y < cyDst; ++y)
        for (ULONG x = 0; x < cxDst; ++x) {
            ULONG i = (y * (dy ? 2 : 1)) * cx + x * (dx ? 2 : 1);
            ULONG a[4] = {ulRead(pjSrc, cBytes, i), ulRead(pjSrc, cBytes, i + dx), ulRead(pjSrc, cBytes, i + dy),
                          ulRead(pjSrc, cBytes, i + dy + dx)};
            ULONG v = 0;
            for (ULONG f = 0; f < 4; ++f) {
                const FIELD& fd = l.af[f];
                if (!fd.bits) continue;
                ULONG mask = (1u << fd.bits) - 1, sum = 0;
                for (ULONG t : a) sum += (t >> fd.shift) & mask;
                ULONG m;
                if (f == 3 && fd.bits == 1 && !bPacked) {
                    // The toggle flips before it is tested, so the first tie in a level gives 1,
                    // the next 0, and so on in row order.
                    m = sum >= 3 ? 1 : sum <= 1 ? 0 : (bAlphaToggle = !bAlphaToggle) ? 0 : 1;
                } else {
                    // Adding 3 rounds colours up, adding 2 rounds to nearest: a sum of 5 gives 2
                    // or 1. Four full 5-bit fields give (124 + 3) >> 2 = 31, which still fits.
                    ULONG round = (bPacked || f == 3) ? 2 : 3;
                    m = (sum + round) >> 2;
                    if (m > mask) m = mask;
                }
                v |= m << fd.shift;
            }
            vWrite(pjDst, cBytes, y * cxDst + x, v);
        }
}

// At 16 bits the green mask alone decides, and an unknown mask counts as 5-6-5. Zero means an
// unsupported depth.
ULONG ulBoxFilterFormat(const DDPIXELFORMAT& pf) {
    switch (pf.dwRGBBitCount) {
    case 8: return TEXFMT_8BIT;
    case 16: return pf.dwGBitMask == 0x3E0 ? TEXFMT_1555 : pf.dwGBitMask == 0xF0 ? TEXFMT_4444 : TEXFMT_565;
    case 32: return TEXFMT_8888;
    default: return 0;
    }
}

// The tested flag is set first, so a level rejected by the checks below is also marked, with its
// SURF_NOT_BOX_FILTERED bit left as it was.
VOID vBoxFilterTest(const SURFHANDLE* pLevel, SURFPRIV* pMark) {
    pMark->flState |= SURF_BOX_TESTED;
    const SURFHANDLE* pNext = pLevel->pNextLevel;
    ULONG ulFormat = ulBoxFilterFormat(pLevel->ddpf);
    if (!pNext || pLevel->cx < 4 || pLevel->cy < 4 || pNext->cx < 4 || pNext->cy < 4) return;
    if (ulFormat == TEXFMT_8BIT || !ulFormat || pNext->cBits != pLevel->cBits) return;
    ULONG cBytes = pLevel->cBits / 8;
    // How far a component of the next level may be from the mean of its 2 x 2 group.
    ULONG ulLimit = ulFormat == TEXFMT_8888 ? 32 : ulFormat == TEXFMT_565 ? 25 : ulFormat == TEXFMT_1555 ? 3 : 1;
    // Unlike vBoxFilterLevel, this steps rows by lPitch, since surfaces may have padding.
    auto texel = [cBytes](const SURFHANDLE* p, ULONG x, ULONG y) {
        return ulRead(pFromAddr<const BYTE>(p->fpVidMem) + y * static_cast<ULONG>(p->lPitch), cBytes, x);
    };
    LAYOUT l = layoutOf(ulFormat);
    BOOL bFiltered = TRUE;
    // Only the top-left 2 x 2 texels of the next level are compared, against the 4 x 4 above them.
    for (ULONG y = 0; y < 2; ++y)
        for (ULONG x = 0; x < 2; ++x)
            for (const FIELD& f : l.af) {
                if (!f.bits) continue;
                ULONG mask = (1u << f.bits) - 1, sum = 0;
                for (ULONG k = 0; k < 4; ++k) sum += (texel(pLevel, 2 * x + (k & 1), 2 * y + k / 2) >> f.shift) & mask;
                // Signed, so that a brighter next level does not wrap. In 8-8-8-8, values 200,
                // 200, 204, 204 have the mean 202; a next texel of 160 differs by 42, over the
                // limit of 32, and that one component settles the result.
                LONG d = static_cast<LONG>(sum >> 2) - static_cast<LONG>((texel(pNext, x, y) >> f.shift) & mask);
                if (static_cast<ULONG>(d < 0 ? -d : d) > ulLimit) bFiltered = FALSE;
            }
    if (bFiltered) pMark->flState &= ~SURF_NOT_BOX_FILTERED;
    else pMark->flState |= SURF_NOT_BOX_FILTERED;
}
