#include "sim/orvane/decoder.h"

#include <algorithm>
#include <cstring>

namespace sim::orvane {
namespace {
constexpr uint32_t kSubmit = 0x8708, kMode = 0x8710, kGeometry = 0x8720, kSurfaces = 0x8724, kFinished = 0x875C;
constexpr uint32_t kBitstreamMode = 0x10;
constexpr uint32_t kHeader = 16;

uint16_t u16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint8_t clamp8(int v) { return uint8_t(std::clamp(v, 0, 255)); }
}  // namespace

Decoder::Decoder(RegisterWindow& regs, RegisterWindow& vram) : regs_(regs), vram_(vram) {
    regs_.on_write(kSubmit, [this](uint32_t, unsigned, uint32_t value) {
        submit(value);
        return true;
    });
}

Decoder::Planes Decoder::surface(unsigned index) const {
    const uint32_t at = kSurfaces + 12 * (index & 3);
    // The first chroma plane after the luma is Cr, as in YV12.
    return {regs_.peek(at) * 16, regs_.peek(at + 4) * 16, regs_.peek(at + 8) * 16};
}

uint8_t Decoder::sample(uint32_t plane, uint32_t pitch, int width, int height, int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    const uint64_t at = uint64_t(plane) + uint64_t(y) * pitch + uint64_t(x);
    return at < vram_.size() ? vram_.data()[at] : 0;
}

void Decoder::submit(uint32_t value) {
    const uint32_t address = value & ~0xFu;
    const auto* header = static_cast<const uint8_t*>(bus().host_of(address, kHeader));
    if (!header) {
        faults_.push_back("decoder slot outside AGP memory");
        return;
    }
    if (regs_.peek(kMode) == kBitstreamMode ? !decode_bitstream(address, header) : !decode_macroblocks(address, header)) return;
    ++pictures_;
    regs_.poke(kFinished, (regs_.peek(kFinished) & ~0xF000u) | uint32_t(header[13] & 15) << 12);
}

void Decoder::predict(const uint8_t* r, int pair, const Lines& lines, const Geometry& g, int (&acc)[3][16][16]) const {
    const uint16_t half = u16(r + 8 + 2 * pair), xw = u16(r + 16 + 4 * pair), yw = u16(r + 18 + 4 * pair);
    const Planes ref = surface(xw >> 11 & 3);
    const int lx = xw & 0x7FF, ly = yw & 0x7FFF, round = yw >> 15;
    const int step = lines.fields ? 2 : 1;
    for (int c = 0; c < 3; ++c) {
        const bool luma = c == 0;
        // A field word's parity is the reference field; chroma field lines start at half the luma field line.
        const int px = luma ? lx : (lx >> 1) + (xw >> 15);
        const int py = luma ? ly : !lines.fields ? (ly >> 1) + round : 2 * ((ly >> 2) + round) + (ly & 1);
        const int hx = luma ? half & 1 : half >> 2 & 1, hy = (luma ? half >> 1 & 1 : half >> 3 & 1) * step;
        const int size = luma ? 16 : 8, w = luma ? g.width : g.width / 2, hgt = luma ? g.height : g.height / 2;
        const uint32_t plane = luma ? ref.luma : c == 1 ? ref.cb : ref.cr, p = luma ? g.pitch : g.pitch / 2;
        const int rows = luma ? lines.count : lines.count / 2;
        // Interleaved rows start at their parity; a lower half starts half the plane's rows down.
        const int first = lines.interleave || luma ? lines.first : lines.first / 2;
        for (int j = 0; j < rows; ++j) {
            const int sy = py + j * step, out = first + j * (lines.interleave ? 2 : 1);
            for (int x = 0; x < size; ++x) {
                const int a = sample(plane, p, w, hgt, px + x, sy), b = sample(plane, p, w, hgt, px + x + hx, sy),
                          e = sample(plane, p, w, hgt, px + x, sy + hy), f = sample(plane, p, w, hgt, px + x + hx, sy + hy);
                acc[c][out][x] = hx && hy ? (a + b + e + f + 2) >> 2 : hx ? (a + b + 1) >> 1 : hy ? (a + e + 1) >> 1 : a;
            }
        }
    }
}

bool Decoder::decode_macroblocks(uint32_t address, const uint8_t* h) {
    // Byte 1: 1 top field, 2 bottom field, 3 frame.
    if (h[1] < 1 || h[1] > 3) {
        faults_.push_back("unknown picture structure");
        return false;
    }
    const bool frame = h[1] == 3;
    const int parity = h[1] == 2;
    // Every fetch lies inside AGP memory.
    auto fetch = [address](uint32_t at, uint32_t n) { return static_cast<const uint8_t*>(bus().host_of(address + at, n)); };
    const int cols = h[6] + 1, rows = h[7] + 1;
    const bool intra_picture = h[0] == 1;
    const uint32_t record = intra_picture ? 16 : 32;
    const uint32_t geometry = regs_.peek(kGeometry);
    const uint32_t pitch = (geometry & 0x1FFF) * 8, cpitch = pitch / 2;
    // A field picture's rows are the lines of one parity of a frame twice as high.
    const int width = cols * 16, height = rows * 16 * (frame ? 1 : 2);
    if (uint32_t(width) > pitch) {
        faults_.push_back("picture wider than the decode pitch");
        return false;
    }
    const Planes out = surface(h[3]);
    uint32_t at = kHeader;
    for (int n = 0; n < cols * rows; ++n) {
        const uint8_t* r = fetch(at, record);
        if (!r) {
            faults_.push_back("macroblock records past the slot");
            return false;
        }
        at += record;
        const unsigned pattern = u16(r) & 0x3F, flags = u16(r + 2);
        const bool intra = flags & 1, field_residual = frame && (r[5] & 1);
        const int ox = n % cols * 16, oy = n / cols * 16;
        const unsigned motion = r[4];
        if (!intra && (motion < 1 || motion > 3)) {
            faults_.push_back("unknown motion type");
            return false;
        }
        // The parts of one direction's prediction, each from its own pair of the record: frame
        // pictures predict the whole block (type 2) or each field parity (1 and 3); field pictures
        // the whole block from one field (1 and 3) or its upper and lower halves (2, 16x8).
        struct Part {
            int pair;
            Lines lines;
        };
        Part parts[2];
        int count = 0;
        if (frame && motion == 2) parts[count++] = {0, {false, 0, 16, false}};
        else if (frame) parts[count++] = {0, {true, 0, 8, true}}, parts[count++] = {2, {true, 1, 8, true}};
        else if (motion == 2) parts[count++] = {0, {true, 0, 8, false}}, parts[count++] = {2, {true, 8, 8, false}};
        else parts[count++] = {0, {true, 0, 16, false}};
        // Prediction per plane: forward (bit 3) and backward (bit 2), averaged when both.
        int pred[3][16][16] = {};
        if (!intra) {
            unsigned dirs = (flags >> 2) & 3;  // bit 0 backward, bit 1 forward
            if (!dirs) dirs = 2;               // a P macroblock without motion: forward, zero vector
            // Dual prime: the backward pairs hold the opposite-parity predictions, averaged in alike.
            if (motion == 3) dirs = 3;
            bool first = true;
            for (int d = 0; d < 2; ++d) {
                if (!(dirs & (d == 0 ? 2 : 1))) continue;
                int acc[3][16][16] = {};
                for (int k = 0; k < count; ++k) predict(r, d + parts[k].pair, parts[k].lines, {width, height, pitch}, acc);
                for (int c = 0; c < 3; ++c)
                    for (int y = 0; y < 16; ++y)
                        for (int x = 0; x < 16; ++x) pred[c][y][x] = first ? acc[c][y][x] : (pred[c][y][x] + acc[c][y][x] + 1) >> 1;
                first = false;
            }
        }
        // Residual blocks of the pattern: bit 5 is block 0.
        int16_t residual[6][64] = {};
        for (int b = 0; b < 6; ++b) {
            if (!(pattern >> (5 - b) & 1)) continue;
            const uint8_t* block = fetch(at, 128);
            if (!block) {
                faults_.push_back("residual blocks past the slot");
                return false;
            }
            std::memcpy(residual[b], block, 128);
            at += 128;
        }
        for (int b = 0; b < 6; ++b) {
            const int c = b < 4 ? 0 : b - 3;
            const uint32_t plane = c == 0 ? out.luma : c == 1 ? out.cb : out.cr, p = c == 0 ? pitch : cpitch;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    int bx = x, by = y;
                    if (c == 0) {
                        bx += (b & 1) * 8;
                        by = field_residual ? 2 * y + (b >> 1) : y + (b >> 1) * 8;
                    }
                    const int v = intra ? residual[b][y * 8 + x] : pred[c][by][bx] + residual[b][y * 8 + x];
                    const int row = (c ? oy / 2 : oy) + by, line = frame ? row : 2 * row + parity;
                    const uint64_t dst = uint64_t(plane) + uint64_t(line) * p + uint64_t((c ? ox / 2 : ox) + bx);
                    if (dst >= vram_.size()) {
                        faults_.push_back("decoded picture outside video memory");
                        return false;
                    }
                    vram_.data()[dst] = clamp8(v);
                }
        }
        ++macroblocks_;
    }
    return true;
}

}  // namespace sim::orvane
