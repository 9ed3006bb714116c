/*
 * Builds command streams by hand, sends them through the driver's draw call and checks what comes
 * back: the result code, the offset of the command that failed and the state left behind.
 * Dp2Writer gathers the commands and remembers the offset of each; the fixture's draw hands them
 * over with the vertices. The tests then read the driver's context through ctx(), the mirrored
 * render states through context_, and pixels or buffer bytes where data was copied. Each test
 * starts the device first, since the context, target and Z buffer it uses belong to that device.
 * Where a test loops over cases, they run on one device, so state left by one case is there for
 * the next.
 */
#include <gtest/gtest.h>

#include <functional>

#include "d3d_fixture.h"
#include "plat/testing/machine.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;

class Direct3DCommands : public Direct3DFixture {};

// Valid indices are 0 to 3, and the refused cases are measured against that. A triangle list of
// two needs six vertices, a line strip of one starting at 3 needs vertex 4, and base 2 with index
// 2 also reaches 4.
const std::vector<TLVertex> kFour = {tl(4, 4, 0.5f, 0xFFFF0000), tl(40, 6, 0.5f, 0xFF00FF00), tl(30, 40, 0.5f, 0xFF0000FF),
                                     tl(6, 30, 0.5f, 0xFFFFFFFF)};

// A command whose header promises more records than the buffer holds.
Dp2Writer& truncated(Dp2Writer& w, BYTE op, WORD count, size_t bytes) {
    // The caller picks fewer bytes than the count needs: three render states take 3 * 8 = 24
    // bytes, and the first case gives 8. The records are zeros, so the expected refusal has to
    // come from the length check and not from a value inside them.
    const std::vector<uint8_t> records(bytes, 0);
    return w.command(op, count, records.data(), records.size());
}

// Every command this library parses, refused where its records (or its vertices) run past what the
// call hands over; the error names the command and the ones before it have taken effect. The state
// set before the call is set again by the stream's first command, so the check sees that it ran.
TEST_F(Direct3DCommands, EachCommandIsCheckedAgainstTheEndOfTheBufferAndTheVertices) {
    ASSERT_TRUE(start_d3d());
    struct Case {
        const char* name;
        std::function<void(Dp2Writer&)> bad;
        // A record cut short or a vertex out of range gives D3DERR_COMMAND_UNPARSED. Render state
        // 0 differs: its record is complete but the state number is invalid, hence E_INVALIDARG.
        HRESULT hr;
    } cases[] = {
        {"render states past the end", [](Dp2Writer& w) { truncated(w, D3DDP2OP_RENDERSTATE, 3, 8); }, D3DERR_COMMAND_UNPARSED},
        {"render state 0", [](Dp2Writer& w) { w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {0, {.dwState = 1}}}); }, E_INVALIDARG},
        {"stage states past the end", [](Dp2Writer& w) { truncated(w, D3DDP2OP_TEXTURESTAGESTATE, 2, 12); }, D3DERR_COMMAND_UNPARSED},
        {"viewport past the end", [](Dp2Writer& w) { truncated(w, D3DDP2OP_VIEWPORTINFO, 1, 12); }, D3DERR_COMMAND_UNPARSED},
        {"W range past the end", [](Dp2Writer& w) { truncated(w, D3DDP2OP_WINFO, 2, 12); }, D3DERR_COMMAND_UNPARSED},
        {"Z range past the end", [](Dp2Writer& w) { truncated(w, D3DDP2OP_ZRANGE, 2, 12); }, D3DERR_COMMAND_UNPARSED},
        {"palette past the end", [](Dp2Writer& w) { truncated(w, D3DDP2OP_SETPALETTE, 2, 20); }, D3DERR_COMMAND_UNPARSED},
        {"palette entries past the end", [](Dp2Writer& w) {
             // The second DWORD holds two 16-bit fields, the start index in the low half (0) and
             // the number of entries in the high half (8). The 8-byte head itself fits, so the
             // check has to use the count inside the record as well as the one in the command
             // header.
             const DWORD head[2] = {1, 0x00080000};  // eight entries announced, none given
             w.command(D3DDP2OP_UPDATEPALETTE, 1, head, sizeof head);
         }, D3DERR_COMMAND_UNPARSED},
        {"targets past the end", [](Dp2Writer& w) { truncated(w, D3DDP2OP_SETRENDERTARGET, 2, 12); }, D3DERR_COMMAND_UNPARSED},
        {"clear rectangles past the end", [](Dp2Writer& w) { truncated(w, D3DDP2OP_CLEAR, 2, 16 + 16); }, D3DERR_COMMAND_UNPARSED},
        {"points past the end", [](Dp2Writer& w) { truncated(w, D3DDP2OP_POINTS, 3, 8); }, D3DERR_COMMAND_UNPARSED},
        {"indices past the end", [](Dp2Writer& w) { truncated(w, D3DDP2OP_INDEXEDTRIANGLELIST, 2, 8); }, D3DERR_COMMAND_UNPARSED},
        {"strip indices past the end", [](Dp2Writer& w) { truncated(w, D3DDP2OP_INDEXEDTRIANGLESTRIP, 4, 6); }, D3DERR_COMMAND_UNPARSED},
        {"inline vertices past the end", [](Dp2Writer& w) { truncated(w, D3DDP2OP_LINELIST_IMM, 2, 32); }, D3DERR_COMMAND_UNPARSED},
        {"a vertex past the count", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0); }, D3DERR_COMMAND_UNPARSED},
        {"a start past the count", [](Dp2Writer& w) { w.primitive(D3DDP2OP_LINESTRIP, 1, 3); }, D3DERR_COMMAND_UNPARSED},
        {"an index past the count", [](Dp2Writer& w) { w.indexed_triangle_list({{0, 1, 4, 0}}); }, D3DERR_COMMAND_UNPARSED},
        {"a based index past the count", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLE2, 2, {0, 1, 2}); }, D3DERR_COMMAND_UNPARSED},
        {"points past the count", [](Dp2Writer& w) { w.points({{2, 3}}); }, D3DERR_COMMAND_UNPARSED},
        {"a header alone at the end", [](Dp2Writer& w) { w.command(D3DDP2OP_RENDERSTATE, 0, nullptr, 0); }, D3DERR_COMMAND_UNPARSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        // Both commands are valid, the triangle using vertices 0 to 2 of the four. They take
        // places 0 and 1 in the stream, which makes the bad command number 2 in offsets().
        w.render_state(D3DRS_CULLMODE, D3DCULL_CW).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
        c.bad(w);  // last: what it promises would lie past the end
        // Put back for each case; otherwise the value left by the case before would satisfy the
        // check even if this stream's first command never ran.
        ctx()->aulRS[D3DRS_CULLMODE] = D3DCULL_CCW;
        const auto r = draw(w, kFour);
        EXPECT_EQ(r.ddrval, c.hr);
        EXPECT_EQ(r.error_offset, w.offsets()[2]);
        EXPECT_EQ(ctx()->aulRS[D3DRS_CULLMODE], DWORD(D3DCULL_CW));
    }
    // Refusing a command must not leave the chip with a half-built or malformed packet, so no case
    // may have raised a fault.
    EXPECT_TRUE(chip_.faults().empty());
}

TEST_F(Direct3DCommands, StatesAndTargetsTakeEffectAsTheWalkGoesOn) {
    ASSERT_TRUE(start_d3d());
    // A Z buffer smaller than the 64 x 48 target.
    std::vector<plat::dx::Surface*> made;
    // It measures 16 x 12, so a window held to it ends at column 15 and row 11.
    ASSERT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, 16, 12), zbuffer(16)), 1, made), DD_OK);
    ASSERT_EQ(dd_->create_surface_ex(made[0]), DD_OK);
    plat::dx::Surface* small_z = made[0];
    struct Case {
        const char* name;
        std::function<void(Dp2Writer&)> stream;
        std::function<void(const plat::dx::Dp2Result&)> check;
    } cases[] = {
        {"an empty buffer draws nothing", [](Dp2Writer&) {}, [](const auto& r) { EXPECT_EQ(r.ddrval, D3D_OK); }},
        {"an override keeps a state and its mirror", [&](Dp2Writer& w) {
             // Numbers from 257 on switch the override of a state, 257 standing for state 1. For
             // D3DRS_ALPHAREF, which is 24, that is 257 + 24 - 1 = 280. While the override is on,
             // the write of 9 is dropped and 5 stays.
             w.render_state(D3DRS_ALPHAREF, 5).render_state(257 + D3DRS_ALPHAREF - 1, 1).render_state(D3DRS_ALPHAREF, 9);
             // Lifting the override does not bring the dropped 9 back, as the checks still expect
             // 5. It has to be lifted because later cases write the same state in the same
             // context.
             w.render_state(257 + D3DRS_ALPHAREF - 1, 0);  // and lifted again
         }, [&](const auto& r) {
             EXPECT_EQ(r.ddrval, D3D_OK);
             EXPECT_EQ(ctx()->aulRS[D3DRS_ALPHAREF], 5u);
             EXPECT_EQ(context_->render_state(D3DRS_ALPHAREF), 5u);
             EXPECT_EQ(ctx()->ulAlphaTest & 0xFF, 5u);
         }},
        {"states past the tracked range write nothing", [&](Dp2Writer& w) {
             // 256 lies just below the first override number, and 600 and 0xFFFFFFFF lie far above
             // the tracked states. None of them may set a bit in aulOverride, where an unchecked
             // index would write outside the array. State 200 is accepted but reaches the mirror
             // alone.
             w.render_state(256, 7).render_state(600, 1).render_state(0xFFFFFFFF, 1).render_state(200, 3);
         }, [&](const auto& r) {
             EXPECT_EQ(r.ddrval, D3D_OK);
             EXPECT_EQ(context_->render_state(200), 3u);  // mirrored, not kept
             for (ULONG w : ctx()->aulOverride) EXPECT_EQ(w, 0u);
         }},
        {"the last of two targets is taken", [&](Dp2Writer& w) {
             // Handle 0x77 belongs to no surface, yet the call succeeds: the earlier record is
             // passed over without being looked up. The next case shows the same handle refused
             // when it is the one taken.
             w.set_render_targets({{0x77, 0}, {target_->more.dwSurfaceHandle, z_->more.dwSurfaceHandle}});
         }, [&](const auto& r) {
             EXPECT_EQ(r.ddrval, D3D_OK);
             EXPECT_EQ(ctx()->hZ, z_->more.dwSurfaceHandle);
         }},
        {"a refused target is reported and the walk goes on", [&](Dp2Writer& w) {
             w.set_render_target(0x77, 0).render_state(D3DRS_ALPHAREF, 0x42);
         }, [&](const auto& r) {
             EXPECT_EQ(r.ddrval, E_INVALIDARG);
             EXPECT_EQ(r.error_offset, 0u);  // the target's command
             EXPECT_EQ(ctx()->aulRS[D3DRS_ALPHAREF], 0x42u);
             // The refusal leaves the former target bound, so commands later in the stream still
             // have a valid surface to draw to.
             EXPECT_EQ(ctx()->hTarget, target_->more.dwSurfaceHandle);
         }},
        {"a viewport and W range are kept", [&](Dp2Writer& w) { w.viewport(2, 3, 40, 30).winfo(0.5f, 0.5f); },
         [&](const auto& r) {
             EXPECT_EQ(r.ddrval, D3D_OK);
             // The register holds the last row in the high half and the last column in the low
             // half, both inclusive: 3 + 30 - 1 = 32 and 2 + 40 - 1 = 41.
             EXPECT_EQ(REG(ctx(), 0x711), (32u << 16) | 41u);
             EXPECT_EQ(ctx()->fWNear, 1.0f);  // equal near and far read as 1.0 and 1.0
             EXPECT_EQ(ctx()->fWFar, 1.0f);
         }},
        // The engine's window holds it to the memory it may write.
        {"a viewport past the target stops the window at the target's edge", [&](Dp2Writer& w) { w.viewport(10, 20, 100, 0xFFFFFFF0u); },
         [&](const auto& r) {
             EXPECT_EQ(r.ddrval, D3D_OK);
             // The height is chosen to wrap: 20 + 0xFFFFFFF0 is 4 in 32 bits, which would give a
             // last row of 3. The window has to end at the target's last pixel instead, row 47 and
             // column 63 of 64 x 48.
             EXPECT_EQ(REG(ctx(), 0x711), (47u << 16) | 63u);
         }},
        {"an empty viewport leaves a window of one pixel", [&](Dp2Writer& w) { w.viewport(0, 0, 0, 0); },
         [&](const auto& r) {
             EXPECT_EQ(r.ddrval, D3D_OK);
             // The last pixel is start plus size less one, which for a size of zero would wrap
             // below zero; it is held at 0, leaving pixel (0, 0).
             EXPECT_EQ(REG(ctx(), 0x711), 0u);
         }},
        {"a smaller Z buffer holds the window to its size", [&](Dp2Writer& w) {
             // The viewport comes first and covers the whole target, so the smaller window can
             // only come from binding the Z buffer. A change of target therefore has to work the
             // window out again.
             w.viewport(0, 0, 64, 48).set_render_target(target_->more.dwSurfaceHandle, small_z->more.dwSurfaceHandle);
         }, [&](const auto& r) {
             EXPECT_EQ(r.ddrval, D3D_OK);
             EXPECT_EQ(REG(ctx(), 0x711), (11u << 16) | 15u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        c.stream(w);
        c.check(draw(w, kFour));
    }
}

TEST_F(Direct3DCommands, UnknownCommandsGoToTheRuntimesParser) {
    ASSERT_TRUE(start_d3d());
    Dp2Writer w(sizeof(TLVertex));
    const DWORD lod[2] = {3, 1};  // a texture's level of detail: this device leaves it to the runtime
    // The render state after the unknown command shows that the walk resumes at the right place,
    // past the 8 bytes the runtime's parser accepted.
    w.command(D3DDP2OP_SETTEXLOD, 1, lod, 8).render_state(D3DRS_ALPHAREF, 3);
    auto r = draw(w, kFour);
    EXPECT_EQ(r.ddrval, D3D_OK);
    EXPECT_EQ(ctx()->aulRS[D3DRS_ALPHAREF], 3u);
    ASSERT_EQ(dd_->unknown_commands().size(), 1u);
    EXPECT_EQ(dd_->unknown_commands()[0], D3DDP2OP_SETTEXLOD);

    // When the parser fails the command, the walk ends there: the state before it is applied (4),
    // the one after it is not (5), and the offset names the unknown command.
    dd_->answer_unknown_commands([](const D3DHAL_DP2COMMAND&) { return E_FAIL; });
    Dp2Writer refused(sizeof(TLVertex));
    refused.render_state(D3DRS_ALPHAREF, 4).command(D3DDP2OP_SETTEXLOD, 1, lod, 8).render_state(D3DRS_ALPHAREF, 5);
    r = draw(refused, kFour);
    EXPECT_EQ(r.ddrval, D3DERR_COMMAND_UNPARSED);
    EXPECT_EQ(r.error_offset, refused.offsets()[1]);
    EXPECT_EQ(ctx()->aulRS[D3DRS_ALPHAREF], 4u);
}

TEST_F(Direct3DCommands, BlendedVerticesAreRefusedAsAnInvalidCall) {
    ASSERT_TRUE(start_d3d());
    // D3DFVF_XYZB4 is three position floats and four blend weights, 7 floats or 28 bytes a vertex,
    // so the stride agrees with the format and the refusal concerns the weights.
    Dp2Writer w(7 * sizeof(float));
    w.render_state(D3DRS_ALPHAREF, 6).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    plat::dx::Dp2Call call;
    call.commands = &w.bytes();
    const float xyzb[3][7] = {};
    call.vertices = xyzb;
    call.vertex_count = 3;
    call.fvf = D3DFVF_XYZB4;  // more weights than the chip has matrices
    const auto r = dd_->draw_primitives2(context_, call);
    EXPECT_EQ(r.ddrval, D3DERR_INVALIDCALL);
    // The offset is 0 although the drawing command is second in the stream, and the render state
    // ahead of it has still been applied.
    EXPECT_EQ(r.error_offset, 0u);
    EXPECT_EQ(ctx()->aulRS[D3DRS_ALPHAREF], 6u);
}

TEST_F(Direct3DCommands, CommandsAnOffsetIntoTheBufferAreWalkedFromThere) {
    ASSERT_TRUE(start_d3d());
    Dp2Writer w(sizeof(TLVertex));
    w.render_state(D3DRS_ALPHAREF, 8).render_state(0, 0);
    plat::dx::Dp2Call call;
    call.commands = &w.bytes();
    // The stream is placed 12 bytes into the buffer rather than entered 12 bytes in: its first
    // command still runs and sets 8. The error offset counts from the start of the buffer, so the
    // second command, behind a 4-byte header and an 8-byte record, is reported at 12 + 12 = 24.
    call.command_offset = 12;
    call.vertices = kFour.data();
    call.vertex_count = 4;
    const auto r = dd_->draw_primitives2(context_, call);
    EXPECT_EQ(r.ddrval, E_INVALIDARG);
    EXPECT_EQ(r.error_offset, 12 + w.offsets()[1]);
    EXPECT_EQ(ctx()->aulRS[D3DRS_ALPHAREF], 8u);
}

TEST_F(Direct3DCommands, TwoHundredTargetsInARowMarkTheContext) {
    ASSERT_TRUE(start_d3d());
    Dp2Writer w(sizeof(TLVertex));
    // A run of 199 must leave bit 0x2 clear, and the following stream with a run of 200 must set
    // it. Binding the same pair again still counts, as the handles never change.
    for (int i = 0; i < 199; ++i) w.set_render_target(target_->more.dwSurfaceHandle, z_->more.dwSurfaceHandle);
    w.render_state(D3DRS_ALPHAREF, 1);
    EXPECT_EQ(draw(w).ddrval, D3D_OK);
    EXPECT_FALSE(ctx()->flContext & 0x2);
    Dp2Writer more(sizeof(TLVertex));
    for (int i = 0; i < 200; ++i) more.set_render_target(target_->more.dwSurfaceHandle, z_->more.dwSurfaceHandle);
    more.render_state(D3DRS_ALPHAREF, 2);
    EXPECT_EQ(draw(more).ddrval, D3D_OK);
    EXPECT_TRUE(ctx()->flContext & 0x2);
}

}  // namespace
}  // namespace cordix::testing

namespace cordix::testing {
namespace {

class Direct3DTransfers : public Direct3DFixture {};

TEST_F(Direct3DTransfers, ATextureCopyMovesTheRectangleToThePoint) {
    ASSERT_TRUE(start_d3d());
    plat::dx::Surface* src = texture(32, 32);
    plat::dx::Surface* dst = texture(32, 32);
    std::vector<DWORD> pattern(32 * 32), zero(32 * 32, 0);
    // Multiplying by a large odd constant makes neighbouring texels differ, so a copy that is off
    // by one shows up. Full alpha keeps a copied texel from being taken for the zeros the
    // destination starts with.
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = 0xFF000000 | DWORD(i * 2654435761u >> 8);
    pixels(src, &pattern);
    pixels(dst, &zero);
    Dp2Writer w(sizeof(TLVertex));
    // The source rectangle excludes its right and bottom edges: from (2, 3) to (10, 9) is 8 x 6
    // texels, landing on columns 10 to 17 and rows 12 to 17.
    w.tex_blt({dst->more.dwSurfaceHandle, src->more.dwSurfaceHandle, {10, 12}, {2, 3, 10, 9}, 0});
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    const std::vector<DWORD> out = pixels(dst);
    for (LONG y = 0; y < 32; ++y)
        for (LONG x = 0; x < 32; ++x) {
            const bool inside = x >= 10 && x < 18 && y >= 12 && y < 18;
            // Stepping back by the destination point and forward by the source corner finds the
            // origin of a texel: (10, 12) comes from (2, 3), which is pattern[3 * 32 + 2].
            ASSERT_EQ(out[y * 32 + x], inside ? pattern[(y - 12 + 3) * 32 + (x - 10 + 2)] : 0u) << x << "," << y;
        }
    Dp2Writer bad(sizeof(TLVertex));
    bad.render_state(D3DRS_ALPHAREF, 1).tex_blt({dst->more.dwSurfaceHandle, 0x999, {0, 0}, {0, 0, 4, 4}, 0});
    const auto r = draw(bad);
    EXPECT_EQ(r.ddrval, E_INVALIDARG);
    EXPECT_EQ(r.error_offset, bad.offsets()[1]);
}

TEST_F(Direct3DTransfers, ABufferCopyStaysInsideBothBuffers) {
    ASSERT_TRUE(start_d3d());
    plat::dx::Surface *a = nullptr, *b = nullptr;
    ASSERT_EQ(dd_->create_buffer(DDSCAPS2_VERTEXBUFFER, 64, &a), DD_OK);
    ASSERT_EQ(dd_->create_buffer(DDSCAPS2_VERTEXBUFFER, 32, &b), DD_OK);
    ASSERT_EQ(dd_->create_surface_ex(a), DD_OK);
    ASSERT_EQ(dd_->create_surface_ex(b), DD_OK);
    void* p = nullptr;
    ASSERT_EQ(dd_->lock_buffer(a, 0, &p), DD_OK);
    // Each byte holds its own offset, so a value found in the destination tells where it was read
    // from.
    for (int i = 0; i < 64; ++i) static_cast<BYTE*>(p)[i] = BYTE(i);
    ASSERT_EQ(dd_->unlock_buffer(a), DD_OK);
    struct Case {
        const char* name;
        // The source is 64 bytes and the destination 32, so 60 + 8 = 68 and 30 + 4 = 34 both run
        // over. In the last case 8 + 0xFFFFFFF8 wraps to 0 in 32 bits, so a check on the plain sum
        // would let it through.
        DWORD offset, from, size;
        HRESULT hr;
    } cases[] = {
        {"inside both", 4, 10, 20, D3D_OK},
        {"past the source", 0, 60, 8, E_INVALIDARG},
        {"past the destination", 30, 0, 4, E_INVALIDARG},
        {"a size that wraps", 0, 8, 0xFFFFFFF8u, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        w.buffer_blt({b->more.dwSurfaceHandle, a->more.dwSurfaceHandle, c.offset, {c.from, c.size}, 0});
        EXPECT_EQ(draw(w).ddrval, c.hr);
    }
    // The render target is no buffer: its address is the chip's, not the processor's.
    for (const auto& [to, from] : {std::pair{b, target_}, std::pair{target_, a}}) {
        Dp2Writer w(sizeof(TLVertex));
        // Four bytes at offset 0 fit both surfaces, so the refusal depends on the kind of surface
        // and not on the range. The pairs try the target once as source and once as destination.
        w.buffer_blt({to->more.dwSurfaceHandle, from->more.dwSurfaceHandle, 0, {0, 4}, 0});
        EXPECT_EQ(draw(w).ddrval, E_INVALIDARG);
    }
    ASSERT_EQ(dd_->lock_buffer(b, 0, &p), DD_OK);
    const BYTE* q = static_cast<BYTE*>(p);
    // The accepted copy fills bytes 4 to 23 with source bytes 10 to 29, and its neighbours 3 and
    // 24 must stay zero. Byte 3 also catches a refused copy that wrote anyway: reading from 60
    // would have left 63 there, and reading from 8 would have left 11.
    EXPECT_EQ(q[3], 0);
    EXPECT_EQ(q[4], 10);
    EXPECT_EQ(q[23], 29);
    EXPECT_EQ(q[24], 0);
    ASSERT_EQ(dd_->unlock_buffer(b), DD_OK);
}

}  // namespace
}  // namespace cordix::testing
