// The entry table, the device record's life from DrvEnablePDEV to DrvDisablePDEV with every failing
// step taken back, the mode list and choice, the mode set, full-screen switches under the hardware
// lock, DrvResetPDEV and DrvSynchronize.
#include <cstring>
#include <functional>

#include "device.h"
#include "sim/jorvak/tiles.h"
#include "jorvak/fifo/fifo.h"

namespace jorvak::testing {
namespace {

using sim::jorvak::kInvalidParameter;

// The tests start from a device that is not yet enabled and choose how far to take it:
// enable_pdev() stops at the record, start() goes on to the surface.
class Lifecycle : public DeviceFixture {
protected:
    // An adapter of `bytes` of video memory whose reserves leave 256 KB below them.
    void small_memory(uint32_t bytes, uint32_t adapter_flags) {
        mp().config().video_memory = bytes;
        // For 1 MB the reserve is 0xC0000 bytes and 0x40000 remain. `bytes` must not be below
        // 0x40000, or the unsigned difference wraps around.
        mp().config().reserved_first = bytes - 0x40000;
        mp().config().reserved_second = 0;
        mp().config().adapter_flags = adapter_flags;
    }
};

// DRVENABLEDATA is filled as far as the given size reaches: 12 bytes hold version, count and
// table, 8 the first two, 4 the version alone. Fewer than 4 fail.
TEST_F(Lifecycle, EnableDriverAnswersByTheSizeItIsGiven) {
    struct Case {
        ULONG version, cj;
        BOOL result;
        bool table, count;
    } cases[] = {{0x30000, 12, TRUE, true, true}, {0x30000, 8, TRUE, false, true}, {0x30000, 4, TRUE, false, false},
                 {0x30000, 3, FALSE, false, false}, {0x20000, 12, FALSE, true, true}};
    for (const Case& c : cases) {
        // Zeroed first, so that a field the driver did not write reads as 0.
        DRVENABLEDATA ded{};
        EXPECT_EQ(DrvEnableDriver(c.version, c.cj, &ded), c.result) << c.cj;
        EXPECT_EQ(ded.pdrvfn != nullptr, c.table) << c.cj;
        EXPECT_EQ(ded.c, c.count ? 32u : 0u) << c.cj;
        // An engine version that is too old fails, although count and table have been filled in by
        // then. The version field is left at 0.
        EXPECT_EQ(ded.iDriverVersion, c.result ? 0x30000u : 0u) << c.cj;
    }
}

TEST_F(Lifecycle, TableHoldsTheThirtyTwoEntriesInOrder) {
    // Function indexes by table position. 12 stands at positions 12 and 17, and both must lead to
    // the same body.
    const ULONG expected[32] = {0,  1,  2,  3,  4,  5,  30, 29, 13, 22, 41, 18, 12, 19, 14, 23,
                                17, 12, 10, 11, 20, 43, 38, 59, 60, 61, 24, 7,  67, 55, 54, 56};
    for (ULONG i = 0; i < 32; ++i) EXPECT_EQ(gadrvfn[i].iFunc, expected[i]) << i;
    EXPECT_EQ(gadrvfn[12].pfn, gadrvfn[17].pfn);  // DrvRealizeBrush twice, one body
    EXPECT_EQ(driver_.table_size(), 32u);
}

TEST_F(Lifecycle, ModeListCountsEveryEntryButHandsOutOnlyUsableOnes) {
    // Without a buffer the call answers the size to allocate. It is an upper limit, counted before
    // unusable entries are dropped.
    ULONG cj = DrvGetModes(kDriver, 0, nullptr);
    EXPECT_EQ(cj, 220u * 5);  // the 24 bpp entry too
    std::vector<DEVMODEW> dm(5);
    // 880 of the 1,100 bytes are written. The caller has to take the number of modes from this
    // answer and not from the size it asked for.
    ASSERT_EQ(DrvGetModes(kDriver, cj, dm.data()), 220u * 4);
    EXPECT_EQ(dm[2].dmPelsWidth, 1024u);
    EXPECT_EQ(dm[2].dmBitsPerPel, 32u);
    EXPECT_EQ(dm[3].dmPelsWidth, 1400u);  // the 24 bpp mode is left out
    EXPECT_EQ(dm[0].dmFields, 0x7C0000u);
    EXPECT_EQ(dm[0].dmSpecVersion, 0x401u);
    EXPECT_EQ(dm[0].dmDriverVersion, 0x401u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(dm[0].dmDeviceName)), u"TELMORA");
    EXPECT_EQ(dm[4].dmSize, 0u);  // zeroed, not written
    mp().fail(IOCTL_VIDEO_QUERY_AVAIL_MODES, kInvalidParameter, 0, 1);
    EXPECT_EQ(DrvGetModes(kDriver, cj, dm.data()), 0u);
    // The driver's own copy of the mode list is freed on the success path and on the failing one.
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 0u);
}

// Enables a 16-bit mode and then, from an empty request, the first usable one, and compares what
// the engine is told with the record.
TEST_F(Lifecycle, EnablePdevChoosesTheModeAndFillsTheEngineBlocks) {
    ASSERT_TRUE(enable_pdev(800, 600, 16));
    PDEV* p = pdev();
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(p) % 8, 0u);
    EXPECT_EQ(p->usSignature, 0x501);
    EXPECT_EQ(p->ulMode, 1u);
    EXPECT_EQ(p->cjPelSize, 2u);
    EXPECT_EQ(p->flHooks, 0x1439u);
    EXPECT_TRUE(p->bSupportIcd);
    EXPECT_EQ(p->pShared, reinterpret_cast<SHAREDBLOCK*>(mp().shared_block()));
    EXPECT_EQ(static_cast<void*>(p->pulHwLock), static_cast<void*>(&mp().lock_word()));
    EXPECT_EQ(p->ulReservedOffset, 0x7C0000u);
    // The heap's limit is its last usable byte, so it is one below the reserve: 0x7C0000 - 1.
    EXPECT_EQ(p->ulHeapLimit, 0x7BFFFFu);
    // 2,112 bytes are copied out of the miniport's information block, starting at byte 2,144.
    EXPECT_EQ(std::memcmp(p->ajIga2, mp().info_block().data() + 2144, 2112), 0);
    const GDIINFO& g = device_->gdiinfo();
    EXPECT_EQ(g.ulVersion, 0x5024u);
    EXPECT_EQ(g.ulHorzRes, 800u);
    EXPECT_EQ(g.ulNumColors, 0xFFFFFFFFu);
    EXPECT_EQ(g.ulHTOutputFormat, static_cast<ULONG>(HT_FORMAT_16BPP));
    EXPECT_EQ(g.ciDevice.AlignmentWhite.x, 3127);
    const DEVINFO& d = device_->devinfo();
    // At 16 bits a pixel the palette and colour dither capabilities are taken out. The first mode,
    // enabled further down, loses the halftone one instead.
    EXPECT_EQ(d.flGraphicsCaps, 0x29152Cu & ~(GCAPS_PALMANAGED | GCAPS_COLOR_DITHER));
    EXPECT_EQ(d.iDitherFormat, static_cast<ULONG>(BMF_16BPP));
    EXPECT_NE(d.hpalDefault, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(d.lfAnsiFixFont.lfFaceName)), u"Courier");
    fresh();
    DEVMODEW any{};
    ASSERT_TRUE(device_->enable_pdev(any));  // all four fields 0: the first usable mode
    EXPECT_EQ(pdev()->ulMode, 0u);
    EXPECT_EQ(device_->devinfo().flGraphicsCaps, 0x29152Cu & ~GCAPS_HALFTONE);
    EXPECT_EQ(plat::gdi::palette_colors(device_->devinfo().hpalDefault)[249], 0x0000FFu);
}

// Every failing step of DrvEnablePDEV returns NULL and leaves nothing behind.
TEST_F(Lifecycle, EveryFailingEnablePdevStepIsTakenBack) {
    // `arm` injects one failure. Where a request is made twice, the skip count tells the calls
    // apart: the probe and the information block both use 0x232018, and the second case lets the
    // first call pass.
    struct Case {
        const char* what;
        std::function<void()> arm;
    } cases[] = {
        {"probe", [this] { mp().fail(0x232018, kInvalidParameter, 0, 1); }},
        {"shared block", [this] { mp().fail(0x23207C); }},
        {"wait event", [] { plat::gdi::fail_call("EngCreateEvent"); }},
        {"lock word", [this] { mp().fail(0x232084); }},
        {"mode count", [this] { mp().fail(IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES); }},
        {"mode list", [this] { mp().fail(IOCTL_VIDEO_QUERY_AVAIL_MODES); }},
        {"palette", [] { plat::gdi::fail_call("EngCreatePalette"); }},
        {"miniport dwords", [this] { mp().fail(0x23206C); }},
        {"information block", [this] { mp().fail(0x232018, kInvalidParameter, 1, 1); }},
        {"status shadow", [this] { mp().fail(0x232000); }},
        {"probe memory", [] { plat::nt::pool_fail_nth(1); }},
        {"record memory", [] { plat::nt::pool_fail_nth(2); }},
        {"second view alone", [this] { mp().config().second_view = 1; }},
        {"reserve beyond memory", [this] { mp().config().reserved_first = 9u << 20; }},
        {"output buffers without room", [this] { small_memory(1u << 20, 0xC); }},
        {"output buffers without room, two views", [this] {
             small_memory(2u << 20, 0x4);
             mp().config().dual_view = 1;
         }},
    };
    for (const Case& c : cases) {
        // Armed before the record exists, so that even the first request can fail.
        c.arm();
        EXPECT_FALSE(enable_pdev(640, 480, 8)) << c.what;
        expect_clean(c.what);
        // The next case starts on a new machine, free of this one's injected failure and changed
        // configuration.
        fresh();
    }
    // A rate that is not in the list fails the call; the driver does not fall back to another rate
    // of the same size.
    EXPECT_FALSE(enable_pdev(1024, 768, 32, 75));  // no entry lists that rate
    // 300 bytes are too few for the GDIINFO block, and the call must refuse to write into it.
    EXPECT_FALSE(device_->enable_pdev(plat::gdi::make_mode(1024, 768, 32), 300, sizeof(DEVINFO)));
    expect_clean("small blocks");
}

// Every failing step of DrvEnableSurface returns NULL after undoing what was done.
TEST_F(Lifecycle, EveryFailingEnableSurfaceStepIsTakenBack) {
    // `bpp` picks the depth at which the step happens: the palette load, for one, is tested at 8
    // bits.
    struct Case {
        const char* what;
        ULONG bpp;
        std::function<void()> arm;
    } cases[] = {
        {"semaphore", 32, [] { plat::gdi::fail_call("EngCreateSemaphore"); }},
        {"access ranges", 32, [this] { mp().fail(IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES); }},
        {"frame buffer", 32, [this] { mp().fail(IOCTL_VIDEO_MAP_VIDEO_MEMORY, kInvalidParameter, 0, 1); }},
        {"mode set", 32, [this] { mp().fail(IOCTL_VIDEO_SET_CURRENT_MODE); }},
        {"current mode", 32, [this] { mp().fail(IOCTL_VIDEO_QUERY_CURRENT_MODE); }},
        {"draw view", 32, [this] { mp().fail(IOCTL_VIDEO_MAP_VIDEO_MEMORY, kInvalidParameter, 1, 1); }},
        {"scratch bitmap", 32, [] { plat::gdi::fail_call("EngCreateBitmap", 1); }},
        {"fall-back bitmap", 32, [] { plat::gdi::fail_call("EngCreateBitmap", 3); }},
        {"screen bitmap", 8, [] { plat::gdi::fail_call("EngCreateBitmap", 4); }},
        {"association", 16, [] { plat::gdi::fail_call("EngAssociateSurface", 4); }},
        {"lock", 32, [] { plat::gdi::fail_call("EngLockSurface", 2); }},
        {"palette load", 8, [this] { mp().fail(IOCTL_VIDEO_SET_COLOR_REGISTERS); }},
    };
    for (const Case& c : cases) {
        // Maps the depth to its entry in the mode list: 8 bits to 640 by 480, 16 to 800 by 600, 32
        // to 1024 by 768.
        ASSERT_TRUE(enable_pdev(c.bpp == 8 ? 640 : c.bpp == 16 ? 800 : 1024, c.bpp == 8 ? 480 : c.bpp == 16 ? 600 : 768,
                                c.bpp))
            << c.what;
        // Armed after the record is enabled, so that calls made by DrvEnablePDEV do not use up the
        // injected failure.
        c.arm();
        EXPECT_EQ(device_->enable_surface(), nullptr) << c.what;
        expect_clean(c.what);
        fresh();
    }
}

// Unlike the frame buffer and the draw view, the first two mappings, the third window can be done
// without: the surface is enabled and the aperture flags stay 0.
TEST_F(Lifecycle, OptionalWindowFailureStillEnables) {
    ASSERT_TRUE(enable_pdev());
    mp().fail(IOCTL_VIDEO_MAP_VIDEO_MEMORY, kInvalidParameter, 2, 1);  // the third window
    ASSERT_NE(device_->enable_surface(), nullptr);
    EXPECT_EQ(pdev()->flApertures, 0u);
    expect_clean();
}

// At 16 and 32 bits the engine draws through an aperture window that shows the tiled screen as
// linear lines. At 8 bits it draws straight into the frame buffer.
TEST_F(Lifecycle, PrimaryIsDrawnThroughTheApertureAtTrueColourAndLinearlyAt8bpp) {
    struct Case {
        ULONG cx, cy, bpp;
        LONG lDelta;
        bool aperture;
    } cases[] = {{1024, 768, 32, 8192, true}, {800, 600, 16, 8192, true}, {640, 480, 8, 640, false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(start(c.cx, c.cy, c.bpp));
        PDEV* p = pdev();
        // The aperture has a fixed pitch of 8,192 bytes, whatever the mode's own line length is.
        // At 8 bits a line is its 640 bytes.
        EXPECT_EQ(screen()->lDelta, c.lDelta) << c.bpp;
        EXPECT_EQ(screen()->pvScan0, c.aperture ? p->apjAperture[0] : p->pjScreen) << c.bpp;
        EXPECT_EQ(p->pjScreen, chip().video_memory().data());
        EXPECT_EQ(plat::gdi::surface_hooks(device_->screen_handle()), 0x1439u);
        // The engine's surface leads back to the driver's bitmap record, and that one to the
        // screen's heap node.
        EXPECT_EQ(reinterpret_cast<DEVBITMAP*>(screen()->dhsurf), p->pdbmScreen);
        EXPECT_EQ(p->pdbmScreen->poh, p->pnodeScreen);
        EXPECT_TRUE(p->bEnabled);
        EXPECT_EQ(p->flApertures, 4u);
        // The miniport is told the screen descriptor with two low bits set: 0x13200400 becomes
        // 0x13200409 at 1024 by 768.
        EXPECT_EQ(mp().told_descriptor(), p->ulScreenDesc | 9);
        expect_clean();
        fresh();
    }
}

// Reads back what the mode set wrote to the chip and works the values out from the mode: 1,024
// pixels of 4 bytes make lines of 4,096 bytes.
TEST_F(Lifecycle, ModeSetProgrammesShadowReservedAreaAndDescriptor) {
    ASSERT_TRUE(start(1024, 768, 32));
    PDEV* p = pdev();
    EXPECT_EQ(p->lDelta, 4096);
    EXPECT_EQ(p->ulScreenDesc, 0x13200400u);  // tiled 32 bpp, 1,024 pixels a line
    EXPECT_EQ(chip().registers().peek(0x48C0C), chip().shadow_register_value());
    // The reserve's offset goes in as a count of 2,048-byte units: 0x7C0000 >> 11 is 0xF80, so the
    // register reads 0xE0000F80.
    EXPECT_EQ(chip().registers().peek(0x48C14), (0x7C0000u >> 11) | 0xE0000000);
    // The width is cut to a multiple of 32 and moved up: 1,024 << 19 is 0x20000000, and with the
    // top bits 0xE0000000.
    EXPECT_EQ(chip().registers().peek(0x48C40), 0xC0000000u | (1024u & ~0x1Fu) << 19);
    EXPECT_EQ(chip().registers().peek(0x816C), 0x13200409u);
    EXPECT_EQ(p->pShared->bShadowStatus, 1);
    // The line length goes in twice, moved up by 17 bits and as it is: 0x20000000 and 0x1000 under
    // the top bits give 0xE0001000.
    EXPECT_EQ(chip().engine_register(0xB2), 0xC0000000u | ((4096u << 17) & 0x3FFF0000) | 4096u);
    EXPECT_EQ(chip().crtc(0, 0x67) & 8, 8);
    EXPECT_EQ(chip().crtc(1, 0x67) & 8, 8);
    EXPECT_EQ(chip().sequencer(0x01) & 0x20, 0);  // shown again
    EXPECT_EQ(chip().sequencer(0x26), 0x40);
    // 768 lines are already a multiple of the 16 lines of a tile, so nothing is added.
    EXPECT_EQ(p->cyScreenAligned, 768u);
    EXPECT_FALSE(p->bTiledPad);
    fresh();
    ASSERT_TRUE(start(1400, 1050, 16));
    // 2,800 is 0xAF0, so a line ends inside a 128-byte tile. The 4,096-byte lines above end on a
    // tile's edge.
    EXPECT_TRUE(pdev()->bTiledPad);  // 2,800 bytes a line have bit 7 set
    // 1,050 lines are rounded up to 66 rows of 16: 1,056.
    EXPECT_EQ(pdev()->cyScreenAligned, 1056u);
}

TEST_F(Lifecycle, ChipWithoutShadowPollsAndIsNeverAskedForOne) {
    // Set before start(), because the driver reads the chip class while it enables the device.
    mp().config().chip_class = 8;
    ASSERT_TRUE(start());
    // The request for the shadow must not be made at all. One that was made and failed would fail
    // DrvEnablePDEV, as the "status shadow" case shows.
    EXPECT_EQ(mp().count(0x232000), 0u);
    EXPECT_EQ(pdev()->pShared->bShadowStatus, 0);
    EXPECT_EQ(chip().registers().peek(0x48C0C), 0u);
}

// While the device is switched away, the driver keeps the hardware lock so that nobody else
// touches the chip. It lets go after the mode has been set again.
TEST_F(Lifecycle, SwitchAwayAndBackUnderTheHardwareLock) {
    ASSERT_TRUE(start());
    PDEV* p = pdev();
    // Values other than 0, so that the clearing during the switch can be seen.
    p->pulMpShared[0] = p->pulMpShared[1] = 7;
    ASSERT_TRUE(device_->assert_mode(false));
    // Both lock bits are still set after the call has returned. They are held for the whole time
    // away.
    EXPECT_EQ(mp().lock_word() & 6, 6u);
    EXPECT_EQ(p->flStatus & 0x800, 0x800u);
    EXPECT_FALSE(p->bEnabled);
    EXPECT_EQ(mp().resets(), 1u);
    EXPECT_EQ(p->pulMpShared[0] | p->pulMpShared[1], 0u);
    EXPECT_EQ(chip().registers().peek(0x81C8), 0u);
    EXPECT_EQ(chip().crtc(1, 0x67) & 8, 0);
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_EQ(mp().lock_word() & 6, 0u);
    EXPECT_EQ(p->flStatus & 0x800, 0u);
    EXPECT_TRUE(p->bEnabled);
    // Index 2 is the 1024 by 768 entry at 32 bits, the mode the device had before.
    EXPECT_EQ(mp().current_mode(), 2);
    expect_clean();
}

// Another user holds the lock: the switch fails and the lock bits stay as that user left them.
TEST_F(Lifecycle, HeldLockFailsTheSwitchAndLeavesItsBits) {
    ASSERT_TRUE(start());
    // One of the two bits that the switch wants to take. It must still be the only one set
    // afterwards.
    mp().lock_word() = 2;
    // This local hides the fixture's start() for the rest of the test.
    sim::Ticks start = sim::clock().now();
    EXPECT_FALSE(device_->assert_mode(false));
    EXPECT_EQ(mp().lock_word(), 2u);
    // The lock comes before the reset, so a failed attempt has not touched the adapter.
    EXPECT_EQ(mp().resets(), 0u);
    EXPECT_TRUE(pdev()->bEnabled);
    EXPECT_EQ(pdev()->flStatus & 0x800, 0u);
    EXPECT_GT(sim::clock().now(), start);  // it waited for the engine between tries
    mp().lock_word() = 0;
    EXPECT_TRUE(device_->assert_mode(false));
    EXPECT_TRUE(device_->assert_mode(true));
}

// A failing switch can leave the device in either state, but the status bit has to agree with it:
// still in its mode when the reset fails, still away when the mode set does.
TEST_F(Lifecycle, FailedSwitchLeavesTheDeviceInItsModeAndFreesTheLock) {
    ASSERT_TRUE(start());
    mp().fail(IOCTL_VIDEO_RESET_DEVICE, kInvalidParameter, 0, 1);
    EXPECT_FALSE(device_->assert_mode(false));
    // The lock was taken before the reset was tried, so the failing path has to give it back.
    EXPECT_EQ(mp().lock_word() & 6, 0u);
    EXPECT_TRUE(pdev()->bEnabled);
    EXPECT_EQ(pdev()->flStatus & 0x800, 0u);
    // Switching back fails when the mode cannot be set: the device stays switched away.
    ASSERT_TRUE(device_->assert_mode(false));
    mp().fail(IOCTL_VIDEO_SET_CURRENT_MODE, kInvalidParameter, 0, 1);
    EXPECT_FALSE(DrvAssertMode(device_->dhpdev(), TRUE));
    EXPECT_EQ(pdev()->flStatus & 0x800, 0x800u);
    // The injected failure struck once, so a second attempt from the switched-away state succeeds.
    EXPECT_TRUE(device_->assert_mode(true));
    expect_clean();
}

TEST_F(Lifecycle, SynchronizeWaitsUnlessTheEscapeFlagSaysNot) {
    ASSERT_TRUE(start());
    // The stalled chip takes nothing, so the four words stay in the FIFO and a wait would have
    // something to wait for.
    chip().stall(true);
    for (int i = 0; i < 4; ++i) WRITE_REGISTER_ULONG(pdev()->pjFifo, 0xC0000000);
    pdev()->flEscape = ESCAPE_NO_SYNC;
    sim::Ticks t0 = sim::clock().now();
    DrvSynchronize(device_->dhpdev(), nullptr);
    // The simulated clock has not moved: the call returned without polling the chip even once.
    EXPECT_EQ(sim::clock().now(), t0);
    pdev()->flEscape = 0;
    // The stall has to end before the second call, which waits until the FIFO is empty.
    chip().stall(false);
    DrvSynchronize(device_->dhpdev(), nullptr);
    EXPECT_EQ(chip().entries(), 0u);
}

// On a mode change the engine enables a second record while the first is alive, then has the old
// one hand over its state.
TEST_F(Lifecycle, ResetPdevHandsTheFifoStateOver) {
    ASSERT_TRUE(start());
    DEVMODEW dm = plat::gdi::make_mode(800, 600, 16);
    GDIINFO gdi{};
    DEVINFO di{};
    DHPDEV dhNew = DrvEnablePDEV(&dm, nullptr, 0, nullptr, sizeof gdi, reinterpret_cast<ULONG*>(&gdi), sizeof di, &di,
                                 nullptr, nullptr, kDriver);
    ASSERT_NE(dhNew, nullptr);
    auto* pNew = reinterpret_cast<PDEV*>(dhNew);
    // The event tag and the lock bits get values other than 0, so that the hand-over can be seen
    // to clear them.
    pdev()->pShared->usEventTag = 77;
    mp().lock_word() = 6;
    EXPECT_TRUE(DrvResetPDEV(device_->dhpdev(), dhNew));
    EXPECT_EQ(pdev()->pShared->usEventTag, 0u);
    // The new record has enabled no surface of its own, so it takes the shadow's pointer and
    // address from the old one.
    EXPECT_EQ(pNew->pulShadowStatus, pdev()->pulShadowStatus);
    EXPECT_EQ(pNew->ulShadowAddress, pdev()->ulShadowAddress);
    EXPECT_EQ(mp().lock_word() & 6, 0u);
    // The fixture does not know this record, so the test has to disable it itself.
    DrvDisablePDEV(dhNew);
}


class SecondView : public DeviceFixture {
protected:
    // Static, because its result is passed to the base class before this object's own part exists.
    static sim::jorvak::MiniportConfig mc() {
        sim::jorvak::MiniportConfig c;
        c.video_memory = 4u << 20;
        c.second_view = 1;
        c.dual_view = 1;
        return c;
    }
    SecondView() : DeviceFixture(mc()) {}
};

TEST_F(SecondView, LivesAboveTheFirstViewsMemoryAndLeavesTheResetToIt) {
    ASSERT_TRUE(start(1024, 768, 32));
    PDEV* p = pdev();
    EXPECT_TRUE(p->bSecondView && p->bDualView);
    // The second view's screen begins where the first view's 4 MB end.
    EXPECT_EQ(p->pjScreen, chip().video_memory().data() + (4u << 20));
    EXPECT_EQ(p->ulScreenOffset, 4u << 20);
    EXPECT_EQ(p->apjAperture[0], nullptr);
    // The second aperture window serves the second view. The first stays null, as it belongs to
    // the other view.
    EXPECT_EQ(screen()->pvScan0, p->apjAperture[1]);
    EXPECT_EQ(p->ulApertureMask, 0xFF000u);
    EXPECT_EQ(chip().registers().peek(0x48C40), 0u);
    // The second window's register also carries the screen's offset: 0x400000 with 0xC0000000 and
    // 0x20000000 gives 0xE0400000.
    EXPECT_EQ(chip().registers().peek(0x48C44), (4u << 20) | 0xC0000000u | (1024u & ~0x1Fu) << 19);
    EXPECT_EQ(mp().told_descriptor(), 0u);  // the first view tells the miniport
    EXPECT_EQ(chip().engine_register(0xAC), (4u << 20) & 0x7FFFFF);
    plat::gdi::Brush b = plat::gdi::Brush::solid(0xABCDEF);
    // Right and bottom are exclusive, so (19, 8) is the last pixel filled. The two reads below
    // look at that corner.
    RECTL r = {4, 2, 20, 9};
    ASSERT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, b.get(), nullptr, 0xF0F0));
    // The fill is queued for the chip, so the processor must wait before it reads the pixels.
    DrvSynchronize(device_->dhpdev(), nullptr);
    EXPECT_EQ(*reinterpret_cast<ULONG*>(p->pjScreen + sim::jorvak::tiles::offset(19, 8, 4096 / 128, 4)), 0xABCDEFu);
    EXPECT_EQ(reinterpret_cast<ULONG*>(static_cast<BYTE*>(screen()->pvScan0) + 8 * 8192)[19], 0xABCDEFu);
    ASSERT_TRUE(device_->assert_mode(false));
    // A reset would take the screen from the first view too. The second view sends request
    // 0x2325C8 instead.
    EXPECT_EQ(mp().resets(), 0u);
    EXPECT_EQ(mp().count(0x2325C8), 1u);
    ASSERT_TRUE(device_->assert_mode(true));
    expect_clean();
}

TEST_F(SecondView, ModeNoLongerListedFailsTheModeSet) {
    ASSERT_TRUE(enable_pdev(1024, 768, 32));
    // Removes the 1024 by 768 entry after the record has chosen it, so enabling the surface no
    // longer finds its mode.
    mp().config().modes.erase(mp().config().modes.begin() + 2);
    EXPECT_EQ(device_->enable_surface(), nullptr);
    expect_clean();
}

// Both views of a two-view adapter: one chip, one shared block and lock word, each view in its own
// half of video memory behind its own aperture window.
class TwoViews : public DeviceFixture {
protected:
    static sim::jorvak::MiniportConfig first() {
        sim::jorvak::MiniportConfig c;
        c.video_memory = 4u << 20;
        c.dual_view = 1;
        return c;
    }
    TwoViews() : DeviceFixture(first()) {
        sim::jorvak::MiniportConfig c = first();
        c.second_view = 1;
        // Built on the first miniport, so that both views work on the same chip and shared block.
        second_ = std::make_unique<sim::jorvak::Miniport>(mp(), c);
        // Routes requests made with the second handle to the second miniport. This must be in
        // place before a device is created on that handle.
        plat::gdi::set_miniport(kSecond, [this](ULONG code, void* in, ULONG cb_in, void* out, ULONG cb_out, ULONG* ret) {
            // The miniport writes its byte count as uint32_t and the engine wants a ULONG, so the
            // value passes through a local.
            uint32_t r = 0;
            uint32_t status = second_->request(code, in, cb_in, out, cb_out, &r);
            *ret = r;
            return static_cast<DWORD>(status);
        });
        other_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kSecond);
    }
    ~TwoViews() override {
        // The device goes first, while its requests can still be answered. Then the route is
        // removed, and last the miniport that the route points to.
        other_.reset();
        plat::gdi::clear_miniport(kSecond);
        second_.reset();
    }
    const HANDLE kSecond = reinterpret_cast<HANDLE>(0x7A0C);
    std::unique_ptr<sim::jorvak::Miniport> second_;
    std::unique_ptr<plat::gdi::DisplayDevice> other_;
};

TEST_F(TwoViews, EachViewDrawsIntoItsOwnHalf) {
    ASSERT_TRUE(start(800, 600, 16));
    ASSERT_TRUE(other_->enable_pdev(plat::gdi::make_mode(800, 600, 16)));
    ASSERT_NE(other_->enable_surface(), nullptr);
    auto* p1 = pdev();
    auto* p2 = reinterpret_cast<PDEV*>(other_->dhpdev());
    // The shared block and the lock word are common to both views, while each has a drawing view
    // of its own.
    EXPECT_EQ(p1->pShared, p2->pShared);
    EXPECT_EQ(p1->pulHwLock, p2->pulHwLock);
    EXPECT_NE(p1->pjDrawView, p2->pjDrawView);
    plat::gdi::Brush red = plat::gdi::Brush::solid(0xF800), blue = plat::gdi::Brush::solid(0x001F);
    RECTL r = {10, 10, 50, 40};
    // Each call loads its own view's destination: the other view's registers are not left behind.
    for (int round = 0; round < 2; ++round) {
        // The second round makes the first view draw after the second has loaded its registers, so
        // the change of destination is tested in both directions.
        ASSERT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, red.get(), nullptr, 0xF0F0));
        ASSERT_TRUE(DrvBitBlt(other_->screen(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, blue.get(),
                              nullptr, 0xF0F0));
    }
    // Both views are waited for before the processor reads the pixels they drew.
    DrvSynchronize(device_->dhpdev(), nullptr);
    DrvSynchronize(other_->dhpdev(), nullptr);
    // Reads a 16-bit pixel as the engine would, through the surface's first line and its pitch.
    auto at = [](SURFOBJ* s, LONG x, LONG y) { return reinterpret_cast<USHORT*>(static_cast<BYTE*>(s->pvScan0) + y * s->lDelta)[x]; };
    EXPECT_EQ(at(screen(), 20, 20), 0xF800);
    EXPECT_EQ(at(other_->screen(), 20, 20), 0x001F);
    EXPECT_EQ(*reinterpret_cast<USHORT*>(chip().video_memory().data() + (4u << 20) + sim::jorvak::tiles::offset(20, 20, p2->lDelta / 128, 2)),
              0x001F);
    // The second view switches away and back without resetting the adapter under the first.
    ASSERT_TRUE(other_->assert_mode(false));
    // Neither miniport may have seen a reset, as it would have struck the view still in use.
    EXPECT_EQ(mp().resets() + second_->resets(), 0u);
    ASSERT_TRUE(other_->assert_mode(true));
    // The second device is taken down by hand, surface before record, so that the checks below
    // find nothing of it left on the shared adapter.
    other_->disable_surface();
    other_->disable_pdev();
    expect_clean();
    EXPECT_EQ(second_->mappings(), 0u);
}

}  // namespace
}  // namespace jorvak::testing
