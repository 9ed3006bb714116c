// Mappings of blocks into user processes: taken back through the miniport by the block's kind, and
// kept in engine driver objects that take them back when their process ends.
#include "fixture.h"

#include <tuple>

#include "video/ioctl.h"

namespace gastrel::testing {
namespace {

// 0x1000 is bit 12, and the counter's slot is the bit number plus one.
constexpr int kMappingCounter = 1 + 12;  // category 0x1000

class Mapping : public DeviceFixture {
protected:
    // Maps `size` bytes at `address` into `pid` the way the driver's mapping requests do; the user
    // address and the mapping's own word.
    std::pair<ULONG, ULONG> map(ULONG code, ULONG pid, ULONG address, ULONG size) {
        // Video memory takes a shorter request with the address in the second word, and returns
        // the user address in the third word with no handle. The other kinds take the address in
        // the fourth word and return user address and handle in the second and third. The handle
        // is therefore 0 for video memory.
        bool fb = code == IOCTL_VIDEO_SHARE_VIDEO_MEMORY;
        ULONG in[5] = {pid, fb ? address : 0, size, fb ? 0 : address, 0};
        ULONG out[4] = {};
        DWORD cb = 0;
        EXPECT_EQ(EngDeviceIoControl(kDriver, code, in, fb ? 16 : 20, out, fb ? 12 : 16, &cb), 0u);
        return fb ? std::pair<ULONG, ULONG>{out[2], 0} : std::pair<ULONG, ULONG>{out[1], out[2]};
    }
};

TEST_F(Mapping, AMappingGoesWhenItsProcessEnds) {
    ASSERT_TRUE(start());
    ULONG pid = plat::gdi::process_create();
    ASSERT_TRUE(plat::gdi::process_enter(pid));
    auto [user, handle] = map(0x2320A0, pid, 0x5000000, 0x2000);
    ASSERT_NE(handle, 0u);
    // From here the driver object owns the mapping. The test never unmaps it, so only the end of
    // the process can bring the counts below back to zero.
    ASSERT_TRUE(bCreateMappingDriverObj(pdev(), CH_AGP, 0x5000000, pid, user, handle, 0x2000));
    // The counter includes the allocator's header, so one live record of 28 bytes counts as 28 +
    // ALLOC_HEADER.
    EXPECT_EQ(alAllocCounters[kMappingCounter], static_cast<LONG>(28 + ALLOC_HEADER));
    EXPECT_EQ(plat::gdi::live_driver_objects(), 1u);
    ASSERT_TRUE(plat::gdi::process_destroy(pid));
    EXPECT_EQ(mp_->user_mappings(), 0u);
    EXPECT_EQ(plat::gdi::live_driver_objects(), 0u);
    EXPECT_EQ(alAllocCounters[kMappingCounter], 0);
}

TEST_F(Mapping, ARefusedUnmapKeepsTheRecordForTheNextAttempt) {
    ASSERT_TRUE(start());
    ULONG pid = plat::gdi::process_create();
    ASSERT_TRUE(plat::gdi::process_enter(pid));
    auto [user, handle] = map(0x2320A0, pid, 0x5000000, 0x3000);
    ASSERT_TRUE(bCreateMappingDriverObj(pdev(), CH_AGP, 0x5000000, pid, user, handle, 0x3000));
    // Only the first unmap is refused, so the later retry can succeed.
    mp_->fail(0x2320A4, sim::miniport::kInvalidParameter, 0, 1);
    // The process still ends although the cleanup was refused. The record must stay allocated, as
    // it holds the address and handle needed for another attempt.
    ASSERT_TRUE(plat::gdi::process_destroy(pid));
    EXPECT_TRUE(printed("AGP memory unmap from user process failed!"));
    EXPECT_EQ(mp_->user_mappings(), 1u);
    EXPECT_EQ(alAllocCounters[kMappingCounter], static_cast<LONG>(28 + ALLOC_HEADER));
    EXPECT_EQ(plat::gdi::retry_driver_object_cleanup(), 0u);
    EXPECT_EQ(mp_->user_mappings(), 0u);
    EXPECT_EQ(alAllocCounters[kMappingCounter], 0);
}

TEST_F(Mapping, NoRecordIsKeptWithoutAUserAddressOrWhenTheEngineRefuses) {
    ASSERT_TRUE(start());
    // A user address of 0 means nothing was mapped, and it is refused even with a handle of 7.
    EXPECT_FALSE(bCreateMappingDriverObj(pdev(), CH_AGP, 0x5000000, plat::gdi::current_process(), 0, 7, 0x1000));
    EXPECT_EQ(alAllocCounters[kMappingCounter], 0);
    // The record must be freed when the engine will not create the object, or nothing would be
    // left to release it; the counter shows this.
    plat::gdi::fail_call("EngCreateDriverObj");
    EXPECT_FALSE(bCreateMappingDriverObj(pdev(), CH_AGP, 0x5000000, plat::gdi::current_process(), 0x40000000, 7, 0x1000));
    EXPECT_EQ(alAllocCounters[kMappingCounter], 0);
    EXPECT_EQ(plat::gdi::live_driver_objects(), 0u);
    // Now the record's own allocation fails, and no driver object may be left without one.
    plat::nt::pool_fail_nth(1);
    EXPECT_FALSE(bCreateMappingDriverObj(pdev(), CH_AGP, 0x5000000, plat::gdi::current_process(), 0x40000000, 7, 0x1000));
    EXPECT_EQ(plat::gdi::live_driver_objects(), 0u);
}

TEST_F(Mapping, ACacheHandlesMappingIsTakenBackByItsKind) {
    ASSERT_TRUE(start());
    struct Case {
        // The flag alone chooses the request: each kind has its own pair of map and unmap codes
        // and its own failure message. Separate unmap codes also keep the request counts apart
        // between cases.
        ULONG fl, map, unmap;
        const char* failure;
    } cases[] = {{0x80, IOCTL_VIDEO_SHARE_VIDEO_MEMORY, IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, "Frame Buffer memory unmap from user process failed!"},
                 {CH_AGP, 0x2320A0, 0x2320A4, "AGP memory unmap from user process failed!"},
                 {CH_NONLOCAL, 0x232088, 0x23208C, "PCIGart memory unmap from user process failed!"}};
    ULONG pid = plat::gdi::current_process();
    for (const Case& k : cases) {
        CH ch = {};
        ch.flCH = k.fl;
        ch.ulAddress = 0x6000000;
        ch.cjSize = 0x4000;
        ch.hProcess = pid;
        std::tie(ch.pvUser, ch.hUserMapping) = map(k.map, pid, ch.ulAddress, ch.cjSize);
        // A copy to compare with after the refused unmap: the fields must be unchanged, since
        // clearing them would lose what the second attempt needs.
        CH kept = ch;
        mp_->fail(k.unmap, sim::miniport::kInvalidParameter, 0, 1);
        EXPECT_FALSE(bUnmapCHFromUserProcess(pdev(), &ch)) << k.fl;
        EXPECT_TRUE(printed(k.failure)) << k.fl;
        EXPECT_EQ(ch.pvUser, kept.pvUser);
        EXPECT_EQ(ch.hProcess, pid);
        EXPECT_EQ(ch.hUserMapping, kept.hUserMapping);
        EXPECT_TRUE(bUnmapCHFromUserProcess(pdev(), &ch)) << k.fl;
        // Or-ing the three fields checks in one go that the successful unmap cleared them all.
        EXPECT_EQ(ch.pvUser | ch.hProcess | ch.hUserMapping, 0u);
        EXPECT_EQ(mp_->user_mappings(), 0u) << k.fl;
        // Two requests, the refused one and the one that worked. The third call below must leave
        // the count at 2, because a cleared handle is reported as success without asking the
        // miniport.
        EXPECT_EQ(mp_->count(k.unmap), 2u);
        // Nothing mapped: nothing to take back.
        EXPECT_TRUE(bUnmapCHFromUserProcess(pdev(), &ch));
        EXPECT_EQ(mp_->count(k.unmap), 2u);
    }
    EXPECT_TRUE(printed("Tried to unmap NULL pointer!"));
}

}  // namespace
}  // namespace gastrel::testing
