// Surface enable and disable, the hardware mode set and the views of the controllers, and the
// full-screen switch.
#include "fixture.h"
#include "video/ioctl.h"

namespace gastrel::testing {
namespace {

using SurfaceTest = DeviceFixture;

TEST_F(SurfaceTest, EnableSetsTheModeAndDisableLeavesNothing) {
    ASSERT_TRUE(start(800, 600, 16, 75));
    PDEV* p = pdev();
    EXPECT_TRUE(p->flStatus & STAT_ENABLED);
    EXPECT_TRUE(p->flStatus & STAT_MODE_SET);
    EXPECT_TRUE(p->flStatus & STAT_RING_FLIPS);
    EXPECT_EQ(p->ulDefaultGmc, 0x720034F0u);
    EXPECT_EQ(p->ulWhite, 0xFFFFu);
    CH* pch = p->pdsurfScreen->pch;
    const auto& m = mp_->last_mode_set();
    EXPECT_EQ(m[0], 0x200u);  // 5-6-5
    EXPECT_EQ(m[1], 800u);
    EXPECT_EQ(m[2], 600u);
    EXPECT_EQ(m[3], 16u);
    EXPECT_EQ(m[5], pch->ulAddress - p->LocalHeap.ulBase);
    EXPECT_EQ(m[6], pch->lPitchPels);
    EXPECT_EQ(m[7], 1u);
    EXPECT_EQ(p->flControllers, 1u);
    EXPECT_TRUE(hw()->flHw & HW_CTRL0);
    EXPECT_TRUE(hw()->flHw & HW_PM4);
    // Bit 31 of the start only says when it is taken.
    EXPECT_EQ(chip_.registers(0).peek(sim::gastrel::reg::kDisplayStart0) & 0x7FFFFFFF, m[5]);
    EXPECT_EQ(p->flDisable & DIS_PROCESSOR_COPY, static_cast<ULONG>(DIS_PROCESSOR_COPY));
    EXPECT_NE(p->psoDMA, nullptr);
    // The primary was cleared through the ring before the mode was set.
    EXPECT_FALSE(drawn(0x9A).empty() && !chip_.rectangles_drawn());
    expect_clean();
    EXPECT_EQ(mp_->vga_mode_sets(), 1u);
    EXPECT_FALSE(mp_->mode_set());
}

TEST_F(SurfaceTest, WhiteAndControlWordByFormat) {
    struct Case {
        ULONG w, h, bpp, hz, gmc, white;
    } cases[] = {{640, 480, 8, 60, 0x720032F0, 0xFF},
                 {1280, 1024, 15, 60, 0x720033F0, 0x7FFF},
                 {1024, 768, 24, 60, 0x720035F0, 0},
                 {1024, 768, 32, 60, 0x720036F0, 0xFFFFFF}};
    for (const Case& k : cases) {
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        ASSERT_TRUE(start(k.w, k.h, k.bpp, k.hz)) << k.bpp;
        EXPECT_EQ(pdev()->ulDefaultGmc, k.gmc) << k.bpp;
        EXPECT_EQ(pdev()->ulWhite, k.white) << k.bpp;
    }
    expect_clean();
}

TEST_F(SurfaceTest, SwitchAwayAndBack) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_FALSE(pdev()->flStatus & STAT_ENABLED);
    EXPECT_FALSE(pdev()->flStatus & STAT_MODE_SET);
    EXPECT_FALSE(mp_->mode_set());
    EXPECT_FALSE(chip_.bus_master(0));
    unsigned vga = mp_->vga_mode_sets();
    EXPECT_TRUE(DrvAssertMode(device_->dhpdev(), FALSE));  // a second leave does nothing
    EXPECT_EQ(mp_->vga_mode_sets(), vga);
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_TRUE(pdev()->flStatus & STAT_ENABLED);
    EXPECT_TRUE(mp_->mode_set());
    EXPECT_TRUE(chip_.bus_master(0));
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    expect_clean();
}

TEST_F(SurfaceTest, SwitchRefusedWhileTheChipIsUnpoweredOrTheQueryFails) {
    ASSERT_TRUE(start());
    mp_->config().device_switch_state = 0;
    mp_->clear_calls();
    EXPECT_FALSE(DrvAssertMode(device_->dhpdev(), FALSE));
    EXPECT_TRUE(printed("DrvAssertMode - A device switch request occurs before chip powers on"));
    EXPECT_EQ(mp_->calls().size(), 1u);  // the hardware is not touched
    mp_->config().device_switch_state = 1;
    mp_->fail(0x232184, sim::miniport::kInvalidParameter, 0, 1);
    EXPECT_FALSE(DrvAssertMode(device_->dhpdev(), FALSE));
    EXPECT_TRUE(printed(" Failed to obtain the device switch state"));
    EXPECT_TRUE(pdev()->flStatus & STAT_ENABLED);
    EXPECT_TRUE(mp_->mode_set());
    EXPECT_FALSE(DrvAssertMode(nullptr, TRUE));
}

TEST_F(SurfaceTest, FailedResetKeepsTheDesktop) {
    ASSERT_TRUE(start());
    mp_->fail(IOCTL_VIDEO_RESET_DEVICE, sim::miniport::kInvalidParameter, 0, 1);
    EXPECT_FALSE(DrvAssertMode(device_->dhpdev(), FALSE));
    EXPECT_TRUE(printed("AssertHardwareMode - failed to reset video"));
    EXPECT_TRUE(pdev()->flStatus & STAT_MODE_SET);
    EXPECT_TRUE(hw()->flHw & HW_PM4);  // the rings are back on
    expect_clean();
}

TEST_F(SurfaceTest, NoSecondaryControllerIsNeverTouched) {
    sim::gastrel::MiniportConfig c;
    c.second_controller = false;
    fresh(c);
    ASSERT_TRUE(start());
    EXPECT_TRUE(pdev()->flDisable2 & DIS2_NO_SECONDARY);
    EXPECT_EQ(hw(1)->pjMMIO, nullptr);
    EXPECT_EQ(chip_.microcode_loads(1), 0u);
    ASSERT_TRUE(device_->assert_mode(false));
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_EQ(chip_.microcode_loads(1), 0u);
    expect_clean();
}

TEST_F(SurfaceTest, WithoutTheRingTheEngineDrawsThePrimary) {
    sim::gastrel::MiniportConfig c;
    c.disable_flags[0] = DIS_RING;
    fresh(c);
    ASSERT_TRUE(start());
    EXPECT_EQ(pdev()->flHooks, 0u);
    EXPECT_TRUE(pdev()->flDisable & DIS_ENGINE_PRIMARY);
    EXPECT_FALSE(pdev()->pdsurfScreen->flags & DS_DEVICE);
    expect_clean();

    c.rotation = 1;  // rotation on needs the ring
    c.disable_flags[0] = 0;
    fresh(c);
    mp_->fail(0x23204C);
    EXPECT_FALSE(start());
    expect_clean();
}

TEST_F(SurfaceTest, ViewsOfTheControllers) {
    struct Case {
        uint32_t controllers;
        std::array<int32_t, 4> view0;
        ULONG w, h;
        bool differs, tooMany;
    } cases[] = {{0x1, {}, 1024, 768, false, false},
                 {0x1, {0, 0, 800, 600}, 1024, 768, true, false},
                 {0x5, {}, 1024, 768, false, true},
                 // Views outside the screen or upside down: no answer, the whole screen is the view.
                 {0x1, {0, INT32_MIN, 800, 600}, 1024, 768, false, false},
                 {0x1, {0, 0, 1025, 768}, 1024, 768, false, false},
                 {0x1, {800, 0, 600, 768}, 1024, 768, false, false}};
    for (const Case& k : cases) {
        sim::gastrel::MiniportConfig c;
        c.controllers_shown = k.controllers;
        c.views[0] = k.view0;
        fresh(c);
        plat::nt::clear_debug_output();
        ASSERT_TRUE(start(k.w, k.h));
        EXPECT_EQ((pdev()->flStatus & STAT_VIEW_DIFFERS) != 0, k.differs);
        EXPECT_EQ((pdev()->flStatus & STAT_RING_FLIPS) != 0, !k.differs);
        EXPECT_EQ(printed("Too many controllers owned!"), k.tooMany);
        EXPECT_EQ(pdev()->arclView[0].right, k.differs ? k.view0[2] : static_cast<LONG>(k.w));
        EXPECT_EQ(pdev()->arclView[0].top, 0);
    }
    expect_clean();
}

TEST_F(SurfaceTest, WideDesktopSwitchesLayoutFeaturesOff) {
    fresh(across_two());
    ASSERT_TRUE(start(2560, 1024, 16));
    EXPECT_TRUE(pdev()->flStatus & STAT_WIDE);
    EXPECT_TRUE(pdev()->flStatus & STAT_VIEW0_FIRST);
    EXPECT_EQ(pdev()->flDisable & DIS_LAYOUT_SET, static_cast<ULONG>(DIS_LAYOUT_SET));
    EXPECT_TRUE(hw()->flHw & HW_CTRL1);
    EXPECT_EQ(pdev()->aulCtrlOffset[1], pdev()->pdsurfScreen->pch->ulAddress - ulAddress(hw()->pjVideoMemory));
    expect_clean();
}

TEST_F(SurfaceTest, TiledFlipModeSavesAndRestoresTheGammaMode) {
    ASSERT_TRUE(start());
    mp_->config().gamma_mode = 4;
    vLeaveTiledFlipMode(pdev());  // outside the mode: nothing
    EXPECT_EQ(mp_->count(0x2320FC), 0u);
    ASSERT_TRUE(bEnterTiledFlipMode(pdev()));
    EXPECT_EQ(mp_->config().gamma_mode, 1u);
    EXPECT_EQ(pdev()->ulSavedGammaMode, 4u);
    ASSERT_TRUE(bEnterTiledFlipMode(pdev()));  // already in it
    EXPECT_EQ(mp_->count(0x2320F8), 1u);
    vLeaveTiledFlipMode(pdev());
    EXPECT_EQ(mp_->config().gamma_mode, 4u);
    EXPECT_FALSE(pdev()->flStatus & (STAT_TILED_FLIP | STAT_GAMMA_SAVED));
    mp_->fail(0x2320FC, sim::miniport::kInvalidParameter, 0, 1);
    EXPECT_FALSE(bEnterTiledFlipMode(pdev()));
    EXPECT_FALSE(pdev()->flStatus & STAT_TILED_FLIP);
}

}  // namespace
}  // namespace gastrel::testing
