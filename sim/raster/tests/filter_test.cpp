// Texel filtering at coordinates a vertex can carry: any float, including ones past what an index holds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sim/raster.h"

namespace {

using sim::raster::filter;

// Records the texels filter() asks for and gives each the same colour, so weights that sum to 1
// must return that colour. The callback holds `this`, so the object has to outlive it.
struct Seen {
    std::vector<std::pair<int, int>> at;
    sim::raster::Fetch fetch() {
        return [this](int i, int j, double* rgba) {
            at.emplace_back(i, j);
            for (int k = 0; k < 4; ++k) rgba[k] = 0.25 * (k + 1);
            return true;
        };
    }
};

TEST(RasterFilter, CoordinatesPastAnIndexAreHeldAtABoundAndWeighNothing) {
    constexpr double kInf = std::numeric_limits<double>::infinity(), kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr int kBound = 1 << 30;
    const struct {
        double s;
        int i;
    } cases[] = {{-kInf, -kBound}, {kNan, -kBound}, {-1e300, -kBound}, {kInf, kBound}, {1e300, kBound}, {2.75, 2}, {-0.25, -1}};
    for (const auto& c : cases) {
        for (bool linear : {false, true}) {
            Seen seen;
            double out[4] = {};
            ASSERT_TRUE(filter(c.s, 0.5, linear, seen.fetch(), out)) << c.s;
            // Linear filtering starts half a texel lower: 2.75 still begins at texel 2 and -0.25
            // at -1, while the held coordinates keep their bound.
            const int i = linear && std::isfinite(c.s) && std::abs(c.s) < 4 ? int(std::floor(c.s - 0.5)) : c.i;
            EXPECT_EQ(seen.at.front().first, i) << c.s << (linear ? " linear" : " nearest");
            // An infinite or NaN weight would show here, since it could not give the constant
            // colour back.
            for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(out[k], 0.25 * (k + 1)) << c.s;
        }
    }
}

}  // namespace
