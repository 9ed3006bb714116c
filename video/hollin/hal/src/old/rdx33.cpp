// The RAMDAC that answers 0x33: mode set-up, the pixel and loop PLLs with their searches, and the
// return to VGA.
#include "hollin/hal/src/old/old.h"

using namespace hal;
using namespace hal::old;

namespace {

// Reference clock in kHz, and half of it for rounding to the nearest multiplier.
constexpr ULONG kRef = 14318, kHalfRef = 7159;
constexpr ULONG kVcoMin = 110000, kVcoMax = 220000;
constexpr ULONG kPixelCeiling = 80000;
// Larger than the distance of any value acceptable can pass, so the first usable candidate is
// taken.
constexpr ULONG kNoBest = 5000000;
constexpr UCHAR kLocked = 0x10;
constexpr ULONG kBit17 = 1u << 17, kBit18 = 1u << 18, kInterleaveMask = kBit17 | kBit18;

// Bit 17 alone means interleaved; with bit 18 also set the mode does not count as such.
bool interleaved(const HALMODEINFO* m) { return (m->flModeType & kInterleaveMask) == kBit17; }

ULONG distance(ULONG a, ULONG b) { return a > b ? a - b : b - a; }

// Equal distances are accepted, so the last candidate tried, the one with the smallest d, wins a
// tie. 143180 is met exactly by each d from 14 to 2 and ends as d = 2, k = 20. The range of k
// keeps it within one register byte.
bool acceptable(ULONG v, ULONG k, ULONG dist, ULONG best) {
    return dist <= best && k > 1 && k < 256 && v >= kVcoMin && v <= kVcoMax;
}

}  // namespace

ULONG hal::old::rdx33_registers(PHALBOARD b, const HALMODEINFO* m) {
    HAL_GUARD(b);
    // Bits 6, 1 and 0 are rebuilt and the others kept. An old value of 0xFF at 16 bits without
    // interleave becomes 0xBC | 2 | 0x40 = 0xFE.
    UCHAR r10 = static_cast<UCHAR>((dac(b, 0x10) & ~0x43) | (interleaved(m) ? 1 : 2) | (m->ulBpp != 8 ? 0x40 : 0));
    set_dac(b, 0x10, r10);
    UCHAR r18 = 0, r19 = 0;
    switch (m->ulBpp) {
        case 8: r18 = 0x00; r19 = 0x00; break;
        case 15: r18 = 0x04; r19 = 0x21; break;
        case 16: r18 = 0x04; r19 = 0x63; break;
        case 24: r18 = 0x08; r19 = 0x81; break;
        case 32: r18 = 0x0C; r19 = 0x22; break;
        default: return report(b, 0xB16071D0);
    }
    // The two mode bits go into the low bits of both values, and 0x48/0x49 repeat 0x18/0x19. At 32
    // bits with bit 17 set the pair is 0x0D and 0x23.
    UCHAR extra = static_cast<UCHAR>(((m->flModeType & kBit17) ? 1 : 0) | ((m->flModeType & kBit18) ? 2 : 0));
    r18 |= extra;
    r19 |= extra;
    set_dac(b, 0x18, r18);
    set_dac(b, 0x19, r19);
    set_dac(b, 0x48, r18);
    set_dac(b, 0x49, r19);
    return b->ulStatus;
}

ULONG HALRdx33SetMode(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    set_dac(b, 0x1E, 0);
    wb(b, kPixelMask, 0xFF);
    or_misc(b, 0xC0);
    set_signal_regs(b, m);
    write_indexed(b, 0x3E02, 0x3E08, 0x0E,
                  static_cast<UCHAR>(interleaved(m) ? read_indexed(b, 0x3E02, 0x3E08, 0x0E) & ~1
                                                    : read_indexed(b, 0x3E02, 0x3E08, 0x0E) | 1));
    write_indexed(b, 0x3E02, 0x3E08, 0x0F, 1);
    rdx33_registers(b, m);
    // An unsupported depth is reported by rdx33_registers, and this guard then stops before the
    // palette is touched.
    HAL_GUARD(b);
    palette_ramp(b, m);
    return b->ulStatus;
}

// Fills the work record that HALRdx33SetClocks and HALRdx33LoopClock calculate with, and clears or
// presets the DAC registers the PLL set-up builds on. It has to run before either PLL is
// programmed.
ULONG HALRdx33Prepare(PHALBOARD b, const HALMODEINFO* m, PHALRDX33WORK w) {
    HAL_GUARD(b);
    switch (m->ulBpp) {
        // The divisor is three times the pixels in one bus word, which keeps 24 bits whole: 32 /
        // 24 * 3 = 4. At 8 bits, four pixels to the word give 12.
        case 8: *w = {8, 12, 0x20}; break;
        case 15:
        case 16: *w = {16, 6, 0x20}; break;
        case 24: *w = {24, 4, 0x20}; break;
        case 32: *w = {32, 3, 0x20}; break;
        default: return report(b, 0xB16071D0);
    }
    if (m->flModeType & kBit17) {
        w->ulDivisor *= 2;
        w->ulBusWidth = 0x40;
    }
    if (m->flModeType & kBit18) {
        w->ulDivisor *= 4;
        w->ulBusWidth = 0x80;
    }
    set_dac(b, 0x38, 0);
    bool eight = m->ulBpp == 8;
    set_dac(b, 0x39, eight ? 0x00 : 0x4A);
    set_dac(b, 0x24, eight ? 0xF0 : 0x60);
    set_dac(b, 0x25, eight ? 0xFF : 0x18);
    for (UCHAR r = 0x5A; r <= 0x5F; ++r) set_dac(b, r, 0);
    for (UCHAR r = 0x40; r <= 0x42; ++r) set_dac(b, r, 0xFF);
    for (UCHAR r = 0x44; r <= 0x46; ++r) set_dac(b, r, 0);
    return b->ulStatus;
}

// Doubles f until it reaches kVcoMin and counts the doublings: 25175 becomes 201400 with a shift
// of 3. A zero f would loop for ever, hence the test; it comes back as 0 with shift 0.
ULONG HALRdx33ScaleClock(ULONG f, ULONG maxShift, PULONG pScaled, PULONG pShift) {
    ULONG p = 0;
    while (f != 0 && f < kVcoMin) {
        f *= 2;
        ++p;
    }
    // Bit 5 marks a shift that had to be cut. Users mask with 7, so maxShift itself reaches the
    // divider.
    if (p > maxShift) {
        p = maxShift | 0x20;
    }
    *pScaled = f > kVcoMax ? kVcoMax : f;
    *pShift = p;
    return 0;
}

// Tries each d and rounds k to the nearest fit. For f = 201400 the best is d = 14, k = 197, giving
// 201475; with shift 3 the result is 25184 for a wanted 25175. That real clock, not the wanted
// one, feeds the loop PLL.
ULONG HALRdx33PLLSearch(PHALBOARD b, ULONG f, ULONG shift, PULONG pD, PULONG pK, PULONG pResult) {
    HAL_GUARD(b);
    ULONG best = kNoBest;
    bool found = false;
    for (ULONG d = 14; d >= 2; --d) {
        ULONG k = (kHalfRef + f * d) / kRef;
        ULONG v = (kRef * k + d / 2) / d;
        ULONG dist = distance(v, f);
        if (acceptable(v, k, dist, best)) {
            best = dist;
            *pD = d;
            *pK = k;
            found = true;
        }
    }
    if (!found) {
        return report(b, 0xB1608000);
    }
    // Only the low three bits of the shift reach the post-divider.
    *pResult = ((kRef * *pK + *pD / 2) / *pD) >> (shift & 7);
    return b->ulStatus;
}

// Waits at most 100 times 10 microseconds. The DAC index must still select the PLL's data register
// with its pointer at the status, as HALRdx33ProgramPLL leaves it. Running out of time is no error
// here; callers test the flag.
ULONG HALRdx33WaitLock(PHALBOARD b, PUCHAR pLocked) {
    HAL_GUARD(b);
    *pLocked = 0;
    for (int i = 0; i < 100 && !*pLocked; ++i) {
        stall(b, 10);
        *pLocked = (rb(b, kDacData) & kLocked) ? 1 : 0;
    }
    return b->ulStatus;
}

ULONG HALRdx33ProgramPLL(PHALBOARD b, ULONG first, ULONG second, ULONG shift, UCHAR reg, PUCHAR pLocked) {
    HAL_GUARD(b);
    *pLocked = 0;
    set_dac(b, kDacPllAddress, 0xAA);
    // Bit 7 of the PLL's third byte is cleared before the new values are loaded. The last byte
    // below sets it again as part of 0xD8.
    set_dac(b, reg, dac(b, reg) & ~0x80);
    set_dac(b, kDacPinLevel, dac(b, kDacPinLevel) & ~0x80);
    stall(b, 10000);
    // Pointer 0 makes the three data writes land as d, k and post-divider, in that order.
    set_dac(b, kDacPllAddress, 0);
    wb(b, kDacIndex, reg);
    wb(b, kDacData, static_cast<UCHAR>(first));
    wb(b, kDacData, static_cast<UCHAR>(second));
    wb(b, kDacData, static_cast<UCHAR>((shift & 7) | 0xD8));
    stall(b, 10000);
    return HALRdx33WaitLock(b, pLocked);
}

// Runs the loop PLL from g, the pixel PLL's real output. With g = 25184, depth 8 and a 32-bit bus
// the target is 6296, scaled to 201472 with shift 5; the search ends at d = 8, k = 2, an exact
// match.
ULONG HALRdx33LoopClock(PHALBOARD b, const HALRDX33WORK* w, ULONG g, PUCHAR pLocked) {
    HAL_GUARD(b);
    *pLocked = 0;
    if (g == 0 || w->ulBusWidth == 0) {
        return b->ulStatus;
    }
    ULONG f = 0, shift = 0;
    HALRdx33ScaleClock(w->ulDepth * g / w->ulBusWidth, 7, &f, &shift);
    ULONG s = shift & 7;
    ULONG best = kNoBest, bestD = 0, bestK = 0;
    for (ULONG d = 255; d >= 2; --d) {
        // The 64-bit products are needed: g shifted by up to 7 and multiplied by k can pass 32
        // bits.
        ULONG k = static_cast<ULONG>((static_cast<ULONGLONG>(f) * d + g / 2) / (static_cast<ULONGLONG>(g) << s));
        ULONG v = static_cast<ULONG>(((static_cast<ULONGLONG>(1) << s) * k * g + d / 2) / d);
        ULONG dist = distance(v, f);
        if (acceptable(v, k, dist, best)) {
            best = dist;
            bestD = d;
            bestK = k;
        }
    }
    HALRdx33ProgramPLL(b, bestD, bestK, shift, kDacLoopPll, pLocked);
    if (*pLocked) {
        set_misc_clock(b, 2);
    }
    return b->ulStatus;
}

ULONG HALRdx33SetClocks(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    HALRDX33WORK work{};
    HALRdx33Prepare(b, m, &work);
    HAL_GUARD(b);
    ULONG f = m->ulPixClock;
    // f * 3 / divisor is the rate of bus words, held to 80000 kHz. A 32-bit mode on the 32-bit bus
    // has divisor 3, so its pixel clock is cut to 80000 without a report.
    if (f * 3 / work.ulDivisor > kPixelCeiling) {
        f = kPixelCeiling * work.ulDivisor / 3;
    }
    ULONG scaled = 0, shift = 0, d = 0, k = 0, result = 0;
    HALRdx33ScaleClock(f, 4, &scaled, &shift);
    HALRdx33PLLSearch(b, scaled, shift, &d, &k, &result);
    // Stops when the search found nothing, so zero dividers are not loaded.
    HAL_GUARD(b);
    set_dac(b, 0x1A, 0x22);
    set_misc_clock(b, 2);
    UCHAR locked = 0;
    HALRdx33ProgramPLL(b, d, k, shift, kDacPixelPll, &locked);
    // The loop PLL takes its input from this one, so there is no point in going on without a lock.
    if (!locked) {
        return report(b, 0xB1608000);
    }
    HALRdx33LoopClock(b, &work, result, &locked);
    if (!locked) {
        report(b, 0xB1608000);
    }
    return b->ulStatus;
}

ULONG HALRdx33ResetToVGA(PHALBOARD b) {
    HAL_GUARD(b);
    set_dac(b, 0x10, dac(b, 0x10) | 0x80);
    set_dac(b, 0x39, 0);
    set_dac(b, 0x48, 0);
    set_dac(b, 0x49, 0);
    set_dac(b, 0x1D, 0);
    set_dac(b, kDacCursor, 0);
    return b->ulStatus;
}
