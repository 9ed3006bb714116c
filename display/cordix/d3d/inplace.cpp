// Runs the chip reads in place from a resident buffer: the buffer bound as vertex array 0 at the
// run's start vertex, then vertex-buffer draws (vertices in order) or indexed packets, cut to the room
// of a command list, strips and fans joined across the cuts as the immediate packets join them.
#include "cordix/d3d/d3d.h"

namespace {

constexpr ULONG kMaxCount = 0xFFFF;  // the control word's vertex count

// Whole-dword strides and offsets. Triangles in point fill are read in place by the stream draws
// only: DrawPrimitives2's point members copy their vertices whatever the source.
BOOL bInPlace(const D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, const D3DRESIDENT& res, ULONG cjStride) {
    const BOOL bTriangles = r.type >= 4;
    if (bTriangles && ctx->aulRS[D3DRS_FILLMODE] == D3DFILL_POINT && !res.bStream) return FALSE;
    return res.pvb && !(cjStride & 3) && !(res.cjBase & 3) && r.start < res.cVertices && (!r.pIndices || r.cjIndex == 2 || r.cjIndex == 4);
}

// The buffer bound as the one vertex array; the chip keeps the arrays it was sent while they stay.
VOID vBindFvfStream(D3DCONTEXTDATA* ctx, const D3DRESIDENT& res, ULONG cjStride) {
    const D3DVERTEXARRAY& a = ctx->arrays.a[0];
    const ULONG stride = cjStride / 4, size = ctx->cjHwVertex / 4;
    if (ctx->arrays.cArrays != 1 || a.pvb != res.pvb || a.ulStride != stride || a.ulSize != size || a.cjBase != res.cjBase || a.ulOffset) {
        vD3DClearArrays(ctx);
        vD3DBindArray(ctx, res.pvb, 0, 0, stride, size, res.cjBase);
        ctx->arrays.cArrays = 1;
    }
    ctx->arrays.ulVariant = bD3DArraysNeedCopy(ctx) ? 0 : 4;
}

VOID vWindowAt(D3DCONTEXTDATA* ctx, ULONG iStart) {
    vD3DArraysAtVertex(ctx, iStart);
    if (!ctx->arrays.bSent) pD3DEmitArrays(ctx, nullptr);
}

ULONG ulSurfaces(const D3DCONTEXTDATA* ctx) { return ctx->hZ ? 2 : 1; }

// Vertices from..from + count of a run in order: one vertex-buffer draw a piece, the window moved to
// each piece's first vertex (a strip repeats its last two, a line strip its last one).
BOOL bDrawInOrder(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r) {
    const ULONG cStep = r.type == 4 ? 3 : r.type == 2 ? 2 : 1;
    const ULONG cRepeat = r.type == 6 ? 2 : r.type == 3 ? 1 : 0;
    const ULONG cMin = r.type >= 4 ? 3 : r.type >= 2 ? 2 : 1;
    // A fan keeps its first vertex, which a moved window loses.
    if (r.type == 5 && r.count > kMaxCount) return FALSE;
    const ULONG cMax = kMaxCount / 6 * 6;
    for (ULONG at = 0; at < r.count;) {
        const ULONG from = at ? at - cRepeat : 0;
        ULONG c = r.count - from < cMax ? r.count - from : cMax;
        c -= c % cStep;
        if (c < cMin) break;
        vWindowAt(ctx, r.start + from);
        ULONG* p = pReserveWords(3, ctx->pcb);
        *p++ = 0xC0012800;
        *p++ = ctx->ulHwFormat;
        *p++ = c << 16 | 0x1A0 | r.type;
        uCommitWords(p, ulSurfaces(ctx), ctx->pcb);
        at = from + c;
        if (at + cRepeat >= r.count) break;
    }
    return TRUE;
}

// One indexed packet of c indices, two to a dword (bWide: one to a dword), then the wait word when
// asked; count is the vertices it draws.
VOID vIndexPacket(D3DCONTEXTDATA* ctx, ULONG type, const ULONG* pul, ULONG c, ULONG count, BOOL bWide = FALSE, BOOL bWait = FALSE) {
    const ULONG cdw = bWide ? c : (c + 1) / 2;
    ULONG* p = pReserveWords(3 + cdw + 2, ctx->pcb);
    *p++ = 0xC0002A00 | (cdw + 1) << 16;
    *p++ = ctx->ulHwFormat;
    *p++ = count << 16 | 0x190 | type;
    if (bWide)
        for (ULONG k = 0; k < c; ++k) *p++ = pul[k];
    else
        for (ULONG k = 0; k < c; k += 2) *p++ = (pul[k] & 0xFFFF) | (k + 1 < c ? pul[k + 1] << 16 : 0);
    if (bWait) *p++ = 0x5C8, *p++ = 0x8000;  // wait until the engine is idle
    uCommitWords(p, ulSurfaces(ctx), ctx->pcb);
}

// The run's indices k.. relative to its start, as the chip reads them.
ULONG ulIndex(const D3DVERTEXRUN& r, ULONG k) { return r.vertex(k) - r.start; }

// Indexed lines, line strips, lists, strips and fans in pieces of at most cMax indices: a line strip's
// next piece repeats its last index, a strip's its last two (three after an odd piece, so the facing
// holds), and a fan's starts with the fan's first index and goes on from the last one.
VOID vDrawIndexed(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, ULONG cMax) {
    constexpr ULONG kBatch = 512;
    ULONG aul[kBatch];
    if (cMax > kBatch) cMax = kBatch;
    cMax = cMax / 6 * 6;
    const BOOL bFan = r.type == 5, bWide = r.cjIndex == 4;
    const ULONG cMin = r.type >= 4 ? 3 : 2;
    for (ULONG at = 0, c = 0; at < r.count; at += c) {
        ULONG n = 0;
        if (bFan && at) aul[n++] = ulIndex(r, 0);
        c = r.count - at < cMax - n ? r.count - at : cMax - n;
        if (r.type == 2) c &= ~1u;
        if (n + c < cMin) break;
        for (ULONG k = 0; k < c; ++k) aul[n++] = ulIndex(r, at + k);
        vIndexPacket(ctx, r.type, aul, n, n, bWide, TRUE);
        vD3DSubmitWhenLow(ctx->pcb);
        if (at + c >= r.count) break;
        // The next piece starts back where the primitives join.
        const ULONG back = r.type == 6 ? ((c & 1) ? 3 : 2) : (r.type == 3 || bFan) ? 1 : 0;
        c -= back;
    }
}

// Triangles in wireframe or point fill as indexed packets of three-vertex primitives, cPer triangles'
// worth (three primitives each) a packet, the wait word after each. FALSE (nothing written) when a
// vertex lies past the 16-bit reach of the window at the run's start.
BOOL bDrawFilled(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, ULONG cPer, BOOL bEntryFlags, const ULONG* pulFanEdges) {
    for (ULONG k = 0; k < r.count; ++k)
        if (ulIndex(r, k) > 0xFFFF) return FALSE;
    const BOOL bWire = ctx->aulRS[D3DRS_FILLMODE] == D3DFILL_WIREFRAME;
    const ULONG type = bWire ? 10 : 9;
    constexpr ULONG kBatch = 9 * 56;
    ULONG aul[kBatch];
    cPer = cPer < 1 ? 1 : cPer > kBatch / 9 ? kBatch / 9 : cPer;
    ULONG n = 0;
    auto flush = [&] {
        if (n) vIndexPacket(ctx, type, aul, n, n, FALSE, TRUE);
        n = 0;
    };
    vWindowAt(ctx, r.start);
    vD3DFilledPrimitives(r, bWire, bEntryFlags, pulFanEdges, [&](ULONG a, ULONG b, ULONG c) {
        aul[n++] = a - r.start, aul[n++] = b - r.start, aul[n++] = c - r.start;
        if (n == 9 * cPer) flush();
    });
    flush();
    return TRUE;
}

// An indexed list's entries as they are (three indices and the edge flags each; the count says three).
VOID vDrawEntries(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, ULONG cMax) {
    constexpr ULONG kBatch = 512;
    ULONG aul[kBatch];
    const ULONG cEntries = r.count / 3, cPer = (cMax < kBatch ? cMax : kBatch) / 4;
    for (ULONG e = 0; e < cEntries; e += cPer) {
        const ULONG c = cEntries - e < cPer ? cEntries - e : cPer;
        for (ULONG i = 0; i < 4 * c; ++i) aul[i] = tD3DRead<WORD>(r.pIndices + r.cjEntry * (e + i / 4) + 2 * (i % 4));
        vIndexPacket(ctx, 7, aul, 4 * c, 3 * c);
    }
}

}  // namespace

BOOL bD3DDrawInPlace(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, const D3DRESIDENT& res, const BYTE* pjVertices, ULONG cjStride,
                     BOOL bEntryFlags, const ULONG* pulFanEdges) {
    if (!bInPlace(ctx, r, res, cjStride)) return FALSE;
    // A declared shader's arrays are bound already; when the chip cannot read them all the vertices
    // are copied, as a draw with no arrays would fetch nothing.
    if (!ctx->arrays.bDeclared || !pD3DDeclaredShader(ctx)) vBindFvfStream(ctx, res, cjStride);
    else if (ctx->arrays.ulVariant != 4 || bD3DArraysNeedCopy(ctx)) return FALSE;
    const ULONG room = ulD3DPacketRoom(ctx), cRoom = 2 * room - 6;
    const ULONG fill = ctx->aulRS[D3DRS_FILLMODE];
    BOOL bDone = TRUE;
    ctx->pvbRef = res.pvb;
    if (r.type >= 4 && (fill == D3DFILL_WIREFRAME || fill == D3DFILL_POINT)) {
        // Triangles a packet: a stream draw's as many as the room holds; DrawPrimitives2's one apiece
        // for lists, strips and fans of vertices, room / 5 - 1 for indexed ones.
        const ULONG cPer = res.bStream ? cRoom / 9 : !r.pIndices ? 1 : room / 5 - 1;
        bDone = bDrawFilled(ctx, r, cPer, bEntryFlags, pulFanEdges);
    } else if (!r.pIndices) {
        bDone = bDrawInOrder(ctx, r);
    } else if (r.cPerEntry == 3) {
        vWindowAt(ctx, r.start);
        vDrawEntries(ctx, r, cRoom);
    } else if (r.type == 4 && r.cjIndex == 2) {
        const D3DSETTINGS& s = ctx->pDevice->s;
        ULONG cMax = (2 * room - 9) / 6 * 6;
        if (s.TriListPacketMax && cMax / 6 > s.TriListPacketMax) cMax = 6 * s.TriListPacketMax;
        const auto* p = reinterpret_cast<const WORD*>(r.pIndices);
        for (ULONG at = 0; at + 2 < r.count;) {
            const ULONG c = (r.count - at) / 3 * 3 < cMax ? (r.count - at) / 3 * 3 : cMax;
            p = pD3DEmitIndexedTriangles(ctx, p, c, res.cVertices, r.start, pjVertices, cjStride);
            if (res.bStream) vD3DSubmitWhenLow(ctx->pcb);
            at += c;
        }
    } else {
        vWindowAt(ctx, r.start);
        vDrawIndexed(ctx, r, cRoom);
    }
    ctx->pvbRef = nullptr;
    return bDone;
}
