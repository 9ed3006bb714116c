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
#include <cstdlib>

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
    if (body.size() < 2) return fault(c, "polyline of " + std::to_string(body.size()) + " dwords");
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

}  // namespace sim::gastrel
