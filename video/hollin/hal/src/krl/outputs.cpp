// KRL outputs: switching them off and on for a mode, routing them to a CRTC, stopping a CRTC.
#include "hollin/hal/src/krl/krl.h"

using namespace hal;
using namespace hal::krl;

namespace {

// The panel transmitter's PLL gets this much virtual time to lock.
constexpr ULONG kFlatLockBudgetUs = 100'000;

// Polarity bits: a clear sync bit of the mode sets the output's polarity bit.
UCHAR polarity(const HALMODEINFO* m, UCHAR hbit, UCHAR vbit) {
    // A mode with bit 4 set and bit 8 clear in flSignalMode gives vbit alone, and one with both
    // bits clear gives both.
    UCHAR v = 0;
    if (!(m->flSignalMode & 4)) v |= hbit;
    if (!(m->flSignalMode & 8)) v |= vbit;
    return v;
}

// The upper bounds are exclusive: a clock of 49999 is range 0, 50000 is range 1, and 145000 or
// more is range 5.
UCHAR flat_range(ULONG clock) {
    return clock < 50000 ? 0 : clock < 70000 ? 1 : clock < 100000 ? 2 : clock < 125000 ? 3 : clock < 145000 ? 4 : 5;
}

void route(PHALBOARD b, ULONG crtc, ULONG output) { entry<PHAL_ULONG2_FN>(b, KRL_ROUTE_OUTPUT)(b, crtc, output); }

}  // namespace

ULONG HSLKRLDisableOutputs(PHALBOARD b, PHALMODEINFO m, ULONG flag) {
    HAL_GUARD(b);
    const HALMODEINFO& other = b->ModeInfoCRTC[second_crtc(m) ? 0 : 1];
    ULONG all = kOutDac | kOutTv | kOutCrt | kOutFlat;
    // Goes off: the outputs of this mode, plus those the other CRTC's mode does not use. With this
    // mode on the DAC and the other on the flat panel, everything but the flat panel goes off.
    ULONG off = outputs(b, m->flModeType) | (all & ~outputs(b, other.flModeType));
    if (off & kOutDac) {
        set_dac_bits(b, kDacMisc, 0x01, 0);
        if (flag) set_dac_bits(b, kDacRoute, 0x01, 0);
    }
    // CRT and TV share enable bit 0x01, which HSLKRLEnableOutputs sets for either of them. It may
    // drop only when both are going off, or the one still in use would go dark.
    if ((off & (kOutCrt | kOutTv)) == (kOutCrt | kOutTv)) {
        set_dac_bits(b, kDacOutputs, 0x01, 0);
        if (flag) set_dac_bits(b, kDacRoute, 0x0C, 0);
    }
    if (off & kOutFlat) {
        set_dac_bits(b, kDacOutputs, 0x04, 0);
        set_dac_bits(b, kDacRoute, 0x60, 0);
        set_dac_bits(b, kDacFlat, 0x30, 0);
    }
    if (off & kOutTv) {
        // Turns the running state 5 into 0, so later power changes and picture controls no longer
        // take the encoder as running.
        b->aucTVState[3] &= static_cast<UCHAR>(~0x05);
    }
    return b->ulStatus;
}

ULONG HSLKRLStopCRTC(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    if (!second_crtc(m)) {
        set_seq(b, 1, static_cast<UCHAR>(seq(b, 1) | 0x20));
        return b->ulStatus;
    }
    // Bit 8 is set first, and two status reads separate that write from the one that zeroes the
    // register. HSLKRLSetTVMode clears bit 8 again when it starts this CRTC.
    wd(b, kCrtc2Control, rd(b, kCrtc2Control) | 8);
    rd(b, kStatus);
    rd(b, kStatus);
    wd(b, kCrtc2Control, 0);
    wd(b, kCrtc2Data, 0);
    return b->ulStatus;
}

ULONG HSLKRLRouteOutput(PHALBOARD b, ULONG crtc, ULONG output) {
    HAL_GUARD(b);
    // Both registers are read up front, changed in locals and written once each at the end. A pair
    // without a case below writes the route register back unchanged.
    UCHAR r = dac(b, kDacRoute);
    ULONG c = rd(b, kCrtc2Control);
    auto bits = [&r](UCHAR clear, UCHAR set) { r = static_cast<UCHAR>((r & ~clear) | set); };
    if (crtc == 1) {
        if (output == 1) { bits(0, 0x01); c &= ~0x100000u; }
        if (output == 2) bits(0x08, 0x04);
        if (output == 3) bits(0x40, 0x20);
    } else if (crtc == 2) {
        if (output == 1) { bits(0, 0x01); c |= 0x100000; }
        // Outputs 2 and 3 each have a pair of route bits, one per CRTC. Setting one clears its
        // partner, so the output follows a single CRTC; the crtc 3 case sets both for output 2.
        if (output == 2) bits(0x04, 0x08);
        if (output == 3) bits(0x20, 0x40);
        c |= 1;
    } else if (crtc == 3 && output == 2) {
        bits(0, 0x0C);
    }
    set_dac(b, kDacRoute, r);
    wd(b, kCrtc2Control, c);
    return b->ulStatus;
}

ULONG HSLKRLEnableOutputs(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    wb(b, kMiscWrite, static_cast<UCHAR>(rb(b, kMiscRead) & 0x3F));
    ULONG out = outputs(b, m->flModeType);
    ULONG crtc = second_crtc(m) ? 2 : 1;
    bool rev80 = b->ulChipRev == 0x80;
    if (out & kOutDac) {
        set_dac_bits(b, kDacMisc, 0, 0x08);
        route(b, crtc, 1);
        // The mask 0x0F also clears the two sync-off bits, so enabling the DAC undoes an earlier
        // DPMS level as well as setting the polarity.
        set_dac_bits(b, kDacSync, 0x0F, polarity(m, 0x04, 0x08));
        set_dac_bits(b, kDacMisc, 0, 0x01);
    }
    if (out & kOutCrt) {
        set_dac_bits(b, 0x2A, 0x40, rev80 ? 0x40 : 0);
        set_dac_bits(b, 0x2B, 0x40, 0);
        // With TV in use or a CCIR mode, the CRT takes route 3, the one the flat panel uses;
        // otherwise it takes route 2.
        route(b, crtc, (out & kOutTv) || (m->flModeType & kModeCcir) ? 3 : 2);
        set_dac_bits(b, kDacSync, 0xF0, polarity(m, 0x40, 0x80));
        set_dac_bits(b, kDacOutputs, 0, 0x01);
    }
    if (out & kOutFlat) {
        set_dac_bits(b, kDacOutputs, 0, 0x04);
        route(b, crtc, 3);
        set_dac_bits(b, 0xA2, 0x08, static_cast<UCHAR>(flat_range(m->ulPixClock) << 3));
        // The index stays on 0xA2, so the poll's data reads keep fetching that register until bit
        // 0x02 appears. A timeout is reported, and the polarity step still follows.
        wb(b, kDacIndex, 0xA2);
        if (!poll(b, kFlatLockBudgetUs, [b] { return (rb(b, kDacData) & 0x02) != 0; })) {
            report(b, 0xB18031B0);
        }
        set_dac_bits(b, kDacFlat, 0xF0, polarity(m, 0x40, 0x80));
    }
    // Runs after the CRT block on purpose of the shared registers: when both outputs are on, the
    // values written to 0x2A and 0x2B here are the ones that stay.
    if (out & kOutTv) {
        set_dac_bits(b, 0x2A, 0, 0x40);
        set_dac_bits(b, 0x2B, 0x40, rev80 ? 0x40 : 0);
        set_dac_bits(b, kDacOutputs, 0, 0x01);
        set_dac_bits(b, kDacRoute, 0, 0x0C);
    }
    if (crtc == 2) {
        set_dac_bits(b, kDacOutputs, 0, 0x10);
    }
    return b->ulStatus;
}

ULONG HSLKRLSetSyncPolarity(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG out = outputs(b, m->flModeType);
    // These masks cover just the polarity bits, so unlike HSLKRLEnableOutputs this leaves the
    // sync-off bits, and with them a DPMS level, as they are.
    if (out & kOutDac) set_dac_bits(b, kDacSync, 0x0C, polarity(m, 0x04, 0x08));
    if (out & kOutCrt) set_dac_bits(b, kDacSync, 0xC0, polarity(m, 0x40, 0x80));
    if (out & kOutFlat) set_dac_bits(b, kDacFlat, 0xC0, polarity(m, 0x40, 0x80));
    return b->ulStatus;
}

ULONG HSLKRLSetSyncEnable(PHALBOARD b, ULONG output, ULONG hsyncOff, ULONG vsyncOff) {
    HAL_GUARD(b);
    if (output < 1 || output > 3) {
        return b->ulStatus;
    }
    // Output 1 has its sync-off bits at 0-1 of kDacSync, output 2 at 4-5 of the same register, and
    // output 3 at 4-5 of kDacFlat. Output 2 with just hsync off gives mask 0x30 and value 0x10.
    UCHAR reg = output == 3 ? kDacFlat : kDacSync;
    UCHAR shift = output == 1 ? 0 : 4;
    UCHAR off = static_cast<UCHAR>((hsyncOff ? 1 : 0) | (vsyncOff ? 2 : 0));
    set_dac_bits(b, reg, static_cast<UCHAR>(3 << shift), static_cast<UCHAR>(off << shift));
    return b->ulStatus;
}
