// The residual-block packers: which blocks of a pattern are walked, how overflow blocks combine and
// saturate, and the 16-bit conversions.
#include <gtest/gtest.h>

#include <vector>

#include "sharedcore/mcblocks.h"

namespace {

// Returns count blocks of 64 bytes; the first half holds a and the rest b, but a b of 0 means a
// throughout, so blocks(2, 9) is 128 bytes of 9.
std::vector<BYTE> blocks(int count, int a, int b = 0) {
    std::vector<BYTE> v;
    for (int k = 0; k < count; ++k) v.insert(v.end(), 64, BYTE(k < count / 2 || !b ? a : b));
    return v;
}

// Halves are expected to round down: -3 and -2 sum to -5 and give -3, and -128 less 127 is -255
// and gives -128, where truncation would give -127.
TEST(McBlocks, OverflowBlocksCombineByMeanOrHalfDifferenceAndSaturate) {
    struct Case {
        const char* what;
        signed char a, b;
        bool half_diff;
        signed char expected;
    } cases[] = {
        {"mean", 100, 50, false, 75},
        {"mean of negatives rounds down", -3, -2, false, -3},
        {"half difference", 100, -100, true, 100},
        {"half difference saturates", 127, -128, true, 127},
        {"half difference saturates low", -128, 127, true, -128},
    };
    for (const Case& c : cases) {
        // Two coded blocks (bits 5 and 3), the second with its overflow bit; overflow blocks follow the two.
        std::vector<BYTE> src(4 * 64, 0);
        std::fill(src.begin(), src.begin() + 64, BYTE(7));
        std::fill(src.begin() + 64, src.begin() + 128, BYTE(c.a));
        // The second coded block's overflow lies 128 bytes after it, at 64 + 128 = 192, which is
        // the distance passed to the packers.
        std::fill(src.begin() + 192, src.begin() + 256, BYTE(c.b));
        std::vector<BYTE> dst(2 * 64, 0xEE);
        USHORT cj = 0;
        // Coded bits are in the low word and overflow bits 16 higher; bit 5 comes first in the
        // source, then bit 3.
        const ULONG pattern = 0x28 | 0x08u << 16;
        if (c.half_diff) vPackBlocksHalfDiff(dst.data(), src.data(), 128, pattern, &cj);
        else vPackBlocksMeanAt(dst.data(), src.data(), 128, pattern, &cj);
        // Overflow blocks merge into their coded block and add no output, so two blocks make 128
        // bytes.
        EXPECT_EQ(cj, 128) << c.what;
        EXPECT_EQ(dst[0], 7) << c.what;  // no overflow bit: copied
        EXPECT_EQ(static_cast<signed char>(dst[64]), c.expected) << c.what;
        EXPECT_EQ(static_cast<signed char>(dst[127]), c.expected) << c.what;
    }
    // The fixed form finds the overflow block six blocks on.
    std::vector<BYTE> src(7 * 64, 0);
    std::fill(src.begin(), src.begin() + 64, BYTE(20));
    std::fill(src.begin() + 384, src.begin() + 448, BYTE(40));
    std::vector<BYTE> dst(64);
    USHORT cj = 0;
    vPackBlocksMean(dst.data(), src.data(), 0x01 | 0x01u << 16, &cj);
    EXPECT_EQ(cj, 64);
    EXPECT_EQ(dst[10], 30);
}

TEST(McBlocks, ConversionsWalkOnlyTheCodedBlocks) {
    EXPECT_EQ(cMcBlocks(0x3F), 6u);
    // 0x29 has three bits set; the overflow bits in the high word are not counted.
    EXPECT_EQ(cMcBlocks(0x29 | 0x3Fu << 16), 3u);
    std::vector<SHORT> wide(2 * 64);
    for (int i = 0; i < 128; ++i) wide[i] = SHORT(i * 5 - 100);
    std::vector<BYTE> out(2 * 64, 0xEE);
    // Two bits are set, so two adjacent source blocks are converted, whatever the gap between the
    // bits.
    vPackBlocksUnsigned(out.data(), wide.data(), 0x21);
    EXPECT_EQ(out[0], 0);       // -100
    EXPECT_EQ(out[30], 50);     // 30 * 5 - 100
    EXPECT_EQ(out[127], 255);   // 535
    std::vector<BYTE> x(32, 0x05), y(32);
    vXorBlocks80(y.data(), x.data(), 32);
    EXPECT_EQ(y[31], 0x85);
    std::vector<BYTE> a = blocks(2, 9), b(128);
    vCopyBlocks64(b.data(), a.data(), 128);
    EXPECT_EQ(a, b);
}

}  // namespace
