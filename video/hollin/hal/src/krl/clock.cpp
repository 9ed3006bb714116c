// KRL system clocks and memory controller from a clock set, power-up and the engine-idle wait.
#include "hollin/hal/src/krl/krl.h"

using namespace hal;
using namespace hal::krl;

namespace {

UCHAR ratio(ULONG code) {
    static const UCHAR kRatio[6] = {0x13, 0x25, 0x49, 0x12, 0x23, 0x11};
    return code < 6 ? kRatio[code] : 0x11;
}

bool uses_video_pll(ULONG option) {
    return (option & 3) == 3 || ((option >> 10) & 3) == 3 || ((option >> 20) & 3) == 3;
}

// Screen off, second CRTC and cursor quiet while clocks or memory change; undone by `restore`.
struct Quiet {
    UCHAR seq1;
    ULONG crtc2;
    UCHAR cursor;
};
Quiet quiet_crtc2_and_cursor(PHALBOARD b) {
    Quiet q{};
    q.crtc2 = rd(b, kCrtc2Control);
    wd(b, kCrtc2Control, q.crtc2 & ~1u);
    q.cursor = dac(b, kDacCursor);
    set_dac(b, kDacCursor, 0);
    return q;
}
void screen_off_keep(PHALBOARD b, Quiet& q) {
    q.seq1 = seq(b, 1);
    set_seq(b, 1, static_cast<UCHAR>(q.seq1 | 0x20));
}
void restore(PHALBOARD b, const Quiet& q) {
    set_seq(b, 1, q.seq1);
    wd(b, kCrtc2Control, q.crtc2);
    set_dac(b, kDacCursor, q.cursor);
}

}  // namespace

ULONG HSLKRLInitSystemClock(PHALBOARD b, PKRLCLOCKSET s) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLInitSystemClock");
    PKRLCLOCKSET current = KRLClockSet(b, KRL_OFS_CLOCKSET_CURRENT);
    bool running = crtc1_running(b);
    bool changed = s->ulSystemPllFreq != current->ulSystemPllFreq;
    if (uses_video_pll(s->ulClockOption)) {
        set_pll(b, s->ulVideoPllFreq, KRL_PLL_VIDEO);
        b->SClkInfo.ulReserved = s->ulVideoPllFreq;
    }
    Quiet q = quiet_crtc2_and_cursor(b);
    ULONG option = pci_rd(b, kOption);
    ULONG option3 = pci_rd(b, kOption3);
    if (running) {
        b->pVgaDacTbl->WaitVerticalSync(b);
    }
    screen_off_keep(b, q);
    // Every clock runs from the PCI clock while a source PLL changes.
    pci_wd(b, kOption, option | 4);
    pci_wd(b, kOption3, option3 & 0xFFCFF3FC);
    pci_wd(b, kOption, option);
    if (changed) {
        set_pll(b, s->ulSystemPllFreq, KRL_PLL_SYSTEM);
        b->SClkInfo.ulSystemPllFreq = s->ulSystemPllFreq / 2;
        b->SClkInfo.ulReserved = s->ulSystemPllFreq;
    }
    pci_wd(b, kOption, option | 4);
    pci_wd(b, kOption3, s->ulClockOption);
    pci_wd(b, kOption, option & ~4u);
    restore(b, q);
    if (!HALIsErrorHeld(b->ulStatus)) {
        *current = *s;
    }
    ULONG w = s->ulClockOption;
    HALSCLKINFO& c = b->SClkInfo;
    c.ulMCTLWTST = s->ulMemTiming;
    c.ucGraphicClockDiv = ratio((w >> 3) & 7);
    c.ucMemoryClockDiv = ratio((w >> 13) & 7);
    c.ucWarpClockDiv = ratio((w >> 23) & 7);
    c.ucGraphicClockDesc = static_cast<UCHAR>((w >> 6) & 0x0F);
    c.ucMemoryClockDesc = static_cast<UCHAR>(((w >> 16) & 0x0F) | ((w >> 10) & 3) << 4);
    c.ucWarpClockDesc = static_cast<UCHAR>(((w >> 26) & 0x0F) | ((w >> 20) & 3) << 4);
    return hsl_leave(b, "HSLKRLInitSystemClock");
}

ULONG HSLKRLSGRAMInit(PHALBOARD b, PKRLCLOCKSET s) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLSGRAMInit");
    Quiet q{};
    screen_off_keep(b, q);
    Quiet crtc2 = quiet_crtc2_and_cursor(b);
    q.crtc2 = crtc2.crtc2;
    q.cursor = crtc2.cursor;

    ULONG option = pci_rd(b, kOption) & ~0x1F8000u;
    pci_wd(b, kOption, option);
    option = (option & ~0x207E00u) | (pins_option(b) & 0x207E00u);
    pci_wd(b, kOption, option);
    pci_wd(b, kOption2, (pci_rd(b, kOption2) & ~0xFC00u) | (pins_option2(b) & 0xFC00u));

    wd(b, kMemTiming, s->ulMemTiming);
    pci_wd(b, kMemReadBack, s->ulMemReadBack & 0x7FFFFFFF);
    wd(b, kMemCtl, s->ulMemControl);
    UCHAR mem = pins(b, kPInSMemOptions);
    ULONG access = (mem & 1u) << 14;
    wd(b, kMemAccess, access);
    pci_wd(b, kMemReadBack, s->ulMemReadBack | 0x80000000);
    stall(b, 200);
    if (memory_type_20(b)) {
        if (!(mem & 1)) {
            access = 0;
            wd(b, kMemAccess, 0);
            wd(b, kMemCtl, s->ulMemControl & ~0x1000u);
        } else if (!(mem & 2)) {
            wd(b, kMemCtl, s->ulMemControl & ~0x1000u);
        }
    }
    wd(b, kMemAccess, access | 0x8000);
    stall(b, 200);
    option |= pins_option(b) & 0x1F8000u;
    pci_wd(b, kOption, option);
    wd(b, kPlaneMask, 0);
    wd(b, kPlaneMask, 0xFFFFFFFF);
    if (!(mem & 4)) {
        static const ULONG kMap[8] = {0, 1, 5, 6, 7, 5, 2, 3};
        wd(b, kMemTiming, (s->ulMemTiming & ~7u) | kMap[s->ulMemTiming & 7]);
    }
    restore(b, q);
    return hsl_leave(b, "HSLKRLSGRAMInit");
}

ULONG HSLKRLPowerUp(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLPowerUp");
    PKRLCLOCKSET current = KRLClockSet(b, KRL_OFS_CLOCKSET_CURRENT);
    current->ulSystemPllFreq = current->ulVideoPllFreq = 0;
    ULONG option = (pci_rd(b, kOption) & ~0x30400040u) | (pins_option(b) & 0x30400040u) | 0x20;
    pci_wd(b, kOption, option);
    init_system_clock(b, KRLClockSet(b, KRL_OFS_CLOCKSET_DUAL));
    sgram_init(b, KRLClockSet(b, KRL_OFS_CLOCKSET_DUAL));
    set_dac_bits(b, kDacPixelClock, 0, 0x08);
    set_dac_bits(b, kDacMisc, 0, 0x11);
    layer::raise_latency_timer(b);
    wd(b, kStatus, rd(b, kStatus) | kStatusPoweredUp);
    return hsl_leave(b, "HSLKRLPowerUp");
}

ULONG HSLKRLInitHardware(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLInitHardware");
    b->flStraps |= 0x2;
    entry<PHAL_BOARD_FN>(b, KRL_POWER_UP)(b);
    layer::clear_engine_state(b);
    return hsl_leave(b, "HSLKRLInitHardware");
}

ULONG HSLKRLWaitEngineNotBusy(PHALBOARD b) {
    HAL_GUARD(b);
    if (!layer::engine_idle(b)) {
        report(b, 0xB18161A0);
    }
    return b->ulStatus;
}

ULONG HSLKRLProgramSystemClock(PHALBOARD b, PHALSCLKINFO) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLProgramSystemClock");
    return hsl_leave(b, "HSLKRLProgramSystemClock");
}

ULONG HSLKRLNoOperation(PHALBOARD b) { return b->ulStatus; }
