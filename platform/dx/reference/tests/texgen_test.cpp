#include <gtest/gtest.h>

#include <cmath>

#include "plat/dx_dp2.h"
#include "plat/dx_reference.h"

namespace {

using namespace plat::dx;

// A 4x4 texture whose texels name their place: green the column, blue the row.
struct Texels {
    uint32_t colours[16];
    Texels() {
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) colours[y * 4 + x] = 0xFF000000 | (0x20 + 0x40 * x) << 8 | (0x20 + 0x40 * y);
    }
    static uint32_t at(uint32_t x, uint32_t y) { return 0xFF000000 | (0x20 + 0x40 * x) << 8 | (0x20 + 0x40 * y); }
    reference::Texture texture() {
        reference::Texture t;
        t.levels.push_back({reference::Format::A8R8G8B8, 4, 4, 16, reinterpret_cast<uint8_t*>(colours)});
        return t;
    }
};

struct NormalVertex {
    float x, y, z, nx, ny, nz;
};
struct ScreenVertex {
    float x, y, z, rhw;
    float u, v;
};

const D3DMATRIX kOntoTexture{{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}}};
const D3DMATRIX kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

struct Generation {
    DWORD index;          // D3DTSS_TEXCOORDINDEX
    DWORD flags;          // D3DTSS_TEXTURETRANSFORMFLAGS
    D3DMATRIX matrix;     // stage 0's texture matrix
    D3DMATRIX world;
    bool local_viewer;
};

// Draws a triangle over the whole 16x16 viewport with one normal at every corner (through identity view
// and projection, so camera space is the world's), stage 0 sampling the named texels with a point filter.
std::vector<uint32_t> draw_lit(const Generation& s, const float (&normal)[3]) {
    std::vector<uint32_t> pixels(16 * 16, 0);
    reference::Rasterizer r({reference::Format::A8R8G8B8, 16, 16, 64, reinterpret_cast<uint8_t*>(pixels.data())});
    Texels t;
    r.bind_texture(1, t.texture());
    Dp2Writer w(sizeof(NormalVertex));
    w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                     {D3DRS_LIGHTING, {.dwState = 0}}, {D3DRS_LOCALVIEWER, {.dwState = s.local_viewer}}})
        .texture_stage_states({{0, D3DTSS_TEXTUREMAP, 1}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                               {0, D3DTSS_TEXCOORDINDEX, s.index}, {0, D3DTSS_TEXTURETRANSFORMFLAGS, s.flags}})
        .set_transform(D3DTRANSFORMSTATE_WORLD, s.world).set_transform(D3DTRANSFORMSTATE_TEXTURE0, s.matrix)
        .viewport(0, 0, 16, 16).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    const NormalVertex v[3] = {{-1, 1, 0.5f, normal[0], normal[1], normal[2]},
                               {3, 1, 0.5f, normal[0], normal[1], normal[2]},
                               {-1, -3, 0.5f, normal[0], normal[1], normal[2]}};
    EXPECT_EQ(r.execute(w.bytes(), v, 3, D3DFVF_XYZ | D3DFVF_NORMAL), D3D_OK);
    return pixels;
}

// Without a local viewer the eye looks along +z, so a flat triangle's reflection (and its sphere-map
// place) is the same everywhere: R = 2 (E.N) N - E with E = (0, 0, -1). The sphere map takes R to
// (Rx / m + 1/2, 1/2 - Ry / m), m = 2 sqrt(Rx^2 + Ry^2 + (Rz - 1)^2): a normal facing the eye reflects
// to (0, 0, -1), the centre; one turned 45 degrees right reflects to (1, 0, 0), u = 0.854; one turned
// 45 degrees up reflects to (0, 1, 0), v = 0.146 (v grows downward as y grows upward).
TEST(ReferenceGeneratedCoordinates, EachModeMakesItsCoordinatesFromTheCameraSpaceVertex) {
    constexpr float h = 0.70710678f;
    // A quarter turn about z: (x, y, z) becomes (-y, x, z), normals alike.
    const D3DMATRIX quarter{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    struct Case {
        const char* name;
        Generation setup;
        float normal[3];
        uint32_t x, y;  // the texel every pixel shows
    } cases[] = {
        {"sphere map, facing the eye", {D3DTSS_TCI_SPHEREMAP, 0, kIdentity, kIdentity, false}, {0, 0, -1}, 2, 2},
        {"sphere map, turned right", {D3DTSS_TCI_SPHEREMAP, 0, kIdentity, kIdentity, false}, {h, 0, -h}, 3, 2},
        {"sphere map, turned up", {D3DTSS_TCI_SPHEREMAP, 0, kIdentity, kIdentity, false}, {0, h, -h}, 2, 0},
        {"normal as it stands", {D3DTSS_TCI_CAMERASPACENORMAL, 0, kIdentity, kIdentity, false}, {0.3f, 0.6f, -0.7f}, 1, 2},
        // (-0.6, 0.3) wraps to (0.4, 0.3).
        {"normal through the world", {D3DTSS_TCI_CAMERASPACENORMAL, 0, kIdentity, quarter, false}, {0.3f, 0.6f, -0.7f}, 1, 1},
        // (0.6, -0.3) through the matrix: (0.8, 0.35).
        {"normal through the texture matrix", {D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT2, kOntoTexture, kIdentity, false},
         {0.6f, -0.3f, -0.7f}, 3, 1},
        // The set number beside the mode is not read: set 3 does not exist here.
        {"the set beside a mode", {D3DTSS_TCI_CAMERASPACENORMAL | 3, 0, kIdentity, kIdentity, false}, {0.3f, 0.6f, -0.7f}, 1, 2},
        // Turned 30 degrees right the reflection is (0.866, 0, -0.5), through the matrix (0.933, 0.5).
        {"reflection vector", {D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_COUNT2, kOntoTexture, kIdentity, false},
         {0.5f, 0, -0.8660254f}, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pixels = draw_lit(c.setup, c.normal);
        for (uint32_t at : {0u, 5u * 16 + 9, 15u * 16 + 15}) EXPECT_EQ(pixels[at], Texels::at(c.x, c.y)) << "pixel " << at;
    }
}

// Camera-space positions: with identity view and projection a pixel centre (px, py) of the 16x16
// viewport lies at x = px / 8 - 1, y = 1 - py / 8, so through the matrix u = px / 16 and v = 1 - py / 16.
TEST(ReferenceGeneratedCoordinates, PositionsFollowThePixelAcrossTheViewport) {
    const float normal[3] = {0, 0, -1};
    const auto pixels = draw_lit({D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT2, kOntoTexture, kIdentity, false}, normal);
    for (uint32_t py : {2u, 6u, 10u, 14u})
        for (uint32_t px : {2u, 6u, 10u, 14u}) {
            SCOPED_TRACE(testing::Message() << px << ", " << py);
            EXPECT_EQ(pixels[py * 16 + px], Texels::at(px / 4, 3 - py / 4));
        }
}

// With a local viewer the reflection is of the ray from the eye to each vertex, generated at the
// vertices and interpolated. On the plane z = 0.5 facing the eye the corners (-1, 1), (3, 1) and
// (-1, -3) reflect to (x, y, -0.5) over the ray's length: (-0.667, 0.667, -0.333),
// (0.937, 0.312, -0.156) and (-0.312, -0.937, -0.156). Pixel (1, 1) lies 1/32 of the way to each of
// the last two, R = (-0.605, 0.605), (u, v) = (0.197, 0.803); pixel (14, 14) lies 14/32 toward each,
// R = (0.190, -0.190), (u, v) = (0.595, 0.405). Without a local viewer every pixel takes the centre's.
TEST(ReferenceGeneratedCoordinates, ALocalViewerReflectsTheRayToEachVertex) {
    const float normal[3] = {0, 0, -1};
    const Generation local{D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_COUNT2, kOntoTexture, kIdentity, true};
    const auto pixels = draw_lit(local, normal);
    EXPECT_EQ(pixels[1 * 16 + 1], Texels::at(0, 3));
    EXPECT_EQ(pixels[14 * 16 + 14], Texels::at(2, 1));
    Generation distant = local;
    distant.local_viewer = false;
    const auto flat = draw_lit(distant, normal);
    EXPECT_EQ(flat[1 * 16 + 1], Texels::at(2, 2));
    EXPECT_EQ(flat[14 * 16 + 14], Texels::at(2, 2));
}

// Screen-space vertices have no camera space: a stage with a mode samples the set its low bits name.
TEST(ReferenceGeneratedCoordinates, ScreenSpaceVerticesKeepTheirSet) {
    std::vector<uint32_t> pixels(4 * 4, 0);
    reference::Rasterizer r({reference::Format::A8R8G8B8, 4, 4, 16, reinterpret_cast<uint8_t*>(pixels.data())});
    Texels t;
    r.bind_texture(1, t.texture());
    Dp2Writer w(sizeof(ScreenVertex));
    w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}})
        .texture_stage_states({{0, D3DTSS_TEXTUREMAP, 1}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                               {0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL}})
        .primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    const ScreenVertex v[3] = {{0, 0, 0.5f, 1, 0.9f, 0.1f}, {8, 0, 0.5f, 1, 0.9f, 0.1f}, {0, 8, 0.5f, 1, 0.9f, 0.1f}};
    ASSERT_EQ(r.execute(w.bytes(), v, 3, D3DFVF_XYZRHW | (1 << D3DFVF_TEXCOUNT_SHIFT)), D3D_OK);
    EXPECT_EQ(pixels[1 * 4 + 1], Texels::at(3, 0));
}

}  // namespace
