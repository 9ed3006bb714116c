// Shared between the reference's source files.
#pragma once

#include "plat/dx_reference.h"

namespace plat::dx::reference {

constexpr int kAttributes = 8 + 2 * 8;  // diffuse, specular (its alpha is the vertex fog), eight texture sets

struct Rasterizer::Vertex {
    float x = 0, y = 0, z = 0, rhw = 1;  // screen position, depth and 1/w
    float a[kAttributes] = {};
};

uint32_t depth_bits(Format f);
uint64_t read_depth(const Image& im, uint32_t x, uint32_t y);
void write_depth(const Image& im, uint32_t x, uint32_t y, uint64_t d);
uint32_t read_stencil(const Image& im, uint32_t x, uint32_t y);
void write_stencil(const Image& im, uint32_t x, uint32_t y, uint32_t s);

bool compare(DWORD func, uint64_t value, uint64_t reference);  // D3DCMP_*: value FUNC reference

inline Color unpack(D3DCOLOR c) {
    return Color{float((c >> 16) & 0xFF) / 255, float((c >> 8) & 0xFF) / 255, float(c & 0xFF) / 255,
                 float(c >> 24) / 255};
}

}  // namespace plat::dx::reference
