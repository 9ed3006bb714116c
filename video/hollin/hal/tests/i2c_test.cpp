// VGA state, the pixel PLL and the bit-banged I2C bus against the board's bit-level bus.
#include <cstring>
#include <memory>

#include "fixture.h"
#include "sim/i2c/devices.h"

using namespace hollin_test;
using sim::i2c::RegisterDevice;

// Runs the HAL's VGA save and restore, pixel PLL search and bit-banged I2C code against a
// simulated board, then checks registers, return codes and simulated time. Each test calls
// make_board first, because hb and board are used straight after it. I2C tests attach devices to a
// numbered bus, drive it through HALI2CAccess or the HALMonitorTbl and HALVgaDacTbl routines, and
// look at what the device or caller received. hb.ulStatus and the expander shadow live in hb
// across calls, so tests reset them where a step needs a known start.
class HalI2C : public HalTest {};

TEST_F(HalI2C, VgaStateRoundTripsAndLeavesExtensionsAtZero) {
    make_board();
    UCHAR saved[HAL_VGA_STATE_SIZE];
    HALRestoreVGARegisters(&hb, HALVgaTextState);
    // A nonzero extension register shows that the save leaves it out of the buffer and that the
    // later restore writes it back to 0.
    board->set_crtcext(0, 0x55);
    HALSaveVGARegisters(&hb, saved);
    EXPECT_EQ(memcmp(saved, HALVgaTextState, sizeof saved), 0);
    EXPECT_EQ(board->crtc(0x00), 0x5F);
    EXPECT_EQ(board->attr(0x10), 0x0C);
    EXPECT_EQ(board->gfx(8), 0xFF);
    EXPECT_EQ(board->misc(), 0x67);
    HALRestoreVGARegisters(&hb, saved);
    EXPECT_EQ(board->crtcext(0), 0);
    EXPECT_EQ(board->crtcext(6), 0);
}

TEST_F(HalI2C, PixelPllSearchAndUnreachableFrequency) {
    make_board();
    // 99 marks an output not yet written, so a search that fails can be seen to leave m alone.
    ULONG m = 99, n = 99, p = 99, s = 99;
    EXPECT_EQ(HALVgaDacTbl.CalcPixelPLL(&hb, 25175, 0, &m, &n, &p, &s), 0u);
    EXPECT_EQ(p, 7u);
    // With p = 7 the VCO is divided by 8: 25175 x 8 = 201400. The result may miss the target by
    // 125 kHz at most, 0.5 percent in integer arithmetic.
    ULONG got = (n + 1) * 27000 / ((m + 1) * (p + 1));
    EXPECT_LE(got > 25175 ? got - 25175 : 25175 - got, 25175u * 5 / 1000);
    EXPECT_EQ(s, 3u);  // VCO 201400, above 180000 on this device
    m = n = p = 99;
    EXPECT_EQ(HALVgaDacTbl.CalcPixelPLL(&hb, 6000, 0, &m, &n, &p, &s), 0x80208070u);
    EXPECT_EQ(m, 99u);
}

TEST_F(HalI2C, ReadsAnEepromThroughTheBitLevelBus) {
    make_board();
    auto eeprom = std::make_shared<RegisterDevice>(0xA0);
    // Values wrap at 256, but the bytes read from 0x10 to 0x17 run from 48 to 69, so an offset
    // wrong by one shows up.
    for (int i = 0; i < 256; ++i) eeprom->regs()[i] = static_cast<uint8_t>(i * 3);
    board->i2c(0).add(eeprom);
    UCHAR buffer[8] = {};
    EXPECT_EQ(HALMonitorTbl.ReadBytes(&hb, 0, 0xA0, 0x10, buffer, sizeof buffer), 0u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer[i], static_cast<UCHAR>((0x10 + i) * 3));
}

TEST_F(HalI2C, UnansweredAddressEndsWithNoAcknowledge) {
    make_board();
    board->i2c(1).add(std::make_shared<RegisterDevice>(0x70));
    HALI2CREQUEST r{HAL_I2C_WRITE, 0, 0x72, {}, 0x11, 0, 5000};
    // A missing acknowledge is not a failed call: the return stays 0 and only r.Status tells.
    EXPECT_EQ(HALI2CAccess(&hb, 1, &r), 0u);
    EXPECT_EQ(r.Status, ULONG(HAL_I2C_NO_ACK));
    r = {HAL_I2C_WRITE, 0, 0x70, {}, 0x11, 0, 5000};
    HALI2CAccess(&hb, 1, &r);
    EXPECT_EQ(r.Status, ULONG(HAL_I2C_OK));
    board->i2c(1).nak_all(true);
    // The request is filled in again because the call writes its result into Status.
    r = {HAL_I2C_WRITE, 0, 0x70, {}, 0x11, 0, 5000};
    HALI2CAccess(&hb, 1, &r);
    EXPECT_EQ(r.Status, ULONG(HAL_I2C_NO_ACK));
}

// The expander lines of bus 2 (clock bit 0, data bit 1 of the expander at 0x74 on bus 1) follow the
// shadow whether or not the expander acknowledges its address.
TEST_F(HalI2C, ExpanderLinesKeepTheShadowWithoutAnAcknowledge) {
    make_board();
    auto expander = std::make_shared<sim::i2c::PortDevice>(0x74, 0);
    board->i2c(1).add(expander);
    board->i2c(1).nak_all(true);
    hb.ucI2CExpanderShadow = 0;
    sim::Ticks start = sim::clock().now();
    HALVgaDacTbl.GpioSetClock(&hb, 2, 1);
    EXPECT_EQ(hb.ucI2CExpanderShadow, 0x01);
    EXPECT_GE(sim::clock().now() - start, 500 * sim::kTicksPerUs);
    hb.ulStatus = 0;
    UCHAR level = 0;
    HALVgaDacTbl.GpioReadData(&hb, 2, &level);
    EXPECT_EQ(level, 1);  // nothing drives the bus: the byte read is all ones
    // One write address from setting the clock, then 0x75, the same device with the read bit set.
    EXPECT_EQ(board->i2c(1).addresses(), (std::vector<uint8_t>{0x74, 0x75}));

    // Once the expander answers it gets the whole shadow, the line set while it was silent included.
    board->i2c(1).nak_all(false);
    hb.ulStatus = 0;
    HALVgaDacTbl.GpioSetData(&hb, 2, 1);
    // 0x01 from the silent clock call plus 0x02 for data gives 0x03. A single entry proves that
    // the unacknowledged write never reached the device.
    EXPECT_EQ(expander->writes(), std::vector<uint8_t>{0x03});
}

TEST_F(HalI2C, AccessCommandsAndClockRates) {
    make_board();
    HALI2CREQUEST r{HAL_I2C_NULL, 0, 0, {}, 0, 0, 200000};
    // Too high a rate is lowered to 100000 in the request and reported by a nonzero code.
    EXPECT_EQ(HALI2CAccess(&hb, 0, &r), 0x40302080u);
    EXPECT_EQ(r.ClockRate, 100000u);
    r = {HAL_I2C_STATUS, 0, 0, {}, 0, 0, 5000};
    EXPECT_EQ(HALI2CAccess(&hb, 0, &r), 0u);
    r = {3, 0, 0, {}, 0, 0, 5000};
    EXPECT_EQ(HALI2CAccess(&hb, 0, &r), 0x80302090u);
    EXPECT_EQ(r.Status, ULONG(HAL_I2C_ERROR));
    r = {HAL_I2C_READ, 0, 0, {}, 0, 0, 0};  // a rate of 0 would divide by zero in the bit timing
    EXPECT_EQ(HALI2CAccess(&hb, 0, &r), 0x80302070u);
    EXPECT_EQ(r.Status, ULONG(HAL_I2C_ERROR));
    hb.ulStatus = 0;
    // Starts at 1 so that the 0 expected for bus 8 must have been written by the call.
    ULONG rate = 1;
    EXPECT_EQ(HALVgaDacTbl.GpioGetMaxClockRate(&hb, 8, &rate), 0xB0811120u);
    EXPECT_EQ(rate, 0u);
}

TEST_F(HalI2C, BitPeriodsAreTheLengthTheRateImplies) {
    make_board();
    for (ULONG rate : {10000u, 50000u}) {
        SCOPED_TRACE(rate);
        HALI2CREQUEST r{HAL_I2C_WRITE, 0, 0x70, {}, 0, 0, rate};
        sim::Ticks start = sim::clock().now();
        HALI2CAccess(&hb, 1, &r);
        hb.ulStatus = 0;
        // Eight data bits and the acknowledge, each a whole period.
        sim::Ticks period = sim::kTicksPerUs * 1000000 / rate;
        EXPECT_GE(sim::clock().now() - start, 9 * period);
        EXPECT_LT(sim::clock().now() - start, 30 * period);
    }
}

TEST_F(HalI2C, TiedDdcLinesAreDetected) {
    make_board();
    hb.ucDDC2Bus = 1;
    // 9 is neither answer, so the 0 below must come from the call.
    UCHAR tied = 9;
    HALMonitorTbl.DetectDDCLines(&hb, &tied);
    EXPECT_EQ(tied, 0);
    board->i2c(1).tie_lines(true);
    HALMonitorTbl.DetectDDCLines(&hb, &tied);
    EXPECT_EQ(tied, 1);
}

TEST_F(HalI2C, LineRoutinesRefuseBusesAbove7WithTheirOwnCodes) {
    make_board();
    using Call = ULONG (*)(PHALBOARD, PUCHAR);
    const struct {
        Call call;
        ULONG code;
    } cases[] = {
        {[](PHALBOARD b, PUCHAR) { return HALVgaDacTbl.GpioSetClock(b, 8, 1); }, 0xB080B120},
        {[](PHALBOARD b, PUCHAR l) { return HALVgaDacTbl.GpioReadClock(b, 8, l); }, 0xB080C120},
        {[](PHALBOARD b, PUCHAR) { return HALVgaDacTbl.GpioSetData(b, 8, 1); }, 0xB080E120},
        {[](PHALBOARD b, PUCHAR l) { return HALVgaDacTbl.GpioReadData(b, 8, l); }, 0xB080F120},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that no code carries over from the routine before.
        hb.ulStatus = 0;
        UCHAR level = 7;
        EXPECT_EQ(c.call(&hb, &level), c.code) << std::hex << c.code;
        // A refused read must leave the caller's level untouched; the two set routines never
        // receive it.
        EXPECT_EQ(level, 7);
    }
}
