#include "sim/orvane/adapter.h"

#include "sim/clock.h"

namespace sim::orvane {

namespace {
// I/O block offsets (the block stands for ports 0x380-0x3FF).
constexpr uint16_t kSeqIndex = 0x44, kSeqData = 0x45, kCrtcIndex = 0x54, kCrtcData = 0x55, kStatus1 = 0x5A;
constexpr uint16_t kDacWrite = 0x48, kDacData = 0x49, kCrt2DacWrite = 0x16, kCrt2DacData = 0x17;
constexpr uint8_t kTimingPair = 0;  // pair 0x04: the second timing generator, retrace at 0x25 and 0x28
constexpr uint8_t kPairs[4] = {0x04, 0x10, 0x12, 0x14};
constexpr uint8_t kDdcPair = 3;  // pair 0x14, register 0x0F
constexpr Ticks kFrame = kTicksPerSecond / 60;
constexpr uint32_t kBlankLines = 38;
constexpr uint16_t kCaptureIndex = 0x00, kCaptureData = 0x01, kOverlayIndex = 0x02, kOverlayData = 0x03;
constexpr uint16_t kCmosIndex = 0x70;  // data at 0x71
constexpr uint32_t kScanLine = 0x8514;

constexpr uint16_t kMisc = 0x42;  // misc output write, input status 0 read

// SR13 codes of the memory geometries: row, column and bank-address bits.
struct Geometry {
    uint8_t code, row, column, bank;
};
constexpr Geometry kGeometries[] = {{0x39, 12, 10, 2}, {0x48, 13, 10, 1}, {0x35, 12, 9, 2}, {0x44, 13, 9, 1}, {0x31, 12, 8, 2},
                            {0x40, 13, 8, 1},  {0x34, 12, 10, 1}, {0x32, 12, 9, 1}, {0x21, 11, 8, 2}, {0x30, 12, 8, 1},
                            {0x11, 10, 8, 2},  {0x28, 11, 10, 1}, {0x01, 9, 8, 2},  {0x24, 11, 9, 1}, {0x20, 11, 8, 1},
                            {0x10, 10, 8, 1},  {0x00, 9, 8, 1}};

int pair_of(uint16_t offset) {
    for (int i = 0; i < 4; ++i)
        if (offset == kPairs[i] || offset == kPairs[i] + 1) return i;
    return -1;
}
constexpr uint32_t kDecoderStatus = 0x8754;
}  // namespace

Adapter::Adapter(Config config) : config_(config) {
    Bus& bus = sim::bus();
    fb_ = &bus.add_window("orvane.vram", config_.frame_buffer, kFrameBufferWindow);
    mmio_ = &bus.add_window("orvane.mmio", config_.registers, 0x10000);
    // The decoder engine without work: the status idle pattern of both decoder kinds.
    mmio_->poke(kDecoderStatus, 0x47B, 4);
    mmio_->on_read(kDecoderStatus, [ticks = config_.decoder_poll_ticks](uint32_t, unsigned, uint32_t stored) {
        clock().advance(ticks);
        return stored;
    });
    const bool m57 = config_.device_id == 0x7C05 || (config_.device_id == 0x7C04 && config_.m57_host_bridge);
    engine_ = std::make_unique<Engine2D>(*mmio_, *fb_, config_.device_id == 0x7C01, m57);
    // The later M57 parts moved the 3D engine's window below the register aperture.
    const bool fine_bump = config_.device_id == 0x7C05 || (config_.device_id == 0x7C04 && config_.revision == 0x30);
    engine3d_ = std::make_unique<Engine3D>(*mmio_, *fb_, m57 && config_.revision >= 0x31 ? 0x8000 : 0, config_.device_id == 0x7C01,
                                           fine_bump);
    decoder_ = std::make_unique<Decoder>(*mmio_, *fb_);
    pci_ = &bus.add_pci(config_.bus, config_.device)
                .ids(0x7D15, config_.device_id, config_.revision, 0x030000)
                .bar(0, config_.frame_buffer, kFrameBufferWindow, false, true)
                .bar(1, config_.registers, 0x10000)
                .bar(2, config_.io, 0x80, true)
                .interrupt(config_.irq, 1);
    pci_->poke(0x04, config_.started_by_bios ? 0x0003 : 0x0002, 2);
    pci_->poke(0x59, config_.vga_sequence, 1);
    // The first adapter on the machine brings the host bridge and the CMOS with it.
    const bool first = !bus.pci(0, 0, 0);
    if (first) bus.add_pci(0, 0).ids(0x7D15, config_.m57_host_bridge ? 0x7C02 : 0x7C00, 0, 0x060000);

    if (config_.memory_row) {
        fb_->on_any_write([this](uint32_t offset, unsigned width, uint32_t value) {
            for (unsigned i = 0; i < width; ++i) {
                int64_t at = physical(offset + i);
                if (at >= 0) fb_->poke(static_cast<uint32_t>(at), (value >> (8 * i)) & 0xFF, 1);
            }
            return false;
        });
        fb_->on_any_read([this](uint32_t offset, unsigned width, uint32_t) {
            uint32_t v = 0;
            for (unsigned i = 0; i < width; ++i) {
                int64_t at = physical(offset + i);
                if (at >= 0) v |= fb_->peek(static_cast<uint32_t>(at), 1) << (8 * i);
            }
            return v;
        });
    }

    mmio_->on_read(kScanLine, [this](uint32_t, unsigned, uint32_t stored) {
        clock().advance(kTicksPerUs);
        return (stored & 0xF800FFFF) | (line(false) & 0x7FF) << 16;
    });
    if (first) {
        bus.pci(0, 0, 0)->poke(0x94, config_.aperture_code, 1);
        IoRange& cmos = bus.add_io("orvane.cmos", kCmosIndex, 2);
        cmos.on_write([this](uint16_t port, unsigned, uint32_t value) {
            if (port == kCmosIndex) cmos_index_ = value & 0x7F;
        });
        cmos.on_read([this](uint16_t port, unsigned) -> uint32_t {
            if (port == kCmosIndex) return cmos_index_;
            uint32_t kb = config_.extended_memory_kb > 0xFFFF ? 0xFFFF : config_.extended_memory_kb;
            if (cmos_index_ == 0x17) return kb & 0xFF;
            if (cmos_index_ == 0x18) return kb >> 8;
            return 0;
        });
    }

    IoRange& io = bus.add_io("orvane.io", config_.io, 0x80);
    io.on_read([this](uint16_t port, unsigned) { return io_read(static_cast<uint16_t>(port - config_.io)); });
    io.on_write([this](uint16_t port, unsigned width, uint32_t value) {
        io_write(static_cast<uint16_t>(port - config_.io), value, width);
    });
    // Only the adapter the system BIOS started decodes the legacy VGA port.
    if (config_.started_by_bios) {
        IoRange& status0 = bus.add_io("orvane.status0", 0x3C2, 1);
        status0.on_read([this](uint16_t, unsigned) { return pending_ ? 0x80u : 0u; });
        status0.on_write([](uint16_t, unsigned, uint32_t) {});
    }

    // Video ROM shadow: size byte, then the offsets of the version and the four strings.
    rom_.assign(0x10000, 0);
    rom_[0] = 0x55;
    rom_[1] = 0xAA;
    rom_[2] = 64;  // 32 KB
    auto put = [&](uint16_t pointer, uint16_t at, const std::string& s) {
        rom_[pointer] = at & 0xFF;
        rom_[pointer + 1] = at >> 8;
        for (size_t i = 0; i < s.size(); ++i) rom_[at + i] = static_cast<uint8_t>(s[i]);
    };
    put(0x48, 0x200, config_.bios_version);
    put(0x10, 0x210, "Tov Graphics");
    put(0x12, 0x230, "Family D Video BIOS");
    put(0x14, 0x270, "Copyright");
    put(0x16, 0x290, "VB-2.10");
    if (!bus.window_at(0xC0000)) {
        RegisterWindow& rom = bus.add_window("orvane.rom", 0xC0000, 0x10000);
        std::copy(rom_.begin(), rom_.end(), rom.data());
    }

    // Power-on state: 32 MB on a 64-bit bus, a 143 MHz memory clock, the own bridge present.
    seq_[0x14] = 0x40 | 31;
    seq_[0x28] = 0x27;  // (39 + 1) / (3 + 1) x 14.318 = 143.18 MHz
    seq_[0x29] = 0x03;
    seq_[0x2E] = 0x27;
    seq_[0x2F] = 0x03;
    seq_[0x38] = 0x20;
    seq_[0x11] = 0x03;
    bridge_[kDdcPair][0x00] = 1;
    bridge_[kDdcPair][0x01] = 2;
    bridge_[kDdcPair][0x0F] = 0x3F;
    crtc_[0x32] = 0x20;  // the BIOS found a CRT1
    crtc_[0x11] = 0x20;  // retrace interrupt disabled
}

uint8_t& Adapter::bridge(uint8_t pair, uint8_t index) {
    for (int i = 0; i < 4; ++i)
        if (kPairs[i] == pair) return bridge_[i][index];
    return bridge_[0][index];
}

sim::i2c::EdidEeprom& Adapter::monitor(unsigned display) {
    if (display == 4) return *crt2_.monitor;
    if (display == 2) return *lcd_.monitor;
    return *crt1_.monitor;
}

uint32_t Adapter::line(bool second_path) const {
    uint32_t total = visible_ + kBlankLines;
    Ticks phase = (sim::clock().now() + (second_path ? kFrame / 4 : 0)) % kFrame;
    return static_cast<uint32_t>(phase * total / kFrame);
}

uint8_t Adapter::status1() {
    sim::clock().advance(config_.status_poll_ticks);  // every poll takes time, so every wait ends
    Ticks phase = sim::clock().now() % kFrame;
    if (frozen_crt1_) return *frozen_crt1_ ? 0x09 : 0x00;  // a display that is off: nothing moves
    bool retrace = in_blank(false);
    return static_cast<uint8_t>((retrace ? 0x08 : 0) | (retrace || phase % 40 < 8 ? 0x01 : 0));
}

bool Adapter::crt2_retrace() {
    sim::clock().advance(config_.status_poll_ticks);
    return frozen_crt2_ ? *frozen_crt2_ : in_blank(true);
}

// The second path's line counter: selecting register 0x28 latches it; register 0x27 then reads its
// low byte, and read again its bits 10..8 in bits 6..4.
uint8_t Adapter::crt2_line_read() {
    uint8_t v = crt2_high_ ? static_cast<uint8_t>((crt2_latched_ >> 8 & 7) << 4) : static_cast<uint8_t>(crt2_latched_);
    crt2_high_ = !crt2_high_;
    return v;
}

scanout::Layers Adapter::scanout(uint32_t pitch, scanout::Format format, uint32_t width, uint32_t height) {
    scanout::Layers layers;
    std::span<const uint8_t> memory(fb_->data(), fb_->size());
    layers.primary = scanout::Surface::contiguous(memory, primary_start(), pitch, format, width, height);
    for (unsigned bank = 0; bank < 2; ++bank) {
        uint8_t path = static_cast<uint8_t>(0x40 << bank);
        if (seq_[0x06] & path) continue;  // shown on the second path
        if (auto o = overlay_.layer(bank, memory)) {
            // The sub-picture layer belongs to the first overlay's video.
            if (bank == 0 && scanout::is_yuv(o->source.format)) o->mix = overlay_.subpicture(memory);
            layers.overlays.push_back(*o);
        }
    }
    return layers;
}

int64_t Adapter::physical(uint32_t offset) const {
    const Geometry* programmed = &kGeometries[16];
    for (const Geometry& p : kGeometries)
        if (p.code == seq_[0x13]) programmed = &p;
    uint8_t sr14 = seq_[0x14];
    uint32_t lanes = (sr14 & 0x80) ? 4 : (sr14 & 0x40) ? 2 : 1;
    uint32_t group = 4 * lanes, byte = offset % group, q = offset / group;
    if (byte / 4 >= config_.memory_lanes) return -1;
    uint32_t column = q & ((1u << programmed->column) - 1);
    q >>= programmed->column;
    uint32_t bank = q & ((1u << programmed->bank) - 1);
    q >>= programmed->bank;
    uint32_t row = q & ((1u << programmed->row) - 1);
    // The parts see only the address lines they have.
    column &= (1u << config_.memory_column) - 1;
    bank &= (1u << config_.memory_bank) - 1;
    row &= (1u << config_.memory_row) - 1;
    uint32_t real_group = 4u * config_.memory_lanes;
    uint64_t cell = ((static_cast<uint64_t>(row) << config_.memory_bank | bank) << config_.memory_column) | column;
    return static_cast<int64_t>(cell * real_group + byte);
}

uint8_t Adapter::sense() {
    // A TV on the composite connector answers the 0x04 line, a panel the 0x10 line.
    uint8_t lines = crt2_device_ == Crt2Device::Tv ? 0x04 : crt2_device_ == Crt2Device::Panel ? 0x10 : 0;
    uint8_t probe = bridge_[kDdcPair][0x10] & 0x1F & lines;
    if (probe && flaky_sense_ && sense_probes_++ > 0) probe = 0;
    return static_cast<uint8_t>(0x0E ^ probe);
}

uint8_t Adapter::ddc_levels(uint8_t stored, bool bridge) const {
    auto level = [](const DdcPort& p, bool clock) { return clock ? p.bus.scl() : p.bus.sda(); };
    uint8_t v = stored;
    auto set = [&](uint8_t bit, bool on) { v = static_cast<uint8_t>(on ? v | bit : v & ~bit); };
    if (bridge) {
        set(0x01, level(crt2_, true));
        set(0x02, level(crt2_, false));
        set(0x04, level(lcd_, true));
        set(0x08, level(lcd_, false));
        set(0x10, level(crt1_, true) && (stored & 0x10));
        set(0x20, level(crt1_, false) && (stored & 0x20));
    } else {
        set(0x01, level(crt1_, true));
        set(0x02, level(crt1_, false));
    }
    return v;
}

void Adapter::ddc_drive(uint8_t v, bool bridge) {
    if (bridge) {
        crt2_.bus.drive(v & 0x01, v & 0x02);
        lcd_.bus.drive(v & 0x04, v & 0x08);
        // CRT1's lines move to the bridge on a K31 with the own bridge.
        if (config_.device_id == 0x7C01) crt1_.bus.drive(v & 0x10, v & 0x20);
    } else {
        crt1_.bus.drive(v & 0x01, v & 0x02);
    }
}

uint8_t Adapter::seq_read(uint8_t index) {
    if (index == 0x05) return unlocked_ ? 0xA1 : 0x21;
    if (index >= 0x06 && !unlocked_) return 0;
    if (index == 0x11) return ddc_levels(seq_[0x11], false);
    return seq_[index];
}

void Adapter::seq_write(uint8_t index, uint8_t value) {
    if (index == 0x05) {
        unlocked_ = value == 0x86;
        return;
    }
    if (index >= 0x06 && !unlocked_) return;  // extended registers stay closed
    // Straps: bit 5 a bridge is fitted, bit 0 its TV encoder is wired for PAL.
    if (index == 0x38) value = static_cast<uint8_t>((value & ~0x21) | (seq_[0x38] & 0x21));
    seq_[index] = value;
    if (index == 0x11) ddc_drive(value, false);
}

void Adapter::crtc_write(uint8_t index, uint8_t value) {
    if (index <= 0x07 && (crtc_[0x11] & 0x80)) return;  // CR0-CR7 protected
    crtc_[index] = value;
    if (index == 0x11 && !(value & 0x10)) pending_ = false;  // bit 4 clear acknowledges
}

uint32_t Adapter::io_read(uint16_t offset) {
    switch (offset) {
    case kSeqIndex: return seq_index_;
    case kSeqData: return seq_read(seq_index_);
    case kCrtcIndex: return crtc_index_;
    case kCrtcData: return crtc_[crtc_index_];
    case kStatus1: return status1();
    case kMisc: return crt1_attached_ && dac_.size() >= 4 && dac_[1] ? 0x10 : 0;
    case kOverlayIndex: return overlay_.read(false);
    case kOverlayData: return overlay_.read(true);
    case kCaptureIndex: return capture_index_;
    case kCaptureData: return capture_[capture_index_];
    }
    int p = pair_of(offset);
    if (p >= 0) {
        if (offset == kPairs[p]) return bridge_index_[p];
        uint8_t index = bridge_index_[p];
        if (p == kDdcPair && index == 0x0F) return ddc_levels(bridge_[p][index], true);
        if (p == kDdcPair && index == 0x03) return sense();
        if (p == kTimingPair && index == 0x28)
            return static_cast<uint8_t>((bridge_[p][index] & 0x7F) | (crt2_retrace() ? 0x80 : 0));
        if (p == kTimingPair && index == 0x25)
            return static_cast<uint8_t>((bridge_[p][index] & 0xFC) | (crt2_retrace() ? 0x03 : 0));
        if (p == kTimingPair && index == 0x27) return crt2_line_read();
        return bridge_[p][index];
    }
    return 0xFF;
}

void Adapter::io_write(uint16_t offset, uint32_t value, unsigned width) {
    uint8_t low = value & 0xFF;
    if (width == 2 && (offset == kSeqIndex || offset == kCrtcIndex || offset == kOverlayIndex)) {
        io_write(offset, low, 1);
        io_write(static_cast<uint16_t>(offset + 1), (value >> 8) & 0xFF, 1);
        return;
    }
    switch (offset) {
    case kSeqIndex: seq_index_ = low; return;
    case kSeqData: seq_write(seq_index_, low); return;
    case kCrtcIndex: crtc_index_ = low; return;
    case kCrtcData: crtc_write(crtc_index_, low); return;
    case kDacWrite: dac_.clear(); dac_.push_back(low); return;
    case kDacData: dac_.push_back(low); return;
    case kCrt2DacWrite: crt2_dac_.clear(); crt2_dac_.push_back(low); return;
    case kCrt2DacData: crt2_dac_.push_back(low); return;
    case kMisc: misc_ = low; return;
    case kOverlayIndex: overlay_.write(false, low); return;
    case kOverlayData: overlay_.write(true, low); return;
    case kCaptureIndex: capture_index_ = low; return;
    case kCaptureData: capture_[capture_index_] = low; return;
    }
    int p = pair_of(offset);
    if (p < 0) return;
    if (offset == kPairs[p]) {
        bridge_index_[p] = low;
        if (p == kTimingPair && low == 0x28) {
            crt2_latched_ = line(true);
            crt2_high_ = false;
        }
        return;
    }
    bridge_[p][bridge_index_[p]] = low;
    if (p == kDdcPair && bridge_index_[p] == 0x0F) ddc_drive(low, true);
}

void Adapter::vertical_retrace() {
    pending_ = true;
    if (!(crtc_[0x11] & 0x20)) sim::bus().irq(config_.irq).raise();
}

uint32_t Adapter::int10(BiosRegs& r) {
    bios_calls_.push_back(r);
    uint16_t ax = r.eax & 0xFFFF;
    if ((ax >> 8) == 0) {
        if (fail_mode_set_) return 1;
        bios_mode_ = ax & 0xFF;
        // A TV selected in CR30: the BIOS leaves the encoder's picture at its start position.
        if (crtc_[0x30] & 0x9C) {
            std::array<uint8_t, 256>& tv = bridge_[1];
            tv[0x1F] = 300 & 0xFF;
            tv[0x20] = (300 >> 8) << 4;
            tv[0x2E] = 0xFF;
            tv[0x30] = 0x03;
            tv[0x01] = 20;
            tv[0x02] = 30;
        }
        return 0;
    }
    if (ax >= 0x1402 && ax <= 0x1405) {
        r.eax = 0x0014;
        return 0;
    }
    if (ax == 0x1500 || ax == 0x1501) {
        if (encoder_calls_++ >= encoder_fail_after_) {
            r.eax = 0x0115;
            return 0;
        }
        uint8_t index = r.ebx & 0xFF;
        if (ax == 0x1500) encoder_[index] = (r.ebx >> 8) & 0xFF;
        else r.ebx = encoder_[index];
        r.eax = 0x0014;
        return 0;
    }
    return 1;
}

}  // namespace sim::orvane
