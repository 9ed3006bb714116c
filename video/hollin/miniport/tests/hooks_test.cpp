// Interrupt hooking per event (registration, enables with their hardware sources, the checks that
// change nothing), the grab requests, and the grab callback steering the capture register sets
// and the back-end scaler field by field.
#include <gtest/gtest.h>

#include <cstring>

#include "hollin/miniport/src/grab.h"
#include "hollin/miniport/src/hooks.h"
#include "port.h"

using namespace zantest;

namespace {

// Global because the hook callbacks are plain functions; the fixture clears it before each test.
std::vector<std::pair<int, ULONG>> g_calls;  // (which routine, status)
VOID first_routine(ULONG status, ULONG, PVOID, PVOID) { g_calls.push_back({1, status}); }
VOID second_routine(ULONG status, ULONG, PVOID, PVOID) { g_calls.push_back({2, status}); }

constexpr ULONG kGrabIrq = 0x2321C8, kGrabMode = 0x2321CC, kScalerFlip = 0x2321D0;

class ZanHooks : public PortTest {
protected:
    void SetUp() override {
        start();
        g_calls.clear();
    }
    // Goes straight to the hook service with null contexts. A registration is identified by its
    // routine, so enabling, disabling and unregistering need the same `fn` that was registered.
    ULONG hook(ULONG action, ULONG events, PZAN_HOOK_CALLBACK fn = first_routine) {
        ZAN_HOOK_REQUEST r{events, fn, nullptr, nullptr};
        return vHookInterrupt(ext(), action, &r);
    }
    PZAN_HOOK_STATE hooks() { return ZanHookState(ext()); }
    ULONG reg(ULONG offset) { return board().regs().peek(offset); }
};

// Discovery uses the interrupt only when the port's configuration names the chip's own line.
class ZanNoInterrupt : public PortTest {};

TEST_F(ZanNoInterrupt, NothingIsHookedWithoutAUsableInterrupt) {
    auto c = sim::hollin::z310_board();
    // Has to be changed before start(), since the driver decides while it is discovering the board
    // whether the interrupt can be used.
    c.interrupt_line = 0;  // no interrupt pin wired
    start({c});
    EXPECT_EQ(ext()->ucInterruptUsable, 0);
    EXPECT_FALSE(plat::videoport::interrupt_enabled(0)) << "the port connected no routine";
    ZAN_HOOK_REQUEST r{0x100, first_routine, nullptr, nullptr};
    EXPECT_EQ(vHookInterrupt(ext(), ZAN_HOOK_REGISTER, &r), ZAN_HOOK_NOT_USABLE);
    ULONG on = 1;
    // The grab request is refused as well, because it depends on hooking the same interrupt.
    EXPECT_EQ(request(kGrabIrq, &on, 4).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ZanHookState(ext())->ulHookCount, 0u);
}

// One registration is in place, then each refused request must leave the state as it was. Bit
// 0x100 is event 4 and 0x10000 is event 5, so 0x10100 mixes a bad half with a good one and shows
// that nothing is applied in part.
TEST_F(ZanHooks, RefusedRequestsChangeNothing) {
    ASSERT_EQ(hook(ZAN_HOOK_REGISTER, 0x100), 0u);
    struct Case {
        ULONG action, events;
        ULONG result;
    } const cases[] = {
        {ZAN_HOOK_REGISTER, 0x100000, ZAN_HOOK_NOT_HOOKABLE},  // the retrace
        {ZAN_HOOK_REGISTER, 0x1, ZAN_HOOK_NOT_HOOKABLE},
        {ZAN_HOOK_REGISTER, 0x10100, ZAN_HOOK_FULL},  // event 4 already has this routine
        {ZAN_HOOK_REGISTER, 0, ZAN_HOOK_BAD_REQUEST},
        {ZAN_HOOK_REGISTER, 0x200, ZAN_HOOK_BAD_REQUEST},  // no event of that bit
        {ZAN_HOOK_ENABLE, 0x10100, ZAN_HOOK_NOT_REGISTERED},
        {ZAN_HOOK_DISABLE, 0x10000, ZAN_HOOK_NOT_REGISTERED},
        {ZAN_HOOK_UNREGISTER, 0x20000, ZAN_HOOK_NOT_REGISTERED},
        {0x104, 0x100, ZAN_HOOK_BAD_REQUEST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.action << " " << c.events);
        EXPECT_EQ(hook(c.action, c.events), c.result);
        EXPECT_EQ(hooks()->ulHookCount, 1u);
        // Event 5 was free when 0x10100 was refused because of event 4; a count of 1 here would
        // mean half the request went through.
        EXPECT_EQ(hooks()->HookEvents[5].ulCount, 0u);
        // The enable of 0x10100 names event 4, which is registered, and event 5, which is not.
        // Event 4 must stay disabled.
        EXPECT_EQ(hooks()->HookEvents[4].ulEnabled, 0u);
    }
    hooks()->bVideoInSharing = 0;  // a chip without the video-input sources
    // Uses a routine that is registered nowhere, so the refusal can't come from a duplicate.
    EXPECT_EQ(hook(ZAN_HOOK_REGISTER, 0x10000, second_routine), ZAN_HOOK_BAD_REQUEST);
    EXPECT_TRUE(plat::videoport::reports().empty()) << "the device lock is released on every path";
}

TEST_F(ZanHooks, AnEleventhRegistrationIsRefused) {
    for (ULONG i = 0; i < 10; ++i) {
        // Ten distinct values are made from one function's address. They are only stored and
        // compared, and must never be enabled or called, since all but the first point into the
        // middle of the routine.
        auto fn = reinterpret_cast<PZAN_HOOK_CALLBACK>(reinterpret_cast<ULONG_PTR>(&first_routine) + i);
        ASSERT_EQ(hook(ZAN_HOOK_REGISTER, 0x100, fn), 0u) << i;
    }
    // The limit of ten is per event and gives the same result code as registering a routine twice.
    EXPECT_EQ(hook(ZAN_HOOK_REGISTER, 0x100, second_routine), ZAN_HOOK_FULL);
    EXPECT_EQ(hooks()->HookEvents[4].ulCount, 10u);
}

TEST_F(ZanHooks, OnlyEnabledRoutinesAreCalled) {
    ASSERT_EQ(hook(ZAN_HOOK_REGISTER, 0x100, first_routine), 0u);
    ASSERT_EQ(hook(ZAN_HOOK_REGISTER, 0x100, second_routine), 0u);
    ASSERT_EQ(hook(ZAN_HOOK_ENABLE, 0x100, second_routine), 0u);
    EXPECT_TRUE(reg(0x1E1C) & 0x200) << "the line interrupt is enabled";
    // Returns whether the event was delivered. Only the second routine was enabled, so it alone
    // records the 77.
    EXPECT_TRUE(ZanNotifyHookEvent(ext(), 4, 0x100, 77));
    EXPECT_EQ(g_calls, (std::vector<std::pair<int, ULONG>>{{2, 77}}));
    EXPECT_FALSE(ZanNotifyHookEvent(ext(), 5, 0x10000, 1)) << "nothing registered there";
    // Unregistering the first moves the second down; it stays enabled.
    ASSERT_EQ(hook(ZAN_HOOK_UNREGISTER, 0x100, first_routine), 0u);
    g_calls.clear();
    EXPECT_TRUE(ZanNotifyHookEvent(ext(), 4, 0x100, 5));
    EXPECT_EQ(g_calls, (std::vector<std::pair<int, ULONG>>{{2, 5}}));
}

TEST_F(ZanHooks, VideoInputSourceFollowsItsEnableCount) {
    ASSERT_EQ(hook(ZAN_HOOK_REGISTER, 0x10000, first_routine), 0u);
    // 0x30000 covers events 5 and 6 in one request, which drive bits 0 and 1 of the source
    // register. Event 5 therefore has two enables and event 6 has one.
    ASSERT_EQ(hook(ZAN_HOOK_REGISTER, 0x30000, second_routine), 0u);
    ASSERT_EQ(hook(ZAN_HOOK_ENABLE, 0x10000, first_routine), 0u);
    ASSERT_EQ(hook(ZAN_HOOK_ENABLE, 0x30000, second_routine), 0u);
    EXPECT_EQ(reg(0x3E38), 0x3u);
    ASSERT_EQ(hook(ZAN_HOOK_DISABLE, 0x10000, first_routine), 0u);
    EXPECT_EQ(reg(0x3E38), 0x3u) << "one enable of event 5 is left";
    ASSERT_EQ(hook(ZAN_HOOK_DISABLE, 0x10000, second_routine), 0u);
    // The last enable of event 5 is gone, so bit 0 clears, while bit 1 stays for event 6.
    EXPECT_EQ(reg(0x3E38), 0x2u);
    // Unregistering an enabled routine takes its enable and the source with it.
    ASSERT_EQ(hook(ZAN_HOOK_UNREGISTER, 0x20000, second_routine), 0u);
    EXPECT_EQ(hooks()->HookEvents[6].ulEnabled, 0u);
    EXPECT_EQ(reg(0x3E38), 0x0u);
}

class ZanGrab : public ZanHooks {
protected:
    // Builds a full grab request and returns its status. A shorter `length` tests the size check
    // without changing the contents.
    ULONG grab_mode(ULONG mode, ULONG type, ULONG length = 128) {
        // The request is 128 bytes, or 32 words; the array has one to spare. Word 0 is the mode,
        // word 1 the type, words 2 to 5 and 10 to 13 hold two addresses for each of four buffers,
        // and words 20 to 31 hold the extras.
        ULONG in[33] = {mode, type};
        for (ULONG i = 0; i < 4; ++i) {
            // Gives every buffer a recognisable address: buffer 0 is 0x100000 and buffer 3 is
            // 0x400000, with second addresses of 0x10000 to 0x40000.
            in[2 + i] = 0x100000 * (i + 1);
            in[10 + i] = 0x10000 * (i + 1);
        }
        for (ULONG i = 0; i < 12; ++i) in[20 + i] = 0xE0000 + i;
        return static_cast<ULONG>(request(kGrabMode, in, length).status);
    }
    PZAN_GRAB_STATE grab() { return ZanGrabState(ext()); }
    // Calls the grab routine directly with the field's parity in status bit 0x100, so no interrupt
    // has to be raised. 0 is the even field and 1 the odd one.
    void field(ULONG parity) { ZanGrabInterruptCallback(parity << 8, 0, ext(), nullptr); }
};

// The grab interrupt has to be hooked before a grab can be turned on, and a running grab refuses
// to be turned on again. In the modes used here the last digit 2 starts a grab and 1 stops it.
TEST_F(ZanGrab, GrabModeNeedsTheHookedInterruptAndValidCodes) {
    plat::nt::clear_debug_output();
    EXPECT_EQ(grab_mode(0x0012, 2), ULONG(ERROR_INVALID_PARAMETER));
    EXPECT_NE(plat::nt::debug_output().find("GRAB ON, IRQ not enable"), std::string::npos);
    // The grab interrupt request takes 1 to hook and 2 to unhook.
    ULONG on = 1, off = 2;
    ASSERT_EQ(request(kGrabIrq, &on, 4).status, NO_ERROR);
    EXPECT_EQ(grab()->bGrabIrqEnabled, 1);
    EXPECT_EQ(reg(0x3E38) & 1, 1u);
    EXPECT_EQ(request(kGrabIrq, &on, 3).status, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(grab_mode(0x0013, 2), ULONG(ERROR_INVALID_PARAMETER)) << "wrong code";
    EXPECT_EQ(grab_mode(0x0012, 5), ULONG(ERROR_INVALID_PARAMETER)) << "wrong type";
    EXPECT_EQ(grab_mode(0x0012, 2, 127), ULONG(ERROR_INVALID_PARAMETER));
    ASSERT_EQ(grab_mode(0x11122, 2), 0u);
    EXPECT_EQ(grab()->bGrabOn, 1);
    EXPECT_EQ(grab()->bGrabFieldSelect, 0);
    EXPECT_EQ(grab()->bGrabAlternate, 1);
    EXPECT_EQ(grab()->bGrabOtherField, 1);
    EXPECT_EQ(grab()->bGrabInvertField, 1u);
    EXPECT_EQ(grab()->dwVINAddr[3], 0x400000u);
    // Extra word 11 is word 31 of the request, the last one inside the 128 bytes, so this also
    // shows that the whole block was copied.
    EXPECT_EQ(grab()->dwGrabExtra[11], 0xE000Bu);
    EXPECT_EQ(grab_mode(0x0012, 2), ULONG(ERROR_INVALID_PARAMETER)) << "already on";
    ASSERT_EQ(grab_mode(0x0001, 2), 0u);
    EXPECT_EQ(grab()->bGrabOn, 0);
    ULONG flip = 1;
    ASSERT_EQ(request(kScalerFlip, &flip, 4).status, NO_ERROR);
    EXPECT_EQ(grab()->bBESFlip, 1u);
    EXPECT_EQ(request(kScalerFlip, &flip, 3).status, ERROR_INVALID_PARAMETER);
    ASSERT_EQ(request(kGrabIrq, &off, 4).status, NO_ERROR);
    EXPECT_EQ(grab()->bGrabIrqEnabled, 0);
    EXPECT_EQ(reg(0x3E38) & 1, 0u);
    EXPECT_EQ(request(kGrabIrq, &off, 4).status, ERROR_INVALID_PARAMETER) << "not hooked any more";
}

TEST_F(ZanGrab, FourBuffersPrimedOnAnEvenFieldWithTheScalerOneFieldBehind) {
    ULONG on = 1, flip = 1;
    ASSERT_EQ(request(kGrabIrq, &on, 4).status, NO_ERROR);
    ASSERT_EQ(request(kScalerFlip, &flip, 4).status, NO_ERROR);
    ASSERT_EQ(grab_mode(0x0022, 2), 0u);
    // Kept so that the test can show the scaler register is left alone until a captured field is
    // ready to be shown.
    ULONG scaler = reg(0x3D20);
    field(1);  // not the start field: nothing
    EXPECT_EQ(grab()->bGrabFirstField, 0);
    field(0);  // primed: set 1 gets buffer 1
    // Priming skips buffer 0: register set 1 gets buffer 1, and 0x3E18 selects that set. The sets
    // then alternate while the buffer number advances by one each field.
    EXPECT_EQ(reg(0x3E14), 0x200000u);
    EXPECT_EQ(reg(0x3E0C), 0x20000u);
    EXPECT_EQ(reg(0x3E18), 1u);
    field(1);  // set 0 continues with buffer 2; the scaler holds one field
    EXPECT_EQ(reg(0x3E10), 0x300000u);
    EXPECT_EQ(reg(0x3E18), 0u);
    EXPECT_EQ(reg(0x3D20), scaler);
    field(0);  // buffer 3 on set 1, the scaler shows buffer 1
    EXPECT_EQ(reg(0x3E14), 0x400000u);
    // Bits 25 and 26 select the buffer the scaler shows. It is 1 while the capture registers have
    // just been given buffer 3, so the buffer on display is not the one being set up.
    EXPECT_EQ((reg(0x3D20) >> 25) & 3, 1u);
    // All four fields count, including the first one, which did nothing else.
    EXPECT_EQ(grab()->ulGrabIrqCount, 4u);
}

TEST_F(ZanGrab, OtherTypesAndTheStoppedGrab) {
    // The tests below set the state directly instead of sending requests, so types and flags can
    // be combined freely and no hook is needed.
    PZAN_GRAB_STATE g = grab();
    // Grab off, or an unknown type: counted, nothing else.
    for (ULONG type : {0u, 5u}) {
        g->bGrabOn = 1;
        g->IvsyncType = type;
        ULONG before = reg(0x3E18);
        field(1);
        EXPECT_EQ(reg(0x3E18), before);
    }
    EXPECT_EQ(g->ulGrabIrqCount, 2u);
    // Single buffer, alternating on odd fields.
    *g = ZAN_GRAB_STATE{};
    g->bGrabOn = 1;
    g->IvsyncType = 1;
    g->bGrabFieldSelect = 1;
    g->bGrabAlternate = 1;
    field(1);
    // The first odd field only primes the grab. After that 0x3E18 flips on each odd field, giving
    // 0, 1, (even field ignored) 1, 0.
    EXPECT_EQ(g->bGrabFirstField, 1);
    EXPECT_EQ(reg(0x3E18), 0u);
    field(1);
    EXPECT_EQ(reg(0x3E18), 1u);
    field(0);
    EXPECT_EQ(reg(0x3E18), 1u) << "an even field does not qualify";
    field(1);
    EXPECT_EQ(reg(0x3E18), 0u);
    // Two fixed buffers from the extra words.
    *g = ZAN_GRAB_STATE{};
    g->bGrabOn = 1;
    g->IvsyncType = 3;
    // A non-zero value that the first field must reset to 0. Words 8 and 10 then go to register
    // set 0, and 9 and 11 to set 1 on the next field.
    g->dwGrabExtra[7] = 9;
    g->dwGrabExtra[8] = 0x111;
    g->dwGrabExtra[9] = 0x222;
    g->dwGrabExtra[10] = 0x333;
    g->dwGrabExtra[11] = 0x444;
    field(0);
    EXPECT_EQ(reg(0x3E10), 0x111u);
    EXPECT_EQ(reg(0x3E08), 0x333u);
    EXPECT_EQ(g->dwGrabExtra[7], 0u);
    field(0);
    EXPECT_EQ(reg(0x3E14), 0x222u);
    EXPECT_EQ(reg(0x3E0C), 0x444u);
    EXPECT_EQ(reg(0x3E18), 1u);
    // The scaler follows the capture only on layers that set the gating word.
    *g = ZAN_GRAB_STATE{};
    g->bGrabOn = 1;
    g->IvsyncType = 4;
    board().regs().poke(0x3E30, 0x8000);
    ULONG scaler = reg(0x3D20);
    field(0);
    EXPECT_EQ(reg(0x3D20), scaler);
    // With this word at zero the field above left the scaler alone; once it is set, the same field
    // with the same status moves the scaler to buffer 2.
    ext()->pBoard->CrtcClockLimits[0][6] = 1;
    field(0);
    EXPECT_EQ((reg(0x3D20) >> 25) & 3, 2u);
}

}  // namespace
