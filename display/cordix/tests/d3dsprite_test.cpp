// Points with sprite or size state drawn as quads by the stream draws, against the reference.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <vector>

#include "d3d_fixture.h"
#include "plat/dx_draw_cases.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::cases::kStreamVertices, plat::dx::cases::states;

constexpr plat::dx::Tolerance kExact{0, 0, "a quad covers the pixels the reference's square does"};

// Render states travel as DWORDs, so a float state goes over as its bit pattern: f(1.0f) is
// 0x3F800000, not 1.
DWORD f(float v) { return std::bit_cast<DWORD>(v); }

// A pre-transformed vertex with its own point size.
struct SizedVertex {
    // The members stand in the order a flexible vertex format prescribes: position, rhw, point
    // size, diffuse. Six 4-byte members give 24 bytes without padding, and the tests pass sizeof
    // as the stride, so a new member needs its flag in kSizedFvf and its place in that order.
    float x, y, z, rhw, size;
    DWORD diffuse;
};
constexpr DWORD kSizedFvf = D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE;

class Direct3DSprites : public plat::dx::cases::StreamDraws<Direct3DFixture> {
protected:
    // Puts every state the cases touch at a known value before a draw. A case then changes just
    // what it is about, because a later state in the same stream replaces the earlier one; without
    // this, the size limits or fill mode of one case would reach the next. The stride must be the
    // size of the vertex that fvf describes.
    static void opening(Dp2Writer& w, DWORD fvf, DWORD stride) {
        scene_states(w).clear(D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
        states(w, {{D3DRS_ZENABLE, 0}, {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
                   {D3DRS_FILLMODE, D3DFILL_SOLID}, {D3DRS_SPECULARENABLE, 0}, {D3DRS_POINTSPRITEENABLE, 0},
                   {D3DRS_POINTSIZE, f(1.0f)}, {D3DRS_POINTSIZE_MIN, f(1.0f)}, {D3DRS_POINTSIZE_MAX, f(64.0f)}});
        w.set_vertex_shader(fvf).set_stream_source_um(0, stride);
    }
    // The quads of the last call: their first corner's position and diffuse colour.
    std::vector<std::array<DWORD, 3>> quads() {
        std::vector<std::array<DWORD, 3>> out;
        // The size test comes before body[1] is read, so shorter packets are passed over without
        // reading beyond their end. The position stays a bit pattern, which the caller casts back
        // to float. Packets from earlier draws would be counted too, so clear_packets(0) has to
        // precede the draw.
        for (const auto& p : chip_.packets(0))
            if (p.type == 3 && p.opcode == 0x29 && p.body.size() == 34 && p.body[1] == 0x401B6) out.push_back({p.body[2], p.body[3], p.body[6]});
        return out;
    }
};

TEST_F(Direct3DSprites, SizedPointsAndSpritesMatchTheReference) {
    plat::dx::Surface* tex = argb_texture(8, 8);
    std::vector<DWORD> texels(64);
    // The column goes into red and the row into green, so no two texels are alike and a shifted,
    // mirrored or turned sprite shows. Texel 10 is column 2, row 1: 0xFF402040.
    for (DWORD i = 0; i < 64; ++i) texels[i] = 0xFF000000 | (i % 8) * 0x200000 | (i / 8) * 0x2000 | 0x40;
    pixels(tex, &texels);
    const DWORD h = tex->more.dwSurfaceHandle;
    // Descending odd indices pick other vertices than a draw that ignored the index buffer.
    plat::dx::Surface* i16 = indices16({7, 5, 3, 1});
    // The handle is captured by value because copies of this lambda live on inside the cases.
    // Point filtering and SELECTARG1 bring texels to the picture unmixed with neighbours or with
    // the diffuse colour.
    const auto textured = [h](Dp2Writer& w) {
        w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, h}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                                {0, D3DTSS_MAGFILTER, D3DTEXF_POINT}, {0, D3DTSS_MINFILTER, D3DTEXF_POINT},
                                {0, D3DTSS_MIPFILTER, D3DTEXF_NONE}});
    };
    struct Case {
        const char* name;
        std::function<void(Dp2Writer&)> draw;
        // Deliberate deviations of the reference; empty for the ordinary comparison.
        plat::dx::reference::Breaks breaks = {};
        bool ok = true;
    };
    const std::vector<Case> cases = {
        {"points of size 5", [](Dp2Writer& w) { states(w, {{D3DRS_POINTSIZE, f(5.0f)}}); w.draw_primitive(D3DPT_POINTLIST, 0, 8); }},
        {"a size cut to the maximum", [](Dp2Writer& w) {
             // The asked size 20 exceeds the maximum 7, so squares of 7 are expected.
             states(w, {{D3DRS_POINTSIZE, f(20.0f)}, {D3DRS_POINTSIZE_MAX, f(7.0f)}});
             w.draw_primitive(D3DPT_POINTLIST, 1, 4);
         }},
        {"a size raised to the minimum", [](Dp2Writer& w) {
             // Here 2 lies below the minimum 6, so the squares are 6 wide.
             states(w, {{D3DRS_POINTSIZE, f(2.0f)}, {D3DRS_POINTSIZE_MIN, f(6.0f)}});
             w.draw_primitive(D3DPT_POINTLIST, 0, 3);
         }},
        {"sprites on a texture", [textured](Dp2Writer& w) {
             textured(w);
             states(w, {{D3DRS_POINTSIZE, f(8.0f)}, {D3DRS_POINTSPRITEENABLE, 1}});
             w.draw_primitive(D3DPT_POINTLIST, 1, 4);
         }},
        {"indexed sprites", [textured, i16](Dp2Writer& w) {
             textured(w);
             states(w, {{D3DRS_POINTSIZE, f(8.0f)}, {D3DRS_POINTSPRITEENABLE, 1}});
             // The indices are 2 bytes each; the 8 vertices cover the highest index, 7, and four
             // points use up the four indices.
             w.set_indices(i16->more.dwSurfaceHandle, 2).draw_indexed_primitive({D3DPT_POINTLIST, 0, 0, 8, 0, 4});
         }},
        {"the corners of a fan in point fill", [](Dp2Writer& w) {
             // Four fan triangles span six vertices, and the shared ones come up as corners of
             // several triangles.
             states(w, {{D3DRS_POINTSIZE, f(4.0f)}, {D3DRS_FILLMODE, D3DFILL_POINT}});
             w.draw_primitive(D3DPT_TRIANGLEFAN, 0, 4);
         }},
        {"the corners of a strip in point fill", [](Dp2Writer& w) {
             states(w, {{D3DRS_POINTSIZE, f(3.0f)}, {D3DRS_FILLMODE, D3DFILL_POINT}});
             w.draw_primitive(D3DPT_TRIANGLESTRIP, 1, 4);
         }},
        // A reference whose sprite coordinates run upwards differs: the comparison sees the corners.
        {"sprites against upturned corners", [textured](Dp2Writer& w) {
             textured(w);
             // The same draw as in the plain sprite case, so the expected mismatch can come from
             // the reference's corners alone.
             states(w, {{D3DRS_POINTSIZE, f(8.0f)}, {D3DRS_POINTSPRITEENABLE, 1}});
             w.draw_primitive(D3DPT_POINTLIST, 1, 4);
         }, {.sprite_corners = true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        opening(w, D3DFVF_TLVERTEX, sizeof(TLVertex));
        c.draw(w);
        const auto r = compare_fvf(w, D3DFVF_TLVERTEX, kStreamVertices.data(), DWORD(kStreamVertices.size()), kExact,
                                   std::string("sprite-") + c.name, c.breaks, {tex}, {i16});
        EXPECT_EQ(r.ok, c.ok) << r.describe();
        for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
        // Faults are cleared per case, so each is reported under the name of the case that caused
        // it.
        chip_.clear_faults();
    }
}

// A vertex's own size wins over the render state's.
TEST_F(Direct3DSprites, EachVertexTakesItsOwnSize) {
    // The sizes differ from each other and from the state's 2.0, and lie within the 1 to 64 set by
    // opening, so no limit hides which size was used.
    const std::vector<SizedVertex> v = {{10, 10, 0.5f, 1, 3.0f, 0xFFFF0000}, {30, 20, 0.5f, 1, 9.0f, 0xFF00FF00}, {50, 36, 0.5f, 1, 6.5f, 0xFF0000FF}};
    Dp2Writer w(sizeof(SizedVertex));
    opening(w, kSizedFvf, sizeof(SizedVertex));
    states(w, {{D3DRS_POINTSIZE, f(2.0f)}});
    w.draw_primitive(D3DPT_POINTLIST, 0, 3);
    const auto r = compare_fvf(w, kSizedFvf, v.data(), DWORD(v.size()), kExact, "sprite-own-sizes");
    EXPECT_TRUE(r.ok) << r.describe();
}

// In point fill the cull mode drops a triangle's corners, a degenerate triangle's under both modes;
// under flat shading every corner takes the first vertex's colour.
TEST_F(Direct3DSprites, PointFillCullsAndShadesByTheTriangle) {
    // With y running down, the first triangle is clockwise. The second has its corners on the line
    // x = y and so has no area: 10 * 20 - 10 * 20 = 0.
    const std::vector<TLVertex> v = {tl(10, 10, 0.5f, 0xFFFF0000), tl(40, 10, 0.5f, 0xFF00FF00), tl(10, 40, 0.5f, 0xFF0000FF),
                                     tl(20, 20, 0.5f, 0xFFFFFFFF), tl(30, 30, 0.5f, 0xFF808080), tl(40, 40, 0.5f, 0xFF404040)};
    struct Case {
        const char* name;
        // The first vertex is 0 for the clockwise triangle and 3 for the degenerate one.
        DWORD cull, shade, first;
        size_t quads;
        DWORD colour;  // of the second quad
    } cases[] = {
        {"kept clockwise", D3DCULL_CCW, D3DSHADE_GOURAUD, 0, 3, 0xFF00FF00},
        {"dropped counter-clockwise", D3DCULL_CW, D3DSHADE_GOURAUD, 0, 0, 0},
        {"nothing culled", D3DCULL_NONE, D3DSHADE_GOURAUD, 0, 3, 0xFF00FF00},
        {"flat: the first vertex's colour", D3DCULL_NONE, D3DSHADE_FLAT, 0, 3, 0xFFFF0000},
        {"degenerate, counter-clockwise culling", D3DCULL_CCW, D3DSHADE_GOURAUD, 3, 0, 0},
        {"degenerate, clockwise culling", D3DCULL_CW, D3DSHADE_GOURAUD, 3, 0, 0},
        {"degenerate, no culling", D3DCULL_NONE, D3DSHADE_GOURAUD, 3, 3, 0xFF808080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        opening(w, D3DFVF_TLVERTEX, sizeof(TLVertex));
        states(w, {{D3DRS_POINTSIZE, f(4.0f)}, {D3DRS_FILLMODE, D3DFILL_POINT}, {D3DRS_CULLMODE, c.cull}, {D3DRS_SHADEMODE, c.shade}});
        w.draw_primitive(D3DPT_TRIANGLELIST, c.first, 1);
        // Drops the packets of the previous cases, so that quads() counts this draw's alone.
        chip_.clear_packets(0);
        ASSERT_EQ(draw(w, v).ddrval, D3D_OK);
        const auto q = quads();
        // Fatal on a mismatch, since q[1] is read below.
        ASSERT_EQ(q.size(), c.quads);
        if (c.quads) {
            EXPECT_EQ(q[1][2], c.colour);
            // For the triangle at vertex 0 the second corner has x = 40, and size 4 puts the
            // quad's left edge at 38.
            EXPECT_EQ(std::bit_cast<float>(q[1][0]), v[c.first + 1].x - 2);  // half the size to the left
        }
    }
}

}  // namespace
}  // namespace cordix::testing
