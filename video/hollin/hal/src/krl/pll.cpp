// KRL PLL arithmetic, the candidate search and the lock sweep that picks a setting with margin.
#include "hollin/hal/src/krl/krl.h"

using namespace hal;
using namespace hal::krl;

namespace {

// Turns a target frequency into PLL register settings and programs the one that proves stable. A
// setting travels as one packed word: the first-candidate and next-candidate routines walk through
// the possible words, the compare routine ranks them, and Candidates keeps the best 64 in order.
// HSLKRLSetPllFrequency then tries them on the hardware, best first, until one passes the lock
// sweep. The steps call each other through the layer's table rather than directly, so a replaced
// entry takes effect inside the search too.
constexpr ULONG kListSize = 64;
// Up to 1000 reads wait for the first sign of lock; after that 90 of 100 further reads must show
// it.
constexpr ULONG kLockReads = 1000, kLockSamples = 100, kLockNeeded = 90;

// Word layout: PLL number in bits 24-31, M in 16-23, N in 8-15, S in 3-5 and the divider code in
// 0-1. The low byte goes to the P register as it stands.
ULONG pll_of(ULONG word) { return word >> 24; }
ULONG m_of(ULONG word) { return (word >> 16) & 0xFF; }
ULONG n_of(ULONG word) { return (word >> 8) & 0xFF; }
ULONG s_of(ULONG word) { return (word >> 3) & 7; }
ULONG with_n(ULONG word, ULONG n) { return (word & ~0xFF00u) | (n & 0xFF) << 8; }
ULONG with_s(ULONG word, ULONG s) { return (word & ~0x38u) | (s & 7) << 3; }

// Divider codes 0 to 3 divide by 2, 4, 8 and 16; the KRL_PLL_NO_DIVISION flag overrides the code
// and gives 1.
ULONG divide_factor(ULONG word) { return (word & KRL_PLL_NO_DIVISION) ? 1 : 2u << (word & 3); }

ULONG vco(PHALBOARD b, ULONG word) {
    ULONG v = 0;
    entry<ULONG (*)(PHALBOARD, ULONG, PULONG)>(b, KRL_PLL_VCO_FREQUENCY)(b, word, &v);
    return v;
}
// f goes in as the VCO frequency and is divided in place.
ULONG output(PHALBOARD b, ULONG word) {
    ULONG f = vco(b, word);
    entry<ULONG (*)(PHALBOARD, ULONG, PULONG)>(b, KRL_PLL_OUTPUT_FROM_VCO)(b, word, &f);
    return f;
}
LONG compare(PHALBOARD b, ULONG target, ULONG a, ULONG c) {
    LONG r = 0;
    entry<ULONG (*)(PHALBOARD, ULONG, ULONG, ULONG, PLONG)>(b, KRL_PLL_COMPARE_CANDIDATES)(b, target, a, c, &r);
    return r;
}
void next(PHALBOARD b, ULONG target, PULONG word) {
    entry<ULONG (*)(PHALBOARD, ULONG, PULONG)>(b, KRL_PLL_NEXT_CANDIDATE)(b, target, word);
}
void write(PHALBOARD b, ULONG word) { entry<PHAL_ULONG_FN>(b, KRL_WRITE_PLL)(b, word); }
bool locked(PHALBOARD b, ULONG pll) {
    UCHAR l = 0;
    entry<ULONG (*)(PHALBOARD, ULONG, PUCHAR)>(b, KRL_IS_PLL_LOCKED)(b, pll, &l);
    return l != 0;
}
bool write_and_lock(PHALBOARD b, ULONG word) {
    write(b, word);
    return locked(b, pll_of(word));
}

// M and N alone decide the VCO frequency, so the rest of the word can stay zero.
ULONG pll_vco(PHALBOARD b, UCHAR m_reg, UCHAR n_reg) {
    return vco(b, static_cast<ULONG>(dac(b, m_reg)) << 16 | static_cast<ULONG>(dac(b, n_reg)) << 8);
}

// Two VCOs a power of two apart beat against each other.
bool harmonic(ULONG a, ULONG c) {
    // Zero would never match by halving, so it is settled here: it pairs only with another zero.
    if (a == 0 || c == 0) {
        return a == c;
    }
    ULONG& larger = a > c ? a : c;
    ULONG smaller = a > c ? c : a;
    // Halves the larger value until it is no longer above the smaller: 800 and 200 meet at 200,
    // while 300 and 200 end at 150 and do not match. Halving truncates, so 401 also matches 200.
    while (larger > smaller) {
        larger /= 2;
    }
    return larger == smaller;
}

// Best first: a candidate moves ahead of each entry it beats; a full list drops the worst.
struct Candidates {
    ULONG word[kListSize];
    ULONG count = 0;

    void insert(PHALBOARD b, ULONG target, ULONG w) {
        ULONG at = count;
        if (count == kListSize) {
            // The last entry is the worst, so a newcomer that does not beat it cannot belong in a
            // full list.
            if (compare(b, target, w, word[kListSize - 1]) != -1) {
                return;
            }
            at = kListSize - 1;
        } else {
            ++count;
        }
        // Only a strict win moves a candidate forward, so of two equal ones the earlier found
        // stays ahead.
        while (at > 0 && compare(b, target, w, word[at - 1]) == -1) {
            word[at] = word[at - 1];
            --at;
        }
        word[at] = w;
    }
};

// A setting is kept only when it still locks with N moved by up to 3 either way.
bool sweep_locks(PHALBOARD b, ULONG word) {
    ULONG n = n_of(word);
    // The widest offsets come first, so a weak setting fails early. Offset 0 must stay last: after
    // a successful sweep the hardware is left programmed with the word itself.
    static const int kOffsets[] = {-3, 3, -2, 2, -1, 1, 0};
    for (int d : kOffsets) {
        if (!write_and_lock(b, with_n(word, static_cast<ULONG>(static_cast<int>(n) + d)))) {
            return false;
        }
    }
    return true;
}

}  // namespace

ULONG HSLKRLPllVcoFrequency(PHALBOARD b, ULONG word, PULONG pVco) {
    HAL_GUARD(b);
    // VCO = 2 * reference * (N + 2) / (M + 1), where adding m1 / 2 rounds to nearest. With a
    // reference of 27000, N 98 and M 9 this is 5400000 / 10 = 540000.
    ULONG m1 = m_of(word) + 1;
    *pVco = (2 * b->ulRefClock * (n_of(word) + 2) + m1 / 2) / m1;
    return b->ulStatus;
}

ULONG HSLKRLPllOutputFromVco(PHALBOARD b, ULONG word, PULONG pFreq) {
    HAL_GUARD(b);
    *pFreq /= divide_factor(word);
    return b->ulStatus;
}

ULONG HSLKRLPllVcoFromOutput(PHALBOARD b, ULONG word, PULONG pFreq) {
    HAL_GUARD(b);
    *pFreq *= divide_factor(word);
    return b->ulStatus;
}

ULONG HSLKRLFrequencyError(PHALBOARD b, ULONG reference, ULONG value, PULONG pError) {
    HAL_GUARD(b);
    // The error is in thousandths of the reference, rounded down: 100450 against 100000 gives 4. A
    // zero reference yields the largest error instead of a division by zero.
    ULONG diff = reference > value ? reference - value : value - reference;
    *pError = reference == 0 ? 0xFFFFFFFF : diff * 1000 / reference;
    return b->ulStatus;
}

ULONG HSLKRLPllCompareCandidates(PHALBOARD b, ULONG target, ULONG a, ULONG c, PLONG pResult) {
    HAL_GUARD(b);
    auto error = [b, target](ULONG w) {
        ULONG e = 0;
        entry<ULONG (*)(PHALBOARD, ULONG, ULONG, PULONG)>(b, KRL_FREQUENCY_ERROR)(b, target, output(b, w), &e);
        return e;
    };
    // A result of -1 means a is better. Errors of 5 with M 3 and 0 with M 7 still favour the
    // first, because both are under 6 and its M is smaller.
    ULONG ea = error(a), ec = error(c);
    LONG r = ea < ec ? -1 : ea > ec ? 1 : 0;
    // Within 6 thousandths the smaller M (a higher comparison frequency) wins.
    if (ea < 6 && ec < 6 && m_of(a) != m_of(c)) {
        r = m_of(a) < m_of(c) ? -1 : 1;
    }
    *pResult = r;
    return b->ulStatus;
}

ULONG HSLKRLPllNextCandidate(PHALBOARD b, ULONG target, PULONG pWord) {
    HAL_GUARD(b);
    ULONG w = *pWord;
    ULONG pll = pll_of(w), m = m_of(w), p = w & (KRL_PLL_NO_DIVISION | 3);
    // M runs from 0 to 9 for each divider. After 9 the divider steps down from code 3 to 0, then
    // to no division, and after that the search ends with KRL_PLL_NONE.
    if (m == 9) {
        if (p & KRL_PLL_NO_DIVISION) {
            *pWord = KRL_PLL_NONE;
            return b->ulStatus;
        }
        p = p == 0 ? KRL_PLL_NO_DIVISION : p - 1;
        m = 0;
    } else {
        // The mask lets the starting M of 0xFF from HSLKRLPllFirstCandidate wrap to 0.
        m = (m + 1) & 0xFF;
    }
    ULONG needed = (p & KRL_PLL_NO_DIVISION) ? target : target * (2u << p);
    ULONG minimum = 230000;
    if (pll >= 1 && pll <= 3) {
        // The board's pins data can replace the default VCO minimum. A value of 255 gives 2040000,
        // which fails the test below and keeps 230000.
        ULONG product = pins(b, pll == KRL_PLL_VIDEO ? 0x7A : 0x79) * 8000u;
        if (product < 2040000) {
            minimum = product;
        }
    }
    // The needed VCO does not depend on M and shrinks with each smaller divider, so once it is
    // below the minimum no later candidate can qualify and the search may end.
    if (needed < minimum) {
        *pWord = KRL_PLL_NONE;
        return b->ulStatus;
    }
    ULONG s = needed >= 1150000 ? 4 : needed >= 1000000 ? 3 : needed >= 700000 ? 2 : needed >= 550000 ? 1 : 0;
    // Inverts the VCO formula for N, rounding to nearest. With a reference of 27000, M 9 and
    // 540000 needed: (5400000 + 27000) / 54000 = 100, less 2 is 98.
    ULONG n = (((m + 1) * needed + b->ulRefClock) / (2 * b->ulRefClock) - 2) & 0xFF;
    *pWord = pll << 24 | m << 16 | n << 8 | s << 3 | p;
    return b->ulStatus;
}

ULONG HSLKRLPllFirstCandidate(PHALBOARD b, ULONG target, PULONG pWord, ULONG pll) {
    HAL_GUARD(b);
    ULONG maximum = pll == KRL_PLL_SYSTEM ? b->ulMaxPixClock2 : pll == KRL_PLL_VIDEO ? b->ulMaxPixClock3 : b->ulMaxPixClock;
    ULONG p;
    *pWord = KRL_PLL_NONE;
    // Above half the maximum even the smallest divider, 2, would push the VCO past the limit, so
    // the output must be used undivided.
    if (target > maximum / 2) {
        if (target > maximum) {
            return b->ulStatus;
        }
        p = KRL_PLL_NO_DIVISION;
    } else {
        p = 3;
        // Finds the largest divider that keeps the VCO within the maximum. For a target of 108000
        // and a maximum of 1000000, 16 gives 1728000 and is too high, 8 gives 864000 and fits, so
        // p is 2.
        while (target * (2u << p) > maximum) {
            if (p == 0) {
                return b->ulStatus;
            }
            --p;
        }
    }
    *pWord = pll << 24 | 0xFFu << 16 | p;
    // The word so far has M at 0xFF, one step before 0, so this call fills in the first real
    // candidate or KRL_PLL_NONE.
    next(b, target, pWord);
    return b->ulStatus;
}

ULONG HSLKRLWritePll(PHALBOARD b, ULONG word) {
    HAL_GUARD(b);
    PllRegs r = regs_of(pll_of(word));
    set_dac(b, r.m, static_cast<UCHAR>(m_of(word)));
    set_dac(b, r.n, static_cast<UCHAR>(n_of(word)));
    set_dac(b, r.p, static_cast<UCHAR>(word));
    wb(b, kDacIndex, r.status);
    return b->ulStatus;
}

ULONG HSLKRLIsPllLocked(PHALBOARD b, ULONG pll, PUCHAR pLocked) {
    HAL_GUARD(b);
    // The index is set once; the loops below then sample the same status register through the data
    // port.
    wb(b, kDacIndex, regs_of(pll).status);
    *pLocked = 0;
    bool seen = false;
    for (ULONG i = 0; i < kLockReads && !seen; ++i) {
        seen = (rb(b, kDacData) & kPllLocked) != 0;
    }
    if (seen) {
        ULONG count = 0;
        // One sight of the lock bit is not enough, since it may flicker while the PLL settles: 89
        // hits out of 100 still count as unlocked.
        for (ULONG i = 0; i < kLockSamples; ++i) {
            count += (rb(b, kDacData) & kPllLocked) ? 1 : 0;
        }
        *pLocked = count >= kLockNeeded ? 1 : 0;
    }
    return b->ulStatus;
}

ULONG HSLKRLSetPllFrequency(PHALBOARD b, ULONG target, ULONG pll) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLSetPllFrequency");
    if (pll == KRL_PLL_PIXEL) {
        set_dac_bits(b, kDacPixelClock, 0, 0x08);
    } else if (pll == KRL_PLL_SYSTEM) {
        pci_wd(b, kOption, pci_rd(b, kOption) | 0x20);
    } else {
        set_dac_bits(b, kDacOutputs, 0, 0x02);
    }
    // The video PLL must not run in harmony with the pixel PLL, so the latter's current VCO is
    // computed from its M and N registers. The other PLLs skip this check.
    ULONG pixel_vco = pll == KRL_PLL_VIDEO ? pll_vco(b, 0x4C, 0x4D) : 0;

    Candidates list;
    ULONG w = KRL_PLL_NONE;
    entry<ULONG (*)(PHALBOARD, ULONG, PULONG, ULONG)>(b, KRL_PLL_FIRST_CANDIDATE)(b, target, &w, pll);
    // A held error also ends the loop, so it does not depend on the search reaching KRL_PLL_NONE.
    for (; w != KRL_PLL_NONE && !HALIsErrorHeld(b->ulStatus); next(b, target, &w)) {
        list.insert(b, target, w);
    }
    if (list.count == 0) {
        // Out of the PLL's range: the callers keep clocks within the board's limits.
        return hsl_leave(b, "HSLKRLSetPllFrequency");
    }
    if (pll == KRL_PLL_PIXEL) {
        wb(b, kMiscWrite, static_cast<UCHAR>(rb(b, kMiscRead) | 0x0C));
    }
    ULONG fallback = KRL_PLL_NONE;
    for (ULONG i = 0; i < list.count; ++i) {
        ULONG s = s_of(list.word[i]);
        // S is tried as computed, then one lower and one higher. At 0 and 7 one neighbour does not
        // exist, so just two tries are made.
        ULONG ranges[3] = {s, s == 0 ? 1 : s - 1, s == 7 ? 6 : s + 1};
        ULONG tries = (s == 0 || s == 7) ? 2 : 3;
        for (ULONG t = 0; t < tries; ++t) {
            ULONG attempt = with_s(list.word[i], ranges[t]);
            ULONG n = n_of(attempt);
            // N from 3 to 122 keeps the sweep's offsets of up to 3 within 0 to 125, so N never
            // wraps below zero.
            bool usable = n >= 3 && n <= 122 && !(pll == KRL_PLL_VIDEO && harmonic(vco(b, attempt), pixel_vco));
            if (usable && sweep_locks(b, attempt)) {
                return hsl_leave(b, "HSLKRLSetPllFrequency");
            }
            // Remembers the first attempt that locks without the margin, for use if no candidate
            // passes the sweep.
            if (fallback == KRL_PLL_NONE && write_and_lock(b, attempt)) {
                fallback = attempt;
            }
        }
    }
    // The registers still hold whatever was tried last, so the choice has to be written again: the
    // fallback, or the best-ranked candidate if nothing locked.
    write(b, fallback != KRL_PLL_NONE ? fallback : list.word[0]);
    return hsl_leave(b, "HSLKRLSetPllFrequency");
}
