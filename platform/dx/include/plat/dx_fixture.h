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

}  // namespace plat::dx
