// DrvTextOut: the opaque rectangle as a solid fill, then every glyph's monochrome bits through the
// FIFO with a glyph-expansion command, transparent, in the foreground colour. There is no glyph
// cache: the bits travel on every call, and the engine is waited for after each glyph.
#include <cstring>

#include "fenwyr/core/entries.h"
#include "fenwyr/draw/blt.h"
#include "sharedcore/glyphs.h"

namespace {
constexpr ULONG kGlyph = 0x63CC8260;        // expansion, ROP 0xCC, colour, transparent, mono source
constexpr ULONG kGlyphClipped = 0x67006000;  // with the glyph's own origin and a clip rectangle
constexpr ULONG kOpaque = 0x4BCC8000;
constexpr ULONG kSecondary = 0x1000, kNewSecondary = 0x1400;
constexpr LONG kMaxGlyph = 255;
constexpr ULONG kMaxGlyphDwords = FIFO_ENTRIES / 2;
constexpr MIX kCopyPen = 0x0D;

// Glyph rows are padded to whole bytes, not words: a width of 9 takes 2 bytes.
ULONG cjRow(LONG w) { return static_cast<ULONG>((w + 7) / 8); }

// The command with the text target: the screen, the target's pair once per call, or the pair again.
BOOL bTextHeader(PDEV* ppdev, FIFOPACKET* pkt, ULONG ulCmd, const ULONG* pulClip, ULONG cMore) {
    // cMore must count the dwords the caller will put after the colour. The fixed 2 are the
    // command and the colour; the target pair and clip corners are added here. The pair goes out
    // once, after which bSecondaryLoaded lets later headers just refer to it, so DrvTextOut has to
    // clear that flag for each call.
    BOOL bScreen = ppdev->ulTextDstOffset == ppdev->ulScreenOffset;
    BOOL bPair = !bScreen && !ppdev->bSecondaryLoaded;
    if (!bScreen) ulCmd |= bPair ? kNewSecondary : kSecondary;
    if (!bFifoBegin(pkt, ppdev, 2 + (bPair ? 2 : 0) + (pulClip ? 2 : 0) + cMore)) return FALSE;
    vFifoPut(pkt, ulCmd);
    if (bPair) {
        vFifoPut(pkt, ppdev->ulTextDstOffset);
        vFifoPut(pkt, ppdev->ulTextDstDesc);
        ppdev->bSecondaryLoaded = 1;
    }
    if (pulClip) vFifoPut(pkt, pulClip[0]), vFifoPut(pkt, pulClip[1]);
    // The command's top byte decides the colour: only the opaque rectangle uses the background
    // one.
    vFifoPut(pkt, (ulCmd & 0xFF000000) == (kOpaque & 0xFF000000) ? ppdev->ulBackColor : ppdev->ulSolidColor);
    return TRUE;
}

// `cj` bytes as dwords, the last one padded with zeros: nothing past the glyph's bits is read.
VOID vPutBytes(FIFOPACKET* pkt, const BYTE* pj, ULONG cj) {
    // Five bytes make two dwords, which agrees with the (cj + 3) / 4 that callers reserve.
    for (ULONG i = 0; i < cj; i += 4) {
        ULONG ul = 0;
        std::memcpy(&ul, pj + i, cj - i < 4 ? cj - i : 4);
        vFifoPut(pkt, ul);
    }
}

VOID vOpaqueRect(PDEV* ppdev, const RECTL& rcl) {
    FIFOPACKET pkt;
    // An empty rectangle still sends the command and colour, and the pair if it is due, but no
    // rectangle dwords, so the reserved count drops with it.
    BOOL bSome = !bEmpty(rcl);
    if (!bTextHeader(ppdev, &pkt, kOpaque, nullptr, bSome ? 2 : 0)) return;
    if (bSome) {
        vFifoPut(&pkt, ulXY(rcl.left, rcl.top));
        vFifoPut(&pkt, ulSize(rcl));
    }
    vWaitForIdle(ppdev);
}

VOID vOpaqueRectClipped(PDEV* ppdev, const RECTL& rclOpaque, CLIPOBJ* pco) {
    if (pco->iDComplexity == DC_RECT) {
        RECTL r;
        if (bIntersectRect(&rclOpaque, &pco->rclBounds, &r)) vOpaqueRect(ppdev, r);
        return;
    }
    vForEachClipRect(pco, CD_RIGHTDOWN, [&](const RECTL& rc) {
        // The rectangles arrive from top to bottom, so once one starts at or below the opaque
        // rectangle's end, no later one can meet it and the walk stops.
        if (rc.top >= rclOpaque.bottom) return FALSE;
        RECTL r;
        if (rc.bottom > rclOpaque.top && bIntersectRect(&rclOpaque, &rc, &r)) vOpaqueRect(ppdev, r);
        return TRUE;
    });
}

// Glyphs are sent whole, without a clip. FALSE makes DrvTextOut draw the whole string again
// through the engine, including glyphs already sent; the refusals found here wait for idle before
// returning it.
BOOL bDrawGlyphsUnclipped(PDEV* ppdev, STROBJ* pstro, ULONG ulCmd) {
    LONG lAdvance = static_cast<LONG>(pstro->ulCharInc);
    BOOL bFirst = TRUE;
    LONG x = 0, y = 0;
    BOOL b = bForEachGlyphBatch(pstro, [&](GLYPHPOS* pgp, ULONG c) {
        for (ULONG i = 0; i < c; ++i) {
            const GLYPHBITS* pgb = pgp[i].pgdf ? pgp[i].pgdf->pgb : nullptr;
            if (!pgb) return vWaitForIdle(ppdev), FALSE;
            LONG ox = pgb->ptlOrigin.x, oy = pgb->ptlOrigin.y, w = pgb->sizlBitmap.cx, h = pgb->sizlBitmap.cy;
            // The glyph word holds the origin in a signed byte.
            if (w < 0 || h < 0 || w > kMaxGlyph || h > kMaxGlyph || ox > 127 || ox < -128 || oy > kMaxGlyph)
                return vWaitForIdle(ppdev), FALSE;
            if (lAdvance) {
                // The first position is set back by one advance because the next line always adds
                // it. With a first glyph at 100 and an advance of 8, x goes 92, then 100, then 108
                // for the second glyph. bFirst, x and y live outside the lambda so that the run
                // continues across batches.
                if (bFirst) x = pgp[i].ptl.x - lAdvance, y = pgp[i].ptl.y + oy;
                x += lAdvance;
            } else {
                x = pgp[i].ptl.x, y = pgp[i].ptl.y + oy;
            }
            bFirst = FALSE;
            if (x < 0 || y < 0) return vWaitForIdle(ppdev), FALSE;
            // A glyph of 10 by 12 has 2-byte rows, so 24 bytes or 6 dwords follow the position and
            // the glyph word.
            ULONG cj = cjRow(w) * static_cast<ULONG>(h);
            FIFOPACKET pkt;
            if (!bTextHeader(ppdev, &pkt, ulCmd, nullptr, 2 + (cj + 3) / 4)) return FALSE;
            vFifoPut(&pkt, ulXY(x, y));
            vFifoPut(&pkt, static_cast<ULONG>(h) << 24 | static_cast<ULONG>(w) << 16 | (static_cast<ULONG>(ox) & 0xFF));
            vPutBytes(&pkt, pgb->aj, cj);
            vWaitForIdle(ppdev);
        }
        return TRUE;
    });
    if (!b) return FALSE;
    if (ppdev->ulFamilyId == FAMILY_7F02 && (ppdev->flDriver & DRV_IDLE_AFTER_FILL_7F02)) vWaitForIdle(ppdev);
    vWaitForIdle(ppdev);
    return TRUE;
}

// One glyph cut to one clip rectangle. Its position and origin must be ones the command can hold; a
// glyph reaching left of or above the surface is cut by the driver to the part inside the clip.
BOOL bGlyphClipped(PDEV* ppdev, ULONG ulCmd, const RECTL& rc, LONG x, LONG y, const GLYPHBITS* pgb) {
    LONG ox = pgb->ptlOrigin.x, oy = pgb->ptlOrigin.y, w = pgb->sizlBitmap.cx, h = pgb->sizlBitmap.cy;
    if (w <= 0 || h <= 0) return vWaitForIdle(ppdev);
    if (w > 0xFFFF || h > 0xFFFF) return FALSE;  // the record's size words; no such glyph fits the FIFO
    // The sums are 64-bit so that a position near the LONG limits cannot overflow before the
    // overlap test.
    LONGLONG gl = static_cast<LONGLONG>(x) + ox, gt = static_cast<LONGLONG>(y) + oy;
    // A glyph wholly outside this rectangle counts as success with nothing sent.
    if (gl + w <= rc.left || gl >= rc.right || gt + h <= rc.top || gt >= rc.bottom) return TRUE;
    ULONG cj = cjRow(w) * static_cast<ULONG>(h);
    // FALSE here sends the whole string to the engine, since DrvTextOut punts on any failed glyph.
    if ((cj + 3) / 4 > kMaxGlyphDwords) return FALSE;
    ULONG aulClip[2] = {ulXY(rc.left, rc.top), ulXY(rc.right - 1, rc.bottom - 1)};
    FIFOPACKET pkt;
    // With the position and the origin-adjusted corner both non-negative, the glyph goes out whole
    // and the engine clips it. The origin may still be negative here, as it travels in dwords of
    // its own.
    if (x >= 0 && y >= 0 && gl >= 0 && gt >= 0) {
        if (!bTextHeader(ppdev, &pkt, ulCmd, aulClip, 5 + (cj + 3) / 4)) return FALSE;
        vFifoPut(&pkt, ulXY(x, y));
        vFifoPut(&pkt, static_cast<ULONG>(ox));
        vFifoPut(&pkt, static_cast<ULONG>(oy));
        vFifoPut(&pkt, static_cast<ULONG>(w));
        vFifoPut(&pkt, static_cast<ULONG>(h));
        vPutBytes(&pkt, pgb->aj, cj);
        return vWaitForIdle(ppdev);
    }
    // The columns and rows before the clip's corner are dropped and the rest sent from it.
    LONG dx = static_cast<LONG>(rc.left > gl ? rc.left - gl : 0), dy = static_cast<LONG>(rc.top > gt ? rc.top - gt : 0);
    // Both sizes stay above zero because the overlap test has passed. For gl = -3 and rc.left = 0,
    // dx is 3 and a width of 10 shrinks to 7.
    LONG w2 = w - dx, h2 = h - dy;
    ULONG cjRow2 = cjRow(w2), cj2 = cjRow2 * static_cast<ULONG>(h2);
    if (!bTextHeader(ppdev, &pkt, ulCmd, aulClip, 5 + (cj2 + 3) / 4)) return FALSE;
    vFifoPut(&pkt, ulXY(static_cast<LONG>(gl + dx), static_cast<LONG>(gt + dy)));
    // The origin is zero because the position sent above already includes both the origin and the
    // cut.
    vFifoPut(&pkt, 0);
    vFifoPut(&pkt, 0);
    vFifoPut(&pkt, static_cast<ULONG>(w2));
    vFifoPut(&pkt, static_cast<ULONG>(h2));
    BYTE aj[4] = {};
    ULONG n = 0;
    // Rows follow each other without padding to a dword, so n carries over from one row to the
    // next, just as the uncut bits are laid out.
    for (LONG r = dy; r < h; ++r) {
        const BYTE* pjRow = pgb->aj + static_cast<ULONG>(r) * cjRow(w);
        for (ULONG k = 0; k < cjRow2; ++k) {
            // Each output byte joins two neighbouring source bytes. With dx = 3 and k = 1, bit is
            // 11, so byte 1 shifted left by 3 meets the top 3 bits of byte 2. Past the row's last
            // byte zero is used, so the next row's bits never leak in. With a shift of 0, lo >> 8
            // adds nothing.
            ULONG bit = static_cast<ULONG>(dx) + 8 * k, at = bit / 8, shift = bit % 8;
            ULONG hi = pjRow[at], lo = at + 1 < cjRow(w) ? pjRow[at + 1] : 0;
            aj[n++] = static_cast<BYTE>((hi << shift | lo >> (8 - shift)) & 0xFF);
            if (n == 4) {
                ULONG ul;
                std::memcpy(&ul, aj, 4);
                vFifoPut(&pkt, ul);
                n = 0;
                std::memset(aj, 0, 4);
            }
        }
    }
    // One to three leftover bytes go out as a last dword; the memset after each full dword keeps
    // its unused bytes zero.
    if (n) {
        ULONG ul;
        std::memcpy(&ul, aj, 4);
        vFifoPut(&pkt, ul);
    }
    return vWaitForIdle(ppdev);
}

BOOL bDrawGlyphsClipped(PDEV* ppdev, STROBJ* pstro, CLIPOBJ* pco, ULONG ulCmd) {
    // The OR turns the command's top byte from 0x63 into 0x67, which still selects the foreground
    // colour in bTextHeader.
    ulCmd |= kGlyphClipped;
    LONG lAdvance = static_cast<LONG>(pstro->ulCharInc);
    return bForEachGlyphBatch(pstro, [&](GLYPHPOS* pgp, ULONG c) {
        auto bGlyphs = [&](const RECTL& rc) {
            for (ULONG i = 0; i < c; ++i) {
                const GLYPHBITS* pgb = pgp[i].pgdf ? pgp[i].pgdf->pgb : nullptr;
                if (!pgb) return FALSE;
                // Positions are worked out from the batch's first glyph rather than accumulated,
                // because the same batch is drawn again for every clip rectangle.
                LONG x = lAdvance ? pgp[0].ptl.x + static_cast<LONG>(i) * lAdvance : pgp[i].ptl.x;
                LONG y = lAdvance ? pgp[0].ptl.y : pgp[i].ptl.y;
                if (!bGlyphClipped(ppdev, ulCmd, rc, x, y, pgb)) return FALSE;
            }
            return TRUE;
        };
        if (pco->iDComplexity == DC_RECT) return bGlyphs(pco->rclBounds);
        BOOL bOk = TRUE;
        // The result is both stored and returned, so the walk ends at the first failure and bOk
        // still holds it afterwards. Empty rectangles count as success.
        vForEachClipRect(pco, CD_ANY, [&](const RECTL& rc) { return bOk = bEmpty(rc) || bGlyphs(rc); });
        return bOk;
    });
}

BOOL bFirstGlyphTooLarge(STROBJ* pstro) {
    // Glyphs that are not at hand yet give FALSE, which means "not known to be too large". Only
    // the first glyph is tested; the drawing loops apply their own limits to each one.
    if (!pstro->pgp || !pstro->cGlyphs || !pstro->pgp[0].pgdf || !pstro->pgp[0].pgdf->pgb) return FALSE;
    const GLYPHBITS* pgb = pstro->pgp[0].pgdf->pgb;
    return pgb->sizlBitmap.cx > kMaxGlyph || pgb->sizlBitmap.cy > kMaxGlyph;
}
}  // namespace

BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                         BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    RECTL rclOpaque = prclOpaque ? *prclOpaque : RECTL{};
    DEVSURF* pdsurf = pdsurfOf(pso);
    if (!pdsurf) return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    if (pdsurf->iKind == DS_SYSTEM)
        return EngTextOut(pdsurf->pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    PDEV* ppdev = ppdevOf(pso);
    // Replays the complete call, opaque rectangle included, after syncing. It uses the copy of the
    // rectangle taken on entry but keeps null as null.
    auto punt = [&] {
        vSyncForEngine(ppdev);
        return EngTextOut(psoPuntSurface(pso, ppdev->psoPunt), pstro, pfo, pco, prclExtra,
                          prclOpaque ? &rclOpaque : nullptr, pboFore, pboOpaque, pptlOrg, mix);
    };
    // The glyph command draws in one colour with one raster operation; extra rectangles are the
    // engine's too.
    if (bFirstGlyphTooLarge(pstro) || !pboFore || pboFore->iSolidColor == 0xFFFFFFFF || (mix & 0xFF) != kCopyPen ||
        prclExtra || (prclOpaque && (!pboOpaque || pboOpaque->iSolidColor == 0xFFFFFFFF)))
        return punt();
    HEAPNODE* pnode = pdsurf->pnode;
    ppdev->ulTextDstDesc = pnode->ulDesc;
    ppdev->ulTextDstOffset = pnode->ulOffset;
    ppdev->ulSolidColor = pboFore->iSolidColor;
    ppdev->ulBackColor = pboOpaque ? pboOpaque->iSolidColor : 0;
    // The first header of this call must carry the target pair, because the engine may still hold
    // another surface's.
    ppdev->bSecondaryLoaded = 0;
    BYTE iDComplexity = pco ? pco->iDComplexity : DC_TRIVIAL;
    if (prclOpaque) {
        if (iDComplexity == DC_TRIVIAL) {
            vOpaqueRect(ppdev, *prclOpaque);
        } else {
            vOpaqueRectClipped(ppdev, *prclOpaque, pco);
        }
    }
    if (ppdev->ulDeviceId == DEVICE_7F09 && ppdev->cxScreen == 800 && ppdev->cyScreen == 600 &&
        ppdev->cBitsPerPel == 32 && ppdev->pShared->jTextNoWait == 0)
        vWaitForIdle(ppdev);
    // The glyphs are transparent, so they have to follow the opaque rectangle; the other order
    // would erase them.
    BOOL b = iDComplexity != DC_TRIVIAL ? bDrawGlyphsClipped(ppdev, pstro, pco, kGlyph)
                                        : bDrawGlyphsUnclipped(ppdev, pstro, kGlyph);
    if (b) {
        if (bTextCmdBufferMode(ppdev)) vNoOp1(ppdev);
        return TRUE;
    }
    return punt();
}
