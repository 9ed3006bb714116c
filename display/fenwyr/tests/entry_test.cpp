// Driver entry, the device record and the mode list.
#include <cstring>

#include "fixture.h"

namespace fenwyr::testing {
namespace {

using Entry = DeviceFixture;

// The answer grows with the buffer. Eight bytes hold the version and the entry count, so the table
// pointer stays null; the full structure receives the pointer as well. Three bytes are too few and
// the call fails, as it does for version 0x20000.
TEST_F(Entry, EnableDriverAnswersByTheSizeItIsGiven) {
    DRVENABLEDATA ded{};
    EXPECT_TRUE(DrvEnableDriver(0x30000, 8, &ded));
    EXPECT_EQ(ded.c, 30u);
    EXPECT_EQ(ded.pdrvfn, nullptr);
    EXPECT_EQ(ded.iDriverVersion, 0x30000u);
    DRVENABLEDATA full{};
    EXPECT_TRUE(DrvEnableDriver(0x30000, sizeof full, &full));
    EXPECT_EQ(full.pdrvfn, gadrvfn);
    DRVENABLEDATA old{};
    EXPECT_FALSE(DrvEnableDriver(0x20000, sizeof old, &old));
    EXPECT_FALSE(DrvEnableDriver(0x30000, 3, &old));
}

TEST_F(Entry, TableHoldsTheThirtyEntriesInOrder) {
    // Position counts as well as presence: slot 6 must hold index 30, so the table is not sorted
    // by function index.
    const ULONG expected[30] = {0,  1,  2,  3,  4,  5,  30, 29, 13, 22, 41, 19, 18, 23, 7,
                                14, 15, 31, 17, 12, 10, 11, 20, 43, 38, 59, 60, 61, 24, 67};
    for (ULONG i = 0; i < 30; ++i) EXPECT_EQ(gadrvfn[i].iFunc, expected[i]) << i;
}

TEST_F(Entry, ModeListHoldsOnlyUsableModes) {
    // A null buffer asks for the size. The answer is an upper bound that counts rejected modes
    // too, so the second call reports fewer bytes than it was offered, here 5 * 220 = 1100.
    ULONG cj = DrvGetModes(kDriver, 0, nullptr);
    EXPECT_EQ(cj, 220u * mp_.config().modes.size());  // every entry, usable or not
    std::vector<DEVMODEW> dm(cj / sizeof(DEVMODEW));
    ULONG written = DrvGetModes(kDriver, cj, dm.data());
    ASSERT_EQ(written, 5u * 220);  // no 24 bpp, 4 bpp, two-plane or text mode
    EXPECT_EQ(dm[0].dmPelsWidth, 640u);
    EXPECT_EQ(dm[0].dmBitsPerPel, 8u);
    EXPECT_EQ(dm[4].dmDisplayFrequency, 43u);
    EXPECT_EQ(dm[0].dmFields, 0x7C0000u);
    EXPECT_EQ(dm[0].dmSize, 220u);
    EXPECT_EQ(dm[0].dmSpecVersion, 0x401u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(dm[0].dmDeviceName)), u"VANTREL");
}

TEST_F(Entry, ModeListIntoTooSmallABufferClearsItAndWritesNothing) {
    // One byte less than a single 220-byte record. The 0xEE fill makes the clearing visible.
    std::vector<BYTE> buffer(219, 0xEE);
    EXPECT_EQ(DrvGetModes(kDriver, 219, reinterpret_cast<DEVMODEW*>(buffer.data())), 0u);
    for (BYTE b : buffer) ASSERT_EQ(b, 0);
}

TEST_F(Entry, ModeListFailsWhenTheMiniportFailsOrAnswersNonsense) {
    mp_.fail(IOCTL_VIDEO_QUERY_AVAIL_MODES, sim::fenwyr::kInvalidParameter, 0, 1);
    EXPECT_EQ(DrvGetModes(kDriver, 0, nullptr), 0u);
    mp_.config().mode_entry_bytes = 40;  // shorter than a mode record
    EXPECT_EQ(DrvGetModes(kDriver, 0, nullptr), 0u);
    mp_.config().mode_entry_bytes = 200000;  // nine of them: a list no miniport hands out
    EXPECT_EQ(DrvGetModes(kDriver, 0, nullptr), 0u);
    // Whatever the three failed calls allocated for the miniport's answer must have been given
    // back.
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 0u);
}

TEST_F(Entry, EnablePdevChoosesTheRequestedModeAndFillsTheBlocks) {
    ASSERT_TRUE(enable_pdev(1024, 768, 16));
    PDEV* p = pdev();
    EXPECT_EQ(p->ulMode, 3u);
    EXPECT_EQ(p->cjPel, 2);
    EXPECT_EQ(p->iBitmapFormat, static_cast<ULONG>(BMF_16BPP));
    EXPECT_EQ(p->ulWhite, 0xFFFFu);
    EXPECT_EQ(p->bTiled, 1u);
    EXPECT_EQ(p->flHooks, 0x1579u);
    EXPECT_EQ(p->ulModeKind, 5u);
    EXPECT_EQ(p->cBurst, 8u);
    EXPECT_EQ(p->bContinue, 1u);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(p) % 8, 0u);
    // The driver points at the miniport's own block and keeps no copy, so a switch set there is
    // seen by both.
    EXPECT_EQ(p->pShared, reinterpret_cast<SHAREDBLOCK*>(mp_.shared_block()));
    const GDIINFO& g = device_->gdiinfo();
    EXPECT_EQ(g.ulVersion, 0x500Du);
    EXPECT_EQ(g.ulHorzRes, 1024u);
    EXPECT_EQ(g.ulNumColors, 0xFFFFFFFFu);
    EXPECT_EQ(g.ulNumPalReg, 0u);
    EXPECT_EQ(g.ulHTOutputFormat, static_cast<ULONG>(HT_FORMAT_16BPP));
    EXPECT_EQ(g.ulHTPatternSize, 3u);
    EXPECT_EQ(g.ulPrimaryOrder, 4u);
    EXPECT_EQ(g.flHTFlags, 4u);
    const DEVINFO& d = device_->devinfo();
    // This works out to 0x21150C: 0x10000 is added to the base value, then 0x80000 and 0x20 are
    // taken away.
    EXPECT_EQ(d.flGraphicsCaps, (0x28152Cu | 0x10000) & ~(0x80000u | 0x20));
    EXPECT_EQ(d.iDitherFormat, static_cast<ULONG>(BMF_16BPP));
    EXPECT_NE(d.hpalDefault, nullptr);
}

TEST_F(Entry, EightBitModeIsIndexedAndLinear) {
    ASSERT_TRUE(enable_pdev(640, 480, 8));
    EXPECT_EQ(pdev()->cPaletteShift, 0u);
    EXPECT_EQ(pdev()->bTiled, 0u);
    EXPECT_EQ(device_->gdiinfo().ulNumColors, 20u);
    EXPECT_EQ(device_->devinfo().flGraphicsCaps & GCAPS_HALFTONE, 0u);
}

TEST_F(Entry, SlowRefreshModesAreLinear) {
    // The fourth argument is the refresh rate. At 43 the screen is linear, unlike the tiled
    // 1024x768 at 16 bpp above.
    ASSERT_TRUE(enable_pdev(1024, 768, 32, 43));
    EXPECT_EQ(pdev()->bTiled, 0u);
}

TEST_F(Entry, AllZeroRequestTakesTheFirstUsableMode) {
    ASSERT_TRUE(enable_pdev(0, 0, 0, 0));
    EXPECT_EQ(pdev()->ulMode, 1u);
}

TEST_F(Entry, UnlistedModesAreRefused) {
    EXPECT_FALSE(enable_pdev(1024, 768, 24));
    EXPECT_FALSE(enable_pdev(640, 480, 4));
    EXPECT_FALSE(enable_pdev(800, 600, 32));  // two planes
    EXPECT_FALSE(enable_pdev(1280, 1024, 32));
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 0u);
}

TEST_F(Entry, DeviceSevenF09WithRevision10ADoesNotContinueStrips) {
    // Both values are set before the enable, which takes its burst size and strip handling from
    // them. The default device above gets a burst of 8 and continues its strips.
    mp_.config().device_id = DEVICE_7F09;
    mp_.config().revision = 0x10A;
    ASSERT_TRUE(enable_pdev());
    EXPECT_EQ(pdev()->cBurst, 16u);
    EXPECT_EQ(pdev()->bContinue, 0u);
}

TEST_F(Entry, ColourAdjustmentIsPackedOnlyWhenItDiffersFromTheDefaults) {
    ASSERT_TRUE(enable_pdev());
    EXPECT_EQ(pdev()->ulColorAdjust, 0u);
    device_->disable_pdev();
    // The low half becomes 0x9F80: contrast 31 in bits 8 to 12, brightness 128 below it, and
    // 0x8000 to mark the half as changed. The high half is 0x8F00, sine 15 with its own mark in
    // bit 31. Together they give 0x8F009F80.
    mp_.config().color_defaults = {750, 20000, 90, 20000};
    ASSERT_TRUE(enable_pdev());
    // Contrast 20000 is code 31; saturation 20000 is 15, at 90 degrees all sine.
    EXPECT_EQ(pdev()->ulColorAdjust, ((31u << 8 | 128) & 0x1FFF) | 0x8000 | (15u << 24) | 0x80000000);
}

TEST_F(Entry, PlatformRuleTurnsFourBitsIntoSixteenAtSixty) {
    mp_.config().platform = PLATFORM_2000;
    mp_.config().platform_flag = 1;
    // Without the platform and flag set above, a 4 bpp request is refused, as 640x480 is in the
    // unlisted modes test.
    DEVMODEW dm = plat::gdi::make_mode(1024, 768, 4, 75);
    ASSERT_TRUE(device_->enable_pdev(dm));
    EXPECT_EQ(pdev()->cBitsPerPel, 16);
    EXPECT_EQ(pdev()->ulFrequency, 60u);
}

// Each request of the enable fails it, and nothing stays allocated.
TEST_F(Entry, EveryFailedRequestFailsTheEnableCleanly) {
    for (uint32_t code : {0x23207Cu, 0x232018u, 0x2327ECu, 0x23206Cu, 0x232000u,
                          static_cast<uint32_t>(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES)}) {
        // The armed failure has to be used up by the enable that follows, or it would spoil the
        // next round of the loop.
        mp_.fail(code, sim::fenwyr::kInvalidParameter, 0, 1);
        EXPECT_FALSE(enable_pdev()) << std::hex << code;
        EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 0u) << std::hex << code;
        EXPECT_EQ(plat::gdi::live_palettes(), 0u);
    }
    mp_.short_answer(0x232018, 100);  // a configuration block cut short
    EXPECT_FALSE(enable_pdev());
    plat::gdi::fail_call("EngCreatePalette");
    EXPECT_FALSE(enable_pdev());
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 0u);
    // The last enable succeeds, which shows that the failures before it left nothing behind that
    // blocks a later one.
    EXPECT_TRUE(enable_pdev());
}

TEST_F(Entry, MemoryLayoutKeepsTheTopOfMemory) {
    ASSERT_TRUE(enable_pdev());
    PDEV* p = pdev();
    // With 8 MiB, m is 0x7FF000. Rounding m + 1 down to 512 KiB gives 0x780000, and taking off
    // another 0x80000 puts top at 0x700000. Usable memory is then 0x6FFFFF, and the offscreen
    // limit 0x6FF800 after the 1 KiB step and rounding.
    ULONG m = (8u << 20) - 4096;
    ULONG top = ((m + 1) & ~0x7FFFFu) - 0x80000;
    EXPECT_EQ(p->ulTopReserve, top);
    EXPECT_EQ(p->cjUsableMemory, top - 1);
    EXPECT_EQ(p->cjOffscreenLimit, (top - 1 - 1024) & ~1023u);
    EXPECT_EQ(p->ulCopySize, 0x1E060u);
    EXPECT_EQ(p->ulMiniportInfo1, 0x40u);
}

TEST_F(Entry, ReservedTopBlockTakesOneHundredTwentyEightKilobytes) {
    mp_.config().config_flags = 0x4;
    ASSERT_TRUE(enable_pdev());
    // Here m is the usable size from the layout test, 0x6FFFFF. The block starts at 0x6FFFF8 after
    // rounding down to 8 bytes, and usable memory shrinks to 0x6DFFF7, which is 0x20000 and one
    // more below it.
    ULONG m = ((((8u << 20) - 4096 + 1) & ~0x7FFFFu) - 0x80000) - 1;
    EXPECT_EQ(pdev()->ulTopBlock, m & ~7u);
    EXPECT_EQ(pdev()->cjUsableMemory, (m & ~7u) - 0x20001);
}

// Reserves the configuration block claims beyond the video memory leave no layout: the enable
// fails cleanly instead of laying the screen out past the memory.
TEST_F(Entry, ReservesLargerThanTheMemoryFailTheEnable) {
    struct Case {
        uint32_t family, reserve_a, reserve_b;
    };
    // The first reserve is larger than the memory by itself. The second pair adds up to zero in 32
    // bits, so a test of the wrapped sum would let it through. In the third the first reserve
    // already takes all 8 MiB.
    for (Case c : {Case{0x7F07, 0, 9u << 20}, Case{0x7F07, 0x80000000, 0x80000000}, Case{0x7F07, 8u << 20, 0x200000}}) {
        mp_.config().family_id = c.family;
        mp_.config().reserve_a = c.reserve_a;
        mp_.config().reserve_b = c.reserve_b;
        EXPECT_FALSE(enable_pdev()) << std::hex << c.reserve_a << " " << c.reserve_b;
        EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 0u);
    }
}

}  // namespace
}  // namespace fenwyr::testing
