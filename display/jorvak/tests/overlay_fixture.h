// Overlays on a started device: a primary, YUY2 overlays, the desktop with a keyed rectangle, and
// what the scan-out makes of a request, to compare with what a pipe shows.
#pragma once

#include <cstring>
#include <optional>

#include "ddraw_fixture.h"
#include "plat/dx_video.h"
#include "sim/scanout.h"

namespace jorvak::testing {

inline constexpr DWORD kYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');
// Magenta in the desktop's format.
inline constexpr DWORD key_of(ULONG bpp) { return bpp == 16 ? 0xF81F : 0x00FF00FF; }
inline constexpr ULONG kOverlayModes = 0x40000;
inline constexpr uint32_t kStreams = 0x8180;

class Overlay : public DirectDrawFixture {
protected:
    // A device whose modes offer the overlay; IGA1 drives a CRT, IGA2 too when `two_pipes`.
    bool start_overlay(ULONG bpp = 32, bool two_pipes = false) {
        for (auto& m : mc_.modes) m.driver_flags |= kOverlayModes;
        mc_.outputs[0] = {1, 0, 1};
        mc_.outputs[1] = {two_pipes ? 1 : 0, 0, 1};
        video_.reset();
        dd_.reset();
        fresh();
        if (!start_dd(bpp)) return false;
        video_ = std::make_unique<plat::dx::Video>(*dd_);
        std::vector<plat::dx::Surface*> made;
        if (dd_->create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, made) != DD_OK) return false;
        primary_ = made[0];
        return true;
    }
    ~Overlay() override { video_.reset(); }
    DDSURFACEDESC overlay_desc(DWORD cx, DWORD cy, const DDPIXELFORMAT* rgb = nullptr) {
        DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY, cx, cy);
        if (rgb) return with_format(d, *rgb);
        DDPIXELFORMAT pf{};
        pf.dwSize = sizeof pf;
        pf.dwFlags = DDPF_FOURCC;
        pf.dwFourCC = kYUY2;
        return with_format(d, pf);
    }
    // An overlay with `back` back buffers to flip through.
    DDSURFACEDESC overlay_chain_desc(DWORD cx, DWORD cy, DWORD back, const DDPIXELFORMAT* rgb = nullptr) {
        DDSURFACEDESC d = overlay_desc(cx, cy, rgb);
        d.ddsCaps.dwCaps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        d.dwFlags |= DDSD_BACKBUFFERCOUNT;
        d.dwBackBufferCount = back;
        return d;
    }
    plat::dx::Surface* overlay(DWORD cx, DWORD cy, const DDPIXELFORMAT* rgb = nullptr) {
        std::vector<plat::dx::Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(overlay_desc(cx, cy, rgb), 1, made), DD_OK);
        return made.empty() ? nullptr : made[0];
    }
    // Bands of colour in YUY2, different on every line.
    void paint_yuy2(plat::dx::Surface* s) {
        void* p = nullptr;
        ASSERT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
        for (DWORD y = 0; y < s->global.wHeight; ++y)
            for (DWORD x = 0; x < s->global.wWidth; x += 2) {
                uint8_t* q = static_cast<uint8_t*>(p) + size_t(y) * s->global.lPitch + 2 * x;
                q[0] = static_cast<uint8_t>(16 + (x * 3 + y) % 220);
                q[1] = static_cast<uint8_t>(64 + (y * 5) % 128);
                q[2] = static_cast<uint8_t>(16 + (x * 7) % 220);
                q[3] = static_cast<uint8_t>(200 - (x + y) % 128);
            }
        ASSERT_EQ(dd_->unlock(s), DD_OK);
    }
    // The desktop: a pattern with a rectangle of the key colour.
    void paint_desktop(const RECTL& keyed) {
        plat::testing::paint_known_picture(screen(), pdev()->cjPelSize);
        void* p = nullptr;
        ASSERT_EQ(dd_->lock(primary_, nullptr, DDLOCK_WAIT, &p), DD_OK);
        const ULONG bytes = pdev()->cjPelSize;
        const DWORD key = key_of(bytes * 8);
        for (LONG y = keyed.top; y < keyed.bottom; ++y)
            for (LONG x = keyed.left; x < keyed.right; ++x)
                std::memcpy(static_cast<uint8_t*>(p) + size_t(y) * primary_->global.lPitch + bytes * x, &key, bytes);
        ASSERT_EQ(dd_->unlock(primary_), DD_OK);
    }
    HRESULT show(plat::dx::Surface* s, RECTL src, RECTL dst, DWORD flags = DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE) {
        DDOVERLAYFX fx{};
        fx.dwSize = sizeof fx;
        const DWORD key = key_of(pdev()->cjPelSize * 8);
        fx.dckDestColorkey = {key, key};
        return video_->update_overlay(s, primary_, &src, &dst, flags, &fx);
    }
    uint32_t stream_register(uint8_t r) { return chip().registers().peek(kStreams + 4 * (r - 0xA0)); }
    // What the scan-out makes of the request itself: the desktop, and the overlay's source scaled into
    // its window through the key.
    std::vector<uint8_t> expected(unsigned pipe, plat::dx::Surface* s, RECTL src, RECTL dst) {
        auto& vram = chip().video_memory();
        std::span<const uint8_t> memory{vram.data(), vram.size()};
        return expected_of(pipe, sim::scanout::Surface::contiguous(memory, s->global.fpVidMem, s->global.lPitch,
                                                                   sim::scanout::Format::YUY2, s->global.wWidth,
                                                                   s->global.wHeight),
                           src, dst);
    }
    // The same with the overlay's source taken from elsewhere; `source_key` (Y << 16 | U << 8 | V)
    // keys the overlay's own pixels in place of the desktop's.
    std::vector<uint8_t> expected_of(unsigned pipe, sim::scanout::Surface source, RECTL src, RECTL dst,
                                     std::optional<uint32_t> source_key = std::nullopt) {
        sim::scanout::Layers layers;
        layers.primary = chip().desktop(pipe, pdev()->cxScreen, pdev()->cyScreen, pitch(), pdev()->cjPelSize * 8);
        sim::scanout::Overlay o;
        o.source = source;
        o.src = {src.left, src.top, src.right, src.bottom};
        o.dst = {dst.left, dst.top, dst.right, dst.bottom};
        const DWORD key = key_of(pdev()->cjPelSize * 8);
        if (source_key) o.source_key = sim::scanout::Key{*source_key, *source_key};
        else o.dest_key = sim::scanout::Key{key, key};
        layers.overlays.push_back(o);
        sim::scanout::Frame f = sim::scanout::compose(layers);
        std::vector<uint8_t> rgb;
        for (uint32_t v : f.pixels) rgb.insert(rgb.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        return rgb;
    }
    std::vector<uint8_t> shown(unsigned pipe) {
        return chip().shown(pipe, pdev()->cxScreen, pdev()->cyScreen, pitch(), pdev()->cjPelSize * 8);
    }
    uint32_t pitch() const { return static_cast<uint32_t>(pdev()->lDelta); }
    size_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
        return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
    }

    std::unique_ptr<plat::dx::Video> video_;
    plat::dx::Surface* primary_ = nullptr;
};

}  // namespace jorvak::testing
