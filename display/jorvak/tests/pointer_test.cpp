// The hardware pointer on both pipes: its image, registers and what the pipes show, the shapes it
// declines, and panning viewports that follow it.
#include <cstring>

#include "device.h"

namespace jorvak::testing {
namespace {

using plat::gdi::Bitmap;

sim::jorvak::MiniportConfig with_pointer() {
    sim::jorvak::MiniportConfig c;
    for (auto& m : c.modes) m.driver_flags = MODE_HEAP_GUARD;
    return c;
}

class Pointer : public DeviceFixture {
protected:
    Pointer() : DeviceFixture(with_pointer()) {}
    // A mask of cx x cy: AND all ones but a box of cx / 2 x cy / 2 at the top left, XOR set on its left half.
    static std::unique_ptr<Bitmap> mask(LONG cx, LONG cy) {
        auto b = std::make_unique<Bitmap>(cx, 2 * cy, BMF_1BPP);
        for (LONG y = 0; y < 2 * cy; ++y) std::memset(b->row(y), y < cy ? 0xFF : 0, size_t((cx + 7) / 8));
        for (LONG y = 0; y < cy / 2; ++y)
            for (LONG x = 0; x < cx / 2; ++x) {
                b->row(y)[x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
                if (x < cx / 4) b->row(cy + y)[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            }
        return b;
    }
    ULONG shape(SURFOBJ* psoMask, LONG xHot, LONG yHot, LONG x, LONG y, FLONG fl = SPS_CHANGE, SURFOBJ* psoColor = nullptr) {
        return DrvSetPointerShape(screen(), psoMask, psoColor, nullptr, xHot, yHot, x, y, nullptr, fl);
    }
    uint8_t cr(unsigned pipe, uint8_t i) { return chip().crtc(pipe, i); }
    uint32_t position(unsigned pipe) { return uint32_t(cr(pipe, 0x46)) << 24 | cr(pipe, 0x47) << 16 | cr(pipe, 0x48) << 8 | cr(pipe, 0x49); }
    // What pipe `pipe` shows at (x, y) over a grey picture: 0 black, 255 white, 128 the picture, 127 inverted.
    int shown(unsigned pipe, uint32_t x, uint32_t y) {
        std::vector<uint8_t> rgb(size_t(pdev()->cxScreen) * pdev()->cyScreen * 3, 128);
        chip().overlay_pointer(pipe, rgb, pdev()->cxScreen, pdev()->cyScreen);
        return rgb[(size_t(y) * pdev()->cxScreen + x) * 3];
    }
};

TEST_F(Pointer, EnabledEmptyOnBothPipesAboveTheHeap) {
    ASSERT_TRUE(start());
    PDEV* p = pdev();
    ASSERT_NE(p->pjPointer, nullptr);
    EXPECT_EQ(p->ulPointerOffset, p->ulHeapEnd);
    EXPECT_EQ(p->pjPointer, chip().video_memory().data() + p->ulHeapEnd);
    for (unsigned pipe = 0; pipe < 2; ++pipe) {
        EXPECT_EQ(cr(pipe, 0x45), 1);
        EXPECT_EQ(uint32_t(cr(pipe, 0x4C)) << 8 | cr(pipe, 0x4D), p->ulHeapEnd / 1024);
    }
    uint32_t w;
    std::memcpy(&w, p->pjPointer + 1020, 4);
    EXPECT_EQ(w, 0x0000FFFFu);
    EXPECT_EQ(shown(0, 0, 0), 128);
    EXPECT_TRUE(p->bPointerVisible);
    EXPECT_EQ(chip().sequencer(0x26), 0x40);  // IGA1 selected again
}

TEST_F(Pointer, LargeAndSmallShapesLandWhereTheirHotSpotSays) {
    ASSERT_TRUE(start());
    auto big = mask(48, 20);
    ASSERT_EQ(shape(big->so(), 3, 4, 200, 100), ULONG{SPS_ACCEPT_NOEXCLUDE});
    for (unsigned pipe = 0; pipe < 2; ++pipe) {
        EXPECT_EQ(position(pipe), 197u << 16 | 96u) << pipe;
        EXPECT_EQ(shown(pipe, 197, 96), 255) << pipe;        // XOR set, AND clear: white
        EXPECT_EQ(shown(pipe, 197 + 20, 96 + 5), 0) << pipe;  // AND clear: black
        EXPECT_EQ(shown(pipe, 197 + 30, 96 + 5), 128) << pipe;
        EXPECT_EQ(shown(pipe, 197 + 2, 96 + 12), 128) << pipe;
    }
    // Up to 32 wide the hot spot is put on the image's pixel (32, 32).
    auto small = mask(16, 16);
    ASSERT_EQ(shape(small->so(), 5, 7, 300, 200), ULONG{SPS_ACCEPT_NOEXCLUDE});
    EXPECT_EQ(pdev()->xHot, 32);
    EXPECT_EQ(position(0), 268u << 16 | 168u);
    EXPECT_EQ(shown(0, 295, 193), 255);   // mask pixel (0, 0)
    EXPECT_EQ(shown(0, 294, 193), 128);
    EXPECT_EQ(shown(0, 295 + 7, 193 + 7), 0);
    EXPECT_EQ(shown(0, 295 + 8, 193), 128);
    // A hot spot far outside its mask puts nothing outside the image.
    ASSERT_EQ(shape(small->so(), -100, 90, 300, 200), ULONG{SPS_ACCEPT_NOEXCLUDE});
    EXPECT_EQ(shown(0, 300, 200), 128);
}

TEST_F(Pointer, ShapesTheHardwareCannotShowAreDeclinedAndHideIt) {
    ASSERT_TRUE(start());
    auto ok = mask(48, 20), wide = mask(72, 8), tall = mask(32, 64), odd = mask(12, 8);
    Bitmap colour(32, 32, BMF_32BPP);
    struct Case {
        const char* what;
        SURFOBJ* mask;
        SURFOBJ* colour;
        FLONG fl;
    } cases[] = {
        {"colour", ok->so(), colour.so(), SPS_CHANGE},
        {"wider than 64", wide->so(), nullptr, SPS_CHANGE},
        {"taller than 63", tall->so(), nullptr, SPS_CHANGE},
        {"width not a multiple of 8", odd->so(), nullptr, SPS_CHANGE},
        {"not a change", ok->so(), nullptr, SPS_ASYNCCHANGE},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(shape(ok->so(), 0, 0, 50, 50), ULONG{SPS_ACCEPT_NOEXCLUDE}) << c.what;
        EXPECT_EQ(shape(c.mask, 0, 0, 50, 50, c.fl, c.colour), ULONG{SPS_DECLINE}) << c.what;
        EXPECT_FALSE(pdev()->bPointerVisible) << c.what;
        EXPECT_EQ(cr(0, 0x45), 0) << c.what;
        EXPECT_EQ(cr(1, 0x45), 0) << c.what;
    }
}

TEST_F(Pointer, ALoadedHiddenShapeShowsAtTheNextRetraceOnMove) {
    ASSERT_TRUE(start());
    auto big = mask(48, 20);
    ASSERT_EQ(shape(big->so(), 0, 0, -1, -1), ULONG{SPS_ACCEPT_NOEXCLUDE});
    EXPECT_FALSE(pdev()->bPointerVisible);
    EXPECT_EQ(cr(0, 0x45), 0);
    sim::Ticks frame = sim::kTicksPerSecond / 60;
    sim::clock().advance(frame - sim::clock().now() % frame + frame / 3);  // well out of the retrace
    DrvMovePointer(screen(), 10, 20, nullptr);
    EXPECT_TRUE(pdev()->bPointerVisible);
    EXPECT_EQ(cr(1, 0x45), 1);
    EXPECT_TRUE(chip().in_vblank());
    EXPECT_EQ(position(1), 10u << 16 | 20u);
    DrvMovePointer(screen(), -1, 0, nullptr);
    EXPECT_FALSE(pdev()->bPointerVisible);
    EXPECT_EQ(cr(0, 0x45), 0);
}

TEST_F(Pointer, NearTheTopLeftTheHotSpotClips) {
    ASSERT_TRUE(start());
    auto big = mask(48, 20);
    ASSERT_EQ(shape(big->so(), 10, 6, 4, 2), ULONG{SPS_ACCEPT_NOEXCLUDE});
    for (unsigned pipe = 0; pipe < 2; ++pipe) {
        EXPECT_EQ(position(pipe), 0u) << pipe;
        EXPECT_EQ(cr(pipe, 0x4E), 6) << pipe;
        EXPECT_EQ(cr(pipe, 0x4F), 4) << pipe;
    }
    EXPECT_EQ(shown(0, 0, 0), 255);  // image pixel (6, 4): the white part
}

TEST_F(Pointer, TwoViewsLeaveThePointerToTheEngine) {
    mc_.dual_view = 1;
    mc_.video_memory = 4u << 20;
    fresh();
    ASSERT_TRUE(start(800, 600, 16));
    EXPECT_EQ(pdev()->pjPointer, nullptr);
    auto big = mask(48, 20);
    EXPECT_EQ(shape(big->so(), 0, 0, 5, 5), ULONG{SPS_DECLINE});
}

// A panel showing part of the desktop follows the pointer: linear memory moves by pixels, the tiled
// one by whole tiles, a tile further when the pointer leaves away from the screen's edge.
TEST_F(Pointer, PanningViewportsFollowThePointer) {
    struct Case {
        const char* what;
        ULONG cx, cy, bpp;
        LONG x, y;
        LONG ox, oy;
        ULONG start;  // register 0x81C4
    } cases[] = {
        {"tiled 32 right", 1024, 768, 32, 700, 100, 64, 0, 64 * 2048 / 32},
        {"tiled 32 at the edge", 1024, 768, 32, 1023, 500, 384, 32, 4096 * 32 + 384 * 2048 / 32},
        {"tiled 16 down", 800, 600, 16, 10, 481, 0, 16, 0},
        {"linear 8", 640, 480, 8, 400, 300, 81, 61, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mc_.pipes[0] = {1, c.bpp == 8 ? 320u : 640u, c.bpp == 8 ? 240u : 480u};
        fresh();
        ASSERT_TRUE(start(c.cx, c.cy, c.bpp));
        PDEV* p = pdev();
        DrvMovePointer(screen(), c.x, c.y, nullptr);
        LONG ox, oy;
        std::memcpy(&ox, p->ajIga1 + 0x1C, 4);
        std::memcpy(&oy, p->ajIga1 + 0x20, 4);
        EXPECT_EQ(ox, c.ox);
        EXPECT_EQ(oy, c.oy);
        ULONG start = c.bpp == 8 ? ULONG(ox) + ULONG(oy) * ULONG(p->lDelta) : c.start;
        if (c.bpp == 16) start = ULONG(p->lDelta) * 16;
        EXPECT_EQ(chip().registers().peek(0x81C4), start & ~3u);
        EXPECT_EQ(p->axPipePointer[0], c.x - ox);
        EXPECT_EQ(p->axPipePointer[1], c.x);  // the other pipe shows the whole desktop
    }
    // Aimed at the pointer after a display change, the viewport is written even with the pointer inside.
    mc_.pipes[0] = {1, 320, 240};
    fresh();
    ASSERT_TRUE(start(640, 480, 8));
    pdev()->xPointer = 300;
    pdev()->yPointer = 200;
    vAimViewportAtPointer(pdev(), 0);
    EXPECT_TRUE(pdev()->bForcePan);
    vPanToPointer(pdev(), 300, 200);
    EXPECT_FALSE(pdev()->bForcePan);
    EXPECT_EQ(chip().registers().peek(0x81C4), (140u + 80u * ULONG(pdev()->lDelta)) & ~3u);
}

}  // namespace
}  // namespace jorvak::testing
