#include "sim/jorvak/capture.h"

#include <algorithm>

#include "sim/clock.h"

namespace sim::jorvak {

namespace {

constexpr uint32_t kControl = 0xFF00, kStatus = 0xFF08, kAddress = 0xFF0C, kSize = 0xFF24, kCrop = 0xFF28,
                   kPitch = 0xFF34, kCounter = 0xFF40, kHScale = 0xFF7C, kVScale = 0xFF80, kOutSize = 0xFF84;
constexpr uint32_t kOn = 0x1, kPrescale = 0x4000, kInterleave = 0x40000000;
constexpr uint32_t kLineLatch = 0x2, kFieldLatch = 0x4, kOddField = 0x80000000;

}  // namespace

VideoPortModel::VideoPortModel(RegisterWindow& regs, RegisterWindow& vram) : regs_(regs), vram_(vram) {
    source_.pixels = test_card;
    regs_.on_read(kStatus, [this](uint32_t, unsigned, uint32_t) {
        clock().advance(10 * kTicksPerUs);
        catch_up();
        if (!signal_) return 0u;
        uint32_t v = (now_field() & 1) ? kOddField : 0;
        if (now_line() > line_cleared_) v |= kLineLatch;
        if (now_field() > field_cleared_) v |= kFieldLatch;
        return v;
    });
    // A latch is cleared by writing it set.
    regs_.on_write(kStatus, [this](uint32_t, unsigned, uint32_t v) {
        if (v & kLineLatch) line_cleared_ = now_line();
        if (v & kFieldLatch) field_cleared_ = now_field();
        return false;
    });
    regs_.on_read(kCounter, [this](uint32_t, unsigned, uint32_t) {
        clock().advance(kTicksPerUs);
        return signal_ ? uint32_t(now_line() & 0xFFFF) : 0u;
    });
    regs_.on_write(kControl, [this](uint32_t, unsigned, uint32_t v) {
        catch_up();
        if ((v & kOn) && !(regs_.peek(kControl) & kOn)) next_field_ = now_field() + 1;
        return true;
    });
}

void VideoPortModel::set_source(VideoSource source) {
    if (!source.pixels) source.pixels = test_card;
    source_ = std::move(source);
}

uint64_t VideoPortModel::now_field() const { return clock().now() / (uint64_t(source_.field_us) * kTicksPerUs); }

uint64_t VideoPortModel::now_line() const {
    return clock().now() * source_.lines / (uint64_t(source_.field_us) * kTicksPerUs);
}

void VideoPortModel::catch_up() {
    const uint64_t now = now_field();
    if (next_field_ + 4 < now) next_field_ = now - 4;  // a long sleep does not replay old fields
    for (; next_field_ < now; ++next_field_) deliver(next_field_);
}

// One field: the source window from the crop origin, of the capture size, into the capture buffer;
// the prescaler takes every n/4096th pixel and line of it.
void VideoPortModel::deliver(uint64_t field) {
    const uint32_t control = regs_.peek(kControl);
    if (!signal_ || !(control & kOn)) return;
    const uint32_t size = regs_.peek(kSize), crop = regs_.peek(kCrop);
    // An 8-bit port's width is in bytes less one.
    const uint32_t lines = (size >> 16) & 0x1FF, width = ((size & 0xFFF) + 1) / 2;
    const uint32_t top = (crop >> 16) & 0x1FF, left = (crop & 0xFFF) / 2;
    uint32_t out_w = width, out_h = lines, hstep = 4096, vstep = 4096;
    if (control & kPrescale) {
        hstep = std::max<uint32_t>(regs_.peek(kHScale) & 0xFFFF, 1);
        vstep = std::max<uint32_t>(regs_.peek(kVScale) & 0xFFFF, 1);
        const uint32_t out = regs_.peek(kOutSize);
        out_w = std::min(width, (out & 0xFFFF) + 1);
        out_h = std::min(lines, ((out >> 16) & 0x1FF) + 1);
    }
    const bool interleave = control & kInterleave;
    const uint64_t pitch = regs_.peek(kPitch);
    const uint64_t base = regs_.peek(kAddress) + ((interleave && (field & 1)) ? pitch : 0);
    const uint64_t step = interleave ? 2 * pitch : pitch;
    uint8_t* memory = vram_.data();
    for (uint32_t y = 0; y < out_h; ++y) {
        const uint32_t sy = top + uint32_t(uint64_t(y) * vstep / 4096);
        if (sy >= source_.lines) break;
        for (uint32_t x = 0; x < out_w; x += 2) {
            const uint64_t at = base + y * step + 2ull * x;
            if (at + 4 > vram_.size()) return;  // a buffer past video memory writes nothing there
            const uint32_t s0 = left + uint32_t(uint64_t(x) * hstep / 4096), s1 = left + uint32_t(uint64_t(x + 1) * hstep / 4096);
            if (s1 >= source_.line_bytes / 2) break;
            const std::array<uint8_t, 4> a = source_.pixels(s0 / 2, sy, field), b = source_.pixels(s1 / 2, sy, field);
            memory[at] = a[(s0 & 1) ? 3 : 1];
            memory[at + 1] = a[0];
            memory[at + 2] = b[(s1 & 1) ? 3 : 1];
            memory[at + 3] = a[2];
        }
    }
    ++captured_;
}

}  // namespace sim::jorvak
