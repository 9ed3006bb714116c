// Matrix and vector operations of the transform path, in the application's convention: row vectors
// multiplied from the left.
#include "cordix/d3d/d3d.h"

VOID vMatrixIdentity(D3DMATRIX* m) {
    *m = {};
    for (int i = 0; i < 4; ++i) m->m[i][i] = 1.0f;
}

VOID vMatrixMultiply(D3DMATRIX* r, const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX t{};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) t.m[i][c] = a.m[i][0] * b.m[0][c] + a.m[i][1] * b.m[1][c] + a.m[i][2] * b.m[2][c] + a.m[i][3] * b.m[3][c];
    *r = t;
}

LONG iMatrixInvert(D3DMATRIX* r, const D3DMATRIX& m) {
    // Gauss-Jordan with partial pivoting on [m | I].
    float a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 8; ++c) a[i][c] = c < 4 ? m.m[i][c] : (c - 4 == i ? 1.0f : 0.0f);
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int i = c + 1; i < 4; ++i)
            if (__builtin_fabsf(a[i][c]) > __builtin_fabsf(a[p][c])) p = i;
        if (a[p][c] == 0.0f) return -1;
        if (p != c)
            for (int k = 0; k < 8; ++k) {
                const float t = a[c][k];
                a[c][k] = a[p][k], a[p][k] = t;
            }
        const float inv = 1.0f / a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] *= inv;
        for (int i = 0; i < 4; ++i) {
            if (i == c || a[i][c] == 0.0f) continue;
            const float f = a[i][c];
            for (int k = 0; k < 8; ++k) a[i][k] -= f * a[c][k];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) r->m[i][c] = a[i][c + 4];
    return 0;
}

VOID vVec3Transform3x3(float* out, const float* v, const D3DMATRIX& m) {
    float t[3];
    for (int c = 0; c < 3; ++c) t[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c];
    out[0] = t[0], out[1] = t[1], out[2] = t[2];
}

VOID vVec3TransformPoint(float* out, const float* v, const D3DMATRIX& m) {
    vVec3Transform3x3(out, v, m);
    for (int c = 0; c < 3; ++c) out[c] += m.m[3][c];
}

float fVec3Length(const float* v) { return float(dD3DSqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2])); }

VOID vVec3Modulate(float* out, const float* a, const float* b) {
    for (int c = 0; c < 4; ++c) out[c] = a[c] * b[c];
}

// e^x without the C library (the module imports none): the series of x / 2^n, squared n times.
double dD3DExp(double x) {
    if (x > 0) return x > 80 ? 5.5e34 : 1 / dD3DExp(-x);
    if (x < -80) return 0;
    int n = 0;
    while (x < -0.5) x /= 2, ++n;
    double sum = 1, term = 1;
    for (int k = 1; k < 14; ++k) sum += term *= x / k;
    while (n-- > 0) sum *= sum;
    return sum;
}

double dD3DLog(double x) {
    if (!(x > 0)) return -1e300;
    // x = m 2^e with m in [1, 2), then ln m by the series of atanh((m - 1) / (m + 1)).
    ULONGLONG bits;
    __builtin_memcpy(&bits, &x, sizeof bits);
    const int e = int((bits >> 52) & 0x7FF) - 1023;
    bits = (bits & 0x000FFFFFFFFFFFFFull) | (1023ull << 52);
    double m;
    __builtin_memcpy(&m, &bits, sizeof m);
    const double z = (m - 1) / (m + 1), z2 = z * z;
    double sum = 0, term = z;
    for (int k = 1; k < 40; k += 2) sum += term / k, term *= z2;
    return 2 * sum + e * 0.69314718055994531;
}

double dD3DSqrt(double x) {
    if (!(x > 0)) return 0;
    if (x > 1e300) return x;
    // A first guess from halving the exponent, then Newton's steps.
    ULONGLONG bits;
    __builtin_memcpy(&bits, &x, sizeof bits);
    bits = (bits >> 1) + (1023ull << 51);
    double g;
    __builtin_memcpy(&g, &bits, sizeof g);
    for (int i = 0; i < 6; ++i) g = (g + x / g) / 2;
    return g;
}

double dD3DCos(double x) {
    constexpr double kPi = 3.14159265358979323846;
    if (!(x > -1e9 && x < 1e9)) return 1;
    while (x > kPi) x -= 2 * kPi;
    while (x < -kPi) x += 2 * kPi;
    double sum = 1, term = 1;
    for (int k = 1; k < 16; ++k) sum += term *= -x * x / ((2 * k - 1) * (2 * k));
    return sum;
}
