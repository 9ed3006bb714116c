// The DrawPrimitives2 walker: results and error offsets, the bounds of every command, index and
// range, render states in both modes, stage states, immediate and skipped commands, the parser of
// unknown commands, state blocks, clears and the draws of the newer interface.
#include "d3ddraw_fixture.h"
#include "dx/d3dshader.h"
#include "jorvak/d3d/d3d.h"

namespace jorvak::testing {
namespace {

using plat::dx::Dp2Call, plat::dx::Dp2Result, plat::dx::Dp2Writer, plat::dx::Tolerance;

const std::vector<TLVertex> kQuad = {tl(4, 4, 0.5f, 0xFFFF0000), tl(40, 4, 0.5f, 0xFF00FF00), tl(4, 40, 0.5f, 0xFF0000FF),
                                     tl(40, 40, 0.5f, 0xFFFFFFFF)};

class D3DDp2Test : public Direct3DFixture {
protected:
    void SetUp() override { ASSERT_TRUE(start_d3d()); }
    D3DCTX* ctx() const { return reinterpret_cast<D3DCTX*>(context_->handle); }
    // Vertex packets the engine took during `f`.
    template <typename F>
    unsigned packets(F f) {
        chip().drain();
        unsigned before = chip().primitives3d();
        f();
        chip().drain();
        return chip().primitives3d() - before;
    }
    Dp2Result call(const Dp2Writer& w, const std::vector<TLVertex>& v, DWORD flags = 0, DWORD offset = 0) {
        Dp2Call c = plat::dx::tl_call(w, v);
        c.flags = flags;
        c.command_offset = offset;
        Dp2Result r = dd_->draw_primitives2(context_, c);
        chip().drain();
        return r;
    }
};

TEST_F(D3DDp2Test, RefusalsGiveTheFailingCommandsOffset) {
    struct Bad {
        const char* what;
        std::function<void(Dp2Writer&)> stream;
        HRESULT result;
        size_t command;  // which command fails
    };
    const std::vector<Bad> cases = {
        {"index past the vertices", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0).indexed_triangle_list({{0, 1, 4, 0}}); },
         D3DERR_COMMAND_UNPARSED, 1},
        {"range past the vertices", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLESTRIP, 3, 0); }, D3DERR_COMMAND_UNPARSED, 0},
        {"points past the vertices", [](Dp2Writer& w) { w.render_state(D3DRS_ZENABLE, 0).points({{2, 3}}); },
         D3DERR_COMMAND_UNPARSED, 1},
        {"strip index past the vertices", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLESTRIP, 2, {0, 1, 2}); },
         D3DERR_COMMAND_UNPARSED, 0},
        {"zero render target", [](Dp2Writer& w) { w.render_state(D3DRS_ZENABLE, 0).set_render_target(0, 0); }, E_INVALIDARG, 1},
        {"unknown render target", [](Dp2Writer& w) { w.set_render_target(77, 0); }, E_INVALIDARG, 0},
        {"stream draw of no primitive type",
         [](Dp2Writer& w) { w.set_vertex_shader(D3DFVF_TLVERTEX).set_stream_source_um(0, sizeof(TLVertex)).draw_primitive(0, 0, 1); },
         D3DERR_COMMAND_UNPARSED, 2},
        {"stream draw past the stream",
         [](Dp2Writer& w) {
             w.set_vertex_shader(D3DFVF_TLVERTEX).set_stream_source_um(0, sizeof(TLVertex)).draw_primitive(D3DPT_TRIANGLELIST, 0, 2);
         },
         D3DERR_COMMAND_UNPARSED, 2},
        {"vertex shader that does not decode", [](Dp2Writer& w) { w.set_vertex_shader(D3DFVF_XYZ | D3DFVF_NORMAL); },
         D3DERR_COMMAND_UNPARSED, 0},
    };
    for (const Bad& b : cases) {
        Dp2Writer w(sizeof(TLVertex));
        b.stream(w);
        Dp2Result r = call(w, kQuad);
        EXPECT_EQ(r.ddrval, b.result) << b.what;
        EXPECT_EQ(r.error_offset, w.offsets()[b.command]) << b.what;
    }
    // A vertex format the engine cannot take fails at the first command, whatever it is.
    Dp2Writer states(sizeof(TLVertex));
    states.render_state(D3DRS_CULLMODE, 1);
    Dp2Call normal = plat::dx::tl_call(states, kQuad);
    normal.fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;
    normal.vertex_count = 1;
    Dp2Result bad = dd_->draw_primitives2(context_, normal);
    EXPECT_EQ(bad.ddrval, D3DERR_COMMAND_UNPARSED);
    EXPECT_EQ(bad.error_offset, 0u);
    // A command whose records run past the end of the buffer; the offset counts from the buffer's start.
    Dp2Writer w(sizeof(TLVertex));
    w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0).indexed_triangle_list({{0, 1, 2, 0}, {1, 2, 3, 0}});
    std::vector<uint8_t> cut = w.bytes();
    cut.resize(cut.size() - 4);
    Dp2Call c = plat::dx::tl_call(w, kQuad);
    c.commands = &cut;
    c.command_offset = 12;
    Dp2Result r = dd_->draw_primitives2(context_, c);
    EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);
    EXPECT_EQ(r.error_offset, 12 + w.offsets()[1]);
}

TEST_F(D3DDp2Test, ATargetThatNoLongerResolvesIsLost) {
    // The target's handle released, as CreateSurfaceEx hears of a system-memory surface without memory.
    DD_SURFACE_GLOBAL g{};
    DD_SURFACE_MORE more{};
    more.dwSurfaceHandle = target_handle();
    DD_SURFACE_LOCAL l{};
    l.lpGbl = &g;
    l.lpSurfMore = &more;
    l.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_3DDEVICE;
    DD_CREATESURFACEEXDATA d{0, context_->local ? context_->local : dd_->directdraw_local(), &l, DDERR_GENERIC};
    ASSERT_EQ(dd_->d3d().misc2.CreateSurfaceEx(&d), DWORD(DDHAL_DRIVER_HANDLED));
    Dp2Writer w(sizeof(TLVertex));
    w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    EXPECT_EQ(packets([&] { EXPECT_EQ(call(w, kQuad).ddrval, DDERR_SURFACELOST); }), 0u);
    // A buffer that starts with a new target is not judged by the old one.
    Dp2Writer w2(sizeof(TLVertex));
    w2.set_render_target(z_handle(), 0);
    EXPECT_NE(call(w2, kQuad).ddrval, DDERR_SURFACELOST);
}

TEST_F(D3DDp2Test, SuspendedDirect3DDoesNothing) {
    pGlShared(pdev())->bD3DSuspended = 1;
    Dp2Writer w(sizeof(TLVertex));
    w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    EXPECT_EQ(packets([&] { call(w, kQuad); }), 0u);
    pGlShared(pdev())->bD3DSuspended = 0;
    EXPECT_EQ(packets([&] { EXPECT_EQ(call(w, kQuad).ddrval, D3D_OK); }), 1u);
}

TEST_F(D3DDp2Test, RenderStatesInBothModes) {
    // Outside execute-buffer mode, states from 256 up are neither stored nor applied.
    Dp2Writer w(sizeof(TLVertex));
    w.render_states({{300, {.dwState = 7}}, {D3DRS_CULLMODE, {.dwState = 2}}});
    ASSERT_EQ(call(w, kQuad).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->ulCullMode, 2u);
    EXPECT_EQ(context_->render_state(D3DRS_CULLMODE), 0u);  // the mirror is the runtime's, outside this mode
    // In execute-buffer mode the mirror is written, an override pair applies no state but the pairs
    // after it still do, and an overridden state is skipped.
    Dp2Writer x(sizeof(TLVertex));
    x.render_states({{256 + D3DRS_SHADEMODE, {.dwState = 1}}, {D3DRS_CULLMODE, {.dwState = 3}}, {D3DRS_SHADEMODE, {.dwState = 1}},
                     {600, {.dwState = 1}}});
    ASSERT_EQ(call(x, kQuad, D3DHALDP2_EXECUTEBUFFER).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->ulCullMode, 3u);
    EXPECT_EQ(context_->render_state(D3DRS_CULLMODE), 3u);
    EXPECT_EQ(ctx()->ulShadeMode, 2u);
    Dp2Writer y(sizeof(TLVertex));
    y.render_states({{256 + D3DRS_SHADEMODE, {.dwState = 0}}, {D3DRS_SHADEMODE, {.dwState = 1}}});
    ASSERT_EQ(call(y, kQuad, D3DHALDP2_EXECUTEBUFFER).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->ulShadeMode, 1u);
}

TEST_F(D3DDp2Test, StageStatesOfOtherStagesChangeNothing) {
    Dp2Writer w(sizeof(TLVertex));
    w.texture_stage_states({{1, D3DTSS_COLOROP, D3DTOP_ADD}, {0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP}});
    ASSERT_EQ(call(w, kQuad).ddrval, D3D_OK);
    EXPECT_NE(ctx()->aulStage[D3DTSS_COLOROP], ULONG(D3DTOP_ADD));
    EXPECT_EQ(ctx()->aulStage[D3DTSS_ADDRESSU], ULONG(D3DTADDRESS_CLAMP));  // ADDRESS sets U and V as well
    EXPECT_EQ(ctx()->aulStage[D3DTSS_ADDRESSV], ULONG(D3DTADDRESS_CLAMP));
    EXPECT_TRUE(ctx()->flState & CTXF_STAGES_IN_USE);
}

TEST_F(D3DDp2Test, CommandsThatAreSkippedAreSteppedOverExactly) {
    Dp2Writer w(sizeof(TLVertex));
    w.create_vertex_shader(2, {1, 2, 3}, {4, 5, 6, 7, 8})
        .vertex_shader_const(0, {1, 2, 3, 4, 5, 6, 7, 8})
        .set_palette(1, 0, 3)
        .update_palette(1, 0, {1, 2, 3})
        .buffer_blt({})
        .line_list_imm(2, kQuad.data())
        .primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    Dp2Result r;
    // Two lines of two triangles each, then the triangle: the walk went on after the inline vertices.
    EXPECT_EQ(packets([&] { r = call(w, kQuad); }), 5u);
    EXPECT_EQ(r.ddrval, D3D_OK);
    EXPECT_TRUE(dd_->unknown_commands().empty());
}

TEST_F(D3DDp2Test, UnknownCommandsGoToTheParser) {
    Dp2Writer w(sizeof(TLVertex));
    D3DMATRIX m{};
    w.set_transform(1, m).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    EXPECT_EQ(packets([&] { EXPECT_EQ(call(w, kQuad).ddrval, D3D_OK); }), 1u);
    ASSERT_EQ(dd_->unknown_commands().size(), 1u);
    EXPECT_EQ(dd_->unknown_commands()[0], D3DDP2OP_SETTRANSFORM);
    // Its refusal ends the walk with its error at that command.
    dd_->answer_unknown_commands([](const D3DHAL_DP2COMMAND&) { return E_FAIL; });
    Dp2Result r;
    EXPECT_EQ(packets([&] { r = call(w, kQuad); }), 0u);
    EXPECT_EQ(r.ddrval, E_FAIL);
    EXPECT_EQ(r.error_offset, w.offsets()[0]);
}

TEST_F(D3DDp2Test, StateBlocksRecordExecuteCaptureAndDelete) {
    Dp2Writer rec(sizeof(TLVertex));
    rec.state_set(D3DHAL_STATESETBEGIN, 5)
        .render_states({{D3DRS_CULLMODE, {.dwState = 2}}, {D3DRS_SHADEMODE, {.dwState = 1}}})
        .texture_stage_state(0, D3DTSS_ADDRESSU, D3DTADDRESS_MIRROR)
        .state_set(D3DHAL_STATESETEND, 5);
    ASSERT_EQ(call(rec, kQuad).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->ulCullMode, 3u);  // recorded, not applied
    ASSERT_GE(ctx()->cStateBlocks, 5u);
    ASSERT_NE(ctx()->ppStateBlocks[4], nullptr);
    Dp2Writer run(sizeof(TLVertex));
    run.state_set(D3DHAL_STATESETEXECUTE, 5);
    ASSERT_EQ(call(run, kQuad).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->ulCullMode, 2u);
    EXPECT_EQ(ctx()->ulShadeMode, 1u);
    EXPECT_EQ(ctx()->aulStage[D3DTSS_ADDRESSU], ULONG(D3DTADDRESS_MIRROR));
    // Capture takes the context's values into the marked entries only.
    Dp2Writer cap(sizeof(TLVertex));
    cap.render_states({{D3DRS_CULLMODE, {.dwState = 1}}, {D3DRS_FILLMODE, {.dwState = 2}}}).state_set(D3DHAL_STATESETCAPTURE, 5);
    ASSERT_EQ(call(cap, kQuad).ddrval, D3D_OK);
    Dp2Writer again(sizeof(TLVertex));
    again.render_states({{D3DRS_CULLMODE, {.dwState = 3}}, {D3DRS_FILLMODE, {.dwState = 3}}}).state_set(D3DHAL_STATESETEXECUTE, 5);
    ASSERT_EQ(call(again, kQuad).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->ulCullMode, 1u);
    EXPECT_EQ(ctx()->ulFillMode, 3u);
    // Deleted, and handles beyond the table or never stored, do nothing.
    Dp2Writer del(sizeof(TLVertex));
    del.state_set(D3DHAL_STATESETDELETE, 5).state_set(D3DHAL_STATESETEXECUTE, 5).state_set(D3DHAL_STATESETEXECUTE, 0x7FFFFFFF)
        .state_set(D3DHAL_STATESETDELETE, 0);
    ASSERT_EQ(call(del, kQuad).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->ppStateBlocks[4], nullptr);
    // The table grows in steps of 1,024; a handle whose table size would wrap is not kept.
    Dp2Writer big(sizeof(TLVertex));
    big.state_set(D3DHAL_STATESETBEGIN, 1025).state_set(D3DHAL_STATESETEND, 1025);
    big.state_set(D3DHAL_STATESETBEGIN, 0xFFFFFFF0).state_set(D3DHAL_STATESETEND, 0xFFFFFFF0);
    EXPECT_EQ(call(big, kQuad).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->cStateBlocks, 2048u);
    EXPECT_NE(ctx()->ppStateBlocks[1024], nullptr);
}

TEST_F(D3DDp2Test, ClearsTargetAndZ) {
    Dp2Writer w(sizeof(TLVertex));
    // The rectangle reaches past the target: the part inside is cleared.
    w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80123456, 0.5f, 0, {{-4, 2, 10, 1000}});
    ASSERT_EQ(call(w, kQuad).ddrval, D3D_OK);
    EXPECT_EQ(pixel(0, 2) & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(pixel(9, 47) & 0xFFFFFF, 0x123456u);
    EXPECT_NE(pixel(10, 2) & 0xFFFFFF, 0x123456u);
    void* p = nullptr;
    ASSERT_EQ(dd_->lock(z_, nullptr, DDLOCK_WAIT, &p), DD_OK);
    USHORT z = 0;
    std::memcpy(&z, static_cast<BYTE*>(p) + 2 * z_->global.lPitch + 4, 2);
    EXPECT_EQ(z, 0x7FFF);  // the Z mask times the depth, truncated
    EXPECT_EQ(dd_->unlock(z_), DD_OK);
    EXPECT_TRUE(chip().faults().empty());
}

}  // namespace
}  // namespace jorvak::testing
