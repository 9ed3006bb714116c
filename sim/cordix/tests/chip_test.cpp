/*
 * Exercises how the simulated chip's command processor takes packets from a ring. A test places
 * words in the ring and moves the write index register; the chip then decodes the packets, logs
 * them per controller, applies their register writes and advances the read index. Fetching needs
 * bus-master mode and loaded microcode, a state start() leaves behind, so it comes before
 * submitting unless the test is about that state itself. Holds delay the fetch, and write-back
 * copies progress into driver memory.
 */
#include "fixture.h"

namespace sim::cordix::testing {
namespace {

using ChipTest = ChipFixture;

// A type-3 header has its opcode in bits 8 to 15 and the body length less one from bit 16, so
// 0xC0002600 is opcode 0x26 with one body word, the 0. A type-0 header has the register count less
// one from bit 16 and the first register's number in the low bits: 0x00010578 writes 0x11 to
// register 0x578 and 0x22 to 0x579.
const std::vector<uint32_t> kRetire = {0xC0002600, 0, 0x00010578, 0x11, 0x22};
const std::vector<uint32_t> kConsume = {0x0001057A, 0x33, 0x44};
// Three type-0 packets of one register each, six words in all.
const std::vector<uint32_t> kIdle = {0x000005C5, 0xF, 0x0000057D, 0, 0x000005C8, 0x40000};

TEST_F(ChipTest, DecodesPacketsAppliesRegisterWritesAndAdvancesTheReadIndex) {
    uint32_t* ring = start();
    std::vector<uint32_t> words = kRetire;
    words.insert(words.end(), kConsume.begin(), kConsume.end());
    words.insert(words.end(), kIdle.begin(), kIdle.end());
    words.push_back(0x80000000);                      // filler
    words.insert(words.end(), {0xC0011000, 7, 7});    // no-op covering three words
    words.insert(words.end(), {0xC0015500, 5, 6});    // a command the model does not draw: logged with its body
    submit(ring, 0, words);

    const auto& p = chip_.packets(0);
    // Two packets from kRetire, one from kConsume, three from kIdle, then the filler, the no-op
    // and the 0x55 command.
    ASSERT_EQ(p.size(), 9u);
    EXPECT_EQ(p[0].type, 3u);
    EXPECT_EQ(p[0].opcode, 0x26u);
    EXPECT_EQ(p[1].first_register, reg::kRetiredLow);
    EXPECT_EQ(p[2].first_register, reg::kConsumedLow);
    // Headers number registers in dwords while the log holds byte addresses, hence the factor of
    // 4.
    EXPECT_EQ(p[3].first_register, 0x5C5u * 4);
    EXPECT_EQ(p[6].type, 2u);
    EXPECT_EQ(p[7].opcode, 0x10u);
    EXPECT_TRUE(p[7].body.empty());  // a no-op's body is skipped unread
    EXPECT_EQ(p[8].body, (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(chip_.retired_stamp(0), 0x2200000011ull);
    EXPECT_EQ(chip_.consumed_stamp(0), 0x4400000033ull);
    EXPECT_EQ(chip_.registers(0).peek(0x5C8 * 4), 0x40000u);
    EXPECT_EQ(rd(reg::kReadIndex), words.size());
    EXPECT_TRUE(chip_.faults().empty());
}

TEST_F(ChipTest, FetchesOnlyWithMicrocodeInBusMasterModeAndStopsInPio) {
    std::vector<uint32_t> ring_reply;
    ASSERT_EQ(call(0x23204C, {}, 16, &ring_reply), kNoError);
    auto* ring = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(ring_reply[1]));
    submit(ring, 0, {0x80000000, 0x80000000});  // PIO mode: the write index is only stored
    EXPECT_TRUE(chip_.packets(0).empty());
    ASSERT_EQ(call(0x2320D4, {hostaddr(regs())}), kNoError);
    wr(reg::kWriteIndex, 2);  // bus-master mode without microcode: nothing runs, and it is reported
    EXPECT_TRUE(chip_.packets(0).empty());
    EXPECT_EQ(chip_.faults().size(), 1u);

    // The upload: high word then low word per entry, the address advancing by itself.
    wr(reg::kMicrocodeCntl, kMicrocodeEnable);
    wr(reg::kMicrocodeAddr, 0);
    for (uint32_t i = 0; i < kMicrocodeEntries; ++i) {
        wr(reg::kMicrocodeDataHigh, 0xA0000000 | i);
        wr(reg::kMicrocodeDataLow, i);
    }
    EXPECT_EQ(chip_.microcode_loads(0), 1u);
    EXPECT_EQ(chip_.microcode(0)[255][0], 0xA00000FFu);
    EXPECT_EQ(chip_.microcode(0)[255][1], 0xFFu);
    // The same value as before the upload: the write itself starts the fetch, and the two fillers
    // are still in the ring.
    wr(reg::kWriteIndex, 2);
    EXPECT_EQ(chip_.packets(0).size(), 2u);

    ASSERT_EQ(call(0x2320CC, {hostaddr(regs())}), kNoError);
    EXPECT_EQ(rd(reg::kReadIndex), 0u);  // PIO mode puts both indexes back to the start
    submit(ring, 0, {0x80000000});
    // The log keeps the two earlier packets across the mode change; the new filler is not fetched.
    EXPECT_EQ(chip_.packets(0).size(), 2u);
}

TEST_F(ChipTest, MicrocodeDataWithoutTheEngineEnabledIsAFault) {
    wr(reg::kMicrocodeAddr, 0);
    wr(reg::kMicrocodeDataHigh, 1);
    wr(reg::kMicrocodeDataLow, 2);
    EXPECT_FALSE(chip_.microcode_loaded(0));
    ASSERT_EQ(chip_.faults().size(), 1u);
}

TEST_F(ChipTest, HeldProcessorReportsBusyUntilPolledEnough) {
    uint32_t* ring = start();
    chip_.hold(0, 3);
    submit(ring, 0, kIdle);
    EXPECT_TRUE(chip_.packets(0).empty());
    EXPECT_TRUE(rd(reg::kEngineStatus) & kEngineBusy);  // poll 1
    EXPECT_EQ(rd(reg::kReadIndex), 0u);                 // poll 2
    // The releasing poll runs the waiting packets before it returns, so it already reads 6, the
    // length of kIdle.
    EXPECT_EQ(rd(reg::kReadIndex), 6u);                 // poll 3 releases it
    EXPECT_FALSE(rd(reg::kEngineStatus) & kEngineBusy);
    EXPECT_EQ(chip_.packets(0).size(), 3u);
}

TEST_F(ChipTest, HoldWithoutALimitEndsAtThePollLimitWithAReport) {
    uint32_t* ring = start();
    chip_.hold(0);
    submit(ring, 0, {0x80000000});
    // Counts the reads that fail; the cap of twice the limit keeps a hold that does not end from
    // hanging the test.
    uint32_t polls = 0;
    while (rd(reg::kReadIndex) != 1 && polls < 2 * Chip::kHoldLimit) ++polls;
    // The read that succeeds leaves the loop uncounted, hence the added one.
    EXPECT_EQ(polls + 1, Chip::kHoldLimit);
    EXPECT_FALSE(chip_.faults().empty());
}

TEST_F(ChipTest, PacketsRunAcrossTheRingEndAndIncompleteOnesWait) {
    uint32_t* ring = start();
    uint32_t size = chip_.ring_dwords(0);
    // Move both indexes near the end with fillers.
    std::vector<uint32_t> fill(size - 3, 0x80000000);
    submit(ring, 0, fill);
    chip_.clear_packets(0);
    // A type-0 write of three registers whose data wraps to the ring start; first only part of it.
    for (uint32_t i = 0; i < 4; ++i) ring[(size - 3 + i) % size] = std::vector<uint32_t>{0x00020578, 1, 2, 3}[i];
    // Exposes two of the packet's four words, the header and the first value, so the read index
    // must stay on the header.
    wr(reg::kWriteIndex, size - 1);
    EXPECT_TRUE(chip_.packets(0).empty());
    EXPECT_EQ(rd(reg::kReadIndex), size - 3);
    // The last value lies at index 0, so a write index of 1 completes the packet.
    wr(reg::kWriteIndex, 1);
    ASSERT_EQ(chip_.packets(0).size(), 1u);
    EXPECT_EQ(chip_.packets(0)[0].body, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(rd(reg::kReadIndex), 1u);
}

TEST_F(ChipTest, WritesReadIndexAndStampsBackOnlyWhileEnabled) {
    uint32_t* ring = start();
    struct {
        // The order matters: the chip is given the address of retired alone and puts the consumed
        // stamp in the eight bytes after it.
        uint64_t retired, consumed;
        uint32_t read_index;
    } ctx{};  // ordinary driver memory, as a hardware context is
    ASSERT_EQ(call(0x232134, {hostaddr(regs()), hostaddr(&ctx.retired)}), kNoError);
    ASSERT_EQ(call(0x232044, {hostaddr(regs()), hostaddr(&ctx.read_index)}), kNoError);
    submit(ring, 0, kRetire);
    submit(ring, 5, kConsume);
    EXPECT_EQ(ctx.read_index, 8u);
    EXPECT_EQ(ctx.retired, 0x2200000011ull);
    EXPECT_EQ(ctx.consumed, 0x4400000033ull);

    ASSERT_EQ(call(0x232048, {hostaddr(regs())}), kNoError);
    ASSERT_EQ(call(0x232138, {hostaddr(regs())}), kNoError);
    // Packets still run with write-back off: the register goes from 8 to 11 while the copies in
    // memory keep their old values.
    submit(ring, 8, {0x00010578, 9, 9});
    EXPECT_EQ(ctx.read_index, 8u);
    EXPECT_EQ(ctx.retired, 0x2200000011ull);
    EXPECT_EQ(rd(reg::kReadIndex), 11u);
}

TEST_F(ChipTest, AHoldDoesNotStopAProcessorThatWritesItsReadIndexBack) {
    uint32_t* ring = start();
    uint32_t read_index = 0;
    ASSERT_EQ(call(0x232044, {hostaddr(regs()), hostaddr(&read_index)}), kNoError);
    chip_.hold(0);
    submit(ring, 0, {0x80000000, 0x80000000});
    EXPECT_EQ(read_index, 2u);  // a driver waiting on this word would never poll a register
}

TEST_F(ChipTest, ControllersHaveTheirOwnRingsAndRegisters) {
    uint32_t* r0 = start(0);
    uint32_t* r1 = start(1);
    // A count field of 0 means one register, so this writes 5 to the low retired stamp of
    // controller 1, chosen by the last argument.
    submit(r1, 0, {0x00000578, 5}, 1);
    EXPECT_TRUE(chip_.packets(0).empty());
    EXPECT_EQ(chip_.packets(1).size(), 1u);
    EXPECT_EQ(chip_.registers(1).peek(reg::kRetiredLow), 5u);
    EXPECT_EQ(chip_.registers(0).peek(reg::kRetiredLow), 0u);
    submit(r0, 0, {0x80000000});
    EXPECT_EQ(chip_.packets(0).size(), 1u);
}

}  // namespace
}  // namespace sim::cordix::testing
