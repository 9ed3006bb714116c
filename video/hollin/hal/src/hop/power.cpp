// HOP power states, the engine wait, the first CRTC's outputs off, the return to VGA and the
// hardware set-up.
#include "hollin/hal/src/hop/hop.h"

using namespace hal;
using namespace hal::bds;
using namespace hal::hop;

namespace {

// Takes the chip down to suspend and back, shuts off the first CRTC's outputs, and returns the
// board to VGA. Suspending waits for the engine before saving state; resuming blanks the screen
// and powers up before restoring it.
constexpr ULONG kSave1E1C = 1472, kSave1E58 = 1484;

void enter_power_down(PHALBOARD b) {
    HSLHOPWaitEngineNotBusy(b);
    save_suspend(b);
}

void return_to_full_power(PHALBOARD b) {
    screen_off(b);
    HSLHOPPowerUp(b);
    restore_suspend(b, HSLHOPProgramSystemClock);
    wd(b, 0x1E1C, HALBiosDword(b, kSave1E1C));
    wd(b, 0x1E58, HALBiosDword(b, kSave1E58));
}

}  // namespace

ULONG HSLHOPWaitEngineNotBusy(PHALBOARD b) {
    HAL_GUARD(b);
    if (!layer::engine_idle(b)) {
        // A busy engine is only reported here; the wait itself resets nothing.
        report(b, 0xB0A161A0);
    }
    return b->ulStatus;
}

ULONG HSLHOPSetPowerState(PHALBOARD b, ULONG state) {
    HAL_GUARD(b);
    if (state == 0x80000008) {
        enter_power_down(b);
    } else if (state == 0x80000000) {
        // Other state values do nothing and return the status unchanged.
        return_to_full_power(b);
    }
    return b->ulStatus;
}

ULONG HSLHOPDisableCRTC1Output(PHALBOARD b) {
    HAL_GUARD(b);
    set_crtcext(b, 1, crtcext(b, 1) | 0x30);
    // The outputs to shut off come from the mode recorded as displayed, not from the one about to
    // be set.
    ULONG type = b->ModeInfoCRTC[0].flModeType;
    if (type & (1u << 24)) {
        screen_off(b);
    }
    if (type & (1u << 28)) {
        b->pDacOutTbl->SetDigitalOutput(b, 0);
        b->pDacOutTbl->SetDacOutput(b, 0);
    }
    if (tv_encoder(b)) {
        reinterpret_cast<PHAL_BOARD_FN>(b->pTVEncTbl->aEntry[11])(b);
    }
    return b->pCrtcTbl->Crtc1Off(b);
}

ULONG HSLHOPSwitchToVGA(PHALBOARD b) {
    HAL_GUARD(b);
    HSLHOPWaitEngineNotBusy(b);
    HSLHOPDisableCRTC1Output(b);
    restore_vga(b, HSLHOPProgramSystemClock);
    return b->ulStatus;
}

ULONG HSLHOPInitHardware(PHALBOARD b) {
    HAL_GUARD(b);
    b->flStraps |= 2;
    // When begin_mode has just powered the chip up, this second pass finds the clock unchanged and
    // does not program it again.
    return HSLHOPPowerUp(b);
}
