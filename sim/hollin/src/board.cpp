#include "sim/hollin/board.h"

#include <algorithm>
#include <cstring>

#include "sim/hollin/tv_encoder.h"

namespace sim::hollin {

namespace {

// Register aperture.
constexpr uint32_t kAttrIndex = 0x1FC0, kAttrData = 0x1FC1, kMiscWrite = 0x1FC2, kSeqIndex = 0x1FC4,
                   kSeqData = 0x1FC5, kMiscRead = 0x1FCC, kGfxIndex = 0x1FCE, kGfxData = 0x1FCF,
                   kCrtcIndex = 0x1FD4, kCrtcData = 0x1FD5, kInputStatus1 = 0x1FDA, kCrtcExtIndex = 0x1FDE,
                   kCrtcExtData = 0x1FDF, kStatus = 0x1E14, kMemCtl = 0x1E44, kDacIndex = 0x3C00,
                   kPaletteData = 0x3C01, kDacData = 0x3C0A;
constexpr uint32_t kRegSize = 0x4000;
constexpr uint32_t kLegacyRomBase = 0xC0000, kLegacyRomSize = 0x10000;
// DAC registers.
constexpr uint8_t kGpioControl = 0x2A, kGpioData = 0x2B, kSense = 0x3A, kPixelClock = 0x1A, kSysPllStatus = 0x2F,
                  kPixPllStatus = 0x4F, kPllLocked = 0x40;
constexpr uint32_t kMemAccess = 0x1C04, kOption = 0x40;
// Drawing engine: control word, pitch, destination origin (bytes), fill colour, the "go" alias of
// the line count, and the FIFO status.
constexpr uint32_t kEngineControl = 0x1C00, kPitch = 0x1C8C, kDestOrigin = 0x2CB8, kFillColour = 0x1C24,
                   kEngineGo = 0x1D88, kFifoStatus = 0x1E10;
constexpr uint32_t kOpFill = 0x4, kOpTransfer = 0x8;
// The transfer's source origin, and the bus-master unit's fetch pointer and end (the end's low two
// bits select the bus).
constexpr uint32_t kSourceOrigin = 0x2CB4, kFetchPointer = 0x1E58, kFetchEnd = 0x1E5C, kMostFetched = 4096;
constexpr uint32_t kTransferLine = 8192;
constexpr uint8_t kTvIndex = 0x87, kTvData = 0x88;
// The second CRTC's line counter, and the clock counter that counts one PLL over 2048 pixel-PLL
// cycles once started (bit 16), its count in bits 26-17.
constexpr uint32_t kCrtc2Line = 0x3C48, kCrtc2Lines = 525, kClockCounter = 0x1E48, kCounterStart = 0x10000;
constexpr uint32_t kSelectSystem = 4, kSelectVideo = 10;
// The first CRTC's current line, moving like the second's.
constexpr uint32_t kDisplayLine = 0x1E20;
// Interrupts: clear and enable, the soft-trap record pointer, CRTC 0x11's retrace bits, and the
// video input's status, clear and enable.
constexpr uint32_t kInterruptClear = 0x1E18, kInterruptEnable = 0x1E1C, kSoftTrapRecord = 0x2C40,
                   kVideoInStatus = 0x3E30, kVideoInClear = 0x3E34, kVideoInEnable = 0x3E38;
constexpr uint32_t kSoftTrapPending = 0x1, kRetracePending = 0x10, kLinePending = 0x200;
constexpr uint8_t kVerticalEnd = 0x11, kRetraceArm = 0x10, kRetraceDisable = 0x20;
// GPIO bits of buses 0, 1, 5: clock, data.
constexpr uint8_t kLines[3][2] = {{3, 1}, {5, 4}, {2, 0}};

}  // namespace

Board::Board(const BoardConfig& c) : config_(c), memory_(c.memory) {
    auto& b = bus();
    pci_ = &b.add_pci(c.bus, c.slot);
    pci_->ids(0x7D14, c.device_id, c.revision, c.class_code, c.subsys_vendor, c.subsys_id);
    if (c.registers_first) {
        pci_->bar(0, c.reg_base, kRegSize);
        pci_->bar(1, c.fb_base, c.fb_window, false, true);
    } else {
        pci_->bar(0, c.fb_base, c.fb_window, false, true);
        pci_->bar(1, c.reg_base, kRegSize);
    }
    pci_->expansion_rom(0, 0x10000);
    if (c.interrupt_line) pci_->interrupt(c.interrupt_line);
    regs_ = &b.add_window("hollin.regs", c.reg_base, kRegSize);
    fb_ = &b.add_window("hollin.fb", c.fb_base, c.fb_window);
    if (!c.legacy_rom.empty()) {
        RegisterWindow& shadow = b.add_window("hollin.legacy_rom", kLegacyRomBase, kLegacyRomSize);
        std::memcpy(shadow.data(), c.legacy_rom.data(), std::min<size_t>(c.legacy_rom.size(), kLegacyRomSize));
    }
    hook_registers();
    hook_frame_buffer();
    serve_rom();
    if (c.legacy_vga) {
        pci_->poke(0x04, pci_->peek(0x04) | 0x3);
        hook_legacy_vga();
    }
    if (c.ramdac_id) {
        ramdac_ = std::make_unique<ExternalRamdac>(*this, c.ramdac_id, c.ramdac_revision);
    }
}

Board::~Board() { run_retrace(0); }

sim::i2c::Bus& Board::i2c(unsigned n) { return buses_[n == 0 ? 0 : n == 1 ? 1 : 2]; }

uint32_t Board::memory_dword(uint32_t offset) const {
    uint32_t v;
    std::memcpy(&v, &memory_[offset % memory_.size()], 4);
    return v;
}

bool Board::rom_enabled() const {
    return (pci_->peek(0x40) & 0x40000000) && pci_->peek(0x30) == (config_.fb_base | 1);
}

uint8_t Board::gpio_read() const {
    uint8_t v = dac_[kGpioData];
    for (unsigned i = 0; i < 3; ++i) {
        auto& line = buses_[i];
        v = static_cast<uint8_t>((v & ~(1 << kLines[i][0])) | (line.scl() ? 1 << kLines[i][0] : 0));
        v = static_cast<uint8_t>((v & ~(1 << kLines[i][1])) | (line.sda() ? 1 << kLines[i][1] : 0));
    }
    // A Z310 of revision 3 and up reads bus 0 back on the bits bus 5 uses elsewhere.
    bool z310 = config_.device_id == 0x7B3D || config_.device_id == 0x7B3E;
    if (z310 && config_.revision >= 3) {
        v = static_cast<uint8_t>((v & ~0x05) | (buses_[0].scl() ? 0x04 : 0) | (buses_[0].sda() ? 0x01 : 0));
    }
    return v;
}

void Board::update_lines() {
    uint8_t control = dac_[kGpioControl], data = dac_[kGpioData];
    for (unsigned i = 0; i < 3; ++i) {
        bool scl_low = (control >> kLines[i][0] & 1) && !(data >> kLines[i][0] & 1);
        bool sda_low = (control >> kLines[i][1] & 1) && !(data >> kLines[i][1] & 1);
        buses_[i].drive(!scl_low, !sda_low);
    }
}

void Board::hook_registers() {
    auto index_pair = [this](uint32_t index_reg, uint32_t data_reg, uint8_t& index, std::array<uint8_t, 256>& file) {
        regs_->on_write(index_reg, [&index](uint32_t, unsigned, uint32_t v) {
            index = static_cast<uint8_t>(v);
            return true;
        });
        regs_->on_write(data_reg, [this, &index, &file](uint32_t, unsigned, uint32_t v) {
            file[index] = static_cast<uint8_t>(v);
            if (&file == &seq_ || &file == &gfx_) serve_vga_reads();
            return false;
        });
        regs_->on_read(data_reg, [&index, &file](uint32_t, unsigned, uint32_t) { return file[index]; });
    };
    index_pair(kSeqIndex, kSeqData, seq_index_, seq_);
    index_pair(kCrtcIndex, kCrtcData, crtc_index_, crtc_);
    index_pair(kCrtcExtIndex, kCrtcExtData, crtcext_index_, crtcext_);
    index_pair(kGfxIndex, kGfxData, gfx_index_, gfx_);
    regs_->on_read(kSeqIndex, [this](uint32_t, unsigned, uint32_t) { return seq_index_; });
    regs_->on_write(kCrtcData, [this](uint32_t, unsigned, uint32_t v) {
        crtc_[crtc_index_] = static_cast<uint8_t>(v);
        if (crtc_index_ == kVerticalEnd && !(v & kRetraceArm)) pending_ &= ~kRetracePending;
        return false;
    });
    regs_->on_write(kInterruptClear, [this](uint32_t, unsigned, uint32_t v) {
        pending_ &= ~(v & (kSoftTrapPending | kLinePending));
        return true;
    });
    regs_->on_write(kVideoInClear, [this](uint32_t, unsigned, uint32_t v) {
        regs_->poke(kVideoInStatus, regs_->peek(kVideoInStatus) & ~(v & 0xFu));
        return true;
    });

    regs_->on_read(kInputStatus1, [this](uint32_t, unsigned, uint32_t) {
        attr_flip_ = false;
        return 0u;
    });
    regs_->on_write(kAttrIndex, [this](uint32_t, unsigned, uint32_t v) {
        if (!attr_flip_) {
            attr_index_ = static_cast<uint8_t>(v & 0x1F);
            attr_index_byte_ = static_cast<uint8_t>(v & 0x3F);
        } else {
            attr_[attr_index_] = static_cast<uint8_t>(v);
        }
        attr_flip_ = !attr_flip_;
        return false;
    });
    regs_->on_read(kAttrData, [this](uint32_t, unsigned, uint32_t) { return attr_[attr_index_]; });
    regs_->on_write(kMiscWrite, [this](uint32_t, unsigned, uint32_t v) {
        misc_ = static_cast<uint8_t>(v);
        return false;
    });
    regs_->on_read(kMiscRead, [this](uint32_t, unsigned, uint32_t) { return misc_; });

    regs_->on_write(kDacIndex, [this](uint32_t, unsigned, uint32_t v) {
        dac_index_ = static_cast<uint8_t>(v);
        palette_pos_ = dac_index_ * 3u;
        return true;
    });
    regs_->on_write(kPaletteData, [this](uint32_t, unsigned, uint32_t v) {
        palette_[palette_pos_ % palette_.size()] = static_cast<uint8_t>(v);
        ++palette_pos_;
        return false;
    });
    regs_->on_write(kDacData, [this](uint32_t, unsigned, uint32_t v) {
        if (dac_index_ == kTvData) {
            tv_regs_[dac_[kTvIndex]] = static_cast<uint8_t>(v);
            return false;
        }
        dac_[dac_index_] = static_cast<uint8_t>(v);
        if (dac_index_ == kGpioControl || dac_index_ == kGpioData) {
            update_lines();
        }
        return false;
    });
    regs_->on_read(kDacData, [this](uint32_t, unsigned, uint32_t) -> uint32_t {
        if (dac_index_ == kGpioData) {
            return gpio_read();
        }
        if (dac_index_ == kTvData) {
            uint8_t at = dac_[kTvIndex];
            return at == kTvLoadSense ? tv_load_sense(tv_regs_[at], tv_load_) : tv_regs_[at];
        }
        if (uint32_t v = 0; pll_lock_ && pll_status_hooked(dac_index_, v)) {
            return v;
        }
        if (dac_index_ == kSysPllStatus) {
            bool powered = pci_->peek(kOption) & 0x20;
            return powered && !system_pll_stuck_ ? dac_[kSysPllStatus] | kPllLocked : dac_[kSysPllStatus] & ~kPllLocked;
        }
        if (dac_index_ == kPixPllStatus) {
            bool powered = dac_[kPixelClock] & 8;
            return powered && !pixel_pll_stuck_ ? dac_[kPixPllStatus] | kPllLocked : dac_[kPixPllStatus] & ~kPllLocked;
        }
        if (dac_index_ == kSense) {
            return load_ ? (dac_[kSense] & 0xC0) : (dac_[kSense] | 0x3F);  // both DACs' comparators
        }
        return dac_[dac_index_];
    });
    // Vertical sync shows on every fourth status read and time moves on each read. The drawing
    // engine reads idle (bit 17 set, bit 16 clear) unless it is held busy; the interrupt bits are
    // the latched ones; bits 31 and 30 are the driver's own marks and read back as written.
    regs_->on_read(kStatus, [this](uint32_t, unsigned, uint32_t stored) {
        sim::clock().advance(sim::kTicksPerUs);
        uint32_t v = (stored & ~0x30219u) | pending_ | 0x20000u | (engine_stuck_ ? 0x10000u : 0);
        bool vsync = !retrace_stuck_ && ++status_reads_ % 4 == 0;
        return v | (vsync ? 0x8u : 0);
    });
    // The drawing engine's FIFO takes commands (bit 9, its 64 free entries in the low byte) unless
    // the engine is held busy.
    regs_->on_read(kFifoStatus, [this](uint32_t, unsigned, uint32_t stored) {
        sim::clock().advance(sim::kTicksPerUs);
        return engine_stuck_ ? stored & ~0x2FFu : (stored & ~0xFFu) | 0x240u;
    });
    regs_->on_write(kEngineGo, [this](uint32_t, unsigned, uint32_t v) {
        uint32_t op = regs_->peek(kEngineControl) & 0xF;
        if (op == kOpFill) {
            fill(v);
        } else if (op == kOpTransfer && !engine_stuck_) {
            transfer(v);
        }
        return true;
    });
    // The bus-master unit fetches from the pointer up to the end (at most 4 KB) and leaves the pointer
    // there; a longer run is not fetched, and nothing is set aside for it.
    regs_->on_write(kFetchEnd, [this](uint32_t, unsigned, uint32_t v) {
        uint32_t start = regs_->peek(kFetchPointer), end = v & ~3u, length = end > start ? end - start : 0;
        if (bus_master_dead_ || length == 0 || length > kMostFetched) return true;
        std::vector<uint8_t> words(length);
        if (bus().dma_read(start, words.data(), length)) {
            regs_->poke(kFetchPointer, end);
            ++bus_master_fetches_;
        }
        return true;
    });
    regs_->on_read(kCrtc2Line, [this](uint32_t, unsigned, uint32_t stored) {
        // The line moves on every fourth read, so a few reads in a row agree as on the chip.
        if (!crtc2_line_stuck_) crtc2_line_ = (crtc2_line_ + 1) % (kCrtc2Lines * 4);
        return (stored & ~0xFFFu) | crtc2_line_ / 4;
    });
    regs_->on_read(kDisplayLine, [this](uint32_t, unsigned, uint32_t stored) {
        display_line_ = (display_line_ + 1) % (kCrtc2Lines * 4);
        return (stored & ~0xFFFu) | display_line_ / 4;
    });
    regs_->on_write(kClockCounter, [this](uint32_t, unsigned, uint32_t v) {
        if (v & kCounterStart) {
            clock_count_ = clock_count(v & 0xF);
        }
        return true;
    });
    regs_->on_read(kClockCounter, [this](uint32_t, unsigned, uint32_t stored) {
        // The count reads back while the counter is started.
        return (stored & kCounterStart) ? (stored & ~0x7FE0000u) | (clock_count_ & 0xFFC) << 15 : stored;
    });
    regs_->on_write(kMemAccess, [this](uint32_t, unsigned, uint32_t v) {
        if (v & 0x8000) {
            ++memory_resets_;
        }
        return true;  // the rest of the word is the drawing engine's pixel format
    });
}

// A solid fill of `height` lines of the pitch from the destination origin, in the pixel format the
// engine was set to; what falls outside the fitted memory is dropped.
void Board::fill(uint32_t height) {
    uint32_t format = regs_->peek(kMemAccess);
    unsigned bytes = format == 0 ? 1 : format == 3 ? 3 : format == 2 ? 4 : 2;
    uint64_t start = regs_->peek(kDestOrigin), length = uint64_t(regs_->peek(kPitch)) * bytes * height;
    uint32_t colour = regs_->peek(kFillColour);
    for (uint64_t i = 0; i < length && start + i < memory_.size(); ++i) {
        unsigned byte = bytes == 3 ? i % 3 : i % 4;
        memory_[start + i] = static_cast<uint8_t>(colour >> (8 * byte));
    }
    ++fills_;
}

// A transfer of `lines` lines of 8 KB between video memory (an address with bits 1-0 clear, an
// offset; what does not fit in the fitted memory is not run) and system memory (bits 1-0 name the
// bus); a broken bus has a data line stuck low, clearing bit 4 of every byte it writes.
void Board::transfer(uint32_t lines) {
    uint32_t source = regs_->peek(kSourceOrigin), dest = regs_->peek(kDestOrigin);
    std::vector<uint8_t> data(static_cast<size_t>(lines) * kTransferLine);
    auto fits = [&](uint32_t offset) { return offset <= memory_.size() && data.size() <= memory_.size() - offset; };
    if (data.empty() || (!(source & 3) && !fits(source)) || (!(dest & 3) && !fits(dest))) return;
    if (source & 3) {
        if (!bus().dma_read(source & ~3u, data.data(), static_cast<uint32_t>(data.size()))) return;
    } else {
        std::memcpy(data.data(), memory_.data() + source, data.size());
    }
    if (dest & 3) {
        if (transfer_broken_)
            for (uint8_t& byte : data) byte &= ~0x10;
        bus().dma_write(dest & ~3u, data.data(), static_cast<uint32_t>(data.size()));
    } else {
        std::memcpy(memory_.data() + dest, data.data(), data.size());
    }
    ++transfers_;
}

void Board::raise_line() {
    if (!config_.interrupt_line) return;
    InterruptLine& line = bus().irq(config_.interrupt_line);
    if (!line.connected()) return;  // nothing listens: the bit stays latched
    ++interrupts_raised_;
    line.raise();
}

void Board::raise_soft_trap(uint32_t record_offset) {
    regs_->poke(kSoftTrapRecord, record_offset);
    pending_ |= kSoftTrapPending;
    raise_line();
}

void Board::raise_retrace() {
    if ((crtc_[kVerticalEnd] & (kRetraceArm | kRetraceDisable)) != kRetraceArm) return;
    pending_ |= kRetracePending;
    raise_line();
}

void Board::raise_line_interrupt() {
    pending_ |= kLinePending;
    if (regs_->peek(kInterruptEnable) & kLinePending) raise_line();
}

void Board::set_video_input(uint32_t bits, unsigned field) {
    uint32_t status = (regs_->peek(kVideoInStatus) & ~0x100u) | (bits & 0xFu) | (field & 1 ? 0x100u : 0);
    regs_->poke(kVideoInStatus, status);
}

void Board::raise_video_input(uint32_t bits, unsigned field) {
    set_video_input(bits, field);
    if (regs_->peek(kVideoInEnable) & bits & 0xFu) raise_line();
}

void Board::run_retrace(sim::Ticks period) {
    if (retrace_event_) sim::clock().cancel(retrace_event_);
    retrace_event_ = 0;
    retrace_period_ = period;
    if (!period) return;
    retrace_event_ = sim::clock().schedule_in(period, [this] {
        retrace_event_ = 0;
        raise_retrace();
        run_retrace(retrace_period_);
    });
}

uint32_t Board::pll_khz(unsigned pll) const {
    static const uint8_t kRegs[4][3] = {{0, 0, 0}, {0x4C, 0x4D, 0x4E}, {0x2C, 0x2D, 0x2E}, {0x8E, 0x8F, 0x8D}};
    if (pll < 1 || pll > 3) return 0;
    uint32_t m = dac_[kRegs[pll][0]], n = dac_[kRegs[pll][1]], p = dac_[kRegs[pll][2]];
    uint32_t vco = (2 * config_.pll_reference_khz * (n + 2) + (m + 1) / 2) / (m + 1);
    return (p & 0x40) ? vco : vco / (2u << (p & 7));
}

// The count over 2048 cycles of the pixel clock, which runs from the pixel PLL only when the
// miscellaneous output selects it.
uint32_t Board::clock_count(uint32_t select) const {
    uint32_t pixel = (misc_ & 0x0C) == 0x0C ? pll_khz(1) : 0;
    uint32_t counted = select == kSelectSystem ? pll_khz(2) : select == kSelectVideo ? pll_khz(3) : 0;
    if (!pixel) return 0;
    uint64_t count = uint64_t(counted) * 2048 / pixel;
    return count > 0xFFF ? 0xFFF : static_cast<uint32_t>(count);
}

// The first 64 KB of the window show the ROM while it is enabled: the hardware layer's signature scan
// reads every offset of it, so those reads come from plain memory rather than through the hook.
void Board::serve_rom() {
    constexpr uint32_t kRomWindow = 0x10000;
    rom_window_.assign(kRomWindow, 0xFF);
    std::copy_n(config_.rom.begin(), std::min<size_t>(config_.rom.size(), kRomWindow), rom_window_.begin());
    auto decides = [](uint32_t offset, unsigned width, uint32_t reg) { return offset < reg + 4 && reg < offset + width; };
    pci_->on_change([this, decides](uint8_t offset, unsigned width) {
        if (decides(offset, width, 0x30) || decides(offset, width, kOption))
            fb_->serve_reads(rom_enabled() ? rom_window_.data() : nullptr, static_cast<uint32_t>(rom_window_.size()));
    });
}

void Board::hook_frame_buffer() {
    fb_->on_any_read([this](uint32_t offset, unsigned width, uint32_t) -> uint32_t {
        if (rom_enabled()) {
            uint32_t v = 0;
            for (unsigned i = 0; i < width; ++i) {
                uint32_t at = offset + i;
                v |= static_cast<uint32_t>(at < config_.rom.size() ? config_.rom[at] : 0xFF) << (8 * i);
            }
            return v;
        }
        if (config_.decoded && offset >= config_.decoded) {
            return 0xFFFFFFFFu;
        }
        uint32_t v = 0;
        for (unsigned i = 0; i < width; ++i) {
            v |= static_cast<uint32_t>(memory_[(offset + i) % memory_.size()]) << (8 * i);
        }
        unsigned delay = regs_->peek(kMemCtl) & 0x0F;
        if (!(working_delays_ >> delay & 1)) {
            v ^= 0x1;  // a read delay the memory does not meet corrupts what it returns
        }
        return v;
    });
    fb_->on_any_write([this](uint32_t offset, unsigned width, uint32_t v) {
        if (!rom_enabled() && !(config_.decoded && offset >= config_.decoded)) {
            for (unsigned i = 0; i < width; ++i) {
                memory_[(offset + i) % memory_.size()] = static_cast<uint8_t>(v >> (8 * i));
            }
        }
        return false;
    });
}

}  // namespace sim::hollin
