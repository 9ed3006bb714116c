// The hardware pointer: shapes uploaded in the cursor's formats, the cache of eight, positions cut
// at the top and left, hiding, and the shapes it declines so that the engine draws the pointer.
#include "fixture.h"

#include "cordix/core/modules.h"

namespace cordix::testing {
namespace {

class Pointer : public DrawingFixture {
protected:
    // A monochrome mask of w x 2h: AND rows (0: shown) then XOR rows; a w x h block of colour 1 with
    // the pixel (0, 0) transparent.
    std::unique_ptr<plat::gdi::Bitmap> mono(LONG w, LONG h) {
        auto b = std::make_unique<plat::gdi::Bitmap>(w, 2 * h, BMF_1BPP);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                bool transparent = x == 0 && y == 0;
                if (transparent) b->row(y)[x / 8] |= BYTE(0x80 >> (x % 8));
                else b->row(h + y)[x / 8] |= BYTE(0x80 >> (x % 8));
            }
        return b;
    }
    ULONG set(SURFOBJ* mask, SURFOBJ* colour, LONG x, LONG y, LONG xHot = 0, LONG yHot = 0, FLONG fl = 0) {
        return DrvSetPointerShape(screen(), mask, colour, nullptr, xHot, yHot, x, y, nullptr, fl);
    }
};

TEST_F(Pointer, AMonochromeShapeIsShownAtThePointerInItsColours) {
    auto m = mono(64, 64);
    ASSERT_EQ(set(m->so(), nullptr, 100, 50), ULONG(SPS_ACCEPT_NOEXCLUDE));
    sim::cordix::Cursor c = chip_.cursor(0);
    EXPECT_TRUE(c.on);
    EXPECT_EQ(c.mode, 0u);
    EXPECT_EQ(c.x, 100);
    EXPECT_EQ(c.y, 50);
    EXPECT_EQ(c.offset, pdev()->aCursor[pdev()->dCursorIndex].ulCursorOffset);
    auto img = chip_.cursor_image(0);
    EXPECT_EQ(img[0], 0u);                       // the transparent corner
    EXPECT_EQ(img[1], 0xFFFFFFFFu);              // colour 1: white
    EXPECT_EQ(img[63 * 64 + 63], 0xFFFFFFFFu);

    // A 32-wide shape sits at the right of the image and the chip skips the left half.
    auto narrow = mono(32, 20);
    ASSERT_EQ(set(narrow->so(), nullptr, 10, 10), ULONG(SPS_ACCEPT_NOEXCLUDE));
    c = chip_.cursor(0);
    EXPECT_EQ(c.skip_x, 32u);
    EXPECT_EQ(c.skip_y, 44u);
    img = chip_.cursor_image(0);
    EXPECT_EQ(img[0], 0u);
    EXPECT_EQ(img[31], 0xFFFFFFFFu);
    EXPECT_EQ(img[19 * 64 + 5], 0xFFFFFFFFu);
    EXPECT_EQ(img[20 * 64 + 5], 0u);  // below the shape

    // Too wide: declined and hidden, for the engine to draw.
    auto wide = mono(72, 8);
    EXPECT_EQ(set(wide->so(), nullptr, 10, 10), ULONG(SPS_DECLINE));
    EXPECT_EQ(chip_.cursor(0).offset, pdev()->aCursor[8].ulCursorOffset);
    EXPECT_TRUE(printed("DrvSetPointerShape - EXIT - declined"));
}

TEST_F(Pointer, ShapesAreCachedInEightSlotsAndUploadedOnce) {
    std::vector<std::unique_ptr<plat::gdi::Bitmap>> shapes;
    for (int i = 0; i < 9; ++i) shapes.push_back(mono(32, 16 + i));
    ASSERT_EQ(set(shapes[0]->so(), nullptr, 5, 5), ULONG(SPS_ACCEPT_NOEXCLUDE));
    ASSERT_EQ(set(shapes[0]->so(), nullptr, 6, 6), ULONG(SPS_ACCEPT_NOEXCLUDE));
    EXPECT_EQ(pdev()->cUploads, 1u);
    ULONG first = pdev()->dCursorIndex;
    for (int i = 1; i < 9; ++i) set(shapes[i]->so(), nullptr, 5, 5);
    EXPECT_EQ(pdev()->cUploads, 9u);
    EXPECT_EQ(pdev()->dCursorIndex, first);  // the ninth took the first shape's slot again
    set(shapes[4]->so(), nullptr, 5, 5);
    EXPECT_EQ(pdev()->cUploads, 9u);  // still cached
}

TEST_F(Pointer, APositionPastTheLeftOrTopCutsTheShapeAndMinusOneHides) {
    auto m = mono(64, 64);
    ASSERT_EQ(set(m->so(), nullptr, -10, 5), ULONG(SPS_ACCEPT_NOEXCLUDE));
    // Left of the desktop: the cursor shows its blank image.
    EXPECT_EQ(chip_.cursor(0).offset, pdev()->aCursor[8].ulCursorOffset);
    EXPECT_TRUE(printed("HW Cursor moves out of pan locking rectangle on Controller 0"));
    ASSERT_EQ(set(m->so(), nullptr, 20, 30, 30, 40), ULONG(SPS_ACCEPT_NOEXCLUDE));  // hot spot (30, 40)
    sim::cordix::Cursor c = chip_.cursor(0);
    EXPECT_EQ(c.skip_x, 10u);  // ten columns cut at the left
    EXPECT_EQ(c.skip_y, 10u);  // ten rows at the top: the offset starts ten rows in
    EXPECT_EQ(c.offset, pdev()->aCursor[pdev()->dCursorIndex].ulCursorOffset + 10 * 16);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
    DrvMovePointer(screen(), -1, 0, nullptr);
    EXPECT_EQ(chip_.cursor(0).offset, pdev()->aCursor[8].ulCursorOffset);
    EXPECT_FALSE(pdev()->flStatus & STAT_CURSOR0);
    auto blank = chip_.cursor_image(0);
    EXPECT_EQ(std::count(blank.begin(), blank.end(), 0u), 64 * 64);
}

TEST_F(Pointer, ColourShapesAreTranslatedTo32BitsWithTheirMask) {
    plat::gdi::Bitmap colour(16, 16, BMF_16BPP);
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 16; ++x) reinterpret_cast<uint16_t*>(colour.row(y))[x] = 0xF800;  // red
    plat::gdi::Bitmap mask(16, 32, BMF_1BPP);
    mask.row(0)[0] = 0x80;  // (0, 0) transparent
    ASSERT_EQ(set(mask.so(), colour.so(), 200, 100), ULONG(SPS_ACCEPT_NOEXCLUDE));
    sim::cordix::Cursor c = chip_.cursor(0);
    EXPECT_EQ(c.mode, 1u);
    EXPECT_EQ(c.skip_x, 48u);
    auto img = chip_.cursor_image(0);
    EXPECT_EQ(img[0], 0u);
    EXPECT_EQ(img[1], 0xFFFF0000u);
    EXPECT_TRUE(printed("bUploadCursorData - Translating from 16 to 32bpp"));

    pdev()->flCaps2 |= CAPS2_NO_COLOR_CURSOR;
    EXPECT_EQ(set(mask.so(), colour.so(), 200, 100), ULONG(SPS_DECLINE));
    pdev()->flCaps2 &= ~CAPS2_NO_COLOR_CURSOR;
    plat::gdi::Bitmap odd(16, 16, BMF_24BPP);
    EXPECT_EQ(set(mask.so(), odd.so(), 200, 100), ULONG(SPS_DECLINE));
    EXPECT_TRUE(printed("bUploadCursorData - EXIT returning FALSE"));
}

TEST_F(Pointer, ADeviceWithoutACursorDeclinesAndASwitchAwayKeepsTheImage) {
    auto m = mono(64, 64);
    ASSERT_EQ(set(m->so(), nullptr, 100, 50), ULONG(SPS_ACCEPT_NOEXCLUDE));
    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_FALSE(pdev()->flStatus & STAT_CURSOR0);
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_TRUE(chip_.cursor(0).on);
    pdev()->flCaps |= CAPS_NO_HW_POINTER;
    EXPECT_EQ(set(m->so(), nullptr, 100, 50), ULONG(SPS_DECLINE));
    pdev()->flCaps &= ~CAPS_NO_HW_POINTER;
}

}  // namespace
}  // namespace cordix::testing
