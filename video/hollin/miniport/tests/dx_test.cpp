// The DirectX kernel services as the DirectX kernel uses them (interrupt callback, field queries,
// transfers of captured lines into a caller's pages), the two video-port-extension interfaces and
// the notification interface.
#include <gtest/gtest.h>

#include <cstring>

#include "hollin/miniport/src/dx.h"
#include "hollin/miniport/src/interrupt.h"
#include "hollin/miniport/src/otherstate.h"
#include "nt/mm.h"
#include "plat/videoport_dx.h"
#include "port.h"
#include "sim/hollin/fen_board.h"
#include "hollin/miniport/src/buffers.h"

using namespace zantest;
using plat::videoport::DxKernel;

namespace {

// One refusal code serves both halves of these tests: interface queries, which return a signed
// VP_STATUS, and service calls, which return a DWORD. It doesn't fit a signed long, so the table
// of statuses below has to cast it explicitly.
constexpr DWORD kDxError = 0x80004001;
// A surface line takes 1408 bytes (352 dwords) in video memory, and a halved line takes 704 bytes
// (176 dwords) in the destination. Source offsets therefore step by kPitch and destination offsets
// by kLine.
constexpr ULONG kLine = 704, kPitch = 1408;

VP_STATUS query(const GUID& g, USHORT size, USHORT version, void* iface) {
    return plat::videoport::query_interface(0, g, size, version, iface);
}

// Starts the default board for each test. Derived fixtures override SetUp when the board has to be
// prepared or chosen differently.
class ZanDx : public PortTest {
protected:
    void SetUp() override { start(); }
    // The video memory as the display driver maps it; surfaces live there.
    PUCHAR video_memory() {
        // The mapping is requested once per start; later calls reuse the pointer kept in the
        // extension.
        if (!ext()->pVideoMemoryMapping) {
            VIDEO_MEMORY none{nullptr};
            // This is EXPECT and not ASSERT because gtest's fatal assertions only compile in
            // functions returning void.
            EXPECT_EQ(request(IOCTL_VIDEO_MAP_VIDEO_MEMORY, &none, 4, 16).status, NO_ERROR);
        }
        return static_cast<PUCHAR>(ext()->pVideoMemoryMapping);
    }
    // A surface of `lines` lines at `offset` of video memory, each dword its line and position.
    DDSURFACEDATA surface(ULONG offset, ULONG lines) {
        PUCHAR at = video_memory() + offset;
        for (ULONG l = 0; l < lines; ++l)
            for (ULONG w = 0; w < kPitch / 4; ++w) {
                ULONG v = l << 16 | w;
                memcpy(at + l * kPitch + 4 * w, &v, 4);
            }
        DDSURFACEDATA s{};
        // The services take the surface by its mapped system address, not by its offset in video
        // memory.
        s.fpLockPtr = reinterpret_cast<ULONG_PTR>(at);
        s.dwWidth = kLine;
        s.dwHeight = lines;
        s.lPitch = kPitch;
        return s;
    }
    void video_field(unsigned field) {
        // Sets the field source's enable bit by hand, so the input can interrupt whether or not a
        // hook has enabled it. Tests can then tell a silent callback from a silent source.
        board().regs().poke(0x3E38, 1);
        board().raise_video_input(1, field);
    }
    // Takes a byte offset, not an index, and returns a reference, so tests can both read the
    // engine lock and take it in the display driver's place.
    LONG& common_word(ULONG offset) { return *reinterpret_cast<LONG*>(static_cast<PUCHAR>(ext()->pCommonBoardData) + offset); }
};

// A destination of `count` bytes in a buffer with room behind it that must stay untouched.
struct Destination {
    // The list describes only `count` bytes although the vector is 4096 bytes longer, so a copy
    // that ignores the list's length lands in the 0xEE tail, where it can be seen.
    explicit Destination(ULONG count) : bytes(count + 4096, 0xEE), mdl(IoAllocateMdl(bytes.data(), count, FALSE, FALSE, nullptr)) {}
    ~Destination() { IoFreeMdl(mdl); }
    ULONG word(ULONG line, ULONG w) const {
        ULONG v;
        memcpy(&v, bytes.data() + line * kLine + 4 * w, 4);
        return v;
    }
    bool tail_untouched(ULONG from) const {
        for (size_t i = from; i < bytes.size(); ++i)
            if (bytes[i] != 0xEE) return false;
        return true;
    }
    // Must stay declared before `mdl`: members are initialised in declaration order, and the list
    // is built from this vector's storage. The vector must not be resized afterwards, or the list
    // would describe freed memory.
    std::vector<UCHAR> bytes;
    PMDL mdl;
};

// Each interface is given out only for its exact size and version. Shorter, longer and differently
// versioned requests are refused, and a refusal must leave the caller's record as it was.
TEST_F(ZanDx, InterfacesByGuidSizeAndVersion) {
    struct Case {
        const char* what;
        const GUID* guid;
        USHORT size, version;
        VP_STATUS status;
    } const cases[] = {
        {"services", &GUID_DxApi, 68, 1, NO_ERROR},
        {"services short", &GUID_DxApi, 64, 1, static_cast<VP_STATUS>(kDxError)},
        {"services v2", &GUID_DxApi, 68, 2, static_cast<VP_STATUS>(kDxError)},
        {"extensions 1", &ZAN_GUID_VPE1, 24, 1, NO_ERROR},
        {"extensions 1 as v2", &ZAN_GUID_VPE1, 24, 2, static_cast<VP_STATUS>(kDxError)},
        {"extensions 2", &ZAN_GUID_VPE2, 24, 2, NO_ERROR},
        {"extensions 2 as v1", &ZAN_GUID_VPE2, 24, 1, static_cast<VP_STATUS>(kDxError)},
        {"extensions 2 long", &ZAN_GUID_VPE2, 28, 2, static_cast<VP_STATUS>(kDxError)},
        {"notification", &ZAN_GUID_NOTIFY, 24, 1, NO_ERROR},
        {"notification short", &ZAN_GUID_NOTIFY, 20, 1, static_cast<VP_STATUS>(kDxError)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Holds the largest record that is granted, the 68-byte services. It starts zeroed so that
        // a Context nobody wrote reads as null.
        UCHAR record[68] = {};
        EXPECT_EQ(query(*c.guid, c.size, c.version, record), c.status);
        INTERFACE header;
        memcpy(&header, record, sizeof header);
        if (c.status == NO_ERROR) EXPECT_EQ(header.Context, ext());
        else EXPECT_EQ(header.Context, nullptr) << "nothing filled";
    }
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(ZanDx, FieldAndSurfaceQueries) {
    DxKernel dx(0);
    ASSERT_TRUE(dx.available());
    DDGETIRQINFO irq{};
    EXPECT_EQ(dx.get_irq_info(irq), 0u);
    EXPECT_EQ(irq.dwFlags, DWORD(IRQINFO_HANDLED));
    DDSURFACEDATA s{};
    // A made-up address will do because lock only hands it back, as checked below; no memory is
    // read through it.
    s.fpLockPtr = 0x1234;
    // Starts as TRUE so that the FALSE expected below proves the service wrote the field.
    DDSETSTATEOUTINFO state{TRUE, 0, 0};
    EXPECT_EQ(dx.set_state(&s, nullptr, state), 0u);
    EXPECT_FALSE(state.bSoftwareAutoflip);
    EXPECT_EQ(dx.set_state(nullptr, nullptr, state), kDxError);
    DDLOCKOUTINFO lock{};
    EXPECT_EQ(dx.lock(nullptr, lock), kDxError);
    EXPECT_EQ(dx.lock(&s, lock), 0u);
    EXPECT_EQ(lock.dwSurfacePtr, 0x1234u);
    // Unlike set_state and lock, these four calls succeed without a surface or a port.
    EXPECT_EQ(dx.skip_next_field(nullptr, 0), 0u);
    EXPECT_EQ(dx.bob_next_field(nullptr), 0u);
    EXPECT_EQ(dx.flip_overlay(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(dx.flip_video_port(nullptr, nullptr, nullptr, 0), 0u);
    DDVIDEOPORTDATA port{};
    for (ULONG status : {0x0u, 0x100u}) {
        SCOPED_TRACE(status);
        board().regs().poke(0x3E30, status);
        // Bit 0x100 of the status register tells the fields apart: with the bit clear the polarity
        // and the current index are 1, with it set they are 0. The previous index is always the
        // other one, so status 0 gives current 1 and previous 0.
        DWORD even = status ? 0 : 1;
        // The 7 is neither possible answer, so a field left unwritten fails the comparison.
        DDPOLARITYOUTINFO p{7};
        EXPECT_EQ(dx.polarity(&port, p), 0u);
        EXPECT_EQ(p.bPolarity, even);
        DDGETAUTOFLIPOUTINFO current{7, 7}, previous{7, 7};
        EXPECT_EQ(dx.current_autoflip(&port, current), 0u);
        EXPECT_EQ(current.dwSurfaceIndex, even);
        EXPECT_EQ(current.dwVBISurfaceIndex, even);
        EXPECT_EQ(dx.previous_autoflip(&port, previous), 0u);
        EXPECT_EQ(previous.dwSurfaceIndex, 1 - even);
    }
    DDGETAUTOFLIPOUTINFO out{};
    // Goes through the raw entry points to pass null blocks: a missing input and a missing output
    // are each refused.
    EXPECT_EQ(dx.call("current", dx.api().DxGetCurrentAutoflip, nullptr, &out, sizeof out), kDxError);
    EXPECT_EQ(dx.call("polarity", dx.api().DxGetPolarity, &port, nullptr, 0), kDxError);
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(ZanDx, TheInterruptCallbackAndTransferCompletion) {
    DxKernel dx(0);
    EXPECT_EQ(dx.enable_irq(DDIRQ_DISPLAY_VSYNC), kDxError) << "only the video port's sync";
    ASSERT_EQ(dx.enable_irq(DDIRQ_VPORT0_VSYNC), 0u);
    video_field(0);
    EXPECT_EQ(dx.interrupts(), (std::vector<DWORD>{DDIRQ_VPORT0_VSYNC}));
    // A short transfer is signalled at the next field, a long one at once.
    Destination small(256), large(100 * kLine);
    DDSURFACEDATA s = surface(0x10000, 110);
    // The 9 marks an output that was not written. The first transfer replaces it with 1, and the
    // cancel further down has to leave it alone.
    DDTRANSFEROUTINFO out{9};
    ASSERT_EQ(dx.transfer({&s, 0, 1, 11, 0, small.mdl}, out), 0u);
    EXPECT_EQ(out.dwBufferPolarity, 1u);
    // The bytes arrive exactly as they lie in the surface: this 256-byte transfer is not halved
    // the way the 100-line ones are.
    EXPECT_EQ(memcmp(small.bytes.data(), video_memory() + 0x10000, 256), 0);
    // Still only the field's own callback, although the data has already arrived; the completion
    // of the short transfer is held back.
    EXPECT_EQ(dx.interrupts().size(), 1u);
    ASSERT_EQ(dx.transfer({&s, 0, 100, 12, 0, large.mdl}, out), 0u);
    EXPECT_EQ(dx.interrupts().back(), DWORD(DDIRQ_BUSMASTER));
    video_field(1);
    // The held completion of transfer 11 shares one callback with the field's sync, so the flags
    // are combined and no second call is made.
    EXPECT_EQ(dx.interrupts().back(), DWORD(DDIRQ_BUSMASTER | DDIRQ_VPORT0_VSYNC));
    video_field(0);
    EXPECT_EQ(dx.interrupts().back(), DWORD(DDIRQ_VPORT0_VSYNC)) << "signalled once";
    DDGETTRANSFERSTATUSOUTINFO status{};
    // Each status query takes the oldest id off the queue. Ids come out in the order of the
    // requests, not of their signals, and 0 means the queue is empty.
    for (ULONG_PTR id : {11u, 12u, 0u}) {
        EXPECT_EQ(dx.transfer_status(status), 0u);
        EXPECT_EQ(status.dwTransferID, id);
    }
    // A cancel empties the queue and leaves the output alone; disabling stops the callback.
    ASSERT_EQ(dx.transfer({&s, 0, 1, 13, 0, small.mdl}, out), 0u);
    out.dwBufferPolarity = 9;
    // The cancelling call drops the waiting 13 and does not queue its own 14, so the next status
    // query finds nothing.
    ASSERT_EQ(dx.transfer({&s, 0, 1, 14, DDTRANSFER_CANCEL, small.mdl}, out), 0u);
    EXPECT_EQ(out.dwBufferPolarity, 9u);
    EXPECT_EQ(dx.transfer_status(status), 0u);
    EXPECT_EQ(status.dwTransferID, 0u);
    ASSERT_EQ(dx.enable_irq(0), 0u);
    size_t calls = dx.interrupts().size();
    // This routine does nothing and is registered without being enabled; it only gives event 5 an
    // owner after the DirectX callback has gone.
    ZAN_HOOK_REQUEST r{0x10000, [](ULONG, ULONG, PVOID, PVOID) {}, nullptr, nullptr};
    ASSERT_EQ(vHookInterrupt(ext(), ZAN_HOOK_REGISTER, &r), 0u);  // someone claims the field
    video_field(1);
    EXPECT_EQ(dx.interrupts().size(), calls);
    EXPECT_TRUE(plat::videoport::reports().empty());
}

TEST_F(ZanDx, TheQueueKeepsTheNewestSixteen) {
    DxKernel dx(0);
    Destination d(16);
    DDTRANSFEROUTINFO out{};
    // Null surface and no lines: the id is queued even when there is nothing to copy. The
    // seventeenth id pushes out the oldest, so the first one reported is 2.
    for (ULONG_PTR id = 1; id <= 17; ++id) ASSERT_EQ(dx.transfer({nullptr, 0, 0, id, 0, d.mdl}, out), 0u);
    DDGETTRANSFERSTATUSOUTINFO status{};
    EXPECT_EQ(dx.transfer_status(status), 0u);
    EXPECT_EQ(status.dwTransferID, 2u);
}

TEST_F(ZanDx, LineTransfersHalveEachLineAndStayInTheCallersPages) {
    DxKernel dx(0);
    DDSURFACEDATA s = surface(0x20000, 120);
    DDTRANSFEROUTINFO out{};
    struct Case {
        const char* what;
        ULONG start, end, lines_room;  // the list holds lines_room lines and a half
        ULONG written;
    } const cases[] = {
        {"all asked for", 5, 105, 110, 100},
        {"more than the list holds", 0, 120, 95, 95},
        {"an end before the start", 50, 10, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For 95 lines this is 66880 + 352 bytes. The spare half line shows that only whole lines
        // are written: nothing may change from byte 66880 on.
        ULONG count = c.lines_room * kLine + kLine / 2;
        Destination d(count);
        ASSERT_EQ(dx.transfer({&s, c.start, c.end, 1, 0, d.mdl}, out), 0u);
        for (ULONG l = 0; l < c.written; ++l)
            for (ULONG w : {0u, 1u, 175u}) ASSERT_EQ(d.word(l, w), (c.start + l) << 16 | 2 * w) << l << " " << w;
        // In the first case the list has room for 110 lines but only 100 were asked for, so the
        // other ten must stay untouched. In the last case nothing is written and the check covers
        // the whole buffer.
        EXPECT_TRUE(d.tail_untouched(c.written * kLine));
    }
    EXPECT_EQ(common_word(476), 0) << "the engine lock is released";
    // A surface named outside video memory is not read; the id is still queued.
    DDSURFACEDATA outside = s;
    // The start address is still inside video memory, 704 bytes before its end, but the first
    // 1408-byte line already runs past it. Checking the start alone would not catch this.
    outside.fpLockPtr = reinterpret_cast<ULONG_PTR>(video_memory()) + ext()->ulVideoMemorySize - kLine;
    Destination d(100 * kLine);
    ASSERT_EQ(dx.transfer({&outside, 0, 100, 2, 0, d.mdl}, out), 0u);
    EXPECT_TRUE(d.tail_untouched(0));
    ASSERT_EQ(dx.transfer({&outside, 0, 100, 3, 0, nullptr}, out), 0u) << "no list";
    DDGETTRANSFERSTATUSOUTINFO status{};
    // The three table cases each queued id 1, even the one that copied nothing; 2 and 3 follow
    // from the transfers that were not carried out.
    for (ULONG_PTR id : {1u, 1u, 1u, 2u, 3u}) {
        EXPECT_EQ(dx.transfer_status(status), 0u);
        EXPECT_EQ(status.dwTransferID, id);
    }
}

// A board with video input gets the reserved shadow buffer.
class ZanDxShadow : public ZanDx {
protected:
    // The order matters: start() creates the extension and its board record, and the feature bit
    // must be set before the buffer is asked for.
    void SetUp() override {
        start();
        ext()->pBoard->flFeatures |= 0x20;
        ZanAllocReservedBuffer(ext());
    }
};

TEST_F(ZanDxShadow, WithTheEngineTakenTheShadowIsCopied) {
    DxKernel dx(0);
    PZAN_OTHER_STATE o = ZanOtherState(ext());
    ASSERT_TRUE(o->bReservedAllocated);
    auto* shadow = reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(o->aulReserved[0]));
    for (ULONG i = 0; i < 49 * 4096; ++i) shadow[i] = static_cast<UCHAR>(i * 7);
    common_word(476) = 1;  // the display driver has the engine
    DDSURFACEDATA s = surface(0x20000, 10);
    Destination d(100 * kLine);
    DDTRANSFEROUTINFO out{};
    ASSERT_EQ(dx.transfer({&s, 2, 102, 1, 0, d.mdl}, out), 0u);
    // The source starts at 2 * 1408 = 2816 and 70400 bytes follow in one run, with no dwords
    // skipped, unlike an engine transfer.
    EXPECT_EQ(memcmp(d.bytes.data(), shadow + 2 * kPitch, 100 * kLine), 0);
    EXPECT_EQ(common_word(476), 1) << "still the display driver's";
    // A start line whose lines run past the shadow copies nothing.
    Destination late(100 * kLine);
    ASSERT_EQ(dx.transfer({&s, 100, 200, 1, 0, late.mdl}, out), 0u);
    EXPECT_TRUE(late.tail_untouched(0));
}

// Acquire does not nest: a second call is refused even from the same holder, and one Release frees
// the lock.
TEST_F(ZanDx, TheFirstExtensionIsAPlainLock) {
    ZAN_VPE_INTERFACE v{};
    ASSERT_EQ(query(ZAN_GUID_VPE1, sizeof v, 1, &v), NO_ERROR);
    EXPECT_EQ(v.Acquire(v.Header.Context), 0u);
    EXPECT_EQ(v.Acquire(v.Header.Context), ZAN_VPE_BUSY);
    EXPECT_EQ(v.Release(v.Header.Context), 0u);
    EXPECT_EQ(v.Acquire(v.Header.Context), 0u);
}

TEST_F(ZanDx, NotificationRegistrationAndTheRequestThatRaisesIt) {
    // Static because a lambda without captures, the only kind that converts to a plain function
    // pointer, can still reach it. It outlives the test body, hence the clear() for repeated runs.
    static std::vector<std::pair<PVOID, ULONG>> calls;
    calls.clear();
    auto first = [](PVOID c, ULONG v) { calls.push_back({c, v}); };
    // Adds 1 so that the recorded value shows which routine ran: 41 arrives as 42.
    auto second = [](PVOID c, ULONG v) { calls.push_back({c, v + 1}); };
    ZAN_NOTIFY_INTERFACE n{};
    ASSERT_EQ(query(ZAN_GUID_NOTIFY, sizeof n, 1, &n), NO_ERROR);
    PVOID cx = n.Header.Context;
    int a = 0, b = 0;
    EXPECT_EQ(n.Register(cx, first, &a), 0u);
    // The routine alone decides: registering it again is refused even with another context, and
    // the call below still carries &a.
    EXPECT_EQ(n.Register(cx, first, &b), ZAN_VPE_BUSY);
    ULONG value = 41;
    ASSERT_EQ(request(0x232240, &value, 4).status, NO_ERROR);
    EXPECT_EQ(calls, (std::vector<std::pair<PVOID, ULONG>>{{&a, 41}}));
    EXPECT_EQ(n.Register(cx, second, &b), 0u) << "the newer routine takes its place";
    // The first routine was displaced by the second, so it can't remove its successor's
    // registration.
    EXPECT_EQ(n.Unregister(cx, first), ZAN_NOTIFY_NOT_REGISTERED);
    ASSERT_EQ(request(0x232240, &value, 4).status, NO_ERROR);
    EXPECT_EQ(calls.back(), (std::pair<PVOID, ULONG>{&b, 42}));
    EXPECT_EQ(n.Unregister(cx, second), 0u);
    ASSERT_EQ(request(0x232240, &value, 4).status, NO_ERROR);
    EXPECT_EQ(calls.size(), 2u) << "none registered";
}

// The second extension hands the video input over through the chip layer's custom calls 201/202.
class ZanDxOwner : public ZanDx {
protected:
    // Deliberately starts nothing: each test picks its own board, and the choice decides whether
    // the hand-over can work.
    void SetUp() override {}
    ULONG* owner() { return ext()->pBoard->aulVideoOwner; }
};

TEST_F(ZanDxOwner, TheSecondExtensionTakesTheVideoInput) {
    start({sim::hollin::z510_board()});
    ZAN_VPE_INTERFACE v{};
    ASSERT_EQ(query(ZAN_GUID_VPE2, sizeof v, 2, &v), NO_ERROR);
    PVOID cx = v.Header.Context;
    EXPECT_EQ(v.Release(cx), ZAN_VPE_BUSY) << "not taken";
    ASSERT_EQ(v.Acquire(cx), 0u);
    EXPECT_EQ(owner()[1], 4u);
    // Word 0 is checked together with the owner in word 1, because a successful hand-over writes
    // both.
    EXPECT_EQ(owner()[0], 0x20004u);
    EXPECT_EQ(v.Acquire(cx), ZAN_VPE_BUSY);
    EXPECT_EQ(v.Release(cx), 0u);
    EXPECT_EQ(owner()[1], 0u);
    // Another owner refuses it, and the lock is free again once that owner is gone.
    owner()[1] = 1;
    EXPECT_EQ(v.Acquire(cx), ZAN_VPE_BUSY);
    owner()[1] = 0;
    // Would be busy if the refused Acquire above had kept the lock it took before finding the
    // other owner.
    EXPECT_EQ(v.Acquire(cx), 0u);
}

TEST_F(ZanDxOwner, AFailedHandOverLeavesTheLockUsable) {
    start();  // the Z310 layer has no custom call 201
    ZAN_VPE_INTERFACE v{};
    ASSERT_EQ(query(ZAN_GUID_VPE2, sizeof v, 2, &v), NO_ERROR);
    // The failure of the chip layer comes back as 1, distinct from busy, so a caller can tell a
    // board that can't hand over from one that is in use.
    EXPECT_EQ(v.Acquire(v.Header.Context), 1u);
    EXPECT_EQ(owner()[1], 0u);
    EXPECT_EQ(v.Acquire(v.Header.Context), 1u) << "failed again, not busy";
    // The failed custom call must not leave its error in the board record, where later code would
    // find it.
    EXPECT_EQ(ext()->pBoard->ulStatus, 0u);
}

}  // namespace
