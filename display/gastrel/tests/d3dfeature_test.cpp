// Direct3D features the chip model's 3D engine draws past the plain stages: mip levels with their
// level-of-detail bias, dithering, vertex and table fog, the third stage and the remaining combine
// functions, each compared with the platform's reference rasterizer running the same states, and
// each comparison shown to catch a broken rule.
#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "d3d_fixture.h"
#include "plat/dx_draw_cases.h"

namespace gastrel::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::Tolerance;
using namespace plat::dx::cases;

// A filtered value or a fog factor computed in double precision by the engine and in single
// precision by the reference may round to the other step of a 5-bit channel.
constexpr Tolerance kRounding{9, 0, "one step of a 5-bit channel where a filtered value rounds the other way"};
// Where a pixel's level of detail lies within a rounding error of a level boundary, the nearest level
// differs; a handful of such pixels over the picture.
constexpr Tolerance kLevelEdge{9, 0, "pixels whose level of detail sits on a level boundary pick the other level"};
// The fog table holds 256 factors of 8 bits, interpolated between depths.
constexpr Tolerance kFogTable{9, 0, "the fog table's 8-bit factors, against the reference's exact curve"};
// Dithered channels are compared exactly: a broken threshold moves pixels by one 5-bit step.
constexpr Tolerance kDither{4, 0, "the engine's threshold is the reference's"};

DWORD bits(float f) { return std::bit_cast<DWORD>(f); }

// A quad minified across the chain: the texture repeats 6 times over it, further away to the right.
// The coordinates are off the texel grid, so that no pixel samples exactly on a texel's edge.
std::vector<TLVertex> minified_quad() {
    std::vector<TLVertex> v = {tl(2, 2, 0.5f, 0xFFFFFFFF, 0, 0.013f, 0.021f), tl(62, 2, 0.5f, 0xFFFFFFFF, 0, 6.013f, 0.021f),
                               tl(62, 46, 0.5f, 0xFFFFFFFF, 0, 6.013f, 6.021f), tl(2, 46, 0.5f, 0xFFFFFFFF, 0, 0.013f, 6.021f)};
    v[1].rhw = 0.25f, v[2].rhw = 0.25f;
    return v;
}

// Stage 0 alone: an operation on its texture (argument 1, or its inverse) and the diffuse colour.
std::function<void(Dp2Writer&)> texture_op(DWORD h, DWORD op, DWORD arg1 = D3DTA_TEXTURE) {
    return [=](Dp2Writer& w) {
        dithered_texture(w);
        w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, h}, {0, D3DTSS_COLORARG1, arg1}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
                                {0, D3DTSS_COLOROP, op}, {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}});
        w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
    };
}

// Stage 0 modulates its texture, stage 1 adds its own, the third stage takes the diffuse colour as
// its first argument and the current one as its second (the only arguments it has).
std::function<void(Dp2Writer&)> third_stage(DWORD h0, DWORD h1, DWORD op, DWORD aop) {
    return [=](Dp2Writer& w) {
        dithered_texture(w);
        w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, h0}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
                                {0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
                                {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE}, {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
                                {1, D3DTSS_TEXTUREMAP, h1}, {1, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {1, D3DTSS_COLORARG2, D3DTA_CURRENT},
                                {1, D3DTSS_COLOROP, D3DTOP_ADD}, {1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
                                {1, D3DTSS_ALPHAARG2, D3DTA_CURRENT}, {1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
                                {1, D3DTSS_TEXCOORDINDEX, 0}, {2, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
                                {2, D3DTSS_COLORARG2, D3DTA_CURRENT}, {2, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},
                                {2, D3DTSS_ALPHAARG2, D3DTA_CURRENT}, {2, D3DTSS_COLOROP, op}, {2, D3DTSS_ALPHAOP, aop}});
        w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
    };
}

class Direct3DFeatures : public Direct3DFixture, public ::testing::WithParamInterface<ULONG> {
protected:
    struct Case {
        const char* name;
        std::function<void(Dp2Writer&)> stream;
        std::vector<TLVertex> vertices;
        Tolerance tolerance;
        plat::dx::reference::Breaks broken;  // a rule whose breaking the comparison must catch
    };
    // Each case drawn by both and compared, then drawn against the broken reference, which must differ.
    void run(const std::vector<Case>& cases, const std::vector<plat::dx::Surface*>& textures = {},
             const std::map<DWORD, plat::dx::reference::Texture>& described = {}) {
        for (const Case& c : cases) {
            for (bool broken : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (broken ? " (broken rule)" : ""));
                Dp2Writer w(sizeof(TLVertex));
                w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 0.5f, 0, {{0, 0, 64, 48}});
                base_states(w);
                c.stream(w);
                const auto r = compare(w, c.vertices, c.tolerance, std::string(c.name) + (broken ? "-broken" : ""), broken ? c.broken : plat::dx::reference::Breaks{}, textures, {}, described);
                if (broken) EXPECT_FALSE(r.ok) << "the broken rule went unseen";
                else EXPECT_TRUE(r.ok) << r.describe();
                for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
                for (const std::string& f : chip_.unmodelled()) ADD_FAILURE() << f;
            }
        }
    }
    static plat::dx::reference::Breaks breaking(bool plat::dx::reference::Breaks::*rule) {
        plat::dx::reference::Breaks b;
        b.*rule = true;
        return b;
    }
};

// Each level of a 64 x 64 chain in colours of its own, so that a level picked wrong shows.
DWORD level_texel(const DDPIXELFORMAT& pf, DWORD level, DWORD x, DWORD y) {
    return checker(pf, x + 2 * level, y + 5 * level);
}

TEST_P(Direct3DFeatures, MipLevelsAndTheirBiasMatchTheReference) {
    ASSERT_TRUE(start_d3d(GetParam()));
    const DDPIXELFORMAT pf = plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF);
    plat::dx::reference::Texture chain;
    plat::dx::Surface* t = mip_texture(64, 64, 7, pf, [&](DWORD l, DWORD x, DWORD y) { return level_texel(pf, l, x, y); }, &chain);
    ASSERT_NE(t, nullptr);
    const DWORD h = t->more.dwSurfaceHandle;
    // The bias goes first: a new mip filter recomputes the level-of-detail byte from it, and for the
    // nearest level into an offscreen target (this one) sets it to 0x37, a bias of -55/127 that the
    // reference is given as well.
    auto with = [h](DWORD min, DWORD mip, float bias) {
        return [=](Dp2Writer& w) {
            dithered_texture(w);
            const float sharpened = mip == D3DTEXF_POINT ? -55.0f / 127 : bias;
            w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, h}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                                    {0, D3DTSS_MIPMAPLODBIAS, bits(sharpened)}, {0, D3DTSS_MAGFILTER, D3DTEXF_POINT},
                                    {0, D3DTSS_MINFILTER, min}, {0, D3DTSS_MIPFILTER, mip}, {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP},
                                    {0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}});
            w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
        };
    };
    const auto level = breaking(&plat::dx::reference::Breaks::mip_level);
    run({{"nearest level", with(D3DTEXF_POINT, D3DTEXF_POINT, 0), minified_quad(), kLevelEdge, level},
         {"nearest level, linear within it", with(D3DTEXF_LINEAR, D3DTEXF_POINT, 0), minified_quad(), kLevelEdge, level},
         {"between levels", with(D3DTEXF_POINT, D3DTEXF_LINEAR, 0), minified_quad(), kLevelEdge, level},
         {"between levels, linear within them", with(D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0), minified_quad(), kLevelEdge, level},
         {"biased a level finer", with(D3DTEXF_LINEAR, D3DTEXF_LINEAR, -1.0f), minified_quad(), kLevelEdge, level},
         {"biased half a level coarser", with(D3DTEXF_POINT, D3DTEXF_LINEAR, 0.5f), minified_quad(), kLevelEdge, level},
         {"no mip filter: the top level", with(D3DTEXF_LINEAR, D3DTEXF_NONE, 0), minified_quad(), kRounding,
          breaking(&plat::dx::reference::Breaks::filter)}},
        {}, {{h, chain}});
}

// Eight-bit channels are not dithered: only the 16-bit target shows it.
TEST_F(Direct3DFeatures, DitherMatchesTheReference) {
    ASSERT_TRUE(start_d3d(16));
    run({{"gouraud quad", [](Dp2Writer& w) { states(w, {{D3DRS_DITHERENABLE, 1}}), w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0); }, kQuad,
          kDither, breaking(&plat::dx::reference::Breaks::dither)}});
}

TEST_P(Direct3DFeatures, FogMatchesTheReference) {
    ASSERT_TRUE(start_d3d(GetParam()));
    auto fog = [](DWORD mode, float start, float end, float density) {
        return [=](Dp2Writer& w) {
            states(w, {{D3DRS_FOGENABLE, 1}, {D3DRS_FOGCOLOR, 0xFF80C040}, {D3DRS_FOGTABLEMODE, mode}, {D3DRS_FOGSTART, bits(start)},
                       {D3DRS_FOGEND, bits(end)}, {D3DRS_FOGDENSITY, bits(density)}});
            w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0);
        };
    };
    // The vertices' fog factors in their specular alpha, for vertex fog.
    std::vector<TLVertex> fan = kFan;
    const DWORD factors[] = {0xFF, 0x00, 0x80, 0x40, 0xC0};
    for (size_t i = 0; i < fan.size(); ++i) fan[i].specular = factors[i] << 24;
    const auto broken = breaking(&plat::dx::reference::Breaks::fog);
    run({{"vertex fog", fog(D3DFOG_NONE, 0, 1, 1), fan, kRounding, broken},
         {"table fog, linear", fog(D3DFOG_LINEAR, 0.2f, 0.9f, 1), kFan, kFogTable, broken},
         {"table fog, exponential", fog(D3DFOG_EXP, 0, 1, 2.0f), kFan, kFogTable, broken},
         {"table fog, squared exponential", fog(D3DFOG_EXP2, 0, 1, 1.5f), kFan, kFogTable, broken}});
}

TEST_P(Direct3DFeatures, TheThirdStageAndTheRemainingCombinesMatchTheReference) {
    ASSERT_TRUE(start_d3d(GetParam()));
    const DDPIXELFORMAT pf = texel_format(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF);
    plat::dx::Surface* t0 = texture(16, 16, pf, [pf](DWORD x, DWORD y) { return checker(pf, x, y); });
    plat::dx::Surface* t1 = texture(16, 16, pf, [pf](DWORD x, DWORD y) { return checker(pf, y + 3, x); });
    ASSERT_TRUE(t0 && t1);
    const DWORD h0 = t0->more.dwSurfaceHandle, h1 = t1->more.dwSurfaceHandle;
    auto third = [=](DWORD op, DWORD aop) { return third_stage(h0, h1, op, aop); };
    auto stage0 = [=](DWORD op) { return texture_op(h0, op); };
    const auto swapped = breaking(&plat::dx::reference::Breaks::stage_args);
    const std::vector<TLVertex> quad = plat::dx::textured_quad();
    run({{"third stage selects the diffuse colour", third(D3DTOP_SELECTARG1, D3DTOP_SELECTARG1), quad, kRounding, swapped},
         {"third stage blends by the diffuse alpha", third(D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_SELECTARG2), quad, kRounding, swapped},
         {"third stage passes the current colour", third(D3DTOP_SELECTARG2, D3DTOP_MODULATE), quad, kRounding, swapped},
         {"third stage blends by the current alpha", third(D3DTOP_BLENDCURRENTALPHA, D3DTOP_ADD), quad, kRounding, swapped},
         {"texel alpha modulates the diffuse colour, texel colour added", stage0(D3DTOP_MODULATEALPHA_ADDCOLOR), quad, kRounding, swapped}},
        {t0, t1});
}

// The later chip classes mark their extended functions in the combine word: the subtraction, the
// smooth addition and the two that add the texel's alpha to a product of colours.
TEST_P(Direct3DFeatures, TheExtendedCombinesOfTheLaterChipsMatchTheReference) {
    sim::gastrel::MiniportConfig c;
    c.second_controller = false;
    c.device_id = 0x7E01;
    fresh(c);
    ASSERT_TRUE(start_d3d(GetParam()));
    ASSERT_EQ(device()->ulChipClass, 1u);
    const DDPIXELFORMAT pf = texel_format(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF);
    plat::dx::Surface* t = texture(16, 16, pf, [pf](DWORD x, DWORD y) { return checker(pf, x, y); });
    // Dark texels for stage 1 to add, so that the third stage's subtraction keeps some colour.
    plat::dx::Surface* dark = texture(16, 16, pf, [pf](DWORD x, DWORD y) { return checker(pf, y + 3, x) & 0xFF3F3F3F; });
    ASSERT_TRUE(t && dark);
    const DWORD h = t->more.dwSurfaceHandle;
    const auto swapped = breaking(&plat::dx::reference::Breaks::stage_args);
    const std::vector<TLVertex> quad = plat::dx::textured_quad();
    run({{"subtract", texture_op(h, D3DTOP_SUBTRACT), quad, kRounding, swapped},
         {"third stage subtracts the current colour from the diffuse",
          third_stage(h, dark->more.dwSurfaceHandle, D3DTOP_SUBTRACT, D3DTOP_SELECTARG2), quad, kRounding, swapped},
         {"smooth addition", texture_op(h, D3DTOP_ADDSMOOTH), quad, kRounding, breaking(&plat::dx::reference::Breaks::add_smooth)},
         {"smooth addition of the inverse texel", texture_op(h, D3DTOP_ADDSMOOTH, D3DTA_TEXTURE | D3DTA_COMPLEMENT), quad, kRounding,
          breaking(&plat::dx::reference::Breaks::add_smooth)},
         {"texel colour by the diffuse, texel alpha added", texture_op(h, D3DTOP_MODULATECOLOR_ADDALPHA), quad, kRounding, swapped},
         {"inverse texel colour by the diffuse, texel alpha added", texture_op(h, D3DTOP_MODULATEINVCOLOR_ADDALPHA), quad, kRounding, swapped}},
        {t, dark});
}

INSTANTIATE_TEST_SUITE_P(Depths, Direct3DFeatures, ::testing::Values(16u, 32u));

}  // namespace
}  // namespace gastrel::testing
