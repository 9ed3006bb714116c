// A started fenwyr device with the platform's DirectDraw runtime attached, as the engine attaches it.
#pragma once

#include <memory>

#include "fenwyr/ddraw/ddraw.h"
#include "fixture.h"
#include "plat/dx_fixture.h"

namespace fenwyr::testing {

constexpr uint32_t kStreamsAndOverlay = DRV_STREAMS | DRV_OVERLAY;

// The miniport's usual modes with DirectDraw's streams and overlay flags, and a few more.
inline sim::fenwyr::MiniportConfig overlay_config(uint32_t flags = kStreamsAndOverlay) {
    sim::fenwyr::MiniportConfig c;
    for (auto& m : c.modes) m.driver_flags |= flags;
    c.modes.push_back({20, 1600, 1200, 32, 60, 1, 0x3, flags});
    c.modes.push_back({21, 1024, 768, 32, 85, 1, 0x3, flags});
    c.modes.push_back({22, 1024, 768, 32, 90, 1, 0x3, flags});
    return c;
}

using plat::dx::fourcc_format, plat::dx::rgb_format, plat::dx::zbuffer_format;

class DirectDrawFixture : public plat::dx::WithDirectDraw<DeviceFixture> {
protected:
    void TearDown() override {
        if (dd_ && view_) dd_->map_memory(false, view_);
        view_ = 0;
        WithDirectDraw::TearDown();
    }
    // Starts DirectDraw and maps video memory into the process, as an application's locks need.
    bool start_mapped(ULONG width, ULONG height, ULONG bpp) {
        if (!start_dd(width, height, bpp)) return false;
        view_ = dd_->map_memory(true);
        dd_->set_process_view(view_);
        return view_ != 0;
    }
    // One surface of `caps`, `width` x `height`, in `format` when given.
    plat::dx::Surface* make(DWORD caps, DWORD width, DWORD height, const DDPIXELFORMAT* format = nullptr,
                            HRESULT* result = nullptr) {
        DDSURFACEDESC d = plat::dx::describe(caps, width, height);
        if (format) d.dwFlags |= DDSD_PIXELFORMAT, d.ddpfPixelFormat = *format;
        std::vector<plat::dx::Surface*> made;
        HRESULT hr = dd_->create_surfaces(d, 1, made);
        if (result) *result = hr;
        return hr == DD_OK ? made[0] : nullptr;
    }
    SURFPRIV* priv(plat::dx::Surface* s) const { return psurfpriv(&s->global); }
    // Stream-register loads among the words the FIFO received: (register, value) in order.
    FLATPTR view_ = 0;
    std::vector<std::pair<uint32_t, uint32_t>> loads() const {
        std::vector<std::pair<uint32_t, uint32_t>> v;
        for (auto& c : chip_.commands())
            if (c.header() >> 24 == 0x96)
                for (size_t i = 1; i < c.words.size(); ++i) v.emplace_back((c.header() & 0xFFFF) + i - 1, c.words[i]);
        return v;
    }

};

}  // namespace fenwyr::testing
