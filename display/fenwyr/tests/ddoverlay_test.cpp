// The overlay: the window the streams engine shows over the primary (compared on the shown frame
// with the same layers composed from the request), its prescaler, colour keys, refusals, moves, and
// the panel geometry that maps or clips it.
#include "ddraw_fixture.h"

#include "sim/scanout.h"

namespace fenwyr::testing {
namespace {

using plat::dx::Surface;

// YUY2 stores two pixels in four bytes, each with its own luma and the two sharing one pair of
// chroma values.
constexpr DWORD kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');

// A test starts the mode with begin(), makes and paints a source, shows it with update(), and
// compares mp_.frame() with expected(). Tests that need another chip or panel set the
// configuration themselves and skip begin(), which would overwrite it.
class DDOverlay : public DirectDrawFixture {
protected:
    void begin(ULONG width, ULONG height, ULONG bpp, uint32_t flags = kStreamsAndOverlay) {
        mp_.config() = overlay_config(flags);
        ASSERT_TRUE(start_mapped(width, height, bpp));
        // The size is left 0 x 0 because a primary surface takes its size from the mode.
        primary_ = make(DDSCAPS_PRIMARYSURFACE, 0, 0);
        ASSERT_NE(primary_, nullptr);
    }
    Surface* yuy2(DWORD w, DWORD h) {
        DDPIXELFORMAT pf = fourcc_format(kYuy2);
        Surface* s = make(DDSCAPS_OVERLAY, w, h, &pf);
        EXPECT_NE(s, nullptr);
        return s;
    }
    // Bands of colour in a YUY2 surface: four luma steps across, chroma by row band.
    void paint(Surface* s) {
        void* a = nullptr;
        ASSERT_EQ(dd_->lock(s, nullptr, 0, &a), DD_OK);
        // One pass of the inner loop writes a pair of pixels as Y, U, Y, V, which is why x moves
        // by 2 and the width should be even.
        for (DWORD y = 0; y < s->global.wHeight; ++y)
            for (DWORD x = 0; x < s->global.wWidth; x += 2) {
                uint8_t* p = static_cast<uint8_t*>(a) + y * s->global.lPitch + x * 2;
                // The integer division splits the width into four bands numbered 0 to 3, with luma
                // 40, 90, 140 and 190. In a surface 128 wide, x = 32 gives 4 x 32 / 128 = 1 and so
                // 90.
                p[0] = p[2] = static_cast<uint8_t>(40 + 50 * (4 * x / s->global.wWidth));
                p[1] = static_cast<uint8_t>(y < s->global.wHeight / 2 ? 90 : 160);
                p[3] = static_cast<uint8_t>(y < s->global.wHeight / 2 ? 200 : 110);
            }
        dd_->unlock(s);
    }
    // Calls the driver's entry directly. The call must come back as handled even when it refuses,
    // so the outcome is returned from ddRVal and tests can expect an error by its code.
    HRESULT update(Surface* src, RECTL rs, RECTL rd, DWORD flags, const DDOVERLAYFX* fx = nullptr) {
        DD_UPDATEOVERLAYDATA d{};
        d.lpDD = dd_->directdraw();
        d.lpDDSrcSurface = &src->local;
        d.lpDDDestSurface = &primary_->local;
        d.rSrc = rs, d.rDest = rd;
        d.dwFlags = flags;
        if (fx) d.overlayFX = *fx;
        EXPECT_EQ(UpdateOverlay(&d), DWORD{DDHAL_DRIVER_HANDLED});
        return d.ddRVal;
    }
    // The key range has equal ends, so it names a single colour.
    HRESULT color_key(Surface* s, DWORD flags, DWORD key) {
        DD_SETCOLORKEYDATA d{};
        d.lpDD = dd_->directdraw();
        d.lpDDSurface = &s->local;
        d.dwFlags = flags;
        d.ckNew = {key, key};
        EXPECT_EQ(SetColorKey(&d), DWORD{DDHAL_DRIVER_HANDLED});
        return d.ddRVal;
    }
    // The frame as it should look: the primary with the source scaled into the destination.
    sim::scanout::Frame expected(Surface* src, RECTL rs, RECTL rd, std::optional<sim::scanout::Key> dest_key = {},
                                 std::optional<sim::scanout::Key> source_key = {}) {
        sim::scanout::Layers l;
        const auto* m = mp_.current_mode();
        // The primary layer is what the chip itself would show, so a difference between the frames
        // can only come from the overlay.
        l.primary = chip_.primary(m->width, m->height);
        sim::scanout::Overlay o;
        std::span<const uint8_t> vram(chip_.vram(), chip_.video_memory().size());
        // The source is read straight from video memory by the surface's own offset and pitch.
        // None of the overlay registers is consulted, which keeps this picture independent of what
        // the driver programmed.
        o.source = sim::scanout::Surface::contiguous(vram, src->global.fpVidMem, src->global.lPitch,
                                                     sim::scanout::Format::YUY2, src->global.wWidth, src->global.wHeight);
        o.src = {rs.left, rs.top, rs.right, rs.bottom};
        o.dst = {rd.left, rd.top, rd.right, rd.bottom};
        o.dest_key = dest_key, o.source_key = source_key;
        l.overlays.push_back(o);
        return sim::scanout::compose(l);
    }
    size_t differing(const sim::scanout::Frame& a, const sim::scanout::Frame& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
        // Frames of different sizes compare only over their common length; the large penalty makes
        // sure that they never count as equal.
        return n + (a.pixels.size() != b.pixels.size() ? 1000000 : 0);
    }
    Surface* primary_ = nullptr;
};

TEST_F(DDOverlay, TheShownFrameCarriesTheOverlayWindow) {
    begin(640, 480, 8);
    Surface* s = yuy2(128, 96);
    paint(s);
    // 128 x 96 becomes 256 x 192, so the comparison covers the scaling as well as the position.
    RECTL rs{0, 0, 128, 96}, rd{100, 80, 356, 272};  // doubled both ways
    ASSERT_EQ(update(s, rs, rd, DDOVER_SHOW), DD_OK);
    EXPECT_TRUE(pdev()->flStatus & STAT_OVERLAY_VISIBLE);
    EXPECT_EQ(pdev()->fpOverlayCurrent, s->global.fpVidMem);
    sim::scanout::Frame shown = mp_.frame();
    EXPECT_EQ(differing(shown, expected(s, rs, rd)), 0u);
    // Equal frames could both lack the overlay, so a pixel inside the window must also differ from
    // one outside it.
    EXPECT_NE(shown.at(150, 100), shown.at(10, 10));  // the overlay is really there
    // Hidden, the primary shows again.
    ASSERT_EQ(update(s, rs, rd, DDOVER_HIDE), DD_OK);
    EXPECT_FALSE(pdev()->flStatus & STAT_OVERLAY_VISIBLE);
    EXPECT_EQ(mp_.frame().at(150, 100), mp_.frame().at(10, 10));
}

TEST_F(DDOverlay, ASourceKeyLetsThePrimaryThrough) {
    begin(640, 480, 8);
    Surface* s = yuy2(64, 64);
    paint(s);
    DDOVERLAYFX fx{};
    fx.dckSrcColorkey = {0x285AC8, 0x285AC8};  // Y 40, U 90, V 200: the first band's top half
    RECTL rs{0, 0, 64, 64}, rd{20, 20, 84, 84};
    ASSERT_EQ(update(s, rs, rd, DDOVER_SHOW | DDOVER_KEYSRCOVERRIDE, &fx), DD_OK);
    EXPECT_EQ(chip_.engine_register(0xA8), 0x6000000u);
    // The exclusive or turns the top bit of both chroma bytes over, so 0x285AC8 becomes 0x28DA48
    // with 0xFF above it.
    EXPECT_EQ(chip_.engine_register(0xA1), (0x285AC8u ^ 0xFF008080) | 0x10000000);
    EXPECT_EQ(differing(mp_.frame(), expected(s, rs, rd, {}, sim::scanout::Key{0x285AC8, 0x285AC8})), 0u);
    // The window starts at 20, 20 and is not scaled, so 21, 21 is source pixel 1, 1 in the keyed
    // part.
    EXPECT_EQ(mp_.frame().at(21, 21), mp_.frame().at(0, 0));  // the keyed band shows the primary
}

TEST_F(DDOverlay, ADestinationKeyShowsTheOverlayOnlyOnTheKeyColour) {
    begin(640, 480, 8);
    chip_.set_dac(5, 0x10, 0x20, 0x30);
    void* a = nullptr;
    ASSERT_EQ(dd_->lock(primary_, nullptr, 0, &a), DD_OK);
    // Rows 0 to 99 carry the key index. The window runs from row 60 to 124, so its first 40 rows
    // show the overlay and the other 24 the primary.
    for (int y = 0; y < 480; ++y) std::memset(static_cast<uint8_t*>(a) + y * primary_->global.lPitch, y < 100 ? 5 : 0, 640);
    dd_->unlock(primary_);
    Surface* s = yuy2(64, 64);
    paint(s);
    DDOVERLAYFX fx{};
    fx.dckDestColorkey = {5, 5};
    RECTL rs{0, 0, 64, 64}, rd{20, 60, 84, 124};
    ASSERT_EQ(update(s, rs, rd, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &fx), DD_OK);
    // In 8 bpp the key is an index, but the register wants a colour: the palette entry is looked
    // up and its 6-bit parts are moved up by two, so 0x10, 0x20, 0x30 become 0x4080C0.
    EXPECT_EQ(chip_.engine_register(0xA1), (0x10u << 18 | 0x20u << 10 | 0x30u << 2) | 0x5000000 | 0x10000000);
    EXPECT_EQ(differing(mp_.frame(), expected(s, rs, rd, sim::scanout::Key{5, 5})), 0u);
}

// A source width shrunk to a window width, with the prescaler code expected and the source width
// that is left for the scaler after it.
struct PrescaleCase {
    const char* name;
    uint32_t family;
    ULONG w, W;
    ULONG code, effective;
};

class PrescaleTable : public DDOverlay, public ::testing::WithParamInterface<PrescaleCase> {};

TEST_P(PrescaleTable, ShrinksChooseTheirCode) {
    const PrescaleCase& c = GetParam();
    // Done by hand in place of begin(), which would replace the configuration and lose the family
    // set here.
    mp_.config() = overlay_config();
    mp_.config().family_id = c.family;
    ASSERT_TRUE(start_mapped(640, 480, 8));
    primary_ = make(DDSCAPS_PRIMARYSURFACE, 0, 0);
    Surface* s = yuy2(c.w, 16);
    ASSERT_EQ(update(s, {0, 0, LONG(c.w), 16}, {0, 0, LONG(c.W), 16}, DDOVER_SHOW), DD_OK);
    EXPECT_EQ(chip_.engine_register(0xA4), 0x81000000 | c.code | c.w);
    // The step is a fraction with 15 bits: 512 shrunk to 128 leaves 128 after the prescaler, and
    // 128 x 32768 / 128 is 32768, or one source pixel per step.
    EXPECT_EQ(chip_.engine_register(0xA6), c.effective * 32768 / c.W);
}

// Code 0x20000 leaves a quarter of the source and 0x30000 an eighth: 448 becomes 112 or 56. Only
// the 7F07 family uses the eighth in these rows. Without a code the width less one is used, 255
// for 256.
INSTANTIATE_TEST_SUITE_P(Ratios, PrescaleTable,
                         ::testing::Values(PrescaleCase{"half_keeps_no_code", 0x7F05, 256, 128, 0, 255},
                                           PrescaleCase{"quarter", 0x7F05, 512, 128, 0x20000, 128},
                                           PrescaleCase{"quarter_on_7F07", 0x7F07, 512, 128, 0x20000, 128},
                                           PrescaleCase{"seventh", 0x7F05, 448, 64, 0x20000, 112},
                                           PrescaleCase{"seventh_on_7F07", 0x7F07, 448, 64, 0x30000, 56}),
                         CaseName());

TEST_F(DDOverlay, A565DestinationKeyTakesItsFormatBitsByCallback) {
    begin(1024, 768, 16);
    Surface* s = yuy2(64, 64);
    DDOVERLAYFX fx{};
    fx.dckDestColorkey = {0xF800, 0xF800};
    ASSERT_EQ(update(s, {0, 0, 64, 64}, {0, 0, 64, 64}, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &fx), DD_OK);
    // Pure red in 5-6-5 is 31 in the top five bits, which lands as 0xF8 in the red byte of the
    // register.
    EXPECT_EQ(chip_.engine_register(0xA1), 0xF80000u | 0x5000000 | 0x10000000);
    ASSERT_EQ(color_key(primary_, DDCKEY_DESTOVERLAY, 0xF800), DD_OK);
    // The same key set through SetColorKey carries other format bits than through the update, so
    // the two paths must not be folded into one value.
    EXPECT_EQ(chip_.engine_register(0xA1), 0xF80000u | 0x4000000 | 0x10000000);
    EXPECT_EQ(chip_.engine_register(0xA8), 0x5000000u);
}

TEST_F(DDOverlay, RefusalsAndUpdatesThatDoNothing) {
    begin(640, 480, 8);
    Surface *a = yuy2(64, 64), *b = yuy2(64, 64);
    chip_.clear_commands();
    EXPECT_EQ(update(a, {0, 0, 64, 64}, {0, 0, 64, 64}, 0), DD_OK);  // not shown, no show: nothing
    EXPECT_EQ(update(a, {0, 0, 64, 64}, {0, 0, 64, 64}, DDOVER_HIDE), DD_OK);
    EXPECT_TRUE(chip_.words().empty());
    // The hardware takes one key at a time, so asking for a source and a destination key together
    // is refused before anything is shown.
    EXPECT_EQ(update(a, {0, 0, 64, 64}, {0, 0, 64, 64}, DDOVER_SHOW | DDOVER_KEYDEST | DDOVER_KEYSRC),
              DDERR_NOCOLORKEYHW);
    ASSERT_EQ(update(a, {0, 0, 64, 64}, {0, 0, 64, 64}, DDOVER_SHOW), DD_OK);
    // There is a single overlay window and the first surface holds it, so the second one has to
    // wait until it is hidden.
    EXPECT_EQ(update(b, {0, 0, 64, 64}, {0, 0, 64, 64}, DDOVER_SHOW), DDERR_OUTOFCAPS);
    // 2 rows out of 64 are 31 thousandths, under the minimum stretch of 33 that the HAL
    // information announces.
    EXPECT_EQ(update(a, {0, 0, 64, 64}, {0, 0, 64, 2}, DDOVER_SHOW), E_NOTIMPL);  // 32:1 down
    // A large RGB source cannot be an overlay.
    DDPIXELFORMAT pf = rgb_format(32, 0xFF0000, 0xFF00, 0xFF);
    // The first surface is still noted as shown; clearing it keeps the refusal below from being
    // the one for a window in use.
    pdev()->fpOverlayCurrent = 0;
    Surface* big = make(DDSCAPS_OFFSCREENPLAIN, 640, 480, &pf);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(update(big, {0, 0, 640, 480}, {0, 0, 640, 480}, DDOVER_SHOW), E_NOTIMPL);
}

TEST_F(DDOverlay, SetColorKeyChecksTheOwnerAndTheFormat) {
    begin(640, 480, 8);
    Surface* s = yuy2(64, 64);
    EXPECT_EQ(color_key(s, DDCKEY_SRCOVERLAY, 1), DD_OK);  // hidden: nothing to do
    ASSERT_EQ(update(s, {0, 0, 64, 64}, {0, 0, 64, 64}, DDOVER_SHOW), DD_OK);
    chip_.clear_commands();
    HANDLE owner = primary_->global.hCreatorProcess;
    // A key on the primary is taken from the process that created it. The handle is swapped for a
    // foreign one and put back, and the refused call must not have sent a single word.
    primary_->global.hCreatorProcess = reinterpret_cast<HANDLE>(0x777);
    EXPECT_EQ(color_key(primary_, DDCKEY_DESTOVERLAY, 1), E_NOTIMPL);
    primary_->global.hCreatorProcess = owner;
    EXPECT_TRUE(chip_.words().empty());
    EXPECT_EQ(color_key(s, DDCKEY_DESTBLT, 1), E_NOTIMPL);
    EXPECT_EQ(color_key(s, DDCKEY_SRCOVERLAY, 0x123456), DD_OK);
    EXPECT_EQ(chip_.engine_register(0xA1), (0x123456u ^ 0xFF008080) | 0x10000000);
    EXPECT_EQ(chip_.engine_register(0xA8), 0x6000000u);
    // A source key for blits is accepted with nothing to check on the chip, unlike the destination
    // key for blits just refused.
    EXPECT_EQ(color_key(s, DDCKEY_SRCBLT, 1), DD_OK);
}

TEST_F(DDOverlay, SetOverlayPositionMovesTheWindow) {
    begin(640, 480, 8);
    Surface* s = yuy2(64, 64);
    paint(s);
    ASSERT_EQ(update(s, {0, 0, 64, 64}, {0, 0, 64, 64}, DDOVER_SHOW), DD_OK);
    DD_SETOVERLAYPOSITIONDATA d{};
    d.lpDD = dd_->directdraw();
    d.lpDDSrcSurface = &s->local;
    d.lpDDDestSurface = &primary_->local;
    // Only a position is passed; the size and scale stay those of the last update, so the window
    // ends at 364, 264.
    d.lXPos = 300, d.lYPos = 200;
    ASSERT_EQ(SetOverlayPosition(&d), DWORD{DDHAL_DRIVER_HANDLED});
    // The position registers count from one, so 300, 200 is written as 301, 201.
    EXPECT_EQ(chip_.engine_register(0xBE), (301u << 16) | 201);
    EXPECT_EQ(differing(mp_.frame(), expected(s, {0, 0, 64, 64}, {300, 200, 364, 264})), 0u);
}

TEST_F(DDOverlay, AnUnlockOn7F07SamplesTheForcedKeyAfterAnUpdate) {
    mp_.config() = overlay_config();
    mp_.config().family_id = 0x7F07;
    ASSERT_TRUE(start_mapped(1024, 768, 16));
    primary_ = make(DDSCAPS_PRIMARYSURFACE, 0, 0);
    Surface* s = yuy2(64, 64);
    ASSERT_EQ(update(s, {0, 0, 64, 64}, {0, 0, 64, 64}, DDOVER_SHOW), DD_OK);
    // The sample is taken at the start of the primary, and the test can plant it at the start of
    // video memory only because the primary lies at 0.
    ASSERT_EQ(primary_->global.fpVidMem, 0u);
    // Two 16-bit pixels in one word. The low half, 0x1002, is the first pixel and becomes the key;
    // the high half must be ignored.
    uint32_t first = 0xABCD1002;
    std::memcpy(chip_.vram(), &first, 4);
    void* a = nullptr;
    ASSERT_EQ(dd_->lock(primary_, nullptr, 0, &a), DD_OK);
    ASSERT_EQ(dd_->unlock(primary_), DD_OK);
    EXPECT_EQ(pdev()->ulForcedKey, 0x1002u);
    // The flag set by the update is spent by the unlock, so later unlocks don't sample again until
    // another update.
    EXPECT_EQ(pdev()->bUpdateFlag, 0u);
    // The forced key replaces the destination key of the next update.
    DDOVERLAYFX fx{};
    fx.dckDestColorkey = {0xF800, 0xF800};
    ASSERT_EQ(update(s, {0, 0, 64, 64}, {0, 0, 64, 64}, DDOVER_KEYDESTOVERRIDE, &fx), DD_OK);
    // 0x1002 widens to 0x100010, with red 0x10 and blue 0x10. The key that was asked for would
    // have given 0xF80000.
    EXPECT_EQ(chip_.engine_register(0xA1), ((0x1002u & 0xF800) << 8 | (0x1002u & 0x7E0) << 5 | (0x1002u & 0x1F) << 3) |
                                               0x5000000 | 0x10000000);
    // Destroying the overlay forgets it.
    EXPECT_EQ(dd_->destroy_surface(s), DD_OK);
    EXPECT_EQ(pdev()->ulForcedKey, 0u);
}

TEST_F(DDOverlay, AWindowLeftOfTheViewportCollapsesToOnePixel) {
    begin(640, 480, 8);
    pdev()->pan.x = 200, pdev()->pan.y = 0, pdev()->pan.cx = 320, pdev()->pan.cy = 240;
    // Source and window sizes are equal, so a pixel cut from the window is one pixel cut from the
    // source.
    pdev()->ov.cxDst = pdev()->ov.cxSrc = 100, pdev()->ov.cyDst = pdev()->ov.cySrc = 50;
    LONG x = 50, y = 10;
    ULONG w = 100, h = 50, xs = 0, ys = 0;
    vClipToViewport(pdev(), &x, &y, &w, &h, &xs, &ys);
    // The window covers columns 50 to 149 and the viewport starts at 200. Nothing is visible, and
    // one pixel is left because the size registers can't describe an empty window.
    EXPECT_EQ(std::vector<LONG>({x, y, LONG(w), LONG(h)}), (std::vector<LONG>{1, 1, 1, 1}));
    // One that starts left of the viewport skips the hidden source pixels.
    x = 150, y = 10, w = 100, h = 50;
    vClipToViewport(pdev(), &x, &y, &w, &h, &xs, &ys);
    EXPECT_EQ(x, 0);
    // Columns 150 to 199 are hidden, which leaves 50 of the 100 and starts the source 50 pixels
    // in.
    EXPECT_EQ(w, 50u);
    EXPECT_EQ(xs, 50u);
}

TEST_F(DDOverlay, OnAPanelTheWindowIsMappedThroughTheExpansion) {
    mp_.config() = overlay_config();
    mp_.config().outputs = 0x2;
    mp_.config().panel_mode = 2;
    mp_.config().expansion_h = 4, mp_.config().expansion_v = 6;
    mp_.config().modes.push_back({30, 800, 600, 8, 60, 1, 0x3, kStreamsAndOverlay});
    ASSERT_TRUE(start_mapped(800, 600, 8));
    // The ratio is packed as numerator and denominator, here 5 over 4, and the offsets centre the
    // expanded picture on the panel.
    EXPECT_EQ(pdev()->ulHRatio, 0x50004u);
    EXPECT_EQ(pdev()->lHOffset, 8);
    EXPECT_EQ(pdev()->lVOffset, 9);
    primary_ = make(DDSCAPS_PRIMARYSURFACE, 0, 0);
    Surface* s = yuy2(64, 64);
    ASSERT_EQ(update(s, {0, 0, 64, 64}, {100, 100, 164, 164}, DDOVER_SHOW), DD_OK);
    // 100 x 5 / 4 is 125; the panel offset and the one the registers count from are added after
    // the scaling, which gives 134 across and 135 down.
    EXPECT_EQ(chip_.engine_register(0xBE), ((125u + 8 + 1) << 16) | (125 + 9 + 1));
    // The size is expanded too: 64 x 5 / 4 is 80, written less one for the width and as it is for
    // the height.
    EXPECT_EQ(chip_.engine_register(0xBF), (79u << 16) | 80);
}

}  // namespace
}  // namespace fenwyr::testing
