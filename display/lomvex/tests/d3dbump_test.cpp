// Bump maps: the conversion into the engine's bump texel, the converted copies a texture unit reads
// from the offscreen heap, and the bump-map unit moving the next unit's coordinates, judged against
// the reference rasterizer at 16 and 32 bits a pixel, through the vertex registers and in batches.
#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "d3d_draw_fixture.h"

namespace lomvex::testing {
namespace {

using plat::dx::Dp2Writer;
using plat::dx::Surface;
using plat::dx::Tolerance;
using plat::dx::cases::DrawCase;

using Texel = std::array<BYTE, 4>;

TEST(BumpConversion, EachFormatBecomesTheEnginesTexelAndNegativeDeltasBecomeZero) {
    struct Case {
        const char* what;
        decltype(&vConvertBumpDuDv8) convert;
        std::vector<BYTE> source;  // one texel
        Texel engine;
    } cases[] = {
        {"V8U8 du -5, dv 127", vConvertBumpDuDv8, {0xFB, 0x7F}, {0xFF, 253, 0, 0}},
        {"V8U8 du 64, dv 1", vConvertBumpDuDv8, {0x40, 0x01}, {0xFF, 1, 127, 0}},
        {"L6V5U5 L 63, dv 15, du -16", vConvertBumpL6V5U5, {0xF0, 0xFD}, {255, 239, 0, 0}},
        {"L6V5U5 L 0, dv 0, du 8", vConvertBumpL6V5U5, {0x08, 0x00}, {0, 0, 127, 0}},
        {"X8L8V8U8 du 32, dv -128, L 0x80", vConvertBumpX8L8V8U8, {0x20, 0x80, 0x80, 0xEE}, {0x80, 0, 63, 0}},
    };
    for (const Case& c : cases) {
        // Two rows of two texels a source pitch apart: the second texel of the second row is the case's.
        const ULONG cj = ULONG(c.source.size()), pitch = 3 * cj;
        std::vector<BYTE> src(2 * pitch, 0);
        std::copy(c.source.begin(), c.source.end(), src.begin() + pitch + cj);
        std::vector<BYTE> dst(2 * 2 * 4, 0xCC);
        c.convert(dst.data(), src.data(), 2, 2, pitch, cj);
        EXPECT_EQ((Texel{dst[12], dst[13], dst[14], dst[15]}), c.engine) << c.what;
        EXPECT_EQ((Texel{dst[8], dst[9], dst[10], dst[11]}), (Texel{BYTE(c.convert == vConvertBumpDuDv8 ? 0xFF : 0), 0, 0, 0}))
            << c.what;
    }
    // 24-bit texels widened in place to 32: each row its pitch, nothing past the last row written.
    std::vector<BYTE> level = {1, 2, 3, 4, 5, 6, 0xAA, 0xAA, 7, 8, 9, 10, 11, 12, 0xAA, 0xAA, 0xAA};
    std::vector<BYTE> scratch(8, 0);
    vWiden24To32(level.data(), scratch.data(), 2, 2, 8);
    EXPECT_EQ(level, (std::vector<BYTE>{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 0xAA}));
}

DDPIXELFORMAT bump_format(DWORD bits, DWORD du, DWORD dv, DWORD l) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_BUMPDUDV | (l ? DDPF_BUMPLUMINANCE : 0);
    pf.dwBumpBitCount = bits;
    pf.dwBumpDuBitMask = du, pf.dwBumpDvBitMask = dv, pf.dwBumpLuminanceBitMask = l;
    return pf;
}
const DDPIXELFORMAT kV8U8 = bump_format(16, 0xFF, 0xFF00, 0), kL6V5U5 = bump_format(16, 0x1F, 0x3E0, 0xFC00);
const DDPIXELFORMAT kX8R8G8B8 = plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF);

// Deltas that move a 16-texel texture by whole quarters of a texel on the model's scale (the reference
// divides by 127 and 15 where the engine divides by 128 and 16): both land in the same texels.
DWORD v8u8(DWORD x, DWORD y) { return (x % 4) * 32 | ((y / 4) % 4) * 16 << 8; }
// The 5-bit deltas stay small: the reference's larger step (1/15) must not reach the next texel.
DWORD l6v5u5(DWORD x, DWORD y) { return (x % 4) | ((y / 2) % 3) * 2 << 5 | (20 + 14 * ((x + y) % 4)) << 10; }

// A quad over the 64 x 48 target with the texture once across it, without perspective.
const std::vector<TLVertex> kFlatQuad = {tl(0, 0, 0.5f, 0xFFFFFFFF, 0, 0, 0), tl(64, 0, 0.5f, 0xFFFFFFFF, 0, 1, 0),
                                         tl(64, 48, 0.5f, 0xFFFFFFFF, 0, 1, 1), tl(0, 48, 0.5f, 0xFFFFFFFF, 0, 0, 1)};

void stage(Dp2Writer& w, WORD s, DWORD handle, DWORD op, DWORD arg2 = D3DTA_CURRENT) {
    w.texture_stage_states({{s, D3DTSS_TEXTUREMAP, handle}, {s, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {s, D3DTSS_COLORARG2, arg2},
                            {s, D3DTSS_COLOROP, op}, {s, D3DTSS_ALPHAOP, s ? D3DTOP_DISABLE : D3DTOP_SELECTARG1},
                            {s, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}, {s, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP},
                            {s, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}, {s, D3DTSS_MAGFILTER, D3DTEXF_POINT},
                            {s, D3DTSS_MINFILTER, D3DTEXF_POINT}, {s, D3DTSS_MIPFILTER, D3DTEXF_NONE},
                            {s, D3DTSS_TEXCOORDINDEX, 0}});
}
void bump_stage(Dp2Writer& w, WORD s, DWORD handle, DWORD op, std::array<float, 4> m, float scale = 1, float offset = 0) {
    stage(w, s, handle, op);
    for (DWORD i = 0; i < 4; ++i) w.texture_stage_state(s, D3DTSS_BUMPENVMAT00 + i, std::bit_cast<DWORD>(m[i]));
    w.texture_stage_state(s, D3DTSS_BUMPENVLSCALE, std::bit_cast<DWORD>(scale));
    w.texture_stage_state(s, D3DTSS_BUMPENVLOFFSET, std::bit_cast<DWORD>(offset));
}
void draw_quad(Dp2Writer& w) { w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}}); }

// The truncating conversion of a bump map read as a colour texture, against the reference's rounding.
constexpr Tolerance kConverted{9, 0, "one step of a 5-bit channel: a converted delta is cut to 8 bits, not rounded"};

class D3dBump : public D3dDrawModes {
protected:
    void SetUp() override {
        D3dDrawModes::SetUp();
        ASSERT_TRUE(start_d3d(depth()));
        checker_ = texture(16, 16, kX8R8G8B8, [](DWORD x, DWORD y) { return plat::dx::cases::checker(kX8R8G8B8, x, y); });
        second_ = texture(16, 16, kX8R8G8B8, [](DWORD x, DWORD y) { return (x * 16) << 16 | (y * 16) << 8 | 0x40; });
        v8u8_ = texture(16, 16, kV8U8, v8u8);
        l6v5u5_ = texture(16, 16, kL6V5U5, l6v5u5);
        ASSERT_TRUE(checker_ && second_ && v8u8_ && l6v5u5_);
    }
    std::vector<Surface*> all() const { return {checker_, second_, v8u8_, l6v5u5_}; }
    Surface *checker_ = nullptr, *second_ = nullptr, *v8u8_ = nullptr, *l6v5u5_ = nullptr;
};

TEST_P(D3dBump, BumpStagesMoveTheNextStagesTextureAsTheReferenceDoes) {
    const DWORD hc = checker_->more.dwSurfaceHandle, h2 = second_->more.dwSurfaceHandle;
    const DWORD hb = v8u8_->more.dwSurfaceHandle, hl = l6v5u5_->more.dwSurfaceHandle;
    const std::vector<DrawCase> cases = {
        {"bump map then texture",
         [&](Dp2Writer& w) {
             bump_stage(w, 0, hb, D3DTOP_BUMPENVMAP, {0.25f, 0, 0.125f, 0.5f});
             stage(w, 1, hc, D3DTOP_SELECTARG1);
             draw_quad(w);
         },
         kFlatQuad},
        {"bump map then a texture that reads no current colour",
         [&](Dp2Writer& w) {
             bump_stage(w, 0, hb, D3DTOP_BUMPENVMAP, {0.25f, 0, 0.125f, 0.5f});
             stage(w, 1, hc, D3DTOP_MODULATE, D3DTA_DIFFUSE);
             draw_quad(w);
         },
         kFlatQuad, kBlendUnit},
        {"bump map with luminance",
         [&](Dp2Writer& w) {
             bump_stage(w, 0, hl, D3DTOP_BUMPENVMAPLUMINANCE, {0.5f, 0, 0, 0.5f}, 0.5f, 0.25f);
             stage(w, 1, hc, D3DTOP_SELECTARG1);
             draw_quad(w);
         },
         kFlatQuad, kBlendUnit},
        {"bump map as the second stage",
         [&](Dp2Writer& w) {
             stage(w, 0, h2, D3DTOP_MODULATE, D3DTA_DIFFUSE);
             bump_stage(w, 1, hb, D3DTOP_BUMPENVMAP, {0.5f, 0.25f, 0.25f, 0.5f});
             stage(w, 2, hc, D3DTOP_ADD);
             draw_quad(w);
         },
         kFlatQuad, kBlendUnit},
        {"bump map read as a colour texture",
         [&](Dp2Writer& w) {
             stage(w, 0, hb, D3DTOP_SELECTARG1);
             draw_quad(w);
         },
         kFlatQuad, kConverted},
    };
    run(cases, {}, all());
}

// A bump map in AGP memory moves the texture as the same map in video memory does; video memory at
// the AGP map's own offset holds other deltas, which a unit reading it instead would apply.
TEST_P(D3dBump, ABumpMapInAgpMemoryIsReadFromThere) {
    VIDEO_AGP_BUFFER* buffer = nullptr;
    Surface* agp = agp_texture(16, 16, kV8U8, v8u8, &buffer);
    ASSERT_NE(agp, nullptr);
    Surface as_meant = *v8u8_;
    as_meant.more.dwSurfaceHandle = agp->more.dwSurfaceHandle;
    const DWORD hc = checker_->more.dwSurfaceHandle, ha = agp->more.dwSurfaceHandle;
    run({{"AGP bump map then texture",
          [&](Dp2Writer& w) {
              bump_stage(w, 0, ha, D3DTOP_BUMPENVMAP, {0.25f, 0, 0.125f, 0.5f});
              stage(w, 1, hc, D3DTOP_SELECTARG1);
              draw_quad(w);
          },
          kFlatQuad}},
        {}, {checker_, &as_meant});
    EXPECT_EQ(rt_->destroy_surface(agp), DD_OK);
    EXPECT_TRUE(bFreeAGPBuffer(pdev(), &buffer));
}

TEST_P(D3dBump, ATransposedBumpMatrixIsCaught) {
    plat::dx::reference::Breaks transposed;
    transposed.bump_matrix = true;
    Dp2Writer w(sizeof(TLVertex));
    w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 0.5f, 0, {{0, 0, 64, 48}});
    lomvex_base_states(w);
    bump_stage(w, 0, v8u8_->more.dwSurfaceHandle, D3DTOP_BUMPENVMAP, {0.25f, 0, 0.125f, 0.5f});
    stage(w, 1, checker_->more.dwSurfaceHandle, D3DTOP_SELECTARG1);
    draw_quad(w);
    EXPECT_TRUE(compare(w, kFlatQuad, {}, "bump matrix", {}, all()).ok);
    EXPECT_FALSE(compare(w, kFlatQuad, {}, "broken bump matrix", transposed, all()).ok);
}

INSTANTIATE_TEST_SUITE_P(Modes, D3dBump, kDrawModes, draw_mode_name);

// The chips whose bump unit takes the matrix with 10 fraction bits and the luminance scale with its
// sign: chip code 16 (at a revision whose 3D registers sit in the upper window) and chip code 14 at
// revision 0x30. A matrix of 1/1024 steps and a negative scale, drawn there, match the reference; a
// chip of the coarser unit misses both.
struct FineBumpMode {
    USHORT device;
    UCHAR revision;
    ULONG bpp;
    bool batched;
};

sim::orvane::Config chip(USHORT device, UCHAR revision) {
    sim::orvane::Config c;
    c.device_id = device, c.revision = revision;
    return c;
}

// The matrix case reads a checker 256 texels wide, so that 1/1024 steps of the matrix move it by whole
// texels (on the coarser unit they are cut to nothing).
std::vector<DrawCase> fine_bump_cases(DWORD hb, DWORD hl, DWORD hc, DWORD wide) {
    return {
        {"matrix in 1/1024 steps",
         [=](Dp2Writer& w) {
             bump_stage(w, 0, hb, D3DTOP_BUMPENVMAP, {7 / 1024.0f, 0, 5 / 1024.0f, 0});
             stage(w, 1, wide, D3DTOP_SELECTARG1);
             draw_quad(w);
         },
         kFlatQuad},
        {"negative luminance scale",
         [=](Dp2Writer& w) {
             bump_stage(w, 0, hl, D3DTOP_BUMPENVMAPLUMINANCE, {0.5f, 0, 0, 0.5f}, -0.5f, 0.75f);
             stage(w, 1, hc, D3DTOP_SELECTARG1);
             draw_quad(w);
         },
         kFlatQuad, kBlendUnit},
    };
}

// A fixture on a chip of its choice with the textures of the chip cases: a checker, a wide checker and
// the two maps.
class ChipBump : public D3dDrawFixture {
protected:
    using D3dDrawFixture::D3dDrawFixture;
    bool make_textures() {
        auto pattern = [](DWORD x, DWORD y) { return plat::dx::cases::checker(kX8R8G8B8, x, y); };
        checker_ = texture(16, 16, kX8R8G8B8, pattern), wide_ = texture(256, 16, kX8R8G8B8, pattern);
        v8_ = texture(16, 16, kV8U8, v8u8), l6_ = texture(16, 16, kL6V5U5, l6v5u5);
        return checker_ && wide_ && v8_ && l6_;
    }
    std::vector<DrawCase> cases() const {
        return fine_bump_cases(v8_->more.dwSurfaceHandle, l6_->more.dwSurfaceHandle, checker_->more.dwSurfaceHandle,
                               wide_->more.dwSurfaceHandle);
    }
    std::vector<Surface*> all() const { return {checker_, wide_, v8_, l6_}; }
    Surface *checker_ = nullptr, *wide_ = nullptr, *v8_ = nullptr, *l6_ = nullptr;
};

class D3dFineBump : public ChipBump, public ::testing::WithParamInterface<FineBumpMode> {
protected:
    D3dFineBump() : ChipBump(GetParam().batched, chip(GetParam().device, GetParam().revision)) {}
};

TEST_P(D3dFineBump, TheFinerMatrixAndTheScalesSignMatchTheReference) {
    ASSERT_TRUE(start_d3d(GetParam().bpp));
    ASSERT_TRUE(make_textures());
    run(cases(), {}, all());
}

INSTANTIATE_TEST_SUITE_P(Chips, D3dFineBump,
                         ::testing::Values(FineBumpMode{0x7C05, 0x31, 16, false}, FineBumpMode{0x7C05, 0x31, 32, true},
                                           FineBumpMode{0x7C04, 0x30, 32, false}, FineBumpMode{0x7C04, 0x30, 16, true}),
                         [](const ::testing::TestParamInfo<FineBumpMode>& i) {
                             return "Chip" + std::to_string(i.param.device & 0xF) + "Rev" + std::to_string(i.param.revision) + "At" +
                                    std::to_string(i.param.bpp) + (i.param.batched ? "Batched" : "Registers");
                         });

// The same streams on the coarser unit (7 fraction bits, no sign) do not match.
using D3dCoarseBump = ChipBump;
TEST_F(D3dCoarseBump, MissesTheFineRule) {
    ASSERT_TRUE(start_d3d(32));
    ASSERT_TRUE(make_textures());
    for (const DrawCase& c : cases()) {
        SCOPED_TRACE(c.name);
        Dp2Writer w(sizeof(TLVertex));
        w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 0.5f, 0, {{0, 0, 64, 48}});
        lomvex_base_states(w);
        c.stream(w);
        EXPECT_FALSE(compare(w, c.vertices, c.tolerance, std::string("coarse ") + c.name, {}, all()).ok);
    }
}

// A bump map in a texture unit is read through converted copies in the offscreen heap, owned by the
// context: a new load replaces them, the context's end frees them, and without heap room the unit
// reads the map as it is.
class D3dBumpLevels : public D3dDrawFixture {
protected:
    DDPIXELFORMAT pf_ = kV8U8;
    ULONG reg(ULONG offset) const { return READ_REGISTER_ULONG(reinterpret_cast<PULONG>(pj3DRegs(pdev()) + offset)); }
    void draw_with(Surface* t) {
        Dp2Writer w(sizeof(TLVertex));
        lomvex_base_states(w);
        stage(w, 0, t->more.dwSurfaceHandle, D3DTOP_SELECTARG1);
        draw_quad(w);
        EXPECT_EQ(draw(w, kFlatQuad).ddrval, D3D_OK);
    }
};

TEST_F(D3dBumpLevels, ConvertedLevelsLiveInTheHeapWhileTheContextHasThem) {
    ASSERT_TRUE(start_d3d(16));
    Surface* bump = texture(16, 8, kV8U8, v8u8);
    ASSERT_NE(bump, nullptr);
    const size_t before = rt_->heap_bytes_in_use();
    draw_with(bump);
    const ULONG level = reg(0x8A90);
    EXPECT_NE(level, ULONG(bump->global.fpVidMem));
    EXPECT_EQ(reg(0x8A7C) >> 24, 0x73u);
    EXPECT_EQ(rt_->heap_bytes_in_use(), before + 16 * 8 * 4);
    // The copy holds the engine's texels of the map: texel (1, 4) has du 32 and dv 16.
    const BYTE* t = pdev()->pjVideoRam + level + (4 * 16 + 1) * 4;
    EXPECT_EQ((Texel{t[0], t[1], t[2], t[3]}), (Texel{0xFF, 31, 63, 0}));
    // Loading again frees the last copies first.
    draw_with(bump);
    EXPECT_EQ(rt_->heap_bytes_in_use(), before + 16 * 8 * 4);
    ASSERT_EQ(rt_->destroy_context(context_), DD_OK);
    context_ = nullptr;
    EXPECT_EQ(rt_->heap_bytes_in_use(), before);
}

// The bump unit takes the stage's matrix (7 fraction bits on this chip), scale and offset in fixed
// point, the map's size, pitch and format, and reads its coordinates from slot 2.
TEST_F(D3dBumpLevels, TheBumpUnitTakesTheStagesMatrixAndLuminanceInFixedPoint) {
    ASSERT_TRUE(start_d3d(16));
    Surface* bump = texture(16, 16, kL6V5U5, l6v5u5);
    Surface* tex = texture(16, 16, kX8R8G8B8, [](DWORD, DWORD) { return 0x808080u; });
    ASSERT_TRUE(bump && tex);
    Dp2Writer w(sizeof(TLVertex));
    lomvex_base_states(w);
    bump_stage(w, 0, bump->more.dwSurfaceHandle, D3DTOP_BUMPENVMAPLUMINANCE, {0.5f, -0.25f, 1.0f, 0.75f}, 1.5f, 0.25f);
    stage(w, 1, tex->more.dwSurfaceHandle, D3DTOP_SELECTARG1);
    draw_quad(w);
    ASSERT_EQ(draw(w, kFlatQuad).ddrval, D3D_OK);
    EXPECT_EQ(reg(0x8A74), 0x00800040u);  // m10 1.0, m00 0.5
    EXPECT_EQ(reg(0x8A78), 0x00603FE0u);  // m11 0.75, m01 -0.25
    EXPECT_EQ(reg(0x8A70), 0x20060000u | ulPitchCode(ULONG(bump->global.lPitch)));
    EXPECT_EQ(reg(0x8A68), 0x00864400u);  // the L6V5U5 format, wrap both ways, 16 x 16
    EXPECT_EQ(reg(0x8A6C), ULONG(bump->global.fpVidMem));
    EXPECT_EQ(pdev()->pGlobal->aulShadow3D[IMG_ENGINE] & 0x100, 0x100u);
    EXPECT_EQ(ctx().aulCoordSlot[2], 0u);
    EXPECT_EQ(ctx().hTexture0, tex->more.dwSurfaceHandle);
}

TEST_F(D3dBumpLevels, WithoutHeapRoomTheUnitReadsTheMapAsItIs) {
    ASSERT_TRUE(start_d3d(16));
    Surface* bump = texture(16, 8, kV8U8, v8u8);
    ASSERT_NE(bump, nullptr);
    // The heap taken up to its last bytes by another block of the driver's kind.
    VIDEOMEMORY* heap = bump->global.lpVidMemHeap;
    ASSERT_NE(heap, nullptr);
    std::vector<FLATPTR> taken;
    for (DWORD bytes = 1u << 20; bytes >= 8; bytes /= 2)
        while (FLATPTR at = HeapVidMemAllocAligned(heap, bytes, 1, nullptr, nullptr)) taken.push_back(at);
    draw_with(bump);
    EXPECT_EQ(reg(0x8A90), ULONG(bump->global.fpVidMem));
    EXPECT_EQ(reg(0x8A7C) >> 24, 0x00u);
    for (FLATPTR at : taken) VidMemFree(static_cast<LPVMEMHEAP>(heap->lpHeap), at);
}

}  // namespace
}  // namespace lomvex::testing
