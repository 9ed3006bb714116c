// DirectDraw's enable: the HAL information by mode, the callback tables, the non-local heap size, the
// memory report, the streams engine at surface enable and around full-screen switches, and the
// bandwidth test that decides whether an overlay fits the mode.
#include "ddraw_fixture.h"
#include "fenwyr/d3d/d3d.h"

namespace fenwyr::testing {
namespace {

using DDEnable = DirectDrawFixture;

// One mode to start and the HAL values expected of it. The linear row spells out its pitch, 640
// pixels of one byte each, while the tiled rows leave it 0 because their stride is read from the
// running device and not fixed by the mode's width alone.
struct HalCase {
    const char* name;
    ULONG width, height, bpp;
    LONG pitch;  // 0: the tiled stride
    DWORD align, flags, bits;
};

class HalTable : public DirectDrawFixture, public ::testing::WithParamInterface<HalCase> {};

TEST_P(HalTable, DescribesThePrimaryByMode) {
    const HalCase& c = GetParam();
    // Flags of 0 leave both the streams engine and the overlay out, which is what makes the empty
    // FourCC list at the end of the test the right answer.
    mp_.config() = overlay_config(0);
    ASSERT_TRUE(start_dd(c.width, c.height, c.bpp));
    const DD_HALINFO& h = dd_->halinfo();
    // A literal and not sizeof, so a change to the structure's layout fails here even when the
    // driver and the test are built with the same declaration.
    EXPECT_EQ(h.dwSize, 416u);
    EXPECT_EQ(h.vmiData.lDisplayPitch, c.pitch ? c.pitch : static_cast<LONG>(pdev()->ulTiledStride));
    EXPECT_EQ(h.vmiData.dwOffscreenAlign, c.align);
    EXPECT_EQ(h.vmiData.ddpfDisplay.dwFlags, c.flags);
    EXPECT_EQ(h.vmiData.ddpfDisplay.dwRGBBitCount, c.bits);
    EXPECT_EQ(h.vmiData.dwDisplayWidth, c.width);
    // The total reported is the size of the device's own heap, so it follows the mode and is not a
    // constant of the table.
    EXPECT_EQ(h.ddCaps.dwVidMemTotal, pdev()->cjHeapTotal);
    EXPECT_EQ(dd_->fourcc().size(), 0u);  // no overlay in these modes
}

INSTANTIATE_TEST_SUITE_P(Modes, HalTable,
                         ::testing::Values(HalCase{"linear_8_bpp", 640, 480, 8, 640, 32, DDPF_RGB | DDPF_PALETTEINDEXED8, 8},
                                           HalCase{"tiled_16_bpp", 1024, 768, 16, 0, 128, DDPF_RGB, 16},
                                           HalCase{"tiled_32_bpp", 1024, 768, 32, 0, 128, DDPF_RGB, 32}),
                         CaseName());

TEST_F(DDEnable, AnnouncesTheDirect3DDeviceAndItsBlocks) {
    ASSERT_TRUE(start_dd());
    // A precondition for the rest of the test: the Direct3D caps, pointers and flags below are
    // only expected when flWindows is non-zero.
    ASSERT_NE(pdev()->flWindows, 0u);  // the Direct3D additions were made
    const DD_HALINFO& h = dd_->halinfo();
    EXPECT_TRUE(h.ddCaps.dwCaps & DDCAPS_3D);
    EXPECT_TRUE(h.ddCaps.dwCaps & DDCAPS_BLTDEPTHFILL);
    // The mask is compared with itself, so all four bits must be set; a plain truth test of the
    // masked value would pass with any one of them.
    EXPECT_EQ(h.ddCaps.ddsCaps.dwCaps & (DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER | DDSCAPS_MIPMAP),
              DWORD{DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER | DDSCAPS_MIPMAP});
    EXPECT_EQ(h.ddCaps.dwZBufferBitDepths, DWORD{DDBD_16 | DDBD_32});
    // The same two pointers are fetched straight from the Direct3D side, so the checks below prove
    // that DirectDraw passes on those very blocks and not copies of them.
    LPVOID global = nullptr, callbacks = nullptr;
    ASSERT_TRUE(bD3DGetHalInfo(&global, &callbacks, pdev()));
    EXPECT_EQ(h.lpD3DGlobalDriverData, global);
    EXPECT_EQ(h.lpD3DHALCallbacks, callbacks);
    EXPECT_NE(h.GetDriverInfo, nullptr);
    EXPECT_EQ(h.dwFlags & (DDHALINFO_GETDRIVERINFOSET | DDHALINFO_GETDRIVERINFO2),
              DWORD{DDHALINFO_GETDRIVERINFOSET | DDHALINFO_GETDRIVERINFO2});
    // The device keeps its own copy of what it told the runtime. The comparison covers every byte
    // of the structure, reserved fields and padding included.
    EXPECT_EQ(std::memcmp(&pdev()->halInfo, &h, sizeof h), 0);
    // The flag word tells the runtime which entries of the callback table it may call, so adding
    // or dropping a callback in the driver has to change this literal too.
    EXPECT_EQ(dd_->callbacks().dwFlags, 0x800000B2u);
    // The runtime reaches the device through the HAL information alone.
    EXPECT_TRUE(dd_->d3d_info());
    // The motion-compensation table is answered empty.
    plat::dx::InfoAnswer mc = dd_->driver_info(GUID_MotionCompCallbacks, 48);
    EXPECT_EQ(mc.actual, 0u);
}

TEST_F(DDEnable, TheOverlayAddsItsCapsAndTheOneFourCC) {
    mp_.config() = overlay_config();
    ASSERT_TRUE(start_dd());
    const DD_HALINFO& h = dd_->halinfo();
    ASSERT_EQ(dd_->fourcc().size(), 1u);
    EXPECT_EQ(dd_->fourcc()[0], MAKEFOURCC('Y', 'U', 'Y', '2'));
    EXPECT_TRUE(h.ddCaps.dwCaps & DDCAPS_OVERLAY);
    EXPECT_EQ(h.ddCaps.dwMaxVisibleOverlays, 1u);
    // DirectDraw gives stretch factors in thousandths: 33 lets an overlay shrink to about a
    // thirtieth of its source, and 1024000 lets it grow 1024 times.
    EXPECT_EQ(h.ddCaps.dwMinOverlayStretch, 33u);
    EXPECT_EQ(h.ddCaps.dwMaxOverlayStretch, 1024000u);
    EXPECT_TRUE(h.ddCaps.ddsCaps.dwCaps & DDSCAPS_OVERLAY);
    // Both bits must be up before the disable below, otherwise the check that STAT_DD_KEEP went
    // away would prove nothing.
    EXPECT_EQ(pdev()->flStatus & (STAT_DD_ENABLED | STAT_DD_KEEP), DWORD{STAT_DD_ENABLED | STAT_DD_KEEP});
    dd_->disable();
    EXPECT_FALSE(pdev()->flStatus & STAT_DD_KEEP);
}

TEST_F(DDEnable, FourCCBlitsFromTheConfigurationDropTheSourceKey) {
    // Only the flag is changed here and the fixture's other settings stay, so the differences in
    // the key caps come from this one switch.
    mp_.config().config_flags = CFG_FOURCC_BLT;
    ASSERT_TRUE(start_dd());
    const DD_HALINFO& h = dd_->halinfo();
    EXPECT_TRUE(h.ddCaps.dwCaps & DDCAPS_BLTSTRETCH);
    // The two key caps trade places: with FourCC blits on, a source key is offered for YUV blits
    // and no longer for ordinary ones.
    EXPECT_FALSE(h.ddCaps.dwCKeyCaps & DDCKEYCAPS_SRCBLT);
    EXPECT_TRUE(h.ddCaps.dwCKeyCaps & DDCKEYCAPS_SRCBLTYUV);
}

TEST_F(DDEnable, WithoutDirectDrawTheInformationIsRefusedAfterTheSlotsAreReset) {
    // start() brings up the display device without DirectDraw, so the test can take away
    // STAT_DD_POSSIBLE before a runtime asks for the information for the first time.
    ASSERT_TRUE(start());
    pdev()->flStatus &= ~STAT_DD_POSSIBLE;
    // 0x3E has bit 0 clear and bits 1 to 5 set. The 1 expected afterwards therefore can't be left
    // over from this value: the slots were really written again, although the call itself is
    // refused.
    pdev()->pShared->flInUse = 0x3E;
    plat::dx::Runtime dd(*device_);
    EXPECT_FALSE(dd.get_info());
    EXPECT_EQ(pdev()->pShared->flInUse, 1u);
    EXPECT_EQ(pdev()->pShared->flLockFree, 0xEu);
    EXPECT_EQ(pdev()->pShared->flCopyFree, pdev()->flWindows);
}

TEST_F(DDEnable, TheNonLocalHeapIsMeasuredOnceAndGivenBack) {
    // 0x2000 pages of 4 KB are 32 MB. The size is set before the start because the device measures
    // the heap while DirectDraw is being enabled.
    mp_.config().nonlocal_pages = 0x2000;
    ASSERT_TRUE(start_dd());
    EXPECT_EQ(pdev()->cNonLocalPages, 0x2000u);
    // No block may stay allocated once the size is known, or the memory would be missing for the
    // textures created later.
    EXPECT_EQ(mp_.nonlocal_blocks(), 0u);
}

TEST_F(DDEnable, AFailedHeapRequestLeavesNoNonLocalMemory) {
    // The failure is armed before the start, and the start must still succeed: a machine without
    // non-local memory keeps a working DirectDraw with a page count of 0.
    mp_.fail(PRIVATE_IOCTL(0x970));
    ASSERT_TRUE(start_dd());
    EXPECT_EQ(pdev()->cNonLocalPages, 0u);
    DD_GETAVAILDRIVERMEMORYDATA m{};
    m.lpDD = dd_->directdraw();
    m.DDSCaps.dwCaps = DDSCAPS_NONLOCALVIDMEM;
    EXPECT_EQ(GetAvailDriverMemory(&m), DWORD{DDHAL_DRIVER_HANDLED});
    // The request began at zero, so a zero total means that nothing was added, and the call still
    // answers as handled.
    EXPECT_EQ(m.dwTotal, 0u);
}

// A set of caps to ask about and the kinds of memory that must be counted for it. The expected
// byte counts are worked out in the test from the two booleans.
struct MemoryCase {
    const char* name;
    DWORD caps;
    bool local, nonlocal;
    // Driver flags for the configuration. The default lets the rows that don't need a switch leave
    // the field out.
    uint32_t flags = 0;
};

class MemoryTable : public DirectDrawFixture, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(MemoryTable, CountsTheKindsTheCapsName) {
    const MemoryCase& c = GetParam();
    mp_.config() = overlay_config(c.flags);
    // 0x100 pages of 4096 bytes add 1,048,576 bytes to a row that counts non-local memory.
    mp_.config().nonlocal_pages = 0x100;
    ASSERT_TRUE(start_dd());
    DD_GETAVAILDRIVERMEMORYDATA m{};
    m.lpDD = dd_->directdraw();
    m.DDSCaps.dwCaps = c.caps;
    m.dwTotal = 7;  // the answer adds to what the request holds
    ASSERT_EQ(GetAvailDriverMemory(&m), DWORD{DDHAL_DRIVER_HANDLED});
    EXPECT_EQ(m.ddRVal, DD_OK);
    // With the seed of 7, a non-local row expects 7 + 1,048,576 = 1,048,583 and a local one 7 plus
    // the baseline. Rows that count both add the two kinds together.
    DWORD total = 7 + (c.local ? pdev()->cjLocalBaseline : 0) + (c.nonlocal ? 0x100u * 4096 : 0);
    EXPECT_EQ(m.dwTotal, total);
    // dwFree started at zero, so there is no seed in this sum. Nothing has been taken from
    // non-local memory yet, hence its free and total parts are equal.
    EXPECT_EQ(m.dwFree, (c.local ? ulFreeLocalBytes(pdev()) : 0) + (c.nonlocal ? 0x100u * 4096 : 0));
}

// Textures and bare video memory count both kinds, a plain offscreen surface only the local one.
// Naming a kind in the caps narrows the answer to it, and DRV_NO_NONLOCAL takes non-local memory
// out even for a texture.
INSTANTIATE_TEST_SUITE_P(
    Caps, MemoryTable,
    ::testing::Values(MemoryCase{"texture", DDSCAPS_TEXTURE, true, true},
                      MemoryCase{"texture_in_video_memory", DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, true, true},
                      MemoryCase{"video_memory", DDSCAPS_VIDEOMEMORY, true, true},
                      MemoryCase{"offscreen_plain", DDSCAPS_OFFSCREENPLAIN, true, false},
                      MemoryCase{"local_texture", DDSCAPS_TEXTURE | DDSCAPS_LOCALVIDMEM, true, false},
                      MemoryCase{"non_local", DDSCAPS_NONLOCALVIDMEM, false, true},
                      MemoryCase{"texture_without_non_local", DDSCAPS_TEXTURE, true, false, DRV_NO_NONLOCAL}),
    CaseName());

TEST_F(DDEnable, FreeLocalBytesLeaveOutPermanentAndSmallNodes) {
    ASSERT_TRUE(start_dd());
    // The count is read again around each allocation, so every check looks at the effect of one
    // node and not at a running sum.
    ULONG before = ulFreeLocalBytes(pdev());
    DDPIXELFORMAT pf = rgb_format(32, 0xFF0000, 0xFF00, 0xFF);
    plat::dx::Surface* s = make(DDSCAPS_OFFSCREENPLAIN, 128, 128, &pf);
    ASSERT_NE(s, nullptr);
    ULONG after = ulFreeLocalBytes(pdev());
    // The drop is compared with the node's own size and not with 128 x 128 x 4, because the heap
    // may round the request up.
    EXPECT_EQ(before - after, priv(s)->pnode->cjSize);  // a permanent node leaves the count
    // Calling the allocator directly gives an evictable node, which the surface made above is not.
    ASSERT_NE(pOffscreenAlloc(pdev(), 1024, 1, 1, pdev()->pjFrameBuffer, 0, 0, FALSE), nullptr);
    EXPECT_EQ(after - ulFreeLocalBytes(pdev()), 1024u);  // an evictable node under 2 KB is left out
    after = ulFreeLocalBytes(pdev());
    ASSERT_NE(pOffscreenAlloc(pdev(), 4096, 1, 1, pdev()->pjFrameBuffer, 0, 0, FALSE), nullptr);
    // Evictable memory can be reclaimed on demand, so 4096 bytes in such a node are still reported
    // as free.
    EXPECT_EQ(ulFreeLocalBytes(pdev()), after);  // a larger evictable node still counts
}

// ---- the streams engine

TEST_F(DDEnable, An8BitModeSwitchesTheStreamsEngineOnAtSurfaceEnable) {
    mp_.config() = overlay_config();
    // Only the display surface is enabled here, without DirectDraw, so the engine has to come on
    // from the surface enable itself.
    ASSERT_TRUE(start(640, 480, 8));
    EXPECT_EQ(pdev()->jStreamsAuto, 1);
    EXPECT_TRUE(pdev()->flStatus & STAT_STREAMS);
    // Both bits of the mask must be set, which is why the masked value is compared with 0x0C and
    // not just tested for non-zero.
    EXPECT_EQ(chip_.crtc(0x67) & 0x0C, 0x0C);
    EXPECT_EQ(chip_.engine_register(0xBB), STREAMS_DEFAULT_BB);
    EXPECT_EQ(chip_.engine_register(0xA0), 0u);  // the 8-bit primary format
    // The width goes in the upper half less one and the height in the lower half as it is: 640 x
    // 480 gives 639 and 480.
    EXPECT_EQ(chip_.engine_register(0xBD), (639u << 16) | 480);
}

TEST_F(DDEnable, The32BitPrimaryStreamTakesItsFormatAndStride) {
    mp_.config() = overlay_config();
    ASSERT_TRUE(start(1024, 768, 32));
    ASSERT_TRUE(pdev()->flStatus & STAT_STREAMS);  // the register 0xBB default makes it automatic
    EXPECT_EQ(chip_.engine_register(0xA0), 0x7000000u);
    ULONG p = static_cast<ULONG>(pdev()->lDelta);
    // The stride is packed twice, shifted up by 17 and again in the low 13 bits, under two fixed
    // top bits. A stride of 4096 would give 0x20000000 | 0x1000 | 0xC0000000 = 0xE0001000.
    EXPECT_EQ(chip_.engine_register(0xB2), (((p << 17) & 0x3FFFE000) | (p & 0x1FFF)) | 0xC0000000);
    // The size of the frame in units of 8 bytes: 768 x 4096 / 8 = 393,216, or 0x60000, which fits
    // the 22-bit mask.
    EXPECT_EQ(chip_.engine_register(0xC7), (768u * 1024 * 4 / 8) & 0x3FFFFF);
}

TEST_F(DDEnable, The1600By1200By32ModeKeepsTheEngineOff) {
    mp_.config() = overlay_config();
    mp_.config().memory_clock = 150;  // no bandwidth row refuses it
    ASSERT_TRUE(start(1024, 768, 32));
    // The engine has to be automatic in the smaller mode first, so that the 0 below is the work of
    // the second set-up.
    ASSERT_EQ(pdev()->jStreamsAuto, 1);
    pdev()->cxScreen = 1600, pdev()->cyScreen = 1200;  // the set-up as a 1600 x 1200 x 32 mode runs it
    ASSERT_TRUE(bInitDirectDrawHw(pdev()));
    EXPECT_EQ(pdev()->jStreamsAuto, 0);
    // The real mode's size goes back in, so that the fixture's teardown runs with the size the
    // device was started in.
    pdev()->cxScreen = 1024, pdev()->cyScreen = 768;
}

TEST_F(DDEnable, WithoutTheOverlayTheEngineNeverStarts) {
    ASSERT_TRUE(start(640, 480, 8));
    EXPECT_FALSE(pdev()->flStatus & STAT_STREAMS);
    EXPECT_EQ(chip_.crtc(0x67) & 0x0C, 0);
}

TEST_F(DDEnable, AFullScreenSwitchBlanksAndStopsTheEngineAndTheReturnRestartsIt) {
    mp_.config() = overlay_config();
    ASSERT_TRUE(start(640, 480, 8));
    chip_.clear_commands();
    // FALSE gives the display up to a full-screen session. The engine must be off by then, since
    // the session expects the plain display path.
    vDdAssertMode(pdev(), FALSE);
    EXPECT_FALSE(pdev()->flStatus & STAT_STREAMS);
    EXPECT_EQ(chip_.crtc(0x67) & 0x0C, 0);
    // Bit 5 of sequencer register 1 is the VGA screen-off bit, so the picture is blanked while the
    // streams are taken down.
    EXPECT_TRUE(chip_.seq(0x01) & 0x20);
    EXPECT_EQ(chip_.engine_register(0xBB), 0u);
    vDdAssertMode(pdev(), TRUE);  // through the auto-enable byte
    EXPECT_TRUE(pdev()->flStatus & STAT_STREAMS);
    EXPECT_EQ(chip_.crtc(0x67) & 0x0C, 0x0C);
}

TEST_F(DDEnable, PanelStreamsOnlyRestoreTheSyncTimingWhenDisabled) {
    mp_.config() = overlay_config(kStreamsAndOverlay | DRV_PANEL_STREAMS);
    ASSERT_TRUE(start(640, 480, 8));
    ASSERT_TRUE(pdev()->flStatus & STAT_STREAMS);
    // With DRV_PANEL_STREAMS set, the call leaves the engine running and the screen lit, in
    // contrast to the full-screen switch of the test before.
    vDisableStreams(pdev(), TRUE);
    EXPECT_TRUE(pdev()->flStatus & STAT_STREAMS);
    EXPECT_EQ(chip_.crtc(0x67) & 0x0C, 0x0C);
    EXPECT_FALSE(chip_.seq(0x01) & 0x20);
}

TEST_F(DDEnable, APanelMachineMovesItsSyncTimingOnceAndPutsItBack) {
    mp_.config() = overlay_config();
    mp_.config().outputs = 0x2;
    mp_.config().panel_size[0] = 1024, mp_.config().panel_size[1] = 768;
    mp_.config().subsystem_vendor = 0x10CF;
    mp_.config().memory_clock = 150;
    ASSERT_TRUE(start(1024, 768, 16));
    PDEV* p = pdev();
    // The sync timing is moved as part of enabling the streams, so the engine is started by hand
    // if the surface enable did not do it.
    if (!(p->flStatus & STAT_STREAMS)) vEnableStreams(p);
    ASSERT_TRUE(p->bSyncAdjusted);
    // The count is spread over three registers: bits 9 and 10 come from 0x67, bit 8 from 0x66 and
    // the low byte from 0x61. A count of 0x305 reads as 4, 2 and 5 in those fields.
    ULONG n = ((chip_.seq(0x67) & 0xCu) << 7) | ((chip_.seq(0x66) & 2u) << 7) | chip_.seq(0x61);
    EXPECT_EQ(n, p->ulSyncCount + 2);
    // bSyncAdjusted guards the move. Without it a second call would add another 2, and the restore
    // would no longer match what was done.
    vAdjustPanelSyncTiming(p);  // never twice
    EXPECT_EQ(((chip_.seq(0x67) & 0xCu) << 7) | ((chip_.seq(0x66) & 2u) << 7) | chip_.seq(0x61), n);
    vRestorePanelSyncTiming(p);
    EXPECT_FALSE(p->bSyncAdjusted);
    EXPECT_EQ(((chip_.seq(0x67) & 0xCu) << 7) | ((chip_.seq(0x66) & 2u) << 7) | chip_.seq(0x61), p->ulSyncCount);
}

// One chip at one refresh rate, and the size of the overlay put to the test; `exceeded` true means
// that the overlay must be refused.
struct BandwidthCase {
    const char* name;
    uint32_t family, device, hz, w, h;
    bool exceeded;
};

class BandwidthTable : public DirectDrawFixture, public ::testing::WithParamInterface<BandwidthCase> {};

TEST_P(BandwidthTable, At133MHzIn1024By768By32) {
    const BandwidthCase& c = GetParam();
    mp_.config() = overlay_config();
    mp_.config().memory_clock = 133;
    mp_.config().family_id = c.family;
    mp_.config().device_id = c.device;
    ASSERT_TRUE(start(1024, 768, 32, c.hz));
    EXPECT_EQ(bOverlayBandwidthExceeded(pdev(), c.w, c.h, 16), c.exceeded);
}

// The answer does not simply grow with the overlay: at 85 Hz the 7F07 family takes 720 x 480 but
// refuses 320 x 240. At 90 Hz it refuses the larger one too, while every 7F03 row fits.
INSTANTIATE_TEST_SUITE_P(
    Rows, BandwidthTable,
    ::testing::Values(BandwidthCase{"dvd_at_85_on_7F07", 0x7F07, 0x7F06, 85, 720, 480, false},
                      BandwidthCase{"dvd_at_85_on_7F03", 0x7F03, 0x7F03, 85, 720, 480, false},
                      BandwidthCase{"small_at_85_on_7F07", 0x7F07, 0x7F06, 85, 320, 240, true},
                      BandwidthCase{"small_at_85_on_7F03", 0x7F03, 0x7F03, 85, 320, 240, false},
                      BandwidthCase{"dvd_at_90_on_7F07", 0x7F07, 0x7F06, 90, 720, 480, true},
                      BandwidthCase{"dvd_at_90_on_7F03", 0x7F03, 0x7F03, 90, 720, 480, false},
                      BandwidthCase{"at_60_on_7F03", 0x7F03, 0x7F03, 60, 720, 480, false}),
    CaseName());

TEST_F(DDEnable, WithoutTheOverlayEveryOverlayExceedsTheBandwidth) {
    ASSERT_TRUE(start());
    // Even 16 x 16 is refused, so the missing overlay decides here and not the bandwidth.
    EXPECT_TRUE(bOverlayBandwidthExceeded(pdev(), 16, 16, 16));
}

TEST_F(DDEnable, PanelRowsOfDevice7F07RefuseWideModesOnALargePanel) {
    mp_.config() = overlay_config();
    mp_.config().memory_clock = 133;
    // The device is 7F07 as well as the family. The 7F07 rows of the table above pair that family
    // with device 7F06.
    mp_.config().family_id = mp_.config().device_id = 0x7F07;
    mp_.config().outputs = 0x2;
    mp_.config().panel_size[0] = 1600, mp_.config().panel_size[1] = 1200;
    mp_.config().panel_mode = 2;
    ASSERT_TRUE(start(1024, 768, 32));
    EXPECT_TRUE(bOverlayBandwidthExceeded(pdev(), 320, 240, 16));
    mp_.config().panel_size[0] = 1280, mp_.config().panel_size[1] = 1024;
    // The device took its panel size over at the start, so its own fields are changed along with
    // the configuration. With the smaller panel the same overlay in the same mode fits.
    pdev()->usPanelWidth = 1280, pdev()->usPanelHeight = 1024;
    EXPECT_FALSE(bOverlayBandwidthExceeded(pdev(), 320, 240, 16));
}

}  // namespace
}  // namespace fenwyr::testing
