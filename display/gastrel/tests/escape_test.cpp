// DrvEscape: the engine's standard escapes, the OpenGL client's commands, window tracking, the ring
// debug switch, the queue-server escapes of a device without a list service, the control escape and
// the private interface, with the hostile blocks a process may hand in.
#include "escape_fixture.h"

#include "gastrel/core/escape.h"
#include "gastrel/core/window.h"

namespace gastrel::testing {
namespace {

// The register accessors of the chip model take this as a byte address, while the register
// commands take an index of 32-bit words, so the tests pass kScratch / 4 = 0x400. A bare 0x1000
// given as an index means byte 0x4000.
constexpr ULONG kScratch = 0x1000;  // a register the chip model keeps as written
// Refusal by the escape entry itself, kept apart from the small codes such as 2 and 122 that a
// missing input block earns.
constexpr ULONG kFailed = 0xFFFFFFFF;

TEST_F(Escapes, StandardEscapesAnswerAsTheEngineExpects) {
    struct Case {
        ULONG asked, answer;
    } support[] = {{8, 1}, {0xFA0, 1}, {0x1100, 1}, {0x1101, 1}, {0x1102, 1}, {0x7306, 1}, {0x40001, 1}, {0xF001, 0}, {0x1234, 0}};
    // 0xF001 counts as unsupported here although the queue-server test below calls it and gets a
    // status: on this device the query's answer and the dispatch of the code are separate matters.
    for (const Case& c : support) EXPECT_EQ(esc(8, {c.asked}, 0).result, c.answer) << std::hex << c.asked;
    EXPECT_EQ(esc(8, {}, 0).result, 122u);
    // With the capability bit set the query for 0x1100 turns from 1 into kFailed, not into the 0
    // of an unknown code. The bit is cleared again so the rest of the test sees the device as it
    // started.
    pdev()->flMiniportCaps2 |= MPCAPS2_NO_OPENGL;
    EXPECT_EQ(esc(8, {0x1100}, 0).result, kFailed);
    EXPECT_TRUE(printed("QUERYESCSUPPORT OPENGL_CMD - not supported"));
    pdev()->flMiniportCaps2 &= ~MPCAPS2_NO_OPENGL;

    for (ULONG state = 1; state <= 4; ++state) {
        EXPECT_EQ(esc(0xFA0, {state}, 0).result, 1u);
        EXPECT_EQ(mp_->escapes().power_state(), state);
    }
    EXPECT_TRUE(printed("State selected = SUSPEND"));
    EXPECT_EQ(esc(0xFA0, {5}, 0).result, kFailed);
    EXPECT_TRUE(printed("Invalid state selected"));
    EXPECT_EQ(esc(0xFA0, {}, 0).result, 2u);
    // State 1 was accepted in the loop above, so the failure seen now can only come from the
    // miniport's refusal being passed on.
    mp_->fail(0x23046C);
    EXPECT_EQ(esc(0xFA0, {1}, 0).result, kFailed);
    EXPECT_TRUE(printed("Unable to set desired state"));

    EXPECT_EQ(esc(0x4321, {}, 0).result, kFailed);
    EXPECT_TRUE(printed("Escape Not Supported"));
    // The presence escape answers without handing out a driver address.
    EXPECT_EQ(esc(0x40001, {}, 8).result, 1u);
    // The same escape with no room for its answer returns 0, so a caller must offer an output
    // block to detect the driver.
    EXPECT_EQ(esc(0x40001, {}, 0).result, 0u);
}

// The zeroed record is as large as a real one (PDEV_SIZE is in bytes, hence the / 4), so the
// driver may look into it without leaving the array. Escape 8 with no input would give 122 on a
// real device; kFailed here shows that the device is checked before the escape's own parameters.
TEST_F(Escapes, ARecordThatIsNoDeviceIsRefused) {
    ULONG fake[PDEV_SIZE / 4] = {};
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(fake);
    EXPECT_EQ(DrvEscape(&so, 8, 0, nullptr, 0, nullptr), kFailed);
    EXPECT_EQ(DrvEscape(nullptr, 8, 0, nullptr, 0, nullptr), kFailed);
    EXPECT_TRUE(printed("DrvEscape - bad ppdev!"));
}

TEST_F(Escapes, TheOpenGLClientGetsItsInformationAndItsCommands) {
    // 532 bytes is the exact size of this answer: two words, then the UTF-16 name from byte 8. The
    // name is read up to its terminator, so it must be terminated inside the block; 528 bytes, one
    // word less, is refused below.
    auto info = esc(0x1101, {0}, 532);
    EXPECT_EQ(info.result, 1u);
    EXPECT_EQ(info.out[0], 2u);
    EXPECT_EQ(info.out[1], 1u);
    const auto* name = reinterpret_cast<const char16_t*>(&info.out[2]);
    EXPECT_EQ(std::u16string(name), u"GASTREL");
    EXPECT_EQ(esc(0x1101, {1}, 532).result, 0u);
    EXPECT_TRUE(printed("OPENGL_GETINFO - unknown ulSubEsc"));
    EXPECT_EQ(esc(0x1101, {0}, 528).result, 0u);

    // Commands of 0x1100 start with a four-word header whose first word is the command; the
    // command's own data begins at word 4.
    EXPECT_EQ(esc(0x1100, {0x10000, 0, 0, 0}, 4).out[0], pdev()->LocalHeap.cjTotal);
    chip_.registers(0).poke(kScratch, 0xABCD);
    // A register row is three words: its size in bytes (12), the register index and the value. A
    // read returns the same row with the value filled in.
    auto read = esc(0x1100, {0x10002, 0, 0, 0, 12, kScratch / 4, 0}, 12);
    EXPECT_NE(read.result, 0u);
    EXPECT_EQ(read.out, (std::vector<ULONG>{12, kScratch / 4, 0xABCD}));
    EXPECT_NE(esc(0x1100, {0x10003, 0, 0, 0, 12, kScratch / 4, 0x1234}, 4).result, 0u);
    EXPECT_EQ(chip_.registers(0).peek(kScratch), 0x1234u);
    // Outside the register window nothing is read or written.
    EXPECT_EQ(esc(0x1100, {0x10003, 0, 0, 0, 12, 0x1000, 7}, 4).result, 0u);
    // Multiplied by 4 in 32 bits, the index 0xFFFFFFFF wraps to 0xFFFFFFFC, so a bounds check has
    // to hold for the index as well as for the byte offset.
    EXPECT_EQ(esc(0x1100, {0x10002, 0, 0, 0, 12, 0xFFFFFFFF, 0}, 12).result, 0u);
    // The index is good here; the row is refused for its size word alone, 8 instead of 12.
    EXPECT_EQ(esc(0x1100, {0x10002, 0, 0, 0, 8, kScratch / 4, 0}, 12).result, 0u);

    // 0x10004 leaves STAT_OPENGL clear and 0x10005 leaves it set. In this order the second check
    // proves that 0x10005 sets the flag and did not merely find it set.
    EXPECT_NE(esc(0x1100, {0x10004, 0, 0, 0}, 4).result, 0u);
    EXPECT_FALSE(pdev()->flStatus & STAT_OPENGL);
    esc(0x1100, {0x10005, 0, 0, 0}, 4);
    EXPECT_TRUE(pdev()->flStatus & STAT_OPENGL);

    ULONG hsurf = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(device_->screen_handle()));
    auto surf = esc(0x1100, {0x10001, 0, 0, 0, hsurf}, 16);
    CH* pch = pdev()->pdsurfScreen->pch;
    const ULONG tiled = (pch->flCH & CH_TILED) ? 1 : 0;
    // The client gets the surface as an offset from the start of the local heap, not as an
    // address, and its pitch in pixels, not in bytes.
    EXPECT_EQ(surf.out, (std::vector<ULONG>{16, tiled, pch->ulAddress - pdev()->LocalHeap.ulBase, pch->lPitchPels}));
    EXPECT_EQ(esc(0x1100, {0x10001, 0, 0, 0, 0x1234}, 16).result, 0u);

    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_EQ(esc(0x1100, {0x10000, 0, 0, 0}, 4).result, 0u);  // only while the display is the driver's
    ASSERT_TRUE(device_->assert_mode(true));
}

TEST_F(Escapes, WindowTrackingKeepsOneRecordPerWindowUntilTheWindowGoes) {
    HWND hwnd = reinterpret_cast<HWND>(0x1234);
    ASSERT_TRUE(plat::gdi::window_create(hwnd, {10, 10, 200, 100}, {{10, 10, 200, 100}}));
    // The count is taken once the window exists and before it is first tracked, so the growth
    // measured below is the driver's record alone.
    LONG before = lDriverBytes();
    EXPECT_EQ(esc(0x1102, {0x1234}, 0).result, 0u);
    EXPECT_EQ(esc(0x1102, {0x1234}, 0).result, 0u);
    WNDHEAD* p = pFindWndRecord(pdev(), hwnd);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ppdev, pdev());
    EXPECT_EQ(p->pNext, nullptr);  // one record only
    // A null window finds the list head, which lies inside the device record and so adds nothing
    // to the byte count.
    EXPECT_EQ(pFindWndRecord(pdev(), nullptr), &pdev()->WndHead);
    // Each allocation is counted with its header. Had the second call made another record, the
    // difference would be twice this sum.
    EXPECT_EQ(lDriverBytes() - before, LONG(WNDRECORD_SIZE + ALLOC_HEADER));
    EXPECT_EQ(esc(0x1102, {}, 0).result, 2u);
    plat::gdi::window_update(hwnd, {0, 0, 50, 50}, {{0, 0, 50, 50}});
    // No escape ends the tracking: destroying the window is what frees the record, and the byte
    // count returns to its start.
    ASSERT_TRUE(plat::gdi::window_destroy(hwnd));
    EXPECT_EQ(pFindWndRecord(pdev(), hwnd), nullptr);
    EXPECT_EQ(lDriverBytes(), before);

    // A window still tracked when the device goes is let go with it.
    HWND other = reinterpret_cast<HWND>(0x4321);
    ASSERT_TRUE(plat::gdi::window_create(other, {0, 0, 10, 10}, {{0, 0, 10, 10}}));
    esc(0x1102, {0x4321}, 0);
    ASSERT_NE(pFindWndRecord(pdev(), other), nullptr);
    // This replaces device_ with a new device that has not been started, so pdev() must not be
    // used afterwards. A record left behind would show in the byte count, which has to reach 0.
    // The window itself goes last, when its tracking device no longer exists.
    expect_clean();
    plat::gdi::window_destroy(other);
}

TEST_F(Escapes, TheRingDebugSwitchIsQueriedAndChanged) {
    EXPECT_EQ(esc(0x3737, {0}, 8).out[0], 0x54u);
    // The first word selects query (0) or change (1), the second carries the new setting: 0x22
    // turns flPM4Debug into 3, and 0x44 brings it back to 0.
    EXPECT_EQ(esc(0x3737, {1, 0x22}, 8).result, 1u);
    EXPECT_EQ(pdev()->flPM4Debug, 3u);
    EXPECT_EQ(esc(0x3737, {0}, 8).out[0], 0x32u);
    esc(0x3737, {1, 0x44}, 8);
    EXPECT_EQ(pdev()->flPM4Debug, 0u);
    // The result is 1 as for a change that worked, so only the flag tells the two apart. It is 0
    // beforehand, which makes an unwanted change to 3 visible.
    EXPECT_EQ(esc(0x3737, {1, 0x22}, 4).result, 1u);  // short output: no effect
    EXPECT_EQ(pdev()->flPM4Debug, 0u);
}

TEST_F(Escapes, QueueServerEscapesCheckTheirBlocksAndKnowNoClient) {
    // qs() flips the status against 0x7FFFFFFF, so success is not zero: qs(0) is 0x7FFFFFFF and
    // qs(0x80) is 0x7FFFFF7F.
    EXPECT_EQ(esc(0xF000, {0x11001}, 0).result, qs(0));
    EXPECT_TRUE(printed("DMA support detected!"));
    EXPECT_EQ(esc(0xF000, {0x11002}, 0).result, qs(0x30));
    EXPECT_EQ(esc(0xF000, {0x11000}, 0).result, qs(0x40));
    EXPECT_TRUE(printed("Init Failed - Version Mismatch - not supported"));
    EXPECT_EQ(esc(0xF000, {}, 0).result, qs(2));

    // Sixteen words make the 64 bytes that word 0 states, and the client handle sits in word 2.
    // With the size right, only the handle is left to refuse, which gives 0x80 where the 60-byte
    // block gives 0x800.
    std::vector<ULONG> list(16, 0);
    list[0] = 64;
    list[2] = 0xDEAD0000;  // a handle no registration gave out
    struct Case {
        const char* what;
        ULONG iEsc;
        std::vector<ULONG> in;
        ULONG cbOut, result;
    } cases[] = {
        {"allocation of a 60-byte block", 0xF001, std::vector<ULONG>(15, 0), 60, qs(0x800)},
        {"allocation for an unknown client", 0xF001, list, 64, qs(0x80)},
        {"release for an unknown client", 0xF002, list, 64, qs(0x80)},
        {"submission for an unknown client", 0xF005, list, 64, qs(0x80)},
        {"client release of an unknown handle", 0xF007, {0xDEAD0000}, 0, qs(0x80)},
        {"client release with 3 bytes", 0xF007, {0}, 0, qs(0x800)},
        {"window release of an unknown handle", 0xF00A, {0xDEAD0000}, 0, qs(0x80)},
        {"window registration without a window", 0xF00B, {32, 0, 0xDEAD0000, 0, 0, 0, 0, 0}, 32, qs(0x1000)},
        {"window registration of an unknown client", 0xF00B, {32, 0, 0xDEAD0000, 0x1234, 0, 0, 0, 0}, 32, qs(0x80)},
        {"reserved entry", 0xF008, {}, 0, qs(0)},
        {"synchronise", 0xF009, {}, 0, qs(0)},
    };
    for (const Case& c : cases) {
        // The row's name is part of the test: the text "3 bytes" cuts the length to 3, where {0}
        // would otherwise pass 4. Renaming that row without it would make it test a zero handle
        // instead.
        size_t cbIn = std::string(c.what).find("3 bytes") != std::string::npos ? 3 : c.in.size() * 4;
        EXPECT_EQ(esc(c.iEsc, c.in, c.cbOut, cbIn).result, c.result) << c.what;
    }
    EXPECT_TRUE(printed("cjIn != sizeof(QS_HCLIENT)- size mismatch"));

    // Each bit is set in the request, so an answer that merely echoed it would fail the check on
    // bits 14 and 15.
    std::vector<ULONG> ask(12, 0xFFFFFFFF);
    ask[0] = 48;
    auto caps = esc(0xF003, ask, 48);
    EXPECT_EQ(caps.result, qs(0));
    EXPECT_EQ(caps.out[0], 48u);
    EXPECT_EQ(caps.out[1] & 0xC0000, 0xC0000u);
    EXPECT_EQ(caps.out[1] & 0xC000, 0u);  // bits 14 and 15 leave the escape cleared
    EXPECT_TRUE(caps.out[1] & 0x80);
    EXPECT_EQ(caps.out[4], mp_->config().device_id);
    EXPECT_EQ(caps.out[6], hw()->cjVideoMemory);
    // The two sizes are checked apart: a wrong output length gives 0x800, a wrong size word inside
    // a block of the right length gives 0x1000.
    EXPECT_EQ(esc(0xF003, ask, 44).result, qs(0x800));
    ask[0] = 44;
    EXPECT_EQ(esc(0xF003, ask, 48).result, qs(0x1000));
}

// The input is a 64-bit stamp, low word first. 0 is already covered by the last stamp read, so no
// register is touched. 0x80 is beyond it, so the chip is read, gives 0x100, and that value is
// remembered. {0, 1} is 0x100000000 and lies beyond 0x100; comparing the low words alone would
// wrongly find 0 elapsed.
TEST_F(Escapes, TheTimeStampTestReadsTheProcessorsStampWhenTheLastOneIsBehind) {
    EXPECT_EQ(esc(0xF006, {0, 0}, 0).result, qs(0));
    EXPECT_TRUE(printed("TimeStamp - Checked Locally"));
    chip_.registers(0).poke(0x15E0, 0x100);
    chip_.registers(0).poke(0x15E4, 0);
    EXPECT_EQ(esc(0xF006, {0x80, 0}, 0).result, qs(0));
    EXPECT_TRUE(printed("TimeStamp - Checked HW"));
    EXPECT_EQ(hw()->liLastReadConsumed, 0x100u);
    EXPECT_EQ(esc(0xF006, {0, 1}, 0).result, qs(0x10000));  // the high half counts first
    EXPECT_TRUE(printed("TimeStamp Has Not Elapsed"));
    EXPECT_EQ(esc(0xF006, {0}, 0).result, qs(0x800));
    EXPECT_EQ(esc(0xF006, {}, 0).result, qs(0x800));
    EXPECT_TRUE(printed("QS_TIMESTAMP - Parameter Size Mismatch, pvIn == NULL"));
}

TEST_F(Escapes, TheControlEscapeAnswersItsOwnFunctionsAndForwardsOnlyNamedOnes) {
    EXPECT_EQ(esc(0x7306, {16, 0x200000}, 16, 8).result, 4u);  // header short
    // Here the buffer is long enough but its size word claims 8 bytes, less than the 16-byte
    // header; both forms get the same code 4.
    EXPECT_EQ(esc(0x7306, {8, 0x200000, 0, 0}, 16).result, 4u);
    auto version = ci(0x200000, {}, 8);
    EXPECT_EQ(version.result, 0u);
    EXPECT_EQ(version.out, (std::vector<ULONG>{8, 0x10004}));
    EXPECT_EQ(ci(0x200000, {}, 4).result, 4u);

    // Events: both pending kinds are taken and acknowledged in one poll.
    chip_.registers(0).poke(0x2C, 0x03000008);
    chip_.registers(0).poke(0x24, 0x00050300);
    auto events = ci(0x200001, {}, 20);
    EXPECT_EQ(events.result, 0u);
    EXPECT_EQ(events.out, (std::vector<ULONG>{20, 0x12, 0x5, 0x3, 0x3}));
    // Of 0x03000008 only the two event bits are cleared; the unrelated 0x8 must survive the
    // acknowledgement.
    EXPECT_EQ(chip_.registers(0).peek(0x2C), 0x8u);

    // The display switch: the controllers shown come back and the views follow.
    mp_->config().controllers_shown = 0x3;
    auto shown = ci(0x120003, {}, 8);
    // Besides returning the answer, the driver applies it to its own state: the controller mask,
    // the second context's flag and the second controller's cursor all change.
    EXPECT_EQ(shown.result, 0u);
    EXPECT_EQ(pdev()->flControllers, 0x3u);
    EXPECT_TRUE(hw()->flHw & HW_CTRL1);
    EXPECT_TRUE(chip_.cursor(1, sim::gastrel::kCursorMono).on);

    auto timing = ci(0x12000A, {}, 96);
    EXPECT_EQ(timing.result, 0u);
    EXPECT_EQ(timing.out[1], 1343u);
    EXPECT_EQ(ci(0x120099, {}, 16).result, 2u);
    EXPECT_TRUE(printed("Control_Config_MXDCE32 - code 0x120099 not forwarded"));
    // The miniport's error codes are translated, not passed through: 123 comes back as 5.
    mp_->fail(0x2320DC, 123);
    EXPECT_EQ(ci(0x12000A, {}, 96).result, 5u);
    mp_->fail(0x2320DC, 999);
    EXPECT_EQ(ci(0x12000A, {}, 96).result, 6u);  // an unlisted failure is no success

    // Raw blocks reach the miniport as copies, their reserved word kept.
    auto raw = esc(0x7306, {20, 0xA8002, 0, 0x77, 0x5A5A}, 4);
    EXPECT_EQ(raw.result, 0u);
    EXPECT_EQ(raw.out[0], 0x5A5Au);
    const auto& block = mp_->escapes().raw_block();
    // The size is asserted before the block is indexed. Byte 12 is the low byte of the fourth
    // header word, sent as 0x77.
    ASSERT_EQ(block.size(), 20u);
    EXPECT_EQ(block[12], 0x77);
}

TEST_F(Escapes, ThePrivateInterfaceIdentifiesChipProcessorAndChipset) {
    // 0x400001 tells whether a function is known, not whether it will succeed: 0x400119 is
    // confirmed here, yet refused further down until the chip's capability bit is set.
    EXPECT_EQ(ci(0x400001, {0x400119}, 0).result, 0u);
    EXPECT_EQ(ci(0x400001, {0x400111}, 0).result, 2u);
    EXPECT_TRUE(printed("uMXDCECI - code 0x400111 not supported"));
    EXPECT_EQ(ci(0x400117, {}, 0).result, 2u);
    EXPECT_TRUE(printed("uMXDCECI - unknown code 0x400117"));
    EXPECT_EQ(ci(0x40010A, {}, 0).result, 2u);
    EXPECT_EQ(ci(0x400002, {}, 4).out[0], 0x10025u);
    // Twice the needed output room is refused too: the size must match exactly.
    EXPECT_EQ(ci(0x400002, {}, 8).result, 4u);

    auto cpu = ci(0x400102, {}, 64);
    EXPECT_EQ(cpu.result, 0u);
    EXPECT_EQ(cpu.out[0], 64u);
    auto id = ci(0x400103, {}, 64);
    // The identifier joins a fixed upper half with the chip's device id in the lower 16 bits.
    EXPECT_EQ(id.out[2], 0x7D120000u | mp_->config().device_id);
    EXPECT_EQ(id.out[3], mp_->config().family);
    EXPECT_EQ(id.out[5], hw()->cjVideoMemory);
    EXPECT_EQ(id.out[1], 0x2u);  // "DDR " is no listed memory: only the memory description
    EXPECT_TRUE(printed("Unknow memory type 0x20524444"));
    // The type is four characters with the first in the lowest byte: 0x53, 0x47, 0x53, 0x32. A
    // listed type adds bit 0 to out[1], 2 becoming 3, and out[6] is then filled in; an unlisted
    // one still lets the call succeed.
    pdev()->ulMemoryType = 0x32534753;  // "SGS2"
    id = ci(0x400103, {}, 64);
    EXPECT_EQ(id.out[1], 0x3u);
    EXPECT_EQ(id.out[6], 0x20u);

    // 96 bytes is the size that succeeds on a single controller, so the refusal comes from the
    // second controller and not from the length.
    EXPECT_EQ(ci(0x400104, {}, 96).result, 4u);  // two controllers: no address block
    auto chipset = ci(0x400105, {}, 88);
    EXPECT_EQ(chipset.result, 0u);
    EXPECT_EQ(chipset.out[1], 0x5u);
    EXPECT_EQ(chipset.out[2], 0x3u);
    EXPECT_EQ(chipset.out[4], 0x0C117E51u);
    mp_->fail(0x232164);
    EXPECT_EQ(ci(0x400105, {}, 88).result, 1u);
    EXPECT_EQ(ci(0x400119, {0, 0, 0, 0}, 256).result, 2u);  // no workstation data on this chip
    // The same function now answers, which ties the earlier 2 to this capability bit. A wrong
    // output length (0x800) and a short input (3) have codes of their own.
    pdev()->flAsicCaps2 |= 0x1000;
    auto ws = ci(0x400119, {1, 2, 3, 4}, 256);
    EXPECT_EQ(ws.result, 0u);
    EXPECT_EQ(ws.out[1], 1u);
    EXPECT_EQ(ci(0x400119, {1, 2, 3, 4}, 128).result, 0x800u);
    EXPECT_EQ(ci(0x400119, {1, 2, 3}, 256).result, 3u);
}

TEST_F(SingleControllerEscapes, AccessRangesDescribeTheScreen) {
    // The other checks depend on this: with a second controller 0x400104 is refused outright. The
    // fixture swaps the miniport's configuration before the device is started, so the driver never
    // sees two.
    ASSERT_FALSE(bSecondaryPresent(pdev()));
    auto r = ci(0x400104, {}, 96);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.out[0], 96u);
    EXPECT_EQ(r.out[1], 0x78u);
    EXPECT_EQ(r.out[4], ulAddress(hw()->pjMMIO));
    EXPECT_EQ(r.out[6], ulAddress(hw()->pjVideoMemory));
    EXPECT_EQ(r.out[7], pdev()->PM4AddressSpace[0]);
    EXPECT_EQ(r.out[9], pdev()->PM4AddressSpace[2]);
    EXPECT_EQ(r.out[10], 1024u);
    EXPECT_EQ(r.out[12], 4u);
    // The row is well formed and its index lies inside the window; it fails only because there is
    // no second register set to reach.
    EXPECT_EQ(ci(0x400106, {12, kScratch / 4, 0}, 12).result, 1u);  // no second controller's registers
}

TEST_F(Escapes, RegisterRowsStayInsideTheWindowAndTheCallersBlock) {
    sharedcore::testing::expect_register_rows_guarded(
        [this](ULONG code, const std::vector<ULONG>& block, ULONG cbOut) { return ci(code, block, cbOut); }, chip_.registers(0),
        chip_.registers(1), kScratch);
    // A row that is valid in itself must fail while the registers count as unmapped. The flag is
    // put back because the mapping itself was never undone, and the take-down still has to deal
    // with it.
    hw()->flHw &= ~HW_MAPPED;
    EXPECT_EQ(ci(0x400100, {12, kScratch / 4, 0}, 12).result, 1u);
    hw()->flHw |= HW_MAPPED;
}

TEST_F(Escapes, RegistryValuesTravelThroughTheDriversOwnBuffers) {
    // The last argument hands over the input of the miniport's latest request, so it is meaningful
    // only right after a call that reached the miniport.
    sharedcore::testing::expect_registry_values_guarded(
        [this](ULONG code, const std::vector<ULONG>& block, ULONG cbOut) { return ci(code, block, cbOut); }, mp_->config().registry,
        [this] { return mp_->calls().back().in; });
    EXPECT_TRUE(printed("uMXDCECI - failed to retrieve data"));
}

TEST_F(Escapes, RotationMouseAndEvents) {
    auto rotation = ci(0x40010E, {}, 64);
    EXPECT_EQ(rotation.result, 0u);
    EXPECT_EQ(rotation.out[1], 1024u);
    EXPECT_EQ(rotation.out[3], 32u);
    // The block is 64 bytes: its size in word 0, the colour depth in word 3 and the rotation in
    // word 4. 0x400110 only checks a rotation, while 0x40010F carries it out in both the driver's
    // record and the miniport.
    std::vector<ULONG> ask(16, 0);
    ask[0] = 64, ask[3] = 32, ask[4] = 1;
    auto valid = ci(0x400110, ask, 8);
    EXPECT_EQ(valid.result, 0u);
    EXPECT_EQ(valid.out, (std::vector<ULONG>{8, 0}));
    EXPECT_EQ(ci(0x40010F, ask, 8).result, 0u);
    EXPECT_EQ(pdev()->RotationInfo.ulRotation, 1u);
    EXPECT_EQ(mp_->escapes().rotation_set(), 1u);
    ask[3] = 24;
    // An unsuitable depth is reported in the answer's second word, whereas a rotation of 4,
    // outside the accepted values, fails the call itself with 6.
    EXPECT_EQ(ci(0x400110, ask, 8).out[1], 3u);
    ask[3] = 32, ask[4] = 4;
    EXPECT_EQ(ci(0x400110, ask, 8).result, 6u);
    ask[4] = 2;
    // A live overlay surface blocks a rotation change with 5. The count is only pretended, so it
    // is reset at once.
    pdev()->cOverlaySurfaces = 1;
    EXPECT_EQ(ci(0x40010F, ask, 8).result, 5u);
    pdev()->cOverlaySurfaces = 0;
    EXPECT_EQ(ci(0x400110, ask, 4).result, 6u);
    EXPECT_EQ(ci(0x400110, std::vector<ULONG>(15, 0), 8).result, 3u);
    // Undoes the 1 left by 0x40010F before the rest of the test and the take-down.
    pdev()->RotationInfo.ulRotation = 0;

    EXPECT_EQ(ci(0x400114, {24, 3, 0, 0, 0, 0}, 0).result, 0u);
    EXPECT_EQ(ci(0x400113, {}, 24).out, (std::vector<ULONG>{24, 3, 0, 0, 0, 0}));
    EXPECT_EQ(ci(0x400114, {20, 3, 0, 0, 0}, 0).result, 3u);
    // Word 2 carries the event handle to the miniport; word 1 must be 1 here, as 2 is refused with
    // 6.
    EXPECT_EQ(ci(0x400115, {32, 1, 0x77, 0, 0, 0, 0, 0}, 0).result, 0u);
    EXPECT_EQ(mp_->escapes().event(), 0x77u);
    EXPECT_EQ(ci(0x400115, {32, 2, 0x77, 0, 0, 0, 0, 0}, 0).result, 6u);

    // The queue-server rows of the interface.
    EXPECT_EQ(ci(0x400300, {0x11000}, 0).result, qs(0x40));
    EXPECT_TRUE(printed("Init Failed - Version Not Supported"));
    // A missing block gets the plain code 0x7A (122), not a flipped queue-server status, so
    // callers of these rows meet both kinds.
    EXPECT_EQ(ci(0x400300, {}, 0).result, 0x7Au);
    // Registration gives out a real handle, which the next call releases; the order matters, since
    // a handle never given out is answered with 0x80.
    Answer client = ci(0x400308, {0}, 4);
    EXPECT_EQ(client.result, qs(0));
    EXPECT_EQ(ci(0x400309, {client.out[0]}, 0).result, qs(0));
    EXPECT_EQ(ci(0x40030A, {}, 0).result, qs(0));
    EXPECT_EQ(ci(0x400304, {0xDEAD0000, 0, 0}, 0).result, qs(0x80));
    EXPECT_EQ(ci(0x40030E, {32, 0, 0xDEAD0000, 0, 0, 0, 0, 0}, 32).result, qs(0x80));
    // The handle is just as unknown as in the row above, but the size word of 28 is judged first
    // and gives 0x1000.
    EXPECT_EQ(ci(0x40030E, {28, 0, 0xDEAD0000, 0, 0, 0, 0, 0}, 32).result, qs(0x1000));
}

}  // namespace
}  // namespace gastrel::testing
