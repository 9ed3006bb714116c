// The newer interface's streams: stream 0 in user memory or in a vertex buffer, 16- and 32-bit index
// buffers, the draws from them against the reference, and the draws that name vertices or indices
// outside their buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "d3d_fixture.h"

namespace fenwyr::testing {
namespace {

using plat::dx::Dp2Writer;

// A hub and a rim around it, clockwise from the top left, then three inside.
const std::vector<TLVertex> kVertices = {
    tl(32, 20, 0.3f, 0xFFF0F0F0), tl(3, 2, 0.1f, 0xFFE02020),    tl(61, 3, 0.5f, 0xFF20E020), tl(62, 45, 0.8f, 0xFF2020E0),
    tl(2, 46, 0.6f, 0xC0E0E020),  tl(12, 28, 0.4f, 0xFF30B0F0), tl(24, 8, 0.4f, 0xFFB03080),  tl(44, 38, 0.4f, 0xFF909090),
};
// 32 bytes. The cases below rely on it, such as the start whose byte offset comes to exactly 2^32.
constexpr DWORD kStride = sizeof(TLVertex);

class Direct3DStreams : public Direct3D8Fixture {
protected:
    plat::dx::Surface* indices16(const std::vector<WORD>& i) { return buffer(DDSCAPS2_INDEXBUFFER, i.data(), DWORD(2 * i.size())); }
    plat::dx::Surface* indices32(const std::vector<DWORD>& i) { return buffer(DDSCAPS2_INDEXBUFFER, i.data(), DWORD(4 * i.size())); }
    // Takes a size in bytes rather than a count of vertices, so that a test can end the buffer in
    // the middle of a vertex.
    plat::dx::Surface* vertices(DWORD cj) { return buffer(DDSCAPS2_VERTEXBUFFER, kVertices.data(), cj); }
    // Pixels of the target away from the clear colour.
    unsigned drawn() {
        unsigned n = 0;
        for (LONG y = 0; y < 48; ++y)
            for (LONG x = 0; x < 64; ++x) n += pixel(x, y) != 0x00203040u;
        return n;
    }
    // Puts stream 0 on the call's own vertices. A case that wants another binding sets it
    // afterwards, and the next case's opening() puts this one back.
    static void opening(Dp2Writer& w) {
        base(w);
        w.set_vertex_shader(D3DFVF_TLVERTEX).set_stream_source_um(0, kStride);
    }
};

// Each draw from the streams draws what the reference draws: every primitive type, starts given in
// vertices and in bytes, indices at either width from any byte of their buffer, 32-bit indices far
// from 0 under a base that brings them back, stream 0 in a vertex buffer.
TEST_F(Direct3DStreams, StreamDrawsMatchTheReference) {
    // Only 0 to 5 are named from the third entry to the eighth, so draws starting there can state
    // six vertices.
    plat::dx::Surface* i16 = indices16({7, 3, 0, 1, 2, 3, 4, 5, 1});
    // The first five entries are vertices 5, 6, 7, 1 and 2 with 0x20000 added, and need a base of
    // -0x20000. The last three are plain vertex numbers for a draw with base 0.
    plat::dx::Surface* i32 = indices32({0x20005, 0x20006, 0x20007, 0x20001, 0x20002, 6, 7, 5});
    plat::dx::Surface* vb = vertices(DWORD(kVertices.size() * kStride));
    const DWORD h16 = i16->more.dwSurfaceHandle, h32 = i32->more.dwSurfaceHandle, hv = vb->more.dwSurfaceHandle;
    // The same base in bytes, for the command that takes byte offsets: -0x20000 * 32 = -0x400000.
    constexpr INT kBack = -0x20000 * INT(kStride);
    struct Case {
        const char* name;
        DWORD type, start, count;
        BYTE op;  // 0: DRAWPRIMITIVE, else the command that takes these fields
    } const plain[] = {
        {"list", D3DPT_TRIANGLELIST, 2, 2, 0},       {"fan", D3DPT_TRIANGLEFAN, 0, 5, 0},
        {"strip", D3DPT_TRIANGLESTRIP, 2, 4, 0},     {"line strip", D3DPT_LINESTRIP, 0, 4, 0},
        {"line list", D3DPT_LINELIST, 1, 3, 0},      {"points", D3DPT_POINTLIST, 1, 7, 0},
        {"start in bytes", D3DPT_TRIANGLESTRIP, 2 * kStride, 3, D3DDP2OP_DRAWPRIMITIVE2},
        {"clipped fan", D3DPT_TRIANGLEFAN, 0, 4, D3DDP2OP_CLIPPEDTRIANGLEFAN},
    };
    auto compare_case = [&](const char* name, const std::function<void(Dp2Writer&)>& draw, bool lines) {
        SCOPED_TRACE(name);
        Dp2Writer w(kStride);
        opening(w);
        draw(w);
        // Lines, points and wireframe are compared under kQuads, filled triangles under
        // kTriangles.
        const auto r = compare(w, kVertices, lines ? kQuads : kTriangles, name, {}, {i16, i32, vb});
        EXPECT_TRUE(r.ok) << r.describe();
        EXPECT_GT(drawn(), 0u) << "a picture of nothing compares equal too";
    };
    for (const Case& c : plain)
        compare_case(c.name, [&](Dp2Writer& w) {
            // This command takes its start in bytes: 2 * 32 = 64 is vertex 2, and a strip of three
            // triangles then uses vertices 2 to 6.
            if (c.op == D3DDP2OP_DRAWPRIMITIVE2) w.draw_primitive2(c.type, c.start, c.count);
            else if (c.op == D3DDP2OP_CLIPPEDTRIANGLEFAN) w.clipped_triangle_fan(c.start, 0xFF, c.count);
            else w.draw_primitive(c.type, c.start, c.count);
        }, c.type == D3DPT_LINESTRIP || c.type == D3DPT_LINELIST || c.type == D3DPT_POINTLIST);
    // The draw's fields are primitive type, base vertex, minimum index, number of vertices, first
    // index and primitive count. In the strip under a base, for example, the first index 2 gives 0
    // to 4, and the base of 1 makes them vertices 1 to 5.
    struct Indexed {
        const char* name;
        DWORD handle, width;
        D3DHAL_DP2DRAWINDEXEDPRIMITIVE draw;
        bool bytes, lines;
    } const indexed[] = {
        {"16-bit fan", h16, 2, {D3DPT_TRIANGLEFAN, 0, 0, 6, 2, 4}, false, false},
        {"16-bit list from the second index", h16, 2, {D3DPT_TRIANGLELIST, 0, 0, 6, 1, 2}, false, false},
        {"16-bit line list", h16, 2, {D3DPT_LINELIST, 0, 0, 6, 2, 3}, false, true},
        {"16-bit strip under a base", h16, 2, {D3DPT_TRIANGLESTRIP, 1, 0, 6, 2, 3}, false, false},
        {"32-bit strip brought back by its base", h32, 4, {D3DPT_TRIANGLESTRIP, -0x20000, 0, 8, 0, 3}, false, false},
        {"32-bit line strip", h32, 4, {D3DPT_LINESTRIP, -0x20000, 0, 8, 0, 4}, false, true},
        {"32-bit list in bytes", h32, 4, {D3DPT_TRIANGLELIST, kBack, 0, 8, 8, 1}, true, false},
        {"32-bit list of small indices in bytes", h32, 4, {D3DPT_TRIANGLELIST, 0, 0, 8, 20, 1}, true, false},
    };
    for (const Indexed& c : indexed)
        compare_case(c.name, [&](Dp2Writer& w) {
            w.set_indices(c.handle, c.width);
            // With `bytes` set, the base and the first index are byte offsets. A start of 8 at
            // four bytes an index is the third entry, so that list reads 0x20007, 0x20001 and
            // 0x20002, which kBack turns into vertices 7, 1 and 2. A start of 20 is the sixth
            // entry and reads 6, 7 and 5.
            if (c.bytes)
                w.draw_indexed_primitive2({c.draw.primType, c.draw.BaseVertexIndex, 0, c.draw.NumVertices, c.draw.StartIndex, c.draw.PrimitiveCount});
            else w.draw_indexed_primitive(c.draw);
        }, c.lines);
    compare_case("a vertex buffer's stream", [&](Dp2Writer& w) { w.set_stream_source(0, hv, kStride).draw_primitive(D3DPT_TRIANGLEFAN, 0, 5); }, false);
    // Runs last, so no later case here starts with its fill mode.
    compare_case("wireframe", [&](Dp2Writer& w) { w.render_state(D3DRS_FILLMODE, D3DFILL_WIREFRAME).draw_primitive(D3DPT_TRIANGLELIST, 5, 1); }, true);
}

// Draws naming vertices or indices outside their buffers fail at their command before anything of
// them is drawn; incomplete bindings draw nothing and report nothing.
TEST_F(Direct3DStreams, DrawsOutsideTheirBuffersAreRefused) {
    plat::dx::Surface* i16 = indices16({0, 1, 2, 8});
    plat::dx::Surface* i32 = indices32({0, 1, 0x10002});
    // 0x10001 exists in the wide buffer of 0x10002 vertices made below, so the draw using it is
    // refused for the distance between its indices and not for running past the stream.
    plat::dx::Surface* far32 = indices32({0, 1, 0x10001});
    std::vector<BYTE> many((0x10002) * kStride);
    std::memcpy(many.data(), kVertices.data(), kVertices.size() * kStride);
    plat::dx::Surface* wide = buffer(DDSCAPS2_VERTEXBUFFER, many.data(), DWORD(many.size()));
    // 92 bytes: two whole vertices and a third that lacks its last four bytes.
    plat::dx::Surface* small = vertices(3 * kStride - 4);
    const DWORD h16 = i16->more.dwSurfaceHandle, h32 = i32->more.dwSurfaceHandle;
    // Every case ends with the draw to be refused. The wrapping ones would pass a check done in 32
    // bits: a strip of 0xFFFFFFFF triangles needs two vertices more than that, which wraps to 1,
    // and a start of 0x08000000 at 32 bytes a vertex wraps to offset 0. The case before them
    // starts at 6 and so needs vertex 8, when the call has vertices 0 to 7.
    const std::pair<const char*, std::function<void(Dp2Writer&)>> refused[] = {
        {"vertices past the stream", [](Dp2Writer& w) { w.draw_primitive(D3DPT_TRIANGLELIST, 6, 1); }},
        {"a count that wraps", [](Dp2Writer& w) { w.draw_primitive(D3DPT_TRIANGLESTRIP, 1, 0xFFFFFFFF); }},
        {"a start that wraps", [](Dp2Writer& w) { w.draw_primitive(D3DPT_TRIANGLELIST, 0x08000000, 1); }},
        {"a byte offset past the stream", [](Dp2Writer& w) { w.draw_primitive2(D3DPT_TRIANGLELIST, 6 * kStride, 1); }},
        {"a clipped fan past the stream", [](Dp2Writer& w) { w.clipped_triangle_fan(kStride, 0, 6); }},
        // The call holds its vertex count at its own vertex size: a wider stride makes it no longer.
        {"a user-memory stride wider than the call's vertices", [](Dp2Writer& w) {
             w.set_stream_source_um(0, 2 * kStride).draw_primitive(D3DPT_TRIANGLELIST, 6, 1);
         }},
        {"a clipped fan past the call's vertices under a wider stride", [](Dp2Writer& w) {
             // The call brings 8 * 32 = 256 bytes, which is two vertices at a stride of 128. The
             // fan starts at byte 128, its vertex 1, and needs five. Counting eight vertices
             // whatever the stride would let it through.
             w.set_stream_source_um(0, 4 * kStride).clipped_triangle_fan(4 * kStride, 0, 3);
         }},
        {"a vertex buffer one vertex short", [small](Dp2Writer& w) {
             w.set_stream_source(0, small->more.dwSurfaceHandle, kStride).draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
         }},
        {"an index equal to the vertex count", [h16](Dp2Writer& w) {
             // From the second entry the indices are 1, 2 and 8. The draw states nine vertices, so
             // its own fields allow index 8; it is the stream, with vertices 0 to 7, that does
             // not.
             w.set_indices(h16, 2).draw_indexed_primitive({D3DPT_TRIANGLELIST, 0, 0, 9, 1, 1});
         }},
        {"indices past the index buffer", [h16](Dp2Writer& w) {
             // Entries 2, 3 and 4 are needed and the buffer has four, numbered 0 to 3.
             w.set_indices(h16, 2).draw_indexed_primitive({D3DPT_TRIANGLELIST, 0, 0, 3, 2, 1});
         }},
        {"a base vertex before the stream", [h16](Dp2Writer& w) {
             w.set_indices(h16, 2).draw_indexed_primitive({D3DPT_TRIANGLELIST, -1, 0, 3, 0, 1});
         }},
        {"a 32-bit index past the stream", [h32](Dp2Writer& w) {
             // The third index is 0x10002. Cut to 16 bits it would be 2 and look valid, so the
             // check has to use the full width.
             w.set_indices(h32, 4).draw_indexed_primitive({D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1});
         }},
        {"32-bit indices further apart than the renderers take", [far32, wide](Dp2Writer& w) {
             w.set_indices(far32->more.dwSurfaceHandle, 4)
                 .set_stream_source(0, wide->more.dwSurfaceHandle, kStride)
                 .draw_indexed_primitive2({D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1});
         }},
    };
    // These calls return D3D_OK although nothing is drawn: a binding that is missing or does not
    // fit, or a primitive type the command does not take, skips the draw and is not an error.
    const std::pair<const char*, std::function<void(Dp2Writer&)>> ignored[] = {
        {"a stream narrower than its layout", [](Dp2Writer& w) {
             w.set_stream_source_um(0, kStride - 4).draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
         }},
        {"no index buffer", [](Dp2Writer& w) { w.draw_indexed_primitive({D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1}); }},
        {"an indexed point list", [h16](Dp2Writer& w) {
             // The indices 0, 1 and 2 are all in range, so only the primitive type can be what
             // stops this draw.
             w.set_indices(h16, 2).draw_indexed_primitive2({D3DPT_POINTLIST, 0, 0, 3, 0, 3});
         }},
        {"an unknown primitive type", [](Dp2Writer& w) { w.draw_primitive(7, 0, 1); }},
        {"an unknown vertex buffer", [](Dp2Writer& w) {
             // The stride of 0 first undoes the binding made by opening(), so the draw has no
             // usable stream to fall back on when the handle turns out to be unknown.
             w.set_stream_source_um(0, 0).set_stream_source(0, 0x7777, kStride).draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
         }},
    };
    auto run = [&](const char* name, const std::function<void(Dp2Writer&)>& draw, HRESULT hr) {
        SCOPED_TRACE(name);
        // A fresh index binding for every case: none, unless the case makes one.
        ctx()->pIndexData = nullptr, ctx()->dwIndexBytes = 0;
        Dp2Writer w(kStride);
        opening(w);
        draw(w);
        // The parameter `draw` hides the fixture's method of that name, hence `this->`.
        const auto r = this->draw(w, kVertices);
        EXPECT_EQ(r.ddrval, hr);
        if (hr != D3D_OK) {
            // The offset must be that of the last command, the draw itself, which shows that the
            // bindings before it were accepted.
            EXPECT_EQ(r.error_offset, w.offsets().back());
        }
        // The point lies inside the triangle of vertices 0, 1 and 2, at (32, 20), (3, 2) and (61,
        // 3), which many of the cases would draw first if they were let through.
        EXPECT_EQ(pixel(32, 10), 0x00203040u) << "the first triangle was drawn";
    };
    for (const auto& [name, draw] : refused) run(name, draw, D3DERR_COMMAND_UNPARSED);
    for (const auto& [name, draw] : ignored) run(name, draw, D3D_OK);
}

TEST_F(Direct3DStreams, BindingsFollowTheirCommands) {
    std::vector<BYTE> big(65536);
    plat::dx::Surface* vb = buffer(DDSCAPS2_VERTEXBUFFER, big.data(), DWORD(big.size()));
    plat::dx::Surface* i16 = indices16({0, 1, 2});
    D3DCONTEXT* c = ctx();
    Dp2Writer w(kStride);
    // Binding a stream other than 0 succeeds but is ignored, so stream 0 stays unbound.
    w.set_stream_source(1, vb->more.dwSurfaceHandle, 32);
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    EXPECT_EQ(c->dwStreamHandle, 0u) << "only stream 0 exists";
    Dp2Writer w0(kStride);
    w0.set_stream_source(0, vb->more.dwSurfaceHandle, 32).set_indices(i16->more.dwSurfaceHandle, 2);
    ASSERT_EQ(draw(w0).ddrval, D3D_OK);
    // 65536 bytes at a stride of 32 hold 2048 vertices.
    EXPECT_EQ(c->dwStreamVertexCount, 2048u);
    EXPECT_EQ(c->dwStreamBytes, 65536u);
    EXPECT_EQ(c->dwStreamHandle, vb->more.dwSurfaceHandle);
    EXPECT_EQ(c->dwIndexHandle, i16->more.dwSurfaceHandle);
    EXPECT_EQ(c->dwIndexBytes, 6u);
    // A later call's own vertices leave stream 0 where it was bound.
    const BYTE* bound = c->pVertexData;
    // An empty stream with vertices of its own. On this interface a call's vertices reach stream 0
    // only through set_stream_source_um, so the buffer's pointer must not change.
    ASSERT_EQ(draw(Dp2Writer(kStride), kVertices).ddrval, D3D_OK);
    EXPECT_EQ(c->pVertexData, bound);
    // Stream 0 on the call's memory: the call's vertex count.
    Dp2Writer um(kStride);
    um.set_stream_source_um(0, kStride);
    ASSERT_EQ(draw(um, kVertices).ddrval, D3D_OK);
    EXPECT_EQ(c->dwStreamVertexCount, kVertices.size());
    EXPECT_EQ(c->dwStreamBytes, kVertices.size() * kStride);
    // A shader handle that is no FVF code is refused and binds nothing.
    Dp2Writer shader(kStride);
    // Both commands are in one call: the first takes effect and stays, the second fails the call.
    // The shader read back must therefore be the first one.
    shader.set_vertex_shader(D3DFVF_TLVERTEX).set_vertex_shader(0x11);
    EXPECT_EQ(draw(shader).ddrval, D3DERR_COMMAND_UNPARSED);
    EXPECT_EQ(c->dwVertexShader, static_cast<DWORD>(D3DFVF_TLVERTEX));
}

// An older interface's call moves stream 0 onto its own vertices: a buffer bound before no longer
// lets a draw read past them.
TEST_F(Direct3DFixture, AnOlderCallKeepsStreamDrawsWithinItsVertices) {
    ASSERT_TRUE(start_d3d(32, 64, 48, 16, 3));
    std::vector<BYTE> big(4096);
    plat::dx::Surface* vb = buffer(DDSCAPS2_VERTEXBUFFER, big.data(), DWORD(big.size()));
    Dp2Writer bind(kStride);
    // This call brings vertices too, yet the stream has the buffer's 4096 bytes afterwards: the
    // move onto a call's own vertices happens before its commands run, so a binding among them
    // wins until the next call.
    bind.set_vertex_shader(D3DFVF_TLVERTEX).set_stream_source(0, vb->more.dwSurfaceHandle, kStride);
    ASSERT_EQ(draw(bind, kVertices).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->dwStreamBytes, 4096u);
    const std::vector<TLVertex> three(kVertices.begin(), kVertices.begin() + 3);
    Dp2Writer past(kStride), within(kStride);
    // Two triangles need six vertices and the call has three. The buffer bound before holds 128,
    // so the draw would pass if stream 0 were still on it.
    past.render_state(D3DRS_CULLMODE, D3DCULL_NONE).draw_primitive(D3DPT_TRIANGLELIST, 0, 2);
    EXPECT_EQ(draw(past, three).ddrval, D3DERR_COMMAND_UNPARSED);
    within.render_state(D3DRS_CULLMODE, D3DCULL_NONE).draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
    EXPECT_EQ(draw(within, three).ddrval, D3D_OK);
    // The size now follows the last call: three vertices, 96 bytes.
    EXPECT_EQ(ctx()->dwStreamBytes, 3 * kStride);
}

}  // namespace
}  // namespace fenwyr::testing
