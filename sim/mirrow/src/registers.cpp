// The register file: one 4-KB map, decoded alike through the I/O range (its first 256 bytes) and the
// memory window. Accesses of any width are folded onto the dword that holds them; registers with
// behaviour go to their block, the rest are latches.
#include "sim/mirrow.h"

namespace sim::mirrow {

namespace {
constexpr uint32_t kTimerStatus = 0x10, kChannelInterrupt = 0x20, kKeyEvent = 0x02000000;  // in 0xB0
constexpr uint32_t kInterruptStatusBits = kTimerStatus | kChannelInterrupt | kKeyEvent;
constexpr uint8_t kUartEmpty = 0x80;
constexpr uint32_t kLineChannelBits = 0x003C0000;  // channels 18-21
uint32_t mask_of(uint32_t offset, unsigned width) {
    uint32_t m = width == 4 ? 0xFFFFFFFFu : ((1u << (width * 8)) - 1);
    return m << ((offset & 3) * 8);
}
}  // namespace

Accelerator::Accelerator(Options options) : options_(options) {
    add_functions();
    window_ = &bus().add_window("mirrow registers", options.window_base, 0x1000, "mirrow");
    window_->on_any_read([this](uint32_t offset, unsigned width, uint32_t) { return read(offset, width); });
    window_->on_any_write([this](uint32_t offset, unsigned width, uint32_t value) {
        write(offset, value, width);
        return false;
    });
    auto& io = bus().add_io("mirrow ports", options.io_base, 0x100, "mirrow");
    io.on_read([this](uint16_t port, unsigned width) { return read(port - options_.io_base, width); });
    io.on_write([this](uint16_t port, unsigned width, uint32_t value) { write(port - options_.io_base, value, width); });
    if (options.audio_codec) codecs_[0] = std::make_unique<Codec>(options.audio_codec_config);
    if (options.modem_codec) {
        sim::ambrel::CodecConfig modem = sim::ambrel::codec_with_id(options.modem_codec_id);
        modem.ext_modem_id = options.modem_ext_id;
        modem.audio = false;
        // The DAA's vendor registers: 0x5C line control, 0x5E line status.
        modem.vendor_registers = {{0x2E, 0xFFFF, 0x0000}, {0x2F, 0xFFFF, 0x0000}};
        codecs_[1] = std::make_unique<Codec>(modem);
    }
}

Accelerator::~Accelerator() {
    if (timer_event_) clock().cancel(timer_event_);
    for (Clock::EventId e : boundary_event_)
        if (e) clock().cancel(e);
}

uint32_t Accelerator::peek(uint32_t offset, unsigned width) const {
    uint32_t v = regs_[(offset >> 2) & 0x3FF] >> ((offset & 3) * 8);
    return width == 4 ? v : v & ((1u << (width * 8)) - 1);
}

void Accelerator::poke(uint32_t offset, uint32_t value, unsigned width) {
    uint32_t mask = mask_of(offset, width);
    uint32_t& r = regs_[(offset >> 2) & 0x3FF];
    r = (r & ~mask) | ((value << ((offset & 3) * 8)) & mask);
    moving_known_ = false;
}

uint32_t Accelerator::read(uint32_t offset, unsigned width) {
    sync();
    // A driver polls the counter in loops of thousands of reads.
    if (offset == reg::kCounter && width == 4) return counter_read();
    uint32_t aligned = offset & 0xFFC;
    uint32_t v = read_dword(aligned);
    if (aligned == 0x20 && (mask_of(offset, width) & 0xFF000000u) && !uart_input_.empty())
        uart_input_.erase(uart_input_.begin());  // the data byte was taken
    v >>= (offset & 3) * 8;
    return width == 4 ? v : v & ((1u << (width * 8)) - 1);
}

void Accelerator::write(uint32_t offset, uint32_t value, unsigned width) {
    sync();
    uint32_t aligned = offset & 0xFFC;
    uint32_t mask = mask_of(offset, width);
    uint32_t old = regs_[aligned >> 2];
    write_dword(aligned, old, (old & ~mask) | ((value << ((offset & 3) * 8)) & mask), mask);
}

// Registers 0xE0-0xFC show the bank of the channel selected in the low 6 bits of 0xA0.
uint32_t Accelerator::selected_bank(uint32_t aligned) const {
    unsigned channel = regs_[reg::kSelect >> 2] & 0x3F;
    return channel < 32 && aligned >= 0xE0 && aligned <= 0xFC ? reg::kBanks + 32 * channel + (aligned - 0xE0) : aligned;
}

uint32_t Accelerator::read_dword(uint32_t aligned) {
    aligned = selected_bank(aligned);
    uint32_t stored = regs_[aligned >> 2];
    switch (aligned) {
    case 0x10:
        return (stored & 0xFFFF0000u) | timer_index_ | (uint32_t)timer_regs_[timer_index_ & 7] << 8;
    case 0x20: {
        uint8_t status = uart_input_.empty() ? kUartEmpty : 0;
        uint8_t data = uart_input_.empty() ? 0 : uart_input_.front();
        return (stored & 0x00FF00FFu) | (uint32_t)status << 8 | (uint32_t)data << 24;
    }
    case reg::kCodecWrite:
    case reg::kCodecRead:
        return codec_port_read(aligned);
    case reg::kSerial: {
        uint8_t ready = 0;
        if (link_running()) {
            if (codecs_[0]) ready |= 1;
            if (codecs_[1]) ready |= 2;
        }
        return (stored & 0x00FFFFFFu) | (uint32_t)ready << 24;
    }
    case reg::kModemGpio:
        return modem_gpio_stuck_ ? stored | 0x8000 : stored;
    case reg::kInterrupt:
        // The line channels' interrupt shows while one of them is pending and enabled.
        return stored | ((regs_[reg::kChannelStatus >> 2] & regs_[reg::kEnable >> 2] & kLineChannelBits) ? kChannelInterrupt : 0);
    case reg::kHipCommand:
        clock().advance(kTicksPerUs);
        if (hip_stuck_ || clock().now() < hip_done_) return stored;
        return stored & ~0x8000u;
    case reg::kSpdifControl:
        if (stored & 0x02) return (stored & 0xFFFF00FFu) | (uint32_t)(uint8_t)spdif_in_code_ << 8;
        return stored;
    case reg::kKeyCause:
        // Reading the cause hands the key event over: the cause and the event bit clear, so a later
        // interrupt of another source is not taken for the same key again.
        regs_[reg::kKeyCause >> 2] = 0;
        regs_[reg::kInterrupt >> 2] &= ~kKeyEvent;
        return stored;
    case reg::kStart:
        return running_;
    case reg::kCounter:
        return counter_read();
    default:
        if (aligned >= reg::kBanks) return bank_read((aligned - reg::kBanks) / 32, 0xE0 + (aligned & 0x1C));
        return stored;
    }
}

void Accelerator::write_dword(uint32_t aligned, uint32_t old, uint32_t value, uint32_t mask) {
    if (uint32_t bank = selected_bank(aligned); bank != aligned) {
        old = regs_[bank >> 2];
        value = (old & ~mask) | (value & mask);
        aligned = bank;
    }
    uint32_t& r = regs_[aligned >> 2];
    switch (aligned) {
    case 0x10:
        if (mask & 0xFF) timer_index_ = value & 7;
        if (mask & 0xFF00) timer_write(timer_index_, (uint8_t)(value >> 8));
        return;
    case reg::kCodecWrite:
    case reg::kCodecRead:
        codec_port_write(aligned, value, mask);
        return;
    case reg::kSerial:
        if ((value & 0x02) && !(old & 0x02)) chipset_write(0x48, value);
        r = value;
        return;
    case reg::kModemGpio:
        r = value & ~0x8000u;
        if ((mask & 0xFF00) && (value & 0x8000)) {
            modem_gpio_ = (uint16_t)(value >> 16);
            ++modem_gpio_writes_;
        }
        return;
    case reg::kHipCommand:
        r = value;
        if (value & 0x8000) {
            hip_done_ = clock().now() + 5 * kTicksPerUs;
            regs_[reg::kHip1 >> 2] ^= 0xFFFF;  // the reply the port leaves in word 1
        }
        return;
    case reg::kStart:
        start_channels(value & mask);
        return;
    case reg::kStop:
        r = value;
        stop_channels(value & mask);
        return;
    case reg::kChannelStatus:
    case reg::kStatusB:
        r = old & ~(value & mask);
        return;
    case reg::kInterrupt:
        r = (value & ~kInterruptStatusBits) | (old & kInterruptStatusBits);
        return;
    default:
        r = value;
        moving_known_ = false;  // perhaps a ring
        // A new current sample on a running channel plays on from there.
        if (aligned >= reg::kBanks && (aligned & 0x1C) == 0) {
            unsigned ch = (aligned - reg::kBanks) / 32;
            if (ch < 32 && (running_ & (1u << ch))) {
                started_at_[ch] = clock().now();
                start_frame_[ch] = value >> 16;
                moved_[ch] = 0;
            }
        }
    }
}

void Accelerator::press_key(uint8_t cause_bits) {
    regs_[reg::kKeyCause >> 2] = cause_bits;
    regs_[reg::kInterrupt >> 2] |= kKeyEvent;
    bus().irq(options_.irq).raise();
}

}  // namespace sim::mirrow
