// FEN system clock (dividers, refresh field, system PLL), codec clock, memory controller, the bus
// calibration of revision 1, power-up, hardware initialisation and the engine wait.
#include "hollin/hal/src/fen/fen.h"

using namespace hal;
using namespace hal::fen;

namespace {

// The system PLL gets this much virtual time to lock before the restart.
constexpr ULONG kPllLockBudgetUs = 100'000;
// A board whose bus never calibrates is given up after this many chip resets.
constexpr ULONG kMaxCalibrationResets = 8;
constexpr ULONG kLineBudgetUs = 100'000;

// Selection code of a ratio byte, or -1.
LONG selection(UCHAR ratio) {
    static const UCHAR kRatio[6] = {0x13, 0x25, 0x49, 0x12, 0x23, 0x11};
    for (LONG i = 0; i < 6; ++i) {
        if (kRatio[i] == ratio) return i;
    }
    return -1;
}

ULONG memory_clock(ULONG f, UCHAR ratio) {
    switch (ratio) {
        case 0x12: return f / 2;
        case 0x13: return f / 3;
        case 0x23: return f * 2 / 3;
        case 0x25: return f * 2 / 5;
        case 0x49: return f * 4 / 9;
        default: return f;
    }
}

bool same_record(const HALSCLKINFO& a, const HALSCLKINFO& c) {
    return a.ulSystemPllFreq == c.ulSystemPllFreq && a.ulMCTLWTST == c.ulMCTLWTST &&
           a.ucGraphicClockDiv == c.ucGraphicClockDiv && a.ucGraphicClockDesc == c.ucGraphicClockDesc &&
           a.ucMemoryClockDiv == c.ucMemoryClockDiv && a.ucMemoryClockDesc == c.ucMemoryClockDesc &&
           a.ucWarpClockDiv == c.ucWarpClockDiv && a.ucWarpClockDesc == c.ucWarpClockDesc;
}

bool pll_locked(PHALBOARD b) {
    wb(b, kDacIndex, kDacSysPllStatus);
    return (rb(b, kDacData) & kPllLocked) != 0;
}

// One calibration pass: the measured compensation value, written with the bus base. True when
// the bus took it.
bool calibrate_once(PHALBOARD b, ULONG base) {
    UCHAR value = 0;
    for (int i = 0; i < 5 && value == 0; ++i) {
        wb(b, kBusConfig, 8);
        stall(b, 1000);
        wb(b, kBusConfig, 0);
        stall(b, 20000);
        value = rb(b, kBusReadBack);
    }
    if (value == 0) {
        value = 0x33;
    }
    wd(b, kBusConfig, base | static_cast<ULONG>(value) << 8);
    return rb(b, kBusReadBack) != 0;
}

// Resets the chip, keeping its configuration header and bus command.
void reset_chip(PHALBOARD b) {
    ULONG header[16];
    for (ULONG i = 0; i < 16; ++i) {
        header[i] = pci_rd(b, i * 4);
    }
    ULONG command = pci_rd(b, 0xF8);
    pci_wd(b, kResetControl, 3);
    stall(b, 1000);
    pci_wd(b, kResetControl, 0);
    for (ULONG i = 0; i < 16; ++i) {
        pci_wd(b, i * 4, header[i]);
    }
    pci_wd(b, 0x4C, header[0x2C / 4]);
    pci_wd(b, 0xF8, command);
}

}  // namespace

bool hal::fen::wait_crtc2_line(PHALBOARD b, ULONG line) {
    if (HALIsErrorHeld(b->ulStatus)) {
        return false;
    }
    if (!poll(b, kLineBudgetUs, [b, line] { return (rd(b, kCrtc2Lines) & 0xFFF) == line; })) {
        report(b, 0xB0C181A0);
        return false;
    }
    return true;
}

ULONG HSLFENProgramSystemClock(PHALBOARD b, PHALSCLKINFO r) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENProgramSystemClock");
    if (same_record(*r, b->SClkInfo)) {
        return hsl_leave(b, "HSLFENProgramSystemClock");
    }
    ULONG option = pci_rd(b, kOption);
    bool was_on = screen_on(b);
    b->pVgaDacTbl->ScreenOff(b);

    ULONG option3 = 0;
    ULONG m = r->ulSystemPllFreq;
    auto code = [b](UCHAR ratio) -> ULONG {
        LONG c = selection(ratio);
        if (c < 0) {
            report(b, 0xB0C091C0);
            return 0;
        }
        return static_cast<ULONG>(c);
    };
    option3 |= code(r->ucGraphicClockDiv) << 3;
    if (selection(r->ucMemoryClockDiv) >= 0) {
        m = memory_clock(m, r->ucMemoryClockDiv);
    }
    option3 |= code(r->ucMemoryClockDiv) << 13;
    option3 |= code(r->ucWarpClockDiv) << 23;
    ULONG refresh = (m * 1000 - 66667) / 4266688;
    if (refresh > 63) {
        refresh = 63;
    }
    auto desc = [&option3](UCHAR d, ULONG high_at, ULONG low_at) {
        option3 |= static_cast<ULONG>((d >> 4) & 3) << high_at | static_cast<ULONG>(d & 0x0F) << low_at;
    };
    desc(r->ucGraphicClockDesc, 0, 6);
    desc(r->ucMemoryClockDesc, 10, 16);
    desc(r->ucWarpClockDesc, 20, 26);

    option = (option & 0xFFE07FFF) | refresh << 15 | 4;
    pci_wd(b, kOption, option);
    pci_wd(b, kOption3, option3 & 0xFFCFF3FC);
    pci_wd(b, kOption, option & ~4u);

    ULONG pm = 0, pn = 0, pp = 0, ps = 0;
    b->pVgaDacTbl->CalcPixelPLL(b, r->ulSystemPllFreq, 1, &pm, &pn, &pp, &ps);
    set_dac(b, kDacSysPllM, static_cast<UCHAR>(pm));
    set_dac(b, kDacSysPllM + 1, static_cast<UCHAR>(pn));
    set_dac(b, kDacSysPllM + 2, static_cast<UCHAR>(pp | ps << 3));
    wb(b, kDacIndex, kDacSysPllStatus);
    if (!poll(b, kPllLockBudgetUs, [b] { return (rb(b, kDacData) & kPllLocked) != 0; })) {
        pci_wd(b, kOption, option & ~0x20u);
        stall(b, 10000);
        pci_wd(b, kOption, option | 0x20);
        stall(b, 10000);
        if (!pll_locked(b)) {
            report(b, 0xB0C091A2);
        }
    }
    pci_wd(b, kOption, option | 4);
    pci_wd(b, kOption3, option3);
    pci_wd(b, kOption, option & ~4u);
    if (b->ulStatus == 0) {
        b->SClkInfo = *r;
    }
    restore_screen(b, was_on);
    return hsl_leave(b, "HSLFENProgramSystemClock");
}

ULONG HSLFENSetCodecClock(PHALBOARD b, ULONG c) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetCodecClock");
    ULONG v = pci_rd(b, kOption2) & ~0x0F000000u;
    if (c == 0x13) {
        v |= 0xD000000;
    } else if (c == 0x23) {
        v |= 0xF000000;
    } else {
        v |= (b->ulMaxPixClock2 >= 240000 ? c & 1 : c & 3) << 24;
        v |= ((c >> 4) & 3) << 26;
    }
    pci_wd(b, kOption2, v);
    return hsl_leave(b, "HSLFENSetCodecClock");
}

ULONG HSLFENSGRAMInit(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSGRAMInit");
    ULONG option = pci_rd(b, kOption);
    option = memory_type_5(b) ? option & ~0x4000u : option | 0x4000;
    pci_wd(b, kOption, option);
    wd(b, kPlaneMask, 0xFFFFFFFF);
    bool was_on = screen_on(b);
    b->pVgaDacTbl->ScreenOff(b);
    wd(b, kMemTiming, b->SClkInfoSet1.ulMCTLWTST);
    option = (option & 0xEFBFE3BF) | pins_option(b);
    pci_wd(b, kOption, option);
    wd(b, kMemCtl, pins_memctl(b));
    option = pci_rd(b, kOption);
    pci_wd(b, kOption, option & ~0x1F8000u);
    stall(b, 200);
    wd(b, kMemAccess, 0x8000);
    stall(b, 60);
    pci_wd(b, kOption, option);
    restore_screen(b, was_on);
    return hsl_leave(b, "HSLFENSGRAMInit");
}

ULONG HSLFENCompensatedBufferPatch(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENCompensatedBufferPatch");
    ULONG base = (pci_rd(b, kBusStatus) & 7) << 21 | 0x1F000008;
    ULONG resets = 0;
    while (!calibrate_once(b, base)) {
        if (resets == kMaxCalibrationResets) {
            report(b, 0xB0C171A3);
            break;
        }
        reset_chip(b);
        ++resets;
    }
    return hsl_leave(b, "HSLFENCompensatedBufferPatch");
}

ULONG HSLFENPowerUp(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENPowerUp");
    b->SClkInfo.ulSystemPllFreq = 0;
    if (b->ulChipRev == 0) {
        wd(b, kBusConfig, 1);
    } else if (b->ulChipRev == 1) {
        HSLFENCompensatedBufferPatch(b);
    }
    b->pVgaDacTbl->PowerUpPLLs(b);
    program_clock(b, &b->SClkInfoSet1);
    call(b, FEN_SGRAM_INIT);
    layer::raise_latency_timer(b);
    wd(b, kStatus, rd(b, kStatus) | kStatusPoweredUp);
    return hsl_leave(b, "HSLFENPowerUp");
}

ULONG HSLFENInitHardware(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENInitHardware");
    b->flStraps |= kStrapHardwareInit;
    call(b, FEN_POWER_UP);
    layer::clear_engine_state(b);
    return hsl_leave(b, "HSLFENInitHardware");
}

ULONG HSLFENWaitEngineNotBusy(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENWaitEngineNotBusy");
    if (!layer::engine_idle(b)) {
        report(b, 0xB0C161A0);
    }
    return hsl_leave(b, "HSLFENWaitEngineNotBusy");
}
