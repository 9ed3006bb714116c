// Engine wait, blanking, display start and the apertures of the older chip layers; their system
// clock when it changes, the return to VGA, the old power-up and the no-output route.
#include "hollin/hal/src/older.h"

#include "hollin/hal/src/internal.h"
#include "hollin/hal/z7x0.h"

using namespace hal;

namespace {

// The drawing engine gets this much virtual time for each of its idle tests.
constexpr ULONG kEngineIdleBudgetUs = 1'000'000;
// Offset in PCI configuration space, just past the 64-byte standard header.
constexpr ULONG kOption = 0x40;
constexpr ULONG kOldFbSize = 0x1000000;
// Each mask matches its aperture size: 16 KB for the registers and 8 MB for the frame buffer.
constexpr ULONG kRegMask = 0xFFFFC000, kRegSize = 0x4000, kFbTwoBarMask = 0xFF800000, kFbTwoBarSize = 0x800000;

bool screen_on(PHALBOARD b) {
    UCHAR on = 0;
    b->pVgaDacTbl->IsScreenOn(b, &on);
    return on != 0;
}

// The layer's own system-clock routine: the RAMDAC's memory-clock PLL.
ULONG program_clock(PHALBOARD b, ULONG freq) {
    HALSCLKINFO clock{};
    clock.ulSystemPllFreq = freq;
    return HALRdxProgramSystemClock(b, &clock);
}

// The engine has to be idle and the picture blank before the extended CRTC bits are dropped. The
// screen comes back on only after the text state is loaded and the syncs are released. With
// one_ramdac set the part's id is not read.
ULONG switch_to_vga(PHALBOARD b, bool one_ramdac, ULONG option_bits) {
    HAL_GUARD(b);
    HALWaitEngineIdle(b);
    HALBlankSync(b);
    b->pVgaDacTbl->ScreenOff(b);
    set_crtcext(b, 1, 0x30);
    // This clears bit 7 of CRTCEXT 3, the bit init_hardware reads to tell whether the board is in
    // VGA mode.
    set_crtcext(b, 3, 0);
    if (!one_ramdac && HALRdxId(b) == HAL_RDX_ID_33) {
        HALRdx33ResetToVGA(b);
    } else {
        HALRdxResetToVGA(b);
    }
    b->pCoreTbl->RestoreVGARegisters(b, HALVgaTextState);
    set_crtcext(b, 1, 0);
    pci_wd(b, kOption, pci_rd(b, kOption) & ~option_bits);
    b->pVgaDacTbl->ScreenOn(b);
    return b->ulStatus;
}

// Starts the chip at a 40000 kHz system clock. A plain 640x480 mode is programmed so that the CRTC
// is running when WaitVerticalSync is called further down.
ULONG power_up(PHALBOARD b) {
    HAL_GUARD(b);
    program_clock(b, 40000);
    // The PLL no longer runs the recorded clock: the next set-up must program it.
    b->SClkInfo.ulSystemPllFreq = 0;
    pci_wd(b, kOption, pci_rd(b, kOption) | 1u << 21);
    HALMODEINFO mode = HALProbeMode640x480();
    b->pCrtcTbl->ProgramCrtc1(b, &mode);
    b->pVgaDacTbl->ScreenOff(b);
    // Clears option bits 18-17 and sets bits 19 and 16; bit 21, set above, is kept.
    pci_wd(b, kOption, (pci_rd(b, kOption) & ~(3u << 17)) | 1u << 19 | 1u << 16);
    // Register 0x1E40 is held at 1 for 250 microseconds, and the chip gets as long again before
    // the display is used.
    wd(b, 0x1E40, 1);
    stall(b, 250);
    wd(b, 0x1E40, 0);
    stall(b, 250);
    b->pVgaDacTbl->WaitVerticalSync(b);
    b->pVgaDacTbl->ScreenOn(b);
    wd(b, 0x1C04, 0xC000);
    wd(b, 0x1C04, 0x4000);
    stall(b, 250);
    return b->ulStatus;
}

}  // namespace

ULONG HALWaitEngineIdle(PHALBOARD b) {
    HAL_GUARD(b);
    // The second test runs only if the first one passed. Each has its own budget, so the whole
    // wait can take two seconds of virtual time.
    bool idle = poll(b, kEngineIdleBudgetUs, [b] { return (rd(b, kStatus) & 0x20001) == 0x20000; }) &&
                wait_status(b, 0x10000, false, kEngineIdleBudgetUs);
    if (!idle) {
        report(b, 0xB08161A0);
    }
    return b->ulStatus;
}

ULONG HALBlankSync(PHALBOARD b) {
    HAL_GUARD(b);
    set_crtcext(b, 1, crtcext(b, 1) | 0x30);
    b->pVgaDacTbl->ScreenOff(b);
    return b->pCrtcTbl->Crtc1Off(b);
}

ULONG HSLZ720InitAccess(PHALBOARD b) {
    HAL_GUARD(b);
    map_apertures(b, kOldFbSize);
    return b->ulStatus;
}

ULONG HSLOldValidatePhysAddr(PHALBOARD b) {
    HAL_GUARD(b);
    remap_apertures(b, kOldFbSize);
    return b->ulStatus;
}

ULONG HALInitAccessTwoBar(PHALBOARD b) {
    HAL_GUARD(b);
    ULONG reg = pci_rd(b, 0x10) & kRegMask;
    if (reg != b->ulRegApertureAddr) {
        // The old aperture must be unmapped before its recorded address changes, because the unmap
        // service finds the range by that address. An unchanged base keeps its mapping, so
        // repeated calls cost nothing.
        if (b->ulRegApertureAddr != 0) {
            os(b)->OSUnmapRegisterAperture(b);
        }
        b->ulRegApertureAddr = reg;
        os(b)->OSMapRegisterAperture(b, reg, kRegSize);
    }
    ULONG fbase = pci_rd(b, 0x14) & kFbTwoBarMask;
    if (fbase != b->ulFbApertureAddr) {
        if (b->ulFbApertureAddr != 0) {
            os(b)->OSUnmapFrameBufferAperture(b);
        }
        b->ulFbApertureAddr = fbase;
        os(b)->OSMapFrameBufferAperture(b, fbase, kFbTwoBarSize);
    }
    return b->ulStatus;
}

// The last argument, the CRTC number, is ignored: the start set is that of the first CRTC.
ULONG HALSetDisplayStartCrtc1(PHALBOARD b, ULONG column, ULONG line, ULONG) {
    HAL_GUARD(b);
    return b->pCrtcTbl->SetCrtc1Start(b, column, line);
}

ULONG HALSetSystemClockIfChanged(PHALBOARD b, PHALSCLKINFO pClock) {
    HAL_GUARD(b);
    // Only the frequency is compared. Storing 0 in the board's record is how power_up and
    // set_power_state force the PLL to be programmed.
    if (pClock->ulSystemPllFreq == b->SClkInfo.ulSystemPllFreq) {
        return b->ulStatus;
    }
    bool was_on = screen_on(b);
    b->pVgaDacTbl->ScreenOff(b);
    HALRdxProgramSystemClock(b, pClock);
    // The new clock is recorded only on success, so after a failure the next call tries again.
    if (!HALIsErrorHeld(b->ulStatus)) {
        b->SClkInfo = *pClock;
    }
    // A screen that was off before the change stays off.
    if (was_on) {
        b->pVgaDacTbl->ScreenOn(b);
    }
    return b->ulStatus;
}

// Clears option bits 13 and 12 and picks the reset by RAMDAC id. The Z710 entry clears bit 12
// alone and goes straight to HALRdxResetToVGA.
ULONG HALSwitchToVGAOld(PHALBOARD b) { return switch_to_vga(b, false, 3u << 12); }
ULONG HALSwitchToVGAZ710(PHALBOARD b) { return switch_to_vga(b, true, 1u << 12); }

ULONG HALPowerUpOld(PHALBOARD b) { return power_up(b); }
ULONG HALPowerUpZ710(PHALBOARD b) { return power_up(b); }

ULONG HSLHOPSetModeCRTC1ToNoOutput(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    b->pCrtcTbl->Crtc1Off(b);
    // Replaces the whole mode type, so depth-independent flags such as the interleave bits are
    // lost to later steps.
    m->flModeType = 0x100000;
    return b->ulStatus;
}
