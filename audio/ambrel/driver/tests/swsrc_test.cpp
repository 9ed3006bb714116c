// The software sample-rate converter: its filter table, its set-up constants, block conversion and
// the quality of what it produces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plat/nt.h"
#include "ambrel/driver/swsrc.h"
#include "plat/testing/machine.h"

namespace {

// The tests share one context and feed their converters interleaved 16-bit samples. Convert plays
// the part of a stream: it offers input block by block and moves on by the count the converter
// says it used. Every converter is a local of a test or of the helper, so all are destroyed before
// TearDown looks for pool memory still held.
class SrcTest : public plat::testing::Machine {
protected:
    void TearDown() override { EXPECT_EQ(plat::nt::pool_leak_report(), ""); }

    // Converts `input` (one channel) in blocks of the given sizes, as a stream would.
    std::vector<short> Convert(ULONG rate_in, ULONG rate_out, const std::vector<short>& input,
                               const std::vector<ULONG>& blocks, ULONG channels = 1,
                               const SRC_FILTER* filter = &SrcDefaultFilter) {
        ULONG error = 0;
        CSoftwareSrc src(rate_in, rate_out, channels, filter, &context, &error);
        EXPECT_EQ(error, 0u);
        std::vector<short> out, block(4096 * channels);
        size_t pos = 0;
        // Both counts go in as an offer and come back as what was used and produced, so frames
        // left over are offered again in the next call. For 6000 frames from 44100 to 48000
        // offered at once, one call is not enough: about 6530 outputs are due and the block has
        // room for 4096.
        for (size_t b = 0; pos < input.size() / channels; ++b) {
            ULONG in = std::min<ULONG>(blocks[b % blocks.size()], (ULONG)(input.size() / channels - pos));
            ULONG outFrames = 4096;
            src.Convert(reinterpret_cast<const BYTE*>(&input[pos * channels]), &in,
                        reinterpret_cast<BYTE*>(block.data()), &outFrames);
            out.insert(out.end(), block.begin(), block.begin() + outFrames * channels);
            // A converter that neither takes nor gives would keep this loop running forever. One
            // zero alone is normal: going down in rate, a block of one frame may be used up
            // without an output.
            if (in == 0 && outFrames == 0) break;
            pos += in;
        }
        return out;
    }
    static std::vector<short> Sine(double hz, ULONG rate, size_t n, double amplitude = 16000) {
        std::vector<short> x(n);
        for (size_t i = 0; i < n; ++i) x[i] = (short)std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate));
        return x;
    }
    // The converter gets the address of this member, which outlives it; a null context is refused
    // with 2006.
    ULONG context = 0;
};

TEST_F(SrcTest, FilterTableIsTheKaiserWindowedSinc) {
    const SRC_FILTER& f = SrcDefaultFilter;
    // Points 0 to 896 at 256 per input frame make a wing of 3.5 frames.
    EXPECT_EQ(f.WingLength, 897u);
    EXPECT_EQ(f.Gain, 15565);
    auto sinc = [](double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); };
    for (int i = 0; i <= 896; ++i) {
        double w = std::cyl_bessel_i(0.0, 9.0 * std::sqrt(1.0 - (i / 896.0) * (i / 896.0))) / std::cyl_bessel_i(0.0, 9.0);
        // The cast cuts toward zero, so adding 0.5 rounds to nearest only for positive values. At
        // point 896 the product is about -2.45, the sum -1.95 and the entry -1, where true
        // rounding would give -2.
        int expected = (int)(32767.0 * sinc(0.95 * i / 256.0) * w + 0.5);
        ASSERT_EQ(f.Coefficients[i], expected) << "point " << i;
    }
    for (int i = 897; i < 900; ++i) EXPECT_EQ(f.Coefficients[i], 0);
    // The last step leads from the end of the wing into the zero padding: 0 - (-1) = 1 at point
    // 896.
    for (int i = 0; i <= 896; ++i) ASSERT_EQ(f.Deltas[i], f.Coefficients[i + 1] - f.Coefficients[i]) << i;
    EXPECT_EQ(f.Deltas[897], 0);
    EXPECT_EQ(f.Coefficients[4], 32752);
    EXPECT_EQ(f.Coefficients[896], -1);
    // The sinc first crosses zero where 0.95 * i / 256 = 1, at i = 269.5, between these two
    // points.
    EXPECT_GT(f.Coefficients[269], 0);
    EXPECT_LT(f.Coefficients[270], 0);
}

TEST_F(SrcTest, SetUpUsesTheTunedPairsAndTheGeneralFormulas) {
    struct Case {
        // The time step is input frames per output frame with 15 fraction bits. 11025 to 48000
        // gives 7526.4 and is taken up to 7527, while the tuned pair 48000 to 44100 keeps 35666
        // for 35666.03. Going down in rate also lowers the gain: 15565 * 22050 / 48000 = 7150.2,
        // used as 7151.
        ULONG in, out, time_step, filter_step;
        USHORT gain;
    } cases[] = {
        {48000, 44100, 35666, 30106, 14300},
        {44100, 48000, 30106, 32768, 15565},
        {11025, 48000, 7527, 32769, 15565},
        {48000, 22050, 71332, 14977, 7151},
        {32000, 48000, 21846, 32769, 15565},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        SCOPED_TRACE(c.out);
        // Starts as a failure so that the check proves the constructor stores 0 itself.
        ULONG error = 1;
        CSoftwareSrc src(c.in, c.out, 2, &SrcDefaultFilter, &context, &error);
        ASSERT_EQ(error, 0u);
        EXPECT_EQ(src.Converter()->TimeStep(), c.time_step);
        EXPECT_EQ(src.Converter()->FilterStep(), c.filter_step);
        EXPECT_EQ(src.Converter()->GainUsed(), c.gain);
    }
}

TEST_F(SrcTest, BadSetUpsAndBlocksAnswerTheirCodes) {
    // One variable serves all four set-ups. Neighbouring cases expect different codes, so a value
    // left by the case before cannot pass for an answer. Nine channels are refused; eight are
    // converted in the long signal test.
    ULONG error = 0;
    { CSoftwareSrc src(48000, 44100, 9, &SrcDefaultFilter, &context, &error); EXPECT_EQ(error, 2002u); }
    { CSoftwareSrc src(48000, 44100, 2, nullptr, &context, &error); EXPECT_EQ(error, 2001u); }
    { CSoftwareSrc src(48000, 44100, 2, &SrcDefaultFilter, nullptr, &error); EXPECT_EQ(error, 2006u); }
    plat::nt::pool_fail_tag(MakePoolTag("Wdm "));
    { CSoftwareSrc src(48000, 44100, 2, &SrcDefaultFilter, &context, &error); EXPECT_EQ(error, 2000u); }
    // The tag has to work again before the next set-up, which must succeed.
    plat::nt::pool_fail_tag(MakePoolTag("Wdm "), false);

    CSoftwareSrc src(48000, 44100, 2, &SrcDefaultFilter, &context, &error);
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(src.SetRates(44100, 48000, 9), 2002u);
    // Used without its wrapper, the converter hands back its codes directly. SrcCreate takes the
    // channel count first, unlike the constructor above.
    SrcConverter converter;
    ASSERT_EQ(converter.SrcCreate(2, 44100, 48000, &SrcDefaultFilter, &context), 0u);
    short buffer[8] = {};
    ULONG in = 2, out = 2;
    EXPECT_EQ(converter.SrcProcess(nullptr, &in, buffer, &out), 2004u);
    EXPECT_EQ(converter.SrcProcess(buffer, &in, nullptr, &out), 2004u);
}

TEST_F(SrcTest, EqualRatesCopyTheSmallerCountBothWays) {
    ULONG error = 0;
    CSoftwareSrc src(44100, 44100, 2, &SrcDefaultFilter, &context, &error);
    // Ten samples are five stereo frames and the output holds exactly three, so the smaller count
    // is the output's. The fill value shows any sample that was not written.
    std::vector<short> in = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5}, out(6, 0x7777);
    ULONG inFrames = 5, outFrames = 3;
    src.Convert(reinterpret_cast<BYTE*>(in.data()), &inFrames, reinterpret_cast<BYTE*>(out.data()), &outFrames);
    EXPECT_EQ(inFrames, 3u);
    EXPECT_EQ(outFrames, 3u);
    EXPECT_EQ(out, (std::vector<short>{1, -1, 2, -2, 3, -3}));
}

// Each output of an impulse is one table tap per wing, at the phase the output time gives.
TEST_F(SrcTest, ImpulseResponseFollowsTheTableAtEachOutputPhase) {
    const ULONG kStep = 30106;  // 44100 -> 48000
    const SHORT* C = SrcDefaultFilter.Coefficients;
    const SHORT* D = SrcDefaultFilter.Deltas;
    // Product of table point and sample, rounded to 14 bits: 0x1FFF gives 0 and 0x2000 gives 1.
    // With a sample of 16384, which is 1 << 14, the result is the table point itself.
    auto tap = [](LONG t, LONG s) {
        LONG p = t * s;
        return (p + ((p & 0x2000) ? 0x2000 : 0)) >> 14;
    };
    std::vector<short> input(64, 0);
    input[0] = 16384;  // virtual frame 17, behind the 17 history frames
    std::vector<short> got = Convert(44100, 48000, input, {64});
    ASSERT_GE(got.size(), 40u);
    for (ULONG n = 0; n < 40; ++n) {
        // Output time with 15 fraction bits, starting at virtual frame 8. The wings reach the
        // impulse at frame 17 only from output 6 (time 13.51) to output 13 (time 19.94); the other
        // outputs must be 0.
        ULONG t = 8 * 32768 + n * kStep;
        ULONG a = t >> 15;
        LONG left = 0, right = 0;
        if (a >= 17) {
            // Left wing, for an impulse at or before the output time. Output 10 has t = 563204, so
            // a = 17 and p = 6148: point 48 plus 4/128 of its delta.
            ULONG p = t & 0x7FFF, i = (p >> 7) + 256 * (a - 17);
            if (i < 897) left = tap(C[i] + ((D[i] * (LONG)(p & 127)) >> 7), 16384);
        }
        if (a + 1 <= 17) {
            // Right wing, measured back from the next frame. When the time falls exactly on a
            // frame, p is 0 but the next frame is a whole frame away, hence the extra 256 points.
            // This wing stops before point 896, which the left wing still uses.
            ULONG p = (0u - t) & 0x7FFF, i = (p >> 7) + 256 * (17 - (a + 1)) + (p == 0 ? 256 : 0);
            if (i < 896) right = tap(C[i] + ((D[i] * (LONG)(p & 127)) >> 7), 16384);
        }
        // The shifts add up to 15 bits. A tap of 32767 gives (8191 * 15565) >> 13 = 15563, about
        // 0.95 of the impulse. The order matters, because each shift drops its own low bits.
        LONG expected = (((left + right) >> 2) * 15565) >> 13;
        ASSERT_EQ(got[n], expected) << "output " << n;
    }
}

TEST_F(SrcTest, BlockByBlockConversionEqualsOneLongBlock) {
    struct Pair {
        ULONG in, out;
    } pairs[] = {{44100, 48000}, {48000, 44100}, {22050, 48000}, {48000, 22050}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.in);
        auto x = Sine(1000, p.in, 6000);
        // The size exceeds the input, so each call is offered all that is left and only the output
        // room splits the work.
        auto whole = Convert(p.in, p.out, x, {100000});
        auto pieces = Convert(p.in, p.out, x, {441, 100, 7, 1000, 1});
        size_t n = std::min(whole.size(), pieces.size());
        // Keeps the comparison from passing on little or no output: for 44100 to 48000 at least
        // 5878 frames must be there.
        ASSERT_GT(n, x.size() * p.out / p.in * 9 / 10);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(whole[i], pieces[i]) << "frame " << i;
    }
}

// The built-in filter's points by output phase are worked out in advance; a filter of the same
// values held elsewhere is interpolated output by output. Both must give the same samples.
TEST_F(SrcTest, ACopyOfTheBuiltInFilterConvertsToTheSameSamples) {
    const SRC_FILTER& f = SrcDefaultFilter;
    // One entry beyond the wing is copied as well, since the tables go on at point 897. The
    // vectors own the data that `copy` points to and must live as long as it is used.
    std::vector<SHORT> coefficients(f.Coefficients, f.Coefficients + f.WingLength + 1);
    std::vector<SHORT> deltas(f.Deltas, f.Deltas + f.WingLength + 1);
    const SRC_FILTER copy = {f.WingLength, f.Gain, coefficients.data(), deltas.data()};
    ASSERT_NE(SrcPhasePoints(&f), nullptr);
    // The lookup does not go by the values: an equal table at another address has no points worked
    // out in advance.
    EXPECT_EQ(SrcPhasePoints(&copy), nullptr);
    struct Case {
        ULONG in, out, channels;
    } cases[] = {{16000, 48000, 1}, {32000, 48000, 2}, {44100, 48000, 1}, {8000, 48000, 2}, {11025, 48000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<short> x(3000 * c.channels);
        unsigned seed = 99;
        for (size_t i = 0; i < x.size(); ++i) {
            seed = seed * 1103515245 + 12345;
            // Runs of 500 samples alternate between a full-scale square, which drives the sums to
            // the clamp, and noise from a fixed seed.
            x[i] = (i / 500) % 2 ? (short)(seed >> 16) : (short)((i / 8) % 2 ? -32768 : 32767);
        }
        auto built_in = Convert(c.in, c.out, x, {441, 7, 1000}, c.channels, &f);
        auto copied = Convert(c.in, c.out, x, {441, 7, 1000}, c.channels, &copy);
        ASSERT_GT(built_in.size(), x.size() * c.out / c.in * 9 / 10);
        EXPECT_EQ(built_in, copied);
    }
}

TEST_F(SrcTest, SineComesThroughWithMoreThan70DbSignalToNoise) {
    struct Pair {
        ULONG in, out;
    } pairs[] = {{44100, 48000}, {48000, 44100}, {22050, 48000}, {48000, 22050}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.in);
        auto x = Sine(1000, p.in, 8000);
        auto y = Convert(p.in, p.out, x, {1024});
        ULONG error = 0;
        CSoftwareSrc probe(p.in, p.out, 1, &SrcDefaultFilter, &context, &error);
        // The rounded step is used instead of the ratio of the rates. For 44100 to 48000 they
        // differ by 0.0000122, which grows to about 0.1 input frame over 8700 outputs and would
        // count as noise.
        double step = probe.Converter()->TimeStep() / 32768.0;  // input frames per output frame
        // Against the best-fitting sine of the output's own rate: what is left is noise and distortion.
        double amplitude = 0;
        // Fits a sine of the given delay by least squares, a = xy / yy, and takes the rest as
        // noise. The first and last 500 outputs are left out to keep the ends of the signal away
        // from the result. It also stores the fitted amplitude for the check below.
        auto snr = [&](double delay) {
            double xy = 0, yy = 0;
            for (size_t i = 500; i + 500 < y.size(); ++i) {
                double u = std::sin(2 * M_PI * 1000 * (i * step - delay) / p.in);
                xy += y[i] * u;
                yy += u * u;
            }
            double a = xy / yy, signal = 0, noise = 0;
            for (size_t i = 500; i + 500 < y.size(); ++i) {
                double ideal = a * std::sin(2 * M_PI * 1000 * (i * step - delay) / p.in);
                signal += ideal * ideal;
                noise += (y[i] - ideal) * (y[i] - ideal);
            }
            amplitude = a;
            return 10 * std::log10(signal / noise);
        };
        // The delay is a whole number of input frames; search them, then around the best one.
        double best_delay = 0, best = -1e9;
        for (int d = -20; d <= 20; ++d)
            if (double v = snr(d); v > best) best = v, best_delay = d;
        for (double d = best_delay - 0.5; d <= best_delay + 0.5; d += 0.05) best = std::max(best, snr(d));
        // Each call overwrites `amplitude`, so the fit is repeated at the best whole delay after
        // the fine search.
        snr(best_delay);
        EXPECT_NEAR(std::fabs(amplitude), 16000, 160);  // half a period away the fit is negative
        EXPECT_GT(best, 70.0) << p.in << " -> " << p.out << " delay " << best_delay;
    }
}

TEST_F(SrcTest, OvershootOfAFullScaleSquareIsClampedNotWrapped) {
    std::vector<short> x(4000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = (i / 32) % 2 ? -32768 : 32767;
    auto y = Convert(44100, 48000, x, {4000});
    int top = 0, bottom = 0;
    for (short v : y) {
        top += v == 32767;
        bottom += v == -32768;
    }
    EXPECT_GT(top, 0);
    EXPECT_GT(bottom, 0);
    // In the middle of each half period the output keeps the input's sign.
    for (size_t i = 100; i + 100 < y.size(); ++i) {
        // Input time of output i. Output 0 lies at virtual frame 8 and the first input at frame
        // 17, hence the 9. One period is 64 frames, and the windows below stay 8 frames away from
        // each edge, more than the 3.5 frames of a wing.
        double t = i * (30106 / 32768.0) - 9;
        double phase = std::fmod(t, 64.0);
        if (phase > 8 && phase < 24) {
            ASSERT_GT(y[i], 30000) << i;
        }
        if (phase > 40 && phase < 56) {
            ASSERT_LT(y[i], -30000) << i;
        }
    }
}

// The output of a long signal of every kind (tones, noise, full-scale steps that clamp, silence) at
// each rate pair and channel count, in blocks of varied sizes and with varied output room, pinned to
// the checksums the reference loop gave: a faster loop must not change one sample.
TEST_F(SrcTest, LongVariedSignalKeepsItsExactOutput) {
    struct Case {
        ULONG in, out, channels;
        unsigned long long checksum;
    } cases[] = {
        {44100, 48000, 2, 0x173009694d767f17}, {48000, 44100, 2, 0x0c8d36aee37ce2bc},
        {22050, 48000, 1, 0x658e6b2a7fdfa353}, {48000, 22050, 1, 0xddebed985fed4d45},
        {11025, 48000, 5, 0xe561e6d530ca3b9c}, {8000, 44100, 8, 0x9f756fcea4ebfb50},
        {48000, 8000, 3, 0xa708ecfd0ef00771},  {32000, 48000, 2, 0xdc6b4f1b65acb604},
        {44100, 48000, 1, 0xfd72df0cb3607095}, {16000, 48000, 1, 0x52e946e819d30deb},
        {8000, 48000, 2, 0xcfac0431fca07995},  {48000, 16000, 2, 0x84dfc6f455117e9a},
        {48000, 11025, 1, 0x0ac36fd9e6dc11d1}, {48000, 32000, 2, 0xc41cc117ad4483c9},
        {48000, 44100, 1, 0xecdf59dafb3f2852}, {48000, 16000, 1, 0x0b0abf651516b454},
        {48000, 8000, 2, 0x6a24515ef72d1e98},  {48000, 32000, 1, 0x26aa771744b27692},
        {32000, 48000, 1, 0x06462f224bb0561d}, {16000, 48000, 2, 0x3ee0e2d731535603},
        {48000, 8000, 1, 0x6a27099e59958191},  {48000, 11025, 2, 0x4c3a5dd8aaae2b42},
        {48000, 22050, 2, 0x004e6146dbfbde51},
    };
    const ULONG kFrames = 20000;
    const ULONG in_blocks[] = {441, 1, 100, 7, 2048, 3, 999};
    // Seven input sizes against five output rooms give 35 different pairs before the pattern
    // repeats, including calls with room for a single output.
    const ULONG out_room[] = {4096, 5, 1, 600, 33};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        SCOPED_TRACE(c.out);
        std::vector<short> x(kFrames * c.channels);
        unsigned seed = 12345 + c.channels;
        for (ULONG i = 0; i < kFrames; ++i)
            for (ULONG ch = 0; ch < c.channels; ++ch) {
                seed = seed * 1103515245 + 12345;
                short noise = (short)(seed >> 16);
                double tone = 12000 * std::sin(2 * M_PI * (300 + 700 * ch) * i / c.in);
                short v;
                // The kind changes every 2500 frames and is shifted by one per channel, so
                // neighbouring channels carry different kinds at the same time. Over 20000 frames
                // each channel passes through each case twice.
                switch ((i / 2500 + ch) % 4) {
                    case 0: v = (short)std::lround(tone); break;
                    case 1: v = noise; break;
                    case 2: v = (i / 16) % 2 ? -32768 : 32767; break;
                    default: v = (i % 5000) < 200 ? 0 : (short)(noise / 4 + tone / 2); break;
                }
                x[i * c.channels + ch] = v;
            }
        ULONG error = 0;
        CSoftwareSrc src(c.in, c.out, c.channels, &SrcDefaultFilter, &context, &error);
        ASSERT_EQ(error, 0u);
        std::vector<short> block(4096 * c.channels);
        unsigned long long hash = 14695981039346656037ull;
        size_t pos = 0, total = 0;
        for (size_t b = 0; pos < kFrames; ++b) {
            ULONG in = std::min<ULONG>(in_blocks[b % 7], (ULONG)(kFrames - pos));
            ULONG out = out_room[b % 5];
            src.Convert(reinterpret_cast<const BYTE*>(&x[pos * c.channels]), &in,
                        reinterpret_cast<BYTE*>(block.data()), &out);
            // The cast keeps a negative sample to 16 bits; -1 enters as 0xFFFF instead of setting
            // all the upper bits of the hash. Xor before multiply makes the order of samples
            // count.
            for (ULONG k = 0; k < out * c.channels; ++k) hash = (hash ^ (unsigned short)block[k]) * 1099511628211ull;
            // The input count of each call is hashed too, so a loop that gives the same samples
            // but takes its input at other moments fails.
            hash = (hash ^ in) * 1099511628211ull;
            if (in == 0 && out == 0) break;
            pos += in;
            total += out;
        }
        // Catches an early exit from the loop and gives a plainer message than a wrong checksum.
        EXPECT_GT(total, (size_t)kFrames * c.out / c.in * 9 / 10);
        EXPECT_EQ(hash, c.checksum) << std::hex << "0x" << hash;
    }
}

TEST_F(SrcTest, StereoChannelsStaySeparate) {
    std::vector<short> x(2 * 2000);
    for (size_t i = 0; i < 2000; ++i) {
        x[2 * i] = 12000;
        x[2 * i + 1] = -6000;
    }
    auto y = Convert(48000, 44100, x, {500}, 2);
    ASSERT_GT(y.size(), 2u * 1500);
    // Constant levels must come through within 0.1 percent. The first 200 frames are skipped,
    // because the output there still rises from the silent history.
    for (size_t i = 200; i < 1500; ++i) {
        EXPECT_NEAR(y[2 * i], 12000, 12);
        EXPECT_NEAR(y[2 * i + 1], -6000, 6);
    }
}

}  // namespace
