// Texture state the units read beside their six words: the border colours of clamp and border
// addressing (0x750-0x752), stage 0's colour key (0x74E-0x74F, unit 0's format bit 29) and the cube
// faces (0x749-0x74B and the face addresses), sent only when a unit needs them; the border colour, the
// colour key and cube maps judged against the reference.
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "d3d_fixture.h"
#include "d3d_lit.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer;

TLVertex tv(float x, float y, float u, float v) { return {x, y, 0.5f, 1, 0xFFFFFFFF, 0xFF000000, u, v}; }

class Direct3DUnitExtras : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d(32, 64, 48, 0));
        tex_ = texture(8, 8);
        std::vector<DWORD> px(64);
        for (DWORD i = 0; i < 64; ++i) px[i] = (i % 3 == 0) ? 0x0000FF00 : 0x00100000u * (i % 16) + 0x20 * (i / 8);
        pixels(tex_, &px);
    }
    // A quad whose coordinates reach past the texture on every side, textured by stage 0 alone.
    Dp2Writer quad(const std::initializer_list<D3DHAL_DP2TEXTURESTAGESTATE>& stage, DWORD colorkey = 0) const {
        Dp2Writer w(sizeof(TLVertex));
        w.clear(D3DCLEAR_TARGET, 0xFF402010, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_DITHERENABLE, {.dwState = 0}}, {D3DRS_SPECULARENABLE, {.dwState = 0}},
                         {D3DRS_COLORKEYENABLE, {.dwState = colorkey}}});
        w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, tex_->more.dwSurfaceHandle}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                                {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                                {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}, {1, D3DTSS_COLOROP, D3DTOP_DISABLE}});
        w.texture_stage_states(stage);
        w.primitive(D3DDP2OP_TRIANGLESTRIP, 2, 0);
        return w;
    }
    // The words of the type-0 writes starting at a register since the last look.
    std::vector<std::vector<uint32_t>> writes(uint32_t reg) {
        std::vector<std::vector<uint32_t>> out;
        for (const auto& p : chip_.packets(0))
            if (p.type == 0 && p.first_register == reg * 4) out.push_back(p.body);
        return out;
    }
    // The context's list submitted and run by the chip.
    void idle() {
        uFlushCommandBuffer(ctx()->pcb);
        PM4_IDLE(hw());
    }
    plat::dx::Surface* tex_ = nullptr;
};

// Four pixels a texel, texel edges a quarter pixel from pixel centres and pixel edges: no sample
// lies near a texel's edge, whichever way pixel centres are counted.
const std::vector<TLVertex> kQuad = {tv(4, 4, -0.2734375f, -0.2734375f), tv(60, 4, 1.4765625f, -0.2734375f),
                                     tv(4, 44, -0.2734375f, 0.9765625f), tv(60, 44, 1.4765625f, 0.9765625f)};

// Border addressing reads the stage's border colour outside the texture, as the reference does; the
// border colours go to 0x750-0x752 for border and clamp modes only.
TEST_F(Direct3DUnitExtras, BorderColoursAreSentAndDrawn) {
    const struct Case {
        const char* name;
        DWORD u, v;
        bool sent;
    } cases[] = {
        {"border in u and v", D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, true},
        {"border in v, wrap in u", D3DTADDRESS_WRAP, D3DTADDRESS_BORDER, true},
        {"clamp", D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, true},
        {"wrap", D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Dp2Writer w = quad({{0, D3DTSS_ADDRESSU, c.u}, {0, D3DTSS_ADDRESSV, c.v}, {0, D3DTSS_BORDERCOLOR, 0xFF3060C0},
                                  {0, D3DTSS_MAGFILTER, D3DTFG_POINT}, {0, D3DTSS_MINFILTER, D3DTFN_POINT}});
        chip_.clear_packets(0);
        const auto r = compare(w, kQuad, {0, 0, "exact: point sampling"}, c.name, {}, {tex_});
        EXPECT_TRUE(r.ok) << r.describe();
        const auto sent = writes(0x750);
        if (c.sent) {
            ASSERT_FALSE(sent.empty());
            ASSERT_EQ(sent.back().size(), 3u);
            EXPECT_EQ(sent.back()[0], 0xFF3060C0u) << "unit 0's border colour";
        }
        if (c.u == D3DTADDRESS_BORDER) {
            EXPECT_EQ(pixel(6, 6) & 0xFFFFFF, 0x3060C0u) << "a corner outside the texture";
        }
        // A new border colour alone is sent only while a unit clamps or borders.
        Dp2Writer again(sizeof(TLVertex));
        again.texture_stage_state(0, D3DTSS_BORDERCOLOR, 0xFF102030).primitive(D3DDP2OP_TRIANGLESTRIP, 2, 0);
        chip_.clear_packets(0);
        ASSERT_EQ(draw(again, kQuad).ddrval, D3D_OK);
        EXPECT_EQ(writes(0x750).empty(), !c.sent);

        for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
        chip_.clear_faults();
    }
}

// With COLORKEYENABLE, stage 0's keyed texels leave their pixels as they were, as in the reference;
// the key and the texture's colour bits go to 0x74E-0x74F and unit 0's format word carries bit 29,
// which goes again when the key is switched off.
TEST_F(Direct3DUnitExtras, StageZerosColourKeyIsSentAndDrawn) {
    ASSERT_EQ(dd_->set_color_key(tex_, DDCKEY_SRCBLT, {0x0000FF00, 0x0000FF00}), DD_OK);
    for (const DWORD on : {1u, 0u}) {
        SCOPED_TRACE(on ? "keyed" : "not keyed");
        const Dp2Writer w = quad({{0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP},
                                  {0, D3DTSS_MAGFILTER, D3DTFG_POINT}, {0, D3DTSS_MINFILTER, D3DTFN_POINT}},
                                 on);
        chip_.clear_packets(0);
        const auto r = compare(w, kQuad, {0, 0, "exact: point sampling"}, on ? "keyed" : "unkeyed", {}, {tex_});
        EXPECT_TRUE(r.ok) << r.describe();
        const auto key = writes(0x74E);
        if (on) {
            ASSERT_FALSE(key.empty());
            EXPECT_EQ(key.back(), (std::vector<uint32_t>{0x0000FF00, 0x00FFFFFF}));
        }
        const auto unit0 = writes(0x715);
        ASSERT_FALSE(unit0.empty());
        EXPECT_EQ((unit0.back()[1] >> 29) & 1, on);
        ULONG kept = 0;
        for (LONG y = 8; y < 40; ++y)
            for (LONG x = 8; x < 56; ++x) kept += (pixel(x, y) & 0xFFFFFF) == 0x402010;
        EXPECT_EQ(kept > 48 * 32 / 6, on != 0) << "keyed texels leave the clear colour";
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
        chip_.clear_faults();
    }
}

// The cube faces' sizes (0x749-0x74B) and addresses (five a unit, from 0x774, 0x780 and 0x785) go with
// the state send while a unit's format word marks a cube map (bit 30), and not otherwise.
TEST_F(Direct3DUnitExtras, CubeFacesGoOnlyWithACubeMap) {
    D3DCONTEXTDATA* c = ctx();
    c->aUnitImg[1].ulCubeSize = 0x56565656;
    for (ULONG i = 0; i < 5; ++i) c->aUnitImg[1].aulFace[i] = 0x100000 * (i + 1);
    for (const bool cube : {false, true}) {
        SCOPED_TRACE(cube ? "a cube map on unit 1" : "no cube map");
        ULONG& fmt = REG(c, D3DREG_UNIT(1, 1));
        fmt = cube ? fmt | 0x40000000 : fmt & ~0x40000000u;
        c->flDirty |= D3DDIRTY_CUBE;
        idle();
        Dp2Writer w(sizeof(TLVertex));
        w.clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 8, 8}});
        chip_.clear_packets(0);
        ASSERT_EQ(draw(w).ddrval, D3D_OK);
        idle();
        const auto sizes = writes(0x749), faces = writes(0x780);
        ASSERT_EQ(sizes.size(), cube ? 1u : 0u);
        ASSERT_EQ(faces.size(), cube ? 1u : 0u);
        if (!cube) continue;
        EXPECT_EQ(sizes[0][1], 0x56565656u);
        EXPECT_EQ(faces[0], (std::vector<uint32_t>{0x100000, 0x200000, 0x300000, 0x400000, 0x500000}));
        EXPECT_EQ(writes(0x774).size(), 1u);
        EXPECT_EQ(writes(0x785).size(), 1u);
    }
}

}  // namespace
}  // namespace cordix::testing

namespace cordix::testing {
namespace {

// A vertex with one set of three coordinates, the direction into a cube map.
struct CubeVertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float d[3];
};
// (Size code 1: set 0 of three floats.)
constexpr DWORD kCubeFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | 1 << D3DFVF_TEXCOUNT_SHIFT | D3DFVF_TEXCOORDSIZE(1, 0);

class Direct3DCubeMaps : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d(32, 64, 48, 0));
        // Six 4 x 4 faces, +x (the root) to -z, each texel its own colour and each with its face's
        // caps; the root attached to the other five, as a cube map reaches the driver, in an order
        // that is not the faces' own.
        const DDPIXELFORMAT f = rgb(32, 0xFF0000, 0xFF00, 0xFF);
        for (DWORD n = 0; n < 6; ++n) {
            std::vector<plat::dx::Surface*> made;
            ASSERT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 4, 4), f), 1, made), DD_OK);
            face_[n] = made[0];
            face_[n]->more.ddsCapsEx.dwCaps2 = DDSCAPS2_CUBEMAP | DDSCAPS2_CUBEMAP_POSITIVEX << n;
            for (DWORD y = 0; y < 4; ++y)
                for (DWORD x = 0; x < 4; ++x) texels_[n].push_back(0xFF000000 | (0x30 + 0x28 * n) << 16 | (0x20 + 0x40 * x) << 8 | (0x20 + 0x40 * y));
            pixels(face_[n], &texels_[n]);
        }
        constexpr DWORD kAttachOrder[5] = {5, 2, 1, 4, 3};
        for (DWORD n = 0; n < 5; ++n) links_[n] = {n < 4 ? &links_[n + 1] : nullptr, &face_[kAttachOrder[n]]->local};
        face_[0]->local.lpAttachList = &links_[0];
        ASSERT_EQ(dd_->create_surface_ex(face_[0]), DD_OK);
    }
    void TearDown() override {
        face_[0]->local.lpAttachList = nullptr;
        Direct3DFixture::TearDown();
    }
    // The reference's copy of the cube, from the texels put in.
    plat::dx::reference::Texture reference_cube() {
        plat::dx::reference::Texture t;
        t.cube = true;
        for (DWORD n = 0; n < 6; ++n)
            t.faces[n].push_back({plat::dx::reference::Format::X8R8G8B8, 4, 4, 16, reinterpret_cast<uint8_t*>(texels_[n].data())});
        return t;
    }
    std::array<plat::dx::Surface*, 6> face_{};
    std::array<std::vector<DWORD>, 6> texels_;
    std::array<DD_ATTACHLIST, 5> links_{};
};

// Six 16 x 16 squares, each looking at one face across its whole width: texel edges fall half a pixel
// from pixel centres, so point sampling is exact. A wrong face, a flipped or swapped face axis shows.
TEST_F(Direct3DCubeMaps, EachFaceIsDrawnWhereTheDirectionPointsAsTheReferenceDraws) {
    // Per face: its axis, then the directions of its s and t across the face.
    static constexpr float kAxes[6][3][3] = {
        {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}}, {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
    };
    std::vector<CubeVertex> v;
    for (int n = 0; n < 6; ++n) {
        const float x0 = 4.5f + 20 * float(n % 3), y0 = 4.5f + 20 * float(n / 3);
        // Two triangles of the square's corners (s, t) in {-1, 1}.
        for (const auto& c : {std::array<int, 2>{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}}) {
            CubeVertex o{x0 + 16 * float(c[0]), y0 + 16 * float(c[1]), 0.5f, 1, 0xFFFFFFFF, 0xFF000000, {}};
            for (int k = 0; k < 3; ++k)
                o.d[k] = kAxes[n][0][k] + (2 * float(c[0]) - 1) * kAxes[n][1][k] + (2 * float(c[1]) - 1) * kAxes[n][2][k];
            v.push_back(o);
        }
    }
    Dp2Writer w(sizeof(CubeVertex));
    w.clear(D3DCLEAR_TARGET, 0xFF402010, 1.0f, 0, {{0, 0, 64, 48}});
    w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                     {D3DRS_DITHERENABLE, {.dwState = 0}}, {D3DRS_SPECULARENABLE, {.dwState = 0}}});
    w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, face_[0]->more.dwSurfaceHandle}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                            {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                            {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}, {0, D3DTSS_MAGFILTER, D3DTFG_POINT},
                            {0, D3DTSS_MINFILTER, D3DTFN_POINT}, {1, D3DTSS_COLOROP, D3DTOP_DISABLE}});
    w.primitive(D3DDP2OP_TRIANGLELIST, 12, 0);
    const auto r = compare_fvf(w, kCubeFvf, v.data(), DWORD(v.size()), {0, 0, "exact: point sampling"}, "cube-faces", {}, {}, {},
                               {{face_[0]->more.dwSurfaceHandle, reference_cube()}});
    EXPECT_TRUE(r.ok) << r.describe();
    // Every face is in the picture: a texel of each at the centre of its square's first texel.
    for (DWORD n = 0; n < 6; ++n) EXPECT_EQ(pixel(LONG(6 + 20 * (n % 3)), LONG(6 + 20 * (n / 3))), texels_[n][0]) << "face " << n;
    for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
}

// The transform unit's directions: the bowl's eye-space normals and reflection vectors, as generated
// and turned by the texture matrix, look up the cube as the reference looks it up. A direction taken
// as a projected pair (divided by its third component) lands on other faces; so do normals taken
// from the vertex as given.
TEST_F(Direct3DCubeMaps, GeneratedDirectionsReadTheCubeAsTheReferenceReadsIt) {
    struct Case {
        const char* name;
        DWORD index, flags;
        D3DMATRIX matrix;
    } cases[] = {
        {"reflection vectors", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, 0, identity()},
        {"reflection vectors turned", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_COUNT3, turn(0.6f, 0.9f)},
        {"normals", D3DTSS_TCI_CAMERASPACENORMAL, 0, identity()},
    };
    const std::vector<float> v = lit_bowl();
    auto draw_case = [&](const Case& c, const plat::dx::reference::Breaks& breaks) {
        Dp2Writer w(24);
        w.clear(D3DCLEAR_TARGET, 0xFF402010, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_DITHERENABLE, {.dwState = 0}}, {D3DRS_SPECULARENABLE, {.dwState = 0}},
                         {D3DRS_LIGHTING, {.dwState = 0}}, {D3DRS_NORMALIZENORMALS, {.dwState = 1}}});
        w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, face_[0]->more.dwSurfaceHandle}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                                {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                                {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}, {0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR},
                                {0, D3DTSS_MINFILTER, D3DTEXF_LINEAR}, {0, D3DTSS_TEXCOORDINDEX, c.index},
                                {0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags}, {1, D3DTSS_COLOROP, D3DTOP_DISABLE}});
        w.set_transform(D3DTRANSFORMSTATE_WORLD, turn(0.3f, 1))
            .set_transform(D3DTRANSFORMSTATE_VIEW, product(turn(-0.5f, 1), translation(0.1f, 0, 3)))
            .set_transform(D3DTRANSFORMSTATE_PROJECTION, perspective());
        if (c.flags) w.set_transform(D3DTRANSFORMSTATE_TEXTURE0, c.matrix);
        w.primitive(D3DDP2OP_TRIANGLELIST, WORD(v.size() / 18), 0);
        return compare_fvf(w, D3DFVF_XYZ | D3DFVF_NORMAL, v.data(), DWORD(v.size() / 6),
                           {1, 0, "eye-space directions in double against single precision, filtered"}, "cube-generated", breaks, {},
                           {}, {{face_[0]->more.dwSurfaceHandle, reference_cube()}});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = draw_case(c, {});
        EXPECT_TRUE(r.ok) << r.describe();
        unsetenv("D3D_COMPARE_DIR");
        EXPECT_FALSE(draw_case(c, {.generation = true}).ok) << "directions from the vertex as given still matched";
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
        chip_.clear_faults();
    }
}

}  // namespace
}  // namespace cordix::testing
