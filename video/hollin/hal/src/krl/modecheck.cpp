// KRL mode checks: the output combination, pitch and origin, memory, pixel-clock limits, the
// capabilities of a mode and whether two modes can run together.
#include "hollin/hal/src/krl/krl.h"

using namespace hal;
using namespace hal::krl;

namespace {

// Checks a requested mode before it is set and fills in the fields derived from it.
// HSLKRLValidateMode resolves the output combination to an index first, then tests capabilities,
// size, zoom and depth, has pitch and origin computed into the mode, and sizes the result against
// board memory. HSLKRLValidateVideoParameters covers the timing side and has the capability fields
// filled in. The dual check combines a bandwidth sum with the priority calculation, whose bytes
// the mode set later writes to hardware. Failures go through report() and reach the caller in the
// board's ulStatus.
ULONG output_index(ULONG masked) {
    struct Entry {
        ULONG masked, index;
    } static const kIndex[] = {
        {0x1000000, 2}, {0x8000000, 2}, {0x10000000, 4}, {0x9000000, 5}, {0x11000000, 6}, {0x18000000, 7},
        {0x19000000, 8}, {0x180000, 9}, {0x1080000, 10}, {0x8080000, 11}, {0x10080000, 12}, {0x880000, 13},
        {0x4880000, 14}, {0x9080000, 15}, {0x11080000, 16}, {0x18080000, 17}, {0x19080000, 18},
    };
    for (const Entry& e : kIndex) {
        if (e.masked == masked) return e.index;
    }
    // Zero is never a table index, so the caller can take it as an unsupported combination.
    return 0;
}

ULONG depth_limit(PHALBOARD b, const HALMODEINFO* m) {
    ULONG crtc = second_crtc(m) ? 1 : 0;
    const ULONG* l = b->CrtcClockLimits[crtc];
    switch (m->ulBpp) {
        case 8: return l[1];
        case 15: case 16: return l[2];
        case 24: return l[3];
        // With strap 0x800 the 32 bpp limit comes from a per-CRTC byte in 4000 kHz steps, so a
        // byte of 50 allows 200000 kHz.
        case 32: return (b->flStraps & 0x800) ? pins(b, crtc ? 0x7D : 0x7C) * 4000u : l[4];
        default: return 0xFFFFFFFF;
    }
}

}  // namespace

ULONG HSLKRLValidateOutputMode(PHALBOARD b, PHALMODEINFO m, PULONG pIndex) {
    HAL_GUARD(b);
    ULONG masked = m->flModeType & (0x80000 | kModeOff | kModeCcir | kOutDac | kOutTv | kOutCrt | kOutFlat);
    // An off request drops its output bits and takes the second-CRTC form, whichever CRTC it
    // names, so one table entry serves both.
    if (masked & kModeOff) {
        masked = kModeOff | kModeSecondCrtc;
    }
    masked = (masked & ~(kOutDac | kOutCrt)) | outputs(b, masked & (kOutDac | kOutCrt));
    *pIndex = output_index(masked);
    if (*pIndex == 0) {
        return report(b, 0xB19081D0);
    }
    // These bits are written into the caller's mode only once the combination is accepted.
    // HSLKRLSetModeProgramSystemClock tests them (0x600000) on the second CRTC's mode to choose
    // the dual clock set.
    if (masked & kOutDac) m->flModeType |= 0x200000;
    if (masked & (kOutTv | kOutCrt | kOutFlat)) m->flModeType |= 0x400000;
    return b->ulStatus;
}

ULONG HSLKRLComputePitch(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    // The pitch is the widest of desktop, display and the pitch already in the mode, so a reused
    // structure never gets a smaller pitch than it came with.
    ULONG w = m->ulDeskWidth > m->ulDispWidth ? m->ulDeskWidth : m->ulDispWidth;
    w = m->ulFBPitch > w ? m->ulFBPitch : w;
    ULONG unit = 32, limit = 16384;
    if (!second_crtc(m)) {
        switch (m->ulBpp) {
            case 8: unit = 64; limit = 16384; break;
            case 15: case 16: unit = 32; limit = 8192; break;
            // On the first CRTC each limit keeps a line below 16384 bytes: 0x1555 is 5461 pixels,
            // or 16383 bytes at three bytes each.
            case 24: unit = 64; limit = 0x1555; break;
            default: unit = 32; limit = 4096; break;
        }
    } else {
        // The width goes to a multiple of 32 before the format's own unit applies: 720 becomes
        // 736, and with a unit of 128 ends as 768.
        w = (w + 31) & ~31u;
        if (m->ulBpp == 0x20000 || m->ulBpp == 0x30000) unit = 128;
        else if (m->ulBpp == 0x90000 || m->ulBpp == 0xA0000) unit = 64;
        limit = m->ulBpp == 32 ? 8192 : 16384;
    }
    m->ulFBPitch = (w + unit - 1) / unit * unit;
    // The limit itself is already too wide, and the rounded pitch stays in the mode even when the
    // error is reported.
    if (m->ulFBPitch >= limit) {
        report(b, 0xB181A141);
    }
    return b->ulStatus;
}

ULONG HSLKRLComputeDSTORG(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG unit = (m->ulBpp == 8 || m->ulBpp == 24) ? 64 : m->ulBpp == 32 ? 16 : 32;
    ULONG x0 = 0, y0 = 0;
    // A desktop smaller than the display is centred: 640 pixels on an 800 pixel display give x0 =
    // 80. Each axis is compared again because only one may be smaller, and the unsigned
    // subtraction would wrap on the other.
    if (m->ulDeskWidth < m->ulDispWidth || m->ulDeskHeight < m->ulDispHeight) {
        x0 = m->ulDeskWidth < m->ulDispWidth ? (m->ulDispWidth - m->ulDeskWidth) / 2 : 0;
        y0 = m->ulDeskHeight < m->ulDispHeight ? (m->ulDispHeight - m->ulDeskHeight) / 2 : 0;
    }
    m->ulDstOrg = m->ulFBPitch * y0 + m->ulDisplayOrg + x0;
    if (m->ulDstOrg % 64) {
        ULONG step = unit - m->ulDstOrg % unit;
        m->ulDstOrg += step;
        m->ulDisplayOrg += step;
    }
    if (m->ulBpp == 24) {
        m->ulDisplayOrg &= ~0xFu;
    }
    return b->ulStatus;
}

ULONG HSLKRLValidateMode(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLValidateMode");
    ULONG index = 0;
    entry<ULONG (*)(PHALBOARD, PHALMODEINFO, PULONG)>(b, KRL_VALIDATE_OUTPUT_MODE)(b, m, &index);
    // Nothing below makes sense without a valid output combination, so this is the one check that
    // ends validation early; the later ones report and carry on.
    if (HALIsErrorHeld(b->ulStatus)) {
        return hsl_leave(b, "HSLKRLValidateMode");
    }
    ULONG asked = outputs(b, m->flModeType);
    ULONG caps = b->flOutputCaps;
    if (((asked & kOutDac) && !(caps & 1)) || ((asked & kOutCrt) && !(caps & 2)) || ((asked & kOutFlat) && !(caps & 4)) ||
        ((asked & kOutTv) && !(caps & 8)) || ((m->flModeType & kModeCcir) && !(caps & 0x10))) {
        report(b, 0xB1901060);
    }
    bool second = second_crtc(m);
    if (second && (m->ulDispWidth < 640 || m->ulDispHeight < 400)) {
        report(b, 0xB1901112);
    }
    // The second CRTC accepts no zoom at all, while the first takes factors 1, 2 and 4.
    if (second ? m->ulZoom != 1 : (m->ulZoom != 1 && m->ulZoom != 2 && m->ulZoom != 4)) {
        report(b, 0xB19010F0);
    }
    ULONG bpp = m->ulBpp;
    bool depth_ok = second ? (bpp == 15 || bpp == 16 || bpp == 32 || video_format(bpp))
                           : (bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32);
    if (!depth_ok) {
        report(b, 0xB1901100);
    }
    entry<PHAL_MODE_FN>(b, KRL_COMPUTE_PITCH)(b, m);
    entry<PHAL_MODE_FN>(b, KRL_COMPUTE_DSTORG)(b, m);
    // Memory is sized only once pitch and origin came out without error. The products are 64-bit
    // so that a large pitch and height cannot wrap and pass. The frame alone may fill exactly 16
    // MB: 2048 x 2048 at 32 bpp is 0x1000000 bytes and is accepted.
    if (!HALIsErrorHeld(b->ulStatus) && !video_format(bpp)) {
        ULONG h = m->ulDispHeight > m->ulDeskHeight ? m->ulDispHeight : m->ulDeskHeight;
        unsigned long long bpp_bytes = bytes_per_pixel(bpp);
        unsigned long long need = (static_cast<unsigned long long>(m->ulFBPitch) * h + m->ulDisplayOrg) * bpp_bytes;
        unsigned long long frame = static_cast<unsigned long long>(m->ulFBPitch) * h * bpp_bytes;
        if (need > static_cast<unsigned long long>(b->ulBaseMemory) + b->ulAddonMemory || frame > 0x1000000) {
            report(b, 0xB1901020);
        }
    }
    return hsl_leave(b, "HSLKRLValidateMode");
}

ULONG HSLKRLSetModeCaps(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG caps = 0;
    UCHAR bits = (pins(b, kPInSMemOptions) >> 3) & 3;
    if (bits == 0) caps = m->ulBpp == 24 ? 4 : 5;
    if (bits == 1) caps |= 0x40;
    if (!second_crtc(m)) caps |= 0x30;
    m->flModeCaps1 = caps;
    // The horizontal panning step is 16 bytes at 8, 15, 16 and 32 bpp, but 32 whole pixels at 24
    // bpp. A 2048 pixel wide mode doubles it except at 24 bpp, so 16 bpp then pans by 16 pixels.
    ULONG gran = (m->ulBpp == 15 || m->ulBpp == 16) ? 8 : m->ulBpp == 24 ? 32 : m->ulBpp == 32 ? 4 : 16;
    if (m->ulDispWidth == 2048 && m->ulBpp != 24) gran *= 2;
    m->ulPanXGran = gran;
    m->ulPanYGran = 1;
    return b->ulStatus;
}

ULONG HSLKRLValidateVideoParameters(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLValidateVideoParameters");
    ULONG clock = m->ulPixClock;
    if (clock > depth_limit(b, m)) {
        report(b, 0xB1902030);
    }
    ULONG out = outputs(b, m->flModeType);
    // Besides the depth limit of its CRTC, the clock must suit every output in use. Here the first
    // index of CrtcClockLimits follows the output, not the CRTC that drives it.
    if (((out & kOutDac) && clock > b->CrtcClockLimits[0][0]) || ((out & kOutCrt) && clock > b->CrtcClockLimits[1][0]) ||
        ((out & kOutFlat) && clock > pins(b, 0x2F) * 4000u)) {
        report(b, 0xB1902030);
    }
    if (clock < 16000) {
        report(b, 0xB1902031);
    }
    if (second_crtc(m) && (m->flSignalMode & 1) && !(m->flModeType & kModeCcir)) {
        report(b, 0xB19021D0);
    }
    if (m->ulVOvscan != 0) {
        report(b, 0xB1902070);
    }
    entry<PHAL_MODE_FN>(b, KRL_SET_MODE_CAPS)(b, m);
    return hsl_leave(b, "HSLKRLValidateVideoParameters");
}

// Works out the memory request priority of both CRTCs in integer arithmetic, from pixel and memory
// clock periods in nanoseconds. Each result byte holds a level of 0 to 7 in its low bits and a
// second value from bit 4. At 16 bpp and 108000 kHz alone, with tm = 6 and type0 false, t1 is 9, A
// is -8523 and D1 is -1872, so h1 is 455 hundredths, cut to 4, and the byte is 0x34.
ULONG HSLKRLHipriDualUnit(PHALBOARD b, PHALMODEINFO m1, PHALMODEINFO m2, PUCHAR pByte1, PUCHAR pByte2, PUCHAR pValid) {
    HAL_GUARD(b);
    auto b1_of = [](ULONG bpp) -> LONG { return bpp == 8 ? 48 : bpp == 15 ? 24 : bpp == 16 ? 26 : bpp == 24 ? 16 : 12; };
    LONG b1 = b1_of(m1->ulBpp);
    LONG b2 = m2->ulBpp == 32 ? 4 : 8;
    LONG t1 = m1->ulPixClock ? static_cast<LONG>(1000000 / m1->ulPixClock) : 1;
    LONG t2 = m2->ulPixClock ? static_cast<LONG>(1000000 / m2->ulPixClock) : 1;
    bool type0 = (pins(b, kPInSMemConfig) & 0x60) == 0;
    LONG num = b->SClkInfo.ucMemoryClockDiv >> 4, den = b->SClkInfo.ucMemoryClockDiv & 0x0F;
    LONG c = static_cast<LONG>(b->SClkInfo.ulSystemPllFreq);
    if (type0) c /= 2;
    // A system PLL not yet programmed (0 after power-up or D3) gives no period to divide by.
    LONG tm = (num * c == 0) ? 1 : static_cast<LONG>(1000000LL * den / (static_cast<long long>(num) * c));
    LONG A = (3 - 42 * b1) * t1 + (type0 ? 225 : 213) * tm;
    LONG B = (1 - 42 * b2) * t2 + (type0 ? 75 : 71) * tm;
    LONG D1 = -8 * t1 * b1, D2 = -8 * t2 * b2;
    bool on1 = !(m1->flModeType & kModeOff), on2 = !(m2->flModeType & kModeOff);
    LONG h1 = 0, h2 = 0;
    if (on1 && on2) {
        // With both CRTCs on, each level depends on the other: h1 + k2*h2 = A/D1 and h2 + k1*h1 =
        // B/D2. The pair is solved by substitution with every term scaled by 100 to keep two
        // decimals, and the scale is removed after the branches.
        LONG k2 = -2700 * tm / D1;
        LONG q = B * 100 / D2;
        LONG k1 = -900 * tm / D2;
        LONG den12 = 100 - k1 * k2 / 100;
        h1 = den12 ? ((A * 100 / D1 - q * k2 / 100) * 100) / den12 : 0;
        h2 = q - h1 * k1 / 100;
    } else if (on1) {
        h1 = A * 100 / D1;
    } else if (on2) {
        h2 = B * 100 / D2;
    }
    h1 /= 100;
    h2 /= 100;
    // A negative first level is moved onto the second: -2 and 3 become 0 and 5.
    if (h1 < 0) {
        h2 -= h1;
        h1 = 0;
    }
    if (h2 != 0 && h1 > 1) h1 = 1;
    // Levels outside 0 to 7 are clamped so the bytes still fit their fields, and valid tells the
    // caller that the result does not meet the demand.
    UCHAR valid = 1, max1, max2;
    if (h1 == 0) max1 = 3;
    else if (h1 <= 3) max1 = 2;
    else if (h1 <= 7) max1 = 3;
    else { h1 = 7; max1 = 3; valid = 0; }
    if (h2 < 0) { h2 = 0; max2 = 3; valid = 0; }
    else if (h2 == 0) max2 = 3;
    else if (h2 <= 3) max2 = 2;
    else if (h2 <= 7) max2 = 4;
    else { h2 = 7; max2 = 4; valid = 0; }
    *pByte1 = static_cast<UCHAR>(h1 | max1 << 4);
    *pByte2 = static_cast<UCHAR>(h2 | max2 << 4);
    *pValid = valid;
    return b->ulStatus;
}

ULONG HSLKRLValidateDualCRTCConfiguration(PHALBOARD b, PHALMODEINFO m1, PHALMODEINFO m2) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLValidateDualCRTCConfiguration");
    ULONG bandwidth = 0;
    for (const HALMODEINFO* m : {m1, m2}) {
        if (!(m->flModeType & kModeOff)) {
            // Clocks are weighted to 32 bpp equivalents: 108000 kHz at 16 bpp counts as 54000. A
            // CRTC that is off adds nothing.
            bandwidth += m->ulPixClock * bytes_per_pixel(m->ulBpp) / 4;
        }
    }
    // Only valid matters here and the two bytes are dropped. It starts at 0, so a calculation that
    // ends before writing it counts as a failure.
    UCHAR p1 = 0, p2 = 0, valid = 0;
    entry<ULONG (*)(PHALBOARD, PHALMODEINFO, PHALMODEINFO, PUCHAR, PUCHAR, PUCHAR)>(b, KRL_HIPRI_DUAL_UNIT)(b, m1, m2, &p1, &p2,
                                                                                                        &valid);
    if (bandwidth > (pins(b, 0x7C) + pins(b, 0x7D)) * 4000u || !valid) {
        report(b, 0xB190A190);
    }
    return hsl_leave(b, "HSLKRLValidateDualCRTCConfiguration");
}
