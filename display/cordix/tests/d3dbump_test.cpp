#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <functional>

#include "d3d_fixture.h"
#include "plat/dx_shader.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::Tolerance;

// Matrices the chip's packed form holds exactly leave the model's double precision against the
// reference's single: a channel one step apart. Other values lose bits to the 9-bit mantissas, which
// move a coordinate by up to 1/60 of a texel where neighbouring texels differ by up to 252 steps.
constexpr Tolerance kBumped{1, 0, "filters and combiners in double precision"};
constexpr Tolerance kLossy32{4, 0, "9-bit matrix mantissas: a coordinate up to 1/60 of a texel off"};
constexpr Tolerance kLossy16{9, 0, "9-bit matrix mantissas: one step of a 5-bit channel"};

TLVertex tv(float x, float y, DWORD diffuse, float u, float v) { return {x, y, 0.5f, 1, diffuse, 0xFF000000, u, v}; }

const std::vector<TLVertex> kQuad = {tv(4, 4, 0xFFFFFFFF, 0, 0), tv(60, 6, 0xFFE0C0FF, 1, 0), tv(58, 44, 0xFFFFFFFF, 1, 1),
                                     tv(6, 42, 0xFFC0FFE0, 0, 1)};

enum class Map { V8U8, L6V5U5, X8L8V8U8 };

DDPIXELFORMAT map_format(Map m) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_BUMPDUDV | (m == Map::V8U8 ? 0 : DDPF_BUMPLUMINANCE);
    pf.dwBumpBitCount = m == Map::X8L8V8U8 ? 32 : 16;
    pf.dwBumpDuBitMask = m == Map::L6V5U5 ? 0x1F : 0xFF;
    pf.dwBumpDvBitMask = m == Map::L6V5U5 ? 0x3E0 : 0xFF00;
    pf.dwBumpLuminanceBitMask = m == Map::V8U8 ? 0 : m == Map::L6V5U5 ? 0xFC00 : 0xFF0000;
    return pf;
}

// A texel of a du/dv map from du, dv in -1..1 and a luminance in 0..1.
DWORD map_texel(Map m, float du, float dv, float l) {
    const int bits = m == Map::L6V5U5 ? 5 : 8, max = (1 << (bits - 1)) - 1, mask = (1 << bits) - 1;
    const auto u = DWORD(std::lround(du * max)) & DWORD(mask), v = DWORD(std::lround(dv * max)) & DWORD(mask);
    if (m == Map::V8U8) return u | v << 8;
    if (m == Map::L6V5U5) return u | v << 5 | DWORD(std::lround(l * 63)) << 10;
    return u | v << 8 | DWORD(std::lround(l * 255)) << 16;
}

DWORD bits(float f) { return ulBitsOf(f); }

struct Matrix {
    float m00, m01, m10, m11, scale, offset;
};
// Not symmetric, so a matrix taken transposed draws another picture.
constexpr Matrix kExact{0.25f, 0.125f, -0.0625f, 0.25f, 0.75f, 0.125f};

class Direct3DBump : public Direct3DFixture, public ::testing::WithParamInterface<ULONG> {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d(GetParam()));
        plat::dx::Surface* unused = nullptr;
        two_textures(&colour_, &unused);
    }
    // A 24 x 24 map (not a power of two: a micro-tiled 32-bit map would be copied out of its tiles at
    // a lock by a 3D copy that does not take du/dv texels) whose du and dv vary over every texel, its luminance ramping across.
    plat::dx::Surface* bump_map(Map m) {
        const DDPIXELFORMAT pf = map_format(m);
        plat::dx::Surface* s = texture(24, 24, &pf);
        void* p = nullptr;
        EXPECT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
        auto* pj = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(reinterpret_cast<CH*>(s->global.dwReserved1)->pjLinear));
        const DWORD cj = pf.dwBumpBitCount / 8;
        for (DWORD y = 0; y < 24; ++y)
            for (DWORD x = 0; x < 24; ++x) {
                const DWORD t = map_texel(m, float(int((x * 5 + y * 3) % 9) - 4) / 4, float(int((x * 2 + y * 7) % 7) - 3) / 3,
                                          float(x + y) / 46);
                std::memcpy(pj + y * s->global.lPitch + x * cj, &t, cj);
            }
        EXPECT_EQ(dd_->unlock(s), DD_OK);
        return s;
    }
    // Stage `b` bumps stage b + 1, which modulates the colour texture; a stage 0 before a bump at 1
    // modulates the colour texture with the diffuse colour.
    void stages(Dp2Writer& w, WORD b, DWORD op, plat::dx::Surface* map, const Matrix& m) {
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_SHADEMODE, {.dwState = D3DSHADE_GOURAUD}}, {D3DRS_ALPHABLENDENABLE, {.dwState = 0}},
                         {D3DRS_SPECULARENABLE, {.dwState = 0}}, {D3DRS_DITHERENABLE, {.dwState = 0}}});
        for (WORD s = 0; s < 4; ++s) {
            const bool bump = s == b, on = s <= b + 1;
            w.texture_stage_states({{s, D3DTSS_TEXTUREMAP, !on ? 0 : bump ? map->more.dwSurfaceHandle : colour_->more.dwSurfaceHandle},
                                    {s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR}, {s, D3DTSS_MINFILTER, D3DTEXF_LINEAR},
                                    {s, D3DTSS_MIPFILTER, D3DTEXF_NONE}, {s, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP},
                                    {s, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}, {s, D3DTSS_TEXCOORDINDEX, 0},
                                    {s, D3DTSS_RESULTARG, D3DTA_CURRENT},
                                    {s, D3DTSS_COLOROP, !on ? D3DTOP_DISABLE : bump ? op : D3DTOP_MODULATE},
                                    {s, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {s, D3DTSS_COLORARG2, s ? D3DTA_CURRENT : D3DTA_DIFFUSE},
                                    {s, D3DTSS_ALPHAOP, on ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE}, {s, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}});
        }
        w.texture_stage_states({{b, D3DTSS_BUMPENVMAT00, bits(m.m00)}, {b, D3DTSS_BUMPENVMAT01, bits(m.m01)},
                                {b, D3DTSS_BUMPENVMAT10, bits(m.m10)}, {b, D3DTSS_BUMPENVMAT11, bits(m.m11)},
                                {b, D3DTSS_BUMPENVLSCALE, bits(m.scale)}, {b, D3DTSS_BUMPENVLOFFSET, bits(m.offset)}});
    }
    plat::dx::Comparison bumped(WORD b, DWORD op, Map map, const Matrix& m, const std::string& name,
                                const plat::dx::reference::Breaks& breaks = {}, const Tolerance& t = kBumped) {
        plat::dx::Surface* s = bump_map(map);
        Dp2Writer w;
        stages(w, b, op, s, m);
        w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0);
        return compare(w, kQuad, t, name + "-" + std::to_string(GetParam()), breaks, {colour_, s});
    }
    ULONG reg(ULONG r) { return chip_.registers(0).peek(r * 4); }
    plat::dx::Surface* colour_ = nullptr;
};

TEST_P(Direct3DBump, BumpedStagesMatchTheReference) {
    struct Case {
        const char* name;
        WORD stage;
        DWORD op;
        Map map;
        Matrix m;
        bool lossy = false;
    } const cases[] = {
        {"bump-v8u8", 0, D3DTOP_BUMPENVMAP, Map::V8U8, kExact},
        {"bump-v8u8-lossy-matrix", 0, D3DTOP_BUMPENVMAP, Map::V8U8, {0.3f, -0.2f, 0.45f, -0.7f, 1, 0}, true},
        {"luminance-l6v5u5", 0, D3DTOP_BUMPENVMAPLUMINANCE, Map::L6V5U5, kExact},
        {"luminance-x8l8v8u8", 0, D3DTOP_BUMPENVMAPLUMINANCE, Map::X8L8V8U8, kExact},
        // The bumped stage then lies on unit 1, and unit 0's combiner scales unit 1's texel.
        {"luminance-after-a-stage", 1, D3DTOP_BUMPENVMAPLUMINANCE, Map::X8L8V8U8, {0.5f, 0, 0, -0.5f, 2, 0}},
        {"bump-after-a-stage", 1, D3DTOP_BUMPENVMAP, Map::V8U8, kExact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tolerance& t = !c.lossy ? kBumped : GetParam() == 16 ? kLossy16 : kLossy32;
        const plat::dx::Comparison r = bumped(c.stage, c.op, c.map, c.m, c.name, {}, t);
        EXPECT_TRUE(r.ok) << r.describe();
        EXPECT_TRUE(reg(0x70E) & (1u << 26));
        EXPECT_EQ((reg(0x70E) >> 27) & 3, c.stage == 0 ? 0u : 1u);
    }
    for (const auto& f : chip_.faults()) ADD_FAILURE() << f;
}

TEST_P(Direct3DBump, ATransposedMatrixFails) {
    plat::dx::reference::Breaks broken;
    broken.bump_matrix = true;
    EXPECT_FALSE(bumped(0, D3DTOP_BUMPENVMAP, Map::V8U8, kExact, "transposed", broken).ok);
    EXPECT_FALSE(bumped(0, D3DTOP_BUMPENVMAPLUMINANCE, Map::X8L8V8U8, kExact, "transposed-luminance", broken).ok);
    plat::testing::take_reports();
}

TEST(BumpPacking, PairsShareOneExponent) {
    struct Case {
        float a, b;
        ULONG packed;
    } const cases[] = {
        {0, 0, 0x08000000},
        // 0.5 needs bit 9 of its mantissa: both halve and the exponent grows to 0.
        {0.5f, 0, 256u << 16},
        {0.25f, -0.0625f, 0xF8000000u | 256u << 16 | 1u << 10 | 64},
        {-1, 0.75f, 1u << 27 | 1u << 26 | 256u << 16 | 192},
        // The smallest exponent is -8: a tiny value keeps no mantissa.
        {0, 1e-6f, 0xC0000000u},
        {3, 0, 2u << 27 | 384u << 16},
        // Values the exponent cannot hold read as 0.
        {std::numeric_limits<float>::infinity(), std::nanf(""), 0x08000000},
    };
    for (const Case& c : cases) EXPECT_EQ(uPackBumpPair(c.a, c.b), c.packed) << c.a << " " << c.b;
    // Packing, then the chip's m x 2^(e - 9), gives the value back to 9 bits.
    const ULONG w = uPackBumpPair(0.3f, -0.7f);
    const int e = int32_t(w) >> 27;
    EXPECT_NEAR(std::ldexp(double((w >> 16) & 0x3FF), e - 9), 0.3, 1.0 / 512);
    EXPECT_NEAR(-std::ldexp(double(w & 0x3FF), e - 9), -0.7, 1.0 / 512);
    EXPECT_TRUE(w & (1u << 10));
}

class Direct3DBumpState : public Direct3DBump {};

TEST_P(Direct3DBumpState, TheBumpStageProgramsItsUnitsAndMatrix) {
    plat::dx::Surface* map = bump_map(Map::X8L8V8U8);
    Dp2Writer w;
    stages(w, 0, D3DTOP_BUMPENVMAPLUMINANCE, map, {0.5f, -0.25f, 0.125f, 1, 1.5f, 0.25f});
    w.texture_stage_states({{0, D3DTSS_MAGFILTER, D3DTEXF_POINT}, {0, D3DTSS_MINFILTER, D3DTEXF_POINT}});
    w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0);
    chip_.clear_packets(0);
    ASSERT_EQ(draw(w, kQuad).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->aaulStage[0][0], 2u);
    EXPECT_EQ(ctx()->aaulStage[1][0], 0u);
    const ULONG pipe = reg(0x70E);
    EXPECT_EQ(pipe & (7u << 26), 1u << 26);  // on, moving unit 0
    EXPECT_TRUE(pipe & (1u << 12));
    // Unit 0's combiner: its texel times unit 2's alpha, back into register 0.
    EXPECT_EQ(reg(D3DREG_UNIT(0, 3)), 10u | 0x1E0 | 0x800000 | 0x1000000);
    // The luminance map is filtered linearly whatever the stage asks.
    const ULONG f2 = reg(D3DREG_UNIT(2, 0));
    EXPECT_EQ(f2 & 1, 1u);
    EXPECT_EQ((f2 >> 1) & 0xF, 1u);
    EXPECT_EQ(reg(0x756), uPackBumpPair(0.5f, 0.125f));
    EXPECT_EQ(reg(0x757), uPackBumpPair(-0.25f, 1));
    EXPECT_EQ(reg(0x740) & 0xFFFF, 24u | 64u << 8);
    // The idle wait comes before the bump unit is first switched on.
    size_t waits = 0;
    for (const auto& p : chip_.packets(0))
        if (p.type == 0 && p.first_register == 0x5C8 * 4 && !p.body.empty() && p.body[0] == 0x8000) ++waits;
    EXPECT_GE(waits, 1u);
    for (const auto& f : chip_.faults()) ADD_FAILURE() << f;

    // Without luminance the combiner stage of unit 0 goes off; the bump stays on.
    plat::dx::Surface* plain = bump_map(Map::V8U8);
    Dp2Writer v;
    v.texture_stage_state(0, D3DTSS_TEXTUREMAP, plain->more.dwSurfaceHandle);
    v.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0);
    ASSERT_EQ(draw(v, kQuad).ddrval, D3D_OK);
    EXPECT_EQ(reg(0x70E) & ((1u << 26) | (1u << 12)), 1u << 26);

    // No bump stage: the unit goes off, the matrix to zero.
    Dp2Writer off;
    off.texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_TEXTUREMAP, colour_->more.dwSurfaceHandle}});
    off.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0);
    ASSERT_EQ(draw(off, kQuad).ddrval, D3D_OK);
    EXPECT_FALSE(reg(0x70E) & (1u << 26));
    EXPECT_EQ(reg(0x756), 0x08000000u);
    EXPECT_EQ(reg(0x757), 0x08000000u);
    EXPECT_EQ(reg(0x740) & 0xFFFF, 0u);
}

TEST_P(Direct3DBumpState, ABumpWithoutItsMovedStageStaysOff) {
    plat::dx::Surface* map = bump_map(Map::V8U8);
    Dp2Writer w;
    stages(w, 0, D3DTOP_BUMPENVMAP, map, kExact);
    w.texture_stage_state(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0);
    ASSERT_EQ(draw(w, kQuad).ddrval, D3D_OK);
    EXPECT_FALSE(reg(0x70E) & (1u << 26));
    // Luminance scale and offset past a byte, or negative, are held at its ends.
    Dp2Writer m;
    m.texture_stage_states({{1, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_BUMPENVLSCALE, bits(40)},
                            {0, D3DTSS_BUMPENVLOFFSET, bits(-1)}});
    m.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0);
    ASSERT_EQ(draw(m, kQuad).ddrval, D3D_OK);
    EXPECT_TRUE(reg(0x70E) & (1u << 26));
    EXPECT_EQ(reg(0x740) & 0xFFFF, 255u);
}

// Without the bump unit and unit 2, a mip-mapped texture on unit 0 lends unit 2 its texel format.
TEST_P(Direct3DBumpState, UnitTwoTakesUnitZerosFormatForMipLevels) {
    D3DSURFOBJ* o = pD3DSurface(ctx(), colour_->more.dwSurfaceHandle);
    ASSERT_NE(o, nullptr);
    o->cMipLevels = 5;
    struct Case {
        DWORD max_level;
        bool copied;
    } const cases[] = {{0, true}, {3, false}};  // levels 4 and 1 programmed
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_level);
        REG(ctx(), D3DREG_UNIT(2, 1)) &= ~0x1Fu;
        Dp2Writer w;
        w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, colour_->more.dwSurfaceHandle}, {0, D3DTSS_COLOROP, D3DTOP_MODULATE},
                                {0, D3DTSS_MAXMIPLEVEL, c.max_level}, {1, D3DTSS_COLOROP, D3DTOP_DISABLE}});
        w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0);
        ASSERT_EQ(draw(w, kQuad).ddrval, D3D_OK);
        ASSERT_EQ(reg(0x70E) & 0x4000070, 0x10u);
        EXPECT_EQ(reg(D3DREG_UNIT(2, 1)) & 0x1F, c.copied ? (reg(D3DREG_UNIT(0, 1)) & 0x1F) : 0u);
    }
}

// A pixel shader's bump (t1 moved by t0's du/dv, then t1 times the colour) takes the matrix of the
// stage it moves, as the reference's shader path draws it.
TEST_P(Direct3DBumpState, AShadersBumpMatchesTheReference) {
    namespace ps = plat::dx::shader;
    for (const Map map : {Map::V8U8, Map::X8L8V8U8}) {
        SCOPED_TRACE(int(map));
        plat::dx::Surface* s = bump_map(map);
        const DWORD op = map == Map::V8U8 ? D3DSIO_TEXBEM : D3DSIO_TEXBEML;
        const std::vector<DWORD> code = ps::Writer(D3DPS_VERSION(1, 1))
                                            .op(D3DSIO_TEX, {ps::dst(D3DSPR_TEXTURE, 0)})
                                            .op(op, {ps::dst(D3DSPR_TEXTURE, 1), ps::src(D3DSPR_TEXTURE, 0, ps::kXyzw, D3DSPSM_NONE)})
                                            .op(D3DSIO_MUL, {ps::dst(D3DSPR_TEMP, 0), ps::src(D3DSPR_TEXTURE, 1, ps::kXyzw, D3DSPSM_NONE),
                                                             ps::src(D3DSPR_INPUT, 0, ps::kXyzw, D3DSPSM_NONE)})
                                            .code();
        Dp2Writer w(sizeof(TLVertex) + 8);
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_ALPHABLENDENABLE, {.dwState = 0}}, {D3DRS_DITHERENABLE, {.dwState = 0}}});
        const DWORD h[2] = {s->more.dwSurfaceHandle, colour_->more.dwSurfaceHandle};
        for (WORD n = 0; n < 2; ++n)
            w.texture_stage_states({{n, D3DTSS_TEXTUREMAP, h[n]}, {n, D3DTSS_MAGFILTER, D3DTEXF_LINEAR}, {n, D3DTSS_MINFILTER, D3DTEXF_LINEAR},
                                    {n, D3DTSS_MIPFILTER, D3DTEXF_NONE}, {n, D3DTSS_TEXCOORDINDEX, 0},
                                    {n, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {n, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}});
        // The stage the bump moves holds the matrix; the map's stage another one.
        w.texture_stage_states({{1, D3DTSS_BUMPENVMAT00, bits(kExact.m00)}, {1, D3DTSS_BUMPENVMAT01, bits(kExact.m01)},
                                {1, D3DTSS_BUMPENVMAT10, bits(kExact.m10)}, {1, D3DTSS_BUMPENVMAT11, bits(kExact.m11)},
                                {1, D3DTSS_BUMPENVLSCALE, bits(kExact.scale)}, {1, D3DTSS_BUMPENVLOFFSET, bits(kExact.offset)},
                                {0, D3DTSS_BUMPENVMAT00, bits(-1)}, {0, D3DTSS_BUMPENVMAT11, bits(0.75f)}});
        w.create_pixel_shader(5, code).set_pixel_shader(5);
        w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0);
        // Two equal coordinate sets: the reference's bump reads the moved register's own set.
        struct Vertex2 {
            TLVertex v;
            float u1, v1;
        };
        std::vector<Vertex2> quad;
        for (const TLVertex& q : kQuad) quad.push_back({q, q.u, q.v});
        const plat::dx::Comparison r = compare_fvf(w, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | 2 << 8, quad.data(),
                                                   DWORD(quad.size()), kBumped, "shader-bump", {}, {colour_, s});
        EXPECT_TRUE(r.ok) << r.describe();
        EXPECT_EQ(reg(0x70E) & (7u << 26), 1u << 26);
        EXPECT_EQ(reg(0x756), uPackBumpPair(kExact.m00, kExact.m10));
    }
    for (const auto& f : chip_.faults()) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Depth, Direct3DBumpState, ::testing::Values(32u));

INSTANTIATE_TEST_SUITE_P(Depths, Direct3DBump, ::testing::Values(16u, 32u),
                         [](const ::testing::TestParamInfo<ULONG>& i) { return std::to_string(i.param) + "bpp"; });

}  // namespace
}  // namespace cordix::testing
