/*
 * Runs the DirectDraw runtime against the small test driver, from the information passes through
 * surface placement to flipping, locking and mapping. The fixture resets the driver's options and
 * counters and enables a device for each test, which then builds its own Runtime and calls
 * get_info before enable. Tests steer the driver through its options and judge the result by the
 * runtime's answers, the driver's counters and the reports taken. Switches are set before the call
 * they are meant to affect.
 */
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
    // Heap 0 is local and heap 1 non-local; the placement tests below rely on this order.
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
        // The switch is set before the Runtime exists, so both information passes and enable run
        // with it on.
        c.arm(ddfixture::options());
        {
            // The inner block destroys the Runtime before the reports are taken, so anything
            // reported at teardown is included.
            Runtime dd(device);
            // A misuse may already make get_info fail. Either way only the report matters, so its
            // result is not checked.
            if (dd.get_info()) dd.enable();
        }
        auto reports = plat::testing::take_reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_NE(reports[0].find(c.report), std::string::npos) << reports[0];
        // Clears the switch so that the next case runs with its own misuse alone.
        ddfixture::options() = {};
    }
}

TEST_F(DirectDrawRuntime, GetDriverInfoCopiesNoMoreThanExpected) {
    Runtime dd(device);
    ASSERT_TRUE(dd.get_info() && dd.enable());
    const auto full = dd.driver_info(GUID_MiscellaneousCallbacks, sizeof(DD_MISCELLANEOUSCALLBACKS));
    EXPECT_EQ(full.ddRVal, DD_OK);
    EXPECT_EQ(full.actual, 12u);
    // The structure starts with its dwSize, whose low byte is 12 here.
    EXPECT_EQ(full.data[0], 12);
    const auto unknown = dd.driver_info(GUID_KernelCaps, sizeof(DDKERNELCAPS));
    EXPECT_EQ(unknown.ddRVal, DDERR_CURRENTLYNOTAVAIL);  // the runtime's default stays
    // With room for only 8 bytes the driver still states its full size of 12, and that alone is no
    // error.
    const auto short_block = dd.driver_info(GUID_MiscellaneousCallbacks, 8);
    EXPECT_EQ(short_block.actual, 12u);
    EXPECT_TRUE(plat::dx::errors().empty());

    // Now the driver copies all 12 bytes into the 8 expected, and the runtime must notice the 4
    // that run over.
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
    // Each surface takes 128 bytes times 10 rows, 1,280 in all, so the second starts right behind
    // the first and the two use 2,560.
    EXPECT_EQ(made[1]->global.fpVidMem, vram + 1280);
    EXPECT_EQ(dd.heap_bytes_in_use(), 2560u);

    std::vector<Surface*> agp;
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM, 16, 16), 1, agp), DD_OK);
    EXPECT_EQ(agp[0]->heap, 1);
    // The non-local heap follows the local one in the driver's memory block. This surface takes 16
    // rows of 64 bytes, which is the 1,024 added in the sums below.
    EXPECT_EQ(agp[0]->global.fpVidMem, vram + ddfixture::kLocalHeapBytes);

    // Three surfaces of 24 KB cannot all fit the 64 KB heap after what is there: none is kept.
    const unsigned destroyed = ddfixture::counters().destroyed;
    // Each surface needs 256 x 96 = 24,576 bytes and 62,976 are free, so two fit and the third
    // does not.
    std::vector<Surface*> big;
    EXPECT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN, 64, 96), 3, big), DDERR_OUTOFVIDEOMEMORY);
    EXPECT_TRUE(big.empty());
    // The driver is told to destroy all three, the one that found no room included, since it had
    // already seen the whole request.
    EXPECT_EQ(ddfixture::counters().destroyed, destroyed + 3);
    // The two plain surfaces and the non-local one survive the failed request.
    EXPECT_EQ(dd.live_surfaces(), 3u);
    EXPECT_EQ(dd.heap_bytes_in_use(), 2560u + 1024u);

    for (Surface* s : made) EXPECT_EQ(dd.destroy_surface(s), DD_OK);
    EXPECT_EQ(dd.heap_bytes_in_use(), 1024u);
}

// The driver's own blocks come from the heaps it reported, through the list it was handed, which
// stays readable after the information passes; the runtime's surfaces go around them.
TEST_F(DirectDrawRuntime, TheDriverAllocatesAlignedBlocksFromItsHeapsBesideTheRuntimesSurfaces) {
    std::vector<Surface*> made;
    {
        Runtime dd(device);
        ASSERT_TRUE(dd.get_info() && dd.enable());
        VIDEOMEMORY* list = ddfixture::heap_list();
        ASSERT_NE(list, nullptr);
        ASSERT_NE(list[0].lpHeap, nullptr);
        // The runtime and the driver's list name the same heap object, so allocations from either
        // side see each other.
        EXPECT_EQ(dd.heaps()[1].lpHeap, list[1].lpHeap);
        const FLATPTR start = list[0].fpStart;
        // Width and pitch are in bytes. A width of 30 rounds up to 32 by the default alignment of
        // 8, 100 rounds up to 128, and 100 aligned to 100 stays as it is.
        struct Case {
            DWORD width, height, start_align, pitch_align;
            bool aligned;
            LONG pitch;
            DWORD at_multiple;
        } cases[] = {
            {30, 10, 0, 0, false, 32, 8},       // without an alignment: 8 and 8
            {100, 2, 64, 128, true, 128, 64},
            {100, 3, 16, 100, true, 100, 16},   // a pitch alignment of the width itself keeps it
        };
        std::vector<std::pair<FLATPTR, DWORD>> blocks;
        for (const Case& c : cases) {
            SURFACEALIGNMENT a{};
            a.Linear.dwStartAlignment = c.start_align;
            a.Linear.dwPitchAlignment = c.pitch_align;
            LONG pitch = -1;
            const FLATPTR at = HeapVidMemAllocAligned(&list[0], c.width, c.height, c.aligned ? &a : nullptr, &pitch);
            ASSERT_NE(at, 0u) << c.width;
            EXPECT_EQ(pitch, c.pitch) << c.width;
            EXPECT_EQ((at - start) % c.at_multiple, 0u) << c.width;
            // The new block must lie wholly behind or wholly before each earlier one.
            for (const auto& [b, bytes] : blocks) EXPECT_TRUE(at >= b + bytes || at + DWORD(pitch) * c.height <= b);
            blocks.push_back({at, DWORD(pitch) * c.height});
        }
        // Pitch times height for the three cases: 32 x 10, 128 x 2 and 100 x 3.
        const size_t driver_bytes = 320 + 256 + 300;
        EXPECT_EQ(dd.heap_bytes_in_use(), driver_bytes);
        // More than the heap holds, and an empty block: nothing.
        LONG pitch = -1;
        // Two rows of 64 KB make twice the heap's size.
        EXPECT_EQ(HeapVidMemAllocAligned(&list[0], ddfixture::kLocalHeapBytes, 2, nullptr, &pitch), 0u);
        EXPECT_EQ(HeapVidMemAllocAligned(&list[0], 0, 2, nullptr, &pitch), 0u);
        // A failed allocation leaves the caller's pitch untouched.
        EXPECT_EQ(pitch, -1);

        ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN, 30, 10), 1, made), DD_OK);
        const FLATPTR s = made[0]->global.fpVidMem;
        for (const auto& [b, bytes] : blocks) EXPECT_TRUE(s >= b + bytes || s + 1280 <= b);
        // The surface points at the entry in the driver's own list, not at a copy of it.
        EXPECT_EQ(made[0]->global.lpVidMemHeap, &list[0]);
        EXPECT_EQ(dd.heap_bytes_in_use(), driver_bytes + 1280);

        // A free of what the heap never handed out is the driver's fault.
        VidMemFree(static_cast<LPVMEMHEAP>(list[0].lpHeap), blocks[0].first + 8);
        auto reports = plat::testing::take_reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("did not hand out"), std::string::npos);
        VidMemFree(static_cast<LPVMEMHEAP>(list[0].lpHeap), blocks[0].first);
        VidMemFree(static_cast<LPVMEMHEAP>(list[0].lpHeap), blocks[1].first);
        EXPECT_EQ(dd.heap_bytes_in_use(), 300u + 1280u);
        // The last block is still the driver's when DirectDraw goes.
    }
    auto reports = plat::testing::take_reports();
    // The surface still alive at teardown brings no report of its own; only the driver's leftover
    // block does.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("holding 1 blocks of the driver"), std::string::npos);
}

// Short of video memory the runtime asks the driver to give up what it keeps there, and tries once more.
TEST_F(DirectDrawRuntime, ShortOfVideoMemoryTheRuntimeAsksTheDriverToFreeItsOwn) {
    // The same shortage is run without and then with the callback, each time on a new Runtime.
    for (bool offered : {false, true}) {
        ddfixture::options().free_driver_memory = offered;
        ddfixture::counters() = {};
        Runtime dd(device);
        ASSERT_TRUE(dd.get_info() && dd.enable());
        LONG pitch = 0;
        // This takes 61,440 of the heap's 65,536 bytes. The 64x64 surface needs 16,384, so it fits
        // only once the driver has given the block back.
        const FLATPTR at = HeapVidMemAllocAligned(&ddfixture::heap_list()[0], 1024, 60, nullptr, &pitch);
        ASSERT_NE(at, 0u);
        ddfixture::held().push_back(at);
        std::vector<Surface*> made;
        EXPECT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN, 64, 64), 1, made),
                  offered ? DD_OK : DDERR_OUTOFVIDEOMEMORY) << offered;
        EXPECT_EQ(ddfixture::counters().frees, offered ? 1u : 0u);
        for (Surface* s : made) EXPECT_EQ(dd.destroy_surface(s), DD_OK);
        // Where the driver was not asked, it still holds the block. It is freed while dd is alive,
        // as teardown would otherwise report it, and the list is emptied because both rounds share
        // it.
        for (FLATPTR b : ddfixture::held()) VidMemFree(static_cast<LPVMEMHEAP>(ddfixture::heap_list()[0].lpHeap), b);
        ddfixture::held().clear();
    }
}

TEST_F(DirectDrawRuntime, TheDriverChoosesWhereEachSurfaceLives) {
    Runtime dd(device);
    ASSERT_TRUE(dd.get_info() && dd.enable());
    std::vector<Surface*> made;

    ddfixture::options().create = ddfixture::Create::BlockSize;
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN, 8, 8), 1, made), DD_OK);
    EXPECT_EQ(made[0]->heap, 0);
    // Eight rows of 32 bytes, without padding; the runtime's own 64-byte pitch alignment would
    // have made it 512.
    EXPECT_EQ(dd.heap_bytes_in_use(), 256u);

    ddfixture::options().create = ddfixture::Create::UserMem;
    const ULONG pid = plat::gdi::current_process();
    const size_t blocks = plat::gdi::user_blocks(pid);
    // A successful request replaces what made held, so made[0] below is the new surface. The
    // earlier one stays alive in dd.
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_SYSTEMMEMORY, 8, 8), 1, made), DD_OK);
    EXPECT_EQ(plat::gdi::user_blocks(pid), blocks + 1);
    EXPECT_EQ(dd.destroy_surface(made[0]), DD_OK);
    // Destroying the surface also releases the user memory that was allocated for it.
    EXPECT_EQ(plat::gdi::user_blocks(pid), blocks);

    ddfixture::options().create = ddfixture::Create::Refuse;
    EXPECT_EQ(dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN, 8, 8), 1, made), DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(dd.create_surfaces(describe(DDSCAPS_OVERLAY, 8, 8), 1, made), DDERR_NOOVERLAYHW);  // CanCreate refuses

    ddfixture::options().create = ddfixture::Create::Driver;
    ddfixture::options().short_pitch = true;
    // A row of 8 pixels needs 32 bytes, but the driver leaves a pitch of 16. The surface is still
    // made, and the fault shows only as a report.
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

    // The driver now places the surfaces itself, so the heap's size no longer limits the chain.
    ddfixture::options().create = ddfixture::Create::Driver;
    ASSERT_EQ(dd.create_surfaces(describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX), 2, chain), DD_OK);
    EXPECT_TRUE(chain[0]->local.ddsCaps.dwCaps & DDSCAPS_FRONTBUFFER);
    EXPECT_TRUE(chain[1]->local.ddsCaps.dwCaps & DDSCAPS_BACKBUFFER);
    // Only the front buffer keeps the primary flag, though the request carried it for both.
    EXPECT_FALSE(chain[1]->local.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE);
    EXPECT_EQ(chain[0]->global.wWidth, 640u);

    chain[1]->global.fpVidMem += 4096;  // as if the driver had placed the back buffer further on
    // Both addresses are saved before the flip, which swaps the memory between the surface objects
    // while the objects keep their places in chain.
    const FLATPTR front = chain[0]->global.fpVidMem, back = chain[1]->global.fpVidMem;
    EXPECT_EQ(dd.flip(chain[0], chain[1], DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(chain[0]->global.fpVidMem, back);
    EXPECT_EQ(chain[1]->global.fpVidMem, front);

    void* address = nullptr;
    const RECTL area{2, 3, 10, 10};
    ASSERT_EQ(dd.lock(chain[0], &area, DDLOCK_WAIT, &address), DD_OK);
    // After the flip chain[0] owns the back buffer's memory. The lock answers the rectangle's top
    // left corner: 3 rows of 2,560 bytes plus 2 pixels of 4, or 7,688 bytes in.
    EXPECT_EQ(reinterpret_cast<FLATPTR>(address), back + 3 * 2560 + 2 * 4);
    EXPECT_EQ(ddfixture::counters().locks, 1u);

    EXPECT_EQ(dd.map_memory(true), 0x40000000u);
    // Passes back the address the first call gave; both calls reach the driver, so maps ends at 2.
    EXPECT_EQ(dd.map_memory(false, 0x40000000), 0x40000000u);
    EXPECT_EQ(ddfixture::counters().maps, 2u);
}

}  // namespace
