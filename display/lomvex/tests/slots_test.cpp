// The bitstream slot pool: AGP buffers from the real orvane, four to eight of them or none, and the
// choice of the slot for the next picture from the engine's busy bits.
#include <cstring>

#include "fixture.h"
#include "lomvex/video/mocomp.h"

namespace lomvex::testing {
namespace {

class Slots : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        gBitstreamPool = {{}, {}, 0, MOCOMP_NO_SLOT, 0x11000};
        ASSERT_TRUE(start(800, 600, 16));
    }
    size_t requests(ULONG code) const {
        size_t n = 0;
        for (ULONG c : codes()) n += c == code;
        return n;
    }
    void release_all() {
        for (ULONG i = gBitstreamPool.cAgpBuffers; i-- > 0;) EXPECT_TRUE(bFreeAGPBuffer(pdev(), &gBitstreamPool.apAgpBuffer[i]));
        gBitstreamPool.cAgpBuffers = 0;
    }
};

TEST_F(Slots, EightAgpBuffersOfTheSlotsSizeFillThePool) {
    ASSERT_TRUE(bAllocBitstreamSlots(pdev()));
    EXPECT_EQ(gBitstreamPool.cAgpBuffers, 8u);
    EXPECT_EQ(plat::videoport::agp_committed_pages(), 8u * 17);
    for (ULONG i = 0; i < 8; ++i) {
        const VIDEO_AGP_BUFFER* b = gBitstreamPool.apAgpBuffer[i];
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->ulPages, 17u);
        EXPECT_EQ(b->jCacheType, 1);
        EXPECT_NE(b->ulVirtual, 0u);
        EXPECT_EQ(gBitstreamPool.aBitstreamSlot[i].ulEngineAddress, b->ulPhysical);
        EXPECT_EQ(gBitstreamPool.aBitstreamSlot[i].ulLinearAddress, b->ulVirtual);
    }
    release_all();
    EXPECT_EQ(plat::videoport::agp_live_physical(), 0u);
    expect_clean();
}

// With fewer than four buffers to be had the pool stays empty and gives back what it got.
TEST_F(Slots, FewerThanFourBuffersLeaveThePoolEmpty) {
    for (unsigned got : {0u, 3u}) {
        SCOPED_TRACE(got);
        plat::gdi::ioctl_clear_calls(kDriver);
        VIDEO_AGP_BUFFER b{};
        b.ulPhysical = 0x10000000, b.ulVirtual = 0x20000000, b.ulPages = 17;
        for (unsigned i = 0; i < got; ++i) {
            std::vector<uint8_t> reply(sizeof b);
            std::memcpy(reply.data(), &b, sizeof b);
            plat::gdi::ioctl_script(kDriver, IOCTL_VIDEO_ALLOCATE_AGP_BUFFER, reply);
            plat::gdi::ioctl_script(kDriver, IOCTL_VIDEO_DELETE_AGP_BUFFER, {});
            b.ulPhysical += 0x11000, b.ulVirtual += 0x11000;
        }
        // The next one answers without memory.
        plat::gdi::ioctl_script(kDriver, IOCTL_VIDEO_ALLOCATE_AGP_BUFFER, std::vector<uint8_t>(sizeof b, 0));
        EXPECT_FALSE(bAllocBitstreamSlots(pdev()));
        EXPECT_EQ(gBitstreamPool.cAgpBuffers, 0u);
        EXPECT_EQ(requests(IOCTL_VIDEO_ALLOCATE_AGP_BUFFER), got + 1);
        EXPECT_EQ(requests(IOCTL_VIDEO_DELETE_AGP_BUFFER), got);
        for (const VIDEO_AGP_BUFFER* p : gBitstreamPool.apAgpBuffer) EXPECT_EQ(p, nullptr);
    }
    EXPECT_NE(printed().find("VxD Device IO control(Allocate) error"), std::string::npos);
    // A refused request fails the same way.
    plat::gdi::ioctl_fail(kDriver, IOCTL_VIDEO_ALLOCATE_AGP_BUFFER, ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(bAllocBitstreamSlots(pdev()));
    expect_clean();
}

// A release the miniport refuses is reported; the record goes all the same.
TEST_F(Slots, ARefusedReleaseIsReported) {
    VIDEO_AGP_BUFFER* b = nullptr;
    ASSERT_TRUE(bAllocAGPBuffer(pdev(), 1, &b));
    VIDEO_AGP_BUFFER kept = *b;
    plat::gdi::ioctl_fail(kDriver, IOCTL_VIDEO_DELETE_AGP_BUFFER, ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(bFreeAGPBuffer(pdev(), &b));
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(printed().find("VxD Device IO control(Free) error"), std::string::npos);
    // The miniport still holds the buffer: give it back through a record of our own.
    auto* again = static_cast<VIDEO_AGP_BUFFER*>(EngAllocMem(FL_ZERO_MEMORY, sizeof kept, ALLOC_TAG));
    *again = kept;
    EXPECT_TRUE(bFreeAGPBuffer(pdev(), &again));
    expect_clean();
}

TEST_F(Slots, TheNextPictureTakesTheFirstSlotTheEngineHasLetGo) {
    struct Case {
        ULONG busy, slots;
        HRESULT hr;
        ULONG slot;
    } cases[] = {
        {0x07, 8, S_OK, 3}, {0x05, 8, S_OK, 1}, {0xFF, 8, E_FAIL, MOCOMP_NO_SLOT}, {0x0F, 4, E_FAIL, MOCOMP_NO_SLOT},
        {0x00, 4, S_OK, 0}, {0x1FF07, 8, S_OK, 3},
    };
    for (const Case& c : cases) {
        gBitstreamPool.cAgpBuffers = c.slots;
        gBitstreamPool.iCurrentSlot = 5;
        WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(pdev()->pjMmio + 0x8774), c.busy);
        EXPECT_EQ(hrPickBitstreamSlot(pdev()), c.hr) << std::hex << c.busy;
        EXPECT_EQ(gBitstreamPool.iCurrentSlot, c.slot) << std::hex << c.busy;
    }
    gBitstreamPool.cAgpBuffers = 0;
}

}  // namespace
}  // namespace lomvex::testing
