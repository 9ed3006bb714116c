// Two overlays on the first pipe of a chip with two overlay streams, while the second pipe is off:
// both windows on the shown frame, in the order the driver puts them in.
#include "overlay_fixture.h"
#include "jorvak/ddraw/streams.h"

namespace jorvak::testing {
namespace {

class DualOverlay : public Overlay {
protected:
    bool start_dual() {
        for (auto& m : mc_.modes) m.driver_flags |= MODE_DUAL_OVERLAY;
        return start_overlay(16, false);
    }
    // The desktop with `back`, then `front`, over it; no keys.
    std::vector<uint8_t> expected_two(const sim::scanout::Overlay& back, const sim::scanout::Overlay& front) {
        sim::scanout::Layers layers;
        layers.primary = chip().desktop(0, pdev()->cxScreen, pdev()->cyScreen, pitch(), 16);
        layers.overlays = {back, front};
        sim::scanout::Frame f = sim::scanout::compose(layers);
        std::vector<uint8_t> rgb;
        for (uint32_t v : f.pixels) rgb.insert(rgb.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        return rgb;
    }
    sim::scanout::Overlay judged(plat::dx::Surface* s, RECTL src, RECTL dst) {
        auto& vram = chip().video_memory();
        sim::scanout::Overlay o;
        o.source = sim::scanout::Surface::contiguous({vram.data(), vram.size()}, s->global.fpVidMem, s->global.lPitch,
                                                     sim::scanout::Format::YUY2, s->global.wWidth, s->global.wHeight);
        o.src = {src.left, src.top, src.right, src.bottom};
        o.dst = {dst.left, dst.top, dst.right, dst.bottom};
        return o;
    }
};

// Tolerance 0 against the scan-out's composition of both requests. The order follows the stream the
// last update drove (it goes in front); the other order differs wherever the windows overlap.
TEST_F(DualOverlay, BothStreamsShowOnTheFirstPipeInTheDriversOrder) {
    ASSERT_TRUE(start_dual());
    ASSERT_FALSE(chip().iga2_running());
    plat::dx::Surface* a = overlay(160, 120);
    plat::dx::Surface* b = overlay(200, 100);
    ASSERT_TRUE(a && b);
    paint_yuy2(a);
    void* p = nullptr;
    ASSERT_EQ(dd_->lock(b, nullptr, DDLOCK_WAIT, &p), DD_OK);
    for (DWORD y = 0; y < 100; ++y)
        for (DWORD x = 0; x < 200; x += 2) {
            uint8_t* q = static_cast<uint8_t*>(p) + size_t(y) * b->global.lPitch + 2 * x;
            q[0] = q[2] = static_cast<uint8_t>(40 + (x + 2 * y) % 180);
            q[1] = static_cast<uint8_t>(200 - y);
            q[3] = static_cast<uint8_t>(30 + x / 2);
        }
    ASSERT_EQ(dd_->unlock(b), DD_OK);
    paint_desktop({0, 0, 0, 0});
    const RECTL srcA{0, 0, 160, 120}, dstA{100, 80, 420, 320};
    const RECTL srcB{0, 0, 200, 100}, dstB{300, 200, 700, 400};
    ASSERT_EQ(show(a, srcA, dstA, DDOVER_SHOW), DD_OK);
    ASSERT_EQ(show(b, srcB, dstB, DDOVER_SHOW), DD_OK);
    EXPECT_EQ(pdev()->usStreamState & (STREAM_1_SHOWN | STREAM_2_SHOWN), STREAM_1_SHOWN | STREAM_2_SHOWN);
    chip().drain();
    chip().sync_apertures();
    EXPECT_TRUE(chip().stream(1, 16).has_value());
    EXPECT_TRUE(chip().streams_of(1, 16).empty());
    const auto oa = judged(a, srcA, dstA), ob = judged(b, srcB, dstB);
    EXPECT_EQ(differing(shown(0), expected_two(oa, ob)), 0u);
    EXPECT_GT(differing(shown(0), expected_two(ob, oa)), 10000u);

    // Stream 1 updated last goes in front; moving its window keeps that order.
    ASSERT_EQ(show(a, srcA, dstA, DDOVER_SHOW), DD_OK);
    chip().drain();  // the window is moved through the registers, after what the FIFO still holds
    ASSERT_EQ(video_->set_overlay_position(a, primary_, 250, 150), DD_OK);
    chip().drain();
    const RECTL movedA{250, 150, 570, 390};
    const auto moved = judged(a, srcA, movedA);
    EXPECT_EQ(differing(shown(0), expected_two(ob, moved)), 0u);
    EXPECT_GT(differing(shown(0), expected_two(moved, ob)), 10000u);

    // Hiding the second leaves the first alone on the desktop.
    ASSERT_EQ(show(b, srcB, dstB, DDOVER_HIDE), DD_OK);
    chip().drain();
    EXPECT_FALSE(chip().stream(1, 16).has_value());
    EXPECT_EQ(differing(shown(0), expected_of(0, moved.source, srcA, movedA, 0xFFFFFFFF)), 0u);
}

}  // namespace
}  // namespace jorvak::testing
