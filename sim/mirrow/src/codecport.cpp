// The codec port: one 16-bit command register shared by the audio and the modem side of the AC-link
// (bits 0-7 the codec register, bit 7 of it the secondary codec; bit 8 direction on revision 2 and
// later; bit 13 modem and bit 14 audio ownership; bit 15 busy/start) with its data word above it.
// Revisions 0 and 1 read through 0x44/0x46 and write through 0x40/0x42; later ones use 0x40/0x42 for
// both. Every read of a busy register advances the clock, so a poll ends; and the free-running frame
// counter at 0xC8, which moves with the clock while the link runs.
#include "sim/mirrow.h"

namespace sim::mirrow {

namespace {
constexpr uint16_t kBusy = 0x8000, kAudioOwner = 0x4000, kModemOwner = 0x2000, kDirection = 0x0100;
constexpr Ticks kTransfer = 2 * kTicksPerUs;
unsigned port_of(uint32_t aligned) { return aligned == reg::kCodecWrite ? 0 : 1; }
}  // namespace

uint32_t Accelerator::codec_port_read(uint32_t aligned) {
    clock().advance(kTicksPerUs);
    uint32_t stored = regs_[aligned >> 2];
    unsigned p = port_of(aligned);
    if (codec_pending_[p] && !codec_never_ready_ && clock().now() >= codec_done_[p]) {
        codec_pending_[p] = false;
        stored &= ~(uint32_t)kBusy;
        regs_[aligned >> 2] = stored;
    }
    if (codec_never_ready_) stored |= kBusy;
    if (modem_owns_) stored |= kModemOwner;
    if (audio_owns_) stored |= kAudioOwner;
    return stored;
}

void Accelerator::codec_port_write(uint32_t aligned, uint32_t value, uint32_t mask) {
    unsigned p = port_of(aligned);
    uint32_t& r = regs_[aligned >> 2];
    uint16_t command = (uint16_t)value;
    // A start while a transfer is in flight (a claim writing the busy bit back) starts nothing.
    bool start = (mask & 0xFF00) && (command & kBusy) && !codec_pending_[p];
    if (codec_pending_[p]) command |= kBusy;
    r = (value & 0xFFFF0000u) | command;
    if (!start) return;
    codec_pending_[p] = true;
    codec_done_[p] = clock().now() + kTransfer;
    codec_transfer(aligned, command);
}

void Accelerator::codec_transfer(uint32_t command_offset, uint16_t command) {
    Codec* codec = codecs_[(command & 0x80) ? 1 : 0].get();
    unsigned index = (command & 0x7E) >> 1;
    bool write = command_offset == reg::kCodecWrite && (options_.revision < 2 || (command & kDirection));
    uint32_t& r = regs_[command_offset >> 2];
    if (write) {
        ++codec_write_count_;
        if (codec && link_running()) codec->write(index, (uint16_t)(r >> 16));
        return;
    }
    uint16_t data = codec && link_running() ? codec->read(index) : 0xFFFF;
    r = (r & 0xFFFF) | (uint32_t)data << 16;
}

// A stopped link leaves the counter where it is: with no count to wait for, a read takes a bus read's
// time, whatever the poll setting (a wait on it spends its whole count of reads).
uint32_t Accelerator::counter_read() {
    Clock& c = clock();
    c.advance(link_running() ? options_.counter_poll_ticks : kTicksPerUs);
    if (link_running()) counter_ = (uint32_t)(c.now() * 48000 / kTicksPerSecond);
    return counter_;
}

}  // namespace sim::mirrow
