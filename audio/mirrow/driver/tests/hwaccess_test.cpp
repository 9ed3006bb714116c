// PCI configuration access and the bus-0 search, the AC-link's running test, and the chip
// initialisation's level-triggered interrupt line.
#include <gmock/gmock.h>

#include "engine_fixture.h"
#include "mirrow/driver/adpthw.h"
#include "fixture.h"

using namespace mirrow_test;

namespace {

using HardwareAccess = EngineMachine;

TEST_F(HardwareAccess, FindsFunctionsOnBusZeroAndAnAbsentOneReadsAllOnes) {
    EXPECT_EQ(FindPciDevice(kVendorId, 0x7902), 9u << 11);
    EXPECT_EQ(FindPciDevice(kVendorId, 0x7901), 7u << 11);
    EXPECT_EQ(FindPciDevice(kVendorId, 0x7E22), kNoPciDevice);
    EXPECT_EQ(ReadPciConfig(kNoPciDevice, 0), 0xFFFFFFFFu);
    auto reports = plat::testing::take_reports();  // the assertion on the absent function
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], ::testing::HasSubstr("id != 0xFFFFFFFF"));
    EXPECT_EQ(ReadPciConfig(9u << 11, 0x08) & 0xFF, 1u);
}

TEST_F(HardwareAccess, LinkRunsWhileTheCounterMoves) {
    EXPECT_TRUE(IsAcLinkRunning());
    chip->audio_function().poke(0x44, 0);
    EXPECT_FALSE(IsAcLinkRunning());
}

class ChipInitialisation : public Machine {
protected:
    sim::mirrow::Accelerator::Options Options() override {
        sim::mirrow::Accelerator::Options o;
        o.irq = 11;
        return o;
    }
};

TEST_F(ChipInitialisation, InterruptLineElevenIsMadeLevelTriggered) {
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(sim::bus().io_read(0x4D1, 1), 0x08u);
    EXPECT_EQ(sim::bus().io_read(0x4D0, 1), 0x00u);
    // The link came up through the audio function's control and the codec reports ready.
    EXPECT_TRUE(chip->link_running());
    EXPECT_EQ(chip->audio_codec()->read(0x26 >> 1) & 0x0F, 0x0Fu);
}

}  // namespace
