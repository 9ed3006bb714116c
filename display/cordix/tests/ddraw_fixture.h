// A started device with the platform's DirectDraw runtime attached, as the engine attaches it.
#pragma once

#include <memory>

#include "cordix/ddraw/ddraw.h"
#include "fixture.h"
#include "plat/dx.h"

namespace cordix::testing {

class DirectDrawFixture : public DeviceFixture {
protected:
    void SetUp() override { DeviceFixture::SetUp(); }
    void TearDown() override {
        dd_.reset();
        DeviceFixture::TearDown();
    }
    // Starts the device and runs both information passes and the enable.
    bool start_dd(ULONG width = 1024, ULONG height = 768, ULONG bpp = 32, ULONG hz = 60) {
        if (!start(width, height, bpp, hz)) return false;
        dd_ = std::make_unique<plat::dx::Runtime>(*device_);
        return dd_->get_info() && dd_->enable();
    }
    DDPDEV* dd() const { return pdev()->pDirectDraw; }
    static DDSURFACEDESC desc(DWORD caps, DWORD width = 0, DWORD height = 0) {
        return plat::dx::describe(caps, width, height);
    }
    static DDPIXELFORMAT rgb(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD flags = 0) {
        return plat::dx::rgb_format(bits, r, g, b, flags);
    }
    static DDPIXELFORMAT fourcc(DWORD code) {
        DDPIXELFORMAT pf{};
        pf.dwSize = sizeof pf;
        pf.dwFlags = DDPF_FOURCC;
        pf.dwFourCC = code;
        return pf;
    }
    static DDPIXELFORMAT zbuffer(DWORD bits) {
        DDPIXELFORMAT pf{};
        pf.dwSize = sizeof pf;
        pf.dwFlags = DDPF_ZBUFFER;
        pf.dwZBufferBitDepth = bits;
        return pf;
    }
    static DDSURFACEDESC with_format(DDSURFACEDESC d, const DDPIXELFORMAT& pf) { return plat::dx::with_format(d, pf); }

    std::unique_ptr<plat::dx::Runtime> dd_;
};

}  // namespace cordix::testing
