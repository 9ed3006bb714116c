// The stream draws of the newer interface through the driver and its chip model: compared pixel for
// pixel with the reference rasterizer, refused where a vertex or an index lies outside its buffer,
// recorded into state blocks, and points drawn as squares.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "d3d_fixture.h"
#include "plat/dx_draw_cases.h"

namespace gastrel::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::Tolerance;
using plat::dx::cases::kStreamVertices;

constexpr Tolerance kExact{0, 0, "the engine's rules are the reference's"};

class Direct3DStreams : public plat::dx::cases::StreamDraws<Direct3DFixture> {
protected:
    plat::dx::Surface* vertices(const std::vector<TLVertex>& v) {
        return buffer(DDSCAPS2_VERTEXBUFFER, v.data(), DWORD(v.size() * sizeof(TLVertex)));
    }
    // Cleared, plain states, stream 0 on the call's memory.
    static void opening(Dp2Writer& w) {
        w.clear(D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
        w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, 0}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
                                {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}});
        for (auto [s, v] : std::initializer_list<std::pair<DWORD, DWORD>>{
                 {D3DRS_ZENABLE, 0}, {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_DITHERENABLE, 0},
                 {D3DRS_SPECULARENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_FILLMODE, D3DFILL_SOLID}})
            w.render_state(s, v);
        w.set_vertex_shader(D3DFVF_TLVERTEX).set_stream_source_um(0, sizeof(TLVertex));
    }
    // The vertex packets sent since the last clear.
    std::vector<const sim::gastrel::Packet*> vertex_packets() {
        std::vector<const sim::gastrel::Packet*> v;
        for (const auto& p : chip_.packets(0))
            if (p.type == 3 && p.opcode == 0x25) v.push_back(&p);
        return v;
    }
    plat::dx::Dp2Result run(const Dp2Writer& w) { return draw(w, kStreamVertices); }
};

// Every stream draw draws what the reference draws from the same streams.
TEST_F(Direct3DStreams, StreamDrawsMatchTheReference) {
    plat::dx::Surface* i16 = indices16({9, 9, 0, 1, 2, 3, 4, 1, 5, 6, 7});
    plat::dx::Surface* vb = vertices(kStreamVertices);
    const DWORD hi = i16->more.dwSurfaceHandle, hv = vb->more.dwSurfaceHandle;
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
        {"first vertex in bytes", [](Dp2Writer& w) { w.draw_primitive2(D3DPT_TRIANGLELIST, 5 * sizeof(TLVertex), 1); }},
        {"clipped fan", [](Dp2Writer& w) { w.clipped_triangle_fan(0, 0xFF, 4); }},
        {"indexed fan from the third index", [hi](Dp2Writer& w) { w.set_indices(hi, 2).draw_indexed_primitive({D3DPT_TRIANGLEFAN, 0, 0, 5, 2, 4}); }},
        {"indexed strip", [hi](Dp2Writer& w) { w.set_indices(hi, 2).draw_indexed_primitive({D3DPT_TRIANGLESTRIP, 0, 0, 8, 4, 3}); }},
        {"indexed list", [hi](Dp2Writer& w) { w.set_indices(hi, 2).draw_indexed_primitive({D3DPT_TRIANGLELIST, 0, 0, 8, 8, 1}); }},
        {"indexed lines", [hi](Dp2Writer& w) { w.set_indices(hi, 2).draw_indexed_primitive({D3DPT_LINELIST, 0, 0, 8, 2, 3}); }},
        {"indexed with a base in bytes", [hi](Dp2Writer& w) {
             w.set_indices(hi, 2).draw_indexed_primitive2({D3DPT_TRIANGLELIST, -2 * INT(sizeof(TLVertex)), 0, 8, 16, 1});
         }},
        {"a vertex buffer's stream", [hv](Dp2Writer& w) { w.set_stream_source(0, hv, sizeof(TLVertex)).draw_primitive(D3DPT_TRIANGLESTRIP, 1, 5); }},
        {"points of four pixels", [](Dp2Writer& w) { w.render_state(D3DRS_POINTSIZE, 0x40800000).draw_primitive(D3DPT_POINTLIST, 0, 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        opening(w);
        c.draw(w);
        const auto r = compare(w, kStreamVertices, kExact, std::string("stream ") + c.name, {}, {}, {i16, vb});
        EXPECT_TRUE(r.ok) << r.describe();
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    }
    // The comparison sees a broken rule on these draws too.
    plat::dx::reference::Breaks fill;
    fill.fill_convention = true;
    Dp2Writer w(sizeof(TLVertex));
    opening(w);
    w.draw_primitive(D3DPT_TRIANGLEFAN, 0, 4);
    EXPECT_FALSE(compare(w, kStreamVertices, kExact, "stream broken fill", fill).ok);
}

// A draw naming a vertex or an index outside its buffer stops at its command before it writes a
// vertex; draws the device does not take draw nothing and go on.
TEST_F(Direct3DStreams, DrawsOutsideTheirBuffersAreRefused) {
    plat::dx::Surface* i16 = indices16({0, 1, 2, 8});
    plat::dx::Surface* small = buffer(DDSCAPS2_VERTEXBUFFER, kStreamVertices.data(), DWORD(3 * sizeof(TLVertex) - 4));
    const DWORD hi = i16->more.dwSurfaceHandle, hs = small->more.dwSurfaceHandle;
    struct Case {
        const char* name;
        std::function<void(Dp2Writer&)> draw;
        HRESULT hr;
        bool user_stream = true;  // stream 0 on the call's memory first
    } cases[] = {
        {"vertices past the stream", [](Dp2Writer& w) { w.draw_primitive(D3DPT_TRIANGLELIST, 6, 1); }, D3DERR_COMMAND_UNPARSED},
        {"a count that wraps", [](Dp2Writer& w) { w.draw_primitive(D3DPT_TRIANGLESTRIP, 1, 0xFFFFFFFF); }, D3DERR_COMMAND_UNPARSED},
        {"a first byte far past the stream", [](Dp2Writer& w) { w.draw_primitive2(D3DPT_POINTLIST, 0xFFFFFFF0, 1); }, D3DERR_COMMAND_UNPARSED},
        {"an index past the vertices", [hi](Dp2Writer& w) { w.set_indices(hi, 2).draw_indexed_primitive({D3DPT_TRIANGLELIST, 0, 0, 9, 1, 1}); },
         D3DERR_COMMAND_UNPARSED},
        {"a base that moves an index out", [hi](Dp2Writer& w) { w.set_indices(hi, 2).draw_indexed_primitive({D3DPT_TRIANGLELIST, 6, 0, 9, 0, 1}); },
         D3DERR_COMMAND_UNPARSED},
        {"a base before the stream", [hi](Dp2Writer& w) { w.set_indices(hi, 2).draw_indexed_primitive({D3DPT_TRIANGLELIST, -1, 0, 9, 0, 1}); },
         D3DERR_COMMAND_UNPARSED},
        {"indices past the index buffer", [hi](Dp2Writer& w) { w.set_indices(hi, 2).draw_indexed_primitive({D3DPT_TRIANGLELIST, 0, 0, 9, 2, 1}); },
         D3DERR_COMMAND_UNPARSED},
        {"a first index far past the buffer", [hi](Dp2Writer& w) {
             w.set_indices(hi, 2).draw_indexed_primitive2({D3DPT_TRIANGLELIST, 0, 0, 9, 0xFFFFFFF0, 1});
         }, D3DERR_COMMAND_UNPARSED},
        {"a buffer too short for its last vertex", [hs](Dp2Writer& w) {
             w.set_stream_source(0, hs, sizeof(TLVertex)).draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
         }, D3DERR_COMMAND_UNPARSED, false},
        {"32-bit indices", [hi](Dp2Writer& w) { w.set_indices(hi, 4).draw_indexed_primitive({D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1}); }, DD_OK},
        {"an indexed point list", [hi](Dp2Writer& w) { w.set_indices(hi, 2).draw_indexed_primitive({D3DPT_POINTLIST, 0, 0, 4, 0, 3}); }, DD_OK},
        {"an unknown primitive type", [](Dp2Writer& w) { w.draw_primitive(7, 0, 1); }, DD_OK},
        {"stream 3 leaves stream 0 unbound", [hs](Dp2Writer& w) {
             w.set_stream_source(0, 0, 0).set_stream_source(3, hs, sizeof(TLVertex));
             w.set_stream_source_um(1, sizeof(TLVertex)).draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
         }, DD_OK, false},
        {"a render target as a vertex buffer", [this](Dp2Writer& w) {
             w.set_stream_source(0, target_->more.dwSurfaceHandle, sizeof(TLVertex)).draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
         }, DD_OK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh context: each case starts without a stream bound.
        ASSERT_EQ(dd_->destroy_context(context_), D3D_OK);
        ASSERT_EQ(dd_->create_context(target_, nullptr, 7, &context_), D3D_OK);
        Dp2Writer w(sizeof(TLVertex));
        w.set_vertex_shader(D3DFVF_TLVERTEX);
        if (c.user_stream) w.set_stream_source_um(0, sizeof(TLVertex));
        const DWORD at = DWORD(w.bytes().size());
        c.draw(w);
        chip_.clear_packets(0);
        const auto r = run(w);
        EXPECT_EQ(r.ddrval, c.hr);
        if (c.hr != DD_OK) {
            EXPECT_GE(r.error_offset, at);
        }
        EXPECT_TRUE(vertex_packets().empty());
    }
}

// The user memory of one call is not read by the next: a call without user vertices draws nothing
// from a stream bound to user memory before; a buffer is looked up again at each draw.
TEST_F(Direct3DStreams, UserMemoryIsTheCallsOwn) {
    Dp2Writer bind(sizeof(TLVertex));
    bind.set_vertex_shader(D3DFVF_TLVERTEX).set_stream_source_um(0, sizeof(TLVertex)).draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
    chip_.clear_packets(0);
    ASSERT_EQ(run(bind).ddrval, DD_OK);
    EXPECT_EQ(vertex_packets().size(), 1u);
    // The next call's vertices sit in a vertex buffer: user memory is none.
    plat::dx::Surface* vb = vertices(kStreamVertices);
    Dp2Writer again(sizeof(TLVertex));
    again.draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
    plat::dx::Dp2Call call;
    call.commands = &again.bytes();
    call.vertex_buffer = vb;
    call.vertex_count = DWORD(kStreamVertices.size());
    chip_.clear_packets(0);
    ASSERT_EQ(dd_->draw_primitives2(context_, call).ddrval, DD_OK);
    EXPECT_TRUE(vertex_packets().empty());
    // A handle whose local is dropped after its binding is not read.
    Dp2Writer bound(sizeof(TLVertex));
    bound.set_stream_source(0, vb->more.dwSurfaceHandle, sizeof(TLVertex));
    ASSERT_EQ(run(bound).ddrval, DD_OK);
    ASSERT_EQ(dd_->create_surface_ex(vb), DD_OK);  // registered again: the same handle, a new object
    Dp2Writer after(sizeof(TLVertex));
    after.draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
    chip_.clear_packets(0);
    ASSERT_EQ(run(after).ddrval, DD_OK);
    EXPECT_EQ(vertex_packets().size(), 1u);
}

// Stream, index and shader bindings are state: a vertex-state block holds them, a pixel-state
// block does not, and a capture takes stream 0 and the indices.
TEST_F(Direct3DStreams, StateBlocksRecordTheBindings) {
    plat::dx::Surface* vb = vertices(kStreamVertices);
    plat::dx::Surface* i16 = indices16({0, 1, 2});
    const DWORD hv = vb->more.dwSurfaceHandle, hi = i16->more.dwSurfaceHandle;
    Dp2Writer rec(sizeof(TLVertex));
    rec.state_set(D3DHAL_STATESETBEGIN, 1, D3DSBT_VERTEXSTATE).set_stream_source(0, hv, sizeof(TLVertex)).set_indices(hi, 2);
    rec.set_vertex_shader(D3DFVF_TLVERTEX).state_set(D3DHAL_STATESETEND, 0);
    rec.state_set(D3DHAL_STATESETBEGIN, 2, D3DSBT_PIXELSTATE).set_stream_source(0, hv, sizeof(TLVertex)).state_set(D3DHAL_STATESETEND, 0);
    ASSERT_EQ(run(rec).ddrval, DD_OK);
    // Nothing was bound while recording.
    EXPECT_EQ(ctx()->hVertexBuffer, 0u);
    const auto* b1 = static_cast<const STATEBLOCK*>(ctx()->apStateBlock[1]);
    const auto* b2 = static_cast<const STATEBLOCK*>(ctx()->apStateBlock[2]);
    ASSERT_TRUE(b1 && b2);
    EXPECT_TRUE(b1->abStreamMark[0] && b1->bIndicesMark && b1->bVertexShaderMark);
    EXPECT_FALSE(b2->abStreamMark[0]);
    Dp2Writer play(sizeof(TLVertex));
    play.state_set(D3DHAL_STATESETEXECUTE, 1);
    ASSERT_EQ(run(play).ddrval, DD_OK);
    EXPECT_EQ(ctx()->hVertexBuffer, hv);
    EXPECT_EQ(ctx()->hIndexBuffer, hi);
    EXPECT_EQ(ctx()->ulStreamStride, sizeof(TLVertex));
    // The executed bindings draw.
    Dp2Writer use(sizeof(TLVertex));
    use.draw_indexed_primitive({D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1});
    chip_.clear_packets(0);
    ASSERT_EQ(run(use).ddrval, DD_OK);
    EXPECT_EQ(vertex_packets().size(), 1u);
    // Capture into an ALL block copies stream 0 and the indices; a pixel block keeps no streams.
    Dp2Writer cap(sizeof(TLVertex));
    cap.state_set(D3DHAL_STATESETBEGIN, 3, D3DSBT_ALL).state_set(D3DHAL_STATESETEND, 0);
    cap.state_set(D3DHAL_STATESETCAPTURE, 3).state_set(D3DHAL_STATESETCAPTURE, 2);
    ASSERT_EQ(run(cap).ddrval, DD_OK);
    const auto* b3 = static_cast<const STATEBLOCK*>(ctx()->apStateBlock[3]);
    ASSERT_NE(b3, nullptr);
    EXPECT_EQ(b3->aStream[0].hBuffer, hv);
    EXPECT_EQ(b3->aStream[0].ulStride, sizeof(TLVertex));
    EXPECT_EQ(b3->hIndices, hi);
    EXPECT_FALSE(b2->abStreamMark[0]);
}

// Sprites take a texture range nudged by their size; points of a size in the format become squares
// of that size.
TEST_F(Direct3DStreams, PointSquaresTakeTheirSizeAndRange) {
    auto bits = [](float f) {
        DWORD d;
        std::memcpy(&d, &f, 4);
        return d;
    };
    struct Case {
        float size;
        float t0, t1;
    } cases[] = {{4.35f, -0.02f, 1.0f}, {5.0f, -0.0075f, 1.0075f}, {10.0f, 0.0f, 1.0f}};
    std::vector<TLVertex> one = {tl(20, 20, 0.5f, 0xFFFFFFFF, 0, 0.3f, 0.7f)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Dp2Writer w(sizeof(TLVertex));
        w.set_vertex_shader(D3DFVF_TLVERTEX).set_stream_source_um(0, sizeof(TLVertex));
        w.render_state(D3DRS_POINTSPRITEENABLE, 1).render_state(D3DRS_POINTSIZE, bits(c.size)).render_state(D3DRS_POINTSIZE_MAX, bits(64));
        w.draw_primitive(D3DPT_POINTLIST, 0, 1);
        chip_.clear_packets(0);
        ASSERT_EQ(draw(w, one).ddrval, DD_OK);
        const auto v = vertex_packets();
        ASSERT_EQ(v.size(), 1u);
        const auto& body = v[0]->body;
        ASSERT_EQ(body[1] >> 16, 6u);           // six vertices
        ASSERT_EQ(body[1] & 0xF, 4u);           // a triangle list
        const size_t cdw = (body.size() - 2) / 6;  // x, y, z, w, diffuse, specular, u, v
        ASSERT_EQ(cdw, 8u);
        auto f = [&](size_t vtx, size_t k) {
            float x;
            std::memcpy(&x, &body[2 + vtx * cdw + k], 4);
            return x;
        };
        EXPECT_FLOAT_EQ(f(0, 0), 20 - c.size / 2);  // left, top
        EXPECT_FLOAT_EQ(f(3, 1), 20 + c.size / 2);  // right, bottom
        EXPECT_FLOAT_EQ(f(0, 6), c.t0);
        EXPECT_FLOAT_EQ(f(3, 6), c.t1);
        EXPECT_FLOAT_EQ(f(3, 7), c.t1);
    }
    // Without sprites a textured point keeps its own coordinates on every corner.
    Dp2Writer w(sizeof(TLVertex));
    w.set_vertex_shader(D3DFVF_TLVERTEX).set_stream_source_um(0, sizeof(TLVertex)).render_state(D3DRS_POINTSPRITEENABLE, 0);
    w.render_state(D3DRS_POINTSIZE, bits(6)).draw_primitive(D3DPT_POINTLIST, 0, 1);
    chip_.clear_packets(0);
    ASSERT_EQ(draw(w, one).ddrval, DD_OK);
    const auto v = vertex_packets();
    ASSERT_EQ(v.size(), 1u);
    float u;
    std::memcpy(&u, &v[0]->body[2 + 3 * 8 + 6], 4);
    EXPECT_FLOAT_EQ(u, 0.3f);
}

// The affine walker knows no stream commands: they go to the runtime's parser.
TEST_F(Direct3DStreams, TheAffineWalkerHandsStreamDrawsOn) {
    Dp2Writer w(sizeof(TLVertex));
    w.render_state(D3DRS_TEXTUREPERSPECTIVE, 0).draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
    ASSERT_EQ(run(w).ddrval, DD_OK);
    EXPECT_EQ(dd_->unknown_commands().back(), D3DDP2OP_DRAWPRIMITIVE);
}

}  // namespace
}  // namespace gastrel::testing

namespace gastrel::testing {
namespace {

class TextureLoads : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d(32, 64, 48, 0));
    }
    static DWORD texel(DWORD x, DWORD y) { return 0xFF000000u | (x * 0x10) << 16 | (y * 0x10) << 8 | ((x ^ y) & 0xFF); }
    // A system-memory texture with a handle, its texels from `texel`, in memory of the test's own.
    plat::dx::Surface* system_texture(DWORD cx, DWORD cy) {
        sys_memory_.assign(size_t(cx) * cy * 4, 0);
        for (DWORD y = 0; y < cy; ++y)
            for (DWORD x = 0; x < cx; ++x) {
                const DWORD t = texel(x, y);
                std::memcpy(sys_memory_.data() + (y * cx + x) * 4, &t, 4);
            }
        sys_.local.lpGbl = &sys_.global;
        sys_.local.lpSurfMore = &sys_.more;
        sys_.local.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
        sys_.global.wWidth = WORD(cx), sys_.global.wHeight = WORD(cy);
        sys_.global.lPitch = LONG(cx * 4);
        sys_.global.ddpfSurface = plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF);
        sys_.global.fpVidMem = reinterpret_cast<FLATPTR>(sys_memory_.data());
        EXPECT_EQ(dd_->create_surface_ex(&sys_), DD_OK);
        return &sys_;
    }
    DWORD at(plat::dx::Surface* s, DWORD x, DWORD y) {
        const plat::dx::Surface v = view(s);
        DWORD d;
        std::memcpy(&d, reinterpret_cast<const BYTE*>(v.global.fpVidMem) + y * v.global.lPitch + 4 * x, 4);
        return d;
    }
    plat::dx::Surface sys_;
    std::vector<BYTE> sys_memory_;
};

// A load copies the clipped rectangle to the clipped point and nothing else; bad handles are refused.
TEST_F(TextureLoads, LoadsCopyTheClippedRectangle) {
    plat::dx::Surface* src = system_texture(16, 16);
    ASSERT_NE(src, nullptr);
    const DDPIXELFORMAT pf = plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF);
    struct Case {
        const char* name;
        POINTL point;
        RECTL rect;
        RECTL written;  // in the destination
        LONG dx, dy;    // source = destination + (dx, dy)
    } cases[] = {
        {"whole", {0, 0}, {0, 0, 16, 16}, {0, 0, 16, 16}, 0, 0},
        {"moved", {4, 2}, {1, 3, 9, 8}, {4, 2, 12, 7}, -3, 1},
        {"past the source's edge", {0, 0}, {12, 12, 40, 40}, {0, 0, 4, 4}, 12, 12},
        {"past the destination's edge", {10, 14}, {0, 0, 16, 16}, {10, 14, 16, 16}, -10, -14},
        {"before the destination", {-3, -5}, {0, 0, 8, 8}, {0, 0, 5, 3}, 3, 5},
        {"one row", {3, 0}, {0, 0, 5, 1}, {3, 0, 8, 1}, -3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::dx::Surface* dst = texture(16, 16, pf, [](DWORD, DWORD) { return 0x12345678u; });
        ASSERT_NE(dst, nullptr);
        Dp2Writer w(sizeof(TLVertex));
        w.tex_blt({dst->more.dwSurfaceHandle, src->more.dwSurfaceHandle, c.point, c.rect, 0});
        ASSERT_EQ(draw(w).ddrval, DD_OK);
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
        for (LONG y = 0; y < 16; ++y)
            for (LONG x = 0; x < 16; ++x) {
                const bool in = x >= c.written.left && x < c.written.right && y >= c.written.top && y < c.written.bottom;
                ASSERT_EQ(at(dst, DWORD(x), DWORD(y)), in ? texel(DWORD(x + c.dx), DWORD(y + c.dy)) : 0x12345678u) << x << "," << y;
            }
    }
    plat::dx::Surface* dst = texture(16, 16, pf, [](DWORD, DWORD) { return 0u; });
    const struct {
        DWORD dst, src;
        HRESULT hr;
    } refused[] = {{0, src->more.dwSurfaceHandle, E_INVALIDARG}, {dst->more.dwSurfaceHandle, 0, E_INVALIDARG},
                   {dst->more.dwSurfaceHandle, 0x7777, DDERR_SURFACELOST}, {target_->more.dwSurfaceHandle, src->more.dwSurfaceHandle, E_INVALIDARG}};
    for (const auto& r : refused) {
        Dp2Writer w(sizeof(TLVertex));
        w.tex_blt({r.dst, r.src, {0, 0}, {0, 0, 16, 16}, 0});
        EXPECT_EQ(draw(w).ddrval, r.hr);
    }
}

// A loaded texture draws what the reference draws from the texels it was loaded with; a video-memory
// source is copied by the engine the same way.
TEST_F(TextureLoads, ALoadedTextureMatchesTheReference) {
    plat::dx::Surface* src = system_texture(16, 16);
    const DDPIXELFORMAT pf = plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF);
    plat::dx::Surface* dst = texture(16, 16, pf, [](DWORD, DWORD) { return 0u; });
    plat::dx::Surface* copy = texture(16, 16, pf, [](DWORD, DWORD) { return 0u; });
    ASSERT_TRUE(src && dst && copy);
    Dp2Writer load(sizeof(TLVertex));
    load.tex_blt({dst->more.dwSurfaceHandle, src->more.dwSurfaceHandle, {0, 0}, {0, 0, 16, 16}, 0});
    load.tex_blt({copy->more.dwSurfaceHandle, dst->more.dwSurfaceHandle, {0, 0}, {0, 0, 16, 16}, 0});
    ASSERT_EQ(draw(load).ddrval, DD_OK);
    for (DWORD y = 0; y < 16; ++y)
        for (DWORD x = 0; x < 16; ++x) ASSERT_EQ(at(copy, x, y), texel(x, y)) << x << "," << y;
    std::vector<TLVertex> quad = {tl(2, 2, 0.5f, ~0u, 0, 0, 0), tl(62, 2, 0.5f, ~0u, 0, 1, 0), tl(62, 46, 0.5f, ~0u, 0, 1, 1),
                                  tl(2, 46, 0.5f, ~0u, 0, 0, 1)};
    Dp2Writer w(sizeof(TLVertex));
    w.clear(D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
    w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, copy->more.dwSurfaceHandle}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                            {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                            {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {0, D3DTSS_MAGFILTER, D3DTEXF_POINT}, {0, D3DTSS_MINFILTER, D3DTEXF_POINT}});
    w.render_state(D3DRS_ZENABLE, 0).render_state(D3DRS_CULLMODE, D3DCULL_NONE).render_state(D3DRS_DITHERENABLE, 0);
    w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
    const auto r = compare(w, quad, kExact, "loaded texture", {}, {copy});
    EXPECT_TRUE(r.ok) << r.describe();
}

}  // namespace
}  // namespace gastrel::testing
