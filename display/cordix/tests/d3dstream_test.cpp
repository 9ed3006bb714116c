/*
 * Runs vertex-stream draw commands through the driver on a simulated chip and checks the outcome
 * in three ways. Valid draws must give the reference rasterizer's picture, invalid ones must fail
 * with the right code and without drawing, and a long strip is checked from the packets the chip
 * received. The tests write their commands with Dp2Writer, and the first two begin each case with
 * the same opening, so a case holds only the draw it is about. Packet records and faults stay in
 * the shared chip model, so the tests clear them around a case to keep it from being judged by
 * another's.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "d3d_fixture.h"
#include "plat/dx_draw_cases.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::Tolerance;
using plat::dx::cases::kStreamVertices;

// Both limits are zero, so the two pictures must be equal.
constexpr Tolerance kExact{0, 0, "the chip's rules are the reference's"};

// Adds only the common opening; the surfaces, the buffer helpers and the comparison come from the
// bases.
class Direct3DStreams : public plat::dx::cases::StreamDraws<Direct3DFixture> {
protected:
    // The stream opening every case: cleared, plain states, the vertices' FVF as the shader, stream 0
    // on the call's memory.
    static void opening(Dp2Writer& w) {
        scene_states(w).clear(D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
        // With Z off, overlapping triangles are settled by drawing order alone, and with culling
        // off a triangle is drawn whichever way its corners wind.
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_SHADEMODE, {.dwState = D3DSHADE_GOURAUD}}, {D3DRS_DITHERENABLE, {.dwState = 0}},
                         {D3DRS_SPECULARENABLE, {.dwState = 0}}, {D3DRS_FILLMODE, {.dwState = D3DFILL_SOLID}}});
        // The stream source is only a default: a case that calls set_stream_source for stream 0
        // afterwards replaces it.
        w.set_vertex_shader(D3DFVF_TLVERTEX).set_stream_source_um(0, sizeof(TLVertex));
    }
};

// Every draw of the newer interface draws what the reference draws from the same streams.
TEST_F(Direct3DStreams, StreamDrawsMatchTheReference) {
    // The two leading 9s lie outside the eight vertices, so a draw that ignored its start index of
    // 2 would not pass. From there, four fan triangles use six entries: 0, 1, 2, 3, 4, 1.
    plat::dx::Surface* i16 = indices16({9, 9, 0, 1, 2, 3, 4, 1});
    // The first five entries serve the plain strip. The last three need more than 16 bits and name
    // real vertices only once the negative base is added.
    plat::dx::Surface* i32 = indices32({5, 6, 7, 1, 2, 0x10000 + 3, 0x10000, 0x10000 + 4});
    plat::dx::Surface* vb = buffer(DDSCAPS2_VERTEXBUFFER, kStreamVertices.data(), DWORD(kStreamVertices.size() * sizeof(TLVertex)));
    struct Case {
        const char* name;
        std::function<void(Dp2Writer&)> draw;
    } cases[] = {
        {"triangle list", [](Dp2Writer& w) { w.draw_primitive(D3DPT_TRIANGLELIST, 5, 1); }},
        {"triangle fan", [](Dp2Writer& w) { w.draw_primitive(D3DPT_TRIANGLEFAN, 0, 4); }},
        {"triangle strip", [](Dp2Writer& w) { w.draw_primitive(D3DPT_TRIANGLESTRIP, 1, 5); }},
        {"line strip", [](Dp2Writer& w) { w.draw_primitive(D3DPT_LINESTRIP, 1, 3); }},
        {"line list", [](Dp2Writer& w) { w.draw_primitive(D3DPT_LINELIST, 2, 3); }},
        {"point list", [](Dp2Writer& w) { w.draw_primitive(D3DPT_POINTLIST, 0, 8); }},
        {"first vertex in bytes", [](Dp2Writer& w) { w.draw_primitive2(D3DPT_TRIANGLEFAN, 0, 3); }},
        {"clipped fan", [](Dp2Writer& w) { w.clipped_triangle_fan(0, 0xFF, 4); }},
        {"16-bit indices from the third", [i16](Dp2Writer& w) {
             w.set_indices(i16->more.dwSurfaceHandle, 2).draw_indexed_primitive({D3DPT_TRIANGLEFAN, 0, 0, 5, 2, 4});
         }},
        {"32-bit indices", [i32](Dp2Writer& w) {
             w.set_indices(i32->more.dwSurfaceHandle, 4).draw_indexed_primitive({D3DPT_TRIANGLESTRIP, 0, 0, 8, 0, 3});
         }},
        {"a negative base in bytes", [i32](Dp2Writer& w) {
             // Base and start are in bytes here: 20 bytes is entry 5, and the base takes 0x10000
             // vertices off, so 0x10003, 0x10000 and 0x10004 become vertices 3, 0 and 4. The INT
             // cast keeps the product signed; sizeof alone would make it unsigned.
             w.set_indices(i32->more.dwSurfaceHandle, 4)
                 .draw_indexed_primitive2({D3DPT_TRIANGLELIST, -0x10000 * INT(sizeof(TLVertex)), 0, 8, 20, 1});
         }},
        {"a vertex buffer's stream", [vb](Dp2Writer& w) {
             // The same draw as the plain triangle strip, vertices 1 to 7, but fetched from a
             // surface instead of the call's memory.
             w.set_stream_source(0, vb->more.dwSurfaceHandle, sizeof(TLVertex)).draw_primitive(D3DPT_TRIANGLESTRIP, 1, 5);
         }},
        // The chip draws a triangle's edges from another corner than the reference does: the cases
        // take triangles whose edges meet only at their corners, where the order shows no difference.
        {"wireframe strip", [](Dp2Writer& w) {
             w.render_state(D3DRS_FILLMODE, D3DFILL_WIREFRAME).draw_primitive(D3DPT_TRIANGLESTRIP, 1, 2);
         }},
        {"points of indexed triangles", [i16](Dp2Writer& w) {
             w.render_state(D3DRS_FILLMODE, D3DFILL_POINT).set_indices(i16->more.dwSurfaceHandle, 2);
             w.draw_indexed_primitive({D3DPT_TRIANGLEFAN, 0, 0, 5, 2, 4});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        opening(w);
        c.draw(w);
        // The commands name the index and vertex buffers only by handle, so the surfaces are
        // passed along with them.
        const auto r = compare_fvf(w, D3DFVF_TLVERTEX, kStreamVertices.data(), DWORD(kStreamVertices.size()), kExact, c.name, {}, {}, {i16, i32, vb});
        EXPECT_TRUE(r.ok) << r.describe();
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
        // Faults are cleared here so that the next case does not report them again under its own
        // name.
        chip_.clear_faults();
    }
}

// A draw that names a vertex or an index outside its buffer is refused at its command, before it
// writes anything; so are formats and strides the device cannot take.
TEST_F(Direct3DStreams, DrawsOutsideTheirBuffersAreRefused) {
    plat::dx::Surface* i16 = indices16({0, 1, 2, 8});
    // Four bytes short of three vertices: the third one starts inside the buffer but does not end
    // there.
    plat::dx::Surface* small = buffer(DDSCAPS2_VERTEXBUFFER, kStreamVertices.data(), DWORD(3 * sizeof(TLVertex) - 4));
    // In the wrapping case a strip of 0xFFFFFFFF triangles needs two more vertices than that,
    // which is 1 in 32 bits; a range check done in that width would let it through.
    struct Case {
        const char* name;
        std::function<void(Dp2Writer&)> draw;
        HRESULT hr;
    } cases[] = {
        {"vertices past the stream", [](Dp2Writer& w) { w.draw_primitive(D3DPT_TRIANGLELIST, 6, 1); }, D3DERR_COMMAND_UNPARSED},
        {"a count that wraps", [](Dp2Writer& w) { w.draw_primitive(D3DPT_TRIANGLESTRIP, 1, 0xFFFFFFFF); }, D3DERR_COMMAND_UNPARSED},
        {"an unknown primitive type", [](Dp2Writer& w) { w.draw_primitive(7, 0, 1); }, D3DERR_COMMAND_UNPARSED},
        {"an index equal to the vertex count", [i16](Dp2Writer& w) {
             // Starts at entry 1 and so reads 1, 2, 8; with eight vertices the highest valid index
             // is 7.
             w.set_indices(i16->more.dwSurfaceHandle, 2).draw_indexed_primitive({D3DPT_TRIANGLELIST, 0, 0, 9, 1, 1});
         }, D3DERR_COMMAND_UNPARSED},
        {"a base that moves an index out", [i16](Dp2Writer& w) {
             // Entries 0, 1, 2 are valid by themselves, but base 6 makes them 6, 7, 8.
             w.set_indices(i16->more.dwSurfaceHandle, 2).draw_indexed_primitive({D3DPT_TRIANGLELIST, 6, 0, 9, 0, 1});
         }, D3DERR_COMMAND_UNPARSED},
        {"indices past the index buffer", [i16](Dp2Writer& w) {
             // Needs entries 2, 3 and 4 of a list that has four.
             w.set_indices(i16->more.dwSurfaceHandle, 2).draw_indexed_primitive({D3DPT_TRIANGLELIST, 0, 0, 9, 2, 1});
         }, D3DERR_COMMAND_UNPARSED},
        {"a first index far past the buffer", [i16](Dp2Writer& w) {
             w.set_indices(i16->more.dwSurfaceHandle, 2).draw_indexed_primitive2({D3DPT_TRIANGLELIST, 0, 0, 9, 0xFFFFFFF0, 1});
         }, D3DERR_COMMAND_UNPARSED},
        {"a buffer too short for its last vertex", [small](Dp2Writer& w) {
             w.set_stream_source(0, small->more.dwSurfaceHandle, sizeof(TLVertex)).draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
         }, D3DERR_COMMAND_UNPARSED},
        // The render target's memory is the chip's: its address is nothing the processor may read.
        {"the render target as the index buffer", [t = target_](Dp2Writer& w) {
             // A member cannot be captured by name, so the lambda keeps its own copy of the
             // pointer.
             w.set_indices(t->more.dwSurfaceHandle, 2).draw_indexed_primitive({D3DPT_TRIANGLELIST, 0, 0, 9, 0, 1});
         }, D3DERR_COMMAND_UNPARSED},
        {"the render target as the vertex buffer", [t = target_](Dp2Writer& w) {
             w.set_stream_source(0, t->more.dwSurfaceHandle, sizeof(TLVertex)).draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
         }, D3DERR_COMMAND_UNPARSED},
        {"an index stride of three", [](Dp2Writer& w) { w.set_indices(1, 3); }, D3DERR_INVALIDCALL},
        {"a declared vertex shader", [](Dp2Writer& w) { w.set_vertex_shader(3); }, D3DERR_INVALIDCALL},
        {"four blend weights", [](Dp2Writer& w) { w.set_vertex_shader(D3DFVF_XYZB4 | D3DFVF_DIFFUSE); }, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        opening(w);
        // Taken after the opening, so an error offset below it would mean that one of the
        // opening's commands was refused instead of the case's.
        const DWORD at = DWORD(w.bytes().size());
        c.draw(w);
        chip_.clear_packets(0);
        const auto r = draw(w, kStreamVertices);
        EXPECT_EQ(r.ddrval, c.hr);
        if (c.hr == D3DERR_COMMAND_UNPARSED) {
            // The failing command is the last one written; a SETINDICES before it moved the pointer on.
            EXPECT_GE(r.error_offset, at);
        }
        size_t drawn = 0;
        // The opening has been carried out by the time the case is refused, so packets may be
        // there; those whose second word ends in 8 are not counted as draws.
        for (const auto& k : chip_.packets(0)) drawn += k.type == 3 && k.opcode == 0x29 && (k.body[1] & 0xF) != 8;
        EXPECT_EQ(drawn, 0u);
    }
}

// A strip longer than one packet carries on in the next: every triangle drawn once, in order.
TEST_F(Direct3DStreams, ALongStripKeepsItsTrianglesAcrossPackets) {
    std::vector<TLVertex> v;
    // The colour carries the vertex number, which fits its low 24 bits. Vertex 7 is at x 7, y 3 +
    // 4 = 7 with colour 0xFF000007; x stays below 60 and y below 44.
    for (int i = 0; i < 3000; ++i) v.push_back(tl(float(i % 60), float((i / 2) % 40 + (i & 1) * 4), 0.5f, 0xFF000000u | DWORD(i)));
    Dp2Writer w(sizeof(TLVertex));
    // 2998 triangles take all 3000 vertices, since a strip needs two more than it has triangles.
    w.set_vertex_shader(D3DFVF_TLVERTEX).set_stream_source_um(0, sizeof(TLVertex)).draw_primitive(D3DPT_TRIANGLESTRIP, 0, 2998);
    chip_.clear_packets(0);
    ASSERT_EQ(draw(w, v).ddrval, D3D_OK);
    std::vector<DWORD> triangles;  // each triangle's vertices by their colours, in the chip's order
    size_t packets = 0;
    for (const auto& k : chip_.packets(0)) {
        if (k.type != 3 || k.opcode != 0x29 || (k.body[1] & 0xF) != 6) continue;
        ++packets;
        // The high half of the second word is the vertex count; the words after the first two,
        // divided by it, give the size of one vertex.
        const size_t cdw = (k.body.size() - 2) / (k.body[1] >> 16), n = k.body[1] >> 16;
        // A packet of n vertices holds n - 2 triangles, each recorded by its first vertex, whose
        // colour follows four position words. After a packet of 100 vertices (triangles 0 to 97)
        // the next must therefore begin again at vertex 98.
        for (size_t i = 0; i + 2 < n; ++i) triangles.push_back(k.body[2 + cdw * i + 4] & 0xFFFFFF);
    }
    // Had everything fitted in one packet, the test would say nothing about the carry-over.
    EXPECT_GT(packets, 1u);
    ASSERT_EQ(triangles.size(), 2998u);
    // A triangle lost or repeated at a packet's edge would shift all later numbers. Only first
    // vertices are compared, so the winding is not checked here.
    for (DWORD i = 0; i < 2998; ++i) ASSERT_EQ(triangles[i], i);
}

}  // namespace
}  // namespace cordix::testing
