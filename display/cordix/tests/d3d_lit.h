// The lit scene the lighting tests draw: a bowl facing the viewer, its material, lights and matrices.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "d3d_matrices.h"
#include "plat/dx_dp2.h"

namespace cordix::testing {

inline D3DLIGHT7 directional(float x, float y, float z, D3DCOLORVALUE diffuse, D3DCOLORVALUE specular = {}) {
    D3DLIGHT7 l{};
    l.dltType = D3DLIGHT_DIRECTIONAL;
    l.dcvDiffuse = diffuse, l.dcvSpecular = specular;
    l.dvDirection = {x, y, z};
    return l;
}

inline D3DLIGHT7 point(float x, float y, float z, D3DCOLORVALUE diffuse, D3DCOLORVALUE ambient, float a0, float a1, float a2) {
    D3DLIGHT7 l{};
    l.dltType = D3DLIGHT_POINT;
    l.dcvDiffuse = diffuse, l.dcvAmbient = ambient, l.dcvSpecular = {1, 1, 1, 1};
    l.dvPosition = {x, y, z};
    l.dvRange = 100, l.dvAttenuation0 = a0, l.dvAttenuation1 = a1, l.dvAttenuation2 = a2;
    return l;
}

// A spot light on the bowl, its cone's edge falling off by `falloff`.
inline D3DLIGHT7 lit_spot(float falloff) {
    D3DLIGHT7 spot = point(0.4f, 0.3f, 1.0f, {1, 0.9f, 0.7f, 1}, {0.1f, 0.1f, 0.1f, 1}, 1, 0.1f, 0);
    spot.dltType = D3DLIGHT_SPOT;
    spot.dvDirection = {-0.3f, -0.2f, 1}, spot.dvTheta = 0.4f, spot.dvPhi = 1.0f, spot.dvFalloff = falloff;
    return spot;
}

// A bowl of 8 x 8 quads (384 vertices of position and normal) over -1..1, its normals facing the
// viewer at the origin (down -z).
inline std::vector<float> lit_bowl() {
    std::vector<float> v;
    auto put = [&](float x, float y) {
        const float z = 0.3f * (x * x + y * y);
        float n[3] = {0.6f * x, 0.6f * y, -1};
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        v.insert(v.end(), {x, y, z, n[0] / l, n[1] / l, n[2] / l});
    };
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            const float x0 = -1 + i / 4.0f, x1 = x0 + 0.25f, y0 = -1 + j / 4.0f, y1 = y0 + 0.25f;
            put(x0, y0), put(x1, y0), put(x0, y1);
            put(x1, y0), put(x1, y1), put(x0, y1);
        }
    return v;
}

// Everything before the draw: a clear, lighting on with the vertex's colour unused, the stage drawing
// the lit colour, the bowl three units before the eye, the material, `lights` created and enabled,
// then `states`.
inline void lit_scene(plat::dx::Dp2Writer& w, const std::vector<D3DLIGHT7>& lights, const std::function<void(plat::dx::Dp2Writer&)>& states) {
    w.clear(D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0, {{0, 0, 64, 48}});
    w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                     {D3DRS_SHADEMODE, {.dwState = D3DSHADE_GOURAUD}}, {D3DRS_SPECULARENABLE, {.dwState = 0}},
                     {D3DRS_DITHERENABLE, {.dwState = 0}}, {D3DRS_LIGHTING, {.dwState = 1}},
                     {D3DRS_COLORVERTEX, {.dwState = 0}}, {D3DRS_LOCALVIEWER, {.dwState = 0}},
                     {D3DRS_AMBIENT, {.dwState = 0xFF202020}}});
    w.texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
                            {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}});
    w.set_transform(D3DTRANSFORMSTATE_WORLD, identity())
        .set_transform(D3DTRANSFORMSTATE_VIEW, translation(0, 0, 3))
        .set_transform(D3DTRANSFORMSTATE_PROJECTION, perspective());
    D3DMATERIAL7 m{};
    m.diffuse = {0.8f, 0.6f, 0.4f, 1}, m.ambient = {0.5f, 0.5f, 0.5f, 1}, m.specular = {0.9f, 0.9f, 0.9f, 1};
    m.emissive = {0.05f, 0, 0.1f, 0}, m.power = 8;
    w.set_material(m);
    for (DWORD i = 0; i < lights.size(); ++i)
        w.create_light(i).set_light(i, D3DHAL_SETLIGHT_DATA, &lights[i]).set_light(i, D3DHAL_SETLIGHT_ENABLE);
    states(w);
}

}  // namespace cordix::testing

namespace cordix::testing {

struct LitCase {
    const char* name;
    std::vector<D3DLIGHT7> lights;
    std::function<void(plat::dx::Dp2Writer&)> states;
};

// The lights and states both lighting paths are judged by.
inline std::vector<LitCase> lit_cases() {
    using plat::dx::Dp2Writer;
    const auto none = [](Dp2Writer&) {};
    return {
        {"a directional light", {directional(0.5f, -0.4f, 1, {1, 1, 1, 1})}, none},
        {"a point light with distance attenuation", {point(-0.5f, 0.5f, 1.5f, {1, 0.8f, 0.6f, 1}, {0.2f, 0.2f, 0.2f, 1}, 0.5f, 0.3f, 0.1f)},
         none},
        {"a spot light", {lit_spot(1)}, none},
        {"a spot light with a falloff", {lit_spot(2.5f)}, none},
        {"a specular highlight", {directional(0.2f, -0.3f, 1, {0.6f, 0.6f, 0.6f, 1}, {1, 1, 1, 1})},
         [](Dp2Writer& w) { w.render_state(D3DRS_SPECULARENABLE, 1); }},
        {"a specular point light seen from a local viewer", {point(0.6f, -0.4f, 1.8f, {0.5f, 0.5f, 0.8f, 1}, {0, 0, 0, 1}, 1, 0, 0)},
         [](Dp2Writer& w) { w.render_state(D3DRS_SPECULARENABLE, 1).render_state(D3DRS_LOCALVIEWER, 1); }},
        {"a scaled, turned world with normalised normals", {directional(0.5f, -0.4f, 1, {1, 1, 1, 1})},
         [](Dp2Writer& w) { w.set_transform(D3DTRANSFORMSTATE_WORLD, turn(0.5f, 0.8f)).render_state(D3DRS_NORMALIZENORMALS, 1); }},
        {"two lights, a third disabled",
         {directional(0.5f, -0.4f, 1, {0.5f, 0.2f, 0.2f, 1}), point(-0.5f, 0.5f, 1.5f, {0.2f, 0.6f, 0.2f, 1}, {}, 1, 0.2f, 0),
          directional(0, 0, 1, {0, 0, 1, 1})},
         [](Dp2Writer& w) { w.set_light(2, D3DHAL_SETLIGHT_DISABLE); }},
    };
}

}  // namespace cordix::testing
