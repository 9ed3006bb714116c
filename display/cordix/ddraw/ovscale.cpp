// The overlay's geometry: where on the controller its window lies, how the scaler steps through the
// source (increments, step-by codes, accumulators), its filter taps, and where each plane of the
// buffer starts. Written inside the atomic-update bracket of the overlay engine.
#include <algorithm>
#include <array>

#include "cordix/ddraw/overlay.h"
#include "cordix/ddraw/surface.h"

namespace {

// One row of the horizontal step table: w0 + w1 + w2 is 16 x the lowest ratio the row takes; w3, w4
// the wide flags it needs unless w5, w6 are set; w7, w9 the step-by codes; w11, w13 the steps; w17
// the accumulator's taps.
using StepRow = std::array<ULONG, 18>;
// Spreads twelve values over the eighteen slots that Calc_H_INC_STEP_BY reads by number. The slots
// it does not read stay 0, so a change of layout here has to be matched in its take lambda and its
// threshold and flag tests.
constexpr StepRow row(ULONG w0, ULONG w1, ULONG w2, ULONG w3, ULONG w4, ULONG w5, ULONG w6, ULONG c1, ULONG c23, ULONG s1,
                      ULONG s23, ULONG taps) {
    return {w0, w1, w2, w3, w4, w5, w6, c1, 0, c23, 0, s1, 0, s23, 0, 0, 0, taps};
}
// A row with its whole threshold in w0, for any line width or only for narrow lines.
constexpr StepRow any(ULONG thr, ULONG c1, ULONG c23, ULONG taps) {
    // Slots 5 and 6 are 1, which switches off both wide-flag tests. The step follows from the code
    // as a power of two, so code 3 means a step of 4 source pixels, and a code must be at least 1
    // or the shift goes negative.
    return row(16 * thr, 0, 0, 0, 0, 1, 1, c1, c23, 1u << (c1 - 1), 1u << (c23 - 1), taps);
}
// Leaves slots 3 to 6 at 0, so the row is taken when both wide flags are 0. A wide line at the
// same ratio falls through to a later row with a larger luma step.
constexpr StepRow narrow(ULONG thr, ULONG c1, ULONG c23, ULONG taps) {
    return row(16 * thr, 0, 0, 0, 0, 0, 0, c1, c23, 1u << (c1 - 1), 1u << (c23 - 1), taps);
}

// The search takes the first row that fits, so in each class table the thresholds must run from
// high to low. A ratio of 0x10000 is 1:1, and 0x4000 is a shrink to a quarter.
constexpr StepRow kClass0[] = {any(0x8000, 1, 1, 2), any(0x4000, 2, 2, 2), any(0x2000, 3, 3, 2), any(0x1000, 4, 4, 2),
                               any(0x800, 5, 5, 2)};
// The fourth row splits its threshold over three slots: (0x20000 + 0x10000 + 0x10000) >> 4 =
// 0x4000. With its flags at 1 it behaves like any(0x4000, 2, 3, 4).
constexpr StepRow kClass1[] = {narrow(0x10000, 1, 1, 4), narrow(0xC000, 1, 1, 4), narrow(0x8000, 1, 2, 4),
                               row(0x20000, 0x10000, 0x10000, 0, 0, 1, 1, 2, 3, 2, 4, 4), any(0x2000, 3, 4, 2),
                               any(0x1000, 4, 5, 2), any(0x800, 5, 5, 2), any(0x400, 5, 5, 2)};
// Chroma is a quarter as wide as luma here, so from 0x3000 down its code stays two below that of
// luma: at 0x1000 luma steps by 8 and chroma by 2.
constexpr StepRow kClass2[] = {narrow(0x10000, 1, 1, 4), narrow(0xC000, 1, 1, 4), narrow(0x8000, 1, 1, 4),
                               any(0x6000, 2, 1, 4),     any(0x4000, 2, 1, 4),    any(0x3000, 3, 1, 2),
                               any(0x2000, 3, 1, 2),     any(0x1800, 4, 2, 2),    any(0x1000, 4, 2, 2),
                               any(0xC00, 5, 3, 2),      any(0x800, 5, 3, 2),     any(0x400, 5, 3, 2)};
constexpr StepRow kClass3[] = {narrow(0x10000, 1, 1, 4), narrow(0xC000, 1, 1, 4), narrow(0x8000, 1, 1, 4),
                               any(0x6000, 2, 1, 4),     any(0x4000, 2, 1, 4),    any(0x3000, 3, 2, 2),
                               any(0x2000, 3, 2, 2),     any(0x1800, 4, 3, 2),    any(0x1000, 4, 3, 2),
                               any(0xC00, 5, 4, 2),      any(0x800, 5, 4, 2),     any(0x400, 5, 5, 2)};
constexpr StepRow kClass4[] = {narrow(0x10000, 1, 1, 4), narrow(0xC000, 1, 1, 4), narrow(0x8000, 1, 1, 4),
                               any(0x4000, 2, 1, 4),     any(0x2000, 3, 2, 2),    any(0x1000, 4, 3, 2),
                               any(0x800, 5, 4, 2),      any(0x400, 5, 4, 2)};
constexpr StepRow kClass5[] = {narrow(0x10000, 1, 1, 4), narrow(0xC000, 1, 1, 4), narrow(0x8000, 1, 1, 4),
                               any(0x4000, 2, 1, 4),     any(0x2000, 3, 2, 2),    any(0x1000, 4, 3, 2),
                               any(0x800, 5, 4, 2),      any(0x400, 5, 4, 2),     any(0x200, 5, 5, 2)};

// Points into the constexpr tables above, which live as long as the driver, so it can be returned
// by value.
struct StepClass {
    const StepRow* pRows;
    ULONG cRows;
    ULONG ulChroma;  // the chroma ratio as a multiple of the luma ratio
};
template <size_t N>
constexpr StepClass cls(const StepRow (&a)[N], ULONG k) {
    return {a, N, k};
}

// The chroma multiples must agree with the horizontal factors of vOVGetChromaFactors. The 16-bit
// RGB codes take the default, as does an unknown code.
StepClass classOf(ULONG f) {
    switch (f) {
    case OVF_RGB32: return cls(kClass1, 1);
    case OVF_YVU9: return cls(kClass2, 4);
    case OVF_YUV420: return cls(kClass3, 2);
    case OVF_YUY2:
    case OVF_UYVY: return cls(kClass4, 2);
    case OVF_YUV_D:
    case OVF_YUV_E: return cls(kClass5, 2);
    default: return cls(kClass0, 1);
    }
}

// The reciprocal of step times ratio, with 0x1000 standing for 1.0. Step 1 at ratio 0x10000 gives
// 0xFFFF, plus 8 is 0x10007, and the shift leaves 0x1000; without the rounding it would be 0xFFF.
// A zero product yields 0xFFFFFFFF, which avoids the division and fails the limit tests of the row
// search.
ULONG ulIncrement(ULONG ulStep, ULONGLONG ullRatio, ULONG ulRound) {
    const ULONGLONG ull = ulStep * ullRatio;
    return ull ? static_cast<ULONG>((0xFFFFFFFFull / ull + ulRound) >> 4) : 0xFFFFFFFF;
}

// Plane x alignments by the inverse ratio: (threshold, exponents of plane 1 and planes 2-3).
struct AlignRow {
    ULONG ulThreshold, ulExponents;
};
// Thresholds are source pixels per destination pixel in 16.16 and must ascend, since the first one
// not below the inverse ratio is used. An inverse of 0x30000 stops at 0x40000 and takes 0x0202.
constexpr AlignRow kAlignRgb[] = {{0x10000, 0x0000}, {0x15555, 0x0100}, {0x20000, 0x0101},  {0x2AAAA, 0x0201},  {0x40000, 0x0202},
                                  {0x55555, 0x0302}, {0x80000, 0x0303}, {0x100000, 0x0404}, {0x7FFFFFFF, 0x0505}};
constexpr AlignRow kAlignYvu9[] = {{0x10000, 0x0000}, {0x15555, 0x0100}, {0x20000, 0x0101},  {0x2AAAA, 0x0201},
                                   {0x40000, 0x0202}, {0x55555, 0x0302}, {0x80000, 0x0303},  {0xAAAAA, 0x0403},
                                   {0x100000, 0x0404}, {0x155555, 0x0504}, {0x7FFFFFFF, 0x0505}};
constexpr AlignRow kAlign420[] = {{0x15555, 0x0000},  {0x19999, 0x0100},  {0x2AAAA, 0x0101},  {0x30000, 0x0201},
                                  {0x55555, 0x0202},  {0x60000, 0x0302},  {0xAAAAA, 0x0303},  {0xC0000, 0x0403},
                                  {0x155555, 0x0404}, {0x180000, 0x0504}, {0x7FFFFFFF, 0x0505}};
constexpr AlignRow kAlignPacked[] = {{0x20000, 0x0101}, {0x40000, 0x0202}, {0x80000, 0x0303}, {0x100000, 0x0404}, {0x200000, 0x0505}};

template <size_t N>
VOID vAlignments(const AlignRow (&a)[N], ULONG ulInverse, ULONG* pul1, ULONG* pul23) {
    // Preset to the last row for an inverse above the whole table, which can happen with
    // kAlignPacked because it ends at 0x200000.
    ULONG ul = a[N - 1].ulExponents;
    for (const AlignRow& r : a)
        if (r.ulThreshold >= ulInverse) {
            ul = r.ulExponents;
            break;
        }
    // Exponents 0 and 1 both mean no alignment; 2 gives 2, 3 gives 4 and 5 gives 16. The low byte
    // serves plane 1 and the next byte planes 2 and 3.
    auto align = [](ULONG e) { return 1u << (std::max<ULONG>(e, 1) - 1); };
    *pul1 = align(ul & 0xFF);
    *pul23 = align((ul >> 8) & 0xFF);
}

// OVF_YVU9 has to be tested first, because bOVPlanarFormat accepts it too and would send it to the
// 4:2:0 table.
VOID vAlignmentsOf(ULONG f, ULONG ulInverse, ULONG* pul1, ULONG* pul23) {
    if (f == OVF_YVU9) vAlignments(kAlignYvu9, ulInverse, pul1, pul23);
    else if (bOVPlanarFormat(f)) vAlignments(kAlign420, ulInverse, pul1, pul23);
    else if (f == OVF_YUY2 || f == OVF_UYVY) vAlignments(kAlignPacked, ulInverse, pul1, pul23);
    else vAlignments(kAlignRgb, ulInverse, pul1, pul23);
}

// The filter taps by scale (hundredths, 25 to 100): each entry's four bytes run linearly between
// the two ends the hardware is tuned to.
constexpr ULONG kTaps25[5] = {0x00091007, 0x00091007, 0x010B0F05, 0x010C0F04, 0x030D0D03};
constexpr ULONG kTaps100[5] = {0x2000, 0x0D071D0F, 0x0C0C1A0E, 0x0C10170D, 0x0D13130D};
constexpr ULONG kTapMasks[4] = {0xF, 0x7F, 0x7F, 0xF};

struct TapRow {
    ULONG ulScale;
    ULONG aulTaps[5];
};
// Built at compile time, with row i holding scale 25 + i. The arithmetic is signed because some
// bytes fall as the scale rises: the lowest byte of entry 0 goes from 7 to 0, and at scale 50 it
// is 7 + (-7 * 25) / 75 = 5.
constexpr std::array<TapRow, 76> kTapTable = [] {
    std::array<TapRow, 76> t{};
    for (ULONG i = 0; i < 76; ++i) {
        t[i].ulScale = 25 + i;
        for (ULONG k = 0; k < 5; ++k) {
            ULONG ul = 0;
            for (ULONG b = 0; b < 4; ++b) {
                const ULONG lo = (kTaps25[k] >> (8 * b)) & kTapMasks[b], hi = (kTaps100[k] >> (8 * b)) & kTapMasks[b];
                const LONG v = static_cast<LONG>(lo) + (static_cast<LONG>(hi) - static_cast<LONG>(lo)) * static_cast<LONG>(i) / 75;
                ul |= (static_cast<ULONG>(v) & kTapMasks[b]) << (8 * b);
            }
            t[i].aulTaps[k] = ul;
        }
    }
    return t;
}();
// Checks one entry at either end, so that a slip in the interpolation or the masks stops the
// build.
static_assert(kTapTable[0].aulTaps[2] == 0x010B0F05 && kTapTable[75].aulTaps[4] == 0x0D13130D);

// The same words as kTaps100, so a YUV overlay starts with the taps that the table gives for scale
// 100.
const ULONG kYuvTaps[5] = {0x2000, 0x0D071D0F, 0x0C0C1A0E, 0x0C10170D, 0x0D13130D};

LONG lWidth(const RECTL& r) { return r.right - r.left; }
LONG lHeight(const RECTL& r) { return r.bottom - r.top; }

}  // namespace

// Rounds a 16.16 value down to a whole number, toward minus infinity: -0x8000, minus one half,
// becomes -0x10000 and not 0.
LONG lFloor16(LONG l) { return static_cast<LONG>(static_cast<ULONG>(l) & 0xFFFF0000u); }

VOID vOVGetChromaFactors(ULONG f, ULONG* pulH, ULONG* pulV) {
    switch (f) {
    case OVF_RGB555:
    case OVF_RGB565:
    case OVF_RGB32: *pulH = *pulV = 1; break;
    case OVF_YVU9: *pulH = *pulV = 4; break;
    case OVF_YUV420:
    case OVF_YUV_D:
    case OVF_YUV_E: *pulH = *pulV = 2; break;
    case OVF_YUY2:
    case OVF_UYVY:
        *pulH = 2;
        *pulV = 1;
        break;
    // An unknown code leaves both outputs untouched, so the caller has to preset them;
    // vOVAtomicPosition sets them to 1 because it divides by them.
    default: break;
    }
}

// Reads two bits through the index and data register pair. The index is saved and put back, as
// other code may rely on the one it selected, and nothing else may move it between the write and
// the data read.
ULONG ulOVGetECPShift(HWCONTEXT* pHw) {
    const ULONG ulIndex = ulReadRegister(pHw, OV_CLOCK_INDEX);
    vWriteRegister(pHw, OV_CLOCK_INDEX, (ulIndex & ~0x37u) | 0x88);
    const ULONG ul = (ulReadRegister(pHw, OV_CLOCK_DATA) >> 8) & 3;
    vWriteRegister(pHw, OV_CLOCK_INDEX, ulIndex);
    return ul;
}

// For the planar codes this is the size of one sample within a plane, not the average over the
// planes. An unknown code returns 0.
ULONG dOVGetNumBytesPerPixel(ULONG f) {
    switch (f) {
    case OVF_RGB555:
    case OVF_RGB565:
    case OVF_YUY2:
    case OVF_UYVY: return 2;
    case OVF_RGB32: return 4;
    case OVF_YVU9:
    case OVF_YUV420:
    case OVF_YUV_D:
    case OVF_YUV_E: return 1;
    default: vDebugPrint(DL_DECISION, "Image format not supported by hardware"); return 0;
    }
}

// Tells Calc_H_INC_STEP_BY whether the lines are wide: plane 1 in the low word, planes 2 and 3 in
// the high word. A line beyond the hardware limit is only reported to the debugger, and the flags
// are returned all the same.
ULONG ulOVCheckLineWidth(ULONG f, ULONG cx, ULONG cxChroma) {
    const ULONG cj = dOVGetNumBytesPerPixel(f);
    // Counts 16-byte units from the offset of the last pixel; width 0 is caught first since w - 1
    // would wrap. YUY2 at 720 pixels gives (2 * 719 + 15) / 16 = 90, which is narrow, and at 1024
    // pixels 128, which is wide.
    auto octwords = [cj](ULONG w) { return w ? (cj * (w - 1) + 15) / 16 : 0; };
    ULONG L = octwords(cx);
    const ULONG C = octwords(cxChroma);
    ULONG ulWide1 = 0, ulWide2 = 0;
    switch (f) {
    case OVF_RGB555:
    case OVF_RGB565:
    case OVF_RGB32:
    case OVF_YUY2:
    case OVF_UYVY:
        if (L > 240) vDebugPrint(DL_DECISION, "Image width spans more octwords than supported by hardware.");
        ulWide1 = L > 120;
        break;
    case OVF_YVU9:
    case OVF_YUV420:
    case OVF_YUV_D:
    case OVF_YUV_E:
        // Planar luma is rounded up to an even count and then weighed double. 720 pixels give 45,
        // then 46, and 92 is narrow; 1024 pixels give 64, and 128 is wide.
        L = (L + 1) & ~1u;
        if (L > 120) vDebugPrint(DL_DECISION, "Image Y plane width spans more octwords than supported by hardware.");
        ulWide1 = 2 * L > 120;
        if (f == OVF_YVU9 || f == OVF_YUV420) {
            if (C > 120) {
                vDebugPrint(DL_DECISION, "Image U plane width spans more octwords than supported by hardware.");
                vDebugPrint(DL_DECISION, "Image V plane width spans more octwords than supported by hardware.");
            }
            ulWide2 = 4 * C >= 121;
        } else {
            if (C > 120) vDebugPrint(DL_DECISION, "Image UV plane width spans more octwords than supported by hardware.");
            ulWide2 = 2 * C >= 121;
        }
        break;
    default: vDebugPrint(DL_DECISION, "Image format not supported by hardware"); break;
    }
    return ulWide2 << 16 | ulWide1;
}

// Picks the first row whose threshold, wide flags and increment limits all suit the ratio R, which
// is destination over source in 16.16. For narrow YUY2 at 1:1 the first row fits, with a luma
// increment of 0x1000 and a chroma increment of 0x800, as the chroma ratio is twice R.
VOID Calc_H_INC_STEP_BY(ULONG f, ULONG R, ULONG ulWide1, ULONG ulWide2, HINCSTEP* p) {
    const StepClass c = classOf(f);
    const ULONGLONG ullChroma = static_cast<ULONGLONG>(c.ulChroma) * R;
    auto take = [&](const StepRow& w, ULONG inc1, ULONG inc23) {
        *p = {inc1, inc23, w[7], w[9], w[11], w[13], w[17]};
    };
    for (ULONG i = 0; i < c.cRows; ++i) {
        const StepRow& w = c.pRows[i];
        if (R < ((w[0] + w[1] + w[2]) >> 4)) continue;
        if (ulWide1 != w[3] && !w[5]) continue;
        if (ulWide2 != w[4] && !w[6]) continue;
        const ULONG inc1 = ulIncrement(w[11], R, 8), inc23 = ulIncrement(w[13], ullChroma, 8);
        // Luma may advance by at most 3.0 and chroma by at most 2.0 per step. A row beyond that is
        // passed over for one with larger steps, which lowers the increment.
        if (inc1 > 0x3000 || inc23 > 0x2000) continue;
        return take(w, inc1, inc23);
    }
    // No row fitted, so the last one is used with increments computed for its own threshold
    // instead of R. For RGB565 at R = 0x400 the luma increment is that of 0x800, 0x1FFF with a
    // step of 16.
    const StepRow& w = c.pRows[c.cRows - 1];
    const ULONG ulThreshold = (w[0] + w[1] + w[2]) >> 4;
    take(w, ulIncrement(w[11], ulThreshold, 0), ulIncrement(w[13], ulThreshold, 0));
}

// Works out where the scaler starts in the source: a whole position and a fraction in 32nds. At
// start 0, increment 0x20000 and 4 taps, the centre is 0x10000 - 0x8000 = 0x8000, so the fraction
// is 16 and the integer 0 - 2 + 1 = -1. A negative integer is normal, because the filter begins
// before the first pixel.
VOID vOVAccumInit(LONG p, ULONG inc, ULONG k, ULONG t, BOOL bField, ULONG* pulFraction, LONG* plInteger, LONG* plBlank) {
    const LONGLONG llStart = static_cast<LONGLONG>(p) << 16;
    const LONG s = lFloor16(static_cast<LONG>(llStart / std::max<ULONG>(k, 1)));
    LONGLONG f = llStart + inc / 2;
    // Taking off half a unit makes a 1:1 scale start exactly on the first pixel or line. For a
    // field it is left in, which moves the start down by half a line.
    if (!bField) f -= 0x8000;
    *pulFraction = static_cast<ULONG>(f >> 11) & 0x1F;
    LONG lInteger = static_cast<LONG>(f >> 16) - static_cast<LONG>(t / 2);
    // Centres the filter on the pixel. The vertical callers pass 0 taps, so their integer is the
    // line itself.
    if (t == 4 || t == 2) ++lInteger;
    *plInteger = lInteger;
    *plBlank = lInteger + static_cast<LONG>(t) - static_cast<LONG>((static_cast<LONGLONG>(k) * s) >> 16);
}

// Prepares the filter before the geometry is computed: RGB sets the low four control bits, while
// the four YUV codes named here clear them and load the starting taps. vOVSetFilterTaps only adds
// to those bits, so this is where they are cleared.
VOID vOVScaling(PDEV* ppdev, CH* pch) {
    OVSTATE* pov = povOf(ppdev);
    const ULONG f = pch->ulColorFormat & 0xF00;
    const ULONG ulFilter = ulReadRegister(ppdev->pHw, OV_FILTER_CNTL);
    if (bOVRgbFormat(f)) {
        vWriteRegister(ppdev->pHw, OV_FILTER_CNTL, ulFilter | 0xF);
    } else if (f == OVF_YVU9 || f == OVF_YUV420 || f == OVF_YUY2 || f == OVF_UYVY) {
        std::copy(std::begin(kYuvTaps), std::end(kYuvTaps), pov->aulTaps);
        vWriteRegister(ppdev->pHw, OV_FILTER_CNTL, ulFilter & ~0xFu);
    }
}

// ulFactor is the luma step. Pixels that the step already skips need no filtering, so it
// multiplies the horizontal scale. 720 pixels shown on 360 with step 1 and no ECP shift give H =
// 50.
VOID vOVSetFilterTaps(PDEV* ppdev, ULONG ulFactor) {
    OVSTATE* pov = povOf(ppdev);
    const LONG cxDst = lWidth(pov->rclDstClip), cyDst = lHeight(pov->rclDstClip);
    const LONG cxSrc = lWidth(pov->rclSrcClip), cySrc = lHeight(pov->rclSrcClip);
    // An empty source would divide by zero below; the taps in the state stay as they were.
    if (cxSrc <= 0 || cySrc <= 0) return;
    const LONGLONG H = static_cast<LONGLONG>(ulFactor) * cxDst * 100 / (static_cast<LONGLONG>(cxSrc) << pov->ulEcpShift);
    const LONGLONG V = static_cast<LONGLONG>(cyDst) * 100 / cySrc;
    // When the two scales differ by more than 25 points, control bits are set for the axis that
    // shrinks more: 12 for horizontal, 3 for vertical. H = 50 with V = 100 sets 12.
    if (H - V > 25 || V - H > 25)
        vWriteRegister(ppdev->pHw, OV_FILTER_CNTL, ulReadRegister(ppdev->pHw, OV_FILTER_CNTL) | (V > H ? 12 : 3));
    // The smaller scale decides. The clamp keeps the index within the 76 rows, and an enlarged
    // picture uses the row for 100.
    const LONGLONG llScale = std::clamp<LONGLONG>(std::min(H, V), 25, 100);
    const TapRow& r = kTapTable[static_cast<size_t>(llScale - 25)];
    std::copy(std::begin(r.aulTaps), std::end(r.aulTaps), pov->aulTaps);
}

// Turns the clipped rectangles in the state into register values, then starts the flip and shows
// the overlay. rclDstClip must already be clipped to rclController: a window partly outside passes
// the test below, and its negative offsets would wrap in the 16-bit fields.
VOID vOVAtomicPosition(PDEV* ppdev, CH* pch) {
    OVSTATE* pov = povOf(ppdev);
    HWCONTEXT* pHw = ppdev->pHw;
    RECTL d = pov->rclDstClip;
    const RECTL& s = pov->rclSrcClip;
    const RECTL& c = pov->rclController;
    // Hides the overlay when nothing of it would show. This test also keeps the divisions by
    // source and destination size further down away from zero.
    if (d.top >= d.bottom || d.left >= d.right || d.right <= c.left || d.left >= c.right || d.bottom <= c.top ||
        d.top >= c.bottom || lWidth(s) <= 0 || lHeight(s) <= 0) {
        vOVSetVisible(ppdev, FALSE);
        return;
    }
    const ULONG f = pov->ulFormat;
    const DWORD fl = pov->dwOverFlags;
    const BOOL bT900 = bAsicT900(ppdev->ulChipFamily);
    const BOOL bVertical = (ppdev->flStatus & STAT_VERTICAL_FLAG) != 0;
    // Enlarges only the local copy of the window, so pov->rclDstClip and the scales that
    // vOVSetFilterTaps derives from it do not change.
    if (bVertical) {
        const LONG cy0 = lHeight(ppdev->rclView[0]), cx0 = lWidth(ppdev->rclView[0]);
        if (d.bottom < cy0 || d.top == 0) ++d.bottom;
        if (d.right < cx0 || d.left == 0) ++d.right;
    }

    // Window on the controller.
    const BOOL bSecond = bT900 && pov->iController == 1;
    const ULONG ulStart = static_cast<ULONG>(d.top - c.top) << 16 | (static_cast<ULONG>(d.left - c.left) & 0xFFFF);
    // The end registers are inclusive, hence the - 1. A window from (100, 50) to (740, 530) on a
    // controller at the origin gives start 0x00320064 and end 0x021102E3.
    const ULONG ulEnd = static_cast<ULONG>(d.bottom - c.top - 1) << 16 | (static_cast<ULONG>(d.right - c.left - 1) & 0xFFFF);
    vWriteRegister(pHw, bSecond ? OV_DST2_START : OV_DST_START, ulStart);
    vWriteRegister(pHw, bSecond ? OV_DST2_END : OV_DST_END, ulEnd);
    ULONG ulScale = ulReadRegister(pHw, OV_SCALE_CNTL);
    ulScale = bSecond ? (ulScale | 0x4000) : (ulScale & ~0x4000u);

    // Vertical increment.
    const LONG cxSrc = lWidth(s), cySrc = lHeight(s), cxDst = lWidth(d), cyDst = lHeight(d);
    const BOOL bRelevantBob = (fl & DDOVER_AUTOFLIP) ? pov->bPortBob : pov->bLibBob;
    ULONGLONG V;
    if (bVertical)
        V = static_cast<ULONGLONG>(std::max<LONG>(cySrc, 1)) * (16 * (ppdev->ulVerticalFactor & 0xFFFF)) /
            static_cast<ULONGLONG>(std::max<LONG>(cyDst + 1, 1));
    else
        V = (static_cast<ULONGLONG>(cySrc) << 16) / static_cast<ULONGLONG>(cyDst);
    // V must match the line count N programmed further down: where V is halved here N is halved
    // too, and where V is doubled N is doubled.
    if (fl & DDOVER_BOB) {
        if (fl & DDOVER_INTERLEAVED) {
            if (!bRelevantBob) V /= 2;
        } else if (!pov->bLibrary && (fl & DDOVER_AUTOFLIP) && pov->bPortBob) {
            V *= 2;
        }
    }
    // Drops four fraction bits and places one whole line at bit 20, the scale used by the vertical
    // accumulators. 240 lines on 480 give V = 0x8000 and a register value of 0x80000.
    vWriteRegister(pHw, OV_V_INC, ((static_cast<ULONG>(V) >> 4) & 0xFFFFFF) << 8);

    // Horizontal ratio, increments and step-by codes.
    const ULONGLONG ullSrc = static_cast<ULONGLONG>(cxSrc) << pov->ulEcpShift;
    // Rounded to the nearest 16.16 value. 720 pixels on 360 give 0x8000; an ECP shift of 1 doubles
    // the source and gives 0x4000.
    const ULONG R = static_cast<ULONG>(((static_cast<ULONGLONG>(cxDst) << 16) + ullSrc / 2) / ullSrc);
    ULONG ulH = 1, ulVf = 1;
    vOVGetChromaFactors(f, &ulH, &ulVf);
    const ULONG ulWide = ulOVCheckLineWidth(f, static_cast<ULONG>(cxSrc), static_cast<ULONG>(cxSrc) / ulH);
    HINCSTEP step;
    Calc_H_INC_STEP_BY(f, R, ulWide & 0xFFFF, ulWide >> 16, &step);
    ULONG ulHalf = 0;
    // On these chip families a YUV source wider than 1536 pixels runs with halved increments, and
    // bits 4 and 12 of the step register say so. Both registers must be written after this point
    // to agree.
    if ((ppdev->ulChipFamily == 6 || ppdev->ulChipFamily == 7 || ppdev->ulChipFamily == 22) && cxSrc > 1536 &&
        !bOVRgbFormat(f)) {
        step.ulIncP1 /= 2;
        step.ulIncP23 /= 2;
        ulHalf = 1;
    }
    vWriteRegister(pHw, OV_H_INC, (step.ulIncP23 & 0x3FFF) << 16 | (step.ulIncP1 & 0x3FFF));
    vWriteRegister(pHw, OV_STEP_BY, ulHalf << 12 | (step.ulStepCodeP23 & 7) << 8 | ulHalf << 4 | (step.ulStepCodeP1 & 7));

    // Accumulators.
    const ULONG ulInverse = static_cast<ULONG>((ullSrc << 16) / static_cast<ULONGLONG>(cxDst));
    ULONG ulFraction;
    LONG lInteger, lBlank;
    auto hAccum = [&](LONG lStart, ULONG ulInc, ULONG k) {
        vOVAccumInit(lStart, ulInc, k, step.ulTaps, FALSE, &ulFraction, &lInteger, &lBlank);
        // Puts the fraction in bits 15 to 19 and the low four bits of the integer in bits 28 to
        // 31. Start 0 at 1:1 with 4 taps has integer -1 and gives 0xF0000000.
        return ((static_cast<ULONG>(lInteger) * 8192 | ulFraction) & 0x1FFFF) << 15;
    };
    vWriteRegister(pHw, OV_P1_H_ACCUM, hAccum(s.left, ulInverse, 1));
    vWriteRegister(pHw, OV_P23_H_ACCUM, hAccum(s.left / static_cast<LONG>(ulH), ulInverse / ulH, ulH));
    auto vAccum = [&](LONG lStart, ULONG k) {
        vOVAccumInit(lStart, static_cast<ULONG>(V), k, 0, pov->bPortField, &ulFraction, &lInteger, &lBlank);
        // The sum lets a negative integer borrow correctly. For top 0 and V = 0x8000 with no field
        // offset, the integer is -1 and the fraction 24, giving 0xFFFC0002, a quarter line above
        // the first line.
        return (ulFraction << 15) + (static_cast<ULONG>(lInteger) << 20) + 2;
    };
    vWriteRegister(pHw, OV_P1_V_ACCUM, vAccum(s.top, 1));
    vWriteRegister(pHw, OV_P23_V_ACCUM, vAccum(s.top / static_cast<LONG>(ulVf), ulVf));

    // Plane addresses and the x start and end of each plane.
    const ULONG P = pch->lPitch, B = pch->pjLinear & 0x7FFFFFF, F = ulAddress(pHw->pjVideoMemory) & 0x7FFFFFF;
    const ULONG x = static_cast<ULONG>(s.left), y = static_cast<ULONG>(s.top);
    ULONG ulAlign1, ulAlign23;
    vAlignmentsOf(f, ulInverse, &ulAlign1, &ulAlign23);
    auto xWord = [](ULONG ulStartX, ULONG ulEndX, ULONG ulAlign) {
        return ulStartX << 16 | ((ulEndX / ulAlign) * ulAlign & 0xFFFF);
    };
    ULONG ulLuma = 0, ulU = 0, ulV = 0, ulX1 = 0, ulX2 = 0, ulX3 = 0;
    if (!bOVPlanarFormat(f)) {
        const ULONG cj = dOVGetNumBytesPerPixel(f);
        // Rounds x down to 16 bytes, which is 4 pixels of RGB32 or 8 of a 2-byte format, and
        // leaves the rest to the x register. YUY2 with x = 13 fetches from pixel 8 and starts at
        // 5.
        const ULONG xr = x & ~(cj == 4 ? 3u : 7u);
        const BOOL bFieldRows = (fl & DDOVER_AUTOFLIP) && !(fl & DDOVER_INTERLEAVED) && pov->bPortField;
        ulLuma = ((bFieldRows ? 2 * P : P) * y + cj * xr + B - F) & ~15u & 0x7FFFFFF;
        ulX1 = xWord(x - xr, static_cast<ULONG>(s.right) - xr - 1, ulAlign1);
        ulX2 = ulX3 = ulX1;
    } else {
        const ULONG H = pch->cy;
        const ULONG cxC = static_cast<ULONG>(cxSrc) / ulH, xc = x / ulH, yc = y / ulVf;
        const ULONG xr = x & ~15u, xcr = xc & ~15u;
        ulLuma = (B - F + (pov->bLibrary ? pov->aulLibPlane[0] : 0) + P * y + xr) & 0x7FFFFFF;
        const ULONG ulChroma = B - F + P * H;
        if (f == OVF_YVU9) {
            // V lies first, then U, both with a quarter of the luma pitch. For pitch 640 and
            // height 480, V starts at 307200 and U at 307200 + 160 * 120 = 326400. The + 3 keeps a
            // partial last chroma row.
            const ULONG Pc = P / 4;
            ulV = ulChroma + Pc * yc + xcr;
            ulU = ulChroma + Pc * ((H + 3) / 4) + Pc * yc + xcr;
        } else if (pov->bLibrary) {
            ulU = B - F + pov->aulLibPlane[1] + P * yc + xcr;
            ulV = B - F + pov->aulLibPlane[2] + P * yc + xcr;
        } else if (pov->dwFourCC == fcc('I', 'M', 'C', '4')) {
            ulU = ulChroma + P * yc + xcr;
            ulV = ulU + P / 2;
        } else {
            // Both chroma planes have half the luma pitch, and the second begins after (H + 1) / 2
            // rows so that an odd height keeps its last one. IYUV stores U first; the other codes
            // that get here are read with V first.
            const ULONG Pc = P / 2, ulSecond = ulChroma + Pc * ((H + 1) / 2);
            const BOOL bUFirst = pov->dwFourCC == fcc('I', 'Y', 'U', 'V');
            ulU = (bUFirst ? ulChroma : ulSecond) + Pc * yc + xcr;
            ulV = (bUFirst ? ulSecond : ulChroma) + Pc * yc + xcr;
        }
        ulU &= 0x7FFFFFF;
        ulV &= 0x7FFFFFF;
        // The address was rounded down to 16 samples, so the remainder becomes the start within
        // the line and shifts the end by as much.
        ulX1 = xWord(x & 0xF, (x & 0xF) + static_cast<ULONG>(cxSrc) - 1, ulAlign1);
        ulX2 = ulX3 = xWord(xc & 0xF, (xc & 0xF) + cxC - 1, ulAlign23);
    }
    vWriteRegister(pHw, OV_P1_X, ulX1);
    vWriteRegister(pHw, OV_P2_X, ulX2);
    vWriteRegister(pHw, OV_P3_X, ulX3);

    // Lines to fetch.
    LONG N = cySrc - 1;
    if (fl & DDOVER_BOB) {
        if (fl & DDOVER_INTERLEAVED) {
            if (!bRelevantBob) N = cySrc / 2 - 1;
        } else if ((pov->bLibrary && !(fl & DDOVER_AUTOFLIP) && pov->bLibBob) ||
                   (!pov->bLibrary && (fl & DDOVER_AUTOFLIP) && pov->bPortBob)) {
            N = 2 * cySrc - 1;
        }
    }
    // Both counts are one less than the number of lines: 480 lines give N = 479, and chroma 239
    // for YUV420 or 119 for YVU9.
    const LONG NC = f == OVF_YUV420 ? N / 2 : f == OVF_YVU9 ? N / 4 : N;
    vWriteRegister(pHw, OV_P1_LINES, static_cast<ULONG>(N) << 16 | 0xFFF);
    vWriteRegister(pHw, OV_P23_LINES, static_cast<ULONG>(NC) << 16 | 0x7FF);

    // Must come before the loop that writes the taps, since it fills pov->aulTaps. RGB writes
    // whatever taps the state holds.
    if (!bOVRgbFormat(f)) vOVSetFilterTaps(ppdev, step.ulStepP1);
    for (ULONG i = 0; i < 5; ++i) vWriteRegister(pHw, OV_FILTER_TAP + 4 * i, pov->aulTaps[i]);

    // Starts luma one line lower, so that an odd flip of an interleaved buffer shows the odd
    // lines.
    if ((fl & DDOVER_BOB) && (fl & DDOVER_INTERLEAVED) && (pov->dwFlipFlags & DDFLIP_ODD) && !pov->bLibrary) ulLuma += P;
    const BOOL bHardwareBob = (fl & DDOVER_BOB) && ((fl & DDOVER_INTERLEAVED) || pov->bPortField) &&
                              ((pov->bLibrary && !(fl & DDOVER_AUTOFLIP) && pov->bLibBob) ||
                               (!pov->bLibrary && (fl & DDOVER_AUTOFLIP) && pov->bPortBob));
    // Both branches write OV_BOB and the scale bit, so a setting from an earlier update does not
    // linger.
    if (bHardwareBob) {
        ulScale |= 0x1000;
        vWriteRegister(pHw, OV_BOB_ENABLE, ulReadRegister(pHw, OV_BOB_ENABLE) | 0x8000);
        vWriteRegister(pHw, OV_BOB, 0x3000);
    } else {
        ulScale &= ~0x1000u;
        vWriteRegister(pHw, OV_BOB, 0);
    }
    // Held back until here because the value collects the controller bit from the window step and
    // the bob bit just above. The buffer addresses follow, and the overlay is made visible last,
    // when its geometry is complete.
    vWriteRegister(pHw, OV_SCALE_CNTL, ulScale);
    vOVAtomicFlip(ppdev, ulLuma, ulU, ulV);
    vOVSetVisible(ppdev, TRUE);
}
