/*
 * Builds DXT blocks byte by byte, reads single texels back through the reference's image reader
 * and compares them with colours worked out by hand. The tests go from the colours within one
 * block, through the two kinds of alpha, to finding the right block in a larger image, and end
 * with the mapping from FourCC codes to formats. The helpers copy whole integers into the blocks,
 * so they count on a little-endian machine, the byte order DXT data uses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plat/dx_reference.h"

namespace {

using plat::dx::reference::Color;
using plat::dx::reference::Format;
using plat::dx::reference::Image;

// A colour block: two 5-6-5 colours and the 2-bit codes of texels 0 to 15.
void colour_block(uint8_t* b, uint16_t c0, uint16_t c1, uint32_t codes) {
    // Texel i has its code at bits 2i and 2i + 1 of the last four bytes, so texel 0 is in the
    // lowest bits.
    std::memcpy(b, &c0, 2);
    std::memcpy(b + 2, &c1, 2);
    std::memcpy(b + 4, &codes, 4);
}

// Codes 0, 1, 2, 3 for texels 0 to 3, then 0.
constexpr uint32_t kEachCode = 0 | 1 << 2 | 2 << 4 | 3 << 6;
// Red fills the top five bits and blue the bottom five, so red is also the greater number. That
// order selects the DXT1 mode, and swapping the two switches it.
constexpr uint16_t kRed = 0xF800, kBlue = 0x001F;

// A 4 by 4 image is a single row of one block, so the block's size, 8 or 16 bytes, is also the
// pitch. Only row 0 is read, where x is the texel number.
Color read(Format f, std::vector<uint8_t>& block, uint32_t x) {
    Image im{f, 4, 4, int32_t(block.size()), block.data()};
    return plat::dx::reference::read_color(im, x, 0);
}

// Thirds and fifths have no exact float value, hence the small tolerance.
void expect(const Color& c, const Color& want) {
    EXPECT_NEAR(c.r, want.r, 1e-6);
    EXPECT_NEAR(c.g, want.g, 1e-6);
    EXPECT_NEAR(c.b, want.b, 1e-6);
    EXPECT_NEAR(c.a, want.a, 1e-6);
}

// Texel x carries code x, so want[x] is the colour that code x stands for. With red first, code 2
// is (2 * red + blue) / 3. With blue first, DXT1 makes it the plain mean and turns code 3
// transparent, while DXT3 and DXT5 ignore the order and keep to thirds.
TEST(ReferenceCompressedTextures, ColourBlocksDecodeTheirFourOrThreeColours) {
    struct Case {
        const char* name;
        Format format;
        uint16_t c0, c1;
        Color want[4];
    } cases[] = {
        {"DXT1, first colour greater: four", Format::DXT1, kRed, kBlue,
         {{1, 0, 0, 1}, {0, 0, 1, 1}, {2.f / 3, 0, 1.f / 3, 1}, {1.f / 3, 0, 2.f / 3, 1}}},
        {"DXT1, first colour not greater: three and transparent black", Format::DXT1, kBlue, kRed,
         {{0, 0, 1, 1}, {1, 0, 0, 1}, {0.5f, 0, 0.5f, 1}, {0, 0, 0, 0}}},
        {"DXT1, equal colours: three", Format::DXT1, 0x07E0, 0x07E0, {{0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 0}}},
        {"DXT3 always four", Format::DXT3, kBlue, kRed,
         {{0, 0, 1, 1}, {1, 0, 0, 1}, {1.f / 3, 0, 2.f / 3, 1}, {2.f / 3, 0, 1.f / 3, 1}}},
        {"DXT5 always four", Format::DXT5, kBlue, kRed,
         {{0, 0, 1, 1}, {1, 0, 0, 1}, {1.f / 3, 0, 2.f / 3, 1}, {2.f / 3, 0, 1.f / 3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool dxt1 = c.format == Format::DXT1;
        // DXT3 and DXT5 put eight bytes of alpha before the colour block, which is why the colours
        // go at offset 8 there and at 0 in DXT1.
        std::vector<uint8_t> block(dxt1 ? 8 : 16, 0);
        if (c.format == Format::DXT3) std::memset(block.data(), 0xFF, 8);  // alphas all 15
        // Both end alphas are 255 and all codes stay 0, so each texel is opaque.
        if (c.format == Format::DXT5) block[0] = block[1] = 0xFF;
        colour_block(block.data() + (dxt1 ? 0 : 8), c.c0, c.c1, kEachCode);
        for (uint32_t x = 0; x < 4; ++x) expect(read(c.format, block, x), c.want[x]);
    }
}

TEST(ReferenceCompressedTextures, AlphaBlocksGiveEachTexelItsAlpha) {
    // DXT3: one 4-bit alpha a texel.
    std::vector<uint8_t> explicit_alpha(16, 0);
    // The lower four bits of a byte belong to the earlier texel: texel 1 is the high half of byte
    // 0 and texel 2 the low half of byte 1.
    explicit_alpha[0] = 0x50, explicit_alpha[1] = 0x0F;  // texel 1: 5, texel 2: 15, others 0
    colour_block(explicit_alpha.data() + 8, kRed, kBlue, 0);
    EXPECT_FLOAT_EQ(read(Format::DXT3, explicit_alpha, 0).a, 0);
    EXPECT_FLOAT_EQ(read(Format::DXT3, explicit_alpha, 1).a, 5.f / 15);
    EXPECT_FLOAT_EQ(read(Format::DXT3, explicit_alpha, 2).a, 1);

    // DXT5: two alphas and 3-bit codes; codes for texels 0 to 3 as given.
    struct Case {
        const char* name;
        // The order of the two alphas picks the table. For 210 and 70, code 3 is (5 * 210 + 2 *
        // 70) / 7 = 170. For 50 and 250, code 2 is (4 * 50 + 250) / 5 = 90, and codes 6 and 7 are
        // fixed at 0 and 1.
        uint8_t a0, a1;
        uint32_t codes[4];
        float want[4];
    } cases[] = {
        {"first greater: six steps between", 255, 0, {0, 1, 2, 7}, {1, 0, 6.f / 7, 1.f / 7}},
        {"first greater, middle codes", 210, 70, {3, 4, 5, 6}, {(5 * 210 + 2 * 70) / 7.f / 255, (4 * 210 + 3 * 70) / 7.f / 255,
                                                              (3 * 210 + 4 * 70) / 7.f / 255, (2 * 210 + 5 * 70) / 7.f / 255}},
        {"first not greater: four steps, then 0 and 1", 50, 250, {2, 5, 6, 7},
         {(4 * 50 + 250) / 5.f / 255, (50 + 4 * 250) / 5.f / 255, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> block(16, 0);
        block[0] = c.a0, block[1] = c.a1;
        uint64_t codes = 0;
        for (uint32_t i = 0; i < 4; ++i) codes |= uint64_t(c.codes[i]) << (3 * i);
        // Texel 15 uses bits 45 to 47, the top of the 48 code bits.
        codes |= uint64_t(7) << (3 * 15);  // the last texel's code reaches the block's last byte
        // Only the low six bytes hold codes; copying all eight would run into the colour block.
        std::memcpy(block.data() + 2, &codes, 6);
        colour_block(block.data() + 8, kRed, kBlue, 0);
        for (uint32_t x = 0; x < 4; ++x) EXPECT_NEAR(read(Format::DXT5, block, x).a, c.want[x], 1e-6);
        Image im{Format::DXT5, 4, 4, 16, block.data()};
        // Code 7 gives (210 + 6 * 70) / 7 = 90 for the second case, and 1 where the first alpha is
        // not greater.
        EXPECT_NEAR(plat::dx::reference::read_color(im, 3, 3).a, c.a0 > c.a1 ? (c.a0 + 6 * c.a1) / 7.f / 255 : 1, 1e-6);
    }
}

// A texel reads the block of its row and column of blocks, at its place in reading order.
TEST(ReferenceCompressedTextures, ATexelReadsItsOwnBlockAndPlace) {
    // 8 x 8 DXT1 in rows of two blocks with a pitch wider than the row: each block's colour 0 names
    // it; the texel at (5, 6) takes code 1 (blue) alone.
    const int32_t pitch = 24;
    // Two blocks take 16 of the 24 bytes in a row. The rest keeps the 0xEE filler, so a reader
    // that worked out the pitch from the width would land in it.
    std::vector<uint8_t> bits(2 * pitch, 0xEE);
    // Shifted down by 11 these give reds of 1, 2, 4 and 8, so a texel's red tells which block it
    // came from.
    const uint16_t names[4] = {0x0800, 0x1000, 0x2000, 0x4000};
    for (uint32_t b = 0; b < 4; ++b) colour_block(bits.data() + (b / 2) * pitch + (b % 2) * 8, names[b], 0, 0);
    // Replaces the last block. Texel (5, 6) is column 1, row 2 within it, so number 9, and its
    // code 1 sits at bit 18.
    colour_block(bits.data() + pitch + 8, names[3], kBlue, 1u << (2 * (2 * 4 + 1)));
    Image im{Format::DXT1, 8, 8, pitch, bits.data()};
    expect(plat::dx::reference::read_color(im, 5, 6), {0, 0, 1, 1});
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            if (x == 5 && y == 6) continue;
            // Texel (5, 3) is in block 0 * 2 + 1 = 1, so its red must be 2 / 31.
            const uint32_t b = (y / 4) * 2 + x / 4;
            EXPECT_NEAR(plat::dx::reference::read_color(im, x, y).r, (names[b] >> 11) / 31.f, 1e-6) << x << "," << y;
        }
}

// DXT2 and DXT4 differ from DXT3 and DXT5 in having colours premultiplied by alpha, not in block
// layout, so each pair shares a format.
TEST(ReferenceCompressedTextures, FourCCsNameTheirFormats) {
    struct Case {
        char last;
        Format want;
    } cases[] = {{'1', Format::DXT1}, {'2', Format::DXT3}, {'3', Format::DXT3}, {'4', Format::DXT5}, {'5', Format::DXT5}};
    for (const Case& c : cases) {
        DDPIXELFORMAT pf{};
        pf.dwFlags = DDPF_FOURCC;
        pf.dwFourCC = MAKEFOURCC('D', 'X', 'T', c.last);
        // Starts as a format no case expects, so a call that returned true without setting it
        // would be caught.
        Format f = Format::X8R8G8B8;
        EXPECT_TRUE(plat::dx::reference::format_of(pf, &f)) << c.last;
        EXPECT_EQ(f, c.want) << c.last;
        EXPECT_TRUE(plat::dx::reference::compressed(f));
    }
    // UYVY is a valid FourCC but no DXT format, so the FourCC flag alone must not be enough.
    DDPIXELFORMAT other{};
    other.dwFlags = DDPF_FOURCC;
    other.dwFourCC = MAKEFOURCC('U', 'Y', 'V', 'Y');
    Format f;
    EXPECT_FALSE(plat::dx::reference::format_of(other, &f));
}

}  // namespace
