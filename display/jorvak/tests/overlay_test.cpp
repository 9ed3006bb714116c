// Overlays on the streams processor: what each pipe shows against the scan-out's own composition of
// the request, the refusals, the key words and the panel geometry.
#include <cstring>

#include "overlay_fixture.h"
#include "jorvak/ddraw/streams.h"
#include "plat/dx_video.h"
#include "sim/scanout.h"

namespace jorvak::testing {
namespace {

// Pixel for pixel, no tolerance: the model takes nearest samples as the judge does. A window one
// pixel off or a wrong key breaks it (checked below by moving the judge's window).
TEST_F(Overlay, ShownFrameOfEachPipeIsTheRequestComposed) {
    // Two pipes at 32 bpp would take more bandwidth than the chip has; they show at 16.
    for (bool two : {false, true}) {
        SCOPED_TRACE(two ? "both pipes" : "IGA1 only");
        ASSERT_TRUE(start_overlay(two ? 16 : 32, two));
        plat::dx::Surface* s = overlay(160, 120);
        ASSERT_NE(s, nullptr);
        paint_yuy2(s);
        paint_desktop({150, 100, 500, 400});
        const RECTL src{0, 0, 160, 120}, dst{100, 80, 420, 320};
        ASSERT_EQ(show(s, src, dst), DD_OK);
        chip().drain();
        chip().sync_apertures();
        for (unsigned pipe = 0; pipe < (two ? 2u : 1u); ++pipe) {
            auto now = shown(pipe);
            EXPECT_EQ(differing(now, expected(pipe, s, src, dst)), 0u) << "pipe " << pipe;
            EXPECT_GT(differing(now, expected(pipe, s, src, {101, 80, 421, 320})), 0u) << "pipe " << pipe;
            EXPECT_GT(differing(now, expected(pipe, s, src, {0, 0, 0, 0})), 1000u) << "pipe " << pipe;
        }
        if (!two) {
            EXPECT_FALSE(chip().stream(1, 32).has_value());
        }

        // Moved, then hidden: the desktop alone.
        ASSERT_EQ(video_->set_overlay_position(s, primary_, 300, 200), DD_OK);
        chip().drain();
        chip().sync_apertures();
        EXPECT_EQ(differing(shown(0), expected(0, s, src, {300, 200, 620, 440})), 0u);
        ASSERT_EQ(show(s, src, dst, DDOVER_HIDE), DD_OK);
        chip().drain();
        EXPECT_FALSE(chip().stream(0, pdev()->cjPelSize * 8).has_value());
        EXPECT_EQ(pdev()->usStreamState & STREAM_1_SHOWN, 0);
    }
}

// A source key leaves the desktop wherever the overlay's own pixel is the key colour, on each pipe
// that shows it (tolerance 0; the desktop's key rectangle no longer matters).
TEST_F(Overlay, SourceKeyShowsTheDesktopThroughTheOverlaysKeyColour) {
    ASSERT_TRUE(start_overlay(16, true));
    plat::dx::Surface* s = overlay(160, 120);
    ASSERT_NE(s, nullptr);
    paint_yuy2(s);
    void* p = nullptr;
    ASSERT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
    for (DWORD y = 30; y < 70; ++y)
        for (DWORD x = 40; x < 100; x += 2) std::memcpy(static_cast<uint8_t*>(p) + size_t(y) * s->global.lPitch + 2 * x, "\x10\x80\x10\x80", 4);
    ASSERT_EQ(dd_->unlock(s), DD_OK);
    paint_desktop({150, 100, 500, 400});
    DDOVERLAYFX fx{};
    fx.dwSize = sizeof fx;
    fx.dckSrcColorkey = {0x00801080, 0x00801080};  // black: Y 16, U and V 128
    const RECTL src{0, 0, 160, 120}, dst{100, 80, 420, 320};
    ASSERT_EQ(video_->update_overlay(s, primary_, &src, &dst, DDOVER_SHOW | DDOVER_KEYSRCOVERRIDE, &fx), DD_OK);
    chip().drain();
    chip().sync_apertures();
    auto& vram = chip().video_memory();
    const auto source = sim::scanout::Surface::contiguous({vram.data(), vram.size()}, s->global.fpVidMem, s->global.lPitch,
                                                          sim::scanout::Format::YUY2, 160, 120);
    for (unsigned pipe = 0; pipe < 2; ++pipe) {
        SCOPED_TRACE(pipe);
        const auto now = shown(pipe);
        EXPECT_EQ(differing(now, expected_of(pipe, source, src, dst, 0x108080)), 0u);
        EXPECT_GT(differing(now, expected_of(pipe, source, src, dst, 0x118080)), 1000u);
    }
}

// A flip of the overlay's chain moves the stream to the new front at once, and the shown frame follows.
TEST_F(Overlay, FlipOfTheOverlayChainShowsTheOtherBuffer) {
    ASSERT_TRUE(start_overlay());
    const DDSURFACEDESC d = overlay_chain_desc(160, 120, 1);
    std::vector<plat::dx::Surface*> chain;
    ASSERT_EQ(dd_->create_surfaces(d, 2, chain), DD_OK);
    paint_yuy2(chain[0]);
    void* p = nullptr;
    ASSERT_EQ(dd_->lock(chain[1], nullptr, DDLOCK_WAIT, &p), DD_OK);
    std::memset(p, 0x80, size_t(chain[1]->global.lPitch) * 120);
    ASSERT_EQ(dd_->unlock(chain[1]), DD_OK);
    paint_desktop({0, 0, 1024, 768});
    const RECTL src{0, 0, 160, 120}, dst{200, 100, 520, 340};
    ASSERT_EQ(show(chain[0], src, dst), DD_OK);
    const FLATPTR first = chain[0]->global.fpVidMem, second = chain[1]->global.fpVidMem;
    ASSERT_EQ(video_->flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(chain[0]->global.fpVidMem, second);
    chip().drain();
    chip().sync_apertures();
    EXPECT_EQ(stream_register(0xB4), second);
    EXPECT_EQ(differing(shown(0), expected(0, chain[0], src, dst)), 0u);
    // Flipping again before the frame is over waits for it; then the first buffer is back.
    while (dd_->get_flip_status(chain[0], DDGFS_ISFLIPDONE) != DD_OK) sim::clock().advance(sim::kTicksPerUs * 100);
    ASSERT_EQ(video_->flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
    chip().drain();
    EXPECT_EQ(stream_register(0xB4), first);
}

TEST_F(Overlay, Refusals) {
    ASSERT_TRUE(start_overlay());
    plat::dx::Surface* s = overlay(320, 240);
    ASSERT_NE(s, nullptr);
    const RECTL whole{0, 0, 320, 240}, big{0, 0, 640, 480};
    struct Case {
        const char* what;
        RECTL src, dst;
        DWORD flags;
        HRESULT hr;
    } cases[] = {
        {"not shown, nothing asked", whole, big, 0, DD_OK},
        {"two kinds of key", whole, big, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE | DDOVER_KEYSRCOVERRIDE, DDERR_NOCOLORKEYHW},
        {"shrinking 16:1 or more", whole, {0, 0, 20, 120}, DDOVER_SHOW, E_NOTIMPL},
        {"source past the surface", {0, 0, 321, 240}, big, DDOVER_SHOW, DDERR_INVALIDRECT},
        {"empty window", whole, {10, 10, 10, 50}, DDOVER_SHOW, DDERR_INVALIDRECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DDOVERLAYFX fx{};
        fx.dwSize = sizeof fx;
        EXPECT_EQ(video_->update_overlay(s, primary_, &c.src, &c.dst, c.flags, &fx), c.hr);
        EXPECT_EQ(pdev()->usStreamState & (STREAM_1_SHOWN | STREAM_2_SHOWN), 0);
    }

    // The miniport judges the size too much for the display.
    mp().config().overlay_min_stretch = 2000;
    EXPECT_EQ(show(s, whole, big), E_NOTIMPL);
    std::vector<plat::dx::Surface*> made;
    EXPECT_EQ(dd_->create_surfaces(overlay_desc(320, 240), 1, made), E_OUTOFMEMORY);
    mp().config().overlay_min_stretch = 1000;

    // One overlay on this chip: a second source finds no stream.
    ASSERT_EQ(show(s, whole, big), DD_OK);
    plat::dx::Surface* t = overlay(320, 240);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(show(t, whole, big), DDERR_OUTOFCAPS);
    // Hiding the one not shown writes nothing.
    words();
    EXPECT_EQ(show(t, whole, big, DDOVER_HIDE), DD_OK);
    EXPECT_TRUE(words().empty());
    EXPECT_NE(pdev()->usStreamState & STREAM_1_SHOWN, 0);
}

TEST_F(Overlay, SurfaceRules) {
    ASSERT_TRUE(start_overlay());
    DDPIXELFORMAT x32 = rgb(32, 0xFF0000, 0xFF00, 0xFF), r555 = rgb(16, 0x7C00, 0x3E0, 0x1F),
                  r565 = rgb(16, 0xF800, 0x7E0, 0x1F), odd16 = rgb(16, 0xF00, 0xF0, 0xF), r24 = rgb(24, 0xFF0000, 0xFF00, 0xFF);
    struct Case {
        const char* what;
        DWORD cx;
        const DDPIXELFORMAT* pf;
        HRESULT create, show;
    } cases[] = {
        {"YUY2", 320, nullptr, DD_OK, DD_OK},
        {"YUY2 wider than 800", 801, nullptr, E_OUTOFMEMORY, DD_OK},
        {"32-bpp RGB 414 wide", 414, &x32, DD_OK, DD_OK},
        {"32-bpp RGB 415 wide", 415, &x32, DD_OK, DDERR_TOOBIGSIZE},
        {"5-5-5", 320, &r555, DD_OK, DD_OK},
        {"5-6-5", 320, &r565, DD_OK, DD_OK},
        {"16 bits, other masks", 320, &odd16, DDERR_INVALIDPIXELFORMAT, DD_OK},
        {"24 bits", 320, &r24, DDERR_INVALIDPIXELFORMAT, DD_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<plat::dx::Surface*> made;
        ASSERT_EQ(dd_->create_surfaces(overlay_desc(c.cx, 64, c.pf), 1, made), c.create);
        if (c.create != DD_OK) continue;
        EXPECT_EQ(show(made[0], {0, 0, 64, 32}, {0, 0, 128, 64}, DDOVER_SHOW), c.show);
        EXPECT_EQ(show(made[0], {0, 0, 64, 32}, {0, 0, 128, 64}, DDOVER_HIDE), DD_OK);
        EXPECT_EQ(dd_->destroy_surface(made[0]), DD_OK);
    }
}

// Sources of the sizes that need more of the memory's bandwidth ask the miniport for it when shown,
// and hiding gives it back; chip class 5 asks whenever a stream shows, with CR52 bit 4 on until the
// hide. A bandwidth question the miniport fails counts as a yes.
TEST_F(Overlay, ShownSizesAskForBandwidthAndHidingGivesItBack) {
    constexpr uint32_t kHigh = 0x2325A4, kNormal = 0x2325A8, kCr52On = 0x2325D0, kCr52Off = 0x2325D4;
    struct Case {
        const char* what;
        uint32_t chip_class;
        DWORD cx, cy;
        std::vector<uint32_t> shown, hidden;
        bool cr52;
    } cases[] = {
        {"an ordinary size", 0, 320, 240, {}, {}, false},
        {"wider than 640", 0, 642, 100, {kHigh}, {kNormal}, false},
        {"360 x 288", 0, 360, 288, {kHigh}, {kNormal}, false},
        {"352 x 576", 0, 352, 576, {kHigh}, {kNormal}, false},
        {"class 5, an ordinary size", 5, 320, 240, {kHigh, kCr52On}, {kNormal, kCr52Off}, true},
        {"class 5, wider than 640", 5, 642, 100, {kHigh, kHigh, kCr52On}, {kNormal, kCr52Off}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mc_.chip_class = c.chip_class;
        mc_.reserved_first = 2u << 20;  // pages for the wide ones a small board puts in AGP memory
        ASSERT_TRUE(start_overlay(16));
        plat::dx::Surface* s = overlay(c.cx, c.cy);
        ASSERT_NE(s, nullptr);
        const RECTL src{0, 0, LONG(c.cx), LONG(c.cy)}, dst{0, 0, LONG(c.cx), LONG(c.cy)};
        // The miniport would judge the overlay too much, but its answer does not come.
        mp().config().overlay_min_stretch = 2000;
        mp().fail(0x232008, sim::jorvak::kInvalidParameter, 0, 1);
        ASSERT_EQ(show(s, src, dst), DD_OK);
        mp().config().overlay_min_stretch = 1000;
        EXPECT_NE(pdev()->usStreamState & STREAM_1_SHOWN, 0);
        EXPECT_EQ(mp().bandwidth_requests(), c.shown);
        EXPECT_EQ((chip().crtc(0, 0x52) & 0x10) != 0, c.cr52);
        ASSERT_EQ(show(s, src, dst, DDOVER_HIDE), DD_OK);
        std::vector<uint32_t> all = c.shown;
        all.insert(all.end(), c.hidden.begin(), c.hidden.end());
        EXPECT_EQ(mp().bandwidth_requests(), all);
        EXPECT_EQ(chip().crtc(0, 0x52) & 0x10, 0);
        EXPECT_EQ(pdev()->ulHighBandwidth | pdev()->ulBandwidthRequest | pdev()->ulCr52Request, 0u);
    }
}

// A first request for a 64 x 64 corner of a large surface is a probe: recorded, not shown.
TEST_F(Overlay, ProbeOfA64SquareShowsNothing) {
    ASSERT_TRUE(start_overlay());
    plat::dx::Surface* s = overlay(320, 240);
    ASSERT_NE(s, nullptr);
    words();
    EXPECT_EQ(show(s, {0, 0, 64, 64}, {0, 0, 128, 128}), DD_OK);
    EXPECT_TRUE(words().empty());
    EXPECT_EQ(pdev()->usStreamState & STREAM_1_SHOWN, 0);
    EXPECT_EQ(pdev()->aStream[0].ulSourceBase, s->global.fpVidMem);
}

TEST_F(Overlay, KeyWords) {
    ASSERT_TRUE(start_overlay(16));
    plat::dx::Surface* s = overlay(320, 240);
    ASSERT_NE(s, nullptr);
    DDOVERLAYFX fx{};
    fx.dwSize = sizeof fx;
    const RECTL src{0, 0, 320, 240}, dst{0, 0, 320, 240};
    struct Case {
        const char* what;
        DWORD flags;
        DDCOLORKEY key;
        uint32_t first, second;
    } cases[] = {
        {"5-6-5 destination key", DDOVER_KEYDESTOVERRIDE, {0xF81F, 0xF81F}, 0x47F800F8, 0xF800F8},
        {"YUY2 source key", DDOVER_KEYSRCOVERRIDE, {0x00801080, 0x00801080}, 0xFF809000, 0xFF809000},
        {"no key", 0, {0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx.dckDestColorkey = fx.dckSrcColorkey = c.key;
        ASSERT_EQ(video_->update_overlay(s, primary_, &src, &dst, DDOVER_SHOW | c.flags, &fx), DD_OK);
        chip().drain();
        EXPECT_EQ(stream_register(0xA1), c.first);
        EXPECT_EQ(stream_register(0xA5), c.second);
    }
    // Through SetColorKey the 16-bit form takes the other compare bits.
    ASSERT_EQ(dd_->set_color_key(primary_, DDCKEY_DESTOVERLAY, {0xF81F, 0xF81F}), DD_OK);
    chip().drain();
    EXPECT_EQ(stream_register(0xA1), 0x44F800F8u);
    EXPECT_EQ(dd_->set_color_key(primary_, DDCKEY_SRCBLT | DDCKEY_DESTOVERLAY, {1, 1}), DD_OK);
    EXPECT_EQ(stream_register(0xA1), 0x44F800F8u);
}

// Panel geometry by the pipe record's codes; 720 and 1400 wide modes are only ever centred.
TEST_F(Overlay, PanelFactorsAndOffsets) {
    ASSERT_TRUE(start_overlay());
    PDEV* ppdev = pdev();
    struct Case {
        ULONG flags, hcode, vcode, cx, mw, mh, pw, ph;
        ULONG hfactor, hoffset, vfactor, voffset;
    } cases[] = {
        {IGA_EXPAND, 4, 4, 800, 800, 600, 1024, 768, 0x50004, 8, 0x50004, 9},
        {IGA_EXPAND, 7, 8, 1024, 512, 384, 1400, 1050, 0x20001, 192, 0x20001, 141},
        {IGA_EXPAND, 7, 8, 720, 720, 480, 1024, 768, 0x10001, 152, 0x10001, 144},
        {IGA_CENTRE, 7, 8, 640, 640, 480, 1024, 768, 0x10001, 192, 0x10001, 144},
        {IGA_EXPAND, 11, 11, 1024, 640, 200, 1024, 768, 0x10001, 0, 0x110005, 164},
    };
    ULONG cxSaved = ppdev->cxScreen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hcode);
        ppdev->cxScreen = c.cx;
        vSetIga(ppdev, 0, IGA_FLAGS, static_cast<LONG>(c.flags));
        vSetIga(ppdev, 0, IGA_DEVICES, DEVICE_PANEL);
        vSetIga(ppdev, 0, IGA_HCODE, static_cast<LONG>(c.hcode));
        vSetIga(ppdev, 0, IGA_VCODE, static_cast<LONG>(c.vcode));
        vSetIga(ppdev, 0, IGA_VIEW_CX, static_cast<LONG>(c.mw));
        vSetIga(ppdev, 0, IGA_VIEW_CY, static_cast<LONG>(c.mh));
        std::memcpy(ppdev->ajIga1 + IGA_PANEL_CX, &c.pw, 2);
        std::memcpy(ppdev->ajIga1 + IGA_PANEL_CY, &c.ph, 2);
        vStreamsUpdate(ppdev, 2);
        const STREAMREC& s = ppdev->aStream[0];
        EXPECT_EQ(s.ulHFactor, c.hfactor);
        EXPECT_EQ(s.ulHOffset, c.hoffset);
        EXPECT_EQ(s.ulVFactor, c.vfactor);
        EXPECT_EQ(s.ulVOffset, c.voffset);
    }
    ppdev->cxScreen = cxSaved;
}

}  // namespace
}  // namespace jorvak::testing
