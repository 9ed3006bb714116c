// KRL power states (ACPI D3 and back, DPMS per CRTC, outputs off and on) and the way back to VGA.
#include "hollin/hal/tv.h"
#include "hollin/hal/src/krl/krl.h"

using namespace hal;
using namespace hal::krl;

namespace {

// Moves the board between power states and back to plain VGA. HSLKRLSetPowerState reads the top
// byte of a request and hands it to the ACPI, APM or DPMS routine through the layer's table, or
// switches whole outputs itself. The mode records in ModeInfoCRTC tell which outputs a request
// touches, and the TV state byte tells whether the encoder needs care. Waking relies on the
// context saved on the way down, so the two directions have to stay matched.
bool tv_running(PHALBOARD b) { return (b->aucTVState[3] & 0x05) != 0; }
void tv_output_bit(PHALBOARD b, bool on) {
    UCHAR v = 0;
    HSLJIXReadEncoder(b, 0x80, &v, 1);
    v = static_cast<UCHAR>(on ? v | 1 : v & ~1);
    HSLJIXWriteEncoder(b, 0x80, &v, 1);
}

void enter_d3(PHALBOARD b) {
    // The engine must be idle before the context is saved, or the saved state could be of work
    // still in progress.
    wait_engine(b);
    layer::save_power_context(b);
    if (tv_running(b)) {
        // The encoder's output bit drops before the DAC's 0x10 bit; return_to_d0 brings them back
        // in the opposite order.
        tv_output_bit(b, false);
        set_dac_bits(b, kDacOutputs, 0x10, 0);
    }
}

void return_to_d0(PHALBOARD b) {
    b->pVgaDacTbl->ScreenOff(b);
    b->flStraps &= ~0x2u;
    entry<PHAL_BOARD_FN>(b, KRL_POWER_UP)(b);
    PKRLCLOCKSET dual = KRLClockSet(b, KRL_OFS_CLOCKSET_DUAL);
    // Clock first, then memory, and only then the saved context, which needs both working.
    init_system_clock(b, dual);
    sgram_init(b, dual);
    layer::restore_power_context(b);
    if (tv_running(b)) {
        set_dac_bits(b, kDacOutputs, 0, 0x10);
        tv_output_bit(b, true);
    }
    entry<PHAL_ULONG2_FN>(b, KRL_CONFIG_OVERRIDE)(b, b->ulConfigOverride1, b->ulConfigOverride2);
}

// Sync-off code of a DPMS level: 1 standby, 4 suspend, 8 off, anything else on.
UCHAR dpms_code(ULONG level) { return level == 1 ? 1 : level == 4 ? 2 : level == 8 ? 3 : 0; }

void outputs_by_bits(PHALBOARD b, ULONG bits, bool on) {
    for (ULONG crtc = 0; crtc < 2; ++crtc) {
        // Bit 0 stands for the first CRTC and bit 1 for the second, so a value of 3 handles both.
        if (bits & (1u << crtc)) {
            PHALMODEINFO m = &b->ModeInfoCRTC[crtc];
            if (on) {
                enable_outputs(b, m);
            } else {
                disable_outputs(b, m, 0);
            }
        }
    }
}

}  // namespace

ULONG HSLKRLPM_ACPI(PHALBOARD b, ULONG state) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLPM_ACPI");
    // Just these two states act; any other ACPI value returns without touching the hardware.
    if (state == 0x80000008) {
        enter_d3(b);
    } else if (state == 0x80000000) {
        return_to_d0(b);
    }
    return hsl_leave(b, "HSLKRLPM_ACPI");
}

ULONG HSLKRLPM_APM(PHALBOARD b, ULONG) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLPM_APM");
    return hsl_leave(b, "HSLKRLPM_APM");
}

ULONG HSLKRLPM_DPMS(PHALBOARD b, ULONG state) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLPM_DPMS");
    // A top byte of 0x10 selects the second CRTC. For 0x10000004 that CRTC's outputs get code 2,
    // which turns vsync off and leaves hsync running.
    const HALMODEINFO& m = b->ModeInfoCRTC[(state >> 24) == 0x10 ? 1 : 0];
    ULONG out = outputs(b, m.flModeType);
    UCHAR code = dpms_code(state & 0xFF);
    bool on = code == 0;
    if (out & kOutDac) {
        set_dac_bits(b, kDacSync, 0x03, code);
        set_dac_bits(b, kDacMisc, 0x01, on ? 1 : 0);
    }
    // CRT and TV share the enable bit, so either one switches it, but the sync-off bits are
    // touched for the CRT alone.
    if (out & (kOutCrt | kOutTv)) {
        if (out & kOutCrt) {
            set_dac_bits(b, kDacSync, 0x30, static_cast<UCHAR>(code << 4));
        }
        set_dac_bits(b, kDacOutputs, 0x01, on ? 1 : 0);
    }
    if (out & kOutFlat) {
        set_dac_bits(b, kDacFlat, 0x30, static_cast<UCHAR>(code << 4));
        set_dac_bits(b, kDacOutputs, 0x04, on ? 4 : 0);
    }
    return hsl_leave(b, "HSLKRLPM_DPMS");
}

ULONG HSLKRLSetPowerState(PHALBOARD b, ULONG state) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLSetPowerState");
    switch (state >> 24) {
        case 0x80: entry<PHAL_ULONG_FN>(b, KRL_PM_ACPI)(b, state); break;
        case 0x50: entry<PHAL_ULONG_FN>(b, KRL_PM_APM)(b, state); break;
        case 0x20:
        case 0x10: entry<PHAL_ULONG_FN>(b, KRL_PM_DPMS)(b, state); break;
        // Here the low bits choose CRTCs rather than a level: 0x30000003 switches off the outputs
        // of both.
        case 0x30: outputs_by_bits(b, state, false); break;
        case 0x40: outputs_by_bits(b, state, true); break;
        default: break;
    }
    return hsl_leave(b, "HSLKRLSetPowerState");
}

ULONG HSLKRLSwitchToVGA(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLSwitchToVGA");
    wait_engine(b);
    // Outputs and CRTCs stop before the clock and memory are set up again, so nothing is being
    // displayed while they change.
    for (HALMODEINFO& m : b->ModeInfoCRTC) {
        disable_outputs(b, &m, 0);
        stop_crtc(b, &m);
    }
    PKRLCLOCKSET vga = KRLClockSet(b, KRL_OFS_CLOCKSET_VGA);
    init_system_clock(b, vga);
    sgram_init(b, vga);
    set_dac_bits(b, kDacMisc, 0x08, 0);
    set_dac(b, kDacCursor, 0);
    set_dac(b, 0x38, 0);
    // Clears the two clock select bits that HSLKRLSetPllFrequency sets for the pixel PLL.
    wb(b, kMiscWrite, static_cast<UCHAR>(rb(b, kMiscRead) & 0xF3));
    // Drops bit 0x80 of this register along with the rest; memory.cpp reads that bit as the sign
    // of an extended mode.
    set_crtcext(b, 3, 0);
    for (UCHAR r : {1, 0, 0x12, 7, 6}) {
        set_crtc(b, r, 0);
    }
    // The loop above switched the outputs off, so the DAC and CRT enables are set again here for
    // VGA, with sync running and the polarity bits cleared.
    set_dac_bits(b, kDacSync, 0x03, 0);
    set_dac_bits(b, kDacSync, 0x30, 0);
    set_dac_bits(b, kDacMisc, 0, 0x01);
    set_dac_bits(b, kDacOutputs, 0, 0x01);
    set_dac(b, kDacSync, 0);
    // The records have to match the hardware, or a later power request would act on outputs of a
    // mode that is gone.
    for (HALMODEINFO& m : b->ModeInfoCRTC) {
        m.flModeType = kModeOff;
        m.ulPixClock = 0;
    }
    return hsl_leave(b, "HSLKRLSwitchToVGA");
}
