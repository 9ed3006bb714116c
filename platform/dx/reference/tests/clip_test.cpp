#include <gtest/gtest.h>

#include "plat/dx_dp2.h"
#include "plat/dx_reference.h"

namespace {

using namespace plat::dx;

// Untransformed, unlit vertices: the matrices are the identity, so clip space is the vertex itself
// with w = 1 and the 16 by 16 viewport maps x and y from -1..1 to pixels 0..16.
struct Vertex {
    float x, y, z;
    DWORD color;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

struct Target {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(16 * 16, 0);
    reference::Rasterizer r{{reference::Format::X8R8G8B8, 16, 16, 64, reinterpret_cast<uint8_t*>(pixels.data())}};
    uint32_t at(int x, int y) const { return pixels[size_t(y) * 16 + size_t(x)]; }
};

Dp2Writer base(std::initializer_list<D3DHAL_DP2RENDERSTATE> more = {}) {
    Dp2Writer w;
    w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                     {D3DRS_LIGHTING, {.dwState = 0}}})
        .texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE}})
        .viewport(0, 0, 16, 16);
    w.render_states(more);
    const float right_half[4] = {1, 0, 0, 0};  // x >= 0
    const float upper_half[4] = {0, 1, 0, 0};  // y >= 0
    w.set_clip_plane(0, right_half).set_clip_plane(3, upper_half);
    return w;
}

// A point is drawn only when it lies inside every plane that is on: near (z >= 0), far (z <= w) and the
// enabled user planes; with clipping off, none of them applies.
TEST(ReferenceClipping, APointOutsideAnyPlaneThatIsOnIsDropped) {
    struct Case {
        const char* name;
        Vertex v;
        DWORD clipping, planes;
        bool drawn;
    } cases[] = {
        {"inside", {0.1f, 0.1f, 0.5f, 0xFFFFFFFF}, 1, 0, true},
        {"before the near plane", {0.1f, 0.1f, -0.01f, 0xFFFFFFFF}, 1, 0, false},
        {"on the near plane", {0.1f, 0.1f, 0, 0xFFFFFFFF}, 1, 0, true},
        {"beyond the far plane", {0.1f, 0.1f, 1.01f, 0xFFFFFFFF}, 1, 0, false},
        {"left of user plane 0", {-0.1f, 0.1f, 0.5f, 0xFFFFFFFF}, 1, 1, false},
        {"left of user plane 0, plane off", {-0.1f, 0.1f, 0.5f, 0xFFFFFFFF}, 1, 8, true},
        {"below user plane 3", {0.1f, -0.1f, 0.5f, 0xFFFFFFFF}, 1, 8, false},
        {"before the near plane, clipping off", {0.1f, 0.1f, -0.01f, 0xFFFFFFFF}, 0, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target t;
        Dp2Writer w = base({{D3DRS_CLIPPING, {.dwState = c.clipping}}, {D3DRS_CLIPPLANEENABLE, {.dwState = c.planes}}});
        w.points({{1, 0}});
        ASSERT_EQ(t.r.execute(w.bytes(), &c.v, 1, kFvf), D3D_OK);
        EXPECT_EQ(t.at(c.v.x < 0 ? 7 : 9, c.v.y < 0 ? 9 : 7) != 0, c.drawn);
    }
}

// A line is cut where it crosses a plane, and its colour there is the interpolated one.
TEST(ReferenceClipping, ALineIsCutAtThePlanesItCrosses) {
    struct Case {
        const char* name;
        Vertex a, b;
        DWORD planes;
        int first, last;  // columns drawn on row 8
    } cases[] = {
        {"across the near plane", {-0.75f, 0, -1, 0xFF0000FF}, {0.75f, 0, 1, 0xFFFF0000}, 0, 8, 14},
        {"across the far plane", {-0.75f, 0, 0, 0xFF0000FF}, {0.75f, 0, 2, 0xFFFF0000}, 0, 2, 8},
        {"across user plane 0", {-0.75f, 0, 0.5f, 0xFF0000FF}, {0.75f, 0, 0.5f, 0xFFFF0000}, 1, 8, 14},
        {"wholly in front of the near plane", {-0.75f, 0, -1, 0xFF0000FF}, {0.75f, 0, -0.5f, 0xFFFF0000}, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target t;
        Dp2Writer w = base({{D3DRS_CLIPPLANEENABLE, {.dwState = c.planes}}});
        w.primitive(D3DDP2OP_LINELIST, 1, 0);
        const Vertex v[2] = {c.a, c.b};
        ASSERT_EQ(t.r.execute(w.bytes(), v, 2, kFvf), D3D_OK);
        for (int x = 0; x < 16; ++x) EXPECT_EQ(t.at(x, 8) != 0, x >= c.first && x <= c.last) << "column " << x;
        if (c.first == 8) {
            // Cut half-way: the colour starts half-way from blue to red.
            const uint32_t p = t.at(8, 8);
            EXPECT_NEAR(int(p >> 16 & 0xFF), 128, 2);
            EXPECT_NEAR(int(p & 0xFF), 127, 2);
        }
    }
}

// A triangle over the whole viewport, cut by the user planes, covers just the quarter or half they keep;
// a wire frame draws the triangle's own edges but not the cut.
TEST(ReferenceClipping, ATriangleKeepsThePartInsideTheUserPlanes) {
    const Vertex v[3] = {{-1, 1, 0.5f, 0xFFFFFFFF}, {3, 1, 0.5f, 0xFFFFFFFF}, {-1, -3, 0.5f, 0xFFFFFFFF}};
    struct Case {
        DWORD planes;
        int x0, y1;  // the part kept: columns from x0, rows up to y1
    } cases[] = {{0, 0, 16}, {1, 8, 16}, {8, 0, 8}, {9, 8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planes);
        Target t;
        Dp2Writer w = base({{D3DRS_CLIPPLANEENABLE, {.dwState = c.planes}}});
        w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
        ASSERT_EQ(t.r.execute(w.bytes(), v, 3, kFvf), D3D_OK);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(t.at(x, y) != 0, x >= c.x0 && y < c.y1) << "pixel " << x << ", " << y;
    }
    Target t;
    Dp2Writer w = base({{D3DRS_CLIPPLANEENABLE, {.dwState = 1}}, {D3DRS_FILLMODE, {.dwState = D3DFILL_WIREFRAME}}});
    const Vertex small[3] = {{-0.5f, 0.5f, 0.5f, 0xFFFFFFFF}, {0.5f, 0.5f, 0.5f, 0xFFFFFFFF}, {0.5f, -0.5f, 0.5f, 0xFFFFFFFF}};
    w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    ASSERT_EQ(t.r.execute(w.bytes(), small, 3, kFvf), D3D_OK);
    EXPECT_NE(t.at(10, 4), 0u);   // the top edge, right of the cut
    EXPECT_NE(t.at(12, 8), 0u);   // the right edge
    EXPECT_EQ(t.at(8, 6), 0u);    // the cut along x = 0 is no edge of the triangle
    EXPECT_EQ(t.at(6, 4), 0u);    // and nothing left of it
}

// Transformed primitives are clipped to the viewport; screen-space ones are not clipped, but their
// pixels are scissored to it all the same.
TEST(ReferenceClipping, TransformedAndScreenSpacePrimitivesStayInsideTheViewport) {
    Target t;
    Dp2Writer w = base();
    w.viewport(4, 4, 8, 8).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    const Vertex v[3] = {{-3, 3, 0.5f, 0xFFFFFFFF}, {9, 3, 0.5f, 0xFFFFFFFF}, {-3, -9, 0.5f, 0xFFFFFFFF}};
    ASSERT_EQ(t.r.execute(w.bytes(), v, 3, kFvf), D3D_OK);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(t.at(x, y) != 0, x >= 4 && x < 12 && y >= 4 && y < 12) << x << ", " << y;

    Target screen;
    struct Tl {
        float x, y, z, rhw;
        DWORD color;
    } tl[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF}, {16, 0, 0.5f, 1, 0xFFFFFFFF}, {0, 16, 0.5f, 1, 0xFFFFFFFF}};
    Dp2Writer s = base();
    s.viewport(4, 4, 8, 8).primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    ASSERT_EQ(screen.r.execute(s.bytes(), tl, 3, D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(screen.at(x, y) != 0, x >= 4 && x < 12 && y >= 4 && x + y < 16) << x << ", " << y;
}

TEST(ReferenceClipping, APlaneBeyondTheSixIsRefused) {
    Target t;
    Dp2Writer w = base();
    const size_t at = w.bytes().size();
    const float plane[4] = {1, 0, 0, 0};
    w.set_clip_plane(6, plane);
    DWORD offset = 0;
    EXPECT_EQ(t.r.execute(w.bytes(), nullptr, 0, kFvf, &offset), E_INVALIDARG);
    EXPECT_EQ(offset, at);
}

}  // namespace
