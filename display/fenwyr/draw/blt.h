// The blit workers and the clip walk they share.
#pragma once

#include "fenwyr/draw/punt.h"

// Engine command bits.
constexpr ULONG kRect = 0x4B000000;
constexpr ULONG kColor = 0x8000;
constexpr ULONG kNewPrimary = 0x0C00;
constexpr ULONG kXIncreasing = 0x01000000;
constexpr ULONG kYIncreasing = 0x02000000;

// The raster operation of each mix code (0 to 16; the codes repeat every 16), as a ROP4.
extern const USHORT gausMixToRop[17];
inline ULONG ulMixRop3(MIX mix) { return gausMixToRop[mix & 0xF] & 0xFF; }

constexpr ULONG kMaxLineDwords = SCRATCH_BYTES / 4;  // one line in the scratch buffer

// The rectangles of one call: the target rectangle clipped, in batches of at most MAX_RECTS.
struct CLIPRECTS {
    ULONG c;
    RECTL arcl[MAX_RECTS];
};

BOOL bIntersectRect(const RECTL* a, const RECTL* b, RECTL* out);
ULONG cIntersectRects(const RECTL* prclClip, RECTL* prcl, ULONG c);
inline BOOL bEmpty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }
inline ULONG ulXY(LONG x, LONG y) { return static_cast<ULONG>(y) << 16 | (static_cast<ULONG>(x) & 0xFFFF); }
inline ULONG ulSize(const RECTL& r) { return ulXY(r.right - r.left, r.bottom - r.top); }
inline ULONG ulXlateEntry(XLATEOBJ* pxlo, ULONG i) { return pxlo ? XLATEOBJ_iXlate(pxlo, i) : i; }
inline BOOL bTrivialXlate(XLATEOBJ* pxlo) { return !pxlo || (pxlo->flXlate & XO_TRIVIAL); }
inline BOOL bDstIsScreen(const PDEV* ppdev) { return ppdev->ulDstOffset == ppdev->ulScreenOffset; }

// Calls the worker once per batch of clipped rectangles; FALSE when a batch failed.
template <typename F>
BOOL bForEachClip(CLIPOBJ* pco, RECTL* prclTrg, ULONG iDirection, F worker) {
    BYTE iDComplexity = pco ? pco->iDComplexity : DC_TRIVIAL;
    if (iDComplexity == DC_TRIVIAL) return worker(prclTrg, 1u);
    if (iDComplexity == DC_RECT) {
        RECTL rcl;
        if (!bIntersectRect(prclTrg, &pco->rclBounds, &rcl)) return TRUE;
        return worker(&rcl, 1u);
    }
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, iDirection, 0);
    CLIPRECTS ce;
    BOOL bMore;
    do {
        bMore = CLIPOBJ_bEnum(pco, sizeof ce, reinterpret_cast<ULONG*>(&ce));
        if (ce.c > MAX_RECTS) ce.c = MAX_RECTS;
        ULONG c = cIntersectRects(prclTrg, ce.arcl, ce.c);
        if (c && !worker(ce.arcl, c)) return FALSE;
    } while (bMore);
    return TRUE;
}

// Calls rect(r) for every rectangle of a complex clip in the order asked; it answers FALSE to stop.
template <typename F>
VOID vForEachClipRect(CLIPOBJ* pco, ULONG iDirection, F rect) {
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, iDirection, 0);
    CLIPRECTS ce;
    BOOL bMore;
    do {
        bMore = CLIPOBJ_bEnum(pco, sizeof ce, reinterpret_cast<ULONG*>(&ce));
        if (ce.c > MAX_RECTS) ce.c = MAX_RECTS;
        for (ULONG i = 0; i < ce.c; ++i)
            if (!rect(ce.arcl[i])) return;
    } while (bMore);
}

// Opens a packet on the blit target: `ulScreen` alone when it is the screen, else `ulPair` followed by
// the target's offset and descriptor; reserves `cScreen` dwords, two more for the pair. The packet
// starts at window offset `cjStart`.
BOOL bBeginTarget(FIFOPACKET* pkt, PDEV* ppdev, ULONG ulScreen, ULONG ulPair, ULONG cScreen, ULONG cjStart = 0);

BOOL bFillRects(PDEV* ppdev, BRUSHREC* prb, RECTL* prcl, ULONG c, ULONG ulRop3, ULONG ulColor);
BOOL bBlitGeneric(PDEV* ppdev, ULONG ulCmd, ULONG iType, RECTL* prcl, POINTL* pptlSrc, SURFOBJ* psoSrc, ULONG ulRop3,
                  XLATEOBJ* pxlo, ULONG c, RECTL* prclTrg);
BOOL vHostCopy32(PDEV* ppdev, HEAPNODE* pnode, RECTL* prcl, ULONG c, SURFOBJ* psoSrc, POINTL* pptlSrc, RECTL* prclTrg);
BOOL bXlate8To32(PDEV* ppdev, RECTL* prcl, ULONG c, SURFOBJ* psoSrc, POINTL* pptlSrc, RECTL* prclTrg, ULONG ulRop3,
                 XLATEOBJ* pxlo);
BOOL bXlate4To32(PDEV* ppdev, RECTL* prcl, ULONG c, SURFOBJ* psoSrc, POINTL* pptlSrc, RECTL* prclTrg, ULONG ulRop3,
                 XLATEOBJ* pxlo);
BOOL bUnpack24To32(PDEV* ppdev, RECTL* prcl, ULONG c, SURFOBJ* psoSrc, POINTL* pptlSrc, RECTL* prclTrg, ULONG ulRop3);
BOOL bNoRle4();
BOOL bNoRle8();
BOOL bRopB8(SURFOBJ* psoSrc, XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, BRUSHOBJ* pbo, PDEV* ppdev, BOOL bOnePass);
BOOL bRopE2(SURFOBJ* psoTrg, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc,
            BRUSHOBJ* pbo, PDEV* ppdev);
