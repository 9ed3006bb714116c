// The overlay scaler's arithmetic and colour controls: keys, increments with the pre-decimation
// choice, accumulator phases, the x words per plane, the filter chosen by the scaling ratio and the
// colour-conversion word.
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "gastrel/ddraw/overlay.h"
#include "gastrel/ring/pm4.h"

namespace {

// Turns the clipped rectangles in the PDEV into scaler register values and programs the colour
// keys. vOVProgramScaler works out the ratios, lets Calc_H_INC_STEP_BY pick a pre-decimation row,
// sets the accumulators and returns two fetch-width codes. vOVAtomicPosition passes those codes on
// to vOVProgramXWords and, for YUV, derives the factor for vOVSelectFilter from the luma code, so
// the scaler has to be programmed first. Ratios are mostly 16.16 fixed point, some as destination
// over source and others the reverse, and the tables depend on the right direction.
ULONG ulRd(PDEV* ppdev, ULONG r) { return ulReadRegister(ppdev->pHw, r); }
VOID vWr(PDEV* ppdev, ULONG r, ULONG v) { vWriteRegister(ppdev->pHw, r, v); }

constexpr ULONG kAny = 2;  // a wide flag the entry does not care about
// One choice of horizontal pre-decimation. It applies from ulMin upwards, where the ratio is
// destination over source in 16.16, and only if the wide flags match. A step-by code n above 0
// goes with a multiplier of 2^(n-1): code 3 with 4, code 5 with 16.
struct STEPENTRY {
    ULONG ulMin, ulAnyWide, ulChromaWide, ulLumaStepBy, ulChromaStepBy, ulLumaMul, ulChromaMul, ulPeriod;
};
// The search takes the first row that fits, so among rows with compatible flags the larger minimum
// has to stand first. The last row also serves as the fallback when none fits.
const STEPENTRY kSetA[] = {{0x8000, kAny, kAny, 1, 1, 1, 1, 2}, {0x4000, kAny, kAny, 2, 2, 2, 2, 2}, {0x2000, kAny, kAny, 3, 3, 4, 4, 2},
                           {0x1000, kAny, kAny, 4, 4, 8, 8, 2}, {0x800, kAny, kAny, 5, 5, 16, 16, 2}};
const STEPENTRY kSetB[] = {{0x18000, 0, kAny, 0, 0, 1, 1, 2}, {0xC000, kAny, kAny, 1, 1, 1, 1, 4}, {0x6000, kAny, kAny, 2, 2, 2, 2, 4},
                           {0x4000, kAny, kAny, 2, 3, 2, 4, 4}, {0x3000, kAny, kAny, 3, 3, 4, 4, 4}, {0x2000, kAny, kAny, 3, 4, 4, 8, 4},
                           {0x1800, kAny, kAny, 4, 4, 8, 8, 4}, {0x1000, kAny, kAny, 5, 5, 16, 16, 4}};
const STEPENTRY kSetC[] = {{0xC000, 0, 0, 0, 0, 1, 1, 2},         {0x8000, 1, 0, 1, 0, 1, 1, 4},         {0xA000, 0, kAny, 0, 1, 1, 1, 2},
                           {0x6000, kAny, kAny, 1, 1, 1, 1, 4},   {0x5000, kAny, kAny, 1, 2, 1, 2, 4},   {0x3000, kAny, kAny, 2, 2, 2, 2, 4},
                           {0x2800, kAny, kAny, 2, 3, 2, 4, 4},   {0x1800, kAny, kAny, 3, 3, 4, 4, 4},   {0x1400, kAny, kAny, 3, 4, 4, 8, 4},
                           {0xC00, kAny, kAny, 4, 4, 8, 8, 4},    {0xA00, kAny, kAny, 4, 5, 8, 16, 4},   {0x600, kAny, kAny, 5, 5, 16, 16, 4}};
const STEPENTRY kSetD[] = {{0x10000, 0, 0, 0, 0, 1, 1, 2},        {0xC000, 1, 0, 1, 0, 1, 1, 4},         {0xC000, 0, kAny, 0, 1, 1, 1, 2},
                           {0x8000, kAny, kAny, 1, 1, 1, 1, 4},   {0x6000, kAny, kAny, 1, 2, 1, 2, 4},   {0x4000, kAny, kAny, 2, 2, 2, 2, 4},
                           {0x3000, kAny, kAny, 2, 3, 2, 4, 4},   {0x2000, kAny, kAny, 3, 3, 4, 4, 4},   {0x1800, kAny, kAny, 3, 4, 4, 8, 4},
                           {0x1000, kAny, kAny, 4, 4, 8, 8, 4},   {0xC00, kAny, kAny, 4, 5, 8, 16, 4},   {0x800, kAny, kAny, 5, 5, 16, 16, 4}};
const STEPENTRY kSetE[] = {{0x10000, 0, 0, 0, 0, 1, 1, 2},      {0xC000, 0, kAny, 0, 1, 1, 1, 2},     {0x8000, kAny, kAny, 1, 1, 1, 1, 4},
                           {0x6000, kAny, kAny, 1, 2, 1, 2, 4}, {0x4000, kAny, kAny, 2, 2, 2, 2, 4}, {0x3000, kAny, kAny, 2, 3, 2, 4, 4},
                           {0x2000, kAny, kAny, 3, 3, 4, 4, 4}, {0xE00, kAny, kAny, 4, 4, 8, 8, 4}};
const STEPENTRY kSetF[] = {{0x10000, 0, 0, 0, 0, 1, 1, 2},      {0xC000, 1, 0, 1, 0, 1, 1, 4},        {0xC000, 0, kAny, 0, 1, 1, 1, 2},
                           {0x8000, kAny, kAny, 1, 1, 1, 1, 4}, {0x6000, kAny, kAny, 1, 2, 1, 2, 4},  {0x4000, kAny, kAny, 2, 2, 2, 2, 4},
                           {0x3000, kAny, kAny, 2, 3, 2, 4, 4}, {0x2000, kAny, kAny, 3, 3, 4, 4, 4},  {0x1000, kAny, kAny, 4, 4, 8, 8, 4}};

// Fetch-width codes for ratios up to ulMax, here source over destination in 16.16: p for luma, q
// for chroma. The rows must ascend, since the first ulMax that reaches the ratio wins.
struct FETCH {
    ULONG ulMax, p, q;
};
const FETCH kFetchRgb[] = {{0x20000, 1, 1}, {0x40000, 2, 2}, {0x80000, 3, 3}, {0x100000, 4, 4}, {0x200000, 5, 5}};
const FETCH kFetch900[] = {{0x15555, 0, 0}, {0x19999, 0, 1}, {0x2AAAA, 1, 1}, {0x30000, 1, 2},  {0x55555, 2, 2},    {0x60000, 2, 3},
                           {0xAAAAA, 3, 3}, {0xC0000, 3, 4}, {0x155555, 4, 4}, {0x180000, 4, 5}, {0x7FFFFFFF, 5, 5}};
const FETCH kFetchA00[] = {{0x10000, 0, 0}, {0x15555, 0, 1}, {0x20000, 1, 1}, {0x2AAAA, 1, 2},   {0x40000, 2, 2},    {0x55555, 2, 3},
                           {0x80000, 3, 3}, {0xAAAAA, 3, 4}, {0x100000, 4, 4}, {0x155555, 4, 5}, {0x7FFFFFFF, 5, 5}};
const FETCH kFetchPacked[] = {{0x10000, 0, 0}, {0x15555, 0, 1}, {0x20000, 1, 1},  {0x2AAAA, 1, 2},   {0x40000, 2, 2},
                              {0x55555, 2, 3}, {0x80000, 3, 3}, {0x100000, 4, 4}, {0x7FFFFFFF, 5, 5}};

// The four rows of the filter table the hardware's tuning gives; a ratio between takes the row of the
// nearest listed ratio at or below it.
struct FILTER {
    ULONG r;
    ULONG aul[5];
};
const FILTER kFilters[] = {{25, {0x00091007, 0x00091007, 0x010B0F05, 0x010C0F04, 0x030D0D03}},
                           {50, {0x00071207, 0x00091205, 0x010B1004, 0x000D1102, 0x050B0B05}},
                           {75, {0x0E061606, 0x0E091504, 0x0E0C1501, 0x0E0F1300, 0x0F11110F}},
                           {100, {0x00002000, 0x0D071D0F, 0x0C0C1A0E, 0x0C10170D, 0x0D13130D}}};

const ULONG kColorConversion[24] = {0x80000000, 0x85FAFB07, 0x8BF5F50E, 0x90EFF015, 0x96EAEA1C, 0x9BEAE523, 0xA1DEE02A, 0xA6D9DA30,
                                    0xACD3D537, 0xB1CED03E, 0xB7C8CA45, 0xBCC3C54C, 0xC2BDBF53, 0xC7B7BA5A, 0xCDB2B561, 0x00000000,
                                    0xD8A7AA6F, 0xDDA1A576, 0xE39B9F7D, 0xE8969A04, 0xEE90940B, 0xF38B8F11, 0xF9858A18, 0xFE80841F};

// A ratio above the last limit takes the last row. The RGB table needs this, as it ends at
// 0x200000, a reduction of 32 to 1.
template <size_t N>
const FETCH& fetchOf(const FETCH (&a)[N], ULONG ratio) {
    for (const FETCH& f : a)
        if (f.ulMax >= ratio) return f;
    return a[N - 1];
}
const FETCH& fetchFor(ULONG ulFormat, ULONG ratio) {
    switch (ulFormat) {
    case 0x900: return fetchOf(kFetch900, ratio);
    case 0xA00: return fetchOf(kFetchA00, ratio);
    case 0xB00:
    case 0xC00: return fetchOf(kFetchPacked, ratio);
    default: return fetchOf(kFetchRgb, ratio);
    }
}

// For the planar formats this is the size of a luma sample. Zero means an unknown format, and
// ulOVCheckPlaneWidths then reports nothing as wide.
ULONG dOVGetNumBytesPerPixel(ULONG ulFormat) {
    switch (ulFormat) {
    case 0x300: case 0x400: case 0xB00: case 0xC00: return 2;
    case 0x600: return 4;
    case 0x900: case 0xA00: return 1;
    default: vDebugPrint(DL_FAIL, "Image format not supported by hardware"); return 0;
    }
}

// How far the chroma planes are reduced across and down. The packed formats 0xB00 and 0xC00 halve
// it across only.
VOID vOVPlaneDivisors(ULONG ulFormat, ULONG* h, ULONG* v) {
    *h = *v = 1;
    if (ulFormat == 0x900) *h = *v = 4;
    if (ulFormat == 0xA00) *h = *v = 2;
    if (ulFormat == 0xB00 || ulFormat == 0xC00) *h = 2;
}

// Tells whether a line is too wide to fetch without pre-decimation: bit 0 for luma or packed data,
// bit 16 for chroma. Widths are counted in units of 16 bytes. For format 0xA00, a width of 720
// gives 45 and 23 units and the answer 0; 1024 gives 64 and 32 and sets both bits.
ULONG ulOVCheckPlaneWidths(ULONG ulFormat, ULONG w, ULONG wc) {
    const ULONG b = dOVGetNumBytesPerPixel(ulFormat);
    const LONG o = static_cast<LONG>(((w ? w - 1 : 0) * b + 15) / 16), oc = static_cast<LONG>(((wc ? wc - 1 : 0) * b + 15) / 16);
    if (ulFormat == 0x900 || ulFormat == 0xA00) {
        if ((o + 1) / 2 * 2 - 2 > 119) vDebugPrint(DL_FAIL, "Image Y plane width spans more octwords than supported by hardware.");
        if ((oc + 1) / 2 * 4 - 3 > 119) vDebugPrint(DL_FAIL, "Image U plane width spans more octwords than supported by hardware.");
        if ((oc + 1) / 2 * 4 - 1 > 119) vDebugPrint(DL_FAIL, "Image V plane width spans more octwords than supported by hardware.");
        // The answer uses the full unit counts, while the messages above test halved ones. A width
        // can therefore be flagged here, and so get a stepped fetch, without a message.
        const ULONG ulLuma = 2 * o - 2 > 119, ulChroma = 4 * oc - 3 > 119 || 4 * oc - 1 > 119;
        return ulChroma << 16 | ulLuma;
    }
    if (!b) return 0;
    if ((o + 1) / 2 - 1 > 119) vDebugPrint(DL_FAIL, "Image width spans more octwords than supported by hardware.");
    return o - 1 > 119 ? 1 : 0;
}

// The accumulator's 5-bit phase and first tap for a start position.
VOID vOVCalcAccumInit(ULONG ulStart, ULONG ulStep, ULONG ulPeriod, ULONG ulTaps, BOOL bSrcKey, ULONG* pulPhase, LONG* plPosition) {
    // The start is taken at the middle of the first step, in 16.16. Without a source key half a
    // pixel comes off again, so an unscaled picture starts at phase 0.
    ULONG f = (ulStart << 16) + ulStep / 2;
    // When enlarging from start 0 this wraps below zero: step 0x8000 gives 0xFFFFC000, phase 24.
    // The position then has extra high bits, but the shifts in vOVProgramScaler drop them and
    // leave 2.
    if (!bSrcKey) f -= 0x8000;
    *pulPhase = (f & 0xFFFF) >> 11;
    // The start rounded down to a whole period, for example 12 for start 13 and period 4. Taking
    // it off keeps the position small enough for its few register bits.
    const LONG lPeriodStart = static_cast<LONG>((ulPeriod * (((ulStart << 16) / ulPeriod) & 0xFFFF0000u)) >> 16);
    *plPosition = static_cast<LONG>(f >> 16) - static_cast<LONG>(ulTaps / 2) + (ulTaps == 2 || ulTaps == 4 ? 1 : 0) +
                  static_cast<LONG>(ulTaps) - lPeriodStart;
}

}  // namespace

// The top bits of each channel are repeated in its low bits, so that full intensity stays full: 31
// becomes 255, and 0x7FFF becomes 0xFFFFFF.
ULONG ulExpandRGB555(ULONG ul) {
    const ULONG r = (ul >> 10) & 0x1F, g = (ul >> 5) & 0x1F, b = ul & 0x1F;
    return (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
}

ULONG ulExpandRGB565(ULONG ul) {
    const ULONG r = (ul >> 11) & 0x1F, g = (ul >> 5) & 0x3F, b = ul & 0x1F;
    return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// The source key owns bits 0 to 2 and 8 of OV_KEY_CNTL, and the destination key owns bits 4 to 6.
// Each method rewrites just its own bits, so the two can be switched in either order.
VOID vOVSrcColorkey(PDEV* ppdev, BOOL bOn) { vWr(ppdev, OV_KEY_CNTL, (ulRd(ppdev, OV_KEY_CNTL) & ~0x107u) | (bOn ? 0x104 : 0)); }

VOID vOVDstColorkey(PDEV* ppdev, BOOL bOn) { vWr(ppdev, OV_KEY_CNTL, (ulRd(ppdev, OV_KEY_CNTL) & ~0x70u) | (bOn ? 0x50 : 0x10)); }

VOID vOVSetSrcColorkey(PDEV* ppdev, CH* pch, ULONG ulKey) {
    // Unless bit 0 of OV_SCALE_CNTL is set, the repeated low bits are cut off again, so a white
    // 0x7FFF becomes 0xF8F8F8. Formats other than 0x300 and 0x400 pass their key through
    // unchanged.
    const BOOL bExact = (ulRd(ppdev, OV_SCALE_CNTL) & 1) != 0;
    if (pch->ulColorFormat == 0x300) ulKey = ulExpandRGB555(ulKey) & (bExact ? 0xFFFFFF : 0xF8F8F8);
    if (pch->ulColorFormat == 0x400) ulKey = ulExpandRGB565(ulKey) & (bExact ? 0xFFFFFF : 0xF8FCF8);
    vWr(ppdev, OV_SRC_KEY, ulKey);
    vWr(ppdev, OV_SRC_KEY_MASK, 0xFF);
}

VOID vOVSetDstColorkey(PDEV* ppdev, CH* pchScreen, ULONG ulKey) {
    vWr(ppdev, OV_DST_KEY, ulKey);
    // The mask covers the desktop's colour bits and leaves out the rest, such as the top byte of a
    // 32-bit pixel. A two-byte desktop without a surface to ask is taken as 16 significant bits.
    ULONG ulMask = 0xFFFFFF;
    if (ppdev->cjPelSize == 1) ulMask = 0xFF;
    if (ppdev->cjPelSize == 2) ulMask = pchScreen && pchScreen->ulDatatype == 3 ? 0x7FFF : 0xFFFF;
    vWr(ppdev, OV_DST_KEY_MASK, ulMask);
}

// Resets the filter state before a placement. For YUV the low four control bits are cleared, which
// matters because vOVSelectFilter can only set them. The default taps equal the 100 percent row of
// kFilters and reach the registers later, in vOVAtomicPosition.
VOID vOVScaling(PDEV* ppdev, CH* pch) {
    const ULONG f = pch->ulColorFormat;
    if (bOvRgbFormat(f)) {
        vWr(ppdev, OV_FILTER_CNTL, ulRd(ppdev, OV_FILTER_CNTL) | 0xF);
    } else if (bOvYuvFormat(f)) {
        static const ULONG kDefault[5] = {0x2000, 0x0D071D0F, 0x0C0C1A0E, 0x0C10170D, 0x0D13130D};
        std::copy(kDefault, kDefault + 5, ppdev->aulOvFilter);
        vWr(ppdev, OV_FILTER_CNTL, ulRd(ppdev, OV_FILTER_CNTL) & ~0xFu);
    }
}

VOID vOVSetupColorConversion(PDEV* ppdev) {
    // The five-bit U saturation picks the word: the starting value 0x10 picks entry 16. The field
    // can reach 31 but the table ends at 23.
    const ULONG i = (ulRd(ppdev, OV_COLOR_CNTL) >> 8) & 0x1F;
    // Fields beyond the table take its last word.
    vWr(ppdev, OV_CSC, kColorConversion[std::min<ULONG>(i, 23)]);
    vWr(ppdev, OV_CSC_CNTL, ulRd(ppdev, OV_CSC_CNTL) | 0x300);
}

// Finds the first row whose minimum, wide flags and increments all suit the ratio g, destination
// over source. For format 0xB00 at half size, g is 0x8000: the first two rows ask for more, and
// the third gives a luma increment of 0x2000 and a chroma increment of 0x1000 with step-by 1 for
// both.
VOID Calc_H_INC_STEP_BY(ULONG ulFormat, ULONG g, BOOL bAnyWide, BOOL bChromaWide, OVSTEPBY* pOut) {
    const STEPENTRY* pSet = kSetA;
    size_t n = std::size(kSetA);
    switch (ulFormat) {
    case 0x600: pSet = kSetB, n = std::size(kSetB); break;
    case 0x900: pSet = kSetC, n = std::size(kSetC); break;
    case 0xA00: pSet = kSetD, n = std::size(kSetD); break;
    case 0xB00: case 0xC00: pSet = kSetE, n = std::size(kSetE); break;
    case 13: case 14: pSet = kSetF, n = std::size(kSetF); break;
    default: break;
    }
    // A chroma plane holds fewer samples for the same destination, so its ratio is larger by the
    // same factor: four for 0x900, two for the other subsampled formats.
    const ULONG gc = ulFormat == 0x900 ? g * 4 : ulFormat == 0xA00 || ulFormat == 0xB00 || ulFormat == 0xC00 || ulFormat == 13 || ulFormat == 14 ? g * 2 : g;
    // The reciprocal of the stepped ratio, rounded, with 12 fraction bits: 1.0 comes out as
    // 0x1000. A zero ratio or multiplier gives the largest value, which the limits below reject.
    auto inc = [](ULONG mul, ULONG ratio) { return ratio && mul ? ((0xFFFFFFFFu / (mul * ratio)) + 8) >> 4 : 0xFFFFFFFFu; };
    for (size_t i = 0; i < n; ++i) {
        const STEPENTRY& e = pSet[i];
        if (e.ulMin > g) continue;
        if (e.ulAnyWide != kAny && e.ulAnyWide != static_cast<ULONG>(bAnyWide != 0)) continue;
        if (e.ulChromaWide != kAny && e.ulChromaWide != static_cast<ULONG>(bChromaWide != 0)) continue;
        const ULONG l = inc(e.ulLumaMul, g), c = inc(e.ulChromaMul, gc);
        // At most 3.0 source samples per pixel for luma and 2.0 for chroma. A row beyond that is
        // passed over for one that steps further, and both limits fit the 14-bit register fields.
        if (l > 0x3000 || c > 0x2000) continue;
        *pOut = {l, e.ulLumaStepBy, c, e.ulChromaStepBy, e.ulPeriod, e.ulLumaMul, e.ulChromaMul};
        return;
    }
    // No row fits, usually because the reduction is too strong. The increments come from the row's
    // own minimum and not from g, so they stay bounded: kSetA ends with 0x1FFF for both.
    const STEPENTRY& e = pSet[n - 1];
    *pOut = {(0xFFFFFFFFu / (e.ulLumaMul * e.ulMin)) >> 4, e.ulLumaStepBy, (0xFFFFFFFFu / (e.ulChromaMul * e.ulMin)) >> 4, e.ulChromaStepBy,
             e.ulPeriod, e.ulLumaMul, e.ulChromaMul};
}

VOID vOVProgramScaler(PDEV* ppdev, CH* pch, ULONG* pulP, ULONG* pulQ) {
    const RECTL& s = ppdev->rclOvSrcClip;
    const RECTL& d = ppdev->rclOvDstClip;
    const ULONG W = static_cast<ULONG>(s.right - s.left), H = static_cast<ULONG>(s.bottom - s.top);
    // An empty destination counts as one pixel, so the divisions below have a divisor.
    const ULONG D = static_cast<ULONG>(std::max(d.right - d.left, 1L)), E = static_cast<ULONG>(std::max(d.bottom - d.top, 1L));
    const ULONG f = pch->ulColorFormat;
    // Source lines per destination line in 16.16: 240 lines shown on 480 give 0x8000. Under
    // interleaved bob it is halved below, because a field holds half the lines.
    ULONG vinc = (H << 16) / E;
    if (ppdev->flStatus & STAT_CRTC_INTERLACED) vinc = (std::max(1ul, H) * (ppdev->ulCrtcField & 0xFFFF) * 64) / std::max(1ul, E + 1);
    if ((ppdev->flOvFlags & DDOVER_BOB) && (ppdev->flOvFlags & DDOVER_INTERLEAVED)) vinc /= 2;
    vWr(ppdev, OV_V_INC, (vinc >> 4) << 8);
    // The clock shift widens the source for the ratios only: 640 with shift 1 counts as 1280. The
    // plane width check further down uses the plain W, since that is what is fetched.
    const ULONG Wp = std::max(W << ppdev->ulOvClockShift, 1ul);
    const ULONG q = static_cast<ULONG>((static_cast<ULONGLONG>(Wp) << 16) / D);
    // g is the reverse of q and t, destination over source. For 640 to 1280 without a shift, g is
    // 0x20000 while q and t are 0x8000. g picks the step-by row, t sets the phases and q picks the
    // fetch codes.
    const ULONG g = static_cast<ULONG>(((static_cast<ULONGLONG>(D) << 16) + Wp / 2) / Wp);
    const ULONG t = static_cast<ULONG>(((D >> 1) + (static_cast<ULONGLONG>(Wp) << 16)) / D);
    ULONG h, v;
    vOVPlaneDivisors(f, &h, &v);
    const ULONG ulWide = ulOVCheckPlaneWidths(f, W, W / h);
    OVSTEPBY sb;
    Calc_H_INC_STEP_BY(f, g, ulWide != 0, (ulWide >> 16) != 0, &sb);
    vWr(ppdev, OV_H_INC, (sb.ulChromaInc & 0x3FFF) << 16 | (sb.ulLumaInc & 0x3FFF));
    vWr(ppdev, OV_STEP_BY, (sb.ulChromaStepBy & 7) << 8 | (sb.ulLumaStepBy & 7));
    ULONG ulPhase;
    LONG lPos;
    const ULONG left = static_cast<ULONG>(std::max(s.left, 0L)), top = static_cast<ULONG>(std::max(s.top, 0L));
    vOVCalcAccumInit(left, t, sb.ulPeriod, 4, ppdev->bOvSrcKey, &ulPhase, &lPos);
    vWr(ppdev, OV_P1_H_ACCUM, static_cast<ULONG>(lPos) << 28 | ulPhase << 15);
    vOVCalcAccumInit(left / h, t / h, 2, 4, ppdev->bOvSrcKey, &ulPhase, &lPos);
    vWr(ppdev, OV_P23_H_ACCUM, static_cast<ULONG>(lPos) << 28 | ulPhase << 15);
    // Vertically four taps are used while the step-by code is 0 and two once the line is
    // pre-decimated. Luma and chroma each follow their own code.
    vOVCalcAccumInit(top, vinc, 1, sb.ulLumaStepBy == 0 ? 4 : 2, ppdev->bOvSrcKey, &ulPhase, &lPos);
    vWr(ppdev, OV_P1_V_ACCUM, static_cast<ULONG>(lPos) << 20 | ulPhase << 15 | 2);
    vOVCalcAccumInit(top / v, vinc / v, 2, sb.ulChromaStepBy == 0 ? 4 : 2, ppdev->bOvSrcKey, &ulPhase, &lPos);
    vWr(ppdev, OV_P23_V_ACCUM, static_cast<ULONG>(lPos) << 20 | ulPhase << 15 | 2);
    const FETCH& fw = fetchFor(f, q);
    *pulP = fw.p;
    *pulQ = fw.q;
}

// Each word holds the first sample in its high half and the last one, inclusive, in its low half.
// They count from the 16-byte boundary to which the plane's base address was cut, so they have to
// match the alignment in vOVAtomicPosition.
VOID vOVProgramXWords(PDEV* ppdev, CH* pch, LONG x, LONG xAligned, ULONG p, ULONG q) {
    const RECTL& s = ppdev->rclOvSrcClip;
    const ULONG f = pch->ulColorFormat, W = static_cast<ULONG>(s.right - s.left);
    ULONG ulLuma, ulChroma;
    if (f == 0x900 || f == 0xA00) {
        // Example for format 0xA00 with left 20 and W 320: luma runs from 4 to 323 and chroma from
        // 10 to 169.
        const ULONG d = f == 0x900 ? 4 : 2, l = static_cast<ULONG>(std::max(s.left, 0L)), c = (l / d) & 0xF;
        ulLuma = (((W - 1) + (l & 0xF)) & 0xFFFF) | (l & 0xF) << 16;
        ulChroma = (((W - 1) / d + c) & 0xFFFF) | c << 16;
    } else {
        const ULONG x0 = static_cast<ULONG>(x - xAligned), x1 = static_cast<ULONG>(s.right - xAligned - 1);
        auto round = [](ULONG w, ULONG code) {
            // Only the end is rounded, down to a multiple of the fetch width: code 3 means 4
            // samples, so an end of 327 becomes 324. The start half passes through untouched.
            const ULONG gran = 1u << (code ? code - 1 : 0);
            return (w & 0xFFFF0000u) | ((w & 0xFFFF) / gran * gran);
        };
        ulLuma = round(x0 << 16 | x1, p);
        ulChroma = f == 0x300 || f == 0x400 ? 0 : bOvYuvFormat(f) ? round((x0 >> 1) << 16 | (x1 >> 1), q) : ulLuma;
    }
    vWr(ppdev, OV_P1_X, ulLuma);
    vWr(ppdev, OV_P2_X, ulChroma);
    vWr(ppdev, OV_P3_X, ulChroma);
}

// Picks the filter row from the stronger reduction of the two axes, as a percentage. k makes up
// for the fetch width: a 4 to 1 reduction with k = 2 counts as 50 percent across, not 25.
VOID vOVSelectFilter(PDEV* ppdev, ULONG k) {
    const RECTL& s = ppdev->rclOvSrcClip;
    const RECTL& d = ppdev->rclOvDstClip;
    const ULONG W = static_cast<ULONG>(std::max(s.right - s.left, 1L)), H = static_cast<ULONG>(std::max(s.bottom - s.top, 1L));
    const ULONG a = static_cast<ULONG>(d.right - d.left) * k * 100 / ((1u << ppdev->ulOvClockShift) * W);
    const ULONG b = static_cast<ULONG>(d.bottom - d.top) * 100 / H;
    ULONG r = std::min(a, b);
    // If the axes differ by 26 points or more, two control bits are set for the axis with the
    // smaller ratio's case: 0xC when the horizontal one is smaller, 0x3 otherwise. They stay until
    // vOVScaling clears them.
    if ((a > b ? a - b : b - a) >= 26)
        vWr(ppdev, OV_FILTER_CNTL, ulRd(ppdev, OV_FILTER_CNTL) | (a < b ? 0xC : 0x3));
    // The clamp keeps the ratio within the table, so enlargements use the 100 row and strong
    // reductions the 25 row. A value of 60 takes the 50 row.
    r = std::clamp<ULONG>(r, 25, 100);
    const FILTER* pRow = &kFilters[0];
    for (const FILTER& row : kFilters)
        if (row.r <= r) pRow = &row;
    for (ULONG i = 0; i < 5; ++i) ppdev->aulOvFilter[i] = pRow->aul[i] & 0x0F7F7F0F;
}
