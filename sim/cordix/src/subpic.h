// The sub-picture engine: it lays a DVD sub-picture over the overlay's video. Per output pixel of the
// overlay window it steps through the sub-picture (16.16 steps and offsets, the horizontal step
// counted per pixel of the overlay's own clock), reads the pixel's 2-bit value from the bitmap line
// and its colour and contrast from the colour-change table line of that sub-picture line (or the
// highlight's inside its rectangle, or the area's own), and mixes the palette colour into the video:
// contrast 0 leaves the video, contrast c takes (c + 1) / 16 of the colour. It reads its registers
// and memory as they stand when the frame is shown; what lies outside memory shows no sub-picture.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/bus.h"

namespace sim::cordix {

class ChipMemory;

class SubPictureUnit {
public:
    SubPictureUnit(RegisterWindow& regs, ChipMemory& memory);

    // The mix of the sub-picture into an overlay's YUV values (Y << 16 | U << 8 | V) at position
    // (x, y) of its window; empty while the display is off.
    using Mix = std::function<uint32_t(int32_t x, int32_t y, uint32_t yuv)>;
    Mix mix(unsigned ecp_shift);
    // Palette entries as loaded: Y << 16 | Cb << 8 | Cr.
    const std::array<uint32_t, 16>& palette() const { return palette_; }

private:
    RegisterWindow& regs_;
    ChipMemory& memory_;
    std::array<uint32_t, 16> palette_{};
};

}  // namespace sim::cordix
