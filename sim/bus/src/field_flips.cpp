#include "sim/field_flips.h"

#include <cstring>

namespace sim::model {

namespace {
constexpr uint32_t kLock = 0x410, kScale = 0x420, kBuffers = 0x440, kFlip = 0x470, kFieldCounter = 0x214;
constexpr uint32_t kScalerBob = 0x1000, kEvenField = 0x10000, kOddField = 0x40000;
constexpr Ticks kField = kTicksPerSecond / 60;
}  // namespace

bool FieldFlips::schedule(uint32_t ms, const std::array<uint32_t, 8>& block) {
    const uint32_t field = block[0] & (kTop | kBottom | kFrame | kProbe);
    if (!field || (field & (field - 1))) return false;  // exactly one kind of flip
    cancel();
    block_ = block;
    // A field or frame is flipped at the vertical interrupt that follows the time asked for, so the
    // overlay takes it at the blank after that; a probe needs no field and is answered on the timer.
    Ticks when = clock().now() + Ticks(ms) * kTicksPerMs;
    if (field != kProbe) when = (when + kField - 1) / kField * kField;
    event_ = clock().schedule_at(when, [this] {
        event_.reset();
        carry_out();
    });
    return true;
}

void FieldFlips::cancel() {
    if (event_) clock().cancel(*event_);
    event_.reset();
    done_ = false;
}

uint32_t FieldFlips::status() {
    return (event_ ? kPending : 0) | (done_ ? kDone : 0) | (regs_.read(kFieldCounter, 4) & 0x1FFFFF);
}

bool FieldFlips::request(uint32_t code, const uint8_t* in, const void* block, uint8_t* out, uint32_t* ret) {
    uint32_t answer = 0;
    if (code == 0x232174) {
        if (!block) return false;
        std::array<uint32_t, 8> words;
        std::memcpy(words.data(), block, sizeof words);
        std::memcpy(scheduled_.data(), in, 12);
        answer = schedule(scheduled_[0], words) ? 1 : 0;
    } else if (code == 0x232178) {
        cancel();
        scheduled_ = {};
        return true;
    } else {
        answer = status();
    }
    std::memcpy(out, &answer, 4);
    if (ret) *ret = 4;
    return true;
}

void FieldFlips::carry_out() {
    done_ = true;
    ++carried_out_;
    const uint32_t field = block_[0];
    if (!(field & (kTop | kBottom))) return;  // a frame is shown as it is; a probe shows nothing
    // Under the overlay's update lock, unless its owner holds it right now.
    const bool locked = regs_.peek(kLock) & 1;
    if (!locked) regs_.write(kLock, 1, 4);
    uint32_t flip = regs_.peek(kFlip);
    if (regs_.peek(kScale) & kScalerBob) {
        flip = field & kTop ? flip | kEvenField : (flip & ~kEvenField) | kOddField;
    } else {
        // The planes of the buffer set shown move by a line of the frame.
        const uint32_t set = (flip & 7) == 3 ? 1 : 0, pitch = block_[1];
        for (uint32_t plane = 0; plane < 3; ++plane) {
            const uint32_t at = kBuffers + 12 * set + 4 * plane, base = regs_.peek(at);
            regs_.write(at, field & kBottom ? base + pitch : base - pitch, 4);
        }
    }
    regs_.write(kFlip, flip ^ 0x40, 4);
    if (!locked) regs_.write(kLock, 0, 4);
}

}  // namespace sim::model
