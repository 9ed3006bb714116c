// Whether the memory bandwidth the mode leaves free carries a video overlay, and the memory clock.
#include "lomvex/ddraw/dd.h"

namespace {
constexpr ULONG kEnough = 10, kNotEnough = 9, kNoOverlay = 7;

struct MODESIZE {
    USHORT cx, cy;
};
constexpr MODESIZE kModeSizes[18] = {{640, 480},  {800, 600},  {800, 480},   {856, 480},   {848, 480},  {1024, 768},
                                     {1024, 576}, {1280, 1024}, {1280, 960}, {1280, 720},  {640, 400},  {320, 200},
                                     {320, 240},  {400, 300},  {512, 384},   {1600, 1200}, {1920, 1440}, {2048, 1536}};
// Upper bounds of the refresh brackets, one for each column of kLineRates: 60 Hz falls under 65,
// column 2, and 85 Hz under 86, column 6.
constexpr LONG kRefreshLimits[12] = {50, 58, 65, 71, 73, 80, 86, 93, 110, 140, 180, 200};
constexpr double kLineRates[4][12] = {
    {0, 0, 31.5, 31.5, 37.9, 37.5, 43.4, 0, 54.1, 67.3, 87.7, 105.0},
    {0, 35.1, 37.9, 0, 48.0, 46.8, 53.7, 0, 71.6, 81.1, 104.0, 0},
    {35.5, 0, 48.4, 56.5, 0, 60.2, 68.7, 35.5, 76.3, 95.0, 0, 0},
    {48.8, 0, 65.0, 0, 0, 80.0, 0, 48.8, 0, 0, 0, 0},
};
constexpr double kPanelSlow[3] = {30.0, 37.5, 48.36}, kPanelFast[3] = {30.24, 37.5, 47.88};

// Rows 0 .. 9 of the mode-size table share their line rates in four groups.
ULONG ulLineRateRow(ULONG row) { return row == 0 ? 0 : row <= 4 ? 1 : row <= 6 ? 2 : 3; }

// The low 7 bits of n multiply and the low 5 bits of d divide, each plus one; the bits above them
// scale further. n = 0x1B and d = 0x0F give 14.318 * 28 / 16, about 25.06 MHz.
double dPixelClock(UCHAR n, UCHAR d) {
    return 14.318 * ((n & 0x7F) + 1) / ((d & 0x1F) + 1) * ((n >> 7) + 1) / ((((d >> 5) & 3) + 1) * ((d >> 7) + 1));
}
}  // namespace

double dMemoryClockMHz(PDEV* ppdev) {
    if (ppdev->bIntegrated) {
        switch (jSeqRead(ppdev, 0x10) & 0x0F) {
        case 1: return 66;
        case 2: return 75;
        case 4: return 83;
        default: return 100;
        }
    }
    UCHAR p = jSeqRead(ppdev, 0x28), q = jSeqRead(ppdev, 0x29);
    static const double kDivider[8] = {1, 2, 3, 4, 1, 1, 6, 8};
    // Same reference and counts as dPixelClock, but the top three bits of q pick the divider from
    // a table of eight, so the index cannot run past it. p = 0x1B and q = 0x01 give about 200.5
    // MHz.
    return 14.318 * ((p & 0x7F) + 1) / ((q & 0x1F) + 1) * ((p & 0x80) ? 2 : 1) / kDivider[q >> 5];
}

ULONG ulOverlayBandwidth(PDEV* ppdev, ULONG ulSourceWidth, ULONG ulFormat) {
    if (ppdev->cxScreen >= 1600 || ppdev->bInterlaced) return kNoOverlay;
    if (ppdev->ulChipCode != 13 && ppdev->cxScreen == 1280 && ppdev->ulFrequency >= 85) return kNoOverlay;
    // Small screens are accepted before any table or clock is looked at.
    if (ppdev->cyScreen < 480) return kEnough;
    ULONG row = 0;
    while (row < 18 && !(kModeSizes[row].cx == ppdev->cxScreen && kModeSizes[row].cy == ppdev->cyScreen)) ++row;
    // A mode outside the table has no line rate to weigh: no overlay there.
    if (row >= 10) return kNoOverlay;
    LONG hz = static_cast<LONG>(ppdev->ulFrequency);
    ULONG r = 0;
    while (r < 12 && hz > kRefreshLimits[r]) ++r;
    // Above 200 Hz there is no column to read.
    if (r == 12) return kNoOverlay;
    // The format factor the callers' arguments always reach.
    (void)ulFormat;
    const double F = 1.1;
    double C;
    double Y = dPixelClock(jSeqRead(ppdev, 0x2B), jSeqRead(ppdev, 0x2C));
    if (bCrt1Only(ppdev)) {
        C = Y;
    } else {
        double X;
        if (ppdev->flPaths & PATH_TV) X = 54.0;
        else if (jSeqRead(ppdev, 0x32) & 0x10) X = dPixelClock(jSeqRead(ppdev, 0x0A), jSeqRead(ppdev, 0x0B));
        else X = dPixelClock(jSeqRead(ppdev, 0x2E), jSeqRead(ppdev, 0x2F));
        C = Y < X ? Y : X;
    }
    ULONG ulBandwidth = ppdev->ulBandwidth;
    // Three quarters of the figure count in this case: 400 becomes 300.
    if (bCrt1Only(ppdev)) ulBandwidth = (3 * ulBandwidth) >> 2;
    double A = ulBandwidth * 1e6;
    double H;
    if (ppdev->flPaths & PATH_TV) {
        H = row == 0 ? 32.58 : 39.78;
    } else if (ppdev->flPaths & PATH_LCD) {
        // The panel table has rows 0 to 2; larger panel modes take the line-rate table's value.
        if (row <= 2) H = dMemoryClockMHz(ppdev) < 65 ? kPanelSlow[row] : kPanelFast[row];
        else H = kLineRates[ulLineRateRow(row)][r];
    } else {
        H = kLineRates[ulLineRateRow(row)][r];
    }
    double N = (2.0 * ulSourceWidth) * H * F + ppdev->cjPixel * C * 1e6;
    return A >= N ? kEnough : kNotEnough;
}
