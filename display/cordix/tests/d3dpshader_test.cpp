#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "d3d_fixture.h"
#include "plat/dx_shader.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::Tolerance;
namespace ps = plat::dx::shader;

constexpr DWORD kV11 = D3DPS_VERSION(1, 1);
// The chip runs each stage in double precision and clamps once per combiner where the reference
// keeps single precision: a channel may round one step apart.
constexpr Tolerance kShaded{1, 0, "combiners in double precision, rounded once"};

DWORD r(DWORD n, DWORD mask = 0xF, DWORD shift = 0, bool sat = false) { return ps::dst(D3DSPR_TEMP, n, mask, shift, sat); }
DWORD t(DWORD n) { return ps::dst(D3DSPR_TEXTURE, n); }
DWORD st(DWORD n, DWORD mod = D3DSPSM_NONE, DWORD swz = ps::kXyzw) { return ps::src(D3DSPR_TEXTURE, n, swz, mod); }
DWORD sv(DWORD n, DWORD mod = D3DSPSM_NONE) { return ps::src(D3DSPR_INPUT, n, ps::kXyzw, mod); }
DWORD sc(DWORD n, DWORD swz = ps::kXyzw) { return ps::src(D3DSPR_CONST, n, swz); }
DWORD sr(DWORD n) { return ps::src(D3DSPR_TEMP, n); }
constexpr DWORD kAlpha = ps::swizzle(3, 3, 3, 3);

std::vector<BYTE> bytes(const std::vector<DWORD>& code) {
    std::vector<BYTE> b(code.size() * 4);
    if (!b.empty()) std::memcpy(b.data(), code.data(), b.size());
    return b;
}

std::string line(const std::vector<DWORD>& tokens, ULONG cch = 256) {
    CHAR sz[256] = {};
    const auto b = bytes(tokens);
    vD3DFormatPsInstruction(sz, cch, b.data(), ULONG(tokens.size()));
    return sz;
}

class Direct3DPixelShader : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d());
        two_textures(&tex_, &second_);
    }
    // The object a shader of `code` becomes under handle h.
    const D3DPIXELSHADER& translated(const std::vector<DWORD>& code, DWORD h = 3) {
        const auto b = bytes(code);
        EXPECT_EQ(hrD3DCreatePixelShader(ctx(), h, ULONG(b.size()), b.data()), D3D_OK);
        return ctx()->pPixelShaders[h];
    }
    void base(Dp2Writer& w) {
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_SHADEMODE, {.dwState = D3DSHADE_GOURAUD}}, {D3DRS_ALPHABLENDENABLE, {.dwState = 0}},
                         {D3DRS_DITHERENABLE, {.dwState = 0}}});
        const DWORD h[2] = {tex_->more.dwSurfaceHandle, second_->more.dwSurfaceHandle};
        for (WORD s = 0; s < 2; ++s)
            w.texture_stage_states({{s, D3DTSS_TEXTUREMAP, h[s]}, {s, D3DTSS_MAGFILTER, D3DTEXF_POINT}, {s, D3DTSS_MINFILTER, D3DTEXF_POINT},
                                    {s, D3DTSS_MIPFILTER, D3DTEXF_NONE}, {s, D3DTSS_TEXCOORDINDEX, 0}});
    }
    plat::dx::Comparison shaded(const std::vector<DWORD>& code, const std::string& name, const plat::dx::reference::Breaks& breaks = {}) {
        Dp2Writer w;
        base(w);
        w.create_pixel_shader(5, code).set_pixel_shader(5);
        w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0);
        return compare(w, quad_, kShaded, name, breaks, {tex_, second_});
    }
    plat::dx::Surface* tex_ = nullptr;
    plat::dx::Surface* second_ = nullptr;
    const std::vector<TLVertex> quad_ = {{4, 4, 0.5f, 1, 0xFFFF8040, 0xFF204080, 0, 0}, {60, 6, 0.5f, 1, 0x8040FF80, 0xFF204080, 1, 0},
                                         {58, 44, 0.5f, 1, 0x40FFFFFF, 0xFF204080, 1, 1}, {6, 42, 0.5f, 1, 0xC0808080, 0xFF204080, 0, 1}};
};

// Stage record words: colour op, args 0-2, variant, scale, alpha op, args 0-2, variant, scale,
// result, constant read.
TEST_F(Direct3DPixelShader, InstructionsBecomeStageSettings) {
    // Only a version and the end: every stage stays at its initial entry.
    {
        const D3DPIXELSHADER& o = translated(ps::Writer(kV11).code());
        EXPECT_EQ(o.bCreated, 1u);
        for (ULONG s = 0; s < 8; ++s) {
            EXPECT_EQ(o.aulStage[s][0], ULONG(D3DTOP_DISABLE));
            EXPECT_EQ(o.aulStage[s][12], ULONG(D3DTA_CURRENT));
            EXPECT_EQ(o.aulStage[s][13], ~0u);
        }
    }
    // A load of t2 first: two select-diffuse stages before the sample.
    {
        const D3DPIXELSHADER& o = translated(ps::Writer(kV11).op(D3DSIO_TEX, {t(2)}).code());
        for (ULONG s = 0; s < 2; ++s) {
            EXPECT_EQ(o.aulStage[s][0], ULONG(D3DTOP_SELECTARG1));
            EXPECT_EQ(o.aulStage[s][2], ULONG(D3DTA_DIFFUSE));
            EXPECT_EQ(o.aulStage[s][12], D3DPS_TEXLOAD);
        }
        EXPECT_EQ(o.aulStage[2][0], ULONG(D3DTOP_SELECTARG1));
        EXPECT_EQ(o.aulStage[2][2], ULONG(D3DTA_TEXTURE));
        EXPECT_EQ(o.aulStage[2][8], ULONG(D3DTA_TEXTURE));
        EXPECT_EQ(o.aulStage[3][0], ULONG(D3DTOP_DISABLE));
    }
    // A co-issued move into the alpha shares the multiply's stage.
    {
        const D3DPIXELSHADER& o = translated(ps::Writer(kV11)
                                                 .op(D3DSIO_TEX, {t(0)})
                                                 .op(D3DSIO_MUL, {r(0, 0x7), st(0), sv(0)})
                                                 .op(D3DSIO_MOV, {r(0, 0x8), st(0)}, true)
                                                 .code());
        EXPECT_EQ(o.aulStage[1][0], ULONG(D3DTOP_MODULATE));
        EXPECT_EQ(o.aulStage[1][2], D3DPS_TEXREG(0));
        EXPECT_EQ(o.aulStage[1][3], ULONG(D3DTA_DIFFUSE));
        EXPECT_EQ(o.aulStage[1][6], ULONG(D3DTOP_SELECTARG1));
        EXPECT_EQ(o.aulStage[1][8], D3DPS_TEXREG(0));
        EXPECT_EQ(o.aulStage[2][0], ULONG(D3DTOP_DISABLE));
    }
    // A write to r0.rg changes nothing.
    {
        const D3DPIXELSHADER& o = translated(ps::Writer(kV11).op(D3DSIO_MUL, {r(0, 0x3), sv(0), sv(1)}).code());
        EXPECT_EQ(o.aulStage[0][0], ULONG(D3DTOP_DISABLE));
    }
    // A saturated, doubled multiply-add keeps x2; a biased third source picks the biased variant.
    {
        const D3DPIXELSHADER& o =
            translated(ps::Writer(kV11).op(D3DSIO_MAD, {r(0, 0xF, 1, true), sv(0), sc(1), sv(1, D3DSPSM_BIAS)}).code());
        EXPECT_EQ(o.aulStage[0][0], ULONG(D3DTOP_MULTIPLYADD));
        EXPECT_EQ(o.aulStage[0][1], ULONG(D3DTA_SPECULAR));
        EXPECT_EQ(o.aulStage[0][2], ULONG(D3DTA_TFACTOR));
        EXPECT_EQ(o.aulStage[0][3], ULONG(D3DTA_DIFFUSE));
        EXPECT_EQ(o.aulStage[0][4], 1u);
        EXPECT_EQ(o.aulStage[0][5], 1u);
        EXPECT_EQ(o.aulStage[0][11], 1u);
        EXPECT_EQ(o.aulStage[0][13], 1u);
    }
    // A bump map from t0 into t1 read by a multiply: the bump stage comes before the modulate.
    {
        const D3DPIXELSHADER& o = translated(ps::Writer(kV11)
                                                 .op(D3DSIO_TEX, {t(0)})
                                                 .op(D3DSIO_TEXBEM, {t(1), st(0)})
                                                 .op(D3DSIO_MUL, {r(0), st(1), sv(0)})
                                                 .code());
        EXPECT_EQ(o.aulStage[2][0], ULONG(D3DTOP_BUMPENVMAP));
        EXPECT_EQ(o.aulStage[2][2], D3DPS_TEXREG(0));
        EXPECT_EQ(o.aulStage[3][0], ULONG(D3DTOP_MODULATE));
        EXPECT_EQ(o.aulStage[3][2], D3DPS_TEXREG(1));
        EXPECT_EQ(o.lBumpSource, 0);
        EXPECT_EQ(o.ulBumpDest, 1u);
        EXPECT_EQ(o.lAfterBump, 3);
    }
    // Definitions: constant 9 stores nothing, constant 2 is packed and marked, a NaN packs as 0.
    {
        const D3DPIXELSHADER& o =
            translated(ps::Writer(kV11).def(9, 1, 1, 1, 1).def(2, 1.0f, 0.5f, 0.25f, 2.0f).def(4, NAN, -1.0f, 0.5f, 1.0f).code());
        EXPECT_EQ(o.aulConst[2], 0xFFFF7F3Fu);
        EXPECT_EQ(o.aulConst[4], 0xFF00007Fu);
        EXPECT_EQ(o.abDefined[2], 1u);
        for (ULONG c : {0u, 1u, 3u, 7u}) EXPECT_EQ(o.abDefined[c], 0u);
        EXPECT_EQ(o.aulStage[0][0], ULONG(D3DTOP_DISABLE));  // definitions take no stage
    }
}

TEST_F(Direct3DPixelShader, SourceArgumentsMapToStageCodes) {
    struct Case {
        const char* name;
        DWORD source;
        ULONG colour, alpha;
    } const cases[] = {
        {"temporary", sr(1), D3DTA_CURRENT, D3DTA_CURRENT},
        {"second colour", sv(1), D3DTA_SPECULAR, D3DTA_SPECULAR},
        {"complement", sv(0, D3DSPSM_COMP), D3DTA_DIFFUSE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE | D3DTA_COMPLEMENT},
        {"replicated alpha", st(2, D3DSPSM_NONE, kAlpha), D3DPS_TEXREG(2) | D3DTA_ALPHAREPLICATE, D3DPS_TEXREG(2) | D3DTA_ALPHAREPLICATE},
        {"texture 3", st(3), D3DPS_TEXREG(0), D3DPS_TEXREG(0)},
        {"constant 8", sc(8), D3DPS_HIGHCONST, D3DPS_HIGHCONST | D3DTA_COMPLEMENT},
        {"constant 8 alpha", sc(8, kAlpha), D3DPS_HIGHCONST | D3DTA_COMPLEMENT, D3DPS_HIGHCONST | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const D3DPIXELSHADER& o = translated(ps::Writer(kV11).op(D3DSIO_MOV, {r(0), c.source}).code());
        EXPECT_EQ(o.aulStage[0][2], c.colour);
        EXPECT_EQ(o.aulStage[0][8], c.alpha);
    }
    // The adds take their operation from the second source's modifier.
    const struct {
        DWORD mod;
        ULONG op;
    } adds[] = {{D3DSPSM_NONE, D3DTOP_ADD}, {D3DSPSM_BIAS, D3DTOP_ADDSIGNED}, {D3DSPSM_NEG, D3DTOP_SUBTRACT}};
    for (const auto& a : adds) {
        const D3DPIXELSHADER& o = translated(ps::Writer(kV11).op(D3DSIO_ADD, {r(0), sv(0), sv(1, a.mod)}).code());
        EXPECT_EQ(o.aulStage[0][0], a.op);
    }
}

TEST_F(Direct3DPixelShader, InstructionLinesAreListed) {
    EXPECT_EQ(line({D3DSIO_MUL, r(0), st(0), sv(0)}), "mul r0, t0, v0");
    EXPECT_EQ(line({D3DSIO_MAD, r(0, 0x7, 1), st(0, D3DSPSM_BIAS), sv(0, D3DSPSM_COMP), sc(1)}), "mad_x2 r0.rgb, t0_bias, 1-v0, c1");
    EXPECT_EQ(line({D3DSIO_MOV | D3DSI_COISSUE, r(1, 0x8, 0, true), ps::src(D3DSPR_TEMP, 0, kAlpha, D3DSPSM_SIGNNEG)}),
              "+mov_sat r1.a, r0_sgn.a");
    EXPECT_EQ(line({D3DSIO_TEX, t(2)}), "tex t2");
    auto bits = [](float f) {
        DWORD d;
        std::memcpy(&d, &f, 4);
        return d;
    };
    EXPECT_EQ(line({D3DSIO_DEF, ps::dst(D3DSPR_CONST, 3), bits(1), bits(-0.125f), bits(2.5f), 0}),
              "def c3, 1.000000, -0.125000, 2.500000, 0.000000");
    // The out buffer's size bounds the copy.
    EXPECT_EQ(line({D3DSIO_MUL, r(0), st(0), sv(0)}, 4), "mul");
}

TEST_F(Direct3DPixelShader, MalformedCodeStaysInsideItsBytes) {
    // A definition cut short, a comment longer than the code and a truncated instruction: the walks
    // stop at the code's end (the sanitizers catch a read past it).
    const std::vector<std::vector<DWORD>> codes = {
        {kV11, D3DSIO_DEF, ps::dst(D3DSPR_CONST, 0), 0},
        {kV11, D3DSIO_COMMENT | 0x7FFF0000u},
        {kV11, D3DSIO_MAD, r(0), sv(0)},
        {kV11, D3DSIO_TEX, ps::dst(D3DSPR_TEXTURE, 0x1FFF)},
        {kV11},
        {},
    };
    for (const auto& code : codes) {
        const auto b = bytes(code);
        auto heap = std::make_unique<BYTE[]>(b.size() + 1);
        if (!b.empty()) std::memcpy(heap.get(), b.data(), b.size());
        EXPECT_EQ(hrD3DCreatePixelShader(ctx(), 2, ULONG(b.size()), heap.get()), D3D_OK);
    }
    // A bump map read from a register past the eighth stage arms no bump: nothing indexes a stage by it.
    const D3DPIXELSHADER& far = translated(
        ps::Writer(kV11).op(D3DSIO_TEX, {t(0)}).op(D3DSIO_TEXBEM, {t(1), st(0x1200)}).op(D3DSIO_MUL, {r(0), st(1), sv(0)}).code());
    EXPECT_EQ(far.lBumpSource, -1);
    // Nine loads and arithmetic past the eighth stage are dropped.
    ps::Writer many(kV11);
    for (DWORD i = 0; i < 10; ++i) many.op(D3DSIO_ADD, {r(0), sr(0), sv(0)});
    const D3DPIXELSHADER& o = translated(many.code());
    EXPECT_EQ(o.aulStage[7][0], ULONG(D3DTOP_ADD));
    // The fixed-function program's handle and handles past the table's limit are refused.
    const auto b = bytes(ps::Writer(kV11).code());
    EXPECT_EQ(hrD3DCreatePixelShader(ctx(), 0, ULONG(b.size()), b.data()), D3DERR_INVALIDCALL);
    EXPECT_EQ(hrD3DCreatePixelShader(ctx(), D3D_MAX_PIXEL_SHADERS, ULONG(b.size()), b.data()), E_OUTOFMEMORY);
    EXPECT_EQ(hrD3DCreatePixelShader(ctx(), 0xFFFFFFFF, ULONG(b.size()), b.data()), E_OUTOFMEMORY);
}

TEST_F(Direct3DPixelShader, CommandsCreateSelectAndDelete) {
    const auto code = ps::Writer(kV11).def(1, 0.5f, 0.25f, 1, 1).op(D3DSIO_MUL, {r(0), sv(0), sc(1)}).code();
    Dp2Writer w(sizeof(TLVertex));
    w.texture_stage_state(0, D3DTSS_COLOROP, D3DTOP_MODULATE).create_pixel_shader(4, code).set_pixel_shader(7).render_state(D3DRS_ALPHAREF, 1);
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->dwPixelShader, 0u);  // 7 was never created
    EXPECT_EQ(ctx()->aulRS[D3DRS_ALPHAREF], 1u);

    Dp2Writer select(sizeof(TLVertex));
    select.render_state(D3DRS_SPECULARENABLE, 1).set_pixel_shader(4);
    ASSERT_EQ(draw(select).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->dwPixelShader, 4u);
    EXPECT_EQ(ctx()->aaulStage[0][1 + D3DTSS_COLORARG2], ULONG(D3DTA_TFACTOR));
    EXPECT_EQ(ctx()->aulPsConst[1], 0xFF7F3FFFu);
    EXPECT_EQ(REG(ctx(), 0x70E) & (1u << 21), 0u);  // the shader adds no specular
    EXPECT_EQ(REG(ctx(), D3DREG_UNIT(ctx()->cColorUnits - 1, 5)), 0xFF7F3FFFu);
    // A stage state meanwhile goes into the fixed-function program only.
    Dp2Writer tss(sizeof(TLVertex));
    tss.texture_stage_state(0, D3DTSS_COLOROP, D3DTOP_ADD);
    ASSERT_EQ(draw(tss).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->aaulStage[0][1 + D3DTSS_COLOROP], ULONG(D3DTOP_MODULATE));

    // Back to fixed function: the program, the specular state and the factor return.
    Dp2Writer back(sizeof(TLVertex));
    back.render_state(D3DRS_TEXTUREFACTOR, 0x11223344).set_pixel_shader(0);
    ASSERT_EQ(draw(back).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->dwPixelShader, 0u);
    EXPECT_EQ(ctx()->aaulStage[0][1 + D3DTSS_COLOROP], ULONG(D3DTOP_ADD));
    EXPECT_NE(REG(ctx(), 0x70E) & (1u << 21), 0u);
    EXPECT_EQ(REG(ctx(), D3DREG_UNIT(0, 5)), 0x11223344u);

    // A deleted shader is no longer selected.
    Dp2Writer del(sizeof(TLVertex));
    del.delete_pixel_shader(4).set_pixel_shader(4);
    ASSERT_EQ(draw(del).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->dwPixelShader, 0u);
}

TEST_F(Direct3DPixelShader, ConstantsStopAtRegisterSeven) {
    Dp2Writer w(sizeof(TLVertex));
    std::vector<float> four(16, 1.0f), one = {0.5f, 0.5f, 0.5f, 0.5f};
    w.pixel_shader_const(6, four).pixel_shader_const(8, one).render_state(D3DRS_ALPHAREF, 9);
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->aulPsConst[5], 0u);
    EXPECT_EQ(ctx()->aulPsConst[6], 0xFFFFFFFFu);
    EXPECT_EQ(ctx()->aulPsConst[7], 0xFFFFFFFFu);
    EXPECT_EQ(ctx()->aulRS[D3DRS_ALPHAREF], 9u);  // the pointer moved past all the data
}

TEST_F(Direct3DPixelShader, CommandsRunningPastTheBufferAreRefused) {
    // A creation whose code size passes the end, and constants whose count does.
    for (BYTE op : {BYTE(D3DDP2OP_CREATEPIXELSHADER), BYTE(D3DDP2OP_SETPIXELSHADERCONST)}) {
        SCOPED_TRACE(int(op));
        const DWORD rec[3] = {1, 0x1000, 0};
        Dp2Writer w(sizeof(TLVertex));
        w.command(op, 1, rec, sizeof rec);
        EXPECT_EQ(draw(w).ddrval, D3DERR_COMMAND_UNPARSED);
    }
}

TEST_F(Direct3DPixelShader, StagesBeforeALoadLeaveTheAlphaCompiled) {
    // Stage 0 only passes over to the load of t1 in stage 1: the alpha of the multiply in stage 2 must
    // still be compiled.
    Dp2Writer w(sizeof(TLVertex));
    base(w);
    w.create_pixel_shader(6, ps::Writer(kV11).op(D3DSIO_TEX, {t(1)}).op(D3DSIO_MUL, {r(0), st(1), sv(0)}).code()).set_pixel_shader(6);
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->cAlphaStages, 3u);
    EXPECT_EQ(ctx()->cColorStages, 3u);
    // Unit 0's alpha combiner reads the sample of the unit serving stage 1.
    ASSERT_LT(ctx()->aaulStage[1][0], 3u);
    const ULONG aw = REG(ctx(), D3DREG_UNIT(0, 4));
    EXPECT_EQ(aw & 0xF, 5u + ctx()->aaulStage[1][0]);
}

TEST_F(Direct3DPixelShader, ShadedDrawsMatchTheReference) {
    struct Case {
        const char* name;
        std::vector<DWORD> code;
    } const cases[] = {
        {"texture times colour", ps::Writer(kV11).op(D3DSIO_TEX, {t(0)}).op(D3DSIO_MUL, {r(0), st(0), sv(0)}).code()},
        {"doubled", ps::Writer(kV11).op(D3DSIO_TEX, {t(0)}).op(D3DSIO_MUL, {r(0, 0xF, 1), st(0), sv(0)}).code()},
        {"two textures added", ps::Writer(kV11).op(D3DSIO_TEX, {t(0)}).op(D3DSIO_TEX, {t(1)}).op(D3DSIO_ADD, {r(0), st(0), st(1)}).code()},
        {"complement", ps::Writer(kV11).op(D3DSIO_TEX, {t(0)}).op(D3DSIO_MUL, {r(0), st(0), sv(0, D3DSPSM_COMP)}).code()},
        {"constant", ps::Writer(kV11).def(2, 0.25f, 0.5f, 1.0f, 0.75f).op(D3DSIO_TEX, {t(0)}).op(D3DSIO_MUL, {r(0), st(0), sc(2)}).code()},
        {"lerp by alpha",
         ps::Writer(kV11).op(D3DSIO_TEX, {t(0)}).op(D3DSIO_TEX, {t(1)}).op(D3DSIO_LRP, {r(0), st(1, D3DSPSM_NONE, kAlpha), st(0), sv(0)}).code()},
        {"multiply-add",
         ps::Writer(kV11).op(D3DSIO_TEX, {t(0)}).op(D3DSIO_TEX, {t(1)}).op(D3DSIO_MAD, {r(0), st(0), st(1), sv(0)}).code()},
        {"a load of the second texture only", ps::Writer(kV11).op(D3DSIO_TEX, {t(1)}).op(D3DSIO_MUL, {r(0), st(1), sv(0)}).code()},
        {"co-issued alpha",
         ps::Writer(kV11)
             .op(D3DSIO_TEX, {t(0)})
             .op(D3DSIO_MUL, {r(0, 0x7), st(0), sv(0)})
             .op(D3DSIO_MOV, {r(0, 0x8), sv(0)}, true)
             .code()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cmp = shaded(c.code, c.name);
        EXPECT_TRUE(cmp.ok) << cmp.describe();
    }
    // A reference that drops the complement modifier is caught.
    plat::testing::take_reports();
    plat::dx::reference::Breaks broken;
    broken.shader_complement = true;
    EXPECT_FALSE(shaded(cases[3].code, "broken complement", broken).ok);
}

}  // namespace
}  // namespace cordix::testing
