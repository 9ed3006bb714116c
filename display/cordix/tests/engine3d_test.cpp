// Stretch, transparent, alpha and gradient calls: the 3D engine's setup, rectangle and finish
// packets (the model does not run the 3D engine's pixels, so these tests fix the words), the keyed
// blits, and what goes to the engine instead.
#include "fixture.h"

#include "cordix/draw/draw.h"

#include <cstring>

namespace cordix::testing {
namespace {

using plat::gdi::Clip;

class Engine3D : public DrawingFixture {
protected:
    // The base fixture comes first because device_ is needed to create the bitmap. Clearing the
    // ring last leaves each test with only the packets of its own calls.
    void SetUp() override {
        DrawingFixture::SetUp();
        hbm_ = DrvCreateDeviceBitmap(device_->dhpdev(), SIZEL{100, 80}, BMF_32BPP);
        ASSERT_TRUE(hbm_);
        dfb_ = EngLockSurface(reinterpret_cast<HSURF>(hbm_));
        chip_.clear_packets(0);
    }
    // The driver's half goes first, while dfb_ is still locked and its dhsurf can be read. The
    // lock is then released before the surface behind the handle is deleted, and the device is
    // torn down last.
    void TearDown() override {
        DrvDeleteDeviceBitmap(dfb_->dhsurf);
        EngUnlockSurface(dfb_);
        EngDeleteSurface(reinterpret_cast<HSURF>(hbm_));
        DrawingFixture::TearDown();
    }
    CH* dfb_ch() { return reinterpret_cast<DSURF*>(dfb_->dhsurf)->pch; }
    // Words of the ring since the last clear: type-0 register writes and type-3 packets, flattened.
    std::vector<uint32_t> words() {
        // Type-2 packets are one-word filler, so they are dropped and cannot shift the indices the
        // tests use. The result starts six words before the first 0x000C070E or 0x0006070E; with
        // no such word the whole list is returned, which is empty for an empty ring. Writing the
        // bound as i + 6 < v.size() avoids unsigned wrap-around when the list is short.
        std::vector<uint32_t> v;
        for (const auto& k : chip_.packets(0)) {
            if (k.type == 2) continue;
            v.push_back(k.header);
            v.insert(v.end(), k.body.begin(), k.body.end());
        }
        // From the idle words that start the setup (a hand-over before may have queued others).
        for (size_t i = 0; i + 6 < v.size(); ++i)
            if (v[i + 6] == 0x000C070E || v[i + 6] == 0x0006070E) return std::vector<uint32_t>(v.begin() + i, v.end());
        return v;
    }
    // Vertex coordinates travel as the raw bits of a float, so expected values are compared bit
    // for bit; f(100) is 0x42C80000.
    static uint32_t f(float x) {
        uint32_t u;
        std::memcpy(&u, &x, 4);
        return u;
    }
    BOOL stretch(RECTL dst, RECTL src, CLIPOBJ* pco = nullptr, ULONG mode = COLORONCOLOR) {
        return DrvStretchBlt(screen(), dfb_, nullptr, pco, nullptr, nullptr, nullptr, &dst, &src, nullptr, mode);
    }
    HBITMAP hbm_ = nullptr;
    // Locked from SetUp to TearDown; the off-screen source of the stretches, blends and keyed
    // blits.
    SURFOBJ* dfb_ = nullptr;
};

TEST_F(Engine3D, ADoubledStretchIsASetupOneRectangleAndAFinish) {
    ASSERT_TRUE(stretch({100, 100, 300, 260}, {0, 0, 100, 80}));
    auto w = words();
    // 27 words of setup, 20 for the rectangle (two register writes of 2 and 3 words, then a packet
    // of a header and 14 words) and 2 for the finish.
    ASSERT_EQ(w.size(), 27u + 20 + 2);
    CH* src = dfb_ch();
    CH* dst = screen_ch();
    EXPECT_EQ(std::vector<uint32_t>(w.begin(), w.begin() + 6), (std::vector<uint32_t>{0x5C5, 0xF, 0x57D, 0, 0x5C8, 0x40000}));
    EXPECT_EQ(w[6], 0x000C070Eu);
    EXPECT_EQ(w[8], dst->ulColorFormat);
    EXPECT_EQ(w[8], 0x1800u);  // 32 bpp
    // The low 22 bits of ulPitchOffset hold the offset in units of 1024 bytes and the pitch sits
    // above them. Shifting left by 10 pushes the pitch out and leaves a byte offset.
    EXPECT_EQ(w[9], dst->ulPitchOffset << 10);
    EXPECT_EQ(w[10], (767u << 16) | 1023);
    EXPECT_EQ(w[15], 6u | 0x80);  // the source's texture format
    EXPECT_EQ(w[16], src->ulPitchOffset << 10);
    EXPECT_EQ(w[21], (src->cy - 1) << 16 | (src->cx - 1));
    // The pitch field counts 64-byte units and the register takes bytes less 32: a field of 7
    // gives 7 * 64 - 32 = 416.
    EXPECT_EQ(w[22], ((src->ulPitchOffset >> 22) & 0xFF) * 64 - 32);
    std::vector<uint32_t> rect(w.begin() + 27, w.begin() + 47);
    // The two corner words are inclusive, so the exclusive right 300 and bottom 260 become 299 and
    // 259, while the vertices keep 300 and 260. Each vertex is x, y, then source x, y; the order
    // is upper right, upper left, lower left, and the fourth corner follows from these three.
    EXPECT_EQ(rect, (std::vector<uint32_t>{0x9BC, 0x10000000, 0x10736, 100u << 16 | 100, 259u << 16 | 299, 0xC00D2500, 0x80, 0x30138,
                                           f(300), f(100), f(100), f(0), f(100), f(100), f(0), f(0), f(100), f(260), f(0), f(80)}));
    EXPECT_EQ(std::vector<uint32_t>(w.end() - 2, w.end()), (std::vector<uint32_t>{0x9BC, 0}));
    EXPECT_EQ(engine("EngStretchBlt"), 0u);
}

TEST_F(Engine3D, StretchesTheChipCannotDrawGoToTheEngine) {
    EXPECT_TRUE(stretch({0, 0, 50, 40}, {0, 0, 100, 80}));  // a shrink, colour on colour: the chip
    EXPECT_EQ(engine("EngStretchBlt"), 0u);
    EXPECT_TRUE(stretch({0, 0, 50, 40}, {0, 0, 100, 80}, nullptr, BLACKONWHITE));
    EXPECT_TRUE(printed("DrvStretchBlt - GDI cares which pixels are lost in shrink"));
    // Left 50 is greater than right 0, so the target width is negative.
    stretch({50, 0, 50, 40}, {0, 0, 100, 80});
    EXPECT_TRUE(printed("DrvStretchBlt - stretch requires mirroring"));
    stretch({0, 0, 50, 40}, {0, 0, 10, 10}, nullptr, HALFTONE);
    EXPECT_TRUE(printed("DrvStretchBlt - rejecting call, cannot handle"));
    // One call each for BLACKONWHITE, the mirrored stretch and HALFTONE; the first shrink adds
    // none.
    ASSERT_EQ(engine("EngStretchBlt"), 3u);
    const auto& call = plat::gdi::engine_calls()[0];
    EXPECT_EQ(call.target, pdev()->psoPunt);
    EXPECT_EQ(call.source, pdev()->psoPuntSource);
    EXPECT_EQ(call.source_rect->right, 100);
    EXPECT_EQ(call.mode, ULONG(BLACKONWHITE));
    EXPECT_EQ(plat::gdi::engine_calls()[2].target, screen());  // rejected: the caller's surfaces
    // A rectangular clip that misses: nothing at all.
    chip_.clear_packets(0);
    Clip miss = Clip::rect({600, 600, 700, 700});
    EXPECT_TRUE(stretch({0, 0, 200, 160}, {0, 0, 100, 80}, miss.get()));
    EXPECT_TRUE(words().empty());
}

TEST_F(Engine3D, AComplexClipGetsOneTexturedRectanglePerClipRectangle) {
    std::vector<RECTL> rects;
    // Each rectangle is 1 wide and 2 high with a blank row before the next, so none touch; i = 37
    // gives {14, 111, 15, 113}. All lie inside the 400 by 400 target, so none may be dropped.
    for (LONG i = 0; i < 100; ++i) rects.push_back({LONG(2 * (i % 10)), LONG(3 * i), LONG(2 * (i % 10) + 1), LONG(3 * i + 2)});
    Clip c = Clip::complex(rects);
    ASSERT_TRUE(stretch({0, 0, 400, 400}, {0, 0, 100, 80}, c.get()));
    // 100 rectangles make batches of 49, 49 and 2, which covers two full batches and a partial
    // one.
    EXPECT_EQ(drawn(0x25).size(), 100u);  // in batches of 49 that each fill one reservation
    EXPECT_TRUE(chip_.faults().empty());
}

TEST_F(Engine3D, ConstantAlphaBlendsUseTheirOwnSetupAndPerPixelAlphaGoesToTheEngine) {
    BLENDOBJ blend = {{AC_SRC_OVER, 0, 0x80, 0}};
    RECTL dst = {10, 10, 60, 50}, src = {0, 0, 100, 80};
    ASSERT_TRUE(DrvAlphaBlend(screen(), dfb_, nullptr, nullptr, &dst, &src, &blend));
    auto w = words();
    // The setup is two words longer than a plain stretch's 27; the rectangle and finish keep their
    // sizes.
    ASSERT_EQ(w.size(), 29u + 20 + 2);
    EXPECT_EQ(w[8], 0x1801u);
    EXPECT_EQ(w[18], 0x400u);
    // The constant alpha 0x80 lands in the top byte.
    EXPECT_EQ(w[19], 0x80000000u);
    EXPECT_EQ(w[25], 0x708u);
    EXPECT_EQ(w[26], 0x27260000u);
    blend.BlendFunction.AlphaFormat = AC_SRC_ALPHA;
    ASSERT_TRUE(DrvAlphaBlend(screen(), dfb_, nullptr, nullptr, &dst, &src, &blend));
    // A count of one also shows that the constant alpha blend before it never reached the engine.
    ASSERT_EQ(engine("EngAlphaBlend"), 1u);
    EXPECT_EQ(plat::gdi::engine_calls()[0].blend, &blend);
    EXPECT_EQ(plat::gdi::engine_calls()[0].target, pdev()->psoPunt);  // through the punt surfaces
}

TEST_F(Engine3D, TransparentBlitsAreOneKeyedBlitPerClipRectangle) {
    RECTL dst = {10, 10, 60, 50}, src = {0, 0, 50, 40};
    // Both rectangles cut the target, leaving {10, 10, 30, 30} and {40, 40, 60, 50}, so two blits
    // are due.
    Clip c = Clip::complex({{0, 0, 30, 30}, {40, 40, 100, 100}});
    ASSERT_TRUE(DrvTransparentBlt(screen(), dfb_, c.get(), nullptr, &dst, &src, 0x123456, 0));
    std::vector<sim::cordix::Packet> keyed = drawn(0x9C);
    ASSERT_EQ(keyed.size(), 2u);
    EXPECT_EQ(keyed[0].body[1], dfb_ch()->ulPitchOffset);
    EXPECT_EQ(keyed[0].body[6], 0x123456u);
    // The full 50 by 40 size, not the clipped one: the clip words do the cutting, so source and
    // target need no adjusting per rectangle.
    EXPECT_EQ(keyed[0].body[10], 50u << 16 | 40);
    EXPECT_NE(keyed[0].body[3], keyed[1].body[3]);  // only the clip words differ
    EXPECT_EQ(std::vector<uint32_t>(keyed[0].body.begin() + 5, keyed[0].body.end()),
              std::vector<uint32_t>(keyed[1].body.begin() + 5, keyed[1].body.end()));
    auto clip = drawn(0x1E);
    // The clip is opened to 0x1FFF (8191) both ways once for the whole call, not once per blit.
    ASSERT_EQ(clip.size(), 1u);
    EXPECT_EQ(clip[0].body, (std::vector<uint32_t>{0, 0x1FFF1FFF}));

    RECTL other = {0, 0, 40, 40};
    ASSERT_TRUE(DrvTransparentBlt(screen(), dfb_, nullptr, nullptr, &dst, &other, 0, 0));  // sizes differ
    // A colour table means pixels need translating, which sends the call to the engine even though
    // the sizes match.
    plat::gdi::Xlate x = plat::gdi::Xlate::table({1, 2});
    ASSERT_TRUE(DrvTransparentBlt(screen(), dfb_, nullptr, x.get(), &dst, &src, 0, 0));
    EXPECT_EQ(engine("EngTransparentBlt"), 2u);
    chip_.clear_packets(0);
    Clip miss = Clip::rect({600, 600, 700, 700});
    EXPECT_TRUE(DrvTransparentBlt(screen(), dfb_, miss.get(), nullptr, &dst, &src, 0, 0));
    EXPECT_TRUE(words().empty());
}

TEST_F(Engine3D, GradientsAreOneShadedRectangleAndTheRestGoesToTheEngine) {
    // A 32 bpp display: every gradient to the engine.
    TRIVERTEX v[2] = {{10, 20, 0x12FF, 0x3400, 0x5600, 0}, {110, 70, 0xFF00, 0x0000, 0x8000, 0}};
    GRADIENT_RECT gr = {0, 1};
    RECTL ext = {10, 20, 110, 70};
    ASSERT_TRUE(DrvGradientFill(screen(), nullptr, nullptr, v, 2, &gr, 1, &ext, nullptr, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(engine("EngGradientFill"), 1u);
    EXPECT_TRUE(drawn(0x25).empty());
}

// Built on DeviceFixture because the test starts the display itself, at 16 bpp.
class Gradient16 : public DeviceFixture {};

TEST_F(Gradient16, ARectangleOnA16BitDisplayIsDrawnWithItsVertexColours) {
    ASSERT_TRUE(start(800, 600, 16, 75));
    SURFOBJ* screen = device_->screen();
    TRIVERTEX v[2] = {{10, 20, 0x12FF, 0x3400, 0x5600, 0}, {110, 70, 0xFF00, 0x0000, 0x8000, 0}};
    GRADIENT_RECT gr = {0, 1}, swapped = {1, 0};
    RECTL ext = {10, 20, 110, 70};
    // Later packets overwrite earlier ones, so this yields the body of the last 0x25 packet in the
    // ring, or nothing if there is none.
    auto rect_words = [&] {
        std::vector<uint32_t> w;
        for (const auto& k : chip_.packets(0))
            if (k.type == 3 && k.opcode == 0x25) w = k.body;
        return w;
    };
    chip_.clear_packets(0);
    ASSERT_TRUE(DrvGradientFill(screen, nullptr, nullptr, v, 2, &gr, 1, &ext, nullptr, GRADIENT_FILL_RECT_H));
    auto w = rect_words();
    // Two leading words, then three vertices of x, y and colour, which puts the colours at 4, 7
    // and 10.
    ASSERT_EQ(w.size(), 11u);
    float x;
    std::memcpy(&x, &w[2], 4);
    EXPECT_EQ(x, 10.0f);
    // Red 0x12FF, green 0x3400 and blue 0x5600 keep their high bytes 0x12, 0x34 and 0x56.
    EXPECT_EQ(w[4], 0xFF123456u);  // the low byte of each colour is lost; alpha always 0xFF
    EXPECT_EQ(w[7], 0xFFFF0080u);  // upper right: the lower right's colour for a horizontal gradient
    EXPECT_EQ(w[10], 0xFFFF0080u);
    // The same rectangle with its lower right vertex named first; the expected words do not depend
    // on the index order.
    ASSERT_TRUE(DrvGradientFill(screen, nullptr, nullptr, v, 2, &swapped, 1, &ext, nullptr, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(rect_words(), w);
    chip_.clear_packets(0);
    TRIVERTEX flat[2] = {v[0], v[1]};
    // Equal y values make the height zero: the call succeeds and draws nothing.
    flat[1].y = flat[0].y;
    EXPECT_TRUE(DrvGradientFill(screen, nullptr, nullptr, flat, 2, &gr, 1, &ext, nullptr, GRADIENT_FILL_RECT_V));
    EXPECT_TRUE(rect_words().empty());
    GRADIENT_TRIANGLE tri = {0, 1, 0};
    // Forgets earlier engine calls so that the count below covers the triangle alone.
    plat::gdi::clear_engine_calls();
    // The return value may be either, provided the engine was called; the checks below fix the
    // single call and its mode.
    EXPECT_TRUE(DrvGradientFill(screen, nullptr, nullptr, v, 2, &tri, 1, &ext, nullptr, GRADIENT_FILL_TRIANGLE) ||
                !plat::gdi::engine_calls().empty());
    ASSERT_EQ(plat::gdi::engine_calls().size(), 1u);
    EXPECT_EQ(plat::gdi::engine_calls()[0].mode, ULONG(GRADIENT_FILL_TRIANGLE));
    EXPECT_TRUE(chip_.faults().empty());
}

}  // namespace
}  // namespace cordix::testing
