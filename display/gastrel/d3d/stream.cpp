// Vertex streams: stream 0 (a vertex buffer by handle or the call's user memory), the index buffer,
// the vertex shader as an FVF code, and the draws that read them. The runtime gives the draws no
// sizes, so every vertex and index is checked against the bytes its buffer holds before anything is
// written.
#include <cstring>

#include "gastrel/d3d/d3d.h"

namespace {

// A buffer registered under a handle: its memory and size. Only execute buffers qualify: the other
// objects of the table hold no data address a stream may read.
BOOL bBufferOf(D3DCONTEXTDATA* pCtx, ULONG h, const BYTE** ppj, ULONG* pcj) {
    const auto* pObj = static_cast<const D3DSURFHANDLEDATA*>(pD3DLookupHandle(h, pCtx));
    if (!pObj || !(pObj->dwCaps & DDSCAPS_EXECUTEBUFFER) || (pObj->dwCaps & DDSCAPS_TEXTURE) || !pObj->ulAddress) return FALSE;
    *ppj = reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(pObj->ulAddress));
    *pcj = static_cast<ULONG>(pObj->lPitch);  // a buffer's linear size
    return TRUE;
}

// Vertices a draw of n primitives of a type reads (64 bits: the count comes from the stream).
ULONGLONG ullVertices(ULONG ulType, ULONG n) {
    switch (ulType) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return 2ull * n;
    case D3DPT_LINESTRIP: return n + 1ull;
    case D3DPT_TRIANGLELIST: return 3ull * n;
    default: return n + 2ull;
    }
}

// Stream 0 as the draws read it, looked up again so that a buffer released since its binding is
// never read.
BOOL bStreamZero(D3DCONTEXTDATA* pCtx) {
    if (!pCtx->bStreamUserMemory && pCtx->hStreamBuffer) {
        const BYTE* pj;
        ULONG cj;
        if (bBufferOf(pCtx, pCtx->hStreamBuffer, &pj, &cj)) {
            pCtx->pStreamData = pj, pCtx->cjStreamData = cj;
        } else {
            pCtx->pStreamData = nullptr, pCtx->cjStreamData = 0;
        }
    }
    return pCtx->ulStreamStride && pCtx->pStreamData;
}

// Whether a vertex at byte offset `at` of stream 0 lies whole inside it.
BOOL bVertexIn(const D3DCONTEXTDATA* pCtx, LONGLONG at) {
    return at >= 0 && static_cast<ULONGLONG>(at) + pCtx->ulInVtxSize <= pCtx->cjStreamData;
}

D3DPRIMSRC stream_source(D3DCONTEXTDATA* pCtx, const BYTE* pjBase, ULONG cjStride) {
    return {pCtx, pjBase, cjStride, pCtx->aulRenderState[D3DRS_TEXTUREPERSPECTIVE] ? 1u : 0u, 0, 0};
}

// The stream triangle-list renderers step 12 bytes further with bit 17 of the format.
ULONG ulStride(const D3DCONTEXTDATA* pCtx, ULONG ulType) {
    return pCtx->ulInVtxSize + (ulType == D3DPT_TRIANGLELIST && (pCtx->ulFvf & 0x20000) ? 12 : 0);
}

// A clipped fan's edges in the order its triangles are emitted: (k + 1, k + 2, 0).
struct CLIPFAN {
    D3DSERIES series;  // first, so that the series walker reads it
    ULONG flEdges;
    ULONG cTris;
};

ULONG clipfan_edges(PVOID pv, ULONG k, ULONG) {
    const auto* p = static_cast<const CLIPFAN*>(pv);
    auto bit = [&](ULONG i) { return i < 32 && ((p->flEdges >> i) & 1); };
    ULONG fl = 0;
    if (k == 0 && bit(0)) fl |= 0x400;              // V0-V1
    if (bit(k + 1)) fl |= 0x100;                    // Vk+1-Vk+2
    if (k == p->cTris - 1 && bit(k + 2)) fl |= 0x200;  // the closing edge
    return fl;
}

void triangles(const D3DPRIMSRC* pSrc, ULONG cTris, PFN_TRIVERTEX pfnVertex, PVOID pv, PFN_TRIVERTEX pfnEdges, ULONG ulPrimCode,
               BOOL bStrip) {
    D3DCONTEXTDATA* pCtx = pSrc->pCtx;
    if (pCtx->aulRenderState[D3DRS_FILLMODE] == D3DFILL_POINT && bD3DBigPoints(pCtx)) {
        vD3DTrianglePoints(pSrc, cTris, pfnVertex, pv, bStrip);
    } else {
        vD3DTriangles(pSrc, cTris, pfnVertex, pv, pfnEdges, ulPrimCode, bStrip);
    }
}

}  // namespace

VOID vD3DSetStreamSource(D3DDEVICEDATA*, D3DCONTEXTDATA* pCtx, ULONG ulStream, ULONG h, ULONG ulStride) {
    if (pCtx->ulRecording == D3D_RECORDING) {
        bD3DStateSetRecordStream(pCtx, ulStream, h, ulStride);
        return;
    }
    if (ulStream != 0 || h == 0) return;
    const BYTE* pj;
    ULONG cj;
    if (!bBufferOf(pCtx, h, &pj, &cj)) return;
    pCtx->pStreamData = pj, pCtx->cjStreamData = cj;
    pCtx->hStreamBuffer = h;
    pCtx->bStreamUserMemory = FALSE;
    pCtx->ulStreamStride = ulStride;
    if (ulStride) pCtx->hVertexBuffer = h;
}

VOID vD3DSetStreamSourceUM(D3DCONTEXTDATA* pCtx, ULONG ulStream, ULONG ulStride, const BYTE* pjVertices, ULONG cjVertices) {
    if (ulStream != 0) return;
    pCtx->pStreamData = pjVertices;
    pCtx->cjStreamData = pjVertices ? cjVertices : 0;
    pCtx->hStreamBuffer = 0;
    pCtx->bStreamUserMemory = TRUE;
    pCtx->ulStreamStride = ulStride;
}

VOID vD3DRefreshStreams(D3DCONTEXTDATA* pCtx, const BYTE* pjUserVertices, ULONG cjUserVertices) {
    // User memory is the call's own: a later call's draws read that call's vertices, or none.
    if (pCtx->bStreamUserMemory) pCtx->pStreamData = pjUserVertices, pCtx->cjStreamData = pjUserVertices ? cjUserVertices : 0;
}

VOID vD3DSetIndices(D3DDEVICEDATA*, D3DCONTEXTDATA* pCtx, ULONG h, ULONG ulStride) {
    if (pCtx->ulRecording == D3D_RECORDING) {
        bD3DStateSetRecordIndices(pCtx, h, ulStride);
        return;
    }
    const BYTE* pj;
    ULONG cj;
    if (h == 0 || !bBufferOf(pCtx, h, &pj, &cj)) return;
    pCtx->pIndexData = pj, pCtx->cjIndexData = cj;
    pCtx->ulIndexStride = ulStride;
    pCtx->hIndexBuffer = h;
}

VOID vD3DSetVertexShader(D3DDEVICEDATA*, D3DCONTEXTDATA* pCtx, ULONG h) {
    if (pCtx->ulRecording == D3D_RECORDING) {
        bD3DStateSetRecordVertexShader(pCtx, h);
        return;
    }
    // Declared shaders (odd handles) are not run by this device.
    if (!(h & 1)) ulD3DSetFvf(pCtx, h);
}

HRESULT ulD3DDrawPrimitive(D3DCONTEXTDATA* pCtx, ULONG ulType, ULONGLONG cjFirst, ULONG cPrims, const ULONG* pflEdges) {
    pCtx->ulLastPrimType = ulType;
    if (!bStreamZero(pCtx) || cPrims == 0 || ulType < D3DPT_POINTLIST || ulType > D3DPT_TRIANGLEFAN) return DD_OK;
    const ULONG cjStride = ulStride(pCtx, ulType);
    const ULONGLONG cVertices = ullVertices(ulType, cPrims);
    const ULONGLONG ullLast = cjFirst + (cVertices - 1) * cjStride;
    if (cjFirst > pCtx->cjStreamData || !bVertexIn(pCtx, ullLast > 0x7FFFFFFFFFFFull ? -1 : static_cast<LONGLONG>(ullLast)))
        return D3DERR_COMMAND_UNPARSED;
    vD3DUploadState(pCtx);
    const D3DPRIMSRC src = stream_source(pCtx, pCtx->pStreamData + cjFirst, cjStride);
    D3DPRIMSRC lines = src;
    lines.ulPerspective = 1;
    switch (ulType) {
    case D3DPT_POINTLIST:
        bD3DBigPoints(pCtx) ? vD3DBigPointList(&lines, 0, cPrims) : vD3DPoints(&lines, 0, cPrims);
        break;
    case D3DPT_LINELIST: vD3DLines(&lines, nullptr, cPrims, 0); break;
    case D3DPT_LINESTRIP: vD3DLineStrip(&lines, nullptr, cPrims, 0); break;
    case D3DPT_TRIANGLELIST:
    case D3DPT_TRIANGLESTRIP: {
        D3DSERIES sr = {0, ulType == D3DPT_TRIANGLELIST ? 0u : 1u};
        triangles(&src, cPrims, ulD3DSeriesVertex, &sr, ulD3DAllEdges, 4, FALSE);
        break;
    }
    default: {
        CLIPFAN cf = {{0, 2}, pflEdges ? *pflEdges : 0, cPrims};
        triangles(&src, cPrims, ulD3DSeriesVertex, &cf, pflEdges ? clipfan_edges : ulD3DAllEdges, 4, FALSE);
        break;
    }
    }
    return DD_OK;
}

HRESULT ulD3DDrawIndexedPrimitive(D3DCONTEXTDATA* pCtx, ULONG ulType, LONGLONG cjBase, ULONGLONG cjFirstIndex, ULONG cPrims) {
    pCtx->ulLastPrimType = ulType;
    // 16-bit indices only; indexed point lists draw nothing.
    if (!bStreamZero(pCtx) || !pCtx->pIndexData || pCtx->ulIndexStride != 2 || cPrims == 0 || ulType < D3DPT_LINELIST ||
        ulType > D3DPT_TRIANGLEFAN)
        return DD_OK;
    const ULONGLONG cIndices = ullVertices(ulType, cPrims);
    if (cjFirstIndex > pCtx->cjIndexData || cIndices > (pCtx->cjIndexData - cjFirstIndex) / 2) return D3DERR_COMMAND_UNPARSED;
    const BYTE* pjIdx = pCtx->pIndexData + cjFirstIndex;
    const ULONG cjStride = ulStride(pCtx, ulType);
    ULONG iLow = 0xFFFF;
    for (ULONGLONG i = 0; i < cIndices; ++i) {
        WORD w;
        std::memcpy(&w, pjIdx + 2 * i, 2);
        if (!bVertexIn(pCtx, cjBase + static_cast<LONGLONG>(w) * cjStride)) return D3DERR_COMMAND_UNPARSED;
        if (w < iLow) iLow = w;
    }
    vD3DUploadState(pCtx);
    // The base may lie before the buffer: vertex 0 of the renderers is the lowest one the indices
    // reach, and every index is taken relative to it (modulo 2^32).
    const D3DPRIMSRC src = stream_source(pCtx, pCtx->pStreamData + (cjBase + static_cast<LONGLONG>(iLow) * cjStride), cjStride);
    const ULONG iBase = 0u - iLow;
    D3DPRIMSRC lines = src;
    lines.ulPerspective = 1;
    switch (ulType) {
    case D3DPT_LINELIST: vD3DLines(&lines, reinterpret_cast<const WORD*>(pjIdx), cPrims, iBase); break;
    case D3DPT_LINESTRIP: vD3DLineStrip(&lines, reinterpret_cast<const WORD*>(pjIdx), cPrims, iBase); break;
    case D3DPT_TRIANGLELIST: {
        // Consecutive triples: triangle k's vertex i is index 3k + i.
        auto vertex3 = [](PVOID pv, ULONG k, ULONG i) {
            const auto* p = static_cast<const D3DINDEXLIST*>(pv);
            WORD w;
            std::memcpy(&w, p->pj + 2 * (3 * k + i), 2);
            return p->iBase + w;
        };
        D3DINDEXLIST il = {pjIdx, iBase, FALSE};
        triangles(&src, cPrims, vertex3, &il, ulD3DAllEdges, ulD3DFillCode(pCtx), FALSE);
        break;
    }
    default: {
        D3DINDEXLIST il = {pjIdx, iBase, ulType == D3DPT_TRIANGLEFAN};
        triangles(&src, cPrims, ulD3DIndexVertex, &il, ulD3DAllEdges, 4, ulType == D3DPT_TRIANGLESTRIP);
        break;
    }
    }
    return DD_OK;
}
