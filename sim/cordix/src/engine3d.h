// The chip's 3D engine as far as textured rectangles go: a rectangle list of three vertices
// (x, y, u, v as floats) sampling a texture onto the colour buffer within the scissor.
//
// Registers:
//   0x1C3C colour-buffer format, bits 13-10 the datatype (3 1-5-5-5, 4 5-6-5, 6 32 bpp, 7 8 bpp, 9 one
//   8-bit plane of planar YUV)
//   0x1C40 colour-buffer address, 0x1C44 its size ((height - 1) << 16) | (width - 1),
//   0x1C48 its pitch in pixels, bit 16 macro-tiled (the engine writes no micro-tiled memory)
//   0x1C58 texture format, bits 4-0 (3 1-5-5-5, 4 5-6-5, 6 32 bpp, 2 8 bpp, 0 a plane), 0x1C5C texture address
//   (32-byte aligned), bit 2 macro-tiled, bit 3 micro-tiled (memory.h has the layouts),
//   0x1D04 texture size as 0x1C44, 0x1D08 texture pitch in bytes less 32; the pitch of a micro-tiled
//   texture counts the bytes of a row of micro tiles (two lines)
//   texture formats 10 (YUY2) and 11 (UYVY): packed 4:2:2, drawn only into RGB buffers with 0x1C54
//   (filter) bit 20 set, each texel converted from BT.601 studio range (yuv_to_rgb in engine3d.cpp)
//   0x1CD8 scissor (top << 16) | left, 0x1CDC (bottom << 16) | right, both inclusive
//   0x1C3C bit 0 blending on: each channel becomes source x F + destination x G, channels widened
//   to eight bits by repeating their top bits, the sum rounded to nearest, the result cut back to
//   the channel's width; 0x1C20 bits 23-16 name F and bits 31-24 G, of which the model knows 0x26
//   (the constant alpha, 0x1C68 bits 31-24, selected by 0x1C64 bit 10) and 0x27 (one minus it).
//   A 32 bpp texel's top byte blends as a channel; the unused top bit of 1-5-5-5 stays as it was.
// Planar YUV: vertex word 0x180 (two coordinate pairs a corner: x, y, u0, v0, u1, v1) draws from three
// 8-bit planes (texture format 8), the texture units at 0x1C54 (the luma), 0x1C6C (U) and 0x1C84
// (V), six registers each (filter, format, address, ...), their sizes and pitches less 32 at
// 0x1D04/0x1D08, 0x1D0C/0x1D10 and 0x1D14/0x1D18; the luma is sampled at the first pair, the chroma
// at the second, converted as packed YUV is (the filter's bit 20 set).
// Packet 0x25 (draw immediate): 0x80 (textured) or 8 (shaded), vertex format 0x30138 (three
// corners of a rectangle list), then per corner x, y as floats and, textured, u, v as floats or,
// shaded, a colour 0xAARRGGBB. A pixel is drawn when its centre lies in the rectangle the corners
// span; u, v or the colour's channels are interpolated over the plane through the three corners and
// taken at the pixel's centre. Textured, the pixel takes the texel whose square holds (u, v) (point
// sampling, a coordinate on a boundary going to the texel above it), or with 0x1C54 bits 1-0 both set
// (RGB textures) the four texels around it weighted by distance (texel centres on half-integers, the
// texture's edges repeated, each channel rounded); shaded, each channel rounded
// to eight bits and cut to the buffer's width (Gouraud shading, no dithering). The shading bits of
// 0x1C3C (5-2) and registers 0x1C4C, 0x1C50 are not modelled.
// Compressed Z: the Z mask is the chip's own side memory (kZMaskBytes), one byte per block of 4 x 2
// pixels on families 6, 7 and 22 and of 8 x 8 on the others, blocks in rows of (Z pitch / block
// width), each row's bytes together from the mask offset of its buffer; bit 0 of a block's byte marks
// it compressed: all its pixels hold the value its first (top left) pixel holds. A draw is a
// decompression pass when 0x1C3C bit 1 (no colour writes) is set and 0x1C2C (Z/stencil control) has
// bits 31 and 29: over the pixels from the corners' smallest to their largest coordinates (both
// inclusive, within 0x1C44's size) every compressed block is written out in full and its mask byte
// cleared. The Z buffer is at 0x1C24, its pitch in pixels at 0x1C28, its mask at offset 0x1C34, its
// pixels 4 bytes for a 0x1C3C datatype of 6 and 2 for 4, laid out as Z buffers are (memory.h: the
// 128 x 16 tiles of aperture modes 2 and 3).
// Packet 0x32 (Z-mask clear): mask offset, unit count, fill word; a unit is 32 bytes filled with 0 on
// families 6, 7 and 22, 2 bytes filled with the low half of 0xC000C000 on the others. It clears the Z
// buffer itself (a fast clear) when the packet before it was a register write ending at the mask-base
// register (0x70D; 0xC8D on families 6, 7 and 22) and that register names the packet's offset: every
// block it covers then reads as the value of 0x70C (0xC8C), whose low bytes are a pixel (a stencil in
// bits 31-24); the fill word of a fast clear is 0 on families 6, 7 and 22 and (u & 0xFF) x 0x00400040
// on the others (a block's farthest depth, which the model keeps in the mask and does not use). Such
// blocks are written out in full by a decompression pass that covers them, and by every primitive
// draw (packets 0x29 and 0x2A) for the blocks under its window (0x711) of the Z buffer at 0x709 with
// its pitch at 0x70A and format at 0x70B bits 3-0, in the layout the draws use; a plain clear forgets
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "memory.h"
#include "raster3d.h"

namespace sim::cordix {

namespace reg3d {
constexpr uint32_t kColourFormat = 0x1C3C, kColourOffset = 0x1C40, kColourSize = 0x1C44, kColourPitch = 0x1C48;
constexpr uint32_t kTextureFormat = 0x1C58, kTextureOffset = 0x1C5C, kTextureSize = 0x1D04, kTexturePitch = 0x1D08;
constexpr uint32_t kScissorTopLeft = 0x1CD8, kScissorBottomRight = 0x1CDC;
constexpr uint32_t kBlendFactors = 0x1C20, kAlphaSelect = 0x1C64, kConstantAlpha = 0x1C68;
constexpr uint32_t kBlendOn = 0x1, kConstantAlphaSelected = 0x400;
constexpr uint32_t kFactorConstant = 0x26, kFactorOneMinusConstant = 0x27;
constexpr uint32_t kDrawImmediate = 0x25, kRectangleList = 0x30138, kTextured = 0x80, kShaded = 0x8;
constexpr uint32_t kZMaskClear = 0x32, kDepthOffset = 0x1C24, kDepthPitch = 0x1C28, kZStencil = 0x1C2C, kZMaskOffset = 0x1C34;
constexpr uint32_t kNoColourWrites = 0x2, kDecompress = 0xA0000000;
constexpr uint32_t kFilter = 0x1C54, kFilterLinear = 0x3, kYuvToRgb = 0x100000, kTextureYUY2 = 10, kTextureUYVY = 11;
constexpr uint32_t kPlanarYuv = 0x180, kUnit1 = 0x1C6C, kUnit2 = 0x1C84, kTexturePlane = 8;
constexpr uint32_t kZMaskBytes = 5120 * 32;
}  // namespace reg3d

class Engine3D {
public:
    Engine3D(ChipMemory& memory, std::function<void(const std::string&)> fault)
        : mem_(memory), fault_(std::move(fault)), raster_(memory, fault_) {}

    static bool draws(uint32_t opcode) {
        using namespace reg3d;
        return opcode == kDrawImmediate || opcode == kZMaskClear || opcode == kDrawVertices || opcode == kDrawIndexed || opcode == kDrawBuffer || opcode == kLoadArrays;
    }
    void execute(uint32_t opcode, const std::vector<uint32_t>& body, const RegisterWindow& regs);
    static bool host_register(uint32_t offset) { return Raster3D::table_register(offset) || Raster3D::tcl_register(offset); }
    void host_write(uint32_t offset, uint32_t value) {
        if (Raster3D::tcl_register(offset)) raster_.tcl_write(offset, value);
        else raster_.table_write(offset, value);
    }
    std::vector<uint8_t>& z_mask() { return zmask_; }
    void set_family(uint32_t family) { family_ = family; }
    unsigned decompressions() const { return decompressions_; }
    // Called after every packet but fillers: a type-0 write (last register written) or another (~0).
    void after_packet(uint32_t last_register) { mask_base_written_ = last_register == mask_base_register(); }
    // Blocks that read as a fast-clear value and have not been written out.
    size_t cleared_blocks() const { return cleared_count_; }

    unsigned packets_drawn() const { return drawn_; }
    uint64_t pixels_written() const { return pixels_; }

private:
    void draw(const std::vector<uint32_t>& body, const RegisterWindow& regs);
    void decompress(const double (&x)[3], const double (&y)[3], const RegisterWindow& regs);
    void clear_mask(const std::vector<uint32_t>& body, const RegisterWindow& regs);
    void write_out_cleared(const RegisterWindow& regs);
    void forget_cleared(uint64_t at) {
        if (cleared_[at]) cleared_[at] = 0, --cleared_count_;
    }
    bool wide_mask() const { return family_ == 6 || family_ == 7 || family_ == 22; }
    uint32_t mask_base_register() const { return (wide_mask() ? 0xC8Du : 0x70Du) * 4; }
    ChipMemory& mem_;
    std::vector<uint8_t> zmask_ = std::vector<uint8_t>(reg3d::kZMaskBytes);
    unsigned decompressions_ = 0;
    std::vector<uint8_t> cleared_ = std::vector<uint8_t>(reg3d::kZMaskBytes);
    std::vector<uint32_t> clear_value_ = std::vector<uint32_t>(reg3d::kZMaskBytes);
    size_t cleared_count_ = 0;
    bool mask_base_written_ = false;
    uint32_t family_ = 5;
    std::function<void(const std::string&)> fault_;
    Raster3D raster_;
    unsigned drawn_ = 0;
    uint64_t pixels_ = 0;
};

}  // namespace sim::cordix
