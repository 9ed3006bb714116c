// A simulated machine with a cordix chip, its miniport plugged into the engine, and the driver
// entered the way the engine enters it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cordix/core/entries.h"
#include "cordix/core/modes.h"
#include "cordix/core/pdev.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "cordix/ring/pm4.h"
#include "sim/cordix/chip.h"
#include "sim/cordix/miniport.h"

namespace cordix::testing {

inline const HANDLE kDriver = reinterpret_cast<HANDLE>(0xC0D1);

// Bytes the driver holds apart from the floating-point area it keeps until unload.
inline LONG lDriverBytes() {
    return alAllocCounters[0] - (gpvFloatSave ? static_cast<LONG>(gcjFloatSave + ALLOC_HEADER) : 0);
}

// A handle's tiling as the chip model names it: bit 0 macro-tiled, bit 1 micro-tiled.
inline uint32_t tiling_of(const CH* pch) { return ((pch->flags & CH_TILED) ? 1u : 0u) | ((pch->flags & CH_MICROTILED) ? 2u : 0u); }

inline ULONG kLocalBaseOf(HWCONTEXT* pHw) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pHw->pjVideoMemory)); }

// The driver-wide state as at load.
inline void vFreshDriver() {
    for (LONG& l : alAllocCounters) l = 0;
    lDebugLevel = 0;
    ulDebugMask = 0;
    gulProcessorFeatures = gcjFloatSave = 0;
    gpvFloatSave = nullptr;
    gcSurfaces = 0;
    gbBannerLocked = FALSE;
    gliTimeStampCounter = 0;
}

struct FreshDriver {
    FreshDriver() { vFreshDriver(); }
};

// The machine is reset before the driver's state, and both before the chip joins the bus.
class CordixFixture : public plat::testing::Machine, protected FreshDriver {
protected:
    CordixFixture() {
        plat::gdi::set_miniport(kDriver, [this](ULONG code, void* in, ULONG cb_in, void* out, ULONG cb_out, ULONG* ret) {
            uint32_t r = 0;
            uint32_t status = mp_.request(code, in, cb_in, out, cb_out, &r);
            *ret = r;
            return static_cast<DWORD>(status);
        });
    }
    ~CordixFixture() override { plat::gdi::clear_miniport(kDriver); }

    sim::cordix::Chip chip_{sim::bus()};
    sim::cordix::Miniport mp_{sim::bus(), chip_};
    plat::gdi::DisplayDriver driver_;

    void enable_driver() { ASSERT_TRUE(driver_.enable(DrvEnableDriver)); }
    std::string debug() const { return plat::nt::debug_output(); }
    bool printed(const std::string& message) const { return debug().find("cordix: " + message) != std::string::npos; }
    // Debug output also shows every trace and decision.
    void verbose() { lDebugLevel = 0x7FFF; }
    // A registry value the miniport answers with, as a string.
    void set_registry(const std::u16string& name, const std::u16string& value) {
        std::vector<uint8_t> bytes((value.size() + 1) * 2, 0);
        std::memcpy(bytes.data(), value.data(), value.size() * 2);
        mp_.config().registry[name] = bytes;
    }
};

// A device enabled up to its surface: the usual start of a test of the running driver.
class DeviceFixture : public CordixFixture {
protected:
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
        EXPECT_FALSE(mp_.registers_mapped(0));
        EXPECT_FALSE(mp_.registers_mapped(1));
        EXPECT_FALSE(mp_.video_memory_mapped());
        EXPECT_TRUE(mp_.ring_words(0).empty());
        EXPECT_TRUE(mp_.ring_words(1).empty());
        EXPECT_EQ(gcSurfaces, 0);
    }
    PDEV* pdev() const { return reinterpret_cast<PDEV*>(device_->dhpdev()); }
    HWCONTEXT* hw(unsigned c = 0) const { return c ? pdev()->pHwSecondary : pdev()->pHw; }

    std::unique_ptr<plat::gdi::DisplayDevice> device_;
};

// A path of straight lines through points in pixels, each moved by `off` sixteenths.
inline plat::gdi::Path path_through(std::initializer_list<POINTL> points, bool closed = false, FIX off = 0) {
    plat::gdi::Path p;
    bool first = true;
    for (POINTL pt : points) {
        if (first) p.move_to(pt.x * 16 + off, pt.y * 16 + off);
        else p.line_to(pt.x * 16 + off, pt.y * 16 + off);
        first = false;
    }
    if (closed) p.close();
    return p;
}

// A device started at 1024 x 768 x 32 with nothing drawn or handed over yet, and what the chip and
// the engine saw of the calls since.
class DrawingFixture : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(start(1024, 768, 32));
        chip_.clear_packets(0);
        plat::gdi::clear_engine_calls();
    }
    SURFOBJ* screen() { return device_->screen(); }
    CH* screen_ch() { return pdev()->pdsurfScreen->pch; }
    std::vector<sim::cordix::Packet> drawn(uint32_t opcode) {
        std::vector<sim::cordix::Packet> v;
        for (const auto& k : chip_.packets(0))
            if (k.type == 3 && k.opcode == opcode) v.push_back(k);
        return v;
    }
    size_t engine(const char* routine) {
        size_t n = 0;
        for (const auto& c : plat::gdi::engine_calls()) n += c.routine == routine;
        return n;
    }
};

// A tiled off-screen surface of 256 x 32 at 32 bpp that the engine knows as a device bitmap.
struct TiledBitmap {
    explicit TiledBitmap(PDEV* ppdev) {
        pch = AllocCHWithPitch(&ppdev->heapLocal, 1024, 32, CH_TILE | CH_FIXED);
        EXPECT_TRUE(pch && (pch->flags & CH_TILED));
        pch->cjPixel = 4, pch->cx = 256, pch->cy = 32, pch->lPitchPixels = 256;
        vProgramCHPitchOffset(pch);
        ds = {DS_VIDEO, 256, 32, ppdev, {pch}};
        hbm = EngCreateDeviceBitmap(reinterpret_cast<DHSURF>(&ds), SIZEL{256, 32}, BMF_32BPP);
        EngAssociateSurface(reinterpret_cast<HSURF>(hbm), ppdev->hdevEng, 0);
        so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    }
    ~TiledBitmap() {
        EngUnlockSurface(so);
        EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
        FreeCH(pch);
    }
    CH* pch;
    DSURF ds;
    HBITMAP hbm;
    SURFOBJ* so;
};

}  // namespace cordix::testing
