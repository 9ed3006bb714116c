/*
 * Measures the fixed-point inverse transform against the double-precision one on pseudo-random
 * blocks and holds the error statistics to fixed limits. Random samples go through the forward
 * reference, and the resulting coefficients feed both inverses, whose outputs are compared sample
 * by sample. A deliberately biased transform goes through the same measurement to show that the
 * limits can fail. The remaining tests use hand-made coefficients for zero input, DC-only input
 * and saturation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "mpeg/idct.h"

namespace {

using mpeg::Block;

// The accuracy procedure's generator: uniform integers in -low..high.
class Generator {
public:
    // Scales the state to 0 up to but not including low + high + 1, truncates, then shifts down by
    // low. With 256 and 255 the product stays below 512, so results run from -256 to 255. The
    // unsigned state wraps modulo 2^32, which the sequence relies on.
    long next(long low, long high) {
        state_ = state_ * 1103515245 + 12345;
        const long i = long(state_ & 0x7FFFFFFE);
        const double x = double(i) / double(0x7FFFFFFF) * double(low + high + 1);
        return long(x) - low;
    }

private:
    uint32_t state_ = 1;
};

struct Accuracy {
    int peak = 0;             // largest error of any sample
    double worst_pixel_mse = 0, overall_mse = 0;
    double worst_pixel_mean = 0, overall_mean = 0;
    // Over 10,000 blocks, a mean square of 0.06 allows 600 off-by-one errors at one position, and
    // a mean of 0.015 a net drift of 150. overall_mean keeps its sign, hence the fabs;
    // worst_pixel_mean is already absolute.
    bool passes() const {
        return peak <= 1 && worst_pixel_mse <= 0.06 && overall_mse <= 0.02 && worst_pixel_mean <= 0.015 &&
               std::fabs(overall_mean) <= 0.0015;
    }
};

// 10,000 random blocks of samples in -low..high (negated when `sign` is -1), forward-transformed in
// double precision; the transform under test is compared with the double-precision inverse.
Accuracy measure(const std::function<void(Block&)>& transform, long low, long high, int sign) {
    constexpr int kBlocks = 10000;
    // Seeded afresh in each call, so every transform measured with the same arguments sees the
    // same blocks.
    Generator gen;
    double err_sum[64] = {}, sq_sum[64] = {};
    Accuracy a;
    for (int n = 0; n < kBlocks; ++n) {
        std::array<int, 64> samples;
        for (int& s : samples) s = int(gen.next(low, high)) * sign;
        Block coefficients;
        mpeg::forward_dct_reference(samples, coefficients);
        Block ref = coefficients, test = coefficients;
        mpeg::idct_reference(ref);
        transform(test);
        for (int i = 0; i < 64; ++i) {
            const int e = test[i] - ref[i];
            a.peak = std::max(a.peak, std::abs(e));
            // Opposite errors cancel here and expose bias, while the squares below add up whatever
            // the sign.
            err_sum[i] += e;
            sq_sum[i] += e * e;
        }
    }
    double total = 0, total_sq = 0;
    for (int i = 0; i < 64; ++i) {
        a.worst_pixel_mean = std::max(a.worst_pixel_mean, std::fabs(err_sum[i] / kBlocks));
        a.worst_pixel_mse = std::max(a.worst_pixel_mse, sq_sum[i] / kBlocks);
        total += err_sum[i];
        total_sq += sq_sum[i];
    }
    a.overall_mean = total / (64.0 * kBlocks);
    a.overall_mse = total_sq / (64.0 * kBlocks);
    return a;
}

struct Range {
    long low, high;
};
// `low` is a magnitude: {256, 255} means -256..255, and sign -1 turns it into -255..256.
constexpr Range kRanges[] = {{256, 255}, {5, 5}, {300, 300}};

TEST(InverseTransform, MeetsTheAccuracyLimitsOnEveryRangeAndSign) {
    for (const Range& r : kRanges)
        for (int sign : {1, -1}) {
            SCOPED_TRACE("range -" + std::to_string(r.low) + ".." + std::to_string(r.high) + " sign " +
                         std::to_string(sign));
            const Accuracy a = measure(mpeg::idct, r.low, r.high, sign);
            EXPECT_TRUE(a.passes()) << "peak " << a.peak << " pixel mse " << a.worst_pixel_mse << " mse "
                                    << a.overall_mse << " pixel mean " << a.worst_pixel_mean << " mean "
                                    << a.overall_mean;
        }
}

TEST(InverseTransform, TheProcedureRejectsATransformThatTruncates) {
    // An exact transform whose only fault is truncating instead of rounding: the limits catch its bias.
    auto truncating = [](Block& b) {
        Block out{};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                double s = 0;
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u)
                        s += (u ? 0.5 : std::sqrt(0.125)) * (v ? 0.5 : std::sqrt(0.125)) *
                             std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16) *
                             b[v * 8 + u];
                // Floor against rounding gives errors of 0 or -1, so the peak limit of 1 alone
                // would accept this transform.
                out[y * 8 + x] = int16_t(std::clamp(std::floor(s), -256.0, 255.0));
            }
        b = out;
    };
    EXPECT_FALSE(measure(truncating, 5, 5, 1).passes());
}

TEST(InverseTransform, ZeroCoefficientsGiveZeroSamplesAndADcTermSpreadsEvenly) {
    Block zero{};
    mpeg::idct(zero);
    for (int16_t s : zero) EXPECT_EQ(s, 0);
    // A lone DC coefficient spreads as dc / 8 over every sample.
    for (int dc : {8, -64, 800, 2040}) {
        // The values are multiples of 8, so dc / 8 is exact; 2040 gives 255, the top of the range.
        Block b{};
        b[0] = int16_t(dc);
        mpeg::idct(b);
        for (int16_t s : b) EXPECT_EQ(s, std::clamp(int(std::lround(dc / 8.0)), -256, 255)) << dc;
    }
}

TEST(InverseTransform, SaturatesToTheResidualRange) {
    Block b{};
    // At the first sample the two terms add up to about 256 + 355 = 611, well past 255. At the
    // row's far end the second term is negative, leaving about -99.
    b[0] = 2047;
    b[1] = 2047;
    mpeg::idct(b);
    for (int16_t s : b) {
        EXPECT_GE(s, -256);
        EXPECT_LE(s, 255);
    }
    EXPECT_EQ(b[0], 255);
}

}  // namespace
