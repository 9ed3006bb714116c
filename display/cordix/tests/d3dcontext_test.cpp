#include <gtest/gtest.h>

#include <cstring>

#include "d3d_fixture.h"
#include "plat/testing/machine.h"
#include "sim/clock.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;

class Direct3DContexts : public Direct3DFixture {
protected:
    // ContextCreate as the runtime calls it, with the surfaces' own locals.
    D3DNTHAL_CONTEXTCREATEDATA create(DD_SURFACE_LOCAL* target, DD_SURFACE_LOCAL* z, ULONG_PTR version = 7) {
        D3DNTHAL_CONTEXTCREATEDATA c{};
        c.lpDDLcl = dd_->directdraw_local();
        c.lpDDSLcl = target;
        c.lpDDSZLcl = z;
        c.dwhContext = version;
        EXPECT_EQ(dd_->d3d().callbacks.ContextCreate(&c), DWORD(DDHAL_DRIVER_HANDLED));
        return c;
    }
    HRESULT destroy(ULONG_PTR handle) {
        D3DNTHAL_CONTEXTDESTROYDATA d{handle, 0};
        EXPECT_EQ(dd_->d3d().callbacks.ContextDestroy(&d), DWORD(DDHAL_DRIVER_HANDLED));
        return d.ddrval;
    }
    plat::dx::Surface* surface(DWORD caps, DWORD w = 16, DWORD h = 16) {
        std::vector<plat::dx::Surface*> made;
        const DDPIXELFORMAT pf = (caps & DDSCAPS_ZBUFFER) ? zbuffer(16) : rgb(32, 0xFF0000, 0xFF00, 0xFF);
        EXPECT_EQ(dd_->create_surfaces(with_format(desc(caps | DDSCAPS_VIDEOMEMORY, w, h), pf), 1, made), DD_OK);
        return made.empty() ? nullptr : made[0];
    }
    plat::dx::Dp2Result quad(DWORD colour) {
        Dp2Writer w(sizeof(TLVertex));
        w.render_state(D3DRS_CULLMODE, D3DCULL_NONE).primitive(D3DDP2OP_TRIANGLEFAN, 2, 0);
        return draw(w, {tl(0, 0, 0, colour), tl(64, 0, 0, colour), tl(64, 48, 0, colour), tl(0, 48, 0, colour)});
    }
};

TEST_F(Direct3DContexts, SlotsOneTo255HoldContextsAndTheLowestFreeIsTaken) {
    ASSERT_TRUE(start_d3d());
    std::vector<ULONG_PTR> made{context_->handle};
    for (int i = 1; i < 255; ++i) {
        auto c = create(&target_->local, &z_->local);
        ASSERT_EQ(c.ddrval, DD_OK);
        made.push_back(c.dwhContext);
    }
    EXPECT_EQ(device()->cContexts, 255u);
    EXPECT_EQ(create(&target_->local, nullptr).ddrval, D3DHAL_OUTOFCONTEXTS);
    EXPECT_EQ(destroy(made[9]), DD_OK);
    auto again = create(&target_->local, nullptr, 4);
    ASSERT_EQ(again.ddrval, DD_OK);
    auto* ctx = reinterpret_cast<D3DCONTEXTDATA*>(again.dwhContext);
    EXPECT_EQ(ctx->iSlot, 10u);
    EXPECT_EQ(ctx->ulInterface, 4u);  // the version the runtime passed is kept
    EXPECT_EQ(device()->apContext[10], ctx);
    for (size_t i = 1; i < made.size(); ++i) {
        if (i == 9) continue;
        EXPECT_EQ(destroy(made[i]), DD_OK);
    }
    EXPECT_EQ(destroy(again.dwhContext), DD_OK);
    EXPECT_EQ(device()->cContexts, 1u);
}

TEST_F(Direct3DContexts, UnknownHandlesAndTargetsAreRefused) {
    ASSERT_TRUE(start_d3d());
    plat::dx::Surface* unnamed = surface(DDSCAPS_ZBUFFER);  // never given a handle
    struct Case {
        const char* name;
        DD_SURFACE_LOCAL *target, *z;
        HRESULT hr;
    } cases[] = {
        {"a Z buffer without a handle", &target_->local, &unnamed->local, D3DHAL_CONTEXT_BAD},
        {"a target without a handle", &unnamed->local, nullptr, D3DHAL_CONTEXT_BAD},
    };
    const ULONG before = device()->cContexts;
    const LONG bytes = lDriverBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(create(c.target, c.z).ddrval, c.hr);
        EXPECT_EQ(device()->cContexts, before);
        EXPECT_EQ(lDriverBytes(), bytes);  // nothing of the refused context stays
    }
    EXPECT_EQ(destroy(0x1234), D3DHAL_CONTEXT_BAD);
    EXPECT_EQ(destroy(0), D3DHAL_CONTEXT_BAD);
    EXPECT_EQ(device()->cContexts, before);
    // A draw in a context that is not one answers as such.
    D3DNTHAL_DRAWPRIMITIVES2DATA d{};
    d.dwhContext = 0x1234;
    EXPECT_EQ(dd_->d3d().callbacks3.DrawPrimitives2(&d), DWORD(DDHAL_DRIVER_HANDLED));
    EXPECT_EQ(d.ddrval, D3DHAL_CONTEXT_BAD);
}

TEST_F(Direct3DContexts, HandlesGrowTheirLocalsArrayAndEachLocalHasItsSlot) {
    ASSERT_TRUE(start_d3d());
    D3DDEVICEDATA* d = device();
    plat::dx::Surface* t = surface(DDSCAPS_TEXTURE);
    t->more.dwSurfaceHandle = 1024;
    DD_CREATESURFACEEXDATA x{0, dd_->directdraw_local(), &t->local, 0};
    EXPECT_EQ(DdCreateSurfaceEx(&x), DWORD(DDHAL_DRIVER_HANDLED));
    EXPECT_EQ(x.ddRVal, DD_OK);
    auto* o = static_cast<D3DSURFOBJ*>(pD3DLookupHandle(d, dd_->directdraw_local(), 1024, 1));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->cx, 16u);
    EXPECT_EQ(o->ulTextureFormat, 6u);  // 32 bits
    // 256 slots for locals: the 257th finds none.
    std::vector<DD_DIRECTDRAW_LOCAL> locals(256, DD_DIRECTDRAW_LOCAL{dd_->directdraw()});
    ULONG refused = 0;
    for (DD_DIRECTDRAW_LOCAL& l : locals) {
        plat::dx::Surface* s = surface(DDSCAPS_TEXTURE, 4, 4);
        s->more.dwSurfaceHandle = 1;
        DD_CREATESURFACEEXDATA e{0, &l, &s->local, 0};
        DdCreateSurfaceEx(&e);
        if (e.ddRVal == E_OUTOFMEMORY) ++refused;
    }
    EXPECT_EQ(refused, 1u);
    for (DD_DIRECTDRAW_LOCAL& l : locals) {
        DD_DESTROYDDLOCALDATA e{0, &l, 0};
        DdDestroyDDLocal(&e);
    }
    EXPECT_NE(pD3DLookupHandle(d, dd_->directdraw_local(), 1024, 1), nullptr);
    plat::testing::take_reports();
}

TEST_F(Direct3DContexts, TheLastLocalGoingTakesTheContextsWithIt) {
    ASSERT_TRUE(start_d3d());
    EXPECT_EQ(device()->cContexts, 1u);
    DD_DESTROYDDLOCALDATA e{0, dd_->directdraw_local(), 0};
    EXPECT_EQ(DdDestroyDDLocal(&e), DWORD(DDHAL_DRIVER_HANDLED));
    EXPECT_EQ(device()->cContexts, 0u);
    EXPECT_EQ(device()->pHandles, nullptr);
    plat::testing::take_reports();  // the runtime still holds the context it made
}

// The surfaces a list draws into stay busy until the chip has retired that list.
TEST_F(Direct3DContexts, ASurfaceIsBusyUntilTheListThatDrewItRetires) {
    ASSERT_TRUE(start_d3d());
    Dp2Writer w(sizeof(TLVertex));
    w.render_state(D3DRS_CULLMODE, D3DCULL_NONE).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    chip_.hang(0);
    ASSERT_EQ(draw(w, {tl(1, 1, 0, 0xFFFFFFFF), tl(9, 1, 0, 0xFFFFFFFF), tl(1, 9, 0, 0xFFFFFFFF)}).ddrval, D3D_OK);
    auto* o = static_cast<D3DSURFOBJ*>(pD3DLookupHandle(device(), dd_->directdraw_local(), target_->more.dwSurfaceHandle, 1));
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->flState & 1);
    EXPECT_FALSE(bD3DPrepareSurfaceLock(device(), &target_->local));
    chip_.release(0);
    EXPECT_TRUE(bSurfaceIdle(device(), o, QSF_PRIMARY | QSF_WAIT));
    EXPECT_TRUE(bD3DPrepareSurfaceLock(device(), &target_->local));
    EXPECT_FALSE(o->flState & 1);
}

// Without DMA memory the context writes into its scratch area and draws nothing; once memory is back
// the next list is taken and drawing goes on.
TEST_F(Direct3DContexts, ACommandListThatCannotBeHadLosesItsWorkAndIsAskedForAgain) {
    ASSERT_TRUE(start_d3d());
    QS_HCLIENT other;
    ASSERT_EQ(uQSRegisterClient(pdev(), &other, FALSE), QS_OK);
    std::vector<QSALLOCLIST> held;
    hold_all_lists(other, held);
    // The context's held list goes out with the first draw and stays in flight; no new one can be had.
    chip_.hang(0);
    EXPECT_EQ(quad(0xFF00FF00).ddrval, D3D_OK);
    EXPECT_NE(ctx()->cb.ulError, 0u);
    EXPECT_EQ(quad(0xFFFF0000).ddrval, D3D_OK);
    chip_.release(0);
    EXPECT_EQ(pixel(5, 5), 0xFF00FF00u);  // the second quad went nowhere
    give_back(held, held.size());
    EXPECT_EQ(quad(0xFF0000FF).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->cb.ulError, 0u);
    EXPECT_EQ(pixel(5, 5), 0xFF0000FFu);
    EXPECT_EQ(uQSUnregisterClient(other), QS_OK);
}

// Out of memory with the list before the last still in flight, the driver asks again while that list
// may retire; a chip that has stopped ends the asking with the failure within its answer time.
TEST_F(Direct3DContexts, AStoppedChipEndsTheWaitForACommandList) {
    ASSERT_TRUE(start_d3d());
    QS_HCLIENT other;
    ASSERT_EQ(uQSRegisterClient(pdev(), &other, FALSE), QS_OK);
    chip_.hang(0);
    EXPECT_EQ(quad(0xFF00FF00).ddrval, D3D_OK);
    ASSERT_EQ(ctx()->cb.ulError, 0u);
    // All but the unused tail of the list in hand, which a submission gives back, is taken.
    std::vector<QSALLOCLIST> held;
    hold_all_lists(other, held);
    hold_all_lists(other, held, pdev()->dDMABlockSize);
    const uint64_t before = sim::clock().now();
    EXPECT_EQ(quad(0xFFFF0000).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->cb.ulError, ULONG(QSERR_NO_DMA_MEMORY));
    EXPECT_LT(sim::clock().now() - before, 2 * sim::kTicksPerSecond);
    plat::testing::take_reports();  // the failed check of the wait
    chip_.release(0);
    EXPECT_EQ(pixel(5, 5), 0xFFFF0000u);
    give_back(held, held.size());
    EXPECT_EQ(quad(0xFF0000FF).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->cb.ulError, 0u);
    EXPECT_EQ(pixel(5, 5), 0xFF0000FFu);
    EXPECT_EQ(uQSUnregisterClient(other), QS_OK);
}

TEST_F(Direct3DContexts, SuspendClosesTheListsAndResumeOpensThemWithTheStateAgain) {
    ASSERT_TRUE(start_d3d());
    vD3DSuspend(device());
    EXPECT_EQ(ctx()->pcb, nullptr);
    Dp2Writer w(sizeof(TLVertex));
    w.render_state(D3DRS_ALPHAREF, 1);
    EXPECT_EQ(draw(w).ddrval, DDERR_SURFACELOST);
    plat::testing::take_reports();
    chip_.clear_packets(0);
    ASSERT_TRUE(bD3DResume(device()));
    ASSERT_NE(ctx()->pcb, nullptr);
    EXPECT_EQ(ctx()->cb.cdwBase, D3D_LIST_DWORDS - ctx()->cb.cdwFree);  // the state prologue
    EXPECT_GT(ctx()->cb.cdwBase, 20u);
    EXPECT_EQ(draw(w).ddrval, D3D_OK);
}

TEST_F(Direct3DContexts, ProfilingResetsTheEngineInTheContextsLastList) {
    std::vector<uint8_t> one{'1', 0, 0, 0};
    mp_.config().registry[u"HwProfiling"] = one;
    ASSERT_TRUE(start_d3d());
    ASSERT_EQ(device()->s.HwProfiling, 1u);
    chip_.clear_packets(0);
    ASSERT_EQ(dd_->destroy_context(context_), D3D_OK);
    context_ = nullptr;
    // The reset's words went out in the context's list, before it was given back.
    bool reset = false;
    for (const auto& p : chip_.packets(0))
        if (p.type == 0 && p.first_register == 0xC98 * 4 && p.body == std::vector<uint32_t>{0}) reset = true;
    EXPECT_TRUE(reset);
    EXPECT_TRUE(chip_.faults().empty());
}

}  // namespace
}  // namespace cordix::testing

namespace cordix::testing {
namespace {

TEST_F(Direct3DFixture, DirectDrawTellsTheLibraryOfKeysAndDepthFills) {
    ASSERT_TRUE(start_d3d());
    std::vector<plat::dx::Surface*> made;
    ASSERT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 8, 8), rgb(32, 0xFF0000, 0xFF00, 0xFF)), 1, made),
              DD_OK);
    ASSERT_EQ(dd_->create_surface_ex(made[0]), DD_OK);
    ASSERT_EQ(dd_->set_color_key(made[0], DDCKEY_SRCBLT, DDCOLORKEY{0x00FF00FF, 0x00FF00FF}), DD_OK);
    auto* o = static_cast<D3DSURFOBJ*>(pD3DLookupHandle(device(), dd_->directdraw_local(), made[0]->more.dwSurfaceHandle, 1));
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->bColorKeyed);
    EXPECT_EQ(o->dwColorKeyLow, 0x00FF00FFu);
    // A depth fill of the context's Z buffer makes the context send its Z state again.
    EXPECT_EQ(pD3DFindContextForSurface(device(), &z_->local, FALSE), ctx());
    EXPECT_EQ(pD3DFindContextForSurface(device(), &target_->local, TRUE), ctx());
    EXPECT_EQ(pD3DFindContextForSurface(device(), &made[0]->local, TRUE), nullptr);
    ctx()->flDirty = 0;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillDepth = 0x1234;
    ASSERT_EQ(dd_->blt(z_, nullptr, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx), DD_OK);
    EXPECT_TRUE(ctx()->flDirty & D3DDIRTY_ZSTENCIL);
}

}  // namespace
}  // namespace cordix::testing

namespace cordix::testing {
namespace {

// A context on the back buffer of a flipping chain draws, after each flip, into the memory the flip
// gave the back buffer: each frame lands in the buffer shown next, with no flip back in between.
TEST_F(Direct3DContexts, TheTargetFollowsTheMemoryEachFlipGivesIt) {
    ASSERT_TRUE(start_dd(1024, 768, 32, 60) && dd_->d3d_info());
    std::vector<plat::dx::Surface*> chain;
    ASSERT_EQ(dd_->create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE), 2, chain),
              DD_OK);
    ASSERT_EQ(dd_->create_surface_ex(chain[1]), DD_OK);
    ASSERT_EQ(dd_->create_context(chain[1], nullptr, 7, &context_), D3D_OK);
    const FLATPTR first = chain[1]->global.fpVidMem;
    auto frame = [&](DWORD colour) {
        plat::dx::Dp2Writer w(sizeof(TLVertex));
        w.clear(D3DCLEAR_TARGET, colour, 1.0f, 0, {{0, 0, 8, 8}});
        ASSERT_EQ(draw(w).ddrval, D3D_OK);
        ASSERT_EQ(dd_->flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
    };
    // The first pixel of what the display shows, read as the display reads it.
    auto shown = [&] {
        sim::clock().advance(sim::kTicksPerSecond / 30);
        const bool tiled = chip_.registers(0).peek(0x228) & 0x8000;
        const std::vector<uint8_t> px = chip_.read_surface(chip_.shown_offset(0), ULONG(chain[0]->global.lPitch), tiled, 1, 1, 4);
        return px.size() < 4 ? 0u : DWORD(px[0] | px[1] << 8 | px[2] << 16);
    };
    frame(0xFF112233);
    EXPECT_EQ(shown(), 0x112233u);
    EXPECT_NE(chain[1]->global.fpVidMem, first);
    frame(0xFF445566);
    EXPECT_EQ(shown(), 0x445566u);
    EXPECT_EQ(chain[1]->global.fpVidMem, first);
    frame(0xFF778899);
    EXPECT_EQ(shown(), 0x778899u);
    for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace cordix::testing
