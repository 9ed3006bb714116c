#include "sim/jorvak/decoder.h"

#include <algorithm>

#include "sim/scanout.h"

namespace sim::jorvak {

namespace {
constexpr uint32_t kBase = 0x40;
bool first_family(uint32_t f) { return f == 0x7F05; }
constexpr uint32_t kConvertStart = 0x08200003, kOutputPitchBias = 0xFF72, kWorkPitch = 0x4F72, kWorkPitchFirst = 0x4F79;
}  // namespace

void Decoder::picture_words() {
    uint32_t a[9], header;
    if (first_family(family_)) {
        for (int k = 0; k < 9; ++k) a[k] = regs_[k] * 16;
        header = regs_[9];
    } else {
        for (int k = 0; k < 4; ++k) a[2 * k] = (regs_[k] & 0xFFFF) * 2048, a[2 * k + 1] = (regs_[k] >> 16) * 2048;
        a[8] = (regs_[4] & 0x7FFF) * 2048;
        header = (regs_[4] >> 15 & 0xFFF) | (regs_[4] & 0xF8000000);
    }
    mb_cols_ = header & 0x3F;
    mb_rows_ = header >> 6 & 0x3F;
    kind_ = header & 0xF8000000;
    // Field pictures give their field's height; the planes hold the frame.
    const uint32_t frame_rows = (kind_ & 0x60000000) == 0x60000000 ? mb_rows_ : 2 * mb_rows_;
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            planes_[k][c] = {a[3 * k + c], mb_cols_ * (c ? 8 : 16), frame_rows * (c ? 8 : 16)};
}

void Decoder::write(uint32_t reg, uint32_t value) {
    scaler_[reg & 0xFF] = value;
    if (reg < kBase || reg >= kBase + 0x20) return;
    regs_[reg - kBase] = value;
    const bool first = first_family(family_);
    const uint32_t start = first || family_ == 0x7F06 ? 0x4F : 0x51;
    if (reg == (first ? 0x49u : 0x44u)) picture_words();
    if (!first && reg == 0x50 && (value & kConvertStart) == kConvertStart) {
        convert(value);
        return;
    }
    if (reg == start) residual_ = value & ~3u;
    if (reg == 0x50)
        residual_end_ = residual_ + (first || family_ == 0x7F06 ? (value + 1) * 64 : value + 8);
    if (reg == (first ? 0x4Eu : 0x4Au)) macroblock(value);
}

void Decoder::convert(uint32_t start) {
    const uint32_t luma = regs_[0x11], dest = regs_[0x12], size = regs_[0x13], pitch_word = regs_[0x14];
    const uint32_t chroma[2] = {regs_[0x15], regs_[0x16]};
    const bool field = (start >> 29 & 3) == 3;
    const uint32_t w64 = ((start & 0xFFFC) + (field ? 176 : 184)) / 16;
    const uint32_t cx = ((size & 0xFFFF) + 1) * 8, lines = (size >> 16) + 1;
    const uint32_t parity = luma >> 3 & 1;
    if (w64 != cx || w64 % 64 || ((chroma[0] ^ luma) & 8) || ((chroma[1] ^ luma) & 8)) {
        fault_("conversion with inconsistent width or field words");
        return;
    }
    // Into an output frame (0xFF72 + 4 x its 64-pixel columns), or into the 3D engine's work buffer
    // of 2-KB rows (0x4000 + its pitch value).
    const bool work = pitch_word == kWorkPitch || pitch_word == kWorkPitchFirst;
    if (!work && (((pitch_word - kOutputPitchBias) & 0xFFFF) % 4 || pitch_word < kOutputPitchBias)) {
        unmodelled_("conversion into a pitch word the model does not take");
        return;
    }
    const uint32_t out_pitch = work ? 2048 : (pitch_word - kOutputPitchBias) / 4 * 128;
    const uint32_t frame_lines = field ? 2 * lines : lines;
    uint8_t* y = memory_(luma & ~15u, w64 * frame_lines);
    uint8_t* c[2] = {memory_(chroma[0] & ~15u, w64 / 2 * (frame_lines / 2)), memory_(chroma[1] & ~15u, w64 / 2 * (frame_lines / 2))};
    uint8_t* out = memory_(dest, out_pitch * lines);
    if (!y || !c[0] || !c[1] || !out || out_pitch < 2 * cx) {
        fault_("conversion outside video memory");
        return;
    }
    ++conversions_;
    for (uint32_t r = 0; r < lines; ++r) {
        // A field's line r is frame line 2r + parity; its chroma comes from the same field.
        const uint32_t fy = field ? 2 * r + parity : r;
        const uint32_t cy = field ? std::min((r / 2) * 2 + parity, lines - 1) : r / 2;
        uint8_t* o = out + size_t(r) * out_pitch;
        for (uint32_t x = 0; x < cx; ++x) rgb565(y[size_t(fy) * w64 + x], c[0][size_t(cy) * (w64 / 2) + x / 2], c[1][size_t(cy) * (w64 / 2) + x / 2], o + 2 * x);
    }
}

// Family 7F05's scaler, started by its start word: the frame's planes (0x64 chroma 2, 0x65 chroma 1,
// 0x66 luma; rows of w64, 0x62's low half (w64 - 23) x 8, 0x63 the lines - 1 in its high half) into
// the output frame at 0xE2 (rows of 0xE3's low 12 bits in pixels; its bit 25, a frame the sub-picture's
// quad mixes into, changes nothing here; 0xDF the output's width - 1 and
// height - 1), each output pixel from the source pixel its steps reach (0x6A and 0x6B, in 1/4096).
// A field pass (0x6F bits 3-7 0x20 the top field, 0xE0 the bottom one, whose plane addresses carry
// bit 3) reads the lines of its field alone: 0x62 holds (w64 - 22) x 8 and 0x63 the field's lines - 1;
// with 0x6F bit 19 its vertical step is in 1/65536 of a field line (a field drawn taller than its
// lines), else in 1/4096.
void Decoder::scale() {
    if (!first_family(family_)) return unmodelled_("scaler start on a family without the scaler");
    const uint32_t control = scaler_[0x6F];
    const bool field = (control & 0xF8) == 0x20 || (control & 0xF8) == 0xE0;
    const uint32_t parity = (control & 0xF8) == 0xE0;
    uint32_t luma = scaler_[0x66], chroma[2] = {scaler_[0x65], scaler_[0x64]};
    if (field) {
        if ((luma >> 3 & 1) != parity || (chroma[0] >> 3 & 1) != parity || (chroma[1] >> 3 & 1) != parity)
            return fault_("scaler: a field pass whose planes name the other field");
        luma &= ~15u, chroma[0] &= ~15u, chroma[1] &= ~15u;
    }
    const uint32_t w64 = (scaler_[0x62] & 0xFFFF) / 8 + (field ? 22 : 23), lines = (scaler_[0x63] >> 16) + 1;
    const uint32_t frame_lines = field ? 2 * lines : lines;
    const uint32_t cx = (scaler_[0xDF] >> 16) + 1, cy = (scaler_[0xDF] & 0xFFFF) + 1, pitch = (scaler_[0xE3] & 0xFFF) * 2;
    const uint32_t hstep = scaler_[0x6A] & 0xFFFF, vstep = scaler_[0x6B] & 0xFFFF;
    const uint32_t vshift = field && (control & 0x80000) ? 16 : 12;
    uint8_t* y = memory_(luma, w64 * frame_lines);
    uint8_t* c[2] = {memory_(chroma[0], w64 / 2 * (frame_lines / 2)), memory_(chroma[1], w64 / 2 * (frame_lines / 2))};
    uint8_t* out = memory_(scaler_[0xE2], pitch * cy);
    if (w64 % 64 || !hstep || !vstep || pitch < 2 * cx || !y || !c[0] || !c[1] || !out) return fault_("scaler: inconsistent words or memory outside video memory");
    ++conversions_;
    for (uint32_t r = 0; r < cy; ++r) {
        // A field's line l is frame line 2l + parity; its chroma comes from the same field.
        const uint32_t l = std::min(r * vstep >> vshift, lines - 1);
        const uint32_t sy = field ? 2 * l + parity : l, cl = field ? std::min((l / 2) * 2 + parity, lines - 1) : l / 2;
        for (uint32_t x = 0; x < cx; ++x) {
            const uint32_t sx = std::min(x * hstep >> 12, w64 - 1);
            rgb565(y[size_t(sy) * w64 + sx], c[0][size_t(cl) * (w64 / 2) + sx / 2], c[1][size_t(cl) * (w64 / 2) + sx / 2],
                   out + size_t(r) * pitch + 2 * x);
        }
    }
}

// The stream takes the result as 5-6-5 RGB: studio-range BT.601, as the scan-out converts.
void Decoder::rgb565(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* out) {
    scanout::Surface yuv;
    yuv.format = scanout::Format::YUY2;
    const uint32_t rgb = scanout::to_rgb(yuv, uint32_t(y) << 16 | uint32_t(cb) << 8 | cr, {});
    const uint32_t p = (rgb >> 19 & 0x1F) << 11 | (rgb >> 10 & 0x3F) << 5 | (rgb >> 3 & 0x1F);
    out[0] = uint8_t(p);
    out[1] = uint8_t(p >> 8);
}

// Vector word k (0 to 3) of direction `dir`: half samples of luma, the vertical one's field select.
Decoder::Vector Decoder::vector_word(int dir, int k) const {
    const bool first = first_family(family_);
    const uint32_t word = regs_[(first ? 0x4A : 0x46) + uint32_t(dir ? 2 : 0) + uint32_t(k) - kBase];
    const uint32_t h = word & 0xFFFF, v = word >> 16;
    const uint32_t mag = first ? 0xFF : 0x1FF, sign = first ? 0x100 : 0x200;
    return {int(h & 0x7FF) * (h & 0x800 ? -1 : 1), int(v & mag) * (v & sign ? -1 : 1), int(v >> 12 & 1)};
}

// `h` rows of plane c of reference `dir` at half-sample vector (mx, my) of the plane from the
// block's top-left (bx, oy) in the frame (field < 0) or in one field; row y goes to out[first + y * step].
void Decoder::sample(int c, int dir, int bx, int oy, int mx, int my, int field, int h, int first, int step, int (&out)[16][16]) {
    const int size = c ? 8 : 16;
    const Plane& ref = planes_[dir][c];
    const int rows = field >= 0 ? int(ref.lines) / 2 : int(ref.lines), cols = int(ref.pitch);
    const int ix = bx + (mx >> 1), iy = oy + (my >> 1), hx = mx & 1, hy = my & 1;
    auto pel = [&](int x, int y) {
        x = std::clamp(x, 0, cols - 1);
        y = std::clamp(y, 0, rows - 1);
        const uint8_t* p = memory_(ref.offset + uint32_t(field >= 0 ? 2 * y + field : y) * ref.pitch + uint32_t(x), 1);
        return p ? int(*p) : 0;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < size; ++x) {
            const int a = pel(ix + x, iy + y);
            int s;
            if (!hx && !hy) s = a;
            else if (hx && !hy) s = (a + pel(ix + x + 1, iy + y) + 1) >> 1;
            else if (!hx) s = (a + pel(ix + x, iy + y + 1) + 1) >> 1;
            else s = (a + pel(ix + x + 1, iy + y) + pel(ix + x, iy + y + 1) + pel(ix + x + 1, iy + y + 1) + 2) >> 2;
            out[first + y * step][x] = s;
        }
}

// One direction's prediction of plane c of the macroblock at (bx, by) samples.
void Decoder::predict(int c, int dir, uint32_t entry, int bx, int by, int (&out)[16][16], int vector) {
    const uint32_t motion = entry >> 9 & 3;
    const bool frame_picture = (kind_ & 0x60000000) == 0x60000000;
    const bool two = vector < 0 && ((frame_picture && motion == 1) || (!frame_picture && motion == 2));
    const int size = c ? 8 : 16;
    for (int part = 0; part < (two ? 2 : 1); ++part) {
        const Vector v = vector_word(dir, vector < 0 ? part : vector);
        int mx = v.x, my = v.y;
        // Field lines of the frame (field prediction in a frame picture, any field picture).
        const bool fields = !frame_picture || two;
        if (frame_picture && two) my /= 2;
        if (c) mx /= 2, my /= 2;
        if (frame_picture && two) sample(c, dir, bx, by / 2, mx, my, v.field, size / 2, part, 2, out);
        else if (two) sample(c, dir, bx, by + part * size / 2, mx, my, v.field, size / 2, part * size / 2, 1, out);
        else sample(c, dir, bx, by, mx, my, fields ? v.field : -1, size, 0, 1, out);
    }
}

// Dual prime in a frame picture: each field of the macroblock averages the reference field of its
// own parity, moved by vector word one, with the other field, moved by word two for the top field;
// the bottom field's vector to the top one is then word two + word one + one field line, as MPEG-2
// derives both from one dual-prime vector in a frame whose top field comes first (the chip is told
// no field order). Vertical components are in frame lines, as for field prediction in frames.
void Decoder::predict_dual_frame(int c, int bx, int by, int (&out)[16][16]) {
    const Vector one = vector_word(0, 0), two = vector_word(0, 1);
    const int size = c ? 8 : 16;
    for (int parity = 0; parity < 2; ++parity) {
        int same[16][16] = {}, other[16][16] = {};
        const int ox = parity ? two.x + one.x : two.x, oy = parity ? two.y / 2 + one.y / 2 + 2 : two.y / 2;
        auto plane = [&](int v) { return c ? v / 2 : v; };
        sample(c, 0, bx, by / 2, plane(one.x), plane(one.y / 2), parity, size / 2, parity, 2, same);
        sample(c, 0, bx, by / 2, plane(ox), plane(oy), 1 - parity, size / 2, parity, 2, other);
        for (int y = parity; y < size; y += 2)
            for (int x = 0; x < size; ++x) out[y][x] = (same[y][x] + other[y][x] + 1) >> 1;
    }
}

void Decoder::macroblock(uint32_t entry) {
    if (!mb_cols_ || !mb_rows_) return fault_("jorvak decoder: a macroblock before its picture");
    const uint32_t vectors = entry >> 23 & 0xF, pattern = entry & 0x3F, motion = entry >> 9 & 3;
    const uint32_t overflow = entry >> 27 & 1 ? regs_[(first_family(family_) ? 0x54 : 0x45) - kBase] & 0x3F : 0;
    const int col = int(entry >> 17 & 0x3F), row = int(entry >> 11 & 0x3F);
    const bool intra = vectors == 0, frame_picture = (kind_ & 0x60000000) == 0x60000000;
    if (uint32_t(col) >= mb_cols_ || uint32_t(row) >= mb_rows_) return fault_("jorvak decoder: a macroblock outside its picture");
    // Dual prime in a field picture: the same-parity field by the first vector averaged with the
    // opposite one by the second (each with its field-select bit).
    const bool dual = !intra && motion == 3;
    const int cur_field = frame_picture ? -1 : (kind_ & 0x60000000) == 0x20000000 ? 0 : 1;
    // Residual blocks: 64 bytes each from the buffer, in block order.
    int resid[6][64] = {};
    for (int b = 0; b < 6; ++b) {
        if (!(pattern & (1u << (5 - b)))) continue;
        const uint8_t* p = residual_ + 64 <= residual_end_ ? memory_(residual_, 64) : nullptr;
        if (!p) return fault_("jorvak decoder: residual blocks past the buffer");
        residual_ += 64;
        for (int k = 0; k < 64; ++k) {
            int v = intra ? int(p[k]) : int(int8_t(p[k]));
            if (overflow & (1u << (5 - b))) v *= 2;
            resid[b][k] = v;
        }
    }
    const uint32_t dirs = entry >> 7 & 3;
    const bool field_dct = frame_picture && (entry >> 6 & 1);
    for (int c = 0; c < 3; ++c) {
        const int size = c ? 8 : 16, bx = col * size, by = row * size;
        int pred[16][16] = {};
        if (!intra) {
            int a[16][16] = {}, b[16][16] = {};
            const bool fw = dirs & 1, bw = dirs & 2;
            if (dual && frame_picture) {
                predict_dual_frame(c, bx, by, pred);
            } else if (dual) {
                predict(c, 0, entry, bx, by, a, 0);
                predict(c, 0, entry, bx, by, b, 1);
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x) pred[y][x] = (a[y][x] + b[y][x] + 1) >> 1;
            }
            if (fw && !dual) predict(c, 0, entry, bx, by, a);
            if (bw && !dual) predict(c, 1, entry, bx, by, b);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size && !dual; ++x) pred[y][x] = fw && bw ? (a[y][x] + b[y][x] + 1) >> 1 : fw ? a[y][x] : b[y][x];
        }
        const Plane& dst = planes_[2][c];
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                int r;
                if (c) r = resid[3 + c][y * 8 + x];
                else {
                    const int blk = (x >= 8) + 2 * (field_dct ? (y & 1) : (y >= 8));
                    const int ky = field_dct ? y / 2 : y % 8;
                    r = resid[blk][ky * 8 + x % 8];
                }
                const int line = cur_field < 0 ? by + y : 2 * (by + y) + cur_field;
                uint8_t* p = memory_(dst.offset + uint32_t(line) * dst.pitch + uint32_t(bx + x), 1);
                if (!p) return fault_("jorvak decoder: destination outside video memory");
                *p = uint8_t(std::clamp(pred[y][x] + r, 0, 255));
            }
    }
    ++macroblocks_;
}

}  // namespace sim::jorvak
