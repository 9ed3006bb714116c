// Declared vertex shaders: the declaration's rules (streams, skips, registers, the FVF code that
// equals it, constants), selection and deletion, the constant store, and declared streams drawn
// through the transform unit against the reference's own reading of the declaration.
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

// Runs the device with interface version 8, the one that keeps a vertex constant store. The
// version is set between the base set-up and start_d3d, so that the context is started with it.
class Direct3DVertexShaders : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        interface_version_ = 8;
        ASSERT_TRUE(start_d3d(32, 64, 48, 0));
    }
    // Handles of declared shaders are odd and their table index is half the handle, rounded down:
    // 1, 3 and 5 are entries 0, 1 and 2.
    const D3DVERTEXSHADER& object(DWORD h) const {
        EXPECT_LT(h / 2, ctx()->cVertexShaders);
        return ctx()->pVertexShaders[h / 2];
    }
};

constexpr DWORD kStream0 = D3DVSD_STREAM(0), kStream1 = D3DVSD_STREAM(1);
// Position is register 0 with three words and the diffuse colour register 5 with one, which is how
// the tables below refer to them.
constexpr DWORD kPos3 = D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3), kColour = D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR);

// Each declaration's elements, streams and equivalent FVF code.
TEST_F(Direct3DVertexShaders, DeclarationsFollowTheirRules) {
    // Offsets and sizes count dwords, not bytes: a colour behind a three-float position is at 3
    // with size 1. A stream of -1 marks a register the driver does not read.
    struct Element {
        ULONG reg;
        LONG stream;
        ULONG offset, size;
    };
    // The element lists name only the registers a row is about. After a skip of three the colour
    // moves from 3 to 6. In the extension row the first two colour tokens are swallowed and the
    // third declares the colour, still at 3. The second position and normal show up in the tween
    // word and not in the FVF code.
    const struct Case {
        const char* name;
        std::vector<DWORD> decl;
        DWORD fvf;
        ULONG streams, tween;
        std::vector<Element> elements;
    } cases[] = {
        {"position and colour", {kStream0, kPos3, kColour, D3DVSD_END}, D3DFVF_XYZ | D3DFVF_DIFFUSE, 1, 0, {{0, 0, 0, 3}, {5, 0, 3, 1}}},
        {"a skip of three words", {kStream0, kPos3, D3DVSD_SKIP(3), kColour, D3DVSD_END}, D3DFVF_XYZ | D3DFVF_DIFFUSE, 1, 0,
         {{5, 0, 6, 1}}},
        {"a selector after an empty one takes its slot", {kStream0, kStream1, kPos3, D3DVSD_END}, D3DFVF_XYZ, 1, 0, {{0, 0, 0, 3}}},
        {"two streams", {kStream0, kPos3, kStream1, kColour, D3DVSD_END}, D3DFVF_XYZ | D3DFVF_DIFFUSE, 2, 0, {{0, 0, 0, 3}, {5, 1, 0, 1}}},
        {"two blend weights", {kStream0, kPos3, D3DVSD_REG(D3DVSDE_BLENDWEIGHT, D3DVSDT_FLOAT2), D3DVSD_END}, D3DFVF_XYZB2, 1, 0,
         {{1, 0, 3, 2}}},
        {"coordinate sets, one of three", {kStream0, kPos3, D3DVSD_REG(7, D3DVSDT_FLOAT2), D3DVSD_REG(8, D3DVSDT_FLOAT3), D3DVSD_END},
         D3DFVF_XYZ | 2 << D3DFVF_TEXCOUNT_SHIFT | D3DFVF_TEXCOORDSIZE(1, 1), 1, 0, {{7, 0, 3, 2}, {8, 0, 5, 3}}},
        // Elements the fixed-function path does not read still take their room in the stream.
        {"an unread register", {kStream0, kPos3, D3DVSD_REG(D3DVSDE_PSIZE, D3DVSDT_FLOAT1), kColour, D3DVSD_END},
         D3DFVF_XYZ | D3DFVF_DIFFUSE, 1, 0, {{4, -1, 0, 0}, {5, 0, 4, 1}}},
        {"a tessellator token", {kStream0, kPos3, 0x60000000, kColour, D3DVSD_END}, D3DFVF_XYZ | D3DFVF_DIFFUSE, 1, 0, {{5, 0, 3, 1}}},
        {"an extension's words skipped", {kStream0, kPos3, 0xA2000000, kColour, kColour, kColour, D3DVSD_END}, D3DFVF_XYZ | D3DFVF_DIFFUSE, 1,
         0, {{5, 0, 3, 1}}},
        {"no end token", {kStream0, kPos3}, D3DFVF_XYZ, 1, 0, {{0, 0, 0, 3}}},
        {"second position and normal", {kStream0, kPos3, D3DVSD_REG(D3DVSDE_NORMAL, D3DVSDT_FLOAT3), D3DVSD_REG(15, D3DVSDT_FLOAT3),
                                        D3DVSD_REG(16, D3DVSDT_FLOAT3), D3DVSD_END},
         D3DFVF_XYZ | D3DFVF_NORMAL, 1, 5, {{15, 0, 6, 3}, {16, 0, 9, 3}}},
    };
    DWORD h = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w;
        w.create_vertex_shader(h, c.decl, {});
        // The buffer holds no primitive; it is sent only so that the driver parses the create
        // command.
        ASSERT_EQ(draw(w).ddrval, D3D_OK);
        const D3DVERTEXSHADER& vs = object(h);
        EXPECT_EQ(vs.dwFVF, c.fvf);
        EXPECT_EQ(vs.cStreams, c.streams);
        EXPECT_EQ(vs.ulTween, c.tween);
        for (const Element& e : c.elements) {
            SCOPED_TRACE(e.reg);
            EXPECT_EQ(vs.aElem[e.reg].iStream, e.stream);
            // An unread register has no offset or size to compare.
            if (e.stream >= 0) {
                EXPECT_EQ(vs.aElem[e.reg].ulOffset, e.offset);
                EXPECT_EQ(vs.aElem[e.reg].ulSize, e.size);
            }
        }
        // Steps by two to keep the handle odd; shaders of earlier rows stay in the table.
        h += 2;
    }
}

// Copies the floats' bits, not their values, as a declaration carries its constants as raw words:
// 7.0f becomes 0x40E00000.
std::vector<DWORD> words(const std::vector<float>& f) {
    std::vector<DWORD> w(f.size());
    std::memcpy(w.data(), f.data(), 4 * f.size());
    return w;
}

// The store takes registers 0-95 only; a declaration's constants are loaded when it is selected; an
// interface before 8 keeps no store; a cut command is refused.
TEST_F(Direct3DVertexShaders, ConstantsStayInsideTheirStore) {
    // Ten registers of four floats, numbered 1 to 40, so a value tells which input float landed in
    // a place.
    std::vector<float> ten(40);
    for (size_t i = 0; i < ten.size(); ++i) ten[i] = float(i + 1);
    Dp2Writer w;
    // Registers 90 to 99 are asked for and 90 to 95 kept, which is 24 floats, so the last float of
    // register 95 is 24. The second command lies wholly outside and stores nothing. The cull mode
    // behind them shows that neither stopped the parser.
    w.vertex_shader_const(90, ten).vertex_shader_const(96, ten).render_state(D3DRS_CULLMODE, D3DCULL_CW);
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    // The pointer is used again after the draws below, so these checks need the store to stay
    // where it is.
    const float* store = ctx()->pfVsConst;
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store[4 * 90], 1.0f);
    EXPECT_EQ(store[4 * 95 + 3], 24.0f);
    EXPECT_EQ(ctx()->aulRS[D3DRS_CULLMODE], DWORD(D3DCULL_CW)) << "the command after the constants ran";

    // Two ranges, the second cut at register 95; loaded only when the shader is selected.
    std::vector<DWORD> decl = {kStream0, kPos3, D3DVSD_CONST(4, 2)};
    for (DWORD v : words({7, 7, 7, 7, 8, 8, 8, 8})) decl.push_back(v);
    // Register 95 takes the 9s, and the 10s meant for register 96 are dropped.
    decl.push_back(D3DVSD_CONST(95, 2));
    for (DWORD v : words({9, 9, 9, 9, 10, 10, 10, 10})) decl.push_back(v);
    decl.push_back(D3DVSD_END);
    Dp2Writer c;
    c.create_vertex_shader(3, decl, {});
    ASSERT_EQ(draw(c).ddrval, D3D_OK);
    EXPECT_EQ(object(3).cRanges, 2u);
    // Register 4 was not touched by the first commands, so a zero here shows that creating the
    // shader loads nothing.
    EXPECT_EQ(store[4 * 4], 0.0f);
    Dp2Writer s;
    s.set_vertex_shader(3);
    ASSERT_EQ(draw(s).ddrval, D3D_OK);
    EXPECT_EQ(store[4 * 4], 7.0f);
    EXPECT_EQ(store[4 * 5 + 2], 8.0f);
    // This place held 22 from the first command, so selection also overwrites constants set
    // earlier.
    EXPECT_EQ(store[4 * 95 + 1], 9.0f);

    // Constants that run past the declaration's end are not read.
    Dp2Writer cut;
    // Two registers need eight words and only four follow the token.
    cut.create_vertex_shader(5, {kStream0, kPos3, D3DVSD_CONST(0, 2), 0, 0, 0, 0}, {});
    EXPECT_EQ(draw(cut).ddrval, D3DERR_INVALIDCALL);

    // A command whose registers run past the buffer is refused.
    Dp2Writer big;
    // Takes one dword off the end of a valid buffer, so the command claims ten registers while its
    // last float is cut away. The call is built by hand because the shortened bytes are no longer
    // a writer's.
    big.vertex_shader_const(0, ten);
    std::vector<BYTE> bytes = big.bytes();
    bytes.resize(bytes.size() - 4);
    plat::dx::Dp2Call call;
    call.commands = &bytes;
    EXPECT_NE(dd_->draw_primitives2(context_, call).ddrval, D3D_OK);
}

// Leaves the interface version as the fixture has it; that is the only difference from the set-up
// of the class above.
class Direct3DOlderInterface : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d(32, 64, 48, 0));
    }
};

TEST_F(Direct3DOlderInterface, KeepsNoVertexShaderConstants) {
    Dp2Writer w;
    w.vertex_shader_const(0, {1, 2, 3, 4});
    // The command still succeeds without a store, so a buffer that contains it is not rejected.
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->pfVsConst, nullptr);
}

// Selection, deletion and the tween switch.
TEST_F(Direct3DVertexShaders, SelectionAndDeletionFollowTheirRules) {
    // Register 15 is the second position, which is what makes a declaration a tweened one.
    const std::vector<DWORD> tween = {kStream0, kPos3, D3DVSD_REG(15, D3DVSDT_FLOAT3), D3DVSD_END};
    Dp2Writer w;
    w.create_vertex_shader(1, {kStream0, kPos3, kColour, D3DVSD_END}, {}).create_vertex_shader(3, tween, {});
    // An entry with code is the runtime's to run: no object.
    w.create_vertex_shader(5, {kStream0, kPos3, D3DVSD_END}, {0xFFFE0101, 0x0000FFFF});
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    // The steps form one sequence, so their order matters: each starts from the shader and tween
    // state the previous one left. A refused step must leave both alone, as when selecting 5 fails
    // and 1 stays current. Deleting the current shader leaves 0 selected.
    const struct Step {
        const char* name;
        std::function<void(Dp2Writer&)> f;
        HRESULT hr;
        DWORD current, tween;
    } steps[] = {
        {"declared", [](Dp2Writer& s) { s.set_vertex_shader(1); }, D3D_OK, 1, 0},
        {"tweened turns tweening on", [](Dp2Writer& s) { s.set_vertex_shader(3); }, D3D_OK, 3, 1},
        {"an FVF code keeps it", [](Dp2Writer& s) { s.set_vertex_shader(D3DFVF_XYZ | D3DFVF_DIFFUSE); }, D3D_OK, D3DFVF_XYZ | D3DFVF_DIFFUSE, 1},
        {"a plain declaration turns it off", [](Dp2Writer& s) { s.set_vertex_shader(1); }, D3D_OK, 1, 0},
        {"a shader with code has no object", [](Dp2Writer& s) { s.set_vertex_shader(5); }, D3DERR_INVALIDCALL, 1, 0},
        {"an unknown one", [](Dp2Writer& s) { s.set_vertex_shader(41); }, D3DERR_INVALIDCALL, 1, 0},
        {"the last entry wins", [](Dp2Writer& s) { s.set_vertex_shader(3).set_vertex_shader(1); }, D3D_OK, 1, 0},
        {"deleting the current one", [](Dp2Writer& s) { s.delete_vertex_shader(1); }, D3D_OK, 0, 0},
        {"deleting it again", [](Dp2Writer& s) { s.delete_vertex_shader(1); }, E_INVALIDARG, 0, 0},
        {"deleting an FVF code", [](Dp2Writer& s) { s.delete_vertex_shader(D3DFVF_XYZ); }, D3D_OK, 0, 0},
        {"a deleted one cannot be selected", [](Dp2Writer& s) { s.set_vertex_shader(1); }, D3DERR_INVALIDCALL, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Each step gets its own buffer, so the result code and the state read afterwards belong
        // to that step alone.
        Dp2Writer c;
        s.f(c);
        EXPECT_EQ(draw(c).ddrval, s.hr);
        EXPECT_EQ(ctx()->dwVertexShader, s.current);
        // Only bit 0 is the switch; the word can carry more, such as the 5 of a declaration with a
        // second position and normal.
        EXPECT_EQ(ctx()->ulTween & 1, s.tween);
    }
}

// Declared streams drawn through the transform unit land where the reference puts them: one stream in
// another order than the FVF's, two streams (one a vertex buffer), and a skipped word.
TEST_F(Direct3DVertexShaders, DeclaredStreamsMatchTheReference) {
    // The colour stands first, opposite to the FVF order, so a reader that ignored the declaration
    // would take the colour for x.
    struct V {
        DWORD c;
        float x, y, z;
    };
    const std::vector<V> v = {{0xFFFF0000, -1, -0.8f, 0}, {0xFF00FF00, 1.2f, -0.5f, 0.5f}, {0xFF0000FF, -0.2f, 1, -0.5f},
                              {0xFFFFFF00, 0.8f, 0.9f, 0.2f}};
    // These differ from the colours inside V, so the picture shows which stream the colour was
    // read from.
    const std::vector<DWORD> colours = {0xFF20C0F0, 0xFFF02080, 0xFF80F020, 0xFFFFFFFF};
    plat::dx::Surface* vb = buffer(DDSCAPS2_VERTEXBUFFER, colours.data(), DWORD(4 * colours.size()));
    const DWORD hvb = vb->more.dwSurfaceHandle;
    const struct Case {
        const char* name;
        // In the second row D3DVSD_SKIP(1) steps over V's own colour to reach the position, and
        // the colour comes from stream 1 with a stride of one dword.
        std::vector<DWORD> decl;
        std::function<void(Dp2Writer&)> streams;
    } cases[] = {
        {"colour before position", {kStream0, kColour, kPos3, D3DVSD_END}, [](Dp2Writer&) {}},
        {"colours from a second stream",
         {kStream0, D3DVSD_SKIP(1), kPos3, kStream1, kColour, D3DVSD_END},
         [hvb](Dp2Writer& w) { w.set_stream_source(1, hvb, 4); }},
    };
    DWORD h = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(V));
        transform_states(w);
        // Stream 0 is the vertex memory passed with the call, at 16 bytes a vertex. The shader
        // must be created before it is selected, and both must precede the draw.
        w.create_vertex_shader(h, c.decl, {}).set_vertex_shader(h).set_stream_source_um(0, sizeof(V));
        c.streams(w);
        w.draw_primitive(D3DPT_TRIANGLESTRIP, 0, 2);
        const auto r = compare_fvf(w, D3DFVF_XYZ | D3DFVF_DIFFUSE, v.data(), DWORD(v.size()), {0, 0, "exact: the positions snap alike"},
                                   c.name, {}, {}, {vb});
        EXPECT_TRUE(r.ok) << r.describe();
        // Two blank pictures would match each other too, so the pixels that are not black are
        // counted, with alpha masked off.
        ULONG lit = 0;
        for (LONG y = 0; y < 48; ++y)
            for (LONG x = 0; x < 64; ++x) lit += (pixel(x, y) & 0xFFFFFF) != 0;
        EXPECT_GT(lit, 200u) << "the strip was drawn";
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
        chip_.clear_faults();
        h += 2;
    }
}

// An older primitive command under a declaration the chip cannot read (its stream in user memory)
// copies its vertices: read in place it would be a draw from no arrays.
TEST_F(Direct3DVertexShaders, AnOlderPrimitiveUnderADeclarationTheChipCannotReadIsCopied) {
    // Here the members stand in FVF order, so the declaration and the FVF code of the call
    // describe the same 16 bytes.
    struct V {
        float x, y, z;
        DWORD c;
    };
    const std::vector<V> v = {{-1, -0.8f, 0, 0xFFFF0000}, {1.2f, -0.5f, 0.5f, 0xFF00FF00}, {-0.2f, 1, -0.5f, 0xFF0000FF},
                              {0.8f, 0.9f, 0.2f, 0xFFFFFF00}};
    Dp2Writer w(sizeof(V));
    transform_states(w);
    w.create_vertex_shader(1, {kStream0, kPos3, kColour, D3DVSD_END}, {}).set_vertex_shader(1).set_stream_source_um(0, sizeof(V));
    w.primitive(D3DDP2OP_TRIANGLESTRIP, 2, 0);
    // Filled in by hand so that the FVF code and the user memory vertices go in with the old-style
    // strip. No reference is compared: success, no chip faults and enough lit pixels are the test.
    plat::dx::Dp2Call call;
    call.commands = &w.bytes();
    call.fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
    call.vertices = v.data();
    call.vertex_count = DWORD(v.size());
    EXPECT_EQ(dd_->draw_primitives2(context_, call).ddrval, D3D_OK);
    for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
    chip_.clear_faults();
    ULONG lit = 0;
    for (LONG y = 0; y < 48; ++y)
        for (LONG x = 0; x < 64; ++x) lit += (pixel(x, y) & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 200u) << "the strip was drawn";
}

// Draws the gather cannot serve are refused: a stream too short for the vertices asked, and a second
// position that reaches past the stream's data.
TEST_F(Direct3DVertexShaders, DeclaredDrawsOutsideTheirStreamsAreRefused) {
    // Three positions of 12 bytes, so the buffer ends at byte 36.
    const std::vector<float> xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    plat::dx::Surface* vb = buffer(DDSCAPS2_VERTEXBUFFER, xyz.data(), DWORD(4 * xyz.size()));
    Dp2Writer w;
    w.create_vertex_shader(1, {kStream1, kPos3, D3DVSD_END}, {})
        .create_vertex_shader(3, {kStream1, kPos3, D3DVSD_REG(15, D3DVSDT_FLOAT3), D3DVSD_END}, {})
        .set_vertex_shader(1)
        .set_stream_source(1, vb->more.dwSurfaceHandle, 12);
    // Shaders, selection and stream are sent once; the cases below send only their draws and rely
    // on this state staying in the context.
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    // Starting at vertex 1, the triangle needs bytes 12 to 48 of the 36. With shader 3 and the
    // same stride of 12, vertex 2 starts at 24 and its second position covers 36 to 48. That row
    // also changes the selected shader, so it has to stay last.
    const struct {
        const char* name;
        std::function<void(Dp2Writer&)> f;
        HRESULT hr;
    } cases[] = {
        {"inside", [](Dp2Writer& d) { d.draw_primitive(D3DPT_TRIANGLELIST, 0, 1); }, D3D_OK},
        {"one vertex past", [](Dp2Writer& d) { d.draw_primitive(D3DPT_TRIANGLELIST, 1, 1); }, D3DERR_COMMAND_UNPARSED},
        {"a second position past the data", [](Dp2Writer& d) { d.set_vertex_shader(3).draw_primitive(D3DPT_TRIANGLELIST, 0, 1); },
         D3DERR_COMMAND_UNPARSED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dp2Writer d;
        c.f(d);
        EXPECT_EQ(draw(d).ddrval, c.hr);
    }
}

}  // namespace
}  // namespace cordix::testing
