// Declared vertex shaders on the chip's own paths: tweening toward a second position (the vertex
// format's tween fields, the tween stage's set-up packet, the unit's blend) and the vertex arrays a
// declaration's streams are fetched through, each judged against the reference.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "d3d_fixture.h"
#include "d3d_matrices.h"
#include "dx/d3dshader.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;

constexpr DWORD kStream0 = D3DVSD_STREAM(0), kStream1 = D3DVSD_STREAM(1);
constexpr DWORD kPos3 = D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3), kColour = D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR);
constexpr DWORD kPos2 = D3DVSD_REG(D3DVSDE_POSITION2, D3DVSDT_FLOAT3), kNormal = D3DVSD_REG(D3DVSDE_NORMAL, D3DVSDT_FLOAT3),
                kNormal2 = D3DVSD_REG(D3DVSDE_NORMAL2, D3DVSDT_FLOAT3);

// User memory as the runtime sizes it: FVF codes of the declarations' strides (the shader decides
// what is read).
constexpr DWORD kOneSet = 1 << D3DFVF_TEXCOUNT_SHIFT, kThree = 1, kFour = 2;
constexpr DWORD kFvf28 = D3DFVF_XYZ | D3DFVF_DIFFUSE | kOneSet | D3DFVF_TEXCOORDSIZE(kThree, 0);
constexpr DWORD kFvf32 = D3DFVF_XYZ | D3DFVF_DIFFUSE | kOneSet | D3DFVF_TEXCOORDSIZE(kFour, 0);
constexpr DWORD kFvf52 =
    D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | 2 * kOneSet | D3DFVF_TEXCOORDSIZE(kThree, 0) | D3DFVF_TEXCOORDSIZE(kThree, 1);

DWORD bits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

class Direct3DDeclaredPaths : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        interface_version_ = 8;
        ASSERT_TRUE(start_d3d(32, 64, 48, 0));
    }
    // Pixels of the target that are not black.
    ULONG lit_pixels() {
        ULONG n = 0;
        for (LONG y = 0; y < 48; ++y)
            for (LONG x = 0; x < 64; ++x) n += (pixel(x, y) & 0xFFFFFF) != 0;
        return n;
    }
    void expect_no_faults() {
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
        chip_.clear_faults();
    }
    // The body of every type-3 packet of an opcode since the last look.
    std::vector<std::vector<uint32_t>> bodies(uint32_t opcode) {
        std::vector<std::vector<uint32_t>> out;
        for (const auto& p : chip_.packets(0))
            if (p.type == 3 && p.opcode == opcode) out.push_back(p.body);
        return out;
    }
};

// A vertex of the tweened strip: position, colour, the second position (moved well to the side).
struct TweenVertex {
    float x, y, z;
    DWORD c;
    float x2, y2, z2;
};
const std::vector<DWORD> kTweenDecl = {kStream0, kPos3, kColour, kPos2, D3DVSD_END};
const std::vector<TweenVertex> kTweenStrip = {{-1, -0.8f, 0, 0xFFFF0000, 0.2f, -1, 0.3f},   {0.2f, -0.5f, 0.5f, 0xFF00FF00, 1.4f, -0.2f, 0},
                                              {-0.8f, 0.6f, -0.5f, 0xFF0000FF, 0.1f, 1, -0.2f}, {0.4f, 0.9f, 0.2f, 0xFFFFFF00, 1.2f, 0.8f, 0.5f}};

// The tweened position lands where the reference puts it, copied from user memory and fetched from a
// vertex buffer, at both ends of the tween and between; with VERTEXBLEND off the second position is
// read and left alone. Each picture differs from the untweened one, so a unit that ignores the
// tween fails the comparison.
TEST_F(Direct3DDeclaredPaths, TweenedPositionsMatchTheReference) {
    plat::dx::Surface* vb = buffer(DDSCAPS2_VERTEXBUFFER, kTweenStrip.data(), DWORD(sizeof(TweenVertex) * kTweenStrip.size()));
    const DWORD hvb = vb->more.dwSurfaceHandle;
    const struct Case {
        const char* name;
        float factor;
        DWORD blend;
        bool fetched;
    } cases[] = {
        {"copied, a third of the way", 0.3f, D3DVBF_TWEENING, false}, {"fetched, a third of the way", 0.3f, D3DVBF_TWEENING, true},
        {"fetched, all the way", 1.0f, D3DVBF_TWEENING, true},        {"copied, all the way", 1.0f, D3DVBF_TWEENING, false},
        {"fetched, tweening off", 0.7f, 0, true},
    };
    Dp2Writer untweened(sizeof(TweenVertex));
    transform_states(untweened);
    untweened.create_vertex_shader(1, kTweenDecl, {}).set_vertex_shader(1);
    untweened.set_stream_source(0, hvb, sizeof(TweenVertex)).draw_primitive(D3DPT_TRIANGLESTRIP, 0, 2);
    ASSERT_EQ(draw(untweened).ddrval, D3D_OK);
    std::vector<DWORD> plain;
    for (LONG y = 0; y < 48; ++y)
        for (LONG x = 0; x < 64; ++x) plain.push_back(pixel(x, y));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TweenVertex));
        transform_states(w);
        w.render_states({{D3DRS_VERTEXBLEND, {.dwState = c.blend}}, {D3DRS_TWEENFACTOR, {.dvState = c.factor}}});
        w.create_vertex_shader(1, kTweenDecl, {}).set_vertex_shader(1);
        if (c.fetched) w.set_stream_source(0, hvb, sizeof(TweenVertex));
        else w.set_stream_source_um(0, sizeof(TweenVertex));
        w.draw_primitive(D3DPT_TRIANGLESTRIP, 0, 2);
        chip_.clear_packets(0);
        const auto r = compare_fvf(w, kFvf28, kTweenStrip.data(), DWORD(kTweenStrip.size()),
                                   {0, 0, "exact: the positions snap alike"}, c.name, {}, {}, {vb});
        EXPECT_TRUE(r.ok) << r.describe();
        const auto n = draw_packets();
        EXPECT_EQ(n.count(0x28) != 0, c.fetched) << "fetched draws read the buffer in place";
        EXPECT_GT(lit_pixels(), 150u);
        ULONG moved = 0;
        for (LONG y = 0; y < 48; ++y)
            for (LONG x = 0; x < 64; ++x) moved += pixel(x, y) != plain[size_t(y) * 64 + x];
        EXPECT_EQ(moved > 50, c.blend == D3DVBF_TWEENING) << "the tween moved the strip";
        expect_no_faults();
    }
}

// The vertex format grows by the tween fields after the coordinate sets; the set-up packet carries
// the blend field and the factor and is sent again when the factor changes.
TEST_F(Direct3DDeclaredPaths, TweenFieldsAndSetUpPacket) {
    const struct Case {
        const char* name;
        std::vector<DWORD> decl;
        ULONG cj, tweenBits;
        DWORD fvf;
    } cases[] = {
        {"second position", {kStream0, kPos3, kColour, kPos2, D3DVSD_END}, 12 + 4 + 12, 0x18000000, kFvf28},
        {"four-float second position", {kStream0, kPos3, kColour, D3DVSD_REG(D3DVSDE_POSITION2, D3DVSDT_FLOAT4), D3DVSD_END}, 12 + 4 + 16,
         0x38000000, kFvf32},
        {"second position and normal", {kStream0, kPos3, kNormal, kColour, kPos2, kNormal2, D3DVSD_END}, 12 + 12 + 4 + 24, 0x58000000,
         kFvf52},
        {"no second position", {kStream0, kPos3, kNormal, kColour, kNormal2, D3DVSD_END}, 12 + 12 + 4, 0, kFvf28},
    };
    DWORD h = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(c.cj);
        transform_states(w);
        w.render_states({{D3DRS_VERTEXBLEND, {.dwState = D3DVBF_TWEENING}}, {D3DRS_TWEENFACTOR, {.dvState = 0.25f}}});
        w.create_vertex_shader(h, c.decl, {}).set_vertex_shader(h).set_stream_source_um(0, c.cj);
        w.draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
        chip_.clear_packets(0);
        std::vector<BYTE> v(3 * c.cj);
        plat::dx::Dp2Call call = plat::dx::tl_call(w, {});
        call.fvf = c.fvf;
        call.vertices = v.data();
        call.vertex_count = 3;
        ASSERT_EQ(dd_->draw_primitives2(context_, call).ddrval, D3D_OK);
        EXPECT_EQ(ctx()->cjHwVertex, c.cj);
        EXPECT_EQ(ctx()->ulHwFormat & 0x78000000, c.tweenBits);
        const auto setups = bodies(0x29);
        const auto is_setup = [](const std::vector<uint32_t>& b) { return !b.empty() && b[0] == 0x8000; };
        // Every state send of a tweening context carries one (a new command list, the clear, the draw).
        if (c.tweenBits) {
            EXPECT_GE(std::count_if(setups.begin(), setups.end(), is_setup), 1);
        }
        for (const auto& b : setups) {
            if (!is_setup(b)) continue;
            ASSERT_EQ(b.size(), 20u);
            EXPECT_EQ(b[1], 0x71000u | 0x601B4) << "tweening's blend field in the control word";
            EXPECT_EQ(b[19], bits(0.25f));
        }
        expect_no_faults();
        h += 2;
    }
    // A new factor alone sends the set-up again; the unit's control word says tweening.
    std::vector<BYTE> v(3 * 28);
    for (const float f : {0.5f, 0.75f}) {
        Dp2Writer w(28);
        w.set_vertex_shader(1).set_stream_source_um(0, 28).render_states({{D3DRS_TWEENFACTOR, {.dvState = f}}});
        w.draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
        plat::dx::Dp2Call call = plat::dx::tl_call(w, {});
        call.fvf = kFvf28;
        call.vertices = v.data();
        call.vertex_count = 3;
        chip_.clear_packets(0);
        ASSERT_EQ(dd_->draw_primitives2(context_, call).ddrval, D3D_OK);
        std::vector<uint32_t> last;
        for (const auto& b : bodies(0x29))
            if (!b.empty() && b[0] == 0x8000) last = b;
        ASSERT_EQ(last.size(), 20u);
        EXPECT_EQ(last.back(), bits(f));
        EXPECT_EQ(ctx()->tcl.aulControl[1] & 0xF7000, 0x71000u);
    }
    expect_no_faults();
}

// A declaration's streams in vertex buffers are fetched through one array a run of elements that
// follow each other in one stream: the arrays packet says so, the draws read in place, and the
// picture is the reference's. Elements out of register order in one stream make two arrays (taken
// as one, the colour would be read from the next vertex).
TEST_F(Direct3DDeclaredPaths, DeclaredStreamsAreFetchedThroughTheirArrays) {
    struct V {
        DWORD c;
        float x, y, z;
    };
    const std::vector<V> v = {{0xFFFF0000, -1, -0.8f, 0}, {0xFF00FF00, 1.2f, -0.5f, 0.5f}, {0xFF0000FF, -0.2f, 1, -0.5f},
                              {0xFFFFFF00, 0.8f, 0.9f, 0.2f}};
    std::vector<float> xyz;
    std::vector<DWORD> colours, xyzc;
    for (const V& e : v) {
        xyz.insert(xyz.end(), {e.x, e.y, e.z});
        colours.push_back(e.c);
        for (const float f : {e.x, e.y, e.z}) xyzc.push_back(bits(f));
        xyzc.push_back(e.c);
    }
    plat::dx::Surface* mixed = buffer(DDSCAPS2_VERTEXBUFFER, v.data(), DWORD(sizeof(V) * v.size()));
    plat::dx::Surface* positions = buffer(DDSCAPS2_VERTEXBUFFER, xyz.data(), DWORD(4 * xyz.size()));
    plat::dx::Surface* tints = buffer(DDSCAPS2_VERTEXBUFFER, colours.data(), DWORD(4 * colours.size()));
    plat::dx::Surface* packed = buffer(DDSCAPS2_VERTEXBUFFER, xyzc.data(), DWORD(4 * xyzc.size()));
    const auto h = [](plat::dx::Surface* s) { return s->more.dwSurfaceHandle; };
    // Per array: size and stride in words.
    using Arrays = std::vector<std::pair<uint32_t, uint32_t>>;
    const struct Case {
        const char* name;
        std::vector<DWORD> decl;
        std::function<void(Dp2Writer&)> streams;
        Arrays arrays;
    } cases[] = {
        {"position and colour in order", {kStream0, kPos3, kColour, D3DVSD_END},
         [&](Dp2Writer& w) { w.set_stream_source(0, h(packed), 16); }, {{4, 4}}},
        {"colour before position", {kStream0, kColour, kPos3, D3DVSD_END},
         [&](Dp2Writer& w) { w.set_stream_source(0, h(mixed), 16); }, {{3, 4}, {1, 4}}},
        {"two streams", {kStream0, kPos3, kStream1, kColour, D3DVSD_END},
         [&](Dp2Writer& w) { w.set_stream_source(0, h(positions), 12).set_stream_source(1, h(tints), 4); }, {{3, 3}, {1, 1}}},
    };
    DWORD handle = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(16);
        transform_states(w);
        w.create_vertex_shader(handle, c.decl, {}).set_vertex_shader(handle);
        c.streams(w);
        w.draw_primitive(D3DPT_TRIANGLESTRIP, 0, 2);
        chip_.clear_packets(0);
        const auto r = compare_fvf(w, D3DFVF_XYZ | D3DFVF_DIFFUSE, v.data(), DWORD(v.size()), {0, 0, "exact: the positions snap alike"},
                                   c.name, {}, {}, {mixed, positions, tints, packed});
        EXPECT_TRUE(r.ok) << r.describe();
        const auto sent = bodies(0x2F);
        ASSERT_FALSE(sent.empty());
        const std::vector<uint32_t>& a = sent.back();
        ASSERT_EQ(a[0], c.arrays.size());
        for (size_t i = 0; i < c.arrays.size(); ++i) {
            const uint32_t b = a[1 + 3 * (i / 2)] >> (16 * (i % 2));
            EXPECT_EQ(b & 0xFF, c.arrays[i].first) << "array " << i << "'s size";
            EXPECT_EQ((b >> 8) & 0xFF, c.arrays[i].second) << "array " << i << "'s stride";
        }
        EXPECT_EQ(ctx()->arrays.ulVariant, 4u);
        EXPECT_GT(lit_pixels(), 150u);
        expect_no_faults();
        handle += 2;
    }
    // A stream in the call's memory leaves the arrays to be copied.
    Dp2Writer w(16);
    w.set_vertex_shader(1).set_stream_source_um(0, 16).draw_primitive(D3DPT_TRIANGLESTRIP, 0, 2);
    plat::dx::Dp2Call call = plat::dx::tl_call(w, {});
    call.fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
    call.vertices = v.data();
    call.vertex_count = DWORD(v.size());
    chip_.clear_packets(0);
    ASSERT_EQ(dd_->draw_primitives2(context_, call).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->arrays.ulVariant, 0u);
    EXPECT_EQ(draw_packets().count(0x28), 0u);
}

}  // namespace
}  // namespace cordix::testing
