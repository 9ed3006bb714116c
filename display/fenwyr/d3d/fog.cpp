// The fog tables: 32 bytes of fog factor (255 no fog) that the engine indexes by the pixel's depth,
// built over depth or over the W range, and sent with the fog control image.
#include <cstring>

#include "fenwyr/d3d/d3d.h"

namespace {

constexpr double kJustBelowOne = 0.9999989867210388;
constexpr ULONG kEntries = 32;
constexpr double kLn2 = 0.6931471805599453;

// The module carries its own: the kernel offers no floating-point library.
double dTrunc(double v) { return v >= 9.2e18 || v <= -9.2e18 ? v : static_cast<double>(static_cast<long long>(v)); }

// Splits x into k * ln2 + r with r within about 0.35 of zero, sums the series up to r^15 / 15!,
// then doubles or halves the sum |k| times. For x = -1, k is -1 and r is -0.307; the sum 0.7358 is
// halved to 0.3679. The two limits keep the result finite and the scaling loop bounded.
double dExp(double x) {
    if (x < -745) return 0;
    if (x > 709) x = 709;
    const long k = static_cast<long>(x >= 0 ? x / kLn2 + 0.5 : x / kLn2 - 0.5);
    const double r = x - k * kLn2;
    double sum = 1, term = 1;
    for (int i = 1; i < 16; ++i) term *= r / i, sum += term;
    const double b = k < 0 ? 0.5 : 2.0;
    for (long i = k < 0 ? -k : k; i > 0; --i) sum *= b;
    return sum;
}

// Cuts toward zero and clamps to a byte; callers add 0.5 first, so together they round to nearest.
BYTE jRound(double v) {
    const double t = dTrunc(v);
    return static_cast<BYTE>(t < 0 ? 0 : t > 255 ? 255 : t);
}

// zs and ze are the fog start and end as depth, Ws and We the same points as W. N and F tie the
// two scales: w = N / (z * N / F + 1 - z), so z = 0 gives N and z = 1 gives F.
struct Range {
    double zs, ze, Ws, We, N, F;
    bool bW;
};

Range range(const D3DCONTEXT* pctx) {
    const double s = pctx->fFogStart, e = pctx->fFogEnd, Wn = pctx->fWNear, Wf = pctx->fWFar;
    Range r{};
    if ((Wn <= 1 && Wf <= 1) || (s <= 1 && e <= 1)) {
        r.zs = s, r.ze = e, r.N = 0.1, r.F = 10;
        r.Ws = r.N / (s * r.N / r.F + 1 - s), r.We = r.N / (e * r.N / r.F + 1 - e);
    } else {
        r.bW = true;
        r.Ws = s, r.We = e;
        // The raised Ws keeps a start of 0 from being a divisor below. With s = 0 and e = 320, Ws
        // is 10, N is 1, F is 320 and zs comes to about 0.903.
        if (s < e / 32) r.N = 1, r.F = e, r.Ws = e / 32;
        else if (e > 32) r.N = e / 32, r.F = e;
        else r.N = 1, r.F = e;
        const PDEV* ppdev = pctx->ppdev;
        // Each override replaces both N and F, so the last one that applies wins; a nonzero
        // dwWShift beats the others.
        if (ppdev->flAppCompat1 & AC1_FOG_VARIANT_B) {
            if (e > 100) r.N = r.We / 200, r.F = r.We * 3;
            else r.N = r.We / 42.5, r.F = r.We * 2.4;
        }
        if (ppdev->flAppCompat2 & AC2_FOG_VARIANT) r.N = r.Ws / 2.6, r.F = r.We * 2;
        if (e == 9.0 && s == 1.0) r.N = 0.1, r.F = 20;
        if (pctx->dwWShift) r.N = Wn, r.F = Wf;
        r.zs = (1 - r.N / r.Ws) / (1 - r.N / r.F);
        r.ze = (1 - r.N / r.We) / (1 - r.N / r.F);
    }
    // zs stops just short of 1 while ze may reach it, so a range wholly past the far end still has
    // a nonzero length.
    if (r.zs < 0) r.zs = 0;
    else if (r.zs >= 1) r.zs = kJustBelowOne;
    if (r.ze < 0) r.ze = 0;
    else if (r.ze > 1) r.ze = 1;
    return r;
}

// The linear tables spread [zs, ze] over the entries after the shift.
ULONG ulLinear(BYTE* T, const Range& r, bool bOverW, bool bShift) {
    ULONG k = 0;
    if (bShift) {
        // Counts the leading one bits of zs as a 16-bit fraction; each one halves the depth the
        // table covers. For zs = 0.9 the value is 0xE666, so k = 3, the table starts at 0.875 and
        // first is 6. The cap of 7 fits the three-bit field in the control word.
        ULONG v = static_cast<ULONG>(dTrunc(r.zs * 65536));
        while ((v & 0x8000) && k < 7) ++k, v <<= 1;
    }
    const double base = bOverW ? static_cast<double>(1.0f - 1.0f / static_cast<float>(1u << k)) : 1 - 1.0 / (1u << k);
    LONG first = static_cast<LONG>(dTrunc((r.zs - base) * 32 / (1 - base)));
    LONG last = static_cast<LONG>(dTrunc((r.ze - base) * 32 / (1 - base)));
    // last is clamped before first, because first is then held to last; the ramp so keeps at least
    // one entry.
    last = last < 0 ? 0 : last > 31 ? 31 : last;
    first = first < 0 ? 0 : first > last ? last : first;
    for (LONG i = 0; i < static_cast<LONG>(kEntries); ++i) {
        if (i < first) {
            T[i] = 0xFF;
            continue;
        }
        if (i > last) {
            T[i] = 0;
            continue;
        }
        double zi = base + (1 - base) * i / 32;
        // Truncation can put the first ramp entry a little before zs; raising it to zs keeps its
        // factor from passing 255.
        if (zi < r.zs) zi = r.zs;
        if (!bOverW) {
            T[i] = r.ze == r.zs ? 0 : jRound((r.ze - zi) * 255 / (r.ze - r.zs) + 0.5);
        } else {
            // Depth is not linear in W, so the entry's depth is turned into W before the ramp is
            // taken. With Ws = 10 and We = 100, W = 55 gives 128.
            const double wi = r.N / (zi * r.N / r.F + 1 - zi);
            T[i] = r.We == r.Ws ? 0 : jRound((r.We - wi) * 255 / (r.We - r.Ws) + 0.5);
        }
    }
    return k;
}

ULONG ulDepthTable(const D3DCONTEXT* pctx, BYTE* T) {
    const Range r = range(pctx);
    const double d = pctx->fFogDensity;
    const ULONG mode = pctx->dwFogTableMode;
    if (!r.bW) {
        if (mode == D3DFOG_EXP) {
            // Entry i stands for depth i / 32, so g is the exponent's step per entry: a density of
            // 1 gives 155 at entry 16.
            const double g = (pctx->ppdev->flAppCompat1 & AC1_FOG_VARIANT_A) ? d * 1000 / 32 : d / 32;
            for (ULONG i = 0; i < kEntries; ++i) T[i] = jRound(dExp(-(i * g)) * 255 + 0.5);
        } else if (mode == D3DFOG_EXP2) {
            const double g = (d / 32) * (d / 32);
            for (ULONG i = 0; i < kEntries; ++i) T[i] = jRound(dExp(-(double(i) * i * g)) * 255 + 0.5);
        } else {
            return ulLinear(T, r, false, true);
        }
        return 0;
    }
    if (mode == D3DFOG_EXP || mode == D3DFOG_EXP2) {
        for (ULONG i = 0; i < kEntries; ++i) {
            // Dividing by 31 makes the first entry fall on W = N and the last on W = F.
            const double z = i / 31.0, w = r.N / (z * r.N / r.F + 1 - z);
            T[i] = jRound(dExp(mode == D3DFOG_EXP ? -w * d : -(w * w) * (d * d)) * 255 + 0.5);
        }
        return 0;
    }
    if ((pctx->ppdev->flAppCompat1 & AC1_FOG_CONSTANT) && !(reg3d(const_cast<D3DCONTEXT*>(pctx), R_ZCTRL) & 0x20)) {
        std::memset(T, 0x60, kEntries);
        return 0;
    }
    if (pctx->ppdev->flAppCompat2 & AC2_FOG_VARIANT) {
        // The mirrored copy needs its own buffer, since reversing in place this way would
        // overwrite entries not yet read.
        BYTE R[kEntries];
        ulLinear(R, r, true, false);
        for (ULONG i = 0; i < kEntries; ++i) T[kEntries - 1 - i] = R[i];
        return 0;
    }
    return ulLinear(T, r, true, true);
}

VOID vWRangeTable(const D3DCONTEXT* pctx, BYTE* T) {
    const float s = pctx->fFogStart, e = pctx->fFogEnd, Wn = pctx->fWNear, Wf = pctx->fWFar;
    const double d = pctx->fFogDensity;
    const bool bUnused = (reg3d(const_cast<D3DCONTEXT*>(pctx), R_ZCTRL) & 0x80000000) != 0;
    const float R = (s < 1 && e < 1) ? 1.0f : static_cast<float>(1u << (pctx->dwWShift & 31));
    double fs, fe;
    if (s >= 0) {
        fs = s / R, fe = e / R;
    } else if (bUnused) {
        fs = (1 - Wn / e) / (1 - Wn / Wf), fe = (1 - Wn / s) / (1 - Wn / Wf);
    } else {
        // A negative start moves the ramp to zero and keeps its length: s = -10, e = 30 and R = 64
        // give 0 to 0.625.
        fs = 0, fe = (e - s) / R;
    }
    if (fs < 0.01 && fe < 0.01) fs = 0.1, fe = 1.0;
    if (!bUnused) {
        fs = fs < 0 ? 0 : fs >= 1 ? kJustBelowOne : fs;
        fe = fe < 0 ? 0 : fe > 1 ? 1 : fe;
    }
    const ULONG mode = pctx->dwFogTableMode;
    if (mode == D3DFOG_EXP || mode == D3DFOG_EXP2) {
        for (ULONG i = 0; i < kEntries; ++i) {
            const double t = i * static_cast<double>(R) / 32;
            T[i] = jRound(255 * dExp(mode == D3DFOG_EXP ? -t * d : -(t * d) * (t * d)) + 0.5);
        }
        return;
    }
    LONG first = static_cast<LONG>(dTrunc(fs * 32)), last = static_cast<LONG>(dTrunc(fe * 32));
    const LONG span = last - first;
    last = last < 0 ? 0 : last > 31 ? 31 : last;
    first = first < 0 ? 0 : first > last ? last : first;
    for (LONG i = 0; i < static_cast<LONG>(kEntries); ++i) {
        if (i < first) T[i] = 0xFF;
        else if (i > last) T[i] = 0;
        else if (fe == fs) T[i] = 0;
        else {
            double f = bUnused ? ((i + 0.27) / (span ? span : 1) - fs) / (fe - fs) : ((i + 0.27) / 32 - fs) / (fe - fs);
            if (!bUnused) f = f < 0 ? 0 : f > 1 ? 1 : f;
            T[i] = jRound((1 - f) * 255 + 0.5);
        }
    }
}

}  // namespace

VOID vFogTable(D3DCONTEXT* pctx, BOOL bWRange) {
    BYTE T[kEntries];
    ULONG& ctrl = reg3d(pctx, R_FOGCTRL);
    if (bWRange) {
        vWRangeTable(pctx, T);
        // This path has no shift, so the field at bits 24 to 26 is cleared along with the top two
        // bits.
        ctrl &= ~0xC7000000u;
    } else {
        const ULONG k = ulDepthTable(pctx, T);
        ctrl = (ctrl & ~0x7000000u) | ((k & 7) << 24);
    }
    std::memcpy(&reg3d(pctx, R_FOGTABLE), T, kEntries);
    PDEV* ppdev = pctx->ppdev;
    // Eleven dwords are the wait, the load header and nine registers: eight of table and the
    // control word. On failure the register image already holds the new values, though nothing has
    // been sent.
    if (!vFifoReserve(ppdev, 11)) return;
    vFifoWriteDword(ppdev->pulFifo, 0, CMD_WAIT_3D);
    vFifoWriteDword(ppdev->pulFifo, 0, CMD_LOAD(R_FOGTABLE, 9));
    for (ULONG r = R_FOGTABLE; r <= R_FOGCTRL; ++r) vFifoWriteDword(ppdev->pulFifo, 0, reg3d(pctx, r));
}
