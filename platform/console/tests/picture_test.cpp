// Dialog pictures: marks where the state says, texts as wide as the font makes them, the frames of
// default and disabled controls, chosen items, and the font itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "font.h"
#include "plat/console_picture.h"
#include "plat/testing/machine.h"
#include "plat/testing/png.h"

namespace {

using plat::console::Control;
using plat::console::control_place;
using plat::console::Dialog;
using plat::console::draw;
using plat::console::Picture;
using plat::console::text_width;

// Draws small dialogs in memory, mostly with a single control, and checks the pixels that come
// back. The usual path is control() to dialog_of() to draw(), after which control_place() gives
// the control's pixel rectangle and columns() reports where a colour appears in it. Many tests
// draw two pictures whose controls differ in one respect, so a difference between them can only
// come from that. Expected positions are worked out from text_width() and the font's own metrics,
// so the pictures, the layout and the font are checked against one another.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kFace = 0xD4D0C8;

// Every control sits at 10,10 in dialog units with id 100, and starts unchecked, enabled, with no
// selection (-1) and no items. Tests copy it and change only the field they are about.
Control control(std::string kind, DWORD style, std::string text, SHORT width = 120, SHORT height = 10) {
    return {100, std::move(kind), std::move(text), style, 10, 10, width, height, false, true, -1, {}};
}
Dialog dialog_of(std::vector<Control> controls) { return {"Fixture", 160, 60, std::move(controls)}; }

// Columns within [top, bottom) rows of `r` holding a pixel of `color`.
std::set<LONG> columns(const Picture& p, RECT r, uint32_t color, LONG top, LONG bottom) {
    // The set is sorted and holds each column once, so begin() is the leftmost inked column and
    // rbegin() the rightmost. Both are valid only after a check that the set is not empty.
    std::set<LONG> found;
    // Only left and right are taken from r; the rows come from top and bottom alone, so callers
    // may pass a rectangle with a zero bottom. Both ranges are clipped to the picture, which keeps
    // pixel() inside the image.
    for (LONG y = std::max(top, 0L); y < std::min(bottom, static_cast<LONG>(p.height)); ++y)
        for (LONG x = std::max(r.left, 0L); x < std::min(r.right, static_cast<LONG>(p.width)); ++x)
            if (p.pixel(x, y) == color) found.insert(x);
    return found;
}

// Set LEAVE_PICTURES to a folder to look at what a test drew.
void leave(const Picture& p, const std::string& name) {
    // With the variable unset nothing is written, so an ordinary run leaves no files behind.
    if (const char* dir = std::getenv("LEAVE_PICTURES"))
        plat::testing::write_png(std::filesystem::path(dir) / (name + ".png"), p.width, p.height, p.rgb);
}

class ConsolePicture : public plat::testing::Machine {};

TEST_F(ConsolePicture, CheckAndRadioMarksShowOnlyInTheirBox) {
    // Both kinds go through the same checks; SCOPED_TRACE names the style in a failure message,
    // since the line number alone would not tell them apart.
    for (DWORD style : {DWORD{BS_AUTOCHECKBOX}, DWORD{BS_AUTORADIOBUTTON}}) {
        SCOPED_TRACE(style);
        Control off = control("button", style, "Add to my address book");
        Control on = off;
        on.checked = true;
        const Picture a = draw(dialog_of({off})), b = draw(dialog_of({on}));
        leave(b, "checked-" + std::to_string(style));
        // An ASSERT, because the loops below walk both pictures with the size of the first.
        ASSERT_EQ(a.rgb.size(), b.rgb.size());
        const RECT place = control_place(on);
        size_t differ = 0;
        for (LONG y = 0; y < static_cast<LONG>(a.height); ++y)
            for (LONG x = 0; x < static_cast<LONG>(a.width); ++x) {
                if (a.pixel(x, y) == b.pixel(x, y)) continue;
                ++differ;
                // The mark may change only the leftmost 13 pixels of the control, over its full
                // height; a change in the label or the frame fails here with its position.
                EXPECT_TRUE(x >= place.left && x < place.left + 13 && y >= place.top && y < place.bottom)
                    << "changed at " << x << "," << y;
            }
        // Without a lower bound, a renderer that ignored the checked state would pass, as no pixel
        // would differ.
        EXPECT_GE(differ, 4u);
        // The label stands beside the box either way.
        EXPECT_FALSE(
            columns(b, {place.left + 13, place.top, place.right, place.bottom}, kBlack, place.top, place.bottom)
                .empty());
    }
}

TEST_F(ConsolePicture, TextEndsWhereItsWidthSays) {
    for (std::string text : {"i", "Wm", "Register &Now", "(*) Indicates required fields", "1,000-2,499"}) {
        SCOPED_TRACE(text);
        Control c = control("static", SS_LEFT, text, 140, 8);
        const Picture p = draw(dialog_of({c}));
        const RECT r = control_place(c);
        auto inked = columns(p, r, kBlack, r.top, r.bottom);
        // Stops this test before begin() and rbegin() are dereferenced on an empty set.
        ASSERT_FALSE(inked.empty());
        EXPECT_EQ(*inked.begin(), r.left);
        // The width leaves out the gap after the last letter: a text 20 wide starting at column 30
        // has its last ink in column 49.
        EXPECT_EQ(*inked.rbegin(), r.left + text_width(text) - 1);
    }
    // Proportional: narrow letters take less room, and the mark takes none.
    EXPECT_LT(text_width("iiii"), text_width("mmmm"));
    // A single & only marks the next letter and adds no width.
    EXPECT_EQ(text_width("Register &Now"), text_width("Register Now"));
    // A doubled & stands for one literal &, so the expected width comes from the font's measure of
    // the three characters a, & and b.
    EXPECT_EQ(text_width("a&&b"), plat::console::font::text_width("a&b"));
    EXPECT_EQ(text_width(""), 0);
}

TEST_F(ConsolePicture, MnemonicIsUnderlinedBeneathItsLetterOnly) {
    Control c = control("static", SS_LEFT, "He&lp", 100, 12);
    const Picture p = draw(dialog_of({c}));
    const RECT r = control_place(c);
    const LONG underline = r.top + plat::console::font::kAscent + 1;
    // text_width("He") ends at the last column of the "e", so the gap pixel has to be added to
    // reach the left edge of the "l".
    const LONG l_left = r.left + text_width("He") + 1;  // one pixel apart
    std::set<LONG> expected;
    for (LONG x = l_left; x < l_left + plat::console::font::glyph('l').width; ++x) expected.insert(x);
    // "p" descends into the underline's row: only columns outside it are compared.
    auto inked = columns(p, {r.left, r.top, r.left + text_width("Hel"), r.bottom}, kBlack, underline, underline + 1);
    EXPECT_EQ(inked, expected);
}

TEST_F(ConsolePicture, LongStaticTextWrapsAtWordsAndStaysInItsControl) {
    Control c = control("static", SS_LEFT, "one two three four five six seven eight nine ten", 40, 18);
    const Picture p = draw(dialog_of({c}));
    leave(p, "wrapped");
    const RECT r = control_place(c);
    // These two checks fix the wrapping point: three words fit the control and the fourth does
    // not. If a change to the font breaks them, the line-end check further down no longer means
    // anything.
    EXPECT_LE(text_width("one two three"), r.right - r.left);
    EXPECT_GT(text_width("one two three four"), r.right - r.left);
    EXPECT_FALSE(columns(p, r, kBlack, r.top, r.top + 9).empty());
    EXPECT_FALSE(columns(p, r, kBlack, r.top + plat::console::font::kLineHeight, r.bottom).empty());
    // The first line holds the words that fit: "one two three" ends where its width says.
    EXPECT_EQ(*columns(p, r, kBlack, r.top, r.top + 7).rbegin(), r.left + text_width("one two three") - 1);
    // Nothing right of the control or below it (three lines do not fit in 18 units).
    EXPECT_TRUE(
        columns(p, {r.right, 0, static_cast<LONG>(p.width), 0}, kBlack, 0, static_cast<LONG>(p.height)).empty());
    EXPECT_TRUE(
        columns(p, {0, 0, static_cast<LONG>(p.width), 0}, kBlack, r.bottom, static_cast<LONG>(p.height)).empty());
}

TEST_F(ConsolePicture, DefaultButtonCarriesADarkFrame) {
    Control plain = control("button", BS_PUSHBUTTON, "&Cancel", 50, 14);
    Control chosen = plain;
    chosen.style = BS_DEFPUSHBUTTON;
    const RECT r = control_place(plain);
    const Picture a = draw(dialog_of({plain})), b = draw(dialog_of({chosen}));
    leave(b, "default-button");
    EXPECT_EQ(a.pixel(r.left, r.top), kWhite);
    EXPECT_EQ(b.pixel(r.left, r.top), kBlack);
    // The black frame pushes the usual white highlight one pixel inwards instead of replacing it.
    EXPECT_EQ(b.pixel(r.left + 1, r.top + 1), kWhite);
    // The caption is centred in both.
    auto ink = columns(a, r, kBlack, r.top + 2, r.bottom - 2);
    ASSERT_FALSE(ink.empty());
    // Compares the free columns left and right of the caption. In a button 88 wide with ink in
    // columns 24 to 62 the margins are 24 and 25, a difference of 1; up to 2 is allowed for
    // rounding.
    EXPECT_LE(std::abs((*ink.begin() - r.left) - (r.right - 1 - *ink.rbegin())), 2);
}

TEST_F(ConsolePicture, EditsShowTheirTextWhiteWhenEnabledGreyWhenNot) {
    Control on = control("edit", ES_AUTOHSCROLL, "Quill Shipyards and Dry Docks of the Southern Shore", 60, 12);
    Control off = on;
    off.enabled = false;
    // The style bit is set along with the field so that the two agree about the control being
    // disabled.
    off.style |= WS_DISABLED;
    const RECT r = control_place(on);
    const LONG mid = (r.top + r.bottom) / 2;
    const Picture a = draw(dialog_of({on})), b = draw(dialog_of({off}));
    // The sample lies just inside the top right corner, so it reads the background and not the
    // border.
    EXPECT_EQ(a.pixel(r.right - 4, r.top + 3), kWhite);
    EXPECT_EQ(b.pixel(r.right - 4, r.top + 3), kFace);
    EXPECT_FALSE(columns(a, r, kBlack, mid - 4, mid + 4).empty());
    // Only black is ruled out: a disabled edit must not draw its text in the enabled colour.
    EXPECT_TRUE(columns(b, r, kBlack, mid - 4, mid + 4).empty());
    // A text longer than the edit stops at its sunken border.
    EXPECT_LT(*columns(a, r, kBlack, r.top + 2, r.bottom - 2).rbegin(), r.right - 2);
}

TEST_F(ConsolePicture, ListsShowTheirChoice) {
    Control combo = control("combobox", CBS_DROPDOWNLIST, "", 100, 12);
    combo.items = {"Reseller", "Consultant", "End User"};
    Control chosen = combo;
    chosen.selection = 1;
    const RECT r = control_place(combo);
    const Picture none = draw(dialog_of({combo})), one = draw(dialog_of({chosen}));
    leave(one, "combo");
    // Only the drop button's arrow is dark without a choice; the chosen item's text with one.
    const RECT field{r.left, r.top, r.right - (r.bottom - r.top), r.bottom};
    // The items are present but the selection is still -1, so no item may be drawn.
    EXPECT_TRUE(columns(none, field, kBlack, r.top, r.bottom).empty());
    auto ink = columns(one, field, kBlack, r.top, r.bottom);
    ASSERT_FALSE(ink.empty());
    // Selections count from zero, so 1 is "Consultant"; the ink must span exactly that text.
    EXPECT_EQ(*ink.rbegin() - *ink.begin() + 1, text_width("Consultant"));

    Control list = control("listbox", 0, "", 100, 40);
    list.items = combo.items;
    list.selection = 2;
    const Picture p = draw(dialog_of({list}));
    leave(p, "list");
    const RECT lr = control_place(list);
    constexpr uint32_t kSelection = 0x0A246A;
    const LONG row = plat::console::font::kLineHeight;
    // Row n begins at lr.top + 2 + n * row, the 2 skipping the border. Row 1 must stay
    // unhighlighted while row 2, the selected one, is filled.
    EXPECT_NE(p.pixel(lr.left + 4, lr.top + 2 + row + 1), kSelection);
    EXPECT_EQ(p.pixel(lr.left + 4, lr.top + 2 + 2 * row + 1), kSelection);
    EXPECT_EQ(columns(p, lr, kWhite, lr.top + 2 + 2 * row + 2, lr.top + 2 + 2 * row + 9).size() > 0, true);
    for (LONG r2 = 0; r2 < 2; ++r2)
        EXPECT_FALSE(columns(p, lr, kBlack, lr.top + 2 + r2 * row + 2, lr.top + 2 + r2 * row + 9).empty());
}

TEST_F(ConsolePicture, FrameCaptionAndPlaceholderSameEveryTime) {
    Control picture = control("static", SS_BITMAP, "#132", 40, 30);
    Dialog d = dialog_of({picture});
    const Picture a = draw(d), b = draw(d, "Wrenhollow FSP");
    leave(a, "frame");
    // 160 by 60 units at 7/4 pixels a unit, a three-pixel border and an 18-pixel caption.
    EXPECT_EQ(a.width, 280u + 6);
    EXPECT_EQ(a.height, 105u + 18 + 6);
    // Drawing the same dialog again must give identical bytes, so nothing may depend on earlier
    // calls.
    EXPECT_EQ(draw(d).rgb, a.rgb);
    // The caption's text is the title or the one given.
    EXPECT_NE(a.rgb, b.rgb);
    const RECT r = control_place(picture);
    EXPECT_EQ(a.pixel(r.left, r.top), 0x404040u);
    EXPECT_EQ(a.pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2), 0xA0AAB4u);
    EXPECT_TRUE(columns(a, r, kBlack, r.top, r.bottom).empty());  // no text in a placeholder
}

TEST(ConsoleFont, EveryPrintableCharacterHasItsOwnGlyph) {
    namespace font = plat::console::font;
    std::set<std::vector<uint8_t>> seen;
    // The loop starts after the space, which has no ink and would fail the last check, and ends at
    // '~'.
    for (char c = '!'; c < 0x7F; ++c) {
        const font::Glyph& g = font::glyph(c);
        SCOPED_TRACE(std::string(1, c));
        EXPECT_GT(g.width, 0);
        EXPECT_LE(g.width, 5);
        // Rows are padded to whole bytes: a width of 5 gives (5 + 7) / 8 = 1 byte a row.
        EXPECT_EQ(g.bits.size(), static_cast<size_t>(font::kRows) * ((g.width + 7) / 8));
        std::vector<uint8_t> key = g.bits;
        // The width is part of the key, so two glyphs with equal bits but different widths count
        // as distinct.
        key.push_back(static_cast<uint8_t>(g.width));
        EXPECT_TRUE(seen.insert(key).second) << "same glyph as another";
        bool inked = false;
        for (uint8_t b : g.bits) inked |= b != 0;
        EXPECT_TRUE(inked);
    }
    // Comparing addresses shows that the fallback is the '?' glyph itself. '\xAE' is negative
    // where char is signed, so the lookup has to handle values below the printable range as well
    // as above it.
    EXPECT_EQ(&font::glyph('\x7F'), &font::glyph('?'));
    EXPECT_EQ(&font::glyph('\xAE'), &font::glyph('?'));
    EXPECT_EQ(font::advance(' '), 4);
}

}  // namespace
