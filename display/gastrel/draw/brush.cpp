// DrvRealizeBrush: 8 x 8 patterns, and the dithers of colours, laid out as the paint and blit packets
// carry them.
#include "gastrel/core/entries.h"
#include "gastrel/draw/draw.h"
#include "sharedcore/dither.h"

#include <cstring>

namespace {
// Builds a realised brush as one block: seven header dwords, then the pattern data.
// DrvRealizeBrush fills it in one of four ways: a dither of a single colour, a monochrome pattern
// with its two colours, a pattern translated by EngCopyBits, or a straight copy of a pattern that
// needs no translation. RB_START and RB_END are dword offsets counted from RB_DATA, and together
// they bound what goes with the pattern. A FALSE return means no brush was realised.
enum { RB_MASK = 0, RB_CX = 1, RB_CY = 2, RB_END = 3, RB_START = 4, RB_COLOR0 = 5, RB_COLOR1 = 6, RB_DATA = 7 };
constexpr ULONG kHead = 32;

ULONG* prbAlloc(BRUSHOBJ* pbo, ULONG cjData) {
    // The seven header dwords take 28 bytes, so the 32 added here cover them. GDI owns this memory
    // along with the brush object, which is why the failure paths below free nothing.
    auto* prb = static_cast<ULONG*>(BRUSHOBJ_pvAllocRbrush(pbo, cjData + kHead));
    if (!prb) vDebugPrint(DA_CORE | DL_DECISION, "DrvRealizeBrush - memory allocation for brush failed");
    return prb;
}

}  // namespace

VOID vRealizeDitherBrush(PDEV*, ULONG* prb, ULONG ulColor) {
    vDitherColor(ulColor & 0xFFFFFF, reinterpret_cast<BYTE*>(prb + RB_DATA));
    // Only a starting value: DrvRealizeBrush writes the real mask after this call, and must keep
    // that order.
    prb[RB_MASK] = 0;
}

BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoDst, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo, ULONG iHatch) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvRealizeBrush - ENTRY");
    auto* pdsurf = reinterpret_cast<DSURF*>(psoDst->dhsurf);
    PDEV* ppdev = pdsurf ? pdsurf->ppdev : nullptr;
    if (!ppdev) return FALSE;
    if (iHatch & RB_DITHERCOLOR) {
        // Only the colour counts; the pattern surface is not looked at.
        vDebugPrint(DA_CORE | DL_DECISION, "DrvRealizeBrush - dithered brush");
        ULONG* prb = prbAlloc(pbo, ppdev->cjPelSize * 64);
        if (!prb) return FALSE;
        vRealizeDitherBrush(ppdev, prb, iHatch);
        prb[RB_START] = 0;
        // 64 pixels counted in dwords: 64 * cjPelSize / 4, so 4-byte pixels give 64.
        prb[RB_END] = 16 * ppdev->cjPelSize;
        prb[RB_CX] = prb[RB_CY] = 8;
        prb[RB_MASK] = 0xFFFFFFAF;
        return TRUE;
    }
    if (!psoPattern || psoPattern->sizlBitmap.cx != 8 || psoPattern->sizlBitmap.cy != 8) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvRealizeBrush - brush size not 8x8");
        return FALSE;
    }
    BOOL bMono = psoPattern->iBitmapFormat == BMF_1BPP;
    // A monochrome row is one byte. Pixels of 3 bytes are stored in 4-byte slots, hence 64 * 4 =
    // 256.
    ULONG cjData = bMono ? 8 : ppdev->cjPelSize == 3 ? 256 : ppdev->cjPelSize * 64;
    ULONG* prb = prbAlloc(pbo, cjData);
    if (!prb) return FALSE;
    prb[RB_END] = cjData / 4;
    prb[RB_CX] = 8, prb[RB_CY] = 8;
    prb[RB_START] = 0;
    prb[RB_MASK] = 0xFFFFFFAF;
    auto* pjData = reinterpret_cast<BYTE*>(prb + RB_DATA);
    const auto* pjSrc = static_cast<const BYTE*>(psoPattern->pvScan0);
    if (bMono) {
        prb[RB_MASK] = 0xFFFFFF0F;
        prb[RB_COLOR0] = pxlo && pxlo->pulXlate ? pxlo->pulXlate[0] : 0;
        prb[RB_COLOR1] = pxlo && pxlo->pulXlate ? pxlo->pulXlate[1] : 0xFFFFFF;
        // RB_DATA - 2 is RB_COLOR0, so the range from -2 to RB_END (8 / 4 = 2) spans four dwords:
        // both colours, then the pattern.
        prb[RB_START] = static_cast<ULONG>(-2);
        vDebugPrint(DA_CORE | DL_DECISION, "DrvRealizeBrush - mono brush");
        for (int y = 0; y < 8; ++y) pjData[y] = pjSrc[y * psoPattern->lDelta];
    } else if (pxlo && !(pxlo->flXlate & XO_TRIVIAL)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvRealizeBrush - translated brush");
        // The device's punt surface is borrowed and pointed at the brush data, so the engine's
        // translation lands there directly.
        SURFOBJ* pso = ppdev->psoPunt0;
        ULONG cjPel = ppdev->cjPelSize == 3 ? 4 : ppdev->cjPelSize;
        pso->pvBits = pso->pvScan0 = pjData;
        pso->lDelta = static_cast<LONG>(cjPel * 8);
        pso->sizlBitmap = {8, 8};
        if (ppdev->cjPelSize == 3) pso->iBitmapFormat = BMF_32BPP;
        RECTL rcl = {0, 0, 8, 8};
        POINTL ptl = {0, 0};
        BOOL b = EngCopyBits(pso, psoPattern, nullptr, pxlo, &rcl, &ptl);
        // Put back before the result is tested, so that a failed copy also leaves the surface with
        // the device's format.
        pso->iBitmapFormat = ppdev->iBitmapFormat;
        if (!b) return FALSE;
    } else {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvRealizeBrush - color brush");
        if (ppdev->cjPelSize == 3) {
            // Widens each pixel from 3 to 4 bytes: pixel (2, 1) goes from lDelta + 6 in the source
            // to (8 + 2) * 4 = 40.
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) std::memcpy(pjData + (y * 8 + x) * 4, pjSrc + y * psoPattern->lDelta + x * 3, 3);
        } else {
            ULONG cjRow = psoPattern->iBitmapFormat == BMF_32BPP ? 32 : ppdev->cjPelSize * 8;
            for (int y = 0; y < 8; ++y) std::memcpy(pjData + y * cjRow, pjSrc + y * psoPattern->lDelta, cjRow);
        }
    }
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvRealizeBrush - EXIT");
    return TRUE;
}
