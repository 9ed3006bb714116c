// The overlay through the runtime: surfaces, UpdateOverlay, position, flips and keys, checked on the
// frame the chip shows; and the scaler arithmetic the registers get.
#include <cstring>
#include <functional>
#include <memory>

#include "fixture.h"
#include "overlay_calls.h"
#include "../../sharedcore/tests/escape_calls.h"
#include "gastrel/ddraw/overlay.h"
#include "plat/dx.h"
#include "plat/dx_video.h"
#include "sim/scanout.h"

namespace gastrel::testing {
namespace {

using plat::dx::Surface;

// Drives the driver's overlay code through the DirectDraw runtime and judges it by the picture:
// the frame composed from the chip's registers and video memory must equal one composed from
// layers the test describes itself. Register and status checks cover what a frame cannot show,
// such as ownership and pending flips. The derived fixtures reuse this setup, one by changing the
// miniport's configuration before the device starts, the other by adding the colour-control
// interface. The runtime is built on the started device, so it is created after start() and
// released before the device is torn down.
class Overlay : public DeviceFixture {
protected:
    void TearDown() override {
        dd_.reset();
        DeviceFixture::TearDown();
    }
    void SetUp() override {
        DeviceFixture::SetUp();
        // Must precede start(): a derived fixture changes the miniport's views here, and the
        // device has to come up with them.
        configure();
        ASSERT_TRUE(start(1024, 768, 32));
        dd_ = std::make_unique<plat::dx::Runtime>(*device_);
        ASSERT_TRUE(dd_->get_info() && dd_->enable());
        // Gives the runtime the driver's own mapping of video memory as the process's view.
        dd_->set_process_view(reinterpret_cast<FLATPTR>(pdev()->pHw->pjVideoMemory));
    }
    virtual void configure() {}
    static DDSURFACEDESC overlay_desc(DWORD code, DWORD cx, DWORD cy, DWORD count = 1) {
        // A count above 1 only adds the flip-chain caps; the number of buffers is not in the
        // descriptor, so the caller has to pass it to create_surfaces as well.
        DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY | (count > 1 ? DDSCAPS_FLIP | DDSCAPS_COMPLEX : 0), cx, cy);
        d.dwFlags |= DDSD_PIXELFORMAT;
        d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
        d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        d.ddpfPixelFormat.dwFourCC = code;
        return d;
    }
    // The heap block belongs to the memory, not to the surface object. A flip swaps the memory
    // between surfaces, so call this again after one instead of keeping the old pointer.
    CH* ch(Surface* s) { return reinterpret_cast<CH*>(s->global.dwReserved1); }
    HRESULT update(Surface* s, RECTL src, RECTL dst, DWORD flags, DWORD dst_key = 0) {
        return update_overlay(*dd_, s, src, dst, flags, dst_key);
    }
    ULONG reg(ULONG r) { return chip_.registers(0).peek(r); }
    std::span<const uint8_t> vram() { return {chip_.video_memory().data(), chip_.video_memory().size()}; }
    // The size is that of the view, which can be smaller than the desktop, while the pitch stays
    // the desktop's because the view is a window into the same memory.
    sim::scanout::Frame shown(uint32_t cx = 1024, uint32_t cy = 768) {
        return sim::scanout::compose(chip_.scanout(static_cast<uint32_t>(screen_ch()->lPitch), sim::scanout::Format::XRGB32, cx, cy));
    }
    // Turns a block's address into a byte offset from the start of video memory, the form that the
    // plane registers and the vram() span both use.
    ULONG offset(CH* pch) { return pch->ulAddress - ulAddress(pdev()->pHw->pjVideoMemory); }

    std::unique_ptr<plat::dx::Runtime> dd_;
};

TEST_F(Overlay, AYuy2OverlayIsShownScaledAndKeyedOnTheFrame) {
    std::vector<Surface*> made;
    ASSERT_EQ(dd_->create_surfaces(overlay_desc(fcc('Y', 'U', 'Y', '2'), 64, 32), 1, made), DD_OK);
    CH* pch = ch(made[0]);
    // Bands of colour in the overlay, a grey desktop with a key-coloured window.
    BYTE* ov = block(pch);
    for (ULONG y = 0; y < 32; ++y)
        for (ULONG x = 0; x < 64; x += 2) {
            // Four bytes carry two pixels, hence the step of 2 in x. Luma and V change along a
            // line and U from line to line, so a slip in either direction shows. The extremes stay
            // within a byte: Y + 8 reaches 234, U 184, and V falls to 76.
            const uint8_t Y = uint8_t(40 + 3 * x), U = uint8_t(60 + 4 * y), V = uint8_t(200 - 2 * x);
            const uint8_t px[4] = {Y, U, uint8_t(Y + 8), V};
            std::memcpy(ov + y * pch->lPitch + x * 2, px, 4);
        }
    BYTE* desk = block(screen_ch());
    for (LONG y = 0; y < 768; ++y)
        for (LONG x = 0; x < 1024; ++x) {
            // The key window, 120 to 199 by 60 to 99, lies wholly inside the destination of 100 to
            // 227 by 50 to 113. This leaves a border on all four sides where the desktop must show
            // through.
            const ULONG v = x >= 120 && x < 200 && y >= 60 && y < 100 ? 0x00FF00FFu : 0x00808080u;
            std::memcpy(desk + y * screen_ch()->lPitch + x * 4, &v, 4);
        }
    // The destination is 128 x 64, twice the source in both directions.
    const RECTL src{0, 0, 64, 32}, dst{100, 50, 228, 114};
    ASSERT_EQ(update(made[0], src, dst, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, 0x00FF00FF), DD_OK);
    EXPECT_TRUE(mp_->overlay_held());
    EXPECT_TRUE(pdev()->flStatus & STAT_OVERLAY_SHOWN);
    EXPECT_EQ(reg(OV_DST_START), 50u << 16 | 100u);
    // The end register holds the last pixel inside, one less than the exclusive right and bottom
    // of the rectangle: 228 - 1 and 114 - 1, with y in the upper half.
    EXPECT_EQ(reg(OV_DST_END), 113u << 16 | 227u);

    // The frame as it must look: the surface scaled onto the destination where the desktop has the key.
    sim::scanout::Layers want;
    want.primary = sim::scanout::Surface::contiguous(vram(), offset(screen_ch()), static_cast<uint32_t>(screen_ch()->lPitch),
                                                     sim::scanout::Format::XRGB32, 1024, 768);
    sim::scanout::Overlay o;
    o.source = sim::scanout::Surface::contiguous(vram(), offset(pch), static_cast<uint32_t>(pch->lPitch), sim::scanout::Format::YUY2, 64, 32);
    o.src = {0, 0, 64, 32};
    o.dst = {100, 50, 228, 114};
    o.dest_key = sim::scanout::Key{0x00FF00FF, 0x00FF00FF};
    want.overlays.push_back(o);
    const sim::scanout::Frame expected = sim::scanout::compose(want), got = shown();
    EXPECT_EQ(got.pixels, expected.pixels);
    EXPECT_NE(got.at(150, 70), 0x808080u);  // keyed: the overlay
    EXPECT_EQ(got.at(105, 55), 0x808080u);  // not keyed: the desktop

    // Hidden again: the frame is the desktop, the overlay is given back.
    ASSERT_EQ(update(made[0], src, dst, DDOVER_HIDE), DD_OK);
    EXPECT_FALSE(mp_->overlay_held());
    // The same point showed the overlay before; now it shows the key colour the desktop really
    // holds there.
    EXPECT_EQ(shown().at(150, 70), 0x00FF00FFu);
    EXPECT_EQ(dd_->destroy_surface(made[0]), DD_OK);
    EXPECT_EQ(pdev()->cOverlaySurfaces, 0u);
    EXPECT_EQ(pdev()->pdoOverlay, nullptr);
}

TEST_F(Overlay, ADestinationOutsideTheViewHidesItAndOnlyOneSurfaceOwnsIt) {
    std::vector<Surface*> a, b;
    ASSERT_EQ(dd_->create_surfaces(overlay_desc(fcc('U', 'Y', 'V', 'Y'), 64, 32), 1, a), DD_OK);
    ASSERT_EQ(dd_->create_surfaces(overlay_desc(fcc('U', 'Y', 'V', 'Y'), 64, 32), 1, b), DD_OK);
    EXPECT_EQ(pdev()->cOverlaySurfaces, 2u);
    ASSERT_EQ(update(a[0], {0, 0, 64, 32}, {10, 10, 74, 42}, DDOVER_SHOW), DD_OK);
    EXPECT_TRUE(reg(OV_SCALE_CNTL) & 0x40000000);
    // The refusal comes from ownership and not from the rectangles, which are the same as those
    // accepted for the first surface.
    EXPECT_EQ(update(b[0], {0, 0, 64, 32}, {10, 10, 74, 42}, DDOVER_SHOW), DDERR_OUTOFCAPS);
    EXPECT_TRUE(printed("Some other Overlay is already visible"));
    DD_SETOVERLAYPOSITIONDATA pos{};
    pos.lpDD = dd_->directdraw();
    pos.lpDDSrcSurface = &a[0]->local;
    // The destination is 64 wide, so at -200 it ends at -136, wholly left of the view. The call
    // still succeeds, and the overlay is turned off by its enable bit.
    pos.lXPos = -200, pos.lYPos = 10;
    EXPECT_EQ(dd_->surface_callbacks().SetOverlayPosition(&pos), DDHAL_DRIVER_HANDLED);
    EXPECT_FALSE(reg(OV_SCALE_CNTL) & 0x40000000);
    // A source rectangle outside the surface or a destination of no size programs nothing.
    EXPECT_EQ(update(a[0], {0, 0, 65, 32}, {10, 10, 74, 42}, DDOVER_SHOW), DDERR_INVALIDRECT);
    // Left and right are both 10, a width of zero, which would leave the scaler without a ratio.
    EXPECT_EQ(update(a[0], {0, 0, 64, 32}, {10, 10, 10, 42}, DDOVER_SHOW), DDERR_INVALIDRECT);
    // A flip of the chain that does not own the overlay.
    DD_FLIPDATA f{};
    f.lpDD = dd_->directdraw();
    f.lpSurfCurr = &b[0]->local;
    f.lpSurfTarg = &a[0]->local;
    // Calls the driver's entry directly. The caller has to look at both results: the return value
    // says not handled, and ddRVal carries the reason.
    EXPECT_EQ(DdFlip(&f), DDHAL_DRIVER_NOTHANDLED);
    EXPECT_EQ(f.ddRVal, DDERR_OUTOFCAPS);
    dd_->destroy_surface(a[0]);
    // Destroying the owner is enough to give the overlay back; no DDOVER_HIDE came before it.
    EXPECT_FALSE(mp_->overlay_held());
    dd_->destroy_surface(b[0]);
}

TEST_F(Overlay, FlipsAlternateTheBufferSetsAndWaitForTheBlank) {
    std::vector<Surface*> chain;
    ASSERT_EQ(dd_->create_surfaces(overlay_desc(fcc('Y', 'U', 'Y', '2'), 64, 32, 2), 2, chain), DD_OK);
    ASSERT_EQ(update(chain[0], {0, 0, 64, 32}, {0, 0, 64, 32}, DDOVER_SHOW), DD_OK);
    ASSERT_EQ(reg(OV_FLIP_CNTL) & 7, 0u);  // the update programmed set 0
    // Bit 0x40 is compared by change and not by value, since a flip is signalled by toggling it.
    const ULONG ulTrigger = reg(OV_FLIP_CNTL) & 0x40;
    // Until a blank passes on the controller the update is pending.
    EXPECT_TRUE(bOVAtomicUpdatePending(pdev()));
    while (bOVAtomicUpdatePending(pdev())) (void)chip_.registers(0).read(0x05C, 4);
    ASSERT_EQ(dd_->flip(chain[0], chain[1], 0), DD_OK);
    EXPECT_EQ(reg(OV_FLIP_CNTL) & 7, 3u);
    EXPECT_NE(reg(OV_FLIP_CNTL) & 0x40, ulTrigger);
    // The register takes 16-byte units within 64 MB, so both sides drop the low four bits and the
    // offset is cut to the same range.
    EXPECT_EQ(reg(OV_BASE1) & ~0xFu, offset(ch(chain[0])) & 0x3FFFFF0);  // the runtime swapped the memory
    // The buffer just flipped away from cannot be locked while the flip is pending.
    void* p = nullptr;
    // chain[1] now owns the memory that was on screen, and the chip may go on reading it until the
    // blank. A write there could be seen.
    EXPECT_EQ(dd_->lock(chain[1], nullptr, 0, &p), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(dd_->flip(chain[0], chain[1], 0), DDERR_WASSTILLDRAWING);
    while (bOVAtomicUpdatePending(pdev())) (void)chip_.registers(0).read(0x05C, 4);
    EXPECT_EQ(dd_->lock(chain[1], nullptr, 0, &p), DD_OK);
    dd_->unlock(chain[1]);
    ASSERT_EQ(dd_->flip(chain[0], chain[1], 0), DD_OK);
    // Back to set 0, which also shows that the refused flip above used up no set: had it advanced
    // from 3 to 0, this one would have landed on 3.
    EXPECT_EQ(reg(OV_FLIP_CNTL) & 7, 0u);
}

TEST_F(Overlay, PlanarSurfacesTakeTheirSizeRuleAndPlaneAddresses) {
    struct Case {
        DWORD code, cx;
        HRESULT hr;
    } cases[] = {{fcc('Y', 'V', '1', '2'), 1600, DD_OK}, {fcc('Y', 'V', '1', '2'), 3100, DDERR_TOOBIGWIDTH}};
    for (const Case& k : cases) {
        std::vector<Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(overlay_desc(k.code, k.cx, 16), 1, made), k.hr) << k.cx;
        if (!made.empty()) {
            // The chroma planes run at half the luma pitch. A pitch of 1664 gives them 832, a
            // multiple of 64, where the bare width of 1600 would give 800.
            EXPECT_EQ(ch(made[0])->lPitch, 1664);
            dd_->destroy_surface(made[0]);
        }
    }
    // A YV12 source seen from (8, 6): the planes after the luma, V first.
    std::vector<Surface*> made;
    ASSERT_EQ(dd_->create_surfaces(overlay_desc(fcc('Y', 'V', '1', '2'), 640, 480), 1, made), DD_OK);
    CH* pch = ch(made[0]);
    ASSERT_EQ(update(made[0], {8, 6, 328, 246}, {0, 0, 640, 480}, DDOVER_SHOW), DD_OK);
    // Chroma has half the resolution both ways, so the source corner (8, 6) becomes 4 bytes and 3
    // lines into V. U lies a whole V plane of 240 half-pitch lines further on. With a pitch of
    // 640, for example, V is at A + 307200 + 960 + 4 = A + 308164 and U at A + 384964.
    const ULONG A = offset(pch), P = static_cast<ULONG>(pch->lPitch), V = A + 480 * P + 3 * (P / 2) + 4, U = V + 240 * (P / 2);
    EXPECT_EQ(pdev()->aulOvPlane[0], (A + 6 * P + 8) & 0x3FFFFF0);
    EXPECT_EQ(pdev()->aulOvPlane[2], V & 0x3FFFFF0);
    // The slots are ordered Y, U, V although V comes first in memory, so swapping these two would
    // exchange the colours.
    EXPECT_EQ(pdev()->aulOvPlane[1], U & 0x3FFFFF0);
    dd_->destroy_surface(made[0]);
}

// A view smaller than the desktop: the overlay keeps its place on the desktop as the view pans
// after the pointer and when a display switch moves the view.
class PannedOverlay : public Overlay {
protected:
    void configure() override {
        sim::gastrel::MiniportConfig c;
        c.views[0] = {0, 0, 640, 480};
        // The pan lock spans the whole desktop, which leaves the 640 x 480 view room to move.
        c.pan_locks[0] = {0, 0, 1024, 768};
        fresh(c);
    }
};

TEST_F(PannedOverlay, TheOverlayKeepsItsDesktopPlaceAsTheViewMoves) {
    // Without a view that differs from the desktop, the comparisons below would pass with no
    // translation at all.
    ASSERT_TRUE(pdev()->flStatus & STAT_VIEW_DIFFERS);
    std::vector<Surface*> made;
    ASSERT_EQ(dd_->create_surfaces(overlay_desc(fcc('Y', 'U', 'Y', '2'), 64, 32), 1, made), DD_OK);
    CH* pch = ch(made[0]);
    BYTE* ov = block(pch);
    // The sum runs past 255 and wraps, which is harmless: the bytes only have to differ between
    // neighbours for a shifted picture to be noticed.
    for (ULONG y = 0; y < 32; ++y)
        for (ULONG x = 0; x < 128; ++x) ov[y * pch->lPitch + x] = uint8_t(16 + 7 * x + 5 * y);
    BYTE* desk = block(screen_ch());
    for (LONG y = 0; y < 768; ++y)
        for (LONG x = 0; x < 1024; ++x) {
            // Grey tiles of 8 x 8 pixels, with neighbouring tiles unlike, so that a view started
            // at the wrong place does not match. The mask keeps the level at 63 or less, so the
            // multiplication never carries from one channel into the next.
            const ULONG v = 0x00010101u * static_cast<ULONG>((x / 8 + y / 8) & 0x3F);
            std::memcpy(desk + y * screen_ch()->lPitch + x * 4, &v, 4);
        }
    const RECTL src{0, 0, 64, 32}, dst{300, 200, 428, 264};
    ASSERT_EQ(update(made[0], src, dst, DDOVER_SHOW), DD_OK);

    // What the view must show: its part of the desktop, the overlay where its destination falls.
    auto expected = [&] {
        // Reads the view when called, so the lambda has to run after a pan and gives a new frame
        // as the view moves.
        const RECTL& v = pdev()->arclView[0];
        sim::scanout::Layers want;
        ULONG start = offset(screen_ch()) + static_cast<ULONG>(v.top * screen_ch()->lPitch + v.left * 4);
        want.primary = sim::scanout::Surface::contiguous(vram(), start, static_cast<uint32_t>(screen_ch()->lPitch),
                                                         sim::scanout::Format::XRGB32, 640, 480);
        sim::scanout::Overlay o;
        o.source = sim::scanout::Surface::contiguous(vram(), offset(pch), static_cast<uint32_t>(pch->lPitch), sim::scanout::Format::YUY2, 64, 32);
        o.src = {0, 0, 64, 32};
        // Desktop coordinates become view coordinates by subtracting the view's corner: with the
        // view's left edge at 61, the overlay's 300 becomes 239.
        o.dst = {dst.left - v.left, dst.top - v.top, dst.right - v.left, dst.bottom - v.top};
        want.overlays.push_back(o);
        return sim::scanout::compose(want);
    };
    EXPECT_EQ(shown(640, 480).pixels, expected().pixels);
    // Both points lie outside the first 640 x 480 view and so force a pan, yet the overlay still
    // falls inside the view afterwards.
    for (POINTL p : {POINTL{700, 500}, POINTL{820, 600}}) {
        DrvMovePointer(device_->screen(), p.x, p.y, nullptr);
        // Guards the comparison below, which would prove nothing had the view stayed where it was.
        ASSERT_GT(pdev()->arclView[0].left, 0) << p.x;
        EXPECT_EQ(shown(640, 480).pixels, expected().pixels) << p.x;
    }

    // A display switch that brings the view back to the desktop's corner.
    mp_->config().views[0] = {0, 0, 640, 480};
    ASSERT_EQ(sharedcore::testing::control(*device_, 0x120003, {}, 8).result, 0u);
    EXPECT_EQ(pdev()->arclView[0].left, 0);
    // With the view at the corner, desktop and view coordinates agree, so the untranslated 300 and
    // 200 must be in the register again.
    EXPECT_EQ(reg(OV_DST_START), 200u << 16 | 300u);
    EXPECT_TRUE(pdev()->flStatus & STAT_OVERLAY_SHOWN);
    ASSERT_EQ(update(made[0], src, dst, DDOVER_HIDE), DD_OK);
    EXPECT_EQ(dd_->destroy_surface(made[0]), DD_OK);
}

TEST_F(Overlay, ScalerArithmetic) {
    // Expansion repeats the top bits at the bottom: five bits of 16 give 128 + 4 = 0x84. Green in
    // the 5-6-5 case below has six bits, and 32 gives 128 + 2 = 0x82.
    EXPECT_EQ(ulExpandRGB555(0x4210), 0x848484u);
    EXPECT_EQ(ulExpandRGB565(0x8410), 0x848284u);
    // A 5-6-5 source key is programmed as the 8-8-8 colour it stands for, masked.
    CH ch{};
    ch.ulColorFormat = 0x400;
    chip_.registers(0).poke(OV_SCALE_CNTL, 0);
    vOVSetSrcColorkey(pdev(), &ch, 0xF81F);
    // Red and blue of 31 expand to 0xFF, and the mask then clears the three bits a 5-bit channel
    // does not have, leaving 0xF8.
    EXPECT_EQ(reg(OV_SRC_KEY), 0xF800F8u);
    OVSTEPBY sb;
    Calc_H_INC_STEP_BY(0xB00, 0x8000, FALSE, FALSE, &sb);  // a 2:1 reduction of YUY2
    EXPECT_EQ(sb.ulLumaStepBy, 1u);
    EXPECT_EQ(sb.ulPeriod, 4u);
    pdev()->rclOvSrcClip = {0, 0, 100, 100};
    // The width shrinks to 40 percent and the height to 90, so the two directions would pick
    // different filters; the expected row follows from the 40.
    pdev()->rclOvDstClip = {0, 0, 40, 90};
    pdev()->ulOvClockShift = 0;
    // Cleared first so that the low bits checked below can come only from this call.
    chip_.registers(0).poke(OV_FILTER_CNTL, 0);
    vOVSelectFilter(pdev(), 1);
    EXPECT_EQ(reg(OV_FILTER_CNTL) & 0xF, 0xCu);
    EXPECT_EQ(pdev()->aulOvFilter[0], 0x00091007u & 0x0F7F7F0F);  // the ratio 40 takes the row below it
    chip_.registers(0).poke(OV_COLOR_CNTL, 15 << 8);
    vOVSetupColorConversion(pdev());
    EXPECT_EQ(reg(OV_CSC), 0u);
}

// The overlay's colour controls through the runtime: brightness, saturation and gamma reach the
// miniport's adjustments and the shown overlay; a get reads what the family keeps.
class ColorControls : public Overlay {
protected:
    void SetUp() override {
        Overlay::SetUp();
        video_ = std::make_unique<plat::dx::Video>(*dd_);
        // Has to run before color_control is used.
        video_->get_info();
        std::vector<Surface*> made;
        ASSERT_EQ(dd_->create_surfaces(overlay_desc(fcc('Y', 'U', 'Y', '2'), 64, 32), 1, made), DD_OK);
        s_ = made[0];
    }
    void TearDown() override {
        // The video interface is built on the runtime, which the base class releases, so it has to
        // go first.
        video_.reset();
        Overlay::TearDown();
    }
    // All five values are passed on whatever the flags say; a test chooses with the flags which of
    // them count. Contrast and hue have defaults because the tests give them no values of their
    // own.
    HRESULT set(DWORD flags, LONG brightness, LONG saturation, LONG gamma, LONG contrast = 5000, LONG hue = 90) {
        DDCOLORCONTROL c{};
        c.dwFlags = flags;
        c.lBrightness = brightness, c.lSaturation = saturation, c.lGamma = gamma, c.lContrast = contrast, c.lHue = hue;
        return video_->color_control(s_, DDRAWI_SETCOLOR, c);
    }
    // The returned dwFlags tell which fields were read. A field that was not read keeps the zero
    // it started with.
    DDCOLORCONTROL get(DWORD flags = DDRAWI_GETCOLOR) {
        DDCOLORCONTROL c{};
        EXPECT_EQ(video_->color_control(s_, flags, c), DD_OK);
        return c;
    }
    int32_t hardware(uint32_t id) { return mp_->config().adjustments.at(id).value; }
    std::unique_ptr<plat::dx::Video> video_;
    Surface* s_ = nullptr;
    static constexpr DWORD kAll = DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST | DDCOLOR_HUE | DDCOLOR_SATURATION | DDCOLOR_GAMMA;
};

TEST_F(ColorControls, ASetWritesBrightnessSaturationAndGammaAndAGetReadsWhatTheFamilyKeeps) {
    mp_->clear_calls();
    ASSERT_EQ(set(kAll, 7500, 5000, 250), DD_OK);
    EXPECT_EQ(hardware(1), 31);   // -64 + 127 x 7500 / 10000
    EXPECT_EQ(hardware(4), 63);   // 255 x 5000 / 20000
    EXPECT_EQ(hardware(2), 175);  // 100 + 150 x 250 / 500
    EXPECT_EQ(hardware(3), 128);  // contrast and hue are not this chip's
    EXPECT_EQ(hardware(5), 0);
    std::vector<ULONG> written;
    for (const auto& c : mp_->calls())
        if (c.code == 0x2320DC && c.in.size() >= 24) {
            ULONG w[6];
            std::memcpy(w, c.in.data(), sizeof w);
            if (w[1] == 0x12000F) written.push_back(w[5]);
        }
    // Checks order and number at once: kAll asked for contrast and hue too, yet no write for 3 or
    // 5 was sent.
    EXPECT_EQ(written, (std::vector<ULONG>{1, 4, 2}));
    EXPECT_EQ(reg(OV_CSC_CNTL) & 0x300, 0x300u);  // the conversion reprogrammed after the request

    struct Case {
        ULONG family;
        DWORD flags;  // of the get
        DWORD read;
    } cases[] = {
        {9, DDRAWI_GETCOLOR, DDCOLOR_BRIGHTNESS | DDCOLOR_SATURATION},
        {3, DDRAWI_GETCOLOR, DDCOLOR_BRIGHTNESS | DDCOLOR_SATURATION | DDCOLOR_GAMMA},
        {4, DDRAWI_GETCOLOR, DDCOLOR_BRIGHTNESS | DDCOLOR_SATURATION | DDCOLOR_GAMMA},
        {21, DDRAWI_GETCOLOR, DDCOLOR_BRIGHTNESS | DDCOLOR_SATURATION | DDCOLOR_GAMMA},
        {22, DDRAWI_GETCOLOR, DDCOLOR_BRIGHTNESS | DDCOLOR_SATURATION},
        {3, DDRAWI_GETCOLOR | 0x4, 0},  // a get is served only when asked alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        // The family is changed after the set, so the cases differ only in what the get reports,
        // while the stored values stay the same.
        pdev()->ulAsicFamily = c.family;
        const DDCOLORCONTROL got = get(c.flags);
        EXPECT_EQ(got.dwFlags, c.read);
        if (c.read) {
            // The set stored 31, which is 95 steps above -64, and 95 x 10000 / 127 = 7480.
            // Saturation likewise returns 63 x 20000 / 255 = 4941.
            EXPECT_EQ(got.lBrightness, 7480);  // back through the miniport's coarser steps
            EXPECT_EQ(got.lSaturation, 4941);
        }
        if (c.read & DDCOLOR_GAMMA) {
            // Gamma survives exactly: (175 - 100) x 500 / 150 = 250.
            EXPECT_EQ(got.lGamma, 250);
        }
    }
}

TEST_F(ColorControls, RefusedAdjustmentsOtherSurfacesAndAMiniportWithoutControlsAreLeftAlone) {
    struct Case {
        const char* name;
        std::function<void()> break_it;
    } cases[] = {
        {"the miniport refuses", [this] { mp_->fail(0x2320DC); }},
        {"an empty range", [this] { mp_->config().adjustments[1] = {40, 40, 40}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts a usable range back, with a value other than 63, before a case spoils it.
        mp_->config().adjustments[1] = {-64, 63, 10};
        c.break_it();
        EXPECT_EQ(set(DDCOLOR_BRIGHTNESS, 10000, 0, 0), DD_OK);  // the callback still succeeds
        const DDCOLORCONTROL got = get();
        // A range with equal ends has no span to divide by when the value is scaled back, so the
        // field must be reported as not read, just as when the request fails.
        EXPECT_FALSE(got.dwFlags & DDCOLOR_BRIGHTNESS);
        EXPECT_EQ(got.lBrightness, 0);
        // Full brightness would have been stored as -64 + 127 = 63, so another value means that
        // the set did not get through.
        EXPECT_NE(hardware(1), 63);
        mp_->clear_failures();
    }
    EXPECT_TRUE(printed("CtrlConfigExtEscape - Call not successful"));
    // Not an overlay: nothing is asked and nothing reported read.
    mp_->clear_calls();
    std::vector<Surface*> plain;
    ASSERT_EQ(dd_->create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 32, 32), 1, plain), DD_OK);
    DDCOLORCONTROL c{};
    // Set beforehand so that the zero below has to be written by the callback and is not just the
    // initial value.
    c.dwFlags = DDCOLOR_BRIGHTNESS;
    EXPECT_EQ(video_->color_control(plain[0], DDRAWI_GETCOLOR, c), DD_OK);
    EXPECT_EQ(c.dwFlags, 0u);
    EXPECT_EQ(mp_->count(0x2320DC), 0u);
    // The callbacks are offered only while the miniport has the controls.
    EXPECT_EQ(dd_->driver_info(GUID_ColorControlCallbacks, 12).ddRVal, DD_OK);
    // A buffer of the wrong size still learns the right one: 12 is reported back although 8 was
    // offered.
    EXPECT_EQ(dd_->driver_info(GUID_ColorControlCallbacks, 8).actual, 12u);
    EXPECT_TRUE(printed("DdGetDriverInfo - Color Control structure size mismatch"));
    pdev()->flMiniportCaps |= MPCAPS_NO_COLORCONTROL;
    EXPECT_EQ(dd_->driver_info(GUID_ColorControlCallbacks, 12).ddRVal, DDERR_CURRENTLYNOTAVAIL);
}

TEST_F(ColorControls, TheShownOverlayTakesTheControls) {
    CH* pch = ch(s_);
    BYTE* ov = block(pch);
    for (ULONG y = 0; y < 32; ++y)
        for (ULONG x = 0; x < 64; x += 2) {
            const uint8_t px[4] = {uint8_t(40 + 3 * x), uint8_t(60 + 4 * y), uint8_t(48 + 3 * x), uint8_t(200 - 2 * x)};
            std::memcpy(ov + y * pch->lPitch + x * 2, px, 4);
        }
    // Source and destination are the same size, so source pixel (x, y) lands on (100 + x, 50 + y)
    // and can be computed without scaling.
    ASSERT_EQ(update(s_, {0, 0, 64, 32}, {100, 50, 164, 82}, DDOVER_SHOW), DD_OK);
    ASSERT_EQ(set(DDCOLOR_BRIGHTNESS | DDCOLOR_SATURATION | DDCOLOR_GAMMA, 6500, 15000, 150), DD_OK);
    sim::scanout::ColorControls want;
    // The expectation starts from the values the miniport ended up with, not from those requested,
    // so rounding in the set does not count as an error. A saturation of 128 and a gamma of 100
    // stand for 1.0.
    want.brightness = hardware(1);
    want.saturation = hardware(4) / 128.0;
    want.gamma = hardware(2) / 100.0;
    const sim::scanout::Frame f = shown();
    const auto surface = sim::scanout::Surface::contiguous(vram(), offset(pch), static_cast<uint32_t>(pch->lPitch), sim::scanout::Format::YUY2, 64, 32);
    size_t wrong = 0, changed = 0;
    for (LONG y = 0; y < 32; ++y)
        for (LONG x = 0; x < 64; ++x) {
            const uint32_t v = sim::scanout::fetch(surface, x, y);
            wrong += f.at(100 + x, 50 + y) != sim::scanout::to_rgb(surface, v, want);
            // Counts pixels that differ from the picture with default controls. Without this, a
            // match could also come from controls that change nothing; more than nine tenths of
            // the 2048 pixels must have moved.
            changed += f.at(100 + x, 50 + y) != sim::scanout::to_rgb(surface, v, {});
        }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(changed, 64u * 32 * 9 / 10);
}

}  // namespace
}  // namespace gastrel::testing
