// The overlay scaler of the first controller as the scan-out shows it.
//
// Registers (byte offsets): 0x400 destination start and 0x404 end ((y << 16) | x, the end inclusive),
// 0x410 update lock (bit 0 asks, bit 3 answers), 0x420 scale control (bit 31 off, bit 30 visible, bits
// 11-8 the format: 3 5-5-5, 4 5-6-5, 6 32-bit, 9 YVU9, 10 YV12, 11 YUY2, 12 UYVY), 0x430 the lines
// of the first plane less one in bits 31-16, 0x440 to 0x448 and 0x44C to 0x454 the Y, U and V
// addresses of buffer sets 0 and 1 (bits 25-4), 0x460 and 0x464 their pitches (the second the chroma
// pitch of planar formats), 0x470 flip control (bits 2-0: 0 shows set 0, else set 1; bits 9-8: 2 the
// driver's trigger flips, 0 the video port flips: the overlay then shows whichever of the four bases
// 0x440 to 0x44C belongs to the place in the port's autoflip cycle of the field channel 0 wrote
// last, with the pitch of 0x460, so with a doubled pitch and half the lines a field is shown
// line-doubled), 0x494 the
// first plane's x start (bits 31-16) and end (bits 15-0, inclusive) from the aligned address, 0x4E4
// the source key (8-8-8 for RGB sources), 0x4EC and 0x4F0 the destination key and its mask, 0x4F4
// key control (bit 2 source key on, bit 6 destination key on). The colour controls come from the
// miniport's adjustments (set_overlay_controls). The model scales the source rectangle onto the
// destination by nearest sample; the increment, accumulator and filter words only shape the
// hardware's interpolation and are not modelled.
#include "sim/gastrel/chip.h"

namespace sim::gastrel {

namespace {
constexpr uint32_t kLock = 0x410, kScale = 0x420, kLines = 0x430, kBase0 = 0x440, kBase1 = 0x44C, kPitch0 = 0x460, kPitch1 = 0x464,
                   kFlip = 0x470, kX1 = 0x494, kSrcKey = 0x4E4, kDstKey = 0x4EC, kDstMask = 0x4F0, kKeys = 0x4F4;

// An 8-8-8 key as the raw pixel of a 16-bit source.
uint32_t raw_key(scanout::Format f, uint32_t k) {
    uint32_t r = (k >> 16) & 0xFF, g = (k >> 8) & 0xFF, b = k & 0xFF;
    if (f == scanout::Format::RGB555) return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    if (f == scanout::Format::RGB565) return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    return k;
}
}  // namespace

void Chip::install_overlay() {
    RegisterWindow& w = *ctl_[0].regs;
    // The lock is granted at once: the model takes a whole update at the next frame it composes.
    w.on_write(kLock, [&w](uint32_t, unsigned, uint32_t value) {
        w.poke(kLock, (value & 1) ? (value | 8) : (value & ~8u));
        return false;
    });
}

std::optional<scanout::Overlay> Chip::overlay_layer(std::span<const uint8_t> memory, scanout::Format) const {
    const RegisterWindow& w = *ctl_[0].regs;
    const uint32_t scale = w.peek(kScale);
    if ((scale & 0x80000000u) || !(scale & 0x40000000u)) return std::nullopt;
    scanout::Format f;
    switch ((scale >> 8) & 0xF) {
    case 3: f = scanout::Format::RGB555; break;
    case 4: f = scanout::Format::RGB565; break;
    case 6: f = scanout::Format::XRGB32; break;
    case 9: f = scanout::Format::YVU9; break;
    case 10: f = scanout::Format::YV12; break;
    case 11: f = scanout::Format::YUY2; break;
    case 12: f = scanout::Format::UYVY; break;
    default: return std::nullopt;
    }
    const uint32_t flip = w.peek(kFlip);
    const bool by_port = (flip & 0x300) == 0;
    const bool set1 = !by_port && (flip & 7) != 0;
    uint32_t base = set1 ? kBase1 : kBase0;
    if (by_port) {
        capture_->catch_up();
        const int slot = capture_->last_slot(0);
        if (slot > 0 && slot < 4) base = kBase0 + 4 * uint32_t(slot);
    }
    const uint32_t start = w.peek(0x400), end = w.peek(0x404), x = w.peek(kX1);
    const uint32_t lines = (w.peek(kLines) >> 16) + 1;
    const uint32_t x0 = x >> 16, x1 = x & 0xFFFF;
    scanout::Overlay o;
    o.source.memory = memory;
    o.source.format = f;
    o.source.width = x1 + 1;
    o.source.height = lines;
    const bool planar = f == scanout::Format::YVU9 || f == scanout::Format::YV12;
    if (planar && by_port) return std::nullopt;  // the port delivers packed video only
    // The planar formats keep both planes' pitches in the two pitch registers; packed ones one a set.
    o.source.pitch[0] = w.peek(planar ? kPitch0 : set1 ? kPitch1 : kPitch0) & 0x3FFFFF0;
    o.source.offset[0] = w.peek(base) & 0x3FFFFF0;
    if (planar) {
        o.source.offset[1] = w.peek(base + 4) & 0x3FFFFF0;
        o.source.offset[2] = w.peek(base + 8) & 0x3FFFFF0;
        o.source.pitch[1] = o.source.pitch[2] = w.peek(kPitch1) & 0x3FFFFF0;
    }
    o.src = {int32_t(x0), 0, int32_t(x1 + 1), int32_t(lines)};
    o.dst = {int32_t(start & 0xFFFF), int32_t(start >> 16), int32_t((end & 0xFFFF) + 1), int32_t((end >> 16) + 1)};
    o.controls = overlay_controls_;
    const uint32_t keys = w.peek(kKeys);
    if (keys & 0x4) {
        uint32_t k = raw_key(f, w.peek(kSrcKey));
        o.source_key = scanout::Key{k, k};
    }
    if (keys & 0x40) {
        uint32_t k = w.peek(kDstKey) & w.peek(kDstMask);
        o.dest_key = scanout::Key{k, k};
    }
    return o;
}

}  // namespace sim::gastrel
