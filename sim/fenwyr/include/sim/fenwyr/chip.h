// Model of a Corvid-family graphics chip, as fenwyr drives it: a register window (the engine status
// with its FIFO count and idle pattern, the VGA ports mirrored at 0x8000 with the retrace bit on the
// virtual clock, the sequencer and CRT-controller index files, the DAC, the engine registers), a
// command FIFO window that records and decodes every dword written to it, and a 2D engine that runs
// the decoded rectangle commands on the chip's video memory. The model executes a command as soon
// as its last dword arrives; the FIFO count is bookkeeping that drains as the status is polled. The
// engine's commands: rectangles (0x48-0x4B: fills, copies with or without a source key, host and monochrome transfers, patterns),
// Bresenham lines (0x58) and glyph expansion (0x63, 0x67 with the glyph's origin and a clip). A
// tiled primary (its descriptor's tiling bits) is drawn, read and shown in aperture slot 0's layout.
// The streams engine shows its overlay window over the primary on the frame. Draw packets (headers
// 0x80 to 0x87) go to the 3D engine (engine3d.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/scanout.h"

namespace sim::fenwyr {

// Register window offsets, as the chip decodes them.
namespace reg {
constexpr uint32_t kMiniportInfo = 0x48C0C;
constexpr uint32_t kMemoryTiming = 0x48C10;
constexpr uint32_t kTopReserve = 0x48C14;
constexpr uint32_t kMemoryControl = 0x48C18;
constexpr uint32_t kTile0 = 0x48C40;
constexpr uint32_t kStatus = 0x48C60;      // bits 20-0 FIFO entries, 24-21 and 26 engine idle
constexpr uint32_t kLastTag = 0x48C64;     // the last event tag the engine passed
constexpr uint32_t kClipA = 0x8128;
constexpr uint32_t kClipB = 0x812C;
constexpr uint32_t kScreenOffset = 0x8168;
constexpr uint32_t kScreenDesc = 0x816C;  // bits 23-16 bits per pixel of the screen
constexpr uint32_t kFullScreen = 0x81C8;
constexpr uint32_t kPrimaryStart = 0x81C0;  // where the display reads the primary
constexpr uint32_t kEngineControl = 0x850C;
constexpr uint32_t kVga = 0x8000;
constexpr uint32_t kSeqIndex = kVga + 0x3C4, kSeqData = kVga + 0x3C5;
constexpr uint32_t kDacReadIndex = kVga + 0x3C7, kDacWriteIndex = kVga + 0x3C8, kDacData = kVga + 0x3C9;
constexpr uint32_t kCrtcIndex = kVga + 0x3D4, kCrtcData = kVga + 0x3D5;
constexpr uint32_t kInputStatus = kVga + 0x3DA;  // bit 3 vertical retrace
constexpr uint32_t kWindowSize = 0x50000;
}  // namespace reg

// Engine registers loaded through the FIFO (0x960100rr).
namespace engine {
constexpr uint32_t kScreenStride = 0xB2;  // bits 12-0 the screen's stride in bytes
constexpr uint32_t kDrawControl = 0xBB;
constexpr uint32_t kPrimaryStart0 = 0xB0, kPrimaryStart1 = 0xB1;
}  // namespace engine

constexpr uint32_t kIdleBits = 0x5E00000;
constexpr uint32_t kStartMask = 0x1FFFFFF, kSecondBuffer = 0x2000000;
constexpr uint32_t kBusyBits = 0x1E00000;
constexpr uint32_t kFifoWindowBytes = 0x10000;

// One command as the engine decoded it: its words in order and the window offset of the first.
struct Command {
    uint32_t at;
    std::vector<uint32_t> words;
    uint32_t header() const { return words.empty() ? 0 : words[0]; }
};

class Chip {
public:
    struct Layout {
        PhysAddr registers = 0xE8000000;
        PhysAddr fifo = 0xE9000000;
        PhysAddr video_memory = 0xD8000000;
        uint32_t video_memory_bytes = 8u << 20;
        PhysAddr aperture = 0xC0000000;  // the tiled primary, as aperture slot 0 shows it
        PhysAddr slot_windows = 0xC2000000;  // aperture slots 1 to 5, 16 MB each
    };
    explicit Chip(Bus& bus) : Chip(bus, Layout{}) {}
    Chip(Bus& bus, Layout layout);
    ~Chip();
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    RegisterWindow& registers() { return *regs_; }
    RegisterWindow& fifo() { return *fifo_; }
    RegisterWindow& video_memory() { return *vram_; }
    // The tiled primary: the model keeps it as aperture slot 0 shows it, lines at the stride of the
    // tile register; the linear view of video memory does not show it.
    RegisterWindow& aperture() { return *aperture_; }
    static constexpr uint32_t kApertureBytes = 16u << 20;
    // Aperture slots 1 to 5 as the driver's views show them: the surface their slot register names,
    // untiled (the layout and when the model moves the bytes: src/tiles.h).
    RegisterWindow& slot_window(unsigned slot);
    static constexpr unsigned kSlots = 6;
    // A chip of the newer kind: its slot registers take the layout of 2 KB units.
    void set_newer_slots(bool on) { newer_slots_ = on; }
    uint8_t* vram() { return vram_->data(); }
    // Non-local memory as the engine reaches it by device address: the bytes there, or null when
    // `bytes` from `device` are not all in one block. The miniport that holds the heap answers.
    using NonLocalReader = std::function<const uint8_t*(uint32_t device, uint32_t bytes)>;
    void set_nonlocal_reader(NonLocalReader reader);

    // ---- the FIFO and the engine
    uint32_t occupied() const { return occupied_; }
    // Status polls drain this many entries each (the engine's pace).
    void set_drain(uint32_t entries) { drain_ = entries; }
    // The engine stops consuming for `polls` status reads (all of them when omitted); it never
    // becomes idle meanwhile. hang(): until released.
    void hold(uint32_t polls);
    void hang() { hung_ = true; }
    void release() { hold_ = 0, hung_ = false; }
    uint32_t status_polls() const { return polls_; }
    // Extra status bits the idle test must ignore (bit 25, bits 27-31).
    void set_status_noise(uint32_t bits) { noise_ = bits; }
    // Sets the FIFO count as if that many entries were waiting.
    void set_occupied(uint32_t entries) { occupied_ = entries; }

    // Every dword written to the FIFO window, in order, and the commands decoded from them.
    const std::vector<uint32_t>& words() const { return words_; }
    const std::vector<Command>& commands() const { return commands_; }
    void clear_commands() { words_.clear(), commands_.clear(); }
    uint32_t engine_register(uint32_t r) const;
    uint16_t last_tag() const { return last_tag_; }

    // ---- the display
    uint8_t seq(uint8_t index) const { return seq_[index]; }
    uint8_t crtc(uint8_t index) const { return crtc_[index]; }
    // The board's side of a register: hot-key events, strap bits.
    void set_crtc(uint8_t index, uint8_t value) { crtc_[index] = value; }
    const std::array<std::array<uint8_t, 3>, 256>& dac() const { return dac_; }
    void set_dac(unsigned index, uint8_t r, uint8_t g, uint8_t b) { dac_.at(index) = {r, g, b}; }
    // Vertical retrace for the last `blank` of every `frame` of virtual time; a stopped display stays
    // where it is.
    void set_frame(Ticks frame, Ticks blank) { frame_ = frame, blank_ = blank; }
    // The virtual time one read of the input status (the retrace bit) takes, kPollTime unless set.
    void set_retrace_poll(Ticks t) { retrace_poll_ = t; }
    void stop_display(bool in_retrace) { stopped_ = true, stopped_retrace_ = in_retrace; }
    void run_display() { stopped_ = false; }
    bool in_retrace() const;
    // The primary the display reads: `width` x `height` pixels from the primary start at the
    // screen's stride and depth (8 bpp through the DAC).
    scanout::Surface primary(uint32_t width, uint32_t height) const;
    // The hardware cursor (CR45 bit 0): its position (CR46-CR49) and image (CR4C/CR4D in 1 KB
    // units, 64 rows of four AND-word/XOR-word groups) from the image offsets (CR4E/CR4F) on.
    std::optional<scanout::Pointer> pointer() const;
    // The streams engine's overlay window (CR67 bits 2-3 on, a window loaded): the source from its
    // start, stride, control word and scales, placed at the window start, keyed as register 0xA8 says.
    std::optional<scanout::Overlay> overlay() const;

    // Commands the model could not run, or dwords that broke the packet rules, in order.
    const std::vector<std::string>& faults() const { return faults_; }
    // Draws the model does not draw (textures it cannot read), in order.
    const std::vector<std::string>& unmodelled() const { return unmodelled_; }
    // Pixels the 3D engine wrote so far.
    uint64_t pixels_3d() const { return pixels3d_; }
    // A surface of `rows` rows of `pitch` bytes (whole tiles) at `offset` in the tile layout of
    // `bits`-bit texels, as linear rows; empty when it does not lie in video memory.
    std::vector<uint8_t> untiled(uint32_t offset, uint32_t bits, uint32_t pitch, uint32_t rows) const;

    static constexpr Ticks kPollTime = 1 * kTicksPerUs;

private:
    struct Surface {
        uint32_t offset = 0, stride = 0, bpp = 0;
        uint32_t across = 0;               // tiles to a row when the surface lies in tiles
        RegisterWindow* memory = nullptr;  // video memory, or the aperture for the tiled primary
        uint64_t at(int32_t x, int32_t y) const;
    };
    bool tiled() const;
    uint32_t aperture_stride() const;
    enum class State { Start, Loads, Fixed, Open, Rect, Image, Draw };
    struct Decode {
        State state = State::Start;
        uint32_t remaining = 0, load_register = 0;
        std::vector<uint32_t> fixed, rect, image;
        uint32_t fixed_words = 0, rect_words = 0, image_words = 0, image_line = 0;
        uint32_t last_offset = 0;
        bool pattern_load = false;  // the open command loads a colour pattern
        uint32_t draw_words = 0;
        std::vector<uint32_t> draw;
    };

    void install();
    uint32_t status_read();
    void fifo_write(uint32_t offset, uint32_t value);
    void begin(uint32_t offset, uint32_t value);
    void apply_fixed();
    void word_of_rect(uint32_t value);
    void run_rect();
    void run_line();
    void run_glyph();
    void run_draw();
    Surface screen() const;
    uint32_t pixel(const Surface& s, int32_t x, int32_t y) const;
    void put(const Surface& s, int32_t x, int32_t y, uint32_t v);
    bool clipped(int32_t x, int32_t y) const;
    void fault(const std::string& what);
    Command& current();

    Bus& bus_;
    RegisterWindow* regs_;
    RegisterWindow* fifo_;
    RegisterWindow* vram_;
    RegisterWindow* aperture_;
    uint32_t occupied_ = 0, drain_ = 0x8000, hold_ = 0, polls_ = 0, noise_ = 0;
    bool hung_ = false;
    bool outside_ = false;  // the running command was reported drawing outside memory
    std::vector<uint32_t> words_;
    std::vector<Command> commands_;
    std::map<uint32_t, uint32_t> engine_;
    uint16_t last_tag_ = 0;
    Decode d_;
    // The command being run: its header and fixed dwords as decoded.
    uint32_t cmd_ = 0;
    Surface dst_, src_, secondary_;
    uint32_t fore_ = 0, back_ = 0;
    int32_t clip_l_ = 0, clip_r_ = 0, clip_t_ = 0, clip_b_ = 0;
    bool clip_x_ = false, clip_y_ = false;
    std::array<uint8_t, 256> seq_{}, crtc_{};
    uint8_t seq_index_ = 0, crtc_index_ = 0;
    std::array<std::array<uint8_t, 3>, 256> dac_{};
    mutable std::array<uint32_t, 256> palette_{};
    uint32_t dac_write_ = 0, dac_read_ = 0;
    Ticks frame_ = kTicksPerSecond / 60, blank_ = 5 * kTicksPerMs / 10;
    Ticks retrace_poll_ = kPollTime;
    bool stopped_ = false, stopped_retrace_ = false;
    std::vector<std::string> faults_, unmodelled_;
    std::unique_ptr<class Engine3D> engine3d_;
    std::array<std::unique_ptr<class SlotWindow>, kSlots - 1> slots_;
    bool newer_slots_ = false;
    uint64_t pixels3d_ = 0;
};

}  // namespace sim::fenwyr
