// The video port through the runtime: what GetDriverInfo hands out with and without capture
// hardware, the port-number check every callback makes, capture surfaces, a start and stop that
// program capture channel 0 and the capture clock with the chip's source fields landing in the
// surface, and the clock registers' index limit.
#include <array>
#include <cstring>
#include <functional>

#include "fixture.h"
#include "overlay_calls.h"
#include "gastrel/ddraw/ddraw.h"
#include "plat/dx.h"
#include "plat/dx_video.h"
#include "gastrel/ddraw/overlay.h"
#include "sim/scanout.h"

namespace gastrel::testing {
namespace {

using plat::dx::Surface;
using plat::dx::VideoPort;

const GUID kType656 = {0xFCA326A0, 0xDA60, 0x11CF, {0x9B, 0x06, 0x00, 0xA0, 0xC9, 0x03, 0xA3, 0xB8}};
constexpr ULONG kClockIndex = 0x08, kClockData = 0x0C, kChannel0 = 0x920;

class VideoPortTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        sim::gastrel::MiniportConfig config;
        config.video_port_hardware = hardware_;
        configure(config);
        ASSERT_TRUE(start(1024, 768, 32));
        dd_ = std::make_unique<plat::dx::Runtime>(*device_);
        ASSERT_TRUE(dd_->get_info() && dd_->enable());
        dd_->set_process_view(reinterpret_cast<FLATPTR>(pdev()->pHw->pjVideoMemory));
        video_ = std::make_unique<plat::dx::Video>(*dd_);
        video_->get_info();
    }
    void TearDown() override {
        video_.reset();
        dd_.reset();
        DeviceFixture::TearDown();
    }
    static DDVIDEOPORTDESC port_desc(DWORD id = 0) {
        DDVIDEOPORTDESC d{};
        d.dwSize = sizeof d;
        d.dwFieldWidth = 720;
        d.dwFieldHeight = 240;
        d.dwVBIWidth = 720;
        d.dwMicrosecondsPerField = 16683;
        d.dwVideoPortID = id;
        d.VideoPortType.dwSize = sizeof d.VideoPortType;
        d.VideoPortType.guidTypeID = kType656;
        return d;
    }
    static DDSURFACEDESC capture_desc(DWORD cx, DWORD cy, DWORD code) {
        DDSURFACEDESC d = plat::dx::describe(DDSCAPS_VIDEOPORT, cx, cy);
        d.dwFlags |= DDSD_PIXELFORMAT;
        d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
        d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        d.ddpfPixelFormat.dwFourCC = code;
        return d;
    }
    Surface* uyvy(DWORD cx, DWORD cy) {
        std::vector<Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(capture_desc(cx, cy, fcc('U', 'Y', 'V', 'Y')), 1, made), DD_OK);
        return made.empty() ? nullptr : made[0];
    }
    CH* ch(Surface* s) { return reinterpret_cast<CH*>(s->global.dwReserved1); }
    ULONG reg(ULONG r) { return chip_.registers(0).peek(r); }

    bool hardware_ = true;
    std::unique_ptr<plat::dx::Runtime> dd_;
    std::unique_ptr<plat::dx::Video> video_;
};

TEST_F(VideoPortTest, HandsOutOnePortWithItsCallbacksAndCapabilities) {
    const DD_HALINFO& hi = dd_->halinfo();
    EXPECT_TRUE(hi.ddCaps.dwCaps2 & DDCAPS2_VIDEOPORT);
    EXPECT_TRUE(hi.ddCaps.ddsCaps.dwCaps & DDSCAPS_VIDEOPORT);
    EXPECT_EQ(hi.ddCaps.dwMaxVideoPorts, 1u);
    EXPECT_EQ(video_->video_port_callbacks().dwFlags, 0x7FBFu);
    EXPECT_EQ(video_->video_port_callbacks().ColorControl, nullptr);
    ASSERT_EQ(video_->video_port_caps().size(), 1u);
    const DDVIDEOPORTCAPS& c = video_->video_port_caps()[0];
    EXPECT_EQ(c.dwSize, 72u);
    EXPECT_EQ(c.dwFlags, 0xFFu);
    EXPECT_EQ(c.dwMaxWidth, 4096u);
    EXPECT_EQ(c.dwMaxVBIWidth, 4096u);
    EXPECT_EQ(c.dwMaxHeight, 4096u);
    EXPECT_EQ(c.dwCaps, 0x3BCFu);
    EXPECT_EQ(c.dwFX, 0xF03DFu);
    EXPECT_EQ(c.dwNumAutoFlipSurfaces, 4u);
    EXPECT_EQ(c.dwNumVBIAutoFlipSurfaces, 4u);
    EXPECT_EQ(c.dwNumPreferredAutoflip, 2u);
    EXPECT_EQ(c.dwAlignVideoPortBoundary, 2u);
    EXPECT_EQ(c.dwAlignVideoPortCropBoundary, 1u);
    EXPECT_EQ(c.wNumFilterTapsY, 6u);
    EXPECT_EQ(video_->kernel_callbacks().dwFlags, 3u);
    EXPECT_EQ(video_->kernel_caps().dwCaps, 0x17Fu);
    EXPECT_EQ(video_->kernel_caps().dwIRQCaps, 13u);
    EXPECT_EQ(pdev()->vpInfo.flConnections, 0x1Fu);
    EXPECT_EQ(pdev()->vpInfo.ulInUse, 0u);
    // A short caller gets the start of the block and the block's true size.
    plat::dx::InfoAnswer short_caps = dd_->driver_info(GUID_VideoPortCaps, 8);
    EXPECT_EQ(short_caps.ddRVal, DD_OK);
    EXPECT_EQ(short_caps.actual, 72u);
    EXPECT_TRUE(printed("DdGetDriverInfo - VPE Caps structure size mismatch"));
}

class NoCaptureHardware : public VideoPortTest {
protected:
    void SetUp() override {
        hardware_ = false;
        VideoPortTest::SetUp();
    }
};

TEST_F(NoCaptureHardware, RunsWithoutAVideoPort) {
    EXPECT_FALSE(dd_->halinfo().ddCaps.dwCaps2 & DDCAPS2_VIDEOPORT);
    EXPECT_EQ(dd_->halinfo().ddCaps.dwMaxVideoPorts, 0u);
    for (const GUID& g : {GUID_VideoPortCallbacks, GUID_VideoPortCaps, GUID_KernelCallbacks, GUID_KernelCaps})
        EXPECT_EQ(dd_->driver_info(g, 72).ddRVal, DDERR_CURRENTLYNOTAVAIL);
}

// Every callback that takes its port from the request: port 1 goes on to the worker, port 2 is refused.
TEST_F(VideoPortTest, EveryCallbackRefusesPortTwoAndPassesPortOne) {
    const DD_VIDEOPORTCALLBACKS& cb = video_->video_port_callbacks();
    const DD_KERNELCALLBACKS& kcb = video_->kernel_callbacks();
    DD_DIRECTDRAW_LOCAL* dd = dd_->directdraw_local();
    DDPIXELFORMAT formats[3]{};
    DDPIXELFORMAT uyvy_pf{};
    uyvy_pf.dwSize = sizeof uyvy_pf, uyvy_pf.dwFlags = DDPF_FOURCC, uyvy_pf.dwFourCC = fcc('U', 'Y', 'V', 'Y');
    DDVIDEOPORTBANDWIDTH bw{};
    bw.dwSize = sizeof bw;
    using Call = std::function<HRESULT(DD_VIDEOPORT_LOCAL*)>;
    struct Case {
        const char* name;
        Call call;
        HRESULT port1;  // what the worker answers for a created, idle port 1
    } cases[] = {
        {"CreateVideoPort", [&](DD_VIDEOPORT_LOCAL* l) { DD_CREATEVPORTDATA d{dd, &l->ddvpDesc, l, DDERR_GENERIC, nullptr}; cb.CreateVideoPort(&d); return d.ddRVal; }, DD_OK},
        {"GetVideoPortInputFormats", [&](DD_VIDEOPORT_LOCAL* l) { DD_GETVPORTINPUTFORMATDATA d{dd, l, DDVPFORMAT_VIDEO, formats, 0, DDERR_GENERIC, nullptr}; cb.GetVideoPortInputFormats(&d); return d.ddRVal; }, DD_OK},
        {"GetVideoPortOutputFormats", [&](DD_VIDEOPORT_LOCAL* l) { DD_GETVPORTOUTPUTFORMATDATA d{dd, l, DDVPFORMAT_VIDEO, &uyvy_pf, formats, 0, DDERR_GENERIC, nullptr}; cb.GetVideoPortOutputFormats(&d); return d.ddRVal; }, DD_OK},
        {"GetVideoPortBandwidth", [&](DD_VIDEOPORT_LOCAL* l) { DD_GETVPORTBANDWIDTHDATA d{dd, l, &uyvy_pf, 720, 240, DDVPB_TYPE, &bw, DDERR_GENERIC, nullptr}; cb.GetVideoPortBandwidth(&d); return d.ddRVal; }, DD_OK},
        {"GetVideoPortField", [&](DD_VIDEOPORT_LOCAL* l) { DD_GETVPORTFIELDDATA d{dd, l, FALSE, DDERR_GENERIC, nullptr}; cb.GetVideoPortField(&d); return d.ddRVal; }, DDERR_VIDEONOTACTIVE},
        {"GetVideoPortLine", [&](DD_VIDEOPORT_LOCAL* l) { DD_GETVPORTLINEDATA d{dd, l, 0, DDERR_GENERIC, nullptr}; cb.GetVideoPortLine(&d); return d.ddRVal; }, DDERR_VIDEONOTACTIVE},
        {"GetVideoSignalStatus", [&](DD_VIDEOPORT_LOCAL* l) { DD_GETVPORTSIGNALDATA d{dd, l, 0, DDERR_GENERIC, nullptr}; cb.GetVideoSignalStatus(&d); return d.ddRVal; }, DDERR_VIDEONOTACTIVE},
        {"WaitForVideoPortSync", [&](DD_VIDEOPORT_LOCAL* l) { DD_WAITFORVPORTSYNCDATA d{dd, l, DDVPWAIT_BEGIN, 0, 1, DDERR_GENERIC, nullptr}; cb.WaitForVideoPortSync(&d); return d.ddRVal; }, DDERR_VIDEONOTACTIVE},
        {"FlipVideoPort", [&](DD_VIDEOPORT_LOCAL* l) { DD_FLIPVPORTDATA d{dd, l, nullptr, nullptr, DDERR_GENERIC, nullptr}; cb.FlipVideoPort(&d); return d.ddRVal; }, DDERR_VIDEONOTACTIVE},
        {"UpdateVideoPort", [&](DD_VIDEOPORT_LOCAL* l) { DD_UPDATEVPORTDATA d{}; d.lpDD = dd, d.lpVideoPort = l, d.dwFlags = DDRAWI_VPORTUPDATE, d.ddRVal = DDERR_GENERIC; cb.UpdateVideoPort(&d); return d.ddRVal; }, DD_OK},
        {"SyncVideoPortData", [&](DD_VIDEOPORT_LOCAL* l) { DD_SYNCVIDEOPORTDATA d{}; d.lpDD = dd, d.lpVideoPort = l, d.ddRVal = DDERR_GENERIC; kcb.SyncVideoPortData(&d); return d.ddRVal; }, DD_OK},
        {"DestroyVideoPort", [&](DD_VIDEOPORT_LOCAL* l) { DD_DESTROYVPORTDATA d{dd, l, DDERR_GENERIC, nullptr}; cb.DestroyVideoPort(&d); return d.ddRVal; }, DD_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DD_VIDEOPORT_LOCAL two{};
        two.ddvpDesc = port_desc(2);
        EXPECT_EQ(c.call(&two), E_INVALIDARG);
        DD_VIDEOPORT_LOCAL one{};
        one.ddvpDesc = port_desc(1);
        EXPECT_EQ(c.call(&one), c.port1);
    }
    EXPECT_TRUE(printed("DDrawVPGetVideoField"));
    // The two taking their port from elsewhere: the connection list names it, flip status and
    // surface data always work on port 0.
    std::vector<DDVIDEOPORTCONNECT> connections;
    EXPECT_EQ(video_->video_port_connections(1, connections), DD_OK);
    EXPECT_EQ(connections.size(), 3u);
    EXPECT_EQ(video_->video_port_connections(2, connections), E_INVALIDARG);
    DD_GETVPORTFLIPSTATUSDATA flip{dd, 0, DDERR_GENERIC, nullptr};
    cb.GetVideoPortFlipStatus(&flip);
    EXPECT_EQ(flip.ddRVal, DD_OK);
    Surface* s = uyvy(64, 16);
    ASSERT_NE(s, nullptr);
    DD_SYNCSURFACEDATA sync{};
    sync.lpDD = dd, sync.lpDDSurface = &s->local, sync.ddRVal = DDERR_GENERIC;
    kcb.SyncSurfaceData(&sync);
    EXPECT_EQ(sync.ddRVal, DD_OK);
    EXPECT_EQ(sync.dwSurfaceOffset, DWORD(s->global.fpVidMem));
}

TEST_F(VideoPortTest, AStartProgramsChannelZeroAndTheCaptureClock) {
    Surface* s = uyvy(720, 240);
    ASSERT_NE(s, nullptr);
    VideoPort* port = nullptr;
    ASSERT_EQ(video_->create_video_port(port_desc(), port), DD_OK);
    DDVIDEOPORTINFO info{};
    info.dwSize = sizeof info;
    ASSERT_EQ(video_->update_video_port(port, DDRAWI_VPORTSTART, info, {s}), DD_OK);
    EXPECT_EQ(reg(kChannel0 + 0x00), ULONG(s->global.fpVidMem) & 0x3FFFFFC);
    EXPECT_EQ(reg(kChannel0 + 0x10), ULONG(s->global.lPitch) & 0xFFC);
    EXPECT_EQ(reg(kChannel0 + 0x14), (239u << 16) | 0u);
    EXPECT_TRUE(reg(kChannel0 + 0x30) & 0x10);
    EXPECT_EQ(reg(0x120), 0u);
    EXPECT_TRUE(reg(0x190) & 1);
    EXPECT_EQ(reg(kClockIndex), 18u | 0x80);
    EXPECT_EQ(reg(kClockData), 1u);
    ASSERT_EQ(video_->update_video_port(port, DDRAWI_VPORTSTOP, info, {}), DD_OK);
    EXPECT_EQ(reg(kClockIndex), 18u | 0x80);
    EXPECT_EQ(reg(kClockData), 4u);
    EXPECT_FALSE(reg(kChannel0 + 0x30) & 0x10);
}

TEST_F(VideoPortTest, CaptureSurfacesTakeVbiDataAndUyvyOnly) {
    struct Case {
        DWORD code, cx;
        HRESULT hr;
        LONG pitch;
    } cases[] = {
        {fcc('U', 'Y', 'V', 'Y'), 100, DD_OK, LONG((200 + pdev()->ulSurfaceAlignMask) & ~pdev()->ulSurfaceAlignMask)},
        {fcc('V', 'B', 'I', 'D'), 100, DD_OK, 112},  // VBI rows on 16 bytes
        {fcc('Y', 'U', 'Y', '2'), 100, DDERR_INVALIDPIXELFORMAT, 0},
        {fcc('Y', 'V', '1', '2'), 100, DDERR_INVALIDPIXELFORMAT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::vector<Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(capture_desc(c.cx, 16, c.code), 1, made), c.hr);
        if (c.hr == DD_OK && !made.empty()) {
            EXPECT_EQ(made[0]->global.lPitch, c.pitch);
        }
    }
    EXPECT_TRUE(printed("Given CaptureSurface Not Supported!"));
}

// The model's source sends known bytes: U the pair, Y0 the line, V which field, Y1 their sum.
std::array<uint8_t, 4> known(uint32_t pair, uint32_t line, uint64_t field) {
    return {uint8_t(pair), uint8_t(line), uint8_t(field & 1 ? 0x80 : 0x40), uint8_t(pair + line)};
}

TEST_F(VideoPortTest, StartedCaptureWritesTheSourcesFieldsIntoTheSurface) {
    sim::VideoSource source;
    source.pixels = known;
    chip_.set_video_source(0, source);
    Surface* s = uyvy(720, 240);
    ASSERT_NE(s, nullptr);
    VideoPort* port = nullptr;
    ASSERT_EQ(video_->create_video_port(port_desc(), port), DD_OK);
    DDVIDEOPORTINFO info{};
    info.dwSize = sizeof info;
    // Every captured byte must equal the source's even field exactly (tolerance 0).
    auto wrong_bytes = [&] {
        const BYTE* px = block(ch(s));
        size_t wrong = 0;
        for (uint32_t y = 0; y < 240; ++y)
            for (uint32_t x = 0; x < 360; ++x) {
                const std::array<uint8_t, 4> want = known(x, y, 0);
                wrong += std::memcmp(px + y * s->global.lPitch + 4 * x, want.data(), 4) != 0;
            }
        return wrong;
    };
    // Without the skip both fields land on the same lines: the exact check sees the odd field's bytes.
    const sim::Ticks period = sim::Ticks(source.field_us) * sim::kTicksPerUs;
    ASSERT_EQ(video_->update_video_port(port, DDRAWI_VPORTSTART, info, {s}), DD_OK);
    EXPECT_EQ(chip_.clock_register(18), 1u);
    sim::clock().advance(sim::kTicksPerSecond / 10);
    if ((sim::clock().now() / period) % 2 == 1) sim::clock().advance(period);  // the last field ended is odd
    EXPECT_GE(chip_.fields_captured(0), 4u);
    EXPECT_EQ(block(ch(s))[2], 0x80);
    EXPECT_NE(wrong_bytes(), 0u);
    ASSERT_EQ(video_->update_video_port(port, DDRAWI_VPORTSTOP, info, {}), DD_OK);
    EXPECT_EQ(chip_.clock_register(18), 4u);
    const uint64_t captured = chip_.fields_captured(0);
    sim::clock().advance(sim::kTicksPerSecond / 10);
    EXPECT_EQ(chip_.fields_captured(0), captured);
    // Skipping odd fields leaves the even field alone in the surface, byte for byte.
    info.dwVPFlags = DDVP_SKIPODDFIELDS;
    ASSERT_EQ(video_->update_video_port(port, DDRAWI_VPORTSTART, info, {s}), DD_OK);
    sim::clock().advance(sim::kTicksPerSecond / 10);
    EXPECT_GT(chip_.fields_captured(0), captured + 1);
    EXPECT_EQ(wrong_bytes(), 0u);
    ASSERT_EQ(video_->destroy_video_port(port), DD_OK);
}

// A source whose every field is told apart: U the pair, Y0 the line, V the field's number.
std::array<uint8_t, 4> numbered(uint32_t pair, uint32_t line, uint64_t field) {
    return {uint8_t(pair), uint8_t(16 + line % 200), uint8_t(field), uint8_t(100 + pair % 100)};
}

class AutoFlip : public VideoPortTest {
protected:
    void SetUp() override {
        VideoPortTest::SetUp();
        sim::VideoSource source;
        source.pixels = numbered;
        period_ = sim::Ticks(source.field_us) * sim::kTicksPerUs;
        chip_.set_video_source(0, source);
    }
    // The runtime's flip chain: the first surface with the others attached.
    void attach(Surface* first, const std::vector<Surface*>& others) {
        links_.resize(others.size());
        for (size_t i = 0; i < others.size(); ++i) {
            links_[i].lpAttached = &others[i]->local;
            links_[i].lpLink = i + 1 < others.size() ? &links_[i + 1] : nullptr;
        }
        first->local.lpAttachList = links_.empty() ? nullptr : &links_[0];
    }
    HRESULT update(Surface* s, RECTL src, RECTL dst, DWORD flags) { return update_overlay(*dd_, s, src, dst, flags); }
    // Two capture surfaces of `cy` lines, the second attached to the first, and port 0 started
    // auto-flipping into them.
    VideoPort* start_two(DWORD cy, DWORD flags) {
        s0_ = uyvy(720, cy), s1_ = uyvy(720, cy);
        if (!s0_ || !s1_) return nullptr;
        attach(s0_, {s1_});
        VideoPort* port = nullptr;
        EXPECT_EQ(video_->create_video_port(port_desc(), port), DD_OK);
        EXPECT_EQ(video_->update_video_port(port, DDRAWI_VPORTSTART, autoflip_info(flags), {s0_, s1_}), DD_OK);
        return port;
    }
    // Field after field the frame must equal the source's last field on `dst` (tolerance 0), and
    // differ from the field before it.
    void expect_fields(int count, RECTL dst) {
        next_field();
        for (int i = 0; i < count; ++i) {
            const uint64_t f = next_field();
            SCOPED_TRACE(f);
            const sim::scanout::Frame got = shown();
            EXPECT_EQ(got.pixels, expected(f, dst).pixels);
            EXPECT_NE(got.pixels, expected(f - 1, dst).pixels);
        }
    }
    // Into the middle of the next field: the one before it is the last the port wrote (capture
    // starts with the field after the start).
    uint64_t next_field() {
        sim::clock().advance(period_ - sim::clock().now() % period_ + period_ / 2);
        return sim::clock().now() / period_ - 1;
    }
    std::span<const uint8_t> vram() { return {chip_.video_memory().data(), chip_.video_memory().size()}; }
    sim::scanout::Frame shown() {
        return sim::scanout::compose(chip_.scanout(static_cast<uint32_t>(screen_ch()->lPitch), sim::scanout::Format::XRGB32, 1024, 768));
    }
    // The frame as it must look: the desktop with the source's field `field` scaled onto `dst`,
    // built from the source itself, not from what the port wrote.
    sim::scanout::Frame expected(uint64_t field, RECTL dst) {
        field_.assign(720 * 2 * 240, 0);
        for (uint32_t y = 0; y < 240; ++y)
            for (uint32_t x = 0; x < 360; ++x) {
                const std::array<uint8_t, 4> px = numbered(x, y, field);
                std::memcpy(&field_[(y * 360 + x) * 4], px.data(), 4);
            }
        sim::scanout::Layers want;
        const ULONG base = ulAddress(pdev()->pHw->pjVideoMemory);
        want.primary = sim::scanout::Surface::contiguous(vram(), screen_ch()->ulAddress - base, static_cast<uint32_t>(screen_ch()->lPitch),
                                                         sim::scanout::Format::XRGB32, 1024, 768);
        sim::scanout::Overlay o;
        o.source = sim::scanout::Surface::contiguous(field_, 0, 1440, sim::scanout::Format::UYVY, 720, 240);
        o.src = {0, 0, 720, 240};
        o.dst = {dst.left, dst.top, dst.right, dst.bottom};
        want.overlays.push_back(o);
        return sim::scanout::compose(want);
    }
    DDVIDEOPORTINFO autoflip_info(DWORD flags) {
        DDVIDEOPORTINFO info{};
        info.dwSize = sizeof info;
        info.dwVPFlags = DDVP_AUTOFLIP | flags;
        return info;
    }

    sim::Ticks period_ = 0;
    Surface *s0_ = nullptr, *s1_ = nullptr;
    std::vector<DD_ATTACHLIST> links_;
    std::vector<uint8_t> field_;
};

TEST_F(AutoFlip, TheOverlayShowsTheFieldThePortWroteLast) {
    // Two surfaces, no interleave: even fields into the first, odd ones into the second.
    VideoPort* port = start_two(240, 0);
    ASSERT_NE(port, nullptr);
    Surface *s0 = s0_, *s1 = s1_;
    const RECTL dst{100, 80, 820, 320};
    ASSERT_EQ(update(s0, {0, 0, 720, 240}, dst, DDOVER_SHOW | DDOVER_AUTOFLIP), DD_OK);
    EXPECT_FALSE(pdev()->bOvVpInterleaved);
    EXPECT_EQ(pdev()->aulOvFlipBase[0], ch(s0)->ulAddress);
    EXPECT_EQ(pdev()->aulOvFlipBase[1], ch(s1)->ulAddress);
    EXPECT_EQ(reg(OV_FLIP_CNTL) & 0x307, 0u);  // the port flips
    EXPECT_EQ(reg(OV_FLIP_CNTL) & 0xC0000, 0u);  // no bob
    expect_fields(3, dst);
    ASSERT_EQ(update(s0, {0, 0, 720, 240}, dst, DDOVER_HIDE), DD_OK);
    ASSERT_EQ(video_->destroy_video_port(port), DD_OK);
}

TEST_F(AutoFlip, BobShowsEachInterleavedFieldLineDoubled) {
    // Two interleaved surfaces: a frame's fields a line apart, the port cycling through four places.
    VideoPort* port = start_two(480, DDVP_INTERLEAVE);
    ASSERT_NE(port, nullptr);
    Surface *s0 = s0_, *s1 = s1_;
    const RECTL dst{50, 40, 770, 520};
    ASSERT_EQ(update(s0, {0, 0, 720, 480}, dst, DDOVER_SHOW | DDOVER_AUTOFLIP | DDOVER_BOB | DDOVER_INTERLEAVED), DD_OK);
    EXPECT_TRUE(pdev()->bOvVpInterleaved);
    const ULONG a0 = ch(s0)->ulAddress, a1 = ch(s1)->ulAddress, line = static_cast<ULONG>(ch(s0)->lPitch);
    EXPECT_EQ(std::vector<ULONG>(pdev()->aulOvFlipBase, pdev()->aulOvFlipBase + 4), (std::vector<ULONG>{a0, a0 + line, a1, a1 + line}));
    const ULONG A = ulAddress(pdev()->pHw->pjVideoMemory);
    EXPECT_EQ(reg(OV_BASE0 + 4), (a0 + line - A) & 0x3FFFFF0);
    EXPECT_EQ(reg(OV_BASE1), (a1 + line - A) & 0x3FFFFF0);
    EXPECT_EQ(reg(OV_PITCH0), 2 * line);                 // one field's lines
    EXPECT_EQ(reg(OV_P1_LINES) >> 16, 239u);
    EXPECT_TRUE(reg(OV_FLIP_CNTL) & 0x40000);            // bob
    expect_fields(4, dst);
    // Bob asked without DDOVER_INTERLEAVED: the port's mode still doubles the pitch, and the lines
    // halve with it (else the fetch runs a surface past the buffer).
    ASSERT_EQ(update(s0, {0, 0, 720, 480}, dst, DDOVER_SHOW | DDOVER_AUTOFLIP | DDOVER_BOB), DD_OK);
    EXPECT_EQ(reg(OV_PITCH0), 2 * line);
    EXPECT_EQ(reg(OV_P1_LINES) >> 16, 239u);
    const uint64_t f = next_field();
    EXPECT_EQ(shown().pixels, expected(f, dst).pixels);
    ASSERT_EQ(video_->destroy_video_port(port), DD_OK);
}

TEST_F(AutoFlip, BuffersFollowThePortsIndicesAndItsMode) {
    Surface* s0 = uyvy(720, 240);
    Surface* s1 = uyvy(720, 240);
    Surface* other = uyvy(720, 240);
    ASSERT_TRUE(s0 && s1 && other);
    ULONG mode = 7;
    EXPECT_EQ(bVPGetCaptureMode(nullptr, &mode), -1);
    EXPECT_EQ(bVPGetCaptureMode(pdev(), nullptr), -1);
    EXPECT_EQ(ulVPSurfaceBufferIndex(pdev(), nullptr), VP_NO_BUFFER);
    EXPECT_EQ(ulVPSurfaceBufferIndex(pdev(), &s0->global), VP_NO_BUFFER);  // no capture surfaces yet
    VideoPort* port = nullptr;
    ASSERT_EQ(video_->create_video_port(port_desc(), port), DD_OK);
    attach(s0, {s1});
    pdev()->flOvFlags = DDOVER_AUTOFLIP;
    const ULONG a0 = ch(s0)->ulAddress, a1 = ch(s1)->ulAddress, line = static_cast<ULONG>(ch(s0)->lPitch);
    // Without interleave: one place a surface.
    ASSERT_EQ(video_->update_video_port(port, DDRAWI_VPORTSTART, autoflip_info(0), {s0, s1}), DD_OK);
    EXPECT_EQ(bVPGetCaptureMode(pdev(), &mode), TRUE);
    EXPECT_EQ(mode, 0u);
    vOVFlipSetup(pdev(), &s0->local, TRUE);
    EXPECT_EQ(std::vector<ULONG>(pdev()->aulOvFlipBase, pdev()->aulOvFlipBase + 3), (std::vector<ULONG>{a0, a1, a0}));
    ASSERT_EQ(video_->update_video_port(port, DDRAWI_VPORTSTOP, autoflip_info(0), {}), DD_OK);
    // Interleaved: two places a surface; the engine's own indices place the surfaces, one it gave
    // none takes the next place.
    ASSERT_EQ(video_->update_video_port(port, DDRAWI_VPORTSTART, autoflip_info(DDVP_INTERLEAVE), {s0, s1}), DD_OK);
    EXPECT_EQ(bVPGetCaptureMode(pdev(), &mode), TRUE);
    EXPECT_EQ(mode, 1u);
    VCHANNEL& ch0 = pdev()->vpInfo.aChannel[0];
    ASSERT_TRUE(vchannelSetPrivateVideoPortControl(&ch0, 1, 3));
    EXPECT_EQ(ulVPSurfaceBufferIndex(pdev(), &s1->global), 3u);
    EXPECT_EQ(ulVPSurfaceBufferIndex(pdev(), &s0->global), VP_NO_BUFFER);
    EXPECT_EQ(ulVPSurfaceBufferIndex(pdev(), &other->global), VP_NO_BUFFER);
    vOVFlipSetup(pdev(), &s0->local, TRUE);
    EXPECT_EQ(std::vector<ULONG>(pdev()->aulOvFlipBase, pdev()->aulOvFlipBase + 6),
              (std::vector<ULONG>{a0, a0 + line, a0, a1, a1 + line, a0}));
    // Auto-flip asked of a surface that is no port's: the caller flips it, set after set.
    std::vector<Surface*> plain;
    DDSURFACEDESC d = capture_desc(64, 32, fcc('U', 'Y', 'V', 'Y'));
    d.ddsCaps.dwCaps = DDSCAPS_OVERLAY;
    ASSERT_EQ(dd_->create_surfaces(d, 1, plain), DD_OK);
    ASSERT_EQ(update(plain[0], {0, 0, 64, 32}, {0, 0, 64, 32}, DDOVER_SHOW | DDOVER_AUTOFLIP), DD_OK);
    EXPECT_FALSE(pdev()->flOvFlags & DDOVER_AUTOFLIP);
    EXPECT_EQ(reg(OV_FLIP_CNTL) & 0x300, 0x200u);
    EXPECT_EQ(reg(OV_BASE0), (ch(plain[0])->ulAddress - ulAddress(pdev()->pHw->pjVideoMemory)) & 0x3FFFFF0);
    ASSERT_EQ(video_->destroy_video_port(port), DD_OK);
}

TEST_F(VideoPortTest, ClockRegistersStopAtNineteen) {
    chip_.registers(0).poke(kClockIndex, 0);
    chip_.registers(0).poke(kClockData, 0);
    vWriteClockReg(&pdev()->vpInfo, 20, 0x55);
    EXPECT_EQ(reg(kClockIndex), 0u);
    EXPECT_EQ(reg(kClockData), 0u);
    vWriteClockReg(&pdev()->vpInfo, 19, 0x155);
    EXPECT_EQ(reg(kClockIndex), 19u | 0x80);
    EXPECT_EQ(reg(kClockData), 0x55u);
}

}  // namespace
}  // namespace gastrel::testing
