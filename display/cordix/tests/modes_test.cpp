/*
 * Checks how the driver lists display modes, turns a chosen mode into device data, and switches
 * the hardware into and out of it. The tests load a scripted miniport configuration (modes,
 * rotation, disable flags, view rectangles), run the driver through its entry points or the device
 * wrapper, then compare the PDEV, the GDI structures and the miniport's request counts.
 * Configuration has to be written before the device is enabled, because the driver picks it up
 * during that call. Tests that enable repeatedly build a fresh device for each case. Several also
 * require the driver's allocation count to return to zero, after failures too.
 */
#include <array>
#include <cstdint>

#include "fixture.h"

namespace cordix::testing {
namespace {

using Modes = DeviceFixture;

TEST_F(Modes, ListSkipsUnknownDepthsAndFitsTheBuffer) {
    // The stand-in lists 8, 16, 32, 24 and 15 bpp: the 24-bpp mode is not offered.
    EXPECT_EQ(DrvGetModes(kDriver, 0, nullptr), 5u * sizeof(DEVMODEW));
    // The size query counts all five miniport modes, while filling the buffer drops the 24-bpp
    // one, so the first answer is an upper bound and the second the true length. A buffer one byte
    // short of an entry yields 0, and one with room for two yields exactly two.
    DEVMODEW dm[5] = {};
    EXPECT_EQ(DrvGetModes(kDriver, sizeof(DEVMODEW) - 1, dm), 0u);
    EXPECT_EQ(DrvGetModes(kDriver, 2 * sizeof(DEVMODEW), dm), 2 * sizeof(DEVMODEW));
    ASSERT_EQ(DrvGetModes(kDriver, sizeof dm, dm), 4 * sizeof(DEVMODEW));
    // The skipped mode leaves no gap: 15 bpp is fifth in the miniport's list but lands in entry 3.
    EXPECT_EQ(dm[3].dmBitsPerPel, 15u);
    EXPECT_EQ(dm[2].dmPelsWidth, 1024u);
    EXPECT_EQ(dm[1].dmDisplayFrequency, 75u);
    EXPECT_EQ(plat::nt::narrow(dm[0].dmDeviceName), "CORDIX");
    EXPECT_EQ(dm[0].dmSize, sizeof(DEVMODEW));
    EXPECT_EQ(dm[0].dmSpecVersion, 0x401);
    EXPECT_EQ(dm[0].dmFields, 0x7C0000u);
    EXPECT_EQ(lDriverBytes(), 0);  // the list is freed again

    // A failure of either miniport request gives an empty list, and what was allocated by then
    // must still be released.
    mp_.fail(0x2320E8, sim::cordix::kInvalidFunction, 0, 1);
    EXPECT_EQ(DrvGetModes(kDriver, sizeof dm, dm), 0u);
    mp_.fail(0x2320E4, sim::cordix::kInvalidFunction, 0, 1);
    EXPECT_EQ(DrvGetModes(kDriver, sizeof dm, dm), 0u);
    EXPECT_EQ(lDriverBytes(), 0);
}

TEST_F(Modes, EachDepthFillsTheEngineBlocksAndTheDevice) {
    // 15 and 16 bpp share the pixel size and bitmap format, so only the masks, the green DAC width
    // and CAPS2_15BPP tell them apart: red is 0x7C00 (bits 10 to 14) in one and 0xF800 (bits 11 to
    // 15) in the other.
    struct Case {
        ULONG bpp, cjPixel, format, red, colors, dacGreen, ht, dither, caps, caps2, hooks;
    } cases[] = {
        {8, 1, BMF_8BPP, 0, 20, 0, 4, 3, 0x29552C, 0x20, 0x9579},
        {15, 2, BMF_16BPP, 0x7C00, 0xFFFFFFFF, 5, 5, 4, 0x21550C, 0x30, 0x3957B},
        {16, 2, BMF_16BPP, 0xF800, 0xFFFFFFFF, 6, 5, 4, 0x21550C, 0x30, 0x3957B},
        {32, 4, BMF_32BPP, 0xFF0000, 0xFFFFFFFF, 8, 7, 6, 0x21550C, 0x30, 0x3957B},
    };
    mp_.config().modes = {{1, 800, 600, 8, 60}, {2, 800, 600, 15, 60}, {3, 800, 600, 16, 60}, {4, 800, 600, 32, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        ASSERT_TRUE(device_->enable_pdev(plat::gdi::make_mode(800, 600, c.bpp)));
        const GDIINFO& g = device_->gdiinfo();
        const DEVINFO& d = device_->devinfo();
        EXPECT_EQ(pdev()->cjPixel, c.cjPixel);
        EXPECT_EQ(pdev()->iBitmapFormat, c.format);
        EXPECT_EQ(pdev()->flRed, c.red);
        EXPECT_EQ((pdev()->flCaps2 & CAPS2_15BPP) != 0, c.bpp == 15);
        EXPECT_EQ(pdev()->flHooks, c.hooks);
        EXPECT_EQ(g.ulVersion, 0x4000u);
        EXPECT_EQ(g.ulHorzRes, 800u);
        EXPECT_EQ(g.cBitsPixel, c.bpp);
        EXPECT_EQ(g.ulNumColors, c.colors);
        EXPECT_EQ(g.ulDACGreen, c.dacGreen);
        EXPECT_EQ(g.ulHTOutputFormat, c.ht);
        EXPECT_EQ(g.ulNumPalReg, c.bpp == 8 ? 256u : 0u);
        EXPECT_EQ(g.ciDevice.Red.x, 6700);
        EXPECT_EQ(g.ulAspectXY, 51u);
        EXPECT_EQ(d.flGraphicsCaps, c.caps);
        EXPECT_EQ(d.flGraphicsCaps2, c.caps2);
        EXPECT_EQ(d.iDitherFormat, c.dither);
        EXPECT_EQ(plat::nt::narrow(d.lfAnsiFixFont.lfFaceName), "Courier");
        EXPECT_EQ(d.lfDefaultFont.lfWeight, 700);
        EXPECT_NE(d.hpalDefault, nullptr);
        // Disabling comes first because the assignment builds the new device before it destroys
        // the old one. The two leak checks after the loop rely on each pass giving back its memory
        // and default palette.
        device_->disable_pdev();
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
    }
    EXPECT_EQ(lDriverBytes(), 0);
    EXPECT_EQ(plat::gdi::live_palettes(), 0u);
}

TEST_F(Modes, ARejectedModeTakesTheMiniportsOwnOrFails) {
    // The request for 1600x1200 at 32 bpp is not honoured; the miniport's own mode replaces it
    // whole, including depth and refresh rate.
    mp_.config().own_mode = {0, 800, 600, 16, 75};
    ASSERT_TRUE(device_->enable_pdev(plat::gdi::make_mode(1600, 1200, 32, 60)));
    EXPECT_EQ(device_->mode().dmPelsWidth, 800u);
    EXPECT_EQ(device_->mode().dmBitsPerPel, 16u);
    EXPECT_EQ(device_->mode().dmDisplayFrequency, 75u);
    EXPECT_EQ(pdev()->rclScreen.bottom, 600);
    device_->disable_pdev();

    // The second and third cases stay close to the own mode accepted above: one differs only in
    // the failing request, the other only in its depth of 24. Each failure can therefore have a
    // single cause.
    struct Case {
        sim::cordix::Mode own;
        bool fail_own;
        const char* message;
    } cases[] = {
        {{0, 0, 0, 0, 0}, false, "bValidateAcceleratorMode - Bogus mode requested"},
        {{0, 800, 600, 16, 75}, true, "bValidateAcceleratorMode - mode validation failed"},
        {{0, 800, 600, 24, 75}, false, "bValidateAcceleratorMode - Vexlin does not support 24bpp!"},
    };
    verbose();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        mp_.config().own_mode = c.own;
        if (c.fail_own) mp_.fail(0x2320F0, sim::cordix::kInvalidFunction, 0, 1);
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        EXPECT_FALSE(device_->enable_pdev(plat::gdi::make_mode(1600, 1200, 32, 60)));
        EXPECT_TRUE(printed(c.message));
        EXPECT_EQ(lDriverBytes(), 0);
    }
}

TEST_F(Modes, RotationRefusesEightBitsAndTurnsTheDesktop) {
    mp_.config().rotation = 1;
    mp_.config().modes.push_back({9, 1024, 768, 16, 60});
    verbose();
    EXPECT_FALSE(device_->enable_pdev(plat::gdi::make_mode(640, 480, 8)));
    EXPECT_TRUE(printed("bValidateAcceleratorMode - bpp not supported in rotation!"));
    device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
    ASSERT_TRUE(device_->enable_pdev(plat::gdi::make_mode(1024, 768, 16)));
    // The reported mode has its sides swapped, 768 by 1024, while the PDEV's screen rectangle
    // keeps the unrotated width of 1024.
    EXPECT_EQ(device_->mode().dmPelsWidth, 768u);
    EXPECT_EQ(device_->mode().dmPelsHeight, 1024u);
    EXPECT_EQ(pdev()->rclScreen.right, 1024);
    EXPECT_EQ(pdev()->rotation.ulRotation, 1u);
    EXPECT_FALSE(pdev()->flCaps & CAPS_NO_ROTATION);
    EXPECT_TRUE(pdev()->flOptions2 & 0x1000);
}

TEST_F(Modes, DisableFlagsAreAdjustedFromTheProcessorAndRotation) {
    // The first and fifth rows differ only in rotation: without it CAPS_NO_ROTATION is set, with
    // it that bit is clear and a group of other paths is switched off. In the sixth row
    // CAPS_NO_RING overrides the requested rotation, so CAPS_NO_ROTATION returns.
    struct Case {
        ULONG w0, w1, rotation, features;
        ULONG caps_set, caps_clear, caps2_set, options2_set;
    } cases[] = {
        {0, 0, 0, 0x10, CAPS_NO_ROTATION | 0x000A0000, CAPS_NO_PACKED_INTEGER, 0, 0x10000},
        {0, 0, 0, 0, CAPS_NO_PACKED_INTEGER, 0, 0, 0},
        {CAPS_NO_HW_POINTER, 0, 0, 0x10, 0, 0, 0xC0000000, 0},
        {0, 0x40000000, 0, 0x10, 0, 0, 0x80000000, 0},
        {0, 0, 2, 0x10, 0x0C00BE20, CAPS_NO_ROTATION, 0, 0x1000},
        {CAPS_NO_RING, 0, 2, 0x10, CAPS_NO_ROTATION | CAPS_NO_DMA_COPY, 0, 0, 0x10000},
        {0x1, 0, 0, 0x10, CAPS_NO_DMA_COPY, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.w0 << "/" << c.rotation);
        mp_.config().disable_flags = {c.w0, c.w1, 0, 0, 0, 0};
        mp_.config().rotation = c.rotation;
        gulProcessorFeatures = c.features;
        // bGetDisableFlags is called directly on a zeroed PDEV holding only the driver handle, so
        // any bit found afterwards was set by this call.
        PDEV pdev = {};
        pdev.hDriver = kDriver;
        ASSERT_TRUE(bGetDisableFlags(&pdev));
        // Only the bits named in a row are compared; a zero column checks nothing.
        EXPECT_EQ(pdev.flCaps & c.caps_set, c.caps_set);
        EXPECT_EQ(pdev.flCaps & c.caps_clear, 0u);
        EXPECT_EQ(pdev.flCaps2 & c.caps2_set, c.caps2_set);
        EXPECT_EQ(pdev.flOptions2 & c.options2_set, c.options2_set);
        EXPECT_EQ(pdev.flCaps & (CAPS_NO_RPTR_WRITEBACK | CAPS_NO_TS_WRITEBACK),
                  CAPS_NO_RPTR_WRITEBACK | CAPS_NO_TS_WRITEBACK);  // controller records are pageable
    }
}

TEST_F(Modes, WideDesktopsOverTwoControllersSwitchPathsOff) {
    mp_.config().modes = {{1, 3200, 1200, 8, 60}};
    mp_.config().controllers_shown = 0x3;
    // The two views split the 3200-pixel desktop at x = 1600, side by side with no overlap.
    mp_.config().views[0] = {0, 0, 1600, 1200};
    mp_.config().views[1] = {1600, 0, 3200, 1200};
    ASSERT_TRUE(start(3200, 1200, 8)) << debug();
    EXPECT_TRUE(pdev()->flStatus & STAT_SIDE_BY_SIDE);
    EXPECT_TRUE(pdev()->flStatus & STAT_VIEW_DIFFERS);
    EXPECT_FALSE(pdev()->flStatus & STAT_RING_FLIPS);
    EXPECT_TRUE(pdev()->flStatus & STAT_VIEW0_FIRST);
    EXPECT_EQ(pdev()->flCaps & 0x8E00, 0x8E00u);
    EXPECT_EQ(pdev()->rclView[1].left, 1600);
    EXPECT_TRUE(hw()->dPM4Flags & PM4_PIPE1);
    // The second controller's offset is the start of the screen surface relative to local memory,
    // without the 1600 bytes by which its view lies to the right.
    EXPECT_EQ(pdev()->ulDisplayOffset[1], pdev()->pdsurfScreen->pch->pjLinear - kLocalBaseOf(hw()));
    // At 8 bpp the static colours reach the colour registers.
    EXPECT_EQ(mp_.palette()[1], 0x000080u);
    EXPECT_EQ(mp_.palette()[255], 0xFFFFFFu);
    // The twenty static colours occupy the first ten and last ten entries, so one in the middle
    // stays black.
    EXPECT_EQ(mp_.palette()[100], 0u);
}

// View and desktop rectangles outside the screen (or reversed) are no answer: the whole screen stands.
TEST_F(Modes, ViewsOutsideTheScreenCountAsNoAnswer) {
    // In order: a width that overflows 32 bits when right minus left is computed, a right edge one
    // pixel too far, top and bottom reversed, and a negative origin.
    const std::array<int32_t, 4> bad[] = {
        {INT32_MIN, 0, 1145324612, 768}, {0, 0, 1025, 768}, {0, 768, 1024, 0}, {-8, -8, 100, 100}};
    for (const auto& r : bad) {
        // One rectangle is bad while the other is all zeros, and both must end up as the full
        // 1024x768 screen.
        for (bool view : {true, false}) {
            SCOPED_TRACE(::testing::Message() << r[0] << "," << r[1] << "," << r[2] << "," << r[3] << (view ? " view" : " desk"));
            mp_.config().views[0] = view ? r : std::array<int32_t, 4>{};
            mp_.config().desks[0] = view ? std::array<int32_t, 4>{} : r;
            // Without clearing, the message from an earlier pass would satisfy the check below.
            plat::nt::clear_debug_output();
            ASSERT_TRUE(start());
            EXPECT_TRUE(printed("AssertHardwareMode - failed to get mode info"));
            const RECTL& v = pdev()->rclView[0];
            const RECTL& d = pdev()->rclDesk[0];
            EXPECT_EQ((std::array<LONG, 4>{v.left, v.top, v.right, v.bottom}), (std::array<LONG, 4>{0, 0, 1024, 768}));
            EXPECT_EQ((std::array<LONG, 4>{d.left, d.top, d.right, d.bottom}), (std::array<LONG, 4>{0, 0, 1024, 768}));
            EXPECT_FALSE(pdev()->flStatus & STAT_VIEW_DIFFERS);
            device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        }
    }
}

TEST_F(Modes, TheModeIsSetOnceAndLeftForVgaOnce) {
    ASSERT_TRUE(start());
    // start() has already set the mode, so this repeated call must succeed without sending the
    // requests again; both counts stay at 1.
    EXPECT_TRUE(bAssertHardwareMode(pdev(), TRUE));
    EXPECT_EQ(mp_.count(0x2320EC), 1u);
    EXPECT_EQ(mp_.count(0x232114), 1u);
    EXPECT_EQ(pdev()->AddressSpace[2], mp_.config().address_space[2]);
    device_->disable_surface();
    EXPECT_EQ(mp_.count(0x230410), 1u);
    EXPECT_EQ(mp_.vga_mode_sets(), 1u);
    EXPECT_FALSE(mp_.mode_set());
}

}  // namespace
}  // namespace cordix::testing
