// The DirectDraw surface callbacks through the platform's runtime: locks with and without waiting,
// flips that the display takes at the next vertical blank, the status questions, vertical blank and
// scan line, colour keys, and the refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "cordix/core/playframes.h"
#include "cordix/ddraw/blt.h"
#include "ddraw_fixture.h"
#include "nt/status.h"
#include "sim/clock.h"

namespace cordix::testing {
namespace {

using plat::dx::Surface;

class DirectDrawCallbacks : public DirectDrawFixture {
protected:
    void SetUp() override {
        DirectDrawFixture::SetUp();
        ASSERT_TRUE(start_dd());
    }
    std::vector<Surface*> chain() {
        std::vector<Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(desc(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX), 2, made), DD_OK);
        return made;
    }
    Surface* plain(DWORD caps = DDSCAPS_OFFSCREENPLAIN) {
        std::vector<Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(desc(caps, 64, 32), 1, made), DD_OK);
        return made.empty() ? nullptr : made[0];
    }
    static CH* ch(Surface* s) { return reinterpret_cast<CH*>(s->global.dwReserved1); }
    ULONG shown() { return chip_.shown_offset(0); }
};

TEST_F(DirectDrawCallbacks, AFlipIsShownAtTheNextVerticalBlankAndOutstandingUntilThen) {
    std::vector<Surface*> c = chain();
    ASSERT_EQ(c.size(), 2u);
    auto offset = [&](Surface* s) { return (ch(s)->ulPitchOffset << 10) - pdev()->AddressSpace[0]; };
    static DDBLTFX fill{};
    fill.dwSize = sizeof fill;
    struct Case {
        const char* name;
        bool ring;  // flips written into the command stream (blits queue behind them)
    } cases[] = {{"flips in the ring", true}, {"flips by register", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.ring) pdev()->flStatus |= STAT_RING_FLIPS;
        else pdev()->flStatus &= ~STAT_RING_FLIPS;
        sim::clock().advance(sim::kTicksPerSecond / 30);
        ASSERT_EQ(dd_->get_flip_status(c[0], DDGFS_ISFLIPDONE), DD_OK);
        // The runtime swaps the two surfaces' memory after each flip: the back buffer is always c[1].
        const ULONG target = offset(c[1]);
        ASSERT_NE(shown(), target);
        ASSERT_EQ(dd_->flip(c[0], c[1], 0), DD_OK);
        EXPECT_EQ(pdev()->ulDisplayOffset[0], target);
        EXPECT_TRUE(pdev()->flStatus & STAT_FLIP_PENDING);
        // Before the display has taken the offset the flip is outstanding for its status and for
        // the next flip; a blit waits for it only where nothing orders it behind the flip.
        EXPECT_NE(shown(), target);
        EXPECT_EQ(dd_->get_flip_status(c[0], DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
        EXPECT_EQ(dd_->blt(c[0], nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fill), k.ring ? DD_OK : DDERR_WASSTILLDRAWING);
        EXPECT_EQ(dd_->flip(c[0], c[1], 0), DDERR_WASSTILLDRAWING);
        EXPECT_TRUE(printed("Outstanding Flip Pending"));
        // The runtime's wait spins on the clock until the display shows the target.
        EXPECT_EQ(dd_->flip(c[0], c[1], DDFLIP_WAIT), DD_OK);
        EXPECT_EQ(shown(), target);
        EXPECT_EQ(dd_->get_flip_status(c[0], DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
        sim::clock().advance(sim::kTicksPerSecond / 30);
        EXPECT_EQ(dd_->get_flip_status(c[0], DDGFS_ISFLIPDONE), DD_OK);
        EXPECT_FALSE(pdev()->flStatus & STAT_FLIP_PENDING);
        EXPECT_EQ(shown(), pdev()->ulDisplayOffset[0]);
    }
    PM4_IDLE(hw());
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    EXPECT_TRUE(plat::dx::errors().empty()) << plat::dx::errors().front();
}

TEST_F(DirectDrawCallbacks, NoVsyncFlippingTouchesTheControlRegisterOnlyOnAChange) {
    std::vector<Surface*> c = chain();
    ASSERT_EQ(c.size(), 2u);
    ASSERT_EQ(dd_->flip(c[0], c[1], DDFLIP_NOVSYNC | DDFLIP_WAIT), DD_OK);
    EXPECT_TRUE(pdev()->flStatus & STAT_FLIP_NO_VSYNC);
    EXPECT_TRUE(chip_.registers(0).peek(0x228) & 0x10000);
    chip_.registers(0).poke(0x228, chip_.registers(0).peek(0x228) & ~0x10000u);  // a change would be seen
    ASSERT_EQ(dd_->flip(c[0], c[1], DDFLIP_NOVSYNC | DDFLIP_WAIT), DD_OK);
    EXPECT_FALSE(chip_.registers(0).peek(0x228) & 0x10000);
    chip_.registers(0).poke(0x228, chip_.registers(0).peek(0x228) | 0x10000u);
    ASSERT_EQ(dd_->flip(c[0], c[1], DDFLIP_WAIT), DD_OK);
    EXPECT_FALSE(pdev()->flStatus & STAT_FLIP_NO_VSYNC);
    EXPECT_FALSE(chip_.registers(0).peek(0x228) & 0x10000);
}

TEST_F(DirectDrawCallbacks, LocksWaitForTheEngineOnlyWhenAsked) {
    Surface* s = plain();
    ASSERT_TRUE(s);
    void* p = nullptr;
    // A local surface is left to the runtime's own address.
    ASSERT_EQ(dd_->lock(s, nullptr, 0, &p), DD_OK);
    EXPECT_EQ(dd_->unlock(s), DD_OK);
    // A busy engine: without the wait flag the lock answers at once; with it the lock waits, bounded
    // by the chip's answer time, and goes on once the engine is idle.
    chip_.hang(0);
    DD_LOCKDATA data{};
    data.lpDD = dd_->directdraw();
    data.lpDDSurface = &s->local;
    EXPECT_EQ(DdLock(&data), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(data.ddRVal, DDERR_WASSTILLDRAWING);
    EXPECT_TRUE(printed("DDLock: Engine Busy"));
    data.dwFlags = DDLOCK_WAIT;
    EXPECT_EQ(DdLock(&data), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(data.ddRVal, DDERR_WASSTILLDRAWING);
    EXPECT_TRUE(printed("DDLock: Wait"));
    chip_.release(0);
    EXPECT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
    EXPECT_EQ(dd_->unlock(s), DD_OK);
}

TEST_F(DirectDrawCallbacks, AnAgpLockIsTheDriversMappingWithTheRectangleAdded) {
    DDSURFACEDESC d = with_format(desc(DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM, 64, 64), rgb(32, 0xFF0000, 0xFF00, 0xFF));
    std::vector<Surface*> made;
    ASSERT_EQ(dd_->create_surfaces(d, 1, made), DD_OK);
    CH* pch = ch(made[0]);
    ASSERT_TRUE(pch->flags & CH_NONLOCAL);
    const RECTL r{3, 5, 10, 9};
    void* p = nullptr;
    ASSERT_EQ(dd_->lock(made[0], &r, 0, &p), DD_OK);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(p), pch->pvUser + 5 * pch->lPitch + 3 * 4);
    EXPECT_EQ(dd_->unlock(made[0]), DD_OK);
}

TEST_F(DirectDrawCallbacks, VerticalBlankAndScanLineFollowTheDisplay) {
    bool in = false;
    ASSERT_EQ(dd_->wait_for_vertical_blank(DDWAITVB_BLOCKBEGIN), DD_OK);
    ASSERT_EQ(dd_->wait_for_vertical_blank(DDWAITVB_I_TESTVB, &in), DD_OK);
    EXPECT_TRUE(in);
    DWORD line = 0;
    EXPECT_EQ(dd_->get_scan_line(&line), DDERR_VERTICALBLANKINPROGRESS);
    ASSERT_EQ(dd_->wait_for_vertical_blank(DDWAITVB_BLOCKEND), DD_OK);
    ASSERT_EQ(dd_->wait_for_vertical_blank(DDWAITVB_I_TESTVB, &in), DD_OK);
    EXPECT_FALSE(in);
    ASSERT_EQ(dd_->get_scan_line(&line), DD_OK);
    EXPECT_GT(line, 0u);
    EXPECT_LT(line, sim::cordix::Chip::kFrameLines);
    EXPECT_EQ(dd_->wait_for_vertical_blank(0x40), DDERR_UNSUPPORTED);
    EXPECT_TRUE(printed("DdWaitForVerticalBlk - Not Handled"));
    // A display that never blanks: the wait gives up after the chip's answer time instead of hanging.
    chip_.hold_vblank(true);
    EXPECT_EQ(dd_->wait_for_vertical_blank(DDWAITVB_BLOCKBEGIN), DD_OK);
    EXPECT_TRUE(printed("DdWaitForVerticalBlank - the display does not move"));
}

TEST_F(DirectDrawCallbacks, RefusalsAndStatus) {
    Surface* a = plain();
    Surface* b = plain();
    ASSERT_TRUE(a && b);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    struct Case {
        const char* name;
        DWORD flags;
        DWORD rop;
        HRESULT want;
    } cases[] = {
        {"a raster operation other than copy, blackness and whiteness", DDBLT_ROP, 0x00660046, E_NOTIMPL},
        {"neither fill nor raster operation", 0, 0, E_NOTIMPL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fx.dwROP = c.rop;
        DD_BLTDATA data{};
        data.lpDDDestSurface = &b->local;
        data.lpDDSrcSurface = &a->local;
        data.rDest = data.rSrc = {0, 0, 64, 32};
        data.dwFlags = c.flags;
        data.bltFX = fx;
        data.lpDD = dd_->directdraw();
        EXPECT_EQ(DdBlt(&data), DDHAL_DRIVER_NOTHANDLED);
        EXPECT_EQ(data.ddRVal, c.want);
    }
    // Rectangles reaching outside their surfaces are cut before any address is formed.
    DD_BLTDATA data{};
    data.lpDD = dd_->directdraw();
    data.lpDDDestSurface = &b->local;
    data.lpDDSrcSurface = &a->local;
    data.rDest = {-100, -5, 5000, 20};
    data.rSrc = {-100, -5, 5000, 20};
    data.dwFlags = DDBLT_ROP;
    data.bltFX.dwROP = 0x00CC0020;
    EXPECT_EQ(DdBlt(&data), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(data.ddRVal, DD_OK);
    EXPECT_EQ(data.rDest.left, 0);
    EXPECT_EQ(data.rDest.right, 64);
    data.rDest = {0, 0, 100, 100};  // a stretch outside the surface
    data.rSrc = {0, 0, 10, 10};
    EXPECT_EQ(DdBlt(&data), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(data.ddRVal, DDERR_INVALIDRECT);
    // A surface whose record names a smaller block than its size (a flip between surfaces of
    // different chains leaves one behind) is drawn within that block only.
    std::vector<Surface*> prim;
    ASSERT_EQ(dd_->create_surfaces(desc(DDSCAPS_PRIMARYSURFACE), 1, prim), DD_OK);
    std::swap(prim[0]->global.dwReserved1, a->global.dwReserved1);
    data.lpDDDestSurface = &prim[0]->local;
    data.lpDDSrcSurface = nullptr;
    data.rDest = {0, 0, 1024, 768};
    data.dwFlags = DDBLT_COLORFILL;
    data.bltFX.dwFillColor = 0x123456;
    EXPECT_EQ(DdBlt(&data), DDHAL_DRIVER_HANDLED);
    EXPECT_EQ(data.rDest.right, 64);
    EXPECT_EQ(data.rDest.bottom, 32);
    std::swap(prim[0]->global.dwReserved1, a->global.dwReserved1);
    PM4_IDLE(hw());
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    EXPECT_EQ(dd_->get_blt_status(b, DDGBS_ISBLTDONE), DD_OK);
    EXPECT_EQ(dd_->set_color_key(b, DDCKEY_SRCBLT, DDCOLORKEY{1, 1}), DD_OK);
}

}  // namespace
}  // namespace cordix::testing

namespace cordix::testing {
namespace {

TEST_F(DirectDrawCallbacks, PlayFramesCountFlipsButNotClearsAndCaptureThePrimaryAtZero) {
    // A smaller display, so that the capture target fits beside the flipping chain.
    dd_.reset();
    device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
    ASSERT_TRUE(start_dd(640, 480, 8));
    ULONG* pf = pdev()->aulPlayFrames;
    pf[PF_FLAGS] = PLAYFRAMES_ARM_TARGET | 0x10000 | PLAYFRAMES_START_PENDING;
    pf[PF_COUNTDOWN] = 2;
    std::vector<Surface*> target;
    ASSERT_EQ(dd_->create_surfaces(desc(DDSCAPS_OFFSCREENPLAIN, 640, 480), 1, target), DD_OK);
    EXPECT_EQ(pf[PF_CAPTURE_TARGET], static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(&target[0]->local)));
    EXPECT_FALSE(pf[PF_FLAGS] & PLAYFRAMES_ARM_TARGET);
    std::vector<Surface*> c = chain();
    ASSERT_EQ(c.size(), 2u);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x00336699;
    fx.dwROP = 0x00CC0020;
    // A frame that only fills is not counted.
    ASSERT_EQ(dd_->blt(c[1], nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    ASSERT_EQ(dd_->flip(c[0], c[1], DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(pf[PF_COUNTDOWN], 2u);
    EXPECT_FALSE(pf[PF_FLAGS] & PLAYFRAMES_START_PENDING);
    const RECTL r{0, 0, 64, 32};
    Surface* sprite = plain();
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(dd_->blt(c[1], &r, sprite, &r, DDBLT_ROP | DDBLT_WAIT, &fx), DD_OK);
        ASSERT_EQ(dd_->flip(c[0], c[1], DDFLIP_WAIT), DD_OK);
    }
    EXPECT_EQ(pf[PF_COUNTDOWN], 0u);
    EXPECT_TRUE(pf[PF_FLAGS] & PLAYFRAMES_CAPTURED);
    EXPECT_NE(pf[PF_END] | pf[PF_END + 1], 0u);
    PM4_IDLE(hw());
    CH* pchPrim = pdev()->pdsurfScreen->pch;
    CH* pchTarget = ch(target[0]);
    for (ULONG y : {0u, 100u, 479u})
        EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(static_cast<ULONG_PTR>(pchTarget->pjLinear + y * pchTarget->lPitch)),
                              reinterpret_cast<void*>(static_cast<ULONG_PTR>(pchPrim->pjLinear + y * pchPrim->lPitch)), 640 * pchPrim->cjPixel),
                  0)
            << "row " << y;
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

}  // namespace
}  // namespace cordix::testing
