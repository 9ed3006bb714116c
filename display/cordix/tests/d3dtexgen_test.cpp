// Texture coordinates made by the chip's transform unit: generated in eye space and taken through
// texture matrices, against the reference's generation and transforms.
#include <gtest/gtest.h>

#include "d3d_fixture.h"
#include "d3d_lit.h"
#include "d3d_matrices.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;

constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | 1 << D3DFVF_TEXCOUNT_SHIFT;

// x and y scaled by s and moved by (dx, dy) in `row` (row 2 for a set of two, row 3 for three).
D3DMATRIX scale_offset(float s, float dx, float dy, int row) {
    D3DMATRIX m = identity();
    m.m[0][0] = m.m[1][1] = s;
    m.m[row][0] = dx, m.m[row][1] = dy;
    return m;
}

struct TexGenCase {
    const char* name;
    DWORD index, flags;  // stage 0's D3DTSS_TEXCOORDINDEX and D3DTSS_TEXTURETRANSFORMFLAGS
    D3DMATRIX matrix;  // texture 0, set when the flags transform
    bool local_viewer = false;
};

class Direct3DTexGen : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d());
        two_textures(&tex_, &second_);
    }
    // The bowl with a set of its own (x, y moved into 0..1), in a turned view so that eye space is
    // not object space.
    static std::vector<float> bowl() {
        const std::vector<float> plain = lit_bowl();
        std::vector<float> v;
        for (size_t i = 0; i < plain.size(); i += 6) {
            v.insert(v.end(), plain.begin() + long(i), plain.begin() + long(i) + 6);
            v.push_back(0.5f + 0.5f * plain[i]), v.push_back(0.5f - 0.5f * plain[i + 1]);
        }
        return v;
    }
    static void stage(Dp2Writer& w, WORD s, DWORD texture, DWORD index, DWORD flags) {
        w.texture_stage_states({{s, D3DTSS_TEXTUREMAP, texture}, {s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR},
                                {s, D3DTSS_MINFILTER, D3DTEXF_LINEAR}, {s, D3DTSS_MIPFILTER, D3DTEXF_NONE},
                                {s, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {s, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP},
                                {s, D3DTSS_TEXCOORDINDEX, index}, {s, D3DTSS_TEXTURETRANSFORMFLAGS, flags},
                                {s, D3DTSS_COLOROP, s ? D3DTOP_MODULATE : D3DTOP_SELECTARG1}, {s, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                                {s, D3DTSS_COLORARG2, D3DTA_CURRENT}, {s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                                {s, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}});
    }
    plat::dx::Comparison draw_case(const TexGenCase& c, const std::function<void(Dp2Writer&)>& more,
                                   const plat::dx::reference::Breaks& breaks = {}) {
        const std::vector<float> v = bowl();
        Dp2Writer w(32);
        w.clear(D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_SPECULARENABLE, {.dwState = 0}}, {D3DRS_DITHERENABLE, {.dwState = 0}},
                         {D3DRS_LIGHTING, {.dwState = 0}}, {D3DRS_LOCALVIEWER, {.dwState = c.local_viewer}},
                         {D3DRS_NORMALIZENORMALS, {.dwState = 1}}});
        stage(w, 0, tex_->more.dwSurfaceHandle, c.index, c.flags);
        w.texture_stage_state(1, D3DTSS_COLOROP, D3DTOP_DISABLE).texture_stage_state(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        w.set_transform(D3DTRANSFORMSTATE_WORLD, turn(0.3f, 1))
            .set_transform(D3DTRANSFORMSTATE_VIEW, product(turn(-0.5f, 1), translation(0.1f, 0, 3)))
            .set_transform(D3DTRANSFORMSTATE_PROJECTION, perspective());
        // Only a stage that transforms sends its matrix: a change of the stage alone must do.
        if (c.flags) w.set_transform(D3DTRANSFORMSTATE_TEXTURE0, c.matrix);
        more(w);
        w.primitive(D3DDP2OP_TRIANGLELIST, WORD(v.size() / 24), 0);
        return compare_fvf(w, kFvf, v.data(), DWORD(v.size() / 8), kGenerated, c.name, breaks, {tex_, second_});
    }
    // Eye-space values in double against single precision, interpolated and filtered.
    static constexpr plat::dx::Tolerance kGenerated{1, 0, "eye-space coordinates in double against single precision, filtered"};
    plat::dx::Surface* tex_ = nullptr;
    plat::dx::Surface* second_ = nullptr;
};

const TexGenCase kCases[] = {
    {"the eye-space normal as generated", D3DTSS_TCI_CAMERASPACENORMAL, 0, identity()},
    {"the eye-space normal through a matrix", D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT2, scale_offset(0.5f, 0.5f, 0.5f, 3)},
    {"the eye-space position through a matrix", D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT2, scale_offset(0.4f, 0.5f, 0.3f, 3)},
    {"the reflection vector through a matrix", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_COUNT2,
     scale_offset(0.5f, 0.5f, 0.5f, 3)},
    {"the reflection vector seen from a local viewer", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_COUNT2,
     scale_offset(0.5f, 0.5f, 0.5f, 3), true},
    {"the vertex's set turned and moved", 0, D3DTTFF_COUNT2, product(turn(0.7f, 1.3f), scale_offset(1, 0.25f, -0.1f, 2))},
    {"the eye-space position projected", D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED,
     [] {
         D3DMATRIX m{};
         m.m[0][0] = 1, m.m[2][0] = 0.5f, m.m[1][1] = -1, m.m[2][1] = 0.5f, m.m[2][2] = 1;
         return m;
     }()},
};

TEST_F(Direct3DTexGen, GeneratedAndTransformedCoordinatesMatchTheReference) {
    const auto none = [](Dp2Writer&) {};
    for (const TexGenCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto r = draw_case(c, none);
        EXPECT_TRUE(r.ok) << r.describe();
        for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
        chip_.clear_faults();
    }
}

// A second stage generating while the first reads the vertex's set; then the first stage generating
// and generation switched off again: the unit must go back to the vertex's coordinates.
TEST_F(Direct3DTexGen, StagesMixGeneratedAndVertexCoordinates) {
    const TexGenCase plain{"the vertex's set", 0, 0, identity()};
    const auto mixed = draw_case(plain, [&](Dp2Writer& w) {
        stage(w, 1, second_->more.dwSurfaceHandle, D3DTSS_TCI_CAMERASPACENORMAL | 1, D3DTTFF_COUNT2);
        w.texture_stage_state(2, D3DTSS_COLOROP, D3DTOP_DISABLE).set_transform(D3DTRANSFORMSTATE_TEXTURE0 + 1, scale_offset(0.5f, 0.5f, 0.5f, 3));
    });
    EXPECT_TRUE(mixed.ok) << mixed.describe();
    const auto none = [](Dp2Writer&) {};
    for (const TexGenCase& c : {kCases[0], plain}) {
        SCOPED_TRACE(c.name);
        const auto r = draw_case(c, none);
        EXPECT_TRUE(r.ok) << r.describe();
    }
    for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
}

// A stage generating from set 0 reads the transform unit's set of its own number; drawn from screen-
// space vertices next, it reads set 0 of the vertex again.
TEST_F(Direct3DTexGen, ScreenSpaceVerticesAfterGenerationReadTheStagesOwnSets) {
    const TexGenCase plain{"the vertex's set", 0, 0, identity()};
    const auto generated = draw_case(plain, [&](Dp2Writer& w) {
        stage(w, 1, second_->more.dwSurfaceHandle, D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT2);
        w.texture_stage_state(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    });
    EXPECT_TRUE(generated.ok) << generated.describe();
    Dp2Writer w;
    w.clear(D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0, {{0, 0, 64, 48}});
    // The same stages again: the reference starts afresh with each stream.
    stage(w, 0, tex_->more.dwSurfaceHandle, 0, 0);
    stage(w, 1, second_->more.dwSurfaceHandle, D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT2);
    w.texture_stage_state(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                     {D3DRS_SPECULARENABLE, {.dwState = 0}}, {D3DRS_DITHERENABLE, {.dwState = 0}}});
    w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
    const std::vector<TLVertex> v = plat::dx::textured_quad();
    const auto screen = compare(w, {v[0], v[1], v[2], v[0], v[2], v[3]}, kGenerated, "screen space after generation", {}, {tex_, second_});
    EXPECT_TRUE(screen.ok) << screen.describe();
    for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
}

// The comparison sees coordinates generated from the vertex as given and projected ones sampled
// undivided.
TEST_F(Direct3DTexGen, BrokenGenerationOrProjectionFails) {
    const auto none = [](Dp2Writer&) {};
    EXPECT_FALSE(draw_case(kCases[1], none, {.generation = true}).ok) << "object-space normals still matched";
    EXPECT_FALSE(draw_case(kCases[6], none, {.projection = true}).ok) << "undivided coordinates still matched";
}

// While a stage holds a volume texture, unit 0's source goes to unit 2's nibble too (with its
// generate and transform bits), and texture matrix 3 goes out first: the third column of the volume
// stage's matrix and (0, 1, 0, 0) when that stage transforms, else (0, 0, 1, 0) alone.
TEST_F(Direct3DTexGen, AVolumeStageFeedsUnitTwoThroughMatrixThree) {
    D3DCONTEXTDATA* c = ctx();
    D3DMATRIX m = identity();
    for (int r = 0; r < 4; ++r) m.m[r][2] = 0.25f * float(r + 1), m.m[r][0] = 9.0f;
    c->tcl.aTexture[0] = m;
    c->aaulStage[0][0] = 0;
    c->aUnit[0].bEnabled = TRUE;
    c->aUnit[1].bEnabled = c->aUnit[2].bEnabled = FALSE;
    for (ULONG s = 1; s < 8; ++s) c->aaulStage[s][0] = 3;
    c->iVolumeStage = 0;
    const struct Case {
        const char* name;
        DWORD index, flags;
        float first[4], second[4];
        ULONG gen;
    } cases[] = {
        {"transformed", 1, D3DTTFF_COUNT3, {0.25f, 0.5f, 0.75f, 1}, {0, 1, 0, 0}, 0x01010055},
        {"generated from the position", D3DTSS_TCI_CAMERASPACEPOSITION | 1, D3DTTFF_DISABLE, {0, 0, 1, 0}, {}, 0x05050045},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c->aaulStage[0][1 + D3DTSS_TEXCOORDINDEX] = k.index;
        c->aaulStage[0][1 + D3DTSS_TEXTURETRANSFORMFLAGS] = k.flags;
        ULONG buf[128] = {};
        const ULONG* end = pD3DTclTexGen(c, buf);
        ASSERT_GE(end - buf, 21);
        EXPECT_EQ(buf[1] & 0xFFFF, 60u) << "matrix 3's first vector";
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(buf[3 + i], ulBitsOf(k.first[i])) << "first vector, " << i;
            EXPECT_EQ(buf[7 + i], ulBitsOf(k.second[i])) << "second vector, " << i;
            EXPECT_EQ(buf[11 + i], 0u) << "third vector, " << i;
        }
        EXPECT_EQ(buf[19], 0x89Au);
        EXPECT_EQ(buf[20], k.gen);
    }
    // Without a volume stage matrix 3 stays where it was and unit 2's nibble empty.
    c->iVolumeStage = -1;
    ULONG buf[128] = {};
    pD3DTclTexGen(c, buf);
    EXPECT_EQ(buf[0], 0x89Au);
    EXPECT_EQ(buf[1] & 0x0F000044u, 0u);
}

}  // namespace
}  // namespace cordix::testing
