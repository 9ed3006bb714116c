#include "sharedcore/dither.h"

#include <algorithm>
#include <cstring>

namespace {

// Positions (row x 8 + column) of the 8x8 ordered-dither matrix in rising threshold order.
const BYTE ajDitherOrder[64] = {0,  36, 4,  32, 18, 54, 22, 50, 2,  38, 6,  34, 16, 52, 20, 48, 9,  45, 13, 41, 27, 63,
                                31, 59, 11, 47, 15, 43, 25, 61, 29, 57, 1,  37, 5,  33, 19, 55, 23, 51, 3,  39, 7,  35,
                                17, 53, 21, 49, 8,  44, 12, 40, 26, 62, 30, 58, 10, 46, 14, 42, 24, 60, 28, 56};
const BYTE ajColorToPaletteIndex[16] = {0, 1, 2, 3, 4, 5, 6, 248, 7, 249, 250, 251, 252, 253, 254, 255};

// The vertex slots 0, 1, 3, 7, 9, 11 and 15 of each row of the vertex permutation.
enum { V0, V1, V3, V7, V9, V11, V15 };
const BYTE ajVertexPermutation[8][7] = {
    {0, 1, 3, 7, 9, 11, 15}, {0, 2, 3, 7, 10, 11, 15}, {0, 1, 5, 7, 9, 13, 15}, {0, 4, 5, 7, 12, 13, 15},
    {0, 4, 6, 7, 12, 14, 15}, {0, 2, 6, 7, 10, 14, 15}, {0, 4, 5, 7, 12, 13, 15}, {0, 1, 5, 7, 9, 13, 15},
};

}  // namespace

ULONG* vComputeDitherVertices(ULONG rgb, ULONG* pulVertex) {
    ULONG low = (rgb >> 16) & 0xFF, middle = (rgb >> 8) & 0xFF, high = rgb & 0xFF, row = 0;
    if (low > high) std::swap(low, high), row += 4;
    if (low > middle) std::swap(low, middle), row += 2;
    if (middle > high) std::swap(middle, high), row += 1;
    LONG M = static_cast<LONG>((high + 1) >> 2), D = static_cast<LONG>((middle + 1) >> 2), N = static_cast<LONG>((low + 1) >> 2);
    struct Entry {
        LONG count;
        int slot;
    };
    Entry a[4];
    if (middle + high <= 256 && high <= 128)
        a[0] = {64 - 2 * M, V0}, a[1] = {2 * (M - D), V1}, a[2] = {2 * (D - N), V3}, a[3] = {2 * N, V7};
    else if (middle + high <= 256)
        a[0] = {128 - 2 * M - 2 * D, V1}, a[1] = {2 * (D - N), V3}, a[2] = {2 * N, V7}, a[3] = {2 * M - 64, V9};
    else if (low + high <= 256)
        a[0] = {128 - 2 * M - 2 * N, V3}, a[1] = {2 * N, V7}, a[2] = {M - D, V9}, a[3] = {M + D - 64, V11};
    else
        a[0] = {128 - 2 * M, V7}, a[1] = {M - D, V9}, a[2] = {D - N, V11}, a[3] = {M + N - 64, V15};
    for (const Entry& e : a) {
        if (e.count == 0) continue;
        *pulVertex++ = static_cast<ULONG>(e.count);
        *pulVertex++ = ajVertexPermutation[row][e.slot];
    }
    return pulVertex;
}

VOID vDitherPattern(BYTE* pj, const ULONG* pulVertex, const ULONG* pulEnd, ULONG cVertices) {
    const ULONG* pulLargest = pulVertex;
    for (ULONG i = 0; i < cVertices; ++i)
        if (pulVertex[2 * i] > pulLargest[0]) pulLargest = pulVertex + 2 * i;
    std::memset(pj, ajColorToPaletteIndex[pulLargest[1]], 64);
    ULONG iPos = 0;
    for (const ULONG* p = pulVertex; p < pulEnd; p += 2) {
        if (p != pulLargest)
            for (ULONG k = 0; k < p[0]; ++k) pj[ajDitherOrder[iPos + k]] = ajColorToPaletteIndex[p[1]];
        iPos += p[0];
    }
}

VOID vDitherColor(ULONG rgb, BYTE* pj) {
    ULONG aulVertex[8];
    ULONG* pulEnd = vComputeDitherVertices(rgb, aulVertex);
    vDitherPattern(pj, aulVertex, pulEnd, static_cast<ULONG>(pulEnd - aulVertex) / 2);
}

ULONG APIENTRY DrvDitherColor(DHPDEV, ULONG iMode, ULONG rgb, ULONG* pul) {
    if (iMode == DM_MONOCHROME) {
        std::memset(pul, 0, 32);
        ULONG L = (((rgb & 0xFF) * 77 + ((rgb >> 8) & 0xFF) * 151 + ((rgb >> 16) & 0xFF) * 28) >> 8) & 0xFF;
        for (ULONG i = 0; i < (L + 1) >> 2; ++i) {
            BYTE p = ajDitherOrder[i];
            pul[p / 8] |= 0x80u >> (p % 8);
        }
        return DCR_DRIVER;
    }
    vDitherColor(rgb, reinterpret_cast<BYTE*>(pul));
    return DCR_DRIVER;
}
