#include "sim/jorvak/chip.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace sim::jorvak {

namespace {
constexpr const char* kOwner = "jorvak";
std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}
}  // namespace

Chip::Chip(Bus& bus, ChipConfig config)
    : bus_(bus),
      config_(config),
      regs_(&bus.add_window("jorvak registers", config.registers, reg::kWindowSize, kOwner)),
      fifo_(&bus.add_window("jorvak FIFO", config.fifo, kFifoWindowSize, kOwner)),
      shadow_(&bus.add_window("jorvak status shadow", config.shadow, 0x1000, kOwner)),
      vram_(&bus.add_window("jorvak video memory", config.frame_buffer, config.video_memory, kOwner)) {
    hook_vga();
    last_run_ = clock().now();
    fifo_->on_any_write([this](uint32_t, unsigned width, uint32_t value) {
        if (width != 4) bus_.report("jorvak: FIFO store of " + std::to_string(width) + " bytes");
        else push(value);
        return false;
    });
    regs_->on_read(reg::kStatus, [this](uint32_t, unsigned, uint32_t) {
        polled_read();
        return status();
    });
    regs_->on_write(reg::kShadowAddress, [this](uint32_t, unsigned, uint32_t value) {
        regs_->poke(reg::kShadowAddress, value);
        update_shadow();
        return false;
    });
    shadow_->on_any_read([this](uint32_t offset, unsigned width, uint32_t) {
        polled_read();
        return shadow_->peek(offset, width);
    });
}

Chip::~Chip() { bus_.remove_owner(kOwner); }

void Chip::hook_vga() {
    struct Port {
        uint32_t index, data;
        uint8_t* selected;
        std::function<uint8_t&(uint8_t)> reg;
    };
    Port ports[] = {
        {reg::kSequencerIndex, reg::kSequencerData, &seq_index_, [this](uint8_t i) -> uint8_t& { return seq_[i]; }},
        {reg::kCrtcIndex, reg::kCrtcData, &crtc_index_, [this](uint8_t i) -> uint8_t& { return crtc_[crtc_bank()][i]; }},
    };
    for (const Port& p : ports) {
        regs_->on_write(p.index, [p](uint32_t, unsigned width, uint32_t value) {
            *p.selected = static_cast<uint8_t>(value);
            if (width >= 2) p.reg(*p.selected) = static_cast<uint8_t>(value >> 8);
            return false;
        });
        regs_->on_write(p.data, [p](uint32_t, unsigned, uint32_t value) {
            p.reg(*p.selected) = static_cast<uint8_t>(value);
            return false;
        });
        regs_->on_read(p.index, [p](uint32_t, unsigned width, uint32_t) {
            return width >= 2 ? uint32_t{*p.selected} | uint32_t{p.reg(*p.selected)} << 8 : *p.selected;
        });
        regs_->on_read(p.data, [p](uint32_t, unsigned, uint32_t) -> uint32_t { return p.reg(*p.selected); });
    }
    regs_->on_read(reg::kInputStatus, [this](uint32_t, unsigned, uint32_t) -> uint32_t {
        clock().advance(config_.poll_ticks);
        return in_vblank() ? 8 : 0;
    });
}

bool Chip::in_vblank() const {
    Ticks frame = kTicksPerSecond / config_.refresh_hz;
    return clock().now() % frame >= frame - frame * config_.blank_percent / 100;
}

void Chip::polled_read() {
    clock().advance(config_.poll_ticks);
    run();
}

void Chip::stall(bool on) {
    run();
    stalled_ = on;
}

uint32_t Chip::status() const { return std::min<uint32_t>(entries(), 0xFFFF) | (queue_.empty() ? kIdleBits : 0); }

void Chip::push(uint32_t word) {
    run();
    words_.push_back(word);
    if (queue_.size() >= kFifoEntries) {
        ++overflows_;
        bus_.report("jorvak: FIFO full, word " + hex(word) + " lost");
        return;
    }
    queue_.push_back(word);
    peak_ = std::max(peak_, entries());
}

void Chip::run() {
    Ticks now = clock().now();
    if (!stalled_ && !queue_.empty()) credit_ += (now - last_run_) * config_.entries_per_us;
    last_run_ = now;
    while (!stalled_ && !queue_.empty() && credit_ >= kTicksPerUs) {
        credit_ -= kTicksPerUs;
        uint32_t word = queue_.front();
        queue_.pop_front();
        consume(word);
    }
    if (queue_.empty()) credit_ = 0;  // an idle engine banks no time
    update_shadow();
}

void Chip::drain() {
    while (!stalled_ && !queue_.empty()) {
        uint32_t word = queue_.front();
        queue_.pop_front();
        consume(word);
    }
    update_shadow();
}

void Chip::consume(uint32_t word) {
    if (pending_count_) {
        engine_regs_[(pending_.first_register + pending_.values.size()) & 0xFF] = word;
        pending_.values.push_back(word);
        if (--pending_count_ == 0) commands_.push_back(pending_);
        return;
    }
    Command c{Command::Unknown, word, 0, {}};
    switch (word >> 24) {
    case kRegisterWrite >> 24:
        pending_ = {Command::RegisterWrite, word, word & 0xFFFF, {}};
        pending_count_ = word >> 16 & 0xFF;
        if (!pending_count_) commands_.push_back(pending_);
        return;
    case kEventTag >> 24:
        c.kind = Command::EventTag;
        last_tag_ = static_cast<uint16_t>(word);
        break;
    case kWaitUnits >> 24:
        c.kind = Command::WaitUnits;  // the engine runs in order: every unit is idle by now
        break;
    case kWaitLine >> 24:
        c.kind = Command::WaitLine;
        break;
    default:
        bus_.report("jorvak: unknown FIFO word " + hex(word));
        break;
    }
    commands_.push_back(c);
}

void Chip::update_shadow() {
    uint32_t r = regs_->peek(reg::kShadowAddress);
    if (!(r & kShadowEnable) || (r & ~kShadowEnable) != config_.shadow) return;
    shadow_->poke(0, status());
    shadow_->poke(4, last_tag_);
}

}  // namespace sim::jorvak
