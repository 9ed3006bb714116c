// Primitives and render states drawn by the driver on the chip model against the reference
// rasterizer, and the comparison shown to catch a broken rule.
#include <gtest/gtest.h>

#include <functional>

#include "d3d_fixture.h"

namespace fenwyr::testing {
namespace {

using plat::dx::Dp2Writer, plat::dx::Tolerance;

// The engine's table fog interpolates a 32-entry table; the reference computes the factor exactly.
constexpr Tolerance kTableFog{6, 0, "the fog table holds 32 samples of the fog curve"};
// Channels of 5 and 6 bits: the model rounds to nearest from double precision.
constexpr Tolerance k565{9, 0, "a step of a 5-bit channel is 8.2 of 255"};

// One drawing compared with the reference. The stream holds the states and the draw command, and
// vertices is the buffer it draws from. The buffer is empty for the immediate commands, which
// carry their vertices in the stream itself.
struct DrawCase {
    const char* name;
    std::function<void(Dp2Writer&)> stream;
    std::vector<TLVertex> vertices;
    Tolerance tolerance;
};

// The corners run around the outline, so a fan can use them as they stand, while a strip needs the
// order 0, 1, 3, 2. Fractional positions make the edges cut through pixels, and a different colour
// at each corner shows errors of interpolation.
const std::vector<TLVertex> kQuad = {tl(3.5f, 5, 0.5f, 0xFFE01010), tl(61, 2.25f, 0.5f, 0xFF10E010), tl(57.75f, 45, 0.5f, 0xFF1010E0),
                                     tl(7, 40.5f, 0.5f, 0xFFF0F0F0)};
// Vertex 0 is the hub in the middle, and the other four give three triangles. With a base of 1,
// indices 0 to 3 pick the outer vertices 1 to 4, which is how the indexed cases test the base.
const std::vector<TLVertex> kFan = {tl(30, 22, 0.2f, 0xFFF0F0F0), tl(2, 3, 0.2f, 0xFFE01010), tl(62, 5, 0.6f, 0xFF10E010),
                                    tl(59, 46, 0.9f, 0xFF1010E0), tl(5, 43, 0.4f, 0x80E0E010)};
// Two overlapping triangles at different depths, the far one drawn second.
const std::vector<TLVertex> kDepth = {tl(4, 4, 0.3f, 0xC0FF0000, 0x00204060), tl(50, 8, 0.3f, 0xC0FF0000, 0x00204060),
                                      tl(10, 40, 0.3f, 0xC0FF0000, 0x00204060), tl(14, 10, 0.7f, 0x4000FF00, 0x80600000),
                                      tl(60, 14, 0.7f, 0x4000FF00, 0x00600000), tl(30, 46, 0.2f, 0x4000FF00, 0xFF600000)};
// A ramp in depth for the fog modes.
const std::vector<TLVertex> kRamp = {tl(0, 0, 0.0f, 0xFFFFFFFF, 0xFF000000), tl(64, 0, 1.0f, 0xFFFFFFFF, 0x00000000),
                                     tl(64, 48, 1.0f, 0xFFFFFFFF, 0x00000000), tl(0, 48, 0.0f, 0xFFFFFFFF, 0xFF000000)};

// The mode goes to the table fog state. With D3DFOG_NONE no table is used and the factor comes
// from the alpha of the specular colour, which kRamp runs from 0xFF at depth 0 down to 0 at depth
// 1. The three distances are floats, so they are written by render_state_f, which spares the
// caller the conversion to bits.
void fog(Dp2Writer& w, DWORD mode, float start, float end, float density) {
    states(w, {{D3DRS_FOGENABLE, 1}, {D3DRS_FOGCOLOR, 0x00C08040}, {D3DRS_FOGTABLEMODE, mode}});
    w.render_state_f(D3DRS_FOGSTART, start).render_state_f(D3DRS_FOGEND, end).render_state_f(D3DRS_FOGDENSITY, density);
}

// Several commands describe the same shape in different ways, so a parser that mistakes a count, a
// start or a base shows up against the reference. Three lines of a strip, for example, use all
// four corners. Lines and points are compared with the tolerance for quads, the others with that
// for triangles.
std::vector<DrawCase> primitiveCases() {
    return {
        {"triangle list", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0); }, kQuad, kTriangles},
        {"triangle strip", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLESTRIP, 2, 0); }, {kQuad[0], kQuad[1], kQuad[3], kQuad[2]}, kTriangles},
        {"triangle fan", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan, kTriangles},
        {"indexed triangle list", [](Dp2Writer& w) { w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}}); }, kQuad, kTriangles},
        {"indexed triangle strip", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLESTRIP, 0, {0, 1, 3, 2}); }, kQuad, kTriangles},
        {"indexed triangle fan", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLEFAN, 1, {0, 1, 2, 3}); }, kFan, kTriangles},
        {"indexed triangle list 2", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLE2, 1, {0, 1, 2, 0, 2, 3}); }, kFan, kTriangles},
        {"immediate fan", [](Dp2Writer& w) { w.triangle_fan_imm(0, 3, kFan.data()); }, {}, kTriangles},
        {"points", [](Dp2Writer& w) { w.points({{3, 1}}); }, kQuad, kQuads},
        {"line list", [](Dp2Writer& w) { w.primitive(D3DDP2OP_LINELIST, 2, 0); }, kQuad, kQuads},
        {"line strip", [](Dp2Writer& w) { w.primitive(D3DDP2OP_LINESTRIP, 3, 0); }, kQuad, kQuads},
        {"indexed line list", [](Dp2Writer& w) { w.indexed_line_list({{0, 2}, {1, 3}}); }, kQuad, kQuads},
        {"indexed line strip", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDLINESTRIP, 0, {3, 0, 1, 2}); }, kQuad, kQuads},
        {"indexed line list 2", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDLINELIST2, 1, {0, 2, 1, 3}); }, kFan, kQuads},
        {"immediate lines", [](Dp2Writer& w) { w.line_list_imm(2, kQuad.data()); }, {}, kQuads},
    };
}

// Each case adds its states to the common ones and draws. In the alpha test the triangles have
// alpha 0xC0 and 0x40 on either side of the reference 0x80, so GREATER keeps the first and drops
// the second. Z off is paired with the function NEVER: if the disabled test were still applied,
// nothing would be drawn.
std::vector<DrawCase> stateCases() {
    // Two triangles take all six vertices of kDepth.
    auto list2 = [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); };
    return {
        {"flat shading", [](Dp2Writer& w) { states(w, {{D3DRS_SHADEMODE, D3DSHADE_FLAT}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan, kTriangles},
        {"flat list", [](Dp2Writer& w) { states(w, {{D3DRS_SHADEMODE, D3DSHADE_FLAT}}); w.indexed_triangle_list({{0, 1, 2, 0}, {2, 3, 0, 0}}); }, kQuad, kTriangles},
        {"clockwise culled", [](Dp2Writer& w) { states(w, {{D3DRS_CULLMODE, D3DCULL_CW}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan, kTriangles},
        {"counter-clockwise culled", [](Dp2Writer& w) { states(w, {{D3DRS_CULLMODE, D3DCULL_CCW}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan, kTriangles},
        {"wireframe", [](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan, kQuads},
        {"point fill", [](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, D3DFILL_POINT}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan, kQuads},
        {"Z less", [&](Dp2Writer& w) { states(w, {{D3DRS_ZFUNC, D3DCMP_LESS}}); list2(w); }, kDepth, kTriangles},
        {"Z greater", [&](Dp2Writer& w) { states(w, {{D3DRS_ZFUNC, D3DCMP_GREATER}}); list2(w); }, kDepth, kTriangles},
        {"Z without writes", [&](Dp2Writer& w) { states(w, {{D3DRS_ZWRITEENABLE, 0}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}}); list2(w); }, kDepth, kTriangles},
        {"Z never", [&](Dp2Writer& w) { states(w, {{D3DRS_ZFUNC, D3DCMP_NEVER}}); list2(w); }, kDepth, kTriangles},
        {"Z off", [&](Dp2Writer& w) { states(w, {{D3DRS_ZENABLE, 0}, {D3DRS_ZFUNC, D3DCMP_NEVER}}); list2(w); }, kDepth, kTriangles},
        {"alpha test", [&](Dp2Writer& w) { states(w, {{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAREF, 0x80}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}}); list2(w); }, kDepth, kTriangles},
        {"blend source alpha", [&](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}); list2(w); }, kDepth, kTriangles},
        {"blend additive", [&](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE}}); list2(w); }, kDepth, kTriangles},
        {"blend colours", [&](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR}, {D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR}}); list2(w); }, kDepth, kTriangles},
        {"blend inverse colours", [&](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_INVDESTCOLOR}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR}}); list2(w); }, kDepth, kTriangles},
        {"blend both source alpha", [&](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_BOTHSRCALPHA}}); list2(w); }, kDepth, kTriangles},
        {"specular", [&](Dp2Writer& w) { states(w, {{D3DRS_SPECULARENABLE, 1}}); list2(w); }, kDepth, kTriangles},
        // The 2D engine clears parts of the target and Z buffer in tiles where the 3D engine reads them.
        {"partial clears under a Z test", [&](Dp2Writer& w) {
             // The depth 0.25 is nearer than the first triangle's 0.3, so that triangle must
             // vanish inside the second rectangle and stay visible outside it. The target's
             // rectangle overlaps the other in part, giving areas with one clear, both or neither.
             w.clear(D3DCLEAR_TARGET, 0x00A0A0F0, 0, 0, {{5, 3, 37, 29}}).clear(D3DCLEAR_ZBUFFER, 0, 0.25f, 0, {{20, 10, 60, 40}});
             states(w, {{D3DRS_ZFUNC, D3DCMP_LESSEQUAL}});
             list2(w);
         }, kDepth, kTriangles},
        {"vertex fog", [](Dp2Writer& w) { fog(w, D3DFOG_NONE, 0, 1, 1); w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0); }, kRamp, kTriangles},
        {"linear table fog", [](Dp2Writer& w) { fog(w, D3DFOG_LINEAR, 0.2f, 0.8f, 1); w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0); }, kRamp, kTableFog},
        {"exponential table fog", [](Dp2Writer& w) { fog(w, D3DFOG_EXP, 0, 1, 2.5f); w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0); }, kRamp, kTableFog},
        {"squared exponential table fog", [](Dp2Writer& w) { fog(w, D3DFOG_EXP2, 0, 1, 1.5f); w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0); }, kRamp, kTableFog},
    };
}

// Every case runs at both pixel depths. The device is started in run and not in SetUp, because the
// depth is known only there.
class D3DDraw : public Direct3DFixture, public ::testing::WithParamInterface<DrawCase> {
protected:
    // At 16 bits a step of a 5-bit channel is allowed besides the case's own tolerance.
    void run(ULONG bpp) {
        ASSERT_TRUE(start_d3d(bpp));
        const DrawCase& k = GetParam();
        Dp2Writer w(sizeof(TLVertex));
        // The common states go first, so the states of the case override them.
        base(w);
        k.stream(w);
        Tolerance t = k.tolerance;
        // The larger of the two tolerances is taken, not their sum: the table fog's 6 becomes 9 at
        // 16 bits.
        if (bpp == 16) t.channel = std::max(t.channel, k565.channel);
        // The pixel depth is part of the name, so the two runs of one case can be told apart.
        auto c = compare(w, k.vertices, t, std::to_string(bpp) + "-" + k.name);
        EXPECT_TRUE(c.ok) << c.describe();
    }
};

TEST_P(D3DDraw, MatchesTheReferenceAt32Bits) { run(32); }
TEST_P(D3DDraw, MatchesTheReferenceAt16Bits) { run(16); }

INSTANTIATE_TEST_SUITE_P(Primitives, D3DDraw, ::testing::ValuesIn(primitiveCases()), CaseName());
INSTANTIATE_TEST_SUITE_P(States, D3DDraw, ::testing::ValuesIn(stateCases()), CaseName());

// What the engine drew is what an application reads back through a lock of the target.
class D3DTargetLock : public Direct3DFixture, public ::testing::WithParamInterface<ULONG> {};

TEST_P(D3DTargetLock, ReadsWhatTheEngineDrew) {
    ASSERT_TRUE(start_d3d(GetParam()));
    // The mapping is made and chosen before the lock, since the lock returns an address that this
    // test reads.
    view_ = dd_->map_memory(true);
    dd_->set_process_view(view_);
    Dp2Writer w(sizeof(TLVertex));
    base(w);
    w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0);
    ASSERT_EQ(draw(w, kFan).ddrval, D3D_OK);
    const plat::dx::Surface chip = chip_view(target_);
    void* p = nullptr;
    ASSERT_EQ(dd_->lock(target_, nullptr, DDLOCK_WAIT, &p), DD_OK);
    // Bytes in a pixel: 2 at 16 bits, 4 at 32.
    const DWORD cj = GetParam() / 8;
    unsigned differ = 0;
    // Rows are compared one by one, each side stepping by its own pitch, and only the 64 visible
    // pixels count. What lies between the end of a row and the next one may differ without harm.
    for (DWORD y = 0; y < 48; ++y)
        differ += std::memcmp(static_cast<const BYTE*>(p) + y * target_->global.lPitch,
                              reinterpret_cast<const BYTE*>(chip.global.fpVidMem) + y * chip.global.lPitch, 64 * cj) != 0;
    EXPECT_EQ(dd_->unlock(target_), DD_OK);
    EXPECT_EQ(differ, 0u) << "rows read back unlike the drawn ones";
    // Two blank surfaces would also be equal. The point (30,22) is the hub of the fan and (1,1) is
    // outside it, so different values show that there was a picture to compare.
    EXPECT_NE(pixel(30, 22), pixel(1, 1)) << "the fan was drawn";
}

INSTANTIATE_TEST_SUITE_P(Depths, D3DTargetLock, ::testing::Values(16u, 32u));

// Stencil: the two triangles of kDepth mark the stencil under the case's operations, then a quad over
// the whole target is drawn only where the stencil test passes, so every stored stencil value shows.
struct StencilCase {
    const char* name;
    std::vector<std::pair<DWORD, DWORD>> mark;  // besides STENCILENABLE, for the two triangles
    std::vector<std::pair<DWORD, DWORD>> test;  // for the quad
    DWORD clear;                                // the stencil the target starts with
};

// The stencil test compares the reference with the stored value, in that order. A wrapping
// increment takes 0xFF to 0, and LESS with 0x10 then passes only where 0xFF is left. Inverting
// 0x0F gives 0xF0. With the write mask 0x0F, 0xAB over 0x50 stores 0x5B; under the test mask 0x1F
// both this and the reference 0x3B become 0x1B and are equal. For stencil failures, 4 is equal to
// 4, so NOTEQUAL fails and the count goes to 5.
const std::vector<StencilCase> kStencilCases = {
    {"replace then equal", {{D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE}, {D3DRS_STENCILREF, 5}},
     {{D3DRS_STENCILFUNC, D3DCMP_EQUAL}, {D3DRS_STENCILREF, 5}}, 0},
    {"saturating increments count the overlap", {{D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT}},
     {{D3DRS_STENCILFUNC, D3DCMP_EQUAL}, {D3DRS_STENCILREF, 2}}, 0xFE},
    {"wrapping increment past 255", {{D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILPASS, D3DSTENCILOP_INCR}},
     {{D3DRS_STENCILFUNC, D3DCMP_LESS}, {D3DRS_STENCILREF, 0x10}}, 0xFF},
    {"decrements below zero", {{D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILPASS, D3DSTENCILOP_DECR}},
     {{D3DRS_STENCILFUNC, D3DCMP_GREATER}, {D3DRS_STENCILREF, 0xF0}}, 1},
    {"saturating decrement stops at zero", {{D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILPASS, D3DSTENCILOP_DECRSAT}},
     {{D3DRS_STENCILFUNC, D3DCMP_EQUAL}, {D3DRS_STENCILREF, 0}}, 1},
    {"invert and zero", {{D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILPASS, D3DSTENCILOP_INVERT}},
     {{D3DRS_STENCILFUNC, D3DCMP_EQUAL}, {D3DRS_STENCILREF, 0xF0}}, 0x0F},
    {"depth failures take their own operation",
     {{D3DRS_ZFUNC, D3DCMP_LESS}, {D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILZFAIL, D3DSTENCILOP_REPLACE},
      {D3DRS_STENCILPASS, D3DSTENCILOP_ZERO}, {D3DRS_STENCILREF, 9}},
     {{D3DRS_ZFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILFUNC, D3DCMP_EQUAL}, {D3DRS_STENCILREF, 9}}, 3},
    {"stencil failures take their own operation",
     {{D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL}, {D3DRS_STENCILREF, 4}, {D3DRS_STENCILFAIL, D3DSTENCILOP_INCRSAT},
      {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP}},
     {{D3DRS_STENCILFUNC, D3DCMP_LESSEQUAL}, {D3DRS_STENCILREF, 5}}, 4},
    {"masks on the test and the write",
     {{D3DRS_STENCILFUNC, D3DCMP_ALWAYS}, {D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE}, {D3DRS_STENCILREF, 0xAB},
      {D3DRS_STENCILWRITEMASK, 0x0F}},
     {{D3DRS_STENCILFUNC, D3DCMP_EQUAL}, {D3DRS_STENCILREF, 0x3B}, {D3DRS_STENCILMASK, 0x1F}}, 0x50},
    {"greater or equal after a keep", {{D3DRS_STENCILFUNC, D3DCMP_NEVER}, {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP}},
     {{D3DRS_STENCILFUNC, D3DCMP_GREATEREQUAL}, {D3DRS_STENCILREF, 0x21}}, 0x20},
};

class D3DStencil : public Direct3DFixture, public ::testing::WithParamInterface<StencilCase> {
protected:
    // The breaks argument reaches the reference alone, so the same case can be run once to match
    // and once to differ.
    plat::dx::Comparison run(const StencilCase& k, const plat::dx::reference::Breaks& breaks = {}) {
        // The function returns a value, so the fatal ASSERT macros cannot be used in it; the
        // failure is recorded and an empty comparison returned.
        if (!start_d3d(32, 64, 48, 32)) {
            ADD_FAILURE() << "no Direct3D device";
            return {};
        }
        Dp2Writer w(sizeof(TLVertex));
        base(w);
        // This clear names the stencil alone and has to leave the depth as base set it up, since
        // the depth failure case depends on both.
        w.clear(D3DCLEAR_STENCIL, 0, 0, k.clear, {{0, 0, 64, 48}});
        // A new context's stencil shadows are 0, where the reference starts from the runtime's defaults.
        states(w, {{D3DRS_STENCILENABLE, 1}, {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP}, {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
                   {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP}, {D3DRS_STENCILMASK, 0xFF}, {D3DRS_STENCILWRITEMASK, 0xFF}});
        // The states of the case come after the defaults above, so they win where both name a
        // state.
        for (auto [state, value] : k.mark) w.render_state(state, value);
        w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
        // States that the test list does not name keep their values from marking and also apply to
        // the quad. That is why the depth failure case sets ZFUNC again: under ALWAYS the stencil
        // alone decides.
        for (auto [state, value] : k.test) w.render_state(state, value);
        // The quad starts at vertex 6, right after the six of kDepth, so its four corners have to
        // be appended in this order.
        w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 6);
        std::vector<TLVertex> v = kDepth;
        // At depth 0.1 the quad is nearer than any vertex of kDepth, the nearest of which is at
        // 0.2.
        for (auto [x, y] : {std::pair{0.0f, 0.0f}, {64.0f, 0.0f}, {64.0f, 48.0f}, {0.0f, 48.0f}}) v.push_back(tl(x, y, 0.1f, 0xFFF0C020));
        return compare(w, v, kTriangles, std::string("stencil-") + k.name, breaks);
    }
};

TEST_P(D3DStencil, MatchesTheReference) {
    auto c = run(GetParam());
    EXPECT_TRUE(c.ok) << c.describe();
}

// The case that tells a depth failure from a pass (its stencil-only clear must spare the depth) sees
// the two operations swapped on the reference's side.
TEST_F(D3DStencil, ComparisonCatchesSwappedOperations) {
    // The case is picked by its position, so a row added before it in the table would put another
    // case here and the index has to move with it.
    const StencilCase& depth_failures = kStencilCases[6];
    // Where the triangles overlap, the second is deeper, fails LESS and writes 9, while a pass
    // writes 0. Swapped, the 9 lands on the passing pixels, the quad appears in other places, and
    // the comparison has to notice.
    EXPECT_FALSE(run(depth_failures, {.stencil_ops = true}).ok);
}

INSTANTIATE_TEST_SUITE_P(Operations, D3DStencil, ::testing::ValuesIn(kStencilCases), CaseName());

// Colours between two steps of a 5- or 6-bit channel, flat over the target so that both sides cut
// the same value: dithered, each 4x4 block mixes the two steps as the reference's ordered threshold
// does; undithered, every pixel rounds alike; 8-bit channels are never dithered.
constexpr Tolerance kFlatColour{1, 0, "one colour over the whole target, cut from single and double precision"};

// The matches field is the expected outcome, so a row can also demand a difference. The breaks
// change the reference and leave the driver's drawing as it is.
struct DitherCase {
    const char* name;
    ULONG bpp;
    DWORD enable;
    plat::dx::reference::Breaks breaks;
    bool matches;
};

class D3DDither : public Direct3DFixture, public ::testing::WithParamInterface<DitherCase> {};

TEST_P(D3DDither, FollowsTheStateAndTheReferenceMatrix) {
    const DitherCase& k = GetParam();
    ASSERT_TRUE(start_d3d(k.bpp));
    Dp2Writer w(sizeof(TLVertex));
    base(w);
    states(w, {{D3DRS_DITHERENABLE, k.enable}});
    w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0);
    // Red 0x54 is 84, and 84 * 31 / 255 is about 10.2, between two steps of a 5-bit channel. Green
    // falls between steps of 6 bits in the same way, at about 41.5 of 63. A colour exactly on a
    // step would look the same with and without dithering.
    const std::vector<TLVertex> flat = {tl(0, 0, 0.5f, 0xFF54A8C0), tl(64, 0, 0.5f, 0xFF54A8C0), tl(64, 48, 0.5f, 0xFF54A8C0),
                                        tl(0, 48, 0.5f, 0xFF54A8C0)};
    auto c = compare(w, flat, kFlatColour, std::string("dither-") + k.name, k.breaks);
    EXPECT_EQ(c.ok, k.matches) << c.describe();
    // This looks at the drawn pixels themselves, so it also holds in the row whose reference is
    // broken. At 32 bits, or with dithering off, neighbours are expected to be alike and the check
    // is skipped.
    if (k.bpp == 16 && k.enable) {
        EXPECT_NE(pixel(0, 0), pixel(1, 0)) << "neighbours take different steps";
    }
}

// The transposed matrix has the same thresholds in other places. Its row shows that the comparison
// looks at the position of each step and not just at the average colour.
INSTANTIATE_TEST_SUITE_P(
    States, D3DDither,
    ::testing::Values(DitherCase{"dithered 16", 16, 1, {}, true}, DitherCase{"plain 16", 16, 0, {}, true},
                      DitherCase{"dithered 32", 32, 1, {}, true},
                      DitherCase{"matrix transposed", 16, 1, {.dither = true}, false}),
    CaseName());

// The tolerances are tight enough to see a rule broken on the reference's side.
struct BrokenCase {
    const char* name;
    plat::dx::reference::Breaks breaks;
    std::function<void(Dp2Writer&)> stream;
    std::vector<TLVertex> vertices;
};

class D3DDrawBroken : public Direct3DFixture, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(D3DDrawBroken, DiffersFromABrokenReference) {
    ASSERT_TRUE(start_d3d(32));
    const BrokenCase& k = GetParam();
    Dp2Writer w(sizeof(TLVertex));
    base(w);
    k.stream(w);
    // The tolerance is the one the ordinary triangle cases use. With a tighter one, a difference
    // found here would say nothing about what those cases can detect.
    auto c = compare(w, k.vertices, kTriangles, std::string("broken-") + k.name, k.breaks);
    EXPECT_FALSE(c.ok) << k.name;
}

// The square has its edges on whole coordinates, where pixel centres lie in Direct3D of this
// generation. The fill convention alone then decides whether columns 8 and 40 are drawn: the left
// edge belongs to the shape and the right one does not. With fractional corners a broken
// convention could pass unseen.
INSTANTIATE_TEST_SUITE_P(
    Rules, D3DDrawBroken,
    ::testing::Values(
        BrokenCase{"fill convention", {.fill_convention = true}, [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0); },
                   {tl(8, 8, 0.5f, 0xFFFF0000), tl(40, 8, 0.5f, 0xFF00FF00), tl(40, 40, 0.5f, 0xFF0000FF), tl(8, 40, 0.5f, 0xFFFFFFFF)}},
        BrokenCase{"blend factor", {.blend_factor = true},
                   [](Dp2Writer& w) {
                       // The same factors as in the source alpha case above, drawn with the same
                       // vertices. Their alphas of 0xC0 and 0x40 are neither 0 nor 0xFF, so both
                       // factors contribute and a wrong one changes the colour.
                       states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}});
                       w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
                   },
                   kDepth}),
    CaseName());

}  // namespace
}  // namespace fenwyr::testing
