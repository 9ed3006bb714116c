// Overlays shown through their video copies: shrinking by the 3D engine's copy (copy mode), wide
// overlays of a small board in AGP pages, flips and locks of such overlays, and the refusals.
#include <cstring>

#include "overlay_fixture.h"
#include "jorvak/ddraw/streams.h"
#include "plat/nt.h"

namespace jorvak::testing {
namespace {

class OverlayCopy : public Overlay {
protected:
    // AGP pages for two 720 x 480 YUY2 buffers in the miniport's reserve.
    bool start_agp(ULONG bpp = 32) {
        mc_.reserved_first = 2u << 20;
        return start_overlay(bpp);
    }
    SURFPRIV* priv(plat::dx::Surface* s) { return reinterpret_cast<SURFPRIV*>(s->global.dwReserved1); }
    sim::scanout::Surface image(uint32_t offset, plat::dx::Surface* s, sim::scanout::Format f) {
        auto& vram = chip().video_memory();
        return sim::scanout::Surface::contiguous({vram.data(), vram.size()}, offset, s->global.lPitch, f, s->global.wWidth,
                                                 s->global.wHeight);
    }
    // Pixels of the window that no source sample within `tolerance` source pixels (each way) of the
    // one the window's scale asks for shows, plus pixels outside it that are not the desktop's.
    size_t off_judge(const std::vector<uint8_t>& now, const sim::scanout::Surface& source, RECTL src, RECTL dst, int tolerance) {
        const auto desktop = expected_of(0, source, src, {0, 0, 0, 0});
        const int w = int(pdev()->cxScreen), h = int(pdev()->cyScreen);
        size_t bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t at = (size_t(y) * w + x) * 3;
                if (x < dst.left || x >= dst.right || y < dst.top || y >= dst.bottom) {
                    bad += std::memcmp(&now[at], &desktop[at], 3) != 0;
                    continue;
                }
                const int cx = src.left + (x - dst.left) * (src.right - src.left) / (dst.right - dst.left);
                const int cy = src.top + (y - dst.top) * (src.bottom - src.top) / (dst.bottom - dst.top);
                bool ok = false;
                for (int sy = cy - tolerance; !ok && sy <= cy + tolerance; ++sy)
                    for (int sx = cx - tolerance; !ok && sx <= cx + tolerance; ++sx) {
                        if (sx < 0 || sy < 0 || sx >= int(source.width) || sy >= int(source.height)) continue;
                        const uint32_t v = sim::scanout::to_rgb(source, sim::scanout::fetch(source, sx, sy), {});
                        const uint8_t rgb[3] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
                        ok = std::memcmp(&now[at], rgb, 3) == 0;
                    }
                bad += !ok;
            }
        return bad;
    }
    void paint_yuy2_seed(plat::dx::Surface* s, uint8_t seed) {
        void* p = nullptr;
        ASSERT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
        for (DWORD y = 0; y < s->global.wHeight; ++y)
            for (DWORD x = 0; x < s->global.wWidth; ++x)
                static_cast<uint8_t*>(p)[size_t(y) * s->global.lPitch + 2 * x] = uint8_t((x * 5 + y * 3 + seed) | 1);
        ASSERT_EQ(dd_->unlock(s), DD_OK);
    }
};

// The 3D engine shrinks the overlay into its video copy and the stream shows the copy at 1:1. The
// copy is asked one pixel wider and higher than the window, so its samples drift by up to two source
// pixels at the far edges from the window's own scale: the judge allows two (each way), which a
// copy at the wrong scale, or from the wrong rows, does not meet. The second case needs two bands
// of the engine's line buffer, the second starting at the first's carried fraction.
TEST_F(OverlayCopy, ShrinkingShowsTheCopyTheEngineMade) {
    const DDPIXELFORMAT r565 = rgb(16, 0xF800, 0x7E0, 0x1F), x32 = rgb(32, 0xFF0000, 0xFF00, 0xFF);
    struct Case {
        const char* what;
        ULONG bpp;
        const DDPIXELFORMAT* pf;
        DWORD cx, cy;
        RECTL dst;
        unsigned bands;
    } cases[] = {
        {"5-6-5, one band", 16, &r565, 320, 240, {100, 50, 300, 200}, 1},
        {"5-6-5 in AGP pages, two bands", 16, &r565, 800, 480, {50, 60, 750, 460}, 2},
        {"32-bit", 32, &x32, 400, 300, {20, 30, 270, 230}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(start_agp(c.bpp));
        plat::dx::Surface* s = overlay(c.cx, c.cy, c.pf);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(priv(s)->flKind & KIND_VIDEO_COPY, 0u);
        paint(s, 0x1234);
        paint_desktop({0, 0, LONG(pdev()->cxScreen), LONG(pdev()->cyScreen)});
        const RECTL src{0, 0, LONG(c.cx), LONG(c.cy)};
        const unsigned before = chip().overlay_copies();
        ASSERT_EQ(show(s, src, c.dst), DD_OK);
        chip().drain();
        chip().sync_apertures();
        EXPECT_EQ(chip().overlay_copies() - before, c.bands);
        EXPECT_TRUE(chip().faults().empty());
        EXPECT_NE(pdev()->usStreamState & STREAM_ALT_BASE, 0);
        EXPECT_EQ(stream_register(0xB4), priv(s)->ulVideoCopyOffset);
        const auto f = c.bpp == 16 ? sim::scanout::Format::RGB565 : sim::scanout::Format::XRGB32;
        const auto source = image(priv(s)->flKind & KIND_NONLOCAL ? priv(s)->ulAgpDeviceCopy : ULONG(s->global.fpVidMem), s, f);
        const auto now = shown(0);
        EXPECT_EQ(off_judge(now, source, src, c.dst, 2), 0u);
        // The judge's limits: the picture unshrunk, or shrunk from the source's lower half, fails it.
        EXPECT_GT(off_judge(now, source, {0, 0, c.dst.right - c.dst.left, c.dst.bottom - c.dst.top}, c.dst, 2), 1000u);
        EXPECT_GT(off_judge(now, source, {0, LONG(c.cy / 2), LONG(c.cx), LONG(c.cy)}, c.dst, 2), 1000u);

        // A lock and unlock of the shown overlay brings the copy up to date.
        paint(s, 0x9876);
        chip().drain();
        chip().sync_apertures();
        EXPECT_EQ(off_judge(shown(0), source, src, c.dst, 2), 0u);
        EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    }
}

// A wide overlay on an 8-MB board lies in AGP pages and is shown through its video copy: at its own
// size the copy is exact (tolerance 0), after a lock of its pages too, and a flip of its chain shows
// the other buffer's copy, made at the flip. The pages go back with the surfaces.
TEST_F(OverlayCopy, WideOverlayOnASmallBoardLiesInAgpPages) {
    ASSERT_TRUE(start_agp());
    const DDSURFACEDESC d = overlay_chain_desc(720, 480, 1);
    std::vector<plat::dx::Surface*> chain;
    ASSERT_EQ(dd_->create_surfaces(d, 2, chain), DD_OK);
    const ULONG pages = (1440 * 480 + 4095) / 4096;
    EXPECT_EQ(pdev()->cAgpPages, 2 * pages);
    EXPECT_EQ(mp().private_blocks(), 2u);
    for (plat::dx::Surface* s : chain) {
        ASSERT_NE(priv(s)->flKind & KIND_NONLOCAL, 0u);
        ASSERT_NE(priv(s)->flKind & KIND_VIDEO_COPY, 0u);
        EXPECT_EQ(s->global.lPitch, 1440);
        EXPECT_EQ(s->global.fpVidMem, priv(s)->ulVideoCopyOffset);
    }
    paint_yuy2(chain[0]);
    paint_yuy2_seed(chain[1], 77);
    paint_desktop({150, 100, 700, 600});
    const RECTL src{0, 0, 720, 480}, dst{40, 30, 760, 510};
    auto agp = [&](plat::dx::Surface* s) { return image(priv(s)->ulAgpDeviceCopy, s, sim::scanout::Format::YUY2); };
    ASSERT_EQ(show(chain[0], src, dst), DD_OK);
    chip().drain();
    chip().sync_apertures();
    EXPECT_NE(pdev()->usStreamState & STREAM_ALT_BASE, 0);
    EXPECT_EQ(differing(shown(0), expected_of(0, agp(chain[0]), src, dst)), 0u);
    EXPECT_GT(differing(shown(0), expected_of(0, agp(chain[1]), src, dst)), 1000u);

    // What the application writes into the pages reaches the screen at the unlock.
    paint_yuy2_seed(chain[0], 5);
    chip().drain();
    chip().sync_apertures();
    EXPECT_EQ(differing(shown(0), expected_of(0, agp(chain[0]), src, dst)), 0u);

    const SURFPRIV* back = priv(chain[1]);
    ASSERT_EQ(video_->flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
    chip().drain();
    chip().sync_apertures();
    EXPECT_EQ(stream_register(0xB4), back->ulVideoCopyOffset);
    EXPECT_EQ(differing(shown(0), expected_of(0, agp(chain[0]), src, dst)), 0u);  // the front is now the back's memory

    ASSERT_EQ(show(chain[0], src, dst, DDOVER_HIDE), DD_OK);
    for (plat::dx::Surface* s : chain) EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    EXPECT_EQ(pdev()->cAgpPages, 0u);
    EXPECT_EQ(mp().private_blocks(), 0u);
}

// Where copies cannot be made or cannot help, the overlay is refused, and nothing is left behind.
// An overlay in AGP pages is always shown through its copy, whose steps cannot shrink 16:1 or more:
// refused as an overlay in video memory is (15:1 is still copied, without a fault).
TEST_F(OverlayCopy, Refusals) {
    const DDPIXELFORMAT r555 = rgb(16, 0x7C00, 0x3E0, 0x1F);
    enum Arrange { None, RefusePages, UnmappedPages, NoAgp };
    constexpr DWORD kTooManyForCopies = ~DWORD{0};
    struct Case {
        const char* what;
        Arrange arrange;
        DWORD cx, cy, back;
        const DDPIXELFORMAT* pf;
        HRESULT create;
        LONG cxWindow, cyWindow;
        HRESULT shrink;
    } cases[] = {
        {"5-5-5 cannot be copied", None, 320, 240, 0, &r555, DD_OK, 160, 120, E_NOTIMPL},
        {"a chain without room for copies", None, 320, 240, kTooManyForCopies, nullptr, DD_OK, 160, 120, E_NOTIMPL},
        {"a wide overlay without room for copies", None, 720, 480, 10, nullptr, DDERR_OUTOFVIDEOMEMORY, 360, 240, DD_OK},
        {"the miniport refuses the pages", RefusePages, 720, 480, 0, nullptr, DDERR_OUTOFVIDEOMEMORY, 360, 240, DD_OK},
        {"pages the processor cannot reach are given back", UnmappedPages, 720, 480, 0, nullptr, DDERR_OUTOFVIDEOMEMORY, 360, 240, DD_OK},
        {"no AGP: a wide overlay stays in video memory", NoAgp, 720, 480, 0, nullptr, DD_OK, 360, 240, DD_OK},
        {"AGP pages shrunk to two lines", None, 720, 480, 0, nullptr, DD_OK, 720, 2, E_NOTIMPL},
        {"AGP pages shrunk 16:1 in height", None, 720, 480, 0, nullptr, DD_OK, 720, 30, E_NOTIMPL},
        {"AGP pages shrunk 15:1 in height", None, 720, 480, 0, nullptr, DD_OK, 720, 31, DD_OK},
        {"AGP pages shrunk 16:1 across", None, 720, 480, 0, nullptr, DD_OK, 45, 480, E_NOTIMPL},
        {"AGP pages shrunk 15:1 across", None, 720, 480, 0, nullptr, DD_OK, 46, 480, DD_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto& m : mc_.modes) m.driver_flags = (m.driver_flags & ~MODE_NO_AGP) | (c.arrange == NoAgp ? MODE_NO_AGP : 0);
        mc_.unmapped_pages = c.arrange == UnmappedPages;
        ASSERT_TRUE(start_agp(16));
        if (c.arrange == RefusePages) mp().fail(0x2325C0);
        DWORD back = c.back;
        if (back == kTooManyForCopies) {
            // Room for the chain, not for twice it (narrow overlays count twice) in all video memory.
            const ULONG have = pdev()->cxMemory * pdev()->cyMemory * pdev()->cjPelSize, one = c.cx * c.cy * 2;
            back = have / (2 * one);
            ASSERT_LT((back + 1) * one, ulOffscreenAvail(pdev()) / 4 * 3);
        }
        const DDSURFACEDESC d = back ? overlay_chain_desc(c.cx, c.cy, back, c.pf) : overlay_desc(c.cx, c.cy, c.pf);
        const size_t live = plat::nt::pool_live_bytes(ALLOC_TAG);
        std::vector<plat::dx::Surface*> made;
        ASSERT_EQ(dd_->create_surfaces(d, back + 1, made), c.create);
        if (c.create != DD_OK) {
            EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), live);
            EXPECT_EQ(pdev()->cAgpPages, 0u);
            EXPECT_EQ(mp().private_blocks(), 0u);
            continue;
        }
        if (c.arrange == None && c.cx == 720) {
            ASSERT_NE(priv(made[0])->flKind & KIND_NONLOCAL, 0u);
        }
        const RECTL src{0, 0, LONG(c.cx), LONG(c.cy)}, window{0, 0, c.cxWindow, c.cyWindow};
        const unsigned before = chip().overlay_copies();
        EXPECT_EQ(show(made[0], src, window), c.shrink);
        chip().drain();
        EXPECT_TRUE(chip().faults().empty());
        if (c.arrange == None && c.shrink == DD_OK) {
            EXPECT_GT(chip().overlay_copies(), before);
        }
        for (plat::dx::Surface* s : made) EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    }
}

// A flip swaps the two surfaces' memory and records: the driver takes only buffers alike (size,
// pitch, overlay or not), so no record comes to describe memory of another shape.
TEST_F(OverlayCopy, FlipTakesOnlyBuffersAlike) {
    ASSERT_TRUE(start_agp(16));
    plat::dx::Surface* a = overlay(320, 240);
    plat::dx::Surface* b = overlay(160, 240);
    plat::dx::Surface* plain = offscreen(320, 240);
    ASSERT_TRUE(a && b && plain);
    ASSERT_EQ(show(a, {0, 0, 320, 240}, {0, 0, 320, 240}), DD_OK);
    const FLATPTR fa = a->global.fpVidMem;
    // No runtime flips lone surfaces: the pairs are planted to check the driver's own refusal.
    EXPECT_EQ(dd_->flip_any_pair(a, b, DDFLIP_WAIT), DDERR_INVALIDPARAMS);
    EXPECT_EQ(dd_->flip_any_pair(a, plain, DDFLIP_WAIT), DDERR_INVALIDPARAMS);
    EXPECT_EQ(a->global.fpVidMem, fa);
}

// Bob with interleaved fields shows one field at a time: shrunk, both fields from the video copy
// (the even one from its top, the odd one a line down); at full size or larger, the even field from
// the buffer and the odd one from the copy the flip makes of it. Whichever field a flip, an update
// or an unlock puts on the screen, it must be that field as the buffer holds it now. Each field of
// each buffer is painted apart (the lumas of even and odd lines in ranges of their own); the shown
// frame is judged against that field, shrunk at the copy's tolerance or scaled exactly; the other
// field, or the other buffer, fails the judge.
TEST_F(OverlayCopy, BobShowsEachFieldThroughFlipsUpdatesAndUnlocks) {
    struct Case {
        const char* what;
        RECTL dst;
        bool copied;
    } cases[] = {
        {"shrunk through the copy", {100, 50, 300, 200}, true},
        {"enlarged", {50, 40, 530, 400}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(start_agp(16));
        std::vector<plat::dx::Surface*> chain;
        ASSERT_EQ(dd_->create_surfaces(overlay_chain_desc(320, 240, 1), 2, chain), DD_OK);
        for (plat::dx::Surface* s : chain) ASSERT_NE(priv(s)->flKind & KIND_VIDEO_COPY, 0u);
        auto paint_fields = [&](plat::dx::Surface* s, unsigned seed) {
            void* p = nullptr;
            ASSERT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
            for (DWORD y = 0; y < s->global.wHeight; ++y)
                for (DWORD x = 0; x < s->global.wWidth; ++x) {
                    uint8_t* q = static_cast<uint8_t*>(p) + size_t(y) * s->global.lPitch + 2 * x;
                    const unsigned v = (x * 3 + y / 2 * 5 + seed) % 90;
                    q[0] = uint8_t(y & 1 ? 140 + v : 16 + v);
                    q[1] = uint8_t(y & 1 ? (x & 1 ? 200 : 60) : 128);
                }
            ASSERT_EQ(dd_->unlock(s), DD_OK);
        };
        paint_fields(chain[0], 0);
        paint_fields(chain[1], 45);
        paint_desktop({0, 0, LONG(pdev()->cxScreen), LONG(pdev()->cyScreen)});
        const RECTL src{0, 0, 320, 240}, field_src{0, 0, 320, 120};
        // Field `odd` of what a buffer holds now (a flip swaps the buffers' memory).
        auto field = [&](plat::dx::Surface* s, bool odd) {
            auto& vram = chip().video_memory();
            return sim::scanout::Surface::contiguous({vram.data(), vram.size()}, s->global.fpVidMem + (odd ? s->global.lPitch : 0),
                                                     2 * s->global.lPitch, sim::scanout::Format::YUY2, 320, 120);
        };
        auto wrong = [&](const std::vector<uint8_t>& now, plat::dx::Surface* s, bool odd) {
            return c.copied ? off_judge(now, field(s, odd), field_src, c.dst, 2)
                            : differing(now, expected_of(0, field(s, odd), field_src, c.dst));
        };
        auto expect_shown = [&](bool odd, const char* step) {
            SCOPED_TRACE(step);
            chip().drain();
            chip().sync_apertures();
            EXPECT_TRUE(chip().faults().empty());
            const auto now = shown(0);
            EXPECT_EQ(wrong(now, chain[0], odd), 0u);
            EXPECT_GT(wrong(now, chain[0], !odd), 1000u) << "the other field";
            EXPECT_GT(wrong(now, chain[1], odd), 1000u) << "the other buffer";
        };
        ASSERT_EQ(show(chain[0], src, c.dst, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE | DDOVER_BOB | DDOVER_INTERLEAVED), DD_OK);
        EXPECT_EQ((pdev()->usStreamState & STREAM_ALT_BASE) != 0, c.copied);
        expect_shown(false, "shown by the update: the even field");
        struct Step {
            DWORD flags;
            bool odd, repaint;
            const char* what;
        } steps[] = {
            {DDFLIP_ODD, true, false, "the odd field of the other buffer"},
            {DDFLIP_EVEN, false, false, "the even field of the first"},
            {DDFLIP_EVEN, false, false, "the even field of the buffer shown odd before"},
            {0, false, true, "repainted and unlocked while shown"},
            {DDFLIP_ODD, true, false, "the odd field of the first again"},
            {DDFLIP_ODD, true, false, "the odd field of the repainted one"},
        };
        unsigned seed = 10;
        for (const Step& st : steps) {
            if (st.repaint)
                paint_fields(chain[0], seed += 20);
            else
                ASSERT_EQ(video_->flip(chain[0], chain[1], DDFLIP_WAIT | st.flags), DD_OK) << st.what;
            expect_shown(st.odd, st.what);
        }
        ASSERT_EQ(show(chain[0], src, c.dst, DDOVER_HIDE), DD_OK);
        for (plat::dx::Surface* s : chain) EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    }
}

}  // namespace
}  // namespace jorvak::testing
