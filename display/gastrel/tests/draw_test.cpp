// Drawing through the chip: the packets of each blit, the hand-over of the rest to the engine, the
// pixels the chip model produced compared with the engine's renderer drawing the same call on a copy
// of the surface; brushes, device bitmaps with their move to system memory, and the portrait desktop.
#include "fixture.h"
#include "plat/testing/probes.h"

#include "gastrel/draw/draw.h"
#include "gastrel/memory/dfb.h"
#include "sharedcore/glyphcache.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace gastrel::testing {
namespace {

using plat::gdi::Brush;
using plat::gdi::Clip;

// The helpers read the same picture by two routes: chip_pixels asks the chip model for a block's
// memory, and bitmap_pixels walks an engine surface with CPU pointers. A test draws with the
// driver on one side and the engine on the other, then compares the two byte vectors.
class Draw : public DeviceFixture {
protected:
    SURFOBJ* screen() { return device_->screen(); }
    CH* screen_ch() { return pdev()->pdsurfScreen->pch; }
    ULONG cj() { return pdev()->cjPelSize; }
    // A block's ulAddress is the address the CPU side uses, so it has to be rebased before the
    // chip model can find it. A nonlocal block becomes its offset in the nonlocal heap plus the
    // chip's AGP address; a local one becomes its offset from the local heap's base, so a block at
    // ulBase + 0x1000 gives 0x1000.
    uint32_t chip_address(CH* pch) {
        if (pch->flCH & CH_NONLOCAL) return pch->ulAddress - pdev()->NonLocalHeap.ulEngineBase + mp_->config().agp_chip_address;
        return pch->ulAddress - pdev()->LocalHeap.ulBase;
    }
    std::vector<uint8_t> chip_pixels(CH* pch) {
        return chip_.read_surface(chip_address(pch), static_cast<uint32_t>(pch->lPitch), pch->cx, pch->cy, pch->cjPel);
    }
    // Rows are joined without their padding: the pointer steps by lDelta, but cx * cjPel bytes are
    // taken from each row. Two surfaces with different pitches can therefore be compared as plain
    // vectors.
    static std::vector<uint8_t> bitmap_pixels(SURFOBJ* pso, ULONG cjPel) {
        std::vector<uint8_t> v;
        for (LONG y = 0; y < pso->sizlBitmap.cy; ++y) {
            auto* row = static_cast<uint8_t*>(pso->pvScan0) + y * pso->lDelta;
            v.insert(v.end(), row, row + pso->sizlBitmap.cx * static_cast<LONG>(cjPel));
        }
        return v;
    }
    // The byte depends on the position and the seed alone, not on the pitch, so the same seed
    // paints the same picture on two surfaces. For x = 8, y = 1, seed = 3 the sum is 56 + 13 + 3 =
    // 72, and 72 ^ 1 ^ 4 = 77. Padding past cx * cjPel is left untouched.
    static void noise(BYTE* base, LONG lDelta, LONG cx, LONG cy, ULONG cjPel, ULONG seed) {
        for (LONG y = 0; y < cy; ++y)
            for (LONG x = 0; x < cx * static_cast<LONG>(cjPel); ++x)
                base[y * lDelta + x] = static_cast<BYTE>((x * 7 + y * 13 + seed) ^ (x >> 3) ^ (y << 2));
    }
    // This is a direct CPU pointer into the block. Callers that write through it run
    // vPM4Synchronize first; otherwise packets still queued in the ring could draw over what the
    // CPU has just written.
    BYTE* block(CH* pch) { return reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pch->ulAddress)); }
};

// One call site serves both renderers: the flag picks DrvBitBlt or EngBitBlt and the arguments
// stay identical. The rectangle comes by value, so its address can be handed on even when the
// caller wrote a braced list.
struct Side {
    bool device;
    BOOL blt(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* pco, RECTL rcl, POINTL* at, BRUSHOBJ* pbo, POINTL* org, ROP4 rop4) const {
        return device ? DrvBitBlt(trg, src, nullptr, pco, nullptr, &rcl, at, nullptr, pbo, org, rop4)
                      : EngBitBlt(trg, src, nullptr, pco, nullptr, &rcl, at, nullptr, pbo, org, rop4);
    }
};

// Each case starts from the same noise on the screen and on a reference bitmap, runs once per
// side, and must leave identical bytes. The noise matters because rops that read the target, and
// pixels outside the clip, would look right on a blank surface even when they are wrong.
TEST_F(Draw, EveryBlitLeavesThePixelsTheRendererDraws) {
    struct Mode {
        ULONG cx, cy, bpp, hz;
    } modes[] = {{800, 600, 16, 75}, {1024, 768, 32, 60}, {1024, 768, 24, 60}, {640, 480, 8, 60}};
    // The complex clips share these rectangles by reference, so the vector has to outlive the
    // cases. The first two meet at y = 40 and the next pair at y = 90, which would show a row
    // drawn twice or left out; the last one lies outside both target rectangles that use the list.
    std::vector<RECTL> bands = {{20, 20, 120, 40}, {60, 40, 200, 90}, {10, 90, 90, 130}, {300, 300, 310, 310}};
    // Brushes and clips are built inside the lambdas, so the two sides get their own objects and a
    // brush realized for the screen is not reused on the reference. The down-right copy moves
    // pixels by (15, 18) and the up-left one by (-20, -20); source and target overlap in both, so
    // the copy direction decides the result.
    struct Case {
        const char* name;
        std::function<void(const Side&, SURFOBJ*, SURFOBJ*)> run;  // side, target, pattern
    } cases[] = {
        {"solid fill", [](const Side& s, SURFOBJ* t, SURFOBJ*) { Brush b = Brush::solid(0x123456); s.blt(t, nullptr, nullptr, {5, 5, 150, 60}, nullptr, b.get(), nullptr, 0xF0F0); }},
        {"pattern invert, rect clip", [](const Side& s, SURFOBJ* t, SURFOBJ*) { Clip r = Clip::rect({30, 25, 70, 200}); Brush b = Brush::solid(0x00FF00FF); s.blt(t, nullptr, r.get(), {0, 0, 100, 100}, nullptr, b.get(), nullptr, 0x5A5A); }},
        {"clip misses", [](const Side& s, SURFOBJ* t, SURFOBJ*) { Clip r = Clip::rect({300, 300, 310, 310}); Brush b = Brush::solid(1); s.blt(t, nullptr, r.get(), {0, 0, 100, 100}, nullptr, b.get(), nullptr, 0xF0F0); }},
        {"invert, complex clip", [&bands](const Side& s, SURFOBJ* t, SURFOBJ*) { Clip c = Clip::complex(bands); s.blt(t, nullptr, c.get(), {0, 0, 250, 250}, nullptr, nullptr, nullptr, 0x5555); }},
        {"copy down-right, overlapping", [&bands](const Side& s, SURFOBJ* t, SURFOBJ*) { Clip c = Clip::complex(bands); POINTL at = {10, 12}; s.blt(t, t, c.get(), {25, 30, 220, 140}, &at, nullptr, nullptr, 0xCCCC); }},
        {"copy up-left, overlapping", [](const Side& s, SURFOBJ* t, SURFOBJ*) { POINTL at = {40, 50}; s.blt(t, t, nullptr, {20, 30, 300, 200}, &at, nullptr, nullptr, 0xCCCC); }},
        {"source invert", [](const Side& s, SURFOBJ* t, SURFOBJ*) { POINTL at = {400, 300}; s.blt(t, t, nullptr, {10, 200, 130, 260}, &at, nullptr, nullptr, 0x6666); }},
        {"mono pattern with origin", [](const Side& s, SURFOBJ* t, SURFOBJ* pat) { plat::gdi::Xlate x = plat::gdi::Xlate::table({0x12, 0x34}); Brush b = Brush::pattern(t, pat, x.get()); POINTL org = {3, 5}; s.blt(t, nullptr, nullptr, {33, 300, 190, 380}, nullptr, b.get(), &org, 0xF0F0); }},
        {"colour pattern", [](const Side& s, SURFOBJ* t, SURFOBJ*) {
             // The pattern takes the target's own format, so its bytes are already target pixels
             // and no colour translation is needed. One case thus covers 1, 2, 3 and 4 bytes per
             // pixel.
             plat::gdi::Bitmap pat(8, 8, t->iBitmapFormat);
             ULONG cj = t->iBitmapFormat == BMF_8BPP ? 1 : t->iBitmapFormat == BMF_16BPP ? 2 : t->iBitmapFormat == BMF_24BPP ? 3 : 4;
             for (LONG y = 0; y < 8; ++y)
                 for (LONG x = 0; x < 8 * static_cast<LONG>(cj); ++x) pat.row(y)[x] = static_cast<BYTE>(x * 31 + y * 17);
             Brush b = Brush::pattern(t, pat.so());
             POINTL org = {6, 1};
             // 0x5A5A combines the pattern with what is already there by exclusive or, so both a
             // shifted pattern origin and a wrong target pixel show up in the comparison.
             s.blt(t, nullptr, nullptr, {300, 50, 420, 130}, nullptr, b.get(), &org, 0x5A5A); }},
        {"masked rop is handed over", [](const Side& s, SURFOBJ* t, SURFOBJ*) { Brush b = Brush::solid(0x777777); POINTL at = {0, 0}; s.blt(t, t, nullptr, {200, 10, 260, 70}, &at, b.get(), nullptr, 0xAACC); }},
    };
    for (const Mode& m : modes) {
        // Replacing the device drops the one of the previous mode, which is why the block pointer
        // and the reference bitmap are taken anew after start.
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        ASSERT_TRUE(start(m.cx, m.cy, m.bpp, m.hz)) << m.bpp;
        plat::gdi::Bitmap ref(static_cast<LONG>(m.cx), static_cast<LONG>(m.cy), pdev()->iBitmapFormat);
        plat::gdi::Bitmap mono(8, 8, BMF_1BPP);
        // The shift binds tighter than the or, so the rows are 0x91, 0x50, 0x30, 0x10 and then the
        // same four again. Rows that differ within a group of four reveal a wrong vertical origin.
        for (LONG y = 0; y < 8; ++y) *mono.row(y) = static_cast<BYTE>(0x81 >> (y % 4) | 0x10);
        CH* pch = screen_ch();
        for (const Case& k : cases) {
            // The ring must be idle before the CPU fills the block, or drawing left from the
            // previous case could land on the new noise.
            vPM4Synchronize(hw());
            noise(block(pch), pch->lPitch, static_cast<LONG>(pch->cx), static_cast<LONG>(pch->cy), cj(), 3);
            noise(static_cast<BYTE*>(ref.so()->pvScan0), ref.so()->lDelta, static_cast<LONG>(m.cx), static_cast<LONG>(m.cy), cj(), 3);
            k.run(Side{true}, screen(), mono.so());
            k.run(Side{false}, ref.so(), mono.so());
            // The driver's drawing may still be queued when the call returns; reading before this
            // point could compare a half-drawn screen.
            vPM4Synchronize(hw());
            // The vectors are compared inside EXPECT_TRUE so that a mismatch prints the case name
            // and depth, not the contents of two whole screens.
            EXPECT_TRUE(chip_pixels(pch) == bitmap_pixels(ref.so(), cj())) << k.name << " at " << m.bpp << " bpp";
        }
        // The streamed text is evaluated when the expectation fails, so faults()[0] is not reached
        // while the list is empty.
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    }
    expect_clean();
}

TEST_F(Draw, PacketsOfABlit) {
    ASSERT_TRUE(start());
    // Dropping the packets recorded so far lets the count below speak for this blit alone.
    chip_.clear_packets(0);
    Brush b = Brush::solid(0xABCDEF);
    RECTL rcl = {10, 20, 50, 60};
    ASSERT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, nullptr, nullptr, &rcl, nullptr, nullptr, b.get(), nullptr, 0xF0F0));
    // Packets are picked by their opcode, which sits in bits 8 to 15 of the header. The count
    // field of the header is the body length less one: 3 for the four dwords expected here.
    auto paints = drawn(0x9A);
    ASSERT_EQ(paints.size(), 1u);
    // The primary is addressed through the engine's default surface: no pitch-offset dwords.
    EXPECT_EQ(paints[0].header, 0xC0039A00u);
    // Positions and sizes carry x or width in the high half. The rectangle {10, 20, 50, 60}
    // becomes 10, 20 and then 40 by 40. The first dword takes the rop in bits 16 to 23 and loses
    // bit 0x20, giving 0x72F036D0.
    EXPECT_EQ(paints[0].body, (std::vector<uint32_t>{(0x720036F0u | 0xF0u << 16) & ~0x20u, 0xABCDEF, 10u << 16 | 20, 40u << 16 | 40}));
    POINTL at = {100, 120};
    ASSERT_TRUE(DrvCopyBits(screen(), screen(), nullptr, nullptr, &rcl, &at));
    auto blits = drawn(0x28);
    ASSERT_EQ(blits.size(), 1u);
    // A copy puts the source corner (100, 120) ahead of the target corner and keeps bit 0x20, so
    // its first dword is 0x72CC36F0. The earlier paint is still in the log but has another opcode,
    // so it does not disturb this count.
    EXPECT_EQ(blits[0].body, (std::vector<uint32_t>{0x720036F0u | 0xCCu << 16, 100u << 16 | 120, 10u << 16 | 20, 40u << 16 | 40}));
    Clip c = Clip::complex({{0, 0, 5, 5}, {400, 400, 410, 410}});
    // Without this the first paint would still be in the log and the emptiness check below would
    // fail. The call itself must still return success: a blit clipped away entirely counts as
    // done, not as refused.
    chip_.clear_packets(0);
    ASSERT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, c.get(), nullptr, &rcl, nullptr, nullptr, b.get(), nullptr, 0xF0F0));
    EXPECT_TRUE(drawn(0x9A).empty());  // every clip rectangle misses
}

TEST_F(Draw, MonochromeBrushCarriesItsColoursAndRows) {
    ASSERT_TRUE(start());
    plat::gdi::Bitmap mono(8, 8, BMF_1BPP);
    // Row y has bit y set, which makes all eight rows different and gives away swapped rows or
    // reversed bits. The chip receives four rows per dword with the first in the low byte, hence
    // 0x08040201 and then 0x80402010.
    for (LONG y = 0; y < 8; ++y) *mono.row(y) = static_cast<BYTE>(1u << y);
    plat::gdi::Xlate x = plat::gdi::Xlate::table({0x111111, 0x222222});
    Brush b = Brush::pattern(screen(), mono.so(), x.get());
    chip_.clear_packets(0);
    RECTL rcl = {0, 0, 16, 16};
    ASSERT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, nullptr, nullptr, &rcl, nullptr, nullptr, b.get(), nullptr, 0xF0F0));
    auto paints = drawn(0x9A);
    ASSERT_EQ(paints.size(), 1u);
    const auto& w = paints[0].body;
    // Bits 4 to 7 are cleared to select this kind of brush and the top bit is set because an
    // origin follows the rows; the whole dword comes to 0xF2F03600. The colour for 0 bits is sent
    // before the colour for 1 bits.
    EXPECT_EQ(w[0], ((0x720036F0u | 0xF0u << 16) & 0xFFFFFF0F) | 0x80000000);
    EXPECT_EQ(w[1], 0x111111u);
    EXPECT_EQ(w[2], 0x222222u);
    EXPECT_EQ(w[3], 0x08040201u);
    EXPECT_EQ(w[4], 0x80402010u);
    // The origin is stored as 8 less its low three bits, so a zero origin reads 8 in both halves.
    EXPECT_EQ(w[5], 8u << 8 | 8);  // origin (0, 0)
}

TEST_F(Draw, DeviceBitmapsMoveToSystemMemoryWithTheirPixels) {
    ASSERT_TRUE(start());
    PDEV* p = pdev();
    HBITMAP hbm = DrvCreateDeviceBitmap(device_->dhpdev(), SIZEL{120, 80}, p->iBitmapFormat);
    ASSERT_NE(hbm, nullptr);
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    // The engine's surface carries the driver's own record in dhsurf. Where the pixels live is
    // read from that record: DS_DEVICE while they are in a block, DS_SYSMEM once they have moved.
    auto* pdsurf = reinterpret_cast<DSURF*>(so->dhsurf);
    ASSERT_TRUE(pdsurf->flags & DS_DEVICE);
    CH* pch = pdsurf->pch;
    EXPECT_TRUE(pch->flCH & CH_DEVBITMAP);
    // Drawn by the chip: a copy of the screen's noise and a fill.
    vPM4Synchronize(hw());
    noise(block(screen_ch()), screen_ch()->lPitch, 1024, 768, 4, 9);
    RECTL rcl = {0, 0, 120, 80};
    POINTL at = {33, 44};
    ASSERT_TRUE(DrvCopyBits(so, screen(), nullptr, nullptr, &rcl, &at));
    Brush b = Brush::solid(0x445566);
    RECTL fill = {10, 10, 30, 20};
    ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &fill, nullptr, nullptr, b.get(), nullptr, 0xF0F0));
    vPM4Synchronize(hw());
    // The picture has to be captured now, while the bitmap is still in its block; after the mode
    // switch the pixels are read from pdsurf->pso instead.
    std::vector<uint8_t> before = chip_pixels(pch);
    chip_.clear_packets(0);

    ASSERT_TRUE(device_->assert_mode(false));  // leaving the desktop moves it out, through the DMA copy buffer
    EXPECT_TRUE(pdsurf->flags & DS_SYSMEM);
    // One copy into the DMA copy buffer (the others convert the tiled desktop back to linear).
    size_t staged = 0;
    // The low 21 bits of the third dword give the target address in units of 32 bytes, so a buffer
    // at 0x10000 would appear as 0x800. Each comparison adds 0 or 1 to the count.
    for (const auto& k : drawn(0x28)) staged += (k.body[2] & 0x1FFFFF) == mp_->config().dma_copy_chip_address / 32;
    ASSERT_EQ(staged, 1u);
    EXPECT_TRUE(bitmap_pixels(pdsurf->pso, 4) == before);
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_TRUE(bitmap_pixels(pdsurf->pso, 4) == before);  // it stays an engine bitmap, intact

    // Drawing into it now goes to the engine.
    ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &fill, nullptr, nullptr, b.get(), nullptr, 0x0000));
    // Row 10, byte 40 is the low byte of pixel (10, 10), the first corner of the fill. It held
    // 0x66 from the colour 0x445566, so a zero proves that the black blit reached the
    // system-memory copy.
    EXPECT_EQ(static_cast<uint8_t*>(pdsurf->pso->pvScan0)[10 * pdsurf->pso->lDelta + 40], 0);
    // The lock is given back before anything is deleted. The driver's record and the engine's
    // surface are separate objects and need their own deletes; pdsurf must not be used once the
    // driver has released it.
    EngUnlockSurface(so);
    DrvDeleteDeviceBitmap(reinterpret_cast<DHSURF>(pdsurf));
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    expect_clean();
}

// Here the move to system memory is forced by an allocation, with no mode switch. The inverted
// spot breaks up the solid fill, so a copy with a wrong offset or pitch would not pass as correct.
TEST_F(Draw, RoomForABlockEvictsTheDeviceBitmapsInTheWay) {
    ASSERT_TRUE(start());
    HBITMAP hbm = DrvCreateDeviceBitmap(device_->dhpdev(), SIZEL{256, 256}, BMF_32BPP);
    ASSERT_NE(hbm, nullptr);
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    auto* pdsurf = reinterpret_cast<DSURF*>(so->dhsurf);
    Brush b = Brush::solid(0x00336699);
    RECTL rcl = {0, 0, 256, 256}, spot = {100, 100, 120, 110};
    ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &rcl, nullptr, nullptr, b.get(), nullptr, 0xF0F0));
    ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &spot, nullptr, nullptr, nullptr, nullptr, 0x5555));
    vPM4Synchronize(hw());
    std::vector<uint8_t> before = chip_pixels(pdsurf->pch);
    CHHEAP* agp = &pdev()->NonLocalHeap;
    // The free space beside the bitmap is at most the total less the bitmap's size. Asking for the
    // total less half that size therefore cannot fit while the bitmap stays, wherever in the heap
    // it lies.
    ULONG cjNeed = agp->cjTotal - pdsurf->pch->cjSize / 2;  // more than the free space beside the bitmap
    CH* pch = AllocCH(agp, CH_FIXED | CH_NONLOCAL | CH_COMMITTED, 4096, 4095, cjNeed, cjNeed - 4095);
    ASSERT_TRUE(bValidCH(pch));
    EXPECT_TRUE(pdsurf->flags & DS_SYSMEM);
    EXPECT_TRUE(bitmap_pixels(pdsurf->pso, 4) == before);
    FreeCH(pch);
    EngUnlockSurface(so);
    DrvDeleteDeviceBitmap(reinterpret_cast<DHSURF>(pdsurf));
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    expect_clean();
}

TEST_F(Draw, ReadBackThroughTheDmaCopyBuffer) {
    ASSERT_TRUE(start());
    vPM4Synchronize(hw());
    noise(block(screen_ch()), screen_ch()->lPitch, 1024, 768, 4, 5);
    plat::gdi::Bitmap dib(64, 32, BMF_32BPP);
    RECTL rcl = {0, 0, 64, 32};
    POINTL at = {200, 100};
    chip_.clear_packets(0);
    // The target is system memory, so the chip first copies into the staging buffer and the CPU
    // carries the rows on from there. The test reads dib without synchronizing, which means the
    // pixels must have arrived by the time the call returns.
    ASSERT_TRUE(DrvCopyBits(dib.so(), screen(), nullptr, nullptr, &rcl, &at));
    EXPECT_EQ(drawn(0x28).size(), 1u);  // the staging copy
    // Row y of the bitmap is checked against screen row 100 + y from byte 200 * 4 = 800 on, 256
    // bytes long.
    for (LONG y = 0; y < 32; ++y)
        EXPECT_EQ(std::memcmp(dib.row(y), block(screen_ch()) + (100 + y) * screen_ch()->lPitch + 200 * 4, 64 * 4), 0) << y;
}

// The first three cases fix the lower bound: 8 by 8 is refused, but one side of 9 is enough even
// when the other is 1. At the other end a width of 8191 is already refused, while 1000 by 700 is
// accepted.
TEST_F(Draw, DeviceBitmapSizeRules) {
    ASSERT_TRUE(start());
    struct Case {
        LONG cx, cy;
        bool made;
    } cases[] = {{8, 8, false}, {9, 1, true}, {1, 9, true}, {20465, 1, false}, {8191, 1, false}, {1000, 700, true}};
    for (const Case& k : cases) {
        HBITMAP hbm = DrvCreateDeviceBitmap(device_->dhpdev(), SIZEL{k.cx, k.cy}, BMF_32BPP);
        EXPECT_EQ(hbm != nullptr, k.made) << k.cx << "x" << k.cy;
        if (!hbm) continue;
        SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
        // The handle is read while the surface is still locked, since so is not to be used after
        // the unlock.
        DHSURF dh = so->dhsurf;
        EngUnlockSurface(so);
        DrvDeleteDeviceBitmap(dh);
        EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    }
    // At 20 by 20 the size passes the rules above, so this refusal comes from the format, which
    // differs from the 32-bit desktop.
    EXPECT_EQ(DrvCreateDeviceBitmap(device_->dhpdev(), SIZEL{20, 20}, BMF_16BPP), nullptr);
}

// The desktop of a portrait mode: landscape coordinates for the engine, a rotated block for the chip.
class Portrait : public Draw {
protected:
    // The rotation has to be in the miniport's configuration before the device starts, so the
    // fixture is rebuilt between the base SetUp and start. The mode is still requested in
    // landscape. A failed assertion here keeps the test body from running.
    void SetUp() override {
        Draw::SetUp();
        sim::gastrel::MiniportConfig c;
        c.rotation = 1;
        fresh(c);
        ASSERT_TRUE(start(1024, 768, 32));
    }
};

TEST_F(Portrait, DrawingLandsTurnedInTheBlock) {
    EXPECT_EQ(pdev()->pdsurfScreen->cx, 768);
    EXPECT_EQ(pdev()->pdsurfScreen->cy, 1024);
    EXPECT_TRUE(screen_ch()->flCH & CH_PORTRAIT);
    auto ref = std::make_unique<plat::gdi::Bitmap>(768, 1024, BMF_32BPP);
    vPM4Synchronize(hw());
    // Both pictures must begin alike, and the comparison counts on the new reference bitmap
    // starting at zero as well.
    std::memset(block(screen_ch()), 0, screen_ch()->cjSize);
    Brush b = Brush::solid(0x00C08040);
    // The second rectangle lies below y = 768, a place that exists in the portrait view alone, so
    // unrotated clipping would lose it.
    Clip c = Clip::complex({{10, 10, 60, 30}, {100, 900, 300, 1000}});
    RECTL rcl = {0, 0, 768, 1024};
    for (const Side& s : {Side{true}, Side{false}}) {
        SURFOBJ* t = s.device ? screen() : ref->so();
        s.blt(t, nullptr, c.get(), rcl, nullptr, b.get(), nullptr, 0xF0F0);
        // The copy picks up the first filled rectangle: moved by (395, 495), {10, 10, 60, 30}
        // arrives at {405, 505, 455, 525}. It thus depends on the fill before it having landed in
        // the right place.
        POINTL at = {5, 5};
        RECTL copy = {400, 500, 600, 620};
        s.blt(t, t, nullptr, copy, &at, nullptr, nullptr, 0xCCCC);
        plat::gdi::Bitmap src(40, 30, BMF_32BPP);
        noise(static_cast<BYTE*>(src.so()->pvScan0), src.so()->lDelta, 40, 30, 4, 1);
        POINTL zero = {0, 0};
        RECTL host = {700, 10, 740, 40};  // from system memory: handed to the engine through the buffer
        s.blt(t, src.so(), nullptr, host, &zero, nullptr, nullptr, 0xCCCC);
    }
    vPM4Synchronize(hw());
    EXPECT_TRUE(desktop_pixels() == bitmap_pixels(ref->so(), 4));
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    ref.reset();
    expect_clean();
}

}  // namespace
}  // namespace gastrel::testing

namespace gastrel::testing {
namespace {

TEST_F(Portrait, DeviceBitmapsAreOffWhileRotated) {
    EXPECT_TRUE(pdev()->flDisable & DIS_ENGINE_PRIMARY);  // set with the rotation bits of the disable flags
    // The size and format would be accepted on an unrotated 32-bit desktop, so the refusal is due
    // to the rotation.
    EXPECT_EQ(DrvCreateDeviceBitmap(device_->dhpdev(), SIZEL{40, 30}, BMF_32BPP), nullptr);
}

// The transforms swap edges so that left stays below right and top below bottom. For vRectRotateB
// the new top is 100 - right and the new bottom 100 - left: {60, 5, 100, 25} gives 0 and 40. For
// vRectRotateA the new left is 100 - bottom = 80 and the new right 100 - top = 100.
TEST(Rotation, RectangleTransforms) {
    struct Case {
        PFN_ROTATERECT pf;
        RECTL in, out;
    } cases[] = {{vRectRotateHalf, {10, 20, 30, 50}, {70, 50, 90, 80}},   // (W - right, H - bottom, W - left, H - top)
                 {vRectRotateB, {60, 5, 100, 25}, {5, 0, 25, 40}},        // touching the right edge: top 0
                 {vRectRotateA, {0, 0, 10, 20}, {80, 0, 100, 10}}};
    for (const Case& k : cases) {
        RECTL r = k.in;
        k.pf(100, 100, &r);
        EXPECT_EQ(r.left, k.out.left);
        EXPECT_EQ(r.top, k.out.top);
        EXPECT_EQ(r.right, k.out.right);
        EXPECT_EQ(r.bottom, k.out.bottom);
    }
}

}  // namespace
}  // namespace gastrel::testing

namespace gastrel::testing {
namespace {

// The dither of a colour: how many of the 64 pixels take each palette entry.
TEST_F(Draw, DitherColorMixesThePaletteColoursAroundTheColour) {
    ASSERT_TRUE(start(640, 480, 8));
    struct Case {
        ULONG rgb;
        // Pairs of palette index and pixel count. The counts of a case add up to 64, so no pixel
        // can take an entry that is not listed.
        std::vector<std::pair<BYTE, int>> counts;
    } cases[] = {
        {0xFFFFFF, {{255, 64}}},
        {0x000000, {{0, 64}}},
        {0x0000FF, {{249, 64}}},                       // pure red: its static colour alone
        {0x808080, {{248, 64}}},                       // mid grey
        {0x000040, {{0, 32}, {1, 32}}},                // half of dark red
        {0xC0C0C0, {{248, 32}, {255, 32}}},            // light grey between grey and white
        {0x3366CC, {{248, 26}, {249, 26}, {251, 12}}}, // four vertices, one of them empty
    };
    const PALETTEENTRY* pal = pdev()->pPal;
    for (const Case& k : cases) {
        BYTE aj[64];
        ASSERT_EQ(DrvDitherColor(device_->dhpdev(), DM_DEFAULT, k.rgb, reinterpret_cast<ULONG*>(aj)), ULONG(DCR_DRIVER));
        for (const auto& [index, count] : k.counts)
            EXPECT_EQ(std::count(aj, aj + 64, index), count) << std::hex << k.rgb << " entry " << int(index);
        // The pixels average out to the colour, channel by channel.
        int sum[3] = {};
        for (BYTE j : aj) sum[0] += pal[j].peRed, sum[1] += pal[j].peGreen, sum[2] += pal[j].peBlue;
        // Red is the lowest byte of the colour, so channel c sits at bit 8 * c. With entry 248 at
        // 0x80 and 255 at 0xFF, light grey averages (32 * 128 + 32 * 255) / 64 = 191 against 192,
        // well within the tolerance of 8.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(sum[c] / 64, static_cast<int>((k.rgb >> (8 * c)) & 0xFF), 8) << std::hex << k.rgb;
    }
    struct Mono {
        ULONG rgb;
        int bits;
    } monos[] = {{0xFFFFFF, 64}, {0x000000, 0}, {0x808080, 32}};
    for (const Mono& k : monos) {
        ULONG aul[8];
        // The buffer starts out dirty on purpose. The 64 pixels fill one byte in each of the eight
        // words and the count below covers whole words, so stale bits left in the padding would
        // raise it.
        std::memset(aul, 0xA5, sizeof aul);
        ASSERT_EQ(DrvDitherColor(device_->dhpdev(), DM_MONOCHROME, k.rgb, aul), ULONG(DCR_DRIVER));
        int bits = 0;
        for (ULONG w : aul) bits += __builtin_popcount(w);
        EXPECT_EQ(bits, k.bits) << std::hex << k.rgb;
    }
}

// A dithered brush goes to the chip as a colour pattern: the chip's pixels are those the engine draws
// with the colour's dither as the pattern of the same call.
TEST_F(Draw, ADitheredBrushPaintsItsDitherThroughTheRing) {
    ASSERT_TRUE(start(640, 480, 8));
    auto reference = std::make_unique<plat::gdi::Bitmap>(640, 480, BMF_8BPP);
    plat::gdi::Bitmap& ref = *reference;
    CH* pch = screen_ch();
    struct Case {
        ULONG rgb;
        RECTL rcl;
        POINTL org;
        ROP4 rop4;
        bool clip;
    } cases[] = {{0x3366CC, {5, 7, 200, 90}, {0, 0}, 0xF0F0, false},
                 {0x00C000, {100, 100, 300, 260}, {3, 6}, 0x5A5A, true},
                 {0xC0C0C0, {0, 300, 640, 480}, {7, 1}, 0xF0F0, true}};
    for (const Case& k : cases) {
        vPM4Synchronize(hw());
        noise(block(pch), pch->lPitch, 640, 480, 1, 4);
        noise(static_cast<BYTE*>(ref.so()->pvScan0), ref.so()->lDelta, 640, 480, 1, 4);
        // In the second case both rectangles meet the target, leaving {100, 100, 150, 140} and
        // {160, 120, 300, 260}; in the third the second one alone does, leaving {160, 300, 640,
        // 400}.
        Clip c = Clip::complex({{0, 0, 150, 140}, {160, 120, 640, 400}});
        Brush dithered = Brush::dithered(screen(), k.rgb);
        POINTL org = k.org;
        chip_.clear_packets(0);
        ASSERT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, k.clip ? c.get() : nullptr, nullptr, const_cast<RECTL*>(&k.rcl), nullptr,
                              nullptr, dithered.get(), &org, k.rop4));
        // One realization has to serve the whole call, also when the clip splits the blit into
        // several paints.
        EXPECT_EQ(dithered.realizations(), 1u);
        BYTE aj[64];
        DrvDitherColor(device_->dhpdev(), DM_DEFAULT, k.rgb, reinterpret_cast<ULONG*>(aj));
        auto paints = drawn(0x9A);
        ASSERT_FALSE(paints.empty());
        const auto& w = paints[0].body;
        // The smallest body is one control dword, 16 dwords for the 64 pattern bytes, one for the
        // origin, and two for a position and size: 20 in all. This also guards the indexing that
        // follows.
        ASSERT_GE(w.size(), 20u);
        EXPECT_EQ(w[0] & 0x800000F0u, 0x800000A0u);  // a colour pattern with its origin
        EXPECT_EQ(std::memcmp(&w[1], aj, 64), 0);
        // For the origin (3, 6) the halves are 8 - 6 = 2 and 8 - 3 = 5, so the dword is 0x0205.
        EXPECT_EQ(w[17], (8 - (static_cast<ULONG>(k.org.y) & 7)) << 8 | (8 - (static_cast<ULONG>(k.org.x) & 7)));
        plat::gdi::Bitmap pat(8, 8, BMF_8BPP);
        for (LONG y = 0; y < 8; ++y) std::memcpy(pat.row(y), aj + 8 * y, 8);
        // The engine is given the dither as an ordinary pattern, so the reference does not depend
        // on how the driver realizes a dithered brush.
        Brush b = Brush::pattern(ref.so(), pat.so());
        ASSERT_TRUE(EngBitBlt(ref.so(), nullptr, nullptr, k.clip ? c.get() : nullptr, nullptr, const_cast<RECTL*>(&k.rcl), nullptr,
                              nullptr, b.get(), &org, k.rop4));
        vPM4Synchronize(hw());
        EXPECT_TRUE(chip_pixels(pch) == bitmap_pixels(ref.so(), 1)) << std::hex << k.rgb;
    }
    EXPECT_TRUE(printed("DrvRealizeBrush - dithered brush"));
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    // The reference is released by hand because it would otherwise live until the end of the test,
    // past the closing check.
    reference.reset();
    expect_clean();
}

// A font's glyph cache (made by the text path) goes with the font: its blocks and the record.
TEST_F(Draw, DestroyingAFontFreesItsGlyphCache) {
    ASSERT_TRUE(start());
    // 0x8000 is bit 15, and a category's counter sits at its bit number plus one.
    constexpr int kGlyphCounter = 1 + 15;  // category 0x8000
    FONTOBJ fo = {};
    DrvDestroyFont(&fo);  // nothing cached
    EXPECT_FALSE(printed("DrvDestroyFont - freeing cached font "));
    auto* pgc = static_cast<GLYPHCACHE*>(DbgEngAllocMem(GLYPH_CATEGORY, FL_ZERO_MEMORY, sizeof(GLYPHCACHE), ALLOC_TAG));
    ASSERT_NE(pgc, nullptr);
    // Blocks form a singly linked list through their first bytes, with new ones pushed at the
    // head. The zeroed record gives the first block a null link, and that ends the chain the
    // driver walks when it frees them.
    for (int i = 0; i < 2; ++i) {
        auto* pj = static_cast<BYTE*>(DbgEngAllocMem(GLYPH_CATEGORY, FL_ZERO_MEMORY, GLYPH_BLOCK, ALLOC_TAG));
        ASSERT_NE(pj, nullptr);
        *reinterpret_cast<BYTE**>(pj) = pgc->pBlocks;
        pgc->pBlocks = pj;
    }
    fo.pvConsumer = pgc;
    // Three allocations were made, the record and two blocks, and each adds its own header to the
    // counter.
    EXPECT_EQ(alAllocCounters[kGlyphCounter], static_cast<LONG>(sizeof(GLYPHCACHE) + 2 * GLYPH_BLOCK + 3 * ALLOC_HEADER));
    reinterpret_cast<FN_DrvDestroyFont*>(driver_.entry(INDEX_DrvDestroyFont))(&fo);
    // The field must be cleared as well as the memory freed, or the font object would keep a
    // dangling pointer to its cache.
    EXPECT_EQ(fo.pvConsumer, nullptr);
    EXPECT_EQ(alAllocCounters[kGlyphCounter], 0);
    EXPECT_TRUE(printed("DrvDestroyFont - freeing cached font "));
    expect_clean();
}

// Calls the engine never makes come through its contract refused or normalised, each on a fresh
// device, with nothing for the chip to fault on.
using EngineContract = DeviceFixture;
TEST_F(EngineContract, RefusesOrNormalisesTheCallsItNeverMakes) {
    plat::testing::send_every_probe(driver_, kDriver, device_, [this] { return start(); }, [this] { return chip_.faults(); });
}

}  // namespace
}  // namespace gastrel::testing
