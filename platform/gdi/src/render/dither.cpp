// EngDitherColor: an 8x8 ordered dither of an RGB colour in the device's dither format, rows of
// eight pixels packed one after another. Bit-field formats dither each channel between its two
// nearest levels; indexed formats take the palette colour nearest to the colour moved by the pixel's
// threshold; DM_MONOCHROME gives one bit a pixel (1 = white) from the luminance.
#include "dither.h"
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

// Pixel x of a packed row of `fmt` pixels.
void Put(BYTE* row, const Layout& fmt, int x, ULONG v) {
    Surf s;
    s.scan0 = row;
    s.cx = 8;
    s.cy = 1;
    s.fmt = fmt;
    WritePixel(s, x, 0, v);
}

// The device's pixels: its palette's bit fields, else the format's usual ones.
Layout DeviceLayout(ULONG format, const plat::gdi::detail::Palette* pal) {
    if (pal != nullptr && (pal->red | pal->green | pal->blue) != 0)
        return LayoutForFormat(format, pal->red, pal->green, pal->blue);
    if (format == BMF_16BPP) return LayoutForFormat(format, 0x7C00, 0x03E0, 0x001F);
    return LayoutForFormat(format, 0xFF0000, 0x00FF00, 0x0000FF);
}

}  // namespace

bool DitherTile(ULONG rgb, const Layout& l, const plat::gdi::detail::Palette* pal, ULONG out[64]) {
    if (l.bpp == 0 || (l.indexed && pal == nullptr)) return false;
    ULONG r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    for (int row = 0; row < 8; ++row)
        for (int x = 0; x < 8; ++x) {
            int t = kBayer.t[row][x];
            ULONG& v = out[row * 8 + x];
            if (l.indexed) {
                // Moves the colour by up to a palette cube step around it before picking the nearest entry.
                int shift = static_cast<int>(detail::FloorDiv((2 * t + 1 - 64) * 51, 128));
                auto move = [&](ULONG c) {
                    return static_cast<ULONG>(std::clamp(static_cast<int>(c) + shift, 0, 255));
                };
                v = plat::gdi::detail::palette_from_rgb(*pal, move(r) | (move(g) << 8) | (move(b) << 16));
            } else {
                ULONG c[3] = {r, g, b};
                v = 0;
                for (int i = 0; i < 3; ++i) v |= (Level(c[i], l.bits[i], t) << l.shift[i]) & l.mask[i];
            }
        }
    return true;
}

}  // namespace render

using namespace render;

ULONG APIENTRY EngDitherColor(HDEV hdev, ULONG iMode, ULONG rgb, ULONG* pul) {
    using namespace plat::gdi::detail;
    Device* device = device_from(hdev);
    if (device == nullptr || pul == nullptr) return DCR_SOLID;
    auto* out = reinterpret_cast<BYTE*>(pul);
    if (iMode == DM_MONOCHROME) {
        ULONG r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
        ULONG y = (r * 77 + g * 151 + b * 28) >> 8;
        for (int row = 0; row < 8; ++row, ++out)
            for (int x = 0; x < 8; ++x)
                Put(out, LayoutForFormat(BMF_1BPP, 0, 0, 0), x, Level(y, 1, kBayer.t[row][x]));
        return DCR_DRIVER;
    }
    Palette* pal = palette_from(device->devinfo.hpalDefault);
    Layout l = DeviceLayout(device->devinfo.iDitherFormat, pal);
    ULONG tile[64];
    if (!DitherTile(rgb, l, pal, tile)) return DCR_SOLID;
    size_t rowBytes = l.bpp;  // eight pixels of l.bpp bits
    for (int row = 0; row < 8; ++row, out += rowBytes)
        for (int x = 0; x < 8; ++x) Put(out, l, x, tile[row * 8 + x]);
    return DCR_DRIVER;
}
