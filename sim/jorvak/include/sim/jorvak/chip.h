// Model of a jorvak-family (mobile) graphics chip: the register window with the status register, the
// command FIFO's write window, the status shadow the chip copies into memory, video memory where
// tiled-mode surfaces lie in the chip's one tiled layout (tiles.h), the aperture windows whose
// CPU view shows a surface their tile register names at 8,192 bytes a line, and a 2D engine. Every dword stored anywhere in the FIFO window enters the
// FIFO in store order (a store into a full FIFO waits for the engine, as the bus does); the engine
// consumes entries on the virtual clock, decoding register-write packets, event tags, wait words
// and rectangle, line and text commands, which it runs on video memory. Each read of the status register or the
// shadow takes poll_ticks of virtual time, so a driver spinning on either lets the engine work.
// Tests may stall the engine to make the driver wait.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/jorvak/capture.h"
#include "sim/jorvak/decoder.h"
#include "sim/jorvak/pagewatch.h"
#include "sim/scanout.h"

namespace sim::raster {
struct Coords;
}

namespace sim::jorvak {

// Offsets in the register window.
namespace reg {
constexpr uint32_t kStatus = 0x48C00;         // bits 0-15 FIFO entries; idle pattern kIdleBits
constexpr uint32_t kShadowAddress = 0x48C0C;  // physical address of the status shadow | kShadowEnable
constexpr uint32_t kScanLine = 0x48C08;       // bits 0-10: the line IGA1 scans now
constexpr uint32_t kTile0 = 0x48C40;          // + 4 x aperture: bits 30-31 layout, 24-29 tiles across, 0-23 offset
constexpr uint32_t kWindowSize = 0x80000;
// The VGA ports at 0x8000 + port. A 16-bit store of index | value << 8 at an index port writes one
// register; a byte store there selects the register the data port then reads or writes.
constexpr uint32_t kSequencerIndex = 0x83C4;
constexpr uint32_t kSequencerData = 0x83C5;
constexpr uint32_t kCrtcIndex = 0x83D4;
constexpr uint32_t kCrtcData = 0x83D5;
constexpr uint32_t kInputStatus = 0x83DA;   // bit 3: vertical blank
constexpr uint8_t kPipeSelect = 0x26;       // SR26: which pipe's CRTC bank the CRTC ports reach
constexpr uint8_t kSelectIga2 = 0x4F;
// Streams registers 0xA0 to 0xC7 at 0x8180 + 4 x (register - 0xA0), also written by FIFO packets;
// 0xB1 and 0xAC hold where IGA1 and IGA2 start showing the desktop.
constexpr uint32_t kStreams = 0x8180;
constexpr uint32_t kIga1Start = 0x81C4;
constexpr uint32_t kIga2Start = 0x81B0;
}  // namespace reg

constexpr uint32_t kIdleBits = 0x5E0000;       // every engine unit idle
constexpr uint32_t kFlipPending = 0x800000;    // a new display start waits for the next vertical blank
constexpr uint32_t kShadowEnable = 1;
constexpr uint32_t kFifoEntries = 0x80A0;      // the FIFO holds at most this many entries
constexpr uint32_t kFifoWindowSize = 0x10000;

// FIFO words.
constexpr uint32_t kRegisterWrite = 0x96000000;  // | count << 16 | first register
constexpr uint32_t kRegisterWriteNoWait = 0x92000000;  // the same, as the overlay copy sends its last one
constexpr uint32_t kEventTag = 0x98000000;       // + 16-bit tag
constexpr uint32_t kWaitUnits = 0xC0000000;      // | mask << 16
constexpr uint32_t kWaitLine = 0xC2000000;       // + display line
constexpr uint32_t kFlipFence = 0xA0000000;      // | pipes: later words wait until a flip is taken
constexpr uint32_t kScalerStart = 0xB0000000;    // family 7F05's decoder scaler, or the overlay copy, runs
constexpr uint32_t kLineCommand = 0x58000000;    // | rop << 16 | operands, as a rectangle command's
constexpr uint32_t kTextCommand = 0x63CC8260;    // glyphs; | 0x1400 with a destination pair
constexpr uint32_t kTextClippedCommand = 0x67CCE260;  // glyphs inside a clip window
// Vertex packets of the 3D engine: | count << 16, then count vertices of eight dwords (x, y, z,
// reciprocal-W, diffuse, specular, u, v). The engine draws them (engine3d.cpp) and keeps each as a
// Primitive command.
constexpr uint32_t kTriangleList = 0x80000000;
constexpr uint32_t kTriangleStrip = 0x82000000;
constexpr uint32_t kTriangleFan = 0x84000000;
constexpr uint32_t kVertexDwords = 8;
// The decoder's scaling pass (videopass.cpp) draws vertex packets of its own forms, in the low bits:
// 0xCD vertices of x, y, 1.0, u, v; 0x0D with s, t of the sub-picture behind; 0x0F family 7F05's
// sub-picture quad, x, y, s, t.
constexpr uint32_t kVideoVertex = 0xCD, kVideoSubpicVertex = 0x0D, kSubpicQuadVertex = 0x0F;

struct ChipConfig {
    PhysAddr registers = 0xE0000000;
    PhysAddr fifo = 0xE0080000;
    PhysAddr shadow = 0xE00A0000;           // where the status shadow lives (a page of memory)
    uint32_t entries_per_us = 64;           // how fast the engine consumes
    Ticks poll_ticks = kTicksPerUs;         // virtual time one status or shadow read takes
    Ticks retrace_poll_ticks = kTicksPerUs; // virtual time one read of a retrace status takes
    PhysAddr frame_buffer = 0xD0000000;     // the frame-buffer aperture; video memory at its start
    uint32_t video_memory = 8u << 20;
    PhysAddr apertures = 0xC0000000;        // the CPU views of the aperture windows, 16 MB each
    uint32_t refresh_hz = 60;               // retrace of both pipes on the virtual clock
    uint32_t blank_percent = 5;             // the part of each frame in vertical blank
    uint32_t frame_lines = 800;             // lines a frame takes, blank included (the scan-line register)
};

constexpr uint32_t kApertureSize = 0x1000000;
constexpr unsigned kApertures = 5;
constexpr uint32_t kApertureLine = 8192;

// One decoded FIFO command.
struct Command {
    // A line command is a Rectangle; a Primitive is a vertex packet (values: its vertices, eight dwords each).
    enum Kind { RegisterWrite, EventTag, WaitUnits, WaitLine, Rectangle, Primitive, Unknown } kind;
    uint32_t word;
    uint32_t first_register = 0;
    std::vector<uint32_t> values;  // register-write values; a rectangle command's words after its header
};

class Chip {
public:
    explicit Chip(Bus& bus, ChipConfig config = {});
    ~Chip();
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    const ChipConfig& config() const { return config_; }
    RegisterWindow& registers() { return *regs_; }
    RegisterWindow& fifo_window() { return *fifo_; }
    RegisterWindow& shadow_window() { return *shadow_; }
    RegisterWindow& video_memory() { return *vram_; }
    VideoPortModel& video_port() { return *video_port_; }
    // The motion-compensation engine; its faults join faults().
    Decoder& decoder() { return *decoder_; }
    // The value request 0x232000 hands the driver for register 0x48C0C.
    uint32_t shadow_register_value() const { return static_cast<uint32_t>(config_.shadow) | kShadowEnable; }

    // ---- the engine
    void stall(bool on);
    // Consumes every entry whose time has come.
    void run();
    // Consumes everything now, as if the engine had all the time it needs (unless stalled).
    void drain();
    uint32_t entries() const { return static_cast<uint32_t>(queue_.size()); }
    uint32_t status() const;
    uint16_t last_tag() const { return last_tag_; }
    uint32_t engine_register(uint32_t r) const { return r < engine_regs_.size() ? engine_regs_[r] : 0; }

    // ---- display registers: the sequencer, and a CRTC bank per display pipe (0 IGA1, 1 IGA2)
    uint8_t sequencer(uint8_t index) const { return seq_[index]; }
    uint8_t crtc(unsigned pipe, uint8_t index) const { return crtc_[pipe & 1][index]; }
    void set_crtc(unsigned pipe, uint8_t index, uint8_t value) { crtc_[pipe & 1][index] = value; }
    bool in_vblank() const;
    uint32_t scan_line() const;
    // Where pipe `pipe` (0 IGA1, 1 IGA2) starts showing the desktop: its start register for the lower
    // 8 MB, and CRCA bit 4 (IGA1) or 5 (IGA2) for the upper; and that picture: rows of `pitch` bytes
    // at `bpp` (16 or 32) from there, in 8-bit RGB; memory past the end shows black.
    uint32_t display_start(unsigned pipe) const {
        uint32_t high = (crtc_[0][0xCA] & (pipe ? 0x20 : 0x10)) ? 0x800000 : 0;
        return (regs_->peek(pipe ? reg::kIga2Start : reg::kIga1Start) & 0x7FFFFF) | high;
    }
    // The streams processor puts stream 1 over IGA1's picture and stream 2 over IGA2's once the pipe's
    // CR67 bit 2 is on and the stream has a window: the source at its address, stride
    // and format (image A4), scaled to the window, through the destination key of its first key word.
    // While IGA2 does not run, stream 2 (enabled by IGA2's CR67 bit 2 all the same) is a second
    // overlay on IGA1: behind stream 1, or in front of it with IGA1's CR66 bit 6.
    std::vector<uint8_t> shown(unsigned pipe, uint32_t width, uint32_t height, uint32_t pitch, uint32_t bpp) const;
    // The desktop pipe `pipe` shows, as rows of `pitch` bytes (the scan-out's primary layer): memory
    // itself when it lies in rows, else the rows gathered from its tiles (valid until the next call).
    scanout::Surface desktop(unsigned pipe, uint32_t width, uint32_t height, uint32_t pitch, uint32_t bpp) const;
    // Stream `n` + 1 as the scan-out takes it, or none.
    std::optional<scanout::Overlay> stream(unsigned n, uint32_t bpp) const;
    // The streams pipe `pipe` shows, bottom to top.
    std::vector<scanout::Overlay> streams_of(unsigned pipe, uint32_t bpp) const;
    // Whether IGA2 runs a mode (the miniport says so when it sets one).
    void set_iga2_running(bool on) { iga2_running_ = on; }
    bool iga2_running() const { return iga2_running_; }

    // ---- the gamma table of each pipe (0 IGA1, 1 IGA2), applied on scan-out once switched on: per
    // entry red, green, blue in bytes 0-2; an identity ramp until loaded
    const std::array<uint32_t, 256>& gamma(unsigned pipe) const { return gamma_[pipe & 1]; }
    void load_gamma(unsigned pipe, const std::array<uint32_t, 256>& table) { gamma_[pipe & 1] = table; }
    bool gamma_on() const { return gamma_on_; }
    void set_gamma_on(bool on) { gamma_on_ = on; }
    // What pipe `pipe` sends to its display for the 8-bit colour component `c` (0 red, 1 green, 2 blue).
    uint8_t scan_out(unsigned pipe, unsigned c, uint8_t v) const {
        return gamma_on_ ? static_cast<uint8_t>(gamma_[pipe & 1][v] >> (8 * c)) : v;
    }

    // ---- the hardware pointer of pipe `pipe` over `rgb`, that pipe's picture of width x height pixels
    // (red, green, blue): CR45 bit 0 shows it; the 64 x 64 image at CR4C:CR4D KB of video memory, rows
    // of four {AND word, XOR word} groups, goes at CR46:CR47, CR48:CR49 from image pixel (CR4E, CR4F)
    void overlay_pointer(unsigned pipe, std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) const;

    // ---- aperture windows (0 to 4): the CPU view of window `n`, showing memory from `base` on in
    // lines of 8,192 bytes, or while its tile register names a tiled layout (bits 30-31) the surface
    // at that register's offset (bits 0-23) with its tiles across (bits 24-29), a line of the view a
    // row of texels: the processor's accesses through the window are tiled
    uint8_t* aperture(unsigned n, uint32_t base);
    // The CPU view of window `n` as it is, made when there is none yet.
    uint8_t* aperture_view(unsigned n);
    // Whether [p, p + bytes) lies in one aperture window opened so far.
    bool in_aperture(const void* p, size_t bytes) const;
    // What the processor stored through the windows reaches memory, as the engine's next command
    // would see it (the scan-out reads memory only).
    void sync_apertures() {
        if (!busy_) pull_apertures();
    }
    // Rectangle commands the engine could not run, in order.
    const std::vector<std::string>& faults() const { return faults_; }
    // 3D draws and decoder macroblocks asking for what the model does not do (they draw nothing),
    // and the packets drawn.
    const std::vector<std::string>& unmodelled() const { return unmodelled_; }
    unsigned primitives3d() const { return primitives3d_; }
    // Overlay copies the 3D engine ran (overlaycopy.cpp).
    unsigned overlay_copies() const { return overlay_copies_; }

    // ---- what the driver wrote: every FIFO dword in store order, and the commands decoded
    const std::vector<uint32_t>& words() const { return words_; }
    const std::vector<Command>& commands() const { return commands_; }
    void clear_words() { words_.clear(); commands_.clear(); }
    // Entries stored while the FIFO was full (lost, and reported on the bus).
    unsigned overflows() const { return overflows_; }
    uint32_t peak_entries() const { return peak_; }

private:
    struct StreamRegisters {
        uint8_t address, stride, hscale, vscale, start, size, key1, key2;
    };
    static constexpr StreamRegisters kStream1{0xB4, 0xB6, 0xA8, 0xBA, 0xBE, 0xBF, 0xA1, 0xA5};
    static constexpr StreamRegisters kStream2{0xAF, 0xB3, 0xA9, 0xC1, 0xC3, 0xC4, 0xA2, 0xA3};
    struct Surface {
        uint32_t offset = 0, stride = 0, bpp = 0;
        uint32_t across = 0;  // a tiled surface's tiles a row; 0 for rows at the stride
    };
    struct Aperture {
        RegisterWindow* cpu = nullptr;
        Store shadow;  // the CPU view as last synchronised
        uint32_t base = 0;
        std::unique_ptr<PageWatch> stores;  // stores into the view since the last push
        std::vector<uint8_t> stale;         // blocks of video memory written since the last push
        std::vector<uint8_t> filled;        // lines of the view or its shadow that may not be zeros
        bool fresh = true;                  // new: every line may differ from memory
        uint32_t shown_base = 0, shown_bytes = 0, shown_line = 0;  // where and how it showed memory at the last push
    };
    void push(uint32_t word);
    void start_rect(uint32_t word);
    void rect_word(uint32_t word);
    void fixed_done();
    void run_rect();
    void run_line();
    void start_text(uint32_t word);
    void text_fixed_done();
    void glyph_words();
    void run_glyph();
    Surface from_desc(uint32_t offset, uint32_t desc) const;
    Surface screen() const { return from_desc(engine_regs_[0xE0], engine_regs_[0xE1]); }
    static uint64_t address(const Surface& s, int32_t x, int32_t y);
    uint32_t pixel(const Surface& s, int32_t x, int32_t y) const;
    void put(const Surface& s, int32_t x, int32_t y, uint32_t v);
    void fault(const std::string& what);
    struct State3D;
    void draw3d(const Command& packet);
    void draw_video(const Command& packet);
    void draw_subpicture_quad(const Command& packet);
    bool put_video_pixel(int x, int y, const double* c);  // 5-6-5 into the frame of 0x34; false outside
    bool fragment3d(const State3D& s, int x, int y, const double* diffuse, const double* specular, double z,
                    const raster::Coords& tc);
    bool texel3d(const State3D& s, const raster::Coords& tc, double* out, double* fraction);
    bool texture_state3d(State3D& s);
    void unmodelled3d(const std::string& what);
    static bool overlay_copy_format(uint32_t format_word);
    void overlay_copy();
    struct WindowLayout;
    WindowLayout window_layout(unsigned n) const;
    void collect_written();
    bool moved(unsigned n) const;
    void pull_aperture(unsigned n);
    void push_aperture(unsigned n);
    void pull_apertures();
    void pull_stored();
    static void watch_again(Aperture& a);
    void push_apertures();
    void consume(uint32_t word);
    void update_shadow();
    void polled_read();
    void hook_vga();
    unsigned crtc_bank() const { return seq_[reg::kPipeSelect] == reg::kSelectIga2; }

    Bus& bus_;
    ChipConfig config_;
    RegisterWindow* regs_;
    RegisterWindow* fifo_;
    RegisterWindow* shadow_;
    RegisterWindow* vram_;
    std::unique_ptr<VideoPortModel> video_port_;
    std::unique_ptr<Decoder> decoder_;
    std::array<uint8_t, 256> seq_{};
    std::array<std::array<uint8_t, 256>, 2> crtc_{};
    std::array<std::array<uint32_t, 256>, 2> gamma_{};
    bool gamma_on_ = false;
    bool iga2_running_ = true;
    uint8_t seq_index_ = 0, crtc_index_ = 0;
    std::deque<uint32_t> queue_;
    std::vector<uint32_t> words_;
    std::vector<Command> commands_;
    std::array<uint32_t, 256> engine_regs_{};
    Command pending_{};     // a register-write packet still taking its values
    uint32_t pending_count_ = 0;
    Command primitive_{};   // a vertex packet still taking its vertices
    uint32_t primitive_left_ = 0;
    uint16_t last_tag_ = 0;
    bool stalled_ = false;
    Ticks last_run_ = 0;
    uint64_t credit_ = 0;   // entries the engine may still consume, in 1/10 µs units
    unsigned overflows_ = 0;
    uint32_t peak_ = 0;
    std::array<Aperture, kApertures> apertures_{};
    mutable std::array<std::vector<uint8_t>, 2> desktop_rows_;  // each pipe's tiled desktop gathered in rows
    PageWatch vram_stores_;         // every store into video memory since the last push
    std::vector<uint8_t> filled_;   // blocks of video memory that held more than zeros at the last push
    Ticks flip_at_ = 0;
    bool flipped_ = false;
    bool busy_ = false;  // drawing since the CPU views were last synchronised
    // The rectangle command being decoded.
    enum class Rect { None, Fixed, Open, Words, Image } rect_ = Rect::None;
    uint32_t rect_header_ = 0;
    Command& current();
    std::vector<uint32_t> fixed_, words_of_rect_, image_;
    uint32_t fixed_count_ = 0, rect_count_ = 0, image_count_ = 0, image_line_ = 0;
    Surface dst_, src_, secondary_, loaded_;
    uint32_t fore_ = 0, back_ = 0;
    int32_t clip_l_ = 0, clip_r_ = 0, clip_t_ = 0, clip_b_ = 0;
    bool clip_ = false, outside_ = false;
    bool text_ = false;  // the command under way is a text command
    int32_t glyph_x_ = 0, glyph_y_ = 0;
    uint32_t glyph_cx_ = 0, glyph_cy_ = 0;
    std::vector<std::string> faults_;
    std::vector<std::string> unmodelled_;
    unsigned primitives3d_ = 0;
    unsigned overlay_copies_ = 0;
};

}  // namespace sim::jorvak
