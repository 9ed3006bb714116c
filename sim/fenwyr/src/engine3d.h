// The chip's 3D engine: draw packets of screen-space vertices rasterised into the render target with
// the state of registers 0x1E to 0x39.
//
// Packet: header bits 31-27 10000; bits 16-23 the vertex count; bit 25 a strip, bit 26 a fan (first vertex
// the hub), neither a list of triangles; bit 24 with bit 25: the strip goes on from the last two vertices
// of the strip packet before; bit 2 no diffuse word, bit 3 no specular word, bits 4-7 the
// texture words left out (0xF0 none, 0xC0 one pair, 0 two pairs). A vertex: x, y, z, w as floats,
// diffuse and specular 0xAARRGGBB, then its pairs (u, v of unit 0, then of unit 1). Triangles are not culled.
// Rules: vertices snap to 1/16 pixel; pixel centres lie on integer coordinates; a pixel on an edge
// belongs to the triangle when the edge is a top or a left one; attributes are interpolated in
// perspective by 1/w; with flat shading (0x1E bit 28) a triangle takes the colours of its third vertex.
// Registers:
//   0x1E pixel control: bits 0-2 the destination factor, 4-6 the source factor (0 zero, 1 one, then
//        destination 2 source colour, 3 its inverse, source 2 destination colour, 3 its inverse; 4
//        source alpha, 5 its inverse, 6 destination alpha, 7 its inverse); bit 8 turns destination
//        factors 0 and 1 into the destination colour and its inverse, bit 9 source factors 0 and 1 into
//        the source colour and its inverse; bit 27 Z writes; bit 29 specular added
//   0x20-0x27 and 0x39 the texture units and their operations (texture3d.h), which make the colour
//        before specular, fog and blending; the alpha test tests their alpha
//   0x28-0x2F the fog table, 32 bytes of factor (255 no fog) indexed by depth; 0x30 fog control:
//        bits 0-23 the fog colour, 24-26 the table's shift k (the table spreads depths from
//        1 - 1/2^k to 1), bit 28 fog on, bit 29 vertex fog (the specular alpha is the factor); the
//        model interpolates between neighbouring entries
//   0x31 stencil: bits 0-2 compare - 1, bit 3 on, 4-11 read mask, 12-19 write mask, 20-22, 23-25,
//        26-28 the operations - 1 on a stencil fail, a Z fail and a pass (keep, zero, replace,
//        increment and decrement saturating, invert, increment and decrement wrapping)
//   0x32 Z control: bits 0-2 compare - 1 (never, less, equal, less or equal, greater, not equal,
//        greater or equal, always), bit 5 depth test on, 7-14 the W range's shift k, 16-23 the stencil
//        reference, bit 31 clear: the W range carries depth, a pixel's depth being w / 2^k (w from the
//        vertices' 1/w)
//   0x33 Z buffer: bits 0-13 offset in 2,048-byte units, 25-30 its pitch in 128-byte units, bit 31
//        32-bit (24 bits of depth below 8 of stencil), else 16-bit
//   0x34 render target: bits 8-21 offset in 2,048-byte units, 0-6 pitch in 128-byte units, bit 31
//        32 bpp (8-8-8-8), else 5-6-5
//   0x35, 0x36 clip: left bits 0-10 and top 12-23 of 0x35, right and bottom of 0x36 (inclusive);
//        0x35 bits 24-31 the alpha reference, 0x36 bit 31 alpha test, bits 28-30 its compare - 1
// Render targets and Z buffers lie in the tile layout (tiles.h), as the 2D engine and the slot
// windows see them: the pitch in 128-byte units is the tiles across. Dithering (0x36 bit 24) applies
// to 5-6-5 targets only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "texture3d.h"

namespace sim::fenwyr {

class Engine3D {
public:
    using Registers = std::function<uint32_t(uint32_t)>;
    // `fault`: what breaks the packet rules; `unmodelled`: what the model cannot draw (the packet is dropped).
    Engine3D(uint8_t* memory, uint32_t bytes, std::function<void(const std::string&)> fault,
             std::function<void(const std::string&)> unmodelled)
        : mem_(memory), bytes_(bytes), fault_(std::move(fault)), unmodelled_(std::move(unmodelled)), texturing_(memory, bytes) {}
    void set_nonlocal_reader(Texturing::NonLocalReader reader) { texturing_.set_nonlocal_reader(std::move(reader)); }
    // Words of one vertex under a packet header.
    static uint32_t vertex_words(uint32_t header);
    // Draws one packet (its header, then the vertices); returns the pixels written.
    uint64_t draw(uint32_t header, const std::vector<uint32_t>& vertices, const Registers& regs);

    struct Vertex {
        double x, y, z, w;
        double c[8];  // diffuse r, g, b, a, specular r, g, b, a in [0, 1]
        double uv[2][2];
    };

private:
    struct State;
    void triangle(const State& s, const Vertex& a, const Vertex& b, const Vertex& c);
    static void texture_coordinates(const Vertex* const* v, const int64_t* X, const int64_t* Y, int64_t area, int64_t px,
                                    int64_t py, double (*uv)[2]);
    void fragment(const State& s, int x, int y, double z, const double* c, const double (*uv)[2],
                  const Texturing::Steps& steps);
    bool inside(uint32_t offset, uint32_t bytes) const { return offset <= bytes_ && bytes <= bytes_ - offset; }

    uint8_t* mem_;
    uint32_t bytes_;
    std::function<void(const std::string&)> fault_, unmodelled_;
    uint64_t pixels_ = 0;
    std::vector<Vertex> tail_;  // the last two vertices of the last strip packet
    Texturing texturing_;
};

}  // namespace sim::fenwyr
