// The channel banks: 32 bytes per channel at 0x800 + 32 x channel (registers 0xE0-0xFC of the
// channel). A started channel's current sample (0xE0 bits 16-31) moves with the clock at its rate
// step (4.12 fixed point against 48 kHz) and wraps at its last sample (0xE8 bits 16-31).
#include "sim/mirrow.h"

namespace sim::mirrow {

namespace {
uint32_t bank(unsigned channel, unsigned reg) { return reg::kBanks + 32 * channel + (reg - 0xE0); }
}  // namespace

uint64_t Accelerator::frames_played(unsigned channel) const {
    if (channel >= 32 || !(running_ & (1u << channel))) return 0;
    uint32_t step = regs_[bank(channel, 0xE8) >> 2] & 0xFFFF;
    return (clock().now() - started_at_[channel]) * 48000 * step / 4096 / kTicksPerSecond;
}

uint32_t Accelerator::current_frame(unsigned channel) const {
    uint32_t last = regs_[bank(channel, 0xE8) >> 2] >> 16;
    return (uint32_t)((start_frame_[channel] + frames_played(channel)) % (last + 1));
}

uint32_t Accelerator::bank_read(unsigned channel, unsigned reg) {
    uint32_t stored = regs_[bank(channel, reg) >> 2];
    if (reg != 0xE0 || channel >= 32 || !(running_ & (1u << channel))) return stored;
    return (stored & 0xFFFF) | current_frame(channel) << 16;
}

void Accelerator::start_channels(uint32_t bits) {
    for (unsigned ch = 0; ch < 32; ++ch) {
        uint32_t bit = 1u << ch;
        if (!(bits & bit) || (running_ & bit)) continue;
        started_at_[ch] = clock().now();
        start_frame_[ch] = regs_[bank(ch, 0xE0) >> 2] >> 16;
        running_ |= bit;
    }
}

void Accelerator::stop_channels(uint32_t bits) {
    for (unsigned ch = 0; ch < 32; ++ch) {
        uint32_t bit = 1u << ch;
        if (!(bits & bit) || !(running_ & bit)) continue;
        uint32_t& e0 = regs_[bank(ch, 0xE0) >> 2];
        e0 = (e0 & 0xFFFF) | current_frame(ch) << 16;
        running_ &= ~bit;
    }
}

}  // namespace sim::mirrow
