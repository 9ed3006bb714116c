/*
 * Draws small scenes through the DirectX runtime and checks the picture against a software
 * reference, at 16 and 32 bits per pixel for the parameterised tests. A case pairs a recorded
 * command stream with its vertices and a tolerance. Most tests clear the target, set a common base
 * state, add the case's own commands, then hand the stream to compare and collect the chip's
 * faults. The device and its context outlive a single case, so state left by one reaches the next
 * unless it is set again. The edge flag test reads the chip's packets instead, and the vertex
 * buffer test compares two pictures of the driver's own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>

#include "d3d_fixture.h"
#include "plat/dx_draw_cases.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::Tolerance;
using plat::dx::cases::DrawCase, plat::dx::cases::kQuad, plat::dx::cases::kFan, plat::dx::cases::kDepth;
using plat::dx::cases::primitive_cases, plat::dx::cases::states;

// Every pixel as the reference draws it: the chip keeps the same rules (snapping to 1/16 pixel, the
// top-left fill convention, attributes taken to single precision and each channel rounded to its
// width), so no difference is allowed.
constexpr Tolerance kExact{0, 0, "the chip's rules are the reference's"};

// What each case starts from, whatever the one before it left in the context.
void base_states(Dp2Writer& w) {
    // Stipple, line pattern and fog are not in this list, so a test that uses them has to put them
    // back itself: the stipple test resets both of its states before each case, and the fog test
    // switches fog off after its draw. The colour write mask 15 enables all four channels.
    states(w, {{D3DRS_ZENABLE, 0}, {D3DRS_ZWRITEENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_CULLMODE, D3DCULL_NONE},
               {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_DITHERENABLE, 0}, {D3DRS_SPECULARENABLE, 0},
               {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
               {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_COLORWRITEENABLE, 15}, {D3DRS_STENCILENABLE, 0},
               {D3DRS_FILLMODE, D3DFILL_SOLID}});
}

// Other tests pick entries by position: 4 is "Z less", 6 is "Z without writes" and 9 is "blend
// source alpha". Add new cases at the end, or those tests quietly draw something else.
std::vector<DrawCase> stateCases() {
    // Each stream names just the states that differ from base_states, which has run earlier in the
    // same stream. Blending and Z cases therefore have to enable their unit as well as choose its
    // function. In the alpha test, a reference of 0x80 with GREATER rejects alpha 0x80 itself and
    // passes 0x81. The write mask 5 is red (1) plus blue (4), so green and alpha keep the cleared
    // value.
    return {
        {"flat shading", [](Dp2Writer& w) { states(w, {{D3DRS_SHADEMODE, D3DSHADE_FLAT}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan, kExact},
        {"flat lines", [](Dp2Writer& w) { states(w, {{D3DRS_SHADEMODE, D3DSHADE_FLAT}}); w.primitive(D3DDP2OP_LINESTRIP, 3, 0); }, kQuad, kExact},
        {"clockwise culled", [](Dp2Writer& w) { states(w, {{D3DRS_CULLMODE, D3DCULL_CW}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan, kExact},
        {"counter-clockwise culled", [](Dp2Writer& w) { states(w, {{D3DRS_CULLMODE, D3DCULL_CCW}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan, kExact},
        {"Z less", [](Dp2Writer& w) { states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_LESS}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth, kExact},
        {"Z greater", [](Dp2Writer& w) { states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_GREATER}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth, kExact},
        {"Z without writes", [](Dp2Writer& w) { states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZWRITEENABLE, 0}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth, kExact},
        {"Z never", [](Dp2Writer& w) { states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_NEVER}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth, kExact},
        {"alpha test", [](Dp2Writer& w) { states(w, {{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAREF, 0x80}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth, kExact},
        {"blend source alpha", [](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth, kExact},
        {"blend additive", [](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth, kExact},
        {"blend modulate", [](Dp2Writer& w) { states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR}, {D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR}}); w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, kDepth, kExact},
        {"specular added", [](Dp2Writer& w) { states(w, {{D3DRS_SPECULARENABLE, 1}}); w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0); },
         {tl(4, 4, 0.5f, 0xFF800000, 0xFF004080), tl(60, 6, 0.5f, 0xFF008000, 0xFF400000), tl(30, 44, 0.5f, 0xFF000080, 0xFF808080)}, kExact},
        {"colour writes of red and blue", [](Dp2Writer& w) { states(w, {{D3DRS_COLORWRITEENABLE, 5}}); w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan, kExact},
    };
}

// Triangles as their edges or their corners; lines and points keep drawing as they are.
std::vector<DrawCase> fillCases() {
    // Builds a stream that sets the fill mode and then draws. Mode and draw are captured by value
    // because the returned closure lives on in the case list after fillCases has returned.
    const auto fill = [](DWORD mode, std::function<void(Dp2Writer&)> draw) {
        return [mode, draw](Dp2Writer& w) { states(w, {{D3DRS_FILLMODE, mode}}); draw(w); };
    };
    // The counts are primitives, not vertices: two listed triangles read six vertices, while three
    // triangles of a strip or fan read five.
    const auto list = [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); };
    const auto strip = [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLESTRIP, 3, 0); };
    const auto fan = [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); };
    // 0x700 sets the three edge flags of an entry, 0x100, 0x200 and 0x400, so wireframe shows all
    // three sides of both triangles. With a flag missing, that side would not be drawn.
    const auto indexed = [](Dp2Writer& w) { w.indexed_triangle_list({{0, 1, 2, 0x700}, {0, 2, 3, 0x700}}); };
    const auto indexed2 = [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLE2, 1, {0, 1, 2, 0, 2, 3}); };
    // Five indices make three strip triangles. Their order 0, 1, 3, 2, 4 differs from the order in
    // the vertex list, so a driver that ignored the indices would give another picture.
    const auto istrip = [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLESTRIP, 0, {0, 1, 3, 2, 4}); };
    const auto lines = [](Dp2Writer& w) { w.primitive(D3DDP2OP_LINESTRIP, 3, 0); };
    // A strip zigzags where a fan goes round, so the fan's corners are taken in the order 1, 2, 4,
    // 3. The added fifth vertex gives the third triangle.
    const std::vector<TLVertex> strip5 = {kFan[1], kFan[2], kFan[4], kFan[3], tl(40, 30, 0.5f, 0xFFFF00FF)};
    // Each way of sending triangles has its own entry because edges and corners must be found from
    // lists, strips, fans and indices alike. The immediate fan has an empty vertex list since its
    // vertices travel inside the command stream, and its edge flags are 0. The last two entries
    // check that the fill mode leaves line primitives alone.
    return {
        {"wireframe list", fill(D3DFILL_WIREFRAME, list), kDepth, kExact},
        {"wireframe strip", fill(D3DFILL_WIREFRAME, strip), strip5, kExact},
        {"wireframe fan", fill(D3DFILL_WIREFRAME, fan), kFan, kExact},
        {"wireframe indexed list", fill(D3DFILL_WIREFRAME, indexed), kQuad, kExact},
        {"wireframe indexed list 2", fill(D3DFILL_WIREFRAME, indexed2), kFan, kExact},
        {"wireframe indexed strip", fill(D3DFILL_WIREFRAME, istrip), strip5, kExact},
        {"wireframe, clockwise culled", [](Dp2Writer& w) {
             // Culling goes by the winding of the whole triangle, which its separate edges no
             // longer show, so this pairs the two states.
             states(w, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}, {D3DRS_CULLMODE, D3DCULL_CW}});
             w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0);
         }, kFan, kExact},
        {"wireframe, flat", [](Dp2Writer& w) {
             // Flat shading gives a triangle one colour, and its edges have to carry that colour
             // rather than blend between their own two ends.
             states(w, {{D3DRS_FILLMODE, D3DFILL_WIREFRAME}, {D3DRS_SHADEMODE, D3DSHADE_FLAT}});
             w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
         }, kDepth, kExact},
        {"point list of triangles", fill(D3DFILL_POINT, list), kDepth, kExact},
        {"point strip", fill(D3DFILL_POINT, strip), strip5, kExact},
        {"point fan", fill(D3DFILL_POINT, fan), kFan, kExact},
        {"point indexed list", fill(D3DFILL_POINT, indexed), kQuad, kExact},
        {"point immediate fan", fill(D3DFILL_POINT, [](Dp2Writer& w) { w.triangle_fan_imm(0, 3, kFan.data()); }), {}, kExact},
        {"lines in wireframe", fill(D3DFILL_WIREFRAME, lines), kQuad, kExact},
        {"lines in point fill", fill(D3DFILL_POINT, lines), kQuad, kExact},
    };
}

// Each case from a cleared target and Z buffer, through the runtime, at both depths.
class Direct3DDraw : public Direct3DFixture, public ::testing::WithParamInterface<ULONG> {
protected:
    // Draws a list of cases on one device with a 64 by 48 target and the given Z depth. It starts
    // the device itself, so a test that calls it twice must take the first device down in between.
    void run(const std::vector<DrawCase>& cases, DWORD zbits) {
        // A failed ASSERT leaves only this function; the calling test carries on after it.
        ASSERT_TRUE(start_d3d(GetParam(), 64, 48, zbits));
        for (const DrawCase& c : cases) {
            SCOPED_TRACE(c.name);
            Dp2Writer w(sizeof(TLVertex));
            // The Z buffer starts at 0.5 instead of the far plane, so the clear alone already
            // separates near from far: under LESSEQUAL a pixel at 0.3 or exactly 0.5 passes and
            // one at 0.6 fails. LESS would also reject the one at 0.5.
            scene_states(w).clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 0.5f, 0, {{0, 0, 64, 48}});
            // The base goes in after the clear and before the case, so that the case's own states
            // are the last ones set.
            base_states(w);
            c.stream(w);
            // The result is checked with EXPECT, so one wrong picture does not keep the remaining
            // cases from being drawn.
            const auto r = compare(w, c.vertices, c.tolerance, c.name);
            EXPECT_TRUE(r.ok) << r.describe();
            for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
            // Emptied after each case, so that a fault is reported under the name of the case that
            // raised it and not again under the next.
            chip_.clear_faults();
        }
    }
};

TEST_P(Direct3DDraw, EveryPrimitiveKindMatchesTheReference) { run(primitive_cases(), 16); }

TEST_P(Direct3DDraw, RenderStatesMatchTheReference) { run(stateCases(), 16); }

TEST_P(Direct3DDraw, WireframeAndPointFillMatchTheReference) { run(fillCases(), 16); }

TEST_P(Direct3DDraw, DeeperZBuffersMatchTheReference) {
    for (DWORD bits : {24u, 32u}) {
        SCOPED_TRACE(bits);
        // Positions 4 and 6 are "Z less" and "Z without writes", one case that updates the buffer
        // and one that only tests against it.
        run({stateCases()[4], stateCases()[6]}, bits);
        // run starts a new device for each depth, so the old one is taken down first: the runtime,
        // then the surface, then the device itself.
        dd_.reset();
        device_->disable_surface();
        device_->disable_pdev();
    }
}

// The polygon stipple masks triangles, rows from the pattern's first; lines, points and clears are
// not stippled, and the pattern stays while the stipple is off. Lines take the line pattern.
TEST_P(Direct3DDraw, StipplesAndLinePatternsMatchTheReference) {
    // No Z buffer is asked for here, which is why the clears in this test name the target only.
    ASSERT_TRUE(start_d3d(GetParam(), 64, 48, 0));
    // Sends the pattern as 32 consecutive render states, one 32-bit row each. The pattern repeats
    // every 32 pixels, so the 64 by 48 target sees it twice across and one and a half times down.
    const auto pattern = [](Dp2Writer& w, std::function<DWORD(DWORD)> row) {
        for (DWORD y = 0; y < 32; ++y) w.render_state(D3DRS_STIPPLEPATTERN00 + y, row(y));
    };
    // A case with breaks set has one rule deliberately broken for the comparison, and ok is false
    // there because the pictures must then differ. This shows that the matching cases really
    // depend on the rule.
    struct Case {
        const char* name;
        std::function<void(Dp2Writer&)> stream;
        plat::dx::reference::Breaks breaks = {};
        bool ok = true;
    };
    const std::vector<Case> cases = {
        {"a checker", [&](Dp2Writer& w) {
             // Odd rows are the complement of even rows, so a shift of one pixel in either
             // direction would swap drawn and masked pixels.
             pattern(w, [](DWORD y) { return y % 2 ? 0xAAAAAAAAu : 0x55555555u; });
             states(w, {{D3DRS_STIPPLEENABLE, 1}});
             w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0);
         }},
        {"rows that differ, cleared over", [&](Dp2Writer& w) {
             // Rows 0 to 3 mask everything, and later rows shift the same bits by their number:
             // row 4 is 0x0F0F0F0F, row 7 is 0x01E1E1E1 and row 8 is 0xF0F0F0F0 again. The uneven
             // start makes both the first row and the direction visible.
             pattern(w, [](DWORD y) { return y < 4 ? 0u : 0xF0F0F0F0u >> (y % 8); });
             states(w, {{D3DRS_STIPPLEENABLE, 1}});
             // This clear is sent while the stipple is on, and it must still fill its rectangle
             // without holes.
             w.clear(D3DCLEAR_TARGET, 0xFF804020, 1.0f, 0, {{8, 8, 40, 40}});
             w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0);
             w.primitive(D3DDP2OP_LINESTRIP, 3, 0);
         }},
        {"off again", [&](Dp2Writer& w) {
             pattern(w, [](DWORD) { return 0u; });
             // The pattern of zeros would hide the whole fan. The two writes of the same state are
             // taken in order, so the stipple ends up off and the fan appears in full.
             states(w, {{D3DRS_STIPPLEENABLE, 1}, {D3DRS_STIPPLEENABLE, 0}});
             w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0);
         }},
        {"a line pattern", [&](Dp2Writer& w) {
             // The high word is the pattern and the low word its repeat factor, giving 0x0F0F0001:
             // four pixels on, four off. The constant is unsigned because a value such as 0xFFFF
             // shifted by 16 does not fit a signed int.
             states(w, {{D3DRS_LINEPATTERN, 0x0F0Fu << 16 | 1}});
             w.primitive(D3DDP2OP_LINESTRIP, 4, 0);
         }},
        {"a line pattern repeated", [&](Dp2Writer& w) {
             // With a factor of 3 each bit covers three pixels, so the 16 bits last for 48 pixels.
             // 0x00C7 reads differently from its two ends, so a pattern walked backwards would
             // show.
             states(w, {{D3DRS_LINEPATTERN, 0x00C7u << 16 | 3}});
             w.primitive(D3DDP2OP_LINELIST, 2, 0);
         }},
        {"a full pattern draws every pixel", [&](Dp2Writer& w) {
             states(w, {{D3DRS_LINEPATTERN, 0xFFFFu << 16 | 2}});
             w.primitive(D3DDP2OP_LINESTRIP, 4, 0);
         }},
        {"a line pattern against one ignored", [&](Dp2Writer& w) {
             // The same stream as "a line pattern", now compared with that rule broken. If this
             // still matched, the earlier case would prove nothing about patterns.
             states(w, {{D3DRS_LINEPATTERN, 0x0F0Fu << 16 | 1}});
             w.primitive(D3DDP2OP_LINESTRIP, 4, 0);
         }, {.line_pattern = true}, false},
        // Rows taken the other way round differ: the comparison sees the order.
        {"rows upside down", [&](Dp2Writer& w) {
             pattern(w, [](DWORD y) { return y < 4 ? 0u : 0xF0F0F0F0u >> (y % 8); });
             states(w, {{D3DRS_STIPPLEENABLE, 1}});
             w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0);
         }, {.stipple_rows = true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        scene_states(w).clear(D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
        base_states(w);
        // base_states does not touch these two, so without this line a pattern set by one case
        // would carry over into the lines of the next.
        states(w, {{D3DRS_STIPPLEENABLE, 0}, {D3DRS_LINEPATTERN, 0}});
        c.stream(w);
        const auto r = compare(w, kFan, kExact, std::string("stipple-") + c.name, c.breaks);
        // Compares with the expected outcome instead of asking for a match, since two of the cases
        // must come out different.
        EXPECT_EQ(r.ok, c.ok) << r.describe();
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
        chip_.clear_faults();
    }
}

// A stencil written where one triangle draws masks the next: cleared, replaced, then tested.
TEST_P(Direct3DDraw, TheStencilMatchesTheReference) {
    // With the stencil cleared to 3, the red triangle writes 7 wherever it draws. The green one
    // then passes only where it finds 7, raising that to 8, and lowers 3 to 2 elsewhere. The blue
    // quad passes where 7 is less than the stored value, so it shows just where red and green
    // overlap.
    const DrawCase stencil{"stencil", [](Dp2Writer& w) {
                               w.clear(D3DCLEAR_STENCIL, 0, 0, 3, {{0, 0, 64, 48}});
                               // Red lies at 0.3, in front of the 0.5 that run cleared the Z
                               // buffer to, so it passes LESSEQUAL. The later draws use ALWAYS. No
                               // pixel fails the Z test, and the Z-fail operation, which is not
                               // set here, does not come into play.
                               states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_STENCILENABLE, 1}, {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
                                          {D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE}, {D3DRS_STENCILREF, 7},
                                          {D3DRS_STENCILWRITEMASK, 0xFF}, {D3DRS_STENCILMASK, 0xFF}});
                               w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
                               states(w, {{D3DRS_STENCILFUNC, D3DCMP_EQUAL}, {D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT},
                                          {D3DRS_STENCILFAIL, D3DSTENCILOP_DECRSAT}, {D3DRS_ZFUNC, D3DCMP_ALWAYS}});
                               // The last argument is the first vertex: 0 for red, 3 for green and
                               // 6 for the four corners of the blue fan.
                               w.primitive(D3DDP2OP_TRIANGLELIST, 1, 3);
                               states(w, {{D3DRS_STENCILFUNC, D3DCMP_LESS}, {D3DRS_STENCILREF, 7}, {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
                                          {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP}});
                               w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 6);
                               states(w, {{D3DRS_STENCILENABLE, 0}});
                           },
                           {tl(2, 2, 0.3f, 0xFFFF0000), tl(50, 6, 0.3f, 0xFFFF0000), tl(8, 44, 0.3f, 0xFFFF0000),
                            tl(20, 4, 0.6f, 0xFF00FF00), tl(62, 24, 0.6f, 0xFF00FF00), tl(16, 46, 0.6f, 0xFF00FF00),
                            tl(0, 0, 0.9f, 0xFF0000FF), tl(64, 0, 0.9f, 0xFF0000FF), tl(64, 48, 0.9f, 0xFF0000FF),
                            tl(0, 48, 0.9f, 0xFF0000FF)},
                           kExact};
    run({stencil}, 8);
}

// The tolerance is no blanket: a chip that broke the fill convention or a blend factor would fail.
TEST_P(Direct3DDraw, ABrokenRuleFailsTheComparison) {
    ASSERT_TRUE(start_d3d(GetParam()));
    // The draws are chosen by position, and each must exercise the rule it breaks. Entry 9 of
    // stateCases blends by source alpha; a case without blending could not show a wrong blend
    // factor.
    struct Case {
        const char* name;
        plat::dx::reference::Breaks breaks;
        DrawCase draw;
    } cases[] = {
        {"fill convention", {.fill_convention = true}, primitive_cases()[3]},
        {"blend factor", {.blend_factor = true}, stateCases()[9]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        scene_states(w).clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 0.5f, 0, {{0, 0, 64, 48}});
        base_states(w);
        c.draw.stream(w);
        // Uses the case's own tolerance, the one the matching tests use, so this shows that
        // tolerance is narrow enough to catch the broken rule.
        EXPECT_FALSE(compare(w, c.draw.vertices, c.draw.tolerance, "broken", c.breaks).ok);
    }
}

// Runs each parameterised test twice and ends its name in "16bpp" or "32bpp", which keeps to the
// letters and digits that the test framework accepts in names.
INSTANTIATE_TEST_SUITE_P(Depths, Direct3DDraw, ::testing::Values(16u, 32u),
                         [](const ::testing::TestParamInfo<ULONG>& i) { return std::to_string(i.param) + "bpp"; });

}  // namespace
}  // namespace cordix::testing

namespace cordix::testing {
namespace {

// Vertex fog from the specular alpha and table fog from the depth, on a device that offers table fog.
TEST_F(Direct3DFixture, FogMatchesTheReference) {
    // Set before start_d3d because the settings are read as the device starts. The four bytes are
    // the number 1 with its low byte first.
    for (const char16_t* name : {u"TableFogEnable", u"ZFogEnable"}) mp_.config().registry[name] = {1, 0, 0, 0};
    ASSERT_TRUE(start_d3d(32, 64, 48, 16));
    // Render states are DWORDs, so a float goes in as its bit pattern: 1.0f becomes 0x3F800000,
    // where a plain conversion would give 1.
    const auto f = [](float v) { return std::bit_cast<DWORD>(v); };
    // The table holds the factor of 256 depths, each cut to 1/255, and the chip reads between them.
    constexpr Tolerance kTable{1, 0, "table fog: 256 depths, factors to 1/255, interpolated between entries"};
    constexpr Tolerance kVertex = kExact;
    // One set of vertices serves both kinds of fog. The specular alpha is the vertex fog factor,
    // from 0xFF for no fog down to 0 for fog alone, and the depths from 0 to 1 drive the table.
    const std::vector<TLVertex> v = {tl(4, 4, 0.0f, 0xFFFF0000, 0xFF000000), tl(60, 8, 0.5f, 0xFF00FF00, 0x80000000),
                                     tl(20, 44, 1.0f, 0xFF0000FF, 0x00000000), tl(62, 46, 0.8f, 0xFFFFFFFF, 0x40000000)};
    // A table mode of NONE leaves the fog to the vertices, so start, end and density do not matter
    // there. In the linear case from 0.2 to 0.9, depth 0.5 keeps (0.9 - 0.5) / 0.7, about 0.57 of
    // its colour. With the end at 2, the far plane still keeps half.
    struct Case {
        const char* name;
        DWORD mode, start, end, density, shade;
        Tolerance tolerance;
    } cases[] = {
        {"vertex fog", D3DFOG_NONE, f(0), f(1), f(1), D3DSHADE_GOURAUD, kVertex},
        {"vertex fog, flat", D3DFOG_NONE, f(0), f(1), f(1), D3DSHADE_FLAT, kVertex},
        {"linear table", D3DFOG_LINEAR, f(0.2f), f(0.9f), f(1), D3DSHADE_GOURAUD, kTable},
        {"linear table ending past the far plane", D3DFOG_LINEAR, f(0), f(2), f(1), D3DSHADE_GOURAUD, kTable},
        {"exponential table", D3DFOG_EXP, f(0), f(1), f(2.5f), D3DSHADE_GOURAUD, kTable},
        {"squared exponential table", D3DFOG_EXP2, f(0), f(1), f(1.5f), D3DSHADE_GOURAUD, kTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        scene_states(w).clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
        base_states(w);
        states(w, {{D3DRS_FOGENABLE, 1}, {D3DRS_FOGCOLOR, 0x80C0E0}, {D3DRS_FOGTABLEMODE, c.mode}, {D3DRS_FOGSTART, c.start},
                   {D3DRS_FOGEND, c.end}, {D3DRS_FOGDENSITY, c.density}, {D3DRS_SHADEMODE, c.shade}});
        w.primitive(D3DDP2OP_TRIANGLESTRIP, 2, 0);
        // Fog is not among the base states, so it is switched off here to keep it out of the next
        // case.
        states(w, {{D3DRS_FOGENABLE, 0}});
        const auto r = compare(w, v, c.tolerance, c.name);
        EXPECT_TRUE(r.ok) << r.describe();
        for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
        chip_.clear_faults();
    }
}

// In wireframe, edge flags choose the edges: each flagged edge one three-vertex primitive, in order.
TEST_F(Direct3DFixture, WireframeEdgeFlagsChooseTheEdges) {
    ASSERT_TRUE(start_d3d());
    // The x values 32, 4, 60, 60, 4 are enough to tell the five outer edges apart as pairs, for
    // instance {4, 60} along the top and {60, 4} along the bottom.
    const std::vector<TLVertex> fan = {tl(32, 24, 0.5f, ~0u), tl(4, 4, 0.5f, ~0u), tl(60, 4, 0.5f, ~0u), tl(60, 44, 0.5f, ~0u),
                                       tl(4, 44, 0.5f, ~0u)};
    // A fan of three triangles has five outer edges, one flag bit each: bit 0 from the centre to
    // the first corner, bits 1 to 3 round the rim, and bit 4 back to the centre. So 0x1F gives
    // five pairs and 0x10 only {4, 32}. The inner edges get no primitive. For a list entry, 0x500
    // leaves out the middle edge.
    struct Case {
        const char* name;
        std::function<void(Dp2Writer&)> draw;
        std::vector<std::array<float, 2>> firsts;  // the first two positions of each primitive, x of each
    } cases[] = {
        {"a fan without flags", [&](Dp2Writer& w) { w.triangle_fan_imm(0, 3, fan.data()); }, {}},
        {"a fan of three with every edge", [&](Dp2Writer& w) { w.triangle_fan_imm(0x1F, 3, fan.data()); },
         {{32, 4}, {4, 60}, {60, 60}, {60, 4}, {4, 32}}},
        {"a fan's closing edge alone", [&](Dp2Writer& w) { w.triangle_fan_imm(0x10, 3, fan.data()); }, {{4, 32}}},
        {"an entry's first and third edges", [](Dp2Writer& w) { w.indexed_triangle_list({{1, 2, 3, 0x500}}); }, {{4, 60}, {60, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        w.render_state(D3DRS_FILLMODE, D3DFILL_WIREFRAME).render_state(D3DRS_CULLMODE, D3DCULL_NONE);
        // Drops the packets of start-up and of the case before, so that those read below come from
        // this draw.
        chip_.clear_packets(0);
        c.draw(w);
        ASSERT_EQ(draw(w, fan).ddrval, D3D_OK);
        std::vector<std::array<float, 2>> firsts;
        // The edges can reach the chip in two forms, as 16-bit indices or as whole vertices inside
        // the packet. Both are reduced to the x values of the first two vertices, so a case does
        // not depend on the path taken.
        for (const auto& k : chip_.packets(0)) {
            // Vertices the context's internal buffer took are read in place, by index from the first.
            if (k.type == 3 && k.opcode == 0x2A && (k.body[1] & 0xF) == 10) {
                for (ULONG at = 0; at + 1 < (k.body[1] >> 16); at += 3) {
                    // Two indices share a dword, the even one in the low half. For the second
                    // primitive, at is 3: the first index is the high half of body[3] and the next
                    // the low half of body[4].
                    const ULONG a = (k.body[2 + at / 2] >> (16 * (at % 2))) & 0xFFFF, b = (k.body[2 + (at + 1) / 2] >> (16 * ((at + 1) % 2))) & 0xFFFF;
                    firsts.push_back({fan[a].x, fan[b].x});
                }
                continue;
            }
            if (k.type != 3 || k.opcode != 0x29 || (k.body[1] & 0xF) != 10) continue;
            // The high word of body[1] counts vertices, so the size of one follows from the length
            // after two leading dwords: a body of 26 with a count of 3 gives 8 dwords. Stepping by
            // three vertices moves to the next primitive.
            const size_t cdw = (k.body.size() - 2) / (k.body[1] >> 16);
            for (size_t at = 2; at < k.body.size(); at += 3 * cdw)
                firsts.push_back({std::bit_cast<float>(k.body[at]), std::bit_cast<float>(k.body[at + cdw])});
        }
        // Compares the order as well as the edges. An empty list means that no primitive of this
        // kind was sent.
        EXPECT_EQ(firsts, c.firsts);
    }
}

// Vertices from a vertex buffer, at an offset into it, draw what the same vertices from user memory draw.
TEST_F(Direct3DFixture, AVertexBufferDrawsAsUserMemoryDoes) {
    ASSERT_TRUE(start_d3d());
    const std::vector<TLVertex> v = {tl(3, 3, 0.5f, 0xFFFF0000), tl(60, 10, 0.5f, 0xFF00FF00), tl(12, 44, 0.5f, 0xFF0000FF),
                                     tl(50, 40, 0.5f, 0x80FFFFFF)};
    // The same commands are used for both draws. They begin with a clear, so the second picture
    // cannot inherit pixels from the first.
    Dp2Writer w(sizeof(TLVertex));
    scene_states(w).clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 64, 48}});
    w.render_state(D3DRS_CULLMODE, D3DCULL_NONE).primitive(D3DDP2OP_TRIANGLESTRIP, 2, 0);
    // Samples every third pixel both ways, 22 by 16 points, which is enough to compare two draws
    // of the same large triangles.
    auto picture = [&] {
        std::vector<DWORD> px;
        for (LONG y = 0; y < 48; y += 3)
            for (LONG x = 0; x < 64; x += 3) px.push_back(pixel(x, y));
        return px;
    };
    ASSERT_EQ(draw(w, v).ddrval, D3D_OK);
    // Read now, because the second draw goes to the same target and replaces the picture.
    const std::vector<DWORD> from_memory = picture();
    plat::dx::Surface* vb = nullptr;
    // The vertices start two places into the buffer, and those two places are not written. A
    // driver that ignored the offset would take its first corners from there.
    const DWORD offset = 2 * sizeof(TLVertex);
    ASSERT_EQ(dd_->create_buffer(DDSCAPS2_VERTEXBUFFER, offset + DWORD(v.size() * sizeof(TLVertex)), &vb), DD_OK);
    void* p = nullptr;
    ASSERT_EQ(dd_->lock_buffer(vb, 0, &p), DD_OK);
    std::memcpy(static_cast<uint8_t*>(p) + offset, v.data(), v.size() * sizeof(TLVertex));
    ASSERT_EQ(dd_->unlock_buffer(vb), DD_OK);
    plat::dx::Dp2Call call;
    // The call holds a pointer to the stream's bytes, so w has to stay alive and unchanged until
    // the draw returns.
    call.commands = &w.bytes();
    call.vertex_buffer = vb;
    call.vertex_offset = offset;
    call.vertex_count = DWORD(v.size());
    ASSERT_EQ(dd_->draw_primitives2(context_, call).ddrval, D3D_OK);
    EXPECT_EQ(picture(), from_memory);
    EXPECT_TRUE(std::any_of(from_memory.begin(), from_memory.end(), [](DWORD d) { return d != 0xFF000000; }));  // it drew
}

}  // namespace
}  // namespace cordix::testing
