// A jorvak chip with its miniport plugged into the engine, and the driver entered the way the
// engine enters it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "jorvak/core/entries.h"
#include "jorvak/core/pdev.h"
#include "jorvak/fifo/fifo.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/testing/screen.h"
#include "sim/jorvak/chip.h"
#include "sim/jorvak/miniport.h"

namespace jorvak::testing {

inline const HANDLE kDriver = reinterpret_cast<HANDLE>(0x7A0B);

class DeviceFixture : public plat::testing::Machine {
protected:
    explicit DeviceFixture(sim::jorvak::MiniportConfig mc = {}, sim::jorvak::ChipConfig cc = {}) : mc_(mc), cc_(cc) {
        make();
    }
    ~DeviceFixture() override { drop(); }

    // A fresh machine, chip, miniport and device: for a table of cases that each want one.
    void fresh() {
        drop();
        restart();
        make();
    }
    bool enable_pdev(ULONG cx = 1024, ULONG cy = 768, ULONG bpp = 32, ULONG hz = 60) {
        return device_->enable_pdev(plat::gdi::make_mode(cx, cy, bpp, hz));
    }
    bool start(ULONG cx = 1024, ULONG cy = 768, ULONG bpp = 32, ULONG hz = 60) {
        return enable_pdev(cx, cy, bpp, hz) && device_->enable_surface() != nullptr;
    }
    PDEV* pdev() const { return reinterpret_cast<PDEV*>(device_->dhpdev()); }
    SURFOBJ* screen() const { return device_->screen(); }
    // Takes the device down as the engine does and checks that nothing of it is left.
    void expect_clean(const std::string& why = {}) {
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 0u) << why << plat::nt::pool_leak_report();
        EXPECT_EQ(plat::gdi::live_surfaces(), 0u) << why;
        EXPECT_EQ(plat::gdi::live_palettes(), 0u) << why;
        EXPECT_EQ(plat::gdi::live_semaphores(), 0u) << why;
        EXPECT_EQ(plat::gdi::live_events(), 0u) << why;
        EXPECT_EQ(mp().mappings(), 0u) << why;
        EXPECT_EQ(mp().ranges_out(), 0u) << why;
        EXPECT_EQ(mp().client_mappings(), 0u) << why;
        EXPECT_EQ(mp().private_blocks(), 0u) << why;
    }
    // The words the FIFO took since the last look; the engine runs what it holds first.
    std::vector<uint32_t> words() {
        chip().drain();
        auto w = chip().words();
        chip().clear_words();
        return w;
    }

    sim::jorvak::Chip& chip() { return *chip_; }
    sim::jorvak::Miniport& mp() { return *mp_; }
    sim::jorvak::MiniportConfig mc_;
    sim::jorvak::ChipConfig cc_;
    plat::gdi::DisplayDriver driver_;
    std::unique_ptr<plat::gdi::DisplayDevice> device_;

private:
    void make() {
        chip_ = std::make_unique<sim::jorvak::Chip>(sim::bus(), cc_);
        mp_ = std::make_unique<sim::jorvak::Miniport>(sim::bus(), *chip_, mc_);
        plat::gdi::set_miniport(kDriver, [this](ULONG code, void* in, ULONG cb_in, void* out, ULONG cb_out, ULONG* ret) {
            uint32_t r = 0;
            uint32_t status = mp_->request(code, in, cb_in, out, cb_out, &r);
            *ret = r;
            return static_cast<DWORD>(status);
        });
        EXPECT_TRUE(driver_.enable(DrvEnableDriver));
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
    }
    void drop() {
        device_.reset();
        plat::gdi::clear_miniport(kDriver);
        mp_.reset();
        chip_.reset();
    }
    std::unique_ptr<sim::jorvak::Chip> chip_;
    std::unique_ptr<sim::jorvak::Miniport> mp_;
};

// A started device with a known picture on its screen and nothing in the FIFO or the engine's call
// list yet; for tables of cases on one view (driving both pipes) or the second view of two (IGA2).
class DrawingFixture : public DeviceFixture {
protected:
    void begin(ULONG bpp = 32, bool second_view = false) {
        mc_.video_memory = second_view ? 4u << 20 : 8u << 20;
        mc_.second_view = second_view;
        mc_.dual_view = second_view;
        fresh();
        ULONG cx = bpp == 8 ? 640 : bpp == 16 ? 800 : 1024, cy = bpp == 8 ? 480 : bpp == 16 ? 600 : 768;
        ASSERT_TRUE(start(cx, cy, bpp));
        plat::testing::paint_known_picture(screen(), pdev()->cjPelSize);
        vRestore2DState(pdev());
        words();
        plat::gdi::clear_engine_calls();
    }
};

}  // namespace jorvak::testing
