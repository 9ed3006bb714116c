/*
 * Tests the state blocks of a Direct3D context: recording commands between a begin and an end,
 * executing them, capturing current values into them, creating them by type and deleting them.
 * Most tests send the operations as command streams and then inspect the context, whose block
 * array is indexed by the block's number, or walk the raw commands a block holds. One test
 * compares pictures with the reference instead, and the out-of-memory test calls the driver's
 * functions directly. While a recording is open, state commands go into the block and leave the
 * context alone, so a test must end it before it executes that block.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d_fixture.h"
#include "plat/dx_shader.h"
#include "plat/nt.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::Tolerance;

constexpr Tolerance kExact{0, 0, "the chip's rules are the reference's"};

// Three quads side by side, each a strip of four, in colours with alpha.
std::vector<TLVertex> quads() {
    // The quads start at x = 2, 23 and 44 and are 18 wide, so the pixels at x = 10, 31 and 52 each
    // lie in a different one. Quad q begins at vertex 4 * q, which gives the start vertices 0, 4
    // and 8 used in the draws.
    std::vector<TLVertex> v;
    // All three quads have the same colours, so a difference between them comes from the states in
    // force. The alpha values differ from corner to corner, which makes blending visible.
    const DWORD colour[] = {0x80FF2040, 0xC020FF40, 0x404020FF, 0xFFFFFF00};
    for (int q = 0; q < 3; ++q) {
        const float x = 2.0f + 21.0f * float(q);
        v.push_back(tl(x, 4, 0.5f, colour[0]));
        v.push_back(tl(x + 18, 4, 0.5f, colour[1]));
        v.push_back(tl(x, 44, 0.5f, colour[2]));
        v.push_back(tl(x + 18, 44, 0.5f, colour[3]));
    }
    return v;
}

// Adds one render state command per pair, in the order given, and returns the writer for chaining.
Dp2Writer& states(Dp2Writer& w, std::initializer_list<std::pair<DWORD, DWORD>> s) {
    for (const auto& [n, v] : s) w.render_state(n, v);
    return w;
}

// States the pictures here depend on, and the ones a block changes.
Dp2Writer& plain(Dp2Writer& w) {
    // Covers each render state that changes() sets, so it undoes them. The texture stage states
    // are not covered: a caller that needs them back has to set them itself.
    return states(w, {{D3DRS_ZENABLE, 0}, {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_DITHERENABLE, 0},
                      {D3DRS_SPECULARENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
                      {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_TEXTUREFACTOR, 0xFF000000}});
}

Dp2Writer& changes(Dp2Writer& w, DWORD factor) {
    states(w, {{D3DRS_SHADEMODE, D3DSHADE_FLAT}, {D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
               {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_TEXTUREFACTOR, factor}});
    // The factor becomes the second operand of a modulate, so the colour passed in shows in the
    // picture.
    return w.texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_COLORARG2, D3DTA_TFACTOR}});
}

class Direct3DStateSets : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d(32, 64, 48, 0));
    }
    // Sends a single state-set operation in a stream of its own. A recording can span several
    // calls, so a begin and its end may be sent separately. The type matters to a create.
    HRESULT set(DWORD op, DWORD block, DWORD type = 0) { return draw(Dp2Writer(sizeof(TLVertex)).state_set(op, block, type)).ddrval; }
    // Null for a number beyond the array, which the walks below treat as an empty block.
    const D3DSTATEBLOCK* block(ULONG n) const { return n < ctx()->cStateBlocks ? &ctx()->pStateBlocks[n] : nullptr; }
    // The commands of a block as {opcode, entries}.
    std::vector<std::pair<BYTE, WORD>> commands(ULONG n) const {
        std::vector<std::pair<BYTE, WORD>> out;
        const D3DSTATEBLOCK* b = block(n);
        // Each command starts with a 4-byte header, copied out because the buffer promises no
        // alignment for the struct. A length of 0 means the command could not be measured; the
        // walk then stops, as it would otherwise stay at the same place for ever.
        for (ULONG at = 0; b && at + 4 <= b->cjUsed;) {
            D3DHAL_DP2COMMAND h;
            std::memcpy(&h, b->pjBuffer + at, 4);
            out.emplace_back(h.bCommand, h.wStateCount);
            const size_t cj = plat::dx::dp2_command_bytes(b->pjBuffer + at, b->pjBuffer + b->cjUsed, 0);
            if (!cj) break;
            at += ULONG(cj);
        }
        return out;
    }
    // The value of entry i of the block's first command of opcode op (8-byte entries).
    DWORD value(ULONG n, BYTE op, ULONG i) const {
        const D3DSTATEBLOCK* b = block(n);
        for (ULONG at = 0; b && at + 4 <= b->cjUsed;) {
            D3DHAL_DP2COMMAND h;
            std::memcpy(&h, b->pjBuffer + at, 4);
            if (h.bCommand == op) {
                DWORD v = 0;
                // Skips the 4-byte header, i entries and the first 4 bytes of the entry, which
                // name the state: entry 1 has its value at byte 16 of the command.
                std::memcpy(&v, b->pjBuffer + at + 4 + 8 * i + 4, 4);
                return v;
            }
            // The step assumes 8-byte entries in the commands passed over too, so op must not
            // stand behind a command with another entry size.
            at += 4 + 8 * h.wStateCount;
        }
        ADD_FAILURE() << "no command " << int(op);
        return 0;
    }
};

// Recording keeps the states from the picture until the block runs; a capture takes the states of the
// moment. The reference records, executes and captures the same way.
TEST_F(Direct3DStateSets, RecordExecuteAndCaptureDrawAsTheReference) {
    // Everything goes into one stream, so the driver and the reference meet the operations in the
    // same order.
    Dp2Writer w(sizeof(TLVertex));
    scene_states(w).clear(D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
    plain(w);
    w.state_set(D3DHAL_STATESETBEGIN, 1);
    changes(w, 0xFF40C0FF);
    w.state_set(D3DHAL_STATESETEND, 1);
    w.primitive(D3DDP2OP_TRIANGLESTRIP, 2, 0);  // as before the recording
    w.state_set(D3DHAL_STATESETEXECUTE, 1);
    w.primitive(D3DDP2OP_TRIANGLESTRIP, 2, 4);  // flat, blended, through the factor
    // These changes are applied at once, as no recording is open. The capture then replaces the
    // values the block holds, including the old factor 0xFF40C0FF, with the current ones.
    changes(w, 0xFFFF8000);
    w.state_set(D3DHAL_STATESETCAPTURE, 1);
    // Takes the captured states away again, so the last quad can have them only from the execute
    // that follows.
    plain(w).texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}});
    w.state_set(D3DHAL_STATESETEXECUTE, 1);
    w.primitive(D3DDP2OP_TRIANGLESTRIP, 2, 8);  // the captured factor
    const auto r = compare(w, quads(), kExact, "stateset");
    EXPECT_TRUE(r.ok) << r.describe();
    // Guards against a match in which the blocks had no effect on either side: the three quads
    // must really differ.
    EXPECT_NE(pixel(10, 24), pixel(31, 24));
    EXPECT_NE(pixel(31, 24), pixel(52, 24));
    for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
}

// A second context given the same commands directly ends with the same state and registers as one
// that records them and executes the block.
TEST_F(Direct3DStateSets, ExecutedBlockLeavesTheStateOfTheCommands) {
    // The second context starts from the same fresh state as the fixture's. The whole-array
    // comparisons below depend on that, since they include states that no command here sets.
    plat::dx::Context* direct = nullptr;
    ASSERT_EQ(dd_->create_context(target_, z_, 7, &direct), D3D_OK);
    // One list of commands serves both contexts, so the two streams cannot drift apart when it is
    // changed.
    auto recorded = [](Dp2Writer& w) {
        changes(w, 0xFF112233);
        w.viewport(1, 2, 30, 20).winfo(0.5f, 8.0f).zrange(0.25f, 0.75f);
        // The stride 20 is the size of this vertex format: 16 bytes of position with rhw and 4 of
        // diffuse colour.
        w.set_vertex_shader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE).set_stream_source(0, 0, 20).set_indices(0, 2);
        w.texture_stage_states({{1, D3DTSS_MAGFILTER, D3DTEXF_ANISOTROPIC}, {1, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP}});
        return w;
    };
    Dp2Writer wd(sizeof(TLVertex));
    recorded(wd);
    // The fixture's draw() works on its own context, so the call for the other one is put together
    // by hand.
    plat::dx::Dp2Call call;
    call.commands = &wd.bytes();
    ASSERT_EQ(dd_->draw_primitives2(direct, call).ddrval, D3D_OK);

    Dp2Writer wr(sizeof(TLVertex));
    wr.state_set(D3DHAL_STATESETBEGIN, 5);
    recorded(wr);
    wr.state_set(D3DHAL_STATESETEND, 5);
    ASSERT_EQ(draw(wr).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->aulRS[D3DRS_TEXTUREFACTOR], 0u) << "carried out while recording";
    ASSERT_EQ(set(D3DHAL_STATESETEXECUTE, 5), D3D_OK);

    const auto* a = reinterpret_cast<D3DCONTEXTDATA*>(direct->handle);
    const D3DCONTEXTDATA* b = ctx();
    EXPECT_EQ(0, std::memcmp(a->aulRS, b->aulRS, sizeof a->aulRS));
    EXPECT_EQ(0, std::memcmp(a->aaulStage, b->aaulStage, sizeof a->aaulStage));
    // The register words have to match as well, so an executed block must do the same derived work
    // as the direct commands, not just store the states.
    EXPECT_EQ(0, std::memcmp(a->aulReg, b->aulReg, sizeof a->aulReg));
    EXPECT_EQ(0, std::memcmp(&a->viewport, &b->viewport, sizeof a->viewport));
    EXPECT_EQ(a->fWNear, b->fWNear);
    EXPECT_EQ(a->fWFar, b->fWFar);
    // Checked against the numbers themselves, so that two contexts which both ignored the command
    // would not pass.
    EXPECT_EQ(b->fZMin, 0.25f);
    EXPECT_EQ(b->fZMax, 0.75f);
    EXPECT_EQ(b->dwVertexShader, DWORD(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
    EXPECT_EQ(b->aStream[0].cjStride, a->aStream[0].cjStride);
    EXPECT_EQ(b->cjIndex, 2u);
    EXPECT_EQ(dd_->destroy_context(direct), D3D_OK);
}

// Commands of which only the last entry counts are kept as that entry.
TEST_F(Direct3DStateSets, ViewportOfTwoEntriesKeepsTheSecond) {
    Dp2Writer w(sizeof(TLVertex));
    const D3DHAL_DP2VIEWPORTINFO v[2] = {{1, 1, 10, 10}, {4, 6, 20, 12}};
    // The recorded command must say one entry and carry {4, 6, 20, 12}; keeping the count 2 or the
    // first entry would show in the checks below.
    w.state_set(D3DHAL_STATESETBEGIN, 0).command(D3DDP2OP_VIEWPORTINFO, 2, v, sizeof v).state_set(D3DHAL_STATESETEND, 0);
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    EXPECT_EQ(commands(0), (std::vector<std::pair<BYTE, WORD>>{{D3DDP2OP_VIEWPORTINFO, 1}}));
    ASSERT_EQ(set(D3DHAL_STATESETEXECUTE, 0), D3D_OK);
    EXPECT_EQ(ctx()->viewport.dwX, 4u);
    EXPECT_EQ(ctx()->viewport.dwWidth, 20u);
}

// The filters the context keeps in the older enumeration go back in the runtime's.
TEST_F(Direct3DStateSets, CaptureAndCreateGiveFiltersInTheRuntimesEnumeration) {
    Dp2Writer w(sizeof(TLVertex));
    // The recording fixes which states the block holds and their order, magnification,
    // minification, mip. Its values differ from those set next, so what is read after the capture
    // cannot be the recorded ones.
    w.state_set(D3DHAL_STATESETBEGIN, 2)
        .texture_stage_states({{0, D3DTSS_MAGFILTER, D3DTEXF_POINT}, {0, D3DTSS_MINFILTER, D3DTEXF_POINT}, {0, D3DTSS_MIPFILTER, D3DTEXF_NONE}})
        .state_set(D3DHAL_STATESETEND, 2);
    w.texture_stage_states({{0, D3DTSS_MAGFILTER, D3DTEXF_ANISOTROPIC}, {0, D3DTSS_MINFILTER, D3DTEXF_LINEAR}, {0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR}});
    w.state_set(D3DHAL_STATESETCAPTURE, 2);
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    // The context keeps an anisotropic magnification as 5, while D3DTEXF_ANISOTROPIC is 3. A
    // capture that copied the stored number would put 5 here, and executing the block would
    // convert it a second time.
    EXPECT_EQ(value(2, D3DDP2OP_TEXTURESTAGESTATE, 0), DWORD(D3DTEXF_ANISOTROPIC));
    EXPECT_EQ(value(2, D3DDP2OP_TEXTURESTAGESTATE, 1), DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(value(2, D3DDP2OP_TEXTURESTAGESTATE, 2), DWORD(D3DTEXF_LINEAR));
    // A created block, executed after the filters change, brings them back as they were.
    device()->s.PureDevice = 1;
    ASSERT_EQ(set(D3DHAL_STATESETCREATE, 3, D3DSBT_PIXELSTATE), D3D_OK);
    // A row has 30 words: the stage's unit and 29 states.
    std::vector<ULONG> before(ctx()->aaulStage[0], ctx()->aaulStage[0] + 30);
    Dp2Writer point(sizeof(TLVertex));
    point.texture_stage_states({{0, D3DTSS_MAGFILTER, D3DTEXF_POINT}, {0, D3DTSS_MINFILTER, D3DTEXF_POINT}, {0, D3DTSS_MIPFILTER, D3DTEXF_NONE}});
    ASSERT_EQ(draw(point).ddrval, D3D_OK);
    // Makes sure the filters did change; otherwise the execute below would have nothing to bring
    // back.
    EXPECT_NE(std::vector<ULONG>(ctx()->aaulStage[0], ctx()->aaulStage[0] + 30), before);
    ASSERT_EQ(set(D3DHAL_STATESETEXECUTE, 3), D3D_OK);
    EXPECT_EQ(std::vector<ULONG>(ctx()->aaulStage[0], ctx()->aaulStage[0] + 30), before);
}

// Each type of created block holds its commands, and executing it restores what it holds.
TEST_F(Direct3DStateSets, CreatedBlocksHoldTheStateOfTheirType) {
    device()->s.PureDevice = 1;
    using Cmds = std::vector<std::pair<BYTE, WORD>>;
    // The order of the commands is compared too, not just the counts. The 216 stage entries come
    // to 27 for each of the eight stages, the 16 of the vertex type to 2.
    const struct {
        DWORD type;
        Cmds commands;
        DWORD state;  // a render state the type holds
    } cases[] = {
        {D3DSBT_ALL, {{D3DDP2OP_RENDERSTATE, 73}, {D3DDP2OP_TEXTURESTAGESTATE, 216}, {D3DDP2OP_VIEWPORTINFO, 1}, {D3DDP2OP_ZRANGE, 1},
                      {D3DDP2OP_SETTRANSFORM, 14}, {D3DDP2OP_SETCLIPPLANE, 6}, {D3DDP2OP_SETMATERIAL, 1}, {D3DDP2OP_SETPIXELSHADER, 1},
                      {D3DDP2OP_SETPIXELSHADERCONST, 1}, {D3DDP2OP_SETVERTEXSHADER, 1}},
         D3DRS_FOGENABLE},
        {D3DSBT_PIXELSTATE,
         {{D3DDP2OP_RENDERSTATE, 39}, {D3DDP2OP_TEXTURESTAGESTATE, 216}, {D3DDP2OP_SETPIXELSHADER, 1}, {D3DDP2OP_SETPIXELSHADERCONST, 1}},
         D3DRS_TEXTUREFACTOR},
        {D3DSBT_VERTEXSTATE, {{D3DDP2OP_RENDERSTATE, 38}, {D3DDP2OP_TEXTURESTAGESTATE, 16}, {D3DDP2OP_SETVERTEXSHADER, 1}},
         D3DRS_LIGHTING},
    };
    // Each type gets a number of its own, because a create on a block that already holds commands
    // is refused.
    DWORD n = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Dp2Writer w(sizeof(TLVertex));
        w.render_state(c.state, 1).viewport(3, 4, 40, 30).zrange(0.1f, 0.9f).texture_stage_state(7, D3DTSS_TEXCOORDINDEX, 2);
        ASSERT_EQ(draw(w).ddrval, D3D_OK);
        ASSERT_EQ(set(D3DHAL_STATESETCREATE, n, c.type), D3D_OK);
        EXPECT_EQ(commands(n), c.commands);
        Dp2Writer undo(sizeof(TLVertex));
        // Gives each state set above another value, so that what the checks find must come from
        // the block.
        undo.render_state(c.state, 0).viewport(0, 0, 64, 48).zrange(0, 1).texture_stage_state(7, D3DTSS_TEXCOORDINDEX, 7);
        ASSERT_EQ(draw(undo).ddrval, D3D_OK);
        ASSERT_EQ(set(D3DHAL_STATESETEXECUTE, n), D3D_OK);
        EXPECT_EQ(ctx()->aulRS[c.state], 1u);
        // The coordinate index of a stage belongs to all three types, so it is restored every
        // time.
        EXPECT_EQ(ctx()->aaulStage[7][1 + D3DTSS_TEXCOORDINDEX], 2u);
        // Viewport and depth range are held by D3DSBT_ALL alone; after the other two types the
        // values from undo remain.
        EXPECT_EQ(ctx()->viewport.dwX, c.type == D3DSBT_ALL ? 3u : 0u);
        EXPECT_EQ(ctx()->fZMin, c.type == D3DSBT_ALL ? 0.1f : 0.0f);
        ++n;
    }
}

// Pixel-shader commands in blocks: recorded without being carried out, executed, captured with the
// shader and constants of the moment, and kept by the blocks of the types that hold pixel state; a
// recorded constant command whose registers run past the buffer is refused.
TEST_F(Direct3DStateSets, PixelShaderCommandsAreKeptInBlocks) {
    device()->s.PureDevice = 1;
    // A ps.1.1 shader without instructions is enough, since the test looks at the handle and
    // constants and draws nothing.
    const std::vector<DWORD> code = plat::dx::shader::Writer(D3DPS_VERSION(1, 1)).code();
    ASSERT_EQ(draw(Dp2Writer(sizeof(TLVertex)).create_pixel_shader(5, code)).ddrval, D3D_OK);
    // Sets the shader and constant register 2 together. With c = 1 the register holds {1, 0.5,
    // 0.25, 1}, with c = 0 it holds {0, 0, 0, 1}; the packed forms of both follow below.
    auto state = [&](DWORD shader, float c) {
        return draw(Dp2Writer(sizeof(TLVertex)).set_pixel_shader(shader).pixel_shader_const(2, {c, c / 2, c / 4, 1})).ddrval;
    };
    const ULONG full = ulPackColor(1, 0.5f, 0.25f, 1), none = ulPackColor(0, 0, 0, 1);
    ASSERT_EQ(set(D3DHAL_STATESETBEGIN, 3), D3D_OK);
    ASSERT_EQ(state(5, 1), D3D_OK);
    ASSERT_EQ(set(D3DHAL_STATESETEND, 3), D3D_OK);
    EXPECT_EQ(commands(3), (std::vector<std::pair<BYTE, WORD>>{{D3DDP2OP_SETPIXELSHADER, 1}, {D3DDP2OP_SETPIXELSHADERCONST, 1}}));
    // Handle and constant still have their initial zeros, so the recorded commands were not
    // carried out.
    EXPECT_EQ(ctx()->dwPixelShader, 0u);
    EXPECT_EQ(ctx()->aulPsConst[2], 0u);
    ASSERT_EQ(set(D3DHAL_STATESETEXECUTE, 3), D3D_OK);
    EXPECT_EQ(ctx()->dwPixelShader, 5u);
    EXPECT_EQ(ctx()->aulPsConst[2], full);

    ASSERT_EQ(state(0, 0), D3D_OK);
    ASSERT_EQ(set(D3DHAL_STATESETCAPTURE, 3), D3D_OK);
    // Moves the context away from the captured state, so that the execute has something to change
    // back.
    ASSERT_EQ(state(5, 1), D3D_OK);
    ASSERT_EQ(set(D3DHAL_STATESETEXECUTE, 3), D3D_OK);
    EXPECT_EQ(ctx()->dwPixelShader, 0u);
    EXPECT_EQ(ctx()->aulPsConst[2], none);

    // The same round through a created block: the state at creation is shader 5, and it must
    // return after being replaced by 0.
    ASSERT_EQ(state(5, 1), D3D_OK);
    ASSERT_EQ(set(D3DHAL_STATESETCREATE, 4, D3DSBT_PIXELSTATE), D3D_OK);
    ASSERT_EQ(state(0, 0), D3D_OK);
    ASSERT_EQ(set(D3DHAL_STATESETEXECUTE, 4), D3D_OK);
    EXPECT_EQ(ctx()->dwPixelShader, 5u);
    EXPECT_EQ(ctx()->aulPsConst[2], full);

    // A constant command of one entry that claims two registers but carries one.
    ASSERT_EQ(set(D3DHAL_STATESETBEGIN, 5), D3D_OK);
    Dp2Writer cut(sizeof(TLVertex));
    // The entry names register 0 and a count of 2, followed by four values. Two registers would
    // take 8 + 32 = 40 bytes, but 24 are there.
    const DWORD entry[2 + 4] = {0, 2, 0, 0, 0, 0};
    cut.command(D3DDP2OP_SETPIXELSHADERCONST, 1, entry, sizeof entry);
    const auto r = draw(cut);
    EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);
    // Offset 0 points at the start of the refused command, and the block must not keep a part of
    // it.
    EXPECT_EQ(r.error_offset, 0u);
    EXPECT_EQ(block(5)->cjUsed, 0u);
}

// Refusals, each from a fresh context: the operations before the last set the block up.
TEST_F(Direct3DStateSets, Refusals) {
    const struct {
        const char* name;
        // Each step is {operation, block, type}, with the operations 0 begin, 1 end, 2 delete, 3
        // execute, 4 capture and 5 create. The types run from 1 to 3, so a create with type 4 is
        // unknown.
        std::vector<D3DHAL_DP2STATESET> steps;
        HRESULT hr;  // of the last step
        BOOL pure;
        // Needed where the case depends on a block that holds something: a block begun and ended
        // without any command counts as never filled.
        BOOL fill = FALSE;  // a begin is followed by a recorded state
    } cases[] = {
        {"begin on a recorded block", {{0, 4, 0}, {1, 4, 0}, {0, 4, 0}}, E_INVALIDARG, FALSE, TRUE},
        {"begin past every number", {{0, D3D_MAX_STATE_BLOCKS, 0}}, E_OUTOFMEMORY, FALSE},
        {"begin on the last number", {{0, 0xFFFFFFFF, 0}}, E_OUTOFMEMORY, FALSE},
        {"end past the array", {{0, 1, 0}, {1, 16, 0}}, D3DERR_INVALIDCALL, FALSE},
        {"delete past the array", {{2, 0, 0}}, D3DERR_INVALIDCALL, FALSE},
        {"delete while recording", {{0, 3, 0}, {2, 3, 0}}, D3DERR_INVALIDCALL, FALSE},
        {"execute past the array", {{3, 0, 0}}, D3DERR_INVALIDCALL, FALSE},
        {"execute while recording", {{0, 3, 0}, {3, 3, 0}}, D3DERR_INVALIDCALL, FALSE},
        {"execute a block never filled", {{0, 3, 0}, {1, 3, 0}, {3, 3, 0}}, E_INVALIDARG, FALSE},
        {"capture past the array", {{4, 0, 0}}, D3DERR_INVALIDCALL, FALSE},
        {"capture a deleted block", {{0, 3, 0}, {1, 3, 0}, {2, 3, 0}, {4, 3, 0}}, E_INVALIDARG, FALSE, TRUE},
        {"unknown operation", {{6, 0, 0}}, E_INVALIDARG, FALSE},
        {"create of an unknown type", {{5, 2, 4}}, D3DERR_INVALIDCALL, TRUE},
        {"create on a recorded block", {{5, 2, 1}, {5, 2, 1}}, E_INVALIDARG, TRUE},
        {"create without a pure device", {{5, 2, 1}}, D3D_OK, FALSE},
        {"execute of a block created without a pure device", {{5, 2, 1}, {3, 2, 0}}, D3DERR_INVALIDCALL, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::dx::Context* cx = nullptr;
        // A new context starts without blocks, so a case may reuse the numbers of the one before.
        ASSERT_EQ(dd_->create_context(target_, z_, 7, &cx), D3D_OK);
        device()->s.PureDevice = c.pure;
        HRESULT hr = D3D_OK;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            Dp2Writer w(sizeof(TLVertex));
            w.state_sets({c.steps[i]});
            // This state follows the last operation in the same stream. It stays 0 if the refusal
            // ends the stream and becomes 1 if the operation is accepted, which the check after
            // the loop relies on.
            if (i + 1 == c.steps.size()) w.render_state(D3DRS_FOGENABLE, 1);  // not reached after a refusal
            if (c.fill && c.steps[i].dwOperation == 0) w.render_state(D3DRS_TEXTUREFACTOR, 5);
            plat::dx::Dp2Call call;
            call.commands = &w.bytes();
            hr = dd_->draw_primitives2(cx, call).ddrval;
            // The steps before the last only prepare the block, so a failure there ends the test
            // instead of passing for the expected refusal.
            if (i + 1 < c.steps.size()) {
                ASSERT_EQ(hr, D3D_OK) << "step " << i;
            }
        }
        EXPECT_EQ(hr, c.hr);
        EXPECT_EQ(reinterpret_cast<D3DCONTEXTDATA*>(cx->handle)->aulRS[D3DRS_FOGENABLE], hr ? 0u : 1u);
        EXPECT_EQ(dd_->destroy_context(cx), D3D_OK);
    }
}

// A handler's refusal stops the block's walk there; what came before stays applied.
TEST_F(Direct3DStateSets, ExecutionStopsAtARefusedCommand) {
    Dp2Writer w(sizeof(TLVertex));
    // An odd handle names a declared shader, as vertex format codes have bit 0 clear. Recording
    // takes it without checking; the refusal comes when the block is executed, between the two
    // render states.
    w.state_set(D3DHAL_STATESETBEGIN, 1).render_state(D3DRS_TEXTUREFACTOR, 7).set_vertex_shader(3).render_state(D3DRS_FOGENABLE, 1);
    w.state_set(D3DHAL_STATESETEND, 1);
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    EXPECT_EQ(set(D3DHAL_STATESETEXECUTE, 1), D3DERR_INVALIDCALL);  // a declared shader this device cannot run
    EXPECT_EQ(ctx()->aulRS[D3DRS_TEXTUREFACTOR], 7u);
    EXPECT_EQ(ctx()->aulRS[D3DRS_FOGENABLE], 0u);
}

// The buffer grows past what is recorded in steps of 256 bytes; the array by 16 records past the
// number.
TEST_F(Direct3DStateSets, BufferAndArrayGrowth) {
    ASSERT_EQ(set(D3DHAL_STATESETBEGIN, 0), D3D_OK);
    EXPECT_EQ(ctx()->cStateBlocks, 16u);
    // 31 entries bring the block to 252 bytes, just below the first 256, so the next small command
    // must make the buffer grow.
    std::vector<D3DHAL_DP2RENDERSTATE> rs(31, {D3DRS_TEXTUREFACTOR, {.dwState = 1}});  // 4 + 248 bytes
    Dp2Writer w(sizeof(TLVertex));
    w.command(D3DDP2OP_RENDERSTATE, WORD(rs.size()), rs.data(), 8 * rs.size());
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    EXPECT_EQ(block(0)->cjUsed, 252u);
    EXPECT_EQ(block(0)->cjCapacity, 256u);
    ASSERT_EQ(draw(Dp2Writer(sizeof(TLVertex)).render_state(D3DRS_FOGENABLE, 1)).ddrval, D3D_OK);
    // One more state takes 4 + 8 bytes, and 252 + 12 = 264 no longer fits into 256, so a second
    // step is added.
    EXPECT_EQ(block(0)->cjUsed, 264u);
    EXPECT_EQ(block(0)->cjCapacity, 512u);
    ASSERT_EQ(set(D3DHAL_STATESETEND, 0), D3D_OK);
    // Number 16 is the first one past the array of 16 and makes it grow to 32. Block 0 has to keep
    // its contents through the move.
    ASSERT_EQ(set(D3DHAL_STATESETBEGIN, 16), D3D_OK);
    EXPECT_EQ(ctx()->cStateBlocks, 32u);
    EXPECT_EQ(block(0)->cjUsed, 264u) << "moved with the array";
}

// Allocation failures: the block keeps its buffer and what it held; the array keeps its size.
TEST_F(Direct3DStateSets, OutOfMemoryKeepsWhatWasThere) {
    // The driver's functions are called without a draw call around them, so an allocation made to
    // fail is the one for the block or the array.
    ASSERT_EQ(hrD3DStateSet(ctx(), {D3DHAL_STATESETBEGIN, 0, 0}, nullptr), D3D_OK);
    Dp2Writer w(sizeof(TLVertex));
    // 40 entries take 4 + 320 = 324 bytes, which leaves the buffer at 512 after the first
    // recording.
    std::vector<D3DHAL_DP2RENDERSTATE> rs(40, {D3DRS_TEXTUREFACTOR, {.dwState = 9}});
    w.command(D3DDP2OP_RENDERSTATE, WORD(rs.size()), rs.data(), 8 * rs.size());
    const BYTE* p = w.bytes().data();
    const BYTE* pEnd = p + w.bytes().size();
    const BYTE* pNext = nullptr;
    HRESULT hr = D3D_OK;
    ASSERT_TRUE(bD3DRecordCommand(ctx(), p, pEnd, &pNext, &hr));
    ASSERT_EQ(hr, D3D_OK);
    const BYTE* pjWas = block(0)->pjBuffer;
    // Records the same command until the buffer has to grow. Two of them need 648 bytes, more than
    // 512, so the failure is due on the first pass; the bound keeps the loop finite if it does not
    // come.
    for (int i = 0; i < 6; ++i) {
        plat::nt::pool_fail_nth(1);
        pNext = nullptr;
        ASSERT_TRUE(bD3DRecordCommand(ctx(), p, pEnd, &pNext, &hr));
        if (hr) break;
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    // pNext was cleared before the call, so a refused command must not report a place to go on
    // from.
    EXPECT_EQ(pNext, nullptr);
    EXPECT_EQ(block(0)->pjBuffer, pjWas);
    EXPECT_EQ(block(0)->cjUsed, 324u * 1);
    plat::nt::pool_fail_nth(1);
    // Number 40 needs a larger array. When that fails the size stays at 16, and the recording on
    // block 0 remains open, as the end that follows succeeds.
    EXPECT_EQ(hrD3DStateSet(ctx(), {D3DHAL_STATESETBEGIN, 40, 0}, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(ctx()->cStateBlocks, 16u);
    ASSERT_EQ(hrD3DStateSet(ctx(), {D3DHAL_STATESETEND, 0, 0}, nullptr), D3D_OK);
    ASSERT_EQ(hrD3DStateSet(ctx(), {D3DHAL_STATESETEXECUTE, 0, 0}, nullptr), D3D_OK);
    // The first copy of the command is still whole and can be executed after both failures.
    EXPECT_EQ(ctx()->aulRS[D3DRS_TEXTUREFACTOR], 9u);
}

// Lifetimes: whatever the order of deletes, re-recordings and the context's end, no buffer is freed
// twice or used after it went, and nothing is left behind (the fixture counts the driver's memory).
TEST_F(Direct3DStateSets, Lifetimes) {
    const struct {
        const char* name;
        // The steps use the operation numbers of the refusal cases. A recording can be left open
        // by a second begin or by the end of the context, and deleting a block twice is accepted.
        std::vector<D3DHAL_DP2STATESET> steps;  // each step is followed by a recorded state
    } cases[] = {
        {"deleted twice", {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {2, 1, 0}}},
        {"deleted and recorded again", {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {0, 1, 0}, {1, 1, 0}, {3, 1, 0}}},
        {"recording moved to another block", {{0, 1, 0}, {0, 2, 0}, {1, 2, 0}, {3, 2, 0}, {2, 2, 0}}},
        {"array grown under a recording", {{0, 1, 0}, {0, 70, 0}, {1, 70, 0}, {3, 70, 0}}},
        {"context ends while recording", {{0, 1, 0}, {0, 9, 0}}},
        {"context ends with recorded blocks", {{0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}, {4, 1, 0}}},
        {"created and deleted", {{5, 4, 1}, {2, 4, 0}, {5, 4, 2}, {3, 4, 0}}},
    };
    device()->s.PureDevice = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::dx::Context* cx = nullptr;
        ASSERT_EQ(dd_->create_context(target_, z_, 7, &cx), D3D_OK);
        for (const D3DHAL_DP2STATESET& s : c.steps) {
            Dp2Writer w(sizeof(TLVertex));
            // The two states go into the block while a recording is open and to the context
            // otherwise. They depend on the block's number: for block 70 the factor is 70 and the
            // viewport is 78 wide.
            w.state_sets({s}).render_state(D3DRS_TEXTUREFACTOR, s.dwParam).viewport(0, 0, 8 + s.dwParam, 8);
            plat::dx::Dp2Call call;
            call.commands = &w.bytes();
            EXPECT_EQ(dd_->draw_primitives2(cx, call).ddrval, D3D_OK);
        }
        EXPECT_EQ(dd_->destroy_context(cx), D3D_OK);
        // Looked at after the context is gone, so that errors while it releases its blocks count
        // too. The message is built just when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(plat::nt::pool_errors().empty()) << plat::nt::pool_errors().front();
    }
}

}  // namespace
}  // namespace cordix::testing
