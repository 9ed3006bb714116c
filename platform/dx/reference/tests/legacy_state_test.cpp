#include <gtest/gtest.h>

#include "expect_colour.h"
#include "plat/dx_dp2.h"
#include "plat/dx_reference.h"

namespace {

using namespace plat::dx;

struct Vertex {
    float x, y, z, rhw;
    DWORD diffuse;
    float u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (1 << D3DFVF_TEXCOUNT_SHIFT);

struct Draw {
    std::vector<std::pair<DWORD, DWORD>> render_states;
    std::vector<D3DHAL_DP2TEXTURESTAGESTATE> stage_states = {};  // set before the render states
    DWORD diffuse = 0xFFFFFFFF;
    float u0 = 0, u1 = 0, v = 0;  // u across the 4x4 square's width
    DWORD interface_version = 4;
};

// A 4x4 square in screen space over the texture bound as handle 1 (through the older TEXTUREHANDLE);
// the colour of pixel (1, 1).
uint32_t draw(const reference::Texture& texture, const Draw& d) {
    std::vector<uint32_t> pixels(4 * 4, 0);
    reference::Rasterizer r({reference::Format::A8R8G8B8, 4, 4, 16, reinterpret_cast<uint8_t*>(pixels.data())});
    r.interface_version = d.interface_version;
    r.bind_texture(1, texture);
    Dp2Writer w(sizeof(Vertex));
    w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}, {D3DRS_TEXTUREHANDLE, {.dwState = 1}}});
    for (const auto& s : d.stage_states) w.texture_stage_state(s.wStage, s.TSState, s.dwValue);
    for (const auto& [k, v] : d.render_states) w.render_state(k, v);
    w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
    const float xy[6][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 0}, {4, 4}, {0, 4}};
    Vertex q[6];
    for (int i = 0; i < 6; ++i) q[i] = {xy[i][0], xy[i][1], 0.5f, 1, d.diffuse, xy[i][0] ? d.u1 : d.u0, d.v};
    EXPECT_EQ(r.execute(w.bytes(), q, 6, kFvf), D3D_OK);
    return pixels[1 * 4 + 1];
}

reference::Texture one_texel(uint32_t* texel, reference::Format format) {
    reference::Texture t;
    t.levels.push_back({format, 1, 1, 4, reinterpret_cast<uint8_t*>(texel)});
    return t;
}

// Each older blend as stage 0's operations over the texture (0.8, 0.4, 0.2, alpha 0.5) and the diffuse
// colour (0.4, 1, 0.2, alpha 0.6), with stage 1 turned off; MODULATE takes the texture's alpha only from
// a texture that has one.
TEST(ReferenceOlderStates, TheTextureBlendBecomesStageZerosOperations) {
    constexpr DWORD kDiffuse = 0x9966FF33;
    uint32_t with_alpha = 0x80CC6633, without = 0x00CC6633;
    struct Case {
        const char* name;
        DWORD blend;
        bool texture_alpha;
        std::array<float, 4> expected;
    } cases[] = {
        {"decal", D3DTBLEND_DECAL, true, {0.8f, 0.4f, 0.2f, 0.5f}},
        {"copy", D3DTBLEND_COPY, true, {0.8f, 0.4f, 0.2f, 0.5f}},
        {"decal mask", D3DTBLEND_DECALMASK, true, {0.8f, 0.4f, 0.2f, 0.5f}},
        {"modulate", D3DTBLEND_MODULATE, true, {0.32f, 0.4f, 0.04f, 0.5f}},
        {"modulate, no texture alpha", D3DTBLEND_MODULATE, false, {0.32f, 0.4f, 0.04f, 0.6f}},
        {"modulate mask, no texture alpha", D3DTBLEND_MODULATEMASK, false, {0.32f, 0.4f, 0.04f, 0.6f}},
        {"decal alpha", D3DTBLEND_DECALALPHA, true, {0.6f, 0.7f, 0.2f, 0.6f}},
        {"modulate alpha", D3DTBLEND_MODULATEALPHA, true, {0.32f, 0.4f, 0.04f, 0.3f}},
        {"add", D3DTBLEND_ADD, true, {1, 1, 0.4f, 0.6f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto texture = c.texture_alpha ? one_texel(&with_alpha, reference::Format::A8R8G8B8)
                                             : one_texel(&without, reference::Format::X8R8G8B8);
        // Stage 1 would replace everything with the factor if it stayed on.
        Draw d{{{D3DRS_TEXTUREFACTOR, 0xFF000000}, {D3DRS_TEXTUREMAPBLEND, c.blend}},
               {{1, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {1, D3DTSS_COLORARG1, D3DTA_TFACTOR}}, kDiffuse};
        expect_colour(draw(texture, d), c.expected);
    }
}

// An alpha operation set after MODULATE is the one drawn with, whatever the texture.
TEST(ReferenceOlderStates, AStageAlphaSetAfterTheBlendReplacesIt) {
    uint32_t without = 0x00CC6633;
    Draw d{{{D3DRS_TEXTUREMAPBLEND, D3DTBLEND_MODULATE}}, {}, 0x9966FF33};
    const uint32_t before = draw(one_texel(&without, reference::Format::X8R8G8B8), d);
    expect_colour(before, {0.32f, 0.4f, 0.04f, 0.6f});
    // The stage states of a draw go before its render states: this stream sets the alpha after.
    Dp2Writer w;
    std::vector<uint32_t> pixels(4 * 4, 0);
    reference::Rasterizer r({reference::Format::A8R8G8B8, 4, 4, 16, reinterpret_cast<uint8_t*>(pixels.data())});
    r.bind_texture(1, one_texel(&without, reference::Format::X8R8G8B8));
    w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}, {D3DRS_TEXTUREHANDLE, {.dwState = 1}},
                     {D3DRS_TEXTUREMAPBLEND, {.dwState = D3DTBLEND_MODULATE}}})
        .texture_stage_states({{0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}})
        .primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
    const Vertex q[6] = {{0, 0, 0.5f, 1, 0x9966FF33, 0, 0}, {4, 0, 0.5f, 1, 0x9966FF33, 0, 0}, {4, 4, 0.5f, 1, 0x9966FF33, 0, 0},
                         {0, 0, 0.5f, 1, 0x9966FF33, 0, 0}, {4, 4, 0.5f, 1, 0x9966FF33, 0, 0}, {0, 4, 0.5f, 1, 0x9966FF33, 0, 0}};
    ASSERT_EQ(r.execute(w.bytes(), q, 6, kFvf), D3D_OK);
    expect_colour(pixels[5], {0.32f, 0.4f, 0.04f, 1});  // the texture's own alpha: none reads as 1
}

// The older filters as stage 0's, in either numbering of the interface version. Magnified at u = 0.5
// between a black and a white texel, linear gives grey and point the white one; minified 3.03 times
// over a chain of red 4x4, green 2x2 and blue 1x1 (level 1.6), no mip filter keeps red, a point mip
// filter rounds to blue and a linear one takes 0.4 of green and 0.6 of blue.
TEST(ReferenceOlderStates, TheOlderFiltersBecomeStageZerosFilters) {
    uint32_t pair[2] = {0xFF000000, 0xFFFFFFFF};
    reference::Texture magnified;
    magnified.levels.push_back({reference::Format::A8R8G8B8, 2, 1, 8, reinterpret_cast<uint8_t*>(pair)});
    std::vector<uint32_t> red(16, 0xFFFF0000), green(4, 0xFF00FF00), blue(1, 0xFF0000FF);
    reference::Texture chain;
    chain.levels.push_back({reference::Format::A8R8G8B8, 4, 4, 16, reinterpret_cast<uint8_t*>(red.data())});
    chain.levels.push_back({reference::Format::A8R8G8B8, 2, 2, 8, reinterpret_cast<uint8_t*>(green.data())});
    chain.levels.push_back({reference::Format::A8R8G8B8, 1, 1, 4, reinterpret_cast<uint8_t*>(blue.data())});
    struct Case {
        const char* name;
        DWORD state, value;
        bool minified;
        std::array<float, 4> expected;
    } cases[] = {
        {"mag nearest", D3DRS_TEXTUREMAG, D3DFILTER_NEAREST, false, {1, 1, 1, 1}},
        {"mag linear", D3DRS_TEXTUREMAG, D3DFILTER_LINEAR, false, {0.5f, 0.5f, 0.5f, 1}},
        {"mag mip linear", D3DRS_TEXTUREMAG, D3DFILTER_MIPLINEAR, false, {0.5f, 0.5f, 0.5f, 1}},
        {"min nearest", D3DRS_TEXTUREMIN, D3DFILTER_NEAREST, true, {1, 0, 0, 1}},
        {"min linear", D3DRS_TEXTUREMIN, D3DFILTER_LINEAR, true, {1, 0, 0, 1}},
        {"min mip nearest", D3DRS_TEXTUREMIN, D3DFILTER_MIPNEAREST, true, {0, 0, 1, 1}},
        {"min mip linear", D3DRS_TEXTUREMIN, D3DFILTER_MIPLINEAR, true, {0, 0, 1, 1}},
        {"min linear mip nearest", D3DRS_TEXTUREMIN, D3DFILTER_LINEARMIPNEAREST, true, {0, 0.4f, 0.6f, 1}},
        {"min linear mip linear", D3DRS_TEXTUREMIN, D3DFILTER_LINEARMIPLINEAR, true, {0, 0.4f, 0.6f, 1}},
    };
    for (DWORD version : {3u, 4u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", interface " << version);
            Draw d{{{c.state, c.value}}};
            d.stage_states = {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}};
            d.interface_version = version;
            if (c.minified) d.u0 = 0, d.u1 = 3.0314331f, d.v = 0.5f;
            else d.u0 = d.u1 = 0.5f, d.v = 0.5f;
            expect_colour(draw(c.minified ? chain : magnified, d), c.expected);
        }
    }
}

}  // namespace
