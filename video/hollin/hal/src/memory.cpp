// Video-memory sizing and the memory read-delay calibration, both with the display blanked.
#include "hollin/hal/src/internal.h"
#include "hollin/hal/z7x0.h"

using namespace hal;

namespace {

// Finds how much video memory responds and which read delay suits it, by writing patterns to the
// frame buffer and reading them back. Sizing probes upward in fixed steps and puts the tested
// contents back. Calibration fills memory once, rereads it under different delays and takes a
// value well inside the working range, overwriting what the pattern covers. Blank keeps the screen
// dark during both and restores the registers when its scope ends.
constexpr ULONG kStep = 0x200000;
constexpr ULONG kSeed = 0x2CB0453F;

// Blanks the display for a memory test unless the CRTC already runs an extended mode.
struct Blank {
    PHALBOARD b;
    bool saved = false;
    UCHAR seqIndex = 0, seq1 = 0, ext1 = 0, ext3 = 0;

    explicit Blank(PHALBOARD board) : b(board) {
        // With an extended mode running, nothing is saved or changed, and the destructor leaves
        // the registers alone.
        if (crtcext(b, 3) & 0x80) {
            return;
        }
        saved = true;
        // Read first, because the seq call on the next line moves the index.
        seqIndex = rb(b, kSeqIndex);
        seq1 = seq(b, 1);
        ext1 = crtcext(b, 1);
        ext3 = crtcext(b, 3);
        set_seq(b, 1, seq1 | 0x20);
        set_crtcext(b, 1, ext1 | 0x30);
        set_crtcext(b, 3, ext3 | 0x80);
    }
    ~Blank() {
        if (!saved) {
            return;
        }
        set_crtcext(b, 3, ext3);
        set_crtcext(b, 1, ext1);
        set_seq(b, 1, seq1);
        wb(b, kSeqIndex, seqIndex);
    }
};

ULONG fb(PHALBOARD b, ULONG offset) {
    ULONG v = 0;
    os(b)->OSReadFrameBufferDword(b, offset, &v);
    return v;
}
void set_fb(PHALBOARD b, ULONG offset, ULONG v) { os(b)->OSWriteFrameBufferDword(b, offset, v); }

// Rotates x right by one bit, XORs it with x and adds x, modulo 2^32: 1 becomes 0x80000001 + 1 =
// 0x80000002.
ULONG next(ULONG x) { return ((x >> 1 | x << 31) ^ x) + x; }

// A block size of 0 gives no blocks, which also avoids a division by zero.
ULONG blocks(PHALBOARD b, ULONG block) { return block ? (b->ulBaseMemory + b->ulAddonMemory) / block : 0; }

bool works(PHALBOARD b, ULONG delay, ULONG sum) {
    // The tested delay stays in the register afterwards; the caller has to write the final one.
    HALSetMemoryReadDelay(b, delay);
    UCHAR ok = 0;
    HALCheckMemoryPattern(b, 0xC0000, 0x400000, sum, &ok);
    return ok != 0;
}

// Steps through memory 2 MB at a time; `wrap_check` also stops where a write reached offset 0.
ULONG size_memory(PHALBOARD b, ULONG highest, bool wrap_check, PULONG pSize) {
    HAL_GUARD(b);
    Blank blank(b);
    ULONG saved0 = fb(b, 0);
    // Zero at offset 0 is the marker: if it reads nonzero after a write higher up, the address has
    // wrapped around.
    set_fb(b, 0, 0);
    ULONG size = kStep;
    while (size < highest && !HALIsErrorHeld(b->ulStatus)) {
        ULONG a = fb(b, size), c = fb(b, size + 256);
        set_fb(b, size, 0x55AA55AA);
        set_fb(b, size + 256, 0xAA55AA55);
        // Puts 64 other reads and writes between the test write and its read back, so the value
        // must come from memory and not from the bus.
        for (ULONG off = 0; off < 256; off += 4) {
            set_fb(b, off, fb(b, off));
        }
        rd(b, kStatus);
        ULONG atSize = fb(b, size), atZero = fb(b, 0);
        // The contents go back before the verdict, so the step that ends the loop is restored too.
        set_fb(b, size, a);
        set_fb(b, size + 256, c);
        if ((wrap_check && atZero != 0) || atSize != 0x55AA55AA) {
            break;
        }
        size += kStep;
    }
    set_fb(b, 0, saved0);
    *pSize = size;
    return b->ulStatus;
}

}  // namespace

ULONG HALSizeMemory(PHALBOARD b, ULONG highest, PULONG pSize) { return size_memory(b, highest, true, pSize); }

ULONG HALProbeMemorySize(PHALBOARD b, PULONG pSize) { return size_memory(b, 16u << 20, false, pSize); }

ULONG HALFillMemoryPattern(PHALBOARD b, ULONG length, ULONG block, PULONG pSum) {
    HAL_GUARD(b);
    ULONG sum = 0;
    for (ULONG k = 0; k < blocks(b, block); ++k) {
        ULONG x = kSeed;
        sum = 0;
        // Uses the last `length` bytes of a block: 0xC0000 of 0x400000 covers 0x340000 to
        // 0x3FFFFF. The length must not exceed the block. Each block restarts from the seed, so
        // one sum fits them all.
        for (ULONG off = k * block + (block - length); off < (k + 1) * block; off += 4) {
            set_fb(b, off, x);
            sum += x;
            x = next(x);
        }
    }
    *pSum = sum;
    return b->ulStatus;
}

ULONG HALCheckMemoryPattern(PHALBOARD b, ULONG length, ULONG block, ULONG expected, PUCHAR pOk) {
    HAL_GUARD(b);
    *pOk = 1;
    // Stops after the first bad block. With no blocks at all the result stays 1.
    for (ULONG k = 0; k < blocks(b, block) && *pOk; ++k) {
        ULONG sum = 0;
        for (ULONG off = k * block + (block - length); off < (k + 1) * block; off += 4) {
            sum += fb(b, off);
        }
        if (sum != expected) {
            *pOk = 0;
        }
    }
    return b->ulStatus;
}

ULONG HALSetMemoryReadDelay(PHALBOARD b, ULONG delay) {
    HAL_GUARD(b);
    // The delay goes into bits 0-3 and again into bits 5-8, with bit 4 kept. It must be at most
    // 15; a delay of 7 gives 0xE7.
    wd(b, kMemCtl, (rd(b, kMemCtl) & ~0x1EFu) | delay << 5 | delay);
    return b->ulStatus;
}

ULONG HALCalibrateMemoryDelay(PHALBOARD b) {
    HAL_GUARD(b);
    ULONG d;
    {
        Blank blank(b);
        ULONG sum = 0;
        HALFillMemoryPattern(b, 0xC0000, 0x400000, &sum);
        enum { Untested, Works, Fails } result[16] = {};
        auto test = [&](ULONG delay) {
            // Remembers each verdict, so no delay has to be measured twice in a full pass over
            // memory.
            if (result[delay] == Untested) {
                result[delay] = works(b, delay, sum) ? Works : Fails;
            }
            return result[delay] == Works;
        };
        bool low = test(0), high = test(15);
        ULONG first = 0, last = 0;
        if (!low && high) {
            ULONG lo = 0, hi = 15;
            // Bisects with lo failing and hi working throughout, so hi ends as the smallest
            // working delay. This assumes a single change from failing to working.
            while (hi - lo > 1) {
                ULONG mid = lo + (hi - lo) / 2;
                (test(mid) ? hi : lo) = mid;
            }
            first = hi;
            last = 15;
        } else if (!low && !high) {
            bool any = false;
            // With both ends failing, bisection has no footing, so each delay between is tested.
            // The range runs from the first to the last that works, even across a gap.
            for (ULONG i = 1; i <= 14; ++i) {
                if (test(i)) {
                    first = any ? first : i;
                    last = i;
                    any = true;
                }
            }
        } else if (low && !high) {
            ULONG lo = 0, hi = 15;
            while (hi - lo > 1) {
                ULONG mid = lo + (hi - lo) / 2;
                (test(mid) ? lo : hi) = mid;
            }
            first = 0;
            last = lo;
        } else {
            first = 0;
            last = 15;
        }
        // No delay worked, so the one already in the BIOS data is kept.
        if (first == 0 && last == 0 && !low) {
            d = HALBiosDword(b, HAL_OFS_MEMCTL) & 0x0F;
        } else if (first != 0) {
            // A range closed on both sides takes its middle: 4 to 9 gives 7. One that reaches 15
            // may extend beyond what can be tested, so it aims further up: 3 to 15 gives 3 + 25 /
            // 3 = 11.
            d = last == 15 ? first + (31 - 2 * first) / 3 : (first + last + 1) / 2;
        } else {
            // The range starts at 0: if it also reaches 15 the choice is 8, otherwise a third of
            // the last working delay, so 9 gives 3.
            d = last == 15 ? 8 : last / 3;
        }
    }
    // The word is a reference into the BIOS data, so the chosen delay is kept there as well as
    // written to the register.
    ULONG& word = HALBiosDword(b, HAL_OFS_MEMCTL);
    word = (word & ~0x1EFu) | d << 5 | d;
    wd(b, kMemCtl, word);
    return b->ulStatus;
}
