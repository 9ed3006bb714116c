// The reference blend of a DVD sub-picture, written from its definition and the application's inputs
// alone: the sub-picture's pixel (sx, sy) lies over the picture's source pixel (sx, sy); pixel values
// 0-3 take the colour index and contrast of background, pattern, emphasis 1 and 2 from the highlight
// inside its rectangle, else from the line's last colour change at or left of the column, else from
// the area's own; contrast 0 leaves the video, contrast c takes (c + 1) / 16 of the palette colour.
//
// Tolerances: each colour channel within kChannelTolerance levels (the chip rounds its mix in YUV,
// the reference does not); and a sub-picture pixel may land one pixel off (the chip steps in 16.16
// from rectangles counted with their last pixel), so a shown pixel also matches what the reference
// puts one sub-picture pixel to either side or above or below.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cordix/video/subpic.h"
#include "dx/dxva.h"
#include "mpeg/motion.h"
#include "sim/scanout.h"

namespace cordix::testing {

constexpr int kChannelTolerance = 2;

// The application's sub-picture, as DVD defines it.
struct SubPicture {
    RECTL area{8, 30, 88, 78};  // first column and line, last column and line (included)
    std::vector<uint8_t> pixels;  // 2-bit values, lines of the area's width
    uint8_t colors[2] = {0x4E, 0x21}, contrasts[2] = {0xF0, 0x8F};  // SET_COLOR and SET_CONTR bytes
    struct Change {
        int first_line, last_line, column;
        uint8_t colors[2], contrasts[2];
    };
    std::vector<Change> changes{{40, 49, 30, {0x98, 0x76}, {0xFF, 0xF3}}, {40, 49, 60, {0x3C, 0x5A}, {0x7A, 0x0F}},
                                {60, 64, 20, {0x11, 0xB7}, {0x55, 0xA5}}};
    RECTL highlight{50, 66, 80, 76};  // right and bottom excluded, as DXVA_Highlight has them
    WORD highlight_colors = 0xCDEF, highlight_contrasts = 0xF7F7;
    std::array<DXVA_AYUVsample2, 16> palette{};

    SubPicture() {
        const int w = area.right - area.left + 1, h = area.bottom - area.top + 1;
        pixels.resize(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = uint8_t((x / 6 + y / 5) % 4);
        for (int i = 0; i < 16; ++i)
            palette[size_t(i)] = {BYTE(30 + i * 13), BYTE(220 - i * 11), BYTE(20 + i * 14), 0xFF};  // Cr, Cb, Y, alpha
    }
    int width() const { return area.right - area.left + 1; }
    int height() const { return area.bottom - area.top + 1; }

    // The bitmap as DXVA hands it: 2 bits a pixel, the first pixel in the high bits, 192-byte lines.
    std::vector<uint8_t> dpxd() const {
        std::vector<uint8_t> out(size_t(SUBPIC_BITMAP_PITCH) * size_t(height()), 0);
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                out[size_t(y) * SUBPIC_BITMAP_PITCH + size_t(x / 4)] |= uint8_t(pixels[size_t(y) * width() + x] << (6 - 2 * (x % 4)));
        return out;
    }
    // One control sequence: colours, contrasts, the area, the colour changes, display on.
    std::vector<uint8_t> commands() const {
        const unsigned sx = unsigned(area.left), ex = unsigned(area.right), sy = unsigned(area.top), ey = unsigned(area.bottom);
        std::vector<uint8_t> c = {0, 0, 0, 0, SPU_SET_COLOR, colors[0], colors[1], SPU_SET_CONTR, contrasts[0], contrasts[1],
                                  SPU_SET_DAREA, uint8_t(sx >> 4), uint8_t((sx & 0xF) << 4 | ex >> 8), uint8_t(ex),
                                  uint8_t(sy >> 4), uint8_t((sy & 0xF) << 4 | ey >> 8), uint8_t(ey)};
        std::vector<uint8_t> records;
        for (size_t i = 0; i < changes.size();) {
            // Changes of the same lines share one line-control record.
            size_t n = 1;
            while (i + n < changes.size() && changes[i + n].first_line == changes[i].first_line) ++n;
            const Change& first = changes[i];
            records.insert(records.end(), {uint8_t(first.first_line >> 8), uint8_t(first.first_line),
                                           uint8_t(n << 4 | first.last_line >> 8), uint8_t(first.last_line)});
            for (size_t k = 0; k < n; ++k) {
                const Change& ch = changes[i + k];
                records.insert(records.end(), {uint8_t(ch.column >> 8), uint8_t(ch.column), ch.colors[0], ch.colors[1],
                                               ch.contrasts[0], ch.contrasts[1]});
            }
            i += n;
        }
        records.insert(records.end(), {0x0F, 0xFF, 0xFF, 0xFF});
        c.insert(c.end(), {SPU_CHG_COLCON, uint8_t((records.size() + 2) >> 8), uint8_t(records.size() + 2)});
        c.insert(c.end(), records.begin(), records.end());
        c.insert(c.end(), {SPU_STA_DSP, SPU_CMD_END});
        return c;
    }
};

// Ways of getting the blend wrong, each of which the comparison must notice.
struct Rules {
    bool colour_changes = true, highlight = true, dvd_pixel_order = true, cb_before_cr = true;
    bool contrast_plus_one = true;
};

// Colour index and contrast of pixel value v from a SET_COLOR/SET_CONTR pair of bytes.
inline unsigned nibble(const uint8_t bytes[2], unsigned v) {
    const uint8_t b = v < 2 ? bytes[1] : bytes[0];
    return v % 2 ? b >> 4 : b & 0xF;
}

// The YUV the reference shows at sub-picture pixel (sx, sy) over `video`.
inline uint32_t reference_mix(const SubPicture& sp, const Rules& rules, int sx, int sy, uint32_t video) {
    const RECTL& a = sp.area;
    if (sx < a.left || sx > a.right || sy < a.top || sy > a.bottom) return video;
    int px = sx - a.left;
    if (!rules.dvd_pixel_order) px = px / 4 * 4 + 3 - px % 4;
    if (px >= sp.width()) return video;
    const unsigned v = sp.pixels[size_t(sy - a.top) * size_t(sp.width()) + size_t(px)];
    unsigned colour = nibble(sp.colors, v), contrast = nibble(sp.contrasts, v);
    const RECTL& h = sp.highlight;
    if (rules.highlight && sx >= h.left && sx < h.right && sy >= h.top && sy < h.bottom) {
        colour = sp.highlight_colors >> (4 * v) & 0xF;
        contrast = sp.highlight_contrasts >> (4 * v) & 0xF;
    } else if (rules.colour_changes) {
        for (const SubPicture::Change& c : sp.changes)
            if (sy >= c.first_line && sy <= c.last_line && sx >= c.column) colour = nibble(c.colors, v), contrast = nibble(c.contrasts, v);
    }
    const DXVA_AYUVsample2& p = sp.palette[colour];
    const uint32_t yuv = uint32_t(p.bY_Value) << 16 | uint32_t(rules.cb_before_cr ? p.bCbValue : p.bCrValue) << 8 |
                         (rules.cb_before_cr ? p.bCrValue : p.bCbValue);
    const double alpha = contrast == 0 ? 0.0 : rules.contrast_plus_one ? (contrast + 1) / 16.0 : contrast / 15.0;
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double mixed = (video >> shift & 0xFF) * (1 - alpha) + (yuv >> shift & 0xFF) * alpha;
        out |= uint32_t(std::lround(mixed)) << shift;
    }
    return out;
}

inline bool close(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {16, 8, 0})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}


// Pixels of the overlay window in `frame` that the reference disagrees with, the overlay showing
// `picture`; `covered` counts those where the reference shows some sub-picture.
inline int sub_picture_mismatches(const sim::scanout::Frame& frame, const sim::scanout::Overlay& o, const SubPicture& sp,
                                  const Rules& rules, const mpeg::Picture& picture, int* covered = nullptr) {
    int wrong = 0;
    if (covered) *covered = 0;
    for (int32_t y = o.dst.top; y < o.dst.bottom; ++y)
        for (int32_t x = o.dst.left; x < o.dst.right; ++x) {
            const int sx = o.src.left + int(int64_t(x - o.dst.left) * o.src.width() / o.dst.width());
            const int sy = o.src.top + int(int64_t(y - o.dst.top) * o.src.height() / o.dst.height());
            const uint32_t video = uint32_t(picture.y.at(sx, sy)) << 16 | uint32_t(picture.cb.at(sx / 2, sy / 2)) << 8 |
                                   picture.cr.at(sx / 2, sy / 2);
            const uint32_t shown = frame.at(uint32_t(x), uint32_t(y));
            bool ok = false;
            for (int dy = -1; dy <= 1 && !ok; ++dy)
                for (int dx = -1; dx <= 1 && !ok; ++dx)
                    ok = close(shown, sim::scanout::to_rgb(o.source, reference_mix(sp, rules, sx + dx, sy + dy, video), o.controls),
                               kChannelTolerance);
            wrong += !ok;
            if (covered && reference_mix(sp, rules, sx, sy, video) != video) ++*covered;
        }
    return wrong;
}

}  // namespace cordix::testing
