// A started device with DirectDraw and the runtime's video side attached, overlay surfaces made and
// filled through it, and the frame the chip shows composed by the shared scan-out.
#pragma once

#include <cstring>
#include <memory>

#include "cordix/ddraw/overlay.h"
#include "cordix/ddraw/surface.h"
#include "ddraw_fixture.h"
#include "plat/dx_video.h"
#include "sim/clock.h"
#include "sim/scanout.h"

namespace cordix::testing {

class OverlayFixture : public DirectDrawFixture {
protected:
    void SetUp() override {
        DirectDrawFixture::SetUp();
        mp_.config().modes.push_back({6, ULONG(kWidth), ULONG(kHeight), 32, 60});
        ASSERT_TRUE(start_dd(kWidth, kHeight, 32));
        ASSERT_EQ(pdev()->cjPixel, 4u);
        video_ = std::make_unique<plat::dx::Video>(*dd_);
        video_->get_info();
        video_->watch_scanout([this] { return FLATPTR(chip_.overlay_shown_base()); });
        std::vector<plat::dx::Surface*> made;
        ASSERT_EQ(dd_->create_surfaces(desc(DDSCAPS_PRIMARYSURFACE), 1, made), DD_OK);
        primary_ = made[0];
        paint_desktop();
    }
    void TearDown() override {
        video_.reset();
        DirectDrawFixture::TearDown();
    }
    static constexpr LONG kWidth = 640, kHeight = 480;
    static constexpr ULONG kKey = 0x00FF00FF;  // the desktop's destination-key colour

    // An overlay of `count` surfaces (a flip chain when more than one).
    std::vector<plat::dx::Surface*> overlays(const DDPIXELFORMAT& pf, DWORD w, DWORD h, DWORD count = 1) {
        DWORD caps = DDSCAPS_OVERLAY | (count > 1 ? DDSCAPS_FLIP | DDSCAPS_COMPLEX : 0);
        std::vector<plat::dx::Surface*> made;
        last_hr_ = dd_->create_surfaces(with_format(desc(caps, w, h), pf), count, made);
        return made;
    }
    plat::dx::Surface* overlay(const DDPIXELFORMAT& pf, DWORD w, DWORD h) {
        auto made = overlays(pf, w, h);
        return made.empty() ? nullptr : made[0];
    }
    static DDPIXELFORMAT yuy2() { return fourcc(fcc('Y', 'U', 'Y', '2')); }
    static CH* ch(const plat::dx::Surface* s) { return reinterpret_cast<CH*>(s->global.dwReserved1); }
    static uint8_t* bits(const plat::dx::Surface* s) { return reinterpret_cast<uint8_t*>(static_cast<ULONG_PTR>(ch(s)->pjLinear)); }

    // Packed 4:2:2 pixels whose luma runs across and chroma down, so every sample is told apart.
    static void fill_yuy2(plat::dx::Surface* s, uint8_t seed = 0) {
        CH* pch = ch(s);
        for (ULONG y = 0; y < pch->cy; ++y)
            for (ULONG x = 0; x < pch->cx; x += 2) {
                uint8_t* p = bits(s) + y * pch->lPitch + x * 2;
                p[0] = uint8_t(16 + (x * 3 + seed) % 220);
                p[1] = uint8_t(64 + (y * 5) % 128);
                p[2] = uint8_t(16 + ((x + 1) * 3 + seed) % 220);
                p[3] = uint8_t(200 - (y * 3 + x) % 128);
            }
    }
    // The desktop: a colour ramp with a band of the key colour.
    void paint_desktop() {
        CH* pch = pchPrimary(pdev());
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x) {
                ULONG c = (y >= 120 && y < 300) ? kKey : ULONG(x * 255 / kWidth) << 16 | ULONG(y * 255 / kHeight) << 8 | 0x40;
                std::memcpy(reinterpret_cast<uint8_t*>(static_cast<ULONG_PTR>(pch->pjLinear)) + y * pch->lPitch + x * 4, &c, 4);
            }
    }
    ULONG desktop(LONG x, LONG y) {
        CH* pch = pchPrimary(pdev());
        ULONG c;
        std::memcpy(&c, reinterpret_cast<uint8_t*>(static_cast<ULONG_PTR>(pch->pjLinear)) + y * pch->lPitch + x * 4, 4);
        return c;
    }
    // Lets the display pass a vertical blank, so the hardware takes what was written.
    static void next_frame() { sim::clock().advance(sim::kTicksPerSecond / 30); }
    sim::scanout::Frame shown() {
        return sim::scanout::compose(chip_.scanout(pchPrimary(pdev())->lPitch, sim::scanout::Format::XRGB32, kWidth, kHeight));
    }
    ULONG reg(ULONG offset) { return chip_.registers(0).peek(offset); }
    OVSTATE* ov() { return &dd()->ov; }
    HRESULT show(plat::dx::Surface* s, const RECTL& src, const RECTL& dst, DWORD flags = 0, const DDOVERLAYFX* fx = nullptr) {
        return video_->update_overlay(s, primary_, &src, &dst, DDOVER_SHOW | flags, fx);
    }

    std::unique_ptr<plat::dx::Video> video_;
    plat::dx::Surface* primary_ = nullptr;
    HRESULT last_hr_ = DD_OK;
};

}  // namespace cordix::testing
