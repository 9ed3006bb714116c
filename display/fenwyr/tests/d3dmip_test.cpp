// Mip chains: the levels packed into their top level's block, each written through its own lock,
// and drawn on the chip model against the reference with the level the footprint of a pixel picks.
#include <gtest/gtest.h>

#include <cmath>

#include "d3d_fixture.h"
#include "plat/dx_draw_cases.h"

namespace fenwyr::testing {
namespace {

using plat::dx::Dp2Writer, plat::dx::Tolerance;
constexpr auto argb = plat::dx::cases::texel_format;

// Red tells the levels apart; green and blue run across and down a level, so a texel read from the
// wrong place inside a level shows too.
DWORD level_texel(DWORD level, DWORD w, DWORD h, DWORD x, DWORD y) {
    static constexpr DWORD kRed[] = {0x00, 0x30, 0x60, 0x90, 0xC0, 0xE0, 0xFF, 0x50, 0xA0, 0x20, 0xD0, 0x70};
    return 0xFF000000 | kRed[level % 12] << 16 | (x * 255 / std::max(w - 1, 1ul)) << 8 | (y * 255 / std::max(h - 1, 1ul));
}

struct Chain {
    std::vector<plat::dx::Surface*> levels;
    std::vector<std::vector<BYTE>> texels;
    std::vector<plat::dx::Surface> views;
    plat::dx::reference::Texture reference;
};

class D3DMipmaps : public Direct3DFixture {
protected:
    // A chain of `count` levels from a side x side top, each level written through its lock.
    bool chain(Chain& c, DWORD side, DWORD count, const DDPIXELFORMAT& pf, DWORD caps = DDSCAPS_VIDEOMEMORY) {
        DDSURFACEDESC d = plat::dx::with_format(
            plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | caps, side, side), pf);
        d.dwFlags |= DDSD_MIPMAPCOUNT;
        d.dwMipMapCount = count;
        if (dd_->create_surfaces(d, count, c.levels) != DD_OK) return false;
        if (!view_) view_ = dd_->map_memory(true), dd_->set_process_view(view_);
        const DWORD cj = pf.dwRGBBitCount / 8;
        c.texels.resize(count);
        c.views.resize(count);
        for (DWORD l = 0; l < count; ++l) {
            plat::dx::Surface* s = c.levels[l];
            const DWORD w = s->global.wWidth, h = s->global.wHeight;
            c.texels[l].assign(size_t(w) * h * cj, 0);
            for (DWORD y = 0; y < h; ++y)
                for (DWORD x = 0; x < w; ++x) {
                    const DWORD t = plat::dx::pixel_of(pf, level_texel(l, w, h, x, y));
                    std::memcpy(&c.texels[l][(size_t(y) * w + x) * cj], &t, cj);
                }
            void* p = nullptr;
            if (dd_->lock(s, nullptr, DDLOCK_WAIT, &p) != DD_OK) return false;
            for (DWORD y = 0; y < h; ++y) std::memcpy(static_cast<BYTE*>(p) + y * s->global.lPitch, &c.texels[l][size_t(y) * w * cj], w * cj);
            if (dd_->unlock(s) != DD_OK) return false;
            c.views[l] = *s;
            c.views[l].global.fpVidMem = reinterpret_cast<FLATPTR>(c.texels[l].data());
            c.views[l].global.lPitch = static_cast<LONG>(w * cj);
        }
        for (const plat::dx::Surface& v : c.views) c.reference.levels.push_back(plat::dx::reference::image_of(v));
        return dd_->create_surface_ex(c.levels[0]) == DD_OK;
    }
};

class D3DMipChain : public D3DMipmaps, public ::testing::WithParamInterface<ULONG> {};

// The byte offsets of the levels below a 64 x 64 top: after the 8 x 8 blocks of the levels above
// while those have a side above 4, then the small levels beside one another in one block.
TEST_P(D3DMipChain, IsOneBlockWithItsLevelsAtTheirOffsets) {
    const ULONG bpp = GetParam();
    const struct {
        ULONG offsets[6];
        bool tiled[6];  // the level lies in tiles behind lock slot 3, else linear with a shadow
    } c = bpp == 16 ? decltype(c){{8192, 10240, 10752, 10880, 10888, 10952}, {}}
                    : decltype(c){{16384, 20480, 21504, 21760, 21776, 21904}, {true}};
    ASSERT_TRUE(start_d3d(bpp));
    const DDPIXELFORMAT pf = bpp == 16 ? argb(16, 0, 0xF800, 0x7E0, 0x1F) : argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF);
    const ULONG free = ulFreeLocalBytes(pdev());
    Chain ch;
    ASSERT_TRUE(chain(ch, 64, 7, pf));
    const SURFPRIV* top = priv(ch.levels[0]);
    // One heap block for the whole chain.
    EXPECT_EQ(free - ulFreeLocalBytes(pdev()), top->pnode->cjSize);
    for (ULONG l = 1; l < 7; ++l) {
        SCOPED_TRACE(l);
        const SURFPRIV* p = priv(ch.levels[l]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pnode->pnodePrev, nullptr);  // private, not in the heap
        EXPECT_EQ(p->pnode->ulAlignedOffset, top->pnode->ulAlignedOffset + c.offsets[l - 1]);
        EXPECT_TRUE(p->flPriv & SP_LOCAL);
        EXPECT_EQ(ch.levels[l]->global.fpVidMem, c.tiled[l - 1] ? FLATPTR(0x3000000) : FLATPTR(p->pnode->ulAlignedOffset));
        EXPECT_EQ(p->fpSaved, ULONG(ch.levels[l]->global.fpVidMem));
    }
    for (plat::dx::Surface* s : ch.levels) EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    EXPECT_EQ(ulFreeLocalBytes(pdev()), free);
}

INSTANTIATE_TEST_SUITE_P(Depths, D3DMipChain, ::testing::Values(16u, 32u));

// A record or private node of a lower level that cannot be had undoes the whole chain.
TEST_F(D3DMipmaps, AChainWhoseLevelsCannotBeRecordedIsUndoneWhole) {
    ASSERT_TRUE(start_d3d(16));
    const ULONG free = ulFreeLocalBytes(pdev());
    const size_t live = plat::nt::pool_live_bytes(ALLOC_TAG);
    DDSURFACEDESC d = plat::dx::with_format(
        plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY, 32, 32),
        argb(16, 0, 0xF800, 0x7E0, 0x1F));
    d.dwFlags |= DDSD_MIPMAPCOUNT;
    d.dwMipMapCount = 6;
    for (unsigned nth : {2u, 3u, 6u}) {
        SCOPED_TRACE(nth);
        std::vector<plat::dx::Surface*> made;
        plat::nt::pool_fail_nth(nth);
        EXPECT_EQ(dd_->create_surfaces(d, 6, made), E_OUTOFMEMORY);
        plat::nt::pool_fail_nth(0);
        EXPECT_TRUE(made.empty());
        EXPECT_EQ(ulFreeLocalBytes(pdev()), free);
        EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), live);
    }
}

class D3DMipDraw : public D3DMipmaps, public ::testing::WithParamInterface<ULONG> {};

// Nearest level with point and bilinear sampling in it, and the blend of the two nearest levels
// (which the driver draws in the two-stage emulation), at both depths; a reference that takes the
// level one finer, or rounds the nearest one down, no longer matches.
TEST_P(D3DMipDraw, LevelsMatchTheReference) {
    const ULONG bpp = GetParam();
    ASSERT_TRUE(start_d3d(bpp, 128, 64));
    constexpr DWORD kNonLocal = DDSCAPS_NONLOCALVIDMEM | DDSCAPS_VIDEOMEMORY;
    const struct {
        const char* name;
        DDPIXELFORMAT pf;
        DWORD caps = DDSCAPS_VIDEOMEMORY;
    } formats[] = {{"8888", argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF)},
                   {"565", argb(16, 0, 0xF800, 0x7E0, 0x1F)},
                   {"8888-nonlocal", argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF), kNonLocal},
                   {"565-nonlocal", argb(16, 0, 0xF800, 0x7E0, 0x1F), kNonLocal}};
    const struct {
        const char* name;
        DWORD filter, mip;
        Tolerance tolerance;
        plat::dx::reference::Breaks broken;
        bool emulated;
    } cases[] = {
        {"nearest-level-point", D3DTEXF_POINT, D3DTEXF_POINT, {1, 0, "the same texel of the same level"}, {.mip_round = true}, false},
        {"nearest-level-bilinear", D3DTEXF_LINEAR, D3DTEXF_POINT, {2, 0, "a filtered value may round the other way"},
         {.mip_level = true}, false},
        {"two-levels-blended", D3DTEXF_LINEAR, D3DTEXF_LINEAR, {2, 0, "two filtered values blended may round the other way"},
         {.mip_level = true}, true},
    };
    for (const auto& f : formats) {
        Chain ch;
        ASSERT_TRUE(chain(ch, 64, 7, f.pf, f.caps)) << f.name;
        ASSERT_EQ((priv(ch.levels[0])->flPriv & SP_NONLOCAL) != 0, f.caps != DDSCAPS_VIDEOMEMORY) << f.name;
        const DWORD handle = ch.levels[0]->more.dwSurfaceHandle;
        for (const auto& c : cases) {
            const std::string name = std::to_string(bpp) + "-mip-" + f.name + "-" + c.name;
            Dp2Writer w(sizeof(TLVertex));
            base(w);
            states(w, {{D3DRS_ZENABLE, 0}});
            draw_squares(w, handle, c.filter, c.mip);
            Tolerance t = c.tolerance;
            if (bpp == 16 || f.pf.dwRGBBitCount == 16) t.channel = std::max(t.channel, 9u);
            const plat::dx::Comparison r = compare(w, squares(), t, name, {}, {}, {}, {{handle, ch.reference}});
            EXPECT_TRUE(r.ok) << name << ": " << r.describe();
            EXPECT_EQ((reg3d(ctx(), R_TEXDESC) & 0x10000000) != 0, c.emulated) << name;
            for (const std::string& e : chip_.faults()) ADD_FAILURE() << name << ": " << e;
            for (const std::string& u : chip_.unmodelled()) ADD_FAILURE() << name << ": " << u;
            const plat::dx::Comparison broken = compare(w, squares(), t, name + "-broken", c.broken, {}, {}, {{handle, ch.reference}});
            EXPECT_FALSE(broken.ok) << name << ": a broken level rule still matched";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, D3DMipDraw, ::testing::Values(32u, 16u));

}  // namespace
}  // namespace fenwyr::testing
