/*
 * Runs small command buffers through the reference rasterizer and checks the pixels or the error
 * code that come back. Dp2Writer builds the commands, Writer and declaration build the shader
 * tokens inside them, and a fresh 16 by 16 Target receives the draw. Within a buffer the order
 * counts: a shader is created, then set, then given its streams, then drawn. Working shaders are
 * checked against values computed by hand or against the picture of an equivalent fixed-function
 * draw. Refused ones are checked by the error and, in most cases, by the byte offset of the
 * command that caused it.
 */
#include <gtest/gtest.h>

#include <algorithm>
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

// A second shader takes kShader + 2, which is 5, so that its handle stays odd as well.
constexpr DWORD kShader = 3;  // created vertex shaders have odd handles

// The rasterizer draws straight into the vector's memory, with a pitch of 64 bytes for 16 pixels
// of 4 bytes. The pixels must stay declared before the rasterizer, because members are initialised
// in order and its initialiser takes their address. Resizing the vector would leave the rasterizer
// with a stale pointer. Pixels start at zero, so a nonzero pixel is one that a draw has touched.
struct Target {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(16 * 16, 0);
    reference::Rasterizer r{{reference::Format::A8R8G8B8, 16, 16, 64, reinterpret_cast<uint8_t*>(pixels.data())}};
    uint32_t at(int x, int y) const { return pixels[size_t(y) * 16 + size_t(x)]; }
};

// The light and material of the lit fixed-function draws.
D3DLIGHT7 white_light() {
    D3DLIGHT7 light{};
    light.dltType = D3DLIGHT_DIRECTIONAL;
    light.dcvDiffuse = {1, 1, 1, 1};
    // The direction slants in x and y, so vertices with different normals get different shades and
    // a lost or swapped normal shows in the picture.
    light.dvDirection = {0.3f, -0.2f, 0.9f};
    return light;
}
// The three diffuse channels differ, so channels exchanged on the way to the pixel change the
// result.
D3DMATERIAL7 warm_material() {
    D3DMATERIAL7 material{};
    material.diffuse = {0.8f, 0.7f, 0.6f, 1};
    return material;
}

// Passes the diffuse colour and its alpha through stage 0 unchanged, with depth test and culling
// off, so the pixel shows what the vertex stage produced. Alpha needs its own two stage states,
// since the callers compare all four channels. The same writer is returned so that calls can be
// chained.
Dp2Writer& unlit(Dp2Writer& w) {
    return w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}})
        .texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
                               {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}})
        .viewport(0, 0, 16, 16);
}

// The mask has one bit per component, x being 1, y 2, z 4 and w 8: 7 writes x, y and z, and 0xA
// writes y and w.
constexpr DWORD r(DWORD n, DWORD mask = 0xF) { return dst(D3DSPR_TEMP, n, mask); }
constexpr DWORD rs(DWORD n, DWORD swz = kXyzw) { return src(D3DSPR_TEMP, n, swz); }
// With relative set, the register read is n plus the value in a0.x, so c(8, kXyzw, 0, true) with
// a0.x at 2 reads c10.
constexpr DWORD c(DWORD n, DWORD swz = kXyzw, DWORD modifier = D3DSPSM_NONE, bool relative = false) {
    return src(D3DSPR_CONST, n, swz, modifier, relative);
}
// Each repeats one component across all four, which gives the scalar instructions such as rcp and
// exp a single input, for example 4, -1 or 1.5 out of c3.
constexpr DWORD kX = swizzle(0, 0, 0, 0), kY = swizzle(1, 1, 1, 1), kZ = swizzle(2, 2, 2, 2);

// The constants every case reads.
const std::vector<float> kConstants = {
    0.1f, 0.2f, 0.3f, 0.4f,     // c0
    0.5f, 0.25f, 0.5f, 0.5f,    // c1
    0.2f, 0.1f, 0.05f, 0.3f,    // c2
    4, -1, 1.5f, 0.625f,        // c3
    1.25f, -0.25f, 2.5f, 3.75f, // c4
    0.5f, 0.5f, 0, 2,           // c5: a lit source
    -0.5f, 0.5f, 0, 2,          // c6: one facing away
    2.7f, -0.5f, 0, 0,          // c7: address values
};
// Matrix rows for the m-by-n instructions, each dotted with the source. With c0 the four-component
// products are 0.1, 0.1, 0.4 and 0.25; with three components the last two become 0 and 0.15. The
// third row reads w alone, which tells the two kinds apart.
const std::vector<float> kRows = {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 1, 0.25f, 0.25f, 0.25f, 0.25f};  // c10-c13

// Draws one point whose shader computes r0 (from the body) and shows it as the diffuse colour.
uint32_t run(const std::function<void(Writer&)>& body) {
    // The body comes first and leaves its result in r0; the two moves added after it write the
    // colour and the position. A body that writes nothing shows the initial r0.
    Writer code(D3DVS_VERSION(1, 1));
    body(code);
    code.op(D3DSIO_MOV, {dst(D3DSPR_ATTROUT, 0), rs(0)}).op(D3DSIO_MOV, {dst(D3DSPR_RASTOUT, D3DSRO_POSITION), src(D3DSPR_INPUT, 0)});
    Target t;
    Dp2Writer w;
    // Constants go in as two blocks, c0 to c7 and c10 to c13. The stream stride of 16 bytes
    // matches the single FLOAT4 register of the declaration.
    unlit(w)
        .create_vertex_shader(kShader, declaration({D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT4)}), code.code())
        .set_vertex_shader(kShader).vertex_shader_const(0, kConstants).vertex_shader_const(10, kRows)
        .set_stream_source_um(0, 16).draw_primitive(D3DPT_POINTLIST, 0, 1);
    // A clip-space position with w of 1: x and y of 0 map to (0 + 1) * 8 = 8 in the viewport, the
    // pixel read back below.
    const float v[4] = {0, 0, 0.5f, 1};
    // The ASSERT macros of gtest return without a value, so a function that returns a colour has
    // to use EXPECT. The vertex format here matches the 16 bytes of a vertex; the declaration
    // decides how they are read.
    EXPECT_EQ(t.r.execute(w.bytes(), v, 1, D3DFVF_XYZRHW), D3D_OK);
    return t.at(8, 8);
}

// Results are read back as a colour, so the expected values lie between 0 and 1. For lit, c5 has x
// 0.5, y 0.5 and power 2, giving 1, 0.5, 0.5 squared = 0.25, 1; c6 has a negative x, so both light
// terms are 0. For dst the result is 1, 0.2 * 0.25 = 0.05, z of the first source and w of the
// second. For logp the mantissa of 1.5 shows as 1, because the colour is clamped.
TEST(ReferenceVertexShaders, EveryInstructionComputesItsWorkedValue) {
    struct Case {
        const char* name;
        // Cases with a partial write mask load r0 from c2 first, so the components left alone show
        // c2's values: m3x2 writes x and y and must keep 0.05 and 0.3 in z and w.
        std::function<void(Writer&)> body;
        std::array<float, 4> expected;  // r, g, b, a
    } cases[] = {
        {"mov", [](Writer& w) { w.op(D3DSIO_MOV, {r(0), c(0)}); }, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"add", [](Writer& w) { w.op(D3DSIO_ADD, {r(0), c(0), c(1)}); }, {0.6f, 0.45f, 0.8f, 0.9f}},
        {"sub", [](Writer& w) { w.op(D3DSIO_SUB, {r(0), c(1), c(0)}); }, {0.4f, 0.05f, 0.2f, 0.1f}},
        {"mul", [](Writer& w) { w.op(D3DSIO_MUL, {r(0), c(0), c(1)}); }, {0.05f, 0.05f, 0.15f, 0.2f}},
        {"mad", [](Writer& w) { w.op(D3DSIO_MAD, {r(0), c(0), c(1), c(2)}); }, {0.25f, 0.15f, 0.2f, 0.5f}},
        {"dp3", [](Writer& w) { w.op(D3DSIO_DP3, {r(0), c(0), c(1)}); }, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"dp4", [](Writer& w) { w.op(D3DSIO_DP4, {r(0), c(0), c(1)}); }, {0.45f, 0.45f, 0.45f, 0.45f}},
        {"min", [](Writer& w) { w.op(D3DSIO_MIN, {r(0), c(0), c(1)}); }, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"max", [](Writer& w) { w.op(D3DSIO_MAX, {r(0), c(0), c(1)}); }, {0.5f, 0.25f, 0.5f, 0.5f}},
        {"slt", [](Writer& w) { w.op(D3DSIO_SLT, {r(0), c(2), c(0)}); }, {0, 1, 1, 1}},
        {"sge", [](Writer& w) { w.op(D3DSIO_SGE, {r(0), c(0), c(2)}); }, {0, 1, 1, 1}},
        {"rcp", [](Writer& w) { w.op(D3DSIO_RCP, {r(0), c(3, kX)}); }, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"rsq", [](Writer& w) { w.op(D3DSIO_RSQ, {r(0), c(3, kX)}); }, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"exp", [](Writer& w) { w.op(D3DSIO_EXP, {r(0), c(3, kY)}); }, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"log", [](Writer& w) { w.op(D3DSIO_LOG, {r(0), c(3, kZ)}); }, {0.585f, 0.585f, 0.585f, 0.585f}},
        {"expp", [](Writer& w) { w.op(D3DSIO_EXPP, {r(0), c(3, kY)}); }, {0.5f, 0, 0.5f, 1}},
        {"logp", [](Writer& w) { w.op(D3DSIO_LOGP, {r(0), c(3, kZ)}); }, {0, 1, 0.585f, 1}},
        {"frc", [](Writer& w) { w.op(D3DSIO_FRC, {r(0), c(4)}); }, {0.25f, 0.75f, 0.5f, 0.75f}},
        {"lit, lit side", [](Writer& w) { w.op(D3DSIO_LIT, {r(0), c(5)}); }, {1, 0.5f, 0.25f, 1}},
        {"lit, far side", [](Writer& w) { w.op(D3DSIO_LIT, {r(0), c(6)}); }, {1, 0, 0, 1}},
        {"dst", [](Writer& w) { w.op(D3DSIO_DST, {r(0), c(0), c(1)}); }, {1, 0.05f, 0.3f, 0.5f}},
        {"m4x4", [](Writer& w) { w.op(D3DSIO_M4x4, {r(0), c(0), c(10)}); }, {0.1f, 0.1f, 0.4f, 0.25f}},
        {"m4x3", [](Writer& w) { w.op(D3DSIO_MOV, {r(0), c(2)}).op(D3DSIO_M4x3, {r(0, 7), c(0), c(10)}); }, {0.1f, 0.1f, 0.4f, 0.3f}},
        {"m3x4", [](Writer& w) { w.op(D3DSIO_M3x4, {r(0), c(0), c(10)}); }, {0.1f, 0.1f, 0, 0.15f}},
        {"m3x3", [](Writer& w) { w.op(D3DSIO_MOV, {r(0), c(2)}).op(D3DSIO_M3x3, {r(0, 7), c(0), c(10)}); }, {0.1f, 0.1f, 0, 0.3f}},
        {"m3x2", [](Writer& w) { w.op(D3DSIO_MOV, {r(0), c(2)}).op(D3DSIO_M3x2, {r(0, 3), c(0), c(10)}); }, {0.1f, 0.1f, 0.05f, 0.3f}},
        {"swizzle and negate", [](Writer& w) { w.op(D3DSIO_MOV, {r(0), c(6, swizzle(0, 0, 2, 1), D3DSPSM_NEG)}); }, {0.5f, 0.5f, 0, 0}},
        {"write mask", [](Writer& w) { w.op(D3DSIO_MOV, {r(0), c(2)}).op(D3DSIO_MOV, {r(0, 0xA), c(0)}); }, {0.2f, 0.2f, 0.05f, 0.4f}},
        {"temporaries start at zero", [](Writer&) {}, {0, 0, 0, 0}},
        // a0.x takes the floor of 2.7; c[a0.x + 8] is c10, where rounding would give c11.
        {"relative constant",
         [](Writer& w) { w.op(D3DSIO_MOV, {dst(D3DSPR_ADDR, 0, 1), c(7, kX)}).op(D3DSIO_MOV, {r(0), c(8, kXyzw, 0, true)}); },
         {1, 0, 0, 0}},
        {"relative constant, negative index",
         [](Writer& w) { w.op(D3DSIO_MOV, {dst(D3DSPR_ADDR, 0, 1), c(7, kY)}).op(D3DSIO_MOV, {r(0), c(12, kXyzw, 0, true)}); },
         {0, 0.5f, 0, 0}},
        {"relative constant past the file reads zero",
         [](Writer& w) {
             // Here a0.x is 2, so the read goes to c97, beyond the last register c95. r0 holds c2
             // beforehand, so zeros in the result come from the read and not from r0's initial
             // value.
             w.op(D3DSIO_MOV, {r(0), c(2)}).op(D3DSIO_MOV, {dst(D3DSPR_ADDR, 0, 1), c(7, kX)}).op(D3DSIO_MOV, {r(0), c(95, kXyzw, 0, true)});
         },
         {0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        expect_colour(run(k.body), k.expected);
    }
}

// A declaration without code feeds the fixed-function path: position, normal, diffuse and texture
// coordinates from two streams (the second a vertex buffer) draw what the same interleaved FVF vertices
// draw, to the bit; the same transform written as a shader draws the same pixels.
TEST(ReferenceVertexShaders, ADeclarationFeedsTheFixedFunctionPathAndAShaderCanDoItsWork) {
    // The member order is the one the vertex format prescribes: position, normal, diffuse, then
    // texture coordinates, 36 bytes in all.
    struct Interleaved {
        float x, y, z, nx, ny, nz;
        DWORD diffuse;
        float u, v;
    } fvf_vertices[3] = {{-0.8f, 0.9f, 0.4f, 0, 0, -1, 0xFFFF0000, 0, 0},
                         {0.9f, 0.6f, 0.5f, 0, 0.6f, -0.8f, 0xFF00FF00, 1, 0},
                         {-0.5f, -0.9f, 0.6f, 0.6f, 0, -0.8f, 0xFF0000FF, 0, 1}};
    constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | (1 << D3DFVF_TEXCOUNT_SHIFT);
    // The last column is 0, 0, 0, 1, so w stays 1 and no perspective enters. The translation sits
    // in the last row, as for a row vector times a matrix: the first vertex gets x = -0.8 * 0.9 -
    // 0.9 * 0.1 + 0.05 = -0.76.
    const D3DMATRIX world{{{0.9f, 0.1f, 0, 0}, {-0.1f, 0.9f, 0, 0}, {0, 0, 1, 0}, {0.05f, 0, 0.2f, 1}}};
    std::vector<uint32_t> texels = {0xFFFFFFFF, 0xFF808080, 0xFF404040, 0xFFC0C0C0};
    reference::Texture texture;
    // The level refers to the memory of texels, which therefore has to outlive the draws below.
    texture.levels.push_back({reference::Format::A8R8G8B8, 2, 2, 8, reinterpret_cast<uint8_t*>(texels.data())});
    const D3DLIGHT7 light = white_light();
    const D3DMATERIAL7 material = warm_material();
    // All draws of this test share these states, so pictures can differ only through the way
    // vertices are supplied or transformed. Texture handle 1 must match the bind_texture calls.
    auto states = [&](Dp2Writer& w, bool lighting) {
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_LIGHTING, {.dwState = lighting}}})
            .texture_stage_states({{0, D3DTSS_TEXTUREMAP, 1}, {0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}})
            .set_transform(D3DTRANSFORMSTATE_WORLD, world).set_material(material).set_light(0, D3DHAL_SETLIGHT_DATA, &light)
            .set_light(0, D3DHAL_SETLIGHT_ENABLE).viewport(0, 0, 16, 16);
    };
    for (const bool lighting : {false, true}) {
        SCOPED_TRACE(lighting ? "lit" : "unlit");
        Target expected;
        expected.r.bind_texture(1, texture);
        Dp2Writer plain;
        states(plain, lighting);
        plain.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
        ASSERT_EQ(expected.r.execute(plain.bytes(), fvf_vertices, 3, kFvf), D3D_OK);

        // Stream 0: position, normal and colour; stream 1: the texture coordinates, after a skipped word.
        struct Stream0 {
            // Seven 4-byte fields make 28 bytes, used both as the stride of stream 0 and as the
            // vertex size given to execute.
            float x, y, z, nx, ny, nz;
            DWORD diffuse;
        } s0[3];
        float s1[3][3];
        for (int i = 0; i < 3; ++i) {
            const Interleaved& f = fvf_vertices[i];
            s0[i] = {f.x, f.y, f.z, f.nx, f.ny, f.nz, f.diffuse};
            // The -7 fills the word the declaration skips. Reading it as a coordinate would shift
            // the texture and break the comparison.
            s1[i][0] = -7, s1[i][1] = f.u, s1[i][2] = f.v;
        }
        Target declared;
        declared.r.bind_texture(1, texture);
        declared.r.bind_vertex_buffer(9, s1, sizeof s1);
        Dp2Writer w;
        states(w, lighting);
        // The empty code is what selects the fixed-function path. The declaration then has to name
        // registers by their fixed meaning, such as D3DVSDE_NORMAL.
        w.create_vertex_shader(kShader,
                               declaration({D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3),
                                            D3DVSD_REG(D3DVSDE_NORMAL, D3DVSDT_FLOAT3), D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR),
                                            D3DVSD_STREAM(1), D3DVSD_SKIP(1), D3DVSD_REG(D3DVSDE_TEXCOORD0, D3DVSDT_FLOAT2)}),
                               {})
            .set_vertex_shader(kShader).set_stream_source_um(0, sizeof(Stream0)).set_stream_source(1, 9, 12)
            .draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
        // The format leaves out the texture coordinates, since they come from buffer 9 through
        // stream 1, whose stride of 12 is the three floats of an s1 row.
        ASSERT_EQ(declared.r.execute(w.bytes(), s0, 3, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE), D3D_OK);
        EXPECT_EQ(declared.pixels, expected.pixels);
        // Equal pictures prove little if both are blank or full. These two checks require some
        // untouched pixels and, with fewer than 200 of 256 untouched, at least 57 drawn ones.
        EXPECT_GT(std::count(expected.pixels.begin(), expected.pixels.end(), 0u), 0);
        EXPECT_LT(std::count(expected.pixels.begin(), expected.pixels.end(), 0u), 200);
        // The shader below has no lighting code, so it can only be compared with the unlit
        // picture.
        if (lighting) continue;

        // The unlit draw again, by code: the world matrix's columns as c0-c3, the texture coordinates and
        // colour moved through.
        Writer code(D3DVS_VERSION(1, 1));
        // m4x4 dots the position with c0 to c3 in turn. The position is declared as three floats,
        // so w is filled in as 1 and picks up the translation held in each constant's last
        // component.
        code.op(D3DSIO_M4x4, {dst(D3DSPR_RASTOUT, D3DSRO_POSITION), src(D3DSPR_INPUT, 0), c(0)})
            .op(D3DSIO_MOV, {dst(D3DSPR_ATTROUT, 0), src(D3DSPR_INPUT, 5)})
            .op(D3DSIO_MOV, {dst(D3DSPR_TEXCRDOUT, 0), src(D3DSPR_INPUT, 7)});
        // The declaration loads the constants when the shader is set.
        auto decl = declaration({D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_SKIP(3), D3DVSD_REG(5, D3DVSDT_D3DCOLOR),
                                 D3DVSD_STREAM(1), D3DVSD_SKIP(1), D3DVSD_REG(7, D3DVSDT_FLOAT2), D3DVSD_CONST(0, 4)});
        // The end token comes off because the 16 values of the four constants must follow directly
        // after the D3DVSD_CONST token; it goes back on after the loop.
        decl.pop_back();
        // Columns run in the outer loop, so each constant receives one column of the matrix: c0
        // becomes 0.9, -0.1, 0, 0.05.
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row) {
                DWORD d;
                // Copies the float's bits into the token; an assignment would convert 0.9 to the
                // integer 0.
                std::memcpy(&d, &world.m[row][col], 4);
                decl.push_back(d);
            }
        decl.push_back(D3DVSD_END);
        Target programmed;
        programmed.r.bind_texture(1, texture);
        programmed.r.bind_vertex_buffer(9, s1, sizeof s1);
        Dp2Writer p;
        states(p, false);
        p.create_vertex_shader(kShader + 2, decl, code.code()).set_vertex_shader(kShader + 2).set_stream_source_um(0, sizeof(Stream0))
            .set_stream_source(1, 9, 12).draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
        ASSERT_EQ(programmed.r.execute(p.bytes(), s0, 3, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE), D3D_OK);
        // An exact match requires the shader's arithmetic to give the same result as the
        // fixed-function transform, not merely a close one.
        EXPECT_EQ(programmed.pixels, expected.pixels);
    }
}

// Code or declarations the reference would not run are refused where they are created; a shader that
// was not created cannot be set; a vertex a stream has no data for stops the draw.
TEST(ReferenceVertexShaders, RefuseWhatTheyCannotRun) {
    // This declaration is valid, so the cases that pair it with code can be refused only for the
    // code.
    const auto position = declaration({D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT4)});
    const DWORD opos = dst(D3DSPR_RASTOUT, D3DSRO_POSITION), v0 = src(D3DSPR_INPUT, 0);
    struct Case {
        const char* name;
        // An empty code is valid in itself, which leaves the declaration as the cause in the later
        // cases. The comment case claims 5 words where 2 follow. The constants case brings the
        // full 8 values for two registers, so only the range, c95 and c96, is out of bounds.
        std::vector<DWORD> declaration, code;
    } cases[] = {
        {"pixel-shader version", position, Writer(D3DPS_VERSION(1, 1)).op(D3DSIO_MOV, {opos, v0}).code()},
        {"version 2", position, Writer(D3DVS_VERSION(2, 0)).op(D3DSIO_MOV, {opos, v0}).code()},
        {"pixel-shader opcode", position, Writer(D3DVS_VERSION(1, 1)).op(D3DSIO_TEX, {dst(D3DSPR_TEMP, 0)}).code()},
        {"a source missing", position, Writer(D3DVS_VERSION(1, 1)).op(D3DSIO_ADD, {opos, v0}).code()},
        {"temporary 12", position, Writer(D3DVS_VERSION(1, 1)).op(D3DSIO_MOV, {opos, src(D3DSPR_TEMP, 12)}).code()},
        {"constant 96", position, Writer(D3DVS_VERSION(1, 1)).op(D3DSIO_MOV, {opos, c(96)}).code()},
        {"texture output 8", position, Writer(D3DVS_VERSION(1, 1)).op(D3DSIO_MOV, {dst(D3DSPR_TEXCRDOUT, 8), v0}).code()},
        {"address register by add", position, Writer(D3DVS_VERSION(1, 1)).op(D3DSIO_ADD, {dst(D3DSPR_ADDR, 0, 1), v0, v0}).code()},
        {"relative input", position, Writer(D3DVS_VERSION(1, 1)).op(D3DSIO_MOV, {opos, src(D3DSPR_INPUT, 0, kXyzw, 0, true)}).code()},
        {"empty write mask", position, Writer(D3DVS_VERSION(1, 1)).op(D3DSIO_MOV, {dst(D3DSPR_TEMP, 0, 0), v0}).code()},
        {"no end token", position, [] {
             auto c = Writer(D3DVS_VERSION(1, 1)).op(D3DSIO_MOV, {opos, v0}).code();
             c.pop_back();
             return c;
         }()},
        {"comment past the code", position, {D3DVS_VERSION(1, 1), D3DSIO_COMMENT | 5u << 16, 0, D3DSIO_END}},
        {"declaration register 17", declaration({D3DVSD_STREAM(0), D3DVSD_REG(17, D3DVSDT_FLOAT4)}), {}},
        {"declaration data type 8", declaration({D3DVSD_STREAM(0), D3DVSD_REG(0, 8)}), {}},
        {"declaration constants past c95", declaration({D3DVSD_CONST(95, 2), 0, 0, 0, 0, 0, 0, 0, 0}), {}},
        {"declaration without its end", {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT4)}, {}},
        {"tessellator", declaration({D3DVSD_TOKEN_TESSELLATOR << 29}), {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Target t;
        Dp2Writer w;
        unlit(w);
        // The length before the create command is added is that command's offset. It is above
        // zero, so an offset left at its initial 0 would fail the check below.
        const size_t at = w.bytes().size();
        w.create_vertex_shader(kShader, k.declaration, k.code);
        DWORD offset = 0;
        // No vertices are passed, as the buffer holds no draw.
        EXPECT_EQ(t.r.execute(w.bytes(), nullptr, 0, D3DFVF_XYZRHW, &offset), D3DERR_INVALIDCALL);
        EXPECT_EQ(offset, at);
    }
    {
        SCOPED_TRACE("even handle");
        Target t;
        Dp2Writer w;
        // The declaration is the valid one from above, so the handle is the only thing left to
        // refuse.
        w.create_vertex_shader(2, position, {});
        EXPECT_EQ(t.r.execute(w.bytes(), nullptr, 0, D3DFVF_XYZRHW), D3DERR_INVALIDCALL);
    }
    {
        SCOPED_TRACE("set without create, or after delete");
        Target t;
        Dp2Writer w;
        w.set_vertex_shader(kShader);
        EXPECT_EQ(t.r.execute(w.bytes(), nullptr, 0, D3DFVF_XYZRHW), D3DERR_INVALIDCALL);
        Dp2Writer d;
        // The same rasterizer is used again; the failed set before has created nothing, so the
        // handle is free for this create.
        d.create_vertex_shader(kShader, position, {}).delete_vertex_shader(kShader).set_vertex_shader(kShader);
        EXPECT_EQ(t.r.execute(d.bytes(), nullptr, 0, D3DFVF_XYZRHW), D3DERR_INVALIDCALL);
    }
    // These declarations are accepted when created and set. The missing data shows only when the
    // draw fetches a vertex, and the error is then D3DERR_COMMAND_UNPARSED instead of
    // D3DERR_INVALIDCALL.
    struct Draw {
        const char* name;
        std::vector<DWORD> declaration;
        // Stream 0 and the buffer behind stream 1 each hold one 16-byte vertex, so a first vertex
        // of 1 would start at byte 16, just past the end. Stream 2 is never given a source.
        DWORD first, count;
    } draws[] = {
        {"past the call's vertices", position, 1, 1},
        {"a stream with no buffer", declaration({D3DVSD_STREAM(2), D3DVSD_REG(0, D3DVSDT_FLOAT4)}), 0, 1},
        {"past the buffer", declaration({D3DVSD_STREAM(1), D3DVSD_REG(0, D3DVSDT_FLOAT4)}), 1, 1},
    };
    for (const Draw& d : draws) {
        SCOPED_TRACE(d.name);
        Target t;
        const float buffer[4] = {0, 0, 0.5f, 1};
        t.r.bind_vertex_buffer(9, buffer, sizeof buffer);
        Dp2Writer w;
        unlit(w).create_vertex_shader(kShader, d.declaration, {}).set_vertex_shader(kShader).set_stream_source_um(0, 16)
            .set_stream_source(1, 9, 16);
        // Taken after the setup commands and before the draw, so the offset check also shows that
        // all the setup was accepted.
        const size_t at = w.bytes().size();
        w.draw_primitive(D3DPT_POINTLIST, d.first, d.count);
        DWORD offset = 0;
        EXPECT_EQ(t.r.execute(w.bytes(), buffer, 1, D3DFVF_XYZRHW, &offset), D3DERR_COMMAND_UNPARSED);
        EXPECT_EQ(offset, at);
    }
}

// The command walker adds an entry's stated sizes in 64 bits: sizes whose 32-bit sum wraps to a small
// length are refused, not read.
TEST(ReferenceVertexShaders, SizesWhoseSumWrapsAreRefused) {
    Target t;
    Dp2Writer w;
    // The entry is a handle, a declaration size and a code size, then 8 bytes of data. 0xFFFFFFF8
    // + 0x10 wraps to 8 in 32 bits, and with the 12 bytes of header that is 20, exactly the
    // entry's length. A 32-bit sum would therefore look right.
    const DWORD entry[5] = {kShader, 0xFFFFFFF8, 0x10, D3DVSD_END, D3DVSD_END};
    w.command(D3DDP2OP_CREATEVERTEXSHADER, 1, entry, sizeof entry);
    // Starts at 1 so that the 0 expected below must have been written by execute.
    DWORD offset = 1;
    EXPECT_EQ(t.r.execute(w.bytes(), nullptr, 0, D3DFVF_XYZRHW, &offset), D3DERR_COMMAND_UNPARSED);
    EXPECT_EQ(offset, 0u);
}

// Tweening: with D3DVBF_TWEENING the fixed-function path takes the position and normal the tween factor
// of the way to the declaration's second ones; a lit triangle tweened half-way draws what its midpoint
// vertices draw, and without the blend state the first position alone is drawn.
TEST(ReferenceVertexShaders, TweeningMovesThePositionAndNormalByTheTweenFactor) {
    struct Lit {
        float x, y, z, nx, ny, nz;
    } middle[3] = {{-0.8f, 0.9f, 0.4f, 0, 0, -1}, {0.9f, 0.6f, 0.5f, 0, 0.6f, -0.8f}, {-0.5f, -0.9f, 0.6f, 0.6f, 0, -0.8f}};
    // Two positions and two normals, 48 bytes, in the order the declaration lists its registers.
    struct Tween {
        float x, y, z, nx, ny, nz, x2, y2, z2, nx2, ny2, nz2;
    } tween[3];
    // Each pair averages to the middle vertex: for the second vertex x runs from 0.65 to 1.15
    // around 0.9, and the normal's y from 0.1 to 1.1 around 0.6.
    for (int i = 0; i < 3; ++i) {
        const Lit& m = middle[i];
        // The first position a quarter across, the second mirrored about the middle.
        tween[i] = {m.x - 0.25f, m.y, m.z, m.nx, m.ny - 0.5f, m.nz, m.x + 0.25f, m.y, m.z, m.nx, m.ny + 0.5f, m.nz};
    }
    const D3DLIGHT7 light = white_light();
    const D3DMATERIAL7 material = warm_material();
    // Lit shading makes the normals visible in the colours, so a normal that is not tweened
    // changes the picture even where the position is right.
    auto states = [&](Dp2Writer& w) {
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}}})
            .texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE}})
            .set_material(material).set_light(0, D3DHAL_SETLIGHT_DATA, &light).set_light(0, D3DHAL_SETLIGHT_ENABLE)
            .viewport(0, 0, 16, 16);
    };
    Target expected;
    Dp2Writer plain;
    states(plain);
    plain.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    ASSERT_EQ(expected.r.execute(plain.bytes(), middle, 3, D3DFVF_XYZ | D3DFVF_NORMAL), D3D_OK);
    EXPECT_LT(std::count(expected.pixels.begin(), expected.pixels.end(), 0u), 200);
    // Both runs set the same tween factor, declaration and vertices; only the blend state differs,
    // so it alone must account for the different pictures.
    for (const bool tweening : {true, false}) {
        SCOPED_TRACE(tweening ? "tweened" : "not tweened");
        Target t;
        Dp2Writer w;
        states(w);
        w.render_state(D3DRS_VERTEXBLEND, tweening ? D3DVBF_TWEENING : 0).render_state(D3DRS_TWEENFACTOR, 0x3F000000)  // 0.5f
            .create_vertex_shader(kShader,
                                  declaration({D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3),
                                               D3DVSD_REG(D3DVSDE_NORMAL, D3DVSDT_FLOAT3), D3DVSD_REG(D3DVSDE_POSITION2, D3DVSDT_FLOAT3),
                                               D3DVSD_REG(D3DVSDE_NORMAL2, D3DVSDT_FLOAT3)}),
                                  {})
            .set_vertex_shader(kShader).set_stream_source_um(0, sizeof(Tween)).draw_primitive(D3DPT_TRIANGLELIST, 0, 1);
        // The call's vertex format only sizes the vertices: 48 bytes.
        constexpr DWORD kSize48 = D3DFVF_XYZ | D3DFVF_NORMAL | (2 << D3DFVF_TEXCOUNT_SHIFT) | D3DFVF_TEXCOORDSIZE(1, 0) | D3DFVF_TEXCOORDSIZE(1, 1);
        // Position and normal take 24 bytes and the two texture coordinate sets 12 each, which
        // equals sizeof(Tween), the stride of stream 0.
        ASSERT_EQ(t.r.execute(w.bytes(), tween, 3, kSize48), D3D_OK);
        // Without tweening the triangle keeps its first position, 0.25 to the left of the middle
        // one, which is two pixels in a 16-pixel viewport.
        if (tweening) EXPECT_EQ(t.pixels, expected.pixels);
        else EXPECT_NE(t.pixels, expected.pixels);
    }
}

}  // namespace
