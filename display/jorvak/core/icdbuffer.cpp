// Command 116: the back, depth and other buffers of an OpenGL window, in the offscreen heap or in
// video memory the miniport keeps, linear or tiled. A buffer handle is used only when it is on the
// window's own list.
#include <algorithm>

#include "jorvak/core/icd.h"

#include "jorvak/memory/heap.h"

namespace {

constexpr ULONG IOCTL_ICD_ALLOC_VIDEO = 0x2325C0, IOCTL_ICD_FREE_VIDEO = 0x2325C4, PRIVATE_BLOCK = 32;
constexpr ULONG OP_FREE = 1, OP_NEW = 2, OP_RENEW = 3, OP_QUERY = 4, OP_WORD = 16;
constexpr ULONG KIND_LINEAR = 0x20, KIND_TILED = 0x40, FLAG_PRIVATE = 0x80;
constexpr ULONG RES_OK = 0;
constexpr ULONG RES_INVALIDARG = 0x80070057;
constexpr ULONG RES_OUTOFVIDEOMEMORY = 0x8876017C;

struct REQUEST {
    ULONG fl, ulKind, cjPel;  // the buffer's bytes per pixel
    ULONG ulPlacement, ulHeapKind;
    BOOL bNoPad;
};

// Tiled buffers take 2-KB placement in the video kind of the heap, and may name their own depth.
REQUEST rqOf(PDEV* ppdev, ULONG fl, BOOL bNoPad) {
    REQUEST rq{fl, fl & (KIND_LINEAR | KIND_TILED), ppdev->ulBitCount / 8, 8, HEAP_PERMANENT, bNoPad};
    if (rq.ulKind == KIND_TILED) {
        rq.ulPlacement = 0x800;
        rq.ulHeapKind = HEAP_VIDEO;
        if (ULONG cj = (fl >> 8) & 7) rq.cjPel = cj;
    }
    return rq;
}

ICDBUFFER* pFindBuffer(ICDWINDOW* pwnd, ULONG ulBuffer) {
    for (ICDBUFFER* p = pwnd->pBuffers; p; p = p->pNext)
        if (ulAddr(p) == ulBuffer) return p;
    return nullptr;
}

// The miniport's block answers the pages' frame-buffer offset at +0x10 and their linear address at +0x1C.
ULONG ulOffsetOf(const ICDBUFFER* pbuf) { return pbuf->pulPrivate ? pbuf->pulPrivate[4] : pbuf->poh->ulAlignedOffset; }

// Memory of the miniport's own for cj bytes: the request block, or NULL.
ULONG* pulAllocPrivate(PDEV* ppdev, ULONGLONG cj) {
    if (cj == 0 || cj > ppdev->cjVideoMemory) return nullptr;
    auto* pul = static_cast<ULONG*>(EngAllocMem(FL_ZERO_MEMORY, PRIVATE_BLOCK, ALLOC_TAG));
    if (!pul) return nullptr;
    pul[2] = (((static_cast<ULONG>(cj) + 4095) >> 12) + 15) & ~15u;
    if (!bMiniportRequest(ppdev, IOCTL_ICD_ALLOC_VIDEO, pul, PRIVATE_BLOCK, pul, PRIVATE_BLOCK)) {
        EngFreeMem(pul);
        return nullptr;
    }
    return pul;
}

// Sizes the buffer and gives it memory; the result word, and on success the answer's other words.
VOID vAllocate(PDEV* ppdev, ICDWINDOW* pwnd, ICDBUFFER* pbuf, BOOL bNew, ULONG cx, ULONG cy, const REQUEST& rq,
               ULONG ulOp, BYTE* pjOut) {
    vEscPut(pjOut, 0, RES_INVALIDARG);
    if (cx == 0 || cy == 0) {
        if (bNew) EngFreeMem(pbuf);
        return;
    }
    if (bNew) {
        pbuf->pWindow = pwnd;
        pbuf->pNext = nullptr;
        ICDBUFFER** pp = &pwnd->pBuffers;
        while (*pp) pp = &(*pp)->pNext;
        *pp = pbuf;
    }
    pbuf->cxRequested = cx;
    pbuf->cyRequested = cy;
    pbuf->flFlags = rq.fl & ~0x1Fu;
    ULONG cjScreenPel = ppdev->ulBitCount / 8;
    ULONGLONG w = cx, h = cy;
    if (rq.ulKind == KIND_TILED) {
        ULONG m = 128 / rq.cjPel - 1;
        if (!rq.bNoPad) {
            h += 16;
            w += m + 1;
        }
        w = (w + m) & ~static_cast<ULONGLONG>(m);
        h = (h + 15) & ~15ull;
        ULONG ulRound = ppdev->ulBitCount == 16 ? 64 : 32;
        w = std::min<ULONGLONG>(w, (ppdev->cxScreen + ulRound - 1) & ~(ulRound - 1));
        h = std::min<ULONGLONG>(h, ppdev->cyScreen);
        if (rq.cjPel != cjScreenPel) w = (w + cjScreenPel - 1) / cjScreenPel * rq.cjPel;
        pbuf->bTiled = TRUE;
    }
    pbuf->cx = static_cast<ULONG>(std::min<ULONGLONG>(w, 0xFFFFFFFF));
    pbuf->cy = static_cast<ULONG>(std::min<ULONGLONG>(h, 0xFFFFFFFF));
    // More than video memory holds is refused before the sizes can wrap.
    BOOL bFits = w * h * ppdev->cjPelSize <= ppdev->cjVideoMemory;
    if (bFits && (rq.fl & FLAG_PRIVATE))
        pbuf->pulPrivate = pulAllocPrivate(ppdev, w * h * ppdev->cjPelSize);
    else if (bFits)
        pbuf->poh = pOffscreenAlloc(ppdev, pbuf->cx, pbuf->cy, rq.ulHeapKind, ppdev->pjScreen, rq.ulPlacement, 0, TRUE);
    if (!pbuf->pulPrivate && !pbuf->poh) {
        vEscPut(pjOut, 0, RES_OUTOFVIDEOMEMORY);
        vIcdUnlink(&pwnd->pBuffers, pbuf);
        EngFreeMem(pbuf);
        return;
    }
    ULONG ulOffset = ulOffsetOf(pbuf);
    ULONG cxOut = static_cast<ULONG>(w * cjScreenPel / rq.cjPel);
    vEscPut(pjOut, 3, ulOp == OP_QUERY ? ulOffset : ulAddr(pbuf));
    vEscPut(pjOut, 1, cxOut);
    vEscPut(pjOut, 2, pbuf->cy);
    vEscPut(pjOut, 0, RES_OK);
    pbuf->ulTiledDesc = (rq.cjPel == 2 ? 0x80000000 | ((cxOut + 63) >> 6) << 24 : 0xC0000000 | ((cxOut + 31) >> 5) << 24) |
                        (ulOffset & 0xFFFFFF);
    pbuf->bAllocated = TRUE;
}

// Operation 4 of a buffer that has memory: where it is, by its kind.
VOID vQueryAllocated(const ICDBUFFER* pbuf, BYTE* pjOut) {
    ULONG ulKind = pbuf->flFlags & (KIND_LINEAR | KIND_TILED);
    if (ulKind == KIND_LINEAR || ulKind == KIND_TILED) {
        vEscPut(pjOut, 3, ulKind == KIND_LINEAR ? ulOffsetOf(pbuf) : pbuf->ulTiledDesc);
        vEscPut(pjOut, 0, RES_OK);
    }
}

}  // namespace

VOID vIcdFreePrivateMemory(PDEV* ppdev, ULONG* pulBlock) {
    bEscSend(ppdev, IOCTL_ICD_FREE_VIDEO, pulBlock, PRIVATE_BLOCK, pulBlock, PRIVATE_BLOCK);
    EngFreeMem(pulBlock);
}

VOID vIcdReleaseBuffer(PDEV* ppdev, ICDBUFFER* pbuf) {
    if (pbuf->pulPrivate) vIcdFreePrivateMemory(ppdev, pbuf->pulPrivate);
    if (pbuf->poh) pOffscreenFree(ppdev, pbuf->poh);
    pbuf->pulPrivate = nullptr;
    pbuf->poh = nullptr;
    pbuf->bAllocated = FALSE;
}

BOOL bIcdBuffers(PDEV* ppdev, const BYTE* pjIn, BYTE* pjOut) {
    ICDCONTEXT* pctx = pIcdFindContext(ppdev, ulEscArg(pjIn, 8));
    if (!pctx) return FALSE;
    ICDWINDOW* pwnd = pctx->pWindow;
    if (!pwnd) return TRUE;
    vEscPut(pjOut, 0, RES_INVALIDARG);
    vEscPut(pjOut, 3, 0);
    REQUEST rq = rqOf(ppdev, ulEscArg(pjIn, 6), ulEscArg(pjIn, 9) != 0);
    ULONG ulOp = rq.fl & 0x1F;
    ICDBUFFER* pbuf = pFindBuffer(pwnd, ulEscArg(pjIn, 7));
    ULONG cx = ulEscArg(pjIn, 4), cy = ulEscArg(pjIn, 5);
    switch (ulOp) {
    case OP_FREE:
    case OP_RENEW:
        if (!pbuf) return TRUE;
        vIcdReleaseBuffer(ppdev, pbuf);
        if (ulOp == OP_FREE) {
            vIcdUnlink(&pwnd->pBuffers, pbuf);
            EngFreeMem(pbuf);
            vEscPut(pjOut, 0, RES_OK);
            return TRUE;
        }
        vAllocate(ppdev, pwnd, pbuf, FALSE, cx, cy, rq, ulOp, pjOut);
        return TRUE;
    case OP_NEW: {
        auto* pNew = static_cast<ICDBUFFER*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(ICDBUFFER), ALLOC_TAG));
        if (pNew) vAllocate(ppdev, pwnd, pNew, TRUE, cx, cy, rq, ulOp, pjOut);
        return TRUE;
    }
    case OP_QUERY:
        if (!pbuf) return TRUE;
        if (pbuf->bAllocated) {
            vQueryAllocated(pbuf, pjOut);
            return TRUE;
        }
        rq = rqOf(ppdev, pbuf->flFlags | OP_QUERY, rq.bNoPad);
        vAllocate(ppdev, pwnd, pbuf, FALSE, pbuf->cxRequested, pbuf->cyRequested, rq, ulOp, pjOut);
        return TRUE;
    case OP_WORD:
        if (pbuf && pbuf->pulPrivate) vEscPut(pjOut, 3, pbuf->pulPrivate[4]);
        return TRUE;
    default:
        return TRUE;
    }
}
