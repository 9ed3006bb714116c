#include <gtest/gtest.h>

#include "dd_fixture.h"
#include "plat/nt.h"

namespace {

using plat::dx::describe;
using plat::dx::Runtime;
using plat::dx::Surface;

class SurfaceCallbacks : public DirectDrawRuntime {
protected:
    SurfaceCallbacks() {
        EXPECT_TRUE(dd.get_info() && dd.enable());
        EXPECT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN, 32, 16), 2, made), DD_OK);
    }
    Runtime dd{device};
    std::vector<Surface*> made;
};

TEST_F(SurfaceCallbacks, LockBltAndFlipSpinOnABusyDriverOnlyWhenAskedToWait) {
    struct Case {
        const char* name;
        DWORD wait_flag;
        HRESULT (*call)(Runtime&, std::vector<Surface*>&, DWORD flags);
        unsigned ddfixture::Counters::*done;
    } cases[] = {
        {"lock", DDLOCK_WAIT,
         [](Runtime& dd, std::vector<Surface*>& s, DWORD f) {
             void* a = nullptr;
             const HRESULT hr = dd.lock(s[0], nullptr, f, &a);
             if (hr == DD_OK) dd.unlock(s[0]);
             return hr;
         },
         &ddfixture::Counters::locks},
        {"blt", DDBLT_WAIT,
         [](Runtime& dd, std::vector<Surface*>& s, DWORD f) { return dd.blt(s[1], nullptr, s[0], nullptr, f); },
         &ddfixture::Counters::blts},
        {"flip", DDFLIP_WAIT, [](Runtime& dd, std::vector<Surface*>& s, DWORD f) { return dd.flip(s[0], s[1], f); },
         &ddfixture::Counters::flips},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ddfixture::options().busy = 3;
        EXPECT_EQ(c.call(dd, made, 0), DDERR_WASSTILLDRAWING);  // no wait: the busy answer comes back
        const uint64_t before = plat::nt::now_100ns();
        EXPECT_EQ(c.call(dd, made, c.wait_flag), DD_OK);        // two more busy answers, then done
        EXPECT_EQ(ddfixture::counters().*c.done, 1u);
        EXPECT_EQ(plat::nt::now_100ns() - before, 2 * 100 * 10u);  // the runtime let the clock run
        ddfixture::counters() = {};
    }
    EXPECT_TRUE(plat::testing::take_reports().empty());

    // A driver that never finishes is reported once the runtime has waited long enough.
    ddfixture::options().busy = ~0u;
    EXPECT_EQ(dd.blt(made[1], nullptr, made[0], nullptr, DDBLT_WAIT), DDERR_WASSTILLDRAWING);
    auto reports = plat::testing::take_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Blt: still drawing"), std::string::npos) << reports[0];
    ddfixture::options().busy = 0;
}

TEST_F(SurfaceCallbacks, BlitsCarryTheSurfacesKeysAndTheCallersRasterOperation) {
    EXPECT_EQ(dd.blt(made[1], nullptr, made[0], nullptr, DDBLT_KEYSRC), DDERR_INVALIDPARAMS);  // no key yet
    ASSERT_EQ(dd.set_color_key(made[0], DDCKEY_SRCBLT, DDCOLORKEY{0x00FF00FF, 0x00FF00FF}), DD_OK);
    ASSERT_EQ(dd.set_color_key(made[1], DDCKEY_DESTBLT, DDCOLORKEY{0x10, 0x20}), DD_OK);
    EXPECT_EQ(ddfixture::counters().color_keys, 2u);  // offered to the driver, kept by the runtime

    const RECTL from{0, 0, 16, 8}, to{4, 4, 20, 12};
    ASSERT_EQ(dd.blt(made[1], &to, made[0], &from, DDBLT_KEYSRC | DDBLT_KEYDEST), DD_OK);
    const DD_BLTDATA& b = ddfixture::counters().last_blt;
    EXPECT_EQ(b.dwFlags, DWORD(DDBLT_KEYSRCOVERRIDE | DDBLT_KEYDESTOVERRIDE));
    EXPECT_EQ(b.bltFX.ddckSrcColorkey.dwColorSpaceLowValue, 0x00FF00FFu);
    EXPECT_EQ(b.bltFX.ddckDestColorkey.dwColorSpaceHighValue, 0x20u);
    EXPECT_EQ(b.rDest.left, 4);
    EXPECT_EQ(b.rSrc.right, 16);
    EXPECT_EQ(b.lpDDSrcSurface, &made[0]->local);

    DDBLTFX fx{};
    fx.dwROP = 0x00660046;  // source invert
    ASSERT_EQ(dd.blt(made[1], nullptr, made[0], nullptr, DDBLT_ROP, &fx), DD_OK);
    EXPECT_EQ(ddfixture::counters().last_blt.bltFX.dwROP, 0x00660046u);
    EXPECT_EQ(ddfixture::counters().last_blt.rDest.right, 32);  // null rectangle: the whole surface
    fx.dwFillColor = 0x123456;
    ASSERT_EQ(dd.blt(made[0], nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    EXPECT_EQ(ddfixture::counters().last_blt.bltFX.dwFillColor, 0x123456u);
    EXPECT_EQ(ddfixture::counters().last_blt.lpDDSrcSurface, nullptr);

    // Refused before the driver sees them.
    const unsigned blts = ddfixture::counters().blts;
    const RECTL outside{30, 0, 40, 8};
    EXPECT_EQ(dd.blt(made[1], &outside, made[0], nullptr, 0), DDERR_INVALIDRECT);
    EXPECT_EQ(dd.blt(made[1], nullptr, made[0], &outside, 0), DDERR_INVALIDRECT);
    EXPECT_EQ(dd.blt(made[0], nullptr, nullptr, nullptr, DDBLT_COLORFILL), DDERR_INVALIDPARAMS);
    EXPECT_EQ(ddfixture::counters().blts, blts);

    // Overlay keys need the hardware: this driver has none, and the surface keeps no such key.
    EXPECT_EQ(dd.set_color_key(made[0], DDCKEY_SRCOVERLAY, DDCOLORKEY{1, 1}), DDERR_NOCOLORKEYHW);
    EXPECT_FALSE(made[0]->local.dwFlags & DDRAWISURF_HASCKEYSRCOVERLAY);
}

TEST_F(SurfaceCallbacks, LockUnlockPairsAndALockWithoutAnAddressIsReported) {
    EXPECT_EQ(dd.unlock(made[0]), DDERR_NOTLOCKED);
    EXPECT_EQ(ddfixture::counters().unlocks, 0u);
    void* address = nullptr;
    const RECTL outside{0, 0, 33, 1};
    EXPECT_EQ(dd.lock(made[0], &outside, 0, &address), DDERR_INVALIDRECT);
    ASSERT_EQ(dd.lock(made[0], nullptr, 0, &address), DD_OK);
    EXPECT_EQ(dd.unlock(made[0]), DD_OK);
    EXPECT_EQ(ddfixture::counters().unlocks, 1u);

    ddfixture::options().lock_without_address = true;
    dd.lock(made[0], nullptr, 0, &address);
    auto reports = plat::testing::take_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("without an address"), std::string::npos);
}

TEST_F(SurfaceCallbacks, FlipStatusScanLineAndVerticalBlankFollowTheClock) {
    EXPECT_EQ(dd.get_flip_status(made[0], DDGFS_ISFLIPDONE), DD_OK);
    ASSERT_EQ(dd.flip(made[0], made[1], 0), DD_OK);
    EXPECT_EQ(dd.get_flip_status(made[0], DDGFS_ISFLIPDONE), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(dd.get_blt_status(made[0], DDGBS_ISBLTDONE), DD_OK);
    ddfixture::options().busy = 1;
    EXPECT_EQ(dd.get_blt_status(made[0], DDGBS_ISBLTDONE), DDERR_WASSTILLDRAWING);
    ddfixture::options().busy = 0;

    bool in_blank = true;
    ASSERT_EQ(dd.wait_for_vertical_blank(DDWAITVB_BLOCKBEGIN, &in_blank), DD_OK);
    ASSERT_EQ(dd.wait_for_vertical_blank(DDWAITVB_I_TESTVB, &in_blank), DD_OK);
    EXPECT_TRUE(in_blank);
    DWORD line = 0;
    EXPECT_EQ(dd.get_scan_line(&line), DDERR_VERTICALBLANKINPROGRESS);
    ASSERT_EQ(dd.wait_for_vertical_blank(DDWAITVB_BLOCKEND, &in_blank), DD_OK);
    ASSERT_EQ(dd.get_scan_line(&line), DD_OK);
    EXPECT_EQ(line, 0u);
    ASSERT_EQ(dd.wait_for_vertical_blank(DDWAITVB_I_TESTVB, &in_blank), DD_OK);
    EXPECT_FALSE(in_blank);
    // A frame after the flip, it is done.
    plat::nt::advance_us(ddfixture::kLines * ddfixture::kLineUs);
    EXPECT_EQ(dd.get_flip_status(made[0], DDGFS_ISFLIPDONE), DD_OK);
}

}  // namespace
