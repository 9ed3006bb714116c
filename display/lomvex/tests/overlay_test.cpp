// The two overlays through the runtime and the real miniport: what the adapter model's overlay unit
// then shows on the scan-out, the scaling and key registers, the refusals, the bandwidth test and
// the colour controls from DirectDraw, the escape and the registry.
#include <cstring>

#include "fixture.h"
#include "nt/registry.h"
#include "plat/dx_video.h"
#include "plat/nt.h"
#include "plat/videoport.h"
#include "sim/scanout.h"

namespace lomvex::testing {
namespace {

using plat::dx::Surface;

class Overlay : public DdFixture {
protected:
    void TearDown() override {
        video_.reset();
        DdFixture::TearDown();
    }
    bool open(ULONG cx = 1024, ULONG cy = 768, ULONG bpp = 16) {
        if (!begin(cx, cy, bpp)) return false;
        video_ = std::make_unique<plat::dx::Video>(*rt_);
        video_->get_info();
        return true;
    }
    Surface* overlay(DWORD code, DWORD w, DWORD h) {
        DDPIXELFORMAT pf = code ? fourcc(code) : rgb(16);
        return make(DDSCAPS_OVERLAY, w, h, &pf);
    }
    Surface* primary() {
        std::vector<Surface*> made;
        return rt_->create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, made) == DD_OK ? made[0] : nullptr;
    }
    uint8_t bank(unsigned n, uint8_t index) { return adapter().overlay().reg(n, index); }
    // Calls the driver's update directly, as a caller that skips the runtime's checks would.
    HRESULT update(Surface* s, Surface* dest, RECTL src, RECTL dst, DWORD flags, const DDOVERLAYFX* fx = nullptr) {
        DD_UPDATEOVERLAYDATA u{};
        u.lpDD = rt_->directdraw();
        u.lpDDDestSurface = dest ? &dest->local : nullptr;
        u.rDest = dst;
        u.lpDDSrcSurface = &s->local;
        u.rSrc = src;
        u.dwFlags = flags;
        if (fx) u.overlayFX = *fx;
        EXPECT_EQ(rt_->surface_callbacks().UpdateOverlay(&u), static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
        return u.ddRVal;
    }
    std::unique_ptr<plat::dx::Video> video_;
};

// A YUY2 surface shown 1:1: the model's overlay unit puts exactly its pixels on the scan-out.
TEST_F(Overlay, ShownOnTheScanOutPixelForPixel) {
    ASSERT_TRUE(open());
    Surface* dest = primary();
    Surface* s = overlay(FOURCC_YUY2, 320, 240);
    ASSERT_TRUE(dest && s);
    scribble(s, 9);
    RECTL src{0, 0, 320, 240}, dst{100, 80, 420, 320};
    ASSERT_EQ(video_->update_overlay(s, dest, &src, &dst, DDOVER_SHOW), DD_OK);
    EXPECT_EQ(pdev()->pGlobal->flOverlayInUse, 1u);
    sim::scanout::Layers layers = adapter().scanout(2048, sim::scanout::Format::RGB565, 1024, 768);
    ASSERT_EQ(layers.overlays.size(), 1u);
    const sim::scanout::Overlay& o = layers.overlays[0];
    EXPECT_EQ(o.source.format, sim::scanout::Format::YUY2);
    EXPECT_EQ(o.source.offset[0], s->global.fpVidMem);
    EXPECT_EQ(o.source.pitch[0], 640u);
    EXPECT_EQ(o.dst.left, 100);
    EXPECT_EQ(o.dst.top, 80);
    EXPECT_EQ(o.dst.right, 420);
    EXPECT_EQ(o.dst.bottom, 320);
    EXPECT_EQ(o.source.width, 320u);
    EXPECT_EQ(o.source.height, 240u);
    sim::scanout::Frame f = sim::scanout::compose(layers);
    for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {17, 133}, {319, 239}}) {
        uint32_t want = sim::scanout::to_rgb(o.source, sim::scanout::fetch(o.source, x, y), o.controls);
        EXPECT_EQ(f.at(100 + x, 80 + y), want) << x << "," << y;
    }
    // Hidden, the overlay leaves the scan-out; the overlay is free again for another surface.
    ASSERT_EQ(video_->update_overlay(s, dest, &src, &dst, DDOVER_HIDE), DD_OK);
    EXPECT_TRUE(adapter().scanout(2048, sim::scanout::Format::RGB565, 1024, 768).overlays.empty());
    EXPECT_EQ(pdev()->aOverlay[0].fpShown, 0u);
}

// Scaling as the registers take it: 1:1 sizes, a zoom, and a vertical shrink that skips lines.
TEST_F(Overlay, ScaleFactorsAndPitch) {
    ASSERT_TRUE(open());
    Surface* dest = primary();
    struct Case {
        const char* what;
        DWORD w, h;
        RECTL dst;
        uint8_t mode;
        uint16_t hf, vf;
        uint32_t pitch4;
    } cases[] = {
        {"720 x 480 to 720 x 480", 720, 480, {0, 0, 720, 480}, 5 | 8, 0, (480 << 16) / 483, 1440 / 4},
        {"zoom 2x", 160, 120, {0, 0, 320, 240}, 4 | 8, (160 << 16) / 323, (120 << 16) / 243, 320 / 4},
        {"1:3 vertical shrink", 320, 720, {0, 0, 320, 240}, 5 | 2, 0, 0, 640 * 3 / 4},
    };
    for (const Case& c : cases) {
        Surface* s = overlay(FOURCC_YUY2, c.w, c.h);
        ASSERT_TRUE(s) << c.what;
        RECTL src{0, 0, LONG(c.w), LONG(c.h)};
        ASSERT_EQ(video_->update_overlay(s, dest, &src, &c.dst, DDOVER_SHOW), DD_OK) << c.what;
        EXPECT_EQ((bank(0, 0x1C) >> 3) & 0x0F, c.mode) << c.what;
        EXPECT_EQ(bank(0, 0x18) | bank(0, 0x19) << 8, c.hf) << c.what;
        EXPECT_EQ(bank(0, 0x1A) | bank(0, 0x1B) << 8, c.vf) << c.what;
        EXPECT_EQ(bank(0, 0x10) | (bank(0, 0x12) & 0x0F) << 8, c.pitch4) << c.what;
        ASSERT_EQ(video_->update_overlay(s, dest, &src, &c.dst, DDOVER_HIDE), DD_OK);
        ASSERT_EQ(rt_->destroy_surface(s), DD_OK);
    }
}

TEST_F(Overlay, RefusalsAndTheEmptyDestination) {
    ASSERT_TRUE(open());
    Surface* dest = primary();
    Surface* a = overlay(FOURCC_YUY2, 64, 64);
    Surface* b = overlay(FOURCC_UYVY, 64, 64);
    ASSERT_TRUE(dest && a && b);
    RECTL src{0, 0, 64, 64}, dst{10, 10, 74, 74};
    // Not shown and not asked to show: nothing changes.
    uint8_t before = bank(0, 0x30);
    EXPECT_EQ(update(a, dest, src, dst, 0), DD_OK);
    EXPECT_EQ(bank(0, 0x30), before);
    EXPECT_EQ(pdev()->pGlobal->flOverlayInUse, 0u);
    // An empty destination is shown as nothing, not divided by.
    EXPECT_EQ(update(a, dest, src, RECTL{10, 10, 10, 10}, DDOVER_SHOW), DD_OK);
    EXPECT_EQ(bank(0, 0x30) & 0x02, 0);
    EXPECT_EQ(update(a, dest, src, dst, DDOVER_HIDE), DD_OK);
    // Bob with hardware autoflip; a source key on a YUV surface.
    EXPECT_EQ(update(a, dest, src, dst, DDOVER_SHOW | DDOVER_BOB | DDOVER_AUTOFLIP), DDERR_NOOVERLAYHW);
    EXPECT_EQ(update(a, dest, src, dst, DDOVER_HIDE), DD_OK);
    DDOVERLAYFX fx{};
    fx.dwSize = sizeof fx;
    EXPECT_EQ(update(a, dest, src, dst, DDOVER_SHOW | DDOVER_KEYSRCOVERRIDE, &fx), E_NOTIMPL);
    EXPECT_EQ(update(a, dest, src, dst, DDOVER_HIDE), DD_OK);
    // A source rectangle past the surface.
    EXPECT_EQ(update(a, dest, RECTL{0, 0, 65, 64}, dst, DDOVER_SHOW), E_INVALIDARG);
    // Both overlays taken: a third surface finds none.
    Surface* c = overlay(FOURCC_YUY2, 64, 64);
    ASSERT_TRUE(c);
    EXPECT_EQ(update(a, dest, src, dst, DDOVER_SHOW), DD_OK);
    EXPECT_EQ(update(b, dest, src, dst, DDOVER_SHOW), DD_OK);
    EXPECT_EQ(pdev()->pGlobal->flOverlayInUse, 3u);
    EXPECT_EQ(update(c, dest, src, dst, DDOVER_SHOW), DDERR_NOOVERLAYHW);
    // A surface destroyed while shown gives its overlay back.
    ASSERT_EQ(rt_->destroy_surface(b), DD_OK);
    EXPECT_EQ(pdev()->pGlobal->flOverlayInUse, 1u);
    EXPECT_EQ(update(c, dest, src, dst, DDOVER_SHOW), DD_OK);
}

TEST_F(Overlay, SecondOverlayRefusedOnAPanelView) {
    ASSERT_TRUE(open());
    Surface* dest = primary();
    Surface* a = overlay(FOURCC_YUY2, 64, 64);
    Surface* b = overlay(FOURCC_YUY2, 64, 64);
    ASSERT_TRUE(dest && a && b);
    pdev()->flDisplayDevices = PATH_LCD;
    RECTL src{0, 0, 64, 64}, dst{0, 0, 64, 64};
    EXPECT_EQ(update(a, dest, src, dst, DDOVER_SHOW), DD_OK);
    EXPECT_EQ(update(b, dest, src, dst, DDOVER_SHOW), DDERR_NOOVERLAYHW);
    EXPECT_EQ(adapter().seq(0x06) & 0x40, 0x40);  // shown on the second path
}

TEST_F(Overlay, RgbSourceKeysAreWidened) {
    ASSERT_TRUE(open());
    Surface* dest = primary();
    DDPIXELFORMAT pf = rgb(16);
    pf.dwRBitMask = 0x7C00;
    pf.dwGBitMask = 0x03E0;
    Surface* s = make(DDSCAPS_OVERLAY, 64, 64, &pf);
    ASSERT_TRUE(dest && s);
    DDOVERLAYFX fx{};
    fx.dwSize = sizeof fx;
    fx.dckSrcColorkey = {0x7C1F, 0x7C1F};
    fx.dckDestColorkey = {0x001F, 0x001F};
    RECTL src{0, 0, 64, 64}, dst{0, 0, 64, 64};
    EXPECT_EQ(update(s, dest, src, dst, DDOVER_SHOW | DDOVER_KEYSRCOVERRIDE | DDOVER_KEYDESTOVERRIDE, &fx), DD_OK);
    EXPECT_EQ(bank(0, 0x26) << 16 | bank(0, 0x27) << 8 | bank(0, 0x28), 0xFFC0FF);
    EXPECT_EQ(bank(0, 0x2F) & 0x0F, 2);
    auto layers = adapter().scanout(2048, sim::scanout::Format::RGB565, 1024, 768);
    ASSERT_EQ(layers.overlays.size(), 1u);
    ASSERT_TRUE(layers.overlays[0].dest_key.has_value());
    EXPECT_EQ(layers.overlays[0].dest_key->low, 0x1Fu);
}

// Registers lost with a power-state change of the adapter are set up again at the next update.
TEST_F(Overlay, LostRegistersAreSetUpAgain) {
    ASSERT_TRUE(open());
    Surface* dest = primary();
    Surface* s = overlay(FOURCC_YUY2, 64, 64);
    ASSERT_TRUE(dest && s);
    adapter().overlay().lock();
    pdev()->pGlobal->ulPowerChanged = 1;
    RECTL src{0, 0, 64, 64}, dst{0, 0, 64, 64};
    EXPECT_EQ(update(s, dest, src, dst, DDOVER_SHOW), DD_OK);
    EXPECT_TRUE(adapter().overlay().unlocked());
    EXPECT_EQ(pdev()->pGlobal->ulPowerChanged, 0u);
    EXPECT_EQ(bank(0, 0x30) & 0x02, 0x02);
}

// Field flips of an overlay chain: the overlay shows the new front.
TEST_F(Overlay, FlipsMoveTheOverlay) {
    ASSERT_TRUE(open());
    Surface* dest = primary();
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 64, 64);
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat = fourcc(FOURCC_YUY2);
    std::vector<Surface*> chain;
    ASSERT_EQ(rt_->create_surfaces(d, 2, chain), DD_OK);
    RECTL src{0, 0, 64, 64}, dst{0, 0, 64, 64};
    ASSERT_EQ(video_->update_overlay(chain[0], dest, &src, &dst, DDOVER_SHOW), DD_OK);
    FLATPTR back = chain[1]->global.fpVidMem;
    ASSERT_EQ(rt_->flip(chain[0], chain[1], DDFLIP_NOVSYNC), DD_OK);
    EXPECT_EQ(adapter().overlay().start_address(0), back);
    EXPECT_EQ(pdev()->aOverlay[0].fpShown, back);
    EXPECT_EQ(chain[0]->global.dwReserved1, 1u);
}

TEST_F(Overlay, BandwidthTable) {
    ASSERT_TRUE(open());
    struct Case {
        const char* what;
        ULONG cx, cy, hz, interlaced, chip, bandwidth, cj;
        FLONG paths;
        ULONG width, result;
    } cases[] = {
        {"1600 wide", 1600, 1200, 60, 0, 13, 400, 2, 0x28, 352, 7},
        {"interlaced", 1024, 768, 43, 1, 13, 400, 2, 0x28, 352, 7},
        {"1280 at 85 Hz, chip 14", 1280, 1024, 85, 0, 14, 400, 2, 0x28, 352, 7},
        {"1280 at 85 Hz, chip 13 goes on", 1280, 1024, 85, 0, 13, 400, 2, 0x28, 352, 10},
        {"201 Hz", 1024, 768, 201, 0, 13, 4000, 2, 0x28, 352, 7},
        {"640 x 400 needs no test", 640, 400, 60, 0, 13, 0, 2, 0x28, 352, 10},
        {"CRT1 1024 x 768 at 75, 400 MB/s", 1024, 768, 75, 0, 13, 400, 2, 0x28, 352, 10},
        {"CRT1 1024 x 768 at 75, 200 MB/s", 1024, 768, 75, 0, 13, 200, 2, 0x28, 352, 9},
        {"852 x 480 has no row", 852, 480, 60, 0, 13, 4000, 2, 0x28, 352, 7},
    };
    // The first controller's pixel clock: 14.318 x 11 / 2 = 78.75 MHz.
    adapter().seq(0x2B) = 10;
    adapter().seq(0x2C) = 1;
    for (const Case& c : cases) {
        PDEV p = *pdev();
        p.cxScreen = c.cx, p.cyScreen = c.cy, p.ulFrequency = c.hz, p.bInterlaced = c.interlaced;
        p.ulChipCode = c.chip, p.ulBandwidth = c.bandwidth, p.cjPixel = c.cj, p.flPaths = c.paths;
        EXPECT_EQ(ulOverlayBandwidth(&p, c.width, 0), c.result) << c.what;
    }
    // A clone with a TV weighs the smaller of 54 MHz and the first controller's clock.
    PDEV p = *pdev();
    p.cxScreen = 800, p.cyScreen = 600, p.ulFrequency = 60, p.cjPixel = 2, p.flPaths = 0x19;
    p.ulBandwidth = 120;  // 120e6 against 2 x 54e6 plus the line term: enough
    EXPECT_EQ(ulOverlayBandwidth(&p, 352, 0), 10u);
    p.ulBandwidth = 108;  // just the pixel term: not enough
    EXPECT_EQ(ulOverlayBandwidth(&p, 352, 0), 9u);
}

TEST_F(Overlay, ColourControlScales) {
    ASSERT_TRUE(open());
    Surface* s = overlay(FOURCC_YUY2, 64, 64);
    ASSERT_TRUE(s);
    struct Case {
        DWORD flag;
        LONG set, get;
        uint8_t reg;
    } cases[] = {
        {DDCOLOR_BRIGHTNESS, 0, 0, 0x80},
        {DDCOLOR_BRIGHTNESS, 10000, 10000, 0x7F},
        {DDCOLOR_BRIGHTNESS, 5000, 4980, 0xFF},
        {DDCOLOR_CONTRAST, 25000, 19355, 7},
        {DDCOLOR_CONTRAST, 9000, 10000, 0},
        {DDCOLOR_CONTRAST, 12000, 11336, 1},
        {DDCOLOR_CONTRAST, 11336, 10000, 0},
    };
    for (const Case& c : cases) {
        DDCOLORCONTROL cc{};
        cc.dwSize = sizeof cc;
        cc.dwFlags = c.flag;
        cc.lBrightness = cc.lContrast = c.set;
        ASSERT_EQ(video_->color_control(s, DDRAWI_SETCOLOR, cc), DD_OK);
        // The values act on whichever bank the select register names (overlay 2 after the set-up).
        unsigned n = adapter().overlay().selected();
        uint8_t reg = c.flag == DDCOLOR_BRIGHTNESS ? bank(n, 0x2D) : bank(n, 0x2E) & 7;
        EXPECT_EQ(reg, c.reg) << c.set;
        DDCOLORCONTROL got{};
        got.dwSize = sizeof got;
        got.dwFlags = c.flag;
        got.lBrightness = 4321;
        got.lContrast = 12345;
        ASSERT_EQ(video_->color_control(s, DDRAWI_GETCOLOR, got), DD_OK);
        EXPECT_EQ(c.flag == DDCOLOR_BRIGHTNESS ? got.lBrightness : got.lContrast, c.get) << c.set;
        // Only the value asked for is written, though both flags come back.
        EXPECT_EQ(c.flag == DDCOLOR_BRIGHTNESS ? got.lContrast : got.lBrightness,
                  c.flag == DDCOLOR_BRIGHTNESS ? 12345 : 4321);
        EXPECT_EQ(got.dwFlags & 3u, 3u);
    }
    DD_COLORCONTROLDATA bad{rt_->directdraw(), &s->local, nullptr, 3, DD_OK, nullptr};
    DDCOLORCONTROL cc{};
    bad.lpColorData = &cc;
    EXPECT_EQ(DdColorControl(&bad), static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
    EXPECT_EQ(bad.ddRVal, E_INVALIDARG);
}

// The escape's video colour on a CRT1 view: display 1 selects overlay 2; selector 2 changes nothing.
TEST_F(Overlay, VideoColourEscape) {
    ASSERT_TRUE(open());
    struct Packet {
        ULONG sub, op, sel, display, contrast;
        UCHAR brightness;
    };
    auto escape = [&](ULONG op, ULONG sel, ULONG display, ULONG contrast, UCHAR brightness, ULONG* out) {
        BYTE in[21] = {};
        Packet p{TOVESC_VIDEOCOLOR, op, sel, display, contrast, brightness};
        std::memcpy(in, &p, 21);
        return DrvEscape(screen(), 0x6307, sizeof in, in, out ? 8 : 0, out);
    };
    const unsigned selected = adapter().overlay().selected();
    EXPECT_EQ(escape(1, 1, 1, 0, 0x55, nullptr), 1u);
    EXPECT_EQ(bank(1, 0x2D), 0x55);
    EXPECT_NE(bank(0, 0x2D), 0x55);
    EXPECT_EQ(escape(1, 0, 0, 6, 0, nullptr), 1u);
    EXPECT_EQ(bank(0, 0x2E) & 7, 6);
    ULONG out[2] = {99, 99};
    EXPECT_EQ(escape(0, 0, 0, 0, 0, out), 1u);
    EXPECT_EQ(out[0], 6u);
    EXPECT_EQ(out[1], 99u);
    EXPECT_EQ(escape(0, 1, 1, 0, 0, out), 1u);
    EXPECT_EQ(out[1], 0x55u);
    uint8_t before[2] = {bank(0, 0x2D), bank(0, 0x2E)};
    ULONG other[2] = {7, 7};
    EXPECT_EQ(escape(1, 2, 0, 3, 0x11, nullptr), 1u);
    EXPECT_EQ(escape(0, 2, 0, 0, 0, other), 1u);
    EXPECT_EQ(bank(0, 0x2D), before[0]);
    EXPECT_EQ(bank(0, 0x2E), before[1]);
    EXPECT_EQ(other[0], 7u);
    EXPECT_EQ(other[1], 7u);
    EXPECT_EQ(adapter().overlay().selected(), selected);  // the bank select is put back
}

// The colour registers come from the registry when the overlay engine starts.
TEST_F(Overlay, ColourSettingsFromTheRegistry) {
    std::string key = plat::videoport::device_key("orvane", 0);
    plat::nt::registry_set_dword(key, "Tov.Utility.Video_1stBrightness", 0x40);
    plat::nt::registry_set_dword(key, "Tov.Utility.Video_DefaultContrast", 6);
    ASSERT_TRUE(open());
    EXPECT_EQ(bank(0, 0x2D), 0x40);
    EXPECT_EQ(bank(1, 0x2D), 0x20);  // no second value and no default: the built-in one
    EXPECT_EQ(bank(0, 0x2E), 0x06);
    EXPECT_EQ(bank(1, 0x2E) & 7, 6);
}

TEST_F(Overlay, ColourSettingsWithoutRegistryValues) {
    ASSERT_TRUE(open());
    EXPECT_EQ(bank(0, 0x2D), 0x20);
    EXPECT_EQ(bank(1, 0x2D), 0x20);
    EXPECT_EQ(bank(0, 0x2E), 0x04);
    EXPECT_EQ(bank(1, 0x2E) & 7, 4);
    // Without memory for the request the load ends at once: what it had set stays.
    bank(0, 0x2D);
    adapter().overlay().reg(0, 0x2D) = 0x11;
    plat::nt::pool_fail_tag(0, true);
    vGetVideoColorSettings(pdev());
    plat::nt::pool_fail_tag(0, false);
    EXPECT_EQ(bank(0, 0x2D), 0x11);
}

}  // namespace
}  // namespace lomvex::testing
