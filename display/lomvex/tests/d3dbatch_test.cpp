// The batched path through the AGP command buffer: the batch vertex format and command word, the
// reservation and its wrap, the engine's strips cut into runs, and batches left unstarted on bad data.
// What the batches draw is compared with the reference in the drawing tests.
#include <gtest/gtest.h>

#include "d3d_draw_fixture.h"

namespace lomvex::testing {
namespace {

using plat::dx::Dp2Writer;

class D3dBatch : public D3dDrawFixture {
protected:
    D3dBatch() : D3dDrawFixture(true) {}
    void SetUp() override {
        D3dDrawFixture::SetUp();
        ASSERT_TRUE(start_d3d(16));
        ASSERT_NE(global().ulCmdBufBus, 0u);
    }
    VIDEO_GLOBAL_VARIABLE& global() const { return *pdev()->pGlobal; }
    ULONG fetch_register() const { return ulReadReg32(pdev()->pjMmio + 0x89E4); }
    Dp2Writer culling(DWORD mode) {
        Dp2Writer w(sizeof(TLVertex));
        w.viewport(0, 0, 64, 48);
        w.render_state(D3DRS_CULLMODE, mode);
        return w;
    }
};

TEST_F(D3dBatch, TheVertexFormatSetsTheCommandWord) {
    const struct {
        DWORD fvf;
        HRESULT hr;
        ULONG stride = 0, rhw = 0, diffuse = 0, specular = 0, tex = 0, base = 0, bits = 0;  // bits 23-27 of the word
    } cases[] = {
        {0x144, S_OK, 28, 12, 16, 0, 20, 5, 0x0D000000},
        {D3DFVF_TLVERTEX, S_OK, 32, 12, 16, 20, 24, 6, 0x0D800000},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, S_OK, 20, 0, 12, 16, 0, 5, 0x09800000},
        // Two sets, the first of one float.
        {D3DFVF_XYZ | 0x200 | 0x30000, S_OK, 24, 0, 0, 0, 12, 4, 0x09000000},
        {0x1, E_INVALIDARG}, {D3DFVF_XYZ | D3DFVF_NORMAL, E_INVALIDARG}, {D3DFVF_DIFFUSE, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fvf);
        D3DCONTEXT& x = ctx();
        x.dwFVF = 0;
        x.aulImage[IMG_PRIM] = 0x07800060;  // stale component bits
        ASSERT_EQ(hrSetBatchVertexFormat(&x, c.fvf), c.hr);
        if (c.hr != S_OK) continue;
        EXPECT_EQ(x.ulVertexStride, c.stride);
        EXPECT_EQ(x.ulRhwOffset, c.rhw);
        EXPECT_EQ(x.ulDiffuseOffset, c.diffuse);
        EXPECT_EQ(x.ulSpecularOffset, c.specular);
        EXPECT_EQ(x.ulTexCoordOffset, c.tex);
        EXPECT_EQ(x.ulBatchBaseWords, c.base);
        EXPECT_EQ(x.aulImage[IMG_PRIM] & 0x0F800000, c.bits);
        EXPECT_EQ(x.aulImage[IMG_PRIM] & 0x7F, 0x60u);
    }
}

TEST_F(D3dBatch, TheStagesUsedPickThePairs) {
    const struct {
        ULONG slot[3];
        ULONG m, sets, pairs;
    } cases[] = {
        {{255, 255, 255}, 0, 0, 0},         {{0, 255, 255}, 1, 0x400000, 0}, {{255, 1, 255}, 1, 0x400000, 0},
        {{255, 255, 0}, 1, 0x400000, 0},    {{0, 1, 255}, 2, 0x600000, 0x40}, {{0, 255, 1}, 2, 0x600000, 0x10},
        {{255, 0, 1}, 2, 0x600000, 0x10},   {{0, 1, 1}, 3, 0x700000, 0x60},
        // A set the vertex does not carry feeds nothing.
        {{0, 5, 255}, 1, 0x400000, 0},
    };
    for (const auto& c : cases) {
        D3DCONTEXT& x = ctx();
        x.ulTexCoordCount = 2;
        std::copy(c.slot, c.slot + 3, x.aulCoordSlot);
        x.aulImage[IMG_PRIM] = 0x0D8F03F8;
        EXPECT_EQ(ulSetTexCoordSets(&x), c.m);
        EXPECT_EQ(x.aulImage[IMG_PRIM], 0x0D800008 | c.sets | c.pairs) << c.slot[0] << c.slot[1] << c.slot[2];
    }
}

TEST_F(D3dBatch, AReservationIsAlignedAndWrapsBeforeTheLast128KB) {
    VIDEO_GLOBAL_VARIABLE& g = global();
    const struct {
        ULONG at, begins;
    } cases[] = {{0, 0}, {0x104, 0x110}, {0xE0000, 0xE0000}, {0xE0008, 0}, {0xFFFF0, 0}};
    for (const auto& c : cases) {
        g.ulCmdBufWrite = g.ulCmdBufKernel + c.at;
        const ULONG* p = pReserveCmdBufBatch(pdev()->pjMmio);
        EXPECT_EQ(ulAddr(p) - g.ulCmdBufKernel, c.begins) << c.at;
        EXPECT_EQ(g.ulCmdBufWrite - g.ulCmdBufKernel, c.begins);
        EXPECT_EQ(fetch_register(), g.ulCmdBufBus + c.begins);
    }
}

// A strip of 6,000 small triangles at six words a vertex: a run holds 131072 / 24 - 2 = 5,459
// triangles; the next begins at an odd index, so it holds one, and the rest (540) go in a third.
TEST_F(D3dBatch, ALongStripIsCutIntoRunsOfOneBatchEach) {
    std::vector<TLVertex> v;
    for (int i = 0; i < 6002; ++i) v.push_back(tl(2 + float(i / 2) * 0.01f, (i & 1) ? 12.0f : 2.0f, 0.5f, 0xFF808080));
    Dp2Writer w = culling(D3DCULL_NONE);
    w.primitive(D3DDP2OP_TRIANGLESTRIP, 6000, 0);
    const uint32_t batches = engine3d().batches(), drawn = engine3d().primitives();
    EXPECT_EQ(draw(w, v).ddrval, D3D_OK);
    EXPECT_EQ(ctx().aulImage[IMG_PRIM] >> 28, 6u);
    EXPECT_EQ(engine3d().batches() - batches, 3u);
    EXPECT_EQ(engine3d().primitives() - drawn, 6000u);
    EXPECT_TRUE(engine3d().faults().empty());
}

// Triangle 2 is culled and 3 is not: 3 begins a run at an odd index, so 4 begins another.
TEST_F(D3dBatch, ACulledTriangleEndsTheRunAndOddRunsStayAlone) {
    const std::vector<TLVertex> v = {tl(20, 20, 0.5f, ~0u), tl(20, 30, 0.5f, ~0u), tl(30, 20, 0.5f, ~0u), tl(30, 30, 0.5f, ~0u),
                                     tl(30, 40, 0.5f, ~0u), tl(20, 40, 0.5f, ~0u), tl(25, 47, 0.5f, ~0u), tl(20, 47, 0.5f, ~0u)};
    const struct {
        BYTE op;
        uint32_t batches, drawn;
    } cases[] = {{D3DDP2OP_TRIANGLESTRIP, 3, 5}, {D3DDP2OP_INDEXEDTRIANGLESTRIP, 3, 5}};
    for (const auto& c : cases) {
        Dp2Writer w = culling(D3DCULL_CW);
        if (c.op == D3DDP2OP_TRIANGLESTRIP) w.primitive(c.op, 6, 0);
        else w.indexed(c.op, 0, {0, 1, 2, 3, 4, 5, 6, 7});
        const uint32_t batches = engine3d().batches(), drawn = engine3d().primitives();
        EXPECT_EQ(draw(w, v).ddrval, D3D_OK);
        EXPECT_EQ(engine3d().batches() - batches, c.batches) << int(c.op);
        EXPECT_EQ(engine3d().primitives() - drawn, c.drawn) << int(c.op);
    }
}

// Vertices written before a bad index stay in the buffer, the engine never told of them.
TEST_F(D3dBatch, ABadIndexLeavesTheOpenBatchUnstarted) {
    const std::vector<TLVertex> v = plat::dx::cases::kQuad;
    Dp2Writer w = culling(D3DCULL_NONE);
    w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 9, 0}});
    const ULONG before = global().ulCmdBufWrite;
    const uint32_t batches = engine3d().batches();
    EXPECT_EQ(draw(w, v).ddrval, D3DERR_COMMAND_UNPARSED);
    EXPECT_EQ(engine3d().batches(), batches);
    EXPECT_GT(global().ulCmdBufWrite, before);
    // The next batch begins after them, and is drawn.
    const ULONG written = global().ulCmdBufWrite;
    Dp2Writer again = culling(D3DCULL_NONE);
    again.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    EXPECT_EQ(draw(again, v).ddrval, D3D_OK);
    EXPECT_EQ(engine3d().batches(), batches + 1);
    EXPECT_GE(fetch_register() - global().ulCmdBufBus, written - global().ulCmdBufKernel);
}

}  // namespace
}  // namespace lomvex::testing
