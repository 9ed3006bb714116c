// Direct3D drawing through lomvex and the adapter model's 3D engine, compared pixel for pixel with the
// platform's reference rasterizer: every primitive, the render states, clears and the texture stages,
// at 16 and 32 bits a pixel.
#include <gtest/gtest.h>

#include "d3d_draw_fixture.h"

namespace lomvex::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::Tolerance;

// The engine keeps the reference's rules (snapping to 1/16 pixel, the top-left convention, channels
// rounded to their widths): no difference is allowed (DrawCase's own tolerance) but where stated.
// The blend unit forms (A - B) x C + D where the reference forms A x C + B x (1 - C): a value on a
// rounding boundary of a channel lands one step the other way.
constexpr Tolerance kBlendUnit{9, 0, "one step of a 5-bit channel where the blend unit's form rounds the other way"};
// The clear takes the top bits of each channel of its colour where the reference rounds.
constexpr Tolerance kClear{9, 0, "one step of a 5-bit channel: a clear colour's channels are cut, not rounded"};
// Bilinear weights of a few pixels land on a rounding boundary of the target's channels.
constexpr Tolerance kLinear{9, 0, "one step of a 5-bit channel where a filtered value rounds the other way"};

using namespace plat::dx::cases;

// Lomvex scissors screen-space primitives to the viewport: every case draws in a viewport of the
// whole target, as the reference draws them.
void lomvex_base_states(Dp2Writer& w) {
    w.viewport(0, 0, 64, 48);
    base_states(w);
    w.texture_stage_state(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

std::vector<DrawCase> state_cases() {
    return {
        {"flat shading", [](Dp2Writer& w) { states(w, {{D3DRS_SHADEMODE, D3DSHADE_FLAT}}); w.primitive(D3DDP2OP_TRIANGLELIST, 1, 1); }, kFan},
        {"flat lines", [](Dp2Writer& w) { states(w, {{D3DRS_SHADEMODE, D3DSHADE_FLAT}}); w.primitive(D3DDP2OP_LINELIST, 2, 0); }, kQuad},
        {"clockwise culled", [](Dp2Writer& w) { states(w, {{D3DRS_CULLMODE, D3DCULL_CW}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan, DrawCase{}.tolerance, false},
        {"counter-clockwise culled", [](Dp2Writer& w) { states(w, {{D3DRS_CULLMODE, D3DCULL_CCW}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan},
        {"culled strip", [](Dp2Writer& w) { states(w, {{D3DRS_CULLMODE, D3DCULL_CCW}}); w.indexed(D3DDP2OP_INDEXEDTRIANGLESTRIP, 0, {0, 1, 3, 2, 4}); }, kFan},
        {"wireframe", [](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan},
        {"point fill", [](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, D3DFILL_POINT}}); w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0); }, kQuad},
        {"Z less", [](Dp2Writer& w) { states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_LESS}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"Z greater", [](Dp2Writer& w) { states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_GREATER}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"Z without writes", [](Dp2Writer& w) { states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZWRITEENABLE, 0}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"alpha test", [](Dp2Writer& w) { states(w, {{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAREF, 0x80}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"blend source alpha", [](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"blend additive", [](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"blend modulate", [](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR}, {D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
        {"specular added", [](Dp2Writer& w) { states(w, {{D3DRS_SPECULARENABLE, 1}}); w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0); },
         {tl(4, 4, 0.5f, 0xFF800000, 0xFF004080), tl(60, 6, 0.5f, 0xFF008000, 0xFF400000), tl(30, 44, 0.5f, 0xFF000080, 0xFF808080)}},
        {"texture factor", [](Dp2Writer& w) {
             states(w, {{D3DRS_TEXTUREFACTOR, 0xFF40C080}});
             w.texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_COLORARG1, D3DTA_TFACTOR}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}});
             w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0);
         }, kFan, kBlendUnit},
        {"clear of a part", [](Dp2Writer& w) { w.clear(D3DCLEAR_TARGET, 0xFF8040C0, 1.0f, 0, {{8, 6, 40, 30}, {30, 20, 70, 60}}); }, {}, kClear},
    };
}

class D3dDraw : public D3dDrawFixture, public ::testing::WithParamInterface<ULONG> {
protected:
    void run(const std::vector<DrawCase>& cases, const std::function<void(Dp2Writer&)>& setup = {},
             const std::vector<plat::dx::Surface*>& textures = {}) {
        for (const DrawCase& c : cases) {
            SCOPED_TRACE(c.name);
            Dp2Writer w(sizeof(TLVertex));
            w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 0.5f, 0, {{0, 0, 64, 48}});
            lomvex_base_states(w);
            if (setup) setup(w);
            c.stream(w);
            const uint32_t before = engine3d().primitives();
            const auto r = compare(w, c.vertices, c.tolerance, c.name, {}, textures);
            EXPECT_TRUE(r.ok) << r.describe();
            // A case the engine drew nothing of proves nothing about the engine.
            if (c.draws && !c.vertices.empty()) {
                EXPECT_GT(engine3d().primitives(), before);
            }
            for (const std::string& f : engine3d().faults()) ADD_FAILURE() << f;
            for (const std::string& f : engine3d().unmodelled()) ADD_FAILURE() << f;
            for (const std::string& f : engine().faults()) ADD_FAILURE() << f;
            engine3d().clear_reports();
        }
    }
};

TEST_P(D3dDraw, EveryPrimitiveKindMatchesTheReference) {
    ASSERT_TRUE(start_d3d(GetParam()));
    run(primitive_cases());
}

TEST_P(D3dDraw, RenderStatesMatchTheReference) {
    ASSERT_TRUE(start_d3d(GetParam()));
    run(state_cases());
}

// The comparison catches a broken rule: the reference with one rule broken no longer matches.
TEST_P(D3dDraw, ABrokenRuleIsCaught) {
    ASSERT_TRUE(start_d3d(GetParam()));
    plat::dx::reference::Breaks fill, blend;
    fill.fill_convention = true, blend.blend_factor = true;
    const struct {
        const char* name;
        plat::dx::reference::Breaks breaks;
        std::function<void(Dp2Writer&)> stream;
        std::vector<TLVertex> vertices;
    } cases[] = {
        {"fill convention", fill, [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); },
         {tl(4, 4, 0.5f, ~0u), tl(40, 4, 0.5f, ~0u), tl(4, 40, 0.5f, ~0u), tl(40, 4, 0.5f, ~0u), tl(40, 40, 0.5f, ~0u), tl(4, 40, 0.5f, ~0u)}},
        {"blend factor", blend, [](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 0.5f, 0, {{0, 0, 64, 48}});
        lomvex_base_states(w);
        c.stream(w);
        EXPECT_FALSE(compare(w, c.vertices, kBlendUnit, std::string("broken ") + c.name, c.breaks).ok);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, D3dDraw, ::testing::Values(16u, 32u));

}  // namespace
}  // namespace lomvex::testing
