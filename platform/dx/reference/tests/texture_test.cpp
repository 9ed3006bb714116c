#include <gtest/gtest.h>

#include "plat/dx_dp2.h"
#include "plat/dx_reference.h"

namespace {

using namespace plat::dx;

// A screen-space square with one set of three coordinates, the same at every corner.
struct Vertex {
    float x, y, z, rhw;
    float u, v, w;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | (1 << D3DFVF_TEXCOUNT_SHIFT) | D3DFVF_TEXCOORDSIZE(1, 0);

uint32_t draw(const reference::Texture& texture, const float (&at)[3], std::vector<D3DHAL_DP2TEXTURESTAGESTATE> states = {}) {
    std::vector<uint32_t> pixels(4 * 4, 0);
    reference::Rasterizer r({reference::Format::A8R8G8B8, 4, 4, 16, reinterpret_cast<uint8_t*>(pixels.data())});
    r.bind_texture(1, texture);
    Dp2Writer w;
    w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}})
        .texture_stage_states({{0, D3DTSS_TEXTUREMAP, 1}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}});
    for (const auto& s : states) w.texture_stage_state(s.wStage, s.TSState, s.dwValue);
    w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
    const float xy[6][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 0}, {4, 4}, {0, 4}};
    Vertex q[6];
    for (int i = 0; i < 6; ++i) q[i] = {xy[i][0], xy[i][1], 0.5f, 1, at[0], at[1], at[2]};
    EXPECT_EQ(r.execute(w.bytes(), q, 6, kFvf), D3D_OK);
    return pixels[1 * 4 + 2];
}

// Texel colours that name their place: red the face or slice, green the column, blue the row.
uint32_t named(uint32_t red, uint32_t x, uint32_t y) { return 0xFF000000 | red << 16 | (x ? 0xC0u : 0x40u) << 8 | (y ? 0xC0u : 0x40u); }

// A direction picks the face of its largest component and a place on it: (+x) -z and -y, (-x) z and -y,
// (+y) x and z, (-y) x and -z, (+z) x and -y, (-z) -x and -y, each from -1 to 1 across the face.
TEST(ReferenceCubeAndVolumeTextures, ACubeMapLooksUpTheFaceAndPlaceOfTheDirection) {
    std::array<std::vector<uint32_t>, 6> texels;
    reference::Texture cube;
    cube.cube = true;
    for (uint32_t f = 0; f < 6; ++f) {
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x) texels[f].push_back(named(0x20 + 0x20 * f, x, y));
        cube.faces[f].push_back({reference::Format::A8R8G8B8, 2, 2, 8, reinterpret_cast<uint8_t*>(texels[f].data())});
    }
    struct Case {
        const char* name;
        float d[3];
        uint32_t face, x, y;
    } cases[] = {
        {"+x", {1, 0.5f, -0.5f}, 0, 1, 0},  {"-x", {-1, 0.5f, -0.5f}, 1, 0, 0}, {"+y", {0.5f, 1, -0.5f}, 2, 1, 0},
        {"-y", {0.5f, -1, -0.5f}, 3, 1, 1}, {"+z", {0.5f, 0.5f, 1}, 4, 1, 0},   {"-z", {0.5f, 0.5f, -1}, 5, 0, 0},
        {"+z, longer", {-1.5f, 1.5f, 3}, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(draw(cube, c.d), named(0x20 + 0x20 * c.face, c.x, c.y));
    }
}

// A volume texture addresses w across its slices: point sampling takes the slice, linear filtering
// blends the two nearest slice centres, and D3DTSS_ADDRESSW wraps or clamps.
TEST(ReferenceCubeAndVolumeTextures, AVolumeTextureSamplesAcrossItsSlices) {
    std::vector<uint32_t> texels;
    for (uint32_t z = 0; z < 2; ++z)
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x) texels.push_back(named(z ? 0xC0 : 0x40, x, y));
    reference::Texture volume;
    volume.levels.push_back({reference::Format::A8R8G8B8, 2, 2, 8, reinterpret_cast<uint8_t*>(texels.data()), 2, 16});
    const std::vector<D3DHAL_DP2TEXTURESTAGESTATE> linear = {{0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR}, {0, D3DTSS_MINFILTER, D3DTEXF_LINEAR}};
    struct Case {
        const char* name;
        float at[3];
        std::vector<D3DHAL_DP2TEXTURESTAGESTATE> states;
        uint32_t expected;
    } cases[] = {
        {"front slice", {0.25f, 0.25f, 0.25f}, {}, named(0x40, 0, 0)},
        {"back slice", {0.75f, 0.25f, 0.75f}, {}, named(0xC0, 1, 0)},
        {"half-way, linear", {0.25f, 0.75f, 0.5f}, linear, 0xFF8040C0},
        {"a quarter of the way, linear", {0.25f, 0.75f, 0.375f}, linear, 0xFF6040C0},
        {"past the back, wrapped", {0.25f, 0.25f, 1.25f}, {}, named(0x40, 0, 0)},
        {"past the back, clamped", {0.25f, 0.25f, 1.25f}, {{0, D3DTSS_ADDRESSW, D3DTADDRESS_CLAMP}}, named(0xC0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(draw(volume, c.at, c.states), c.expected);
    }
}

// Texture transforms: a stage with a count takes its set through its texture matrix, the set padded
// with 1 after its last coordinate (a 2D set translates by the third row, not the fourth); with
// D3DTTFF_PROJECTED the last of the count divides the others. Screen-space vertices keep their
// coordinates and are only projected.
TEST(ReferenceTextureTransforms, TheStageMatrixAndProjectionMoveTheCoordinatesSampled) {
    std::vector<uint32_t> texels;
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) texels.push_back(named(0x80, x, y));
    reference::Texture texture;
    texture.levels.push_back({reference::Format::A8R8G8B8, 2, 2, 8, reinterpret_cast<uint8_t*>(texels.data())});
    const D3DMATRIX third_row{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0.5f, 0, 1, 0}, {0, 0, 0, 1}}};
    const D3DMATRIX fourth_row{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}}};
    const D3DMATRIX third_q{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.0f / 3, 0}, {0, 0, 0, 1}}};
    constexpr DWORD kProjected3 = D3DTTFF_COUNT3 | D3DTTFF_PROJECTED;
    struct Case {
        const char* name;
        bool screen;      // a screen-space square with (u, v, q) = (0.375, 0.125, 0.5), else a transformed one at (0.25, 0.25)
        D3DMATRIX matrix; // of stage 0
        DWORD flags;      // D3DTSS_TEXTURETRANSFORMFLAGS of stage 0
        uint32_t x, y;    // the texel expected
    } cases[] = {
        {"no count: the matrix is not used", false, third_row, D3DTTFF_DISABLE, 0, 0},
        {"2D set moved by the third row", false, third_row, D3DTTFF_COUNT2, 1, 0},
        {"2D set not moved by the fourth row", false, fourth_row, D3DTTFF_COUNT2, 0, 0},
        {"projected by the third coordinate", false, third_q, kProjected3, 1, 1},
        {"the same count unprojected", false, third_q, D3DTTFF_COUNT3, 0, 0},
        {"screen space, projected by q, no matrix", true, third_row, kProjected3, 1, 0},
        {"screen space, unprojected, no matrix", true, third_row, D3DTTFF_COUNT3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> pixels(4 * 4, 0);
        reference::Rasterizer r({reference::Format::A8R8G8B8, 4, 4, 16, reinterpret_cast<uint8_t*>(pixels.data())});
        r.bind_texture(1, texture);
        Dp2Writer w;
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}})
            .texture_stage_states({{0, D3DTSS_TEXTUREMAP, 1}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                                   {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags}})
            .set_transform(D3DTRANSFORMSTATE_TEXTURE0, c.matrix)
            .primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
        const float xy[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        if (c.screen) {
            Vertex q[6];
            for (int i = 0; i < 6; ++i) q[i] = {4 * xy[i][0], 4 * xy[i][1], 0.5f, 1, 0.375f, 0.125f, 0.5f};
            EXPECT_EQ(r.execute(w.bytes(), q, 6, kFvf), D3D_OK);
        } else {
            struct Model {
                float x, y, z, u, v;
            } q[6];
            for (int i = 0; i < 6; ++i) q[i] = {2 * xy[i][0] - 1, 1 - 2 * xy[i][1], 0.5f, 0.25f, 0.25f};
            EXPECT_EQ(r.execute(w.bytes(), q, 6, D3DFVF_XYZ | (1 << D3DFVF_TEXCOUNT_SHIFT)), D3D_OK);
        }
        EXPECT_EQ(pixels[1 * 4 + 2], named(0x80, c.x, c.y));
    }
}

// The filter states of a context older than interface version 4 take the older numbers: mip filter 1 is
// none there (point from 4), 2 point and 3 linear. A square minified two texels to the pixel samples level 1.
TEST(ReferenceTextureFilters, OlderInterfacesNumberTheMipFilterApart) {
    std::vector<uint32_t> red(4 * 4, 0xFFFF0000), green(2 * 2, 0xFF00FF00), blue(1, 0xFF0000FF);
    reference::Texture chain;
    chain.levels = {{reference::Format::A8R8G8B8, 4, 4, 16, reinterpret_cast<uint8_t*>(red.data())},
                    {reference::Format::A8R8G8B8, 2, 2, 8, reinterpret_cast<uint8_t*>(green.data())},
                    {reference::Format::A8R8G8B8, 1, 1, 4, reinterpret_cast<uint8_t*>(blue.data())}};
    struct Case {
        DWORD version, min, mip;
        uint32_t expected;
    } cases[] = {
        {4, D3DTEXF_POINT, D3DTEXF_NONE, 0xFFFF0000},  {4, D3DTEXF_POINT, D3DTEXF_POINT, 0xFF00FF00},
        {3, D3DTFN_POINT, D3DTFP_NONE, 0xFFFF0000},    {3, D3DTFN_POINT, D3DTFP_POINT, 0xFF00FF00},
        {3, D3DTFN_LINEAR, D3DTFP_LINEAR, 0xFF00FF00}, {3, D3DTFN_POINT, 0, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", min " << c.min << ", mip " << c.mip);
        std::vector<uint32_t> pixels(4 * 4, 0);
        reference::Rasterizer r({reference::Format::A8R8G8B8, 4, 4, 16, reinterpret_cast<uint8_t*>(pixels.data())});
        r.interface_version = c.version;
        r.bind_texture(1, chain);
        Dp2Writer w;
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}})
            .texture_stage_states({{0, D3DTSS_TEXTUREMAP, 1}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                                   {0, D3DTSS_MINFILTER, c.min}, {0, D3DTSS_MIPFILTER, c.mip}})
            .primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
        const float xy[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
        Vertex q[6];
        for (int i = 0; i < 6; ++i) q[i] = {4 * xy[i][0], 4 * xy[i][1], 0.5f, 1, 2 * xy[i][0], 2 * xy[i][1], 0};
        EXPECT_EQ(r.execute(w.bytes(), q, 6, kFvf), D3D_OK);
        EXPECT_EQ(pixels[1 * 4 + 2], c.expected);
    }
}

}  // namespace
