// The overlay through the platform's runtime: surfaces made in every overlay format, the shown frame
// against the composition the overlay's rules give (window, clip, scale, keys), each update flag in
// the registers, positions (also absurd ones), flips that the hardware takes at the vertical blank,
// the one-overlay reservation, and what follows the overlay when its surface or owner goes.
#include <gtest/gtest.h>

#include <optional>

#include "cordix/core/escape.h"
#include "cordix/ddraw/surface.h"
#include "overlay_fixture.h"
#include "../../sharedcore/tests/escape_calls.h"

namespace cordix::testing {
namespace {

using plat::dx::Surface;
using sim::scanout::Format;

class Overlay : public OverlayFixture {
protected:
    // The frame the overlay's rules give: the destination cut to the screen, the source cut on the
    // side the destination was by the share that stays, each screen pixel the nearest source sample,
    // the overlay only on the key colour (with a destination key) and not on its own key.
    sim::scanout::Frame expected(Surface* s, RECTL src, const RECTL& dst, bool dest_key,
                                 std::optional<uint8_t> luma_key = std::nullopt,
                                 const sim::scanout::ColorControls& controls = {}) {
        const RECTL v{std::max(dst.left, 0L), std::max(dst.top, 0L), std::min(dst.right, kWidth), std::min(dst.bottom, kHeight)};
        const LONG w = dst.right - dst.left, h = dst.bottom - dst.top, sw = src.right - src.left, sh = src.bottom - src.top;
        if (v.left < v.right && v.top < v.bottom) {
            const LONG shown_w = LONG(LONGLONG(sw) * ((LONGLONG(v.right - v.left) << 16) / w) >> 16);
            const LONG shown_h = LONG(LONGLONG(sh) * ((LONGLONG(v.bottom - v.top) << 16) / h) >> 16);
            // Cut on both sides, the source keeps its share of each.
            auto share = [](LONG source, LONG part, LONG whole) { return LONG(LONGLONG(source) * ((LONGLONG(part) << 16) / whole) >> 16); };
            if (v.left > dst.left && v.right < dst.right) src.left += share(sw, v.left - dst.left, w);
            else if (v.left > dst.left) src.left = src.right - shown_w;
            if (v.left > dst.left || v.right < dst.right) src.right = src.left + shown_w;
            if (v.top > dst.top && v.bottom < dst.bottom) src.top += share(sh, v.top - dst.top, h);
            else if (v.top > dst.top) src.top = src.bottom - shown_h;
            if (v.top > dst.top || v.bottom < dst.bottom) src.bottom = src.top + shown_h;
        }
        CH* pch = ch(s);
        const auto surface = sim::scanout::Surface::contiguous(
            {bits(s), size_t(pch->lPitch) * pch->cy}, 0, pch->lPitch, Format::YUY2, pch->cx, pch->cy);
        sim::scanout::Frame f;
        f.width = kWidth, f.height = kHeight;
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x) {
                const ULONG d = desktop(x, y);
                ULONG out = d & 0xFFFFFF;
                if (x >= v.left && x < v.right && y >= v.top && y < v.bottom && (!dest_key || d == kKey)) {
                    const LONG sx = src.left + (x - v.left) * (src.right - src.left) / (v.right - v.left);
                    const LONG sy = src.top + (y - v.top) * (src.bottom - src.top) / (v.bottom - v.top);
                    const uint32_t yuv = sim::scanout::fetch(surface, sx, sy);
                    if (!luma_key || (yuv >> 16) != *luma_key) out = sim::scanout::to_rgb(surface, yuv, controls);
                }
                f.pixels.push_back(out);
            }
        return f;
    }
    static size_t differences(const sim::scanout::Frame& a, const sim::scanout::Frame& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
        return n + (a.pixels.size() != b.pixels.size() ? 1 : 0);
    }
    DDOVERLAYFX keys(ULONG dest, ULONG src) {
        DDOVERLAYFX fx{};
        fx.dwSize = sizeof fx;
        fx.dckDestColorkey = {dest, dest};
        fx.dckSrcColorkey = {src, src};
        return fx;
    }
};

TEST_F(Overlay, EveryOverlayFormatIsPlacedInItsLayoutAndTheOthersAreRefused) {
    struct Case {
        const char* name;
        DDPIXELFORMAT pf;
        DWORD w, h;
        HRESULT hr;
        ULONG pitch, format, rows;
    } cases[] = {
        {"5-5-5", rgb(16, 0x7C00, 0x3E0, 0x1F), 100, 50, DD_OK, 256, 0x300, 50},
        {"5-6-5", rgb(16, 0xF800, 0x7E0, 0x1F), 100, 50, DD_OK, 256, 0x400, 50},
        {"32-bit", rgb(32, 0xFF0000, 0xFF00, 0xFF), 100, 50, DD_OK, 512, 0x600, 50},
        {"YUY2", yuy2(), 320, 240, DD_OK, 640, 0xB00, 240},
        {"UYVY", fourcc(fcc('U', 'Y', 'V', 'Y')), 320, 240, DD_OK, 640, 0xC00, 240},
        {"YV12", fourcc(fcc('Y', 'V', '1', '2')), 320, 240, DD_OK, 384, 0xA00, 240},
        {"IMC4", fourcc(fcc('I', 'M', 'C', '4')), 100, 48, DD_OK, 256, 0xA00, 48},
        {"YVU9", fourcc(fcc('Y', 'V', 'U', '9')), 100, 48, DD_OK, 128, 0x900, 48},
        {"24-bit", rgb(24, 0xFF0000, 0xFF00, 0xFF), 100, 50, DDERR_INVALIDPIXELFORMAT, 0, 0, 0},
        {"palettized", rgb(8, 0, 0, 0, DDPF_PALETTEINDEXED8), 100, 50, DDERR_INVALIDPIXELFORMAT, 0, 0, 0},
        {"DXT1", fourcc(fcc('D', 'X', 'T', '1')), 64, 64, DDERR_INVALIDPIXELFORMAT, 0, 0, 0},
        {"a YUY2 line of 3842 bytes", yuy2(), 1921, 16, DDERR_TOOBIGWIDTH, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface* s = overlay(c.pf, c.w, c.h);
        EXPECT_EQ(last_hr_, c.hr);
        if (c.hr != DD_OK) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(ULONG(s->global.lPitch), c.pitch);
        EXPECT_EQ(ch(s)->ulColorFormat, c.format);
        EXPECT_EQ(ch(s)->cy, c.rows);
        EXPECT_EQ(pdev()->cOverlaySurfaces, 1u);
        EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
        EXPECT_EQ(pdev()->cOverlaySurfaces, 0u);
    }
}

TEST_F(Overlay, TheShownFrameIsTheScaledSourceOnTheKeyColour) {
    Surface* s = overlay(yuy2(), 320, 240);
    ASSERT_NE(s, nullptr);
    fill_yuy2(s);
    const RECTL src{0, 0, 320, 240}, dst{100, 80, 580, 440};
    const DDOVERLAYFX fx = keys(kKey, 0);
    ASSERT_EQ(show(s, src, dst, DDOVER_KEYDESTOVERRIDE, &fx), DD_OK);
    // Written under the update lock: nothing is shown before the vertical blank takes it.
    EXPECT_EQ(shown().pixels, expected(s, src, {0, 0, 0, 0}, false).pixels);
    next_frame();
    EXPECT_EQ(differences(shown(), expected(s, src, dst, true)), 0u);
    EXPECT_EQ(mp_.overlay_reserved(), (std::array<uint32_t, 3>{640, 240, 1}));
    EXPECT_TRUE(video_->overlay_visible());

    // Without the key the whole window shows; an upscale is 12-bit steps through the source.
    ASSERT_EQ(show(s, src, dst), DD_OK);
    next_frame();
    EXPECT_EQ(differences(shown(), expected(s, src, dst, false)), 0u);
    EXPECT_EQ(reg(OV_H_INC) & 0x3FFF, 0xAABu);  // 320 / 480 of a source pixel per screen pixel
    EXPECT_EQ(reg(OV_KEY_CNTL) & 0x30, 0x10u);

    ASSERT_EQ(video_->update_overlay(s, primary_, nullptr, nullptr, DDOVER_HIDE), DD_OK);
    next_frame();
    EXPECT_EQ(differences(shown(), expected(s, src, {0, 0, 0, 0}, false)), 0u);
    EXPECT_EQ(mp_.overlay_reserved(), (std::array<uint32_t, 3>{}));
    EXPECT_FALSE(pdev()->flStatus & STAT_OV_ENABLED);
}

TEST_F(Overlay, ASourceKeyLetsTheDesktopThroughWhereTheSourceHasItsLuma) {
    Surface* s = overlay(yuy2(), 320, 240);
    ASSERT_NE(s, nullptr);
    fill_yuy2(s);
    const RECTL src{0, 0, 320, 240}, dst{0, 0, 320, 240};
    const uint8_t luma = bits(s)[0];  // the first column's luma comes back at column 220
    DDOVERLAYFX fx = keys(0, luma);
    ASSERT_EQ(show(s, src, dst, DDOVER_KEYSRCOVERRIDE, &fx), DD_OK);
    next_frame();
    EXPECT_EQ(differences(shown(), expected(s, src, dst, false, luma)), 0u);
    EXPECT_EQ(reg(OV_KEY_CNTL) & 0x103, 0x103u);
    EXPECT_EQ(reg(OV_VID_KEY_LOW), ULONG(luma) << 12);
    EXPECT_EQ(reg(OV_VID_KEY_HIGH), ULONG(luma) << 12 | 0x3FF003FF);
    EXPECT_EQ(reg(OV_SCALE_CNTL) & 0xC, 0xCu);  // a keyed YUV source

    // The surface's own key, through the runtime's colour key.
    ASSERT_EQ(dd_->set_color_key(s, DDCKEY_SRCOVERLAY, DDCOLORKEY{luma, luma}), DD_OK);
    ASSERT_EQ(show(s, src, dst, DDOVER_KEYSRC), DD_OK);
    next_frame();
    EXPECT_EQ(differences(shown(), expected(s, src, dst, false, luma)), 0u);
}

TEST_F(Overlay, ADestinationCutByTheScreenCutsItsSourceOnThatSide) {
    Surface* s = overlay(yuy2(), 320, 240);
    ASSERT_NE(s, nullptr);
    fill_yuy2(s);
    struct Case {
        const char* name;
        RECTL dst;
        RECTL src_shown;
    } cases[] = {
        {"a quarter off the left", {-80, 100, 240, 340}, {80, 0, 320, 240}},
        {"half off the bottom", {200, 360, 520, 600}, {0, 0, 320, 120}},
        {"off the right and the top", {480, -60, 800, 180}, {0, 60, 160, 240}},
        {"larger than the screen on every side", {-320, -240, 960, 720}, {80, 60, 240, 180}},
    };
    const RECTL src{0, 0, 320, 240};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(show(s, src, c.dst), DD_OK);
        next_frame();
        EXPECT_EQ(ov()->rclSrcClip.left, c.src_shown.left);
        EXPECT_EQ(ov()->rclSrcClip.top, c.src_shown.top);
        EXPECT_EQ(ov()->rclSrcClip.right, c.src_shown.right);
        EXPECT_EQ(ov()->rclSrcClip.bottom, c.src_shown.bottom);
        EXPECT_EQ(differences(shown(), expected(s, src, c.dst, false)), 0u);
    }
}

TEST_F(Overlay, PositionsMoveTheWindowAndOnesOffTheScreenHideIt) {
    Surface* s = overlay(yuy2(), 160, 120);
    ASSERT_NE(s, nullptr);
    fill_yuy2(s, 7);
    const RECTL src{0, 0, 160, 120};
    ASSERT_EQ(show(s, src, {10, 10, 170, 130}), DD_OK);
    struct Case {
        const char* name;
        LONG x, y;
        bool visible;
    } cases[] = {
        {"inside", 300, 200, true},
        {"entirely left of the screen", -200, 50, false},
        {"entirely below", 20, 480, false},
        {"back inside", 0, 0, true},
        {"at the largest coordinates", 0x7FFFFFFF, 0x7FFFFFFF, false},
        {"at the smallest", LONG(0x80000000), LONG(0x80000000), false},
        {"far past the left edge", -0x7FFFFFF0, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(video_->set_overlay_position(s, primary_, c.x, c.y), DD_OK);
        next_frame();
        EXPECT_EQ((reg(OV_SCALE_CNTL) & 0x40000000) != 0, c.visible);
        const RECTL dst = c.visible ? RECTL{c.x, c.y, c.x + 160, c.y + 120} : RECTL{0, 0, 0, 0};
        EXPECT_EQ(differences(shown(), expected(s, src, dst, false)), 0u);
        // A hidden window comes back with the next position on the screen.
        if (!c.visible) {
            ASSERT_EQ(video_->update_overlay(s, primary_, &src, &src, DDOVER_SHOW), DD_OK);
        }
    }
    EXPECT_EQ(video_->set_overlay_position(primary_, primary_, 0, 0), DDERR_NOTAOVERLAYSURFACE);
}

TEST_F(Overlay, EachUpdateFlagReachesItsRegisters) {
    Surface* s = overlay(yuy2(), 320, 240);
    ASSERT_NE(s, nullptr);
    const RECTL src{0, 0, 320, 240}, dst{0, 0, 320, 240};
    const DDOVERLAYFX fx = keys(0x00123456, 0x80);
    struct Case {
        const char* name;
        DWORD flags;
        ULONG key_control, vinc, lines, pitch, deinterlace;  // vinc: source lines a screen line, 16.16
    } cases[] = {
        {"show", 0, 0x10, 0x10000, 239, 640, 0xAAAAA},
        {"destination key", DDOVER_KEYDESTOVERRIDE, 0x20, 0x10000, 239, 640, 0xAAAAA},
        {"source key", DDOVER_KEYSRCOVERRIDE, 0x113, 0x10000, 239, 640, 0xAAAAA},
        {"both keys", DDOVER_KEYSRCOVERRIDE | DDOVER_KEYDESTOVERRIDE, 0x123, 0x10000, 239, 640, 0xAAAAA},
        {"bob of an interleaved surface", DDOVER_BOB | DDOVER_INTERLEAVED, 0x10, 0x8000, 119, 1280, 0xAAAAA},
        {"bob without interleave", DDOVER_BOB, 0x10, 0x10000, 239, 640, 0xAAAAA},
        {"autoflip without a video port", DDOVER_AUTOFLIP, 0x10, 0x10000, 239, 640, 0xAAAAA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(show(s, src, dst, c.flags, &fx), DD_OK);
        EXPECT_EQ(reg(OV_KEY_CNTL) & 0x133, c.key_control);
        EXPECT_EQ(reg(OV_V_INC), (c.vinc >> 4) << 8);
        EXPECT_EQ(reg(OV_P1_LINES), c.lines << 16 | 0xFFF);
        // The pitch register of the buffer set just written (the engine has moved on to the other).
        EXPECT_EQ(reg(ov()->iBufferSet ? OV_P1_PITCH : OV_P23_PITCH), c.pitch);
        EXPECT_EQ(reg(OV_DEINTERLACE), c.deinterlace);
        EXPECT_EQ(reg(OV_SCALE_CNTL) & 0x1000, 0u);  // hardware bob needs a video port or the video library
        if (c.flags & DDOVER_KEYDESTOVERRIDE) {
            EXPECT_EQ(reg(OV_GRPH_KEY_LOW), 0x00123456u);
            EXPECT_EQ(reg(OV_GRPH_KEY_HIGH), 0xFF123456u);
        }
        next_frame();
    }
    // The odd field of an interleaved surface starts one line down.
    ASSERT_EQ(show(s, src, dst, DDOVER_BOB | DDOVER_INTERLEAVED), DD_OK);
    const ULONG even = ov()->aulBase[0];
    ov()->dwFlipFlags = DDFLIP_ODD;
    ASSERT_EQ(show(s, src, dst, DDOVER_BOB | DDOVER_INTERLEAVED), DD_OK);
    EXPECT_EQ(ov()->aulBase[0], even + 640);
    // What the runtime refuses never reaches the driver.
    EXPECT_EQ(video_->update_overlay(s, primary_, &src, &dst, DDOVER_SHOW | DDOVER_HIDE), DDERR_INVALIDPARAMS);
    EXPECT_EQ(video_->update_overlay(s, primary_, &src, &dst, DDOVER_SHOW | DDOVER_KEYSRC), DDERR_NOCOLORKEY);
}

TEST_F(Overlay, ASourceRectangleIsCutToItsSurface) {
    Surface* s = overlay(yuy2(), 320, 240);
    ASSERT_NE(s, nullptr);
    // Called as the runtime would never call it: the driver keeps to the surface all the same.
    auto update = [&](const RECTL& src) {
        DD_UPDATEOVERLAYDATA u{};
        u.lpDD = dd_->directdraw();
        u.lpDDSrcSurface = &s->local;
        u.lpDDDestSurface = &primary_->local;
        u.rSrc = src;
        u.rDest = {0, 0, 320, 240};
        u.dwFlags = DDOVER_SHOW;
        EXPECT_EQ(dd_->surface_callbacks().UpdateOverlay(&u), DWORD(DDHAL_DRIVER_HANDLED));
        return u.ddRVal;
    };
    EXPECT_EQ(update({-5, -5, 400, 300}), DD_OK);
    EXPECT_EQ(ov()->rclSrc.right, 320);
    EXPECT_EQ(ov()->rclSrc.bottom, 240);
    EXPECT_TRUE(reg(OV_SCALE_CNTL) & 0x40000000);
    EXPECT_EQ(update({LONG(0x80000000), 0, 0x7FFFFFFF, 10}), DD_OK);
    EXPECT_EQ(ov()->rclSrc.left, 0);
    EXPECT_EQ(update({500, 500, 600, 600}), DD_OK);
    EXPECT_FALSE(reg(OV_SCALE_CNTL) & 0x40000000);  // nothing of the source left to show
}

TEST_F(Overlay, OneOverlayAtATimeAndOnlyWithItsBandwidth) {
    Surface* a = overlay(yuy2(), 160, 120);
    Surface* b = overlay(yuy2(), 160, 120);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(pdev()->cOverlaySurfaces, 2u);
    const RECTL src{0, 0, 160, 120};
    ASSERT_EQ(show(a, src, src), DD_OK);
    EXPECT_EQ(show(b, src, src), DDERR_OUTOFCAPS);
    EXPECT_TRUE(printed("Some other Overlay is already visible"));
    // An update of the shown one needs no new reservation.
    EXPECT_EQ(show(a, src, {10, 10, 170, 130}), DD_OK);
    EXPECT_EQ(mp_.count(0x232100), 1u);
    ASSERT_EQ(video_->update_overlay(a, primary_, nullptr, nullptr, DDOVER_HIDE), DD_OK);
    mp_.config().overlay_bandwidth = false;
    EXPECT_EQ(show(b, src, src), DDERR_OUTOFCAPS);
    EXPECT_TRUE(printed("or not enough bandwidth"));
    mp_.config().overlay_bandwidth = true;
    EXPECT_EQ(show(b, src, src), DD_OK);
    // A hide of a surface that is not shown leaves the shown one.
    ASSERT_EQ(video_->update_overlay(a, primary_, nullptr, nullptr, DDOVER_HIDE), DD_OK);
    EXPECT_TRUE(pdev()->flStatus & STAT_OV_ENABLED);
    // The shown surface going takes the overlay down with it.
    ASSERT_EQ(dd_->destroy_surface(b), DD_OK);
    EXPECT_FALSE(pdev()->flStatus & STAT_OV_ENABLED);
    EXPECT_EQ(mp_.overlay_reserved(), (std::array<uint32_t, 3>{}));
    EXPECT_EQ(pdev()->cOverlaySurfaces, 1u);
}

TEST_F(Overlay, AFlipIsTakenAtTheVerticalBlankAndTheOldFrontWaitsUntilThen) {
    std::vector<Surface*> chain = overlays(yuy2(), 160, 120, 2);
    ASSERT_EQ(chain.size(), 2u);
    fill_yuy2(chain[0], 0);
    fill_yuy2(chain[1], 90);
    const RECTL src{0, 0, 160, 120}, dst{40, 40, 360, 280};
    ASSERT_EQ(show(chain[0], src, dst), DD_OK);
    next_frame();
    const ULONG front = chip_.overlay_shown_base();
    EXPECT_EQ(differences(shown(), expected(chain[0], src, dst, false)), 0u);

    const FLATPTR old_front = chain[0]->global.fpVidMem;
    ASSERT_EQ(video_->flip(chain[0], chain[1], 0), DD_OK);
    // The runtime swapped the memory: chain[1] now names the old front, still on the screen.
    EXPECT_EQ(chain[1]->global.fpVidMem, old_front);
    void* p = nullptr;
    EXPECT_EQ(video_->lock(chain[1], nullptr, 0, &p), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(dd_->get_flip_status(chain[1], DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(video_->flip(chain[0], chain[1], 0), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(chip_.overlay_shown_base(), front);
    next_frame();
    EXPECT_NE(chip_.overlay_shown_base(), front);
    EXPECT_EQ(differences(shown(), expected(chain[0], src, dst, false)), 0u);
    ASSERT_EQ(video_->lock(chain[1], nullptr, 0, &p), DD_OK);
    EXPECT_EQ(dd_->unlock(chain[1]), DD_OK);
    EXPECT_EQ(dd_->get_flip_status(chain[1], DDGFS_ISFLIPDONE), DD_OK);
    // Each flip alternates the buffer sets.
    ASSERT_EQ(video_->flip(chain[0], chain[1], 0), DD_OK);
    next_frame();
    EXPECT_EQ(chip_.overlay_shown_base(), front);
    EXPECT_EQ(reg(OV_FLIP_CNTL) & 7, 0u);
}

TEST_F(Overlay, AChainThatIsNotTheOverlaysCannotFlip) {
    std::vector<Surface*> shown_chain = overlays(yuy2(), 64, 64, 2), other = overlays(yuy2(), 64, 64, 2);
    ASSERT_EQ(shown_chain.size() + other.size(), 4u);
    const RECTL r{0, 0, 64, 64};
    ASSERT_EQ(show(shown_chain[0], r, r), DD_OK);
    next_frame();
    // The driver leaves it to the runtime, which answers that no hardware flips it.
    DD_FLIPDATA data{};
    data.lpDD = dd_->directdraw();
    data.lpSurfCurr = &other[0]->local;
    data.lpSurfTarg = &other[1]->local;
    EXPECT_EQ(dd_->surface_callbacks().Flip(&data), DWORD(DDHAL_DRIVER_NOTHANDLED));
    EXPECT_EQ(data.ddRVal, DDERR_OUTOFCAPS);
    EXPECT_EQ(video_->flip(other[0], other[1], 0), DDERR_NOFLIPHW);
}

TEST_F(Overlay, OverlaySurfacesBlockARotation) {
    std::vector<ULONG> set(16, 0);
    set[0] = 64, set[3] = 32, set[4] = 1;
    Surface* s = overlay(yuy2(), 64, 64);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sharedcore::testing::control(*device_, 0x40010F, set, 8).result, 5u);
    EXPECT_EQ(mp_.count(0x232188), 0u);
    ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    EXPECT_EQ(sharedcore::testing::control(*device_, 0x400110, set, 8).out, (std::vector<ULONG>{8, 0}));
}

TEST_F(Overlay, TheOverlayIsPlacedAgainWhenTheShownControllersChange) {
    Surface* s = overlay(yuy2(), 160, 120);
    ASSERT_NE(s, nullptr);
    fill_yuy2(s);
    const RECTL src{0, 0, 160, 120}, dst{50, 60, 210, 180};
    ASSERT_EQ(show(s, src, dst), DD_OK);
    next_frame();
    // Something else rewrote the window (a mode set would): the escape's refresh writes it again.
    chip_.registers(0).poke(OV_DST_START, 0);
    chip_.registers(0).poke(OV_SCALE_CNTL, 0);
    mp_.config().controllers_shown = 0x1;
    ASSERT_EQ(sharedcore::testing::control(*device_, 0x120003, {}, 8).result, 0u);
    next_frame();
    EXPECT_EQ(reg(OV_DST_START), ULONG(60 << 16 | 50));
    EXPECT_EQ(differences(shown(), expected(s, src, dst, false)), 0u);
}

TEST_F(Overlay, TheOwnersDeathForgetsTheOwnerAndTheLastSurfaceEndsTheWatch) {
    Surface* s = overlay(yuy2(), 64, 64);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(ov()->hOwnerObj, nullptr);
    EXPECT_NE(ov()->hOwner, 0u);
    // The engine calls the watch back as it deletes it when the process ends.
    EXPECT_TRUE(EngDeleteDriverObj(ov()->hOwnerObj, TRUE, FALSE));
    EXPECT_EQ(ov()->hOwner, 0u);
    EXPECT_EQ(ov()->hOwnerObj, nullptr);
    ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    EXPECT_EQ(ov()->hOwnerObj, nullptr);
}

}  // namespace
}  // namespace cordix::testing
