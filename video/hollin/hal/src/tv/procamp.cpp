// The proc-amp: option bits, deflicker, saturation, hue, brightness and contrast levels, gamma.
#include <algorithm>

#include "hollin/hal/src/tv/jix.h"

using namespace hal;
using namespace hal::jix;

namespace {

// The first value is also slot 0 of the standard 1 rows in kSetATable; the alternative is 2387
// lower.
constexpr ULONG kNtscSubcarrier = 569408543, kNtscSubcarrierAlt = 569406156;

// Tests the board's status and not one call's result, so an error held from an earlier step also
// blocks later updates of the stored record.
bool ok(PHALBOARD b) { return !HALIsErrorHeld(b->ulStatus); }

void write_saturation(PHALBOARD b, ULONG saturation) {
    set_reg(b, 0x20, static_cast<UCHAR>(saturation));
    set_reg(b, 0x22, static_cast<UCHAR>(saturation));
}

}  // namespace

// Bit 0 of the option word becomes bit 3 of register 0x8D. HSLJIXSetGamma uses bit 2 of the same
// register, so both go through modify with a mask for their own bit.
ULONG HSLJIXSetOptionBit(PHALBOARD b, PHALTVPROCAMP pa) {
    HAL_GUARD(b);
    modify(b, 0x8D, static_cast<UCHAR>(~0x08), (pa->flTVOption & 1) ? 0x08 : 0);
    return b->ulStatus;
}

ULONG HSLJIXSetSubcarrierOption(PHALBOARD b, PHALTVPROCAMP pa) {
    HAL_GUARD(b);
    if (tv_standard(b) == 1) {
        write_packed(b, 0x00, (pa->flTVOption & 2) ? kNtscSubcarrierAlt : kNtscSubcarrier, 32);
    }
    return b->ulStatus;
}

ULONG HSLJIXSetColorOff(PHALBOARD b, PHALTVPROCAMP pa) {
    HAL_GUARD(b);
    // The saturation comes from pa even when the caller selected the option field alone, so pa
    // must carry a usable value.
    write_saturation(b, (pa->flTVOption & 4) ? 0 : pa->ulSaturation);
    return b->ulStatus;
}

ULONG HSLJIXSetDeflicker(PHALBOARD b, PHALTVPROCAMP pa) {
    HAL_GUARD(b);
    static const UCHAR kFilter[] = {0x00, 0xB1, 0xA2};
    // Settings above 2 are treated as 2, which keeps the index inside the table.
    set_reg(b, 0x93, kFilter[std::min<ULONG>(pa->ulDeflicker, 2)]);
    return b->ulStatus;
}

ULONG HSLJIXSetSaturation(PHALBOARD b, PHALTVPROCAMP pa) {
    HAL_GUARD(b);
    // Tests the stored options, not those in pa. HSLJIXSetTVProcAmp stores new options first, so
    // colour switched off in the same call keeps the saturation registers at 0.
    if (!(b->TVProcAmp.flTVOption & 4)) {
        write_saturation(b, pa->ulSaturation);
    }
    return b->ulStatus;
}

ULONG HSLJIXSetHue(PHALBOARD b, PHALTVPROCAMP pa) {
    HAL_GUARD(b);
    set_reg(b, 0x25, static_cast<UCHAR>(pa->ulHue));
    return b->ulStatus;
}

// Scales brightness to a centre a and contrast to a half swing c, with the kind 2 row as full
// scale. For standard 0, variant 4, brightness 87 and contrast 121 of 255: a = 403 * 87 / 255 +
// 255 = 392 and c = 201 * 121 / 255 + 64 = 159, so high is 551 and low is 233, raised to 255.
ULONG HSLJIXRefreshLevels(PHALBOARD b, PHALTVPROCAMP pa) {
    HAL_GUARD(b);
    ULONG levels[5] = {};
    HALTVPROCAMP most{};
    call(b, kGetLevels, ULONG{tv_standard(b)}, PULONG{levels});
    call(b, kGetTVProcAmp, &most, ULONG{tv_standard(b)}, ULONG{2});
    // A failed lookup leaves most zeroed; leaving here avoids a division by zero and keeps the
    // level registers as they were.
    if (!ok(b) || most.ulBrightness == 0 || most.ulContrast == 0) {
        return b->ulStatus;
    }
    LONG l0 = static_cast<LONG>(levels[0]), l1 = static_cast<LONG>(levels[1]), l2 = static_cast<LONG>(levels[2]),
         l3 = static_cast<LONG>(levels[3]), l4 = static_cast<LONG>(levels[4]);
    // The caller's record holds whole words: the products take 64 bits.
    LONGLONG a = LONGLONG{l1 - l3 - l2 - l0} * static_cast<LONG>(pa->ulBrightness) /
                     static_cast<LONG>(most.ulBrightness) + l0;
    LONGLONG c = LONGLONG{((l1 - l0) >> 1) - l3} * static_cast<LONG>(pa->ulContrast) /
                     static_cast<LONG>(most.ulContrast) + l3;
    LONGLONG high = std::min<LONGLONG>(l1, a + c);
    LONGLONG low = a - c >= l0 ? a - c : l0;
    // l4 is added after the limits, so it shifts all three levels alike; in kLevels it is 0 except
    // for variant 5.
    write_packed(b, 0x10, static_cast<ULONG>(l0 + l4), 10);
    write_packed(b, 0x0E, static_cast<ULONG>(low + l4), 10);
    write_packed(b, 0x1E, static_cast<ULONG>(high + l4), 10);
    return b->ulStatus;
}

ULONG HSLJIXSetBrightnessContrast(PHALBOARD b, PHALTVPROCAMP pa) {
    HAL_GUARD(b);
    return call(b, kRefreshLevels, pa);
}

ULONG HSLJIXSetGamma(PHALBOARD b, PHALTVPROCAMP pa) {
    HAL_GUARD(b);
    ULONG g[14] = {};
    call(b, kGetGammaEntry, pa->ulGamma, PULONG{g});
    // Keys from 10 up leave register 0x83 untouched. Key 4 has g[6] = 121, which is written as
    // 0xF9.
    if (pa->ulGamma < 10) {
        set_reg(b, 0x83, static_cast<UCHAR>((g[6] & 0x7F) | 0x80));
    }
    set_reg(b, 0x84, static_cast<UCHAR>(g[10]));
    set_reg(b, 0x85, static_cast<UCHAR>(g[13]));
    set_reg(b, 0x86, static_cast<UCHAR>((g[0] << 4) | (g[2] & 0x0F)));
    set_reg(b, 0x87, static_cast<UCHAR>((((g[3] << 1) | (g[1] & 4)) << 3) | (g[4] & 7)));
    set_reg(b, 0x88, static_cast<UCHAR>((((g[7] << 1) | (g[1] & 2)) << 3) | (g[8] & 7)));
    set_reg(b, 0x89, static_cast<UCHAR>((((g[11] << 1) | (g[1] & 1)) << 3) | (g[12] & 7)));
    set_reg(b, 0x8A, static_cast<UCHAR>(g[5]));
    set_reg(b, 0x8B, static_cast<UCHAR>(g[9]));
    bool curve = pa->ulGamma != 0 && pa->ulGamma != 10;
    modify(b, 0x8D, static_cast<UCHAR>(~0x04), curve ? 0x04 : 0);
    return b->ulStatus;
}

ULONG HSLJIXSetTVProcAmp(PHALBOARD b, PHALTVPROCAMP pa, ULONG fields) {
    HAL_GUARD(b);
    if (!has_encoder(b)) {
        return report(b, 0xB0601060);
    }
    // Zero selects all seven fields.
    ULONG f = fields == 0 ? 0x7F : fields;
    HALTVPROCAMP& now = b->TVProcAmp;
    if (f & 0x01) {
        call(b, kSetOptionBit, pa);
        call(b, kSetSubcarrierOption, pa);
        call(b, kSetColorOff, pa);
        if (ok(b)) now.flTVOption = pa->flTVOption;
    }
    if (f & 0x02) {
        call(b, kSetDeflicker, pa);
        if (ok(b)) now.ulDeflicker = pa->ulDeflicker;
    }
    if (f & 0x04) {
        call(b, kSetSaturation, pa);
        if (ok(b)) now.ulSaturation = pa->ulSaturation;
    }
    if (f & 0x20) {
        call(b, kSetHue, pa);
        if (ok(b)) now.ulHue = pa->ulHue;
    }
    if (f & 0x18) {
        // When one level is the sole field selected, the other comes from the stored record,
        // because both feed the same registers. This writes into the caller's record.
        if (fields == 0x08) pa->ulContrast = now.ulContrast;
        if (fields == 0x10) pa->ulBrightness = now.ulBrightness;
        call(b, kSetBrightnessContrast, pa);
        if (ok(b)) {
            now.ulBrightness = pa->ulBrightness;
            now.ulContrast = pa->ulContrast;
        }
    }
    if (f & 0x40) {
        call(b, kSetGamma, pa);
        if (ok(b)) now.ulGamma = pa->ulGamma;
    }
    return b->ulStatus;
}
