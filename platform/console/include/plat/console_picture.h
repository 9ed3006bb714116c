// A recorded dialog drawn as a person would see it, by the graphics engine's renderer into an engine
// bitmap: a window frame with its caption, then each control in the resource's order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/console.h"

namespace plat::console {

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // three bytes a pixel, rows from the top
    // 0x00RRGGBB; 0 outside the picture. Written by plat::testing::write_png.
    uint32_t pixel(LONG x, LONG y) const;
};

// Empty (no pixels) when the engine could not make its bitmap. The caption is the dialog's title
// unless one is given (a property page shows its page title).
Picture draw(const Dialog& dialog, const std::string& caption = {});

// Where a control lands in the picture, in pixels (right and bottom exclusive).
RECT control_place(const Control& control);
// The width in pixels a single line of text takes, mnemonic marks ('&') left out.
int text_width(const std::string& text);

}  // namespace plat::console
