// The interrupt decision at discovery and the interrupt routine as the board raises its line: soft
// traps carrying out the display driver's records, the DMA continuation and its hold-back, the
// retrace tasks, the second CRTC's line interrupt and the video input.
#include <gtest/gtest.h>

#include <cstring>

#include "hollin/miniport/src/dx.h"
#include "hollin/miniport/src/hooks.h"
#include "hollin/miniport/src/interrupt.h"
#include "hollin/miniport/src/otherstate.h"
#include "plat/videoport_dx.h"
#include "port.h"

using namespace zantest;

namespace {

constexpr ULONG kDmaStateAt = 2048;  // where the tests keep the DMA state record in the common block

std::vector<std::pair<ULONG, ULONG>> g_events;  // (mask, status)
VOID on_event(ULONG status, ULONG mask, PVOID, PVOID) { g_events.push_back({mask, status}); }

class ZanInterrupt : public PortTest {
protected:
    void SetUp() override {
        start();
        g_events.clear();
        ASSERT_EQ(ext()->ucInterruptUsable, 1);
        ASSERT_TRUE(plat::videoport::interrupt_enabled(0));
        auto at = reinterpret_cast<ULONG_PTR>(common()) + kDmaStateAt;
        word(ZAN_CBD_DMA_STATE) = static_cast<ULONG>(at);
        dma(ZAN_DMA_END) = 0;  // no fetch runs
    }
    PUCHAR common() { return static_cast<PUCHAR>(ext()->pCommonBoardData); }
    ULONG& word(ULONG offset) { return *reinterpret_cast<ULONG*>(common() + offset); }
    ULONG& dma(ULONG offset) { return word(kDmaStateAt + offset); }
    PUCHAR trap_block() { return static_cast<PUCHAR>(ZanOtherState(ext())->pSoftTrapData); }
    // A soft-trap record at `offset` of the block: kind, DMA address, words from byte 16.
    void record(ULONG offset, ULONG kind, ULONG address, std::initializer_list<ULONG> words) {
        PUCHAR r = trap_block() + offset;
        memset(r, 0, ZAN_SOFT_TRAP_RECORD_SIZE);
        memcpy(r, &kind, 2);
        memcpy(r + 4, &address, 4);
        ULONG i = 0;
        for (ULONG w : words) memcpy(r + 16 + 4 * i++, &w, 4);
    }
    bool done(ULONG offset) { return trap_block()[offset + 2] & 1; }
    ULONG reg(ULONG offset) { return board().regs().peek(offset); }
    ULONG display_start() {
        return board().crtc(0x0D) | board().crtc(0x0C) << 8 | (board().crtcext(0) & 0xF) << 16;
    }
    unsigned claimed() { return sim::bus().irq(11).claimed(); }
    void arm_retrace() {
        board().regs().write(0x1FD4, 0x11, 1);
        board().regs().write(0x1FD5, 0x10, 1);
    }
};

TEST_F(ZanInterrupt, DiscoveryUsesOnlyTheChipsOwnLine) {
    struct Case {
        const char* what;
        ULONG chip, line_byte, level, vector;
        BOOLEAN used;
    } const cases[] = {
        {"the chip's line", 0x7B3E, 11, 11, 11, TRUE},
        {"another vector", 0x7B3E, 11, 11, 10, FALSE},
        {"no level nor vector", 0x7B3E, 0, 0, 0, FALSE},
        {"no line routed", 0x7B3E, 255, 11, 255, FALSE},
        {"the chip without interrupt", 0x7B03, 11, 11, 11, FALSE},
    };
    PZAN_DEVICE_EXTENSION x = ext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x->ulPciDeviceId = c.chip;
        x->pBoard->ulIntCtrlReg = 0x100 | c.line_byte;
        VIDEO_PORT_CONFIG_INFO config{};
        config.BusInterruptLevel = c.level;
        config.BusInterruptVector = c.vector;
        board().regs().write(0x1FD4, 0x18, 1);
        board().regs().write(0x1FD5, 0x55, 1);
        EXPECT_EQ(ZanSetupInterrupt(&config, x), c.used);
        EXPECT_EQ(config.InterruptShareable, c.used);
        EXPECT_EQ(config.BusInterruptLevel, c.used ? c.level : 0u);
        EXPECT_EQ(config.BusInterruptVector, c.used ? c.vector : 0u);
        EXPECT_EQ(board().crtc(0x18), c.used ? 0 : 0x55) << "line compare 0";
    }
}

TEST_F(ZanInterrupt, FlipRecordsSetTheDisplayStartAndContinueTheDma) {
    record(64, 1, 0x123400, {1, 0x54321});
    board().raise_soft_trap(64);
    EXPECT_EQ(claimed(), 1u);
    EXPECT_EQ(display_start(), 0x54321u);
    EXPECT_TRUE(done(64));
    EXPECT_EQ(reg(0x1E58), 0x123400u);
    EXPECT_EQ(dma(ZAN_DMA_NEXT), 0x123400u);
    EXPECT_EQ(reg(0x1E14) & 1, 0u) << "acknowledged";
    // Without "now", and no deferral asked for: the start stays.
    record(128, 1, 0x200000, {0, 0x11111});
    board().raise_soft_trap(128);
    EXPECT_EQ(display_start(), 0x54321u);
    EXPECT_EQ(word(ZAN_CBD_START_FLAGS), 0u);
    // Deferred to the retrace: kept pending, applied after the start period.
    word(ZAN_CBD_START_FLAGS) = 2;
    word(ZAN_CBD_START_PERIOD) = 2;
    record(192, 1, 0x300000, {0, 0x22222});
    board().raise_soft_trap(192);
    EXPECT_EQ(word(ZAN_CBD_START_FLAGS), 1u);
    EXPECT_EQ(word(ZAN_CBD_PENDING_START), 0x22222u);
    arm_retrace();
    board().raise_retrace();
    EXPECT_EQ(display_start(), 0x54321u) << "one retrace of two";
    arm_retrace();
    board().raise_retrace();
    EXPECT_EQ(display_start(), 0x22222u);
    EXPECT_EQ(word(ZAN_CBD_START_FLAGS), 0u);
    EXPECT_EQ(word(ZAN_CBD_VSYNC_COUNT), 2u);
    EXPECT_EQ(ZanOtherState(ext())->ulInterruptCount, 5u);
    EXPECT_EQ(board().crtc(0x11) & 0x30, 0x10) << "retrace acknowledged and armed again";
    EXPECT_EQ(reg(0x1E14) & 0x10, 0u);
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(ZanInterrupt, ASynchronisationRecordHoldsTheDmaUntilThePendingStartIsShown) {
    word(ZAN_CBD_START_FLAGS) = 1;
    word(ZAN_CBD_PENDING_START) = 0x4000;
    record(0, 3, 0x777000, {});
    board().raise_soft_trap(0);
    EXPECT_TRUE(done(0));
    EXPECT_NE(reg(0x1E58), 0x777000u) << "held back";
    EXPECT_TRUE(reg(0x1E14) & 0x40000000u);
    EXPECT_EQ(word(ZAN_CBD_DEFERRED_DMA), 0x777000u);
    arm_retrace();
    board().raise_retrace();
    EXPECT_EQ(display_start(), 0x4000u);
    EXPECT_EQ(reg(0x1E58), 0x777000u) << "resumed at the retrace";
    EXPECT_FALSE(reg(0x1E14) & 0x40000000u);
    // Nothing pending: the DMA goes on at once.
    record(0, 3, 0x888000, {});
    board().raise_soft_trap(0);
    EXPECT_EQ(reg(0x1E58), 0x888000u);
}

TEST_F(ZanInterrupt, TheDmaContinuationBacksOffWhileTheDisplayDriverHoldsTheEngine) {
    dma(ZAN_DMA_FLAGS) = 0x24;  // lock in use, continuations outstanding
    dma(ZAN_DMA_LOCK) = 1;
    dma(ZAN_DMA_PENDING) = 1;
    record(0, 0, 0x5000, {});
    board().raise_soft_trap(0);
    EXPECT_EQ(dma(ZAN_DMA_NEXT), 0x5000u);
    EXPECT_NE(reg(0x1E58), 0x5000u);
    EXPECT_EQ(dma(ZAN_DMA_PENDING), 1u);
    dma(ZAN_DMA_LOCK) = 0;
    board().raise_soft_trap(0);
    EXPECT_EQ(reg(0x1E58), 0x5000u);
    EXPECT_EQ(dma(ZAN_DMA_PENDING), 0u);
    EXPECT_EQ(dma(ZAN_DMA_FLAGS), 0x4u) << "no continuation outstanding";
    EXPECT_EQ(dma(ZAN_DMA_LOCK), 0u) << "released";
}

TEST_F(ZanInterrupt, RecordsAndStatePointersOutsideTheSharedBlocksAreNotUsed) {
    // A record pointer past the block's end is only acknowledged.
    board().raise_soft_trap(4096 - ZAN_SOFT_TRAP_RECORD_SIZE + 4);
    EXPECT_EQ(claimed(), 1u);
    EXPECT_EQ(reg(0x1E14) & 1, 0u);
    // A DMA state record named outside both blocks: the record runs, no DMA is continued.
    ULONG elsewhere = 0;
    word(ZAN_CBD_DMA_STATE) = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(&elsewhere));
    record(0, 1, 0x9000, {1, 0x100});
    board().raise_soft_trap(0);
    EXPECT_TRUE(done(0));
    EXPECT_EQ(display_start(), 0x100u);
    EXPECT_NE(reg(0x1E58), 0x9000u);
    EXPECT_EQ(elsewhere, 0u);
    word(ZAN_CBD_DMA_STATE) = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(common()) + 4096 - 8);
    board().raise_soft_trap(0);
    EXPECT_NE(reg(0x1E58), 0x9000u) << "a record running past the block";
}

TEST_F(ZanInterrupt, ScalerAndNotificationRecords) {
    board().regs().poke(0x3DC0, 5 << 16);  // the scaler's line is not the current one
    record(0, 4, 0, {2, 0xC0DE, 0x1000, 0x2000, 0x3000});
    board().raise_soft_trap(0);
    EXPECT_EQ(reg(0x3D20), 0xC0DEu);
    EXPECT_EQ(reg(0x3D08), 0x1000u);
    EXPECT_EQ(reg(0x3D18), 0u) << "this chip has no second origins";
    ext()->ulPciDeviceId = 0x7B47;
    record(0, 4, 0, {7, 0xC0DF, 0x1000, 0x2000, 0x3000});
    board().raise_soft_trap(0);
    EXPECT_EQ(reg(0x3D20), 0xC0DFu);
    record(0, 4, 0, {1, 0xC0E0, 0x1100, 0x2100, 0x3100});
    board().raise_soft_trap(0);
    EXPECT_EQ(reg(0x3D04), 0x1100u);
    EXPECT_EQ(reg(0x3D14), 0x2100u);
    EXPECT_EQ(reg(0x3D64), 0x3100u);

    static std::vector<std::pair<PVOID, ULONG>> notified;
    notified.clear();
    ZAN_NOTIFY_INTERFACE n{};
    ASSERT_EQ(plat::videoport::query_interface(0, ZAN_GUID_NOTIFY, sizeof n, 1, &n), NO_ERROR);
    auto callback = [](PVOID context, ULONG value) { notified.push_back({context, value}); };
    record(0, 6, 0, {0xABCD});
    board().raise_soft_trap(0);
    EXPECT_TRUE(notified.empty()) << "nothing registered";
    int context = 0;
    ASSERT_EQ(n.Register(n.Header.Context, callback, &context), 0u);
    board().raise_soft_trap(0);
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified[0], (std::pair<PVOID, ULONG>{&context, 0xABCD}));
}

TEST_F(ZanInterrupt, OneSourcePerCallTheLineInterruptFirst) {
    ZAN_HOOK_REQUEST r{0x100, on_event, nullptr, nullptr};
    ASSERT_EQ(vHookInterrupt(ext(), ZAN_HOOK_REGISTER, &r), 0u);
    ASSERT_EQ(vHookInterrupt(ext(), ZAN_HOOK_ENABLE, &r), 0u);
    record(0, 1, 0x6000, {1, 0x300});
    // Both raised while the interrupt is held: one delivery serves the line interrupt only.
    VideoPortSynchronizeExecution(
        ext(), VpHighPriority,
        [](PVOID b) -> BOOLEAN {
            static_cast<sim::hollin::Board*>(b)->raise_soft_trap(0);
            static_cast<sim::hollin::Board*>(b)->raise_line_interrupt();
            return TRUE;
        },
        &board());
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].first, 0x100u);
    EXPECT_EQ(board().regs().read(0x1E14, 4) & 0x201, 0x1u) << "the line interrupt cleared, the trap pending";
    EXPECT_NE(display_start(), 0x300u);
    EXPECT_TRUE(plat::videoport::interrupt(0));
    EXPECT_EQ(display_start(), 0x300u);
    EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(ZanInterrupt, VideoInputEventsAndTheGoneAdapter) {
    ZAN_HOOK_REQUEST r{0x10000, on_event, nullptr, nullptr};
    ASSERT_EQ(vHookInterrupt(ext(), ZAN_HOOK_REGISTER, &r), 0u);
    ASSERT_EQ(vHookInterrupt(ext(), ZAN_HOOK_ENABLE, &r), 0u);
    board().raise_video_input(1, 1);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0], (std::pair<ULONG, ULONG>{0x10000, 0x101}));
    EXPECT_EQ(reg(0x3E30) & 0xF, 0u) << "cleared";
    EXPECT_EQ(claimed(), 1u);
    // A removed adapter reads all ones: nothing is claimed.
    board().regs().script_reads(0x3E30, {0xFFFFFFFF});
    EXPECT_FALSE(plat::videoport::interrupt(0));
    board().regs().script_reads(0x1E14, {0xFFFFFFFF});
    EXPECT_FALSE(plat::videoport::interrupt(0));
    EXPECT_FALSE(plat::videoport::interrupt(0)) << "nothing pending";
}

TEST_F(ZanInterrupt, SecondCrtcFlipsBoundToAField) {
    // A flip bound to the even field (bit 16): written while the even field shows, complete once
    // the odd one does.
    word(ZAN_CBD_FLIP_MODE) = 1;
    board().set_crtc2_line_stuck(true);
    board().set_crtc2_line(0);
    board().regs().poke(0x3C48, 0);  // even field
    record(0, 2, 0, {0x10003, 0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 400});
    board().raise_soft_trap(0);
    EXPECT_EQ(reg(0x3C28), 0xAAu);
    EXPECT_EQ(reg(0x3C2C), 0xBBu);
    EXPECT_EQ(reg(0x3C30), 0u) << "not in the mask";
    EXPECT_EQ(word(ZAN_CBD_FLIP_FLAGS) & 1, 1u);
    board().regs().write(0x1E1C, 0x200, 4);
    board().raise_line_interrupt();
    EXPECT_EQ(word(ZAN_CBD_FLIP_FLAGS) & 1, 1u) << "still the even field";
    board().regs().poke(0x3C48, 0x1000000);
    board().raise_line_interrupt();
    EXPECT_EQ(word(ZAN_CBD_FLIP_FLAGS) & 1, 0u);
    // At the target line the write lands in the next field: an odd-field flip (bit 17) is written
    // although the even field still shows.
    board().regs().poke(0x3C28, 0);
    board().regs().poke(0x3C48, 0);
    board().set_crtc2_line(400);
    record(0, 2, 0, {0x20001, 0xCC, 0, 0, 0, 0, 0, 0, 0, 400});
    board().raise_soft_trap(0);
    EXPECT_EQ(reg(0x3C28), 0xCCu);
}

TEST_F(ZanInterrupt, TimedFlipsCompleteAfterTheirPeriodAndReleaseTheHeldDma) {
    word(ZAN_CBD_FLIP_MODE) = 2;
    word(ZAN_CBD_COMPLETION_PERIOD) = 2;
    word(ZAN_CBD_FLIP_FLAGS) = 2;  // armed
    word(ZAN_CBD_FLIP_REGS) = 0x1;
    word(ZAN_CBD_FLIP_VALUES) = 0x77;
    word(ZAN_CBD_FLIP_TARGET_LINE) = 600;  // beyond the counter: never "in the flip's frame"
    record(0, 1, 0x4000, {0, 0});
    board().raise_soft_trap(0);
    EXPECT_EQ(reg(0x3C28), 0x77u);
    EXPECT_EQ(word(ZAN_CBD_FLIP_FLAGS), 1u);
    record(0, 3, 0xA000, {});
    board().raise_soft_trap(0);
    EXPECT_NE(reg(0x1E58), 0xA000u) << "held for the flip";
    board().regs().write(0x1E1C, 0x200, 4);
    board().raise_line_interrupt();
    EXPECT_EQ(word(ZAN_CBD_FLIP_FLAGS), 1u) << "one check period of two";
    board().raise_line_interrupt();
    EXPECT_EQ(word(ZAN_CBD_FLIP_FLAGS), 0u);
    EXPECT_EQ(reg(0x1E58), 0xA000u);
}

}  // namespace
