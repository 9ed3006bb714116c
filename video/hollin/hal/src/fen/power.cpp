// FEN power states (monitor states through the TV encoder and the panel, blanking, the clock
// stop, D3 and back), the return to VGA and the bus configuration override.
#include "hollin/hal/tv.h"
#include "hollin/hal/src/fen/fen.h"

using namespace hal;
using namespace hal::fen;

namespace {

// Carries out the power states: HSLFENSetPowerState maps a state code to monitor states, blanking
// per CRTC, the clock stop and start, or D3 and back. The helpers act on the mode flags in
// ModeInfoCRTC, so only outputs of the recorded mode are touched. Stopping the clocks or entering
// D3 waits for the engine first and zeroes the recorded PLL frequency. Encoder registers are
// changed by read, modify and write so that other bits survive.
void encoder_bits(PHALBOARD b, UCHAR reg, UCHAR clear, UCHAR set) {
    UCHAR v = 0;
    tv<ULONG (*)(PHALBOARD, UCHAR, PUCHAR, ULONG)>(b, 20)(b, reg, &v, 1);
    v = static_cast<UCHAR>((v & ~clear) | set);
    tv<ULONG (*)(PHALBOARD, UCHAR, PUCHAR, ULONG)>(b, 21)(b, reg, &v, 1);
}
void encoder_word(PHALBOARD b, UCHAR reg, ULONG value) {
    // The low byte goes first: 1342 (0x053E) is sent as 0x3E, 0x05.
    UCHAR v[2] = {static_cast<UCHAR>(value), static_cast<UCHAR>(value >> 8)};
    tv<ULONG (*)(PHALBOARD, UCHAR, PUCHAR, ULONG)>(b, 21)(b, reg, v, 2);
}

bool blanks_encoder(ULONG f) { return (f & kModeEncoder) && (f & kModeEncoderPath); }

// The two outputs have opposite senses: blanking sets the encoder's bit 0x40 but clears the DAC's
// bit 0. A mode that is off is left alone.
void blank(PHALBOARD b, ULONG f, bool on) {
    if (f & kModeOff) {
        return;
    }
    if (blanks_encoder(f)) {
        encoder_bits(b, 0xBF, 0x40, on ? 0x40 : 0);
    }
    if (f & kModeDac) {
        set_dac_bits(b, kDacMisc, 0x01, on ? 0 : 1);
    }
}

// Monitor states act on the CRTC whose outputs go through the encoder.
void monitor_state(PHALBOARD b, ULONG s) {
    const HALMODEINFO* m = nullptr;
    // The first CRTC wins if both records carry the encoder flag.
    if (b->ModeInfoCRTC[0].flModeType & kModeEncoder) {
        m = &b->ModeInfoCRTC[0];
    } else if (b->ModeInfoCRTC[1].flModeType & kModeEncoder) {
        m = &b->ModeInfoCRTC[1];
    }
    ULONG f = m ? m->flModeType : 0;
    // The line length rounded to a multiple of 8, less 2: 1024 + 24 + 136 + 160 gives 1344, then
    // 1342.
    ULONG t = m ? ((m->ulDispWidth + m->ulHFPorch + m->ulHSync + m->ulHBPorch + 1) >> 3) * 8 - 2 : 0;
    // An off mode drops all its flags, so none of the steps below run, just as with no encoder
    // CRTC.
    if (f & kModeOff) {
        f = 0;
    }
    bool encoder = (f & kModeEncoderPath) != 0;
    bool crt = (f & kModeCrt) != 0, flat = (f & kModeFlat) != 0;
    const HALDACOUTTBL* o = b->pDacOutTbl;
    if (s == 0x10000000) {
        if (flat) o->SetDigitalOutput(b, 1);
        if (crt) {
            encoder_word(b, 0xA0, t);
            encoder_word(b, 0x96, t);
            encoder_bits(b, 0xD4, 0x10, 0);
        }
        if (encoder) encoder_bits(b, 0xBF, 0x40, 0);
        return;
    }
    // Only state 0x10000008 writes a zero total; the states between keep the real one. The outputs
    // go down in the reverse order of the way up, encoder blanked first and panel last.
    ULONG total = s == 0x10000008 ? 0 : t;
    if (encoder) encoder_bits(b, 0xBF, 0, 0x40);
    if (crt) {
        encoder_bits(b, 0xD4, 0, 0x10);
        encoder_word(b, 0xA0, total);
        encoder_word(b, 0x96, total);
    }
    if (flat) o->SetDigitalOutput(b, 0);
}

// Every clock of the chip stopped, the record forgotten.
void stop_clocks(PHALBOARD b) {
    call(b, FEN_WAIT_ENGINE_NOT_BUSY);
    b->SClkInfo.ulSystemPllFreq = 0;
    b->pVgaDacTbl->ScreenOff(b);
    set_dac(b, kDacCursor, 0);
    set_dac_bits(b, kDacPixelClock, 0, 0x04);
    set_dac_bits(b, kDacMisc, 0x11, 0);
    set_dac_bits(b, kDacPixelClock, 0x08, 0);
    UCHAR low = rb(b, kCrtc2Control);
    low = static_cast<UCHAR>(low & ~1);
    // Bit 0 goes down in a write of its own before bit 3 is set.
    wb(b, kCrtc2Control, low);
    wb(b, kCrtc2Control, static_cast<UCHAR>(low | 8));
    ULONG option = pci_rd(b, kOption);
    // Bit 2 is held set while the clock selection in kOption3 changes and is released afterwards.
    // The mask clears bits 0, 1, 10, 11, 20 and 21.
    pci_wd(b, kOption, option | 4);
    pci_wd(b, kOption3, pci_rd(b, kOption3) & 0xFFCFF3FC);
    pci_wd(b, kOption, option & ~4u);
    b->SClkInfo.ulSystemPllFreq = 0;
}

void start_clocks(PHALBOARD b) {
    b->pVgaDacTbl->ScreenOff(b);
    program_clock(b, &b->SClkInfoVGA);
    set_dac_bits(b, kDacMisc, 0, 0x11);
    set_dac_bits(b, kDacPixelClock, 0, 0x08);
    set_dac_bits(b, kDacPixelClock, 0x04, 0);
    UCHAR low = static_cast<UCHAR>(rb(b, kCrtc2Control) & ~1);
    wb(b, kCrtc2Control, low);
    wb(b, kCrtc2Control, static_cast<UCHAR>(low | 1));
    // The VGA clock only gets the chip running; setting the recorded mode again brings back its
    // own clock and outputs.
    HSLFENSetMode(b, &b->ModeInfoCRTC[0]);
}

void enter_d3(PHALBOARD b) {
    call(b, FEN_WAIT_ENGINE_NOT_BUSY);
    // Saved once the engine is idle and before the caller takes the power away; return_to_d0
    // restores it.
    layer::save_power_context(b);
    b->SClkInfo.ulSystemPllFreq = 0;
}

void return_to_d0(PHALBOARD b) {
    b->pVgaDacTbl->ScreenOff(b);
    // Makes the next mode set repeat the hardware set-up. No mode is set here, unlike in
    // start_clocks.
    b->flStraps &= ~kStrapHardwareInit;
    call(b, FEN_POWER_UP);
    program_clock(b, &b->SClkInfoVGA);
    layer::restore_power_context(b);
    entry<PHAL_ULONG2_FN>(b, FEN_CONFIG_OVERRIDE)(b, b->ulConfigOverride1, b->ulConfigOverride2);
}

}  // namespace

ULONG HSLFENBlankScreen(PHALBOARD b, ULONG f) {
    HAL_GUARD(b);
    blank(b, f, true);
    return hsl_leave(b, "HSLFENBlankScreen");
}

ULONG HSLFENUnBlankScreen(PHALBOARD b, ULONG f) {
    HAL_GUARD(b);
    blank(b, f, false);
    return hsl_leave(b, "HSLFENUnBlankScreen");
}

ULONG HSLFENSetPowerState(PHALBOARD b, ULONG s) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetPowerState");
    switch (s) {
        case 0x10000000:
        case 0x10000001:
        case 0x10000004:
        case 0x10000008: monitor_state(b, s); break;
        // In the blank and unblank codes the last digit picks the CRTC: 1 the first, 2 the second.
        case 0x30000001: HSLFENBlankScreen(b, b->ModeInfoCRTC[0].flModeType); break;
        case 0x30000002: HSLFENBlankScreen(b, b->ModeInfoCRTC[1].flModeType); break;
        case 0x40000001: HSLFENUnBlankScreen(b, b->ModeInfoCRTC[0].flModeType); break;
        case 0x40000002: HSLFENUnBlankScreen(b, b->ModeInfoCRTC[1].flModeType); break;
        case 0x50000008: stop_clocks(b); break;
        case 0x50000000: start_clocks(b); break;
        case 0x80000008: enter_d3(b); break;
        case 0x80000000: return_to_d0(b); break;
        default: break;
    }
    return hsl_leave(b, "HSLFENSetPowerState");
}

ULONG HSLFENSwitchToVGA(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSwitchToVGA");
    call(b, FEN_WAIT_ENGINE_NOT_BUSY);
    call(b, FEN_DISABLE_CRTC1_OUTPUT);
    if (!no_second_head(b)) {
        call(b, FEN_DISABLE_CRTC2_OUTPUT);
    }
    // The output stop above may have powered the DAC down, and VGA text needs it.
    set_dac_bits(b, kDacMisc, 0, 0x01);
    bool was_on = screen_on(b);
    b->pVgaDacTbl->ScreenOff(b);
    set_dac_bits(b, kDacMisc, 0x08, 0);
    set_dac(b, kDacCursor, 0);
    set_dac(b, 0x38, 0);
    // Bits 0x30 stay set while the VGA registers are reloaded and are cleared once the text state
    // is complete.
    set_crtcext(b, 1, 0x30);
    set_crtcext(b, 3, 0);
    HALRestoreVGARegisters(b, HALVgaTextState);
    set_crtcext(b, 1, 0);
    program_clock(b, &b->SClkInfoVGA);
    restore_screen(b, was_on);
    HALMODEINFO& m = b->ModeInfoCRTC[0];
    // A zero size marks that the record no longer describes what is on screen.
    m.ulDispWidth = m.ulDispHeight = m.ulDeskWidth = m.ulDeskHeight = 0;
    return hsl_leave(b, "HSLFENSwitchToVGA");
}

ULONG HSLFENConfigOverride(PHALBOARD b, ULONG value, ULONG mask) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENConfigOverride");
    layer::write_config_override(b, value, mask);
    return hsl_leave(b, "HSLFENConfigOverride");
}
