// Vertex arrays: the chip fetches vertices itself from buffers it can read, described by the
// load-vertex-array-pointers packet; their addresses follow the start vertex of the draw.
#include <cstring>

#include "cordix/d3d/d3d.h"

VOID vD3DInitVertexArrays(D3DCONTEXTDATA* ctx) { std::memset(&ctx->arrays, 0, sizeof ctx->arrays); }

VOID vD3DBindArray(D3DCONTEXTDATA* ctx, D3DVERTEXBUFFER* pvb, ULONG i, ULONG ulOffset, ULONG ulStride, ULONG ulSize, ULONG cjBase) {
    if (i >= D3D_VERTEX_ARRAYS) return;
    ctx->arrays.a[i] = {ulOffset, ulStride, ulSize, pvb, cjBase};
    ctx->arrays.bSent = FALSE;
}

VOID vD3DClearArrays(D3DCONTEXTDATA* ctx) {
    std::memset(ctx->arrays.a, 0, sizeof ctx->arrays.a);
    ctx->arrays.cArrays = 0;
    ctx->arrays.ulVariant = 0;
    ctx->arrays.bSent = FALSE;
    ctx->arrays.bDeclared = FALSE;
}

VOID vD3DArraysAtVertex(D3DCONTEXTDATA* ctx, ULONG iStart) {
    if (ctx->arrays.iStart != iStart) ctx->arrays.bSent = FALSE;
    ctx->arrays.iStart = iStart;
}

BOOL bD3DArraysNeedCopy(D3DCONTEXTDATA* ctx) {
    D3DARRAYS& r = ctx->arrays;
    if (!r.cArrays) return TRUE;
    for (ULONG i = 0; i < r.cArrays; ++i)
        if (!r.a[i].pvb) return TRUE;
    return FALSE;
}

ULONG* pD3DEmitArrays(D3DCONTEXTDATA* ctx, ULONG* p) {
    D3DARRAYS& r = ctx->arrays;
    const ULONG n = r.cArrays;
    ULONG* img = r.aulImage;
    ULONG k = 0;
    img[k++] = n;
    for (ULONG i = 0; i < n; i += 2) {
        auto bytes = [&](ULONG j) { return j < n ? (r.a[j].ulSize & 0xFF) | (r.a[j].ulStride & 0xFF) << 8 : 0; };
        img[k++] = bytes(i) | bytes(i + 1) << 16;
        for (ULONG j = i; j < i + 2 && j < n; ++j) {
            const D3DVERTEXARRAY& a = r.a[j];
            img[k++] = a.pvb ? a.pvb->mem.ulCardAddress + a.cjBase + (a.ulOffset + a.ulStride * r.iStart) * 4 : 0;
        }
    }
    const BOOL bOwn = !p;
    if (bOwn) p = pReserveWords(k + 1, ctx->pcb);
    *p++ = 0xC0002F00 | (k - 1) << 16;
    std::memcpy(p, img, 4 * k);
    p += k;
    if (bOwn) uCommitWords(p, 0, ctx->pcb);
    r.bSent = TRUE;
    return p;
}

VOID vD3DBindDeclArrays(D3DCONTEXTDATA* ctx) {
    if (ctx->ulInterface < 4) return;
    const D3DVERTEXSHADER* vs = pD3DDeclaredShader(ctx);
    D3DARRAYS& r = ctx->arrays;
    // An FVF stream is bound by the draw that reads it in place.
    if (!vs) {
        if (r.bDeclared) vD3DClearArrays(ctx);
        return;
    }
    vD3DClearArrays(ctx);
    r.bDeclared = TRUE, r.ulVariant = 4;
    // Elements in register order: one array a run of them in one stream that follow each other, each
    // delivering the words the hardware vertex takes of it. An element that holds more than that
    // closes its array; one that holds less, or a stream the chip cannot read, leaves the vertices to
    // be gathered and copied.
    auto copy = [ctx] {
        vD3DClearArrays(ctx);
        ctx->arrays.bDeclared = TRUE;
    };
    LONG iOpen = -1;  // the stream of the open array
    for (ULONG reg = 0; reg < D3D_VS_REGISTERS; ++reg) {
        const D3DVSELEMENT& e = vs->aElem[reg];
        const ULONG cdw = ulD3DDeclWords(ctx, vs, reg);
        if (!cdw) continue;
        if (e.iStream < 0 || e.ulSize < cdw) return copy();
        const auto& st = ctx->aStream[vs->aulStream[e.iStream]];
        const D3DSURFOBJ* o = st.bUserMemory || !st.hBuffer ? nullptr : pD3DBuffer(ctx, st.hBuffer);
        if (!o || !o->pvb || !st.cjStride || (st.cjStride & 3)) return copy();
        D3DVERTEXARRAY* a = r.cArrays ? &r.a[r.cArrays - 1] : nullptr;
        if (a && iOpen == e.iStream && a->ulOffset + a->ulSize == e.ulOffset) {
            a->ulSize += cdw;
        } else {
            if (r.cArrays == D3D_VERTEX_ARRAYS) return copy();
            vD3DBindArray(ctx, o->pvb, r.cArrays++, e.ulOffset, st.cjStride / 4, cdw, 0);
        }
        iOpen = e.ulSize == cdw ? e.iStream : -1;
    }
}
