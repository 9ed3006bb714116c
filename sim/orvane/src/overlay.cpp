/*
 * Models the index and data port of a two-bank video overlay and decodes a bank into a layer for
 * scan-out. write() either latches an index or stores through reg() at that index, with index 0
 * acting as the lock instead of storage. layer() decodes the raw register bytes on each call, so
 * the bytes stored last decide the next layer.
 */
#include "sim/orvane/overlay.h"

namespace sim::orvane {

namespace {
constexpr uint8_t kUnlock = 0x86, kOpen = 0xA1, kClosed = 0x21;

uint32_t bytes3(const std::array<uint8_t, 256>& r, uint8_t at) {
    return r[at] | uint32_t(r[at + 1]) << 8 | uint32_t(r[at + 2]) << 16;
}

// Source pixels per destination pixel, in 1/65536: bit `shrink` of the mode says whether the factor is
// the fraction above a whole step (shrinks and 1:1) or the step itself (zooms).
uint64_t step(uint32_t factor, bool shrink, unsigned shift) {
    // A zoom factor of 0 becomes 1:1, since a step of 0 would leave no source width or height.
    // Factor 0x8000 gives half a source pixel per destination pixel.
    if (!shrink) return factor ? factor : 0x10000;
    // Factor 0x8000 with shift 1 gives 0x30000, three source pixels per destination pixel.
    return (uint64_t(0x10000) + factor) << shift;
}
}  // namespace

uint32_t OverlayUnit::read(bool data) {
    if (!data) return index_;
    if (index_ == 0) return unlocked_ ? kOpen : kClosed;
    return reg(selected(), index_);
}

void OverlayUnit::write(bool data, uint8_t value) {
    if (!data) {
        index_ = value;
        return;
    }
    if (index_ == 0) {
        // Any value other than kUnlock locks the port again.
        unlocked_ = value == kUnlock;
        return;
    }
    if (!unlocked_) return;  // a locked bank keeps what it had
    reg(selected(), index_) = value;
}

uint32_t OverlayUnit::start_address(unsigned bank) const { return bytes3(banks_[bank & 1], 0x07) << 2; }

std::optional<scanout::Overlay> OverlayUnit::layer(unsigned bank, std::span<const uint8_t> memory) const {
    const auto& r = banks_[bank & 1];
    if (!(r[0x30] & 0x02)) return std::nullopt;
    scanout::Overlay o;
    // Each edge has 12 bits, and two edges share a register for their high nibbles: 0x80 in 0x01
    // and 0x52 in 0x03 give left = 0x280, 640.
    o.dst.left = r[0x01] | (r[0x03] & 0x0F) << 8;
    o.dst.right = r[0x02] | (r[0x03] >> 4) << 8;
    o.dst.top = r[0x04] | (r[0x06] & 0x0F) << 8;
    o.dst.bottom = r[0x05] | (r[0x06] >> 4) << 8;
    if (o.dst.right <= o.dst.left || o.dst.bottom <= o.dst.top) return std::nullopt;
    scanout::Format format;
    switch (r[0x30] & 0x7C) {
    case 0x08: format = scanout::Format::UYVY; break;
    case 0x28: format = scanout::Format::YUY2; break;
    case 0x38: format = scanout::Format::YVYU; break;
    case 0x00: format = scanout::Format::RGB555; break;
    case 0x10: format = scanout::Format::RGB565; break;
    case 0x0C: format = scanout::Format::YV12; break;
    default: return std::nullopt;
    }
    uint32_t pitch = (r[0x10] | (r[0x12] & 0x0F) << 8) << 2;
    uint8_t mode = (r[0x1C] >> 3) & 0x0F;
    uint64_t hstep = step(r[0x18] | r[0x19] << 8, mode & 1, r[0x1C] & 7);
    uint64_t vstep = step(r[0x1A] | r[0x1B] << 8, mode & 2, 0);
    // The 16.16 product rounds down, so a small zoomed rectangle can reach 0 and is dropped below.
    uint32_t sw = uint32_t((uint64_t(o.dst.width()) * hstep) >> 16);
    uint32_t sh = uint32_t((uint64_t(o.dst.height()) * vstep) >> 16);
    if (!sw || !sh) return std::nullopt;
    o.source.memory = memory;
    o.source.format = format;
    o.source.width = sw;
    o.source.height = sh;
    o.source.offset[0] = start_address(bank);
    o.source.pitch[0] = pitch;
    if (format == scanout::Format::YV12) {
        o.source.offset[1] = bytes3(r, 0x0A) << 2;  // U
        o.source.offset[2] = bytes3(r, 0x0D) << 2;  // V
        // In 4-byte units, like the luma pitch: half the luma pitch for 4:2:0.
        o.source.pitch[1] = o.source.pitch[2] = (r[0x11] | ((r[0x12] >> 4) << 8)) << 2;
    }
    o.src = {0, 0, int32_t(sw), int32_t(sh)};
    auto key = [&](uint8_t low) {
        // High byte first, unlike bytes3, with the second colour in the three registers after the
        // first.
        return scanout::Key{r[low + 2] | uint32_t(r[low + 1]) << 8 | uint32_t(r[low]) << 16,
                            r[low + 5] | uint32_t(r[low + 4]) << 8 | uint32_t(r[low + 3]) << 16};
    };
    uint8_t keys = r[0x2F] & 0x0F;
    // 2 turns on both keys, 3 the destination key alone and 10 the source key alone.
    if (keys == 2 || keys == 3) o.dest_key = key(0x20);
    if (keys == 2 || keys == 10) o.source_key = key(0x26);
    o.controls.brightness = int8_t(r[0x2D]);
    // Runs from 0.5 to 1.375 in eighths; 4 gives 1.0.
    o.controls.contrast = 0.5 + (r[0x2E] & 7) * 0.125;
    return o;
}

}  // namespace sim::orvane
