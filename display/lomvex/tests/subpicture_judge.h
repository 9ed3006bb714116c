// The sub-picture layer judged: DVD graphics of IA44 cells, their palette as studio-range samples,
// and the shown frame against a blend of the picture alone and the graphic made here.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dx/dxva.h"
#include "sim/scanout.h"

namespace lomvex::testing {

constexpr uint32_t kRgb[16] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF, 0x000000,
                               0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x404040};

inline DXVA_AYUVsample2 studio(uint32_t rgb) {
    const double r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
    auto byte = [](double v) { return BYTE(std::lround(std::clamp(v, 0.0, 255.0))); };
    return {byte(128 + 0.439 * r - 0.368 * g - 0.071 * b), byte(128 - 0.148 * r - 0.291 * g + 0.439 * b),
            byte(16 + 0.257 * r + 0.504 * g + 0.098 * b), 0xFF};
}

// The palette as DirectX VA hands it over (Cr, Cb, Y, alpha)...
inline std::array<DXVA_AYUVsample2, 16> palette() {
    std::array<DXVA_AYUVsample2, 16> p;
    for (int i = 0; i < 16; ++i) p[i] = studio(kRgb[i]);
    return p;
}

// A DVD graphic of 8 x 8 cells, each one index and one alpha (IA44: index in the high nibble).
constexpr int kCell = 8;
inline std::vector<uint8_t> graphic(int seed) {
    std::vector<uint8_t> g(720 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 720; ++x) {
            const int cx = x / kCell, cy = y / kCell;
            g[size_t(y) * 720 + x] = uint8_t(((cx + 3 * cy + seed) % 16) << 4 | (cx * 5 + cy + seed) % 16);
        }
    return g;
}

// ...and as the private protocol does: byte 1 Y, byte 2 Cb, byte 3 Cr.
inline std::vector<uint8_t> private_palette() {
    std::vector<uint8_t> p(64);
    for (int i = 0; i < 16; ++i) {
        const DXVA_AYUVsample2 s = studio(kRgb[i]);
        p[4 * i + 1] = s.bY_Value, p[4 * i + 2] = s.bCbValue, p[4 * i + 3] = s.bCrValue;
    }
    return p;
}

// The frame judged: every window pixel within 8 levels a channel of the picture alone blended in
// RGB with the graphic's colour by its alpha (the palette keeps 5 bits a channel and the layer
// blends in YUV). The scaler's fraction (pw << 16) / (ow + 2) falls short of pw / ow, so across the
// window its position slips by up to one graphic pixel: positions on the first column or row of a
// cell are not judged.
struct Rule {
    bool swap_nibbles = false, unscaled = false, opaque = false;
};

inline int misjudged(const sim::scanout::Frame& shown, const sim::scanout::Frame& picture, const std::vector<uint8_t>& g,
              const RECTL& dst, int pw, int ph, Rule rule = {}) {
    int bad = 0;
    const int ow = dst.right - dst.left, oh = dst.bottom - dst.top;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            const int gx = rule.unscaled ? x : x * pw / ow, gy = rule.unscaled ? y : y * ph / oh;
            if (gx % kCell == 0 || gy % kCell == 0) continue;
            uint8_t p = g[size_t(gy) * 720 + gx];
            if (rule.swap_nibbles) p = uint8_t(p << 4 | p >> 4);
            const uint32_t c = kRgb[p >> 4], under = picture.at(uint32_t(dst.left + x), uint32_t(dst.top + y));
            const int a = rule.opaque ? 15 : p & 15;
            const uint32_t got = shown.at(uint32_t(dst.left + x), uint32_t(dst.top + y));
            for (int shift : {16, 8, 0}) {
                const double want = ((c >> shift & 255) * a + (under >> shift & 255) * (15 - a)) / 15.0;
                if (std::abs(double(got >> shift & 255) - want) > 8) {
                    ++bad;
                    break;
                }
            }
        }
    return bad;
}

}  // namespace lomvex::testing
