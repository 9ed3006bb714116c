// Vertex packets: the conversion of a vertex into the engine's eight dwords, back-face culling, the
// triangle, strip and fan writers, the solid renderers with their batching, the second pass of
// trilinear drawing and the rasterisation tables.
#include <bit>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "jorvak/d3d/prim.h"
#include "jorvak/fifo/fifo.h"

namespace {

// Turns runs of vertices into FIFO packets. A renderer from g_apfnRender walks a PRIM triangle by
// triangle through triangle(), drops culled ones in software, and sends the rest as points, edges
// or solid packets, the last through vPacket. Solid renderers are wrapped in vWithSecondPass,
// which may draw the same PRIM again from a changed copy of the context and then restores the
// hardware state. Triangles have to be visited in order, because a fan's edge bits are consumed as
// the walk goes on.
constexpr ULONG kListEntries = 1 + 3 * VERTEX_DWORDS;
constexpr ULONG kCullNone = 1, kCullCW = 2, kCullCCW = 3;

struct OUTV {
    ULONG d[VERTEX_DWORDS];
};

FLOAT fX(const OUTV& v) { return std::bit_cast<FLOAT>(v.d[0]); }
FLOAT fY(const OUTV& v) { return std::bit_cast<FLOAT>(v.d[1]); }

// Compares the two halves of a cross product. For (0,0), (1,0), (0,1), a is 0 and b is 1, so
// kCullCW drops the triangle and kCullCCW keeps it. A triangle without area gives a == b and is
// dropped in both modes.
BOOL bCulledXY(ULONG ulCull, FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1, FLOAT x2, FLOAT y2) {
    FLOAT a = (y1 - y0) * (x2 - x0), b = (y2 - y0) * (x1 - x0);
    return ulCull == kCullCCW ? a >= b : ulCull == kCullCW ? a <= b : FALSE;
}

OUTV convert(D3DCTX* pCtx, const BYTE* pj, const PRIM& p, BOOL bTL) {
    OUTV v;
    if (bTL)
        std::memcpy(v.d, pj, sizeof v.d);
    else
        pVertexOut(pCtx, pj, p.pLayout, v.d);
    return v;
}

// The i-th triangle of a run, in drawing order (odd strip triangles as p1, p3, p2 of their window),
// with its wireframe edges.
struct TRI {
    const BYTE* v[3];
    // Bit 0x100 is the edge v[0] to v[1], 0x200 is v[1] to v[2], 0x400 is v[2] to v[0].
    ULONG flEdges;
    ULONG ai[3];  // the vertex numbers (indices for indexed runs)
};

// Vertex number k of a run, through its indices when it has them.
const BYTE* pjVertex(const PRIM& p, ULONG k) {
    // Not for record lists, whose indices lie four words apart.
    return p.pjVertices + (p.pusIndices ? p.pusIndices[k] : k) * p.pLayout->cjStride;
}

// Seven list vertices make two triangles, five strip vertices three. The test for three keeps the
// unsigned subtraction from wrapping.
ULONG cTriangles(const PRIM& p) {
    if (p.ulType == PRIM_LIST) return p.cVertices / 3;
    return p.cVertices >= 3 ? p.cVertices - 2 : 0;
}

// Takes the fan's outline edges from the low end of *pulWord: two bits for the first triangle, one
// for each middle one, two for the last, and three if it is alone. With three triangles and the
// word 10111 in binary the results are 0x300, 0x200 and 0x400. The shared inner edges are never
// set. Call it exactly once per triangle, in order.
ULONG ulFanEdges(const PRIM& p, ULONG i, ULONG* pulWord) {
    if (!p.bEdgeWord) return EDGES_ALL;
    ULONG n = cTriangles(p), w = *pulWord, fl;
    if (n == 1) {
        fl = (w & 7) << 8;
    } else if (i == 0) {
        fl = (w & 3) << 8;
        *pulWord = w >> 2;
    } else if (i + 1 < n) {
        fl = (w & 1) << 9;
        *pulWord = w >> 1;
    } else {
        fl = (w & 3) << 9;
    }
    return fl;
}

TRI triangle(const PRIM& p, ULONG i, ULONG* pulWord) {
    TRI t{};
    ULONG k[3];
    if (p.ulType == PRIM_LIST)
        k[0] = 3 * i, k[1] = 3 * i + 1, k[2] = 3 * i + 2;
    else if (p.ulType == PRIM_STRIP)
        k[0] = i, k[1] = (i & 1) ? i + 2 : i + 1, k[2] = (i & 1) ? i + 1 : i + 2;
    else
        k[0] = 0, k[1] = i + 1, k[2] = i + 2;
    t.flEdges = p.ulType == PRIM_FAN ? ulFanEdges(p, i, pulWord) : p.flEdges;
    for (ULONG j = 0; j < 3; ++j) {
        ULONG n = k[j];
        // A record is four words, three indices and the edge flags, and replaces both the
        // numbering and the flags worked out above.
        if (p.bRecords) {
            n = p.pusIndices[4 * i + j];
            t.flEdges = p.pusIndices[4 * i + 3];
        } else if (p.pusIndices) {
            n = p.pusIndices[k[j]];
        }
        t.ai[j] = n;
        t.v[j] = p.pjVertices + n * p.pLayout->cjStride;
    }
    return t;
}

VOID vPacket(D3DCTX* pCtx, ULONG ulHeader, const OUTV* pv, ULONG c, BOOL bTL) {
    PDEV* ppdev = pCtx->ppdev;
    // The list reservation is fixed at 25 entries, so a PACKET_LIST must carry exactly three
    // vertices. Other packets reserve more than the 1 + 8 * c dwords written: a TL fan of four
    // reserves 54 and writes 33.
    vFifoReserve(ppdev, ulHeader == PACKET_LIST ? kListEntries : 9 * c + (bTL ? 18 : 11));
    vFifoWrite(ppdev, ulHeader | c << 16);
    for (ULONG i = 0; i < c; ++i)
        for (ULONG d : pv[i].d) vFifoWrite(ppdev, d);
}

// Lists triangle by triangle; strips and fans batched between culled triangles, or split into
// triangles with flat shading, so that each takes its own first vertex's colour.
VOID vSolid(D3DCTX* pCtx, const PRIM& p, BOOL bTL, BOOL bCull) {
    ULONG n = cTriangles(p), ulWord = p.flEdges;
    ULONG ulCull = bCull ? pCtx->ulCullMode : kCullNone;
    if (p.ulType == PRIM_LIST || pCtx->ulShadeMode == 1) {
        for (ULONG i = 0; i < n; ++i) {
            TRI t = triangle(p, i, &ulWord);
            OUTV v[3] = {convert(pCtx, t.v[0], p, bTL), convert(pCtx, t.v[1], p, bTL), convert(pCtx, t.v[2], p, bTL)};
            // Tested before the rotation below; turning all three vertices round does not change
            // the result.
            if (bCulledXY(ulCull, fX(v[0]), fY(v[0]), fX(v[1]), fY(v[1]), fX(v[2]), fY(v[2]))) continue;
            // The flat colour is the interface's: a fan triangle's second vertex, an odd strip
            // triangle's middle one. Rotated, the winding stays.
            if (p.ulType == PRIM_FAN) v[0] = std::exchange(v[1], std::exchange(v[2], v[0]));
            else if (p.ulType == PRIM_STRIP && (i & 1)) v[0] = std::exchange(v[2], std::exchange(v[1], v[0]));
            vPacket(pCtx, PACKET_LIST, v, 3, bTL);
        }
        return;
    }
    const ULONG ulHeader = p.ulType == PRIM_STRIP ? PACKET_STRIP : PACKET_FAN;
    OUTV av[PACKET_MAX_VERTICES];
    ULONG c = 0;
    for (ULONG i = 0; i < n; ++i) {
        TRI t = triangle(p, i, &ulWord);
        OUTV v[3] = {convert(pCtx, t.v[0], p, bTL), convert(pCtx, t.v[1], p, bTL), convert(pCtx, t.v[2], p, bTL)};
        if (bCulledXY(ulCull, fX(v[0]), fY(v[0]), fX(v[1]), fY(v[1]), fX(v[2]), fY(v[2]))) {
            // The culled triangle breaks the chain of shared vertices, so what has been gathered
            // is sent and a new batch starts at the next visible triangle.
            if (c) vPacket(pCtx, ulHeader, av, c, bTL);
            c = 0;
            continue;
        }
        if (!c) {
            // A batch starts in the run's own order (an odd strip triangle as its window has it).
            const ULONG k0 = p.ulType == PRIM_FAN ? 0 : i;
            for (ULONG k : {k0, i + 1, i + 2}) av[c++] = convert(pCtx, pjVertex(p, k), p, bTL);
        } else {
            // A triangle that continues the batch adds just its newest vertex; the other two are
            // already in av.
            av[c++] = convert(pCtx, pjVertex(p, i + 2), p, bTL);
        }
        if (c == PACKET_MAX_VERTICES) {
            vPacket(pCtx, ulHeader, av, c, bTL);
            // Continued with the last two vertices, or the fan's centre and its last vertex.
            av[0] = p.ulType == PRIM_STRIP ? av[c - 2] : av[0];
            av[1] = av[c - 1];
            c = 2;
            if (i + 1 == n) c = 0;
        }
    }
    if (c >= 3) vPacket(pCtx, ulHeader, av, c, bTL);
}

// TL indexed lists: visible triangles joined into strips where they share an edge.
VOID vSolidTLIndexedListDraw(D3DCTX* pCtx, const PRIM& p) {
    // Expects four-word records: cVertices counts three per triangle, while the indices are read
    // in steps of four.
    ULONG n = p.cVertices / 3, ulWord = 0;
    const ULONG cj = p.pLayout->cjStride;
    auto vertexOf = [&](ULONG k) { return convert(pCtx, p.pjVertices + k * cj, p, TRUE); };
    OUTV av[PACKET_MAX_VERTICES];
    ULONG aiStrip[PACKET_MAX_VERTICES];
    ULONG c = 0;
    auto flush = [&] {
        if (c >= 3) vPacket(pCtx, PACKET_STRIP, av, c, TRUE);
        c = 0;
    };
    for (ULONG i = 0; i < n; ++i) {
        TRI t = triangle(p, i, &ulWord);
        if (bCulled(pCtx, t.v[0], t.v[1], t.v[2])) {
            // A culled triangle does not end the strip, since joining depends only on the strip's
            // last two vertices.
            continue;
        }
        if (pCtx->ulShadeMode == 1) {
            vTriangleTLOut(pCtx, t.v[0], t.v[1], t.v[2]);
            continue;
        }
        ULONG a = t.ai[0], b = t.ai[1], cc = t.ai[2];
        // The new triangle joins when its first two indices are the strip's last two, in either
        // order. After 0, 1, 2 the triangle (2, 1, 3) adds just vertex 3. A full strip fails this
        // test and is flushed below.
        if (c >= 3 && c < PACKET_MAX_VERTICES &&
            ((a == aiStrip[c - 2] && b == aiStrip[c - 1]) || (a == aiStrip[c - 1] && b == aiStrip[c - 2]))) {
            aiStrip[c] = cc;
            av[c++] = vertexOf(cc);
            continue;
        }
        flush();
        // Looks one record ahead to let fan-like lists join. For (0, 1, 2) followed by (0, 2, 3)
        // the strip starts as 1, 0, 2, so that its last two match and 3 can be added.
        BOOL bSwap = i + 1 < n && p.pusIndices[4 * (i + 1)] == a && p.pusIndices[4 * (i + 1) + 1] == cc;
        ULONG first[3] = {bSwap ? b : a, bSwap ? a : b, cc};
        for (ULONG k : first) {
            aiStrip[c] = k;
            av[c++] = vertexOf(k);
        }
    }
    flush();
}

// The same primitive again from a copy of the context, blended over the first at a finer mip level.
VOID vSecondPass(D3DCTX* pCtx, const PRIM& p, PFN_RENDER pfnDraw) {
    SURFHANDLE* pTex = pCtx->pTexture;
    if (!pTex || (pCtx->aulTexRegs[4] & 3) != 3 || pCtx->bForcedFilter || !pTex->bTwoPass) return;
    auto* pCopy = static_cast<D3DCTX*>(EngAllocMem(0, sizeof(D3DCTX), ALLOC_TAG));
    // Without memory the first pass simply stands alone.
    if (!pCopy) return;
    std::memcpy(pCopy, pCtx, sizeof(D3DCTX));
    // Depth was already written by the first pass, so the second one leaves it unchanged.
    if (pCopy->flState & CTXF_ZENABLE) {
        vD3DSetRenderState(pCopy, D3DRS_ZWRITEENABLE, 0);
        vD3DSetRenderState(pCopy, D3DRS_ZFUNC, 3);
    }
    vD3DSetRenderState(pCopy, D3DRS_SRCBLEND, 5);
    vD3DSetRenderState(pCopy, D3DRS_DESTBLEND, 6);
    vD3DSetRenderState(pCopy, D3DRS_ALPHABLENDENABLE, 1);
    vD3DSetRenderState(pCopy, RS_SECOND_PASS, 1);
    if (pCopy->flState & CTXF_STAGES_IN_USE) {
        // The bias is a nine-bit signed number in sixteenths. 0x1F0 becomes -16, which is -1.0,
        // and one level more gives 0.0 to encode again.
        ULONG code = pCopy->aulStageDerived[DRV_LODBIAS] & 0x1FF;
        LONG t = (code & 0x100) ? static_cast<LONG>(code) - 0x200 : static_cast<LONG>(code);
        pCopy->aulStageDerived[DRV_LODBIAS] = ulLodCode(t / 16.0f + 1.0f);
        // The derived value is stored directly, without vD3DSetRenderState, so its group is marked
        // by hand before validation.
        pCopy->flDirty |= DIRTY_TEXCTL;
    } else {
        vD3DSetRenderState(pCopy, D3DRS_MIPMAPLODBIAS, std::bit_cast<ULONG>(1.0f));
    }
    vD3DValidateState(pCopy);
    pfnDraw(pCopy, p);
    // The hardware now holds the copy's state. Its flLastWrite is read before the copy is freed
    // and becomes the original's dirty set, so that the validation below sends the original's
    // values again.
    pCtx->flDirty = pCopy->flLastWrite;
    EngFreeMem(pCopy);
    vD3DValidateState(pCtx);
}

template <BOOL bTL, BOOL bCull>
VOID vSolidDraw(D3DCTX* pCtx, const PRIM& p) {
    vSolid(pCtx, p, bTL, bCull);
}

// The renderer is a template argument, so both passes run the same culling and batching over the
// same vertices.
template <PFN_RENDER pfnDraw>
VOID vWithSecondPass(D3DCTX* pCtx, const PRIM& p) {
    pfnDraw(pCtx, p);
    vSecondPass(pCtx, p, pfnDraw);
}

// Points and wireframe of every triangle (visible ones unless told otherwise).
template <BOOL bTL, BOOL bCull, BOOL bReverse, BOOL bChooseByEdges>
VOID vPoints(D3DCTX* pCtx, const PRIM& p) {
    ULONG n = cTriangles(p), ulWord = p.flEdges;
    for (ULONG i = 0; i < n; ++i) {
        // Fetched before the cull test, so that a skipped fan triangle still uses up its edge
        // bits.
        TRI t = triangle(p, i, &ulWord);
        if (bCull && bCulled(pCtx, t.v[0], t.v[1], t.v[2])) continue;
        for (ULONG j = 0; j < 3; ++j) {
            ULONG k = bReverse ? 2 - j : j;
            // Each vertex has its own bit: 0x400 for vertex 0, 0x200 for vertex 1, 0x100 for
            // vertex 2.
            if (bChooseByEdges && !(t.flEdges & (0x400u >> k))) continue;
            if (bTL)
                vDrawPointTL(pCtx, t.v[k], t.v[0]);
            else
                vDrawPoint(pCtx, t.v[k], p.pLayout, t.v[0]);
        }
    }
}

template <BOOL bTL, BOOL bCull>
VOID vWire(D3DCTX* pCtx, const PRIM& p) {
    ULONG n = cTriangles(p), ulWord = p.flEdges;
    for (ULONG i = 0; i < n; ++i) {
        TRI t = triangle(p, i, &ulWord);
        if (bCull && bCulled(pCtx, t.v[0], t.v[1], t.v[2])) continue;
        if (bTL)
            vDrawTriangleEdgesTL(pCtx, t.v[0], t.v[1], t.v[2], t.flEdges);
        else
            vDrawTriangleEdges(pCtx, t.v[0], t.v[1], t.v[2], t.flEdges, p.pLayout);
    }
}

}  // namespace

// Describes a vertex of 32 bytes already in the engine's order, which is why the TL paths can copy
// it whole. The initialisers are positional and must follow the order of VERTEXLAYOUT's members.
const VERTEXLAYOUT g_TLLayout = {nullptr, nullptr, 12, 16, 20, {24}, 32, 24, 0};

// Works on the caller's vertices: pVertexOut passes x and y through unchanged, so testing before
// or after conversion gives the same answer.
BOOL bCulled(const D3DCTX* pCtx, const BYTE* p0, const BYTE* p1, const BYTE* p2) {
    return bCulledXY(pCtx->ulCullMode, fVertex(p0, 0), fVertex(p0, 4), fVertex(p1, 0), fVertex(p1, 4), fVertex(p2, 0),
                     fVertex(p2, 4));
}

// Fills all eight dwords of pul: x, y, z, the rhw value, diffuse, specular and one pair of texture
// coordinates.
VOID pVertexOut(D3DCTX* pCtx, const BYTE* pj, const VERTEXLAYOUT* pLayout, ULONG* pul) {
    pul[0] = ulVertex(pj, 0);
    pul[1] = ulVertex(pj, 4);
    pul[2] = ulVertex(pj, 8);
    // These two formats have fixed offsets, so the layout is not consulted; only 0x144 carries
    // texture coordinates.
    if (pCtx->ulFvf == 0x44 || pCtx->ulFvf == 0x144) {
        pul[3] = ulVertex(pj, 12);
        pul[4] = ulVertex(pj, 16);
        pul[5] = 0xFF000000;
        pul[6] = pCtx->ulFvf == 0x144 ? ulVertex(pj, 20) : 0;
        pul[7] = pCtx->ulFvf == 0x144 ? ulVertex(pj, 24) : 0;
        return;
    }
    pul[3] = pLayout->offRhw ? ulVertex(pj, pLayout->offRhw) : 0;
    // An offset of 0 means the field is absent, as x lies there. A missing diffuse colour becomes
    // opaque white.
    pul[4] = pLayout->offDiffuse ? ulVertex(pj, pLayout->offDiffuse) : 0xFFFFFFFF;
    if (pLayout->offSpecular) {
        pul[5] = ulVertex(pj, pLayout->offSpecular);
        // The top byte of specular is the vertex's own only while fog is on; otherwise it is
        // forced to 0xFF, the same value an absent specular gets.
        if (!(pCtx->flState & CTXF_FOG)) pul[5] |= 0xFF000000;
    } else {
        pul[5] = 0xFF000000;
    }
    ULONG off = pLayout->aoffTex[pCtx->ulCoordSet & 7];
    pul[6] = off ? ulVertex(pj, off) : 0;
    pul[7] = off ? ulVertex(pj, off + 4) : 0;
}

// Draws without a cull test; a caller that wants culling has to do it first.
VOID vTriangleTLOut(D3DCTX* pCtx, const BYTE* p0, const BYTE* p1, const BYTE* p2) {
    OUTV v[3];
    std::memcpy(v[0].d, p0, sizeof v[0].d);
    std::memcpy(v[1].d, p1, sizeof v[1].d);
    std::memcpy(v[2].d, p2, sizeof v[2].d);
    vPacket(pCtx, PACKET_LIST, v, 3, TRUE);
}

// pul must hold c vertices of eight dwords, one after the other.
VOID vStripOut(D3DCTX* pCtx, ULONG ulHeader, const ULONG* pul, ULONG c, BOOL bTL) {
    vPacket(pCtx, ulHeader, reinterpret_cast<const OUTV*>(pul), c, bTL);
}

VOID vFanOut(D3DCTX* pCtx, const ULONG* pul, ULONG c, BOOL bTL) { vStripOut(pCtx, PACKET_FAN, pul, c, bTL); }

// The quad of a point or a line: a four-vertex fan, culled triangle by triangle when asked.
VOID vQuadOut(D3DCTX* pCtx, const ULONG* pulQuad, BOOL bTL, BOOL bCull) {
    const auto* q = reinterpret_cast<const OUTV*>(pulQuad);
    BOOL b1 = bCull && bCulledXY(pCtx->ulCullMode, fX(q[0]), fY(q[0]), fX(q[1]), fY(q[1]), fX(q[2]), fY(q[2]));
    BOOL b2 = bCull && bCulledXY(pCtx->ulCullMode, fX(q[0]), fY(q[0]), fX(q[2]), fY(q[2]), fX(q[3]), fY(q[3]));
    if (!b1 && !b2) {
        vFanOut(pCtx, pulQuad, 4, bTL);
    } else if (!b1 || !b2) {
        // One half survives: vertices 0, 2, 3 if the first was culled, otherwise 0, 1, 2. It goes
        // out as a single list triangle; with both culled nothing is sent.
        OUTV t[3] = {q[0], b1 ? q[2] : q[1], b1 ? q[3] : q[2]};
        vPacket(pCtx, PACKET_LIST, t, 3, bTL);
    }
}

// The columns are points, wireframe and solid. The first row is for record lists, since its solid
// renderer reads four words per triangle and its points are chosen by the record's edge flags. The
// first three rows take TL vertices, the others go through pVertexOut.
const PFN_RENDER g_apfnRender[RT_GROUPS][3] = {
    {vPoints<TRUE, TRUE, FALSE, TRUE>, vWire<TRUE, TRUE>, vWithSecondPass<vSolidTLIndexedListDraw>},
    {vPoints<TRUE, TRUE, TRUE, FALSE>, vWire<TRUE, TRUE>, vWithSecondPass<vSolidDraw<TRUE, TRUE>>},
    {vPoints<TRUE, FALSE, FALSE, FALSE>, vWire<TRUE, FALSE>, vWithSecondPass<vSolidDraw<TRUE, TRUE>>},
    {vPoints<FALSE, TRUE, FALSE, FALSE>, vWire<FALSE, TRUE>, vWithSecondPass<vSolidDraw<FALSE, TRUE>>},
    {vPoints<FALSE, TRUE, FALSE, FALSE>, vWire<FALSE, TRUE>, vWithSecondPass<vSolidDraw<FALSE, TRUE>>},
    {vPoints<FALSE, TRUE, FALSE, FALSE>, vWire<FALSE, TRUE>, vWithSecondPass<vSolidDraw<FALSE, TRUE>>},
};
