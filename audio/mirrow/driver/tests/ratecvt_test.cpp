// The capture converter against the filter recomputed from its own coefficient rows, for each rate
// and sample layout, fed in uneven pieces; and the narrowing of 16-bit samples to 8 bits.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "mirrow/driver/ratecvt.h"
#include "mirrow/driver/wavestrm.h"
#include "plat/testing/machine.h"

namespace {

using Converter = plat::testing::Machine;

// The resampler written out once more: products shifted before they are summed, gain, shift, clamp.
std::vector<int> Reference(const ConverterRatio& r, const std::vector<int>& in, unsigned channels, bool wide) {
    // The model keeps its position in two parts: `at` is the first input frame of the 32-frame
    // window, `phase` the coefficient row. Samples stay interleaved, so tap t of channel c is read
    // at (at + t) * channels + c.
    std::vector<int> out;
    size_t frames = in.size() / channels, at = 0;
    unsigned phase = 0;
    // The subtraction is unsigned, so `at` must not pass `frames`. That holds while one output
    // advances by no more than the 32 frames just checked; at 8000 Hz the advance is six.
    while (frames - at >= 32) {
        for (unsigned c = 0; c < channels; ++c) {
            int acc = 0;
            // Shifting each product rounds it down separately, so summing first and shifting once
            // would give slightly different values and break the exact comparison.
            for (unsigned t = 0; t < 32; ++t) acc += (r.Coefficients[phase * 32 + t] * in[(at + t) * channels + c]) >> 10;
            int y = (r.GainNum * acc) / r.GainDen;
            y >>= 5;
            // 8-bit samples are filtered as unsigned values with their 0x80 offset still in place,
            // which is why their limits are 0 and 255.
            int lo = wide ? -32768 : 0, hi = wide ? 32767 : 255;
            out.push_back(y < lo ? lo : y > hi ? hi : y);
        }
        // Step / PhaseCount is the number of input frames consumed per output frame, 37/34 for the
        // 44100 rate. The remainder stays in `phase`, so no drift builds up.
        phase += r.Step;
        while (phase >= r.PhaseCount) {
            phase -= r.PhaseCount;
            ++at;
        }
    }
    return out;
}

// The fixed seed makes a failure repeatable. Noise over the full sample range exercises the
// coefficients as well as both clamping limits, and equality is exact, with no tolerance.
TEST_F(Converter, OutputEqualsTheFilterRecomputedFromTheCoefficients) {
    std::mt19937 random(7);
    for (ULONG rate : {44100u, 32000u, 22050u, 11025u, 8000u})
        for (unsigned layout = 0; layout < 4; ++layout) {
            // Bit 0 of the layout selects stereo and bit 1 selects 16-bit, so 0 to 3 cover the
            // four combinations; `align` is the size of one frame, from 1 to 4 bytes.
            const bool stereo = layout & 1, wide = layout & 2;
            const unsigned channels = stereo ? 2 : 1, sample = wide ? 2 : 1, align = channels * sample;
            SCOPED_TRACE(testing::Message() << rate << " Hz, layout " << layout);
            RateConverterBlock block = {8192, (stereo ? kConverterFlagStereo : 0u) | (wide ? kConverterFlag16Bit : 0u),
                                        48000, (USHORT)rate, (USHORT)align, 0, nullptr, nullptr};
            ASSERT_EQ(RateConverterOpen(&block), 0u);
            std::vector<int> input;
            std::vector<uint8_t> bytes;
            for (int i = 0; i < 3000 * (int)channels; ++i) {
                int v = wide ? (int)(random() % 65536) - 32768 : (int)(random() % 256);
                input.push_back(v);
                if (wide) {
                    bytes.push_back((uint8_t)v);
                    bytes.push_back((uint8_t)(v >> 8));
                } else {
                    bytes.push_back((uint8_t)v);
                }
            }
            std::vector<uint8_t> output(8192), got;
            block.Output = output.data();
            // Pieces are whole frames, 7, 22, 67, 202, 607, 826 and so on. The first two total 29
            // frames, too few for a window, so history must carry across calls. A piece is at most
            // 997 frames, or 3988 bytes, which fits the USHORT length.
            for (size_t at = 0, piece = 7; at < bytes.size(); at += piece * align, piece = piece * 3 % 997 + 1) {
                size_t n = std::min(piece * align, bytes.size() - at);
                USHORT produced = RateConverterRun(&block, bytes.data() + at, (USHORT)n);
                // Output is taken from the start of the buffer after each call, so it must be
                // copied out before the next call.
                got.insert(got.end(), output.begin(), output.begin() + produced);
            }
            std::vector<int> expected = Reference(*FindConverterRatio(rate), input, channels, wide);
            // Equal length shows that cutting the input into pieces neither drops nor repeats a
            // frame at the joins.
            ASSERT_EQ(got.size(), expected.size() * sample);
            for (size_t i = 0; i < expected.size(); ++i) {
                int v = wide ? (int16_t)(got[2 * i] | got[2 * i + 1] << 8) : got[i];
                ASSERT_EQ(v, expected[i]) << "sample " << i;
            }
            RateConverterClose(&block);
        }
}

// The ratios are approximations: 48000 * 34 / 37 is about 44108 Hz, not 44100. The expected values
// are therefore the real output rates.
TEST_F(Converter, RatioRatesAreWhatTheClientReceives) {
    struct Case {
        USHORT rate;
        double per_second;
    } cases[] = {{44100, 48000.0 * 34 / 37}, {22050, 48000.0 * 17 / 37}, {11025, 48000.0 * 17 / 74},
                 {32000, 32000}, {8000, 8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        RateConverterBlock block = {8192, 0, 48000, c.rate, 1, 0, nullptr, nullptr};
        ASSERT_EQ(RateConverterOpen(&block), 0u);
        std::vector<uint8_t> in(4000, 0x80), out(8192);
        block.Output = out.data();
        size_t produced = 0;
        // 120 calls of 4000 mono 8-bit frames make 480000 frames. Up to 31 frames stay in history
        // at the end, costing about 29 outputs at the highest rate, or 2.9 per second, just inside
        // the tolerance of 3.
        for (int i = 0; i < 120; ++i) produced += RateConverterRun(&block, in.data(), 4000);  // 10 s
        EXPECT_NEAR(produced / 10.0, c.per_second, 3.0);
        RateConverterClose(&block);
    }
}

TEST_F(Converter, EdgeCases) {
    RateConverterBlock block = {8192, 0, 48000, 8000, 1, 0, nullptr, nullptr};
    ASSERT_EQ(RateConverterOpen(&block), 0u);
    std::vector<uint8_t> silence(31, 0x80), out(8192, 0);
    block.Output = out.data();
    EXPECT_EQ(RateConverterRun(&block, silence.data(), 31), 0u);  // fewer than 32 frames: all history
    EXPECT_EQ(block.Resampler->HistoryFrames, 31u);
    silence.assign(600, 0x80);
    USHORT n = RateConverterRun(&block, silence.data(), 600);
    // With the 31 frames held back there are 631. Windows start at 0, 6, up to 594, and the last
    // permitted start is 631 - 32 = 599, which gives 100 outputs.
    EXPECT_EQ(n, 100u);  // six input frames per output frame
    RateConverterClose(&block);

    // 8-bit silence stays silence (within the truncation of the shifts).
    RateConverterBlock quiet = {8192, 0, 48000, 22050, 1, 0, nullptr, nullptr};
    ASSERT_EQ(RateConverterOpen(&quiet), 0u);
    quiet.Output = out.data();
    n = RateConverterRun(&quiet, silence.data(), 600);
    EXPECT_GT(n, 0u);
    for (USHORT i = 0; i < n; ++i) EXPECT_NEAR(out[i], 0x80, 1);
    RateConverterClose(&quiet);

    // A full-scale square wave clamps.
    RateConverterBlock wide = {8192, kConverterFlag16Bit, 48000, 32000, 2, 0, nullptr, nullptr};
    ASSERT_EQ(RateConverterOpen(&wide), 0u);
    std::vector<uint8_t> square;
    // The level flips every 24 frames, so each 32-frame window contains an edge and the filter can
    // overshoot full scale. Without the clamp such a sum would wrap to the opposite sign.
    for (int i = 0; i < 960; ++i) {
        int16_t v = (i / 24) % 2 ? 32767 : -32768;
        square.push_back((uint8_t)v);
        square.push_back((uint8_t)(v >> 8));
    }
    std::vector<uint8_t> o(8192);
    wide.Output = o.data();
    USHORT m = RateConverterRun(&wide, square.data(), (USHORT)square.size());
    bool top = false, bottom = false;
    for (USHORT i = 0; i < m; i += 2) {
        int16_t v = (int16_t)(o[i] | o[i + 1] << 8);
        top |= v == 32767;
        bottom |= v == -32768;
    }
    EXPECT_TRUE(top && bottom);
    RateConverterClose(&wide);

    // Neither rate has a converter ratio. A refused open leaves no resampler behind, so there is
    // nothing to close.
    for (USHORT bad : {(USHORT)48000, (USHORT)12000}) {
        RateConverterBlock b = {8192, 0, 48000, bad, 1, 0, nullptr, nullptr};
        EXPECT_EQ(RateConverterOpen(&b), 1u);
        EXPECT_EQ(b.Resampler, nullptr);
    }
}

// With FALSE two samples are averaged into one byte, so 1000 and -1000 give 0x80; with TRUE each
// sample gives its own byte, so 256 becomes 0x81.
TEST_F(Converter, PcmTo8BitMixesOrNarrows) {
    struct Case {
        std::vector<int16_t> in;
        BOOLEAN same;
        std::vector<uint8_t> out;
    } cases[] = {
        {{0, 0, 1000, -1000, 32767, 32767, -32768, -32768}, FALSE, {0x80, 0x80, 0xFF, 0x00}},
        {{0, 256, -256, 32767}, TRUE, {0x80, 0x81, 0x7F, 0xFF}},
        {{-1, -2}, FALSE, {0x80}},  // (-3) / 2 truncates toward zero
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(c.in.size() * 2);
        std::memcpy(buffer.data(), c.in.data(), buffer.size());
        // The count is in output bytes, not input samples: 4 for the eight mixed samples of the
        // first case. Conversion is in place, so only the front of the buffer is compared.
        PcmTo8Bit(buffer.data(), c.same, (ULONG)c.out.size());
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.out.size()), c.out);
    }
}

}  // namespace
