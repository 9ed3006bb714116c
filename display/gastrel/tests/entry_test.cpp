// The driver entry, the device record's enable from the miniport's answers, and the mode list.
#include "fixture.h"

#include <algorithm>
#include <cstring>

namespace gastrel::testing {
namespace {

using EntryTest = GastrelFixture;

// The byte count decides how much of the block may be written: 4 bytes hold the version, 8 add the
// number of entries and 12 add the table. The block is zeroed for each case, so a field that was
// not filled can be told from one that was.
TEST_F(EntryTest, EnableDriverFillsWhatTheBlockHolds) {
    struct Case {
        ULONG cj;
        bool version, count, table;
    } cases[] = {{4, true, false, false}, {8, true, true, false}, {12, true, true, true}, {16, true, true, true}};
    for (const Case& k : cases) {
        DRVENABLEDATA ded{};
        ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5_01, k.cj, &ded)) << k.cj;
        EXPECT_EQ(ded.iDriverVersion != 0, k.version) << k.cj;
        EXPECT_EQ(ded.c == kGastrelEntries, k.count) << k.cj;
        EXPECT_EQ(ded.pdrvfn != nullptr, k.table) << k.cj;
    }
    // The refusal must not depend on the size: with an engine version that is too low, even a
    // full-sized block gets no table.
    for (ULONG cj : std::initializer_list<ULONG>{0, 2, 4, sizeof(DRVENABLEDATA)}) {
        DRVENABLEDATA ded{};
        EXPECT_FALSE(DrvEnableDriver(0x30000, cj, &ded)) << cj;  // an engine older than the driver
        EXPECT_EQ(ded.pdrvfn, nullptr) << cj;
    }
}

TEST_F(EntryTest, TableHoldsEachEntryOnce) {
    enable_driver();
    for (ULONG index : {INDEX_DrvEnablePDEV, INDEX_DrvEnableSurface, INDEX_DrvAssertMode, INDEX_DrvGetModes, INDEX_DrvBitBlt,
                        INDEX_DrvCopyBits, INDEX_DrvSynchronize, INDEX_DrvCreateDeviceBitmap, INDEX_DrvRealizeBrush,
                        INDEX_DrvDitherColor, INDEX_DrvCompletePDEV, INDEX_DrvResetPDEV, INDEX_DrvIcmSetDeviceGammaRamp,
                        INDEX_DrvDestroyFont, INDEX_DrvDeriveSurface})
        EXPECT_NE(driver_.entry(index), nullptr) << index;
    // The inner loop starts at i + 1, so a pair is compared once and an entry is not compared with
    // itself.
    for (ULONG i = 0; i < kGastrelEntries; ++i)
        for (ULONG j = i + 1; j < kGastrelEntries; ++j) EXPECT_NE(gadrvfn[i].iFunc, gadrvfn[j].iFunc);
}

class DeviceEnableTest : public DeviceFixture {};

TEST_F(DeviceEnableTest, RecordTakesTheMiniportsAnswers) {
    // Only the device record is enabled here, not the surface, so the values below come from the
    // miniport's replies and the requested mode before a screen exists.
    ASSERT_TRUE(device_->enable_pdev(plat::gdi::make_mode(1024, 768, 32)));
    PDEV* p = pdev();
    EXPECT_EQ(p->ulSize, 4720u);
    EXPECT_EQ(p->ulAsicFamily, 9u);
    EXPECT_EQ(p->ulPciDeviceId, 0x5157u);
    EXPECT_EQ(p->ulPageSize, 4096u);
    EXPECT_EQ(p->ulDmaBlockSize, 0x8000u);
    EXPECT_EQ(p->ulCmdBufferLimit, 0x4000u);
    EXPECT_EQ(p->ulWatermark8, 7u);
    EXPECT_TRUE(p->flStatus & STAT_DMA);
    EXPECT_TRUE(p->flStatus & STAT_AGP);
    // The mask is repeated on the right so that both bits must be set; a plain truth test would
    // pass with one of them.
    EXPECT_EQ(p->flDisable & (DIS_RPTR_WRITEBACK | DIS_TS_WRITEBACK), DIS_RPTR_WRITEBACK | DIS_TS_WRITEBACK);
    EXPECT_TRUE(mp_->ring_held(0));
    EXPECT_TRUE(mp_->ring_held(1));
    EXPECT_EQ(p->cjPelSize, 4u);
    EXPECT_EQ(p->iBitmapFormat, static_cast<ULONG>(BMF_32BPP));
    // The hooks for the depth are cut down to the ones this driver lists in GASTREL_HOOKS, so the
    // expectation follows that set when it changes.
    EXPECT_EQ(p->flHooks, 0x3957Bu & GASTREL_HOOKS);
    EXPECT_EQ(p->ulSurfaceAlignMask, 127u);
    EXPECT_NE(p->pvCursorSave, nullptr);
    // A pool must exist before its first word is read, and that word must have its top bit set.
    for (ULONG* pool : p->apPool) EXPECT_TRUE(pool && (pool[0] & 0x80000000));
    EXPECT_EQ(device_->gdiinfo().ulHorzRes, 1024u);
    EXPECT_EQ(device_->devinfo().flGraphicsCaps, 0x29552Cu & ~0x80020u & ~GASTREL_GCAPS_NOT_HOOKED);
}

// The cursor-save address is kept from any reply that holds its word, whatever the status; a reply of a
// few bytes of it is no area, and switching away and back then saves and restores no pointer image.
TEST_F(DeviceEnableTest, ACursorSaveReplyShortOfItsAddressMeansNoSaveArea) {
    for (uint32_t returned : {0u, 1u, 2u, 3u, 4u, 8u}) {
        SCOPED_TRACE(returned);
        // This handler sits between the driver and the miniport model. It forwards the request
        // unchanged but, for this one code, reports no more than the chosen number of returned
        // bytes and leaves the status as it was. Both captures are by value or by pointer to the
        // fixture, so it stays valid for the whole turn.
        plat::gdi::set_miniport(kDriver, [this, returned](ULONG code, void* in, ULONG cb_in, void* out, ULONG cb_out,
                                                          ULONG* ret) {
            uint32_t r = 0;
            uint32_t status = mp_->request(code, in, cb_in, out, cb_out, &r);
            *ret = code == 0x2321AC ? std::min(r, returned) : r;
            return static_cast<DWORD>(status);
        });
        ASSERT_TRUE(start());
        // The address is one 4-byte word, so replies of 4 and 8 bytes keep it while 0 to 3 leave
        // the pointer null.
        EXPECT_EQ(pdev()->pvCursorSave != nullptr, returned >= 4);
        EXPECT_TRUE(device_->assert_mode(false));
        EXPECT_TRUE(device_->assert_mode(true));
        // The surface goes before the device record it belongs to. Closing down in each turn lets
        // the next reply size start from a fresh device and makes the clean check apply to this
        // size alone.
        device_->disable_surface();
        device_->disable_pdev();
        expect_clean();
    }
}

TEST_F(DeviceEnableTest, DerivedFlags) {
    // The configuration supplies chip capabilities and one disable flag; the flags checked below
    // are what the driver works out from them. With info7 at 128 the alignment mask doubles its
    // reach, from 127 in the default setup to 255.
    sim::gastrel::MiniportConfig c;
    c.caps = ASIC_DFB_LOCAL | ASIC_NO_TILING;
    c.disable_flags[0] = DIS_DMA_MAPPING;
    c.info7 = 128;
    fresh(c);
    ASSERT_TRUE(device_->enable_pdev(plat::gdi::make_mode(1024, 768, 32)));
    EXPECT_EQ(pdev()->flDisable & (DIS_DFB_AGP | DIS_CHIPSET_CAPS | DIS_TILING), DIS_DFB_AGP | DIS_CHIPSET_CAPS | DIS_TILING);
    EXPECT_TRUE(pdev()->flDisable2 & DIS2_AGP_CAPS);
    EXPECT_EQ(pdev()->ulSurfaceAlignMask, 255u);
}

TEST_F(DeviceEnableTest, HugeModeRunsWithoutTheRing) {
    sim::gastrel::MiniportConfig c;
    // The mode has to be added to the miniport's list first; a mode it does not offer would be
    // replaced by the miniport's own choice and the width would not be tested.
    c.modes.push_back({9, 16384, 600, 32, 60});
    fresh(c);
    ASSERT_TRUE(device_->enable_pdev(plat::gdi::make_mode(16384, 600, 32)));
    EXPECT_FALSE(pdev()->flStatus & STAT_DMA);
    // DIS_NO_RING_SET is compared as a whole, so every bit in it must be set.
    EXPECT_EQ(pdev()->flDisable & DIS_NO_RING_SET, DIS_NO_RING_SET);
}

TEST_F(DeviceEnableTest, RingOffByTheMiniportLeavesNoBuffer) {
    sim::gastrel::MiniportConfig c;
    c.disable_flags[0] = DIS_RING;
    fresh(c);
    // Verbose output is switched on before the enable because the message is looked for right
    // after it.
    verbose();
    ASSERT_TRUE(device_->enable_pdev(plat::gdi::make_mode(1024, 768, 32)));
    EXPECT_FALSE(mp_->ring_held(0));
    EXPECT_TRUE(printed("DrvEnablePDEV - PDEV has DMA disabled"));
    EXPECT_TRUE(pdev()->flDisable2 & DIS2_NO_DERIVED);
}

TEST_F(DeviceEnableTest, SecondaryRingMissingMarksNoSecondary) {
    // Losing the second ring is not fatal: the enable succeeds and the first ring still gives
    // STAT_DMA. The driver merely records that there is no secondary.
    mp_->fail(0x23215C);
    ASSERT_TRUE(device_->enable_pdev(plat::gdi::make_mode(1024, 768, 32)));
    EXPECT_TRUE(pdev()->flDisable2 & DIS2_NO_SECONDARY);
    EXPECT_TRUE(pdev()->flStatus & STAT_DMA);
}

// Each request listed is one the driver cannot do without. When it fails, the enable must give
// back what it had taken by then, so driver memory is at zero and the first ring is not held. The
// same device object is then used for the next case.
TEST_F(DeviceEnableTest, RefusalsLeaveNothing) {
    struct Case {
        uint32_t code;
        const char* what;
    } cases[] = {{0x232000, "version"}, {0x23210C, "page size"}, {0x232060, "disable flags"},
                 {0x232064, "watermarks"}, {0x232080, "control data"}};
    for (const Case& k : cases) {
        mp_->fail(k.code, sim::miniport::kInvalidParameter, 0, 1);
        EXPECT_FALSE(device_->enable_pdev(plat::gdi::make_mode(1024, 768, 32))) << k.what;
        EXPECT_EQ(lDriverBytes(), 0) << k.what;
        EXPECT_FALSE(mp_->ring_held(0)) << k.what;
    }
    // Null pointers with nonzero sizes must produce a null result, and disabling a null record
    // must be harmless.
    EXPECT_EQ(DrvEnablePDEV(nullptr, nullptr, 0, nullptr, 100, nullptr, sizeof(DEVINFO), nullptr, nullptr, nullptr, kDriver), nullptr);
    DrvDisablePDEV(nullptr);
}

TEST_F(DeviceEnableTest, RefusedModeIsReplacedByTheMiniportsChoice) {
    // The miniport does not offer 1152 by 864, so the enable succeeds with another mode. The mode
    // record is updated to what was really set, and pixel size and hooks must follow that 8-bit
    // mode, not the request.
    ASSERT_TRUE(device_->enable_pdev(plat::gdi::make_mode(1152, 864, 32)));
    EXPECT_EQ(device_->mode().dmPelsWidth, 640u);
    EXPECT_EQ(device_->mode().dmBitsPerPel, 8u);
    EXPECT_EQ(pdev()->cjPelSize, 1u);
    EXPECT_EQ(pdev()->flHooks, 0x957Bu & GASTREL_HOOKS);
}

TEST_F(DeviceEnableTest, ReplacementWithoutAPixelSizeIsRefused) {
    // The fields are index, width, height, depth and rate. These replacements have a depth of 7, a
    // width of zero, and a size whose byte count overflows: 0x10000 * 0x10000 * 4 is 2^34, which
    // is zero in 32 bits.
    struct Case {
        sim::gastrel::Mode own;
    } cases[] = {{{0, 640, 480, 7, 60}}, {{0, 0, 480, 8, 60}}, {{0, 0x10000, 0x10000, 32, 60}}};
    for (const Case& k : cases) {
        sim::gastrel::MiniportConfig c;
        c.own_mode = k.own;
        fresh(c);
        EXPECT_FALSE(device_->enable_pdev(plat::gdi::make_mode(1152, 864, 32))) << k.own.bpp << " " << k.own.width;
        EXPECT_EQ(lDriverBytes(), 0);
    }
}

// The 15-bit mode shares two bytes and BMF_16BPP with the 16-bit one; the red mask, the five green
// bits and DIS2_555 tell them apart. The hook column shows that 24 bits lose 0x8000, and 8 bits
// lose 0x30000, against the other depths.
TEST_F(DeviceEnableTest, DepthTable) {
    struct Case {
        ULONG w, h, bpp, hz;
        ULONG cj, format, red, hooks, dacGreen;
        bool b555;
    } cases[] = {{640, 480, 8, 60, 1, BMF_8BPP, 0, 0x957B, 0, false},
                 {800, 600, 16, 75, 2, BMF_16BPP, 0xF800, 0x3957B, 6, false},
                 {1280, 1024, 15, 60, 2, BMF_16BPP, 0x7C00, 0x3957B, 5, true},
                 {1024, 768, 24, 60, 3, BMF_24BPP, 0xFF0000, 0x3157B, 8, false},
                 {1024, 768, 32, 60, 4, BMF_32BPP, 0xFF0000, 0x3957B, 8, false}};
    for (const Case& k : cases) {
        // A new device per row keeps values from the previous depth out of the record being
        // checked.
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        ASSERT_TRUE(device_->enable_pdev(plat::gdi::make_mode(k.w, k.h, k.bpp, k.hz))) << k.bpp;
        EXPECT_EQ(pdev()->cjPelSize, k.cj) << k.bpp;
        EXPECT_EQ(pdev()->iBitmapFormat, k.format) << k.bpp;
        EXPECT_EQ(pdev()->flRed, k.red) << k.bpp;
        EXPECT_EQ(pdev()->flHooks, k.hooks & GASTREL_HOOKS) << k.bpp;
        EXPECT_EQ(device_->gdiinfo().ulDACGreen, k.dacGreen) << k.bpp;
        EXPECT_EQ((pdev()->flDisable2 & DIS2_555) != 0, k.b555) << k.bpp;
    }
}

// The first watermark yields the block size: 0x9000 comes down to 0x8000, 0x101000 stops at
// 0x80000, and 0x1000 leaves 0. The last one is kept up to 32, but 33 falls to 2 and is not
// clamped to the limit.
TEST_F(DeviceEnableTest, WatermarkLimits) {
    struct Case {
        uint32_t w0, w3, block, mark3;
    } cases[] = {{0x101000, 33, 0x80000, 2}, {0x9000, 32, 0x8000, 32}, {0x1000, 0, 0, 0}};
    for (const Case& k : cases) {
        sim::gastrel::MiniportConfig c;
        c.watermarks[0] = k.w0;
        c.watermarks[3] = k.w3;
        fresh(c);
        ASSERT_TRUE(device_->enable_pdev(plat::gdi::make_mode(1024, 768, 32)));
        EXPECT_EQ(pdev()->ulDmaBlockSize, k.block);
        EXPECT_EQ(pdev()->ulWatermark3, k.mark3);
    }
}

TEST_F(DeviceEnableTest, RotationRefusesEightAndTwentyFourBits) {
    sim::gastrel::MiniportConfig c;
    c.rotation = 1;
    fresh(c);
    EXPECT_FALSE(device_->enable_pdev(plat::gdi::make_mode(1024, 768, 24)));
    EXPECT_FALSE(device_->enable_pdev(plat::gdi::make_mode(640, 480, 8)));
    // The same device is enabled after two refusals, so a refused mode must not leave it unusable.
    ASSERT_TRUE(device_->enable_pdev(plat::gdi::make_mode(1024, 768, 32)));
    EXPECT_EQ(device_->mode().dmPelsWidth, 768u);  // the engine sees the portrait desktop
    EXPECT_EQ(device_->mode().dmPelsHeight, 1024u);
    // The two views differ on purpose: the mode given to the engine has its sides swapped, while
    // rclScreen keeps the landscape width of 1024.
    EXPECT_EQ(pdev()->rclScreen.right, 1024);
}

// The engine calls a hooked drawing routine, and leans on a capability, only through an entry of the
// table: every hook and capability the device offers names an entry the table holds.
TEST_F(DeviceEnableTest, HooksAndCapabilitiesNameEntriesOfTheTable) {
    const std::pair<FLONG, ULONG> hooks[] = {
        {HOOK_BITBLT, INDEX_DrvBitBlt},       {HOOK_STRETCHBLT, INDEX_DrvStretchBlt},         {HOOK_TEXTOUT, INDEX_DrvTextOut},
        {HOOK_PAINT, INDEX_DrvPaint},         {HOOK_STROKEPATH, INDEX_DrvStrokePath},         {HOOK_FILLPATH, INDEX_DrvFillPath},
        {HOOK_LINETO, INDEX_DrvLineTo},       {HOOK_COPYBITS, INDEX_DrvCopyBits},             {HOOK_SYNCHRONIZE, INDEX_DrvSynchronize},
        {HOOK_ALPHABLEND, INDEX_DrvAlphaBlend}, {HOOK_TRANSPARENTBLT, INDEX_DrvTransparentBlt}, {HOOK_GRADIENTFILL, INDEX_DrvGradientFill}};
    const std::pair<FLONG, ULONG> caps[] = {
        {GCAPS_ALTERNATEFILL, INDEX_DrvFillPath}, {GCAPS_WINDINGFILL, INDEX_DrvFillPath},   {GCAPS_COLOR_DITHER, INDEX_DrvDitherColor},
        {GCAPS_MONO_DITHER, INDEX_DrvDitherColor}, {GCAPS_OPAQUERECT, INDEX_DrvTextOut},     {GCAPS_ASYNCMOVE, INDEX_DrvMovePointer},
        {GCAPS_PANNING, INDEX_DrvMovePointer},     {GCAPS_DIRECTDRAW, INDEX_DrvGetDirectDrawInfo}, {GCAPS_PALMANAGED, INDEX_DrvSetPalette},
        {GCAPS_DITHERONREALIZE, INDEX_DrvRealizeBrush}};
    const std::pair<FLONG, ULONG> caps2[] = {{GCAPS2_CHANGEGAMMARAMP, INDEX_DrvIcmSetDeviceGammaRamp},
                                             {GCAPS2_ALPHACURSOR, INDEX_DrvSetPointerShape}};
    for (ULONG bpp : {8u, 16u, 24u, 32u}) {
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        ASSERT_TRUE(device_->enable_pdev(plat::gdi::make_mode(bpp == 8 ? 640 : bpp == 16 ? 800 : 1024, bpp == 8 ? 480 : bpp == 16 ? 600 : 768, bpp,
                                                              bpp == 16 ? 75 : 60))) << bpp;
        FLONG flHooks = pdev()->flHooks, flCaps = device_->devinfo().flGraphicsCaps, flCaps2 = device_->devinfo().flGraphicsCaps2;
        // Each check is an implication: a bit that is clear passes, and a bit that is set needs
        // its entry in the table.
        for (const auto& [bit, index] : hooks) EXPECT_TRUE(!(flHooks & bit) || driver_.entry(index)) << bpp << " hook " << bit;
        for (const auto& [bit, index] : caps) EXPECT_TRUE(!(flCaps & bit) || driver_.entry(index)) << bpp << " caps " << bit;
        for (const auto& [bit, index] : caps2) EXPECT_TRUE(!(flCaps2 & bit) || driver_.entry(index)) << bpp << " caps2 " << bit;
        // Without this a device that offered no hooks at all would satisfy the implications above.
        EXPECT_TRUE(flHooks & HOOK_BITBLT) << bpp;
        // Dithering belongs to the palette depth and the gamma ramp to the others, so exactly one
        // of the two is offered in a mode.
        EXPECT_EQ((flCaps & GCAPS_COLOR_DITHER) != 0, bpp == 8);
        EXPECT_EQ((flCaps2 & GCAPS2_CHANGEGAMMARAMP) != 0, bpp != 8);
    }
}

TEST_F(EntryTest, GetModesSkipsDepthsTheDriverCannotShow) {
    enable_driver();
    // A call without a buffer returns an upper bound: it counts all six modes of the miniport,
    // while the filled list can be shorter. A caller therefore has to use the size returned by the
    // second call.
    ULONG cjAll = DrvGetModes(kDriver, 0, nullptr);
    EXPECT_EQ(cjAll, 6 * sizeof(DEVMODEW));
    std::vector<DEVMODEW> dm(6);
    ULONG cj = DrvGetModes(kDriver, static_cast<ULONG>(dm.size() * sizeof(DEVMODEW)), dm.data());
    ASSERT_EQ(cj, 5 * sizeof(DEVMODEW));  // the 4-bpp mode is left out
    EXPECT_EQ(dm[0].dmDeviceName[0], u'G');
    EXPECT_EQ(dm[0].dmFields, 0x7C0000u);
    EXPECT_EQ(dm[3].dmBitsPerPel, 24u);
    EXPECT_EQ(dm[4].dmBitsPerPel, 15u);
    EXPECT_EQ(lDriverBytes(), 0);
    // When the miniport's mode request fails the result is zero bytes, and the driver's working
    // memory must still be released.
    mp_->fail(0x2320E4);
    EXPECT_EQ(DrvGetModes(kDriver, static_cast<ULONG>(dm.size() * sizeof(DEVMODEW)), dm.data()), 0u);
    EXPECT_EQ(lDriverBytes(), 0);
}

}  // namespace
}  // namespace gastrel::testing
