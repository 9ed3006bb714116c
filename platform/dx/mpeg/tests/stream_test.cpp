#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "mpeg/fields.h"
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

// The field pictures written by hand decode with libavcodec to what the motion-compensation
// reference makes of the same macroblocks: the writer codes what it is given.
TEST(MpegFields, AFieldClipDecodesAsTheReferencePredictsIt) {
    constexpr int kCols = 4, kSize = 64;
    const std::vector<FieldPicture> fields = field_clip(kCols, 11);
    ASSERT_EQ(fields.size(), 6u);
    const std::vector<uint8_t> stream = encode_fields(kSize, kSize, fields);
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(encode_fields(kSize, kSize, field_clip(kCols, 11)), stream);
    // Every picture header is a field picture's.
    int structures = 0;
    for (size_t i = 0; i + 6 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB5 && stream[i + 4] >> 4 == 8) {
            EXPECT_NE(stream[i + 6] & 3, 3);
            ++structures;
        }
    EXPECT_EQ(structures, 6);

    // The reference, field by field; the second P field's other parity is its own frame's first.
    Picture made[3] = {Picture::make(kSize, kSize), Picture::make(kSize, kSize), Picture::make(kSize, kSize)};
    for (size_t n = 0; n < fields.size(); ++n) {
        const FieldPicture& f = fields[n];
        Picture& out = made[n / 2];
        Picture forward = made[0];
        if (f.type == 2 && f.parity == 1)
            for (int c = 0; c < 3; ++c)
                for (int y = 0; y < forward.plane(c).height; y += 2)
                    for (int x = 0; x < forward.plane(c).width; ++x) forward.plane(c).at(x, y) = out.plane(c).at(x, y);
        const References refs = f.type == 1 ? References{} : f.type == 2 ? References{&forward, nullptr} : References{&made[0], &made[1]};
        for (size_t a = 0; a < f.macroblocks.size(); ++a) {
            Residual levels{};
            if (f.type == 1)
                for (int b = 0; b < 6; ++b) levels[size_t(b)].fill(int16_t(f.levels[a][size_t(b)]));
            reconstruct(out, f.parity ? Structure::BottomField : Structure::TopField, f.macroblocks[a], refs, f.type == 1 ? &levels : nullptr);
        }
    }
    const std::vector<Picture> shown = decode_stream(stream);
    ASSERT_EQ(shown.size(), 3u);
    // Display order: I, B, P.
    const Picture* expected[3] = {&made[0], &made[2], &made[1]};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(shown[size_t(i)].plane(c).pixels, expected[i]->plane(c).pixels);
    }
    // A vector past what one f_code holds is not written.
    std::vector<FieldPicture> far = fields;
    far[2].macroblocks[0].mv[0][0].x = 16;
    EXPECT_TRUE(encode_fields(kSize, kSize, far).empty());
}

}  // namespace
