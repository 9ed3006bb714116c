// Pixel formats the reference reads and writes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "plat/dx.h"
#include "internal.h"

namespace plat::dx::reference {

namespace {
// The pixel's two or four bytes land in the low end of a zeroed word, so a 16-bit pixel fills bits
// 0 to 15 and the rest stay clear. The coordinates are not checked here: callers must keep them
// inside the image.
uint32_t load(const Image& im, uint32_t x, uint32_t y) {
    const uint8_t* p = im.bits + ptrdiff_t(y) * im.pitch + x * bytes_per_pixel(im.format);
    uint32_t v = 0;
    std::memcpy(&v, p, bytes_per_pixel(im.format));
    return v;
}

// Writes just the low bytes that the format holds, so for a 16-bit format the upper half of v is
// dropped. The image is const, but the pixels it points to do change.
void store(const Image& im, uint32_t x, uint32_t y, uint32_t v) {
    uint8_t* p = im.bits + ptrdiff_t(y) * im.pitch + x * bytes_per_pixel(im.format);
    std::memcpy(p, &v, bytes_per_pixel(im.format));
}

// Divides by the largest code, so full scale gives exactly 1: a 5-bit 31 becomes 31/31. The field
// needs at least one bit, since a width of zero would divide by zero; callers test the alpha width
// first.
float field(uint32_t v, int shift, int bits) { return float((v >> shift) & ((1u << bits) - 1)) / float((1u << bits) - 1); }

// Rounds to the nearest code after clamping, with halves going away from zero: 0.5 in 5 bits is
// 15.5 and becomes 16, then moves up to its place in the pixel.
uint32_t quantize(float c, int shift, int bits) {
    const float max = float((1u << bits) - 1);
    return uint32_t(std::lround(std::clamp(c, 0.0f, 1.0f) * max)) << shift;
}

struct Layout {
    int a_shift, a_bits, r_shift, r_bits, g_shift, g_bits, b_shift, b_bits;
};
// An alpha width of 0 marks a format without alpha, and the callers rely on that. Formats not
// listed fall to the default, which reads as 8-bit red, green and blue with no alpha.
Layout layout(Format f) {
    switch (f) {
    case Format::A8R8G8B8: return {24, 8, 16, 8, 8, 8, 0, 8};
    case Format::R5G6B5: return {0, 0, 11, 5, 5, 6, 0, 5};
    case Format::X1R5G5B5: return {0, 0, 10, 5, 5, 5, 0, 5};
    case Format::A1R5G5B5: return {15, 1, 10, 5, 5, 5, 0, 5};
    case Format::A4R4G4B4: return {12, 4, 8, 4, 4, 4, 0, 4};
    default: return {0, 0, 16, 8, 8, 8, 0, 8};
    }
}
}  // namespace

// Block-compressed formats give 0 because a single pixel has no bytes of its own. Code that steps
// pixel by pixel must branch on them before using this size.
uint32_t bytes_per_pixel(Format f) {
    switch (f) {
    case Format::R5G6B5: case Format::X1R5G5B5: case Format::A1R5G5B5: case Format::A4R4G4B4: case Format::Z16:
    case Format::V8U8: case Format::L6V5U5:
        return 2;
    case Format::DXT1: case Format::DXT3: case Format::DXT5:
        return 0;
    default:
        return 4;
    }
}

// Flags are tried in a fixed order: depth, bump, four-character code, then plain RGB. The output
// may already be written when the result is false, as for a 24-bit depth buffer, so callers must
// go by the return value.
bool format_of(const DDPIXELFORMAT& pf, Format* out) {
    const DWORD bits = pf.dwRGBBitCount;
    if (pf.dwFlags & DDPF_ZBUFFER) {
        const DWORD z_mask = pf.dwZBitMask;
        // The 16-bit test comes first, so such a buffer is Z16 whatever its stencil flag or mask
        // says.
        if (bits == 16) *out = Format::Z16;
        else if (pf.dwFlags & DDPF_STENCILBUFFER) *out = Format::Z24S8;
        else if (z_mask == 0xFFFFFF) *out = Format::Z24;
        else *out = Format::Z32;
        return bits == 16 || bits == 32;
    }
    if (pf.dwFlags & DDPF_BUMPDUDV) {
        const bool luminance = (pf.dwFlags & DDPF_BUMPLUMINANCE) != 0;
        if (bits == 16) *out = luminance ? Format::L6V5U5 : Format::V8U8;
        else if (bits == 32) *out = luminance ? Format::X8L8V8U8 : Format::Q8W8V8U8;
        return bits == 16 || bits == 32;
    }
    if (pf.dwFlags & DDPF_FOURCC) {
        switch (pf.dwFourCC) {
        case MAKEFOURCC('D', 'X', 'T', '1'): *out = Format::DXT1; return true;
        // DXT2 differs from DXT3, and DXT4 from DXT5, just in having premultiplied alpha. The
        // blocks are laid out alike, so each pair shares one format and the distinction is not
        // kept.
        case MAKEFOURCC('D', 'X', 'T', '2'): case MAKEFOURCC('D', 'X', 'T', '3'): *out = Format::DXT3; return true;
        case MAKEFOURCC('D', 'X', 'T', '4'): case MAKEFOURCC('D', 'X', 'T', '5'): *out = Format::DXT5; return true;
        default: return false;
        }
    }
    if (!(pf.dwFlags & DDPF_RGB)) return false;
    // The 16-bit layouts are told apart by the green mask: 0x07E0 is six bits from bit 5, 0x03E0
    // five bits from bit 5, and 0x00F0 four bits from bit 4. The alpha flag then decides between
    // the two 5-5-5 forms.
    const bool alpha = (pf.dwFlags & DDPF_ALPHAPIXELS) != 0;
    if (bits == 32) *out = alpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
    else if (bits == 16 && pf.dwGBitMask == 0x07E0) *out = Format::R5G6B5;
    else if (bits == 16 && pf.dwGBitMask == 0x03E0) *out = alpha ? Format::A1R5G5B5 : Format::X1R5G5B5;
    else if (bits == 16 && pf.dwGBitMask == 0x00F0) *out = Format::A4R4G4B4;
    else return false;
    return true;
}

// The result borrows the surface's memory and must not outlive it. An unknown pixel format returns
// early, before size, pitch and pointer are filled in.
Image image_of(const plat::dx::Surface& s) {
    Image im;
    if (!format_of(s.global.ddpfSurface, &im.format)) return im;
    im.width = s.global.wWidth;
    im.height = s.global.wHeight;
    im.pitch = s.global.lPitch;
    // A compressed surface in system memory gives its linear size there: its rows of blocks are packed.
    if ((s.local.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) && compressed(im.format))
        im.pitch = LONG(block_row_bytes(s.global.ddpfSurface, s.global.wWidth));
    im.bits = reinterpret_cast<uint8_t*>(s.global.fpVidMem);
    return im;
}

namespace {
// A two's-complement field of `bits` bits, from -1 to 1 (the most negative value is -1 as well).
float signed_field(uint32_t v, int shift, int bits) {
    const int32_t max = (1 << (bits - 1)) - 1;
    int32_t f = int32_t((v >> shift) & ((1u << bits) - 1));
    // Codes above the largest positive value stand for negatives. In 5 bits the maximum is 15, so
    // 31 becomes 31 - 32 = -1 and reads as -1/15, while 16 becomes -16 and is held at -1.
    if (f > max) f -= 1 << bits;
    return std::max(float(f) / float(max), -1.0f);
}
}  // namespace

bool has_alpha(Format f) { return layout(f).a_bits != 0; }

// Compressed images branch off first because load has no pixel size for them. Bump formats put
// their signed pair in red and green, and channels they lack read as 1.
Color read_color(const Image& im, uint32_t x, uint32_t y) {
    if (compressed(im.format)) return read_compressed(im, x, y);
    const uint32_t v = load(im, x, y);
    switch (im.format) {
    case Format::V8U8: return Color{signed_field(v, 0, 8), signed_field(v, 8, 8), 1, 1};
    case Format::L6V5U5: return Color{signed_field(v, 0, 5), signed_field(v, 5, 5), field(v, 10, 6), 1};
    case Format::X8L8V8U8: return Color{signed_field(v, 0, 8), signed_field(v, 8, 8), field(v, 16, 8), 1};
    case Format::Q8W8V8U8: return Color{signed_field(v, 0, 8), signed_field(v, 8, 8), signed_field(v, 16, 8), signed_field(v, 24, 8)};
    default: break;
    }
    const Layout l = layout(im.format);
    return Color{field(v, l.r_shift, l.r_bits), field(v, l.g_shift, l.g_bits), field(v, l.b_shift, l.b_bits),
                 l.a_bits ? field(v, l.a_shift, l.a_bits) : 1.0f};
}

uint32_t pixel_bits(const Image& im, uint32_t x, uint32_t y) { return load(im, x, y); }

// Bit 2p + d of the code less one is what a bit becomes from pen bit p and destination bit d.
void raster_op(const Image& im, uint32_t x, uint32_t y, DWORD rop, uint32_t before, bool swapped) {
    // Unless swapped, the pen has already been written to the pixel and before holds the earlier
    // destination. Code 13 gives t = 12, which keeps pen & d and pen & ~d, so the pen itself; code
    // 7 gives t = 6, the exclusive or.
    const uint32_t t = rop - 1, pen = swapped ? before : load(im, x, y), d = swapped ? load(im, x, y) : before;
    const uint32_t v = ((t & 8) ? pen & d : 0) | ((t & 4) ? pen & ~d : 0) | ((t & 2) ? ~pen & d : 0) | ((t & 1) ? ~pen & ~d : 0);
    store(im, x, y, v);
}

// Dithering adds a 4x4 ordered threshold before the cut to fewer than 8 bits, so that a block keeps the
// colour on average; 8-bit channels round as without it.
void write_color(const Image& im, uint32_t x, uint32_t y, const Color& c, bool dither, bool transposed) {
    static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // Thresholds run from 0.5/16 to 15.5/16. A value of 0.5 in 5 bits scales to 15.5: the eight
    // cells holding 8 to 15 push it to 16 and the other eight leave 15, so the block averages
    // 15.5.
    const float threshold = (float(transposed ? kBayer[x & 3][y & 3] : kBayer[y & 3][x & 3]) + 0.5f) / 16;
    const Layout l = layout(im.format);
    auto channel = [&](float value, int shift, int bits) {
        if (!dither || bits >= 8) return quantize(value, shift, bits);
        const float max = float((1u << bits) - 1);
        const float v = value >= 0 ? std::min(value, 1.0f) : 0.0f;  // not a number as 0
        return std::min(uint32_t(std::floor(v * max + threshold)), uint32_t(max)) << shift;
    };
    uint32_t v = channel(c.r, l.r_shift, l.r_bits) | channel(c.g, l.g_shift, l.g_bits) | channel(c.b, l.b_shift, l.b_bits);
    if (l.a_bits) v |= channel(c.a, l.a_shift, l.a_bits);
    store(im, x, y, v);
}

// Depth and stencil: Z16 and Z32 hold depth only, Z24 and Z24S8 the depth in the low 24 bits.
uint32_t depth_bits(Format f) { return f == Format::Z16 ? 16 : f == Format::Z32 ? 32 : 24; }

uint64_t read_depth(const Image& im, uint32_t x, uint32_t y) {
    const uint32_t v = load(im, x, y);
    return im.format == Format::Z24 || im.format == Format::Z24S8 ? v & 0xFFFFFF : v;
}

void write_depth(const Image& im, uint32_t x, uint32_t y, uint64_t d) {
    uint32_t v = load(im, x, y);
    // The top byte is kept from the word just read, since in Z24S8 it holds the stencil and a
    // depth write must not disturb it.
    if (im.format == Format::Z24 || im.format == Format::Z24S8) v = (v & 0xFF000000) | uint32_t(d & 0xFFFFFF);
    else v = uint32_t(d);
    store(im, x, y, v);
}

uint32_t read_stencil(const Image& im, uint32_t x, uint32_t y) {
    return im.format == Format::Z24S8 ? load(im, x, y) >> 24 : 0;
}

// Without a stencil this does nothing, matching the 0 that read_stencil returns. The depth bits
// are read back and kept, and the shift drops what lies above the low 8 bits of s.
void write_stencil(const Image& im, uint32_t x, uint32_t y, uint32_t s) {
    if (im.format != Format::Z24S8) return;
    store(im, x, y, (load(im, x, y) & 0xFFFFFF) | (s << 24));
}

}  // namespace plat::dx::reference
