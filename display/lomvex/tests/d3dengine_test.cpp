// What the 3D engine does with lomvex's W buffers, mip maps and raster operations, judged against the
// reference rasterizer at 16 and 32 bits a pixel, through the vertex registers and in batches; each
// comparison is shown to catch its rule broken.
#include <utility>

#include <gtest/gtest.h>

#include "d3d_draw_fixture.h"

namespace lomvex::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::Tolerance;
using plat::dx::cases::DrawCase;
using plat::dx::cases::states;

TLVertex tlw(float x, float y, float z, float rhw, DWORD diffuse, float u = 0, float v = 0) {
    TLVertex t = tl(x, y, z, diffuse, 0, u, v);
    t.rhw = rhw;
    return t;
}

// Three triangles whose z says the opposite of their w: the far one (w 5) has the nearest z, the near
// one (w 2) the farthest, and a sloped one (w 1.25 to 8) passes through both. A W buffer that tested z
// would show another picture.
const std::vector<TLVertex> kWDepth = {
    tlw(4, 4, 0.1f, 0.2f, 0xFFFF0000),       tlw(50, 8, 0.1f, 0.2f, 0xFFFF0000),    tlw(10, 40, 0.1f, 0.2f, 0xFFFF0000),
    tlw(14, 10, 0.9f, 0.5f, 0xFF00FF00),     tlw(60, 14, 0.9f, 0.5f, 0xFF00FF00),   tlw(30, 46, 0.9f, 0.5f, 0xFF00FF00),
    tlw(0, 24, 0.5f, 0.8f, 0xFF0000FF),      tlw(64, 20, 0.5f, 0.125f, 0xFF0000FF), tlw(40, 48, 0.5f, 0.3f, 0xFF0000FF)};

// The engine keeps 1 / w as a float (9 mantissa bits in a 16-bit buffer), the reference w in fixed
// point: where the sloped triangle crosses another, a pixel whose two depths fall into one step of
// the engine's may keep the other colour.
constexpr Tolerance kWCrossing{0, 2, "pixels where two triangles' w lie within one step of the engine's 1 / w"};

void w_buffered(Dp2Writer& w, DWORD func, float clear_depth) {
    w.winfo(1.0f, 10.0f);
    states(w, {{D3DRS_ZENABLE, D3DZB_USEW}, {D3DRS_ZFUNC, func}, {D3DRS_ZWRITEENABLE, 1}});
    w.clear(D3DCLEAR_ZBUFFER, 0, clear_depth, 0, {{0, 0, 64, 48}});
}

std::vector<DrawCase> w_cases() {
    return {
        {"W less", [](Dp2Writer& w) { w_buffered(w, D3DCMP_LESS, 1.0f); w.primitive(D3DDP2OP_TRIANGLELIST, 3, 0); }, kWDepth, kWCrossing},
        {"W greater or equal after a clear at the middle",
         [](Dp2Writer& w) { w_buffered(w, D3DCMP_GREATEREQUAL, 0.5f); w.primitive(D3DDP2OP_TRIANGLELIST, 3, 0); }, kWDepth, kWCrossing},
        {"W less after a near clear", [](Dp2Writer& w) { w_buffered(w, D3DCMP_LESS, 0.2f); w.primitive(D3DDP2OP_TRIANGLELIST, 3, 0); }, kWDepth, kWCrossing},
        {"W without writes",
         [](Dp2Writer& w) {
             w_buffered(w, D3DCMP_LESSEQUAL, 0.4f);
             w.render_state(D3DRS_ZWRITEENABLE, 0).primitive(D3DDP2OP_TRIANGLELIST, 3, 0);
         },
         kWDepth},
    };
}

class D3dEngine : public D3dDrawModes {
protected:
    void check_w_buffer(DWORD zbits) {
        ASSERT_TRUE(start_d3d(depth(), 64, 48, zbits));
        run(w_cases());
        // A W buffer that tested z is caught.
        plat::dx::reference::Breaks z;
        z.w_as_z = true;
        Dp2Writer w(sizeof(TLVertex));
        lomvex_base_states(w);
        w_cases()[0].stream(w);
        EXPECT_FALSE(compare(w, kWDepth, kWCrossing, "broken W", z).ok);
    }
};

TEST_P(D3dEngine, SixteenBitWBuffersMatchTheReference) { check_w_buffer(16); }
TEST_P(D3dEngine, ThirtyTwoBitWBuffersMatchTheReference) { check_w_buffer(32); }

// The W-depth triangles, then a quad of `colour` over the whole target.
std::vector<TLVertex> covered(DWORD colour) {
    std::vector<TLVertex> v = kWDepth;
    for (const auto& [x, y] : {std::pair{0, 0}, {64, 0}, {0, 48}, {64, 0}, {64, 48}, {0, 48}})
        v.push_back(tlw(float(x), float(y), 0.5f, 1, colour));
    return v;
}

// A W buffer beside stencil bits: both tests on each pixel, and stencil operations chosen by the W
// test's outcome. The stencil values stay inside the two bits the engine's 32-bit W format keeps.
TEST_P(D3dEngine, WBuffersWithStencilMatchTheReference) {
    ASSERT_TRUE(start_d3d(depth(), 64, 48, 8));
    auto stencil = [](Dp2Writer& w, DWORD func, DWORD ref, DWORD zfail, DWORD pass) {
        states(w, {{D3DRS_STENCILENABLE, 1}, {D3DRS_STENCILFUNC, func}, {D3DRS_STENCILREF, ref}, {D3DRS_STENCILMASK, 0xFF},
                   {D3DRS_STENCILWRITEMASK, 0xFF}, {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP}, {D3DRS_STENCILZFAIL, zfail},
                   {D3DRS_STENCILPASS, pass}});
    };
    auto mark_then_show = [&](float clear_depth, DWORD clear_stencil, DWORD ref, DWORD zfail, DWORD pass, DWORD shown) {
        return [=](Dp2Writer& w) {
            w_buffered(w, D3DCMP_LESS, clear_depth);
            w.clear(D3DCLEAR_STENCIL, 0, 0, clear_stencil, {{0, 0, 64, 48}});
            stencil(w, D3DCMP_ALWAYS, ref, zfail, pass);
            w.primitive(D3DDP2OP_TRIANGLELIST, 3, 0);
            stencil(w, D3DCMP_EQUAL, shown, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP);
            states(w, {{D3DRS_ZFUNC, D3DCMP_ALWAYS}});
            w.primitive(D3DDP2OP_TRIANGLELIST, 2, 9);
        };
    };
    const std::vector<DrawCase> cases = {
        {"W less where the stencil equals a cleared value",
         [&](Dp2Writer& w) {
             w_buffered(w, D3DCMP_LESS, 1.0f);
             w.clear(D3DCLEAR_STENCIL, 0, 0, 0, {{0, 0, 64, 48}});
             w.clear(D3DCLEAR_STENCIL, 0, 0, 2, {{8, 6, 44, 36}});
             stencil(w, D3DCMP_EQUAL, 2, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP);
             w.primitive(D3DDP2OP_TRIANGLELIST, 3, 0);
         },
         kWDepth, kWCrossing},
        // The triangles mark the stencil by the W test's outcome; a quad drawn where the mark is shows it.
        {"W failures counted in the stencil, then the count drawn",
         mark_then_show(1.0f, 0, 0, D3DSTENCILOP_INCRSAT, D3DSTENCILOP_KEEP, 1), covered(0xFFFFFFFF), kWCrossing},
        {"stencil replaced where W passes",
         mark_then_show(0.5f, 1, 3, D3DSTENCILOP_KEEP, D3DSTENCILOP_REPLACE, 3), covered(0xFF808080), kWCrossing},
    };
    run(cases);
}

// Each level a checker of its own colours, so that the level drawn shows.
DWORD level_texel(DWORD level, DWORD x, DWORD y) {
    static constexpr DWORD kLevel[6] = {0xFF2040, 0x40FF20, 0x2040FF, 0xFFFF40, 0x40FFFF, 0xFF40FF};
    return ((x + y) & 1) ? kLevel[level] : kLevel[level] >> 1 & 0x7F7F7F;
}

// A quad leaning away: the texture four times across at the top and minified ever more toward the
// bottom, so that every level is drawn.
const std::vector<TLVertex> kLeaning = {tlw(0, 0, 0.5f, 1.0f, 0xFFFFFFFF, 0, 0), tlw(64, 0, 0.5f, 1.0f, 0xFFFFFFFF, 4, 0),
                                        tlw(64, 48, 0.5f, 0.125f, 0xFFFFFFFF, 4, 12), tlw(0, 48, 0.5f, 0.125f, 0xFFFFFFFF, 0, 12)};

// Point sampling of a minified checker: a pixel whose coordinate lies on a texel's edge takes either
// texel. Where the level of detail sits on a boundary between levels the engine (double) and the
// reference (float) may choose neighbours; a level blend rounds one step the other way.
constexpr Tolerance kTexelEdge{0, 2, "a pixel whose coordinate lies on a texel's edge"};
constexpr Tolerance kMipPoint{0, 2, "pixels whose level of detail lies on a boundary between two levels"};
constexpr Tolerance kMipLinear{9, 2, "one step of a 5-bit channel from the level blend; boundary pixels of a level"};

std::function<void(Dp2Writer&)> mipped(DWORD handle, DWORD min, DWORD mip) {
    return [=](Dp2Writer& w) {
        w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, handle}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                                {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}, {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                                {0, D3DTSS_MAGFILTER, D3DTEXF_POINT}, {0, D3DTSS_MINFILTER, min}, {0, D3DTSS_MIPFILTER, mip},
                                {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}});
        w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
    };
}

TEST_P(D3dEngine, MipLevelsAndTheirFiltersMatchTheReference) {
    ASSERT_TRUE(start_d3d(depth()));
    const DDPIXELFORMAT pf = plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF);
    plat::dx::Surface* t = mip_chain(32, 6, pf, level_texel);
    ASSERT_NE(t, nullptr);
    const DWORD h = t->more.dwSurfaceHandle;
    run({{"no mip filter", mipped(h, D3DTEXF_POINT, D3DTEXF_NONE), kLeaning, kTexelEdge},
         {"nearest level", mipped(h, D3DTEXF_POINT, D3DTEXF_POINT), kLeaning, kMipPoint},
         {"nearest level filtered", mipped(h, D3DTEXF_LINEAR, D3DTEXF_POINT), kLeaning, kMipLinear},
         {"between levels", mipped(h, D3DTEXF_POINT, D3DTEXF_LINEAR), kLeaning, kMipLinear},
         {"between filtered levels", mipped(h, D3DTEXF_LINEAR, D3DTEXF_LINEAR), kLeaning, kMipLinear}},
        {}, {t});
    plat::dx::reference::Breaks finer;
    finer.mip_round = true;
    Dp2Writer w(sizeof(TLVertex));
    lomvex_base_states(w);
    mipped(h, D3DTEXF_POINT, D3DTEXF_POINT)(w);
    EXPECT_FALSE(compare(w, kLeaning, kMipPoint, "broken mip level", finer, {t}).ok);
}

// Two overlapping triangles: the second combines with the first and with the cleared target.
const std::vector<TLVertex> kOverlap = {tl(4, 4, 0.5f, 0xFFC06030), tl(50, 8, 0.5f, 0xFFC06030), tl(10, 40, 0.5f, 0xFFC06030),
                                        tl(14, 10, 0.5f, 0xFF3090F0), tl(60, 14, 0.5f, 0xFF3090F0), tl(30, 46, 0.5f, 0xFF3090F0)};

TEST_P(D3dEngine, RasterOperationsMatchTheReference) {
    ASSERT_TRUE(start_d3d(depth()));
    std::vector<DrawCase> cases;
    static const struct {
        const char* name;
        DWORD rop;
    } kRops[] = {{"black", 1}, {"not merge", 2}, {"mask not pen", 3}, {"not copy", 4}, {"mask pen not", 5}, {"not", 6},
                 {"xor", 7}, {"not mask", 8}, {"mask", 9}, {"not xor", 10}, {"nop", 11}, {"merge not pen", 12},
                 {"merge pen not", 14}, {"merge", 15}, {"white", 16}};
    for (const auto& k : kRops)
        cases.push_back({k.name, [rop = k.rop](Dp2Writer& w) {
                             w.render_state(D3DRS_ROP2, rop).primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
                             w.render_state(D3DRS_ROP2, 13);
                         },
                         kOverlap});
    run(cases);
    plat::dx::reference::Breaks swapped;
    swapped.raster_op = true;
    Dp2Writer w(sizeof(TLVertex));
    w.clear(D3DCLEAR_TARGET, 0xFF203040, 0, 0, {{0, 0, 64, 48}});
    lomvex_base_states(w);
    w.render_state(D3DRS_ROP2, 5).primitive(D3DDP2OP_TRIANGLELIST, 2, 0).render_state(D3DRS_ROP2, 13);
    EXPECT_TRUE(compare(w, kOverlap, {}, "mask pen not").ok);
    EXPECT_FALSE(compare(w, kOverlap, {}, "broken raster operation", swapped).ok);
}

INSTANTIATE_TEST_SUITE_P(Modes, D3dEngine, kDrawModes, draw_mode_name);

}  // namespace
}  // namespace lomvex::testing
