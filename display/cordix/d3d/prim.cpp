// Primitive commands: the check that every vertex a command names lies in the vertex source, and the
// immediate emitters that copy the vertices into drawing packets, cut to the room of a command list:
// solid, or triangles as edges (wireframe) or corners (point fill).
#include <cstring>
#include <initializer_list>

#include "cordix/d3d/d3d.h"

namespace {

WORD wAt(const BYTE* p) {
    WORD w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

using Run = D3DVERTEXRUN;

// What a command draws: its runs (points have one per record, every other command one) and the next
// command; FALSE when its records run past pEnd.
struct Command {
    BYTE op;
    ULONG ulEdgeFlags;  // an immediate fan's
    const BYTE* pRecords;
    ULONG cRuns;
    Run run;  // the run of a command other than points
    const BYTE* pInline;
    const BYTE* pNext;
    Run point(ULONG i) const { return {1, wAt(pRecords + 4 * i), wAt(pRecords + 4 * i + 2), nullptr, 0, 1, 2}; }  // count, start
    Run at(ULONG i) const { return cRuns > 1 || run.type == 1 ? point(i) : run; }
};

BOOL bParse(const BYTE* pCmd, const BYTE* pEnd, ULONG cjStride, Command* c) {
    D3DHAL_DP2COMMAND h;
    std::memcpy(&h, pCmd, sizeof h);
    const ULONG n = h.wPrimitiveCount;
    const BYTE* p = pCmd + sizeof h;
    auto need = [&](size_t cj) { return size_t(pEnd - p) >= cj; };
    *c = {h.bCommand, 0, p, 1, {}, nullptr, nullptr};
    switch (h.bCommand) {
    case D3DDP2OP_POINTS:
        if (!need(4 * size_t(n))) return FALSE;
        c->cRuns = n;
        c->run.type = 1;
        c->pNext = p + 4 * n;
        return TRUE;
    case D3DDP2OP_LINELIST:
    case D3DDP2OP_LINESTRIP:
    case D3DDP2OP_TRIANGLELIST:
    case D3DDP2OP_TRIANGLESTRIP:
    case D3DDP2OP_TRIANGLEFAN: {
        if (!need(2)) return FALSE;
        const BYTE op = h.bCommand;
        const ULONG k = op == D3DDP2OP_LINELIST ? 2 * n : op == D3DDP2OP_LINESTRIP ? n + 1 : op == D3DDP2OP_TRIANGLELIST ? 3 * n : n + 2;
        const ULONG type = op == D3DDP2OP_LINELIST ? 2 : op == D3DDP2OP_LINESTRIP ? 3 : op == D3DDP2OP_TRIANGLELIST ? 4
                           : op == D3DDP2OP_TRIANGLESTRIP ? 6 : 5;
        c->run = {type, n ? k : 0, wAt(p), nullptr, 0, 1, 2};
        c->pNext = p + 2;
        return TRUE;
    }
    case D3DDP2OP_INDEXEDLINELIST:
        if (!need(4 * size_t(n))) return FALSE;
        c->run = {2, 2 * n, 0, p, 2, 1, 2};
        c->pNext = p + 4 * n;
        return TRUE;
    case D3DDP2OP_INDEXEDTRIANGLELIST:
        // Three indices and the edge flags per triangle.
        if (!need(8 * size_t(n))) return FALSE;
        c->run = {4, 3 * n, 0, p, 8, 3, 2};
        c->pNext = p + 8 * n;
        return TRUE;
    case D3DDP2OP_INDEXEDLINESTRIP:
    case D3DDP2OP_INDEXEDTRIANGLESTRIP:
    case D3DDP2OP_INDEXEDTRIANGLEFAN:
    case D3DDP2OP_INDEXEDTRIANGLE2:
    case D3DDP2OP_INDEXEDLINELIST2: {
        const BYTE op = h.bCommand;
        const ULONG k = op == D3DDP2OP_INDEXEDLINESTRIP ? n + 1 : op == D3DDP2OP_INDEXEDTRIANGLE2 ? 3 * n
                        : op == D3DDP2OP_INDEXEDLINELIST2 ? 2 * n : n + 2;
        if (!need(2 + 2 * size_t(k))) return FALSE;
        const ULONG type = op == D3DDP2OP_INDEXEDLINESTRIP ? 3 : op == D3DDP2OP_INDEXEDTRIANGLE2 ? 4
                           : op == D3DDP2OP_INDEXEDLINELIST2 ? 2 : op == D3DDP2OP_INDEXEDTRIANGLESTRIP ? 6 : 5;
        c->run = {type, n ? k : 0, wAt(p), p + 2, 2, 1, 2};
        c->pNext = p + 2 + 2 * size_t(k);
        return TRUE;
    }
    case D3DDP2OP_TRIANGLEFAN_IMM:
    case D3DDP2OP_LINELIST_IMM: {
        const BOOL fan = h.bCommand == D3DDP2OP_TRIANGLEFAN_IMM;
        if (fan && !need(4)) return FALSE;  // the edge flags
        if (fan) std::memcpy(&c->ulEdgeFlags, p, 4);
        const BYTE* q = p + (fan ? 4 : 0);
        // The inline vertices start at the next four-byte boundary of the stream.
        const BYTE* v = q + ((4 - (reinterpret_cast<ULONG_PTR>(q) & 3)) & 3);
        const ULONG k = fan ? n + 2 : 2 * n;
        if (v > pEnd || size_t(pEnd - v) / (cjStride ? cjStride : 1) < k) return FALSE;
        c->run = {fan ? 5u : 2u, n ? k : 0, 0, nullptr, 0, 1, 2};
        c->pInline = v;
        c->pNext = v + size_t(k) * cjStride;
        return TRUE;
    }
    default: return FALSE;
    }
}

// Three-vertex primitives of type 10 (the edge from the first vertex to the second, culled by the
// facing of all three) or 9 (a point at the first), gathered into packets that each end with the
// wait word.
class PrimitiveWriter {
public:
    PrimitiveWriter(D3DCONTEXTDATA* ctx, const BYTE* src, ULONG cjStride, ULONG type)
        : ctx_(ctx), src_(src), cjStride_(cjStride), type_(type), cdw_(ctx->cjHwVertex / 4), cap_(3 * (ulD3DPacketRoom(ctx) / (9 * cdw_))) {}
    ~PrimitiveWriter() { close(); }
    VOID put(ULONG a, ULONG b, ULONG c) {
        if (!n_) {
            p_ = pReserveWords(5 + 3 * cap_ * cdw_, ctx_->pcb);
            head_ = p_;
            p_ += 3;
        }
        const ULONG v[3] = {a, b, c};
        for (ULONG k : v) {
            std::memcpy(p_, src_ + size_t(k) * cjStride_, ctx_->cjHwVertex);
            p_ += cdw_;
        }
        if (++n_ == cap_) close();
    }
private:
    VOID close() {
        if (!n_) return;
        head_[0] = 0xC0002900 | (3 * n_ * cdw_ + 1) << 16;
        head_[1] = ctx_->ulHwFormat;
        head_[2] = (3 * n_) << 16 | 0x1B0 | type_;
        *p_++ = 0x5C8, *p_++ = 0x8000;
        uCommitWords(p_, ctx_->hZ ? 2 : 1, ctx_->pcb);
        n_ = 0;
    }
    D3DCONTEXTDATA* ctx_;
    const BYTE* src_;
    ULONG cjStride_, type_, cdw_, cap_, n_ = 0;
    ULONG* p_ = nullptr;
    ULONG* head_ = nullptr;
};

// Draws one run in packets of at most cMax vertices; a strip's next packet repeats its last two
// vertices, a line strip's its last one, a fan's its first and last.
VOID vEmitRun(D3DCONTEXTDATA* ctx, const Run& r, const BYTE* src, ULONG cjStride) {
    const ULONG cdw = ctx->cjHwVertex / 4;
    const ULONG cMax = ulD3DPacketRoom(ctx) / cdw / 6 * 6;
    const ULONG cMin = r.type >= 4 ? 3 : r.type >= 2 ? 2 : 1;
    const ULONG cStep = r.type == 4 ? 3 : r.type == 2 ? 2 : 1;
    const ULONG cRepeat = r.type == 6 ? 2 : (r.type == 3 || r.type == 5) ? 1 : 0;
    const ULONG cRef = ctx->hZ ? 2 : 1;
    for (ULONG at = 0; at < r.count;) {
        const BOOL bFanJoin = r.type == 5 && at;
        const ULONG from = at ? at - cRepeat : 0;
        ULONG c = r.count - from;
        if (c + bFanJoin > cMax) c = cMax - bFanJoin;
        c -= c % cStep;
        if (c + bFanJoin < cMin) return;
        const ULONG cAll = c + bFanJoin;
        ULONG* p = pReserveWords(5 + cAll * cdw, ctx->pcb);
        *p++ = 0xC0002900 | (cAll * cdw + 1) << 16;
        *p++ = ctx->ulHwFormat;
        *p++ = cAll << 16 | 0x1B0 | r.type;
        auto put = [&](ULONG k) {
            std::memcpy(p, src + size_t(r.vertex(k)) * cjStride, ctx->cjHwVertex);
            p += cdw;
        };
        if (bFanJoin) put(0);
        for (ULONG k = from; k < from + c; ++k) put(k);
        if (r.type >= 4) *p++ = 0x5C8, *p++ = 0x8000;  // wait until the engine is idle
        uCommitWords(p, cRef, ctx->pcb);
        if (r.pIndices) vD3DSubmitWhenLow(ctx->pcb);
        at = from + c;
        if (at + cRepeat >= r.count) break;
    }
}

}  // namespace

// What a command list holds less the room kept for the state that may be sent with the next packet.
ULONG ulD3DPacketRoom(D3DCONTEXTDATA* ctx) {
    const ULONG reserve = uStateWords(ctx);
    return (D3D_LIST_DWORDS < 0x3FFD - reserve ? D3D_LIST_DWORDS : 0x3FFD - reserve) - 8;
}

BOOL bCheckPrimitive(const BYTE* pCmd, const BYTE* pEnd, ULONG cVertices, ULONG cjStride) {
    Command c;
    if (!bParse(pCmd, pEnd, cjStride, &c)) return FALSE;
    if (c.pInline) return TRUE;
    for (ULONG i = 0; i < c.cRuns; ++i)
        if (!bD3DRunInRange(c.at(i), cVertices)) return FALSE;
    return TRUE;
}

const BYTE* pEmitPrimitive(D3DCONTEXTDATA* ctx, const BYTE* pCmd, const BYTE* pEnd, const BYTE* pjBase, const D3DRESIDENT* pRes) {
    Command c;
    if (!bParse(pCmd, pEnd, ctx->cjStride, &c)) return nullptr;
    const BYTE* src = c.pInline ? c.pInline : pjBase;
    // In point fill the indexed line lists and the inline lines draw their vertices as a point list,
    // copied whatever the source.
    const BOOL bLinePoints = ctx->aulRS[D3DRS_FILLMODE] == D3DFILL_POINT &&
                             (c.op == D3DDP2OP_INDEXEDLINELIST || c.op == D3DDP2OP_INDEXEDLINELIST2 || c.op == D3DDP2OP_LINELIST_IMM);
    if (bLinePoints) {
        Run r = c.run;
        r.type = 1;
        vD3DEmitVertexRun(ctx, r, src, ctx->cjStride, FALSE, nullptr, nullptr);
    } else if (c.run.type == 1) {
        for (ULONG i = 0; i < c.cRuns; ++i) vD3DEmitVertexRun(ctx, c.point(i), src, ctx->cjStride, FALSE, nullptr, pRes);
    } else {
        vD3DEmitVertexRun(ctx, c.run, src, ctx->cjStride, c.op == D3DDP2OP_INDEXEDTRIANGLELIST,
                          c.op == D3DDP2OP_TRIANGLEFAN_IMM ? &c.ulEdgeFlags : nullptr, c.pInline ? nullptr : pRes);
    }
    return c.pNext;
}

const BYTE* pD3DSkipPrimitive(const BYTE* pCmd, const BYTE* pEnd, ULONG cjStride) {
    Command c;
    return bParse(pCmd, pEnd, cjStride, &c) ? c.pNext : nullptr;
}

VOID vD3DPrimitiveVertexRange(const BYTE* pCmd, const BYTE* pEnd, ULONG cjStride, ULONG* pFirst, ULONG* pLast) {
    Command c;
    ULONG first = ~0u, last = 0;
    if (bParse(pCmd, pEnd, cjStride, &c) && !c.pInline)
        for (ULONG i = 0; i < c.cRuns; ++i) {
            const Run r = c.at(i);
            for (ULONG k = 0; k < r.count; ++k) {
                const ULONG v = r.vertex(k);
                first = v < first ? v : first, last = v > last ? v : last;
            }
        }
    *pFirst = first <= last ? first : 0, *pLast = first <= last ? last : 0;
}

BOOL bD3DRunInRange(const D3DVERTEXRUN& r, ULONG cVertices) {
    for (ULONG k = 0; k < r.count; ++k)
        if (r.vertex(k) >= cVertices) return FALSE;
    return TRUE;
}

VOID vD3DFlatFilledTriangles(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, const BYTE* src, ULONG cjStride) {
    const ULONG type = ctx->aulRS[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? 10 : 9, cdw = ctx->cjHwVertex / 4;
    // The vertex of (A, B, C), (B, C, A), (C, A, B) that is A (for fans B, the fan's flat vertex).
    static constexpr ULONG kList[3] = {0, 2, 1}, kFan[3] = {1, 0, 2};
    const ULONG* pv = r.type == 5 ? kFan : kList;
    ULONG k = 0;
    // A strip's odd triangle i as (i + 1, i, i + 2) in both fills: its flat colours are vertex i + 1's.
    vD3DFilledPrimitives(r, FALSE, FALSE, nullptr, [&](ULONG a, ULONG b, ULONG c) {
        ULONG& setup = REG(ctx, 0x713);
        setup = (setup & ~0xC0u) | pv[k++ % 3] << 6;
        ULONG* p = pReserveWords(2 + 3 + 3 * cdw + 2, ctx->pcb);
        *p++ = 0x713, *p++ = (setup & ~0x1Fu) | ctx->ulSetupCull;
        *p++ = 0xC0002900 | (3 * cdw + 1) << 16;
        *p++ = ctx->ulHwFormat;
        *p++ = 0x301B0 | type;
        for (const ULONG v : {a, b, c}) {
            std::memcpy(p, src + size_t(v) * cjStride, ctx->cjHwVertex);
            p += cdw;
        }
        *p++ = 0x5C8, *p++ = 0x8000;  // wait until the engine is idle
        uCommitWords(p, ctx->hZ ? 2 : 1, ctx->pcb);
    });
}

VOID vD3DEmitVertexRun(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, const BYTE* src, ULONG cjStride, BOOL bEntryFlags,
                       const ULONG* pulFanEdges, const D3DRESIDENT* pRes) {
    if (pRes && bD3DDrawInPlace(ctx, r, *pRes, src, cjStride, bEntryFlags, pulFanEdges)) return;
    // Fill modes change triangles only: points and lines draw as they are.
    const ULONG fill = ctx->aulRS[D3DRS_FILLMODE];
    if (r.type >= 4 && (fill == D3DFILL_WIREFRAME || fill == D3DFILL_POINT)) {
        PrimitiveWriter w(ctx, src, cjStride, fill == D3DFILL_WIREFRAME ? 10 : 9);
        vD3DFilledPrimitives(r, fill == D3DFILL_WIREFRAME, bEntryFlags, pulFanEdges, [&w](ULONG a, ULONG b, ULONG c) { w.put(a, b, c); });
    } else {
        vEmitRun(ctx, r, src, cjStride);
    }
}
