// DrvDitherColor and the dithered colour brushes of 8 bpp modes.
#include <cstring>
#include <utility>

#include "jorvak/core/entries.h"
#include "jorvak/draw/blt.h"

namespace {

const BYTE kRank[8][8] = {{1, 33, 9, 41, 3, 35, 11, 43},   {49, 17, 57, 25, 51, 19, 59, 27},
                          {13, 45, 5, 37, 15, 47, 7, 39},  {61, 29, 53, 21, 63, 31, 55, 23},
                          {4, 36, 12, 44, 2, 34, 10, 42},  {52, 20, 60, 28, 50, 18, 58, 26},
                          {16, 48, 8, 40, 14, 46, 6, 38},  {64, 32, 56, 24, 62, 30, 54, 22}};

const BYTE kVertexRows[7][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15},
    {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15}, {0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15},
    {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15}};

const BYTE kOrder[64] = {0,  36, 4,  32, 18, 54, 22, 50, 2,  38, 6,  34, 16, 52, 20, 48, 9,  45, 13, 41, 27, 63,
                         31, 59, 11, 47, 15, 43, 25, 61, 29, 57, 1,  37, 5,  33, 19, 55, 23, 51, 3,  39, 7,  35,
                         17, 53, 21, 49, 8,  44, 12, 40, 26, 62, 30, 58, 10, 46, 14, 42, 24, 60, 28, 56};

const BYTE kVertexColor[16] = {0, 1, 2, 3, 4, 5, 6, 248, 7, 249, 250, 251, 252, 253, 254, 255};

}  // namespace

ULONG cDitherVertices(ULONG rgb, ULONG* pulCounts, BYTE* pjVertices) {
    LONG a = (rgb >> 16) & 0xFF, b = rgb & 0xFF, c = (rgb >> 8) & 0xFF;
    ULONG code = 0;
    if (a > b) std::swap(a, b), code = 4;
    if (a > c) std::swap(a, c), code |= 2;
    if (c > b) std::swap(c, b), code |= 1;
    LONG mn = a, mid = c, mx = b;
    LONG qmin = (mn + 1) >> 2, qmid = (mid + 1) >> 2, qmax = (mx + 1) >> 2;
    const BYTE* V = kVertexRows[code < 7 ? code : 0];
    LONG k[4];
    BYTE v[4];
    if (mid + mx <= 256 && mx <= 128) {
        k[0] = 64 - 2 * qmax, k[1] = 2 * (qmax - qmid), k[3] = 2 * qmin, k[2] = 64 - k[0] - k[1] - k[3];
        v[0] = V[0], v[1] = V[1], v[2] = V[3], v[3] = V[7];
    } else if (mid + mx <= 256) {
        k[0] = 128 - 2 * (qmid + qmax), k[2] = 2 * qmin, k[3] = 2 * qmax - 64, k[1] = 64 - k[0] - k[2] - k[3];
        v[0] = V[1], v[1] = V[3], v[2] = V[7], v[3] = V[9];
    } else if (mn + mx <= 256) {
        k[1] = 2 * qmin, k[2] = qmax - qmid, k[3] = qmid + qmax - 64, k[0] = 64 - k[1] - k[2] - k[3];
        v[0] = V[3], v[1] = V[7], v[2] = V[9], v[3] = V[11];
    } else {
        k[0] = 128 - 2 * qmax, k[2] = qmid - qmin, k[3] = qmin + qmax - 64, k[1] = 64 - k[0] - k[2] - k[3];
        v[0] = V[7], v[1] = V[9], v[2] = V[11], v[3] = V[15];
    }
    ULONG n = 0;
    for (ULONG i = 0; i < 4; ++i)
        if (k[i] > 0) pulCounts[n] = static_cast<ULONG>(k[i]), pjVertices[n++] = v[i];
    return n;
}

VOID vDitherColorPattern(const ULONG* k, const BYTE* pjVertices, ULONG c, BYTE* pjPattern) {
    ULONG iFill = 0;
    if (c == 2) iFill = k[0] < k[1] ? 1 : 0;
    if (c == 3) iFill = (k[0] > k[1] && k[0] > k[2]) ? 0 : k[1] < k[2] ? 2 : 1;
    if (c == 4)
        iFill = (k[0] > k[1] && k[0] > k[2] && k[0] > k[3]) ? 0 : (k[1] > k[2] && k[1] > k[3]) ? 1 : k[2] < k[3] ? 3 : 2;
    std::memset(pjPattern, kVertexColor[pjVertices[iFill] & 15], 64);
    ULONG iPos = 0;
    for (ULONG i = 0; i < c; ++i) {
        for (ULONG n = 0; n < k[i] && iPos < 64; ++n, ++iPos)
            if (i != iFill) pjPattern[kOrder[iPos]] = kVertexColor[pjVertices[i] & 15];
    }
}

VOID vDitherBrush(ULONG rgb, BYTE* pjPattern) {
    ULONG k[4];
    BYTE v[4];
    ULONG c = cDitherVertices(rgb, k, v);
    vDitherColorPattern(k, v, c, pjPattern);
}

ULONG APIENTRY DrvDitherColor(DHPDEV, ULONG iMode, ULONG rgb, ULONG* pul) {
    if (iMode == DM_MONOCHROME) {
        std::memset(pul, 0, 32);
        ULONG Y = (77 * (rgb & 0xFF) + 151 * ((rgb >> 8) & 0xFF) + 28 * ((rgb >> 16) & 0xFF)) >> 8;
        ULONG n = (Y + 1) >> 2;
        for (ULONG r = 0; r < 8; ++r)
            for (ULONG col = 0; col < 8; ++col)
                if (kRank[r][col] <= n) pul[r] |= 0x80u >> col;
        return DCR_DRIVER;
    }
    vDitherBrush(rgb, reinterpret_cast<BYTE*>(pul));
    return DCR_DRIVER;
}
