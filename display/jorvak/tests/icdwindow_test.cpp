// The OpenGL client driver's windows as its process makes them: a pixel format starts tracking a
// window, the engine tells of its region and its end, contexts bind to it, and its buffers, views
// and submissions follow the records this device keeps.
#include "jorvak/ddraw/ddraw.h"
#include "jorvak/memory/heap.h"
#include "jorvak/tests/icd_fixture.h"
#include "video/ioctl.h"

namespace jorvak::testing {
namespace {

// 200 by 200 pixels, with right and bottom exclusive. The rectangle areas below are worked out
// from these corners.
constexpr RECTL kClient = {100, 50, 300, 250};
// HRESULT values that the buffer command answers in its first output dword, where 0 means success.
constexpr uint32_t kInvalidArg = 0x80070057, kOutOfVideoMemory = 0x8876017C;

class IcdWindows : public IcdFixture {
protected:
    // Sums width times height over the record's rectangles, with right and bottom exclusive.
    // Overlapping rectangles would count twice, so the regions passed in must be disjoint.
    size_t rect_area(const ICDWINDOW* w) const {
        size_t a = 0;
        for (ULONG i = 0; i < w->cRects; ++i) a += size_t(w->prcl[i].right - w->prcl[i].left) * (w->prcl[i].bottom - w->prcl[i].top);
        return a;
    }
};

TEST_F(IcdWindows, APixelFormatTracksTheWindowItsRegionAndItsEnd) {
    // The second rectangle starts 100 lines lower than the first, so the visible region is an L:
    // the 40,000 pixels of the client area less a hidden square of 10,000.
    HWND w = open_window(0x100, kClient, {{100, 50, 200, 250}, {200, 150, 300, 250}});
    ICDWINDOW* rec = record(w);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->ppfd->dwFlags, 0x425u);
    const ULONG* sh = pulShared(rec);
    EXPECT_EQ(sh[SH_IN_VIDEO], 1u);
    // A fresh window has no back buffer, so its stride and its back entry start at 0.
    EXPECT_EQ(sh[SH_STRIDE], 0u);
    EXPECT_EQ(sh[SH_BACK], 0u);
    EXPECT_EQ(sh[SH_HEAP_TOTAL], pdev()->cjOffscreenTotal);
    // The block carries the address of the kernel record it belongs to. A later test reads this
    // entry again to show that the block is still in place.
    EXPECT_EQ(sh[SH_IDENTITY], ulAddr(rec));
    EXPECT_EQ(client_state()[CS_WINDOWS], 1u);
    // The region came when the call returned, and blocked submissions until the client re-reads it.
    EXPECT_EQ(client_state()[CS_SUBMIT], SUBMIT_BLOCKED);
    EXPECT_EQ(rec->cRects, 2u);
    // 20,000 + 10,000 = 30,000 pixels. The total catches a wrong corner that the rectangle count
    // alone would miss.
    EXPECT_EQ(rect_area(rec), 100u * 200 + 100 * 100);
    // The one mapping is the window's shared block.
    EXPECT_EQ(mp().client_mappings(), 1u);

    // The same format again is the same window; another one cannot be had.
    EXPECT_TRUE(device_->set_pixel_format(2, w));
    EXPECT_FALSE(device_->set_pixel_format(1, w));
    // Neither the repeated format nor the refused one may count the window again, or its end would
    // not bring the count back to 0.
    EXPECT_EQ(client_state()[CS_WINDOWS], 1u);

    // Opened by hand, as the client does after re-reading the region, so that the block seen next
    // can come from the update alone.
    client_state()[CS_SUBMIT] = SUBMIT_OPEN;
    ASSERT_TRUE(plat::gdi::window_update(w, {0, 0, 40, 30}, {{0, 0, 40, 30}}));
    EXPECT_EQ(client_state()[CS_SUBMIT], SUBMIT_BLOCKED);
    // The new region replaces the old one and is not added to it: 1,200 pixels, not 31,200.
    EXPECT_EQ(rect_area(rec), 40u * 30);

    // Any value but 0 will do. It shows that the end of the last window clears the lock entry;
    // while another window is left, the entry keeps its value.
    client_state()[CS_LOCK] = 5;
    ASSERT_TRUE(plat::gdi::window_destroy(w));
    EXPECT_EQ(record(w), nullptr);
    EXPECT_EQ(client_state()[CS_WINDOWS], 0u);
    EXPECT_EQ(client_state()[CS_LOCK], 0u);
    // The update above left submissions blocked. With no window left there is no region to wait
    // for, so the block is lifted too.
    EXPECT_EQ(client_state()[CS_SUBMIT], SUBMIT_OPEN);
    EXPECT_EQ(mp().client_mappings(), 0u);
    EXPECT_TRUE(plat::gdi::errors().empty());
    expect_clean();
}

// Makes set_pixel_format fail at a different step in each case and checks that the steps before it
// were undone: no window object, no client mapping, no record on the device's list.
TEST_F(IcdWindows, PixelFormatsThatCannotBeHadLeaveNothingBehind) {
    struct Case {
        const char* why;
        LONG format;
        std::function<void()> inject;
    } cases[] = {
        {"format 0", 0, [] {}},
        {"format 3", 3, [] {}},
        {"no window object", 2, [] { plat::gdi::fail_call("EngCreateWnd"); }},
        {"no shared block", 2, [this] { mp().fail(0x2325E0, sim::jorvak::kInvalidParameter, 0, 1); }},
        {"no driver object", 2, [] { plat::gdi::fail_call("EngCreateDriverObj"); }},
    };
    // Raised before use, so the first handle is 0x201. A new handle for each case keeps one case's
    // window out of the next.
    uintptr_t id = 0x200;
    for (const Case& c : cases) {
        HWND hwnd = reinterpret_cast<HWND>(++id);
        ASSERT_TRUE(plat::gdi::window_create(hwnd, kClient, {kClient}));
        // Injected after window_create, so that the failure strikes inside set_pixel_format and
        // not while the engine's window is being set up.
        c.inject();
        EXPECT_FALSE(device_->set_pixel_format(c.format, hwnd)) << c.why;
        EXPECT_EQ(plat::gdi::live_wndobjs(), 0u) << c.why;
        EXPECT_EQ(mp().client_mappings(), 0u) << c.why;
        EXPECT_EQ(pdev()->pIcdWindows, nullptr) << c.why;
    }
    // The count covers tracked windows, so five failed attempts leave it at 0.
    EXPECT_EQ(client_state()[CS_WINDOWS], 0u);
    expect_clean();
}

// Two contexts share one window, so its end must walk the whole context list and not stop at the
// first match. The second window shows what has to survive.
TEST_F(IcdWindows, AWindowGoingUnbindsEveryContextAndGivesBackItsBuffers) {
    HWND w = open_window(0x100, kClient), other = open_window(0x101, {0, 0, 64, 64});
    uint32_t a = create_context(), b = create_context();
    bind(a, w);
    bind(b, w);
    // Taken before the buffers are made, so that finding the same figure afterwards proves that
    // the heap memory came back.
    ULONG free_before = pdev()->cjHeapFree;
    // Flags 0x22 take the buffer from the device's own heap, 0xA2 from the miniport's private
    // memory. The window's end has to give back both kinds.
    EXPECT_EQ(dword(buffers(a, 0x22, 64, 64), 0), 0u);
    EXPECT_EQ(dword(buffers(a, 0xA2, 64, 64), 0), 0u);
    EXPECT_EQ(mp().private_blocks(), 1u);
    client_state()[CS_LOCK] = 5;
    ASSERT_TRUE(plat::gdi::window_destroy(w));
    // The contexts outlive their window. They stay on the list with a null window pointer instead
    // of one to a freed record.
    for (ICDCONTEXT* p = pdev()->pIcdContextList; p; p = p->pNext) EXPECT_EQ(p->pWindow, nullptr);
    EXPECT_EQ(pdev()->cjHeapFree, free_before);
    EXPECT_EQ(mp().private_blocks(), 0u);
    EXPECT_EQ(client_state()[CS_WINDOWS], 1u);
    EXPECT_EQ(client_state()[CS_LOCK], 5u);  // a window is left
    // Command 121 fails for a context that is bound to no window.
    EXPECT_EQ(cmd(block(121, 20, {{0x10, a}}), 4).result, 0u);
    EXPECT_NE(record(other), nullptr);
    expect_clean("a window and two contexts alive at teardown");
}

// Nothing is released by hand here: the end of the process alone must take the window, the context
// and the private block with it.
TEST_F(IcdWindows, TheProcessEndTakesItsWindowsContextsAndBuffers) {
    ULONG pid = plat::gdi::process_create();
    // Objects belong to the process that is current when they are made, so the new process is
    // entered before anything is opened.
    ASSERT_TRUE(plat::gdi::process_enter(pid));
    HWND w = open_window(0x100, kClient);
    uint32_t ctx = create_context();
    bind(ctx, w);
    EXPECT_EQ(dword(buffers(ctx, 0xA2, 64, 64), 0), 0u);
    ASSERT_TRUE(plat::gdi::process_destroy(pid));
    EXPECT_EQ(pdev()->pIcdWindows, nullptr);
    EXPECT_EQ(contexts(), 0u);
    EXPECT_EQ(mp().private_blocks(), 0u);
    EXPECT_EQ(plat::gdi::live_driver_objects(), 0u);
    expect_clean();
}

// Command 102 maps the client state into the calling process. The test follows the mapping count
// through success, refusal, a failed miniport request and the giving back.
TEST_F(IcdWindows, QueryMapsTheClientStateForAWindowOfTheDevice) {
    // Takes the window handle at 0x10 and answers three dwords: the client state's address, the
    // address of the window's shared block, and the handle that command 107 wants back.
    auto query = [this](HWND hwnd) { return cmd(block(102, 20, {{0x10, ulAddr(hwnd)}}), 12); };
    // No window has this handle yet. The same query succeeds once a pixel format has been set on
    // it.
    auto r = query(reinterpret_cast<HWND>(0x100));
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(dword(r.out, 0) | dword(r.out, 1), 0u);
    HWND w = open_window(0x100, kClient);
    auto mapped = query(w);
    ASSERT_EQ(mapped.result, 1u);
    EXPECT_EQ(dword(mapped.out, 0), ulAddr(client_state()));
    EXPECT_EQ(dword(mapped.out, 1), record(w)->map.ulUser);
    // The window's own block and the client state.
    EXPECT_EQ(mp().client_mappings(), 2u);
    // A handle no window has maps nothing.
    r = query(reinterpret_cast<HWND>(0x777));
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(dword(r.out, 0) | dword(r.out, 1) | dword(r.out, 2), 0u);
    EXPECT_EQ(mp().client_mappings(), 2u);
    mp().fail(0x2325E0, sim::jorvak::kInvalidParameter, 0, 1);
    EXPECT_EQ(query(w).result, 0u);  // a failed mapping is a failure
    // The client gives its mapping back with command 107.
    EXPECT_EQ(cmd(block(107, 28, {{0x10, dword(mapped.out, 0)}, {0x18, dword(mapped.out, 2)}}), 0).result, 1u);
    // The earlier mapping has gone back, so this query makes a new one, with an address and handle
    // of its own to return.
    r = query(w);
    EXPECT_EQ(cmd(block(107, 28, {{0x10, dword(r.out, 0)}, {0x18, dword(r.out, 2)}}), 0).result, 1u);
    // The window's block stays mapped, because its life follows the window and not the queries.
    EXPECT_EQ(mp().client_mappings(), 1u);
    // With the count unset the query fails even for a tracked window, and the same call sets the
    // count to 0.
    client_state()[CS_WINDOWS] = CS_WINDOWS_UNSET;
    EXPECT_EQ(query(w).result, 0u);
    EXPECT_EQ(client_state()[CS_WINDOWS], 0u);
}

// Binding ties a context to a window's record and accepts that window's buffers as current again.
// Command 110 needs both handles to be known to the device.
TEST_F(IcdWindows, BindingNeedsAWindowAndAContextOfTheDevice) {
    HWND w = open_window(0x100, kClient);
    uint32_t ctx = create_context();
    // Switching away and back marks the window's buffers as lost. The bind below has to clear that
    // mark.
    ASSERT_TRUE(device_->assert_mode(false));
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_TRUE(record(w)->bLostBuffers);
    ULONG* sh = bind(ctx, w);
    EXPECT_EQ(sh, pulShared(record(w)));
    EXPECT_FALSE(record(w)->bLostBuffers);
    EXPECT_EQ(pdev()->pIcdContextList->pWindow, record(w));
    auto r = cmd(block(121, 20, {{0x10, ctx}}), 4);
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(dword(r.out, 0), 0u);  // it has a region
    // One call names an unknown window, the other an address 4 bytes past a context. Handles are
    // looked up and not simply followed.
    EXPECT_EQ(cmd(block(110, 24, {{0x10, 0x777}, {0x14, ctx}}), 4).result, 0u);
    EXPECT_EQ(cmd(block(110, 24, {{0x10, ulAddr(w)}, {0x14, ctx + 4}}), 4).result, 0u);
}

// A client ready to submit: a context bound to an open window.
class IcdSubmit : public IcdWindows {
protected:
    // The order matters. Opening the window blocks submissions, so they are opened after it, and
    // words() comes last to take what the set-up sent out of the record, leaving each test its own
    // words.
    IcdSubmit() {
        w_ = open_window(0x100, kClient);
        ctx_ = create_context();
        bind(ctx_, w_);
        client_state()[CS_SUBMIT] = SUBMIT_OPEN;
        // Room for 256 dwords. submit() copies its list here without a check, so a list must not
        // be longer.
        user_ = static_cast<uint32_t*>(plat::gdi::user_alloc(plat::gdi::current_process(), 4 * 256));
        words();
    }
    // The words at the start of the client's buffer, submitted; what the FIFO took.
    std::vector<uint32_t> submit(const std::vector<uint32_t>& w, uint32_t count = 0, uint32_t at = 0) {
        // A count or address of 0 stands for the list's own size or the client's buffer. Other
        // values let a test claim more or fewer words than it wrote, or name foreign memory.
        std::copy(w.begin(), w.end(), user_);
        uint32_t address = at ? at : ulAddr(user_);
        auto r = cmd(block(105, 32, {{0x10, count ? count : uint32_t(w.size())}, {0x14, address}, {0x1C, ctx_}}), 4);
        // The command reports success and returns the address even when nothing was sent, so
        // callers have to judge by the FIFO's words.
        EXPECT_EQ(r.result, 1u);
        EXPECT_EQ(dword(r.out, 0), address);
        return words();
    }
    // A header for three vertices and 24 data words, 8 a vertex: 25 words in all. The data words
    // all differ, so a lost or swapped one shows.
    static std::vector<uint32_t> triangle() {
        std::vector<uint32_t> v = {0x80030000};
        for (int i = 0; i < 24; ++i) v.push_back(0x3F000000u + i);
        return v;
    }
    HWND w_;
    uint32_t ctx_;
    uint32_t* user_;
};

TEST_F(IcdSubmit, TheEnginesPacketsReachTheFifo) {
    // In a 0x96 header the low word names the first register and bits 16 to 23 count them:
    // 0x96030031 is followed by three values, for 0x31 to 0x33. The shift binds before the OR, so
    // the third value is 0x80000010.
    std::vector<uint32_t> packets = {0xC0010000, 0x96030031, 0x40, 0x25, 0x10u | 0x40u << 25, 0x96010034, 0x20000100};
    auto t = triangle();
    packets.insert(packets.end(), t.begin(), t.end());
    // The 32 words, 7 of state and 25 of the triangle, must arrive in order and unchanged.
    EXPECT_EQ(submit(packets), packets);
}

// Each case breaks one rule of the check on the client's words. The answer is an empty FIFO,
// because a submission is dropped as a whole.
TEST_F(IcdSubmit, WhatIsNotAnEnginePacketIsNotSent) {
    // A valid triangle, submitted below with a count of 24 for its 25 words, so that the last
    // vertex runs past the end.
    auto t = triangle();
    struct Case {
        const char* why;
        std::vector<uint32_t> words;
        uint32_t count;
    } cases[] = {
        {"a 2D command", {0x4BCC0000, 0, 0x00100010}, 0},
        {"an event tag", {0x98000001}, 0},
        {"a register outside the 3D engine", {0x960100B0, 0}, 0},
        {"a run of registers leaving the 3D engine", {0x96030035, 0, 0, 0}, 0},
        {"no register", {0x96000031}, 0},
        {"a colour buffer past video memory", {0x96010034, 0x1FFF00}, 0},
        {"a Z buffer past video memory", {0x96010033, 0x1FFF}, 0},
        {"an AGP texture", {0x9601001A, 0x1001}, 0},
        {"a texture past video memory", {0x9601001A, 0xFFFFF0}, 0},
        {"a list of four vertices", {0x80040000}, 0},
        {"vertices past the buffer", t, uint32_t(t.size() - 1)},
        {"more than the FIFO takes", {0xC0010000}, 32928},
    };
    // Cases with a count of 0 submit as many words as they list.
    for (const Case& c : cases) EXPECT_TRUE(submit(c.words, c.count).empty()) << c.why;
    // Memory the client cannot read, and memory that is not the client's.
    ASSERT_TRUE(plat::gdi::user_invalidate(user_ + 1, 4));
    // The first word can still be read and is valid by itself, yet it is not sent either.
    EXPECT_TRUE(submit({0xC0010000, 0xC0010000}).empty());
    // The empty list writes nothing to the client's buffer, so the count has to be given here.
    EXPECT_TRUE(submit({}, 2, ulAddr(pdev())).empty());
}

// Conditions that pass with time refuse the submission and also set the client's submit state to
// blocked, which tells the client to wait.
TEST_F(IcdSubmit, SubmissionWaitsWhileTheWindowCannotTakeIt) {
    struct Case {
        const char* why;
        std::function<void()> set, undo;
    } cases[] = {
        {"lost buffers", [this] { record(w_)->bLostBuffers = TRUE; }, [this] { record(w_)->bLostBuffers = FALSE; }},
        {"blocked", [this] { client_state()[CS_SUBMIT] = SUBMIT_BLOCKED; }, [] {}},
        {"switched away", [this] { pdev()->flStatus |= STAT_SWITCHED_AWAY; }, [this] { pdev()->flStatus &= ~STAT_SWITCHED_AWAY; }},
        {"utility running", [this] { pdev()->pulMpShared[0] = 1; }, [this] { pdev()->pulMpShared[0] = 0; }},
    };
    // The state is opened again after each case, because the refusal itself has blocked it and
    // would make the next case pass for the wrong reason.
    for (const Case& c : cases) {
        c.set();
        EXPECT_TRUE(submit({0xC0010000}).empty()) << c.why;
        EXPECT_EQ(client_state()[CS_SUBMIT], SUBMIT_BLOCKED) << c.why;
        c.undo();
        client_state()[CS_SUBMIT] = SUBMIT_OPEN;
    }
    pdev()->pIcdContextList->lState = 0;  // a context that does not submit
    EXPECT_TRUE(submit({0xC0010000}).empty());
    // Here the context is at fault and not the window, so the words are dropped but the client
    // state stays open.
    EXPECT_EQ(client_state()[CS_SUBMIT], SUBMIT_OPEN);
}

// Takes buffers through the operations in the low bits of the flags: 2 makes one, 4 finds it, 1
// frees it, 3 renews it. The higher bits choose the kind of memory and layout.
TEST_F(IcdWindows, BuffersAreSizedPlacedAndFoundOnTheirWindowOnly) {
    HWND w = open_window(0x100, kClient), other = open_window(0x101, {0, 0, 64, 64});
    uint32_t ctx = create_context(), ctx2 = create_context();
    bind(ctx, w);
    bind(ctx2, other);
    struct Case {
        uint32_t flags, cx, cy, no_pad;
        // A tile is 128 bytes by 16 lines, so 32 pixels wide at 32 bits. 100 by 50 rounds up to
        // 128 by 64, and padding adds a tile each way: 160 by 80. At 2 bytes a pixel a tile holds
        // 64 pixels, so 128 + 64 = 192.
        uint32_t width, height;  // answered
        // 0 marks a linear buffer, for which the find operation answers a plain offset.
        uint32_t desc_high;      // of the tiled descriptor
    } cases[] = {
        {0x22, 100, 50, 0, 100, 50, 0},
        {0x42, 100, 50, 0, 160, 80, 0xC5000000},  // padded by a row of tiles and 16 lines
        {0x42, 100, 50, 1, 128, 64, 0xC4000000},
        {0x242, 100, 50, 0, 192, 80, 0x83000000},  // 2 bytes a pixel in a 32-bit mode
        {0x42, 2000, 2000, 1, 1024, 768, 0xE0000000},  // limited to the screen
    };
    for (const Case& c : cases) {
        auto out = buffers(ctx, c.flags, c.cx, c.cy, 0, c.no_pad);
        ASSERT_EQ(dword(out, 0), 0u) << c.flags;
        EXPECT_EQ(dword(out, 1), c.width) << c.flags;
        EXPECT_EQ(dword(out, 2), c.height) << c.flags;
        uint32_t handle = dword(out, 3);
        // The handle is the address of the buffer's record, so the test can look at the record
        // directly.
        auto* buf = pFromAddr<ICDBUFFER>(handle);
        ASSERT_NE(buf->poh, nullptr);
        // Swaps the operation for 4 and keeps the kind: 0x42 becomes 0x44, and 0x242 becomes
        // 0x244.
        auto q = buffers(ctx, (c.flags & ~0x1Fu) | 4, 0, 0, handle);
        EXPECT_EQ(dword(q, 0), 0u);
        if (c.desc_high) {
            // Tiled buffers start on a 2,048-byte boundary. The descriptor carries that offset in
            // its low 24 bits, below the layout bits.
            EXPECT_EQ(buf->poh->ulAlignedOffset % 2048, 0u);
            EXPECT_EQ(dword(q, 3), c.desc_high | (buf->poh->ulAlignedOffset & 0xFFFFFF)) << c.flags;
        } else {
            EXPECT_EQ(dword(q, 3), buf->poh->ulAlignedOffset);
        }
        // Another window's context does not reach it.
        EXPECT_EQ(dword(buffers(ctx2, 0x24, 0, 0, handle), 0), kInvalidArg);
        EXPECT_EQ(dword(buffers(ctx2, 0x21, 0, 0, handle), 0), kInvalidArg);
        // The owner frees the buffer last: after this the handle names nothing, and the refusals
        // above would prove nothing.
        EXPECT_EQ(dword(buffers(ctx, 0x21, 0, 0, handle), 0), 0u);
    }
    // All five buffers went back, so the list is empty before the next part.
    EXPECT_EQ(record(w)->pBuffers, nullptr);

    // Memory of the miniport's own: its word, renewal at another size, and loss with the mode.
    auto out = buffers(ctx, 0xA2, 64, 32);
    ASSERT_EQ(dword(out, 0), 0u);
    uint32_t handle = dword(out, 3);
    auto* buf = pFromAddr<ICDBUFFER>(handle);
    EXPECT_EQ(mp().private_blocks(), 1u);
    auto word = buffers(ctx, 0x90, 0, 0, handle);
    // The word comes back in dword 3 although dword 0 holds an error code. A caller of this
    // operation must not stop at the status.
    EXPECT_EQ(dword(word, 0), kInvalidArg);
    EXPECT_EQ(dword(word, 3), buf->pulPrivate[4]);
    // Renewal keeps the record and its handle and replaces the memory behind it, so the number of
    // private blocks stays at 1.
    out = buffers(ctx, 0xA3, 32, 16, handle);
    EXPECT_EQ(dword(out, 3), handle);
    EXPECT_EQ(dword(out, 1), 32u);
    EXPECT_EQ(mp().private_blocks(), 1u);
    ASSERT_TRUE(device_->assert_mode(false));
    // The private block goes with the mode while the record stays. The find operation after the
    // switch back allocates it anew.
    EXPECT_EQ(mp().private_blocks(), 0u);
    ASSERT_TRUE(device_->assert_mode(true));
    auto q = buffers(ctx, 0x24, 0, 0, handle);  // allocated again at its asked size
    EXPECT_EQ(dword(q, 0), 0u);
    // The block names the pages twice: their frame-buffer offset and where the processor reaches them.
    EXPECT_EQ(dword(q, 3), buf->pulPrivate[4]);
    EXPECT_EQ(buf->pulPrivate[7], ulAddr(mp().chip().video_memory().data() + buf->pulPrivate[4]));
    // Private blocks lie in the reserve at the top of video memory, clear of the device's own
    // heap.
    EXPECT_GE(buf->pulPrivate[4], mp().config().video_memory - mp().config().reserved_first);
    EXPECT_EQ(dword(q, 1), 32u);
    EXPECT_EQ(mp().private_blocks(), 1u);

    // Requests that cannot be met leave no record.
    mp().fail(0x2325C0, sim::jorvak::kInvalidParameter, 0, 1);
    EXPECT_EQ(dword(buffers(ctx, 0xA2, 64, 64), 0), kOutOfVideoMemory);
    // 65,536 by 65,536 is 2^32 pixels, which is 0 in 32-bit arithmetic. The request must fail for
    // lack of memory and not pass as an empty one.
    EXPECT_EQ(dword(buffers(ctx, 0x22, 0x10000, 0x10000), 0), kOutOfVideoMemory);
    EXPECT_EQ(dword(buffers(ctx, 0x22, 0, 16), 0), kInvalidArg);
    // 7 is not an operation, so it is refused before any memory is taken.
    EXPECT_EQ(dword(buffers(ctx, 0x27, 16, 16), 0), kInvalidArg);
    // The renewed buffer is still the sole entry: none of the four refused requests left a record
    // in front of it or behind it.
    EXPECT_EQ(record(w)->pBuffers, buf);
    EXPECT_EQ(buf->pNext, nullptr);
    expect_clean("buffers of an open window at teardown");
}

// Command 100 shares eight views of video memory with the client and command 101 takes back the
// array it answered. Command 109 maps the screen's drawing view, which goes back through 107.
TEST_F(IcdWindows, ViewsOfVideoMemoryGoOnlyWhereTheyWereShared) {
    auto r = cmd(block(100, 24), 32);
    ASSERT_EQ(r.result, 1u);
    EXPECT_EQ(dword(r.out, 1), ulAddr(chip().video_memory().data()));  // view 0, in the second place
    EXPECT_EQ(mp().shared_views(), 8u);
    auto* array = static_cast<uint32_t*>(plat::gdi::user_alloc(plat::gdi::current_process(), 32));
    std::memcpy(array, r.out.data(), 32);
    EXPECT_EQ(cmd(block(101, 24, {{0x10, ulAddr(array)}}), 0).result, 1u);
    EXPECT_EQ(mp().shared_views(), 0u);
    EXPECT_EQ(cmd(block(101, 24, {{0x10, ulAddr(pdev())}}), 0).result, 0u);  // not the client's memory

    // A view that cannot be shared stops the rest.
    mp().fail(IOCTL_VIDEO_SHARE_VIDEO_MEMORY, sim::jorvak::kInvalidParameter, 3, 1);
    // The injected failure lets three requests pass and stops the fourth, so views 0 to 2 stay
    // shared.
    r = cmd(block(100, 24), 32);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(mp().shared_views(), 3u);
    // Unused places are 0, so the client can tell which views it holds.
    for (int i = 3; i < 8; ++i) EXPECT_EQ(dword(r.out, i), 0u);
    std::memcpy(array, r.out.data(), 32);
    // The partly filled array is accepted as it stands: places holding 0 are passed over.
    EXPECT_EQ(cmd(block(101, 24, {{0x10, ulAddr(array)}}), 0).result, 1u);
    EXPECT_EQ(mp().shared_views(), 0u);

    // The screen's drawing view, with the handle that gives it back.
    r = cmd(block(109, 16), 32);
    ASSERT_EQ(r.result, 1u);
    EXPECT_EQ(dword(r.out, 0), ulAddr(pdev()->pjDrawView));
    EXPECT_EQ(mp().client_mappings(), 1u);
    EXPECT_EQ(cmd(block(107, 28, {{0x10, dword(r.out, 0)}, {0x18, dword(r.out, 1)}}), 0).result, 1u);
    mp().fail(0x2325E0, sim::jorvak::kInvalidParameter, 0, 1);
    EXPECT_EQ(cmd(block(109, 16), 32).result, 0u);
    EXPECT_EQ(mp().client_mappings(), 0u);
}

// Escapes come from any process: views and mappings go back only to the process they were made for,
// even where the miniport alone would take the address.
TEST_F(IcdWindows, ViewsAndMappingsGoBackOnlyToTheProcessTheyWereMadeFor) {
    ULONG self = plat::gdi::current_process(), other = plat::gdi::process_create();
    // The array is allocated for `pid`, which must be the current process, or the command would
    // refuse the array's memory before looking at the views.
    auto unshare = [this](ULONG pid, const std::vector<uint8_t>& views) {
        auto* array = static_cast<uint32_t*>(plat::gdi::user_alloc(pid, 32));
        std::memcpy(array, views.data(), 32);
        return cmd(block(101, 24, {{0x10, ulAddr(array)}}), 0).result;
    };
    // Command 107 needs the address and the handle of the same mapping. The cases below mix them
    // on purpose.
    auto give_back = [this](uint32_t user, uint32_t handle) {
        return cmd(block(107, 28, {{0x10, user}, {0x18, handle}}), 0).result;
    };
    auto views = cmd(block(100, 24), 32);
    ASSERT_EQ(views.result, 1u);
    HWND w = open_window(0x100, kClient);
    auto screen = cmd(block(109, 16), 32);
    auto state = cmd(block(102, 20, {{0x10, ulAddr(w)}}), 12);
    ASSERT_EQ(screen.result & state.result, 1u);
    const size_t mappings = mp().client_mappings();  // the window's block, the screen, the client state
    ASSERT_EQ(mappings, 3u);

    ASSERT_TRUE(plat::gdi::process_enter(other));
    // Counts of requests that reach the miniport. They must not move on a refusal: the driver
    // decides from its own records before it asks.
    size_t unshares = mp().count(IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY), unmaps = mp().count(0x2325E4);
    EXPECT_EQ(unshare(other, views.out), 0u);
    EXPECT_EQ(give_back(dword(screen.out, 0), dword(screen.out, 1)), 0u);
    EXPECT_EQ(give_back(dword(state.out, 0), dword(state.out, 2)), 0u);
    EXPECT_EQ(mp().count(IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY), unshares);
    EXPECT_EQ(mp().count(0x2325E4), unmaps);

    // The second process's own views share the addresses here; each process gives back its own.
    ASSERT_EQ(cmd(block(100, 24), 32).result, 1u);
    // Eight views for each of the two processes.
    EXPECT_EQ(mp().shared_views(), 16u);
    // The addresses are equal in both processes, so the driver has to match the process as well.
    // This removes the second process's eight and leaves the first one's.
    EXPECT_EQ(unshare(other, views.out), 1u);
    EXPECT_EQ(mp().shared_views(), 8u);
    EXPECT_EQ(unshare(other, views.out), 0u);  // given back already

    ASSERT_TRUE(plat::gdi::process_enter(self));
    // Forged addresses: inside a view, an unshared aperture window, one after a view it holds.
    uint32_t view0 = dword(views.out, 1);
    // The third array holds seven zeros, which are allowed, and one address 4 bytes past a real
    // view, so the refusal must come from the last place.
    for (auto forged : {std::vector<uint32_t>{view0 + 0x1000}, {0xDEADBEEF}, {0, 0, 0, 0, 0, 0, 0, dword(views.out, 7) + 4}}) {
        std::vector<uint8_t> a(32);
        std::memcpy(a.data(), forged.data(), 4 * forged.size());
        EXPECT_EQ(unshare(self, a), 0u) << forged.back();
    }
    // The eight requests are those of the second process's own array. The forged arrays added
    // none.
    EXPECT_EQ(mp().count(IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY), unshares + 8);
    EXPECT_EQ(mp().shared_views(), 8u);
    // Mappings: the window's own block, a right address with another handle, a handle with another
    // address.
    const ICDWINDOW* rec = record(w);
    // The window's block is a real mapping of this process, but it was not handed out by a
    // command, so the client cannot give it back.
    EXPECT_EQ(give_back(rec->map.ulUser, rec->map.ulHandle), 0u);
    EXPECT_EQ(give_back(dword(screen.out, 0), dword(state.out, 2)), 0u);
    EXPECT_EQ(give_back(dword(state.out, 0), dword(screen.out, 1)), 0u);
    EXPECT_EQ(mp().count(0x2325E4), unmaps);
    EXPECT_EQ(mp().client_mappings(), mappings);

    EXPECT_EQ(unshare(self, views.out), 1u);
    EXPECT_EQ(mp().shared_views(), 0u);
    EXPECT_EQ(give_back(dword(screen.out, 0), dword(screen.out, 1)), 1u);
    EXPECT_EQ(give_back(dword(state.out, 0), dword(state.out, 2)), 1u);
    EXPECT_EQ(give_back(dword(state.out, 0), dword(state.out, 2)), 0u);  // given back already
    // What remains is the window's own block.
    EXPECT_EQ(mp().client_mappings(), 1u);
    EXPECT_EQ(pulShared(rec)[SH_IDENTITY], ulAddr(rec));  // the window's block is still there
}

// A view or mapping that cannot be recorded is given back at once: nothing could ever free it.
TEST_F(IcdWindows, AViewOrMappingWithoutARecordIsGivenBackAtOnce) {
    // One record is allocated for each view, so the third allocation fails with the third view
    // already shared. That view is given back and two stay.
    plat::nt::pool_fail_nth(3);
    auto r = cmd(block(100, 24), 32);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(mp().shared_views(), 2u);
    for (int i = 2; i < 8; ++i) EXPECT_EQ(dword(r.out, i), 0u);
    plat::nt::pool_fail_nth(1);
    EXPECT_EQ(cmd(block(109, 16), 32).result, 0u);
    // A record also needs an engine driver object to learn of its process's end. Without one the
    // mapping is given back just as without memory.
    plat::gdi::fail_call("EngCreateDriverObj");
    EXPECT_EQ(cmd(block(109, 16), 32).result, 0u);
    // Both failed attempts took back their mapping.
    EXPECT_EQ(mp().client_mappings(), 0u);
}

// What a process was handed goes with it, so that no later process can name it.
TEST_F(IcdWindows, WhatAProcessWasHandedGoesWithIt) {
    // A baseline, because other objects may be alive already. The checks below compare against it.
    size_t objects = plat::gdi::live_driver_objects();
    ULONG self = plat::gdi::current_process(), other = plat::gdi::process_create();
    ASSERT_TRUE(plat::gdi::process_enter(other));
    ASSERT_EQ(cmd(block(100, 24), 32).result, 1u);
    ASSERT_EQ(cmd(block(109, 16), 32).result, 1u);
    alloc_buffer(16);
    ASSERT_TRUE(plat::gdi::process_enter(self));
    // The first process's own mapping, which must outlive the other process.
    auto mine = cmd(block(109, 16), 32);
    auto records = [this] {
        size_t n = 0;
        for (const ICDUSERMEM* p = pdev()->pIcdUserMemList; p; p = p->pNext) ++n;
        return n;
    };
    // Eight views, the screen mapping and the allocated buffer of the other process, and the one
    // mapping of this process: 8 + 1 + 1 + 1 = 11.
    EXPECT_EQ(records(), 11u);
    ASSERT_TRUE(plat::gdi::process_destroy(other));
    EXPECT_EQ(records(), 1u);
    // The other process's object went with it. The one more than the baseline belongs to this
    // process's mapping.
    EXPECT_EQ(plat::gdi::live_driver_objects(), objects + 1);
    EXPECT_EQ(cmd(block(107, 28, {{0x10, dword(mine.out, 0)}, {0x18, dword(mine.out, 1)}}), 0).result, 1u);
    // Giving back a process's last record releases its driver object too.
    EXPECT_EQ(plat::gdi::live_driver_objects(), objects);
}

// Command 122 finds the mapping record by the address of its first window, then answers the index
// of the window holding the address, or 5 for none.
TEST_F(IcdWindows, AnAddressIsPlacedInTheWindowsOfADirectDrawMapping) {
    MAPREC rec{};
    // The windows are 16 MB apart. 0x44FFFFFF is the last byte of window 3, while 0x46000000 lies
    // just past window 4 and so answers 5, as does an unknown key.
    const uint32_t windows[5] = {0x41000000, 0x42000000, 0x43000000, 0x44000000, 0x45000000};
    std::copy(std::begin(windows), std::end(windows), rec.aulWindow);
    // The record lives on this test's stack, so the device's pointer to it must be cleared before
    // the test returns.
    pdev()->pMapRecs = &rec;
    struct Case {
        uint32_t key, address, view;
    } cases[] = {
        {0x41000000, 0x41001234, 0}, {0x41000000, 0x44FFFFFF, 3}, {0x41000000, 0x46000000, 5}, {0x12345678, 0x41000000, 5},
    };
    for (const Case& c : cases) {
        auto r = cmd(block(122, 24, {{0x10, c.key}, {0x14, c.address}}), 4);
        EXPECT_EQ(r.result, 1u);
        EXPECT_EQ(dword(r.out, 0), c.view) << std::hex << c.address;
    }
    pdev()->pMapRecs = nullptr;
}

}  // namespace
}  // namespace jorvak::testing
