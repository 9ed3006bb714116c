// State blocks: recording without applying, the compact and full forms by size, the table by handle,
// execute and capture of states and bindings, memory failures, the blocks going with their context,
// and executed blocks drawing what the reference draws.
#include <gtest/gtest.h>

#include <functional>

#include "d3d_fixture.h"
#include "plat/nt.h"

namespace fenwyr::testing {
namespace {

using plat::dx::Dp2Writer;

constexpr DWORD kStride = sizeof(TLVertex);

// The tests read a stored block as an array of ULONGs. Word 0 is its handle, word 1 its form (1
// compact, 0 full), word 2 the flags of the bindings it holds, word 3 the vertex shader, words 4
// and 5 the index buffer's handle and stride. Stream records of three words start at SB_STREAMS.
// In a compact block words 54 and 55 count the render and stage states, and the entries follow
// from word 56.
class Direct3DStateBlocks : public Direct3D8Fixture {
protected:
    // The ASSERT returns from run() alone, so a test carries on after a failed call and its later
    // checks may fail as a consequence.
    void run(const Dp2Writer& w) { ASSERT_EQ(draw(w).ddrval, D3D_OK); }
    // Records `crs` render states (1, 2, ...) and stage 0's texture-stage states 1 .. ctss, plus
    // the states given, under `handle`.
    void record(ULONG handle, ULONG crs, ULONG ctss, std::function<void(Dp2Writer&)> more = {}) {
        Dp2Writer w(kStride);
        w.state_set(D3DHAL_STATESETBEGIN, handle);
        // The values only have to be recorded: no test executes a block filled by these two loops,
        // so they need not be legal for their states.
        for (ULONG n = 1; n <= crs; ++n) w.render_state(n, 0x100 + n);
        for (ULONG n = 1; n <= ctss; ++n) w.texture_stage_state(0, WORD(n), 0x200 + n);
        if (more) more(w);
        // END is sent with 0; the block is stored under the handle that BEGIN was given.
        w.state_set(D3DHAL_STATESETEND, 0);
        run(w);
    }
    const ULONG* block(ULONG handle) { return static_cast<const ULONG*>(pStateBlockFromHandle(ctx(), handle)); }
};

TEST_F(Direct3DStateBlocks, BlocksAreCompactedWhenThatSavesRoom) {
    // A compact block takes 224 bytes plus 12 for each state it holds, a full one 1512 whatever it
    // holds. So 10 + 3 states make 224 + 156 = 380, and 107 make 1508, still below 1512. With 108
    // the compact form would need 1520, and with 100 + 24 it would need 1712, so the full block is
    // kept. The empty block is the 224 bytes alone.
    struct Case {
        ULONG crs, ctss;
        size_t bytes;
        ULONG form;
    } cases[] = {{10, 3, 380, 1}, {107, 0, 1508, 1}, {108, 0, 1512, 0}, {0, 0, 224, 1}, {100, 24, 1512, 0}};
    ULONG handle = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.crs << " render states, " << c.ctss << " stage states");
        record(handle, c.crs, c.ctss);
        const ULONG* b = block(handle);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(plat::nt::pool_block_size(b), c.bytes);
        EXPECT_EQ(b[0], handle);
        EXPECT_EQ(b[1], c.form);
        ++handle;
    }
    // A compact block keeps its entries in ascending order; stage state 26 is not kept.
    record(9, 0, 0, [](Dp2Writer& w) {
        // ZFUNC is recorded before CULLMODE, the higher state number first, so that entries kept
        // in order of recording would fail the comparison below.
        w.render_state(D3DRS_ZFUNC, D3DCMP_LESS).render_state(D3DRS_CULLMODE, D3DCULL_CW);
        w.texture_stage_state(1, 26, 5).texture_stage_state(1, D3DTSS_COLOROP, D3DTOP_ADD);
    });
    const ULONG* b = block(9);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(plat::nt::pool_block_size(b), 224u + 36);
    // The two counts come first, two render states and one stage state, then three words an entry.
    // A render state's entry is its number, its value and 0; a stage state's is its number, then
    // stage 0's and stage 1's values. COLOROP was recorded for stage 1 alone, so stage 0's word is
    // 0.
    const ULONG expected[] = {2, 1, D3DRS_CULLMODE, D3DCULL_CW, 0, D3DRS_ZFUNC, D3DCMP_LESS, 0, D3DTSS_COLOROP, 0, D3DTOP_ADD};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), b + 54));
}

TEST_F(Direct3DStateBlocks, TheTableGrowsByWholeStepsAndRefusesHandlesOutsideIt) {
    D3DCONTEXT* c = ctx();
    const size_t before = plat::nt::pool_live_bytes(ALLOC_TAG);
    // Handle 1024 still fits the first step of 1024 slots, so the step's last handle must not make
    // the table grow. Handle 2000 then takes it to 2048, and the block stored before the growth
    // must still be found.
    record(1024, 1, 0);
    EXPECT_EQ(c->dwStateBlockSlots, 1024u);
    record(2000, 1, 0);
    EXPECT_EQ(c->dwStateBlockSlots, 2048u);
    EXPECT_NE(block(1024), nullptr);
    EXPECT_NE(block(2000), nullptr);
    EXPECT_EQ(block(2049), nullptr);
    // Handle 0 and handles no table could hold are never stored, and their blocks are freed.
    for (ULONG h : {0u, 0x00100001u, 0xFFFFFFFFu}) record(h, 1, 0);
    EXPECT_EQ(c->dwStateBlockSlots, 2048u);
    // A block stored over another, and a delete, free what they replace.
    record(1024, 20, 0);
    Dp2Writer del(kStride);
    // The second delete of 2000 finds its slot already empty and 77 was never stored; run()
    // expects D3D_OK for both.
    del.state_set(D3DHAL_STATESETDELETE, 2000).state_set(D3DHAL_STATESETDELETE, 2000).state_set(D3DHAL_STATESETDELETE, 77);
    run(del);
    EXPECT_EQ(block(2000), nullptr);
    // What is left is the table of 2048 pointers and block 1024 as last recorded, with 20 render
    // states: 224 + 240 = 464 bytes. A leaked old table, replaced block or refused block would
    // show up as extra bytes.
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), before + 2048 * sizeof(PVOID) + 224 + 12 * 20);
}

TEST_F(Direct3DStateBlocks, RecordingAppliesNothingAndExecuteAppliesEveryState) {
    D3DCONTEXT* c = ctx();
    const ULONG zfunc = c->dwRenderState[D3DRS_ZFUNC], arg2 = c->dwTss[1][D3DTSS_COLORARG2];
    // A full block: 108 render states, and stage 1's state 5 only.
    record(3, 0, 0, [&](Dp2Writer& w) {
        // These 108 states and ZFUNC are 109 render states, past the 107 entries at which the
        // compact form still pays, which forces the full form.
        for (ULONG n = 100; n < 208; ++n) w.render_state(n, 0);
        w.render_state(D3DRS_ZFUNC, D3DCMP_GREATER).texture_stage_state(1, D3DTSS_COLORARG2, D3DTA_SPECULAR);
        w.texture_stage_state(0, 26, 9);
    });
    // Stops the test if the block came out compact, since the checks below are meant for executing
    // the full form.
    ASSERT_EQ(block(3)[1], 0u);
    EXPECT_EQ(c->dwRenderState[D3DRS_ZFUNC], zfunc);
    EXPECT_EQ(c->dwTss[1][D3DTSS_COLORARG2], arg2);
    EXPECT_FALSE(c->bRecording);
    // Clears the dirty masks and sets the flag beforehand, so that the checks after the execute
    // see what the execute did and not what was left from earlier.
    c->dwTexDirty[0] = c->dwTexDirty[1] = 0;
    c->dwStateFlags |= SF_TEXMAPBLEND;
    Dp2Writer w(kStride);
    w.state_set(D3DHAL_STATESETEXECUTE, 3);
    run(w);
    EXPECT_EQ(c->dwRenderState[D3DRS_ZFUNC], static_cast<ULONG>(D3DCMP_GREATER));
    EXPECT_EQ(c->dwZFunc, static_cast<ULONG>(D3DCMP_GREATER));
    EXPECT_EQ(c->dwTss[1][D3DTSS_COLORARG2], static_cast<ULONG>(D3DTA_SPECULAR));
    EXPECT_EQ(c->dwTssIn[1][D3DTSS_COLORARG2], static_cast<ULONG>(D3DTA_SPECULAR));
    // Both stages take the block's value: stage 0's is the 0 it was never given.
    EXPECT_EQ(c->dwTss[0][D3DTSS_COLORARG2], 0u);
    EXPECT_NE(c->dwTexDirty[0] & (1u << D3DTSS_COLORARG2), 0u);
    EXPECT_NE(c->dwTexDirty[1] & (1u << D3DTSS_COLORARG2), 0u);
    EXPECT_EQ(c->dwStateFlags & SF_TEXMAPBLEND, 0u);
    EXPECT_EQ(c->dwTss[0][26], 0u) << "state 26 is not executed";
}

TEST_F(Direct3DStateBlocks, BindingsAreRecordedExecutedAndCaptured) {
    D3DCONTEXT* c = ctx();
    std::vector<BYTE> bytes(640);
    plat::dx::Surface* vb = buffer(DDSCAPS2_VERTEXBUFFER, bytes.data(), DWORD(bytes.size()));
    plat::dx::Surface* ib = buffer(DDSCAPS2_INDEXBUFFER, bytes.data(), 60);
    const DWORD hv = vb->more.dwSurfaceHandle, hi = ib->more.dwSurfaceHandle;
    const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
    record(4, 0, 0, [&](Dp2Writer& w) {
        // Stream 16 is accepted without an error but leaves no flag in word 2, where streams 0 and
        // 3 each set theirs: stream n's flag is SB_HAS_STREAM0 shifted left by n.
        w.set_stream_source(0, hv, 20).set_stream_source(3, hv, 40).set_stream_source(16, hv, 8);
        w.set_indices(hi, 2).set_vertex_shader(fvf);
    });
    EXPECT_EQ(c->dwStreamHandle, 0u) << "nothing is bound while recording";
    EXPECT_EQ(c->dwIndexHandle, 0u);
    const ULONG* b = block(4);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[2], static_cast<ULONG>(SB_HAS_SHADER | SB_HAS_INDICES | SB_HAS_STREAM0 | (SB_HAS_STREAM0 << 3)));
    EXPECT_EQ(b[3], fvf);
    Dp2Writer exec(kStride);
    exec.state_set(D3DHAL_STATESETEXECUTE, 4);
    run(exec);
    EXPECT_EQ(c->dwStreamHandle, hv);
    // Stream 3's record has the same buffer with stride 40, so a stride of 20 shows that it did
    // not displace stream 0's.
    EXPECT_EQ(c->dwStreamStride, 20u);
    // 640 bytes at a stride of 20 hold 32 vertices; the count is worked out again when the block
    // binds the buffer.
    EXPECT_EQ(c->dwStreamVertexCount, 32u);
    EXPECT_EQ(c->dwIndexHandle, hi);
    EXPECT_EQ(c->dwIndexStride, 2u);
    EXPECT_EQ(c->dwVertexShader, fvf);
    EXPECT_EQ(c->vlStream.cjStride, 20u) << "the layout goes with the shader";
    // Capture takes the current bindings; every stream record names stream 0.
    Dp2Writer rebind(kStride);
    // The strides change from 20 to 32 and from 2 to 4, so the block's words tell the captured
    // bindings from the recorded ones. The pointer b is read again without a new lookup, which
    // relies on the capture writing into the block where it stands.
    rebind.set_stream_source(0, hv, 32).set_indices(hi, 4).state_set(D3DHAL_STATESETCAPTURE, 4);
    run(rebind);
    const ULONG s0[] = {0, hv, 32}, s3[] = {0, hv, 32};
    EXPECT_TRUE(std::equal(std::begin(s0), std::end(s0), b + SB_STREAMS));
    // Records are three words each, so stream 3's lies nine words after stream 0's.
    EXPECT_TRUE(std::equal(std::begin(s3), std::end(s3), b + SB_STREAMS + 9));
    EXPECT_EQ(b[4], hi);
    EXPECT_EQ(b[5], 4u);
}

TEST_F(Direct3DStateBlocks, CaptureTakesCurrentStatesOfWhatTheBlockHolds) {
    D3DCONTEXT* c = ctx();
    record(5, 0, 0, [](Dp2Writer& w) { w.render_state(D3DRS_ZFUNC, D3DCMP_LESS).texture_stage_state(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR); });
    Dp2Writer w(kStride);
    w.render_state(D3DRS_ZFUNC, D3DCMP_NOTEQUAL).render_state(D3DRS_CULLMODE, D3DCULL_CW);
    w.texture_stage_state(0, D3DTSS_ALPHAARG1, D3DTA_CURRENT).texture_stage_state(1, D3DTSS_ALPHAARG1, D3DTA_SPECULAR);
    // Block 6 does not exist: capturing into it changes nothing and the call still succeeds.
    w.state_set(D3DHAL_STATESETCAPTURE, 5).state_set(D3DHAL_STATESETCAPTURE, 6);
    // ZFUNC moves away from the captured NOTEQUAL, so finding NOTEQUAL afterwards proves that the
    // execute wrote it. Had the capture done nothing, the recorded LESS would be there instead.
    w.render_state(D3DRS_ZFUNC, D3DCMP_ALWAYS).state_set(D3DHAL_STATESETEXECUTE, 5);
    run(w);
    EXPECT_EQ(c->dwRenderState[D3DRS_ZFUNC], static_cast<ULONG>(D3DCMP_NOTEQUAL));
    EXPECT_EQ(c->dwTss[0][D3DTSS_ALPHAARG1], static_cast<ULONG>(D3DTA_CURRENT));
    // The block was recorded with stage 0's ALPHAARG1 only, but an execute writes both stages.
    // SPECULAR survives because the capture took stage 1's value as well; otherwise stage 1 would
    // be given 0.
    EXPECT_EQ(c->dwTss[1][D3DTSS_ALPHAARG1], static_cast<ULONG>(D3DTA_SPECULAR));
    const ULONG* b = block(5);
    // CULLMODE was changed before the capture but is not in the block: a capture refreshes the
    // entries held and adds none, so the counts stay at one each.
    EXPECT_EQ(b[54], 1u);
    EXPECT_EQ(b[55], 1u);
}

TEST_F(Direct3DStateBlocks, WithoutMemoryNothingIsRecordedOrTheFullBlockIsKept) {
    D3DCONTEXT* c = ctx();
    Dp2Writer begin(kStride);
    begin.state_set(D3DHAL_STATESETBEGIN, 7).render_state(D3DRS_ZFUNC, D3DCMP_LESS);
    // Makes the next pool allocation fail, here the block that BEGIN needs. The call still returns
    // D3D_OK, and the commands after BEGIN act as if it had not been sent.
    plat::nt::pool_fail_nth(1);
    run(begin);
    EXPECT_FALSE(c->bRecording);
    EXPECT_EQ(c->dwRenderState[D3DRS_ZFUNC], static_cast<ULONG>(D3DCMP_LESS)) << "applied as usual";
    // The compact copy cannot be made: the full block is stored.
    Dp2Writer open(kStride), end(kStride);
    // BEGIN and END go in separate calls, so that the failure set between them hits the compact
    // copy and not the block itself. It also shows that a recording stays open from one call to
    // the next.
    open.state_set(D3DHAL_STATESETBEGIN, 7).render_state(D3DRS_ZFUNC, D3DCMP_GREATER);
    run(open);
    end.state_set(D3DHAL_STATESETEND, 0);
    plat::nt::pool_fail_nth(1);
    run(end);
    ASSERT_NE(block(7), nullptr);
    EXPECT_EQ(block(7)[1], 0u);
    // Nor the table: the block goes.
    const size_t before = plat::nt::pool_live_bytes(ALLOC_TAG);
    Dp2Writer big(kStride);
    big.state_set(D3DHAL_STATESETBEGIN, 5000).state_set(D3DHAL_STATESETEND, 0);
    plat::nt::pool_fail_nth(3);  // the block, its compact copy, then the table
    run(big);
    EXPECT_EQ(block(5000), nullptr);
    // Handle 5000 needs a larger table. When that allocation fails the old table of 1024 slots
    // stays in use, and the new block, with nowhere to be stored, is freed.
    EXPECT_EQ(c->dwStateBlockSlots, 1024u);
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), before);
}

TEST_F(Direct3DStateBlocks, BlocksGoWithTheirContext) {
    const size_t before = plat::nt::pool_live_bytes(ALLOC_TAG);
    plat::dx::Context* second = nullptr;
    ASSERT_EQ(dd_->create_context(target_, z_, 8, &second), D3D_OK);
    Dp2Writer w(kStride);
    // Blocks stored, one stored over, and one left open; an open block replaced by a new begin.
    w.state_set(D3DHAL_STATESETBEGIN, 1).render_state(D3DRS_ZFUNC, 1).state_set(D3DHAL_STATESETEND, 0);
    w.state_set(D3DHAL_STATESETBEGIN, 1).state_set(D3DHAL_STATESETEND, 0);
    w.state_set(D3DHAL_STATESETBEGIN, 3000).state_set(D3DHAL_STATESETEND, 0);
    // Neither recording is ended: the second BEGIN has to free block 4, and destroying the context
    // has to free block 5.
    w.state_set(D3DHAL_STATESETBEGIN, 4).state_set(D3DHAL_STATESETBEGIN, 5);
    // Sent to the second context directly, as run() has no way to name a context.
    ASSERT_EQ(dd_->draw_primitives2(second, plat::dx::tl_call(w, {})).ddrval, D3D_OK);
    EXPECT_GT(plat::nt::pool_live_bytes(ALLOC_TAG), before);
    ASSERT_EQ(dd_->destroy_context(second), DD_OK);
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), before);
}

// Executed and captured blocks draw what the reference draws from the same stream.
TEST_F(Direct3DStateBlocks, ExecutedBlocksMatchTheReference) {
    // The first triangle lies flat at depth 0.3 while the second slopes from 0.7 to 0.2 and
    // crosses it, so the picture depends on the depth test. Alphas of 0xC0 and 0x40 make a wrong
    // blend factor visible too.
    const std::vector<TLVertex> v = {tl(4, 4, 0.3f, 0xC0FF0000), tl(50, 8, 0.3f, 0xC0FF0000),  tl(10, 40, 0.3f, 0xC0FF0000),
                                     tl(14, 10, 0.7f, 0x4000FF00), tl(60, 14, 0.7f, 0x4000FF00), tl(30, 46, 0.2f, 0x4000FF00)};
    auto blend = [](Dp2Writer& w, DWORD src, DWORD dst) {
        states(w, {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, src}, {D3DRS_DESTBLEND, dst}});
    };
    struct Case {
        const char* name;
        std::function<void(Dp2Writer&)> stream;
    } cases[] = {
        {"executed after recording", [&](Dp2Writer& w) {
             // The first triangle comes after the recording but before the execute, so it must be
             // drawn with blending still off; the second is blended by its alpha.
             w.state_set(D3DHAL_STATESETBEGIN, 1);
             blend(w, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
             w.render_state(D3DRS_ZFUNC, D3DCMP_LESS).state_set(D3DHAL_STATESETEND, 0);
             w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0).state_set(D3DHAL_STATESETEXECUTE, 1).primitive(D3DDP2OP_TRIANGLELIST, 1, 3);
         }},
        {"captured, changed, executed", [&](Dp2Writer& w) {
             w.state_set(D3DHAL_STATESETBEGIN, 2);
             // The recorded ZERO, ZERO would paint the second triangle black, and the ZERO, ONE in
             // force just before the execute would leave the target's colours alone. Only the
             // captured ONE, ONE adds the triangle to the picture, so each way of failing gives a
             // different result.
             blend(w, D3DBLEND_ZERO, D3DBLEND_ZERO);
             w.state_set(D3DHAL_STATESETEND, 0);
             blend(w, D3DBLEND_ONE, D3DBLEND_ONE);
             w.state_set(D3DHAL_STATESETCAPTURE, 2);
             blend(w, D3DBLEND_ZERO, D3DBLEND_ONE);
             w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0).state_set(D3DHAL_STATESETEXECUTE, 2).primitive(D3DDP2OP_TRIANGLELIST, 1, 3);
         }},
        {"deleted before executing", [&](Dp2Writer& w) {
             w.state_set(D3DHAL_STATESETBEGIN, 3);
             blend(w, D3DBLEND_ONE, D3DBLEND_ONE);
             // Executing a deleted block applies nothing and is no error, so both triangles are
             // drawn without blending.
             w.state_set(D3DHAL_STATESETEND, 0).state_set(D3DHAL_STATESETDELETE, 3).state_set(D3DHAL_STATESETEXECUTE, 3);
             w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Dp2Writer w(kStride);
        base(w);
        // The context keeps what an earlier case left; the reference starts afresh.
        states(w, {{D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO}});
        k.stream(w);
        const auto r = compare(w, v, kTriangles, k.name);
        EXPECT_TRUE(r.ok) << r.describe();
    }
}

}  // namespace
}  // namespace fenwyr::testing
