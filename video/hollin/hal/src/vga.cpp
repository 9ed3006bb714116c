// VGA-compatible helpers: screen on and off, retrace wait, the DAC's indexed registers, the
// 59-byte VGA state block and the PLL helpers (table 2 and table 0 entries 2 and 3).
#include "hollin/hal/src/bds/bds.h"

using namespace hal;

namespace {

// Drives the VGA side of the chip through index and data register pairs: blanking, the retrace
// wait, DAC access, pixel PLL arithmetic, and saving or restoring the VGA state. Most of the
// routines are reached through HALVgaDacTbl, whose entries are positional, so their order must
// match the structure. Save and restore are called directly and share one byte layout with
// HALVgaTextState. Results go out through pointers, while the return value is the board's running
// status.
ULONG HALWaitVerticalSync(PHALBOARD b) {
    HAL_GUARD(b);
    UCHAR running = 0;
    b->pCrtcTbl->IsCrtcRunning(b, &running);
    // A stopped CRTC never reaches retrace, so waiting on it would just use up the whole time
    // budget.
    if (running) {
        wait_status(b, kStatusVsync, true, kRetraceBudgetUs);
    }
    return b->ulStatus;
}

ULONG HALIsScreenOn(PHALBOARD b, PUCHAR on) {
    HAL_GUARD(b);
    *on = (seq(b, 1) & 0x20) ? 0 : 1;
    return b->ulStatus;
}

ULONG HALScreenOff(PHALBOARD b) {
    HAL_GUARD(b);
    // Bit 5 blanks the screen; the register is read first so that its other bits survive.
    set_seq(b, 1, seq(b, 1) | 0x20);
    return b->ulStatus;
}

ULONG HALScreenOn(PHALBOARD b) {
    HAL_GUARD(b);
    set_seq(b, 1, seq(b, 1) & ~0x20);
    return b->ulStatus;
}

ULONG HALReadDacReg(PHALBOARD b, UCHAR index, PUCHAR value) {
    HAL_GUARD(b);
    // The index must be written right before the data access, because every indexed DAC access
    // shares this one index register.
    wb(b, kDacIndex, index);
    *value = rb(b, kDacData);
    return b->ulStatus;
}

ULONG HALWriteDacReg(PHALBOARD b, UCHAR index, UCHAR value) {
    HAL_GUARD(b);
    wb(b, kDacIndex, index);
    wb(b, kDacData, value);
    return b->ulStatus;
}

// Looks for M, N and P so that (N+1) * reference / ((M+1) * (P+1)) comes close to f, with
// frequencies in kHz. S is chosen from the VCO frequency by thresholds that depend on the device,
// and is written even when no M, N and P are found.
ULONG HALCalcPixelPLL(PHALBOARD b, ULONG f, ULONG which, PULONG pm, PULONG pn, PULONG pp, PULONG ps) {
    HAL_GUARD(b);
    ULONG limit = which == 1 ? b->ulMaxPixClock2 : which == 2 ? 220000 : b->ulMaxPixClock;
    // Raising the limit to f guarantees that the last candidate, P = 0, passes the test below.
    if (f > limit) {
        limit = f;
    }
    ULONG p = 0;
    // The candidates divide by 8, 4, 2 and 1, and the largest that keeps the VCO within the limit
    // wins. With which = 2 and f = 65000, 520000 and 260000 exceed 220000 but 130000 fits, so P =
    // 1.
    for (ULONG candidate : {7u, 3u, 1u, 0u}) {
        if ((candidate + 1) * f <= limit) {
            p = candidate;
            break;
        }
    }
    ULONG vco = (p + 1) * f;
    bool found = false;
    if (vco > 50000) {
        ULONG best = 0xFFFFFFFF;
        ULONG bestM = 0, bestN = 0;
        // The search ends at the first pair within 0.5 percent of f, not at the best one overall.
        // For f = 65000 that means 325 kHz or less.
        ULONG close = f * 5 / 1000;
        for (ULONG m = 1; m <= 6 && best > close; ++m) {
            for (ULONG n = 7; n <= 127 && best > close; ++n) {
                ULONG got = (n + 1) * b->ulRefClock / ((m + 1) * (p + 1));
                ULONG dist = got > f ? got - f : f - got;
                if (dist < best) {
                    best = dist;
                    bestM = m;
                    bestN = n;
                }
            }
        }
        *pm = bestM;
        *pn = bestN;
        *pp = p;
        found = true;
    }
    if (hal::device_id(b) == 0x7B47) {
        *ps = vco < 110000 ? 0 : vco < 170000 ? 1 : vco < 240000 ? 2 : 3;
    } else {
        *ps = vco < 100000 ? 0 : vco < 140000 ? 1 : vco < 180000 ? 2 : 3;
    }
    // A frequency the PLL cannot reach must not leave the caller with stale M, N and P.
    if (!found) {
        return report(b, 0x80208070);
    }
    return b->ulStatus;
}

ULONG HALDacPowerDown(PHALBOARD b) {
    HAL_GUARD(b);
    set_dac(b, 0x1E, dac(b, 0x1E) & ~0x01);
    return b->ulStatus;
}

// Works from the values now in the DAC registers and leaves out the post divider, so the result is
// the VCO frequency and not the output clock.
ULONG pll_vco(PHALBOARD b, UCHAR mReg, UCHAR nReg) {
    ULONG m = dac(b, mReg);
    ULONG n = dac(b, nReg);
    return (n + 1) * b->ulRefClock / (m + 1);
}

ULONG HALCheckPllBeat(PHALBOARD b) {
    HAL_GUARD(b);
    ULONG pixel = pll_vco(b, 0x4C, 0x4D);
    ULONG system = pll_vco(b, 0x2C, 0x2D);
    ULONG diff = pixel > system ? pixel - system : system - pixel;
    if (diff < 600) {
        HALSCLKINFO clock = b->SClkInfo;
        b->ChipJmpTbl.ProgramSystemClock(b, &clock);
    }
    return b->ulStatus;
}

}  // namespace

// Sequencer 1-4, miscellaneous output, CRTC 0-24, attribute 0-19, graphics 0-8.
const UCHAR HALVgaTextState[HAL_VGA_STATE_SIZE] = {
    0x20, 0x03, 0x00, 0x02, 0x67,
    0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
    0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D,
    0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF,
};

// Layout of s: bytes 0-3 sequencer, 4 miscellaneous output, 5-29 CRTC, 30-49 attribute, 50-58
// graphics. The caller must supply all 59 bytes.
ULONG HALSaveVGARegisters(PHALBOARD b, PUCHAR s) {
    s[4] = rb(b, kMiscRead);
    for (UCHAR i = 0; i < 4; ++i) {
        s[i] = seq(b, i + 1);
    }
    for (UCHAR i = 0; i < 25; ++i) {
        s[5 + i] = crtc(b, i);
    }
    for (UCHAR i = 0; i < 20; ++i) {
        // Reading input status 1 resets the attribute controller's flip-flop, so the next write to
        // its port is taken as an index.
        rb(b, kInputStatus1);
        wb(b, kAttrIndex, i);
        s[30 + i] = rb(b, kAttrData);
    }
    rb(b, kInputStatus1);
    // Indices below 0x20 disconnect the palette from the display; writing 0x20 turns the picture
    // back on.
    wb(b, kAttrIndex, 0x20);
    for (UCHAR i = 0; i < 9; ++i) {
        s[50 + i] = gfx(b, i);
    }
    return b->ulStatus;
}

ULONG HALRestoreVGARegisters(PHALBOARD b, const UCHAR* s) {
    wb(b, kMiscWrite, s[4]);
    for (UCHAR i = 0; i < 4; ++i) {
        set_seq(b, i + 1, s[i]);
    }
    // Bit 7 of CRTC 0x11 write-protects CRTC 0-7, so it is cleared before the loop. The loop puts
    // the saved value back at i = 17, after those registers are written.
    set_crtc(b, 0x11, 0);
    for (UCHAR i = 0; i < 25; ++i) {
        set_crtc(b, i, s[5 + i]);
    }
    for (UCHAR i = 0; i < 20; ++i) {
        rb(b, kInputStatus1);
        wb(b, kAttrIndex, i);
        // Attribute data is written through the same port as the index, in turn; only reads use
        // the separate data port.
        wb(b, kAttrIndex, s[30 + i]);
    }
    rb(b, kInputStatus1);
    wb(b, kAttrIndex, 0x20);
    for (UCHAR i = 0; i < 9; ++i) {
        set_gfx(b, i, s[50 + i]);
    }
    // The extended CRTC registers are not part of the 59 bytes, so these two are zeroed instead of
    // restored.
    set_crtcext(b, 0, 0);
    set_crtcext(b, 6, 0);
    return b->ulStatus;
}

HALVGADACTBL HALVgaDacTbl = {
    HALPowerUpPLLs,       HALWaitVerticalSync,  HALIsScreenOn,        HALScreenOff,
    HALScreenOn,          HALProgramPixelPLL,   HALProgramSystemPLL,  HALProgramDAC,
    HALCalcPixelPLL,      HALReadDacReg,        HALWriteDacReg,       HALGpioSetClock,
    HALGpioReadClock,     HALGpioReadClockRev3, HALGpioSetData,       HALGpioReadData,
    HALGpioReadDataRev3,  HALGpioGetMaxClockRate, HALSetZoom,         HALSenseMonitorLoad,
    HALDacPowerDown,      HALCheckPllBeat,
};
