// The Generalized Timing Formula in integer arithmetic (periods in units of 10 ns).
#include "hollin/hal/src/internal.h"
#include "hollin/hal/src/timing.h"

using namespace hal;

namespace hal {

// Derives a full set of mode timings from width, height and refresh rate, using division rounded
// to nearest with halves going up and a zero divisor giving 0. The line period is estimated first,
// corrected to the requested refresh, and then sets blanking, sync and pixel clock.
ULONG rdiv(ULONG a, ULONG b) {
    if (b == 0) {
        return 0;
    }
    ULONG q = a / b, r = a % b;
    bool down = (b & 1) ? r <= b / 2 : r < b / 2;
    return down ? q : q + 1;
}

}  // namespace hal

ULONG HALGetVerticalGTFParams(PHALBOARD pBoard, PHALMODEINFO pMode, ULONG refresh) {
    enter(pBoard, "HALGetVerticalGTFParams");
    trace_mode_in(pBoard, pMode);
    trace_ulong_in(pBoard, &refresh);

    ULONG w = pMode->ulDispWidth, h = pMode->ulDispHeight;
    ULONG wr = rdiv(w, 8) * 8;
    // For 1024x768 at 60 Hz this gives 2096, or 20.96 us a line; vsbp becomes 26 and vt10 7950,
    // which is 795 lines in tenths.
    ULONG hp = rdiv(rdiv(1000000000, refresh) - 550000, 10 * (h + 1));
    ULONG vsbp = rdiv(55000, hp);
    ULONG vt10 = 10 * (vsbp + h + 1);
    ULONG fr = rdiv(1000000000, rdiv(vt10 * hp, 10));
    ULONG hp2 = rdiv(fr * hp, 10 * refresh);
    ULONG vr = rdiv(1000000000, rdiv(hp2 * vt10, 10));
    // Duty is in hundredths of a percent: 2096 gives 2371, so blank is 320 and total 1344.
    ULONG duty = 3000 - rdiv(hp2 * 3000, 10000);
    ULONG blank = rdiv(duty * wr, 160000 - 16 * duty) * 16;
    ULONG total = wr + blank;
    ULONG hbp = rdiv(blank / 2, 8) * 8;
    ULONG hsync = rdiv(total * 80, 1000) & ~7u;

    pMode->ulRefreshRate = rdiv(vr, 10);
    pMode->ulHorizRate = rdiv(100000, hp2);
    pMode->ulPixClock = rdiv(total * 100000, hp2);
    pMode->ulHFPorch = total - (hsync + hbp) - w;
    pMode->ulHSync = hsync;
    pMode->ulHBPorch = hbp;
    pMode->ulVFPorch = rdiv(vt10, 10) - vsbp - h;
    pMode->ulVSync = 3;
    pMode->ulVBPorch = vsbp - 3;
    pMode->flSignalMode = HAL_SIGNAL_VSYNC_POSITIVE;

    // The porches are unsigned and already stored, so a negative one has wrapped; these
    // comparisons detect that.
    bool consistent = hsync > 0 && total - (hsync + hbp) >= w && total >= hsync + hbp && rdiv(vt10, 10) - vsbp >= h;
    if (!consistent) {
        report(pBoard, 0xA0301070);
    }
    return leave(pBoard, "HALGetVerticalGTFParams");
}
