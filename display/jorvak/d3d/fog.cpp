// The 64-entry fog table of the 3D engine, indexed by depth, in depth or in w.
#include "jorvak/d3d/d3d.h"
#include "jorvak/fifo/fifo.h"

namespace {

constexpr ULONG kFogTableRegisters = 0x96100020;
constexpr double kDepthBelowOne = 0.9999989867210388;
enum { FOG_NONE, FOG_EXP, FOG_EXP2, FOG_LINEAR };

// e^x without the C library, which a display driver cannot import: e^x = 2^n e^r, r in [0, ln 2).
double dExp(double x) {
    constexpr double kLn2 = 0.6931471805599453;
    if (!(x >= -700.0)) return 0.0;  // NaN too
    if (x > 700.0) x = 700.0;
    LONG n = static_cast<LONG>(x / kLn2);
    if (n * kLn2 > x) --n;
    double r = x - n * kLn2, term = 1.0, sum = 1.0;
    for (int i = 1; i < 24; ++i) {
        term *= r / i;
        sum += term;
    }
    for (; n > 0; --n) sum *= 2.0;
    for (; n < 0; ++n) sum *= 0.5;
    return sum;
}

// Render states are the application's floats: a factor outside [0, 1] (or NaN) is held to it.
BYTE jEntry(double f) {
    if (!(f > 0.0)) return 0;
    if (f > 1.0) f = 1.0;
    return static_cast<BYTE>(static_cast<LONG>(255.0 * f + 0.5));
}
double dDepth(double z) { return !(z >= 0.0) ? 0.0 : z; }

// Leading one bits of a depth as a 16-bit fraction, at most 7.
ULONG ulShift(double z) {
    ULONG u = static_cast<ULONG>(z * 65536.0) & 0xFFFF, k = 0;
    while (k < 7 && (u & (0x8000u >> k))) ++k;
    return k;
}

}  // namespace

VOID vD3DLoadFogTable(D3DCTX* c) {
    PDEV* ppdev = c->ppdev;
    const double n = c->fWNear, f = c->fWFar, density = c->fFogDensity;
    const BOOL bInW = (ppdev->flOptions & OPT_W_FOG_TABLE) != 0;
    if (bInW && (f == 0.0 || f == n)) return;  // no depth range: the table waits for one
    auto wOf = [&](double z) { return n / (n * z / f + 1.0 - z); };
    auto zOf = [&](double w) { return (1.0 - n / w) / (1.0 - n / f); };
    double zStart = c->fFogStart, zEnd = c->fFogEnd, wStart, wEnd;
    if (ppdev->flOptions & OPT_W_FOG_START) {
        wStart = zStart;
        wEnd = zEnd;
        zStart = zOf(wStart);
        zEnd = zOf(wEnd);
    } else {
        wStart = wOf(zStart);
        wEnd = wOf(zEnd);
    }
    zStart = dDepth(zStart);
    if (zStart >= 1.0) zStart = kDepthBelowOne;
    zEnd = dDepth(zEnd);
    if (zEnd > 1.0) zEnd = 1.0;

    BYTE aj[64];
    ULONG k = 0;
    if (c->ulFogTableMode == FOG_LINEAR) {
        k = ulShift(zStart);
        const double span = 1.0 / (1u << k), base = 1.0 - span;
        LONG iEnd = static_cast<LONG>((zEnd - base) * 64.0 / span);
        LONG iStart = static_cast<LONG>((zStart - base) * 64.0 / span);
        if (iEnd > 63) iEnd = 63;
        if (iStart > iEnd) iStart = iEnd;
        for (LONG i = 0; i < 64; ++i) {
            double z = base + i * span / 64.0, zc = z < zStart ? zStart : z;
            double v;
            if (i < iStart)
                v = 1.0;
            else if (i > iEnd)
                v = 0.0;
            else if (bInW)
                v = wEnd == wStart ? 0.0 : (wEnd - wOf(zc)) / (wEnd - wStart);
            else
                v = zEnd == zStart ? 0.0 : (zEnd - zc) / (zEnd - zStart);
            aj[i] = i < iStart ? 0xFF : jEntry(v);
        }
    } else {
        // The square of EXP2 takes the density in: e^-(density d)^2.
        for (ULONG i = 0; i < 64; ++i) {
            double x = density * (bInW ? wOf(i / 63.0) : i / 64.0);
            aj[i] = jEntry(dExp(c->ulFogTableMode == FOG_EXP2 ? -x * x : -x));
        }
    }
    c->ulFogShift = k;
    vFifoReserve(ppdev, 18);
    vFifoWrite(ppdev, 0xC0010000);
    vFifoWrite(ppdev, kFogTableRegisters);
    for (ULONG i = 0; i < 64; i += 4)
        vFifoWrite(ppdev, ULONG(aj[i]) | ULONG(aj[i + 1]) << 8 | ULONG(aj[i + 2]) << 16 | ULONG(aj[i + 3]) << 24);
    c->flDirty = (c->flDirty | DIRTY_FOG) & ~DIRTY_FOGTABLE;
}
