// The dialog pictures' font: a small proportional bitmap font of printable ASCII, drawn one pixel
// apart. Rows 0-6 stand above the baseline (capitals fill them, small letters rows 2-6), rows 7-8
// hold descenders.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace plat::console::font {

constexpr int kRows = 9;
constexpr int kAscent = 7;
constexpr int kLineHeight = 13;

struct Glyph {
    int width = 0;
    std::vector<uint8_t> bits;  // 1 bpp, rows padded to bytes, from the top
};

// The glyph of a character; anything outside printable ASCII draws as '?'.
const Glyph& glyph(char c);
// The pen moves a glyph's width and one pixel of spacing.
int advance(char c);
// From the first glyph's left column to past the last one's right column (no spacing after it).
int text_width(std::string_view text);

// A mask from art rows of '#' (set) and any other character (clear), all of the first row's width.
Glyph mask(const std::vector<std::string_view>& art);

}  // namespace plat::console::font
