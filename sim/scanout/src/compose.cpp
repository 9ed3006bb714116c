#include "plat/testing/png.h"
#include "sim/scanout.h"

namespace sim::scanout {

namespace {

bool inside(const Rect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The source pixel an overlay shows at screen position (x, y), nearest sample.
uint32_t overlay_value(const Overlay& o, int32_t x, int32_t y) {
    const int64_t u = x - o.dst.left, v = y - o.dst.top;
    int64_t sx = u * o.src.width() / o.dst.width();
    if (o.mirror_left_right) sx = o.src.width() - 1 - sx;
    int64_t sy;
    if (o.field < 0) {
        sy = v * o.src.height() / o.dst.height();
    } else {
        // Bob: the field's lines stretched over the window.
        sy = 2 * (v * (o.src.height() / 2) / o.dst.height()) + o.field;
    }
    if (o.mirror_up_down) sy = o.src.height() - 1 - sy;
    return fetch(o.source, int32_t(o.src.left + sx), int32_t(o.src.top + sy));
}

uint32_t pointer_over(const Pointer& p, uint32_t x, uint32_t y, uint32_t screen) {
    if (!p.argb.empty()) {
        const size_t at = size_t(y) * p.width + x;
        if (at >= p.argb.size()) return screen;
        const uint32_t c = p.argb[at], a = c >> 24;
        uint32_t out = 0;
        for (int shift : {16, 8, 0}) {
            const uint32_t f = c >> shift & 0xFF, b = screen >> shift & 0xFF;
            out |= ((f * a + b * (255 - a) + 127) / 255) << shift;
        }
        return out;
    }
    const size_t row = (p.width + 7) / 8, at = size_t(y) * row + x / 8;
    if (at >= p.and_mask.size() || at >= p.xor_mask.size()) return screen;
    const bool a = p.and_mask[at] >> (7 - x % 8) & 1, xo = p.xor_mask[at] >> (7 - x % 8) & 1;
    if (a) return xo ? ~screen & 0xFFFFFF : screen;
    return xo ? 0xFFFFFF : 0;
}

}  // namespace

Frame compose(const Layers& layers) {
    Frame f;
    f.width = layers.primary.width;
    f.height = layers.primary.height;
    f.pixels.resize(size_t(f.width) * f.height);
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) {
            const uint32_t raw = fetch(layers.primary, int32_t(x), int32_t(y));
            uint32_t shown = to_rgb(layers.primary, raw, layers.primary_controls);
            for (const Overlay& o : layers.overlays) {
                if (o.dst.width() <= 0 || o.dst.height() <= 0 || !inside(o.dst, int32_t(x), int32_t(y))) continue;
                if (o.dest_key && !o.dest_key->matches(raw)) continue;
                uint32_t v = overlay_value(o, int32_t(x), int32_t(y));
                if (o.source_key && o.source_key->matches(v)) continue;
                if (o.mix) v = o.mix(int32_t(x) - o.dst.left, int32_t(y) - o.dst.top, v);
                shown = to_rgb(o.source, v, o.controls);
            }
            f.pixels[size_t(y) * f.width + x] = shown;
        }
    if (const auto& p = layers.pointer) {
        for (uint32_t py = 0; py < p->height; ++py)
            for (uint32_t px = 0; px < p->width; ++px) {
                const int64_t x = int64_t(p->x) + px, y = int64_t(p->y) + py;
                if (x < 0 || y < 0 || x >= f.width || y >= f.height) continue;
                uint32_t& screen = f.pixels[size_t(y) * f.width + size_t(x)];
                screen = pointer_over(*p, px, py, screen);
            }
    }
    return f;
}

bool write_png(const std::filesystem::path& file, const Frame& frame) {
    if (frame.pixels.size() != size_t(frame.width) * frame.height) return false;
    std::vector<uint8_t> rgb(frame.pixels.size() * 3);
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        rgb[i * 3] = uint8_t(frame.pixels[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(frame.pixels[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(frame.pixels[i]);
    }
    return plat::testing::write_png(file, frame.width, frame.height, rgb);
}

}  // namespace sim::scanout
