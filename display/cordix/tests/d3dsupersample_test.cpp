// Supersampling: the private buffers a context draws into at the anti-alias scale, the filter down
// into the target, scaled clears, the render state that switches it and the viewport terms that move
// screen-space vertices into the larger buffers. Pictures are judged against the reference drawn at
// the larger size and box-filtered here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cordix/ddraw/surface.h"
#include "cordix/ddraw/zmask.h"
#include "d3d_fixture.h"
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
    // The scene drawn by the reference at s times the target's size on the cleared colour and depth.
    Picture reference_at(float s, ref::Format f, uint32_t clear) {
        const uint32_t w = uint32_t(target_->global.wWidth * s), h = uint32_t(target_->global.wHeight * s);
        Picture colour(f, w, h, clear), depth(ref::Format::Z16, w, h, 0xFFFF);
        ref::Rasterizer r(colour.image, &depth.image);
        Dp2Writer d(sizeof(TLVertex));
        d.viewport(0, 0, w, h);
        scene_draw(d);
        const std::vector<TLVertex> v = scaled(scene(), s);
        EXPECT_EQ(r.execute(d.bytes(), v.data(), DWORD(v.size()), D3DFVF_TLVERTEX), D3D_OK);
        return colour;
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

}  // namespace
}  // namespace cordix::testing
