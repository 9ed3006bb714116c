// Model of a gastrel-family graphics chip: one register window per display controller, the local video
// memory, and per controller a command processor that fetches PM4 packets (types 0 to 3) from its ring
// when the write-pointer register is written. The miniport stand-in drives what a real miniport reaches
// (engine reset, ring placement, bus-master and register mode); tests inspect the decoded packets, the
// captured microcode and the pixels, and may hold a processor to make the driver wait. Each poll of a
// processor's read pointer, status or low stamp word takes kPollTime of virtual time.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/capture.h"
#include "sim/chip_model.h"
#include "sim/clock.h"
#include "sim/raster.h"
#include "sim/scanout.h"

namespace sim::model {
class MoCompEngine;
}

namespace sim::gastrel {

namespace reg {
constexpr uint32_t kCursorState = 0x0050;     // bit 0: the hardware pointer cannot be used; bit 16 cursor on
constexpr uint32_t kBlank0 = 0x005C;          // bit 0: the first controller is in vertical blank
constexpr uint32_t kControl1 = 0x03F8;        // the second controller's display control (bit 16 cursor on)
constexpr uint32_t kBlank1 = 0x03FC;
constexpr uint32_t kScanline = 0x0210;        // bits 16-26: the line the first controller shows
constexpr uint32_t kFrameCount = 0x0214;      // frames shown
constexpr uint32_t kFrameLines = 806;         // lines of a frame, as the display timing answers
constexpr uint32_t kDecodePitch = 0x0660 * 4; // the decoder's forward reference pitch / 16
constexpr uint32_t kDisplayStart0 = 0x0224;   // first controller's display start
constexpr uint32_t kDisplayCntl = 0x0228;
constexpr uint32_t kCrtcPitch = 0x022C;       // the first controller's pitch, in units of 8 pixels     // bit 15 tiled scan-out, bit 16 start changes at once
constexpr uint32_t kCrtcState = 0x0290;
constexpr uint32_t kTileControl = 0x0B00;    // bit 8: the tiled ranges are off
constexpr uint32_t kTileSlot = 0x0B04;       // slot i: start, end, pitch code at + 16 i
constexpr uint32_t kDisplayStart1 = 0x0324;
constexpr uint32_t kIndirectAddress = 0x0738; // where an indirect buffer starts, as the engine sees it
constexpr uint32_t kIndirectCount = 0x073C;   // writing its dword count runs it
constexpr uint32_t kReadPtr = 0x0710;
constexpr uint32_t kWritePtr = 0x0714;
constexpr uint32_t kStatus = 0x07B8;          // bit 31 busy
constexpr uint32_t kMicrocodeAddr = 0x07D4;
constexpr uint32_t kMicrocodeHigh = 0x07DC;
constexpr uint32_t kMicrocodeLow = 0x07E0;
constexpr uint32_t kCompareMask = 0x15CC;     // the bits of a pixel the transparent blit compares
constexpr uint32_t kScaleSourceSize = 0x1994; // (height << 16) | width of the scaled source block
constexpr uint32_t kBlendAlpha = 0x1A90;       // bits 23-16: the blender's constant alpha
constexpr uint32_t kShadeMode = 0x1BC4;        // bit 5: rectangles take the gradient's colours
constexpr uint32_t kShadeXY = 0x1594;          // (x << 16) | y of a shaded rectangle
constexpr uint32_t kGradient = 0x1A40;         // per red, green, blue: x step, y step, start
constexpr uint32_t kStampLow = 0x15E0;
constexpr uint32_t kStampHigh = 0x15E4;
// The 2D engine's registers of register mode and its defaults.
constexpr uint32_t kPitchOffset = 0x142C;
constexpr uint32_t kDstXY = 0x1438;
constexpr uint32_t kDstSize = 0x143C;          // writing it draws the rectangle
constexpr uint32_t kControl = 0x146C;
constexpr uint32_t kDefaultOffset = 0x16E0;
constexpr uint32_t kDefaultPitch = 0x16E4;     // pitch / 8, bit 16 tiled
constexpr uint32_t kWindowSize = 0x4000;
}  // namespace reg

constexpr uint32_t kBusy = 0x80000000u;
constexpr uint32_t kScaleBlend = 0x08000000u;  // scaling control: blend the source over the target
constexpr unsigned kMicrocodeEntries = 256;

// One packet as the command processor decoded it.
// The hardware cursor (sim/chip_model.h). The chip takes its image format from the driver's choice
// of image, which its registers do not record: the caller names it.
using model::Cursor;
using model::kCursorInverted;
enum CursorFormat : uint32_t { kCursorMono = 0, kCursorColour = 1, kCursorAlpha = 2 };

struct Packet {
    unsigned type;               // 0 to 3
    uint32_t header;
    uint32_t opcode;             // type 3: bits 15-8 of the header
    std::vector<uint32_t> body;  // the dwords after the header (empty for fillers and no-ops)
    uint32_t at;                 // ring index of the header
};

// Where the tiled layout keeps pixel (x, y) of a surface of `pitch_pixels` pixels a row, in pixels
// from its start: 64-pixel by 16-line tiles, band after band (tiling.cpp).
uint32_t tile_offset(uint32_t pitch_pixels, uint32_t x, uint32_t y);

class Chip {
public:
    struct Layout {
        PhysAddr registers = 0xE8000000;  // controller n at registers + n * 0x10000
        PhysAddr video_memory = 0xD8000000;
        uint32_t video_memory_bytes = 8u << 20;
    };
    explicit Chip(Bus& bus) : Chip(bus, Layout{}) {}
    Chip(Bus& bus, Layout layout);
    ~Chip();
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    RegisterWindow& registers(unsigned c) { return *ctl_.at(c).regs; }
    RegisterWindow& video_memory() { return *vram_; }
    // ---- the video ports: what their sources send, and the fields captured so far
    void set_video_source(unsigned port, VideoSource source) { capture_->set_source(port, std::move(source)); }
    uint64_t fields_captured(unsigned port);
    // A clock register as last written through the index and data registers.
    uint32_t clock_register(unsigned index) const { return clock_.at(index & 31); }
    int controller_of(const void* host) const;

    // ---- controls the miniport reaches
    void reset_engine() { ++engine_resets_; }
    unsigned engine_resets() const { return engine_resets_; }
    void set_ring(unsigned c, PhysAddr base, uint32_t dwords);
    void set_bus_master(unsigned c, bool indirect);
    void set_register_mode(unsigned c);
    // System memory the engine reaches at `chip_address` of its own address space (local memory at 0).
    void map_system(uint32_t chip_address, void* host, uint32_t bytes);
    void unmap_system(uint32_t chip_address);
    // The display's bytes a pixel, from the mode set: the unit of the memory controller's tiles.
    void set_display_depth(uint32_t bpp) { display_bpp_ = bpp; }
    // The colour controls the miniport programs into the overlay's colour conversion.
    void set_overlay_controls(const scanout::ColorControls& controls) { overlay_controls_ = controls; }
    const scanout::ColorControls& overlay_controls() const { return overlay_controls_; }

    // ---- test side
    // Holds the processor for `polls` reads of its read pointer or status.
    void hold(unsigned c, uint32_t polls) { ctl_.at(c).hold = polls; }
    static constexpr Ticks kPollTime = 10 * kTicksPerUs;
    bool bus_master(unsigned c) const { return ctl_.at(c).bus_master; }
    bool indirect(unsigned c) const { return ctl_.at(c).indirect; }
    unsigned indirect_buffers_run(unsigned c) const { return ctl_.at(c).indirect_runs; }
    uint32_t read_ptr(unsigned c) const { return ctl_.at(c).rptr; }
    uint64_t stamp(unsigned c) const;
    const std::deque<Packet>& packets(unsigned c) const { return ctl_.at(c).packets; }
    // Whether every chip keeps the packets it ran for packets() (on unless turned off): a fuzz run reads
    // none, and then each packet's memory serves the next.
    static void set_packet_records(bool on) { keep_packets_ = on; }
    void clear_packets(unsigned c) { ctl_.at(c).packets.clear(); }
    const std::array<std::array<uint32_t, 2>, kMicrocodeEntries>& microcode(unsigned c) const { return ctl_.at(c).ucode; }
    unsigned microcode_loads(unsigned c) const { return ctl_.at(c).ucode_loads; }
    // Pixels of a surface as the engine addresses it: `bpp` bytes a pixel; empty when not in memory.
    std::vector<uint8_t> read_surface(uint32_t chip_address, uint32_t pitch, uint32_t width, uint32_t height, uint32_t bpp);
    unsigned rectangles_drawn() const { return rectangles_; }
    unsigned primitives3d_drawn() const { return primitives3d_; }
    // Macroblocks the motion-compensation engine decoded.
    unsigned macroblocks_decoded() const;
    // The 3D draws that asked for what the model does not draw (the draw is skipped).
    const std::vector<std::string>& unmodelled() const { return unmodelled_; }
    Cursor cursor(unsigned pipe, CursorFormat format) const { return model::cursor(*ctl_.at(0).regs, pipe, format); }
    std::vector<uint32_t> cursor_image(unsigned pipe, CursorFormat format);
    const std::vector<std::string>& faults() const { return faults_; }
    // What the first controller shows: the primary from its display start, with the given layout, and
    // the overlay when its scaler is on (overlay.cpp).
    scanout::Layers scanout(uint32_t pitch, scanout::Format format, uint32_t width, uint32_t height);
    // What was wrong in the indirect buffers a client wrote: the chip drops the rest of such a list.
    const std::vector<std::string>& list_faults() const { return list_faults_; }

private:
    // The rectangle drawing may touch, inclusive; the whole 8192 x 8192 space after a reset.
    struct Scissors {
        int32_t left = 0, top = 0, right = 0x1FFF, bottom = 0x1FFF;
    };
    // The 2D engine's view of a surface (engine.cpp).
    struct Surface {
        uint32_t address, pitch, bpp;
        bool tiled = false;  // in the tiled layout (tiling.cpp)
    };
    // A drawing packet's raster operation, surfaces and brush.
    struct Brush {
        uint32_t rop = 0xCC;
        Surface src{}, dst{};
        std::vector<uint32_t> pattern;  // empty for a solid colour or none
        uint32_t solid = 0, origin = 0;
    };
    struct Controller {
        RegisterWindow* regs = nullptr;
        PhysAddr ring = 0;
        uint32_t ring_dwords = 0, rptr = 0, wptr = 0;
        bool bus_master = false, indirect = false;
        bool in_indirect = false;  // packets come from an indirect buffer, not the ring
        unsigned indirect_runs = 0;
        std::array<std::array<uint32_t, 2>, kMicrocodeEntries> ucode{};
        uint32_t ucode_addr = 0, ucode_high = 0, ucode_written = 0;
        unsigned ucode_loads = 0;
        uint32_t hold = 0;
        std::deque<Packet> packets;  // a packet stays put while the ones it starts are added
        std::vector<std::vector<uint32_t>> spare_bodies;  // of packets not kept, for the next ones
        Packet current{};  // the ring's packet running, when packets are not kept
        bool blank = false;  // what the last read of the blank status answered
        bool blank_latch = false;  // bit 1: a vertical blank passed since the driver last cleared it
        Scissors scissors;  // the default ones
        Brush fill;         // of the last fill set-up, which the spans after it draw with
        bool filling = false;
        struct {
            Surface dst{};
            uint32_t control = 0, fore = 0, back = 0;
            bool set = false;
        } text;  // of the last text set-up, which the glyphs after it draw with
    };
    struct Region {
        uint32_t chip;
        uint8_t* host;
        uint32_t bytes;
    };

    void install(unsigned c);
    void install_overlay();
    // Surface tiling (tiling.cpp).
    struct TileRange {
        uint32_t start = 0, end = 0, pitch = 0, bpp = 0;
    };
    void install_tiling();
    void install_capture();
    void retile_memory();
    void convert(const TileRange& t, bool to_aperture);
    uint32_t aperture(uint32_t address) const;
    // How many bytes from `address` on the aperture shows at consecutive addresses (at least 1).
    uint32_t aperture_run(uint32_t address) const;
    uint32_t pixel_address(const Surface& s, int32_t x, int32_t y) const;
    const uint8_t* detiled_display(uint32_t start, uint32_t pitch, uint32_t bpp, uint32_t width, uint32_t height);
    std::optional<scanout::Overlay> overlay_layer(std::span<const uint8_t> memory, scanout::Format primary) const;
    void poll(unsigned c);
    void run(unsigned c);
    void run_indirect(unsigned c);
    void execute(unsigned c, Packet&& p);
    void execute_kept(unsigned c, const Packet& q);
    // Type 0: `count` values from the header's register on (or all to it, with bit 15).
    void write_registers(unsigned c, uint32_t header, const uint32_t* values, size_t count);
    static constexpr uint32_t kShortWrite = 16;
    std::vector<uint32_t> spare_body(unsigned c);
    static inline bool keep_packets_ = true;
    void write_register(unsigned c, uint32_t offset, uint32_t value);
    void fault(unsigned c, const std::string& what);
    uint8_t* host(uint32_t chip_address, uint32_t bytes);

    // The 2D engine (engine.cpp).
    Surface surface(unsigned c, uint32_t control, bool given, uint32_t pitch_offset) const;
    // A drawing packet's raster operation, surfaces and brush, read from its control word on; `at`
    // is left at the first dword after them.
    bool brush_of(unsigned c, const std::vector<uint32_t>& body, bool blit, size_t* at, Brush* b);
    void draw(unsigned c, uint32_t opcode, const std::vector<uint32_t>& body);
    // Lines, fills and glyphs (scan.cpp).
    void polyline(unsigned c, const std::vector<uint32_t>& body);
    void plot(const Surface& s, uint32_t rop, int32_t x, int32_t y, uint32_t colour);
    void spans(unsigned c, const std::vector<uint32_t>& body);
    void shade(unsigned c);
    void text_setup(unsigned c, const std::vector<uint32_t>& body);
    void glyph(unsigned c, const std::vector<uint32_t>& body);
    void transparent(unsigned c, const std::vector<uint32_t>& body);
    void keyed_blit(unsigned c, const std::vector<uint32_t>& body);
    // Copies the rectangle of the three words at xy (source, destination, size) where keep(pixel, x, y).
    void copy_where(const Surface& src, const Surface& dst, const uint32_t* xy, const std::function<bool(uint32_t, int32_t, int32_t)>& keep);
    void paint_rect(unsigned c, const std::vector<uint32_t>& body);
    void paint_rects(unsigned c, const std::vector<uint32_t>& body, size_t at, const Brush& b);
    void scale(unsigned c, const std::vector<uint32_t>& body);
    static uint32_t blend_pixel(uint32_t datatype, uint32_t s, uint32_t d, uint32_t alpha);
    uint32_t yuv_to_rgb(const Surface& s, uint32_t format, int32_t x, int32_t y, uint32_t to);
    struct HostHead {
        Surface dst;
        Scissors scissors;
        int32_t x0, y0;
        uint32_t h, w, count;
    };
    bool host_head(unsigned c, const std::vector<uint32_t>& body, HostHead* h);
    void host_mono(unsigned c, const std::vector<uint32_t>& body);
    void host_colour(unsigned c, const std::vector<uint32_t>& body);
    static Scissors scissors_of(uint32_t top_left, uint32_t bottom_right);
    void fill(const Surface& dst, uint32_t rop, int32_t x, int32_t y, int32_t w, int32_t h,
              const std::vector<uint32_t>* pattern, uint32_t solid, uint32_t origin);
    void copy(const Surface& src, const Surface& dst, uint32_t rop, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
              int32_t w, int32_t h, const std::vector<uint32_t>* pattern, uint32_t solid, uint32_t origin);
    uint32_t pattern_pixel(const std::vector<uint32_t>& pattern, uint32_t kind, uint32_t bpp, int32_t x, int32_t y,
                           uint32_t origin) const;
    uint32_t read_pixel(const Surface& s, int32_t x, int32_t y);
    // The 3D engine (engine3d.cpp).
    struct State3D;
    void draw3d(unsigned c, const std::vector<uint32_t>& body);
    bool unit3d(unsigned c, State3D& s, int n);
    bool texel3d(unsigned c, const State3D& s, int n, const raster::Coords& tc, double* out, bool* keyed);
    void unmodelled(unsigned c, const std::string& what);
    void fog_entry(unsigned c, uint32_t value);  // a write to the fog table's port
    bool combine3d(unsigned c, const State3D& s, const raster::Coords& tc, const double* diffuse, double* out, bool* keyed);
    bool fragment3d(unsigned c, const State3D& s, int x, int y, const double* diffuse, const double* specular, double z,
                    const raster::Coords& tc);
    void write_pixel(const Surface& s, int32_t x, int32_t y, uint32_t v);
    // The host bytes of `w` pixels from (x, y) when they lie in one mapped region, else null.
    uint8_t* row(const Surface& s, int32_t x, int32_t y, int32_t w);
    // Whether every byte a w x h rectangle at (x, y) of `s` may show lies in one region of memory and
    // holds zero.
    bool zero_rect(const Surface& s, int32_t x, int32_t y, int32_t w, int32_t h) const;
    // Calls f(i, n, bytes) for each run of pixels i..i+n-1 from (x, y) at consecutive addresses (a
    // tiled row comes in runs of up to a tile's width), bytes null where a run is not in one region.
    template <typename F>
    void runs(const Surface& s, int32_t x, int32_t y, int32_t w, F f);

    Bus& bus_;
    RegisterWindow* vram_;
    std::unique_ptr<model::MoCompEngine> mocomp_;
    std::unique_ptr<CaptureUnit> capture_;
    std::array<uint32_t, 32> clock_{};
    std::array<TileRange, 4> tiles_{};
    uint32_t display_bpp_ = 0;
    scanout::ColorControls overlay_controls_;
    std::vector<uint8_t> detiled_;
    std::vector<Controller> ctl_;
    std::vector<Region> regions_;
    std::vector<std::string> list_faults_;
    std::vector<std::string> faults_;
    std::vector<std::string> unmodelled_;
    std::array<uint32_t, 256> fog_table_{};
    unsigned engine_resets_ = 0, rectangles_ = 0, primitives3d_ = 0;
    const Scissors* scissors_ = nullptr;  // those of the packet that runs
};

}  // namespace sim::gastrel
