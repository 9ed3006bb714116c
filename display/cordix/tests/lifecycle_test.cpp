#include "fixture.h"

namespace cordix::testing {
namespace {

using Lifecycle = DeviceFixture;

TEST_F(Lifecycle, EnablesRunsAndDisablesEachAcceleratedFamilyWithoutALeak) {
    for (ULONG family : {5u, 6u, 7u, 22u}) {
        SCOPED_TRACE(family);
        mp_.config().family = family;
        unsigned loads = chip_.microcode_loads(0), vga = mp_.vga_mode_sets();
        ASSERT_TRUE(start()) << debug();
        PDEV* p = pdev();
        EXPECT_EQ(p->ulSize, 4888u);
        EXPECT_EQ(p->ulChipFamily, family);
        EXPECT_EQ(p->pHw->ppdev, p);
        EXPECT_EQ(p->pHwSecondary->ppdev, p);
        EXPECT_TRUE(p->flStatus & STAT_PM4);
        EXPECT_TRUE(p->flStatus & STAT_OWNS_DISPLAY);
        EXPECT_TRUE(p->flStatus & STAT_MODE_SET);
        EXPECT_TRUE(chip_.fetching(0));
        EXPECT_TRUE(chip_.fetching(1));
        EXPECT_EQ(chip_.microcode_loads(0), loads + 1);
        EXPECT_EQ(p->pHw->dRingSkip, 2u);
        EXPECT_TRUE(mp_.mode_set());
        EXPECT_EQ(mp_.last_mode_set()[1], 1024u);
        EXPECT_EQ(p->ulGuiMasterDefault, 0x520036F0u);
        EXPECT_EQ(plat::gdi::live_surfaces(), 5u);  // the screen, the two punt surfaces and two over the DMA copy buffer

        EXPECT_TRUE(device_->assert_mode(false));
        EXPECT_FALSE(p->flStatus & STAT_OWNS_DISPLAY);
        EXPECT_FALSE(chip_.fetching(0));
        EXPECT_EQ(mp_.vga_mode_sets(), vga + 1);
        EXPECT_TRUE(device_->assert_mode(true));
        EXPECT_TRUE(p->flStatus & STAT_OWNS_DISPLAY);
        EXPECT_TRUE(chip_.fetching(0));
        EXPECT_EQ(chip_.microcode_loads(0), loads + 2);

        device_->disable_surface();
        device_->disable_pdev();
        expect_clean();
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
        mp_.clear_calls();
    }
}

}  // namespace
}  // namespace cordix::testing

namespace cordix::testing {
namespace {

using LifecycleFaults = DeviceFixture;

TEST_F(LifecycleFaults, EveryFailedAllocationLeavesNothingHalfBuilt) {
    mp_.config().rotation = 1;  // the portrait buffers are allocated too
    mp_.config().modes = {{1, 640, 480, 16, 60}};
    bool completed = false;
    for (unsigned n = 1; !completed && n < 200; ++n) {
        SCOPED_TRACE(n);
        plat::nt::clear_debug_output();
        plat::nt::pool_fail_nth(n);
        completed = start(640, 480, 16);
        bool portrait_failed = printed("DrvEnableSurface - failed memory allocation");
        if (portrait_failed) {
            EXPECT_FALSE(completed);  // never a rotated display without its buffers
        }
        plat::nt::pool_fail_nth(0);
        expect_clean();
    }
    EXPECT_TRUE(completed);
}

// Requests of an enable, and how the enable goes on when one of them fails.
enum Outcome { PdevFails, SurfaceFails, Runs };
struct RequestCase {
    uint32_t code;
    Outcome outcome;
    ULONG caps, caps2;
};
const RequestCase kEnableRequests[] = {
    {0x232000, PdevFails, 0, 0},
    {0x23210C, PdevFails, 0, 0},
    {0x232060, PdevFails, 0, 0},
    {0x232064, PdevFails, 0, 0},
    {0x232080, PdevFails, 0, 0},
    {0x23204C, Runs, CAPS_RING_OFF_SET | CAPS_ENGINE_PRIMARY, 0},
    {0x23215C, Runs, 0, CAPS2_NO_SECONDARY},
    {0x230460, SurfaceFails, 0, 0},
    {0x232150, Runs, 0, CAPS2_NO_SECONDARY},
    {0x232168, SurfaceFails, 0, 0},
    {0x23214C, Runs, 0, CAPS2_NO_SECONDARY},
    {0x232074, Runs, CAPS_NO_AGP_ALL, 0},
    {0x2320EC, SurfaceFails, 0, 0},
    {0x23217C, Runs, CAPS_NO_DMA_COPY, 0},
    {0x2321AC, Runs, 0, 0},
    {0x23203C, Runs, 0, 0},
};

// Enables at 1024x768x32 and checks that the enable ends where the case says, or runs narrowed.
void ExpectOutcome(plat::gdi::DisplayDevice& device, const RequestCase& c) {
    bool pdev_ok = device.enable_pdev(plat::gdi::make_mode(1024, 768, 32));
    EXPECT_EQ(pdev_ok, c.outcome != PdevFails);
    if (!pdev_ok) return;
    bool surface_ok = device.enable_surface() != nullptr;
    EXPECT_EQ(surface_ok, c.outcome == Runs);
    if (!surface_ok) return;
    const PDEV* ppdev = reinterpret_cast<PDEV*>(device.dhpdev());
    EXPECT_EQ(ppdev->flCaps & c.caps, c.caps);
    EXPECT_EQ(ppdev->flCaps2 & c.caps2, c.caps2);
    EXPECT_TRUE(device.assert_mode(false));
    EXPECT_TRUE(device.assert_mode(true));
}

TEST_F(LifecycleFaults, FailedMiniportRequestsEndOrNarrowTheEnable) {
    for (const RequestCase& c : kEnableRequests) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.code);
        mp_.clear_failures();
        mp_.fail(c.code, sim::cordix::kInvalidFunction);
        ExpectOutcome(*device_, c);
        mp_.clear_failures();
        expect_clean();
    }
}

// A reply shorter than the request's answer is a failed request: the enable takes the same way as when
// the miniport refuses, and never reads what was not returned.
TEST_F(LifecycleFaults, ShortRepliesAreFailedRequests) {
    for (const RequestCase& c : kEnableRequests) {
        for (bool empty : {true, false}) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.code << (empty ? " answered empty" : " one byte short"));
            // A fresh machine, chip and miniport per case: a short reply leaves the miniport's work done.
            device_.reset();
            restart();
            vFreshDriver();
            sim::cordix::Chip chip{sim::bus()};
            sim::cordix::Miniport mp{sim::bus(), chip};
            enable_driver();
            device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
            plat::gdi::set_miniport(kDriver, [&mp](ULONG code, void* in, ULONG cb_in, void* out, ULONG cb_out, ULONG* ret) {
                uint32_t r = 0;
                DWORD status = mp.request(code, in, cb_in, out, cb_out, &r);
                *ret = r;
                return status;
            });
            mp.set_tamper([&](uint32_t code, uint8_t*, uint32_t, uint32_t* returned) {
                if (code == c.code) *returned = empty ? 0 : *returned - 1;
            });
            ExpectOutcome(*device_, c);
            device_.reset();
            EXPECT_EQ(lDriverBytes(), 0) << plat::nt::pool_leak_report();
            EXPECT_EQ(plat::gdi::live_surfaces(), 0u);
        }
    }
}

// The cursor-save address is kept from any reply that holds its word, whatever the status; a reply of a
// few bytes of it is no area, and switching away then saves no pointer image anywhere.
TEST_F(LifecycleFaults, ACursorSaveReplyShortOfItsAddressMeansNoSaveArea) {
    for (uint32_t returned : {0u, 1u, 2u, 3u, 4u, 8u}) {
        SCOPED_TRACE(returned);
        mp_.set_tamper([returned](uint32_t code, uint8_t*, uint32_t, uint32_t* r) {
            if (code == 0x2321AC) *r = returned;
        });
        ASSERT_TRUE(start());
        void* expected = returned >= 4 ? mp_.cursor_save() : nullptr;
        EXPECT_EQ(pdev()->pvCursorSave, expected);
        EXPECT_TRUE(device_->assert_mode(false));
        EXPECT_TRUE(device_->assert_mode(true));
        device_->disable_surface();
        device_->disable_pdev();
        expect_clean();
    }
}

TEST_F(LifecycleFaults, ShortCapabilityBlocksAreRefusedBeforeAnything) {
    EXPECT_FALSE(device_->enable_pdev(plat::gdi::make_mode(1024, 768, 32), sizeof(GDIINFO), 299));
    EXPECT_FALSE(device_->enable_pdev(plat::gdi::make_mode(1024, 768, 32), 303, sizeof(DEVINFO)));
    EXPECT_EQ(mp_.calls().size(), 0u);
    EXPECT_EQ(lDriverBytes(), 0);
    EXPECT_TRUE(device_->enable_pdev(plat::gdi::make_mode(1024, 768, 32), 304, 300));
}

TEST_F(LifecycleFaults, AHugeScreenRunsWithoutTheRingAndFreesItAnyway) {
    mp_.config().modes = {{1, 16384, 64, 8, 60}};
    ASSERT_TRUE(start(16384, 64, 8));
    EXPECT_FALSE(pdev()->flStatus & STAT_PM4);
    EXPECT_EQ(pdev()->flCaps & CAPS_RING_OFF_SET, CAPS_RING_OFF_SET);
    EXPECT_TRUE(pdev()->flCaps & CAPS_ENGINE_PRIMARY);  // the engine draws on the primary itself
    EXPECT_FALSE(chip_.fetching(0));
    EXPECT_EQ(mp_.count(0x23204C), 1u);
    expect_clean();  // the ring allocated before the screen size was known goes back as well
}

TEST_F(LifecycleFaults, SwitchRequestsBeforePowerOnAreRefusedWithoutTouchingTheChip) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(device_->assert_mode(false));
    for (bool fail_request : {false, true}) {
        SCOPED_TRACE(fail_request);
        mp_.config().device_switch_state = 0;
        if (fail_request) {
            mp_.config().device_switch_state = 1;
            mp_.fail(0x232184, sim::cordix::kInvalidFunction, 0, 1);  // the state word is then never read
        }
        mp_.clear_calls();
        sim::bus().clear_log();
        EXPECT_FALSE(device_->assert_mode(true));
        EXPECT_EQ(mp_.calls().size(), 1u);
        EXPECT_TRUE(sim::bus().log().empty());
        EXPECT_FALSE(pdev()->flStatus & STAT_OWNS_DISPLAY);
    }
    mp_.config().device_switch_state = 1;
    EXPECT_TRUE(device_->assert_mode(true));
    EXPECT_TRUE(pdev()->flStatus & STAT_OWNS_DISPLAY);
}

TEST_F(LifecycleFaults, SurfaceDisableCopesWithAnEnableThatFailedAtOnce) {
    ASSERT_TRUE(device_->enable_pdev(plat::gdi::make_mode(1024, 768, 32)));
    plat::nt::pool_fail_nth(1);  // the primary's surface record
    EXPECT_EQ(device_->enable_surface(), nullptr);
    EXPECT_EQ(mp_.count(0x230460), 0u);
    EXPECT_EQ(mp_.count(0x23045C), 0u);  // nothing was mapped, nothing is unmapped
    expect_clean();
}

TEST_F(LifecycleFaults, MemHeapPoolsAreSetUpForTheDeviceAndReleasedWithIt) {
    mp_.pool(2)[0] = 0x80000000;  // already set up by someone else: left alone
    ASSERT_TRUE(device_->enable_pdev(plat::gdi::make_mode(1024, 768, 32)));
    for (unsigned i = 0; i < 5; ++i) EXPECT_TRUE(mp_.pool(i)[0] & 0x80000000) << i;
    EXPECT_EQ(mp_.pool(0)[4], mp_.config().pool_bytes[0]);  // the free list holds the whole pool
    EXPECT_EQ(mp_.pool(2)[6], 0u);
    EXPECT_EQ(alAllocCounters[18], 4 * 32);  // four list nodes
    device_->disable_pdev();
    EXPECT_EQ(alAllocCounters[18], 0);
    EXPECT_FALSE(mp_.pool(0)[0] & 0x80000000);
    EXPECT_TRUE(mp_.pool(2)[0] & 0x80000000);
}

TEST_F(LifecycleFaults, AMappingIsUnmappedWhenItsProcessDies) {
    ASSERT_TRUE(start());
    ULONG pid = plat::gdi::process_create();
    ASSERT_TRUE(plat::gdi::process_enter(pid));
    ULONG in[5] = {pid, 0, 0x2000, 0x5000000, 0};
    ULONG reply[4] = {};
    DWORD cb = 0;
    ASSERT_EQ(EngDeviceIoControl(kDriver, 0x2320A0, in, sizeof in, reply, sizeof reply, &cb), 0u);
    EXPECT_FALSE(bCreateMappingDriverObj(pdev(), CH_AGP, 0x5000000, pid, 0, 0, 0x2000));  // no user address
    ASSERT_TRUE(bCreateMappingDriverObj(pdev(), CH_AGP, 0x5000000, pid, reply[2], reply[3], 0x2000));
    EXPECT_EQ(mp_.user_mappings(), 1u);
    EXPECT_EQ(alAllocCounters[13], static_cast<LONG>(28 + ALLOC_HEADER));

    // The first attempt is refused by the miniport: the record stays for the engine's next try.
    mp_.fail(0x2320A4, sim::cordix::kInvalidParameter, 0, 1);
    ASSERT_TRUE(plat::gdi::process_destroy(pid));
    EXPECT_EQ(plat::gdi::retry_driver_object_cleanup(), 0u);
    EXPECT_EQ(mp_.user_mappings(), 0u);
    EXPECT_EQ(alAllocCounters[13], 0);
}

TEST_F(LifecycleFaults, ResetHandsThePlayFramesStateOverAndSynchronizeIdlesTheRing) {
    ASSERT_TRUE(start());
    PDEV other = {};
    pdev()->aulPlayFrames[5] = 0x1234;
    EXPECT_TRUE(DrvResetPDEV(device_->dhpdev(), reinterpret_cast<DHPDEV>(&other)));
    EXPECT_EQ(other.aulPlayFrames[5], 0x1234u);

    ULONG* p = PM4_RESERVE(hw(), 2);
    *p++ = PM4_TYPE2;
    *p++ = PM4_TYPE2;
    PM4_COMMIT(hw(), p, PM4_OWNER_DISP);
    ULONG w = hw()->dWriteIndex;
    DrvSynchronize(device_->dhpdev(), nullptr);
    EXPECT_EQ(chip_.read_index(0), w);
    EXPECT_TRUE(hw()->dPM4Flags & PM4_IDLE_QUEUED);
    EXPECT_EQ(hw()->dWriteIndex, w + 6);
    EXPECT_EQ(chip_.write_index(1), 0u);  // only the primary controller
}

}  // namespace
}  // namespace cordix::testing
