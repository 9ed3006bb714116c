#include <gtest/gtest.h>

#include <cstring>

#include "dd_fixture.h"
#include "plat/dx.h"
#include "plat/testing/machine.h"

namespace {

using plat::dx::describe;
using plat::dx::Runtime;
using plat::dx::Surface;

TEST_F(DirectDrawRuntime, TheTwoInformationPassesGiveTheHalInformationHeapsAndCodes) {
    Runtime dd(device);
    ASSERT_TRUE(dd.get_info());
    EXPECT_EQ(dd.halinfo().dwSize, 416u);
    EXPECT_EQ(dd.halinfo().vmiData.lDisplayPitch, 2560);
    ASSERT_EQ(dd.heaps().size(), 2u);
    EXPECT_TRUE(dd.heaps()[1].dwFlags & VIDMEM_ISNONLOCAL);
    EXPECT_EQ(dd.fourcc(), (std::vector<DWORD>{MAKEFOURCC('Y', 'U', 'Y', '2'), MAKEFOURCC('U', 'Y', 'V', 'Y')}));
    ASSERT_TRUE(dd.enable());
    EXPECT_TRUE(plat::dx::errors().empty());
}

TEST_F(DirectDrawRuntime, DriverMisuseIsReported) {
    struct Case {
        const char* name;
        void (*arm)(ddfixture::Options&);
        const char* report;
    } cases[] = {
        {"writes past DD_HALINFO", [](ddfixture::Options& o) { o.overrun_halinfo = true; }, "wrote past"},
        {"passes disagree", [](ddfixture::Options& o) { o.second_pass_more_codes = true; }, "second pass"},
        {"announced Lock missing", [](ddfixture::Options& o) { o.announce_without_lock = true; }, "announces Lock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arm(ddfixture::options());
        {
            Runtime dd(device);
            if (dd.get_info()) dd.enable();
        }
        auto reports = plat::testing::take_reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_NE(reports[0].find(c.report), std::string::npos) << reports[0];
        ddfixture::options() = {};
    }
}

TEST_F(DirectDrawRuntime, GetDriverInfoCopiesNoMoreThanExpected) {
    Runtime dd(device);
    ASSERT_TRUE(dd.get_info() && dd.enable());
    const auto full = dd.driver_info(GUID_MiscellaneousCallbacks, sizeof(DD_MISCELLANEOUSCALLBACKS));
    EXPECT_EQ(full.ddRVal, DD_OK);
    EXPECT_EQ(full.actual, 12u);
    EXPECT_EQ(full.data[0], 12);
    const auto unknown = dd.driver_info(GUID_KernelCaps, sizeof(DDKERNELCAPS));
    EXPECT_EQ(unknown.ddRVal, DDERR_CURRENTLYNOTAVAIL);  // the runtime's default stays
    const auto short_block = dd.driver_info(GUID_MiscellaneousCallbacks, 8);
    EXPECT_EQ(short_block.actual, 12u);
    EXPECT_TRUE(plat::dx::errors().empty());

    ddfixture::options().overrun_driver_info = true;
    dd.driver_info(GUID_MiscellaneousCallbacks, 8);
    auto reports = plat::testing::take_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("GetDriverInfo data"), std::string::npos);
}

TEST_F(DirectDrawRuntime, TheRuntimePlacesSurfacesTheDriverLeavesToItAndUndoesAShortage) {
    Runtime dd(device);
    ASSERT_TRUE(dd.get_info() && dd.enable());
    std::vector<Surface*> made;
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN, 30, 10), 2, made), DD_OK);
    ASSERT_EQ(made.size(), 2u);
    const auto vram = reinterpret_cast<FLATPTR>(ddfixture::video_memory());
    EXPECT_EQ(made[0]->global.lPitch, 128);  // 120 bytes rounded to the 64-byte alignment
    EXPECT_EQ(made[0]->global.fpVidMem, vram);
    EXPECT_EQ(made[1]->global.fpVidMem, vram + 1280);
    EXPECT_EQ(dd.heap_bytes_in_use(), 2560u);

    std::vector<Surface*> agp;
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM, 16, 16), 1, agp), DD_OK);
    EXPECT_EQ(agp[0]->heap, 1);
    EXPECT_EQ(agp[0]->global.fpVidMem, vram + ddfixture::kLocalHeapBytes);

    // Three surfaces of 24 KB cannot all fit the 64 KB heap after what is there: none is kept.
    const unsigned destroyed = ddfixture::counters().destroyed;
    std::vector<Surface*> big;
    EXPECT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN, 64, 96), 3, big), DDERR_OUTOFVIDEOMEMORY);
    EXPECT_TRUE(big.empty());
    EXPECT_EQ(ddfixture::counters().destroyed, destroyed + 3);
    EXPECT_EQ(dd.live_surfaces(), 3u);
    EXPECT_EQ(dd.heap_bytes_in_use(), 2560u + 1024u);

    for (Surface* s : made) EXPECT_EQ(dd.destroy_surface(s), DD_OK);
    EXPECT_EQ(dd.heap_bytes_in_use(), 1024u);
}

TEST_F(DirectDrawRuntime, TheDriverChoosesWhereEachSurfaceLives) {
    Runtime dd(device);
    ASSERT_TRUE(dd.get_info() && dd.enable());
    std::vector<Surface*> made;

    ddfixture::options().create = ddfixture::Create::BlockSize;
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN, 8, 8), 1, made), DD_OK);
    EXPECT_EQ(made[0]->heap, 0);
    EXPECT_EQ(dd.heap_bytes_in_use(), 256u);

    ddfixture::options().create = ddfixture::Create::UserMem;
    const ULONG pid = plat::gdi::current_process();
    const size_t blocks = plat::gdi::user_blocks(pid);
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_SYSTEMMEMORY, 8, 8), 1, made), DD_OK);
    EXPECT_EQ(plat::gdi::user_blocks(pid), blocks + 1);
    EXPECT_EQ(dd.destroy_surface(made[0]), DD_OK);
    EXPECT_EQ(plat::gdi::user_blocks(pid), blocks);

    ddfixture::options().create = ddfixture::Create::Refuse;
    EXPECT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN, 8, 8), 1, made), DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(dd.create_surfaces(describe(DDSCAPS_OVERLAY, 8, 8), 1, made), DDERR_NOOVERLAYHW);  // CanCreate refuses

    ddfixture::options().create = ddfixture::Create::Driver;
    ddfixture::options().short_pitch = true;
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN, 8, 8), 1, made), DD_OK);
    auto reports = plat::testing::take_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("pitch of 16"), std::string::npos);
}

TEST_F(DirectDrawRuntime, APrimaryChainFlipsLocksAndMaps) {
    Runtime dd(device);
    ASSERT_TRUE(dd.get_info() && dd.enable());
    std::vector<Surface*> chain;
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX), 2, chain),
              DDERR_OUTOFVIDEOMEMORY);  // two 640x480 screens do not fit a 64 KB heap

    ddfixture::options().create = ddfixture::Create::Driver;
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX), 2, chain), DD_OK);
    EXPECT_TRUE(chain[0]->local.ddsCaps.dwCaps & DDSCAPS_FRONTBUFFER);
    EXPECT_TRUE(chain[1]->local.ddsCaps.dwCaps & DDSCAPS_BACKBUFFER);
    EXPECT_FALSE(chain[1]->local.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE);
    EXPECT_EQ(chain[0]->global.wWidth, 640u);

    chain[1]->global.fpVidMem += 4096;  // as if the driver had placed the back buffer further on
    const FLATPTR front = chain[0]->global.fpVidMem, back = chain[1]->global.fpVidMem;
    EXPECT_EQ(dd.flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(chain[0]->global.fpVidMem, back);
    EXPECT_EQ(chain[1]->global.fpVidMem, front);

    void* address = nullptr;
    const RECTL area{2, 3, 10, 10};
    ASSERT_EQ(dd.lock(chain[0], &area, DDLOCK_WAIT, &address), DD_OK);
    EXPECT_EQ(reinterpret_cast<FLATPTR>(address), back + 3 * 2560 + 2 * 4);
    EXPECT_EQ(ddfixture::counters().locks, 1u);

    EXPECT_EQ(dd.map_memory(true), 0x40000000u);
    EXPECT_EQ(dd.map_memory(false, 0x40000000), 0x40000000u);
    EXPECT_EQ(ddfixture::counters().maps, 2u);
}

}  // namespace
