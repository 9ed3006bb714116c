// Model of a cordix-family graphics chip: one register window per display controller, the local video
// memory, and per controller a command processor that fetches PM4 packets from its ring when the write
// index register is written. The miniport stand-in drives the controls a real miniport reaches
// (engine reset, ring placement, bus-master and PIO mode, write-back addresses); tests inspect the
// decoded packets and may hold a processor to make the driver wait. Each poll of a processor's read
// index or status takes kPollTime of virtual time (set_poll_time changes it).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/capture.h"
#include "sim/bus.h"
#include "sim/chip_model.h"
#include "sim/clock.h"
#include "sim/scanout.h"

namespace sim::model {
class MoCompEngine;
}

namespace sim::cordix {

// Register offsets in a controller's window.
namespace reg {
constexpr uint32_t kEventSource = 0x0024;     // bits 0-3 and 16-19: sources of a bit-0 status event
constexpr uint32_t kStatusEvents = 0x0028;    // bits 0, 1 pending events (cleared by writing them 0), 4 idle
constexpr uint32_t kCursorState = 0x0050;     // bits 0-1: double scan, interlace (the cursor is unusable)
constexpr uint32_t kVblankStatus0 = 0x005C;   // bit 0: the first pipe is in vertical blank
constexpr uint32_t kVblankStatus1 = 0x03FC;   // the same for the second pipe
constexpr uint32_t kVerticalTotal = 0x0208;   // bits 10-0: lines of a frame less one
constexpr uint32_t kCurrentLine = 0x0210;     // bits 27-16: the line the display is on
constexpr uint32_t kFieldCounter = 0x0214;    // fields shown
constexpr uint32_t kScanLine = 0x0210;       // bits 27-16: the line the first pipe is showing
constexpr uint32_t kDisplayOffset0 = 0x0224;  // taken at the next vertical blank, read back once shown
constexpr uint32_t kCrtcGenCntl = 0x0228;
constexpr uint32_t kDisplayOffset1 = 0x0324;
constexpr uint32_t kVerticalState = 0x0290;   // bits 11-0 vertical factor, bit 25 a mode flag
constexpr uint32_t kReadIndex = 0x0710;       // read only for the driver
constexpr uint32_t kWriteIndex = 0x0714;
constexpr uint32_t kIndirectAddress = 0x0738;  // bus address of an indirect list
constexpr uint32_t kIndirectDwords = 0x073C;   // its length; writing it runs the list
constexpr uint32_t kMicrocodeCntl = 0x07D0;
constexpr uint32_t kMicrocodeAddr = 0x07D4;
constexpr uint32_t kMicrocodeDataHigh = 0x07DC;
constexpr uint32_t kMicrocodeDataLow = 0x07E0;
constexpr uint32_t kSurfaceCntl = 0x0B00;     // bit 8: tiling apertures off (slots at 0xB04 + 16 i)
constexpr uint32_t kEngineStatus = 0x0E40;    // bit 31 busy
constexpr uint32_t kRetiredLow = 0x15E0;
constexpr uint32_t kRetiredHigh = 0x15E4;
constexpr uint32_t kConsumedLow = 0x15E8;
constexpr uint32_t kConsumedHigh = 0x15EC;
constexpr uint32_t kWindowSize = 0x4000;
}  // namespace reg

constexpr uint32_t kEngineBusy = 0x80000000u;
constexpr unsigned kMicrocodeEntries = 256;
constexpr uint32_t kMicrocodeEnable = 0x401F0000u;

// One packet as the command processor decoded it.
struct Packet {
    unsigned type;               // 0, 2 or 3
    uint32_t header;
    uint32_t opcode;             // type 3: bits 15-8 of the header
    uint32_t first_register;     // type 0: byte offset of the first register written
    std::vector<uint32_t> body;  // data words (type 0) or body words (type 3; empty for a no-op)
    uint32_t at;                 // ring index of the header, or word index in an indirect list
    bool indirect = false;       // fetched from an indirect list
};

class ChipMemory;
class OverlayUnit;
class SubPictureUnit;
using sim::VideoSource;

class Engine2D;
class Engine3D;

// The hardware cursor (sim/chip_model.h); display control bits 22-20 hold its image format.
using model::Cursor;
using model::kCursorInverted;

class Chip {
public:
    struct Layout {
        PhysAddr registers = 0xE0000000;       // controller n at registers + n * 0x10000
        PhysAddr video_memory = 0xD0000000;
        uint32_t video_memory_bytes = 8u << 20;
        unsigned controllers = 2;
    };

    explicit Chip(Bus& bus) : Chip(bus, Layout{}) {}
    Chip(Bus& bus, Layout layout);
    ~Chip();
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    unsigned controllers() const { return static_cast<unsigned>(ctl_.size()); }
    RegisterWindow& registers(unsigned c) { return *ctl_.at(c).regs; }
    RegisterWindow& video_memory() { return *vram_; }
    // Which controller a host address of a register window belongs to (-1: none).
    int controller_of(const void* host) const;

    // ---- controls the miniport reaches
    // The drawing-engine reset: the engine is idle afterwards; the processors keep their mode.
    void reset_engine() { ++engine_resets_; }
    unsigned engine_resets() const { return engine_resets_; }
    void set_ring(unsigned c, PhysAddr base, uint32_t dwords);
    void clear_ring(unsigned c);
    // Bus-master mode: the processor fetches from its ring (it needs its microcode first).
    void set_bus_master(unsigned c, bool indirect);
    // Programmed I/O mode: the processor stops fetching and both indexes go back to 0.
    void set_pio(unsigned c);
    void set_read_index_writeback(unsigned c, std::optional<PhysAddr> where);
    void set_timestamp_writeback(unsigned c, std::optional<PhysAddr> where);
    // System memory placed in the chip's address space (local video memory lies at 0).
    void map_system(uint32_t chip_address, void* host, uint32_t bytes);
    void unmap_system(void* host);

    // ---- test side
    // Holds the processor for `polls` reads of its read index or status (forever when omitted; a
    // hold that outlasts kHoldLimit polls is released with a report, so no wait hangs). A driver that
    // waits on written-back memory never polls, so a hold has no effect while read-index write-back is on.
    void hold(unsigned c, uint32_t polls = kHoldLimit);
    // The processor stops answering until released: its read index stays put and its engine reads
    // busy, whether or not write-back is on.
    void hang(unsigned c) { ctl_.at(c).hung = true; }
    // A display that never reaches vertical blank (each status read still lets 10 us pass).
    void hold_vblank(bool held) { vblank_held_ = held; }
    // The display offset a pipe shows: a written offset takes effect at the next vertical blank.
    uint32_t shown_offset(unsigned pipe);
    // Frames of the virtual clock: 60 a second, the first millisecond of each in vertical blank,
    // kFrameLines lines a frame.
    static constexpr uint32_t kFrameLines = 1000;
    void release(unsigned c);
    bool held(unsigned c) const { return ctl_.at(c).hold > 0; }
    static constexpr uint32_t kHoldLimit = 100000;
    static constexpr Ticks kPollTime = 10 * kTicksPerUs;
    void set_poll_time(Ticks t) { poll_time_ = t; }

    bool fetching(unsigned c) const;  // in bus-master mode with its microcode loaded
    bool indirect(unsigned c) const { return ctl_.at(c).indirect; }
    uint32_t read_index(unsigned c) const { return ctl_.at(c).rptr; }
    uint32_t write_index(unsigned c) const { return ctl_.at(c).wptr; }
    uint32_t ring_dwords(unsigned c) const { return ctl_.at(c).ring_dwords; }
    uint32_t polls(unsigned c) const { return ctl_.at(c).polls; }
    uint64_t retired_stamp(unsigned c) const;
    uint64_t consumed_stamp(unsigned c) const;
    const std::vector<Packet>& packets(unsigned c) const { return ctl_.at(c).packets; }
    void clear_packets(unsigned c) { ctl_.at(c).packets.clear(); }
    // Words of the microcode as loaded ({high, low} per entry) and how many full loads were made.
    const std::array<std::array<uint32_t, 2>, kMicrocodeEntries>& microcode(unsigned c) const { return ctl_.at(c).ucode; }
    unsigned microcode_loads(unsigned c) const { return ctl_.at(c).ucode_loads; }
    bool microcode_loaded(unsigned c) const { return ctl_.at(c).ucode_loads > 0; }
    // Pixels of a surface as the chip reads it (a tiled one through its tiles; `tiling` bit 0 macro,
    // bit 1 micro): `bpp` bytes a pixel, rows of width x bpp bytes; empty when the surface is not in memory.
    std::vector<uint8_t> read_surface(uint32_t chip_address, uint32_t pitch, uint32_t tiling, uint32_t width,
                                      uint32_t height, uint32_t bpp);
    Cursor cursor(unsigned pipe) const;
    // The shown part of the cursor as ARGB, 64 x 64 from the shown part's top left (0 transparent,
    // monochrome pixels in the colour registers' colours or kCursorInverted).
    std::vector<uint32_t> cursor_image(unsigned pipe);
    unsigned packets_drawn() const;   // drawing packets the 2D engine executed
    uint64_t pixels_written() const;
    // The Z unit's side memory of compressed Z buffers (engine3d.h) and its decompression passes.
    std::vector<uint8_t>& z_mask();
    unsigned z_decompressions() const;
    // Z-mask blocks a fast clear left reading as its value, not yet written out.
    size_t z_cleared_blocks() const;
    // The chip family the board is strapped as (the miniport reports it); the Z unit's mask layout follows it.
    void set_family(uint32_t family);
    bool apertures_on() const;
    // Macroblocks the motion-compensation engine reconstructed.
    unsigned macroblocks_decoded() const;
    // ---- the overlay and the shown frame
    // What the display shows: the first pipe's primary (`pitch`, `format`, `width` x `height` from
    // its shown offset) and the overlay as the registers the hardware took describe it, with the
    // sub-picture engine's mix into its video.
    scanout::Layers scanout(uint32_t pitch, scanout::Format format, uint32_t width, uint32_t height);
    // The colour controls the miniport programs into the overlay's colour conversion.
    void set_overlay_controls(const scanout::ColorControls& controls);
    const scanout::ColorControls& overlay_controls() const;
    // The video-memory offset of the buffer the overlay shows (0 while hidden counts as none).
    uint32_t overlay_shown_base();
    bool overlay_locked() const;
    // A register of the clock chip behind the index and data pair at 0x08 and 0x0C.
    void set_clock_register(uint32_t index, uint32_t value);
    // ---- the video ports: what their sources send, and the fields captured so far
    void set_video_source(unsigned port, VideoSource source);
    uint64_t fields_captured(unsigned port);
    // Problems the processor met (bad packets, writes while the ring is unusable), in order.
    const std::vector<std::string>& faults() const { return faults_; }
    void clear_faults() { faults_.clear(); }

private:
    struct Controller {
        RegisterWindow* regs = nullptr;
        PhysAddr ring = 0;
        uint32_t ring_dwords = 0;
        uint32_t rptr = 0, wptr = 0;
        bool bus_master = false, indirect = false;
        std::array<std::array<uint32_t, 2>, kMicrocodeEntries> ucode{};
        uint32_t ucode_addr = 0, ucode_high = 0, ucode_written = 0;
        bool ucode_open = false;
        unsigned ucode_loads = 0;
        uint32_t hold = 0, polls = 0;
        bool hung = false;
        std::optional<PhysAddr> wb_rptr, wb_stamps;
        std::vector<Packet> packets;
    };

    void install(unsigned c);
    void install_apertures();
    void install_vblank(unsigned c);
    void install_display();
    void poll(unsigned c);
    void run(unsigned c);
    bool fetch(Controller& k, uint32_t index, uint32_t& word);
    void execute(unsigned c, Packet&& p);
    void run_indirect(unsigned c, PhysAddr address, uint32_t dwords);
    void write_register(unsigned c, uint32_t offset, uint32_t value);
    void fault(unsigned c, const std::string& what);

    Bus& bus_;
    RegisterWindow* vram_;
    std::vector<Controller> ctl_;
    std::vector<std::string> faults_;
    unsigned engine_resets_ = 0;
    std::unique_ptr<ChipMemory> memory_;
    std::unique_ptr<Engine2D> engine_;
    std::unique_ptr<Engine3D> engine3d_;
    std::unique_ptr<OverlayUnit> overlay_;
    std::unique_ptr<SubPictureUnit> subpic_;
    std::unique_ptr<sim::CaptureUnit> capture_;
    std::unique_ptr<model::MoCompEngine> mocomp_;
    bool in_indirect_ = false;
    bool vblank_held_ = false;
    Ticks poll_time_ = kPollTime;
    struct DisplayOffset {
        uint32_t shown = 0, pending = 0;
        uint64_t frame = 0;  // the frame the pending offset was written in
        bool waiting = false;
    };
    std::array<DisplayOffset, 2> display_{};
    void write_display_offset(unsigned pipe, uint32_t value);
};

}  // namespace sim::cordix
