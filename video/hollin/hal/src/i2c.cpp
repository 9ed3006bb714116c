// The I2C engine: transactions bit-banged over a bus's clock and data lines (chip slots 19-22),
// and the entry point HALI2CAccess.
#include "hollin/hal/src/internal.h"

using namespace hal;

namespace {

// Half and quarter bit periods in microseconds at the rate in hertz (checked non-zero on entry).
ULONG half(const HALI2CREQUEST* r) { return 1000000 / (2 * r->ClockRate); }
ULONG quarter(const HALI2CREQUEST* r) { return 1000000 / (4 * r->ClockRate); }

void scl(PHALBOARD b, ULONG bus, ULONG level) { b->ChipJmpTbl.I2CSetClock(b, bus, level); }
void sda(PHALBOARD b, ULONG bus, ULONG level) { b->ChipJmpTbl.I2CSetData(b, bus, level); }
UCHAR read_scl(PHALBOARD b, ULONG bus) {
    UCHAR v = 0;
    b->ChipJmpTbl.I2CReadClock(b, bus, &v);
    return v & 1;
}
UCHAR read_sda(PHALBOARD b, ULONG bus) {
    UCHAR v = 0;
    b->ChipJmpTbl.I2CReadData(b, bus, &v);
    return v & 1;
}

// One clock pulse with data held at `data`: SCL low; SDA; stall h; SCL high; stall h.
void clock_high_with(PHALBOARD b, ULONG bus, PHALI2CREQUEST r, ULONG data) {
    ULONG h = half(r);
    scl(b, bus, 0);
    sda(b, bus, data);
    stall(b, h);
    scl(b, bus, 1);
    stall(b, h);
}

ULONG HALI2CStop(PHALBOARD b, ULONG bus, PHALI2CREQUEST r) {
    HAL_GUARD(b);
    clock_high_with(b, bus, r, 0);
    sda(b, bus, 1);
    if (r->Flags & HAL_I2C_FLAG_EXTRA_CLOCK) {
        scl(b, bus, 0);
        stall(b, half(r));
        scl(b, bus, 1);
    }
    return b->ulStatus;
}

ULONG HALI2CStart(PHALBOARD b, ULONG bus, PHALI2CREQUEST r) {
    HAL_GUARD(b);
    ULONG h = half(r);
    scl(b, bus, 0);
    sda(b, bus, 1);
    if (!read_sda(b, bus)) {
        r->Status = HAL_I2C_ERROR;
    }
    stall(b, h);
    scl(b, bus, 1);
    stall(b, h);
    sda(b, bus, 0);
    stall(b, h);
    scl(b, bus, 0);
    return b->ulStatus;
}

ULONG HALI2CSendAck(PHALBOARD b, ULONG bus, PHALI2CREQUEST r) {
    HAL_GUARD(b);
    clock_high_with(b, bus, r, 0);
    scl(b, bus, 0);
    sda(b, bus, 1);
    return b->ulStatus;
}

ULONG HALI2CSendNack(PHALBOARD b, ULONG bus, PHALI2CREQUEST r) {
    HAL_GUARD(b);
    clock_high_with(b, bus, r, 1);
    scl(b, bus, 0);
    return b->ulStatus;
}

ULONG HALI2CReadByte(PHALBOARD b, ULONG bus, PHALI2CREQUEST r) {
    HAL_GUARD(b);
    ULONG q = quarter(r);
    scl(b, bus, 0);
    sda(b, bus, 1);
    for (int i = 0; i < 8; ++i) {
        stall(b, 2 * q);
        scl(b, bus, 1);
        stall(b, q);
        UCHAR bit = read_sda(b, bus);
        stall(b, q);
        scl(b, bus, 0);
        r->Data = static_cast<UCHAR>(r->Data << 1 | bit);
    }
    return b->ulStatus;
}

ULONG HALI2CWriteByte(PHALBOARD b, ULONG bus, PHALI2CREQUEST r) {
    HAL_GUARD(b);
    ULONG h = half(r);
    sda(b, bus, 0);
    for (int i = 7; i >= 0; --i) {
        sda(b, bus, (r->Data >> i) & 1);
        stall(b, h);
        scl(b, bus, 1);
        stall(b, h);
        scl(b, bus, 0);
    }
    return b->ulStatus;
}

ULONG HALI2CReceiveAck(PHALBOARD b, ULONG bus, PHALI2CREQUEST r) {
    HAL_GUARD(b);
    ULONG q = quarter(r);
    scl(b, bus, 0);
    sda(b, bus, 1);
    stall(b, 2 * q);
    if (read_sda(b, bus) && (r->Flags & HAL_I2C_FLAG_ACK)) {
        r->Status = HAL_I2C_NO_ACK;
    }
    scl(b, bus, 1);
    stall(b, 2 * q);
    if (!read_scl(b, bus) && (r->Flags & HAL_I2C_FLAG_CHECK_CLOCK)) {
        r->Status = HAL_I2C_CLOCK_LOW;
    }
    scl(b, bus, 0);
    stall(b, q);
    return b->ulStatus;
}

// Chaining ends the previous transfer and starts a new one; the start flag starts one.
void begin(PHALBOARD b, ULONG bus, PHALI2CREQUEST r) {
    if (r->Flags & HAL_I2C_FLAG_CHAIN) {
        b->pI2CTbl->Stop(b, bus, r);
        b->pI2CTbl->Start(b, bus, r);
    }
    if (r->Flags & HAL_I2C_FLAG_START) {
        b->pI2CTbl->Start(b, bus, r);
    }
}

enum class Byte { None, Read, Write };

// The frame the three transfers share: status cleared, chaining and start, the byte with its
// acknowledge, the not-acknowledge asked for, and the stop.
ULONG transfer(PHALBOARD b, ULONG bus, PHALI2CREQUEST r, Byte byte) {
    HAL_GUARD(b);
    r->Status = HAL_I2C_OK;
    begin(b, bus, r);
    if (byte == Byte::Write) {
        b->pI2CTbl->WriteByte(b, bus, r);
        b->pI2CTbl->ReceiveAck(b, bus, r);
    } else {
        if (byte == Byte::Read) {
            b->pI2CTbl->ReadByte(b, bus, r);
            if (r->Flags & HAL_I2C_FLAG_ACK) {
                b->pI2CTbl->SendAck(b, bus, r);
            }
        }
        if (r->Flags & HAL_I2C_FLAG_NACK) {
            b->pI2CTbl->SendNack(b, bus, r);
        }
    }
    if (r->Flags & HAL_I2C_FLAG_STOP) {
        b->pI2CTbl->Stop(b, bus, r);
    }
    return b->ulStatus;
}

ULONG HALI2CRead(PHALBOARD b, ULONG bus, PHALI2CREQUEST r) { return transfer(b, bus, r, Byte::Read); }
ULONG HALI2CWrite(PHALBOARD b, ULONG bus, PHALI2CREQUEST r) { return transfer(b, bus, r, Byte::Write); }
ULONG HALI2CNull(PHALBOARD b, ULONG bus, PHALI2CREQUEST r) { return transfer(b, bus, r, Byte::None); }

ULONG HALI2CReset(PHALBOARD b, ULONG bus, PHALI2CREQUEST r) {
    HAL_GUARD(b);
    return b->pI2CTbl->Stop(b, bus, r);
}

// Internal users merge the transfer's status into the one held, so an earlier warning survives.
ULONG HALI2CAccessMerge(PHALBOARD b, ULONG bus, PHALI2CREQUEST r) {
    HAL_GUARD(b);
    ULONG held = b->ulStatus;
    ULONG status = HALI2CAccess(b, bus, r);
    b->ulStatus = HALMergeStatus(held, status);
    return b->ulStatus;
}

}  // namespace

ULONG HALI2CAccess(PHALBOARD b, ULONG bus, PHALI2CREQUEST r) {
    b->ulStatus = 0;
    r->Status = HAL_I2C_OK;
    ULONG maxRate = 0;
    b->ChipJmpTbl.I2CGetMaxClockRate(b, bus, &maxRate);
    if (HALIsErrorHeld(b->ulStatus)) {
        r->Status = HAL_I2C_ERROR;
        return b->ulStatus;
    }
    if (r->ClockRate > maxRate) {
        r->ClockRate = maxRate;
        report(b, 0x40302080);
    }
    // The bit timing divides by the rate: a client asking for 0 gets a parameter error.
    if (r->ClockRate == 0) {
        r->Status = HAL_I2C_ERROR;
        return report(b, 0x80302070);
    }
    switch (r->Command) {
        case HAL_I2C_NULL: b->pI2CTbl->Null(b, bus, r); break;
        case HAL_I2C_READ: b->pI2CTbl->Read(b, bus, r); break;
        case HAL_I2C_WRITE: b->pI2CTbl->Write(b, bus, r); break;
        case HAL_I2C_STATUS: break;
        case HAL_I2C_RESET: b->pI2CTbl->Reset(b, bus, r); break;
        default:
            r->Status = HAL_I2C_ERROR;
            report(b, 0x80302090);
            break;
    }
    return b->ulStatus;
}

HALI2CTBL HALI2CTbl = {
    HALI2CAccessMerge, HALI2CRead,    HALI2CWrite,    HALI2CNull,      HALI2CReset,    HALI2CStop,
    HALI2CStart,       HALI2CSendAck, HALI2CSendNack, HALI2CReadByte,  HALI2CWriteByte, HALI2CReceiveAck,
};
