// DirectDraw blits on the 2D engine, each compared pixel for pixel with the runtime's own blit of the
// same request on twin surfaces; the command words of backward and keyed copies; the status answers.
#include "ddraw_fixture.h"

#include <random>

namespace fenwyr::testing {
namespace {

using plat::dx::Surface;

// The device runs at 8 bits per pixel, so a pixel is one byte. read() and write() depend on that:
// they move wWidth bytes per row, which on a deeper surface would be part of a row.
class DDBlt : public DirectDrawFixture {
protected:
    void SetUp() override {
        DirectDrawFixture::SetUp();
        ASSERT_TRUE(start_mapped(640, 480, 8));
    }
    Surface* plain(DWORD w, DWORD h) {
        Surface* s = make(DDSCAPS_OFFSCREENPLAIN, w, h);
        EXPECT_NE(s, nullptr);
        return s;
    }
    // The surface's pixels through its lock, row by row.
    std::vector<uint8_t> read(Surface* s) {
        void* a = nullptr;
        EXPECT_EQ(dd_->lock(s, nullptr, 0, &a), DD_OK);
        std::vector<uint8_t> v;
        // Rows lie lPitch bytes apart but hold wWidth bytes. Leaving out the padding lets twins
        // with different pitches compare equal.
        for (DWORD y = 0; y < s->global.wHeight; ++y) {
            const uint8_t* row = static_cast<uint8_t*>(a) + y * s->global.lPitch;
            v.insert(v.end(), row, row + s->global.wWidth);
        }
        dd_->unlock(s);
        return v;
    }
    void write(Surface* s, const std::vector<uint8_t>& v) {
        void* a = nullptr;
        ASSERT_EQ(dd_->lock(s, nullptr, 0, &a), DD_OK);
        for (DWORD y = 0; y < s->global.wHeight; ++y)
            std::memcpy(static_cast<uint8_t*>(a) + y * s->global.lPitch, v.data() + y * s->global.wWidth, s->global.wWidth);
        dd_->unlock(s);
    }
    std::vector<uint8_t> noise(size_t n, unsigned seed) {
        std::mt19937 g(seed);
        std::vector<uint8_t> v(n);
        for (auto& b : v) b = static_cast<uint8_t>(g() % 6);  // few values, so that keys match often
        return v;
    }
};

// fill overrides the other flags: a fill has no source, so rs, same_surface and keyed then have no
// effect. Right and bottom edges are exclusive, so {5, 7, 60, 40} covers 55 by 33 pixels.
struct BltCase {
    const char* name;
    bool fill, same_surface, keyed;
    RECTL rd, rs;
};

class BltTable : public DDBlt, public ::testing::WithParamInterface<BltCase> {};

// The request runs through blt() on one pair of surfaces and through emulate() on a twin pair with
// equal contents. Whole surfaces are compared, so a pixel drawn outside rd fails the test too.
TEST_P(BltTable, TheEngineDrawsWhatTheRuntimeWould) {
    const BltCase& c = GetParam();
    Surface *dst = plain(96, 64), *src = plain(96, 64), *dst2 = plain(96, 64), *src2 = plain(96, 64);
    ASSERT_TRUE(dst && src && dst2 && src2);
    auto a = noise(96 * 64, 1), b = noise(96 * 64, 2);
    write(dst, a), write(dst2, a), write(src, b), write(src2, b);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    // noise() yields 0 to 5, so a filled pixel cannot be mistaken for one left over.
    fx.dwFillColor = 0xE7;
    fx.ddckSrcColorkey = {3, 3};
    DWORD flags = c.fill ? DDBLT_COLORFILL : c.keyed ? DDBLT_KEYSRCOVERRIDE : 0;
    // In an overlap case the source is the destination itself. Each pair uses its own, because dst
    // has already been changed when the twin is drawn.
    Surface *from = c.fill ? nullptr : c.same_surface ? dst : src, *from2 = c.fill ? nullptr : c.same_surface ? dst2 : src2;
    chip_.clear_commands();
    ASSERT_EQ(dd_->blt(dst, &c.rd, from, c.fill ? nullptr : &c.rs, flags, &fx), DD_OK);
    ASSERT_FALSE(chip_.commands().empty());  // the engine drew it
    ASSERT_EQ(dd_->emulate(dst2, &c.rd, from2, c.fill ? nullptr : &c.rs, flags, &fx), DD_OK);
    EXPECT_EQ(read(dst), read(dst2));
}

// A copy within one surface must not read pixels it has already overwritten, hence the different
// directions. One row down, source rows 10 to 39 land on 11 to 40: working from the top would
// overwrite row 11 before it is read.
INSTANTIATE_TEST_SUITE_P(
    Blits, BltTable,
    ::testing::Values(BltCase{"fill", true, false, false, {5, 7, 60, 40}, {}},
                      BltCase{"fill_whole", true, false, false, {0, 0, 96, 64}, {}},
                      BltCase{"copy", false, false, false, {10, 3, 50, 33}, {40, 20, 80, 50}},
                      BltCase{"keyed_copy", false, false, true, {0, 0, 64, 48}, {20, 10, 84, 58}},
                      BltCase{"overlap_one_right", false, true, false, {11, 10, 71, 40}, {10, 10, 70, 40}},
                      BltCase{"overlap_one_down", false, true, false, {10, 11, 70, 41}, {10, 10, 70, 40}},
                      BltCase{"overlap_up_left", false, true, false, {2, 3, 62, 33}, {5, 6, 65, 36}},
                      BltCase{"keyed_overlap_down", false, true, true, {8, 20, 48, 50}, {8, 12, 48, 42}}),
    CaseName());

TEST_F(DDBlt, ACopyOneRowDownRunsBackwardFromTheLastPixel) {
    Surface* s = plain(96, 64);
    RECTL rs{10, 10, 70, 40}, rd{10, 11, 70, 41};
    chip_.clear_commands();
    ASSERT_EQ(dd_->blt(s, &rd, s, &rs, 0, nullptr), DD_OK);
    ASSERT_EQ(chip_.commands().size(), 1u);
    const auto& w = chip_.commands()[0].words;
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(w[0], 0x48CC0D40u);
    // Row in the high half, column in the low half. The edges are exclusive, so the source's last
    // pixel is at row 40 - 1 = 39, column 70 - 1 = 69, and the destination's is one row lower. The
    // last word is the size: 30 rows of 60 pixels.
    EXPECT_EQ(w[5], (39u << 16) | 69);
    EXPECT_EQ(w[6], (40u << 16) | 69);
    EXPECT_EQ(w[7], (30u << 16) | 60);
}

TEST_F(DDBlt, CopiesFromThePrimaryReadTheScreen) {
    Surface* primary = make(DDSCAPS_PRIMARYSURFACE, 0, 0);
    ASSERT_NE(primary, nullptr);
    Surface *a = plain(64, 32), *b = plain(64, 32);
    RECTL rs{100, 200, 164, 232};
    // The primary was created without a size and takes the mode's, hence 640 * 480 bytes.
    write(primary, noise(640 * 480, 9));
    ASSERT_EQ(dd_->blt(a, nullptr, primary, &rs, 0, nullptr), DD_OK);
    ASSERT_EQ(dd_->emulate(b, nullptr, primary, &rs, 0, nullptr), DD_OK);
    EXPECT_EQ(read(a), read(b));
}

TEST_F(DDBlt, WhatTheEngineCannotDoGoesBackToTheRuntime) {
    Surface *a = plain(64, 32), *b = plain(32, 16);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.ddckDestColorkey = {1, 1};
    chip_.clear_commands();
    // Null rectangles mean whole surfaces, so 32 x 16 would have to grow to 64 x 32. The next call
    // has equal sizes and is declined for its destination key.
    EXPECT_EQ(dd_->blt(a, nullptr, b, nullptr, 0, nullptr), DDERR_UNSUPPORTED);  // a stretch
    EXPECT_EQ(dd_->blt(b, nullptr, b, nullptr, DDBLT_KEYDESTOVERRIDE, &fx), DDERR_UNSUPPORTED);
    EXPECT_TRUE(chip_.commands().empty());
    // The runtime does them when asked to.
    dd_->emulate_declined_blts(true);
    EXPECT_EQ(dd_->blt(a, nullptr, b, nullptr, 0, nullptr), DD_OK);
}

// An overlay of no FourCC keeps the application's bit count; at 4 bits the engine has no pixel to
// draw, so its fills and copies are the runtime's.
TEST_F(DDBlt, FillsAndCopiesAtFourBitsGoBackToTheRuntime) {
    DDPIXELFORMAT pf = fourcc_format(0xFFFFFFFF);
    pf.dwRGBBitCount = 4;
    Surface *a = make(DDSCAPS_OVERLAY, 96, 64, &pf), *b = make(DDSCAPS_OVERLAY, 96, 64, &pf);
    ASSERT_TRUE(a && b);
    // At any other depth the refusals below would say nothing about 4 bits.
    ASSERT_EQ(a->global.ddpfSurface.dwRGBBitCount, 4u);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x5;
    RECTL r{16, 8, 48, 40};
    chip_.clear_commands();
    EXPECT_EQ(dd_->blt(a, &r, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_UNSUPPORTED);
    EXPECT_EQ(dd_->blt(a, &r, b, &r, 0, nullptr), DDERR_UNSUPPORTED);
    EXPECT_TRUE(chip_.commands().empty());
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

TEST_F(DDBlt, AnAsyncBlitNeedsThirteenFreeEntries) {
    Surface* a = plain(64, 32);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    chip_.set_drain(0);
    // This leaves 12 entries free, one too few; FIFO_ENTRIES - 13 below leaves just enough. The
    // status query has to use the blit's own limit, or an application told to go ahead would be
    // turned away.
    chip_.set_occupied(FIFO_ENTRIES - 12);
    EXPECT_EQ(dd_->blt(a, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_ASYNC, &fx), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(dd_->get_blt_status(a, DDGBS_CANBLT), DDERR_WASSTILLDRAWING);
    chip_.set_occupied(FIFO_ENTRIES - 13);
    EXPECT_EQ(dd_->get_blt_status(a, DDGBS_CANBLT), DD_OK);
    chip_.set_drain(0x8000);
    chip_.set_occupied(0);
    EXPECT_EQ(dd_->blt(a, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_ASYNC, &fx), DD_OK);
}

TEST_F(DDBlt, TheFourthPresentationBlitWaitsForTheEngine) {
    Surface *a = plain(64, 32), *b = plain(64, 32);
    BYTE seen[4];
    // Sampled after each call, the count climbs to 3. The fourth blit finds three queued, waits,
    // and counts itself as the first of a new group, which gives 1.
    for (BYTE& j : seen) {
        ASSERT_EQ(dd_->blt(a, nullptr, b, nullptr, DDBLT_LAST_PRESENTATION, nullptr), DD_OK);
        j = pdev()->jQueuedBlits;
    }
    EXPECT_EQ(std::vector<BYTE>(seen, seen + 4), (std::vector<BYTE>{1, 2, 3, 1}));
}

TEST_F(DDBlt, BltDoneFollowsTheEngine) {
    Surface* a = plain(64, 32);
    // No blit is issued in this test: the answer follows the engine's busy state, not a record of
    // blits on the surface.
    chip_.hold(0);
    EXPECT_EQ(dd_->get_blt_status(a, DDGBS_ISBLTDONE), DDERR_WASSTILLDRAWING);
    chip_.release();
    EXPECT_EQ(dd_->get_blt_status(a, DDGBS_ISBLTDONE), DD_OK);
}

TEST_F(DDBlt, ABlitOntoASurfaceWhoseFlipIsPendingWaits) {
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
    d.dwFlags |= DDSD_BACKBUFFERCOUNT;
    d.dwBackBufferCount = 1;
    std::vector<Surface*> chain;
    ASSERT_EQ(dd_->create_surfaces(d, 2, chain), DD_OK);
    ASSERT_EQ(dd_->flip(chain[0], chain[1], 0), DD_OK);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    EXPECT_EQ(dd_->blt(chain[0], nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_WASSTILLDRAWING);
}

// Derives from the base fixture because DDBlt's SetUp starts the device at 8 bits.
class DDBlt32 : public DirectDrawFixture {};

TEST_F(DDBlt32, AKeyedCopyFromA32BitSurfaceSendsTheMatchingFirstPixelWithItsAlpha) {
    ASSERT_TRUE(start_dd(1024, 768, 32));
    DDPIXELFORMAT pf = rgb_format(32, 0xFF0000, 0xFF00, 0xFF);
    Surface *src = make(DDSCAPS_OFFSCREENPLAIN, 64, 16, &pf), *dst = make(DDSCAPS_OFFSCREENPLAIN, 64, 16, &pf);
    ASSERT_TRUE(src && dst);
    // The alpha 0x80 is not in the key 0x123456. Finding the full value in word 5 shows that the
    // pixel was read from the surface and not rebuilt from the key.
    uint32_t first = 0x80123456;
    std::memcpy(chip_.vram() + priv(src)->pnode->ulAlignedOffset, &first, 4);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.ddckSrcColorkey = {0x123456, 0x123456};
    chip_.clear_commands();
    ASSERT_EQ(dd_->blt(dst, nullptr, src, nullptr, DDBLT_KEYSRCOVERRIDE, &fx), DD_OK);
    ASSERT_EQ(chip_.commands().size(), 1u);
    const auto& w = chip_.commands()[0].words;
    ASSERT_EQ(w.size(), 9u);
    EXPECT_EQ(w[0], 0x4BCC8F40u);
    EXPECT_EQ(w[1], priv(src)->pnode->ulAlignedOffset);
    EXPECT_EQ(w[2] & 0xFFFF0000, 0x13200000u);  // a tiled 32-bit surface
    EXPECT_EQ(w[5], first);
    EXPECT_TRUE(priv(dst)->flPriv & SP_HW_CURRENT);
}

}  // namespace
}  // namespace fenwyr::testing
