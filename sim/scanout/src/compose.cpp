#include <algorithm>
#include <cstring>

#include "plat/testing/png.h"
#include "sim/pixels.h"
#include "sim/scanout.h"

namespace sim::scanout {

namespace {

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

// Bytes a pixel of an RGB format takes; 0 for the YUV formats.
unsigned rgb_bytes(Format f) {
    switch (f) {
    case Format::Palette8: return 1;
    case Format::RGB555:
    case Format::RGB565: return 2;
    case Format::RGB24: return 3;
    case Format::XRGB32: return 4;
    default: return 0;
    }
}

// One line of the primary as raw values: read straight from memory when the whole line lies in it.
// True when the line lies in memory and holds only zeros (most of a fresh screen).
bool primary_line(const Surface& s, uint32_t y, uint32_t* raw) {
    const unsigned n = rgb_bytes(s.format);
    const uint64_t at = s.offset[0] + uint64_t(y) * s.pitch[0], end = at + uint64_t(s.width) * n;
    if (!n || end < at || end > s.memory.size()) {
        for (uint32_t x = 0; x < s.width; ++x) raw[x] = fetch(s, int32_t(x), int32_t(y));
        return false;
    }
    const uint8_t* p = s.memory.data() + at;
    if (sim::all_zero(p, size_t(s.width) * n)) {
        std::memset(raw, 0, size_t(s.width) * 4);
        return true;
    }
    switch (n) {
    case 4: std::memcpy(raw, p, size_t(s.width) * 4); break;
    case 1:
        for (uint32_t x = 0; x < s.width; ++x) raw[x] = p[x];
        break;
    case 2:
        for (uint32_t x = 0; x < s.width; ++x) {
            uint16_t v;
            std::memcpy(&v, p + size_t(x) * 2, 2);
            raw[x] = v;
        }
        break;
    default:
        for (uint32_t x = 0; x < s.width; ++x, p += n) {
            uint32_t v = 0;
            for (unsigned i = 0; i < n; ++i) v |= uint32_t{p[i]} << (8 * i);
            raw[x] = v;
        }
    }
    return false;
}

// A table entry not yet worked out: a shown colour never has its top byte set.
constexpr uint32_t kUnknown = 0xFFFFFFFF;

// What a line of raw primary values shows: direct colour with neutral controls is the value itself,
// formats of up to 16 bits go through a table of what each value shows (`table`, each entry worked
// out when a pixel first has its value: most screens show few of them) when the frame has more
// pixels than the table has entries.
void primary_shown(const Layers& l, const uint32_t* raw, uint32_t* shown, uint32_t width, std::vector<uint32_t>& table) {
    const ColorControls& c = l.primary_controls;
    const Format f = l.primary.format;
    const bool direct = f == Format::XRGB32 || f == Format::RGB24;
    if (direct && c.contrast == 1.0 && c.brightness == 0 && c.gamma == 1.0) {
        for (uint32_t x = 0; x < width; ++x) shown[x] = raw[x] & 0xFFFFFF;
        return;
    }
    const unsigned n = rgb_bytes(f);
    if (n == 0 || n > 2 || uint64_t{width} * l.primary.height <= (uint64_t{1} << (8 * n))) {
        for (uint32_t x = 0; x < width; ++x) shown[x] = to_rgb(l.primary, raw[x], c);
        return;
    }
    if (table.empty()) table.assign(size_t{1} << (8 * n), kUnknown);
    for (uint32_t x = 0; x < width; ++x) {
        uint32_t& t = table[raw[x]];
        if (t == kUnknown) t = to_rgb(l.primary, raw[x], c);
        shown[x] = t;
    }
}

}  // namespace

// Line by line, each overlay over the part of the line it covers: a pixel's overlays only look at the
// primary's raw value and their own, so the order of the loops changes nothing that is shown.
Frame compose(const Layers& layers) {
    Frame f;
    f.width = layers.primary.width;
    f.height = layers.primary.height;
    f.pixels.resize(size_t(f.width) * f.height);
    std::vector<uint32_t> raw(f.width), table;
    for (uint32_t y = 0; y < f.height; ++y) {
        uint32_t* shown = &f.pixels[size_t(y) * f.width];
        if (primary_line(layers.primary, y, raw.data()) && f.width) {
            // A line of zeros shows what a zero shows, all along it (the frame starts black).
            primary_shown(layers, raw.data(), shown, 1, table);
            if (shown[0]) std::fill(shown + 1, shown + f.width, shown[0]);
        } else {
            primary_shown(layers, raw.data(), shown, f.width, table);
        }
        for (const Overlay& o : layers.overlays) {
            if (o.dst.width() <= 0 || o.dst.height() <= 0 || int64_t(y) < o.dst.top || int64_t(y) >= o.dst.bottom) continue;
            const uint32_t from = uint32_t(std::max<int64_t>(o.dst.left, 0));
            const uint32_t to = uint32_t(std::clamp<int64_t>(o.dst.right, 0, f.width));
            for (uint32_t x = from; x < to; ++x) {
                if (o.dest_key && !o.dest_key->matches(raw[x])) continue;
                uint32_t v = overlay_value(o, int32_t(x), int32_t(y));
                if (o.source_key && o.source_key->matches(v)) continue;
                if (o.mix) v = o.mix(int32_t(x) - o.dst.left, int32_t(y) - o.dst.top, v);
                shown[x] = to_rgb(o.source, v, o.controls);
            }
        }
    }
    if (layers.pointer) draw_pointer(f, *layers.pointer);
    return f;
}

void draw_pointer(Frame& f, const Pointer& p) {
    for (uint32_t py = 0; py < p.height; ++py)
        for (uint32_t px = 0; px < p.width; ++px) {
            const int64_t x = int64_t(p.x) + px, y = int64_t(p.y) + py;
            if (x < 0 || y < 0 || x >= f.width || y >= f.height) continue;
            uint32_t& screen = f.pixels[size_t(y) * f.width + size_t(x)];
            screen = pointer_over(p, px, py, screen);
        }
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
