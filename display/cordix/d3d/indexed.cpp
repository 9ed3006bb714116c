// Indexed triangle lists read in place: one packet of 16-bit indices into the vertex arrays, the
// back faces dropped on the processor first while the chip is behind it, and a tail of one
// degenerate triangle on a vertex the chip has not fetched lately when the buffer is small.
#include <cstring>

#include "cordix/d3d/d3d.h"

namespace {

// The reuse tail's vertex: with a range above 16, the lowest vertex not among the last 16 indices;
// else the list's first index.
WORD wTailIndex(const WORD* pLast, ULONG cLast, ULONG range, WORD wFirst, BOOL* pbFirst) {
    *pbFirst = range <= 16;
    if (range <= 16) return wFirst;
    for (ULONG v = 0; v < range; ++v) {
        BOOL seen = FALSE;
        for (ULONG k = 0; k < cLast && !seen; ++k) seen = pLast[k] == v;
        if (!seen) return WORD(v);
    }
    *pbFirst = TRUE;
    return wFirst;
}

// 16-bit indices two to a dword, the first in the low half.
class IndexPacker {
public:
    explicit IndexPacker(ULONG* p) : p_(p) {}
    VOID put(WORD i) {
        if (n_ & 1) *p_++ |= ULONG(i) << 16;
        else *p_ = i;
        last_[n_ % 16] = i;
        ++n_;
    }
    ULONG count() const { return n_; }
    ULONG* end() { return p_ + (n_ & 1); }
    // The last (up to) 16 indices written.
    ULONG last(WORD* out) const {
        const ULONG c = n_ < 16 ? n_ : 16;
        for (ULONG k = 0; k < c; ++k) out[k] = last_[(n_ - c + k) % 16];
        return c;
    }

private:
    ULONG* p_;
    ULONG n_ = 0;
    WORD last_[16] = {};
};

BOOL bCullHere(D3DCONTEXTDATA* ctx, ULONG cIndices) {
    D3DTCLSTATE& t = ctx->tcl;
    if (!t.bCull || ctx->ulTclMode != 1 || cIndices <= 32 || (ctx->dwFVF & D3DFVF_POSITION_MASK) != D3DFVF_XYZ) return FALSE;
    if (!bD3DGpuBehind(ctx->pDevice, ctx->pcb, ctx->pDevice->s.ulFlushInterval)) return FALSE;
    return !t.bCullRefresh || bD3DPrepareCull(ctx);
}

}  // namespace

const WORD* pD3DEmitIndexedTriangles(D3DCONTEXTDATA* ctx, const WORD* pIndices, ULONG cIndices, ULONG cVertices, ULONG iBase,
                                     const BYTE* pjVertices, ULONG cjStride) {
    const ULONG range = cVertices - iBase;
    const ULONG h = range < ctx->pDevice->s.TriListStall ? 3 : 0;
    if (ctx->arrays.iStart != iBase || !ctx->arrays.bSent) {
        vD3DArraysAtVertex(ctx, iBase);
        pD3DEmitArrays(ctx, nullptr);
    }
    const ULONG cdw = (cIndices + h + 1) / 2;
    ULONG* const p0 = pReserveWords(cdw + 3 + 2, ctx->pcb);
    IndexPacker out(p0 + 3);
    if (bCullHere(ctx, cIndices)) {
        // The kept triangles' indices, in their order, a batch at a time.
        constexpr ULONG kBatch = 64;
        ULONG aulKept[3 * kBatch];
        const D3DVERTEXRUN r{4, cIndices, iBase, reinterpret_cast<const BYTE*>(pIndices), 2, 1, 2};
        for (ULONG k = 0; 3 * k + 2 < cIndices; k += kBatch) {
            const ULONG c = cIndices / 3 - k < kBatch ? cIndices / 3 - k : kBatch;
            const ULONG n = ulD3DCullTriangles(ctx, r, 3 * k, c, pjVertices, cjStride, aulKept);
            for (ULONG i = 0; i < n; ++i) out.put(WORD(aulKept[i]));
        }
        if (!out.count()) return pIndices + cIndices;
    } else {
        for (ULONG i = 0; i < cIndices; ++i) out.put(tD3DRead<WORD>(reinterpret_cast<const BYTE*>(pIndices + i)));
    }
    BOOL bFirst = TRUE;
    if (h) {
        WORD last[16];
        const ULONG cLast = out.last(last);
        const WORD w = wTailIndex(last, cLast, range, WORD(p0[3] & 0xFFFF), &bFirst);
        for (ULONG i = 0; i < h; ++i) out.put(w);
    }
    const ULONG cAll = out.count();
    ULONG* p = out.end();
    p0[0] = 0xC0002A00 | ((cAll + 1) / 2 + 1) << 16;
    p0[1] = ctx->ulHwFormat;
    p0[2] = cAll << 16 | 0x190 | 4;
    if (bFirst) *p++ = 0x5C8, *p++ = 0x8000;  // wait until the engine is idle
    uCommitWords(p, ctx->hZ ? 2 : 1, ctx->pcb);
    return pIndices + cIndices;
}
