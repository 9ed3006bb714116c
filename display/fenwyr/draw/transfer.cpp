// Copies inside video memory and transfers of system-memory pixels through the FIFO window.
#include <cstring>

#include "fenwyr/draw/blt.h"

namespace {
constexpr ULONG kClipLeftRight = 0x4000;
// The source kinds are values of one field and not independent flags: kSrcHostMono equals
// kSrcScreen and kSrcHostColor together. A command may therefore take just one of them.
constexpr ULONG kSrcScreen = 0x20;
constexpr ULONG kSrcHostColor = 0x40;
constexpr ULONG kSrcHostMono = 0x60;
constexpr ULONG kSrcDstDesc = 0x80;
constexpr ULONG kSrcNewSecondary = 0x140;
constexpr ULONG kAfterRect7F05 = 0xC0020000;
}  // namespace

// cScreen counts the command and the dwords the caller adds, as if the target were the screen; two
// more are added for the offset and descriptor otherwise. The caller passes both command forms and
// this picks one, so ulPair has to be the form that announces the pair.
BOOL bBeginTarget(FIFOPACKET* pkt, PDEV* ppdev, ULONG ulScreen, ULONG ulPair, ULONG cScreen, ULONG cjStart) {
    BOOL bScreen = bDstIsScreen(ppdev);
    if (!bFifoBegin(pkt, ppdev, bScreen ? cScreen : cScreen + 2, cjStart)) return FALSE;
    if (bScreen) {
        vFifoPut(pkt, ulScreen);
    } else {
        vFifoPut(pkt, ulPair);
        vFifoPut(pkt, ppdev->ulDstOffset);
        vFifoPut(pkt, ppdev->ulDstDesc);
    }
    return TRUE;
}

namespace {
// The source point belongs to the target's top left corner, so a clipped piece shifts it by its
// own distance from there. With a target left of 100, a piece at 120 and a source x of 5, the
// piece reads from x 25.
POINTL ptlSourceOf(const RECTL& r, POINTL* pptlSrc, RECTL* prclTrg) {
    return {pptlSrc->x + r.left - prclTrg->left, pptlSrc->y + r.top - prclTrg->top};
}

ULONG* pulTable(XLATEOBJ* pxlo) {
    // Null means that no table has to be applied, either because there is no translation or
    // because it is an identity.
    if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return nullptr;
    return pxlo->pulXlate ? pxlo->pulXlate : XLATEOBJ_piVector(pxlo);
}

// A colour transfer whose edges were widened: the clip dword keeps the rectangle's own columns.
BOOL bBeginClipped(FIFOPACKET* pkt, PDEV* ppdev, ULONG ulRop3, const RECTL& r, LONG xLeft, ULONG cx) {
    // The transfer covers cx columns from xLeft, while the clip dword lets through only r.left to
    // r.right - 1, with the inclusive right edge in the high half. The extra pixels exist for
    // source alignment alone and must not show.
    ULONG ulCmd = ulRop3 << 16 | kRect | kClipLeftRight | kSrcHostColor;
    if (!bBeginTarget(pkt, ppdev, ulCmd, ulCmd | kNewPrimary, 4)) return FALSE;
    vFifoPut(pkt, static_cast<ULONG>(r.right - 1) << 16 | static_cast<ULONG>(r.left));
    vFifoPut(pkt, ulXY(xLeft, r.top));
    vFifoPut(pkt, static_cast<ULONG>(r.bottom - r.top) << 16 | cx);
    return TRUE;
}

ULONG cTableEntries(XLATEOBJ* pxlo) { return pxlo->cEntries; }

// The colour table of a translation into a 32 bpp device; NULL on other devices or without a table.
ULONG* pulTableFor32(PDEV* ppdev, XLATEOBJ* pxlo, ULONG* pcEntries) {
    ULONG* pul = pulTable(pxlo);
    // pcEntries is written only on success, so callers must test the result before using the
    // count.
    if (ppdev->cjPel != 4 || !pul) return nullptr;
    *pcEntries = cTableEntries(pxlo);
    return pul;
}
// A pixel value beyond the table becomes 0 instead of reading past its end.
ULONG ulLookup(const ULONG* pul, ULONG c, ULONG i) { return i < c ? pul[i] : 0; }
}  // namespace

BOOL bBlitGeneric(PDEV* ppdev, ULONG ulCmd, ULONG iType, RECTL* prcl, POINTL* pptlSrc, SURFOBJ* psoSrc, ULONG ulRop3,
                  XLATEOBJ* pxlo, ULONG c, RECTL* prclTrg) {
    ULONG* pulXlate = pulTable(pxlo);
    // An 8 bpp source on an 8 bpp device needs each index translated, which is done here by the
    // CPU. Such a copy therefore takes the host path even when its source lies in video memory.
    BOOL bTable = pulXlate && ppdev->cjPel == 1 && psoSrc && psoSrc->iBitmapFormat == BMF_8BPP;
    if (ppdev->ulSrcDesc == 0 || bTable) {
        ULONG ulBits = iType == 1 ? kColor | kSrcHostMono : iType == 2 ? kSrcHostColor : 0;
        // Only types 1 (monochrome) and 2 (colour) have a host transfer; others are refused before
        // anything is sent.
        if (!ulBits) return FALSE;
        ulCmd |= ulRop3 << 16 | kRect | kClipLeftRight | ulBits;
        const BYTE* pjBits;
        LONG lStride;
        // With a source descriptor set, the pixels are read through the heap node's CPU mapping,
        // otherwise from the system bitmap.
        if (ppdev->ulSrcDesc) {
            HEAPNODE* pnode = pdsurfOf(psoSrc)->pnode;
            pjBits = pnode->pjCpu;
            lStride = pnode->cjWidth;
        } else {
            pjBits = static_cast<const BYTE*>(psoSrc->pvScan0);
            lStride = psoSrc->lDelta;
        }
        BOOL bMono = iType == 1;
        ULONG cjPel = static_cast<ULONG>(ppdev->cjPel);
        for (ULONG i = 0; i < c; ++i) {
            const RECTL& r = prcl[i];
            POINTL ptl = ptlSourceOf(r, pptlSrc, prclTrg);
            // The transfer starts on a source boundary of 32 pixels for monochrome or 8 for
            // colour, and the destination moves left by the same amount. Monochrome with ptl.x =
            // 37 and columns 50 to 59 gives a shift of 5, xSrc 32 and xLeft 45; u is 15, rounded
            // to 32, so one dword per line. The clip dword hides the 5 extra columns on the left
            // and the padding on the right.
            LONG lShift = ptl.x % (bMono ? 32 : 8);
            LONG xLeft = r.left - lShift, xSrc = ptl.x - lShift;
            // Widening can push the start past the left edge of the surface or source; neither can
            // be expressed, so the transfer is refused.
            if (xLeft < 0 || xSrc < 0) return FALSE;
            ULONG u = static_cast<ULONG>(r.right - xLeft);
            if (bMono) u = (u + 31) & ~31u;
            ULONG cLine = bMono ? u / 32 : (u * cjPel + 3) / 4;
            // Each line is assembled in pjScratch, so this bound has to be tested before the first
            // write there.
            if (cLine > kMaxLineDwords) return FALSE;
            FIFOPACKET pkt;
            // Six is the monochrome count; colour puts four, as it has no pair of colours.
            if (!bBeginTarget(&pkt, ppdev, ulCmd, ulCmd | kNewPrimary, 6)) return FALSE;
            vFifoPut(&pkt, static_cast<ULONG>(r.right - 1) << 16 | static_cast<ULONG>(r.left));
            if (bMono) {
                // The colour for set bits goes first, then the one for clear bits.
                vFifoPut(&pkt, ulXlateEntry(pxlo, 1));
                vFifoPut(&pkt, ulXlateEntry(pxlo, 0));
            }
            vFifoPut(&pkt, ulXY(xLeft, r.top));
            vFifoPut(&pkt, static_cast<ULONG>(r.bottom - r.top) << 16 | u);
            ULONG* aul = reinterpret_cast<ULONG*>(ppdev->pjScratch);
            for (LONG y = r.top; y < r.bottom; ++y) {
                const BYTE* pjLine = pjBits + (ptl.y + y - r.top) * lStride;
                if (bTable) {
                    const BYTE* pj = pjLine + xSrc;
                    ULONG cEntries = cTableEntries(pxlo);
                    for (ULONG k = 0; k < cLine; ++k) {
                        ULONG ul = 0;
                        // Four translated indices are packed per dword, the leftmost in the lowest
                        // byte. The second condition stops at the line's width, leaving the rest
                        // of the last dword zero.
                        for (ULONG b = 0; b < 4 && 4 * k + b < u; ++b)
                            ul |= (ulLookup(pulXlate, cEntries, pj[4 * k + b]) & 0xFF) << (8 * b);
                        aul[k] = ul;
                    }
                } else {
                    const BYTE* pj = pjLine + (bMono ? xSrc / 8 : xSrc * static_cast<LONG>(cjPel));
                    ULONG cjLine = bMono ? u / 8 : u * cjPel;
                    // Clearing first gives the last dword defined bytes where a colour line does
                    // not fill it: 3 pixels of 2 bytes copy 6 of 8 bytes.
                    std::memset(aul, 0, cLine * 4);
                    std::memcpy(aul, pj, cjLine);
                }
                vFifoLine(&pkt, aul, cLine);
            }
        }
        return TRUE;
    }

    // Screen to screen.
    BOOL bSame = ppdev->ulSrcOffset == ppdev->ulDstOffset;
    BOOL bDstScreen = bDstIsScreen(ppdev), bSrcScreen = ppdev->ulSrcOffset == ppdev->ulScreenOffset;
    BOOL bSrcPair = FALSE, bDstPair = FALSE;
    ulCmd |= ulRop3 << 16;
    // The source mode depends on where both surfaces lie. When they share one off-screen surface,
    // its pair is sent once as the destination and the source refers back to it. Two different
    // off-screen surfaces need both pairs, and a screen on either side needs none for itself.
    if (bSame) {
        if (bDstScreen) {
            ulCmd |= kSrcScreen;
        } else {
            ulCmd |= kNewPrimary | kSrcDstDesc;
            bDstPair = TRUE;
        }
    } else if (bDstScreen) {
        ulCmd |= kSrcNewSecondary;
        bSrcPair = TRUE;
    } else if (!bSrcScreen) {
        ulCmd |= kNewPrimary | kSrcNewSecondary;
        bSrcPair = bDstPair = TRUE;
    } else {
        ulCmd |= kNewPrimary | kSrcScreen;
        bDstPair = TRUE;
    }
    FIFOPACKET pkt;
    // Five dwords cover the longest form: the command and two pairs. The source pair has to
    // precede the destination pair.
    if (!bFifoBegin(&pkt, ppdev, 5)) return FALSE;
    vFifoPut(&pkt, ulCmd);
    if (bSrcPair) {
        vFifoPut(&pkt, ppdev->ulSrcOffset);
        vFifoPut(&pkt, ppdev->ulSrcDesc);
    }
    if (bDstPair) {
        vFifoPut(&pkt, ppdev->ulDstOffset);
        vFifoPut(&pkt, ppdev->ulDstDesc);
    }
    BOOL b7F05 = ppdev->ulFamilyId == DEVICE_7F05;
    for (ULONG i = 0; i < c; ++i) {
        const RECTL& r = prcl[i];
        POINTL ptl = ptlSourceOf(r, pptlSrc, prclTrg);
        LONG cx = r.right - r.left, cy = r.bottom - r.top;
        LONG xs = ptl.x, ys = ptl.y, xd = r.left, yd = r.top;
        // The caller's direction bits decide the starting corner. When x decreases, a copy of 4
        // columns from x 10 starts at 13, so that overlapping pixels are read before they are
        // overwritten; y works the same way.
        if (!(ulCmd & kXIncreasing)) xs += cx - 1, xd += cx - 1;
        if (!(ulCmd & kYIncreasing)) ys += cy - 1, yd += cy - 1;
        // The fourth dword is reserved for the trailing one that is sent after each rectangle on
        // b7F05 devices.
        if (!bFifoMore(&pkt, 4)) return FALSE;
        vFifoPut(&pkt, ulXY(xs, ys));
        vFifoPut(&pkt, ulXY(xd, yd));
        vFifoPut(&pkt, ulXY(cx, cy));
        if (b7F05) vFifoPut(&pkt, kAfterRect7F05);
    }
    return TRUE;
}

// At 4 bytes per pixel the lines go through the FIFO and the engine is waited for at the end. At
// other depths the CPU copies straight into the surface's mapping, using the byte stride on each
// side.
BOOL vHostCopy32(PDEV* ppdev, HEAPNODE* pnode, RECTL* prcl, ULONG c, SURFOBJ* psoSrc, POINTL* pptlSrc, RECTL* prclTrg) {
    const BYTE* pjBits = static_cast<const BYTE*>(psoSrc->pvScan0);
    LONG lSrc = psoSrc->lDelta;
    ULONG cjPel = static_cast<ULONG>(ppdev->cjPel);
    for (ULONG i = 0; i < c; ++i) {
        const RECTL& r = prcl[i];
        if (bEmpty(r)) continue;
        POINTL ptl = ptlSourceOf(r, pptlSrc, prclTrg);
        ULONG cx = static_cast<ULONG>(r.right - r.left);
        if (cjPel != 4) {
            BYTE* pjDst = pnode->pjCpu + r.top * pnode->cjWidth + r.left * static_cast<LONG>(cjPel);
            BYTE* pjSrc = const_cast<BYTE*>(pjBits) + ptl.y * lSrc + ptl.x * static_cast<LONG>(cjPel);
            if (!vMemCopyRect(ppdev, &pjDst, pnode->cjWidth, &pjSrc, lSrc, cx * cjPel,
                              static_cast<ULONG>(r.bottom - r.top), TRUE))
                return FALSE;
            continue;
        }
        // One pixel is one dword here, so the width compares directly with the scratch line's
        // limit.
        if (cx > kMaxLineDwords) return FALSE;
        FIFOPACKET pkt;
        if (!bBeginTarget(&pkt, ppdev, 0x4BCC0040, 0x4BCC0040 | kNewPrimary, 3)) return FALSE;
        vFifoPut(&pkt, ulXY(r.left, r.top));
        vFifoPut(&pkt, ulSize(r));
        ULONG* aul = reinterpret_cast<ULONG*>(ppdev->pjScratch);
        for (LONG y = 0; y < r.bottom - r.top; ++y) {
            // The source stride is signed, so a bottom-up bitmap, whose lDelta is negative, is
            // walked correctly from pvScan0.
            std::memcpy(aul, pjBits + (ptl.y + y) * lSrc + ptl.x * 4, cx * 4);
            vFifoLine(&pkt, aul, cx);
        }
    }
    // Only the FIFO path waits for the engine; the CPU path reports TRUE at once.
    return cjPel != 4 || vWaitForIdle(ppdev);
}

BOOL bXlate8To32(PDEV* ppdev, RECTL* prcl, ULONG c, SURFOBJ* psoSrc, POINTL* pptlSrc, RECTL* prclTrg, ULONG ulRop3,
                 XLATEOBJ* pxlo) {
    ULONG cEntries = 0;
    ULONG* pul = pulTableFor32(ppdev, pxlo, &cEntries);
    // Without a table, or on a device that is not 32 bpp, nothing has been sent when this returns
    // FALSE.
    if (!pul) return FALSE;
    for (ULONG i = 0; i < c; ++i) {
        const RECTL& r = prcl[i];
        if (bEmpty(r)) continue;
        POINTL ptl = ptlSourceOf(r, pptlSrc, prclTrg);
        ULONG cx = static_cast<ULONG>(r.right - r.left);
        if (cx > kMaxLineDwords) return FALSE;
        FIFOPACKET pkt;
        ULONG ulCmd = ulRop3 << 16 | kRect | kSrcHostColor;
        if (!bBeginTarget(&pkt, ppdev, ulCmd, ulCmd | kNewPrimary, 3)) return FALSE;
        vFifoPut(&pkt, ulXY(r.left, r.top));
        vFifoPut(&pkt, ulSize(r));
        ULONG* aul = reinterpret_cast<ULONG*>(ppdev->pjScratch);
        for (LONG y = 0; y < r.bottom - r.top; ++y) {
            const BYTE* pj = static_cast<const BYTE*>(psoSrc->pvScan0) + (ptl.y + y) * psoSrc->lDelta + ptl.x;
            // Each source byte grows into a full dword, so no alignment or clipping of the edges
            // is needed, unlike in the 4 and 24 bpp versions.
            for (ULONG x = 0; x < cx; ++x) aul[x] = ulLookup(pul, cEntries, pj[x]);
            vFifoLine(&pkt, aul, cx);
        }
    }
    return TRUE;
}

BOOL bXlate4To32(PDEV* ppdev, RECTL* prcl, ULONG c, SURFOBJ* psoSrc, POINTL* pptlSrc, RECTL* prclTrg, ULONG ulRop3,
                 XLATEOBJ* pxlo) {
    ULONG cEntries = 0;
    ULONG* pul = pulTableFor32(ppdev, pxlo, &cEntries);
    if (!pul) return FALSE;
    for (ULONG i = 0; i < c; ++i) {
        const RECTL& r = prcl[i];
        if (bEmpty(r)) continue;
        POINTL ptl = ptlSourceOf(r, pptlSrc, prclTrg);
        // Two pixels share a byte, so an odd start moves one pixel left and an odd end one pixel
        // right. With ptl.x = 5 and columns 20 to 22, xSrc is 4, xLeft 19, xRight 23 and cx 4. The
        // result is always even, which the loop over cx / 2 bytes relies on.
        LONG lShift = ptl.x & 1, xSrc = ptl.x - lShift, xLeft = r.left - lShift;
        LONG xRight = r.right + ((ptl.x + r.right - r.left) & 1);
        ULONG cx = static_cast<ULONG>(xRight - xLeft);
        if (xLeft < 0 || xSrc < 0 || cx > kMaxLineDwords) return FALSE;
        FIFOPACKET pkt;
        if (!bBeginClipped(&pkt, ppdev, ulRop3, r, xLeft, cx)) return FALSE;
        ULONG* aul = reinterpret_cast<ULONG*>(ppdev->pjScratch);
        for (LONG y = 0; y < r.bottom - r.top; ++y) {
            const BYTE* pj = static_cast<const BYTE*>(psoSrc->pvScan0) + (ptl.y + y) * psoSrc->lDelta + xSrc / 2;
            for (ULONG k = 0; k < cx / 2; ++k) {
                // The high nibble is the left pixel of the two.
                aul[2 * k] = ulLookup(pul, cEntries, pj[k] >> 4);
                aul[2 * k + 1] = ulLookup(pul, cEntries, pj[k] & 0xF);
            }
            vFifoLine(&pkt, aul, cx);
        }
    }
    return TRUE;
}

BOOL bUnpack24To32(PDEV* ppdev, RECTL* prcl, ULONG c, SURFOBJ* psoSrc, POINTL* pptlSrc, RECTL* prclTrg, ULONG ulRop3) {
    if (ppdev->cjPel != 4) return FALSE;
    LONG cxSrc = psoSrc->sizlBitmap.cx;
    for (ULONG i = 0; i < c; ++i) {
        const RECTL& r = prcl[i];
        if (bEmpty(r)) continue;
        POINTL ptl = ptlSourceOf(r, pptlSrc, prclTrg);
        // The start moves back to a multiple of 4 source pixels and the width is rounded up to
        // one. With ptl.x = 6 and columns 10 to 14, lShift is 2, xSrc 4, xLeft 8 and cx (7 + 3) &
        // ~3 = 8; the clip dword restores columns 10 to 14.
        LONG lShift = ptl.x & 3, xSrc = ptl.x - lShift, xLeft = r.left - lShift;
        LONG cx = (r.right - xLeft + 3) & ~3;
        if (xLeft < 0 || xSrc < 0 || cx > static_cast<LONG>(kMaxLineDwords)) return FALSE;
        FIFOPACKET pkt;
        if (!bBeginClipped(&pkt, ppdev, ulRop3, r, xLeft, static_cast<ULONG>(cx))) return FALSE;
        ULONG* aul = reinterpret_cast<ULONG*>(ppdev->pjScratch);
        for (LONG y = 0; y < r.bottom - r.top; ++y) {
            const BYTE* pj = static_cast<const BYTE*>(psoSrc->pvScan0) + (ptl.y + y) * psoSrc->lDelta;
            // Pixels past the source's right edge are clipped away; they are never read.
            for (LONG x = 0; x < cx; ++x) {
                LONG xs = xSrc + x;
                // The three bytes are joined with the first one lowest, leaving the top byte zero.
                // The test against cxSrc matters because the rounded width can reach past the end
                // of the source row.
                aul[x] = xs < cxSrc ? (pj[3 * xs] | pj[3 * xs + 1] << 8 | pj[3 * xs + 2] << 16) : 0;
            }
            vFifoLine(&pkt, aul, static_cast<ULONG>(cx));
        }
    }
    return TRUE;
}

// Both run-length entries decline unconditionally and touch no state.
BOOL bNoRle4() { return FALSE; }
BOOL bNoRle8() { return FALSE; }
