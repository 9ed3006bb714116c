// Runs the chip reads in place from a resident buffer: the buffer bound as vertex array 0 at the
// run's start vertex, then vertex-buffer draws (vertices in order) or indexed packets, cut to the room
// of a command list, strips and fans joined across the cuts as the immediate packets join them.
#include "cordix/d3d/d3d.h"

namespace {

constexpr ULONG kMaxCount = 0xFFFF;  // the control word's vertex count

// Solid fill only (the other fill modes draw each triangle apart), whole-dword strides and offsets,
// 16-bit indices.
BOOL bInPlace(const D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, const D3DRESIDENT& res, ULONG cjStride) {
    const ULONG fill = ctx->aulRS[D3DRS_FILLMODE];
    const BOOL bTriangles = r.type >= 4;
    return res.pvb && !(bTriangles && (fill == D3DFILL_WIREFRAME || fill == D3DFILL_POINT)) && !(cjStride & 3) && !(res.cjBase & 3) &&
           r.start < res.cVertices && (!r.pIndices || r.cjIndex == 2);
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

// One indexed packet of the c index words at, two to a dword; count is the vertices it draws.
VOID vIndexPacket(D3DCONTEXTDATA* ctx, ULONG type, const WORD* pw, ULONG c, ULONG count) {
    ULONG* p = pReserveWords(3 + (c + 1) / 2, ctx->pcb);
    *p++ = 0xC0002A00 | ((c + 1) / 2 + 1) << 16;
    *p++ = ctx->ulHwFormat;
    *p++ = count << 16 | 0x190 | type;
    for (ULONG k = 0; k < c; k += 2) *p++ = pw[k] | (k + 1 < c ? ULONG(pw[k + 1]) << 16 : 0);
    uCommitWords(p, ulSurfaces(ctx), ctx->pcb);
}

// The run's indices k.. relative to its start, as the chip reads them.
WORD wIndex(const D3DVERTEXRUN& r, ULONG k) { return WORD(r.vertex(k) - r.start); }

// Indexed lines, line strips, strips and fans in pieces of at most cMax indices: a line strip's next
// piece repeats its last index, a strip's its last two (three after an odd piece, so the facing
// holds), and a fan's starts with the fan's first index and goes on from the last one.
VOID vDrawIndexed(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, ULONG cMax) {
    constexpr ULONG kBatch = 512;
    WORD aw[kBatch];
    if (cMax > kBatch) cMax = kBatch;
    cMax = cMax / 6 * 6;
    const BOOL bFan = r.type == 5;
    const ULONG cMin = r.type >= 4 ? 3 : 2;
    for (ULONG at = 0, c = 0; at < r.count; at += c) {
        ULONG n = 0;
        if (bFan && at) aw[n++] = wIndex(r, 0);
        c = r.count - at < cMax - n ? r.count - at : cMax - n;
        if (r.type == 2) c &= ~1u;
        if (n + c < cMin) break;
        for (ULONG k = 0; k < c; ++k) aw[n++] = wIndex(r, at + k);
        vIndexPacket(ctx, r.type, aw, n, n);
        if (at + c >= r.count) break;
        // The next piece starts back where the primitives join.
        const ULONG back = r.type == 6 ? ((c & 1) ? 3 : 2) : (r.type == 3 || bFan) ? 1 : 0;
        c -= back;
    }
}

// An indexed list's entries as they are (three indices and the edge flags each; the count says three).
VOID vDrawEntries(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, ULONG cMax) {
    constexpr ULONG kBatch = 512;
    WORD aw[kBatch];
    const ULONG cEntries = r.count / 3, cPer = (cMax < kBatch ? cMax : kBatch) / 4;
    for (ULONG e = 0; e < cEntries; e += cPer) {
        const ULONG c = cEntries - e < cPer ? cEntries - e : cPer;
        for (ULONG i = 0; i < 4 * c; ++i) aw[i] = tD3DRead<WORD>(r.pIndices + r.cjEntry * (e + i / 4) + 2 * (i % 4));
        vIndexPacket(ctx, 7, aw, 4 * c, 3 * c);
    }
}

}  // namespace

BOOL bD3DDrawInPlace(D3DCONTEXTDATA* ctx, const D3DVERTEXRUN& r, const D3DRESIDENT& res, const BYTE* pjVertices, ULONG cjStride) {
    if (!bInPlace(ctx, r, res, cjStride)) return FALSE;
    vBindFvfStream(ctx, res, cjStride);
    const ULONG cRoom = 2 * ulD3DPacketRoom(ctx) - 6;
    BOOL bDone = TRUE;
    ctx->pvbRef = res.pvb;
    if (!r.pIndices) {
        bDone = bDrawInOrder(ctx, r);
    } else if (r.cPerEntry == 3) {
        vWindowAt(ctx, r.start);
        vDrawEntries(ctx, r, cRoom);
    } else if (r.type == 4) {
        const D3DSETTINGS& s = ctx->pDevice->s;
        ULONG cMax = (2 * ulD3DPacketRoom(ctx) - 9) / 6 * 6;
        if (s.TriListPacketMax && cMax / 6 > s.TriListPacketMax) cMax = 6 * s.TriListPacketMax;
        const auto* p = reinterpret_cast<const WORD*>(r.pIndices);
        for (ULONG at = 0; at + 2 < r.count;) {
            const ULONG c = (r.count - at) / 3 * 3 < cMax ? (r.count - at) / 3 * 3 : cMax;
            p = pD3DEmitIndexedTriangles(ctx, p, c, res.cVertices, r.start, pjVertices, cjStride);
            at += c;
        }
    } else {
        vWindowAt(ctx, r.start);
        vDrawIndexed(ctx, r, cRoom);
    }
    ctx->pvbRef = nullptr;
    return bDone;
}
