// HOP memory initialisation, power-up and the system clock.
#include "hollin/hal/src/hop/hop.h"

using namespace hal;
using namespace hal::bds;
using namespace hal::hop;

namespace {

// Brings the chip's clock and memory up and changes the system clock later on. Power-up programs
// the clock from SClkInfoSet1, which must be filled beforehand, and resets the memory only if the
// status register does not show it ready. A clock change turns divider codes into option bits,
// moves to the relocked PLL, and sets the refresh count for the new memory clock.
constexpr ULONG kRefreshMask = 0x3F << 15;
constexpr UCHAR kDacGpioControl = 0x2A, kDacGpioData = 0x2B;

void write_option(PHALBOARD b, ULONG v) { pci_wd(b, kOption, v); }

// Option bits a divider code sets, and the clock it leaves of the PLL's.
struct Dividers {
    ULONG option;
    ULONG memory_clock;
    bool known;
};

Dividers translate(const HALSCLKINFO& c) {
    Dividers d{0, 0, true};
    switch (c.ucGraphicClockDiv) {
        case 0x12: break;
        case 0x13: d.option |= 1u << 3; break;
        default: d.known = false; break;
    }
    switch (c.ucMemoryClockDiv) {
        case 0x12: d.memory_clock = c.ulSystemPllFreq / 2; break;
        case 0x13:
            d.option |= 1u << 4;
            d.memory_clock = c.ulSystemPllFreq / 3;
            break;
        default: d.known = false; break;
    }
    switch (c.ucWarpClockDiv) {
        case 0x11: break;
        case 0x12: d.option |= 1u << 7; break;
        default: d.known = false; break;
    }
    return d;
}

}  // namespace

ULONG hal::hop::clock_from_pll(PHALBOARD b, ULONG pll, ULONG keep, ULONG dividers, ULONG unlocked) {
    ULONG option = clock_to_pci(b, pci_rd(b, kOption));
    lock_system_pll(b, option, pll, unlocked);
    // Bit 2 stays set in the returned word; HSLHOPProgramSystemClock clears it in its final write.
    // Bit 0 comes last, so the PLL is selected only once locked and with its dividers in place.
    option |= 4;
    write_option(b, option);
    option = (option & keep) | dividers;
    write_option(b, option);
    option |= 1;
    write_option(b, option);
    return option;
}

ULONG HSLHOPSGRAMInit(PHALBOARD b) {
    HAL_GUARD(b);
    if (b->ulMemoryType == 5) {
        // General-purpose line 0 driven low, lines 1-3 released.
        set_dac(b, kDacGpioControl, static_cast<UCHAR>((dac(b, kDacGpioControl) & 0xF1) | 1));
        set_dac(b, kDacGpioData, dac(b, kDacGpioData) & ~1);
    }
    wd(b, kPlaneMask, 0xFFFFFFFF);
    reset_memory(b, pci_rd(b, kOption), false);
    return b->ulStatus;
}

ULONG HSLHOPPowerUp(PHALBOARD b) {
    HAL_GUARD(b);
    b->pVgaDacTbl->PowerUpPLLs(b);
    HSLHOPProgramSystemClock(b, &b->SClkInfoSet1);
    ULONG status = rd(b, kStatus);
    if (!(status & kStatusMemoryReady)) {
        HSLHOPSGRAMInit(b);
        wd(b, kStatus, status | kStatusMemoryReady);
    }
    os(b)->OSWritePciConfigByte(b, 0x0D, 0xF8);
    return b->ulStatus;
}

ULONG HSLHOPProgramSystemClock(PHALBOARD b, PHALSCLKINFO c) {
    HAL_GUARD(b);
    // An unchanged clock returns here without blanking the screen or relocking the PLL.
    if (same_clock(*c, b->SClkInfo)) {
        return b->ulStatus;
    }
    bool was_on = screen_on(b);
    screen_off(b);
    Dividers d = translate(*c);
    if (!d.known) {
        report(b, 0xB0A071C0);
    }
    // The keep mask clears bits 3, 4 and 7, the ones translate may set.
    ULONG option = clock_from_pll(b, c->ulSystemPllFreq, 0xFFFFFF67, d.option, 0xB0A071A2);
    // A memory clock of 100000 kHz gives 23. The cap of 63 keeps the count inside its six-bit
    // field.
    ULONG refresh = (d.memory_clock * 1000 - 66667) / 4266688;
    refresh = refresh > 63 ? 63 : refresh;
    write_option(b, ((option & ~kRefreshMask) | refresh << 15) & ~4u);
    // A failed change is not recorded, so asking for the same clock again does not end at the
    // early return.
    if (!HALIsErrorHeld(b->ulStatus)) {
        b->SClkInfo = *c;
    }
    restore_screen(b, was_on);
    return b->ulStatus;
}
