// Engine bitmaps over DirectDraw surfaces: a surface with a block of its own gets a record the
// accelerated paths draw through; any other stands for the primary; the refusals leave nothing behind.
#include "fixture.h"

#include <cstring>
#include <functional>

#include "dx/ddobjects.h"
#include "gastrel/memory/heap.h"

namespace gastrel::testing {
namespace {

using plat::gdi::Brush;

class Derive : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(start());
        ddGbl_.dhpdev = pdev();
        gbl_.wWidth = 64;
        gbl_.wHeight = 32;
        gbl_.ddpfSurface.dwFlags = DDPF_RGB;
        gbl_.ddpfSurface.dwRGBBitCount = 32;
        lcl_.lpGbl = &gbl_;
    }
    // A block as DirectDraw's surface creation leaves it: fixed, DirectDraw's, described for the engine.
    CH* pchSurface() {
        // Room for 64 pels of 4 bytes, 256 bytes a line, by 32 lines. On failure the function
        // returns before dwReserved1 is set.
        CH* pch = AllocCHWithPitch(&pdev()->LocalHeap, 64 * 4, 32, CH_FIXED | 0x10000);
        if (!bValidCH(pch)) return nullptr;
        // The pitch in pels comes from the block's own lPitch, not from the width, so the two
        // agree even if a line is longer than 256 bytes.
        pch->cx = 64, pch->cy = 32, pch->cjPel = 4, pch->lPitchPels = static_cast<ULONG>(pch->lPitch) / 4;
        pch->ulDatatype = ulDatatypeFromPDEV(pdev());
        PROGRAM_CH_PITCHOFFSET(pch);
        gbl_.dwReserved1 = reinterpret_cast<ULONG_PTR>(pch);
        return pch;
    }
    HBITMAP derive() { return DrvDeriveSurface(&ddGbl_, &lcl_); }
    static void remove(HBITMAP hbm) {
        // The driver's handle has to be read while the engine surface still exists; the driver's
        // side is then deleted before the engine's.
        SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
        DHSURF dh = so->dhsurf;
        EngUnlockSurface(so);
        DrvDeleteDeviceBitmap(dh);
        EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    }

    DD_DIRECTDRAW_GLOBAL ddGbl_ = {};
    DD_SURFACE_GLOBAL gbl_ = {};
    DD_SURFACE_LOCAL lcl_ = {};
};

TEST_F(Derive, ASurfaceWithItsOwnBlockIsDrawnThroughTheRing) {
    CH* pch = pchSurface();
    ASSERT_NE(pch, nullptr);
    HBITMAP hbm = derive();
    ASSERT_NE(hbm, nullptr);
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    auto* pdsurf = reinterpret_cast<DSURF*>(so->dhsurf);
    EXPECT_EQ(pdsurf->flags, ULONG{DS_DEVICE | DS_DERIVED});
    EXPECT_EQ(pdsurf->pch, pch);
    EXPECT_EQ(pch->pdsurf, pdsurf);
    EXPECT_TRUE(pch->flCH & CH_DEVBITMAP);
    // The derived bitmap takes the device's hooks with HOOK_SYNCHRONIZE exchanged for
    // HOOK_SYNCHRONIZEACCESS.
    EXPECT_EQ(plat::gdi::surface_hooks(reinterpret_cast<HSURF>(hbm)), (pdev()->flHooks & ~FLONG{HOOK_SYNCHRONIZE}) | HOOK_SYNCHRONIZEACCESS);

    Brush b = Brush::solid(0x00ABCDEF);
    RECTL rcl = {4, 2, 20, 10};
    // 0xF0F0 copies the pattern alone, so neither a source nor a mask is passed.
    ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &rcl, nullptr, nullptr, b.get(), nullptr, 0xF0F0));
    // The fill has to be finished before the processor reads the block directly.
    vPM4Synchronize(hw());
    auto* pjBlock = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pch->ulAddress));
    ULONG ul;
    // Samples x 6, y 5, inside the filled 4..20 by 2..10: five whole pitches down, then 24 bytes
    // across.
    std::memcpy(&ul, pjBlock + 5 * pch->lPitch + 6 * 4, 4);
    EXPECT_EQ(ul, 0x00ABCDEFu);
    EngUnlockSurface(so);

    // Deleting the engine's bitmap leaves DirectDraw its block.
    remove(hbm);
    EXPECT_TRUE(bValidCH(pch));
    EXPECT_EQ(pch->pdsurf, nullptr);
    EXPECT_FALSE(pch->flCH & CH_DEVBITMAP);
    FreeCH(pch);
    expect_clean();
}

TEST_F(Derive, AnyOtherSurfaceStandsForThePrimary) {
    // No block was made, so dwReserved1 is still zero.
    HBITMAP hbm = derive();
    ASSERT_NE(hbm, nullptr);
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    EXPECT_EQ(reinterpret_cast<DSURF*>(so->dhsurf), pdev()->pdsurfScreen);
    EngUnlockSurface(so);
    remove(hbm);
    EXPECT_TRUE(bValidCH(pdev()->pdsurfScreen->pch));
    EXPECT_EQ(pdev()->pdsurfScreen->flags & DS_PRIMARY, ULONG{DS_PRIMARY});
    expect_clean();
}

TEST_F(Derive, RefusalsLeaveNothingBehind) {
    CH* pch = pchSurface();
    ASSERT_NE(pch, nullptr);
    // Both baselines are taken after the block is allocated, so it counts as part of the expected
    // state.
    LONG lBytes = lDriverBytes();
    size_t cSurfaces = plat::gdi::live_surfaces();
    // A null message means that only the refusal and the unchanged state are checked.
    struct Case {
        const char* what;
        std::function<void()> set;
        const char* message;
    } cases[] = {
        {"FourCC", [this] { gbl_.ddpfSurface.dwFlags |= DDPF_FOURCC; }, "DrvDeriveSurface - ERROR - GDI Called us with a FourCC surface!"},
        {"bit count", [this] { gbl_.ddpfSurface.dwRGBBitCount = 16; }, nullptr},
        {"no derived surfaces", [this] { pdev()->flDisable2 |= DIS2_NO_DERIVED; }, nullptr},
        {"no record", [] { plat::nt::pool_fail_nth(1); }, "DrvDeriveSurface - ERROR: pdsurf was NULL!"},
        {"engine bitmap", [] { plat::gdi::fail_call("EngCreateDeviceBitmap"); }, "DrvDeriveSurface - EXIT (error)"},
        {"association", [] { plat::gdi::fail_call("EngAssociateSurface"); }, "DrvDeriveSurface - EXIT (error)"},
        {"association over the primary", [this] { gbl_.dwReserved1 = 0; plat::gdi::fail_call("EngAssociateSurface"); }, "DrvDeriveSurface - EXIT (error)"},
    };
    for (const Case& k : cases) {
        // Restoring this copy keeps one case's change from causing the next one's refusal; the
        // last case even drops the block pointer.
        DD_SURFACE_GLOBAL kept = gbl_;
        FLONG flDisable2 = pdev()->flDisable2;
        // Several cases expect the same text, so output left from an earlier one could otherwise
        // satisfy the check.
        plat::nt::clear_debug_output();
        k.set();
        EXPECT_EQ(derive(), nullptr) << k.what;
        if (k.message) {
            EXPECT_TRUE(printed(k.message)) << k.what;
        }
        EXPECT_EQ(lDriverBytes(), lBytes) << k.what;
        EXPECT_EQ(plat::gdi::live_surfaces(), cSurfaces) << k.what;
        EXPECT_EQ(pch->pdsurf, nullptr) << k.what;
        EXPECT_FALSE(pch->flCH & CH_DEVBITMAP) << k.what;
        gbl_ = kept;
        pdev()->flDisable2 = flDisable2;
    }
    // A failed association over the primary must not cut the primary block's link to its record.
    EXPECT_EQ(pdev()->pdsurfScreen->pch->pdsurf, pdev()->pdsurfScreen);
    // This comes after the loop because dhpdev is not among the values restored there.
    ddGbl_.dhpdev = nullptr;
    EXPECT_EQ(derive(), nullptr);
    EXPECT_TRUE(printed("ppdev cannot be NULL!"));
    FreeCH(pch);
    expect_clean();
}

}  // namespace
}  // namespace gastrel::testing
