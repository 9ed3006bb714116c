// DrvStretchBlt: the scaler's packets leave the pixels the engine's renderer draws for the same call
// at every depth and with every kind of clip; what the scaler cannot do goes to the engine.
#include "fixture.h"

#include "gastrel/draw/draw.h"

#include <cstring>
#include <functional>

namespace gastrel::testing {
namespace {

using plat::gdi::Clip;

// Compares the driver's stretches with GDI's own renderer: both start from the same noise, perform
// the same call, and must end with the same pixels. The packets the chip decoded then tell whether
// the scaler did the work or the driver passed the call on. The table kCases crosses shapes, modes
// and clips with four colour depths, and later tests pin the packet's fields and the reasons for
// passing a call on. Pixels may be read or written directly only after the ring is synchronised.
class Stretch : public DeviceFixture {
protected:
    std::vector<sim::gastrel::Packet> scaled() const { return drawn(0x96); }
};

struct Case {
    const char* name;
    RECTL dst, src;
    ULONG mode;
    // A factory and not a Clip, because each case is drawn twice and each call needs a fresh clip:
    // walking through the rectangles of a clip changes its state.
    std::function<Clip()> clip;
    bool accelerated;  // at 2 and 4 bytes a pixel
};

// An enlargement loses no pixels, so every mode listed for one can use the scaler. In a shrink
// BLACKONWHITE asks for lost pixels to be merged, which leaves only COLORONCOLOR to the scaler. A
// clip that misses changes nothing and should send no scaler packet.
const Case kCases[] = {
    {"doubled", {300, 200, 500, 400}, {10, 10, 110, 110}, COLORONCOLOR, [] { return Clip::trivial(); }, true},
    {"tripled across", {20, 200, 320, 350}, {400, 10, 500, 60}, BLACKONWHITE, [] { return Clip::trivial(); }, true},
    {"rectangle clip", {300, 200, 500, 400}, {10, 10, 110, 110}, COLORONCOLOR, [] { return Clip::rect({320, 150, 420, 260}); }, true},
    {"complex clip", {200, 100, 400, 300}, {0, 0, 100, 100}, WHITEONBLACK,
     [] { return Clip::complex({{210, 110, 260, 140}, {300, 120, 390, 290}, {180, 250, 230, 330}}); }, true},
    {"a clip that misses", {300, 200, 500, 400}, {10, 10, 110, 110}, COLORONCOLOR, [] { return Clip::rect({0, 0, 20, 20}); }, false},
    {"shrink, colour on colour", {400, 300, 500, 350}, {0, 0, 200, 100}, COLORONCOLOR, [] { return Clip::trivial(); }, true},
    {"shrink that keeps pixels", {400, 300, 500, 350}, {0, 0, 200, 100}, BLACKONWHITE, [] { return Clip::trivial(); }, false},
    {"mirrored destination", {500, 200, 300, 400}, {10, 10, 110, 110}, COLORONCOLOR, [] { return Clip::trivial(); }, false},
    {"mirrored source", {300, 200, 500, 400}, {110, 10, 10, 110}, COLORONCOLOR, [] { return Clip::trivial(); }, false},
};

TEST_F(Stretch, EveryCallLeavesThePixelsTheRendererDraws) {
    struct Mode {
        ULONG cx, cy, bpp, hz;
    } modes[] = {{640, 480, 8, 60}, {800, 600, 16, 75}, {1024, 768, 24, 60}, {1024, 768, 32, 60}};
    for (const Mode& m : modes) {
        // A new device for each mode; pdev() and the screen's block therefore have to be fetched
        // again inside the loop.
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        ASSERT_TRUE(start(m.cx, m.cy, m.bpp, m.hz)) << m.bpp;
        plat::gdi::Bitmap ref(static_cast<LONG>(m.cx), static_cast<LONG>(m.cy), pdev()->iBitmapFormat);
        CH* pch = screen_ch();
        LONG cx = static_cast<LONG>(m.cx), cy = static_cast<LONG>(m.cy);
        // The scaler is expected only at 2 and 4 bytes a pixel, so at 8 and 24 bits even the
        // accelerated rows must come from the engine.
        bool scales = m.bpp == 16 || m.bpp == 32;
        for (const Case& k : kCases) {
            // Drawing still queued from the last case would land on top of the noise written next.
            vPM4Synchronize(hw());
            noise(block(pch), pch->lPitch, cx, cy);
            noise(ref.so());
            chip_.clear_packets(0);
            // The calls take pointers to rectangles that are not const, so each gets copies, and
            // these are restored between the two calls.
            RECTL dst = k.dst, src = k.src;
            Clip c1 = k.clip(), c2 = k.clip();
            BOOL bDrv = DrvStretchBlt(device_->screen(), device_->screen(), nullptr, c1.get(), nullptr, nullptr, nullptr, &dst, &src, nullptr, k.mode);
            dst = k.dst, src = k.src;
            BOOL bEng = EngStretchBlt(ref.so(), ref.so(), nullptr, c2.get(), nullptr, nullptr, nullptr, &dst, &src, nullptr, k.mode);
            EXPECT_EQ(bDrv, bEng) << k.name;
            // The packets may not have run when the call returns; reading the pixels earlier could
            // show an unfinished stretch.
            vPM4Synchronize(hw());
            EXPECT_TRUE(pixels(pch) == pixels(ref.so()))
                << k.name << " at " << m.bpp << " bpp";
            // Matching pixels alone would not tell who drew them, so the presence of a scaler
            // packet is checked against the table as well.
            EXPECT_EQ(!scaled().empty(), k.accelerated && scales) << k.name << " at " << m.bpp << " bpp";
        }
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    }
    expect_clean();
}

TEST_F(Stretch, PacketsOfADoubling) {
    ASSERT_TRUE(start(800, 600, 16, 75));
    chip_.clear_packets(0);
    RECTL dst = {300, 200, 500, 400}, src = {10, 20, 110, 120};
    // The clip cuts the destination to x from 310 to 420 and y from 200 to 260. That is 110 by 60
    // pixels, the size expected in the last dword.
    Clip c = Clip::rect({310, 150, 420, 260});
    ASSERT_TRUE(DrvStretchBlt(device_->screen(), device_->screen(), nullptr, c.get(), nullptr, nullptr, nullptr, &dst, &src, nullptr, COLORONCOLOR));
    auto packets = scaled();
    ASSERT_EQ(packets.size(), 1u);
    CH* pch = screen_ch();
    const auto& b = packets[0].body;
    ASSERT_EQ(b.size(), 13u);
    // The colour format replaces bits 8 to 11 of the default control word, and the constant adds
    // the flags of this operation.
    EXPECT_EQ(b[0], (pdev()->ulDefaultGmc & 0xFFFFF0FF) | pch->ulColorFormat << 8 | 0x02CC3002);
    EXPECT_EQ(b[1], pch->ulPitchOffset);
    EXPECT_EQ(b[7], ((pch->ulPitchOffset >> 21) & 0x3FF) | ((pch->flCH & CH_TILED) ? 0x30000u : 0u));
    // 10 pixels into the destination at a step of 0x800 is 5 pixels into the source.
    EXPECT_EQ(b[8], (20u << 16 | 15u) << 1);
    // A source pixel is 0x1000, so doubling steps 0x800. The register takes the step less one,
    // times 16: 0x7FF * 16 = 0x7FF0. Both axes have the same ratio.
    EXPECT_EQ(b[9], 0x7FF0u);
    EXPECT_EQ(b[10], 0x7FF0u);
    // The halves swap meaning between dwords: the source start has y in the upper half, the
    // destination has x there, and the size has the height there.
    EXPECT_EQ(b[11], 310u << 16 | 200u);
    EXPECT_EQ(b[12], 60u << 16 | 110u);
    // The set-up names the whole source block; the finish rewrites register 0x171C.
    EXPECT_EQ(chip_.registers(0).peek(0x1994), pch->cy << 16 | pch->cx);
    const auto& all = chip_.packets(0);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().type, 0u);
    EXPECT_EQ(all.back().header & 0x3FFF, 0x5C7u);
    // A colour-on-colour halving steps two source pixels a target pixel.
    chip_.clear_packets(0);
    RECTL half = {400, 300, 500, 350}, from = {0, 0, 200, 100};
    ASSERT_TRUE(DrvStretchBlt(device_->screen(), device_->screen(), nullptr, nullptr, nullptr, nullptr, nullptr, &half, &from, nullptr, COLORONCOLOR));
    ASSERT_EQ(scaled().size(), 1u);
    // 200 source pixels over 100 target pixels is two a step, 0x2000, encoded in the same way as
    // the doubling above.
    EXPECT_EQ(scaled()[0].body[9], (0x2000u - 1) * 16);
}

TEST_F(Stretch, WhatTheScalerCannotDoGoesToTheEngine) {
    ASSERT_TRUE(start(1024, 768, 32));
    plat::gdi::Bitmap host(64, 64, BMF_32BPP);
    RECTL dst = {10, 10, 138, 138}, src = {0, 0, 64, 64};
    struct Punted {
        const char* name;
        std::function<BOOL()> call;
        const char* trace;
    } cases[] = {
        {"a source in system memory", [&] { return DrvStretchBlt(device_->screen(), host.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &dst, &src, nullptr, COLORONCOLOR); },
         "DrvStretchBlt - punted to EngStretchBlt"},
        {"stretching switched off", [&] {
             // The flag is cleared again at once, as the later cases expect other messages and
             // would be turned away by this check instead.
             pdev()->flDisable |= DIS_STRETCH;
             BOOL b = DrvStretchBlt(device_->screen(), device_->screen(), nullptr, nullptr, nullptr, nullptr, nullptr, &dst, &src, nullptr, COLORONCOLOR);
             pdev()->flDisable &= ~DIS_STRETCH;
             return b;
         }, "DrvStretchBlt - punted to EngStretchBlt"},
        {"a mask", [&] { return DrvStretchBlt(device_->screen(), device_->screen(), host.so(), nullptr, nullptr, nullptr, nullptr, &dst, &src, nullptr, COLORONCOLOR); },
         "DrvStretchBlt - rejecting call, cannot handle"},
        // Handed over with the caller's surfaces as they are.
        {"halftone", [&] { return DrvStretchBlt(device_->screen(), device_->screen(), nullptr, nullptr, nullptr, nullptr, nullptr, &dst, &src, nullptr, HALFTONE); },
         "DrvStretchBlt - rejecting call, cannot handle"},
        {"a lossy shrink", [&] { return DrvStretchBlt(device_->screen(), device_->screen(), nullptr, nullptr, nullptr, nullptr, nullptr, &src, &dst, nullptr, WHITEONBLACK); },
         "DrvStretchBlt - GDI cares which pixels are lost in shrink"},
    };
    for (const Punted& k : cases) {
        chip_.clear_packets(0);
        // Without this a message left by an earlier case could satisfy the check, since several
        // cases print the same text.
        plat::nt::clear_debug_output();
        k.call();
        EXPECT_TRUE(scaled().empty()) << k.name;
        EXPECT_TRUE(printed(k.trace)) << k.name;
    }
    // The other direction, from the screen into a bitmap in system memory, must still succeed.
    EXPECT_TRUE(DrvStretchBlt(host.so(), device_->screen(), nullptr, nullptr, nullptr, nullptr, nullptr, &src, &dst, nullptr, COLORONCOLOR));
}

TEST_F(Stretch, APortraitDesktopIsDrawnByTheEngineThroughTheRotationBuffers) {
    sim::gastrel::MiniportConfig c;
    c.rotation = 1;
    // The rotation belongs to the miniport's configuration, so it has to be in place before the
    // device starts.
    fresh(c);
    ASSERT_TRUE(start(1024, 768, 32));
    // The surface's own size is used, because with rotation it need not be the 1024 by 768 given
    // to start().
    LONG w = pdev()->pdsurfScreen->cx, h = pdev()->pdsurfScreen->cy;
    plat::gdi::Bitmap ref(w, h, BMF_32BPP), scene(w, h, BMF_32BPP);
    noise(ref.so());
    portrait_noise(scene);
    RECTL dst = {300, 500, 500, 700}, src = {10, 10, 110, 110};
    // Cut with the destination, this leaves x from 320 to 500 and y from 520 to 660, so pixels
    // outside the clip are compared as well.
    Clip c1 = Clip::rect({320, 520, 700, 660}), c2 = Clip::rect({320, 520, 700, 660});
    chip_.clear_packets(0);
    ASSERT_TRUE(DrvStretchBlt(device_->screen(), device_->screen(), nullptr, c1.get(), nullptr, nullptr, nullptr, &dst, &src, nullptr, COLORONCOLOR));
    // No scaler packet may appear, even though this doubling would be accelerated on an unrotated
    // 32-bit desktop.
    EXPECT_TRUE(scaled().empty());
    ASSERT_TRUE(EngStretchBlt(ref.so(), ref.so(), nullptr, c2.get(), nullptr, nullptr, nullptr, &dst, &src, nullptr, COLORONCOLOR));
    vPM4Synchronize(hw());
    EXPECT_TRUE(desktop_pixels() == pixels(ref.so()));
}

}  // namespace
}  // namespace gastrel::testing
