// A simulated machine with a Corvid chip, its miniport plugged into the engine, and the driver
// entered the way the engine enters it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "fenwyr/core/entries.h"
#include "fenwyr/core/pdev.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/testing/screen.h"
#include "sim/fenwyr/chip.h"
#include "sim/fenwyr/miniport.h"

namespace fenwyr::testing {

inline const HANDLE kDriver = reinterpret_cast<HANDLE>(0xF3A1);

// Escape buffers as dwords.
inline std::vector<uint8_t> dwords(std::initializer_list<uint32_t> v) {
    std::vector<uint8_t> b(4 * v.size());
    std::memcpy(b.data(), std::data(v), b.size());
    return b;
}
inline uint32_t dword(const std::vector<uint8_t>& b, size_t i) {
    uint32_t v = 0;
    if (b.size() >= 4 * i + 4) std::memcpy(&v, b.data() + 4 * i, 4);
    return v;
}

class FenwyrFixture : public plat::testing::Machine {
protected:
    explicit FenwyrFixture(sim::fenwyr::MiniportConfig config = {}) : mp_(chip_, std::move(config)) {
        plat::gdi::set_miniport(kDriver, [this](ULONG code, void* in, ULONG cb_in, void* out, ULONG cb_out, ULONG* ret) {
            uint32_t r = 0;
            uint32_t status = mp_.request(code, in, cb_in, out, cb_out, &r);
            *ret = r;
            return static_cast<DWORD>(status);
        });
    }
    ~FenwyrFixture() override { plat::gdi::clear_miniport(kDriver); }

    sim::fenwyr::Chip chip_{sim::bus()};
    sim::fenwyr::Miniport mp_;
    plat::gdi::DisplayDriver driver_;
};

// A device driven by the engine: enable_pdev, enable_surface, then the test.
class DeviceFixture : public FenwyrFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(driver_.enable(DrvEnableDriver));
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
    }
    void TearDown() override {
        device_.reset();
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    }
    bool enable_pdev(ULONG width = 1024, ULONG height = 768, ULONG bpp = 32, ULONG hz = 60) {
        return device_->enable_pdev(plat::gdi::make_mode(width, height, bpp, hz));
    }
    bool start(ULONG width = 1024, ULONG height = 768, ULONG bpp = 32, ULONG hz = 60) {
        return enable_pdev(width, height, bpp, hz) && device_->enable_surface() != nullptr;
    }
    // Takes the device down as the engine does and checks nothing of it is left.
    void expect_clean() {
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 0u) << plat::nt::pool_leak_report();
        EXPECT_EQ(plat::gdi::live_surfaces(), 0u);
        EXPECT_EQ(plat::gdi::live_palettes(), 0u);
        EXPECT_EQ(plat::gdi::live_semaphores(), 0u);
        EXPECT_FALSE(mp_.ranges_mapped());
        EXPECT_EQ(mp_.views(), 0u);
    }
    PDEV* pdev() const { return reinterpret_cast<PDEV*>(device_->dhpdev()); }
    SURFOBJ* screen() const { return device_->screen(); }
    // Words the FIFO received since the last clear.
    std::vector<uint32_t> words() const { return chip_.words(); }

    std::unique_ptr<plat::gdi::DisplayDevice> device_;
};

// A table case's name as a test name: letters and digits, the rest '_'.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    }
};

// A device at one depth with a known picture on its screen and the engine's copy of it (styled by the
// device's style steps), to draw the same call on both.
class PictureFixture : public DeviceFixture {
protected:
    void begin(ULONG bpp = 32) {
        ULONG cx = bpp == 8 ? 640 : 1024, cy = bpp == 8 ? 480 : 768;
        ASSERT_TRUE(start(cx, cy, bpp));
        plat::testing::paint_known_picture(screen(), pdev()->cjPel);
        ref_ = plat::testing::screen_copy(screen(), pdev()->cjPel);
        ref_->so()->hdev = screen()->hdev;
        orig_ = plat::testing::screen_copy(screen(), pdev()->cjPel);
        chip_.clear_commands();
    }
    std::string differs() { return plat::testing::first_difference(screen(), *ref_, pdev()->cjPel); }
    std::vector<uint32_t> headers() const {
        std::vector<uint32_t> v;
        for (auto& c : chip_.commands()) v.push_back(c.header());
        return v;
    }
    std::unique_ptr<plat::gdi::Bitmap> ref_, orig_;
};

}  // namespace fenwyr::testing
