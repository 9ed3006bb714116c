/*
 * Checks how a Direct3D vertex format code (FVF) turns into the vertex words and registers the
 * driver gives the chip. Two table tests call the format set-up directly and compare the sizes,
 * words and register bits it leaves in the context. The layout tests then draw one triangle per
 * layout through the driver and compare the picture with a reference renderer's. The last test
 * replays the packets the chip received, to see profiling flags override registers and the end of
 * the context clear three of them. Every test starts the device first, because the context they
 * read and write exists only after that.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "d3d_fixture.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::Tolerance;

constexpr Tolerance kExact{0, 0, "the chip's rules are the reference's"};
constexpr Tolerance kTextured{1, 0, "texels are filtered in floating point on both sides, rounded once per channel"};
// The value of E_INVALIDARG; the cast is needed because the literal does not fit a signed 32-bit
// HRESULT.
constexpr HRESULT kInvalidArg = HRESULT(0x80070057);

// The hardware vertex of each FVF code: the sizes, the input word the chip reads and the output word.
TEST_F(Direct3DFixture, TheHardwareVertexFollowsTheFvfCode) {
    ASSERT_TRUE(start_d3d());
    constexpr DWORD kRhw = D3DFVF_XYZRHW;
    // The size is what the call reports and the stride what it stores in cjStride. They differ in
    // one row: position 16, then sets of 8, 12, 8 and 16 bytes make a stride of 60, while the
    // reported size is 52. In the other accepted rows the two agree, as in 16 + 4 + 4 + 2 * 8 = 40
    // for two colours and two sets.
    struct Case {
        const char* name;
        // The number of coordinate sets stands from bit 8 up, hence 2 << 8. A set has two floats
        // unless D3DFVF_TEXCOORDSIZE says otherwise: (1, n) gives set n three floats and (2, n)
        // gives it four.
        DWORD fvf;
        HRESULT hr;
        ULONG size, stride, in, out, tcl;
    } cases[] = {
        {"position only", kRhw, D3D_OK, 16, 16, 0x80000001, 0x80000001, 0},
        {"colours and two sets", kRhw | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | 2 << 8, D3D_OK, 40, 40, 0x800001C9, 0x800001C9, 0},
        {"point size before the diffuse colour", kRhw | D3DFVF_PSIZE | D3DFVF_DIFFUSE, D3D_OK, 24, 24, 0x80008009, 0x80000009, 0},
        {"one three-component set", kRhw | 1 << 8 | D3DFVF_TEXCOORDSIZE(1, 0), D3D_OK, 28, 28, 0x80004001, 0x80004081, 0},
        {"a three-component second set", kRhw | 2 << 8 | D3DFVF_TEXCOORDSIZE(1, 1), D3D_OK, 36, 36, 0x80000281, 0x80000181, 0},
        {"four sets, the fourth of four floats", kRhw | 4 << 8 | D3DFVF_TEXCOORDSIZE(1, 1) | D3DFVF_TEXCOORDSIZE(2, 3), D3D_OK, 52, 60,
         0x80000781, 0x80000581, 0},
        {"untransformed with a colour", D3DFVF_XYZ | D3DFVF_DIFFUSE, D3D_OK, 16, 16, 0x80000008, 0x80000009, 1},
        {"untransformed with a normal, a colour and a set", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | 1 << 8, D3D_OK, 36, 36,
         0x80040088, 0x80000089, 1},
        {"untransformed with a point size", D3DFVF_XYZ | D3DFVF_PSIZE, D3D_OK, 16, 16, 0x80000001, 0x80000001, 1},
        {"normal with a screen position", kRhw | D3DFVF_NORMAL, kInvalidArg, 0, 0, 0, 0, 0},
        {"no position", D3DFVF_DIFFUSE, kInvalidArg, 0, 0, 0, 0, 0},
        {"the reserved bit", kRhw | D3DFVF_RESERVED0, kInvalidArg, 0, 0, 0, 0, 0},
        {"bit 13", kRhw | 0x2000, kInvalidArg, 0, 0, 0, 0, 0},
        {"nine sets", kRhw | 9 << 8, kInvalidArg, 0, 0, 0, 0, 0},
        {"blended by one weight", D3DFVF_XYZB1 | D3DFVF_DIFFUSE, D3D_OK, 20, 20, 0x80008008, 0x80000009, 1},
        {"blended by three weights, with a normal", D3DFVF_XYZB3 | D3DFVF_NORMAL, D3D_OK, 36, 36, 0x80058000, 0x80000001, 1},
        {"four weights, more than the matrices", D3DFVF_XYZB4, kInvalidArg, 0, 0, 0, 0, 0},
    };
    // Both states change the output word, as the next test shows, so they are off here to make
    // each row depend on its FVF code alone.
    ctx()->aulRS[D3DRS_LIGHTING] = 0;
    ctx()->aulRS[D3DRS_FOGENABLE] = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ULONG size = 0, emitted = 0, in = 0;
        ASSERT_EQ(hrD3DSetupVertexFormat(ctx(), c.fvf, &size, &emitted, &in), c.hr);
        // A refused code is judged by its return value only; the zeros in those rows are
        // placeholders and are not compared.
        if (c.hr) continue;
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(emitted, c.size);
        EXPECT_EQ(in, c.in);
        EXPECT_EQ(ctx()->ulOutFormat, c.out);
        EXPECT_EQ(ctx()->cjStride, c.stride);
        EXPECT_EQ(ctx()->ulTclMode, c.tcl);
    }
    // The point size and the diffuse colour are found by the emitters at their dword offsets.
    ULONG size, emitted, in;
    // The loop's last accepted row was another format, so the one with a point size is set up
    // again before its offsets are read.
    ASSERT_EQ(hrD3DSetupVertexFormat(ctx(), kRhw | D3DFVF_PSIZE | D3DFVF_DIFFUSE, &size, &emitted, &in), D3D_OK);
    // The four position floats take dwords 0 to 3, which puts the point size at 4 and pushes the
    // diffuse colour from 4 to 5.
    EXPECT_EQ(ctx()->iPointSizeDw, 4u);
    EXPECT_EQ(ctx()->iDiffuseDw, 5u);
}

// Lighting and fog change the output word and the set-up register the format sends.
TEST_F(Direct3DFixture, LightingAndFogShapeTheOutputWord) {
    ASSERT_TRUE(start_d3d());
    // The three fog rows all expect the output word 0x80000041, so only the routing and the set-up
    // bits together tell them apart: 0 with 0x8000, 4 with 0, and 4 with 0x8000.
    struct Case {
        const char* name;
        DWORD lighting, fog, vertexFog, fvf;
        ULONG out, routing, setup;  // the 0x713 bits 15-14
    } cases[] = {
        {"lit", 1, 0, D3DFOG_NONE, D3DFVF_XYZRHW, 0x80000049, 6, 0x8000},
        {"fog from the specular alpha", 0, 1, D3DFOG_NONE, D3DFVF_XYZRHW | D3DFVF_SPECULAR, 0x80000041, 0, 0x8000},
        {"table fog without a specular colour", 0, 1, D3DFOG_NONE, D3DFVF_XYZRHW, 0x80000041, 4, 0},
        {"vertex fog", 0, 1, D3DFOG_LINEAR, D3DFVF_XYZRHW | D3DFVF_SPECULAR, 0x80000041, 4, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row writes all three states, so nothing carries over from the row before.
        ctx()->aulRS[D3DRS_LIGHTING] = c.lighting;
        ctx()->aulRS[D3DRS_FOGENABLE] = c.fog;
        ctx()->aulRS[D3DRS_FOGVERTEXMODE] = c.vertexFog;
        // Bit 14 is set beforehand and every row expects it clear, so a set-up that merely left
        // the bit alone would fail.
        REG(ctx(), 0x713) |= 0x4000;
        ULONG size, emitted, in;
        ASSERT_EQ(hrD3DSetupVertexFormat(ctx(), c.fvf, &size, &emitted, &in), D3D_OK);
        EXPECT_EQ(ctx()->ulOutFormat, c.out);
        EXPECT_EQ(ctx()->ulRouting, c.routing);
        EXPECT_EQ(REG(ctx(), 0x713) & 0xC000, c.setup);
    }
}

// Vertices of every layout the chip reads draw what the reference draws from the same FVF.
class Direct3DVertexLayouts : public Direct3DFixture {
protected:
    // The base set-up and the device come first, since the texture is made on that device.
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d());
        tex_ = argb_texture(8, 8);
        std::vector<DWORD> a(64);
        // Red holds x, green y and blue x ^ y, so no two texels are alike and a wrong coordinate
        // changes the colour. The factor 36 keeps the largest value, 7 * 36 = 252, inside a byte.
        // Texel (3, 5) becomes 0xFF6CB4D8.
        for (DWORD y = 0; y < 8; ++y)
            for (DWORD x = 0; x < 8; ++x) a[y * 8 + x] = 0xFF000000 | (x * 36) << 16 | (y * 36) << 8 | ((x ^ y) * 36);
        pixels(tex_, &a);
    }
    // A triangle of three vertices of `fvf`, each given as its words after the position.
    plat::dx::Comparison triangle(DWORD fvf, const std::vector<std::vector<DWORD>>& tails, const std::function<void(Dp2Writer&)>& states,
                                  const char* name, const plat::dx::reference::Breaks& breaks = {}) {
        // All three corners lie inside the 64 x 48 area that is cleared below.
        static constexpr float kPos[3][2] = {{4, 4}, {60, 8}, {20, 44}};
        std::vector<DWORD> words;
        // The four position floats are written for every vertex, so `fvf` must contain
        // D3DFVF_XYZRHW, and `tails` needs three entries of equal length that fill the rest of the
        // layout.
        for (int i = 0; i < 3; ++i) {
            const float p[4] = {kPos[i][0], kPos[i][1], 0.5f, 1.0f};
            for (float f : p) words.push_back(std::bit_cast<DWORD>(f));
            words.insert(words.end(), tails[i].begin(), tails[i].end());
        }
        // The stride follows from the words collected: with a point size and a colour there are 3
        // * 6 = 18 words, and 4 * 18 / 3 gives 24 bytes.
        Dp2Writer w(DWORD(4 * words.size() / 3));
        w.clear(D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
        // Depth, culling, dithering, specular and lighting are off, so that only the vertex data
        // and the texture stage decide the picture.
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_SHADEMODE, {.dwState = D3DSHADE_GOURAUD}}, {D3DRS_SPECULARENABLE, {.dwState = 0}},
                         {D3DRS_DITHERENABLE, {.dwState = 0}}, {D3DRS_LIGHTING, {.dwState = 0}}});
        // By default stage 0 passes the diffuse colour on untextured, and stage 1 ends the chain.
        w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, 0}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
                                {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},
                                {0, D3DTSS_TEXCOORDINDEX, 0}, {0, D3DTSS_MAGFILTER, D3DTEXF_POINT},
                                {0, D3DTSS_MINFILTER, D3DTEXF_POINT}, {0, D3DTSS_MIPFILTER, D3DTEXF_NONE},
                                {1, D3DTSS_COLOROP, D3DTOP_DISABLE}, {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE}});
        // The caller's states come after the defaults, so they win where both set the same state,
        // and before the primitive they are meant for.
        states(w);
        w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
        return compare_fvf(w, fvf, words.data(), 3, kTextured, name, breaks, {tex_});
    }
    // Gives the bits of a float, because tails mix coordinates and packed colours in one list of
    // words.
    static DWORD f(float v) { return std::bit_cast<DWORD>(v); }
    DWORD handle() const { return tex_->more.dwSurfaceHandle; }
    plat::dx::Surface* tex_ = nullptr;
};

TEST_F(Direct3DVertexLayouts, EveryLayoutMatchesTheReference) {
    // Builds a state function that samples set `index` and multiplies it by the diffuse colour.
    // The index is captured by value, since the function runs after this call has returned.
    const auto textured = [this](DWORD index) {
        return [this, index](Dp2Writer& w) {
            w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, handle()}, {0, D3DTSS_COLOROP, D3DTOP_MODULATE},
                                    {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
                                    {0, D3DTSS_TEXCOORDINDEX, index}});
        };
    };
    const auto nothing = [](Dp2Writer&) {};
    // Adds the two vertex colours, so a row that supplies only one of them also shows what stands
    // in for the other.
    const auto specular = [](Dp2Writer& w) {
        w.render_state(D3DRS_SPECULARENABLE, 1);
        w.texture_stage_states({{0, D3DTSS_COLORARG1, D3DTA_SPECULAR}, {0, D3DTSS_COLOROP, D3DTOP_ADD}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}});
    };
    struct Case {
        const char* name;
        DWORD fvf;
        // One word list per vertex. The 9s and 7s fill sets that are not sampled, so reading the
        // wrong set shows. In the third of four sets, the sampled pair follows 2 + 3 filler words,
        // at byte 16 + 8 + 12 = 36.
        std::vector<std::vector<DWORD>> tails;
        std::function<void(Dp2Writer&)> states;
    } cases[] = {
        {"no colour: white", D3DFVF_XYZRHW, {{}, {}, {}}, nothing},
        {"no colour, the stage reading its complement", D3DFVF_XYZRHW, {{}, {}, {}},
         [](Dp2Writer& w) { w.texture_stage_states({{0, D3DTSS_COLORARG1, D3DTA_DIFFUSE | D3DTA_COMPLEMENT}}); }},
        {"a specular colour alone", D3DFVF_XYZRHW | D3DFVF_SPECULAR, {{0xFF400000}, {0xFF004000}, {0xFF000040}}, specular},
        {"a diffuse colour without specular", D3DFVF_XYZRHW | D3DFVF_DIFFUSE, {{0xFF804020}, {0xFF208040}, {0xFF402080}}, specular},
        {"a point size before the colour", D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE,
         {{f(1), 0xFFFF0000}, {f(1), 0xFF00FF00}, {f(1), 0xFF0000FF}}, nothing},
        {"a three-component set", D3DFVF_XYZRHW | D3DFVF_DIFFUSE | 1 << 8 | D3DFVF_TEXCOORDSIZE(1, 0),
         {{0xFFFFFFFF, f(0), f(0), f(0.5f)}, {0xFFFFFFFF, f(1), f(0.2f), f(0.5f)}, {0xFFFFFFFF, f(0.3f), f(1), f(0.5f)}}, textured(0)},
        {"the second of two sets, of three components", D3DFVF_XYZRHW | D3DFVF_DIFFUSE | 2 << 8 | D3DFVF_TEXCOORDSIZE(1, 1),
         {{0xFFFFFFFF, f(9), f(9), f(0), f(0), f(3)}, {0xFFFFFFFF, f(9), f(9), f(1), f(0.2f), f(3)},
          {0xFFFFFFFF, f(9), f(9), f(0.3f), f(1), f(3)}},
         textured(1)},
        {"the third of four sets", D3DFVF_XYZRHW | 4 << 8 | D3DFVF_TEXCOORDSIZE(1, 1),
         {{f(9), f(9), f(9), f(9), f(9), f(0), f(0), f(7), f(7)}, {f(9), f(9), f(9), f(9), f(9), f(2), f(0.2f), f(7), f(7)},
          {f(9), f(9), f(9), f(9), f(9), f(0.3f), f(2), f(7), f(7)}},
         textured(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = triangle(c.fvf, c.tails, c.states, c.name);
        EXPECT_TRUE(r.ok) << r.describe();
        for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
        // Faults are cleared after each row, so that they are reported under the row that caused
        // them.
        chip_.clear_faults();
    }
}

// Sets at different places in the vertex give different pictures: a layout read at the wrong place
// could not match the reference in both.
TEST_F(Direct3DVertexLayouts, EachSetIsReadFromItsOwnPlace) {
    const DWORD fvf = D3DFVF_XYZRHW | 2 << 8 | D3DFVF_TEXCOORDSIZE(1, 0);
    // Words 0 to 2 are the first set and words 3 and 4 the second; the pairs run in different
    // directions over the same triangle.
    const std::vector<std::vector<DWORD>> tails = {{f(0), f(1), f(0), f(0), f(0)},
                                                   {f(1), f(0.8f), f(0), f(1), f(0.2f)},
                                                   {f(0.3f), f(0), f(0), f(0.3f), f(1)}};
    std::vector<std::vector<DWORD>> pictures;
    for (DWORD index : {0u, 1u}) {
        SCOPED_TRACE(index);
        const auto states = [this, index](Dp2Writer& w) {
            w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, handle()}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                                    {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_TEXCOORDINDEX, index}});
        };
        const auto r = triangle(fvf, tails, states, "set");
        EXPECT_TRUE(r.ok) << r.describe();
        std::vector<DWORD> px;
        // Every second pixel of the triangle's bounding box is kept, 20 rows of 28. Background
        // pixels among them agree in both pictures, so only the texture can make the lists differ.
        for (LONG y = 4; y < 44; y += 2)
            for (LONG x = 4; x < 60; x += 2) px.push_back(pixel(x, y));
        pictures.push_back(px);
    }
    EXPECT_NE(pictures[0], pictures[1]);
}

// "HwProfiling" overrides registers after each state send, and a context's end returns them.
TEST_F(Direct3DFixture, ProfilingOverridesRegistersAfterTheStateAndTheContextsEndReturnsThem) {
    struct Case {
        const char* name;
        ULONG flags;
        std::map<ULONG, ULONG> expect;  // register index -> last value written, masked below
        // A register with no entry here is compared in all its bits.
        std::map<ULONG, ULONG> mask;
    } cases[] = {
        {"transform off", 1, {{0x896, 0}, {0x895, 0}, {0x713, 0}}, {{0x713, 0x1E}}},
        {"window zero", 3, {{0x711, 0}}, {}},
        {"register C98", 4, {{0xC98, 1}}, {}},
        {"register B58", 0x2000, {{0xB58, 2}}, {}},
        {"texture units off", 0x10000, {{0x70E, 0}}, {{0x70E, 0x70}}},
        {"Z test and blending off", 0xA0000, {{0x70F, 0}}, {{0x70F, 0x101}}},
        {"Z cache", 0x100000, {{0xC94, 0x2000000}, {0x9A5, 32}}, {{0xC94, 0x2000000}}},
    };
    ASSERT_TRUE(start_d3d());
    // Flipped before each draw, so the first row draws with LESSEQUAL and the second with LESS.
    DWORD func = D3DCMP_LESS;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device()->s.HwProfiling = c.flags;
        // Earlier packets are dropped, so the values gathered below come from this row's draw
        // alone.
        chip_.clear_packets(0);
        Dp2Writer w(sizeof(TLVertex));
        // A state that changes each time, so that every draw sends state.
        func = func == D3DCMP_LESS ? D3DCMP_LESSEQUAL : D3DCMP_LESS;
        w.render_state(D3DRS_ZENABLE, 1).render_state(D3DRS_ZFUNC, func).render_state(D3DRS_ALPHABLENDENABLE, 1);
        w.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
        ASSERT_EQ(draw(w, {tl(1, 1, 0.5f, ~0u), tl(9, 1, 0.5f, ~0u), tl(1, 9, 0.5f, ~0u)}).ddrval, D3D_OK);
        std::map<ULONG, ULONG> last;
        // Replays the register writes in order, so the map ends with the last value of each
        // register, which is where an override must show. The packet's byte address divided by 4
        // is the index: 0x1C4C gives 0x713. With header bit 15 set all words go to that one
        // register, otherwise to consecutive ones.
        for (const auto& k : chip_.packets(0))
            if (k.type == 0)
                for (size_t i = 0; i < k.body.size(); ++i) last[k.first_register / 4 + ULONG((k.header & 0x8000) ? 0 : i)] = k.body[i];
        for (auto [reg, value] : c.expect) {
            SCOPED_TRACE(reg);
            // Needed because last[reg] would insert a zero for a register that was not written,
            // and the rows that expect 0 would then pass.
            ASSERT_TRUE(last.count(reg));
            const ULONG m = c.mask.count(reg) ? c.mask.at(reg) : ~0u;
            EXPECT_EQ(last[reg] & m, value);
        }
    }
    // HwProfiling still holds the last row's flags here, while C98 and B58 were set by earlier
    // rows; they must be returned all the same.
    chip_.clear_packets(0);
    ASSERT_EQ(dd_->destroy_context(context_), D3D_OK);
    context_ = nullptr;
    std::map<ULONG, ULONG> last;
    for (const auto& k : chip_.packets(0))
        if (k.type == 0)
            for (size_t i = 0; i < k.body.size(); ++i) last[k.first_register / 4 + ULONG(i)] = k.body[i];
    // A register that was not written counts as 1 and fails, so each of the three must have been
    // written, with 0 last.
    for (ULONG reg : {0xC98u, 0x9A5u, 0xB58u}) EXPECT_EQ(last.count(reg) ? last[reg] : 1u, 0u) << reg;
}

}  // namespace
}  // namespace cordix::testing
