// User-mode queue-server clients through the escapes: registration, lists written through the
// client's own mapping, stamps and reclaim, windows tracked through the engine's window objects and
// replayed per visible rectangle, process death, the driver's own function tables and a device reset.
#include "escape_fixture.h"

#include "cordix/ring/dmapool.h"
#include "cordix/ring/qs.h"
#include "cordix/ring/qswindow.h"

namespace cordix::testing {
namespace {

// A byte offset in the register file. A packet header takes the dword index instead, so the tests
// write kScratch / 4, which is 0x400.
constexpr ULONG kScratch = 0x1000;
constexpr ULONG kOk = 0x7FFFFFFF;
// Flips the low 31 bits, as the queue-server escapes do to their results: inv(0) is kOk and inv(2)
// is 0x7FFFFFFD.
constexpr ULONG inv(ULONG ul) { return 0x7FFFFFFFu ^ ul; }
HWND window(ULONG n) { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(n)); }

// Helpers that take a client through one list's life: register, allocate, write, submit. Those
// that return values can only use non-fatal checks, so after a failure the test goes on with
// whatever the driver answered.
class QueueServerEscapes : public Escapes {
protected:
    QS_HCLIENT register_client() {
        auto r = esc(0xF004, {0}, 4);
        EXPECT_EQ(r.result, kOk);
        return r.out[0];
    }
    // The 64-byte block shared by the allocate, free and submit escapes. As the tests use it, word
    // 2 is the client, 3 the list going in, 4 the list coming out, 5 the byte count, 6 and 7 the
    // stamp, 8 the user address, 10 and 11 the origin.
    std::vector<ULONG> block(QS_HCLIENT h, ULONG flags = 0) {
        std::vector<ULONG> b(16, 0);
        b[0] = 64, b[1] = flags, b[2] = h;
        return b;
    }
    // A list allocated through the escape: the block as the driver answered it.
    std::vector<ULONG> alloc(QS_HCLIENT h, ULONG cj) {
        auto b = block(h);
        b[5] = cj;
        auto r = esc(0xF001, b, 64);
        EXPECT_EQ(r.result, kOk);
        return r.out;
    }
    // Writes the words through the client's mapping, as the process itself would.
    void write_list(const std::vector<ULONG>& list, const std::vector<ULONG>& words) {
        auto* p = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(list[8]));
        std::copy(words.begin(), words.end(), p);
    }
    Answer submit(std::vector<ULONG> list, ULONG cj, ULONG flags = QSF_RETIRE, LONG x = 0, LONG y = 0) {
        list[1] = flags;
        // An allocation is answered with the list in word 4, but the driver expects it in word 3.
        // Tests that forge a list therefore change word 4 and let this line carry it over.
        list[3] = list[4];
        list[5] = cj;
        list[10] = static_cast<ULONG>(x), list[11] = static_cast<ULONG>(y);
        return esc(0xF005, list, 64);
    }
    // The opcode is compared for type 3 alone and ignored for other types. The indirect flag
    // separates packets executed out of a client's list from those the driver put in the ring
    // itself.
    std::vector<sim::cordix::Packet> packets(unsigned type, uint32_t opcode, bool indirect) {
        std::vector<sim::cordix::Packet> v;
        for (const auto& p : chip_.packets(0))
            if (p.type == type && (type != 3 || p.opcode == opcode) && p.indirect == indirect) v.push_back(p);
        return v;
    }
    // Counts how often the ring started a list: each start shows as one direct type 0 write at
    // 0x738, so a list replayed for four rectangles counts four.
    size_t indirect_lists() {
        size_t n = 0;
        for (const auto& p : chip_.packets(0)) n += p.type == 0 && p.first_register == 0x738 && !p.indirect;
        return n;
    }
    QSWINDOW* tracked(ULONG hwnd) { return pFindQSWindow(pdev(), window(hwnd)); }
    ULONG attach(QS_HCLIENT h, ULONG hwnd) { return esc(0xF00B, {32, 0, h, hwnd, 0, 0, 0, 0}, 32).result; }
};

TEST_F(QueueServerEscapes, InitialisationAndSizesAreCheckedAndResultsGoOutInverted) {
    struct Case {
        const char* what;
        ULONG esc;
        std::vector<ULONG> in;
        // cbIn is given apart from the vector, so a case can declare fewer bytes than it supplies:
        // the short allocate block has 16 words behind it but claims 60 bytes instead of 64.
        ULONG cbIn, cbOut, result;
    } cases[] = {
        {"the version", 0xF000, {0x11001}, 4, 0, kOk},
        {"an older version", 0xF000, {0x11000}, 4, 0, inv(0x40)},
        {"a newer version", 0xF000, {0x11002}, 4, 0, inv(0x30)},
        {"no version", 0xF000, {}, 0, 0, inv(2)},
        {"alloc block short", 0xF001, std::vector<ULONG>(16, 0), 60, 64, inv(0x800)},
        {"alloc output short", 0xF001, std::vector<ULONG>(16, 0), 64, 48, inv(0x800)},
        {"caps block short", 0xF003, std::vector<ULONG>(12, 0), 44, 48, inv(0x800)},
        {"register without output", 0xF004, {0}, 4, 0, inv(0x800)},
        {"submit block long", 0xF005, std::vector<ULONG>(17, 0), 68, 64, inv(0x800)},
        {"unregister with eight bytes", 0xF007, {1, 2}, 8, 0, inv(0x800)},
        {"window with a short block", 0xF00B, std::vector<ULONG>(8, 0), 28, 32, inv(0x800)},
        {"window release without input", 0xF00A, {}, 0, 0, inv(0x800)},
        {"exit", 0xF008, {}, 0, 0, kOk},
        {"synchronize", 0xF009, {}, 0, 0, kOk},
        {"a stamp without input", 0xF006, {}, 0, 0, inv(0x800)},
        {"a stamp of four bytes", 0xF006, {1}, 4, 0, inv(0x800)},
    };
    for (const Case& c : cases) EXPECT_EQ(esc(c.esc, c.in, c.cbOut, c.cbIn).result, c.result) << c.what;
    EXPECT_TRUE(printed("DMA support detected!"));
    EXPECT_TRUE(printed("Init Failed - Version Mismatch - not supported"));
    EXPECT_TRUE(printed("Init Failed - Version Not Supported"));
    EXPECT_TRUE(printed("cjIn != sizeof(QS_HCLIENT)- size mismatch"));
    EXPECT_TRUE(printed("QS_TIMESTAMP - Parameter Size Mismatch, pvIn == NULL"));
    EXPECT_TRUE(printed("QS_TIMESTAMP - Parameter Size Mismatch"));

    // The private interface's initialisation: no DMA, no input (not inverted), versions.
    EXPECT_EQ(ci(0x400300, {0x11001}, 0).result, kOk);
    EXPECT_EQ(ci(0x400300, {0x10000}, 0).result, inv(0x40));
    EXPECT_EQ(ci(0x400300, {}, 0).result, 122u);
    EXPECT_EQ(ci(0x40030A, {}, 0).result, kOk);
    EXPECT_EQ(ci(0x400301, std::vector<ULONG>(15, 0), 64).result, inv(0x800));
    // With the flag gone, the same empty input that gave 122 gives an inverted 0x10, so this check
    // comes before the one on the input size. The flag is put back for the rest of the fixture's
    // work.
    pdev()->flStatus &= ~STAT_PM4;
    EXPECT_EQ(ci(0x400300, {}, 0).result, inv(0x10));
    pdev()->flStatus |= STAT_PM4;
}

TEST_F(QueueServerEscapes, AProcessWritesItsListThroughItsMappingAndGetsItsBlocksBack) {
    QS_HCLIENT h = register_client();
    EXPECT_NE(h, 0u);
    auto caps = esc(0xF003, {48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 48);
    EXPECT_EQ(caps.result, kOk);
    EXPECT_FALSE(caps.out[1] & (0x4000 | 0x8000));
    EXPECT_TRUE(caps.out[1] & 0x1000);
    EXPECT_TRUE(ci(0x400307, {48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 48).out[1] & 0x4000);

    auto list = alloc(h, 16);
    // Sixteen bytes were asked for; the pool hands out whole blocks of 0x8000 and answers with the
    // size granted.
    EXPECT_EQ(list[5], 0x8000u);
    // The list's address is the process's own view of the pool, not the driver's.
    ULONG user = list[8];
    EXPECT_NE(user, pdev()->IndirectBuffer[1]);
    // Two words: a type 0 header naming one register, then its value. They are the 8 bytes
    // submitted below, and finding the value in the register proves that the chip ran the list.
    write_list(list, {kScratch / 4, 0xC0DE});
    chip_.clear_packets(0);
    auto sent = submit(list, 8);
    EXPECT_EQ(sent.result, kOk);
    EXPECT_EQ(chip_.registers(0).peek(kScratch), 0xC0DEu);
    EXPECT_EQ(indirect_lists(), 1u);

    // Its stamp has come back; a stamp far ahead has not.
    EXPECT_EQ(esc(0xF006, {sent.out[6], sent.out[7]}, 0).result, kOk);
    EXPECT_TRUE(printed("TimeStamp - Checked Locally") || printed("TimeStamp - Checked HW"));
    EXPECT_EQ(esc(0xF006, {0xFFFFFFFF, 0x7FFFFFFF}, 0).result, inv(0x10000));
    EXPECT_TRUE(printed("TimeStamp Has Not Elapsed"));
    EXPECT_EQ(ci(0x400306, {h, 0, sent.out[6], sent.out[7]}, 0).result, kOk);
    EXPECT_EQ(ci(0x400304, {h, sent.out[6], sent.out[7]}, 0).result, kOk);
    pdev()->flStatus &= ~STAT_OWNS_DISPLAY;
    EXPECT_EQ(esc(0xF006, {sent.out[6], sent.out[7]}, 0).result, inv(0x40000));
    pdev()->flStatus |= STAT_OWNS_DISPLAY;

    // A second list, freed without being run, and the run of the first reclaimed.
    auto second = alloc(h, 0x8000);
    second[3] = second[4];
    EXPECT_EQ(esc(0xF002, second, 64).result, kOk);
    // Nothing freed the first list explicitly. It went out with QSF_RETIRE and its stamp has
    // passed, so the count reaches zero only if that run was reclaimed as well as the second one.
    EXPECT_EQ(pqscFromHandle(h)->cBlocksHeld, 0u);

    EXPECT_EQ(esc(0xF007, {h}, 0).result, kOk);
    EXPECT_TRUE(printed("Calling UnregisterClient"));
    // The handle is dead now; forged ones never lived.
    for (QS_HCLIENT forged : {h, h ^ 0x10000ul, 0x7FFFul, 0ul}) {
        // h itself is stale by now, and h ^ 0x10000 differs from it in a single high bit, so a
        // lookup by the low bits alone would not be enough to refuse them.
        EXPECT_EQ(esc(0xF007, {forged}, 0).result, inv(0x80)) << forged;
        auto b = block(forged);
        b[5] = 4;
        EXPECT_EQ(esc(0xF001, b, 64).result, inv(0x80)) << forged;
        // The stamp query names no client, so it still works after the refusals, and stamp 0 has
        // long passed.
        EXPECT_EQ(esc(0xF006, {0, 0}, 0).result, kOk);
    }
    EXPECT_EQ(mp_.user_mappings(), 0u);
    expect_clean();
}

TEST_F(QueueServerEscapes, HostileListsAreRefusedBeforeTheChipSeesThem) {
    QS_HCLIENT a = register_client(), b = register_client();
    auto mine = alloc(a, 0x8000), theirs = alloc(b, 0x8000);
    chip_.clear_packets(0);
    EXPECT_EQ(submit(mine, 0x8004).result, inv(QSERR_BAD_PARAMETERS));  // beyond its run
    // A multiple of four, so it is the size that is refused and not the alignment.
    EXPECT_EQ(submit(mine, 0x7FFFFFFC).result, inv(QSERR_BAD_PARAMETERS));
    EXPECT_EQ(submit(mine, 6).result, inv(QSERR_MISALIGNED));
    auto stolen = mine;
    stolen[4] = theirs[4];
    EXPECT_EQ(submit(stolen, 8).result, inv(QSERR_NOT_OWNER));
    auto forged = mine;
    forged[4] = 0x00070003;
    EXPECT_EQ(submit(forged, 8).result, inv(QSERR_NOT_OWNER));
    // Now both the client and the list are wrong, and the answer is about the client: that check
    // comes first.
    forged[2] = 0x12345678;
    EXPECT_EQ(submit(forged, 8).result, inv(QSERR_BAD_CLIENT));
    auto freed = theirs;
    freed[2] = a;
    // This block goes to the free escape without submit(), so word 3 has to be filled in by hand.
    freed[3] = theirs[4];
    EXPECT_EQ(esc(0xF002, freed, 64).result, inv(QSERR_NOT_OWNER));
    EXPECT_TRUE(chip_.packets(0).empty());
    EXPECT_EQ(esc(0xF007, {a}, 0).result, kOk);
    EXPECT_EQ(esc(0xF007, {b}, 0).result, kOk);
    expect_clean();
}

TEST_F(QueueServerEscapes, AWindowClientsListRunsOncePerVisibleRectangle) {
    ASSERT_TRUE(plat::gdi::window_create(window(0x77), {100, 100, 400, 300}, {{100, 100, 200, 300}, {250, 150, 400, 250}}));
    EXPECT_EQ(esc(0x1102, {0x77}, 0).result, 0u);
    EXPECT_EQ(esc(0x1102, {0x77}, 0).result, 0u);  // tracked once
    EXPECT_EQ(plat::gdi::live_wndobjs(), 1u);
    ASSERT_TRUE(tracked(0x77));
    // The right rectangle's edges at y 150 and 250 cut the left one into 100-150, 150-250 and
    // 250-300, which with the right one makes four.
    EXPECT_EQ(tracked(0x77)->cRects, 4u);  // the engine's bands: three on the left, one on the right
    EXPECT_EQ(esc(0x1102, {}, 0).result, 2u);
    EXPECT_EQ(esc(0x1102, {0x999}, 0).result, 0u);  // a window the engine does not know
    plat::testing::take_reports();

    QS_HCLIENT h = register_client();
    EXPECT_EQ(attach(h, 0x78), inv(1));  // not tracked
    EXPECT_EQ(attach(h, 0x77), kOk);
    EXPECT_EQ(attach(h, 0x77), inv(1));  // already attached
    EXPECT_EQ(esc(0xF00B, {32, 0, h, 0, 0, 0, 0, 0}, 32).result, inv(QSERR_BAD_PARAMETERS));

    // Fill the whole window's client area; only the visible rectangles are drawn.
    CH* pch = pdev()->pdsurfScreen->pch;
    // Six words, the 24 bytes submitted below: one fill from (0, 0), 300 wide and 200 high. It
    // covers the whole client area, so a pixel inside it that keeps its old colour was held back
    // by the scissor.
    std::vector<ULONG> paint = {PM4_HEADER3(0x9A, 5), 0x2 | 0xD0 | 0x600 | 0xF00000, pch->ulPitchOffset, 0x00FF00FF,
                                0 << 16 | 0, 300u << 16 | 200};
    auto list = alloc(h, 64);
    write_list(list, paint);
    chip_.clear_packets(0);
    // The list draws in its own coordinates: the origin moves the visible rectangles into them.
    ASSERT_EQ(submit(list, 24, QSF_RETIRE, 100, 100).result, kOk);
    EXPECT_EQ(indirect_lists(), 4u);
    auto scissors = packets(3, 0x1E, false);
    ASSERT_EQ(scissors.size(), 5u);  // one a rectangle, then the reset
    // y sits in the high half and x in the low. The first band, (100, 100) to (200, 150) on the
    // screen, less the origin (100, 100), becomes (0, 0) to (100, 50).
    EXPECT_EQ(scissors[0].body, (std::vector<uint32_t>{0u << 16 | 0, 50u << 16 | 100}));
    // Opens the scissor again; without this last packet later drawing would stay clipped to the
    // fourth rectangle.
    EXPECT_EQ(scissors[4].body, (std::vector<uint32_t>{0, 0x1FFF1FFF}));
    auto pixels = chip_.read_surface(pch->ulChipAddress, pch->lPitch, tiling_of(pch), 400, 300, 4);
    auto at = [&](int x, int y) {
        ULONG v;
        std::memcpy(&v, &pixels[(y * 400 + x) * 4], 4);
        return v;
    };
    // Window coordinates: (50, 50) is visible, (150, 10) is hidden, (160, 80) visible on the right.
    EXPECT_EQ(at(50, 50), 0x00FF00FFu);
    EXPECT_NE(at(150, 10), 0x00FF00FFu);
    // In list coordinates the right rectangle spans x 150 to 300 and y 50 to 150, so (160, 80) is
    // painted and (160, 40), ten lines above its top, is not.
    EXPECT_EQ(at(160, 80), 0x00FF00FFu);
    EXPECT_NE(at(160, 40), 0x00FF00FFu);
    EXPECT_NE(at(399, 299), 0x00FF00FFu);

    // Fully covered: only the stamps and the scissor reset go out.
    ASSERT_TRUE(plat::gdi::window_update(window(0x77), {100, 100, 400, 300}, {}));
    EXPECT_EQ(tracked(0x77)->cRects, 0u);
    // A new list for each submission: the last one was sent with QSF_RETIRE, so its run goes back
    // to the pool.
    list = alloc(h, 64);
    chip_.clear_packets(0);
    ASSERT_EQ(submit(list, 8).result, kOk);
    EXPECT_EQ(indirect_lists(), 0u);
    // Gone: the client runs unclipped from then on.
    ASSERT_TRUE(plat::gdi::window_destroy(window(0x77)));
    EXPECT_EQ(tracked(0x77), nullptr);
    // The mark tells a client whose window has gone from one whose window is merely covered: the
    // covered one ran its list no times, this one runs it once.
    EXPECT_TRUE(pqscFromHandle(h)->flags & QSC_WINDOW_DELETED);
    list = alloc(h, 64);
    chip_.clear_packets(0);
    ASSERT_EQ(submit(list, 8).result, kOk);
    EXPECT_EQ(indirect_lists(), 1u);
    EXPECT_EQ(esc(0xF00A, {h}, 0).result, kOk);
    EXPECT_EQ(esc(0xF00A, {h}, 0).result, inv(1));
    EXPECT_EQ(esc(0xF00A, {0x5555}, 0).result, inv(0x80));
    EXPECT_TRUE(printed("uQSUnregisterHWND - bad client handle"));
    EXPECT_EQ(esc(0xF007, {h}, 0).result, kOk);
    expect_clean();
}

TEST_F(QueueServerEscapes, TwoClientsOfADeletedWindowBothGoOnUnclipped) {
    ASSERT_TRUE(plat::gdi::window_create(window(0x10), {0, 0, 64, 64}, {{0, 0, 64, 64}}));
    esc(0x1102, {0x10}, 0);
    QS_HCLIENT a = register_client(), b = register_client();
    EXPECT_EQ(attach(a, 0x10), kOk);
    EXPECT_EQ(attach(b, 0x10), kOk);
    // New clients go in at the head, so the chain runs from b to a, and the deletion has to follow
    // it to the end to reach both.
    EXPECT_EQ(tracked(0x10)->pClients, pqscFromHandle(b));
    ASSERT_TRUE(plat::gdi::window_destroy(window(0x10)));
    for (QS_HCLIENT h : {a, b}) {
        EXPECT_EQ(pqscFromHandle(h)->pWindow, nullptr);
        EXPECT_TRUE(pqscFromHandle(h)->flags & QSC_WINDOW_DELETED);
    }
    // An attached client that unregisters leaves its window's list.
    ASSERT_TRUE(plat::gdi::window_create(window(0x11), {0, 0, 64, 64}, {{0, 0, 64, 64}}));
    esc(0x1102, {0x11}, 0);
    // a still carries the mark of the deleted window and releases that before it takes a new one.
    // b never does, and unregisters all the same.
    EXPECT_EQ(esc(0xF00A, {a}, 0).result, kOk);
    EXPECT_EQ(attach(a, 0x11), kOk);
    EXPECT_EQ(esc(0xF007, {a}, 0).result, kOk);
    // Unregistering has to unlink the client; otherwise the window would keep a pointer to a
    // record that is gone.
    EXPECT_EQ(tracked(0x11)->pClients, nullptr);
    EXPECT_EQ(esc(0xF007, {b}, 0).result, kOk);
    expect_clean();  // the window still tracked goes with the device
    EXPECT_EQ(plat::gdi::live_wndobjs(), 1u);
}

TEST_F(QueueServerEscapes, AWindowOfMoreThanFiftyRectanglesKeepsTheFirstFifty) {
    std::vector<RECTL> visible;
    // Each rectangle is 2 wide with a gap of 2 after it, so no two touch and the engine cannot
    // join them into fewer than 60.
    for (LONG i = 0; i < 60; ++i) visible.push_back({i * 4, 0, i * 4 + 2, 2});
    ASSERT_TRUE(plat::gdi::window_create(window(0x20), {0, 0, 240, 2}, visible));
    esc(0x1102, {0x20}, 0);
    EXPECT_EQ(tracked(0x20)->cRects, 50u);
    EXPECT_TRUE(printed("vCallback_QSWndChangeProc - cliplist too long!"));
    // One rectangle: the part inside the client area.
    ASSERT_TRUE(plat::gdi::window_update(window(0x20), {0, 0, 10, 10}, {{5, 5, 20, 20}}));
    EXPECT_EQ(tracked(0x20)->cRects, 1u);
    EXPECT_EQ(tracked(0x20)->arcl[0].right, 10);
    ASSERT_TRUE(plat::gdi::window_update(window(0x20), {0, 0, 10, 10}, {{50, 50, 60, 60}}));
    EXPECT_EQ(tracked(0x20)->cRects, 0u);
}

TEST_F(QueueServerEscapes, AProcessThatEndsTakesItsWindowAndItsClientWithIt) {
    ULONG pid = plat::gdi::process_create();
    ULONG before = plat::gdi::current_process();
    ASSERT_TRUE(plat::gdi::process_enter(pid));
    ASSERT_TRUE(plat::gdi::window_create(window(0x30), {0, 0, 32, 32}, {{0, 0, 32, 32}}));
    esc(0x1102, {0x30}, 0);
    QS_HCLIENT h = register_client();
    EXPECT_EQ(attach(h, 0x30), kOk);
    auto list = alloc(h, 64);
    write_list(list, {kScratch / 4, 1});
    ASSERT_TRUE(plat::gdi::process_enter(before));
    // The process dies with a tracked window, an attached client and a written list that was never
    // submitted. The clean-up has to undo all three without an escape from it, and with the last
    // client gone the queue server is no longer enabled.
    ASSERT_TRUE(plat::gdi::process_destroy(pid));
    EXPECT_EQ(tracked(0x30), nullptr);
    EXPECT_EQ(pqscFromHandle(h), nullptr);
    EXPECT_EQ(pdev()->cQSClients, 0u);
    EXPECT_FALSE(pdev()->dQSState & QSSTATE_ENABLED);
    EXPECT_EQ(mp_.user_mappings(), 0u);
    EXPECT_EQ(plat::gdi::live_wndobjs(), 0u);
    expect_clean();
}

TEST_F(QueueServerEscapes, TheDriversOwnComponentsTakeTheTablesAndCannotAttachWindows) {
    QSINTERFACE qsi{};
    qsi.dwSize = 60;
    EXPECT_EQ(uQSGetInterface(&qsi, QS_VERSION), QSERR_BAD_PARAMETERS);
    qsi.dwSize = sizeof qsi;
    EXPECT_EQ(uQSGetInterface(&qsi, 0x11000), QSERR_VERSION_OLDER);
    EXPECT_EQ(uQSGetProcessInterface(&qsi, 0x11002), QSERR_VERSION_NEWER);
    EXPECT_EQ(qsi.pfnAllocList, nullptr);
    ASSERT_EQ(uQSGetInterface(&qsi, QS_VERSION), QS_OK);
    EXPECT_EQ(qsi.pfnReserved(), 0u);
    QS_HCLIENT h = 0;
    ASSERT_EQ(qsi.pfnRegisterClient(pdev(), &h), QS_OK);
    // Clients registered through this table carry no process mark, and without it the window
    // registration below is refused.
    EXPECT_FALSE(pqscFromHandle(h)->flags & QSC_PROCESS);
    ASSERT_TRUE(plat::gdi::window_create(window(0x40), {0, 0, 8, 8}, {{0, 0, 8, 8}}));
    esc(0x1102, {0x40}, 0);
    QSHWND hw{sizeof(QSHWND), 0, h, 0x40, {}};
    EXPECT_EQ(qsi.pfnRegisterHWND(&hw), QSERR_WINDOW);
    QSINTERFACE pqsi{};
    pqsi.dwSize = sizeof pqsi;
    ASSERT_EQ(uQSGetProcessInterface(&pqsi, QS_VERSION), QS_OK);
    QS_HCLIENT p = 0;
    ASSERT_EQ(pqsi.pfnRegisterClient(pdev(), &p), QS_OK);
    EXPECT_TRUE(pqscFromHandle(p)->flags & QSC_PROCESS);
    // Only the client changes; that the same block now passes shows that its size and window were
    // not the reason for the refusal.
    hw.hclient = p;
    EXPECT_EQ(pqsi.pfnRegisterHWND(&hw), QS_OK);
    EXPECT_EQ(pqsi.pfnUnregisterHWND(p), QS_OK);
    EXPECT_EQ(pqsi.pfnUnregisterClient(p), QS_OK);
    EXPECT_EQ(qsi.pfnUnregisterClient(h), QS_OK);
    expect_clean();
}

TEST_F(QueueServerEscapes, AResetCarriesProcessClientsPoolAndWindowsToTheNewRecord) {
    ASSERT_TRUE(plat::gdi::window_create(window(0x50), {0, 0, 8, 8}, {{0, 0, 8, 8}}));
    esc(0x1102, {0x50}, 0);
    QS_HCLIENT user = register_client();
    QS_HCLIENT own = 0;
    ASSERT_EQ(uQSRegisterClient(pdev(), &own, FALSE), QS_OK);
    auto list = alloc(user, 0x10000);
    QSALLOCLIST l{};
    l.dwSize = sizeof l, l.hclient = own, l.cjBytes = 0x8000;
    ASSERT_EQ(uQSAllocList(&l), QS_OK);
    EXPECT_EQ(pqscFromHandle(own)->cBlocksHeld, 1u);

    // The record the engine made for the same display, as DrvResetPDEV receives it.
    PDEV* old = pdev();
    // The new record lives in this vector, so what is moved into it has to move back to the old
    // one before the test ends.
    std::vector<uint8_t> storage(PDEV_SIZE, 0);
    auto* fresh = reinterpret_cast<PDEV*>(storage.data());
    fresh->ulSize = PDEV_SIZE;
    fresh->flStatus = STAT_PM4;
    fresh->flCaps2 = old->flCaps2;
    fresh->pHw = old->pHw;
    fresh->pHwSecondary = old->pHwSecondary;
    fresh->dDMABlockSize = old->dDMABlockSize;
    std::memcpy(fresh->IndirectBuffer, old->IndirectBuffer, sizeof old->IndirectBuffer);
    for (DMAPOOL& pool : fresh->aPools) pool.ppdev = fresh;

    vResetQS(old, fresh);
    QSCLIENT* moved = pqscFromHandle(user);
    EXPECT_EQ(moved->ppdev, fresh);
    EXPECT_EQ(fresh->apQSClients[moved->iSlot], moved);
    EXPECT_EQ(fresh->cQSClients, 1u);
    EXPECT_EQ(old->cQSClients, 1u);  // the driver's own client stays, without its runs
    EXPECT_EQ(pqscFromHandle(own)->cBlocksHeld, 0u);
    EXPECT_EQ(fresh->dTotalDMABlocks, 16u);
    EXPECT_EQ(old->dTotalDMABlocks, 0u);
    // Each block points back to its pool, and the pools are part of the record, so the move has to
    // redirect those pointers or a later free would work on the old record.
    EXPECT_EQ(fresh->aPools[0].pDMABlocks[0].pPool, &fresh->aPools[0]);
    EXPECT_TRUE(fresh->dQSState & QSSTATE_ENABLED);
    EXPECT_EQ(pFindQSWindow(fresh, window(0x50))->ppdev, fresh);
    EXPECT_EQ(pFindQSWindow(old, window(0x50)), nullptr);
    EXPECT_EQ(moved->cBlocksHeld, 2u);

    // And back, so the device goes down as it came up.
    vResetQS(fresh, old);
    EXPECT_EQ(pqscFromHandle(user)->ppdev, old);
    EXPECT_EQ(old->dTotalDMABlocks, 16u);
    EXPECT_EQ(pFindQSWindow(old, window(0x50))->ppdev, old);
    // The answer from before the reset is still good: the handles and blocks came through both
    // moves.
    list[3] = list[4];
    EXPECT_EQ(esc(0xF002, list, 64).result, kOk);
    EXPECT_EQ(uQSUnregisterClient(own), QS_OK);
    EXPECT_EQ(esc(0xF007, {user}, 0).result, kOk);
    expect_clean();
}

}  // namespace
}  // namespace cordix::testing
