// A driver's device fixture with the DirectDraw runtime attached the way the engine attaches it:
// `Base` starts the device (start(width, height, bpp, hz)) and holds it in `device_`.
#pragma once

#include <memory>

#include "plat/dx.h"

namespace plat::dx {

template <class Base>
class WithDirectDraw : public Base {
protected:
    void TearDown() override {
        dd_.reset();
        Base::TearDown();
    }
    // Starts the device and runs both information passes and the enable.
    bool start_dd(ULONG width = 1024, ULONG height = 768, ULONG bpp = 32, ULONG hz = 60) {
        if (!this->start(width, height, bpp, hz)) return false;
        dd_ = std::make_unique<Runtime>(*this->device_);
        return dd_->get_info() && dd_->enable();
    }
    std::unique_ptr<Runtime> dd_;
};

// A screen-space vertex of D3DFVF_TLVERTEX, as the drivers' Direct3D tests draw them.
struct TLVertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};

inline TLVertex tl(float x, float y, float z, DWORD diffuse, DWORD specular = 0) { return {x, y, z, 1, diffuse, specular, 0, 0}; }

}  // namespace plat::dx
