// The OpenGL client driver's command escape as its process sends it: sizes checked per command,
// contexts and command buffers known only by the records this device made, for the process it made
// them for.
#include <cstring>

#include "jorvak/tests/icd_fixture.h"
#include "video/ioctl.h"

namespace jorvak::testing {
namespace {

using Icd = IcdFixture;

TEST_F(Icd, CommandsWithOtherSizesOrNumbersAreRefused) {
    struct Case {
        uint32_t command;
        size_t cb_in;
        ULONG cb_out;
    } cases[] = {
        {111, 20, 4}, {111, 16, 8}, {103, 24, 32}, {103, 28, 16}, {105, 32, 0}, {106, 16, 4}, {116, 40, 12},
        {121, 24, 4},                                                   // sizes that do not match
        {100, 24, 16}, {101, 20, 0}, {102, 24, 12}, {107, 24, 0}, {109, 16, 16}, {110, 24, 8}, {122, 24, 8},
        {108, 16, 0}, {113, 16, 0}, {117, 16, 0}, {120, 16, 0}, {0, 16, 0}, {0xFFFFFFFF, 16, 0},  // not served
    };
    unsigned mappings = mp().mappings();
    for (const Case& c : cases) EXPECT_EQ(cmd(block(c.command, c.cb_in), c.cb_out).result, 0u) << c.command;
    EXPECT_EQ(cmd(block(106, 12), 0).result, 0u);  // under the escape's 16 bytes
    EXPECT_EQ(contexts(), 0u);
    // No view of video memory is shared, mapped or unmapped for the caller.
    for (ULONG code : {IOCTL_VIDEO_SHARE_VIDEO_MEMORY, IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, 0x2325E0ul, 0x2325E4ul})
        EXPECT_EQ(mp().count(code), 0u) << std::hex << code;
    EXPECT_EQ(mp().mappings(), mappings);
    EXPECT_EQ(device_->escape(8, {0x00, 0x11, 0, 0}, 0).result, 1u);
}

TEST_F(Icd, ContextsLiveUntilDeletedOnceAndOnlyTheirOwnHandlesAreTaken) {
    uint32_t a = create_context(), b = create_context();
    ASSERT_NE(a, 0u);
    EXPECT_EQ(contexts(), 2u);
    EXPECT_EQ(pdev()->pIcdContextList->lState, -1);

    // A context with no bound window answers about no buffers and has no clip to report.
    EXPECT_EQ(cmd(block(116, 40, {{0x20, a}, {0x18, 2}}), 16).result, 1u);
    EXPECT_EQ(cmd(block(121, 20, {{0x10, a}}), 4).result, 0u);
    // Handles this device never made are not followed.
    for (uint32_t bogus : {0u, a + 4, 0xDEADBEEFu, static_cast<uint32_t>(ulAddr(pdev()))}) {
        EXPECT_EQ(cmd(block(112, 20, {{0x10, bogus}}), 0).result, 0u) << bogus;
        EXPECT_EQ(cmd(block(116, 40, {{0x20, bogus}}), 16).result, 0u) << bogus;
    }
    EXPECT_EQ(cmd(block(112, 20, {{0x10, a}}), 0).result, 1u);
    EXPECT_EQ(cmd(block(112, 20, {{0x10, a}}), 0).result, 0u);  // deleted twice
    EXPECT_EQ(contexts(), 1u);
    EXPECT_EQ(ulAddr(pdev()->pIcdContextList), b);
    expect_clean("a context still alive at teardown");
}

TEST_F(Icd, ContextsGoWithTheProcessThatMadeThem) {
    ULONG pid = plat::gdi::process_create();
    ASSERT_TRUE(plat::gdi::process_enter(pid));
    create_context();
    plat::gdi::fail_call("EngCreateDriverObj");
    EXPECT_EQ(cmd(block(111, 16), 4).result, 0u);
    EXPECT_EQ(contexts(), 1u);
    ASSERT_TRUE(plat::gdi::process_destroy(pid));
    EXPECT_EQ(contexts(), 0u);
    expect_clean();
}

TEST_F(Icd, SubmissionWithoutABoundWindowSendsNoCallerWord) {
    uint32_t ctx = create_context();
    uint32_t* user = static_cast<uint32_t*>(plat::gdi::user_alloc(plat::gdi::current_process(), 64));
    for (int i = 0; i < 16; ++i) user[i] = 0x96010000u + i;  // words the FIFO would take as commands
    words();
    for (uint32_t context : {ctx, 0u, 0x12345678u}) {
        auto r = cmd(block(105, 32, {{0x10, 16}, {0x14, ulAddr(user)}, {0x1C, context}}), 4);
        EXPECT_EQ(r.result, 1u);
        EXPECT_EQ(dword(r.out, 0), ulAddr(user));
    }
    EXPECT_TRUE(words().empty());
}

TEST_F(Icd, CommandBuffersAreAlignedZeroedAndGivenBackOnlyToTheirProcess) {
    auto out = alloc_buffer(100);
    uint32_t aligned = dword(out, 1), raw = dword(out, 5);
    EXPECT_EQ(dword(out, 0), 0u);
    EXPECT_EQ(dword(out, 2), aligned);
    EXPECT_EQ(dword(out, 3), 100u);
    EXPECT_EQ(dword(out, 4), 1u);
    EXPECT_EQ(aligned % 32, 0u);
    EXPECT_GE(aligned, raw);
    EXPECT_LT(aligned - raw, 32u);
    const auto* pul = pFromAddr<const uint32_t>(aligned);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(pul[i], 0u);

    ULONG self = plat::gdi::current_process();
    size_t blocks = plat::gdi::user_blocks(self);
    // Another process naming the buffer, an address inside it, one of the process's own blocks
    // that this device did not make: none is freed.
    ULONG other = plat::gdi::process_create();
    ASSERT_TRUE(plat::gdi::process_enter(other));
    EXPECT_EQ(free_buffer(raw), 0u);
    ASSERT_TRUE(plat::gdi::process_enter(self));
    EXPECT_EQ(free_buffer(aligned == raw ? raw + 4 : aligned), 0u);
    void* own = plat::gdi::user_alloc(self, 32);
    EXPECT_EQ(free_buffer(ulAddr(own)), 0u);
    EXPECT_EQ(plat::gdi::user_blocks(self), blocks + 1);
    // Without the free flag nothing happens.
    EXPECT_EQ(cmd(block(104, 36, {{0x10, raw}}), 0).result, 1u);
    EXPECT_EQ(plat::gdi::user_blocks(self), blocks + 1);

    EXPECT_EQ(free_buffer(raw), 1u);
    EXPECT_EQ(plat::gdi::user_blocks(self), blocks);
    EXPECT_EQ(free_buffer(raw), 0u);  // freed twice
    EXPECT_TRUE(plat::gdi::errors().empty());
}

TEST_F(Icd, CommandBufferRequestsThatCannotBeMetFail) {
    struct Case {
        uint32_t n, flag;
    } cases[] = {{16, 0}, {0x400001, 1}, {0x3FFFFFF8, 1}, {0xFFFFFFFF, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(cmd(block(103, 28, {{0x10, c.n}, {0x14, c.flag}}), 32).result, 0u) << c.n;
    EXPECT_EQ(pdev()->pIcdUserMemList, nullptr);
    // A buffer left at teardown: its record goes, its memory stays the process's.
    alloc_buffer(4);
    expect_clean();
}

TEST_F(Icd, CrcbTakesTheModesHighNibbleAndKeepsItsLow) {
    const uint8_t high[] = {0x00, 0xC0, 0x30, 0xF0};
    for (uint32_t mode : {0u, 1u, 2u, 3u, 6u}) {
        chip().set_crtc(0, 0xCB, 0x5A);
        EXPECT_EQ(cmd(block(119, 24, {{0x14, mode}}), 0).result, 1u);
        EXPECT_EQ(chip().crtc(0, 0xCB), high[mode & 3] | 0x0A) << mode;
    }
}

TEST_F(Icd, IdleWaitTakesTheFifoCountFromTheChip) {
    pdev()->pShared->ulFifoUsed = 1000;
    pdev()->cPendingBlts = 3;
    EXPECT_EQ(cmd(block(106, 16), 0).result, 1u);
    EXPECT_LT(pdev()->pShared->ulFifoUsed, 1000u);
    EXPECT_EQ(pdev()->cPendingBlts, 0);
}

}  // namespace
}  // namespace jorvak::testing
