#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "mpeg/stream.h"

namespace {

using namespace mpeg;

// A moving scene whose light changes from picture to picture, so a picture out of order shows.
std::vector<Picture> clip(int count, int w = 176, int h = 144) {
    std::vector<Picture> out;
    for (int t = 0; t < count; ++t) {
        Picture p = Picture::make(w, h);
        for (int c = 0; c < 3; ++c) {
            Plane& pl = p.plane(c);
            const int s = c ? 2 : 1;
            for (int y = 0; y < pl.height; ++y)
                for (int x = 0; x < pl.width; ++x) {
                    const double X = x * s - 2.0 * t, Y = y * s - 1.0 * t;
                    double v = c ? 128 + 30 * std::sin(0.05 * X + c) : 100 + 50 * std::sin(0.09 * X) * std::cos(0.07 * Y);
                    if (!c) v += 6 * t;
                    pl.at(x, y) = uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
                }
        }
        out.push_back(std::move(p));
    }
    return out;
}

// The picture coding types (1 I, 2 P, 3 B) of every picture header of a stream, in stream order.
std::vector<int> coding_types(const std::vector<uint8_t>& s) {
    std::vector<int> types;
    for (size_t i = 0; i + 5 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0) types.push_back(s[i + 5] >> 3 & 7);
    return types;
}

TEST(MpegStream, TheEncodersClipDecodesBackInDisplayOrder) {
    const std::vector<Picture> source = clip(8);
    const std::vector<uint8_t> stream = encode_clip(source);
    ASSERT_GT(stream.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(stream.begin(), stream.begin() + 4), (std::vector<uint8_t>{0, 0, 1, 0xB3}));
    const std::vector<int> types = coding_types(stream);
    ASSERT_EQ(types.size(), 8u);
    EXPECT_EQ(types[0], 1);
    EXPECT_NE(std::count(types.begin(), types.end(), 2), 0);
    EXPECT_NE(std::count(types.begin(), types.end(), 3), 0);
    EXPECT_EQ(encode_clip(source), stream);  // the same clip every time

    const std::vector<Picture> shown = decode_stream(stream);
    ASSERT_EQ(shown.size(), source.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(luma_psnr(shown[i], source[i]), 35.0);
        // Its neighbour is a worse match: the judge keeps display order.
        if (i + 1 < shown.size()) {
            EXPECT_LT(luma_psnr(shown[i], source[i + 1]), luma_psnr(shown[i], source[i]) - 3);
        }
    }
}

TEST(MpegStream, DamagedStreamsGiveWhatDecodesOfThem) {
    const std::vector<uint8_t> stream = encode_clip(clip(8), {4, 8, 0, false});
    // Without its sequence end code the last picture still comes out.
    EXPECT_EQ(decode_stream(std::span(stream).first(stream.size() - 4)).size(), 8u);
    const std::vector<uint8_t> half(stream.begin(), stream.begin() + stream.size() / 2);
    const size_t decoded = decode_stream(half).size();
    EXPECT_GT(decoded, 0u);
    EXPECT_LT(decoded, 8u);
    const std::vector<uint8_t> noise(4096, 0x5A);
    EXPECT_TRUE(decode_stream(noise).empty());
    EXPECT_TRUE(decode_stream({}).empty());
}

TEST(MpegStream, InterlacedClipsDecodeToo) {
    const std::vector<Picture> source = clip(4, 176, 144);
    const std::vector<Picture> shown = decode_stream(encode_clip(source, {3, 4, 1, true}));
    ASSERT_EQ(shown.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_GE(luma_psnr(shown[i], source[i]), 35.0) << i;
}

}  // namespace
