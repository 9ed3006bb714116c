// The box filter of mip levels: the rounding of every format, the alpha rule of 1-5-5-5, sides of
// one texel, 8-bit levels and the packed form.
#include <vector>

#include "d3d_fixture.h"

namespace jorvak::testing {
namespace {

class BoxFilterTest : public DeviceFixture {
protected:
    void SetUp() override { ASSERT_TRUE(start(1024, 768, 32)); }
    template <typename T>
    std::vector<T> filter(const std::vector<T>& src, ULONG cx, ULONG cy, ULONG fmt) {
        std::vector<T> dst((cx > 1 ? cx / 2 : 1) * (cy > 1 ? cy / 2 : 1), T(0xAB));
        vBoxFilterLevel(reinterpret_cast<const BYTE*>(src.data()), reinterpret_cast<BYTE*>(dst.data()), cx, cy,
                        sizeof(T) * 8, fmt, pdev());
        return dst;
    }
};

// Components as (r, g, b, a) into a 16-bit texel of the format.
USHORT pack(ULONG fmt, ULONG r, ULONG g, ULONG b, ULONG a = 0) {
    switch (fmt) {
    case TEXFMT_565: return USHORT(r << 11 | g << 5 | b);
    case TEXFMT_1555: return USHORT(a << 15 | r << 10 | g << 5 | b);
    default: return USHORT(a << 12 | r << 8 | g << 4 | b);
    }
}

TEST_F(BoxFilterTest, EachFormatRoundsItsMeans) {
    struct Case {
        ULONG fmt;
        std::vector<USHORT> block;  // 2 x 2
        USHORT want;
    };
    const Case cases[] = {
        // (1 + 1 + 1 + 2 + 3) >> 2 = 2: colour rounds up from a quarter
        {TEXFMT_565, {pack(6, 1, 1, 0), pack(6, 1, 1, 0), pack(6, 1, 1, 0), pack(6, 2, 2, 1)}, pack(6, 2, 2, 1)},
        {TEXFMT_565, {pack(6, 31, 63, 31), pack(6, 31, 63, 31), pack(6, 31, 63, 31), pack(6, 31, 63, 31)},
         pack(6, 31, 63, 31)},
        {TEXFMT_565, {pack(6, 0, 0, 0), pack(6, 0, 0, 0), pack(6, 0, 0, 0), pack(6, 0, 0, 0)}, 0},
        // 4-4-4-4: colour (5 + 3) >> 2 = 2, alpha (5 + 2) >> 2 = 1
        {TEXFMT_4444, {pack(5, 1, 1, 1, 1), pack(5, 1, 1, 1, 1), pack(5, 1, 1, 1, 1), pack(5, 2, 2, 2, 2)},
         pack(5, 2, 2, 2, 1)},
        // 1-5-5-5: alpha set by three of four, clear by one
        {TEXFMT_1555, {pack(4, 4, 0, 0, 1), pack(4, 4, 0, 0, 1), pack(4, 4, 0, 0, 1), pack(4, 4, 0, 0, 0)},
         pack(4, 4, 0, 0, 1)},
        {TEXFMT_1555, {pack(4, 4, 0, 0, 1), pack(4, 4, 0, 0, 0), pack(4, 4, 0, 0, 0), pack(4, 4, 0, 0, 0)},
         pack(4, 4, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fmt);
        EXPECT_EQ(filter(c.block, 2, 2, c.fmt)[0], c.want);
    }
    // 8-8-8-8: colour rounds with + 3, alpha with + 2.
    std::vector<ULONG> argb = {0x01010101, 0x01010101, 0x01010101, 0x02020202};
    EXPECT_EQ(filter(argb, 2, 2, TEXFMT_8888)[0], 0x01020202u);
}

TEST_F(BoxFilterTest, TwoOfFourAlphasAlternateAlongTheLevel) {
    const USHORT on = pack(4, 0, 0, 0, 1), off = 0;
    // 8 x 2: four blocks, each with exactly two alphas set.
    std::vector<USHORT> src = {on, off, on, off, on, off, on, off, off, on, off, on, off, on, off, on};
    std::vector<USHORT> dst = filter(src, 8, 2, TEXFMT_1555);
    ASSERT_EQ(dst.size(), 4u);
    EXPECT_EQ(dst, (std::vector<USHORT>{on, off, on, off}));
}

TEST_F(BoxFilterTest, SidesOfOneRepeatTheTexelAndEightBitTakesTheCorner) {
    // 4 x 1: each block is two texels counted twice.
    std::vector<USHORT> row = {pack(6, 2, 0, 0), pack(6, 4, 0, 0), pack(6, 8, 0, 0), pack(6, 9, 0, 0)};
    EXPECT_EQ(filter(row, 4, 1, TEXFMT_565), (std::vector<USHORT>{pack(6, 3, 0, 0), pack(6, 9, 0, 0)}));
    std::vector<USHORT> col = {pack(6, 0, 0, 2), pack(6, 0, 0, 5)};
    EXPECT_EQ(filter(col, 1, 2, TEXFMT_565)[0], pack(6, 0, 0, 4));  // (14 + 3) >> 2
    std::vector<USHORT> one = {pack(6, 7, 7, 7)};
    EXPECT_EQ(filter(one, 1, 1, TEXFMT_565)[0], pack(6, 7, 7, 7));

    std::vector<BYTE> bytes(4 * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = BYTE(i * 10);
    EXPECT_EQ(filter(bytes, 4, 4, TEXFMT_8BIT), (std::vector<BYTE>{0, 20, 80, 100}));
}

TEST_F(BoxFilterTest, PackedFormRoundsEveryComponentWithTwo) {
    std::vector<USHORT> src(4 * 2, pack(6, 1, 1, 1));
    src[1] = src[5] = pack(6, 2, 2, 2);  // the first block sums to 6 per component
    EXPECT_EQ(filter(src, 4, 2, TEXFMT_565)[0], pack(6, 2, 2, 2));  // (6 + 3) >> 2
    pdev()->flOptions |= OPT_PACKED_BOX_FILTER;
    EXPECT_EQ(filter(src, 4, 2, TEXFMT_565)[0], pack(6, 2, 2, 2));  // (6 + 2) >> 2
    src[1] = pack(6, 1, 1, 1);  // sum 5: + 3 gives 2, + 2 gives 1
    EXPECT_EQ(filter(src, 4, 2, TEXFMT_565)[0], pack(6, 1, 1, 1));
    std::vector<USHORT> narrow = {pack(6, 1, 1, 1), pack(6, 2, 2, 2), pack(6, 1, 1, 1), pack(6, 1, 1, 1)};
    EXPECT_EQ(filter(narrow, 2, 2, TEXFMT_565)[0], pack(6, 2, 2, 2));  // narrower than four texels: the plain form
    pdev()->flOptions = 0;
    EXPECT_EQ(filter(src, 4, 2, TEXFMT_565)[0], pack(6, 2, 2, 2));
}

}  // namespace
}  // namespace jorvak::testing
