// The 3D engine's primitive path: packet 0x29 (draw immediate with a vertex format) carries points,
// lines, triangles and rectangles in screen space, which the engine sets up, rasterises, shades
// (flat or Gouraud), tests (alpha, Z) and blends into the colour buffer.
//
// Packet body: the vertex-format word, the primitive-control word, then the vertices (in model space
// when register 0x714 bit 16 hands them to the transform-and-lighting unit, tcl3d.h).
//   vertex format (the low half; the high half holds only bit 31): bit 0 x, y, z, rhw (required),
//   bit 15 a point size (read and ignored), bit 3 diffuse 0xAARRGGBB (or bits 2-1 four floats r, g, b, a),
//   bit 6 specular (or bits 5-4 four floats), then coordinate
//   sets 0, 1, 2, each there with its two-component bit (7, 8, 10) or its three-component bit (14, 9,
//   11; the third is read and not used): dwords in that order. A vertex may be longer than these
//   fields (sets the units cannot read): its length is the packet's length over the vertex count.
//   primitive control: bits 3-0 the type (1 point list, 2 line list, 3 line strip, 4 triangle list,
//   5 triangle fan, 6 triangle strip, 8 rectangle list of three corners, 9 three-vertex points: a point
//   at the first, 10 three-vertex lines: the edge from the first to the second when the three face the
//   way the culling keeps), bits 5-4 3 (vertices in the
//   packet), bits 31-16 the vertex count.
// Packet 0x2F (vertex-array pointers): the array count n, then per pair of arrays one word of bytes
// (size 2k, stride 2k, size 2k + 1, stride 2k + 1; in 32-bit words) and the chip addresses of array
// 2k and 2k + 1. Packet 0x2A (indexed draw): the vertex format, the primitive control with bits 5-4 1
// (vertices fetched from the arrays), then 16-bit indices two per word, the first in the low half, or
// 32-bit ones a word each (a packet of two or more indices that is one word an index long):
// vertex i is the concatenation of each array's size words at its address + 4 x stride x i, and is
// then drawn as packet 0x29 draws its vertices.
// Rules: those of sim/raster.h; a fan's triangles are drawn as (i, i + 1, 0), a strip's odd ones as
// (i + 1, i, i + 2); a point covers the pixel its position rounds to; a rectangle the pixels whose centres lie
// in [x0, x1) x [y0, y1).
// Registers (index; byte address = index x 4):
//   0x706 fog: bits 23-0 the fog colour 0xRRGGBB, bit 24 the factor from the table, else from the
//         specular alpha; 0x754 the table entry the next write of 0x755 fills (then the next), whose
//         low byte is the factor (255 no fog) of depth entry / 255; between entries it is interpolated
//   0x705 alpha test: bits 7-0 reference, bits 10-8 compare code (0 never, 1 less, 2 less or equal,
//         3 equal, 4 greater or equal, 5 greater, 6 not equal, 7 always)
//   0x708 blend: source factor bits 21-16, destination bits 29-24 (1 zero, 2 one, 3 source colour,
//         4 its inverse, 5 source alpha, 6 its inverse, 7 destination alpha, 8 its inverse,
//         9 destination colour, 10 its inverse, 11 saturated source alpha)
//   0x709 Z offset (the buffer laid out in the 128 x 16 tiles of Z buffers, memory.h), 0x70A Z pitch
//         in pixels (bits 13-0), 0x70B Z control: bits 3-0 format (0 16-bit,
//         2 24-bit in 32 with stencil above, 4 32-bit), bits 6-4 compare code, bit 30 Z writes; the
//         stencil's compare code in bits 14-12, its operations on a stencil fail, a pass and a Z fail
//         in bits 18-16, 22-20 and 26-24 (0 keep, 1 zero, 2 replace, 3 increment, 4 decrement, both
//         saturating, 5 invert)
//   0x732 the stipple row the next write of 0x733 fills (bits 4-0), then the next: 32 rows of 32 bits
//   0x734 line pattern: bits 15-0 the pattern, bits 23-16 its repeat (0 for 256)
//   0x70E pipeline: bit 0 stipple: a triangle's pixel (x, y) is drawn only where bit x mod 32 of row
//         y mod 32 is set; bit 2 line pattern: a line's k-th pixel along its major axis from its
//         first is drawn only where bit (k / repeat) mod 16 of the pattern is set; bits 6-4 texture units 0-2 on, bits 14-12 their combiner stages on, bit 21 specular
//         added, bit 22 fog (after the specular: colour = f x colour + (1 - f) x fog colour), bit 23 alpha test
//   0x70F colour control: bit 0 blending, bit 7 stencil (24-bit Z buffers), bit 8 Z test, bits 13-10
//         colour format (3 1-5-5-5, 4 5-6-5, 6 32 bpp)
//   0x710 colour offset, 0x711 window ((height - 1) in bits 26-16, (width - 1) in bits 10-0),
//   0x712 colour pitch in pixels (bits 12-0), bit 16 macro-tiled
//   0x713 set-up: bits 4-0 culling (0x18 drops counter-clockwise, 0x19 clockwise triangles, others
//         none), bits 7-6 the provoking vertex p, bits 9-8 shading (1 flat: every vertex of a
//         primitive takes the colours of its vertex p, counted (i, i + 1, i + 2) for lists, a strip's
//         even triangles and three-vertex primitives, (i + 1, i, i + 2) for a strip's odd ones,
//         (0, i, i + 1) for a fan's; a line's second with p = 1), bit 24 screen-space positions
//         through the viewport terms: x' = x 0x766 + 0x767, y' = y 0x768 + 0x769 (floats; z and rhw
//         as given)
//   0x75F stencil: bits 7-0 reference, 23-16 read mask, 31-24 write mask
//   0x761 plane mask: the colour bits written
//   0x715 + 6n, unit n's filter, format, address, colour combiner, alpha combiner, factor:
//         filter: bit 0 magnification linear; bits 4-1 minification (0, 2, 6 point, 1, 3, 7, 9, 11
//         linear; the engine samples level 0); bits 25-23 and 29-27 addressing in u and v (0 wrap,
//         1 mirror, 2 clamp, 3 mirror once, 6 border; others are not modelled); bits 22 and 26 (cylindrical
//         wrap) are not modelled
//         format: bits 4-0 texel format (3 1-5-5-5, 4 5-6-5, 5 4-4-4-4, 6 32 bpp), bit 6 the texel's
//         alpha is used (else it reads as one), bits 25-24 the coordinate set
//         address: 32-byte aligned, bit 2 macro-tiled, bit 3 micro-tiled
//         factor: the constant 0xAARRGGBB; texel formats 20 (du, dv: 8 bits each), 21 (du, dv: 5 bits,
//         luminance: 6) and 22 (du, dv, luminance: 8 bits each, in 32) are du/dv maps: du and dv
//         two's complement from -1 to 1, the luminance read as blue, alpha one
//   0x70E bit 26 bump environment: unit 2's du/dv map, sampled at its coordinates, moves the
//         coordinates of unit n (bits 28-27, 0 or 1) by u += M00 du + M10 dv, v += M01 du + M11 dv;
//         0x756 holds M00 (high) and M10 (low), 0x757 M01 and M11, each pair with bits 31-27 a shared
//         exponent e (two's complement), bits 26 and 10 the signs and bits 25-16 and 9-0 the mantissas
//         m: m x 2^(e - 9); unit 2's alpha reads as luminance x (0x740 bits 7-0) / 16 + (bits 15-8) /
//         256, taken to [0, 1]; a texel of another format moves by its red and green, its blue the
//         luminance
//   0x70E bit 29 volume mode: unit 0 reads a volume whose slices (each an image of unit 0's size
//         and pitch) lie one after another from its address; unit 2 samples nothing of its own but
//         gives the depth (its format's log2 width, or with format bit 7 its size's width), the slice
//         coordinate (the first coordinate of its set, times the depth), the slices' addressing (its
//         u mode) and whether two slices are weighed (its filter word, chosen as unit 0's)
//   0x750 + n unit n's border colour 0xAARRGGBB, read by address code 6 (border) for texels outside
//         the texture; unit 0's format bit 29: texels whose bits under 0x74F equal 0x74E's leave
//         their pixel undrawn (the colour key)
//   0x741 + 2n unit n's size ((height - 1) << 16 | (width - 1)), 0x742 + 2n its pitch in bytes less 32
//         (a micro-tiled texture's counts a row of micro tiles, two lines)
// Combiner stages run for units 0, 1, 2 in order where enabled; each computes f(A, B, C) x scale,
// taken to [0, 1], for the colour and the alpha. Colour word: A bits 3-0, B 8-5, C 13-10, each
// inverted (1 - x) by bits 15, 16, 17; function bits 20-18 (0 A B + C, 1 A B - C, 2 A B + C - 0.5,
// 3 B C + A (1 - C), 4 the sum over red, green and blue of (A - 0.5)(B - 0.5) in every channel),
// scale bits 22-21 (1x, 2x, 4x), destination bits 26-24 (result register 0, 1 or 2 instead of the
// current value). Colour inputs: 0 zero, 2 current, 4 diffuse, 6 specular, 8 factor, 10, 12, 14
// register 0, 1, 2 (the unit's texel until a stage writes it); the odd code after each is its alpha.
// Alpha word: A bits 3-0, B 7-4, C 11-8, bit 12 the colour's dot product as alpha, the rest as the
// colour's; inputs 0 zero, 1 current, 2 diffuse, 3 specular, 4 factor, 5, 6, 7 register 0, 1, 2.
// Without any stage on, a pixel takes the diffuse colour.
// Channels are taken to [0, 1], combined in floating point and rounded to the buffer's widths.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "memory.h"
#include "sim/raster.h"
#include "tcl3d.h"

namespace sim::cordix {

namespace reg3d {
constexpr uint32_t kDrawBuffer = 0x28, kDrawVertices = 0x29, kDrawIndexed = 0x2A, kLoadArrays = 0x2F;
}

class Raster3D {
public:
    Raster3D(ChipMemory& memory, std::function<void(const std::string&)> fault) : mem_(memory), fault_(std::move(fault)) {}
    // Returns the pixels written.
    uint64_t draw(const std::vector<uint32_t>& body, const RegisterWindow& regs);
    // Packet 0x2F: the vertex arrays; packet 0x2A: a draw whose vertices the engine fetches from them.
    void load_arrays(const std::vector<uint32_t>& body);
    uint64_t draw_indexed(const std::vector<uint32_t>& body, const RegisterWindow& regs);
    uint64_t draw_buffer(const std::vector<uint32_t>& body, const RegisterWindow& regs);
    // The fog table's registers: 0x754 the entry the next write of 0x755 fills; the stipple's: 0x732
    // the row the next write of 0x733 fills (then the next).
    static bool table_register(uint32_t offset) {
        return offset == 0x754 * 4 || offset == 0x755 * 4 || offset == 0x732 * 4 || offset == 0x733 * 4;
    }
    void table_write(uint32_t offset, uint32_t value);
    // The transform-and-lighting unit's memory (tcl3d.h).
    static bool tcl_register(uint32_t offset) { return TclUnit::host_register(offset); }
    void tcl_write(uint32_t offset, uint32_t value) { tcl_.host_write(offset, value); }

    using Vertex = raster::Vertex;
    using Coords = raster::Coords;

private:
    uint64_t fetch_and_draw(uint32_t format, uint32_t control, const std::vector<uint32_t>& indices, const RegisterWindow& regs);
    struct Target;
    // Whether a triangle is drawn: drawable vertices, an area and a facing the culling keeps.
    bool faces(const Target& t, const Vertex& a, const Vertex& b, const Vertex& c) const;
    void triangle(const Target& t, const Vertex& a, const Vertex& b, const Vertex& c);
    // A triangle of the transform unit's: cut by the near plane, then drawn.
    void clipped_triangle(const Target& t, const TclUnit::ClipVertex& a, const TclUnit::ClipVertex& b, const TclUnit::ClipVertex& c);
    void line(const Target& t, const Vertex& a, const Vertex& b);
    // A line (or point) of the transform unit's: cut by the view volume, then drawn.
    void clipped_line(const Target& t, TclUnit::ClipVertex a, TclUnit::ClipVertex b);
    void rectangle(const Target& t, const Vertex& a, const Vertex& b, const Vertex& c);
    void fragment(const Target& t, int x, int y, const double* diffuse, const double* specular, double z, const Coords& tc);
    bool combine(const Target& t, const Coords& tc, const double* diffuse, const double* specular, double* out);
    bool sample(const Target& t, int unit, const Coords& tc, double* out);
    // The units' samples with the bump environment on: unit 2's first, the moved unit's at its coordinates
    // moved by it.
    bool bump(const Target& t, const Coords& tc, double (*reg)[4]);

    ChipMemory& mem_;
    std::function<void(const std::string&)> fault_;
    uint64_t pixels_ = 0;
    bool failed_ = false;
    TclUnit tcl_;
    struct Array {
        uint32_t size, stride, address;  // words a vertex, words between vertices, chip address
    };
    std::vector<Array> arrays_;
    uint8_t fog_table_[256] = {};
    uint32_t fog_at_ = 0;
    uint32_t stipple_[32] = {};
    uint32_t stipple_at_ = 0;
    bool keyed_ = false;  // a texel of the fragment matched unit 0's colour key
};

}  // namespace sim::cordix
