// The chip's 2D drawing engine: paint (0x9A) and blit (0x28) packets on surfaces named by pitch-offset
// words.
//
// Control word: bit 0 a source pitch-offset follows, bit 1 a destination one (otherwise registers
// 0x16E0 and 0x16E4 name the surface), bits 7-4 the brush (0xF none, 0xD solid: one colour, 0x0 8x8
// monochrome: colour of 0 bits, colour of 1 bits, two dwords of row bytes with the leftmost pixel in
// the byte's top bit, 0xA 8x8 colour: 64 pixels of the destination's size, 4 bytes each at 24 bpp),
// bits 11-8 the datatype (2 8 bpp, 3 and 4 16 bpp, 5 24 bpp, 6 32 bpp), bits 23-16 the raster
// operation, bit 31 a brush origin word follows the brush: bits 3-0 x and 11-8 y, pattern pixel
// (X, Y) = pattern[(Y + y) & 7][(X + x) & 7].
// Pitch-offset word: bits 20-0 the chip address / 32, bits 30-21 the pitch / 8 in pixels (in bytes at
// 24 bpp), bit 31 tiled (not modelled).
// Paint: control, [destination], brush, then per rectangle (x << 16) | y, (width << 16) | height.
// Blit: control, [source], [destination], brush, then per rectangle source (x << 16) | y, destination
// (x << 16) | y, (width << 16) | height; the whole source rectangle is read before it is written.
// Transparent blit (0x9C): control (bit 3: scissors follow the pitch-offsets), source, destination,
// scissors top-left and bottom-right ((y << 16) | x, inclusive), compare control 0x02000005 (write
// where the source differs from the colour), the colour, 0, source (x << 16) | y, destination
// (x << 16) | y, (width << 16) | height; register 0x15CC masks the bits compared.
// Scaling (0x96): control (bits 11-8 the destination datatype), destination pitch-offset, three fixed
// words (the first 0x100 for a YUY2 or UYVY source converted to the RGB target), the source datatype, the source address, its pitch / 8 in pixels, the source start
// ((y << 16) | x, in half pixels), the x and y steps (16.16), the destination (x << 16) | y and
// (height << 16) | width. Each target pixel takes the source pixel under its centre, reads clamped to
// the source block of register 0x1994; source and destination share one format.
// With control bit 3 the scissors (as in the transparent blit) follow the destination, and with bit
// 27 the blender is on: the fixed words differ and each pixel is the source over the target at the
// constant alpha of register 0x1A90 (bits 23-16).
// Keyed blit (0x9C of 9 dwords): control, source, destination, compare control, source key,
// destination key, source (x << 16) | y, destination (x << 16) | y, (width << 16) | height. Compare
// control bits 2-0 5: a pixel is written only where the source differs from its key; bits 10-8 4:
// only where the destination equals its key; register 0x15CC masks the bits compared.
// Rectangle paint (0x91): control, destination, the brush, then per rectangle top-left and
// bottom-right as (y << 16) | x, the bottom-right outside it.
// Monochrome host data (0x94): control (bit 1 a destination pitch-offset follows, bit 3 scissors
// follow it, bit 12 clear bits leave the destination), destination, scissors top-left and
// bottom-right, the colour of set bits, the colour of clear bits, the position (y << 16) | x, (height
// << 16) | width, the count of data dwords, the data: rows of width bits (a multiple of 8) in bytes,
// the leftmost pixel in a byte's top bit, rows one after another from the first byte of the data.
// Colour host data (0x94 with control bits 13-12 3): the same words, the data pixels of the
// destination's datatype, rows of width pixels one after another; the colour words are unused.
// Scissors (0x1E): the default scissors, top-left and bottom-right as above, which clip every
// drawing packet that carries none of its own.
#include <algorithm>
#include <cstring>
#include <functional>
#include <type_traits>

#include "sim/gastrel/chip.h"
#include "sim/pixels.h"
#include "sim/rop.h"

namespace sim::gastrel {

namespace {
uint32_t bytes_of(uint32_t datatype) {
    switch (datatype) {
    case 2: return 1;
    case 3:
    case 4:
    case 15: return 2;
    case 5: return 3;
    case 8: return 1;  // the bytes of a 24 bpp surface, one channel each
    default: return 4;
    }
}
uint32_t mask_of(uint32_t bpp) { return bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1; }
}  // namespace

Chip::Surface Chip::surface(unsigned c, uint32_t control, bool given, uint32_t pitch_offset) const {
    uint32_t bpp = bytes_of((control >> 8) & 0xF);
    const RegisterWindow& r = *ctl_[c].regs;
    uint32_t address, pitch;
    if (given) {
        address = (pitch_offset & 0x1FFFFF) * 32;
        pitch = ((pitch_offset >> 21) & 0x3FF) * 8;
    } else {
        address = r.peek(reg::kDefaultOffset);
        pitch = (r.peek(reg::kDefaultPitch) & 0xFFFF) * 8;
    }
    return {address, bpp == 3 ? pitch : pitch * bpp, bpp, given && (pitch_offset & 0x80000000) && bpp != 3};
}

uint32_t Chip::read_pixel(const Surface& s, int32_t x, int32_t y) {
    uint8_t* p = host(pixel_address(s, x, y), s.bpp);
    uint32_t v = 0;
    if (p) std::memcpy(&v, p, s.bpp);
    return v;
}

Chip::Scissors Chip::scissors_of(uint32_t top_left, uint32_t bottom_right) {
    return {static_cast<int32_t>(top_left & 0xFFFF), static_cast<int32_t>(top_left >> 16), static_cast<int32_t>(bottom_right & 0xFFFF),
            static_cast<int32_t>(bottom_right >> 16)};
}

void Chip::write_pixel(const Surface& s, int32_t x, int32_t y, uint32_t v) {
    if (scissors_ && (x < scissors_->left || x > scissors_->right || y < scissors_->top || y > scissors_->bottom)) return;
    uint8_t* p = host(pixel_address(s, x, y), s.bpp);
    if (!p) {
        faults_.push_back("gastrel: pixel outside memory at " + std::to_string(s.address));
        return;
    }
    std::memcpy(p, &v, s.bpp);
}

uint32_t Chip::pattern_pixel(const std::vector<uint32_t>& pattern, uint32_t kind, uint32_t bpp, int32_t x, int32_t y,
                             uint32_t origin) const {
    uint32_t px = (static_cast<uint32_t>(x) + (origin & 0xF)) & 7, py = (static_cast<uint32_t>(y) + ((origin >> 8) & 0xF)) & 7;
    if (kind == 0x0) {
        uint32_t row = (pattern[2 + py / 4] >> (8 * (py % 4))) & 0xFF;
        return (row >> (7 - px) & 1) ? pattern[1] : pattern[0];
    }
    uint32_t slot = bpp == 3 ? 4 : bpp;
    uint32_t at = (py * 8 + px) * slot, v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(pattern.data()) + at, bpp);
    return v;
}

void Chip::fill(const Surface& dst, uint32_t rop, int32_t x, int32_t y, int32_t w, int32_t h,
                const std::vector<uint32_t>* pattern, uint32_t solid, uint32_t origin) {
    copy(dst, dst, rop, x, y, x, y, w, h, pattern, solid, origin);
}

uint8_t* Chip::row(const Surface& s, int32_t x, int32_t y, int32_t w) {
    uint32_t first = pixel_address(s, x, y);
    uint64_t bytes = uint64_t{static_cast<uint32_t>(w)} * s.bpp;
    // A tiled row is one run only where a tiled range shows it linear.
    if (s.tiled && (w <= 0 || pixel_address(s, x + w - 1, y) != first + (bytes - s.bpp))) return nullptr;
    if (uint64_t{first} + bytes > 0x100000000ull) return nullptr;  // the row's addresses wrap
    return host(first, static_cast<uint32_t>(bytes));
}

template <typename F>
void Chip::runs(const Surface& s, int32_t x, int32_t y, int32_t w, F f) {
    for (int32_t i = 0; i < w;) {
        const uint32_t first = pixel_address(s, x + i, y);
        int32_t n = w - i;
        if (s.tiled) {
            // Up to the end of the surface's tile row, as far as the aperture keeps it consecutive.
            const uint32_t at = static_cast<uint32_t>(x + i);
            const uint32_t tiled = s.address + tile_offset(s.pitch / s.bpp, at, static_cast<uint32_t>(y)) * s.bpp;
            n = static_cast<int32_t>(std::min<int64_t>({n, 64 - (at & 63), std::max<int64_t>(1, aperture_run(tiled) / s.bpp)}));
        }
        const uint64_t bytes = uint64_t{static_cast<uint32_t>(n)} * s.bpp;
        f(i, n, uint64_t{first} + bytes > 0x100000000ull ? nullptr : host(first, static_cast<uint32_t>(bytes)));
        i += n;
    }
}

namespace {
// Whether a raster operation reads the source, or the destination.
bool reads_source(uint32_t rop) { return (((rop >> 2) ^ rop) & 0x33) != 0; }
bool reads_destination(uint32_t rop) { return (((rop >> 1) ^ rop) & 0x55) != 0; }

// Pixels of B bytes in host memory.
template <size_t B>
uint32_t load_pixel(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, B);
    return v;
}
template <size_t B>
void store_pixel(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, B);
}
// n pixels of B bytes from p, one to a word of line.
template <size_t B>
void load_pixels(uint32_t* line, const uint8_t* p, size_t n) {
    if constexpr (B == 4) {
        std::memcpy(line, p, n * 4);
    } else {
        for (size_t i = 0; i < n; ++i) line[i] = load_pixel<B>(p + i * B);
    }
}
// Calls f with the pixel size as a constant, so that each pixel's access is a plain load or store.
template <typename F>
void with_pixel_size(uint32_t bpp, F f) {
    switch (bpp) {
    case 1: f(std::integral_constant<size_t, 1>{}); break;
    case 2: f(std::integral_constant<size_t, 2>{}); break;
    case 3: f(std::integral_constant<size_t, 3>{}); break;
    default: f(std::integral_constant<size_t, 4>{}); break;
    }
}
}  // namespace

// Row by row where a whole row lies in mapped memory (the usual case), run by run along a tiled row,
// pixel by pixel outside memory, so that each such pixel is read as 0 and its write reported, as the
// engine does.
void Chip::copy(const Surface& src, const Surface& dst, uint32_t rop, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                int32_t w, int32_t h, const std::vector<uint32_t>* pattern, uint32_t solid, uint32_t origin) {
    ++rectangles_;
    if (scissors_) {
        // Only the part inside the scissors is read and written, on both paths below.
        const int32_t l = std::max(dx, scissors_->left), t = std::max(dy, scissors_->top);
        const int32_t r = std::min(dx + w - 1, scissors_->right), b = std::min(dy + h - 1, scissors_->bottom);
        sx += l - dx, sy += t - dy, dx = l, dy = t, w = r - l + 1, h = b - t + 1;
    }
    if (w <= 0 || h <= 0) return;
    const size_t width = static_cast<size_t>(w);
    const bool source = reads_source(rop), destination = reads_destination(rop);
    // Every word of the source's staging is loaded before it is used, so it only ever grows; one for
    // every chip, since a screen's worth of fresh pages for each new chip costs more than the copy.
    static thread_local std::vector<uint32_t> s;
    if (source && s.size() < width * static_cast<size_t>(h)) s.resize(width * static_cast<size_t>(h));
    const bool plain = source && !pattern && (rop & 0xFF) == 0xCC;  // a source copy stores what it read
    // A plain copy between surfaces of one pixel size (a retile, a screen copy) stages the bytes as
    // they are, so that each run is two copies rather than a loop over its pixels.
    const bool packed = plain && src.bpp == dst.bpp;
    // Zeros copied over zeros (a retile of a screen nothing was drawn on) change nothing.
    if (packed && zero_rect(src, sx, sy, w, h) && zero_rect(dst, dx, dy, w, h)) return;
    uint8_t* const bytes = reinterpret_cast<uint8_t*>(s.data());
    const size_t stride = packed ? width * src.bpp : width;  // staging units a row
    for (int32_t j = 0; source && j < h; ++j) {
        uint32_t* line = &s[static_cast<size_t>(j) * width];
        uint8_t* packed_line = bytes + static_cast<size_t>(j) * stride;
        auto load = [&](int32_t i0, const uint8_t* p, size_t n) {
            if (packed) return static_cast<void>(std::memcpy(packed_line + static_cast<size_t>(i0) * src.bpp, p, n * src.bpp));
            with_pixel_size(src.bpp, [&](auto B) { load_pixels<B>(line + i0, p, n); });
        };
        if (const uint8_t* p = row(src, sx, sy + j, w)) {
            load(0, p, width);
        } else {
            runs(src, sx, sy + j, w, [&](int32_t i0, int32_t n, const uint8_t* p) {
                if (p) return load(i0, p, static_cast<size_t>(n));
                for (int32_t i = i0; i < i0 + n; ++i) {
                    const uint32_t v = read_pixel(src, sx + i, sy + j);
                    if (packed) std::memcpy(packed_line + static_cast<size_t>(i) * src.bpp, &v, src.bpp);
                    else line[i] = v;
                }
            });
        }
    }
    const uint32_t kind = pattern ? pattern->back() : 0xD, mask = mask_of(dst.bpp);
    std::vector<uint8_t> solid_row;  // a solid fill's row, built once and copied to every row
    for (int32_t j = 0; j < h; ++j) {
        const uint32_t* line = source && !packed ? &s[static_cast<size_t>(j) * width] : nullptr;
        const uint8_t* packed_line = packed ? bytes + static_cast<size_t>(j) * stride : nullptr;
        auto source_pixel = [&](int32_t i) {
            uint32_t v = 0;
            if (packed_line) std::memcpy(&v, packed_line + static_cast<size_t>(i) * dst.bpp, dst.bpp);
            return line ? line[i] : v;
        };
        auto result = [&](int32_t i, uint32_t d) {
            uint32_t p = pattern ? pattern_pixel(*pattern, kind, dst.bpp, dx + i, dy + j, origin) : solid;
            return rop3(rop, p, source ? source_pixel(i) : 0, d) & mask;
        };
        // Pixels i0.. of the row, n of them, at q.
        auto put = [&](auto B, uint8_t* q, int32_t i0, int32_t n) {
            if (packed) return static_cast<void>(std::memcpy(q, packed_line + static_cast<size_t>(i0) * B, static_cast<size_t>(n) * B));
            if constexpr (B == 4) {
                if (plain) return static_cast<void>(std::memcpy(q, line + i0, static_cast<size_t>(n) * 4));
            }
            for (int32_t i = 0; i < n; ++i) {
                uint8_t* at = q + static_cast<size_t>(i) * B;
                store_pixel<B>(at, plain ? line[i0 + i] : result(i0 + i, destination ? load_pixel<B>(at) : 0));
            }
        };
        if (uint8_t* q = row(dst, dx, dy + j, w)) {
            with_pixel_size(dst.bpp, [&](auto B) {
                if (!pattern && !source && !destination) {
                    if (solid_row.empty()) {
                        const uint32_t v = result(0, 0);
                        solid_row.resize(width * B);
                        for (size_t i = 0; i < width; ++i) store_pixel<B>(solid_row.data() + i * B, v);
                    }
                    std::memcpy(q, solid_row.data(), solid_row.size());
                    return;
                }
                put(B, q, 0, w);
            });
        } else {
            runs(dst, dx, dy + j, w, [&](int32_t i0, int32_t n, uint8_t* q) {
                if (!q) {
                    for (int32_t i = i0; i < i0 + n; ++i) write_pixel(dst, dx + i, dy + j, result(i, read_pixel(dst, dx + i, dy + j)));
                    return;
                }
                with_pixel_size(dst.bpp, [&](auto B) { put(B, q, i0, n); });
            });
        }
    }
}

bool Chip::brush_of(unsigned c, const std::vector<uint32_t>& body, bool blit, size_t* at, Brush* b) {
    if (body.empty()) return fault(c, "drawing packet without a control word"), false;
    uint32_t control = body[0], kind = (control >> 4) & 0xF;
    *at = 1;
    auto next = [&]() -> uint32_t { return *at < body.size() ? body[(*at)++] : 0; };
    b->rop = (control >> 16) & 0xFF;
    if (blit) b->src = surface(c, control, control & 1, (control & 1) ? next() : 0);
    b->dst = surface(c, control, control & 2, (control & 2) ? next() : 0);
    b->pattern.clear();
    b->solid = b->origin = 0;
    if (kind == 0xD) {
        b->solid = next();
    } else if (kind == 0x0 || kind == 0xA) {
        size_t n = kind == 0x0 ? 4 : (b->dst.bpp == 3 ? 64 : 16 * b->dst.bpp);
        for (size_t i = 0; i < n; ++i) b->pattern.push_back(next());
        b->pattern.push_back(kind);  // the kind rides at the end
    } else if (kind != 0xF) {
        return fault(c, "unknown brush kind " + std::to_string(kind)), false;
    }
    if (control & 0x80000000u) b->origin = next();
    return true;
}

void Chip::draw(unsigned c, uint32_t opcode, const std::vector<uint32_t>& body) {
    bool blit = opcode == 0x28;
    size_t at = 0;
    Brush b;
    if (!brush_of(c, body, blit, &at, &b)) return;
    auto next = [&]() -> uint32_t { return at < body.size() ? body[at++] : 0; };
    const std::vector<uint32_t>* pattern = b.pattern.empty() ? nullptr : &b.pattern;
    size_t per = blit ? 3 : 2;
    if ((body.size() - at) % per) fault(c, "drawing packet with a partial rectangle");
    while (at + per <= body.size()) {
        uint32_t s = blit ? next() : 0, d = next(), size = next();
        int32_t w = static_cast<int32_t>(size >> 16), h = static_cast<int32_t>(size & 0xFFFF);
        int32_t dx = static_cast<int32_t>(d >> 16), dy = static_cast<int32_t>(d & 0xFFFF);
        if (blit)
            copy(b.src, b.dst, b.rop, static_cast<int32_t>(s >> 16), static_cast<int32_t>(s & 0xFFFF), dx, dy, w, h, pattern, b.solid,
                 b.origin);
        else
            copy(b.dst, b.dst, b.rop, dx, dy, dx, dy, w, h, pattern, b.solid, b.origin);
    }
}

void Chip::keyed_blit(unsigned c, const std::vector<uint32_t>& body) {
    uint32_t control = body[0], compare = body[3];
    if ((control & 0x3) != 0x3) return fault(c, "keyed blit without its pitch-offsets");
    Surface src = surface(c, control, true, body[1]), dst = surface(c, control, true, body[2]);
    const bool by_source = (compare & 7) == 5, by_dest = ((compare >> 8) & 7) == 4;
    if (!by_source && !by_dest) return fault(c, "keyed blit with compare control " + model::hex(compare));
    const uint32_t mask = ctl_[c].regs->peek(reg::kCompareMask), src_key = body[4] & mask, dst_key = body[5] & mask;
    copy_where(src, dst, &body[6], [&](uint32_t v, int32_t x, int32_t y) {
        return !(by_source && (v & mask) == src_key) && !(by_dest && (read_pixel(dst, x, y) & mask) != dst_key);
    });
}

void Chip::paint_rect(unsigned c, const std::vector<uint32_t>& body) {
    size_t at = 0;
    Brush b;
    // Control bit 3: the packet's own scissors follow the destination.
    if (body.size() >= 4 && (body[0] & 0xA) == 0xA) {
        const Scissors own = scissors_of(body[2], body[3]);
        std::vector<uint32_t> rest(body.begin(), body.end());
        rest.erase(rest.begin() + 2, rest.begin() + 4);
        const Scissors* before = scissors_;
        scissors_ = &own;
        if (brush_of(c, rest, false, &at, &b)) paint_rects(c, rest, at, b);
        scissors_ = before;
        return;
    }
    if (!brush_of(c, body, false, &at, &b)) return;
    paint_rects(c, body, at, b);
}

void Chip::paint_rects(unsigned c, const std::vector<uint32_t>& body, size_t at, const Brush& b) {
    if ((body.size() - at) % 2) fault(c, "rectangle paint with a partial rectangle");
    const std::vector<uint32_t>* pattern = b.pattern.empty() ? nullptr : &b.pattern;
    for (; at + 2 <= body.size(); at += 2) {
        int32_t left = static_cast<int32_t>(body[at] & 0xFFFF), top = static_cast<int32_t>(body[at] >> 16);
        int32_t right = static_cast<int32_t>(body[at + 1] & 0xFFFF), bottom = static_cast<int32_t>(body[at + 1] >> 16);
        copy(b.dst, b.dst, b.rop, left, top, left, top, right - left, bottom - top, pattern, b.solid, b.origin);
    }
}

void Chip::transparent(unsigned c, const std::vector<uint32_t>& body) {
    if (body.size() == 9) return keyed_blit(c, body);
    if (body.size() != 11) return fault(c, "transparent blit of " + std::to_string(body.size()) + " dwords");
    uint32_t control = body[0];
    if ((control & 0xB) != 0xB) return fault(c, "transparent blit without its pitch-offsets and scissors");
    if (body[5] != 0x02000005) return fault(c, "transparent blit with compare control " + model::hex(body[5]));
    Surface src = surface(c, control, true, body[1]), dst = surface(c, control, true, body[2]);
    Scissors own = scissors_of(body[3], body[4]);
    scissors_ = &own;
    const uint32_t mask = ctl_[c].regs->peek(reg::kCompareMask), colour = body[6] & mask;
    copy_where(src, dst, &body[8], [&](uint32_t v, int32_t, int32_t) { return (v & mask) != colour; });
}

void Chip::copy_where(const Surface& src, const Surface& dst, const uint32_t* xy, const std::function<bool(uint32_t, int32_t, int32_t)>& keep) {
    int32_t sx = static_cast<int32_t>(xy[0] >> 16), sy = static_cast<int32_t>(xy[0] & 0xFFFF);
    int32_t dx = static_cast<int32_t>(xy[1] >> 16), dy = static_cast<int32_t>(xy[1] & 0xFFFF);
    int32_t w = static_cast<int32_t>(xy[2] >> 16), h = static_cast<int32_t>(xy[2] & 0xFFFF);
    ++rectangles_;
    std::vector<uint32_t> s(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) s[static_cast<size_t>(j * w + i)] = read_pixel(src, sx + i, sy + j);
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
            uint32_t v = s[static_cast<size_t>(j * w + i)];
            if (keep(v, dx + i, dy + j)) write_pixel(dst, dx + i, dy + j, v);
        }
}

void Chip::scale(unsigned c, const std::vector<uint32_t>& body) {
    uint32_t control = body.empty() ? 0 : body[0];
    bool blend = control & kScaleBlend, clipped = control & 8;
    if (body.size() != (clipped ? 15u : 13u)) return fault(c, "scaling packet of " + std::to_string(body.size()) + " dwords");
    size_t at = 1;
    Surface dst = surface(c, control, true, body[at++]);
    Scissors own;
    if (clipped) {
        own = scissors_of(body[at], body[at + 1]);
        scissors_ = &own;
        at += 2;
    }
    static constexpr uint32_t kFixed[2][3] = {{0x500, 0x00800000, 0x02180840}, {0x00540500, 0x00880200, 0x02180840}};
    // Mode 0x100 in place of the first fixed word: a packed 4:2:2 source converted to the target's RGB.
    const bool yuv = !blend && body[at] == 0x100;
    for (uint32_t i = 0; i < 3; ++i, ++at)
        if (body[at] != (yuv && i == 0 ? 0x100 : kFixed[blend][i])) return fault(c, "scaling packet with unknown fixed words");
    uint32_t format = body[at++];
    if (yuv ? (format != 11 && format != 12) : ((control >> 8) & 0xF) != format)
        return fault(c, "scaling between formats " + std::to_string(format) + " and " + std::to_string((control >> 8) & 0xF));
    uint32_t address = body[at++], pitch = body[at++], start = body[at++];
    const uint32_t src_bpp = yuv ? 2 : dst.bpp;
    // Bits 17-16 of the pitch word: the source is tiled.
    Surface src{address, (pitch & 0xFFFF) * 8 * src_bpp, src_bpp, (pitch & 0x30000) == 0x30000};
    uint32_t size = ctl_[c].regs->peek(reg::kScaleSourceSize);
    int64_t cxSrc = size & 0xFFFF, cySrc = size >> 16;
    if (!cxSrc || !cySrc) return fault(c, "scaling without a source size");
    int64_t sx = (start >> 1) & 0x1FFF, sy = (start >> 17) & 0xFFF;
    int64_t stepX = body[at++], stepY = body[at++];
    uint32_t to = body[at++], extent = body[at++];
    int32_t dx = static_cast<int32_t>(to >> 16), dy = static_cast<int32_t>(to & 0xFFFF);
    int32_t w = static_cast<int32_t>(extent & 0xFFFF), h = static_cast<int32_t>(extent >> 16);
    uint32_t alpha = (ctl_[c].regs->peek(reg::kBlendAlpha) >> 16) & 0xFF;
    ++rectangles_;
    for (int32_t j = 0; j < h; ++j) {
        int64_t y = std::min(sy + ((j * stepY + stepY / 2) >> 16), cySrc - 1);
        for (int32_t i = 0; i < w; ++i) {
            int64_t x = std::min(sx + ((i * stepX + stepX / 2) >> 16), cxSrc - 1);
            uint32_t v = yuv ? yuv_to_rgb(src, format, static_cast<int32_t>(x), static_cast<int32_t>(y), (control >> 8) & 0xF)
                             : read_pixel(src, static_cast<int32_t>(x), static_cast<int32_t>(y));
            if (blend) v = blend_pixel(format, v, read_pixel(dst, dx + i, dy + j), alpha);
            write_pixel(dst, dx + i, dy + j, v);
        }
    }
}

// A pixel of a packed 4:2:2 surface (11 Y0 U Y1 V, 12 U Y0 V Y1) in the RGB datatype `to`, by BT.601
// studio range.
uint32_t Chip::yuv_to_rgb(const Surface& s, uint32_t format, int32_t x, int32_t y, uint32_t to) {
    const uint32_t pair = read_pixel(Surface{s.address, s.pitch, 4}, x / 2, y);
    const int32_t b0 = int32_t(pair & 0xFF), b1 = int32_t((pair >> 8) & 0xFF), b2 = int32_t((pair >> 16) & 0xFF), b3 = int32_t(pair >> 24);
    const int32_t Y = format == 11 ? (x & 1 ? b2 : b0) : (x & 1 ? b3 : b1), U = format == 11 ? b1 : b0, V = format == 11 ? b3 : b2;
    const int32_t c = 298 * (Y - 16), d = U - 128, e = V - 128;
    auto clamp = [](int32_t v) { return static_cast<uint32_t>(std::clamp((v + 128) >> 8, 0, 255)); };
    const uint32_t r = clamp(c + 409 * e), g = clamp(c - 100 * d - 208 * e), b = clamp(c + 516 * d);
    if (to == 3) return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    if (to == 4) return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    return r << 16 | g << 8 | b;
}

// The source has no alpha of its own: its alpha channel counts as opaque.
uint32_t Chip::blend_pixel(uint32_t datatype, uint32_t s, uint32_t d, uint32_t alpha) {
    static constexpr Channel k555[] = {{0, 5}, {5, 5}, {10, 5}}, k565[] = {{0, 5}, {5, 6}, {11, 5}},
                             k8888[] = {{0, 8}, {8, 8}, {16, 8}, {24, 8}}, k8[] = {{0, 8}};
    if (datatype == 3) return blend_channels(s, d, alpha, k555, 3);
    if (datatype == 4) return blend_channels(s, d, alpha, k565, 3);
    if (datatype == 8) return blend_channels(s, d, alpha, k8, 1);
    return blend_channels(s | 0xFF000000u, d, alpha, k8888, 4);
}

// The words both host-data packets share: their destination, own scissors (made current), position
// and size; FALSE (with a fault) when the packet lacks them.
bool Chip::host_head(unsigned c, const std::vector<uint32_t>& body, HostHead* h) {
    if (body.size() < 9) return fault(c, "host data packet of " + std::to_string(body.size()) + " dwords"), false;
    if ((body[0] & 0xA) != 0xA) return fault(c, "host data without its destination and scissors"), false;
    h->dst = surface(c, body[0], true, body[1]);
    h->scissors = scissors_of(body[2], body[3]);
    scissors_ = &h->scissors;
    h->x0 = static_cast<int32_t>(body[6] & 0xFFFF), h->y0 = static_cast<int32_t>(body[6] >> 16);
    h->h = body[7] >> 16, h->w = body[7] & 0xFFFF, h->count = body[8];
    return true;
}

void Chip::host_mono(unsigned c, const std::vector<uint32_t>& body) {
    HostHead hh;
    if (!host_head(c, body, &hh)) return;
    const uint32_t control = body[0];
    const Surface& dst = hh.dst;
    const int32_t x0 = hh.x0, y0 = hh.y0;
    const uint32_t h = hh.h, w = hh.w, count = hh.count;
    uint32_t fore = body[4], back = body[5];
    if (w % 8 || count != body.size() - 9 || size_t{(w / 8) * h} > size_t{count} * 4)
        return fault(c, "host data of " + std::to_string(count) + " dwords for " + std::to_string(w) + " x " + std::to_string(h));
    ++rectangles_;
    auto bit = [&](uint32_t r, uint32_t col) {
        uint32_t at = r * (w / 8) + col / 8;
        uint32_t byte = (body[9 + at / 4] >> (8 * (at % 4))) & 0xFF;
        return (byte >> (7 - col % 8)) & 1;
    };
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t col = 0; col < w; ++col) {
            if (bit(r, col)) write_pixel(dst, x0 + static_cast<int32_t>(col), y0 + static_cast<int32_t>(r), fore);
            else if (!(control & 0x1000)) write_pixel(dst, x0 + static_cast<int32_t>(col), y0 + static_cast<int32_t>(r), back);
        }
}

void Chip::host_colour(unsigned c, const std::vector<uint32_t>& body) {
    HostHead hh;
    if (!host_head(c, body, &hh)) return;
    const Surface& dst = hh.dst;
    const int32_t x0 = hh.x0, y0 = hh.y0;
    const uint32_t h = hh.h, w = hh.w, count = hh.count;
    if (count != body.size() - 9 || uint64_t{w} * h * dst.bpp > uint64_t{count} * 4)
        return fault(c, "host data of " + std::to_string(count) + " dwords for " + std::to_string(w) + " x " + std::to_string(h));
    ++rectangles_;
    const auto* data = reinterpret_cast<const uint8_t*>(body.data() + 9);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t col = 0; col < w; ++col) {
            uint32_t v = 0;
            std::memcpy(&v, data + (size_t{r} * w + col) * dst.bpp, dst.bpp);
            write_pixel(dst, x0 + static_cast<int32_t>(col), y0 + static_cast<int32_t>(r), v);
        }
}

}  // namespace sim::gastrel
