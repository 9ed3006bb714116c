/*
 * Checks pixel reads, colour conversion, layering and PNG output against a second account of the
 * same rules written here. random_picture() and pack() go from samples to bytes, the opposite way
 * to fetch(), and expected_rgb() derives its conversion from the luma weights instead of sharing
 * constants with to_rgb(). Composition::expected() and meant() work out one pixel at a time what
 * compose() does line by line; meant() calls fetch() and to_rgb() itself, so it tests the layering
 * and the line shortcuts, not the formats. The generators have fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <random>

#include "sim/scanout.h"

namespace {

using namespace sim::scanout;

// A picture given as its Y, U and V samples, one of each per pixel (chroma repeated over the pixels
// a format shares it between).
struct Yuv {
    uint32_t w, h;
    std::vector<uint8_t> y, u, v;
    // Packed the way fetch() returns a YUV pixel, so the two can be compared directly.
    uint32_t at(uint32_t x, uint32_t yy) const {
        const size_t i = size_t(yy) * w + x;
        return uint32_t(y[i]) << 16 | uint32_t(u[i]) << 8 | v[i];
    }
};

// Random samples with chroma (and for Y211 luma) shared over blocks of `cx` x `cy` pixels.
Yuv random_picture(uint32_t w, uint32_t h, uint32_t cx, uint32_t cy, uint32_t lx, std::mt19937& rng) {
    Yuv p{w, h, std::vector<uint8_t>(w * h), std::vector<uint8_t>(w * h), std::vector<uint8_t>(w * h)};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // ci is the top-left pixel of the chroma block and li the first pixel of the luma run.
            // Both come at or before i in row order, so their samples exist by the time they are
            // copied. With w 16 and 2 x 2 blocks, pixel (5, 3) is i = 53 and copies chroma from ci
            // = 36, pixel (4, 2).
            const size_t i = size_t(y) * w + x, ci = size_t(y / cy * cy) * w + x / cx * cx, li = size_t(y) * w + x / lx * lx;
            // Luma falls in 16 to 235 and chroma in 16 to 240, the studio range. A number is drawn
            // only at the first pixel of a run or block.
            p.y[i] = i == li ? uint8_t(16 + rng() % 220) : p.y[li];
            p.u[i] = i == ci ? uint8_t(16 + rng() % 225) : p.u[ci];
            p.v[i] = i == ci ? uint8_t(16 + rng() % 225) : p.v[ci];
        }
    return p;
}

// Memory laid out the way each format stores the picture, written here from the formats' layouts.
std::vector<uint8_t> pack(const Yuv& p, Format f, uint32_t pitch) {
    // Three times the luma area leaves room for the chroma planes of every planar format here. The
    // pitch must hold a whole line: AYUV at 16 pixels needs all 64 bytes.
    std::vector<uint8_t> m(size_t(pitch) * p.h * 3);
    const size_t chroma = size_t(pitch) * p.h;
    for (uint32_t y = 0; y < p.h; ++y)
        for (uint32_t x = 0; x < p.w; ++x) {
            const size_t i = size_t(y) * p.w + x;
            uint8_t* line = &m[size_t(y) * pitch];
            switch (f) {
            case Format::YUY2: line[x * 2] = p.y[i]; line[x / 2 * 4 + 1] = p.u[i]; line[x / 2 * 4 + 3] = p.v[i]; break;
            case Format::UYVY: line[x * 2 + 1] = p.y[i]; line[x / 2 * 4] = p.u[i]; line[x / 2 * 4 + 2] = p.v[i]; break;
            case Format::YVYU: line[x * 2] = p.y[i]; line[x / 2 * 4 + 3] = p.u[i]; line[x / 2 * 4 + 1] = p.v[i]; break;
            case Format::Y211:
                // Pixels that share a sample all write it; the picture repeats the sample over
                // them, so the last write changes nothing.
                line[x / 4 * 4 + (x & 2)] = p.y[i];
                line[x / 4 * 4 + 1] = p.u[i];
                line[x / 4 * 4 + 3] = p.v[i];
                break;
            case Format::AYUV:
                line[x * 4] = p.v[i];
                line[x * 4 + 1] = p.u[i];
                line[x * 4 + 2] = p.y[i];
                // Set to ones so that a fetch letting alpha into its value would not compare
                // equal.
                line[x * 4 + 3] = 0xFF;
                break;
            case Format::YV12:
            case Format::I420: {
                line[x] = p.y[i];
                // Rounds down, so the height has to be even. With pitch 64 and 8 lines the luma
                // takes 512 bytes and a chroma plane 32 * 4 = 128: YV12 then has V at 512 and U at
                // 640, I420 the other way round.
                const size_t plane = size_t(pitch / 2) * (p.h / 2);
                const size_t at = chroma + size_t(y / 2) * (pitch / 2) + x / 2;
                m[at + (f == Format::YV12 ? plane : 0)] = p.u[i];
                m[at + (f == Format::YV12 ? 0 : plane)] = p.v[i];
                break;
            }
            case Format::IMC4:
                line[x] = p.y[i];
                m[chroma + size_t(y / 2) * pitch + x / 2] = p.u[i];
                // Both chroma samples sit on one line of full pitch, V half a pitch after U: 32
                // bytes on when the pitch is 64.
                m[chroma + size_t(y / 2) * pitch + pitch / 2 + x / 2] = p.v[i];
                break;
            case Format::YVU9:
            case Format::IF09: {
                line[x] = p.y[i];
                // A quarter of the pitch by a quarter of the lines: 16 * 2 = 32 bytes for pitch 64
                // and 8 lines, so V starts at 512 and U at 544.
                const size_t plane = size_t(pitch / 4) * (p.h / 4);
                m[chroma + plane + size_t(y / 4) * (pitch / 4) + x / 4] = p.u[i];
                m[chroma + size_t(y / 4) * (pitch / 4) + x / 4] = p.v[i];
                break;
            }
            default: break;
            }
        }
    return m;
}

TEST(ScanOut, EveryVideoFormatReadsBackThePictureItWasPackedFrom) {
    struct Case {
        Format format;
        uint32_t cx, cy, lx;  // chroma block, luma repeat
    } cases[] = {{Format::YUY2, 2, 1, 1}, {Format::UYVY, 2, 1, 1}, {Format::YVYU, 2, 1, 1}, {Format::Y211, 4, 1, 2},
                 {Format::AYUV, 1, 1, 1}, {Format::YV12, 2, 2, 1}, {Format::I420, 2, 2, 1}, {Format::IMC4, 2, 2, 1},
                 {Format::YVU9, 4, 4, 1}, {Format::IF09, 4, 4, 1}};
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        // 16 x 8 is a multiple of the largest block, 4 x 4, so pack() never meets a partial one.
        const Yuv p = random_picture(16, 8, c.cx, c.cy, c.lx, rng);
        const uint32_t pitch = 64;
        const std::vector<uint8_t> mem = pack(p, c.format, pitch);
        const Surface s = Surface::contiguous(mem, 0, pitch, c.format, p.w, p.h);
        for (uint32_t y = 0; y < p.h; ++y)
            for (uint32_t x = 0; x < p.w; ++x) ASSERT_EQ(fetch(s, int32_t(x), int32_t(y)), p.at(x, y)) << x << "," << y;
    }
}

// BT.601 studio range from its luma weights, chroma turned and scaled as a complex number.
uint32_t expected_rgb(uint32_t yuv, const ColorControls& c) {
    constexpr double kr = 0.299, kb = 0.114, kg = 1 - kr - kb;
    const double y = (double(yuv >> 16) - 16) * c.contrast + c.brightness;
    // U is the real part and V the imaginary one, so a single multiplication turns by the hue and
    // scales by the saturation. Gamma and the luma-only switch are not modelled, so the controls
    // passed in must leave both neutral.
    std::complex<double> chroma(double(yuv >> 8 & 0xFF) - 128, double(yuv & 0xFF) - 128);
    chroma *= std::polar(c.saturation, c.hue * M_PI / 180);
    // Luma spans 219 steps and chroma 224, each widened to 255. For red this gives 2 * 0.701 * 255
    // / 224 = 1.596, the factor to_rgb() has written out.
    const double ys = y * 255 / 219, cb = chroma.real() * 255 / 224, cr = chroma.imag() * 255 / 224;
    const double rgb[3] = {ys + 2 * (1 - kr) * cr, ys - 2 * kb * (1 - kb) / kg * cb - 2 * kr * (1 - kr) / kg * cr,
                           ys + 2 * (1 - kb) * cb};
    uint32_t out = 0;
    // Red goes in first and is shifted up twice, ending in bits 16 to 23.
    for (double ch : rgb) out = out << 8 | uint32_t(std::clamp(std::lround(ch), 0L, 255L));
    return out;
}

// The largest difference of the three channels, not their sum, so a tolerance applies to each
// channel alone. The values become int before the subtraction, as an unsigned one would wrap.
int channel_error(uint32_t a, uint32_t b) {
    int e = 0;
    for (int s : {16, 8, 0}) e = std::max(e, std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)));
    return e;
}

// Rounding of the two conversions' constants: one level a channel.
constexpr int kTolerance = 1;

class Composition : public ::testing::Test {
protected:
    static constexpr uint32_t kW = 64, kH = 48, kKey = 0xFF00FF;
    // 12 x 8 source pixels on 36 x 24 screen pixels. The factor is whole both ways, which lets
    // expected() divide by 3.
    static constexpr Rect kSrc{2, 2, 14, 10}, kDst{10, 8, 46, 32};  // scaled three times
    Composition() : picture(random_picture(16, 12, 2, 1, 1, rng)) {
        // A primary with a keyed window that covers only part of the overlay's rectangle.
        primary.assign(kW * kH * 4, 0);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const uint32_t c = x >= 4 && x < 40 && y >= 4 && y < 30 ? kKey : (x * 4) << 16 | (y * 5) << 8 | 0x40;
                std::memcpy(&primary[(y * kW + x) * 4], &c, 4);
            }
        // A few overlay pixels bright enough for the source key.
        for (uint32_t x : {4u, 5u, 10u}) picture.y[3 * 16 + x] = 240;
        overlay_bytes = pack(picture, Format::YUY2, 32);
    }
    // The bytes are YUY2 whatever `described` says, so another format makes compose() misread them
    // on purpose. The surfaces are spans over the fixture's vectors: the result must not outlive
    // the fixture or a resize of those vectors.
    Layers layers(Format described = Format::YUY2) const {
        Layers l;
        l.primary = Surface::contiguous(primary, 0, kW * 4, Format::XRGB32, kW, kH);
        Overlay o;
        o.source = Surface::contiguous(overlay_bytes, 0, 32, described, 16, 12);
        o.src = kSrc;
        o.dst = kDst;
        o.dest_key = Key{kKey, kKey};
        // Luma is the top byte, so this range takes every pixel of Y 235 or more whatever its
        // chroma.
        o.source_key = Key{235u << 16, 0xFFFFFF};
        o.controls = controls;
        l.overlays.push_back(o);
        Pointer p;
        p.x = 40;
        p.y = 26;
        p.width = p.height = 8;
        for (int i = 0; i < 8; ++i) {
            p.and_mask.push_back(i < 4 ? 0x0F : 0xFF);  // left half of the upper rows drawn
            // Row 0 is black on the left and inverts on the right, row 1 is white on the left and
            // clear on the right. From row 4 on the AND bits are all set, so those rows only
            // invert or leave the screen alone.
            p.xor_mask.push_back(i % 2 ? 0xF0 : 0x0F);  // white, black, inverted and clear pixels
        }
        l.pointer = p;
        return l;
    }
    uint32_t primary_at(uint32_t x, uint32_t y) const {
        uint32_t c;
        std::memcpy(&c, &primary[(y * kW + x) * 4], 4);
        return c;
    }
    // The shown frame worked out pixel by pixel from what each layer means.
    uint32_t expected(uint32_t x, uint32_t y) const {
        uint32_t shown = primary_at(x, y);
        const bool in_window = int(x) >= kDst.left && int(x) < kDst.right && int(y) >= kDst.top && int(y) < kDst.bottom;
        if (in_window && shown == kKey) {
            const uint32_t sx = kSrc.left + (x - kDst.left) / 3, sy = kSrc.top + (y - kDst.top) / 3;
            const uint32_t v = picture.at(sx, sy);
            // Otherwise the overlay is transparent here and the key colour itself stays on the
            // screen.
            if ((v >> 16) < 235) shown = expected_rgb(v, controls);
        }
        if (x >= 40 && x < 48 && y >= 26 && y < 34) {
            // The pointer comes last because its inverted pixels depend on what the other layers
            // left. Mask bits run from the most significant: px 0 is 0x80, px 7 is 0x01.
            const uint32_t px = x - 40, py = y - 26, bit = 0x80u >> px;
            const bool a = (py < 4 ? 0x0F : 0xFF) & bit, xo = (py % 2 ? 0xF0 : 0x0F) & bit;
            if (!a) shown = xo ? 0xFFFFFF : 0;
            else if (xo) shown ^= 0xFFFFFF;
        }
        return shown;
    }
    int worst(const Frame& f) const {
        int e = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) e = std::max(e, channel_error(f.at(x, y), expected(x, y)));
        return e;
    }

    // Must stay declared ahead of `picture`: members are initialised in order of declaration, and
    // the constructor draws the picture from this generator.
    std::mt19937 rng{11};
    Yuv picture;
    std::vector<uint8_t> primary, overlay_bytes;
    // Brightness, contrast, saturation and hue are all off neutral so that leaving them out shows.
    // Gamma and colour stay neutral because expected_rgb() does not know them.
    ColorControls controls{10, 1.1, 0.8, 15.0, 1.0, true};
};

TEST_F(Composition, AScaledKeyedConvertedOverlayUnderThePointerMatchesTheLayersMeaning) {
    const Frame f = compose(layers());
    ASSERT_EQ(f.width, kW);
    ASSERT_EQ(f.height, kH);
    EXPECT_LE(worst(f), kTolerance);
    // The window really is partly keyed away and partly shown, and the pointer really lands.
    EXPECT_EQ(f.at(44, 20), primary_at(44, 20));
    // (20, 20) lies in the keyed window, so the primary alone would give the key colour there.
    EXPECT_NE(f.at(20, 20), primary_at(20, 20));
    // Left column of the pointer's row 1: AND bit clear and XOR bit set, so white.
    EXPECT_EQ(f.at(40, 27), 0xFFFFFFu);
}

// Guards the test above against passing for nothing: two deliberate mistakes, U and V swapped and
// neutral controls, must each push the worst pixel beyond the tolerance.
TEST_F(Composition, TheToleranceCatchesChromaReadInTheWrongOrderAndControlsLeftOut) {
    EXPECT_GT(worst(compose(layers(Format::YVYU))), kTolerance);
    Layers plain = layers();
    plain.overlays[0].controls = {};
    EXPECT_GT(worst(compose(plain)), kTolerance);
}

TEST(ScanOut, BobShowsOneFieldAndMirrorsTurnTheWindow) {
    // A 2 x 4 XRGB source whose pixels are their own line and column.
    std::vector<uint8_t> mem(2 * 4 * 4);
    for (uint32_t i = 0; i < 8; ++i) {
        // Line in the second byte, column in the lowest: the last pixel is 0x000301.
        const uint32_t c = (i / 2) << 8 | (i % 2);
        std::memcpy(&mem[i * 4], &c, 4);
    }
    std::vector<uint8_t> screen(4 * 4 * 4);
    Layers l;
    l.primary = Surface::contiguous(screen, 0, 16, Format::XRGB32, 4, 4);
    Overlay o;
    o.source = Surface::contiguous(mem, 0, 8, Format::XRGB32, 2, 4);
    o.src = {0, 0, 2, 4};
    o.dst = {0, 0, 2, 4};
    o.field = 1;
    o.mirror_left_right = true;
    l.overlays.push_back(o);
    const Frame f = compose(l);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(f.at(x, y), ((y / 2) * 2 + 1) << 8 | (1 - x)) << x << "," << y;
}

// A model's mix sees each shown pixel's place in the window and its fetched value, after the source
// key has made its holes, and its result is what is converted.
TEST(ScanOut, AModelsMixChangesTheFetchedValueWhereTheKeyLeavesTheWindow) {
    std::vector<uint8_t> mem(4 * 2 * 4);
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t c = i == 5 ? 0xFF : i;  // one keyed pixel
        std::memcpy(&mem[i * 4], &c, 4);
    }
    // A primary that is not black, so the hole the source key leaves can be told from a pixel that
    // was never drawn.
    std::vector<uint8_t> screen(8 * 4 * 4, 0x11);
    Layers l;
    l.primary = Surface::contiguous(screen, 0, 32, Format::XRGB32, 8, 4);
    Overlay o;
    o.source = Surface::contiguous(mem, 0, 16, Format::XRGB32, 4, 2);
    o.src = {0, 0, 4, 2};
    o.dst = {2, 1, 6, 3};
    o.source_key = Key{0xFF, 0xFF};
    // The position goes into the two upper colour bytes and the fetched value stays in the lowest.
    // Source pixel 6 is at (2, 1) in the window, so screen (4, 2) must show 0x020106.
    o.mix = [](int32_t x, int32_t y, uint32_t v) { return v | uint32_t(x) << 16 | uint32_t(y) << 8; };
    l.overlays.push_back(o);
    const Frame f = compose(l);
    for (uint32_t y = 1; y < 3; ++y)
        for (uint32_t x = 2; x < 6; ++x) {
            const uint32_t i = (y - 1) * 4 + (x - 2);
            EXPECT_EQ(f.at(x, y), i == 5 ? 0x111111u : (x - 2) << 16 | (y - 1) << 8 | i) << x << "," << y;
        }
}

TEST(ScanOut, RegistersPointingPastMemoryShowBlackAndReadNothingOutside) {
    std::vector<uint8_t> mem(64, 0xFF);
    const Surface s = Surface::contiguous(mem, 60, 16, Format::YV12, 16, 16);  // planes run far past the end
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(fetch(s, x, y) & 0xFF0000, x + 60 + y * 16 < 64 ? 0xFF0000u : 0u);
    Layers l;
    // The whole surface starts far past the memory, which sends each line of the primary through
    // fetch() pixel by pixel.
    l.primary = Surface::contiguous(mem, 1u << 30, 64, Format::RGB565, 8, 8);
    const Frame f = compose(l);
    EXPECT_TRUE(std::all_of(f.pixels.begin(), f.pixels.end(), [](uint32_t p) { return p == 0; }));
}

TEST(ScanOut, ThePrimaryFormatsConvertToRgb) {
    uint32_t palette[256] = {};
    palette[7] = 0xAA123456;  // the entry's top byte is not a colour
    Surface s;
    struct Case {
        Format f;
        uint32_t raw, rgb;
    } cases[] = {{Format::Palette8, 7, 0x123456}, {Format::RGB555, 0x7C00, 0xFF0000}, {Format::RGB565, 0x07E0, 0x00FF00},
                 {Format::RGB565, 0x001F, 0x0000FF}, {Format::RGB24, 0xABCDEF, 0xABCDEF}, {Format::XRGB32, 0xFF010203, 0x010203}};
    for (const Case& c : cases) {
        s.format = c.f;
        s.palette = palette;
        EXPECT_EQ(to_rgb(s, c.raw, {}), c.rgb) << int(c.f);
    }
    ColorControls brighter;
    brighter.brightness = 1;
    s.format = Format::RGB24;
    // The channels go from 0xAB to 0xAC and 0xCD to 0xCE, while 0xFF + 1 has to stop at 0xFF and
    // not carry into green.
    EXPECT_EQ(to_rgb(s, 0xABCDFF, brighter), 0xACCEFFu);
}

// What each pixel shows by the layers' meaning alone: the primary, then every overlay that covers
// the pixel, passes its keys and is read by its source rectangle.
uint32_t meant(const Layers& l, int32_t x, int32_t y) {
    // Kept apart from `shown`, since the destination key of each overlay looks at the primary's
    // raw value even where a lower overlay already covers it. Mirroring, fields and mix are not
    // modelled, so the layers passed in must not use them.
    const uint32_t raw = fetch(l.primary, x, y);
    uint32_t shown = to_rgb(l.primary, raw, l.primary_controls);
    for (const Overlay& o : l.overlays) {
        if (o.dst.width() <= 0 || o.dst.height() <= 0 || x < o.dst.left || x >= o.dst.right || y < o.dst.top ||
            y >= o.dst.bottom)
            continue;
        if (o.dest_key && !o.dest_key->matches(raw)) continue;
        // Multiplied before dividing, as compose() does; the other order would lose the fraction
        // and pick other samples. x is at least dst.left here, so the division never rounds a
        // negative number.
        const int32_t sx = o.src.left + (x - o.dst.left) * o.src.width() / o.dst.width();
        const int32_t sy = o.src.top + (y - o.dst.top) * o.src.height() / o.dst.height();
        const uint32_t v = fetch(o.source, sx, sy);
        if (o.source_key && o.source_key->matches(v)) continue;
        shown = to_rgb(o.source, v, o.controls);
    }
    return shown;
}

TEST(ScanOut, EveryPixelShowsWhatItsLayersMeanWhereverTheyLieAndMemoryEnds) {
    std::mt19937 rng(7);
    const uint32_t palette[256] = {0x112233, 0x445566, 0x778899};
    struct Case {
        Format primary;
        uint32_t offset, pitch;  // the primary's last lines lie past memory for some
        std::vector<Rect> windows;
        int brightness = 0;  // of the primary
        uint32_t width = 40, height = 30;
        size_t memory = 40 * 1024;
        bool zero_rows = false;  // every other line of the primary holds only zeros
    } cases[] = {
        {Format::XRGB32, 0, 160, {{-5, 3, 12, 20}}},
        {Format::RGB565, 40 * 1024 - 30 * 80, 80, {{30, -4, 60, 9}, {10, 10, 200, 11}}},
        {Format::RGB565, 0, 80, {}, 9},
        {Format::XRGB32, 0, 160, {}, -4},
        {Format::RGB565, 0, 600, {{-10, 200, 40, 260}}, 5, 300, 240, 150 * 1024},  // more pixels than values
        {Format::Palette8, 40 * 1024 - 100, 41, {{0, 0, 40, 30}}},
        {Format::RGB24, 1000, 120, {{39, 29, 41, 31}, {-100, -100, -90, -90}, {5, 5, 5, 9}}},
        {Format::RGB555, 0xFFFFFF00u, 80, {{2, 2, 38, 28}}},
        {Format::YUY2, 2000, 80, {{20, 0, 40, 15}}},
        {Format::Palette8, 0, 40, {{0, 0, 40, 30}}, 0, 40, 30, 40 * 1024, true},
        {Format::RGB565, 0, 600, {{-10, 0, 40, 260}}, 5, 300, 240, 150 * 1024, true},
        {Format::XRGB32, 0, 160, {{-5, 3, 12, 20}}, -4, 40, 30, 40 * 1024, true},
        {Format::RGB24, 40 * 1024 - 29 * 120 - 60, 120, {{3, 3, 30, 30}}, 0, 40, 30, 40 * 1024, true},
    };
    // The frame sizes choose the path through compose(): 300 x 240 is 72000 pixels, more than the
    // 65536 values of a 16-bit format, so its ordinary lines use the colour table, while the
    // 16-bit cases of 40 x 30 convert each pixel. Palette8 needs only more than 256 pixels, so 40
    // x 30 is enough.
    for (const Case& c : cases) {
        std::vector<uint8_t> mem(c.memory);
        for (uint8_t& b : mem) b = uint8_t(rng());
        const uint32_t bytes = c.primary == Format::XRGB32 ? 4 : c.primary == Format::RGB24 ? 3 : c.primary == Format::Palette8 ? 1 : 2;
        for (uint32_t y = 0; c.zero_rows && y < c.height; y += 2) {
            const size_t at = size_t{c.offset} + size_t{y} * c.pitch;
            // The primary may run past the memory, so the fill is cut at its end.
            if (at < mem.size()) std::fill_n(mem.begin() + long(at), std::min<size_t>(size_t{c.width} * bytes, mem.size() - at), 0);
        }
        Layers l;
        l.primary = Surface::contiguous(mem, c.offset, c.pitch, c.primary, c.width, c.height);
        l.primary.palette = palette;
        l.primary_controls.brightness = c.brightness;
        for (size_t i = 0; i < c.windows.size(); ++i) {
            Overlay o;
            // Overlays read the same random memory as the primary, 500 bytes apart and alternating
            // between an RGB and a YUV format.
            o.source = Surface::contiguous(mem, 500 * i, 64, i % 2 ? Format::UYVY : Format::XRGB32, 16, 16);
            o.src = {1, 2, 15, 13};
            o.dst = c.windows[i];
            // Raw values below 0x40 keep the primary. Lines of zeros do too, so this also catches
            // a zero-line shortcut that left stale raw values behind.
            if (i == 0) o.dest_key = Key{0x40, 0xFFFFFFFF};
            // On the UYVY overlay this hides every pixel with luma below 0x80, about half of a
            // random picture.
            if (i == 1) o.source_key = Key{0, 0x7FFFFF};
            if (i == 2) o.controls.contrast = 1.5;
            l.overlays.push_back(o);
        }
        const Frame f = compose(l);
        // at() indexes without a check, so a wrong size has to stop the test before the loop.
        ASSERT_EQ(f.pixels.size(), size_t{c.width} * c.height);
        for (int32_t y = 0; y < int32_t(c.height); ++y)
            for (int32_t x = 0; x < int32_t(c.width); ++x)
                ASSERT_EQ(f.at(x, y), meant(l, x, y)) << "format " << int(c.primary) << " at " << x << "," << y;
    }
}

TEST(ScanOut, TheShownFrameIsWrittenAsPng) {
    Frame f{3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0, 0xFFFFFF, 0x808080}};
    const auto file = std::filesystem::temp_directory_path() / "scanout_test_shown.png";
    ASSERT_TRUE(write_png(file, f));
    std::ifstream in(file, std::ios::binary);
    char sig[8];
    in.read(sig, 8);
    // The first byte of a PNG signature is not a letter; the name follows in bytes 1 to 3.
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
    std::filesystem::remove(file);
    // Nine pixels promised and none given: write_png() returns false before it hands anything to
    // the encoder, so no file is left to remove.
    EXPECT_FALSE(write_png(file, Frame{3, 3, {}}));
}

}  // namespace
