// Primitive commands: the check that every vertex a command names lies in the vertex source, and the
// immediate emitters that copy the vertices into drawing packets, cut to the room of a command list.
#include <cstring>

#include "cordix/d3d/d3d.h"

namespace {

WORD wAt(const BYTE* p) {
    WORD w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// One run of vertices in drawing order: numbered from `start`, or by 16-bit indices (plus `start`)
// of which `cjEntry` bytes hold `cPerEntry`; inline vertices are numbered from 0 at pInline.
struct Run {
    ULONG type;  // the chip's primitive type
    ULONG count;
    ULONG start;
    const BYTE* pIndices;
    ULONG cjEntry, cPerEntry;
    ULONG vertex(ULONG k) const {
        if (!pIndices) return start + k;
        return start + wAt(pIndices + cjEntry * (k / cPerEntry) + 2 * (k % cPerEntry));
    }
};

// What a command draws: its runs (points have one per record, every other command one) and the next
// command; FALSE when its records run past pEnd.
struct Command {
    const BYTE* pRecords;
    ULONG cRuns;
    Run run;  // the run of a command other than points
    const BYTE* pInline;
    const BYTE* pNext;
    Run point(ULONG i) const { return {1, wAt(pRecords + 4 * i), wAt(pRecords + 4 * i + 2), nullptr, 0, 1}; }  // count, start
    Run at(ULONG i) const { return cRuns > 1 || run.type == 1 ? point(i) : run; }
};

BOOL bParse(const BYTE* pCmd, const BYTE* pEnd, ULONG cjStride, Command* c) {
    D3DHAL_DP2COMMAND h;
    std::memcpy(&h, pCmd, sizeof h);
    const ULONG n = h.wPrimitiveCount;
    const BYTE* p = pCmd + sizeof h;
    auto need = [&](size_t cj) { return size_t(pEnd - p) >= cj; };
    *c = {p, 1, {}, nullptr, nullptr};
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
        c->run = {type, n ? k : 0, wAt(p), nullptr, 0, 1};
        c->pNext = p + 2;
        return TRUE;
    }
    case D3DDP2OP_INDEXEDLINELIST:
        if (!need(4 * size_t(n))) return FALSE;
        c->run = {2, 2 * n, 0, p, 2, 1};
        c->pNext = p + 4 * n;
        return TRUE;
    case D3DDP2OP_INDEXEDTRIANGLELIST:
        // Three indices and the edge flags per triangle.
        if (!need(8 * size_t(n))) return FALSE;
        c->run = {4, 3 * n, 0, p, 8, 3};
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
        c->run = {type, n ? k : 0, wAt(p), p + 2, 2, 1};
        c->pNext = p + 2 + 2 * size_t(k);
        return TRUE;
    }
    case D3DDP2OP_TRIANGLEFAN_IMM:
    case D3DDP2OP_LINELIST_IMM: {
        const BOOL fan = h.bCommand == D3DDP2OP_TRIANGLEFAN_IMM;
        if (fan && !need(4)) return FALSE;  // the edge flags
        const BYTE* q = p + (fan ? 4 : 0);
        // The inline vertices start at the next four-byte boundary of the stream.
        const BYTE* v = q + ((4 - (reinterpret_cast<ULONG_PTR>(q) & 3)) & 3);
        const ULONG k = fan ? n + 2 : 2 * n;
        if (v > pEnd || size_t(pEnd - v) / (cjStride ? cjStride : 1) < k) return FALSE;
        c->run = {fan ? 5u : 2u, n ? k : 0, 0, nullptr, 0, 1};
        c->pInline = v;
        c->pNext = v + size_t(k) * cjStride;
        return TRUE;
    }
    default: return FALSE;
    }
}

// Draws one run in packets of at most cMax vertices; a strip's next packet repeats its last two
// vertices, a line strip's its last one, a fan's its first and last.
VOID vEmitRun(D3DCONTEXTDATA* ctx, const Run& r, const BYTE* src) {
    const ULONG cdw = ctx->cjHwVertex / 4;
    const ULONG reserve = uStateWords(ctx);
    const ULONG room = (D3D_LIST_DWORDS < 0x3FFD - reserve ? D3D_LIST_DWORDS : 0x3FFD - reserve) - 8;
    const ULONG cMax = room / cdw / 6 * 6;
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
            std::memcpy(p, src + size_t(r.vertex(k)) * ctx->cjStride, ctx->cjHwVertex);
            p += cdw;
        };
        if (bFanJoin) put(0);
        for (ULONG k = from; k < from + c; ++k) put(k);
        if (r.type >= 4) *p++ = 0x5C8, *p++ = 0x8000;  // wait until the engine is idle
        uCommitWords(p, cRef, ctx->pcb);
        at = from + c;
        if (at + cRepeat >= r.count) break;
    }
}

}  // namespace

BOOL bHwVertexFormat(D3DCONTEXTDATA* ctx, DWORD dwFVF) {
    // Screen-space vertices: the chip takes their position, colours and the leading two-float
    // coordinate sets its three units can read. Untransformed vertices belong to the transform path
    // and are refused; further sets are skipped.
    constexpr DWORD kKnown = D3DFVF_POSITION_MASK | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK | 0xFFFF0000;
    const DWORD cSets = (dwFVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if ((dwFVF & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW || (dwFVF & ~kKnown) || cSets > 8) return FALSE;
    static constexpr ULONG kFloats[4] = {2, 3, 4, 1};
    ctx->dwFVF = dwFVF;
    ctx->cjHwVertex = 16 + ((dwFVF & D3DFVF_DIFFUSE) ? 4 : 0) + ((dwFVF & D3DFVF_SPECULAR) ? 4 : 0);
    ctx->ulHwFormat = 0x80000049 | ((dwFVF & D3DFVF_DIFFUSE) ? 0x100 : 0) | ((dwFVF & D3DFVF_SPECULAR) ? 0x200 : 0);
    ctx->cjStride = ctx->cjHwVertex;
    BOOL bLeading = TRUE;
    for (DWORD i = 0; i < cSets; ++i) {
        const ULONG c = kFloats[(dwFVF >> (16 + 2 * i)) & 3];
        ctx->cjStride += 4 * c;
        bLeading = bLeading && c == 2 && i < 3;
        if (bLeading) ctx->cjHwVertex += 8, ctx->ulHwFormat |= 0x400u << i;
    }
    return TRUE;
}

BOOL bCheckPrimitive(const BYTE* pCmd, const BYTE* pEnd, ULONG cVertices, ULONG cjStride) {
    Command c;
    if (!bParse(pCmd, pEnd, cjStride, &c)) return FALSE;
    if (c.pInline) return TRUE;
    for (ULONG i = 0; i < c.cRuns; ++i) {
        const Run r = c.at(i);
        for (ULONG k = 0; k < r.count; ++k)
            if (r.vertex(k) >= cVertices) return FALSE;
    }
    return TRUE;
}

const BYTE* pEmitPrimitive(D3DCONTEXTDATA* ctx, const BYTE* pCmd, const BYTE* pEnd, const BYTE* pjBase) {
    Command c;
    if (!bParse(pCmd, pEnd, ctx->cjStride, &c)) return nullptr;
    for (ULONG i = 0; i < c.cRuns; ++i) vEmitRun(ctx, c.at(i), c.pInline ? c.pInline : pjBase);
    return c.pNext;
}
