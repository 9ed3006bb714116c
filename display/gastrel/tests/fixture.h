// A simulated machine with a gastrel chip, its miniport plugged into the engine, and the driver
// entered the way the engine enters it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gastrel/core/entries.h"
#include "gastrel/core/modes.h"
#include "gastrel/core/pdev.h"
#include "gastrel/ring/pm4.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "sim/gastrel/chip.h"
#include "sim/gastrel/miniport.h"

BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);

namespace gastrel::testing {

inline const HANDLE kDriver = reinterpret_cast<HANDLE>(0x6A57);

// Bytes the driver holds apart from the floating-point area it keeps until unload.
inline LONG lDriverBytes() {
    return alAllocCounters[0] - (gpvFloatSave ? static_cast<LONG>(gcjFloatSave + ALLOC_HEADER) : 0);
}

// The driver-wide state as at load.
inline void vFreshDriver() {
    for (LONG& l : alAllocCounters) l = 0;
    lDebugLevel = 0;
    ulDebugMask = 0;
    gulProcessorFeatures = gcjFloatSave = 0;
    gpvFloatSave = nullptr;
    gcSurfaces = 0;
    gliTimeStampCounter = 0;
}

struct FreshDriver {
    FreshDriver() { vFreshDriver(); }
};

// The machine is reset before the driver's state, and both before the chip joins the bus.
class GastrelFixture : public plat::testing::Machine, protected FreshDriver {
protected:
    // A chip of another memory layout where a test needs one.
    explicit GastrelFixture(sim::gastrel::Chip::Layout layout = {}) : chip_(sim::bus(), layout) { plug(); }
    ~GastrelFixture() override { plat::gdi::clear_miniport(kDriver); }

    void plug() {
        plat::gdi::set_miniport(kDriver, [this](ULONG code, void* in, ULONG cb_in, void* out, ULONG cb_out, ULONG* ret) {
            uint32_t r = 0;
            uint32_t status = mp_->request(code, in, cb_in, out, cb_out, &r);
            *ret = r;
            return static_cast<DWORD>(status);
        });
    }
    // A miniport answering with another configuration (before the driver is enabled).
    void configure(const sim::gastrel::MiniportConfig& config) { mp_ = std::make_unique<sim::gastrel::Miniport>(sim::bus(), chip_, config); }

    sim::gastrel::Chip chip_{sim::bus()};
    std::unique_ptr<sim::gastrel::Miniport> mp_ = std::make_unique<sim::gastrel::Miniport>(sim::bus(), chip_);
    plat::gdi::DisplayDriver driver_;

    void enable_driver() { ASSERT_TRUE(driver_.enable(DrvEnableDriver)); }
    std::string debug() const { return plat::nt::debug_output(); }
    bool printed(const std::string& message) const { return debug().find("gastrel: " + message) != std::string::npos; }
    void verbose() { lDebugLevel = 0x7FFF; }
    // A registry value as the miniport hands it over: UTF-16 text with its terminator.
    void set_value(const std::u16string& name, const std::string& text) {
        std::vector<uint8_t> bytes;
        for (char c : text) bytes.insert(bytes.end(), {static_cast<uint8_t>(c), 0});
        bytes.insert(bytes.end(), {0, 0});
        mp_->config().registry[name] = bytes;
    }
};

// A device enabled up to its surface: the usual start of a test of the running driver.
class DeviceFixture : public GastrelFixture {
protected:
    using GastrelFixture::GastrelFixture;
    void SetUp() override {
        enable_driver();
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
    }
    void TearDown() override { device_.reset(); }

    bool start(ULONG width = 1024, ULONG height = 768, ULONG bpp = 32, ULONG hz = 60) {
        verbose();
        if (!device_->enable_pdev(plat::gdi::make_mode(width, height, bpp, hz))) return false;
        return device_->enable_surface() != nullptr;
    }
    // Takes the device down as the engine would and checks that nothing of it is left.
    void expect_clean() {
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        EXPECT_EQ(lDriverBytes(), 0) << plat::nt::pool_leak_report();
        EXPECT_EQ(plat::gdi::live_surfaces(), 0u);
        EXPECT_EQ(plat::gdi::live_palettes(), 0u);
        EXPECT_FALSE(mp_->registers_mapped(0));
        EXPECT_FALSE(mp_->registers_mapped(1));
        EXPECT_FALSE(mp_->video_memory_mapped());
        EXPECT_FALSE(mp_->ring_held(0));
        EXPECT_FALSE(mp_->ring_held(1));
        EXPECT_EQ(gcSurfaces, 0);
    }
    // A new device on a miniport answering with another configuration.
    void fresh(const sim::gastrel::MiniportConfig& config) {
        device_.reset();
        configure(config);
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
    }
    // A 2560 x 1024 x 16 desktop across both controllers, the first on the left.
    static sim::gastrel::MiniportConfig across_two() {
        sim::gastrel::MiniportConfig c;
        c.modes.push_back({9, 2560, 1024, 16, 60});
        c.controllers_shown = 0x3;
        c.views[0] = {0, 0, 1280, 1024};
        c.views[1] = {1280, 0, 2560, 1024};
        return c;
    }
    // cy rows of cx pixels from `base` at lDelta bytes a row.
    static std::vector<uint8_t> rows(const BYTE* base, LONG lDelta, LONG cx, LONG cy, ULONG cjPel) {
        std::vector<uint8_t> v;
        for (LONG y = 0; y < cy; ++y) v.insert(v.end(), base + y * lDelta, base + y * lDelta + cx * static_cast<LONG>(cjPel));
        return v;
    }
    // The primary block as the chip holds it, turned back to the desktop the engine draws when it is
    // a portrait block (32 bpp, turned by a quarter).
    std::vector<uint8_t> desktop_pixels() {
        CH* pch = pdev()->pdsurfScreen->pch;
        std::vector<uint8_t> block = chip_.read_surface(pch->ulAddress - pdev()->LocalHeap.ulBase, static_cast<uint32_t>(pch->lPitch),
                                                        pch->cx, pch->cy, pch->cjPel);
        if (!(pch->flCH & CH_PORTRAIT)) return block;
        std::vector<uint8_t> v;
        LONG w = pdev()->pdsurfScreen->cx, h = pdev()->pdsurfScreen->cy;
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                size_t at = (static_cast<size_t>(x) * pch->cx + static_cast<size_t>(h - 1 - y)) * 4;
                v.insert(v.end(), block.begin() + static_cast<long>(at), block.begin() + static_cast<long>(at) + 4);
            }
        return v;
    }
    PDEV* pdev() const { return reinterpret_cast<PDEV*>(device_->dhpdev()); }
    HWCONTEXT* hw(unsigned c = 0) const { return c ? pdev()->pHwSecondary : pdev()->pHw; }
    CH* screen_ch() const { return pdev()->pdsurfScreen->pch; }
    static BYTE* block(CH* pch) { return reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pch->ulAddress)); }
    // The pixels of an engine bitmap of the mode, or of a landscape block of it.
    std::vector<uint8_t> pixels(SURFOBJ* pso) const {
        return rows(static_cast<BYTE*>(pso->pvScan0), pso->lDelta, pso->sizlBitmap.cx, pso->sizlBitmap.cy, pdev()->cjPelSize);
    }
    std::vector<uint8_t> pixels(CH* pch) const {
        return rows(block(pch), pch->lPitch, static_cast<LONG>(pch->cx), static_cast<LONG>(pch->cy), pdev()->cjPelSize);
    }
    // Every byte of cx x cy pixels different from its neighbours.
    void noise(BYTE* base, LONG lDelta, LONG cx, LONG cy) const {
        ULONG cj = pdev()->cjPelSize;
        for (LONG y = 0; y < cy; ++y)
            for (LONG x = 0; x < cx * static_cast<LONG>(cj); ++x) base[y * lDelta + x] = static_cast<BYTE>((x * 7 + y * 13) ^ (x >> 3) ^ (y << 2));
    }
    void noise(SURFOBJ* pso) const { noise(static_cast<BYTE*>(pso->pvScan0), pso->lDelta, pso->sizlBitmap.cx, pso->sizlBitmap.cy); }
    // A portrait desktop (32 bpp) holding `scene`'s noise, drawn through the driver.
    void portrait_noise(plat::gdi::Bitmap& scene) {
        noise(scene.so());
        POINTL zero = {0, 0};
        RECTL all = {0, 0, scene.so()->sizlBitmap.cx, scene.so()->sizlBitmap.cy};
        ASSERT_TRUE(DrvBitBlt(device_->screen(), scene.so(), nullptr, nullptr, nullptr, &all, &zero, nullptr, nullptr, nullptr, 0xCCCC));
    }
    // The colour channels of the mode.
    void channels(ULONG (&masks)[3]) {
        PDEV* p = pdev();
        bool bBytes = p->cjPelSize >= 3;
        masks[0] = bBytes ? 0xFF0000 : p->flRed;
        masks[1] = bBytes ? 0xFF00 : p->flGreen;
        masks[2] = bBytes ? 0xFF : p->flBlue;
    }
    // The modes a pixel table runs in: every depth, and a portrait desktop.
    struct DrawMode {
        ULONG cx, cy, bpp, hz;
        int rotation;
    };
    static constexpr DrawMode kDrawModes[] = {
        {640, 480, 8, 60, 0}, {800, 600, 16, 75, 0}, {1024, 768, 24, 60, 0}, {1024, 768, 32, 60, 0}, {1024, 768, 32, 60, 1}};
    // The device in mode m, at its depth.
    bool start(const DrawMode& m) {
        sim::gastrel::MiniportConfig cfg;
        cfg.rotation = m.rotation;
        fresh(cfg);
        return start(m.cx, m.cy, m.bpp, m.hz) && pdev()->cjPelSize * 8 == m.bpp;
    }
    // body(mode, scene, ref) in each mode of kDrawModes, with two bitmaps of the desktop's size and
    // format; the chip is to have found no fault.
    template <typename F>
    void each_mode(F body) {
        for (const DrawMode& m : kDrawModes) {
            ASSERT_TRUE(start(m)) << m.bpp;
            LONG w = pdev()->pdsurfScreen->cx, h = pdev()->pdsurfScreen->cy;
            plat::gdi::Bitmap scene(w, h, pdev()->iBitmapFormat), ref(w, h, pdev()->iBitmapFormat);
            body(m, scene, ref);
            EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
        }
    }
    // The same noise on the desktop (drawn through `scene` on a portrait one) and on `ref`, before a
    // call is made on both.
    void noise_both(plat::gdi::Bitmap& scene, plat::gdi::Bitmap& ref) {
        if (screen_ch()->flCH & CH_PORTRAIT) {
            portrait_noise(scene);
        } else {
            vPM4Synchronize(hw());
            noise(block(screen_ch()), screen_ch()->lPitch, pdev()->pdsurfScreen->cx, pdev()->pdsurfScreen->cy);
        }
        noise(ref.so());
        chip_.clear_packets(0);
    }
    // Type-3 packets of `opcode` the primary processor executed.
    std::vector<sim::gastrel::Packet> drawn(uint32_t opcode) const {
        std::vector<sim::gastrel::Packet> v;
        for (const auto& k : chip_.packets(0))
            if (k.type == 3 && k.opcode == opcode) v.push_back(k);
        return v;
    }

    std::unique_ptr<plat::gdi::DisplayDevice> device_;
};

}  // namespace gastrel::testing
