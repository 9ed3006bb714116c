// The channel banks: 32 bytes per channel at 0x800 + 32 x channel (registers 0xE0-0xFC of the
// channel). A started channel's current sample (0xE0 bits 16-31) moves with the clock and wraps at
// its last sample (0xE8 bits 16-31): a playback channel at its rate step (4.12 fixed point against
// 48 kHz), a record channel at 48 kHz divided by its step. A channel with a ring (0xE4) reads each
// frame it plays from there, or writes each frame it records there, in the format of its nibble
// (0xF0 bits 12-15: bit 2 stereo, bit 3 16-bit). The line channels (18-21) mark each half of their
// ring they complete in 0x98 while enabled in 0xA4, and raise the line when the half ends.
#include <algorithm>
#include <bit>
#include <cmath>

#include "sim/mirrow.h"

namespace sim::mirrow {

namespace {
uint32_t bank(unsigned channel, unsigned reg) { return reg::kBanks + 32 * channel + (reg - 0xE0); }
constexpr double kPi = 3.14159265358979323846;
}  // namespace

int16_t Accelerator::record_signal(uint64_t frame, unsigned side) {
    const double hz = side ? 1499.0 : 997.0, amplitude = side ? 0.25 : 0.5;
    return (int16_t)std::lround(amplitude * 32767 * std::sin(2 * kPi * hz * (double)(frame % 48000) / 48000));
}

uint64_t Accelerator::frames_played(unsigned channel) const {
    if (channel >= 32 || !(running_ & (1u << channel))) return 0;
    uint64_t step = regs_[bank(channel, 0xE8) >> 2] & 0xFFFF;
    uint64_t elapsed = clock().now() - started_at_[channel];
    if (is_record_channel(channel)) return step ? elapsed * 48000 * 4096 / step / kTicksPerSecond : 0;
    return elapsed * 48000 * step / 4096 / kTicksPerSecond;
}

uint32_t Accelerator::current_frame(unsigned channel) const {
    uint32_t last = regs_[bank(channel, 0xE8) >> 2] >> 16;
    return (uint32_t)((start_frame_[channel] + frames_played(channel)) % (last + 1));
}

int16_t Accelerator::received(unsigned ch, uint64_t frame, unsigned side) const {
    if (!line_loopback_ || !is_line_channel(ch)) return record_signal(frame, side);
    const std::vector<uint8_t>& sent = played_[ch - 1];
    const size_t at = loop_base_[ch] + 2 * frame;
    return at + 1 < sent.size() ? (int16_t)(sent[at] | sent[at + 1] << 8) : 0;
}

void Accelerator::move_frames(unsigned ch, uint64_t frames) {
    const uint32_t address = regs_[bank(ch, 0xE4) >> 2] & 0x7FFFFFFF;
    const uint32_t nibble = (regs_[bank(ch, 0xF0) >> 2] >> 12) & 0xF;
    const uint32_t sample = (nibble & 0x8) ? 2 : 1, sides = (nibble & 0x4) ? 2 : 1, size = sample * sides;
    const uint64_t ring = (regs_[bank(ch, 0xE8) >> 2] >> 16) + 1;
    const uint64_t half = ring / 2 ? ring / 2 : 1;
    if (is_line_channel(ch) && (regs_[reg::kEnable >> 2] & (1u << ch)) &&
        (start_frame_[ch] + moved_[ch]) / half != (start_frame_[ch] + frames) / half)
        regs_[reg::kChannelStatus >> 2] |= 1u << ch;
    std::vector<uint8_t>& chunk = chunk_;
    while (moved_[ch] < frames) {
        const uint64_t at = (start_frame_[ch] + moved_[ch]) % ring;
        const uint64_t count = std::min(frames - moved_[ch], ring - at);
        chunk.resize(count * size);
        if (is_record_channel(ch)) {
            for (uint64_t i = 0; i < count; ++i)
                for (uint32_t s = 0; s < sides; ++s) {
                    int16_t v = received(ch, moved_[ch] + i, s);
                    uint8_t* out = &chunk[(i * sides + s) * sample];
                    if (sample == 2) {
                        out[0] = (uint8_t)v;
                        out[1] = (uint8_t)(v >> 8);
                    } else {
                        out[0] = (uint8_t)((v >> 8) + 128);
                    }
                }
            bus().dma_write(address + at * size, chunk.data(), (uint32_t)chunk.size());
        } else {
            bus().dma_read(address + at * size, chunk.data(), (uint32_t)chunk.size());
            played_[ch].insert(played_[ch].end(), chunk.begin(), chunk.end());
            if (sides == 2) hear(ch, chunk, sample);
        }
        moved_[ch] += count;
    }
}

void Accelerator::hear(unsigned ch, const std::vector<uint8_t>& frames, uint32_t sample) {
    const Codec* codec = codecs_[0].get();
    const double gain[2] = {codec ? codec->master_gain(0) : 0.0, codec ? codec->master_gain(1) : 0.0};
    for (size_t i = 0; i + sample <= frames.size(); i += sample) {
        const int v = sample == 2 ? (int16_t)(frames[i] | frames[i + 1] << 8) : (frames[i] - 128) * 256;
        heard_[ch].push_back((int16_t)std::lround(v * gain[heard_[ch].size() & 1]));
    }
}

// Every register access syncs, and a driver's polls read thousands of times between two frames: only
// the running channels with a ring are looked at (known again after each write), and one with nothing
// new to move costs a comparison.
void Accelerator::sync_running() {
    syncing_ = true;
    if (!moving_known_) {
        moving_ = 0;
        for (uint32_t bits = running_; bits; bits &= bits - 1) {
            const unsigned ch = (unsigned)std::countr_zero(bits);
            if (regs_[bank(ch, 0xE4) >> 2] & 0x7FFFFFFF) moving_ |= 1u << ch;
        }
        moving_known_ = true;
    }
    for (uint32_t bits = moving_; bits; bits &= bits - 1) {
        const unsigned ch = (unsigned)std::countr_zero(bits);
        if (const uint64_t frames = frames_played(ch); frames != moved_[ch]) move_frames(ch, frames);
    }
    syncing_ = false;
}

uint32_t Accelerator::bank_read(unsigned channel, unsigned reg) {
    uint32_t stored = regs_[bank(channel, reg) >> 2];
    if (reg != 0xE0 || channel >= 32 || !(running_ & (1u << channel))) return stored;
    return (stored & 0xFFFF) | current_frame(channel) << 16;
}

Ticks Accelerator::time_of_frame(unsigned ch, uint64_t frames) const {
    const uint64_t step = regs_[bank(ch, 0xE8) >> 2] & 0xFFFF;
    if (!step) return 0;
    const uint64_t t = is_record_channel(ch) ? frames * step * kTicksPerSecond / 4096 / 48000
                                             : frames * 4096 * kTicksPerSecond / 48000 / step;
    return started_at_[ch] + t + 1;  // just past it, so the frame is complete
}

// The next end of a ring half of a running line channel.
void Accelerator::schedule_boundary(unsigned ch) {
    boundary_event_[ch] = 0;
    if (!(regs_[bank(ch, 0xE8) >> 2] & 0xFFFF)) return;  // a channel without a rate step never moves
    const uint64_t ring = (regs_[bank(ch, 0xE8) >> 2] >> 16) + 1, half = ring / 2 ? ring / 2 : 1;
    const uint64_t now = start_frame_[ch] + frames_played(ch);
    const uint64_t next = (now / half + 1) * half - start_frame_[ch];
    const Ticks when = std::max(time_of_frame(ch, next), clock().now() + 1);
    boundary_event_[ch] = clock().schedule_at(when, [this, ch] { line_boundary(ch); });
}

void Accelerator::line_boundary(unsigned ch) {
    boundary_event_[ch] = 0;
    sync();
    if (regs_[reg::kChannelStatus >> 2] & regs_[reg::kEnable >> 2] & (1u << ch)) bus().irq(options_.irq).raise();
    schedule_boundary(ch);
}

void Accelerator::start_channels(uint32_t bits) {
    for (unsigned ch = 0; ch < 32; ++ch) {
        uint32_t bit = 1u << ch;
        if (!(bits & bit) || (running_ & bit)) continue;
        started_at_[ch] = clock().now();
        start_frame_[ch] = regs_[bank(ch, 0xE0) >> 2] >> 16;
        moved_[ch] = 0;
        running_ |= bit;
        moving_known_ = false;
        if (is_line_channel(ch)) {
            if (is_record_channel(ch)) loop_base_[ch] = played_[ch - 1].size();
            schedule_boundary(ch);
        }
    }
}

void Accelerator::stop_channels(uint32_t bits) {
    for (unsigned ch = 0; ch < 32; ++ch) {
        uint32_t bit = 1u << ch;
        if (!(bits & bit) || !(running_ & bit)) continue;
        uint32_t& e0 = regs_[bank(ch, 0xE0) >> 2];
        e0 = (e0 & 0xFFFF) | current_frame(ch) << 16;
        running_ &= ~bit;
        moving_known_ = false;
        if (boundary_event_[ch]) clock().cancel(boundary_event_[ch]);
        boundary_event_[ch] = 0;
    }
}

}  // namespace sim::mirrow
