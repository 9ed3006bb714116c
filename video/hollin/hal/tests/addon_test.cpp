// Add-on devices on bus 1: the TV encoder's identification, the audio processor's probe and set-up,
// and the flat-panel clock word shifted out through the panel's expander.
#include <memory>
#include <vector>

#include "fixture.h"
#include "plat/nt.h"
#include "sim/hollin/audio_processor.h"
#include "sim/hollin/tv_encoder.h"
#include "sim/i2c/devices.h"

using namespace hollin_test;

// Tests the add-on probes and the flat-panel clock word against simulated I2C devices on bus 1.
// Each test attaches a device, or none, calls the HAL routine and checks both the board fields and
// the traffic the device saw. Table-driven tests call new_board for every case, so no device or
// recorded address carries over to the next.
class HalAddOn : public HalTest {
protected:
    // A table's cases each get a board of their own.
    void new_board() {
        restart();
        make_board();
    }
};

TEST_F(HalAddOn, TvEncoderIsFoundByItsIdentificationHandshake) {
    const struct {
        UCHAR at;     // 0: no encoder
        UCHAR hint;
        UCHAR found;
        ULONG flag;   // flFeatures bit set, of bits 7 and 8
        // The addresses expected on the bus, in order. An encoder at 0x36 answers at 0x37, its
        // read address, and ends the search; one at 0x34 is found only after 0x37 has been tried,
        // and with no encoder both are tried.
        std::vector<uint8_t> addresses;
    } cases[] = {
        {0x36, 0, 1, 1u << 7, {0x37}},
        {0x34, 1, 1, 1u << 8, {0x37, 0x35}},
        {0, 0, 0, 0, {0x37, 0x35}},
    };
    for (const auto& c : cases) {
        new_board();
        hb.ucAddOnHint = c.hint;
        hb.flFeatures = c.at ? 0 : 3u << 7;  // an absent encoder clears what an earlier probe left
        if (c.at) {
            auto encoder = std::make_shared<sim::hollin::TvEncoder>(c.at);
            // This register supplies the ID byte expected in ucTVEncoderIdByte below.
            encoder->regs()[0xB2] = 0x5A;
            board->i2c(1).add(encoder);
        }
        // 9 is neither possible answer, so the check fails unless the probe really writes its
        // result.
        UCHAR found = 9;
        EXPECT_EQ(HALAddOnTbl.ProbeTVEncoder(&hb, &found), 0u);
        EXPECT_EQ(found, c.found) << int(c.at);
        EXPECT_EQ(hb.ucTVEncoderAddr, c.at);
        EXPECT_EQ(hb.ucTVEncoderIdByte, c.at ? 0x5A : 0);
        EXPECT_EQ(hb.flFeatures & (3u << 7), c.flag) << int(c.at);
        EXPECT_EQ(board->i2c(1).addresses(), c.addresses) << int(c.at);
    }
}

TEST_F(HalAddOn, ADeviceWithoutTheHandshakeIsNoTvEncoder) {
    make_board();
    // A plain register device sits at the encoder's address, so an answer on the bus alone must
    // not count as a find.
    board->i2c(1).add(std::make_shared<sim::i2c::RegisterDevice>(0x36));
    UCHAR found = 9;
    HALAddOnTbl.ProbeTVEncoder(&hb, &found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(hb.ucTVEncoderAddr, 0);
}

TEST_F(HalAddOn, AudioProcessorIsIdentifiedAndSetUpByTheScan) {
    make_board();
    auto audio = std::make_shared<sim::hollin::AudioProcessor>(0x84);
    // Register 0x1E holds the upper half of the ID and 0x1F the lower, which gives 0x12345678.
    audio->reg(0x1E) = 0x1234;
    audio->reg(0x1F) = 0x5678;
    board->i2c(1).add(audio);
    UCHAR found = 0;
    EXPECT_EQ(HALAddOnTbl.GenericScan(&hb, &found), 0u);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(hb.ucAudioAddr, 0x84);
    EXPECT_EQ(hb.ulAudioId, 0x12345678u);
    // The whole transfer list is compared, so order matters as well as content. In the set-up
    // writes 0x12 is followed by a 16-bit register and a 16-bit value, high byte first: the last
    // one puts 0x7300 in register 0.
    const std::vector<std::vector<uint8_t>> expected = {
        {0x13, 0x00, 0x1E}, {0x13, 0x00, 0x1F},                      // identification
        {0x00, 0x80, 0x00}, {0x00, 0x00, 0x00},                      // reset and release
        {0x12, 0x00, 0x0A, 0x02, 0x20}, {0x12, 0x00, 0x0D, 0x19, 0x00}, {0x12, 0x00, 0x07, 0x40, 0x00},
        {0x12, 0x00, 0x13, 0x0C, 0x00}, {0x12, 0x00, 0x08, 0x02, 0x20}, {0x12, 0x00, 0x00, 0x73, 0x00},
    };
    EXPECT_EQ(audio->transfers(), expected);
    EXPECT_FALSE(audio->in_reset());
    EXPECT_EQ(audio->reg(0x0000), 0x7300);
}

TEST_F(HalAddOn, NoAudioProcessorLeavesTheResultsClearAndItsRoutinesReportTheirCodes) {
    make_board();
    // Leftovers from an earlier find, which the failed probe has to clear.
    hb.ucAudioAddr = 0x88;
    hb.ulAudioId = 0xFFFF;
    UCHAR found = 9;
    HALAddOnTbl.ProbeAudioProcessor(&hb, &found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(hb.ucAudioAddr, 0);
    EXPECT_EQ(hb.ulAudioId, 0u);
    ULONG id = 7;
    // Reading the ID from an absent device gives 0 and no error, unlike the reset and the register
    // write below.
    EXPECT_EQ(HALAudioReadId(&hb, 0x80, &id), 0u);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(HALAudioReset(&hb), 0xB0E03122u);
    // The code from the reset stays in the status, so it is cleared before the next call is
    // judged.
    hb.ulStatus = 0;
    EXPECT_EQ(HALAudioWriteReg(&hb, 0x000A, 0x0220), 0xB0E04122u);
}

// The word is shifted out on expander bit 2, least significant bit first, each bit strobed on bit 7.
TEST_F(HalAddOn, FlatPanelClockWordIsShiftedOutThroughThePanelExpander) {
    // 125000 and 125001 mark the edge of the doubling: a result of 250000 is still allowed, 250002
    // is not.
    const struct {
        ULONG kHz;
        ULONG word;
    } cases[] = {
        {65000, 0xBA86F6},   // doubled once to 130000: s = 1
        {25175, 0xBED0BA},   // s = 3, P = 8
        {125000, 0xBAC598},  // still doubled
        {125001, 0xB885E0},  // s = 0
        {162000, 0xB8CEA9},
    };
    for (const auto& c : cases) {
        new_board();
        auto expander = std::make_shared<sim::i2c::PortDevice>(0x4C);
        board->i2c(1).add(expander);
        hb.ucFlatPanelAddr = 0x4C;
        EXPECT_EQ(HALFlatPanelClockWord(&hb, c.kHz), 0u);
        const auto& w = expander->writes();
        // One opening write, three per bit and one closing write make 74. This is an ASSERT
        // because the loop indexes into the list.
        ASSERT_EQ(w.size(), 1u + 3 * 24 + 1) << c.kHz;
        EXPECT_EQ(w[0], 0x73);  // bits 2, 3 and 7 cleared
        ULONG sent = 0;
        for (int i = 0; i < 24; ++i) {
            // Bit 2 of each group's first write becomes bit i of the word. A word ending in 6
            // sends 0, 1, 1, 0 first. The next two writes raise and lower bit 7 with the data
            // unchanged.
            sent |= static_cast<ULONG>(w[1 + 3 * i] >> 2 & 1) << i;
            EXPECT_EQ(w[1 + 3 * i] & 0x80, 0);
            EXPECT_EQ(w[2 + 3 * i], w[1 + 3 * i] | 0x80);
            EXPECT_EQ(w[3 + 3 * i], w[1 + 3 * i]);
        }
        EXPECT_EQ(sent, c.word) << std::hex << sent;
        // The sequence ends with bits 3 and 7 high and the data bit low.
        EXPECT_EQ(w.back() & 0x8C, 0x88);
    }
}
