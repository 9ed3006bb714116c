// The Direct3D scene the display drivers' scenarios draw: one DrawPrimitives2 stream of a Z-buffered,
// Gouraud-shaded scene (a backdrop, three triangles that cut through each other, a strip, lines and
// points), two translucent triangles blended over it and a textured, tiled banner (modulated by the
// vertex colours and linearly filtered) across the top. A driver that fogs and draws from vertex
// streams also gets the ground in the dusk's haze and a wire star drawn from a stream; one that
// transforms and lights draws the lit scene below.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "plat/dx.h"
#include "plat/dx_dp2.h"

namespace d3d_scene {

struct Vertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};

inline Vertex v(float x, float y, float z, DWORD c, float u = 0, float t = 0) { return {x, y, z, 1.0f, c, 0, u, t}; }
// A vertex whose specular alpha is its fog factor (255 clear, 0 all fog).
inline Vertex fogged(float x, float y, float z, DWORD c, DWORD fog) { return {x, y, z, 1.0f, c, fog << 24, 0, 0}; }

struct Extras {
    bool fog = false;          // the ground fogged (vertex fog)
    bool stream_star = false;  // a wireframe fan drawn from stream 0
};

// The scene's stream over the vertices it appends to `vx`, for a w x h target.
inline plat::dx::Dp2Writer scene(float w, float h, std::vector<Vertex>& vx, DWORD texture, Extras extras = {}) {
    plat::dx::Dp2Writer s(sizeof(Vertex));
    auto base = [&] { return WORD(vx.size()); };
    s.texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
                            {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}})
        .clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000010, 1.0f, 0, {{0, 0, LONG(w), LONG(h)}})
        .render_states({{D3DRS_ZENABLE, {.dwState = 1}}, {D3DRS_ZFUNC, {.dwState = D3DCMP_LESSEQUAL}},
                        {D3DRS_ZWRITEENABLE, {.dwState = 1}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                        {D3DRS_SHADEMODE, {.dwState = D3DSHADE_GOURAUD}}, {D3DRS_DITHERENABLE, {.dwState = 0}},
                        {D3DRS_SPECULARENABLE, {.dwState = 0}}, {D3DRS_ALPHABLENDENABLE, {.dwState = 0}}});
    // A backdrop far away: night above, dusk at the horizon.
    WORD b = base();
    vx.insert(vx.end(), {v(0, 0, 0.99f, 0xFF000030), v(w, 0, 0.99f, 0xFF000030), v(w, h * 0.6f, 0.99f, 0xFF804060),
                         v(0, h * 0.6f, 0.99f, 0xFF804060)});
    s.primitive(D3DDP2OP_TRIANGLEFAN, 2, b);
    // Stars: points above the horizon.
    b = base();
    for (int i = 0; i < 40; ++i)
        vx.push_back(v(float((i * 97) % int(w)), float((i * 53) % int(h * 0.5f)), 0.98f, 0xFFFFFFC0 - DWORD(i % 4) * 0x202020));
    s.points({{40, b}});
    // Ground: a strip of alternating heights receding to the horizon (into the dusk's haze).
    if (extras.fog) s.render_states({{D3DRS_FOGENABLE, {.dwState = 1}}, {D3DRS_FOGCOLOR, {.dwState = 0x804060}}});
    b = base();
    for (int i = 0; i <= 16; ++i) {
        const float x = w * float(i) / 16;
        vx.push_back(fogged(x, h * 0.6f, 0.9f, 0xFF103010, extras.fog ? 0x10 : 0));
        vx.push_back(fogged(x, h - (i % 2 ? h * 0.05f : 0), 0.2f, i % 2 ? 0xFF40A040 : 0xFF206020, extras.fog ? 0xFF : 0));
    }
    s.primitive(D3DDP2OP_TRIANGLESTRIP, 32, b);
    if (extras.fog) s.render_state(D3DRS_FOGENABLE, 0);
    // Three triangles cutting through each other: each leans in depth, so the Z buffer decides where.
    const float cx = w * 0.5f, cy = h * 0.45f, r = h * 0.32f;
    b = base();
    const DWORD colours[3] = {0xFFFF4020, 0xFF20FF40, 0xFF4060FF};
    for (int k = 0; k < 3; ++k) {
        const float a = float(k) * 2.0943951f;
        auto at = [&](float angle, float radius, float z, DWORD c) {
            return v(cx + radius * std::cos(angle), cy + radius * std::sin(angle), z, c);
        };
        vx.push_back(at(a - 1.5707963f, r, 0.3f, colours[k]));
        vx.push_back(at(a + 0.5235988f, r, 0.7f, colours[k] & 0xFF808080));
        vx.push_back(at(a + 2.6179939f, r * 0.35f, 0.5f, 0xFFFFFFFF));
    }
    s.primitive(D3DDP2OP_TRIANGLELIST, 3, b);
    // A frame of lines around the middle.
    b = base();
    vx.insert(vx.end(), {v(w * 0.1f, h * 0.08f, 0.1f, 0xFFFFFF00), v(w * 0.9f, h * 0.08f, 0.1f, 0xFFFF00FF),
                         v(w * 0.9f, h * 0.85f, 0.1f, 0xFF00FFFF), v(w * 0.1f, h * 0.85f, 0.1f, 0xFFFFFFFF)});
    s.indexed(D3DDP2OP_INDEXEDLINESTRIP, b, {0, 1, 2, 3, 0});
    if (extras.stream_star) {
        // A wire star drawn from the stream: a fan whose triangles show their edges.
        b = base();
        const float sx = w * 0.8f, sy = h * 0.3f, sr = h * 0.12f;
        vx.push_back(v(sx, sy, 0.15f, 0xFFFFFFFF));
        for (int k = 0; k <= 10; ++k) {
            const float a = float(k) * 0.62831853f, rr = k % 2 ? sr * 0.45f : sr;
            vx.push_back(v(sx + rr * std::cos(a), sy + rr * std::sin(a), 0.15f, k % 2 ? 0xFFFFD040 : 0xFF40D0FF));
        }
        s.set_vertex_shader(D3DFVF_TLVERTEX).set_stream_source_um(0, sizeof(Vertex));
        s.render_state(D3DRS_FILLMODE, D3DFILL_WIREFRAME).draw_primitive(D3DPT_TRIANGLEFAN, b, 10);
        s.render_state(D3DRS_FILLMODE, D3DFILL_SOLID);
    }
    // Two translucent panes over all of it: tested against the Z buffer, not written to it.
    s.render_states({{D3DRS_ALPHABLENDENABLE, {.dwState = 1}}, {D3DRS_SRCBLEND, {.dwState = D3DBLEND_SRCALPHA}},
                     {D3DRS_DESTBLEND, {.dwState = D3DBLEND_INVSRCALPHA}}, {D3DRS_ZWRITEENABLE, {.dwState = 0}}});
    b = base();
    vx.insert(vx.end(), {v(w * 0.05f, h * 0.55f, 0.4f, 0x80FFFFFF), v(w * 0.45f, h * 0.35f, 0.4f, 0x40FF8000),
                         v(w * 0.35f, h * 0.95f, 0.4f, 0xA00080FF), v(w * 0.95f, h * 0.6f, 0.05f, 0x60FF0000),
                         v(w * 0.6f, h * 0.2f, 0.05f, 0x6000FF00), v(w * 0.7f, h * 0.9f, 0.05f, 0x600000FF)});
    s.primitive(D3DDP2OP_TRIANGLELIST, 2, b);
    // The banner: the texture repeated four times along it, shaded from warm to cold.
    if (texture) {
        s.render_states({{D3DRS_ALPHABLENDENABLE, {.dwState = 0}}, {D3DRS_ZWRITEENABLE, {.dwState = 1}}});
        s.texture_stage_states({{0, D3DTSS_TEXTUREMAP, texture}, {0, D3DTSS_COLOROP, D3DTOP_MODULATE},
                                {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
                                {0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR}, {0, D3DTSS_MINFILTER, D3DTEXF_LINEAR},
                                {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP}});
        b = base();
        vx.insert(vx.end(), {v(w * 0.15f, h * 0.1f, 0.08f, 0xFFFFC080, 0, 0), v(w * 0.85f, h * 0.1f, 0.08f, 0xFF80C0FF, 4, 0),
                             v(w * 0.85f, h * 0.22f, 0.08f, 0xFF80C0FF, 4, 1), v(w * 0.15f, h * 0.22f, 0.08f, 0xFFFFC080, 0, 1)});
        s.primitive(D3DDP2OP_TRIANGLEFAN, 2, b);
    }
    return s;
}

// The lit scene of a driver that transforms and lights: a textured sphere over a tiled floor in
// model space, seen through a perspective, lit by a warm directional light, a blue point light and a
// white spot light with highlights, the floor fading into linear vertex fog.
struct LitVertex {
    float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | 1 << 8;

inline plat::dx::Dp2Writer lit_scene(float w, float h, std::vector<LitVertex>& vx, DWORD texture) {
    plat::dx::Dp2Writer s(sizeof(LitVertex));
    auto matrix = [](std::initializer_list<float> m) {
        D3DMATRIX r{};
        std::copy(m.begin(), m.end(), &r.m[0][0]);
        return r;
    };
    const float ys = 1.7320508f, zn = 1, zf = 30;
    s.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF181828, 1.0f, 0, {{0, 0, LONG(w), LONG(h)}})
        .render_states({{D3DRS_ZENABLE, {.dwState = 1}}, {D3DRS_ZFUNC, {.dwState = D3DCMP_LESSEQUAL}},
                        {D3DRS_ZWRITEENABLE, {.dwState = 1}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                        {D3DRS_SHADEMODE, {.dwState = D3DSHADE_GOURAUD}}, {D3DRS_DITHERENABLE, {.dwState = 0}},
                        {D3DRS_LIGHTING, {.dwState = 1}}, {D3DRS_SPECULARENABLE, {.dwState = 1}},
                        {D3DRS_LOCALVIEWER, {.dwState = 1}}, {D3DRS_NORMALIZENORMALS, {.dwState = 1}},
                        {D3DRS_COLORVERTEX, {.dwState = 0}}, {D3DRS_AMBIENT, {.dwState = 0xFF202030}},
                        {D3DRS_ALPHABLENDENABLE, {.dwState = 0}}})
        .set_transform(D3DTRANSFORMSTATE_VIEW, matrix({1, 0, 0, 0, 0, 0.94f, -0.34f, 0, 0, 0.34f, 0.94f, 0, 0, -0.5f, 5, 1}))
        .set_transform(D3DTRANSFORMSTATE_PROJECTION,
                       matrix({ys * h / w, 0, 0, 0, 0, ys, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0}));
    D3DLIGHT7 sun{}, lamp{}, spot{};
    sun.dltType = D3DLIGHT_DIRECTIONAL, sun.dcvDiffuse = {1, 0.8f, 0.55f, 1}, sun.dcvSpecular = {1, 1, 1, 1};
    sun.dvDirection = {0.6f, -0.7f, 0.4f};
    lamp.dltType = D3DLIGHT_POINT, lamp.dcvDiffuse = {0.2f, 0.4f, 1, 1}, lamp.dcvAmbient = {0, 0, 0.1f, 1};
    lamp.dvPosition = {-1.6f, 0.4f, -0.8f}, lamp.dvRange = 20, lamp.dvAttenuation0 = 0.2f, lamp.dvAttenuation1 = 0.4f;
    spot.dltType = D3DLIGHT_SPOT, spot.dcvDiffuse = {0.9f, 0.9f, 0.9f, 1}, spot.dcvSpecular = {1, 1, 1, 1};
    spot.dvPosition = {1.5f, 2.5f, -1}, spot.dvDirection = {-0.5f, -1, 0.4f}, spot.dvRange = 20, spot.dvAttenuation0 = 1;
    spot.dvTheta = 0.35f, spot.dvPhi = 0.8f, spot.dvFalloff = 1;
    const D3DLIGHT7 lights[3] = {sun, lamp, spot};
    for (DWORD i = 0; i < 3; ++i) s.create_light(i).set_light(i, D3DHAL_SETLIGHT_DATA, &lights[i]).set_light(i, D3DHAL_SETLIGHT_ENABLE);
    // The floor: a grid of quads at y = -1, fogged from near to far.
    D3DMATERIAL7 floor{};
    floor.diffuse = {0.5f, 0.7f, 0.5f, 1}, floor.ambient = {0.5f, 0.7f, 0.5f, 1};
    s.set_material(floor)
        .set_transform(D3DTRANSFORMSTATE_WORLD, matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}))
        .render_states({{D3DRS_FOGENABLE, {.dwState = 1}}, {D3DRS_FOGCOLOR, {.dwState = 0x181828}},
                        {D3DRS_FOGVERTEXMODE, {.dwState = D3DFOG_LINEAR}}})
        .render_state_f(D3DRS_FOGSTART, 4)
        .render_state_f(D3DRS_FOGEND, 14);
    s.texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
                            {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}, {0, D3DTSS_TEXTUREMAP, 0}});
    WORD b = WORD(vx.size());
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i) {
            const float x0 = -5 + float(i), z0 = -2 + float(j) * 1.4f, x1 = x0 + 1, z1 = z0 + 1.4f;
            for (const auto& [x, z] : {std::pair{x0, z0}, {x1, z0}, {x0, z1}, {x1, z0}, {x1, z1}, {x0, z1}})
                vx.push_back({x, -1, z, 0, 1, 0, 0, 0});
        }
    s.primitive(D3DDP2OP_TRIANGLELIST, 200, b);
    // The sphere: textured by the blitter's squares, modulated by its light.
    D3DMATERIAL7 ball{};
    ball.diffuse = {0.9f, 0.9f, 0.9f, 1}, ball.ambient = {0.6f, 0.6f, 0.6f, 1}, ball.specular = {0.8f, 0.8f, 0.8f, 1};
    ball.power = 20;
    s.set_material(ball).render_state(D3DRS_FOGENABLE, 0);
    if (texture)
        s.texture_stage_states({{0, D3DTSS_TEXTUREMAP, texture}, {0, D3DTSS_COLOROP, D3DTOP_MODULATE},
                                {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
                                {0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR}, {0, D3DTSS_MINFILTER, D3DTEXF_LINEAR},
                                {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}});
    b = WORD(vx.size());
    constexpr int kRings = 12, kSegments = 20;
    auto at = [&](int ring, int seg) {
        const float t = 3.14159265f * float(ring) / kRings, p = 6.2831853f * float(seg) / kSegments;
        const float nx = std::sin(t) * std::cos(p), ny = std::cos(t), nz = std::sin(t) * std::sin(p);
        return LitVertex{nx, ny, nz, nx, ny, nz, 2 * float(seg) / kSegments, 2 * float(ring) / kRings};
    };
    for (int r = 0; r < kRings; ++r)
        for (int k = 0; k < kSegments; ++k)
            for (const auto& [rr, kk] : {std::pair{r, k}, {r + 1, k}, {r, k + 1}, {r, k + 1}, {r + 1, k}, {r + 1, k + 1}})
                vx.push_back(at(rr, kk));
    s.primitive(D3DDP2OP_TRIANGLELIST, WORD(2 * kRings * kSegments), b);
    return s;
}

// The banner's texture: four squares the blitter fills, their colours in the texture's own format (a
// fill colour is a pixel, not an RGB triple).
inline constexpr DWORD kSquares[4] = {0xFFFFFF, 0x2040C0, 0xC04020, 0xFFE040};  // left to right, top to bottom
inline bool fill_squares(plat::dx::Runtime& dd, plat::dx::Surface* texture) {
    bool ok = true;
    for (LONG q = 0; q < 4; ++q) {
        const RECTL r{(q % 2) * 8, (q / 2) * 8, (q % 2) * 8 + 8, (q / 2) * 8 + 8};
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = plat::dx::pixel_of(texture->global.ddpfSurface, kSquares[q]);
        ok = ok && dd.blt(texture, &r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) == DD_OK;
    }
    return ok;
}

// The target's pixels (5-6-5 or 8-8-8) through a lock, as 8-bit RGB.
inline std::vector<uint8_t> read_back(plat::dx::Runtime& dd, plat::dx::Surface* s, ULONG bpp) {
    void* p = nullptr;
    std::vector<uint8_t> rgb;
    if (dd.lock(s, nullptr, DDLOCK_WAIT, &p) != DD_OK) return rgb;
    const DWORD cx = s->global.wWidth, cy = s->global.wHeight;
    for (DWORD y = 0; y < cy; ++y)
        for (DWORD x = 0; x < cx; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<const uint8_t*>(p) + y * s->global.lPitch + x * (bpp / 8), bpp / 8);
            if (bpp == 16)
                rgb.insert(rgb.end(), {uint8_t((v >> 11 & 31) * 255 / 31), uint8_t((v >> 5 & 63) * 255 / 63), uint8_t((v & 31) * 255 / 31)});
            else
                rgb.insert(rgb.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        }
    dd.unlock(s);
    return rgb;
}

// The banner's four squares written through a lock, as an application fills a texture.
inline bool fill_texture(plat::dx::Runtime& dd, plat::dx::Surface* t) {
    static const uint16_t kSquares[4] = {0xFFFF, 0x2218, 0xC204, 0xFF08};
    void* p = nullptr;
    if (dd.lock(t, nullptr, DDLOCK_WAIT, &p) != DD_OK) return false;
    for (DWORD y = 0; y < t->global.wHeight; ++y)
        for (DWORD x = 0; x < t->global.wWidth; ++x)
            std::memcpy(static_cast<uint8_t*>(p) + y * t->global.lPitch + 2 * x, &kSquares[(y / 8) * 2 + x / 8], 2);
    return dd.unlock(t) == DD_OK;
}

// The scene's stream drawn on the context with its vertices in user memory.
template <typename V>
plat::dx::Dp2Result draw(plat::dx::Runtime& dd, plat::dx::Context* context, const plat::dx::Dp2Writer& s, const std::vector<V>& vx,
                         DWORD fvf = D3DFVF_TLVERTEX) {
    plat::dx::Dp2Call call;
    call.commands = &s.bytes();
    call.fvf = fvf;
    call.vertices = vx.data();
    call.vertex_count = DWORD(vx.size());
    return dd.draw_primitives2(context, call);
}

}  // namespace d3d_scene
