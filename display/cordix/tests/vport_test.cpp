// The video ports through the runtime: what GetDriverInfo hands out, the connections and the checks
// of a port's creation, a start that programs the capture channel and has the chip's source fields
// land in the surfaces, the capture engine's rectangles and buffer layouts with their refusals,
// the status questions and sync waits on the virtual clock, software flips, bandwidth, formats and
// the kernel callbacks' records.
#include <gtest/gtest.h>

#include "cordix/ddraw/vport.h"
#include "overlay_fixture.h"
#include "dx/ddguids.h"

namespace cordix::testing {
namespace {

using plat::dx::Surface;
using plat::dx::VideoPort;

class VideoPorts : public OverlayFixture {
protected:
    void SetUp() override {
        // Set ahead of the base SetUp(), so that whatever it starts already finds the port
        // hardware.
        mp_.config().video_port_hardware = true;
        OverlayFixture::SetUp();
    }
    // The defaults describe one NTSC field: 720 by 240, lasting 16683 microseconds, or about 59.94
    // fields a second. The wait test depends on that duration for its time limit.
    static DDVIDEOPORTDESC port_desc(const GUID& type = GUID_VPConnection656, DWORD id = 0, DWORD width = 720, DWORD height = 240) {
        DDVIDEOPORTDESC d{};
        d.dwSize = sizeof d;
        d.dwFieldWidth = width;
        d.dwFieldHeight = height;
        d.dwVBIWidth = 720;
        d.dwMicrosecondsPerField = 16683;
        d.dwVideoPortID = id;
        d.VideoPortType.dwSize = sizeof d.VideoPortType;
        d.VideoPortType.guidTypeID = type;
        return d;
    }
    // Each surface comes from a call of its own, so they are separate surfaces and not one
    // flipping chain. A failed creation is recorded but does not stop the test, and the result may
    // then be shorter than count; callers that index it should check the size first.
    std::vector<Surface*> capture_surfaces(DWORD count, DWORD w = 720, DWORD h = 240, DWORD code = fcc('U', 'Y', 'V', 'Y')) {
        std::vector<Surface*> made;
        for (DWORD i = 0; i < count; ++i) {
            std::vector<Surface*> one;
            EXPECT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_VIDEOPORT, w, h), fourcc(code)), 1, one), DD_OK);
            made.insert(made.end(), one.begin(), one.end());
        }
        return made;
    }
    // A failure is recorded here and the pointer handed on as it stands, null if the runtime set
    // nothing, so a test that goes on to use it should assert first.
    VideoPort* port(const DDVIDEOPORTDESC& d = port_desc()) {
        VideoPort* p = nullptr;
        EXPECT_EQ(video_->create_video_port(d, p), DD_OK);
        return p;
    }
    static DDVIDEOPORTINFO info(DWORD flags = 0) {
        DDVIDEOPORTINFO i{};
        i.dwSize = sizeof i;
        i.dwVPFlags = flags;
        return i;
    }
    VCHANNEL* channel(unsigned n = 0) { return &dd()->pVideoPorts->aChannel[n]; }
    // The two channels have the same register layout at different bases: offset 0 is 0x920 for
    // channel 0 and 0x990 for channel 1.
    ULONG cap(ULONG offset, unsigned n = 0) { return reg((n ? 0x990 : 0x920) + offset); }
};

TEST_F(VideoPorts, TheDriverHandsOutItsPortsCallbacksAndCapabilities) {
    const DD_HALINFO& hi = dd_->halinfo();
    EXPECT_TRUE(hi.ddCaps.dwCaps2 & DDCAPS2_VIDEOPORT);
    EXPECT_TRUE(hi.ddCaps.ddsCaps.dwCaps & DDSCAPS_VIDEOPORT);
    EXPECT_EQ(hi.ddCaps.dwMaxVideoPorts, 1u);
    EXPECT_EQ(video_->video_port_callbacks().dwFlags, 0x7FBFu);
    ASSERT_EQ(video_->video_port_caps().size(), 1u);
    const DDVIDEOPORTCAPS& c = video_->video_port_caps()[0];
    EXPECT_EQ(c.dwMaxWidth, 4096u);
    EXPECT_EQ(c.dwCaps, 0x3BCFu);
    EXPECT_EQ(c.dwFX, 0xF03DFu);
    EXPECT_EQ(c.dwNumAutoFlipSurfaces, 4u);
    EXPECT_EQ(c.wNumFilterTapsX, 6u);
    EXPECT_EQ(video_->kernel_callbacks().dwFlags, 3u);
    EXPECT_EQ(video_->kernel_caps().dwCaps, 0x17Fu);
    EXPECT_EQ(video_->kernel_caps().dwIRQCaps, 0x0Du);
    // VBI surfaces are created with this code, as capture_surfaces() does for the refusal test, so
    // it has to be among the formats the driver lists.
    EXPECT_NE(std::find(dd_->fourcc().begin(), dd_->fourcc().end(), fcc('V', 'B', 'I', 'D')), dd_->fourcc().end());
    std::vector<DDVIDEOPORTCONNECT> port0, port1;
    ASSERT_EQ(video_->video_port_connections(0, port0), DD_OK);
    ASSERT_EQ(video_->video_port_connections(1, port1), DD_OK);
    ASSERT_EQ(port0.size(), 5u);
    EXPECT_EQ(port1.size(), 3u);  // the two 16-bit types are port 0's alone
    // The order of the list matters here: entry 1 is the 656 connection and entry 3 a 16-bit one.
    // Port 1 offers three entries against five.
    EXPECT_EQ(port0[3].dwPortWidth, 16u);
    EXPECT_EQ(std::memcmp(&port0[1].guidTypeID, &GUID_VPConnection656, sizeof(GUID)), 0);
}

TEST_F(VideoPorts, APortIsCreatedOnlyForAConnectionItTakes) {
    // Calls the driver's callback directly. The driver reports the call as handled even when it
    // refuses, and the verdict is in ddRVal; that starts as DDERR_GENERIC so that a callback which
    // left it alone could not pass for either expected answer.
    auto can = [&](const DDVIDEOPORTDESC& d) {
        DDVIDEOPORTDESC copy = d;
        DD_CANCREATEVPORTDATA data{dd_->directdraw_local(), &copy, DDERR_GENERIC, nullptr};
        EXPECT_EQ(video_->video_port_callbacks().CanCreateVideoPort(&data), DWORD(DDHAL_DRIVER_HANDLED));
        return data.ddRVal;
    };
    const GUID unknown = {0x12345678, 0, 0, {0}};
    struct Case {
        const char* name;
        DDVIDEOPORTDESC desc;
        HRESULT hr;
    } cases[] = {
        {"8-bit on port 0", port_desc(GUID_VPConnection8A), DD_OK},
        {"16-bit on port 0", port_desc(GUID_VPConnection16A), DD_OK},
        {"16-bit on port 1", port_desc(GUID_VPConnection16A, 1), E_INVALIDARG},
        {"an unknown connection", port_desc(unknown), E_INVALIDARG},
        {"a field wider than the port", port_desc(GUID_VPConnection656, 0, 4097), E_INVALIDARG},
        {"port 2", port_desc(GUID_VPConnection656, 2), E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(can(c.desc), c.hr);
    }
    EXPECT_TRUE(printed("DDVPCanCreateVideoPort() unkown connection GUID"));
    // No port has been created yet, only asked about: the questions alone leave VP_IN_USE set. The
    // destruction of port 1 at the end of the test brings the word back to 0.
    EXPECT_EQ(dd()->pVideoPorts->ulInUse, ULONG(VP_IN_USE));
    // With port 1 created, a 16-bit connection is not port 0's either.
    DDVIDEOPORTDESC one = port_desc(GUID_VPConnection656, 1);
    // The callbacks find the port number in the local object's description, so this one object can
    // stand for port 1, then for a port that does not exist, then for port 1 again.
    DD_VIDEOPORT_LOCAL local{};
    local.ddvpDesc = one;
    DD_CREATEVPORTDATA create{dd_->directdraw_local(), &one, &local, DDERR_GENERIC, nullptr};
    video_->video_port_callbacks().CreateVideoPort(&create);
    EXPECT_EQ(can(port_desc(GUID_VPConnection16A)), E_INVALIDARG);
    // Every callback refuses a port number past the two.
    local.ddvpDesc.dwVideoPortID = 2;
    DD_GETVPORTFIELDDATA field{dd_->directdraw_local(), &local, 0, DDERR_GENERIC, nullptr};
    video_->video_port_callbacks().GetVideoPortField(&field);
    EXPECT_EQ(field.ddRVal, E_INVALIDARG);
    DD_UPDATEVPORTDATA update{};
    update.lpDD = dd_->directdraw_local();
    update.lpVideoPort = &local;
    update.dwFlags = DDRAWI_VPORTUPDATE;
    video_->video_port_callbacks().UpdateVideoPort(&update);
    EXPECT_EQ(update.ddRVal, E_INVALIDARG);
    // The number goes back to 1 before the destruction, which has to release the port created
    // above.
    local.ddvpDesc.dwVideoPortID = 1;
    DD_DESTROYVPORTDATA destroy{dd_->directdraw_local(), &local, DDERR_GENERIC, nullptr};
    video_->video_port_callbacks().DestroyVideoPort(&destroy);
    EXPECT_EQ(destroy.ddRVal, DD_OK);
    EXPECT_EQ(dd()->pVideoPorts->ulInUse, 0u);
}

TEST_F(VideoPorts, AStartedPortCapturesTheSourcesFieldsIntoItsSurface) {
    VideoPort* p = port();
    ASSERT_NE(p, nullptr);
    std::vector<Surface*> s = capture_surfaces(1);
    ASSERT_EQ(s.size(), 1u);
    DDVIDEOPORTINFO i = info(DDVP_SKIPODDFIELDS);
    ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, i, s), DD_OK);
    EXPECT_TRUE(channel()->flStatus & VCS_ACTIVE);
    EXPECT_EQ(cap(CAP_PITCH), ULONG(s[0]->global.lPitch));
    // The upper half is the last line, 239 of 0 to 239, and the lower half the first.
    EXPECT_EQ(cap(CAP_VWIN), ULONG(239 << 16));
    // Horizontally the window is counted in bytes, two for each pixel of UYVY: 720 * 2 = 1440.
    EXPECT_EQ(cap(CAP_HWIN), ULONG(1440 << 16));
    EXPECT_EQ(cap(CAP_BUF0), ULONG(s[0]->global.fpVidMem));
    EXPECT_EQ(cap(CAP_CONTROL), 0x0C800003u);  // no VBI, odd fields skipped, the 656 connection
    EXPECT_TRUE(cap(CAP_ENABLE) & 0x10);
    EXPECT_EQ(reg(0x910), 1u);
    EXPECT_EQ(mp_.port_state()[2], 0x2011u);  // active, video buffers, odd fields skipped
    EXPECT_EQ(mp_.port_state()[3], 1u);

    // A tenth of a second holds about six fields. Odd ones are skipped, which leaves about three,
    // so more than one must have been captured.
    sim::clock().advance(sim::kTicksPerSecond / 10);
    EXPECT_GT(chip_.fields_captured(0), 1u);
    const uint8_t* px = bits(s[0]);
    const ULONG pitch = ch(s[0])->lPitch;
    size_t wrong = 0;
    for (ULONG y = 0; y < 240; y += 17)
        for (ULONG x = 0; x < 720; x += 2) {
            const uint8_t* q = px + y * pitch + x * 2;
            // UYVY keeps luma in bytes 1 and 3 of each four-byte pair of pixels. A pair with both
            // at zero was not written by the source; the sum counts such pairs over every 17th
            // row.
            wrong += q[1] == 0 && q[3] == 0;  // the source's luma is never black
        }
    EXPECT_EQ(wrong, 0u);

    BOOL field = 2;
    DWORD line = 0, signal = 0;
    EXPECT_EQ(video_->video_port_field(p, field), DD_OK);
    EXPECT_EQ(video_->video_port_line(p, line), DD_OK);
    // A frame of 525 lines gives a field at most 263, numbered 0 to 262.
    EXPECT_LT(line, 263u);
    EXPECT_EQ(video_->video_signal_status(p, signal), DD_OK);
    EXPECT_EQ(signal, DWORD(DDVPSQ_SIGNALOK));
    // These waits end because the simulated source goes on sending fields as the virtual clock
    // moves; real time plays no part.
    for (DWORD wait : {DDVPWAIT_BEGIN, DDVPWAIT_END}) EXPECT_EQ(video_->wait_for_video_port_sync(p, wait, 0, 0), DD_OK) << wait;
    EXPECT_EQ(video_->wait_for_video_port_sync(p, DDVPWAIT_LINE, 100, 0), DD_OK);
    EXPECT_EQ(video_->wait_for_video_port_sync(p, 7, 0, 0), E_INVALIDARG);

    ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTUPDATE, i, s), DD_OK);
    ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTOP, i, {}), DD_OK);
    EXPECT_EQ(reg(0x910), 4u);
    EXPECT_FALSE(cap(CAP_ENABLE) & 0x10);
    // The count is taken after the stop and compared a tenth of a second later. That shows the
    // engine itself is idle, which the cleared enable bit alone would not.
    const uint64_t captured = chip_.fields_captured(0);
    sim::clock().advance(sim::kTicksPerSecond / 10);
    EXPECT_EQ(chip_.fields_captured(0), captured);
    EXPECT_EQ(mp_.port_state()[2] & 1, 0u);
    ASSERT_EQ(video_->destroy_video_port(p), DD_OK);
}

TEST_F(VideoPorts, AWaitWithoutTheEventEndsAtThreeFields) {
    sim::cordix::VideoSource frozen;
    frozen.sync_lines = 0;  // no vertical sync ever comes
    // Installed before the port starts, so that the capture never sees a sync from the default
    // source.
    chip_.set_video_source(0, frozen);
    VideoPort* p = port();
    std::vector<Surface*> s = capture_surfaces(1);
    ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, info(DDVP_SKIPODDFIELDS), s), DD_OK);
    const sim::Ticks before = sim::clock().now();
    EXPECT_EQ(video_->wait_for_video_port_sync(p, DDVPWAIT_BEGIN, 0, 0), DDERR_VIDEONOTACTIVE);
    const sim::Ticks waited = sim::clock().now() - before;
    // Three fields of 16683 microseconds are 50.049 ms. The wait has to last at least that and
    // ends in the next whole millisecond, between 51 and 52.
    EXPECT_GE(waited, 51 * sim::kTicksPerMs);
    EXPECT_LT(waited, 52 * sim::kTicksPerMs);
    ASSERT_EQ(video_->destroy_video_port(p), DD_OK);
}

TEST_F(VideoPorts, StartsThatCannotBeProgrammedAreRefusedAndLeaveThePortStopped) {
    VideoPort* p = port();
    std::vector<Surface*> five = capture_surfaces(5, 64, 32), vbi = capture_surfaces(1, 64, 32, fcc('V', 'B', 'I', 'D'));
    std::vector<Surface*> big = capture_surfaces(3);
    // The cases below index five[0], and capture_surfaces() may return fewer than asked, so the
    // counts are asserted before use.
    ASSERT_EQ(five.size() + big.size(), 8u);
    struct Case {
        const char* name;
        DDVIDEOPORTINFO info;
        std::vector<Surface*> surfaces;
    } cases[] = {
        {"five surfaces to autoflip", info(DDVP_AUTOFLIP), five},
        {"a prescale of a third", [] {
             DDVIDEOPORTINFO i = info(DDVP_PRESCALE | DDVP_SKIPODDFIELDS);
             // 240 of 720 is a third of the width, while the height stays whole at 240 of 240; the
             // width ratio is what this case is about.
             i.dwPrescaleWidth = 240, i.dwPrescaleHeight = 240;
             return i;
         }(), {five[0]}},
        {"a window past the surface", info(DDVP_SKIPODDFIELDS), {five[0]}},
        {"interleaved into three autoflip surfaces", info(DDVP_AUTOFLIP | DDVP_INTERLEAVE), big},
        {"a video surface that is not packed YUV", info(DDVP_SKIPODDFIELDS), vbi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, c.info, c.surfaces), E_INVALIDARG);
        EXPECT_FALSE(channel()->flStatus & VCS_ACTIVE);
        // No start has succeeded in this test, so the buffer register must still read zero. A
        // refusal that came after part of the programming would show here.
        EXPECT_EQ(cap(CAP_BUF0), 0u);
    }
    EXPECT_TRUE(printed("DDVPUpdateVideoPort() DDRAWI_VPORTSTART fails"));
    // The messages tell which step refused. The surface count is turned down by
    // InspectVideoVBISurfaces(), the buffer layout by SetCaptureBuffers(); the return code is
    // E_INVALIDARG for both.
    EXPECT_TRUE(printed("InspectVideoVBISurfaces() fails VideoSurfaces = 5 VBISurfaces = 0 VideoPortFlags = 1"));
    EXPECT_TRUE(printed("SetCaptureBuffers() fails to set Buffers configuration"));
    // Built by hand so that the start information can be left out: the zeroed structure carries no
    // video info, whereas update_video_port() takes one as an argument. The unknown request 9 is
    // refused with a different code from a start that lacks its information.
    DD_UPDATEVPORTDATA bad{};
    bad.lpDD = dd_->directdraw_local();
    bad.lpVideoPort = &p->local;
    bad.dwFlags = 9;
    video_->video_port_callbacks().UpdateVideoPort(&bad);
    EXPECT_EQ(bad.ddRVal, E_INVALIDARG);
    bad.dwFlags = DDRAWI_VPORTSTART;
    video_->video_port_callbacks().UpdateVideoPort(&bad);
    EXPECT_EQ(bad.ddRVal, DDERR_INVALIDOBJECT);  // no start information
    ASSERT_EQ(video_->destroy_video_port(p), DD_OK);
}

TEST_F(VideoPorts, CaptureRectanglesSplitVideoFromVbiAndPrescaleByWholeRatios) {
    VideoPort* p = port(port_desc(GUID_VPConnection656, 0, 720, 270));
    ASSERT_NE(p, nullptr);
    VCHANNEL* c = channel();
    // Expected rectangles are in field coordinates. Lines above the VBI height go to VBI and the
    // rest to video, both cut by the crop: height 20 with a crop from 10 to 260 gives VBI 10 to 20
    // and video 20 to 260. A VBI height of 300 lies below the crop's end, so VBI takes all of it
    // and video is empty.
    struct Case {
        const char* name;
        DWORD flags, vbi, pw, ph;
        RECTL crop, video, vbi_rect;
        bool ok;
    } cases[] = {
        {"VBI of 20 with a crop from 10 to 260", DDVP_CROP, 20, 0, 0, {0, 10, 720, 260}, {0, 20, 720, 260}, {0, 10, 720, 20}, true},
        {"VBI below the crop", DDVP_CROP, 300, 0, 0, {0, 10, 720, 260}, {}, {0, 10, 720, 260}, true},
        {"no crop", 0, 16, 0, 0, {}, {0, 16, 720, 270}, {0, 0, 720, 16}, true},
        {"prescale by two", DDVP_PRESCALE, 0, 360, 135, {}, {0, 0, 720, 270}, {}, true},
        {"prescale of a third", DDVP_PRESCALE, 0, 240, 270, {}, {0, 0, 720, 270}, {}, false},
        {"a crop past the field", DDVP_CROP, 0, 0, 0, {0, 0, 720, 300}, {}, {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DDVIDEOPORTINFO i = info(k.flags);
        i.rCrop = k.crop, i.dwVBIHeight = k.vbi, i.dwPrescaleWidth = k.pw, i.dwPrescaleHeight = k.ph;
        // One channel serves all the cases, so it is cleared first; otherwise the rectangles and
        // ratios of the case before could satisfy the checks.
        vResetChannel(c);
        c->cVideo = 0;
        BOOL video = FALSE, vbi = FALSE;
        EXPECT_EQ(CalculateCaptureRect(c, &i, &p->local.ddvpDesc, &video, &vbi), BOOL(k.ok));
        // After a refusal the rectangles mean nothing and are not compared.
        if (!k.ok) continue;
        EXPECT_EQ(std::memcmp(&c->rclVideo, &k.video, sizeof(RECTL)), 0);
        EXPECT_EQ(std::memcmp(&c->rclVBI, &k.vbi_rect, sizeof(RECTL)), 0);
        // An empty expected rectangle has right = 0, so the same table entry also says whether
        // that kind of capture is reported as present.
        EXPECT_EQ(video, k.video.right > 0);
        EXPECT_EQ(vbi, k.vbi_rect.right > 0);
    }
    // The last case asks for no prescale, so the ratio must be back at 1 and not keep the 2 of the
    // earlier halving.
    EXPECT_EQ(c->ulHorizontalRatio, 1u);
    ASSERT_EQ(video_->destroy_video_port(p), DD_OK);
}

TEST_F(VideoPorts, AnInterleavedCaptureKeepsEachFieldOnItsOwnLines) {
    VideoPort* p = port();
    std::vector<Surface*> s = capture_surfaces(1, 720, 480);
    ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, info(DDVP_INTERLEAVE), s), DD_OK);
    EXPECT_TRUE(printed("SetCaptureRectangles() doubles the Capture pitch"));
    const ULONG pitch = ULONG(s[0]->global.lPitch);
    // With twice the pitch each field steps over the other's lines. Line n of the even field lands
    // on row 2n, and the odd field, starting one pitch later, puts its line n on row 2n + 1.
    EXPECT_EQ(cap(CAP_PITCH), 2 * pitch);
    EXPECT_EQ(cap(CAP_BUF0 + 8), cap(CAP_BUF0) + pitch);  // the odd field one line down
    sim::clock().advance(sim::kTicksPerSecond / 10);
    EXPECT_EQ(chip_.fields_captured(0), 4u);  // both fields of the last two frames
    // The moving bar of the test card is two pixels on in the odd field: the rows differ.
    const uint8_t* px = bits(s[0]);
    EXPECT_NE(std::memcmp(px + 20 * pitch, px + 21 * pitch, 1440), 0);
    ASSERT_EQ(video_->destroy_video_port(p), DD_OK);
}

TEST_F(VideoPorts, SoftwareFlipsRetargetTheBufferTheCaptureWrites) {
    VideoPort* p = port();
    std::vector<Surface*> s = capture_surfaces(2);
    // The port starts with s[0] alone. The flip then brings in s[1], which was not in the list
    // given at the start.
    ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, info(DDVP_SKIPODDFIELDS), {s[0]}), DD_OK);
    // Saved before the flip, because the runtime exchanges the two surfaces' memory and s[1] would
    // afterwards give the old address.
    const FLATPTR second = s[1]->global.fpVidMem;
    ASSERT_EQ(video_->flip_video_port(p, s[0], s[1]), DD_OK);
    EXPECT_EQ(cap(CAP_BUF0), ULONG(second));
    // The runtime swapped the memory: s[0] names the buffer written now, s[1] the old one.
    EXPECT_EQ(video_->flip_video_port(p, s[1], s[0]), E_INVALIDARG);
    EXPECT_TRUE(printed("vchannelFlipCaptureSurface() unknown current surface"));
    // The refused flip must leave the capture writing where it was.
    EXPECT_EQ(cap(CAP_BUF0), ULONG(second));
    ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTOP, info(), {}), DD_OK);
    EXPECT_EQ(video_->flip_video_port(p, s[0], s[1]), DDERR_VIDEONOTACTIVE);
    ASSERT_EQ(video_->destroy_video_port(p), DD_OK);
}

TEST_F(VideoPorts, AnAutoflippedPortShowingFieldsOnTheOverlayTurnsHardwareBobOn) {
    VideoPort* p = port();
    std::vector<Surface*> s;
    for (int i = 0; i < 2; ++i) {
        std::vector<Surface*> one;
        // These need both capabilities: the capture engine writes them and the overlay shows them.
        // capture_surfaces() asks for the video port one only.
        ASSERT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_OVERLAY | DDSCAPS_VIDEOPORT, 720, 240), fourcc(fcc('U', 'Y', 'V', 'Y'))), 1,
                                       one),
                  DD_OK);
        s.push_back(one[0]);
    }
    ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, info(DDVP_AUTOFLIP), s), DD_OK);
    EXPECT_TRUE(channel()->flStatus & VCS_AUTOFLIP);
    EXPECT_EQ(cap(CAP_BUF0 + 8), ULONG(s[1]->global.fpVidMem));  // both fields of a frame, then the next surface
    EXPECT_EQ((cap(CAP_CONTROL) >> 7) & 7, 0u);                   // two surfaces of both fields: one pair
    ULONG field = 0;
    bGetVPFieldFlag(pvpOf(pdev()), &field);
    EXPECT_EQ(field, 1u);
    const RECTL src{0, 0, 720, 240}, dst{0, 0, 640, 480};
    // A shrink of the width to less than three quarters keeps the weave; 640 of 720 does not.
    ASSERT_EQ(show(s[0], src, dst, DDOVER_AUTOFLIP | DDOVER_BOB), DD_OK);
    EXPECT_TRUE(ov()->bPortField);
    EXPECT_TRUE(ov()->bPortBob);
    EXPECT_TRUE(reg(OV_SCALE_CNTL) & 0x1000);
    EXPECT_EQ(reg(OV_BOB), 0x3000u);
    EXPECT_TRUE(reg(OV_BOB_ENABLE) & 0x8000);
    EXPECT_EQ(reg(OV_DEINTERLACE), 0u);
    EXPECT_EQ(reg(OV_P1_LINES) >> 16, 479u);        // both fields' lines
    // In 16.16 the step of 240 over 480 is 0x8000, and doubled it is 0x10000. Dropping four
    // fraction bits gives 0x1000, and the shift by 8 puts it in the register as 0x100000.
    EXPECT_EQ(reg(OV_V_INC), ((0x10000u >> 4) << 8));  // 240 lines over 480, doubled
    // The overlay's autoflip buffers: each surface and its second field one line on.
    EXPECT_EQ(ov()->aulFlipOffset[1], ch(s[0])->pjLinear + 2 * ch(s[0])->lPitchPixels);
    // Three quarters of 720 is 540. A width of 400 is below that, so hardware bob goes off and the
    // deinterlacing pattern, zero a moment ago, is programmed again.
    ASSERT_EQ(show(s[0], src, {0, 0, 400, 480}, DDOVER_AUTOFLIP | DDOVER_BOB), DD_OK);
    EXPECT_FALSE(ov()->bPortBob);
    EXPECT_FALSE(reg(OV_SCALE_CNTL) & 0x1000);
    EXPECT_EQ(reg(OV_DEINTERLACE), 0xAAAAAu);
    ASSERT_EQ(video_->update_overlay(s[0], primary_, nullptr, nullptr, DDOVER_HIDE), DD_OK);
    ASSERT_EQ(video_->destroy_video_port(p), DD_OK);
}

TEST_F(VideoPorts, BandwidthFormatsAndTheKernelsRecords) {
    VideoPort* p = port();
    const DDPIXELFORMAT uyvy = fourcc(fcc('U', 'Y', 'V', 'Y'));
    DDVIDEOPORTBANDWIDTH bw{};
    ASSERT_EQ(video_->video_port_bandwidth(p, uyvy, 720, 240, DDVPB_TYPE, bw), DD_OK);
    EXPECT_EQ(bw.dwCaps, DWORD(DDVPBCAPS_SOURCE));
    ASSERT_EQ(video_->video_port_bandwidth(p, uyvy, 720, 240, DDVPB_OVERLAY, bw), DD_OK);
    // DirectDraw gives these factors in thousandths, so 1000 is a scale of 1.0: the overlay needs
    // no stretching.
    EXPECT_EQ(bw.dwOverlay, 1000u);
    EXPECT_EQ(bw.dwYInterpolate, 1000u);
    EXPECT_EQ(video_->video_port_bandwidth(p, uyvy, 720, 240, DDVPB_VIDEOPORT, bw), E_INVALIDARG);
    std::vector<DDPIXELFORMAT> in, out;
    ASSERT_EQ(video_->video_port_input_formats(p, DDVPFORMAT_VIDEO | DDVPFORMAT_VBI, in), DD_OK);
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[2].dwFourCC, fcc('V', 'B', 'I', 'D'));
    // The mask selects bytes 0 and 2 of each four, so the first format has luma first, as YUY2
    // does; in[1] is the one that comes out as UYVY.
    EXPECT_EQ(in[0].dwYBitMask, 0x00FF00FFu);
    ASSERT_EQ(video_->video_port_output_formats(p, in[1], DDVPFORMAT_VIDEO, out), DD_OK);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].dwFourCC, fcc('U', 'Y', 'V', 'Y'));
    EXPECT_EQ(video_->video_port_output_formats(p, yuy2(), DDVPFORMAT_VIDEO, out), DD_OK);
    // YV12 is planar, unlike the two packed formats accepted above, and has no output format here.
    EXPECT_EQ(video_->video_port_output_formats(p, fourcc(fcc('Y', 'V', '1', '2')), DDVPFORMAT_VIDEO, out),
              DDERR_INVALIDPIXELFORMAT);

    std::vector<Surface*> s = capture_surfaces(1);
    DDVIDEOPORTINFO i = info(DDVP_SKIPODDFIELDS);
    i.dwOriginX = 8, i.dwOriginY = 2;
    ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, i, s), E_INVALIDARG);  // the window passes the surface
    i.dwVPFlags |= DDVP_CROP;
    // Starting at column 8, the full 720 pixels would end at 728, past the surface's 720. Cropped
    // to 704 they end at 712 and fit.
    i.rCrop = {0, 0, 704, 238};
    ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, i, s), DD_OK);
    EXPECT_EQ(cap(CAP_BUF0), ULONG(s[0]->global.fpVidMem + 16));
    DDSURFACEDATA sd{};
    ASSERT_EQ(video_->sync_surface(s[0], sd), DD_OK);
    DDVIDEOPORTDATA vd{};
    ASSERT_EQ(video_->sync_video_port(p, vd), DD_OK);
    // The rectangle on the surface has the width of the crop, 704, and not that of the field.
    EXPECT_EQ(channel()->rclOnSurface.right - channel()->rclOnSurface.left, 704);
    ASSERT_EQ(video_->destroy_video_port(p), DD_OK);
}

}  // namespace
}  // namespace cordix::testing
