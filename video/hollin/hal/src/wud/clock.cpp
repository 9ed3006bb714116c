// WUD memory initialisation, power-up and the system clock.
#include "hollin/hal/src/hop/hop.h"
#include "hollin/hal/wud.h"

using namespace hal;
using namespace hal::bds;
using namespace hal::hop;

// Brings the memory and system clock into a working state, blanking the screen around each change
// and then restoring its earlier on or off state. HSLWUDPowerUp fixes the order: PLLs first, then
// the system clock, then the memory.
ULONG HSLWUDSGRAMInit(PHALBOARD b) {
    HAL_GUARD(b);
    bool was_on = screen_on(b);
    screen_off(b);
    wd(b, kMemTiming, memory_timing(b));
    ULONG option = pci_rd(b, kOption);
    option = (option & ~(1u << 12)) | (memory_config(b) & 1) << 12 | 0x4E00;
    pci_wd(b, kOption, option);
    // The memory gets 200 units of settling time after the option change, before its access
    // register is written.
    stall(b, 200);
    wd(b, kMemAccess, 0x8000);
    restore_screen(b, was_on);
    return b->ulStatus;
}

ULONG HSLWUDPowerUp(PHALBOARD b) {
    HAL_GUARD(b);
    b->pVgaDacTbl->PowerUpPLLs(b);
    HSLWUDProgramSystemClock(b, &b->SClkInfoSet1);
    HSLWUDSGRAMInit(b);
    layer::raise_latency_timer(b);
    return b->ulStatus;
}

ULONG HSLWUDProgramSystemClock(PHALBOARD b, PHALSCLKINFO c) {
    HAL_GUARD(b);
    // The warp clock has no divider on this chip.
    if (same_clock(*c, b->SClkInfo, false)) {
        return b->ulStatus;
    }
    bool was_on = screen_on(b);
    screen_off(b);
    UCHAR g = c->ucGraphicClockDiv, m = c->ucMemoryClockDiv;
    if ((g != 0x11 && g != 0x13) || (m != 0x11 && m != 0x12)) {
        report(b, 0xB14071C0);
    }
    ULONG dividers = (g == 0x11 ? 1u << 3 : 0) | (m == 0x11 ? 1u << 4 : 0);
    ULONG option = clock_from_pll(b, c->ulSystemPllFreq, ~0x18u, dividers, 0xB14071A2);
    pci_wd(b, kOption, (option & ~(4u | 1u << 17 | 1u << 18)) | 0x90000);
    // The clock is recorded only if no error is held. After a failure, asking for the same clock
    // therefore programs it again instead of taking the early return.
    if (!HALIsErrorHeld(b->ulStatus)) {
        b->SClkInfo = *c;
    }
    restore_screen(b, was_on);
    return b->ulStatus;
}
