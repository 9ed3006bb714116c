// DirectDraw Blt and Flip on jorvak: blits the chip model runs, compared pixel for pixel with the
// runtime's own emulation of the same blit on a second set of surfaces; the engine words of the
// corner-first copy; what goes back to the runtime; flips that follow IGA1's vertical blank.
#include "ddraw_fixture.h"

namespace jorvak::testing {
namespace {

class DdBltTest : public DirectDrawFixture {};

// Source and destination have the same size in each copy, since a stretch is not the engine's
// work: {3, 5, 60, 45} and {1, 0, 58, 40} are both 57 by 40. The fill has no source, so its src
// stays empty.
struct BltCase {
    const char* what;
    RECTL dst, src;
    bool same_surface;  // the source is the destination
    DWORD flags;
};

// Index 0 is drawn by the chip and index 1 by the emulation. The overlapping rows move the picture
// in different directions, because a copy that runs the wrong way reads pixels it has already
// overwritten.
TEST_F(DdBltTest, BlitsMatchTheRuntimesEmulation) {
    const BltCase cases[] = {
        {"fill", {5, 3, 70, 41}, {}, false, DDBLT_COLORFILL},
        {"copy between surfaces", {0, 0, 64, 40}, {8, 4, 72, 44}, false, 0},
        {"copy with a source key", {3, 5, 60, 45}, {1, 0, 58, 40}, false, DDBLT_KEYSRCOVERRIDE},
        {"overlapping copy down and right", {10, 6, 90, 50}, {2, 1, 82, 45}, true, 0},
        {"overlapping copy up and left", {2, 1, 82, 45}, {10, 6, 90, 50}, true, 0},
        {"overlapping copy to the right on one line", {9, 4, 89, 44}, {1, 4, 81, 44}, true, 0},
        {"overlapping keyed copy down", {4, 8, 84, 56}, {4, 0, 84, 48}, true, DDBLT_KEYSRCOVERRIDE},
    };
    for (ULONG bpp : {16u, 32u}) {
        // The old runtime object goes before the fixture is renewed, and start_dd then brings the
        // driver up at the next depth.
        dd_.reset();
        fresh();
        ASSERT_TRUE(start_dd(bpp));
        for (const BltCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(bpp) + " bpp");
            plat::dx::Surface *d[2], *s[2];
            for (int k = 0; k < 2; ++k) {
                d[k] = offscreen(96, 64);
                s[k] = c.same_surface ? d[k] : offscreen(96, 64);
                // Both sets are painted from the same seeds, so they differ afterwards only if the
                // blits do; the source has another seed than the destination, so a copy that does
                // nothing shows.
                paint(d[k], 7);
                if (!c.same_surface) paint(s[k], 99);
            }
            DDBLTFX fx{};
            fx.dwSize = sizeof fx;
            fx.dwFillColor = 0x00A5C3E1;
            fx.ddckSrcColorkey = {0x00FF00FF, 0x00FF00FF};
            // Colours and keys must fit the pixel: the fill 0x00A5C3E1 becomes 0xC3E1 at 16 bpp.
            if (bpp == 16) {
                fx.dwFillColor &= 0xFFFF;
                fx.ddckSrcColorkey = {0x00FF, 0x00FF};
            }
            bool fill = c.flags & DDBLT_COLORFILL;
            // Cleared just before the blit, so any word found afterwards belongs to it.
            chip().clear_words();
            ASSERT_EQ(dd_->blt(d[0], &c.dst, fill ? nullptr : s[0], fill ? nullptr : &c.src, c.flags | DDBLT_WAIT, &fx), DD_OK);
            EXPECT_FALSE(chip().words().empty());  // the chip did it, not the runtime
            // Switched on for the second blit alone; left on, it would keep the next case away
            // from the chip.
            dd_->emulate_every_blt(true);
            ASSERT_EQ(dd_->blt(d[1], &c.dst, fill ? nullptr : s[1], fill ? nullptr : &c.src, c.flags | DDBLT_WAIT, &fx), DD_OK);
            dd_->emulate_every_blt(false);
            EXPECT_EQ(pixels(d[0]), pixels(d[1]));
            EXPECT_TRUE(chip().faults().empty());
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(dd_->destroy_surface(d[k]), DD_OK);
                // With one surface, s[k] is d[k] and is already destroyed.
                if (!c.same_surface) {
                    EXPECT_EQ(dd_->destroy_surface(s[k]), DD_OK);
                }
            }
        }
    }
}

// The copy is 32 by 16 and moves down and right, so it has to start at the last pixel. The source
// corner is 4 + 32 - 1 = 35 and 2 + 16 - 1 = 17, the destination corner 8 + 32 - 1 = 39 and 8 + 16
// - 1 = 23; x is in the low half of the word and y in the high half.
TEST_F(DdBltTest, AnOverlappingCopyFromAboveStartsAtTheBottomRightCorner) {
    ASSERT_TRUE(start_dd(32));
    plat::dx::Surface* s = offscreen(64, 64);
    SURFPRIV* p = pPriv(&s->local);
    RECTL dst = {8, 8, 40, 24}, src = {4, 2, 36, 18};
    // Reading the words here drops those left by the setup, so the next read returns the blit's
    // alone.
    words();
    ASSERT_EQ(dd_->blt(s, &dst, s, &src, DDBLT_WAIT), DD_OK);
    // Offset and pitch appear twice in the expected words because source and destination are one
    // surface. The pitch goes in as bytes divided by four with the low three bits cleared: 256
    // bytes would give 0x40.
    ULONG a = p->poh->ulAlignedOffset, f = 0x13200000 + ((p->poh->lDelta >> 2) & 0xFFF8);
    std::vector<uint32_t> expected = {0x48CC0D40, a, f, a, f, 35 | 17u << 16, 39 | 23u << 16, 32 | 16u << 16};
    EXPECT_EQ(words(), expected);
}

// Each case must be refused with DDERR_UNSUPPORTED before a single word is written, or the runtime
// would emulate a blit the engine had already begun.
TEST_F(DdBltTest, WhatTheEngineCannotDoGoesBackToTheRuntime) {
    ASSERT_TRUE(start_dd(32));
    plat::dx::Surface* a = offscreen(64, 64);
    plat::dx::Surface* b = offscreen(64, 64);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    // One DDBLTFX serves all the cases: the flags of a case decide which of these fields count.
    // The source key runs from 1 to 5, where the keys of the matching test hold a single value.
    fx.ddckDestColorkey = {1, 1};
    fx.ddckSrcColorkey = {1, 5};
    fx.dwROP = 0x00660046;  // SRCINVERT
    RECTL half = {0, 0, 32, 32}, whole = {0, 0, 64, 64};
    struct Case {
        const char* what;
        DWORD flags;
        const RECTL* src;
    };
    const Case cases[] = {{"stretch", 0, &half},
                          {"destination key", DDBLT_KEYDESTOVERRIDE, &whole},
                          {"a range of source keys", DDBLT_KEYSRCOVERRIDE, &whole},
                          {"another raster operation", DDBLT_ROP, &whole}};
    words();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dd_->blt(a, &whole, b, c.src, c.flags, &fx), DDERR_UNSUPPORTED);
    }
    EXPECT_TRUE(words().empty());
}

// A FourCC surface carries the depth its description gives, which may be none: the engine draws at
// 8 to 32 bits only, so a surface without a depth it knows is the runtime's.
TEST_F(DdBltTest, ASurfaceOfNoDepthTheEngineDrawsGoesBackToTheRuntime) {
    for (auto& m : mc_.modes) m.driver_flags = 0x40000;  // overlays offered
    struct Case {
        DWORD bits;
        HRESULT expected;
    };
    // The FourCC is the same in all rows, so the depth alone decides. 12 lies between 8 and 32 and
    // is still refused: being within the range is not enough.
    const Case cases[] = {{0, DDERR_UNSUPPORTED}, {12, DDERR_UNSUPPORTED}, {16, DD_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE("YUY2 of " + std::to_string(c.bits) + " bits");
        dd_.reset();
        fresh();
        ASSERT_TRUE(start_dd(16));
        DDPIXELFORMAT pf{};
        pf.dwSize = sizeof pf;
        pf.dwFlags = DDPF_FOURCC;
        pf.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2');
        pf.dwYUVBitCount = c.bits;
        std::vector<plat::dx::Surface*> made;
        ASSERT_EQ(dd_->create_surfaces(with_format(plat::dx::describe(DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, 240, 320), pf),
                                       1, made),
                  DD_OK);
        plat::dx::Surface* s = made[0];
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        RECTL dst = {0, 0, 32, 32}, src = {8, 8, 40, 40};
        words();
        // A copy and a fill are both tried, since each must check the depth of its surface.
        EXPECT_EQ(dd_->blt(s, &dst, s, &src, DDBLT_WAIT, &fx), c.expected);
        EXPECT_EQ(dd_->blt(s, &dst, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), c.expected);
        chip().drain();
        // Words were written exactly when the blit was accepted.
        EXPECT_EQ(words().empty(), c.expected != DD_OK);
        EXPECT_TRUE(chip().faults().empty());
    }
}

// A stalled chip takes nothing from the FIFO, so the words written here use up its room. The
// asynchronous blit must then return at once with DDERR_WASSTILLDRAWING instead of waiting, and
// succeed once the chip has caught up.
TEST_F(DdBltTest, AnAsynchronousBlitWaitsForRoomInTheFifo) {
    ASSERT_TRUE(start_dd(32));
    plat::dx::Surface* a = offscreen(64, 64);
    chip().stall(true);
    for (ULONG i = 0; i < 0x8094; ++i) vFifoWrite(pdev(), 0xC0000000);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    EXPECT_EQ(dd_->blt(a, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_ASYNC, &fx), DDERR_WASSTILLDRAWING);
    // The driver's entry is called directly for DDGBS_CANBLT; the question whether the blit is
    // done goes through the runtime below.
    DD_GETBLTSTATUSDATA st{dd_->directdraw(), &a->local, DDGBS_CANBLT, DD_OK, nullptr};
    GetBltStatus(&st);
    EXPECT_EQ(st.ddRVal, DDERR_WASSTILLDRAWING);
    EXPECT_EQ(dd_->get_blt_status(a, DDGBS_ISBLTDONE), DDERR_WASSTILLDRAWING);
    chip().stall(false);
    chip().drain();
    // The count of used words is set to zero by hand to match the drained FIFO.
    pdev()->pShared->ulFifoUsed = 0;
    EXPECT_EQ(dd_->get_blt_status(a, DDGBS_ISBLTDONE), DD_OK);
    EXPECT_EQ(dd_->blt(a, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_ASYNC, &fx), DD_OK);
}

// Follows one flip from its words to the picture, then a second one back to the first buffer.
TEST_F(DdBltTest, AFlipShowsTheBackBufferFromTheNextVerticalBlank) {
    ASSERT_TRUE(start_dd(32));
    auto chain = flip_chain(2);
    SURFPRIV* back = pPriv(&chain[1]->local);
    // Taken before the flip, because the surfaces exchange their memory in it.
    ULONG a = back->poh->ulAlignedOffset;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x00336699;
    ASSERT_EQ(dd_->blt(chain[1], nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    words();
    while (chip().in_vblank()) sim::clock().advance(sim::kTicksPerUs * 10);
    // The flip starts outside the blank; inside it, the pending state checked below could be over
    // at once.
    ASSERT_EQ(dd_->flip(chain[0], chain[1], 0), DD_OK);
    // One view drives both pipes: each starts showing the back buffer.
    std::vector<uint32_t> expected = {0xC0F70000, 0xC0F70000, 0x960100B1, a, 0xC0F70000, 0xC0F70000, 0x960100AC, a};
    // The first four words set pipe 0 and the last four pipe 1; a second view writes only the
    // latter.
    EXPECT_EQ(words(), expected);
    EXPECT_EQ(chip().display_start(0), a);
    EXPECT_EQ(chip().display_start(1), a);
    // The driver's idea of the primary moves with the flip call, before the blank makes it
    // visible.
    EXPECT_EQ(ulPrimarySurfaceOffset(pdev()), a);
    // Not on the screen before the blank: the front is still flipping and no second flip may start.
    EXPECT_EQ(dd_->get_flip_status(chain[0], DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(dd_->flip(chain[0], chain[1], 0), DDERR_WASSTILLDRAWING);
    void* p = nullptr;
    EXPECT_EQ(dd_->lock(chain[0], nullptr, 0, &p), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(dd_->get_blt_status(chain[0], DDGBS_CANBLT), DDERR_WASSTILLDRAWING);
    while (!chip().in_vblank()) sim::clock().advance(sim::kTicksPerUs * 10);
    EXPECT_EQ(dd_->get_flip_status(chain[0], DDGFS_ISFLIPDONE), DD_OK);
    EXPECT_EQ(dd_->get_blt_status(chain[0], DDGBS_CANBLT), DD_OK);
    // The picture the pipe shows is the one the back buffer held.
    auto expect_shown = [this](uint8_t r, uint8_t g, uint8_t b) {
        // The picture comes as three bytes to a pixel, red first, so the last pixel begins at size
        // - 3.
        std::vector<uint8_t> shown = chip().shown(0, 1024, 768, static_cast<uint32_t>(pdev()->lDelta), 32);
        for (size_t at : {size_t{0}, shown.size() - 3}) {  // the first and the last pixel
            EXPECT_EQ(shown[at], r);
            EXPECT_EQ(shown[at + 1], g);
            EXPECT_EQ(shown[at + 2], b);
        }
    };
    expect_shown(0x33, 0x66, 0x99);
    // The back buffer now holds the screen's memory; what is drawn there shows after the next flip.
    fx.dwFillColor = 0x00112233;
    // chain[1] is still the back buffer by name but has the memory the screen showed first, so the
    // second flip must bring the start back to ulPrimaryOffset.
    ASSERT_EQ(dd_->blt(chain[1], nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    ASSERT_EQ(dd_->flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
    chip().drain();
    EXPECT_EQ(chip().display_start(0), pdev()->ulPrimaryOffset);
    expect_shown(0x11, 0x22, 0x33);
}

// A flip writes a new start address and no pitch, so a back buffer with another pitch would appear
// skewed.
TEST_F(DdBltTest, TheBuffersOfAFlipChainHaveTheScreensPitch) {
    for (ULONG bpp : {8u, 16u, 32u}) {
        SCOPED_TRACE(bpp);
        dd_.reset();
        fresh();
        ASSERT_TRUE(start_dd(bpp));
        auto chain = flip_chain(2);
        ASSERT_EQ(chain.size(), 2u);
        SURFPRIV* back = pPriv(&chain[1]->local);
        EXPECT_EQ(back->poh->lDelta, ULONG(pdev()->lDelta));
        EXPECT_GE(back->poh->cy, pdev()->cyScreen);
        EXPECT_EQ(chain[0]->global.lPitch, chain[1]->global.lPitch);
    }
}

// In a 16-MB frame buffer a back buffer may lie in the upper 8 MB, which the start registers do not
// reach: CRCA carries the upper bit of each pipe, changed at that pipe's retrace.
TEST_F(DdBltTest, AFlipIntoTheUpperEightMegabytesSetsEachPipesHighBit) {
    // Set in both configurations, and before start_dd, which has to find the larger memory.
    mc_.video_memory = cc_.video_memory = 16u << 20;
    dd_.reset();
    fresh();
    ASSERT_TRUE(start_dd(32));
    // Pushes the back buffer over the 8 MB line: 1024 * 1400 * 4 = 5734400 bytes, with 3145728 for
    // a 1024 by 768 screen, make 8880128, above 0x800000 = 8388608. The assertion on the offset
    // below confirms it.
    plat::dx::Surface* filler = offscreen(1024, 1400);
    ASSERT_NE(filler, nullptr);
    auto chain = flip_chain(2);
    ULONG a = pPriv(&chain[1]->local)->poh->ulAlignedOffset;
    ASSERT_GE(a, 0x800000u);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x00445566;
    ASSERT_EQ(dd_->blt(chain[1], nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    ASSERT_EQ(dd_->flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
    // Both bits are set for a start in the upper half, and the flip back to the primary must clear
    // them again, or the pipes would show memory 8 MB too high.
    EXPECT_EQ(chip().crtc(0, 0xCA) & 0x30, 0x30);
    EXPECT_EQ(chip().display_start(0), a);
    EXPECT_EQ(chip().display_start(1), a);
    // Pipe 1 is read here, with a pitch of 1024 * 4 = 4096 bytes, so its high bit is proved by the
    // picture too.
    std::vector<uint8_t> shown = chip().shown(1, 1024, 768, 4096, 32);
    EXPECT_EQ(shown[shown.size() - 3], 0x44);
    EXPECT_EQ(shown[shown.size() - 1], 0x66);
    ASSERT_EQ(dd_->flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(chip().crtc(0, 0xCA) & 0x30, 0);
    EXPECT_EQ(chip().display_start(0), pdev()->ulPrimaryOffset);
}

// A second view owns only the second pipe: its flip writes four words where a single view writes
// eight, and its scan line is timed by IGA2.
TEST_F(DdBltTest, TheSecondViewFlipsAndTimesByIga2) {
    mc_.video_memory = 4u << 20;
    mc_.second_view = 1;
    mc_.dual_view = 1;
    dd_.reset();
    fresh();
    ASSERT_TRUE(start_dd(16));
    auto chain = flip_chain(2);
    ULONG a = pPriv(&chain[1]->local)->poh->ulAlignedOffset;
    words();
    ASSERT_EQ(dd_->flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
    std::vector<uint32_t> expected = {0xC0F70000, 0xC0F70000, 0x960100AC, a};
    EXPECT_EQ(words(), expected);
    EXPECT_EQ(chip().display_start(1), a);
    while (!chip().in_vblank()) sim::clock().advance(sim::kTicksPerUs * 10);
    DWORD line = 0;
    EXPECT_EQ(dd_->get_scan_line(&line), DDERR_VERTICALBLANKINPROGRESS);
    EXPECT_EQ(chip().sequencer(0x26), 0x40);  // IGA1's bank selected again
}

// The immediate bits stay in the registers, so a later flip that waits for the blank has to clear
// them.
TEST_F(DdBltTest, AnImmediateFlipSetsTheImmediateBitsAndDoesNotWait) {
    ASSERT_TRUE(start_dd(16));
    auto chain = flip_chain(3);
    ASSERT_EQ(dd_->flip(chain[0], chain[1], DDFLIP_NOVSYNC), DD_OK);
    EXPECT_EQ(chip().crtc(0, 0x65) & 0x03, 0x03);
    EXPECT_EQ(chip().crtc(0, 0x66) & 0x30, 0x30);
    // Accepted straight after the first, with no blank between; a flip that waits for the blank
    // would still be pending here.
    EXPECT_EQ(dd_->flip(chain[0], chain[1], DDFLIP_NOVSYNC), DD_OK);
    ASSERT_EQ(dd_->flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(chip().crtc(0, 0x65) & 0x03, 0);
    EXPECT_EQ(chip().crtc(0, 0x66) & 0x30, 0);
    // A chip that fences flips: both pipes' fence after the two starts.
    pdev()->flModeAttributes |= MODE_FLIP_FENCE;
    words();
    ASSERT_EQ(dd_->flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
    auto w = words();
    ASSERT_FALSE(w.empty());
    // The fence has to be the last word: placed before the starts, it could pass while they were
    // still to come.
    EXPECT_EQ(w.back(), 0xA0100000u);
    EXPECT_EQ(pPriv(&chain[1]->local)->flip.bFenced, 1u);
}

// Starts within the blank, so that BLOCKEND has something to wait for and BLOCKBEGIN then begins
// outside it. A line number exists only between the two.
TEST_F(DdBltTest, ScanLineAndVerticalBlank) {
    ASSERT_TRUE(start_dd(32));
    while (!chip().in_vblank()) sim::clock().advance(sim::kTicksPerUs * 10);
    DWORD line = 0;
    EXPECT_EQ(dd_->get_scan_line(&line), DDERR_VERTICALBLANKINPROGRESS);
    bool in_blank = false;
    EXPECT_EQ(dd_->wait_for_vertical_blank(DDWAITVB_I_TESTVB, &in_blank), DD_OK);
    EXPECT_TRUE(in_blank);
    EXPECT_EQ(dd_->wait_for_vertical_blank(DDWAITVB_BLOCKEND), DD_OK);
    EXPECT_FALSE(chip().in_vblank());
    EXPECT_EQ(dd_->get_scan_line(&line), DD_OK);
    EXPECT_LT(line, 800u);
    EXPECT_EQ(dd_->wait_for_vertical_blank(DDWAITVB_BLOCKBEGIN), DD_OK);
    EXPECT_TRUE(chip().in_vblank());
}

}  // namespace
}  // namespace jorvak::testing
