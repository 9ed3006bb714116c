// The mode set: scratch registers, the BIOS call and the repairs after it.
#include "fixture.h"

namespace orvtest {
namespace {

// Sends set-mode requests to a loaded driver and compares what reached the BIOS, the CRTC ports
// and the DAC with the state the driver keeps. SetUp stores the rate lists before load(), which
// builds the mode table from them: records 0 to 2 are 640x480 at 8 bpp, record 3 is the 32 bpp
// one. It then clears the bus log, so a test sees only the traffic of its own requests.
class ModeSet : public Orvane {
protected:
    void SetUp() override {
        Orvane::SetUp();
        adapter();
        set_rates("2D_BI01", "60.70.75");
        set_rates("2D_BI05", "60");
        ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
        sim::bus().clear_log();
    }
    VP_STATUS set(ULONG index) { return request(IOCTL_VIDEO_SET_CURRENT_MODE, bytes(index), 0).status; }
    uint16_t crtc() const { return static_cast<uint16_t>(model->io_base() + 0x54); }
};

TEST_F(ModeSet, TellsTheBiosTheDevicesAndRateThenCallsIt) {
    hwde()->pGlobal->ulBlitFreeSlots = 77;
    ASSERT_EQ(set(2), NO_ERROR);  // 640x480 8 bpp 75 Hz, third rate
    ASSERT_FALSE(model->bios_calls().empty());
    EXPECT_EQ(model->bios_calls().back().eax, 0x2Eu);
    EXPECT_EQ(model->bios_mode(), 0x2Eu);
    std::vector<std::pair<uint8_t, uint8_t>> scratch;
    // Only the three scratch registers are kept, in the order written, so the indexes below check
    // their order too.
    for (auto& w : indexed_writes(crtc()))
        if (w.first == 0x30 || w.first == 0x31 || w.first == 0x33) scratch.push_back(w);
    ASSERT_GE(scratch.size(), 3u);
    // CRT1 alone: no second-controller device, both controllers selected off, graphics mode.
    EXPECT_EQ(scratch[0], (std::pair<uint8_t, uint8_t>{0x30, 0x00}));
    EXPECT_EQ(scratch[1].first, 0x31);
    EXPECT_EQ(scratch[1].second & 0xE0, 0xE0);
    EXPECT_EQ(scratch[2], (std::pair<uint8_t, uint8_t>{0x33, 0x03}));
    EXPECT_EQ(hwde()->pGlobal->ulBlitFreeSlots, 0u);
    EXPECT_EQ(hwde()->ulCurrentMode, 2u);
    EXPECT_EQ(hwde()->ulRefreshRate, 75u);
    EXPECT_EQ(model->crtc(0x17) & 0x80, 0x80);  // CRT1 sync on
    EXPECT_EQ(model->seq(0x1E) & 0x42, 0x42);
}

TEST_F(ModeSet, A640x480RecordAt70IsSetAndRememberedAs72) {
    ASSERT_EQ(set(1), NO_ERROR);
    EXPECT_EQ(hwde()->pModeTable[1].ulRefreshRate, 72u);
    auto mi = as<VIDEO_MODE_INFORMATION>(request(IOCTL_VIDEO_QUERY_CURRENT_MODE, {}, 80).output);
    EXPECT_EQ(mi.Frequency, 72u);
    EXPECT_EQ(mi.ModeIndex, 1u);
}

TEST_F(ModeSet, BadIndexesAreRefusedWithNothingProgrammed) {
    // Valid indexes run from 0 to count - 1, so count itself is the first one outside.
    ULONG count = hwde()->ulModeCount;
    EXPECT_EQ(set(count), ERROR_INVALID_PARAMETER);
    // Index 0 exists, yet a cleared bOffered makes it as unusable as one out of range.
    hwde()->pModeTable[0].bOffered = 0;
    EXPECT_EQ(set(0), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(model->bios_calls().empty());
    EXPECT_TRUE(sim::bus().log_of(sim::Space::Io).empty());
}

TEST_F(ModeSet, ABiosFailureKeepsTheCurrentMode) {
    ASSERT_EQ(set(0), NO_ERROR);
    model->fail_mode_set(true);
    EXPECT_NE(set(3), NO_ERROR);
    EXPECT_EQ(hwde()->ulCurrentMode, 0u);
}

TEST_F(ModeSet, DeepModesLoadTheGammaRampIntoTheDac) {
    ASSERT_EQ(set(3), NO_ERROR);  // 640x480 32 bpp
    ASSERT_EQ(model->dac_writes().size(), 1u + 768u);
    EXPECT_EQ(model->dac_writes()[0], 0);
    // The first byte is the start index and each entry takes three, so entry 200 begins at 1 + 600
    // = 601.
    EXPECT_EQ(model->dac_writes()[1 + 3 * 200], 200);  // the identity ramp
}

TEST_F(ModeSet, ResetGoesBackToTextMode) {
    ASSERT_EQ(set(0), NO_ERROR);
    ASSERT_EQ(request(IOCTL_VIDEO_RESET_DEVICE, {}, 0).status, NO_ERROR);
    EXPECT_EQ(model->bios_mode(), 3u);
}

TEST_F(ModeSet, TvEncoderTablesAreWrittenInIndexOrder) {
    hwde()->usTvStandard = 1;
    VgaLoadTvTable1(hwde());
    std::vector<std::pair<uint8_t, uint8_t>> w = indexed_writes(static_cast<uint16_t>(model->io_base() + 0x12));
    // Indexes 0 to 62 make 63 writes, so in index order the write at place n carries index n.
    ASSERT_EQ(w.size(), 63u);
    EXPECT_EQ(w[1], (std::pair<uint8_t, uint8_t>{1, 0x19}));
    EXPECT_EQ(w[62], (std::pair<uint8_t, uint8_t>{62, 0x03}));
    EXPECT_EQ(plat::nt::debug_output().find("The Index is wrong"), std::string::npos);
}

}  // namespace
}  // namespace orvtest
