// Copies between resources inside video memory: textures level by level (and volumes slice by slice)
// through the HSL texture blit, buffers by the processor.
#include <cstring>

#include "cordix/d3d/d3d.h"
#include "cordix/ddraw/blt.h"
#include "cordix/ddraw/hsl.h"

namespace {

// Carries out three kinds of copy requests. hrVolumeBlt turns a box into one hrTexBlt call per
// slice, and hrTexBlt walks the source and destination level chains side by side, handing each
// pair to the HSL blit through vCopyLevel. The command buffer and engine cache are flushed before
// and after those blits, which keeps them in order with queued drawing. hrBufferBlt takes a
// separate path: it checks the ranges, waits for the destination and copies with memmove.
constexpr HRESULT kNoPrivateRecord = 0x887601C2;

// Left and top round down, right and bottom round up, so a non-empty rectangle stays non-empty: 3
// to 5 becomes 1 to 3, and 0 to 1 stays 0 to 1.
RECTL rclHalved(const RECTL& r) { return {r.left >> 1, r.top >> 1, (r.right + 1) >> 1, (r.bottom + 1) >> 1}; }

D3DSURFOBJ* pNextLevel(D3DCONTEXTDATA* ctx, const D3DSURFOBJ* o) { return o->dwNextLevel ? pD3DSurface(ctx, o->dwNextLevel) : nullptr; }

VOID vCopyLevel(D3DCONTEXTDATA* ctx, D3DSURFOBJ* pSrc, D3DSURFOBJ* pDst, const RECTL& r, const POINTL& pt, ULONG iSrcSlice,
                ULONG iDstSlice) {
    HSLSURFDESC s, d;
    vDdHslDescribeSurface(pSrc->lcl, &s);
    vDdHslDescribeSurface(pDst->lcl, &d);
    s.iSlice = iSrcSlice, d.iSlice = iDstSlice;
    vDdHslTexBlt(ctx->pDevice->ppdev, &s, &d, &r, &pt);
}

}  // namespace

HRESULT hrTexBlt(D3DCONTEXTDATA* ctx, const D3DHAL_DP2TEXBLT& b, ULONG iSrcSlice, ULONG iDstSlice) {
    // With this setting bit on, the copy is skipped and still reported as done.
    if (ctx->pDevice->s.HwProfiling & 0x200000) return D3D_OK;
    D3DSURFOBJ* pSrc = b.dwDDSrcSurface ? pD3DSurface(ctx, b.dwDDSrcSurface) : nullptr;
    D3DSURFOBJ* pDst = b.dwDDDestSurface ? pD3DSurface(ctx, b.dwDDDestSurface) : nullptr;
    if (!pSrc || !pDst) return E_INVALIDARG;
    if (!pDst->pch) return kNoPrivateRecord;
    // Drawing already queued may use either texture, so it is submitted and the cache flushed
    // before the first blit.
    uFlushCommandBuffer(ctx->pcb);
    vFlushEngineCache(ctx, 3);
    RECTL r = b.rSrc;
    POINTL pt = b.pDest;
    // The copy starts at the first source level no wider than the destination.
    while (pSrc->cx > pDst->cx) {
        pSrc = pNextLevel(ctx, pSrc);
        // The source chain ended before reaching the destination's width, so there is nothing to
        // copy and the request still succeeds.
        if (!pSrc) return D3D_OK;
        r = rclHalved(r), pt = {pt.x >> 1, pt.y >> 1};
    }
    for (;;) {
        vCopyLevel(ctx, pSrc, pDst, r, pt, iSrcSlice, iDstSlice);
        // Both chains advance together and the shorter one ends the copy. The rectangle and point
        // are halved after the test, ready for the next pair.
        pSrc = pNextLevel(ctx, pSrc), pDst = pNextLevel(ctx, pDst);
        if (!pSrc || !pDst) break;
        r = rclHalved(r), pt = {pt.x >> 1, pt.y >> 1};
    }
    vFlushEngineCache(ctx, 3);
    uFlushCommandBuffer(ctx->pcb);
    return D3D_OK;
}

HRESULT hrVolumeBlt(D3DCONTEXTDATA* ctx, const D3DHAL_DP2VOLUMEBLT& b) {
    D3DSURFOBJ* pSrc = pD3DSurface(ctx, b.dwDDSrcSurface);
    D3DSURFOBJ* pDst = pD3DSurface(ctx, b.dwDDDestSurface);
    if (!pSrc || !pDst) return E_INVALIDARG;
    const ULONG cSrc = pSrc->cMipLevels ? pSrc->cMipLevels : 1, cDst = pDst->cMipLevels ? pDst->cMipLevels : 1;
    // The box's x and y extent becomes an ordinary rectangle that is the same for every slice;
    // depth travels separately as the two slice numbers.
    D3DHAL_DP2TEXBLT t{b.dwDDDestSurface, b.dwDDSrcSurface, {LONG(b.dwDestX), LONG(b.dwDestY)},
                       {LONG(b.srcBox.Left), LONG(b.srcBox.Top), LONG(b.srcBox.Right), LONG(b.srcBox.Bottom)}, 0};
    // Source and destination slices keep a constant distance: with Front 2 and dwDestZ 5, slice 2
    // goes to 5 and slice 3 to 6. The loop stops at whichever count is reached first, and an error
    // ends it with the earlier slices already copied.
    for (ULONG z = b.srcBox.Front; z < b.srcBox.Back && z < cSrc && b.dwDestZ + (z - b.srcBox.Front) < cDst; ++z)
        if (HRESULT hr = hrTexBlt(ctx, t, z, b.dwDestZ + (z - b.srcBox.Front))) return hr;
    return D3D_OK;
}

HRESULT hrBufferBlt(D3DCONTEXTDATA* ctx, const D3DHAL_DP2BUFFERBLT& b) {
    D3DSURFOBJ* pSrc = pD3DBuffer(ctx, b.dwDDSrcSurface);
    D3DSURFOBJ* pDst = pD3DBuffer(ctx, b.dwDDDestSurface);
    if (!pSrc || !pDst) return E_INVALIDARG;
    // Both ranges lie inside their buffers before a byte is copied.
    const ULONGLONG cjFrom = ULONGLONG(b.rSrc.Offset) + b.rSrc.Size, cjTo = ULONGLONG(b.dwOffset) + b.rSrc.Size;
    // The sums are 64 bits wide because an offset of 0xFFFFFFF0 plus a size of 0x20 would wrap to
    // 0x10 in 32 bits and pass. A range ending exactly at the buffer's end is accepted.
    if (cjFrom > pSrc->cjSize || cjTo > pDst->cjSize) return E_INVALIDARG;
    // The buffers stay in the runtime's memory, which the processor writes once the chip is done.
    for (int i = 0; i < 16 && !bSurfaceIdle(ctx->pDevice, pDst, QSF_PRIMARY | QSF_WAIT); ++i) {
    }
    // The request may name one buffer as both source and destination with overlapping ranges,
    // which memmove handles and memcpy does not.
    std::memmove(reinterpret_cast<BYTE*>(pDst->fpVidMem) + b.dwOffset, reinterpret_cast<const BYTE*>(pSrc->fpVidMem) + b.rSrc.Offset,
                 b.rSrc.Size);
    return D3D_OK;
}
