// The lines of the board's I2C buses: DAC general-purpose I/O bits for buses 0, 1 and 5, and the
// outputs of I2C port expanders on bus 1 for buses 2, 3, 4, 6 and 7.
#include "hollin/hal/src/internal.h"

using namespace hal;

namespace {

constexpr UCHAR kGpioControl = 0x2A;
constexpr UCHAR kGpioData = 0x2B;
constexpr ULONG kExpanderRate = 5000;

struct BusLines {
    bool expander;
    UCHAR clock;  // DAC bit, or expander bit
    UCHAR data;
};

BusLines lines(ULONG bus) {
    switch (bus) {
        case 0: return {false, 3, 1};
        case 1: return {false, 5, 4};
        case 5: return {false, 2, 0};
        case 4: return {true, 1, 0};
        default: return {true, 0, 1};  // 2, 3, 6, 7
    }
}

UCHAR expander_address(PHALBOARD b, ULONG bus) {
    switch (bus) {
        case 2: return 0x74;
        case 3: return 0x44;
        case 4: return 0x40;
        case 6: return b->ucFlatPanelAddr;
        default: return b->ucPortExpanderAddr;
    }
}

void drive_low(PHALBOARD b, UCHAR bit) {
    set_dac(b, kGpioData, dac(b, kGpioData) & ~(1 << bit));
    set_dac(b, kGpioControl, dac(b, kGpioControl) | (1 << bit));
}

void release(PHALBOARD b, UCHAR bit) { set_dac(b, kGpioControl, dac(b, kGpioControl) & ~(1 << bit)); }

UCHAR read_line(PHALBOARD b, UCHAR bit) {
    release(b, bit);
    return (dac(b, kGpioData) >> bit) & 1;
}

// The expander's lines follow the shadow whether or not it acknowledged its address, so the shadow
// always holds what was last asked of every line.
void expander_set(PHALBOARD b, ULONG bus, UCHAR bit, ULONG level) {
    i2c(b, 1, HAL_I2C_WRITE, HAL_I2C_FLAG_START | HAL_I2C_FLAG_ACK, expander_address(b, bus), kExpanderRate);
    stall(b, 500);
    if (level) {
        b->ucI2CExpanderShadow |= 1 << bit;
    } else {
        b->ucI2CExpanderShadow &= ~(1 << bit);
    }
    i2c(b, 1, HAL_I2C_WRITE, HAL_I2C_FLAG_STOP | HAL_I2C_FLAG_NACK, b->ucI2CExpanderShadow, kExpanderRate);
}

UCHAR expander_get(PHALBOARD b, ULONG bus, UCHAR bit) {
    UCHAR value = 0;
    i2c(b, 1, HAL_I2C_WRITE, HAL_I2C_FLAG_START | HAL_I2C_FLAG_ACK, expander_address(b, bus) | 1, kExpanderRate);
    stall(b, 500);
    i2c(b, 1, HAL_I2C_READ, HAL_I2C_FLAG_STOP | HAL_I2C_FLAG_NACK, 0, kExpanderRate, &value);
    return (value >> bit) & 1;
}

void set_line(PHALBOARD b, ULONG bus, bool clock, ULONG level) {
    BusLines l = lines(bus);
    UCHAR bit = clock ? l.clock : l.data;
    if (l.expander) {
        expander_set(b, bus, bit, level);
    } else if (!level) {
        drive_low(b, bit);
    } else {
        release(b, bit);
        if (clock) {
            // A slave may stretch the clock: wait for the line to come up.
            UCHAR up = 0;
            for (int i = 0; i < 201 && !up && !HALIsErrorHeld(b->ulStatus); ++i) {
                stall(b, 10);
                b->ChipJmpTbl.I2CReadClock(b, bus, &up);
            }
        }
    }
}

UCHAR get_line(PHALBOARD b, ULONG bus, bool clock) {
    BusLines l = lines(bus);
    UCHAR bit = clock ? l.clock : l.data;
    return l.expander ? expander_get(b, bus, bit) : read_line(b, bit);
}

enum class Access { Set, Read };

// The four line routines: a bus above 7 reports the routine's own code; otherwise the line is set
// to `level` or read into `out`.
ULONG line_access(PHALBOARD b, ULONG bus, bool clock, Access access, ULONG level, PUCHAR out, ULONG bad_bus) {
    HAL_GUARD(b);
    if (bus > 7) {
        return report(b, bad_bus);
    }
    if (access == Access::Read) {
        *out = get_line(b, bus, clock);
    } else {
        set_line(b, bus, clock, level);
    }
    return b->ulStatus;
}

// Revision-3 boards read bus 0 on DAC bits 2 (clock) and 0 (data), after releasing both of the
// line's bits; other buses read as before.
ULONG get_rev3(PHALBOARD b, ULONG bus, bool clock, PUCHAR level) {
    HAL_GUARD(b);
    if (bus != 0) {
        return clock ? HALGpioReadClock(b, bus, level) : HALGpioReadData(b, bus, level);
    }
    set_dac(b, kGpioControl, dac(b, kGpioControl) & (clock ? ~0x0C : ~0x03));
    *level = (dac(b, kGpioData) >> (clock ? 2 : 0)) & 1;
    return b->ulStatus;
}

}  // namespace

ULONG HALGpioSetClock(PHALBOARD b, ULONG bus, ULONG level) {
    return line_access(b, bus, true, Access::Set, level, nullptr, 0xB080B120);
}
ULONG HALGpioReadClock(PHALBOARD b, ULONG bus, PUCHAR level) {
    return line_access(b, bus, true, Access::Read, 0, level, 0xB080C120);
}
ULONG HALGpioSetData(PHALBOARD b, ULONG bus, ULONG level) {
    return line_access(b, bus, false, Access::Set, level, nullptr, 0xB080E120);
}
ULONG HALGpioReadData(PHALBOARD b, ULONG bus, PUCHAR level) {
    return line_access(b, bus, false, Access::Read, 0, level, 0xB080F120);
}
ULONG HALGpioReadClockRev3(PHALBOARD b, ULONG bus, PUCHAR level) { return get_rev3(b, bus, true, level); }
ULONG HALGpioReadDataRev3(PHALBOARD b, ULONG bus, PUCHAR level) { return get_rev3(b, bus, false, level); }

ULONG HALGpioGetMaxClockRate(PHALBOARD b, ULONG bus, PULONG rate) {
    HAL_GUARD(b);
    if (bus > 7) {
        *rate = 0;
        return report(b, 0xB0811120);
    }
    *rate = 100000;
    return b->ulStatus;
}
