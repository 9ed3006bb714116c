// DrvSwapBuffers: an OpenGL window's back buffer copied onto the screen by the 2D engine, from video
// memory or from a bitmap in the client's process, over the window's visible part or the partial
// rectangle the client asked for. The shared block is the client's: its words are read once and the
// rectangles they make are checked against the back buffer and the screen before anything is copied.
#include <algorithm>

#include "jorvak/core/debug.h"
#include "jorvak/core/icd.h"

#include "jorvak/draw/blt.h"
#include "jorvak/memory/heap.h"

namespace {

constexpr ULONG SWAP_BAND_BYTES = 0x10000;
constexpr ULONG FORMAT_32BPP = 19, FORMAT_16BPP = 18;

struct SWAP {
    PDEV* ppdev;
    ULONG aulSh[ICDSHARED_SIZE / 4];  // the client's words as read at the start
    RECTL rclClient;
    BOOL bVideo;
    BOOL bAllCopied;
};

// The source of destination point (x, y) in the back buffer.
POINTL ptlSource(const SWAP& s, LONG x, LONG y) {
    LONG x0 = s.bVideo ? static_cast<LONG>(s.aulSh[SH_ORIGIN_X]) : 0, y0 = s.bVideo ? static_cast<LONG>(s.aulSh[SH_ORIGIN_Y]) : 0;
    return {x0 + x - s.rclClient.left, y0 + y - s.rclClient.top};
}

// The source of rectangle r lies inside video memory (or is readable in the client, checked as copied).
BOOL bSourceInside(const SWAP& s, const RECTL& r) {
    POINTL p = ptlSource(s, r.left, r.top);
    if (p.x < 0 || p.y < 0) return FALSE;
    if (!s.bVideo) return TRUE;
    ULONGLONG cjPel = s.ppdev->cjPelSize, cjStride = s.aulSh[SH_STRIDE];
    ULONGLONG ullEnd = s.aulSh[SH_BACK] + (static_cast<ULONGLONG>(p.y) + (r.bottom - r.top) - 1) * cjStride +
                       (static_cast<ULONGLONG>(p.x) + (r.right - r.left)) * cjPel;
    return ullEnd <= s.ppdev->cjVideoMemory;
}

// A bitmap row band of the client's back buffer, read under the guard, through the processor path.
BOOL bCopyFromClient(SWAP& s, const RECTL& r) {
    PDEV* ppdev = s.ppdev;
    ULONG cjRow = static_cast<ULONG>(r.right - r.left) * ppdev->cjPelSize, cjStride = s.aulSh[SH_STRIDE];
    ULONG cRowsBand = std::max<ULONG>(1, SWAP_BAND_BYTES / cjRow);
    BYTE* pj = static_cast<BYTE*>(EngAllocMem(0, cRowsBand * cjRow, ALLOC_TAG));
    if (!pj) return FALSE;
    BOOL bOk = TRUE;
    for (LONG y = r.top; y < r.bottom && bOk; y += static_cast<LONG>(cRowsBand)) {
        RECTL rcl = {r.left, y, r.right, std::min<LONG>(r.bottom, y + static_cast<LONG>(cRowsBand))};
        POINTL p = ptlSource(s, rcl.left, rcl.top);
        for (LONG i = 0; i < rcl.bottom - rcl.top && bOk; ++i) {
            ULONGLONG ull = s.aulSh[SH_BACK] + (static_cast<ULONGLONG>(p.y) + i) * cjStride + ULONGLONG(p.x) * ppdev->cjPelSize;
            bOk = ull <= 0xFFFFFFFF && PlatCopyFromUser(pj + i * cjRow, pFromAddr<VOID>(static_cast<ULONG>(ull)), cjRow);
        }
        if (!bOk) break;
        SURFOBJ so{};
        so.pvScan0 = pj;
        so.lDelta = static_cast<LONG>(cjRow);
        so.iBitmapFormat = ppdev->iBitmapFormat;
        POINTL ptl = {0, 0};
        vPutBits(ppdev, {&rcl, 1}, &so, &ptl, &rcl);
    }
    EngFreeMem(pj);
    return bOk;
}

VOID vCopyRect(SWAP& s, const RECTL& rclIn) {
    const RECTL rclScreen = {0, 0, static_cast<LONG>(s.ppdev->cxScreen), static_cast<LONG>(s.ppdev->cyScreen)};
    RECTL r;
    if (!bIntersect(&rclIn, &rclScreen, &r)) return;
    if (!bSourceInside(s, r)) {
        s.bAllCopied = FALSE;
        return;
    }
    if (!s.bVideo) {
        if (!bCopyFromClient(s, r)) s.bAllCopied = FALSE;
        return;
    }
    POINTL p = ptlSource(s, r.left, r.top);
    bBltGeneric(s.ppdev, BLT_TOP_DOWN >> 24, FALSE, {&r, 1}, &p, nullptr, 0xCC, nullptr, &r);
}

VOID vIcdSwapClipped(SWAP& s, WNDOBJ* pwo) {
    CLIPOBJ* pco = &pwo->coClient;
    if (pco->iDComplexity == DC_TRIVIAL) return vCopyRect(s, pwo->rclClient);
    if (pco->iDComplexity == DC_RECT) return vCopyRect(s, pco->rclBounds);
    struct {
        ULONG c;
        RECTL rcl;
    } e;
    WNDOBJ_cEnumStart(pwo, CT_RECTANGLES, CD_ANY, 0);
    for (BOOL bMore = TRUE; bMore;) {
        bMore = WNDOBJ_bEnum(pwo, sizeof e, &e.c);
        if (e.c) vCopyRect(s, e.rcl);
    }
}

VOID vIcdSwapSubRect(SWAP& s, WNDOBJ* pwo) {
    const ULONG* pul = s.aulSh + SH_PARTIAL_RECT;
    RECTL rcl = {s.rclClient.left + static_cast<LONG>(pul[0]), s.rclClient.top + static_cast<LONG>(pul[1]),
                 s.rclClient.left + static_cast<LONG>(pul[2]), s.rclClient.top + static_cast<LONG>(pul[3])};
    const RECTL& rclClip = pwo->coClient.iDComplexity == DC_RECT ? pwo->coClient.rclBounds : pwo->rclClient;
    RECTL r;
    if (bIntersect(&rcl, &rclClip, &r)) vCopyRect(s, r);
}

// The 2D engine's source: the back buffer in video memory, in the screen's format.
VOID vSetSwapSource(PDEV* ppdev, const SWAP& s) {
    ULONG jFormat = ppdev->ulBitCount == 32 ? FORMAT_32BPP : FORMAT_16BPP;
    ppdev->ulBltSrcOffset = s.aulSh[SH_BACK];
    ppdev->ulBltSrcDesc = ((s.aulSh[SH_STRIDE] + 1) >> ppdev->cPelShift) | ppdev->ulBitCount << 16 | jFormat << 24;
}

}  // namespace

USHORT usIcdEmitTag(PDEV* ppdev) {
    SHAREDBLOCK* pShared = ppdev->pShared;
    USHORT usTag = pShared->usEventTag;
    if (ppdev->pulMpShared[0]) {
        pulClientState(ppdev)[CS_SUBMIT] = SUBMIT_OPEN;
        return usTag;
    }
    pShared->usEventTag = static_cast<USHORT>(usTag + 1);
    vFifoReserve(ppdev, 1);
    vFifoWrite(ppdev, FIFO_CMD_TAG(usTag));
    return usTag;
}

VOID vIcdWaitTag(PDEV* ppdev, USHORT usTag) {
    if (ppdev->pulMpShared[0]) {
        pulClientState(ppdev)[CS_SUBMIT] = SUBMIT_OPEN;
        return;
    }
    if (!ppdev->pulShadowStatus) return;  // no shadow to read tags from
    auto bWaiting = [&]() -> BOOL {
        ULONG ulReported = READ_REGISTER_ULONG(ppdev->pulShadowStatus + 1) & 0xFFFF;
        ULONG ulCurrent = ppdev->pShared->usEventTag, t = usTag;
        if (ulReported == ulCurrent) return FALSE;
        BOOL bAhead = ulCurrent >= ulReported ? (ulReported < t && t <= ulCurrent) : (ulReported < t || t <= ulCurrent);
        return bAhead && (READ_REGISTER_ULONG(ppdev->pulShadowStatus) & 0xFFFF) != 0;
    };
    bPollChip("vIcdWaitTag - the engine did not pass the last swap", [&] { return !bWaiting(); });
}

BOOL APIENTRY DrvSwapBuffers(SURFOBJ* pso, WNDOBJ* pwo) {
    auto* ppdev = reinterpret_cast<PDEV*>(pso->dhpdev);
    auto* pwnd = static_cast<ICDWINDOW*>(pwo->pvConsumer);
    if (!pwnd || !bIcdWindowKnown(ppdev, pwnd)) return FALSE;
    ULONG* pulSh = pulShared(pwnd);
    pulSh[SH_HEAP_TOTAL] = ppdev->cjOffscreenTotal;
    SWAP s{ppdev, {}, pwo->rclClient, FALSE, TRUE};
    std::memcpy(s.aulSh, pulSh, sizeof s.aulSh);
    s.bVideo = s.aulSh[SH_IN_VIDEO] != 0;
    if (pwnd->bLostBuffers || (ppdev->flStatus & STAT_SWITCHED_AWAY) || !(pwnd->ppfd->dwFlags & PFD_DOUBLEBUFFER) ||
        !s.aulSh[SH_BACK])
        return FALSE;
    // A stride the engine's descriptor cannot hold is no back buffer of this device.
    ULONG cjStride = s.aulSh[SH_STRIDE];
    if (cjStride == 0 || cjStride % ppdev->cjPelSize || (s.bVideo && (cjStride >> ppdev->cPelShift) > 0xFFFF)) return FALSE;
    EngControlSprites(pwo, ECS_TEARDOWN);
    vSetBltDst(ppdev, pohOf(ppdev->pdbmScreen));
    vRestore2DState(ppdev);
    if (s.bVideo) {
        vSetSwapSource(ppdev, s);
        vIcdWaitTag(ppdev, static_cast<USHORT>(s.aulSh[SH_SWAP_TAG]));
        pulSh[SH_SWAP_TAG] = usIcdEmitTag(ppdev);
    }
    if (s.aulSh[SH_PARTIAL] && pwo->coClient.iDComplexity != DC_COMPLEX) {
        vIcdSwapSubRect(s, pwo);
        pulSh[SH_PARTIAL] = 0;
    } else {
        vIcdSwapClipped(s, pwo);
    }
    EngControlSprites(pwo, ECS_REDRAW);
    return s.bAllCopied;
}
