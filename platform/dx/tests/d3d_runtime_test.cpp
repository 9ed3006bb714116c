/*
 * Drives the Direct3D half of the runtime against a small scripted driver and compares what both
 * sides saw. Each test starts from a freshly reset driver state; commands built with Dp2Writer go
 * through draw() or a Dp2Call to the runtime, from there to the driver, and back to the runtime's
 * parser for operations the driver does not take itself. Results are read from three places: the
 * returned codes, the driver's shared d3dfixture::state(), and the reports the runtime collects
 * about driver misuse. The order is fixed: get_info, enable, d3d_info, then surfaces, their
 * handles, and a context before drawing.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "d3d_driver.h"
#include "dd_fixture.h"

namespace {

using d3dfixture::Misuse;
using plat::dx::Context;
using plat::dx::describe;
using plat::dx::Dp2Call;
using plat::dx::Dp2Writer;
using plat::dx::Runtime;
using plat::dx::Surface;

// One vertex as the buffers here hold it: sixteen bytes of position, eight of colours, eight of
// texture coordinates.
struct TLVertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};
// Buffer sizes and vertex offsets below are multiples of this size, so padding would shift each
// vertex after the first.
static_assert(sizeof(TLVertex) == 32);

class Direct3DRuntime : public DirectDrawRuntime {
protected:
    // The members, dd among them, are built before this body runs, but dd asks the driver nothing
    // until get_info. The driver's state and options can therefore still be set here.
    Direct3DRuntime() {
        // The state is shared by all tests in the process; without the reset, a misuse or a
        // refusal planted by one test would carry over into the next.
        d3dfixture::state() = {};
        ddfixture::options().direct3d = true;
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the
        // function and do not compile in a constructor.
        EXPECT_TRUE(dd.get_info() && dd.enable());
    }
    // The HAL information, a render target with its handle, a context on it.
    void ready() {
        // The ASSERT macros need a void function, so the results are handed over in target and
        // context.
        ASSERT_TRUE(dd.d3d_info());
        std::vector<Surface*> made;
        ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 32, 16), 1, made), DD_OK);
        target = made[0];
        // create_context wants a surface that already has a handle, so this call has to come
        // first.
        ASSERT_EQ(dd.create_surface_ex(target), DD_OK);
        ASSERT_EQ(dd.create_context(target, nullptr, 4, &context), D3D_OK);
    }
    // Draws from the fixture's six vertices in plain memory. A vertex_count above 6 would describe
    // memory behind the array. command_offset moves the start of the run inside its buffer, and
    // error offsets come back counted from the buffer's start, not from the run's.
    plat::dx::Dp2Result draw(const Dp2Writer& w, DWORD vertex_count = 6, DWORD command_offset = 0) {
        Dp2Call call;
        call.commands = &w.bytes();
        call.command_offset = command_offset;
        call.vertices = vertices;
        call.vertex_count = vertex_count;
        return dd.draw_primitives2(context, call);
    }
    Runtime dd{device};
    Surface* target = nullptr;
    Context* context = nullptr;
    TLVertex vertices[6] = {};
};

// The expected values are the driver's own answers after the runtime has read them. The last three
// checks ask for the same facts through caps8 and format, the interface that callers above the
// runtime see.
TEST_F(Direct3DRuntime, TheHalInformationAndEveryDirect3DQuestionAreRead) {
    ASSERT_TRUE(dd.d3d_info());
    const plat::dx::D3DInfo& info = dd.d3d();
    EXPECT_TRUE(info.global.hwCaps.dwDevCaps & D3DDEVCAPS_DRAWPRIMITIVES2EX);
    ASSERT_EQ(info.texture_formats.size(), 1u);
    EXPECT_EQ(info.texture_formats[0].ddpfPixelFormat.dwRGBAlphaBitMask, 0xFF000000u);
    EXPECT_EQ(info.buffer_callbacks.dwFlags, 0x1Fu);
    EXPECT_NE(info.callbacks3.DrawPrimitives2, nullptr);
    EXPECT_EQ(info.extended_caps.dwMaxTextureWidth, 2048u);
    EXPECT_NE(info.misc2.CreateSurfaceEx, nullptr);
    ASSERT_EQ(info.z_formats.size(), 2u);
    EXPECT_EQ(info.z_formats[1].dwStencilBitDepth, 8u);
    EXPECT_NE(d3dfixture::state().parser, nullptr);  // the runtime handed its parser over
    EXPECT_EQ(dd.caps8().MaxTextureWidth, 2048u);
    EXPECT_EQ(dd.format_count(), 1u);
    EXPECT_EQ(dd.format(0).dwRGBBitCount, 32u);
}

TEST_F(Direct3DRuntime, EachPlantedMisuseIsReported) {
    // Each report is matched as a piece of the full text. Two carry numbers from the planted
    // fault: 188 is 192 less one four-byte word, and 68 is a four-byte count plus two pixel
    // formats of 32 bytes, where three formats would need 100.
    struct Case {
        Misuse misuse;
        const char* report;
    } cases[] = {
        {Misuse::NoDrawPrimitives2Slot, "announces DrawPrimitives2 without"},
        {Misuse::ShortCallbacks3Size, "D3DCallbacks3 reports 20 bytes"},
        {Misuse::NullContextHandle, "null context handle"},
        {Misuse::SameContextHandle, "still live"},
        {Misuse::ErrorOffsetOutside, "no command of the buffer"},
        {Misuse::ErrorOffsetMidCommand, "no command of the buffer"},
        {Misuse::WritePastCommands, "command buffer: the driver wrote past"},
        {Misuse::WritePastRenderStates, "render-state array: the driver wrote past"},
        {Misuse::MoveVertexOffset, "moved the vertex offset"},
        {Misuse::SwapUnknownBuffer, "does not hold"},
        {Misuse::NotHandled, "DrawPrimitives2 was not handled"},
        {Misuse::ParseOutside, "outside the command buffer"},
        {Misuse::ZeroPasses, "zero passes"},
        {Misuse::GlobalDataSize, "D3DHAL_GLOBALDRIVERDATA.dwSize is 188"},
        {Misuse::NoContextCreate, "lacks ContextCreate"},
        {Misuse::FormatsWithoutList, "texture formats without a list"},
        {Misuse::BufferSlotMissing, "announces UnlockD3DBuffer without"},
        {Misuse::ZFormatsMiscounted, "counts 3 formats in 68 bytes"},
        {Misuse::LockBufferNoAddress, "LockD3DBuffer answered DD_OK without an address"},
        {Misuse::ParseDuringCreate, "outside DrawPrimitives2"},
        {Misuse::Clear2NotHandled, "Clear2 was not handled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        {
            // A runtime of its own for each case, in an inner scope, so that its destructor has
            // run before the reports are taken.
            Runtime rt(device);
            // Clears what the previous case left, such as its parser and handles. The misuse must
            // be set before get_info, since some faults lie in the answers given there.
            d3dfixture::state() = {};
            d3dfixture::state().misuse = c.misuse;
            ASSERT_TRUE(rt.get_info() && rt.enable());
            // The result is ignored on purpose: several faults make this step fail, and the case
            // is then decided by the report alone.
            rt.d3d_info();
            std::vector<Surface*> made;
            Context* ctx = nullptr;
            // The chain stops at the first refusal, so a fault in the HAL information or in
            // context creation never reaches the drawing below.
            if (rt.create_surfaces(describe(DDSCAPS_3DDEVICE, 16, 16), 1, made) == DD_OK &&
                rt.create_surface_ex(made[0]) == DD_OK && rt.create_context(made[0], nullptr, 4, &ctx) == D3D_OK) {
                Context* second = nullptr;
                // A repeated handle shows only while its first owner is still live, hence a second
                // context beside the first.
                if (c.misuse == Misuse::SameContextHandle) rt.create_context(made[0], nullptr, 4, &second);
                // The parser refuses the Z range when the planted fault is a misreported refusal.
                Dp2Writer w;
                w.render_state(D3DRS_ZENABLE, 1).zrange(0, 1).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
                // An error offset counts only when the call fails. The driver passes ZRANGE to the
                // parser, so refusing it there gives the driver a failure whose offset it can
                // misreport.
                if (c.misuse == Misuse::ErrorOffsetOutside || c.misuse == Misuse::ErrorOffsetMidCommand)
                    rt.answer_unknown_commands([](const D3DHAL_DP2COMMAND&) { return HRESULT(E_INVALIDARG); });
                Dp2Call call;
                call.commands = &w.bytes();
                TLVertex v[3] = {};
                call.vertices = v;
                call.vertex_count = 3;
                rt.draw_primitives2(ctx, call);
                DWORD passes = 0;
                // From here on each call exists for one or two faults: zero passes, an unhandled
                // Clear2, and a buffer locked without an address. In the other cases they run as
                // well, and their results do not matter.
                rt.validate_texture_stage_state(ctx, &passes);
                rt.clear2(ctx, D3DCLEAR_TARGET, 0, 1, 0, {{0, 0, 1, 1}});
                Surface* vb = nullptr;
                void* address = nullptr;
                if (rt.create_buffer(DDSCAPS2_VERTEXBUFFER, 64, &vb) == DD_OK) rt.lock_buffer(vb, 0, &address);
            }
        }
        const auto reports = plat::testing::take_reports();
        bool seen = false;
        // Further reports beside the expected one are tolerated, because one fault can upset later
        // steps too.
        for (const auto& r : reports) seen = seen || r.find(c.report) != std::string::npos;
        EXPECT_TRUE(seen) << (reports.empty() ? std::string("no report") : reports[0]);
    }
}

// The counterpart of the misuse test: an ordinary sequence from context to destruction must leave
// no report at all, or the checks would be accusing a correct driver.
TEST_F(Direct3DRuntime, AWellBehavedDriverDrawsWithoutAReport) {
    ready();
    Dp2Writer w;
    w.render_states({{D3DRS_ZENABLE, {.dwState = 1}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}})
        .primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
    // Two triangles in a list use all six vertices, 0 to 5, so the count also tests the upper
    // bound.
    const auto r = draw(w, 6, 12);  // the commands twelve bytes into their buffer
    EXPECT_EQ(r.ddrval, D3D_OK);
    EXPECT_EQ(d3dfixture::state().triangles, 2u);
    EXPECT_EQ(context->render_state(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));  // the mirror keeps the states
    EXPECT_EQ(dd.destroy_context(context), D3D_OK);
    EXPECT_TRUE(plat::testing::take_reports().empty());
}

// Handles are small numbers counted separately in each local. The three surfaces of a get 1, 2 and
// 3, while b[0], given to the other local, gets 1 again without a clash.
TEST_F(Direct3DRuntime, SurfaceHandlesAreCountedPerDirectDrawLocal) {
    ASSERT_TRUE(dd.d3d_info());
    std::vector<Surface*> a, b;
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_TEXTURE, 8, 8), 3, a), DD_OK);
    DD_DIRECTDRAW_LOCAL* other = dd.create_local();
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_TEXTURE, 8, 8), 1, b), DD_OK);
    for (Surface* s : a) ASSERT_EQ(dd.create_surface_ex(s), DD_OK);
    ASSERT_EQ(dd.create_surface_ex(b[0], other), DD_OK);
    EXPECT_EQ(a[0]->more.dwSurfaceHandle, 1u);
    EXPECT_EQ(a[2]->more.dwSurfaceHandle, 3u);
    EXPECT_EQ(b[0]->more.dwSurfaceHandle, 1u);  // each local counts from 1
    EXPECT_EQ(d3dfixture::state().handles.at(2), &a[1]->local);

    // A freed handle is the next one handed out.
    ASSERT_EQ(dd.destroy_surface(a[1]), DD_OK);
    std::vector<Surface*> c;
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_TEXTURE, 8, 8), 1, c), DD_OK);
    ASSERT_EQ(dd.create_surface_ex(c[0]), DD_OK);
    EXPECT_EQ(c[0]->more.dwSurfaceHandle, 2u);

    // A system-memory surface is announced gone by a CreateSurfaceEx without memory.
    ddfixture::options().create = ddfixture::Create::UserMem;
    std::vector<Surface*> sys;
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 8, 8), 1, sys), DD_OK);
    ASSERT_EQ(dd.create_surface_ex(sys[0]), DD_OK);
    ASSERT_EQ(dd.destroy_surface(sys[0]), DD_OK);
    // Exactly one: destroying a[1] earlier, which was not a system-memory surface, added nothing
    // to this count.
    EXPECT_EQ(d3dfixture::state().surface_ex_without_memory, 1u);

    EXPECT_EQ(dd.destroy_local(other), DD_OK);
    EXPECT_EQ(d3dfixture::state().destroyed_locals, 1u);
    // Destroying the local takes the handles of its surfaces back but leaves the Surface objects,
    // so b[0] can still be read and now has handle 0.
    EXPECT_EQ(b[0]->more.dwSurfaceHandle, 0u);

    // A context needs surfaces with handles.
    Context* ctx = nullptr;
    EXPECT_EQ(dd.create_context(b[0], nullptr, 4, &ctx), DDERR_INVALIDPARAMS);
}

// One buffer holds a command for each operation the writer can build here. It is walked twice:
// first by the length function alone, then by the driver together with the runtime's parser.
TEST_F(Direct3DRuntime, EveryOperationTheWriterBuildsIsSteppedOverByTheRuntimesParser) {
    ready();
    const D3DMATRIX identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const D3DLIGHT7 light{D3DLIGHT_DIRECTIONAL, {1, 1, 1, 1}, {}, {}, {}, {0, 0, 1}, 0, 0, 1, 0, 0, 0, 0};
    const float plane[4] = {0, 1, 0, 0};
    TLVertex imm[4] = {};
    // Immediate primitives carry their vertices inside the command, so the writer needs the vertex
    // size to lay them out. dp2_command_bytes below must be given the same size.
    Dp2Writer w(sizeof(TLVertex));
    // The operands need only be well formed, since the parser steps over them without executing
    // them. Two triangles as a fan, or two separate lines, take four immediate vertices, which is
    // the size of imm. The list ends with a triangle the driver draws itself, so counting it
    // proves that the walk got to the end.
    w.render_state_f(D3DRS_FOGSTART, 0.5f)
        .texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {1, D3DTSS_COLOROP, D3DTOP_DISABLE}})
        .viewport(0, 0, 32, 16).winfo(1, 100).zrange(0, 1).set_render_target(1, 0)
        .clear(D3DCLEAR_TARGET, 0xFF000000, 1, 0, {{0, 0, 8, 8}, {8, 8, 16, 16}})
        .state_set(D3DHAL_STATESETBEGIN, 7).state_set(D3DHAL_STATESETEND, 7).state_set(D3DHAL_STATESETCAPTURE, 7)
        .state_set(D3DHAL_STATESETEXECUTE, 7).state_set(D3DHAL_STATESETDELETE, 7)
        .set_transform(D3DTRANSFORMSTATE_WORLD, identity).create_light(0).set_light(0, D3DHAL_SETLIGHT_DATA, &light)
        .set_light(0, D3DHAL_SETLIGHT_ENABLE).set_material(D3DMATERIAL7{}).set_clip_plane(0, plane)
        .set_palette(1, 0, 2).update_palette(1, 0, {0xFF0000, 0x00FF00, 0x0000FF}).set_priority(1, 2).set_tex_lod(1, 0)
        .points({{2, 0}, {1, 3}}).primitive(D3DDP2OP_LINELIST, 1, 0).primitive(D3DDP2OP_LINESTRIP, 2, 0)
        .primitive(D3DDP2OP_TRIANGLESTRIP, 2, 0).primitive(D3DDP2OP_TRIANGLEFAN, 2, 0)
        .indexed_line_list({{0, 1}}).indexed_triangle_list({{0, 1, 2, 0}})
        .indexed(D3DDP2OP_INDEXEDLINESTRIP, 0, {0, 1, 2}).indexed(D3DDP2OP_INDEXEDTRIANGLESTRIP, 0, {0, 1, 2, 3})
        .indexed(D3DDP2OP_INDEXEDTRIANGLEFAN, 1, {0, 1, 2}).indexed(D3DDP2OP_INDEXEDTRIANGLE2, 0, {0, 1, 2})
        .indexed(D3DDP2OP_INDEXEDLINELIST2, 0, {0, 1}).triangle_fan_imm(0x7, 2, imm).line_list_imm(2, imm)
        .tex_blt({1, 2, {0, 0}, {0, 0, 8, 8}, 0}).buffer_blt({1, 2, 0, {0, 16}, 0})
        .volume_blt({1, 2, 0, 0, 0, {0, 0, 4, 4, 0, 1}, 0})
        .set_stream_source(0, 3, 32).set_stream_source_um(0, 32).set_indices(4, 2)
        .create_vertex_shader(2, {0x20000000, 0xFFFFFFFF}, {0xFFFE0101, 0x0000FFFF}).set_vertex_shader(2)
        .vertex_shader_const(0, {1, 2, 3, 4, 5, 6, 7, 8}).delete_vertex_shader(2)
        .create_pixel_shader(3, {0xFFFF0101, 0x0000FFFF}).set_pixel_shader(3).pixel_shader_const(0, {1, 1, 1, 1})
        .delete_pixel_shader(3).draw_primitive(D3DPT_TRIANGLELIST, 0, 1).draw_primitive2(D3DPT_TRIANGLESTRIP, 0, 2)
        .draw_indexed_primitive({D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1})
        .draw_indexed_primitive2({D3DPT_TRIANGLEFAN, 0, 0, 4, 0, 2}).clipped_triangle_fan(0, 0x3, 2)
        .primitive(D3DDP2OP_TRIANGLELIST, 1, 3);
    // The reader agrees with the writer on where every command starts.
    const uint8_t* base = w.bytes().data();
    size_t at = 0;
    for (size_t i = 0; i < w.offsets().size(); ++i) {
        // Fatal, because after one wrong length each later position would be wrong as well and the
        // messages would name the wrong commands.
        ASSERT_EQ(at, w.offsets()[i]) << "command " << i << " (operation " << int(base[at]) << ")";
        at += plat::dx::dp2_command_bytes(base + at, base + w.bytes().size(), sizeof(TLVertex));
    }
    // The last command has no successor to check its length, so the end of the buffer does it.
    EXPECT_EQ(at, w.bytes().size());

    const auto r = draw(w);
    EXPECT_EQ(r.ddrval, D3D_OK);
    EXPECT_EQ(d3dfixture::state().ops.size(), w.offsets().size());
    EXPECT_EQ(d3dfixture::state().triangles, 1u);  // the driver's own; the rest went to the parser
    // The driver keeps two commands for itself, the opening render state and the closing triangle
    // list; the others must all have been offered to the parser.
    EXPECT_EQ(dd.unknown_commands().size(), w.offsets().size() - 2);
}

TEST_F(Direct3DRuntime, TheParsersAnswerIsScriptedAndARefusalCarriesItsCommandsOffset) {
    ready();
    Dp2Writer w;
    // EXT stands in the middle so that the walk has something behind it that it must not reach.
    w.render_state(D3DRS_ZENABLE, 1).zrange(0, 1).command(D3DDP2OP_EXT, 0, nullptr, 0).zrange(0, 1);
    // By default a command of unknown length is refused, one the runtime can step over is not.
    auto r = draw(w, 6, 8);
    EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);
    // The two commands before EXT take twelve bytes each, four of header and eight of data, so EXT
    // starts at 24 in the run and is reported at 32 in a buffer whose run starts at 8.
    EXPECT_EQ(r.error_offset, 8 + w.offsets()[2]);
    // The second ZRANGE is missing here because the walk ended at EXT.
    EXPECT_EQ(dd.unknown_commands(), (std::vector<BYTE>{D3DDP2OP_ZRANGE, D3DDP2OP_EXT}));

    std::vector<BYTE> offered;
    // The script holds offered by reference and stays installed for the later draws of this test,
    // so offered must live as long as they do.
    dd.answer_unknown_commands([&](const D3DHAL_DP2COMMAND& c) {
        offered.push_back(c.bCommand);
        return c.bCommand == D3DDP2OP_ZRANGE ? HRESULT(E_INVALIDARG) : HRESULT(D3D_OK);
    });
    r = draw(w);
    EXPECT_EQ(r.ddrval, E_INVALIDARG);
    EXPECT_EQ(r.error_offset, w.offsets()[1]);
    // Only the first ZRANGE was offered: a refusal from the script ends the walk just as the
    // default one does.
    EXPECT_EQ(offered, std::vector<BYTE>{D3DDP2OP_ZRANGE});

    // A render state the driver refuses stops the walk at that command.
    Dp2Writer bad;
    // The valid triangle in front puts the refused state at the second command, so an offset that
    // merely named the start would not pass.
    bad.primitive(D3DDP2OP_TRIANGLELIST, 1, 0).render_state(0, 1);
    r = draw(bad);
    EXPECT_EQ(r.ddrval, E_INVALIDARG);
    EXPECT_EQ(r.error_offset, bad.offsets()[1]);
    // A triangle past the vertices.
    Dp2Writer past;
    // Two triangles from vertex 1 need vertices 1 to 6, but the draw supplies only 0 to 5.
    past.primitive(D3DDP2OP_TRIANGLELIST, 2, 1);
    EXPECT_EQ(draw(past).ddrval, D3DERR_COMMAND_UNPARSED);
    EXPECT_TRUE(plat::testing::take_reports().empty());
}

// A vertex type refused before any command: the error names the run's start, also of an empty run.
TEST_F(Direct3DRuntime, ARefusalBeforeTheFirstCommandNamesTheRunsStart) {
    ready();
    // The driver now fails at its start, before it looks at any command.
    d3dfixture::state().vertex_type_refusal = D3DERR_COMMAND_UNPARSED;
    Dp2Writer one, none;
    one.render_state(D3DRS_ZENABLE, 1);
    // In the empty run the start is also the end, and no command begins there. The runtime must
    // accept that offset all the same instead of reporting it as one that names no command.
    for (const Dp2Writer* w : {&one, &none}) {
        for (DWORD offset : {0u, 28u}) {
            SCOPED_TRACE(offset);
            const auto r = draw(*w, 6, offset);
            EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);
            EXPECT_EQ(r.error_offset, offset);
        }
    }
    EXPECT_TRUE(plat::testing::take_reports().empty());
}

TEST_F(Direct3DRuntime, BuffersClearsAndStageValidation) {
    ready();
    // The same steps run with the buffer placed by the driver and by the runtime; runtime_block
    // tells the two apart.
    for (bool driver_places : {true, false}) {
        SCOPED_TRACE(driver_places);
        d3dfixture::state().driver_buffers = driver_places;
        Surface* vb = nullptr;
        ASSERT_EQ(dd.create_buffer(DDSCAPS2_VERTEXBUFFER, 6 * sizeof(TLVertex), &vb), DD_OK);
        EXPECT_EQ(vb->runtime_block != 0, !driver_places);
        void* address = nullptr;
        ASSERT_EQ(dd.lock_buffer(vb, DDLOCK_WAIT, &address), DD_OK);
        EXPECT_EQ(reinterpret_cast<FLATPTR>(address), vb->global.fpVidMem);
        // Fills the buffer exactly, six vertices of 32 bytes making 192, so a wrong address or
        // size would touch memory outside it.
        std::memcpy(address, vertices, sizeof vertices);
        EXPECT_EQ(dd.unlock_buffer(vb), DD_OK);
        // The lock is counted off by the first unlock, so a second one has nothing left to
        // release.
        EXPECT_EQ(dd.unlock_buffer(vb), DDERR_NOTLOCKED);

        Dp2Writer w;
        w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
        Dp2Call call;
        call.commands = &w.bytes();
        call.vertex_buffer = vb;
        // Byte 96 plus three vertices ends exactly at 192, the last range that fits. With four
        // vertices the range would end at 224.
        call.vertex_offset = 3 * sizeof(TLVertex);
        call.vertex_count = 3;
        EXPECT_EQ(dd.draw_primitives2(context, call).ddrval, D3D_OK);
        call.vertex_count = 4;  // past the buffer: the runtime refuses before the driver sees it
        EXPECT_EQ(dd.draw_primitives2(context, call).ddrval, DDERR_INVALIDPARAMS);
        EXPECT_EQ(dd.destroy_surface(vb), DD_OK);
    }
    Surface* cb = nullptr;
    EXPECT_EQ(dd.create_buffer(DDSCAPS2_COMMANDBUFFER, 64, &cb), E_NOTIMPL);

    EXPECT_EQ(dd.clear2(context, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 0.5f, 0, {{0, 0, 4, 4}}), D3D_OK);
    EXPECT_EQ(d3dfixture::state().last_clear.dwFillColor, 0xFF00FF00u);
    EXPECT_EQ(d3dfixture::state().last_clear.dwNumRects, 1u);
    // Starts at 0, so the 1 expected below can only come from the call.
    DWORD passes = 0;
    EXPECT_EQ(dd.validate_texture_stage_state(context, &passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
}

}  // namespace
