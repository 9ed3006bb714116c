#include <gtest/gtest.h>

#include <cmath>

#include "plat/dx_dp2.h"
#include "plat/dx_reference.h"

namespace {

using namespace plat::dx;

struct LitVertex {
    float x, y, z, nx, ny, nz;
};

// The fixed-function path: positions through world, view and projection to the viewport, colours from
// the material and the lights.
TEST(ReferenceTransformAndLighting, ADirectionalLightShadesByTheAngleToTheNormal) {
    struct Case {
        float angle;  // of the light against the normal, in degrees
        BYTE r, g, b;
    } cases[] = {{0, 159, 96, 255}, {60, 96, 64, 159}, {120, 32, 32, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        std::vector<uint32_t> pixels(16 * 16, 0);
        reference::Rasterizer r({reference::Format::X8R8G8B8, 16, 16, 64, reinterpret_cast<uint8_t*>(pixels.data())});
        const float a = c.angle * 3.14159265f / 180;
        D3DLIGHT7 light{};
        light.dltType = D3DLIGHT_DIRECTIONAL;
        light.dcvDiffuse = {1, 1, 1, 1};
        light.dvDirection = {0, std::sin(a), std::cos(a)};  // toward the screen when the angle is 0
        D3DMATERIAL7 m{};
        m.diffuse = {0.5f, 0.25f, 1, 1};
        m.ambient = {1, 1, 1, 1};
        D3DMATRIX scale{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        Dp2Writer w;
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_AMBIENT, {.dwState = 0x00202020}}})
            .texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE}})
            .set_transform(D3DTRANSFORMSTATE_WORLD, scale).set_material(m).set_light(0, D3DHAL_SETLIGHT_DATA, &light)
            .set_light(0, D3DHAL_SETLIGHT_ENABLE).viewport(0, 0, 16, 16).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
        const LitVertex v[3] = {{-0.5f, 0.5f, 0.5f, 0, 0, -1}, {0.5f, 0.5f, 0.5f, 0, 0, -1}, {-0.5f, -0.5f, 0.5f, 0, 0, -1}};
        ASSERT_EQ(r.execute(w.bytes(), v, 3, D3DFVF_XYZ | D3DFVF_NORMAL), D3D_OK);
        // The world matrix doubles the triangle onto the viewport's top-left half: (-1, 1) is pixel (0, 0).
        EXPECT_NE(pixels[0], 0u);
        const uint32_t p = pixels[2 * 16 + 2];
        EXPECT_NEAR(int(p >> 16 & 0xFF), c.r, 1);
        EXPECT_NEAR(int(p >> 8 & 0xFF), c.g, 1);
        EXPECT_NEAR(int(p & 0xFF), c.b, 1);
        EXPECT_EQ(pixels[15 * 16 + 15], 0u);  // the far corner stays untouched
    }
}

// A spot light lights by the angle between its direction and the ray to the vertex: fully inside half
// of theta, not at all outside half of phi, and between them by the falloff power of
// (cos angle - cos phi/2) / (cos theta/2 - cos phi/2). Theta 40 and phi 80 degrees give the cosines
// 0.9397 and 0.7660; a ray 30 degrees off lies at 0.8660, so 0.5757 of the way, 0.3314 squared.
TEST(ReferenceTransformAndLighting, ASpotLightLightsByItsConeAndFalloff) {
    struct Case {
        float angle, falloff;
        int lit;  // of 255
    } cases[] = {{10, 1, 255}, {30, 1, 147}, {30, 2, 85}, {30, 0, 255}, {39, 1, 16}, {50, 1, 0}};
    constexpr float kDegree = 3.14159265f / 180;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " degrees, falloff " << c.falloff);
        std::vector<uint32_t> pixels(16 * 16, 0);
        reference::Rasterizer r({reference::Format::X8R8G8B8, 16, 16, 64, reinterpret_cast<uint8_t*>(pixels.data())});
        D3DLIGHT7 light{};
        light.dltType = D3DLIGHT_SPOT;
        light.dcvDiffuse = {1, 1, 1, 1};
        light.dvPosition = {-1, 1, -0.5f};  // one unit in front of the first vertex, straight along its normal
        light.dvDirection = {std::sin(c.angle * kDegree), 0, std::cos(c.angle * kDegree)};
        light.dvRange = 100;
        light.dvFalloff = c.falloff;
        light.dvAttenuation0 = 1;
        light.dvTheta = 40 * kDegree;
        light.dvPhi = 80 * kDegree;
        D3DMATERIAL7 m{};
        m.diffuse = {1, 1, 1, 1};
        Dp2Writer w;
        // Flat shading takes the first vertex's colour, the one the cases work out.
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_SHADEMODE, {.dwState = D3DSHADE_FLAT}}})
            .texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE}})
            .set_material(m).set_light(0, D3DHAL_SETLIGHT_DATA, &light).set_light(0, D3DHAL_SETLIGHT_ENABLE)
            .viewport(0, 0, 16, 16).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
        const LitVertex v[3] = {{-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1}};
        ASSERT_EQ(r.execute(w.bytes(), v, 3, D3DFVF_XYZ | D3DFVF_NORMAL), D3D_OK);
        const uint32_t p = pixels[2 * 16 + 2];
        EXPECT_NEAR(int(p >> 16 & 0xFF), c.lit, 1);
        EXPECT_EQ(p >> 16 & 0xFF, p & 0xFF);
    }
}

// Vertex blending: with n weights the position goes through world matrices 0 to n, weighted by the
// vertex's weights and one minus their sum; world matrix 1 comes by either interface's number.
TEST(ReferenceTransformAndLighting, VertexBlendingWeighsTheWorldMatrices) {
    struct Case {
        const char* name;
        DWORD blend, world1;
        float weight;
        int column;  // of the point, whose untransformed place is column 8
    } cases[] = {
        {"blending off", 0, D3DTRANSFORMSTATE_WORLD1, 0.25f, 8},
        {"one weight of a quarter", 1, D3DTRANSFORMSTATE_WORLD1, 0.25f, 14},
        {"one weight of one", 1, D3DTRANSFORMSTATE_WORLD1, 1, 8},
        {"the newer interface's world 1", 1, D3DTS_WORLD + 1, 0.5f, 12},
        {"two weights, the vertex has one: world 2 takes the rest", 2, D3DTRANSFORMSTATE_WORLD1, 0.5f, 8},
    };
    const D3DMATRIX right{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1}}};  // x + 1: eight columns on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> pixels(16 * 16, 0);
        reference::Rasterizer r({reference::Format::X8R8G8B8, 16, 16, 64, reinterpret_cast<uint8_t*>(pixels.data())});
        Dp2Writer w;
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_LIGHTING, {.dwState = 0}}, {D3DRS_VERTEXBLEND, {.dwState = c.blend}}})
            .texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE}})
            .set_transform(c.world1, right).viewport(0, 0, 16, 16).points({{1, 0}});
        const struct {
            float x, y, z, weight;
            DWORD diffuse;
        } v{0, 0, 0.5f, c.weight, 0xFFFFFFFF};
        ASSERT_EQ(r.execute(w.bytes(), &v, 1, D3DFVF_XYZB1 | D3DFVF_DIFFUSE), D3D_OK);
        for (int x = 0; x < 16; ++x) EXPECT_EQ(pixels[8 * 16 + size_t(x)] != 0, x == c.column) << "column " << x;
    }
}

}  // namespace
