// Flip, GetFlipStatus and WaitForVerticalBlank: the start registers each kind of flip writes, the
// flip records that hold a flip pending for a frame, and the flipped chain on the shown frame.
#include "ddraw_fixture.h"

#include "sim/clock.h"

namespace fenwyr::testing {
namespace {

// Tests call chain() first and then flip front_ and back_. A flip swaps the memory behind the two
// surfaces while the pointers stay, so an address needed later has to be read before the flip, or
// from the other surface after it.
class DDFlip : public DirectDrawFixture {
protected:
    // A primary chain of the front and `back` buffers in the current mode.
    void chain(ULONG width, ULONG height, ULONG bpp, DWORD back = 1) {
        // The helper returns void because the ASSERT macros need a function without a result.
        ASSERT_TRUE(start_dd(width, height, bpp));
        DDSURFACEDESC d = plat::dx::describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
        d.dwFlags |= DDSD_BACKBUFFERCOUNT;
        d.dwBackBufferCount = back;
        // The back-buffer count leaves out the front buffer, so a chain with one back buffer
        // creates two surfaces.
        ASSERT_EQ(dd_->create_surfaces(d, back + 1, made_), DD_OK);
        front_ = made_[0], back_ = made_[1];
        // Setting up the mode and the surfaces may send commands of its own; clearing them leaves
        // each test with just the words of its flips.
        chip_.clear_commands();
    }
    // Lets a frame go by on the virtual clock.
    void frame() { sim::clock().advance(sim::kTicksPerSecond / 30); }
    // The whole chain in order, front buffer first. front_ and back_ are shortcuts into it, and
    // longer chains reach their further buffers through it.
    std::vector<plat::dx::Surface*> made_;
    plat::dx::Surface *front_ = nullptr, *back_ = nullptr;
};

TEST_F(DDFlip, ASynchronisedFlipLoadsTheStartAndStaysPendingForAFrame) {
    chain(640, 480, 8);
    // Taken before the flip, because afterwards back_ stands for the memory that was shown until
    // then.
    ULONG target = ulDisplayAddress(pdev(), &back_->global);
    ASSERT_NE(target, 0u);
    EXPECT_EQ(dd_->flip(front_, back_, 0), DD_OK);
    EXPECT_EQ(chip_.engine_register(0xB0), target);
    EXPECT_EQ(pdev()->ulStartB0, target);
    EXPECT_EQ(dd_->get_flip_status(front_, DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
    // A second synchronised flip is turned away while the first is pending, so the start is not
    // overwritten before it has been shown.
    EXPECT_EQ(dd_->flip(front_, back_, 0), DDERR_WASSTILLDRAWING);
    frame();
    EXPECT_EQ(dd_->get_flip_status(front_, DDGFS_ISFLIPDONE), DD_OK);
    // The same call goes the other way now: the memory was swapped, so back_ holds the first
    // buffer, whose start is 0.
    EXPECT_EQ(dd_->flip(front_, back_, 0), DD_OK);
    EXPECT_EQ(chip_.engine_register(0xB0), 0u);  // back at the first buffer
}

TEST_F(DDFlip, TheChipShowsTheFlippedBuffer) {
    chain(640, 480, 8);
    // Lock hands out addresses in the process view, so the video memory has to be mapped and the
    // view set before the buffer can be painted.
    FLATPTR view = dd_->map_memory(true);
    ASSERT_NE(view, 0u);
    dd_->set_process_view(view);
    void* a = nullptr;
    ASSERT_EQ(dd_->lock(back_, nullptr, 0, &a), DD_OK);
    // Rows are stepped by the surface's pitch, which may be wider than the 640 bytes painted. Rows
    // 0 to 239 get index 7 and the rest index 9, so the two checks below can tell top from bottom.
    for (int y = 0; y < 480; ++y) std::memset(static_cast<BYTE*>(a) + y * back_->global.lPitch, y < 240 ? 7 : 9, 640);
    ASSERT_EQ(dd_->unlock(back_), DD_OK);
    // In 8 bpp the frame shows palette colours, hence 7 is made red and 9 blue.
    chip_.set_dac(7, 0xFF, 0, 0);
    chip_.set_dac(9, 0, 0, 0xFF);
    ASSERT_EQ(dd_->flip(front_, back_, 0), DD_OK);
    sim::scanout::Frame f = mp_.frame();
    ASSERT_EQ(f.width, 640u);
    EXPECT_EQ(f.at(10, 10), 0xFF0000u);
    EXPECT_EQ(f.at(600, 470), 0x0000FFu);
    dd_->map_memory(false, view);
}

TEST_F(DDFlip, WithTheChipsFlipStatusTheStartIsFenced) {
    mp_.config() = overlay_config(DRV_FLIP_STATUS);
    chain(640, 480, 8);
    ASSERT_EQ(dd_->flip(front_, back_, 0), DD_OK);
    std::vector<uint32_t> w = chip_.words();
    ULONG A = ulDisplayAddress(pdev(), &front_->global);  // the runtime swapped the memory
    // The whole command stream is compared, so the words around the start address must be there in
    // this order and nothing else may be sent.
    EXPECT_EQ(w, (std::vector<uint32_t>{0xC0030000, 0x960100B0, A, 0xA0400000}));
}

TEST_F(DDFlip, OneBackBufferWithoutVsyncAlternatesThePairAndTheSingleStart) {
    chain(640, 480, 8);
    // Both addresses are kept from before the first flip; the front and back surfaces change
    // places twice in this test.
    ULONG back = ulDisplayAddress(pdev(), &back_->global), front = ulDisplayAddress(pdev(), &front_->global);
    ASSERT_EQ(dd_->flip(front_, back_, DDFLIP_NOVSYNC), DD_OK);
    EXPECT_EQ(chip_.engine_register(0xB1), back);
    EXPECT_EQ(chip_.engine_register(0xB0), front | 0x6000000);
    sim::scanout::Frame f = mp_.frame();  // the model shows the second buffer
    (void)f;
    // No frame has gone by since the first flip, yet this one is accepted: DDFLIP_NOVSYNC does not
    // wait for the pending one.
    ASSERT_EQ(dd_->flip(front_, back_, DDFLIP_NOVSYNC), DD_OK);
    // The target's record now carries the alternate: a single start with the first-buffer bit.
    EXPECT_EQ(chip_.engine_register(0xB0), front | 0x4000000);
}

TEST_F(DDFlip, LongerChainsWithoutVsyncCycleTheStartControlBits) {
    chain(640, 480, 8, 2);
    plat::dx::Surface* third = made_[2];
    // Three patterns taken in turn, so the fourth flip must come back to the first.
    ULONG expected[] = {0x60000000, 0xB0000000, 0xD0000000, 0x60000000};
    for (ULONG bits : expected) {
        // Read anew on every pass, because the flip before it swapped the memory of the surfaces.
        ULONG A = ulDisplayAddress(pdev(), &back_->global);
        ASSERT_EQ(dd_->flip(front_, back_, DDFLIP_NOVSYNC), DD_OK);
        EXPECT_EQ(chip_.engine_register(0xB0), A | bits);
        std::swap(back_, third);  // the next flip shows the other back buffer
    }
    // Every unsynchronised flip posted a tag first.
    size_t tags = 0;
    // The top byte of a command word tells a tag, 0x98, from the other commands; four flips must
    // leave four of them.
    for (uint32_t w : chip_.words()) tags += w >> 24 == 0x98;
    EXPECT_EQ(tags, 4u);
}

TEST_F(DDFlip, AFlipWhileSurfacesAreLostAnswersOkAndShowsNothingNew) {
    chain(640, 480, 8);
    // The application gets its OK and finds out about the loss in the usual way, while the chip
    // keeps the start it had.
    pdev()->flRenderTargetLost = 1;
    EXPECT_EQ(dd_->flip(front_, back_, 0), DD_OK);
    EXPECT_TRUE(chip_.words().empty());
}

TEST_F(DDFlip, AFlipWithNothingToFlipReportsAnError) {
    chain(640, 480, 8);
    EXPECT_EQ(dd_->flip(front_, front_, 0), DDERR_NOTFLIPPABLE);
    EXPECT_TRUE(chip_.words().empty());
    // The target stays null in this direct call. The driver still has to answer as handled and put
    // the error in ddRVal, or the runtime would take the flip as not dealt with.
    DD_FLIPDATA d{};
    d.lpDD = dd_->directdraw();
    d.lpSurfCurr = &front_->local;
    EXPECT_EQ(Flip(&d), DWORD{DDHAL_DRIVER_HANDLED});
    EXPECT_EQ(d.ddRVal, DDERR_NOTFLIPPABLE);
}

TEST_F(DDFlip, AnOverlayFlipOfASurfaceNotShownWritesNothingButIsPending) {
    chain(640, 480, 8);
    DDPIXELFORMAT pf = fourcc_format(MAKEFOURCC('Y', 'U', 'Y', '2'));
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 64, 64);
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat = pf;
    mp_.config() = overlay_config();
    // The device is already running, so the changed configuration alone comes too late; the driver
    // flag is set by hand to let the overlay surfaces be created.
    pdev()->flDriver |= DRV_OVERLAY;
    std::vector<plat::dx::Surface*> ov;
    ASSERT_EQ(dd_->create_surfaces(d, 2, ov), DD_OK);
    chip_.clear_commands();
    EXPECT_EQ(dd_->flip(ov[0], ov[1], 0), DD_OK);
    EXPECT_TRUE(loads().empty());
    // The flip is recorded although no register was loaded, so an application that polls sees the
    // same timing whether its overlay is shown or not.
    EXPECT_EQ(dd_->get_flip_status(ov[0], DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
}

TEST_F(DDFlip, AShownOverlayFlipsToTheTargetWithItsField) {
    chain(640, 480, 8);
    mp_.config() = overlay_config();
    pdev()->flDriver |= DRV_OVERLAY;
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 64, 64);
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat = fourcc_format(MAKEFOURCC('Y', 'U', 'Y', '2'));
    std::vector<plat::dx::Surface*> ov;
    ASSERT_EQ(dd_->create_surfaces(d, 2, ov), DD_OK);
    // The overlay is marked as shown by hand, without UpdateOverlay, so the only registers loaded
    // are those of the flip.
    pdev()->fpOverlayCurrent = static_cast<ULONG>(ov[0]->global.fpVidMem);
    pdev()->flStatus |= STAT_OVERLAY_VISIBLE;
    chip_.clear_commands();
    ULONG target = static_cast<ULONG>(ov[1]->global.fpVidMem);
    ASSERT_EQ(dd_->flip(ov[0], ov[1], DDFLIP_ODD), DD_OK);
    EXPECT_EQ(pdev()->fpOverlayCurrent, target);
    // The odd field begins one line down, so the start is the target plus one pitch.
    EXPECT_EQ(chip_.engine_register(0xB4), target + static_cast<ULONG>(ov[1]->global.lPitch));
    EXPECT_EQ(chip_.engine_register(0xB9), 0xE000E000u);
    // Set by hand above and so cleared by hand, before the teardown can act on a window that was
    // never set up.
    pdev()->flStatus &= ~STAT_OVERLAY_VISIBLE;
}

TEST_F(DDFlip, CanFlipAsksTheEngineAndIsFlipDoneDoesNot) {
    chain(640, 480, 8);
    // The engine is held busy with no flip pending. DDGFS_CANFLIP must then refuse, while
    // DDGFS_ISFLIPDONE looks at the flip record alone and answers OK.
    chip_.hold(0);
    EXPECT_EQ(dd_->get_flip_status(front_, DDGFS_CANFLIP), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(dd_->get_flip_status(front_, DDGFS_ISFLIPDONE), DD_OK);
    chip_.release();
    EXPECT_EQ(dd_->get_flip_status(front_, DDGFS_CANFLIP), DD_OK);
}

TEST_F(DDFlip, TheMotionCompensationTrackerKeepsTheSurfaceAndTheFlipItsResult) {
    chain(640, 480, 8);
    EXPECT_TRUE(bMoCompTrackSurface(pdev(), &back_->local));
    EXPECT_EQ(pdev()->psurfMoCompShown, &back_->local);
    chip_.hold(0);
    EXPECT_TRUE(bEngineBusy(pdev()));
    chip_.release();
    EXPECT_FALSE(bEngineBusy(pdev()));
}

TEST_F(DDFlip, WaitForVerticalBlankHandlesTheTestAndBothBlocks) {
    chain(640, 480, 8);
    bool in = false;
    // Stopping the display inside or outside the retrace makes the one-shot test repeatable; on a
    // running display the answer would depend on the moment of the call.
    chip_.stop_display(true);
    EXPECT_EQ(dd_->wait_for_vertical_blank(DDWAITVB_I_TESTVB, &in), DD_OK);
    EXPECT_TRUE(in);
    chip_.stop_display(false);
    EXPECT_EQ(dd_->wait_for_vertical_blank(DDWAITVB_I_TESTVB, &in), DD_OK);
    EXPECT_FALSE(in);
    // The blocking waits need a moving display, since they return only once the retrace begins or
    // ends.
    chip_.run_display();
    EXPECT_EQ(dd_->wait_for_vertical_blank(DDWAITVB_BLOCKBEGIN), DD_OK);
    EXPECT_TRUE(chip_.in_retrace());
    EXPECT_EQ(dd_->wait_for_vertical_blank(DDWAITVB_BLOCKEND), DD_OK);
    EXPECT_FALSE(chip_.in_retrace());
    DD_WAITFORVERTICALBLANKDATA w{};
    w.lpDD = dd_->directdraw();
    w.dwFlags = DDWAITVB_BLOCKBEGINEVENT;
    // A marker value: an event wait the driver doesn't handle must leave the result field as it
    // was.
    w.ddRVal = 77;
    EXPECT_EQ(WaitForVerticalBlank(&w), DWORD{DDHAL_DRIVER_NOTHANDLED});
    EXPECT_EQ(w.ddRVal, 77);
}

}  // namespace
}  // namespace fenwyr::testing
