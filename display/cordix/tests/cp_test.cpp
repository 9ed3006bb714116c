#include "fixture.h"

#include <algorithm>
#include <cstring>

namespace cordix::testing {
namespace {

using CommandProcessor = DeviceFixture;

std::vector<sim::Access> window_writes(const sim::RegisterWindow& w) {
    std::vector<sim::Access> out;
    for (const sim::Access& a : sim::bus().log())
        if (a.write && a.address >= w.base() && a.address < w.base() + w.size()) out.push_back(a);
    return out;
}

TEST_F(CommandProcessor, MicrocodeIsUploadedEntryByEntryHighWordFirst) {
    ASSERT_TRUE(start());
    auto writes = window_writes(chip_.registers(0));
    auto it = std::find_if(writes.begin(), writes.end(), [&](const sim::Access& a) {
        return a.address == chip_.registers(0).base() + 0x7D0;
    });
    ASSERT_NE(it, writes.end());
    EXPECT_EQ(it->value, 0x401F0000u);
    ++it;
    ASSERT_EQ(it->address - chip_.registers(0).base(), 0x7D4u);
    EXPECT_EQ(it->value, 0u);
    for (unsigned i = 0; i < 256; ++i) {
        ++it;
        ASSERT_EQ(it->address - chip_.registers(0).base(), 0x7DCu) << i;
        EXPECT_EQ(it->value, gPM4MicroCode.aul[i][1]);
        ++it;
        ASSERT_EQ(it->address - chip_.registers(0).base(), 0x7E0u) << i;
        EXPECT_EQ(it->value, gPM4MicroCode.aul[i][0]);
    }
    EXPECT_EQ(chip_.microcode(0)[17][0], gPM4MicroCode.aul[17][1]);
    EXPECT_EQ(chip_.microcode(1)[255][1], gPM4MicroCode.aul[255][0]);
}

TEST_F(CommandProcessor, RingGeometryComesFromTheMiniportsDescriptor) {
    struct Case {
        uint32_t bytes;
        ULONG dwords;
        LONG max;
        bool small;
    } cases[] = {{0x4000, 0x1000, 0x3FF, true}, {0x8000, 0x2000, 0x7FF, false}, {0x40000, 0x10000, 0x3FFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        mp_.config().ring_bytes = c.bytes;
        plat::nt::clear_debug_output();
        ASSERT_TRUE(start());
        EXPECT_EQ(hw()->dRingSize, c.dwords);
        EXPECT_EQ(hw()->iMaxAlloc, c.max);
        EXPECT_EQ(printed("PM4 ring buffer less than 8K entries"), c.small);
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
    }
    EXPECT_EQ(lDriverBytes(), 0);
}

TEST_F(CommandProcessor, ANonZeroRingAlignmentFailsTheSurfaceAndLeavesNothing) {
    mp_.config().ring_alignment = 16;
    ASSERT_TRUE(device_->enable_pdev(plat::gdi::make_mode(1024, 768, 32)));
    EXPECT_EQ(device_->enable_surface(), nullptr);
    EXPECT_TRUE(printed("bEnablePM4 - bogus alignment value!"));
    device_->disable_pdev();
    EXPECT_EQ(lDriverBytes(), 0);
    EXPECT_EQ(plat::gdi::live_surfaces(), 0u);
    EXPECT_TRUE(mp_.ring_words(0).empty());
}

TEST_F(CommandProcessor, LeavingPm4EarlyInTheRingFirstRunsPastWord0x400) {
    ASSERT_TRUE(start());
    ASSERT_LT(hw()->dWriteIndex, 0x400u);
    chip_.clear_packets(0);
    ASSERT_TRUE(device_->assert_mode(false));
    const auto& k = chip_.packets(0);
    auto nop = std::find_if(k.begin(), k.end(), [](const sim::cordix::Packet& p) { return p.header == 0xC3FE1000; });
    ASSERT_NE(nop, k.end());
    EXPECT_LT(nop->at, 0x400u);
    EXPECT_EQ(k.back().header, 0xC3FE1000u);  // executed to its end before the processor stopped
    EXPECT_FALSE(hw()->dPM4Flags & PM4_ACTIVE);
    EXPECT_FALSE(chip_.fetching(0));
}

TEST_F(CommandProcessor, ReenteringStartsBothIndexesAtZeroWithANewerStamp) {
    mp_.config().disable_flags[2] = 0x8;  // no retiling of the display on the way back
    ASSERT_TRUE(start());
    ULONGLONG before = hw()->liLastReadRetired;
    ASSERT_TRUE(device_->assert_mode(false));
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_GT(hw()->liLastReadRetired, before);
    EXPECT_EQ(hw()->liLastReadConsumed, hw()->liLastReadRetired);
    EXPECT_EQ(hw()->liRetireStampSent, hw()->liLastReadRetired);
    EXPECT_EQ(chip_.retired_stamp(0), hw()->liLastReadRetired);
    EXPECT_EQ(chip_.consumed_stamp(0), hw()->liLastReadRetired);
    EXPECT_EQ(hw()->dReadIndex, 0u);
    EXPECT_EQ(hw()->dWriteIndex, 0u);
    EXPECT_TRUE(hw()->dPM4Flags & PM4_IDLE_QUEUED);  // still idle from the switch away: nothing queued
    EXPECT_FALSE(printed("RPTR is not at the start of the ring!"));
}

class WriteBack : public DeviceFixture {
protected:
    // A device allowed to let the chip write into its controller records.
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(start());
        EXPECT_EQ(mp_.count(0x232044) + mp_.count(0x232134), 0u);  // never by default
        pdev()->flCaps &= ~(CAPS_NO_RPTR_WRITEBACK | CAPS_NO_TS_WRITEBACK);
        pdev()->flStatus |= STAT_NONPAGED_CONTEXTS;
        vAssertPM4(hw(), FALSE);
    }
    size_t read_index_reads() {
        uint64_t reg = chip_.registers(0).base() + REG_READ_INDEX;
        size_t n = 0;
        for (const sim::Access& a : sim::bus().log()) n += !a.write && a.address == reg;
        return n;
    }
};

TEST_F(WriteBack, TheChipWritesReadIndexAndStampsIntoTheContext) {
    vAssertPM4(hw(), TRUE);
    const auto& calls = mp_.calls();
    auto at = [&](uint32_t code) {
        return std::find_if(calls.begin(), calls.end(), [code](const sim::cordix::Miniport::Call& c) { return c.code == code; });
    };
    ASSERT_NE(at(0x232134), calls.end());
    ULONG words[2];
    std::memcpy(words, at(0x232134)->in.data(), 8);
    EXPECT_EQ(words[1], reinterpret_cast<ULONG_PTR>(&hw()->liLastReadRetired));
    std::memcpy(words, at(0x232044)->in.data(), 8);
    EXPECT_EQ(words[0], reinterpret_cast<ULONG_PTR>(hw()->pjRegisters));
    EXPECT_EQ(words[1], reinterpret_cast<ULONG_PTR>(&hw()->dReadIndex));
    EXPECT_TRUE(hw()->dPM4Flags & PM4_RPTR_WRITEBACK);
    EXPECT_TRUE(hw()->dPM4Flags & PM4_TS_WRITEBACK);

    size_t reads = read_index_reads();
    ULONG* p = PM4_RESERVE(hw(), 3);
    *p++ = 0x0001057A;  // consume packet
    *p++ = 0x89ABCDEF;
    *p++ = 0x7;
    PM4_COMMIT(hw(), p, PM4_OWNER_DISP);
    PM4_IDLE(hw());
    EXPECT_EQ(hw()->liLastReadConsumed, 0x789ABCDEFull);
    EXPECT_EQ(hw()->dReadIndex, chip_.read_index(0));
    EXPECT_EQ(read_index_reads(), reads);  // the index came by write-back, not from the register
}

TEST_F(WriteBack, ARefusedLocationFallsBackToTheRegister) {
    mp_.fail(0x232044);
    vAssertPM4(hw(), TRUE);
    EXPECT_FALSE(hw()->dPM4Flags & PM4_RPTR_WRITEBACK);
    EXPECT_TRUE(hw()->dPM4Flags & PM4_TS_WRITEBACK);
    size_t reads = read_index_reads();
    ULONG* p = PM4_RESERVE(hw(), 1);
    *p++ = PM4_TYPE2;
    PM4_COMMIT(hw(), p, PM4_OWNER_DISP);
    PM4_IDLE(hw());
    EXPECT_GT(read_index_reads(), reads);
    EXPECT_EQ(hw()->dReadIndex, chip_.read_index(0));
}

}  // namespace
}  // namespace cordix::testing
