// The command FIFO protocol, the command-buffer switches and DrvSynchronize.
#include "fixture.h"

namespace fenwyr::testing {
namespace {

// Every test here works on a started device with an empty command record, so the commands it sees
// are its own.
class Fifo : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(start());
        chip_.clear_commands();
    }
};

TEST_F(Fifo, ReservationReadsTheStatusOnlyAtTheLimit) {
    PDEV* p = pdev();
    // One below the limit. Reserving 1 reaches 0x3FFFF, which still fits, so the cached count is
    // trusted and the chip is not asked.
    p->ulFifoUsed = 0x3FFFF - 1;
    uint32_t polls = chip_.status_polls();
    EXPECT_TRUE(vFifoReserve(p, 1));  // reaches 0x3FFFF: no wait
    EXPECT_EQ(chip_.status_polls(), polls);
    EXPECT_EQ(p->ulFifoUsed, 0x3FFFFu);
    // Without draining, the five occupied entries stay put, and the new count is exactly 5 + 1 =
    // 6.
    chip_.set_drain(0);
    chip_.set_occupied(5);
    EXPECT_TRUE(vFifoReserve(p, 1));  // would reach 0x40000: the count is read again
    EXPECT_GT(chip_.status_polls(), polls);
    EXPECT_EQ(p->ulFifoUsed, 6u);
}

TEST_F(Fifo, ReservationWaitsWhileTheEngineIsBehind) {
    PDEV* p = pdev();
    chip_.set_drain(0x1000);
    // Reserving 0x100 on top of 0x3FFF0 would pass 0x40000, so the call has to wait until the
    // engine has taken enough.
    chip_.set_occupied(0x3FFF0);
    p->ulFifoUsed = 0x3FFF0;
    uint32_t polls = chip_.status_polls();
    EXPECT_TRUE(vFifoReserve(p, 0x100));
    EXPECT_GE(chip_.status_polls() - polls, 1u);
    EXPECT_LT(p->ulFifoUsed + 0, 0x40000u);
}

TEST_F(Fifo, DrainThenIdleResetsTheCount) {
    PDEV* p = pdev();
    chip_.set_occupied(0x20000);
    p->jQueuedBlits = 3;
    // Reserving FIFO_DRAIN leaves that number as the count. The idle wait must follow to bring it
    // and the queued blits back to zero.
    EXPECT_TRUE(vFifoReserve(p, FIFO_DRAIN));
    EXPECT_EQ(p->ulFifoUsed, static_cast<ULONG>(FIFO_DRAIN));
    EXPECT_TRUE(vWaitForIdle(p));
    EXPECT_EQ(p->ulFifoUsed, 0u);
    EXPECT_EQ(p->jQueuedBlits, 0);
}

TEST_F(Fifo, IdleIgnoresTheBitsOutsideItsMask) {
    // If the wait looked at these bits it would see a busy engine and run into its time limit.
    chip_.set_status_noise(0x02000000 | 0xF8000000);
    EXPECT_TRUE(vWaitForIdle(pdev()));
}

// The waits have an end: a stalled engine fails them on the virtual clock, not on real time.
TEST_F(Fifo, StalledEngineEndsEachWaitInFailure) {
    PDEV* p = pdev();
    chip_.hang();
    EXPECT_FALSE(vWaitForIdle(p));
    // The count stands at the limit, so even a reservation of 1 has to ask the stalled chip.
    p->ulFifoUsed = 0x3FFFF;
    chip_.set_occupied(0x3FFFF);
    EXPECT_FALSE(vFifoReserve(p, 1));
    // Two waits failed, each after at least 100 ms of virtual time.
    EXPECT_GE(sim::clock().now(), 2 * 100 * sim::kTicksPerMs);
    chip_.release();
    // A wait that timed out leaves no lasting error; the released engine can be waited for again.
    EXPECT_TRUE(vWaitForIdle(p));
}

TEST_F(Fifo, HeldEngineIsWaitedFor) {
    chip_.hold(50);
    EXPECT_TRUE(vWaitForIdle(pdev()));
    EXPECT_GE(chip_.status_polls(), 50u);
}

TEST_F(Fifo, SynchroniseDrainsUnlessTold) {
    PDEV* p = pdev();
    chip_.set_occupied(10);
    DrvSynchronize(reinterpret_cast<DHPDEV>(p), nullptr);
    EXPECT_EQ(chip_.occupied(), 0u);
    EXPECT_EQ(p->ulFifoUsed, 0u);

    uint32_t polls = chip_.status_polls();
    p->flSync = ESC_NO_SYNC;
    DrvSynchronize(reinterpret_cast<DHPDEV>(p), nullptr);
    EXPECT_EQ(chip_.status_polls(), polls);
    p->flSync = 0;
    p->bEnabled = 0;  // switched away: nothing to wait for, and no endless spin
    DrvSynchronize(reinterpret_cast<DHPDEV>(p), nullptr);
    EXPECT_EQ(chip_.status_polls(), polls);
    p->bEnabled = 1;
    p->pShared->ajSwitch[SW_SYNC] = 1;  // command-buffer mode: no drain, still the idle wait
    // The idle wait resets this count, so the zero below shows that it still ran.
    p->ulFifoUsed = 7;
    DrvSynchronize(reinterpret_cast<DHPDEV>(p), nullptr);
    EXPECT_EQ(p->ulFifoUsed, 0u);
}

TEST_F(Fifo, CommandBufferRequestsAreClearedUnlessHeld) {
    PDEV* p = pdev();
    SHAREDBLOCK* s = p->pShared;
    for (BYTE& j : s->ajSwitch) j = 1;
    // While bit 0 is set, no request is cleared. Without it 0x6 loses 0x2 and becomes 0x4, and the
    // switches stay on until the last request is gone.
    s->flCmdRequests = 0x7;
    vClearCmdBufferRequests(p, 0x2);
    EXPECT_EQ(s->flCmdRequests, 0x7u);  // bit 0 holds them
    s->flCmdRequests = 0x6;
    vClearCmdBufferRequests(p, 0x2);
    EXPECT_EQ(s->flCmdRequests, 0x4u);
    EXPECT_EQ(s->ajSwitch[0], 1);
    vClearCmdBufferRequests(p, 0x4);
    for (BYTE j : s->ajSwitch) EXPECT_EQ(j, 0);
    EXPECT_FALSE(bFillCmdBufferMode(p) || bTextCmdBufferMode(p) || bSyncCmdBufferMode(p));
    s->ajSwitch[SW_TEXT] = 1;
    EXPECT_TRUE(bTextCmdBufferMode(p));
}

TEST_F(Fifo, IndexedRegistersAndTheRetraceBit) {
    PDEV* p = pdev();
    vWriteCrtc(p, 0x42, 0x5A);
    EXPECT_EQ(chip_.crtc(0x42), 0x5A);
    EXPECT_EQ(jReadCrtc(p, 0x42), 0x5A);
    vWriteSeq(p, 0x13, 0xA5);
    EXPECT_EQ(jReadSeq(p, 0x13), 0xA5);
    chip_.stop_display(true);
    EXPECT_TRUE(bInVerticalRetrace(p));
    chip_.stop_display(false);
    EXPECT_FALSE(bInVerticalRetrace(p));
}

TEST_F(Fifo, EngineLoadsAndTagsAreWordsOfTheirOwn) {
    PDEV* p = pdev();
    vDdAssertMode(p, FALSE);
    ASSERT_EQ(chip_.commands().size(), 1u);
    // The command is a tag word followed by its data. The low byte of the tag is the register,
    // 0xBB, and the zero after it is what the register then holds.
    EXPECT_EQ(chip_.commands()[0].words, (std::vector<uint32_t>{0x960100BB, 0}));
    EXPECT_EQ(chip_.engine_register(0xBB), 0u);
}

}  // namespace
}  // namespace fenwyr::testing
