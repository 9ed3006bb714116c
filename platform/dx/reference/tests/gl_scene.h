// The scenes the reference is judged by: each is drawn by the reference from a DrawPrimitives2 stream
// and by OSMesa through the fixed-function GL pipeline set up to the same rules.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dx/ddraw.h"

namespace glscene {

struct Vertex {  // D3DFVF_TLVERTEX
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};

struct LitVertex {  // D3DFVF_XYZ | D3DFVF_NORMAL
    float x, y, z, nx, ny, nz;
};

// The transforms, light and material of the lit draws.
struct Lighting {
    D3DMATRIX world, projection;  // the view is the identity
    D3DLIGHT7 light;
    D3DMATERIAL7 material;
    DWORD ambient;
    float plane[4];  // user clip plane 0, in world space; drawn with when D3DRS_CLIPPLANEENABLE has bit 0
    // Stage 0's texture matrix, for draws whose coordinates are generated: it takes camera-space values
    // from -1 to 1 onto the texture.
    D3DMATRIX texture;
};
// `spot`: a spot light with a hard cone (theta = phi, which GL's cut-off with exponent 0 draws alike)
// instead of the directional light.
Lighting lighting(bool spot = false);

struct Draw {
    DWORD type;  // D3DPT_*
    std::vector<Vertex> vertices;
    std::vector<std::pair<DWORD, DWORD>> states;  // render states set before it
    std::vector<std::pair<WORD, DWORD>> stage0;   // stage-0 states set before it
    std::vector<LitVertex> lit = {};  // instead of `vertices`: transformed and lit
    bool spot = false;                // the lit draw's light
    std::vector<WORD> indices = {};   // an indexed draw of `vertices` (any D3DPT_* kind but points)
    DWORD primitives = 0;             // of the indexed draw
    // Per vertex, a third coordinate q that divides u and v (a triangle list drawn with stage 0's
    // D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, and GL's (u, v, 0, q)).
    std::vector<float> q = {};
};

struct Scene {
    const char* name;
    std::vector<Draw> draws;
    int texture = 0;          // 0 none, 1 checker 8x8, 2 gradient 4x4 with alpha, 3 mip chain 64x64
    float tolerance = 0;      // largest channel difference accepted, in 1/255
    unsigned outliers = 0;    // pixels allowed beyond it
    const char* reason = "";  // why the two may differ
};

constexpr uint32_t kWidth = 48, kHeight = 32;

std::vector<Scene> scenes();
// The texture of a scene as A8R8G8B8 levels, level 0 first.
std::vector<std::vector<uint32_t>> texture_levels(int kind, uint32_t* width, uint32_t* height);
// Draws the scene with OSMesa; pixels as A8R8G8B8, rows from the top.
std::vector<uint32_t> draw_with_gl(const Scene& scene);

}  // namespace glscene
