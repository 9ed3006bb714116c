#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "plat/dx_dp2.h"
#include "plat/dx_reference.h"

namespace {

using namespace plat::dx;

DWORD bits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

struct Tl {
    float x, y, z, rhw;
    DWORD diffuse;
    float u = 0, v = 0;
};
constexpr DWORD kTl = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (1 << D3DFVF_TEXCOUNT_SHIFT);

Dp2Writer base() {
    Dp2Writer w;
    w.render_states({{D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}})
        .texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE}});
    return w;
}

// With a W buffer the depth tested is w between WINFO's near and far w, so a triangle nearer in w hides
// one behind it whatever their z; with a Z buffer z decides.
TEST(ReferenceDepthAndPoints, AWBufferTestsWBetweenTheNearAndFarW) {
    for (const DWORD mode : {DWORD(D3DZB_TRUE), DWORD(D3DZB_USEW)}) {
        SCOPED_TRACE(mode == D3DZB_USEW ? "W buffer" : "Z buffer");
        std::vector<uint32_t> pixels(8 * 8, 0), depth(8 * 8, 0x00FFFFFF);
        const reference::Image z{reference::Format::Z24, 8, 8, 32, reinterpret_cast<uint8_t*>(depth.data())};
        reference::Rasterizer r({reference::Format::A8R8G8B8, 8, 8, 32, reinterpret_cast<uint8_t*>(pixels.data())}, &z);
        Dp2Writer w = base();
        w.render_states({{D3DRS_ZENABLE, {.dwState = mode}}, {D3DRS_ZFUNC, {.dwState = D3DCMP_LESS}}}).winfo(1, 10)
            .primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
        // Near in w (2) but far in z, then far in w (5) but near in z.
        const Tl v[6] = {{0, 0, 0.9f, 0.5f, 0xFFFF0000}, {16, 0, 0.9f, 0.5f, 0xFFFF0000}, {0, 16, 0.9f, 0.5f, 0xFFFF0000},
                         {0, 0, 0.1f, 0.2f, 0xFF00FF00}, {16, 0, 0.1f, 0.2f, 0xFF00FF00}, {0, 16, 0.1f, 0.2f, 0xFF00FF00}};
        ASSERT_EQ(r.execute(w.bytes(), v, 6, kTl), D3D_OK);
        EXPECT_EQ(pixels[2 * 8 + 2], mode == D3DZB_USEW ? 0xFFFF0000u : 0xFF00FF00u);
        if (mode == D3DZB_USEW) {
            EXPECT_NEAR(double(depth[2 * 8 + 2]), (2.0 - 1) / 9 * 0xFFFFFF, 2);
        }
    }
}

// A point covers the pixels whose centres lie inside the square of its size: from D3DRS_POINTSIZE or the
// vertex's own size, within the minimum and maximum; transformed points shrink with the eye distance.
TEST(ReferenceDepthAndPoints, PointsCoverTheSquareOfTheirSize) {
    struct Sized {
        float x, y, z, rhw, size;
        DWORD diffuse;
    };
    struct Case {
        const char* name;
        std::vector<D3DHAL_DP2RENDERSTATE> states;
        float own_size;  // 0: the vertex has none
        int first, last;  // of the covered columns (and rows), around the point at pixel centre 8
    } cases[] = {
        {"size 1", {}, 0, 8, 8},
        {"render-state size 4", {{D3DRS_POINTSIZE, {.dwState = bits(4)}}}, 0, 6, 9},
        {"the vertex's size 2", {{D3DRS_POINTSIZE, {.dwState = bits(4)}}}, 2, 7, 8},
        {"cut to the maximum 3", {{D3DRS_POINTSIZE, {.dwState = bits(4)}}, {D3DRS_POINTSIZE_MAX, {.dwState = bits(3)}}}, 0, 7, 9},
        {"raised to the minimum 5", {{D3DRS_POINTSIZE_MIN, {.dwState = bits(5)}}}, 0, 6, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> pixels(16 * 16, 0);
        reference::Rasterizer r({reference::Format::A8R8G8B8, 16, 16, 64, reinterpret_cast<uint8_t*>(pixels.data())});
        Dp2Writer w = base();
        for (const auto& s : c.states) w.render_state(s.RenderState, s.dwState);
        w.render_state(D3DRS_ZENABLE, 0).points({{1, 0}});
        HRESULT hr;
        if (c.own_size) {
            const Sized v{8, 8, 0.5f, 1, c.own_size, 0xFFFFFFFF};
            hr = r.execute(w.bytes(), &v, 1, D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE);
        } else {
            const Tl v{8, 8, 0.5f, 1, 0xFFFFFFFF};
            hr = r.execute(w.bytes(), &v, 1, kTl);
        }
        ASSERT_EQ(hr, D3D_OK);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(pixels[size_t(y) * 16 + size_t(x)] != 0, x >= c.first && x <= c.last && y >= c.first && y <= c.last)
                    << x << ", " << y;
    }
    // Scaled: viewport height 16 times size 0.25 is 4 pixels at distance 0; C = 4 at distance 0.5 halves
    // the area: 4 / sqrt(2) = 2.83 pixels, which cover three columns.
    for (const float c : {0.0f, 4.0f}) {
        SCOPED_TRACE(c);
        std::vector<uint32_t> pixels(16 * 16, 0);
        reference::Rasterizer r({reference::Format::A8R8G8B8, 16, 16, 64, reinterpret_cast<uint8_t*>(pixels.data())});
        Dp2Writer w = base();
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_LIGHTING, {.dwState = 0}}, {D3DRS_POINTSIZE, {.dwState = bits(0.25f)}},
                         {D3DRS_POINTSIZE_MIN, {.dwState = bits(0)}}, {D3DRS_POINTSCALEENABLE, {.dwState = 1}},
                         {D3DRS_POINTSCALE_C, {.dwState = bits(c)}}})
            .viewport(0, 0, 16, 16).points({{1, 0}});
        // Identity matrices: the origin is the centre of pixel 8, 8.
        struct {
            float x, y, z;
            DWORD diffuse;
        } p{0, 0, 0.5f, 0xFFFFFFFF};
        ASSERT_EQ(r.execute(w.bytes(), &p, 1, D3DFVF_XYZ | D3DFVF_DIFFUSE), D3D_OK);
        const long covered = std::count(pixels.begin(), pixels.end(), 0xFFFFFFFFu);
        EXPECT_EQ(covered, c == 0 ? 16 : 9);
    }
}

// A point sprite spreads the texture across its square: the left half of a 4-pixel sprite shows the
// texture's left column, the right half its right one.
TEST(ReferenceDepthAndPoints, APointSpriteSpreadsTheTextureAcrossItsSquare) {
    std::vector<uint32_t> pixels(16 * 16, 0), texels = {0xFFFF0000, 0xFF0000FF, 0xFFFF0000, 0xFF0000FF};
    reference::Rasterizer r({reference::Format::A8R8G8B8, 16, 16, 64, reinterpret_cast<uint8_t*>(pixels.data())});
    reference::Texture t;
    t.levels.push_back({reference::Format::A8R8G8B8, 2, 2, 8, reinterpret_cast<uint8_t*>(texels.data())});
    r.bind_texture(1, t);
    Dp2Writer w = base();
    w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_POINTSIZE, {.dwState = bits(4)}}, {D3DRS_POINTSPRITEENABLE, {.dwState = 1}}})
        .texture_stage_states({{0, D3DTSS_TEXTUREMAP, 1}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}}).points({{1, 0}});
    const Tl v{8, 8, 0.5f, 1, 0xFFFFFFFF, 0.9f, 0.9f};  // the vertex's own coordinates are replaced
    ASSERT_EQ(r.execute(w.bytes(), &v, 1, kTl), D3D_OK);
    for (int y = 6; y <= 9; ++y)
        for (int x = 6; x <= 9; ++x) EXPECT_EQ(pixels[size_t(y) * 16 + size_t(x)], x < 8 ? 0xFFFF0000u : 0xFF0000FFu) << x << ", " << y;
    EXPECT_EQ(pixels[5 * 16 + 8], 0u);
}

// A footprint four times longer than wide: the linear filter takes the level of the longer side, the
// anisotropic one samples along it at the level of its length over the number of samples.
TEST(ReferenceTextureFilters, AnisotropicFilteringSamplesAlongTheLongerAxis) {
    const uint32_t colours[4] = {0xFFFFFFFF, 0xFFFF0000, 0xFF0000FF, 0xFF00FF00};
    std::vector<std::vector<uint32_t>> levels;
    reference::Texture t;
    for (uint32_t size = 8, l = 0; size; size /= 2, ++l) {
        levels.emplace_back(size * size, colours[l]);
        t.levels.push_back({reference::Format::A8R8G8B8, size, size, int32_t(size * 4), reinterpret_cast<uint8_t*>(levels.back().data())});
    }
    struct Case {
        const char* name;
        DWORD filter, anisotropy;
        uint32_t expected;
    } cases[] = {
        {"linear", D3DTEXF_LINEAR, 4, colours[2]},
        {"anisotropic, up to 4", D3DTEXF_ANISOTROPIC, 4, colours[0]},
        {"anisotropic, up to 2", D3DTEXF_ANISOTROPIC, 2, colours[1]},
        {"anisotropic, up to 1", D3DTEXF_ANISOTROPIC, 1, colours[2]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> pixels(8 * 8, 0);
        reference::Rasterizer r({reference::Format::A8R8G8B8, 8, 8, 32, reinterpret_cast<uint8_t*>(pixels.data())});
        r.bind_texture(1, t);
        Dp2Writer w = base();
        w.render_state(D3DRS_ZENABLE, 0)
            .texture_stage_states({{0, D3DTSS_TEXTUREMAP, 1}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_MINFILTER, c.filter},
                                   {0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR}, {0, D3DTSS_MIPFILTER, D3DTEXF_POINT},
                                   {0, D3DTSS_MAXANISOTROPY, c.anisotropy}})
            .primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
        // 8 pixels across u (one texel each), 2 down v (four texels each).
        const Tl v[6] = {{0, 0, 0.5f, 1, 0, 0, 0}, {8, 0, 0.5f, 1, 0, 1, 0}, {8, 2, 0.5f, 1, 0, 1, 1},
                         {0, 0, 0.5f, 1, 0, 0, 0}, {8, 2, 0.5f, 1, 0, 1, 1}, {0, 2, 0.5f, 1, 0, 0, 1}};
        ASSERT_EQ(r.execute(w.bytes(), v, 6, kTl), D3D_OK);
        EXPECT_EQ(pixels[0 * 8 + 3], c.expected);
    }
}

// Dithering: a colour between two 5-bit steps becomes a 4x4 pattern of both whose mean keeps it (84/255
// of red is 10.21 steps: 3 pixels in 16 take step 11); without it, or on an 8-bit target, it rounds.
TEST(ReferenceTextureFilters, DitheringSpreadsTheCutAcrossA4x4Block) {
    for (const bool dither : {false, true})
        for (const auto format : {reference::Format::R5G6B5, reference::Format::X8R8G8B8}) {
            SCOPED_TRACE(testing::Message() << (dither ? "dithered" : "plain") << ", " << (format == reference::Format::R5G6B5 ? "565" : "8888"));
            std::vector<uint32_t> pixels(4 * 4, 0);
            const uint32_t bpp = format == reference::Format::R5G6B5 ? 2 : 4;
            reference::Rasterizer r({format, 4, 4, int32_t(4 * bpp), reinterpret_cast<uint8_t*>(pixels.data())});
            Dp2Writer w = base();
            w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_DITHERENABLE, {.dwState = dither}}}).primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
            const DWORD red = 0xFF540000;  // 84
            const Tl v[6] = {{0, 0, 0.5f, 1, red}, {4, 0, 0.5f, 1, red}, {4, 4, 0.5f, 1, red},
                             {0, 0, 0.5f, 1, red}, {4, 4, 0.5f, 1, red}, {0, 4, 0.5f, 1, red}};
            ASSERT_EQ(r.execute(w.bytes(), v, 6, kTl), D3D_OK);
            std::map<uint32_t, int> values;
            for (uint32_t i = 0; i < 16; ++i) {
                uint32_t p = 0;
                std::memcpy(&p, reinterpret_cast<uint8_t*>(pixels.data()) + i * bpp, bpp);
                ++values[bpp == 2 ? p >> 11 : p >> 16 & 0xFF];
            }
            if (bpp == 4) {
                EXPECT_EQ(values[84], 16);
            } else if (dither) {
                EXPECT_EQ(values[10], 13);
                EXPECT_EQ(values[11], 3);
            } else {
                EXPECT_EQ(values[10], 16);
            }
        }
}

}  // namespace
