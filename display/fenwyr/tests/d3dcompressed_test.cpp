// Compressed textures on the chip model against the reference's block decoder: each format and the
// layouts the upload writes (block pairs, the copy window of large 4-bit levels, the levels of side 1
// and 2 at their offset, lone block rows and columns), in local and non-local memory and as mip
// chains.
#include <gtest/gtest.h>

#include "d3d_fixture.h"
#include "plat/dx_draw_cases.h"

namespace fenwyr::testing {
namespace {

using plat::dx::Dp2Writer, plat::dx::Tolerance, plat::dx::textured_quad;
using Format = plat::dx::reference::Format;

// Both decode from the stored 5- and 6-bit colours; the model rounds from double precision, the
// reference from single; a bilinear weight may land on a rounding boundary.
constexpr Tolerance kBlocks{2, 0, "decoded colours round apart by a step, filtered ones by two"};
// The quad is minified at its far edge: there a point sample lies within the coordinates' rounding
// of a texel boundary.
constexpr Tolerance kMinifiedBlocks{2, 12, "point samples on a texel boundary at the most minified column"};

DWORD code(const char* s) { return MAKEFOURCC(s[0], s[1], s[2], s[3]); }
bool wide_blocks(DWORD fcc) { return fcc != code("DXT1") && fcc != code("Q7TC"); }
Format reference_format(DWORD fcc) {
    if (fcc == code("DXT2") || fcc == code("DXT3")) return Format::DXT3;
    if (fcc == code("DXT4") || fcc == code("DXT5")) return Format::DXT5;
    return Format::DXT1;
}

struct Compressed {
    std::vector<plat::dx::Surface*> levels;
    std::vector<std::vector<BYTE>> blocks;  // each level's blocks row by row, for the reference
    plat::dx::reference::Texture reference;
};

class D3DCompressed : public Direct3DFixture {
protected:
    // A w x h texture of `fcc` (with `count` levels a mip chain), each level written through its lock.
    bool texture(Compressed& t, DWORD fcc, DWORD w, DWORD h, DWORD caps = DDSCAPS_VIDEOMEMORY, DWORD count = 1) {
        DDSURFACEDESC d = plat::dx::with_format(plat::dx::describe(DDSCAPS_TEXTURE | caps, w, h), plat::dx::fourcc_format(fcc));
        if (count > 1) {
            d.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
            d.dwFlags |= DDSD_MIPMAPCOUNT;
            d.dwMipMapCount = count;
        }
        if (dd_->create_surfaces(d, count, t.levels) != DD_OK) return false;
        if (!view_) view_ = dd_->map_memory(true), dd_->set_process_view(view_);
        const DWORD cj = wide_blocks(fcc) ? 16 : 8;
        t.blocks.resize(count);
        for (DWORD l = 0; l < count; ++l) {
            plat::dx::Surface* s = t.levels[l];
            const DWORD across = (s->global.wWidth + 3) / 4, down = (s->global.wHeight + 3) / 4;
            t.blocks[l] = plat::dx::cases::compressed_blocks(fcc, across * down, l * 77 + w);
            void* p = nullptr;
            if (dd_->lock(s, nullptr, DDLOCK_WAIT, &p) != DD_OK) return false;
            // A row of blocks is four of the surface's rows.
            for (DWORD r = 0; r < down; ++r)
                std::memcpy(static_cast<BYTE*>(p) + r * 4 * s->global.lPitch, &t.blocks[l][size_t(r) * across * cj], across * cj);
            if (dd_->unlock(s) != DD_OK) return false;
            t.reference.levels.push_back({reference_format(fcc), s->global.wWidth, s->global.wHeight,
                                          LONG(across * cj), t.blocks[l].data()});
        }
        return dd_->create_surface_ex(t.levels[0]) == DD_OK;
    }
    // The quad over the texture with its texels and alpha blended over the cleared target.
    plat::dx::Comparison run(Compressed& t, DWORD filter, DWORD mip, const Tolerance& tol, const std::string& name,
                             const plat::dx::reference::Breaks& breaks = {}) {
        Dp2Writer w(sizeof(TLVertex));
        base(w);
        states(w, {{D3DRS_ZENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                   {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}});
        const DWORD handle = t.levels[0]->more.dwSurfaceHandle;
        plat::dx::cases::texture_alone(w, handle, filter, mip, D3DTADDRESS_WRAP);
        w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
        const plat::dx::Comparison c = compare(w, textured_quad(), tol, name, breaks, {}, {}, {{handle, t.reference}});
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << name << ": " << f;
        for (const std::string& u : chip_.unmodelled()) ADD_FAILURE() << name << ": " << u;
        return c;
    }
};

struct Case {
    const char* name;
    const char* fcc;
    DWORD w, h;
    DWORD caps = DDSCAPS_VIDEOMEMORY;
};

class D3DCompressedDraw : public D3DCompressed, public ::testing::WithParamInterface<ULONG> {};

TEST_P(D3DCompressedDraw, FormatsAndLayoutsMatchTheReference) {
    const ULONG bpp = GetParam();
    ASSERT_TRUE(start_d3d(bpp));
    constexpr DWORD kNonLocal = DDSCAPS_NONLOCALVIDMEM | DDSCAPS_VIDEOMEMORY;
    const Case cases[] = {
        {"dxt1-pairs", "DXT1", 16, 16},
        {"dxt1-copy-window", "DXT1", 64, 64},        // rows of blocks through the copy window
        {"dxt1-window-two-tiles", "DXT1", 128, 64},  // two tiles along the width
        {"dxt1-strip", "DXT1", 128, 16},             // two column groups, two pair rows
        {"dxt1-tall", "DXT1", 16, 128},              // tiles down the height
        {"dxt1-one-column", "DXT1", 4, 16},
        {"dxt1-one-row", "DXT1", 32, 4},
        {"dxt1-narrow", "DXT1", 2, 8},               // indices repeated across
        {"dxt1-two", "DXT1", 2, 2},                  // one block 16 bytes on
        {"dxt1-one", "DXT1", 1, 1},                  // one block 24 bytes on
        {"dxt2", "DXT2", 16, 16},
        {"dxt3-four-pair-rows", "DXT3", 16, 64},
        {"dxt3-narrow", "DXT3", 4, 16},              // each pair twice
        {"dxt3-low", "DXT3", 32, 4},                 // each block twice
        {"dxt3-one-block", "DXT3", 4, 4},
        {"dxt4", "DXT4", 8, 8},
        {"dxt5", "DXT5", 64, 32},
        {"dxt1-nonlocal", "DXT1", 64, 64, kNonLocal},
        {"dxt5-nonlocal", "DXT5", 16, 16, kNonLocal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Compressed t;
        ASSERT_TRUE(texture(t, code(c.fcc), c.w, c.h, c.caps));
        ASSERT_EQ((priv(t.levels[0])->flPriv & SP_NONLOCAL) != 0, (c.caps & DDSCAPS_NONLOCALVIDMEM) != 0);
        for (DWORD filter : {DWORD(D3DTEXF_POINT), DWORD(D3DTEXF_LINEAR)}) {
            const std::string name = std::to_string(bpp) + "-dxt-" + c.name + (filter == D3DTEXF_POINT ? "-point" : "-linear");
            Tolerance tol = filter == D3DTEXF_POINT && c.w >= 32 ? kMinifiedBlocks : kBlocks;
            if (bpp == 16) tol.channel = 9;  // a step of a 5-bit channel
            const plat::dx::Comparison r = run(t, filter, D3DTEXF_NONE, tol, name);
            EXPECT_TRUE(r.ok) << name << ": " << r.describe();
        }
        for (plat::dx::Surface* s : t.levels) EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, D3DCompressedDraw, ::testing::Values(32u, 16u));

// A chain's levels lie in its top's block at the offsets of the 4- and 8-bit formats, the levels of
// side 4 and under beside one another (in non-local memory four blocks apart): squares of falling
// size read each level, and two blended.
TEST_F(D3DCompressed, MipChainsMatchTheReference) {
    ASSERT_TRUE(start_d3d(32, 128, 64));
    constexpr DWORD kNonLocal = DDSCAPS_NONLOCALVIDMEM | DDSCAPS_VIDEOMEMORY;
    for (auto [fcc, caps] : {std::pair{"DXT1", DWORD(DDSCAPS_VIDEOMEMORY)}, std::pair{"DXT3", DWORD(DDSCAPS_VIDEOMEMORY)},
                             std::pair{"DXT5", DWORD(DDSCAPS_VIDEOMEMORY)}, std::pair{"DXT1", kNonLocal}, std::pair{"DXT3", kNonLocal}}) {
        SCOPED_TRACE(caps == kNonLocal ? "non-local" : "local");
        Compressed t;
        ASSERT_TRUE(texture(t, code(fcc), 64, 64, caps, 7)) << fcc;
        ASSERT_EQ((priv(t.levels[0])->flPriv & SP_NONLOCAL) != 0, caps == kNonLocal);
        const DWORD handle = t.levels[0]->more.dwSurfaceHandle;
        for (DWORD mip : {DWORD(D3DTEXF_POINT), DWORD(D3DTEXF_LINEAR)}) {
            const std::string name = std::string("dxt-chain-") + fcc + (caps == kNonLocal ? "-nonlocal" : "") +
                                     (mip == D3DTEXF_POINT ? "-nearest" : "-blended");
            Dp2Writer w(sizeof(TLVertex));
            base(w);
            states(w, {{D3DRS_ZENABLE, 0}});
            draw_squares(w, handle, D3DTEXF_LINEAR, mip);
            const plat::dx::Comparison r =
                compare(w, squares(), {2, 0, "filtered values, and two of them blended, may round the other way"}, name, {},
                        {}, {}, {{handle, t.reference}});
            EXPECT_TRUE(r.ok) << name << ": " << r.describe();
            for (const std::string& e : chip_.faults()) ADD_FAILURE() << name << ": " << e;
            for (const std::string& u : chip_.unmodelled()) ADD_FAILURE() << name << ": " << u;
        }
        for (plat::dx::Surface* s : t.levels) EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    }
}

// The tolerance sees the block pairs read in the wrong order and DXT1's colour rule broken.
TEST_F(D3DCompressed, ComparisonCatchesABrokenRule) {
    ASSERT_TRUE(start_d3d());
    Compressed t;
    ASSERT_TRUE(texture(t, code("DXT1"), 16, 16));
    EXPECT_TRUE(run(t, D3DTEXF_POINT, D3DTEXF_NONE, kBlocks, "dxt-unbroken").ok);
    EXPECT_FALSE(run(t, D3DTEXF_POINT, D3DTEXF_NONE, kBlocks, "dxt-broken-block-rows", {.block_rows = true}).ok);
    EXPECT_FALSE(run(t, D3DTEXF_POINT, D3DTEXF_NONE, kBlocks, "dxt-broken-colours", {.dxt_colours = true}).ok);
}

}  // namespace
}  // namespace fenwyr::testing
