// DrawPrimitives2's command stream: the checks of the context and buffers, what each command leaves in
// the context, the refusals of data past the end and of vertex indices out of range, and the parser
// of unknown commands; ValidateTextureStageState and the stage compiler's results.
#include <gtest/gtest.h>

#include <array>

#include "d3d_draw_fixture.h"

namespace lomvex::testing {
namespace {

using plat::dx::Dp2Writer;

// Tests here build a command stream with Dp2Writer, send it through draw or the driver's callback,
// and then look at the result, at the context, and at what the simulated engine counted. Context
// state persists from call to call within a test, so each stream has to set what it depends on.
class D3dDp2 : public D3dDrawFixture {
protected:
    // The base brings up the adapter and runtime that start_d3d needs, so it goes first. A fatal
    // failure here keeps the test body from running.
    void SetUp() override {
        D3dDrawFixture::SetUp();
        ASSERT_TRUE(start_d3d(16));
    }
    // The driver's callback called directly, for what the runtime would never send.
    LPD3DNTHAL_DRAWPRIMITIVES2CB dp2() const { return rt_->d3d().callbacks3.DrawPrimitives2; }
    // Triangles and lines the engine was given since the last call.
    uint32_t drawn() {
        // Works on the engine's running total, remembered in seen_. Calling it for its side effect
        // alone discards everything drawn so far, which the loops below do before each measured
        // call.
        uint32_t n = engine3d().primitives() - seen_;
        seen_ = engine3d().primitives();
        return n;
    }
    // Four vertices, so valid indices are 0 to 3. The refusal cases below depend on that number.
    std::vector<TLVertex> quad_ = plat::dx::cases::kQuad;
    uint32_t seen_ = 0;
};

TEST_F(D3dDp2, TheCallChecksItsContextAndBuffers) {
    Dp2Writer w(sizeof(TLVertex));
    w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    std::vector<uint8_t> bytes = w.bytes();
    DD_SURFACE_GLOBAL gbl{};
    // The command buffer is an ordinary byte vector dressed up as a surface: fpVidMem is its
    // address and dwLinearSize its real size, which the tests change independently of the length
    // claimed in the call.
    gbl.fpVidMem = reinterpret_cast<FLATPTR>(bytes.data());
    gbl.dwLinearSize = static_cast<DWORD>(bytes.size());
    DD_SURFACE_LOCAL lcl{};
    lcl.lpGbl = &gbl;
    // Each call starts from a zeroed structure, so results of one call cannot leak into the next.
    // The command length stays the full stream even when gbl is made smaller.
    auto call = [&](ULONG_PTR h, DWORD fvf, LPVOID vertices) {
        D3DNTHAL_DRAWPRIMITIVES2DATA d{};
        d.dwhContext = h;
        d.dwFlags = D3DHALDP2_USERMEMVERTICES;
        d.dwVertexType = fvf;
        d.lpDDCommands = &lcl;
        d.dwCommandLength = static_cast<DWORD>(bytes.size());
        d.lpVertices = vertices;
        d.dwVertexLength = 4;
        // A marker, to tell an error offset that was written from one that was left alone.
        d.dwErrorOffset = 0xEEEE;
        // The callback reports itself as handled in every case, refusals included; the outcome
        // travels in ddrval.
        EXPECT_EQ(dp2()(&d), static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
        return d;
    };
    // No context, a slot in range that holds none, the first number past the last slot, and all
    // bits set.
    for (ULONG_PTR h : {ULONG_PTR(0), ULONG_PTR(9), ULONG_PTR(16), ~ULONG_PTR(0)}) {
        D3DNTHAL_DRAWPRIMITIVES2DATA d = call(h, D3DFVF_TLVERTEX, quad_.data());
        EXPECT_EQ(d.ddrval, D3DHAL_CONTEXT_BAD) << h;
        // With a bad context the call ends before it touches the offset.
        EXPECT_EQ(d.dwErrorOffset, 0xEEEEu);
    }
    EXPECT_EQ(call(context_->handle, D3DFVF_TLVERTEX, nullptr).ddrval, DDERR_CANTLOCKSURFACE);
    // A null command address is refused with the same code as null vertices; it is put back below
    // for the calls that follow.
    gbl.fpVidMem = 0;
    EXPECT_EQ(call(context_->handle, D3DFVF_TLVERTEX, quad_.data()).ddrval, DDERR_CANTLOCKSURFACE);
    gbl.fpVidMem = reinterpret_cast<FLATPTR>(bytes.data());
    // A normal is no part of what the engine takes.
    D3DNTHAL_DRAWPRIMITIVES2DATA d = call(context_->handle, D3DFVF_XYZ | D3DFVF_NORMAL, quad_.data());
    EXPECT_EQ(d.ddrval, D3DERR_COMMAND_UNPARSED);
    // The vertex format is judged before the first command, so the offset is written, replacing
    // the marker, and points to the start of the stream.
    EXPECT_EQ(d.dwErrorOffset, 0u);
    EXPECT_EQ(drawn(), 0u);
    // Commands claimed past the buffer's end are not read.
    gbl.dwLinearSize = 5;
    // Five bytes hold the four-byte command head and one byte of its data, while the call still
    // claims the whole stream.
    d = call(context_->handle, D3DFVF_TLVERTEX, quad_.data());
    EXPECT_EQ(d.ddrval, D3DERR_COMMAND_UNPARSED);
    EXPECT_EQ(drawn(), 0u);
    gbl.dwLinearSize = static_cast<DWORD>(bytes.size());
    // The same arguments pass once the true size is back, so the refusals above came from the one
    // field changed each time.
    EXPECT_EQ(call(context_->handle, D3DFVF_TLVERTEX, quad_.data()).ddrval, DD_OK);
    EXPECT_EQ(drawn(), 1u);
}

TEST_F(D3dDp2, AnEmptyBufferDrawsNothingAndEndsTheBatch) {
    sim::bus().clear_log();
    EXPECT_EQ(draw(Dp2Writer(sizeof(TLVertex)), quad_).ddrval, DD_OK);
    std::vector<uint32_t> ends;
    // The log holds absolute addresses, hence the base of the register window. Just the values are
    // collected, so the check is for exactly two writes of all ones to these two registers.
    const uint64_t base = adapter_->config().registers;
    for (const sim::Access& a : sim::bus().log_of(sim::Space::Memory))
        if (a.write && (a.address == base + 0x8B50 || a.address == base + 0x8B60)) ends.push_back(a.value);
    EXPECT_EQ(ends, (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_EQ(drawn(), 0u);
}

// Refusals: where the call stops, with what, and what took effect before.
TEST_F(D3dDp2, DataPastTheEndAndBadIndicesStopTheCallAtTheirCommand) {
    // Each stream follows a render state common to all cases. Where an error is expected, a good
    // triangle precedes the bad command, so the count in drawn tells what took effect before the
    // stop.
    struct Case {
        const char* name;
        std::function<void(Dp2Writer&)> stream;
        size_t cut;         // bytes taken off the end of the stream
        HRESULT ddrval;
        bool stops_second;  // the error is at the second command (else no error)
        uint32_t drawn;
    };
    auto first = [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0); };
    // Traced with four vertices: a list starting at 2 needs vertex 4, a strip of three triangles
    // needs five vertices, and base 3 with index 1 reaches 4. None of these commands draws
    // anything. Indexed entries and point runs are checked one by one instead, so a good one ahead
    // of the bad one is drawn: 1 + 1 triangles for the index case, 1 + 2 points for the point
    // runs.
    const Case cases[] = {
        {"list past the vertices", [&](Dp2Writer& w) { first(w); w.primitive(D3DDP2OP_TRIANGLELIST, 1, 2); }, 0, D3DERR_COMMAND_UNPARSED, true, 1},
        {"strip past the vertices", [&](Dp2Writer& w) { first(w); w.primitive(D3DDP2OP_TRIANGLESTRIP, 3, 0); }, 0, D3DERR_COMMAND_UNPARSED, true, 1},
        {"an index past the vertices", [&](Dp2Writer& w) { first(w); w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 9, 0}}); }, 0, D3DERR_COMMAND_UNPARSED, true, 2},
        {"a base past the vertices", [&](Dp2Writer& w) { first(w); w.indexed(D3DDP2OP_INDEXEDTRIANGLE2, 3, {0, 1, 2}); }, 0, D3DERR_COMMAND_UNPARSED, true, 1},
        {"a point run past the vertices", [&](Dp2Writer& w) { first(w); w.points({{2, 1}, {4, 1}}); }, 0, D3DERR_COMMAND_UNPARSED, true, 3},
        {"an empty list is skipped", [&](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLELIST, 0, 0); first(w); }, 0, DD_OK, false, 1},
        {"an empty point run is skipped", [&](Dp2Writer& w) { w.points({{0, 0}}); first(w); }, 0, DD_OK, false, 1},
        {"an entry cut short", [&](Dp2Writer& w) { first(w); w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}}); }, 2, D3DERR_COMMAND_UNPARSED, true, 2},
        {"a render state cut short", [&](Dp2Writer& w) { first(w); w.render_state(D3DRS_CULLMODE, D3DCULL_NONE); }, 1, D3DERR_COMMAND_UNPARSED, true, 1},
        {"a clear's rectangles cut short", [&](Dp2Writer& w) { first(w); w.clear(D3DCLEAR_TARGET, 0, 0, 0, {{0, 0, 8, 8}}); }, 4, D3DERR_COMMAND_UNPARSED, true, 1},
        {"immediate vertices cut short", [&](Dp2Writer& w) { first(w); w.triangle_fan_imm(0, 2, plat::dx::cases::kFan.data()); }, 4, D3DERR_COMMAND_UNPARSED, true, 1},
        {"a head cut short", [&](Dp2Writer& w) { first(w); w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0); }, 4, D3DERR_COMMAND_UNPARSED, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        // Without culling, a triangle's winding cannot change the number drawn.
        w.render_state(D3DRS_CULLMODE, D3DCULL_NONE);
        // Size of the stream so far, which is the offset at which the case's own first command
        // begins.
        const size_t head = w.bytes().size();
        c.stream(w);
        std::vector<uint8_t> bytes = w.bytes();
        bytes.resize(bytes.size() - c.cut);
        plat::dx::Dp2Call call = plat::dx::tl_call(w, quad_);
        // tl_call fills in the call from the uncut stream; the commands are then replaced by the
        // shortened copy, which has to live until the call returns.
        call.commands = &bytes;
        drawn();
        const plat::dx::Dp2Result r = rt_->draw_primitives2(context_, call);
        EXPECT_EQ(r.ddrval, c.ddrval);
        if (c.stops_second) {
            // A second writer with just the good triangle measures its length. The offset expected
            // is that of the refused command's head, even when the fault lies deeper in its data,
            // such as in its second entry.
            Dp2Writer one(sizeof(TLVertex));
            first(one);
            EXPECT_EQ(r.error_offset, head + one.bytes().size());
        }
        EXPECT_EQ(drawn(), c.drawn);
    }
}

TEST_F(D3dDp2, StatesReachTheContext) {
    Dp2Writer w(sizeof(TLVertex));
    w.render_state(D3DRS_TEXTUREFACTOR, 0x12345678);
    // Out of range: skipped, no error.
    w.texture_stage_states({{8, D3DTSS_COLOROP, D3DTOP_ADD}, {0, 25, 7}, {1, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP}});
    // A left edge of 60 and a width of 30 would end at column 89; the height is 0.
    w.viewport(60, 8, 30, 0);
    w.winfo(1.0f, 1.0f);
    ASSERT_EQ(draw(w, quad_).ddrval, DD_OK);
    const D3DCONTEXT& c = ctx();
    EXPECT_EQ(c.adwRenderState[D3DRS_TEXTUREFACTOR], 0x12345678u);
    EXPECT_EQ(c.aulImage[IMG_TFACTOR], 0x12345678u);
    // Setting the combined address state also sets the separate states for U and V.
    for (int s : {D3DTSS_ADDRESS, D3DTSS_ADDRESSU, D3DTSS_ADDRESSV}) EXPECT_EQ(c.adwStageState[1][s], DWORD(D3DTADDRESS_CLAMP));
    // Nothing in this stream draws, so the changed stages are still waiting to be compiled.
    EXPECT_NE(c.ulD3dStateFlags & D3DSF_STAGES_CHANGED, 0u);
    // Right edge clipped to the target's 64; a height of 0 admits no row (first after last), where
    // the last row would otherwise wrap to 0x1FFF.
    EXPECT_EQ(c.aulImage[IMG_CLIPX], (60u << 13) | 63);
    EXPECT_EQ(c.aulImage[IMG_CLIPY], ((0x1FFFu | 0x30000) << 13) | 0);
    // Equal near and far w make w constant. The second stream below uses 0.5 and 10, which turns
    // this off again.
    EXPECT_EQ(c.bConstantW, 1u);
    Dp2Writer v(sizeof(TLVertex));
    v.viewport(0, 0, 0, 48).winfo(0.5f, 10.0f);
    ASSERT_EQ(draw(v, quad_).ddrval, DD_OK);
    // With a width of 0 the first column becomes 0x1FFF and the last 0, so no column lies between
    // them.
    EXPECT_EQ(ctx().aulImage[IMG_CLIPX], 0x1FFFu << 13);
    // Nothing drawn with an empty viewport.
    Dp2Writer t(sizeof(TLVertex));
    // Culling is off, which leaves the empty viewport as the reason that nothing appears.
    t.render_state(D3DRS_CULLMODE, D3DCULL_NONE).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    std::vector<uint8_t> before = rows(target_, 2);
    ASSERT_EQ(draw(t, quad_).ddrval, DD_OK);
    EXPECT_EQ(rows(target_, 2), before);
    EXPECT_EQ(ctx().bConstantW, 0u);
    EXPECT_EQ(ctx().fWFar, 10.0f);
}

TEST_F(D3dDp2, OnlyTheLastRenderTargetCounts) {
    const DWORD t = target_->more.dwSurfaceHandle, z = z_->more.dwSurfaceHandle;
    Dp2Writer w(sizeof(TLVertex));
    // The first two pairs are placeholder handles. The call succeeds in spite of them and the
    // context ends up with the last pair.
    w.set_render_targets({{99, 98}, {97, 0}, {t, z}});
    ASSERT_EQ(draw(w, quad_).ddrval, DD_OK);
    EXPECT_EQ(ctx().hTarget, t);
    EXPECT_EQ(ctx().hZBuffer, z);
}

TEST_F(D3dDp2, UnknownCommandsGoToTheRuntimesParser) {
    const D3DMATRIX identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Dp2Writer w(sizeof(TLVertex));
    w.set_transform(D3DTRANSFORMSTATE_WORLD, identity);
    w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    EXPECT_EQ(draw(w, quad_).ddrval, DD_OK);
    // The parser saw the transform once. The triangle behind it is still drawn, so the driver went
    // on at the position the parser gave it.
    EXPECT_EQ(rt_->unknown_commands(), std::vector<BYTE>{D3DDP2OP_SETTRANSFORM});
    EXPECT_EQ(drawn(), 1u);
    // From here on the parser answers with an error. It is handed through unchanged, with the
    // offset of the transform, and the triangle is not reached.
    rt_->answer_unknown_commands([](const D3DHAL_DP2COMMAND&) { return DDERR_GENERIC; });
    plat::dx::Dp2Result r = draw(w, quad_);
    EXPECT_EQ(r.ddrval, DDERR_GENERIC);
    EXPECT_EQ(r.error_offset, 0u);
    EXPECT_EQ(drawn(), 0u);
    // Without a parser the command is refused.
    PFND3DPARSEUNKNOWNCOMMAND saved = gpfnParseUnknownCommand;
    gpfnParseUnknownCommand = nullptr;
    r = draw(w, quad_);
    // The pointer is global, so it is restored before the checks.
    gpfnParseUnknownCommand = saved;
    EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);
    EXPECT_EQ(r.error_offset, 0u);
}

TEST_F(D3dDp2, VertexFormatsAreDecoded) {
    D3DCONTEXT& c = ctx();
    struct Case {
        DWORD fvf;
        HRESULT hr;
        // Byte offsets inside a vertex, with 0 for a part the format lacks. In the first case
        // position and rhw take 16 bytes, rhw at 12; diffuse follows at 16, the coordinates at 20,
        // and their two floats bring the stride to 28. In the third, sets of one and three floats
        // give 12 + 4 + 12 = 28.
        ULONG rhw, diffuse, specular, tex, stride;
    } cases[] = {
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | 1 << D3DFVF_TEXCOUNT_SHIFT, S_OK, 12, 16, 0, 20, 28},
        {D3DFVF_XYZ | D3DFVF_SPECULAR, S_OK, 0, 0, 12, 0, 16},
        {D3DFVF_XYZ | 2 << D3DFVF_TEXCOUNT_SHIFT | D3DFVF_TEXCOORDSIZE(1, 0) | D3DFVF_TEXCOORDSIZE(3, 1), S_OK, 0, 0, 0, 12, 28},
        {D3DFVF_XYZ | D3DFVF_NORMAL, E_INVALIDARG, 0, 0, 0, 12, 28},
        {D3DFVF_DIFFUSE, E_INVALIDARG, 0, 0, 0, 12, 28},
    };
    for (const Case& k : cases) {
        // The order of the cases matters: a refused format leaves the decoded fields as they were,
        // so the last two rows expect the offsets and stride of the third.
        EXPECT_EQ(hrD3dSetVertexFormat(&c, k.fvf), k.hr) << k.fvf;
        EXPECT_EQ(c.ulRhwOffset, k.rhw) << k.fvf;
        EXPECT_EQ(c.ulDiffuseOffset, k.diffuse) << k.fvf;
        EXPECT_EQ(c.ulSpecularOffset, k.specular) << k.fvf;
        EXPECT_EQ(c.ulTexCoordOffset, k.tex) << k.fvf;
        EXPECT_EQ(c.ulVertexStride, k.stride) << k.fvf;
    }
    // The format in force is not decoded again, even when its fields were changed since.
    c.ulVertexStride = 99;
    EXPECT_EQ(hrD3dSetVertexFormat(&c, c.dwFVF), S_OK);
    // 99 is a stride no decoding here would produce, so its survival shows the early return.
    EXPECT_EQ(c.ulVertexStride, 99u);
}

// The edge flags of an immediate fan in wireframe: bit 0 the first edge, bit k the rim edge of
// triangle k - 1, bit n + 1 the closing edge.
TEST_F(D3dDp2, ImmediateFanEdgesFollowTheirFlags) {
    const std::vector<TLVertex>& fan = plat::dx::cases::kFan;
    // With three triangles the flags are bits 0 to 4. 0x1F draws all five outer edges, 0x10 just
    // the closing one, and 0x06 two rim edges. The edges shared by neighbouring triangles have no
    // flag and are not drawn, hence five lines rather than nine.
    struct Case {
        DWORD flags;
        uint32_t lines;
    } cases[] = {{0, 0}, {0x1F, 5}, {0x01, 1}, {0x10, 1}, {0x06, 2}};
    for (const Case& k : cases) {
        Dp2Writer w(sizeof(TLVertex));
        w.render_state(D3DRS_FILLMODE, D3DFILL_WIREFRAME).render_state(D3DRS_CULLMODE, D3DCULL_NONE);
        w.triangle_fan_imm(k.flags, 3, fan.data());
        drawn();
        // No vertex buffer is passed; an immediate fan carries its vertices in the stream.
        ASSERT_EQ(draw(w).ddrval, DD_OK);
        EXPECT_EQ(drawn(), k.lines) << k.flags;
    }
}

// An indexed list's wireframe draws the edges its flags name: 0x100 (P, Q), 0x200 (Q, R), 0x400 (R, P).
TEST_F(D3dDp2, IndexedListEdgesFollowTheirFlags) {
    // 0x0FF fills the low byte and names no edge, so it draws as little as 0. 0x600 is 0x200 and
    // 0x400 together, two lines.
    for (const auto& [flags, lines] : std::vector<std::pair<WORD, uint32_t>>{{0, 0}, {0x700, 3}, {0x100, 1}, {0x600, 2}, {0x0FF, 0}}) {
        Dp2Writer w(sizeof(TLVertex));
        w.render_state(D3DRS_FILLMODE, D3DFILL_WIREFRAME).render_state(D3DRS_CULLMODE, D3DCULL_NONE);
        w.indexed_triangle_list({{0, 1, 2, flags}});
        drawn();
        ASSERT_EQ(draw(w, quad_).ddrval, DD_OK);
        EXPECT_EQ(drawn(), lines) << flags;
    }
}

// A bump stage without a map loads no bump unit: the stage after it is drawn.
TEST_F(D3dDp2, ABumpStageIsPassedOver) {
    Dp2Writer w(sizeof(TLVertex));
    // Turns off the stages above the two under test, whatever the context held before.
    for (WORD st = 2; st < 8; ++st) w.texture_stage_states({{st, D3DTSS_COLOROP, D3DTOP_DISABLE}, {st, D3DTSS_ALPHAOP, D3DTOP_DISABLE}});
    w.texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                            {1, D3DTSS_COLOROP, D3DTOP_ADD}, {1, D3DTSS_COLORARG1, D3DTA_DIFFUSE}, {1, D3DTSS_COLORARG2, D3DTA_CURRENT}});
    w.render_state(D3DRS_CULLMODE, D3DCULL_NONE).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    drawn();
    ASSERT_EQ(draw(w, quad_).ddrval, DD_OK);
    EXPECT_EQ(drawn(), 1u);
    // The stage is recorded as a bump stage even though it has no map; the two checks after this
    // one show that no texture and no engine bit came of it.
    EXPECT_EQ(ctx().abBumpStage[0], 1u);
    EXPECT_EQ(ctx().hTexture0, 0u);
    EXPECT_EQ(ctx().aulImage[IMG_ENGINE] & 0x100, 0u);
}

TEST_F(D3dDp2, ValidateCountsPassesAndRefusesWhatTheUnitsCannotDo) {
    auto validate = [&](std::initializer_list<D3DHAL_DP2TEXTURESTAGESTATE> s, DWORD* passes) {
        Dp2Writer w(sizeof(TLVertex));
        // Stage states stay in the context between calls, so all eight stages are disabled first
        // and each validation sees just the states listed for it.
        for (WORD st = 0; st < 8; ++st) w.texture_stage_states({{st, D3DTSS_COLOROP, D3DTOP_DISABLE}, {st, D3DTSS_ALPHAOP, D3DTOP_DISABLE}});
        w.texture_stage_states(s);
        // The stream has no primitive; it serves to bring the states into the context before they
        // are validated.
        EXPECT_EQ(draw(w).ddrval, DD_OK);
        return rt_->validate_texture_stage_state(context_, passes);
    };
    constexpr DWORD TEX = D3DTA_TEXTURE, DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT;
    auto modulate = [](WORD s) {
        // The first stage has no result before it to read, so it takes the diffuse colour where
        // later ones take CURRENT.
        return std::vector<D3DHAL_DP2TEXTURESTAGESTATE>{{s, D3DTSS_COLOROP, D3DTOP_MODULATE}, {s, D3DTSS_COLORARG1, TEX}, {s, D3DTSS_COLORARG2, s ? CUR : DIF}};
    };
    DWORD passes = 0;
    auto m0 = modulate(0), m1 = modulate(1), m2 = modulate(2), m3 = modulate(3);
    EXPECT_EQ(validate({m0[0], m0[1], m0[2]}, &passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(validate({m0[0], m0[1], m0[2], m1[0], m1[1], m1[2], m2[0], m2[1], m2[2], m3[0], m3[1], m3[2]}, &passes), D3D_OK);
    // The number of passes is not the number of stages: one modulating stage takes one pass, four
    // take three.
    EXPECT_EQ(passes, 3u);
    const struct {
        const char* name;
        // Brace initialisation of this array keeps the lists' elements alive as long as refused
        // itself. Moving the rows into a container would leave the lists pointing at elements that
        // are gone.
        std::initializer_list<D3DHAL_DP2TEXTURESTAGESTATE> s;
        HRESULT hr;
    } refused[] = {
        {"premodulate", {{0, D3DTSS_COLOROP, D3DTOP_PREMODULATE}}, D3DERR_UNSUPPORTEDCOLOROPERATION},
        {"both modifiers", {{0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_COLORARG1, TEX | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE}}, D3DERR_UNSUPPORTEDCOLORARG},
        {"second argument a texture", {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG2}, {0, D3DTSS_COLORARG2, TEX}}, D3DERR_UNSUPPORTEDCOLORARG},
        {"alpha replicated in alpha", {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, DIF}, {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, DIF | D3DTA_ALPHAREPLICATE}}, D3DERR_UNSUPPORTEDALPHAARG},
        {"alpha operation 0", {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, DIF}, {0, D3DTSS_ALPHAOP, 0}}, D3DERR_UNSUPPORTEDALPHAOPERATION},
        {"a pass of subtract", {m0[0], m0[1], m0[2], m1[0], m1[1], m1[2], {2, D3DTSS_COLOROP, D3DTOP_SUBTRACT}, {2, D3DTSS_COLORARG1, TEX}, {2, D3DTSS_COLORARG2, CUR}}, D3DERR_UNSUPPORTEDCOLOROPERATION},
    };
    // The code returned tells an operation from an argument, and colour from alpha. Subtract is
    // refused here as the third stage, behind two that modulate.
    for (const auto& r : refused) EXPECT_EQ(validate(r.s, &passes), r.hr) << r.name;
    // A stage reading a coordinate set the vertices do not have.
    EXPECT_EQ(validate({m0[0], m0[1], m0[2], {0, D3DTSS_TEXCOORDINDEX, 1}}, &passes), D3DERR_CONFLICTINGRENDERSTATE);
    D3DNTHAL_VALIDATETEXTURESTAGESTATEDATA d{};
    // A slot that holds no context. As with DrawPrimitives2, the call counts as handled and the
    // refusal is in ddrval.
    d.dwhContext = 12;
    EXPECT_EQ(D3dValidateTextureStageState(&d), static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
    EXPECT_EQ(d.ddrval, D3DHAL_CONTEXT_BAD);
}

TEST_F(D3dDp2, TheCompilerSimplifiesAndFusesStages) {
    D3DCONTEXT& c = ctx();
    constexpr DWORD TEX = D3DTA_TEXTURE, DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT, TFA = D3DTA_TFACTOR;
    // Each row is colour operation, first and second colour argument, alpha operation, texture
    // handle, coordinate index.
    auto compile = [&](std::initializer_list<std::array<DWORD, 6>> stages) {
        std::memset(c.adwStageState, 0, sizeof c.adwStageState);
        WORD i = 0;
        for (const auto& s : stages) {
            DWORD* st = c.adwStageState[i++];
            st[D3DTSS_COLOROP] = s[0], st[D3DTSS_COLORARG1] = s[1], st[D3DTSS_COLORARG2] = s[2];
            st[D3DTSS_ALPHAOP] = s[3], st[D3DTSS_TEXTUREMAP] = s[4], st[D3DTSS_TEXCOORDINDEX] = s[5];
        }
        // i still stands behind the last row given, so the remaining stages up to the eighth are
        // switched off.
        for (; i < 8; ++i) c.adwStageState[i][D3DTSS_COLOROP] = c.adwStageState[i][D3DTSS_ALPHAOP] = D3DTOP_DISABLE;
        // The states were written straight into the context, past the command stream, so the mark
        // that they changed has to be set by hand.
        c.ulD3dStateFlags |= D3DSF_STAGES_CHANGED;
        vD3dCompileTextureStages(&c);
    };
    // Stages never given an operation end the stages.
    compile({{D3DTOP_MODULATE, TEX, DIF, D3DTOP_DISABLE, 5, 0}, {0, 0, 0, 0, 0, 0}, {D3DTOP_ADD, TEX, CUR, D3DTOP_DISABLE, 6, 0}});
    EXPECT_EQ(c.cStages, 1u);
    // The texture goes first; a select of the second argument becomes one of the first.
    compile({{D3DTOP_MODULATE, DIF, TEX, D3DTOP_DISABLE, 5, 0}});
    EXPECT_EQ(c.cStages, 1u);
    EXPECT_EQ(c.adwHwStage[0][D3DTSS_COLORARG1], TEX);
    EXPECT_EQ(c.adwHwStage[0][D3DTSS_COLORARG2], DIF);
    compile({{D3DTOP_SELECTARG2, DIF, TEX, D3DTOP_DISABLE, 5, 0}});
    EXPECT_EQ(c.adwHwStage[0][D3DTSS_COLOROP], DWORD(D3DTOP_SELECTARG1));
    // ADD then MODULATE with CURRENT: one fused stage.
    compile({{D3DTOP_ADD, TEX, DIF, D3DTOP_SELECTARG1, 5, 0}, {D3DTOP_MODULATE, CUR, TFA, D3DTOP_DISABLE, 0, 0}});
    EXPECT_EQ(c.cStages, 1u);
    // Operation numbers such as 100, and 108 further down, lie above the D3DTOP values; they are
    // the driver's own. The three fused arguments stand in order of use: (texture + diffuse) *
    // factor.
    EXPECT_EQ(c.adwHwStage[0][D3DTSS_COLOROP], 100u);
    EXPECT_EQ(c.adwFusedArg[0][0], TEX);
    EXPECT_EQ(c.adwFusedArg[0][1], DIF);
    EXPECT_EQ(c.adwFusedArg[0][2], TFA);
    // A dot product first is split: its first argument gets a stage of its own.
    compile({{D3DTOP_DOTPRODUCT3, TEX, DIF, D3DTOP_DISABLE, 5, 0}});
    EXPECT_EQ(c.cStages, 2u);
    EXPECT_EQ(c.adwHwStage[0][D3DTSS_COLOROP], 108u);
    // The second of the two stages reads the first one's result through CURRENT.
    EXPECT_EQ(c.adwHwStage[1][D3DTSS_COLORARG2], CUR);
    // A stage that reads nothing of the ones before makes them dead.
    compile({{D3DTOP_MODULATE, TEX, DIF, D3DTOP_DISABLE, 5, 0}, {D3DTOP_ADD, TEX, TFA, D3DTOP_DISABLE, 6, 0}});
    EXPECT_EQ(c.cStages, 1u);
    // Texture 6 belonged to the second stage. Finding it in hardware stage 0 shows that the
    // survivor moved down.
    EXPECT_EQ(c.adwHwStage[0][D3DTSS_TEXTUREMAP], 6u);
}

}  // namespace
}  // namespace lomvex::testing

namespace lomvex::testing {
namespace {

TEST_F(D3dDp2, ClearsConvertTheirColourAndDepth) {
    // The 16-bit colours take the top bits of each channel.
    const struct {
        // Traced for 0x80FF8040, alpha 0x80, red 0xFF, green 0x80, blue 0x40. With 5:6:5 masks red
        // gives 0xF800, green 32 << 5 = 0x400 and blue 8, together 0xFC08. With 4:4:4:4 the top
        // nibbles give 0x8F84. The two 5:5:5 rows differ in their alpha mask yet share 0xFE08,
        // with bit 15 set in both.
        DWORD r, g, b, a;
        uint16_t expected;
    } targets[] = {{0x7C00, 0x3E0, 0x1F, 0, 0xFE08}, {0x7C00, 0x3E0, 0x1F, 0x8000, 0xFE08}, {0xF800, 0x7E0, 0x1F, 0, 0xFC08},
                   {0xF00, 0xF0, 0xF, 0xF000, 0x8F84}};
    for (const auto& t : targets) {
        DDPIXELFORMAT pf = plat::dx::rgb_format(16, t.r, t.g, t.b, t.a ? DDPF_ALPHAPIXELS : 0);
        pf.dwRGBAlphaBitMask = t.a;
        plat::dx::Surface* s = make(DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, 16, 8, &pf);
        // The surface needs its handle record before a command can name it as the render target.
        ASSERT_TRUE(s && rt_->create_surface_ex(s) == DD_OK);
        Dp2Writer w(sizeof(TLVertex));
        // Right and bottom edges are exclusive: the first rectangle covers columns 2 to 5 and rows
        // 1 and 2, so (5, 2) is filled and (6, 1) is not. The other two hang over opposite corners
        // of the 16 by 8 target and are cut to the single pixels (0, 0) and (15, 7).
        w.set_render_target(s->more.dwSurfaceHandle, 0).clear(D3DCLEAR_TARGET, 0x80FF8040, 0, 0, {{2, 1, 6, 3}, {-5, -5, 1, 1}, {15, 7, 99, 99}});
        ASSERT_EQ(draw(w).ddrval, DD_OK);
        auto at = [&](int x, int y) {
            uint16_t v;
            std::memcpy(&v, memory(s) + y * s->global.lPitch + 2 * x, 2);
            return v;
        };
        EXPECT_EQ(at(2, 1), t.expected) << t.r;
        EXPECT_EQ(at(5, 2), t.expected);
        // Rectangles are cut to the target: nothing outside it is touched.
        EXPECT_EQ(at(0, 0), t.expected);
        EXPECT_EQ(at(15, 7), t.expected);
        EXPECT_NE(at(6, 1), t.expected);
    }
    // Anything the simulated engine objected to during the clears becomes a test failure.
    for (const std::string& f : engine().faults()) ADD_FAILURE() << f;
    // Depth words by Z format.
    D3DCONTEXT& c = ctx();
    const struct {
        // The first rows scale depth to the format's range and round: 0.5 * 0xFFFF gives 0x8000
        // with 16 bits, and 0x4000 with the 15 bits of format 0x04. Format 0x38 turns depth 1 into
        // 0. 0x49742400 is the float 1,000,000, which the w formats store for depth 0.
        ULONG format;
        float d;
        ULONG expected;
    } depths[] = {{0x00, 0.5f, 0x8000}, {0x00, 1.0f, 0xFFFF}, {0x00, 0.0f, 0}, {0x0F, 0.5f, 0x800000}, {0x04, 0.5f, 0x4000},
                  {0x20, 1.0f, 0xFFFF}, {0x38, 1.0f, 0}, {0x18, 0.0f, ulFloatToHwFloat(0x49742400, 7, 23)},
                  // 16-bit w words: 1,000,000 for depth 0, exponent 64 + 19 above 9 and 8 mantissa bits.
                  {0x30, 0.0f, 83u << 9 | 0x1D0}, {0x14, 0.0f, 83u << 8 | 0xE8}};
    for (const auto& k : depths) {
        // Swaps just the format field, bits 20 to 25, and keeps the rest of the word. The fill
        // value is thus tested for formats that the bound Z buffer does not have.
        c.aulImage[IMG_ZSET] = (c.aulImage[IMG_ZSET] & ~0x03F00000u) | k.format << 20;
        EXPECT_EQ(ulDepthFillValue(k.d, &c), k.expected) << k.format << " " << k.d;
    }
    // Zero has no normalised exponent to rebias, so it has to come out as the word 0.
    EXPECT_EQ(ulFloatToHwFloat(0, 7, 23), 0u);
    // 1.0: the exponent at its bias, no mantissa; 2^200 saturates the exponent.
    EXPECT_EQ(ulFloatToHwFloat(0x3F800000, 7, 23), 64u << 23);
    EXPECT_EQ(ulFloatToHwFloat(0x63800000, 7, 19), 127u << 19);
}

TEST_F(D3dDp2, SwitchingToWBeforeDrawingRepeatsTheLastZClear) {
    const auto depth = [&] {
        uint16_t v;
        // Reads the 16-bit word in row 4, column 4, well inside the rectangle cleared below.
        std::memcpy(&v, memory(z_) + 4 * z_->global.lPitch + 8, 2);
        return v;
    };
    Dp2Writer w(sizeof(TLVertex));
    // The clear remembers the Z mode it was made in.
    w.render_state(D3DRS_ZENABLE, 1).clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.5f, 0, {{0, 0, 64, 48}});
    ASSERT_EQ(draw(w).ddrval, DD_OK);
    EXPECT_EQ(depth(), 0x8000);
    // Forgets the clear itself, so that the count below covers what the switch to w causes.
    engine().clear_ops();
    Dp2Writer to_w(sizeof(TLVertex));
    to_w.render_state(D3DRS_ZENABLE, D3DZB_USEW);
    ASSERT_EQ(draw(to_w).ddrval, DD_OK);
    // The Z buffer alone again, in the 16-bit w format's terms.
    ASSERT_EQ(engine().ops().size(), 1u);
    EXPECT_NE(depth(), 0x8000);
    // Something drawn in between: no repeat.
    Dp2Writer back(sizeof(TLVertex));
    // Switching back to Z repeats the clear too, as nothing was drawn since. The triangle comes
    // after that state in the same stream and is not among the operations counted here.
    back.render_state(D3DRS_ZENABLE, 1).render_state(D3DRS_CULLMODE, D3DCULL_NONE).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    engine().clear_ops();
    ASSERT_EQ(draw(back, quad_).ddrval, DD_OK);
    EXPECT_EQ(engine().ops().size(), 1u);  // the repeat at ZENABLE 1, before the triangle
    engine().clear_ops();
    // The same stream as before, but the triangle now lies between it and the clear; repeating the
    // clear would wipe out the depth that triangle may have written.
    ASSERT_EQ(draw(to_w).ddrval, DD_OK);
    EXPECT_TRUE(engine().ops().empty());
}

}  // namespace
}  // namespace lomvex::testing
