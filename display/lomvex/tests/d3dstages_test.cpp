// The blend units' words from compiled texture-stage states: colour and alpha operations with their
// argument rules, the frame-buffer blend of further passes, address, filter and wrap bits, the bump
// stage, and the fix-ups written just before drawing.
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>

#include "d3d_fixture.h"

namespace lomvex::testing {
namespace {

using State = std::pair<DWORD, DWORD>;
// The modifiers are flags ORed onto a source, so a table row can ask for TEX | REP | COMP in a
// single argument.
constexpr DWORD TEX = D3DTA_TEXTURE, DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT, TF = D3DTA_TFACTOR;
constexpr DWORD COMP = D3DTA_COMPLEMENT, REP = D3DTA_ALPHAREPLICATE;

// SetUp runs the base fixture, then begin_d3d, then takes the context, and each check is fatal, so
// a test body never runs with a null c_. The helpers write straight into the context's compiled
// stage states, and the tests then call the word builders directly on that context.
class Stages : public D3dFixture {
protected:
    using D3dFixture::D3dFixture;
    void SetUp() override {
        D3dFixture::SetUp();
        ASSERT_TRUE(begin_d3d(16));
        c_ = plain_context();
        ASSERT_NE(c_, nullptr);
    }
    // Only the listed states are stored; the others keep what earlier calls or plain_context left.
    // Several tests rely on this and change one state between two checks. The state number is used
    // as the array index without a range check.
    void stage(ULONG n, std::initializer_list<State> states) {
        for (const State& s : states) c_->adwHwStage[n][s.first] = s.second;
    }
    void color(ULONG n, DWORD op, DWORD a1, DWORD a2) {
        stage(n, {{D3DTSS_COLOROP, op}, {D3DTSS_COLORARG1, a1}, {D3DTSS_COLORARG2, a2}});
    }
    void alpha(ULONG n, DWORD op, DWORD a1, DWORD a2) {
        stage(n, {{D3DTSS_ALPHAOP, op}, {D3DTSS_ALPHAARG1, a1}, {D3DTSS_ALPHAARG2, a2}});
    }
    D3DCONTEXT* c_ = nullptr;
};

// One operation and argument pair is tried for colour and alpha together, since the same request
// can be taken by one and refused by the other: DOTPRODUCT3 of TEX and DIF gives 0xC0180012 for
// colour but the pass-through word for alpha.
struct OpCase {
    ULONG stage;
    DWORD op, a1, a2;
    DWORD texture;  // the stage's texture handle
    DWORD stage0op;  // stage 0's colour operation (for stage 1 cases)
    ULONG color, alpha;
};

class Operations : public Stages, public ::testing::WithParamInterface<OpCase> {};

// For a stage 1 case, stage 0 is set up too, because its colour operation changes what stage 1
// samples. With MODULATE in stage 0, selecting the texture in stage 1 gives 0xE1485000; with
// BUMPENVMAP there it gives 0xC1485000. Stage 0's alpha is then plain SELECTARG1.
TEST_P(Operations, GiveTheUnitsWords) {
    const OpCase& p = GetParam();
    color(0, p.stage == 0 ? p.op : p.stage0op, p.a1, p.a2);
    alpha(0, p.stage == 0 ? p.op : D3DTOP_SELECTARG1, p.a1, p.a2);
    if (p.stage == 1) {
        color(1, p.op, p.a1, p.a2);
        alpha(1, p.op, p.a1, p.a2);
    }
    // Only the tested stage gets the row's handle. In stage 1 rows a handle of 0 stands for no
    // texture, and both words must then be pass-through.
    stage(p.stage, {{D3DTSS_TEXTUREMAP, p.texture}});
    EXPECT_EQ(ulColorBlendReg(c_, p.stage), p.color);
    EXPECT_EQ(ulAlphaBlendReg(c_, p.stage), p.alpha);
}

// The pass-through words are the expected answer both for combinations the unit cannot do and for
// a second stage that is disabled or has no texture. A disabled stage 0 differs: it gives the
// words of a selected diffuse colour, 0x61485000 and 0x63230000.
constexpr ULONG CP = COLOR_PASS_THROUGH, AP = ALPHA_PASS_THROUGH;
constexpr DWORD BUMP = D3DTOP_BUMPENVMAP, MOD = D3DTOP_MODULATE;

// Modifiers show up as single bits, but at different places in the two words. COMPLEMENT on the
// texture turns colour 0xC1585000 into 0xC9585000 and alpha 0xC3630000 into 0xD3630000, while in
// the colour word 0x10000000 goes with ALPHAREPLICATE, as in 0xD1585000. MODULATE2X adds 8 to both
// plain MODULATE words.
INSTANTIATE_TEST_SUITE_P(
    Table, Operations,
    ::testing::Values(
        OpCase{0, D3DTOP_SELECTARG1, DIF, CUR, 0, 0, 0x61485000, 0x63230000},
        OpCase{0, D3DTOP_SELECTARG2, DIF, TF, 0, 0, 0x2A085000, 0x34230000},
        OpCase{0, D3DTOP_DISABLE, TEX, TEX, 0, 0, 0x61485000, 0x63230000},  // the diffuse colour comes in
        OpCase{0, MOD, TEX, DIF, 1, 0, 0xC1585000, 0xC3630000},
        OpCase{0, MOD, TEX, CUR, 1, 0, 0xC1585000, 0xC3630000},  // no CURRENT before stage 0
        OpCase{0, MOD, TEX | COMP, DIF, 1, 0, 0xC9585000, 0xD3630000},
        OpCase{0, MOD, TEX | REP, DIF, 1, 0, 0xD1585000, AP},
        OpCase{0, MOD, TEX | REP | COMP, DIF, 1, 0, CP, AP},
        OpCase{0, MOD, DIF, TEX, 1, 0, CP, AP},  // the second argument is never the texture
        OpCase{0, MOD, D3DTA_SPECULAR, DIF, 1, 0, CP, AP},
        OpCase{0, D3DTOP_MODULATE2X, TEX, DIF, 1, 0, 0xC1585008, 0xC3630008},
        OpCase{0, D3DTOP_ADD, TEX, DIF, 1, 0, 0xC3085000, 0xC6230000},
        OpCase{0, D3DTOP_ADDSIGNED, TEX, DIF, 1, 0, 0xC008C001, 0xC0260001},
        OpCase{0, D3DTOP_BLENDTEXTUREALPHA, DIF, TF, 1, 0, 0x62348001, 0x64C40001},
        OpCase{0, D3DTOP_MODULATEALPHA_ADDCOLOR, TEX, DIF, 1, 0, 0xD1598000, AP},
        OpCase{0, D3DTOP_MODULATEALPHA_ADDCOLOR, TEX | REP, DIF, 1, 0, CP, AP},
        OpCase{0, D3DTOP_DOTPRODUCT3, TEX, DIF, 1, 0, 0xC0180012, AP},
        OpCase{0, D3DTOP_DOTPRODUCT3, TEX, DIF | REP, 1, 0, CP, AP},
        OpCase{0, D3DTOP_LERP, TEX, DIF, 1, 0, CP, AP},
        OpCase{1, D3DTOP_SELECTARG1, TEX, CUR, 0, MOD, CP, AP},  // no texture: CURRENT passes on
        OpCase{1, D3DTOP_SELECTARG1, TEX, CUR, 2, MOD, 0xE1485000, 0xE3230000},
        OpCase{1, D3DTOP_SELECTARG1, TEX, CUR, 2, BUMP, 0xC1485000, 0xC3230000},  // bumped: unit 0's sample
        OpCase{1, D3DTOP_DISABLE, TEX, TEX, 2, MOD, CP, AP},
        OpCase{1, MOD, TEX, CUR, 2, MOD, 0xE1685000, 0xE3A30000}));

// Operations 104 and 105 take their operands from adwFusedArg, while 107 is given its source in
// COLORARG1. f is a reference to the context's own array, so changing f[2] alone is enough to make
// the next call refuse the operation.
TEST_F(Stages, FusedOperationsTakeTheirFourOperands) {
    stage(1, {{D3DTSS_TEXTUREMAP, 2}, {D3DTSS_COLOROP, 105}});
    DWORD (&f)[4] = c_->adwFusedArg[1];
    f[0] = TEX, f[1] = DIF, f[2] = TF, f[3] = CUR;
    EXPECT_EQ(ulColorBlendReg(c_, 1), 0xE3114000u);
    stage(1, {{D3DTSS_COLOROP, 104}});
    f[2] = TEX;  // not in the third place of 104
    EXPECT_EQ(ulColorBlendReg(c_, 1), CP);
    stage(1, {{D3DTSS_COLOROP, 107}, {D3DTSS_COLORARG1, TEX}});
    EXPECT_EQ(ulColorBlendReg(c_, 1), 0xC0085001u);  // unit 0's sample whatever the stage
}

// The last two fields have sentinel starting values, so a refused row can show that they were not
// touched, while its word must still come back as pass-through.
struct PassCase {
    DWORD op, a1, a2;
    ULONG word, blend, enable;  // blend 0x99, enable 9: left as they were
};

class Passes : public Stages, public ::testing::WithParamInterface<PassCase> {};

// A further pass draws over the target that holds CURRENT. The unit therefore supplies only the
// other argument, and the frame-buffer blend does the combining.
TEST_P(Passes, CombineWithTheRenderTarget) {
    const PassCase& p = GetParam();
    color(2, p.op, p.a1, p.a2);
    ULONG word = 0, blend = 0x99, enable = 9;
    vPassColorBlend(c_, 2, &word, &blend, &enable);
    EXPECT_EQ(word, p.word);
    EXPECT_EQ(blend, p.blend);
    EXPECT_EQ(enable, p.enable);
}

// CURRENT may stand in either place: MODULATE of TEX and CUR, or of CUR | COMP and TEX, both send
// 0xC1485000 and differ only in the blend, 0x20 against 0x09. ADD refuses the complemented CURRENT
// that MODULATE accepts. DISABLE and SELECTARG2 of CUR both ask for CURRENT itself and share one
// word and blend. Rows with no CURRENT, with CURRENT twice or with TFACTOR are refused.
INSTANTIATE_TEST_SUITE_P(Table, Passes,
                         ::testing::Values(PassCase{MOD, TEX, CUR, 0xC1485000, 0x20, 2},
                                           PassCase{MOD, CUR | COMP, TEX, 0xC1485000, 0x09, 2},
                                           PassCase{D3DTOP_ADD, DIF, CUR, 0x61485000, 0x11, 2},
                                           PassCase{D3DTOP_MODULATE2X, TEX | REP, CUR, 0xD1485000, 0x28, 2},
                                           PassCase{D3DTOP_BLENDCURRENTALPHA, TEX, CUR, 0xC1485000, 0x76, 2},
                                           PassCase{D3DTOP_MODULATEALPHA_ADDCOLOR, TEX, CUR, 0xC1485000, 0x41, 2},
                                           PassCase{D3DTOP_DISABLE, TEX, CUR, 0x294A5000, 0x10, 2},
                                           PassCase{D3DTOP_SELECTARG2, TEX, CUR, 0x294A5000, 0x10, 2},
                                           PassCase{D3DTOP_SELECTARG1, TEX, CUR, CP, 0x99, 9},
                                           PassCase{D3DTOP_SUBTRACT, TEX, CUR, CP, 0x99, 9},
                                           PassCase{MOD, TF, CUR, CP, 0x99, 9},
                                           PassCase{D3DTOP_ADD, TEX, CUR | COMP, CP, 0x99, 9},
                                           PassCase{MOD, CUR, CUR, CP, 0x99, 9},
                                           PassCase{MOD, TEX, DIF, CP, 0x99, 9}));

// Unlike colour, a pass's alpha is not combined with CURRENT, so CURRENT in either place gives
// pass-through. TFACTOR is accepted as the second argument but not as the first, and the texture
// as the first but not as the second.
TEST_F(Stages, APassesAlphaReadsNoCurrent) {
    alpha(2, D3DTOP_DISABLE, CUR, CUR);
    EXPECT_EQ(ulPassAlphaBlendReg(c_, 2), 0x63230000u);
    alpha(2, MOD, TEX, TF);
    EXPECT_EQ(ulPassAlphaBlendReg(c_, 2), 0xC3430000u);
    alpha(2, MOD, TEX | COMP, DIF | COMP);
    EXPECT_EQ(ulPassAlphaBlendReg(c_, 2), 0xD3730000u);
    for (auto [a1, a2] : {std::pair{CUR, DIF}, std::pair{TEX, CUR}, std::pair{TF, DIF}, std::pair{TEX, TEX}}) {
        alpha(2, MOD, a1, a2);
        EXPECT_EQ(ulPassAlphaBlendReg(c_, 2), AP) << a1 << " " << a2;
    }
}

// lod tells whether the call must also set bit 0x40 in the context's IMG_ENGINE2 image, a side
// effect beyond the returned bits.
struct FilterCase {
    DWORD mag, min, mip, maxlevel;
    float bias;
    ULONG bits;
    bool lod;
};

class Filters : public Stages, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(Filters, GiveTheFilterAndLodBits) {
    const FilterCase& p = GetParam();
    DWORD bias;
    // Stage states are DWORDs and the bias travels as the float's bit pattern, -1.0f as
    // 0xBF800000. A cast would convert the number instead.
    std::memcpy(&bias, &p.bias, 4);
    stage(0, {{D3DTSS_MAGFILTER, p.mag}, {D3DTSS_MINFILTER, p.min}, {D3DTSS_MIPFILTER, p.mip},
              {D3DTSS_MAXMIPLEVEL, p.maxlevel}, {D3DTSS_MIPMAPLODBIAS, bias}});
    // The image is read before the call because the call itself may set the bit; the rows without
    // a level-of-detail change must leave the whole word as it was.
    const ULONG before = c_->aulImage[IMG_ENGINE2];
    EXPECT_EQ(ulTexFilterBits(c_, 0), p.bits);
    EXPECT_EQ(c_->aulImage[IMG_ENGINE2], before | (p.lod ? 0x40u : 0u));
}

constexpr DWORD PT = D3DTEXF_POINT, LIN = D3DTEXF_LINEAR, NONE = D3DTEXF_NONE;

// The filter parts add up: linear magnification 0x20000, linear minification 0x4000, point mip
// 0x8000, linear mip 0x10000, so PT, LIN, LIN gives 0x14000. Anisotropic magnification counts as
// linear. The level bits fit a value in 32nds placed at bit 4: maximum level 2 plus bias 0.5 is
// 80, giving 0x500, and -1.0 is -32, cut to 0x3E00. A bias of 0.01 still gives 0x10, because a
// tiny value is not rounded away.
INSTANTIATE_TEST_SUITE_P(Table, Filters,
                         ::testing::Values(FilterCase{PT, PT, NONE, 0, 0.0f, 0x00000, false},
                                           FilterCase{LIN, LIN, NONE, 0, 0.0f, 0x24000, false},
                                           FilterCase{PT, PT, PT, 0, 0.0f, 0x08000, false},
                                           FilterCase{LIN, LIN, PT, 0, 0.0f, 0x2C000, false},
                                           FilterCase{D3DTEXF_ANISOTROPIC, PT, LIN, 0, 0.0f, 0x30000, false},
                                           FilterCase{PT, LIN, LIN, 0, 0.0f, 0x14000, false},
                                           FilterCase{PT, PT, NONE, 0, -1.0f, 0x03E00, true},
                                           FilterCase{PT, PT, NONE, 0, 0.01f, 0x00010, true},
                                           FilterCase{PT, PT, NONE, 2, 0.5f, 0x00500, true}));

// The second argument is the number of fraction bits: 1.5 with 5 bits is 1.5 * 32 = 48. A nonzero
// value that would truncate to 0 becomes 1 instead, as 0.3 does here, so a small setting is not
// mistaken for none.
TEST_F(Stages, FixedPointTruncatesTowardZeroAndKeepsTinyValuesOn) {
    EXPECT_EQ(lFloatToFixed(0.3f, 0), 1);
    EXPECT_EQ(lFloatToFixed(0.0f, 0), 0);
    EXPECT_EQ(lFloatToFixed(-2.5f, 0), -2);
    EXPECT_EQ(lFloatToFixed(1.5f, 5), 48);
    EXPECT_EQ(lFloatToFixed(255.0f, 0), 255);
    // An application's float may be anything: beyond 32 bits the value saturates.
    EXPECT_EQ(lFloatToFixed(std::numeric_limits<float>::infinity(), 10), 0x7FFFFFFF);
    EXPECT_EQ(lFloatToFixed(-3e9f, 0), static_cast<LONG>(-2147483647 - 1));
    // NaN compares false with every bound, so range checks alone would not catch it; the result
    // has to be 0.
    EXPECT_EQ(lFloatToFixed(std::numeric_limits<float>::quiet_NaN(), 5), 0);
}

TEST_F(Stages, AddressAndWrapBits) {
    stage(0, {{D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}});
    EXPECT_EQ(ulTexAddressBits(c_, 0), 0x030000u);
    stage(0, {{D3DTSS_ADDRESSU, D3DTADDRESS_MIRROR}, {D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP}});
    EXPECT_EQ(ulTexAddressBits(c_, 0), 0x240000u);
    stage(0, {{D3DTSS_ADDRESSU, D3DTADDRESS_BORDER}, {D3DTSS_ADDRESSV, D3DTADDRESS_MIRRORONCE}});
    EXPECT_EQ(ulTexAddressBits(c_, 0), 0x400000u);

    // Each hardware slot's coordinate set brings its wrap bits; slot 0 only with coordinates.
    for (ULONG i = 0; i < D3D_STAGES; ++i) c_->adwWrap[i] = i;
    // Slot 0 reads coordinate set 3 and slot 1 reads set 1; 255 names no set, so slot 2 adds
    // nothing. Each slot has two bits from bit 26 upwards, and since adwWrap[i] is i, slot 1 gives
    // 1 << 28.
    c_->aulCoordSlot[0] = 3, c_->aulCoordSlot[1] = 1, c_->aulCoordSlot[2] = 255;
    EXPECT_EQ(ulTexWrapBits(c_), 1u << 28);
    c_->bFvfTexCoords = 1;
    EXPECT_EQ(ulTexWrapBits(c_), 3u << 26 | 1u << 28);
    // Set 6 has the wrap value 6, binary 110; only its low two bits are kept, giving 2 << 30
    // without spilling out of the field.
    c_->aulCoordSlot[2] = 6;
    EXPECT_EQ(ulTexWrapBits(c_), 3u << 26 | 1u << 28 | 2u << 30);
}

// The bump unit's addressing is fixed on the discrete chip, which never filters bumps; the M57
// follows the stage.
struct BumpCase {
    uint16_t device;
    DWORD u, v, mag;
    ULONG address, filter;
};

class BumpBits : public Stages, public ::testing::WithParamInterface<BumpCase> {
protected:
    // The chip must be known when the base fixture is constructed, before SetUp. GetParam is
    // static and the parameter is set before construction, so config can already read it here.
    BumpBits() : Stages(config()) {}
    static sim::orvane::Config config() {
        sim::orvane::Config c;
        c.device_id = GetParam().device;
        return c;
    }
};

TEST_P(BumpBits, FollowTheChip) {
    stage(0, {{D3DTSS_ADDRESSU, GetParam().u}, {D3DTSS_ADDRESSV, GetParam().v}, {D3DTSS_MAGFILTER, GetParam().mag}});
    EXPECT_EQ(ulBumpAddressBits(c_, 0), GetParam().address);
    EXPECT_EQ(ulBumpFilterBit(c_, 0), GetParam().filter);
}

constexpr DWORD MIR = D3DTADDRESS_MIRROR, CLA = D3DTADDRESS_CLAMP, WR = D3DTADDRESS_WRAP;

// On 0x7C01 mirror and clamp still give 0x060000. On 0x7C05 wrap with border gives that same
// address word, so there only the filter bit shows that the stage was followed.
INSTANTIATE_TEST_SUITE_P(Table, BumpBits,
                         ::testing::Values(BumpCase{0x7C01, MIR, CLA, LIN, 0x060000, 0},
                                           BumpCase{0x7C05, MIR, CLA, LIN, 0x480000, 0x10000},
                                           BumpCase{0x7C05, CLA, MIR, PT, 0x300000, 0},
                                           BumpCase{0x7C05, WR, D3DTADDRESS_BORDER, LIN, 0x060000, 0x10000},
                                           BumpCase{0x7C03, WR, WR, LIN, 0x060000, 0}));

// bIsBumpStage is more than a query: it records its answer in abBumpStage and, for a stage that is
// not a bump stage, clears bit 0x100 in both the context's image and the global shadow. Both are
// set beforehand so that the clearing can be seen.
TEST_F(Stages, TheBumpStageIsFlaggedAndOtherwiseItsUnitGoesOff) {
    c_->aulImage[IMG_ENGINE] |= 0x100;
    global().aulShadow3D[IMG_ENGINE] = 0x100;
    color(0, BUMP, TEX, CUR);
    EXPECT_TRUE(bIsBumpStage(c_, 0));
    EXPECT_EQ(c_->abBumpStage[0], 1u);
    EXPECT_EQ(c_->aulImage[IMG_ENGINE] & 0x100, 0x100u);
    color(0, MOD, TEX, CUR);
    EXPECT_FALSE(bIsBumpStage(c_, 0));
    EXPECT_EQ(c_->abBumpStage[0], 0u);
    EXPECT_EQ(c_->aulImage[IMG_ENGINE] & 0x100, 0u);
    EXPECT_EQ(global().aulShadow3D[IMG_ENGINE], 0u);
}

TEST_F(Stages, PredicatesForThePassSetUp) {
    struct Case {
        ULONG stage;
        DWORD op, c1, c2, a1, a2;
        bool color_only, vertex_only;
    };
    // For vertex_only one pair is enough, colour or alpha: row four passes on its alpha pair
    // although its colour reads the texture. Both arguments of a pair count even if the operation
    // uses one, so CUR with TF fails under SELECTARG1. For color_only the unused argument is
    // ignored, as the DIF in row three shows.
    const Case kCases[] = {
        {0, D3DTOP_SELECTARG1, DIF, CUR, TEX, TEX, false, true},
        {0, D3DTOP_SELECTARG1, CUR, TF, TEX, TEX, false, false},  // CURRENT is the diffuse colour in stage 0
        {0, D3DTOP_SELECTARG1, TF, DIF, TEX, TEX, true, false},
        {0, MOD, TEX, DIF, DIF, CUR, false, true},
        {1, D3DTOP_DISABLE, TF, TF, TF, TF, true, false},
        {1, D3DTOP_SELECTARG2, TF, DIF, TEX, TF, false, false},
        {1, D3DTOP_ADD, DIF | COMP, CUR, TF, TF, true, true},
    };
    for (const Case& k : kCases) {
        color(k.stage, k.op, k.c1, k.c2);
        alpha(k.stage, D3DTOP_SELECTARG1, k.a1, k.a2);
        EXPECT_EQ(bStageIsColorOnly(c_, k.stage) != 0, k.color_only) << k.op << " " << k.c1;
        EXPECT_EQ(bStageArgsVertexOnly(c_, k.stage) != 0, k.vertex_only) << k.op << " " << k.c1;
    }
}

class BlendUnit : public Stages {
protected:
    // The bus log is cleared first, so the result holds just this load's 3D register writes, in
    // order, as offset and value. The second unit is always given no texture.
    std::vector<std::pair<uint32_t, uint32_t>> load(const SURFREC* unit0) {
        sim::bus().clear_log();
        vLoadBlendUnit(c_, pj3DRegs(pdev()), unit0, nullptr);
        return writes3d();
    }
    // The load changes this shadow word without a matching entry in the expected write lists, so
    // the tests check it separately. Setting it beforehand shows which bits the load sets, clears
    // or keeps.
    ULONG& engine() { return global().aulShadow3D[IMG_ENGINE]; }
};

// The stage's MODULATE operations are ignored when no texture record is given. The context's
// frame-buffer blend goes out unchanged, and its engine bit 0x02 is carried into the shadow.
TEST_F(BlendUnit, WithoutATextureStage0PassesCurrentOn) {
    color(0, MOD, TEX, DIF);
    alpha(0, MOD, TEX, CUR);
    c_->aulImage[IMG_FBBLEND] = 0x00010042;
    c_->aulImage[IMG_ENGINE] |= 0x02;
    engine() = 0;
    const std::vector<std::pair<uint32_t, uint32_t>> kWant = {
        {0x8B40, 0x294B4000}, {0x8B48, 0x333A0000}, {0x8A50, 0x00010042}};
    EXPECT_EQ(load(nullptr), kWant);
    EXPECT_EQ(global().aulShadow3D[IMG_CBLEND0], 0x294B4000u);
    EXPECT_EQ(global().aulShadow3D[IMG_ABLEND0], 0x333A0000u);
    EXPECT_EQ(global().aulShadow3D[IMG_FBBLEND], 0x00010042u);
    EXPECT_EQ(engine() & 0x02, 0x02u);
}

TEST_F(BlendUnit, ATextureInSystemMemoryKeepsTheTargetAsItIs) {
    color(0, D3DTOP_SELECTARG1, TEX, CUR);
    alpha(0, D3DTOP_SELECTARG1, TEX, CUR);
    c_->hTexture0 = 5;
    c_->aulImage[IMG_FBBLEND] = 0x00010042;
    SURFREC sys{};
    sys.flSurf = SURF_SYSTEM;
    engine() = 0x03000000;
    // Only the low byte of the blend changes, from 0x42 to 0x10, the blend that further passes use
    // to keep CURRENT; 0x00010000 stays.
    const std::vector<std::pair<uint32_t, uint32_t>> kWant = {{0x8A50, 0x00010010}};
    EXPECT_EQ(load(&sys), kWant);
    EXPECT_EQ(engine(), 0x03000002u);
    // Stage 0 off: no colour key is tested.
    color(0, D3DTOP_DISABLE, TEX, CUR);
    load(&sys);
    EXPECT_EQ(engine() & 0x03000000u, 0u);
}

TEST_F(BlendUnit, ModeWordsAndFurtherPasses) {
    color(0, D3DTOP_SELECTARG1, TEX, CUR);
    c_->hTexture0 = 5;
    SURFREC video{};
    c_->ulFogModeBits = 0x04000000;
    c_->aulImage[IMG_MODE] = 0x0C000001;
    engine() = 0x0F;
    std::vector<std::pair<uint32_t, uint32_t>> w = load(&video);
    ASSERT_FALSE(w.empty());
    // The fog bits replace the 0x0C000000 part of the mode image, while its bit 0 is kept:
    // 0x0C000001 becomes 0x04000001. The shadow's bit 0x04 follows the fog bits too, off for
    // 0x04000000 and on for 0x05000000.
    EXPECT_EQ(w[0], (std::pair<uint32_t, uint32_t>{0x8A30, 0x04000001}));
    EXPECT_EQ(engine() & 0x04, 0u);
    c_->ulFogModeBits = 0x05000000;
    engine() = 0x08;
    load(&video);
    EXPECT_EQ(engine() & 0x04, 0x04u);
    // A further pass keeps the pass's own frame-buffer blend and turns bits 0 and 3 off.
    c_->ulD3dStateFlags |= D3DSF_PASS_FURTHER;
    engine() = 0x0F;
    EXPECT_TRUE(load(&video).empty());
    EXPECT_EQ(engine(), 0x06u);
}

// The replacement needs the MODULATE texture blend, the textured flag and a format without alpha
// together. The incoming alpha word, 0x333A0000, is the one used when stage 0 has no texture at
// all. For the second format only the first write is checked.
TEST_F(BlendUnit, ATextureWithoutAlphaUnderTheSecondTextureBlendTakesTheIncomingAlpha) {
    color(0, D3DTOP_SELECTARG1, TEX, CUR);
    alpha(0, MOD, TEX, DIF);
    c_->hTexture0 = 5;
    c_->dwTextureMapBlend = D3DTBLEND_MODULATE;
    c_->ulD3dStateFlags |= D3DSF_TEXTURED;
    SURFREC rgb{};
    rgb.ulTexFormat = 0x61000000;
    std::vector<std::pair<uint32_t, uint32_t>> w = load(&rgb);
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w[0], (std::pair<uint32_t, uint32_t>{0x8B48, 0x333A0000}));
    SURFREC argb{};
    argb.ulTexFormat = 0x62000000;
    w = load(&argb);
    ASSERT_FALSE(w.empty());
    EXPECT_NE(w[0].first, 0x8B48u);
}

}  // namespace
}  // namespace lomvex::testing
