// The video port: its tables, refusals and registers, the model's capture into surfaces, the overlay
// that shows them (prescaled when its window is smaller) and the kernel's records.
#include <algorithm>

#include "jorvak/ddraw/videoport.h"
#include "overlay_fixture.h"
#include "jorvak/ddraw/streams.h"
#include "sim/clock.h"

namespace jorvak::testing {
namespace {

constexpr uint32_t kControl = 0xFF00, kAddress = 0xFF0C, kAddress2 = 0xFF10, kVSkip = 0xFF30, kHScale = 0xFF7C;
constexpr HRESULT kNotActive = HRESULT(0x887602B7), kNoConnection = HRESULT(0x88760231),
                  kAutoflipRefused = HRESULT(0x8876024B);
constexpr GUID kCcir656 = {0xFCA326A0, 0xDA60, 0x11CF, {0x9B, 0x06, 0x00, 0xA0, 0xC9, 0x03, 0xA3, 0xB8}};
constexpr GUID kHrefHVrefH = {0x54F39980, 0xDA60, 0x11CF, {0x9B, 0x06, 0x00, 0xA0, 0xC9, 0x03, 0xA3, 0xB8}};
constexpr DWORD kUYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr DWORD kFieldW = 320, kFieldH = 240;

// A camera whose picture does not move, so a field captured any time is the same.
std::array<uint8_t, 4> still(uint32_t pair, uint32_t line, uint64_t) {
    return {uint8_t(40 + pair % 180), uint8_t(16 + (pair * 3 + line) % 219), uint8_t(200 - line % 150),
            uint8_t(20 + (pair * 7 + line * 2) % 219)};
}

class VideoPortTest : public Overlay {
protected:
    // Device 7F01 has capture engine 4, 7F02 engine 6, others engine 5.
    bool start_port(uint32_t device = 0x7F03) {
        mc_.device_id = device;
        if (!start_overlay(16)) return false;
        video_->get_info();
        sim::VideoSource s;
        s.pixels = still;
        chip().video_port().set_source(s);
        return true;
    }
    static DDVIDEOPORTDESC desc(const GUID& g = kHrefHVrefH, DWORD width = 8) {
        DDVIDEOPORTDESC d{};
        d.dwSize = sizeof d;
        d.dwFieldWidth = kFieldW;
        d.dwFieldHeight = kFieldH;
        d.dwMicrosecondsPerField = 16683;
        d.VideoPortType.dwSize = sizeof d.VideoPortType;
        d.VideoPortType.dwPortWidth = width;
        d.VideoPortType.guidTypeID = g;
        return d;
    }
    plat::dx::Surface* capture_surface() {
        DDSURFACEDESC d = overlay_desc(kFieldW, kFieldH);
        d.ddsCaps.dwCaps |= DDSCAPS_VIDEOPORT;
        std::vector<plat::dx::Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(d, 1, made), DD_OK);
        return made.empty() ? nullptr : made[0];
    }
    DDVIDEOPORTINFO info(DWORD flags = 0) {
        DDVIDEOPORTINFO vi{};
        vi.dwSize = sizeof vi;
        vi.dwVPFlags = flags;
        input_ = {};
        input_.dwSize = sizeof input_;
        input_.dwFlags = DDPF_FOURCC;
        input_.dwFourCC = kUYVY;
        input_.dwYUVBitCount = 16;
        vi.lpddpfInputFormat = &input_;
        return vi;
    }
    // A port on a device with engine 5, started into one capture surface.
    void start_capture(plat::dx::VideoPort*& p, plat::dx::Surface*& s) {
        ASSERT_TRUE(start_port());
        ASSERT_EQ(video_->create_video_port(desc(), p), DD_OK);
        s = capture_surface();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, info(), {s}), DD_OK);
    }
    // Lets two fields arrive.
    void run_fields() {
        sim::clock().advance(2 * 16683 * sim::kTicksPerUs);
        chip().video_port().catch_up();
    }
    uint32_t reg(uint32_t r) { return chip().registers().peek(r); }
    // What the source sends, as the YUY2 the port writes, every `step`th pixel and line.
    std::vector<uint8_t> captured_picture(uint32_t w, uint32_t h, uint32_t step) {
        std::vector<uint8_t> out(size_t(w) * 2 * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t sx = x * step, sy = y * step;
                const auto px = still(sx / 2, sy, 0);
                uint8_t* q = &out[(size_t(y) * w + x) * 2];
                q[0] = px[(sx & 1) ? 3 : 1];
                const auto pair = still((x & ~1u) * step / 2, sy, 0);
                q[1] = (x & 1) ? pair[2] : pair[0];
            }
        return out;
    }

    DDPIXELFORMAT input_{};
};

TEST_F(VideoPortTest, TablesAndCapabilitiesByDevice) {
    struct Case {
        uint32_t device;
        BYTE engine;
        DWORD autoflip, fx;
    } cases[] = {{0x7F01, 4, 2, 0xF0856}, {0x7F02, 6, 3, 0xF0C17}, {0x7F03, 5, 3, 0xF00D7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        ASSERT_TRUE(start_port(c.device));
        EXPECT_EQ(pdev()->jVpEngine, c.engine);
        const DD_VIDEOPORTCALLBACKS& cb = video_->video_port_callbacks();
        EXPECT_EQ(cb.dwSize, 72u);
        EXPECT_EQ(cb.dwFlags, 0xFFBFu);
        EXPECT_EQ(video_->kernel_callbacks().dwFlags, 3u);
        EXPECT_EQ(video_->kernel_caps().dwCaps, 0x13Fu);
        ASSERT_EQ(video_->video_port_caps().size(), 1u);
        const DDVIDEOPORTCAPS& caps = video_->video_port_caps()[0];
        EXPECT_EQ(caps.dwNumAutoFlipSurfaces, c.autoflip);
        EXPECT_EQ(caps.dwFX, c.fx);
        EXPECT_EQ(caps.dwPreshrinkXStep, 16u);
        EXPECT_EQ(caps.dwPreshrinkYStep, 32u);
        EXPECT_EQ(dd_->halinfo().ddCaps.dwMaxVideoPorts, 1u);
        EXPECT_EQ(dd_->halinfo().ddCaps.dwCaps2 & 0x2Cu, 0x2Cu);
    }
}

TEST_F(VideoPortTest, WithoutOverlayModesNoVideoPortTable) {
    mc_.device_id = 0x7F03;
    ASSERT_TRUE(start_dd(16));
    plat::dx::Video v(*dd_);
    v.get_info();
    EXPECT_EQ(v.video_port_callbacks().dwFlags, 0u);
    EXPECT_EQ(v.kernel_callbacks().dwFlags, 3u);
}

TEST_F(VideoPortTest, ConnectionsFormatsAndRefusedConnection) {
    ASSERT_TRUE(start_port());
    std::vector<DDVIDEOPORTCONNECT> conn;
    ASSERT_EQ(video_->video_port_connections(0, conn), DD_OK);
    ASSERT_EQ(conn.size(), 20u);
    EXPECT_EQ(conn[0].dwPortWidth, 8u);
    EXPECT_EQ(conn[12].dwPortWidth, 16u);
    EXPECT_EQ(std::memcmp(&conn[8].guidTypeID, &kCcir656, sizeof(GUID)), 0);
    EXPECT_EQ(std::memcmp(&conn[12].guidTypeID, &kHrefHVrefH, sizeof(GUID)), 0);
    EXPECT_EQ(conn[19].dwFlags, 0xFFu);

    GUID unknown = kCcir656;
    unknown.Data1 ^= 1;
    plat::dx::VideoPort* p = nullptr;
    EXPECT_EQ(video_->create_video_port(desc(unknown), p), kNoConnection);
    ASSERT_EQ(video_->create_video_port(desc(kCcir656), p), DD_OK);
    EXPECT_EQ(pdev()->jVpConnection, 8);
    EXPECT_EQ(reg(kControl), 12u | 0x600000u) << "a CCIR656 port on engine 5";
    EXPECT_EQ(reg(0xFF20), 0x13u);

    std::vector<DDPIXELFORMAT> in, out;
    ASSERT_EQ(video_->video_port_input_formats(p, DDVPFORMAT_VIDEO | DDVPFORMAT_VBI, in), DD_OK);
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[0].dwFourCC, kUYVY);
    EXPECT_EQ(in[1].dwFourCC, kYUY2);
    EXPECT_EQ(in[2].dwFourCC, MAKEFOURCC('V', 'B', 'I', 'D'));
    EXPECT_EQ(in[2].dwYUVBitCount, 8u);
    ASSERT_EQ(video_->video_port_output_formats(p, in[0], DDVPFORMAT_VIDEO, out), DD_OK);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].dwFourCC, kYUY2);
    EXPECT_EQ(video_->destroy_video_port(p), DD_OK);
}

// Captured fields land in the surface as the source sent them, and the overlay shows that on the
// scan-out; the judge builds the picture from the source itself (tolerance 0).
TEST_F(VideoPortTest, CapturedFieldsShownOnTheOverlay) {
    plat::dx::VideoPort* p = nullptr;
    plat::dx::Surface* s = nullptr;
    ASSERT_NO_FATAL_FAILURE(start_capture(p, s));
    EXPECT_EQ(reg(kAddress), DWORD(s->global.fpVidMem));
    EXPECT_EQ(reg(kControl) & 1u, 1u);
    run_fields();
    EXPECT_GT(chip().video_port().fields_captured(), 0u);

    paint_desktop({50, 50, 500, 400});
    const RECTL src{0, 0, LONG(kFieldW), LONG(kFieldH)}, dst{100, 80, 100 + LONG(kFieldW), 80 + LONG(kFieldH)};
    ASSERT_EQ(show(s, src, dst), DD_OK);
    chip().drain();
    chip().sync_apertures();
    const std::vector<uint8_t> picture = captured_picture(kFieldW, kFieldH, 1);
    auto judge = sim::scanout::Surface::contiguous(picture, 0, kFieldW * 2, sim::scanout::Format::YUY2, kFieldW, kFieldH);
    const auto now = shown(0);
    EXPECT_EQ(differing(now, expected_of(0, judge, src, dst)), 0u);
    // The judge's picture from one line lower differs: the comparison sees a misplaced capture.
    const std::vector<uint8_t> off(picture.begin() + kFieldW * 2, picture.end());
    auto moved = sim::scanout::Surface::contiguous(off, 0, kFieldW * 2, sim::scanout::Format::YUY2, kFieldW, kFieldH - 1);
    EXPECT_GT(differing(now, expected_of(0, moved, {0, 0, LONG(kFieldW), LONG(kFieldH) - 1}, dst)), 0u);

    // Stopped, the port writes no more fields.
    ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTOP, info(), {}), DD_OK);
    const uint64_t n = chip().video_port().fields_captured();
    run_fields();
    EXPECT_EQ(chip().video_port().fields_captured(), n);
    EXPECT_EQ(video_->destroy_video_port(p), DD_OK);
}

// An overlay window half the source's size makes the port capture it prescaled, and the overlay
// shows the smaller picture where it used to answer E_NOTIMPL.
TEST_F(VideoPortTest, SmallerOverlayPrescalesTheCapture) {
    plat::dx::VideoPort* p = nullptr;
    plat::dx::Surface* s = nullptr;
    ASSERT_NO_FATAL_FAILURE(start_capture(p, s));
    EXPECT_EQ(reg(kHScale) & 0xFFFF, 4096u) << "captured at full size";
    paint_desktop({50, 50, 500, 400});
    const RECTL src{0, 0, LONG(kFieldW), LONG(kFieldH)}, dst{200, 100, 200 + LONG(kFieldW / 2), 100 + LONG(kFieldH / 2)};
    ASSERT_EQ(show(s, src, dst), DD_OK);
    EXPECT_NE(reg(kControl) & 0x4000u, 0u);
    EXPECT_EQ(reg(kHScale) & 0xFFFF, 8192u);
    EXPECT_EQ(reg(0xFF84), (kFieldH / 2 - 1) << 16 | (kFieldW / 2 - 1));
    run_fields();
    chip().drain();
    chip().sync_apertures();
    const std::vector<uint8_t> picture = captured_picture(kFieldW / 2, kFieldH / 2, 2);
    auto judge = sim::scanout::Surface::contiguous(picture, 0, kFieldW, sim::scanout::Format::YUY2, kFieldW / 2, kFieldH / 2);
    EXPECT_EQ(differing(shown(0), expected_of(0, judge, {0, 0, LONG(kFieldW / 2), LONG(kFieldH / 2)}, dst)), 0u);

    // Not a video-port surface: shrunk into its video copy, which the stream shows.
    plat::dx::Surface* plain = overlay(kFieldW, kFieldH);
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(show(s, src, src, DDOVER_HIDE), DD_OK);
    EXPECT_EQ(show(plain, src, dst), DD_OK);
    EXPECT_NE(pdev()->usStreamState & STREAM_ALT_BASE, 0);
    EXPECT_EQ(video_->destroy_video_port(p), DD_OK);
}

TEST_F(VideoPortTest, AutoflipRefusalsAndFlips) {
    struct Case {
        uint32_t device;
        unsigned surfaces;
        HRESULT hr;
    } cases[] = {{0x7F03, 1, kAutoflipRefused}, {0x7F03, 4, kAutoflipRefused}, {0x7F02, 2, kAutoflipRefused},
                 {0x7F01, 3, kAutoflipRefused}, {0x7F03, 3, DD_OK}, {0x7F01, 2, DD_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.device << " with " << c.surfaces);
        ASSERT_TRUE(start_port(c.device));
        plat::dx::VideoPort* p = nullptr;
        ASSERT_EQ(video_->create_video_port(desc(), p), DD_OK);
        std::vector<plat::dx::Surface*> list;
        for (unsigned i = 0; i < c.surfaces; ++i) list.push_back(capture_surface());
        EXPECT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, info(DDVP_AUTOFLIP), list), c.hr);
        if (c.hr == DD_OK) {
            EXPECT_EQ(reg(kAddress2), DWORD(list[1]->global.fpVidMem));
        }
        if (c.hr == DD_OK && c.surfaces == 3) {
            EXPECT_EQ(reg(0xFF38), DWORD(list[2]->global.fpVidMem));
        }
    }
    // A flip aims the port at the target; the status tells whether the chip has moved there.
    ASSERT_TRUE(start_port());
    plat::dx::VideoPort* p = nullptr;
    ASSERT_EQ(video_->create_video_port(desc(), p), DD_OK);
    plat::dx::Surface* a = capture_surface();
    plat::dx::Surface* b = capture_surface();
    ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, info(), {a}), DD_OK);
    const DWORD first = DWORD(a->global.fpVidMem), target = DWORD(b->global.fpVidMem);
    ASSERT_EQ(video_->flip_video_port(p, a, b), DD_OK);
    EXPECT_EQ(reg(kAddress), target);
    EXPECT_EQ(video_->video_port_flip_status(a), DD_OK);
    chip().registers().poke(kAddress, first);
    EXPECT_EQ(video_->video_port_flip_status(a), DDERR_WASSTILLDRAWING);
}

TEST_F(VideoPortTest, StopLeavesStreamConnectionsAtThirteen) {
    for (bool stream : {true, false}) {
        const GUID& g = stream ? kCcir656 : kHrefHVrefH;
        ASSERT_TRUE(start_port());
        plat::dx::VideoPort* p = nullptr;
        ASSERT_EQ(video_->create_video_port(desc(g), p), DD_OK);
        plat::dx::Surface* s = capture_surface();
        ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, info(), {s}), DD_OK);
        ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTOP, info(), {}), DD_OK);
        if (stream)
            EXPECT_EQ(reg(kControl), 13u);
        else
            EXPECT_EQ(reg(kControl) & 1u, 0u);
        EXPECT_EQ(reg(kVSkip), 0xFFFFFFFFu);
    }
}

// Engine 6 shrinks by skip masks: an exact fraction takes the entry one below.
TEST_F(VideoPortTest, SkipMaskEntries) {
    struct Case {
        DWORD pw, ph;
        uint32_t hskip, vskip;
    } cases[] = {{160, 120, 0x55555555, 0x55555555}, {161, 121, 0x15551555, 0x15555555}, {320, 240, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ph);
        ASSERT_TRUE(start_port(0x7F02));
        plat::dx::VideoPort* p = nullptr;
        ASSERT_EQ(video_->create_video_port(desc(), p), DD_OK);
        plat::dx::Surface* s = capture_surface();
        DDVIDEOPORTINFO vi = info(DDVP_PRESCALE);
        vi.dwPrescaleWidth = c.pw;
        vi.dwPrescaleHeight = c.ph;
        ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, vi, {s}), DD_OK);
        EXPECT_EQ(reg(0xFF2C), c.hskip);
        EXPECT_EQ(reg(kVSkip), c.vskip);
        DDVIDEOPORTDATA k{};
        ASSERT_EQ(video_->sync_video_port(p, k), DD_OK);
        EXPECT_EQ(k.dwDriverReserved1, c.vskip);
    }
}

// A source whose lumas tell the field (its number mod 6, which keeps its parity) and the line.
std::array<uint8_t, 4> by_field(uint32_t pair, uint32_t line, uint64_t field) {
    auto p = still(pair, line, 0);
    p[1] = uint8_t(16 + (field % 6) * 30 + line % 20);
    p[3] = uint8_t(16 + (field % 6) * 30 + (pair + line) % 20);
    return p;
}

class VideoCapture : public VideoPortTest {
protected:
    void start_fielded(uint32_t device) {
        ASSERT_TRUE(start_port(device));
        sim::VideoSource src;
        src.pixels = by_field;
        chip().video_port().set_source(src);
    }
    plat::dx::Surface* surface(DWORD cy) {
        DDSURFACEDESC d = overlay_desc(kFieldW, cy);
        d.ddsCaps.dwCaps |= DDSCAPS_VIDEOPORT;
        std::vector<plat::dx::Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(d, 1, made), DD_OK);
        return made.empty() ? nullptr : made[0];
    }
    // Fields until `n` more are captured.
    void capture(uint64_t n) {
        const uint64_t until = chip().video_port().fields_captured() + n;
        while (chip().video_port().fields_captured() < until) {
            sim::clock().advance(16683 * sim::kTicksPerUs / 4);
            chip().video_port().catch_up();
        }
    }
    // What field `field` of the source gives for source columns `cols` of rows `rows`, as YUY2: each
    // pixel's luma from its own column, a pair's chroma from the first one's.
    static std::vector<uint8_t> picture(const std::vector<uint32_t>& cols, const std::vector<uint32_t>& rows, uint64_t field) {
        std::vector<uint8_t> out;
        for (uint32_t sy : rows)
            for (size_t x = 0; x < cols.size(); ++x) {
                const auto px = by_field(cols[x] / 2, sy, field), pair = by_field(cols[x & ~size_t(1)] / 2, sy, field);
                out.push_back(px[(cols[x] & 1) ? 3 : 1]);
                out.push_back((x & 1) ? pair[2] : pair[0]);
            }
        return out;
    }
    // A port on `device` started prescaled to pw x ph into a field-sized surface; one field captured.
    void capture_prescaled(uint32_t device, DWORD pw, DWORD ph, plat::dx::VideoPort*& p, plat::dx::Surface*& s) {
        ASSERT_NO_FATAL_FAILURE(start_fielded(device));
        ASSERT_EQ(video_->create_video_port(desc(), p), DD_OK);
        s = surface(kFieldH);
        ASSERT_NE(s, nullptr);
        DDVIDEOPORTINFO vi = info(DDVP_PRESCALE);
        vi.dwPrescaleWidth = pw;
        vi.dwPrescaleHeight = ph;
        ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, vi, {s}), DD_OK);
        capture(1);
    }
    // Rows `first`, `first` + `step`, ... of the surface, `cx` pixels each.
    std::vector<uint8_t> rows_of(plat::dx::Surface* s, size_t cx, size_t count, size_t first = 0, size_t step = 1) {
        const uint8_t* m = chip().video_memory().data() + s->global.fpVidMem;
        std::vector<uint8_t> out;
        for (size_t y = 0; y < count; ++y) {
            const uint8_t* line = m + (first + y * step) * size_t(s->global.lPitch);
            out.insert(out.end(), line, line + 2 * cx);
        }
        return out;
    }
    static std::vector<uint32_t> range(uint32_t n, uint32_t every = 1, uint32_t drop = 0) {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < n; ++i)
            if (every == 1 || i % every != drop) v.push_back(i);
        return v;
    }
    // The VBI bytes field `f` gives: per line the stream's bytes (or lumas) from the first one.
    static std::vector<uint8_t> blanking(uint64_t f, uint32_t lines, uint32_t first_line, uint32_t first_byte,
                                         uint32_t bytes, bool swapped = false, bool lumas = false) {
        std::vector<uint8_t> out;
        for (uint32_t n = 0; n < lines; ++n)
            for (uint32_t i = 0; i < bytes; ++i) {
                const uint32_t b = swapped ? (first_byte + i) ^ 1 : first_byte + i;
                const auto pair = by_field(lumas ? b / 2 : b / 4, first_line + n, f);
                out.push_back(lumas ? pair[(b & 1) ? 3 : 1] : pair[b % 4]);
            }
        return out;
    }
    // The field mod 6 whose picture `got` is, or -1.
    static int field_of(const std::vector<uint8_t>& got, const std::vector<uint32_t>& cols, const std::vector<uint32_t>& rows) {
        for (int f = 0; f < 6; ++f)
            if (got == picture(cols, rows, uint64_t(f))) return f;
        return -1;
    }
};

// Ports of 8 and 16 bits, whose width and left edge the port counts in bytes and in pixels: each
// capture is the source's window exactly; read the other way, half the picture or twice the width.
TEST_F(VideoCapture, PortWidthsCaptureTheWholeWindow) {
    for (DWORD width : {8u, 16u}) {
        SCOPED_TRACE(width);
        ASSERT_NO_FATAL_FAILURE(start_fielded(0x7F03));
        plat::dx::VideoPort* p = nullptr;
        ASSERT_EQ(video_->create_video_port(desc(kHrefHVrefH, width), p), DD_OK);
        plat::dx::Surface* s = surface(kFieldH);
        ASSERT_NE(s, nullptr);
        DDVIDEOPORTINFO vi = info(DDVP_CROP);
        vi.rCrop = {8, 4, 8 + LONG(kFieldW), 4 + LONG(kFieldH)};
        ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, vi, {s}), DD_OK);
        capture(1);
        std::vector<uint32_t> cols, rows;
        for (uint32_t x = 0; x < kFieldW; ++x) cols.push_back(8 + x);
        for (uint32_t y = 0; y < kFieldH; ++y) rows.push_back(4 + y);
        EXPECT_GE(field_of(rows_of(s, kFieldW, kFieldH), cols, rows), 0);
        EXPECT_EQ(video_->destroy_video_port(p), DD_OK);
    }
}

// Engine 6 shrinks by its skip masks, which drop the samples and lines whose bits are set: a half
// keeps every second one, three quarters drop one in four.
TEST_F(VideoCapture, SkipMasksDropTheSamplesTheirBitsName) {
    struct Case {
        DWORD pw, ph;
        uint32_t every, drop;  // the source drops sample i where i % every == drop
    } cases[] = {{160, 120, 2, 0}, {240, 180, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pw);
        plat::dx::VideoPort* p = nullptr;
        plat::dx::Surface* s = nullptr;
        ASSERT_NO_FATAL_FAILURE(capture_prescaled(0x7F02, c.pw, c.ph, p, s));
        const auto cols = range(kFieldW, c.every, c.drop), rows = range(kFieldH, c.every, c.drop);
        ASSERT_EQ(cols.size(), c.pw);
        ASSERT_EQ(rows.size(), c.ph);
        const auto got = rows_of(s, c.pw, c.ph);
        EXPECT_GE(field_of(got, cols, rows), 0);
        EXPECT_LT(field_of(got, range(kFieldW, c.every, 1), range(kFieldH, c.every, 1)), 0);
        EXPECT_EQ(video_->destroy_video_port(p), DD_OK);
    }
}

// Engine 4 shrinks across by its prescaler, which steps w * 4096 / (pw + 1) of a sample a pixel
// (so not exactly every second one for a half), and down by the skip mask. A prescale as wide as
// the source turns the prescaler off: every sample.
TEST_F(VideoCapture, Engine4PrescalerStepsAcrossTheSource) {
    struct Case {
        DWORD pw, ph;
        uint32_t every;  // the lines kept: all but every `every`th from 0 (1: all)
    } cases[] = {{160, 120, 2}, {100, 240, 1}, {320, 240, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pw);
        plat::dx::VideoPort* p = nullptr;
        plat::dx::Surface* s = nullptr;
        ASSERT_NO_FATAL_FAILURE(capture_prescaled(0x7F01, c.pw, c.ph, p, s));
        std::vector<uint32_t> cols, even;
        const uint32_t step = c.pw < kFieldW ? kFieldW * 4096 / (c.pw + 1) : 4096;
        for (uint32_t x = 0; x < c.pw; ++x) {
            cols.push_back(x * step / 4096);
            even.push_back(c.pw * 2 <= kFieldW ? 2 * x : x * kFieldW / c.pw);
        }
        const auto rows = range(kFieldH, c.every, 0);
        ASSERT_EQ(rows.size(), c.ph);
        const auto got = rows_of(s, c.pw, c.ph);
        EXPECT_GE(field_of(got, cols, rows), 0);
        if (c.pw < kFieldW) {
            EXPECT_LT(field_of(got, even, rows), 0);
        }
        EXPECT_EQ(video_->destroy_video_port(p), DD_OK);
    }
}

// Engine 5 skips a field of each two while either skip flag is on (by its field-skip register,
// engine 4 by control bit 5), and takes every field again after an update without them.
TEST_F(VideoCapture, FieldSkipKeepsOneParity) {
    for (uint32_t device : {0x7F03u, 0x7F01u}) {
        SCOPED_TRACE(device);
        ASSERT_NO_FATAL_FAILURE(start_fielded(device));
        plat::dx::VideoPort* p = nullptr;
        ASSERT_EQ(video_->create_video_port(desc(), p), DD_OK);
        std::vector<plat::dx::Surface*> list = {surface(kFieldH), surface(kFieldH)};
        const auto cols = range(kFieldW), rows = range(kFieldH);
        auto fields = [&](DWORD flags) {
            EXPECT_EQ(video_->update_video_port(p, DDRAWI_VPORTUPDATE, info(DDVP_AUTOFLIP | flags), list), DD_OK);
            capture(2);
            return std::pair{field_of(rows_of(list[0], kFieldW, kFieldH), cols, rows),
                             field_of(rows_of(list[1], kFieldW, kFieldH), cols, rows)};
        };
        for (DWORD skip : {DWORD(DDVP_SKIPEVENFIELDS), DWORD(DDVP_SKIPODDFIELDS)}) {
            SCOPED_TRACE(skip);
            const auto [a, b] = fields(skip);
            ASSERT_GE(a, 0);
            ASSERT_GE(b, 0);
            EXPECT_EQ(a % 2, b % 2);
            EXPECT_NE(a, b);
        }
        const auto [a, b] = fields(0);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        EXPECT_NE(a % 2, b % 2);
        EXPECT_EQ(video_->destroy_video_port(p), DD_OK);
    }
}

// Interleaved fields: the odd field on the lower lines, unless the connection inverts the polarity;
// the field the port reports follows the polarity bit.
TEST_F(VideoCapture, InterleavedFieldsFollowThePolarity) {
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert);
        ASSERT_NO_FATAL_FAILURE(start_fielded(0x7F03));
        DDVIDEOPORTDESC d = desc();
        if (invert) d.VideoPortType.dwFlags |= DDVPCONNECT_INVERTPOLARITY;
        plat::dx::VideoPort* p = nullptr;
        ASSERT_EQ(video_->create_video_port(d, p), DD_OK);
        plat::dx::Surface* s = surface(2 * kFieldH);
        ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, info(DDVP_INTERLEAVE), {s}), DD_OK);
        BOOL even = 0;
        ASSERT_EQ(video_->video_port_field(p, even), DD_OK);
        EXPECT_EQ(even != 0, invert);
        capture(2);
        const auto cols = range(kFieldW), rows = range(kFieldH);
        const int upper = field_of(rows_of(s, kFieldW, kFieldH, 0, 2), cols, rows);
        const int lower = field_of(rows_of(s, kFieldW, kFieldH, 1, 2), cols, rows);
        ASSERT_GE(upper, 0);
        ASSERT_GE(lower, 0);
        // The upper lines hold the even field, or with the inverted polarity the odd one.
        EXPECT_EQ(upper % 2 == 1, invert);
        EXPECT_EQ(lower % 2 == 0, invert);
        EXPECT_EQ(video_->destroy_video_port(p), DD_OK);
    }
}

// Autoflip over three buffers: each field goes into the next, in turn.
TEST_F(VideoCapture, AutoflipWritesTheBuffersInTurn) {
    ASSERT_NO_FATAL_FAILURE(start_fielded(0x7F03));
    plat::dx::VideoPort* p = nullptr;
    ASSERT_EQ(video_->create_video_port(desc(), p), DD_OK);
    std::vector<plat::dx::Surface*> list = {surface(kFieldH), surface(kFieldH), surface(kFieldH)};
    DDVIDEOPORTINFO vi = info(DDVP_AUTOFLIP);
    ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, vi, list), DD_OK);
    capture(3);
    const auto cols = range(kFieldW), rows = range(kFieldH);
    int f[3];
    for (int i = 0; i < 3; ++i) {
        f[i] = field_of(rows_of(list[size_t(i)], kFieldW, kFieldH), cols, rows);
        ASSERT_GE(f[i], 0) << i;
    }
    EXPECT_EQ(f[1], (f[0] + 1) % 6);
    EXPECT_EQ(f[2], (f[0] + 2) % 6);
    // A fourth field goes into the first buffer again.
    capture(1);
    EXPECT_EQ(field_of(rows_of(list[0], kFieldW, kFieldH), cols, rows), (f[0] + 3) % 6);
    EXPECT_EQ(field_of(rows_of(list[1], kFieldW, kFieldH), cols, rows), f[1]);
    EXPECT_EQ(video_->destroy_video_port(p), DD_OK);
}

// The blanking-interval data of each field goes into the VBI surface: its first lines (from line 7
// on the connection that starts there), from the crop's left edge unless told to ignore it, as the
// stream's bytes on an 8-bit port (byte pairs swapped when converted) and its lumas on a 16-bit one,
// lines the surface's width apart. Each check is exact and finds the field the bytes came from,
// which must be the one the video surface holds; a VBI-only start writes no picture.
TEST_F(VideoCapture, BlankingLinesGoIntoTheVbiSurface) {
    constexpr GUID kStartsAtLine7 = {0xCC8A39C0, 0x69DF, 0x11D2, {0x99, 0x3C, 0x00, 0xAA, 0x00, 0xC2, 0x70, 0x64}};
    constexpr DWORD kVbiLines = 10;
    struct Case {
        const char* what;
        const GUID* type;
        DWORD port, flags;
        bool video;
        RECTL crop;
        uint32_t first_line, first_byte, bytes;  // the source bytes each VBI line must hold
        bool swapped, lumas;
    } cases[] = {
        {"video below the blanking lines", &kHrefHVrefH, 8, DDVP_CROP, true, {0, 10, 320, 250}, 0, 0, 640, false, false},
        {"converted", &kHrefHVrefH, 8, DDVP_CROP | DDVP_VBICONVERT, true, {0, 10, 320, 250}, 0, 0, 640, true, false},
        {"cropped across", &kHrefHVrefH, 8, DDVP_CROP, true, {16, 10, 176, 250}, 0, 16, 320, false, false},
        {"the crop's edge ignored", &kHrefHVrefH, 8, DDVP_CROP | DDVP_IGNOREVBIXCROP, true, {16, 10, 176, 250}, 0, 0, 640, false, false},
        {"a 16-bit port", &kHrefHVrefH, 16, DDVP_CROP, true, {0, 10, 320, 250}, 0, 0, 320, false, true},
        {"from line 7", &kStartsAtLine7, 8, DDVP_CROP, true, {0, 17, 320, 257}, 7, 0, 640, false, false},
        {"blanking data only", &kHrefHVrefH, 8, 0, false, {}, 0, 0, 640, false, false},
    };
    constexpr uint8_t kUntouched = 0xEE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(start_fielded(0x7F03));
        DDVIDEOPORTDESC d = desc(*c.type, c.port);
        d.dwVBIWidth = kFieldW;
        plat::dx::VideoPort* p = nullptr;
        ASSERT_EQ(video_->create_video_port(d, p), DD_OK);
        plat::dx::Surface* vbi = surface(kFieldH);
        plat::dx::Surface* video = c.video ? surface(kFieldH) : nullptr;
        ASSERT_NE(vbi, nullptr);
        ASSERT_EQ(vbi->global.lPitch, LONG(2 * kFieldW));
        uint8_t* vbi_bytes = chip().video_memory().data() + vbi->global.fpVidMem;
        std::memset(vbi_bytes, kUntouched, size_t(vbi->global.lPitch) * kFieldH);
        DDVIDEOPORTINFO vi = info(c.flags);
        if (!c.video) vi.lpddpfInputFormat = nullptr;
        vi.rCrop = c.crop;
        vi.dwVBIHeight = kVbiLines;
        DDPIXELFORMAT yuy2 = input_;
        yuy2.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2');
        vi.lpddpfVBIInputFormat = &input_;
        vi.lpddpfVBIOutputFormat = &yuy2;
        std::vector<plat::dx::Surface*> videos;
        if (video) videos.push_back(video);
        ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, vi, videos, {vbi}), DD_OK);
        capture(2);
        auto expected = [&](uint64_t f) {
            return blanking(f, kVbiLines, c.first_line, c.first_byte, c.bytes, c.swapped, c.lumas);
        };
        std::vector<uint8_t> got;
        const size_t pitch = size_t(vbi->global.lPitch);
        for (uint32_t n = 0; n < kVbiLines; ++n) got.insert(got.end(), vbi_bytes + n * pitch, vbi_bytes + n * pitch + c.bytes);
        int field = -1;
        for (int f = 0; f < 6 && field < 0; ++f)
            if (got == expected(uint64_t(f))) field = f;
        ASSERT_GE(field, 0);
        // One line down is another picture: the check sees lines out of place.
        std::vector<uint8_t> below(got.begin() + c.bytes, got.end());
        std::vector<uint8_t> want = expected(uint64_t(field));
        EXPECT_NE(below, std::vector<uint8_t>(want.begin(), want.end() - c.bytes));
        const size_t used = size_t(kVbiLines) * c.bytes;
        EXPECT_EQ(size_t(std::count(vbi_bytes, vbi_bytes + pitch * kFieldH, kUntouched)), pitch * kFieldH - used)
            << "nothing past the blanking lines";
        if (video) {
            std::vector<uint32_t> cols, rows;
            for (uint32_t x = 0; x < uint32_t(c.crop.right - c.crop.left); ++x) cols.push_back(uint32_t(c.crop.left) + x);
            for (uint32_t y = 0; y < kFieldH; ++y) rows.push_back(uint32_t(c.crop.top) + y);
            EXPECT_EQ(field_of(rows_of(video, cols.size(), kFieldH), cols, rows), field) << "the video of the same field";
        }
        EXPECT_EQ(video_->destroy_video_port(p), DD_OK);
    }
}

// The chip would write blanking lines past a VBI surface too small for them: such a start is
// refused before any register changes, with a picture or without.
TEST_F(VideoCapture, BlankingLinesMustFitTheirSurface) {
    struct Case {
        const char* what;
        bool video;
        DWORD lines;
        HRESULT hr;
    } cases[] = {
        {"four lines into four", true, 4, DD_OK},
        {"ten lines into four", true, 10, DDERR_INVALIDPARAMS},
        {"blanking data only, four into four", false, 4, DD_OK},
        {"blanking data only, 31 into four", false, 31, DDERR_INVALIDPARAMS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(start_fielded(0x7F03));
        DDVIDEOPORTDESC d = desc();
        d.dwVBIWidth = kFieldW;
        plat::dx::VideoPort* p = nullptr;
        ASSERT_EQ(video_->create_video_port(d, p), DD_OK);
        plat::dx::Surface* vbi = surface(4);
        std::vector<plat::dx::Surface*> videos;
        if (c.video) videos.push_back(surface(kFieldH));
        DDVIDEOPORTINFO vi = info();
        if (!c.video) vi.lpddpfInputFormat = nullptr;
        vi.dwVBIHeight = c.lines;
        vi.lpddpfVBIInputFormat = &input_;
        const uint32_t control = reg(kControl), vbi_control = reg(0xFF8C);
        EXPECT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, vi, videos, {vbi}), c.hr);
        if (c.hr != DD_OK) {
            EXPECT_EQ(reg(kControl), control);
            EXPECT_EQ(reg(0xFF8C), vbi_control);
        } else {
            EXPECT_EQ(reg(0xFF8C) >> 1 & 0x1F, c.lines);
        }
        EXPECT_EQ(video_->destroy_video_port(p), DD_OK);
    }
}

// On engines 4 and 6 the control bit a blanking-only start sets skips alternate fields instead of
// stopping the picture: the even fields' blanking lines still arrive, and nothing of a field-sized
// picture is written over what follows a VBI surface of a few lines.
TEST_F(VideoCapture, BlankingDataOnlyStaysInItsSurfaceOnEnginesThatSkipFields) {
    constexpr DWORD kVbiLines = 8;
    constexpr uint8_t kUntouched = 0xEE;
    for (uint32_t device : {0x7F01u, 0x7F02u}) {
        SCOPED_TRACE(device);
        ASSERT_NO_FATAL_FAILURE(start_fielded(device));
        DDVIDEOPORTDESC d = desc();
        d.dwVBIWidth = kFieldW;
        plat::dx::VideoPort* p = nullptr;
        ASSERT_EQ(video_->create_video_port(d, p), DD_OK);
        plat::dx::Surface* vbi = surface(kVbiLines);
        ASSERT_NE(vbi, nullptr);
        const size_t pitch = size_t(vbi->global.lPitch), used = pitch * kVbiLines;
        // The surface and a field's worth of memory after it.
        const size_t guarded = used + size_t(2 * kFieldW) * kFieldH;
        ASSERT_LE(vbi->global.fpVidMem + guarded, chip().video_memory().size());
        uint8_t* bytes = chip().video_memory().data() + vbi->global.fpVidMem;
        std::memset(bytes, kUntouched, guarded);
        DDVIDEOPORTINFO vi = info();
        vi.lpddpfInputFormat = nullptr;
        vi.dwVBIHeight = kVbiLines;
        vi.lpddpfVBIInputFormat = &input_;
        ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, vi, {}, {vbi}), DD_OK);
        capture(3);
        std::vector<uint8_t> got;
        for (uint32_t n = 0; n < kVbiLines; ++n) got.insert(got.end(), bytes + n * pitch, bytes + n * pitch + 2 * kFieldW);
        int field = -1;
        for (int f = 0; f < 6 && field < 0; ++f)
            if (got == blanking(uint64_t(f), kVbiLines, 0, 0, 2 * kFieldW)) field = f;
        EXPECT_GE(field, 0) << "the blanking lines of one field";
        EXPECT_EQ(field % 2, 0) << "the odd fields skipped";
        EXPECT_EQ(size_t(std::count(bytes + used, bytes + guarded, kUntouched)), guarded - used)
            << "nothing past the VBI surface";
        EXPECT_EQ(video_->destroy_video_port(p), DD_OK);
    }
}

// With autoflip the picture goes into the buffers in turn, the blanking data into its one buffer
// every field: it always holds the field the newest picture buffer took. Converted from the
// stream's UYVY, the blanking lines read as the picture's YUY2.
TEST_F(VideoCapture, BlankingDataFollowsEveryAutoflippedField) {
    ASSERT_NO_FATAL_FAILURE(start_fielded(0x7F03));
    DDVIDEOPORTDESC d = desc();
    d.dwVBIWidth = kFieldW;
    plat::dx::VideoPort* p = nullptr;
    ASSERT_EQ(video_->create_video_port(d, p), DD_OK);
    std::vector<plat::dx::Surface*> list = {surface(kFieldH), surface(kFieldH), surface(kFieldH)};
    plat::dx::Surface* vbi = surface(8);
    ASSERT_NE(vbi, nullptr);
    DDVIDEOPORTINFO vi = info(DDVP_AUTOFLIP | DDVP_CROP | DDVP_VBICONVERT);
    vi.rCrop = {0, 8, LONG(kFieldW), 8 + LONG(kFieldH)};
    vi.dwVBIHeight = 8;
    DDPIXELFORMAT yuy2 = input_;
    yuy2.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2');
    vi.lpddpfVBIInputFormat = &input_;
    vi.lpddpfVBIOutputFormat = &yuy2;
    ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, vi, list, {vbi}), DD_OK);
    const auto cols = range(kFieldW), vbi_rows = range(8);
    std::vector<uint32_t> rows;
    for (uint32_t y = 0; y < kFieldH; ++y) rows.push_back(8 + y);
    capture(3);
    for (unsigned n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        capture(1);
        const int blanking = field_of(rows_of(vbi, kFieldW, 8), cols, vbi_rows);
        std::vector<int> held;
        for (plat::dx::Surface* s : list) held.push_back(field_of(rows_of(s, kFieldW, kFieldH), cols, rows));
        ASSERT_GE(blanking, 0);
        // The buffers hold three fields in a row; the newest is the one whose next none holds.
        EXPECT_NE(std::find(held.begin(), held.end(), blanking), held.end());
        EXPECT_EQ(std::find(held.begin(), held.end(), (blanking + 1) % 6), held.end());
    }
    EXPECT_EQ(video_->destroy_video_port(p), DD_OK);
}

TEST_F(VideoPortTest, FieldSignalAndSync) {
    for (uint32_t device : {0x7F01u, 0x7F02u, 0x7F03u}) {
        SCOPED_TRACE(device);
        ASSERT_TRUE(start_port(device));
        plat::dx::VideoPort* p = nullptr;
        ASSERT_EQ(video_->create_video_port(desc(), p), DD_OK);
        plat::dx::Surface* s = capture_surface();
        BOOL even = 0;
        ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, info(), {s}), DD_OK);
        EXPECT_EQ(video_->video_port_field(p, even), DD_OK);
        DWORD status = 0;
        ASSERT_EQ(video_->video_signal_status(p, status), DD_OK);
        EXPECT_EQ(status, DWORD{DDVPSQ_SIGNALOK});
        EXPECT_EQ(video_->wait_for_video_port_sync(p, DDVPWAIT_BEGIN, 0, 100), DD_OK);
        EXPECT_EQ(video_->wait_for_video_port_sync(p, DDVPWAIT_END, 0, 100), DD_OK);
        chip().video_port().set_signal(false);
        ASSERT_EQ(video_->video_signal_status(p, status), DD_OK);
        EXPECT_EQ(status, DWORD{DDVPSQ_NOSIGNAL});
        EXPECT_EQ(video_->wait_for_video_port_sync(p, DDVPWAIT_BEGIN, 0, 50), kNotActive);
        EXPECT_NE(video_->wait_for_video_port_sync(p, DDVPWAIT_LINE, 10, 50), DD_OK);
        DWORD line = 7;
        EXPECT_EQ(video_->video_port_line(p, line), E_NOTIMPL);
        EXPECT_EQ(line, 0u);
        ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTOP, info(), {}), DD_OK);
        EXPECT_EQ(video_->video_port_field(p, even), kNotActive);
        DDCOLORCONTROL cc{};
        cc.dwSize = sizeof cc;
        EXPECT_EQ(video_->video_port_color(p, DDRAWI_GETCOLOR, cc), DD_OK);
    }
}

TEST_F(VideoPortTest, KernelRecordsAndBandwidth) {
    ASSERT_TRUE(start_port());
    plat::dx::VideoPort* p = nullptr;
    ASSERT_EQ(video_->create_video_port(desc(), p), DD_OK);
    plat::dx::Surface* s = capture_surface();
    DDVIDEOPORTINFO vi = info();
    vi.dwOriginX = 4;
    vi.dwOriginY = 2;
    ASSERT_EQ(video_->update_video_port(p, DDRAWI_VPORTSTART, vi, {s}), DD_OK);
    const DWORD origin = 2 * DWORD(s->global.lPitch) + 4;
    EXPECT_EQ(reg(kAddress), DWORD(s->global.fpVidMem) + origin);
    DDVIDEOPORTDATA k{};
    ASSERT_EQ(video_->sync_video_port(p, k), DD_OK);
    EXPECT_EQ(k.dwOriginOffset, origin);
    ASSERT_EQ(show(s, {0, 0, 160, 120}, {0, 0, 160, 120}), DD_OK);
    DDSURFACEDATA sd{};
    ASSERT_EQ(video_->sync_surface(s, sd), DD_OK);
    EXPECT_EQ(sd.dwSurfaceOffset, pdev()->aStream[0].ulSourceAddress);
    EXPECT_EQ(sd.dwOverlayOffset, pdev()->aStream[0].ulSourceAddress);

    DDVIDEOPORTBANDWIDTH bw{};
    EXPECT_EQ(video_->video_port_bandwidth(p, input_, kFieldW, kFieldH, DDVPB_OVERLAY, bw), DD_OK);
    EXPECT_EQ(bw.dwCaps, DWORD{DDVPBCAPS_DESTINATION});
    EXPECT_EQ(bw.dwYInterpolate, 1000u);
    EXPECT_NE(video_->video_port_bandwidth(p, input_, kFieldW + 1, kFieldH, DDVPB_OVERLAY, bw), DD_OK);
    // Asked for the kind of limits only: no size to judge, no question to the miniport.
    const size_t asked = mp().streams_operations().size();
    bw = {};
    EXPECT_EQ(video_->video_port_bandwidth(p, input_, kFieldW + 1, kFieldH, DDVPB_TYPE, bw), DD_OK);
    EXPECT_EQ(bw.dwCaps, DWORD{DDVPBCAPS_DESTINATION});
    EXPECT_EQ(mp().streams_operations().size(), asked);
}

}  // namespace
}  // namespace jorvak::testing
