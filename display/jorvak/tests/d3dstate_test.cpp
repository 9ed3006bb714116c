// Render and stage states, the LOD-bias codes, the stage translation, ValidateTextureStageState,
// the state check with its register packets, and the fog table.
#include <algorithm>
#include <bit>
#include <cmath>

#include "d3d_fixture.h"
#include "jorvak/core/regs.h"

namespace jorvak::testing {
namespace {


class D3DStateTest : public D3DContextFixture {};

TEST_F(D3DStateTest, RenderStatesSetFieldsFlagsAndDirtyBits) {
    struct Case {
        ULONG state, value;
        ULONG D3DCTX::*field;  // null: a state flag
        ULONG want, flag, dirty;
    };
    const Case cases[] = {
        {D3DRS_SHADEMODE, 1, &D3DCTX::ulShadeMode, 1, 0, DIRTY_DRAW},
        {D3DRS_SHADEMODE, 1, &D3DCTX::ulShadeMode, 1, 0, 0},  // unchanged: nothing dirty
        {D3DRS_CULLMODE, 1, &D3DCTX::ulCullMode, 1, 0, DIRTY_DRAW},
        {D3DRS_ZFUNC, 8, &D3DCTX::ulZFunc, 8, 0, DIRTY_ZCTL},
        {D3DRS_SRCBLEND, 5, &D3DCTX::ulSrcBlend, 5, 0, DIRTY_DRAW},
        {D3DRS_DESTBLEND, 6, &D3DCTX::ulDestBlend, 6, 0, DIRTY_DRAW},
        {D3DRS_ALPHAREF, 0x80, &D3DCTX::ulAlphaRef, 0x80, 0, DIRTY_DRAW},
        {D3DRS_ALPHAFUNC, 5, &D3DCTX::ulAlphaFunc, 5, 0, DIRTY_DRAW},
        {D3DRS_FILLMODE, 2, &D3DCTX::ulFillMode, 2, 0, 0},
        {D3DRS_TEXTUREMAPBLEND, 6, &D3DCTX::ulTexBlend, 4, 0, DIRTY_DRAW},  // modulate-mask as modulate-alpha
        {D3DRS_TEXTUREMAG, 2, &D3DCTX::ulTexMag, 2, 0, DIRTY_TEXCTL},
        {D3DRS_FOGCOLOR, 0x123456, &D3DCTX::ulFogColor, 0x123456, 0, DIRTY_FOG},
        {D3DRS_FOGTABLEMODE, 3, &D3DCTX::ulFogTableMode, 3, 0, DIRTY_FOG | DIRTY_FOGTABLE},
        {D3DRS_FOGSTART, bits(0.5f), nullptr, 0, 0, DIRTY_FOGTABLE},
        {D3DRS_ALPHATESTENABLE, 1, nullptr, 0, CTXF_ALPHATEST, DIRTY_DRAW},
        {D3DRS_ALPHABLENDENABLE, 1, nullptr, 0, CTXF_ALPHABLEND, DIRTY_DRAW | DIRTY_TEXCTL | DIRTY_ZCTL},
        {D3DRS_FOGENABLE, 1, nullptr, 0, CTXF_FOG, DIRTY_FOG},
        {D3DRS_SPECULARENABLE, 1, nullptr, 0, CTXF_SPECULAR, DIRTY_DRAW},
        {D3DRS_COLORKEYENABLE, 1, nullptr, 0, CTXF_COLORKEY, DIRTY_DRAW | DIRTY_TEXCTL},
        {D3DRS_WRAPU, 1, nullptr, 0, CTXF_WRAPU, DIRTY_TEXCTL},
        {D3DRS_ZVISIBLE, 1, nullptr, 0, CTXF_ZVISIBLE, DIRTY_ZCTL},
        {D3DRS_EDGEANTIALIAS, 1, nullptr, 0, CTXF_ANTIALIAS, DIRTY_TARGET},
        {D3DRS_DITHERENABLE, 1, nullptr, 0, CTXF_DITHER, 0},  // already on
        {D3DRS_WRAP0 + 3, 3, nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        ctx_->flDirty = 0;
        EXPECT_EQ(vD3DSetRenderState(ctx_, c.state, c.value), 0u);
        if (c.field) {
            EXPECT_EQ(ctx_->*c.field, c.want);
        }
        if (c.flag) {
            EXPECT_TRUE(ctx_->flState & c.flag);
        }
        EXPECT_EQ(ctx_->flDirty, c.dirty);
        EXPECT_EQ(ctx_->aulRenderState[c.state], c.value);
    }
    EXPECT_FLOAT_EQ(ctx_->fFogStart, 0.5f);
    EXPECT_EQ(ctx_->aulWrap[3], 3u);
    // Values out of range change nothing.
    const ULONG refused[][2] = {{D3DRS_FILLMODE, 4}, {D3DRS_SHADEMODE, 0}, {D3DRS_SRCBLEND, 14}, {D3DRS_CULLMODE, 0},
                                {D3DRS_ZFUNC, 9},    {D3DRS_ALPHAFUNC, 0}, {D3DRS_TEXTUREMAPBLEND, 9},
                                {D3DRS_TEXTUREMIN, 7}, {D3DRS_FOGTABLEMODE, 4}};
    for (const auto& r : refused) {
        ctx_->flDirty = 0;
        ULONG before = ctx_->aulRenderState[r[0]];
        EXPECT_EQ(vD3DSetRenderState(ctx_, r[0], r[1]), 1u) << r[0];
        EXPECT_EQ(ctx_->aulRenderState[r[0]], before);
        EXPECT_EQ(ctx_->flDirty, 0u);
    }
    // Z stays off without a Z buffer; the texture handle finds its record.
    ctx_->pZ = nullptr;
    vD3DSetRenderState(ctx_, D3DRS_ZENABLE, 1);
    EXPECT_FALSE(ctx_->flState & CTXF_ZENABLE);
    ctx_->flDirty = 0;
    vD3DSetRenderState(ctx_, D3DRS_TEXTUREHANDLE, 3);
    EXPECT_EQ(ctx_->pTexture, record(3));
    EXPECT_EQ(ctx_->flDirty, 0x7C04u);
    ctx_->flDirty = 0;
    vD3DSetRenderState(ctx_, D3DRS_TEXTUREHANDLE, 0);
    EXPECT_EQ(ctx_->pTexture, nullptr);
    EXPECT_EQ(ctx_->flDirty, 0x4004u);
}

TEST_F(D3DStateTest, LodBiasCodes) {
    const std::pair<float, ULONG> plain[] = {{-20.0f, 0x1FF}, {20.0f, 0xFF}, {-1.0f, 0x1F0}, {0.5f, 0x08},
                                             {15.1f, 0xF1},   {0.0f, 0x00}};
    for (auto [b, code] : plain) EXPECT_EQ(ulLodCode(b), code) << b;
    // MIPMAPLODBIAS adds 0.5, or nothing for a texture whose LOD offset is off, and the device bias.
    vD3DSetRenderState(ctx_, D3DRS_MIPMAPLODBIAS, bits(-1.5f));
    EXPECT_EQ(ctx_->ulLodBiasCode, 0x1F0u);
    ctx_->pTexture = record(3);
    priv_[2].flState |= PRIV_LOD_OFFSET_OFF;
    vD3DSetRenderState(ctx_, D3DRS_MIPMAPLODBIAS, bits(-1.5f));
    EXPECT_EQ(ctx_->ulLodBiasCode, 0x1E8u);
    pdev()->fLodBias = 1.0f / 15.9375f;
    vD3DSetRenderState(ctx_, D3DRS_MIPMAPLODBIAS, bits(0.0f));
    EXPECT_EQ(ctx_->ulLodBiasCode, 0x10u);
    // The per-level code clamps at the ends and adds 0.5 for point mip filtering of a bias >= 0.
    ctx_->aulStage[D3DTSS_MIPFILTER] = TFP_LINEAR;
    EXPECT_EQ(ulD3DLodBiasCode(bits(20.0f), ctx_), 0xFFu);
    EXPECT_EQ(ulD3DLodBiasCode(bits(-20.0f), ctx_), 0x101u);
    ctx_->aulStage[D3DTSS_MIPFILTER] = TFP_POINT;
    EXPECT_EQ(ulD3DLodBiasCode(bits(1.0f), ctx_), 0x18u);
    EXPECT_EQ(ulD3DLodBiasCode(bits(-1.0f), ctx_), 0x1F0u);
}

TEST_F(D3DStateTest, NewerFilterValuesBecomeLegacyOnes) {
    const ULONG cases[][3] = {{D3DTSS_MAGFILTER, 1, 1}, {D3DTSS_MAGFILTER, 2, 2}, {D3DTSS_MAGFILTER, 3, 5},
                              {D3DTSS_MAGFILTER, 4, 3}, {D3DTSS_MAGFILTER, 5, 4}, {D3DTSS_MINFILTER, 2, 2},
                              {D3DTSS_MINFILTER, 3, 0}, {D3DTSS_MIPFILTER, 0, 1}, {D3DTSS_MIPFILTER, 1, 2},
                              {D3DTSS_MIPFILTER, 2, 3}, {D3DTSS_ADDRESSU, 3, 3}};
    for (const auto& c : cases) EXPECT_EQ(ulD3DFilterFromDx8(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST_F(D3DStateTest, StageTranslation) {
    constexpr ULONG T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, C = D3DTA_CURRENT;
    struct Case {
        ULONG cop, c1, c2, aop, a1, a2, mag, min, mip, u, v;
        ULONG handle, blend, filter, mipmap, address, alphaPath;
    };
    const Case cases[] = {
        {4, T, C, 4, T, C, 2, 2, 1, 1, 1, 3, 3, 1, 0, 0, 0},    // modulate both: 3, bilinear
        {2, T, D, 2, T, D, 1, 1, 1, 3, 3, 3, 6, 0, 0, 1, 0},    // select texture: 6, point, clamp
        {2, T, D, 2, D, D, 2, 1, 2, 2, 3, 3, 0, 0, 1, 2, 0},    // texture colour, diffuse alpha; mirror
        {13, T, D, 3, D, D, 2, 2, 3, 1, 1, 3, 2, 3, 1, 0, 0},   // blend texture alpha: 2, trilinear
        {7, T, D, 2, T, D, 2, 2, 1, 1, 1, 3, 1, 1, 0, 0, 1},    // add: the alpha path
        {1, T, D, 1, T, D, 2, 2, 1, 1, 1, 0, 6, 0, 0, 0, 0},    // both disabled: texturing off
        {2, D, D, 3, T, D, 2, 2, 1, 1, 1, 0, 6, 0, 0, 0, 0},    // diffuse only, alpha arg 2 diffuse
        {4, T, D, 1, T, D, 1, 1, 3, 1, 1, 3, 1, 0, 1, 0, 0},    // level 3: point, point, linear mip is point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cop * 100 + c.aop);
        ULONG* s = ctx_->aulStage;
        s[D3DTSS_TEXTUREMAP] = 3;
        s[D3DTSS_COLOROP] = c.cop, s[D3DTSS_COLORARG1] = c.c1, s[D3DTSS_COLORARG2] = c.c2;
        s[D3DTSS_ALPHAOP] = c.aop, s[D3DTSS_ALPHAARG1] = c.a1, s[D3DTSS_ALPHAARG2] = c.a2;
        s[D3DTSS_MAGFILTER] = c.mag, s[D3DTSS_MINFILTER] = c.min, s[D3DTSS_MIPFILTER] = c.mip;
        s[D3DTSS_ADDRESSU] = c.u, s[D3DTSS_ADDRESSV] = c.v;
        ctx_->flStageChange = STAGE_CHANGED;
        vD3DTranslateStage(ctx_);
        const ULONG* d = ctx_->aulStageDerived;
        EXPECT_EQ(ctx_->flStageChange, 0u);
        EXPECT_EQ(d[DRV_HANDLE], c.handle);
        EXPECT_EQ(d[DRV_BLEND], c.blend);
        if (!c.handle) continue;
        EXPECT_EQ(d[DRV_FILTER], c.filter);
        EXPECT_EQ(d[DRV_MIP], c.mipmap);
        EXPECT_EQ(d[DRV_ADDRESS], c.address);
        EXPECT_EQ(d[DRV_ALPHA_PATH], c.alphaPath);
        EXPECT_EQ(d[DRV_BLEND_VALID], c.alphaPath ? 0u : 1u);
    }
    // Without the stage-change bit nothing is recomputed.
    ctx_->aulStageDerived[DRV_BLEND] = 42;
    vD3DTranslateStage(ctx_);
    EXPECT_EQ(ctx_->aulStageDerived[DRV_BLEND], 42u);
}

TEST_F(D3DStateTest, ValidateTextureStageStateAcceptsTheTableOnly) {
    constexpr ULONG T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, C = D3DTA_CURRENT, S = D3DTA_SPECULAR;
    struct Case {
        ULONG cop, c1, c2, aop, a1, a2, min;
        HRESULT hr;
    };
    const Case cases[] = {
        {1, T, D, 1, T, D, 2, DD_OK},
        {4, T, C, 4, T, C, 2, DD_OK},
        {4, T, D, 3, T, D, 2, DD_OK},   // alpha arg 2 of D with arg 1 T
        {4, D, T, 3, T, D, 2, HRESULT(0x8876081C)},
        {4, D, T, 4, D, T, 2, DD_OK},
        {2, T, D, 3, D, T, 2, DD_OK},   // select arg 2 of T
        {2, T, D, 2, D, D, 2, HRESULT(0x8876081C)},
        {3, D, D, 1, D, D, 2, DD_OK},
        {13, T, D, 2, D, T, 2, DD_OK},
        {13, D, T, 2, D, T, 2, HRESULT(0x8876081A)},
        {2, S, D, 2, T, D, 2, HRESULT(0x8876081A)},
        {7, T, D, 2, T, D, 2, HRESULT(0x88760819)},
        {4, T, D, 4, T, D, 3, HRESULT(0x8876081E)},  // an anisotropic filter
    };
    auto validate = [&] {
        D3DHAL_VALIDATETEXTURESTAGESTATEDATA v{};
        v.dwhContext = reinterpret_cast<ULONG_PTR>(ctx_);
        v.dwNumPasses = 7;
        EXPECT_EQ(ValidateTextureStageState(&v), DWORD(DDHAL_DRIVER_HANDLED));
        EXPECT_EQ(v.dwNumPasses, v.ddrval == DD_OK ? 1u : 0u);
        return v.ddrval;
    };
    ULONG* s = ctx_->aulStage;
    s[D3DTSS_TEXTUREMAP] = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cop * 100 + c.aop);
        s[D3DTSS_COLOROP] = c.cop, s[D3DTSS_COLORARG1] = c.c1, s[D3DTSS_COLORARG2] = c.c2;
        s[D3DTSS_ALPHAOP] = c.aop, s[D3DTSS_ALPHAARG1] = c.a1, s[D3DTSS_ALPHAARG2] = c.a2;
        s[D3DTSS_MINFILTER] = c.min;
        EXPECT_EQ(validate(), c.hr);
    }
    record(3)->flCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    EXPECT_EQ(validate(), HRESULT(0x88760818));
}

TEST_F(D3DStateTest, FirstCheckWritesEveryGroupThenOnlyWhatChanged) {
    std::vector<uint32_t> w = check();
    ASSERT_EQ(w.size(), 1u + 8 + 2);
    EXPECT_EQ(w[0], 0xC0010000u);
    EXPECT_EQ(w[1], 0x96070030u);
    EXPECT_EQ(w[2], 0u);                                 // no fog
    EXPECT_EQ(w[3], 0x60000004u | 1 | 0x400 | 0x7 << 14 | 1u << 26);  // dither, Gouraud, always, modulate
    EXPECT_EQ(w[4], 0x8u | 0x3 | 0x10 | 0x10020);        // Z less-or-equal, write, enable
    EXPECT_EQ(w[5], (0x500000u >> 11) | ((640u + 63) << 19 & 0x7E000000));
    EXPECT_EQ(w[6], (0x300000u >> 3 & 0x1FFF00) | ((640 + 31) >> 5) | 0x20000000u);
    EXPECT_EQ(w[7], 0u);
    EXPECT_EQ(w[8], (479u << 16) | 639);
    EXPECT_EQ(w[9], 0x9601001Cu);                         // no texture: only its control
    EXPECT_EQ(w[10], 0x4u);
    EXPECT_EQ(pdev()->pShared->pCurrentContext, ctx_);
    EXPECT_EQ(pdev()->pShared->ulStateUpload, 0u);
    EXPECT_EQ(ctx_->flDirty, ULONG(DIRTY_FOGTABLE));  // no fog: the table waits

    EXPECT_TRUE(check().empty());
    vD3DSetRenderState(ctx_, D3DRS_SHADEMODE, 1);
    w = check();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[1], 0x96010031u);
    EXPECT_EQ(w[2] & 0x20, 0x20u);  // flat
    // Dirty but unchanged: not written.
    ctx_->flDirty |= DIRTY_DRAW | DIRTY_TEXCTL;
    EXPECT_TRUE(check().empty());
    // Another context used the engine: everything again, unchanged or not.
    pdev()->pShared->pCurrentContext = nullptr;
    EXPECT_EQ(check().size(), 11u);
    // The OpenGL client driver has clients: everything, and it owns the engine no more.
    pGlShared(pdev())->cGlClients = 1;
    pGlShared(pdev())->ulOwner = 5;
    EXPECT_EQ(check().size(), 11u);
    EXPECT_EQ(pGlShared(pdev())->ulOwner, 0xFFFFFFFFu);
    pGlShared(pdev())->cGlClients = 0;
}

TEST_F(D3DStateTest, TargetViewportAndUpperBank) {
    check();
    ctx_->aulViewport[0] = 0, ctx_->aulViewport[1] = 0, ctx_->aulViewport[2] = 640, ctx_->aulViewport[3] = 480;
    ctx_->flDirty |= DIRTY_TARGET;
    EXPECT_TRUE(check().empty());  // a viewport of the target's size keeps the full clip
    ctx_->aulViewport[0] = 10, ctx_->aulViewport[1] = 20, ctx_->aulViewport[2] = 100, ctx_->aulViewport[3] = 50;
    ctx_->flDirty |= DIRTY_TARGET;
    std::vector<uint32_t> w = check();
    ASSERT_EQ(w.size(), 9u);
    EXPECT_EQ(w[7], (20u << 16) | 10);
    EXPECT_EQ(w[8], (69u << 16) | 109);
    pdev()->flOptions |= OPT_CLIP_LOWER;
    ctx_->flDirty |= DIRTY_TARGET;
    EXPECT_EQ(check()[7], (21u << 16) | 10);
    // A target moved to the upper 8 MB is seen by the check and sets CR CB bits 6 and 7.
    record(1)->ulVideoOffset = 0x900000;
    w = check();  // with the engine's idle wait before the CRTC write
    auto at = std::find(w.begin(), w.end(), 0x96070030u);
    ASSERT_GE(w.end() - at, 8);
    EXPECT_EQ(at[5] & 0x1FFF00, (0x900000u >> 3) & 0x1FFF00);
    EXPECT_EQ(chip().crtc(0, 0xCB) & 0xC0, 0xC0);
    record(2)->ulVideoOffset = 0xA00000;
    ctx_->flDirty |= DIRTY_ZCTL;
    check();
    EXPECT_EQ(chip().crtc(0, 0xCB) & 0xF0, 0xF0);
    record(1)->ulVideoOffset = 0x300000;
    check();
    EXPECT_EQ(chip().crtc(0, 0xCB) & 0xF0, 0x30);
}

TEST_F(D3DStateTest, DrawingControlByTestBlendAndKey) {
    check();
    record(3)->flKey = TEXKEY_ALPHA;
    ctx_->pTexture = record(3);
    vD3DSetRenderState(ctx_, D3DRS_ALPHAREF, 0x40);
    vD3DSetRenderState(ctx_, D3DRS_ALPHAFUNC, 6);
    vD3DSetRenderState(ctx_, D3DRS_SRCBLEND, 9);   // dest colour: code 2
    vD3DSetRenderState(ctx_, D3DRS_DESTBLEND, 6);
    const ULONG ref = 0x40 << 18 | 5 << 14, factors = 2 << 10 | 5 << 7;
    struct Case {
        bool test, blend, key, keyed;
        ULONG fields;
    };
    const Case cases[] = {
        {false, false, false, true, ref | 0x400},
        {true, false, false, true, ref | 0x400 | 0x20000},
        {false, true, false, true, factors | ref},
        {true, true, false, true, factors | ref | 0x20000},
        {false, false, true, true, 0x31280},
        {false, false, true, false, ref | 0x400},
        {true, false, true, true, 0x31280},
        {true, false, true, false, 0x30400},
        {false, true, true, true, factors | 0x30000},
        {true, true, true, false, factors | ref | 0x20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test * 8 + c.blend * 4 + c.key * 2 + c.keyed);
        record(3)->flKey = c.keyed ? TEXKEY_ALPHA : 0;
        vD3DSetRenderState(ctx_, D3DRS_ALPHATESTENABLE, c.test);
        vD3DSetRenderState(ctx_, D3DRS_ALPHABLENDENABLE, c.blend);
        vD3DSetRenderState(ctx_, D3DRS_COLORKEYENABLE, c.key);
        EXPECT_EQ(draw_control() & 0x3FFFF80, c.fields);
    }
    // Both-source-alpha blends force the factors whatever the other one is.
    vD3DSetRenderState(ctx_, D3DRS_COLORKEYENABLE, 0);
    vD3DSetRenderState(ctx_, D3DRS_ALPHABLENDENABLE, 1);
    vD3DSetRenderState(ctx_, D3DRS_DESTBLEND, 12);
    EXPECT_EQ(draw_control() & 0x1F80, 0x1280u);
    vD3DSetRenderState(ctx_, D3DRS_DESTBLEND, 13);
    EXPECT_EQ(draw_control() & 0x1F80, 0x1600u);
    // Modulate of a 5-6-5 texture with blending becomes modulate-alpha; decal is 6.
    EXPECT_EQ(draw_control() >> 26 & 7, 3u);
    vD3DSetRenderState(ctx_, D3DRS_TEXTUREMAPBLEND, TBLEND_DECAL);
    EXPECT_EQ(draw_control() >> 26 & 7, 6u);
}

TEST_F(D3DStateTest, TextureRegistersAndControl) {
    check();
    vD3DSetRenderState(ctx_, D3DRS_TEXTUREHANDLE, 3);
    vD3DSetRenderState(ctx_, D3DRS_TEXTUREMIN, 2);
    vD3DSetRenderState(ctx_, D3DRS_TEXTUREMAG, 2);
    vD3DSetRenderState(ctx_, D3DRS_TEXTUREADDRESS, TADDRESS_CLAMP);
    vD3DSetRenderState(ctx_, D3DRS_WRAPU, 1);
    std::vector<uint32_t> w = check();
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[1], 0x9603001Au);                     // address, description, control
    EXPECT_EQ(w[2], 0x600000u);
    EXPECT_EQ(w[3], record(3)->ulTexDesc);
    EXPECT_EQ(w[4], 1u | 0x4 | 0x1000 | 0x4000 | 0x10000);  // bilinear, no mip, wrap U, clamp, on
    // Only the control changed: one register.
    vD3DSetRenderState(ctx_, D3DRS_TEXTUREADDRESS, TADDRESS_MIRROR);
    w = check();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[1], 0x9601001Cu);
    EXPECT_EQ(w[2] & 0xC000, 0x8000u);
    // A texture without private record counts as none; with blending the control is 0x100004.
    record(3)->pPriv = nullptr;
    vD3DSetRenderState(ctx_, D3DRS_ALPHABLENDENABLE, 1);
    w = check();
    EXPECT_EQ(w.back(), 0x100004u);
}

// The older interface's filters: small textures by their magnification, 256 x 256 ones by their
// minification, others the larger of the two codes. The engine's filter field takes 0, 1 and 3
// from this table only; no combination composes 2.
TEST_F(D3DStateTest, LegacyFiltersFollowTheTextureSize) {
    static const ULONG kMinCode[7] = {0, 0, 1, 0, 1, 3, 3};  // NEAREST .. LINEARMIPLINEAR
    vD3DSetRenderState(ctx_, D3DRS_TEXTUREHANDLE, 3);
    SURFHANDLE* t = record(3);
    for (ULONG side : {16u, 256u, 64u})
        for (ULONG mag = 1; mag <= 2; ++mag)
            for (ULONG min = 1; min <= 6; ++min) {
                t->cx = t->cy = side;
                vD3DSetRenderState(ctx_, D3DRS_TEXTUREMAG, mag);
                vD3DSetRenderState(ctx_, D3DRS_TEXTUREMIN, min);
                check();
                const ULONG m = mag == 2 ? 1 : 0, want = side == 16 ? m : side == 256 ? kMinCode[min] : std::max(kMinCode[min], m);
                EXPECT_EQ(ctx_->aulTexRegs[4] & 3, want) << side << " mag " << mag << " min " << min;
            }
}

TEST_F(D3DStateTest, FogTable) {
    check();
    auto table = [&](std::vector<uint32_t> w) {
        std::vector<uint8_t> t;
        auto at = std::find(w.begin(), w.end(), 0x96100020u);
        EXPECT_NE(at, w.end());
        if (w.end() - at < 17) return t;
        for (int i = 1; i <= 16; ++i)
            for (int b = 0; b < 4; ++b) t.push_back(uint8_t(at[i] >> (8 * b)));
        return t;
    };
    vD3DSetRenderState(ctx_, D3DRS_FOGENABLE, 1);
    vD3DSetRenderState(ctx_, D3DRS_FOGTABLEMODE, 1);  // EXP, density 1
    std::vector<uint8_t> t = table(check());
    ASSERT_EQ(t.size(), 64u);
    EXPECT_EQ(t[0], 255);
    EXPECT_EQ(t[32], uint8_t(255 * std::exp(-0.5) + 0.5));
    EXPECT_EQ(t[63], uint8_t(255 * std::exp(-63.0 / 64) + 0.5));
    EXPECT_EQ(ctx_->ulFogShift, 0u);
    // EXP2 squares density and depth together.
    vD3DSetRenderState(ctx_, D3DRS_FOGDENSITY, bits(2.0f));
    vD3DSetRenderState(ctx_, D3DRS_FOGTABLEMODE, 2);
    t = table(check());
    ASSERT_EQ(t.size(), 64u);
    EXPECT_EQ(t[16], uint8_t(255 * std::exp(-0.25) + 0.5));  // (2 x 16 / 64)^2
    vD3DSetRenderState(ctx_, D3DRS_FOGDENSITY, bits(1.0f));

    vD3DSetRenderState(ctx_, D3DRS_FOGTABLEMODE, 3);  // LINEAR from 0.75 to 1.0: k = 2, base 0.75
    vD3DSetRenderState(ctx_, D3DRS_FOGSTART, bits(0.8f));
    vD3DSetRenderState(ctx_, D3DRS_FOGEND, bits(0.9f));
    std::vector<uint32_t> w = check();
    t = table(w);
    ASSERT_EQ(t.size(), 64u);
    EXPECT_EQ(ctx_->ulFogShift, 2u);
    // Start index (0.8 - 0.75) * 256 = 12, end index (0.9 - 0.75) * 256 = 38.
    EXPECT_EQ(t[11], 255);
    EXPECT_EQ(t[12], 255);  // f = 1 at the start
    EXPECT_EQ(t[25], uint8_t(255 * (0.9 - (0.75 + 25 / 256.0)) / 0.1 + 0.5));
    EXPECT_EQ(t[39], 0);
    auto at = std::find(w.begin(), w.end(), 0x96070030u);
    ASSERT_NE(at, w.end());
    EXPECT_EQ(at[1] & 0x37000000, 0x12000000u);  // enable, table fog, shift 2 into register 0x30

    // In w, a range of no depth builds nothing and keeps the table dirty.
    pdev()->flOptions |= OPT_W_FOG_TABLE;
    ctx_->fWFar = ctx_->fWNear;
    vD3DSetRenderState(ctx_, D3DRS_FOGDENSITY, bits(0.5f));
    w = check();
    EXPECT_EQ(std::find(w.begin(), w.end(), 0x96100020u), w.end());
    EXPECT_TRUE(ctx_->flDirty & DIRTY_FOGTABLE);
    ctx_->fWNear = 1.0f, ctx_->fWFar = 100.0f;
    vD3DSetRenderState(ctx_, D3DRS_FOGTABLEMODE, 1);
    t = table(check());
    ASSERT_EQ(t.size(), 64u);
    EXPECT_EQ(t[0], uint8_t(255 * std::exp(-0.5) + 0.5));  // depth 0 is w near
}

}  // namespace
}  // namespace jorvak::testing
