// Points and lines through the chip's transform unit, cut by the view volume (the near and far planes,
// the guard band the viewport terms give, the user clip planes), against the reference's clipping.
#include <gtest/gtest.h>

#include "d3d_fixture.h"
#include "d3d_matrices.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;

struct V {
    float x, y, z;
    DWORD c;
};

// Eye-space lines (the view is the identity): inside, across the near plane, reaching behind the eye,
// past both sides of the viewport by more than the set-up's range (only the guard band's cut lets it
// be drawn), across the far plane; then points, two of them behind the eye.
const std::vector<V> kLines = {
    {-1, 0.3f, 4, 0xFFFF4020},     {1.2f, -0.4f, 6, 0xFF20C0FF},   {0.2f, -0.2f, 5, 0xFF80FF40},  {-0.3f, 0.5f, 0.5f, 0xFFFF00C0},
    {0.5f, 0.5f, 4, 0xFFC0C0C0},   {-0.5f, -0.2f, -2, 0xFF4040FF}, {-3000, 0.1f, 5, 0xFFFFFF00},  {3000, -0.3f, 5, 0xFF00FFFF},
    {0.1f, 0.7f, 10, 0xFFFF8080},  {0.3f, -0.6f, 40, 0xFF8080FF},  {-0.8f, -0.7f, 3, 0xFF40FF80}, {-0.2f, 0.9f, 3.5f, 0xFFFF40FF},
};
const std::vector<V> kPoints = {
    {-0.5f, 0.2f, 3, 0xFFFFFFFF}, {0.4f, -0.3f, 4, 0xFFFF0000}, {0.1f, 0.1f, -3, 0xFF00FF00}, {0.9f, 0.6f, 5, 0xFF0000FF},
    {-0.1f, -0.5f, 2, 0xFFFFFF00}, {0.3f, 0.3f, 0.2f, 0xFF00FFFF}, {-0.7f, 0.4f, 6, 0xFFFF00FF}, {0.2f, -0.1f, -0.5f, 0xFF808080},
};

struct ClipCase {
    const char* name;
    std::function<void(Dp2Writer&)> states;
};

class Direct3DTclClip : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d());
    }
    plat::dx::Comparison draw(const ClipCase& c, const plat::dx::reference::Breaks& breaks = {}) {
        std::vector<V> v = kLines;
        v.insert(v.end(), kPoints.begin(), kPoints.end());
        Dp2Writer w(sizeof(V));
        w.clear(D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_SHADEMODE, {.dwState = D3DSHADE_GOURAUD}}, {D3DRS_SPECULARENABLE, {.dwState = 0}},
                         {D3DRS_DITHERENABLE, {.dwState = 0}}, {D3DRS_LIGHTING, {.dwState = 0}}});
        scene_states(w);
        w.set_transform(D3DTRANSFORMSTATE_WORLD, identity())
            .set_transform(D3DTRANSFORMSTATE_VIEW, identity())
            .set_transform(D3DTRANSFORMSTATE_PROJECTION, perspective());
        c.states(w);
        w.primitive(D3DDP2OP_LINELIST, WORD(kLines.size() / 2), 0);
        w.points({{WORD(kPoints.size()), WORD(kLines.size())}});
        return compare_fvf(w, D3DFVF_XYZ | D3DFVF_DIFFUSE, v.data(), DWORD(v.size()), kClipped, c.name, breaks);
    }
    static constexpr plat::dx::Tolerance kClipped{1, 0, "colours at cut ends interpolated in double against single precision"};
};

TEST_F(Direct3DTclClip, PointsAndLinesAreCutAsTheReferenceCutsThem) {
    const ClipCase cases[] = {
        {"the view volume alone", [](Dp2Writer&) {}},
        {"flat shading keeps the first colour where the near plane cut",
         [](Dp2Writer& w) { w.render_state(D3DRS_SHADEMODE, D3DSHADE_FLAT); }},
        {"a user clip plane", [](Dp2Writer& w) {
             const float p[4] = {1, 0.3f, 0, 0.2f};
             w.set_clip_plane(1, p).render_state(D3DRS_CLIPPLANEENABLE, 0x2);
         }},
        {"two user clip planes in a turned, moved world", [](Dp2Writer& w) {
             const float a[4] = {-1, 0, 0.2f, 0.1f}, b[4] = {0.2f, 1, 0, 0.3f};
             w.set_transform(D3DTRANSFORMSTATE_WORLD, product(turn(0.2f, 1), translation(0.1f, 0, 0.5f)))
                 .set_clip_plane(0, a)
                 .set_clip_plane(4, b)
                 .render_state(D3DRS_CLIPPLANEENABLE, 0x11);
         }},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = draw(c);
        EXPECT_TRUE(r.ok) << r.describe();
        for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
        chip_.clear_faults();
    }
}

// The comparison sees a near plane moved to the other interface's place.
TEST_F(Direct3DTclClip, BrokenNearPlaneFails) {
    EXPECT_FALSE(draw({"near plane at -w", [](Dp2Writer&) {}}, {.near_plane = true}).ok) << "lines cut at -w still matched";
}

}  // namespace
}  // namespace cordix::testing
