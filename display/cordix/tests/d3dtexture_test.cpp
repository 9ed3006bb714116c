/*
 * Draws textured primitives through a Direct3D command stream and checks the picture against a
 * reference, within one step a channel. Every stream is built in the same order: base() writes a
 * full set of plain states, the test overrides the few it is about, and the primitive comes last,
 * so a later write to the same state wins. The tests share two textures that the fixture makes in
 * SetUp. They cover single colour and alpha operations, chains of up to three stages, then filters
 * and address modes, and end with a comparison that has to fail.
 */
#include <gtest/gtest.h>

#include <functional>

#include "d3d_fixture.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::Tolerance;

// The chip fetches and filters texels and runs its combiners in double precision where the
// reference keeps single precision: a channel may round one step apart.
constexpr Tolerance kTextured{1, 0, "combiners and filters in double precision, rounded once"};

// Depth and specular are the same for every vertex. The specular colour is not zero and differs in
// each channel, so the cases that take D3DTA_SPECULAR as an argument have something to read. An
// rhw of 1 everywhere gives plain linear interpolation.
TLVertex tv(float x, float y, DWORD diffuse, float u, float v, float rhw = 1) { return {x, y, 0.5f, rhw, diffuse, 0xFF204080, u, v}; }

// A quad over most of the target, its texture magnified about 6 times.
const std::vector<TLVertex> kQuad = {tv(4, 4, 0xFFFF8040, 0, 0), tv(60, 6, 0x8040FF80, 1, 0), tv(58, 44, 0x40FFFFFF, 1, 1),
                                     tv(6, 42, 0xC0808080, 0, 1)};
// Coordinates past [0, 1] for the address modes, pixel centres off the texel edges (where single and
// double precision could round apart).
const std::vector<TLVertex> kWide = {tv(4, 4, 0xFFFFFFFF, -1.3f, -0.55f), tv(60, 4, 0xFFFFFFFF, 2.2f, -0.55f),
                                     tv(60, 44, 0xFFFFFFFF, 2.2f, 1.7f), tv(4, 44, 0xFFFFFFFF, -1.3f, 1.7f)};
// A small quad the texture is minified into, and one drawn in perspective.
const std::vector<TLVertex> kSmall = {tv(10, 10, 0xFFFFFFFF, 0, 0), tv(14, 10, 0xFFFFFFFF, 1, 0), tv(14, 14, 0xFFFFFFFF, 1, 1),
                                      tv(10, 14, 0xFFFFFFFF, 0, 1)};
// The right edge has a quarter of the left edge's rhw. Halfway along the top edge u is therefore
// (0.5 * 0.25 * 1) / (0.5 * 1 + 0.5 * 0.25) = 0.2, where linear interpolation would give 0.5.
const std::vector<TLVertex> kPerspective = {tv(4, 4, 0xFFFFFFFF, 0, 0, 1), tv(60, 4, 0xFFFFFFFF, 1, 0, 0.25f),
                                            tv(60, 44, 0xFFFFFFFF, 1, 1, 0.25f), tv(4, 44, 0xFFFFFFFF, 0, 1, 1)};

class Direct3DTexture : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        // A failure here leaves SetUp before the textures are made, and the framework then skips
        // the test body, so no test runs with null texture pointers.
        ASSERT_TRUE(start_d3d());
        two_textures(&tex_, &second_);
    }
    // Stage 0 on the texture with its filters, stage `stages` onwards off, the other states plain.
    void base(Dp2Writer& w, DWORD stages = 1) {
        // Depth test and culling are off so that neither z nor a quad's winding can hide pixels.
        // With specular off, the vertices' specular colour reaches the picture only through a
        // stage argument. The texture factor differs in every channel and its alpha is about a
        // half, so a blend by it mixes both arguments.
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_SHADEMODE, {.dwState = D3DSHADE_GOURAUD}}, {D3DRS_ALPHABLENDENABLE, {.dwState = 0}},
                         {D3DRS_SPECULARENABLE, {.dwState = 0}}, {D3DRS_DITHERENABLE, {.dwState = 0}},
                         {D3DRS_TEXTUREFACTOR, {.dwState = 0x80C04020}}});
        const DWORD h[2] = {tex_->more.dwSurfaceHandle, second_->more.dwSurfaceHandle};
        // All three stages are written, so nothing is left from an earlier stream in the states
        // listed. Stages 0 and 1 get the two textures and stage 2 gets none. All use coordinate
        // set 0, the only one the vertices carry. An enabled stage modulates the texture with the
        // diffuse colour in stage 0, or with the previous result later on, and takes its alpha
        // from the texture.
        for (WORD s = 0; s < 3; ++s)
            w.texture_stage_states({{s, D3DTSS_TEXTUREMAP, s < 2 ? h[s] : 0}, {s, D3DTSS_MAGFILTER, D3DTEXF_POINT},
                                    {s, D3DTSS_MINFILTER, D3DTEXF_POINT}, {s, D3DTSS_MIPFILTER, D3DTEXF_NONE},
                                    {s, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {s, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP},
                                    {s, D3DTSS_TEXCOORDINDEX, 0}, {s, D3DTSS_RESULTARG, D3DTA_CURRENT},
                                    {s, D3DTSS_COLOROP, s < stages ? D3DTOP_MODULATE : D3DTOP_DISABLE},
                                    {s, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {s, D3DTSS_COLORARG2, s ? D3DTA_CURRENT : D3DTA_DIFFUSE},
                                    {s, D3DTSS_ALPHAOP, s < stages ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE},
                                    {s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {s, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE}});
    }
    // Needs four vertices in `v`: a fan of two triangles uses 0, 1, 2 and 0, 2, 3. `breaks` is
    // handed on to the comparison and is empty for an ordinary check.
    plat::dx::Comparison textured(const std::function<void(Dp2Writer&)>& stream, const std::vector<TLVertex>& v,
                                  const std::string& name, const plat::dx::reference::Breaks& breaks = {}) {
        Dp2Writer w;
        base(w);
        // Has to run after base(), which would otherwise overwrite the states under test, and
        // before the primitive, which draws with the states set so far.
        stream(w);
        w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0);
        return compare(w, v, kTextured, name, breaks, {tex_, second_});
    }
    // A failed expectation does not end the test, so the remaining cases of a loop still run.
    static void expect_same(const plat::dx::Comparison& c) { EXPECT_TRUE(c.ok) << c.describe(); }
    plat::dx::Surface* tex_ = nullptr;
    plat::dx::Surface* second_ = nullptr;
};

// Sets the colour half of a stage only; its alpha operation stays as base() left it. `a0` matters
// just to the operations with three arguments, multiply-add and lerp.
Dp2Writer& stage(Dp2Writer& w, WORD s, DWORD op, DWORD a1, DWORD a2, DWORD a0 = D3DTA_CURRENT) {
    return w.texture_stage_states({{s, D3DTSS_COLOROP, op}, {s, D3DTSS_COLORARG1, a1}, {s, D3DTSS_COLORARG2, a2}, {s, D3DTSS_COLORARG0, a0}});
}

Dp2Writer& alpha(Dp2Writer& w, WORD s, DWORD op, DWORD a1, DWORD a2, DWORD a0 = D3DTA_CURRENT) {
    return w.texture_stage_states({{s, D3DTSS_ALPHAOP, op}, {s, D3DTSS_ALPHAARG1, a1}, {s, D3DTSS_ALPHAARG2, a2}, {s, D3DTSS_ALPHAARG0, a0}});
}

// One stage operation on the texture and the diffuse colour.
struct OpCase {
    const char* name;
    // The 0 given as `a0` in the tables is the value of D3DTA_DIFFUSE, and the two-argument
    // operations ignore it. For lerp `a0` is the weight of `a1`: the factor's red, 0xC0, takes
    // about 75% texture and 25% diffuse.
    DWORD op, a1, a2, a0;
};
constexpr DWORD kT = D3DTA_TEXTURE, kD = D3DTA_DIFFUSE;

TEST_F(Direct3DTexture, EveryColourOperationMatchesTheReference) {
    // In stage 0 the current colour is the diffuse one, so "blend current alpha" weighs by the
    // same alpha as "blend diffuse alpha". The corners of kQuad have different alphas, so these
    // blends run through a range of weights.
    const OpCase cases[] = {
        {"select 1", D3DTOP_SELECTARG1, kT, kD, 0},
        {"select 2", D3DTOP_SELECTARG2, kT, kD, 0},
        {"modulate", D3DTOP_MODULATE, kT, kD, 0},
        {"modulate 2x", D3DTOP_MODULATE2X, kT, kD, 0},
        {"modulate 4x", D3DTOP_MODULATE4X, kT, kD, 0},
        {"add", D3DTOP_ADD, kT, kD, 0},
        {"add signed", D3DTOP_ADDSIGNED, kT, kD, 0},
        {"add signed 2x", D3DTOP_ADDSIGNED2X, kT, kD, 0},
        {"subtract", D3DTOP_SUBTRACT, kT, kD, 0},
        {"blend diffuse alpha", D3DTOP_BLENDDIFFUSEALPHA, kT, kD, 0},
        {"blend texture alpha", D3DTOP_BLENDTEXTUREALPHA, kT, kD, 0},
        {"blend factor alpha", D3DTOP_BLENDFACTORALPHA, kT, kD, 0},
        {"blend texture alpha premultiplied", D3DTOP_BLENDTEXTUREALPHAPM, kT, kD, 0},
        {"blend current alpha", D3DTOP_BLENDCURRENTALPHA, kT, kD, 0},
        {"modulate alpha, add colour", D3DTOP_MODULATEALPHA_ADDCOLOR, kT, kD, 0},
        {"modulate colour, add alpha", D3DTOP_MODULATECOLOR_ADDALPHA, kT, kD, 0},
        {"modulate inverse alpha, add colour", D3DTOP_MODULATEINVALPHA_ADDCOLOR, kT, kD, 0},
        {"modulate inverse colour, add alpha", D3DTOP_MODULATEINVCOLOR_ADDALPHA, kT, kD, 0},
        {"dot product", D3DTOP_DOTPRODUCT3, kT, kD, 0},
        {"multiply-add", D3DTOP_MULTIPLYADD, kT, kD, D3DTA_TFACTOR},
        {"lerp", D3DTOP_LERP, kT, kD, D3DTA_TFACTOR},
        {"complement and alpha replicate", D3DTOP_MODULATE, kT | D3DTA_COMPLEMENT, kD | D3DTA_ALPHAREPLICATE, 0},
        {"factor and specular", D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_SPECULAR, 0},
    };
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_same(textured([&](Dp2Writer& w) { stage(w, 0, c.op, c.a1, c.a2, c.a0); }, kQuad, c.name));
    }
}

TEST_F(Direct3DTexture, AlphaOperationsMatchTheReference) {
    const OpCase cases[] = {
        {"select 2", D3DTOP_SELECTARG2, kT, kD, 0},        {"modulate", D3DTOP_MODULATE, kT, kD, 0},
        {"add", D3DTOP_ADD, kT, kD, 0},                    {"subtract", D3DTOP_SUBTRACT, kT, kD, 0},
        {"add signed", D3DTOP_ADDSIGNED, kT, kD, 0},       {"blend factor", D3DTOP_BLENDFACTORALPHA, kT, kD, 0},
        {"lerp", D3DTOP_LERP, kT, kD, D3DTA_TFACTOR},      {"multiply-add", D3DTOP_MULTIPLYADD, kT, kD, D3DTA_TFACTOR},
        {"complement", D3DTOP_SELECTARG1, kT | D3DTA_COMPLEMENT, kD, 0},
    };
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The alpha is shown through blending over the target's white.
        expect_same(textured(
                        [&](Dp2Writer& w) {
                            alpha(w, 0, c.op, c.a1, c.a2, c.a0);
                            // Without blending the alpha would not show in the colours compared.
                            // In "select 2", the corner with diffuse alpha 0x40 shows about a
                            // quarter of the stage colour and three quarters of the target.
                            w.render_states({{D3DRS_ALPHABLENDENABLE, {.dwState = 1}}, {D3DRS_SRCBLEND, {.dwState = D3DBLEND_SRCALPHA}},
                                             {D3DRS_DESTBLEND, {.dwState = D3DBLEND_INVSRCALPHA}}});
                        },
                        kQuad, c.name)
                        );
    }
}

TEST_F(Direct3DTexture, ChainedStagesMatchTheReference) {
    struct Case {
        const char* name;
        std::function<void(Dp2Writer&)> stages;
    } const cases[] = {
        {"two textures modulated", [](Dp2Writer& w) { stage(w, 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT); }},
        {"an add folded into the modulate",
         [](Dp2Writer& w) {
             stage(w, 1, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TFACTOR);
             // base() bound the second texture here; this stage only adds the constant factor to
             // the previous result.
             w.texture_stage_state(1, D3DTSS_TEXTUREMAP, 0);
         }},
        {"a select of the texture, then a blend by its alpha",
         [](Dp2Writer& w) {
             stage(w, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
             // The weight is the alpha of the texture bound to stage 1, which is `second_`.
             stage(w, 1, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTA_CURRENT);
         }},
        {"three stages", [](Dp2Writer& w) {
             stage(w, 1, D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_CURRENT);
             // Turns stage 2 back on. Doubled, the specular 0x204080 scales red by about a quarter
             // and green by a half, and leaves blue nearly as it was.
             stage(w, 2, D3DTOP_MODULATE2X, D3DTA_CURRENT, D3DTA_SPECULAR);
         }},
        {"a result through the temporary", [](Dp2Writer& w) {
             // Stage 0 writes to the temporary register instead of the current one, so stage 1 can
             // replace the current colour without losing it, and stage 2 multiplies the two.
             w.texture_stage_state(0, D3DTSS_RESULTARG, D3DTA_TEMP);
             stage(w, 1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
             stage(w, 2, D3DTOP_MODULATE, D3DTA_TEMP, D3DTA_CURRENT);
             alpha(w, 2, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w;
        base(w, 3);
        // base() has just enabled stage 2. It is switched off again, colour and alpha, so that
        // two-stage cases end after stage 1; a case that needs it enables it in `stages`, which
        // must therefore run afterwards.
        stage(w, 2, D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT);
        w.texture_stage_state(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        c.stages(w);
        w.primitive(D3DDP2OP_TRIANGLEFAN, 2, 0);
        expect_same(compare(w, kQuad, kTextured, c.name, {}, {tex_, second_}));
    }
}

TEST_F(Direct3DTexture, FiltersAndAddressModesMatchTheReference) {
    struct Case {
        const char* name;
        // Where one filter is the subject, the linear and two minification cases set the other one
        // differently, so choosing the wrong one of the pair changes the picture.
        DWORD mag, min, u, v;
        const std::vector<TLVertex>* vertices;
    } const cases[] = {
        {"point magnification", D3DTEXF_POINT, D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, &kQuad},
        {"linear magnification", D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, &kQuad},
        {"point minification", D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, &kSmall},
        {"linear minification", D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, &kSmall},
        {"wrap", D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, &kWide},
        {"mirror", D3DTEXF_POINT, D3DTEXF_POINT, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR, &kWide},
        {"clamp and mirror once", D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, D3DTADDRESS_MIRRORONCE, &kWide},
        {"perspective", D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, &kPerspective},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto filters = [&](Dp2Writer& w) {
            // The mip filter stays at none from base(), so minified cases also read a single
            // level. On kWide, u = -1.3 wraps to 0.7 and mirrors to 0.7 as well, while u = 2.2
            // wraps and mirrors to 0.2; between them u = 1.3 tells the modes apart, 0.3 against
            // 0.7.
            w.texture_stage_states({{0, D3DTSS_MAGFILTER, c.mag}, {0, D3DTSS_MINFILTER, c.min}, {0, D3DTSS_ADDRESSU, c.u},
                                    {0, D3DTSS_ADDRESSV, c.v}});
        };
        expect_same(textured(filters, *c.vertices, c.name));
    }
    // Sampling texel corners instead of their centres is caught.
    plat::testing::take_reports();
    auto linear = [](Dp2Writer& w) { w.texture_stage_states({{0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR}}); };
    plat::dx::reference::Breaks broken;
    // The fault is put into the reference, not the driver. kQuad is magnified, so the linear
    // filter is the one in use, and the mismatch has to exceed the one-step tolerance, which shows
    // that the passing cases above mean something.
    broken.filter = true;
    EXPECT_FALSE(textured(linear, kQuad, "broken filter", broken).ok);
}

}  // namespace
}  // namespace cordix::testing
