// The runtime tests' machine: the small DirectDraw driver of dd_driver.h enabled on a 640x480 device.
#pragma once

#include "dd_driver.h"
#include "plat/dx.h"
#include "plat/testing/machine.h"

class DirectDrawRuntime : public plat::testing::Machine {
protected:
    DirectDrawRuntime() {
        ddfixture::options() = {};
        ddfixture::counters() = {};
        EXPECT_TRUE(device.enable_pdev(plat::gdi::make_mode(640, 480, 32)));
    }

    static plat::gdi::DisplayDriver enabled_driver() {
        plat::gdi::DisplayDriver d;
        EXPECT_TRUE(d.enable(ddfixture::EnableDriver));
        return d;
    }

    plat::gdi::DisplayDriver driver = enabled_driver();
    plat::gdi::DisplayDevice device{driver, reinterpret_cast<HANDLE>(0x100)};
};
