/*
 * Runs small pixel shaders and bump-mapping stage setups through the reference rasterizer and
 * compares one pixel with a value worked out by hand. A case describes a shader body, texture
 * bindings, coordinates and states; `draw` turns it into a DrawPrimitives2 stream, executes it
 * over a small quad and returns the middle pixel. The expected numbers rest on the shared
 * constants, coordinate sets and texels near the top, so changing one of those moves many results
 * at once. The later tests cover pixels dropped or kept by kill and depth, shader code refused at
 * creation, and the return to the texture stages.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "expect_colour.h"
#include "plat/dx_dp2.h"
#include "plat/dx_reference.h"
#include "plat/dx_shader.h"

namespace {

using namespace plat::dx;
using namespace plat::dx::shader;
using F4 = std::array<float, 4>;

// Float-valued stage states travel as the float's bit pattern in a DWORD, not as a converted
// integer: 1.0f goes in as 0x3F800000, where a cast would give 1.
DWORD bits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}
// The result is in register order (r, g, b, a) although the packed colour keeps alpha in its top
// byte: 0xFF20A0E0 becomes about (0.125, 0.627, 0.878, 1).
F4 argb(DWORD c) { return {float(c >> 16 & 0xFF) / 255, float(c >> 8 & 0xFF) / 255, float(c & 0xFF) / 255, float(c >> 24) / 255}; }

// Screen-space vertices with four sets of four coordinates; every vertex of the quad carries the same
// values, so every pixel computes the same colour.
struct Vertex {
    // The field order is the layout that kFvf describes, 88 bytes in all, and sizeof(Vertex) is
    // handed to the stream writer as the stride. A field added or moved here needs the same change
    // in kFvf.
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float t[4][4];
};
// The 2 in each D3DFVF_TEXCOORDSIZE is the format code for four floats, not a count of two, and
// matches the four floats of each row of Vertex::t.
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | (4 << D3DFVF_TEXCOUNT_SHIFT) | D3DFVF_TEXCOORDSIZE(2, 0) |
                       D3DFVF_TEXCOORDSIZE(2, 1) | D3DFVF_TEXCOORDSIZE(2, 2) | D3DFVF_TEXCOORDSIZE(2, 3);
constexpr DWORD kDiffuse = 0xFFCC9966, kSpecular = 0x80336699;  // (0.8, 0.6, 0.4, 1) and (0.2, 0.4, 0.6, 0.5)
const std::vector<float> kConstants = {0.5f, 0.25f, 1, 0.75f, 0.1f, 0.2f, 0.3f, 0.4f};  // c0, c1
// Values of 0.25 and 0.75 hit texel centres of the 2x2 texture, so (0.75, 0.25) reads kTexels[1].
// Set 1 leaves [0, 1] on both sides to show clamping: 1.5 becomes 1 and -0.2 becomes 0. Set 3
// tells a projected lookup from a plain one: divided by 2 it is (0.75, 0.25), kTexels[1];
// undivided, 1.5 wraps to 0.5 and the lookup at (0.5, 0.5) gives kTexels[3].
constexpr F4 kSets[4] = {{0.25f, 0.25f, 0, 1}, {0.3f, 1.5f, -0.2f, 1}, {0.75f, 0.25f, 0, 1}, {1.5f, 0.5f, 2, 1}};

// Textures by handle: 1 a 2x2 colour texture, 2 a bump map of du 64/127, 3 one texel (a, r, g, b) of
// (0.75, 0.25, 0.75, 1), 4 a normal (0, 0, 1) in biased form, 5 a bump map with luminance (du 8/15, luminance 32/63), 6 red.
constexpr DWORD kTexels[4] = {0xFF804020, 0xFF20A0E0, 0x80FFFFFF, 0xFF000000};
// The texture levels point into these vectors, so an instance must stay alive, and its vectors
// unresized, until the rasterizer has executed the stream.
struct Textures {
    // The coordinate texel gives each register-to-coordinate instruction its own lookup: alpha and
    // red are (0.75, 0.25), kTexels[1]; red and green are (0.25, 0.75), kTexels[2]; green and blue
    // are (0.75, 1), where v = 1 wraps to row 0 and so reads kTexels[1].
    std::vector<uint32_t> colour{std::begin(kTexels), std::end(kTexels)}, coordinate{0xC040C0FF}, normal{0xFF8080FF}, red{0xFFFF0000};
    // In both formats du sits in the lowest bits. 0x0040 is du 64 with dv 0, which takes u from
    // 0.25 to about 0.754 and so from kTexels[0] to kTexels[1]. In the second, du takes 5 bits, dv
    // the next 5, and luminance starts at bit 10.
    std::vector<uint16_t> bump{0x0040}, bump_luminance{uint16_t(8 | 32 << 10)};
    void bind(reference::Rasterizer& r) {
        using reference::Format;
        // The pitch is in bytes per row, so it follows the format: 8 for two 32-bit texels, 2 for
        // a single 16-bit one.
        auto one = [&](DWORD handle, Format f, uint32_t w, uint32_t h, void* p, int32_t pitch) {
            reference::Texture t;
            t.levels.push_back({f, w, h, pitch, static_cast<uint8_t*>(p)});
            r.bind_texture(handle, t);
        };
        one(1, Format::A8R8G8B8, 2, 2, colour.data(), 8);
        one(2, Format::V8U8, 1, 1, bump.data(), 2);
        one(3, Format::A8R8G8B8, 1, 1, coordinate.data(), 4);
        one(4, Format::A8R8G8B8, 1, 1, normal.data(), 4);
        one(5, Format::L6V5U5, 1, 1, bump_luminance.data(), 2);
        one(6, Format::A8R8G8B8, 1, 1, red.data(), 4);
    }
};

// Upper-case helpers build destination tokens and lower-case ones source tokens; mixing them up
// compiles, since all return DWORD. The shift is a signed 4-bit power of two: 1 doubles the
// result, 2 multiplies it by four, and 15, which is -1, halves it.
constexpr DWORD R(DWORD n, DWORD mask = 0xF, DWORD shift = 0, bool sat = false) { return dst(D3DSPR_TEMP, n, mask, shift, sat); }
constexpr DWORD T(DWORD n) { return dst(D3DSPR_TEXTURE, n); }
constexpr DWORD r(DWORD n, DWORD swz = kXyzw, DWORD m = 0) { return src(D3DSPR_TEMP, n, swz, m); }
constexpr DWORD v(DWORD n, DWORD m = 0) { return src(D3DSPR_INPUT, n, kXyzw, m); }
constexpr DWORD c(DWORD n, DWORD m = 0) { return src(D3DSPR_CONST, n, kXyzw, m); }
constexpr DWORD t(DWORD n, DWORD m = 0) { return src(D3DSPR_TEXTURE, n, kXyzw, m); }
constexpr DWORD kAlpha = swizzle(3, 3, 3, 3);
// Write masks have one bit per channel from red up: 7 is red, green and blue, and 8 is alpha
// alone. Together they fill a register without overlap, as a co-issued pair does.
constexpr DWORD kRgb = 7, kA = 8;

// One draw of the quad. An empty body means that no shader is created or selected, so the texture
// stages compute the colour and `minor` has no effect on the result.
struct Draw {
    DWORD minor;
    std::function<void(Writer&)> body;
    std::vector<std::pair<DWORD, DWORD>> stages;  // stage, texture handle
    std::vector<std::pair<int, F4>> sets = {};    // coordinate sets other than kSets
    DWORD depth_test = 0;                          // a Z buffer at 0.5 and this D3DCMP function
    std::vector<D3DHAL_DP2TEXTURESTAGESTATE> stage_states = {};  // after the fixture's
};

// The colour of the pixel in the middle; 0 when nothing was drawn there.
uint32_t draw(const Draw& d, DWORD* error = nullptr) {
    // The depth lies in the low 24 bits, where 0x7FFFFF is about half of 0xFFFFFF, under a stencil
    // byte of 0. The quad's own depth is 0.25, so LESS passes and GREATER fails unless a shader
    // replaces the depth.
    std::vector<uint32_t> pixels(8 * 8, 0), depth(8 * 8, 0x007FFFFF);
    const reference::Image z{reference::Format::Z24S8, 8, 8, 32, reinterpret_cast<uint8_t*>(depth.data())};
    reference::Rasterizer rast({reference::Format::A8R8G8B8, 8, 8, 32, reinterpret_cast<uint8_t*>(pixels.data())}, &z);
    Textures textures;
    textures.bind(rast);
    Writer code(D3DPS_VERSION(1, d.minor));
    if (d.body) d.body(code);
    Dp2Writer w(sizeof(Vertex));
    // Zero is no D3DCMP function, so `depth_test` doubles as the switch: 0 turns the Z test off,
    // and the Z buffer then has no say in whether the pixel is drawn.
    w.render_states({{D3DRS_ZENABLE, {.dwState = d.depth_test != 0}}, {D3DRS_ZFUNC, {.dwState = d.depth_test}},
                     {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}});
    // With ones on the diagonal, du moves u and dv moves v unchanged, and luminance passes through
    // as it is. Every stage gets this, because the stage whose matrix applies differs between the
    // instructions and the fixed-function path.
    for (WORD s = 0; s < 4; ++s)
        w.texture_stage_states({{s, D3DTSS_BUMPENVMAT00, bits(1)}, {s, D3DTSS_BUMPENVMAT11, bits(1)},
                                {s, D3DTSS_BUMPENVLSCALE, bits(1)}, {s, D3DTSS_BUMPENVLOFFSET, bits(0)}});
    for (const auto& [stage, handle] : d.stages) w.texture_stage_state(WORD(stage), D3DTSS_TEXTUREMAP, handle);
    // These come after the defaults above because the last value set for a state wins; set
    // earlier, a case's own matrix would be overwritten by the identity.
    for (const auto& state : d.stage_states) w.texture_stage_state(state.wStage, state.TSState, state.dwValue);
    // The shader has to exist before its handle can be selected. The eight floats fill c0 and c1
    // after creation, and a shader's own `def` of the same register still takes precedence, which
    // the cases that define c0 or c1 depend on.
    if (d.body) w.create_pixel_shader(5, code.code()).set_pixel_shader(5).pixel_shader_const(0, kConstants);
    w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
    Vertex corner{0, 0, 0.25f, 1, kDiffuse, kSpecular, {}};
    // The common sets go in first, then the case's replacements, each of which overwrites all four
    // coordinates of its set.
    for (int i = 0; i < 4; ++i) std::copy(kSets[i].begin(), kSets[i].end(), corner.t[i]);
    for (const auto& [set, value] : d.sets) std::copy(value.begin(), value.end(), corner.t[set]);
    Vertex q[6] = {corner, corner, corner, corner, corner, corner};
    const float xy[6][2] = {{0, 0}, {8, 0}, {8, 8}, {0, 0}, {8, 8}, {0, 8}};
    for (int i = 0; i < 6; ++i) q[i].x = xy[i][0], q[i].y = xy[i][1];
    const HRESULT hr = rast.execute(w.bytes(), q, 6, kFvf, error);
    if (!error) {
        EXPECT_EQ(hr, D3D_OK);
    }
    // Pixel (4, 4) has its centre on the diagonal shared by the two triangles. Both carry the same
    // values, so it does not matter which of them covers it.
    return error ? DWORD(hr) : pixels[4 * 8 + 4];
}

// Some values worked by hand: `lrp` in red is 0.5 * 0.8 + 0.5 * 0.2 = 0.5 and in alpha 0.75 * 1 +
// 0.25 * 0.5 = 0.875. `cmp` tests v1 - 0.5 = (-0.3, -0.1, 0.1, 0) and takes c0 where that is not
// negative, so zero counts as c0. The first product of the range cases is (2.56, 1.44, 0.64, 4)
// before the limit.
TEST(ReferencePixelShaders, EveryInstructionAndModifierComputesItsWorkedValue) {
    struct Case {
        const char* name;
        Draw draw;
        // What reaches the target, so results are already clamped to [0, 1]: `negate` computes
        // 0.25 - 0.4 = -0.15 in green and expects 0.
        F4 expected;
    } cases[] = {
        // ---- arithmetic
        {"mov", {1, [](Writer& w) { w.op(D3DSIO_MOV, {R(0), v(0)}); }, {}}, {0.8f, 0.6f, 0.4f, 1}},
        {"add", {1, [](Writer& w) { w.op(D3DSIO_ADD, {R(0), v(0), v(1)}); }, {}}, {1, 1, 1, 1}},
        {"sub", {1, [](Writer& w) { w.op(D3DSIO_SUB, {R(0), v(0), v(1)}); }, {}}, {0.6f, 0.2f, 0, 0.5f}},
        {"mul", {1, [](Writer& w) { w.op(D3DSIO_MUL, {R(0), v(0), c(0)}); }, {}}, {0.4f, 0.15f, 0.4f, 0.75f}},
        {"mad", {1, [](Writer& w) { w.op(D3DSIO_MAD, {R(0), v(0), c(0), c(1)}); }, {}}, {0.5f, 0.35f, 0.7f, 1}},
        {"lrp", {1, [](Writer& w) { w.op(D3DSIO_LRP, {R(0), c(0), v(0), v(1)}); }, {}}, {0.5f, 0.45f, 0.4f, 0.875f}},
        {"dp3", {1, [](Writer& w) { w.op(D3DSIO_DP3, {R(0), v(0), c(0)}); }, {}}, {0.95f, 0.95f, 0.95f, 0.95f}},
        {"dp4", {2, [](Writer& w) { w.op(D3DSIO_DP4, {R(0), v(0), c(1)}); }, {}}, {0.72f, 0.72f, 0.72f, 0.72f}},
        {"cnd, alpha above a half", {1, [](Writer& w) { w.op(D3DSIO_MOV, {R(0), v(0)}).op(D3DSIO_CND, {R(0), r(0, kAlpha), c(0), c(1)}); }, {}},
         {0.5f, 0.25f, 1, 0.75f}},
        {"cnd, alpha below a half", {1, [](Writer& w) { w.op(D3DSIO_MOV, {R(0), c(1)}).op(D3DSIO_CND, {R(0), r(0, kAlpha), c(0), v(0)}); }, {}},
         {0.8f, 0.6f, 0.4f, 1}},
        {"cmp", {2, [](Writer& w) { w.op(D3DSIO_CMP, {R(0), v(1, D3DSPSM_BIAS), c(0), c(1)}); }, {}}, {0.1f, 0.2f, 1, 0.75f}},
        {"complement", {1, [](Writer& w) { w.op(D3DSIO_MOV, {R(0), v(0, D3DSPSM_COMP)}); }, {}}, {0.2f, 0.4f, 0.6f, 0}},
        {"signed scale", {1, [](Writer& w) { w.op(D3DSIO_MOV, {R(0), v(0, D3DSPSM_SIGN)}); }, {}}, {0.6f, 0.2f, 0, 1}},
        {"bias", {1, [](Writer& w) { w.op(D3DSIO_ADD, {R(0), c(0), v(1, D3DSPSM_BIAS)}); }, {}}, {0.2f, 0.15f, 1, 0.75f}},
        {"negate", {1, [](Writer& w) { w.op(D3DSIO_ADD, {R(0), c(0), v(1, D3DSPSM_NEG)}); }, {}}, {0.3f, 0, 0.4f, 0.25f}},
        {"alpha replicate", {1, [](Writer& w) { w.op(D3DSIO_MUL, {R(0), v(0), v(1, 0) | D3DSP_REPLICATEALPHA}); }, {}},
         {0.4f, 0.3f, 0.2f, 0.5f}},
        {"times two", {1, [](Writer& w) { w.op(D3DSIO_MUL, {R(0, 0xF, 1), v(0), c(0)}); }, {}}, {0.8f, 0.3f, 0.8f, 1}},
        {"times four", {1, [](Writer& w) { w.op(D3DSIO_MUL, {R(0, 0xF, 2), v(1), c(1)}); }, {}}, {0.08f, 0.32f, 0.72f, 0.8f}},
        {"half", {1, [](Writer& w) { w.op(D3DSIO_MOV, {R(0, 0xF, 15), v(0)}); }, {}}, {0.4f, 0.3f, 0.2f, 0.5f}},
        {"saturate keeps the scale", {1, [](Writer& w) { w.op(D3DSIO_MUL, {R(0, 0xF, 1, true), v(1), c(0)}); }, {}},
         {0.2f, 0.2f, 1, 0.75f}},
        // Before 1.4 values stay within [-1, 1]: 4 v0 v0 is cut to 1 in red and alpha; from 1.4 they reach 8.
        {"range 1", {1, [](Writer& w) { w.op(D3DSIO_MUL, {R(1, 0xF, 2), v(0), v(0)}).op(D3DSIO_MUL, {R(0), r(1), c(0)}); }, {}},
         {0.5f, 0.25f, 0.64f, 0.75f}},
        {"range 8", {4, [](Writer& w) { w.op(D3DSIO_MUL, {R(1, 0xF, 2), v(0), v(0)}).op(D3DSIO_MUL, {R(0), r(1), c(0)}); }, {}},
         {1, 0.36f, 0.64f, 1}},
        {"co-issued colour and alpha",
         {1, [](Writer& w) { w.op(D3DSIO_MUL, {R(0, kRgb), v(0), c(0)}).op(D3DSIO_MOV, {R(0, kA), v(1)}, true); }, {}},
         {0.4f, 0.15f, 0.4f, 0.5f}},
        {"def over the context's constant", {1, [](Writer& w) { w.def(1, 0.9f, 0.8f, 0.7f, 0.6f).op(D3DSIO_MOV, {R(0), c(1)}); }, {}},
         {0.9f, 0.8f, 0.7f, 0.6f}},
        {"comments are stepped over", {1, [](Writer& w) { w.comment({1, 2, 3}).op(D3DSIO_MOV, {R(0), c(0)}); }, {}}, {0.5f, 0.25f, 1, 0.75f}},
        // ---- texture addressing, 1.1 to 1.3
        {"tex", {1, [](Writer& w) { w.op(D3DSIO_TEX, {T(0)}).op(D3DSIO_MUL, {R(0), t(0), v(0)}); }, {{0, 1}}},
         {0.4f, 0.15f, 0.05f, 1}},
        {"texcoord clamps", {1, [](Writer& w) { w.op(D3DSIO_TEXCOORD, {T(1)}).op(D3DSIO_MOV, {R(0), t(1)}); }, {}}, {0.3f, 1, 0, 1}},
        {"texbem moves the lookup by du", {1, [](Writer& w) { w.op(D3DSIO_TEX, {T(0)}).op(D3DSIO_TEXBEM, {T(1), t(0)}).op(D3DSIO_MOV, {R(0), t(1)}); },
                                           {{0, 2}, {1, 1}}, {{1, {0.25f, 0.25f, 0, 1}}}},
         argb(kTexels[1])},
        // The matrix's second row takes dv: M01 = 1 moves v by du.
        {"texbem through the matrix", {1, [](Writer& w) { w.op(D3DSIO_TEX, {T(0)}).op(D3DSIO_TEXBEM, {T(1), t(0)}).op(D3DSIO_MOV, {R(0), t(1)}); },
                                       {{0, 2}, {1, 1}}, {{1, {0.25f, 0.25f, 0, 1}}}, 0,
                                       {{1, D3DTSS_BUMPENVMAT00, 0}, {1, D3DTSS_BUMPENVMAT01, bits(1)}, {1, D3DTSS_BUMPENVMAT11, 0}}},
         argb(kTexels[2])},
        {"texbeml scales by the luminance", {1, [](Writer& w) { w.op(D3DSIO_TEX, {T(0)}).op(D3DSIO_TEXBEML, {T(1), t(0)}).op(D3DSIO_MOV, {R(0), t(1)}); },
                                             {{0, 5}, {1, 6}}, {{1, {0.25f, 0.25f, 0, 1}}}},
         {0.508f, 0, 0, 1}},
        {"texreg2ar", {1, [](Writer& w) { w.op(D3DSIO_TEX, {T(0)}).op(D3DSIO_TEXREG2AR, {T(1), t(0)}).op(D3DSIO_MOV, {R(0), t(1)}); }, {{0, 3}, {1, 1}}},
         argb(kTexels[1])},
        {"texreg2gb", {1, [](Writer& w) { w.op(D3DSIO_TEX, {T(0)}).op(D3DSIO_TEXREG2GB, {T(1), t(0)}).op(D3DSIO_MOV, {R(0), t(1)}); }, {{0, 3}, {1, 1}}},
         argb(kTexels[1])},
        {"texm3x2tex", {1, [](Writer& w) {
             // Texture 0 is red, (1, 0, 0), so each dot product picks the first coordinate of its
             // row: set 1 gives u = 0.75 and set 2 gives v = 0.25, which is kTexels[1].
             w.op(D3DSIO_TEX, {T(0)}).op(D3DSIO_TEXM3x2PAD, {T(1), t(0)}).op(D3DSIO_TEXM3x2TEX, {T(2), t(0)}).op(D3DSIO_MOV, {R(0), t(2)});
         }, {{0, 6}, {2, 1}}, {{1, {0.75f, 0, 0, 0}}, {2, {0.25f, 0, 0, 0}}}},
         argb(kTexels[1])},
        {"texm3x3tex with a signed source", {1, [](Writer& w) {
             // The signed texel is very nearly (0, 0, 1), so each row yields its third coordinate:
             // u = 0.75 and v = 0.75, kTexels[3].
             w.op(D3DSIO_TEX, {T(0)}).op(D3DSIO_TEXM3x3PAD, {T(1), t(0, D3DSPSM_SIGN)}).op(D3DSIO_TEXM3x3PAD, {T(2), t(0, D3DSPSM_SIGN)})
                 .op(D3DSIO_TEXM3x3TEX, {T(3), t(0, D3DSPSM_SIGN)}).op(D3DSIO_MOV, {R(0), t(3)});
         }, {{0, 4}, {3, 1}}, {{1, {0, 0, 0.75f, 0}}, {2, {0, 0, 0.75f, 0}}, {3, {0, 0, 1, 0}}}},
         argb(kTexels[3])},
        {"texm3x3spec reflects the eye ray", {1, [](Writer& w) {
             // The three rows form the identity, so the normal stays close to (0, 0, 1).
             // Reflecting the eye ray c2 = (0.25, 0.25, 1) about it gives (-0.25, -0.25, 1), and
             // -0.25 wraps to 0.75 in both directions. The ray goes in c2 because `draw` fills c0
             // and c1.
             w.def(2, 0.25f, 0.25f, 1, 0).op(D3DSIO_TEX, {T(0)}).op(D3DSIO_TEXM3x3PAD, {T(1), t(0, D3DSPSM_SIGN)})
                 .op(D3DSIO_TEXM3x3PAD, {T(2), t(0, D3DSPSM_SIGN)}).op(D3DSIO_TEXM3x3SPEC, {T(3), t(0, D3DSPSM_SIGN), c(2)})
                 .op(D3DSIO_MOV, {R(0), t(3)});
         }, {{0, 4}, {3, 1}}, {{1, {1, 0, 0, 0}}, {2, {0, 1, 0, 0}}, {3, {0, 0, 1, 0}}}},
         argb(kTexels[3])},
        {"texdp3", {2, [](Writer& w) { w.op(D3DSIO_TEX, {T(0)}).op(D3DSIO_TEXDP3, {T(1), t(0)}).op(D3DSIO_MOV, {R(0), t(1)}); },
                    {{0, 6}}, {{1, {0.5f, 0.9f, 0.9f, 0}}}},
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"texreg2rgb", {2, [](Writer& w) { w.op(D3DSIO_TEX, {T(0)}).op(D3DSIO_TEXREG2RGB, {T(1), t(0)}).op(D3DSIO_MOV, {R(0), t(1)}); }, {{0, 3}, {1, 1}}},
         argb(kTexels[2])},
        {"tex, projected by the stage's flags", {1, [](Writer& w) { w.op(D3DSIO_TEX, {T(3)}).op(D3DSIO_MOV, {R(0), t(3)}); }, {{3, 1}}, {}, 0,
                                                   {{3, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED}}},
         argb(kTexels[1])},
        {"tex, the same set unprojected", {1, [](Writer& w) { w.op(D3DSIO_TEX, {T(3)}).op(D3DSIO_MOV, {R(0), t(3)}); }, {{3, 1}}}, argb(kTexels[3])},
        // ---- 1.4: texld and texcrd name their coordinates, a second phase reads what the first computed
        {"texld", {4, [](Writer& w) { w.op(D3DSIO_TEX, {R(0), t(2)}); }, {{0, 1}}}, argb(kTexels[1])},
        {"texld, divided by z", {4, [](Writer& w) { w.op(D3DSIO_TEX, {R(0), t(3, D3DSPSM_DZ)}); }, {{0, 1}}}, argb(kTexels[1])},
        {"texcrd", {4, [](Writer& w) { w.op(D3DSIO_TEXCOORD, {R(0, kRgb), t(1)}).op(D3DSIO_MOV, {R(0, kA), c(0)}); }, {}}, {0.3f, 1, 0, 0.75f}},
        {"dependent read in the second phase", {4, [](Writer& w) {
             // The coordinates (0.75, 0.25) are copied to r1 first and looked up after the marker,
             // as a texld may read an r register only in the second phase.
             w.op(D3DSIO_TEXCOORD, {R(1, kRgb), t(2)}).phase().op(D3DSIO_TEX, {R(0), r(1)});
         }, {{0, 1}}},
         argb(kTexels[1])},
        {"the phase marker drops the first phase's alpha", {4, [](Writer& w) { w.op(D3DSIO_MOV, {R(0), c(0)}).phase(); }, {}},
         {0.5f, 0.25f, 1, 0}},
        {"alpha written in the second phase stays", {4, [](Writer& w) {
             // c0's alpha of 0.75 is lost at the marker while its colour survives; the alpha 0.4
             // is c1's, written afterwards.
             w.op(D3DSIO_MOV, {R(0), c(0)}).phase().op(D3DSIO_MOV, {R(0, kA), c(1)});
         }, {}},
         {0.5f, 0.25f, 1, 0.4f}},
        {"bem", {4, [](Writer& w) {
             // r1 receives du = 0.504 from stage 1's bump map and r0 the plain coordinates (0.25,
             // 0.25). `bem` writes only red and green (mask 3), giving (0.754, 0.25), and the
             // second phase reads stage 0's texture there.
             w.op(D3DSIO_TEX, {R(1), t(0)}).op(D3DSIO_TEXCOORD, {R(0, kRgb), t(0)}).op(D3DSIO_BEM, {R(0, 3), r(0), r(1)}).phase()
                 .op(D3DSIO_TEX, {R(0), r(0)});
         }, {{0, 1}, {1, 2}}},
         argb(kTexels[1])},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        expect_colour(draw(k.draw), k.expected);
    }
}

// The fixed-function bump-environment stages: the bump stage's matrix moves the next stage's lookup, with
// luminance scales its texture, and the bump stage hands the current colour on.
TEST(ReferenceBumpMapping, TheBumpStageMovesTheNextStagesLookup) {
    // Stage 1 is pointed at coordinate set 0 so that its unmoved lookup is (0.25, 0.25),
    // kTexels[0]; its own set would start at (0.3, 1.5). It multiplies by the current colour, so
    // the result also shows that the bump stage passed the diffuse colour on.
    const std::vector<D3DHAL_DP2TEXTURESTAGESTATE> next = {
        {1, D3DTSS_COLOROP, D3DTOP_MODULATE}, {1, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {1, D3DTSS_COLORARG2, D3DTA_CURRENT},
        {1, D3DTSS_TEXCOORDINDEX, 0}, {0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}};
    auto with = [&](std::vector<D3DHAL_DP2TEXTURESTAGESTATE> more) {
        auto s = next;
        // Extra states are appended, never inserted earlier, so that they replace the entries of
        // `next` that name the same stage and state.
        s.insert(s.end(), more.begin(), more.end());
        return s;
    };
    // Alpha is fixed at 1 instead of multiplied: only the colour operation modulates, and the 0x80
    // alpha of kTexels[2] must not show up in the result.
    auto times_diffuse = [](DWORD texel) {
        F4 t = argb(texel), d = argb(kDiffuse);
        return F4{t[0] * d[0], t[1] * d[1], t[2] * d[2], 1};
    };
    struct Case {
        const char* name;
        Draw draw;
        // The luminance cases bind a single red texel, so moving the lookup changes nothing and
        // only the scaling shows: 32/63 = 0.508, and with scale and offset 0.508 * 0.5 + 0.25 =
        // 0.504.
        F4 expected;
    } cases[] = {
        {"unbumped", {1, {}, {{0, 2}, {1, 1}}, {}, 0, with({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG2}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}})},
         times_diffuse(kTexels[0])},
        {"du moves u", {1, {}, {{0, 2}, {1, 1}}, {}, 0, next}, times_diffuse(kTexels[1])},
        {"through the matrix", {1, {}, {{0, 2}, {1, 1}}, {}, 0,
                                with({{0, D3DTSS_BUMPENVMAT00, 0}, {0, D3DTSS_BUMPENVMAT01, bits(1)}, {0, D3DTSS_BUMPENVMAT11, 0}})},
         times_diffuse(kTexels[2])},
        {"luminance", {1, {}, {{0, 5}, {1, 6}}, {}, 0,
                       with({{0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAPLUMINANCE}, {1, D3DTSS_COLOROP, D3DTOP_SELECTARG1}})},
         {0.508f, 0, 0, 1}},
        {"luminance scale and offset", {1, {}, {{0, 5}, {1, 6}}, {}, 0,
                                        with({{0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAPLUMINANCE}, {1, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                                              {0, D3DTSS_BUMPENVLSCALE, bits(0.5f)}, {0, D3DTSS_BUMPENVLOFFSET, bits(0.25f)}})},
         {0.504f, 0, 0, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        expect_colour(draw(k.draw), k.expected, 3);
    }
}

// texkill drops the pixel where a coordinate is negative; texdepth and texm3x2depth replace the depth
// the Z test sees.
TEST(ReferencePixelShaders, KillAndDepthReplacement) {
    struct Case {
        const char* name;
        Draw draw;
        // Whether the pixel survives. Zero is not negative, so the set (0.25, 0.25, 0, 1) passes
        // `texkill`, while the -0.2 in set 1 drops the pixel.
        bool drawn;
    } cases[] = {
        {"texkill on a negative z", {1, [](Writer& w) { w.op(D3DSIO_TEXKILL, {T(1)}).op(D3DSIO_MOV, {R(0), v(0)}); }, {}}, false},
        {"texkill on positive coordinates", {1, [](Writer& w) { w.op(D3DSIO_TEXKILL, {T(0)}).op(D3DSIO_MOV, {R(0), v(0)}); }, {}}, true},
        {"texkill on a register", {4, [](Writer& w) { w.op(D3DSIO_TEXCOORD, {R(1, kRgb), t(1)}).op(D3DSIO_MOV, {R(0), v(0)}).op(D3DSIO_TEXKILL, {R(1)}); }, {}},
         false},
        {"no replacement: 0.25 passes LESS", {4, [](Writer& w) { w.op(D3DSIO_MOV, {R(0), v(0)}); }, {}, {}, D3DCMP_LESS}, true},
        {"texdepth 0.75 fails LESS", {4, [](Writer& w) {
             // The new depth is red over green of r5, 0.75 / 1. Against the buffer's 0.5 it fails
             // LESS, although the quad's own 0.25 would pass.
             w.def(0, 0.75f, 1, 0, 0).op(D3DSIO_MOV, {R(5), c(0)}).op(D3DSIO_TEXDEPTH, {R(5)}).op(D3DSIO_MOV, {R(0), v(0)});
         }, {}, {}, D3DCMP_LESS}, false},
        {"texdepth 0.75 passes GREATER", {4, [](Writer& w) {
             w.def(0, 0.75f, 1, 0, 0).op(D3DSIO_MOV, {R(5), c(0)}).op(D3DSIO_TEXDEPTH, {R(5)}).op(D3DSIO_MOV, {R(0), v(0)});
         }, {}, {}, D3DCMP_GREATER}, true},
        {"texm3x2depth 0.25 / 1 fails GREATER", {3, [](Writer& w) {
             // Dotted with the red texel, set 1 gives z = 0.25 and set 2 gives w = 1; the depth is
             // z / w.
             w.op(D3DSIO_TEX, {T(0)}).op(D3DSIO_TEXM3x2PAD, {T(1), t(0)}).op(D3DSIO_TEXM3x2DEPTH, {T(2), t(0)}).op(D3DSIO_MOV, {R(0), v(0)});
         }, {{0, 6}}, {{1, {0.25f, 0, 0, 0}}, {2, {1, 0, 0, 0}}}, D3DCMP_GREATER}, false},
        {"texm3x2depth 0.75 / 1 passes GREATER", {3, [](Writer& w) {
             // Only a replaced depth can pass here, since the interpolated 0.25 fails GREATER.
             w.op(D3DSIO_TEX, {T(0)}).op(D3DSIO_TEXM3x2PAD, {T(1), t(0)}).op(D3DSIO_TEXM3x2DEPTH, {T(2), t(0)}).op(D3DSIO_MOV, {R(0), v(0)});
         }, {{0, 6}}, {{1, {0.75f, 0, 0, 0}}, {2, {1, 0, 0, 0}}}, D3DCMP_GREATER}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The target starts at 0 and the shaders write the opaque diffuse colour, so any nonzero
        // value means that the pixel was drawn.
        EXPECT_EQ(draw(k.draw) != 0, k.drawn);
    }
}

// Code the reference would not run is refused where it is created.
TEST(ReferencePixelShaders, RefuseCodeOutsideTheirVersion) {
    struct Case {
        const char* name;
        // A whole version token rather than a minor number, so that a case can also name a
        // vertex-shader version.
        DWORD version;
        std::function<void(Writer&)> body;
    } cases[] = {
        {"version 1.0", D3DPS_VERSION(1, 0), [](Writer& w) { w.op(D3DSIO_MOV, {R(0), v(0)}); }},
        {"version 1.5", D3DPS_VERSION(1, 5), [](Writer& w) { w.op(D3DSIO_MOV, {R(0), v(0)}); }},
        {"vertex-shader version", D3DVS_VERSION(1, 1), [](Writer& w) { w.op(D3DSIO_MOV, {R(0), v(0)}); }},
        {"vertex-shader opcode", D3DPS_VERSION(1, 1), [](Writer& w) { w.op(D3DSIO_RCP, {R(0), v(0)}); }},
        {"r2 before 1.4", D3DPS_VERSION(1, 3), [](Writer& w) { w.op(D3DSIO_MOV, {R(2), v(0)}); }},
        {"t4 before 1.4", D3DPS_VERSION(1, 3), [](Writer& w) { w.op(D3DSIO_TEX, {T(4)}); }},
        {"c8", D3DPS_VERSION(1, 1), [](Writer& w) { w.op(D3DSIO_MOV, {R(0), c(8)}); }},
        {"a colour written", D3DPS_VERSION(1, 1), [](Writer& w) { w.op(D3DSIO_MOV, {dst(D3DSPR_INPUT, 0), c(0)}); }},
        {"def of c8", D3DPS_VERSION(1, 1), [](Writer& w) { w.def(8, 0, 0, 0, 0); }},
        {"dp4 in 1.1", D3DPS_VERSION(1, 1), [](Writer& w) { w.op(D3DSIO_DP4, {R(0), v(0), v(1)}); }},
        {"cmp in 1.1", D3DPS_VERSION(1, 1), [](Writer& w) { w.op(D3DSIO_CMP, {R(0), v(0), v(1), c(0)}); }},
        {"tex with a source before 1.4", D3DPS_VERSION(1, 3), [](Writer& w) { w.op(D3DSIO_TEX, {T(0), t(0)}); }},
        {"texld without its source", D3DPS_VERSION(1, 4), [](Writer& w) { w.op(D3DSIO_TEX, {R(0)}); }},
        {"texbem in 1.4", D3DPS_VERSION(1, 4), [](Writer& w) { w.op(D3DSIO_TEXBEM, {R(1), t(0)}); }},
        {"bem in 1.3", D3DPS_VERSION(1, 3), [](Writer& w) { w.op(D3DSIO_BEM, {R(0, 3), r(0), r(1)}); }},
        {"texm3x2depth in 1.2", D3DPS_VERSION(1, 2), [](Writer& w) { w.op(D3DSIO_TEXM3x2DEPTH, {T(1), t(0)}); }},
        {"phase before 1.4", D3DPS_VERSION(1, 3), [](Writer& w) { w.phase(); }},
        {"two phases", D3DPS_VERSION(1, 4), [](Writer& w) { w.phase().phase(); }},
        {"dependent texld in the first phase", D3DPS_VERSION(1, 4), [](Writer& w) { w.op(D3DSIO_TEX, {R(0), r(1)}); }},
        {"texcrd into a t register", D3DPS_VERSION(1, 4), [](Writer& w) { w.op(D3DSIO_TEXCOORD, {T(0), t(0)}); }},
        {"texture op into an r register before 1.4", D3DPS_VERSION(1, 1), [](Writer& w) { w.op(D3DSIO_TEXREG2AR, {R(0), t(0)}); }},
        {"texdepth of r4", D3DPS_VERSION(1, 4), [](Writer& w) { w.op(D3DSIO_TEXDEPTH, {R(4)}); }},
        {"unknown source modifier", D3DPS_VERSION(1, 1), [](Writer& w) { w.op(D3DSIO_MOV, {R(0), v(0, 11)}); }},
        {"relative addressing", D3DPS_VERSION(1, 1), [](Writer& w) { w.op(D3DSIO_MOV, {R(0), src(D3DSPR_CONST, 0, kXyzw, 0, true)}); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Writer code(k.version);
        k.body(code);
        // An empty target is enough: the stream holds only the creation, and no vertices are
        // passed.
        reference::Rasterizer rast({reference::Format::A8R8G8B8, 0, 0, 0, nullptr});
        Dp2Writer w;
        w.create_pixel_shader(5, code.code());
        // Starts at 1 so that the 0 expected below must have been written by `execute`; 0 is the
        // offset of the creation command, the first in the stream.
        DWORD offset = 1;
        EXPECT_EQ(rast.execute(w.bytes(), nullptr, 0, kFvf, &offset), D3DERR_INVALIDCALL);
        EXPECT_EQ(offset, 0u);
    }
    reference::Rasterizer rast({reference::Format::A8R8G8B8, 0, 0, 0, nullptr});
    Dp2Writer unknown;
    // No shader was created under handle 7, so the selection itself has to fail.
    unknown.set_pixel_shader(7);
    EXPECT_EQ(rast.execute(unknown.bytes(), nullptr, 0, kFvf), D3DERR_INVALIDCALL);
}

// Selecting shader 0 goes back to the texture stages.
TEST(ReferencePixelShaders, HandleZeroIsTheFixedFunctionPath) {
    std::vector<uint32_t> pixels(4, 0);
    reference::Rasterizer rast({reference::Format::A8R8G8B8, 2, 2, 8, reinterpret_cast<uint8_t*>(pixels.data())});
    // The writer emits both triangles in one stream, with vertices 0 to 2 drawn under the shader
    // and 3 to 5 after handle 0 is selected. The shader outputs the specular colour and stage 0
    // the diffuse one, so each pixel tells which path drew it.
    Dp2Writer w(sizeof(Vertex));
    w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}})
        .texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE}})
        .create_pixel_shader(5, Writer(D3DPS_VERSION(1, 1)).op(D3DSIO_MOV, {R(0), v(1)}).code())
        .set_pixel_shader(5).primitive(D3DDP2OP_TRIANGLELIST, 1, 0).set_pixel_shader(0).primitive(D3DDP2OP_TRIANGLELIST, 1, 3);
    Vertex q[6] = {};
    // The triangles meet on the line from (2, 0) to (0, 2), which passes through the centres of
    // pixels 1 and 2; only pixels 0 and 3, each inside one triangle, are compared.
    const float xy[6][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 0}, {2, 2}, {0, 2}};
    for (int i = 0; i < 6; ++i) q[i].x = xy[i][0], q[i].y = xy[i][1], q[i].rhw = 1, q[i].diffuse = kDiffuse, q[i].specular = kSpecular;
    ASSERT_EQ(rast.execute(w.bytes(), q, 6, kFvf), D3D_OK);
    EXPECT_EQ(pixels[0], kSpecular);  // the shader's triangle, top left
    EXPECT_EQ(pixels[3], kDiffuse);   // the stages', bottom right
}

}  // namespace
