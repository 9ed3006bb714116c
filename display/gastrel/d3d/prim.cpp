// The renderers: pre-transformed vertices into vertex packets of the 3D engine, in chunks the ring
// takes, with back faces culled here, wireframe triangles as lines and the wrap fix-up.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "gastrel/d3d/d3d.h"

namespace {

// Turns vertex data into packets for the 3D engine. Each public renderer splits its primitives by
// a batch limit, reserves a CHUNK for the worst case, writes vertices through put, and lets end
// fill in the header with the true count. Triangles first pass bCulled, coords and fix_triangle;
// which vertices form them comes from a callback such as ulD3DSeriesVertex. Format flags and dword
// count come from the context and have to agree, or packets would be misread. The device's cull
// mode is flipped while strips are drawn and restored afterwards. When the ring has no room, the
// rest of the call's primitives are dropped.
constexpr ULONG kOne = 0x3F800000;  // 1.0f

float f32(const BYTE* pj) {
    float f;
    std::memcpy(&f, pj, 4);
    return f;
}

ULONG bits(float f) {
    ULONG ul;
    std::memcpy(&ul, &f, 4);
    return ul;
}

// What one emitted vertex carries beside its input: coordinates after the fix-ups.
struct EMIT {
    // First index is the stage, second u or v.
    float uv[2][2];
    ULONG rhw;   // the reciprocal W written (kOne when not perspective)
    // Float bits of a set's third coordinate, replaced by a projection factor in fix_triangle.
    ULONG extra;
};

// The index is widened before the multiplication, so the product is computed in size_t.
const BYTE* vertex(const D3DPRIMSRC* pSrc, ULONG i) { return pSrc->pjVertices + static_cast<size_t>(i) * pSrc->cjStride; }

// The coordinate pairs of a vertex as the stages read them.
EMIT coords(const D3DCONTEXTDATA* pCtx, const BYTE* pj, ULONG ulPerspective) {
    const D3DDEVICEDATA* pDev = pCtx->pDevice;
    EMIT e{};
    const BOOL bSets = (pCtx->ulFvf >> 8) & 0xF;
    for (ULONG s = 0; s < 2; ++s)
        if (bSets) e.uv[s][0] = f32(pj + 4 * pDev->aulTexCoordOffset[s]), e.uv[s][1] = f32(pj + 4 * pDev->aulTexCoordOffset[s] + 4);
    // Reciprocal W follows the three position floats, at byte 12. It is read only if the format
    // has it and perspective is asked for.
    e.rhw = (pCtx->ulHwVtxFmt & HV_W) && ulPerspective ? bits(f32(pj + 12)) : kOne;
    // The third value of set 0, where the vertex holds one: a two-value set may end the vertex.
    const ULONG atExtra = 4 * pDev->aulTexCoordOffset[0] + 8;
    e.extra = bSets && atExtra + 4 <= pCtx->ulInVtxSize ? bits(f32(pj + atExtra)) : 0;
    return e;
}

// One hardware vertex: position, reciprocal W, colours (from `flat` when given), then the
// coordinate pairs and the extra coordinate as the format asks.
ULONG* put(const D3DCONTEXTDATA* pCtx, ULONG* pul, const BYTE* pj, const BYTE* pjFlat, const EMIT& e, ULONG ulFmt) {
    std::memcpy(pul, pj, 12);
    pul += 3;
    if (ulFmt & HV_W) *pul++ = e.rhw;
    // Walks the input layout by the vertex format while pul walks the output by ulFmt. The point
    // size is stepped over because the hardware vertex has no place for it.
    ULONG at = (pCtx->ulFvf & D3DFVF_XYZRHW) ? 16 : 12;
    if (pCtx->ulFvf & D3DFVF_PSIZE) at += 4;
    // Colours alone come from the flat vertex; position and coordinates stay those of pj.
    const BYTE* pjColour = pjFlat ? pjFlat : pj;
    if (ulFmt & HV_DIFFUSE) std::memcpy(pul++, pjColour + at, 4), at += 4;
    if (ulFmt & HV_SPECULAR) std::memcpy(pul++, pjColour + at, 4);
    if (ulFmt & HV_TEX0) std::memcpy(pul, e.uv[0], 8), pul += 2;
    if (ulFmt & HV_TEX1) std::memcpy(pul, e.uv[1], 8), pul += 2;
    if (ulFmt & HV_EXTRA) *pul++ = e.extra;
    return pul;
}

ULONG* head(ULONG* pul, ULONG ulFmt, ULONG cVertices, ULONG ulPrim, ULONG cdwVertex) {
    const ULONG n = cVertices * cdwVertex + 3;
    // The count field is the packet length less two. Three vertices of 7 dwords make n = 24, so
    // the header is 0xC0162500 and the third dword, for primitive 4, 0x00030034.
    pul[0] = 0xC0002500 + ((n - 2) << 16);
    pul[1] = ulFmt;
    pul[2] = (cVertices << 16) + 0x30 + ulPrim;
    return pul + 3;
}

// A chunk: reserved for `cMax` vertices, submitted with what was written (nothing when empty).
struct CHUNK {
    D3DDEVICEDATA* pDev;
    ULONG* pulStart;
    ULONG* pul;
    ULONG cVertices;
    // Leaves three dwords free for the header, which cannot be written until the vertex count is
    // known. On FALSE there is nothing to fill or end.
    BOOL begin(ULONG cMax, ULONG cdwVertex) {
        pulStart = pD3DPm4Reserve(3 + cMax * cdwVertex, pDev->pPm4Cursor, pDev);
        pul = pulStart ? pulStart + 3 : nullptr;
        cVertices = 0;
        return pulStart != nullptr;
    }
    // Submits only the vertices present, as culling may have left fewer than were reserved. An
    // empty chunk is given up without a submit.
    void end(ULONG ulFmt, ULONG ulPrim, ULONG cdwVertex) {
        if (!pulStart) return;
        if (cVertices) {
            head(pulStart, ulFmt, cVertices, ulPrim, cdwVertex);
            vD3DPm4Submit(3 + cVertices * cdwVertex, pDev->pPm4Cursor, pDev);
        }
        pulStart = nullptr;
    }
};

// Edge flags name 32 edges at most: a fan's later edges have no bit.
BOOL bEdgeBit(ULONG flEdges, ULONG i) { return i < 32 && (flEdges >> i) & 1; }

// Tested by vD3DLines, which ignores it for immediate data, and by vD3DLineStrip. Wireframe
// triangles do not ask.
BOOL bLinesOff(const D3DCONTEXTDATA* pCtx) { return pCtx->bStage0Projected || pCtx->bStage1Projected; }

// Compares the two products of the signed area. For (0,0), (10,0), (0,10) fa is 0 and fb is 100,
// so D3DCULL_CW drops it, clockwise on a screen with y down. The negated tests also drop triangles
// of zero area in both modes.
BOOL bCulled(const D3DDEVICEDATA* pDev, const BYTE* a, const BYTE* b, const BYTE* c) {
    if (pDev->ulCullMode < D3DCULL_CW) return FALSE;
    const float x0 = f32(a), y0 = f32(a + 4), x1 = f32(b), y1 = f32(b + 4), x2 = f32(c), y2 = f32(c + 4);
    const float fa = (x2 - x0) * (y1 - y0), fb = (x1 - x0) * (y2 - y0);
    return pDev->ulCullMode == D3DCULL_CW ? !(fa > fb) : !(fa < fb);
}

// The wrap fix-up of one coordinate over a triangle's three vertices.
void wrap(float& p0, float& p1, float& p2) {
    // Two distances above one half share the vertex that lies across the seam, and that side is
    // moved by 1. For 0.9, 0.95 and 0.1 the last is the odd one and becomes 1.1, so the texture
    // runs the short way round.
    const float e02 = std::fabs(p2 - p0), e21 = std::fabs(p1 - p2), e10 = std::fabs(p0 - p1);
    if (e02 > 0.5f && e21 > 0.5f) {
        if (p2 < p1) p2 += 1.0f;
        else p0 += 1.0f, p1 += 1.0f;
    } else if (e02 > 0.5f && e10 > 0.5f) {
        if (p0 < p2) p0 += 1.0f;
        else p2 += 1.0f, p1 += 1.0f;
    } else if (e21 > 0.5f && e10 > 0.5f) {
        if (p1 < p0) p1 += 1.0f;
        else p0 += 1.0f, p2 += 1.0f;
    }
    // A triangle lying wholly on the seam is brought back to 0.
    if (p0 == 1.0f && p1 == 1.0f && p2 == 1.0f) p0 = p1 = p2 = 0.0f;
}

// The order matters: wrap on raw coordinates, copy a shared set to stage 1, then scale for
// projection. Copying after the scaling would hand stage 1 values already multiplied.
void fix_triangle(const D3DCONTEXTDATA* pCtx, EMIT* e, BOOL bAffine) {
    const D3DDEVICEDATA* pDev = pCtx->pDevice;
    const BOOL bSame = pDev->aulTexCoordOffset[0] == pDev->aulTexCoordOffset[1];
    for (ULONG s = 0; s < 2; ++s) {
        // Stage 1 needs no wrapping of its own here, because its pair is either copied from stage
        // 0 below or made from the duplicated set.
        if (s == 1 && (bSame || pDev->bDupTexCoord)) break;
        if (!(pCtx->ulHwVtxFmt & (s ? HV_TEX1 : HV_TEX0))) continue;
        if (pCtx->ulWrapUMask & (1u << s)) wrap(e[0].uv[s][0], e[1].uv[s][0], e[2].uv[s][0]);
        if (pCtx->ulWrapVMask & (1u << s)) wrap(e[0].uv[s][1], e[1].uv[s][1], e[2].uv[s][1]);
    }
    if (bSame && !pDev->bDupTexCoord)
        for (ULONG i = 0; i < 3; ++i) std::memcpy(e[i].uv[1], e[i].uv[0], 8);
    if (bAffine) return;
    for (ULONG i = 0; i < 3; ++i) {
        float r;
        std::memcpy(&r, &e[i].rhw, 4);
        const float q0 = f32(reinterpret_cast<const BYTE*>(&e[i].extra));
        const BOOL P1 = pCtx->bStage1Projected && pCtx->bTexSet1Wide, P0 = pCtx->bStage0Projected && pCtx->bTexSet0Wide;
        // A projected stage needs a set with the third value. Stage 1 scales both pairs by the
        // reciprocal W and leaves its own divisor in extra.
        if (P1) {
            for (auto& uv : e[i].uv) uv[0] *= r, uv[1] *= r;
            e[i].extra = bits(q0 * r);
        }
        if (P0) {
            // Skipped when stage 1 has already scaled both pairs, or this one would be multiplied
            // twice.
            if (!P1) e[i].uv[0][0] *= r, e[i].uv[0][1] *= r;
            // Pair and divisor carry the same factor, so it cancels: with r 0.5, q 2 and u 0.4 the
            // vertex gets u 0.2 and W 1.0, still u / q.
            e[i].rhw = bits(q0 * r);
            if (!P1 && (pCtx->ulHwVtxFmt & HV_EXTRA)) e[i].extra = bits(r * r);
        }
    }
    // Affine triangles have returned above and keep the duplicated values in the second pair; the
    // others send zeros.
    if (pDev->bDupTexCoord)
        for (ULONG i = 0; i < 3; ++i) e[i].uv[1][0] = e[i].uv[1][1] = 0.0f;
}

// Writes the triangle (a, b, c) as emitted; FALSE when culled.
BOOL triangle(const D3DPRIMSRC* pSrc, CHUNK& ch, const BYTE* a, const BYTE* b, const BYTE* c) {
    D3DCONTEXTDATA* pCtx = pSrc->pCtx;
    // Tested before anything is written, so a culled triangle uses none of the chunk's room.
    if (bCulled(pCtx->pDevice, a, b, c)) return FALSE;
    const BYTE* v[3] = {a, b, c};
    EMIT e[3];
    // Affine drawing passes 0, which makes coords write a reciprocal W of 1.0.
    for (ULONG i = 0; i < 3; ++i) e[i] = coords(pCtx, v[i], pSrc->bAffine ? 0 : pSrc->ulPerspective);
    fix_triangle(pCtx, e, pSrc->bAffine);
    for (ULONG i = 0; i < 3; ++i) ch.pul = put(pCtx, ch.pul, v[i], nullptr, e[i], pCtx->ulHwVtxFmt);
    // end builds the header from this count, so it has to follow what put wrote.
    ch.cVertices += 3;
    return TRUE;
}

// One line of a wireframe triangle or line list, two vertices.
void line(const D3DPRIMSRC* pSrc, CHUNK& ch, const BYTE* pjFlat, const BYTE* a, const BYTE* b) {
    ch.pul = pD3DEmitLinePair(pSrc->pCtx->pDevice, ch.pul, pjFlat, a, b, pSrc->pCtx->ulHwVtxFmt, 0, pSrc->ulPerspective, pSrc->pCtx);
    ch.cVertices += 2;
}

// Under flat shading the given vertex supplies the colours of the whole primitive; nullptr lets
// each vertex keep its own.
const BYTE* flat_of(const D3DCONTEXTDATA* pCtx, const BYTE* pj) {
    return pCtx->aulRenderState[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? pj : nullptr;
}

// Bits 0x100, 0x200 and 0x400 stand for the edges ab, bc and ca, the same layout that
// ulD3DAllEdges returns.
void wire_triangle(const D3DPRIMSRC* pSrc, CHUNK& ch, const BYTE* a, const BYTE* b, const BYTE* c, ULONG flEdges, const BYTE* pjFlat) {
    if (flEdges & 0x100) line(pSrc, ch, pjFlat, a, b);
    if (flEdges & 0x200) line(pSrc, ch, pjFlat, b, c);
    if (flEdges & 0x400) line(pSrc, ch, pjFlat, c, a);
}

}  // namespace

// Writes two vertices and returns the position after them; the caller counts them. Coordinates go
// out as coords gives them, without the wrap and projection steps of fix_triangle.
ULONG* pD3DEmitLinePair(D3DDEVICEDATA*, ULONG* pul, const BYTE* pjFlat, const BYTE* pjA, const BYTE* pjB, ULONG ulFmt, ULONG,
                        ULONG ulPerspective, D3DCONTEXTDATA* pCtx) {
    BYTE ajA[64];
    const BYTE* a = pjA;
    // A line shorter than half a pixel both ways still covers pixels: its first end moves 2 in x.
    if (std::fabs(f32(pjA) - f32(pjB)) <= 0.5f && std::fabs(f32(pjA + 4) - f32(pjB + 4)) <= 0.5f && pCtx->ulInVtxSize <= sizeof ajA) {
        // The shift is made on a copy because the input vertices belong to the caller. A vertex
        // larger than the buffer is drawn unmoved.
        std::memcpy(ajA, pjA, pCtx->ulInVtxSize);
        const float x = f32(pjA) + 2.0f;
        std::memcpy(ajA, &x, 4);
        a = ajA;
        if (pjFlat == pjA) pjFlat = ajA;
    }
    for (const BYTE* v : {a, pjB}) pul = put(pCtx, pul, v, pjFlat, coords(pCtx, v, ulPerspective), ulFmt);
    return pul;
}

namespace {
// A point list, each vertex copied raw; sprites of one pixel sample the texture's centre.
void point_list(const D3DPRIMSRC* pSrc, ULONG iFirst, ULONG cPoints, BOOL bCentre) {
    D3DCONTEXTDATA* pCtx = pSrc->pCtx;
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    const ULONG cdw = pCtx->ulHwVtxDwords, ulLimit = pDev->aulBatchLimit[BL_POINTS];
    // 250 points with a limit of 100 go out as 100, 100 and 50. The limit must not be zero, or
    // done would never advance.
    for (ULONG done = 0; done < cPoints;) {
        const ULONG c = cPoints - done < ulLimit ? cPoints - done : ulLimit;
        CHUNK ch = {pDev, nullptr, nullptr, 0};
        if (!ch.begin(c, cdw)) return;
        for (ULONG i = 0; i < c; ++i, ++ch.cVertices) {
            const BYTE* v = vertex(pSrc, iFirst + done + i);
            EMIT e = coords(pCtx, v, 1);
            if (bCentre)
                for (auto& uv : e.uv) uv[0] = uv[1] = 0.5f;
            ch.pul = put(pCtx, ch.pul, v, nullptr, e, pCtx->ulHwVtxFmt);
        }
        ch.end(pCtx->ulHwVtxFmt, 1, cdw);
        done += c;
    }
}
}  // namespace

VOID vD3DPoints(const D3DPRIMSRC* pSrc, ULONG iFirst, ULONG cPoints) { point_list(pSrc, iFirst, cPoints, FALSE); }

VOID vD3DLines(const D3DPRIMSRC* pSrc, const WORD* pwIndex, ULONG cLines, ULONG iBase) {
    D3DCONTEXTDATA* pCtx = pSrc->pCtx;
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    // Projected stages suppress lines except for immediate vertices.
    if (bLinesOff(pCtx) && !pSrc->bImmediate) return;
    const ULONG cdw = pCtx->ulHwVtxDwords, ulLimit = pDev->aulBatchLimit[BL_LINES];
    for (ULONG done = 0; done < cLines;) {
        const ULONG c = cLines - done < ulLimit ? cLines - done : ulLimit;
        CHUNK ch = {pDev, nullptr, nullptr, 0};
        if (!ch.begin(2 * c, cdw)) return;
        for (ULONG k = done; k < done + c; ++k) {
            WORD w[2];
            // The copy allows for an index pointer that is not aligned. Without indices the
            // vertices are taken in pairs from iBase on.
            if (pwIndex) std::memcpy(w, pwIndex + 2 * k, 4);
            const ULONG i0 = pwIndex ? iBase + w[0] : iBase + 2 * k, i1 = pwIndex ? iBase + w[1] : iBase + 2 * k + 1;
            const BYTE* a = vertex(pSrc, i0);
            line(pSrc, ch, flat_of(pCtx, a), a, vertex(pSrc, i1));
        }
        ch.end(pCtx->ulHwVtxFmt, 2, cdw);
        done += c;
    }
}

VOID vD3DLineStrip(const D3DPRIMSRC* pSrc, const WORD* pwIndex, ULONG cLines, ULONG iBase) {
    D3DCONTEXTDATA* pCtx = pSrc->pCtx;
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    if (bLinesOff(pCtx)) return;
    const ULONG cdw = pCtx->ulHwVtxDwords, ulLimit = pDev->aulBatchLimit[BL_STRIP];
    for (ULONG done = 0; done < cLines;) {
        const ULONG c = cLines - done < ulLimit ? cLines - done : ulLimit;
        CHUNK ch = {pDev, nullptr, nullptr, 0};
        // A strip of c lines needs one vertex more than lines. Ten lines with a limit of 4 make
        // chunks of 5, 5 and 3 vertices, with vertices 4 and 8 sent twice.
        if (!ch.begin(c + 1, cdw)) return;
        // Each chunk starts again at the vertex the last one ended on.
        for (ULONG k = done; k <= done + c; ++k, ++ch.cVertices) {
            WORD w = 0;
            if (pwIndex) std::memcpy(&w, pwIndex + k, 2);
            const BYTE* v = vertex(pSrc, pwIndex ? iBase + w : iBase + k);
            // Strip vertices keep their own colours and skip the short-line fix of
            // pD3DEmitLinePair.
            ch.pul = put(pCtx, ch.pul, v, nullptr, coords(pCtx, v, pSrc->ulPerspective), pCtx->ulHwVtxFmt);
        }
        ch.end(pCtx->ulHwVtxFmt, 3, cdw);
        done += c;
    }
}

// Triangles in packets the ring can hold: `emit(ch, k)` writes triangle k; `ulPrim` names a solid
// packet's primitive (wireframe packets are lines).
template <class Emit>
void vTriangleChunks(const D3DPRIMSRC* pSrc, ULONG cTris, ULONG ulPrim, Emit emit) {
    D3DCONTEXTDATA* pCtx = pSrc->pCtx;
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    const BOOL bWire = pCtx->aulRenderState[D3DRS_FILLMODE] == D3DFILL_WIREFRAME;
    const ULONG cdw = pCtx->ulHwVtxDwords;
    const ULONG ulLimit = bWire ? pDev->aulBatchLimit[BL_WIRE] : pDev->aulBatchLimit[BL_SOLID];
    for (ULONG done = 0; done < cTris;) {
        const ULONG c = cTris - done < ulLimit ? cTris - done : ulLimit;
        CHUNK ch = {pDev, nullptr, nullptr, 0};
        // A wireframe triangle may need three lines of two vertices, a solid one three vertices.
        // Culling and hidden edges only lower that.
        if (!ch.begin(bWire ? 6 * c : 3 * c, cdw)) return;
        for (ULONG k = done; k < done + c; ++k) emit(ch, k, bWire);
        ch.end(pCtx->ulHwVtxFmt, bWire ? 2 : ulPrim, cdw);
        done += c;
    }
}

// pfnVertex maps a triangle number and corner to a vertex number, so one loop serves lists, strips
// and fans. pfnEdges is called for wireframe alone, and a primitive code of 0 means 4.
VOID vD3DTriangles(const D3DPRIMSRC* pSrc, ULONG cTris, PFN_TRIVERTEX pfnVertex, PVOID pv, PFN_TRIVERTEX pfnEdges,
                   ULONG ulPrimCode, BOOL bStrip) {
    D3DCONTEXTDATA* pCtx = pSrc->pCtx;
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    vTriangleChunks(pSrc, cTris, ulPrimCode ? ulPrimCode : 4, [&](CHUNK& ch, ULONG k, BOOL bWire) {
        const BYTE* a = vertex(pSrc, pfnVertex(pv, k, 0));
        const BYTE* b = vertex(pSrc, pfnVertex(pv, k, 1));
        const BYTE* d = vertex(pSrc, pfnVertex(pv, k, 2));
        if (bWire) {
            if (!bCulled(pDev, a, b, d)) wire_triangle(pSrc, ch, a, b, d, pfnEdges(pv, k, 0), flat_of(pCtx, a));
        } else {
            triangle(pSrc, ch, a, b, d);
        }
        // An indexed strip alternates its winding: the cull mode follows.
        if (bStrip && pDev->ulCullMode >= D3DCULL_CW) pDev->ulCullMode = pDev->ulCullMode == D3DCULL_CW ? D3DCULL_CCW : D3DCULL_CW;
    });
    // Reached also when a chunk could not be reserved, so a strip cut short leaves no flipped mode
    // behind.
    if (bStrip) pDev->ulCullMode = pCtx->aulRenderState[D3DRS_CULLMODE];
}

VOID vD3DTriangleFanImm(const D3DPRIMSRC* pSrc, ULONG cTris, ULONG flEdges) {
    D3DCONTEXTDATA* pCtx = pSrc->pCtx;
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    // One packet for the whole fan: one too large for the ring is split like the others.
    const ULONG ulPrim = pCtx->aulRenderState[D3DRS_FILLMODE] == D3DFILL_POINT ? 1 : 4;
    vTriangleChunks(pSrc, cTris, ulPrim, [&](CHUNK& ch, ULONG k, BOOL bWire) {
        const BYTE* v0 = vertex(pSrc, 0);
        const BYTE* v1 = vertex(pSrc, k + 1);
        const BYTE* v2 = vertex(pSrc, k + 2);
        if (bWire) {
            // A rotated order has the same winding, so the result matches that of v0, v1, v2.
            if (bCulled(pDev, v1, v2, v0)) return;
            const BYTE* pjFlat = flat_of(pCtx, v1);
            // Draws the outline only, never the inner spokes. Two triangles use bits 0 to 3: v0 to
            // v1, the two outer edges, then the closing edge back to v0.
            if (k == 0 && (flEdges & 1)) line(pSrc, ch, pjFlat, v0, v1);
            if (bEdgeBit(flEdges, k + 1)) line(pSrc, ch, pjFlat, v1, v2);
            if (k == cTris - 1 && bEdgeBit(flEdges, k + 2)) line(pSrc, ch, pjFlat, v2, v0);
        } else if (k & 1) {
            // Odd triangles start at another corner but keep their winding, unlike the odd ones of
            // a strip.
            triangle(pSrc, ch, v1, v2, v0);
        } else {
            triangle(pSrc, ch, v0, v1, v2);
        }
    });
}

ULONG ulD3DSeriesVertex(PVOID pv, ULONG k, ULONG i) {
    const auto* p = static_cast<const D3DSERIES*>(pv);
    switch (p->kind) {
    case 0: return p->first + 3 * k + i;
    // Odd strip triangles swap their last two corners: k = 1 gives 1, 3, 2 after first. The
    // winding stays constant, so such a strip needs no cull flip.
    case 1: return p->first + k + (k & 1 ? (i == 1 ? 2 : i == 2 ? 1 : 0) : i);
    // The hub comes last, so triangle 0 of a fan is vertices 1, 2, 0.
    default: return p->first + (i == 2 ? 0 : k + 1 + i);
    }
}

ULONG ulD3DIndexVertex(PVOID pv, ULONG k, ULONG i) {
    const auto* p = static_cast<const D3DINDEXLIST*>(pv);
    // Strip corners are not swapped here, which is why vD3DTriangles has to flip the cull mode for
    // indexed strips.
    const ULONG at = p->bFan ? (i == 2 ? 0 : k + 1 + i) : k + i;
    WORD w;
    std::memcpy(&w, p->pj + 2 * at, 2);
    return p->iBase + w;
}

ULONG ulD3DAllEdges(PVOID, ULONG, ULONG) { return 0x700; }

// These are the primitive codes the renderers put in their packets: 1 for points, 2 for lines, 4
// for triangles.
ULONG ulD3DFillCode(const D3DCONTEXTDATA* pCtx) {
    const ULONG f = pCtx->aulRenderState[D3DRS_FILLMODE];
    return f == D3DFILL_POINT ? 1 : f == D3DFILL_WIREFRAME ? 2 : 4;
}

namespace {

// The state array holds such values as the raw bits of a float, so they are copied, not converted.
float state_float(const D3DCONTEXTDATA* pCtx, ULONG n) {
    float f;
    std::memcpy(&f, &pCtx->aulRenderState[n], 4);
    return f;
}

BOOL bSprites(const D3DCONTEXTDATA* pCtx) { return pCtx->aulRenderState[D3DRS_POINTSPRITEENABLE] != 0; }

// A point's size: its own when the format carries one, else POINTSIZE, within the limits.
float point_size(const D3DCONTEXTDATA* pCtx, const BYTE* pj) {
    float s = (pCtx->ulFvf & D3DFVF_PSIZE) ? f32(pj + pCtx->ulInPsizeOffset) : state_float(pCtx, D3DRS_POINTSIZE);
    const float lo = state_float(pCtx, D3DRS_POINTSIZE_MIN), hi = state_float(pCtx, D3DRS_POINTSIZE_MAX);
    if (s < lo) s = lo;
    // The maximum is applied last and wins if the two limits cross.
    if (s > hi) s = hi;
    return s;
}

// The sprite's texture range, nudged for the sizes whose edges would otherwise sample a wrong texel.
void sprite_range(const D3DCONTEXTDATA* pCtx, float s, float* t0, float* t1) {
    *t0 = 0.0f;
    *t1 = bSprites(pCtx) ? 1.0f : 0.0f;
    // Sprites of size 5 run from -0.0075 to 1.0075, and those of 3.75 from -0.02 to 1. From 8 up
    // the plain range is used.
    if ((s >= 3.7f && s < 3.8f) || (s >= 4.3f && s < 4.4f)) {
        *t0 = -0.02f;
    } else if (s < 8.0f) {
        *t0 = -0.0075f;
        *t1 += 0.0075f;
    }
}

// The square of one point as two triangles, six vertices; colours from `pjFlat` when given.
void point_quad(const D3DPRIMSRC* pSrc, CHUNK& ch, const BYTE* pj, const BYTE* pjFlat) {
    const D3DCONTEXTDATA* pCtx = pSrc->pCtx;
    BYTE aj[64];
    // The corners are written into a copy, limited to its 64 bytes, so the caller's vertex stays
    // unchanged.
    const ULONG cj = pCtx->ulInVtxSize < sizeof aj ? pCtx->ulInVtxSize : sizeof aj;
    std::memcpy(aj, pj, cj);
    // The square is centred on the point: x = 100 with size 4 spans 98 to 102.
    const float s = point_size(pCtx, pj), h = s / 2, x = f32(pj), y = f32(pj + 4);
    float t0, t1;
    sprite_range(pCtx, s, &t0, &t1);
    const EMIT own = coords(pCtx, pj, 1);
    // Plain points with their own coordinates use them at all six corners. Sprites and points
    // without coordinates get the generated range.
    const BOOL bOwnPairs = !bSprites(pCtx) && ((pCtx->ulFvf >> 8) & 0xF);
    // Both triangles have the same winding and share the diagonal from top right to bottom left.
    static constexpr BYTE kCorner[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 0}, {0, 1}};  // (right, bottom)
    for (const auto& c : kCorner) {
        const float cx = c[0] ? x + h : x - h, cy = c[1] ? y + h : y - h;
        std::memcpy(aj, &cx, 4);
        std::memcpy(aj + 4, &cy, 4);
        EMIT e = own;
        if (!bOwnPairs)
            for (auto& uv : e.uv) uv[0] = c[0] ? t1 : t0, uv[1] = c[1] ? t1 : t0;
        ch.pul = put(pCtx, ch.pul, aj, pjFlat, e, pCtx->ulHwVtxFmt);
    }
    ch.cVertices += 6;
}

}  // namespace

// The same conditions choose the solid fill in vD3DUpdateTexCoordLayout, and the two have to stay
// in step.
BOOL bD3DBigPoints(const D3DCONTEXTDATA* pCtx) {
    return (pCtx->ulFvf & D3DFVF_PSIZE) || state_float(pCtx, D3DRS_POINTSIZE) > 1.0f || bSprites(pCtx);
}

VOID vD3DBigPointList(const D3DPRIMSRC* pSrc, ULONG iFirst, ULONG cPoints) {
    D3DCONTEXTDATA* pCtx = pSrc->pCtx;
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    const ULONG cdw = pCtx->ulHwVtxDwords;
    // Only sprites of at most one pixel should arrive here by bD3DBigPoints; they go out as engine
    // points sampling 0.5, 0.5.
    if (!(pCtx->ulFvf & D3DFVF_PSIZE) && state_float(pCtx, D3DRS_POINTSIZE) <= 1.0f) {
        point_list(pSrc, iFirst, cPoints, TRUE);
        return;
    }
    // Each point is two triangles, so half the solid limit applies; the floor of 1 keeps the loop
    // advancing.
    const ULONG ulLimit = pDev->aulBatchLimit[BL_SOLID] / 2 ? pDev->aulBatchLimit[BL_SOLID] / 2 : 1;
    for (ULONG done = 0; done < cPoints;) {
        const ULONG c = cPoints - done < ulLimit ? cPoints - done : ulLimit;
        CHUNK ch = {pDev, nullptr, nullptr, 0};
        if (!ch.begin(6 * c, cdw)) return;
        for (ULONG i = 0; i < c; ++i) point_quad(pSrc, ch, vertex(pSrc, iFirst + done + i), nullptr);
        ch.end(pCtx->ulHwVtxFmt, 4, cdw);
        done += c;
    }
}

// Draws a triangle in point fill as squares at its three corners. Culling is decided on the
// triangle, before the corners grow.
VOID vD3DTrianglePoints(const D3DPRIMSRC* pSrc, ULONG cTris, PFN_TRIVERTEX pfnVertex, PVOID pv, BOOL bStrip) {
    D3DCONTEXTDATA* pCtx = pSrc->pCtx;
    D3DDEVICEDATA* pDev = pCtx->pDevice;
    const ULONG cdw = pCtx->ulHwVtxDwords;
    // Three squares of two triangles make six per input triangle, and 18 vertices in the
    // reservation below.
    const ULONG ulLimit = pDev->aulBatchLimit[BL_SOLID] / 6 ? pDev->aulBatchLimit[BL_SOLID] / 6 : 1;
    for (ULONG done = 0; done < cTris;) {
        const ULONG c = cTris - done < ulLimit ? cTris - done : ulLimit;
        CHUNK ch = {pDev, nullptr, nullptr, 0};
        // Leaves the loop instead of returning, so the cull mode is still restored at the end.
        if (!ch.begin(18 * c, cdw)) break;
        for (ULONG k = done; k < done + c; ++k) {
            const BYTE* v[3] = {vertex(pSrc, pfnVertex(pv, k, 0)), vertex(pSrc, pfnVertex(pv, k, 1)), vertex(pSrc, pfnVertex(pv, k, 2))};
            // With flat shading the three squares take the colours of the first corner.
            if (!bCulled(pDev, v[0], v[1], v[2]))
                for (const BYTE* p : v) point_quad(pSrc, ch, p, flat_of(pCtx, v[0]));
            // Culled triangles flip the mode as well, or the rest of the strip would be tested
            // with the wrong winding.
            if (bStrip && pDev->ulCullMode >= D3DCULL_CW) pDev->ulCullMode = pDev->ulCullMode == D3DCULL_CW ? D3DCULL_CCW : D3DCULL_CW;
        }
        ch.end(pCtx->ulHwVtxFmt, 4, cdw);
        done += c;
    }
    if (bStrip) pDev->ulCullMode = pCtx->aulRenderState[D3DRS_CULLMODE];
}
