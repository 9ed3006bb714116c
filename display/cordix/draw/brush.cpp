// Brushes: 8x8 patterns realised in the form the fill packets carry, and the ordered colour dither.
#include "cordix/draw/draw.h"

#include "cordix/core/entries.h"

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

BYTE jReverse(BYTE j) {
    BYTE r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<BYTE>(r | (((j >> i) & 1) << (7 - i)));
    return r;
}

RBRUSH* prbAlloc(BRUSHOBJ* pbo, ULONG cjPattern) {
    auto* prb = static_cast<RBRUSH*>(BRUSHOBJ_pvAllocRbrush(pbo, cjPattern + 32));
    if (!prb) vDebugPrint(DA_CORE | DL_DECISION, "DrvRealizeBrush - memory allocation for brush failed");
    return prb;
}

// Bytes per pixel of the pattern formats with whole-byte pixels (BMF_8BPP to BMF_32BPP), else 0.
ULONG cjFormatPixel(ULONG iFormat) {
    static const BYTE acj[] = {0, 0, 0, 1, 2, 3, 4};
    return iFormat < sizeof acj ? acj[iFormat] : 0;
}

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

VOID vRealizeDitherBrush(PDEV*, RBRUSH* prb, ULONG rgb) {
    ULONG aulVertex[8];
    ULONG* pulEnd = vComputeDitherVertices(rgb, aulVertex);
    vDitherPattern(pjPattern(prb), aulVertex, pulEnd, static_cast<ULONG>(pulEnd - aulVertex) / 2);
    prb->ulGmcMask = 0;
}

BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo, ULONG iHatch) {
    auto* ppdev = reinterpret_cast<PDEV*>(psoTarget->dhpdev);
    ULONG cjPixel = ppdev->cjPixel;
    if (iHatch & RB_DITHERCOLOR) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvRealizeBrush - dithered brush");
        RBRUSH* prb = prbAlloc(pbo, cjPixel * 64);
        if (!prb) return FALSE;
        vRealizeDitherBrush(ppdev, prb, iHatch & 0xFFFFFF);
        prb->iFirst = 0;
        prb->cdwPattern = cjPixel * 64 / 4;
        prb->cx = prb->cy = 8;
        prb->ulGmcMask = 0xFFFFFFAF;
        return TRUE;
    }
    if (!psoPattern || psoPattern->sizlBitmap.cx != 8 || psoPattern->sizlBitmap.cy != 8) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvRealizeBrush - brush size not 8x8");
        return FALSE;
    }
    BOOL bMono = psoPattern->iBitmapFormat == BMF_1BPP;
    ULONG cjPattern = bMono ? 8 : cjPixel == 3 ? 256 : cjPixel * 64;
    RBRUSH* prb = prbAlloc(pbo, cjPattern);
    if (!prb) return FALSE;
    prb->cdwPattern = cjPattern / 4;
    prb->cx = static_cast<ULONG>(psoPattern->sizlBitmap.cx);
    prb->cy = static_cast<ULONG>(psoPattern->sizlBitmap.cy);
    const BYTE* pjRow = static_cast<const BYTE*>(psoPattern->pvScan0);
    if (bMono) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvRealizeBrush - mono brush");
        prb->ulGmcMask = 0xFFFFFF0F;
        BOOL bTable = pxlo && pxlo->pulXlate && pxlo->cEntries >= 2;
        prb->ulColor1 = bTable ? pxlo->pulXlate[1] : 1;
        prb->ulColor0 = bTable ? pxlo->pulXlate[0] : 0;
        prb->iFirst = -2;
        for (ULONG y = 0; y < 8; ++y, pjRow += psoPattern->lDelta) pjPattern(prb)[y] = jReverse(*pjRow);
        return TRUE;
    }
    prb->ulGmcMask = 0xFFFFFFAF;
    prb->iFirst = 0;
    if (pxlo && !(pxlo->flXlate & XO_TRIVIAL)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvRealizeBrush - translated brush");
        SURFOBJ* pso = ppdev->psoPunt;
        pso->pvBits = pso->pvScan0 = pjPattern(prb);
        pso->lDelta = static_cast<LONG>(cjPixel * prb->cx);
        pso->sizlBitmap = {static_cast<LONG>(prb->cx), static_cast<LONG>(prb->cy)};
        if (cjPixel == 3) {
            pso->iBitmapFormat = BMF_32BPP;
            pso->lDelta = static_cast<LONG>(prb->cx * 4);
        }
        RECTL rcl = {0, 0, static_cast<LONG>(prb->cx), static_cast<LONG>(prb->cy)};
        POINTL ptl = {0, 0};
        BOOL b = EngCopyBits(pso, psoPattern, nullptr, pxlo, &rcl, &ptl);
        pso->iBitmapFormat = ppdev->iBitmapFormat;
        return b;
    }
    vDebugPrint(DA_CORE | DL_DECISION, "DrvRealizeBrush - color brush");
    // Rows as they are; never more of a row than the pattern holds.
    ULONG cjSrcPixel = cjFormatPixel(psoPattern->iBitmapFormat), cjDstSlot = cjPixel == 3 ? 4 : cjPixel;
    ULONG cjCopy = std::min(cjSrcPixel, cjPixel);
    for (ULONG y = 0; y < 8; ++y, pjRow += psoPattern->lDelta)
        for (ULONG x = 0; x < 8; ++x) std::memcpy(pjPattern(prb) + (y * 8 + x) * cjDstSlot, pjRow + x * cjSrcPixel, cjCopy);
    return TRUE;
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
    ULONG aulVertex[8];
    ULONG* pulEnd = vComputeDitherVertices(rgb, aulVertex);
    vDitherPattern(reinterpret_cast<BYTE*>(pul), aulVertex, pulEnd, static_cast<ULONG>(pulEnd - aulVertex) / 2);
    return DCR_DRIVER;
}

BOOL bPutBrush(ULONG** pp, ULONG* pulControl, BRUSHOBJ* pbo, POINTL* pptlBrush) {
    ULONG* p = *pp;
    if (pbo->iSolidColor != 0xFFFFFFFF) {
        *pulControl &= ~GMC_BRUSH_NONE_BIT;
        *p++ = pbo->iSolidColor;
    } else {
        auto* prb = static_cast<RBRUSH*>(pbo->pvRbrush ? pbo->pvRbrush : BRUSHOBJ_pvGetRbrush(pbo));
        if (!prb) return FALSE;
        *pulControl = (*pulControl & prb->ulGmcMask) | GMC_BRUSH_ORIGIN;
        // From iFirst: a monochrome brush sends its two colours, which lie just before the pattern.
        const BYTE* pj = pjPattern(prb);
        for (LONG i = prb->iFirst; i < static_cast<LONG>(prb->cdwPattern); ++i) std::memcpy(p++, pj + 4 * i, 4);
        LONG x = pptlBrush ? pptlBrush->x : 0, y = pptlBrush ? pptlBrush->y : 0;
        *p++ = static_cast<ULONG>((8 - (y & 7)) << 8 | (8 - (x & 7)));
    }
    *pp = p;
    return TRUE;
}
