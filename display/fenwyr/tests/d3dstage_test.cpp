// Texture stages as register words: the binding preparation of a texture record (format, descriptor,
// address, colour key), and the stage states translated into the units' blend and control images.
#include <gtest/gtest.h>

#include "d3d_fixture.h"

namespace fenwyr::testing {
namespace {

using plat::dx::Dp2Writer;

// The alpha mask is written into the structure afterwards because the call to `rgb_format` takes
// just the three colour masks. An alpha mask of 0 also leaves out DDPF_ALPHAPIXELS, so both the
// flag and the mask say that a format has no alpha.
DDPIXELFORMAT argb(DWORD bits, DWORD a, DWORD r, DWORD g, DWORD b) {
    DDPIXELFORMAT f = plat::dx::rgb_format(bits, r, g, b, a ? DDPF_ALPHAPIXELS : 0);
    f.dwRGBAlphaBitMask = a;
    return f;
}
// k888 and k8888 share the same 32-bit layout and colour masks and differ in alpha alone. The
// tests rely on this pair to show that the same hardware format can be bound with or without
// texture alpha.
const DDPIXELFORMAT k565 = argb(16, 0, 0xF800, 0x7E0, 0x1F), k1555 = argb(16, 0x8000, 0x7C00, 0x3E0, 0x1F),
                    k4444 = argb(16, 0xF000, 0xF00, 0xF0, 0xF), k8888 = argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF),
                    k888 = argb(32, 0, 0xFF0000, 0xFF00, 0xFF);

// Every test starts with a running context and works in the same steps: `texture` makes a surface,
// `update` sends states and runs the validation, then `record` and `reg` show what came of it.
// States stay in the context between calls of `update`, so a second call needs to name just what
// changes, and a loop over cases carries the states of one case into the next.
class D3DStage : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        // A fatal failure here keeps the test body from running, so the bodies may use `ctx()`
        // without checking it.
        ASSERT_TRUE(start_d3d());
    }
    // A failed creation is reported here and gives null, so callers assert on the result before
    // they read its handle.
    plat::dx::Surface* texture(DWORD cx, DWORD cy, const DDPIXELFORMAT& pf, const DDCOLORKEY* key = nullptr) {
        std::vector<plat::dx::Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(plat::dx::with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, cx, cy), pf), 1, made),
                  DD_OK);
        if (made.empty()) return nullptr;
        // The key goes on before `create_surface_ex`, so the surface already carries it when that
        // call is made for it.
        if (key) {
            EXPECT_EQ(dd_->set_color_key(made[0], DDCKEY_SRCBLT, *key), DD_OK);
        }
        EXPECT_EQ(dd_->create_surface_ex(made[0]), DD_OK);
        return made[0];
    }
    // This is the driver's live record and not a copy: a test may hold the pointer across an
    // `update` to see what binding wrote, or change the record first to steer the binding.
    SURFHANDLE* record(plat::dx::Surface* s) { return pSurfHandleLookup(s->more.dwSurfaceHandle, ctx()); }
    // The stage states and render states sent, then the state update run as before a draw.
    void update(const std::vector<std::tuple<DWORD, DWORD, DWORD>>& stages, std::initializer_list<std::pair<DWORD, DWORD>> rs = {}) {
        Dp2Writer w(sizeof(TLVertex));
        for (auto [stage, state, value] : stages) w.texture_stage_state(WORD(stage), WORD(state), value);
        states(w, rs);
        // An ASSERT in a helper leaves just the helper. The test body goes on after a failure
        // here, with the registers as they were.
        ASSERT_EQ(draw(w).ddrval, D3D_OK);
        // The stream holds states but no primitives, so the validation that comes before a draw is
        // called by hand.
        vD3DValidateContext(ctx());
        // As after a draw: the end of a command consumes what the update left for the next call.
        Dp2Writer next(sizeof(TLVertex));
        // The value sent is the one the context already holds, so this command ends like any other
        // without changing a state.
        next.texture_stage_state(0, D3DTSS_BUMPENVMAT00, ctx()->dwTss[0][D3DTSS_BUMPENVMAT00]);
        ASSERT_EQ(draw(next).ddrval, D3D_OK);
    }
    // A mip filter in the enumeration of the context's interface (the newer one numbers them from 0).
    DWORD mip_linear() { return ctx()->dwInterfaceVersion > 3 ? DWORD(2) : DWORD(D3DTFP_LINEAR); }
    // The newer enumeration lies one below the older: 2 is linear there but point in the older
    // one. A fixed number would therefore pick the wrong filter in one of the two.
    DWORD mip_point() { return ctx()->dwInterfaceVersion > 3 ? DWORD(1) : DWORD(D3DTFP_POINT); }
    ULONG reg(ULONG r) { return reg3d(ctx(), r); }
};

// Each case binds its texture to stage 0 over the one before it, so the register checks also show
// that the new binding replaces the old words. The sizes are unequal in two cases to catch width
// and height being swapped.
TEST_F(D3DStage, BindingPreparesFormatDescriptorAndAddress) {
    const struct {
        const char* name;
        DDPIXELFORMAT pf;
        DWORD cx, cy;
        ULONG format;
        bool no_alpha;
    } cases[] = {
        {"565", k565, 16, 8, TF_565, false},     {"1555", k1555, 32, 32, TF_1555, false},
        {"4444", k4444, 8, 64, TF_4444, false},  {"8888", k8888, 64, 64, TF_8888, false},
        {"888", k888, 16, 16, TF_8888, true},
    };
    for (const auto& c : cases) {
        plat::dx::Surface* t = texture(c.cx, c.cy, c.pf);
        ASSERT_NE(t, nullptr) << c.name;
        update({{0, D3DTSS_TEXTUREMAP, t->more.dwSurfaceHandle}});
        const SURFHANDLE* r = record(t);
        ASSERT_NE(r, nullptr);
        // The loops find the base 2 logarithms of the sides, exact because the sizes are powers of
        // two: 16 x 8 gives 4 and 3.
        ULONG lw = 0, lh = 0;
        while ((1u << lw) < c.cx) ++lw;
        while ((1u << lh) < c.cy) ++lh;
        EXPECT_EQ(r->ulHwFormat, c.format) << c.name;
        EXPECT_EQ((r->flTexState & TS_NO_ALPHA) != 0, c.no_alpha) << c.name;
        EXPECT_EQ(r->dwLog2Max, std::max(lw, lh)) << c.name;
        // Width takes the low four bits, height the next four and the format those above. The 8 x
        // 64 texture gives 3 | 6 << 4, which is 0x63, below its format.
        EXPECT_EQ(r->dwTexDesc, lw | lh << 4 | c.format << 8) << c.name;
        // The register holds more than the record's descriptor, such as the enable bit tested
        // next, so just the low 12 bits are compared.
        EXPECT_EQ(reg(R_TEXDESC) & 0xFFF, r->dwTexDesc) << c.name;
        EXPECT_TRUE(reg(R_TEXDESC) & 0x2000000) << c.name << ": unit 0 on";
        // The low three bits of the offset are masked off because the register uses them for other
        // things, here the value 2.
        EXPECT_EQ(reg(R_TEXADDR0), (priv(t)->pnode->ulAlignedOffset & ~7u) | 2) << c.name;
        // Texture alpha is in use unless the format has none.
        EXPECT_EQ((reg(R_TEXCTRL0) >> 21) & 1, c.no_alpha ? 0u : 1u) << c.name;
    }
}

// The wanted keys have red moved up to the top bits of the word: 0x7C00 in 1555 becomes 0xF800,
// and 0x0F00 in 4444 becomes 0xF000. A 565 key already has that layout and passes unchanged.
TEST_F(D3DStage, ColourKeysTakeTheEngineForm) {
    const struct {
        const char* name;
        DDPIXELFORMAT pf;
        DWORD key;
        ULONG state, engine_key;
    } cases[] = {
        {"565 to the key register", k565, 0xF81F, TS_KEY_REGISTER, 0xF81F},
        {"1555 pure red", k1555, 0x7C00, TS_KEY_IN_ALPHA, 0xF800},
        {"4444 red", k4444, 0x0F00, TS_KEY_IN_ALPHA, 0xF000},
    };
    for (const auto& c : cases) {
        // Low and high ends are equal, so the key is a single colour and not a range.
        const DDCOLORKEY key{c.key, c.key};
        plat::dx::Surface* t = texture(16, 16, c.pf, &key);
        ASSERT_NE(t, nullptr);
        update({{0, D3DTSS_TEXTUREMAP, t->more.dwSurfaceHandle}}, {{D3DRS_COLORKEYENABLE, 1}});
        const SURFHANDLE* r = record(t);
        EXPECT_EQ(r->flTexState & TS_KEYED, c.state) << c.name;
        EXPECT_EQ(r->dwColorKey, c.engine_key) << c.name;
        EXPECT_EQ(reg(R_TEXKEY) & 0xFFFF, c.engine_key) << c.name;
        // Keying on: the unit's key bit, the alpha test forced on with reference 0 and "greater".
        EXPECT_TRUE(reg(R_TEXCTRL0) & 0x100000) << c.name;
        // D3DCMP_GREATER is 5 and the field counts from 0, so the top four bits are 8 | 4, or 0xC.
        // With a reference of 0, a texel whose alpha is 0 fails the test and is not drawn.
        EXPECT_EQ(reg(R_CLIP1) >> 28, 0x8u | (D3DCMP_GREATER - 1)) << c.name;
        EXPECT_EQ(reg(R_CLIP0) >> 24, 0u) << c.name;
    }
}

// A 32-bit texture without alpha: the key's texels lose alpha, every other one gains it, once.
TEST_F(D3DStage, KeyedTexelsWithoutAlphaAreRewrittenOnce) {
    const DDCOLORKEY key{0x00123456, 0x00123456};
    // The rewriting happens in the texture's own memory, so each round makes a fresh texture. The
    // round with keying off comes first and expects the texels untouched.
    for (bool keying : {false, true}) {
        plat::dx::Surface* t = texture(16, 16, k888, &key);
        ASSERT_NE(t, nullptr);
        SURFHANDLE* r = record(t);
        // The record holds an address relative to the primary's base, so taking `fpPrimary` off
        // and adding the mapped frame buffer gives a pointer the test can use.
        BYTE* texels = pdev()->pjFrameBuffer + r->fpVidMem - pdev()->fpPrimary;
        const ULONG pitch = static_cast<ULONG>(r->lPitch);
        // The pitch is in bytes, so the row is stepped on the byte pointer before the cast, and x
        // then counts whole texels.
        auto at = [&](ULONG x, ULONG y) { return reinterpret_cast<ULONG*>(texels + y * pitch) + x; };
        // The texels must be in place before `update`, since the binding is what rewrites them.
        // Every third diagonal gets the key colour: (0, 0) is a key texel and (1, 0) is grey.
        for (ULONG y = 0; y < 16; ++y)
            for (ULONG x = 0; x < 16; ++x) *at(x, y) = (x + y) % 3 ? 0x00808080 : 0x00123456;
        update({{0, D3DTSS_TEXTUREMAP, t->more.dwSurfaceHandle}}, {{D3DRS_COLORKEYENABLE, keying}});
        for (ULONG y = 0; y < 16; ++y)
            for (ULONG x = 0; x < 16; ++x) {
                // With keying on, the grey at (1, 0) becomes 0xFF808080 while the key texel at (0,
                // 0) stays 0x00123456, its alpha being 0 already.
                const ULONG want = !keying ? ((x + y) % 3 ? 0x00808080 : 0x00123456) : (x + y) % 3 ? 0xFF808080 : 0x00123456;
                ASSERT_EQ(*at(x, y), want) << keying << " at " << x << "," << y;
            }
        // This holds in both rounds: the record is marked as keyed through alpha even with keying
        // off, and just the rewriting depends on the render state.
        EXPECT_EQ(r->flTexState & TS_KEYED, ULONG(TS_KEY_IN_ALPHA));
        // Bound again, a prepared record is left alone.
        *at(1, 0) = 0x00123456;
        update({{0, D3DTSS_TEXTUREMAP, 0}});
        update({{0, D3DTSS_TEXTUREMAP, t->more.dwSurfaceHandle}});
        EXPECT_EQ(*at(1, 0), 0x00123456u);
        update({{0, D3DTSS_TEXTUREMAP, 0}});
    }
}

TEST_F(D3DStage, UnbindingTurnsTheUnitOff) {
    plat::dx::Surface* t = texture(16, 16, k565);
    ASSERT_NE(t, nullptr);
    update({{0, D3DTSS_TEXTUREMAP, t->more.dwSurfaceHandle}});
    // Without this check the last one would also pass if the unit had never been switched on.
    ASSERT_TRUE(reg(R_TEXDESC) & 0x2000000);
    update({{0, D3DTSS_TEXTUREMAP, 0}});
    EXPECT_FALSE(reg(R_TEXDESC) & 0x2000000);
}

// Stage states to the words of the blend images (0x24, 0x25) and texture controls (0x20, 0x21).
struct StageCase {
    // One row of the table: the states are sent in the order given, then `reg` is read and cut
    // down to `mask`. `want` is written in register position, not shifted down, and bits outside
    // the mask are not judged.
    const char* name;
    bool textured;  // both stages get the same 16 x 16 texture
    std::vector<std::tuple<DWORD, DWORD, DWORD>> states;
    ULONG reg, mask, want;
};

// Each case runs in a new fixture with its own context, so a state that a row does not name has
// its starting value. Rows such as "modulate 2x alone scales" depend on stage 1 being left at
// that.
class D3DStageWords : public D3DStage, public ::testing::WithParamInterface<StageCase> {};

TEST_P(D3DStageWords, Translate) {
    const StageCase& k = GetParam();
    std::vector<std::tuple<DWORD, DWORD, DWORD>> s = k.states;
    if (k.textured) {
        plat::dx::Surface* t = texture(16, 16, k8888);
        ASSERT_NE(t, nullptr);
        // The bindings go in front, so the row's own states follow them in the stream. The handle
        // is known just at run time, which is why the table holds a flag instead.
        s.insert(s.begin(), {{0, D3DTSS_TEXTUREMAP, t->more.dwSurfaceHandle}, {1, D3DTSS_TEXTUREMAP, t->more.dwSurfaceHandle}});
    }
    update(s);
    // The whole register is printed in hex on a failure, so a field that landed outside the mask
    // can be seen.
    EXPECT_EQ(reg(k.reg) & k.mask, k.want) << std::hex << reg(k.reg);
}

// The first colour selector is bits 0 to 1, the second bits 2 to 4, the colour operation bits 5 to
// 14, the alpha operation bits 21 to 26 and the scale bits 30 to 31.
constexpr ULONG kColourField = 0x7FE0, kArg1 = 0x3, kArg2 = 0x1C, kScale = 0xC0000000, kAlphaField = 0x7E00000;
constexpr ULONG kBlend0 = R_TEXBLEND0, kBlend1 = R_TEXBLEND1, kCtrl0 = R_TEXCTRL0;

// The two colour selectors number their sources differently: texture is 0 in the first and 4 in
// the second, current is 3 and 0, diffuse is 1 in both. The row that swaps its arguments thus
// wants 1 | 4 << 2 although texture was sent first. An unbound texture as second argument gives 1,
// the number of diffuse. Subtracting alpha is the add word with bit 26 on top: 0x1800000 becomes
// 0x5800000.
INSTANTIATE_TEST_SUITE_P(
    Table, D3DStageWords,
    ::testing::Values(
        StageCase{"select arg 1", true, {{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}}, kBlend0,
                  kColourField | kArg1, 0x400 | 0},
        StageCase{"texture as arg 2", true, {{0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_COLORARG2, D3DTA_TEXTURE}}, kBlend0,
                  kColourField | kArg2, 4u << 2},
        StageCase{"texture without texture", false, {{0, D3DTSS_COLOROP, D3DTOP_ADD}, {0, D3DTSS_COLORARG1, D3DTA_TFACTOR}, {0, D3DTSS_COLORARG2, D3DTA_TEXTURE}},
                  kBlend0, kColourField | kArg1 | kArg2, 0xC00 | 2 | 1u << 2},
        StageCase{"specular arg 2", true, {{0, D3DTSS_COLOROP, D3DTOP_ADD}, {0, D3DTSS_COLORARG2, D3DTA_SPECULAR}}, kBlend0, kArg2, 3u << 2},
        StageCase{"subtract", true, {{0, D3DTSS_COLOROP, D3DTOP_SUBTRACT}}, kBlend0, kColourField, 0x4C00},
        StageCase{"modulate 2x alone scales", true, {{0, D3DTSS_COLOROP, D3DTOP_MODULATE2X}}, kBlend0, kScale, 0x40000000},
        StageCase{"modulate 4x alone scales", true, {{0, D3DTSS_COLOROP, D3DTOP_MODULATE4X}}, kBlend0, kScale, 0x80000000},
        StageCase{"modulate 2x before add keeps the scale", true,
                  {{1, D3DTSS_COLOROP, D3DTOP_ADD}, {0, D3DTSS_COLOROP, D3DTOP_MODULATE2X}}, kBlend0, kScale, 0},
        StageCase{"stage 1 after a disabled stage 0", true,
                  {{0, D3DTSS_COLOROP, D3DTOP_DISABLE}, {1, D3DTSS_COLOROP, D3DTOP_MODULATE}}, kBlend1, kColourField | kArg2, 0x900},
        StageCase{"current on stage 1", true,
                  {{1, D3DTSS_COLOROP, D3DTOP_MODULATE}, {1, D3DTSS_COLORARG1, D3DTA_CURRENT}, {1, D3DTSS_COLORARG2, D3DTA_CURRENT},
                   {1, D3DTSS_ALPHAARG1, D3DTA_CURRENT}, {1, D3DTSS_ALPHAARG2, D3DTA_CURRENT}},
                  kBlend1,
                  kArg1 | kArg2, 3},
        StageCase{"blend texture alpha with texture", true, {{0, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA}}, kCtrl0, 0xC00000, 0},
        StageCase{"blend factor alpha", true, {{0, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA}}, kCtrl0, 0xC00000, 0x800000},
        StageCase{"modulate alpha add colour swaps its arguments", true,
                  {{0, D3DTSS_COLOROP, D3DTOP_MODULATEALPHA_ADDCOLOR}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
                  kBlend0, kColourField | kArg1 | kArg2, 0xA00 | 1 | 4u << 2},
        StageCase{"replicate and complement", true,
                  {{0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT}},
                  kCtrl0, 0x5000000, 0x5000000},
        StageCase{"alpha add", true, {{0, D3DTSS_ALPHAOP, D3DTOP_ADD}}, kBlend0, kAlphaField, (1u << 23) | (1u << 24)},
        StageCase{"alpha subtract", true, {{0, D3DTSS_ALPHAOP, D3DTOP_SUBTRACT}}, kBlend0, kAlphaField, (1u << 23) | (1u << 24) | (1u << 26)},
        StageCase{"alpha add signed alone is signed", true, {{0, D3DTSS_ALPHAOP, D3DTOP_ADDSIGNED}}, kBlend1, 0x8000, 0x8000},
        StageCase{"alpha complement", true, {{0, D3DTSS_ALPHAOP, D3DTOP_MODULATE}, {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE | D3DTA_COMPLEMENT}},
                  kCtrl0, 0x80000000, 0x80000000},
        StageCase{"stage 1 alpha after a disabled stage 0", true,
                  {{0, D3DTSS_ALPHAOP, D3DTOP_DISABLE}, {1, D3DTSS_COLOROP, D3DTOP_MODULATE}, {1, D3DTSS_ALPHAOP, D3DTOP_MODULATE}}, kBlend1,
                  kAlphaField | (7u << 18), (1u << 21) | (1u << 24)},
        StageCase{"clamp and mirror", true, {{0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP}, {0, D3DTSS_ADDRESSV, D3DTADDRESS_MIRROR}}, kCtrl0,
                  0xF0000, 0x90000},
        StageCase{"a small texture filters by magnification", true,
                  {{0, D3DTSS_MAGFILTER, D3DTFG_LINEAR}, {0, D3DTSS_MINFILTER, D3DTFN_POINT}}, kCtrl0, 0x3, 1},
        StageCase{"no texture passes the diffuse colour on", false,
                  {{0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}},
                  kBlend0, kColourField | kArg2, 0x900 | 1u << 2}),
    CaseName());

// SPECULAR as the first colour argument leaves its selector as it was.
TEST_F(D3DStage, SpecularFirstArgumentKeepsTheSelector) {
    plat::dx::Surface* t = texture(16, 16, k565);
    ASSERT_NE(t, nullptr);
    update({{0, D3DTSS_TEXTUREMAP, t->more.dwSurfaceHandle}, {0, D3DTSS_COLOROP, D3DTOP_ADD}, {0, D3DTSS_COLORARG1, D3DTA_TFACTOR}});
    // The starting selector is 2, so one reset to 0 would show in the check after the second
    // update.
    ASSERT_EQ(reg(R_TEXBLEND0) & 3, 2u);
    update({{0, D3DTSS_COLORARG1, D3DTA_SPECULAR}});
    EXPECT_EQ(reg(R_TEXBLEND0) & 3, 2u);
}

// The filter field of a texture larger than 16 texels on a side follows the minification filter.
TEST_F(D3DStage, LargeTexturesFilterByMinification) {
    // One side above 16 is enough. The same two filters on a 16 x 16 texture give 1 in the table,
    // so the 0 wanted here comes from the size alone.
    plat::dx::Surface* t = texture(32, 16, k565);
    ASSERT_NE(t, nullptr);
    update({{0, D3DTSS_TEXTUREMAP, t->more.dwSurfaceHandle}, {0, D3DTSS_MAGFILTER, D3DTFG_LINEAR}, {0, D3DTSS_MINFILTER, D3DTFN_POINT}});
    EXPECT_EQ(reg(R_TEXCTRL0) & 3, 0u);
}

// The result is a nine-bit two's complement number in sixteenths: 0x1F8 is -8, or -0.5, and 0x28
// is 40, or 2.5. The limits are 255 either way, 0xFF and 0x101. For -1.9 the product is -30.4, cut
// to -30, which is 0x1E2. `positive` follows the bias passed in and not the sum: 0.5 sets it
// though the result is negative, and 0 leaves it clear though the result is 2.5.
TEST_F(D3DStage, LodBias) {
    const struct {
        float bias;
        ULONG mip, w, h, want;
        bool positive;
    } cases[] = {
        {0.5f, 3, 16, 16, 0x1F8, true},  // -1 with a positive bias under linear mipmaps: 0.5 - 1
        {-1.0f, 3, 16, 16, 0x1E2, false},  // -1.4 - 0.5: -1.9, truncated toward zero
        {0.0f, 2, 64, 16, 0x28, false},   // log2 of 4 and the point adjustment: 2.5
        {20.0f, 1, 16, 16, 0xFF, true},   // clamped to 15.9375
        {-20.0f, 1, 2048, 1, 0x101, false},
    };
    for (const auto& c : cases) {
        ctx()->dwTss[0][D3DTSS_MIPFILTER] = c.mip;
        // The state array holds DWORDs, so the float's bits are copied as they are. An assignment
        // would convert the number, and 0.5 would become 0.
        std::memcpy(&ctx()->dwTss[0][D3DTSS_MIPMAPLODBIAS], &c.bias, 4);
        EXPECT_EQ(ulLodBias(ctx(), 0, c.w, c.h, 0.0f), c.want) << c.bias;
        // The register is read after the call above because `ulLodBias` also updates this bit,
        // besides returning the bias.
        EXPECT_EQ((reg(R_CLIP0) >> 11) & 1, c.positive ? 1u : 0u) << c.bias;
    }
}

// The retired texture-map blend: MODULATE on a texture without alpha blends by the vertex alpha.
TEST_F(D3DStage, TextureMapBlendModulate) {
    const struct {
        const char* name;
        DDPIXELFORMAT pf;
        ULONG alpha_op, alpha_arg1;
    } cases[] = {
        {"565 uses the vertex alpha", k565, D3DTOP_MODULATE, D3DTA_DIFFUSE},
        {"1555 keeps the texture alpha", k1555, D3DTOP_SELECTARG2, D3DTA_TEXTURE},
    };
    for (const auto& c : cases) {
        plat::dx::Surface* t = texture(16, 16, c.pf);
        ASSERT_NE(t, nullptr);
        // The texture is bound by the old render state here, with no stage state sent. The
        // operations checked below are thus the ones the driver derives from the blend mode and
        // the format.
        update({}, {{D3DRS_TEXTUREHANDLE, t->more.dwSurfaceHandle}, {D3DRS_ALPHABLENDENABLE, 1},
                    {D3DRS_TEXTUREMAPBLEND, D3DTBLEND_MODULATE}});
        const ULONG* ops = ctx()->dwStage0Ops;
        // `dwStage0Ops` holds the colour operation at 0, the alpha operation at 3 and the first
        // alpha argument at 4.
        EXPECT_EQ(ops[0], ULONG(D3DTOP_MODULATE)) << c.name;
        EXPECT_EQ(ops[3], c.alpha_op) << c.name;
        EXPECT_EQ(ops[4], c.alpha_arg1) << c.name;
        // The operands reach the blend image: colour MODULATE of diffuse and texture.
        EXPECT_EQ(reg(R_TEXBLEND0) & (kColourField | kArg1 | kArg2), 1u | 4u << 2) << c.name;
        // The handle stays set in the context, so it is cleared before the next case makes its
        // texture.
        update({}, {{D3DRS_TEXTUREHANDLE, 0}});
    }
}

// Trilinear filtering of a full mipmap chain on stage 0 alone runs both units on it.
TEST_F(D3DStage, TwoStageEmulationFollowsTheMipFilter) {
    plat::dx::Surface* t = texture(16, 16, k565);
    ASSERT_NE(t, nullptr);
    SURFHANDLE* r = record(t);
    // The surface has a single level, so the record is edited by hand to pass for a mipmap chain.
    // This must come before `update`, whose validation reads the record.
    r->ulCaps |= DDSCAPS_MIPMAP;
    r->cLevelMipMaps = 1;
    update({{0, D3DTSS_TEXTUREMAP, t->more.dwSurfaceHandle}, {0, D3DTSS_MIPFILTER, mip_linear()}});
    EXPECT_EQ(ctx()->flTexEmulation & 1, 1u);
    // Both descriptor bits come and go together with the emulation, as the second half of the test
    // shows. The equal addresses below mean that the two units read the same texture.
    EXPECT_EQ(reg(R_TEXDESC) & 0x11000000, 0x11000000u);
    EXPECT_EQ(reg(R_TEXADDR1), reg(R_TEXADDR0));
    EXPECT_EQ(reg(R_TEXBLEND1) & kColourField, 0x2A00u);
    // Just the mip filter changes and the texture stays bound, so what is cleared below is due to
    // the filter alone. Unit 1 must lose its control word too, or it would go on with settings
    // from the emulation.
    update({{0, D3DTSS_MIPFILTER, mip_point()}});
    EXPECT_EQ(ctx()->flTexEmulation & 1, 0u);
    EXPECT_EQ(reg(R_TEXDESC) & 0x11000000, 0u);
    EXPECT_EQ(reg(R_TEXCTRL1), 0u);
}

}  // namespace
}  // namespace fenwyr::testing
