// Vertex and index buffers the driver owns: their memory and budgets, recycling once the chip is done,
// fresh memory for a buffer the chip still reads, the refusals of the execute-buffer callbacks, the
// object pool, and indexed lists the chip reads in place (packets and pictures).
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "d3d_fixture.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::Surface;

class Direct3DBuffers : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d(32, 64, 48, 0));
    }
    D3DVERTEXBUFFER* object(Surface* s) { return pD3DBoundBuffer(&s->local); }
    Surface* make(DWORD caps2, DWORD cj, DWORD fvf = 0) {
        Surface* b = nullptr;
        return dd_->create_buffer(caps2, cj, &b, fvf) == DD_OK ? b : nullptr;
    }
    // A list that reads the buffer goes out with the chip stopped, so the buffer stays in use.
    void use_while_stopped(Surface* vb) {
        chip_.hang(0);
        EXPECT_EQ(draw(indexed_scene(vb, {0, 1, 2})).ddrval, D3D_OK);
    }
    // The list drawn from vb, which holds `vertices` vertices past the base.
    Dp2Writer indexed_scene(Surface* vb, const std::vector<WORD>& list, INT base = 0, UINT vertices = 3) {
        Surface* ib = indices16(list);
        Dp2Writer w(sizeof(TLVertex));
        scene_states(w).clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}});
        w.set_vertex_shader(D3DFVF_TLVERTEX).set_stream_source(0, vb->more.dwSurfaceHandle, sizeof(TLVertex));
        w.set_indices(ib->more.dwSurfaceHandle, 2)
            .draw_indexed_primitive({D3DPT_TRIANGLELIST, base, 0, vertices, 0, UINT(list.size() / 3)});
        ib_ = ib;
        return w;
    }
    std::vector<TLVertex> fan(size_t n) const { return scattered(n); }
    // The indexed packets the chip was given since the last look: their index lists.
    std::vector<std::vector<WORD>> indexed_packets() {
        std::vector<std::vector<WORD>> out;
        for (const auto& p : chip_.packets(0)) {
            if (p.type != 3 || p.opcode != 0x2A || p.body.size() < 2) continue;
            std::vector<WORD> i;
            for (ULONG k = 0; k < (p.body[1] >> 16); ++k) i.push_back(WORD(p.body[2 + k / 2] >> (16 * (k % 2))));
            out.push_back(i);
        }
        chip_.clear_packets(0);
        return out;
    }
    // The call drawn from vb (count vertices from offset) by the driver and the reference.
    plat::dx::Comparison compare_from(const Dp2Writer& w, Surface* vb, DWORD count, DWORD offset, const std::string& name) {
        plat::dx::Dp2Call call = plat::dx::tl_call(w, {});
        call.vertices = nullptr, call.vertex_buffer = vb, call.vertex_offset = offset, call.vertex_count = count;
        Surface target = locked_view(target_);
        const auto r = plat::dx::draw_and_compare(*dd_, context_, call, {&target, nullptr, {}, {}, {}, {}}, {0, 0, "exact"}, name, {});
        EXPECT_EQ(dd_->unlock(target_), DD_OK);
        return r;
    }
    Surface* ib_ = nullptr;
};

TEST_F(Direct3DBuffers, BuffersTakeWholePagesOfTheirBudgets) {
    D3DDEVICEDATA* d = device();
    const ULONG agp = d->cjAgpVb;
    Surface* one = make(DDSCAPS2_VERTEXBUFFER, 1);
    ASSERT_NE(one, nullptr);
    D3DVERTEXBUFFER* o = object(one);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(d->cjAgpVb - agp, 4096u);
    EXPECT_TRUE(o->fl & D3DVB_AGP);
    EXPECT_EQ(one->global.fpVidMem, o->mem.pjKernel);
    // What the application writes through its lock is what the driver (and the chip) read.
    void* p = nullptr;
    ASSERT_EQ(dd_->lock_buffer(one, 0, &p), DD_OK);
    *static_cast<BYTE*>(p) = 0x5A;
    ASSERT_EQ(dd_->unlock_buffer(one), DD_OK);
    EXPECT_EQ(*reinterpret_cast<const BYTE*>(ULONG_PTR(o->mem.pjKernel)), 0x5A);

    // Out of budget the create fails; a buffer let go makes room again.
    d->s.MaxAgpVb = d->cjAgpVb + 4096 + 1;
    Surface* second = make(DDSCAPS2_VERTEXBUFFER, 4096);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(make(DDSCAPS2_VERTEXBUFFER, 1), nullptr);
    DD_DESTROYSURFACEDATA del{ctx()->pGbl, &second->local, DDERR_GENERIC, nullptr};
    d->bufCallbacks.DestroyD3DBuffer(&del);
    EXPECT_EQ(del.ddRVal, DD_OK);
    EXPECT_NE(make(DDSCAPS2_VERTEXBUFFER, 1), nullptr);

    // Untransformed vertices go to local memory when the setting asks for it (this board's 8 MB have
    // no local budget of their own).
    EXPECT_EQ(d->s.MaxLocalVb, 0u);
    d->s.EnableUntransformedInLocalMem = 1;
    EXPECT_EQ(make(DDSCAPS2_VERTEXBUFFER, 5000, D3DFVF_XYZ | D3DFVF_DIFFUSE), nullptr);
    d->s.MaxLocalVb = 0x200000;
    const ULONG local = d->cjLocalVb;
    Surface* xyz = make(DDSCAPS2_VERTEXBUFFER, 5000, D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_NE(xyz, nullptr);
    EXPECT_FALSE(object(xyz)->fl & D3DVB_AGP);
    EXPECT_EQ(d->cjLocalVb - local, 8192u);
}

TEST_F(Direct3DBuffers, VertexSizesAndTheBoundingBox) {
    const struct {
        DWORD fvf;
        ULONG size;
    } sizes[] = {
        {D3DFVF_XYZ, 12},
        {D3DFVF_TLVERTEX, 32},
        {D3DFVF_XYZB2 | D3DFVF_NORMAL | D3DFVF_PSIZE, 36},
        {D3DFVF_XYZ | 2 << D3DFVF_TEXCOUNT_SHIFT | D3DFVF_TEXCOORDSIZE(1, 0) | D3DFVF_TEXCOORDSIZE(3, 1), 28},
        {D3DFVF_XYZRHW | D3DFVF_NORMAL, 0},  // a transformed vertex has no normal
        {D3DFVF_XYZ | 1, 0},
        {D3DFVF_XYZB5, 0},
    };
    for (const auto& c : sizes) EXPECT_EQ(uFvfVertexSize(c.fvf), c.size) << std::hex << c.fvf;

    // With the box option, an XYZ buffer keeps the box of its positions; without it, a count outside
    // 100-1,000 wants no box.
    device()->s.Flags1 |= 0x4;
    std::vector<float> xyz;
    for (int i = 0; i < 120; ++i) xyz.insert(xyz.end(), {float(i % 7) - 3, float(i % 5) * 2, float(i) / 10});
    Surface* b = make(DDSCAPS2_VERTEXBUFFER, DWORD(4 * xyz.size()), D3DFVF_XYZ);
    ASSERT_NE(b, nullptr);
    void* p = nullptr;
    ASSERT_EQ(dd_->lock_buffer(b, 0, &p), DD_OK);
    std::memcpy(p, xyz.data(), 4 * xyz.size());
    EXPECT_FALSE(object(b)->fl & D3DVB_BOXVALID);
    ASSERT_EQ(dd_->unlock_buffer(b), DD_OK);
    const D3DVERTEXBUFFER* o = object(b);
    ASSERT_TRUE(o->fl & D3DVB_BOXVALID);
    EXPECT_EQ(o->afBox[0][0], -3.0f);
    EXPECT_EQ(o->afBox[0][1], 0.0f);
    EXPECT_EQ(o->afBox[1][1], 8.0f);
    EXPECT_EQ(o->afBox[2][0], 3.0f);
    EXPECT_EQ(o->afBox[7][2], 11.9f);
    device()->s.Flags1 &= ~0x4u;
    for (DWORD n : {99u, 1001u})
        EXPECT_FALSE(object(make(DDSCAPS2_VERTEXBUFFER, 12 * n, D3DFVF_XYZ))->fl & D3DVB_BOXWANTED) << n;
}

TEST_F(Direct3DBuffers, TheCallbacksRefuseWhatTheyCannotMake) {
    D3DDEVICEDATA* d = device();
    PDD_DIRECTDRAW_GLOBAL gbl = ctx()->pGbl;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_LINEARSIZE;
    desc.dwLinearSize = 256;
    auto can = [&](DWORD caps2) {
        desc.ddsCaps.dwCaps2 = caps2;
        DD_CANCREATESURFACEDATA c{gbl, reinterpret_cast<DDSURFACEDESC*>(&desc), FALSE, DDERR_GENERIC, nullptr};
        d->bufCallbacks.CanCreateD3DBuffer(&c);
        return c.ddRVal;
    };
    EXPECT_EQ(can(DDSCAPS2_COMMANDBUFFER), E_NOTIMPL);
    EXPECT_EQ(can(DDSCAPS2_VERTEXBUFFER), DD_OK);
    EXPECT_EQ(can(DDSCAPS2_INDEXBUFFER), DD_OK);
    EXPECT_EQ(can(0), E_NOTIMPL);  // no "VBImplicit"

    DD_SURFACE_GLOBAL g{};
    g.dwLinearSize = 256;
    DD_SURFACE_MORE more{};
    DD_SURFACE_LOCAL l{};
    l.lpGbl = &g, l.lpSurfMore = &more;
    PDD_SURFACE_LOCAL list[1] = {&l};
    auto create = [&](DWORD caps, DWORD caps2, DWORD flags = 0, DWORD src = 0) {
        desc.ddsCaps.dwCaps = caps, desc.ddsCaps.dwCaps2 = caps2, desc.dwFlags = DDSD_CAPS | flags, desc.dwSrcVBHandle = src;
        DD_CREATESURFACEDATA c{gbl, reinterpret_cast<DDSURFACEDESC*>(&desc), list, 1, DDERR_GENERIC, nullptr};
        d->bufCallbacks.CreateD3DBuffer(&c);
        return c.ddRVal;
    };
    EXPECT_EQ(create(DDSCAPS_EXECUTEBUFFER | DDSCAPS_WRITEONLY, DDSCAPS2_COMMANDBUFFER), E_FAIL);
    EXPECT_EQ(create(DDSCAPS_EXECUTEBUFFER, DDSCAPS2_VERTEXBUFFER), E_FAIL);  // not write-only
    EXPECT_EQ(create(DDSCAPS_EXECUTEBUFFER | DDSCAPS_WRITEONLY, DDSCAPS2_VERTEXBUFFER, DDSD_SRCVBHANDLE, 77), E_FAIL);
    EXPECT_EQ(l.dwReserved1, 0u);

    // A copy of a buffer by handle takes its contents.
    std::vector<TLVertex> v = fan(4);
    Surface* src = buffer(DDSCAPS2_VERTEXBUFFER, v.data(), DWORD(v.size() * sizeof(TLVertex)));
    ASSERT_EQ(create(DDSCAPS_EXECUTEBUFFER | DDSCAPS_WRITEONLY, DDSCAPS2_VERTEXBUFFER, DDSD_SRCVBHANDLE, src->more.dwSurfaceHandle), DD_OK);
    ASSERT_NE(pD3DBoundBuffer(&l), nullptr);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(ULONG_PTR(g.fpVidMem)), v.data(), v.size() * sizeof(TLVertex)), 0);
    DD_DESTROYSURFACEDATA del{gbl, &l, DDERR_GENERIC, nullptr};
    d->bufCallbacks.DestroyD3DBuffer(&del);
    EXPECT_EQ(del.ddRVal, DD_OK);
}

// A buffer the chip still reads is never freed or overwritten: released, it waits on the released list
// and is reused once the chip is done; locked with the discard flag, it gets fresh memory, twice in a
// row if need be, the first fresh memory then waiting in turn.
TEST_F(Direct3DBuffers, MemoryTheChipReadsIsKeptUntilItIsDone) {
    const std::vector<TLVertex> v = fan(8);
    Surface* vb = buffer(DDSCAPS2_VERTEXBUFFER, v.data(), DWORD(v.size() * sizeof(TLVertex)));
    D3DVERTEXBUFFER* o = object(vb);
    const ULONG first = o->mem.pjKernel;
    use_while_stopped(vb);
    EXPECT_TRUE(o->flState & 1);
    void* p = nullptr;
    ASSERT_EQ(dd_->lock_buffer(vb, DDLOCK_DISCARDCONTENTS, &p), DD_OK);
    const ULONG second = o->mem.pjKernel;
    EXPECT_NE(second, first);
    EXPECT_EQ(vb->global.fpVidMem, second);
    EXPECT_FALSE(o->flState & 1);  // the fresh memory is not in use
    ASSERT_EQ(dd_->unlock_buffer(vb), DD_OK);
    EXPECT_EQ(draw(indexed_scene(vb, {0, 1, 2})).ddrval, D3D_OK);
    ASSERT_EQ(dd_->lock_buffer(vb, DDLOCK_DISCARDCONTENTS, &p), DD_OK);
    EXPECT_NE(o->mem.pjKernel, first);
    EXPECT_NE(o->mem.pjKernel, second);
    ASSERT_EQ(dd_->unlock_buffer(vb), DD_OK);
    // Both old memories wait on the released list.
    size_t released = 0;
    for (auto* q = static_cast<D3DVERTEXBUFFER*>(pPoolNext(&device()->vbPool, nullptr)); q;
         q = static_cast<D3DVERTEXBUFFER*>(pPoolNext(&device()->vbPool, q)))
        if (q->fl & D3DVB_RELEASED) {
            ++released;
            EXPECT_TRUE(q->mem.pjKernel == first || q->mem.pjKernel == second);
        }
    EXPECT_EQ(released, 2u);
    chip_.release(0);
    // Once the chip is done, a buffer of the same size takes memory from the released list.
    Surface* again = make(DDSCAPS2_VERTEXBUFFER, DWORD(v.size() * sizeof(TLVertex)));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(object(again)->mem.pjKernel == first || object(again)->mem.pjKernel == second);
}

TEST(Direct3DPool, ItemsComeFromWholeChunksAndKeepTheirOrder) {
    D3DPOOL pool;
    vPoolInit(&pool, 24);
    void* a = pPoolAlloc(&pool);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pool.cTotal, 128u);  // 4,096 / (24 + 8)
    EXPECT_EQ(pool.cFree, 127u);
    void* b = pPoolAlloc(&pool);
    void* c = pPoolAlloc(&pool);
    vPoolLink(&pool, a, nullptr);
    vPoolLink(&pool, c, nullptr);  // at the head
    vPoolLink(&pool, b, c);        // after c
    std::vector<void*> order;
    for (void* p = pPoolNext(&pool, nullptr); p; p = pPoolNext(&pool, p)) order.push_back(p);
    EXPECT_EQ(order, (std::vector<void*>{c, b, a}));
    vPoolUnlink(&pool, b);
    vPoolFree(&pool, b);
    EXPECT_EQ(pool.cLive, 2u);
    EXPECT_EQ(pPoolAlloc(&pool), b);  // the free list's head
    for (int i = 0; i < 200; ++i) ASSERT_NE(pPoolAlloc(&pool), nullptr);
    EXPECT_EQ(pool.cChunks, 2u);
    vPoolDestroy(&pool);
    EXPECT_EQ(pool.apChunks, nullptr);
}

TEST_F(Direct3DBuffers, TheArrayPacketDescribesEachArray) {
    D3DCONTEXTDATA* c = ctx();
    Surface* vb = make(DDSCAPS2_VERTEXBUFFER, 4096);
    D3DVERTEXBUFFER* o = object(vb);
    vD3DClearArrays(c);
    vD3DBindArray(c, o, 0, 0, 8, 4, 0);
    vD3DBindArray(c, o, 1, 4, 8, 2, 0);
    vD3DBindArray(c, o, 2, 6, 8, 1, 16);
    c->arrays.cArrays = 3;
    vD3DArraysAtVertex(c, 5);
    ULONG words[16] = {};
    EXPECT_EQ(pD3DEmitArrays(c, words) - words, 7);
    EXPECT_EQ(words[0], 0xC0052F00u);  // six words after the header
    EXPECT_EQ(words[1], 3u);
    EXPECT_EQ(words[2], 0x08020804u);
    EXPECT_EQ(words[3], o->mem.ulCardAddress + 8 * 5 * 4);
    EXPECT_EQ(words[4], o->mem.ulCardAddress + (4 + 8 * 5) * 4);
    EXPECT_EQ(words[5], 0x0801u);  // array 2's size and stride in the low two bytes
    EXPECT_EQ(words[6], o->mem.ulCardAddress + 16 + (6 + 8 * 5) * 4);
    EXPECT_FALSE(bD3DArraysNeedCopy(c));
    vD3DBindArray(c, nullptr, 1, 0, 0, 0, 0);
    EXPECT_TRUE(bD3DArraysNeedCopy(c));
}

// The tail of one degenerate triangle: on the lowest vertex not among the last 16 indices when the
// buffer holds more than 16 vertices past the base, on the list's first index otherwise, and none
// once the range reaches "TriListStall"; the wait word follows unless the tail found a fresh vertex.
TEST_F(Direct3DBuffers, IndexedPacketsEndWithTheReuseTail) {
    const std::vector<TLVertex> v = fan(40);
    Surface* vb = buffer(DDSCAPS2_VERTEXBUFFER, v.data(), DWORD(v.size() * sizeof(TLVertex)));
    const struct {
        const char* name;
        std::vector<WORD> list;
        INT base;
        ULONG stall;
        std::vector<WORD> tail;
    } cases[] = {
        {"small range", {3, 4, 5}, 26, 512, {3, 3, 3}},
        {"fresh vertex", {0, 1, 2, 2, 1, 3}, 0, 512, {4, 4, 4}},
        {"range past the limit", {0, 1, 2}, 0, 40, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device()->s.TriListStall = c.stall;
        chip_.clear_packets(0);
        EXPECT_EQ(draw(indexed_scene(vb, c.list, c.base)).ddrval, D3D_OK);
        const auto packets = indexed_packets();
        ASSERT_EQ(packets.size(), 1u);
        std::vector<WORD> want = c.list;
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(packets[0], want);
    }
    for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
}

// Lists read in place look as the reference draws them (from the same vertices, which it is handed
// directly), whatever the base vertex; 32-bit indices are read in place too, one index a word.
TEST_F(Direct3DBuffers, InPlaceListsMatchTheReference) {
    const std::vector<TLVertex> v = fan(24);
    Surface* vb = buffer(DDSCAPS2_VERTEXBUFFER, v.data(), DWORD(v.size() * sizeof(TLVertex)));
    std::vector<WORD> list;
    for (WORD i = 0; i + 2 < 18; ++i) list.insert(list.end(), {i, WORD(i + 1), WORD(i + 2)});
    for (INT base : {0, 5}) {
        SCOPED_TRACE(base);
        const Dp2Writer w = indexed_scene(vb, list, base, UINT(v.size() - base));
        chip_.clear_packets(0);
        const auto r = compare_fvf(w, D3DFVF_TLVERTEX, v.data(), DWORD(v.size()), {0, 0, "exact"}, "inplace", {}, {}, {vb, ib_});
        EXPECT_TRUE(r.ok) << r.describe();
        EXPECT_EQ(indexed_packets().size(), 1u);
    }
    std::vector<DWORD> wide(list.begin(), list.end());
    Surface* ib32 = indices32(wide);
    Dp2Writer w(sizeof(TLVertex));
    scene_states(w).clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 64, 48}});
    w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}});
    w.set_vertex_shader(D3DFVF_TLVERTEX).set_stream_source(0, vb->more.dwSurfaceHandle, sizeof(TLVertex));
    w.set_indices(ib32->more.dwSurfaceHandle, 4).draw_indexed_primitive({D3DPT_TRIANGLELIST, 0, 0, 18, 0, UINT(list.size() / 3)});
    chip_.clear_packets(0);
    const auto r = compare_fvf(w, D3DFVF_TLVERTEX, v.data(), DWORD(v.size()), {0, 0, "exact"}, "wide", {}, {}, {vb, ib32});
    EXPECT_TRUE(r.ok) << r.describe();
    std::vector<DWORD> sent;
    for (const auto& p : chip_.packets(0))
        if (p.type == 3 && p.opcode == 0x2A) sent.insert(sent.end(), p.body.begin() + 2, p.body.end());
    EXPECT_EQ(sent, wide);
    for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
}

// DrawPrimitives2 on a buffer of the driver's: indexed lists of the call read its vertices in place
// from the call's offset and look as the reference draws them; a list that names a vertex past the
// buffer fails, whatever count the call claims.
TEST_F(Direct3DBuffers, DrawPrimitives2ReadsTheCallsBufferInPlace) {
    const std::vector<TLVertex> v = fan(20);
    Surface* vb = buffer(DDSCAPS2_VERTEXBUFFER, v.data(), DWORD(v.size() * sizeof(TLVertex)));
    std::vector<WORD> list;
    for (WORD i = 0; i + 2 < 12; ++i) list.insert(list.end(), {i, WORD(i + 2), WORD(i + 1)});
    Dp2Writer w(sizeof(TLVertex));
    scene_states(w).clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 64, 48}});
    w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}});
    w.indexed(D3DDP2OP_INDEXEDTRIANGLE2, 3, list);
    plat::dx::Dp2Call call = plat::dx::tl_call(w, {});
    call.vertices = nullptr;
    call.vertex_buffer = vb;
    call.vertex_offset = 2 * sizeof(TLVertex);
    call.vertex_count = 18;
    Surface target = locked_view(target_);
    chip_.clear_packets(0);
    const auto r = plat::dx::draw_and_compare(*dd_, context_, call, {&target, nullptr, {}, {}, {}, {}}, {0, 0, "exact"}, "dp2inplace", {});
    EXPECT_EQ(dd_->unlock(target_), DD_OK);
    EXPECT_TRUE(r.ok) << r.describe();
    EXPECT_EQ(indexed_packets().size(), 1u);

    Dp2Writer past(sizeof(TLVertex));
    past.indexed(D3DDP2OP_INDEXEDTRIANGLE2, 0, {0, 1, 18});
    call = plat::dx::tl_call(past, {});
    call.vertices = nullptr, call.vertex_buffer = vb, call.vertex_offset = 2 * sizeof(TLVertex), call.vertex_count = 18;
    EXPECT_EQ(dd_->draw_primitives2(context_, call).ddrval, D3DERR_COMMAND_UNPARSED);
    for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
}

// The end of a call that asks to swap a buffer the application writes without overwriting: the
// buffer moves to fresh memory and is handed back to the runtime; the old memory waits for the chip.
TEST_F(Direct3DBuffers, ASwapAtTheEndOfTheCallHandsBackFreshMemory) {
    const std::vector<TLVertex> v = fan(6);
    Surface* vb = buffer(DDSCAPS2_VERTEXBUFFER, v.data(), DWORD(v.size() * sizeof(TLVertex)));
    void* p = nullptr;
    ASSERT_EQ(dd_->lock_buffer(vb, DDLOCK_NOOVERWRITE, &p), DD_OK);
    const ULONG old = object(vb)->mem.pjKernel;
    Dp2Writer w(sizeof(TLVertex));
    w.indexed(D3DDP2OP_INDEXEDTRIANGLE2, 0, {0, 1, 2});
    plat::dx::Dp2Call call = plat::dx::tl_call(w, {});
    call.vertices = nullptr, call.vertex_buffer = vb, call.vertex_count = 6, call.flags = D3DHALDP2_SWAPVERTEXBUFFER;
    chip_.hang(0);
    const auto r = dd_->draw_primitives2(context_, call);
    EXPECT_EQ(r.ddrval, D3D_OK);
    EXPECT_EQ(r.vertex_buffer, &vb->local);
    EXPECT_NE(vb->global.fpVidMem, old);
    EXPECT_EQ(vb->global.fpVidMem, object(vb)->mem.pjKernel);
    chip_.release(0);
    ASSERT_EQ(dd_->unlock_buffer(vb), DD_OK);
}

// Every primitive command of a call on the driver's buffer is read in place: vertices in order by
// vertex-buffer draws, indices by indexed packets (an indexed list's entries as they are), long
// strips and fans cut into pieces that join as one; each looks as the reference draws it.
TEST_F(Direct3DBuffers, EveryPrimitiveOfABufferIsReadInPlace) {
    const std::vector<TLVertex> v = fan(40);
    Surface* vb = buffer(DDSCAPS2_VERTEXBUFFER, v.data(), DWORD(v.size() * sizeof(TLVertex)));
    // Degenerate but for the primitives around the first cut (at 510 indices), so a piece joined
    // wrongly shows.
    auto cut = [](size_t n) {
        std::vector<WORD> i(n, 1);
        i[0] = 0;
        for (size_t k = 500; k < 520; ++k) i[k] = WORD(2 + (k * 7) % 37);
        return i;
    };
    const struct {
        const char* name;
        std::function<void(Dp2Writer&)> add;
        ULONG opcode;
    } cases[] = {
        {"points", [](Dp2Writer& w) { w.points({{0, 5}, {10, 3}}); }, 0x28},
        {"line list", [](Dp2Writer& w) { w.primitive(D3DDP2OP_LINELIST, 6, 2); }, 0x28},
        {"line strip", [](Dp2Writer& w) { w.primitive(D3DDP2OP_LINESTRIP, 8, 1); }, 0x28},
        {"triangle list", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLELIST, 5, 3); }, 0x28},
        {"triangle strip", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLESTRIP, 10, 2); }, 0x28},
        {"triangle fan", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLEFAN, 9, 4); }, 0x28},
        {"indexed line list", [](Dp2Writer& w) { w.indexed_line_list({{0, 7}, {3, 9}, {12, 2}}); }, 0x2A},
        {"indexed triangle list", [](Dp2Writer& w) { w.indexed_triangle_list({{0, 5, 9, 0x700}, {3, 12, 20, 0}, {30, 2, 17, 0x100}}); }, 0x2A},
        {"indexed line strip", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDLINESTRIP, 3, {0, 4, 9, 2, 11}); }, 0x2A},
        {"indexed line list 2", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDLINELIST2, 5, {0, 4, 9, 2, 11, 1}); }, 0x2A},
        {"indexed strip", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLESTRIP, 2, {0, 4, 9, 2, 11, 1, 7}); }, 0x2A},
        {"indexed fan", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLEFAN, 1, {0, 4, 9, 2, 11, 1, 7}); }, 0x2A},
        // Past one packet's 510 indices: the pieces join where the primitives do.
        {"long indexed strip", [&](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLESTRIP, 0, cut(1203)); }, 0x2A},
        {"long indexed fan", [&](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLEFAN, 0, cut(1203)); }, 0x2A},
        {"long indexed line strip", [&](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDLINESTRIP, 0, cut(1203)); }, 0x2A},
    };
    auto scene = [](Dp2Writer& w) {
        scene_states(w).clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}});
    };
    // What the clear alone sends.
    Dp2Writer clear(sizeof(TLVertex));
    scene(clear);
    chip_.clear_packets(0);
    EXPECT_EQ(draw(clear).ddrval, D3D_OK);
    const size_t cleared = draw_packets()[0x29];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        scene(w);
        c.add(w);
        chip_.clear_packets(0);
        const auto r = compare_from(w, vb, 40, 0, "allinplace");
        EXPECT_TRUE(r.ok) << r.describe();
        auto n = draw_packets();
        EXPECT_EQ(n[0x29], cleared) << "vertices copied into the packets";
        EXPECT_NE(n[c.opcode], 0u);
    }
    for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
}

// Triangles in wireframe and point fill: DrawPrimitives2's buffer members and the stream draws (16-
// and 32-bit indices) send the indices of each triangle's edges or corners and look as the reference
// draws them; DrawPrimitives2's point members copy their vertices, as the immediate ones do. The
// vertices share one colour: neighbouring triangles' edges are drawn in another order than the
// reference's, and where two meet at a shallow angle the later one's shading would show.
TEST_F(Direct3DBuffers, FilledTrianglesAreReadInPlace) {
    std::vector<TLVertex> v = fan(40);
    for (TLVertex& x : v) x.diffuse = 0xFFC08040;
    Surface* vb = buffer(DDSCAPS2_VERTEXBUFFER, v.data(), DWORD(v.size() * sizeof(TLVertex)));
    const std::vector<WORD> list16 = {0, 5, 9, 3, 12, 20, 30, 2, 17, 8, 1, 26};
    Surface* ib16 = indices16(list16);
    Surface* ib32 = indices32(std::vector<DWORD>(list16.begin(), list16.end()));
    auto streams = [&](Dp2Writer& w, Surface* ib, DWORD cj) {
        w.set_vertex_shader(D3DFVF_TLVERTEX).set_stream_source(0, vb->more.dwSurfaceHandle, sizeof(TLVertex));
        if (ib) w.set_indices(ib->more.dwSurfaceHandle, cj);
    };
    const struct {
        const char* name;
        std::function<void(Dp2Writer&)> add;
        bool stream;
    } cases[] = {
        {"triangle list", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLELIST, 4, 3); }, false},
        {"triangle strip", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLESTRIP, 7, 2); }, false},
        {"triangle fan", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLEFAN, 6, 4); }, false},
        {"indexed triangle list", [](Dp2Writer& w) { w.indexed_triangle_list({{0, 5, 9, 0x700}, {3, 12, 20, 0x500}, {30, 2, 17, 0x200}}); }, false},
        {"indexed triangle list 2", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLE2, 3, {0, 5, 9, 3, 12, 20, 30, 2, 17}); }, false},
        {"indexed strip", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLESTRIP, 2, {0, 4, 9, 2, 11, 1, 7}); }, false},
        {"indexed fan", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLEFAN, 1, {0, 4, 9, 2, 11, 1, 7}); }, false},
        {"stream strip", [&](Dp2Writer& w) { streams(w, nullptr, 0), w.draw_primitive(D3DPT_TRIANGLESTRIP, 3, 6); }, true},
        {"stream fan", [&](Dp2Writer& w) { streams(w, nullptr, 0), w.draw_primitive(D3DPT_TRIANGLEFAN, 1, 5); }, true},
        // The reference draws every edge of a clipped fan: one triangle shows its three.
        {"stream clipped fan", [&](Dp2Writer& w) { streams(w, nullptr, 0), w.clipped_triangle_fan(2 * sizeof(TLVertex), 7, 1); }, true},
        {"stream indexed list, 16-bit", [&](Dp2Writer& w) {
             streams(w, ib16, 2), w.draw_indexed_primitive({D3DPT_TRIANGLELIST, 2, 0, 38, 0, 4});
         }, true},
        {"stream indexed strip, 32-bit", [&](Dp2Writer& w) {
             streams(w, ib32, 4), w.draw_indexed_primitive({D3DPT_TRIANGLESTRIP, 1, 0, 39, 1, 8});
         }, true},
    };
    auto scene = [](Dp2Writer& w, DWORD fill) {
        scene_states(w).clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}, {D3DRS_FILLMODE, {.dwState = fill}}});
    };
    Dp2Writer clear(sizeof(TLVertex));
    scene(clear, D3DFILL_SOLID);
    chip_.clear_packets(0);
    EXPECT_EQ(draw(clear).ddrval, D3D_OK);
    const size_t cleared = draw_packets()[0x29];
    for (const DWORD fill : {DWORD(D3DFILL_WIREFRAME), DWORD(D3DFILL_POINT)})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fill == D3DFILL_POINT ? ", points" : ", wireframe"));
            Dp2Writer w(sizeof(TLVertex));
            scene(w, fill);
            c.add(w);
            chip_.clear_packets(0);
            const auto r = compare_fvf(w, D3DFVF_TLVERTEX, v.data(), DWORD(v.size()), {0, 0, "exact"}, "filled", {}, {}, {vb, ib16, ib32});
            EXPECT_TRUE(r.ok) << r.describe();
            size_t primitives = 0, waits = 0;
            bool waited = true;
            for (const auto& p : chip_.packets(0)) {
                if (p.type == 3 && p.opcode == 0x2A && (p.body[1] & 0xF) == (fill == D3DFILL_POINT ? 9u : 10u))
                    primitives += p.body[1] >> 16, waited = false;
                if (p.type == 0 && p.first_register == 0x5C8 * 4) waits += !waited, waited = true;
            }
            auto n = draw_packets();
            if (fill == D3DFILL_POINT && !c.stream) {
                EXPECT_GT(n[0x29], cleared);
                EXPECT_EQ(primitives, 0u);
            } else {
                EXPECT_EQ(n[0x29], cleared) << "vertices copied into the packets";
                EXPECT_NE(primitives, 0u);
                EXPECT_TRUE(waited) << "a packet of primitives without the wait word after it";
                EXPECT_NE(waits, 0u);
            }
        }
    // A clipped fan's flags choose its edges: the first, the outer ones, the closing one.
    Dp2Writer f(sizeof(TLVertex));
    scene(f, D3DFILL_WIREFRAME);
    streams(f, nullptr, 0), f.clipped_triangle_fan(2 * sizeof(TLVertex), 0x1D, 3);
    chip_.clear_packets(0);
    ASSERT_EQ(draw(f).ddrval, D3D_OK);
    std::vector<ULONG> edges;
    for (const auto& p : chip_.packets(0))
        if (p.type == 3 && p.opcode == 0x2A)
            for (ULONG k = 0; k < (p.body[1] >> 16); ++k) edges.push_back((p.body[2 + k / 2] >> (16 * (k % 2))) & 0xFFFF);
    EXPECT_EQ(edges, (std::vector<ULONG>{0, 1, 2, 2, 3, 0, 3, 4, 0, 4, 0, 3}));
    // The flags of an indexed list's entries choose its edges.
    Dp2Writer w(sizeof(TLVertex));
    scene(w, D3DFILL_WIREFRAME);
    w.indexed_triangle_list({{0, 5, 9, 0x100}, {3, 12, 20, 0x400}});
    plat::dx::reference::Breaks every_edge;
    every_edge.edge_flags = true;
    plat::testing::take_reports();
    EXPECT_FALSE(compare_fvf(w, D3DFVF_TLVERTEX, v.data(), DWORD(v.size()), {0, 0, "exact"}, "edges", every_edge, {}, {vb}).ok);
    for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
}

// With the heaps off, buffers live in queue-server lists within the AGP budget: the chip draws from
// them in place as from heap memory, and a list goes back to the queue server when its buffer does,
// so buffers made and dropped again and again never run the pool dry.
TEST_F(Direct3DBuffers, WithoutTheHeapsBuffersLiveInQueueServerLists) {
    D3DDEVICEDATA* d = device();
    d->s.VbDdHeapEnabled = 0;
    const QSCLIENT* client = pqscFromHandle(d->hClient);
    ASSERT_NE(client, nullptr);
    const ULONG held = client->cBlocksHeld, agp = d->cjAgpVb;
    const std::vector<TLVertex> v = fan(24);
    Surface* vb = buffer(DDSCAPS2_VERTEXBUFFER, v.data(), DWORD(v.size() * sizeof(TLVertex)));
    ASSERT_NE(vb, nullptr);
    const D3DVERTEXBUFFER* o = object(vb);
    EXPECT_NE(o->hList, 0u);
    EXPECT_TRUE(o->fl & D3DVB_AGP);
    EXPECT_EQ(d->cjAgpVb - agp, 4096u);
    EXPECT_GT(client->cBlocksHeld, held);
    std::vector<WORD> list;
    for (WORD i = 0; i + 2 < 18; ++i) list.insert(list.end(), {i, WORD(i + 1), WORD(i + 2)});
    const Dp2Writer w = indexed_scene(vb, list, 0, UINT(v.size()));
    chip_.clear_packets(0);
    const auto r = compare_fvf(w, D3DFVF_TLVERTEX, v.data(), DWORD(v.size()), {0, 0, "exact"}, "qslist", {}, {}, {vb, ib_});
    EXPECT_TRUE(r.ok) << r.describe();
    EXPECT_EQ(indexed_packets().size(), 1u);

    // Dropped while the chip still reads it, the list is handed back to wait for the chip.
    use_while_stopped(vb);
    const ULONG heldInUse = client->cBlocksHeld, agpInUse = d->cjAgpVb;
    DD_DESTROYSURFACEDATA del{ctx()->pGbl, &vb->local, DDERR_GENERIC, nullptr};
    d->bufCallbacks.DestroyD3DBuffer(&del);
    EXPECT_EQ(del.ddRVal, DD_OK);
    vFreeReleasedBuffers(d, nullptr);
    EXPECT_EQ(client->cBlocksHeld, heldInUse);
    chip_.release(0);
    vFreeReleasedBuffers(d, nullptr);
    EXPECT_EQ(client->cBlocksHeld, heldInUse - 1);
    EXPECT_EQ(d->cjAgpVb, agpInUse - 4096);

    const ULONG cjPool = pdev()->dDMABlockSize * pdev()->dTotalDMABlocks;
    for (ULONG made = 0; made < 3 * cjPool; made += 0x10000) {
        Surface* b = make(DDSCAPS2_VERTEXBUFFER, 0x10000);
        ASSERT_NE(b, nullptr) << made;
        DD_DESTROYSURFACEDATA gone{ctx()->pGbl, &b->local, DDERR_GENERIC, nullptr};
        d->bufCallbacks.DestroyD3DBuffer(&gone);
    }
    // The AGP budget holds for lists too.
    d->s.MaxAgpVb = d->cjAgpVb + 4096;
    EXPECT_EQ(make(DDSCAPS2_VERTEXBUFFER, 4096), nullptr);
    for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace cordix::testing
