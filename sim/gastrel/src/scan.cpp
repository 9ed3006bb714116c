// The 2D engine's scan packets: polylines, and the spans of a fill after its set-up.
//
// Polyline (0x95): control (bit 1 a destination pitch-offset follows, bit 3 scissors follow it,
// bits 23-16 the raster operation, the colour as the pattern), destination, [scissors top-left and
// bottom-right], the colour, then the points, (y << 16) | x as signed 16-bit values. Each segment
// leaves out its last pixel; on each step of its major axis it takes the pixel nearest the line, an
// exact half going to the smaller y when x is the major axis and to the larger x when y is.
// Fill set-up (0x98): a paint packet's control word, destination and brush without rectangles; the
// spans after it draw with them until the next set-up.
// Spans (0x1D): (count << 16) | y, then per span (right << 16) | left, the pixels left to right - 1
// of row y.
// Text set-up (0x94 of 6 dwords): control (bit 12 clear bits leave the destination, bits 26-24 3 for
// cached glyphs, 4 for the engine's), destination pitch-offset, scissors top-left and bottom-right
// (its own), the colour of set bits, the colour of clear bits. The glyphs after it draw with them.
// Glyph (0x19): (y << 16) | x, (height << 16) | width, the bits: rows of width bits one after
// another, the leftmost pixel in a byte's top bit, bytes in memory order; clipped by the scissors.
// Shaded rectangles: with bit 5 of register 0x1BC4 set, a ring write of the size register 0x143C,
// (height << 16) | width, draws from register 0x1594 ((x << 16) | y, signed) on the surface of
// registers 0x146C (control: the datatype) and 0x142C (pitch-offset), inside the scissors. Each
// channel is start + x step * i + y step * j (8.16 fixed point, the channel's 8 bits above 16
// fraction bits) at pixel (i, j) of the rectangle; at 3 bytes a pixel the x step is taken once a byte.
#include <algorithm>
#include <cstdlib>

#include "sim/chip_model.h"
#include "sim/gastrel/chip.h"
#include "sim/rop.h"

namespace sim::gastrel {

namespace {
int32_t lo16(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
int32_t hi16(uint32_t w) { return static_cast<int16_t>(w >> 16); }

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Calls put(x, y) for each pixel of the segment from (x0, y0) to (x1, y1) but its last.
template <typename Put>
void segment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Put put) {
    int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
    bool xmajor = std::llabs(dx) >= std::llabs(dy);
    int64_t n = xmajor ? std::llabs(dx) : std::llabs(dy);
    for (int64_t k = 0; k < n; ++k) {
        if (xmajor) {
            // y = y0 + k * dy / |dx|, a half rounded down: ceil(t - 1/2) = -floor(1/2 - t).
            int64_t num = 2 * k * dy - n;  // (t - y0 - 1/2) * 2n
            put(static_cast<int32_t>(x0 + (dx > 0 ? k : -k)), static_cast<int32_t>(y0 - floor_div(-num, 2 * n)));
        } else {
            int64_t num = 2 * k * dx + n;  // (t - x0 + 1/2) * 2n
            put(static_cast<int32_t>(x0 + floor_div(num, 2 * n)), static_cast<int32_t>(y0 + (dy > 0 ? k : -k)));
        }
    }
}
}  // namespace

void Chip::plot(const Surface& s, uint32_t rop, int32_t x, int32_t y, uint32_t colour) {
    if (scissors_ && (x < scissors_->left || x > scissors_->right || y < scissors_->top || y > scissors_->bottom)) return;
    uint32_t mask = s.bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * s.bpp)) - 1;
    write_pixel(s, x, y, rop3(rop, colour, 0, read_pixel(s, x, y)) & mask);
}

void Chip::polyline(unsigned c, const std::vector<uint32_t>& body) {
    if (body.size() < 2) {
        std::string what = "polyline of ";  // appended, not prepended: the prepend trips a false -Wrestrict
        return fault(c, what.append(std::to_string(body.size())).append(" dwords"));
    }
    uint32_t control = body[0], rop = (control >> 16) & 0xFF;
    if (!(control & 2)) return fault(c, "polyline without its destination");
    Surface dst = surface(c, control, true, body[1]);
    size_t at = 2;
    Scissors own;
    if (control & 8) {
        if (body.size() < 4) return fault(c, "polyline without its scissors");
        own = scissors_of(body[2], body[3]);
        scissors_ = &own;
        at = 4;
    }
    if (body.size() < at + 1) return fault(c, "polyline without a colour");
    uint32_t colour = body[at++];
    ++rectangles_;
    for (; at + 1 < body.size(); ++at)
        segment(lo16(body[at]), hi16(body[at]), lo16(body[at + 1]), hi16(body[at + 1]),
                [&](int32_t x, int32_t y) { plot(dst, rop, x, y, colour); });
}

void Chip::spans(unsigned c, const std::vector<uint32_t>& body) {
    Controller& k = ctl_[c];
    if (!k.filling) return fault(c, "spans without a fill set-up");
    if (body.empty() || body.size() != 1 + (body[0] >> 16)) return fault(c, "span packet of " + std::to_string(body.size()) + " dwords");
    int32_t y = static_cast<int32_t>(body[0] & 0xFFFF);
    const Brush& b = k.fill;
    for (size_t i = 1; i < body.size(); ++i) {
        int32_t left = lo16(body[i]), right = hi16(body[i]);
        copy(b.dst, b.dst, b.rop, left, y, left, y, right - left, 1, b.pattern.empty() ? nullptr : &b.pattern, b.solid, b.origin);
    }
}

void Chip::text_setup(unsigned c, const std::vector<uint32_t>& body) {
    auto& t = ctl_[c].text;
    uint32_t control = body[0], source = (control >> 24) & 7;
    if ((control & 0xA) != 0xA || (source != 3 && source != 4)) return fault(c, "text set-up with control " + model::hex(control));
    t.dst = surface(c, control, true, body[1]);
    t.control = control;
    t.fore = body[4];
    t.back = body[5];
    t.set = true;
}

void Chip::glyph(unsigned c, const std::vector<uint32_t>& body) {
    const auto& t = ctl_[c].text;
    if (!t.set) return fault(c, "glyph without a text set-up");
    if (body.size() < 2) return fault(c, "glyph packet of " + std::to_string(body.size()) + " dwords");
    int32_t x0 = lo16(body[0]), y0 = hi16(body[0]);
    uint32_t w = body[1] & 0xFFFF, h = body[1] >> 16;
    if (uint64_t{w} * h > uint64_t{body.size() - 2} * 32) return fault(c, "glyph with fewer bits than its size");
    ++rectangles_;
    auto bytes = reinterpret_cast<const uint8_t*>(body.data() + 2);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t col = 0; col < w; ++col) {
            uint64_t b = uint64_t{r} * w + col;
            int32_t x = x0 + static_cast<int32_t>(col), y = y0 + static_cast<int32_t>(r);
            if (bytes[b / 8] >> (7 - b % 8) & 1)
                plot(t.dst, 0xF0, x, y, t.fore);
            else if (!(t.control & 0x1000))
                plot(t.dst, 0xF0, x, y, t.back);
        }
}

void Chip::shade(unsigned c) {
    const RegisterWindow& r = *ctl_[c].regs;
    if (!(r.peek(reg::kShadeMode) & 0x20)) return fault(c, "size register written from the ring without shading");
    uint32_t control = r.peek(reg::kControl), datatype = (control >> 8) & 0xF, size = r.peek(reg::kDstSize);
    Surface dst = surface(c, control, true, r.peek(reg::kPitchOffset));
    uint32_t xy = r.peek(reg::kShadeXY);
    int32_t x0 = hi16(xy), y0 = lo16(xy), w = static_cast<int32_t>(size & 0xFFFF), h = static_cast<int32_t>(size >> 16);
    int32_t g[9];
    for (uint32_t i = 0; i < 9; ++i) g[i] = static_cast<int32_t>(r.peek(reg::kGradient + 4 * i));
    int64_t perPixel = dst.bpp == 3 ? 3 : 1;
    if (datatype == 2) return fault(c, "shading palette indices");
    scissors_ = &ctl_[c].scissors;
    ++rectangles_;
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
            uint32_t ch[3];
            for (int k = 0; k < 3; ++k) {
                int64_t v = g[3 * k + 2] + g[3 * k] * perPixel * i + int64_t{g[3 * k + 1]} * j;
                ch[k] = static_cast<uint32_t>(std::clamp<int64_t>(v >> 16, 0, 255));
            }
            uint32_t p = ch[0] << 16 | ch[1] << 8 | ch[2];
            if (datatype == 3) p = (ch[0] >> 3) << 10 | (ch[1] >> 3) << 5 | ch[2] >> 3;
            if (datatype == 4) p = (ch[0] >> 3) << 11 | (ch[1] >> 2) << 5 | ch[2] >> 3;
            plot(dst, 0xF0, x0 + i, y0 + j, p);
        }
    scissors_ = nullptr;
}

}  // namespace sim::gastrel
