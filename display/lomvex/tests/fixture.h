// lomvex on a simulated family-D adapter: the real orvane miniport loaded by the video port, the
// engine's device I/O control bridged to it, and the driver entered the way the engine enters it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lomvex/core/entries.h"
#include "lomvex/core/pdev.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/videoport.h"
#include "sim/orvane/adapter.h"

namespace lomvex::testing {

inline const HANDLE kDriver = reinterpret_cast<HANDLE>(0x7C31);

class LomvexFixture : public plat::testing::Machine {
protected:
    explicit LomvexFixture(sim::orvane::Config config = {});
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
    // Takes the device down as the engine does and checks that nothing of it is left.
    void expect_clean();
    PDEV* pdev() const { return reinterpret_cast<PDEV*>(device_->dhpdev()); }
    SURFOBJ* screen() const { return device_->screen(); }
    // The requests the driver sent, by code, in order.
    std::vector<ULONG> codes() const;

    std::unique_ptr<plat::gdi::DisplayDevice> device_;
    size_t mappings_before_ = 0;  // the miniport's own
};

}  // namespace lomvex::testing
