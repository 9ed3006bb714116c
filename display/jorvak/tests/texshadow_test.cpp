// The system-memory shadow of textures below the tile size: made with them, written with every
// upload and refreshed after the processor's own writes, and what Lock reads them from.
#include "d3ddraw_fixture.h"
#include "jorvak/texture/tiling.h"

namespace jorvak::testing {
namespace {

using plat::dx::Dp2Writer;

const DDPIXELFORMAT k565 = plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F);

class TextureShadowTest : public Direct3DFixture {
protected:
    void SetUp() override { ASSERT_TRUE(start_d3d()); }
    plat::dx::Surface* make(DWORD caps, DWORD cx, DWORD cy, uint32_t seed) {
        std::vector<plat::dx::Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(with_format(plat::dx::describe(caps, cx, cy), k565), 1, made), DD_OK);
        if (made.empty()) return nullptr;
        paint(made[0], seed);
        return made[0];
    }
    BYTE* video(plat::dx::Surface* s) { return pdev()->pjScreen + pPriv(&s->local)->poh->ulAlignedOffset; }
};

TEST_F(TextureShadowTest, SmallTexturesKeepAShadowThatLockReads) {
    plat::dx::Surface* big = make(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 64, 32, 1);
    plat::dx::Surface* t = make(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 16, 16, 2);
    ASSERT_TRUE(big && t);
    EXPECT_FALSE(pPriv(&big->local)->flState & SURF_HAS_SHADOW);
    SURFPRIV* p = pPriv(&t->local);
    ASSERT_TRUE(p->flState & SURF_HAS_SHADOW);
    EXPECT_TRUE(p->flState & SURF_SHADOW_VALID);
    EXPECT_EQ(p->ulApertureDesc, 0x81000000u | p->poh->ulAlignedOffset);  // one tile a row
    const std::vector<uint8_t> painted = pixels(t);
    EXPECT_EQ(std::memcmp(p->pjSystemCopy, painted.data(), painted.size()), 0);
    // Lock reads the shadow, not the tiled texels.
    std::memset(video(t), 0, cjTiledSize(16, 16, 16));
    EXPECT_EQ(pixels(t), painted);

    // A fill by the processor refreshes the shadow from the texels it wrote.
    paint(t, 2);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x1234;
    RECTL r{2, 3, 9, 12};
    ASSERT_EQ(dd_->blt(t, &r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    std::vector<uint8_t> filled = painted;
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) filled[(y * 16 + x) * 2] = 0x34, filled[(y * 16 + x) * 2 + 1] = 0x12;
    EXPECT_EQ(pixels(t), filled);

    // So does a TEXBLT.
    plat::dx::Surface* src = make(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 16, 16, 3);
    ASSERT_NE(src, nullptr);
    ASSERT_EQ(dd_->create_surface_ex(src), DD_OK);
    ASSERT_EQ(dd_->create_surface_ex(t), DD_OK);
    Dp2Writer w(sizeof(TLVertex));
    w.tex_blt({t->more.dwSurfaceHandle, src->more.dwSurfaceHandle, {}, {}, 0});
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    const std::vector<uint8_t> copied = pixels(src);
    std::memset(video(t), 0, cjTiledSize(16, 16, 16));  // the shadow still has them
    EXPECT_EQ(pixels(t), copied);
}

}  // namespace
}  // namespace jorvak::testing
