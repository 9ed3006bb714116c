// The primitive renderers: software culling, then strip and fan packets of up to 255 vertices, single
// triangles where flat shading or wrapping need them, and lines, points and the point and wireframe
// fill modes as quads of two triangles.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "fenwyr/d3d/d3d.h"

namespace {

constexpr ULONG kListType = 4, kStripType = 5, kFanType = 6;
constexpr ULONG kPointCopyBytes = 128;  // a vertex copied for a quad
constexpr ULONG kFloatHalf = 0x3F000000, kFloatFan = 0x3EFAE148;

FLOAT fAt(const BYTE* pv, ULONG off) {
    FLOAT f;
    std::memcpy(&f, pv + off, 4);
    return f;
}
VOID vPut(BYTE* pv, ULONG off, FLOAT f) { std::memcpy(pv + off, &f, 4); }

// Drawn under the cull mode, in the order given.
bool bKeep(const D3DCONTEXT* pctx, const BYTE* a, const BYTE* b, const BYTE* c) {
    const FLOAT ax = fAt(a, 0), ay = fAt(a, 4);
    const FLOAT s = (fAt(b, 0) - ax) * (fAt(c, 4) - ay) - (fAt(c, 0) - ax) * (fAt(b, 4) - ay);
    switch (pctx->dwCullMode) {
    case D3DCULL_NONE: return true;
    case D3DCULL_CW: return s < 0;
    default: return s > 0;
    }
}

bool bWraps(const D3DCONTEXT* pctx) {
    for (ULONG s = 0; s < 2; ++s)
        if (bStageTextured(pctx, s) && (pctx->dwWrap[pctx->dwTexCoordIndex[s] & 7] & 3)) return true;
    return false;
}
bool bFlatOrWrap(const D3DCONTEXT* pctx) { return pctx->dwShadeMode == D3DSHADE_FLAT || bWraps(pctx); }

ULONG cWordsPerVertex(const D3DCONTEXT* pctx, const VERTEXLAYOUT* pvl) {
    return pvl->cjBeforeTex / 4 + 2 * ((bStageTextured(pctx, 0) ? 1 : 0) + (bStageTextured(pctx, 1) ? 1 : 0));
}

// One packet of up to 255 vertices.
struct Packet {
    const BYTE* apv[PKT_MAX_VERTICES];
    ULONG c = 0;
};

VOID vSendPacket(D3DCONTEXT* pctx, ULONG header, const Packet& p, const VERTEXLAYOUT* pvl, bool bFan) {
    // A packet that continues the strip before it may carry fewer than three.
    if (p.c == 0 || (p.c < 3 && !(header & PKT_CONTINUE))) return;
    PDEV* ppdev = pctx->ppdev;
    if (!vFifoReserve(ppdev, p.c * cWordsPerVertex(pctx, pvl) + 1)) return;
    vFifoWriteDword(ppdev->pulFifo, 0, header | ((p.c << 16) & 0xFF0000));
    const ULONG t0 = pvl->aulTexSet[pctx->dwTexCoordIndex[0] & 7], t1 = pvl->aulTexSet[pctx->dwTexCoordIndex[1] & 7];
    for (ULONG i = 0; i < p.c; ++i) {
        const BYTE* pv = p.apv[i];
        if (bFan && (pctx->dwStateFlags & SF_SMALL_POINT) && pvl->cjStride >= 32) {
            // The small-texture adjustment moves a coordinate of one half off the texel edge.
            BYTE* pw = const_cast<BYTE*>(pv);
            for (ULONG off : {24u, 28u}) {
                ULONG ul;
                std::memcpy(&ul, pw + off, 4);
                if (ul == kFloatHalf) std::memcpy(pw + off, &kFloatFan, 4);
            }
        }
        pctx->pfnEmitVertex(pctx, pv, pvl, t0, t1);
    }
}

// The triangles of a list, strip or fan of `c` vertices reached through `vertex(i)`.
template <typename V>
VOID vSolid(D3DCONTEXT* pctx, ULONG type, ULONG c, V vertex, const VERTEXLAYOUT* pvl) {
    if (c < 3) return;
    const ULONG fmt = PKT_DRAW | ulPacketFormat(pctx);
    if (type == kListType) {
        for (ULONG i = 0; i + 2 < c; i += 3) {
            const BYTE *a = vertex(i), *b = vertex(i + 1), *cc = vertex(i + 2);
            if (!bKeep(pctx, a, b, cc)) continue;
            if (bWraps(pctx)) vSendTriangleWrapped(pctx, a, b, cc, pvl);
            else vSendTriangle(pctx, a, b, cc, pvl);
        }
        return;
    }
    const ULONG cTriangles = c - 2;
    if (bFlatOrWrap(pctx)) {
        for (ULONG k = 0; k < cTriangles; ++k) {
            if (type == kStripType) {
                const BYTE *a = vertex(k), *b = vertex(k + 1), *cc = vertex(k + 2);
                const bool bKept = (k & 1) ? bKeep(pctx, a, cc, b) : bKeep(pctx, a, b, cc);
                if (bKept) vSendTriangleWrapped(pctx, a, b, cc, pvl);
            } else {
                const BYTE *hub = vertex(0), *b = vertex(k + 1), *cc = vertex(k + 2);
                if (bKeep(pctx, b, cc, hub)) vSendTriangleWrapped(pctx, b, cc, hub, pvl);
            }
        }
        return;
    }
    const bool bFan = type == kFanType;
    const ULONG header = fmt | (bFan ? PKT_FAN : PKT_STRIP);
    Packet p;
    for (ULONG k = 0; k < cTriangles; ++k) {
        const BYTE *a, *b, *cc;
        bool bKept;
        if (bFan) {
            a = vertex(0), b = vertex(k + 1), cc = vertex(k + 2);
            bKept = bKeep(pctx, b, cc, a);
        } else {
            a = vertex(k), b = vertex(k + 1), cc = vertex(k + 2);
            bKept = (k & 1) ? bKeep(pctx, a, cc, b) : bKeep(pctx, a, b, cc);
        }
        if (!bKept) {
            vSendPacket(pctx, header, p, pvl, bFan);
            p.c = 0;
            continue;
        }
        if (p.c == 0) {
            // The engine does not cull, so a packet may start on a triangle of either parity.
            p.apv[0] = a, p.apv[1] = b, p.apv[2] = cc, p.c = 3;
        } else {
            p.apv[p.c++] = cc;
        }
        if (p.c == PKT_MAX_VERTICES) {
            vSendPacket(pctx, header, p, pvl, bFan);
            const BYTE* last = p.apv[p.c - 1];
            const BYTE* before = p.apv[p.c - 2];
            p.c = 0;
            if (bFan) p.apv[p.c++] = a, p.apv[p.c++] = last;
            else p.apv[p.c++] = before, p.apv[p.c++] = last;
        }
    }
    vSendPacket(pctx, header, p, pvl, bFan);
}

VOID vWireTriangle(D3DCONTEXT* pctx, const BYTE* a, const BYTE* b, const BYTE* c, const VERTEXLAYOUT* pvl) {
    vDrawLine(pctx, a, b, a, pvl);
    vDrawLine(pctx, b, c, a, pvl);
    vDrawLine(pctx, c, a, a, pvl);
}

// The triangles of a list, strip or fan in D3D order, with their colour vertex first.
template <typename V, typename F>
VOID vEachTriangle(D3DCONTEXT* pctx, ULONG type, ULONG c, V vertex, F each) {
    if (c < 3) return;
    const ULONG n = type == kListType ? c / 3 : c - 2;
    for (ULONG k = 0; k < n; ++k) {
        const BYTE *a, *b, *cc;
        if (type == kListType) a = vertex(3 * k), b = vertex(3 * k + 1), cc = vertex(3 * k + 2);
        else if (type == kStripType) {
            a = vertex(k), b = vertex(k + 1), cc = vertex(k + 2);
            if (k & 1) std::swap(b, cc);
        } else a = vertex(k + 1), b = vertex(k + 2), cc = vertex(0);
        if (bKeep(pctx, a, b, cc)) each(k, a, b, cc);
    }
}

VOID vQuad(D3DCONTEXT* pctx, BYTE (*aj)[kPointCopyBytes], const VERTEXLAYOUT* pvl) {
    const ULONG cull = pctx->dwCullMode;
    pctx->dwCullMode = D3DCULL_NONE;
    const ULONG stride = pvl->cjStride;
    BYTE ajRun[4 * kPointCopyBytes];
    for (ULONG i = 0; i < 4; ++i) std::memcpy(ajRun + i * stride, aj[i], stride);
    pctx->pfnLineRun(pctx, kFanType, 4, ajRun, 0, pvl, FALSE);
    pctx->dwCullMode = cull;
}

VOID vCopyColours(BYTE* pv, const BYTE* colour, const D3DCONTEXT* pctx, const VERTEXLAYOUT* pvl) {
    if (pctx->dwShadeMode != D3DSHADE_FLAT) return;
    if (pvl->ulDiffuse) std::memcpy(pv + pvl->ulDiffuse, colour + pvl->ulDiffuse, 4);
    if (pvl->ulSpecular) std::memcpy(pv + pvl->ulSpecular, colour + pvl->ulSpecular, 4);
}

VOID vDrawPointQuad(D3DCONTEXT* pctx, const BYTE* v, const VERTEXLAYOUT* pvl, const BYTE* colour) {
    VERTEXLAYOUT vl = *pvl;
    const bool bAppend = !pvl->aulTexSet[0] && pvl->cjStride == pvl->cjBeforeTex;
    if (bAppend) vl.aulTexSet[0] = vl.cjStride, vl.cjStride += 8;
    // The sprite's coordinate pair is written inside the copy too.
    if (vl.cjStride > kPointCopyBytes || vl.aulTexSet[0] > kPointCopyBytes - 8) return;
    BYTE aj[4][kPointCopyBytes] = {};
    for (auto& c : aj) {
        std::memcpy(c, v, pvl->cjStride);
        vCopyColours(c, colour, pctx, pvl);
    }
    FLOAT size = pvl->ulPointSize ? fAt(v, pvl->ulPointSize) : pctx->fPointSize;
    const FLOAT fMax = pctx->fPointSizeMax < 64.0f ? pctx->fPointSizeMax : 64.0f;
    if (size < pctx->fPointSizeMin) size = pctx->fPointSizeMin;
    if (size > fMax) size = fMax;
    const FLOAT h = size * 0.5f, x = fAt(v, 0), y = fAt(v, 4);
    static const FLOAT kCorner[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    static const FLOAT kSprite[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    for (ULONG i = 0; i < 4; ++i) {
        vPut(aj[i], 0, x + kCorner[i][0] * h), vPut(aj[i], 4, y + kCorner[i][1] * h);
        if (pctx->dwPointSpriteEnable) vPut(aj[i], vl.aulTexSet[0], kSprite[i][0]), vPut(aj[i], vl.aulTexSet[0] + 4, kSprite[i][1]);
    }
    vQuad(pctx, aj, &vl);
}

}  // namespace

VOID vDrawLine(D3DCONTEXT* pctx, const BYTE* a, const BYTE* b, const BYTE* colour, const VERTEXLAYOUT* pvl) {
    PDEV* ppdev = pctx->ppdev;
    const ULONG fog = reg3d(pctx, R_FOGCTRL);
    if (pctx->dwShadeMode == D3DSHADE_FLAT && (pctx->dwStateFlags & SF_FOG) && (fog & 0x30000000) && vFifoReserve(ppdev, 3)) {
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_WAIT_3D);
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_LOAD(R_FOGCTRL, 1));
        vFifoWriteDword(ppdev->pulFifo, 0, fog & ~0x30000000u);
        pctx->dwRegDirty |= RD_FOGCTRL;
    }
    const ULONG stride = pvl->cjStride;
    if (stride > kPointCopyBytes) return;
    BYTE ja[kPointCopyBytes], jb[kPointCopyBytes];
    std::memcpy(ja, a, stride), std::memcpy(jb, b, stride);
    FLOAT dx = fAt(b, 0) - fAt(a, 0), dy = fAt(b, 4) - fAt(a, 4);
    BYTE* far = jb;
    if (dx < 0 || (dx == 0 && dy < 0)) far = ja, dy = -dy;
    const FLOAT adx = std::fabs(dx), ady = std::fabs(dy);
    // The far end goes half a pixel on, so that both ends are drawn.
    if (adx == 0 && ady != 0) vPut(far, 4, fAt(far, 4) + 0.5f);
    else if (adx > 0 && adx < ady) {
        vPut(far, 0, fAt(far, 0) + 0.5f * adx / ady);
        vPut(far, 4, fAt(far, 4) + (dy > 0 ? 0.5f : -0.5f));
    } else if (adx != 0) {
        vPut(far, 0, fAt(far, 0) + 0.5f);
        vPut(far, 4, fAt(far, 4) + 0.5f * dy / adx);
    }
    vCopyColours(ja, colour, pctx, pvl), vCopyColours(jb, colour, pctx, pvl);
    BYTE aj[4][kPointCopyBytes];
    std::memcpy(aj[0], ja, stride), std::memcpy(aj[1], jb, stride), std::memcpy(aj[2], jb, stride), std::memcpy(aj[3], ja, stride);
    const ULONG k = adx > ady ? 4 : 0;
    for (ULONG i = 0; i < 4; ++i) vPut(aj[i], k, fAt(aj[i], k) + (i < 2 ? -0.5f : 0.5f));
    vQuad(pctx, aj, pvl);
}

VOID vDrawPoint(D3DCONTEXT* pctx, const BYTE* v, const VERTEXLAYOUT* pvl, const BYTE* colour) {
    if (pctx->dwPointSpriteEnable || pvl->ulPointSize || pctx->fPointSize != 1.0f) {
        vDrawPointQuad(pctx, v, pvl, colour);
        return;
    }
    const ULONG stride = pvl->cjStride;
    if (stride > kPointCopyBytes) return;
    BYTE aj[4][kPointCopyBytes];
    static const FLOAT kCorner[4][2] = {{0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
    for (ULONG i = 0; i < 4; ++i) {
        std::memcpy(aj[i], v, stride);
        vCopyColours(aj[i], colour, pctx, pvl);
        vPut(aj[i], 0, fAt(v, 0) + kCorner[i][0]), vPut(aj[i], 4, fAt(v, 4) + kCorner[i][1]);
    }
    vQuad(pctx, aj, pvl);
}

// ---- group B: non-indexed lists, strips and fans

VOID vRenderTrianglesSolid(D3DCONTEXT* pctx, ULONG type, ULONG c, const BYTE* pv, ULONG, const VERTEXLAYOUT* pvl, BOOL) {
    const ULONG stride = pvl->cjStride;
    vSolid(pctx, type, c, [&](ULONG i) { return pv + i * stride; }, pvl);
}

VOID vRenderTrianglesWire(D3DCONTEXT* pctx, ULONG type, ULONG c, const BYTE* pv, ULONG fl, const VERTEXLAYOUT* pvl, BOOL bImm) {
    const ULONG stride = pvl->cjStride;
    auto vertex = [&](ULONG i) { return pv + i * stride; };
    if (!bImm) {
        vEachTriangle(pctx, type, c, vertex, [&](ULONG, const BYTE* a, const BYTE* b, const BYTE* cc) { vWireTriangle(pctx, a, b, cc, pvl); });
        return;
    }
    // An immediate fan draws only the edges its flags name.
    if (c < 3) return;
    const ULONG n = c - 2;
    for (ULONG k = 0; k < n; ++k) {
        const BYTE *hub = vertex(0), *b = vertex(k + 1), *cc = vertex(k + 2);
        if (!bKeep(pctx, b, cc, hub)) continue;
        if (k == 0) {
            if (fl & 1) vDrawLine(pctx, hub, b, b, pvl);
            fl >>= 1;
        }
        if (fl & 1) vDrawLine(pctx, b, cc, b, pvl);
        fl >>= 1;
        if (k == n - 1 && (fl & 1)) vDrawLine(pctx, cc, hub, b, pvl);
    }
}

VOID vRenderTrianglesPoint(D3DCONTEXT* pctx, ULONG type, ULONG c, const BYTE* pv, ULONG, const VERTEXLAYOUT* pvl, BOOL) {
    const ULONG stride = pvl->cjStride;
    vEachTriangle(pctx, type, c, [&](ULONG i) { return pv + i * stride; }, [&](ULONG, const BYTE* a, const BYTE* b, const BYTE* cc) {
        vDrawPoint(pctx, a, pvl, a), vDrawPoint(pctx, b, pvl, a), vDrawPoint(pctx, cc, pvl, a);
    });
}

// ---- group C: u16 indices from a vertex base

namespace {

constexpr ULONG kRhwOne = 0x3F800000, kRhwBelowOne = 0x3F7FFFFF;

// Untextured W-buffered triangles whose three rhw are exactly 1.0 get rhw just below it, in the
// vertex data itself.
VOID vRhwWorkaround(const D3DCONTEXT* pctx, const BYTE* const* apv, const VERTEXLAYOUT* pvl) {
    const ULONG fl = SF_VERTEX_W | SF_WBUFFER;
    if (bStageTextured(pctx, 0) || bStageTextured(pctx, 1) || (pctx->dwStateFlags & fl) != fl || !pctx->dwWShift ||
        !pvl->ulRhw || pctx->dwZFunc != D3DCMP_LESSEQUAL)
        return;
    for (ULONG i = 0; i < 3; ++i) {
        ULONG ul;
        std::memcpy(&ul, apv[i] + pvl->ulRhw, 4);
        if (ul != kRhwOne) return;
    }
    for (ULONG i = 0; i < 3; ++i) std::memcpy(const_cast<BYTE*>(apv[i]) + pvl->ulRhw, &kRhwBelowOne, 4);
}

// Indexed list triangles that share edges joined back into strips.
VOID vJoinStrips(D3DCONTEXT* pctx, ULONG c, const BYTE* pv, const USHORT* pi, const VERTEXLAYOUT* pvl) {
    const ULONG stride = pvl->cjStride, n = c / 3;
    ULONG header = PKT_DRAW | PKT_STRIP | ulPacketFormat(pctx);
    auto at = [&](ULONG i) { return pv + i * stride; };
    auto kept = [&](ULONG t) {
        const BYTE* apv[3] = {at(pi[3 * t]), at(pi[3 * t + 1]), at(pi[3 * t + 2])};
        vRhwWorkaround(pctx, apv, pvl);
        return bKeep(pctx, apv[0], apv[1], apv[2]);
    };
    Packet p;
    ULONG e0 = 0, e1 = 0;  // the strip's open edge
    auto send = [&] {
        vSendPacket(pctx, header, p, pvl, false);
        p.c = 0;
    };
    auto start = [&](ULONG t) {
        ULONG i0 = pi[3 * t], i1 = pi[3 * t + 1], i2 = pi[3 * t + 2];
        if (t + 1 < n && pi[3 * t + 3] == i0 && pi[3 * t + 4] == i2) std::swap(i0, i1);
        p.apv[0] = at(i0), p.apv[1] = at(i1), p.apv[2] = at(i2), p.c = 3;
        e0 = i1, e1 = i2;
    };
    ULONG t = 0;
    while (t < n && !kept(t)) ++t;
    if (t == n) return;
    if (t == n - 1) {
        vSendTriangle(pctx, at(pi[3 * t]), at(pi[3 * t + 1]), at(pi[3 * t + 2]), pvl);
        return;
    }
    start(t);
    for (++t; t < n; ++t) {
        if (!kept(t)) continue;
        const ULONG a = pi[3 * t], b = pi[3 * t + 1], cc = pi[3 * t + 2];
        if ((a == e0 && b == e1) || (a == e1 && b == e0)) {
            if (p.c == PKT_MAX_VERTICES) {
                send();
                header |= PKT_CONTINUE;
            }
            p.apv[p.c++] = at(cc);
            e0 = e1, e1 = cc;
            continue;
        }
        send();
        start(t);
    }
    send();
}

}  // namespace

VOID vRenderIndexedSolid(D3DCONTEXT* pctx, ULONG type, ULONG c, const BYTE* pv, const USHORT* pi, const VERTEXLAYOUT* pvl) {
    const ULONG stride = pvl->cjStride;
    auto vertex = [&](ULONG i) { return pv + pi[i] * stride; };
    if (type == kListType) {
        if ((pctx->ppdev->flAppCompat2 & AC2_INDEXED_SINGLE) || bFlatOrWrap(pctx)) vSolid(pctx, type, c, vertex, pvl);
        else vJoinStrips(pctx, c, pv, pi, pvl);
        return;
    }
    if (bFlatOrWrap(pctx)) {
        vSolid(pctx, type, c, vertex, pvl);
        return;
    }
    // Indexed strips and fans go triangle by triangle.
    const ULONG cw = cWordsPerVertex(pctx, pvl);
    const ULONG t0 = pvl->aulTexSet[pctx->dwTexCoordIndex[0] & 7], t1 = pvl->aulTexSet[pctx->dwTexCoordIndex[1] & 7];
    vEachTriangle(pctx, type, c, vertex, [&](ULONG, const BYTE* a, const BYTE* b, const BYTE* cc) {
        const BYTE* o[3] = {a, b, cc};
        if (type == kFanType) o[0] = cc, o[1] = a, o[2] = b;  // hub first
        if (!vFifoReserve(pctx->ppdev, 3 * cw + 1)) return;
        vFifoWriteDword(pctx->ppdev->pulFifo, 0, PKT_DRAW | 0x30000 | ulPacketFormat(pctx));
        for (const BYTE* p : o) pctx->pfnEmitVertex(pctx, p, pvl, t0, t1);
    });
}

VOID vRenderIndexedWire(D3DCONTEXT* pctx, ULONG type, ULONG c, const BYTE* pv, const USHORT* pi, const VERTEXLAYOUT* pvl) {
    const ULONG stride = pvl->cjStride;
    vEachTriangle(pctx, type, c, [&](ULONG i) { return pv + pi[i] * stride; },
                  [&](ULONG, const BYTE* a, const BYTE* b, const BYTE* cc) { vWireTriangle(pctx, a, b, cc, pvl); });
}

VOID vRenderIndexedPoint(D3DCONTEXT* pctx, ULONG type, ULONG c, const BYTE* pv, const USHORT* pi, const VERTEXLAYOUT* pvl) {
    const ULONG stride = pvl->cjStride;
    vEachTriangle(pctx, type, c, [&](ULONG i) { return pv + pi[i] * stride; }, [&](ULONG, const BYTE* a, const BYTE* b, const BYTE* cc) {
        vDrawPoint(pctx, a, pvl, a), vDrawPoint(pctx, b, pvl, a), vDrawPoint(pctx, cc, pvl, a);
    });
}

// ---- group A: INDEXEDTRIANGLELIST records {V1, V2, V3, flags}

VOID vRenderIdxListSolid(D3DCONTEXT* pctx, ULONG c, const BYTE* pv, const USHORT* prec, const VERTEXLAYOUT* pvl) {
    const ULONG stride = pvl->cjStride;
    for (ULONG i = 0; i < c; ++i, prec += 4) {
        const BYTE *a = pv + prec[0] * stride, *b = pv + prec[1] * stride, *cc = pv + prec[2] * stride;
        if (!bKeep(pctx, a, b, cc)) continue;
        if (bFlatOrWrap(pctx)) vSendTriangleWrapped(pctx, a, b, cc, pvl);
        else vSendTriangle(pctx, a, b, cc, pvl);
    }
}

VOID vRenderIdxListWire(D3DCONTEXT* pctx, ULONG c, const BYTE* pv, const USHORT* prec, const VERTEXLAYOUT* pvl) {
    const ULONG stride = pvl->cjStride;
    for (ULONG i = 0; i < c; ++i, prec += 4) {
        const BYTE *a = pv + prec[0] * stride, *b = pv + prec[1] * stride, *cc = pv + prec[2] * stride;
        if (prec[3] & 0x100) vDrawLine(pctx, a, b, a, pvl);
        if (prec[3] & 0x200) vDrawLine(pctx, b, cc, a, pvl);
        if (prec[3] & 0x400) vDrawLine(pctx, cc, a, a, pvl);
    }
}

VOID vRenderIdxListPoint(D3DCONTEXT* pctx, ULONG c, const BYTE* pv, const USHORT* prec, const VERTEXLAYOUT* pvl) {
    const ULONG stride = pvl->cjStride;
    for (ULONG i = 0; i < c; ++i, prec += 4) {
        const BYTE* a = pv + prec[0] * stride;
        for (ULONG k = 0; k < 3; ++k) vDrawPoint(pctx, pv + prec[k] * stride, pvl, a);
    }
}

// ---- the renderer of each group that the fill mode selects: 1 point, 2 wireframe, 3 solid

VOID vRenderTriangles(D3DCONTEXT* pctx, ULONG type, ULONG c, const BYTE* pv, ULONG fl, const VERTEXLAYOUT* pvl, BOOL bImm) {
    static const PFN_TRIANGLES Group[3] = {vRenderTrianglesPoint, vRenderTrianglesWire, vRenderTrianglesSolid};
    Group[(pctx->dwFillMode - 1) % 3](pctx, type, c, pv, fl, pvl, bImm);
}

VOID vRenderIndexed(D3DCONTEXT* pctx, ULONG type, ULONG c, const BYTE* pv, const USHORT* pi, const VERTEXLAYOUT* pvl) {
    typedef VOID (*PFN_INDEXED)(D3DCONTEXT*, ULONG, ULONG, const BYTE*, const USHORT*, const VERTEXLAYOUT*);
    static const PFN_INDEXED Group[3] = {vRenderIndexedPoint, vRenderIndexedWire, vRenderIndexedSolid};
    Group[(pctx->dwFillMode - 1) % 3](pctx, type, c, pv, pi, pvl);
}

VOID vRenderIdxList(D3DCONTEXT* pctx, ULONG c, const BYTE* pv, const USHORT* prec, const VERTEXLAYOUT* pvl) {
    typedef VOID (*PFN_IDXLIST)(D3DCONTEXT*, ULONG, const BYTE*, const USHORT*, const VERTEXLAYOUT*);
    static const PFN_IDXLIST Group[3] = {vRenderIdxListPoint, vRenderIdxListWire, vRenderIdxListSolid};
    Group[(pctx->dwFillMode - 1) % 3](pctx, c, pv, prec, pvl);
}
