// BDS power states, the engine wait, the return to VGA and the hardware set-up.
#include "hollin/hal/src/bds/bds.h"

using namespace hal;
using namespace hal::bds;

namespace {

// Suspend save area (board offsets).
constexpr ULONG kSaveCfgF8 = 1460, kSaveCfg2C = 1464, kSave1E70 = 1468, kSave1E1C = 1472, kSavePllA = 1476,
                kSavePllB = 1480, kSave1E58 = 1484, kSave1E5C = 1488, kSave1E50 = 1596;

// The engine is waited for before registers are read, so the saved values are not those of a
// drawing still under way. The rest of the state is saved by save_suspend.
void enter_power_down(PHALBOARD b) {
    HSLBDSWaitEngineNotBusy(b);
    HALBiosDword(b, kSave1E70) = rd(b, 0x1E70);
    HALBiosDword(b, kSave1E50) = rd(b, 0x1E50);
    save_suspend(b);
}

// Needs a save area filled by enter_power_down. Clocks and memory come up first, then the PLLs and
// configuration words, and the saved registers are written last.
void return_to_full_power(PHALBOARD b) {
    screen_off(b);
    HSLBDSPowerUp(b);
    restore_suspend(b, HSLBDSProgramSystemClock);
    wd(b, 0x1E70, HALBiosDword(b, kSave1E70) | 8);
    wd(b, 0x1E1C, HALBiosDword(b, kSave1E1C));
    wd(b, 0x1E58, HALBiosDword(b, kSave1E58));
    wd(b, 0x1E50, HALBiosDword(b, kSave1E50));
}

}  // namespace

void hal::bds::save_suspend(PHALBOARD b) {
    HALBiosDword(b, kSavePllA) = layer::read_dac_triplet(b, kDacPixPllA);
    HALBiosDword(b, kSavePllB) = layer::read_dac_triplet(b, kDacPixPllB);
    HALBiosDword(b, kSaveCfgF8) = pci_rd(b, 0xF8);
    HALBiosDword(b, kSaveCfg2C) = pci_rd(b, 0x2C);
    HALBiosDword(b, kSave1E1C) = rd(b, 0x1E1C);
    HALBiosDword(b, kSave1E58) = rd(b, 0x1E58);
    HALBiosDword(b, kSave1E5C) = rd(b, 0x1E5C);
    // Forgetting the recorded frequency makes same_clock fail, so the clock is really programmed
    // on the way back.
    b->SClkInfo.ulSystemPllFreq = 0;
}

// The clock routine is passed in so that each chip layer can use its own. The VGA clock is set
// first, then both saved pixel PLL sets are written while bit 2 of the pixel clock register is
// held set.
void hal::bds::restore_suspend(PHALBOARD b, ULONG (*program_clock)(PHALBOARD, PHALSCLKINFO)) {
    program_clock(b, &b->SClkInfoVGA);
    set_dac(b, kDacPixelClock, dac(b, kDacPixelClock) | 4);
    layer::write_dac_triplet(b, kDacPixPllA, HALBiosDword(b, kSavePllA));
    layer::write_dac_triplet(b, kDacPixPllB, HALBiosDword(b, kSavePllB));
    set_dac(b, kDacPixelClock, dac(b, kDacPixelClock) & ~4);
    pci_wd(b, 0xF8, HALBiosDword(b, kSaveCfgF8));
    // Offset 0x2C is the standard PCI subsystem ID word, which is normally read-only, so the saved
    // value goes back through 0x4C.
    pci_wd(b, 0x4C, HALBiosDword(b, kSaveCfg2C));
}

// The screen state is taken before blanking and restored at the end, so the register changes in
// between are not shown. CRTC extension register 1 is held at 0x30 while the VGA registers are
// loaded and cleared afterwards.
void hal::bds::restore_vga(PHALBOARD b, ULONG (*program_clock)(PHALBOARD, PHALSCLKINFO)) {
    set_dac(b, kDacMisc, dac(b, kDacMisc) | 1);
    bool was_on = screen_on(b);
    screen_off(b);
    set_dac(b, kDacMisc, dac(b, kDacMisc) & ~0x08);
    set_dac(b, kDacCursor, 0);
    set_dac(b, kDacZoom, 0);
    set_crtcext(b, 1, 0x30);
    // Clearing this register also clears bit 7, which HSLBDSInitHardware reads to tell whether the
    // board is in VGA.
    set_crtcext(b, 3, 0);
    b->pCoreTbl->RestoreVGARegisters(b, HALVgaTextState);
    set_crtcext(b, 1, 0);
    program_clock(b, &b->SClkInfoVGA);
    restore_screen(b, was_on);
    HALMODEINFO& m = b->ModeInfoCRTC[0];
    // With no dimensions recorded, no extended mode counts as set any more.
    m.ulDispWidth = m.ulDispHeight = m.ulDeskWidth = m.ulDeskHeight = 0;
}

HALMODEINFO hal::bds::probe_mode() {
    HALMODEINFO m = HALProbeMode640x480();
    // These bits are route 2 in six_routes, the monitor output alone.
    m.flModeType = 0x1200000;
    return m;
}

ULONG HSLBDSWaitEngineNotBusy(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSWaitEngineNotBusy");
    if (!layer::engine_idle(b)) {
        report(b, 0xB09161A0);
    }
    return hsl_leave(b, "HSLBDSWaitEngineNotBusy");
}

// The first two states just clear or set bit 0 of the DAC's misc register. 0x80000008 saves the
// board state and 0x80000000 brings it back, so the second relies on an earlier save. Unknown
// states are ignored without an error.
ULONG HSLBDSSetPowerState(PHALBOARD b, ULONG state) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSSetPowerState");
    switch (state) {
        case 0x30000001: set_dac(b, kDacMisc, dac(b, kDacMisc) & ~1); break;
        case 0x40000001: set_dac(b, kDacMisc, dac(b, kDacMisc) | 1); break;
        case 0x80000008: enter_power_down(b); break;
        case 0x80000000: return_to_full_power(b); break;
        default: break;
    }
    return hsl_leave(b, "HSLBDSSetPowerState");
}

ULONG HSLBDSDisableCRTC1Output(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSDisableCRTC1Output");
    set_crtcext(b, 1, crtcext(b, 1) | 0x30);
    // Bit 24 of the recorded mode marks the monitor output, so the screen is blanked only if that
    // mode drove it.
    if (b->ModeInfoCRTC[0].flModeType & (1u << 24)) {
        screen_off(b);
    }
    // The panel and TV steps run by the board's features, not by the recorded mode, and come
    // before the CRTC is stopped.
    if (b->flFeatures & 0x6000) {
        b->pDacOutTbl->SetDigitalOutput(b, 0);
        b->pDacOutTbl->SetDacOutput(b, 0);
    }
    if (b->flFeatures & 0x180) {
        reinterpret_cast<PHAL_BOARD_FN>(b->pTVEncTbl->aEntry[11])(b);
    }
    b->pCrtcTbl->Crtc1Off(b);
    return hsl_leave(b, "HSLBDSDisableCRTC1Output");
}

// The engine must be idle and the outputs off before restore_vga rewrites the registers and the
// clock.
ULONG HSLBDSSwitchToVGA(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSSwitchToVGA");
    HSLBDSWaitEngineNotBusy(b);
    HSLBDSDisableCRTC1Output(b);
    restore_vga(b, HSLBDSProgramSystemClock);
    return hsl_leave(b, "HSLBDSSwitchToVGA");
}

ULONG HSLBDSInitHardware(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSInitHardware");
    HALMODEINFO mode = probe_mode();
    // Set here as well as in first_or_displayed, so that a direct call does not start this set-up
    // again from the mode sets below.
    b->flStraps |= 2;
    // Bit 7 clear means VGA. It is read and the registers are saved before power-up, since the
    // steps below can change both.
    bool in_vga = !(crtcext(b, 3) & 0x80);
    UCHAR vga[HAL_VGA_STATE_SIZE] = {};
    if (in_vga) {
        b->pCoreTbl->SaveVGARegisters(b, vga);
    }
    HSLBDSPowerUp(b);
    // Add-on memory is calibrated with the probe mode running and the screen blanked. A board that
    // was in VGA is then switched back and given its own saved registers in place of the stock
    // text state.
    if (b->ulAddonMemory != 0) {
        HSLBDSSetMode(b, &mode);
        screen_off(b);
        HALCalibrateMemoryDelay(b);
        if (in_vga) {
            HSLBDSSwitchToVGA(b);
            b->pCoreTbl->RestoreVGARegisters(b, vga);
        }
    }
    // A board without the VGA strap is left in the probe mode with its screen blanked.
    if (!(b->flStraps & HAL_STRAP_VGA)) {
        HSLBDSSetMode(b, &mode);
        screen_off(b);
        // The plane mask stays at zero during the register writes that follow and is opened to all
        // bits at the end, so new writes to this group belong between the two.
        wd(b, kPlaneMask, 0);
        wd(b, 0x1C8C, 0x280);
        wd(b, 0x1C24, 0);
        wd(b, 0x1C84, 0x10000);
        wd(b, 0x1C88, 1);
        wd(b, 0x1D00, 0x800C7804);
        wd(b, kPlaneMask, 0xFFFFFFFF);
    }
    return hsl_leave(b, "HSLBDSInitHardware");
}
