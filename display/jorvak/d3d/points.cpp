// Points, lines and wireframe triangles: the engine draws triangles only, so a point becomes a quad
// around it and a line a quad one pixel wide along it.
#include <bit>
#include <cmath>
#include <cstring>

#include "jorvak/d3d/prim.h"
#include "jorvak/fifo/fifo.h"

namespace {

// Turns a point or a line into four engine-format vertices and hands them to the packet writers of
// prim.cpp. The plain functions convert their input through pVertexOut; the TL ones take vertices
// that already have that form. Triangle edges are drawn as up to three separate lines chosen by
// the edge bits, after fog has been switched off where flat shading asks for it. With flat shading
// the colours of the first vertex replace the others' before anything is sent.
constexpr ULONG kFlat = 1;
constexpr FLOAT kMaxPointSize = 64.0f;

ULONG ulF(FLOAT f) { return std::bit_cast<ULONG>(f); }
FLOAT fF(ULONG ul) { return std::bit_cast<FLOAT>(ul); }

// Four copies of a converted vertex moved to the corners (x +- h, y +- h).
VOID vPointQuad(D3DCTX* pCtx, const ULONG* pulV, FLOAT h, BOOL bSized, BOOL bTL) {
    static const FLOAT kCorner[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    // 0x3F800000 is 1.0f. The rows follow kCorner, so the corner at (x + h, y + h) gets texture
    // coordinates (1, 1) and the opposite one (0, 0).
    static const ULONG kSprite[4][2] = {{0x3F800000, 0x3F800000}, {0, 0x3F800000}, {0, 0}, {0x3F800000, 0}};
    ULONG aul[4 * VERTEX_DWORDS];
    FLOAT x = fF(pulV[0]), y = fF(pulV[1]);
    for (ULONG i = 0; i < 4; ++i) {
        ULONG* q = aul + i * VERTEX_DWORDS;
        std::memcpy(q, pulV, VERTEX_DWORDS * 4);
        q[0] = ulF(x + kCorner[i][0] * h);
        q[1] = ulF(y + kCorner[i][1] * h);
        if (pCtx->bPointSprite) {
            q[6] = kSprite[i][0];
            q[7] = kSprite[i][1];
        }
    }
    // Only one-pixel points take the cull test; sized points and sprites are drawn whatever the
    // cull mode.
    vQuadOut(pCtx, aul, bTL, !bSized);
}

// An offset of 0 means the vertex carries no size, since x sits at offset 0.
BOOL bSizedPoints(const D3DCTX* pCtx, const VERTEXLAYOUT* pLayout) {
    return pCtx->bPointSprite || pLayout->offPointSize || pCtx->fPointSize != 1.0f;
}

// Half the size, because the quad reaches that far to each side: size 100 with a context maximum
// of 256 is cut to 64 and gives 32. The upper limit is applied last, so it wins over a larger
// minimum.
FLOAT fHalfSize(const D3DCTX* pCtx, const BYTE* pj, const VERTEXLAYOUT* pLayout) {
    FLOAT s = pLayout->offPointSize ? fVertex(pj, pLayout->offPointSize) : pCtx->fPointSize;
    FLOAT fMax = pCtx->fPointSizeMax < kMaxPointSize ? pCtx->fPointSizeMax : kMaxPointSize;
    if (s < pCtx->fPointSizeMin) s = pCtx->fPointSizeMin;
    if (s > fMax) s = fMax;
    return s / 2;
}

VOID vFlatColours(ULONG* pulTo, const ULONG* pulFrom) {
    pulTo[4] = pulFrom[4];
    pulTo[5] = pulFrom[5];
}

// The quad (A, B, B, A) one pixel wide across the line's minor axis.
VOID vLineQuad(ULONG* aul, const ULONG* pulA, const ULONG* pulB, BOOL bXMajor) {
    static const FLOAT kOffset[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    const ULONG* apul[4] = {pulA, pulB, pulB, pulA};
    for (ULONG i = 0; i < 4; ++i) {
        ULONG* q = aul + i * VERTEX_DWORDS;
        std::memcpy(q, apul[i], VERTEX_DWORDS * 4);
        // An x-major line is widened in y: (0, 0) to (10, 2) gives (0, -0.5), (10, 1.5), (10,
        // 2.5), (0, 0.5). Equal extents count as y-major.
        ULONG axis = bXMajor ? 1 : 0;
        q[axis] = ulF(fF(q[axis]) + kOffset[i]);
    }
}

}  // namespace

VOID vDrawPoint(D3DCTX* pCtx, const BYTE* pj, const VERTEXLAYOUT* pLayout, const BYTE* pjFirst) {
    ULONG v[VERTEX_DWORDS], first[VERTEX_DWORDS];
    pVertexOut(pCtx, pj, pLayout, v);
    if (pCtx->ulShadeMode == kFlat) {
        pVertexOut(pCtx, pjFirst, pLayout, first);
        vFlatColours(v, first);
    }
    BOOL bSized = bSizedPoints(pCtx, pLayout);
    vPointQuad(pCtx, v, bSized ? fHalfSize(pCtx, pj, pLayout) : 0.5f, bSized, FALSE);
}

VOID vDrawPointTL(D3DCTX* pCtx, const BYTE* pj, const BYTE* pjFirst) {
    ULONG v[VERTEX_DWORDS];
    std::memcpy(v, pj, sizeof v);
    if (pCtx->ulShadeMode == kFlat) vFlatColours(v, reinterpret_cast<const ULONG*>(pjFirst));
    BOOL bSized = bSizedPoints(pCtx, &g_TLLayout);
    vPointQuad(pCtx, v, bSized ? fHalfSize(pCtx, pj, &g_TLLayout) : 0.5f, bSized, TRUE);
}

VOID vDrawLine(D3DCTX* pCtx, const BYTE* pjA, const BYTE* pjB, const VERTEXLAYOUT* pLayout) {
    ULONG a[VERTEX_DWORDS], b[VERTEX_DWORDS];
    pVertexOut(pCtx, pjA, pLayout, a);
    pVertexOut(pCtx, pjB, pLayout, b);
    if (pCtx->ulShadeMode == kFlat) vFlatColours(b, a);
    FLOAT dx = fF(b[0]) - fF(a[0]), dy = fF(b[1]) - fF(a[1]);
    ULONG* e = b;
    // e becomes the right-hand end, or the one with the larger y on a vertical line, so both
    // drawing directions lengthen the same end. dy is then measured towards e.
    if (dx < 0 || (dx == 0 && dy < 0)) {
        e = a;
        dy = -dy;
    }
    FLOAT ax = std::fabs(dx), ay = std::fabs(dy);
    FLOAT xE = fF(e[0]), yE = fF(e[1]);
    if (dx == 0 && dy != 0) {
        yE += 0.5f;
    } else if (ax != 0 || ay != 0) {
        // That end moves half a pixel along the major axis and keeps the slope: (0, 0) to (10, 4)
        // ends at (10.5, 4.2). The divisor cannot be zero, as a line of no length has been
        // excluded above.
        if (ay <= ax) {
            xE += 0.5f;
            yE += 0.5f * dy / ax;
        } else {
            xE += 0.5f * ax / ay;
            yE += dy > 0 ? 0.5f : -0.5f;
        }
    }
    e[0] = ulF(xE);
    e[1] = ulF(yE);
    ULONG aul[4 * VERTEX_DWORDS];
    vLineQuad(aul, a, b, ax > ay);
    vQuadOut(pCtx, aul, FALSE, FALSE);
}

VOID vDrawLineTL(D3DCTX* pCtx, const BYTE* pjA, const BYTE* pjB) {
    const auto* a = reinterpret_cast<const ULONG*>(pjA);
    const auto* b = reinterpret_cast<const ULONG*>(pjB);
    FLOAT ax = std::fabs(fF(b[0]) - fF(a[0])), ay = std::fabs(fF(b[1]) - fF(a[1]));
    ULONG aul[4 * VERTEX_DWORDS];
    vLineQuad(aul, a, b, ax > ay);
    // The input is const, so the flat colours go into the quad's copies; vertex 0 is already a
    // copy of A.
    if (pCtx->ulShadeMode == kFlat)
        for (ULONG i = 1; i < 4; ++i) vFlatColours(aul + i * VERTEX_DWORDS, a);
    const BYTE* q = reinterpret_cast<const BYTE*>(aul);
    const ULONG cj = VERTEX_DWORDS * 4;
    vTriangleTLOut(pCtx, q, q + cj, q + 2 * cj);
    vTriangleTLOut(pCtx, q, q + 2 * cj, q + 3 * cj);
}

namespace {

// Flat wireframe is drawn without fog until the next state write.
VOID vFogOffForFlatWire(D3DCTX* pCtx) {
    // CTXF_FOG itself stays set, so this runs again for each flat triangle while fog is enabled.
    if (pCtx->ulShadeMode != kFlat || !(pCtx->flState & CTXF_FOG)) return;
    PDEV* ppdev = pCtx->ppdev;
    vFifoReserve(ppdev, 3);
    vFifoWrite(ppdev, 0xC0010000);
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(1, 0x30));
    vFifoWrite(ppdev, pCtx->aulDrawRegs[0] & ~0x30000000u);
    pCtx->flDirty |= DIRTY_FOG;
    // The context's copy of the register must agree with what was just sent.
    pCtx->aulDrawRegs[0] &= ~0x30000000u;
}

}  // namespace

VOID vDrawTriangleEdges(D3DCTX* pCtx, const BYTE* p0, const BYTE* p1, const BYTE* p2, ULONG fl,
                        const VERTEXLAYOUT* pLayout) {
    vFogOffForFlatWire(pCtx);
    if (fl & 0x100) vDrawLine(pCtx, p0, p1, pLayout);
    if (fl & 0x200) vDrawLine(pCtx, p1, p2, pLayout);
    // The order of the ends matters: vDrawLine takes the flat colour from its first one.
    if (fl & 0x400) vDrawLine(pCtx, p2, p0, pLayout);
}

VOID vDrawTriangleEdgesTL(D3DCTX* pCtx, const BYTE* p0, const BYTE* p1, const BYTE* p2, ULONG fl) {
    vFogOffForFlatWire(pCtx);
    if (fl & 0x100) vDrawLineTL(pCtx, p0, p1);
    if (fl & 0x200) vDrawLineTL(pCtx, p1, p2);
    if (fl & 0x400) vDrawLineTL(pCtx, p2, p0);
}
