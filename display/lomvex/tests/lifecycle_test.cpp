// The device's life through the real miniport: the requests of each step, the mode match and the
// capability blocks, the video-memory layout, full screen and back, the mode list, and the escape.
#include <cstring>

#include "fixture.h"

namespace lomvex::testing {
namespace {

class Lifecycle : public DeviceFixture {};

// Uses a driver object of its own, so the one enabled in SetUp() keeps its table. The reported
// version need not equal the one asked for: 0x20050 comes back as 0x20000, and 0x10000 is refused.
TEST_F(Lifecycle, EnableDriverHandsTheTableForTheEngineVersion) {
    plat::gdi::DisplayDriver d;
    ASSERT_TRUE(d.enable(DrvEnableDriver, 0x30100));
    EXPECT_EQ(d.driver_version(), 0x30100u);
    EXPECT_EQ(d.table_size(), 27u);
    ASSERT_TRUE(d.enable(DrvEnableDriver, 0x20050));
    EXPECT_EQ(d.driver_version(), 0x20000u);
    DRVENABLEDATA ded{};
    EXPECT_FALSE(DrvEnableDriver(0x10000, sizeof ded, &ded));
}

TEST_F(Lifecycle, EnableSetsTheModeThroughTheMiniportAndLaysOutMemory) {
    ASSERT_TRUE(start(1024, 768, 32, 60));
    PDEV* p = pdev();
    EXPECT_EQ(p->cxScreen, 1024u);
    // The stride in bytes: 1024 pixels of 4 bytes.
    EXPECT_EQ(p->lDelta, 4096);
    EXPECT_EQ(p->ulChipCode, 13u);
    EXPECT_EQ(p->flHooks, 0x1549u);
    EXPECT_EQ(p->jColorDepth, 0xC0u);
    EXPECT_EQ(p->flCaches, 7u);
    // The regions follow the visible screen without gaps: 4096 * 768 puts the font cache at 3 MB,
    // its 1 MB puts the blit buffer at 4 MB, and the buffer's 256 KB puts the free start at 4.25
    // MB.
    EXPECT_EQ(p->pjFontCache, p->pjVideoRam + 4096 * 768);
    EXPECT_EQ(p->pjBltBuffer, p->pjFontCache + (1u << 20));
    EXPECT_EQ(p->pjFreeStart, p->pjBltBuffer + 256 * 1024);
    EXPECT_EQ(adapter().seq(0x27) & 0xF0, 0xF0);
    EXPECT_EQ(device_->gdiinfo().ulHorzRes, 1024u);
    EXPECT_EQ(device_->gdiinfo().ulNumColors, 0xFFFFFFFFu);
    EXPECT_EQ(device_->devinfo().flGraphicsCaps, 0x550Cu);
    EXPECT_EQ(device_->devinfo().flGraphicsCaps2 & GCAPS2_CHANGEGAMMARAMP, GCAPS2_CHANGEGAMMARAMP);
    std::vector<ULONG> c = codes();
    // Fatal, because the indexing below would read past the end of a shorter list.
    ASSERT_GE(c.size(), 10u);
    EXPECT_EQ(c[0], (ULONG)IOCTL_VIDEO_GET_VGA_SEQUENCE_NUMBER);
    EXPECT_EQ(c[1], (ULONG)IOCTL_VIDEO_QUERY_DUALVIEW_INFO);
    EXPECT_EQ(c[2], (ULONG)IOCTL_VIDEO_GET_GLOBAL_VARIABLE);
    for (const auto& call : plat::gdi::ioctl_calls(kDriver)) EXPECT_TRUE(call.reached_miniport);
    expect_clean();
}

TEST_F(Lifecycle, ModeMatchRules) {
    struct Case {
        DEVMODEW dm;
        bool found;
        ULONG cx, bpp, hz;
    } cases[] = {
        {plat::gdi::make_mode(0, 0, 0, 0), true, 640, 8, 60},        // the first usable mode listed
        {plat::gdi::make_mode(1024, 768, 16, 75), true, 1024, 16, 75},
        {plat::gdi::make_mode(1024, 768, 16, 0), true, 1024, 16, 43},  // any rate: the first listed
        {plat::gdi::make_mode(1024, 768, 16, 61), false, 0, 0, 0},
        {plat::gdi::make_mode(800, 600, 24, 60), false, 0, 0, 0},
    };
    // A zero field in the request matches anything, while a nonzero one must match exactly: 75 Hz
    // is found, 61 Hz is not, and 0 takes the 43 Hz mode listed first.
    for (Case& c : cases) {
        // A fresh device for each case, destroyed at the end of its pass without an explicit
        // disable; the pool check after the loop therefore also covers what the destructor
        // releases.
        auto dev = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        ASSERT_EQ(dev->enable_pdev(c.dm), c.found) << c.dm.dmPelsWidth << "x" << c.dm.dmBitsPerPel << "@" << c.dm.dmDisplayFrequency;
        // A refused mode leaves no device record to read.
        if (!c.found) continue;
        PDEV* p = reinterpret_cast<PDEV*>(dev->dhpdev());
        EXPECT_EQ(p->cxScreen, c.cx);
        EXPECT_EQ(p->cBitsPerPel, c.bpp);
        EXPECT_EQ(p->ulFrequency, c.hz);
        EXPECT_EQ(dev->gdiinfo().ulNumColors, c.bpp == 8 ? 20u : 0xFFFFFFFFu);
        EXPECT_EQ(dev->devinfo().iDitherFormat, c.bpp == 8 ? (ULONG)BMF_8BPP : (ULONG)BMF_16BPP);
    }
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 0u) << plat::nt::pool_leak_report();
}

TEST_F(Lifecycle, GetModesFillsWholeRecordsOnly) {
    // With no buffer the call returns the bytes to allocate. The next call may write less than
    // that, so its result is only bounded by cj.
    ULONG cj = DrvGetModes(kDriver, 0, nullptr);
    ASSERT_GT(cj, 2 * 220u);
    ULONG n = cj / 220;
    std::vector<DEVMODEW> dm(n);
    ULONG all = DrvGetModes(kDriver, cj, dm.data());
    EXPECT_LE(all, cj);
    EXPECT_EQ(dm[0].dmSize, 220);
    EXPECT_EQ(dm[0].dmFields, 0x7C0000u);
    EXPECT_EQ(dm[0].dmDeviceName[0], u't');
    // Room for two records and all but one byte of a third: 659 bytes go in, and 440 are reported
    // as written.
    EXPECT_EQ(DrvGetModes(kDriver, 2 * 220 + 219, dm.data()), 2 * 220u);
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 0u);
}

TEST_F(Lifecycle, FullScreenAndBackSetTheModeAgain) {
    ASSERT_TRUE(start(800, 600, 16, 60));
    // Drops the requests made by start(), so the lists checked below hold only what each switch
    // sends.
    plat::gdi::ioctl_clear_calls(kDriver);
    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_EQ(pdev()->bFullScreen, 1u);
    EXPECT_EQ(codes().back(), (ULONG)IOCTL_VIDEO_RESET_DEVICE);
    EXPECT_NE(printed().find("TovK31V: DrvAssertMode : bEnable = 0"), std::string::npos);
    plat::gdi::ioctl_clear_calls(kDriver);
    ASSERT_TRUE(device_->assert_mode(true));
    // The whole list is compared, so an extra, missing or reordered request on the way back to the
    // desktop fails the test.
    EXPECT_EQ(codes(), (std::vector<ULONG>{IOCTL_VIDEO_SET_CURRENT_MODE, IOCTL_VIDEO_GET_DISPLAY_STATE,
                                           IOCTL_VIDEO_GET_GLOBAL_VARIABLE}));
    EXPECT_EQ(pdev()->bFullScreen, 0u);
    // A refused reset keeps the desktop.
    plat::gdi::ioctl_fail(kDriver, IOCTL_VIDEO_RESET_DEVICE, ERROR_INVALID_FUNCTION);
    // The device has just returned to the desktop, so the refusal meets a live mode; the surface
    // is then disabled from that state.
    EXPECT_FALSE(device_->assert_mode(false));
    plat::gdi::ioctl_clear_calls(kDriver);
    device_->disable_surface();
    // Parentheses make this three copies of the unmap code; braces would make a list of two
    // different values. Nothing but the three unmaps may be sent here.
    EXPECT_EQ(codes(), (std::vector<ULONG>(3, IOCTL_VIDEO_UNMAP_VIDEO_MEMORY)));
    for (const auto& c : plat::gdi::ioctl_calls(kDriver)) EXPECT_EQ(c.status, (DWORD)NO_ERROR);
    expect_clean();
}

TEST_F(Lifecycle, FailuresLeaveNothingBehind) {
    // Every allocation of the device record's enable in turn, then requests the surface needs.
    for (unsigned nth = 1; nth <= 8; ++nth) {
        auto dev = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        // Armed after the device object exists, so that its construction does not use up the
        // count.
        plat::nt::pool_fail_nth(nth);
        bool ok = dev->enable_pdev(plat::gdi::make_mode(1024, 768, 32, 60));
        // Disarmed before the teardown, so that only the enable runs with a failing allocation.
        plat::nt::pool_fail_nth(0);
        // Success is accepted too, since the enable may make fewer than nth allocations; what each
        // pass checks is that no pool memory stays behind either way.
        if (ok) dev->disable_pdev();
        dev.reset();
        EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 0u) << nth << ": " << plat::nt::pool_leak_report();
    }
    for (ULONG code : {(ULONG)IOCTL_VIDEO_SET_CURRENT_MODE, (ULONG)IOCTL_VIDEO_MAP_VIDEO_MEMORY,
                       (ULONG)IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES}) {
        auto dev = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        ASSERT_TRUE(dev->enable_pdev(plat::gdi::make_mode(1024, 768, 32, 60)));
        // Set after enable_pdev() has succeeded, so the failure strikes while the surface is being
        // enabled.
        plat::gdi::ioctl_fail(kDriver, code, ERROR_INVALID_PARAMETER);
        EXPECT_EQ(dev->enable_surface(), nullptr) << code;
        dev.reset();
        // The fixture's own device_ is never enabled in this test, so the count must return
        // exactly to the one taken in SetUp().
        EXPECT_EQ(plat::videoport::mappings().size(), mappings_before_) << code;
    }
    // Here an engine call fails rather than a miniport request, so both the mappings and the
    // driver's pool memory are checked after the device is gone.
    for (const char* routine : {"EngCreateDeviceBitmap", "EngModifySurface"}) {
        auto dev = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        ASSERT_TRUE(dev->enable_pdev(plat::gdi::make_mode(1024, 768, 32, 60)));
        plat::gdi::fail_call(routine);
        EXPECT_EQ(dev->enable_surface(), nullptr) << routine;
        dev.reset();
        EXPECT_EQ(plat::videoport::mappings().size(), mappings_before_) << routine;
        EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 0u) << routine << ": " << plat::nt::pool_leak_report();
    }
    // This request is already sent while the device record is being enabled, so enable_pdev()
    // itself must fail and release what it had allocated.
    plat::gdi::ioctl_fail(kDriver, IOCTL_VIDEO_GET_GLOBAL_VARIABLE, ERROR_INVALID_FUNCTION);
    auto dev = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
    EXPECT_FALSE(dev->enable_pdev(plat::gdi::make_mode(1024, 768, 32, 60)));
    dev.reset();
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 0u) << plat::nt::pool_leak_report();
}

}  // namespace
}  // namespace lomvex::testing
