// The escapes as a process reaches them through the engine: every row of the standard escapes, the
// control-configuration escape and the private control interface, with hostile inputs refused before
// anything outside the driver's own buffers is touched.
#include "escape_fixture.h"

#include "cordix/core/playframes.h"

namespace cordix::testing {
namespace {

// The escapes name a register by dword index while the chip model takes a byte offset, so the
// tests send kScratch / 4 = 0x400 and peek at 0x1000.
constexpr ULONG kScratch = 0x1000;  // a register nothing else writes (dword index 0x400)

// Each row gives the input words and, separately, the byte count passed for them, so the first row
// can hold a word yet offer only 2 bytes of it. The trace check searches all debug output gathered
// so far, so a new row needs a text that no earlier row prints.
TEST_F(Escapes, StandardEscapesAnswerAsTheEngineExpects) {
    struct Case {
        const char* what;
        ULONG esc;
        std::vector<ULONG> in;
        ULONG cbIn, cbOut, result;
        const char* trace;
    } cases[] = {
        {"support query without a word", 8, {0}, 2, 0, 122, nullptr},
        {"support of the support query", 8, {8}, 4, 0, 1, nullptr},
        {"support of power management", 8, {0xFA0}, 4, 0, 1, "Querying ESC_SET_POWER_MANAGEMENT"},
        {"support of window tracking", 8, {0x1102}, 4, 0, 1, "Querying WNDOBJ_SETUP"},
        {"support of the control escape", 8, {0x7306}, 4, 0, 1, "Querying Control_Config_MXDCE32"},
        {"support of the presence escape", 8, {0x40001}, 4, 0, 1, nullptr},
        {"support of the OpenGL command", 8, {0x1100}, 4, 0, 1, "QUERYESCSUPPORT OPENGL_CMD - supported"},
        {"the debug word is not reported", 8, {0x3737}, 4, 0, 0, nullptr},
        {"nor the queue server", 8, {0xF000}, 4, 0, 0, nullptr},
        {"power without a state", 0xFA0, {}, 0, 0, 2, nullptr},
        {"power stand-by", 0xFA0, {2}, 4, 0, 1, "State selected = STAND-BY"},
        {"power off", 0xFA0, {4}, 4, 0, 1, "State selected = OFF"},
        {"power in no known state", 0xFA0, {7}, 4, 0, 0xFFFFFFFF, "Invalid state selected"},
        {"presence with an output", 0x40001, {}, 0, 4, 1, nullptr},
        {"presence without", 0x40001, {}, 0, 0, 0, nullptr},
        {"an escape nobody knows", 0x4242, {1}, 4, 4, 0xFFFFFFFF, "Escape Not Supported"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(esc(c.esc, c.in, c.cbOut, c.cbIn).result, c.result) << c.what;
        if (c.trace) {
            EXPECT_TRUE(printed(c.trace)) << c.what;
        }
    }
    // State 7 came after state 4 and was refused, so the miniport must still hold 4. No miniport
    // failure is armed yet, so the message below comes from that refusal too.
    EXPECT_EQ(mp_.power_state(), 4u);
    EXPECT_TRUE(printed("Unable to set desired state"));
    // A power state the miniport refuses.
    mp_.fail(0x23046C);
    EXPECT_EQ(esc(0xFA0, {1}, 0).result, 0xFFFFFFFFu);

    // OpenGL switched off by the options.
    pdev()->flOptions2 |= 0x1000;
    // With OpenGL switched off the two paths differ: the support query answers 0xFFFFFFFF, while
    // the information escape itself answers 0.
    EXPECT_EQ(esc(8, {0x1101}, 0).result, 0xFFFFFFFFu);
    EXPECT_TRUE(printed("QUERYESCSUPPORT OPENGL_GETINFO - not supported"));
    EXPECT_EQ(esc(0x1101, {0}, 0x214).result, 0u);
    EXPECT_TRUE(printed("OPENGL_GETINFO - not supported"));
}

// The surface is a copy of the real screen in which just dhpdev is replaced, pointing at zeroed
// memory. DrvEscape is called directly, and it must reject the record, as well as a null surface,
// before it uses any device state.
TEST_F(Escapes, ARecordThatIsNoDeviceIsRefused) {
    ULONG forged[32] = {};
    SURFOBJ so = *device_->screen();
    so.dhpdev = reinterpret_cast<DHPDEV>(forged);
    ULONG w = 8;
    EXPECT_EQ(DrvEscape(&so, 8, 4, &w, 0, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(DrvEscape(nullptr, 8, 4, &w, 0, nullptr), 0xFFFFFFFFu);
    EXPECT_TRUE(printed("DrvEscape - bad ppdev!"));
}

TEST_F(Escapes, TheOpenGLClientGetsItsInformationAndItsCommands) {
    // The block is 0x214 = 532 bytes: two words, then the name from byte 8, which leaves room for
    // 262 UTF-16 units. One byte less is refused.
    auto info = esc(0x1101, {0}, 0x214);
    EXPECT_EQ(info.result, 1u);
    EXPECT_EQ(info.out[0], 2u);
    EXPECT_EQ(info.out[1], 1u);
    const char16_t* name = reinterpret_cast<const char16_t*>(&info.out[2]);
    EXPECT_EQ(std::u16string(name), u"CORDIX");
    EXPECT_EQ(esc(0x1101, {1}, 0x214).result, 0u);
    EXPECT_TRUE(printed("OPENGL_GETINFO - unknown ulSubEsc"));
    EXPECT_EQ(esc(0x1101, {0}, 0x213).result, 0u);
    EXPECT_TRUE(printed("OPENGL_GETINFO - paramter size mismatch"));

    // Heap size, register read and write, the OpenGL flag.
    auto heap = esc(0x1100, {0x10000, 0, 0, 0}, 4);
    EXPECT_EQ(heap.result, 1u);
    EXPECT_EQ(heap.out[0], pdev()->heapLocal.cjTotal);
    // The arguments start at byte 16, after the sub-function and three more words: their size of
    // 12, the dword index and the value. A write that worked returns 0, just as a refusal does, so
    // the register has to be read back to tell them apart.
    EXPECT_EQ(esc(0x1100, {0x10003, 0, 0, 0, 12, kScratch / 4, 0xFACE}, 0).result, 0u);  // done, no output
    EXPECT_EQ(chip_.registers(0).peek(kScratch), 0xFACEu);
    auto read = esc(0x1100, {0x10002, 0, 0, 0, 12, kScratch / 4, 0}, 12);
    EXPECT_EQ(read.result, 1u);
    EXPECT_EQ(read.out, (std::vector<ULONG>{12, kScratch / 4, 0xFACE}));
    EXPECT_EQ(esc(0x1100, {0x10004, 0, 0, 0}, 4).result, 1u);
    EXPECT_FALSE(pdev()->flStatus & STAT_OPENGL);
    // This one also returns 0 after taking effect; the change of STAT_OPENGL from clear to set is
    // the proof.
    EXPECT_EQ(esc(0x1100, {0x10005, 0, 0, 0}, 0).result, 0u);
    EXPECT_TRUE(pdev()->flStatus & STAT_OPENGL);

    // The primary's surface information, named by its engine handle.
    ULONG hsurf = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(device_->screen_handle()));
    auto surf = esc(0x1100, {0x10001, 0, 0, 0, hsurf}, 16);
    EXPECT_EQ(surf.result, 1u);
    CH* pch = pdev()->pdsurfScreen->pch;
    // The position is an offset from the start of the heap, not an address, and the pitch is in
    // pixels, not bytes.
    EXPECT_EQ(surf.out, (std::vector<ULONG>{16, (pch->flags & CH_TILED) ? 1u : 0u, pch->pjLinear - pch->pHeap->pjBase,
                                            pch->lPitchPixels}));

    // Refusals: short input, short output, out of the window, unknown sub-function, unknown surface.
    struct Case {
        const char* what;
        std::vector<ULONG> in;
        ULONG cbIn, cbOut;
    } refused[] = {
        {"input under 16 bytes", {0x10000, 0, 0}, 12, 4},
        {"heap size without room", {0x10000, 0, 0, 0}, 16, 2},
        {"a read without its index", {0x10002, 0, 0, 0, 12, kScratch / 4}, 24, 12},
        {"a read with a small argument size", {0x10002, 0, 0, 0, 8, kScratch / 4, 0}, 28, 12},
        {"a read past the window", {0x10002, 0, 0, 0, 12, 0x1000, 0}, 28, 12},
        {"a write far past the window", {0x10003, 0, 0, 0, 12, 0x40000000, 1}, 28, 0},
        {"a write at the last index plus one", {0x10003, 0, 0, 0, 12, 0x1000, 1}, 28, 0},
        {"a surface nobody made", {0x10001, 0, 0, 0, 0x5EED}, 20, 16},
        {"a surface without its name", {0x10001, 0, 0, 0}, 16, 16},
        {"an unknown sub-function", {0x10009, 0, 0, 0}, 16, 16},
    };
    // The window holds indexes 0 to 0xFFF, so 0x1000 is the first one outside. Index 0x40000000 is
    // a different case: times 4 it is 0x100000000, which wraps to 0 in 32 bits, so a bound tested
    // on the byte offset would let it through. The index itself must be tested.
    for (const Case& c : refused) EXPECT_EQ(esc(0x1100, c.in, c.cbOut, c.cbIn).result, 0u) << c.what;
    EXPECT_EQ(chip_.registers(0).peek(kScratch), 0xFACEu);
    plat::testing::take_reports();  // the engine's note on the unknown surface handle

    // The last register of the window is still reachable.
    EXPECT_EQ(esc(0x1100, {0x10002, 0, 0, 0, 12, 0xFFF, 0}, 12).result, 1u);
    // Not while the display is away.
    pdev()->flStatus &= ~STAT_OWNS_DISPLAY;
    // The same query succeeded at the start of the test, so the 0 is due to the cleared
    // STAT_OWNS_DISPLAY alone.
    EXPECT_EQ(esc(0x1100, {0x10000, 0, 0, 0}, 4).result, 0u);
    pdev()->flStatus |= STAT_OWNS_DISPLAY;
}

// Each of the two flDebug bits is reported as a pair: 0x2 and 0x20 when set, 0x4 and 0x40 when
// clear, with 0x10 present either way. A change uses the same values, so 0x22 sets both bits
// (flDebug 3, query 0x32) and 0x44 clears both (query 0x54).
TEST_F(Escapes, TheDebugWordIsQueriedAndChanged) {
    EXPECT_EQ(esc(0x3737, {0}, 8).out[0], 0x4u | 0x10 | 0x40);
    EXPECT_EQ(esc(0x3737, {1, 0x22}, 8).result, 1u);
    EXPECT_EQ(pdev()->flDebug, 0x3u);
    EXPECT_EQ(esc(0x3737, {0}, 8).out[0], 0x2u | 0x10 | 0x20);
    EXPECT_EQ(esc(0x3737, {1, 0x44}, 8).result, 1u);
    EXPECT_EQ(pdev()->flDebug, 0u);
    // Short buffers: 1 and nothing changes; a change without its word is no change.
    EXPECT_EQ(esc(0x3737, {0}, 4).result, 1u);
    // Only 4 input bytes are offered, so the driver may not look at the 0x22 behind them.
    EXPECT_EQ(esc(0x3737, {1, 0x22}, 8, 4).result, 1u);
    EXPECT_EQ(pdev()->flDebug, 0u);
}

TEST_F(Escapes, TheControlEscapeAnswersSomeFunctionsAndForwardsOnlyNamedOnes) {
    EXPECT_EQ(control(0x200000, {}, 4).result, 4u);
    mp_.clear_calls();
    // The first output word is the size of the answer. The version comes from the driver itself,
    // which is why the miniport's call list must stay empty.
    auto version = control(0x200000, {}, 8);
    EXPECT_EQ(version.result, 0u);
    EXPECT_EQ(version.out, (std::vector<ULONG>{8, 0x10004}));
    EXPECT_TRUE(mp_.calls().empty());
    EXPECT_TRUE(printed("DrvEscape - Control_Config_MXDCE32"));
    // Two sizes are checked independently: the one the block states in word 0, and the byte count
    // the caller really passed. Either one under 16 gives 4.
    EXPECT_EQ(esc(0x7306, {12, 0x200000, 0, 0}, 8).result, 4u);   // block size under 16
    EXPECT_EQ(esc(0x7306, {16, 0x200000, 0}, 8, 12).result, 4u);  // input under 16
    EXPECT_EQ(control(0x200001, {}, 16).result, 4u);
    EXPECT_EQ(control(0x200001, {}, 20).out, (std::vector<ULONG>{20, 0, 0, 0, 0}));

    // The controllers shown change.
    mp_.config().controllers_shown = 0x3;
    // This function has a side effect: the driver takes the set of controllers shown from the
    // miniport into flControllers.
    auto shown = control(0x120003, {}, 8);
    EXPECT_EQ(shown.result, 0u);
    EXPECT_EQ(pdev()->flControllers, 0x3u);
    mp_.fail(0x2320DC, 87);
    EXPECT_EQ(control(0x120003, {}, 8).result, 6u);  // status 87 comes back as 6
    mp_.clear_failures();

    // Forwarded as named: the display timing, with word 3 cleared on the way.
    mp_.clear_calls();
    auto timing = esc(0x7306, {16, 0x12000A, 5, 9}, 96);
    EXPECT_EQ(timing.result, 0u);
    EXPECT_EQ(timing.out[0], 96u);
    ASSERT_EQ(mp_.count(0x2320DC), 1u);
    const auto& sent = mp_.calls().back().in;
    // Bytes 8 to 11 carry word 2, the 5. Bytes 12 to 15 held the caller's 9 and must arrive as 0.
    EXPECT_EQ((std::vector<uint8_t>(sent.begin() + 8, sent.begin() + 16)), (std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 0, 0}));
    // The raw blocks keep word 3 and reach the miniport as the driver's copy.
    auto raw = esc(0x7306, {20, 0xA8002, 1, 2, 0xABCD}, 4);
    EXPECT_EQ(raw.result, 0u);
    EXPECT_EQ(raw.out[0], 0xABCDu);
    EXPECT_EQ(mp_.raw_block().size(), 20u);
    // Byte 12 begins word 3, whose 2 must survive here.
    EXPECT_EQ(mp_.raw_block()[12], 2u);
    // Codes no component names never reach the miniport.
    mp_.clear_calls();
    // 0x120004 lies between 0x120003 and 0x12000A, which both reach the miniport, so codes have to
    // be matched one by one and not by range.
    for (ULONG code : {0x120004ul, 0x12345678ul, 0x0ul, 0x230000ul})
        EXPECT_EQ(control(code, {1, 2}, 16).result, 2u) << code;
    EXPECT_TRUE(mp_.calls().empty());
    EXPECT_TRUE(printed("Control_Config_MXDCE32 - code 0x12345678 not forwarded"));
    // A refusal of the miniport with a status outside the translation is still a refusal.
    mp_.fail(0x2320DC, 1117);
    EXPECT_EQ(control(0x12000A, {}, 96).result, 6u);
}

TEST_F(Escapes, ThePrivateInterfaceIdentifiesChipProcessorAndChipset) {
    // The output size must match exactly: 4 bytes are answered, while 8 are refused with 4
    // although they would hold the value.
    EXPECT_EQ(ci(0x400002, {}, 4).out[0], 0x10025u);
    EXPECT_EQ(ci(0x400002, {}, 8).result, 4u);
    EXPECT_TRUE(printed("uMXDCECI - Entry"));
    EXPECT_TRUE(printed("uMXDCECI - MXDCECI_GETVERSION"));
    EXPECT_TRUE(printed("uMXDCECI - Exit (RetVal = 0x4)"));

    // Supported codes, including those that then answer 2.
    for (ULONG code : {0x400001ul, 0x400108ul, 0x40010Cul, 0x400119ul, 0x400200ul, 0x40030Eul})
        EXPECT_EQ(ci(0x400001, {code}, 0).result, 0u) << code;
    for (ULONG code : {0x400111ul, 0x400120ul, 0x40030Ful, 0x400000ul})
        EXPECT_EQ(ci(0x400001, {code}, 0).result, 2u) << code;
    EXPECT_TRUE(printed("uMXDCECI - code 0x400111 not supported"));
    EXPECT_EQ(ci(0x40010A, {}, 0).result, 2u);
    EXPECT_EQ(ci(0x400001, {}, 0).result, 3u);
    EXPECT_EQ(ci(0x400777, {}, 0).result, 2u);
    EXPECT_TRUE(printed("uMXDCECI - unknown code 0x400777"));

    // The driver-wide word is set by hand in place of detection; the next fixture zeroes it
    // through vFreshDriver.
    gulProcessorFeatures = 0x10 | 0x1000 | 0x100;
    auto cpu = ci(0x400102, {}, 64);
    EXPECT_EQ(cpu.out[0], 64u);
    EXPECT_EQ(cpu.out[1], 0x1u | 0x4 | 0x10);
    EXPECT_EQ(cpu.out[2], 0x1u);
    // 0x2 is the word left when the engine did not answer the time-stamp question, and the block
    // then reports 0xFFFFFFFF in word 2.
    gulProcessorFeatures = 0x2;
    EXPECT_EQ(ci(0x400102, {}, 64).out[2], 0xFFFFFFFFu);
    EXPECT_EQ(ci(0x400102, {}, 60).result, 4u);

    // The characters are packed with the first in the lowest byte, giving 0x32534753. A type the
    // driver knows yields 32 in word 6 and flag 0x1 in word 1; an unknown one loses both but the
    // call goes on.
    pdev()->ulVersionWord6 = 'S' | 'G' << 8 | 'S' << 16 | '2' << 24;
    auto id = ci(0x400103, {}, 64);
    EXPECT_EQ(id.out[1], 0x3u);
    EXPECT_EQ(id.out[2] & 0xFFFF, 0x5144u);
    EXPECT_EQ(id.out[5], hw()->cjVideoMemory);
    EXPECT_EQ(id.out[6], 32u);
    pdev()->ulVersionWord6 = 0x20524453;
    id = ci(0x400103, {}, 64);
    EXPECT_EQ(id.out[1], 0x2u);
    EXPECT_EQ(id.out[6], 0u);
    EXPECT_TRUE(printed("Unknow memory type 0x20524453"));

    auto chipset = ci(0x400105, {}, 88);
    EXPECT_EQ(chipset.result, 0u);
    EXPECT_EQ(chipset.out[0], 88u);
    EXPECT_EQ(chipset.out[1], 0x1u | 0x4);
    EXPECT_EQ(chipset.out[4], 0x0C117E51u);
    EXPECT_EQ(chipset.out[2], 0x3u);
    mp_.fail(0x232164);
    // A miniport failure comes back as 1, distinct from 2 for an unknown code and 4 for a wrong
    // output size.
    EXPECT_EQ(ci(0x400105, {}, 88).result, 1u);

    // The access ranges only on a device of one controller.
    EXPECT_EQ(ci(0x400104, {}, 96).result, 4u);
}

TEST_F(Escapes, RegisterRowsStayInsideTheWindowAndTheCallersBlock) {
    // The shared helper does the checking; the lambda gives it this driver's entry, and both
    // register windows are passed so that it can look at each controller.
    sharedcore::testing::expect_register_rows_guarded(
        [this](ULONG code, const std::vector<ULONG>& block, ULONG cbOut) { return ci(code, block, cbOut); }, chip_.registers(0),
        chip_.registers(1), kScratch);
    EXPECT_TRUE(printed("uMXDCECI - reading MMR 0x400"));
    EXPECT_TRUE(printed("uMXDCECI - writing 2nd MMR 0x400"));
    // Without a mapped window.
    hw()->dPM4Flags &= ~PM4_REGISTERS;
    EXPECT_EQ(ci(0x400100, {12, kScratch / 4, 0}, 12).result, 1u);
    hw()->dPM4Flags |= PM4_REGISTERS;
}

TEST_F(Escapes, RegistryValuesTravelThroughTheDriversOwnBuffers) {
    // The second lambda is run by the helper after its own calls, so it yields the input bytes of
    // whichever request reached the miniport last.
    sharedcore::testing::expect_registry_values_guarded(
        [this](ULONG code, const std::vector<ULONG>& block, ULONG cbOut) { return ci(code, block, cbOut); }, mp_.config().registry,
        [this] { return mp_.calls().back().in; });
    EXPECT_TRUE(printed("uMXDCECI - failed to retrieve data"));
}

TEST_F(Escapes, RotationMouseEventsAndPlayFrames) {
    auto rotation = ci(0x40010E, {}, 64);
    EXPECT_EQ(rotation.out[0], 64u);
    EXPECT_EQ(rotation.out[1], 1024u);
    EXPECT_EQ(rotation.out[2], 768u);
    EXPECT_EQ(rotation.out[3], 32u);
    std::vector<ULONG> set(16, 0);
    // Word 0 is the block size, word 3 the colour depth and word 4 the rotation.
    set[0] = 64, set[3] = 32, set[4] = 2;
    auto r = ci(0x40010F, set, 8);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.out, (std::vector<ULONG>{8, 0}));
    EXPECT_EQ(pdev()->rotation.ulRotation, 2u);
    EXPECT_EQ(mp_.rotation_set(), 2u);
    set[4] = 4;
    // Rotation 4 is refused inside the answer: the 6 stands in word 1 of the output.
    EXPECT_EQ(ci(0x400110, set, 8).out, (std::vector<ULONG>{8, 6}));
    set[3] = 24;
    EXPECT_EQ(ci(0x40010F, set, 8).result, 3u);
    set[3] = 16, set[4] = 1;
    pdev()->cOverlaySurfaces = 1;
    unsigned before = mp_.count(0x232188);
    // While an overlay surface exists the driver answers 5 by itself. The unchanged count of
    // 0x232188 shows that the miniport was not asked.
    EXPECT_EQ(ci(0x40010F, set, 8).result, 5u);
    EXPECT_EQ(mp_.count(0x232188), before);
    pdev()->cOverlaySurfaces = 0;
    EXPECT_EQ(ci(0x40010F, set, 4).result, 6u);
    pdev()->rotation.ulRotation = 0;

    EXPECT_EQ(ci(0x400114, {24, 3, 0, 0, 0, 0}, 0).result, 0u);
    EXPECT_EQ(ci(0x400113, {}, 24).out, (std::vector<ULONG>{24, 3, 0, 0, 0, 0}));
    EXPECT_EQ(mp_.mouse_orientation(), 3u);
    // A set call takes no output, so offering even 4 bytes is refused.
    EXPECT_EQ(ci(0x400114, {24, 3, 0, 0, 0, 0}, 4).result, 6u);
    EXPECT_EQ(ci(0x400115, {32, 1, 0x4E4E, 0, 0, 0, 0, 0}, 0).result, 0u);
    EXPECT_EQ(mp_.event_registered(), 0x4E4Eu);
    EXPECT_EQ(ci(0x400115, {32, 2, 0x4E4E, 0, 0, 0, 0, 0}, 0).result, 6u);
    EXPECT_EQ(ci(0x400115, {32, 1, 0, 0, 0, 0, 0, 0}, 0).result, 6u);  // the miniport refuses

    // Play frames: a countdown of two frames drawn, the answer on the second.
    std::vector<ULONG> play(16, 0);
    // Word 1 is the number of frames, word 2 the value to hand back at the end and word 3 the
    // flags.
    play[1] = 2, play[2] = 0xA5, play[3] = PLAYFRAMES_COUNT_DRAWN;
    EXPECT_EQ(ci(0x400117, play, 0).result, 0u);
    EXPECT_EQ(pdev()->aulPlayFrames[PF_FLAGS], PLAYFRAMES_COUNT_DRAWN | PLAYFRAMES_START_PENDING);
    play[3] = 0x80000000;
    // This request gets 2 while the countdown is running; the same block gets 1 once it has ended.
    EXPECT_EQ(ci(0x400117, play, 64).result, 2u);
    // Each call counts one frame: 2 to 1 returns 0, 1 to 0 returns the caller's 0xA5, and with
    // nothing left to count the third returns 0 again.
    EXPECT_EQ(ci(0x400118, {}, 0).result, 0u);
    EXPECT_EQ(ci(0x400118, {}, 0).result, 0xA5u);
    EXPECT_EQ(ci(0x400118, {}, 0).result, 0u);
    EXPECT_EQ(ci(0x400117, play, 64).result, 1u);  // done, nothing captured
    EXPECT_EQ(ci(0x400117, play, 32).result, 4u);
    EXPECT_EQ(ci(0x400117, std::vector<ULONG>(15, 0), 0).result, 3u);

    // The data query needs the miniport's support; the notification request copies its blocks.
    EXPECT_EQ(ci(0x400119, {16, 1, 2, 3}, 256).result, 2u);
    pdev()->flMiniportCaps2 |= 0x1000;
    EXPECT_EQ(ci(0x400119, {16, 1, 2, 3}, 256).result, 0u);
    // A small output gives 2048 here, not the 4 that most other functions of this interface use.
    EXPECT_EQ(ci(0x400119, {16, 1, 2, 3}, 128).result, 2048u);
}

TEST_F(Escapes, TheNotificationRequestCopiesItsBlocksThroughTheDriver) {
    ULONG pid = plat::gdi::current_process();
    auto* data = static_cast<ULONG*>(plat::gdi::user_alloc(pid, 4));
    auto* result = static_cast<ULONG*>(plat::gdi::user_alloc(pid, 4));
    // The block carries user addresses as 32-bit words.
    auto a = [](const void* p) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(p)); };
    mp_.config().video_port_hardware = true;
    // The words are the function, the data size and address, then the result size and address. The
    // answer is written to the caller's result address, not into the output block.
    auto r = ci(0x400200, {0x4B454CF2, 4, a(data), 4, a(result)}, 20);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(*result, 1u);
    EXPECT_EQ(r.out[4], a(result));  // the caller's own addresses come back
    ULONG other = plat::gdi::process_create();
    void* theirs = plat::gdi::user_alloc(other, 4);
    struct Case {
        const char* what;
        std::vector<ULONG> in;
        ULONG result;
    } cases[] = {
        {"a result in another process", {0x4B454CF2, 4, a(data), 4, a(theirs)}, 6},
        {"data in another process", {0x4B454CF2, 4, a(theirs), 4, a(result)}, 6},
        {"a data size the request has not", {0x4B454CF2, 4096, a(data), 4, a(result)}, 6},
        {"a result size the request has not", {0x4B454CF2, 4, a(data), 64, a(result)}, 6},
        {"a short block", {0x4B454CF2, 4, a(data), 4}, 3},
        {"a function the miniport lacks", {0x1234, 4, a(data), 4, a(result)}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(ci(0x400200, c.in, 20).result, c.result) << c.what;
    // The first row named this word as its result, so it would have changed if the refusal had
    // come after the write.
    EXPECT_EQ(*static_cast<ULONG*>(theirs), 0u);
    EXPECT_TRUE(printed("No IOCTL_VIDEO_KEL_MMLIB support"));
}

// A device of one controller hands out its access ranges.
TEST_F(SingleControllerEscapes, AccessRangesDescribeTheScreen) {
    // The same 96-byte request gets 4 on a device with two controllers, so a 4 from this function
    // does not always mean a wrong size.
    auto ranges = ci(0x400104, {}, 96);
    EXPECT_EQ(ranges.result, 0u);
    EXPECT_EQ(ranges.out[0], 96u);
    EXPECT_EQ(ranges.out[1], 0x78u);
    EXPECT_EQ(ranges.out[10], 1024u);
    EXPECT_EQ(ranges.out[11], 768u);
    EXPECT_EQ(ranges.out[12], 4u);
    EXPECT_EQ(ci(0x400104, {}, 64).result, 4u);
}

}  // namespace
}  // namespace cordix::testing
