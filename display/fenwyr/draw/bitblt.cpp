// DrvBitBlt, DrvCopyBits and DrvPaint: the raster operation's class picks the hardware path; what it
// cannot draw goes to the engine with video memory shown as engine bitmaps.
#include <initializer_list>

#include "fenwyr/core/entries.h"
#include "fenwyr/draw/blt.h"

// Draws blits, copies and paints by sorting the raster operation into a class and handing the work
// to a worker for that class. DrvPaint and the less direct cases of DrvCopyBits end in DrvBitBlt,
// which stores the target and source offsets and descriptors in ppdev before a worker runs, so
// that shared state has to be set first. bForEachClip cuts the target rectangle by the clip and
// feeds the workers in batches. When a worker answers FALSE, bPunt repeats the whole call through
// the engine with the same arguments.
const USHORT gausMixToRop[17] = {0xFFFF, 0x0000, 0x0505, 0x0A0A, 0x0F0F, 0x5050, 0x5555, 0x5A5A, 0x5F5F,
                                 0xA0A0, 0xA5A5, 0xAAAA, 0xAFAF, 0xF0F0, 0xF5F5, 0xFAFA, 0xFFFF};

namespace {
// The order of the values matters: DrvBitBlt tests iClass <= kSource to leave out the two mixed
// operations. kEngine must stay 0, because table entries that are not set keep that value.
enum RopClass : BYTE { kEngine = 0, kPlain = 1, kPattern = 2, kSource = 3, kRopB8 = 4, kRopE2 = 5 };

// Class of each ROP3, built at compile time. An operation whose two hex digits are equal does not
// depend on the pattern, which gives the kSource list (0xCC is a plain copy). One that ignores the
// source goes to kPattern (0x5A is pattern XOR destination). 0x00, 0x55 and 0xFF need neither and
// are kPlain. 0xAA leaves the destination alone and is absent because DrvBitBlt returns before the
// lookup.
struct RopClasses {
    BYTE aj[256] = {};
    constexpr RopClasses() {
        for (BYTE j : {0x00, 0x55, 0xFF}) aj[j] = kPlain;
        for (BYTE j : {0x05, 0x0A, 0x0F, 0x50, 0x5A, 0x5F, 0xA0, 0xA5, 0xAF, 0xF0, 0xF5, 0xFA}) aj[j] = kPattern;
        for (BYTE j : {0x11, 0x22, 0x33, 0x44, 0x66, 0x77, 0x88, 0x99, 0xBB, 0xCC, 0xDD, 0xEE}) aj[j] = kSource;
        aj[0xB8] = kRopB8;
        aj[0xE2] = kRopE2;
    }
};
constexpr RopClasses kRopClasses;

BOOL bSolid(BRUSHOBJ* pbo) { return pbo && pbo->iSolidColor != 0xFFFFFFFF; }
BOOL bInVideo(DEVSURF* pdsurf) { return pdsurf && pdsurf->iKind == DS_VIDEO; }

// Steps 11 and 12: the engine draws, with video memory exposed.
BOOL bPunt(PDEV* ppdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
           RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    // The engine reads and writes video memory with the CPU, so drawing already queued must finish
    // first. With neither surface in video memory the wait is skipped.
    if (ppdev && (bInVideo(pdsurfOf(psoTrg)) || bInVideo(pdsurfOf(psoSrc)))) vSyncForEngine(ppdev);
    SURFOBJ* psoS = psoSrc && ppdev ? psoPuntSurface(psoSrc, ppdev->psoPunt) : psoSrc;
    // One wrapper surface can describe only one piece of video memory at a time. If the source
    // already occupies psoPunt, the target takes psoPunt2; sharing one would make both point at
    // the same bits.
    SURFOBJ* psoT = ppdev ? psoPuntSurface(psoTrg, psoS == ppdev->psoPunt ? ppdev->psoPunt2 : ppdev->psoPunt) : psoTrg;
    return EngBitBlt(psoT, psoS, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

VOID vSetDst(PDEV* ppdev, HEAPNODE* pnode) {
    ppdev->ulDstOffset = pnode->ulOffset;
    // Bits 16 to 23 of the descriptor are replaced by the display's depth, so 32 bits per pixel
    // puts 0x20 there; the other bits stay as the node has them.
    ppdev->ulDstDesc = (pnode->ulDesc & ~0xFF0000u) | static_cast<ULONG>(ppdev->cBitsPerPel) << 16;
    ppdev->ulSrcDesc = 0;
}

BOOL bSolidShortcut(PDEV* ppdev, HEAPNODE* pnode, RECTL* prcl, ULONG ulColor) {
    ppdev->ulDstOffset = pnode->ulOffset;
    ppdev->ulDstDesc = pnode->ulDesc;
    FIFOPACKET pkt;
    if (!bBeginTarget(&pkt, ppdev, 0x4BCC8000, 0x4BCC8C00, 2)) return FALSE;
    vFifoPut(&pkt, ulColor);
    // An empty rectangle still sends the colour but no coordinates, and counts as drawn.
    if (!bEmpty(*prcl)) {
        if (!bFifoMore(&pkt, 2)) return FALSE;
        vFifoPut(&pkt, ulXY(prcl->left, prcl->top));
        vFifoPut(&pkt, ulSize(*prcl));
    }
    if ((ppdev->ulFamilyId == FAMILY_7F02 && (ppdev->flDriver & DRV_IDLE_AFTER_FILL_7F02)) ||
        (ppdev->flDriver & DRV_IDLE_AFTER_FILL))
        return vWaitForIdle(ppdev);
    return TRUE;
}

BOOL bPlainRects(PDEV* ppdev, CLIPOBJ* pco, RECTL* prclTrg, ULONG ulRop3) {
    ULONG ulCmd = ulRop3 << 16 | kRect;
    BYTE iDComplexity = pco ? pco->iDComplexity : DC_TRIVIAL;
    return bForEachClip(pco, prclTrg, CD_ANY, [&](RECTL* prcl, ULONG c) {
        FIFOPACKET pkt;
        // A complex clip brings an unknown number of rectangles, so only the command is reserved
        // here and each rectangle reserves its own two dwords. The other clips bring exactly one,
        // which fits in the three dwords reserved at once.
        BOOL bBatch = iDComplexity == DC_COMPLEX;
        if (!bBeginTarget(&pkt, ppdev, ulCmd, ulCmd | kNewPrimary, bBatch ? 1 : 3)) return FALSE;
        for (ULONG i = 0; i < c; ++i) {
            if (bEmpty(prcl[i])) continue;
            if (bBatch && !bFifoMore(&pkt, 2)) return FALSE;
            vFifoPut(&pkt, ulXY(prcl[i].left, prcl[i].top));
            vFifoPut(&pkt, ulSize(prcl[i]));
        }
        if (iDComplexity == DC_TRIVIAL && (prcl->right - prcl->left == 1 || prcl->bottom - prcl->top == 1))
            return vWaitForIdle(ppdev);
        return TRUE;
    });
}

// The copy's direction inside one surface, and the order in which a complex clip is walked.
ULONG ulOverlapCommand(const RECTL& S, const RECTL& D) {
    // The comparisons are strict, so rectangles that merely touch are treated as overlapping and
    // get an explicit direction; that costs nothing in correctness.
    BOOL bApart = S.right < D.left || D.right < S.left || S.bottom < D.top || D.bottom < S.top;
    if (bApart) return kRect;
    ULONG ul = 0x48000000;
    // The copy must read source pixels before it overwrites them. Moving from left 10 to left 14
    // leaves kXIncreasing clear, so columns run right to left; with equal tops kYIncreasing is set
    // and the result is 0x4A000000. With both bits set the value equals kRect.
    if (D.left <= S.left) ul |= kXIncreasing;
    if (D.top <= S.top) ul |= kYIncreasing;
    return ul;
}
}  // namespace

// Right and bottom edges are exclusive, so rectangles that only touch give FALSE. The output is
// written even then, and must not be used as a valid rectangle.
BOOL bIntersectRect(const RECTL* a, const RECTL* b, RECTL* out) {
    out->left = a->left > b->left ? a->left : b->left;
    out->top = a->top > b->top ? a->top : b->top;
    out->right = a->right < b->right ? a->right : b->right;
    out->bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
    return !bEmpty(*out);
}

// Packs the surviving rectangles to the front of the same array. n never passes i, so no unread
// entry is overwritten, and the order is kept, which overlapping copies through a complex clip
// rely on.
ULONG cIntersectRects(const RECTL* prclClip, RECTL* prcl, ULONG c) {
    ULONG n = 0;
    for (ULONG i = 0; i < c; ++i) {
        RECTL r;
        if (bIntersectRect(&prcl[i], prclClip, &r)) prcl[n++] = r;
    }
    return n;
}

BOOL APIENTRY DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                        POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    DEVSURF* pdsurfTrg = pdsurfOf(psoTrg);
    DEVSURF* pdsurfSrc = pdsurfOf(psoSrc);
    PDEV* ppdev = pdsurfTrg ? pdsurfTrg->ppdev : pdsurfSrc ? pdsurfSrc->ppdev : nullptr;
    auto punt = [&]() {
        return bPunt(ppdev, psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    };
    // The two bytes of a ROP4 differ when a mask chooses between two operations, which the
    // hardware paths do not handle: 0xCCCC continues as ROP3 0xCC, while 0xAACC goes to the
    // engine. A null ppdev means that neither surface belongs to the device.
    if (rop4 > 0xFFFF || (rop4 >> 8) != (rop4 & 0xFF) || !ppdev) return punt();
    ULONG ulRop3 = rop4 & 0xFF;
    if (ulRop3 == 0xAA) return TRUE;
    BYTE iDComplexity = pco ? pco->iDComplexity : DC_TRIVIAL;
    BOOL bTrivial = bTrivialXlate(pxlo);

    if (ulRop3 == 0xF0 && bSolid(pbo) && bInVideo(pdsurfTrg) && iDComplexity == DC_TRIVIAL)
        return bSolidShortcut(ppdev, pdsurfTrg->pnode, prclTrg, pbo->iSolidColor) || punt();

    BYTE iClass = kRopClasses.aj[ulRop3];
    if (iClass == kEngine || !bInVideo(pdsurfTrg)) return punt();

    HEAPNODE* pnodeTrg = pdsurfTrg->pnode;
    vSetDst(ppdev, pnodeTrg);

    // An 8 bpp engine bitmap tries its own worker first. Failure is not final: a source operation
    // goes on to the format choice below, which has no 8 bpp case, so it reaches the engine unless
    // the display itself is 8 bpp and the translation trivial.
    if (psoSrc && psoSrc->iBitmapFormat == BMF_8BPP && iClass <= kSource && !pdsurfSrc) {
        BOOL b = bForEachClip(pco, prclTrg, CD_ANY, [&](RECTL* prcl, ULONG c) {
            return bXlate8To32(ppdev, prcl, c, psoSrc, pptlSrc, prclTrg, ulRop3, pxlo);
        });
        if (b) return TRUE;
    }

    switch (iClass) {
    case kRopB8:
        if (bSolid(pbo) && iDComplexity == DC_TRIVIAL && psoSrc && psoSrc->iBitmapFormat == BMF_1BPP && !pdsurfSrc &&
            bRopB8(psoSrc, pxlo, prclTrg, pptlSrc, pbo, ppdev, FALSE))
            return TRUE;
        return punt();
    case kRopE2:
        if (bSolid(pbo) && iDComplexity == DC_TRIVIAL && psoSrc && psoSrc->iBitmapFormat == BMF_1BPP && !pdsurfSrc &&
            bRopE2(psoTrg, psoSrc, pco, pxlo, prclTrg, pptlSrc, pbo, ppdev))
            return TRUE;
        return punt();
    case kPattern: {
        BRUSHREC* prb = nullptr;
        ULONG ulColor = 0;
        if (bSolid(pbo)) {
            ulColor = pbo->iSolidColor;
        } else {
            prb = pbo ? static_cast<BRUSHREC*>(BRUSHOBJ_pvGetRbrush(pbo)) : nullptr;
            if (!prb) return punt();
            POINTL ptl = pptlBrush ? *pptlBrush : POINTL{0, 0};
            // The brush origin is relative to the surface, while the fill works in the coordinates
            // of video memory, so the node's origin is added: brush origin (0, 0) in a node at (3,
            // 64) aligns to (3, 64).
            ptl.x += pnodeTrg->xOrigin;
            ptl.y += pnodeTrg->yOrigin;
            // The aligned copy stays in the brush record between calls and is rebuilt only when
            // the origin changes. A new record holds BR_NOT_ALIGNED in xOrg, which forces the
            // first alignment.
            if (ptl.x != prb->xOrg || ptl.y != prb->yOrg) vAlignBrush(ppdev, psoTrg, prb, &ptl, 0);
        }
        BOOL b = bForEachClip(pco, prclTrg, CD_ANY, [&](RECTL* prcl, ULONG c) {
            return bFillRects(ppdev, prb, prcl, c, ulRop3, ulColor);
        });
        return b || punt();
    }
    case kPlain:
        return bPlainRects(ppdev, pco, prclTrg, ulRop3) || punt();
    default:
        break;
    }

    // Class 3: source and destination.
    if (!psoSrc || !pptlSrc) return punt();
    // A device bitmap held in system memory has to move to video memory before its node can be
    // used as a source below. If it needs colour translation or cannot be moved, the engine draws.
    if (pdsurfSrc && pdsurfSrc->iKind == DS_SYSTEM) {
        if (!bTrivial || !bMoveToOffscreen(ppdev, pdsurfSrc)) return punt();
    }
    if (!pdsurfSrc) {
        ppdev->ulSrcOffset = 0;
        ppdev->ulSrcDesc = 0;
        BOOL bSameFormat = psoSrc->iBitmapFormat == ppdev->iBitmapFormat;
        BOOL b;
        if (bSameFormat && bTrivial && ulRop3 == 0xCC) {
            b = bForEachClip(pco, prclTrg, CD_ANY, [&](RECTL* prcl, ULONG c) {
                return vHostCopy32(ppdev, pnodeTrg, prcl, c, psoSrc, pptlSrc, prclTrg);
            });
        } else if (bSameFormat && bTrivial) {
            b = bForEachClip(pco, prclTrg, CD_ANY, [&](RECTL* prcl, ULONG c) {
                return bBlitGeneric(ppdev, 0, 2, prcl, pptlSrc, psoSrc, ulRop3, pxlo, c, prclTrg);
            });
        } else {
            switch (psoSrc->iBitmapFormat) {
            case BMF_4BPP:
                b = bForEachClip(pco, prclTrg, CD_ANY, [&](RECTL* prcl, ULONG c) {
                    return bXlate4To32(ppdev, prcl, c, psoSrc, pptlSrc, prclTrg, ulRop3, pxlo);
                });
                break;
            case BMF_24BPP:
                b = bForEachClip(pco, prclTrg, CD_ANY, [&](RECTL* prcl, ULONG c) {
                    return bUnpack24To32(ppdev, prcl, c, psoSrc, pptlSrc, prclTrg, ulRop3);
                });
                break;
            case BMF_4RLE: b = iDComplexity == DC_TRIVIAL && bNoRle4(); break;
            case BMF_8RLE: b = iDComplexity == DC_TRIVIAL && bNoRle8(); break;
            case BMF_1BPP:
                b = bForEachClip(pco, prclTrg, CD_ANY, [&](RECTL* prcl, ULONG c) {
                    return bBlitGeneric(ppdev, 0, 1, prcl, pptlSrc, psoSrc, ulRop3, pxlo, c, prclTrg);
                });
                break;
            default: b = FALSE; break;
            }
        }
        return b || punt();
    }

    // Source in video memory.
    HEAPNODE* pnodeSrc = pdsurfSrc->pnode;
    ppdev->ulSrcOffset = pnodeSrc->ulOffset;
    ppdev->ulSrcDesc = (pnodeSrc->ulDesc & 0xFFFF) | static_cast<ULONG>(ppdev->cBitsPerPel) << 16 | 0x10000000;
    ULONG ulCmd = kRect, iDir = CD_ANY;
    // Only a copy inside one node can overwrite its own source, so different nodes keep the plain
    // command.
    if (pnodeSrc == pnodeTrg) {
        LONG w = prclTrg->right - prclTrg->left, h = prclTrg->bottom - prclTrg->top;
        RECTL S = {pptlSrc->x + pnodeSrc->xOrigin, pptlSrc->y + pnodeSrc->yOrigin, 0, 0};
        S.right = S.left + w;
        S.bottom = S.top + h;
        RECTL D = {prclTrg->left + pnodeTrg->xOrigin, prclTrg->top + pnodeTrg->yOrigin, 0, 0};
        D.right = D.left + w;
        D.bottom = D.top + h;
        ulCmd = ulOverlapCommand(S, D);
    }
    if (iDComplexity == DC_COMPLEX) {
        LONG ySrc = pptlSrc->y - (pnodeTrg->yOrigin - pnodeSrc->yOrigin);
        BOOL bLeft = pptlSrc->x < prclTrg->left;
        // The clip rectangles must also be visited so that none covers source pixels a later one
        // still needs. Copying from y 0 to y 10 picks an upward walk, so the bottom rectangles are
        // drawn first; a source left of the target likewise makes the walk run leftward.
        iDir = ySrc < prclTrg->top ? (bLeft ? CD_LEFTUP : CD_RIGHTUP) : (bLeft ? CD_LEFTDOWN : CD_RIGHTDOWN);
    }
    BOOL b = bForEachClip(pco, prclTrg, iDir, [&](RECTL* prcl, ULONG c) {
        return bBlitGeneric(ppdev, ulCmd, 0, prcl, pptlSrc, psoSrc, ulRop3, pxlo, c, prclTrg);
    });
    return b || punt();
}

BOOL APIENTRY DrvCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                          POINTL* pptlSrc) {
    auto blt = [&]() {
        return DrvBitBlt(psoDst, psoSrc, nullptr, pco, pxlo, prclDst, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
    };
    // Only an unclipped copy without colour translation may take the direct paths below. The rest
    // becomes a blit with 0xCCCC, which is source copy in both bytes.
    if (!bTrivialXlate(pxlo) || (pco && pco->iDComplexity != DC_TRIVIAL)) return blt();
    DEVSURF* pdsurfDst = pdsurfOf(psoDst);
    DEVSURF* pdsurfSrc = pdsurfOf(psoSrc);
    PDEV* ppdev = pdsurfDst ? pdsurfDst->ppdev : pdsurfSrc ? pdsurfSrc->ppdev : nullptr;
    if (!ppdev) return blt();

    // psoBitmap is the target as an ordinary bitmap: the engine's own surface, or the one behind a
    // device bitmap in system memory. It stays null for a target in video memory.
    SURFOBJ* psoBitmap = !pdsurfDst ? psoDst : pdsurfDst->iKind == DS_SYSTEM ? pdsurfDst->pso : nullptr;
    if (psoBitmap && psoBitmap->iBitmapFormat == ppdev->iBitmapFormat && pdsurfSrc) {
        if (pdsurfSrc->iKind == DS_SYSTEM) return EngCopyBits(psoBitmap, pdsurfSrc->pso, pco, pxlo, prclDst, pptlSrc);
        HEAPNODE* pnode = pdsurfSrc->pnode;
        // Video memory is read through the node's CPU address. With 4 bytes per pixel and a node
        // width of 4096 bytes, point (10, 2) lies 2 * 4096 + 40 = 8232 bytes in.
        BYTE* pjSrc = pnode->pjCpu + pptlSrc->y * pnode->cjWidth + pptlSrc->x * ppdev->cjPel;
        BYTE* pjDst = static_cast<BYTE*>(psoBitmap->pvScan0) + prclDst->top * psoBitmap->lDelta +
                      prclDst->left * ppdev->cjPel;
        ULONG cjLine = static_cast<ULONG>((prclDst->right - prclDst->left) * ppdev->cjPel);
        vMemCopyRect(ppdev, &pjDst, psoBitmap->lDelta, &pjSrc, pnode->cjWidth, cjLine,
                     static_cast<ULONG>(prclDst->bottom - prclDst->top), TRUE);
        return TRUE;
    }
    if (bInVideo(pdsurfDst)) {
        SURFOBJ* psoS = !pdsurfSrc && psoSrc->iBitmapFormat == ppdev->iBitmapFormat ? psoSrc
                        : pdsurfSrc && pdsurfSrc->iKind == DS_SYSTEM           ? pdsurfSrc->pso
                                                                              : nullptr;
        if (psoS) {
            // vHostCopy32 draws to the target recorded in ppdev, so this comes first; if the copy
            // fails, DrvBitBlt sets the state again and takes over.
            vSetDst(ppdev, pdsurfDst->pnode);
            if (vHostCopy32(ppdev, pdsurfDst->pnode, prclDst, 1, psoS, pptlSrc, prclDst)) return TRUE;
        }
    }
    return blt();
}

// The low byte of the mix is the foreground operation and the next byte the background one. Mix
// 0x0D0D becomes ROP4 0xF0F0, a pattern copy that DrvBitBlt can draw itself, whereas two different
// codes give unequal bytes and go to the engine. Code 16 masks to index 0, which holds the same
// value as entry 16. pco must not be null, as its bounds serve as the target rectangle.
BOOL APIENTRY DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
    // The table has one word per mix code 0 to 16; the codes repeat every 16.
    ROP4 rop4 = (gausMixToRop[(mix >> 8) & 0xF] & 0xFF00) | (gausMixToRop[mix & 0xF] & 0xFF);
    return DrvBitBlt(pso, nullptr, nullptr, pco, nullptr, &pco->rclBounds, nullptr, nullptr, pbo, pptlBrushOrg, rop4);
}
