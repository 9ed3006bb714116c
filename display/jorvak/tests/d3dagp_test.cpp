// Textures in AGP memory: pages from the miniport's reserve (a chain's levels following the top
// level in them), written through Lock in the chip's layout, addressed with bits 0 and 1 set, drawn
// by the chip model through its AGP aperture against the reference, and given back when destroyed.
#include "d3ddraw_fixture.h"
#include "jorvak/texture/tiling.h"
#include "plat/dx_draw_cases.h"

namespace jorvak::testing {
namespace {

using plat::dx::Dp2Writer, plat::dx::Tolerance, plat::dx::textured_quad;
using plat::dx::cases::checker;

constexpr DWORD kAgpCaps = DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM | DDSCAPS_VIDEOMEMORY;
// Both take texel centres at half texels and round channels to their widths.
constexpr Tolerance kPoint{1, 0, "colours round apart by one step; the same texel is fetched"};
constexpr Tolerance kLinear{2, 0, "a filtered value may round the other way"};

const DDPIXELFORMAT k565 = plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F);

class AgpTextureTest : public Direct3DFixture {
protected:
    void SetUp() override { ASSERT_TRUE(start_d3d()); }
    std::vector<plat::dx::Surface*> make(DWORD cx, DWORD cy, const DDPIXELFORMAT& pf, DWORD levels = 1) {
        DDSURFACEDESC d = with_format(plat::dx::describe(kAgpCaps, cx, cy), pf);
        if (levels > 1) {
            d.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
            d.dwFlags |= DDSD_MIPMAPCOUNT;
            d.dwMipMapCount = levels;
        }
        std::vector<plat::dx::Surface*> made;
        result_ = dd_->create_surfaces(d, levels, made);
        for (plat::dx::Surface* s : made) {
            void* p = nullptr;
            EXPECT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
            const DWORD cj = pf.dwRGBBitCount / 8;
            for (DWORD y = 0; y < s->global.wHeight; ++y)
                for (DWORD x = 0; x < s->global.wWidth; ++x) {
                    const DWORD t = checker(pf, x + s->global.wWidth, y);
                    std::memcpy(static_cast<BYTE*>(p) + y * s->global.lPitch + x * cj, &t, cj);
                }
            EXPECT_EQ(dd_->unlock(s), DD_OK);
        }
        if (!made.empty()) {
            EXPECT_EQ(dd_->create_surface_ex(made[0]), DD_OK);
        }
        return made;
    }
    SURFHANDLE* record(plat::dx::Surface* s) {
        return pD3DHandleRecord(pD3DLocalHandleTable(dd_->directdraw_local()), s->more.dwSurfaceHandle);
    }
    HRESULT result_ = DD_OK;
};

TEST_F(AgpTextureTest, PlacedInTheMiniportsPagesAndAddressedAsAgp) {
    const ULONG pages = pdev()->cAgpPages;
    std::vector<plat::dx::Surface*> chain = make(64, 64, k565, 3);
    ASSERT_EQ(chain.size(), 3u);
    SURFPRIV* top = pPriv(&chain[0]->local);
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->flState & SURF_AGP);
    EXPECT_TRUE(chain[0]->local.ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM);
    EXPECT_FALSE(chain[0]->local.ddsCaps.dwCaps & DDSCAPS_LOCALVIDMEM);
    // The full chain's pages: 64 x 64 to 1 x 1 in whole 2 KB tiles is 4 + 2 + 1 + 1 + 1 + 1 + 1 tiles.
    EXPECT_EQ(pdev()->cAgpPages - pages, (11u * 2048 + 4095) / 4096);
    // Each level follows the one above; its texels lie in the chip's layout in the pages.
    EXPECT_EQ(pPriv(&chain[1]->local)->ulAgpAddress, top->ulAgpAddress + cjTiledSize(64, 64, 16));
    EXPECT_EQ(pPriv(&chain[2]->local)->ulAgpAddress, pPriv(&chain[1]->local)->ulAgpAddress + cjTiledSize(32, 32, 16));
    unsigned wrong = 0;
    for (plat::dx::Surface* s : chain) {
        const BYTE* agp = pFromAddr<const BYTE>(pPriv(&s->local)->ulAgpAddress);
        for (DWORD y = 0; y < s->global.wHeight; ++y)
            for (DWORD x = 0; x < s->global.wWidth; ++x) {
                USHORT v;
                std::memcpy(&v, agp + ulTiledOffset(x, y, s->global.wWidth, s->global.wHeight, 16), 2);
                wrong += v != USHORT(checker(k565, x + s->global.wWidth, y));
            }
    }
    EXPECT_EQ(wrong, 0u);
    SURFHANDLE* r = record(chain[0]);
    ASSERT_NE(r, nullptr);
    vD3DPrepareTexture(reinterpret_cast<D3DCTX*>(context_->handle), r);
    EXPECT_EQ(r->ulTexAddress, top->ulAgpAddress | 3);
    // Destroyed, the chain's pages go back to the miniport.
    for (plat::dx::Surface* s : chain) EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    EXPECT_EQ(pdev()->cAgpPages, pages);
}

TEST_F(AgpTextureTest, RefusedWhenTheReserveIsShortOrTheModeHasNoAgp) {
    // The board's reserve is 64 KB: a 256 x 256 texture of 16 bits does not fit.
    EXPECT_TRUE(make(256, 256, k565).empty());
    EXPECT_EQ(result_, DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(pdev()->cAgpPages, 0u);
    pdev()->flModeAttributes |= MODE_NO_AGP;
    EXPECT_TRUE(make(64, 64, k565).empty());
    EXPECT_EQ(result_, E_NOTIMPL);
}

// The processor's own writes reach the pages: a blit's fill, and the levels TEXBLT fills in.
TEST_F(AgpTextureTest, BlitsAndGeneratedLevelsReachThePages) {
    std::vector<plat::dx::Surface*> chain = make(16, 16, k565, 2);
    ASSERT_EQ(chain.size(), 2u);
    DDSURFACEDESC d = with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, 16, 16), k565);
    d.dwFlags |= DDSD_MIPMAPCOUNT;
    d.dwMipMapCount = 2;
    std::vector<plat::dx::Surface*> src;
    ASSERT_EQ(dd_->create_surfaces(d, 2, src), DD_OK);
    for (plat::dx::Surface* s : src)
        for (DWORD y = 0; y < s->global.wHeight; ++y)
            for (DWORD x = 0; x < s->global.wWidth; ++x)
                reinterpret_cast<USHORT*>(s->global.fpVidMem + y * s->global.lPitch)[x] = 0x07E0;
    ASSERT_EQ(dd_->create_surface_ex(src[0]), DD_OK);
    Dp2Writer w(sizeof(TLVertex));
    w.tex_blt({chain[0]->more.dwSurfaceHandle, src[0]->more.dwSurfaceHandle, {}, {}, 0});
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    // Levels 4 x 4, 2 x 2 and 1 x 1 after the two given, all of the one colour.
    const BYTE* level = pFromAddr<const BYTE>(pPriv(&chain[0]->local)->ulAgpAddress) + cjTiledSize(16, 16, 16) + cjTiledSize(8, 8, 16);
    unsigned wrong = 0;
    for (DWORD s = 4; s >= 1; level += cjTiledSize(s, s, 16), s /= 2)
        for (DWORD y = 0; y < s; ++y)
            for (DWORD x = 0; x < s; ++x) {
                USHORT v;
                std::memcpy(&v, level + ulTiledOffset(x, y, s, s, 16), 2);
                wrong += v != 0x07E0;
            }
    EXPECT_EQ(wrong, 0u);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0xF800;
    RECTL r{1, 2, 5, 6};
    ASSERT_EQ(dd_->blt(chain[0], &r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    USHORT v;
    std::memcpy(&v, pFromAddr<const BYTE>(pPriv(&chain[0]->local)->ulAgpAddress) + ulTiledOffset(3, 4, 16, 16, 16), 2);
    EXPECT_EQ(v, 0xF800);
}

TEST_F(AgpTextureTest, DrawnThroughTheAgpApertureLikeTheReference) {
    DDPIXELFORMAT k8888 = plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF, DDPF_ALPHAPIXELS);
    k8888.dwRGBAlphaBitMask = 0xFF000000;
    for (const DDPIXELFORMAT& pf : {k565, k8888}) {
        std::vector<plat::dx::Surface*> t = make(32, 32, pf);
        ASSERT_EQ(t.size(), 1u);
        for (DWORD filter : {DWORD{D3DTEXF_POINT}, DWORD{D3DTEXF_LINEAR}}) {
            const std::string name = "jorvak-agp-" + std::to_string(pf.dwRGBBitCount) + (filter == D3DTEXF_POINT ? "-point" : "-linear");
            Dp2Writer w(sizeof(TLVertex));
            plain(w).clear(D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
            plat::dx::cases::texture_stage(t[0]->more.dwSurfaceHandle,
                                           {"", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, filter, D3DTADDRESS_WRAP})(w);
            const plat::dx::Comparison c =
                compare(w, textured_quad(), filter == D3DTEXF_POINT ? kPoint : kLinear, name, {}, D3DFVF_TLVERTEX, nullptr, 0, {}, t);
            EXPECT_TRUE(c.ok) << name << ": " << c.describe();
            EXPECT_EQ(chip().engine_register(0x1A) & 3, 3u) << name;
            for (const std::string& u : chip().unmodelled()) ADD_FAILURE() << name << ": " << u;
        }
    }
}

}  // namespace
}  // namespace jorvak::testing
