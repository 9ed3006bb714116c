// The transform-and-lighting unit of the families that have one. With register 0x714 bit 16 set,
// packet 0x29 carries model-space vertices, which the unit transforms, lights, fogs and maps to the
// viewport before the set-up takes them; without it the vertices come in screen space.
//
// Memory: 128 vectors of four floats, written through 0x880 (index word: the first vector in bits
// 15-0, the stride in bits 23-16) and 0x881 (data: the components in order, the vector moving on by
// the stride after every fourth); 64 scalars likewise through 0x882 and 0x883, one per write.
//   vectors 4i..4i+3 model-view i, 16 + 4i.. its inverse, 32 + 4i.. model-view-projection i (i = 0
//   to 3, the blend matrices; column c of a matrix in vector c; row vectors are multiplied from the
//   left, normals by the inverse read transposed);
//   0x40 + s, 0x48 + s, 0x50 + s light slot s's ambient, diffuse and specular colours (already times
//   the material unless the material source is a vertex colour); 0x58 + s the direction towards a
//   directional light or a positional light's position (eye space); 0x60 + s the half vector of a
//   directional light or the reversed spot direction; 0x68 + s the attenuations 2, 1, 0;
//   0x7A the scene colour; 0x7B, 0x7C the fog terms: f = c0 d_range + c2 d_z, then linear f + c1,
//   exponential e^f, squared e^(f d) (d the same distance).
//   scalars s + 0 spot offset, s + 8 falloff, s + 16 spot scale, s + 24 specular threshold,
//   s + 32 squared range, s + 40 fixed attenuation.
// Registers: 0x884-0x893 material emissive, ambient, diffuse, specular (r, g, b, a floats), 0x894
//   power; 0x899 control: bits 9-8 fog mode (0 none, 1 exponential, 2 squared, 3 linear), bit 10
//   range fog, bits 7-2 user clip planes 0-5 on (vectors 0x74 + k, in clip space: a point is kept
//   where its dot product with the plane is not negative), bits 14-12 the blend count b (1-3: positions and normals through matrices 0 to b,
//   weighted by the vertex's first b weights, missing ones 0, and one minus their sum); 0x89B bits 9-0 lighting flags (bit 0 lighting, bit 2 local viewer, bit 3 normalise,
//   bit 5 specular), bits 23-16 the sources of emissive, ambient, diffuse, specular (two bits each:
//   0 or 1 the material, 2 the vertex diffuse, 3 the vertex specular colour; with either of the first
//   two not 0 the scene colour is the global ambient alone, multiplied by the ambient source and the
//   emissive source added); 0x89C-0x89F the slot control words, slot 2k in the low half of word k:
//   bit 0 on, bit 2 specular, bit 3 positional, bit 4 spot, bit 6 range check, bit 7 fixed attenuation;
//   0x766-0x76B viewport x scale, x offset, y scale, y offset, z scale, z offset (floats).
//   vectors 48 + 4u.. texture matrix u (u = 0-2; column c in vector c, vector 3 unused);
//   0x89A texture generation: bit u (u = 0-2) set u is made by generation u from the source in bits
//   19 + 4u-16 + 4u (0-2 that input set, 5 the eye-space position, 6 the eye-space normal, normalised
//   with lighting flag bit 3, 7 the eye-to-vertex direction reflected about that normal, toward +z
//   without the local viewer), bit u + 4 through texture matrix u (input as x, y, z, 1 for the
//   generated sources; a set of two as u, v, 1, 0, of three as u, v, w, 1); 0x895 the output format:
//   a generated set with its three-component bit (14, 9, 11) is projected, its third component
//   dividing the first two at each pixel, unless a unit that is on reads the set as a cube map
//   (format bit 30): then its three components are the direction, its third the set's third
//   coordinate; in volume mode (0x70E bit 29) the set unit 0 reads is not projected, and set 2 goes
//   through texture matrix 3 instead of 2; the routing words 0x896-0x898 are kept and not read.
// Input vertex, by the format word: x, y, z; bits 16-15 that many blend weights; bit 18 a normal; bit 0 a point size (read and ignored);
// the colours as in screen space; the coordinate sets as in screen space, passed on as they are; then,
// with bits 28-27, a second position (three floats, four with bit 29, the fourth not read) and, with
// bit 30, a second normal. Tweening (0x899 bits 19-16 = 7) takes position and normal the tween factor
// of the way to the second ones (a normal without a second one stays) and blends no matrices; the
// factor comes from the set-up packet (raster3d.h).
//   0x899 bits 19-16: 3 with the blend count, 7 tweening.
//   scalars 0x30-0x33 the guard band: y accept, y discard, x accept and x discard terms (in
//   viewport half-sizes; the discard terms are kept and not read).
// Lighting happens only for vertices with a normal. The view volume clips what is drawn: triangles
// are cut by the near plane and the user clip planes; lines are cut, and points dropped, by the near
// and far planes, the guard band's accept terms (|x| <= accept x w, likewise y) and the user clip
// planes; pixels outside the viewport's rectangle and depths outside its range are not drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "memory.h"
#include "sim/raster.h"

namespace sim::cordix {

// A colour word 0xAARRGGBB as r, g, b, a in [0, 1].
void unpack_colour(uint32_t c, double* out);
// A vertex's colours: diffuse packed (bit 3) or four floats r, g, b, a (bits 2 and 1 together), then
// specular packed (bit 6) or four floats (bits 5 and 4 together). A colour given both ways, or one bit
// of a pair alone, is no format the engine knows.
bool colours_known(uint32_t format);
size_t colour_words(uint32_t format);
// Reads them from w (absent ones stay as given); the words read.
size_t read_colours(const uint32_t* w, uint32_t format, double* diffuse, double* specular);

class TclUnit {
public:
    static bool host_register(uint32_t offset) { return offset >= 0x880 * 4 && offset <= 0x883 * 4; }
    void host_write(uint32_t offset, uint32_t value);
    // A vertex in clip space with its colours and coordinates; project() maps it to the viewport.
    struct ClipVertex {
        double clip[4];
        raster::Vertex v;
    };
    // One vertex from its vertex_words(format) words.
    ClipVertex vertex(const uint32_t* w, uint32_t format, const RegisterWindow& regs) const;
    static raster::Vertex project(const ClipVertex& c, const RegisterWindow& regs);
    // A triangle cut by the near plane (depth 0) and the user clip planes on: the polygon left, in order.
    std::vector<ClipVertex> clip(const ClipVertex (&tri)[3], const RegisterWindow& regs) const;
    // A line (or a point, a to itself) cut by the near and far planes, the guard band's accept terms
    // and the user clip planes on; false when nothing is left.
    bool clip_line(ClipVertex& a, ClipVertex& b, const RegisterWindow& regs) const;
    // Words of an input vertex of that format.
    static size_t vertex_words(uint32_t format);
    // The tween factor the tween stage's set-up packet gave.
    void set_tween(float f) { tween_ = f; }
    // The view volume as the set-up sees it: `clip` cut to the viewport's pixels, the depth range.
    static void view(const RegisterWindow& regs, raster::Clip* clip, double* z_min, double* z_max);

private:
    // The coordinate sets the set-up takes: set u as given, or made by texture generation u.
    void coordinates(const double (&in)[3][4], const double* eye, const double* normal, const RegisterWindow& regs,
                     raster::Vertex& o) const;
    void light(const float* p, const float* n, const double* vd, const double* vs, const RegisterWindow& regs, double* diffuse,
               double* specular) const;
    float vec_[128][4] = {};
    float scalar_[64] = {};
    uint32_t vec_at_ = 0, vec_stride_ = 0, vec_k_ = 0;
    uint32_t scalar_at_ = 0, scalar_stride_ = 0;
    float tween_ = 0;
};

}  // namespace sim::cordix
