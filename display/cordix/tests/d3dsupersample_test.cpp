// Supersampling: the private buffers a context draws into at the anti-alias scale, the filter down
// into the target, scaled clears, the render state that switches it and the viewport terms that move
// screen-space vertices into the larger buffers. Pictures are judged against the reference drawn at
// the larger size and box-filtered here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cordix/ddraw/surface.h"
#include "cordix/ddraw/zmask.h"
#include "d3d_fixture.h"
#include "d3d_matrices.h"
#include "plat/dx_draw_cases.h"

namespace cordix::testing {
namespace {

using plat::dx::Dp2Writer, plat::dx::Tolerance;
using plat::dx::cases::states;
namespace ref = plat::dx::reference;

// The reference's channels are cut to the target's widths, and so are the model's at the larger size;
// the filter then averages both alike.
constexpr DWORD kAntiAliasOn = 1;  // any non-zero value of the render state
constexpr Tolerance kFiltered{1, 0, "both pictures drawn at twice the size, averaged over 2 x 2 in the target's widths"};

// Pixels of one format in plain memory, for the reference.
struct Picture {
    ref::Image image;
    std::vector<uint8_t> bytes;
    Picture(ref::Format f, uint32_t w, uint32_t h, uint32_t fill) : bytes(size_t(w) * h * ref::bytes_per_pixel(f)) {
        image = {f, w, h, int32_t(w * ref::bytes_per_pixel(f)), bytes.data()};
        const uint32_t cj = ref::bytes_per_pixel(f);
        for (size_t i = 0; i < size_t(w) * h; ++i) std::memcpy(&bytes[i * cj], &fill, cj);
    }
};

// Each channel of the target's format averaged over n x n pixels and rounded.
Picture box_filter(const ref::Image& big, uint32_t n) {
    const bool wide = ref::bytes_per_pixel(big.format) == 4;
    const uint32_t shift[3] = {wide ? 16u : 11u, wide ? 8u : 5u, 0}, bits[3] = {8, wide ? 8u : 6u, wide ? 8u : 5u};
    Picture out(big.format, big.width / n, big.height / n, 0);
    const uint32_t cj = ref::bytes_per_pixel(big.format);
    for (uint32_t y = 0; y < out.image.height; ++y)
        for (uint32_t x = 0; x < out.image.width; ++x) {
            uint32_t sum[3] = {}, px = 0;
            for (uint32_t j = 0; j < n; ++j)
                for (uint32_t i = 0; i < n; ++i) {
                    std::memcpy(&px, big.bits + size_t(n * y + j) * big.pitch + size_t(n * x + i) * cj, cj);
                    for (int k = 0; k < 3; ++k) sum[k] += (px >> shift[k]) & ((1u << bits[k]) - 1);
                }
            uint32_t v = wide ? 0xFF000000u : 0;
            for (int k = 0; k < 3; ++k) v |= uint32_t(std::lround(double(sum[k]) / (n * n))) << shift[k];
            std::memcpy(&out.bytes[(size_t(y) * out.image.width + x) * cj], &v, cj);
        }
    return out;
}

class Direct3DSupersample : public Direct3DFixture {
protected:
    // The device as a board with 64 MB describes itself, "AntiAlias" `mode` (1 by render state, 2 the
    // whole scene), and a new context on the fixture's target and Z buffer.
    bool start_aa(const char16_t* mode, ULONG bpp, ULONG w = 64, ULONG h = 48, DWORD zbits = 16) {
        set_registry(u"AntiAlias", mode);
        if (!start_d3d(bpp, w, h, zbits)) return false;
        device()->cjVideoMemory = 64u << 20;
        vD3DLoadSettings(device());
        if (dd_->destroy_context(context_) != D3D_OK) return false;
        return dd_->create_context(target_, z_, interface_version_, &context_) == D3D_OK;
    }
    static std::vector<TLVertex> scaled(std::vector<TLVertex> v, float s) {
        for (TLVertex& t : v) t.x *= s, t.y *= s;
        return v;
    }
    // Overlapping Gouraud triangles at several depths, with edges at every slope.
    static std::vector<TLVertex> scene() {
        return {tl(3.3f, 2.2f, 0.5f, 0xFFFF2000), tl(60.6f, 9.7f, 0.5f, 0xFF20FF40), tl(14.1f, 45.3f, 0.5f, 0xFF4020FF),
                tl(50.2f, 1.4f, 0.2f, 0xFFFFFFFF), tl(62.5f, 40.1f, 0.8f, 0xFF808000), tl(9.8f, 30.6f, 0.2f, 0xFF00C0C0),
                tl(30.5f, 20.5f, 0.1f, 0xFFE0E0E0), tl(33.9f, 21.0f, 0.1f, 0xFF101010), tl(31.0f, 44.8f, 0.1f, 0xFFA04080)};
    }
    static void scene_draw(Dp2Writer& w) {
        scene_states(w);
        states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZWRITEENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_LESS}, {D3DRS_CULLMODE, D3DCULL_NONE},
                   {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_DITHERENABLE, 0}});
        w.primitive(D3DDP2OP_TRIANGLELIST, 3, 0);
    }
    // Anti-aliasing by render state at 32 bpp, and the scene drawn over a clear into the private buffers.
    void start_with_scene() {
        ASSERT_TRUE(start_aa(u"1", 32));
        Dp2Writer w(sizeof(TLVertex));
        w.render_state(D3DRS_ANTIALIAS, kAntiAliasOn);
        w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
        scene_draw(w);
        ASSERT_EQ(draw(w, scene()).ddrval, D3D_OK);
    }
    // A stream drawn by the reference at s times the target's size on the cleared colour and depth:
    // `stream` writes it for that size, with `v` (count vertices of `fvf`).
    Picture reference_at(float s, ref::Format f, uint32_t clear, const std::function<void(Dp2Writer&, uint32_t, uint32_t)>& stream,
                         const void* v, DWORD count, DWORD fvf, size_t stride) {
        const uint32_t w = uint32_t(target_->global.wWidth * s), h = uint32_t(target_->global.wHeight * s);
        Picture colour(f, w, h, clear), depth(ref::Format::Z16, w, h, 0xFFFF);
        ref::Rasterizer r(colour.image, &depth.image);
        Dp2Writer d(stride);
        stream(d, w, h);
        EXPECT_EQ(r.execute(d.bytes(), v, count, fvf), D3D_OK);
        return colour;
    }
    // The scene of screen-space triangles, its positions scaled.
    Picture reference_at(float s, ref::Format f, uint32_t clear) {
        const std::vector<TLVertex> v = scaled(scene(), s);
        auto stream = [](Dp2Writer& d, uint32_t w, uint32_t h) {
            d.viewport(0, 0, w, h);
            scene_draw(d);
        };
        return reference_at(s, f, clear, stream, v.data(), DWORD(v.size()), D3DFVF_TLVERTEX, sizeof(TLVertex));
    }
    ref::Image target_image() {
        plat::dx::Surface v = locked_view(target_);
        ref::Image i = ref::image_of(v);
        copy_.assign(i.bits, i.bits + size_t(i.pitch) * i.height);
        EXPECT_EQ(dd_->unlock(target_), DD_OK);
        i.bits = copy_.data();
        return i;
    }
    void restart() {
        dd_.reset();
        device_->disable_surface();
        device_->disable_pdev();
    }
    ULONG local_free() const { return pdev()->heapLocal.cjFree; }
    std::vector<uint8_t> copy_;
};

// The private buffers: sizes rounded as the engine takes them, none past 2,048 pixels, and gone with
// the context.
TEST_F(Direct3DSupersample, PrivateBuffersFollowTheTargetAndGoWithTheContext) {
    struct Case {
        const char* name;
        ULONG w, h;
        float scale;
        bool made;
        ULONG cx, cy, colour_pitch, colour_rows, z_pitch, z_rows;
    } cases[] = {
        {"64 x 48 at 2", 64, 48, 2.0f, true, 128, 96, 256, 96, 128, 96},
        {"64 x 48 at 1.5", 64, 48, 1.5f, true, 96, 72, 256, 72, 128, 80},
        {"1024 x 8 at 2 reaches 2048", 1024, 8, 2.0f, true, 2048, 16, 2048, 16, 2048, 16},
        {"1024 x 8 at 2.5 is too wide", 1024, 8, 2.5f, false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(start_aa(u"1", 16, c.w, c.h));
        const ULONG before = local_free();
        auto* pchZ = reinterpret_cast<CH*>(z_->global.dwReserved1);
        const bool had_mask = ulZMaskHandle(pchZ) != DZMEM_NO_HANDLE;
        ctx()->fAAScale = c.scale;
        EXPECT_EQ(bAllocSupersampleBuffers(ctx()), c.made);
        const D3DSUPERSAMPLE& ss = ctx()->ss;
        EXPECT_EQ(ss.cx, c.cx);
        EXPECT_EQ(ss.cy, c.cy);
        EXPECT_EQ(ss.color.ulPitch, c.colour_pitch);
        EXPECT_EQ(ss.color.cyRoom, c.colour_rows);
        EXPECT_EQ(ss.z.ulPitch, c.z_pitch);
        EXPECT_EQ(ss.z.cyRoom, c.z_rows);
        if (c.made) {
            EXPECT_EQ(ss.color.ulAddress % 0x4000, 0u);
            EXPECT_LT(local_free(), before);
            // The Z buffer's mask gives way to one of the private buffer's size.
            if (had_mask) {
                EXPECT_EQ(ulZMaskHandle(pchZ), DZMEM_NO_HANDLE);
                EXPECT_NE(ss.z.hZMask, DZMEM_NO_HANDLE);
            }
        } else {
            EXPECT_EQ(local_free(), before);
        }
        ASSERT_EQ(dd_->destroy_context(context_), D3D_OK);
        context_ = nullptr;
        EXPECT_EQ(local_free(), before);
        restart();
    }
}

// Through the render state at 16 and 32 bpp: the scene drawn at twice the size into the private
// buffers (Z through their own mask, fast-cleared) and filtered down at the lock matches the
// reference drawn at twice the size and averaged. The same reference taken one pixel in four, as an
// unfiltered copy would leave it, does not.
TEST_F(Direct3DSupersample, TheFilteredPictureMatchesTheReferenceAtTwiceTheSize) {
    struct Case {
        ULONG bpp;
        ref::Format format;
        DWORD clear;     // as the application gives it
        uint32_t fill;   // the same in the target's pixels
    } cases[] = {{16, ref::Format::R5G6B5, 0xFF203040, 0x2188}, {32, ref::Format::X8R8G8B8, 0xFF203040, 0xFF203040}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpp);
        ASSERT_TRUE(start_aa(u"1", c.bpp));
        ASSERT_EQ(ctx()->fAAScale, 2.0f);
        Dp2Writer w(sizeof(TLVertex));
        w.render_state(D3DRS_ANTIALIAS, kAntiAliasOn);
        w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c.clear, 1.0f, 0, {{0, 0, 64, 48}});
        scene_draw(w);
        ASSERT_EQ(draw(w, scene()).ddrval, D3D_OK);
        EXPECT_TRUE(ctx()->ss.flState & D3DSS_DRAWING);
        const Picture big = reference_at(2.0f, c.format, c.fill);
        const Picture expected = box_filter(big.image, 2);
        const ref::Image got = target_image();
        const auto r = plat::dx::compare_images(got, expected.image, kFiltered, "supersampled-" + std::to_string(c.bpp));
        EXPECT_TRUE(r.ok) << r.describe();
        // A copy that takes one pixel of each 2 x 2 instead of their mean differs along every edge.
        Picture decimated(c.format, 64, 48, 0);
        const uint32_t cj = ref::bytes_per_pixel(c.format);
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 64; ++x) std::memcpy(&decimated.bytes[(y * 64 + x) * cj], big.bytes.data() + (2 * y * 128 + 2 * x) * cj, cj);
        unsetenv("D3D_COMPARE_DIR");
        const auto broken = plat::dx::compare_images(got, decimated.image, kFiltered, "supersampled-unfiltered");
        EXPECT_FALSE(broken.ok);
        EXPECT_GT(broken.beyond, 20u);
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
        chip_.clear_faults();
        restart();
    }
}

// The render state switches drawing into the private buffers and back: the registers name them, the
// set-up scales screen-space vertices, clears land scaled, and the Z buffer left behind starts as
// the last clear left the private one.
TEST_F(Direct3DSupersample, TheRenderStateSwitchesBetweenTheBuffers) {
    ASSERT_TRUE(start_aa(u"1", 32));
    D3DCONTEXTDATA* c = ctx();
    auto* pchT = reinterpret_cast<CH*>(target_->global.dwReserved1);
    EXPECT_EQ(REG(c, 0x710), pchT->ulChipAddress);
    Dp2Writer on(sizeof(TLVertex));
    on.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 0.25f, 0, {{0, 0, 64, 48}});
    on.render_state(D3DRS_ANTIALIAS, kAntiAliasOn);
    on.clear(D3DCLEAR_TARGET, 0xFFFF0000, 0, 0, {{10, 8, 30, 20}});
    on.clear(D3DCLEAR_ZBUFFER, 0, 0.75f, 0, {{0, 0, 64, 48}});
    ASSERT_EQ(draw(on).ddrval, D3D_OK);
    EXPECT_EQ(c->ss.flState, ULONG(D3DSS_DRAWING | D3DSS_ALLOCATED));
    EXPECT_EQ(REG(c, 0x710), c->ss.color.ulAddress);
    EXPECT_EQ(REG(c, 0x709), c->ss.z.ulAddress);
    EXPECT_EQ(REG(c, 0x711), 95u << 16 | 127u);
    EXPECT_TRUE(REG(c, 0x713) & 0x1000000);
    EXPECT_EQ(c->tcl.afViewport[0], 2.0f);
    EXPECT_EQ(c->tcl.afViewport[2], 2.0f);

    Dp2Writer off(sizeof(TLVertex));
    off.render_state(D3DRS_ANTIALIAS, 0);
    ASSERT_EQ(draw(off).ddrval, D3D_OK);
    EXPECT_EQ(c->ss.flState, ULONG(D3DSS_ALLOCATED));
    EXPECT_EQ(REG(c, 0x710), pchT->ulChipAddress);
    EXPECT_EQ(REG(c, 0x711), 47u << 16 | 63u);
    EXPECT_FALSE(REG(c, 0x713) & 0x1000000);
    EXPECT_EQ(c->tcl.afViewport[0], 1.0f);
    // The rectangle cleared at twice the size and filtered down is the rectangle asked for.
    for (LONG y = 0; y < 48; ++y)
        for (LONG x = 0; x < 64; ++x) {
            const bool in = x >= 10 && x < 30 && y >= 8 && y < 20;
            ASSERT_EQ(pixel(x, y) & 0xFFFFFF, in ? 0xFF0000u : 0x0000FFu) << x << ", " << y;
        }
    // A triangle at depth 0.5 passes the 0.75 of the last clear, not the 0.25 the target's Z buffer had.
    Dp2Writer tri(sizeof(TLVertex));
    scene_states(tri);
    states(tri, {{D3DRS_ZENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_LESS}, {D3DRS_CULLMODE, D3DCULL_NONE}});
    tri.primitive(D3DDP2OP_TRIANGLELIST, 1, 0);
    ASSERT_EQ(draw(tri, {tl(0, 0, 0.5f, 0xFF00FF00), tl(64, 0, 0.5f, 0xFF00FF00), tl(0, 48, 0.5f, 0xFF00FF00)}).ddrval, D3D_OK);
    EXPECT_EQ(pixel(2, 2) & 0xFFFFFF, 0x00FF00u);
    for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
}

// Full-scene anti-aliasing draws every scene at twice the size without being asked; the context's end
// filters the picture into the target and gives the buffers back.
TEST_F(Direct3DSupersample, FullSceneModeResolvesWhenTheContextEnds) {
    ASSERT_TRUE(start_aa(u"2", 16));
    ASSERT_EQ(ctx()->fAAScale, 2.0f);
    const ULONG before = local_free();
    Dp2Writer w(sizeof(TLVertex));
    w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
    scene_draw(w);
    ASSERT_EQ(draw(w, scene()).ddrval, D3D_OK);
    EXPECT_TRUE(ctx()->ss.flState & D3DSS_DRAWING);
    EXPECT_LT(local_free(), before);
    ASSERT_EQ(dd_->destroy_context(context_), D3D_OK);
    context_ = nullptr;
    EXPECT_EQ(local_free(), before);
    const Picture expected = box_filter(reference_at(2.0f, ref::Format::R5G6B5, 0x2188).image, 2);
    const auto r = plat::dx::compare_images(target_image(), expected.image, kFiltered, "supersampled-full-scene");
    EXPECT_TRUE(r.ok) << r.describe();
    for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
}

// A target whose texel code names another layout than the one it is drawn in (4-4-4-4 masks without
// alpha are drawn as 5-6-5; the Z buffer named as the target has no colour masks): copied up into the
// private buffer and filtered back at a lock, its pixels stay what they were.
TEST_F(Direct3DSupersample, ATargetKeepsItsPixelsThroughTheCopyUpAndTheFilter) {
    constexpr WORD kPixel = 0x7BEF;  // read as 4-4-4-4 it would come back as another colour
    for (const bool z_as_target : {false, true}) {
        SCOPED_TRACE(z_as_target ? "the Z buffer" : "a 16-bit surface with 4-4-4-4 masks");
        ASSERT_TRUE(start_aa(u"2", 16));
        plat::dx::Surface* other = z_;
        if (!z_as_target) {
            std::vector<plat::dx::Surface*> made;
            const DDSURFACEDESC d = with_format(desc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, 64, 48),
                                                rgb(16, 0x0F00, 0x00F0, 0x000F));
            ASSERT_EQ(dd_->create_surfaces(d, 1, made), DD_OK);
            ASSERT_EQ(dd_->create_surface_ex(made[0]), DD_OK);
            other = made[0];
        }
        plat::dx::Surface v = locked_view(other);
        for (LONG y = 0; y < 48; ++y)
            for (LONG x = 0; x < 64; ++x)
                std::memcpy(reinterpret_cast<BYTE*>(v.global.fpVidMem) + y * v.global.lPitch + x * 2, &kPixel, 2);
        ASSERT_EQ(dd_->unlock(other), DD_OK);
        Dp2Writer w(sizeof(TLVertex));
        w.set_render_target(other->more.dwSurfaceHandle, 0);
        ASSERT_EQ(draw(w).ddrval, D3D_OK);
        EXPECT_TRUE(ctx()->ss.flState & D3DSS_DRAWING);
        v = locked_view(other);
        int wrong = 0;
        for (LONG y = 0; y < 48; ++y)
            for (LONG x = 0; x < 64; ++x)
                wrong += std::memcmp(reinterpret_cast<const BYTE*>(v.global.fpVidMem) + y * v.global.lPitch + x * 2, &kPixel, 2) != 0;
        EXPECT_EQ(dd_->unlock(other), DD_OK);
        EXPECT_EQ(wrong, 0);
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
        chip_.clear_faults();
        restart();
    }
}

// The viewport terms: screen-space vertices scaled into the private buffers (a side of 1,024 a little
// less), the transform unit's terms over the scaled viewport, and the plain terms without.
TEST_F(Direct3DSupersample, ViewportTermsFollowThePrivateBuffers) {
    ASSERT_TRUE(start_aa(u"1", 32));
    D3DCONTEXTDATA* c = ctx();
    struct Case {
        const char* name;
        bool drawing;
        ULONG tcl;
        D3DHAL_DP2VIEWPORTINFO viewport;
        float terms[4];  // x scale, x offset, y scale, y offset
        ULONG bits;      // 0x713 bits 25-24
    } cases[] = {
        {"screen space, plain", false, 0, {0, 0, 64, 48}, {1, 0, 1, 0}, 0},
        {"screen space, supersampled", true, 0, {0, 0, 64, 48}, {2, 0, 2, 0}, 1},
        {"screen space, a viewport 1024 wide", true, 0, {0, 0, 1024, 48}, {2 * 0.99951171875f, 0, 2, 0}, 1},
        {"transformed, supersampled", true, 1, {8, 4, 32, 24}, {32, 48, -24, 32}, 3},
        {"transformed, plain", false, 1, {8, 4, 32, 24}, {16, 24, -12, 16}, 3},
    };
    const ULONG saved_mode = c->ulTclMode;
    ASSERT_TRUE(bAllocSupersampleBuffers(c));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c->ss.flState = D3DSS_ALLOCATED | (k.drawing ? D3DSS_DRAWING : 0);
        c->ulTclMode = k.tcl;
        c->viewport = k.viewport;
        vD3DTclViewport(c);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c->tcl.afViewport[i], k.terms[i]) << i;
        EXPECT_EQ((REG(c, 0x713) >> 24) & 3, k.bits);
    }
    c->ss.flState = D3DSS_ALLOCATED;
    c->ulTclMode = saved_mode;
}

// The picture reaches the target whenever it is wanted there: a lock reads it, a blit copies it,
// a new target takes over (the old one keeps the picture); drawing then goes on at the larger size.
TEST_F(Direct3DSupersample, TheTargetTakesThePictureWhenItIsReadCopiedOrLeft) {
    const std::vector<std::string> cases = {"a lock", "a blit from the target", "a new target"};
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(start_aa(u"1", 32));
        std::vector<plat::dx::Surface*> made;
        ASSERT_EQ(dd_->create_surfaces(desc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, 64, 48), 1, made), DD_OK);
        ASSERT_EQ(dd_->create_surface_ex(made[0]), DD_OK);
        plat::dx::Surface* other = made[0];
        Dp2Writer w(sizeof(TLVertex));
        w.render_state(D3DRS_ANTIALIAS, kAntiAliasOn);
        w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0, {{0, 0, 64, 48}});
        scene_draw(w);
        if (name == "a new target") w.set_render_target(other->more.dwSurfaceHandle, z_->more.dwSurfaceHandle);
        ASSERT_EQ(draw(w, scene()).ddrval, D3D_OK);
        plat::dx::Surface* shows = target_;
        if (name == "a blit from the target") {
            DDBLTFX fx{};
            fx.dwSize = sizeof fx;
            fx.dwROP = 0x00CC0020;  // a plain copy
            ASSERT_EQ(dd_->blt(other, nullptr, target_, nullptr, DDBLT_ROP | DDBLT_WAIT, &fx), DD_OK);
            shows = other;
        }
        const Picture expected = box_filter(reference_at(2.0f, ref::Format::X8R8G8B8, 0xFF203040).image, 2);
        plat::dx::Surface view = locked_view(shows);
        const auto r = plat::dx::compare_images(ref::image_of(view), expected.image, kFiltered, "supersampled-taken");
        EXPECT_EQ(dd_->unlock(shows), DD_OK);
        EXPECT_TRUE(r.ok) << r.describe();
        // The next draw goes into the private buffers again, now those of the bound target.
        Dp2Writer more(sizeof(TLVertex));
        scene_draw(more);
        ASSERT_EQ(draw(more, scene()).ddrval, D3D_OK);
        EXPECT_TRUE(ctx()->ss.flState & D3DSS_DRAWING);
        EXPECT_EQ(REG(ctx(), 0x710), ctx()->ss.color.ulAddress);
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
        chip_.clear_faults();
        restart();
    }
}

// A flip shows the picture drawn at the larger size: the frame's clear lands in the buffer shown, and
// the frame after a flip starts as the last one was cleared.
TEST_F(Direct3DSupersample, AFlipShowsTheFilteredPicture) {
    set_registry(u"AntiAlias", u"2");
    ASSERT_TRUE(start_dd(800, 600, 16, 75) && dd_->d3d_info());
    device()->cjVideoMemory = 64u << 20;
    vD3DLoadSettings(device());
    std::vector<plat::dx::Surface*> chain;
    ASSERT_EQ(dd_->create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE), 2, chain),
              DD_OK);
    ASSERT_EQ(dd_->create_surface_ex(chain[1]), DD_OK);
    ASSERT_EQ(dd_->create_context(chain[1], nullptr, 7, &context_), D3D_OK);
    ASSERT_EQ(ctx()->fAAScale, 2.0f);
    auto shown = [&] {
        sim::clock().advance(sim::kTicksPerSecond / 30);
        const bool tiled = chip_.registers(0).peek(0x228) & 0x8000;
        const std::vector<uint8_t> px = chip_.read_surface(chip_.shown_offset(0), ULONG(chain[0]->global.lPitch), tiled, 1, 1, 2);
        return px.size() < 2 ? 0u : DWORD(px[0] | px[1] << 8);
    };
    for (const DWORD colour : {0xFF0000FFu, 0xFFFF0000u}) {
        Dp2Writer w(sizeof(TLVertex));
        w.clear(D3DCLEAR_TARGET, colour, 1.0f, 0, {{0, 0, 800, 600}});
        ASSERT_EQ(draw(w).ddrval, D3D_OK);
        EXPECT_TRUE(ctx()->ss.flState & D3DSS_DRAWING);
        ASSERT_EQ(dd_->flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
        EXPECT_EQ(shown(), colour == 0xFF0000FFu ? 0x001Fu : 0xF800u);
        // The next frame is drawn at the larger size again, from the last clear, not from what the
        // buffer now in the back showed before.
        EXPECT_TRUE(ctx()->ss.flState & D3DSS_DRAWING);
    }
    ASSERT_EQ(dd_->flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(shown(), 0xF800u);
    for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
}

// Transformed vertices go through the viewport terms of the scaled viewport: the triangles land where
// the reference puts them at twice the size.
TEST_F(Direct3DSupersample, TransformedTrianglesFollowTheScaledViewport) {
    ASSERT_TRUE(start_aa(u"1", 32));
    ASSERT_TRUE(ctx()->tcl.bBuilt);
    struct V {
        float x, y, z;
        DWORD c;
    };
    const std::vector<V> v = {{-1, -0.8f, 0, 0xFFFF0000}, {1.2f, -0.5f, 0.5f, 0xFF00FF00}, {-0.2f, 1, -0.5f, 0xFF0000FF},
                              {-0.9f, 0.7f, 0.3f, 0xFFFFFF00}, {0.8f, 0.9f, 0.3f, 0xFF00FFFF}, {0.1f, -1.1f, 0.3f, 0xFFFF00FF}};
    auto stream = [](Dp2Writer& w, uint32_t width, uint32_t) {
        const uint32_t s = width / 64;
        scene_states(w);
        w.render_states({{D3DRS_ZENABLE, {.dwState = 1}}, {D3DRS_ZWRITEENABLE, {.dwState = 1}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_LIGHTING, {.dwState = 0}}, {D3DRS_SPECULARENABLE, {.dwState = 0}}, {D3DRS_DITHERENABLE, {.dwState = 0}}});
        w.viewport(4 * s, 2 * s, 56 * s, 42 * s).zrange(0.2f, 0.9f);
        w.set_transform(D3DTRANSFORMSTATE_WORLD, turn(0.7f, 1.2f))
            .set_transform(D3DTRANSFORMSTATE_VIEW, translation(0.1f, 0, 2.5f))
            .set_transform(D3DTRANSFORMSTATE_PROJECTION, perspective());
        w.primitive(D3DDP2OP_TRIANGLELIST, 2, 0);
    };
    Dp2Writer w(16);
    w.render_state(D3DRS_ANTIALIAS, kAntiAliasOn);
    w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0, {{0, 0, 64, 48}});
    stream(w, 64, 48);
    plat::dx::Dp2Call call = plat::dx::tl_call(w, {});
    call.fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
    call.vertices = v.data();
    call.vertex_count = DWORD(v.size());
    ASSERT_EQ(dd_->draw_primitives2(context_, call).ddrval, D3D_OK);
    EXPECT_EQ(ctx()->tcl.afViewport[0], 56.0f);  // half the scaled width
    const Picture big = reference_at(2.0f, ref::Format::X8R8G8B8, 0xFF000000, stream, v.data(), DWORD(v.size()), D3DFVF_XYZ | D3DFVF_DIFFUSE, 16);
    const auto r = plat::dx::compare_images(target_image(), box_filter(big.image, 2).image, kFiltered, "supersampled-transformed");
    EXPECT_TRUE(r.ok) << r.describe();
    for (const std::string& fault : chip_.faults()) ADD_FAILURE() << fault;
}

// A fill of the Z buffer leaves its Z mask describing nothing: the fast clear's hierarchical Z goes
// off and the Z state is sent again.
TEST_F(Direct3DSupersample, AFillOfTheZBufferTurnsHierarchicalZOff) {
    set_registry(u"DisableHierachicalZ", u"0");
    ASSERT_TRUE(start_d3d(32, 64, 48, 16));
    ASSERT_TRUE(device()->s.ulHierarchicalZ);
    Dp2Writer w(sizeof(TLVertex));
    w.clear(D3DCLEAR_ZBUFFER, 0, 1.0f, 0, {{0, 0, 64, 48}});
    ASSERT_EQ(draw(w).ddrval, D3D_OK);
    ASSERT_TRUE(REG(ctx(), 0x70B) & 0x100);
    ctx()->flDirty = 0;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillDepth = 0x1234;
    ASSERT_EQ(dd_->blt(z_, nullptr, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx), DD_OK);
    EXPECT_FALSE(REG(ctx(), 0x70B) & 0x100);
    EXPECT_TRUE(ctx()->ulZFlags & 1);
    EXPECT_TRUE(ctx()->flDirty & D3DDIRTY_ZSTENCIL);
}

}  // namespace
}  // namespace cordix::testing

namespace cordix::testing {
namespace {

// A blit into a target drawn at the larger size lands in the private buffer, so the picture drawn
// there before stays as sharp as it was and the blit shows once the target is read. The scene is drawn
// again after the blit (its depths fail against the buffer's own) so that drawing goes on: a copy of
// the whole target up into the buffer there would blur the scene's edges past the tolerance.
TEST_F(Direct3DSupersample, ABlitIntoTheTargetGoesIntoThePrivateBuffer) {
    constexpr DWORD kColour = 0xFF30A050;
    const RECTL rect = {8, 6, 24, 18};
    for (const bool from_system : {true, false}) {
        SCOPED_TRACE(from_system ? "from system memory" : "from video memory");
        ASSERT_NO_FATAL_FAILURE(start_with_scene());
        // The source: one colour, in memory the runtime owns or in a surface the driver placed.
        std::vector<DWORD> pixels(16 * 12, kColour);
        plat::dx::Surface system;
        plat::dx::Surface* src = &system;
        if (from_system) {
            system.local.lpGbl = &system.global, system.local.lpSurfMore = &system.more;
            system.local.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
            system.global.wWidth = 16, system.global.wHeight = 12, system.global.lPitch = 16 * 4;
            system.global.ddpfSurface = target_->global.ddpfSurface;
            system.global.fpVidMem = reinterpret_cast<FLATPTR>(pixels.data());
        } else {
            std::vector<plat::dx::Surface*> made;
            ASSERT_EQ(dd_->create_surfaces(desc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 16, 12), 1, made), DD_OK);
            src = made[0];
            plat::dx::Surface v = locked_view(src);
            for (DWORD y = 0; y < 12; ++y)
                std::memcpy(reinterpret_cast<BYTE*>(v.global.fpVidMem) + y * v.global.lPitch, &pixels[y * 16], 16 * 4);
            ASSERT_EQ(dd_->unlock(src), DD_OK);
        }
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwROP = 0x00CC0020;  // a plain copy
        ASSERT_EQ(dd_->blt(target_, &rect, src, nullptr, DDBLT_ROP | DDBLT_WAIT, &fx), DD_OK);
        EXPECT_TRUE(ctx()->ss.flState & D3DSS_DRAWING);
        // Nor does the engine get a bitmap over it.
        EXPECT_EQ(DrvDeriveSurface(dd_->directdraw(), &target_->local), nullptr);
        Dp2Writer more(sizeof(TLVertex));
        scene_draw(more);
        ASSERT_EQ(draw(more, scene()).ddrval, D3D_OK);

        Picture expected = box_filter(reference_at(2.0f, ref::Format::X8R8G8B8, 0xFF203040).image, 2);
        const ref::Image got = target_image();
        for (LONG y = rect.top; y < rect.bottom; ++y)
            for (LONG x = rect.left; x < rect.right; ++x) std::memcpy(&expected.bytes[size_t(y * 64 + x) * 4], &kColour, 4);
        // Copied up from the target, the rectangle's edge pixels are filtered with their neighbours
        // (a quarter of each): they are left out of the judgement.
        if (from_system)
            for (LONG y = rect.top - 1; y <= rect.bottom; ++y)
                for (LONG x = rect.left - 1; x <= rect.right; ++x)
                    if (y < rect.top + 1 || y >= rect.bottom - 1 || x < rect.left + 1 || x >= rect.right - 1)
                        std::memcpy(&expected.bytes[size_t(y * 64 + x) * 4], got.bits + y * got.pitch + x * 4, 4);
        const auto r = plat::dx::compare_images(got, expected.image, kFiltered, "supersampled-blit");
        EXPECT_TRUE(r.ok) << r.describe();
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
        chip_.clear_faults();
        restart();
    }
}

// Pixels the application writes through a lock reach the private buffer when drawing goes on there
// (copied up, so only the written rectangle's inside is judged, exactly).
TEST_F(Direct3DSupersample, PixelsWrittenThroughALockSurviveTheNextDraw) {
    constexpr DWORD kColour = 0xFF30A050;
    ASSERT_NO_FATAL_FAILURE(start_with_scene());
    plat::dx::Surface v = locked_view(target_);
    for (LONG y = 6; y < 18; ++y)
        for (LONG x = 8; x < 24; ++x) std::memcpy(reinterpret_cast<BYTE*>(v.global.fpVidMem) + y * v.global.lPitch + x * 4, &kColour, 4);
    ASSERT_EQ(dd_->unlock(target_), DD_OK);
    Dp2Writer more(sizeof(TLVertex));
    scene_draw(more);
    ASSERT_EQ(draw(more, scene()).ddrval, D3D_OK);
    const ref::Image got = target_image();
    int wrong = 0;
    for (LONG y = 7; y < 17; ++y)
        for (LONG x = 9; x < 23; ++x) wrong += std::memcmp(got.bits + y * got.pitch + x * 4, &kColour, 4) != 0;
    EXPECT_EQ(wrong, 0);
    for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace cordix::testing

namespace cordix::testing {
namespace {

// A blit from a target drawn at the larger size reads the private buffer, shrinking it with the
// engine's filter: a copy of the same size shows the reference at twice the size box-filtered, and a
// quarter of the target blown up to the whole destination shows the reference's own pixels there
// (read from the target after a filter it would be the filtered picture blown up, blurred).
TEST_F(Direct3DSupersample, ABlitFromTheTargetReadsThePrivateBuffer) {
    struct Case {
        const char* name;
        RECTL from;
        bool filtered;  // the expected picture: box-filtered, or a crop of the reference at twice the size
    } cases[] = {{"the same size", {0, 0, 64, 48}, true}, {"a quarter blown up twice", {16, 12, 48, 36}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_with_scene());
        std::vector<plat::dx::Surface*> made;
        ASSERT_EQ(dd_->create_surfaces(desc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 64, 48), 1, made), DD_OK);
        plat::dx::Surface* other = made[0];
        chip_.clear_packets(0);
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwROP = 0x00CC0020;  // a plain copy
        ASSERT_EQ(dd_->blt(other, nullptr, target_, &c.from, DDBLT_ROP | DDBLT_WAIT, &fx), DD_OK);
        // No filter into the target for it: the only textured copy is the shrink out of the buffer
        // (the blown-up quarter is the buffer's rectangle at its own size, a plain copy).
        size_t copies = 0;
        for (const auto& p : chip_.packets(0)) copies += p.type == 3 && p.opcode == 0x25;
        EXPECT_EQ(copies, c.filtered ? 1u : 0u);
        EXPECT_TRUE(ctx()->ss.flState & D3DSS_DRAWING);

        const Picture big = reference_at(2.0f, ref::Format::X8R8G8B8, 0xFF203040);
        Picture expected = c.filtered ? box_filter(big.image, 2) : Picture(ref::Format::X8R8G8B8, 64, 48, 0);
        if (!c.filtered)
            for (uint32_t y = 0; y < 48; ++y)
                std::memcpy(&expected.bytes[y * 64 * 4], big.bytes.data() + ((y + 2 * c.from.top) * 128 + 2 * c.from.left) * 4, 64 * 4);
        plat::dx::Surface v = locked_view(other);
        const auto r = plat::dx::compare_images(ref::image_of(v), expected.image, kFiltered, "supersampled-blit-source");
        EXPECT_EQ(dd_->unlock(other), DD_OK);
        EXPECT_TRUE(r.ok) << r.describe();
        for (const std::string& f : chip_.faults()) ADD_FAILURE() << f;
        chip_.clear_faults();
        restart();
    }
}

}  // namespace
}  // namespace cordix::testing
