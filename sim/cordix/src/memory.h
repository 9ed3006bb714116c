// The chip's view of memory: its address space (local video memory from 0, system ranges the
// miniport places in it) and the eight surface-tiling apertures through which the processor sees
// tiled video memory in linear form.
//
// Tiled layout: tiles of 256 bytes by 8 lines; tile rows follow each other at pitch x 8 bytes, the
// tiles of a row at 2,048 bytes. An aperture that is on holds its range in linear form in memory
// (what the processor then reads and writes); the engine translates its tiled addresses through it,
// so both sides keep seeing the same pixels. Closing the aperture puts the range back into tiles.
//
// Aperture registers (slot i = 0..7): 0xB04 + 16i lower bound, 0xB08 + 16i last byte, 0xB0C + 16i info:
// bits 15-0 pitch in 16-byte units (0: slot off), bits 19-16 mode (modelled: the 256 x 8 tiles of
// mode 0 on families 5, 6, 7 and 22). 0xB00 bit 8 set: every aperture off.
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

// Offset of byte (xb, y) of a tiled surface of `pitch` bytes from the surface's start.
inline uint32_t tiled_offset(uint32_t xb, uint32_t y, uint32_t pitch) {
    return (y / 8) * pitch * 8 + (xb / 256) * 2048 + (y % 8) * 256 + xb % 256;
}

class ChipMemory {
public:
    ChipMemory(RegisterWindow& vram, std::function<void(const std::string&)> fault);

    // A system range at `chip_address` of the chip's address space (AGP aperture, DMA copy buffer).
    void map_system(uint32_t chip_address, uint8_t* host, uint32_t bytes);
    void unmap_system(uint8_t* host);
    // Host bytes behind [chip_address, +bytes), or nullptr.
    uint8_t* host(uint32_t chip_address, uint32_t bytes);
    // Host bytes of byte (xb, y) of a surface at `chip_address`; tiled surfaces through the apertures.
    uint8_t* pixel(uint32_t chip_address, uint32_t pitch, bool tiled, uint32_t xb, uint32_t y, uint32_t bytes);
    // The same for a run of up to `bytes` bytes of one line; *run gets how many of them lie together.
    uint8_t* span(uint32_t chip_address, uint32_t pitch, bool tiled, uint32_t xb, uint32_t y, uint32_t bytes, uint32_t* run);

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
        uint32_t lower, upper, pitch;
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
