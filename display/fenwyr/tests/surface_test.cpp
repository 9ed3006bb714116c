// Surface enable, the mode set's programming, the tiled stride and the full-screen switch.
#include <cstring>
#include <memory>

#include "fixture.h"

namespace fenwyr::testing {
namespace {

using Surface = DeviceFixture;

TEST_F(Surface, EnableMapsTheWindowsSetsTheModeAndProgramsTheEngine) {
    ASSERT_TRUE(start(1024, 768, 32));
    PDEV* p = pdev();
    EXPECT_EQ(p->pjMmio, chip_.registers().data());
    EXPECT_EQ(reinterpret_cast<volatile BYTE*>(p->pulFifo), chip_.fifo().data());
    EXPECT_EQ(p->pjFrameBuffer, chip_.vram());
    EXPECT_EQ(p->flWindows, static_cast<ULONG>(WIN_3000000 | WIN_4000000));
    EXPECT_EQ(mp_.views(), 4u);  // linear, tiled and the two optional windows
    ASSERT_NE(mp_.current_mode(), nullptr);
    EXPECT_EQ(mp_.current_mode()->index, 4u);
    EXPECT_EQ(p->lDelta, 4096);
    EXPECT_EQ(p->ulTiledStride, 4096u);
    // The depth sits from bit 16 and 1024 in the low half, which makes 0x13200400.
    EXPECT_EQ(p->ulScreenDesc, (0x13u << 24) | (32u << 16) | 1024);
    EXPECT_EQ(p->ulDescShift, 2u);
    EXPECT_EQ(p->bEnabled, 1u);
    EXPECT_EQ(p->cjPattern, 256u);
    sim::RegisterWindow& r = chip_.registers();
    EXPECT_EQ(r.peek(sim::fenwyr::reg::kMemoryTiming), 0x0E440F04u);
    // The reserve is given in 2 KB units, with bit 31 set beside it.
    EXPECT_EQ(r.peek(sim::fenwyr::reg::kTopReserve), (p->ulTopReserve >> 11) | 0x80000000);
    // The low five bits are replaced by 1 and the rest is kept: 0x40 becomes 0x41.
    EXPECT_EQ(r.peek(sim::fenwyr::reg::kMiniportInfo), (0x40u & ~0x1Fu) | 1);
    EXPECT_EQ(r.peek(sim::fenwyr::reg::kScreenDesc), p->ulScreenDesc | 9);
    EXPECT_EQ(r.peek(sim::fenwyr::reg::kTile0), 0xC0000000u | (32u << 20) | 0x20000000);
    EXPECT_EQ(r.peek(sim::fenwyr::reg::kEngineControl) & 0x8000, 0x8000u);
    EXPECT_EQ(chip_.engine_register(0xBB), 0x1FE62u);
    // The stride goes in twice, shifted by 17 and plain: 4096 << 17 is 0x20000000, and the whole
    // value is 0xE0001000. The mask keeps the shifted copy out of the top two bits.
    EXPECT_EQ(chip_.engine_register(0xB2), 0xC0000000u | ((4096u << 17) & 0x3FFFE000) | 4096);
    EXPECT_EQ(chip_.seq(0x01) & 0x20, 0);  // display on again
    EXPECT_EQ(chip_.crtc(0x69) & 0x80, 0x80);
    EXPECT_EQ(chip_.crtc(0x50) & 0xC1, 0xC1);
    EXPECT_EQ(chip_.crtc(0x88) & 0x10, 0x10);
    EXPECT_EQ(mp_.miniport_words()[0], 0u);
    EXPECT_TRUE(plat::gdi::surface_hooks(device_->screen_handle()) == 0x1579);
}

// The newer layout's rows are whole 128-byte units of the width, never narrow.
TEST_F(Surface, TiledStrideFollowsWidthAndDepth) {
    // In the older layout 1024 pixels at 16 bpp fit a 2048-byte row and one pixel more doubles it,
    // while 640 at 8 bpp gets 8192 and is not narrow. In the newer one 65 pixels at 32 bpp are 260
    // bytes, rounded up to 3 * 128 = 384.
    struct Case {
        ULONG cx, bpp, stride, narrow;
        bool newer = false;
    } cases[] = {{1024, 16, 2048, 1}, {1025, 16, 4096, 0}, {1024, 32, 4096, 1}, {1025, 32, 8192, 0}, {640, 8, 8192, 0},
                 {1000, 16, 2048, 0, true}, {64, 32, 256, 0, true}, {65, 32, 384, 0, true}, {4, 16, 128, 0, true}};
    // No device is started; the function gets a bare PDEV in which the test sets nothing but the
    // layout flag.
    auto p = std::make_unique<PDEV>();
    for (const Case& c : cases) {
        // Neither 0 nor 1, so the function has to write the flag in both cases.
        ULONG narrow = 7;
        p->flDriver = c.newer ? DRV_NEW_LAYOUT : 0;
        EXPECT_EQ(ulComputeTiledStride(p.get(), c.cx, c.bpp, &narrow), c.stride) << c.cx << "x" << c.bpp;
        EXPECT_EQ(narrow, c.narrow) << c.cx << "x" << c.bpp;
    }
}

TEST_F(Surface, ModeSetClearsWholeTilesOfLines) {
    // Filled before the mode set, so that cleared memory can be told from memory it left alone.
    std::memset(chip_.vram(), 0xAB, chip_.video_memory().size());
    ASSERT_TRUE(start(1024, 768, 32));
    // 784 lines are the 768 visible ones and one more row of 16-line tiles, 3,211,264 bytes. The
    // two checks sit on either side of that boundary.
    ULONG cj = 784 * 4096;
    EXPECT_EQ(chip_.vram()[cj - 1], 0);
    EXPECT_EQ(chip_.vram()[cj], 0xAB);
}

TEST_F(Surface, TooLittleMemoryForTheScreenDisablesTheMemoryEnd) {
    mp_.config().reserve_a = 0;
    // 2047 lines of 4096 bytes leave only 4096 bytes of the 8 MB.
    mp_.config().modes.push_back({20, 1024, 2047, 32, 60});  // 8 MB of lines: more than usable
    ASSERT_TRUE(enable_pdev(1024, 2047, 32));
    device_->enable_surface();
    EXPECT_TRUE(pdev()->flDriver & DRV_LOW_MEMORY);
}

TEST_F(Surface, OptionalWindowsMayFail) {
    // The first two calls pass and the next two fail. The enable must still succeed, with no
    // window flag set.
    mp_.fail(IOCTL_VIDEO_SHARE_VIDEO_MEMORY, sim::fenwyr::kInvalidParameter, 2, 2);  // after linear and tiled
    ASSERT_TRUE(start());
    EXPECT_EQ(pdev()->flWindows, 0u);
}

TEST_F(Surface, EveryFailedStepReleasesWhatTheEnableBuilt) {
    for (uint32_t code : {static_cast<uint32_t>(IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES),
                          static_cast<uint32_t>(IOCTL_VIDEO_SHARE_VIDEO_MEMORY),
                          static_cast<uint32_t>(IOCTL_VIDEO_SET_CURRENT_MODE),
                          static_cast<uint32_t>(IOCTL_VIDEO_QUERY_CURRENT_MODE), 0x232018u}) {
        ASSERT_TRUE(enable_pdev());
        mp_.fail(code, sim::fenwyr::kInvalidParameter, code == 0x232018u ? 0 : 0, 1);
        // Each request fails once in its turn. The failed enable itself must give back the mapped
        // ranges, the views and the semaphores; they are checked before disable_pdev() could
        // release them.
        EXPECT_EQ(device_->enable_surface(), nullptr) << std::hex << code;
        EXPECT_FALSE(mp_.ranges_mapped());
        EXPECT_EQ(mp_.views(), 0u);
        EXPECT_EQ(plat::gdi::live_semaphores(), 0u);
        device_->disable_pdev();
        // Pool memory is counted only after the PDEV is gone as well.
        EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 0u);
    }
    ASSERT_TRUE(enable_pdev());
    plat::gdi::fail_call("EngCreateBitmap", 2);  // the first hand-over surface
    EXPECT_EQ(device_->enable_surface(), nullptr);
    device_->disable_pdev();
    EXPECT_EQ(plat::gdi::live_surfaces(), 0u);
}

// The current mode as the miniport describes it after the set: a stride the engine cannot make a
// surface of, or a depth other than the mode's, fails the set instead of describing the screen wrongly.
TEST_F(Surface, ACurrentModeThatContradictsTheSetIsAFailedModeSet) {
    // The first six cases must fail, three for the stride and three for the depth. A reported
    // depth of 15 for a 16 bpp mode is the one difference in depth that is accepted.
    struct Case {
        ULONG width, bpp;
        uint32_t stride, reported_bpp;
        bool enables;
    } const kCases[] = {
        {640, 8, 0xFFFF, 8, false},   {640, 8, 0x8001, 8, false},  {1024, 32, 0x10004, 32, false},
        {640, 8, 640, 2, false},      {1024, 16, 2048, 32, false}, {1024, 32, 4096, 16, false},
        {1024, 16, 2048, 15, true},   {640, 8, 0x2000, 8, true},   {1024, 32, 4096, 32, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.bpp << " stride " << c.stride << " bpp "
                                          << c.reported_bpp);
        // Stands between the driver and the simulated miniport: the request is really carried out,
        // and only then are two fields of the current-mode answer overwritten. The rest of the
        // answer stays consistent, so the enable can fail only over the stride or the depth.
        plat::gdi::set_miniport(kDriver, [&](ULONG code, void* in, ULONG cb_in, void* out, ULONG cb_out, ULONG* ret) {
            uint32_t r = 0;
            uint32_t status = mp_.request(code, in, cb_in, out, cb_out, &r);
            // A failed or short answer is passed on as it is, since it holds no complete structure
            // to change.
            if (code == IOCTL_VIDEO_QUERY_CURRENT_MODE && r >= sizeof(VIDEO_MODE_INFORMATION)) {
                auto* m = static_cast<VIDEO_MODE_INFORMATION*>(out);
                m->ScreenStride = c.stride;
                m->BitsPerPlane = c.reported_bpp;
            }
            *ret = r;
            return static_cast<DWORD>(status);
        });
        ULONG height = c.width == 640 ? 480 : 768;
        ASSERT_TRUE(enable_pdev(c.width, height, c.bpp, 60));
        EXPECT_EQ(device_->enable_surface() != nullptr, c.enables);
        if (c.enables) {
            // The PDEV keeps the depth that was asked for: with 15 reported, cBitsPerPel is still
            // 16.
            EXPECT_EQ(pdev()->cBitsPerPel, static_cast<LONG>(c.bpp));
        }
        expect_clean();
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    }
}

TEST_F(Surface, EngineThatNeverIdlesFailsTheEnable) {
    ASSERT_TRUE(enable_pdev());
    // The engine stays hung until enable_surface() has returned, so the enable has to end its own
    // wait and fail.
    chip_.hang();
    EXPECT_EQ(device_->enable_surface(), nullptr);
    chip_.release();
    device_->disable_pdev();
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 0u);
}

TEST_F(Surface, ReservedTopBlockIsProgrammedIntoTheSequencer) {
    mp_.config().config_flags = 0x8;
    ASSERT_TRUE(start());
    // The block is 128 KB long and top is its last byte; l is its start, rounded down to a
    // multiple of 8. With top = 0x7FFFFF, l is 0x7E0000, so SR9B holds 0x7F and SR98 holds 0x7E.
    ULONG top = pdev()->ulTopBlock, l = top - 0x1FFFF - ((top + 1) & 7);
    EXPECT_EQ(chip_.seq(0x08), 0x06);
    EXPECT_EQ(chip_.seq(0x99), top & 0xFF);
    EXPECT_EQ(chip_.seq(0x9B), (top >> 16) & 0x7F);
    EXPECT_EQ(chip_.seq(0x96), l & 0xFF);
    EXPECT_EQ(chip_.seq(0x98), (l >> 16) & 0x7F);
}

TEST_F(Surface, FullScreenAndBack) {
    ASSERT_TRUE(start());
    PDEV* p = pdev();
    // Any non-null pointer serves here; the hand-over must reset it to null.
    p->pShared->pvD3DContext = p;
    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_EQ(p->bEnabled, 0u);
    EXPECT_TRUE(p->flStatus & STAT_FULL_SCREEN);
    EXPECT_EQ(mp_.resets(), 1u);
    EXPECT_FALSE(mp_.mode_set());
    EXPECT_EQ(p->pShared->pvD3DContext, nullptr);
    EXPECT_EQ(chip_.registers().peek(sim::fenwyr::reg::kFullScreen), 0u);
    // Forgets the commands sent so far, so the tag read below comes from the return to the
    // desktop.
    chip_.clear_commands();
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_EQ(p->bEnabled, 1u);
    EXPECT_FALSE(p->flStatus & STAT_FULL_SCREEN);
    EXPECT_TRUE(mp_.mode_set());
    // The event tags start over: the last one the engine received is 0 and the PDEV's counter
    // stands at 1.
    EXPECT_EQ(chip_.last_tag(), 0u);
    EXPECT_EQ(p->usEventTag, 1u);
    EXPECT_EQ(chip_.engine_register(0xBB), 0x1FE62u);  // the whole engine set up again
    device_->disable_surface();
    device_->disable_pdev();
    expect_clean();
}

TEST_F(Surface, RefusedHandOverKeepsTheDisplay) {
    ASSERT_TRUE(start());
    PDEV* p = pdev();
    mp_.fail(IOCTL_VIDEO_RESET_DEVICE, sim::fenwyr::kInvalidParameter, 0, 1);
    EXPECT_FALSE(device_->assert_mode(false));
    // The refused reset must leave the driver's state as it was, still enabled and not marked as
    // full screen.
    EXPECT_EQ(p->bEnabled, 1u);
    EXPECT_FALSE(p->flStatus & STAT_FULL_SCREEN);
}

TEST_F(Surface, OnTheOlderPlatformTheMiniportIsAskedFirst) {
    mp_.config().platform = PLATFORM_2000;
    ASSERT_TRUE(start());
    mp_.fail(0x232088, sim::fenwyr::kInvalidParameter, 0, 1);
    EXPECT_FALSE(device_->assert_mode(false));
    // The refusal came before the device reset, so none took place. The second attempt passes, and
    // the count of 2 includes the refused request.
    EXPECT_EQ(mp_.resets(), 0u);
    EXPECT_TRUE(device_->assert_mode(false));
    EXPECT_EQ(mp_.count(0x232088), 2u);
}

TEST_F(Surface, StalledEngineKeepsTheDisplay) {
    ASSERT_TRUE(start());
    chip_.hang();
    // A hung engine makes the hand-over fail after a wait that ends by itself, and the PDEV stays
    // enabled.
    EXPECT_FALSE(device_->assert_mode(false));
    EXPECT_EQ(pdev()->bEnabled, 1u);
    chip_.release();
}

TEST_F(Surface, DisableLeavesNothing) {
    // At 8 bpp the enable also loads the colour table, a step that 16 bpp skips.
    ASSERT_TRUE(start(640, 480, 8));
    device_->disable_surface();
    device_->disable_pdev();
    expect_clean();
}

}  // namespace
}  // namespace fenwyr::testing
