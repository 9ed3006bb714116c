#include "overlay.h"

#include "sim/clock.h"

namespace sim::cordix {

namespace {

constexpr uint32_t kLock = 0x410, kScale = 0x420, kLines = 0x430, kBuffers = 0x440, kPitch1 = 0x460, kPitch23 = 0x464;
constexpr uint32_t kFlip = 0x470, kX1 = 0x494, kX2 = 0x498, kX3 = 0x49C, kVideoKeyLow = 0x4E4, kGraphicsKeyLow = 0x4EC;
constexpr uint32_t kKeyControl = 0x4F4, kDst2Start = 0x600, kDst2End = 0x604, kBobEnable = 0xD14;
constexpr uint32_t kClockIndex = 0x08, kClockData = 0x0C, kAddressMask = 0x7FFFFF0;

uint64_t frame_now() { return clock().now() / (kTicksPerSecond / 60); }

// A key the hardware keeps as 10 bits a channel (source) or 8 (destination), as the raw pixel value
// the scan-out compares. The keys drivers set name one colour, so the low end alone decides.
uint32_t raw_from_888(uint32_t key, scanout::Format f) {
    const uint32_t r = key >> 16 & 0xFF, g = key >> 8 & 0xFF, b = key & 0xFF;
    switch (f) {
    case scanout::Format::Palette8: return key & 0xFF;
    case scanout::Format::RGB555: return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case scanout::Format::RGB565: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    default: return key & 0xFFFFFF;
    }
}

}  // namespace

OverlayUnit::OverlayUnit(RegisterWindow& regs) : regs_(regs) {
    // The lock is granted at once; releasing it lets the next vertical blank take the registers.
    regs_.on_write(kLock, [this](uint32_t, unsigned, uint32_t value) {
        take_if_due();
        const bool lock = value & 1;
        if (locked_ && !lock) change_frame_ = frame_now();
        locked_ = lock;
        regs_.poke(kLock, (value & ~8u) | (lock ? 8u : 0u));
        return false;
    });
    for (uint32_t offset = kFirst; offset <= kLast; offset += 4)
        if (offset != kLock)
            regs_.on_write(offset, [this](uint32_t, unsigned, uint32_t) {
                changed();
                return true;
            });
    for (uint32_t offset : {kDst2Start, kDst2End, kBobEnable})
        regs_.on_write(offset, [this](uint32_t, unsigned, uint32_t) {
            changed();
            return true;
        });
    regs_.on_read(kClockData, [this](uint32_t, unsigned, uint32_t) { return clock_[regs_.peek(kClockIndex) & 0x3F]; });
}

void OverlayUnit::changed() {
    take_if_due();
    change_frame_ = frame_now();
}

// A vertical blank has passed since the last change with the lock free: the hardware holds what the
// registers hold now (nothing changed since that blank).
void OverlayUnit::take_if_due() {
    if (locked_ || frame_now() <= change_frame_) return;
    for (size_t i = 0; i < shown_.size(); ++i) shown_[i] = regs_.peek(kFirst + 4 * uint32_t(i));
    shown_dst2_[0] = regs_.peek(kDst2Start);
    shown_dst2_[1] = regs_.peek(kDst2End);
    change_frame_ = frame_now();
}

bool OverlayUnit::blank_latched() const { return frame_now() > latch_cleared_frame_; }
void OverlayUnit::clear_blank_latch() { latch_cleared_frame_ = frame_now(); }

uint32_t OverlayUnit::taken(uint32_t offset) const {
    if (offset == kDst2Start) return shown_dst2_[0];
    if (offset == kDst2End) return shown_dst2_[1];
    return shown_.at((offset - kFirst) / 4);
}

uint32_t OverlayUnit::shown_base() {
    take_if_due();
    const unsigned set = (taken(kFlip) & 7) == 3 ? 1 : 0;
    return taken(kBuffers + 12 * set) & kAddressMask;
}

std::optional<scanout::Overlay> OverlayUnit::layer(std::span<const uint8_t> memory, scanout::Format primary) {
    take_if_due();
    const uint32_t scale = taken(kScale);
    if (!(scale & 0x40000000) || (scale & 0x80000000)) return std::nullopt;
    using F = scanout::Format;
    F format;
    unsigned h = 1, v = 1;
    switch (scale >> 8 & 0xF) {
    case 3: format = F::RGB555; break;
    case 4: format = F::RGB565; break;
    case 6: format = F::XRGB32; break;
    case 9: format = F::YVU9, h = v = 4; break;
    case 0xA: format = F::I420, h = v = 2; break;
    case 0xB: format = F::YUY2; break;
    case 0xC: format = F::UYVY; break;
    default: return std::nullopt;
    }
    const bool planar = h > 1;
    const unsigned set = (taken(kFlip) & 7) == 3 ? 1 : 0;
    const uint32_t* base = &shown_[(kBuffers - kFirst) / 4 + 3 * set];
    scanout::Overlay o;
    scanout::Surface& s = o.source;
    s.memory = memory;
    s.format = format;
    const int64_t x1 = taken(kX1) >> 16, end1 = taken(kX1) & 0xFFFF;
    s.offset[0] = base[0] & kAddressMask;
    s.pitch[0] = planar ? taken(kPitch1) : taken(set ? kPitch23 : kPitch1);
    if (planar) {
        // Each chroma plane's fetch starts at its own x; the scan-out takes chroma at luma x / factor.
        const int64_t xu = taken(kX2) >> 16, xv = taken(kX3) >> 16;
        s.offset[1] = uint64_t(int64_t(base[1] & kAddressMask) + xu - x1 / h);
        s.offset[2] = uint64_t(int64_t(base[2] & kAddressMask) + xv - x1 / h);
        s.pitch[1] = s.pitch[2] = taken(kPitch23);
    }
    const uint32_t lines = (taken(kLines) >> 16) + 1;
    s.width = uint32_t(end1 + 1);
    s.height = lines;
    o.src = {int32_t(x1), 0, int32_t(end1 + 1), int32_t(lines)};
    const bool second = scale & 0x4000;
    const uint32_t start = taken(second ? kDst2Start : 0x400), end = taken(second ? kDst2End : 0x404);
    o.dst = {int32_t(start & 0xFFFF), int32_t(start >> 16), int32_t((end & 0xFFFF) + 1), int32_t((end >> 16) + 1)};
    const uint32_t keys = taken(kKeyControl);
    if ((keys & 0x30) == 0x20) {
        const uint32_t raw = raw_from_888(taken(kGraphicsKeyLow), primary);
        o.dest_key = scanout::Key{raw, raw};
    }
    if ((keys & 0x103) == 0x103) {
        const uint32_t k = taken(kVideoKeyLow);
        if (scanout::is_yuv(format)) {
            const uint32_t y = (k >> 12 & 0xFF) << 16;
            o.source_key = scanout::Key{y, y | 0xFFFF};
        } else {
            uint32_t raw;
            if (format == F::RGB555) raw = (k >> 25 & 0x1F) << 10 | (k >> 15 & 0x1F) << 5 | (k >> 5 & 0x1F);
            else if (format == F::RGB565) raw = (k >> 25 & 0x1F) << 11 | (k >> 14 & 0x3F) << 5 | (k >> 5 & 0x1F);
            else raw = (k >> 22 & 0xFF) << 16 | (k >> 12 & 0xFF) << 8 | (k >> 2 & 0xFF);
            o.source_key = scanout::Key{raw, raw};
        }
    }
    // Bob shows the field of bit 18, or the even one when bit 16 asks for it (the video library's weave).
    if (scale & 0x1000) o.field = taken(kFlip) & 0x10000 ? 0 : int(taken(kFlip) >> 18 & 1);
    o.controls = controls_;
    return o;
}

}  // namespace sim::cordix
