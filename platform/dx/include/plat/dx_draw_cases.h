// The drawing cases the drivers' Direct3D tests share: a few screen-space vertex sets, the states a
// case starts from, one case of every primitive command, for the comparison with the reference, and
// the fixture of the stream draws.
#pragma once

#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "plat/dx_compare.h"
#include "plat/dx_fixture.h"

namespace plat::dx::cases {

struct DrawCase {
    const char* name;
    std::function<void(Dp2Writer&)> stream;
    std::vector<TLVertex> vertices;
    Tolerance tolerance = {0, 0, "the engine's rules are the reference's"};
    bool draws = true;  // whether the engine is given a primitive (a case culling all draws none)
};

inline const std::vector<TLVertex> kQuad = {tl(4, 4, 0.5f, 0xFFFF0000), tl(60, 6, 0.5f, 0xFF00FF00), tl(58, 44, 0.5f, 0xFF0000FF),
                                            tl(6, 42, 0.5f, 0xFFFFFFFF)};
inline const std::vector<TLVertex> kFan = {tl(32, 24, 0.2f, 0xFFFFFFFF), tl(4, 4, 0.2f, 0xFFFF0000), tl(60, 4, 0.6f, 0xFF00FF00),
                                           tl(60, 44, 0.9f, 0xFF0000FF), tl(4, 44, 0.4f, 0x80FFFF00)};
// Two overlapping triangles at different depths, the far one drawn second.
inline const std::vector<TLVertex> kDepth = {tl(4, 4, 0.3f, 0xC0FF0000), tl(50, 8, 0.3f, 0xC0FF0000), tl(10, 40, 0.3f, 0xC0FF0000),
                                             tl(14, 10, 0.7f, 0x4000FF00), tl(60, 14, 0.7f, 0x4000FF00), tl(30, 46, 0.2f, 0x4000FF00)};

// The stream draws' vertices: a fan's centre and rim, then a strip's pairs.
inline const std::vector<TLVertex> kStreamVertices = {
    tl(32, 24, 0.2f, 0xFFFFFFFF), tl(4, 4, 0.2f, 0xFFFF0000),   tl(60, 4, 0.6f, 0xFF00FF00), tl(60, 44, 0.9f, 0xFF0000FF),
    tl(4, 44, 0.4f, 0x80FFFF00),  tl(10, 30, 0.5f, 0xFF40C0FF), tl(20, 10, 0.5f, 0xFFC04080), tl(40, 36, 0.5f, 0xFF808080),
};

// The stream draws' fixture: `Base`, a driver's Direct3D fixture, started on a 64 x 48 target of 32
// bits with no Z buffer (start_d3d(bpp, w, h, zbits)).
template <class Base>
class StreamDraws : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        ASSERT_TRUE(this->start_d3d(32, 64, 48, 0));
    }
};

// A checker of four colours in each texel format, with alpha where the format has it.
inline DWORD checker(const DDPIXELFORMAT& pf, DWORD x, DWORD y) {
    static const DWORD kColours[4] = {0xFFFF4020, 0x8020C040, 0x404080FF, 0xFFF0F0F0};
    const DWORD c = kColours[((x / 2) + (y / 2)) % 4 ^ ((x / 8) & 1)];
    return pixel_of(pf, c);
}

// `count` compressed blocks of FourCC `fcc` ("DXT1" to "DXT5") that tell one another apart: colours
// from a running sequence, the two colours of every other block in the order that gives DXT1 three
// colours and transparent black, and alternating alpha modes.
inline std::vector<BYTE> compressed_blocks(DWORD fcc, DWORD count, DWORD seed) {
    const DWORD cj = fcc == MAKEFOURCC('D', 'X', 'T', '1') || fcc == MAKEFOURCC('Q', '7', 'T', 'C') ? 8 : 16;
    std::vector<BYTE> b(size_t(count) * cj);
    uint32_t x = 0x9E3779B9u ^ seed;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    for (DWORD i = 0; i < count; ++i) {
        BYTE* p = &b[size_t(i) * cj];
        for (DWORD k = 0; k < cj; ++k) p[k] = BYTE(next() >> 24);
        BYTE* colour = cj == 16 ? p + 8 : p;
        uint16_t c0, c1;
        std::memcpy(&c0, colour, 2), std::memcpy(&c1, colour + 2, 2);
        if (c0 == c1) c1 ^= 0x0821;
        if ((c0 > c1) != (i % 2 == 0)) std::swap(c0, c1);
        std::memcpy(colour, &c0, 2), std::memcpy(colour + 2, &c1, 2);
        if (fcc == MAKEFOURCC('D', 'X', 'T', '5') && (p[0] > p[1]) != (i % 4 < 2)) std::swap(p[0], p[1]);
    }
    return b;
}

// A texel format of `bits` per texel with these channel masks (an alpha mask of 0: no alpha).
inline DDPIXELFORMAT texel_format(DWORD bits, DWORD a, DWORD r, DWORD g, DWORD b) {
    DDPIXELFORMAT f = rgb_format(bits, r, g, b, a ? DDPF_ALPHAPIXELS : 0);
    f.dwRGBAlphaBitMask = a;
    return f;
}

// Stage 0 showing its texture's colour and alpha alone, one filter for both directions, the mip
// filter `mip`, one addressing mode for u and v.
inline Dp2Writer& texture_alone(Dp2Writer& w, DWORD handle, DWORD filter, DWORD mip, DWORD address) {
    return w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, handle}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                                   {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
                                   {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_MAGFILTER, filter},
                                   {0, D3DTSS_MINFILTER, filter}, {0, D3DTSS_MIPFILTER, mip},
                                   {0, D3DTSS_ADDRESSU, address}, {0, D3DTSS_ADDRESSV, address}});
}

// Stage 0 on a texture and the diffuse colour, one filter for both directions, no mip levels, one
// addressing mode for u and v; then the quad of textured_quad() as two indexed triangles.
struct TextureCase {
    const char* name;
    DWORD op, aop, filter, address;
};

inline std::function<void(Dp2Writer&)> texture_stage(DWORD handle, const TextureCase& c) {
    return [=](Dp2Writer& w) {
        w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, handle}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                                {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}, {0, D3DTSS_COLOROP, c.op},
                                {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
                                {0, D3DTSS_ALPHAOP, c.aop}, {0, D3DTSS_MAGFILTER, c.filter}, {0, D3DTSS_MINFILTER, c.filter},
                                {0, D3DTSS_MIPFILTER, D3DTEXF_NONE}, {0, D3DTSS_ADDRESSU, c.address},
                                {0, D3DTSS_ADDRESSV, c.address}});
        w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
    };
}

// The stage operations, filters and addressing modes a textured draw is compared in.
inline std::vector<TextureCase> texture_cases() {
    return {
        {"texel", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_WRAP},
        {"texel-diffuse-alpha", D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTEXF_POINT, D3DTADDRESS_WRAP},
        {"modulate", D3DTOP_MODULATE, D3DTOP_MODULATE, D3DTEXF_POINT, D3DTADDRESS_WRAP},
        {"add", D3DTOP_ADD, D3DTOP_ADD, D3DTEXF_POINT, D3DTADDRESS_WRAP},
        {"subtract", D3DTOP_SUBTRACT, D3DTOP_SUBTRACT, D3DTEXF_POINT, D3DTADDRESS_WRAP},
        {"blend-texel-alpha", D3DTOP_BLENDTEXTUREALPHA, D3DTOP_SELECTARG2, D3DTEXF_POINT, D3DTADDRESS_WRAP},
        {"blend-diffuse-alpha", D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_BLENDDIFFUSEALPHA, D3DTEXF_POINT, D3DTADDRESS_WRAP},
        {"modulate-2x", D3DTOP_MODULATE2X, D3DTOP_MODULATE, D3DTEXF_POINT, D3DTADDRESS_WRAP},
        {"linear", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_LINEAR, D3DTADDRESS_WRAP},
        {"mirror", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_LINEAR, D3DTADDRESS_MIRROR},
        {"clamp", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_CLAMP},
    };
}

inline void states(Dp2Writer& w, std::initializer_list<std::pair<DWORD, DWORD>> s) {
    for (auto [state, value] : s) w.render_state(state, value);
}

// What each case starts from, whatever the one before it left in the context.
inline void base_states(Dp2Writer& w) {
    w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, 0}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
                            {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},
                            {1, D3DTSS_COLOROP, D3DTOP_DISABLE}, {1, D3DTSS_TEXTUREMAP, 0}});
    states(w, {{D3DRS_ZENABLE, 0}, {D3DRS_ZWRITEENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_CULLMODE, D3DCULL_NONE},
               {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_DITHERENABLE, 0}, {D3DRS_SPECULARENABLE, 0},
               {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
               {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_STENCILENABLE, 0}, {D3DRS_FILLMODE, D3DFILL_SOLID}});
}

// One case of every primitive command.
inline std::vector<DrawCase> primitive_cases() {
    return {
        {"points", [](Dp2Writer& w) { w.points({{3, 1}}); }, kQuad},
        {"line list", [](Dp2Writer& w) { w.primitive(D3DDP2OP_LINELIST, 2, 0); }, kQuad},
        {"line strip", [](Dp2Writer& w) { w.primitive(D3DDP2OP_LINESTRIP, 3, 0); }, kQuad},
        {"triangle list", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0); }, kQuad},
        {"triangle strip", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLESTRIP, 2, 0); }, {kQuad[0], kQuad[1], kQuad[3], kQuad[2]}},
        {"triangle fan", [](Dp2Writer& w) { w.primitive(D3DDP2OP_TRIANGLEFAN, 3, 0); }, kFan},
        {"indexed line list", [](Dp2Writer& w) { w.indexed_line_list({{0, 2}, {1, 3}}); }, kQuad},
        {"indexed triangle list", [](Dp2Writer& w) { w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}}); }, kQuad},
        {"indexed line strip", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDLINESTRIP, 0, {3, 0, 1, 2}); }, kQuad},
        {"indexed triangle strip", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLESTRIP, 0, {0, 1, 3, 2}); }, kQuad},
        {"indexed triangle fan", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLEFAN, 1, {0, 1, 2, 3}); }, kFan},
        {"indexed triangle list 2", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDTRIANGLE2, 1, {0, 1, 2, 0, 2, 3}); }, kFan},
        {"indexed line list 2", [](Dp2Writer& w) { w.indexed(D3DDP2OP_INDEXEDLINELIST2, 1, {0, 2, 1, 3}); }, kFan},
        {"immediate fan", [](Dp2Writer& w) { w.triangle_fan_imm(0, 3, kFan.data()); }, {}},
        {"immediate lines", [](Dp2Writer& w) { w.line_list_imm(2, kQuad.data()); }, {}},
    };
}

}  // namespace plat::dx::cases
