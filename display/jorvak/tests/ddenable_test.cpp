// DirectDraw enable: the HAL information at each depth, the callback tables, the refusals, and what
// the disable leaves.
#include "ddraw_fixture.h"

namespace jorvak::testing {
namespace {

// The tests stop the bring-up at different points to see what each stage leaves. start_dd() goes
// all the way to mapped views, start() ends before a DirectDraw runtime is attached, and
// enable_pdev() ends before the surface is enabled.
class DdEnableTest : public DirectDrawFixture {};

TEST_F(DdEnableTest, HalInformationFollowsTheMode) {
    struct Case {
        ULONG bpp;
        DWORD pitch, flags, align;
    };
    // At 8 bpp the pitch is the packed row, 640 pixels of one byte. The deeper modes have a fixed
    // pitch of 8192 whatever the width: 800 pixels at 16 bpp need only 1600 bytes, 1024 at 32 bpp
    // only 4096.
    const Case cases[] = {{8, 640, DDPF_RGB | DDPF_PALETTEINDEXED8, 32},
                          {16, 8192, DDPF_RGB, 128},
                          {32, 8192, DDPF_RGB, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        // The runtime was built on *device_, which fresh() destroys, so it has to go first.
        dd_.reset();
        fresh();
        ASSERT_TRUE(start_dd(c.bpp));
        const DD_HALINFO& hi = dd_->halinfo();
        EXPECT_EQ(hi.dwSize, 416u);
        EXPECT_EQ(hi.vmiData.fpPrimary, pdev()->ulPrimaryOffset);
        EXPECT_EQ(DWORD(hi.vmiData.lDisplayPitch), c.pitch);
        EXPECT_EQ(hi.vmiData.ddpfDisplay.dwFlags, c.flags);
        EXPECT_EQ(hi.vmiData.ddpfDisplay.dwRGBBitCount, c.bpp);
        EXPECT_EQ(hi.vmiData.dwOffscreenAlign, c.align);
        // No overlay; Direct3D's share added (AGP on this board): textures, Z and execute buffers in
        // local and non-local memory; the video port always.
        EXPECT_EQ(hi.ddCaps.dwCaps, 0x044000C0u | 0x10000001u);
        EXPECT_EQ(hi.ddCaps.ddsCaps.dwCaps, 0x250u | 0x423000u | 0x30000000u);
        EXPECT_EQ(hi.ddCaps.dwCaps2, 0x40B030u | 0x600u | 0x2Cu);
        EXPECT_NE(hi.lpD3DGlobalDriverData, nullptr);
        EXPECT_EQ(hi.ddCaps.dwSVBRops[6], 0x1000u);
        EXPECT_EQ(hi.ddCaps.dwVidMemTotal, pdev()->cxMemory * pdev()->cyMemory * pdev()->cjPelSize);
        EXPECT_NE(hi.GetDriverInfo, nullptr);
        // The list stays empty even though a YUY2 offscreen surface can be created at 32 bpp, as
        // CanCreateSurfaceAnswers shows.
        EXPECT_TRUE(dd_->fourcc().empty());
        EXPECT_EQ(dd_->callbacks().dwFlags, 0x800000B2u);
        EXPECT_EQ(dd_->surface_callbacks().dwFlags, 0x33Bu);
        EXPECT_EQ(pdev()->cjOffscreenTotal, ulOffscreenAvail(pdev()));
        EXPECT_GT(pdev()->llFramePeriod, 0);
    }
}

TEST_F(DdEnableTest, AnUnusableInformationBlockRefusesInformationAndEnable) {
    ASSERT_TRUE(start());
    // A runtime of the test's own, because start_dd() would already have asked for the information
    // and enabled DirectDraw. The failure is injected after start(), so the device itself came up
    // normally.
    plat::dx::Runtime rt(*device_);
    mp().fail(IOCTL_INFO_BLOCK);
    EXPECT_FALSE(rt.get_info());
    DD_CALLBACKS cb{};
    DD_SURFACECALLBACKS scb{};
    DD_PALETTECALLBACKS pcb{};
    // The entry point is called directly with zeroed tables, so the check below shows that a
    // refused enable leaves the callback flags at zero.
    EXPECT_FALSE(DrvEnableDirectDraw(device_->dhpdev(), &cb, &scb, &pcb));
    EXPECT_EQ(cb.dwFlags, 0u);
}

TEST_F(DdEnableTest, NoInformationBeforeTheHardwareIsReady) {
    ASSERT_TRUE(start());
    pdev()->flStatus &= ~STAT_DD_READY;
    DD_HALINFO hi{};
    // Seeded with 7 so that the zeros expected below can only have been written by the driver on
    // its way to refusing.
    DWORD heaps = 7, fourcc = 7;
    EXPECT_FALSE(DrvGetDirectDrawInfo(device_->dhpdev(), &hi, &heaps, nullptr, &fourcc, nullptr));
    EXPECT_EQ(heaps, 0u);
    EXPECT_EQ(fourcc, 0u);
}

TEST_F(DdEnableTest, SurfaceEnableSeedsTheSlotsAndTheEngine) {
    ASSERT_TRUE(enable_pdev());
    // Throws away the words of the PDEV stage, so the search below sees only what enabling the
    // surface sent.
    words();
    ASSERT_NE(device_->enable_surface(), nullptr);
    SHAREDBLOCK* s = pdev()->pShared;
    // 14 is binary 1110: slots 1 to 3 are free while the busy mask holds bit 0. That is why three
    // tiled surfaces can be locked at once and a fourth cannot.
    EXPECT_EQ(s->flLockSlotsFree, 14u);
    EXPECT_EQ(s->flSlotsBusy, 1u);
    EXPECT_EQ(s->flCopySlotsFree, pdev()->flApertures);
    EXPECT_EQ(pdev()->ulPrimaryStart, pdev()->ulPrimaryOffset);
    auto w = words();
    const uint32_t set_up[] = {0xC0010000, 0x96010037, 0x3F203F20, 0x96010038, 0x00820810};
    // The five words must stand together and in this order, but anything may come before or after
    // them.
    EXPECT_NE(std::search(w.begin(), w.end(), std::begin(set_up), std::end(set_up)), w.end());
}

TEST_F(DdEnableTest, DisableResetsTheLockWords) {
    ASSERT_TRUE(start_dd());
    // Spoiled on purpose, so that all ones afterwards prove the disable wrote the word.
    pdev()->pulHwLock[1] = 0;
    dd_->disable();
    EXPECT_EQ(pdev()->pulHwLock[0], 0u);
    EXPECT_EQ(pdev()->pulHwLock[1], 0xFFFFFFFFu);
    EXPECT_EQ(pdev()->flStatus & STAT_DD_ENABLED, 0u);
    EXPECT_EQ(pdev()->pMapRecs, nullptr);
    // start_dd() mapped the views and nothing here unmapped them, so the disable has to take them
    // back itself.
    EXPECT_EQ(mp().shared_views(), 0u);
}

}  // namespace
}  // namespace jorvak::testing
