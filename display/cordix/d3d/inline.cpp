// The context's internal vertex buffer: the application's vertices copied where the chip can read
// them in place, one copy after another until the buffer is full, then fresh memory while the chip
// still reads the old.
#include <cstring>

#include "cordix/d3d/d3d.h"

BYTE* pReserveInline(D3DCONTEXTDATA* ctx, ULONG cj) {
    D3DVERTEXBUFFER* pvb = ctx->pvbInline;
    if (!pvb || cj > pvb->cjSize) return nullptr;
    // Copies start on whole dwords, as the chip's arrays do.
    const ULONG cjTaken = (cj + 3) & ~3u;
    if (pvb->cjFree < cjTaken) {
        vSwapVertexMemory(pvb, ctx->pDevice);
        // Without fresh memory the old is written again only once the chip is done with it.
        if (!bVertexBufferIdle(ctx->pDevice, pvb)) return nullptr;
        pvb->cjFree = pvb->cjSize, pvb->ulWrite = 0;
    }
    BYTE* p = reinterpret_cast<BYTE*>(ULONG_PTR(pvb->mem.pjKernel)) + pvb->ulWrite;
    pvb->ulWrite += cjTaken, pvb->cjFree -= cjTaken;
    return p;
}

BYTE* pCopyInlineVertices(D3DCONTEXTDATA* ctx, const BYTE* pj, ULONG cjStride, ULONG count, DWORD dwFVF, ULONG* pcjAt) {
    const ULONGLONG cj = ULONGLONG(cjStride) * count;
    if (!cjStride || !count || cj > 0xFFFFFFFFu) return nullptr;
    BYTE* p = pReserveInline(ctx, ULONG(cj));
    if (!p) return nullptr;
    D3DVERTEXBUFFER* pvb = ctx->pvbInline;
    *pcjAt = ULONG(p - reinterpret_cast<BYTE*>(ULONG_PTR(pvb->mem.pjKernel)));
    std::memcpy(p, pj, size_t(cj));
    // The box is the last copy's: the one the draws of this call read.
    pvb->fl &= ~D3DVB_BOXVALID;
    if ((ctx->pDevice->s.Flags1 & 0x4) && (pvb->fl & D3DVB_FRESH) && (dwFVF & D3DFVF_POSITION_MASK) == D3DFVF_XYZ && cjStride >= 12)
        vBoxOfVertices(pvb, p, cjStride, count);
    return p;
}
