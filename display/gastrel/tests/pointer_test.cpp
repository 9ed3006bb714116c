// The hardware pointer: shapes uploaded into the cached images in their formats, the cache of
// eight, cut positions, two controllers with their pan-lock rectangles, the views panned after the
// pointer, the switch away and back, and a pointer enable that runs out of video memory.
#include "fixture.h"

#include "gastrel/core/pointer.h"

#include <algorithm>

namespace gastrel::testing {
namespace {

using sim::gastrel::kCursorAlpha;
using sim::gastrel::kCursorColour;
using sim::gastrel::kCursorMono;

// The tests call the driver's pointer entry points and then look at both ends: the driver's cache
// records and flags, and the cursor registers and image as the simulated chip sees them.
class Pointer : public DeviceFixture {
protected:
    // A monochrome mask of w x 2h: AND rows then XOR rows; a w x h white block with the pixel (0, 0)
    // transparent.
    static std::unique_ptr<plat::gdi::Bitmap> mono(LONG w, LONG h) {
        // Twice the height holds both masks, so row y of the AND mask pairs with row h + y of the
        // XOR mask. AND 0 with XOR 1 gives white, AND 1 with XOR 0 leaves the screen visible.
        auto b = std::make_unique<plat::gdi::Bitmap>(w, 2 * h, BMF_1BPP);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                // The leftmost pixel is the top bit of its byte: x = 10 is bit 0x20 of byte 1.
                if (x == 0 && y == 0) b->row(y)[x / 8] |= BYTE(0x80 >> (x % 8));
                else b->row(h + y)[x / 8] |= BYTE(0x80 >> (x % 8));
            }
        return b;
    }
    // x and y are where the hot spot goes, so the image's top left corner lands at (x - xHot, y -
    // yHot).
    ULONG set(SURFOBJ* mask, SURFOBJ* colour, LONG x, LONG y, LONG xHot = 0, LONG yHot = 0, FLONG fl = 0) {
        return DrvSetPointerShape(device_->screen(), mask, colour, nullptr, xHot, yHot, x, y, nullptr, fl);
    }
    void move(LONG x, LONG y) { DrvMovePointer(device_->screen(), x, y, nullptr); }
    const CURSORRECORD& record(ULONG i) const { return pdev()->aCursorCache[i]; }
    // This is the record of the shape last set, which need not be what a controller shows: one
    // that the pointer has left shows a transparent image while this index stays.
    const CURSORRECORD& current() const { return record(pdev()->dCursorIndex); }
};

constexpr ULONG kAccepted = SPS_ACCEPT_NOEXCLUDE;

TEST_F(Pointer, AMonochromeShapeIsShownAtThePointerAndANarrowOneAtTheImagesRight) {
    ASSERT_TRUE(start());
    // Switched on at enable, showing the transparent image.
    sim::gastrel::Cursor c = chip_.cursor(0, kCursorMono);
    EXPECT_TRUE(c.on);
    EXPECT_EQ(c.offset, record(INVISIBLE_CURSOR).ulOffset);

    auto m = mono(64, 64);  // a 64 x 128 mask
    ASSERT_EQ(set(m->so(), nullptr, 100, 50), kAccepted);
    EXPECT_EQ(pdev()->dCursorIndex, 1u);  // uploads start at the record after the last
    c = chip_.cursor(0, kCursorMono);
    EXPECT_EQ(c.offset, current().ulOffset);
    EXPECT_EQ(c.x, 100);
    EXPECT_EQ(c.y, 50);
    EXPECT_EQ(c.skip_x, 0u);
    EXPECT_EQ(c.skip_y, 0u);
    auto img = chip_.cursor_image(0, kCursorMono);
    EXPECT_EQ(img[0], 0u);
    EXPECT_EQ(img[1], 0xFFFFFFFFu);
    // Images are read as 64 pixels a row, so pixel (x, y) is at y * 64 + x.
    EXPECT_EQ(img[63 * 64 + 63], 0xFFFFFFFFu);

    auto narrow = mono(24, 20);
    ASSERT_EQ(set(narrow->so(), nullptr, 10, 10), kAccepted);
    c = chip_.cursor(0, kCursorMono);
    // A small shape sits in the lower right of the 64 x 64 image and the empty part before it is
    // skipped: 64 - 24 = 40 columns and 64 - 20 = 44 rows.
    EXPECT_EQ(c.skip_x, 40u);
    EXPECT_EQ(c.skip_y, 44u);
    img = chip_.cursor_image(0, kCursorMono);
    EXPECT_EQ(img[0], 0u);
    EXPECT_EQ(img[23], 0xFFFFFFFFu);
    EXPECT_EQ(img[24], 0u);  // right of the shown part
    EXPECT_EQ(img[19 * 64 + 5], 0xFFFFFFFFu);
    EXPECT_EQ(img[20 * 64 + 5], 0u);  // below the shape

    // One pixel wider than the image can hold. Declining also takes the previous shape off the
    // screen, as the offset check shows.
    auto wide = mono(65, 32);
    EXPECT_EQ(set(wide->so(), nullptr, 10, 10), ULONG(SPS_DECLINE));
    EXPECT_TRUE(printed("DrvSetPointerShape - EXIT - declined"));
    EXPECT_EQ(chip_.cursor(0, kCursorMono).offset, record(INVISIBLE_CURSOR).ulOffset);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    m.reset(), narrow.reset(), wide.reset();
    expect_clean();
}

TEST_F(Pointer, ShapesAreCachedInEightRecordsTakenInTurn) {
    ASSERT_TRUE(start());
    std::vector<std::unique_ptr<plat::gdi::Bitmap>> shapes;
    // Heights 10 to 18 make nine different shapes, one more than the cache holds. All stay alive
    // through the test, so no two share a surface address.
    for (int i = 0; i < 9; ++i) shapes.push_back(mono(32, 10 + i));
    ASSERT_EQ(set(shapes[0]->so(), nullptr, 5, 5), kAccepted);
    ASSERT_EQ(set(shapes[0]->so(), nullptr, 6, 6), kAccepted);
    // The second call passes the same surface at another position and finds it in the cache, so
    // the count stays at one.
    EXPECT_EQ(pdev()->cCursorUploads, 1u);
    EXPECT_EQ(pdev()->dCursorIndex, 1u);
    // Shapes 1 to 7 fill records 2 to 8, and shape 8 wraps round to record 1, where shape 0 was.
    // The count becomes 1 + 8 = 9.
    for (int i = 1; i < 9; ++i) ASSERT_EQ(set(shapes[i]->so(), nullptr, 5, 5), kAccepted);
    EXPECT_EQ(pdev()->cCursorUploads, 9u);
    EXPECT_EQ(pdev()->dCursorIndex, 1u);  // the ninth replaced the first
    set(shapes[4]->so(), nullptr, 5, 5);
    // Shape 4 is still in its record, so nothing is uploaded.
    EXPECT_EQ(pdev()->cCursorUploads, 9u);
    set(shapes[0]->so(), nullptr, 5, 5);
    EXPECT_EQ(pdev()->cCursorUploads, 10u);  // the first shape misses now

    // Without the cache every shape is uploaded again.
    pdev()->flDisable2 |= DIS2_NO_CURSOR_CACHE;
    set(shapes[0]->so(), nullptr, 5, 5);
    // This shape was uploaded just before and would have been found, so the extra upload comes
    // from the flag alone.
    EXPECT_EQ(pdev()->cCursorUploads, 11u);
    pdev()->flDisable2 &= ~DIS2_NO_CURSOR_CACHE;
    // The transparent image is not keyed to any shape, and the turns have passed over its record.
    EXPECT_EQ(record(INVISIBLE_CURSOR).pso, nullptr);
}

TEST_F(Pointer, APointerPastTheTopLeftShowsItsLowerRightPartAndMinusOneHidesIt) {
    ASSERT_TRUE(start());
    auto m = mono(64, 64);
    // The top left corner falls at (20 - 30, 30 - 40) = (-10, -10). The position registers stay at
    // 0 and the skip counts carry the ten hidden columns and rows.
    ASSERT_EQ(set(m->so(), nullptr, 20, 30, 30, 40), kAccepted);  // hot spot (30, 40): 10 cut each way
    sim::gastrel::Cursor c = chip_.cursor(0, kCursorMono);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
    EXPECT_EQ(c.skip_x, 10u);
    EXPECT_EQ(c.skip_y, 10u);
    // Rows are cut by moving the start address. A monochrome row takes 64 pixels at two bits each,
    // 16 bytes, so ten rows are 160 bytes.
    EXPECT_EQ(c.offset, current().ulOffset + 10 * 16);
    auto img = chip_.cursor_image(0, kCursorMono);
    EXPECT_EQ(img[0], 0xFFFFFFFFu);  // the shape's (10, 10)
    // What remains is 64 - 10 = 54 each way, all white because the one transparent pixel (0, 0)
    // lies in the part cut off.
    EXPECT_EQ(std::count(img.begin(), img.end(), 0xFFFFFFFFu), 54 * 54);

    move(-1, 0);
    EXPECT_EQ(chip_.cursor(0, kCursorMono).offset, record(INVISIBLE_CURSOR).ulOffset);
    EXPECT_FALSE(pdev()->flStatus & STAT_CURSOR0);
    img = chip_.cursor_image(0, kCursorMono);
    EXPECT_EQ(std::count(img.begin(), img.end(), 0u), 64 * 64);
    // The next move shows the shape again in the controller's pan-lock rectangle.
    move(200, 100);
    EXPECT_TRUE(pdev()->flStatus & STAT_CURSOR0);
    // Masking the low 15 bits compares the 32 KB block the image lies in and not the exact start
    // row.
    EXPECT_EQ(chip_.cursor(0, kCursorMono).offset & ~0x7FFFu, current().ulOffset & ~0x7FFFu);
}

TEST_F(Pointer, ColourAndAlphaShapesBecome32BitImages) {
    ASSERT_TRUE(start(800, 600, 16, 75));
    ASSERT_EQ(pdev()->cjPelSize, 2u);
    plat::gdi::Bitmap colour(16, 16, BMF_16BPP);
    // 0xF800 sets all five red bits of a 5-6-5 pixel, which widen to 0xFF in the 32-bit image with
    // full alpha.
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 16; ++x) reinterpret_cast<uint16_t*>(colour.row(y))[x] = 0xF800;  // red
    plat::gdi::Bitmap mask(16, 32, BMF_1BPP);
    mask.row(0)[0] = 0x80;  // (0, 0) shows the screen
    ASSERT_EQ(set(mask.so(), colour.so(), 200, 100), kAccepted);
    EXPECT_TRUE(pdev()->flStatus & STAT_CURSOR_COLOR);
    sim::gastrel::Cursor c = chip_.cursor(0, kCursorColour);
    EXPECT_EQ(c.skip_x, 48u);
    EXPECT_EQ(c.skip_y, 48u);
    auto img = chip_.cursor_image(0, kCursorColour);
    // The mask decides here: this pixel is red in the colour bitmap too, yet it comes out
    // transparent.
    EXPECT_EQ(img[0], 0u);
    EXPECT_EQ(img[1], 0xFFFF0000u);
    EXPECT_EQ(img[15 * 64 + 15], 0xFFFF0000u);

    plat::gdi::Bitmap argb(8, 8, BMF_32BPP);
    // The alpha shape is 32-bit although the screen is 16-bit, and its pixels must arrive in the
    // image unchanged, alpha byte included.
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) reinterpret_cast<uint32_t*>(argb.row(y))[x] = 0x80402010;
    ASSERT_EQ(set(nullptr, argb.so(), 300, 100, 0, 0, SPS_ALPHA), kAccepted);
    EXPECT_TRUE(pdev()->flStatus & STAT_CURSOR_ALPHA);
    img = chip_.cursor_image(0, kCursorAlpha);
    EXPECT_EQ(img[0], 0x80402010u);
    EXPECT_EQ(img[8], 0u);

    struct Refusal {
        FLONG flDisable2;
        FLONG fl;
    } refusals[] = {{DIS2_NO_COLOR_CURSOR, 0}, {DIS2_NO_ALPHA_CURSOR, SPS_ALPHA}};
    // Each flag is set for one call only, with the kind of shape it forbids. Both shapes were
    // accepted above, so an earlier upload does not get them past the refusal.
    for (const Refusal& k : refusals) {
        pdev()->flDisable2 |= k.flDisable2;
        EXPECT_EQ(set(k.fl ? nullptr : mask.so(), k.fl ? argb.so() : colour.so(), 5, 5, 0, 0, k.fl), ULONG(SPS_DECLINE));
        pdev()->flDisable2 &= ~k.flDisable2;
    }
    // No mask and no alpha: nothing to show, accepted with the transparent image.
    EXPECT_EQ(set(nullptr, colour.so(), 5, 5), kAccepted);
    EXPECT_EQ(chip_.cursor(0, kCursorColour).offset, record(INVISIBLE_CURSOR).ulOffset);
}

TEST_F(Pointer, AChipWithOnly32BitImagesTakesMonochromeShapesWithoutInversion) {
    ASSERT_TRUE(start());
    // The capability is switched on by hand after the enable and taken off again at the end of the
    // test.
    pdev()->flAsicCaps |= ASIC_CURSOR_32;
    auto m = mono(32, 8);
    ASSERT_EQ(set(m->so(), nullptr, 40, 40), kAccepted);
    auto img = chip_.cursor_image(0, kCursorAlpha);
    EXPECT_EQ(img[0], 0u);
    EXPECT_EQ(img[1], 0xFFFFFFFFu);
    // An inverting pixel has no 32-bit form: the engine draws that shape.
    auto inv = mono(32, 8);
    // Bit 0x40 is pixel (1, 0). Row 0 is in the AND mask and row 8 is the matching XOR row of this
    // 8-high shape; with both bits set the pixel inverts the screen.
    inv->row(0)[0] |= 0x40;
    inv->row(8)[0] |= 0x40;
    EXPECT_EQ(set(inv->so(), nullptr, 40, 40), ULONG(SPS_DECLINE));
    pdev()->flAsicCaps &= ~ASIC_CURSOR_32;
}

TEST_F(Pointer, OnTwoControllersTheOneWhosePanLockMissesThePointerShowsItsTransparentImage) {
    fresh(across_two());
    ASSERT_TRUE(start(2560, 1024, 16));
    EXPECT_TRUE(chip_.cursor(1, kCursorMono).on);
    auto m = mono(64, 64);
    ASSERT_EQ(set(m->so(), nullptr, 300, 100), kAccepted);
    EXPECT_EQ(chip_.cursor(0, kCursorMono).offset, current().ulOffset);
    // Each controller has its own transparent image: record 9 serves controller 1,
    // INVISIBLE_CURSOR controller 0.
    EXPECT_EQ(chip_.cursor(1, kCursorMono).offset, record(9).ulOffset);
    EXPECT_TRUE(printed("HW Cursor moves out of pan locking rectangle on Controller 1"));

    // The pointer crosses to the second half, so the two controllers swap roles. Positions are
    // relative to the controller's view, which starts at 1280, giving x = 220.
    move(1500, 200);
    sim::gastrel::Cursor c1 = chip_.cursor(1, kCursorMono);
    EXPECT_EQ(c1.offset, current().ulOffset);
    EXPECT_EQ(c1.x, 1500 - 1280);
    EXPECT_EQ(c1.y, 200);
    EXPECT_EQ(chip_.cursor(0, kCursorMono).offset, record(INVISIBLE_CURSOR).ulOffset);
    auto shown = chip_.cursor_image(0, kCursorMono);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0u), 64 * 64);
    // Only faults that mention the cursor fail the test.
    for (const std::string& f : chip_.faults()) EXPECT_EQ(f.find("cursor"), std::string::npos) << f;
    m.reset();
    expect_clean();
}

TEST_F(Pointer, AViewSmallerThanTheDesktopPansAfterThePointerInStepsOfEight) {
    sim::gastrel::MiniportConfig cfg;
    cfg.views[0] = {0, 0, 640, 480};
    cfg.pan_locks[0] = {0, 0, 1024, 768};
    fresh(cfg);
    ASSERT_TRUE(start(1024, 768, 32));
    ASSERT_TRUE(pdev()->flStatus & STAT_VIEW_DIFFERS);
    auto m = mono(32, 32);
    ASSERT_EQ(set(m->so(), nullptr, 900, 700), kAccepted);
    // A reference, so the checks after the later moves read the view as it is then.
    const RECTL& v = pdev()->arclView[0];
    // To show x = 900 the left edge must be at least 900 - 639 = 261, which rounds up to 264 in
    // steps of eight. Likewise 700 - 479 = 221 becomes 224.
    EXPECT_EQ(v.left, 264);
    EXPECT_EQ(v.right, 904);
    EXPECT_EQ(v.top, 224);
    EXPECT_EQ(v.bottom, 704);
    CH* pch = pdev()->pdsurfScreen->pch;
    ULONG base = pch->ulAddress - ulAddress(hw()->pjVideoMemory);
    // The view's first pixel where the desktop's layout keeps it.
    const ULONG at = (pch->flCH & CH_TILED) ? sim::gastrel::tile_offset(pch->lPitchPels, 264, 224) : pch->lPitchPels * 224 + 264;
    // The offset is in pixels, and each takes four bytes at 32 bpp.
    ULONG start = base + at * 4;
    EXPECT_EQ(chip_.registers(0).peek(0x224), start | 0x80000000u);
    EXPECT_EQ(pdev()->aulFlipOffset[0], start);
    sim::gastrel::Cursor c = chip_.cursor(0, kCursorMono);
    // The cursor is placed relative to the view after panning, at (636, 476), so the pan has to
    // come before the position is written.
    EXPECT_EQ(c.x, 900 - 264);
    EXPECT_EQ(c.y, 700 - 224);

    // Back to the left: the view's left edge follows the pointer.
    move(100, 300);
    // The left edge rounds down here, from 100 to 96, so the pointer stays inside. y = 300 is
    // already within 224 to 704 and the top does not move.
    EXPECT_EQ(v.left, 96);
    EXPECT_EQ(v.top, 224);
    // A negative y pans as from the bottom of the screen and leaves the cursor where it was.
    move(20, -100);
    EXPECT_EQ(v.left, 16);
    // Counted from the bottom, -100 is 768 - 100 = 668, which the view already covers, so only the
    // left edge moves.
    EXPECT_EQ(v.bottom, 704);
    EXPECT_EQ(chip_.cursor(0, kCursorMono).x, 100 - 96);
    EXPECT_TRUE(printed("DrvMovePointer - EXIT - negative y"));
}

TEST_F(Pointer, TheDisplayStartOfAViewOriginInEveryLayout) {
    ASSERT_TRUE(start(800, 600, 16, 75));
    ASSERT_EQ(pdev()->cjPelSize, 2u);
    PDEV* p = pdev();
    const ULONG P = p->pdsurfScreen->pch->lPitchPels;
    // The view is written straight into the device data, so the calculation can be checked without
    // a pointer move.
    p->arclView[0] = {70, 35, 70 + 640, 35 + 480};
    ULONG ulStart = 0, ulCntl = 0;
    p->flStatus |= STAT_PRIMARY_TILED;
    vCalcCrtcStartAddress(p, 0x1000, &ulStart, &ulCntl, 0);
    EXPECT_EQ(ulStart, 0x1000u + (16 * ((P - 64) * 2 + 4 * (15 + 35)) + 70) * 2);
    EXPECT_EQ(ulCntl & 0x1F, 3u);
    // At this pitch the tiled formula is 16 * (960 * 2 + 4 * 50) + 70 = 33990 pixels, or 67980
    // bytes.
    if (P == 1024) {
        EXPECT_EQ(ulStart, 0x1000u + 67980u);
    }
    p->flStatus &= ~STAT_PRIMARY_TILED;
    vCalcCrtcStartAddress(p, 0x1000, &ulStart, &ulCntl, 0);
    // The linear layout is plain row times pitch plus column, in two-byte pixels.
    EXPECT_EQ(ulStart, 0x1000u + (P * 35 + 70) * 2);
    EXPECT_EQ(ulCntl & 0x1F, 0u);

    fresh({});
    ASSERT_TRUE(start(1024, 768, 24));
    for (LONG x : {1, 5, 13, 70}) {
        // The device was replaced by fresh, so p from above must not be used any more.
        pdev()->arclView[0].left = x;
        pdev()->arclView[0].top = 3;
        vCalcCrtcStartAddress(pdev(), 0, &ulStart, &ulCntl, 0);
        // A start has to fall on 24 bytes, eight whole three-byte pixels. x = 13 alone would be 39
        // bytes in, so the calculation must round.
        EXPECT_EQ(ulStart % 24, 0u) << x;
    }
}

TEST_F(Pointer, ASwitchAwayKeepsTheImageWhenTheMiniportAsksForIt) {
    ASSERT_TRUE(start());
    auto m = mono(64, 64);
    ASSERT_EQ(set(m->so(), nullptr, 100, 50), kAccepted);
    BYTE* pj = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(current().pch->ulAddress));
    // A copy of the image as uploaded, to compare with what is in video memory after each switch
    // back.
    std::vector<BYTE> before(pj, pj + CURSOR_IMAGE_BYTES);
    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_FALSE(chip_.cursor(0, kCursorMono).on);
    EXPECT_FALSE(pdev()->flStatus & STAT_CURSOR0);
    std::fill(pj, pj + CURSOR_IMAGE_BYTES, BYTE{0x5A});  // the memory is lost meanwhile
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_TRUE(chip_.cursor(0, kCursorMono).on);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), pj));
    EXPECT_EQ(current().pso, nullptr);  // the keys are forgotten: the next shape is uploaded

    // Now the miniport no longer asks for the image to be kept, so after the same round trip the
    // old contents must not reappear.
    mp_->config().cursor_restore = 0;
    ASSERT_TRUE(device_->assert_mode(false));
    std::fill(pj, pj + CURSOR_IMAGE_BYTES, BYTE{0x5A});
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_FALSE(std::equal(before.begin(), before.end(), pj));
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];

    pdev()->flDisable |= DIS_HW_POINTER;
    // The same shape was accepted at the start of the test, so the flag is what makes the driver
    // decline it.
    EXPECT_EQ(set(m->so(), nullptr, 100, 50), ULONG(SPS_DECLINE));
    pdev()->flDisable &= ~DIS_HW_POINTER;
}

TEST_F(Pointer, AnEnableThatRunsOutOfVideoMemoryGivesBackEveryBlockItTook) {
    ASSERT_TRUE(start());
    // The pointer's own blocks go back to the heap first, so that the loop below can take them too
    // and the later enable starts from nothing.
    vDisablePointer(pdev());
    CHHEAP* heap = &pdev()->LocalHeap;
    std::vector<CH*> blocks;
    while (CH* pch = AllocCHWithPitch(heap, 256, 64, CURSOR_IMAGE_FLAGS)) blocks.push_back(pch);
    ASSERT_GE(blocks.size(), 9u);
    // Nine blocks are left free, but the cache has at least ten records (record 9 belongs to the
    // second controller), so the enable gets part of the way and then fails.
    for (int i = 0; i < 9; ++i) {
        FreeCH(blocks.back());
        blocks.pop_back();
    }
    // Read after the nine are freed and before the enable, so any block the failed enable kept
    // would show as a difference.
    ULONG cjFree = heap->cjFree;
    EXPECT_FALSE(bEnablePointer(pdev()));
    EXPECT_TRUE(pdev()->flDisable & DIS_HW_POINTER);
    EXPECT_EQ(heap->cjFree, cjFree);  // all nine blocks came back
    // A pointer left behind in a record would refer to a block already given back.
    for (const CURSORRECORD& cr : pdev()->aCursorCache) EXPECT_EQ(cr.pch, nullptr);
    auto m = mono(32, 32);
    EXPECT_EQ(set(m->so(), nullptr, 10, 10), ULONG(SPS_DECLINE));
    // The blocks that filled the heap are the test's own and have to be returned before the clean
    // check.
    for (CH* pch : blocks) FreeCH(pch);
    m.reset();
    expect_clean();
}

}  // namespace
}  // namespace gastrel::testing
