// The page re-encoder, judged by libtiff: what it writes decodes to the bitmap it read.
#include <gtest/gtest.h>

#include <string>

#include "pages.h"
#include "tamsel/src/reencode.h"

namespace {

using pages::Bitmap;
using pages::Bytes;
using pages::Coding;

// Sends coded pages through the re-encoder and has libtiff decode the results, so the expected
// bitmap does not depend on tamsel's own decoder. Generated pages cover the pairs of codings, the
// layouts of the input and the placing of EOLs. Pages written bit by bit put damage at known
// places, where one-dimensional input recovers line by line. Damaged T.6 input is refused as a
// whole, because its lines build on the ones before.
const char* name(int32_t coding) { return coding == tamsel::kCodingMH ? "MH" : coding == tamsel::kCodingMR ? "MR" : "MMR"; }

struct Pair {
    int32_t from, to;
    int width;
    bool fine;
};

class EveryCoding : public ::testing::TestWithParam<Pair> {};

TEST_P(EveryCoding, DecodesToTheBitmapItRead) {
    const Pair& p = GetParam();
    // Fine pages get twice the lines, and the seed mixes width and codings so that the pairs do
    // not all share one page.
    Bitmap page = pages::sample_page(p.width, p.fine ? 160 : 80, static_cast<unsigned>(p.width + p.from * 7 + p.to));
    Coding from{p.from, false, false, p.fine}, to{p.to, false, false, p.fine};
    // The piece size of 1 MiB exceeds the coded page, so this covers a single call; smaller pieces
    // are tested below.
    pages::Recoded r = pages::recode(pages::encode(page, from), from, to, p.width, 1 << 20);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.lines, page.lines);
    EXPECT_EQ(pages::decode(r.data, to, p.width, page.lines), page);
}

// Three codings in, three out, five widths and two resolutions give 90 pairs. Width 37 is no
// multiple of 8, so the last byte of a row is partly used.
std::vector<Pair> every_pair() {
    std::vector<Pair> v;
    for (int32_t from : {tamsel::kCodingMH, tamsel::kCodingMR, tamsel::kCodingMMR})
        for (int32_t to : {tamsel::kCodingMH, tamsel::kCodingMR, tamsel::kCodingMMR})
            for (int width : {1728, 2048, 2432, 3456, 37})
                for (bool fine : {false, true}) v.push_back({from, to, width, fine});
    return v;
}
// GoogleTest needs unique names of letters, digits and underscores; a pair reads like
// MHtoMR_1728_fine.
INSTANTIATE_TEST_SUITE_P(Pages, EveryCoding, ::testing::ValuesIn(every_pair()), [](const auto& info) {
    const Pair& p = info.param;
    return std::string(name(p.from)) + "to" + name(p.to) + "_" + std::to_string(p.width) + (p.fine ? "_fine" : "_normal");
});

// How the input is laid out must not change what is read: fill bits, bit order, and pieces that
// end anywhere (inside a code, an EOL, a line).
TEST(ReencodeInput, LayoutDoesNotChangeTheLines) {
    struct Case {
        const char* what;
        Coding from;
        size_t piece;
    } cases[] = {
        {"MH with fill bits", {tamsel::kCodingMH, true}, 1 << 20},
        {"MR with fill bits", {tamsel::kCodingMR, true, false, true}, 1 << 20},
        {"MH first bit least significant", {tamsel::kCodingMH, false, true}, 1 << 20},
        {"MMR first bit least significant", {tamsel::kCodingMMR, false, true}, 1 << 20},
        {"MH in pieces of 1 byte", {tamsel::kCodingMH}, 1},
        {"MR in pieces of 3 bytes", {tamsel::kCodingMR}, 3},
        {"MMR in pieces of 1 byte", {tamsel::kCodingMMR}, 1},
        {"MMR in pieces of 97 bytes", {tamsel::kCodingMMR}, 97},
    };
    // One page serves all the cases, so a difference in the result can come from the layout alone.
    Bitmap page = pages::sample_page(1728, 120, 5);
    Coding to{tamsel::kCodingMMR};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pages::Recoded r = pages::recode(pages::encode(page, c.from), c.from, to, 1728, c.piece);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.lines, page.lines);
        EXPECT_EQ(pages::decode(r.data, to, 1728, page.lines), page);
    }
}

// The bits of coded data as a string of 0 and 1.
std::string bit_string(const Bytes& data) {
    std::string s;
    for (uint8_t b : data)
        for (int i = 7; i >= 0; --i) s += static_cast<char>('0' + (b >> i & 1));
    return s;
}
const std::string kEolBits = "000000000001";

TEST(ReencodeSend, OneDimensionalPageHasAnEolFirstAndOneAfterEachLine) {
    Bitmap page = pages::sample_page(1728, 50, 11);
    Bytes mmr = pages::encode(page, {tamsel::kCodingMMR});
    Bytes out(tamsel::kSendOutputBytes);
    // The result is the number of bytes written, or -1 when the page is refused.
    int32_t n = tamsel::send_reencode(mmr.data(), static_cast<uint32_t>(mmr.size()), out.data(),
                                      static_cast<uint32_t>(out.size()), 1728);
    ASSERT_GT(n, 0);
    out.resize(static_cast<size_t>(n));
    std::string bits = bit_string(out);
    EXPECT_EQ(bits.substr(0, 12), kEolBits);
    size_t eols = 0, last = 0;
    // Coded runs cannot imitate an EOL, so each match is a real one. The search moves on by 12
    // bits to pass the one just found. Fifty lines must give 51 EOLs.
    for (size_t at = bits.find(kEolBits); at != std::string::npos; at = bits.find(kEolBits, at + 12), ++eols) last = at;
    EXPECT_EQ(eols, static_cast<size_t>(page.lines) + 1);
    // Only zero bits may follow, as padding to the byte's end; a closing series of EOLs would show
    // up as further ones.
    EXPECT_EQ(bits.find('1', last + 12), std::string::npos) << "nothing after the last line's EOL";
    EXPECT_EQ(pages::decode(out, {tamsel::kCodingMH}, 1728, page.lines), page);
}

TEST(ReencodeOutput, AlignedEolsEndOnAByteBoundary) {
    Bitmap page = pages::sample_page(1728, 40, 12);
    Coding mh{tamsel::kCodingMH};
    pages::Recoded r = pages::recode(pages::encode(page, {tamsel::kCodingMMR}), {tamsel::kCodingMMR}, mh, 1728,
                                     1 << 20, true);
    ASSERT_TRUE(r.ok);
    std::string bits = bit_string(r.data);
    // Four fill bits and the 12-bit EOL make two whole bytes.
    EXPECT_EQ(bits.substr(0, 16), "0000" + kEolBits);
    int eols = 0;
    for (size_t at = bits.find(kEolBits); at != std::string::npos; at = bits.find(kEolBits, at + 12), ++eols)
        EXPECT_EQ((at + 12) % 8, 0u) << "EOL at bit " << at;
    EXPECT_EQ(eols, page.lines + 1);
    EXPECT_EQ(pages::decode(r.data, mh, 1728, page.lines), page);
}

// Pages written bit by bit, to place damage exactly.
class Writer {
public:
    // The descriptor points into this object's own buffer, with the capacity in bits. Chained
    // calls must therefore pass the Writer by reference, as bits() does.
    Writer() : d_{tamsel::kCodingMH, 0, 0, 0, {buf_, sizeof buf_ * 8, 0, 0}} {}
    Writer& bits(const char* s) {
        // write_bits takes its bits from the top of the 32-bit word, hence 0x80000000 for a single
        // 1.
        for (; *s; ++s) tamsel::write_bits(&d_, *s == '1' ? 0x80000000u : 0u, 1);
        return *this;
    }
    // A partly filled last byte is included; its unused bits are 0 because the buffer starts
    // zeroed.
    Bytes bytes() const { return Bytes(buf_, buf_ + (d_.buffer.length + 7) / 8); }

private:
    uint8_t buf_[256] = {};
    tamsel::CodingDescriptor d_;
};

// An MH page 16 pels wide: "white 16" is 101010, "white 8, black 8" is 10011 000101.
constexpr const char* kEol = "000000000001";
constexpr const char* kWhite16 = "101010";
constexpr const char* kHalf = "10011000101";
constexpr const char* kBad = "00000000100";  // eight zeros and a one: no code

// A damaged line repeats the previous one if a run was decoded before the damage; otherwise, or
// with no previous line, it is dropped. In the last case the three groups 10011 read as white 8,
// black 3, white 2 and black 5, as colours alternate: 18 pels on a line of 16. The white line
// before it is repeated.
TEST(ReencodeDamage, AnUndecodableOneDimensionalLineRepeatsThePreviousOne) {
    struct Case {
        const char* what;
        Bytes page;
        std::vector<int> rows;  // 0 white, 1 half black
    } cases[] = {
        {"damage after the line's first run", Writer().bits(kEol).bits(kHalf).bits(kEol).bits("10011").bits(kBad).bits(kEol).bits(kWhite16).bits(kEol).bytes(),
         {1, 1, 0}},
        {"damage at the line's start drops it", Writer().bits(kEol).bits(kHalf).bits(kEol).bits(kBad).bits(kEol).bits(kWhite16).bits(kEol).bytes(),
         {1, 0}},
        {"a damaged first line is dropped", Writer().bits(kEol).bits("10011").bits(kBad).bits(kEol).bits(kWhite16).bits(kEol).bytes(),
         {0}},
        {"a run past the width", Writer().bits(kEol).bits(kWhite16).bits(kEol).bits("10011").bits("10011").bits("10011").bits(kEol).bits(kHalf).bits(kEol).bytes(),
         {0, 0, 1}},
    };
    Coding mh{tamsel::kCodingMH};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pages::Recoded r = pages::recode(c.page, mh, {tamsel::kCodingMMR}, 16, 1 << 10);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.lines, static_cast<int>(c.rows.size()));
        Bitmap expected{16, r.lines, {}};
        // A row of 16 pels is two bytes: the first is white in both kinds, the second is 0xFF for
        // the half-black one.
        for (int row : c.rows) expected.rows.insert(expected.rows.end(), {0, static_cast<uint8_t>(row ? 0xFF : 0)});
        EXPECT_EQ(pages::decode(r.data, {tamsel::kCodingMMR}, 16, r.lines), expected);
    }
}

TEST(ReencodeDamage, AnUnreadableT6PageIsRefused) {
    Bitmap page = pages::sample_page(1728, 60, 13);
    Bytes mmr = pages::encode(page, {tamsel::kCodingMMR});
    Bytes out(tamsel::kSendOutputBytes);
    auto send = [&](const Bytes& in, int width) {
        return tamsel::send_reencode(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                                     static_cast<uint32_t>(out.size()), width);
    };
    Bytes extension = mmr, cut = mmr;
    // Overwrites two bytes in the middle of good data, so the lines before them still decode and
    // the refusal has to come from within the page.
    extension[mmr.size() / 2] = 0x02;  // "0000001": an extension code
    extension[mmr.size() / 2 + 1] = 0x00;
    // Half of the data is missing, and with it the end-of-page code.
    cut.resize(cut.size() / 2);
    EXPECT_GT(send(mmr, 1728), 0);
    EXPECT_EQ(send(extension, 1728), -1);
    EXPECT_EQ(send(cut, 1728), -1);
    EXPECT_EQ(send(mmr, 1700), -1) << "a width that the lines do not fit";
    // Every line's changes fit a line buffer only up to its size.
    Bitmap stripes{9000, 1, Bytes(1125, 0xAA)};
    EXPECT_EQ(send(pages::encode(stripes, {tamsel::kCodingMMR}), 9000), -1);
    EXPECT_EQ(send(mmr, 0), -1);
    EXPECT_EQ(send(mmr, 70000), -1);
    EXPECT_EQ(tamsel::send_reencode(nullptr, 10, out.data(), 100, 1728), -1);
    // The page is the one accepted above; the limit of 16 output bytes is what makes it fail.
    EXPECT_EQ(tamsel::send_reencode(mmr.data(), static_cast<uint32_t>(mmr.size()), out.data(), 16, 1728), -1)
        << "output too small";
}

// The EOFB must not be counted as a line. With the data doubled, the second copy would raise the
// count above 30 if reading went on.
TEST(ReencodeT6, EofbEndsThePageWithoutAnExtraLine) {
    Bitmap page = pages::sample_page(2048, 30, 14);
    Bytes mmr = pages::encode(page, {tamsel::kCodingMMR});
    Bytes more = mmr;
    more.insert(more.end(), mmr.begin(), mmr.end());  // whatever follows the EOFB is not read
    for (const Bytes* in : {&mmr, &more}) {
        pages::Recoded r = pages::recode(*in, {tamsel::kCodingMMR}, {tamsel::kCodingMH}, 2048, 1 << 20);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.lines, page.lines);
    }
}

TEST(ReencodeT6, EmptyPageHasNoLines) {
    // recode() still makes one call here, with no bits and the last-piece flag, and that must
    // succeed.
    pages::Recoded r = pages::recode({}, {tamsel::kCodingMMR}, {tamsel::kCodingMH}, 1728, 1 << 20);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.lines, 0);
}

}  // namespace
