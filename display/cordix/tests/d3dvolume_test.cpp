// Volume textures through the transform unit: unit 0 reads the slices, unit 2 the depth, as the
// driver splits them (the stage's set, as it is or through its texture matrix, gives unit 0 s and t,
// and texture matrix 3 the depth in set 2); the picture against the reference's volume sampling.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "d3d_fixture.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;

struct VolumeVertex {
    float x, y, z, s, t, r;
};
constexpr DWORD kVolumeFvf = D3DFVF_XYZ | 1 << D3DFVF_TEXCOUNT_SHIFT | D3DFVF_TEXCOORDSIZE(1, 0);
constexpr DWORD kSide = 4, kDepth = 4;

class Direct3DVolumes : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d(32, 64, 48, 0));
        // A 4 x 4 x 4 volume, every texel its own colour: its slices one after another in a block the
        // height of all four, as the driver places a volume.
        std::vector<plat::dx::Surface*> made;
        ASSERT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, kSide, kSide * kDepth),
                                                   rgb(32, 0xFF0000, 0xFF00, 0xFF)),
                                       1, made),
                  DD_OK);
        volume_ = made[0];
        for (DWORD k = 0; k < kDepth; ++k)
            for (DWORD y = 0; y < kSide; ++y)
                for (DWORD x = 0; x < kSide; ++x) texels_.push_back(0xFF000000 | (0x20 + 0x48 * k) << 16 | (0x20 + 0x40 * x) << 8 | (0x20 + 0x40 * y));
        pixels(volume_, &texels_);
        volume_->global.wHeight = kSide;
        volume_->more.ddsCapsEx.dwCaps2 = DDSCAPS2_VOLUME;
        volume_->more.ddsCapsEx.dwCaps4 = kDepth;
        ASSERT_EQ(dd_->create_surface_ex(volume_), DD_OK);
    }
    // The reference's copy: `depth` slices of the texels put in.
    plat::dx::reference::Texture reference_volume(uint32_t depth) {
        plat::dx::reference::Texture t;
        t.levels.push_back({plat::dx::reference::Format::X8R8G8B8, kSide, kSide, kSide * 4, reinterpret_cast<uint8_t*>(texels_.data()),
                            depth, kSide * kSide * 4});
        return t;
    }
    plat::dx::Surface* volume_ = nullptr;
    std::vector<DWORD> texels_;
};

// The whole target one quad: s and the depth run across, t down; the depth from before the first
// slice to past the last, so the W address mode shows. Slice and texel edges fall between pixel
// centres (which lie on whole coordinates), so point sampling is exact.
TEST_F(Direct3DVolumes, SlicesAreReadWhereTheDriverPutsThemAsTheReferenceReadsThem) {
    struct Case {
        const char* name;
        DWORD filter, address_w, flags;  // the stage's D3DTSS_TEXTURETRANSFORMFLAGS (an identity matrix)
    } cases[] = {
        {"point, wrapped", D3DTEXF_POINT, D3DTADDRESS_WRAP, 0},
        {"point, clamped, through the matrix", D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DTTFF_COUNT3},
        {"linear, clamped", D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, 0},
        {"linear, mirrored, through the matrix", D3DTEXF_LINEAR, D3DTADDRESS_MIRROR, D3DTTFF_COUNT3},
    };
    const VolumeVertex tl{-1, 1, 0.5f, 0.02f, 0.02f, -0.28f}, tr{1, 1, 0.5f, 1.02f, 0.02f, 1.32f}, bl{-1, -1, 0.5f, 0.02f, 1.02f, -0.28f},
        br{1, -1, 0.5f, 1.02f, 1.02f, 1.32f};
    const std::vector<VolumeVertex> v = {tl, tr, bl, tr, br, bl};
    auto draw_case = [&](const Case& c, uint32_t depth) {
        Dp2Writer w(sizeof(VolumeVertex));
        w.clear(D3DCLEAR_TARGET, 0xFF402010, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_DITHERENABLE, {.dwState = 0}}, {D3DRS_SPECULARENABLE, {.dwState = 0}},
                         {D3DRS_LIGHTING, {.dwState = 0}}});
        w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, volume_->more.dwSurfaceHandle}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                                {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                                {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}, {0, D3DTSS_MAGFILTER, c.filter},
                                {0, D3DTSS_MINFILTER, c.filter}, {0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP},
                                {0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP}, {0, D3DTSS_ADDRESSW, c.address_w},
                                {0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags}, {1, D3DTSS_COLOROP, D3DTOP_DISABLE}});
        w.set_transform(D3DTRANSFORMSTATE_TEXTURE0, identity());
        w.set_transform(D3DTRANSFORMSTATE_WORLD, identity())
            .set_transform(D3DTRANSFORMSTATE_VIEW, identity())
            .set_transform(D3DTRANSFORMSTATE_PROJECTION, identity());
        w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
        return compare_fvf(w, kVolumeFvf, v.data(), DWORD(v.size()), {1, 0, "filtered in double against single precision"}, "volume",
                           {}, {}, {}, {{volume_->more.dwSurfaceHandle, reference_volume(depth)}});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = draw_case(c, kDepth);
        EXPECT_TRUE(r.ok) << r.describe();
        // A reference that reads the first slice alone differs wherever the depth moves on.
        unsetenv("D3D_COMPARE_DIR");
        EXPECT_FALSE(draw_case(c, 1).ok) << "the first slice alone still matched";
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
        chip_.clear_faults();
    }
}

}  // namespace
}  // namespace cordix::testing
