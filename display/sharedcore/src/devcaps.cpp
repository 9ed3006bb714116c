#include "sharedcore/devcaps.h"

#include <cstring>

namespace {

void vSetFont(LOGFONTW* plf, LONG lHeight, LONG lWidth, LONG lWeight, BYTE jPrecision, BYTE jPitch, const char* psz) {
    std::memset(plf, 0, sizeof *plf);
    plf->lfHeight = lHeight;
    plf->lfWidth = lWidth;
    plf->lfWeight = lWeight;
    plf->lfOutPrecision = plf->lfClipPrecision = plf->lfQuality = jPrecision;
    plf->lfPitchAndFamily = jPitch;
    for (int i = 0; psz[i] && i < LF_FACESIZE - 1; ++i) plf->lfFaceName[i] = static_cast<WCHAR>(psz[i]);
}

// The width of a colour field: its set bits.
ULONG cBits(FLONG fl) {
    ULONG c = 0;
    for (; fl; fl &= fl - 1) ++c;
    return c;
}

ULONG ulHalftoneFormat(ULONG iBitmapFormat) {
    switch (iBitmapFormat) {
    case BMF_8BPP: return HT_FORMAT_8BPP;
    case BMF_24BPP: return HT_FORMAT_24BPP;
    case BMF_32BPP: return HT_FORMAT_32BPP;
    default: return HT_FORMAT_16BPP;
    }
}

}  // namespace

VOID vFillModeCaps(GDIINFO* pgdi, DEVINFO* pdi, ULONG cx, ULONG cy, ULONG cBitsPixel, ULONG iBitmapFormat, FLONG flRed,
                   FLONG flGreen, FLONG flBlue, ULONG ulRefresh, ULONG ulLogPixels) {
    BOOL bIndexed = iBitmapFormat == BMF_8BPP;
    std::memset(pgdi, 0, sizeof *pgdi);
    pgdi->ulVersion = GDI_DRIVER_VERSION;
    pgdi->ulTechnology = DT_RASDISPLAY;
    pgdi->ulHorzSize = 320;
    pgdi->ulVertSize = 240;
    pgdi->ulHorzRes = pgdi->ulPanningHorzRes = cx;
    pgdi->ulVertRes = pgdi->ulPanningVertRes = cy;
    pgdi->cBitsPixel = cBitsPixel;
    pgdi->cPlanes = 1;
    pgdi->ulNumColors = bIndexed ? 20 : 0xFFFFFFFF;
    pgdi->flTextCaps = TC_RA_ABLE;
    pgdi->ulLogPixelsX = pgdi->ulLogPixelsY = ulLogPixels;
    pgdi->ulDACRed = cBits(flRed);
    pgdi->ulDACGreen = cBits(flGreen);
    pgdi->ulDACBlue = cBits(flBlue);
    pgdi->ulAspectX = pgdi->ulAspectY = 36;
    pgdi->ulAspectXY = 51;
    pgdi->xStyleStep = pgdi->yStyleStep = 1;
    pgdi->denStyleStep = 3;
    pgdi->ulNumPalReg = bIndexed ? 256 : 0;
    COLORINFO& ci = pgdi->ciDevice;
    ci.Red = {6700, 3300, 0};
    ci.Green = {2100, 7100, 0};
    ci.Blue = {1400, 800, 0};
    ci.Cyan = {1750, 3950, 0};
    ci.Magenta = {4050, 2050, 0};
    ci.Yellow = {4400, 5200, 0};
    ci.AlignmentWhite = {3127, 3290, 0};
    ci.RedGamma = ci.GreenGamma = ci.BlueGamma = 20000;
    pgdi->ulPrimaryOrder = PRIMARY_ORDER_CBA;
    pgdi->ulHTPatternSize = HT_PATSIZE_4x4_M;
    pgdi->ulHTOutputFormat = ulHalftoneFormat(iBitmapFormat);
    pgdi->flHTFlags = HT_FLAG_ADDITIVE_PRIMS;
    pgdi->ulVRefresh = ulRefresh;

    std::memset(pdi, 0, sizeof *pdi);
    pdi->flGraphicsCaps = bIndexed ? 0x29552C : 0x29552C & ~0x80020u;
    vSetFont(&pdi->lfDefaultFont, 16, 7, 700, 0, 2, "System");
    vSetFont(&pdi->lfAnsiVarFont, 12, 9, 400, 2, 2, "MS Sans Serif");
    vSetFont(&pdi->lfAnsiFixFont, 12, 9, 400, 2, 1, "Courier");
    pdi->iDitherFormat = iBitmapFormat;
    pdi->cxDither = pdi->cyDither = 8;
    pdi->flGraphicsCaps2 = bIndexed ? 0x20 : 0x30;
}
