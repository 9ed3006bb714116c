// A process client drawing into a tracked window: its list replayed once per visible rectangle,
// checked on the chip's pixels against the window's region; the window's changes and end; the
// debug switch, the stamp queries, flips and the move to a new device record at a reset.
#include "qs_fixture.h"
#include "gastrel/core/window.h"

#include "plat/gdi.h"

namespace gastrel::testing {
namespace {

// Windows here are plain numbers. The same number names the window to the GDI side as an HWND and
// to the escapes as a dword; it is widened to pointer size before the cast.
HWND window(ULONG n) { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(n)); }

// Attaches a client to a window, paints through the client's list and compares the whole frame
// with a software model of the clipping. A window must be tracked through escape 0x1102 before
// attach() can succeed.
class WindowClient : public QueueServer {
protected:
    // The block is eight dwords: its size in bytes (32), zero, the client, the window, then zeros.
    // The raw escape result comes back, so callers compare it with qs(status).
    ULONG attach(ULONG h, ULONG hwnd) { return esc(0xF00B, {32, 0, h, hwnd, 0, 0, 0, 0}, 32).result; }
    // The lookup can also yield the list's head, which is a bare WNDHEAD without rectangles. It is
    // filtered out here because reading it as a WNDRECORD would run past it.
    WNDRECORD* tracked(ULONG hwnd) {
        WNDHEAD* p = pFindWndRecord(pdev(), window(hwnd));
        return p && p != &pdev()->WndHead ? reinterpret_cast<WNDRECORD*>(p) : nullptr;
    }
    // Paints `r` through the client's list with the given origin and returns the frame after it.
    std::vector<uint8_t> paint_through(ULONG h, RECTL r, ULONG colour, LONG x, LONG y) {
        // A paint is six dwords, 24 bytes, so 64 bytes are ample. A fresh run is taken for each
        // paint because the submitted one is retired with its stamp.
        Answer a = alloc(h, 64);
        EXPECT_EQ(a.result, qs(0));
        std::vector<ULONG> cmds = paint(r, colour);
        std::memcpy(list(a), cmds.data(), cmds.size() * 4);
        auto b = submit_block(h, a.out[4], static_cast<ULONG>(cmds.size() * 4));
        // The origin travels in dwords 10 and 11. submit() leaves both at zero, which is why the
        // block is built by hand here.
        b[10] = static_cast<ULONG>(x), b[11] = static_cast<ULONG>(y);
        EXPECT_EQ(esc(0xF005, b, 64).result, qs(0));
        // Submitting does not wait for the engine. This escape lets it finish first, otherwise the
        // frame read below could miss some of the replays.
        EXPECT_EQ(esc(0xF009, {}, 0).result, qs(0));
        EXPECT_TRUE(chip_.faults().empty());
        return desktop_pixels();
    }
    // Frames are packed rows of cx four-byte pixels. With cx = 640, pixel (3, 2) starts at byte (2
    // * 640 + 3) * 4 = 5132. Neither coordinate is checked against the frame.
    ULONG pixel(const std::vector<uint8_t>& px, LONG x, LONG y) {
        ULONG v;
        std::memcpy(&v, &px[(static_cast<size_t>(y) * screen_ch()->cx + static_cast<size_t>(x)) * 4], 4);
        return v;
    }
    // Pixels that differ from what painting `r` clipped to `visible` moved by the origin gives.
    size_t wrong(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, RECTL r, ULONG colour,
                 const std::vector<RECTL>& visible, LONG ox, LONG oy) {
        size_t n = 0;
        for (LONG y = 0; y < static_cast<LONG>(screen_ch()->cy); ++y)
            for (LONG x = 0; x < static_cast<LONG>(screen_ch()->cx); ++x) {
                // The painted rectangle is taken as given, without the origin; the origin shifts
                // just the visible rectangles below.
                bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                bool shown = false;
                // Visible rectangles are in screen coordinates and the list draws relative to the
                // origin, so the origin is subtracted. With origin (60, 40), {100, 100, 200, 300}
                // admits x 40 to 139 and y 60 to 259. Right and bottom edges are exclusive, and a
                // pixel under two rectangles still counts once.
                for (const RECTL& v : visible)
                    shown |= x >= v.left - ox && x < v.right - ox && y >= v.top - oy && y < v.bottom - oy;
                // Pixels outside the clipped paint must keep their earlier value, so drawing too
                // much is counted just as drawing too little is.
                n += pixel(after, x, y) != (in && shown ? colour : pixel(before, x, y));
            }
        return n;
    }
};

TEST_F(WindowClient, ListIsReplayedOncePerVisibleRectangle) {
    // Two separate rectangles with a gap between them: a single scissor around both would paint
    // the gap and be counted as wrong.
    const std::vector<RECTL> visible = {{100, 100, 200, 300}, {250, 150, 400, 250}};
    ASSERT_TRUE(plat::gdi::window_create(window(0x77), {100, 100, 400, 300}, visible));
    // Starts tracking the window. Without this step attach() finds no record and answers 1.
    EXPECT_EQ(esc(0x1102, {0x77}, 0).result, 0u);
    ASSERT_NE(tracked(0x77), nullptr);
    // The record may hold more rectangles than were given, since a region can be split into bands.
    // Cut at rows 150 and 250, these two become four: one, two and one per band. Hence the lower
    // bound here and the record's own count in the loop.
    EXPECT_GE(tracked(0x77)->cRects, 2u);
    ULONG h = reg();
    ASSERT_EQ(attach(h, 0x77), qs(0));

    // In screen coordinates (origin 0), then moved by an origin: the scissors follow the window.
    const RECTL all = {0, 0, 500, 400};
    // Each pass uses its own colour. With the same colour twice, pixels left over from the first
    // pass could hide a missing paint in the second.
    for (auto [ox, oy, colour] : {std::tuple{0L, 0L, 0x00112233u}, std::tuple{60L, 40L, 0x00445566u}}) {
        std::vector<uint8_t> before = desktop_pixels();
        unsigned runs = chip_.indirect_buffers_run(0);
        std::vector<uint8_t> after = paint_through(h, all, colour, ox, oy);
        EXPECT_EQ(chip_.indirect_buffers_run(0) - runs, tracked(0x77)->cRects);
        // The origin's x is printed on failure to tell which of the two passes went wrong.
        EXPECT_EQ(wrong(before, after, all, colour, visible, ox, oy), 0u) << ox;
        // The rule matters: unclipped, or clipped without the origin, the frame would differ.
        EXPECT_GT(wrong(before, after, all, colour, {all}, 0, 0), 1000u);
        // With origin 0 the shifted and unshifted expectations are the same, so this counter-check
        // has meaning in the second pass alone.
        if (ox) {
            EXPECT_GT(wrong(before, after, all, colour, visible, 0, 0), 1000u);
        }
    }

    // An origin that moves a rectangle off the space draws nothing of it, not a line at the edge.
    std::vector<uint8_t> before = desktop_pixels();
    // Origin x 220 moves the first rectangle to x -120 to -20, wholly off the left edge, and the
    // second to 30 to 180. Clamping the first to the screen instead of dropping it could leave a
    // column at x = 0, which the comparison would count.
    std::vector<uint8_t> after = paint_through(h, all, 0x00778899, 220, 0);
    EXPECT_EQ(wrong(before, after, all, 0x00778899, visible, 220, 0), 0u);
    EXPECT_EQ(unreg(h), qs(0));
    EXPECT_EQ(tracked(0x77)->head.pClients, nullptr);  // the client left the window's chain
    ASSERT_TRUE(plat::gdi::window_destroy(window(0x77)));
}

// One window with two clients: region changes, an empty region and the window's end must each take
// effect on lists submitted afterwards, without attaching again.
TEST_F(WindowClient, ChangesOfTheWindowReachItsClients) {
    ASSERT_TRUE(plat::gdi::window_create(window(0x30), {0, 0, 64, 64}, {{0, 0, 64, 64}}));
    esc(0x1102, {0x30}, 0);
    ULONG h = reg(), h2 = reg();
    ASSERT_EQ(attach(h, 0x30), qs(0));
    ASSERT_EQ(attach(h2, 0x30), qs(0));
    EXPECT_EQ(attach(h, 0x30), qs(1));  // one window per client

    const RECTL all = {0, 0, 300, 200};
    const std::vector<RECTL> moved = {{100, 20, 180, 90}};
    // The update replaces the region seen at attach time. The paint below must fill the new 80 by
    // 70 rectangle and leave the old one at the corner alone.
    ASSERT_TRUE(plat::gdi::window_update(window(0x30), {100, 20, 180, 90}, moved));
    std::vector<uint8_t> before = desktop_pixels();
    EXPECT_EQ(wrong(before, paint_through(h, all, 0x000000FF, 0, 0), all, 0x000000FF, moved, 0, 0), 0u);
    ASSERT_TRUE(plat::gdi::window_update(window(0x30), {100, 20, 180, 90}, {}));
    // An empty region keeps the record with zero rectangles. That differs from a destroyed window,
    // whose record is gone and whose clients draw unclipped.
    EXPECT_EQ(tracked(0x30)->cRects, 0u);
    before = desktop_pixels();
    EXPECT_EQ(paint_through(h, all, 0x0000FF00, 0, 0), before);  // nothing visible: nothing drawn

    // The window goes: both clients draw unclipped from then on and can still detach.
    ASSERT_TRUE(plat::gdi::window_destroy(window(0x30)));
    EXPECT_EQ(tracked(0x30), nullptr);
    before = desktop_pixels();
    // The second client has not painted until now, so this shows that the window's end reached the
    // whole chain and not just the client that was drawing.
    EXPECT_EQ(wrong(before, paint_through(h2, all, 0x00FF0000, 0, 0), all, 0x00FF0000, {all}, 0, 0), 0u);
    // Detaching succeeds once even though the window is gone, because the client still carries the
    // mark of it. The second attempt finds neither window nor mark.
    EXPECT_EQ(esc(0xF00A, {h}, 0).result, qs(0));
    EXPECT_EQ(esc(0xF00A, {h}, 0).result, qs(1));  // no window any more
    EXPECT_EQ(esc(0xF00A, {h2}, 0).result, qs(0));
    EXPECT_EQ(unreg(h), qs(0));
    EXPECT_EQ(unreg(h2), qs(0));
}

TEST_F(WindowClient, RegistrationRefusals) {
    ASSERT_TRUE(plat::gdi::window_create(window(0x40), {0, 0, 8, 8}, {{0, 0, 8, 8}}));
    esc(0x1102, {0x40}, 0);
    ULONG h = reg();
    QSCLIENT* pOwn = nullptr;
    // FALSE registers a client of the driver itself, not of a process.
    ASSERT_EQ(uQSRegisterClient(pdev(), &pOwn, FALSE), QS_OK);
    // The structure has the same layout as the escape's block. These direct calls return the bare
    // status, so it is compared without qs().
    QSHWND own = {32, 0, ulAddress(pOwn), 0x40, {}};
    EXPECT_EQ(uQSRegisterHWND(&own), 1u);  // only a process client draws into a window
    EXPECT_EQ(uQSUnregisterHWND(nullptr), QSERR_BAD_CLIENT);
    // cbOut is the output size in bytes. A transfer shorter than 32 bytes either way is refused
    // with 0x800, while a full-length block with a wrong first dword gets as far as the parameter
    // check and its own status.
    struct Case {
        const char* what;
        std::vector<ULONG> block;
        ULONG cbOut, result;
    } cases[] = {
        {"a window nobody tracks", {32, 0, h, 0x41, 0, 0, 0, 0}, 32, qs(1)},
        {"the list head's handle", {32, 0, h, 0, 0, 0, 0, 0}, 32, qs(QSERR_BAD_PARAMETERS)},
        {"a wrong size word", {31, 0, h, 0x40, 0, 0, 0, 0}, 32, qs(QSERR_BAD_PARAMETERS)},
        {"a short block", {32, 0, h, 0x40, 0, 0, 0}, 32, qs(0x800)},
        {"a short output", {32, 0, h, 0x40, 0, 0, 0, 0}, 28, qs(0x800)},
    };
    for (const Case& c : cases) EXPECT_EQ(esc(0xF00B, c.block, c.cbOut).result, c.result) << c.what;
    // No refused request may leave an attachment behind: the client still has no window to detach
    // from.
    EXPECT_EQ(esc(0xF00A, {h}, 0).result, qs(1));

    ULONG pid = plat::gdi::current_process(), intruder = plat::gdi::process_create();
    ASSERT_TRUE(plat::gdi::process_enter(intruder));
    EXPECT_EQ(attach(h, 0x40), qs(QSERR_BAD_CLIENT));
    // The same request by the other route must check the owner too. It succeeds below once the
    // owning process is current again, so the process alone made the difference.
    EXPECT_EQ(ci(0x40030C, {32, 0, h, 0x40, 0, 0, 0, 0}, 32).result, qs(QSERR_BAD_CLIENT));
    ASSERT_TRUE(plat::gdi::process_enter(pid));
    EXPECT_EQ(ci(0x40030C, {32, 0, h, 0x40, 0, 0, 0, 0}, 32).result, qs(0));
    EXPECT_EQ(ci(0x40030D, {h}, 0).result, qs(0));
    EXPECT_EQ(uQSUnregisterClient(pOwn), QS_OK);
    EXPECT_EQ(unreg(h), qs(0));
}

TEST_F(WindowClient, ATrackedWindowsClientsOutliveTheDevicesWindowList) {
    ASSERT_TRUE(plat::gdi::window_create(window(0x50), {0, 0, 8, 8}, {{0, 0, 8, 8}}));
    esc(0x1102, {0x50}, 0);
    ULONG h = reg();
    ASSERT_EQ(attach(h, 0x50), qs(0));
    vRemoveWndRecords(pdev());  // as the device's disable does
    // A client's handle is the address of its record, so the record can be inspected directly.
    auto* pClient = reinterpret_cast<QSCLIENT*>(static_cast<ULONG_PTR>(h));
    EXPECT_EQ(pClient->pWindow, nullptr);
    // The flag outlives the window pointer; it lets the detach below succeed although pWindow is
    // already null.
    EXPECT_TRUE(pClient->flClient & QSC_WINDOW_GONE);
    EXPECT_EQ(esc(0xF00A, {h}, 0).result, qs(0));
    EXPECT_EQ(unreg(h), qs(0));
}

class Debug : public QueueServer {
protected:
    // Flags go in dword 1 and the client in dword 2. When timing is switched off, the answer
    // carries the total in dwords 4 and 5.
    Answer debug(ULONG h, ULONG fl) { return ci(0x40030E, {32, fl, h, 0, 0, 0, 0, 0}, 32); }
    // Submits a list that draws nothing. Two dwords make it even, so no filler is added, and it
    // still gets a stamp and counts as one indirect buffer run.
    Answer two_type2(ULONG h) {
        Answer a = alloc(h, 8);
        list(a)[0] = list(a)[1] = PM4_TYPE2;
        return submit(h, a.out[4], 8);
    }
};

TEST_F(Debug, SuspendedSubmissionsAreAcceptedButNotSent) {
    ULONG h = reg();
    ASSERT_EQ(debug(h, QSD_SUSPEND).result, qs(0));
    EXPECT_TRUE(pdev()->flQS & QS_SUSPENDED);
    unsigned runs = chip_.indirect_buffers_run(0);
    // With the engine held back, a stamp reported as passed can come from the suspension alone and
    // not from real progress.
    chip_.hold(0, 1000000);
    Answer s = two_type2(h);
    EXPECT_EQ(s.result, qs(0));
    // Low dword first: together they form 0x7FFFFFFFFFFFFFFF, the largest signed 64-bit stamp, far
    // beyond any that was issued.
    EXPECT_EQ(ci(0x400304, {h, 0xFFFFFFFF, 0x7FFFFFFF}, 0).result, qs(0));  // every stamp counts as passed
    EXPECT_EQ(ci(0x400306, {h, 0, 0xFFFFFFFF, 0x7FFFFFFF}, 0).result, qs(0));
    chip_.hold(0, 1);
    EXPECT_EQ(chip_.indirect_buffers_run(0), runs);
    ASSERT_EQ(debug(h, QSD_RESUME | QSD_SUSPEND).result, qs(0));  // resuming wins
    EXPECT_FALSE(pdev()->flQS & QS_SUSPENDED);
    EXPECT_EQ(two_type2(h).result, qs(0));
    EXPECT_EQ(esc(0xF009, {}, 0).result, qs(0));
    // One more run, not two: the list accepted during the suspension is dropped, not kept for the
    // resume.
    EXPECT_EQ(chip_.indirect_buffers_run(0), runs + 1);
    EXPECT_EQ(unreg(h), qs(0));
}

TEST_F(Debug, SynchronousModeAndTimingOfAClient) {
    ULONG h = reg();
    ASSERT_EQ(debug(h, QSD_SYNCHRONOUS).result, qs(0));
    // The engine lags for a while, so a submission that returned without draining could leave its
    // stamp unreached in the query below.
    chip_.hold(0, 50);
    Answer s = two_type2(h);
    ASSERT_EQ(s.result, qs(0));
    EXPECT_EQ(ci(0x400304, {h, s.out[6], s.out[7]}, 0).result, qs(0));  // drained before the answer
    // With both flags given, asynchronous wins, just as resume wins over suspend.
    ASSERT_EQ(debug(h, QSD_ASYNCHRONOUS | QSD_SYNCHRONOUS).result, qs(0));
    EXPECT_FALSE(pdev()->flQS & QS_SYNCHRONOUS);

    ASSERT_EQ(debug(h, QSD_TIMING_ON).result, qs(0));
    chip_.hold(0, 50);  // the engine takes a while over the list
    ASSERT_EQ(two_type2(h).result, qs(0));
    Answer off = debug(h, QSD_TIMING_OFF);
    ASSERT_EQ(off.result, qs(0));
    // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
    ULONGLONG ticks = off.out[4] | ULONGLONG{off.out[5]} << 32;
    EXPECT_GT(ticks, 0u);
    Answer again = debug(h, QSD_TIMING_OFF);  // the total stays until timing starts again
    EXPECT_EQ(again.out[4] | ULONGLONG{again.out[5]} << 32, ticks);
    EXPECT_EQ(unreg(h), qs(0));
}

TEST_F(Debug, StampQueriesWaitOrTellWhatIsBehind) {
    ULONG h = reg();
    chip_.hold(0, 1000000);
    Answer s = two_type2(h);
    ASSERT_EQ(s.result, qs(0));
    // This query takes the stamp in dwords 1 and 2. The 0x400306 query below has flags in dword 1,
    // which moves the stamp to dwords 2 and 3.
    EXPECT_EQ(ci(0x400304, {h, s.out[6], s.out[7]}, 0).result, qs(QSERR_NOT_REACHED));
    EXPECT_EQ(ci(0x400306, {h, QSF_PRIMARY, s.out[6], s.out[7]}, 0).result, qs(QSERR_NOT_REACHED));
    chip_.hold(0, 20);
    // With QSF_WAIT the call returns once the stamp has passed; without it the same query answered
    // at once that it was not reached.
    EXPECT_EQ(ci(0x400306, {h, QSF_PRIMARY | QSF_WAIT, s.out[6], s.out[7]}, 0).result, qs(0));
    EXPECT_EQ(ci(0x400304, {h, s.out[6], s.out[7]}, 0).result, qs(0));

    // While the mode is off the queries report that the queue server is not running, yet the
    // client survives: its handle still unregisters after the mode returns.
    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_EQ(ci(0x400304, {h, 0, 0}, 0).result, qs(QSERR_NOT_RUNNING));
    EXPECT_EQ(ci(0x400305, {h, 0, 0, 0}, 0).result, qs(QSERR_NOT_RUNNING));
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_EQ(unreg(h), qs(0));
}

class MergedStampDebug : public Debug {
protected:
    void configure() override {
        sim::gastrel::MiniportConfig c;
        // Each capability bit takes one service away: the per-ring stamp query, the debug switch
        // and flips, refused below in that order.
        c.qs_caps = QSCAPS_MERGED_STAMPS | QSCAPS_NO_DEBUG | QSCAPS_NO_FLIPS;
        fresh(c);
    }
};

TEST_F(MergedStampDebug, WhatTheQueueServerDoesNotOfferIsRefused) {
    ULONG h = reg();
    EXPECT_EQ(ci(0x400306, {h, 0, 0, 0}, 0).result, qs(QSERR_UNSUPPORTED));
    EXPECT_EQ(debug(h, QSD_SUSPEND).result, qs(QSERR_UNSUPPORTED));
    // The refusal must come before the flags are applied, or an unsupported request would still
    // suspend the queue.
    EXPECT_FALSE(pdev()->flQS & QS_SUSPENDED);
    auto flip = submit_block(h, 0, 0, QSF_RETIRE | 0x40);
    EXPECT_EQ(esc(0xF005, flip, 64).result, qs(QSERR_UNSUPPORTED));
    EXPECT_EQ(unreg(h), qs(0));
}

TEST_F(SingleControllerEscapes, TheSecondRingIsRefusedWithoutASecondController) {
    // This fixture has none of the queue-server helpers, so the registration escape is issued by
    // hand.
    ULONG h = esc(0xF004, {0}, 4).out[0];
    ASSERT_NE(h, 0u);
    EXPECT_EQ(ci(0x400306, {h, QSF_SECONDARY, 0, 0}, 0).result, qs(QSERR_NO_SECONDARY));
    EXPECT_EQ(esc(0xF007, {h}, 0).result, qs(0));
}

TEST_F(QueueServer, FlipRequestsGoThroughWithTheirList) {
    ULONG h = reg();
    unsigned runs = chip_.indirect_buffers_run(0);
    // Run 0 and zero bytes are valid here because of the flip bit 0x40. The same empty block
    // without it is refused at the end.
    EXPECT_EQ(esc(0xF005, submit_block(h, 0, 0, QSF_RETIRE | 0x40), 64).result, qs(0));  // nothing to send
    Answer a = alloc(h, 64);
    std::vector<ULONG> cmds = paint({4, 4, 20, 20}, 0x00C0FFEE);
    std::memcpy(list(a), cmds.data(), cmds.size() * 4);
    EXPECT_EQ(submit(h, a.out[4], static_cast<ULONG>(cmds.size() * 4), QSF_RETIRE | 0x100).result, qs(0));
    EXPECT_EQ(esc(0xF009, {}, 0).result, qs(0));
    // Just the second request carried a list, so the count rises by one for the two of them.
    EXPECT_EQ(chip_.indirect_buffers_run(0), runs + 1);
    std::vector<uint8_t> px = desktop_pixels();
    ULONG v;
    std::memcpy(&v, &px[(size_t{10} * screen_ch()->cx + 10) * 4], 4);
    EXPECT_EQ(v, 0x00C0FFEEu);
    EXPECT_EQ(esc(0xF005, submit_block(h, 0, 0, QSF_RETIRE), 64).result, qs(QSERR_BAD_PARAMETERS));  // neither list nor flip
    EXPECT_EQ(unreg(h), qs(0));
}

TEST_F(QueueServer, TheProcessTableRegistersClientsOfTheCallingProcess) {
    // Zero-filled, so dwSize is 0 and the first call is refused. The caller must state the size
    // before the table is filled in.
    QSINTERFACE qsi{};
    EXPECT_EQ(uQSGetProcessInterface(&qsi, QS_INTERFACE_VERSION), QSERR_BAD_PARAMETERS);  // no size given
    qsi.dwSize = sizeof qsi;
    EXPECT_EQ(uQSGetProcessInterface(&qsi, QS_INTERFACE_VERSION + 1), QSERR_BAD_PARAMETERS);
    ASSERT_EQ(uQSGetProcessInterface(&qsi, QS_INTERFACE_VERSION), QS_OK);
    QSINTERFACE own{};
    own.dwSize = sizeof own;
    ASSERT_EQ(uQSGetInterface(&own, QS_INTERFACE_VERSION), QS_OK);
    // The process table swaps in its own registration entry, which makes the caller's process the
    // owner; the debug entry is shared with the driver's table.
    EXPECT_NE(qsi.pfnRegisterClient, own.pfnRegisterClient);
    EXPECT_EQ(qsi.pfnDebug, own.pfnDebug);

    ULONG pid = plat::gdi::current_process(), decoder = plat::gdi::process_create();
    ASSERT_TRUE(plat::gdi::process_enter(decoder));
    QSCLIENT* pClient = nullptr;
    ASSERT_EQ(qsi.pfnRegisterClient(pdev(), &pClient), QS_OK);
    EXPECT_TRUE(pClient->flClient & QSC_PROCESS);
    EXPECT_EQ(pClient->ulProcess, decoder);
    EXPECT_EQ(mp_->user_mappings(), 1u);  // the buffer is in the decoder's view
    EXPECT_EQ(alloc(ulAddress(pClient), 4).result, qs(0));  // and the client is the decoder's own
    ASSERT_TRUE(plat::gdi::process_enter(pid));
    EXPECT_EQ(alloc(ulAddress(pClient), 4).result, qs(QSERR_BAD_CLIENT));
    ASSERT_TRUE(plat::gdi::process_destroy(decoder));  // the registration ends with the process
    EXPECT_EQ(pdev()->cQSClients, 0u);
    EXPECT_EQ(mp_->user_mappings(), 0u);
}

// The record the engine makes for the same display at a mode change, as DrvResetPDEV receives it.
class Reset : public WindowClient {
protected:
    // Builds a zeroed record and copies just the hardware pointers, driver handle, disable flags
    // and block size. Clients, pools, buffer and windows stay empty, so whatever the checks find
    // there was moved by the reset.
    PDEV* make_fresh() {
        storage_.assign(PDEV_SIZE, 0);
        auto* p = reinterpret_cast<PDEV*>(storage_.data());
        PDEV* old = pdev();
        p->ulSize = PDEV_SIZE;
        p->flStatus = STAT_DMA | STAT_ENABLED;
        p->flDisable2 = old->flDisable2;
        p->pHw = old->pHw;
        p->pHwSecondary = old->pHwSecondary;
        p->hDriver = old->hDriver;
        p->ulDmaBlockSize = old->ulDmaBlockSize;
        // Each pool points back to its record, and this must name the new one.
        for (DMAPOOL& pool : p->aDmaPool) pool.ppdev = p;
        return p;
    }
    // Backs the new record. It is a member so that the record stays valid while clients and
    // windows point into it.
    std::vector<uint8_t> storage_;
};

TEST_F(Reset, ProcessClientsPoolsAndWindowsMoveToTheNewRecord) {
    ASSERT_TRUE(plat::gdi::window_create(window(0x60), {0, 0, 300, 200}, {{0, 0, 300, 200}}));
    esc(0x1102, {0x60}, 0);
    ULONG user = reg();
    ASSERT_EQ(attach(user, 0x60), qs(0));
    QSCLIENT* pOwn = nullptr;
    ASSERT_EQ(uQSRegisterClient(pdev(), &pOwn, FALSE), QS_OK);
    QSALLOCLIST l{};
    l.dwSize = sizeof l, l.hclient = ulAddress(pOwn), l.dwBytes = kBlock;
    ASSERT_EQ(uQSAllocList(&l), QS_OK);
    Answer held = alloc(user, 2 * kBlock);
    ASSERT_EQ(held.result, qs(0));

    PDEV* old = pdev();
    // Taken before the reset, which moves the blocks and leaves the old record's count at zero.
    ULONG cBlocks = old->dTotalDMABlocks;
    PDEV* fresh = make_fresh();
    ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(old), reinterpret_cast<DHPDEV>(fresh)));
    auto* pUser = reinterpret_cast<QSCLIENT*>(static_cast<ULONG_PTR>(user));
    EXPECT_EQ(pUser->ppdev, fresh);
    // The client keeps its slot number, so it must sit at the same index in the new record's
    // table.
    EXPECT_EQ(fresh->apQSClients[pUser->iClient], pUser);
    EXPECT_EQ(pUser->cBlocks, 2u);
    EXPECT_EQ(fresh->cQSClients, 1u);
    EXPECT_EQ(old->cQSClients, 1u);  // the driver's own client stays, without its runs
    EXPECT_EQ(pOwn->cBlocks, 0u);
    EXPECT_EQ(fresh->dTotalDMABlocks, cBlocks);
    EXPECT_EQ(old->dTotalDMABlocks, 0u);
    // Blocks point back to their pool, and the pools are embedded in the record, so these pointers
    // have to be rewritten when the blocks move.
    EXPECT_EQ(fresh->aDmaPool[0].pDMABlocks[0].pDmaPool, &fresh->aDmaPool[0]);
    EXPECT_TRUE(fresh->flQS & QS_RUNNING);
    EXPECT_EQ(fresh->IndirectBuffer[1], ulAddress(mp_->indirect_buffer()));  // the buffer went with its pools
    EXPECT_EQ(old->IndirectBuffer[1], 0u);
    WNDHEAD* pWnd = pFindWndRecord(fresh, window(0x60));
    ASSERT_NE(pWnd, nullptr);
    EXPECT_EQ(pWnd->ppdev, fresh);
    EXPECT_EQ(pFindWndRecord(old, window(0x60)), nullptr);

    // The moved client's run is still its own on the new record; a record without DMA takes nothing.
    auto b = submit_block(user, held.out[4], 8);
    list(held)[0] = list(held)[1] = PM4_TYPE2;
    EXPECT_EQ(uQSSubmitList(reinterpret_cast<QSSUBMITLIST*>(b.data())), QS_OK);
    // All zeros means STAT_DMA is clear, so the move is declined and the client stays where it is.
    std::vector<uint8_t> bare(PDEV_SIZE, 0);
    vResetQS(fresh, reinterpret_cast<PDEV*>(bare.data()));
    EXPECT_EQ(pUser->ppdev, fresh);

    // And back, so the device goes down as it came up.
    vResetQS(fresh, old);
    EXPECT_EQ(pUser->ppdev, old);
    EXPECT_EQ(old->dTotalDMABlocks, cBlocks);
    // Two again: the process client that came back and the driver's own, which had stayed on this
    // record throughout.
    EXPECT_EQ(old->cQSClients, 2u);
    EXPECT_EQ(pFindWndRecord(old, window(0x60))->ppdev, old);
    EXPECT_EQ(uQSUnregisterClient(pOwn), QS_OK);
    // This is the last client, so unregistering it stops the queue server and releases the
    // indirect buffer.
    EXPECT_EQ(unreg(user), qs(0));
    EXPECT_EQ(mp_->indirect_buffer(), nullptr);
}

}  // namespace
}  // namespace gastrel::testing
