// DrawPrimitives2 as the runtime sees it: refusals with their error offsets, the states the commands
// keep, the packets the renderers send, and the clears.
#include <gtest/gtest.h>

#include <cstring>

#include "d3d_fixture.h"

namespace fenwyr::testing {
namespace {

using plat::dx::Dp2Writer;

// Base of the command stream tests. A test fills a writer, clears the chip's log, draws, and then
// compares the result, the error offset, the context or the packets.
class D3DDp2 : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // context without checking for it. Tests that choose an executable or a depth format first
        // need a fixture that does not start the device here.
        ASSERT_TRUE(start_d3d());
    }
    // The draw packets since the last clear: (header, vertex count).
    std::vector<uint32_t> packets() const {
        std::vector<uint32_t> v;
        // The top five bits of a header tell its kind, and 0x10 is a draw packet. The fill header
        // 0x4BCC8C00, for example, gives 9 and is left out.
        for (auto& c : chip_.commands())
            if (c.header() >> 27 == 0x10) v.push_back(c.header());
        return v;
    }
    static std::vector<TLVertex> row(size_t n) {
        std::vector<TLVertex> v;
        // The points zigzag between y 2 and y 10: (0,2), (1,10), (2,2). Three neighbours are
        // therefore never on one line and each triangle has an area. The remainder by 60 keeps x
        // inside a target 64 pixels wide, however long the row is.
        for (size_t i = 0; i < n; ++i) v.push_back(tl(float(i % 60), float((i & 1) * 8 + 2), 0.5f, 0xFF808080));
        return v;
    }
    Dp2Writer writer() const { return Dp2Writer(sizeof(TLVertex)); }
};

// The stream function appends the command to be refused, and vertices is how many the call
// supplies, which decides whether the command reaches too far.
struct RefusalCase {
    const char* name;
    std::function<void(Dp2Writer&)> stream;
    size_t vertices;
    HRESULT result;
    bool at_last;  // the error offset names the last command, else the first
};

class D3DDp2Refusal : public D3DDp2, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(D3DDp2Refusal, ReportsTheCommand) {
    const RefusalCase& k = GetParam();
    Dp2Writer w = writer();
    // A good command goes first, so the offset of the refused one is not 0 and cannot be mistaken
    // for a default.
    w.render_state(D3DRS_CULLMODE, D3DCULL_NONE);
    // The size of the stream before the case adds its command is the offset of that command.
    const DWORD last = static_cast<DWORD>(w.bytes().size());
    k.stream(w);
    chip_.clear_commands();
    auto r = draw(w, row(k.vertices));
    EXPECT_EQ(r.ddrval, k.result);
    EXPECT_EQ(r.error_offset, k.at_last ? last : 0u);
    // Commands before the refused one have taken effect and are not rolled back.
    EXPECT_EQ(ctx()->dwCullMode, ULONG(D3DCULL_NONE));
}

// Most rows ask for slightly more than there is. Two listed triangles from vertex 1 need 1 + 6 = 7
// vertices and get 6; a fan of 4 needs 6 and gets 5; index 3 is one past three vertices. Three
// render states are announced over 8 bytes, which hold one. The half command loses its final byte,
// so not even its header is complete. The target without a record is the one row that answers
// E_INVALIDARG.
INSTANTIATE_TEST_SUITE_P(
    Table, D3DDp2Refusal,
    ::testing::Values(
        RefusalCase{"list past the vertices", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLELIST, 2, 1); }, 6, D3DERR_COMMAND_UNPARSED, true},
        RefusalCase{"fan past the vertices", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLEFAN, 4, 0); }, 5, D3DERR_COMMAND_UNPARSED, true},
        RefusalCase{"indexed past the vertices", [](Dp2Writer& w) { w.indexed_triangle_list({{0, 1, 2, 0}, {0, 1, 3, 0}}); }, 3, D3DERR_COMMAND_UNPARSED, true},
        RefusalCase{"point run from vertex 0 of none", [](Dp2Writer& w) { w.points({{0, 0}}); }, 0, D3DERR_COMMAND_UNPARSED, true},
        RefusalCase{"records beyond the run", [](Dp2Writer& w) { w.command(D3DDP2OP_RENDERSTATE, 3, "\x07\0\0\0\0\0\0\0", 8); }, 0, D3DERR_COMMAND_UNPARSED, true},
        RefusalCase{"indices beyond the run", [](Dp2Writer& w) { w.command(D3DDP2OP_INDEXEDTRIANGLESTRIP, 40, "\0\0\0\0\1\0\2\0", 8); }, 3, D3DERR_COMMAND_UNPARSED, true},
        RefusalCase{"inline vertices beyond the run", [](Dp2Writer& w) { w.command(D3DDP2OP_TRIANGLEFAN_IMM, 3, "\0\0\0\0", 4); }, 0, D3DERR_COMMAND_UNPARSED, true},
        RefusalCase{"a shader whose code runs past", [](Dp2Writer& w) { w.command(D3DDP2OP_CREATEPIXELSHADER, 1, "\1\0\0\0\0\1\0\0", 8); }, 0, D3DERR_COMMAND_UNPARSED, true},
        RefusalCase{"a vertex shader handle with reserved bits", [](Dp2Writer& w) { w.command(D3DDP2OP_SETVERTEXSHADER, 1, "\x01\0\0\0", 4); }, 0, D3DERR_COMMAND_UNPARSED, true},
        RefusalCase{"state-block records cut short", [](Dp2Writer& w) { w.command(D3DDP2OP_STATESET, 2, "\0\0\0\0\1\0\0\0\0\0\0\0", 12); }, 0, D3DERR_COMMAND_UNPARSED, true},
        RefusalCase{"a target without a record", [](Dp2Writer& w) { w.set_render_target(77, 0); }, 0, E_INVALIDARG, true},
        RefusalCase{"a half command", [](Dp2Writer& w) { w.command(D3DDP2OP_RENDERSTATE, 0, nullptr, 0); const_cast<std::vector<uint8_t>&>(w.bytes()).pop_back(); }, 0, D3DERR_COMMAND_UNPARSED, true}),
    CaseName());

TEST_F(D3DDp2, AnIndexedLineListDrawsUpToItsBadRecordAndRestoresTheCullMode) {
    Dp2Writer w = writer();
    w.render_state(D3DRS_CULLMODE, D3DCULL_CW);
    const DWORD at = static_cast<DWORD>(w.bytes().size());
    // The third line names vertex 3, while the call has vertices 0 to 2. Records are checked as
    // they are drawn, so the two good lines are already sent when the command is refused.
    w.indexed_line_list({{0, 1}, {1, 2}, {2, 3}});
    chip_.clear_commands();
    auto r = draw(w, row(3));
    EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);
    EXPECT_EQ(r.error_offset, at);
    EXPECT_EQ(packets().size(), 2u);  // one fan of four a line
    // Lines go out as fans, so their drawing must not leave its own cull mode behind, even when it
    // ends early with an error.
    EXPECT_EQ(ctx()->dwCullMode, ULONG(D3DCULL_CW));
}

TEST_F(D3DDp2, UnknownCommandsGoToTheRuntimesParser) {
    Dp2Writer w = writer();
    w.set_priority(1, 2);
    const DWORD at = static_cast<DWORD>(w.bytes().size());
    w.command(200, 0, nullptr, 0);
    // The answer for SETPRIORITY is S_OK, so parsing goes on to command 200. Its failure ends the
    // run, and the parser's result and the offset of that command are passed back unchanged.
    dd_->answer_unknown_commands([](const D3DHAL_DP2COMMAND& c) { return c.bCommand == 200 ? E_FAIL : S_OK; });
    auto r = draw(w);
    EXPECT_EQ(r.ddrval, E_FAIL);
    EXPECT_EQ(r.error_offset, at);
    // Both commands reached the parser, in stream order.
    EXPECT_EQ(dd_->unknown_commands(), (std::vector<BYTE>{D3DDP2OP_SETPRIORITY, 200}));
}

TEST_F(D3DDp2, StatesTheCommandsKeep) {
    Dp2Writer w = writer();
    // A far plane of 300 lies between 256 and 512, so the shift expected below is 9.
    w.winfo(1, 300);
    // Stage 2 and state 29 are outside what the context keeps. A coordinate index of 9 is not kept
    // either: stages 0 and 1 still read 0 and 1, their own numbers.
    w.texture_stage_states({{2, D3DTSS_COLOROP, D3DTOP_ADD}, {0, 29, 5}, {0, D3DTSS_TEXCOORDINDEX, 9}, {1, D3DTSS_TEXCOORDINDEX, 9}});
    // These values are out of range or unusual, and each is expected to end differently: fill mode
    // 0 reads as solid, destination blend 14 as zero, but the source blend is kept as given. State
    // 700 must not stop the run.
    w.render_states({{D3DRS_FILLMODE, {.dwState = 0}}, {D3DRS_SRCBLEND, {.dwState = 0x7FFFFFFF}}, {D3DRS_DESTBLEND, {.dwState = 14}},
                     {700, {.dwState = 1}}, {D3DRS_SHADEMODE, {.dwState = 3}}});
    w.viewport(2, 3, 40, 30);
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    const D3DCONTEXT* c = ctx();
    EXPECT_EQ(c->dwWShift, 9u);
    EXPECT_EQ(c->dwTexCoordIndex[0], 0u);
    EXPECT_EQ(c->dwTexCoordIndex[1], 1u);
    EXPECT_EQ(c->dwFillMode, ULONG(D3DFILL_SOLID));
    EXPECT_EQ(c->dwSrcBlend, 0x7FFFFFFFu);
    EXPECT_EQ(c->dwDestBlend, ULONG(D3DBLEND_ZERO));
    EXPECT_TRUE(reg3d(const_cast<D3DCONTEXT*>(c), R_PIXEL) & 0x10000000) << "Phong shading sets the flat bit";
    EXPECT_EQ(c->dwViewportWidth, 40u);
    EXPECT_TRUE(c->dwStateFlags & SF_STAGE_STATES);
}

TEST_F(D3DDp2, WShifts) {
    // The shift is the smallest one whose power of two is not below the far plane: 8 gives 3, 9
    // already needs 4, 256 gives 8 and 300 gives 9. The exact powers show that the limit itself
    // still fits.
    for (auto [far, shift] : {std::pair{1.0f, 0u}, {8.0f, 3u}, {9.0f, 4u}, {256.0f, 8u}, {300.0f, 9u}}) {
        Dp2Writer w = writer();
        w.winfo(1, far);
        ASSERT_EQ(draw(w).ddrval, D3D_OK);
        EXPECT_EQ(ctx()->dwWShift, shift) << far;
    }
}

TEST_F(D3DDp2, LongStripsGoOutInPacketsOf255) {
    Dp2Writer w = writer();
    // 298 triangles in a strip use 298 + 2 = 300 vertices, the whole row.
    w.render_state(D3DRS_CULLMODE, D3DCULL_NONE).render_state(D3DRS_ZENABLE, 0).primitive(D3DDP2OP_TRIANGLESTRIP, 298, 0);
    chip_.clear_commands();
    ASSERT_EQ(draw(w, row(300)).ddrval, D3D_OK);
    const auto p = packets();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ((p[0] >> 16) & 0xFF, 255u);
    // The second packet repeats the last two vertices of the first to carry the strip on: 300 -
    // 255 = 45 vertices remain, and 45 + 2 = 47. The packets then hold 253 and 45 triangles, 298
    // together.
    EXPECT_EQ((p[1] >> 16) & 0xFF, 47u);
    EXPECT_TRUE(p[0] & PKT_STRIP);
    EXPECT_EQ(p[0] & 0xFC, 0xF0u) << "colours and no texture words";
}

TEST_F(D3DDp2, ACulledTriangleSplitsAFan) {
    // The fan's second triangle turns the other way.
    const std::vector<TLVertex> v = {tl(10, 10, 0.5f, 0xFFFFFFFF), tl(30, 10, 0.5f, 0xFFFFFFFF), tl(30, 30, 0.5f, 0xFFFFFFFF),
                                     tl(40, 40, 0.5f, 0xFFFFFFFF), tl(10, 30, 0.5f, 0xFFFFFFFF), tl(0, 20, 0.5f, 0xFFFFFFFF)};
    Dp2Writer w = writer();
    w.render_state(D3DRS_CULLMODE, D3DCULL_CCW).primitive(D3DDP2OP_TRIANGLEFAN, 4, 0);
    chip_.clear_commands();
    ASSERT_EQ(draw(w, v).ddrval, D3D_OK);
    for (uint32_t h : packets()) EXPECT_TRUE(h & PKT_FAN);
    // The loop above passes on an empty list, so this line makes sure that something was drawn.
    EXPECT_GE(packets().size(), 1u);
}

TEST_F(D3DDp2, FlatShadingSendsTrianglesWithTheirColourVertexLast) {
    Dp2Writer w = writer();
    w.render_state(D3DRS_CULLMODE, D3DCULL_NONE).render_state(D3DRS_SHADEMODE, D3DSHADE_FLAT).primitive(D3DDP2OP_TRIANGLESTRIP, 2, 0);
    chip_.clear_commands();
    auto v = row(4);
    // Each vertex gets its own colour, from 0xFF000001 up, so a colour found in a packet names its
    // vertex.
    for (size_t i = 0; i < v.size(); ++i) v[i].diffuse = 0xFF000000 | uint32_t(i + 1);
    ASSERT_EQ(draw(w, v).ddrval, D3D_OK);
    std::vector<uint32_t> last;
    for (auto& c : chip_.commands())
        if (c.header() >> 27 == 0x10) {
            EXPECT_EQ((c.header() >> 16) & 0xFF, 3u);
            // The header is one word and a vertex is six, with the diffuse word after x, y, z and
            // rhw. The third vertex's colour is therefore word 1 + 12 + 4 = 17.
            last.push_back(c.words[1 + 2 * 6 + 4]);  // the third vertex's diffuse word
        }
    // Direct3D takes the flat colour from a triangle's first vertex. The strip's triangles begin
    // at vertices 0 and 1, so those two colours have to be in the last place.
    EXPECT_EQ(last, (std::vector<uint32_t>{0xFF000001, 0xFF000002}));
}

TEST_F(D3DDp2, EmitterWordsFollowTheVertexFormat) {
    struct V {
        float x, y, z;
    };
    const V v[3] = {{1, 1, 0.5f}, {20, 2, 0.5f}, {3, 20, 0.5f}};
    plat::dx::Dp2Writer w(sizeof(V));
    w.render_state(D3DRS_CULLMODE, D3DCULL_NONE).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    // The call is filled in by hand because these vertices are a bare position of 12 bytes and not
    // a TLVertex. The format, the writer's stride and the vertex pointer have to agree.
    plat::dx::Dp2Call call;
    call.commands = &w.bytes();
    call.fvf = D3DFVF_XYZ;
    call.vertices = v;
    call.vertex_count = 3;
    chip_.clear_commands();
    ASSERT_EQ(dd_->draw_primitives2(context_, call).ddrval, D3D_OK);
    for (auto& c : chip_.commands())
        if (c.header() >> 27 == 0x10) {
            EXPECT_EQ(c.header() & 0xFC, 0xFCu);
            // One header and three vertices of four words make 13. The fourth word of a vertex is
            // not in the input; the driver supplies it as 1.0, whose bit pattern is 0x3F800000.
            ASSERT_EQ(c.words.size(), 1u + 3 * 4);
            EXPECT_EQ(c.words[4], 0x3F800000u) << "w of a vertex without rhw";
        }
}

// A bound texture goes to the engine: its draws carry the stage's coordinates and the stage check
// passes; unbound, the packets carry none.
TEST_F(D3DDp2, ADrawWithABoundTextureSendsItsCoordinates) {
    plat::dx::Surface* t = make(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 16, 16);
    ASSERT_NE(t, nullptr);
    // The texture is bound by its handle, so it has to be registered with the driver before the
    // handle is used.
    ASSERT_EQ(dd_->create_surface_ex(t), DD_OK);
    const DWORD tex = t->more.dwSurfaceHandle;
    const std::vector<TLVertex> v = row(4);
    struct Case {
        const char* name;
        WORD stage;
        bool by_render_state;
    } cases[] = {{"stage 0", 0, false}, {"the older texture handle", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer bind = writer();
        bind.render_state(D3DRS_CULLMODE, D3DCULL_NONE).render_state(D3DRS_ZENABLE, 0);
        if (c.by_render_state) bind.render_state(D3DRS_TEXTUREHANDLE, tex);
        else bind.texture_stage_state(c.stage, D3DTSS_TEXTUREMAP, tex);
        bind.primitive(D3DDP2OP_TRIANGLESTRIP, 2, 0);
        chip_.clear_commands();
        EXPECT_EQ(draw(bind, v).ddrval, D3D_OK);
        ASSERT_FALSE(packets().empty());
        // With a texture these bits read 0xC0, and without one 0xF0, as the second half of the
        // loop and the long strip test show.
        EXPECT_EQ(packets().front() & 0xF0, 0xC0u);  // one pair of coordinates
        EXPECT_TRUE(chip_.faults().empty());
        EXPECT_TRUE(chip_.unmodelled().empty());
        DWORD passes = 0;
        // The stage check is made while the texture is still bound, since it judges the current
        // state of the context.
        EXPECT_EQ(dd_->validate_texture_stage_state(context_, &passes), DD_OK);
        Dp2Writer unbind = writer();
        // The texture is taken away through the stage state in both cases, even where the older
        // render state bound it. Both ways have to act on the same binding for this to work.
        unbind.texture_stage_state(c.stage, D3DTSS_TEXTUREMAP, 0).primitive(D3DDP2OP_TRIANGLESTRIP, 2, 0);
        chip_.clear_commands();
        EXPECT_EQ(draw(unbind, v).ddrval, D3D_OK);
        ASSERT_FALSE(packets().empty());
        EXPECT_EQ(packets().front() & 0xF0, 0xF0u);
    }
}

TEST_F(D3DDp2, AZeroLengthRunDrawsNothing) {
    Dp2Writer w = writer();
    chip_.clear_commands();
    EXPECT_EQ(draw(w).ddrval, D3D_OK);
    EXPECT_TRUE(packets().empty());
}

TEST_F(D3DDp2, ALostTargetIsReportedUnlessTheRunSetsANewOne) {
    // Bit 0 is set by hand to stand for a lost target. An ordinary run must then fail, but a run
    // that sets a target has to be let through, or the context could never recover; it also clears
    // the bit.
    pdev()->flRenderTargetLost |= 1;
    Dp2Writer w = writer();
    w.render_state(D3DRS_CULLMODE, D3DCULL_NONE);
    EXPECT_EQ(draw(w).ddrval, DDERR_SURFACELOST);
    Dp2Writer t = writer();
    t.set_render_target(target_->more.dwSurfaceHandle, z_->more.dwSurfaceHandle);
    EXPECT_EQ(draw(t).ddrval, D3D_OK);
    EXPECT_FALSE(pdev()->flRenderTargetLost & 1);
}

// ---- clears

TEST_F(D3DDp2, ClearsTargetAndDepthAndClipsTheRectangles) {
    Dp2Writer w = writer();
    // The first rectangle starts left of and above the target and the second ends far beyond it.
    // Clipped, they cover the corner pixels (0,0) and (63,47), while (20,20) lies in neither.
    w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00112233, 0.25f, 0, {{-5, -5, 10, 10}, {60, 40, 900, 900}});
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    EXPECT_EQ(pixel(0, 0) & 0xFFFFFF, 0x112233u);
    EXPECT_EQ(pixel(63, 47) & 0xFFFFFF, 0x112233u);
    EXPECT_NE(pixel(20, 20) & 0xFFFFFF, 0x112233u);
    const plat::dx::Surface z = chip_view(z_);
    uint16_t d;
    std::memcpy(&d, reinterpret_cast<const BYTE*>(z.global.fpVidMem), 2);
    // In 16 bits the depth 0.25 is 0.25 * 65535 = 16383.75, cut to 16383, which is 0x3FFF.
    EXPECT_EQ(d, 0x3FFF);
}

TEST_F(D3DDp2, AClearOfAnXrgbTargetKeepsTheAlphaByte) {
    Dp2Writer w = writer();
    w.clear(D3DCLEAR_TARGET, 0xFF112233, 0, 0, {{0, 0, 4, 4}});
    chip_.clear_commands();
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    std::vector<std::pair<uint32_t, uint32_t>> masks;
    for (auto [reg, value] : loads())
        if (reg == 0xD7) masks.emplace_back(reg, value);
    // The order counts: the mask that leaves out the top byte is loaded for the clear, then the
    // full mask again, so that later drawing is not limited by it.
    EXPECT_EQ(masks, (std::vector<std::pair<uint32_t, uint32_t>>{{0xD7, 0xFFFFFF}, {0xD7, 0xFFFFFFFF}}));
}

TEST_F(D3DDp2, AClearWhoseDepthBufferIsGoneIsReported) {
    // No surface has been given handle 999 here, so the depth buffer cannot be found. The render
    // state before the clear still succeeds, and the offset names the clear.
    ctx()->dwZHandle = 999;
    Dp2Writer w = writer();
    w.render_state(D3DRS_CULLMODE, D3DCULL_NONE);
    const DWORD at = static_cast<DWORD>(w.bytes().size());
    w.clear(D3DCLEAR_ZBUFFER, 0, 0.5f, 0, {{0, 0, 8, 8}});
    auto r = draw(w);
    EXPECT_EQ(r.ddrval, DDERR_SURFACELOST);
    EXPECT_EQ(r.error_offset, at);
    // The context gets its real depth handle back before the fixture ends.
    ctx()->dwZHandle = z_->more.dwSurfaceHandle;
}

// The fill writes 16- and 32-bit pixels only: a target or depth buffer of block texels (no bit count)
// is refused at its clear, without a packet, rather than given a descriptor made from no size.
TEST_F(D3DDp2, AClearOfASurfaceTheFillCannotWriteIsRefused) {
    const DDPIXELFORMAT dxt1 = plat::dx::fourcc_format(MAKEFOURCC('D', 'X', 'T', '1'));
    plat::dx::Surface* blocks = make(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 16, 16, &dxt1);
    ASSERT_TRUE(blocks);
    ASSERT_EQ(dd_->create_surface_ex(blocks), DD_OK);
    const DWORD h = blocks->more.dwSurfaceHandle;
    // In the second case the target is good and the depth buffer alone is of blocks, so each
    // surface is tested by itself.
    const struct {
        const char* name;
        DWORD target, z, flags;
    } cases[] = {
        {"a target of blocks", h, 0, D3DCLEAR_TARGET},
        {"a depth buffer of blocks", target_->more.dwSurfaceHandle, h, D3DCLEAR_ZBUFFER},
    };
    for (const auto& c : cases) {
        Dp2Writer w = writer();
        w.set_render_target(c.target, c.z);
        // The offset is taken after the target command: setting such a surface is accepted, and
        // the refusal comes at the clear.
        const DWORD at = static_cast<DWORD>(w.bytes().size());
        w.clear(c.flags, 0x00112233, 0.5f, 0, {{0, 0, 8, 8}});
        chip_.clear_commands();
        auto r = draw(w);
        EXPECT_EQ(r.ddrval, DDERR_INVALIDPIXELFORMAT) << c.name;
        EXPECT_EQ(r.error_offset, at) << c.name;
        EXPECT_TRUE(packets().empty()) << c.name;
    }
    // The context returns to the fixture's own surfaces, so it no longer refers to the block
    // texture.
    Dp2Writer back = writer();
    back.set_render_target(target_->more.dwSurfaceHandle, z_->more.dwSurfaceHandle);
    EXPECT_EQ(draw(back).ddrval, D3D_OK);
}

// The device is not started in SetUp here, because each test first picks its depth format or its
// executable.
class D3DDp2Stencil : public Direct3DFixture {};

TEST_F(D3DDp2Stencil, DepthAndStencilClearLimitsTheStencil) {
    ASSERT_TRUE(start_d3d(32, 64, 48, 32));
    Dp2Writer w(sizeof(TLVertex));
    w.clear(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.5f, 0x1FF, {{0, 0, 8, 8}});
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    const plat::dx::Surface z = chip_view(z_);
    uint32_t d;
    std::memcpy(&d, reinterpret_cast<const BYTE*>(z.global.fpVidMem), 4);
    // The depth 0.5 in 24 bits is 0.5 * 0xFFFFFF, cut to 0x7FFFFF. The stencil value 0x1FF has
    // nine bits and is limited to 0xFF in the top byte, so it cannot disturb the depth.
    EXPECT_EQ(d, 0xFF7FFFFFu);
    EXPECT_TRUE(ctx()->dwStateFlags & SF_STENCIL_PROGRAMMED);
}

TEST_F(D3DDp2Stencil, ADepthOnlyClearToTheFarPlaneFlipsTheTestInstead) {
    // This executable is one whose context starts with flZClearSkip set, as the table of
    // adjustments expects.
    mp_.config().executable = "APP055.EXE";
    ASSERT_TRUE(start_d3d());
    Dp2Writer w(sizeof(TLVertex));
    // The draw loads the depth registers with a LESS test first, so the value taken before the
    // clear is one in use.
    w.render_state(D3DRS_ZFUNC, D3DCMP_LESS).render_state(D3DRS_CULLMODE, D3DCULL_NONE).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    ASSERT_EQ(draw(w, {tl(1, 1, 0.5f, 0), tl(9, 1, 0.5f, 0), tl(1, 9, 0.5f, 0)}).ddrval, D3D_OK);
    const ULONG before = reg3d(ctx(), R_ZCTRL);
    Dp2Writer far(sizeof(TLVertex)), half(sizeof(TLVertex));
    far.clear(D3DCLEAR_ZBUFFER, 0, 1.0f, 0, {{0, 0, 64, 48}});
    half.clear(D3DCLEAR_ZBUFFER, 0, 0.5f, 0, {{0, 0, 64, 48}});
    chip_.clear_commands();
    ASSERT_EQ(draw(far).ddrval, D3D_OK);
    // Bit 24 is set and bit 25 is inverted, while all other bits stay. Bit 25 is the one that
    // follows flZClearSkip in a new context.
    EXPECT_EQ(reg3d(ctx(), R_ZCTRL), (before | 0x1000000) ^ 0x2000000);
    // The clear sends this one register and no fill. The clear to 0.5 afterwards cannot be
    // replaced in this way and has to send the fill.
    EXPECT_TRUE(loads().size() == 1 && loads()[0].first == R_ZCTRL);
    chip_.clear_commands();
    ASSERT_EQ(draw(half).ddrval, D3D_OK);
    bool bFill = false;
    for (auto& c : chip_.commands()) bFill |= c.header() == 0x4BCC8C00;
    EXPECT_TRUE(bFill);
}

}  // namespace
}  // namespace fenwyr::testing

namespace fenwyr::testing {
namespace {

// Indexed lists joined back into strips, as the packets show them.
struct JoinCase {
    const char* name;
    std::vector<WORD> indices;
    std::vector<std::vector<uint32_t>> packets;  // the diffuse words of each packet's vertices
};

class D3DDp2Join : public D3DDp2, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(D3DDp2Join, SendsStrips) {
    const JoinCase& k = GetParam();
    auto v = row(8);
    // A vertex's colour is its own index, so the colours in a packet spell out which vertices it
    // holds and in what order.
    for (size_t i = 0; i < v.size(); ++i) v[i].diffuse = uint32_t(i);
    Dp2Writer w = writer();
    w.render_state(D3DRS_CULLMODE, D3DCULL_NONE).render_state(D3DRS_ZENABLE, 0).indexed(D3DDP2OP_INDEXEDTRIANGLE2, 0, k.indices);
    chip_.clear_commands();
    ASSERT_EQ(draw(w, v).ddrval, D3D_OK);
    std::vector<std::vector<uint32_t>> got;
    for (auto& c : chip_.commands()) {
        if (c.header() >> 27 != 0x10) continue;
        std::vector<uint32_t>& p = got.emplace_back();
        // The first colour is word 5, after the header and four words of the first vertex, and the
        // next ones follow every six words.
        for (size_t i = 5; i < c.words.size(); i += 6) p.push_back(c.words[i]);
    }
    EXPECT_EQ(got, k.packets);
}

// Joining needs a shared edge at the end of the strip. For 0,1,2 and 0,2,3 that edge is 0-2, so
// the first triangle is turned to 1,0,2 and vertex 3 completes the second one. Triangles without a
// common edge stay in separate packets, and a lone one is sent as 1,2,0, which keeps its winding.
INSTANTIATE_TEST_SUITE_P(Table, D3DDp2Join,
                         ::testing::Values(JoinCase{"three into one", {0, 1, 2, 1, 2, 3, 2, 3, 4}, {{0, 1, 2, 3, 4}}},
                                           JoinCase{"a shared first corner", {0, 1, 2, 0, 2, 3}, {{1, 0, 2, 3}}},
                                           JoinCase{"apart", {0, 1, 2, 4, 5, 6}, {{0, 1, 2}, {4, 5, 6}}},
                                           JoinCase{"a lone last triangle", {0, 1, 2}, {{1, 2, 0}}}),
                         CaseName());

TEST_F(D3DDp2, OneExecutableSendsIndexedListsTriangleByTriangle) {
    // The flag is set on the running device, so no executable has to be chosen. These indices
    // share the edge 1-2 and follow the pattern that is joined in the table above; with the flag
    // they must stay two packets.
    pdev()->flAppCompat2 |= AC2_INDEXED_SINGLE;
    Dp2Writer w = writer();
    w.render_state(D3DRS_CULLMODE, D3DCULL_NONE).indexed(D3DDP2OP_INDEXEDTRIANGLE2, 0, {0, 1, 2, 1, 2, 3});
    chip_.clear_commands();
    ASSERT_EQ(draw(w, row(4)).ddrval, D3D_OK);
    EXPECT_EQ(packets().size(), 2u);
    for (uint32_t h : packets()) EXPECT_FALSE(h & PKT_STRIP);
}

}  // namespace
}  // namespace fenwyr::testing
