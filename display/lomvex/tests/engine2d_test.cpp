// The 2D engine's queue credit, idle wait and CPU-blit ring against the model's status word, and
// every wait ending on the virtual clock when the engine never answers.
#include "fixture.h"

namespace lomvex::testing {
namespace {

constexpr uint32_t kIdle = 0xE0000000;

class Engine : public PixelFixture {
protected:
    void SetUp() override {
        PixelFixture::SetUp();
        begin(1024, 768, 32);
    }
};

TEST_F(Engine, QueueCreditSparesStatusReadsUntilItFallsShort) {
    PDEV* p = pdev();
    p->ulQueueFree = 100;
    uint32_t reads = engine().status_reads();
    vQueueReserve(p, 9);
    EXPECT_EQ(engine().status_reads(), reads);
    EXPECT_EQ(p->ulQueueFree, 91u);
    engine().script_status({50 | kIdle, 100 | kIdle, 112 | kIdle});
    vQueueReserve(p, 80);
    EXPECT_EQ(engine().status_reads(), reads + 3);
    EXPECT_EQ(p->ulQueueFree, 32u);
    EXPECT_TRUE(bQueueHasRoom(p, 0x7FFF));
    engine().set_free_entries(10);
    EXPECT_FALSE(bQueueHasRoom(p, 11));
}

TEST_F(Engine, IdleWaitNeedsTwoIdleReads) {
    engine().script_status({0x100, 0x100 | kIdle, 0x100 | 0xC0000000, kIdle | 5, kIdle});
    uint32_t reads = engine().status_reads();
    DrvSynchronize(device_->dhpdev(), nullptr);
    EXPECT_EQ(engine().status_reads(), reads + 4);
}

TEST_F(Engine, EveryWaitEndsWhenTheEngineHangs) {
    PDEV* p = pdev();
    engine().set_idle(false);
    engine().set_free_entries(0);
    engine().set_slots_in_use(31);
    plat::nt::clear_debug_output();
    vWaitEngineIdle(p);
    p->ulQueueFree = 0;
    vQueueReserve(p, 8);
    p->pGlobal->ulFreeBltSlots = 0;
    BYTE* slot = pjNextBltSlot(p);
    EXPECT_EQ(slot, p->pjBltBuffer + p->iBltSlot * 0x2000);
    EXPECT_EQ(p->pGlobal->ulFreeBltSlots, 0u);
    std::string out = printed();
    EXPECT_NE(out.find("2D engine hung: not idle"), std::string::npos);
    EXPECT_NE(out.find("2D engine hung: no command-queue room"), std::string::npos);
    EXPECT_NE(out.find("2D engine hung: no CPU-blit slot"), std::string::npos);
}

TEST_F(Engine, RingSlotsAreCountedThroughTheSharedBlock) {
    PDEV* p = pdev();
    // After a mode set the count is 0: the first upload reads how many slots are in use.
    EXPECT_EQ(p->pGlobal->ulFreeBltSlots, 0u);
    engine().script_status({kIdle | 31u << 24, kIdle | 31u << 24, kIdle | 5u << 24});
    uint32_t reads = engine().status_reads();
    ULONG before = p->iBltSlot;
    pjNextBltSlot(p);
    EXPECT_EQ(engine().status_reads(), reads + 3);
    EXPECT_EQ(p->pGlobal->ulFreeBltSlots, 25u);
    EXPECT_EQ(p->iBltSlot, (before + 1) & 31);
}

TEST_F(Engine, SlotPitchAndRowsPerSlot) {
    struct Case {
        LONG cx, cy;
        size_t ops;
        uint32_t pitch;
    } cases[] = {{1, 600, 2, 16}, {2000, 3, 3, 8000}, {100, 20, 1, 400}};
    for (const Case& c : cases) {
        plat::gdi::Bitmap src(c.cx, c.cy, BMF_32BPP);
        engine().clear_ops();
        POINTL pt = {0, 0};
        RECTL r = {0, 0, c.cx, c.cy};
        ASSERT_TRUE(DrvCopyBits(screen(), src.so(), nullptr, nullptr, &r, &pt));
        ASSERT_EQ(engine().ops().size(), c.ops) << c.cx;
        EXPECT_EQ(engine().ops()[0].src_pitch & 0xFFFF, c.pitch);
        EXPECT_EQ(engine().ops()[0].command, 0x3CC10u);
    }
}

}  // namespace
}  // namespace lomvex::testing
