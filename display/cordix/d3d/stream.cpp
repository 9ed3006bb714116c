// The stream commands of the newer interface: vertex shaders (FVF codes or declared), stream sources (vertex
// buffers by handle or the call's user memory), the index buffer, and the draws from stream 0, whose
// vertices are copied into immediate packets. Every vertex and index a draw names is checked against
// the buffer it comes from before anything is written.
#include <cstring>

#include "cordix/d3d/d3d.h"

namespace {

// By D3DPRIMITIVETYPE 1-6: the chip's type, the vertices of the first primitive and of each next one.
struct PrimType {
    ULONG type, first, step;
};
constexpr PrimType kPrim[7] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 2, 1}, {4, 3, 3}, {6, 3, 1}, {5, 3, 1}};

// Vertices of n primitives (64 bits: a count from the stream is any number).
ULONGLONG ullVertices(const PrimType& t, ULONG n) { return n ? ULONGLONG(n - 1) * t.step + t.first : 0; }

// Stream 0 as a draw reads it: its vertices, their stride, how many of them lie in the buffer, the
// buffer object when the chip can read them in place, and the stride that offsets in bytes count in.
struct Source {
    const BYTE* pj;
    ULONG cjStride, cVertices;
    D3DVERTEXBUFFER* pvb;
    ULONG cjOffsetStride;
};

BOOL bStreamZero(D3DCONTEXTDATA* ctx, const D3DUSERVERTICES& user, Source* s) {
    const auto& st = ctx->aStream[0];
    s->cjOffsetStride = st.cjStride;
    if (const D3DVERTEXSHADER* vs = pD3DDeclaredShader(ctx)) {
        // A declared shader's streams are fetched through its arrays when the chip can read them all,
        // else gathered into the hardware vertex's layout and copied.
        D3DARRAYS& a = ctx->arrays;
        if ((ctx->flDirty & D3DDIRTY_DECLARRAYS) || !a.bDeclared) {
            ctx->flDirty &= ~D3DDIRTY_DECLARRAYS;
            vD3DBindDeclArrays(ctx);
        }
        if (a.bDeclared && a.ulVariant == 4 && !bD3DArraysNeedCopy(ctx)) {
            // The positions, as the processor's culling reads them, and the vertices every array holds.
            const D3DVSELEMENT& e = vs->aElem[0];
            const auto& pos = ctx->aStream[vs->aulStream[e.iStream]];
            s->pvb = a.a[0].pvb, s->cjStride = pos.cjStride;
            s->pj = reinterpret_cast<const BYTE*>(pD3DBuffer(ctx, pos.hBuffer)->fpVidMem) + 4 * e.ulOffset;
            s->cVertices = 0xFFFFFFFF;
            for (ULONG reg = 0; reg < D3D_VS_REGISTERS; ++reg) {
                const ULONG cdw = ulD3DDeclWords(ctx, vs, reg);
                if (!cdw) continue;
                const D3DVSELEMENT& x = vs->aElem[reg];
                const auto& st = ctx->aStream[vs->aulStream[x.iStream]];
                const ULONG cjRead = 4 * (x.ulOffset + cdw), cjHave = pD3DBuffer(ctx, st.hBuffer)->cjSize;
                const ULONG c = cjHave < cjRead ? 0 : (cjHave - cjRead) / st.cjStride + 1;
                if (c < s->cVertices) s->cVertices = c;
            }
        } else {
            s->pvb = nullptr, s->cjStride = ctx->cjHwVertex;
            s->pj = pjD3DGatherDeclared(ctx, user.pj, user.cj, &s->cVertices);
        }
        if (!s->cjOffsetStride) s->cjOffsetStride = s->cjStride;
        return s->pj != nullptr;
    }
    if (!st.cjStride) return FALSE;
    ULONG cj;
    s->pvb = nullptr;
    if (st.bUserMemory) {
        s->pj = user.pj, cj = user.cj;
    } else {
        const D3DSURFOBJ* o = pD3DBuffer(ctx, st.hBuffer);
        if (!o) return FALSE;
        s->pj = reinterpret_cast<const BYTE*>(o->fpVidMem), cj = o->cjSize, s->pvb = o->pvb;
    }
    if (!s->pj) return FALSE;
    s->cjStride = st.cjStride;
    // A vertex counts when the whole of what the chip reads of it lies in the buffer.
    s->cVertices = cj >= ctx->cjHwVertex ? (cj - ctx->cjHwVertex) / st.cjStride + 1 : 0;
    return TRUE;
}

// Draws a run once it is known to stay inside stream 0.
HRESULT hrDraw(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, const Source& s, const ULONG* pulFanEdges) {
    if (!bD3DRunInRange(r, s.cVertices)) return D3DERR_COMMAND_UNPARSED;
    if (!r.count) return D3D_OK;
    vD3DBeginDraw(ctx, r.type == 5);
    // Points with sprite or size state, and corners in point fill, become quads; the chip draws no
    // point larger than a pixel. The non-indexed path asks the device for sprites, the indexed one not.
    const BOOL bPointFill = ctx->aulRS[D3DRS_FILLMODE] == D3DFILL_POINT && r.type >= 4;
    if ((r.type == 1 || bPointFill) && ctx->ulTclMode != 1 && bD3DSpriteState(ctx) && (r.pIndices || ctx->pDevice->s.PointSprites)) {
        vD3DDrawSprites(ctx, r, s.pj, s.cjStride, bPointFill);
        ctx->flContext |= 0x20;
        return D3D_OK;
    }
    // Transformed, flat-shaded triangles in wireframe or point fill: a packet a primitive, so that each
    // takes its triangle's flat colours; a declared shader's streams gathered for it.
    const ULONG fill = ctx->aulRS[D3DRS_FILLMODE];
    if (r.type >= 4 && (fill == D3DFILL_WIREFRAME || fill == D3DFILL_POINT) && ctx->ulTclMode == 1 &&
        ctx->aulRS[D3DRS_SHADEMODE] == D3DSHADE_FLAT && !pulFanEdges) {
        ULONG c = s.cVertices;
        const BYTE* pj = pD3DDeclaredShader(ctx) && s.pvb ? pjD3DGatherDeclared(ctx, nullptr, 0, &c) : s.pj;
        if (!pj || !bD3DRunInRange(r, c)) return D3DERR_COMMAND_UNPARSED;
        vD3DFlatFilledTriangles(ctx, r, pj, pj == s.pj ? s.cjStride : ctx->cjHwVertex);
        ctx->flContext |= 0x20;
        return D3D_OK;
    }
    // While the chip is behind, a candidate buffer is lit on the processor and its lit copy drawn
    // with the unit's lighting idle.
    ULONG first = ~0u, last = 0;
    const BOOL bFvf = !pD3DDeclaredShader(ctx);
    for (ULONG k = 0; bFvf && s.pvb && (s.pvb->fl & D3DVB_CANDIDATE) && k < r.count; ++k) {
        const ULONG v = r.vertex(k);
        first = v < first ? v : first, last = v > last ? v : last;
    }
    const DWORD fvf = ctx->dwFVF;
    D3DRESIDENT lit{};
    if (const BYTE* pjLit = first <= last ? pD3DBeginLitDraw(ctx, s.pvb, s.pj, s.cVertices, first, last, &lit) : nullptr) {
        lit.bStream = TRUE;
        vD3DEmitVertexRun(ctx, r, pjLit, lit.pvb->cjStride, FALSE, pulFanEdges, &lit);
        bD3DVertexFormat(ctx, fvf);
        ctx->flContext |= 0x20;
        return D3D_OK;
    }
    const D3DRESIDENT res{s.pvb, 0, s.cVertices, TRUE};
    vD3DEmitVertexRun(ctx, r, s.pj, s.cjStride, FALSE, pulFanEdges, s.pvb ? &res : nullptr);
    ctx->flContext |= 0x20;
    return D3D_OK;
}

HRESULT hrDrawPrimitive(D3DCONTEXTDATA* ctx, ULONG prim, ULONG first, ULONG n, const Source& s, const ULONG* pulFanEdges) {
    if (prim < 1 || prim > 6) return D3DERR_COMMAND_UNPARSED;
    const PrimType& t = kPrim[prim];
    const ULONGLONG c = ullVertices(t, n);
    if (c > s.cVertices || first > s.cVertices - c) return D3DERR_COMMAND_UNPARSED;
    return hrDraw(ctx, {t.type, ULONG(c), first, nullptr, 0, 1, 2}, s, pulFanEdges);
}

HRESULT hrDrawIndexed(D3DCONTEXTDATA* ctx, ULONG prim, LONGLONG base, ULONGLONG cjFirstIndex, ULONG n, const Source& s) {
    if (prim < 1 || prim > 6) return D3DERR_COMMAND_UNPARSED;
    if (!ctx->hIndices || !n) return D3D_OK;
    const D3DSURFOBJ* o = pD3DBuffer(ctx, ctx->hIndices);
    if (!o) return D3DERR_COMMAND_UNPARSED;
    const PrimType& t = kPrim[prim];
    const ULONGLONG c = ullVertices(t, n);
    if (cjFirstIndex > o->cjSize || c > (o->cjSize - cjFirstIndex) / ctx->cjIndex) return D3DERR_COMMAND_UNPARSED;
    // The base is added modulo 2^32, so that a negative one still reaches its vertices; the range check
    // then takes every sum as it is read.
    const BYTE* pIndices = reinterpret_cast<const BYTE*>(o->fpVidMem) + cjFirstIndex;
    return hrDraw(ctx, {t.type, ULONG(c), ULONG(base), pIndices, ctx->cjIndex, 1, ctx->cjIndex}, s, nullptr);
}

}  // namespace

BOOL bD3DStreamCommand(D3DCONTEXTDATA* ctx, const BYTE* p, const BYTE* pEnd, const D3DUSERVERTICES& user, const BYTE** ppNext,
                       HRESULT* phr) {
    const auto h = tD3DRead<D3DHAL_DP2COMMAND>(p);
    const size_t n = h.wStateCount;
    size_t cjRecord;
    switch (h.bCommand) {
    case D3DDP2OP_SETVERTEXSHADER: cjRecord = 4; break;
    case D3DDP2OP_SETSTREAMSOURCE: cjRecord = 12; break;
    case D3DDP2OP_SETSTREAMSOURCEUM: cjRecord = 8; break;
    case D3DDP2OP_SETINDICES: cjRecord = 8; break;
    case D3DDP2OP_DRAWPRIMITIVE:
    case D3DDP2OP_DRAWPRIMITIVE2:
    case D3DDP2OP_CLIPPEDTRIANGLEFAN: cjRecord = 12; break;
    case D3DDP2OP_DRAWINDEXEDPRIMITIVE:
    case D3DDP2OP_DRAWINDEXEDPRIMITIVE2: cjRecord = 24; break;
    default: return FALSE;
    }
    const BYTE* r = pD3DCommandRecords(p, pEnd, cjRecord * n);
    *phr = D3DERR_COMMAND_UNPARSED;
    if (!r) return TRUE;
    const BYTE* pNext = r + cjRecord * n;
    *phr = D3D_OK;
    switch (h.bCommand) {
    case D3DDP2OP_SETVERTEXSHADER: {
        if (!n) break;
        DWORD fvf;
        if (hrD3DSelectVertexShader(ctx, tD3DRead<DWORD>(r + 4 * (n - 1)), &fvf) || (fvf && !bD3DVertexFormat(ctx, fvf))) {
            *phr = D3DERR_INVALIDCALL;
            return TRUE;
        }
        ctx->flDirty |= D3DDIRTY_DECLARRAYS;
        break;
    }
    case D3DDP2OP_SETSTREAMSOURCE:
        for (size_t i = 0; i < n; ++i) {
            const auto e = tD3DRead<D3DHAL_DP2SETSTREAMSOURCE>(r + 12 * i);
            ctx->lastStreamSource = e;
            if (e.dwStream > 16 || (!e.dwStride && e.dwVBHandle)) continue;
            ctx->aStream[e.dwStream] = {e.dwVBHandle ? e.dwStride : 0, e.dwVBHandle, FALSE};
            if (e.dwVBHandle || pD3DDeclaredShader(ctx)) ctx->flDirty |= D3DDIRTY_ARRAYS | D3DDIRTY_DECLARRAYS;
        }
        break;
    case D3DDP2OP_SETSTREAMSOURCEUM:
        for (size_t i = 0; i < n; ++i) {
            const auto e = tD3DRead<D3DHAL_DP2SETSTREAMSOURCEUM>(r + 8 * i);
            if (e.dwStream != 0) continue;
            ctx->aStream[0] = {e.dwStride, 0, TRUE};
            if (pD3DDeclaredShader(ctx)) ctx->flDirty |= D3DDIRTY_ARRAYS | D3DDIRTY_DECLARRAYS;
        }
        break;
    case D3DDP2OP_SETINDICES:
        for (size_t i = 0; i < n; ++i) {
            const auto e = tD3DRead<D3DHAL_DP2SETINDICES>(r + 8 * i);
            if (e.dwVBHandle && e.dwStride != 2 && e.dwStride != 4) {
                *phr = D3DERR_INVALIDCALL;
                return TRUE;
            }
            ctx->hIndices = e.dwVBHandle, ctx->cjIndex = e.dwStride;
        }
        break;
    default: {
        // The draws, from stream 0 in the vertex shader's format (the call's when none is set).
        Source s;
        const D3DVERTEXSHADER* vs = pD3DDeclaredShader(ctx);
        if (!bD3DVertexFormat(ctx, vs ? vs->dwFVF : ctx->dwVertexShader ? ctx->dwVertexShader : user.dwFVF)) {
            *phr = D3DERR_INVALIDCALL;
            return TRUE;
        }
        if (n && !bStreamZero(ctx, user, &s)) {
            *phr = D3DERR_COMMAND_UNPARSED;
            return TRUE;
        }
        for (size_t i = 0; i < n && !*phr; ++i) {
            const BYTE* e = r + cjRecord * i;
            switch (h.bCommand) {
            case D3DDP2OP_DRAWPRIMITIVE: {
                const auto d = tD3DRead<D3DHAL_DP2DRAWPRIMITIVE>(e);
                *phr = hrDrawPrimitive(ctx, d.primType, d.VStart, d.PrimitiveCount, s, nullptr);
                break;
            }
            case D3DDP2OP_DRAWPRIMITIVE2: {
                const auto d = tD3DRead<D3DHAL_DP2DRAWPRIMITIVE2>(e);
                *phr = hrDrawPrimitive(ctx, d.primType, d.FirstVertexOffset / s.cjOffsetStride, d.PrimitiveCount, s, nullptr);
                break;
            }
            case D3DDP2OP_CLIPPEDTRIANGLEFAN: {
                // First vertex in bytes, the edge flags, the triangles.
                const ULONG first = tD3DRead<ULONG>(e), flags = tD3DRead<ULONG>(e + 4), count = tD3DRead<ULONG>(e + 8);
                *phr = hrDrawPrimitive(ctx, 6, first / s.cjOffsetStride, count, s, &flags);
                break;
            }
            case D3DDP2OP_DRAWINDEXEDPRIMITIVE: {
                const auto d = tD3DRead<D3DHAL_DP2DRAWINDEXEDPRIMITIVE>(e);
                *phr = hrDrawIndexed(ctx, d.primType, d.BaseVertexIndex, ULONGLONG(d.StartIndex) * ctx->cjIndex, d.PrimitiveCount, s);
                break;
            }
            default: {
                const auto d = tD3DRead<D3DHAL_DP2DRAWINDEXEDPRIMITIVE2>(e);
                *phr = hrDrawIndexed(ctx, d.primType, LONGLONG(d.BaseVertexOffset) / LONGLONG(s.cjOffsetStride), d.StartIndexOffset,
                                     d.PrimitiveCount, s);
                break;
            }
            }
        }
        break;
    }
    }
    if (!*phr) *ppNext = pNext;
    return TRUE;
}
