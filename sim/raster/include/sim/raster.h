// Scan conversion and pixel tests the family's 3D engines share. Vertices snap to 1/16 pixel, pixel
// centres lie on integer coordinates and a pixel on a top or left edge belongs to the triangle;
// colours and coordinates are perspective-correct through rhw, depth linear in screen space; lines
// step along their major axis from pixel centre to pixel centre, both ends drawn. A primitive with a
// vertex outside the guard band (|x|, |y| of 16384 or more), a depth that is not finite or an rhw
// that is 0 or not finite is dropped. Each chip model reads its own registers into these calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

namespace sim::raster {

// A packet's words: a colour 0xAARRGGBB as r, g, b, a in [0, 1], and a float's bits.
inline void colour_of(uint32_t argb, double* c) {
    c[0] = double((argb >> 16) & 0xFF) / 255, c[1] = double((argb >> 8) & 0xFF) / 255, c[2] = double(argb & 0xFF) / 255;
    c[3] = double(argb >> 24) / 255;
}
inline double as_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

struct Vertex {
    double x, y, z, rhw;
    double diffuse[4], specular[4];  // r, g, b, a in [0, 1]
    double tex[3][2];
    // Each set's divisor: projected coordinates are interpolated as they are and divided at the pixel.
    double q[3] = {1, 1, 1};
    // Each set's third coordinate (the direction's third component of a cube map, a volume's depth).
    double w[3] = {0, 0, 0};
};

// Texture coordinates at a pixel and their steps to the next pixel in x and in y.
struct Coords {
    double uv[3][2], dx[3][2], dy[3][2];
    double w[3], wdx[3], wdy[3];  // the third coordinate, interpolated as the first two
};

// The pixels a primitive may touch, inclusive.
struct Clip {
    int left, top, right, bottom;
};

// Called per covered pixel; false stops the primitive.
using Fragment = std::function<bool(int x, int y, const double* diffuse, const double* specular, double z, const Coords& tc)>;

enum class Cull { kNone, kNegative, kPositive };  // drop triangles whose signed area (y down) is below or above 0

// A D3DCOLOR word (0xAARRGGBB) as r, g, b, a in [0, 1].
void argb(uint32_t word, double* rgba);

// Whether the set-up takes the vertex (inside the guard band, finite depth, usable rhw).
bool drawable(const Vertex& v);
// Whether a triangle is drawn: drawable vertices, an area after snapping and a facing `cull` keeps.
bool faces(const Vertex& v0, const Vertex& v1, const Vertex& v2, Cull cull);
void triangle(const Vertex& v0, const Vertex& v1, const Vertex& v2, Cull cull, bool flat, bool textured, const Clip& clip,
              const Fragment& fragment);
void line(const Vertex& a, const Vertex& b, bool flat, const Clip& clip, const Fragment& fragment);

// Compare codes: 0 never, 1 less, 2 less or equal, 3 equal, 4 greater or equal, 5 greater, 6 not
// equal, 7 always.
bool compare(uint32_t code, uint64_t value, uint64_t stored);
// Stencil operations: 0 keep, 1 zero, 2 replace, 3 increment, 4 decrement (both saturating), 5 invert.
uint32_t stencil_op(uint32_t op, uint32_t s, uint32_t ref);
// Blend factors numbered 1 zero, 2 one, 3 source colour, 4 its inverse, 5 source alpha, 6 its inverse,
// 7 destination alpha, 8 its inverse, 9 destination colour, 10 its inverse, 11 saturated source alpha.
double blend_factor(uint32_t f, int k, const double* src, const double* dst);

// Texel addressing: the texel index i maps to in a row of n.
enum class Address { kWrap, kMirror, kClamp, kMirrorOnce };
int address(Address mode, int i, int n);
// A texel at (s, r) in texel units: the one under it, or the four around it weighted (texel centres
// at half texels). `fetch` reads one texel's r, g, b, a and may fail.
using Fetch = std::function<bool(int i, int j, double* rgba)>;
bool filter(double s, double r, bool linear, const Fetch& fetch, double* out);

// Compressed textures' 4 x 4 blocks: 8 bytes of two 5-6-5 colours and 2-bit codes (kColour, where the
// first colour not above the second chooses three colours and transparent black), or 16 bytes with
// 4-bit alphas (kExplicitAlpha) or two alphas and 3-bit codes (kInterpolatedAlpha) before such a
// colour block, which then always has four colours.
enum class Block { kColour, kExplicitAlpha, kInterpolatedAlpha };
inline uint32_t block_bytes(Block kind) { return kind == Block::kColour ? 8 : 16; }
// Texel `i` (reading order) of a block as r, g, b, a in [0, 1].
void block_texel(Block kind, const uint8_t* block, uint32_t i, double* rgba);

}  // namespace sim::raster
