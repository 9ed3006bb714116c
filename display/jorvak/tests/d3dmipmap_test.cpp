// Mip chains: their levels placed one after another in one block of video memory, and drawn with
// the level each pixel's footprint chooses on the chip model, against the reference.
#include <functional>

#include "d3ddraw_fixture.h"
#include "jorvak/texture/tiling.h"
#include "plat/dx_draw_cases.h"

namespace jorvak::testing {
namespace {

using plat::dx::Dp2Writer, plat::dx::Tolerance, plat::dx::tl;

// Both sides choose each pixel's level alike; colours round apart by a step, filtered ones by two.
constexpr Tolerance kMip{2, 0, "colours round apart by a step, filtered ones by two"};

DDPIXELFORMAT argb(DWORD bits, DWORD a, DWORD r, DWORD g, DWORD b) {
    DDPIXELFORMAT f = plat::dx::rgb_format(bits, r, g, b, a ? DDPF_ALPHAPIXELS : 0);
    f.dwRGBAlphaBitMask = a;
    return f;
}

// Every level tells itself apart: its own two colours in a checker of 2 x 2 texels.
DWORD level_texel(const DDPIXELFORMAT& pf, DWORD level, DWORD x, DWORD y) {
    static const DWORD kColours[][2] = {{0xFFFF4020, 0xFF20C040}, {0xFF4080FF, 0xFFF0F0F0}, {0xFFFFFF00, 0xFF800080},
                                        {0xFF00FFFF, 0xFF402000}, {0xFFFF80C0, 0xFF008000}, {0xFF808080, 0xFFFFFFFF},
                                        {0xFF0000FF, 0xFFFF0000}};
    return plat::dx::pixel_of(pf, kColours[level % 7][((x / 2) + (y / 2)) & 1]);
}

// A quad that repeats the texture several times and recedes, so its pixels span several levels.
std::vector<plat::dx::TLVertex> receding_quad() {
    std::vector<plat::dx::TLVertex> v = {tl(2, 2, 0.5f, 0xFFFFFFFF, 0, -1.0f, -1.0f), tl(62, 4, 0.5f, 0xFFFFFFFF, 0, 7.0f, -1.0f),
                                         tl(60, 46, 0.5f, 0xFFFFFFFF, 0, 7.0f, 6.0f), tl(4, 44, 0.5f, 0xFFFFFFFF, 0, -1.0f, 6.0f)};
    v[1].rhw = 0.5f, v[2].rhw = 0.2f;
    return v;
}

// Chains of a 16-bit, a 32-bit and an alpha format, square, wide and tall.
struct ChainFormat {
    const char* name;
    DDPIXELFORMAT pf;
    DWORD w, h;
};
std::vector<ChainFormat> chain_formats() {
    return {{"565", plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F), 64, 64},
            {"8888", argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF), 64, 32},
            {"4444", argb(16, 0xF000, 0xF00, 0xF0, 0xF), 32, 128}};
}

class MipMapTest : public Direct3DFixture {
protected:
    void SetUp() override { ASSERT_TRUE(start_d3d()); }
    // A chain of `pf` from w x h, of `count` levels (0: down to 1 x 1), every level written with
    // `texel` (level, x, y) through its lock, or straight into system memory.
    std::vector<plat::dx::Surface*> chain(DWORD w, DWORD h, const DDPIXELFORMAT& pf, DWORD count = 0,
                                          DWORD where = DDSCAPS_VIDEOMEMORY,
                                          const std::function<DWORD(DWORD, DWORD, DWORD)>& texel = {}) {
        if (!count) {
            count = 1;
            for (DWORD s = w > h ? w : h; s > 1; s >>= 1) ++count;
        }
        DDSURFACEDESC d = with_format(plat::dx::describe(DDSCAPS_TEXTURE | where | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, w, h), pf);
        d.dwFlags |= DDSD_MIPMAPCOUNT;
        d.dwMipMapCount = count;
        std::vector<plat::dx::Surface*> levels;
        EXPECT_EQ(dd_->create_surfaces(d, count, levels), DD_OK);
        const DWORD cj = pf.dwRGBBitCount / 8;
        for (DWORD l = 0; l < levels.size(); ++l) {
            plat::dx::Surface* s = levels[l];
            const bool system = where & DDSCAPS_SYSTEMMEMORY;
            void* p = reinterpret_cast<void*>(s->global.fpVidMem);
            if (!system) {
                EXPECT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
            }
            for (DWORD y = 0; y < s->global.wHeight; ++y)
                for (DWORD x = 0; x < s->global.wWidth; ++x) {
                    const DWORD t = texel ? texel(l, x, y) : level_texel(pf, l, x, y);
                    std::memcpy(static_cast<BYTE*>(p) + y * s->global.lPitch + x * cj, &t, cj);
                }
            if (!system) {
                EXPECT_EQ(dd_->unlock(s), DD_OK);
            }
        }
        if (!levels.empty()) {
            EXPECT_EQ(dd_->create_surface_ex(levels[0]), DD_OK);
        }
        return levels;
    }
    // `below`: levels the reference reads after the surfaces' own.
    plat::dx::Comparison run(const std::vector<plat::dx::Surface*>& levels, DWORD filter, const std::string& name,
                             const plat::dx::reference::Breaks& breaks = {},
                             const std::vector<plat::dx::reference::Image>& below = {}, DWORD mip = D3DTFP_POINT) {
        const DWORD handle = levels[0]->more.dwSurfaceHandle;
        Dp2Writer w(sizeof(TLVertex));
        plain(w).clear(D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
        plat::dx::cases::texture_alone(w, handle, filter, mip, D3DTADDRESS_WRAP);
        w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
        // The reference reads each level as the process sees it through its lock.
        std::vector<plat::dx::Surface> views;
        views.reserve(levels.size());
        plat::dx::reference::Texture t;
        for (plat::dx::Surface* s : levels) t.levels.push_back(plat::dx::reference::image_of(views.emplace_back(locked_view(s))));
        t.levels.insert(t.levels.end(), below.begin(), below.end());
        plat::dx::Comparison c = compare(w, receding_quad(), kMip, name, breaks, D3DFVF_TLVERTEX, nullptr, 0, {}, {}, {{handle, t}});
        for (plat::dx::Surface* s : levels) EXPECT_EQ(dd_->unlock(s), DD_OK);
        return c;
    }
};

TEST_F(MipMapTest, LevelsFollowOneAnotherInOneBlock) {
    const DDPIXELFORMAT k565 = plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F);
    std::vector<plat::dx::Surface*> levels = chain(128, 64, k565);
    ASSERT_EQ(levels.size(), 8u);
    ULONG at = pPriv(&levels[0]->local)->poh->ulAlignedOffset;
    for (plat::dx::Surface* s : levels) {
        EXPECT_EQ(pPriv(&s->local)->poh->ulAlignedOffset, at) << s->global.wWidth << "x" << s->global.wHeight;
        at += cjTiledSize(s->global.wWidth, s->global.wHeight, 16);
    }
    // Each level's texels where the engine fetches them, in its own tiled layout.
    chip().sync_apertures();
    unsigned wrong = 0;
    for (DWORD l = 0; l < levels.size(); ++l) {
        const DD_SURFACE_GLOBAL& g = levels[l]->global;
        const BYTE* base = pdev()->pjScreen + pPriv(&levels[l]->local)->poh->ulAlignedOffset;
        for (DWORD y = 0; y < g.wHeight; ++y)
            for (DWORD x = 0; x < g.wWidth; ++x) {
                USHORT v;
                std::memcpy(&v, base + ulTiledOffset(x, y, g.wWidth, g.wHeight, 16), 2);
                wrong += v != level_texel(k565, l, x, y);
            }
    }
    EXPECT_EQ(wrong, 0u);
    // The chain goes back to the heap whole, whatever the order its levels are destroyed in.
    const ULONG free = ulOffscreenAvail(pdev());
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) EXPECT_EQ(dd_->destroy_surface(*it), DD_OK);
    EXPECT_GT(ulOffscreenAvail(pdev()), free);
}

TEST_F(MipMapTest, DrawnWithTheLevelsTheReferenceChooses) {
    for (const ChainFormat& f : chain_formats()) {
        std::vector<plat::dx::Surface*> levels = chain(f.w, f.h, f.pf);
        ASSERT_FALSE(levels.empty());
        for (DWORD filter : {DWORD{D3DTEXF_POINT}, DWORD{D3DTEXF_LINEAR}}) {
            const std::string name = std::string("jorvak-mip-") + f.name + (filter == D3DTEXF_POINT ? "-point" : "-linear");
            const plat::dx::Comparison c = run(levels, filter, name);
            EXPECT_TRUE(c.ok) << name << ": " << c.describe();
            for (const std::string& u : chip().unmodelled()) ADD_FAILURE() << name << ": " << u;
        }
    }
}

// Trilinear filtering: the driver's second pass lays the coarser level over the finer by the
// fraction of the level of detail. The chains' levels are not box filtered, so both passes are drawn.
TEST_F(MipMapTest, TrilinearBlendsTheTwoNearestLevelsByTheFraction) {
    for (const ChainFormat& f : chain_formats()) {
        std::vector<plat::dx::Surface*> levels = chain(f.w, f.h, f.pf);
        ASSERT_FALSE(levels.empty());
        const std::string name = std::string("jorvak-mip-") + f.name + "-trilinear";
        const plat::dx::Comparison c = run(levels, D3DTEXF_LINEAR, name, {}, {}, D3DTFP_LINEAR);
        EXPECT_TRUE(c.ok) << name << ": " << c.describe();
        for (const std::string& u : chip().unmodelled()) ADD_FAILURE() << name << ": " << u;
        // The tolerance sees each level weighed by the other's share.
        EXPECT_FALSE(run(levels, D3DTEXF_LINEAR, name + "-broken-fraction", {.mip_fraction = true}, {}, D3DTFP_LINEAR).ok);
    }
}

// 5-6-5 texels of a level, and the next level as the mean of every 2 x 2 group, rounded up from
// three quarters, component by component.
std::vector<USHORT> box_565(const std::vector<USHORT>& t, DWORD w) {
    std::vector<USHORT> out((w / 2) * (w / 2));
    for (DWORD y = 0; y < w / 2; ++y)
        for (DWORD x = 0; x < w / 2; ++x) {
            DWORD v = 0;
            for (auto [shift, mask] : {std::pair{11u, 31u}, std::pair{5u, 63u}, std::pair{0u, 31u}}) {
                DWORD sum = 0;
                for (DWORD k = 0; k < 4; ++k) sum += (t[(2 * y + k / 2) * w + 2 * x + k % 2] >> shift) & mask;
                v |= ((sum + 3) >> 2) << shift;
            }
            out[y * (w / 2) + x] = USHORT(v);
        }
    return out;
}

TEST_F(MipMapTest, TexBltFillsTheLevelsASquareChainLacksFromItsTop) {
    const DDPIXELFORMAT k565 = plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F);
    auto texel = [](DWORD l, DWORD x, DWORD y) { return l ? 0x07E0u : (x * 2654435761u ^ y * 40503u) & 0xFFFF; };
    std::vector<plat::dx::Surface*> src = chain(16, 16, k565, 2, DDSCAPS_SYSTEMMEMORY, texel);
    std::vector<plat::dx::Surface*> dst = chain(16, 16, k565, 2);
    ASSERT_EQ(src.size(), 2u);
    ASSERT_EQ(dst.size(), 2u);
    ASSERT_EQ(dd_->create_surface_ex(src[0]), DD_OK);
    Dp2Writer w(sizeof(TLVertex));
    w.tex_blt({dst[0]->more.dwSurfaceHandle, src[0]->more.dwSurfaceHandle, {}, {}, 0});
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    // The given levels are the application's; 4 x 4, 2 x 2 and 1 x 1 follow them, filtered from the top.
    std::vector<USHORT> level(16 * 16);
    for (DWORD y = 0; y < 16; ++y)
        for (DWORD x = 0; x < 16; ++x) level[y * 16 + x] = USHORT(texel(0, x, y));
    std::vector<std::vector<USHORT>> expected;
    for (DWORD s = 16; s > 1; s /= 2) expected.push_back(level = box_565(level, s));
    const BYTE* video = pdev()->pjScreen + pPriv(&dst[0]->local)->poh->ulAlignedOffset;
    ULONG at = cjTiledSize(16, 16, 16) + cjTiledSize(8, 8, 16);
    unsigned wrong = 0;
    std::vector<plat::dx::reference::Image> below;
    for (DWORD l = 2, s = 4; l < 5; ++l, s /= 2) {
        for (DWORD y = 0; y < s; ++y)
            for (DWORD x = 0; x < s; ++x) {
                USHORT v;
                std::memcpy(&v, video + at + ulTiledOffset(x, y, s, s, 16), 2);
                wrong += v != expected[l - 1][y * s + x];
            }
        below.push_back({plat::dx::reference::Format::R5G6B5, s, s, LONG(2 * s), reinterpret_cast<uint8_t*>(expected[l - 1].data())});
        at += cjTiledSize(s, s, 16);
    }
    EXPECT_EQ(wrong, 0u);
    // The whole chain as the engine reads it, the application's levels and the filtered ones.
    const plat::dx::Comparison c = run(dst, D3DTEXF_POINT, "jorvak-mip-generated", {}, below);
    EXPECT_TRUE(c.ok) << c.describe();
    for (const std::string& u : chip().unmodelled()) ADD_FAILURE() << u;

    // A chain that is not square is left as it is.
    std::vector<plat::dx::Surface*> wide = chain(32, 16, k565, 2);
    ASSERT_EQ(wide.size(), 2u);
    const ULONG after = pPriv(&wide[0]->local)->poh->ulAlignedOffset + cjTiledSize(32, 16, 16) + cjTiledSize(16, 8, 16);
    std::memset(pdev()->pjScreen + after, 0xA5, 2048);
    Dp2Writer w2(sizeof(TLVertex));
    w2.tex_blt({wide[0]->more.dwSurfaceHandle, src[0]->more.dwSurfaceHandle, {}, {}, 0});
    ASSERT_EQ(draw(w2).ddrval, D3D_OK);
    EXPECT_EQ(pdev()->pjScreen[after], 0xA5);
}

// A chain copied from system memory is tested once: levels that are the box filter of the level
// above let trilinear drawing skip its second pass.
TEST_F(MipMapTest, BoxFilterTestDecidesTheSecondPass) {
    const DDPIXELFORMAT k565 = plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F);
    const DDPIXELFORMAT k8888 = argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF);
    const struct {
        const char* name;
        DDPIXELFORMAT pf;
        DWORD top, next;  // level 0 alternates top and 0, level 1 is `next`
        ULONG options;
        bool tested, filtered;
    } cases[] = {
        {"565-box", k565, 0xFFFF, 0x7BEF, 0, true, true},            // means of 31/0 and 63/0: 15, 31, 15
        {"565-off", k565, 0x07E0, 0xF81F, 0, true, false},           // red 31 where the mean is 0
        {"8888-box", k8888, 0xFF204080, 0x7F102040, 0, true, true},
        {"8888-off", k8888, 0xFF204080, 0x7F50A040, 0, true, false},  // green 160 against a mean of 32
        {"565-untested", k565, 0x07E0, 0xF81F, 0x10, false, false},
        {"565-untested-too", k565, 0x07E0, 0xF81F, 0x80, false, false},
    };
    for (const auto& c : cases) {
        pdev()->flOptions = (pdev()->flOptions & ~0x90u) | c.options;
        auto texel = [&](DWORD l, DWORD x, DWORD y) { return l ? c.next : ((x + y) & 1) ? 0u : c.top; };
        std::vector<plat::dx::Surface*> src = chain(8, 8, c.pf, 2, DDSCAPS_SYSTEMMEMORY, texel);
        std::vector<plat::dx::Surface*> dst = chain(8, 8, c.pf, 2);
        ASSERT_TRUE(src.size() == 2 && dst.size() == 2);
        ASSERT_EQ(dd_->create_surface_ex(src[0]), DD_OK);
        D3DHAL_DP2TEXBLT blt{dst[0]->more.dwSurfaceHandle, src[0]->more.dwSurfaceHandle, {}, {}, 0};
        auto* ctx = reinterpret_cast<D3DCTX*>(context_->handle);
        ASSERT_EQ(hrTexBlt(ctx, &blt), DD_OK);
        const ULONG fl = pPriv(&dst[0]->local)->flState;
        EXPECT_EQ((fl & SURF_BOX_TESTED) != 0, c.tested) << c.name;
        EXPECT_EQ(c.tested && !(fl & SURF_NOT_BOX_FILTERED), c.filtered) << c.name;
        SURFHANDLE* r = pD3DHandleRecord(pD3DLocalHandleTable(dd_->directdraw_local()), dst[0]->more.dwSurfaceHandle);
        ASSERT_NE(r, nullptr);
        vD3DPrepareTexture(ctx, r);
        EXPECT_EQ(r->bTwoPass, !c.filtered) << c.name;
    }
}

// The tolerance sees the nearest level taken one too fine, and the level of detail one level off.
TEST_F(MipMapTest, ComparisonCatchesABrokenRule) {
    std::vector<plat::dx::Surface*> levels = chain(64, 64, plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F));
    ASSERT_FALSE(levels.empty());
    EXPECT_FALSE(run(levels, D3DTEXF_POINT, "jorvak-mip-broken-round", {.mip_round = true}).ok);
    EXPECT_FALSE(run(levels, D3DTEXF_POINT, "jorvak-mip-broken-level", {.mip_level = true}).ok);
}

}  // namespace
}  // namespace jorvak::testing
