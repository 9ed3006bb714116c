// Shared between the reference's source files.
#pragma once

#include <cmath>

#include "plat/dx_reference.h"

namespace plat::dx::reference {

// Diffuse, specular (its alpha is the vertex fog), eight texture sets of four coordinates, then the
// four coordinates each of the eight stages samples with (its set after its texture matrix).
constexpr int kTexture = 8;
constexpr int kStageCoords = kTexture + 4 * 8;
constexpr int kAttributes = kStageCoords + 4 * 8;

// A vertex as the fixed-function path reads it from an FVF vertex or a declaration's registers.
struct VertexInput {
    bool screen = false;  // D3DFVF_XYZRHW: position in pixels, with rhw
    float position[3] = {}, rhw = 1;
    int weight_count = 0;  // blend weights (XYZB1 to XYZB5)
    float weights[5] = {};
    bool has_normal = false;
    float normal[3] = {};
    bool has_position2 = false, has_normal2 = false;  // the second position and normal tweening moves toward
    float position2[3] = {}, normal2[3] = {};
    Color diffuse{1, 1, 1, 1}, specular{0, 0, 0, 1};
    float tex[8][4] = {};
    int tex_size[8] = {4, 4, 4, 4, 4, 4, 4, 4};  // coordinates the vertex gives in each set
    bool has_size = false;  // a point size of its own
    float size = 1;
};
VertexInput decode_fvf(const uint8_t* p, DWORD fvf);

// A transformed vertex's position and normal in camera space, which generated coordinates come from.
struct CameraVertex {
    float position[3];
    float normal[3];
};

constexpr int kUserPlanes = 6;

struct Rasterizer::Vertex {
    float x = 0, y = 0, z = 0, rhw = 1;  // screen position, depth and 1/w
    float a[kAttributes] = {};
    // Vertices that went through a transform carry their clip-space position until they are clipped and
    // projected; screen-space vertices come projected and are not clipped.
    bool homogeneous = false;
    float clip[4] = {};
    float size = 1;  // of a point, in pixels
    float user[kUserPlanes] = {};  // signed distances to the user clip planes
};

// Screen positions snap to 1/16 pixel.
inline int64_t snap(float f) { return int64_t(std::llround(double(f) * 16)); }
// Twice the signed area of a triangle in snapped units; positive when clockwise on the screen.
inline int64_t snapped_area(const Rasterizer::Vertex& a, const Rasterizer::Vertex& b, const Rasterizer::Vertex& c) {
    return (snap(b.x) - snap(a.x)) * (snap(c.y) - snap(a.y)) - (snap(b.y) - snap(a.y)) * (snap(c.x) - snap(a.x));
}
inline bool culled(DWORD cull, int64_t area) { return (cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0); }

uint32_t depth_bits(Format f);
bool has_alpha(Format f);
uint64_t read_depth(const Image& im, uint32_t x, uint32_t y);
void write_depth(const Image& im, uint32_t x, uint32_t y, uint64_t d);
uint32_t read_stencil(const Image& im, uint32_t x, uint32_t y);
void write_stencil(const Image& im, uint32_t x, uint32_t y, uint32_t s);
// ROP2 (R2_BLACK 1 to R2_WHITE 16) on the bits of a pixel just written over `before`; `swapped` takes
// the pen for the destination and the destination for the pen.
void raster_op(const Image& im, uint32_t x, uint32_t y, DWORD rop, uint32_t before, bool swapped);
uint32_t pixel_bits(const Image& im, uint32_t x, uint32_t y);
Color read_compressed(const Image& im, uint32_t x, uint32_t y, const Breaks& breaks = {});  // of a compressed image

bool compare(DWORD func, uint64_t value, uint64_t reference);  // D3DCMP_*: value FUNC reference

inline Color unpack(D3DCOLOR c) {
    return Color{float((c >> 16) & 0xFF) / 255, float((c >> 8) & 0xFF) / 255, float(c & 0xFF) / 255,
                 float(c >> 24) / 255};
}

}  // namespace plat::dx::reference
