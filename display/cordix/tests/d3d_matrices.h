// The matrices the transform tests build their scenes from (row vectors from the left).
#pragma once

#include <cmath>

#include "dx/d3dtypes.h"

namespace cordix::testing {

inline D3DMATRIX identity() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
    return m;
}

// A left-handed perspective: 60 degrees up and down over a 4:3 target, depth 1..20.
inline D3DMATRIX perspective() {
    D3DMATRIX m{};
    const float ys = 1.7320508f, zn = 1, zf = 20;
    m.m[0][0] = ys * 0.75f, m.m[1][1] = ys;
    m.m[2][2] = zf / (zf - zn), m.m[2][3] = 1, m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

inline D3DMATRIX translation(float x, float y, float z) {
    D3DMATRIX m = identity();
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// A turn about y by angle a, scaled by s.
inline D3DMATRIX turn(float a, float s) {
    D3DMATRIX m = identity();
    m.m[0][0] = s * std::cos(a), m.m[0][2] = -s * std::sin(a), m.m[2][0] = s * std::sin(a), m.m[2][2] = s * std::cos(a);
    m.m[1][1] = s;
    return m;
}

// a x b: a applied first.
inline D3DMATRIX product(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

}  // namespace cordix::testing
