#include "mpeg/motion.h"

#include <algorithm>

namespace mpeg {

namespace {

// A block of predicted samples before the residual.
struct Area {
    int w = 0, h = 0;
    int v[16 * 16] = {};
};

// Samples a w x h block at full-sample position (x0, y0) of the frame (field < 0) or of one field,
// moved by a half-sample vector. Positions past the picture's edge repeat the edge (a stream may not
// point there; a model must not read outside its surface either).
void sample(const Plane& ref, int field, int x0, int y0, Vector mv, int w, int h, Area& out) {
    const int rows = field < 0 ? ref.height : ref.height / 2;
    auto pel = [&](int x, int y) {
        x = std::clamp(x, 0, ref.width - 1);
        y = std::clamp(y, 0, rows - 1);
        return int(ref.at(x, field < 0 ? y : 2 * y + field));
    };
    const int ix = x0 + (mv.x >> 1), iy = y0 + (mv.y >> 1), hx = mv.x & 1, hy = mv.y & 1;
    out.w = w;
    out.h = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int a = pel(ix + x, iy + y);
            int s;
            if (!hx && !hy) s = a;
            else if (hx && !hy) s = (a + pel(ix + x + 1, iy + y) + 1) >> 1;
            else if (!hx && hy) s = (a + pel(ix + x, iy + y + 1) + 1) >> 1;
            else s = (a + pel(ix + x + 1, iy + y) + pel(ix + x, iy + y + 1) + pel(ix + x + 1, iy + y + 1) + 2) >> 2;
            out.v[y * w + x] = s;
        }
}

void average_into(Area& acc, const Area& other) {
    for (int i = 0; i < acc.w * acc.h; ++i) acc.v[i] = (acc.v[i] + other.v[i] + 1) >> 1;
}

// Chroma of 4:2:0 moves by half the luma vector, truncated toward zero.
Vector chroma(Vector v) { return {v.x / 2, v.y / 2}; }

// The vector to the opposite-parity field derived from a dual-prime vector: m is the field distance
// factor, e the vertical correction between field positions.
Vector derived(Vector v, Vector dmv, int m, int e) {
    return {((v.x * m + (v.x > 0)) >> 1) + dmv.x, ((v.y * m + (v.y > 0)) >> 1) + dmv.y + e};
}

// One plane's prediction of a macroblock (or part of it) from every direction the macroblock uses.
// `part` selects what to predict: for frame pictures the field parity of field and dual-prime
// prediction, for field pictures the half of a 16x8 prediction.
struct PlaneJob {
    int c;               // 0 luma, 1 Cb, 2 Cr
    int bx, by, bw, bh;  // block size and position in the addressed frame or field
};

Area predict_part(const Macroblock& mb, const References& refs, const PlaneJob& job, int field, int r,
                  Structure structure, bool top_field_first) {
    Area acc;
    bool first = true;
    const Picture* pics[2] = {refs.forward, refs.backward};
    for (int s = 0; s < 2; ++s) {
        if (!(mb.directions & (1u << s)) || !pics[s]) continue;
        const Plane& ref = pics[s]->plane(job.c);
        Area a;
        auto vec = [&](Vector v) { return job.c ? chroma(v) : v; };
        switch (mb.prediction) {
        case Prediction::Frame:
            sample(ref, structure == Structure::Frame ? -1 : mb.field_select[0][s], job.bx, job.by, vec(mb.mv[0][s]),
                   job.bw, job.bh, a);
            break;
        case Prediction::Field:
        case Prediction::Field16x8:
            sample(ref, mb.field_select[r][s], job.bx, job.by, vec(mb.mv[r][s]), job.bw, job.bh, a);
            break;
        case Prediction::DualPrime: {
            const Vector v = mb.mv[0][0];
            // Top field from the bottom one (e -1), bottom from top (e +1); in a frame picture the
            // opposite field farther back in time counts three half distances.
            const int m = structure == Structure::Frame && (field == 0) != top_field_first ? 3 : 1;
            const int e = field == 0 ? -1 : 1;
            Area opposite;
            sample(ref, field, job.bx, job.by, vec(v), job.bw, job.bh, a);
            sample(ref, 1 - field, job.bx, job.by, vec(derived(v, mb.dmv, m, e)), job.bw, job.bh, opposite);
            average_into(a, opposite);
            break;
        }
        }
        if (first) acc = a;
        else average_into(acc, a);
        first = false;
    }
    return acc;
}

}  // namespace

Picture Picture::make(int width, int height, uint8_t fill) {
    Picture p;
    p.y = {width, height, std::vector<uint8_t>(size_t(width) * height, fill)};
    p.cb = {width / 2, height / 2, std::vector<uint8_t>(size_t(width / 2) * (height / 2), fill)};
    p.cr = p.cb;
    return p;
}

void reconstruct(Picture& out, Structure structure, const Macroblock& mb, const References& refs,
                 const Residual* residual, bool top_field_first) {
    const bool intra = mb.directions == 0;
    const int cur_field = structure == Structure::TopField ? 0 : structure == Structure::BottomField ? 1 : -1;
    for (int c = 0; c < 3; ++c) {
        const int size = c ? 8 : 16;
        int pred[16][16] = {};
        if (!intra) {
            const int bx = mb.x * size, by = mb.y * size;
            if (structure == Structure::Frame && mb.prediction != Prediction::Frame) {
                // Each field parity of the macroblock is predicted on its own, from field lines.
                for (int f = 0; f < 2; ++f) {
                    const Area a = predict_part(mb, refs, {c, bx, by / 2, size, size / 2}, f, f, structure,
                                                top_field_first);
                    for (int y = 0; y < size / 2; ++y)
                        for (int x = 0; x < size; ++x) pred[2 * y + f][x] = a.v[y * size + x];
                }
            } else if (mb.prediction == Prediction::Field16x8) {
                for (int r = 0; r < 2; ++r) {
                    const Area a = predict_part(mb, refs, {c, bx, by + r * size / 2, size, size / 2}, cur_field, r,
                                                structure, top_field_first);
                    for (int y = 0; y < size / 2; ++y)
                        for (int x = 0; x < size; ++x) pred[r * size / 2 + y][x] = a.v[y * size + x];
                }
            } else {
                const Area a = predict_part(mb, refs, {c, bx, by, size, size}, cur_field, 0, structure,
                                            top_field_first);
                for (int y = 0; y < size; ++y)
                    for (int x = 0; x < size; ++x) pred[y][x] = a.v[y * size + x];
            }
        }
        // Residual samples of this plane laid out as the macroblock's rows.
        int resid[16][16] = {};
        if (residual) {
            if (c) {
                for (int i = 0; i < 64; ++i) resid[i / 8][i % 8] = (*residual)[3 + c][i];
            } else {
                for (int b = 0; b < 4; ++b)
                    for (int i = 0; i < 64; ++i) {
                        const int x = (b & 1) * 8 + i % 8;
                        const int y = mb.field_dct && structure == Structure::Frame ? 2 * (i / 8) + (b >> 1)
                                                                                     : (b >> 1) * 8 + i / 8;
                        resid[y][x] = (*residual)[b][i];
                    }
            }
        }
        Plane& dst = out.plane(c);
        for (int y = 0; y < size; ++y) {
            const int row = cur_field < 0 ? mb.y * size + y : 2 * (mb.y * size + y) + cur_field;
            for (int x = 0; x < size; ++x)
                dst.at(mb.x * size + x, row) = uint8_t(std::clamp(pred[y][x] + resid[y][x], 0, 255));
        }
    }
}

}  // namespace mpeg
