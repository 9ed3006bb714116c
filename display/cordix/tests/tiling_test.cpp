// Surface tiling: aperture slots, the display switched between layouts in the chip's memory, and the
// display start address.
#include "fixture.h"

#include "cordix/memory/tiling.h"

#include <cstring>
#include <functional>

namespace cordix::testing {
namespace {

class Tiling : public DeviceFixture {
protected:
    CH* screen() { return pdev()->pdsurfScreen->pch; }
    // The factor of 4 fixes this at four bytes a pixel, so it suits only tests started at 32 bpp.
    ULONG* cpu(LONG x, LONG y) {
        CH* pch = screen();
        return reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(pch->pjLinear) + y * pch->lPitch + x * 4);
    }
    // The screen as the chip holds it (a tiled one through its tiles).
    ULONG chip_pixel(LONG x, LONG y) {
        CH* pch = screen();
        // Asks for a rectangle x + 1 wide and y + 1 high, which makes the wanted pixel its last
        // one. The rows are indexed as packed, without the pitch: for (259, 13) the index is 13 *
        // 260 + 259 = 3639.
        auto v = chip_.read_surface(pch->ulChipAddress + y * 0, pch->lPitch, tiling_of(pch), x + 1, y + 1, 4);
        ULONG px;
        std::memcpy(&px, &v[(static_cast<size_t>(y) * (x + 1) + x) * 4], 4);
        return px;
    }
    std::vector<ULONG> slot(ULONG i) {
        auto& r = chip_.registers(0);
        // Slots lie 16 bytes apart, so slot 3 is read at 0xB34, 0xB38 and 0xB3C: first byte, last
        // byte (inclusive) and the pitch in units of 16 bytes.
        return {r.peek(0xB04 + 16 * i), r.peek(0xB08 + 16 * i), r.peek(0xB0C + 16 * i)};
    }
};

TEST_F(Tiling, A32BppDisplayIsTiledInTheChipAndSeenLinearThroughItsAperture) {
    ASSERT_TRUE(start(1024, 768, 32));
    PDEV* p = pdev();
    ASSERT_TRUE(p->flStatus & STAT_DISPLAY_TILED) << debug();
    EXPECT_TRUE(p->flStatus & STAT_TILING_APERTURES);
    EXPECT_EQ(p->dTileModeWord, 0x320100u);
    EXPECT_TRUE(screen()->flags & CH_TILED);
    EXPECT_TRUE(screen()->ulPitchOffset & 0x40000000);
    EXPECT_EQ(p->apchTiled[0], screen());
    EXPECT_EQ(p->cTiledCH, 1u);
    EXPECT_EQ(chip_.registers(0).peek(0x16E0), screen()->ulPitchOffset);  // the engine's default surface
    EXPECT_EQ(slot(0), (std::vector<ULONG>{screen()->pjLinear - kLocalBaseOf(hw()),
                                           screen()->pjLinear - kLocalBaseOf(hw()) + screen()->cjSize - 1, 4096 >> 4}));
    EXPECT_TRUE(chip_.registers(0).peek(0x228) & 0x8000);

    // Pixels written linear before the switch keep their places in both layouts.
    vAssertTiling(p, FALSE);
    EXPECT_FALSE(p->flStatus & (STAT_DISPLAY_TILED | STAT_TILING_APERTURES));
    EXPECT_FALSE(screen()->ulPitchOffset & 0x40000000);
    // The engine's default surface must follow the handle's word after a switch, or drawing
    // through it would still address the screen in the layout just left.
    EXPECT_EQ(chip_.registers(0).peek(0x16E0), screen()->ulPitchOffset);
    // The row goes in the high half and the column in the low half, so a misplaced pixel tells
    // where it came from. The step of 37 reaches column 259 = 7 * 37, which the checks below read.
    for (LONG y = 0; y < 20; ++y)
        for (LONG x = 0; x < 300; x += 37) *cpu(x, y) = 0x10000 * y + x;
    vAssertTiling(p, TRUE);
    ASSERT_TRUE(p->flStatus & STAT_DISPLAY_TILED);
    EXPECT_EQ(chip_pixel(259, 13), 0x10000u * 13 + 259);
    EXPECT_EQ(*cpu(259, 13), 0x10000u * 13 + 259);  // through the aperture
    EXPECT_NE(*reinterpret_cast<ULONG*>(chip_.video_memory().data() + (screen()->pjLinear - kLocalBaseOf(hw())) +
                                        13 * screen()->lPitch + 259 * 4),
              0u) << "the aperture shows the surface linear";
    vWriteRegister(hw(), 0xB00, 0x100);  // without the aperture the processor sees tiles
    // chip_pixel() passes the tiling itself, so turning the apertures off changes the processor's
    // view and not this one.
    EXPECT_EQ(chip_pixel(259, 13), 0x10000u * 13 + 259);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

TEST_F(Tiling, TheDisplayStaysLinearUnlessEveryConditionHolds) {
    struct Case {
        const char* name;
        ULONG bpp;
        std::function<void()> arrange;
        bool apertures;
    } cases[] = {
        {"8 bpp", 8, [] {}, true},
        {"no tiling", 32, [this] { mp_.config().caps |= MPCAPS_NO_TILING; }, false},
        {"double scan", 32, [this] { chip_.registers(0).poke(0x50, 0x1); }, true},
        {"tiled only for flips", 32, [this] { mp_.config().disable_flags[2] = 0x8; }, true},
        {"second pipe", 32, [this] { mp_.config().controllers_shown = 0x3; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to run before start(), where the layout of the display is chosen.
        c.arrange();
        ASSERT_TRUE(start(1024, 768, c.bpp));
        EXPECT_FALSE(pdev()->flStatus & STAT_DISPLAY_TILED);
        EXPECT_FALSE(screen()->flags & CH_TILED);
        EXPECT_EQ((pdev()->flStatus & STAT_TILING_APERTURES) != 0, c.apertures);
        EXPECT_EQ(chip_.apertures_on(), c.apertures);
        device_->disable_surface();
        device_->disable_pdev();
        // Settings and register 0x50 go back to their defaults, so that the next case breaks one
        // condition only.
        mp_.config() = {};
        chip_.registers(0).poke(0x50, 0);
    }
}

TEST_F(Tiling, SlotsAreTakenLowestFirstUpToEightAndEmptiedToZeros) {
    ASSERT_TRUE(start(800, 600, 16, 75));  // the screen holds slot 0
    ASSERT_TRUE(pdev()->flStatus & STAT_DISPLAY_TILED) << debug();
    std::vector<CH*> chs;
    for (int i = 0; i < 8; ++i) {
        CH* pch = AllocCHWithPitch(&pdev()->heapLocal, 1024, 16, CH_FIXED | CH_EXACTPITCH);
        ASSERT_NE(pch, nullptr);
        pch->flags |= CH_TILED;
        pch->cjPixel = 2;
        chs.push_back(pch);
    }
    // With the screen in slot 0, chs[i] lands in slot i + 1; seven handles fill the eight slots.
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(bTileCH(pdev(), chs[i]));
    EXPECT_FALSE(bTileCH(pdev(), chs[7]));  // a ninth
    EXPECT_EQ(chs[2]->ulTileSlot, 3u);
    EXPECT_EQ(slot(3)[2], 1024u >> 4);  // programmed at once: the apertures are on
    vUntileCH(pdev(), chs[2]);
    EXPECT_EQ(slot(3), (std::vector<ULONG>{0, 0, 0}));
    EXPECT_TRUE(bTileCH(pdev(), chs[7]));
    EXPECT_EQ(chs[7]->ulTileSlot, 3u);  // the freed slot, not a new one
    verbose();
    // Slot 3 now belongs to chs[7]. Untiling chs[2] a second time must only report, not empty the
    // new owner's slot.
    vUntileCH(pdev(), chs[2]);
    EXPECT_TRUE(printed("vUntileCH - cache handle never tiled!"));
    EXPECT_FALSE(bCanTileCH(pdev(), 1024, 0));
    for (CH* pch : chs) {
        // ulTileSlot alone does not prove ownership, since a slot can pass to another handle; the
        // table entry has to point back.
        if (pdev()->apchTiled[pch->ulTileSlot] == pch) vUntileCH(pdev(), pch);
        FreeCH(pch);
    }
    EXPECT_TRUE(bCanTileCH(pdev(), 1024, 0));
    EXPECT_FALSE(bCanTileCH(pdev(), 8, 0));
    // The pitch is rounded up to one that can be tiled; 0 is the answer when there is none to
    // give.
    EXPECT_EQ(ulTiledPitch(0x3E01), 0x3F00u);
    EXPECT_EQ(ulTiledPitch(0x3FC1), 0u);
}

TEST_F(Tiling, StartAddressFollowsTheLayout) {
    ASSERT_TRUE(start(1024, 768, 32));
    PDEV* p = pdev();
    ULONG start = 0, control = 0;
    p->rclView[0] = {0, 0, 1024, 768};
    vCalcCrtcStartAddress(p, 0x1000, &start, &control, 0);
    EXPECT_EQ(start, 0x1000u);  // the origin gives the offset in both layouts
    p->rclView[0] = {70, 21, 1024, 768};
    vCalcCrtcStartAddress(p, 0, &start, &control, 0);
    // A tile is 256 bytes (64 pixels) by 8 lines, 2048 bytes in all. For (70, 21): two whole tile
    // rows are 65536, one tile across 2048, five lines down 1280 and six pixels 24, together
    // 68888.
    EXPECT_EQ(start, 4u * (1024 * 8 * 2 + 70 % 64) + 256 * (21 % 8 + 8 * (70 / 64)));
    EXPECT_EQ(control & 0xF, 21u % 16);
    // Only the flag changes, which is enough for the calculation; the pixels in memory stay tiled.
    p->flStatus &= ~STAT_DISPLAY_TILED;
    vCalcCrtcStartAddress(p, 0, &start, &control, 0);
    EXPECT_EQ(start, (1024u * 21 + 70) * 4);
    p->cjPixel = 3;
    p->rclView[0] = {3, 1, 1024, 768};
    vCalcCrtcStartAddress(p, 0, &start, &control, 0);
    // At three bytes a pixel the start must fall on a multiple of 24, or eight pixels. Pixel (3,
    // 1) in rows of 1024 lies at byte 3081, nine past one, so the address has to be aligned.
    EXPECT_EQ(start % 24, 0u);
    p->cjPixel = 4;
}

TEST_F(Tiling, WithoutRoomForACopyTheScreenIsConvertedInBandsAfterVerticalBlank) {
    ASSERT_TRUE(start(1024, 768, 32));
    vAssertTiling(pdev(), FALSE);
    // 97 is 12 * 8 + 1, so the eight marked rows fall on each of the eight lines of a band once.
    for (LONG y = 0; y < 768; y += 97) *cpu(5, y) = 0xABC000u + y;
    // Fill the rest of local memory so that only a band-sized scratch fits.
    std::vector<CH*> fill;
    while (CH* pch = AllocCHWithPitch(&pdev()->heapLocal, 0x10000, 16, CH_FIXED | CH_EXACTPITCH)) fill.push_back(pch);
    ASSERT_FALSE(fill.empty());
    // Allocation ran until it failed, so this block is the room left for the scratch. It leaves
    // the list too, or the loop at the end would free it twice.
    FreeCH(fill.back());
    fill.pop_back();
    unsigned before = chip_.packets_drawn();
    vAssertTiling(pdev(), TRUE);
    ASSERT_TRUE(pdev()->flStatus & STAT_DISPLAY_TILED);
    // 768 rows in bands of 8 make 96 bands, hence 192 packets: out to the scratch and back.
    EXPECT_EQ(chip_.packets_drawn() - before, 2u * 768 / 8);  // two blits a band
    for (LONG y = 0; y < 768; y += 97) EXPECT_EQ(chip_pixel(5, y), 0xABC000u + y);

    // A display that never reaches vertical blank costs a bounded wait, reported.
    vAssertTiling(pdev(), FALSE);
    chip_.hold_vblank(true);
    verbose();
    vAssertTiling(pdev(), TRUE);
    EXPECT_TRUE(printed("bRetileByBands - vertical blank never came"));
    EXPECT_TRUE(pdev()->flStatus & STAT_DISPLAY_TILED);
    for (CH* pch : fill) FreeCH(pch);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

}  // namespace
}  // namespace cordix::testing
