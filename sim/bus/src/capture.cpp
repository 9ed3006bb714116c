/*
 * Models two video capture ports that write fields into video memory as simulated time passes.
 * Nothing here sets a timer: a read of a port's status registers, or clock_changed, makes catch_up
 * compare the clock with next_field_ and hand ended fields to deliver. That takes its settings
 * from the registers as they stand then and asks the port's source for pixels. Field numbers are
 * the clock divided by the field period, so field_us must not be zero.
 */
#include "sim/capture.h"

#include <algorithm>

#include "sim/clock.h"

namespace sim {

namespace {

constexpr uint32_t kPitch = 0x10, kVWin = 0x14, kHWin = 0x18, kEnable = 0x30, kStatus = 0x34, kControl = 0x38,
                   kFieldStatus = 0x50;

}  // namespace

// The bar is 12 pairs wide and moves two pairs left with each field. Outside it y climbs with the
// pair: pair 180 gives 16 + 109 = 125.
std::array<uint8_t, 4> test_card(uint32_t pair, uint32_t line, uint64_t field) {
    const bool bar = (pair + 2 * field) % 360 < 12;
    const uint8_t y = bar ? 235 : uint8_t(16 + pair * 219 / 360);
    return {uint8_t(64 + (line / 30) * 24 % 128), y, uint8_t(192 - (line / 30) * 16 % 128), y};
}

CaptureUnit::CaptureUnit(RegisterWindow& regs, RegisterWindow& vram, Chip chip)
    : regs_(regs), vram_(vram), chip_(std::move(chip)) {
    for (VideoSource& s : source_) s.pixels = test_card;
    for (unsigned p = 0; p < 2; ++p) {
        const uint32_t b = kBlock[p];
        regs_.on_read(b + kStatus, [this, p](uint32_t, unsigned, uint32_t) {
            // A read costs 10 us of simulated time, so a polling loop moves the clock by itself;
            // fields that end meanwhile are delivered before the answer.
            clock().advance(10 * kTicksPerUs);
            catch_up();
            const VideoSource& s = source_[p];
            const uint64_t period = uint64_t(s.field_us) * kTicksPerUs;
            const uint32_t line = uint32_t(clock().now() % period * s.lines / period);
            return (uint32_t(field_now(p)) & 0xFFF) << 16 | (line & 0xFFF);
        });
        regs_.on_read(b + kFieldStatus, [this, p](uint32_t, unsigned, uint32_t stored) {
            clock().advance(10 * kTicksPerUs);
            catch_up();
            const VideoSource& s = source_[p];
            const uint64_t period = uint64_t(s.field_us) * kTicksPerUs;
            const uint32_t line = uint32_t(clock().now() % period * s.lines / period);
            const uint32_t field = uint32_t(field_now(p) & 1);
            return (stored & ~0x40000040u) | field << 6 | (line >= s.sync_lines ? 0x40000000u : 0);
        });
    }
}

void CaptureUnit::clock_changed() {
    // Ended fields go out first, then the one in progress is skipped: during field 7 next_field_
    // becomes 8, delivered once field 9 begins.
    catch_up();
    for (unsigned p = 0; p < 2; ++p) next_field_[p] = field_now(p) + 1;
}

void CaptureUnit::set_source(unsigned port, VideoSource source) {
    if (!source.pixels) source.pixels = test_card;
    source_.at(port) = std::move(source);
}

uint64_t CaptureUnit::field_now(unsigned port) const {
    return clock().now() / (uint64_t(source_[port].field_us) * kTicksPerUs);
}

void CaptureUnit::catch_up() {
    for (unsigned p = 0; p < 2; ++p) {
        const uint64_t now = field_now(p);
        // Only the fields that ended since the last look: a long sleep does not replay old ones.
        if (next_field_[p] + 4 < now) next_field_[p] = now - 4;
        // With next_field_ at 3 and the clock in field 100, fields 96 to 99 are delivered.
        for (; next_field_[p] < now; ++next_field_[p]) deliver(p, next_field_[p]);
    }
}

// One field into the buffer the channel writes it to: even fields to buffer 0 (or 1 for the second
// pair of an autoflip), odd fields to buffer 2 (or 3) when it is set, else to the even field's.
void CaptureUnit::deliver(unsigned port, uint64_t field) {
    const uint32_t b = kBlock[port];
    if (!chip_.running() || !(regs_.peek(b + kEnable) & 0x10)) return;
    const uint32_t control = regs_.peek(b + kControl);
    const bool odd = field & 1;
    if (odd && (control & 2)) return;  // odd fields skipped
    const uint32_t pairs = std::min<uint32_t>(((control >> 7) & 3) + 1, 2);
    // With two pairs, fields 0 and 1 use pair 0, fields 2 and 3 pair 1, field 4 pair 0 again.
    const uint32_t pair = uint32_t(field / 2 % pairs);
    const uint32_t base = chip_.window_base();
    const bool odd_own = !(control & 2) && regs_.peek(b + 4 * (pair ? 3 : 2)) != 0;
    uint32_t buffer = regs_.peek(b + 4 * (odd ? (pair ? 3 : 2) : pair));
    if (odd && !buffer) buffer = regs_.peek(b + 4 * pair);
    if (!buffer) return;
    // Slots follow time, not register order: when odd fields have their own buffers, field 1 reads
    // buffer register 2 but is slot 1.
    slot_[port] = int(odd_own ? pair * 2 + (odd ? 1 : 0) : pair);
    const uint32_t pitch = regs_.peek(b + kPitch) & 0xFFC;
    const uint32_t vwin = regs_.peek(b + kVWin), hwin = regs_.peek(b + kHWin);
    const uint32_t first = vwin & 0xFFF, last = (vwin >> 16) & 0xFFF;
    const uint32_t first_byte = hwin & 0xFFF, bytes = (hwin >> 16) & 0xFFC;
    const VideoSource& s = source_[port];
    uint8_t* memory = vram_.data();
    const uint64_t size = vram_.size();
    for (uint32_t line = first; line <= last && line < s.lines; ++line) {
        const uint64_t row = uint64_t(buffer - base) + uint64_t(line - first) * pitch;
        for (uint32_t x = 0; x + 4 <= bytes && first_byte + x + 4 <= s.line_bytes; x += 4) {
            if (row + x + 4 > size) return;  // a buffer past video memory writes nothing there
            const std::array<uint8_t, 4> px = s.pixels((first_byte + x) / 4, line, field);
            std::copy(px.begin(), px.end(), memory + row + x);
        }
    }
    // A field cut short at the end of memory returns earlier and is not counted.
    ++captured_[port];
}

}  // namespace sim
