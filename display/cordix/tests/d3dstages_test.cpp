/*
 * Checks how texture stage states turn into the words of the texture units. Some tests call
 * vTexUnit for one unit directly; the others send stage states through a draw call, which also
 * assigns units to stages and compiles the colour operations into combiners. Results are read from
 * the context: the unit words through REG, and one row per stage in aaulStage, whose word 0 is the
 * stage's unit (3 when it has none) and whose word 1 + n is state n. A stage's number and its
 * unit's number can differ, so tests that read unit words after a draw depend on the assignment.
 */
#include <gtest/gtest.h>

#include "d3d_fixture.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;

class Direct3DStages : public Direct3DFixture {
protected:
    // The base set-up must run first, as start_d3d builds on it. A fatal failure here keeps the
    // test body from running.
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d());
    }
    // Word 0 of a unit. As the cases below read it, bit 0 is magnification, bits 1-4 minification
    // with mip, 5-7 anisotropy, 8-15 the bias, 16-19 the maximum mip level, and the u and v
    // address modes start at bits 23 and 27.
    ULONG filter(ULONG n) const { return REG(ctx(), D3DREG_UNIT(n, 0)); }
    ULONG colorWord(ULONG n) const { return REG(ctx(), D3DREG_UNIT(n, 3)); }
    DWORD handle(plat::dx::Surface* s) const { return s->more.dwSurfaceHandle; }
    // Sends the entries as one command in a call that draws nothing. A failed ASSERT leaves just
    // this helper; the calling test goes on with the failure recorded.
    void stages(std::initializer_list<D3DHAL_DP2TEXTURESTAGESTATE> s) {
        Dp2Writer w;
        w.texture_stage_states(s);
        ASSERT_EQ(draw(w).ddrval, D3D_OK);
    }
    // The pass count must agree with the result: 1 when the stages are accepted, 0 when they are
    // refused.
    HRESULT validate() {
        DWORD passes = 0;
        const HRESULT hr = dd_->validate_texture_stage_state(context_, &passes);
        EXPECT_EQ(passes, hr == D3D_OK ? 1u : 0u);
        return hr;
    }
    // The driver's own record of the surface, through which a test can change the number of mip
    // levels directly.
    D3DSURFOBJ* object(plat::dx::Surface* s) { return pD3DSurface(ctx(), handle(s)); }
};

TEST_F(Direct3DStages, SamplerStatesBecomeTheUnitsFilterCodes) {
    struct Case {
        const char* name;
        ULONG unit, state, value;
        // The expected code stands in the given number of bits from shift upwards.
        ULONG shift, bits, code;
    };
    // The bias cases fit a signed byte with 128 steps to a level: -0.5 gives -64, which is 0xC0,
    // while -2.0 and 1.5 run out of range and end at the limits 0x80 and 0x7F.
    const Case cases[] = {
        {"anisotropic minification without mip, unit 0", 0, D3DTSS_MINFILTER, 3, 1, 4, 9},
        {"anisotropic minification counts as linear on unit 1", 1, D3DTSS_MINFILTER, 3, 1, 4, 1},
        {"minification 0 counts as point", 2, D3DTSS_MINFILTER, 0, 1, 4, 0},
        {"magnification point", 0, D3DTSS_MAGFILTER, 1, 0, 1, 0},
        {"magnification past the table", 0, D3DTSS_MAGFILTER, 40, 0, 1, 1},
        {"clamp in u", 1, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP, 23, 3, 2},
        {"address past the table in v", 1, D3DTSS_ADDRESSV, 77, 27, 3, 3},
        {"bias -0.5", 0, D3DTSS_MIPMAPLODBIAS, ulBitsOf(-0.5f), 8, 8, 0xC0},
        {"bias -2.0", 0, D3DTSS_MIPMAPLODBIAS, ulBitsOf(-2.0f), 8, 8, 0x80},
        {"bias 1.5", 0, D3DTSS_MIPMAPLODBIAS, ulBitsOf(1.5f), 8, 8, 0x7F},
        {"anisotropy 8, unit 0", 0, D3DTSS_MAXANISOTROPY, 8, 5, 3, 3},
        {"anisotropy past the table", 0, D3DTSS_MAXANISOTROPY, 99, 5, 3, 4},
        {"anisotropy is unit 0's alone", 1, D3DTSS_MAXANISOTROPY, 8, 5, 3, 0},
        {"maximum mip level", 2, D3DTSS_MAXMIPLEVEL, 5, 16, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from zero words, neither the code nor the dirty bit can be left over from the
        // case before.
        REG(ctx(), D3DREG_UNIT(c.unit, 0)) = 0;
        ctx()->aUnit[c.unit].iStage = 0xFFFF;
        ctx()->flDirty = 0;
        vTexUnit(ctx(), TU_SAMPLER, c.unit, c.state, c.value);
        EXPECT_EQ((filter(c.unit) >> c.shift) & ((1u << c.bits) - 1), c.code);
        EXPECT_TRUE(ctx()->flDirty & (D3DDIRTY_UNIT0 << c.unit));
    }
    // The device setting forces the largest bias.
    device()->s.Flags1 |= 2;
    // A bias of -3.0 would otherwise end at 0x80, as -2.0 already does, so 0x7F can come from the
    // setting alone.
    vTexUnit(ctx(), TU_SAMPLER, 0, D3DTSS_MIPMAPLODBIAS, ulBitsOf(-3.0f));
    EXPECT_EQ((filter(0) >> 8) & 0xFF, 0x7Fu);
    // A border colour through the sampler row changes nothing but the dirty bit.
    const ULONG before = filter(1);
    ctx()->flDirty = 0;
    vTexUnit(ctx(), TU_SAMPLER, 1, D3DTSS_BORDERCOLOR, 0xFF00FF);
    EXPECT_EQ(filter(1), before);
    // Compared for equality, so a further dirty bit would fail as well.
    EXPECT_EQ(ctx()->flDirty, ULONG(D3DDIRTY_UNIT0 << 1));
}

TEST_F(Direct3DStages, MipFilteringFollowsTheTexturesChainAndLevels) {
    plat::dx::Surface* t = texture(16, 16);
    stages({{0, D3DTSS_TEXTUREMAP, handle(t)}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
            {0, D3DTSS_MINFILTER, D3DTEXF_LINEAR}, {0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR}});
    // The checks below read unit 0, so stage 0 has to have received it.
    ASSERT_EQ(ctx()->aaulStage[0][0], 0u);
    // Without a chain of levels a linear mip filter gives the no-mip code of the linear row.
    EXPECT_EQ((filter(0) >> 1) & 0xF, 1u);
    struct Case {
        // The programmed level is the smaller of the asked maximum and the last level, levels - 1;
        // a maximum of 0 sets no limit. So 5 levels with 2 give 2, 2 levels with 2 give 1, and 5
        // levels with 0 give 4.
        ULONG levels, max, programmed;
    } const cases[] = {{5, 2, 2}, {2, 2, 1}, {5, 0, 4}, {1, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        // Changing the record does not touch the register; the stage state sent next makes the
        // driver work the word out again, so the order matters.
        object(t)->cMipLevels = c.levels;
        stages({{0, D3DTSS_MAXMIPLEVEL, c.max}});
        EXPECT_EQ((filter(0) >> 16) & 0xF, c.programmed);
    }
    object(t)->cMipLevels = 4;
    // The filter is the same as before, but with four levels present its code is now 7 instead of
    // 1.
    stages({{0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR}});
    EXPECT_EQ((filter(0) >> 1) & 0xF, 7u);
}

TEST_F(Direct3DStages, CombinerWordsKeepTheirFixedBits) {
    // Beginning with all ones shows which bits are cleared: bits 4, 9 and 14 come out as zero,
    // while bit 23 and bits 27-31 are set. The value below gives 0xFAB41468.
    REG(ctx(), D3DREG_UNIT(1, 3)) = 0xFFFFFFFF;
    vTexUnit(ctx(), TU_COLORBLEND, 1, 0x12345678);
    EXPECT_EQ(colorWord(1), (0xF8800000u | (0x12345678u & 0x077FBDEF)));
    REG(ctx(), D3DREG_UNIT(2, 4)) = 0;
    // Traced: A = 5 stays in place, B = 1 becomes 0x10, C = 2 becomes 0x200, bit 16 stays, bit 27
    // becomes 0x1000, and the fixed bit 0x800000 is added, which makes 0x811215.
    vTexUnit(ctx(), TU_ALPHABLEND, 2, 5 | 1 << 5 | 2 << 10 | 1 << 16 | 1u << 27);
    // B moves down to bits 7-4, C to bits 11-8 and the dot-product bit to bit 12.
    EXPECT_EQ(REG(ctx(), D3DREG_UNIT(2, 4)), 0x811215u);
}

TEST_F(Direct3DStages, StageEntriesOutsideTheRecordAreSkipped) {
    // Stage 8 and the states 29 and 0xFFFF fall outside the record. The valid entry after them
    // must still be applied, so skipping one does not end the walk.
    stages({{0, D3DTSS_COLOROP, D3DTOP_MODULATE},
            {8, D3DTSS_COLOROP, D3DTOP_ADD},
            {0, 29, 0x55},
            {0, 0xFFFF, 0x66},
            {1, D3DTSS_COLOROP, D3DTOP_SELECTARG2}});
    EXPECT_EQ(ctx()->aaulStage[0][1 + D3DTSS_COLOROP], ULONG(D3DTOP_MODULATE));
    EXPECT_EQ(ctx()->aaulStage[1][1 + D3DTSS_COLOROP], ULONG(D3DTOP_SELECTARG2));
    // State 29 of stage 0 would be the unit word of stage 1.
    EXPECT_EQ(ctx()->aaulStage[1][0], 3u);
    for (ULONG s = 0; s < 8; ++s) EXPECT_LT(ctx()->aaulStage[s][0], 4u);
}

TEST_F(Direct3DStages, NewerFilterNumbersAreStoredInTheOlderForm) {
    struct Case {
        ULONG state, value, stored;
    } const cases[] = {
        {D3DTSS_MAGFILTER, D3DTEXF_ANISOTROPIC, 5}, {D3DTSS_MAGFILTER, 4, 3}, {D3DTSS_MAGFILTER, 9, 0},
        {D3DTSS_MINFILTER, D3DTEXF_LINEAR, 2},      {D3DTSS_MINFILTER, 4, 3}, {D3DTSS_MINFILTER, 0, 1},
        {D3DTSS_MIPFILTER, D3DTEXF_POINT, 2},       {D3DTSS_MIPFILTER, 2, 3}, {D3DTSS_MIPFILTER, 0, 1},
    };
    for (const Case& c : cases) {
        // Stage 2 keeps these cases apart from the legacy render states, which follow stage 0.
        stages({{2, WORD(c.state), c.value}});
        EXPECT_EQ(ctx()->aaulStage[2][1 + c.state], c.stored) << c.state << " " << c.value;
    }
    // Stage 0 also stands in the legacy states.
    plat::dx::Surface* t = texture(8, 8);
    stages({{0, D3DTSS_TEXTUREMAP, handle(t)}, {0, D3DTSS_MINFILTER, D3DTEXF_LINEAR}, {0, D3DTSS_MIPFILTER, D3DTEXF_POINT},
            {0, D3DTSS_ADDRESS, D3DTADDRESS_MIRROR}});
    EXPECT_EQ(ctx()->aulRS[D3DRS_TEXTUREHANDLE], handle(t));
    // The legacy state joins both filters in one number: linear within a level and point between
    // levels is 4, D3DFILTER_MIPLINEAR.
    EXPECT_EQ(ctx()->aulRS[D3DRS_TEXTUREMIN], 0u + 2 * 2);
    EXPECT_EQ(ctx()->aulRS[D3DRS_TEXTUREADDRESSV], ULONG(D3DTADDRESS_MIRROR));
    // D3DTSS_ADDRESS stands for both directions: v is checked in the legacy state, u in the
    // stage's row.
    EXPECT_EQ(ctx()->aaulStage[0][1 + D3DTSS_ADDRESSU], ULONG(D3DTADDRESS_MIRROR));
}

TEST_F(Direct3DStages, StagesTakeUnitsAndCompileIntoCombiners) {
    plat::dx::Surface *a = texture(8, 8), *c = texture(8, 8);
    stages({{0, D3DTSS_TEXTUREMAP, handle(a)}, {0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
            {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}, {1, D3DTSS_COLOROP, D3DTOP_ADD},
            {1, D3DTSS_COLORARG1, D3DTA_CURRENT}, {1, D3DTSS_COLORARG2, D3DTA_TFACTOR}, {2, D3DTSS_TEXTUREMAP, handle(c)},
            {2, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA}, {2, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT},
            {2, D3DTSS_COLORARG2, D3DTA_CURRENT}, {3, D3DTSS_COLOROP, D3DTOP_DISABLE}});
    // Stage 1 has no texture: it takes no unit, and its add folds into stage 0's modulate.
    EXPECT_EQ(ctx()->aaulStage[0][0], 0u);
    EXPECT_EQ(ctx()->aaulStage[1][0], 3u);
    // Units go to textured stages in order, so stage 2 receives unit 1.
    EXPECT_EQ(ctx()->aaulStage[2][0], 1u);
    EXPECT_EQ(REG(ctx(), 0x70E) & 0x70, 0x30u);
    // A = 10 is the texture, B = 4 the diffuse colour and C = 8 the factor that stage 1 adds, so
    // one combiner computes texture * diffuse + factor.
    EXPECT_EQ(colorWord(0) & 0x07FFFFFF, 0x800000u | 10 | 4 << 5 | 8 << 10);
    // Blend: A = current, B = the complemented texture of unit 1, C = its alpha; function 3.
    EXPECT_EQ(colorWord(1) & 0x07FFFFFF, 0x800000u | 2 | 12 << 5 | 1 << 16 | 13 << 10 | 3 << 18);
    // Counts the stages ahead of the disabled one, including the folded stage 1.
    EXPECT_EQ(ctx()->cColorStages, 3u);
    // The low five bits of this word are not part of the address and are masked off.
    EXPECT_EQ(REG(ctx(), D3DREG_UNIT(1, 2)) & ~0x1Fu, object(c)->pch->ulChipAddress);
    EXPECT_EQ(REG(ctx(), 0x70E) & 0x3000, 0x3000u);
}

TEST_F(Direct3DStages, ValidationCountsCombinersAndUnits) {
    plat::dx::Surface* t[4] = {texture(8, 8), texture(8, 8), texture(8, 8), texture(8, 8)};
    auto modulate = [&](WORD s) {
        return std::vector<D3DHAL_DP2TEXTURESTAGESTATE>{{s, D3DTSS_TEXTUREMAP, handle(t[s])}, {s, D3DTSS_COLOROP, D3DTOP_MODULATE},
                                                        {s, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {s, D3DTSS_COLORARG2, D3DTA_CURRENT}};
    };
    auto addOnCurrent = [](WORD s, DWORD op) {
        // Handle 0 unbinds a texture that an earlier case left on the stage, as the reset in the
        // loop below does not touch D3DTSS_TEXTUREMAP.
        return std::vector<D3DHAL_DP2TEXTURESTAGESTATE>{{s, D3DTSS_TEXTUREMAP, 0}, {s, D3DTSS_COLOROP, op},
                                                        {s, D3DTSS_COLORARG1, D3DTA_CURRENT}, {s, D3DTSS_COLORARG2, D3DTA_DIFFUSE}};
    };
    auto select = [&](WORD s) {
        return std::vector<D3DHAL_DP2TEXTURESTAGESTATE>{{s, D3DTSS_TEXTUREMAP, handle(t[s])}, {s, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                                                        {s, D3DTSS_COLORARG1, D3DTA_TEXTURE}};
    };
    auto disable = [](WORD s) { return std::vector<D3DHAL_DP2TEXTURESTAGESTATE>{{s, D3DTSS_COLOROP, D3DTOP_DISABLE}}; };
    auto join = [](std::initializer_list<std::vector<D3DHAL_DP2TEXTURESTAGESTATE>> parts) {
        std::vector<D3DHAL_DP2TEXTURESTAGESTATE> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        std::vector<D3DHAL_DP2TEXTURESTAGESTATE> states;
        HRESULT hr;
    };
    // Three combiners and three textured stages are the limits probed here. A plain add or
    // subtract after a modulate shares its combiner, so modulate, add, modulate, modulate needs
    // three and passes; ADDSIGNED2X does not fold, so the same chain needs four. A fourth texture
    // is refused with a code of its own.
    const Case cases[] = {
        {"three textured modulates", join({modulate(0), modulate(1), modulate(2), disable(3)}), D3D_OK},
        {"four combiners", join({modulate(0), modulate(1), modulate(2), modulate(3), disable(4)}), D3DERR_TOOMANYOPERATIONS},
        {"a fourth textured stage", join({select(0), modulate(1), select(2), modulate(3), disable(4)}), D3DERR_UNSUPPORTEDCOLORARG},
        {"an add folded after a modulate", join({modulate(0), addOnCurrent(1, D3DTOP_ADD), modulate(2), modulate(3), disable(4)}), D3D_OK},
        {"a signed add after a modulate", join({modulate(0), addOnCurrent(1, D3DTOP_ADDSIGNED2X), modulate(2), modulate(3), disable(4)}),
         D3DERR_TOOMANYOPERATIONS},
        {"adds that fold", join({modulate(0), addOnCurrent(1, D3DTOP_ADD), modulate(2), addOnCurrent(3, D3DTOP_SUBTRACT), disable(4)}), D3D_OK},
        {"a smooth add", join({addOnCurrent(0, D3DTOP_ADDSMOOTH), disable(1)}), D3DERR_UNSUPPORTEDCOLOROPERATION},
        {"operation 0", join({addOnCurrent(0, 0), disable(1)}), D3DERR_UNSUPPORTEDCOLOROPERATION},
        {"an alpha dot product alone", join({modulate(0), {{0, D3DTSS_ALPHAOP, D3DTOP_DOTPRODUCT3}}, disable(1)}),
         D3DERR_UNSUPPORTEDALPHAOPERATION},
        {"an alpha premodulate", join({modulate(0), {{0, D3DTSS_ALPHAOP, D3DTOP_PREMODULATE}}, disable(1)}),
         D3DERR_UNSUPPORTEDALPHAOPERATION},
        {"an anisotropic magnification", join({modulate(0), {{0, D3DTSS_MAGFILTER, D3DTEXF_ANISOTROPIC}}, disable(1)}),
         D3DERR_UNSUPPORTEDTEXTUREFILTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from disabled stages, stage 0's alpha the diffuse alpha.
        Dp2Writer w;
        for (WORD s = 0; s < 8; ++s)
            w.texture_stage_states({{s, D3DTSS_COLOROP, D3DTOP_DISABLE}, {s, D3DTSS_ALPHAOP, s ? D3DTOP_DISABLE : D3DTOP_SELECTARG1},
                                    {s, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}, {s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR},
                                    {s, D3DTSS_RESULTARG, D3DTA_CURRENT}});
        // The case's entries follow the reset in the same stream, so they replace its values.
        for (const auto& st : c.states) w.texture_stage_states({st});
        // The draw accepts the states even where validation refuses them; the refusal comes from
        // validate() alone.
        ASSERT_EQ(draw(w).ddrval, D3D_OK);
        EXPECT_EQ(validate(), c.hr);
    }
}

}  // namespace
}  // namespace cordix::testing
