/*
 * Models the chip as a driver sees it: handlers on the controllers' register windows answer reads
 * and writes, and packets from a ring in memory are decoded and applied. A new write index leads
 * to run, which fetches whole packets and hands them to execute; that writes registers or calls a
 * drawing engine, and a register write may start an indirect list, whose packets go back through
 * execute. Each controller has its own ring and microcode state, while memory, engines and the
 * fault list are shared. Packets are fetched only once a ring is set, microcode is loaded and bus
 * mastering is on. Status reads advance the virtual clock, so a driver's waiting loops come to an
 * end.
 */
#include "sim/cordix/chip.h"

#include <cstring>

#include "sim/chip_model.h"
#include "sim/clock.h"

#include "engine2d.h"
#include "engine3d.h"
#include "memory.h"
#include "sim/capture.h"
#include "sim/mocomp.h"
#include "overlay.h"
#include "subpic.h"

namespace sim::cordix {

constexpr uint32_t kCaptureStart = 0x910;  // 1 runs the capture clock, 4 stops it

using model::hex;

// The order matters: the engines are built on ChipMemory, and the display, overlay and capture
// units need the first controller's window, so memory comes first and the windows are added before
// those units. A layout without controllers throws at the first at(0).
Chip::Chip(Bus& bus, Layout layout) : bus_(bus), ctl_(layout.controllers) {
    vram_ = &bus_.add_window("cordix.vram", layout.video_memory, layout.video_memory_bytes);
    // Faults from memory and the engines carry the plain chip name; those tied to one controller
    // go through fault(), which puts the name of its register window in front instead.
    auto report = [this](const std::string& what) { faults_.push_back("cordix: " + what); };
    memory_ = std::make_unique<ChipMemory>(*vram_, report);
    engine_ = std::make_unique<Engine2D>(*memory_, report);
    engine3d_ = std::make_unique<Engine3D>(*memory_, report);
    mocomp_ = std::make_unique<model::MoCompEngine>(
        [this](uint32_t address, uint32_t bytes) { return memory_->host(address, bytes); },
        [](const RegisterWindow& regs) { return regs.peek(0x679 * 4); },  // the 16-MB window the preamble names
        [](const RegisterWindow& regs) { return regs.peek(0x712 * 4); }, report);
    for (unsigned c = 0; c < ctl_.size(); ++c) {
        // The register windows lie 64 KB apart, so controller 1 starts at layout.registers +
        // 0x10000.
        ctl_[c].regs = &bus_.add_window("cordix.mmr" + std::to_string(c), layout.registers + c * 0x10000u, reg::kWindowSize);
        install(c);
        // These handlers use overlay_, which is created further down; they run on a register
        // access, so it has to exist before the first status read.
        install_vblank(c);
    }
    install_apertures();
    install_display();
    overlay_ = std::make_unique<OverlayUnit>(*ctl_.at(0).regs);
    subpic_ = std::make_unique<SubPictureUnit>(*ctl_.at(0).regs, *memory_);
    RegisterWindow& regs = *ctl_.at(0).regs;
    capture_ = std::make_unique<CaptureUnit>(
        regs, *vram_, CaptureUnit::Chip{[&regs] { return regs.peek(kCaptureStart) == 1; }, [&regs] { return regs.peek(0x148) << 16; }});
    regs.on_write(kCaptureStart, [this](uint32_t, unsigned, uint32_t) {
        capture_->clock_changed();
        return true;
    });
}

Chip::~Chip() = default;

// The apertures belong to the memory controller, reached through the first controller's window;
// a slot takes effect when its info word (the last of its three) is written.
void Chip::install_apertures() {
    RegisterWindow& w = *ctl_.at(0).regs;
    w.on_write(reg::kSurfaceCntl, [this](uint32_t, unsigned, uint32_t value) {
        memory_->write_surface_cntl(value);
        return true;
    });
    for (unsigned i = 0; i < tilereg::kSlots; ++i) {
        uint32_t base = tilereg::kLower + i * tilereg::kStride;
        // base and i are copied into the handler because they are gone when the loop ends; the two
        // words at base are read at the time of the info write, so they must already hold the new
        // slot's values.
        w.on_write(tilereg::kInfo + i * tilereg::kStride, [this, &w, base, i](uint32_t, unsigned, uint32_t value) {
            memory_->write_slot(i, w.peek(base), w.peek(base + 4), value);
            return true;
        });
    }
}

// Vertical blank: the first millisecond of every 60 Hz frame of the virtual clock; a status read
// takes 10 us. Bit 1 of the first pipe's status latches each vertical blank until written with 2.
void Chip::install_vblank(unsigned c) {
    for (uint32_t offset : {reg::kVblankStatus0, reg::kVblankStatus1})
        ctl_[c].regs->on_read(offset, [this, c, offset](uint32_t, unsigned, uint32_t stored) {
            // The read itself costs time; without this a loop that waits for the blank would see
            // the same instant forever.
            clock().advance(10 * kTicksPerUs);
            // A frame lasts about 16.7 ms, so this bit is set for about 6% of the time. While
            // vblank_held_ is set both bits read 0, and a driver waiting for a blank does not get
            // one.
            bool blank = !vblank_held_ && clock().now() % (kTicksPerSecond / 60) < kTicksPerMs;
            bool latched = c == 0 && offset == reg::kVblankStatus0 && !vblank_held_ && overlay_->blank_latched();
            return (stored & ~3u) | (blank ? 1u : 0u) | (latched ? 2u : 0u);
        });
    // The display's position: the line in bits 27-16 (of 525 a frame) and the count of fields shown.
    constexpr uint64_t kField = kTicksPerSecond / 60;
    // Unlike the scan line register, this read does not advance the clock, so two reads in a row
    // can give the same line. Halfway through a field the line is 262 (525 / 2, rounded down).
    ctl_[c].regs->on_read(reg::kCurrentLine, [](uint32_t, unsigned, uint32_t stored) {
        return (stored & 0xF000FFFFu) | static_cast<uint32_t>(clock().now() % kField * 525 / kField) << 16;
    });
    ctl_[c].regs->on_read(reg::kFieldCounter, [](uint32_t, unsigned, uint32_t) {
        return static_cast<uint32_t>(clock().now() / kField);
    });
    // Writing the second pipe's status, or any value without bit 1, leaves the latch as it is.
    ctl_[c].regs->on_write(reg::kVblankStatus0, [this, c](uint32_t, unsigned, uint32_t value) {
        if (c == 0 && (value & 2)) overlay_->clear_blank_latch();
        return false;
    });
}

// The caller gives the primary surface's pitch, format and size; the registers supply only its
// offset. Asking for that offset also applies a waiting one that is due, so this call can change
// the display state.
scanout::Layers Chip::scanout(uint32_t pitch, scanout::Format format, uint32_t width, uint32_t height) {
    scanout::Layers layers;
    std::span<const uint8_t> memory(vram_->data(), vram_->size());
    // Bits above the 27-bit address are the offset's flags (bit 31: taken at the next blank).
    layers.primary = scanout::Surface::contiguous(memory, shown_offset(0) & 0x7FFFFFF, pitch, format, width, height);
    if (auto o = overlay_->layer(memory, format)) {
        // The sub-picture engine mixes into the overlay's video only.
        if (scanout::is_yuv(o->source.format)) o->mix = subpic_->mix(overlay_->ecp_shift());
        layers.overlays.push_back(*o);
    }
    return layers;
}

void Chip::set_overlay_controls(const scanout::ColorControls& controls) { overlay_->set_controls(controls); }
const scanout::ColorControls& Chip::overlay_controls() const { return overlay_->controls(); }
uint32_t Chip::overlay_shown_base() { return overlay_->shown_base(); }
bool Chip::overlay_locked() const { return overlay_->locked(); }
void Chip::set_clock_register(uint32_t index, uint32_t value) { overlay_->set_clock_register(index, value); }
void Chip::set_video_source(unsigned port, VideoSource source) { capture_->set_source(port, std::move(source)); }
// Catching up first makes the count include fields that ended since the last register access.
uint64_t Chip::fields_captured(unsigned port) {
    capture_->catch_up();
    return capture_->fields_captured(port);
}

namespace {
constexpr Ticks kFrame = kTicksPerSecond / 60;
// The number of whole frames since the clock's zero; offset writes are timed by comparing two of
// these numbers.
uint64_t frame_now() { return clock().now() / kFrame; }
}  // namespace

// An offset waits for a later frame than the one it was written in: written during frame 5, it
// shows from frame 6 on. A second write in frame 5 replaces the waiting value, and the first one
// is then never shown.
void Chip::write_display_offset(unsigned pipe, uint32_t value) {
    DisplayOffset& d = display_[pipe];
    shown_offset(pipe);  // an earlier write that is due is shown before this one waits
    d.pending = value;
    d.frame = frame_now();
    d.waiting = true;
}

// Nothing runs at the blank itself; a waiting offset is taken over the first time somebody asks
// after its frame has passed. While vblank_held_ is set it keeps waiting, however many frames go
// by.
uint32_t Chip::shown_offset(unsigned pipe) {
    DisplayOffset& d = display_.at(pipe);
    if (d.waiting && !vblank_held_ && frame_now() > d.frame) {
        d.shown = d.pending;
        d.waiting = false;
    }
    return d.shown;
}

// The display offsets of both pipes sit in the first controller's window; the scan line counts the
// lines of the frame from the start of its vertical blank.
void Chip::install_display() {
    RegisterWindow& w = *ctl_.at(0).regs;
    const uint32_t offsets[2] = {reg::kDisplayOffset0, reg::kDisplayOffset1};
    for (unsigned pipe = 0; pipe < 2; ++pipe) {
        w.on_write(offsets[pipe], [this, pipe](uint32_t, unsigned, uint32_t value) {
            write_display_offset(pipe, value);
            return true;
        });
        // The driver reads back the offset on display, not the last one written, so it can poll
        // for the flip; the 10 us per read let that loop reach the next frame.
        w.on_read(offsets[pipe], [this, pipe](uint32_t, unsigned, uint32_t) {
            clock().advance(10 * kTicksPerUs);
            return shown_offset(pipe);
        });
    }
    // The display's vertical total: the lines of a frame less one.
    w.on_read(reg::kVerticalTotal, [](uint32_t, unsigned, uint32_t stored) { return (stored & ~0x7FFu) | (kFrameLines - 1); });
    w.on_read(reg::kScanLine, [](uint32_t, unsigned, uint32_t stored) {
        clock().advance(10 * kTicksPerUs);
        // The remainder is below kFrame, so the line runs from 0 to kFrameLines - 1 and never
        // passes the vertical total given above.
        uint32_t line = static_cast<uint32_t>((clock().now() % kFrame) * kFrameLines / kFrame);
        return (stored & ~0x0FFF0000u) | line << 16;
    });
}

void Chip::map_system(uint32_t chip_address, void* host, uint32_t bytes) {
    memory_->map_system(chip_address, static_cast<uint8_t*>(host), bytes);
}

void Chip::unmap_system(void* host) { memory_->unmap_system(static_cast<uint8_t*>(host)); }

// Returns the pixels packed without pitch padding. They are looked up one at a time because
// neighbours in a tiled surface need not lie together in memory. If one pixel has no memory behind
// it the result is empty, so a caller never gets a partly filled image.
std::vector<uint8_t> Chip::read_surface(uint32_t chip_address, uint32_t pitch, uint32_t tiling, uint32_t width,
                                        uint32_t height, uint32_t bpp) {
    std::vector<uint8_t> out(size_t{width} * height * bpp);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = memory_->pixel(chip_address, pitch, tiling, x * bpp, y, bpp);
            if (!p) return {};
            // For width 4 and 2 bytes a pixel, pixel (1, 2) lands at byte (2 * 4 + 1) * 2 = 18.
            std::copy(p, p + bpp, &out[(size_t{y} * width + x) * bpp]);
        }
    return out;
}

Cursor Chip::cursor(unsigned pipe) const {
    const RegisterWindow& w = *ctl_.at(0).regs;
    // Bits 22-20 of the pipe's own control register are passed on: 0x50 for pipe 0, 0x3F8 for any
    // other.
    return model::cursor(w, pipe, (w.peek(pipe ? 0x3F8 : 0x50) >> 20) & 7);
}

std::vector<uint32_t> Chip::cursor_image(unsigned pipe) {
    return model::cursor_image(*ctl_.at(0).regs, pipe, cursor(pipe),
                               [this](uint32_t a, uint32_t n) -> const uint8_t* { return memory_->host(a, n); });
}

// Sums the 2D and 3D engines only; work of the MoComp engine is counted by macroblocks_decoded.
unsigned Chip::packets_drawn() const { return engine_->packets_drawn() + engine3d_->packets_drawn(); }
uint64_t Chip::pixels_written() const { return engine_->pixels_written() + engine3d_->pixels_written(); }
std::vector<uint8_t>& Chip::z_mask() { return engine3d_->z_mask(); }
unsigned Chip::z_decompressions() const { return engine3d_->decompressions(); }
size_t Chip::z_cleared_blocks() const { return engine3d_->cleared_blocks(); }
void Chip::set_family(uint32_t family) { engine3d_->set_family(family); }
bool Chip::apertures_on() const { return memory_->apertures_on(); }
unsigned Chip::macroblocks_decoded() const { return mocomp_->macroblocks(); }

int Chip::controller_of(const void* host) const { return model::controller_of(ctl_, host); }

void Chip::install(unsigned c) {
    RegisterWindow& w = *ctl_[c].regs;
    // The poll comes first because it may end a hold and run the ring; the value returned is the
    // live index after that, not the word stored in the window.
    w.on_read(reg::kReadIndex, [this, c](uint32_t, unsigned, uint32_t) {
        poll(c);
        return ctl_[c].rptr;
    });
    w.on_read(reg::kEngineStatus, [this, c](uint32_t, unsigned, uint32_t stored) {
        poll(c);
        const Controller& k = ctl_[c];
        // A hold shows as busy only when it really stops the ring: packets are outstanding,
        // fetching is on and no read-index writeback is set. With a writeback, run ignores the
        // hold, and so does this test.
        bool busy = k.hung || (k.hold > 0 && !k.wb_rptr && fetching(c) && k.rptr != k.wptr);
        return (stored & ~kEngineBusy) | (busy ? kEngineBusy : 0);
    });
    w.on_write(reg::kReadIndex, [this, c](uint32_t, unsigned, uint32_t) {
        fault(c, "driver wrote the read index");
        return false;
    });
    w.on_write(reg::kWriteIndex, [this, c](uint32_t, unsigned, uint32_t value) {
        Controller& k = ctl_[c];
        // Valid indices are 0 to ring_dwords - 1, so a value equal to the size is refused too.
        // With no ring set there is no limit to check against.
        if (k.ring_dwords && value >= k.ring_dwords) {
            fault(c, "write index " + hex(value) + " beyond the ring of " + hex(k.ring_dwords) + " dwords");
            return false;
        }
        // Stored before run, which stops at this index. If bus mastering is still off, the index
        // is kept and set_bus_master runs the ring up to it.
        k.wptr = value;
        if (k.bus_master && !microcode_loaded(c)) fault(c, "ring kicked before the microcode was loaded");
        run(c);
        return true;
    });
    w.on_write(reg::kMicrocodeCntl, [this, c](uint32_t, unsigned, uint32_t value) {
        ctl_[c].ucode_open = value == kMicrocodeEnable;
        return true;
    });
    w.on_write(reg::kMicrocodeAddr, [this, c](uint32_t, unsigned, uint32_t value) {
        Controller& k = ctl_[c];
        k.ucode_addr = value;
        // A new address starts a new count, so entries written before it do not add to a complete
        // load.
        k.ucode_written = 0;
        return true;
    });
    w.on_write(reg::kMicrocodeDataHigh, [this, c](uint32_t, unsigned, uint32_t value) {
        // Only latched here; the write of the low word stores the pair and moves to the next
        // entry, so the high word has to come first.
        ctl_[c].ucode_high = value;
        return true;
    });
    w.on_write(reg::kMicrocodeDataLow, [this, c](uint32_t, unsigned, uint32_t value) {
        Controller& k = ctl_[c];
        if (!k.ucode_open) {
            fault(c, "microcode data written without the microcode engine enabled");
            return true;
        }
        if (k.ucode_addr >= kMicrocodeEntries) {
            fault(c, "microcode address " + hex(k.ucode_addr) + " past the table");
            return true;
        }
        k.ucode[k.ucode_addr++] = {k.ucode_high, value};
        // A load counts once a full table has been written after one address write. Starting at
        // entry n above 0 leaves room for only kMicrocodeEntries - n entries before the address
        // check refuses more, so such a load never completes.
        if (++k.ucode_written == kMicrocodeEntries) ++k.ucode_loads;
        return true;
    });
}

// base is a bus address and the size is in dwords. Both indices go back to 0, as an old index
// could lie outside the new ring; a size of 0 turns fetching off, which is how clear_ring works.
void Chip::set_ring(unsigned c, PhysAddr base, uint32_t dwords) {
    Controller& k = ctl_.at(c);
    k.ring = base;
    k.ring_dwords = dwords;
    k.rptr = k.wptr = 0;
}

void Chip::clear_ring(unsigned c) { set_ring(c, 0, 0); }

void Chip::set_bus_master(unsigned c, bool indirect) {
    Controller& k = ctl_.at(c);
    k.bus_master = true;
    k.indirect = indirect;
    // The write index may have moved while bus mastering was off; this executes what has collected
    // since.
    run(c);
}

void Chip::set_pio(unsigned c) {
    Controller& k = ctl_.at(c);
    k.bus_master = false;
    k.indirect = false;
    k.rptr = k.wptr = 0;
    k.regs->poke(reg::kReadIndex, 0);
    k.regs->poke(reg::kWriteIndex, 0);
}

void Chip::set_read_index_writeback(unsigned c, std::optional<PhysAddr> where) {
    ctl_.at(c).wb_rptr = where;
    // The current index is written at once, so the driver's copy is valid before the next packet
    // runs.
    if (where) bus_.dma_write(*where, &ctl_[c].rptr, 4);
}

void Chip::set_timestamp_writeback(unsigned c, std::optional<PhysAddr> where) { ctl_.at(c).wb_stamps = where; }

// A count of 0 means not held, so a request for 0 polls is raised to 1.
void Chip::hold(unsigned c, uint32_t polls) { ctl_.at(c).hold = polls ? polls : 1; }

// Clears a hang as well as a hold, then executes what was queued in the meantime.
void Chip::release(unsigned c) {
    ctl_.at(c).hold = 0;
    ctl_.at(c).hung = false;
    run(c);
}

bool Chip::fetching(unsigned c) const {
    const Controller& k = ctl_.at(c);
    return k.bus_master && k.ucode_loads > 0 && k.ring_dwords > 0;
}

uint64_t Chip::retired_stamp(unsigned c) const {
    const RegisterWindow& w = *ctl_.at(c).regs;
    return uint64_t{w.peek(reg::kRetiredHigh)} << 32 | w.peek(reg::kRetiredLow);
}

uint64_t Chip::consumed_stamp(unsigned c) const {
    const RegisterWindow& w = *ctl_.at(c).regs;
    return uint64_t{w.peek(reg::kConsumedHigh)} << 32 | w.peek(reg::kConsumedLow);
}

// Called on reads of the read index and the engine status. Each call takes poll_time_ and counts a
// hold down by one: after hold(c, 3) the first two polls only count, and the third runs the ring.
void Chip::poll(unsigned c) {
    Controller& k = ctl_[c];
    ++k.polls;
    clock().advance(poll_time_);
    if (k.hold == 0) return;
    if (--k.hold == 0) {
        if (k.polls >= kHoldLimit) fault(c, "command processor held past the poll limit; released");
        run(c);
    }
}

bool Chip::fetch(Controller& k, uint32_t index, uint32_t& word) {
    // The index wraps, so a packet may cross the end of the ring: with 16 dwords, word 16 is read
    // from slot 0. ring_dwords must not be 0; run makes sure of that through fetching.
    return bus_.dma_read(k.ring + PhysAddr{index % k.ring_dwords} * 4, &word, 4);
}

void Chip::write_register(unsigned c, uint32_t offset, uint32_t value) {
    Controller& k = ctl_[c];
    if (offset + 4 > k.regs->size()) {
        faults_.push_back(k.regs->name() + ": packet writes register " + hex(offset) + " outside the window");
        return;
    }
    // Stored before anything below acts on it, because the engines and the indirect start take
    // their parameters from the window.
    k.regs->poke(offset, value);
    // An offset set by a packet waits for the next frame just like one written by the driver.
    if (c == 0 && (offset == reg::kDisplayOffset0 || offset == reg::kDisplayOffset1))
        write_display_offset(offset == reg::kDisplayOffset0 ? 0 : 1, value);
    if (Engine2D::host_register(offset)) engine_->host_write(offset, value, *k.regs);
    if (Engine3D::host_register(offset)) engine3d_->host_write(offset, value);
    // Each stamp word lands as far from the writeback address as its register lies from
    // kRetiredLow, so memory mirrors the register layout.
    if (k.wb_stamps && offset >= reg::kRetiredLow && offset <= reg::kConsumedHigh)
        bus_.dma_write(*k.wb_stamps + (offset - reg::kRetiredLow), &value, 4);
    // The size write starts the list, so the address register must be written before it.
    if (offset == reg::kIndirectDwords) run_indirect(c, k.regs->peek(reg::kIndirectAddress), value);
}

// Logs a decoded packet (before the packets of an indirect list it starts) and applies what it does.
void Chip::execute(unsigned c, Packet&& p) {
    ctl_[c].packets.push_back(p);
    // Bit 15 of a type-0 header writes every word to the one register.
    const bool one = p.type == 0 && (p.header & 0x8000);
    // Three words from 0x15C0 go to 0x15C0, 0x15C4 and 0x15C8; with bit 15 set all of them go to
    // the first register, as a run of pixels for 0x17C0 needs.
    if (p.type == 0)
        for (uint32_t i = 0; i < p.body.size(); ++i) write_register(c, p.first_register + (one ? 0 : 4 * i), p.body[i]);
    if (p.type == 3 && Engine2D::draws(p.opcode)) engine_->execute(p.opcode, p.body, *ctl_[c].regs);
    if (p.type == 3 && Engine3D::draws(p.opcode)) engine3d_->execute(p.opcode, p.body, *ctl_[c].regs);
    if (p.type == 3 && model::MoCompEngine::draws(p.opcode)) mocomp_->execute(p.body, *ctl_[c].regs);
    // The 3D engine is told the last register the packet wrote, or ~0 if it wrote none; type-2
    // packets, single words that do nothing, are left out.
    if (p.type != 2)
        engine3d_->after_packet(p.type == 0 && !p.body.empty() ? p.first_register + (one ? 0 : 4 * uint32_t(p.body.size() - 1)) : ~0u);
}

// An indirect list: fetched from the bus in one piece and executed packet by packet; it may not
// start another list.
void Chip::run_indirect(unsigned c, PhysAddr address, uint32_t dwords) {
    // in_indirect_ belongs to the chip, not to a controller, and refusing here also bounds the
    // recursion from execute through write_register back to this method.
    if (in_indirect_) return fault(c, "indirect list started from an indirect list");
    std::vector<uint32_t> words(dwords);
    // The whole list is copied before its first packet runs, so a packet that draws over the
    // list's memory does not change what is executed.
    if (dwords && !bus_.dma_read(address, words.data(), dwords * 4)) return fault(c, "indirect list at " + hex(static_cast<uint32_t>(address)) + " unreadable");
    in_indirect_ = true;
    for (uint32_t at = 0; at < dwords;) {
        uint32_t header = words[at];
        Packet p{header >> 30, header, 0, 0, {}, at, true};
        // The count field holds the body length less one: a field of 1 means two body words, three
        // with the header.
        uint32_t need = p.type == 2 ? 1 : 2 + ((header >> 16) & 0x3FFF);
        // A list has a fixed length, so a packet that overruns it is a fault here, while in the
        // ring it waits for more words. Packets before the break have already been executed.
        if (p.type == 1 || at + need > dwords) {
            fault(c, "indirect list breaks off at word " + hex(at));
            break;
        }
        if (p.type == 3) p.opcode = (header >> 8) & 0xFF;
        if (p.type == 0) p.first_register = (header & 0x7FFF) * 4;
        if (p.type == 0 || (p.type == 3 && p.opcode != 0x10)) p.body.assign(words.begin() + at + 1, words.begin() + at + need);
        execute(c, std::move(p));
        at += need;
    }
    in_indirect_ = false;
}

// Executes every whole packet between the read and the write index.
void Chip::run(unsigned c) {
    Controller& k = ctl_[c];
    // A hold stops the ring only while no read-index writeback is set; a hang stops it in either
    // case.
    if (!fetching(c) || k.hung || (k.hold > 0 && !k.wb_rptr)) return;
    while (k.rptr != k.wptr) {
        // Words ready to read, across the wrap: in a ring of 16 with read index 14 and write index
        // 2, (2 + 16 - 14) % 16 = 4.
        uint32_t avail = (k.wptr + k.ring_dwords - k.rptr) % k.ring_dwords;
        uint32_t header = 0;
        if (!fetch(k, k.rptr, header)) {
            fault(c, "ring at " + hex(k.rptr) + " unreadable");
            break;
        }
        Packet p{header >> 30, header, 0, 0, {}, k.rptr};
        uint32_t count = ((header >> 16) & 0x3FFF) + 1;
        uint32_t need = 1;
        switch (p.type) {
        case 0:
        case 3: need = 1 + count; break;
        case 2: break;
        default:
            fault(c, "type-1 packet " + hex(header) + " at " + hex(k.rptr));
            k.rptr = k.wptr;  // the stream is lost; resynchronise at the write index
            continue;
        }
        // The read index stays on the header, so the next run decodes this packet again from its
        // start.
        if (need > avail) break;  // the rest of this packet has not been committed yet
        if (p.type == 3) p.opcode = (header >> 8) & 0xFF;
        // The body of opcode 0x10 is stepped over without being read, and the packet is logged
        // with an empty body.
        bool read_body = p.type == 0 || (p.type == 3 && p.opcode != 0x10);
        for (uint32_t i = 1; read_body && i < need; ++i) {
            uint32_t w = 0;
            fetch(k, k.rptr + i, w);
            p.body.push_back(w);
        }
        if (p.type == 0) p.first_register = (header & 0x7FFF) * 4;
        k.rptr = (k.rptr + need) % k.ring_dwords;
        execute(c, std::move(p));
    }
    // Published once after the loop, also when it stopped early, so the driver sees the index past
    // the last packet that was executed.
    k.regs->poke(reg::kReadIndex, k.rptr);
    if (k.wb_rptr) bus_.dma_write(*k.wb_rptr, &k.rptr, 4);
}

void Chip::fault(unsigned c, const std::string& what) {
    faults_.push_back(ctl_[c].regs->name() + ": " + what);
}

}  // namespace sim::cordix
