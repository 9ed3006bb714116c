#include "sim/gastrel/chip.h"

#include <algorithm>
#include <cstring>

#include "sim/chip_model.h"
#include "sim/mocomp.h"

namespace sim::gastrel {

using model::hex;

Chip::Chip(Bus& bus, Layout layout) : bus_(bus), ctl_(2) {
    // The aperture is mapped on a 64 KB boundary, so that offsets and the driver's aligned addresses agree.
    vram_ = &bus_.add_window("gastrel.vram", layout.video_memory, layout.video_memory_bytes, {}, 0x10000);
    regions_.push_back({0, vram_->data(), vram_->size()});
    for (unsigned c = 0; c < ctl_.size(); ++c) {
        ctl_[c].regs = &bus_.add_window("gastrel.mmr" + std::to_string(c), layout.registers + c * 0x10000u, reg::kWindowSize);
        install(c);
    }
    install_overlay();
    // The decoder addresses planes from the start of video memory, at the forward reference's pitch.
    mocomp_ = std::make_unique<model::MoCompEngine>([this](uint32_t a, uint32_t n) { return host(a, n); },
                                                    [](const RegisterWindow&) { return 0u; },
                                                    [](const RegisterWindow& r) { return r.peek(reg::kDecodePitch) * 8; },
                                                    [this](const std::string& what) { fault(0, what); });
    install_tiling();
    install_capture();
}

Chip::~Chip() = default;

// The clock registers: a write of the data register lands in the one the index register selected
// for writing. Capture clock 18 runs at 1 and stops at 4.
void Chip::install_capture() {
    constexpr uint32_t kClockIndex = 0x08, kClockData = 0x0C, kCaptureClock = 18;
    RegisterWindow& regs = *ctl_.at(0).regs;
    capture_ = std::make_unique<CaptureUnit>(regs, *vram_, CaptureUnit::Chip{[this] { return clock_[kCaptureClock] == 1; }, [] { return 0u; }});
    regs.on_write(kClockData, [this, &regs](uint32_t, unsigned, uint32_t value) {
        const uint32_t index = regs.peek(kClockIndex);
        if (!(index & 0x80)) return true;
        capture_->catch_up();  // fields that ended before the change see the clock as it was
        clock_[index & 31] = value & 0xFF;
        if ((index & 31) == kCaptureClock) capture_->clock_changed();
        return true;
    });
}

uint64_t Chip::fields_captured(unsigned port) {
    capture_->catch_up();
    return capture_->fields_captured(port);
}

unsigned Chip::macroblocks_decoded() const { return mocomp_->macroblocks(); }

int Chip::controller_of(const void* host) const { return model::controller_of(ctl_, host); }

std::vector<uint32_t> Chip::cursor_image(unsigned pipe, CursorFormat format) {
    return model::cursor_image(*ctl_.at(0).regs, pipe, cursor(pipe, format),
                               [this](uint32_t a, uint32_t n) -> const uint8_t* { return host(a, n); });
}

void Chip::install(unsigned c) {
    RegisterWindow& w = *ctl_[c].regs;
    if (c == 0) {
        // The display's position by the virtual clock: the line of a 60 Hz frame (bits 16-26, or the
        // word at 0x212) and the count of frames shown.
        constexpr Ticks kFrame = kTicksPerSecond / 60;
        auto line = [] { return static_cast<uint32_t>(clock().now() % kFrame * reg::kFrameLines / kFrame); };
        w.on_read(reg::kScanline, [line](uint32_t, unsigned, uint32_t stored) { return (stored & 0xF800FFFFu) | line() << 16; });
        w.on_read(reg::kScanline + 2, [line](uint32_t, unsigned, uint32_t) { return line(); });
        w.on_read(reg::kFrameCount, [](uint32_t, unsigned, uint32_t) { return static_cast<uint32_t>(clock().now() / kFrame); });
        // Vertical blank comes every other read of a controller's status; its cursor may be switched
        // only inside it.
        for (unsigned pipe = 0; pipe < 2; ++pipe) {
            uint32_t status = pipe ? reg::kBlank1 : reg::kBlank0, control = pipe ? reg::kControl1 : reg::kCursorState;
            w.on_read(status, [this, pipe](uint32_t, unsigned, uint32_t stored) {
                clock().advance(kPollTime);
                bool& blank = ctl_[pipe].blank;
                blank = !blank;
                // The latch answers what passed before this read; the blank it reports now counts next.
                const bool latched = ctl_[pipe].blank_latch;
                if (blank) ctl_[pipe].blank_latch = true;
                return (stored & ~3u) | (blank ? 1u : 0u) | (latched ? 2u : 0u);
            });
            // Bit 31 of a display start only tells the controller to take the value: it reads back clear.
            w.on_read(pipe ? reg::kDisplayStart1 : reg::kDisplayStart0, [](uint32_t, unsigned, uint32_t stored) { return stored & 0x7FFFFFFFu; });
            // Writing bit 1 clears the latch.
            w.on_write(status, [this, pipe](uint32_t, unsigned, uint32_t value) {
                if (value & 2) ctl_[pipe].blank_latch = false;
                return true;
            });
            w.on_write(control, [this, pipe, control](uint32_t, unsigned, uint32_t value) {
                if (((ctl_[0].regs->peek(control) ^ value) & 0x10000) && !ctl_[pipe].blank)
                    fault(0, "cursor of controller " + std::to_string(pipe) + " switched outside vertical blank");
                return true;
            });
        }
    }
    w.on_read(reg::kReadPtr, [this, c](uint32_t, unsigned, uint32_t) {
        poll(c);
        return ctl_[c].rptr;
    });
    w.on_read(reg::kStatus, [this, c](uint32_t, unsigned, uint32_t stored) {
        poll(c);
        return (stored & ~kBusy) | (ctl_[c].hold ? kBusy : 0);
    });
    // A driver waiting on a stamp polls the processor as it does through the read pointer.
    w.on_read(reg::kStampLow, [this, c, &w](uint32_t, unsigned, uint32_t) {
        poll(c);
        return w.peek(reg::kStampLow);
    });
    w.on_write(reg::kReadPtr, [this, c](uint32_t, unsigned, uint32_t) {
        fault(c, "driver wrote the read pointer");
        return false;
    });
    w.on_write(reg::kWritePtr, [this, c](uint32_t, unsigned, uint32_t value) {
        Controller& k = ctl_[c];
        if (k.ring_dwords && value >= k.ring_dwords) {
            fault(c, "write pointer " + hex(value) + " beyond the ring");
            return false;
        }
        k.wptr = value;
        if (k.bus_master && !k.ucode_loads) fault(c, "ring started before the microcode was loaded");
        run(c);
        return true;
    });
    w.on_write(reg::kMicrocodeAddr, [this, c](uint32_t, unsigned, uint32_t value) {
        ctl_[c].ucode_addr = value;
        ctl_[c].ucode_written = 0;
        return true;
    });
    w.on_write(reg::kMicrocodeHigh, [this, c](uint32_t, unsigned, uint32_t value) {
        ctl_[c].ucode_high = value;
        return true;
    });
    w.on_write(reg::kMicrocodeLow, [this, c](uint32_t, unsigned, uint32_t value) {
        Controller& k = ctl_[c];
        if (k.ucode_addr >= kMicrocodeEntries) {
            fault(c, "microcode address past the table");
            return true;
        }
        k.ucode[k.ucode_addr++] = {value, k.ucode_high};
        if (++k.ucode_written == kMicrocodeEntries) ++k.ucode_loads;
        return true;
    });
    // Register mode: writing the size draws the rectangle at the programmed point.
    w.on_write(reg::kDstSize, [this, c](uint32_t, unsigned, uint32_t value) {
        RegisterWindow& r = *ctl_[c].regs;
        uint32_t control = r.peek(reg::kControl);
        Surface s = surface(c, control, true, r.peek(reg::kPitchOffset));
        uint32_t xy = r.peek(reg::kDstXY);
        fill(s, (control >> 16) & 0xFF, static_cast<int32_t>(xy >> 16), static_cast<int32_t>(xy & 0xFFFF),
             static_cast<int32_t>(value >> 16), static_cast<int32_t>(value & 0xFFFF), nullptr, 0, 0);
        return true;
    });
}

void Chip::set_ring(unsigned c, PhysAddr base, uint32_t dwords) {
    Controller& k = ctl_.at(c);
    k.ring = base;
    k.ring_dwords = dwords;
    k.rptr = k.wptr = 0;
}

void Chip::set_bus_master(unsigned c, bool indirect) {
    Controller& k = ctl_.at(c);
    k.bus_master = true;
    k.indirect = indirect;
    run(c);
}

// Register mode: the processor stops fetching and both pointers go back to the ring's start.
void Chip::set_register_mode(unsigned c) {
    Controller& k = ctl_.at(c);
    k.bus_master = k.indirect = false;
    k.rptr = k.wptr = 0;
    k.regs->poke(reg::kReadPtr, 0);
    k.regs->poke(reg::kWritePtr, 0);
}

void Chip::map_system(uint32_t chip_address, void* host, uint32_t bytes) {
    std::erase_if(regions_, [chip_address](const Region& r) { return r.chip == chip_address; });
    regions_.push_back({chip_address, static_cast<uint8_t*>(host), bytes});
}

void Chip::unmap_system(uint32_t chip_address) {
    std::erase_if(regions_, [chip_address](const Region& r) { return r.chip == chip_address; });
}

uint8_t* Chip::host(uint32_t chip_address, uint32_t bytes) {
    for (const Region& r : regions_)
        if (chip_address >= r.chip && uint64_t{chip_address} + bytes <= uint64_t{r.chip} + r.bytes)
            return r.host + (chip_address - r.chip);
    return nullptr;
}

std::vector<uint8_t> Chip::read_surface(uint32_t chip_address, uint32_t pitch, uint32_t width, uint32_t height, uint32_t bpp) {
    std::vector<uint8_t> out(size_t{width} * height * bpp);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* p = host(chip_address + y * pitch, width * bpp);
        if (!p) return {};
        std::memcpy(&out[size_t{y} * width * bpp], p, size_t{width} * bpp);
    }
    return out;
}

scanout::Layers Chip::scanout(uint32_t pitch, scanout::Format format, uint32_t width, uint32_t height) {
    scanout::Layers layers;
    std::span<const uint8_t> memory(vram_->data(), vram_->size());
    // Bit 31 of the start only says when it is taken; the rest is the offset in local memory.
    const uint32_t start = ctl_[0].regs->peek(reg::kDisplayStart0) & 0x7FFFFFF;
    const uint32_t bpp = format == scanout::Format::XRGB32 ? 4 : format == scanout::Format::Palette8 ? 1 : 2;
    if ((ctl_[0].regs->peek(reg::kDisplayCntl) & 0x8000) && (bpp == 2 || bpp == 4)) {
        // A tiled display: the frame as the display reads it, line by line.
        const uint8_t* frame = detiled_display(start, pitch, bpp, width, height);
        layers.primary = scanout::Surface::contiguous(std::span<const uint8_t>(frame, detiled_.size()), 0, pitch, format, width, height);
    } else {
        layers.primary = scanout::Surface::contiguous(memory, start, pitch, format, width, height);
    }
    if (auto o = overlay_layer(memory, format)) layers.overlays.push_back(*o);
    return layers;
}

uint64_t Chip::stamp(unsigned c) const {
    const RegisterWindow& w = *ctl_.at(c).regs;
    return uint64_t{w.peek(reg::kStampHigh)} << 32 | w.peek(reg::kStampLow);
}

void Chip::poll(unsigned c) {
    clock().advance(kPollTime);
    Controller& k = ctl_[c];
    if (k.hold && --k.hold == 0) run(c);
}

void Chip::write_register(unsigned c, uint32_t offset, uint32_t value) {
    if (offset + 4 > reg::kWindowSize) return fault(c, "packet writes register " + hex(offset) + " outside the window");
    ctl_[c].regs->poke(offset, value);
}

void Chip::execute(unsigned c, Packet&& p) {
    Controller& k = ctl_[c];
    if (!keep_packets_) {
        // Not kept: the packet runs where it is and its body's memory serves the next one.
        execute_kept(c, p);
        k.spare_bodies.push_back(std::move(p.body));
        return;
    }
    k.packets.push_back(std::move(p));
    execute_kept(c, k.packets.back());
}

std::vector<uint32_t> Chip::spare_body(unsigned c) {
    std::vector<std::vector<uint32_t>>& spare = ctl_[c].spare_bodies;
    if (spare.empty()) return {};
    std::vector<uint32_t> body = std::move(spare.back());
    spare.pop_back();
    body.clear();
    return body;
}

void Chip::write_registers(unsigned c, uint32_t header, const uint32_t* values, size_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // Bit 15: every value goes to the one register (a table loaded through its port).
        uint32_t offset = (header & 0x3FFF) * 4 + ((header & 0x8000) ? 0 : 4 * i);
        write_register(c, offset, values[i]);
        if (offset == reg::kDstSize) shade(c);
        if (offset == reg::kIndirectCount) run_indirect(c);
        if (offset == 0x1A18) fog_entry(c, values[i]);
    }
}

void Chip::execute_kept(unsigned c, const Packet& q) {
    if (q.type == 0) write_registers(c, q.header, q.body.data(), q.body.size());
    if (q.type == 1) {
        write_register(c, (q.header & 0x7FF) * 4, q.body[0]);
        write_register(c, ((q.header >> 11) & 0x7FF) * 4, q.body[1]);
    }
    if (q.type != 3) return;
    scissors_ = &ctl_[c].scissors;
    if (q.opcode == 0x9A || q.opcode == 0x28) draw(c, q.opcode, q.body);
    if (q.opcode == 0x9C) transparent(c, q.body);
    if (q.opcode == 0x91) paint_rect(c, q.body);
    if (q.opcode == 0x25) draw3d(c, q.body);
    if (model::MoCompEngine::draws(q.opcode)) mocomp_->execute(q.body, *ctl_[c].regs);
    if (q.opcode == 0x96) scale(c, q.body);
    if (q.opcode == 0x94 && q.body.size() == 6) text_setup(c, q.body);
    if (q.opcode == 0x94 && q.body.size() != 6) ((q.body[0] >> 12) & 3) == 3 ? host_colour(c, q.body) : host_mono(c, q.body);
    if (q.opcode == 0x19) glyph(c, q.body);
    if (q.opcode == 0x95) polyline(c, q.body);
    if (q.opcode == 0x98) {
        size_t at = 0;
        ctl_[c].filling = brush_of(c, q.body, false, &at, &ctl_[c].fill);
        if (ctl_[c].filling && at != q.body.size()) fault(c, "fill set-up with rectangles");
    }
    if (q.opcode == 0x1D) spans(c, q.body);
    if (q.opcode == 0x1E) {
        if (q.body.size() != 2) return fault(c, "scissors packet of " + std::to_string(q.body.size()) + " dwords");
        ctl_[c].scissors = scissors_of(q.body[0], q.body[1]);
    }
    scissors_ = nullptr;
}

namespace {
// Dwords of the packet a header starts, header included.
uint32_t packet_words(uint32_t header) {
    uint32_t type = header >> 30;
    return type == 2 ? 1 : type == 1 ? 3 : 2 + ((header >> 16) & 0x3FFF);
}
}  // namespace

// Executes the packets of the indirect buffer the two registers describe; it must hold whole packets
// and lie in memory the engine reaches, and it cannot start another.
void Chip::run_indirect(unsigned c) {
    Controller& k = ctl_[c];
    if (k.in_indirect) return fault(c, "indirect buffer started from an indirect buffer");  // a list's own fault
    if (!k.indirect) return fault(c, "indirect buffer outside indirect bus-master mode");
    uint32_t address = k.regs->peek(reg::kIndirectAddress), count = k.regs->peek(reg::kIndirectCount);
    const uint8_t* p = count <= 0x3FFFFFFF ? host(address, count * 4) : nullptr;
    if (!p) return fault(c, "indirect buffer at " + hex(address) + " of " + std::to_string(count) + " dwords outside memory");
    std::vector<uint32_t> words(count);
    std::memcpy(words.data(), p, size_t{count} * 4);
    ++k.indirect_runs;
    k.in_indirect = true;
    for (uint32_t i = 0; i < count;) {
        Packet q{words[i] >> 30, words[i], 0, spare_body(c), i};
        uint32_t need = packet_words(q.header);
        if (need > count - i) {
            fault(c, "indirect buffer ends inside a packet");
            break;
        }
        if (q.type == 3) q.opcode = (q.header >> 8) & 0xFF;
        if (q.type != 2 && !(q.type == 3 && q.opcode == 0x10)) q.body.assign(words.begin() + i + 1, words.begin() + i + need);
        i += need;
        execute(c, std::move(q));
    }
    k.in_indirect = false;
}

// Executes every whole packet between the read and the write pointer; a held processor waits.
void Chip::run(unsigned c) {
    Controller& k = ctl_[c];
    if (!k.bus_master || !k.ucode_loads || !k.ring_dwords || k.hold) return;
    // A ring in one block of memory is read in place; packets do not move memory on the bus.
    const auto* ring = k.ring_dwords <= 0x3FFFFFFF ? static_cast<const uint32_t*>(bus_.host_of(k.ring, k.ring_dwords * 4)) : nullptr;
    while (k.rptr != k.wptr) {
        uint32_t avail = (k.wptr + k.ring_dwords - k.rptr) % k.ring_dwords;
        uint32_t header = 0;
        if (ring) header = ring[k.rptr];
        else bus_.dma_read(k.ring + PhysAddr{k.rptr} * 4, &header, 4);
        uint32_t need = packet_words(header);
        if (need > avail) break;  // the rest of the packet has not been submitted yet
        if (!keep_packets_ && ring && header >> 30 == 0 && need <= kShortWrite + 1 && k.rptr + need <= k.ring_dwords) {
            // A short run of register writes, not kept, goes from a copy of its values.
            uint32_t values[kShortWrite];
            for (uint32_t i = 1; i < need; ++i) values[i - 1] = ring[k.rptr + i];
            k.rptr = k.rptr + need == k.ring_dwords ? 0 : k.rptr + need;
            write_registers(c, header, values, need - 1);
            continue;
        }
        // Not kept, the run's packets take turns in one packet of the controller's.
        Packet fresh{};
        Packet& p = keep_packets_ ? fresh : k.current;
        p.type = header >> 30, p.header = header, p.opcode = 0, p.at = k.rptr;
        p.body.clear();
        if (p.type == 3) p.opcode = (header >> 8) & 0xFF;
        bool read_body = p.type == 0 || p.type == 1 || (p.type == 3 && p.opcode != 0x10);
        if (read_body && need > 1) p.body.resize(need - 1);
        for (uint32_t i = 1; i < p.body.size() + 1;) {
            // Up to the ring's end in one copy where memory holds it all, else a dword at a time.
            uint32_t at = (k.rptr + i) % k.ring_dwords, n = std::min<uint32_t>(need - i, k.ring_dwords - at);
            const void* run = ring ? ring + at : bus_.host_of(k.ring + PhysAddr{at} * 4, n * 4);
            if (!run) n = 1;
            if (run) std::memcpy(&p.body[i - 1], run, size_t{n} * 4);
            else bus_.dma_read(k.ring + PhysAddr{at} * 4, &p.body[i - 1], 4);
            i += n;
        }
        k.rptr = (k.rptr + need) % k.ring_dwords;
        if (keep_packets_) execute(c, std::move(p));
        else execute_kept(c, p);
    }
    k.regs->poke(reg::kReadPtr, k.rptr);
}

void Chip::fault(unsigned c, const std::string& what) {
    (ctl_[c].in_indirect ? list_faults_ : faults_).push_back(ctl_[c].regs->name() + ": " + what);
}

}  // namespace sim::gastrel
