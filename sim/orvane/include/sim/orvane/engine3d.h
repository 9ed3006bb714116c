// The family-D adapter's 3D engine, as lomvex drives it: three vertex slots, a primitive command and a
// fire write, drawn through the family's scan conversion (sim/raster.h) with the state registers.
// The state registers and vertex slots sit in a window that starts `window` bytes below the register
// aperture's (0x8000 on the later M57 parts); the fire register 0x89FC is always in the aperture.
//
// Vertex slots A 0x8800, B 0x8830, C 0x8860: +0x00 specular, +0x04 z, +0x08 x, +0x0C y, +0x10 diffuse,
// +0x14 rhw, +0x18.. the (u, v) pairs of coordinate slots 0 to 2 (floats; colours 0xAARRGGBB).
// 0x89F8 primitive command: bits 0-1 kind (0 point from slot A, 1 line A-B, 2 triangle B, A, C);
// bits 24-26 shading (1 flat: the colours of slot A, of slot B for a triangle). The engine culls nothing.
// 0x8A00 engine control: bit 1 frame-buffer blending, 2 table fog, 3 fog, 4 specular added, 10 the
//   blend units run (else the diffuse colour is drawn), 12-15 textures in use, 17 alpha test, 19 z test,
//   20 depth and stencil writes, 22 stencil test, 24 and 25 the colour key of units 0 and 1.
// 0x8A08 z set: bits 0-11 pitch / 4, 16-18 z compare (the interface's compare less one), 20-25 format (0x00 16 bits,
//   0x04 15 + 1 stencil, 0x08 32, 0x0C 31 + 1, 0x0D 30 + 2, 0x0E 28 + 4, 0x0F 24 + 8; stencil above z).
//   W buffers hold the z registers' 1 / w as an unsigned float, seven exponent bits biased by 64 above
//   the mantissa: 0x30 16 bits (9 mantissa bits), 0x14 15 + 1 stencil (8), 0x38 32 (19, in bits 0-25),
//   0x1C and 0x1D 30 + 2 stencil (23); a nearer pixel has the larger word.
// 0x8A10 write mask of the depth word, 0x8A14 z address / 4, 0x8A18 alpha reference (bits 16-23) and
//   compare (24-26), 0x8A20 target set (bits 0-11 pitch / 4, 16-22 format: 0x10 X1R5G5B5, 0x11 R5G6B5,
//   0x12 A1R5G5B5, 0x13 A4R4G4B4, 0x30-0x33 A8R8G8B8, 0x34 X8R8G8B8; 24-27 the binary raster
//   operation on the pixel's bits, the interface's code less one, 12 copy),
//   0x8A28 target address / 2, 0x8A44 stencil mask (0-7), reference (8-15), compare (24-26), 0x8A48
//   stencil operations on a pass (12-14), z fail (16-18), fail (20-22), 0x8A50 blend factors less one
//   (source bits 0-3, destination 4-7), 0x8A54 rows and 0x8A58 columns drawn (first << 13 | last).
// Fog: 0x8A30 bits 0-23 its colour, 24-26 the table's function (5 linear, 6 exponential, 7 squared;
//   without table fog the specular alpha is the factor), 0x8A34 the end (6 fraction bits, 10 on the K31), 0x8A38 the
//   scale 1 / (end - start) (10 fraction bits), 0x8A3C the density (sign, 7 exponent bits biased by
//   64, 10 mantissa bits); the factor blends the colour toward the fog's.
// 0x8B40/0x8B44 colour and 0x8B48/0x8B4C alpha words of blend units 0 and 1: four operands A-D (colour:
//   five bits from bit 27 down, source << 2 | alpha replicated << 1 | complement; alpha: four bits from
//   bit 28 down, source << 1 | complement), sources 0 one half, 1 one, 2 texture factor (0x8B3C),
//   3 diffuse, 5 current (the diffuse colour in unit 0, unit 0's result in unit 1), 6 and 7 the texels
//   of units 0 and 1; the result ((A +- B) x C + D) x scale, clamped, with bit 0 subtracting B, bit 1
//   the dot product of the colours, bit 3 doubling and bit 4 quadrupling.
// Texture units 0 (1): 0x8A7C (0x8ADC) bits 0-3 log2 height, 4-7 log2 width, 16-23 addressing (u:
//   0x01 wrap, 0x04 mirror, 0x10 clamp, 0x40 border; v the next bit up), 24-31 format (0x60 X1R5G5B5,
//   0x61 R5G6B5, 0x62 A1R5G5B5, 0x63 A4R4G4B4, 0x70-0x73 A8R8G8B8, 0x74 X8R8G8B8), 8-11 levels less one;
//   0x8A80 (0x8AE0) bit 14 linear minification, 17 linear magnification, 15 the nearest mip level, 16
//   between the two nearest, 4-13 the level-of-detail bias (signed, 1/32 steps); 0x8A8C (0x8AEC) border
//   colour; 0x8A90 (0x8AF0) + 4 n level n's address; 0x8AC0 (0x8B20) + 4 (n / 2) level n's pitch code
//   ((pitch >> k) | k << 9; even levels in bits 16-31, odd ones in 0-15); the colour key 0x8A84/0x8A88
//   (0x8AE4/0x8AE8): a texel whose 8:8:8 colour lies between low and high draws nothing.
// Bump-map unit (engine control bit 8, with the blend units): 0x8A68 bits 8-11 log2 height, 12-15 log2
//   width, 16 linear filtering, u addressing 0x20000 wrap, 0x80000 mirror, 0x200000 clamp (v: 0x40000,
//   0x100000, 0x400000), 23-26 format (0 du dv bytes, 0x4 dv du bytes, 0x1 L6V5U5, 0x5 L6U5V5, 0x2 du dv
//   L and a pad byte, 0x6 dv du L pad), 27 it moves unit 1's coordinates (else unit 0's); 0x8A6C the map's
//   address; 0x8A70 bits 0-12 its pitch code, 13-22 the luminance scale (5 fraction bits), 23-31 the
//   offset (8); 0x8A74 m00 (bits 0-13) and m10 (16-29), 0x8A78 m01 and m11, signed with 7 fraction bits
//   (10 with `fine_bump`, and 0x8A74 bit 31 then the sign above the scale's two's-complement bits). The map is read at coordinate slot 2:
//   du and dv (8 bits / 128, 5 bits / 16) turned by the matrix are added to the unit's (u, v), and for
//   the formats with luminance clamp(L x scale + offset) scales the unit's colour.
// Batches (all at the aperture itself): the engine fetches 0x89EC bits 0-19 words from the bus address
//   0x89E4 when 0x89F0 is written, and 0x89E4 then holds the address after them. 0x89F4 is the batch's
//   command: bits 28-31 words a vertex, 27 and 24 position and diffuse (always), 26 rhw, 23 specular,
//   20-22 pairs (0, 0x4 one, 0x6 two, 0x7 three), 4-6 the stages of the second and third pairs (0x40 the
//   second feeds stage 1, 0x10 stage 2; 0x20 the third feeds stage 2; others read the first), 12 flat
//   from a triangle's first vertex, 13 from its second, 0-3 the primitive (0 points, 4 lines, 5 a line
//   strip, 8 triangles, 9 a strip, 10 a fan). A vertex: x, y, z (or w), [rhw], diffuse, [specular], pairs.
// Draws asking for what the model does not draw are listed in unmodelled() and draw nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/raster.h"

namespace sim::orvane {

class Engine3D {
public:
    // `k31`: the K31 keeps the fog's end with 10 fraction bits, the later chips with 6. `fine_bump`: the
    // bump matrix has 10 fraction bits and the luminance scale a sign (else 7 and none).
    Engine3D(RegisterWindow& registers, RegisterWindow& video_memory, uint32_t window, bool k31, bool fine_bump);

    uint32_t primitives() const { return primitives_; }
    uint32_t batches() const { return batches_; }
    const std::vector<std::string>& faults() const { return faults_; }
    const std::vector<std::string>& unmodelled() const { return unmodelled_; }
    void clear_reports() { faults_.clear(), unmodelled_.clear(); }

    struct State;

private:
    void fire();
    void run_batch();
    // A texel of `bytes` at `at`: in video memory, or at a device address in AGP memory; false outside.
    bool texture_read(bool agp, uint64_t at, uint32_t bytes, uint32_t* out);
    // kind 0 a point at a, 1 the line a-b, 2 the triangle a, b, c (flat: a's colours).
    void draw(int kind, bool flat, const raster::Vertex& a, const raster::Vertex& b, const raster::Vertex& c);
    uint32_t reg(uint32_t offset) const { return regs_.peek(offset - window_); }
    void note(std::vector<std::string>& list, const std::string& what);

    RegisterWindow& regs_;
    RegisterWindow& vram_;
    uint32_t window_;
    bool k31_, fine_bump_;
    uint32_t primitives_ = 0, batches_ = 0;
    std::vector<std::string> faults_, unmodelled_;
};

}  // namespace sim::orvane
