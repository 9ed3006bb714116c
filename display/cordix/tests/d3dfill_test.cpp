// Fill modes on the chip's own paths: triangles of transformed, flat-shaded streams in wireframe and
// point fill as one primitive a packet with the provoking vertex set before each, and the indexed
// and inline line lists of DrawPrimitives2 drawn as point lists in point fill; each judged against
// the reference.
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "d3d_fixture.h"
#include "d3d_matrices.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;

class Direct3DFill : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d(32, 64, 48, 0));
    }
    void expect_no_faults() {
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
        chip_.clear_faults();
    }
    // The driver's picture of `drawn` against the reference's of `expected` (vertices of their own).
    plat::dx::Comparison compare_two(const Dp2Writer& drawn, const std::vector<TLVertex>& v, const Dp2Writer& expected,
                                     const std::vector<TLVertex>& ev, const std::string& name) {
        plat::dx::compare_pictures_into("cordix");
        plat::dx::Surface view = locked_view(target_);
        const plat::dx::reference::Image target = plat::dx::reference::image_of(view);
        std::vector<uint8_t> before(target.bits, target.bits + size_t(target.pitch) * target.height);
        EXPECT_EQ(dd_->unlock(target_), DD_OK);
        EXPECT_EQ(draw(drawn, v).ddrval, D3D_OK);
        view = locked_view(target_);
        plat::dx::reference::Image ref = target;
        ref.bits = before.data();
        plat::dx::reference::Rasterizer r(ref);
        r.interface_version = context_->version;
        EXPECT_EQ(r.execute(expected.bytes(), ev.data(), DWORD(ev.size()), D3DFVF_TLVERTEX), D3D_OK);
        const auto c = plat::dx::compare_images(plat::dx::reference::image_of(view), ref, {0, 0, "exact: one pixel a point"}, name);
        EXPECT_EQ(dd_->unlock(target_), DD_OK);
        return c;
    }
};

// In point fill, indexed line lists (the second form adding its start vertex) and inline lines draw
// each vertex they name as a point: one point list, no wait word after it, the points where the
// reference puts a point list of the same vertices.
TEST_F(Direct3DFill, LineListsInPointFillAreAPointList) {
    const std::vector<TLVertex> v = scattered(12);
    const std::vector<WORD> named = {0, 5, 7, 2, 11, 3, 9, 4};
    std::vector<TLVertex> inline_vertices;
    for (const WORD i : named) inline_vertices.push_back(v[i]);
    const struct Case {
        const char* name;
        std::function<void(Dp2Writer&)> f;
        std::vector<WORD> points;  // the vertices the reference draws as points
    } cases[] = {
        {"indexed line list",
         [&](Dp2Writer& w) {
             std::vector<D3DHAL_DP2INDEXEDLINELIST> l;
             for (size_t i = 0; i < named.size(); i += 2) l.push_back({named[i], named[i + 1]});
             w.indexed_line_list(l);
         },
         named},
        {"second form, start vertex 2",
         [&](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDLINELIST2, 2, {0, 3, 5, 7, 1, 9}); },
         {2, 5, 7, 9, 3, 11}},
        {"inline lines", [&](Dp2Writer& w) { w.line_list_imm(WORD(inline_vertices.size() / 2), inline_vertices.data()); }, named},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        w.clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_FILLMODE, {.dwState = D3DFILL_POINT}}});
        scene_states(w);
        c.f(w);
        Dp2Writer e;
        e.clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 64, 48}});
        e.render_states({{D3DRS_ZENABLE, {.dwState = 0}}});
        scene_states(e);
        std::vector<D3DHAL_DP2POINTS> runs;
        for (const WORD p : c.points) runs.push_back({1, p});
        e.command(D3DDP2OP_POINTS, WORD(runs.size()), runs.data(), sizeof(D3DHAL_DP2POINTS) * runs.size());
        chip_.clear_packets(0);
        const auto r = compare_two(w, v, e, v, c.name);
        EXPECT_TRUE(r.ok) << r.describe();
        size_t lists = 0, lines = 0, waits = 0;
        bool after = false;  // the last drawing packet was the point list
        for (const auto& p : chip_.packets(0)) {
            if (p.type == 3 && p.opcode == 0x29) {
                lists += (p.body[1] & 0xF) == 1;
                lines += (p.body[1] & 0xF) == 2;
                after = (p.body[1] & 0xF) == 1;
            }
            waits += after && p.type == 0 && p.first_register == 0x5C8 * 4;
        }
        EXPECT_EQ(lists, 1u);
        EXPECT_EQ(lines, 0u);
        EXPECT_EQ(waits, 0u) << "points need no wait word";
        expect_no_faults();
    }
}

// Model-space vertices of a small mesh, each with its own colour.
struct V {
    float x, y, z;
    DWORD c;
};
const std::vector<V> kMesh = {{-1, -0.8f, 0, 0xFFFF2020}, {0.1f, -0.9f, 0.3f, 0xFF20FF20}, {-0.7f, 0.2f, -0.2f, 0xFF2020FF},
                              {0.5f, 0.1f, 0.1f, 0xFFFFFF20}, {-0.2f, 0.9f, 0.2f, 0xFF20FFFF}, {0.9f, 0.8f, -0.3f, 0xFFFF20FF},
                              {1.1f, -0.4f, 0, 0xFFC08040}};

// Transformed, flat-shaded triangles in wireframe and point fill take three packets of one primitive
// each, the provoking vertex sent before each (0, 2, 1; fans 1, 0, 2) and the wait word after, so
// that every edge and corner has the triangle's flat colour: exactly the reference's, from the call's
// memory and from a vertex buffer read by the processor.
TEST_F(Direct3DFill, FlatTransformedTrianglesTakeTheirFlatColours) {
    plat::dx::Surface* vb = buffer(DDSCAPS2_VERTEXBUFFER, kMesh.data(), DWORD(sizeof(V) * kMesh.size()));
    const struct Case {
        const char* name;
        DWORD prim, count, fill;
        bool buffered;
    } cases[] = {
        {"wire list", D3DPT_TRIANGLELIST, 2, D3DFILL_WIREFRAME, false}, {"wire strip", D3DPT_TRIANGLESTRIP, 5, D3DFILL_WIREFRAME, true},
        {"wire fan", D3DPT_TRIANGLEFAN, 5, D3DFILL_WIREFRAME, false},    {"point strip", D3DPT_TRIANGLESTRIP, 5, D3DFILL_POINT, false},
        {"point fan", D3DPT_TRIANGLEFAN, 4, D3DFILL_POINT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(V));
        w.clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_SHADEMODE, {.dwState = D3DSHADE_FLAT}}, {D3DRS_SPECULARENABLE, {.dwState = 0}},
                         {D3DRS_DITHERENABLE, {.dwState = 0}}, {D3DRS_LIGHTING, {.dwState = 0}}, {D3DRS_FILLMODE, {.dwState = c.fill}}});
        scene_states(w);
        w.set_transform(D3DTRANSFORMSTATE_WORLD, turn(0.3f, 1.2f))
            .set_transform(D3DTRANSFORMSTATE_VIEW, translation(0, 0, 2.8f))
            .set_transform(D3DTRANSFORMSTATE_PROJECTION, perspective());
        w.set_vertex_shader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        if (c.buffered) w.set_stream_source(0, vb->more.dwSurfaceHandle, sizeof(V));
        else w.set_stream_source_um(0, sizeof(V));
        w.draw_primitive(c.prim, 0, c.count);
        chip_.clear_packets(0);
        const auto r = compare_fvf(w, D3DFVF_XYZ | D3DFVF_DIFFUSE, kMesh.data(), DWORD(kMesh.size()), {0, 0, "exact"}, c.name, {}, {},
                                   {vb});
        EXPECT_TRUE(r.ok) << r.describe();
        // The primitives in order, each with the provoking vertex last sent and a wait after it.
        std::vector<uint32_t> provoking;
        uint32_t setup = ~0u;
        size_t unwaited = 0;
        bool open = false;
        for (const auto& p : chip_.packets(0)) {
            if (p.type == 0 && p.first_register == 0x713 * 4) setup = p.body[0];
            if (p.type == 0 && p.first_register == 0x5C8 * 4) open = false;
            if (p.type != 3 || p.opcode != 0x29 || (p.body[1] & 0xF) < 9) continue;
            EXPECT_EQ(p.body[1] & 0xFFFF00FF, 0x300B0u | (c.fill == D3DFILL_WIREFRAME ? 10 : 9)) << "one primitive a packet";
            unwaited += open;
            open = true;
            provoking.push_back((setup >> 6) & 3);
        }
        unwaited += open;
        EXPECT_EQ(provoking.size(), 3 * size_t(c.count));
        const std::vector<uint32_t> per = c.prim == D3DPT_TRIANGLEFAN ? std::vector<uint32_t>{1, 0, 2} : std::vector<uint32_t>{0, 2, 1};
        for (size_t i = 0; i < provoking.size(); ++i) EXPECT_EQ(provoking[i], per[i % 3]) << "primitive " << i;
        EXPECT_EQ(unwaited, 0u);
        expect_no_faults();
    }
}

}  // namespace
}  // namespace cordix::testing
