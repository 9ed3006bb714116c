// Pattern brushes: DrvRealizeBrush, the pattern registers, and the 8 x 8 dithers of DrvDitherColor.
#include <cstring>

#include "lomvex/core/entries.h"
#include "lomvex/draw/blt.h"

namespace {

// One allocation holds the header, 64 pattern pixels and the 128 pixels of pjExpanded, hence 192 *
// cj, which is 384 bytes at 2 bytes per pixel. The caller still has to set fl and fill both pixel
// areas.
RBRUSH* prbColor(BRUSHOBJ* pbo, PDEV* ppdev) {
    ULONG cj = ppdev->cjPixel;
    auto* prb = static_cast<RBRUSH*>(BRUSHOBJ_pvAllocRbrush(pbo, kRBrushHeader + 192 * cj));
    if (!prb) return nullptr;
    prb->pjPattern = reinterpret_cast<BYTE*>(prb) + kRBrushHeader;
    prb->pjExpanded = prb->pjPattern + 64 * cj;
    return prb;
}

VOID vPut(BYTE* pj, ULONG cj, ULONG ul) { std::memcpy(pj, &ul, cj); }

// The 8 x 8 ordered-dither thresholds, built from the 2 x 2 cell 0 2 / 3 1.
BYTE jThreshold(ULONG x, ULONG y) {
    // Each pass appends two bits, so bit 0 of x and y ends up with weight 16: x = 1, y = 0 gives
    // 2, then 8, then 32. The 64 positions get the values 0 to 63, each once.
    ULONG t = 0;
    for (ULONG bit = 0; bit < 3; ++bit) {
        ULONG xb = (x >> bit) & 1, yb = (y >> bit) & 1;  // the finest level weighs most
        ULONG cell = yb ? (xb ? 1 : 3) : (xb ? 2 : 0);
        t = t * 4 + cell;
    }
    return static_cast<BYTE>(t);
}

const BYTE kVertexIndex[16] = {0, 1, 2, 3, 4, 5, 6, 0xF8, 7, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
// The row is the comparison code of DrvDitherColor, the column a vertex numbered as if red >=
// green >= blue. The row puts the colour bits back in place: for green > red >= blue the code is
// 1, and vertex 1, the largest component alone, becomes 2.
const BYTE kVertexMap[8][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},  {0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15},
    {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15},  {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15},
    {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15},  {0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15},
    {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15},  {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15}};

}  // namespace

// Stores each pattern row twice side by side, so that vLoadColorPattern can start up to 7 pixels
// into a row and still read 8 pixels in a straight run. It has to run again whenever pjPattern
// changes.
VOID vExpandPattern(PDEV* ppdev, RBRUSH* prb) {
    ULONG cjRow = 8 * ppdev->cjPixel;
    for (ULONG y = 0; y < 8; ++y) {
        std::memcpy(prb->pjExpanded + y * 2 * cjRow, prb->pjPattern + y * cjRow, cjRow);
        std::memcpy(prb->pjExpanded + y * 2 * cjRow + cjRow, prb->pjPattern + y * cjRow, cjRow);
    }
}

VOID vLoadMonoPattern(PDEV* ppdev, BYTE* pjReg, const BRUSHINFO* pbi) {
    // The rotation puts pattern pixel (0, 0) on the brush origin. With origin x = 3, sx is 5 and a
    // row of 0x80 becomes 0x10, which is pixel 3. The mask gives 0 to 7 for negative origins too.
    ULONG sx = (-pbi->ptlOrigin.x) & 7, sy = (-pbi->ptlOrigin.y) & 7;
    const BYTE* pj = pbi->prb->pjPattern;
    if (!sx && !sy) {
        vQueueReserve(ppdev, 2);
        ULONG a, b;
        std::memcpy(&a, pj, 4);
        std::memcpy(&b, pj + 4, 4);
        vReg32(pjReg, a);
        vReg32(pjReg + 4, b);
        return;
    }
    vQueueReserve(ppdev, 8);
    for (ULONG i = 0; i < 8; ++i) {
        ULONG row = pj[(i + sy) & 7];
        // With sx = 0 the right-hand part is shifted by 8 and vanishes, so a purely vertical
        // rotation needs no case of its own.
        vReg8(pjReg + i, static_cast<BYTE>((row << sx | row >> (8 - sx)) & 0xFF));
    }
}

VOID vLoadColorPattern(PDEV* ppdev, const BRUSHINFO* pbi) {
    ULONG cj = ppdev->cjPixel;
    ULONG sx = (-pbi->ptlOrigin.x) & 7, sy = (-pbi->ptlOrigin.y) & 7;
    // On chip 13 at one byte per pixel a register row is 16 bytes wide and takes the 8-pixel row
    // twice; k % cjRow below goes back to the start for the second copy.
    BOOL bTwice = cj == 1 && ppdev->ulChipCode == 13;
    ULONG cjRow = 8 * cj, cjRegRow = bTwice ? 16 : cjRow;
    vQueueReserve(ppdev, 8 * cjRegRow / 4);
    BYTE* pjReg = ppdev->pRegBlt[BLT_DATA];
    for (ULONG i = 0; i < 8; ++i) {
        const BYTE* row = pbi->prb->pjExpanded + ((i + sy) & 7) * 2 * cjRow + sx * cj;
        for (ULONG k = 0; k < cjRegRow; k += 4) {
            ULONG ul;
            std::memcpy(&ul, row + (k % cjRow), 4);
            vReg32(pjReg + i * cjRegRow + k, ul);
        }
    }
}

BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo,
                              ULONG iHatch) {
    PDEV* ppdev = ppdevOf(psoTarget->dhpdev);
    vDebugPrint(1, "DrvRealizeBrush is called.\n");
    ULONG cj = ppdev->cjPixel;
    // A dithered colour arrives in the low 24 bits of iHatch and needs no pattern surface, so this
    // case has to come before the checks on psoPattern.
    if (iHatch & RB_DITHERCOLOR) {
        vDebugPrint(1, "DrvRealizeBrush: Dither \n");
        RBRUSH* prb = prbColor(pbo, ppdev);
        if (!prb) return FALSE;
        ULONG aul[64];  // eight rows of eight pixels in the screen format
        EngDitherColor(psoTarget->hdev, DM_DEFAULT, iHatch & 0xFFFFFF, aul);
        std::memcpy(prb->pjPattern, aul, 64 * cj);
        prb->fl = RB_DITHER;
        vExpandPattern(ppdev, prb);
        return TRUE;
    }
    if (!psoPattern || psoPattern->sizlBitmap.cx != 8 || psoPattern->sizlBitmap.cy != 8) return FALSE;
    ULONG iFormat = psoPattern->iBitmapFormat;
    if (iFormat != BMF_1BPP && iFormat > ppdev->iBitmapFormat) return FALSE;
    auto row = [&](ULONG y) { return static_cast<const BYTE*>(psoPattern->pvScan0) + y * psoPattern->lDelta; };
    auto xlate = [&](ULONG i) { return pxlo ? XLATEOBJ_iXlate(pxlo, i) : i; };
    if (iFormat == BMF_1BPP) {
        vDebugPrint(1, "DrvRealizeBrush: 1bpp \n");
        // A mono brush keeps its eight row bytes in ajData, inside this small allocation. Its
        // colours are stored apart: set bits take the translation of index 1, clear bits that of
        // index 0.
        auto* prb = static_cast<RBRUSH*>(BRUSHOBJ_pvAllocRbrush(pbo, 32));
        if (!prb) return FALSE;
        prb->fl = RB_MONO;
        prb->ulTag = 0;
        prb->ulFore = xlate(1);
        prb->ulBack = xlate(0);
        prb->pjPattern = prb->ajData;
        prb->pjExpanded = nullptr;
        for (ULONG y = 0; y < 8; ++y) prb->ajData[y] = row(y)[0];
        return TRUE;
    }
    BOOL bTrivial = !pxlo || (pxlo->flXlate & XO_TRIVIAL);
    // 4 and 8 bit patterns can be translated pixel by pixel. Any other depth is copied raw, so it
    // must already be in the screen format and need no colour translation.
    if (!(iFormat == BMF_4BPP || iFormat == BMF_8BPP || (iFormat == ppdev->iBitmapFormat && bTrivial))) return FALSE;
    RBRUSH* prb = prbColor(pbo, ppdev);
    if (!prb) return FALSE;
    for (ULONG y = 0; y < 8; ++y) {
        BYTE* pj = prb->pjPattern + y * 8 * cj;
        if (iFormat == BMF_4BPP) {
            vDebugPrint(1, "DrvRealizeBrush: 4bpp xlate \n");
            for (ULONG x = 0; x < 8; ++x) {
                BYTE b = row(y)[x / 2];
                vPut(pj + x * cj, cj, xlate((x & 1) ? b & 0xF : b >> 4));
            }
        } else if (iFormat == ppdev->iBitmapFormat && bTrivial) {
            std::memcpy(pj, row(y), 8 * cj);
        } else {
            // Only 8 bit sources get here, because the test above lets deeper ones through only
            // when the straight copy applies.
            for (ULONG x = 0; x < 8; ++x) vPut(pj + x * cj, cj, xlate(row(y)[x]));
        }
    }
    vExpandPattern(ppdev, prb);
    prb->ulTag = 0xFFFFFFFF;
    prb->fl = RB_COLOR;
    return TRUE;
}

ULONG APIENTRY DrvDitherColor(DHPDEV, ULONG iMode, ULONG rgb, ULONG* pul) {
    ULONG R = rgb & 0xFF, G = (rgb >> 8) & 0xFF, B = (rgb >> 16) & 0xFF;
    if (iMode == DM_MONOCHROME) {
        // The weights add up to 256, so Y stays within 0 to 255. White gives n = 64, above each
        // threshold, and sets all the pixels; black gives n = 0 and sets none.
        ULONG Y = (77 * R + 151 * G + 28 * B) >> 8;
        ULONG n = (Y + 1) >> 2;
        for (ULONG y = 0; y < 8; ++y) {
            ULONG row = 0;
            for (ULONG x = 0; x < 8; ++x)
                if (jThreshold(x, y) < n) row |= 0x80u >> x;
            pul[y] = row;
        }
        return DCR_DRIVER;
    }
    // Sort the components: max, mid, min, with the code of the comparisons.
    ULONG code = 0, mx, other;
    if (R < B) code |= 4, mx = B, other = R;
    else mx = R, other = B;
    ULONG mid, mn;
    if (G < other) code |= 2, mn = G, mid = other;
    else mn = other, mid = G;
    if (mx < mid) {
        code |= 1;
        ULONG t = mx;
        mx = mid;
        mid = t;
    }
    LONG a = (mx + 1) >> 2, b = (mid + 1) >> 2, c = (mn + 1) >> 2;
    struct RUN {
        ULONG vertex;
        LONG count;
    } runs[4];
    // Each case mixes four vertices, and its counts add up to 64. Red 64 alone has a = 16, which
    // gives 32 pixels of vertex 0 and 32 of vertex 1; red 255 alone falls into the second case,
    // where vertex 9 gets all 64.
    if (mx + mid <= 256 && mx <= 128) {
        runs[0] = {0, 64 - 2 * a}, runs[1] = {1, 2 * (a - b)}, runs[2] = {3, 2 * (b - c)}, runs[3] = {7, 2 * c};
    } else if (mx + mid <= 256) {
        runs[0] = {1, 128 - 2 * (a + b)}, runs[1] = {3, 2 * (b - c)}, runs[2] = {7, 2 * c}, runs[3] = {9, 2 * a - 64};
    } else if (mx + mn <= 256) {
        runs[0] = {3, 128 - 2 * (a + c)}, runs[1] = {7, 2 * c}, runs[2] = {9, a - b}, runs[3] = {11, a + b - 64};
    } else {
        runs[0] = {7, 128 - 2 * a}, runs[1] = {9, a - b}, runs[2] = {11, b - c}, runs[3] = {15, a + c - 64};
    }
    BYTE ajIndex[64] = {};
    LONG next = 0;
    for (const RUN& run : runs) {
        if (run.count <= 0) continue;
        BYTE index = kVertexIndex[kVertexMap[code][run.vertex]];
        // The thresholds are 0 to 63 without repeats, so a run of n entries colours exactly n
        // pixels, scattered over the cell.
        for (LONG t = next; t < next + run.count && t < 64; ++t) ajIndex[t] = index;
        next += run.count;
    }
    auto* pj = reinterpret_cast<BYTE*>(pul);
    for (ULONG y = 0; y < 8; ++y)
        for (ULONG x = 0; x < 8; ++x) pj[y * 8 + x] = ajIndex[jThreshold(x, y)];
    return DCR_DRIVER;
}
