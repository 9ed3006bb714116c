// Brushes: 8x8 patterns realised in the form the fill packets carry, dithered colours among them.
#include "cordix/draw/draw.h"

#include "cordix/core/entries.h"

#include <algorithm>
#include <cstring>

namespace {

// Mirrors the bit order of one byte, so bit 0 lands in bit 7: 0xC1 (11000001) becomes 0x83
// (10000011).
BYTE jReverse(BYTE j) {
    BYTE r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<BYTE>(r | (((j >> i) & 1) << (7 - i)));
    return r;
}

// The pattern begins 28 bytes into RBRUSH, so the 32 extra bytes cover the header with four to
// spare. The memory belongs to the engine's brush object; callers only fill it and never free it.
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

VOID vRealizeDitherBrush(PDEV*, RBRUSH* prb, ULONG rgb) {
    vDitherColor(rgb, pjPattern(prb));
    prb->ulGmcMask = 0;
}

// Fills the RBRUSH that bPutBrush later copies into packets. Patterns are stored at the target's
// depth, except that monochrome stays at one byte a row and 3-byte pixels take 4-byte slots.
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
        // Has to come after vRealizeDitherBrush, which leaves the mask at 0; with that value
        // bPutBrush would wipe the whole control word.
        prb->ulGmcMask = 0xFFFFFFAF;
        return TRUE;
    }
    if (!psoPattern || psoPattern->sizlBitmap.cx != 8 || psoPattern->sizlBitmap.cy != 8) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvRealizeBrush - brush size not 8x8");
        return FALSE;
    }
    BOOL bMono = psoPattern->iBitmapFormat == BMF_1BPP;
    // Monochrome needs 8 bytes, or 2 dwords; 2-byte pixels need 128 bytes, or 32 dwords; 3-byte
    // pixels need 64 slots of 4 bytes.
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
        // Index -2 is ulColor0 and -1 is ulColor1, so four dwords go out: two colours, then two of
        // pattern. This relies on both fields lying directly before aulPattern.
        prb->iFirst = -2;
        for (ULONG y = 0; y < 8; ++y, pjRow += psoPattern->lDelta) pjPattern(prb)[y] = jReverse(*pjRow);
        return TRUE;
    }
    prb->ulGmcMask = 0xFFFFFFAF;
    prb->iFirst = 0;
    if (pxlo && !(pxlo->flXlate & XO_TRIVIAL)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvRealizeBrush - translated brush");
        // Borrows the device's punt surface as a view of the pattern, so EngCopyBits converts the
        // colours straight into the brush. Only the format is put back afterwards; bits, stride
        // and size still describe this brush, so the next user must set them.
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

// Writes 1 dword for a solid colour, 5 for a monochrome brush and 65 for a 4-byte colour pattern,
// origin included. Nothing here checks space, so the caller's reservation must cover the largest
// case.
BOOL bPutBrush(ULONG** pp, ULONG* pulControl, BRUSHOBJ* pbo, POINTL* pptlBrush) {
    ULONG* p = *pp;
    if (pbo->iSolidColor != 0xFFFFFFFF) {
        *pulControl &= ~GMC_BRUSH_NONE_BIT;
        *p++ = pbo->iSolidColor;
    } else {
        auto* prb = static_cast<RBRUSH*>(pbo->pvRbrush ? pbo->pvRbrush : BRUSHOBJ_pvGetRbrush(pbo));
        // Leaves before *pp or *pulControl changes, so the caller's packet position is still
        // valid.
        if (!prb) return FALSE;
        *pulControl = (*pulControl & prb->ulGmcMask) | GMC_BRUSH_ORIGIN;
        // From iFirst: a monochrome brush sends its two colours, which lie just before the pattern.
        const BYTE* pj = pjPattern(prb);
        for (LONG i = prb->iFirst; i < static_cast<LONG>(prb->cdwPattern); ++i) std::memcpy(p++, pj + 4 * i, 4);
        // Each origin part is 8 minus the coordinate modulo 8 and so runs from 1 to 8: x = 3, y =
        // 10 gives 0x605, and a missing origin gives 0x808.
        LONG x = pptlBrush ? pptlBrush->x : 0, y = pptlBrush ? pptlBrush->y : 0;
        *p++ = static_cast<ULONG>((8 - (y & 7)) << 8 | (8 - (x & 7)));
    }
    *pp = p;
    return TRUE;
}
