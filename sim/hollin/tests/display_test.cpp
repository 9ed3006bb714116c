// The capture unit's test source, written where the capture address of the selected set points.
#include <gtest/gtest.h>

#include "sim/hollin/board.h"
#include "sim/hollin/z310.h"

namespace {

using sim::hollin::Board;

constexpr uint32_t kVideoIn0 = 0x3E10, kVideoIn1 = 0x3E14, kSelect = 0x3E18;

// Y0 U Y1 V of the pair of pixels at (x, y) of a field written from `base`.
uint32_t pair(const Board& b, uint32_t base, uint32_t x, uint32_t y) {
    return b.memory_dword(base + y * 2 * Board::kFieldWidth + 2 * x);
}

TEST(HollinCapture, FieldsGoToTheSelectedSetsAddress) {
    Board b(sim::hollin::z310_board());
    b.regs().poke(kVideoIn0, 0x1000);
    b.regs().poke(kVideoIn1, 0x100000);
    b.regs().poke(kSelect, 1);
    b.capture_field(3);
    EXPECT_EQ(b.memory_dword(0x1000), 0u) << "set 0 is not selected";
    // The first and last bars (white, black) and the marker line of field 3.
    EXPECT_EQ(pair(b, 0x100000, 0, 0), 0x80B480B4u);
    EXPECT_EQ(pair(b, 0x100000, Board::kFieldWidth - 2, 0), 0x80108010u);
    EXPECT_EQ(pair(b, 0x100000, 88, 100), 0x8EA22CA2u) << "yellow, second of eight bars";
    EXPECT_EQ(pair(b, 0x100000, 300, 24), 0x80EB80EBu) << "field 3 marks line 24";
    EXPECT_NE(pair(b, 0x100000, 300, 16), 0x80EB80EBu);

    b.regs().poke(kSelect, 0);
    b.capture_field(0);
    EXPECT_EQ(pair(b, 0x1000, 0, 0), 0x80EB80EBu) << "field 0 marks line 0";
}

TEST(HollinCapture, AFieldNearTheEndOfMemoryStopsThere) {
    Board b(sim::hollin::z310_board());
    const uint32_t line = 2 * Board::kFieldWidth, size = b.config().memory;
    b.regs().poke(kVideoIn0, size - 10 * line);
    b.capture_field(1);
    EXPECT_EQ(pair(b, size - 10 * line, 0, 9), 0x80B480B4u) << "the last whole line is written";
    b.regs().poke(kVideoIn0, 0xFFFFFFF0u);
    b.capture_field(1);  // wholly past the memory: nothing written, nothing read outside it
}

}  // namespace
