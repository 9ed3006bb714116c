// WUD power states, the return to VGA, the hardware set-up, feature connector and monitor EDID.
#include "hollin/hal/src/hop/hop.h"
#include "hollin/hal/src/older.h"
#include "hollin/hal/wud.h"

using namespace hal;
using namespace hal::bds;

namespace {

// Suspend save area (board offsets).
constexpr ULONG kSave1E58 = 1484, kSave1E5C = 1488, kSave1E50 = 1596;

}  // namespace

ULONG HSLWUDSetPowerState(PHALBOARD b, ULONG state) {
    HAL_GUARD(b);
    if (state == 0x80000008) {
        HALBiosDword(b, kSave1E58) = rd(b, 0x1E58);
        HALBiosDword(b, kSave1E5C) = rd(b, 0x1E5C);
        HALBiosDword(b, kSave1E50) = rd(b, 0x1E50);
        b->SClkInfo.ulSystemPllFreq = 0;
        // The first mode set after resume initialises the hardware again.
        b->flStraps &= ~2u;
    } else if (state == 0x80000000) {
        HSLWUDPowerUp(b);
        wd(b, 0x1E58, HALBiosDword(b, kSave1E58));
        wd(b, 0x1E50, HALBiosDword(b, kSave1E50));
    }
    return b->ulStatus;
}

ULONG HSLWUDSwitchToVGA(PHALBOARD b) {
    HAL_GUARD(b);
    HALWaitEngineIdle(b);
    HALBlankSync(b);
    restore_vga(b, HSLWUDProgramSystemClock);
    return b->ulStatus;
}

ULONG HSLWUDInitHardware(PHALBOARD b) {
    HAL_GUARD(b);
    return HSLWUDPowerUp(b);
}

ULONG HSLWUDControlQAFCPort(PHALBOARD b, ULONG mode) {
    HAL_GUARD(b);
    feature_connector(b, mode, 0xB1413130);
    return b->ulStatus;
}

ULONG HSLWUDGetPrimaryMonitorEDID(PHALBOARD b, ULONG) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLWUDGetPrimaryMonitorEDID");
    primary_edid(b, HSLWUDSetMode);
    return b->ulStatus;
}
