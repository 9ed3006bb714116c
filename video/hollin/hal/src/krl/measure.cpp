// KRL PLL measurement: the clock counter counts one PLL against another set to a known 78750 kHz,
// and a programmed word can be checked against what the PLL really runs at.
#include "hollin/hal/src/krl/krl.h"

using namespace hal;
using namespace hal::krl;

namespace {

// M = 5, N = 0x21, P = 1: 78750 kHz from the 27000 kHz reference.
constexpr ULONG kReferenceWord = 5u << 16 | 0x21u << 8 | 1u;
constexpr ULONG kReferenceKhz = 78750;
constexpr ULONG kCounterStart = 0x10000, kWindowUs = 1000;
constexpr ULONG kMeasureMaxKhz = 100000;
constexpr ULONG kVerifyTolerance = 10;  // thousandths

ULONG pll_word(PHALBOARD b, ULONG pll) {
    PllRegs r = regs_of(pll);
    return pll << 24 | static_cast<ULONG>(dac(b, r.m)) << 16 | static_cast<ULONG>(dac(b, r.n)) << 8 | dac(b, r.p);
}

ULONG output_of(PHALBOARD b, ULONG word) {
    ULONG f = 0;
    entry<ULONG (*)(PHALBOARD, ULONG, PULONG)>(b, KRL_PLL_VCO_FREQUENCY)(b, word, &f);
    entry<ULONG (*)(PHALBOARD, ULONG, PULONG)>(b, KRL_PLL_OUTPUT_FROM_VCO)(b, word, &f);
    return f;
}

// Counts `pll` against the reference PLL, with the measured PLL's post-divider raised for the count
// to what keeps its output within the counter's range; every register touched is put back.
ULONG measure(PHALBOARD b, ULONG pll, PULONG pFreq) {
    HAL_GUARD(b);
    *pFreq = 0;
    ULONG reference = pll == KRL_PLL_PIXEL ? KRL_PLL_VIDEO : KRL_PLL_PIXEL;
    PllRegs mr = regs_of(pll), rr = regs_of(reference);
    UCHAR saved_ref[3] = {dac(b, rr.m), dac(b, rr.n), dac(b, rr.p)};
    UCHAR own_p = dac(b, mr.p), misc = rb(b, kMiscRead);
    ULONG counter = rd(b, kClockCounter);

    entry<PHAL_ULONG_FN>(b, KRL_WRITE_PLL)(b, reference << 24 | kReferenceWord);
    wb(b, kMiscWrite, static_cast<UCHAR>(misc | 0x0C));
    ULONG vco = 0;
    entry<ULONG (*)(PHALBOARD, ULONG, PULONG)>(b, KRL_PLL_VCO_FREQUENCY)(b, pll_word(b, pll), &vco);
    ULONG d = 0;
    while (d < 7 && vco / (2u << d) > kMeasureMaxKhz) {
        ++d;
    }
    set_dac(b, mr.p, static_cast<UCHAR>((own_p & ~0x47) | d));

    ULONG select = pll == KRL_PLL_SYSTEM ? 4 : 10;
    wd(b, kClockCounter, select);
    wd(b, kClockCounter, select | kCounterStart);
    stall(b, kWindowUs);
    ULONG count = (rd(b, kClockCounter) >> 15) & 0xFFC;
    wd(b, kClockCounter, select);

    ULONG measured = pll == KRL_PLL_PIXEL ? (count ? kReferenceKhz * 2048 / count : 0) : count * kReferenceKhz >> 11;
    ULONG own = (own_p & KRL_PLL_NO_DIVISION) ? 1 : 2u << (own_p & 3);
    *pFreq = measured * (2u << d) / own;

    set_dac(b, mr.p, own_p);
    set_dac(b, rr.m, saved_ref[0]);
    set_dac(b, rr.n, saved_ref[1]);
    set_dac(b, rr.p, saved_ref[2]);
    wb(b, kMiscWrite, misc);
    wd(b, kClockCounter, counter);
    return b->ulStatus;
}

}  // namespace

ULONG HSLKRLMeasureSystemPll(PHALBOARD b, PULONG pFreq) { return measure(b, KRL_PLL_SYSTEM, pFreq); }
ULONG HSLKRLMeasureVideoPll(PHALBOARD b, PULONG pFreq) { return measure(b, KRL_PLL_VIDEO, pFreq); }
ULONG HSLKRLMeasurePixelPll(PHALBOARD b, PULONG pFreq) { return measure(b, KRL_PLL_PIXEL, pFreq); }

ULONG HSLKRLVerifyPll(PHALBOARD b, ULONG pll, ULONG word, PUCHAR pGood) {
    HAL_GUARD(b);
    *pGood = 0;
    KRL_ENTRY e = pll == KRL_PLL_SYSTEM ? KRL_MEASURE_SYSTEM_PLL
                  : pll == KRL_PLL_VIDEO ? KRL_MEASURE_VIDEO_PLL
                                         : KRL_MEASURE_PIXEL_PLL;
    ULONG measured = 0;
    entry<ULONG (*)(PHALBOARD, PULONG)>(b, e)(b, &measured);
    ULONG expected = output_of(b, word), error = 0;
    if (expected == 0) {
        return b->ulStatus;
    }
    entry<ULONG (*)(PHALBOARD, ULONG, ULONG, PULONG)>(b, KRL_FREQUENCY_ERROR)(b, expected, measured, &error);
    if (!HALIsErrorHeld(b->ulStatus)) {
        *pGood = error <= kVerifyTolerance ? 1 : 0;
    }
    return b->ulStatus;
}
