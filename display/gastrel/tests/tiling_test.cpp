// Surface tiling: the pitch table and the slots, the desktop converted to the tiled layout and back
// while the processor and the screen see the pixels the engine's renderer draws, and the display
// start of a tiled view.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"
#include "gastrel/core/pointer.h"
#include "gastrel/core/tiling.h"
#include "gastrel/ddraw/ddraw.h"
#include "plat/dx.h"
#include "plat/testing/probes.h"
#include "sim/scanout.h"

namespace gastrel::testing {
namespace {

using plat::gdi::Brush;

class Tiling : public DeviceFixture {
protected:
    // One controller: a second one in use keeps the display linear.
    void one_controller(sim::gastrel::MiniportConfig c = {}) {
        c.second_controller = false;
        fresh(c);
    }
    CH* primary() { return pdev()->pdsurfScreen->pch; }
    // A 640 x 480 view panning over a tiled 1024 x 768 desktop.
    void panned_desktop() {
        sim::gastrel::MiniportConfig c;
        c.views[0] = {0, 0, 640, 480};
        c.pan_locks[0] = {0, 0, 1024, 768};
        one_controller(c);
        ASSERT_TRUE(start(1024, 768, 32));
        ASSERT_TRUE(pdev()->flStatus & STAT_PRIMARY_TILED);  // converted in bands: the view differs
    }
    // DirectDraw on the desktop with a primary flip chain of two: the tiled desktop and a linear block.
    void flip_chain(plat::dx::Runtime& dd, std::vector<plat::dx::Surface*>& chain) {
        ASSERT_TRUE(dd.get_info() && dd.enable());
        dd.set_process_view(reinterpret_cast<FLATPTR>(pdev()->pHw->pjVideoMemory));
        ASSERT_EQ(dd.create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX), 2, chain), DD_OK);
        CH* back = reinterpret_cast<CH*>(chain[1]->global.dwReserved1);
        ASSERT_TRUE(back && back != primary());
        ASSERT_TRUE(primary()->flCH & CH_TILED);
        ASSERT_FALSE(back->flCH & CH_TILED);
        ASSERT_EQ(back->lPitch, primary()->lPitch);
        noise(block(back), back->lPitch, 1024, 768, 4, 9);
    }
    ULONG reg(ULONG r) { return chip_.registers(0).peek(r); }
    BYTE* block(CH* pch) { return reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pch->ulAddress)); }
    static void noise(BYTE* base, LONG lDelta, LONG cx, LONG cy, ULONG cjPel, ULONG seed) {
        for (LONG y = 0; y < cy; ++y)
            for (LONG x = 0; x < cx * static_cast<LONG>(cjPel); ++x)
                base[y * lDelta + x] = static_cast<BYTE>((x * 7 + y * 13 + seed) ^ (x >> 3) ^ (y << 2));
    }
    // What the display shows, w x h from its start, as 0x00RRGGBB.
    sim::scanout::Frame shown(uint32_t w, uint32_t h) {
        return sim::scanout::compose(chip_.scanout(static_cast<uint32_t>(primary()->lPitch), sim::scanout::Format::XRGB32, w, h));
    }
    // Some drawing through the driver and the same through the engine on a copy of the desktop.
    void draw_both(plat::gdi::Bitmap& ref) {
        CH* pch = primary();
        vPM4Synchronize(hw());
        noise(block(pch), pch->lPitch, LONG(pch->cx), LONG(pch->cy), 4, 5);
        noise(static_cast<BYTE*>(ref.so()->pvScan0), ref.so()->lDelta, LONG(pch->cx), LONG(pch->cy), 4, 5);
        for (bool device : {true, false}) {
            SURFOBJ* t = device ? device_->screen() : ref.so();
            auto blt = [&](RECTL rcl, SURFOBJ* src, POINTL* at, BRUSHOBJ* pbo, ROP4 rop) {
                return device ? DrvBitBlt(t, src, nullptr, nullptr, nullptr, &rcl, at, nullptr, pbo, nullptr, rop)
                              : EngBitBlt(t, src, nullptr, nullptr, nullptr, &rcl, at, nullptr, pbo, nullptr, rop);
            };
            Brush b = Brush::solid(0x3366CC);
            POINTL at = {70, 9};
            ASSERT_TRUE(blt({5, 3, 300, 61}, nullptr, nullptr, b.get(), 0xF0F0));
            ASSERT_TRUE(blt({130, 40, 700, 390}, t, &at, nullptr, 0xCCCC));
            ASSERT_TRUE(blt({500, 500, 1024, 768}, nullptr, nullptr, nullptr, 0x5555));
            vPM4Synchronize(hw());
        }
        vPM4Synchronize(hw());
    }
    // The desktop as the processor reads it, and as the screen shows it from (x0, y0), each pixel
    // against the reference bitmap.
    void expect_desktop(plat::gdi::Bitmap& ref, LONG x0 = 0, LONG y0 = 0, uint32_t w = 1024, uint32_t h = 768) {
        CH* pch = primary();
        size_t wrong = 0, wrong_shown = 0;
        const sim::scanout::Frame f = shown(w, h);
        for (LONG y = 0; y < LONG(pch->cy); ++y)
            for (LONG x = 0; x < LONG(pch->cx); ++x) {
                const ULONG want = *reinterpret_cast<const ULONG*>(static_cast<const BYTE*>(ref.so()->pvScan0) + y * ref.so()->lDelta + 4 * x);
                wrong += *reinterpret_cast<const ULONG*>(block(pch) + y * pch->lPitch + 4 * x) != want;
                if (x >= x0 && y >= y0 && x < x0 + LONG(w) && y < y0 + LONG(h)) wrong_shown += f.at(uint32_t(x - x0), uint32_t(y - y0)) != (want & 0xFFFFFF);
            }
        EXPECT_EQ(wrong, 0u) << "pixels the processor reads wrong";
        EXPECT_EQ(wrong_shown, 0u) << "pixels the screen shows wrong";
    }
};

TEST_F(Tiling, PitchesAndTheirCodes) {
    const struct {
        ULONG pitch, tiled, code;
    } cases[] = {{1, 64, 0}, {64, 64, 1}, {1000, 1024, 0}, {1024, 1024, 5}, {832, 832, 15}, {1601, 1664, 0}, {6400, 6400, 14}, {6401, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ulTiledPitch(c.pitch), c.tiled) << c.pitch;
        EXPECT_EQ(ulTilePitchCode(c.pitch), c.code) << c.pitch;
    }
}

TEST_F(Tiling, FourSlotsAndOneSpecialHandle) {
    one_controller();
    ASSERT_TRUE(start(1024, 768, 32));
    ASSERT_EQ(pdev()->cTiled, 1u);  // the desktop
    // Handles of the test's own, not programmed: the slots would tile memory they do not own.
    pdev()->flStatus &= ~STAT_MODE_SET;
    CH a[4]{};
    for (CH& c : a) c.lPitch = 2048, c.pHeap = &pdev()->LocalHeap, c.flCH = CH_TILED;
    a[0].flCH |= CH_TILE_SPECIAL, a[1].flCH |= CH_TILE_SPECIAL;
    EXPECT_TRUE(bTileCH(pdev(), &a[0]));
    EXPECT_FALSE(bTilingAllowed(pdev(), 2048, CH_TILE_SPECIAL));
    EXPECT_FALSE(bTileCH(pdev(), &a[1]));  // a second special one while the first is tiled
    a[2].lPitch = 1000;
    EXPECT_FALSE(bTileCH(pdev(), &a[2]));  // no code for its pitch
    EXPECT_TRUE(printed("bTileCH - hardware does not support this pitch!"));
    a[2].lPitch = 2048;
    EXPECT_TRUE(bTileCH(pdev(), &a[2]));
    EXPECT_TRUE(bTileCH(pdev(), &a[3]));
    CH fifth{};
    fifth.lPitch = 2048, fifth.flCH = CH_TILED;
    EXPECT_FALSE(bTileCH(pdev(), &fifth));
    vUntileCH(pdev(), &a[0]);
    EXPECT_TRUE(bTileCH(pdev(), &a[1]));  // the special place is free again
    EXPECT_EQ(a[1].iTileSlot, a[0].iTileSlot);
    vUntileCH(pdev(), &fifth);
    EXPECT_TRUE(printed("vUntileCH - cache handle never tiled!"));
    for (CH* c : {&a[1], &a[2], &a[3]}) vUntileCH(pdev(), c);
    EXPECT_EQ(pdev()->cTiled, 1u);
    pdev()->flStatus |= STAT_MODE_SET;
}

// The desktop is tiled at enable: its slot holds it, the display reads it tiled, and what the
// processor and the screen see is what the engine's renderer draws. Underneath, memory holds the
// tiled layout; leaving the desktop converts it back.
TEST_F(Tiling, TheDesktopIsTiledWhereNobodyCanTell) {
    one_controller();
    ASSERT_TRUE(start(1024, 768, 32));
    CH* pch = primary();
    ASSERT_TRUE(pdev()->flStatus & STAT_PRIMARY_TILED);
    ASSERT_TRUE(pch->flCH & CH_TILED);
    EXPECT_TRUE(pch->ulPitchOffset & 0x80000000);
    const ULONG at = pch->ulAddress - pdev()->LocalHeap.ulBase, i = pch->iTileSlot;
    EXPECT_EQ(reg(0xB04 + 16 * i), at);
    EXPECT_EQ(reg(0xB08 + 16 * i), at + pch->cjSize);
    EXPECT_EQ(reg(0xB0C + 16 * i), 7u);  // 4,096 bytes
    EXPECT_FALSE(reg(0xB00) & 0x100);
    EXPECT_EQ(reg(0x228) & 0x8400, 0x8400u);
    EXPECT_EQ(reg(0x16E4), pch->lPitchPels / 8 | 0x10000);

    auto ref = std::make_unique<plat::gdi::Bitmap>(1024, 768, pdev()->iBitmapFormat);
    draw_both(*ref);
    expect_desktop(*ref);
    // With the slots off the processor sees memory as it is: tile by tile.
    chip_.registers(0).write(0xB00, reg(0xB00) | 0x100, 4);
    size_t misplaced = 0;
    for (uint32_t y = 0; y < 768; y += 7)
        for (uint32_t x = 0; x < 1024; x += 5) {
            const ULONG want = *reinterpret_cast<const ULONG*>(static_cast<const BYTE*>(ref->so()->pvScan0) + y * ref->so()->lDelta + 4 * x);
            misplaced += *reinterpret_cast<const ULONG*>(block(pch) + 4 * sim::gastrel::tile_offset(1024, x, y)) != want;
        }
    EXPECT_EQ(misplaced, 0u);
    chip_.registers(0).write(0xB00, reg(0xB00) & ~0x100u, 4);
    expect_desktop(*ref);

    // Untiled, the desktop is linear (slots empty, linear scan-out) with the same pixels; tiled again, too.
    vAssertTiling(pdev(), FALSE);
    EXPECT_FALSE(pdev()->flStatus & STAT_PRIMARY_TILED);
    EXPECT_FALSE(pch->flCH & CH_TILED);
    EXPECT_EQ(reg(0xB0C + 16 * i), 0u);
    EXPECT_FALSE(reg(0x228) & 0x8000);
    EXPECT_TRUE(reg(0xB00) & 0x100);
    EXPECT_EQ(pdev()->cTiled, 0u);
    expect_desktop(*ref);
    vAssertTiling(pdev(), TRUE);
    EXPECT_TRUE(pdev()->flStatus & STAT_PRIMARY_TILED);
    expect_desktop(*ref);
    // Leaving the desktop untiles it; coming back tiles it again.
    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_FALSE(pdev()->flStatus & STAT_PRIMARY_TILED);
    EXPECT_EQ(pdev()->cTiled, 0u);
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_TRUE(pdev()->flStatus & STAT_PRIMARY_TILED);
    ref.reset();
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    expect_clean();
}

// A view smaller than the desktop pans over the tiled desktop: the start address names the view's
// first pixel in the tiled layout, and the screen shows the desktop from there.
TEST_F(Tiling, APannedViewShowsTheTiledDesktop) {
    ASSERT_NO_FATAL_FAILURE(panned_desktop());
    auto ref = std::make_unique<plat::gdi::Bitmap>(1024, 768, pdev()->iBitmapFormat);
    draw_both(*ref);
    auto m = std::make_unique<plat::gdi::Bitmap>(32, 64, BMF_1BPP);
    ASSERT_EQ(DrvSetPointerShape(device_->screen(), m->so(), nullptr, nullptr, 0, 0, 900, 700, nullptr, 0), ULONG(SPS_ACCEPT_NOEXCLUDE));
    for (POINTL p : {POINTL{900, 700}, POINTL{930, 751}, POINTL{100, 300}}) {
        DrvMovePointer(device_->screen(), p.x, p.y, nullptr);
        const RECTL& v = pdev()->arclView[0];
        SCOPED_TRACE(std::to_string(v.left) + "," + std::to_string(v.top));
        expect_desktop(*ref, v.left, v.top, 640, 480);
    }
    m.reset(), ref.reset();
    expect_clean();
}

// A worked tiled start address, and the 24-bit rounding of a linear one.
TEST_F(Tiling, TheStartOfATiledView) {
    sim::gastrel::MiniportConfig c;
    c.modes.push_back({9, 1024, 768, 16, 60});
    one_controller(c);
    ASSERT_TRUE(start(1024, 768, 16));
    ASSERT_TRUE(pdev()->flStatus & STAT_PRIMARY_TILED);
    ASSERT_EQ(primary()->lPitchPels, 1024u);
    pdev()->arclView[0].left = 70, pdev()->arclView[0].top = 35;
    ULONG ulStart = 0, ulCntl = 0;
    vCalcCrtcStartAddress(pdev(), 0, &ulStart, &ulCntl, 0);
    EXPECT_EQ(ulStart, 67980u);
    EXPECT_EQ(ulCntl & 0x1F, 3u);
    // The chip's layout agrees: the pixel's own place in the tiled desktop.
    EXPECT_EQ(ulStart, 2 * sim::gastrel::tile_offset(1024, 70, 35));
    device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
    ASSERT_TRUE(start(1024, 768, 24));
    EXPECT_FALSE(pdev()->flStatus & STAT_PRIMARY_TILED);  // three bytes a pixel stay linear
    for (LONG x : {5, 7, 13}) {
        pdev()->arclView[0].left = x, pdev()->arclView[0].top = 3;
        vCalcCrtcStartAddress(pdev(), 0, &ulStart, &ulCntl, 0);
        EXPECT_EQ(ulStart % 24, 0u) << x;
    }
}

// Only a display the chip can tile is tiled: with the second controller in use, a pitch of no whole
// tiles or the tiling switched off, it stays linear and its slots stay empty.
TEST_F(Tiling, DisplaysThatStayLinear) {
    struct Case {
        const char* name;
        std::function<sim::gastrel::MiniportConfig()> config;
        ULONG cx, cy, bpp, hz;
    } cases[] = {
        {"two controllers in use", [] { return across_two(); }, 2560, 1024, 16, 60},
        {"800 pixels a row", [] { sim::gastrel::MiniportConfig c; c.second_controller = false; return c; }, 800, 600, 32, 75},
        {"tiling off", [] { sim::gastrel::MiniportConfig c; c.second_controller = false; c.caps = ASIC_NO_TILING; return c; }, 1024, 768, 32, 60},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fresh(k.config());
        ASSERT_TRUE(start(k.cx, k.cy, k.bpp, k.hz));
        EXPECT_FALSE(pdev()->flStatus & STAT_PRIMARY_TILED);
        EXPECT_FALSE(primary()->flCH & CH_TILED);
        EXPECT_EQ(pdev()->cTiled, 0u);
        for (ULONG i = 0; i < 4; ++i) EXPECT_EQ(reg(0xB0C + 16 * i), 0u);
    }
}

// DirectDraw's primary is the tiled desktop and its back buffer a linear block: each flip shows the
// buffer it names in that buffer's own layout, straight to the registers and through the ring.
TEST_F(Tiling, FlipsShowEachBufferInItsOwnLayout) {
    for (bool ring : {false, true}) {
        SCOPED_TRACE(ring ? "through the ring" : "straight to the registers");
        one_controller();
        ASSERT_TRUE(start(1024, 768, 32));
        auto ref = std::make_unique<plat::gdi::Bitmap>(1024, 768, pdev()->iBitmapFormat);
        draw_both(*ref);
        plat::dx::Runtime dd(*device_);
        std::vector<plat::dx::Surface*> chain;
        ASSERT_NO_FATAL_FAILURE(flip_chain(dd, chain));
        CH* back = reinterpret_cast<CH*>(chain[1]->global.dwReserved1);
        if (ring) pdev()->flStatus |= STAT_RING_FLIPS;

        ASSERT_EQ(dd.flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
        vDdIdleEngine(pdev());
        const sim::scanout::Frame f = shown(1024, 768);
        size_t wrong = 0;
        for (uint32_t y = 0; y < 768; ++y)
            for (uint32_t x = 0; x < 1024; ++x)
                wrong += f.at(x, y) != (*reinterpret_cast<const ULONG*>(block(back) + y * back->lPitch + 4 * x) & 0xFFFFFF);
        EXPECT_EQ(wrong, 0u) << "pixels of the back buffer shown wrong";
        // The runtime swapped the two: the second flip shows the desktop again, tiled.
        ASSERT_EQ(dd.flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
        vDdIdleEngine(pdev());
        EXPECT_EQ(reg(0x228) & 0x8400, 0x8400u);
        expect_desktop(*ref);
        for (plat::dx::Surface* s : chain) EXPECT_EQ(dd.destroy_surface(s), DD_OK);
        // The chain's end leaves flip mode; the desktop's block stays with the desktop, its pixels too.
        EXPECT_TRUE(bValidCH(primary()));
        expect_desktop(*ref);
    }
}

// A view smaller than the desktop pans over a linear back buffer a direct flip shows: the pointer's
// moves keep that buffer's layout, and the desktop's again once the next flip shows it.
TEST_F(Tiling, APannedViewKeepsTheFlippedBuffersLayout) {
    ASSERT_NO_FATAL_FAILURE(panned_desktop());
    auto ref = std::make_unique<plat::gdi::Bitmap>(1024, 768, pdev()->iBitmapFormat);
    draw_both(*ref);
    auto m = std::make_unique<plat::gdi::Bitmap>(32, 64, BMF_1BPP);
    ASSERT_EQ(DrvSetPointerShape(device_->screen(), m->so(), nullptr, nullptr, 0, 0, 100, 100, nullptr, 0), ULONG(SPS_ACCEPT_NOEXCLUDE));
    {
        plat::dx::Runtime dd(*device_);
        std::vector<plat::dx::Surface*> chain;
        ASSERT_NO_FATAL_FAILURE(flip_chain(dd, chain));
        CH* back = reinterpret_cast<CH*>(chain[1]->global.dwReserved1);
        ASSERT_FALSE(pdev()->flStatus & STAT_RING_FLIPS);
        ASSERT_EQ(dd.flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
        vDdIdleEngine(pdev());
        for (POINTL p : {POINTL{900, 700}, POINTL{930, 751}, POINTL{100, 300}}) {
            DrvMovePointer(device_->screen(), p.x, p.y, nullptr);
            const RECTL& v = pdev()->arclView[0];
            SCOPED_TRACE(std::to_string(v.left) + "," + std::to_string(v.top));
            const sim::scanout::Frame f = shown(640, 480);
            size_t wrong = 0;
            for (uint32_t y = 0; y < 480; ++y)
                for (uint32_t x = 0; x < 640; ++x)
                    wrong += f.at(x, y) != (*reinterpret_cast<const ULONG*>(block(back) + (y + ULONG(v.top)) * back->lPitch + 4 * (x + ULONG(v.left))) & 0xFFFFFF);
            EXPECT_EQ(wrong, 0u) << "pixels of the back buffer shown wrong";
            EXPECT_EQ(reg(0x228) & 0x8000, 0u);
        }
        ASSERT_EQ(dd.flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
        vDdIdleEngine(pdev());
        DrvMovePointer(device_->screen(), 500, 200, nullptr);
        const RECTL& v = pdev()->arclView[0];
        expect_desktop(*ref, v.left, v.top, 640, 480);
        for (plat::dx::Surface* s : chain) EXPECT_EQ(dd.destroy_surface(s), DD_OK);
    }
    m.reset(), ref.reset();
    expect_clean();
}

}  // namespace
}  // namespace gastrel::testing
