// The chip's view of memory: its address space (local video memory from 0, system ranges the
// miniport places in it) and the eight surface-tiling apertures through which the processor sees
// tiled video memory in linear form.
//
// Layouts, each of 2,048-byte macro tiles whose rows follow each other at pitch x (tile height):
// - macro-tiled: tiles of 256 bytes by 8 lines, each line of a tile 256 bytes together;
// - micro-tiled: micro tiles of 16 bytes by 2 lines (32 bytes), in rows across the pitch;
// - macro- and micro-tiled: macro tiles of 128 bytes by 16 lines, each 8 x 8 micro tiles in rows.
// An aperture that is on holds its range in linear form in memory (what the processor then reads
// and writes); the engine translates its tiled addresses through it, so both sides keep seeing the
// same pixels. Closing the aperture puts the range back into tiles. Micro tiling alone has no
// aperture: the processor sees such memory as it lies.
//
// Aperture registers (slot i = 0..7): 0xB04 + 16i lower bound, 0xB08 + 16i last byte, 0xB0C + 16i info:
// bits 15-0 pitch in 16-byte units (0: slot off), bits 19-16 mode: 0 macro-tiled, 1 macro- and
// micro-tiled, 2 and 3 the Z layouts of 32 and 16 bits (laid out as mode 1). 0xB00 bit 8 set:
// every aperture off.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/bus.h"

namespace sim::cordix {

namespace tilereg {
constexpr uint32_t kSurfaceCntl = 0x0B00;
constexpr uint32_t kAperturesOff = 0x100;
constexpr uint32_t kLower = 0x0B04, kUpper = 0x0B08, kInfo = 0x0B0C, kStride = 0x10;
constexpr unsigned kSlots = 8;
}  // namespace tilereg

// A surface's tiling as the engines name it: bit 0 macro-tiled, bit 1 micro-tiled.
namespace tiling {
constexpr uint32_t kLinear = 0, kMacro = 1, kMicro = 2, kMacroMicro = 3;
}

// Offset of byte (xb, y) of a macro-tiled surface of `pitch` bytes from the surface's start.
inline uint32_t tiled_offset(uint32_t xb, uint32_t y, uint32_t pitch) {
    return (y / 8) * pitch * 8 + (xb / 256) * 2048 + (y % 8) * 256 + xb % 256;
}
// The same for the other layouts.
inline uint32_t micro_offset(uint32_t xb, uint32_t y, uint32_t pitch) {
    return (y / 2) * pitch * 2 + (xb / 16) * 32 + (y % 2) * 16 + xb % 16;
}
inline uint32_t macro_micro_offset(uint32_t xb, uint32_t y, uint32_t pitch) {
    return (y / 16) * pitch * 16 + (xb / 128) * 2048 + ((y % 16) / 2) * 256 + ((xb % 128) / 16) * 32 + (y % 2) * 16 + xb % 16;
}
uint32_t layout_offset(uint32_t tiling, uint32_t xb, uint32_t y, uint32_t pitch);

class ChipMemory {
public:
    ChipMemory(RegisterWindow& vram, std::function<void(const std::string&)> fault);

    // A system range at `chip_address` of the chip's address space (AGP aperture, DMA copy buffer).
    void map_system(uint32_t chip_address, uint8_t* host, uint32_t bytes);
    void unmap_system(uint8_t* host);
    // Host bytes behind [chip_address, +bytes), or nullptr.
    uint8_t* host(uint32_t chip_address, uint32_t bytes);
    // Host bytes of byte (xb, y) of a surface at `chip_address` of the given tiling (tiling::); tiled
    // surfaces through the apertures. `bytes` may not cross a 16-byte boundary of a micro-tiled line.
    uint8_t* pixel(uint32_t chip_address, uint32_t pitch, uint32_t tiling, uint32_t xb, uint32_t y, uint32_t bytes);
    // The same for a run of up to `bytes` bytes of one line; *run gets how many of them lie together.
    uint8_t* span(uint32_t chip_address, uint32_t pitch, uint32_t tiling, uint32_t xb, uint32_t y, uint32_t bytes,
                  uint32_t* run);

    // Whether every byte lines [y, y + lines) of a surface may show through `pixel` lies in local
    // memory and holds zero (bytes [0, row_bytes) of each line, or whole tile rows of a tiled one).
    bool zero_lines(uint32_t chip_address, uint32_t pitch, uint32_t tiling, uint32_t y, uint32_t lines, uint32_t row_bytes);

    // Register writes of the aperture block (offset relative to the controller's window).
    void write_surface_cntl(uint32_t value);
    void write_slot(unsigned slot, uint32_t lower, uint32_t upper, uint32_t info);
    bool apertures_on() const { return on_; }

private:
    struct Slot {
        uint32_t lower = 0, upper = 0, info = 0;
        bool open = false;
    };
    struct Range {
        uint32_t lower, upper, pitch, tiling;
        unsigned refs;
    };
    struct System {
        uint32_t chip;
        uint8_t* host;
        uint32_t bytes;
    };
    void open(Slot& s);
    void close(Slot& s);
    void swizzle(const Range& r, bool to_linear);

    RegisterWindow& vram_;
    std::function<void(const std::string&)> fault_;
    std::vector<System> system_;
    std::array<Slot, tilereg::kSlots> slots_{};
    std::vector<Range> open_;
    bool on_ = false;
};

}  // namespace sim::cordix
