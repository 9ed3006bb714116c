// DrvAlphaBlend: the blender's packets leave the pixels the engine's renderer draws for the same
// constant-alpha call, within one step of each colour channel (the two round the blend differently),
// at every depth and with every kind of clip; what the blender cannot do goes to the engine.
#include "fixture.h"
#include "plat/testing/screen.h"

#include "gastrel/draw/draw.h"

#include <cstring>
#include <functional>

namespace gastrel::testing {
namespace {

using plat::gdi::Clip;
using plat::testing::first_far;

class Alpha : public DeviceFixture {
protected:
    std::vector<sim::gastrel::Packet> blended() const { return drawn(0x96); }
};

BLENDOBJ blend(BYTE alpha, BYTE format = 0) {
    BLENDOBJ b = {};
    b.BlendFunction.BlendOp = AC_SRC_OVER;
    b.BlendFunction.SourceConstantAlpha = alpha;
    b.BlendFunction.AlphaFormat = format;
    return b;
}

struct Case {
    const char* name;
    RECTL dst, src;
    BYTE alpha;
    std::function<Clip()> clip;
    bool accelerated;  // at 16, 24 and 32 bpp
};

const Case kCases[] = {
    {"a quarter", {300, 200, 420, 290}, {10, 10, 130, 100}, 0x40, [] { return Clip::trivial(); }, true},
    {"opaque", {300, 200, 420, 290}, {10, 10, 130, 100}, 0xFF, [] { return Clip::trivial(); }, true},
    {"clear", {300, 200, 420, 290}, {10, 10, 130, 100}, 0, [] { return Clip::trivial(); }, true},
    {"rectangle clip", {300, 200, 420, 290}, {10, 10, 130, 100}, 0xA0, [] { return Clip::rect({320, 150, 400, 260}); }, true},
    {"complex clip", {200, 100, 400, 300}, {0, 0, 200, 200}, 0x77,
     [] { return Clip::complex({{210, 110, 260, 140}, {300, 120, 390, 290}, {180, 250, 230, 330}}); }, true},
    {"a clip that misses", {300, 200, 420, 290}, {10, 10, 130, 100}, 0x40, [] { return Clip::rect({0, 0, 20, 20}); }, false},
    {"a stretched blend", {300, 200, 500, 400}, {10, 10, 110, 110}, 0x40, [] { return Clip::trivial(); }, false},
    {"a mirrored target", {420, 200, 300, 290}, {10, 10, 130, 100}, 0x40, [] { return Clip::trivial(); }, false},
};

TEST_F(Alpha, EveryCallLeavesThePixelsTheRendererDraws) {
    struct Mode {
        ULONG cx, cy, bpp, hz;
    } modes[] = {{640, 480, 8, 60}, {800, 600, 16, 75}, {1024, 768, 24, 60}, {1024, 768, 32, 60}};
    for (const Mode& m : modes) {
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        ASSERT_TRUE(start(m.cx, m.cy, m.bpp, m.hz)) << m.bpp;
        plat::gdi::Bitmap ref(static_cast<LONG>(m.cx), static_cast<LONG>(m.cy), pdev()->iBitmapFormat);
        plat::gdi::set_surface_masks(ref.handle(), pdev()->flRed, pdev()->flGreen, pdev()->flBlue);
        CH* pch = screen_ch();
        LONG cx = static_cast<LONG>(m.cx), cy = static_cast<LONG>(m.cy);
        ULONG masks[3];
        channels(masks);
        for (const Case& k : kCases) {
            vPM4Synchronize(hw());
            noise(block(pch), pch->lPitch, cx, cy);
            noise(ref.so());
            chip_.clear_packets(0);
            RECTL dst = k.dst, src = k.src;
            Clip c1 = k.clip(), c2 = k.clip();
            BLENDOBJ b = blend(k.alpha);
            BOOL bDrv = DrvAlphaBlend(device_->screen(), device_->screen(), c1.get(), nullptr, &dst, &src, &b);
            dst = k.dst, src = k.src;
            BOOL bEng = EngAlphaBlend(ref.so(), ref.so(), c2.get(), nullptr, &dst, &src, &b);
            EXPECT_EQ(bDrv, bEng) << k.name << " at " << m.bpp << " bpp";
            vPM4Synchronize(hw());
            auto got = pixels(pch), want = pixels(ref.so());
            // A palette has no channels: 8 bpp blends are the engine's alone and match to the byte.
            size_t first = m.bpp == 8 ? (got == want ? got.size() : 0) : first_far(got, want, pdev()->cjPelSize, masks, 1);
            EXPECT_EQ(first, got.size()) << k.name << " at " << m.bpp << " bpp";
            EXPECT_EQ(!blended().empty(), k.accelerated && m.bpp != 8) << k.name << " at " << m.bpp << " bpp";
        }
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    }
    expect_clean();
}

TEST_F(Alpha, TheToleranceCatchesABlendAtTheWrongAlpha) {
    ASSERT_TRUE(start(800, 600, 16, 75));
    LONG cx = 800, cy = 600;
    plat::gdi::Bitmap ref(cx, cy, pdev()->iBitmapFormat);
    plat::gdi::set_surface_masks(ref.handle(), pdev()->flRed, pdev()->flGreen, pdev()->flBlue);
    CH* pch = screen_ch();
    noise(block(pch), pch->lPitch, cx, cy);
    noise(ref.so());
    RECTL dst = {300, 200, 420, 290}, src = {10, 10, 130, 100};
    BLENDOBJ b = blend(0x40), wrong = blend(0x48);
    ASSERT_TRUE(DrvAlphaBlend(device_->screen(), device_->screen(), nullptr, nullptr, &dst, &src, &b));
    ASSERT_TRUE(EngAlphaBlend(ref.so(), ref.so(), nullptr, nullptr, &dst, &src, &wrong));
    vPM4Synchronize(hw());
    ULONG masks[3];
    channels(masks);
    auto got = pixels(pch), want = pixels(ref.so());
    EXPECT_NE(first_far(got, want, 2, masks, 1), got.size());
}

TEST_F(Alpha, PacketsOfABlend) {
    ASSERT_TRUE(start(1024, 768, 24, 60));
    chip_.clear_packets(0);
    RECTL dst = {300, 200, 420, 290}, src = {10, 20, 130, 110};
    Clip c = Clip::rect({320, 150, 400, 260});
    BLENDOBJ b = blend(0x40);
    ASSERT_TRUE(DrvAlphaBlend(device_->screen(), device_->screen(), c.get(), nullptr, &dst, &src, &b));
    auto packets = blended();
    ASSERT_EQ(packets.size(), 1u);
    CH* pch = screen_ch();
    const auto& w = packets[0].body;
    ASSERT_EQ(w.size(), 15u);
    // At 3 bytes a pixel x positions, widths and the scissors count bytes.
    EXPECT_EQ(w[0], (pdev()->ulDefaultGmc & 0xFFFFF0FF) | 0x0ACC380Au);
    EXPECT_EQ(w[1], pch->ulPitchOffset);
    EXPECT_EQ(w[2], 200u << 16 | 960u);
    EXPECT_EQ(w[3], 259u << 16 | 1199u);
    EXPECT_EQ(w[7], 8u);
    EXPECT_EQ(w[10], (20u << 17) | (30u << 1));
    EXPECT_EQ(w[11], 0x10000u);
    EXPECT_EQ(w[13], 900u << 16 | 200u);
    EXPECT_EQ(w[14], 90u << 16 | 360u);
    EXPECT_EQ(chip_.registers(0).peek(0x1A90), 0x40u << 16);
    EXPECT_EQ(chip_.registers(0).peek(0x1994), pch->cy << 16 | pch->cx * 3);
    // The scissors go back to the whole space after the blend.
    const auto& all = chip_.packets(0);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().opcode, 0x1Eu);
    EXPECT_EQ(all.back().body, (std::vector<uint32_t>{0, 0x1FFF1FFF}));
}

TEST_F(Alpha, WhatTheBlenderCannotDoGoesToTheEngine) {
    ASSERT_TRUE(start(1024, 768, 32));
    plat::gdi::Bitmap host(64, 64, BMF_32BPP);
    RECTL dst = {10, 10, 74, 74}, src = {0, 0, 64, 64};
    BLENDOBJ b = blend(0x80), perPixel = blend(0x80, AC_SRC_ALPHA);
    struct Punted {
        const char* name;
        std::function<BOOL()> call;
        const char* trace;
    } cases[] = {
        {"a source in system memory", [&] { return DrvAlphaBlend(device_->screen(), host.so(), nullptr, nullptr, &dst, &src, &b); },
         "DrvAlphaBlend - punted to EngAlphaBlend"},
        {"blending switched off", [&] {
             pdev()->flDisable |= DIS_ALPHA;
             BOOL r = DrvAlphaBlend(device_->screen(), device_->screen(), nullptr, nullptr, &dst, &src, &b);
             pdev()->flDisable &= ~DIS_ALPHA;
             return r;
         }, "DrvAlphaBlend - Punt because DrvAlphaBlend disabled"},
        {"per-pixel alpha", [&] { return DrvAlphaBlend(host.so(), host.so(), nullptr, nullptr, &dst, &src, &perPixel); },
         "DrvAlphaBlend - punted to EngAlphaBlend"},
    };
    for (const Punted& k : cases) {
        chip_.clear_packets(0);
        plat::nt::clear_debug_output();
        EXPECT_TRUE(k.call()) << k.name;
        EXPECT_TRUE(blended().empty()) << k.name;
        EXPECT_TRUE(printed(k.trace)) << k.name;
    }
    EXPECT_TRUE(DrvAlphaBlend(host.so(), device_->screen(), nullptr, nullptr, &src, &dst, &b));  // into system memory
}

TEST_F(Alpha, APortraitDesktopIsBlendedByTheEngineThroughTheRotationBuffers) {
    sim::gastrel::MiniportConfig c;
    c.rotation = 1;
    fresh(c);
    ASSERT_TRUE(start(1024, 768, 32));
    LONG w = pdev()->pdsurfScreen->cx, h = pdev()->pdsurfScreen->cy;
    plat::gdi::Bitmap ref(w, h, BMF_32BPP), scene(w, h, BMF_32BPP);
    noise(ref.so());
    portrait_noise(scene);
    RECTL dst = {300, 500, 420, 590}, src = {10, 10, 130, 100};
    Clip c1 = Clip::rect({320, 520, 700, 560}), c2 = Clip::rect({320, 520, 700, 560});
    BLENDOBJ b = blend(0x60);
    chip_.clear_packets(0);
    ASSERT_TRUE(DrvAlphaBlend(device_->screen(), device_->screen(), c1.get(), nullptr, &dst, &src, &b));
    EXPECT_TRUE(blended().empty());
    ASSERT_TRUE(EngAlphaBlend(ref.so(), ref.so(), c2.get(), nullptr, &dst, &src, &b));
    vPM4Synchronize(hw());
    EXPECT_TRUE(desktop_pixels() == pixels(ref.so()));
}

}  // namespace
}  // namespace gastrel::testing
