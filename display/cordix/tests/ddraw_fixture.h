// A started device with the platform's DirectDraw runtime attached, as the engine attaches it.
#pragma once

#include <memory>

#include "cordix/ddraw/ddraw.h"
#include "fixture.h"
#include "plat/dx_fixture.h"

namespace cordix::testing {

class DirectDrawFixture : public plat::dx::WithDirectDraw<DeviceFixture> {
protected:
    DDPDEV* dd() const { return pdev()->pDirectDraw; }
    static DDSURFACEDESC desc(DWORD caps, DWORD width = 0, DWORD height = 0) {
        return plat::dx::describe(caps, width, height);
    }
    static DDPIXELFORMAT rgb(DWORD bits, DWORD r, DWORD g, DWORD b, DWORD flags = 0) {
        return plat::dx::rgb_format(bits, r, g, b, flags);
    }
    static DDPIXELFORMAT fourcc(DWORD code) { return plat::dx::fourcc_format(code); }
    static DDPIXELFORMAT zbuffer(DWORD bits) { return plat::dx::zbuffer_format(bits); }
    static DDSURFACEDESC with_format(DDSURFACEDESC d, const DDPIXELFORMAT& pf) { return plat::dx::with_format(d, pf); }

};

}  // namespace cordix::testing
