#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "mpeg/motion.h"

namespace {

using namespace mpeg;

constexpr int kW = 96, kH = 96;

// A smooth scene moving by (mx, my) luma samples per field period; luma and chroma sample it on
// their own grids (chroma sample c at luma position 2c). Smooth enough that a half-sample average
// is within a third of a level of the scene between the samples.
double scene(double x, double y, int plane) {
    const double a = plane == 0 ? 1.0 : plane == 1 ? 0.33 : -0.3;
    return 128 + a * (60 * std::sin(0.15 * x + plane) + 50 * std::cos(0.12 * y + 0.01 * x));
}

// A frame whose top field shows the scene at field time t and its bottom field at t + 1
// (progressive: both at t when `interlaced` is false).
Picture shoot(int t, double mx, double my, bool interlaced, double brightness = 0) {
    Picture p = Picture::make(kW, kH);
    for (int c = 0; c < 3; ++c) {
        Plane& pl = p.plane(c);
        const double scale = c ? 2 : 1;
        for (int y = 0; y < pl.height; ++y)
            for (int x = 0; x < pl.width; ++x) {
                const double when = t + (interlaced ? (y & 1) : 0);
                pl.at(x, y) = uint8_t(std::lround(
                    std::clamp(scene(x * scale - mx * when, y * scale - my * when, c) + brightness, 0.0, 255.0)));
            }
    }
    return p;
}

// Largest difference inside a ring of 32 lines and columns (vectors there reach past the edge, and
// rebuild() leaves the outer macroblocks alone), luma only or all planes.
int worst(const Picture& a, const Picture& b, bool chroma) {
    constexpr int ring = 2;
    int w = 0;
    for (int c = 0; c < (chroma ? 3 : 1); ++c) {
        const Plane &pa = a.plane(c), &pb = b.plane(c);
        const int m = (c ? 8 : 16) * ring;
        for (int y = m; y < pa.height - m; ++y)
            for (int x = m; x < pa.width - m; ++x) w = std::max(w, std::abs(pa.at(x, y) - pb.at(x, y)));
    }
    return w;
}

// Rebuilds every macroblock but the outer ring of a frame picture or of one field with the same commands.
void rebuild(Picture& out, Structure s, Macroblock mb, const References& refs) {
    const int rows = (s == Structure::Frame ? kH : kH / 2) / 16;
    for (mb.y = 1; mb.y < rows - 1; ++mb.y)
        for (mb.x = 1; mb.x < kW / 16 - 1; ++mb.x) reconstruct(out, s, mb, refs, nullptr);
}

// Prediction and a correctly rounded picture of a smooth scene differ by at most one level:
// half-sample averages of rounded samples, rounded once more.
constexpr int kTolerance = 1;

TEST(MotionCompensation, FramePredictionFollowsKnownMotionInWholeAndHalfSamples) {
    struct Case {
        double dx, dy;
        bool chroma;  // chroma vectors are exact only for whole luma samples
    } cases[] = {{0, 0, true}, {3, -2, true}, {-4, 5, true}, {1.5, 0, false}, {0, 2.5, false}, {-2.5, 1.5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        const Picture ref = shoot(0, c.dx, c.dy, false), want = shoot(1, c.dx, c.dy, false);
        Picture got = Picture::make(kW, kH);
        Macroblock mb;
        mb.directions = kForward;
        mb.mv[0][0] = {int(std::lround(-2 * c.dx)), int(std::lround(-2 * c.dy))};
        rebuild(got, Structure::Frame, mb, {&ref, nullptr});
        EXPECT_LE(worst(got, want, c.chroma), kTolerance);
        // The tolerance catches a vector half a sample off.
        Picture off = Picture::make(kW, kH);
        mb.mv[0][0].x += 1;
        rebuild(off, Structure::Frame, mb, {&ref, nullptr});
        EXPECT_GT(worst(off, want, false), kTolerance);
    }
}

TEST(MotionCompensation, BidirectionalPredictionAveragesThePastAndTheFuture) {
    // The light fades through the clip, so only the average of both sides matches the middle picture.
    const double mx = 1.5, my = -1;  // per frame
    const Picture past = shoot(0, mx, my, false, 12), now = shoot(1, mx, my, false),
                  future = shoot(2, mx, my, false, -12);
    Picture got = Picture::make(kW, kH);
    Macroblock mb;
    mb.directions = kForward | kBackward;
    mb.mv[0][0] = {-3, 2};
    mb.mv[0][1] = {3, -2};
    rebuild(got, Structure::Frame, mb, {&past, &future});
    EXPECT_LE(worst(got, now, false), kTolerance);
    // Forward alone keeps the past's light.
    mb.directions = kForward;
    Picture one_sided = Picture::make(kW, kH);
    rebuild(one_sided, Structure::Frame, mb, {&past, &future});
    EXPECT_GT(worst(one_sided, now, false), kTolerance);
}

// Interlaced clip, motion per field period (mx, my) = (0.5, 1): field vectors are in half samples
// horizontally and half field lines (one frame line) vertically.
constexpr double kMx = 0.5, kMy = 1;

TEST(MotionCompensation, FieldPredictionInAFramePictureReadsTheSelectedFields) {
    const Picture ref = shoot(0, kMx, kMy, true), want = shoot(2, kMx, kMy, true);
    Macroblock mb;
    mb.directions = kForward;
    mb.prediction = Prediction::Field;
    // Top lines (time 2) from the bottom field (time 1): one field period, the field one line lower.
    mb.field_select[0][0] = 1;
    mb.mv[0][0] = {int(-2 * kMx), int(-kMy - 1)};
    // Bottom lines (time 3) from the top field (time 0): three periods, the field one line higher.
    mb.field_select[1][0] = 0;
    mb.mv[1][0] = {int(-2 * 3 * kMx), int(1 - 3 * kMy)};
    Picture got = Picture::make(kW, kH);
    rebuild(got, Structure::Frame, mb, {&ref, nullptr});
    EXPECT_LE(worst(got, want, false), kTolerance);
    mb.field_select[0][0] = 0;  // the wrong field for the top lines
    rebuild(got, Structure::Frame, mb, {&ref, nullptr});
    EXPECT_GT(worst(got, want, false), kTolerance);
}

TEST(MotionCompensation, DualPrimeDerivesTheOppositeFieldVectors) {
    const Picture prev = shoot(0, kMx, kMy, true), want = shoot(2, kMx, kMy, true);
    // Same-parity vector over two field periods; the opposite-parity ones are derived from it.
    Macroblock mb;
    mb.directions = kForward;
    mb.prediction = Prediction::DualPrime;
    mb.mv[0][0] = {int(-4 * kMx), int(-2 * kMy)};
    {
        SCOPED_TRACE("frame picture");
        Picture got = Picture::make(kW, kH);
        rebuild(got, Structure::Frame, mb, {&prev, nullptr});
        EXPECT_LE(worst(got, want, false), kTolerance);
        mb.dmv = {0, 1};  // a differential the clip does not have
        rebuild(got, Structure::Frame, mb, {&prev, nullptr});
        EXPECT_GT(worst(got, want, false), kTolerance);
        mb.dmv = {};
    }
    {
        SCOPED_TRACE("field pictures");
        // The second (bottom) field's opposite parity is the first field of its own frame.
        Picture second_ref = prev;
        for (int y = 0; y < kH; y += 2)
            std::copy_n(&want.y.pixels[size_t(y) * kW], kW, &second_ref.y.pixels[size_t(y) * kW]);
        Picture got = Picture::make(kW, kH);
        for (Structure s : {Structure::TopField, Structure::BottomField})
            rebuild(got, s, mb, {s == Structure::TopField ? &prev : &second_ref, nullptr});
        EXPECT_LE(worst(got, want, false), kTolerance);
    }
}

TEST(MotionCompensation, SixteenByEightHalvesUseTheirOwnVectors) {
    const Picture prev = shoot(0, kMx, kMy, true), want = shoot(2, kMx, kMy, true);
    Macroblock mb;
    mb.directions = kForward;
    mb.prediction = Prediction::Field16x8;
    mb.field_select[0][0] = 0;  // upper half from the top field, two periods back
    mb.mv[0][0] = {int(-4 * kMx), int(-2 * kMy)};
    mb.field_select[1][0] = 1;  // lower half from the bottom field, one period back
    mb.mv[1][0] = {int(-2 * kMx), int(-kMy - 1)};
    Picture got = Picture::make(kW, kH);
    rebuild(got, Structure::TopField, mb, {&prev, nullptr});
    Picture top = want;  // only the top field was rebuilt
    for (int y = 1; y < kH; y += 2) std::fill_n(&top.y.pixels[size_t(y) * kW], kW, 0);
    EXPECT_LE(worst(got, top, false), kTolerance);
}

TEST(MotionCompensation, ResidualBlocksLandInFrameOrFieldLinesAndSaturate) {
    std::mt19937 rng(7);
    Picture ref = Picture::make(32, 32);
    for (int c = 0; c < 3; ++c)
        for (auto& p : ref.plane(c).pixels) p = uint8_t(rng() % 256);
    Residual residual;
    for (Block& b : residual) {
        b = {};
        for (int i = 0; i < 10; ++i) b[rng() % 64] = int16_t(int(rng() % 1200) - 600);
        idct(b);
    }
    for (bool field_dct : {false, true})
        for (unsigned directions : {0u, unsigned(kForward)}) {
            SCOPED_TRACE(std::string(field_dct ? "field" : "frame") + (directions ? " inter" : " intra"));
            Macroblock mb;
            mb.x = mb.y = 1;
            mb.directions = directions;
            mb.field_dct = field_dct;
            Picture got = ref;
            reconstruct(got, Structure::Frame, mb, {&ref, nullptr}, &residual);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const int block = (x / 8) + 2 * (field_dct ? y % 2 : y / 8);
                    const int row = field_dct ? y / 2 : y % 8;
                    const int base = directions ? ref.y.at(16 + x, 16 + y) : 0;
                    ASSERT_EQ(got.y.at(16 + x, 16 + y), std::clamp(base + residual[block][row * 8 + x % 8], 0, 255))
                        << x << "," << y;
                }
            for (int c = 1; c < 3; ++c)
                for (int i = 0; i < 64; ++i) {
                    const int base = directions ? ref.plane(c).at(8 + i % 8, 8 + i / 8) : 0;
                    ASSERT_EQ(got.plane(c).at(8 + i % 8, 8 + i / 8), std::clamp(base + residual[3 + c][i], 0, 255));
                }
        }
}

}  // namespace
