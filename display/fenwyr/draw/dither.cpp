// Colour dithering: the ordered monochrome dither and the 8 bpp dither into the 16 colours of the
// default palette.
#include "fenwyr/core/entries.h"
#include "fenwyr/core/pdev.h"

namespace {


// Approximates a colour with an 8 by 8 cell in one of two ways. The monochrome path turns the
// colour into a brightness and compares it with a threshold for each pixel. The colour path splits
// it into runs of a few vertices, whose lengths add up to 64, and vDitherFill scatters those runs
// over the cell. Brush realisation and DrvDitherColor share the colour path.
const BYTE kOrder[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21}};

const BYTE kVertexIndex[16] = {0, 1, 2, 3, 4, 5, 6, 248, 7, 249, 250, 251, 252, 253, 254, 255};

const BYTE kPermutation[8][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15},
    {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15}, {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15},
    {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15}, {0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15},
    {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15}, {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15}};

// The cell offsets in the order they are filled. Consecutive entries lie far apart, so a run of
// one colour spreads out instead of forming a block.
const BYTE kPlacement[64] = {0,  36, 4,  32, 18, 54, 22, 50, 2,  38, 6,  34, 16, 52, 20, 48,
                             9,  45, 13, 41, 27, 63, 31, 59, 11, 47, 15, 43, 25, 61, 29, 57,
                             1,  37, 5,  33, 19, 55, 23, 51, 3,  39, 7,  35, 17, 53, 21, 49,
                             8,  44, 12, 40, 26, 62, 30, 58, 10, 46, 14, 42, 24, 60, 28, 56};
}  // namespace

// One stretch of the dither: count pixels of a vertex (a 4-bit code).
struct DITHERREC {
    ULONG c;
    // Already permuted for the channel order, so it indexes kVertexIndex directly.
    ULONG iVertex;
};

ULONG ulDitherVertices(ULONG rgb, DITHERREC* prec) {
    LONG b = rgb & 0xFF, c = (rgb >> 16) & 0xFF, d = 0;
    // Sorts the three channels and notes each swap in a bit of d. The arithmetic below then
    // handles just one ordering, and the matching row of kPermutation turns its vertices back into
    // those of the real colour.
    if (b < c) {
        d = 4;
        LONG t = b;
        b = c, c = t;
    }
    LONG e = (rgb >> 8) & 0xFF;
    if (e < c) {
        d |= 2;
        LONG t = c;
        c = e, e = t;
    }
    LONG r = d | (b < e ? 1 : 0);
    LONG hi = b > e ? b : e, mid = b > e ? e : b, lo = c;
    // Scales the channels from 0..255 to 0..64, the number of pixels in the cell.
    LONG F = (hi + 1) >> 2, G = (mid + 1) >> 2, H = (lo + 1) >> 2, L = G - H, M = F - G;
    const BYTE* P = kPermutation[r];
    ULONG n = 0;
    auto append = [&](LONG k, ULONG v) { prec[n++] = {static_cast<ULONG>(k), P[v]}; };
    auto add = [&](LONG k, ULONG v) {
        if (k) append(k, v);
    };
    // Each branch yields at most four runs totalling 64. Grey 0x404040 scales to 16 in all
    // channels and gives 32 pixels of vertex 0 and 32 of vertex 7; pure red, 0x0000FF, gives a
    // single run of 64 of vertex 9.
    if (mid + hi > 256) {
        if (lo + hi > 256) {
            if (hi != 255) append((64 - F) * 2, 7);
            add(M, 9);
            add(L, 11);
            add(F + H - 64, 15);
        } else {
            add(128 - 2 * F - 2 * H, 3);
            if (lo > 2) append(2 * H, 7);
            add(M, 9);
            add(G + F - 64, 11);
        }
    } else {
        LONG O = 2 * F - 64;
        if (hi <= 128) {
            if (O) append((32 - F) * 2, 0);
            add(2 * M, 1);
            add(2 * L, 3);
            if (lo >= 3) append(2 * H, 7);
        } else {
            add((64 - G - F) * 2, 1);
            add(2 * L, 3);
            if (lo > 2) append(2 * H, 7);
            add(O, 9);
        }
    }
    return n;
}

VOID vDitherFill(BYTE* pjPattern, const DITHERREC* prec, const DITHERREC* precEnd, ULONG) {
    // The position carries on from one run to the next, and the limit of 64 keeps writes inside
    // the cell.
    ULONG iPos = 0;
    for (; prec < precEnd; ++prec)
        for (ULONG i = 0; i < prec->c && iPos < 64; ++i) pjPattern[kPlacement[iPos++]] = kVertexIndex[prec->iVertex];
}

namespace {
VOID vColorDither(ULONG rgb, BYTE* pj) {
    DITHERREC arec[8];
    ULONG c = ulDitherVertices(rgb, arec);
    vDitherFill(pj, arec, arec + c, c);
}
}  // namespace

VOID vDitherBrush(BRUSHREC* prb, ULONG rgb) {
    vColorDither(rgb, prb->ajPattern);
    // The pattern has changed, so any earlier alignment is void and the next fill must rebuild it.
    prb->xOrg = BR_NOT_ALIGNED;
    prb->flBrush = 0;
}

ULONG APIENTRY DrvDitherColor(DHPDEV, ULONG iMode, ULONG rgb, ULONG* pul) {
    if (iMode == DM_MONOCHROME) {
        // The weights add up to 256, so white stays 255 and n becomes 64, above every threshold,
        // which sets all pixels. Black gives 0 and sets none; pure red gives 76 and n = 19.
        ULONG l = ((77 * (rgb & 0xFF) + 151 * ((rgb >> 8) & 0xFF) + 28 * ((rgb >> 16) & 0xFF)) >> 8) & 0xFF;
        ULONG n = (l + 1) >> 2;
        for (ULONG y = 0; y < 8; ++y) {
            // Each row takes a whole dword with its eight pixels in the low byte, leftmost in bit
            // 0x80.
            pul[y] = 0;
            for (ULONG x = 0; x < 8; ++x)
                if (kOrder[y][x] < n) pul[y] |= 0x80u >> x;
        }
        return 1;
    }
    // Here the buffer receives 64 bytes, one palette index per pixel.
    vColorDither(rgb, reinterpret_cast<BYTE*>(pul));
    return 1;
}
