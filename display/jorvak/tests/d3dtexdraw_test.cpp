// Textured drawing on the chip model against the reference rasterizer: the texel formats the
// driver offers, in the tiled layout it uploads, with the blends, filters and address modes it
// programs.
#include <functional>

#include "d3ddraw_fixture.h"
#include "plat/dx_draw_cases.h"

namespace jorvak::testing {
namespace {

using plat::dx::Dp2Writer, plat::dx::Tolerance, plat::dx::textured_quad;
using plat::dx::cases::checker;

// Both take texel centres at half texels and round channels to their widths.
constexpr Tolerance kPoint{1, 0, "colours round apart by one step; the same texel is fetched"};
// A few bilinear weights land on a rounding boundary of the target's channels.
constexpr Tolerance kLinear{2, 0, "a filtered value may round the other way"};
// The wide textures are minified several texels to a pixel at the quad's far edge: there a point
// sample lies within the coordinates' rounding of a texel boundary.
constexpr Tolerance kMinified{1, 12, "point samples on a texel boundary at the most minified column"};

DDPIXELFORMAT argb(DWORD bits, DWORD a, DWORD r, DWORD g, DWORD b) {
    DDPIXELFORMAT f = plat::dx::rgb_format(bits, r, g, b, a ? DDPF_ALPHAPIXELS : 0);
    f.dwRGBAlphaBitMask = a;
    return f;
}

class D3DTextureDrawTest : public Direct3DFixture {
protected:
    plat::dx::Surface* texture(DWORD cx, DWORD cy, const DDPIXELFORMAT& pf) {
        std::vector<plat::dx::Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, cx, cy), pf), 1, made),
                  DD_OK);
        if (made.empty()) return nullptr;
        plat::dx::Surface* s = made[0];
        void* p = nullptr;
        EXPECT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
        const DWORD cj = pf.dwRGBBitCount / 8;
        for (DWORD y = 0; y < cy; ++y)
            for (DWORD x = 0; x < cx; ++x) {
                const DWORD t = checker(pf, x, y);
                std::memcpy(static_cast<BYTE*>(p) + y * s->global.lPitch + x * cj, &t, cj);
            }
        EXPECT_EQ(dd_->unlock(s), DD_OK);
        EXPECT_EQ(dd_->create_surface_ex(s), DD_OK);
        return s;
    }
    static std::function<void(Dp2Writer&)> stage(DWORD handle, DWORD op, DWORD aop, DWORD filter, DWORD address) {
        return [=](Dp2Writer& w) {
            w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, handle}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                                    {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}, {0, D3DTSS_COLOROP, op},
                                    {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
                                    {0, D3DTSS_ALPHAOP, aop}, {0, D3DTSS_MAGFILTER, filter}, {0, D3DTSS_MINFILTER, filter},
                                    {0, D3DTSS_MIPFILTER, D3DTEXF_NONE}, {0, D3DTSS_ADDRESSU, address},
                                    {0, D3DTSS_ADDRESSV, address}});
            w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
        };
    }
    plat::dx::Comparison run(const std::function<void(Dp2Writer&)>& stream, plat::dx::Surface* t, const Tolerance& tol,
                             const std::string& name, const plat::dx::reference::Breaks& breaks = {}) {
        Dp2Writer w(sizeof(TLVertex));
        plain(w).clear(D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
        stream(w);
        return compare(w, textured_quad(), tol, name, breaks, D3DFVF_TLVERTEX, nullptr, 0, {}, {t});
    }
};

TEST_F(D3DTextureDrawTest, FormatsBlendsFiltersAndAddressingMatchTheReference) {
    ASSERT_TRUE(start_d3d());
    const struct {
        const char* name;
        DDPIXELFORMAT pf;
        DWORD cx, cy;
        bool minified = false;
    } formats[] = {
        {"565", argb(16, 0, 0xF800, 0x7E0, 0x1F), 16, 16},
        {"1555", argb(16, 0x8000, 0x7C00, 0x3E0, 0x1F), 16, 16},
        {"4444", argb(16, 0xF000, 0xF00, 0xF0, 0xF), 16, 16},
        {"8888", argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF), 16, 16},
        {"8888-wide", argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF), 64, 32, true},  // whole tiles, two to a row
        {"565-short", argb(16, 0, 0xF800, 0x7E0, 0x1F), 128, 8, true},             // folded along the tile row
    };
    const struct {
        const char* name;
        DWORD op, aop, filter, address;
        Tolerance tolerance;
    } cases[] = {
        {"texel", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_WRAP, kPoint},
        {"texel-diffuse-alpha", D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTEXF_POINT, D3DTADDRESS_WRAP, kPoint},
        {"modulate", D3DTOP_MODULATE, D3DTOP_MODULATE, D3DTEXF_POINT, D3DTADDRESS_WRAP, kPoint},
        {"blend-texel-alpha", D3DTOP_BLENDTEXTUREALPHA, D3DTOP_SELECTARG2, D3DTEXF_POINT, D3DTADDRESS_WRAP, kPoint},
        {"linear", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, kLinear},
        {"mirror", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_LINEAR, D3DTADDRESS_MIRROR, kLinear},
        {"clamp", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_CLAMP, kPoint},
    };
    for (const auto& f : formats) {
        plat::dx::Surface* t = texture(f.cx, f.cy, f.pf);
        ASSERT_NE(t, nullptr);
        for (const auto& c : cases) {
            const std::string name = std::string("jorvak-tex-") + f.name + "-" + c.name;
            const Tolerance& tol = f.minified && c.filter == D3DTEXF_POINT ? kMinified : c.tolerance;
            const plat::dx::Comparison r = run(stage(t->more.dwSurfaceHandle, c.op, c.aop, c.filter, c.address), t, tol, name);
            EXPECT_TRUE(r.ok) << name << ": " << r.describe();
            for (const std::string& u : chip().unmodelled()) ADD_FAILURE() << name << ": " << u;
        }
    }
}

// The tolerance sees a broken filter rule, and a texture read in linear order instead of tiled.
TEST_F(D3DTextureDrawTest, ComparisonCatchesABrokenRule) {
    ASSERT_TRUE(start_d3d());
    plat::dx::Surface* t = texture(64, 32, argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF));
    ASSERT_NE(t, nullptr);
    const DWORD h = t->more.dwSurfaceHandle;
    EXPECT_FALSE(run(stage(h, D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_LINEAR, D3DTADDRESS_WRAP), t, kLinear,
                     "jorvak-tex-broken-filter", {.filter = true})
                     .ok);
    // The same texels written linearly where the engine expects tiles.
    void* p = nullptr;
    ASSERT_EQ(dd_->lock(t, nullptr, DDLOCK_WAIT, &p), DD_OK);
    std::vector<BYTE> linear(static_cast<BYTE*>(p), static_cast<BYTE*>(p) + 64 * 32 * 4);
    ASSERT_EQ(dd_->unlock(t), DD_OK);
    std::memcpy(pdev()->pjScreen + pPriv(&t->local)->poh->ulAlignedOffset, linear.data(), linear.size());
    EXPECT_FALSE(run(stage(h, D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_WRAP), t, kPoint,
                     "jorvak-tex-linear-layout")
                     .ok);
}

}  // namespace
}  // namespace jorvak::testing
