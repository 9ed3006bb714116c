// BDS memory initialisation, power-up and the system clock (system PLL and clock dividers).
#include "hollin/hal/src/bds/bds.h"

using namespace hal;
using namespace hal::bds;

namespace {

// A PLL gets this much virtual time to lock before the layer gives up on it.
constexpr ULONG kPllLockBudgetUs = 100'000;

// A six-bit field at bits 15 to 20 of the option register, so it holds 0 to 63, which is why
// HSLBDSProgramSystemClock clamps its result to 63.
constexpr ULONG kRefreshMask = 0x3F << 15;

void write_option(PHALBOARD b, ULONG v) { pci_wd(b, kOption, v); }

// The frequency a divider code leaves of the PLL's, and the register bit it sets.
struct Divider {
    // freq is in the same unit as the PLL frequency; option and option2 are masks to OR into the
    // two option registers after their old divider bits have been cleared.
    ULONG freq;
    ULONG option;
    ULONG option2;
    bool known;
};

// The code picks the PLL itself, half of it or two thirds of it: code 0x23 with a PLL of 200000
// gives 133333. An undivided clock needs a bit in option2, and a two-thirds clock needs third_bit,
// which the warp divider keeps in option2 while the other two keep it in option. An unknown code
// yields the undivided frequency, no bits and known = false.
Divider divide(UCHAR code, ULONG pll, ULONG undivided_bit2, ULONG third_bit, bool third_in_option2) {
    switch (code) {
        case 0x11: return {pll, 0, undivided_bit2, true};
        case 0x12: return {pll / 2, 0, 0, true};
        case 0x23: return {pll * 2 / 3, third_in_option2 ? 0 : third_bit, third_in_option2 ? third_bit : 0, true};
        default: return {pll, 0, 0, false};
    }
}

// The third register packs p in its low three bits with s above them: p = 1 and s = 2 give 0x11.
void write_system_pll(PHALBOARD b, ULONG m, ULONG n, ULONG p, ULONG s) {
    set_dac(b, kDacSysPllM, static_cast<UCHAR>(m));
    set_dac(b, kDacSysPllM + 1, static_cast<UCHAR>(n));
    set_dac(b, kDacSysPllM + 2, static_cast<UCHAR>(p | s << 3));
}

}  // namespace

// The option value is built up from the caller's copy and not reread from the chip, so the caller
// must pass the full value it wants kept. The screen is blanked throughout and put back to the
// state it was found in.
void hal::bds::reset_memory(PHALBOARD b, ULONG option, bool clear_refresh) {
    bool was_on = screen_on(b);
    screen_off(b);
    wd(b, kMemTiming, memory_timing(b));
    option = (option & ~(7u << 10)) | memory_config(b) << 10;
    write_option(b, option);
    pci_wd(b, kOption2, (pci_rd(b, kOption2) & ~(3u << 12)) | option2_bits(b) << 12);
    wd(b, kMemCtl, rd(b, kMemCtl) & ~(0xFu << 25));
    wd(b, kMemCtl, readback_word(b));
    // With clear_refresh set, the refresh field stays zero through the stall below.
    if (clear_refresh) {
        option &= ~kRefreshMask;
        write_option(b, option);
    }
    stall(b, 200);
    wd(b, kMemAccess, 0x8000);
    // These six bits are the whole refresh field. Setting bits 15 and 18 leaves it at 9 (binary
    // 001001), whether or not it was cleared above.
    option = (option & ~((1u << 16) | (1u << 17) | (1u << 19) | (1u << 20))) | (1u << 15) | (1u << 18);
    write_option(b, option);
    restore_screen(b, was_on);
}

// The low two bits select the clock source. They change only while bit 2 is set, hence three
// separate writes that must stay in this order. The final value is returned so the caller can go
// on from it without rereading the register.
ULONG hal::bds::clock_to_pci(PHALBOARD b, ULONG option) {
    option |= 4;
    write_option(b, option);
    option &= ~3u;
    write_option(b, option);
    option &= ~4u;
    write_option(b, option);
    return option;
}

// Compares a requested clock with the recorded one; the warp divider counts only when asked for.
// HSLBDSPowerUp and save_suspend zero the recorded PLL frequency so that the next real request
// differs and gets programmed.
bool hal::bds::same_clock(const HALSCLKINFO& a, const HALSCLKINFO& c, bool warp) {
    return a.ulSystemPllFreq == c.ulSystemPllFreq && a.ulMCTLWTST == c.ulMCTLWTST &&
           a.ucGraphicClockDiv == c.ucGraphicClockDiv && a.ucMemoryClockDiv == c.ucMemoryClockDiv &&
           (!warp || a.ucWarpClockDiv == c.ucWarpClockDiv);
}

// The caller must have moved the chip off the system PLL with clock_to_pci first, since the PLL is
// rewritten here. If it misses the first lock wait, bit 5 of the option register is dropped and
// raised again with a stall after each write, and the lock bit is tested once more before the
// error is reported.
void hal::bds::lock_system_pll(PHALBOARD b, ULONG option, ULONG pll, ULONG error) {
    ULONG m = 0, n = 0, p = 0, s = 0;
    b->pVgaDacTbl->CalcPixelPLL(b, pll, 1, &m, &n, &p, &s);
    write_system_pll(b, m, n, p, s);
    if (!poll_dac(b, kDacSysPllStatus, kPllLocked, kPllLockBudgetUs)) {
        write_option(b, option & ~0x20u);
        stall(b, 10000);
        write_option(b, option | 0x20);
        stall(b, 10000);
        if (!(dac(b, kDacSysPllStatus) & kPllLocked)) {
            report(b, error);
        }
    }
}

// The DAC index is selected once and the data register is then read repeatedly, so nothing may
// select another index while this runs. Returns false when the budget runs out.
bool hal::bds::poll_dac(PHALBOARD b, UCHAR index, UCHAR bit, ULONG budget_us) {
    wb(b, kDacIndex, index);
    return poll(b, budget_us, [&] { return (rb(b, kDacData) & bit) != 0; });
}

// Switches on the system PLL, then the pixel PLL, waiting for each before moving on. The results
// of the waits are dropped, so a timeout here does not change ulStatus.
ULONG HALPowerUpPLLs(PHALBOARD b) {
    HAL_GUARD(b);
    write_option(b, pci_rd(b, kOption) | 0x20);
    poll_dac(b, kDacSysPllStatus, kPllLocked, kPllLockBudgetUs);
    set_dac(b, kDacPixelClock, dac(b, kDacPixelClock) | 8);
    poll_dac(b, kDacPixPllStatus, kPllLocked, kPllLockBudgetUs);
    set_dac(b, kDacMisc, dac(b, kDacMisc) | 0x11);
    return b->ulStatus;
}

ULONG HALProgramSystemPLL(PHALBOARD b, ULONG freq) {
    HAL_GUARD(b);
    ULONG m = 0, n = 0, p = 0, s = 0;
    // The 1 asks for system PLL values; HALProgramPixelPLL passes 0 in the same place.
    b->pVgaDacTbl->CalcPixelPLL(b, freq, 1, &m, &n, &p, &s);
    ULONG option = clock_to_pci(b, pci_rd(b, kOption));
    write_system_pll(b, m, n, p, s);
    if (!poll_dac(b, kDacSysPllStatus, kPllLocked, kPllLockBudgetUs)) {
        report(b, 0xB08091A2);
    }
    option |= 4;
    write_option(b, option);
    // Source 1 selects the system PLL again. As in clock_to_pci, the select bits change while bit
    // 2 is set, and bit 2 is cleared by a write of its own.
    option = (option & ~2u) | 1;
    write_option(b, option);
    write_option(b, option & ~4u);
    return b->ulStatus;
}

ULONG HSLBDSSGRAMInit(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSSGRAMInit");
    ULONG option = pci_rd(b, kOption);
    option = fast_memory(b) ? option & ~0x4000u : option | 0x4000;
    write_option(b, option);
    wd(b, kPlaneMask, 0);
    wd(b, kPlaneMask, 0xFFFFFFFF);
    reset_memory(b, option, true);
    return hsl_leave(b, "HSLBDSSGRAMInit");
}

// The clock is programmed before the memory is initialised. Memory set-up is skipped when the
// status register already carries the ready bit, which is written once it has run, so a repeated
// power-up does not redo it.
ULONG HSLBDSPowerUp(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSPowerUp");
    // A zero frequency makes same_clock fail, so the clock request below is carried out and not
    // skipped as already set.
    b->SClkInfo.ulSystemPllFreq = 0;
    b->pVgaDacTbl->PowerUpPLLs(b);
    HSLBDSProgramSystemClock(b, &b->SClkInfoSet1);
    ULONG status = rd(b, kStatus);
    layer::raise_latency_timer(b);
    if (!(status & kStatusMemoryReady)) {
        HSLBDSSGRAMInit(b);
        wd(b, kStatus, status | kStatusMemoryReady);
    }
    return hsl_leave(b, "HSLBDSPowerUp");
}

ULONG HSLBDSProgramSystemClock(PHALBOARD b, PHALSCLKINFO c) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSProgramSystemClock");
    trace(b, HAL_TRACE_INPUT, "HSL Input :    ", HAL_TRACE_SCLK, c);
    if (same_clock(*c, b->SClkInfo)) {
        return hsl_leave(b, "HSLBDSProgramSystemClock");
    }
    bool was_on = screen_on(b);
    screen_off(b);

    ULONG pll = c->ulSystemPllFreq;
    Divider graphics = divide(c->ucGraphicClockDiv, pll, 1u << 14, 1u << 3, false);
    Divider memory = divide(c->ucMemoryClockDiv, pll, 1u << 15, 1u << 4, false);
    Divider warp = divide(c->ucWarpClockDiv, pll, 1u << 16, 1u << 17, true);
    // An unknown code does not stop the programming, but the reported error keeps this clock from
    // being recorded below.
    if (!graphics.known || !memory.known || !warp.known) {
        report(b, 0xB09071C0);
    }
    ULONG warp_limit = (b->flStraps & 0xE0) == 0x80 ? 35000 : 68000;
    // Bit 29 is recomputed on each change: set when the warp clock reaches 35000 on boards whose
    // strap bits 5 to 7 read 100, or 68000 on the others.
    b->flEngineCaps1 &= ~(1u << 29);
    if (warp.freq >= warp_limit) {
        b->flEngineCaps1 |= 1u << 29;
    }

    // The chip runs from the PCI clock while the PLL and dividers change, and returns to the PLL
    // only when both are in place.
    ULONG option = clock_to_pci(b, pci_rd(b, kOption));
    ULONG option2 = pci_rd(b, kOption2);
    lock_system_pll(b, option, pll, 0xB09071A2);
    option |= 4;
    write_option(b, option);
    option = (option & ~(3u << 3)) | graphics.option | memory.option;
    write_option(b, option);
    option2 = (option2 & ~(0xFu << 14)) | graphics.option2 | memory.option2 | warp.option2;
    pci_wd(b, kOption2, option2);
    // clock_to_pci left the select bits at zero, so setting bit 0 selects source 1, the system
    // PLL.
    option |= 1;
    write_option(b, option);

    // Refresh count for the new memory clock: a memory frequency of 100000 gives (100000000 -
    // 66667) / 4266688 = 23. The write below also clears bit 2, which ends the source change.
    ULONG refresh = (memory.freq * 1000 - 66667) / 4266688;
    refresh = refresh > 63 ? 63 : refresh;
    option = ((option & ~kRefreshMask) | refresh << 15) & ~4u;
    write_option(b, option);
    // After an error the old record stays, so asking for the same clock again is not mistaken for
    // a clock already set.
    if (!HALIsErrorHeld(b->ulStatus)) {
        b->SClkInfo = *c;
    }
    restore_screen(b, was_on);
    return hsl_leave(b, "HSLBDSProgramSystemClock");
}
