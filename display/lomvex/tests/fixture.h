// lomvex on a simulated family-D adapter: the real orvane miniport loaded by the video port, the
// engine's device I/O control bridged to it, and the driver entered the way the engine enters it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lomvex/core/entries.h"
#include "lomvex/core/pdev.h"
#include "lomvex/ddraw/dd.h"
#include "plat/dx.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/testing/screen.h"
#include "plat/videoport.h"
#include "sim/orvane/adapter.h"

namespace lomvex::testing {

inline const HANDLE kDriver = reinterpret_cast<HANDLE>(0x7C31);

class LomvexFixture : public plat::testing::Machine {
protected:
    // `prepare` sets the adapter up before the miniport finds it.
    explicit LomvexFixture(sim::orvane::Config config = {},
                           const std::function<void(sim::orvane::Adapter&)>& prepare = nullptr);
    ~LomvexFixture() override;

    sim::orvane::Adapter& adapter() { return *adapter_; }
    sim::orvane::Engine2D& engine() { return adapter_->engine(); }
    // The debug output printed so far.
    std::string printed() const;

    std::unique_ptr<sim::orvane::Adapter> adapter_;
    plat::gdi::DisplayDriver driver_;
};

// A device driven by the engine: enable_pdev, enable_surface, then the test.
class DeviceFixture : public LomvexFixture {
protected:
    using LomvexFixture::LomvexFixture;
    void SetUp() override;
    void TearDown() override;
    bool enable_pdev(ULONG width = 1024, ULONG height = 768, ULONG bpp = 32, ULONG hz = 60) {
        return device_->enable_pdev(plat::gdi::make_mode(width, height, bpp, hz));
    }
    bool start(ULONG width = 1024, ULONG height = 768, ULONG bpp = 32, ULONG hz = 60) {
        return enable_pdev(width, height, bpp, hz) && device_->enable_surface() != nullptr;
    }
    // The engine's DirectDraw start: the heap list the driver reports becomes the heap its device
    // bitmaps and DirectDraw's surfaces share.
    bool start_directdraw() {
        rt_ = std::make_unique<plat::dx::Runtime>(*device_);
        return rt_->get_info() && rt_->enable();
    }
    // DirectDraw goes as the engine takes it down: the frame-buffer view first.
    void end() {
        if (rt_ && view_) rt_->map_memory(false, view_);
        rt_.reset();
        view_ = 0;
    }
    // Takes the device down as the engine does and checks that nothing of it is left.
    void expect_clean();
    PDEV* pdev() const { return reinterpret_cast<PDEV*>(device_->dhpdev()); }
    SURFOBJ* screen() const { return device_->screen(); }
    // The requests the driver sent, by code, in order.
    std::vector<ULONG> codes() const;

    std::unique_ptr<plat::gdi::DisplayDevice> device_;
    std::unique_ptr<plat::dx::Runtime> rt_;
    FLATPTR view_ = 0;  // the frame buffer in the test's process
    size_t mappings_before_ = 0;  // the miniport's own
};

// Draws each case twice, through the driver onto the screen and through the engine onto a copy of it,
// and compares the pixels; records what the driver handed to the engine on the way.
class PixelFixture : public DeviceFixture {
protected:
    void begin(ULONG cx, ULONG cy, ULONG bpp) {
        ASSERT_TRUE(start(cx, cy, bpp));
        plat::testing::paint_known_picture(screen(), pdev()->cjPixel);
        engine().clear_ops();
        plat::gdi::clear_engine_calls();
    }
    std::unique_ptr<plat::gdi::Bitmap> snapshot() { return plat::testing::screen_copy(screen(), pdev()->cjPixel); }
    std::string differs(const plat::gdi::Bitmap& ref) {
        return plat::testing::first_difference(screen(), ref, pdev()->cjPixel);
    }
    // The same call on the screen through the driver and on the reference through the engine.
    void both(const std::function<BOOL(SURFOBJ* dst, bool driver)>& draw) {
        auto ref = snapshot();
        plat::gdi::clear_engine_calls();
        ASSERT_TRUE(draw(screen(), true));
        for (const auto& c : plat::gdi::engine_calls()) punts_.push_back(c.routine);
        // Every case of the tables draws something: a case where neither side drew would prove nothing.
        ++cases_;
        EXPECT_NE(differs(*ref), "") << "case " << cases_ << ": the driver's call left the screen as it was";
        ASSERT_TRUE(draw(ref->so(), false));
        EXPECT_EQ(differs(*ref), "");
    }
    BOOL blt(bool driver, SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL r, POINTL* pt, BRUSHOBJ* pbo,
             ROP4 rop, POINTL* org = nullptr) {
        return (driver ? DrvBitBlt : EngBitBlt)(dst, src, nullptr, pco, pxlo, &r, pt, nullptr, pbo, org, rop);
    }
    // Whether the driver handed `routine` to the engine in a case drawn by both().
    bool punted(const char* routine) const {
        for (const auto& r : punts_)
            if (r == routine) return true;
        return false;
    }
    static bool engine_called(const char* routine) {
        for (const auto& c : plat::gdi::engine_calls())
            if (c.routine == routine) return true;
        return false;
    }
    std::vector<std::string> punts_;
    int cases_ = 0;
    ULONG color(ULONG r, ULONG g, ULONG b) const {
        ULONG bpp = pdev()->cBitsPerPel;
        if (bpp == 8) return (r >> 5) | (g >> 5) << 3 | (b >> 6) << 6;
        if (bpp == 16) return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
        return r << 16 | g << 8 | b;
    }
};

// DirectDraw through the platform's runtime on a started device.
class DdFixture : public DeviceFixture {
protected:
    using DeviceFixture::DeviceFixture;
    bool begin(ULONG cx = 1024, ULONG cy = 768, ULONG bpp = 16, ULONG hz = 60) {
        if (!start(cx, cy, bpp, hz) || !start_directdraw()) return false;
        view_ = rt_->map_memory(true);
        return view_ != 0;
    }
    static DDPIXELFORMAT rgb(DWORD bits) {
        DDPIXELFORMAT pf{sizeof(DDPIXELFORMAT), DDPF_RGB, 0, {bits}, {0}, {0}, {0}, {0}};
        pf.dwRBitMask = bits == 16 ? 0xF800 : 0xFF0000;
        pf.dwGBitMask = bits == 16 ? 0x07E0 : 0x00FF00;
        pf.dwBBitMask = bits == 16 ? 0x001F : 0x0000FF;
        return pf;
    }
    static DDPIXELFORMAT fourcc(DWORD code) {
        DDPIXELFORMAT pf{};
        pf.dwSize = sizeof pf;
        pf.dwFlags = DDPF_FOURCC;
        pf.dwFourCC = code;
        return pf;
    }
    // One surface of `caps`, w x h, in `pf` when given; null when the driver or runtime refuses.
    plat::dx::Surface* make(DWORD caps, DWORD w, DWORD h, const DDPIXELFORMAT* pf = nullptr, HRESULT* phr = nullptr) {
        DDSURFACEDESC d = plat::dx::describe(caps, w, h);
        if (pf) {
            d.dwFlags |= DDSD_PIXELFORMAT;
            d.ddpfPixelFormat = *pf;
        }
        std::vector<plat::dx::Surface*> made;
        HRESULT hr = rt_->create_surfaces(d, 1, made);
        if (phr) *phr = hr;
        return hr == DD_OK ? made[0] : nullptr;
    }
    BYTE* memory(const plat::dx::Surface* s) const { return pdev()->pjVideoRam + s->global.fpVidMem; }
    // Rows of the surface's visible bytes.
    std::vector<uint8_t> rows(const plat::dx::Surface* s, ULONG bytes) const {
        std::vector<uint8_t> v;
        for (DWORD y = 0; y < s->global.wHeight; ++y) {
            const BYTE* p = memory(s) + y * s->global.lPitch;
            v.insert(v.end(), p, p + s->global.wWidth * bytes);
        }
        return v;
    }
    void scribble(const plat::dx::Surface* s, uint32_t seed) const {
        uint32_t x = seed * 2654435761u + 1;
        for (DWORD y = 0; y < s->global.wHeight; ++y)
            for (LONG i = 0; i < s->global.lPitch; ++i) {
                x = x * 1103515245u + 12345u;
                memory(s)[y * s->global.lPitch + i] = static_cast<BYTE>(x >> 16);
            }
    }
};

}  // namespace lomvex::testing
