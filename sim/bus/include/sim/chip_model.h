// What the chip models of the display chips share: the number format of their fault reports, the
// lookup of a controller by its register window, and the hardware cursor of the family's two chips.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/bus.h"

namespace sim::model {

inline std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Which controller's register window a host address is the start of (-1: none).
template <class Controllers>
int controller_of(const Controllers& ctl, const void* host) {
    for (unsigned c = 0; c < ctl.size(); ++c)
        if (host == ctl[c].regs->data()) return static_cast<int>(c);
    return -1;
}

// The hardware cursor of a display pipe of the cordix and gastrel chips as the first controller's
// registers hold it (pipe 0 at 0x260-0x270 and display control 0x50, pipe 1 at 0x360-0x370 and 0x3F8).
// Offset 0x260: bit 31 and the byte offset of the image's first shown row; position 0x264:
// (x | 0x8000) << 16 | y of the shown part's top left; 0x268: (columns skipped at the left of each
// 64-pixel row) << 16 | rows not shown (of 64, from the bottom); display control bit 16 on. Image
// formats: 0 monochrome (rows of 16 bytes: AND mask, XOR mask), 1 colour (rows of 256 bytes, bit 31
// the AND bit), 2 and 3 alpha (ARGB).
struct Cursor {
    bool on = false;
    uint32_t offset = 0, mode = 0;
    int32_t x = 0, y = 0;
    uint32_t skip_x = 0, skip_y = 0;
};
constexpr uint32_t kCursorInverted = 0x01FFFFFFu;  // a monochrome pixel that inverts the screen

inline Cursor cursor(const RegisterWindow& w, unsigned pipe, uint32_t mode) {
    uint32_t d = pipe * 0x100, control = w.peek(pipe ? 0x3F8 : 0x50);
    uint32_t position = w.peek(0x264 + d), image = w.peek(0x268 + d);
    Cursor c;
    c.on = (control & 0x10000) != 0;
    c.mode = mode;
    c.offset = w.peek(0x260 + d) & 0x7FFFFFFF;
    c.x = static_cast<int32_t>((position >> 16) & 0x7FFF);
    c.y = static_cast<int32_t>(position & 0xFFFF);
    c.skip_x = (image >> 16) & 0x7FFF;
    c.skip_y = image & 0xFFFF;
    return c;
}

// The shown part of the cursor as ARGB, 64 x 64 from the shown part's top left (0 transparent,
// monochrome pixels in the colour registers' colours or kCursorInverted); `host` finds video memory
// (chip address, bytes) -> host pointer or null.
template <class Host>
std::vector<uint32_t> cursor_image(const RegisterWindow& w, unsigned pipe, const Cursor& c, Host host) {
    uint32_t colour[2] = {w.peek(0x26C + pipe * 0x100) | 0xFF000000u, w.peek(0x270 + pipe * 0x100) | 0xFF000000u};
    std::vector<uint32_t> out(64 * 64, 0);
    if (!c.on || c.skip_x > 64 || c.skip_y > 64) return out;
    bool mono = c.mode == 0;
    uint32_t row_bytes = mono ? 16 : 256;
    for (uint32_t r = 0; r < 64 - c.skip_y; ++r) {
        const uint8_t* row = host(c.offset + r * row_bytes, row_bytes);
        if (!row) return out;
        for (uint32_t col = c.skip_x; col < 64; ++col) {
            uint32_t v;
            if (mono) {
                bool a = row[col / 8] >> (7 - col % 8) & 1, x = row[8 + col / 8] >> (7 - col % 8) & 1;
                v = a ? (x ? kCursorInverted : 0) : colour[x];
            } else {
                std::memcpy(&v, row + col * 4, 4);
                if (c.mode == 1) v = (v & 0x80000000u) ? 0 : v | 0xFF000000u;
            }
            out[r * 64 + (col - c.skip_x)] = v;
        }
    }
    return out;
}

}  // namespace sim::model
