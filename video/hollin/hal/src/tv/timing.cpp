// The encoder PLL, the timing record, the picture position and the horizontal offset.
#include <algorithm>

#include "hollin/hal/src/tv/jix.h"

using namespace hal;
using namespace hal::jix;

namespace {

// -1 stands for "not set", so a value of 0 counts as an adjustment.
bool adjusted(const HALMODEINFO* m) {
    return m->lLeftRight != -1 || m->lUpDown != -1 || m->lNarrowWide != -1 || m->lShortTall != -1;
}

bool is_bds(PHALBOARD b) { return device_id(b) == 0x7B3D || device_id(b) == 0x7B3E; }
bool deep15_16(const HALMODEINFO* m) { return m->ulBpp == 15 || m->ulBpp == 16; }

// The horizontal position's depth term (the sync delay of each pixel path).
LONG depth_bias(const HALMODEINFO* m) { return deep15_16(m) ? -22 : m->ulBpp == 24 ? -18 : m->ulBpp == 32 ? -17 : -32; }
LONG width_bias(ULONG w) { return w < 800 ? -2 : 8; }

// The chip's own correction of the horizontal offset.
LONG chip_offset(PHALBOARD b, const HALMODEINFO* m, bool narrow) {
    // Order matters: the first matching case wins. For device 0x7B47 with flag 19 set, 32 bits
    // gives -3, or 5 when narrow.
    if (is_bds(b)) {
        return -1;
    }
    if (device_id(b) != 0x7B47) {
        return 0;
    }
    if (!(m->flModeType & HAL_MODE_FLAG19)) {
        return -1;
    }
    LONG v = deep15_16(m) ? 2 : m->ulBpp == 32 ? -3 : 0;
    return narrow ? v + 8 : v;
}

bool in(LONG v, LONG lo, LONG hi) { return v >= lo && v <= hi; }

}  // namespace

ULONG HSLJIXComputePll(PHALBOARD b, ULONG clock, PULONG m, PULONG n, PULONG p, PULONG range) {
    HAL_GUARD(b);
    search_pll(clock, m, n, p, range);
    return b->ulStatus;
}

// Fills the record from a size step if one matches, otherwise from the mode table. The step path
// leaves slots 3, 5, 7, 9 and 16 to 19 to HSLJIXComputePosition, which is certain to be called
// there because a matched lShortTall is 0 to 5, not -1.
ULONG HSLJIXBuildTiming(PHALBOARD b, ULONG std, PHALMODEINFO m, PULONG r) {
    HAL_GUARD(b);
    if (const ULONG* step = size_step(b, m)) {
        r[4] = step[0];
        r[14] = step[2];
        r[13] = step[3];
        r[8] = r[15] = step[1];
        r[12] = m->ulVFPorch + m->ulVSync + m->ulDispHeight + m->ulVBPorch - 1;
        r[10] = m->ulVSync + m->ulVBPorch;
        r[6] = 4;
        r[11] = 11;
        // 0xAFF5 is 45045. Standard 1, 640 x 480, step 0 gives 992 * 600 * 2700 / 45045 = 35676
        // kHz, a 59.94 Hz refresh; 54000 gives 50 Hz. The ull operand keeps the product in 64
        // bits.
        ULONGLONG d = (m->flSignalMode & 0x10) ? 0xAFF5 : 54000;
        ULONG clock = static_cast<ULONG>((step[1] + 2ull) * (r[12] + 1) * 2700 / d);
        ULONG pm = 0, pn = 0, pp = 0, range = 0;
        call(b, kComputePll, clock, &pm, &pn, &pp, &range);
        r[0] = pm;
        r[1] = pn;
        r[2] = ((range | 0x10) << 3) | pp;
    } else {
        call(b, kGetModeTiming, std, m->ulDispWidth, m->ulDispHeight, r);
    }
    if (adjusted(m)) {
        call(b, kComputePosition, m, r);
        call(b, kValidatePosition, m, r);
    }
    return b->ulStatus;
}

// Needs r[4] and r[6] filled in beforehand. It changes neither, so repeating the call with the
// same mode gives the same record.
ULONG HSLJIXComputePosition(PHALBOARD b, PHALMODEINFO m, PULONG r) {
    HAL_GUARD(b);
    LONG w = static_cast<LONG>(m->ulDispWidth), h = static_cast<LONG>(m->ulDispHeight);
    LONG lr = m->lLeftRight, ud = m->lUpDown, nw = m->lNarrowWide;
    bool wide = w >= 800;
    r[3] = static_cast<ULONG>(nw + 64);
    r[5] = r[6] + static_cast<ULONG>(lr + 1);
    r[17] = static_cast<ULONG>(ud);
    r[9] = static_cast<ULONG>(static_cast<LONG>(m->ulVSync + m->ulVBPorch) + ud + 1);
    r[11] = m->ulVBPorch + 2;
    r[16] = static_cast<ULONG>(w + width_bias(m->ulDispWidth) + static_cast<LONG>(m->ulHFPorch) + lr + depth_bias(m) +
                               chip_offset(b, m, w < 641));
    // With lr = 54, w = 640 and r[3] = 123: 694 * 123 >> 7 is 666, and (768 - 666) >> 1 is 51.
    LONG r19 = (768 - (((lr + w) * static_cast<LONG>(r[3])) >> 7)) >> 1;
    if (wide || encoder_rev(b) == 19) {
        r19 += wide ? -2 : 1;
    }
    r[19] = static_cast<ULONG>(r19);
    LONG r18 = ((((h + ud) * static_cast<LONG>(r[4])) >> 15) - 256) >> 1;
    r[18] = static_cast<ULONG>(wide ? r18 + 2 : r18);
    ULONG r7 = static_cast<ULONG>(w + lr + 12 + (wide ? 8 : 0));
    // Caps width times scale at 92160, which is 720 * 128; the test for 0 protects the division.
    if (r[3] != 0 && ((r7 * r[3]) & ~127u) > 92160) {
        r7 = 92160 / r[3];
    }
    r[7] = r7;
    return b->ulStatus;
}

ULONG HSLJIXValidatePosition(PHALBOARD b, PHALMODEINFO m, PULONG r) {
    HAL_GUARD(b);
    // The signed view lets the range checks catch negative results that were stored as unsigned.
    auto s = [r](int i) { return static_cast<LONG>(r[i]); };
    // Uses the same width and depth terms as r[16], so the limit moves with the value it bounds.
    LONG limit = static_cast<LONG>(htotal(m)) - 1 + width_bias(m->ulDispWidth) + depth_bias(m);
    bool ok = in(s(3), 64, 128) && ((r[3] * m->ulDispWidth) & ~127u) <= 92160 && r[4] < 32768 && in(s(19), 0, 255) &&
              in(s(18), 0, 255) && in(s(5), 0, 65535) && in(s(9), 0, 65535) && in(s(11), 0, 65535) &&
              in(s(17), 0, 65535) && in(s(7), 0, 65535) && r[7] <= r[8] && in(s(16), 0, limit);
    if (!ok) {
        report(b, 0xB071C115);
    }
    return b->ulStatus;
}

ULONG HSLJIXApplyPosition(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    if (!adjusted(m)) {
        return b->ulStatus;
    }
    ULONG r[kRecord] = {};
    call(b, kBuildTiming, ULONG{tv_standard(b)}, m, r);
    call(b, kComputePosition, m, PULONG{r});
    call(b, kValidatePosition, m, PULONG{r});
    set_reg(b, 0x90, static_cast<UCHAR>(r[3]));
    set_reg(b, 0xC2, static_cast<UCHAR>(r[19]));
    set_reg(b, 0xBE, static_cast<UCHAR>(r[18]));
    // Pairs of register index and record slot, matching those in HSLJIXWriteTiming. r[16] goes out
    // unchanged, since HSLJIXComputePosition has already added the depth and chip terms.
    const std::pair<UCHAR, int> words[] = {{0x9A, 5}, {0xA2, 9}, {0x9E, 7}, {0xA6, 11}, {0xAA, 16}, {0xAC, 17}};
    for (auto [index, field] : words) {
        set_reg16(b, index, r[field]);
    }
    return b->ulStatus;
}

ULONG HSLJIXWriteTiming(PHALBOARD b, PHALMODEINFO m, PULONG r) {
    HAL_GUARD(b);
    // record_from uses a bias of -32; adding 10, 14 or 15 gives the -22, -18 and -17 of
    // depth_bias.
    LONG offset = deep15_16(m) ? 10 : m->ulBpp == 24 ? 14 : m->ulBpp == 32 ? 15 : 0;
    offset += chip_offset(b, m, m->ulDispWidth <= 640 && (m->flModeType & (1u << 25)));
    set_reg(b, 0x90, static_cast<UCHAR>(r[3]));
    const std::pair<UCHAR, int> words[] = {{0x91, 4},  {0x9A, 5},  {0x9C, 6},  {0x9E, 7},  {0xA0, 8},
                                           {0xA2, 9},  {0xA4, 10}, {0xA6, 11}, {0xA8, 12}, {0x98, 13},
                                           {0xAE, 14}, {0x96, 15}};
    for (auto [index, field] : words) {
        set_reg16(b, index, r[field]);
    }
    // The sum is formed as signed because offset can be negative.
    set_reg16(b, 0xAA, static_cast<ULONG>(static_cast<LONG>(r[16]) + offset));
    set_reg16(b, 0xAC, r[17]);
    set_reg(b, 0xBE, static_cast<UCHAR>(r[18]));
    set_reg(b, 0xC2, static_cast<UCHAR>(r[19]));
    return b->ulStatus;
}

// Works from values read back from the registers, so the timing must be written first. It moves
// the offset forward by 0 to 3 until its distance from the larger of the two other registers has
// the wanted remainder modulo 4.
ULONG HSLJIXAlignHorizontalOffset(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG x = reg16(b, 0xAA), a = reg16(b, 0x9A), c = reg16(b, 0x9C);
    ULONG r = (x - std::max(a, c)) & 3;
    ULONG t = r;
    if (!(m->flModeType & HAL_MODE_FLAG19)) {
        t = m->ulBpp == 8 ? 0 : (deep15_16(m) || m->ulBpp == 24) ? 2 : m->ulBpp == 32 ? 3 : r;
    } else {
        t = (deep15_16(m) || m->ulBpp == 32) ? 1 : r;
    }
    // Making the target equal to the current remainder leaves the offset of these narrow modes
    // unchanged.
    if ((m->flModeType & ((1u << 25) | (1u << 27))) && m->ulDispWidth <= 640) {
        t = r;
    }
    // Keeps the move forward: remainder 3 with target 2 becomes 6 - 3 = 3 steps, not one step
    // back.
    if (t < r) {
        t += 4;
    }
    set_reg16(b, 0xAA, x + t - r);
    return b->ulStatus;
}
