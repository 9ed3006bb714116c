// Encoder access (I2C with retry, or the integrated encoder behind two DAC registers), register
// packing, the port expander, the sync line and the small register routines.
#include "hollin/hal/src/tv/jix.h"

using namespace hal;
using namespace hal::jix;

namespace {

// Reaches the encoder's registers either over I2C or, when the encoder id byte is zero on an
// integrated chip, through a DAC index and data pair. The single-register, 16-bit and packed
// helpers all end in HSLJIXReadEncoder or HSLJIXWriteEncoder, which pick the path. Routines that
// have a table entry are called through it, so a replaced entry also takes effect for the code
// here. Results collect in the board's ulStatus, which most routines return. The register sets are
// fetched for the current standard first and written afterwards, with updates held around the
// writes.
constexpr ULONG kBus = 1, kRate = 100000;
constexpr UCHAR kDacTvIndex = 0x87, kDacTvData = 0x88;

// Issues one I2C step for one byte; callers take any non-zero result as a failure and stop the
// transfer.
ULONG send(PHALBOARD b, ULONG command, ULONG flags, UCHAR data = 0, UCHAR* out = nullptr) {
    return i2c(b, kBus, command, flags, data, kRate, out);
}

// Sends the address with its low bit set, then the register index, then reads. Only the last byte
// carries 0x22 instead of 0x10, so a one-byte read uses 0x22 at once.
bool read_once(PHALBOARD b, UCHAR index, PUCHAR bytes, ULONG count) {
    if (send(b, HAL_I2C_WRITE, 0x11, b->ucTVEncoderAddr | 1) || send(b, HAL_I2C_WRITE, 0x10, index)) {
        return false;
    }
    for (ULONG i = 0; i < count; ++i) {
        if (send(b, HAL_I2C_READ, i + 1 == count ? 0x22 : 0x10, 0, &bytes[i])) {
            return false;
        }
    }
    return true;
}

bool write_once(PHALBOARD b, UCHAR index, const UCHAR* bytes, ULONG count) {
    if (send(b, HAL_I2C_WRITE, 0x11, b->ucTVEncoderAddr) || send(b, HAL_I2C_WRITE, 0x10, index)) {
        return false;
    }
    for (ULONG i = 0; i < count; ++i) {
        if (send(b, HAL_I2C_WRITE, i + 1 == count ? 0x02 : 0x10, bytes[i])) {
            return false;
        }
    }
    return true;
}

// Three attempts, each from a clear status; a warning ends them like success.
template <typename Attempt>
ULONG with_retry(PHALBOARD b, Attempt attempt) {
    // The outcome is judged by ulStatus alone, so an attempt has to report its failure there to be
    // repeated. Clearing the status first keeps the error of a failed attempt from spoiling a
    // later good one.
    for (int i = 0; i < 3; ++i) {
        b->ulStatus = 0;
        attempt();
        if (!HALIsErrorHeld(b->ulStatus)) {
            break;
        }
    }
    return b->ulStatus;
}

// Device 0x7B47 counts only from revision 0x80 on, 0x7B63 at any revision.
bool integrated_chip(PHALBOARD b) {
    ULONG d = device_id(b);
    return (d == 0x7B47 && b->ulChipRev >= 0x80) || d == 0x7B63;
}

void line(PHALBOARD b, ULONG level) { call(b, kSetSyncLine, level); }

}  // namespace

// The zero start value is what the caller gets if the read fails before storing a byte; the error
// itself is only in ulStatus.
UCHAR hal::jix::reg(PHALBOARD b, UCHAR index) {
    UCHAR v = 0;
    HSLJIXReadEncoder(b, index, &v, 1);
    return v;
}
void hal::jix::set_reg(PHALBOARD b, UCHAR index, UCHAR value) { HSLJIXWriteEncoder(b, index, &value, 1); }
ULONG hal::jix::reg16(PHALBOARD b, UCHAR index) {
    UCHAR v[2] = {};
    HSLJIXReadEncoder(b, index, v, 2);
    return v[0] | static_cast<ULONG>(v[1]) << 8;
}
// 0x06B2 puts 0xB2 at index and 0x06 at index + 1, the opposite order to write_packed.
void hal::jix::set_reg16(PHALBOARD b, UCHAR index, ULONG value) {
    UCHAR v[2] = {static_cast<UCHAR>(value), static_cast<UCHAR>(value >> 8)};
    HSLJIXWriteEncoder(b, index, v, 2);
}
void hal::jix::write_packed(PHALBOARD b, UCHAR index, ULONG value, ULONG format) {
    UCHAR bytes[4] = {};
    // This entry takes no board and returns nothing, so the call helper's signature does not fit
    // and the cast is spelled out.
    reinterpret_cast<VOID (*)(ULONG, ULONG, PUCHAR)>(b->pTVEncTbl->aEntry[kValueToBytes])(value, format, bytes);
    // The byte count must agree with what the packing routine fills: formats 10, 11, 15 and 16
    // take two bytes.
    ULONG count = format == 8 ? 1 : format == 32 ? 4 : 2;
    HSLJIXWriteEncoder(b, index, bytes, count);
}

ULONG HSLJIXReadRegisters(PHALBOARD b, UCHAR index, PUCHAR bytes, ULONG count) {
    HAL_GUARD(b);
    return with_retry(b, [&] {
        if (!read_once(b, index, bytes, count)) {
            // Ends the broken transfer with the flags of a last read byte before reporting, since
            // the next attempt begins again with the address.
            send(b, HAL_I2C_NULL, 0x22);
            report(b, 0xB0401121);
        }
    });
}

ULONG HSLJIXWriteRegisters(PHALBOARD b, UCHAR index, PUCHAR bytes, ULONG count) {
    HAL_GUARD(b);
    return with_retry(b, [&] {
        if (!write_once(b, index, bytes, count)) {
            send(b, HAL_I2C_NULL, 0x02);
            report(b, 0xB0402121);
        }
    });
}

ULONG HSLJIXReadEncoder(PHALBOARD b, UCHAR index, PUCHAR bytes, ULONG count) {
    HAL_GUARD(b);
    // A non-zero id byte means an external encoder on I2C; with a zero id only an integrated chip
    // is left, and anything else is an error.
    if (encoder_rev(b) != 0) {
        return call(b, kReadRegisters, index, bytes, count);
    }
    if (!integrated_chip(b)) {
        return report(b, 0xB1B02060);
    }
    for (ULONG i = 0; i < count; ++i) {
        // The index is written anew for every byte and wraps within eight bits, so 0xFF is
        // followed by 0x00.
        set_dac(b, kDacTvIndex, static_cast<UCHAR>(index + i));
        bytes[i] = dac(b, kDacTvData);
    }
    return b->ulStatus;
}

ULONG HSLJIXWriteEncoder(PHALBOARD b, UCHAR index, PUCHAR bytes, ULONG count) {
    HAL_GUARD(b);
    if (encoder_rev(b) != 0) {
        return call(b, kWriteRegisters, index, bytes, count);
    }
    if (!integrated_chip(b)) {
        return report(b, 0xB1B01060);
    }
    for (ULONG i = 0; i < count; ++i) {
        set_dac(b, kDacTvIndex, static_cast<UCHAR>(index + i));
        set_dac(b, kDacTvData, bytes[i]);
        // Selects the register again so that the read-back does not depend on what the data write
        // did to the index. The first mismatch ends the routine with the remaining bytes
        // unwritten.
        set_dac(b, kDacTvIndex, static_cast<UCHAR>(index + i));
        if (dac(b, kDacTvData) != bytes[i]) {
            return report(b, 0xB1B01220);
        }
    }
    return b->ulStatus;
}

// Splits a value with the high part first and the low 2, 3 or 7 bits in a byte of their own.
// Format 10 turns 0x2A3 into 0xA8 and 0x03. An unknown format leaves the output untouched.
VOID HSLJIXValueToBytes(ULONG v, ULONG format, PUCHAR out) {
    switch (format) {
        case 8: out[0] = static_cast<UCHAR>(v); break;
        case 10: out[0] = static_cast<UCHAR>(v >> 2); out[1] = v & 3; break;
        case 11: out[0] = static_cast<UCHAR>(v >> 3); out[1] = v & 7; break;
        case 15: out[0] = static_cast<UCHAR>(v >> 7); out[1] = v & 0x7F; break;
        case 16: out[0] = static_cast<UCHAR>(v >> 8); out[1] = static_cast<UCHAR>(v); break;
        case 32:
            for (int i = 0; i < 4; ++i) out[i] = static_cast<UCHAR>(v >> (24 - 8 * i));
            break;
        default: break;
    }
}

// Inverse of HSLJIXValueToBytes: 0xA8 and 0x03 in format 10 give 0xA8 * 4 + 3 = 0x2A3. The low
// byte is added unmasked, so it must already be within its 2, 3 or 7 bits.
VOID HSLJIXBytesToValue(const UCHAR* in, ULONG format, PULONG v) {
    switch (format) {
        case 8: *v = in[0]; break;
        case 10: *v = in[0] * 4u + in[1]; break;
        case 11: *v = in[0] * 8u + in[1]; break;
        case 15: *v = (static_cast<ULONG>(in[0]) << 7) + in[1]; break;
        case 16: *v = (static_cast<ULONG>(in[0]) << 8) + in[1]; break;
        case 32: *v = static_cast<ULONG>(in[0]) << 24 | in[1] << 16 | in[2] << 8 | in[3]; break;
        default: break;
    }
}

ULONG HSLJIXReadExpander(PHALBOARD b, PUCHAR value) {
    HAL_GUARD(b);
    *value = 0;
    // Builds its own request instead of using send because the request's status decides whether
    // the data byte counts; a failed read yields 0. No register index is sent, the byte follows
    // the address directly.
    HALI2CREQUEST r{};
    if (send(b, HAL_I2C_WRITE, 0x11, b->ucPortExpanderAddr | 1) == 0) {
        r.Command = HAL_I2C_READ;
        r.Flags = 0x22;
        r.ClockRate = kRate;
        HALI2CAccess(b, kBus, &r);
        *value = r.Status == HAL_I2C_OK ? r.Data : 0;
    }
    return b->ulStatus;
}

ULONG HSLJIXWriteExpander(PHALBOARD b, UCHAR value) {
    HAL_GUARD(b);
    if (send(b, HAL_I2C_WRITE, 0x11, b->ucPortExpanderAddr) == 0) {
        HALI2CREQUEST r{};
        r.Command = HAL_I2C_WRITE;
        r.Flags = 0x22;
        r.Data = value;
        r.ClockRate = kRate;
        HALI2CAccess(b, kBus, &r);
    }
    return b->ulStatus;
}

ULONG HSLJIXSetSyncLine(PHALBOARD b, ULONG level) {
    HAL_GUARD(b);
    if (!has_encoder(b)) {
        return report(b, 0xB071A060);
    }
    modify(b, 0x8C, static_cast<UCHAR>(~0x40), 0);
    // Bit 4 is set for both levels and bit 5 carries the level, which is the bit HSLJIXGetSyncLine
    // reads back as 0 or 0x20.
    modify(b, 0xB9, static_cast<UCHAR>(~0x20), level ? 0x30 : 0x10);
    return b->ulStatus;
}

ULONG HSLJIXGetSyncLine(PHALBOARD b, PULONG level) {
    HAL_GUARD(b);
    if (!has_encoder(b)) {
        return report(b, 0xB071D060);
    }
    *level = reg(b, 0xB9) & 0x20;
    return b->ulStatus;
}

ULONG HSLJIXPulseSyncLine(PHALBOARD b, ULONG pulse) {
    HAL_GUARD(b);
    // Starts low in either case. A non-zero argument then gives four rises, 1 0 1 0 1 0 1, and
    // leaves the line high; zero leaves it low.
    line(b, 0);
    if (pulse) {
        for (int i = 0; i < 4; ++i) {
            line(b, 1);
            if (i < 3) line(b, 0);
        }
    }
    return b->ulStatus;
}

ULONG HSLJIXSynchPol(PHALBOARD b, ULONG a, ULONG c) {
    HAL_GUARD(b);
    if (!(b->flFeatures & 0x100)) {
        // Number of low-high pulses for the pair: both zero gives 2, only c set 1, only a set 3,
        // both set 0. The line is raised beforehand, so each pulse is a full fall and rise.
        ULONG n = !a ? (!c ? 2 : 1) : (!c ? 3 : 0);
        line(b, 1);
        wd(b, 0x1E40, 2);
        stall(b, 10000);
        wd(b, 0x1E40, 0);
        stall(b, 10000);
        for (ULONG i = 0; i < n; ++i) {
            line(b, 0);
            line(b, 1);
        }
    } else {
        UCHAR v = 0;
        // Reads the expander first so that its other bits survive; bits 3 and 4 are set when their
        // argument is zero.
        call(b, kReadExpander, &v);
        v = static_cast<UCHAR>(a ? v & ~0x08 : v | 0x08);
        v = static_cast<UCHAR>(c ? v & ~0x10 : v | 0x10);
        call(b, kWriteExpander, v);
    }
    return hsl_leave(b, "HSLJIXSynchPol");
}

ULONG HSLJIXRestartEncoder(PHALBOARD b) {
    HAL_GUARD(b);
    ULONG level = 0;
    // Saved before the first pulse, which leaves the line high; the last pulse call brings the old
    // level back.
    call(b, kGetSyncLine, &level);
    call(b, kPulseSyncLine, ULONG{1});
    set_reg(b, 0x8E, 0xFF);
    set_reg(b, 0x8F, 0x1E);
    set_reg(b, 0xC6, 1);
    call(b, kPulseSyncLine, level);
    return b->ulStatus;
}

ULONG HSLJIXResetOutputControl(PHALBOARD b) {
    HAL_GUARD(b);
    set_reg(b, 0x95, 0x20);
    return b->ulStatus;
}

ULONG HSLJIXSetUpdateHold(PHALBOARD b, ULONG flag) {
    HAL_GUARD(b);
    // The sense is inverted: 0 starts the hold by writing 1, and 1 ends it by writing 0.
    set_reg(b, 0x3E, flag ? 0 : 1);
    return b->ulStatus;
}

ULONG HSLJIXSetRegisterB3(PHALBOARD b, ULONG flag) {
    HAL_GUARD(b);
    set_reg(b, 0xB3, flag ? 1 : 0);
    return b->ulStatus;
}

ULONG HSLJIXStrobeD4(PHALBOARD b) {
    HAL_GUARD(b);
    set_reg(b, 0xD4, 1);
    set_reg(b, 0xD4, 0);
    return b->ulStatus;
}

ULONG HSLJIXWritePll(PHALBOARD b, PULONG r) {
    HAL_GUARD(b);
    // Takes the first three entries of a timing record, low byte only, into 0x80 to 0x82.
    for (UCHAR i = 0; i < 3; ++i) {
        set_reg(b, static_cast<UCHAR>(0x80 + i), static_cast<UCHAR>(r[i]));
    }
    return b->ulStatus;
}

namespace {

struct Target {
    UCHAR index;
    UCHAR format;
};
// The order matches the values of the set, entry by entry: values 2, 4 and 7 go to 0x2C, 0x0A and
// 0x31, which the YUV mode on CRTC2 relies on when it replaces them.
constexpr Target kSetARegs[kSetA] = {{0x00, 32}, {0x04, 8},  {0x2C, 8},  {0x08, 8},  {0x0A, 8},  {0x09, 8},
                                     {0x29, 8},  {0x31, 11}, {0x17, 10}, {0x0B, 8},  {0x0C, 8},  {0x35, 8},
                                     {0x10, 10}, {0x0E, 10}, {0x1E, 10}, {0x20, 8},  {0x22, 8},  {0x25, 8},
                                     {0x34, 8}};
// Register 0x35 is in set A too, so the value from set B stays when B is written second.
constexpr Target kSetBRegs[kSetB] = {{0x33, 8},  {0x19, 8},  {0x12, 8},  {0x3B, 8},  {0x13, 8},  {0x39, 8},
                                     {0x1D, 8},  {0x3A, 8},  {0x24, 8},  {0x14, 8},  {0x15, 8},  {0x16, 8},
                                     {0x2D, 15}, {0x2F, 15}, {0x1A, 8},  {0x1B, 8},  {0x1C, 8},  {0x23, 8},
                                     {0x26, 8},  {0x28, 8},  {0x27, 8},  {0x21, 8},  {0x2A, 10}, {0x35, 8},
                                     {0x3C, 10}, {0x37, 8},  {0x38, 8}};

// N comes from the table, so the values array must hold at least that many entries.
template <size_t N>
void write_set(PHALBOARD b, const Target (&targets)[N], const ULONG* values) {
    for (size_t i = 0; i < N; ++i) {
        write_packed(b, targets[i].index, values[i], targets[i].format);
    }
}

}  // namespace

ULONG HSLJIXWriteStandardSetA(PHALBOARD b, PULONG values) {
    HAL_GUARD(b);
    write_set(b, kSetARegs, values);
    return b->ulStatus;
}

ULONG HSLJIXWriteStandardSetB(PHALBOARD b, PULONG values) {
    HAL_GUARD(b);
    write_set(b, kSetBRegs, values);
    return b->ulStatus;
}

ULONG HSLJIXProgramStandardSets(PHALBOARD b) {
    HAL_GUARD(b);
    ULONG a[kSetA] = {}, c[kSetB] = {};
    // The ULONG braces matter: call builds the function type from its argument types, so a plain 0
    // would call the entry as if it took an int.
    call(b, kSetUpdateHold, ULONG{0});
    call(b, kGetStandardSetA, ULONG{tv_standard(b)}, a);
    call(b, kGetStandardSetB, ULONG{tv_standard(b)}, ULONG{0}, c);
    call(b, kWriteStandardSetA, a);
    call(b, kWriteStandardSetB, c);
    call(b, kSetUpdateHold, ULONG{1});
    return b->ulStatus;
}

// Does not hold updates itself; callers that need the sets to take effect together hold before it
// and release after their own writes.
void hal::jix::program_sets(PHALBOARD b) {
    ULONG a[kSetA] = {}, c[kSetB] = {};
    call(b, kGetStandardSetA, ULONG{tv_standard(b)}, a);
    call(b, kGetStandardSetB, ULONG{tv_standard(b)}, ULONG{0}, c);
    call(b, kRestartEncoder);
    call(b, kWriteStandardSetA, a);
    call(b, kWriteStandardSetB, c);
}

void hal::jix::chip_route(PHALBOARD b, ULONG n) {
    b->ChipJmpTbl.ControlQAFCPort(b, n);
    b->ChipJmpTbl.RoutePixelClock(b, n);
}

void hal::jix::reapply(PHALBOARD b) {
    // Works from a copy, so anything the routine stores in the board's values cannot change its
    // own input midway.
    HALTVPROCAMP current = b->TVProcAmp;
    call(b, kSetTVProcAmp, &current, ULONG{0});
    call(b, kSetTVCableType, ULONG{tv_cable(b)});
}
