// What the board shows on its first CRTC, and what its capture unit writes from the test source.
#include <algorithm>
#include <array>
#include <cstring>

#include "sim/hollin/board.h"

namespace sim::hollin {

namespace {

constexpr uint32_t kVideoIn0 = 0x3E10, kVideoIn1 = 0x3E14, kVideoInSelect = 0x3E18;
constexpr uint8_t kPixelDepth = 0x19;  // DAC: 0 palette, 1 15 bits, 2 16 bits, 3 24 bits, 7 32 bits
constexpr uint8_t kExtendedMode = 0x80, kInterlaced = 0x80;

// 75 % colour bars, Y U V: white, yellow, cyan, green, magenta, red, blue, black.
constexpr uint8_t kBars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                                 {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

}  // namespace

void Board::capture_field(unsigned field) {
    uint32_t at = regs_->peek((regs_->peek(kVideoInSelect) & 1) ? kVideoIn1 : kVideoIn0);
    const uint32_t line_bytes = 2 * kFieldWidth;
    const unsigned marker = (field * 8) % kFieldLines;
    for (uint32_t y = 0; y < kFieldLines; ++y) {
        uint64_t line = uint64_t(at) + uint64_t(y) * line_bytes;
        if (line + line_bytes > memory_.size()) return;  // the rest of the field falls past the memory
        uint8_t* p = memory_.data() + line;
        for (uint32_t x = 0; x < kFieldWidth; x += 2, p += 4) {
            const uint8_t* c = kBars[x * 8 / kFieldWidth];
            uint8_t luma = y == marker ? 235 : c[0];
            p[0] = luma;
            p[1] = y == marker ? 128 : c[1];
            p[2] = luma;
            p[3] = y == marker ? 128 : c[2];
        }
        // The processor's plain reads of a mapping see the window's own store.
        if (line + line_bytes <= fb_->size()) std::memcpy(fb_->data() + line, memory_.data() + line, line_bytes);
    }
}

sim::scanout::Frame Board::shown() const {
    if (!(crtcext_[3] & kExtendedMode)) return {};
    const uint32_t width = (crtc_[0x01] + 1u) * 8;
    const uint32_t height = (crtc_[0x12] | (crtc_[0x07] >> 1 & 1u) << 8 | (crtc_[0x07] >> 6 & 1u) << 9 |
                             (crtcext_[2] >> 2 & 1u) << 10) + 1;
    // The start counts units of 8 bytes; the offset units of 16 bytes, twice the line in an
    // interlaced mode, whose frame shows both fields' lines.
    const uint64_t start = (uint64_t(crtc_[0x0C]) << 8 | crtc_[0x0D] | (crtcext_[0] & 0x0Fu) << 16 |
                            (crtcext_[0] >> 6 & 1u) << 20) * 8;
    uint32_t pitch = (crtc_[0x13] | (crtcext_[0] >> 4 & 3u) << 8) * 16;
    if (crtcext_[0] & kInterlaced) pitch /= 2;
    sim::scanout::Format format;
    switch (dac_[kPixelDepth]) {
        case 0: format = sim::scanout::Format::Palette8; break;
        case 1: format = sim::scanout::Format::RGB555; break;
        case 2: format = sim::scanout::Format::RGB565; break;
        case 3: format = sim::scanout::Format::RGB24; break;
        case 7: format = sim::scanout::Format::XRGB32; break;
        default: return {};
    }
    std::array<uint32_t, 256> palette;
    for (unsigned i = 0; i < 256; ++i) {
        palette[i] = uint32_t(palette_[3 * i]) << 16 | uint32_t(palette_[3 * i + 1]) << 8 | palette_[3 * i + 2];
    }
    sim::scanout::Layers layers;
    layers.primary = sim::scanout::Surface::contiguous({memory_.data(), memory_.size()}, start, pitch, format, width,
                                                       height);
    layers.primary.palette = palette.data();
    return sim::scanout::compose(layers);
}

}  // namespace sim::hollin
