/*
 * Reads one pixel of a surface as a raw value and turns raw values into colours. fetch() drops
 * positions outside the surface and picks the byte layout by format; its helpers check addresses
 * against the memory span. to_rgb() needs the surface again, because the format says how the value
 * is read and the palette hangs on it. Planar reads use the offsets and pitches of all three
 * planes, which contiguous() fills in.
 */
#include <algorithm>
#include <cmath>

#include "sim/scanout.h"

namespace sim::scanout {

namespace {

// Checked byte by byte, so a planar pixel whose chroma lies past the end of memory keeps its luma.
uint32_t byte_at(const Surface& s, int plane, uint64_t x, uint64_t y) {
    const uint64_t at = s.offset[plane] + y * s.pitch[plane] + x;
    return at < s.memory.size() ? s.memory[at] : 0;
}

uint32_t bytes_at(const Surface& s, uint64_t x, uint64_t y, unsigned n) {
    uint32_t v = 0;
    const uint64_t at = s.offset[0] + y * s.pitch[0] + x * n;
    // The second test catches an address near 2^64, where at + n wraps to a small number and would
    // pass the first.
    if (at + n <= s.memory.size() && at + n > at) {
        for (unsigned i = 0; i < n; ++i) v |= uint32_t{s.memory[at + i]} << (8 * i);
        return v;
    }
    // A pixel that straddles the end keeps the bytes that exist: an XRGB32 pixel with two bytes
    // left gives its low 16 bits.
    for (unsigned i = 0; i < n; ++i) v |= byte_at(s, 0, x * n + i, y) << (8 * i);
    return v;
}

uint32_t yuv(uint32_t y, uint32_t u, uint32_t v) { return y << 16 | u << 8 | v; }

// Packed 4:2:2: byte positions of Y (even pixel, odd pixel), U and V within a four-byte pair.
struct Packed {
    unsigned y0, y1, u, v;
};

uint32_t packed(const Surface& s, uint32_t x, uint32_t y, Packed p) {
    // x = 5 is the odd pixel of the pair at byte 8, so YUY2 takes luma from byte 10 and chroma
    // from 9 and 11.
    const uint64_t pair = uint64_t(x / 2) * 4;
    return yuv(byte_at(s, 0, pair + (x & 1 ? p.y1 : p.y0), y), byte_at(s, 0, pair + p.u, y),
               byte_at(s, 0, pair + p.v, y));
}

// Planar: chroma sampled every `step` luma samples in both directions.
uint32_t planar(const Surface& s, uint32_t x, uint32_t y, unsigned step) {
    return yuv(byte_at(s, 0, x, y), byte_at(s, 1, x / step, y / step), byte_at(s, 2, x / step, y / step));
}

uint8_t clamp8(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// Leans on the order of the enum: an RGB format added after YUY2 would be taken for YUV.
bool is_yuv(Format f) { return f >= Format::YUY2; }

Surface Surface::contiguous(std::span<const uint8_t> memory, uint64_t offset, uint32_t pitch, Format format,
                            uint32_t width, uint32_t height) {
    Surface s;
    s.memory = memory;
    s.format = format;
    s.width = width;
    s.height = height;
    s.offset[0] = offset;
    s.pitch[0] = pitch;
    const uint64_t chroma = offset + uint64_t(pitch) * height;
    auto two_planes = [&](unsigned step, bool v_first) {
        const uint32_t p = pitch / step;
        // Lines round up so an odd last luma line still has chroma: pitch 64, height 9, step 2
        // gives 5 lines of 32 bytes, the second plane 160 bytes after the first.
        const uint64_t second = chroma + uint64_t(p) * ((height + step - 1) / step);
        s.pitch[1] = s.pitch[2] = p;
        s.offset[1] = v_first ? second : chroma;  // U
        s.offset[2] = v_first ? chroma : second;  // V
    };
    switch (format) {
    case Format::YV12: two_planes(2, true); break;
    case Format::I420: two_planes(2, false); break;
    case Format::YVU9:
    case Format::IF09: two_planes(4, true); break;
    case Format::IMC4:
        s.pitch[1] = s.pitch[2] = pitch;
        s.offset[1] = chroma;
        s.offset[2] = chroma + pitch / 2;
        break;
    default: break;
    }
    return s;
}

uint32_t fetch(const Surface& s, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || uint32_t(x) >= s.width || uint32_t(y) >= s.height) return 0;
    const uint32_t ux = uint32_t(x), uy = uint32_t(y);
    switch (s.format) {
    case Format::Palette8: return bytes_at(s, ux, uy, 1);
    case Format::RGB555:
    case Format::RGB565: return bytes_at(s, ux, uy, 2);
    case Format::RGB24: return bytes_at(s, ux, uy, 3);
    case Format::XRGB32: return bytes_at(s, ux, uy, 4);
    case Format::YUY2: return packed(s, ux, uy, {0, 2, 1, 3});
    case Format::UYVY: return packed(s, ux, uy, {1, 3, 0, 2});
    case Format::YVYU: return packed(s, ux, uy, {0, 2, 3, 1});
    case Format::Y211: {
        // Four pixels share four bytes: x = 6 or 7 reads luma from byte 6, chroma from 5 and 7.
        const uint64_t group = uint64_t(ux / 4) * 4;
        return yuv(byte_at(s, 0, group + (ux & 2), uy), byte_at(s, 0, group + 1, uy), byte_at(s, 0, group + 3, uy));
    }
    case Format::AYUV: {
        const uint32_t v = bytes_at(s, ux, uy, 4);
        return yuv(v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF);
    }
    case Format::YV12:
    case Format::I420:
    case Format::IMC4: return planar(s, ux, uy, 2);
    case Format::YVU9:
    case Format::IF09: return planar(s, ux, uy, 4);
    }
    return 0;
}

uint32_t to_rgb(const Surface& s, uint32_t value, const ColorControls& c) {
    double r, g, b;
    if (is_yuv(s.format)) {
        // Contrast and brightness act before the studio range is stretched; with neutral controls
        // Y 16 gives 0 and Y 235 gives 255.
        const double y = ((double(value >> 16 & 0xFF) - 16) * c.contrast + c.brightness) * 255.0 / 219.0;
        double u = double(value >> 8 & 0xFF) - 128, v = double(value & 0xFF) - 128;
        const double h = c.hue * M_PI / 180.0;
        // Both turned values come from the old u and v, so neither may be overwritten before the
        // other is worked out.
        const double u2 = (u * std::cos(h) - v * std::sin(h)) * c.saturation;
        const double v2 = (v * std::cos(h) + u * std::sin(h)) * c.saturation;
        u = c.color ? u2 : 0;
        v = c.color ? v2 : 0;
        r = y + 1.596 * v;
        g = y - 0.813 * v - 0.391 * u;
        b = y + 2.018 * u;
    } else {
        uint32_t rgb;
        switch (s.format) {
        case Format::Palette8: rgb = s.palette ? s.palette[value & 0xFF] : 0; break;
        case Format::RGB555:
            rgb = ((value >> 10 & 31) * 255 / 31) << 16 | ((value >> 5 & 31) * 255 / 31) << 8 | (value & 31) * 255 / 31;
            break;
        case Format::RGB565:
            rgb = ((value >> 11 & 31) * 255 / 31) << 16 | ((value >> 5 & 63) * 255 / 63) << 8 | (value & 31) * 255 / 31;
            break;
        default: rgb = value & 0xFFFFFF; break;
        }
        // RGB layers take brightness, contrast and gamma; hue and saturation belong to video. Neutral
        // controls give each channel back as it is.
        if (c.contrast == 1.0 && c.brightness == 0 && c.gamma == 1.0) return rgb & 0xFFFFFF;
        auto adjust = [&](uint32_t ch) { return double(ch) * c.contrast + c.brightness; };
        r = adjust(rgb >> 16 & 0xFF);
        g = adjust(rgb >> 8 & 0xFF);
        b = adjust(rgb & 0xFF);
    }
    if (c.gamma != 1.0) {
        // The clamp comes first because pow() of a negative base with a fractional exponent is
        // NaN.
        auto curve = [&](double ch) { return 255.0 * std::pow(std::clamp(ch, 0.0, 255.0) / 255.0, 1.0 / c.gamma); };
        r = curve(r);
        g = curve(g);
        b = curve(b);
    }
    return uint32_t(clamp8(r)) << 16 | uint32_t(clamp8(g)) << 8 | clamp8(b);
}

}  // namespace sim::scanout
