// DirectDraw through the platform's runtime and the real miniport: what the driver reports, the
// surfaces it accepts, its blits judged against the runtime's own, flips on the model's flip
// registers, locks, memory mapping and the NT callbacks, with failures injected.
#include <cstring>

#include "fixture.h"
#include "plat/nt.h"
#include "sim/clock.h"

namespace lomvex::testing {
namespace {

using plat::dx::Surface;

// Surfaces the blit tests draw on: plain offscreen surfaces have no place in the local heap.
constexpr DWORD kTarget = DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;

// A depth format with 32 bits and no other mask set; the remaining fields stay zero from the
// braces. In the size table a width of 33 gives 33 * 4 = 132 bytes, and the pitch expected for it
// is 144.
DDPIXELFORMAT zbuffer() {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_ZBUFFER;
    pf.dwZBufferBitDepth = 32;
    return pf;
}

class DirectDraw : public DdFixture {};

TEST_F(DirectDraw, HalInformationAndHeapsFollowTheView) {
    ASSERT_TRUE(begin(1024, 768, 16, 60));
    const DD_HALINFO& h = rt_->halinfo();
    EXPECT_EQ(h.dwSize, 416u);
    EXPECT_EQ(h.ddCaps.dwCaps, 0x84C201C0u | 0x7800u | 0x10000001u);  // the overlay fits at 1024 x 768; 3D
    EXPECT_EQ(h.ddCaps.dwCaps2, 0x290C0u | 0x600u | 0x2030u | 0x02000000u);
    EXPECT_EQ(h.ddCaps.dwCKeyCaps, 0x603u | 0x32190u);
    EXPECT_EQ(h.ddCaps.ddsCaps.dwCaps, 0x300002D0u | 0x427026u);
    EXPECT_EQ(h.ddCaps.dwMaxVisibleOverlays, 2u);
    // The raster operations are a bitmap of 32-bit words, one bit per code. The copy code 0xCC is
    // 204, so it sits in word 204 >> 5 = 6 at bit 204 & 31 = 12, and the equality also demands
    // that no other code of that word is reported.
    EXPECT_EQ(h.ddCaps.dwSVBRops[0xCC >> 5], 1u << (0xCC & 31));
    EXPECT_NE(h.lpD3DHALCallbacks, nullptr);
    EXPECT_EQ(h.vmiData.lDisplayPitch, 2048);
    EXPECT_EQ(h.vmiData.ddpfDisplay.dwRGBBitCount, 16u);
    // The expected total is one byte less than the free span, so a change to how the heap's end is
    // counted shows up here.
    EXPECT_EQ(h.ddCaps.dwVidMemTotal, static_cast<DWORD>(pdev()->pjFreeEnd - pdev()->pjFreeStart - 1));
    ASSERT_EQ(rt_->heaps().size(), 2u);
    // The heap start is an offset from the beginning of video memory, not a pointer; the surface
    // tests compare fpVidMem with it in the same unit.
    EXPECT_EQ(rt_->heaps()[0].fpStart, static_cast<FLATPTR>(pdev()->pjFreeStart - pdev()->pjVideoRam));
    EXPECT_EQ(rt_->heaps()[0].ddsCaps.dwCaps, static_cast<DWORD>(DDSCAPS_OFFSCREENPLAIN));
    EXPECT_EQ(rt_->heaps()[1].dwFlags, 0x19u);
    EXPECT_EQ(rt_->heaps()[1].fpEnd, (32u << 20) - 1);  // 127 MB of extended memory saturates the CMOS count
    ASSERT_EQ(rt_->fourcc().size(), 8u);
    EXPECT_EQ(rt_->fourcc()[0], static_cast<DWORD>(FOURCC_YUY2));
    EXPECT_EQ(rt_->fourcc()[7], static_cast<DWORD>(FOURCC_AGPM));
    EXPECT_EQ(rt_->callbacks().dwFlags, 0x800000B2u);
    EXPECT_EQ(rt_->surface_callbacks().dwFlags, 0xF6Bu);
}

// Without the AGP capability only the one heap that is filled is reported, and the AGP questions
// stay unanswered.
class WithoutAgp : public DdFixture {
protected:
    WithoutAgp() : DdFixture(config()) {}
    // Static because it supplies the argument of the base constructor, which runs before any
    // member of this object exists.
    static sim::orvane::Config config() {
        sim::orvane::Config c;
        c.vga_sequence = 0;
        return c;
    }
};

TEST_F(WithoutAgp, ReportsOnlyTheLocalHeap) {
    ASSERT_TRUE(begin(800, 600, 32, 60));
    EXPECT_EQ(rt_->heaps().size(), 1u);
    // 0x600 is one of the groups of bits that HalInformationAndHeapsFollowTheView expects to be
    // set, so both of its bits have to be gone here.
    EXPECT_EQ(rt_->halinfo().ddCaps.dwCaps2 & 0x600u, 0u);
    // 52 bytes is the size that gets DD_OK in DriverInfoByGuid, so this refusal comes from the
    // configuration and not from a short buffer. The same holds for the full-sized heap update
    // after it.
    EXPECT_EQ(rt_->driver_info(GUID_NonLocalVidMemCaps, 52).ddRVal, DDERR_CURRENTLYNOTAVAIL);
    EXPECT_EQ(rt_->driver_info(GUID_UpdateNonLocalHeap, sizeof(DD_UPDATENONLOCALHEAPDATA)).ddRVal,
              DDERR_CURRENTLYNOTAVAIL);
}

// One row of the heap-end table: three inputs for the simulated machine and the answer expected
// from the driver.
struct AgpCase {
    uint16_t device;
    uint32_t kb;
    uint8_t aperture;
    // Offset of the heap's last byte, not its size: an 8 MB heap ends at (8 << 20) - 1 = 0x7FFFFF.
    ULONG end;
};

// Builds on DeviceFixture, as the test asks the driver's function directly and needs no DirectDraw
// runtime. GoogleTest sets the parameter before it constructs the fixture, which is why config()
// may already call GetParam().
class AgpHeap : public DeviceFixture, public ::testing::WithParamInterface<AgpCase> {
protected:
    AgpHeap() : DeviceFixture(config()) {}
    static sim::orvane::Config config() {
        sim::orvane::Config c;
        c.device_id = GetParam().device;
        c.extended_memory_kb = GetParam().kb;
        c.aperture_code = GetParam().aperture;
        return c;
    }
};

TEST_P(AgpHeap, EndFromTheCmosAndTheAperture) {
    ASSERT_TRUE(start(1024, 768, 16, 60));
    EXPECT_EQ(ulAgpHeapEnd(pdev()), GetParam().end);
}

// Half of 127 MB would be 63.5 MB, yet no row expects more than 32 MB. Halving shows in the 16 MB
// row, which ends one byte short of 8 MB; in the 0x7C03 row the aperture is the smaller limit and
// decides.
INSTANTIATE_TEST_SUITE_P(Memory, AgpHeap,
                         ::testing::Values(AgpCase{0x7C01, 127 * 1024, 0x40, (32u << 20) - 1},  // the count saturates
                                           AgpCase{0x7C01, 16 * 1024, 0x40, (8u << 20) - 1},    // half the memory
                                           AgpCase{0x7C03, 127 * 1024, 0x10, (8u << 20) - 1},   // an 8 MB aperture
                                           AgpCase{0x7C04, 127 * 1024, 0x30, (32u << 20) - 1},  // a 32 MB one
                                           AgpCase{0x7C05, 127 * 1024, 0x00, (32u << 20) - 1})); // no aperture read

TEST_F(DirectDraw, DriverInfoByGuid) {
    ASSERT_TRUE(begin(1024, 768, 16, 60));
    struct Case {
        const char* what;
        GUID guid;
        // Size of the buffer the caller offers, passed along with the GUID. Several rows offer
        // less than the full structure on purpose.
        DWORD expected;
        HRESULT rval;
        // Size the driver reports back, which may exceed the offer: 4 bytes offered for the stereo
        // mode come back as 24, and 20 for motion compensation as 48. It is 0 for the refusals,
        // but also for the accepted NT callbacks question.
        DWORD actual;
    } cases[] = {
        {"colour control", GUID_ColorControlCallbacks, 12, DD_OK, 12},
        {"NT callbacks, short", GUID_NTCallbacks, 16, DD_OK, 0},
        {"non-local caps", GUID_NonLocalVidMemCaps, 52, DD_OK, 52},
        {"more surface caps", GUID_DDMoreSurfaceCaps, 64, DD_OK, 64},
        {"stereo mode", GUID_DDStereoMode, 4, DD_OK, 24},
        {"stereo mode, too short", GUID_DDStereoMode, 2, DDERR_CURRENTLYNOTAVAIL, 0},
        {"non-local heap, too short", GUID_UpdateNonLocalHeap, 8, DDERR_CURRENTLYNOTAVAIL, 0},
        {"Direct3D callbacks, short", GUID_D3DCallbacks3, 16, DD_OK, 24},
        {"motion compensation, short", GUID_MotionCompCallbacks, 20, DD_OK, 48},
        {"video port: none", GUID_VideoPortCallbacks, 64, DDERR_CURRENTLYNOTAVAIL, 0},
        {"kernel callbacks: none", GUID_KernelCallbacks, 64, DDERR_CURRENTLYNOTAVAIL, 0},
    };
    for (const Case& c : cases) {
        plat::dx::InfoAnswer a = rt_->driver_info(c.guid, c.expected);
        // Even an unsupported GUID counts as handled; the refusal travels in ddRVal. Checking the
        // return value alone would not tell the two apart.
        EXPECT_EQ(a.result, static_cast<DWORD>(DDHAL_DRIVER_HANDLED)) << c.what;
        EXPECT_EQ(a.ddRVal, c.rval) << c.what;
        EXPECT_EQ(a.actual, c.actual) << c.what;
    }
    DD_NTCALLBACKS nt{};
    // Only 16 bytes are asked for and copied, less than the whole structure, so the checks stay
    // with the two leading fields. dwSize must then state the 16 bytes offered rather than the
    // full size.
    std::memcpy(&nt, rt_->driver_info(GUID_NTCallbacks, 16).data.data(), 16);
    EXPECT_EQ(nt.dwSize, 16u);
    EXPECT_EQ(nt.dwFlags, 7u);
    DD_MORESURFACECAPS more{};
    auto m = rt_->driver_info(GUID_DDMoreSurfaceCaps, 64);
    std::memcpy(&more, m.data.data(), sizeof more);
    EXPECT_EQ(more.ddsCapsMore.dwCaps2, static_cast<DWORD>(DDSCAPS2_STEREOSURFACELEFT));
    // Bytes 40 to 63 of the answer must read as zero, so nothing stale may be handed out in the
    // tail of the 64 bytes requested.
    for (size_t i = 40; i < 64; ++i) EXPECT_EQ(m.data[i], 0) << i;
    DD_UPDATENONLOCALHEAPDATA heap{};
    // In this question the structure carries input to the driver. The two addresses differ so that
    // storing the linear one in place of the device one would fail the check on fpGartDev.
    heap.fpGARTLin = 0x10000000;
    heap.fpGARTDev = 0x0F000000;
    EXPECT_EQ(rt_->driver_info(GUID_UpdateNonLocalHeap, sizeof heap, &heap, sizeof heap).ddRVal, DD_OK);
    EXPECT_EQ(pdev()->fpGartDev[1], 0x0F000000u);
}

// The miniport's retrace interrupt toggles sequencer 0x09 through the buffer the driver handed it;
// the buffer goes with the last view. Without memory for it, DirectDraw still enables.
TEST_F(DirectDraw, InterruptBufferReachesTheMiniport) {
    ASSERT_TRUE(begin(1024, 768, 16, 60));
    // Bit 5 of CRTC register 0x11 disables the VGA's vertical retrace interrupt, so it has to be
    // cleared for the retrace to raise one. The test clears it again before the second retrace and
    // does not rely on it staying clear.
    adapter().crtc(0x11) &= ~0x20;
    adapter().vertical_retrace();
    // Bit 0x10 is the one that toggles, from 0x30 now to 0x20 after the next retrace, while 0x20
    // stays set. Two retraces are needed to see a toggle rather than a single write.
    EXPECT_EQ(adapter().seq(0x09), 0x30);
    adapter().crtc(0x11) &= ~0x20;
    adapter().vertical_retrace();
    EXPECT_EQ(adapter().seq(0x09), 0x20);
    // The view has to end before the check for leftovers, because the buffer is still held while a
    // view exists.
    end();
    expect_clean();
}

TEST_F(DirectDraw, EnableWithoutMemoryForTheInterruptBuffer) {
    ASSERT_TRUE(start(1024, 768, 16, 60));
    // The runtime is built step by step here so that the failure can be placed between get_info
    // and enable.
    rt_ = std::make_unique<plat::dx::Runtime>(*device_);
    ASSERT_TRUE(rt_->get_info());
    // Forgets the requests made so far, so that codes() below lists what enable sends and nothing
    // from the start of the device.
    plat::gdi::ioctl_clear_calls(kDriver);
    // Makes the next pool allocation fail, which is the first one enable asks for. It must be
    // armed after get_info, or an allocation there could use it up.
    plat::nt::pool_fail_nth(1);
    ASSERT_TRUE(rt_->enable());
    for (ULONG c : codes()) EXPECT_NE(c, static_cast<ULONG>(IOCTL_VIDEO_MAP_INTERRUPT_CMD_BUF));
    EXPECT_NE(rt_->surface_callbacks().Flip, nullptr);
}

// The frame time is measured on the model's retrace on the virtual clock.
TEST_F(DirectDraw, RefreshMeasuredOnTheRetrace) {
    ASSERT_TRUE(begin(1024, 768, 16, 60));
    EXPECT_EQ(pdev()->ulRefreshRate, 60u);
    LONGLONG f = 0;
    EngQueryPerformanceFrequency(&f);
    // f is in ticks per second, so one frame at 60 Hz is f / 60 ticks. The tolerance f / 6000 is
    // one hundredth of a frame.
    EXPECT_NEAR(static_cast<double>(pdev()->liFrameTime), f / 60.0, f / 6000.0);
    EXPECT_NE(printed().find("Frequency: 60 Hz"), std::string::npos);
}

// A status byte that never changes answers the opposite once after 65,535 equal reads.
TEST_F(DirectDraw, StuckStatusBitsEndEverySpin) {
    ASSERT_TRUE(begin(1024, 768, 16, 60));
    struct Case {
        const char* what;
        PFN_READER reader;
        bool crt1;
        // The value the blank status is held at. The display reader answers the inverse, so a
        // blank held at false makes bInDisplayCrt2 return 1.
        bool frozen;
        // The readers return the status bit itself and not 0 or 1: 8 for CRT1's blank, 2 for the
        // second path's blank, 1 for its display.
        ULONG normal, opposite;
    } cases[] = {
        {"CRT1 blank held", bInVBlankCrt1, true, true, 8, 0},
        {"CRT1 blank never", bInVBlankCrt1, true, false, 0, 8},
        {"second path blank held", bInVBlankCrt2, false, true, 2, 0},
        {"second path display held", bInDisplayCrt2, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        // The first argument holds CRT1's blank and the second the other path's; std::nullopt lets
        // a path run freely, as the call after the loop does for both.
        if (c.crt1) adapter().freeze_blank(c.frozen);
        else adapter().freeze_blank(std::nullopt, c.frozen);
        c.reader(pdev());  // a first read may differ from the stored one
        // Counts equal answers until the reader gives a different one. The limit of 200000 keeps a
        // reader that never does so from hanging the test; the count then ends at 200000 and fails
        // the upper bound.
        ULONG same = 1;
        while (same < 200000 && c.reader(pdev()) == c.normal) ++same;
        // The window of 65534 to 65536 allows for the extra read before the loop, which may or may
        // not belong to the run of equal reads.
        EXPECT_GE(same, 65534u) << c.what;
        EXPECT_LE(same, 65536u) << c.what;
        // The opposite answer is given once: the very next read has to return the held status
        // again.
        EXPECT_EQ(c.reader(pdev()), c.normal) << c.what;
    }
    adapter().freeze_blank(std::nullopt, std::nullopt);
}

TEST_F(DirectDraw, ReadersFollowTheDisplayPath) {
    ASSERT_TRUE(begin(1024, 768, 16, 60));
    struct Case {
        FLONG devices;
        ULONG dualview, owner, bpp, bridge;
        // The low four bits repeat the devices and the upper ones tell the arrangement: 0x08 alone
        // becomes 0x28, the pair 0x0A becomes 0x1A, and 0x04 becomes 0x44 as a DualView view but
        // 0x24 when it owns the engine.
        FLONG paths;
        bool second;
    } cases[] = {
        {0x08, 0, 0, 16, 1, 0x28, false},  // CRT1 alone
        {0x02, 0, 0, 16, 1, 0x22, true},   // the panel alone
        {0x0A, 0, 0, 16, 1, 0x1A, false},  // clone follows CRT1
        {0x04, 1, 0, 16, 1, 0x44, true},   // DualView view on the second path
        {0x04, 1, 0, 8, 2, 0x44, false},   // ... at 8 bpp behind bridge kind 2
        {0x04, 1, 1, 16, 1, 0x24, true},   // the engine's owner is not a DualView view
    };
    PDEV* p = pdev();
    for (const Case& c : cases) {
        // The fields are written straight into the PDEV without a mode change, since
        // vSelectVBlankReaders takes its decision from them. Every row sets all five, as values
        // left by the previous row would otherwise carry over.
        p->flDisplayDevices = c.devices;
        p->DualViewInfo.bDualView = c.dualview;
        p->DualViewInfo.bEngineOwner = c.owner;
        p->cBitsPerPel = c.bpp;
        p->ulBridgeKind = c.bridge;
        vSelectVBlankReaders(p);
        EXPECT_EQ(p->flPaths, c.paths);
        // The blank reader and the scan line reader have to switch together; a mixed pair would
        // report the blank of one path and the line of the other.
        EXPECT_EQ(p->pfnInVBlank == bInVBlankCrt2, c.second) << std::hex << c.paths;
        EXPECT_EQ(p->pfnGetScanLine == ulScanLineCrt2, c.second) << std::hex << c.paths;
    }
}

TEST_F(DirectDraw, VerticalBlankAndScanLine) {
    ASSERT_TRUE(begin(1024, 768, 16, 60));
    bool in_blank = false;
    ASSERT_EQ(rt_->wait_for_vertical_blank(DDWAITVB_BLOCKBEGIN), DD_OK);
    // The preceding wait returns as the blank begins, so a test made right after it must still
    // find the beam inside, and asking for a scan line is refused.
    EXPECT_EQ(rt_->wait_for_vertical_blank(DDWAITVB_I_TESTVB, &in_blank), DD_OK);
    EXPECT_TRUE(in_blank);
    DWORD line = 0;
    EXPECT_EQ(rt_->get_scan_line(&line), DDERR_VERTICALBLANKINPROGRESS);
    ASSERT_EQ(rt_->wait_for_vertical_blank(DDWAITVB_BLOCKEND), DD_OK);
    EXPECT_EQ(rt_->get_scan_line(&line), DD_OK);
    // The wait for the end of the blank returns at the top of the picture. A few lines are allowed
    // for the time the calls take.
    EXPECT_LT(line, 10u);
    // A panel view reads the bridge's counter; past the picture it is the blank.
    pdev()->flDisplayDevices = PATH_LCD;
    // The reader functions are chosen once and kept in the PDEV, so a change of flDisplayDevices
    // has no effect on them until they are selected again.
    vSelectVBlankReaders(pdev());
    while (adapter().line(true) < 780) sim::clock().advance(10 * sim::kTicksPerUs);
    EXPECT_EQ(rt_->get_scan_line(&line), DDERR_VERTICALBLANKINPROGRESS);
    while (adapter().line(true) != 300) sim::clock().advance(sim::kTicksPerUs);
    EXPECT_EQ(rt_->get_scan_line(&line), DD_OK);
    // The counter moves on with the clock, so the line may differ by up to two from the 300 the
    // loop stopped at.
    EXPECT_NEAR(line, 300.0, 2.0);
}

TEST_F(DirectDraw, SurfaceFormatsSizesAndRefusals) {
    ASSERT_TRUE(begin(1024, 768, 16, 60));
    struct Case {
        const char* what;
        DWORD caps;
        DDPIXELFORMAT pf;
        DWORD w, h;
        HRESULT hr;
        // Bytes per row after rounding. YUY2 at 321 wide needs 642 bytes and gets 648; the 16-bit
        // target at 33 wide needs 66 and gets 80.
        LONG pitch;
        // Width stored in the surface afterwards. For YV12 the driver may widen it, 100 to 112,
        // whereas YUY2 keeps its 321 and rounds the pitch alone. MPEG at 100 wide is refused
        // instead of widened.
        DWORD width;
    } cases[] = {
        {"YUY2 overlay", DDSCAPS_OVERLAY, fourcc(FOURCC_YUY2), 321, 240, DD_OK, 648, 321},
        {"YV12 100 wide widens to 112", DDSCAPS_OVERLAY, fourcc(FOURCC_YV12), 100, 64, DD_OK, 112, 112},
        {"YV12 a multiple of 8", DDSCAPS_OVERLAY, fourcc(FOURCC_YV12), 320, 64, DD_OK, 320, 320},
        {"overlay of 769", DDSCAPS_OVERLAY, fourcc(FOURCC_YUY2), 769, 16, DDERR_INVALIDPIXELFORMAT, 0, 0},
        {"RGB 5:6:5 overlay", DDSCAPS_OVERLAY, rgb(16), 200, 100, DD_OK, 400, 200},
        {"32-bit overlay", DDSCAPS_OVERLAY, rgb(32), 64, 64, DDERR_INVALIDPIXELFORMAT, 0, 0},
        {"MPEG not a multiple of 8", DDSCAPS_OFFSCREENPLAIN, fourcc(FOURCC_MPEG), 100, 16, E_INVALIDARG, 0, 0},
        {"MPEG", DDSCAPS_VIDEOMEMORY, fourcc(FOURCC_MPEG), 104, 16, DD_OK, 128, 104},
        {"plain surfaces stay out of the local heap", DDSCAPS_OFFSCREENPLAIN, rgb(16), 33, 10, DDERR_OUTOFVIDEOMEMORY, 0, 0},
        {"16-bit render target", DDSCAPS_3DDEVICE, rgb(16), 33, 10, DD_OK, 80, 33},
        {"Z buffer", DDSCAPS_ZBUFFER, zbuffer(), 33, 10, DD_OK, 144, 33},
    };
    for (const Case& c : cases) {
        // Starts as a failure that no row expects, so a result that was never written cannot pass
        // for the right one.
        HRESULT hr = E_FAIL;
        Surface* s = make(c.caps, c.w, c.h, &c.pf, &hr);
        EXPECT_EQ(hr, c.hr) << c.what;
        // Refused rows have no surface to look at; the zeros in their pitch and width columns are
        // never compared.
        if (!s) continue;
        EXPECT_EQ(s->global.lPitch, c.pitch) << c.what;
        EXPECT_EQ(s->global.wWidth, c.width) << c.what;
        EXPECT_GE(s->global.fpVidMem, rt_->heaps()[0].fpStart) << c.what;
        // Freed at once so that the rows do not compete for memory. The check after the loop then
        // proves that each accepted surface went back to the heap.
        EXPECT_EQ(rt_->destroy_surface(s), DD_OK);
    }
    EXPECT_EQ(rt_->heap_bytes_in_use(), 0u);
}

// CreateSurface's own refusals, past a CanCreateSurface that let them through.
TEST_F(DirectDraw, CreateRefusesWideOverlaysAndTakenOverlays) {
    ASSERT_TRUE(begin(1024, 768, 16, 60));
    Surface s{};
    // The surface is put together by hand so that CreateSurface can be called directly. The driver
    // reaches the size and format through these links, so they must be set before the call.
    s.local.lpGbl = &s.global;
    s.local.lpSurfMore = &s.more;
    s.local.ddsCaps.dwCaps = DDSCAPS_OVERLAY;
    s.global.wWidth = 769;
    s.global.wHeight = 16;
    s.global.ddpfSurface = fourcc(FOURCC_YUY2);
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY, 769, 16);
    PDD_SURFACE_LOCAL list[1] = {&s.local};
    // ddRVal starts as DD_OK, and is reset to it before each later call, so that an error found
    // afterwards was written by that call.
    DD_CREATESURFACEDATA c{rt_->directdraw(), &d, list, 1, DD_OK, nullptr};
    EXPECT_EQ(rt_->callbacks().CreateSurface(&c), static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
    EXPECT_EQ(c.ddRVal, E_INVALIDARG);
    // With an allowed width the first refusal no longer applies, and the next one can come only
    // from the overlay marked as taken.
    s.global.wWidth = 320;
    d.dwReserved = 0x20000;
    // The request has 2 in the upper half of dwReserved and this marks the same value as taken.
    // Once the mark is cleared, the identical call goes through and 2 is found in dwReserved1.
    pdev()->pGlobal->flOverlayInUse = 2;
    c.ddRVal = DD_OK;
    EXPECT_EQ(rt_->callbacks().CreateSurface(&c), static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
    EXPECT_EQ(c.ddRVal, E_INVALIDARG);
    pdev()->pGlobal->flOverlayInUse = 0;
    c.ddRVal = DD_OK;
    EXPECT_EQ(rt_->callbacks().CreateSurface(&c), static_cast<DWORD>(DDHAL_DRIVER_NOTHANDLED));
    EXPECT_EQ(s.global.dwReserved1, 2u);
    // The driver does not allocate the memory itself: it asks the runtime for a block of a given
    // size and returns NOTHANDLED so that the runtime goes on.
    EXPECT_EQ(s.global.fpVidMem, static_cast<FLATPTR>(DDHAL_PLEASEALLOC_BLOCKSIZE));
    // 320 pixels of YUY2 take 640 bytes, so 16 rows need 10240. Rounded up to 2048-byte lines that
    // is 5, and with the one added the block is 6 lines high.
    EXPECT_EQ(s.global.dwBlockSizeY, (640u * 16 + 2047) / 2048 + 1);
}

class Blits : public DdFixture, public ::testing::WithParamInterface<ULONG> {};

// Every blit the driver draws with the 2D engine is drawn again by the runtime on surfaces of the
// same content; the two must agree to the byte.
TEST_P(Blits, AgreeWithTheRuntimesOwn) {
    const ULONG bpp = GetParam(), bytes = bpp / 8;
    ASSERT_TRUE(begin(800, 600, bpp, 60));
    const DDPIXELFORMAT pf = rgb(bpp);
    const ULONG key = bpp == 16 ? 0x001F : 0x0000FF;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = bpp == 16 ? 0x07E0 : 0x00FF00;
    // Low and high ends of the range are equal, so the key is a single colour: full blue at either
    // depth.
    fx.ddckSrcColorkey = {key, key};
    fx.ddckDestColorkey = {key, key};
    struct Case {
        const char* what;
        DWORD flags;
        RECTL rd, rs;
        bool within;  // source and destination are one surface
    } cases[] = {
        {"colour fill", DDBLT_COLORFILL, {5, 7, 61, 40}, {}, false},
        {"copy", 0, {3, 2, 70, 50}, {10, 4, 77, 52}, false},
        {"overlapping copy right and down", 0, {12, 9, 90, 60}, {4, 3, 82, 54}, true},
        {"overlapping copy left and up", 0, {1, 2, 60, 50}, {9, 8, 68, 56}, true},
        {"source key", DDBLT_KEYSRCOVERRIDE, {0, 0, 64, 48}, {8, 8, 72, 56}, false},
        {"destination key", DDBLT_KEYDESTOVERRIDE, {6, 6, 70, 60}, {0, 0, 64, 54}, false},
        {"both keys", DDBLT_KEYSRCOVERRIDE | DDBLT_KEYDESTOVERRIDE, {6, 6, 70, 60}, {0, 0, 64, 54}, false},
    };
    // Two pairs of surfaces, one for the driver and one for the runtime's emulation, so that
    // neither drawing can see pixels written by the other.
    Surface* src = make(kTarget, 96, 64, &pf);
    Surface* dst = make(kTarget, 96, 64, &pf);
    Surface* ref = make(kTarget, 96, 64, &pf);
    Surface* ref_src = make(kTarget, 96, 64, &pf);
    ASSERT_TRUE(src && dst && ref && ref_src);
    auto paint = [&](Surface* s, uint32_t seed) {
        // A few values, the key among them, so that keyed blits both draw and skip.
        const ULONG values[4] = {key, bpp == 16 ? 0xF800u : 0xFF0000u, bpp == 16 ? 0x1234u : 0x123456u, 0};
        // The sequence depends on the seed alone. Equal seeds give the two pairs equal content,
        // while 1 and 2 keep source and destination different.
        uint32_t x = seed;
        for (DWORD y = 0; y < s->global.wHeight; ++y)
            for (DWORD i = 0; i < s->global.wWidth; ++i) {
                // A linear congruential generator, whose low bits repeat after very few steps; the
                // value is therefore picked with bits 16 and 17.
                x = x * 1103515245u + 12345u;
                std::memcpy(memory(s) + y * s->global.lPitch + i * bytes, &values[(x >> 16) & 3], bytes);
            }
    };
    for (const Case& c : cases) {
        // All four are painted anew for each case, so no case depends on what an earlier one drew.
        paint(src, 1);
        paint(ref_src, 1);
        paint(dst, 2);
        paint(ref, 2);
        // Needed for the count after the blit. Had the driver declined, the runtime would have
        // drawn both pictures and the comparison would prove nothing; exactly one engine operation
        // rules that out.
        engine().clear_ops();
        const bool fill = c.flags & DDBLT_COLORFILL;
        ASSERT_EQ(rt_->blt(dst, &c.rd, fill ? nullptr : c.within ? dst : src, fill ? nullptr : &c.rs, c.flags | DDBLT_WAIT,
                           &fx),
                  DD_OK)
            << c.what;
        EXPECT_EQ(engine().ops().size(), 1u) << c.what;  // the engine drew it
        rt_->emulate_every_blt(true);
        ASSERT_EQ(rt_->blt(ref, &c.rd, fill ? nullptr : c.within ? ref : ref_src, fill ? nullptr : &c.rs,
                           c.flags | DDBLT_WAIT, &fx),
                  DD_OK)
            << c.what;
        // Switched off again before the next case, whose first blit has to reach the driver.
        rt_->emulate_every_blt(false);
        EXPECT_TRUE(rows(dst, bytes) == rows(ref, bytes)) << c.what;
        // Repaints ref with the destination's starting content and expects dst to differ from it.
        // This overwrites the emulated result, so it must come after the comparison.
        EXPECT_FALSE(rows(dst, bytes) == [&] {
            paint(ref, 2);
            return rows(ref, bytes);
        }()) << c.what << ": the blit changed nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, Blits, ::testing::Values(16u, 32u),
                         [](const auto& i) { return std::to_string(i.param) + "bpp"; });

// The same comparison catches a copy that ignores the overlap rule: without it, a copy right and
// down within one surface reads rows it has already written.
TEST_F(DirectDraw, OverlapRuleIsWhatMakesTheOverlappingCopyAgree) {
    ASSERT_TRUE(begin(800, 600, 16, 60));
    const DDPIXELFORMAT pf = rgb(16);
    Surface* s = make(kTarget, 64, 64, &pf);
    ASSERT_TRUE(s);
    scribble(s, 5);
    // Taken before the engine runs, because the second surface needs the same starting content.
    std::vector<uint8_t> before = rows(s, 2);
    // The engine run forwards on the overlap (what a copy without the rule programs).
    BYTE* r = pdev()->pjMmio;
    vReg32(r + 0x8200, static_cast<ULONG>(s->global.fpVidMem));
    // 128 is the length of a row: 64 pixels of 2 bytes.
    vReg32(r + 0x8204, 128 | 2u << 30);
    vReg32(r + 0x8208, 0);
    // Destination 4, 4 against source 0, 0 on the same surface. Run forwards, pixel (8, 8) is read
    // from (4, 4), which by then holds the pixel of (0, 0), so the start of the picture repeats.
    vReg32(r + 0x820C, 4u << 16 | 4);
    vReg32(r + 0x8210, static_cast<ULONG>(s->global.fpVidMem));
    vReg32(r + 0x8214, 600u << 16 | 128);
    // Height in the upper half and width in the lower, 40 by 40 as in the rectangles of the
    // emulated blit below.
    vReg32(r + 0x8218, 40u << 16 | 40);
    vReg32(r + 0x823C, 3u << 16 | 0xCC00);
    vReg32(r + 0x8240, 0);
    std::vector<uint8_t> forwards = rows(s, 2);
    Surface* t = make(kTarget, 64, 64, &pf);
    std::memcpy(memory(t), memory(s), 0);
    // The saved rows are packed at 128 bytes each, while the surface has its own pitch, so they
    // are copied back row by row.
    for (DWORD y = 0; y < 64; ++y) std::memcpy(memory(t) + y * t->global.lPitch, &before[y * 128], 128);
    RECTL rd{4, 4, 44, 44}, rs{0, 0, 40, 40};
    rt_->emulate_every_blt(true);
    ASSERT_EQ(rt_->blt(t, &rd, t, &rs, DDBLT_WAIT), DD_OK);
    // Here a difference is the success: equal pictures would mean that the comparison in Blits
    // cannot notice a wrong copy direction.
    EXPECT_FALSE(forwards == rows(t, 2));
}

TEST_F(DirectDraw, BlitRefusals) {
    ASSERT_TRUE(begin(800, 600, 16, 60));
    const DDPIXELFORMAT pf = rgb(16);
    Surface* a = make(kTarget, 64, 64, &pf);
    Surface* b = make(kTarget, 64, 64, &pf);
    ASSERT_TRUE(a && b);
    RECTL small{0, 0, 16, 16}, large{0, 0, 32, 32};
    EXPECT_EQ(rt_->blt(b, &large, a, &small, 0), E_INVALIDARG);  // no stretching
    // A rectangle past the surface, as a caller of the callback may pass one.
    DD_BLTDATA d{};
    d.lpDDDestSurface = &b->local;
    d.lpDDSrcSurface = &a->local;
    // One column more than the 64 the surfaces have. Both rectangles are the same size, so the
    // refusal cannot be the one for stretching.
    d.rDest = {0, 0, 65, 8};
    d.rSrc = {0, 0, 65, 8};
    EXPECT_EQ(rt_->blt(d), E_INVALIDARG);
    // Leaves too little room in the engine's queue for a blit. Without DDBLT_WAIT the caller gets
    // the busy answer back instead of a retry.
    engine().set_free_entries(8);
    EXPECT_EQ(rt_->blt(b, &small, a, &small, DDBLT_ASYNC), DDERR_WASSTILLDRAWING);
    engine().set_free_entries(0x7FFF);
    EXPECT_EQ(rt_->get_blt_status(b, DDGBS_CANBLT), DD_OK);
    // Two different questions: whether a blit can be accepted was answered with the queue roomy,
    // whether the last one is done depends on the engine being idle.
    engine().set_idle(false);
    EXPECT_EQ(rt_->get_blt_status(b, DDGBS_ISBLTDONE), DDERR_WASSTILLDRAWING);
    engine().set_idle(true);
}

// A present from a 3D target: at most two stay unconfirmed while the engine works.
TEST_F(DirectDraw, PresentFenceHoldsAThirdPresent) {
    ASSERT_TRUE(begin(800, 600, 16, 60));
    pdev()->ulPresentCount = 5;
    // The register holds the last confirmed present. With 5 counted and 3 confirmed, two are
    // outstanding, which is the limit, so the next one is held while the engine works.
    pdev()->pjMmio[0x8A2C] = 3;
    engine().set_idle(false);
    EXPECT_TRUE(bPresentFenceBusy(pdev()));
    engine().set_idle(true);
    EXPECT_FALSE(bPresentFenceBusy(pdev()));
    // Of the two calls only the one let through counts: 5 becomes 6, and the new number also
    // appears in the register. The held call left the count alone.
    EXPECT_EQ(pdev()->ulPresentCount, 6u);
    EXPECT_EQ(adapter().registers().peek(0x8A2C, 1), 6u);
}

TEST_F(DirectDraw, PrimaryFlipsShowTheTargetAndWaitForTheFrame) {
    ASSERT_TRUE(begin(800, 600, 16, 60));
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
    d.dwFlags |= DDSD_BACKBUFFERCOUNT;
    d.dwBackBufferCount = 1;
    std::vector<Surface*> chain;
    ASSERT_EQ(rt_->create_surfaces(d, 2, chain), DD_OK);
    // Remembered before the flip, because afterwards the runtime has exchanged the memory of the
    // two surfaces and chain[1] no longer has this address.
    FLATPTR back = chain[1]->global.fpVidMem;
    ASSERT_EQ(rt_->flip(chain[0], chain[1], 0), DD_OK);
    EXPECT_EQ(adapter().primary_start(), back);
    EXPECT_EQ(pdev()->bFlipPending, 1u);
    // Until the next frame the surface left (now chain[1]) is still shown: flips and blits to it wait,
    // the new front is free.
    EXPECT_EQ(rt_->flip(chain[0], chain[1], 0), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(rt_->get_flip_status(chain[1], DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(rt_->get_flip_status(chain[0], DDGFS_ISFLIPDONE), DD_OK);
    RECTL r{0, 0, 8, 8};
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    EXPECT_EQ(rt_->blt(chain[1], &r, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_WASSTILLDRAWING);
    // ... but a flip without waiting for the blank goes ahead.
    ASSERT_EQ(rt_->flip(chain[0], chain[1], DDFLIP_NOVSYNC), DD_OK);
    EXPECT_EQ(adapter().primary_start(), chain[0]->global.fpVidMem);
    // 20 ms is longer than one frame at 60 Hz, about 16.7 ms, so a retrace is certain to have
    // passed.
    sim::clock().advance(sim::kTicksPerSecond / 50);
    EXPECT_EQ(rt_->get_flip_status(chain[1], DDGFS_ISFLIPDONE), DD_OK);
    EXPECT_EQ(pdev()->bFlipPending, 0u);
    ASSERT_EQ(rt_->flip(chain[0], chain[1], 0), DD_OK);
}

// Four slots of start addresses: a fifth address waits for an idle engine, then the table starts
// again from slot code 0x80.
TEST_F(DirectDraw, QueuedFlipSlotsRestartWhenFull) {
    ASSERT_TRUE(begin(800, 600, 16, 60));
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
    std::vector<Surface*> chain;
    // Six surfaces are the front and five back buffers, which gives five new addresses, one more
    // than there are slots.
    ASSERT_EQ(rt_->create_surfaces(d, 6, chain), DD_OK);
    // Each flip exchanges chain[0] with another buffer, so each shows an address not shown before
    // and takes a slot of its own.
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(rt_->flip(chain[0], chain[i], DDFLIP_NOVSYNC), DD_OK);
    EXPECT_EQ(pdev()->cFlipSlots, 4u);
    engine().set_idle(false);
    EXPECT_EQ(rt_->flip(chain[0], chain[5], DDFLIP_NOVSYNC), DDERR_WASSTILLDRAWING);
    engine().set_idle(true);
    // Cleared so that the first operation recorded is the one from the flip that restarts the
    // table; its command has the slot code in bits 16 to 23.
    engine().clear_ops();
    ASSERT_EQ(rt_->flip(chain[0], chain[5], DDFLIP_NOVSYNC), DD_OK);
    ASSERT_FALSE(engine().ops().empty());
    EXPECT_EQ((engine().ops()[0].command >> 16) & 0xFF, 0x80u);
    EXPECT_EQ(pdev()->cFlipSlots, 1u);
}

TEST_F(DirectDraw, LocksWaitForTheEngineAndTheBeam) {
    ASSERT_TRUE(begin(800, 600, 16, 60));
    const DDPIXELFORMAT pf = rgb(16);
    Surface* s = make(kTarget, 64, 64, &pf);
    ASSERT_TRUE(s);
    void* at = nullptr;
    engine().set_idle(false);
    EXPECT_EQ(rt_->lock(s, nullptr, 0, &at), DDERR_WASSTILLDRAWING);
    engine().set_idle(true);
    ASSERT_EQ(rt_->lock(s, nullptr, 0, &at), DD_OK);
    EXPECT_EQ(reinterpret_cast<FLATPTR>(at), view_ + s->global.fpVidMem);
    rt_->unlock(s);
    // The overlay surface being shown may be locked only while the beam is in the 160 lines under it.
    const DDPIXELFORMAT yuy2 = fourcc(FOURCC_YUY2);
    Surface* o = make(DDSCAPS_OVERLAY, 64, 64, &yuy2);
    ASSERT_TRUE(o);
    // The driver takes the surface at this address as the one being shown; without it the lock
    // would not depend on the beam.
    pdev()->fpFlipTo = o->global.fpVidMem;
    pdev()->aOverlay[0].rcDst = {0, 100, 64, 200};
    DD_LOCKDATA l{};
    l.lpDD = rt_->directdraw();
    l.lpDDSurface = &o->local;
    for (ULONG line : {0u, 150u, 400u}) {
        while (adapter().line(false) != line) sim::clock().advance(sim::kTicksPerUs);
        rt_->surface_callbacks().Lock(&l);
        EXPECT_EQ(l.ddRVal, DDERR_WASSTILLDRAWING) << line;
    }
    while (adapter().line(false) != 250) sim::clock().advance(sim::kTicksPerUs);
    EXPECT_EQ(rt_->surface_callbacks().Lock(&l), static_cast<DWORD>(DDHAL_DRIVER_NOTHANDLED));
    // The structure still holds the busy error from the loop above, so DD_OK here must have been
    // written by the driver in this call.
    EXPECT_EQ(l.ddRVal, DD_OK);
}

TEST_F(DirectDraw, AShownOverlayPastTheScreenIsLockedInTheBlank) {
    ASSERT_TRUE(begin(800, 600, 16, 60));
    const DDPIXELFORMAT yuy2 = fourcc(FOURCC_YUY2);
    Surface* o = make(DDSCAPS_OVERLAY, 64, 64, &yuy2);
    ASSERT_TRUE(o);
    pdev()->fpFlipTo = o->global.fpVidMem;
    DD_LOCKDATA l{};
    l.lpDD = rt_->directdraw();
    l.lpDDSurface = &o->local;
    // Positions an application may give: reaching the last line, below the screen, far below it.
    for (LONG bottom : {600L, 650L, 32767L + 64L}) {
        pdev()->aOverlay[0].rcDst = {0, bottom - 64, 64, bottom};
        ULONG granted = 0;
        // Polls every 10 microseconds for 40 ms, more than two frames of about 16.7 ms. Zero in
        // granted means not yet locked, so a lock that never succeeds fails the check as well.
        for (int us = 0; us < 40000 && !granted; us += 10) {
            sim::clock().advance(10 * sim::kTicksPerUs);
            const ULONG line = adapter().line(false);
            if (rt_->surface_callbacks().Lock(&l) == static_cast<DWORD>(DDHAL_DRIVER_NOTHANDLED) && l.ddRVal == DD_OK)
                granted = line;
        }
        EXPECT_GE(granted, 600u) << bottom;  // only in the blank, within two frames
    }
}

TEST_F(DirectDraw, MemoryMappingAndItsFailure) {
    ASSERT_TRUE(begin(800, 600, 16, 60));
    FLATPTR fp = rt_->map_memory(true);
    EXPECT_NE(fp, 0u);
    EXPECT_EQ(rt_->map_memory(false, fp), fp);
    // Fails the sharing request alone; the driver has to turn that into a null address and a
    // message rather than return a stale mapping.
    plat::gdi::ioctl_fail(kDriver, IOCTL_VIDEO_SHARE_VIDEO_MEMORY, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(rt_->map_memory(true), 0u);
    EXPECT_NE(printed().find("Failed IOCTL_VIDEO_SHARE_MEMORY"), std::string::npos);
}

TEST_F(DirectDraw, NtCallbacks) {
    ASSERT_TRUE(begin(800, 600, 16, 60));
    DD_NTCALLBACKS nt{};
    std::memcpy(&nt, rt_->driver_info(GUID_NTCallbacks, sizeof nt).data.data(), sizeof nt);
    DD_FREEDRIVERMEMORYDATA fm{rt_->directdraw(), nullptr, DD_OK, nullptr};
    EXPECT_EQ(nt.FreeDriverMemory(&fm), static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
    EXPECT_EQ(fm.ddRVal, DDERR_OUTOFMEMORY);  // no device bitmap to move out
    // ddRVal starts as an error so that success would have to be written; the flag after the
    // handle says whether exclusive mode is entered.
    DD_SETEXCLUSIVEMODEDATA ex{rt_->directdraw(), 1, 0, DDERR_GENERIC, nullptr};
    EXPECT_EQ(nt.SetExclusiveMode(&ex), static_cast<DWORD>(DDHAL_DRIVER_HANDLED));
    EXPECT_EQ(pdev()->bExclusiveMode, 1u);
    // Puts a value in the register first, so that the zero read after leaving exclusive mode must
    // come from the driver and not from the start state.
    vReg32(pdev()->pjMmio + 0x8540, 0x1234);
    ex.dwEnterExcl = 0;
    nt.SetExclusiveMode(&ex);
    EXPECT_EQ(adapter().registers().peek(0x8540), 0u);
    pdev()->bStereoActive = 1;
    DD_FLIPTOGDISURFACEDATA fg{rt_->directdraw(), 1, 0, DDERR_GENERIC, nullptr};
    // The driver leaves the flip itself to the runtime, yet it must have ended stereo by the time
    // it returns.
    EXPECT_EQ(nt.FlipToGDISurface(&fg), static_cast<DWORD>(DDHAL_DRIVER_NOTHANDLED));
    EXPECT_EQ(pdev()->bStereoActive, 0u);
}

TEST_F(DirectDraw, DerivedSurfacesForGdi) {
    ASSERT_TRUE(begin(800, 600, 16, 60));
    const DDPIXELFORMAT pf16 = rgb(16), pf32 = rgb(32);
    Surface* s = make(kTarget, 64, 32, &pf16);
    Surface* w = make(kTarget, 64, 32, &pf32);
    ASSERT_TRUE(s);
    HBITMAP h = DrvDeriveSurface(rt_->directdraw(), &s->local);
    ASSERT_NE(h, nullptr);
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(h));
    ASSERT_NE(so, nullptr);
    // The bitmap lies directly on the DirectDraw surface's memory, with no copy, so GDI and
    // DirectDraw draw on the same pixels.
    EXPECT_EQ(so->pvScan0, memory(s));
    // Fetched while the surface is locked, because the driver's own object is needed after the
    // unlock to delete it.
    OH* poh = reinterpret_cast<OH*>(so->dhsurf);
    EXPECT_EQ(poh->flType, static_cast<FLONG>(OH_DERIVED));
    EngUnlockSurface(so);
    // Deriving makes two objects, the driver's and GDI's, and both have to be deleted.
    DrvDeleteDeviceBitmap(reinterpret_cast<DHSURF>(poh));
    EngDeleteSurface(reinterpret_cast<HSURF>(h));
    if (w) {
        EXPECT_EQ(DrvDeriveSurface(rt_->directdraw(), &w->local), nullptr);  // another depth
    }
    // Each step of deriving fails in turn, and the result must be null every time. The check after
    // end() then finds anything a failed attempt left behind.
    for (const char* routine : {"EngCreateDeviceBitmap", "EngModifySurface"}) {
        plat::gdi::fail_call(routine);
        EXPECT_EQ(DrvDeriveSurface(rt_->directdraw(), &s->local), nullptr) << routine;
    }
    plat::nt::pool_fail_nth(1);
    EXPECT_EQ(DrvDeriveSurface(rt_->directdraw(), &s->local), nullptr);
    end();
    expect_clean();
}

}  // namespace
}  // namespace lomvex::testing

namespace lomvex::testing {
namespace {

// A 32-bit depth buffer with its own pixel format is filled within its rectangle, and the 16-bit
// maximum fills all ones.
TEST_F(DirectDraw, DepthFillsStayInsideTheRectangle) {
    ASSERT_TRUE(begin(800, 600, 16, 60));
    DDPIXELFORMAT zf = zbuffer();
    Surface* z = make(DDSCAPS_ZBUFFER, 64, 32, &zf);
    ASSERT_TRUE(z);
    // Random content first, so that pixels outside the rectangle are not all ones to begin with.
    scribble(z, 3);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillDepth = 0xFFFF;
    // Right and bottom are exclusive: the last pixel filled is column 39 of row 19. The reads
    // below take that pixel, the one under it, and column 40 of row 5.
    RECTL r{4, 0, 40, 20};
    ASSERT_EQ(rt_->blt(z, &r, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx), DD_OK);
    ULONG v = 0;
    std::memcpy(&v, memory(z) + 19 * z->global.lPitch + 39 * 4, 4);
    EXPECT_EQ(v, 0xFFFFFFFFu);
    std::memcpy(&v, memory(z) + 20 * z->global.lPitch + 39 * 4, 4);
    EXPECT_NE(v, 0xFFFFFFFFu);  // the row under the rectangle is left
    std::memcpy(&v, memory(z) + 5 * z->global.lPitch + 40 * 4, 4);
    EXPECT_NE(v, 0xFFFFFFFFu);  // and the column right of it
}

// The M57 takes the 2D parameters below its second register window; the K31 has nothing there.
class M57 : public DdFixture {
protected:
    M57() : DdFixture(config()) {}
    static sim::orvane::Config config() {
        sim::orvane::Config c;
        c.device_id = 0x7C05;
        return c;
    }
};

TEST_F(M57, ParameterRegistersBelowTheSecondWindow) {
    ASSERT_TRUE(begin(800, 600, 16, 60));
    EXPECT_EQ(pdev()->ulChipCode, 16u);
    // With this base the usual 2D offsets land 0x4000 lower: the size register 0x8218 becomes
    // 0x4218, which is the one looked at after the fill.
    EXPECT_EQ(pdev()->pj2DBase, pdev()->pjMmio2 - 0x4000);
    // GDI's fill goes through the M57's window, DirectDraw's through the first: both reach the engine.
    plat::gdi::Brush red = plat::gdi::Brush::solid(0xF800);
    RECTL r{10, 10, 50, 30};
    // 0xF0F0 is the pattern copy, so neither a source nor a mask is needed and the brush alone
    // gives the colour.
    ASSERT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, red.get(), nullptr, 0xF0F0));
    USHORT px = 0;
    std::memcpy(&px, pdev()->pjVideoRam + 20 * pdev()->lDelta + 20 * 2, 2);
    EXPECT_EQ(px, 0xF800);
    // The rectangle from 10, 10 to 50, 30 is 40 wide and 20 high, with the height in the upper
    // half. Finding it here shows that GDI's fill used the lower window.
    EXPECT_EQ(adapter().registers().peek(0x4218), 20u << 16 | 40u);
    const DDPIXELFORMAT pf = rgb(16);
    Surface* s = make(kTarget, 32, 32, &pf);
    ASSERT_TRUE(s);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x07E0;
    ASSERT_EQ(rt_->blt(s, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    // Reads the last pixel, 31, 31, so a fill that stopped short of the corner would be noticed.
    std::memcpy(&px, memory(s) + 31 * s->global.lPitch + 31 * 2, 2);
    EXPECT_EQ(px, 0x07E0);
}

TEST_F(DirectDraw, NoSecondParameterWindowOnTheK31) {
    ASSERT_TRUE(begin(800, 600, 16, 60));
    // Written 0x4000 below the register at 0x8210. If this chip also mirrored the parameters down
    // there, the value would turn up at 0x8210.
    vReg32(pdev()->pjMmio + 0x4210, 0x1234);
    EXPECT_NE(adapter().registers().peek(0x8210), 0x1234u);
}

}  // namespace
}  // namespace lomvex::testing
