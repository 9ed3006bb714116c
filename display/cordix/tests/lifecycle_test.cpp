#include "fixture.h"

namespace cordix::testing {
namespace {

using Lifecycle = DeviceFixture;

TEST_F(Lifecycle, EnablesRunsAndDisablesEachAcceleratedFamilyWithoutALeak) {
    for (ULONG family : {5u, 6u, 7u, 22u}) {
        SCOPED_TRACE(family);
        mp_.config().family = family;
        unsigned loads = chip_.microcode_loads(0), vga = mp_.vga_mode_sets();
        ASSERT_TRUE(start()) << debug();
        PDEV* p = pdev();
        EXPECT_EQ(p->ulSize, 4888u);
        EXPECT_EQ(p->ulChipFamily, family);
        EXPECT_EQ(p->pHw->ppdev, p);
        EXPECT_EQ(p->pHwSecondary->ppdev, p);
        EXPECT_TRUE(p->flStatus & STAT_PM4);
        EXPECT_TRUE(p->flStatus & STAT_OWNS_DISPLAY);
        EXPECT_TRUE(p->flStatus & STAT_MODE_SET);
        EXPECT_TRUE(chip_.fetching(0));
        EXPECT_TRUE(chip_.fetching(1));
        EXPECT_EQ(chip_.microcode_loads(0), loads + 1);
        EXPECT_EQ(p->pHw->dRingSkip, 2u);
        EXPECT_TRUE(mp_.mode_set());
        EXPECT_EQ(mp_.last_mode_set()[1], 1024u);
        EXPECT_EQ(p->ulGuiMasterDefault, 0x520036F0u);
        EXPECT_EQ(plat::gdi::live_surfaces(), 3u);  // the screen and the two punt surfaces

        EXPECT_TRUE(device_->assert_mode(false));
        EXPECT_FALSE(p->flStatus & STAT_OWNS_DISPLAY);
        EXPECT_FALSE(chip_.fetching(0));
        EXPECT_EQ(mp_.vga_mode_sets(), vga + 1);
        EXPECT_TRUE(device_->assert_mode(true));
        EXPECT_TRUE(p->flStatus & STAT_OWNS_DISPLAY);
        EXPECT_TRUE(chip_.fetching(0));
        EXPECT_EQ(chip_.microcode_loads(0), loads + 2);

        device_->disable_surface();
        device_->disable_pdev();
        EXPECT_EQ(lDriverBytes(), 0);
        EXPECT_EQ(plat::gdi::live_surfaces(), 0u);
        EXPECT_EQ(plat::gdi::live_palettes(), 0u);
        EXPECT_FALSE(mp_.registers_mapped(0));
        EXPECT_FALSE(mp_.registers_mapped(1));
        EXPECT_FALSE(mp_.video_memory_mapped());
        EXPECT_EQ(mp_.count(0x23204C), mp_.count(0x232050));
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        mp_.clear_calls();
    }
}

}  // namespace
}  // namespace cordix::testing
