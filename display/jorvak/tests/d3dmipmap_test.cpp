// Mip chains: their levels placed one after another in one block of video memory, and drawn with
// the level each pixel's footprint chooses on the chip model, against the reference.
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

class MipMapTest : public Direct3DFixture {
protected:
    void SetUp() override { ASSERT_TRUE(start_d3d()); }
    // A full chain of `pf` from w x h down to 1 x 1, every level written through its lock.
    std::vector<plat::dx::Surface*> chain(DWORD w, DWORD h, const DDPIXELFORMAT& pf) {
        DWORD count = 1;
        for (DWORD s = w > h ? w : h; s > 1; s >>= 1) ++count;
        DDSURFACEDESC d = with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, w, h), pf);
        d.dwFlags |= DDSD_MIPMAPCOUNT;
        d.dwMipMapCount = count;
        std::vector<plat::dx::Surface*> levels;
        EXPECT_EQ(dd_->create_surfaces(d, count, levels), DD_OK);
        const DWORD cj = pf.dwRGBBitCount / 8;
        for (DWORD l = 0; l < levels.size(); ++l) {
            plat::dx::Surface* s = levels[l];
            void* p = nullptr;
            EXPECT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
            for (DWORD y = 0; y < s->global.wHeight; ++y)
                for (DWORD x = 0; x < s->global.wWidth; ++x) {
                    const DWORD t = level_texel(pf, l, x, y);
                    std::memcpy(static_cast<BYTE*>(p) + y * s->global.lPitch + x * cj, &t, cj);
                }
            EXPECT_EQ(dd_->unlock(s), DD_OK);
        }
        if (!levels.empty()) {
            EXPECT_EQ(dd_->create_surface_ex(levels[0]), DD_OK);
        }
        return levels;
    }
    plat::dx::Comparison run(const std::vector<plat::dx::Surface*>& levels, DWORD filter, const std::string& name,
                             const plat::dx::reference::Breaks& breaks = {}) {
        const DWORD handle = levels[0]->more.dwSurfaceHandle;
        Dp2Writer w(sizeof(TLVertex));
        plain(w).clear(D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
        w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, handle}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                                {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
                                {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_MAGFILTER, filter},
                                {0, D3DTSS_MINFILTER, filter}, {0, D3DTSS_MIPFILTER, D3DTFP_POINT},
                                {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}});
        w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
        // The reference reads each level as the process sees it through its lock.
        std::vector<plat::dx::Surface> views;
        views.reserve(levels.size());
        plat::dx::reference::Texture t;
        for (plat::dx::Surface* s : levels) t.levels.push_back(plat::dx::reference::image_of(views.emplace_back(locked_view(s))));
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
    const struct {
        const char* name;
        DDPIXELFORMAT pf;
        DWORD w, h;
    } formats[] = {
        {"565", plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F), 64, 64},
        {"8888", argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF), 64, 32},
        {"4444", argb(16, 0xF000, 0xF00, 0xF0, 0xF), 32, 128},
    };
    for (const auto& f : formats) {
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

// The tolerance sees the nearest level taken one too fine, and the level of detail one level off.
TEST_F(MipMapTest, ComparisonCatchesABrokenRule) {
    std::vector<plat::dx::Surface*> levels = chain(64, 64, plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F));
    ASSERT_FALSE(levels.empty());
    EXPECT_FALSE(run(levels, D3DTEXF_POINT, "jorvak-mip-broken-round", {.mip_round = true}).ok);
    EXPECT_FALSE(run(levels, D3DTEXF_POINT, "jorvak-mip-broken-level", {.mip_level = true}).ok);
}

}  // namespace
}  // namespace jorvak::testing
