// DrvPaint: one paint packet for a one-rectangle region under one mix, the pixels the engine's
// renderer paints for the same call at every depth and on a portrait desktop, and the requests that
// go through DrvBitBlt or to the engine.
#include "fixture.h"

#include "gastrel/draw/draw.h"

#include <cstring>
#include <functional>

namespace gastrel::testing {
namespace {

using plat::gdi::Brush;
using plat::gdi::Clip;

// The helpers here let a test put known bytes into video memory, read pixels back and count the
// paint packets sent since the packet list was last cleared.
class Paint : public DeviceFixture {
protected:
    CH* screen_ch() { return pdev()->pdsurfScreen->pch; }
    BYTE* block(CH* pch) { return reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pch->ulAddress)); }
    // The value depends on x and y alone, so two surfaces with different strides get the same
    // pixels: byte 1 of row 2 is (5 + 22) ^ 1 = 26 in both. Bytes past the last pixel of a row are
    // left as they were.
    void noise(BYTE* base, LONG lDelta, LONG cx, LONG cy) {
        for (LONG y = 0; y < cy; ++y)
            for (LONG x = 0; x < cx * static_cast<LONG>(pdev()->cjPelSize); ++x) base[y * lDelta + x] = BYTE((x * 5 + y * 11) ^ (y >> 1));
    }
    std::vector<uint8_t> pixels(BYTE* base, LONG lDelta, LONG cx, LONG cy) { return rows(base, lDelta, cx, cy, pdev()->cjPelSize); }
    size_t paints() const {
        size_t n = 0;
        for (const auto& k : chip_.packets(0)) n += k.type == 3 && k.opcode == 0x9A;
        return n;
    }
};

// The low byte is the foreground mix and the high byte the background mix. Equal bytes make a
// single mix, which one paint packet can carry; 0x0D06 below has two.
constexpr MIX kCopyPen = 0x0D0D, kNot = 0x0606, kXorPen = 0x0707;

// Each case runs once through DrvPaint on the screen and once through EngPaint on a bitmap of the
// same format, both starting from the same noise, so the engine's result is the expected one.
TEST_F(Paint, EveryCallLeavesThePixelsTheRendererPaints) {
    struct Mode {
        ULONG cx, cy, bpp, hz;
    } modes[] = {{640, 480, 8, 60}, {800, 600, 16, 75}, {1024, 768, 24, 60}, {1024, 768, 32, 60}};
    auto pattern = std::make_unique<plat::gdi::Bitmap>(8, 8, BMF_1BPP);
    plat::gdi::Bitmap& mono = *pattern;
    // The rows repeat 0x3C, 0x1E, 0x0F. Eight is not a multiple of three, so the pattern shifted
    // down by a few rows differs from itself and a wrong brush origin shows.
    for (LONG y = 0; y < 8; ++y) *mono.row(y) = BYTE(0x3C >> (y % 3));
    struct Case {
        const char* name;
        // A function rather than a Clip, because the whole-surface case needs the mode's size and
        // each of the two calls gets a clip object of its own.
        std::function<Clip(LONG, LONG)> clip;
        bool pattern;
        MIX mix;
        size_t packets;
    } cases[] = {
        {"copy pen in a rectangle", [](LONG, LONG) { return Clip::rect({30, 40, 250, 170}); }, false, kCopyPen, 1},
        {"invert the whole surface", [](LONG cx, LONG cy) { return Clip::trivial({0, 0, cx, cy}); }, false, kNot, 1},
        {"xor a pattern", [](LONG, LONG) { return Clip::rect({13, 7, 301, 95}); }, true, kXorPen, 1},
        {"a complex region through DrvBitBlt", [](LONG, LONG) { return Clip::complex({{10, 10, 60, 40}, {100, 20, 180, 90}}); }, false,
         kCopyPen, 1},
        {"two mixes through DrvBitBlt", [](LONG, LONG) { return Clip::rect({50, 60, 90, 100}); }, true, 0x0D06, 0},
        {"black", [](LONG, LONG) { return Clip::rect({0, 0, 17, 33}); }, false, 0x0101, 1},
    };
    for (const Mode& m : modes) {
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        ASSERT_TRUE(start(m.cx, m.cy, m.bpp, m.hz)) << m.bpp;
        LONG cx = static_cast<LONG>(m.cx), cy = static_cast<LONG>(m.cy);
        plat::gdi::Bitmap ref(cx, cy, pdev()->iBitmapFormat);
        // Fetched again for each mode, since the block belongs to the device just started.
        CH* pch = screen_ch();
        for (const Case& k : cases) {
            // Drawing still queued from the mode set or the previous case must finish first, or it
            // could land on top of the noise.
            vPM4Synchronize(hw());
            noise(block(pch), pch->lPitch, cx, cy);
            noise(static_cast<BYTE*>(ref.so()->pvScan0), ref.so()->lDelta, cx, cy);
            chip_.clear_packets(0);
            plat::gdi::Xlate x = plat::gdi::Xlate::table({0x21, 0x0000C0C0});
            Brush b1 = k.pattern ? Brush::pattern(device_->screen(), mono.so(), x.get()) : Brush::solid(0x00405060);
            Brush b2 = k.pattern ? Brush::pattern(ref.so(), mono.so(), x.get()) : Brush::solid(0x00405060);
            Clip c1 = k.clip(cx, cy), c2 = k.clip(cx, cy);
            // The origin is off zero in both directions, so the pattern case also compares how the
            // brush is aligned.
            POINTL org = {3, 2};
            EXPECT_TRUE(DrvPaint(device_->screen(), c1.get(), b1.get(), &org, k.mix)) << k.name;
            EXPECT_TRUE(EngPaint(ref.so(), c2.get(), b2.get(), &org, k.mix)) << k.name;
            // The processor reads video memory next, so the packets must have been carried out by
            // then.
            vPM4Synchronize(hw());
            // The whole surface is compared, not just the clip, so a pixel changed outside the
            // region fails too.
            EXPECT_TRUE(pixels(block(pch), pch->lPitch, cx, cy) == pixels(static_cast<BYTE*>(ref.so()->pvScan0), ref.so()->lDelta, cx, cy))
                << k.name << " at " << m.bpp << " bpp";
            EXPECT_EQ(paints(), k.packets) << k.name << " at " << m.bpp << " bpp";
        }
        // The streamed text is evaluated only when the check fails, so faults()[0] is not reached
        // with an empty list.
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    }
    pattern.reset();
    expect_clean();
}

TEST_F(Paint, OnePacketCoversExactlyTheClipBounds) {
    ASSERT_TRUE(start(800, 600, 16, 75));
    chip_.clear_packets(0);
    Brush b = Brush::solid(0x1234);
    Clip c = Clip::rect({30, 40, 250, 170});
    ASSERT_TRUE(DrvPaint(device_->screen(), c.get(), b.get(), nullptr, kCopyPen));
    ASSERT_EQ(drawn(0x9A).size(), 1u);
    const std::vector<uint32_t> body = drawn(0x9A)[0].body;
    // 0xF0 is the raster operation that copies the brush, the counterpart of mix 0x0D.
    EXPECT_EQ(body[0] >> 16 & 0xFF, 0xF0u);
    // The last two dwords are the corner and the size, x in the high half: (30, 40), then 250 - 30
    // = 220 by 170 - 40 = 130.
    EXPECT_EQ(body[body.size() - 2], 30u << 16 | 40u);
    EXPECT_EQ(body.back(), 220u << 16 | 130u);
    // The foreground mix 0x06 becomes 0x55 in the low byte and the background mix 0x0D becomes
    // 0xF0 in the high byte.
    EXPECT_EQ(rop4FromMix(0x0D06), 0xF055u);
    EXPECT_EQ(rop4FromMix(0x1010), 0xFFFFu);  // mix 16 by its low bits

    // Bounds past the surface are cut to it; a region beside it draws nothing.
    chip_.clear_packets(0);
    Clip wide = Clip::trivial();
    ASSERT_TRUE(DrvPaint(device_->screen(), wide.get(), b.get(), nullptr, kCopyPen));
    EXPECT_EQ(drawn(0x9A).at(0).body.back(), 800u << 16 | 600u);
    chip_.clear_packets(0);
    // The left edge, 900, is past the width of 800, so nothing remains after the cut; the call
    // still succeeds.
    Clip beside = Clip::rect({900, 0, 950, 10});
    ASSERT_TRUE(DrvPaint(device_->screen(), beside.get(), b.get(), nullptr, kCopyPen));
    EXPECT_TRUE(drawn(0x9A).empty());

    // Old messages are dropped so that the printed checks below can match only these calls.
    plat::nt::clear_debug_output();
    pdev()->flDisable |= DIS_PAINT;
    ASSERT_TRUE(DrvPaint(device_->screen(), c.get(), b.get(), nullptr, kCopyPen));
    EXPECT_TRUE(printed("DrvPaint - punting to EngBitBlt"));
    // With the flag cleared again, the next call is turned away by its two mixes and not by the
    // flag.
    pdev()->flDisable &= ~DIS_PAINT;
    ASSERT_TRUE(DrvPaint(device_->screen(), c.get(), b.get(), nullptr, 0x0D06));
    EXPECT_TRUE(printed("DrvPaint - punting to DrvBitBlt"));
    plat::gdi::Bitmap host(64, 64, BMF_16BPP);
    EXPECT_TRUE(DrvPaint(host.so(), c.get(), b.get(), nullptr, kCopyPen));  // an engine bitmap
}

TEST_F(Paint, APortraitDesktopIsPaintedByTheEngineThroughTheRotationBuffer) {
    sim::gastrel::MiniportConfig cfg;
    cfg.rotation = 1;
    fresh(cfg);
    ASSERT_TRUE(start(1024, 768, 32));
    // The size comes from the surface because rotation swaps it: the clip below ends at y = 1000,
    // which fits only a desktop taller than 768.
    LONG w = pdev()->pdsurfScreen->cx, h = pdev()->pdsurfScreen->cy;
    CH* pch = screen_ch();
    vPM4Synchronize(hw());
    // The comparison covers the pixels outside the rectangle as well, so the screen has to start
    // out as black as the reference bitmap.
    std::memset(block(pch), 0, pch->cjSize);
    plat::gdi::Bitmap ref(w, h, BMF_32BPP);
    Brush b = Brush::solid(0x00A0B0C0);
    Clip c1 = Clip::rect({20, 700, 300, 1000}), c2 = Clip::rect({20, 700, 300, 1000});
    ASSERT_TRUE(DrvPaint(device_->screen(), c1.get(), b.get(), nullptr, kCopyPen));
    ASSERT_TRUE(EngPaint(ref.so(), c2.get(), b.get(), nullptr, kCopyPen));
    vPM4Synchronize(hw());
    std::vector<uint8_t> desktop = desktop_pixels();
    EXPECT_TRUE(desktop == pixels(static_cast<BYTE*>(ref.so()->pvScan0), ref.so()->lDelta, w, h));
}

}  // namespace
}  // namespace gastrel::testing
