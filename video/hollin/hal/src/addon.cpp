// Table 8: detection of the optional devices on bus 1 and on the feature port, the audio
// processor's set-up and the flat-panel clock word.
#include "hollin/hal/src/internal.h"

using namespace hal;

namespace {

// The probes and the audio routines below all go through bus 1 at this one rate, by way of the
// small helpers that follow.
constexpr ULONG kBus = 1;
constexpr ULONG kRate = 5000;

// These helpers return zero on success. The callers chain them with &&, so the first byte that
// fails ends the transfer and the later ones are not sent.
ULONG write_start(PHALBOARD b, UCHAR v) { return i2c(b, kBus, HAL_I2C_WRITE, 0x11, v, kRate); }
ULONG write(PHALBOARD b, UCHAR v) { return i2c(b, kBus, HAL_I2C_WRITE, 0x10, v, kRate); }
ULONG write_stop(PHALBOARD b, UCHAR v) { return i2c(b, kBus, HAL_I2C_WRITE, 0x12, v, kRate); }
ULONG read_last(PHALBOARD b, UCHAR* v) { return i2c(b, kBus, HAL_I2C_READ, 0x22, 0, kRate, v); }

// After a failed attempt: stop and let the bus settle before the next address.
void abandon(PHALBOARD b) {
    i2c(b, kBus, HAL_I2C_NULL, 0x22, 0, kRate);
    stall(b, 500);
}

// Only sets a bit and never clears its partner. The probes clear both bits of a pair with a
// two-bit mask when nothing is found.
void flag(PHALBOARD b, bool alt, ULONG plain, ULONG other) {
    b->flFeatures |= alt ? other : plain;
}

ULONG HALProbeTVEncoder(PHALBOARD b, PUCHAR found) {
    HAL_GUARD(b);
    *found = 0;
    // The probe goes out with bit 0 set (0x37, then 0x35), but the address kept for later use has
    // it clear (0x36 or 0x34). The first device that answers ends the search.
    for (UCHAR a : {0x36, 0x34}) {
        UCHAR id = 0;
        if (write_start(b, a | 1) == 0 && write(b, 0xB2) == 0 && read_last(b, &id) == 0) {
            // Hint bit 0 picks feature bit 8 instead of bit 7.
            flag(b, b->ucAddOnHint & 1, 1u << 7, 1u << 8);
            b->ucTVEncoderAddr = a;
            b->ucTVEncoderIdByte = id;
            *found = 1;
            return b->ulStatus;
        }
        abandon(b);
    }
    // With no encoder found, both feature bits, the address and the id byte are reset, so no
    // result of an earlier scan survives.
    b->flFeatures &= ~(3u << 7);
    b->ucTVEncoderAddr = 0;
    b->ucTVEncoderIdByte = 0;
    return b->ulStatus;
}

ULONG HALProbeVideoDevice(PHALBOARD b, PUCHAR found) {
    HAL_GUARD(b);
    *found = 0;
    // The device must accept a write of 0 and then return a byte on its read address. The byte in
    // `v` is dropped; only the success of the transfers counts.
    for (UCHAR a : {0xD8, 0xDA, 0xDC, 0xDE}) {
        UCHAR v = 0;
        if (write_start(b, a) == 0 && write_stop(b, 0) == 0 && write_start(b, a | 1) == 0 &&
            i2c(b, kBus, HAL_I2C_READ, HAL_I2C_FLAG_STOP, 0, kRate, &v) == 0) {
            b->ucVideoDeviceAddr = a;
            // The kind follows from the address alone: 0xDA and 0xDC give 1, 0xD8 and 0xDE give 0.
            // Both flag routines below rely on it.
            b->ucVideoDeviceKind = (a == 0xDA || a == 0xDC) ? 1 : 0;
            *found = 1;
            return b->ulStatus;
        }
        abandon(b);
    }
    b->ucVideoDeviceAddr = 0;
    b->ucVideoDeviceKind = 0;
    return b->ulStatus;
}

// Makes no bus access: it turns the address and kind left by HALProbeVideoDevice into feature bit
// 5 (kind 1) or bit 6 (kind 0), so the probe has to run first.
ULONG HALVideoDeviceFlagsA(PHALBOARD b, PUCHAR found) {
    HAL_GUARD(b);
    *found = 0;
    if (b->ucVideoDeviceAddr == 0) {
        b->flFeatures &= ~(3u << 5);
        return b->ulStatus;
    }
    *found = 1;
    b->flFeatures |= b->ucVideoDeviceKind == 1 ? 1u << 5 : 1u << 6;
    return b->ulStatus;
}

// A second reading of the same probe result, into bits 9 and 10. Kind 0 sets bit 10. Kind 1 sets
// bit 9 only while hint bit 2 is clear; with the hint set, the flags stay as they are and `found`
// stays 0.
ULONG HALVideoDeviceFlagsB(PHALBOARD b, PUCHAR found) {
    HAL_GUARD(b);
    *found = 0;
    if (b->ucVideoDeviceAddr == 0) {
        b->flFeatures &= ~(3u << 9);
    } else if (b->ucVideoDeviceKind == 0) {
        b->flFeatures |= 1u << 10;
        *found = 1;
    } else if (!(b->ucAddOnHint & 4)) {
        b->flFeatures |= 1u << 9;
        *found = 1;
    }
    return b->ulStatus;
}

ULONG HALProbeTransmitter(PHALBOARD b, PUCHAR found) {
    HAL_GUARD(b);
    *found = 0;
    UCHAR v = 0;
    b->ulTransmitterId = 0;
    if (write_start(b, 0x70) == 0 && write(b, 0) == 0 && write_start(b, 0x71) == 0 && read_last(b, &v) == 0) {
        // The address is stored before the id is read through the DAC output table and is taken
        // back below if the id is not accepted.
        b->ucFlatPanelAddr = 0x70;
        ULONG id = 0;
        b->pDacOutTbl->TransmitterReadId(b, &id);
        // Only these two ids are accepted. Any other value becomes 0, which the next test treats
        // the same as no answer on the bus.
        b->ulTransmitterId = (id == 0x40001 || id == 0x60001) ? id : 0;
    }
    if (b->ulTransmitterId == 0) {
        b->ucFlatPanelAddr = 0;
        b->flFeatures &= ~(3u << 13);
        return b->ulStatus;
    }
    flag(b, b->ucAddOnHint & 0x40, 1u << 13, 1u << 14);
    *found = 1;
    return b->ulStatus;
}

ULONG HALProbeFlatPanel(PHALBOARD b, PUCHAR found) {
    HAL_GUARD(b);
    *found = 0;
    // Panels at these addresses are tried before the transmitter. A hit clears ulTransmitterId, so
    // a nonzero id means the transmitter at 0x70 was the device found.
    for (UCHAR a : {0x44, 0x74, 0x4C, 0x4E}) {
        UCHAR v = 0;
        if (write_start(b, a | 1) == 0 && read_last(b, &v) == 0) {
            b->ucFlatPanelAddr = a;
            flag(b, b->ucAddOnHint & 0x40, 1u << 13, 1u << 14);
            b->ulTransmitterId = 0;
            *found = 1;
            return b->ulStatus;
        }
        abandon(b);
    }
    // No panel answered, so the transmitter probe decides the result, writes `found`, and clears
    // feature bits 13 and 14 if it finds nothing either.
    return b->pAddOnTbl->ProbeTransmitter(b, found);
}

ULONG HALProbeAudioProcessor(PHALBOARD b, PUCHAR found) {
    HAL_GUARD(b);
    *found = 0;
    for (UCHAR a : {0x80, 0x84, 0x88}) {
        ULONG id = 0;
        // The return value is the board status, not the outcome of the read, so a nonzero id is
        // what marks a processor as present.
        HALAudioReadId(b, a, &id);
        if (id) {
            b->ucAudioAddr = a;
            b->ulAudioId = id;
            *found = 1;
            return b->ulStatus;
        }
    }
    b->ucAudioAddr = 0;
    b->ulAudioId = 0;
    return b->ulStatus;
}

ULONG HALProbeFeaturePort(PHALBOARD b, PUCHAR found) {
    HAL_GUARD(b);
    *found = 0;
    // Without hint bit 1 the port counts as absent, and none of its registers are touched.
    if (!(b->ucAddOnHint & 2)) {
        b->flFeatures &= ~(3u << 11);
        return b->ulStatus;
    }
    // Bit 0 of 0x3E40 is raised around each change to 0x3E43 and dropped afterwards; keep that
    // bracket when adding steps.
    wb(b, 0x3E40, rb(b, 0x3E40) | 1);
    wb(b, 0x3E43, rb(b, 0x3E43) & ~4);
    wb(b, 0x3E40, rb(b, 0x3E40) & ~1);
    set_dac(b, 0x2A, dac(b, 0x2A) & ~0x40);
    // DAC register 0x2B bit 6 is read after bit 6 of 0x2A has been cleared. A set bit here means
    // nothing is attached.
    if (dac(b, 0x2B) & 0x40) {
        b->flFeatures &= ~(3u << 11);
        return b->ulStatus;
    }
    b->flFeatures |= 1u << 12;
    *found = 1;
    // On a hit, bit 6 of 0x3E43 is pulsed high and then low, again inside the 0x3E40 bracket.
    wb(b, 0x3E40, rb(b, 0x3E40) | 1);
    wb(b, 0x3E43, rb(b, 0x3E43) | 0x40);
    wb(b, 0x3E43, rb(b, 0x3E43) & ~0x40);
    wb(b, 0x3E40, rb(b, 0x3E40) & ~1);
    return b->ulStatus;
}

ULONG HALProbeTuner(PHALBOARD b, PUCHAR found) {
    HAL_GUARD(b);
    *found = 0;
    for (UCHAR a : {0xC0, 0xC2, 0xC4, 0xC6}) {
        UCHAR v = 0;
        // Writes a 0 and then starts again on the read address without a stop in between; a byte
        // must come back for the tuner to count.
        if (write_start(b, a) == 0 && write(b, 0) == 0 && write_start(b, a | 1) == 0 && read_last(b, &v) == 0) {
            flag(b, b->ucAddOnHint & 0x10, 1u << 15, 1u << 16);
            b->ucTunerAddr = a;
            *found = 1;
            return b->ulStatus;
        }
        abandon(b);
    }
    b->flFeatures &= ~(3u << 15);
    b->ucTunerAddr = 0;
    return b->ulStatus;
}

// Asks on the read address 0x41 but stores 0x40. HALGenericScan does not call this probe; it is
// reached through its own table slot.
ULONG HALProbePortExpander(PHALBOARD b, PUCHAR found) {
    HAL_GUARD(b);
    *found = 0;
    UCHAR v = 0;
    if (write_start(b, 0x41) == 0 && read_last(b, &v) == 0) {
        b->flFeatures |= 1u << 18;
        b->ucPortExpanderAddr = 0x40;
        *found = 1;
    } else {
        b->flFeatures &= ~(1u << 18);
        b->ucPortExpanderAddr = 0;
    }
    return b->ulStatus;
}

// Goes through the board's table rather than calling the probes directly, so a replaced entry
// takes effect here. `found` ends up nonzero if at least one of the merged probes found its
// device.
ULONG HALGenericScan(PHALBOARD b, PUCHAR found) {
    HAL_GUARD(b);
    const HALADDONTBL* t = b->pAddOnTbl;
    UCHAR any = 0, f = 0;
    t->ProbeTVEncoder(b, &f);
    any |= f;
    t->ProbeVideoDevice(b, &f);
    any |= f;
    if (f) {
        // This overwrites `f`, but the device was already merged into `any` above. The second flag
        // routine's answer is not merged either.
        t->VideoDeviceFlagsA(b, &f);
    }
    t->ProbeFeaturePort(b, &f);
    any |= f;
    t->VideoDeviceFlagsB(b, &f);
    t->ProbeFlatPanel(b, &f);
    any |= f;
    t->ProbeAudioProcessor(b, &f);
    any |= f;
    // The set-up writes to ucAudioAddr, which the probe has just stored, so it runs only after a
    // hit.
    if (f) {
        HALAudioSetup(b);
    }
    t->ProbeTuner(b, &f);
    any |= f;
    *found = any;
    return b->ulStatus;
}

// One half of the identification: register `reg` read as two bytes into bits `shift`+15..`shift`.
bool audio_id_half(PHALBOARD b, UCHAR a, UCHAR reg, int shift, PULONG id) {
    UCHAR hi = 0, lo = 0;
    // Sends 0x13, a zero byte and the register number, then restarts on the read address.
    // HALAudioWriteReg uses 0x12 in the place of 0x13.
    if (write_start(b, a) || write(b, 0x13) || write(b, 0x00) || write(b, reg) || write_start(b, a | 1)) {
        return false;
    }
    // The first byte is read without ending the transfer, because a second one follows; read_last
    // closes it.
    ULONG s = i2c(b, kBus, HAL_I2C_READ, 0x10, 0, kRate, &hi);
    *id |= static_cast<ULONG>(hi) << (shift + 8);
    if (s) {
        return false;
    }
    s = read_last(b, &lo);
    *id |= static_cast<ULONG>(lo) << shift;
    return s == 0;
}

}  // namespace

ULONG HALAudioReadId(PHALBOARD b, UCHAR address, PULONG pId) {
    HAL_GUARD(b);
    *pId = 0;
    // Register 0x1E fills bits 31 to 16 and 0x1F bits 15 to 0. Bytes 0x12 and 0x34 from 0x1E give
    // 0x12340000. The second half is tried whatever the first returned, and its failure sends a
    // closing stop.
    audio_id_half(b, address, 0x1E, 16, pId);
    if (!audio_id_half(b, address, 0x1F, 0, pId)) {
        i2c(b, kBus, HAL_I2C_NULL, 0x22, 0, kRate);
    }
    return b->ulStatus;
}

ULONG HALAudioReset(PHALBOARD b) {
    HAL_GUARD(b);
    UCHAR a = b->ucAudioAddr;
    // Two complete transfers to 0x00, the first carrying 0x80 0x00 and the second 0x00 0x00, so
    // the reset is asserted and then released. If the first fails, the second is not sent.
    bool ok = write_start(b, a) == 0 && write(b, 0x00) == 0 && write(b, 0x80) == 0 && write_stop(b, 0x00) == 0 &&
              write_start(b, a) == 0 && write(b, 0x00) == 0 && write(b, 0x00) == 0 && write_stop(b, 0x00) == 0;
    return ok ? b->ulStatus : report(b, 0xB0E03122);
}

ULONG HALAudioWriteReg(PHALBOARD b, USHORT reg, USHORT value) {
    HAL_GUARD(b);
    UCHAR a = b->ucAudioAddr;
    // Register and value both go high byte first. Register 0x000D with value 0x1900 is sent as 12
    // 00 0D 19 00, with the stop on the last byte.
    bool ok = write_start(b, a) == 0 && write(b, 0x12) == 0 && write(b, reg >> 8) == 0 && write(b, reg & 0xFF) == 0 &&
              write(b, value >> 8) == 0 && write_stop(b, value & 0xFF) == 0;
    return ok ? b->ulStatus : report(b, 0xB0E04122);
}

ULONG HALAudioSetup(PHALBOARD b) {
    HAL_GUARD(b);
    // The reset comes first, and the table is then written in its listed order, ending with
    // register 0x0000. A failed write is reported through the board and does not break the loop
    // here.
    HALAudioReset(b);
    static const USHORT kInit[][2] = {{0x000A, 0x0220}, {0x000D, 0x1900}, {0x0007, 0x4000},
                                      {0x0013, 0x0C00}, {0x0008, 0x0220}, {0x0000, 0x7300}};
    for (const auto& r : kInit) {
        HALAudioWriteReg(b, r[0], r[1]);
    }
    return b->ulStatus;
}

// The panel clock synthesiser's word for `freq` kHz, shifted out through the flat-panel expander.
ULONG HALFlatPanelClockWord(PHALBOARD b, ULONG freq) {
    HAL_GUARD(b);
    ULONG f = freq, s = 0;
    // Doubles the clock until it reaches at least 125001 kHz and counts the doublings in `s`;
    // 65000 becomes 130000 with s = 1. The test for zero keeps a clock of 0 from looping forever.
    while (f < 125001 && f != 0) {
        f *= 2;
        ++s;
    }
    ULONG bestM = 0, bestN = 0, bestP = 1, best = 0xFFFFFFFF;
    for (ULONG p : {1u, 8u}) {
        for (ULONG n = 3; n <= 36; ++n) {
            ULONG m = static_cast<UCHAR>(static_cast<ULONGLONG>(f) * n / (p * 14318));
            // The multiplier has to fit the seven bits below the divisor in the final word, which
            // is why 128 and up are skipped.
            if (m <= 2 || m >= 128) {
                continue;
            }
            ULONG got = static_cast<ULONG>(static_cast<ULONGLONG>(m) * p * 14318 / n);
            ULONG dist = got > f ? got - f : f - got;
            // The strict comparison keeps the earliest of equal candidates. For f = 130000, n = 3
            // and n = 4 both give 128862, so n = 3 stays until n = 13 with m = 118 gives 129963,
            // only 37 kHz off.
            if (dist < best) {
                best = dist;
                bestM = m;
                bestN = n;
                bestP = p;
            }
        }
    }
    // Packs m from bit 0, n from bit 7, the factor-8 choice in bit 14 and the doublings from bit
    // 17, over fixed bits. For 65000 kHz, m = 118, n = 13 and s = 1 give 0xBA86F6.
    return HALExpanderShift24(b, bestM | bestN << 7 | (bestP == 8 ? 1u << 14 : 0) | s << 17 | 0xB88000);
}

// The entries are matched to the table's members by position. They all share one signature, so a
// misplaced entry still compiles and would run the wrong probe.
HALADDONTBL HALAddOnTbl = {
    HALGenericScan,        HALProbeTVEncoder,   HALProbeVideoDevice, HALProbeFlatPanel, HALVideoDeviceFlagsA,
    HALProbeAudioProcessor, HALProbeFeaturePort, HALVideoDeviceFlagsB, HALProbeTuner,   HALProbePortExpander,
    HALProbeTransmitter,
};
