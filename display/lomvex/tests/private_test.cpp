// The maker's own decoding protocol on the real orvane: slots handed out by locking the bitstream
// surface, the RenderMoComp bits that steer the engine, and the sub-picture layer's palette,
// buffers, scaler and source offsets.
#include <vector>

#include "lomvex/ddraw/dd.h"
#include "mocomp_fixture.h"

namespace lomvex::testing {
namespace {

constexpr DWORD kFourCCAgpm = 0x4D504741, kFourCCSubf = 0x46425553;
constexpr ULONG kMarked = 0xFEFEFEFE;

class Private : public MoComp {
protected:
    explicit Private(USHORT device = 0x7C05) : MoComp(device) {}
    void TearDown() override {
        if (agp_) bFreeAGPBuffer(pdev(), &agp_);
        MoComp::TearDown();
    }
    // A private decoder on a 720 x 480 picture, its buffers sized, and a bitstream surface of four
    // slots in AGP memory that the engine can fetch.
    void open() {
        begin();
        guids();
        DD_GETMOCOMPCOMPBUFFDATA b{};
        b.lpDD = &local_;
        GUID g = kPrivateMoComp;
        b.lpGuid = &g;
        b.dwWidth = 720, b.dwHeight = 480;
        mc_.GetMoCompBuffInfo(&b);
        ASSERT_EQ(b.ddRVal, DD_OK);
        ASSERT_EQ(create(kPrivateMoComp), DD_OK);
        cbSlot_ = gMoComp.pool.cbSlot;
        ASSERT_GT(cbSlot_, 0u);
        ASSERT_TRUE(bAllocAGPBuffer(pdev(), (4 * cbSlot_ + 4095) / 4096, &agp_));
        bits_.fpVidMem = agp_->ulVirtual;
        bits_.wWidth = 1024;
        bits_.wHeight = 4 * cbSlot_ / 1024;
        bits_.fpHeapOffset = agp_->ulPhysical - static_cast<ULONG>(pdev()->fpGartDev[1]);
        bits_.ddpfSurface.dwFlags = DDPF_FOURCC;
        bits_.ddpfSurface.dwFourCC = kFourCCAgpm;
        bitsLocal_.lpGbl = &bits_;
        bitsLocal_.dwFlags = DDRAWISURF_HASPIXELFORMAT;
        sub_.fpVidMem = 0x300000;
        subLocal_.lpGbl = &sub_;
        ddGlobal_.dhpdev = pdev();
    }
    HRESULT lock() {
        DD_LOCKDATA d{};
        d.lpDD = &ddGlobal_;
        d.lpDDSurface = &bitsLocal_;
        DdLock(&d);
        return d.ddRVal;
    }
    ULONG slot_of_surface() const { return (static_cast<ULONG>(bits_.fpVidMem) - agp_->ulVirtual) / cbSlot_; }
    HRESULT render(DWORD fn, const void* input = nullptr, DWORD size = 0) {
        DDMCBUFFERINFO info{sizeof info, &subLocal_, 0, 0, nullptr};
        DD_RENDERMOCOMPDATA r{&mocomp_, 1, &info, fn, const_cast<void*>(input), size, nullptr, 0, 0x1234};
        mc_.RenderMoComp(&r);
        return r.ddRVal;
    }
    // Palette entries as AYUV samples: byte 1 Y, byte 2 Cb, byte 3 Cr.
    static std::vector<BYTE> palette(UCHAR y = 235) {
        std::vector<BYTE> p(64);
        for (int i = 0; i < 16; ++i) p[4 * i + 1] = y, p[4 * i + 2] = p[4 * i + 3] = 128;
        return p;
    }
    UCHAR video(UCHAR index) { return jVideoRead(pdev(), index); }
    ULONG sub_address() { return (video(0x33) | video(0x34) << 8 | (video(0x35) & 0x3F) << 16) << 4; }

    ULONG cbSlot_ = 0;
    VIDEO_AGP_BUFFER* agp_ = nullptr;
    DD_DIRECTDRAW_GLOBAL ddGlobal_{};
    DD_SURFACE_GLOBAL bits_{}, sub_{};
    DD_SURFACE_LOCAL bitsLocal_{}, subLocal_{};
};

// ---- slots by lock

TEST_F(Private, ALockHandsOutTheFirstSlotNeitherBusyNorQueued) {
    struct Case {
        ULONG busy;
        int locks_before;  // slots queued by earlier locks
        HRESULT hr;
        ULONG slot;
    } cases[] = {{0x00, 0, DD_OK, 0}, {0x03, 0, DD_OK, 2}, {0x00, 1, DD_OK, 1}, {0x02, 1, DD_OK, 2},
                 {0x01, 1, DD_OK, 1}, {0x0F, 0, DDERR_WASSTILLDRAWING, 0}, {0x0E, 1, DDERR_WASSTILLDRAWING, 0}};
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busy * 10 + c.locks_before);
        gMoComp.cQueuedSlots = 0;
        set_reg(kSlotBusy, 0);
        for (int i = 0; i < c.locks_before; ++i) ASSERT_EQ(lock(), DD_OK);
        set_reg(kSlotBusy, c.busy);
        EXPECT_EQ(lock(), c.hr);
        if (c.hr != DD_OK) continue;
        EXPECT_EQ(slot_of_surface(), c.slot);
        EXPECT_EQ(gMoComp.aQueuedSlot[gMoComp.cQueuedSlots - 1], c.slot);
        EXPECT_EQ(gMoComp.aPrivateSlot[c.slot].ulEngineAddress, agp_->ulPhysical + c.slot * cbSlot_);
    }
    // The DirectX VA pool, whose slots are sized otherwise, is left alone.
    for (const BITSTREAMSLOT& s : gBitstreamPool.aBitstreamSlot) EXPECT_EQ(s.ulLinearAddress, 0u);
}

TEST_F(Private, AFullQueueIsDroppedAfterTwentyRefusedLocks) {
    open();
    set_reg(kSlotBusy, 0);
    ASSERT_EQ(lock(), DD_OK);
    ASSERT_EQ(lock(), DD_OK);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(lock(), DDERR_WASSTILLDRAWING) << i;
    EXPECT_EQ(lock(), DD_OK);
    EXPECT_EQ(gMoComp.cQueuedSlots, 1u);
    EXPECT_EQ(slot_of_surface(), 0u);
    // Refusals before the queue emptied do not count towards the next full queue.
    ASSERT_EQ(lock(), DD_OK);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(lock(), DDERR_WASSTILLDRAWING) << i;
    ASSERT_EQ(render(1), DD_OK);
    ASSERT_EQ(gMoComp.cQueuedSlots, 0u);
    set_reg(kSlotBusy, 0);
    ASSERT_EQ(lock(), DD_OK);
    ASSERT_EQ(lock(), DD_OK);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(lock(), DDERR_WASSTILLDRAWING) << i;
    EXPECT_EQ(lock(), DD_OK);
}

// Destroying the decoder takes what it showed off the screen: the graphic, its source offsets and
// the decoder's display path.
TEST_F(Private, TheStopTakesTheSubPictureAndTheDecoderDisplayDown) {
    open();
    const std::vector<BYTE> p = palette();
    ASSERT_EQ(render(1u << 16, p.data(), DWORD(p.size())), DD_OK);
    const ULONG show = 0x80000000u | 1u << 30;
    ASSERT_EQ(render(1u << 17 | 1u << 19, &show, sizeof show), DD_OK);
    ASSERT_EQ(video(0x3D) & 0x40, 0x40);
    ASSERT_EQ(video(0x32) & 0x40, 0x40);
    vSetSourceOffset(pdev(), 64, 10);
    ASSERT_NE(video(0x36) | video(0x13), 0);
    ASSERT_EQ(destroy(), DD_OK);
    EXPECT_EQ(video(0x3D) & 0x40, 0);
    EXPECT_EQ(video(0x32) & 0x40, 0);
    EXPECT_EQ(video(0x36) | video(0x37) | video(0x13) | video(0x14), 0);
    EXPECT_EQ(gMoComp.bSubPictureShown | gMoComp.bDecoderDisplay | gMoComp.bSourceOffset, 0u);
}

TEST_F(Private, TheSurfaceGetsItsOwnAddressBackWhenDestroyed) {
    open();
    const FLATPTR own = bits_.fpVidMem;
    set_reg(kSlotBusy, 0x01);
    ASSERT_EQ(lock(), DD_OK);
    EXPECT_EQ(bits_.dwReserved1, kMarked);
    EXPECT_EQ(bits_.fpVidMem, own + cbSlot_);
    DD_DESTROYSURFACEDATA d{};
    d.lpDD = &ddGlobal_;
    d.lpDDSurface = &bitsLocal_;
    DdDestroySurface(&d);
    EXPECT_EQ(bits_.fpVidMem, own);
}

TEST_F(Private, LocksAreRefusedWithoutADecoderOrWithASurfaceTooSmallForTheSlots) {
    open();
    bits_.wHeight -= 1;
    EXPECT_EQ(lock(), E_INVALIDARG);
    EXPECT_NE(bits_.dwReserved1, kMarked);
    bits_.wHeight += 1;
    destroy();
    EXPECT_EQ(lock(), E_INVALIDARG);
}

// A slot the application filled reaches the engine at submission and is decoded.
TEST_F(Private, SubmissionHandsTheQueuedSlotToTheEngine) {
    open();
    DD_SURFACE_GLOBAL g{};
    g.fpVidMem = 0x100000;
    DD_SURFACE_LOCAL s{};
    s.lpGbl = &g;
    DD_BEGINMOCOMPFRAMEDATA b{&mocomp_, &s, 0, nullptr, 0, nullptr, 0};
    mc_.BeginMoCompFrame(&b);
    ASSERT_EQ(b.ddRVal, DD_OK);
    set_reg(kSlotBusy, 0);
    ASSERT_EQ(lock(), DD_OK);
    // An intra frame of one macroblock without coefficients, into surface 0, picture counter 5.
    BYTE* slot = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(bits_.fpVidMem));
    std::fill(slot, slot + 32, 0);
    slot[0] = 1, slot[1] = 3, slot[13] = 5;
    slot[16 + 2] = 1;
    std::fill(pdev()->pjVideoRam + 0x100000, pdev()->pjVideoRam + 0x100010, 0xAB);
    EXPECT_EQ(render(0x00000001), DD_OK);
    EXPECT_EQ(gMoComp.cQueuedSlots, 0u);
    EXPECT_EQ(adapter().decoder().pictures(), 1u);
    EXPECT_EQ(adapter().decoder().faults(), std::vector<std::string>{});
    EXPECT_EQ(reg(kFinished) >> 12 & 15, 5u);
    EXPECT_NE(pdev()->pjVideoRam[0x100000], 0xAB);
}

// ---- RenderMoComp's bits

TEST_F(Private, TheModeBitsSwitchTheEngineAndTheDisplayBitFollowsTheInput) {
    open();
    EXPECT_EQ(reg(0x8710), 0x12u);
    EXPECT_EQ(render(1u << 28), DD_OK);
    EXPECT_EQ(reg(0x8710), 0x10u);
    EXPECT_EQ(gMoComp.bVldMode, 1u);
    EXPECT_EQ(render(1u << 29), DD_OK);
    EXPECT_EQ(reg(0x8710), 0x12u);
    const ULONG on = 1u << 30, off = 0;
    EXPECT_EQ(render(1u << 19, &on, sizeof on), DD_OK);
    EXPECT_EQ(video(0x32) & 0x40, 0x40);
    EXPECT_EQ(gMoComp.bDecoderDisplay, 1u);
    // Without input the bit is ignored.
    EXPECT_EQ(render(1u << 19), DD_OK);
    EXPECT_EQ(gMoComp.bDecoderDisplay, 1u);
    EXPECT_EQ(render(1u << 19, &off, sizeof off), DD_OK);
    EXPECT_EQ(video(0x32) & 0x40, 0);
}

TEST_F(Private, PaletteColoursAreFifteenBitsClampedAtTheEnds) {
    struct Case {
        UCHAR y, cb, cr;
        USHORT word;
    } cases[] = {{235, 128, 128, 0x7FFF}, {16, 128, 128, 0}, {0, 128, 128, 0}, {255, 255, 128, 31 << 10 | 27 << 5 | 31},
                 {16, 128, 255, 24}};
    for (const Case& c : cases) EXPECT_EQ(usSubPictureColor(c.y, c.cb, c.cr), c.word) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
}

TEST_F(Private, TheSetupClearsPlaneAAndLoadsThePaletteHidden) {
    open();
    std::fill(pdev()->pjVideoRam + 0x300000, pdev()->pjVideoRam + 0x300000 + 2 * gMoComp.cbSubPlane + 16, 0x5A);
    // Without a palette the set-up fails, a submission in the same call still succeeds.
    EXPECT_EQ(render(1u << 16), E_INVALIDARG);
    EXPECT_EQ(render(1u << 16 | 1), DD_OK);
    EXPECT_EQ(pdev()->pjVideoRam[0x300000], 0);
    EXPECT_EQ(pdev()->pjVideoRam[0x300000 + 2 * gMoComp.cbSubPlane - 1], 0);
    EXPECT_EQ(pdev()->pjVideoRam[0x300000 + 2 * gMoComp.cbSubPlane], 0x5A);
    EXPECT_EQ(sub_.dwReserved1, 5u);
    EXPECT_EQ(sub_address(), 0x300000u);
    const std::vector<BYTE> p = palette();
    const ULONG show = 0x80000000u;
    // Shown only once a palette is loaded.
    EXPECT_EQ(render(1u << 17, &show, sizeof show), DD_OK);
    EXPECT_EQ(video(0x3D) & 0x40, 0);
    ASSERT_EQ(render(1u << 16, p.data(), DWORD(p.size())), DD_OK);
    EXPECT_EQ(video(0x40), 0xFF);
    EXPECT_EQ(video(0x5F), 0x7F);
    EXPECT_EQ(video(0x3D) & 0x40, 0);
    EXPECT_EQ(render(1u << 16, p.data(), 63), E_INVALIDARG);
}

TEST_F(Private, ShowHideAndTheBufferFlip) {
    open();
    const std::vector<BYTE> p = palette();
    ASSERT_EQ(render(1u << 16, p.data(), DWORD(p.size())), DD_OK);
    const ULONG A = 0x300000, B = A + gMoComp.cbSubPlane, show = 0x80000000u, hide = 0;
    EXPECT_EQ(render(1u << 17, &show, sizeof show), DD_OK);
    EXPECT_EQ(video(0x3D) & 0x40, 0x40);
    EXPECT_EQ(gMoComp.bSubPictureShown, 1u);
    EXPECT_EQ(render(1u << 17, &hide, sizeof hide), DD_OK);
    EXPECT_EQ(video(0x3D) & 0x40, 0);
    // Each flip shows the buffer the application drew and points its surface at the other.
    EXPECT_EQ(render(1u << 17 | 1u << 20, &show, sizeof show), DD_OK);
    EXPECT_EQ(sub_address(), A);
    EXPECT_EQ(sub_.fpVidMem, B);
    EXPECT_EQ(render(1u << 17 | 1u << 20, &show, sizeof show), DD_OK);
    EXPECT_EQ(sub_address(), B);
    EXPECT_EQ(sub_.fpVidMem, A);
    EXPECT_EQ(video(0x3D) & 0x40, 0x40);
}

// ---- scaler and offsets

TEST_F(Private, TheScalerFollowsTheOverlayAndPictureSizes) {
    struct Case {
        ULONG ow, oh, pw, ph, stride;
        UCHAR control, pitch16;
        USHORT hf, vf;
    } cases[] = {
        {720, 480, 720, 480, 720, 0x11, 45, 0, 0},
        {720, 480, 360, 480, 720, 0x30, 45, USHORT((360u << 16) / 722), 0},
        {360, 480, 720, 480, 720, 0x32, 45, 0, 0},
        {720, 480, 720, 240, 720, 0x01, 45, 0, USHORT((240u << 16) / 482)},
        {720, 240, 720, 480, 720, 0x11, 90, 0, 0},
        {720, 200, 720, 480, 720, 0x11, 90, 0, USHORT(((480u - 400) << 16) / 400)},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ow * 1000 + c.pw);
        ASSERT_TRUE(bScaleSubPicture(pdev(), c.ow, c.oh, c.pw, c.ph, c.stride));
        EXPECT_EQ(video(0x3D), c.control);
        EXPECT_EQ(video(0x38), c.pitch16);
        EXPECT_EQ(video(0x39) << 8 | video(0x3A), c.hf);
        EXPECT_EQ(video(0x3B) << 8 | video(0x3C), c.vf);
        EXPECT_EQ(video(0x3F), ((c.pw * 8 + 0x78) >> 7) + 1);
    }
    // A twofold shrink widens the FIFO threshold's high nibble.
    ASSERT_TRUE(bScaleSubPicture(pdev(), 360, 480, 720, 480, 720));
    EXPECT_EQ(video(0x3E) & 0xF0, 0xF0);
    const UCHAR before = video(0x3D);
    EXPECT_FALSE(bScaleSubPicture(pdev(), 0, 480, 720, 480, 720));
    EXPECT_FALSE(bScaleSubPicture(pdev(), 720, 480, 0, 480, 720));
    EXPECT_EQ(video(0x3D), before);
}

// Chip code 16 (the default) has one set of decoder-window offsets, chip code 14 a second one.
class PrivateM41 : public Private {
protected:
    PrivateM41() : Private(0x7C04) {}
};

// The decoder-window offsets (in 4-byte units) and the sub-picture offset for a source origin.
void source_offsets(PDEV* ppdev, bool second) {
    ppdev->aOverlay[gMoComp.bRestoreWindow].ulSrcPitch = 736;
    gMoComp.bDecoderDisplay = 1;
    vSetSourceOffset(ppdev, 64, 10);
    const ULONG L = ((64 >> 2) & ~1u) + ((736 * 10) >> 2), C = ((736 * 10) >> 4) + (64 >> 3);
    EXPECT_EQ(jVideoRead(ppdev, 0x13) | jVideoRead(ppdev, 0x14) << 8 | (jVideoRead(ppdev, 0x17) & 0x0F) << 16, L);
    EXPECT_EQ(jVideoRead(ppdev, 0x15) | jVideoRead(ppdev, 0x16) << 8 | (jVideoRead(ppdev, 0x17) >> 4) << 16, C);
    EXPECT_EQ(jVideoRead(ppdev, 0x66) | jVideoRead(ppdev, 0x67) << 8, second ? L : 0);
    const ULONG S = ((10 * 720 >> 2) + ((64 >> 2) & ~3u)) >> 2;
    EXPECT_EQ(jVideoRead(ppdev, 0x36) | jVideoRead(ppdev, 0x37) << 8, S);
    EXPECT_EQ(gMoComp.bSourceOffset, 1u);
    vResetSubPicture(ppdev);
    EXPECT_EQ(jVideoRead(ppdev, 0x13) | jVideoRead(ppdev, 0x36) | jVideoRead(ppdev, 0x37), 0);
    EXPECT_EQ(gMoComp.bSourceOffset, 0u);
    // Before a decoder has a width the sub-picture is not moved sideways (and nothing divides by 0).
    gMoComp.cxDecode = 0;
    vSetSourceOffset(ppdev, 64, 10);
    EXPECT_EQ(jVideoRead(ppdev, 0x36) | jVideoRead(ppdev, 0x37) << 8, (10 * 720 >> 2) >> 2);
}

TEST_F(Private, SourceOffsetsMoveTheSubPictureAndTheDecoderWindow) {
    open();
    source_offsets(pdev(), false);
}

TEST_F(PrivateM41, SourceOffsetsAlsoLoadTheSecondWindowSet) {
    open();
    source_offsets(pdev(), true);
}

}  // namespace
}  // namespace lomvex::testing
