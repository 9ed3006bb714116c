// The application's vertices copied into the context's internal buffer and read in place by the
// chip: when the copy pays, the setting that turns it off, and a buffer that fills while the chip is
// behind taking fresh memory that the chip is pointed at.
#include <map>

#include <gtest/gtest.h>

#include "d3d_fixture.h"
#include "d3d_matrices.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;

class Direct3DInline : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d(32, 64, 48, 0));
        ASSERT_NE(ctx()->pvbInline, nullptr);
        Dp2Writer clear(sizeof(TLVertex));
        scene(clear);
        chip_.clear_packets(0);
        ASSERT_EQ(draw(clear).ddrval, D3D_OK);
        cleared_ = draw_packets()[0x29];
    }
    static void scene(Dp2Writer& w) {
        scene_states(w).clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}});
    }
    // A strip over the first `count` vertices.
    static Dp2Writer strip(WORD count) {
        Dp2Writer w(sizeof(TLVertex));
        scene(w);
        w.primitive(D3DDP2OP_TRIANGLESTRIP, WORD(count - 2), 0);
        return w;
    }
    size_t cleared_ = 0;
};

TEST_F(Direct3DInline, FewVerticesForTheirPrimitivesAreCopiedAndReadInPlace) {
    const std::vector<TLVertex> v = scattered(24);
    const D3DVERTEXBUFFER* pvb = ctx()->pvbInline;
    const ULONG before = pvb->ulWrite;
    const auto r = compare(strip(24), v, {0, 0, "exact"}, "inline");
    EXPECT_TRUE(r.ok) << r.describe();
    auto n = draw_packets();
    EXPECT_EQ(n[0x29], cleared_);
    EXPECT_NE(n[0x28], 0u);
    // The copy is the application's vertices, whole.
    ASSERT_GE(pvb->ulWrite - before, v.size() * sizeof(TLVertex));
    EXPECT_EQ(std::memcmp(reinterpret_cast<const BYTE*>(ULONG_PTR(pvb->mem.pjKernel)) + before, v.data(), v.size() * sizeof(TLVertex)), 0);

    // Many vertices for the primitives drawn (more than eight times the strip's), or the setting off:
    // the vertices go into the packets, nothing is copied.
    const struct {
        const char* name;
        size_t vertices;
        ULONG setting;
    } copied[] = {{"a large vertex count", 8 * 22 + 1, 1}, {"the setting off", 24, 0}};
    for (const auto& c : copied) {
        SCOPED_TRACE(c.name);
        device()->s.IntLVB = c.setting;
        const ULONG at = pvb->ulWrite;
        const auto rc = compare(strip(24), scattered(c.vertices), {0, 0, "exact"}, "copied");
        EXPECT_TRUE(rc.ok) << rc.describe();
        n = draw_packets();
        EXPECT_GT(n[0x29], cleared_);
        EXPECT_EQ(n[0x28], 0u);
        EXPECT_EQ(pvb->ulWrite, at);
    }
    for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
}

// A copy of more than half the buffer fills it; the next call takes fresh memory and the chip draws
// the new copy from the same offset, not what the old memory holds there. While the chip still reads
// the old memory, it waits on the released list.
TEST_F(Direct3DInline, AFullBufferTakesFreshMemory) {
    D3DVERTEXBUFFER* pvb = ctx()->pvbInline;
    const std::vector<TLVertex> a = scattered(1100);
    const ULONG cj = ULONG(a.size() * sizeof(TLVertex));
    auto fill = [&] {
        while (pvb->cjFree >= cj) ASSERT_EQ(draw(strip(1100), a).ddrval, D3D_OK);
    };
    fill();
    ULONG first = pvb->mem.pjKernel;
    const auto r = compare(strip(1100), scattered(1100, 0x402010), {0, 0, "exact"}, "inlinefresh");
    EXPECT_TRUE(r.ok) << r.describe();
    EXPECT_NE(pvb->mem.pjKernel, first);
    EXPECT_EQ(pvb->ulWrite, cj);

    chip_.hang(0);
    ASSERT_EQ(draw(strip(1100), a).ddrval, D3D_OK);
    first = pvb->mem.pjKernel;
    ASSERT_EQ(draw(strip(1100), a).ddrval, D3D_OK);
    EXPECT_NE(pvb->mem.pjKernel, first);
    size_t released = 0;
    for (auto* q = static_cast<D3DVERTEXBUFFER*>(pPoolNext(&device()->vbPool, nullptr)); q;
         q = static_cast<D3DVERTEXBUFFER*>(pPoolNext(&device()->vbPool, q)))
        released += (q->fl & D3DVB_RELEASED) && q->mem.pjKernel == first;
    EXPECT_EQ(released, 1u);
    chip_.release(0);
    for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
}

// With box culling, a call whose copied positions lie wholly outside one plane of the view volume
// draws nothing of them; a box across a plane, or culling off, draws. Each looks as the reference
// draws the call.
TEST_F(Direct3DInline, BoxesOutsideTheViewAreNotDrawn) {
    struct V {
        float x, y, z;
        DWORD c;
    };
    const std::vector<V> v = {{-1, -0.8f, 0, 0xFFFF0000}, {1.2f, -0.5f, 0.5f, 0xFF00FF00}, {-0.2f, 1, -0.5f, 0xFF0000FF}};
    const struct {
        const char* name;
        D3DMATRIX world;
        ULONG flags1;
        bool drawn;
    } cases[] = {
        {"inside", identity(), 0xC, true},
        {"across the right plane", translation(2.5f, 0, 0), 0xC, true},
        {"right of the view", translation(9, 0, 0), 0xC, false},
        {"above the view", translation(0, 8, 0), 0xC, false},
        {"behind the eye", translation(0, 0, -6), 0xC, false},
        {"beyond the far plane", translation(0, 0, 40), 0xC, false},
        {"right of the view, culling off", translation(9, 0, 0), 0x4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device()->s.Flags1 = c.flags1;
        Dp2Writer w(sizeof(V));
        scene(w);
        w.render_states({{D3DRS_LIGHTING, {.dwState = 0}}, {D3DRS_SPECULARENABLE, {.dwState = 0}}, {D3DRS_DITHERENABLE, {.dwState = 0}}});
        w.set_transform(D3DTRANSFORMSTATE_WORLD, c.world)
            .set_transform(D3DTRANSFORMSTATE_VIEW, translation(0.1f, 0, 2.5f))
            .set_transform(D3DTRANSFORMSTATE_PROJECTION, perspective());
        w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
        chip_.clear_packets(0);
        const auto r = compare_fvf(w, D3DFVF_XYZ | D3DFVF_DIFFUSE, v.data(), DWORD(v.size()), {0, 0, "exact: the positions snap alike"}, "box");
        EXPECT_TRUE(r.ok) << r.describe();
        EXPECT_EQ(draw_packets()[0x28] != 0, c.drawn);
    }
    for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
}

// A context destroyed while the chip still reads its internal buffer leaves the buffer released; the
// device's teardown after the surface (and its heaps) has gone must not touch the heap's blocks again
// (the sanitizer watches the fixture's teardown).
TEST_F(Direct3DInline, ABufferStillReadAtContextDestroyGoesWithTheDevice) {
    chip_.hang(0);
    ASSERT_EQ(draw(strip(24), scattered(24)).ddrval, D3D_OK);
    const D3DVERTEXBUFFER* pvb = ctx()->pvbInline;
    EXPECT_EQ(dd_->destroy_context(context_), DD_OK);
    context_ = nullptr;
    EXPECT_TRUE(pvb->fl & D3DVB_RELEASED);
    chip_.release(0);
}

}  // namespace
}  // namespace cordix::testing
