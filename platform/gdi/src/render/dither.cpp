// EngDitherColor: an 8x8 ordered dither of an RGB colour in the device's dither format, rows of
// eight pixels packed one after another. Bit-field formats dither each channel between its two
// nearest levels; indexed formats take the palette colour nearest to the colour moved by the pixel's
// threshold; DM_MONOCHROME gives one bit a pixel (1 = white) from the luminance.
#include "arith.h"
#include "engine.h"
#include "surface.h"

#include <algorithm>

namespace render {
namespace {

// Thresholds 0..63 of the recursive ordered-dither matrix (2x2 cell 0 2 / 3 1).
struct Bayer {
    int t[8][8] = {};
    Bayer() {
        for (int size = 1; size < 8; size *= 2)
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    int v = t[y][x];
                    t[y][x] = 4 * v;
                    t[y + size][x + size] = 4 * v + 1;
                    t[y][x + size] = 4 * v + 2;
                    t[y + size][x] = 4 * v + 3;
                }
    }
};

const Bayer kBayer;

// One channel (0..255) dithered to `bits` bits at threshold t.
ULONG Level(ULONG c, int bits, int t) {
    ULONG top = (1u << bits) - 1, scaled = c * top;
    return scaled / 255 + ((scaled % 255) * 64 > static_cast<ULONG>(t) * 255 ? 1 : 0);
}

void Put(BYTE* row, ULONG bpp, int x, ULONG v) {
    Surf s;
    s.scan0 = row;
    s.cx = 8;
    s.cy = 1;
    s.fmt = LayoutForFormat(bpp == 1    ? BMF_1BPP
                            : bpp == 4  ? BMF_4BPP
                            : bpp == 8  ? BMF_8BPP
                            : bpp == 16 ? BMF_16BPP
                            : bpp == 24 ? BMF_24BPP
                                        : BMF_32BPP,
                            0, 0, 0);
    WritePixel(s, x, 0, v);
}

}  // namespace
}  // namespace render

using namespace render;

ULONG APIENTRY EngDitherColor(HDEV hdev, ULONG iMode, ULONG rgb, ULONG* pul) {
    using namespace plat::gdi::detail;
    Device* device = device_from(hdev);
    if (device == nullptr || pul == nullptr) return DCR_SOLID;
    ULONG r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    auto* out = reinterpret_cast<BYTE*>(pul);
    if (iMode == DM_MONOCHROME) {
        ULONG y = (r * 77 + g * 151 + b * 28) >> 8;
        for (int row = 0; row < 8; ++row, ++out)
            for (int x = 0; x < 8; ++x) Put(out, 1, x, Level(y, 1, kBayer.t[row][x]));
        return DCR_DRIVER;
    }
    Palette* pal = palette_from(device->devinfo.hpalDefault);
    ULONG format = device->devinfo.iDitherFormat;
    // Bit fields of the device palette, else the format's usual layout.
    bool fields = pal != nullptr && (pal->red | pal->green | pal->blue) != 0;
    bool wide = format == BMF_24BPP || format == BMF_32BPP;
    Layout l = LayoutForFormat(format,
                               fields ? pal->red
                               : wide ? 0xFF0000
                                      : 0x7C00,
                               fields ? pal->green
                               : wide ? 0x00FF00
                                      : 0x03E0,
                               fields ? pal->blue
                               : wide ? 0xFF
                                      : 0x1F);
    if (l.bpp == 0 || (l.indexed && pal == nullptr)) return DCR_SOLID;
    size_t rowBytes = l.bpp;  // eight pixels of l.bpp bits
    for (int row = 0; row < 8; ++row, out += rowBytes)
        for (int x = 0; x < 8; ++x) {
            int t = kBayer.t[row][x];
            ULONG v;
            if (l.indexed) {
                // Moves the colour by up to a palette cube step around it before picking the nearest entry.
                int shift = static_cast<int>(detail::FloorDiv((2 * t + 1 - 64) * 51, 128));
                auto move = [&](ULONG c) {
                    return static_cast<ULONG>(std::clamp(static_cast<int>(c) + shift, 0, 255));
                };
                v = palette_from_rgb(*pal, move(r) | (move(g) << 8) | (move(b) << 16));
            } else {
                ULONG c[3] = {r, g, b};
                v = 0;
                for (int i = 0; i < 3; ++i) v |= (Level(c[i], l.bits[i], t) << l.shift[i]) & l.mask[i];
            }
            Put(out, l.bpp, x, v);
        }
    return DCR_DRIVER;
}
