// The DAC, pixel PLL and zoom set-up of a mode (table 2 entries 7, 5 and 18), shared with the
// older chip layers.
#include "hollin/hal/src/bds/bds.h"

using namespace hal;
using namespace hal::bds;

namespace {

constexpr ULONG kPllLockBudgetUs = 100'000;

// bit is a mask, not a bit number; the other bits of the register keep their value.
void set_dac_bit(PHALBOARD b, UCHAR index, UCHAR bit, bool on) {
    UCHAR v = dac(b, index);
    set_dac(b, index, static_cast<UCHAR>(on ? v | bit : v & ~bit));
}

// Depth code of DAC register 0x19, or 0xFF.
UCHAR depth_code(ULONG bpp) {
    switch (bpp) {
        case 8: return 0;
        case 15: return 1;
        case 16: return 2;
        case 24: return 3;
        case 32: return 7;
        default: return 0xFF;
    }
}

// Direct-colour modes get a linear ramp for each component's width.
void load_ramp(PHALBOARD b, ULONG bpp) {
    // Shifts that spread a narrow component over eight bits. At 16 bits, red index 31 becomes 248
    // and green index 63 becomes 252. Higher indexes wrap in the byte cast, so the ramp repeats:
    // red index 32 gives 0 again. Blue shares the red shift.
    int red = bpp == 15 || bpp == 16 ? 3 : 0;
    int green = bpp == 15 ? 3 : bpp == 16 ? 2 : 0;
    // The index is set once; the palette steps on by itself after each group of three component
    // writes.
    wb(b, kDacIndex, 0);
    for (ULONG i = 0; i < 256; ++i) {
        wb(b, kPaletteData, static_cast<UCHAR>(i << red));
        wb(b, kPaletteData, static_cast<UCHAR>(i << green));
        wb(b, kPaletteData, static_cast<UCHAR>(i << red));
    }
}

}  // namespace

ULONG HALProgramDAC(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    wb(b, kPixelMask, 0xFF);
    set_dac(b, kDacMisc, dac(b, kDacMisc) | 0x08);
    // Bits 0 and 6 of this board data byte decide bits 4 and 5 of the general DAC register.
    UCHAR option = b->PInS[0x35];
    set_dac_bit(b, kDacGeneral, 0x10, option & 0x01);
    set_dac_bit(b, kDacGeneral, 0x20, option & 0x40);
    // Bits 6 and 7 are the sync polarities, where a set bit means negative. They are cleared first
    // so that a positive sync does not inherit the old setting.
    UCHAR misc = rb(b, kMiscRead) & 0x3F;
    if (!(m->flSignalMode & HAL_SIGNAL_HSYNC_POSITIVE)) misc |= 0x40;
    if (!(m->flSignalMode & HAL_SIGNAL_VSYNC_POSITIVE)) misc |= 0x80;
    wb(b, kMiscWrite, misc);
    UCHAR code = depth_code(m->ulBpp);
    if (code == 0xFF) {
        report(b, 0xB08071D0);
    }
    set_dac(b, kDacPixelDepth, code);
    // An 8-bit mode keeps the palette that is already loaded.
    if (m->ulBpp != 8) {
        load_ramp(b, m->ulBpp);
    }
    // HSLBDSSetModeCRTC1ToFlat clears this bit again, so that step has to come after this
    // function.
    set_dac(b, kDacMisc, dac(b, kDacMisc) | 1);
    return b->ulStatus;
}

// Bit 2 of the pixel clock register is held set from before the PLL values change until the lock
// has been dealt with, then cleared.
ULONG HALProgramPixelPLL(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG mm = 0, n = 0, p = 0, s = 0;
    b->pVgaDacTbl->CalcPixelPLL(b, m->ulPixClock, 0, &mm, &n, &p, &s);
    set_dac(b, kDacPixelClock, dac(b, kDacPixelClock) | 4);
    // Setting both clock select bits chooses the third PLL register set, the one written next.
    wb(b, kMiscWrite, rb(b, kMiscRead) | 0x0C);
    set_dac(b, kDacPixPllC, static_cast<UCHAR>(mm));
    set_dac(b, kDacPixPllC + 1, static_cast<UCHAR>(n));
    set_dac(b, kDacPixPllC + 2, static_cast<UCHAR>(p | s << 3));
    set_dac(b, kDacPixelClock, static_cast<UCHAR>((dac(b, kDacPixelClock) & ~2) | 1));
    // On a missed lock, the bit that HALPowerUpPLLs uses to switch on this PLL is turned off and
    // on again with stalls, and the error is reported only if the lock bit is still clear after
    // that.
    if (!poll_dac(b, kDacPixPllStatus, kPllLocked, kPllLockBudgetUs)) {
        set_dac_bit(b, kDacPixelClock, 8, false);
        stall(b, 10000);
        set_dac_bit(b, kDacPixelClock, 8, true);
        stall(b, 10000);
        if (!(dac(b, kDacPixPllStatus) & kPllLocked)) {
            report(b, 0xB08081A1);
        }
    }
    // Bit 3 of sequencer register 1 halves the VGA dot clock, so it is cleared to run at the full
    // rate.
    set_seq(b, 1, seq(b, 1) & ~0x08);
    set_dac_bit(b, kDacPixelClock, 4, false);
    b->pVgaDacTbl->CheckPllBeat(b);
    return b->ulStatus;
}

// The DAC takes zoom - 1 as its code, while the low five bits of CRTC register 9 hold how many
// extra times each line is repeated. Zoom 2 gives 1, or 3 with double scan, which is four scan
// lines for each picture line. Other zooms are refused before a register is written.
ULONG HALSetZoom(PHALBOARD b, ULONG zoom) {
    HAL_GUARD(b);
    UCHAR doubled = 0;
    b->pCrtcTbl->CheckDoubleScan(b, &b->ModeInfoCRTC[0], &doubled);
    UCHAR r9 = crtc(b, 9) & ~0x1F;
    UCHAR code = zoom == 1 ? 0 : zoom == 2 ? 1 : zoom == 4 ? 3 : 0xFF;
    if (code == 0xFF) {
        return report(b, 0xB08130F0);
    }
    set_dac(b, kDacZoom, code);
    set_crtc(b, 9, static_cast<UCHAR>(r9 + (doubled ? code * 2 + 1 : code)));
    return b->ulStatus;
}
