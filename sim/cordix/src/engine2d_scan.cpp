// The 2D engine's scan packets: polylines, host-data images and glyphs, and the spans of a fill.
#include "engine2d.h"

#include <algorithm>
#include <cstring>

namespace sim::cordix {

// Intersects the clip already in the state with the packet's two corner words, so it can shrink
// but not grow, and may end up empty. When the words are missing, neither the clip nor *i changes.
bool Engine2D::clip_words(const std::vector<uint32_t>& body, size_t* i, State* s) {
    if (*i + 2 > body.size()) return fault_("clip words missing"), false;
    uint32_t tl = body[(*i)++], br = body[(*i)++];
    s->clip = {std::max(s->clip.x0, lo(tl)), std::max(s->clip.y0, hi(tl)), std::min(s->clip.x1, lo(br)),
               std::min(s->clip.y1, hi(br))};
    return true;
}

// The bits of an image, row after row at `width` bits, most significant bit of each byte first.
void Engine2D::image(const State& s, int32_t x, int32_t y, uint32_t size, const uint32_t* bits, size_t dwords) {
    uint32_t width = size & 0xFFFF, height = size >> 16;
    // This bound keeps every b / 8 below inside the words handed in.
    if (uint64_t{width} * height > uint64_t{dwords} * 32) return fault_("image with fewer bits than its size");
    auto bytes = reinterpret_cast<const uint8_t*>(bits);
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t c = 0; c < width; ++c) {
            // Rows follow each other without padding. At width 5, row 1 column 4 is bit 9, which
            // is bit 6 of byte 1. Clear bits draw nothing and leave the background.
            uint32_t b = r * width + c;
            if (bytes[b / 8] >> (7 - b % 8) & 1) put(s, x + static_cast<int32_t>(c), y + static_cast<int32_t>(r), s.colour);
        }
}

// Each segment leaves out its end point, because the next one starts there and a shared corner
// must be drawn just once. (0,0) to (3,0) to (3,2) draws x 0..2 on row 0, then (3,0) and (3,1);
// the final vertex stays undrawn.
void Engine2D::polyline(const std::vector<uint32_t>& body, const RegisterWindow& regs) {
    size_t i = 0;
    State s;
    if (!header(body, &i, false, regs, &s, false)) return;
    if ((s.ctl & 0x8) && !clip_words(body, &i, &s)) return;
    if (i + 3 > body.size()) return fault_("polyline without a colour and two vertices");
    s.colour = body[i++];
    s.brush.colour[0] = s.colour;  // lines draw with the solid colour as their pattern
    ++drawn_;
    for (; i + 1 < body.size(); ++i) {
        int32_t x = lo(body[i]), y = hi(body[i]), x1 = lo(body[i + 1]), y1 = hi(body[i + 1]);
        if (x != x1 && y != y1) return fault_("polyline segment neither horizontal nor vertical");
        // The steps are -1, 0 or 1. The test above leaves at most one of them non-zero, so the
        // walk is sure to meet its end point.
        int32_t dx = (x1 > x) - (x1 < x), dy = (y1 > y) - (y1 < y);
        for (; x != x1 || y != y1; x += dx, y += dy) put(s, x, y, 0);
    }
}

// Buffers the source before drawing, as keyed_copy() does, but tests the source key alone and
// hands the surviving pixels to put() instead of writing them itself.
void Engine2D::keyed_blit(const std::vector<uint32_t>& body, const RegisterWindow& regs) {
    size_t i = 0;
    State s;
    if (!header(body, &i, true, regs, &s, false)) return;
    if (!clip_words(body, &i, &s)) return;
    if (body.size() - i != 6) return fault_("keyed blit of the wrong length");
    uint32_t compare = body[i], key = body[i + 1], from = body[i + 3], to = body[i + 4], size = body[i + 5];
    if ((compare & 7) != 4) return fault_("keyed blit with a compare function not modelled");
    uint32_t mask = regs.peek(enginereg::kCompareMask);
    int32_t w = static_cast<int32_t>(size >> 16), h = static_cast<int32_t>(size & 0xFFFF);
    int32_t xs = hi(from), ys = lo(from), xd = hi(to), yd = lo(to);
    ++drawn_;
    std::vector<uint32_t> source(size_t(std::max(w, 0)) * size_t(std::max(h, 0)));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t n = 0;
            const uint8_t* p = line(s.src, s.bpp, xs + x, ys + y, 1, &n);
            if (!p) return;
            std::memcpy(&source[size_t(y) * size_t(w) + size_t(x)], p, s.bpp);
        }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t v = source[size_t(y) * size_t(w) + size_t(x)];
            if ((v & mask) != (key & mask)) put(s, xd + x, yd + y, v);
        }
}

// Some packets depend on earlier ones: host data leaves its state in text_ for later clip and
// glyph packets, and a fill setup leaves its state in fill_ for the spans that follow.
void Engine2D::scan(uint32_t opcode, const std::vector<uint32_t>& body, const RegisterWindow& regs) {
    size_t i = 0;
    switch (opcode) {
    case enginereg::kPolyline: return polyline(body, regs);
    // Two layouts share this opcode, and the length tells them apart: keyed_copy() reads body[0]
    // to body[11] directly.
    case enginereg::kKeyedBlit: return body.size() == 12 ? keyed_copy(body, regs) : keyed_blit(body, regs);
    case enginereg::kPaint: return paint(body, regs);
    case enginereg::kHostData: {
        State s;
        if (!header(body, &i, false, regs, &s, false)) return;
        if ((s.ctl & 0x8) && !clip_words(body, &i, &s)) return;
        if (i + 2 > body.size()) return fault_("host-data packet without its colours");
        s.colour = body[i];
        // Two colour words are stepped over, though just the first is used, as the colour of the
        // set bits.
        i += 2;
        s.brush.colour[0] = s.colour;
        State unclipped = s;
        text_ = s;
        if (i == body.size()) return;  // the state alone
        // The image part is position, size and a dword count, and the count must match the words
        // that remain.
        if (i + 3 > body.size() || body[i + 2] != body.size() - i - 3) return fault_("host-data image of the wrong length");
        ++drawn_;
        image(s, lo(body[i]), hi(body[i]), body[i + 1], &body[i + 3], body.size() - i - 3);
        text_ = unclipped;
        return;
    }
    case enginereg::kClip: {
        // Outside text the packet only frames a queue-server pass; its scissor registers do the clipping.
        if (!text_.valid) return;
        // Going back to the scissor first keeps successive clip packets from narrowing each other;
        // each one applies to the scissor alone.
        text_.clip = scissor(regs);
        clip_words(body, &i, &text_);
        return;
    }
    case enginereg::kGlyph:
        if (!text_.valid) return fault_("glyph packet before a host-data state");
        if (body.size() < 2) return fault_("glyph packet cut short");
        ++drawn_;
        return image(text_, lo(body[0]), hi(body[0]), body[1], body.data() + 2, body.size() - 2);
    case enginereg::kFillSetup:
        if (header(body, &i, false, regs, &fill_) && i != body.size()) fault_("fill setup with words left over");
        return;
    case enginereg::kSpan: {
        if (!fill_.valid) return fault_("span packet before a fill setup");
        if (body.size() != 2) return fault_("span packet of the wrong length");
        ++drawn_;
        // The first word holds y in its low half and the height above it: 0x0002000A fills rows 10
        // and 11. The right edge is exclusive.
        int32_t y = lo(body[0]), h = static_cast<int32_t>(body[0] >> 16), left = lo(body[1]), right = hi(body[1]);
        for (int32_t r = y; r < y + h; ++r)
            for (int32_t x = left; x < right; ++x) put(fill_, x, r, 0);
        return;
    }
    default: return fault_("unknown drawing packet");
    }
}

}  // namespace sim::cordix
