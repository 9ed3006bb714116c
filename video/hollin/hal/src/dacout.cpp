// Table 7: the DAC output, the flat-panel I/O expander and the digital-output transmitter, all at
// the address in board byte 1257 on bus 1.
#include "hollin/hal/src/internal.h"

using namespace hal;

namespace {

constexpr ULONG kBus = 1;
constexpr ULONG kExpanderRate = 100000;
constexpr ULONG kTransmitterRate = 5000;

ULONG HALSetDacOutput(PHALBOARD b, ULONG on) {
    HAL_GUARD(b);
    UCHAR v = dac(b, 0x1E);
    set_dac(b, 0x1E, on ? (v & ~0x02) : (v | 0x06));
    return b->ulStatus;
}

ULONG HALExpanderRead(PHALBOARD b, PUCHAR value) {
    HAL_GUARD(b);
    *value = 0;
    UCHAR address = b->ucFlatPanelAddr;
    if (i2c(b, kBus, HAL_I2C_WRITE, HAL_I2C_FLAG_START | HAL_I2C_FLAG_ACK, address | 1, kExpanderRate) == HAL_I2C_OK) {
        UCHAR byte = 0;
        if (i2c(b, kBus, HAL_I2C_READ, HAL_I2C_FLAG_STOP | HAL_I2C_FLAG_NACK, 0, kExpanderRate, &byte) == HAL_I2C_OK) {
            *value = byte;
        }
    }
    return b->ulStatus;
}

ULONG HALExpanderWrite(PHALBOARD b, UCHAR value) {
    HAL_GUARD(b);
    UCHAR address = b->ucFlatPanelAddr;
    if (i2c(b, kBus, HAL_I2C_WRITE, HAL_I2C_FLAG_START | HAL_I2C_FLAG_ACK, address, kExpanderRate) == HAL_I2C_OK) {
        i2c(b, kBus, HAL_I2C_WRITE, HAL_I2C_FLAG_STOP | HAL_I2C_FLAG_NACK, value, kExpanderRate);
    }
    return b->ulStatus;
}

// Start, the transmitter's write address and the register number, each acknowledged.
bool select_register(PHALBOARD b, UCHAR reg) {
    return i2c(b, kBus, HAL_I2C_WRITE, HAL_I2C_FLAG_START | HAL_I2C_FLAG_ACK, b->ucFlatPanelAddr, kTransmitterRate) == 0 &&
           i2c(b, kBus, HAL_I2C_WRITE, HAL_I2C_FLAG_ACK, reg, kTransmitterRate) == 0;
}

ULONG HALTransmitterWriteReg(PHALBOARD b, UCHAR reg, UCHAR value) {
    HAL_GUARD(b);
    bool ok = select_register(b, reg) &&
              i2c(b, kBus, HAL_I2C_WRITE, HAL_I2C_FLAG_STOP | HAL_I2C_FLAG_NACK, value, kTransmitterRate) == 0;
    if (!ok) {
        i2c(b, kBus, HAL_I2C_NULL, HAL_I2C_FLAG_STOP, 0, kTransmitterRate);
        return report(b, 0xB0F07123);
    }
    return b->ulStatus;
}

ULONG HALSetDigitalOutput(PHALBOARD b, ULONG on) {
    HAL_GUARD(b);
    if (b->ulTransmitterId == 0) {
        if (!on) {
            return b->pDacOutTbl->ExpanderWrite(b, 0xFF);
        }
        b->pDacOutTbl->ExpanderWrite(b, 0xFB);
        UCHAR back = 0;
        b->pDacOutTbl->ExpanderRead(b, &back);
        return b->pDacOutTbl->ExpanderWrite(b, (back & 0x20) ? 0xBB : 0xEB);
    }
    b->pDacOutTbl->TransmitterWriteReg(b, 8, on ? 0xF9 : 0xF8);
    b->pDacOutTbl->TransmitterWriteReg(b, 9, 0x9F);
    b->pDacOutTbl->TransmitterWriteReg(b, 10, 0x81);
    if (b->ulTransmitterId == 0x40001) {
        b->pDacOutTbl->TransmitterWriteReg(b, 12, 0x8D);
    } else if (b->ulTransmitterId == 0x60001) {
        b->pDacOutTbl->TransmitterWriteReg(b, 12, 0x89);
    }
    return b->ulStatus;
}

ULONG HALTransmitterReadReg(PHALBOARD b, UCHAR reg, PUCHAR value) {
    HAL_GUARD(b);
    UCHAR read = b->ucFlatPanelAddr | 1;
    bool ok = select_register(b, reg) &&
              i2c(b, kBus, HAL_I2C_WRITE, HAL_I2C_FLAG_START | HAL_I2C_FLAG_ACK, read, kTransmitterRate) == 0 &&
              i2c(b, kBus, HAL_I2C_READ, HAL_I2C_FLAG_STOP | HAL_I2C_FLAG_NACK, 0, kTransmitterRate, value) == 0;
    if (!ok) {
        i2c(b, kBus, HAL_I2C_NULL, HAL_I2C_FLAG_STOP | HAL_I2C_FLAG_NACK, 0, kTransmitterRate);
        return report(b, 0xB0F06123);
    }
    return b->ulStatus;
}

ULONG HALTransmitterReadId(PHALBOARD b, PULONG id) {
    HAL_GUARD(b);
    ULONG word = 0;
    for (UCHAR reg = 0; reg < 4; ++reg) {
        UCHAR v = 0;
        b->pDacOutTbl->TransmitterReadReg(b, reg, &v);
        word |= static_cast<ULONG>(v) << (8 * reg);
    }
    *id = word;
    return b->ulStatus;
}

ULONG HALPanelLinkStatus(PHALBOARD b, PUCHAR linked) {
    HAL_GUARD(b);
    UCHAR v = 0;
    b->pDacOutTbl->ExpanderRead(b, &v);
    *linked = (!(v & 0x10) && (v & 0x40)) ? 1 : 0;
    return b->ulStatus;
}

ULONG HALTransmitterSetReg9Bit4(PHALBOARD b, UCHAR on) {
    HAL_GUARD(b);
    UCHAR v = 0;
    b->pDacOutTbl->TransmitterReadReg(b, 9, &v);
    v &= ~0x70;
    if (on) {
        v |= 0x10;
    }
    return b->pDacOutTbl->TransmitterWriteReg(b, 9, v);
}

ULONG HALTransmitterCheckReg9(PHALBOARD b, PULONG result) {
    HAL_GUARD(b);
    *result = 0;
    UCHAR v = 0;
    b->pDacOutTbl->TransmitterReadReg(b, 9, &v);
    if (!(v & 0x01)) {
        b->pDacOutTbl->TransmitterWriteReg(b, 9, v | 0x01);
        *result |= 2;
    }
    if (v & 0x02) {
        *result |= 1;
    }
    return b->ulStatus;
}

}  // namespace

// Shifts a 24-bit word out on expander bit 2, clocked by bit 7, least significant bit first.
ULONG HALExpanderShift24(PHALBOARD b, ULONG word) {
    HAL_GUARD(b);
    UCHAR v = 0;
    b->pDacOutTbl->ExpanderRead(b, &v);
    v &= 0x73;
    b->pDacOutTbl->ExpanderWrite(b, v);
    for (int i = 0; i < 24; ++i) {
        v = (v & ~0x04) | (((word >> i) & 1) << 2);
        b->pDacOutTbl->ExpanderWrite(b, v);
        v |= 0x80;
        b->pDacOutTbl->ExpanderWrite(b, v);
        v &= ~0x80;
        b->pDacOutTbl->ExpanderWrite(b, v);
    }
    v = (v & ~0x04) | 0x88;
    b->pDacOutTbl->ExpanderWrite(b, v);
    return b->ulStatus;
}

HALDACOUTTBL HALDacOutTbl = {
    HALSetDigitalOutput, HALSetDacOutput,       HALExpanderRead,    HALExpanderWrite,          HALPanelLinkStatus,
    HALTransmitterReadReg, HALTransmitterWriteReg, HALTransmitterReadId, HALTransmitterSetReg9Bit4, HALTransmitterCheckReg9,
};
