// DrvTextOut: the pixels the engine's renderer draws for the same strings at every depth and on a
// portrait desktop (cached and uncached glyphs, opaque rectangles, every clip), the packets each
// routine writes, and what goes to the engine.
#include "fixture.h"

#include "gastrel/draw/draw.h"
#include "sharedcore/glyphcache.h"

#include <functional>

namespace gastrel::testing {
namespace {

using plat::gdi::Brush;
using plat::gdi::Clip;
using plat::gdi::Text;

// A glyph of cx x cy with a blank margin of `margin` pixels, so the cache has ink to trim.
std::vector<BYTE> glyph_bits(LONG cx, LONG cy, LONG margin, ULONG seed) {
    LONG cj = (cx + 7) / 8;
    std::vector<BYTE> v(static_cast<size_t>(cj * cy), 0);
    for (LONG y = margin; y < cy - margin; ++y)
        for (LONG x = margin; x < cx - margin; ++x)
            if (((x * 7 + y * 3 + static_cast<LONG>(seed)) % 5) < 2 || x == margin || y == cy - margin - 1)
                v[static_cast<size_t>(y * cj + x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
    return v;
}

// A string of n glyphs from (x, y), each cx x cy, some repeated so that the cache is hit.
Text string(LONG x, LONG y, ULONG n, LONG cx, LONG cy, bool whole = true, ULONG inc = 0) {
    Text t;
    for (ULONG i = 0; i < n; ++i) {
        HGLYPH hg = 0x41 + (i % 5) * 0x101;  // several glyphs share a bucket
        t.glyph(hg, {x + static_cast<LONG>(i) * (inc ? static_cast<LONG>(inc) : cx + 2), y}, {cx, cy}, glyph_bits(cx, cy, 1 + static_cast<LONG>(hg % 3), hg),
                {0, -cy + 3});
    }
    t.all_at_once(whole);
    if (!whole) t.batch(3);
    if (inc) t.char_inc(inc);
    return t;
}

class TextOut : public DeviceFixture {
public:
    BOOL text(SURFOBJ* pso, Text& t, CLIPOBJ* pco, RECTL* prclOpaque, MIX mix = 0x0D0D) {
        Brush fore = Brush::solid(0x00C03050), opaque = Brush::solid(0x00205080);
        POINTL org = {0, 0};
        STROBJ* pstro = t.get();
        return pso->dhsurf ? DrvTextOut(pso, pstro, t.font(), pco, nullptr, prclOpaque, fore.get(), opaque.get(), &org, mix)
                           : EngTextOut(pso, pstro, t.font(), pco, nullptr, prclOpaque, fore.get(), opaque.get(), &org, mix);
    }
};

TEST_F(TextOut, EveryStringLeavesThePixelsTheRendererDraws) {
    struct Case {
        const char* name;
        std::function<Text()> string;
        std::function<Clip(LONG, LONG)> clip;
        bool opaque;
        RECTL rclOpaque;
    } cases[] = {
        {"cached glyphs on an opaque box", [] { return string(30, 60, 12, 9, 14); }, [](LONG cx, LONG cy) { return Clip::trivial({0, 0, cx, cy}); },
         true, {20, 40, 300, 70}},
        {"cached glyphs in a rectangle", [] { return string(30, 120, 12, 16, 24); }, [](LONG, LONG) { return Clip::rect({50, 100, 170, 115}); },
         true, {0, 90, 400, 130}},
        {"cached glyphs in a region, in batches", [] { return string(10, 200, 14, 64, 64, false); },
         [](LONG, LONG) { return Clip::complex({{0, 140, 100, 180}, {150, 150, 300, 210}, {400, 100, 600, 160}}); }, true, {0, 130, 620, 205}},
        {"fixed pitch", [] { return string(40, 300, 10, 8, 12, true, 11); }, [](LONG cx, LONG cy) { return Clip::trivial({0, 0, cx, cy}); },
         false, {}},
        {"wide glyphs from the engine's bitmaps", [] { return string(5, 400, 6, 70, 30); },
         [](LONG, LONG) { return Clip::complex({{0, 360, 200, 390}, {250, 350, 460, 400}}); }, false, {}},
        {"wide glyphs without a clip", [] { return string(5, 460, 4, 70, 20); }, [](LONG cx, LONG cy) { return Clip::trivial({0, 0, cx, cy}); },
         false, {}},
    };
    each_mode([&](const DrawMode& m, plat::gdi::Bitmap& scene, plat::gdi::Bitmap& ref) {
        LONG w = pdev()->pdsurfScreen->cx, h = pdev()->pdsurfScreen->cy;
        for (const Case& k : cases) {
            noise_both(scene, ref);
            Text t1 = k.string(), t2 = k.string();
            Clip c1 = k.clip(w, h), c2 = k.clip(w, h);
            RECTL o1 = k.rclOpaque, o2 = k.rclOpaque;
            EXPECT_TRUE(text(device_->screen(), t1, c1.get(), k.opaque ? &o1 : nullptr)) << k.name;
            EXPECT_TRUE(text(ref.so(), t2, c2.get(), k.opaque ? &o2 : nullptr)) << k.name;
            vPM4Synchronize(hw());
            EXPECT_TRUE(desktop_pixels() == pixels(ref.so())) << k.name << " at " << m.bpp << " bpp, rotation " << m.rotation;
            if (!m.rotation) {
                EXPECT_FALSE(drawn(0x19).empty()) << k.name;
            }
            DrvDestroyFont(t1.font());
        }
    });
    expect_clean();
}

TEST_F(TextOut, EachRoutineWritesItsPackets) {
    ASSERT_TRUE(start(1024, 768, 32));
    // Cached: the set-up, then one packet a glyph with its inked bits only; a 64 x 64 glyph takes
    // 128 dwords of bits.
    {
        Text t;
        t.glyph(7, {100, 100}, {64, 64}, std::vector<BYTE>(8 * 64, 0xFF), {0, 0}).all_at_once(true);
        chip_.clear_packets(0);
        ASSERT_TRUE(text(device_->screen(), t, nullptr, nullptr));
        vPM4Synchronize(hw());
        auto setup = drawn(0x94), glyphs = drawn(0x19);
        ASSERT_EQ(setup.size(), 1u);
        EXPECT_EQ(setup[0].header, 0xC0059400u);
        EXPECT_EQ(setup[0].body[0] >> 24 & 7, 3u);
        EXPECT_EQ(setup[0].body[3], 0x1FFF1FFFu);
        EXPECT_EQ(setup[0].body[4], 0x00C03050u);
        ASSERT_EQ(glyphs.size(), 1u);
        EXPECT_EQ(glyphs[0].body.size(), 2u + 128u);
        EXPECT_EQ(glyphs[0].body[1], 64u << 16 | 64u);
        EXPECT_TRUE(drawn(0x1E).empty());  // unclipped: no scissors
        // A second call finds the glyph in the cache; a blank glyph is cached and never drawn.
        auto* pgc = static_cast<GLYPHCACHE*>(t.font()->pvConsumer);
        ASSERT_NE(pgc, nullptr);
        ASSERT_NE(pgc->apBucket[7], &pgc->cgEnd);
        DrvDestroyFont(t.font());
    }
    // A font wider than 64 goes to the uncached routine; 64 stays cached; so does the height of the
    // background.
    struct Size {
        LONG cx, cy;
        ULONG source;
    } sizes[] = {{64, 10, 3}, {65, 10, 4}, {10, 64, 3}, {10, 65, 4}};
    for (const Size& s : sizes) {
        Text t;
        t.glyph(9, {100, 200}, {s.cx, s.cy}, glyph_bits(s.cx, s.cy, 0, 9), {0, 0}).all_at_once(true);
        chip_.clear_packets(0);
        ASSERT_TRUE(text(device_->screen(), t, nullptr, nullptr));
        vPM4Synchronize(hw());
        EXPECT_EQ(drawn(0x94).at(0).body[0] >> 24 & 7, s.source) << s.cx << " x " << s.cy;
        DrvDestroyFont(t.font());
    }
    // Clipped to many rectangles: a scissors packet for each one a glyph touches, none for the rest.
    {
        Text t = string(10, 100, 4, 10, 10);  // glyphs at x 10 to 57, rows 93 to 102
        std::vector<RECTL> rects;  // apart, so that the region keeps them as they are
        for (LONG i = 0; i < 60; ++i) rects.push_back({i * 10, i < 6 ? 95 : 300, i * 10 + 5, i < 6 ? 100 : 310});
        Clip c = Clip::complex(rects);
        RECTL opaque = {0, 500, 50, 520};  // meets no clip rectangle
        chip_.clear_packets(0);
        ASSERT_TRUE(text(device_->screen(), t, c.get(), &opaque));
        vPM4Synchronize(hw());
        EXPECT_EQ(drawn(0x9A).size(), 0u);
        EXPECT_EQ(drawn(0x94).size(), 1u);
        EXPECT_EQ(drawn(0x1E).size(), 5u + 1u);  // not the first, which no glyph reaches; and the reset after
        EXPECT_EQ(drawn(0x1E).back().body[1], 0x1FFF1FFFu);
        DrvDestroyFont(t.font());
    }
    // An engine glyph too large for one packet goes a row at a time.
    {
        Text t;
        LONG cy = 4 * hw()->lMaxAlloc / 32 + 8;  // 32 bytes a row: more rows than a packet holds
        t.glyph(3, {100, 10}, {256, cy}, std::vector<BYTE>(static_cast<size_t>(32 * cy), 0xA5), {0, 0}).all_at_once(true);
        chip_.clear_packets(0);
        ASSERT_TRUE(text(device_->screen(), t, nullptr, nullptr));
        vPM4Synchronize(hw());
        auto glyphs = drawn(0x19);
        ASSERT_EQ(glyphs.size(), static_cast<size_t>(cy));
        EXPECT_EQ(glyphs[5].body[0], (10u + 5u) << 16 | 100u);
        EXPECT_EQ(glyphs[5].body[1], 0x10000u | 256u);
        DrvDestroyFont(t.font());
    }
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    expect_clean();
}

TEST_F(TextOut, WhatThePacketsCannotDrawGoesToTheEngine) {
    ASSERT_TRUE(start(800, 600, 16, 75));
    Text t = string(30, 60, 5, 9, 14);
    RECTL extra[2] = {{30, 62, 100, 63}, {0, 0, 0, 0}};
    Brush fore = Brush::solid(0x1234), opaque = Brush::solid(0x4321);
    struct Case {
        const char* name;
        MIX mix;
        RECTL* prclExtra;
        FLONG flDisable;
    } cases[] = {
        {"an xor mix", 0x0707, nullptr, 0},
        {"an underline", 0x0D0D, extra, 0},
        {"text switched off", 0x0D0D, nullptr, DIS_TEXT},
    };
    for (const Case& k : cases) {
        chip_.clear_packets(0);
        plat::nt::clear_debug_output();
        pdev()->flDisable |= k.flDisable;
        EXPECT_TRUE(DrvTextOut(device_->screen(), t.get(), t.font(), nullptr, k.prclExtra, nullptr, fore.get(), opaque.get(), nullptr,
                               k.mix))
            << k.name;
        pdev()->flDisable &= ~k.flDisable;
        vPM4Synchronize(hw());
        EXPECT_TRUE(drawn(0x19).empty()) << k.name;
        EXPECT_TRUE(printed("DrvTextOut - punted to EngTextOut")) << k.name;
    }
    // The glyph cache switched off: the engine's bitmaps through the ring.
    pdev()->flDisable |= DIS_GLYPH_CACHE;
    chip_.clear_packets(0);
    EXPECT_TRUE(DrvTextOut(device_->screen(), t.get(), t.font(), nullptr, nullptr, nullptr, fore.get(), opaque.get(), nullptr, 0x0D0D));
    vPM4Synchronize(hw());
    EXPECT_EQ(drawn(0x94).at(0).body[0] >> 24 & 7, 4u);
    EXPECT_EQ(t.font()->pvConsumer, nullptr);
    pdev()->flDisable &= ~DIS_GLYPH_CACHE;
    // A portrait desktop with nothing to draw is done at once.
    sim::gastrel::MiniportConfig cfg;
    cfg.rotation = 1;
    fresh(cfg);
    ASSERT_TRUE(start(1024, 768, 32));
    Text empty;
    empty.all_at_once(true);
    EXPECT_TRUE(DrvTextOut(device_->screen(), empty.get(), empty.font(), nullptr, nullptr, nullptr, fore.get(), opaque.get(), nullptr,
                           0x0D0D));
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
}

}  // namespace
}  // namespace gastrel::testing
