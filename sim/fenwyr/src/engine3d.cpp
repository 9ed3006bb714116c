/*
 * Turns one 3D draw packet into pixels in video memory. draw() decodes the registers into a State
 * once per packet, unpacks the vertices and splits them into triangles; triangle() finds the
 * covered pixels and interpolates their values, and fragment() takes each one through shading,
 * tests, fog and blending. Texture state has to be loaded from the registers before any pixel is
 * shaded, so draw() does that first. Two members outlive the call chain: pixels_, reset by each
 * draw() and raised by fragment(), and tail_, which hands the end of one strip to the next packet.
 */
#include "engine3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tiles.h"

namespace sim::fenwyr {

namespace {

constexpr uint32_t kPixel = 0x1E, kFogTable = 0x28, kFogCtrl = 0x30, kStencil = 0x31, kZCtrl = 0x32,
                   kZAddr = 0x33, kDest = 0x34, kClip0 = 0x35, kClip1 = 0x36;
// Bound on vertex x and y in pixels. At 16 steps a pixel it keeps snapped values within 2^18, so
// the products of differences in triangle() stay near 2^38 and cannot overflow int64_t.
constexpr double kGuard = 16384;

double channel(uint32_t argb, int shift) { return ((argb >> shift) & 0xFF) / 255.0; }

// The incoming value is `a` and the stored or reference value is `b`, so code 1 passes when the
// new value is the smaller. The alpha, depth and stencil tests share this function and depend on
// that order.
bool compare(uint32_t fn, uint32_t a, uint32_t b) {
    switch (fn & 7) {
    case 0: return false;
    case 1: return a < b;
    case 2: return a == b;
    case 3: return a <= b;
    case 4: return a > b;
    case 5: return a != b;
    case 6: return a >= b;
    default: return true;
    }
}

// The result stays within 8 bits for an 8-bit `s`: case 3 holds 255 at 255 while case 6 takes it
// to 0, and the last case takes 0 to 255 through the mask.
uint32_t stencil_op(uint32_t op, uint32_t s, uint32_t ref) {
    switch (op & 7) {
    case 0: return s;
    case 1: return 0;
    case 2: return ref;
    case 3: return s < 255 ? s + 1 : 255;
    case 4: return s > 0 ? s - 1 : 0;
    case 5: return ~s & 0xFF;
    case 6: return (s + 1) & 0xFF;
    default: return (s - 1) & 0xFF;
    }
}

float as_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

}  // namespace

// Register fields decoded once by draw() and then passed as const, so every pixel of a packet sees
// the same settings. Offsets and pitches are held in bytes.
struct Engine3D::State {
    uint32_t pixel, fog, stencil, zctrl;
    uint32_t dest_offset, dest_pitch, z_offset, z_pitch;
    bool b32, z32, depth, zwrite, flat, specular, fogging, vertex_fog, alpha_test, stencil_on, dither;
    uint32_t alpha_ref, alpha_fn;
    int left, top, right, bottom;
    uint8_t table[32];
    uint32_t fog_shift;
    bool w_range;
    double w_scale;
};

// Must agree with the unpacking in draw(), which uses it as the stride between vertices. With both
// colour words present and 0xC0 in the texture bits it gives 4 + 1 + 1 + 2 = 8 words.
uint32_t Engine3D::vertex_words(uint32_t header) {
    uint32_t pairs = (header & 0xF0) == 0xF0 ? 0 : (header & 0xF0) == 0xC0 ? 1 : 2;
    return 4 + ((header & 0x4) ? 0 : 1) + ((header & 0x8) ? 0 : 1) + 2 * pairs;
}

uint64_t Engine3D::draw(uint32_t header, const std::vector<uint32_t>& words, const Registers& regs) {
    pixels_ = 0;
    State s{};
    s.pixel = regs(kPixel), s.fog = regs(kFogCtrl), s.stencil = regs(kStencil), s.zctrl = regs(kZCtrl);
    // A non-empty string is the reason the texture state cannot be drawn. The packet is then
    // dropped before any vertex is read, and the result is 0 pixels.
    if (const std::string why = texturing_.load(regs); !why.empty()) {
        unmodelled_(why);
        return 0;
    }
    const uint32_t dest = regs(kDest), zaddr = regs(kZAddr);
    s.b32 = (dest & 0x80000000) != 0;
    // For 0x80000114 the offset field is 1 and the pitch field 0x14, giving byte offset 2048 and a
    // pitch of 20 * 128 = 2560 bytes, which is 640 pixels at 32 bpp.
    s.dest_offset = ((dest >> 8) & 0x3FFF) * 2048, s.dest_pitch = (dest & 0x7F) * 128;
    s.z32 = (zaddr & 0x80000000) != 0;
    s.z_offset = (zaddr & 0x3FFF) * 2048, s.z_pitch = ((zaddr >> 25) & 0x3F) * 128;
    s.depth = (s.zctrl & 0x20) != 0;
    // Z writes need the depth test on as well; the write bit alone changes nothing.
    s.zwrite = s.depth && (s.pixel & 0x8000000);
    s.w_range = !(s.zctrl & 0x80000000);
    // The field can hold up to 255, but shifting a 32-bit one by 32 or more is undefined, so the
    // shift stops at 31.
    s.w_scale = 1.0 / double(1u << std::min<uint32_t>((s.zctrl >> 7) & 0xFF, 31));
    s.flat = (s.pixel & 0x10000000) != 0, s.specular = (s.pixel & 0x20000000) != 0;
    s.fogging = (s.fog & 0x10000000) != 0, s.vertex_fog = (s.fog & 0x20000000) != 0;
    s.fog_shift = (s.fog >> 24) & 7;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t w = regs(kFogTable + i);
        std::memcpy(s.table + 4 * i, &w, 4);
    }
    // Stencil lives in the top byte of a 32-bit Z word, so a 16-bit Z buffer turns it off whatever
    // the enable bit says.
    s.stencil_on = (s.stencil & 0x8) != 0 && s.z32;
    const uint32_t c0 = regs(kClip0), c1 = regs(kClip1);
    s.left = c0 & 0x7FF, s.top = (c0 >> 12) & 0xFFF, s.right = c1 & 0x7FF, s.bottom = (c1 >> 12) & 0xFFF;
    s.alpha_ref = c0 >> 24, s.alpha_test = (c1 & 0x80000000) != 0, s.alpha_fn = (c1 >> 28) & 7;
    s.dither = (c1 & 0x1000000) != 0;
    if (s.dest_pitch == 0) {
        fault_("3D draw without a render target");
        return 0;
    }

    // `words` must hold n * per entries; the loop below indexes it straight from these two
    // numbers.
    const uint32_t n = (header >> 16) & 0xFF, per = vertex_words(header);
    std::vector<Vertex> v(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t* p = &words[i * per];
        Vertex& x = v[i];
        x.x = as_float(p[0]), x.y = as_float(p[1]), x.z = as_float(p[2]), x.w = as_float(p[3]);
        uint32_t k = 4;
        const uint32_t diffuse = (header & 0x4) ? 0xFFFFFFFF : p[k++];
        const uint32_t specular_word = (header & 0x8) ? 0 : p[k++];
        for (int c = 0; c < 4; ++c) {
            // Moves 0xAARRGGBB into r, g, b, a order: c[0..3] is diffuse, c[4..7] specular, and
            // c[7] is the alpha that vertex fog uses.
            static const int kShift[4] = {16, 8, 0, 24};
            x.c[c] = channel(diffuse, kShift[c]), x.c[4 + c] = channel(specular_word, kShift[c]);
        }
        const uint32_t pairs = (header & 0xF0) == 0xF0 ? 0 : (header & 0xF0) == 0xC0 ? 1 : 2;
        // per - 2 * pairs is the index of the first texture word. With 10-word vertices and two
        // pairs it is 6, so unit 1 starts at p[8]. Units without a pair get zero coordinates.
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t k = 0; k < 2; ++k) x.uv[t][k] = t < pairs ? as_float(p[k + 2 * t + (per - 2 * pairs)]) : 0;
    }
    if (header & 0x2000000) {
        // A continuing packet goes on from the last two vertices of the strip before it.
        if ((header & 0x1000000) && tail_.size() == 2) v.insert(v.begin(), tail_.begin(), tail_.end());
        // Written as i + 2 < size because the size is unsigned: size - 2 would wrap for an empty
        // packet. Winding alternates along a strip, which does no harm as triangle() accepts both.
        for (uint32_t i = 0; i + 2 < v.size(); ++i) triangle(s, v[i], v[i + 1], v[i + 2]);
        // Taken from `v` after the old tail was put in front, so a continuing packet with a single
        // vertex still leaves two for the next one. A strip too short to supply two keeps the
        // earlier tail.
        if (v.size() >= 2) tail_.assign(v.end() - 2, v.end());
    } else if (header & 0x4000000) {
        for (uint32_t i = 1; i + 1 < n; ++i) triangle(s, v[0], v[i], v[i + 1]);
    } else {
        for (uint32_t i = 0; i + 2 < n; i += 3) triangle(s, v[i], v[i + 1], v[i + 2]);
    }
    return pixels_;
}

// Works in integer 1/16-pixel units so that coverage is exact and two triangles sharing an edge
// agree on it. Each edge function divided by the area is the weight of the opposite vertex, and
// the same weights drive all interpolation.
void Engine3D::triangle(const State& s, const Vertex& a, const Vertex& b, const Vertex& c) {
    const Vertex* v[3] = {&a, &b, &c};
    // The comparison is negated so that a NaN coordinate is rejected too. One bad vertex drops the
    // whole triangle; nothing is clipped against the guard.
    for (const Vertex* p : v)
        if (!(std::fabs(p->x) < kGuard && std::fabs(p->y) < kGuard) || !std::isfinite(p->z) || !std::isfinite(p->w) || p->w == 0)
            return;
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) X[i] = std::llround(v[i]->x * 16), Y[i] = std::llround(v[i]->y * 16);
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return;
    // Remembered before the swap below, which may move the packet's third vertex to another place;
    // flat shading needs the original one.
    const Vertex* colour = v[2];
    // Exchanging two vertices flips the sign of the area, so from here on inside means a positive
    // edge value for either winding.
    if (area < 0) std::swap(v[1], v[2]), std::swap(X[1], X[2]), std::swap(Y[1], Y[2]), area = -area;
    // Edge i runs from vertex i+1 to vertex i+2.
    bool owns_zero[3];
    for (int i = 0; i < 3; ++i) {
        const int p = (i + 1) % 3, q = (i + 2) % 3;
        const int64_t dx = X[q] - X[p], dy = Y[q] - Y[p];
        // With y growing downward and a positive area, dy < 0 is a left edge and a level edge with
        // dx > 0 is a top one. A neighbour runs along the shared edge in the opposite direction,
        // so just one of the two claims a pixel lying on it.
        owns_zero[i] = dy < 0 || (dy == 0 && dx > 0);
    }
    const int64_t xmin = std::min({X[0], X[1], X[2]}), xmax = std::max({X[0], X[1], X[2]});
    const int64_t ymin = std::min({Y[0], Y[1], Y[2]}), ymax = std::max({Y[0], Y[1], Y[2]});
    // Rounds the minimum up and the maximum down to whole pixels: xmin 17 (1.06 pixels) starts at
    // 2, xmax 47 (2.94) ends at 2. The clip rectangle then narrows the range, both ends included.
    const int x0 = std::max<int>(s.left, int((xmin + 15) >> 4)), x1 = std::min<int>(s.right, int(xmax >> 4));
    const int y0 = std::max<int>(s.top, int((ymin + 15) >> 4)), y1 = std::min<int>(s.bottom, int(ymax >> 4));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const int64_t px = int64_t(x) * 16, py = int64_t(y) * 16;
            double l[3];
            bool in = true;
            for (int i = 0; i < 3 && in; ++i) {
                const int p = (i + 1) % 3, q = (i + 2) % 3;
                const int64_t e = (X[q] - X[p]) * (py - Y[p]) - (Y[q] - Y[p]) * (px - X[p]);
                in = e > 0 || (e == 0 && owns_zero[i]);
                l[i] = double(e) / double(area);
            }
            if (!in) continue;
            double q = 0, z = 0, col[8] = {}, uv[2][2];
            // The vertices' w is already a reciprocal, so q is the interpolated 1/w. Depth is
            // linear in screen space and needs no division by q.
            for (int i = 0; i < 3; ++i) q += l[i] * v[i]->w, z += l[i] * v[i]->z;
            // For instance a shift of 3 and q = 0.25 give (1/8) / 0.25 = 0.5.
            if (s.w_range) z = q != 0 ? s.w_scale / q : 1;  // the depth of a W range: w over its span
            for (int k = 0; k < 8; ++k) {
                if (s.flat) {
                    col[k] = colour->c[k];
                    continue;
                }
                // Weighted by 1/w and divided by q afterwards. Halfway between colours 0 and 1
                // with w of 1 and 0.25, this gives 0.125 / 0.625 = 0.2, where a plain average
                // would give 0.5.
                for (int i = 0; i < 3; ++i) col[k] += l[i] * v[i]->c[k] * v[i]->w;
                col[k] /= q;
            }
            // The coordinates here and one pixel right and down: their steps pick the mip level.
            double step[2][2][2];
            texture_coordinates(v, X, Y, area, px, py, uv);
            texture_coordinates(v, X, Y, area, px + 16, py, step[0]);
            texture_coordinates(v, X, Y, area, px, py + 16, step[1]);
            Texturing::Steps d{};
            for (int t = 0; t < 2; ++t)
                for (int k = 0; k < 2; ++k) d[t][0][k] = step[0][t][k] - uv[t][k], d[t][1][k] = step[1][t][k] - uv[t][k];
            fragment(s, x, y, z, col, uv, d);
        }
}

// Recomputes the weights without an inside test, since the neighbouring points that triangle()
// passes may lie beyond an edge; the coordinates are then extrapolated.
void Engine3D::texture_coordinates(const Vertex* const* v, const int64_t* X, const int64_t* Y, int64_t area, int64_t px,
                                   int64_t py, double (*uv)[2]) {
    double l[3], q = 0;
    for (int i = 0; i < 3; ++i) {
        const int p = (i + 1) % 3, r = (i + 2) % 3;
        l[i] = double((X[r] - X[p]) * (py - Y[p]) - (Y[r] - Y[p]) * (px - X[p])) / double(area);
        q += l[i] * v[i]->w;
    }
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 2; ++k) {
            uv[t][k] = 0;
            for (int i = 0; i < 3; ++i) uv[t][k] += l[i] * v[i]->uv[t][k] * v[i]->w;
            uv[t][k] /= q;
        }
}

// Order matters here: a pixel dropped by shading or the alpha test touches neither Z nor stencil,
// and one dropped by depth or stencil may still have changed the stencil byte.
void Engine3D::fragment(const State& s, int x, int y, double z, const double* c, const double (*uv)[2],
                        const Texturing::Steps& steps) {
    double shaded[4];
    if (!texturing_.shade(c, c + 4, uv, steps, shaded)) return;
    // Alpha test on the units' alpha.
    const double alpha = std::clamp(shaded[3], 0.0, 1.0);
    // Compares in 8 bits, so an alpha of 0.5 becomes 128 before it meets the reference.
    if (s.alpha_test && !compare(s.alpha_fn, uint32_t(std::lround(alpha * 255)), s.alpha_ref)) return;
    // Depth and stencil.
    const uint32_t zbytes = s.z32 ? 4 : 2;
    const uint32_t zoff = s.z_offset + tiles::offset(zbytes * 8, s.z_pitch / 128, uint32_t(x) * zbytes, uint32_t(y));
    if (s.depth || s.stencil_on) {
        if (!inside(zoff, zbytes)) {
            fault_("3D draw writes Z outside video memory");
            return;
        }
        uint32_t stored = 0;
        std::memcpy(&stored, mem_ + zoff, zbytes);
        const double zc = std::clamp(z, 0.0, 1.0);
        const uint32_t zv = s.z32 ? uint32_t(std::lround(zc * 0xFFFFFF)) : uint32_t(std::lround(zc * 0xFFFF));
        const uint32_t zs = s.z32 ? stored & 0xFFFFFF : stored & 0xFFFF;
        const bool zpass = !s.depth || compare(s.zctrl & 7, zv, zs);
        uint32_t st = stored >> 24;
        bool spass = true;
        if (s.stencil_on) {
            const uint32_t mask = (s.stencil >> 4) & 0xFF, ref = (s.zctrl >> 16) & 0xFF, wmask = (s.stencil >> 12) & 0xFF;
            spass = compare(s.stencil & 7, ref & mask, st & mask);
            // A stencil failure outranks a depth failure when the operation is picked. Bits
            // outside the write mask keep their stored value on the next line.
            const uint32_t op = !spass ? (s.stencil >> 20) & 7 : !zpass ? (s.stencil >> 23) & 7 : (s.stencil >> 26) & 7;
            st = (st & ~wmask) | (stencil_op(op, st, ref) & wmask);
        }
        uint32_t out = stored;
        if (s.stencil_on) out = (out & 0xFFFFFF) | (st << 24);
        if (spass && zpass && s.zwrite) out = s.z32 ? (out & 0xFF000000) | zv : zv;
        // Stored before the pixel is rejected, because the fail operations have to reach memory as
        // well.
        std::memcpy(mem_ + zoff, &out, zbytes);
        if (!spass || !zpass) return;
    }
    double src[4] = {shaded[0], shaded[1], shaded[2], alpha};
    if (s.specular)
        for (int k = 0; k < 3; ++k) src[k] += c[4 + k];
    for (double& v : src) v = std::clamp(v, 0.0, 1.0);
    if (s.fogging) {
        double f;
        if (s.vertex_fog) {
            f = std::clamp(c[7], 0.0, 1.0);
        } else {
            const double base = 1 - 1.0 / double(1u << s.fog_shift);
            // With shift 1 the table covers depths 0.5 to 1, so z = 0.75 gives t = 16 and reads
            // entry 16. Depth 1 gives t = 32, which the limits on i and frac turn into entry 31.
            double t = (std::clamp(z, 0.0, 1.0) - base) / (1 - base) * 32;
            if (t < 0) t = 0;
            const int i = std::min(31, int(t));
            const double frac = std::min(1.0, t - i);
            const double a = s.table[i], b = i < 31 ? s.table[i + 1] : s.table[31];
            f = (a + (b - a) * frac) / 255;
        }
        for (int k = 0; k < 3; ++k) src[k] = f * src[k] + (1 - f) * channel(s.fog, 16 - 8 * k);
    }
    // Blend with the target.
    const uint32_t bytes = s.b32 ? 4 : 2;
    const uint32_t off = s.dest_offset + tiles::offset(bytes * 8, s.dest_pitch / 128, uint32_t(x) * bytes, uint32_t(y));
    if (!inside(off, bytes)) {
        fault_("3D draw writes outside video memory");
        return;
    }
    uint32_t old = 0;
    std::memcpy(&old, mem_ + off, bytes);
    double dst[4];
    if (s.b32) {
        dst[0] = channel(old, 16), dst[1] = channel(old, 8), dst[2] = channel(old, 0), dst[3] = channel(old, 24);
    } else {
        // A 5-6-5 target stores no alpha, so destination alpha reads as 1 in the blend factors.
        dst[0] = ((old >> 11) & 0x1F) / 31.0, dst[1] = ((old >> 5) & 0x3F) / 63.0, dst[2] = (old & 0x1F) / 31.0, dst[3] = 1;
    }
    // The extension bits replace only codes 0 and 1 with the operand's own colour and its inverse;
    // codes 2 and 3 always refer to the other operand.
    auto factor = [&](uint32_t code, bool colour_ext, bool is_src, int k) {
        const double sa = src[3], da = dst[3];
        if (colour_ext && code <= 1) {
            const double v = is_src ? src[k] : dst[k];
            return code == 0 ? v : 1 - v;
        }
        switch (code) {
        case 0: return 0.0;
        case 1: return 1.0;
        case 2: return is_src ? dst[k] : src[k];
        case 3: return is_src ? 1 - dst[k] : 1 - src[k];
        case 4: return sa;
        case 5: return 1 - sa;
        case 6: return da;
        default: return 1 - da;
        }
    };
    const uint32_t sf = (s.pixel >> 4) & 7, df = s.pixel & 7;
    const bool sext = (s.pixel & 0x200) != 0, dext = (s.pixel & 0x100) != 0;
    double out[4];
    for (int k = 0; k < 4; ++k)
        out[k] = std::clamp(src[k] * factor(sf, sext, true, k) + dst[k] * factor(df, dext, false, k), 0.0, 1.0);
    uint32_t word;
    if (s.b32) {
        word = uint32_t(std::lround(out[3] * 255)) << 24 | uint32_t(std::lround(out[0] * 255)) << 16 |
               uint32_t(std::lround(out[1] * 255)) << 8 | uint32_t(std::lround(out[2] * 255));
    } else {
        // Dithering cuts each channel after a 4x4 ordered threshold, so a block keeps the colour on average.
        static constexpr int kOrder[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
        // The threshold runs from 1/32 to 31/32. A scaled value of 10.5 becomes 11 in the eight
        // cells ranked 8 and above and 10 in the other eight, averaging 10.5.
        const double t = (kOrder[y & 3][x & 3] + 0.5) / 16;
        auto cut = [&](double v, double max) {
            return s.dither ? std::min(uint32_t(std::floor(v * max + t)), uint32_t(max)) : uint32_t(std::lround(v * max));
        };
        word = cut(out[0], 31) << 11 | cut(out[1], 63) << 5 | cut(out[2], 31);
    }
    std::memcpy(mem_ + off, &word, bytes);
    ++pixels_;
}

}  // namespace sim::fenwyr
