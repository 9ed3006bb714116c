// DirectDraw blits into textures: fills and copies written by the processor into the tiled layout,
// judged against the runtime's emulation of the same blit on a second texture holding the same texels.
#include "d3ddraw_fixture.h"
#include "jorvak/texture/tiling.h"

namespace jorvak::testing {
namespace {

// rgb_format() takes only the three colour masks, so the alpha mask is filled in afterwards to go
// with the DDPF_ALPHAPIXELS flag.
DDPIXELFORMAT argb(DWORD bits, DWORD a, DWORD r, DWORD g, DWORD b) {
    DDPIXELFORMAT f = plat::dx::rgb_format(bits, r, g, b, DDPF_ALPHAPIXELS);
    f.dwRGBAlphaBitMask = a;
    return f;
}

// Gives each test painted textures and two ways to read them. fetched() goes straight to the tiled
// memory, while the inherited pixels() goes through Lock. Both return packed rows in the same
// order, so their results can be compared byte for byte.
class TextureBltTest : public Direct3DFixture {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on dd_ being
    // ready.
    void SetUp() override { ASSERT_TRUE(start_d3d()); }
    // Surfaces of equal size, format and seed start with equal pixels. Returns null after
    // recording a failure if nothing was made.
    plat::dx::Surface* surface(DWORD caps, DWORD cx, DWORD cy, const DDPIXELFORMAT& pf, uint32_t seed) {
        std::vector<plat::dx::Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(with_format(plat::dx::describe(caps, cx, cy), pf), 1, made), DD_OK);
        if (made.empty()) return nullptr;
        paint(made[0], seed);
        return made[0];
    }
    plat::dx::Surface* texture(DWORD cx, DWORD cy, const DDPIXELFORMAT& pf, uint32_t seed) {
        return surface(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, cx, cy, pf, seed);
    }
    // The texels where the engine fetches them, row by row.
    std::vector<uint8_t> fetched(plat::dx::Surface* s) {
        const DD_SURFACE_GLOBAL& g = s->global;
        const ULONG bits = g.ddpfSurface.dwRGBBitCount, cj = bits / 8;
        // Uses the driver's own mapping of video memory and the heap offset, so no lock or
        // aperture slot is involved.
        const BYTE* base = pdev()->pjScreen + pPriv(&s->local)->poh->ulAlignedOffset;
        std::vector<uint8_t> out;
        for (ULONG y = 0; y < g.wHeight; ++y)
            for (ULONG x = 0; x < g.wWidth; ++x) {
                // The texture's width and height are passed along with the coordinates because the
                // position of a texel in the tiled layout depends on them.
                const BYTE* p = base + ulTiledOffset(x, y, g.wWidth, g.wHeight, bits);
                out.insert(out.end(), p, p + cj);
            }
        return out;
    }
};

TEST_F(TextureBltTest, FillsAndCopiesMatchTheRuntimesEmulation) {
    const DDPIXELFORMAT k565 = plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F);
    const DDPIXELFORMAT k8888 = argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF);
    // kItself makes the destination its own source, with overlapping rectangles.
    enum Source { kNone, kSystem, kTexture, kItself };
    const struct {
        const char* name;
        DDPIXELFORMAT pf;
        DWORD cx, cy;
        Source source;
        DWORD flags;
        RECTL dst, src;
        // Passes null for both rectangles, meaning the whole surface; an empty {} on its own would
        // be a real rectangle with no area.
        bool whole = false;
    } cases[] = {
        {"fill-565", k565, 64, 32, kNone, DDBLT_COLORFILL, {3, 5, 40, 21}, {}},
        {"fill-8888-whole", k8888, 32, 16, kNone, DDBLT_COLORFILL, {}, {}, true},
        {"fill-folded", k565, 16, 16, kNone, DDBLT_COLORFILL, {2, 6, 13, 15}, {}},
        {"system-565", k565, 64, 32, kSystem, 0, {8, 4, 40, 20}, {1, 2, 33, 18}},
        {"system-8888-whole", k8888, 32, 16, kSystem, 0, {}, {}, true},
        {"texture-short", k565, 128, 8, kTexture, 0, {60, 1, 120, 7}, {0, 0, 60, 6}},
        {"itself-down-right", k565, 64, 32, kItself, 0, {4, 4, 36, 20}, {0, 0, 32, 16}},
        {"itself-up-left", k8888, 32, 16, kItself, 0, {0, 0, 20, 10}, {5, 3, 25, 13}},
    };
    for (const auto& c : cases) {
        plat::dx::Surface* a = texture(c.cx, c.cy, c.pf, 11);
        // Same seed as `a`, so the two textures hold the same texels before the driver works on
        // one and the emulation on the other.
        plat::dx::Surface* b = texture(c.cx, c.cy, c.pf, 11);
        ASSERT_TRUE(a && b);
        plat::dx::Surface* src = nullptr;
        // The source's seed differs from the 11 of the destinations, so copied texels can be told
        // from those already there.
        if (c.source == kSystem) src = surface(DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE, c.cx, c.cy, c.pf, 77);
        if (c.source == kTexture) src = texture(c.cx, c.cy, c.pf, 77);
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = c.pf.dwRGBBitCount == 32 ? 0x80C04020 : 0xA5C3;
        const RECTL* rd = c.whole ? nullptr : &c.dst;
        const RECTL* rs = c.whole ? nullptr : &c.src;
        // `b` must copy from `b`, not from `a`, which the driver has already changed by then. The
        // overlap makes the order of copying matter: moving 4 right and 4 down, a copy starting at
        // the top left would overwrite texel (4, 4) before it is read as the source of (8, 8).
        plat::dx::Surface* sa = c.source == kItself ? a : src;
        plat::dx::Surface* sb = c.source == kItself ? b : src;
        ASSERT_EQ(dd_->blt(a, rd, c.flags & DDBLT_COLORFILL ? nullptr : sa, rs, c.flags | DDBLT_WAIT, &fx), DD_OK) << c.name;
        ASSERT_EQ(dd_->emulate(b, rd, c.flags & DDBLT_COLORFILL ? nullptr : sb, rs, c.flags, &fx), DD_OK) << c.name;
        // The driver's blit never touched `b`, so its texels are the reference for both checks
        // below.
        const std::vector<uint8_t> judge = pixels(b);
        EXPECT_EQ(fetched(a), judge) << c.name << ": the tiled texels";
        EXPECT_EQ(pixels(a), judge) << c.name << ": the texels Lock gives back";
    }
}

TEST_F(TextureBltTest, KeyedCopiesAreRefusedAndOthersLeftToTheRuntime) {
    const DDPIXELFORMAT k565 = plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F);
    plat::dx::Surface* t = texture(64, 32, k565, 5);
    plat::dx::Surface* src = surface(DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN, 64, 32, k565, 9);
    plat::dx::Surface* plain = surface(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 64, 32, k565, 9);
    ASSERT_TRUE(t && src && plain);
    // No blit in this test may succeed, so the texture must still match this snapshot at the end.
    const std::vector<uint8_t> before = fetched(t);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    // 0x00FF is what paint() writes in its patches at 16 bpp, so the source really contains texels
    // of the key colour.
    fx.ddckSrcColorkey = {0x00FF, 0x00FF};
    RECTL r{0, 0, 16, 16}, wide{0, 0, 32, 16};
    EXPECT_EQ(dd_->blt(t, &r, src, &r, DDBLT_KEYSRCOVERRIDE | DDBLT_WAIT, &fx), E_NOTIMPL);
    EXPECT_EQ(dd_->blt(t, &wide, src, &r, DDBLT_WAIT, &fx), DDERR_UNSUPPORTED);  // a stretch
    EXPECT_EQ(dd_->blt(t, &r, plain, &r, DDBLT_WAIT, &fx), DDERR_UNSUPPORTED);   // from a linear video surface
    EXPECT_EQ(dd_->blt(plain, &r, t, &r, DDBLT_WAIT, &fx), DDERR_UNSUPPORTED);   // out of a texture
    // The right edge, 70, lies beyond the 64-pixel source. The copy would also be a stretch, 10 by
    // 8 into 16 by 16, yet the answer is DDERR_INVALIDRECT, so the bounds take precedence.
    RECTL outside{60, 0, 70, 8};
    EXPECT_EQ(dd_->blt(t, &r, src, &outside, DDBLT_WAIT, &fx), DDERR_INVALIDRECT);
    EXPECT_EQ(fetched(t), before);
}

}  // namespace
}  // namespace jorvak::testing
