// The DDC helper against an EDID EEPROM on bit-banged lines.
#include "fixture.h"
#include "sim/i2c/bus.h"
#include "sim/i2c/devices.h"

namespace vptest {
namespace {

// The I2C callbacks ignore their context argument, so they reach the bus under test through this
// pointer, which SetUp aims at the running fixture's own bus.
sim::i2c::Bus* g_bus;

// Bit 0 alone decides the level, so a value such as 0xFE counts as 0.
VOID NTAPI WriteClock(PVOID, UCHAR v) { g_bus->drive_clock(v & 1); }
VOID NTAPI WriteData(PVOID, UCHAR v) { g_bus->drive_data(v & 1); }
BOOLEAN NTAPI ReadClock(PVOID) { return g_bus->scl(); }
BOOLEAN NTAPI ReadData(PVOID) { return g_bus->sda(); }

class Ddc : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        add_display(2);
        ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
        g_bus = &bus;
        // Multiplying by 3 gives 128 different byte values even after wrapping at 256 (offset 0
        // holds 1, offset 85 holds 0), so a read that starts at a shifted offset cannot match the
        // block.
        for (int i = 0; i < 128; ++i) block.push_back(static_cast<uint8_t>(i * 3 + 1));
        eeprom->set_contents(block);
        bus.add(eeprom);
    }
    I2C_FNC_TABLE table{sizeof(I2C_FNC_TABLE), WriteClock, WriteData, ReadClock, ReadData, nullptr, nullptr};
    sim::i2c::Bus bus;
    std::shared_ptr<sim::i2c::EdidEeprom> eeprom = std::make_shared<sim::i2c::EdidEeprom>();
    std::vector<uint8_t> block;
};

TEST_F(Ddc, ReadsTheEepromFromOffsetZero) {
    UCHAR edid[128] = {};
    ASSERT_TRUE(VideoPortDDCMonitorHelper(ext(), &table, edid, sizeof(edid)));
    EXPECT_EQ(std::vector<uint8_t>(edid, edid + 128), block);
    EXPECT_EQ(eeprom->reads(), 128u);
    EXPECT_TRUE(bus.scl() && bus.sda());  // the bus is left idle
}

TEST_F(Ddc, A128ByteEepromWrapsWhenAskedFor256) {
    UCHAR edid[256] = {};
    ASSERT_TRUE(VideoPortDDCMonitorHelper(ext(), &table, edid, sizeof(edid)));
    // The device holds 128 bytes, so offset 128 reads offset 0 again and the second half repeats
    // the block.
    EXPECT_EQ(std::vector<uint8_t>(edid + 128, edid + 256), block);
}

TEST_F(Ddc, NeverReadsPast256BytesOrTheBuffer) {
    std::vector<UCHAR> big(300, 0xEE);
    ASSERT_TRUE(VideoPortDDCMonitorHelper(ext(), &table, big.data(), 300));
    // Byte 256 is the first one past the helper's limit and must keep its 0xEE filler although 300
    // bytes were offered.
    EXPECT_EQ(big[256], 0xEE);
    UCHAR small[10];
    ASSERT_TRUE(VideoPortDDCMonitorHelper(ext(), &table, small, 10));
    EXPECT_EQ(std::vector<uint8_t>(small, small + 10), std::vector<uint8_t>(block.begin(), block.begin() + 10));
}

TEST_F(Ddc, NoMonitorAnswersFalseWithAClearedBuffer) {
    eeprom->set_present(false);
    UCHAR edid[128];
    // The filler is non-zero so that a zero afterwards shows the helper cleared the buffer itself.
    std::fill(std::begin(edid), std::end(edid), 0x55);
    EXPECT_FALSE(VideoPortDDCMonitorHelper(ext(), &table, edid, sizeof(edid)));
    EXPECT_EQ(edid[0], 0);
}

TEST_F(Ddc, RefusesAControlRecordOfUnknownSize) {
    I2C_FNC_TABLE bad = table;
    bad.Size = 12;
    UCHAR edid[128];
    EXPECT_FALSE(VideoPortDDCMonitorHelper(ext(), &bad, edid, sizeof(edid)));
    EXPECT_EQ(plat::videoport::reports().size(), 1u);
    plat::videoport::clear_reports();
}

}  // namespace
}  // namespace vptest
