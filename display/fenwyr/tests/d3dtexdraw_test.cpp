// Textured drawing on the chip model against the reference rasterizer: the texel formats the driver
// offers, uploaded into the tile layout, sampled with the filters, addressing and stage operations
// the driver programs, at 16 and 32 bits per pixel.
#include <gtest/gtest.h>

#include <functional>

#include "d3d_fixture.h"
#include "plat/dx_draw_cases.h"

namespace fenwyr::testing {
namespace {

using plat::dx::Dp2Writer, plat::dx::Tolerance, plat::dx::textured_quad;
using plat::dx::cases::checker, plat::dx::cases::texture_stage, plat::dx::cases::TextureCase;
constexpr auto argb = plat::dx::cases::texel_format;

// Both take texel centres at half texels; the model rounds channels from double precision.
constexpr Tolerance kPoint{1, 0, "colours round apart by one step; the same texel is fetched"};
// A bilinear weight may land on a rounding boundary of the target's channels.
constexpr Tolerance kLinear{2, 0, "a filtered value may round the other way"};
// The large textures are minified several texels to a pixel at the quad's far edge: there a point
// sample lies within the coordinates' rounding of a texel boundary.
constexpr Tolerance kMinified{1, 12, "point samples on a texel boundary at the most minified column"};
// At 16 bits a step of a 5-bit channel.
constexpr unsigned k565Step = 9;

// A texture's format and size in a case table.
struct Shape {
    const char* name;
    DDPIXELFORMAT pf;
    DWORD cx, cy;
};

// A texture written through Lock and Unlock, and the same texels kept linear for the reference.
struct Texture {
    plat::dx::Surface* surface = nullptr;
    std::vector<BYTE> texels;
    plat::dx::Surface view;
};

class D3DTextureDraw : public Direct3DFixture {
protected:
    // With `key`, the texture's source key, given before its handle is announced; `shift` moves the
    // checker along to tell textures apart.
    bool texture(Texture& t, DWORD cx, DWORD cy, const DDPIXELFORMAT& pf, const DDCOLORKEY* key = nullptr,
                 DWORD caps = DDSCAPS_VIDEOMEMORY, DWORD shift = 0) {
        std::vector<plat::dx::Surface*> made;
        if (dd_->create_surfaces(plat::dx::with_format(plat::dx::describe(DDSCAPS_TEXTURE | caps, cx, cy), pf), 1,
                                 made) != DD_OK)
            return false;
        t.surface = made[0];
        if (!view_) {
            // An application's locks of tiled surfaces go through its view of the apertures.
            view_ = dd_->map_memory(true);
            dd_->set_process_view(view_);
        }
        const DWORD cj = pf.dwRGBBitCount / 8;
        t.texels.assign(size_t(cx) * cy * cj, 0);
        for (DWORD y = 0; y < cy; ++y)
            for (DWORD x = 0; x < cx; ++x) {
                const DWORD c = checker(pf, x + shift, y);
                std::memcpy(&t.texels[(size_t(y) * cx + x) * cj], &c, cj);
            }
        // System memory is the runtime's own: written in place.
        const bool system = caps & DDSCAPS_SYSTEMMEMORY;
        void* p = reinterpret_cast<void*>(t.surface->global.fpVidMem);
        if (!system && dd_->lock(t.surface, nullptr, DDLOCK_WAIT, &p) != DD_OK) return false;
        for (DWORD y = 0; y < cy; ++y)
            std::memcpy(static_cast<BYTE*>(p) + y * t.surface->global.lPitch, &t.texels[size_t(y) * cx * cj], cx * cj);
        if (!system && dd_->unlock(t.surface) != DD_OK) return false;
        if (key && dd_->set_color_key(t.surface, DDCKEY_SRCBLT, *key) != DD_OK) return false;
        if (dd_->create_surface_ex(t.surface) != DD_OK) return false;
        t.view = *t.surface;
        t.view.global.fpVidMem = reinterpret_cast<FLATPTR>(t.texels.data());
        t.view.global.lPitch = static_cast<LONG>(cx * cj);
        return true;
    }
    plat::dx::Comparison run(const std::function<void(Dp2Writer&)>& stream, Texture& t, const Tolerance& tol,
                             const std::string& name, const plat::dx::reference::Breaks& breaks = {}, Texture* second = nullptr) {
        Dp2Writer w(sizeof(TLVertex));
        base(w);
        states(w, {{D3DRS_ZENABLE, 0}});
        stream(w);
        std::map<DWORD, plat::dx::Surface*> views{{t.surface->more.dwSurfaceHandle, &t.view}};
        if (second) views[second->surface->more.dwSurfaceHandle] = &second->view;
        const plat::dx::Comparison c = compare(w, textured_quad(), tol, name, breaks, {}, views);
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << name << ": " << f;
        for (const std::string& u : chip_.unmodelled()) ADD_FAILURE() << name << ": " << u;
        return c;
    }
    void formats_blends_filters(ULONG bpp) {
        ASSERT_TRUE(start_d3d(bpp));
        const struct {
            const char* name;
            DDPIXELFORMAT pf;
            DWORD cx, cy;
            bool minified = false;
        } formats[] = {
            {"565", argb(16, 0, 0xF800, 0x7E0, 0x1F), 16, 16},
            {"1555", argb(16, 0x8000, 0x7C00, 0x3E0, 0x1F), 16, 16},
            {"4444", argb(16, 0xF000, 0xF00, 0xF0, 0xF), 8, 8},
            {"8888", argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF), 16, 16},
            {"8888-tiled", argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF), 64, 32, true},  // two tiles to a row
            {"565-tiled", argb(16, 0, 0xF800, 0x7E0, 0x1F), 128, 16, true},
            {"1555-small", argb(16, 0x8000, 0x7C00, 0x3E0, 0x1F), 32, 32},  // four strips in one tile
            // Not square: 8 x 8 blocks in reading order, on into a second tile, a short side repeated.
            {"565-small-wide", argb(16, 0, 0xF800, 0x7E0, 0x1F), 32, 8},
            {"8888-small-tall", argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF), 8, 32},
            {"565-small-two-tiles", argb(16, 0, 0xF800, 0x7E0, 0x1F), 256, 8, true},
            {"4444-small-narrow", argb(16, 0xF000, 0xF00, 0xF0, 0xF), 4, 16},
            // Sides under 4: one 4 x 4 block, at its origin or at texel column 4.
            {"565-four-by-two", argb(16, 0, 0xF800, 0x7E0, 0x1F), 4, 2},
            {"8888-one-by-four", argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF), 1, 4},
            {"1555-two-by-two", argb(16, 0x8000, 0x7C00, 0x3E0, 0x1F), 2, 2},
            {"8888-two-by-one", argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF), 2, 1},
            {"565-one-texel", argb(16, 0, 0xF800, 0x7E0, 0x1F), 1, 1},
        };
        for (const auto& f : formats) {
            Texture t;
            ASSERT_TRUE(texture(t, f.cx, f.cy, f.pf)) << f.name;
            for (const TextureCase& c : plat::dx::cases::texture_cases()) {
                const std::string name = std::to_string(bpp) + "-tex-" + f.name + "-" + c.name;
                Tolerance tol = c.filter == D3DTEXF_POINT ? (f.minified ? kMinified : kPoint) : kLinear;
                if (bpp == 16) tol.channel = std::max(tol.channel, k565Step);
                const plat::dx::Comparison r = run(texture_stage(t.surface->more.dwSurfaceHandle, c), t, tol, name);
                EXPECT_TRUE(r.ok) << name << ": " << r.describe();
            }
        }
    }
};

TEST_F(D3DTextureDraw, FormatsBlendsFiltersAndAddressingMatchTheReferenceAt32Bits) { formats_blends_filters(32); }
TEST_F(D3DTextureDraw, FormatsBlendsFiltersAndAddressingMatchTheReferenceAt16Bits) { formats_blends_filters(16); }

// On the newer chips the slot registers count in 2 KB units and a level's rows lie as far apart as
// its tiles; textures written through their locks and uploads then draw as on the older ones.
TEST_F(D3DTextureDraw, TheNewerChipsSlotLayoutMatchesTheReference) {
    ASSERT_TRUE(start_d3d(32));
    pdev()->flDriver |= DRV_NEW_LAYOUT;
    chip_.set_newer_slots(true);
    const Shape shapes[] = {
        {"8888-tiled", argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF), 64, 32},  // through lock slot 3
        {"565-tiled", argb(16, 0, 0xF800, 0x7E0, 0x1F), 128, 16},
        {"565-small", argb(16, 0, 0xF800, 0x7E0, 0x1F), 16, 16},  // through the copy window at its offset
        {"8888-small-tall", argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF), 8, 32},
    };
    for (const Shape& f : shapes) {
        Texture t;
        ASSERT_TRUE(texture(t, f.cx, f.cy, f.pf)) << f.name;
        const std::string name = std::string("tex-newer-") + f.name;
        const plat::dx::Comparison r =
            run(texture_stage(t.surface->more.dwSurfaceHandle, {"", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_WRAP}), t,
                f.cx >= 64 ? kMinified : kPoint, name);
        EXPECT_TRUE(r.ok) << name << ": " << r.describe();
    }
}

// The stage operations and arguments beyond the shared table, on one stage with the texture factor
// and the specular colour as arguments where the case names them.
struct StageOpCase {
    const char* name;
    DWORD op, arg1, arg2, aop;
};

class D3DStageOperations : public D3DTextureDraw, public ::testing::WithParamInterface<ULONG> {};

TEST_P(D3DStageOperations, MatchTheReference) {
    const std::vector<StageOpCase> cases = {
        {"modulate-4x", D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE},
        {"add-signed", D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADDSIGNED},
        {"add-signed-2x", D3DTOP_ADDSIGNED2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1},
        {"add-smooth", D3DTOP_ADDSMOOTH, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1},
        {"blend-factor-alpha", D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1},
        {"blend-texel-alpha-premultiplied", D3DTOP_BLENDTEXTUREALPHAPM, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1},
        {"factor-modulates", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG2},
        {"factor-first", D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTOP_SELECTARG1},
        {"inverse-texel", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, D3DTOP_SELECTARG1},
        {"texel-alpha-as-colour", D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1},
    };
    const ULONG bpp = GetParam();
    ASSERT_TRUE(start_d3d(bpp));
    Texture t;
    ASSERT_TRUE(texture(t, 16, 16, argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF)));
    Tolerance tol = kPoint;
    if (bpp == 16) tol.channel = k565Step;
    const DWORD h = t.surface->more.dwSurfaceHandle;
    auto stream = [h](const StageOpCase& c) {
        return [h, c](Dp2Writer& w) {
            states(w, {{D3DRS_TEXTUREFACTOR, 0x9040C080}});
            w.texture_stage_states({{0, D3DTSS_TEXTUREMAP, h}, {0, D3DTSS_COLORARG1, c.arg1}, {0, D3DTSS_COLORARG2, c.arg2},
                                    {0, D3DTSS_COLOROP, c.op}, {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
                                    {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE}, {0, D3DTSS_ALPHAOP, c.aop},
                                    {0, D3DTSS_MAGFILTER, D3DTEXF_POINT}, {0, D3DTSS_MINFILTER, D3DTEXF_POINT},
                                    {0, D3DTSS_MIPFILTER, D3DTEXF_NONE}, {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP},
                                    {0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}});
            w.indexed_triangle_list({{0, 1, 2, 0}, {0, 2, 3, 0}});
        };
    };
    for (const StageOpCase& c : cases) {
        const std::string name = std::to_string(bpp) + "-stage-" + c.name;
        const plat::dx::Comparison r = run(stream(c), t, tol, name);
        EXPECT_TRUE(r.ok) << name << ": " << r.describe();
    }
    // Broken rules on the reference's side are seen: the smooth add's product, the arguments' order.
    EXPECT_FALSE(run(stream(cases[3]), t, tol, "broken-add-smooth", {.add_smooth = true}).ok);
    EXPECT_FALSE(run(stream(cases[4]), t, tol, "broken-factor-alpha", {.stage_args = true}).ok);
}

INSTANTIATE_TEST_SUITE_P(Depths, D3DStageOperations, ::testing::Values(32u, 16u));

// Stage 1 on a second texture: its operation takes the first stage's result as the current colour.
class D3DTwoStages : public D3DTextureDraw, public ::testing::WithParamInterface<ULONG> {};

TEST_P(D3DTwoStages, MatchTheReference) {
    const ULONG bpp = GetParam();
    ASSERT_TRUE(start_d3d(bpp));
    Texture a, b;
    ASSERT_TRUE(texture(a, 64, 32, argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF)));
    ASSERT_TRUE(texture(b, 16, 16, argb(16, 0, 0xF800, 0x7E0, 0x1F)));
    Tolerance tol = kLinear;
    if (bpp == 16) tol.channel = k565Step;
    for (DWORD op : {DWORD(D3DTOP_MODULATE), DWORD(D3DTOP_ADD), DWORD(D3DTOP_BLENDCURRENTALPHA)}) {
        const std::string name = std::to_string(bpp) + "-tex-two-stages-" + std::to_string(op);
        auto stream = [&](Dp2Writer& w) {
            w.texture_stage_states({{1, D3DTSS_TEXTUREMAP, b.surface->more.dwSurfaceHandle}, {1, D3DTSS_TEXCOORDINDEX, 0},
                                    {1, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {1, D3DTSS_COLORARG2, D3DTA_CURRENT},
                                    {1, D3DTSS_COLOROP, op}, {1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
                                    {1, D3DTSS_ALPHAARG2, D3DTA_CURRENT}, {1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
                                    {1, D3DTSS_MAGFILTER, D3DTEXF_LINEAR}, {1, D3DTSS_MINFILTER, D3DTEXF_LINEAR},
                                    {1, D3DTSS_MIPFILTER, D3DTEXF_NONE}});
            texture_stage(a.surface->more.dwSurfaceHandle, {"", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_LINEAR, D3DTADDRESS_WRAP})(w);
        };
        const plat::dx::Comparison r = run(stream, a, tol, name, {}, &b);
        EXPECT_TRUE(r.ok) << name << ": " << r.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, D3DTwoStages, ::testing::Values(32u, 16u));

// A keyed texel drops the pixel: a 5-6-5 texture through the key register, a 32-bit one without alpha
// through the key turned into alpha and the alpha test.
TEST_F(D3DTextureDraw, ColourKeysMatchTheReference) {
    ASSERT_TRUE(start_d3d());
    const Shape cases[] = {
        {"565", argb(16, 0, 0xF800, 0x7E0, 0x1F), 16, 16},
        {"888", argb(32, 0, 0xFF0000, 0xFF00, 0xFF), 64, 32},
    };
    for (const auto& c : cases) {
        Texture t;
        const DDCOLORKEY key{checker(c.pf, 2, 0), checker(c.pf, 2, 0)};
        ASSERT_TRUE(texture(t, c.cx, c.cy, c.pf, &key));
        ASSERT_TRUE(t.view.local.dwFlags & DDRAWISURF_HASCKEYSRCBLT);
        const std::string name = std::string("tex-key-") + c.name;
        auto stream = [&](Dp2Writer& w) {
            states(w, {{D3DRS_COLORKEYENABLE, 1}});
            texture_stage(t.surface->more.dwSurfaceHandle, {"", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_WRAP})(w);
        };
        const plat::dx::Comparison r = run(stream, t, c.cx > 16 ? kMinified : kPoint, name);
        EXPECT_TRUE(r.ok) << name << ": " << r.describe();
        Dp2Writer off(sizeof(TLVertex));
        states(off, {{D3DRS_COLORKEYENABLE, 0}});
        ASSERT_EQ(draw(off).ddrval, D3D_OK);
    }
}

// The tolerance sees a broken filter rule, and a texture read in linear order instead of tiled.
TEST_F(D3DTextureDraw, ComparisonCatchesABrokenRule) {
    ASSERT_TRUE(start_d3d());
    Texture t;
    ASSERT_TRUE(texture(t, 64, 32, argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF)));
    const DWORD h = t.surface->more.dwSurfaceHandle;
    EXPECT_FALSE(run(texture_stage(h, {"linear", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_LINEAR, D3DTADDRESS_WRAP}), t, kLinear,
                     "tex-broken-filter", {.filter = true})
                     .ok);
    // The same texels laid linearly where the engine reads tiles.
    std::memcpy(chip_.vram() + priv(t.surface)->pnode->ulAlignedOffset, t.texels.data(), t.texels.size());
    EXPECT_FALSE(run(texture_stage(h, {"texel", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_WRAP}), t, kPoint,
                     "tex-linear-layout")
                     .ok);
}

// A non-local texture written through its lock is laid out at its unlock into the block the engine
// reads through the device address.
TEST_F(D3DTextureDraw, NonLocalTexturesDrawWhatTheirLockWrote) {
    ASSERT_TRUE(start_d3d());
    const Shape cases[] = {
        {"565-small", argb(16, 0, 0xF800, 0x7E0, 0x1F), 16, 16},
        {"8888-tiled", argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF), 64, 32},
        {"565-blocks", argb(16, 0, 0xF800, 0x7E0, 0x1F), 32, 8},
    };
    for (const auto& c : cases) {
        Texture t;
        ASSERT_TRUE(texture(t, c.cx, c.cy, c.pf, nullptr, DDSCAPS_NONLOCALVIDMEM)) << c.name;
        ASSERT_TRUE(priv(t.surface)->flPriv & SP_NONLOCAL) << c.name;
        const std::string name = std::string("non-local-lock-") + c.name;
        const plat::dx::Comparison r =
            run(texture_stage(t.surface->more.dwSurfaceHandle, {"", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_WRAP}),
                t, c.cx > 16 ? kMinified : kPoint, name);
        EXPECT_TRUE(r.ok) << name << ": " << r.describe();
        EXPECT_EQ(dd_->destroy_surface(t.surface), DD_OK);
    }
}

// A texture loaded by the blit command, or by DirectDraw's Blt, draws what its source holds: from
// system memory through the upload into the tile layout, and from another video-memory texture by
// the engine's copy. The command's rectangle does not narrow the copy, and a larger source fills no
// more than the destination.
TEST_F(D3DTextureDraw, TextureBlitsLoadWhatTheSourceHolds) {
    ASSERT_TRUE(start_d3d());
    const DDPIXELFORMAT f565 = argb(16, 0, 0xF800, 0x7E0, 0x1F), f8888 = argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF);
    const struct {
        const char* name;
        DDPIXELFORMAT pf;
        DWORD cx, cy, src_cx, src_cy, caps;
        DWORD dst_caps = DDSCAPS_VIDEOMEMORY;
    } cases[] = {
        {"system-565", f565, 16, 16, 16, 16, DDSCAPS_SYSTEMMEMORY},
        // Into non-local memory, laid out there by software and read by the engine through the
        // block's device address.
        {"system-565-non-local", f565, 16, 16, 16, 16, DDSCAPS_SYSTEMMEMORY, DDSCAPS_NONLOCALVIDMEM},
        {"system-8888-tiled-non-local", f8888, 64, 32, 64, 32, DDSCAPS_SYSTEMMEMORY, DDSCAPS_NONLOCALVIDMEM},
        {"system-565-blocks-non-local", f565, 32, 8, 32, 8, DDSCAPS_SYSTEMMEMORY, DDSCAPS_NONLOCALVIDMEM},
        {"system-8888-tiled", f8888, 64, 32, 64, 32, DDSCAPS_SYSTEMMEMORY},
        {"system-larger-source", f565, 16, 16, 32, 32, DDSCAPS_SYSTEMMEMORY},
        {"video-8888", f8888, 64, 32, 64, 32, DDSCAPS_VIDEOMEMORY},
        {"video-565", f565, 128, 16, 128, 16, DDSCAPS_VIDEOMEMORY},
    };
    for (const bool by_blt : {false, true})
    for (const auto& c : cases) {
        Texture dst, src;
        ASSERT_TRUE(texture(dst, c.cx, c.cy, c.pf, nullptr, c.dst_caps)) << c.name;
        ASSERT_EQ((priv(dst.surface)->flPriv & SP_NONLOCAL) != 0, c.dst_caps == DDSCAPS_NONLOCALVIDMEM) << c.name;
        ASSERT_TRUE(texture(src, c.src_cx, c.src_cy, c.pf, nullptr, c.caps, 3)) << c.name;
        const RECTL whole{0, 0, LONG(c.cx), LONG(c.cy)};
        if (by_blt) {
            ASSERT_EQ(dd_->blt(dst.surface, &whole, src.surface, &whole, DDBLT_WAIT, nullptr), DD_OK) << c.name;
        }
        // What the destination must hold: the source's corner of its own size.
        const DWORD cj = c.pf.dwRGBBitCount / 8;
        std::vector<BYTE> expect(size_t(c.cx) * c.cy * cj);
        for (DWORD y = 0; y < c.cy; ++y)
            std::memcpy(&expect[size_t(y) * c.cx * cj], &src.texels[size_t(y) * c.src_cx * cj], c.cx * cj);
        dst.texels = expect;
        dst.view.global.fpVidMem = reinterpret_cast<FLATPTR>(dst.texels.data());
        const std::string name = std::string(by_blt ? "ddraw-blt-" : "tex-blt-") + c.name;
        auto stream = [&](Dp2Writer& w) {
            if (!by_blt) w.tex_blt({dst.surface->more.dwSurfaceHandle, src.surface->more.dwSurfaceHandle, {0, 0}, {2, 2, 4, 4}, 0});
            texture_stage(dst.surface->more.dwSurfaceHandle, {"", D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DTEXF_POINT, D3DTADDRESS_WRAP})(w);
        };
        const plat::dx::Comparison r = run(stream, dst, c.cx > 16 ? kMinified : kPoint, name);
        EXPECT_TRUE(r.ok) << name << ": " << r.describe();
    }
}

// Blits that name no surface report the caller's fault; handles without surfaces and a cut-short
// command are told apart.
TEST_F(D3DTextureDraw, TextureBlitsOfMissingSurfaces) {
    ASSERT_TRUE(start_d3d());
    Texture t;
    ASSERT_TRUE(texture(t, 16, 16, argb(16, 0, 0xF800, 0x7E0, 0x1F)));
    const DWORD h = t.surface->more.dwSurfaceHandle;
    const struct {
        const char* name;
        DWORD dst, src;
        HRESULT hr;
    } cases[] = {
        {"no destination", 0, h, E_INVALIDARG},
        {"no source", h, 0, E_INVALIDARG},
        {"unknown source", h, 999, D3D_OK},
        {"unknown destination", 12345, h, D3D_OK},
    };
    for (const auto& c : cases) {
        Dp2Writer w(sizeof(TLVertex));
        w.tex_blt({c.dst, c.src, {0, 0}, {0, 0, 16, 16}, 0});
        EXPECT_EQ(draw(w).ddrval, c.hr) << c.name;
    }
    Dp2Writer cut(sizeof(TLVertex));
    cut.command(D3DDP2OP_TEXBLT, 1, "\1\0\0\0\1\0\0\0", 8);
    EXPECT_EQ(draw(cut).ddrval, D3DERR_COMMAND_UNPARSED);
}

// The next level of a chain is judged against the means of the level above's middle texels; a level
// too small to read from, or a chain without a next level, is not judged.
TEST_F(D3DTextureDraw, MipmapChainCheckJudgesTheNextLevel) {
    ASSERT_TRUE(start_d3d());
    struct Level {
        std::vector<USHORT> texels;
        DD_SURFACE_GLOBAL global{};
        DD_SURFACE_LOCAL local{};
        Level(DWORD side, USHORT texel) : texels(side * side, texel) {
            global.wWidth = global.wHeight = side;
            global.lPitch = LONG(side * 2);
            global.fpVidMem = reinterpret_cast<FLATPTR>(texels.data());
            global.ddpfSurface = argb(16, 0, 0xF800, 0x7E0, 0x1F);
            local.lpGbl = &global;
            local.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY | DDSCAPS_MIPMAP;
        }
    };
    constexpr USHORT kGrey = 0x8410, kGreen = 0x07E0, kNearGrey = 0x8430;  // green one step up
    const struct {
        const char* name;
        DWORD next_side;
        USHORT next;
        bool attached;
        ULONG flags;
    } cases[] = {
        {"same texels", 4, kGrey, true, 0x40000000},
        {"within the tolerance", 4, kNearGrey, true, 0x40000000},
        {"another colour", 4, kGreen, true, 0xC0000000},
        {"next level too small", 2, kGreen, true, 0},
        {"no next level", 4, kGreen, false, 0},
    };
    for (const auto& c : cases) {
        Level top(8, kGrey), next(c.next_side, c.next);
        DD_ATTACHLIST list{nullptr, &next.local};
        if (c.attached) top.local.lpAttachList = &list;
        SURFPRIV record{};
        Level dst(8, 0);
        dst.global.dwReserved1 = reinterpret_cast<ULONG_PTR>(&record);
        vCheckMipmapChain(pdev(), &top.local, &dst.local);
        EXPECT_EQ(record.flPriv, c.flags) << c.name;
    }
}

}  // namespace
}  // namespace fenwyr::testing

namespace fenwyr::testing {
namespace {

// DirectDraw's Blt hands texture and compressed copies the engine cannot make to the texture blits:
// a keyed one is refused, a compressed level is copied block for block, and a plain system-memory
// surface still goes back to the runtime.
TEST_F(D3DTextureDraw, BltSendsTextureAndCompressedCopiesToTheTextureBlits) {
    ASSERT_TRUE(start_d3d());
    const DDPIXELFORMAT f565 = argb(16, 0, 0xF800, 0x7E0, 0x1F);
    Texture dst, src;
    ASSERT_TRUE(texture(dst, 16, 16, f565));
    ASSERT_TRUE(texture(src, 16, 16, f565, nullptr, DDSCAPS_SYSTEMMEMORY, 3));
    const RECTL whole{0, 0, 16, 16};
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.ddckSrcColorkey = {1, 1};
    EXPECT_EQ(dd_->blt(dst.surface, &whole, src.surface, &whole, DDBLT_KEYSRCOVERRIDE, &fx), E_NOTIMPL);

    const DDPIXELFORMAT dxt1 = plat::dx::fourcc_format(MAKEFOURCC('D', 'X', 'T', '1'));
    plat::dx::Surface* packed = make(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 16, 16, &dxt1);
    plat::dx::Surface* blocks = make(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 16, 16, &dxt1);
    ASSERT_TRUE(packed && blocks);
    ASSERT_EQ(packed->global.lPitch, 8);
    BYTE written[128];
    for (DWORD i = 0; i < 128; ++i) written[i] = BYTE(i * 7 + 1);
    void* at = nullptr;
    ASSERT_EQ(dd_->lock(blocks, nullptr, DDLOCK_WAIT, &at), DD_OK);
    std::memcpy(at, written, 128);
    ASSERT_EQ(dd_->unlock(blocks), DD_OK);
    ASSERT_EQ(dd_->blt(packed, &whole, blocks, &whole, DDBLT_WAIT, nullptr), DD_OK);
    ASSERT_EQ(dd_->lock(packed, nullptr, DDLOCK_WAIT, &at), DD_OK);
    EXPECT_EQ(std::memcmp(at, written, 128), 0) << "the blocks were copied";
    ASSERT_EQ(dd_->unlock(packed), DD_OK);

    plat::dx::Surface* target = make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 16, 16);
    plat::dx::Surface* system = make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 16, 16);
    ASSERT_TRUE(target && system);
    EXPECT_EQ(dd_->blt(target, &whole, system, &whole, DDBLT_WAIT, nullptr), DDERR_UNSUPPORTED);
}

// Texels are moved, never converted: a blit between levels of unlike texel sizes (a 4-bit block
// level into a 32-bit one, 4-bit blocks into 8-bit ones) leaves the destination as it was, where
// copying the destination's texel size would read past the end of the smaller source.
TEST_F(D3DTextureDraw, TextureBlitsBetweenUnlikeTexelSizesMoveNothing) {
    ASSERT_TRUE(start_d3d());
    if (!view_) view_ = dd_->map_memory(true), dd_->set_process_view(view_);
    const DDPIXELFORMAT dxt1 = plat::dx::fourcc_format(MAKEFOURCC('D', 'X', 'T', '1'));
    const DDPIXELFORMAT dxt5 = plat::dx::fourcc_format(MAKEFOURCC('D', 'X', 'T', '5'));
    const DDPIXELFORMAT f8888 = argb(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF);
    const struct {
        const char* name;
        DDPIXELFORMAT src, dst;
        DWORD cx, cy;
    } cases[] = {
        {"blocks into 32-bit texels", dxt1, f8888, 4, 32},
        {"4-bit blocks into 8-bit blocks", dxt1, dxt5, 16, 16},
    };
    for (const auto& c : cases)
        for (const bool by_blt : {false, true}) {
            const std::string name = std::string(c.name) + (by_blt ? " by Blt" : " by the blit command");
            plat::dx::Surface* src = make(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, c.cx, c.cy, &c.src);
            plat::dx::Surface* dst = make(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, c.cx, c.cy, &c.dst);
            ASSERT_TRUE(src && dst) << name;
            ASSERT_EQ(dd_->create_surface_ex(src), DD_OK) << name;
            ASSERT_EQ(dd_->create_surface_ex(dst), DD_OK) << name;
            void* at = nullptr;
            ASSERT_EQ(dd_->lock(dst, nullptr, DDLOCK_WAIT, &at), DD_OK) << name;
            const size_t cj = size_t(dst->global.lPitch) * c.cy;
            std::vector<BYTE> before(static_cast<const BYTE*>(at), static_cast<const BYTE*>(at) + cj);
            ASSERT_EQ(dd_->unlock(dst), DD_OK) << name;
            ASSERT_EQ(dd_->lock(src, nullptr, DDLOCK_WAIT, &at), DD_OK) << name;
            std::memset(at, 0x5A, size_t(c.cx) * c.cy / 2);  // every 4-bit block of the level
            ASSERT_EQ(dd_->unlock(src), DD_OK) << name;
            const RECTL whole{0, 0, LONG(c.cx), LONG(c.cy)};
            if (by_blt) {
                EXPECT_NE(dd_->blt(dst, &whole, src, &whole, DDBLT_WAIT, nullptr), DD_OK) << name;
            } else {
                Dp2Writer w(sizeof(TLVertex));
                w.tex_blt({dst->more.dwSurfaceHandle, src->more.dwSurfaceHandle, {0, 0}, whole, 0});
                EXPECT_EQ(draw(w).ddrval, D3D_OK) << name;
            }
            ASSERT_EQ(dd_->lock(dst, nullptr, DDLOCK_WAIT, &at), DD_OK) << name;
            EXPECT_EQ(std::memcmp(at, before.data(), cj), 0) << name << ": the destination changed";
            ASSERT_EQ(dd_->unlock(dst), DD_OK) << name;
            EXPECT_EQ(dd_->destroy_surface(src), DD_OK);
            EXPECT_EQ(dd_->destroy_surface(dst), DD_OK);
        }
}

// The blit command from a system-memory compressed level moves exactly its blocks: its record's
// size (texels of half or a quarter the width, four times the rows) is taken back to the level's own.
TEST_F(D3DTextureDraw, TextureBlitsFromSystemMemoryBlocksMoveTheirOwnBlocks) {
    ASSERT_TRUE(start_d3d());
    if (!view_) view_ = dd_->map_memory(true), dd_->set_process_view(view_);
    for (const DWORD fcc : {MAKEFOURCC('D', 'X', 'T', '1'), MAKEFOURCC('D', 'X', 'T', '5')}) {
        SCOPED_TRACE(fcc);
        const DDPIXELFORMAT pf = plat::dx::fourcc_format(fcc);
        plat::dx::Surface* src = make(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 64, 4, &pf);
        plat::dx::Surface* dst = make(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 64, 4, &pf);
        ASSERT_TRUE(src && dst);
        ASSERT_EQ(dd_->create_surface_ex(src), DD_OK);
        ASSERT_EQ(dd_->create_surface_ex(dst), DD_OK);
        const size_t cj = src->global.dwLinearSize;
        ASSERT_EQ(cj, fcc == MAKEFOURCC('D', 'X', 'T', '1') ? 128u : 256u);
        auto* pj = reinterpret_cast<BYTE*>(src->global.fpVidMem);
        for (size_t i = 0; i < cj; ++i) pj[i] = BYTE(i * 5 + 3);
        Dp2Writer w(sizeof(TLVertex));
        w.tex_blt({dst->more.dwSurfaceHandle, src->more.dwSurfaceHandle, {0, 0}, {0, 0, 64, 4}, 0});
        EXPECT_EQ(draw(w).ddrval, D3D_OK);
        void* at = nullptr;
        ASSERT_EQ(dd_->lock(dst, nullptr, DDLOCK_WAIT, &at), DD_OK);
        EXPECT_EQ(std::memcmp(at, pj, cj), 0) << "the blocks were copied";
        ASSERT_EQ(dd_->unlock(dst), DD_OK);
        EXPECT_EQ(dd_->destroy_surface(src), DD_OK);
        EXPECT_EQ(dd_->destroy_surface(dst), DD_OK);
    }
}

}  // namespace
}  // namespace fenwyr::testing

namespace fenwyr::testing {
namespace {

// A mip chain as the runtime links it: each level attached below the one before, counting the
// levels from itself down.
struct Chain {
    std::vector<plat::dx::Surface*> levels;
    std::vector<DD_ATTACHLIST> links;
};

// The blit command loads a chain level by level, pairing the levels that count as many levels below
// them: a destination chain shorter than its source takes the source's lower levels.
TEST_F(D3DTextureDraw, TextureBlitsLoadAMipChainLevelByLevel) {
    ASSERT_TRUE(start_d3d());
    const DDPIXELFORMAT f565 = argb(16, 0, 0xF800, 0x7E0, 0x1F);
    if (!view_) view_ = dd_->map_memory(true), dd_->set_process_view(view_);
    auto chain = [&](DWORD side, DWORD count, DWORD memory, Chain& c) {
        DDSURFACEDESC d = plat::dx::with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | memory, side, side), f565);
        d.dwFlags |= DDSD_MIPMAPCOUNT;
        d.dwMipMapCount = count;
        if (dd_->create_surfaces(d, count, c.levels) != DD_OK) return false;
        c.links.resize(count);
        for (DWORD i = 0; i < count; ++i) {
            c.levels[i]->more.dwMipMapCount = count - i;
            if (i + 1 < count) c.links[i].lpAttached = &c.levels[i + 1]->local, c.levels[i]->local.lpAttachList = &c.links[i];
        }
        return dd_->create_surface_ex(c.levels[0]) == DD_OK;
    };
    // Texel (x, y) of a source level of `side` texels.
    auto texel = [](DWORD side, DWORD x, DWORD y) { return USHORT(side << 10 | y << 5 | x); };
    const struct {
        const char* name;
        DWORD dst_side, dst_count;
    } cases[] = {{"same chains", 16, 3}, {"shorter destination", 8, 2}};
    for (const auto& c : cases) {
        Chain src, dst;
        ASSERT_TRUE(chain(16, 3, DDSCAPS_SYSTEMMEMORY, src)) << c.name;
        ASSERT_TRUE(chain(c.dst_side, c.dst_count, DDSCAPS_VIDEOMEMORY, dst)) << c.name;
        for (plat::dx::Surface* s : src.levels)
            for (DWORD y = 0; y < s->global.wHeight; ++y)
                for (DWORD x = 0; x < s->global.wWidth; ++x) {
                    const USHORT t = texel(s->global.wWidth, x, y);
                    std::memcpy(reinterpret_cast<BYTE*>(s->global.fpVidMem) + y * s->global.lPitch + 2 * x, &t, 2);
                }
        Dp2Writer w(sizeof(TLVertex));
        w.tex_blt({dst.levels[0]->more.dwSurfaceHandle, src.levels[0]->more.dwSurfaceHandle, {0, 0}, {0, 0, 16, 16}, 0});
        ASSERT_EQ(draw(w).ddrval, D3D_OK) << c.name;
        for (plat::dx::Surface* l : dst.levels) {
            const DWORD side = l->global.wWidth;
            void* p = nullptr;
            ASSERT_EQ(dd_->lock(l, nullptr, DDLOCK_WAIT, &p), DD_OK) << c.name;
            unsigned wrong = 0;
            for (DWORD y = 0; y < side; ++y)
                for (DWORD x = 0; x < side; ++x) {
                    USHORT t;
                    std::memcpy(&t, static_cast<const BYTE*>(p) + y * l->global.lPitch + 2 * x, 2);
                    wrong += t != texel(side, x, y);
                }
            EXPECT_EQ(dd_->unlock(l), DD_OK);
            EXPECT_EQ(wrong, 0u) << c.name << ", level of " << side;
        }
        for (plat::dx::Surface* s : dst.levels) s->local.lpAttachList = nullptr;
        for (plat::dx::Surface* s : src.levels) s->local.lpAttachList = nullptr;
    }
}

}  // namespace
}  // namespace fenwyr::testing
