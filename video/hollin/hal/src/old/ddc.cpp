// DDC bus 0 of the older boards: on the RAMDAC's general-purpose pins (clock bit 4, data bit 2 of
// DAC registers 0x2A direction and 0x2B level), or on the 0x33 part's own line registers.
#include "hollin/hal/src/old/old.h"

using namespace hal;
using namespace hal::old;

namespace {

constexpr UCHAR kClockPin = 0x10, kDataPin = 0x04;
constexpr ULONG kClockLine = 0x3F80, kDataLine = 0x3FC0;

// A released clock may be held low by a slave: wait for it, as the I2C engine expects.
void wait_clock_high(PHALBOARD b, ULONG bus) {
    UCHAR up = 0;
    for (int i = 0; i < 201 && !up && !HALIsErrorHeld(b->ulStatus); ++i) {
        stall(b, 10);
        b->ChipJmpTbl.I2CReadClock(b, bus, &up);
    }
}

void pin_set(PHALBOARD b, UCHAR pin, ULONG level) {
    if (!level) {
        set_dac(b, kDacPinLevel, dac(b, kDacPinLevel) & ~pin);
        set_dac(b, kDacPinControl, dac(b, kDacPinControl) | pin);
    } else {
        set_dac(b, kDacPinControl, dac(b, kDacPinControl) & ~pin);
    }
}

UCHAR pin_read(PHALBOARD b, UCHAR pin) {
    set_dac(b, kDacPinControl, dac(b, kDacPinControl) & ~pin);
    return (dac(b, kDacPinLevel) & pin) ? 1 : 0;
}

void line_set(PHALBOARD b, ULONG reg, ULONG level) { wb(b, reg, level ? 1 : 0); }

UCHAR line_read(PHALBOARD b, ULONG reg) {
    wb(b, reg, 1);
    return rb(b, reg) & 1;
}

template <typename Work>
ULONG on_bus0(PHALBOARD b, ULONG bus, ULONG bad_bus, Work work) {
    HAL_GUARD(b);
    if (bus != 0) {
        return report(b, bad_bus);
    }
    work();
    return b->ulStatus;
}

}  // namespace

ULONG HALRdxI2CSetClock(PHALBOARD b, ULONG bus, ULONG level) {
    return on_bus0(b, bus, 0xB160B120, [&] {
        pin_set(b, kClockPin, level);
        if (level) {
            wait_clock_high(b, bus);
        }
    });
}
ULONG HALRdxI2CReadClock(PHALBOARD b, ULONG bus, PUCHAR level) {
    return on_bus0(b, bus, 0xB160C120, [&] { *level = pin_read(b, kClockPin); });
}
ULONG HALRdxI2CSetData(PHALBOARD b, ULONG bus, ULONG level) {
    return on_bus0(b, bus, 0xB160E120, [&] { pin_set(b, kDataPin, level); });
}
ULONG HALRdxI2CReadData(PHALBOARD b, ULONG bus, PUCHAR level) {
    return on_bus0(b, bus, 0xB160F120, [&] { *level = pin_read(b, kDataPin); });
}

ULONG HALRdx33I2CSetClock(PHALBOARD b, ULONG bus, ULONG level) {
    return on_bus0(b, bus, 0xB160B120, [&] {
        line_set(b, kClockLine, level);
        if (level) {
            wait_clock_high(b, bus);
        }
    });
}
ULONG HALRdx33I2CReadClock(PHALBOARD b, ULONG bus, PUCHAR level) {
    return on_bus0(b, bus, 0xB160C120, [&] { *level = line_read(b, kClockLine); });
}
ULONG HALRdx33I2CSetData(PHALBOARD b, ULONG bus, ULONG level) {
    return on_bus0(b, bus, 0xB160E120, [&] { line_set(b, kDataLine, level); });
}
ULONG HALRdx33I2CReadData(PHALBOARD b, ULONG bus, PUCHAR level) {
    return on_bus0(b, bus, 0xB160F120, [&] { *level = line_read(b, kDataLine); });
}

ULONG HALRdxI2CGetMaxClockRate(PHALBOARD b, ULONG bus, PULONG rate) {
    *rate = 0;
    return on_bus0(b, bus, 0xB1611120, [&] { *rate = 100000; });
}
