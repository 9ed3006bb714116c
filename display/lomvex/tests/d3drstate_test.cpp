// Render states into a context's register image and kept fields: the table of simple fields, the
// older texture states as stage 0's, Z and W buffering, stencil, and fog with its emulation.
#include <cmath>
#include <cstring>

#include "d3d_fixture.h"

namespace lomvex::testing {
namespace {

// Sets render states on a live context through bD3dSetRenderState and reads the result back from
// the context's register image, its kept fields and, in places, the simulated bus. A test first
// calls open(), which announces a target and a Z buffer and binds both to a context, and then
// changes states through set(). Float states travel as their raw bit patterns, which bits() makes.
// Many states share an image word, so the checks mask out the field they mean or compare the whole
// word to show that its neighbours stayed.
DWORD bits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

class RenderStates : public D3dFixture {
protected:
    using D3dFixture::D3dFixture;
    // A context on a 16-bit target with a Z buffer of `zbits` and `stencil` bits.
    void open(DWORD zbits = 16, DWORD stencil = 0) {
        ASSERT_TRUE(begin_d3d(16));
        plat::dx::Surface* t = target();
        plat::dx::Surface* z = zbuffer(64, 32, zbits, stencil);
        ASSERT_TRUE(t && z);
        // Both surfaces are announced before the context is created, so that their records exist
        // when the context binds them. The Z buffer's depth and stencil bits decide which formats
        // the later tests expect.
        ASSERT_EQ(surface_ex(t), DD_OK);
        ASSERT_EQ(surface_ex(z), DD_OK);
        ULONG_PTR h = 0;
        ASSERT_EQ(context(t, z, &h), DD_OK);
        c_ = &ctx(h);
    }
    // False means that the state refused its value. Several tests drop the result and look at the
    // image alone.
    bool set(DWORD state, DWORD value) { return bD3dSetRenderState(state, value, c_) != 0; }
    // Null until open() has made the context, so open() comes before set() and before any look at
    // the image. The fixture points to the context and does not own it.
    D3DCONTEXT* c_ = nullptr;
};

// One state's field of one image word.
struct FieldCase {
    // The field is given in place: mask covers its bits within the word, and want is the value
    // already shifted to them.
    DWORD state, value;
    int word;
    ULONG mask, want;
    // The value -1 matches no word index, so a state with one field has its second mask ignored
    // and its second check skipped.
    int word2 = -1;  // a second word the state sets
    ULONG mask2 = 0, want2 = 0;
};

class Fields : public RenderStates, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(Fields, LandInTheirBitsAndNowhereElse) {
    open();
    const FieldCase& p = GetParam();
    // The pattern has set and cleared bits in every hex digit, so a setter that clears or sets a
    // whole neighbouring field changes something that can be seen.
    for (ULONG& w : c_->aulImage) w = 0x5A5A5A5A;
    ULONG before[D3D_IMAGE_WORDS];
    std::memcpy(before, c_->aulImage, sizeof before);
    EXPECT_TRUE(set(p.state, p.value));
    for (int i = 0; i < D3D_IMAGE_WORDS; ++i) {
        // Bits outside the masks must come through unchanged. In a word that the case does not
        // name, that is all 32 of them.
        ULONG keep = i == p.word ? ~p.mask : i == p.word2 ? ~p.mask2 : ~0u;
        EXPECT_EQ(c_->aulImage[i] & keep, before[i] & keep) << "word " << i;
    }
    EXPECT_EQ(c_->aulImage[p.word] & p.mask, p.want);
    if (p.word2 >= 0) {
        EXPECT_EQ(c_->aulImage[p.word2] & p.mask2, p.want2);
    }
}

// Direct3D counts many of these enumerations from 1 and the engine from 0, so the field holds the
// value less one: ROP2 13 gives 0xC, and SRCALPHA, which is 5, gives 4. Shade modes are mapped
// instead, with Gouraud's 2 becoming 4. Values too wide for their field are cut, as 0x1280 is to
// 0x80 for the alpha reference. The last row has empty masks: ZBIAS is accepted and must change no
// image word.
INSTANTIATE_TEST_SUITE_P(
    Table, Fields,
    ::testing::Values(FieldCase{D3DRS_TEXTUREPERSPECTIVE, 1, IMG_ENGINE, 1u << 9, 1u << 9},
                      FieldCase{D3DRS_TEXTUREPERSPECTIVE, 0, IMG_ENGINE, 1u << 9, 0},
                      FieldCase{D3DRS_ROP2, 13, IMG_DSTSET, 0x0F000000, 0x0C000000},
                      FieldCase{D3DRS_ALPHATESTENABLE, 1, IMG_ENGINE, 1u << 17, 1u << 17},
                      FieldCase{D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, IMG_FBBLEND, 0x0F, 4},
                      FieldCase{D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA, IMG_FBBLEND, 0xF0, 0x50},
                      FieldCase{D3DRS_ZFUNC, D3DCMP_LESSEQUAL, IMG_ZSET, 0x70000, 0x30000},
                      FieldCase{D3DRS_ALPHAREF, 0x1280, IMG_ALPHATEST, 0xFF0000, 0x800000},
                      FieldCase{D3DRS_ALPHAFUNC, D3DCMP_GREATER, IMG_ALPHATEST, 0x07000000, 0x04000000},
                      FieldCase{D3DRS_DITHERENABLE, 1, IMG_ENGINE, 1, 1},
                      FieldCase{D3DRS_ALPHABLENDENABLE, 0, IMG_ENGINE, 2, 0},
                      FieldCase{D3DRS_FOGENABLE, 1, IMG_ENGINE, 0x0C, 0x0C},
                      FieldCase{D3DRS_SPECULARENABLE, 1, IMG_ENGINE, 0x10, 0x10},
                      FieldCase{D3DRS_STENCILFAIL, D3DSTENCILOP_REPLACE, IMG_STENCILOPS, 0x700000, 0x200000},
                      FieldCase{D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR, IMG_STENCILOPS, 0x70000, 0x60000},
                      FieldCase{D3DRS_STENCILPASS, D3DSTENCILOP_KEEP, IMG_STENCILOPS, 0x7000, 0},
                      FieldCase{D3DRS_STENCILFUNC, D3DCMP_ALWAYS, IMG_STENCILFUNC, 0x07000000, 0x07000000},
                      FieldCase{D3DRS_STENCILREF, 0x42, IMG_STENCILFUNC, 0xFF00, 0x4200},
                      FieldCase{D3DRS_STENCILMASK, 0x1FF, IMG_STENCILFUNC, 0xFF, 0xFF},
                      FieldCase{D3DRS_TEXTUREFACTOR, 0x80402010, IMG_TFACTOR, ~0u, 0x80402010},
                      FieldCase{D3DRS_SHADEMODE, D3DSHADE_FLAT, IMG_PRIMCTL, 0x07000000, 0x01000000, IMG_PRIM, 0x7000, 0x1000},
                      FieldCase{D3DRS_SHADEMODE, D3DSHADE_GOURAUD, IMG_PRIMCTL, 0x07000000, 0x04000000, IMG_PRIM, 0x7000, 0x4000},
                      FieldCase{D3DRS_CULLMODE, D3DCULL_CW, IMG_PRIMCTL, 1u << 27, 0, IMG_PRIM, 1u << 15, 0},
                      FieldCase{D3DRS_CULLMODE, D3DCULL_CCW, IMG_PRIMCTL, 1u << 27, 1u << 27, IMG_PRIM, 1u << 15, 1u << 15},
                      FieldCase{D3DRS_CULLMODE, D3DCULL_NONE, IMG_ENGINE, 1u << 11, 0},
                      FieldCase{D3DRS_ZBIAS, 7, IMG_ENGINE, 0, 0}));

TEST_F(RenderStates, AnUnknownShadeModeIsRefusedAndChangesNothing) {
    open();
    // The whole context is copied, not just the image, so that a refused mode must also leave
    // dwShadeMode and the state flags alone.
    D3DCONTEXT before = *c_;
    EXPECT_FALSE(set(D3DRS_SHADEMODE, 3));
    EXPECT_EQ(std::memcmp(&before, c_, sizeof before), 0);
    EXPECT_TRUE(set(D3DRS_SHADEMODE, D3DSHADE_FLAT));
    EXPECT_EQ(c_->dwShadeMode, static_cast<DWORD>(D3DSHADE_FLAT));
}

TEST_F(RenderStates, OlderTextureStatesAreStage0sAndMarkTheStages) {
    open();
    struct Case {
        DWORD state, value, tss, want;
    };
    // One old state can feed several stage states, so TEXTUREMIN has a row for each: 3, the
    // nearest texel of the nearest level, gives the minify filter 1 and the mip filter 2. The rows
    // run in order on one context, and the row with 7 relies on the 2 left by the row before it.
    const Case kCases[] = {{D3DRS_TEXTUREHANDLE, 9, D3DTSS_TEXTUREMAP, 9},
                           {D3DRS_TEXTUREADDRESS, D3DTADDRESS_CLAMP, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP},
                           {D3DRS_TEXTUREADDRESSU, D3DTADDRESS_MIRROR, D3DTSS_ADDRESSU, D3DTADDRESS_MIRROR},
                           {D3DRS_TEXTUREMAG, 2, D3DTSS_MAGFILTER, 2},
                           {D3DRS_TEXTUREMIN, 3, D3DTSS_MINFILTER, 1},
                           {D3DRS_TEXTUREMIN, 3, D3DTSS_MIPFILTER, 2},
                           {D3DRS_TEXTUREMIN, 7, D3DTSS_MIPFILTER, 2},  // 7 changes nothing
                           {D3DRS_BORDERCOLOR, 0xFF00FF, D3DTSS_BORDERCOLOR, 0xFF00FF},
                           {D3DRS_MIPMAPLODBIAS, bits(-1.0f), D3DTSS_MIPMAPLODBIAS, bits(-1.0f)}};
    for (const Case& k : kCases) {
        // The flag is cleared before each case, so each state has to raise it by itself. Even the
        // value 7, which alters no filter, is expected to raise it.
        c_->ulD3dStateFlags &= ~D3DSF_STAGES_CHANGED;
        EXPECT_TRUE(set(k.state, k.value));
        EXPECT_EQ(c_->adwStageState[0][k.tss], k.want) << k.state;
        EXPECT_NE(c_->ulD3dStateFlags & D3DSF_STAGES_CHANGED, 0u) << k.state;
    }
    set(D3DRS_WRAPU, 1);
    set(D3DRS_WRAPV, 1);
    // The old wrap states each own one bit of set 0, U the lowest and V the next, so both together
    // give 3. The newer WRAP states store their value whole, as the 2 for set 5 shows.
    EXPECT_EQ(c_->adwWrap[0], 3u);
    set(D3DRS_WRAP0 + 5, 2);
    EXPECT_EQ(c_->adwWrap[5], 2u);
}

TEST_F(RenderStates, TheTextureBlendSetsStage0sOperations) {
    open();
    struct Case {
        DWORD blend, cop, c1, aop, a1;
    };
    // The cases share one context, and the last depends on its place: an unknown blend leaves the
    // operations that D3DTBLEND_ADD set just before it.
    const Case kCases[] = {
        {D3DTBLEND_DECAL, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE},
        {D3DTBLEND_MODULATE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE},
        {D3DTBLEND_DECALALPHA, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE},
        {D3DTBLEND_MODULATEALPHA, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_TEXTURE},
        {D3DTBLEND_DECALMASK, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE},
        {D3DTBLEND_COPY, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE},
        {D3DTBLEND_ADD, D3DTOP_ADD, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE},
        {99, D3DTOP_ADD, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE},  // unknown: as it was
    };
    for (const Case& k : kCases) {
        EXPECT_TRUE(set(D3DRS_TEXTUREMAPBLEND, k.blend));
        const DWORD* s = c_->adwStageState[0];
        EXPECT_EQ(s[D3DTSS_COLOROP], k.cop) << k.blend;
        EXPECT_EQ(s[D3DTSS_COLORARG1], k.c1) << k.blend;
        EXPECT_EQ(s[D3DTSS_ALPHAOP], k.aop) << k.blend;
        EXPECT_EQ(s[D3DTSS_ALPHAARG1], k.a1) << k.blend;
        // The blend asked for is kept even when it is unknown and the stage's operations did not
        // follow it.
        EXPECT_EQ(c_->dwTextureMapBlend, k.blend);
    }
}

TEST_F(RenderStates, ZWritesAndZOrWBuffering) {
    open(16);
    EXPECT_EQ(c_->ulZMax, 0xFFFFu);
    set(D3DRS_ZWRITEENABLE, 1);
    EXPECT_EQ(c_->aulImage[IMG_ENGINE] & 1u << 20, 1u << 20);
    // The low half of this word is the write mask for a 16-bit Z value. It opens and closes
    // together with bit 20 of the engine control, so both have to follow the state.
    EXPECT_EQ(c_->aulImage[IMG_Z2] & 0xFFFF, 0xFFFFu);
    EXPECT_NE(c_->ulD3dStateFlags & D3DSF_ZWRITE, 0u);
    set(D3DRS_ZWRITEENABLE, 0);
    EXPECT_EQ(c_->aulImage[IMG_ENGINE] & 1u << 20, 0u);
    EXPECT_EQ(c_->aulImage[IMG_Z2] & 0xFFFF, 0u);

    // Clearing the log here leaves just the writes caused by the switch to W for the count below.
    sim::bus().clear_log();
    set(D3DRS_ZENABLE, D3DZB_USEW);
    EXPECT_EQ(c_->aulImage[IMG_ZSET] >> 20 & 0x3F, 0x30u);  // the 16-bit word of the w format
    EXPECT_EQ(c_->ulZMax, 0xFFFFu);
    EXPECT_EQ(c_->aulImage[IMG_ENGINE] & 1u << 19, 1u << 19);
    EXPECT_EQ(c_->aulImage[IMG_ENGINE2] & 0x80, 0u);
    EXPECT_EQ(writes3d().size(), 2u);  // engine control 2 pulsed: no stencil here
    set(D3DRS_ZENABLE, D3DZB_TRUE);
    EXPECT_EQ(c_->aulImage[IMG_ZSET] >> 20 & 0x3F, 0x00u);
    EXPECT_EQ(c_->ulZMax, 0xFFFFu);
    EXPECT_EQ(c_->aulImage[IMG_ENGINE2] & 0x80, 0x80u);
    set(D3DRS_ZENABLE, D3DZB_FALSE);
    EXPECT_EQ(c_->aulImage[IMG_ENGINE] & 1u << 19, 0u);
    EXPECT_EQ(c_->aulImage[IMG_ENGINE2] & 0x80, 0u);
    // Turning depth off clears the enable bit in the image, while the context still remembers the
    // kind of buffering last in use.
    EXPECT_EQ(c_->ulZEnable, static_cast<ULONG>(D3DZB_TRUE));  // kept
}

// W buffering by the buffer's bits: a 16-bit buffer takes the w format's 16-bit word, so that neither
// drawing nor clearing runs past it.
struct WFormatCase {
    DWORD zbits, stencil;
    ULONG format, zmax;
};
class WFormats : public RenderStates, public ::testing::WithParamInterface<WFormatCase> {};

TEST_P(WFormats, FollowTheBuffersBits) {
    const WFormatCase& k = GetParam();
    open(k.zbits, k.stencil);
    // The Z format and range are noted before W is turned on, since the end of the test expects
    // exactly these back when Z buffering returns.
    const ULONG z = c_->aulImage[IMG_ZSET] >> 20 & 0x3F, zmax = c_->ulZMax;
    set(D3DRS_ZENABLE, D3DZB_USEW);
    EXPECT_EQ(c_->aulImage[IMG_ZSET] >> 20 & 0x3F, k.format);
    EXPECT_EQ(c_->ulZMax, k.zmax);
    // Binding the target again under W keeps the format the buffer's W values were written in.
    vBindRenderTarget(c_);
    EXPECT_EQ(c_->aulImage[IMG_ZSET] >> 20 & 0x3F, k.format);
    EXPECT_EQ(c_->ulZMax, k.zmax);
    set(D3DRS_ZENABLE, D3DZB_TRUE);
    EXPECT_EQ(c_->aulImage[IMG_ZSET] >> 20 & 0x3F, z);
    EXPECT_EQ(c_->ulZMax, zmax);
}

// A 16-bit buffer gives one bit to the stencil if it has one, so the largest depth falls from
// 0xFFFF to 0x7FFF. At 32 bits the range is 30 bits in each row, even without stencil, and the
// buffers with 2, 4 and 8 stencil bits share one format.
INSTANTIATE_TEST_SUITE_P(Buffers, WFormats,
                         ::testing::Values(WFormatCase{16, 0, 0x30, 0xFFFF}, WFormatCase{16, 1, 0x14, 0x7FFF},
                                           WFormatCase{32, 0, 0x38, 0x3FFFFFFF}, WFormatCase{32, 1, 0x1C, 0x3FFFFFFF},
                                           WFormatCase{32, 2, 0x1D, 0x3FFFFFFF}, WFormatCase{32, 4, 0x1D, 0x3FFFFFFF},
                                           WFormatCase{32, 8, 0x1D, 0x3FFFFFFF}));

TEST_F(RenderStates, StencilNeedsStencilBits) {
    open(16);
    // The buffer was opened without stencil bits, so enabling the stencil must leave both engine
    // control words exactly as they are noted here.
    const ULONG engine = c_->aulImage[IMG_ENGINE], engine2 = c_->aulImage[IMG_ENGINE2];
    set(D3DRS_STENCILENABLE, 1);
    EXPECT_EQ(c_->aulImage[IMG_ENGINE], engine);
    EXPECT_EQ(c_->aulImage[IMG_ENGINE2], engine2);
    EXPECT_EQ(c_->ulD3dStateFlags & D3DSF_STENCIL_ON, 0u);
    set(D3DRS_STENCILWRITEMASK, 0xFF);
    EXPECT_EQ(c_->aulImage[IMG_Z2], 0xFFFFFFFFu);  // 16-bit Z without stencil: everything written
}

TEST_F(RenderStates, StencilOnAZBufferWithStencilBits) {
    open(32, 8);
    EXPECT_EQ(c_->aulImage[IMG_ZSET] >> 20 & 0x3F, 0x0Fu);
    set(D3DRS_STENCILENABLE, 1);
    // Bit 20, which Z writes also use, comes on with the stencil's own bit 22, and it stays on
    // while either of the two needs it.
    EXPECT_EQ(c_->aulImage[IMG_ENGINE] & (1u << 22 | 1u << 20), 1u << 22 | 1u << 20);
    EXPECT_EQ(c_->aulImage[IMG_ENGINE2] & 1u << 12, 1u << 12);
    // Z writes off keep bit 20 while the stencil is on.
    set(D3DRS_ZWRITEENABLE, 0);
    EXPECT_EQ(c_->aulImage[IMG_ENGINE] & 1u << 20, 1u << 20);
    // A known value with an empty top byte shows that the stencil write mask replaces bits 24 to
    // 31 and leaves the 24 bits of the Z mask: 0xA5 over 0x00123456 gives 0xA5123456.
    c_->aulImage[IMG_Z2] = 0x00123456;
    set(D3DRS_STENCILWRITEMASK, 0xA5);
    EXPECT_EQ(c_->aulImage[IMG_Z2], 0xA5123456u);
    EXPECT_EQ(c_->aulImage[IMG_STENCILOPS] >> 24, 0xA5u);
    set(D3DRS_STENCILENABLE, 0);
    // Z writes were turned off above, so with the stencil off as well nothing holds bit 20 any
    // longer, and both bits go.
    EXPECT_EQ(c_->aulImage[IMG_ENGINE] & (1u << 22 | 1u << 20), 0u);
    EXPECT_EQ(c_->ulD3dStateFlags & D3DSF_STENCIL_ON, 0u);
}

TEST_F(RenderStates, FogDensityIsEighteenBitFloat) {
    open();
    struct Case {
        float v;
        ULONG want;
    };
    // The format has a sign in bit 17, seven exponent bits biased by 64 and ten mantissa bits. So
    // 1.0 is 64 << 10 = 0x10000, and -1.5 adds the sign 0x20000 and the half 0x200. Zero and 2 to
    // the -70th, whose exponent is too small, both become 0x8000, and 2 to the 70th is held at the
    // largest value, 0x1FFFF.
    const Case kCases[] = {{1.0f, 0x10000},       {-1.5f, 0x30200},         {0.0f, 0x8000},
                           {std::ldexp(1.0f, -70), 0x8000}, {std::ldexp(1.0f, 70), 0x1FFFF}, {0.5f, 0x0FC00}};
    for (const Case& k : kCases) {
        // The upper 14 bits do not belong to the density and are set beforehand, to show that they
        // survive.
        c_->aulImage[IMG_FOGDENSITY] = 0xFFFC0000;
        set(D3DRS_FOGDENSITY, bits(k.v));
        EXPECT_EQ(c_->aulImage[IMG_FOGDENSITY], 0xFFFC0000u | k.want) << k.v;
    }
}

TEST_F(RenderStates, FogModesScaleAndEnd) {
    open();
    set(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    EXPECT_EQ(c_->aulImage[IMG_MODE], 0x04000000u);
    EXPECT_EQ(c_->aulImage[IMG_ENGINE2] & 1u << 26, 1u << 26);
    set(D3DRS_FOGTABLEMODE, D3DFOG_EXP2);
    EXPECT_EQ(c_->aulImage[IMG_MODE] & 0x07000000, 0x07000000u);
    EXPECT_EQ(c_->aulImage[IMG_ENGINE2] & 1u << 26, 0u);
    set(D3DRS_FOGCOLOR, 0xFF112233);
    // The colour shares its word with the fog mode. Its alpha byte 0xFF is dropped and the 0x07 of
    // the mode stays in the top byte.
    EXPECT_EQ(c_->aulImage[IMG_MODE], 0x07112233u);
    set(D3DRS_FOGSTART, bits(10.0f));
    set(D3DRS_FOGEND, bits(10.0f));
    // With start equal to end, the scale 1 / (end - start) would divide by zero. The field takes
    // its largest 18-bit value instead, and the kept float becomes 9999.
    EXPECT_EQ(c_->aulImage[IMG_FOGSCALE], 0x3FFFFu);
    EXPECT_EQ(c_->fFogScale, 9999.0f);
    set(D3DRS_FOGEND, bits(26.0f));
    // The range is 26 - 10 = 16, and 1024 / 16 = 64.
    EXPECT_EQ(c_->aulImage[IMG_FOGSCALE], 64u);  // 1/16 in 1/1024 steps
    EXPECT_EQ(c_->aulImage[IMG_FOGEND], 26u << 10);  // the discrete chip's end in 1/1024 steps
}

// Linear fog reaching past what the engine holds is drawn as exponential fog.
struct FogCase {
    uint16_t device;
    float end;
    bool emulated;
};

class FogEmulation : public RenderStates, public ::testing::WithParamInterface<FogCase> {
protected:
    // The chip is chosen while the base fixture is being constructed, before open() can run. That
    // is why config() is static and takes the device from GetParam(), which GoogleTest provides by
    // then.
    FogEmulation() : RenderStates(config()) {}
    static sim::orvane::Config config() {
        sim::orvane::Config c;
        c.device_id = GetParam().device;
        return c;
    }
};

// Packs a float the way the density field holds it, by changing the exponent's bias from 127 to 64
// and keeping the top ten mantissa bits. It does no clamping, so it fits nonzero values with an
// exponent from -64 to 63.
ULONG fog18(float v) {
    DWORD b = bits(v);
    return (b >> 31) << 17 | (((b >> 23) & 0xFF) - 127 + 64) << 10 | ((b >> 13) & 0x3FF);
}

TEST_P(FogEmulation, StartsWhereTheLinearRangeEnds) {
    open();
    // The end is set last, after the start, the density and the linear mode, so it is the change
    // of the end that has to switch the emulation on.
    const float start = 100.0f, end = GetParam().end;
    set(D3DRS_FOGSTART, bits(start));
    set(D3DRS_FOGDENSITY, bits(0.25f));
    set(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    set(D3DRS_FOGEND, bits(end));
    EXPECT_EQ((c_->ulD3dStateFlags & D3DSF_FOG_EMULATED) != 0, GetParam().emulated);
    if (GetParam().emulated) {
        EXPECT_EQ(c_->aulImage[IMG_MODE] & 0x07000000, 0x06000000u);
        // The density that stands in for linear fog depends on the range alone: ln(8 - e) * 8 / 7
        // is about 1.902, so a range of 4900 gives about 0.000388 and one of 200 about 0.0095. It
        // replaces the 0.25 set above in the image.
        const float density = static_cast<float>(8.0 * std::log(8.0 - std::exp(1.0)) / (7.0 * (end - start)));
        EXPECT_EQ(c_->aulImage[IMG_FOGDENSITY] & 0x3FFFF, fog18(density));
        set(D3DRS_FOGCOLOR, 0x00ABCDEF);
        // Setting a colour rewrites the word that also holds the mode, and it must keep the
        // exponential mode 6 and not fall back to the linear 5 that was asked for.
        EXPECT_EQ(c_->aulImage[IMG_MODE], 0x06ABCDEFu);
    } else {
        EXPECT_EQ(c_->aulImage[IMG_MODE] & 0x07000000, 0x05000000u);
        EXPECT_EQ(c_->aulImage[IMG_FOGDENSITY] & 0x3FFFF, fog18(0.25f));
    }
    // Back below the limit, the engine's own linear fog returns.
    set(D3DRS_FOGEND, bits(200.0f));
    // The end of 200 is below the limit of both chips, so the emulation ends in the first two
    // cases of each kind and stays off in the others.
    EXPECT_EQ(c_->ulD3dStateFlags & D3DSF_FOG_EMULATED, 0u);
    EXPECT_EQ(c_->aulImage[IMG_MODE] & 0x07000000, 0x05000000u);
}

// Each device has one end on either side of its limit: 0x7C05 still draws an end of 4000 itself
// but not 5000, and 0x7C01 an end of 254 but not 300.
INSTANTIATE_TEST_SUITE_P(Chips, FogEmulation,
                         ::testing::Values(FogCase{0x7C05, 5000.0f, true}, FogCase{0x7C05, 4000.0f, false},
                                           FogCase{0x7C01, 300.0f, true}, FogCase{0x7C01, 254.0f, false}));

}  // namespace
}  // namespace lomvex::testing
