#include "mpeg/idct.h"

#include <algorithm>
#include <cmath>

namespace mpeg {

namespace {

// c(k) cos((2x+1) k pi / 16) / 2, the basis of the 8-point transform.
struct Basis {
    double d[8][8];
    int32_t fixed[8][8];  // d scaled by 2^kBasisBits
};
constexpr int kBasisBits = 14;

const Basis& basis() {
    static const Basis b = [] {
        Basis r{};
        for (int k = 0; k < 8; ++k)
            for (int x = 0; x < 8; ++x) {
                const double c = k == 0 ? std::sqrt(0.125) : 0.5;
                r.d[k][x] = c * std::cos((2 * x + 1) * k * M_PI / 16.0);
                r.fixed[k][x] = int32_t(std::lround(r.d[k][x] * (1 << kBasisBits)));
            }
        return r;
    }();
    return b;
}

// Fraction bits kept between the two passes: enough that the first pass's rounding stays far below
// the second pass's.
constexpr int kRowKeep = 6;

int clamp(long v, int lo, int hi) { return int(std::clamp<long>(v, lo, hi)); }

}  // namespace

void idct(Block& block) {
    const Basis& b = basis();
    int32_t tmp[64];
    // Rows: coefficients u -> samples x, keeping kRowKeep fraction bits.
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            int64_t s = 0;
            for (int u = 0; u < 8; ++u) s += int64_t(b.fixed[u][x]) * block[v * 8 + u];
            tmp[v * 8 + x] = int32_t((s + (int64_t(1) << (kBasisBits - kRowKeep - 1))) >> (kBasisBits - kRowKeep));
        }
    // Columns: coefficients v -> samples y, then round away the kept bits.
    constexpr int shift = kBasisBits + kRowKeep;
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            int64_t s = 0;
            for (int v = 0; v < 8; ++v) s += int64_t(b.fixed[v][y]) * tmp[v * 8 + x];
            block[y * 8 + x] = int16_t(clamp(long((s + (int64_t(1) << (shift - 1))) >> shift), -256, 255));
        }
}

void forward_dct_reference(const std::array<int, 64>& samples, Block& coefficients) {
    const Basis& b = basis();
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) s += b.d[u][x] * b.d[v][y] * samples[y * 8 + x];
            coefficients[v * 8 + u] = int16_t(clamp(std::lround(s), -2048, 2047));
        }
}

void idct_reference(Block& block) {
    const Basis& b = basis();
    Block out{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) s += b.d[u][x] * b.d[v][y] * block[v * 8 + u];
            out[y * 8 + x] = int16_t(clamp(std::lround(s), -256, 255));
        }
    block = out;
}

}  // namespace mpeg
