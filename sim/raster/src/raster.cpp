/*
 * Turns triangles and lines into calls of a fragment callback, one per covered pixel inside the
 * clip, with colours, depth and texture coordinates interpolated. triangle() and line() first
 * reject vertices that drawable() refuses, which the snapping and divisions after it depend on.
 * The other functions are the pixel tests, blend factors, texel addressing, filtering and block
 * decoding that a callback can combine. Nothing is kept between calls, so results depend on the
 * arguments alone.
 */
#include "sim/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim::raster {

namespace {

// Call it only for drawable vertices: llround has no defined result for a NaN or a huge value.
// Inside the guard band the result stays within 262144 either way, so products of differences fit
// easily in 64 bits.
int64_t snap(double f) { return std::llround(f * 16); }

// Twice the area in 1/256 square pixels, positive for clockwise corners on a screen with y down:
// (0,0), (1,0), (0,1) gives 256.
int64_t snapped_area(const Vertex& a, const Vertex& b, const Vertex& c) {
    return (snap(b.x) - snap(a.x)) * (snap(c.y) - snap(a.y)) - (snap(b.y) - snap(a.y)) * (snap(c.x) - snap(a.x));
}

bool kept(int64_t area, Cull cull) {
    // A zero area is dropped whatever the cull mode, because triangle() divides by it.
    return area != 0 && !(cull == Cull::kNegative && area < 0) && !(cull == Cull::kPositive && area > 0);
}

}  // namespace

bool drawable(const Vertex& v) {
    constexpr double kGuard = 16384;
    // A NaN x or y fails the comparison and is refused along with the large values.
    return std::fabs(v.x) < kGuard && std::fabs(v.y) < kGuard && std::isfinite(v.z) && std::isfinite(v.rhw) && v.rhw != 0;
}

bool faces(const Vertex& v0, const Vertex& v1, const Vertex& v2, Cull cull) {
    // The order matters: the area is computed only after all three vertices have passed.
    // triangle() makes the same tests, so the two agree.
    return drawable(v0) && drawable(v1) && drawable(v2) && kept(snapped_area(v0, v1, v2), cull);
}

bool compare(uint32_t code, uint64_t value, uint64_t stored) {
    switch (code & 7) {
    case 0: return false;
    case 1: return value < stored;
    case 2: return value <= stored;
    case 3: return value == stored;
    case 4: return value >= stored;
    case 5: return value > stored;
    case 6: return value != stored;
    default: return true;
    }
}

uint32_t stencil_op(uint32_t op, uint32_t s, uint32_t ref) {
    switch (op & 7) {
    case 1: return 0;
    case 2: return ref;
    case 3: return s < 255 ? s + 1 : 255;
    case 4: return s > 0 ? s - 1 : 0;
    case 5: return ~s & 0xFF;
    // Code 0 and the unassigned 6 and 7 keep the stored value.
    default: return s;
    }
}

double blend_factor(uint32_t f, int k, const double* c, const double* d) {
    switch (f) {
    case 1: return 0;
    case 2: return 1;
    case 3: return c[k];
    case 4: return 1 - c[k];
    case 5: return c[3];
    case 6: return 1 - c[3];
    case 7: return d[3];
    case 8: return 1 - d[3];
    case 9: return d[k];
    case 10: return 1 - d[k];
    // Saturation applies to the colour channels; the alpha channel's factor is 1.
    case 11: return k == 3 ? 1 : std::min(c[3], 1 - d[3]);
    default: return 0;
    }
}

void argb(uint32_t word, double* rgba) {
    rgba[0] = double((word >> 16) & 0xFF) / 255, rgba[1] = double((word >> 8) & 0xFF) / 255, rgba[2] = double(word & 0xFF) / 255;
    rgba[3] = double(word >> 24) / 255;
}

int address(Address mode, int i, int n) {
    switch (mode) {
    // The remainder keeps the sign of i, so n is added before the second one: -1 in a row of 4
    // gives 3.
    case Address::kWrap: return ((i % n) + n) % n;
    case Address::kMirror: {
        // Folds i into one period of 2n, whose second half runs backwards: in a row of 4, 5 gives
        // 2 and -1 gives 0.
        const int m = ((i % (2 * n)) + 2 * n) % (2 * n);
        return m < n ? m : 2 * n - 1 - m;
    }
    case Address::kClamp: return std::clamp(i, 0, n - 1);
    // One reflection about 0, then clamped: -1 gives 0 and -3 gives 2.
    default: return std::clamp(i < 0 ? -i - 1 : i, 0, n - 1);
    }
}

namespace {

// The texel index under a coordinate; one past what an index holds, or no number at all (a vertex's
// coordinates are any floats), is held at a bound far outside every texture, where the address mode
// places it.
int texel(double v) {
    constexpr int kBound = 1 << 30;
    // Written as a negation so that a NaN lands here too. Converting a double outside int's range
    // is undefined, and a bound of 2^30 leaves room for the i + 1 in filter().
    if (!(v > -kBound)) return -kBound;
    if (v >= kBound) return kBound;
    return int(std::floor(v));
}

// The weight of the next texel: the fraction of the coordinate past the index's centre, 0 where the
// index was held at a bound.
double weight(double v, int i) {
    const double w = v - i;
    // A held index leaves a difference that is huge, infinite or NaN, which would spoil the blend
    // if it were used as a weight.
    return w >= 0 && w < 1 ? w : 0;
}

}  // namespace

bool filter(double s, double r, bool linear, const Fetch& fetch, double* out) {
    if (!linear) return fetch(texel(s), texel(r), out);
    // Moves texel centres onto whole numbers: s = 2.75 becomes 2.25, so texel 2 weighs 0.75 and
    // texel 3 weighs 0.25.
    const double ss = s - 0.5, rr = r - 0.5;
    const int i = texel(ss), j = texel(rr);
    const double a = weight(ss, i), b = weight(rr, j);
    double c[4][4];
    // Stops at the first failed fetch, before `out` is written.
    if (!fetch(i, j, c[0]) || !fetch(i + 1, j, c[1]) || !fetch(i, j + 1, c[2]) || !fetch(i + 1, j + 1, c[3])) return false;
    for (int k = 0; k < 4; ++k) out[k] = (c[0][k] * (1 - a) + c[1][k] * a) * (1 - b) + (c[2][k] * (1 - a) + c[3][k] * a) * b;
    return true;
}

// Tests each pixel centre in the clipped bounding box against three edge functions in exact
// integers. Divided by the area, the same values are the vertices' weights, which then drive the
// interpolation.
void triangle(const Vertex& v0, const Vertex& v1, const Vertex& v2, Cull cull, bool flat, bool textured, const Clip& clip,
              const Fragment& fragment) {
    if (!drawable(v0) || !drawable(v1) || !drawable(v2)) return;
    const Vertex* v[3] = {&v0, &v1, &v2};
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) X[i] = snap(v[i]->x), Y[i] = snap(v[i]->y);
    int64_t area = snapped_area(v0, v1, v2);
    if (!kept(area, cull)) return;
    const Vertex* provoking = v[0];
    // Swapping two corners makes the area positive, so one inside test serves both windings. v0
    // keeps its place, and flat colours come from it either way.
    if (area < 0) std::swap(v[1], v[2]), std::swap(X[1], X[2]), std::swap(Y[1], Y[2]), area = -area;
    bool top_left[3];
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 1) % 3, b = (i + 2) % 3;
        const int64_t dx = X[b] - X[a], dy = Y[b] - Y[a];
        // With the area positive, a top edge runs right and a left edge runs up. Triangles sharing
        // an edge walk it in opposite directions, so a centre exactly on it is drawn by just one
        // of two on opposite sides.
        top_left[i] = (dy == 0 && dx > 0) || dy < 0;
    }
    const auto lo = [](int64_t a, int64_t b, int64_t c) { return int(std::floor(double(std::min({a, b, c})) / 16)); };
    const auto hi = [](int64_t a, int64_t b, int64_t c) { return int(std::ceil(double(std::max({a, b, c})) / 16)); };
    const int x0 = std::max(clip.left, lo(X[0], X[1], X[2])), x1 = std::min(clip.right, hi(X[0], X[1], X[2]));
    const int y0 = std::max(clip.top, lo(Y[0], Y[1], Y[2])), y1 = std::min(clip.bottom, hi(Y[0], Y[1], Y[2]));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            double l[3];
            bool inside = true;
            for (int i = 0; i < 3 && inside; ++i) {
                const int a = (i + 1) % 3, b = (i + 2) % 3;
                // Edge i lies opposite vertex i, so e over the area is that vertex's weight. The
                // integers are exact, which the e == 0 tie test needs.
                const int64_t e = (X[b] - X[a]) * (int64_t(y) * 16 - Y[a]) - (Y[b] - Y[a]) * (int64_t(x) * 16 - X[a]);
                inside = e > 0 || (e == 0 && top_left[i]);
                l[i] = double(e) / double(area);
            }
            if (!inside) continue;
            // Colours perspective-correct through rhw, depth linear in screen space.
            double q = 0, d[4] = {}, s[4] = {}, z = 0;
            // q is the interpolated rhw. Colours are weighted by rhw below and divided by q, while
            // depth is weighted by l alone.
            for (int i = 0; i < 3; ++i) q += l[i] * v[i]->rhw, z += l[i] * v[i]->z;
            for (int k = 0; k < 4; ++k) {
                for (int i = 0; i < 3; ++i) d[k] += l[i] * v[i]->diffuse[k] * v[i]->rhw, s[k] += l[i] * v[i]->specular[k] * v[i]->rhw;
                // Taken to single precision, as the attributes of a vertex are.
                d[k] = float(d[k] / q), s[k] = float(s[k] / q);
            }
            // Only r, g and b of the specular are flat; its fourth component stays interpolated.
            if (flat) std::copy(provoking->diffuse, provoking->diffuse + 4, d), std::copy(provoking->specular, provoking->specular + 3, s);
            Coords tc{};
            if (textured) {
                // Perspective-correct at the pixel and at its neighbours, for the footprint.
                auto at = [&](double px, double py, double (*uv)[2], double* w) {
                    // Weights are computed afresh because a neighbouring pixel may lie outside the
                    // triangle, where some turn negative and the coordinates are extrapolated.
                    double m[3];
                    for (int i = 0; i < 3; ++i) {
                        const int a = (i + 1) % 3, b = (i + 2) % 3;
                        m[i] = (double(X[b] - X[a]) * (py * 16 - double(Y[a])) - double(Y[b] - Y[a]) * (px * 16 - double(X[a]))) /
                               double(area);
                    }
                    for (int set = 0; set < 3; ++set) {
                        double qq = 0;
                        for (int i = 0; i < 3; ++i) qq += m[i] * v[i]->q[set] * v[i]->rhw;
                        for (int c = 0; c < 2; ++c) {
                            double sum = 0;
                            for (int i = 0; i < 3; ++i) sum += m[i] * v[i]->tex[set][c] * v[i]->rhw;
                            // A divisor of 0 gives coordinate 0 instead of an infinity or NaN.
                            uv[set][c] = qq == 0 ? 0 : sum / qq;
                        }
                        double sum = 0;
                        for (int i = 0; i < 3; ++i) sum += m[i] * v[i]->w[set] * v[i]->rhw;
                        w[set] = qq == 0 ? 0 : sum / qq;
                    }
                };
                double ux[3][2], uy[3][2], wx[3], wy[3];
                at(x, y, tc.uv, tc.w), at(x + 1, y, ux, wx), at(x, y + 1, uy, wy);
                for (int set = 0; set < 3; ++set) {
                    for (int c = 0; c < 2; ++c) tc.dx[set][c] = ux[set][c] - tc.uv[set][c], tc.dy[set][c] = uy[set][c] - tc.uv[set][c];
                    tc.wdx[set] = wx[set] - tc.w[set], tc.wdy[set] = wy[set] - tc.w[set];
                }
            }
            if (!fragment(x, y, d, s, z, tc)) return;
        }
}

// Steps one pixel at a time along the longer axis and rounds the other coordinate. Both end pixels
// are visited, and a line of no length visits one.
void line(const Vertex& a, const Vertex& b, bool flat, const Clip& clip, const Fragment& fragment) {
    if (!drawable(a) || !drawable(b)) return;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const bool xmajor = std::fabs(dx) >= std::fabs(dy);
    const double from = xmajor ? a.x : a.y, to = xmajor ? b.x : b.y;
    const int step = to >= from ? 1 : -1;
    // Halves round up, towards larger coordinates: 2.5 goes to 3 and -0.5 to 0.
    const int i0 = int(std::floor(float(from) + 0.5f)), i1 = int(std::floor(float(to) + 0.5f));
    const int last = i1;
    if ((last - i0) * step < 0) return;
    const double length = to - from;
    for (int i = i0;; i += step) {
        // The first and last pixel centres may lie up to half a pixel beyond the ends, so u is
        // clamped to keep attributes within the two vertices' range.
        const double u = length == 0 ? 0 : std::clamp((double(i) - from) / length, 0.0, 1.0);
        const double q = (1 - u) * a.rhw + u * b.rhw;
        double d[4], s[4];
        for (int k = 0; k < 4; ++k) {
            d[k] = float(((1 - u) * a.diffuse[k] * a.rhw + u * b.diffuse[k] * b.rhw) / q);
            s[k] = float(((1 - u) * a.specular[k] * a.rhw + u * b.specular[k] * b.rhw) / q);
        }
        if (flat) std::copy(a.diffuse, a.diffuse + 4, d), std::copy(a.specular, a.specular + 3, s);
        const double minor = xmajor ? a.y + u * dy : a.x + u * dx;
        const int m = int(std::floor(float(minor) + 0.5f));
        const int x = xmajor ? i : m, y = xmajor ? m : i;
        Coords tc{};
        for (int set = 0; set < 3; ++set) {
            const double qs = (1 - u) * a.q[set] * a.rhw + u * b.q[set] * b.rhw;
            for (int c = 0; c < 2; ++c) tc.uv[set][c] = qs == 0 ? 0 : ((1 - u) * a.tex[set][c] * a.rhw + u * b.tex[set][c] * b.rhw) / qs;
            tc.w[set] = qs == 0 ? 0 : ((1 - u) * a.w[set] * a.rhw + u * b.w[set] * b.rhw) / qs;
        }
        // A pixel outside the clip is skipped without ending the line; only a false from the
        // callback does that.
        if (x >= clip.left && y >= clip.top && x <= clip.right && y <= clip.bottom && !fragment(x, y, d, s, (1 - u) * a.z + u * b.z, tc))
            return;
        // Tested after drawing, so the last pixel is included.
        if (i == last) break;
    }
}

namespace {

void rgb565(uint16_t c, double* rgb) { rgb[0] = (c >> 11) / 31.0, rgb[1] = ((c >> 5) & 63) / 63.0, rgb[2] = (c & 31) / 31.0; }

void block_colour(const uint8_t* b, uint32_t i, bool three, double* rgba) {
    uint16_t c0, c1;
    uint32_t codes;
    // Copied because a block need not be aligned. The fields are little-endian and are taken in
    // host order, so the host must be too.
    std::memcpy(&c0, b, 2), std::memcpy(&c1, b + 2, 2), std::memcpy(&codes, b + 4, 4);
    double p[3], q[3];
    rgb565(c0, p), rgb565(c1, q);
    const uint32_t code = codes >> (2 * i) & 3;
    // The raw 16-bit words are compared, not the decoded colours.
    const bool four = !three || c0 > c1;
    if (!four && code == 3) {
        std::fill(rgba, rgba + 4, 0.0);
        return;
    }
    // wq is the share of the second colour: with four colours, code 2 takes a third of it and code
    // 3 two thirds.
    const double wq = code == 0 ? 0 : code == 1 ? 1 : four ? (code == 2 ? 1 / 3.0 : 2 / 3.0) : 0.5;
    for (int k = 0; k < 3; ++k) rgba[k] = p[k] + (q[k] - p[k]) * wq;
    rgba[3] = 1;
}

double interpolated_alpha(const uint8_t* b, uint32_t i) {
    uint64_t codes = 0;
    std::memcpy(&codes, b + 2, 6);
    const uint32_t code = uint32_t(codes >> (3 * i)) & 7;
    const double a0 = b[0] / 255.0, a1 = b[1] / 255.0;
    if (code < 2) return code ? a1 : a0;
    // Eight levels when the first alpha is larger: code 2 is (6 * a0 + a1) / 7.
    if (b[0] > b[1]) return (a0 * (8 - code) + a1 * (code - 1)) / 7;
    // Otherwise code 6 is 0 and code 7 is 1, and codes 2 to 5 divide the range into fifths.
    if (code >= 6) return code - 6;
    return (a0 * (6 - code) + a1 * (code - 1)) / 5;
}

}  // namespace

void block_texel(Block kind, const uint8_t* b, uint32_t i, double* rgba) {
    if (kind == Block::kColour) return block_colour(b, i, true, rgba);
    // The colour block follows 8 bytes of alpha. It sets alpha to 1, so the real alpha has to be
    // written after it.
    block_colour(b + 8, i, false, rgba);
    if (kind == Block::kExplicitAlpha) {
        uint64_t alphas;
        std::memcpy(&alphas, b, 8);
        rgba[3] = double(alphas >> (4 * i) & 15) / 15;
    } else {
        rgba[3] = interpolated_alpha(b, i);
    }
}

}  // namespace sim::raster
