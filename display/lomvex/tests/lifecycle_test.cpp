// The device's life through the real miniport: the requests of each step, the mode match and the
// capability blocks, the video-memory layout, full screen and back, the mode list, and the escape.
#include <cstring>

#include "fixture.h"

namespace lomvex::testing {
namespace {

class Lifecycle : public DeviceFixture {};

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
    EXPECT_EQ(p->lDelta, 4096);
    EXPECT_EQ(p->ulChipCode, 13u);
    EXPECT_EQ(p->flHooks, 0x1549u);
    EXPECT_EQ(p->jColorDepth, 0xC0u);
    EXPECT_EQ(p->flCaches, 7u);
    EXPECT_EQ(p->pjFontCache, p->pjVideoRam + 4096 * 768);
    EXPECT_EQ(p->pjBltBuffer, p->pjFontCache + (1u << 20));
    EXPECT_EQ(p->pjFreeStart, p->pjBltBuffer + 256 * 1024);
    EXPECT_EQ(adapter().seq(0x27) & 0xF0, 0xF0);
    EXPECT_EQ(device_->gdiinfo().ulHorzRes, 1024u);
    EXPECT_EQ(device_->gdiinfo().ulNumColors, 0xFFFFFFFFu);
    EXPECT_EQ(device_->devinfo().flGraphicsCaps, 0x550Cu);
    EXPECT_EQ(device_->devinfo().flGraphicsCaps2 & GCAPS2_CHANGEGAMMARAMP, GCAPS2_CHANGEGAMMARAMP);
    std::vector<ULONG> c = codes();
    ASSERT_GE(c.size(), 10u);
    EXPECT_EQ(c[0], (ULONG)IOCTL_VIDEO_GET_VGA_SEQUENCE_NUMBER);
    EXPECT_EQ(c[1], (ULONG)IOCTL_VIDEO_QUERY_DUALVIEW_INFO);
    EXPECT_EQ(c[2], (ULONG)IOCTL_VIDEO_GET_GLOBAL_VARIABLE);
    for (const auto& call : plat::gdi::ioctl_calls(kDriver)) EXPECT_TRUE(call.reached_miniport);
    expect_clean();
}

}  // namespace
}  // namespace lomvex::testing
