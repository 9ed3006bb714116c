// The coarse RAMDAC parts (RDX3026, RDX3030): mode set-up, pixel and loop clocks, the pixel-PLL
// search, the return to VGA, and the memory-clock PLL that gives these chips their system clock.
#include "hollin/hal/src/old/old.h"

using namespace hal;
using namespace hal::old;

namespace {

// A PLL gets this much virtual time to lock before the layer gives up on it.
constexpr ULONG kPllLockBudgetUs = 100'000;
// Lock bit of these parts, bit 6 of the PLL status. The 0x33 part shows its lock in bit 4.
constexpr UCHAR kLocked = 0x40;
constexpr ULONG kInterleaveMask = 3u << 17, kInterleaved = 1u << 17;

// Bits 18-17 must read exactly 01. With 00, 10 or 11 the mode counts as not interleaved.
bool interleaved(const HALMODEINFO* m) { return (m->flModeType & kInterleaveMask) == kInterleaved; }
bool revision_word(PHALBOARD b) { return b->CrtcClockLimits[0][6] == 1; }

// Reads PLL data register `reg` (its pointer at the status) until the lock bit shows.
bool wait_lock(PHALBOARD b, UCHAR reg) {
    // The index is written once and the poll then rereads the data port, so no other DAC register
    // may be selected while it runs.
    wb(b, kDacIndex, reg);
    return poll(b, kPllLockBudgetUs, [b] { return (rb(b, kDacData) & kLocked) != 0; });
}

// The three bytes go to one data register, and the part steps its own pointer from N to M to P.
// The caller must first set that pointer to 0 through kDacPllAddress. After the third byte it
// stands at the status, which wait_lock reads.
void write_pll(PHALBOARD b, UCHAR reg, UCHAR first, UCHAR second, UCHAR third) {
    wb(b, kDacIndex, reg);
    wb(b, kDacData, first);
    wb(b, kDacData, second);
    wb(b, kDacData, third);
}

struct DepthRegs {
    UCHAR r18, r19, r0f;
};

// DAC 0x18, 0x19 and 0x0F by depth; false for a depth the part cannot show.
bool depth_regs(PHALBOARD b, const HALMODEINFO* m, bool rdx3030) {
    bool il = interleaved(m);
    switch (m->ulBpp) {
        case 8:
            // Only this case writes DAC 0x07. It is the 3030's own 8-bit setting without
            // interleave; the 3026 takes the general 8-bit values below.
            if (!il && rdx3030) {
                set_dac(b, 0x18, 0x07);
                set_dac(b, 0x19, 0x5D);
                set_dac(b, 0x0F, 0x06);
                set_dac(b, 0x07, 0xFC);
                return true;
            }
            set_dac(b, 0x18, 0x80);
            set_dac(b, 0x19, il ? 0x4C : 0x4B);
            set_dac(b, 0x0F, 0x06);
            return true;
        case 15:
            set_dac(b, 0x18, 0x44);
            set_dac(b, 0x0F, il ? 0x06 : 0x07);
            set_dac(b, 0x19, il ? 0x54 : 0x53);
            return true;
        default: break;
    }
    // Depths 8 and 15 have written their registers and returned by now. The rest pick a row here
    // and share the three writes at the end; an unknown depth leaves before any write.
    DepthRegs r{};
    switch (m->ulBpp) {
        case 16: r = il ? DepthRegs{0x45, 0x54, 0x06} : DepthRegs{0x45, 0x53, 0x07}; break;
        case 24:
            // At 24 bits the 0x0F value also depends on the board's revision word, which
            // loop_values tests again for its M byte. The two choices have to stay in step.
            r = il ? DepthRegs{0x56, 0x5C, static_cast<UCHAR>(revision_word(b) ? 0x06 : 0x07)}
                   : DepthRegs{0x56, 0x5B, static_cast<UCHAR>(revision_word(b) ? 0x08 : 0x07)};
            break;
        case 32: r = il ? DepthRegs{0x46, 0x5C, 0x07} : DepthRegs{0x46, 0x5B, 0x08}; break;
        default: return false;
    }
    set_dac(b, 0x18, r.r18);
    set_dac(b, 0x19, r.r19);
    set_dac(b, 0x0F, r.r0f);
    return true;
}

struct LoopValues {
    UCHAR n, m, p, q;
};

// Derives the loop PLL bytes from depth, interleave and pixel clock. The low six bits of N and M
// count down from 65, so 2750 * 65 = 178750 turns the formula for z into 2750 * (65 - N) / MHz.
LoopValues loop_values(PHALBOARD b, const HALMODEINFO* m) {
    ULONG bpp = depth_bytes(m->ulBpp);
    // A clock below 1 MHz would divide by zero; such a mode is refused before, but stay defined.
    ULONG mhz = m->ulPixClock / 1000 ? m->ulPixClock / 1000 : 1;
    bool il = interleaved(m);
    LoopValues v{};
    ULONG z = 0;
    if (m->ulBpp != 24) {
        // At 32 bits without interleave k is 16 / 4 = 4 and N is 0xC1 - 4 = 0xBD, whose low six
        // bits are 61. A 25175 kHz clock counts as 25 MHz, so z = 11000 / 25 = 440 and P becomes
        // 2.
        ULONG k = bpp ? (il ? 32 : 16) / bpp : 0;
        v.n = static_cast<UCHAR>((0xC1 - k) | 0x80);
        if (il || m->ulBpp == 8 || m->ulPixClock < 130001) {
            v.n |= 0xC0;
        }
        v.m = 0x3D;
        z = (178750 - 2750 * (v.n & 0x3F)) / mhz;
    } else {
        if (il) {
            v.n = 0xF9;
            v.m = 0xBE;
        } else {
            v.n = m->ulPixClock > 47000 ? 0xBD : 0xFD;
            v.m = revision_word(b) ? 0x3E : 0xBE;
        }
        // M enters the formula only at 24 bits. Without interleave N gives 61 and M gives 62, so z
        // = 44000 / (3 * MHz); 65 MHz gives 225 and P = 1.
        z = (715000 - 11000 * (v.n & 0x3F)) / ((65 - (v.m & 0x3F)) * mhz);
    }
    // Each step of P doubles the range of z. Past 1600 P stays at 3 and q takes over the rest: z =
    // 2200 gives P = 3 and q = 1. HALRdxSetClocks puts q into the low bits of DAC 0x39.
    v.p = z < 201 ? 0 : z < 401 ? 1 : z < 801 ? 2 : 3;
    if (z >= 1601) {
        v.q = static_cast<UCHAR>(z / 1600);
    }
    v.p |= 0xF0;
    if (m->ulBpp == 24) {
        v.p |= 0x08;
    }
    return v;
}

}  // namespace

UCHAR HALRdxId(PHALBOARD b) { return dac(b, 0x3F); }

void hal::old::set_signal_regs(PHALBOARD b, const HALMODEINFO* m) {
    UCHAR cursor = dac(b, kDacCursor);
    // Interlaced modes set bits 5 and 4; others clear bit 5 and still set bit 4. The remaining
    // cursor bits are kept.
    set_dac(b, kDacCursor, (m->flSignalMode & HAL_SIGNAL_INTERLACED) ? cursor | 0x30 : (cursor & ~0x20) | 0x10);
    // Bits 1-0: horizontal and vertical sync polarity; bits 4-5 from the board's RAMDAC options.
    UCHAR option = b->PInS[0x35];
    // The two option bits work in opposite senses: bit 0 sets bit 4, while bit 6 clears bit 5.
    // Signal mode 0x0C with option 0x41 gives 3 | 0x10 = 0x13.
    set_dac(b, 0x1D, static_cast<UCHAR>(((m->flSignalMode >> 2) & 3) | ((option & 1) << 4) | ((option & 0x40) ? 0 : 0x20)));
}

void hal::old::palette_ramp(PHALBOARD b, const HALMODEINFO* m) {
    // The palette is left alone at 8 bits, where the pixel values are indexes into it. One index
    // write is enough, since the DAC moves to the next entry after every third data byte.
    if (m->ulBpp != 8) {
        wb(b, kDacIndex, 0);
        for (ULONG i = 0; i < 256; ++i) {
            for (int c = 0; c < 3; ++c) {
                wb(b, kPaletteData, static_cast<UCHAR>(i));
            }
        }
    }
    set_dac(b, 0x37, 0);
}

ULONG HALRdxSetMode(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    UCHAR id = HALRdxId(b);
    wb(b, kPixelMask, 0xFF);
    or_misc(b, 0xC0);
    // On the 3030 bits 7-4 of DAC 0x1E survive, bits 3-2 are set and bits 1-0 cleared. The other
    // parts get the whole byte.
    set_dac(b, 0x1E, id == HAL_RDX_ID_3030 ? static_cast<UCHAR>(((dac(b, 0x1E) & 0xFC) | 0x0C)) : 0x0C);
    set_signal_regs(b, m);
    if (id == HAL_RDX_ID_33) {
        hal::old::rdx33_registers(b, m);
    } else {
        set_dac(b, 0x1A, 0x75);
        if (!depth_regs(b, m, id == HAL_RDX_ID_3030)) {
            return report(b, 0xB16071D0);
        }
    }
    palette_ramp(b, m);
    return b->ulStatus;
}

// Looks for N, M and P so that 8 * reference * (65 - N) / (65 - M) >> P comes near f. With a 14318
// reference, a 220000 limit and f = 40000, it stops at N = 58, M = 60, P = 2, which gives 40090.
ULONG HALRdxPixelPLLSearch(PHALBOARD b, ULONG f, PUCHAR pN, PUCHAR pM, PUCHAR pP) {
    HAL_GUARD(b);
    *pN = *pM = *pP = 0;
    ULONG limit = b->ulMaxPixClock;
    if (f > limit) {
        report(b, 0xB160A1E0);
        f = limit;
    }
    // Half a percent: 40000 allows an error of 200.
    ULONG tolerance = f * 5 / 1000;
    ULONG p = 3;
    // Takes the largest post-divider, up to 3, that keeps f << p within the limit. For 65000 and a
    // limit of 220000, 520000 and 260000 are too high and 130000 fits, so p is 1.
    while (p > 0 && (f << p) > limit) {
        --p;
    }
    *pP = static_cast<UCHAR>(p);
    // A clock this low ends the search with N and M still 0 and only P set.
    if ((f << p) <= 13750) {
        return b->ulStatus;
    }
    ULONG best = 0xFFFFFFFF;
    // Both loops stop at the first pair within the tolerance, not at the closest one. Changing the
    // direction of either loop would therefore pick other values.
    for (ULONG n = 63; n >= 1 && best > tolerance; --n) {
        for (ULONG mm = 62; mm >= 39 && best > tolerance; --mm) {
            ULONG candidate = ((65 - n) * b->ulRefClock * 8 / (65 - mm)) >> p;
            ULONG distance = candidate > f ? candidate - f : f - candidate;
            if (distance < best) {
                best = distance;
                *pN = static_cast<UCHAR>(n);
                *pM = static_cast<UCHAR>(mm);
            }
        }
    }
    return b->ulStatus;
}

ULONG HALRdxSetClocks(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    UCHAR n = 0, mm = 0, p = 0;
    HALRdxPixelPLLSearch(b, m->ulPixClock, &n, &mm, &p);
    HAL_GUARD(b);
    // The address register holds a two-bit pointer for each PLL: pixel in bits 1-0, memory in 3-2,
    // loop in 5-4. 0xEE puts pixel and loop at 2, their P byte, so the next two writes clear it
    // before new values go in.
    set_dac(b, kDacPllAddress, 0xEE);
    set_dac(b, kDacPixelPll, 0);
    set_dac(b, kDacLoopPll, 0);
    set_dac(b, 0x39, static_cast<UCHAR>((dac(b, 0x39) & 0x18) | 0x27));
    // 0xFC moves just the pixel pointer to 0, ready for N, M, P. 0xCF below does the same for the
    // loop PLL.
    set_dac(b, kDacPllAddress, 0xFC);
    write_pll(b, kDacPixelPll, n | 0xC0, mm, (p & 3) | 0xB0);
    // Bits 3-2 of the VGA miscellaneous register are the clock select; setting both chooses clock
    // 3.
    or_misc(b, 0x0C);
    set_dac(b, kDacPllAddress, 0xFF);
    // The loop PLL is programmed only once the pixel PLL holds. On a failed lock the routine
    // leaves here, with the loop PLL still cleared.
    if (!wait_lock(b, kDacPixelPll)) {
        return report(b, 0xB16081A1);
    }
    LoopValues loop = loop_values(b, m);
    set_dac(b, 0x39, static_cast<UCHAR>(loop.q | (dac(b, 0x39) & 0x18) | 0x20));
    set_dac(b, kDacPllAddress, 0xCF);
    write_pll(b, kDacLoopPll, loop.n, loop.m, loop.p);
    or_misc(b, 0x0C);
    if (!wait_lock(b, kDacLoopPll)) {
        report(b, 0xB16081A1);
    }
    return b->ulStatus;
}

ULONG HALRdxResetToVGA(PHALBOARD b) {
    HAL_GUARD(b);
    set_dac(b, 0x1E, HALRdxId(b) == HAL_RDX_ID_3030 ? static_cast<UCHAR>((dac(b, 0x1E) & 0xF0) | 0x04) : 0x04);
    set_dac(b, 0x1D, 0);
    set_dac(b, 0x1A, 0x70);
    set_dac(b, 0x18, 0x80);
    set_dac(b, 0x19, 0x98);
    set_dac(b, 0x39, 0x18);
    set_dac(b, kDacCursor, 0);
    return b->ulStatus;
}

// The memory-clock PLL sits between the pixel and loop PLLs (pointer bits 3-2 of the address
// register, data register 0x2E) and is searched and programmed as the part's pixel PLL is.
ULONG HALRdxProgramSystemClock(PHALBOARD b, PHALSCLKINFO pClock) {
    HAL_GUARD(b);
    ULONG f = pClock->ulSystemPllFreq;
    // The 0x33 part needs its own scaling, search and PLL sequence, yet a failed lock ends in the
    // same code, 0xB16091A2, on both paths.
    if (HALRdxId(b) == HAL_RDX_ID_33) {
        ULONG scaled = 0, shift = 0, d = 0, k = 0, result = 0;
        UCHAR locked = 0;
        HALRdx33ScaleClock(f, 4, &scaled, &shift);
        HALRdx33PLLSearch(b, scaled, shift, &d, &k, &result);
        HALRdx33ProgramPLL(b, d, k, shift, kDacMemoryPll, &locked);
        // An error already held explains the missing lock, so it is not overwritten by the lock
        // code.
        if (!HALIsErrorHeld(b->ulStatus) && !locked) {
            report(b, 0xB16091A2);
        }
        return b->ulStatus;
    }
    UCHAR n = 0, m = 0, p = 0;
    HALRdxPixelPLLSearch(b, f, &n, &m, &p);
    HAL_GUARD(b);
    // 0xF3 sets only the memory pointer to 0, so the pixel and loop PLLs keep their values.
    set_dac(b, kDacPllAddress, 0xF3);
    write_pll(b, kDacMemoryPll, n | 0xC0, m, (p & 3) | 0xB0);
    set_dac(b, kDacPllAddress, 0xFF);
    if (!wait_lock(b, kDacMemoryPll)) {
        report(b, 0xB16091A2);
    }
    return b->ulStatus;
}
