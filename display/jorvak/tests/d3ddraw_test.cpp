// What DrawPrimitives2 draws on the chip model, pixel for pixel against the reference rasterizer:
// every primitive operation and the states the engine takes (shading, culling, fill modes, Z,
// blending, alpha test, specular), on 32- and 16-bit targets.
#include <functional>

#include "d3ddraw_fixture.h"

namespace jorvak::testing {
namespace {

using plat::dx::Dp2Writer, plat::dx::Tolerance;

// Channels may differ by one step where the engine and the reference round colours apart; pixels on
// an edge are owned alike (both snap to 1/16 and use the top-left rule), so no pixel may differ more.
constexpr Tolerance kSolid{1, 0, "colours round apart by one step; coverage is exact"};
// Points and lines become quads on this engine, the reference steps them pixel by pixel: a
// pre-transformed line's quad stops at its last vertex (that pixel is the next line's), and where the
// minor axis passes half a pixel the two may round to neighbouring pixels.
constexpr Tolerance kQuads{1, 10, "lines are quads: a pixel more or less at their ends and at half-pixel steps"};

// The vertices run clockwise on the 64 by 48 target at one depth, so the case outcomes rest on
// colour and coverage, not on Z.
const std::vector<TLVertex> kTriangle = {tl(4, 4, 0.5f, 0xFFFF0000), tl(60, 10, 0.5f, 0xFF00FF00), tl(20, 44, 0.5f, 0xFF0000FF)};
// A strip and fan of four triangles over the target.
const std::vector<TLVertex> kSix = {tl(2, 2, 0.5f, 0xFFFF0000),  tl(2, 40, 0.5f, 0xFF00FF00),  tl(20, 6, 0.5f, 0xFF0000FF),
                                    tl(22, 44, 0.5f, 0xFFFFFF00), tl(44, 4, 0.5f, 0xFF00FFFF), tl(60, 46, 0.5f, 0xFFFF00FF)};

// One row of the table: what to append to the stream, which vertices it draws from, and how far
// the result may stray from the reference.
struct Case {
    const char* name;
    // Called after the default states and the clear are in the writer, so it adds only its own
    // states and draws.
    std::function<void(Dp2Writer&)> stream;
    // The stream names these by index. It is empty for the immediate fan, which carries its
    // vertices inside the stream itself.
    std::vector<TLVertex> vertices;
    Tolerance tolerance;
};

// Adds nothing to the fixture but a suite name. Each test starts Direct3D itself because the
// 16-bit and stream tests need other start arguments.
class D3DDrawTest : public Direct3DFixture {};

// Each case runs in its own stream over the same background. The two culling cases complement each
// other: the strip's first triangle (2,2), (2,40), (20,6) runs counter-clockwise, and the strip
// rule flips every second triangle, so all four face the same way. Mode 3 (cull counter-clockwise)
// therefore leaves only the background, while mode 2 draws the whole strip.
TEST_F(D3DDrawTest, PrimitivesMatchTheReference) {
    ASSERT_TRUE(start_d3d());
    const std::vector<Case> cases = {
        {"list", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0); }, kTriangle, kSolid},
        {"strip", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLESTRIP, 4, 0); }, kSix, kSolid},
        {"fan", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLEFAN, 4, 0); }, kSix, kSolid},
        {"indexed-list", [](Dp2Writer& w) { w.indexed_triangle_list({{0, 1, 2, 0x700}, {2, 3, 4, 0x700}}); }, kSix, kSolid},
        {"indexed-strip", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLESTRIP, 1, {0, 1, 2, 3, 4}); }, kSix, kSolid},
        {"indexed-fan", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLEFAN, 0, {5, 0, 2, 4}); }, kSix, kSolid},
        {"indexed-list2", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLE2, 0, {0, 1, 2, 2, 1, 3, 3, 4, 5}); }, kSix, kSolid},
        {"fan-imm", [](Dp2Writer& w) { w.triangle_fan_imm(0, 4, kSix.data()); }, {}, kSolid},
        {"flat-strip",
         [](Dp2Writer& w) { w.render_state(D3DRS_SHADEMODE, 1).primitive(D3DDP2OP_TRIANGLESTRIP, 4, 0); }, kSix, kSolid},
        {"flat-fan", [](Dp2Writer& w) { w.render_state(D3DRS_SHADEMODE, 1).primitive(D3DDP2OP_TRIANGLEFAN, 4, 0); }, kSix, kSolid},
        {"cull-ccw", [](Dp2Writer& w) { w.render_state(D3DRS_CULLMODE, 3).primitive(D3DDP2OP_TRIANGLESTRIP, 4, 0); }, kSix, kSolid},
        {"cull-cw", [](Dp2Writer& w) { w.render_state(D3DRS_CULLMODE, 2).primitive(D3DDP2OP_TRIANGLESTRIP, 4, 0); }, kSix, kSolid},
        {"points", [](Dp2Writer& w) { w.points({{6, 0}}); }, kSix, kQuads},
        {"sized-points",
         [](Dp2Writer& w) { w.render_state_f(D3DRS_POINTSIZE, 3.0f).points({{6, 0}}).render_state_f(D3DRS_POINTSIZE, 1.0f); }, kSix,
         kQuads},
        {"flat-points", [](Dp2Writer& w) { w.render_state(D3DRS_SHADEMODE, 1).points({{6, 0}}); }, kSix, kQuads},
        {"lines", [](Dp2Writer& w) { w.primitive(D3DDP2OP_LINELIST, 3, 0); }, kSix, kQuads},
        {"indexed-lines", [](Dp2Writer& w) { w.indexed_line_list({{0, 5}, {4, 1}}).indexed(D3DDP2OP_INDEXEDLINESTRIP, 1, {0, 2, 4}); },
         kSix, kQuads},
        {"line-strip", [](Dp2Writer& w) { w.primitive(D3DDP2OP_LINESTRIP, 5, 0); }, kSix, kQuads},
        {"wireframe", [](Dp2Writer& w) { w.render_state(D3DRS_FILLMODE, 2).primitive(D3DDP2OP_TRIANGLELIST, 1, 0); }, kTriangle,
         {1, 12, "wireframe edges are quads along each edge: their ends may take a pixel more or less"}},
        {"point-fill", [](Dp2Writer& w) { w.render_state(D3DRS_FILLMODE, 1).primitive(D3DDP2OP_TRIANGLESTRIP, 4, 0); }, kSix, kQuads},
        {"specular",
         [](Dp2Writer& w) { w.render_state(D3DRS_SPECULARENABLE, 1).primitive(D3DDP2OP_TRIANGLELIST, 1, 0); },
         {tl(4, 4, 0.5f, 0xFF400000, 0x00004080), tl(60, 10, 0.5f, 0xFF004000, 0x00800000), tl(20, 44, 0.5f, 0xFF000040, 0x00408000)},
         kSolid},
        {"vertex-fog",
         [](Dp2Writer& w) {
             // Without a fog table the factor comes from the alpha of each vertex's specular
             // colour: 0xFF keeps the vertex colour, 0x00 gives pure fog colour. The vertices
             // below mix both ends with values between, so interpolation of the factor is compared
             // too.
             w.render_states({{D3DRS_FOGENABLE, {.dwState = 1}}, {D3DRS_FOGCOLOR, {.dwState = 0x804060}}})
                 .primitive(D3DDP2OP_TRIANGLESTRIP, 4, 0)
                 .render_state(D3DRS_FOGENABLE, 0);
         },
         {tl(2, 2, 0.5f, 0xFFFF0000, 0xFF000000), tl(2, 40, 0.5f, 0xFF00FF00, 0x00000000), tl(20, 6, 0.5f, 0xFF0000FF, 0x80000000),
          tl(22, 44, 0.5f, 0xFFFFFF00, 0x40000000), tl(44, 4, 0.5f, 0xFF00FFFF, 0xC0000000), tl(60, 46, 0.5f, 0xFFFF00FF, 0x20000000)},
         kSolid},
        {"blend",
         [](Dp2Writer& w) {
             // The first triangle is drawn opaque before blending is switched on, so the second,
             // starting at vertex 3, blends over both the triangle and the bare background.
             // Factors 5 and 6 are source alpha and its inverse: at alpha 0x40 about a quarter of
             // the new colour is added to three quarters of the old.
             w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0)
                 .render_states({{D3DRS_ALPHABLENDENABLE, {.dwState = 1}}, {D3DRS_SRCBLEND, {.dwState = 5}}, {D3DRS_DESTBLEND, {.dwState = 6}}})
                 .primitive(D3DDP2OP_TRIANGLELIST, 1, 3);
         },
         {kTriangle[0], kTriangle[1], kTriangle[2], tl(2, 30, 0.5f, 0x40FFFFFF), tl(62, 2, 0.5f, 0xC0FFFF00), tl(50, 46, 0.5f, 0x80000000)},
         kSolid},
        {"alpha-test",
         [](Dp2Writer& w) {
             // Function 7 passes alpha greater than or equal to the reference. Alpha climbs from
             // 0x00 at the first vertex to 0xFF at the other two, so the corner at (4,4) is cut
             // away about halfway along its edges, and a pixel at exactly 0x80 stays.
             w.render_states({{D3DRS_ALPHATESTENABLE, {.dwState = 1}}, {D3DRS_ALPHAFUNC, {.dwState = 7}}, {D3DRS_ALPHAREF, {.dwState = 0x80}}})
                 .primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
         },
         {tl(4, 4, 0.5f, 0x00FF0000), tl(60, 10, 0.5f, 0xFF00FF00), tl(20, 44, 0.5f, 0xFF0000FF)}, kSolid},
    };
    for (const Case& c : cases) {
        Dp2Writer w(sizeof(TLVertex));
        // The clear has to come before the case's draw. It also gives uncovered pixels a known
        // colour, so a stray pixel outside the primitive shows as a difference.
        plain(w).clear(D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
        c.stream(w);
        plat::dx::Comparison r = compare(w, c.vertices, c.tolerance, std::string("jorvak-") + c.name);
        EXPECT_TRUE(r.ok) << c.name << ": " << r.describe();
    }
    // Checked once after the loop, so it covers every case. The message calls front() only when
    // the check fails, that is when the list has an entry; gtest does not evaluate it otherwise.
    EXPECT_TRUE(chip().unmodelled().empty()) << chip().unmodelled().front();
}

// Z: two triangles through each other, drawn in both orders with each compare, after a Z clear.
TEST_F(D3DDrawTest, DepthMatchesTheReference) {
    ASSERT_TRUE(start_d3d());
    // The red triangle's depths are 0.1, 0.9 and 0.5, the green one's 0.8, 0.2 and 0.6, so which
    // of them is nearer changes across their overlap.
    const std::vector<TLVertex> v = {tl(2, 2, 0.1f, 0xFFFF0000), tl(62, 8, 0.9f, 0xFFFF0000), tl(10, 46, 0.5f, 0xFFFF0000),
                                     tl(60, 2, 0.8f, 0xFF00FF00), tl(4, 20, 0.2f, 0xFF00FF00), tl(56, 44, 0.6f, 0xFF00FF00)};
    // The compares are less, less-or-equal, greater, greater-or-equal and always. Against the
    // cleared depth of 0.75, "less" cuts off the red corner near 0.9, while "greater" keeps little
    // more than that corner.
    for (DWORD func : {2u, 4u, 5u, 7u, 8u})
        for (bool write : {true, false}) {
            Dp2Writer w(sizeof(TLVertex));
            // Both triangles go in one draw. With Z writes on, the green one is tested against the
            // depths red left behind; with writes off, both are tested against the cleared 0.75
            // alone.
            plain(w)
                .clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.75f, 0, {{0, 0, 64, 48}})
                .render_states({{D3DRS_ZENABLE, {.dwState = 1}}, {D3DRS_ZFUNC, {.dwState = func}},
                                {D3DRS_ZWRITEENABLE, {.dwState = write}}})
                .primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
            // Gives names such as "jorvak-z4w" for less-or-equal with writes and "jorvak-z4"
            // without.
            const std::string name = "jorvak-z" + std::to_string(func) + (write ? "w" : "");
            plat::dx::Comparison r = compare(w, v, kSolid, name);
            EXPECT_TRUE(r.ok) << name << ": " << r.describe();
        }
}

// Fog from the table, by depth: linear and the two exponentials over a strip that recedes.
TEST_F(D3DDrawTest, TableFogMatchesTheReference) {
    ASSERT_TRUE(start_d3d());
    // The table holds 64 depth steps: within a step the factor is the step's, where the reference
    // computes it at every depth.
    constexpr Tolerance kTable{8, 0, "the table's 64 depth steps against a factor at every depth"};
    // Nine columns of two vertices make 18 vertices, which is a strip of 16 triangles. Depth runs
    // from 0.05 at the left to 0.93 at the right, past both the fog start of 0.2 and the end of
    // 0.9, so the clamped ends of the linear ramp are drawn too.
    std::vector<TLVertex> v;
    for (int i = 0; i <= 8; ++i) {
        v.push_back(tl(float(i * 8), 2, 0.05f + 0.11f * float(i), 0xFFFFFFFF));
        v.push_back(tl(float(i * 8), 46, 0.05f + 0.11f * float(i), 0xFF2040C0));
    }
    // Mode 3 is linear and uses start and end; 1 and 2 are the exponential and squared
    // exponential, which use the density. At depth 0.6 the share of the vertex colour left is (0.9
    // - 0.6) / 0.7 = 0.43 for linear, exp(-0.9) = 0.41 for mode 1 and exp(-0.81) = 0.44 for mode
    // 2.
    for (DWORD mode : {3u, 1u, 2u}) {
        Dp2Writer w(sizeof(TLVertex));
        plain(w)
            .clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 64, 48}})
            .render_states({{D3DRS_FOGENABLE, {.dwState = 1}}, {D3DRS_FOGCOLOR, {.dwState = 0x40FF80}},
                            {D3DRS_FOGTABLEMODE, {.dwState = mode}}})
            .render_state_f(D3DRS_FOGSTART, 0.2f)
            .render_state_f(D3DRS_FOGEND, 0.9f)
            .render_state_f(D3DRS_FOGDENSITY, 1.5f)
            .primitive(D3DDP2OP_TRIANGLESTRIP, 16, 0)
            .render_states({{D3DRS_FOGENABLE, {.dwState = 0}}, {D3DRS_FOGTABLEMODE, {.dwState = 0}}});
        const std::string name = "jorvak-table-fog" + std::to_string(mode);
        plat::dx::Comparison r = compare(w, v, kTable, name);
        EXPECT_TRUE(r.ok) << name << ": " << r.describe();
    }
}

// A 16-bit target: 5-6-5 colours, clears converted to them.
TEST_F(D3DDrawTest, SixteenBitTargetMatchesTheReference) {
    ASSERT_TRUE(start_d3d(16));
    Dp2Writer w(sizeof(TLVertex));
    // The clear colour 0x406080 becomes 8, 24, 16 in 5-6-5, or 0x4310. The opaque fan comes first
    // so that the blended triangle has to read 16-bit colours back from the target.
    plain(w)
        .clear(D3DCLEAR_TARGET, 0xFF406080, 1.0f, 0, {{0, 0, 64, 48}})
        .primitive(D3DDP2OP_TRIANGLEFAN, 4, 0)
        .render_states({{D3DRS_ALPHABLENDENABLE, {.dwState = 1}}, {D3DRS_SRCBLEND, {.dwState = 5}}, {D3DRS_DESTBLEND, {.dwState = 6}}})
        .primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    std::vector<TLVertex> v = kSix;
    // Vertex 0 is shared by the fan and the blended triangle. The fan ignores its alpha because
    // blending is still off; in the triangle, alpha rises from about half here to full at vertices
    // 1 and 2.
    v[0].diffuse = 0x80FFFFFF;
    plat::dx::Comparison r = compare(w, v, kSolid, "jorvak-16bpp");
    EXPECT_TRUE(r.ok) << r.describe();
}

// The newer interface: a shader's vertex format, stream 0 from the call's vertices, and draws from
// it, indexed ones from an index buffer.
TEST_F(D3DDrawTest, StreamDrawsMatchTheReference) {
    ASSERT_TRUE(start_d3d(32, 64, 48, true, 4));
    plat::dx::Surface* indices = nullptr;
    ASSERT_EQ(dd_->create_buffer(DDSCAPS2_INDEXBUFFER, 64, &indices), DD_OK);
    // The draws name the index buffer by its surface handle, so the driver needs a record of it
    // before the first stream runs.
    ASSERT_EQ(dd_->create_surface_ex(indices), DD_OK);
    void* p = nullptr;
    ASSERT_EQ(dd_->lock_buffer(indices, 0, &p), DD_OK);
    // Three triangles of 16-bit indices, 18 bytes of the 64 in the buffer.
    const WORD idx[] = {0, 1, 2, 1, 3, 2, 5, 4, 3};
    std::memcpy(p, idx, sizeof idx);
    ASSERT_EQ(dd_->unlock_buffer(indices), DD_OK);
    const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
    // The layout must follow the vertex format: position with rhw, then the diffuse colour, 20
    // bytes in all. There is no specular field, unlike the format's usual TLVertex companion.
    struct V {
        float x, y, z, rhw;
        DWORD c;
    };
    std::vector<V> v;
    for (const TLVertex& t : kSix) v.push_back({t.x, t.y, t.z, 1, t.diffuse});
    struct Draw {
        const char* name;
        std::function<void(Dp2Writer&)> stream;
    };
    // The older draw operations count in vertices and indices, the "2" forms take byte offsets. So
    // the fan's offset of sizeof(V) means it starts at vertex 1, and its three triangles use
    // vertices 1 to 5.
    const std::vector<Draw> draws = {
        {"draw-list", [](Dp2Writer& w) { w.draw_primitive(D3DPT_TRIANGLELIST, 0, 2); }},
        {"draw-strip", [](Dp2Writer& w) { w.draw_primitive(D3DPT_TRIANGLESTRIP, 1, 3); }},
        {"draw2-fan", [](Dp2Writer& w) { w.draw_primitive2(D3DPT_TRIANGLEFAN, sizeof(V), 3); }},
        {"indexed", [&](Dp2Writer& w) { w.set_indices(indices->more.dwSurfaceHandle, 2).draw_indexed_primitive({D3DPT_TRIANGLELIST, 0, 0, 6, 0, 3}); }},
        {"indexed2", [&](Dp2Writer& w) {
             // The start offset of 6 is in bytes: it skips three WORD indices, the first triangle,
             // and the two triangles drawn end exactly at index 9.
             w.set_indices(indices->more.dwSurfaceHandle, 2).draw_indexed_primitive2({D3DPT_TRIANGLELIST, 0, 0, 6, 6, 2});
         }},
    };
    for (const Draw& d : draws) {
        Dp2Writer w(sizeof(V));
        // The vertex format and the stream source have to be set before the draw, which takes both
        // its layout and its data from them.
        plain(w).clear(D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}}).set_vertex_shader(fvf).set_stream_source_um(0, sizeof(V));
        d.stream(w);
        // Read before compare, which runs the stream. The count must rise, because two pictures
        // showing only the background would also match.
        const unsigned before = chip().primitives3d();
        plat::dx::Comparison r = compare(w, {}, kSolid, std::string("jorvak-") + d.name, {}, fvf, v.data(), DWORD(v.size()), {indices});
        EXPECT_TRUE(r.ok) << d.name << ": " << r.describe();
        EXPECT_GT(chip().primitives3d(), before) << d.name;
    }
}

// The tolerances are tight enough to see one broken rule of the reference.
TEST_F(D3DDrawTest, ComparisonCatchesABrokenRule) {
    ASSERT_TRUE(start_d3d());
    struct Broken {
        const char* name;
        // Passed to the reference, not to the engine, so the engine's correct picture is held
        // against a wrong one.
        plat::dx::reference::Breaks breaks;
        std::function<void(Dp2Writer&)> stream;
    };
    const std::vector<Broken> cases = {
        {"broken-fill", {.fill_convention = true}, [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLESTRIP, 4, 0); }},
        {"broken-blend", {.blend_factor = true},
         [](Dp2Writer& w) {
             w.render_states({{D3DRS_ALPHABLENDENABLE, {.dwState = 1}}, {D3DRS_SRCBLEND, {.dwState = 5}}, {D3DRS_DESTBLEND, {.dwState = 6}}})
                 .primitive(D3DDP2OP_TRIANGLESTRIP, 4, 0);
         }},
    };
    std::vector<TLVertex> v = kSix;
    // Keeps the colours and sets every alpha to 0x60, so 0xFFFF0000 becomes 0x60FF0000. Source and
    // destination then weigh about 0.38 and 0.62; at full alpha the destination would drop out and
    // a wrong factor could go unseen.
    for (TLVertex& t : v) t.diffuse = (t.diffuse & 0xFFFFFF) | 0x60000000;
    for (const Broken& c : cases) {
        Dp2Writer w(sizeof(TLVertex));
        plain(w).clear(D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
        c.stream(w);
        // The same tolerance as the solid cases above is used, since it is that tolerance which is
        // on trial here.
        EXPECT_FALSE(compare(w, v, kSolid, std::string("jorvak-") + c.name, c.breaks).ok) << c.name;
    }
}

}  // namespace
}  // namespace jorvak::testing
