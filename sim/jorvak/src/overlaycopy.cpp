// The 3D engine's overlay copy, started by the scaler start word when register 0x6F names a packed
// format (bits 23-26: 5 YUY2, 10 5-6-5, 15 32-bit; the decoder's planar frames take the other codes):
// the source at 0x66 (bits 0-2 the fetch path: 3 through the AGP aperture, whose pages the miniport
// hands out of this chip's memory here), rows 0x6D bytes apart, shrunk or enlarged into the
// destination at 0xE2 (rows of 0xE3's low 12 bits in pixels, bits 20-21 the bytes a pixel: 1 two,
// 2 four); 0xDF the band's width - 1 and height - 1. Steps per output pixel: 0x6A and 0x6B in
// 1/4096 of a source pixel, or in 1/65536 with 0x6F's enlarge bits (0x100000 across, 0x80000 down).
// A band starts `x` pixels into the source (two bytes a pixel: 0x63 bit 14 and 0x6F bit 18 its bits
// 1 and 0; four: 0x63 bit 14) and at the fraction 0x6F bits 8-14 carry over from the band before,
// in 1/128 pixel. A YUY2 output pair takes its two lumas from their own samples and its chroma from
// the pair holding the first one's. 0x6F bits 6-7 (0xC0) mark the copy of one field of an
// interleaved frame: its addresses and row pitches already name that field's lines, so it is copied
// as any other.
#include <algorithm>
#include <string>

#include "sim/jorvak/chip.h"
#include "sim/pixels.h"

namespace sim::jorvak {

namespace {
constexpr uint32_t kFormatYuy2 = 5, kFormat565 = 10, kFormat32 = 15;
constexpr uint32_t kEnlargeX = 0x100000, kEnlargeY = 0x80000;
}  // namespace

bool Chip::overlay_copy_format(uint32_t format_word) {
    const uint32_t f = format_word >> 23 & 0xF;
    return f == kFormatYuy2 || f == kFormat565 || f == kFormat32;
}

void Chip::overlay_copy() {
    const uint32_t fw = engine_regs_[0x6F], format = fw >> 23 & 0xF;
    const uint32_t bytes = format == kFormat32 ? 4 : 2;
    const uint32_t pitch_word = engine_regs_[0xE3];
    const uint32_t out_bytes = (pitch_word >> 20 & 3) == 2 ? 4 : (pitch_word >> 20 & 3) == 1 ? 2 : 0;
    const uint64_t out_pitch = uint64_t(pitch_word & 0xFFF) * bytes;
    const uint32_t cx = (engine_regs_[0xDF] >> 16 & 0xFFF) + 1, cy = (engine_regs_[0xDF] & 0xFFF) + 1;
    const uint64_t src = engine_regs_[0x66] & ~7u, dst = engine_regs_[0xE2], src_pitch = engine_regs_[0x6D];
    const uint32_t hf = engine_regs_[0x6A] & 0xFFFF, vf = engine_regs_[0x6B] & 0xFFFF;
    if (out_bytes != bytes || !hf || !vf || !src_pitch || out_pitch < uint64_t(cx) * bytes)
        return fault("overlay copy: inconsistent pitch, step or format words (0x6F " + std::to_string(fw) + ", 0xE3 " +
                     std::to_string(pitch_word) + ", 0xDF " + std::to_string(engine_regs_[0xDF]) + ", steps " +
                     std::to_string(hf) + " " + std::to_string(vf) + ")");
    const uint32_t x0 = bytes == 2 ? (engine_regs_[0x63] >> 13 & 2) | (fw >> 18 & 1) : engine_regs_[0x63] >> 14 & 1;
    const uint64_t carry = uint64_t(fw >> 8 & 0x7F) * 32;  // in 1/4096
    const uint32_t lines = (engine_regs_[0x63] >> 16 & 0xFFFF) + 1;
    auto source_x = [&](uint32_t i) {
        const uint64_t step = fw & kEnlargeX ? uint64_t(i) * hf >> 4 : uint64_t(i) * hf;
        return x0 + uint32_t((carry + step) >> 12);
    };
    auto source_y = [&](uint32_t j) {
        return std::min<uint32_t>(fw & kEnlargeY ? uint32_t(uint64_t(j) * vf >> 16) : uint32_t(uint64_t(j) * vf >> 12), lines - 1);
    };
    const uint32_t row_pixels = uint32_t(src_pitch / bytes);
    const uint64_t last = src + uint64_t(source_y(cy - 1)) * src_pitch + uint64_t(std::min(source_x(cx - 1), row_pixels - 1) + 1) * bytes;
    const uint64_t last_out = dst + uint64_t(cy - 1) * out_pitch + uint64_t(cx) * bytes;
    if (!row_pixels || last > vram_->size() || last_out > vram_->size()) return fault("overlay copy outside video memory");
    for (uint32_t j = 0; j < cy; ++j) {
        const uint64_t in = src + uint64_t(source_y(j)) * src_pitch, out = dst + uint64_t(j) * out_pitch;
        for (uint32_t i = 0; i < cx; ++i) {
            const uint32_t sx = std::min(source_x(i), row_pixels - 1);
            uint32_t v = read_pixel(*vram_, in + uint64_t(sx) * bytes, bytes);
            if (format == kFormatYuy2) {
                // Y from its own sample, U (even pixels) or V (odd) from the pair of the first one's.
                const uint32_t first = std::min(source_x(i & ~1u), row_pixels - 1) & ~1u;
                const uint32_t chroma = read_pixel(*vram_, in + uint64_t(first + (i & 1)) * 2, 2);
                v = (v & 0xFF) | (chroma & 0xFF00);
            }
            write_pixel(*vram_, out + uint64_t(i) * bytes, bytes, v);
        }
    }
    ++overlay_copies_;
}

}  // namespace sim::jorvak
