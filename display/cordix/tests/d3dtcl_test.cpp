// Hardware transform and lighting: the images the state commands build, the light table's rules, and
// lit, transformed surfaces drawn by the chip's transform unit against the reference's own transform
// and lighting.
#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "d3d_fixture.h"
#include "d3d_lit.h"
#include "d3d_matrices.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;

float f(ULONG w) { return std::bit_cast<float>(w); }

class Direct3DTcl : public Direct3DFixture {
protected:
    // The bowl lit by `lights` (each enabled unless its index is in `off`) under `states`.
    plat::dx::Comparison lit(const std::vector<D3DLIGHT7>& lights, const std::function<void(Dp2Writer&)>& states, const char* name,
                             const plat::dx::reference::Breaks& breaks = {}) {
        const std::vector<float> v = lit_bowl();
        Dp2Writer w(24);
        lit_scene(w, lights, states);
        w.primitive(D3DDP2OP_TRIANGLELIST, WORD(v.size() / 18), 0);
        return compare_fvf(w, D3DFVF_XYZ | D3DFVF_NORMAL, v.data(), DWORD(v.size() / 6), kLit, name, breaks);
    }
    // The chip lights in single precision and cuts each light off where it falls below 1/255.
    static constexpr plat::dx::Tolerance kLit{1, 0, "single-precision lighting and the light's 1/255 cut-off"};
};

TEST_F(Direct3DTcl, LitSurfacesMatchTheReference) {
    ASSERT_TRUE(start_d3d());
    const auto none = [](Dp2Writer&) {};
    // The cases the processor's lighting is judged by too, and two of the unit's own.
    std::vector<LitCase> cases = lit_cases();
    cases.push_back({"lighting off: the vertex's white", {directional(0.5f, -0.4f, 1, {1, 0, 0, 1})},
                     [](Dp2Writer& w) { w.render_state(D3DRS_LIGHTING, 0); }});
    cases.push_back({"two user clip planes in a turned world", {directional(0.5f, -0.4f, 1, {1, 1, 1, 1})}, [](Dp2Writer& w) {
                         const float a[4] = {1, 0, 0, 0.2f}, b[4] = {0.5f, 1, 0, 0.3f}, unused[4] = {-1, 0, 0, -5};
                         w.set_transform(D3DTRANSFORMSTATE_WORLD, turn(0.4f, 1))
                             .set_clip_plane(0, a)
                             .set_clip_plane(2, b)
                             .set_clip_plane(3, unused)
                             .render_state(D3DRS_CLIPPLANEENABLE, 0x5);
                     }});
    for (const LitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = lit(c.lights, c.states, c.name);
        EXPECT_TRUE(r.ok) << r.describe();
        for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
        chip_.clear_faults();
    }
    // The comparison sees a light without its cone.
    const auto broken = lit({lit_spot(1)}, none, "spot-without-cone", {.spot_cone = true});
    EXPECT_FALSE(broken.ok) << "a reference lighting the spot as a point light still matched";
}

// A vertex colour as the diffuse and ambient material: the bowl lit so matches the bowl lit with that
// colour as its material, which the reference checks (it takes every colour from the material).
TEST_F(Direct3DTcl, VertexColoursServeAsMaterialSources) {
    ASSERT_TRUE(start_d3d());
    const std::vector<float> plain = lit_bowl();
    struct V {
        float x, y, z, nx, ny, nz;
        DWORD c;
    };
    constexpr DWORD kColour = 0xFF8040C0, kColour1 = 1;  // the material source of the diffuse vertex colour
    std::vector<V> v;
    for (size_t i = 0; i < plain.size(); i += 6)
        v.push_back({plain[i], plain[i + 1], plain[i + 2], plain[i + 3], plain[i + 4], plain[i + 5], kColour});
    auto stream = [&](bool sourced) {
        Dp2Writer w(sizeof(V));
        w.clear(D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_SPECULARENABLE, {.dwState = 0}}, {D3DRS_DITHERENABLE, {.dwState = 0}},
                         {D3DRS_LIGHTING, {.dwState = 1}}, {D3DRS_COLORVERTEX, {.dwState = sourced}},
                         {D3DRS_DIFFUSEMATERIALSOURCE, {.dwState = kColour1}},
                         {D3DRS_AMBIENTMATERIALSOURCE, {.dwState = kColour1}}, {D3DRS_AMBIENT, {.dwState = 0xFF404040}}});
        scene_states(w);
        w.set_transform(D3DTRANSFORMSTATE_VIEW, translation(0, 0, 3)).set_transform(D3DTRANSFORMSTATE_PROJECTION, perspective());
        D3DMATERIAL7 m{};
        const D3DCOLORVALUE c{0x80 / 255.0f, 0x40 / 255.0f, 0xC0 / 255.0f, 1};
        m.diffuse = m.ambient = sourced ? D3DCOLORVALUE{0.1f, 0.9f, 0.1f, 1} : c;
        const D3DLIGHT7 l = point(-0.5f, 0.5f, 1.5f, {1, 1, 1, 1}, {0.3f, 0.3f, 0.3f, 1}, 1, 0.2f, 0);
        w.set_material(m).create_light(0).set_light(0, D3DHAL_SETLIGHT_DATA, &l).set_light(0, D3DHAL_SETLIGHT_ENABLE);
        w.primitive(D3DDP2OP_TRIANGLELIST, WORD(v.size() / 3), 0);
        return w;
    };
    const auto r = compare_fvf(stream(false), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE, v.data(), DWORD(v.size()), kLit, "material");
    EXPECT_TRUE(r.ok) << r.describe();
    const std::vector<DWORD> material = pixels(target_);
    const Dp2Writer sourced = stream(true);
    plat::dx::Dp2Call call;
    call.commands = &sourced.bytes();
    call.fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;
    call.vertices = v.data();
    call.vertex_count = DWORD(v.size());
    ASSERT_EQ(dd_->draw_primitives2(context_, call).ddrval, D3D_OK);
    const std::vector<DWORD> vertex = pixels(target_);
    ASSERT_EQ(vertex.size(), material.size());
    unsigned worst = 0;
    for (size_t i = 0; i < vertex.size(); ++i)
        for (int k = 0; k < 24; k += 8) {
            const int a = int((vertex[i] >> k) & 0xFF), b = int((material[i] >> k) & 0xFF);
            worst = std::max(worst, unsigned(std::abs(a - b)));
        }
    EXPECT_LE(worst, 1u) << "the vertex colour did not light as the material";
    for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
}

// Vertex blending: the bowl bent between two world matrices by a weight that grows along x, lit,
// against the reference's blend of positions and normals.
TEST_F(Direct3DTcl, BlendedVerticesMatchTheReference) {
    ASSERT_TRUE(start_d3d());
    const std::vector<float> plain = lit_bowl();
    std::vector<float> v;
    for (size_t i = 0; i < plain.size(); i += 6) {
        v.insert(v.end(), plain.begin() + long(i), plain.begin() + long(i) + 3);
        v.push_back(0.5f + 0.4f * plain[i]);  // the weight of world 0
        v.insert(v.end(), plain.begin() + long(i) + 3, plain.begin() + long(i) + 6);
    }
    for (const DWORD blend : {1u, 0u}) {
        SCOPED_TRACE(blend);
        Dp2Writer w(28);
        w.clear(D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_SPECULARENABLE, {.dwState = 0}}, {D3DRS_DITHERENABLE, {.dwState = 0}},
                         {D3DRS_LIGHTING, {.dwState = 1}}, {D3DRS_COLORVERTEX, {.dwState = 0}},
                         {D3DRS_NORMALIZENORMALS, {.dwState = 1}}, {D3DRS_VERTEXBLEND, {.dwState = blend}}});
        scene_states(w);
        w.set_transform(D3DTRANSFORMSTATE_WORLD, identity())
            .set_transform(D3DTRANSFORMSTATE_WORLD1, turn(0.6f, 1.1f))
            .set_transform(D3DTRANSFORMSTATE_VIEW, translation(0, 0, 3))
            .set_transform(D3DTRANSFORMSTATE_PROJECTION, perspective());
        D3DMATERIAL7 m{};
        m.diffuse = {0.8f, 0.6f, 0.4f, 1}, m.ambient = {0.5f, 0.5f, 0.5f, 1};
        const D3DLIGHT7 l = directional(0.5f, -0.4f, 1, {1, 1, 1, 1});
        w.set_material(m).create_light(0).set_light(0, D3DHAL_SETLIGHT_DATA, &l).set_light(0, D3DHAL_SETLIGHT_ENABLE);
        w.primitive(D3DDP2OP_TRIANGLELIST, WORD(v.size() / 21), 0);
        const auto r = compare_fvf(w, D3DFVF_XYZB1 | D3DFVF_NORMAL, v.data(), DWORD(v.size() / 7), kLit, "blended");
        EXPECT_TRUE(r.ok) << r.describe();
        for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
        chip_.clear_faults();
    }
}

// The transform alone: an unlit, coloured triangle through world, view and projection lands where the
// reference puts it (a projection ignored by the driver would not), and one reaching behind the eye is
// cut by the near plane as the reference cuts it.
TEST_F(Direct3DTcl, TransformedTrianglesLandWhereTheReferencePutsThem) {
    ASSERT_TRUE(start_d3d());
    struct V {
        float x, y, z;
        DWORD c;
    };
    const std::vector<V> inside = {{-1, -0.8f, 0, 0xFFFF0000}, {1.2f, -0.5f, 0.5f, 0xFF00FF00}, {-0.2f, 1, -0.5f, 0xFF0000FF}};
    // One corner between the eye and the near plane, one behind the eye.
    const std::vector<V> near = {{-1, -0.8f, 0, 0xFFFF0000}, {0.3f, -0.3f, -2.3f, 0xFF00FF00}, {-0.2f, 0.6f, -4, 0xFF0000FF}};
    const struct {
        D3DMATRIX world;
        const std::vector<V>& v;
    } cases[] = {{identity(), inside}, {turn(0.7f, 1.2f), inside}, {identity(), near}};
    for (const auto& [world, v] : cases) {
        Dp2Writer w(16);
        w.clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_LIGHTING, {.dwState = 0}}, {D3DRS_SPECULARENABLE, {.dwState = 0}}, {D3DRS_DITHERENABLE, {.dwState = 0}}});
        scene_states(w);
        w.viewport(4, 2, 56, 42).zrange(0.2f, 0.9f);
        w.set_transform(D3DTRANSFORMSTATE_WORLD, world)
            .set_transform(D3DTRANSFORMSTATE_VIEW, translation(0.1f, 0, 2.5f))
            .set_transform(D3DTRANSFORMSTATE_PROJECTION, perspective());
        w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
        const auto r = compare_fvf(w, D3DFVF_XYZ | D3DFVF_DIFFUSE, v.data(), 3, {0, 0, "exact: the positions snap alike"}, "transformed");
        EXPECT_TRUE(r.ok) << r.describe();
        for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
        chip_.clear_faults();
    }
}

// Vertex fog from the eye's distance: the reference fogs no untransformed vertices, so the factor is
// checked against the linear rule directly, at two depths.
TEST_F(Direct3DTcl, VertexFogFollowsTheEyeDistance) {
    ASSERT_TRUE(start_d3d());
    struct V {
        float x, y, z;
        DWORD c;
    };
    for (const float depth : {7.5f, 12.5f}) {
        SCOPED_TRACE(depth);
        const std::vector<V> v = {{-depth, -depth, depth, 0xFFFFFFFF}, {depth, -depth, depth, 0xFFFFFFFF}, {0, depth, depth, 0xFFFFFFFF}};
        Dp2Writer w(16);
        w.clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}, {D3DRS_LIGHTING, {.dwState = 0}},
                         {D3DRS_SPECULARENABLE, {.dwState = 0}}, {D3DRS_DITHERENABLE, {.dwState = 0}}, {D3DRS_FOGENABLE, {.dwState = 1}},
                         {D3DRS_FOGCOLOR, {.dwState = 0x000000}}, {D3DRS_FOGVERTEXMODE, {.dwState = D3DFOG_LINEAR}}})
            .render_state_f(D3DRS_FOGSTART, 5)
            .render_state_f(D3DRS_FOGEND, 15);
        scene_states(w);
        w.set_transform(D3DTRANSFORMSTATE_PROJECTION, perspective()).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
        plat::dx::Dp2Call call;
        call.commands = &w.bytes();
        call.fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
        call.vertices = v.data();
        call.vertex_count = 3;
        ASSERT_EQ(dd_->draw_primitives2(context_, call).ddrval, D3D_OK);
        // (end - d) / (end - start) of white over black.
        const DWORD expected = DWORD(std::lround(255 * (15 - depth) / 10));
        EXPECT_NEAR(double(pixel(32, 24) & 0xFF), double(expected), 1);
        for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
        chip_.clear_faults();
    }
}

// The images the state commands leave for the upload.
TEST_F(Direct3DTcl, MatricesViewportAndFogTermsFollowTheirRules) {
    ASSERT_TRUE(start_d3d());
    D3DTCLSTATE& t = ctx()->tcl;
    ASSERT_TRUE(t.bBuilt);
    // A projection whose w equals z keeps z in the image: 2 z - w = z.
    D3DMATRIX p{};
    p.m[0][0] = p.m[1][1] = 1, p.m[2][2] = p.m[2][3] = 1;
    vD3DStoreTransform(ctx(), D3DTRANSFORMSTATE_PROJECTION, p);
    EXPECT_EQ(t.projImage.m[2][2], 1.0f);
    EXPECT_EQ(t.projImage.m[2][3], 1.0f);
    // The same world twice: nothing to send the second time.
    const D3DMATRIX world = translation(1, 2, 3);
    vD3DStoreTransform(ctx(), D3DTS_WORLD, world);
    t.flUpload = t.flChanged = 0;
    vD3DStoreTransform(ctx(), D3DTRANSFORMSTATE_WORLD, world);
    EXPECT_EQ(t.flUpload, 0u);
    EXPECT_EQ(t.flChanged, 0u);
    vD3DStoreTransform(ctx(), D3DTRANSFORMSTATE_WORLD, identity());
    EXPECT_EQ(t.flUpload & 0x11000000u, 0x11000000u);

    // A 640 x 480 viewport at the origin of a large enough target.
    ctx()->ulTclMode = 1;
    ctx()->viewport = {0, 0, 640, 480};
    ctx()->bViewportSet = TRUE;
    D3DSURFOBJ* target = pD3DSurface(ctx(), ctx()->hTarget);
    const ULONG cx = target->cx, cy = target->cy;
    target->cx = 1024, target->cy = 768;
    vD3DTclViewport(ctx());
    target->cx = cx, target->cy = cy;
    EXPECT_EQ(t.afViewport[0], 320.0f);
    EXPECT_EQ(t.afViewport[1], 320.0f);
    EXPECT_EQ(t.afViewport[2], -240.0f);
    EXPECT_EQ(t.afViewport[3], 240.0f);

    // Linear fog from 10 to 20: slope -0.1 on the depth, 2.0 at its end.
    Dp2Writer w(16);
    w.render_states({{D3DRS_FOGENABLE, {.dwState = 1}}, {D3DRS_FOGVERTEXMODE, {.dwState = D3DFOG_LINEAR}}})
        .render_state_f(D3DRS_FOGSTART, 10)
        .render_state_f(D3DRS_FOGEND, 20);
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    t.flUpload |= D3DTCLU_FOG;
    vD3DTclUpload(ctx());
    EXPECT_FLOAT_EQ(f(t.aulFog[3 + 2]), -0.1f);
    EXPECT_FLOAT_EQ(f(t.aulFog[3 + 1]), 2.0f);
    EXPECT_EQ((t.aulControl[1] >> 8) & 3, 3u);
}

TEST_F(Direct3DTcl, PointLightAttenuationAndSpotConesFollowTheirRules) {
    ASSERT_TRUE(start_d3d());
    D3DTCLSTATE& t = ctx()->tcl;
    struct Case {
        const char* name;
        float a0, a1, a2, range;
        ULONG bits;  // range check 0x40, fixed attenuation 0x80
        float range2, fixed;
    } cases[] = {
        {"constant", 1, 0, 0, 50, 0xC0, 2500, 1},
        {"linear: cut where it falls to 1/255", 0, 1, 0, 1000, 0x40, 65025, 0},
        {"too strong to light anything", 300, 0, 0, 50, 0xC0, 0, 0},
        {"quadratic", 1, 0, 1, 1000, 0x40, 254, 0},
        {"a negative attenuation", -1, 0, 0, 7, 0x40, 49, 0},
        {"the range shorter than the cut", 0, 1, 0, 10, 0x40, 100, 0},
    };
    ASSERT_EQ(hrD3DCreateLight(ctx(), 0), D3D_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DTCLLIGHT& l = t.pLights[0];
        l.light = point(0, 0, 0, {1, 1, 1, 1}, {}, c.a0, c.a1, c.a2);
        l.light.dvRange = c.range;
        l.iSlot = 0;
        vD3DLightImage(ctx(), &l);
        EXPECT_EQ(ulD3DSlotControl(t, 0) & 0xC8, c.bits | 0x8);
        EXPECT_NEAR(f(l.aulImage[29 + 3 + 4]), c.range2, c.range2 * 1e-5);
        EXPECT_FLOAT_EQ(f(l.aulImage[29 + 3 + 5]), c.fixed);
    }
    // A cone whose outer angle is below its inner one is taken as the inner one widened a little.
    D3DTCLLIGHT& l = t.pLights[0];
    l.light = point(0, 0, 0, {1, 1, 1, 1}, {}, 1, 0, 0);
    l.light.dltType = D3DLIGHT_SPOT;
    l.light.dvDirection = {0, 0, 1}, l.light.dvTheta = 0.8f, l.light.dvPhi = 0.5f, l.light.dvFalloff = 1;
    vD3DLightImage(ctx(), &l);
    const float phi = 0.8f + 1.745329e-5f, scale = 1 / (std::cos(0.4f) - std::cos(phi / 2));
    EXPECT_NEAR(f(l.aulImage[29 + 3 + 2]), scale, scale * 1e-3);
    EXPECT_NEAR(f(l.aulImage[29 + 3 + 0]), -scale * std::cos(phi / 2), scale * 1e-3);
    EXPECT_EQ(ulD3DSlotControl(t, 0) & 0x18, 0x18u);
    l.iSlot = D3DTCL_UNBOUND;
}

TEST_F(Direct3DTcl, TheLightTableGrowsAndBindsSlotsByItsRules) {
    ASSERT_TRUE(start_d3d());
    D3DTCLSTATE& t = ctx()->tcl;
    ASSERT_EQ(hrD3DCreateLight(ctx(), 0), D3D_OK);
    EXPECT_EQ(t.cLightCapacity, 15u);
    ASSERT_EQ(hrD3DCreateLight(ctx(), 15), D3D_OK);
    EXPECT_EQ(t.cLightCapacity, 31u);
    EXPECT_EQ(hrD3DCreateLight(ctx(), 1025), E_INVALIDARG);
    EXPECT_EQ(hrD3DCreateLight(ctx(), 1024), D3D_OK);
    // Nine lights enabled: the ninth stays off without an error.
    Dp2Writer w(16);
    for (DWORD i = 0; i < 9; ++i) w.set_light(i, D3DHAL_SETLIGHT_ENABLE);
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    EXPECT_EQ(t.cEnabledLights, 8u);
    EXPECT_EQ(t.flEnabledSlots, 0xFFu);
    EXPECT_FALSE(t.pLights[8].bEnabled);
    // A disabled light keeps its slot; the ninth then takes no slot of an enabled light.
    Dp2Writer off(16);
    off.set_light(3, D3DHAL_SETLIGHT_DISABLE).set_light(8, D3DHAL_SETLIGHT_ENABLE);
    ASSERT_EQ(draw(off).ddrval, D3D_OK);
    EXPECT_EQ(t.pLights[8].iSlot, 3u);
    EXPECT_EQ(t.pLights[3].iSlot, ULONG(D3DTCL_UNBOUND));
    EXPECT_EQ(t.aiSlotLight[3], 8);
    EXPECT_EQ(ulD3DSlotControl(t, 3) & 1, 1u);

    struct Refusal {
        const char* name;
        std::function<void(Dp2Writer&)> write;
        HRESULT hr;
    } refusals[] = {
        {"a light past the table", [](Dp2Writer& w) { w.set_light(2000, D3DHAL_SETLIGHT_ENABLE); }, D3DERR_INVALIDCALL},
        {"an unknown light command", [](Dp2Writer& w) { w.set_light(0, 7); }, D3DERR_INVALIDCALL},
        {"light data cut short", [](Dp2Writer& w) {
             const D3DHAL_DP2SETLIGHT e{0, D3DHAL_SETLIGHT_DATA};
             w.command(D3DDP2OP_SETLIGHT, 1, &e, sizeof e);
         }, D3DERR_COMMAND_UNPARSED},
        {"a transform cut short", [](Dp2Writer& w) {
             const DWORD type = D3DTRANSFORMSTATE_WORLD;
             w.command(D3DDP2OP_SETTRANSFORM, 1, &type, sizeof type);
         }, D3DERR_COMMAND_UNPARSED},
        {"a seventh clip plane", [](Dp2Writer& w) {
             const float plane[4] = {};
             w.set_clip_plane(6, plane);
         }, E_INVALIDARG},
        {"a light index too large to create", [](Dp2Writer& w) {
             const DWORD i = 5000;
             w.command(D3DDP2OP_CREATELIGHT, 1, &i, sizeof i);
         }, E_INVALIDARG},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.name);
        Dp2Writer r(16);
        r.render_state(D3DRS_ALPHAREF, 1);
        c.write(r);
        const auto res = draw(r);
        EXPECT_EQ(res.ddrval, c.hr);
        if (c.hr != D3DERR_INVALIDCALL) {
            EXPECT_EQ(res.error_offset, r.offsets()[1]);
        }
    }
}

// A block records transforms, material and lights without carrying them out, executes them through
// the same handlers, and captures what the context holds then.
TEST_F(Direct3DTcl, StateBlocksKeepTransformsMaterialAndLights) {
    ASSERT_TRUE(start_d3d());
    const D3DTCLSTATE& t = ctx()->tcl;
    D3DMATERIAL7 m{};
    m.diffuse = {0.25f, 0.5f, 0.75f, 1}, m.power = 4;
    const D3DLIGHT7 l = point(1, 2, 3, {1, 0, 0, 1}, {}, 1, 0, 0);
    Dp2Writer w(16);
    w.create_light(0).state_set(D3DHAL_STATESETBEGIN, 1);
    const float plane[4] = {1, 2, 3, 4};
    w.set_transform(D3DTRANSFORMSTATE_WORLD, turn(0.3f, 2)).set_material(m).set_clip_plane(1, plane);
    w.set_light(0, D3DHAL_SETLIGHT_DATA, &l).set_light(0, D3DHAL_SETLIGHT_ENABLE);
    w.state_set(D3DHAL_STATESETEND, 1);
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    const D3DMATRIX id = identity();
    EXPECT_EQ(std::memcmp(&t.aWorld[0], &id, sizeof(D3DMATRIX)), 0);
    EXPECT_FALSE(t.pLights[0].bEnabled);
    EXPECT_EQ(t.material.power, 1.0f);  // as the context began

    Dp2Writer run(16);
    run.state_set(D3DHAL_STATESETEXECUTE, 1);
    ASSERT_EQ(draw(run).ddrval, D3D_OK);
    const D3DMATRIX turned = turn(0.3f, 2);
    EXPECT_EQ(std::memcmp(&t.aWorld[0], &turned, sizeof(D3DMATRIX)), 0);
    EXPECT_EQ(t.material.power, 4.0f);
    EXPECT_TRUE(t.pLights[0].bEnabled);
    EXPECT_EQ(t.pLights[0].light.dvPosition.z, 3.0f);
    EXPECT_EQ(t.aafPlane[1][3], 4.0f);

    // Captured after the world, material and light change, the block brings those values back.
    const D3DMATRIX moved = translation(5, 6, 7);
    D3DLIGHT7 dim = l;
    dim.dcvDiffuse = {0.1f, 0.1f, 0.1f, 1};
    m.power = 9;
    Dp2Writer change(16);
    const float other[4] = {5, 6, 7, 8}, zero[4] = {};
    change.set_transform(D3DTRANSFORMSTATE_WORLD, moved).set_material(m).set_light(0, D3DHAL_SETLIGHT_DATA, &dim);
    change.set_clip_plane(1, other);
    change.set_light(0, D3DHAL_SETLIGHT_DISABLE).state_set(D3DHAL_STATESETCAPTURE, 1);
    change.set_transform(D3DTRANSFORMSTATE_WORLD, identity()).set_light(0, D3DHAL_SETLIGHT_ENABLE).set_clip_plane(1, zero);
    change.state_set(D3DHAL_STATESETEXECUTE, 1);
    ASSERT_EQ(draw(change).ddrval, D3D_OK);
    EXPECT_EQ(std::memcmp(&t.aWorld[0], &moved, sizeof(D3DMATRIX)), 0);
    EXPECT_EQ(t.material.power, 9.0f);
    EXPECT_EQ(t.pLights[0].light.dcvDiffuse.r, 0.1f);
    EXPECT_FALSE(t.pLights[0].bEnabled);
    EXPECT_EQ(t.aafPlane[1][3], 8.0f);
}

}  // namespace
}  // namespace cordix::testing
