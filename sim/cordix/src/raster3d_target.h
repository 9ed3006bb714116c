// The state a draw of the primitive path reads from the registers, shared by the rasteriser and its
// texture units.
#pragma once

#include <cstdint>

#include "raster3d.h"

namespace sim::cordix {

struct Layout {
    uint32_t bytes;
    int shift[4], bits[4];  // r, g, b, a (0 bits: none)
};

// The layout of a colour-buffer (or texel) format code, false for one the model does not know.
bool layout_of(uint32_t format, Layout* l);

struct TextureUnit {
    bool on, stage;
    uint32_t filter, format, address, colour, alpha, factor, size, pitch, border;
    uint32_t faces[5];  // a cube map's first five face addresses; the offset word holds the sixth
};

// The bump environment (0x70E bit 26): unit 2's du/dv texel moves the coordinates of `unit` by the
// matrix; its luminance, scaled and offset, stands in unit 2's alpha.
struct BumpState {
    bool on = false;
    uint32_t unit = 0;
    double m00 = 0, m01 = 0, m10 = 0, m11 = 0, scale = 0, offset = 0;
};
BumpState bump_state(const RegisterWindow& regs);

struct Raster3D::Target {
    const RegisterWindow& regs;
    TextureUnit unit[3];
    bool combiners, textured;  // a combiner stage on, a texture unit on
    Layout colour;
    uint32_t colour_offset, colour_pitch, colour_tiling;
    int width, height;
    bool z_test, z_write, blend, alpha_test, specular, flat, have_z, stencil;
    uint32_t z_offset, z_pitch, z_bytes, z_bits, z_func, alpha_ref, alpha_func, src, dst, plane_mask, cull;
    uint32_t s_func, s_fail, s_zfail, s_pass, s_ref, s_mask, s_write;
    bool fog, fog_table, stipple, line_stipple;
    uint32_t line_pattern, line_repeat;
    double fog_colour[3];
    // The pixels drawn (the window, cut to the view volume's rectangle for transformed vertices) and
    // the depths kept.
    raster::Clip clip{};
    double z_min = -1e300, z_max = 1e300;
    BumpState bump{};
    uint32_t key = 0, key_mask = 0;  // unit 0's colour key (0x74E) and the bits it compares (0x74F)
};

}  // namespace sim::cordix
