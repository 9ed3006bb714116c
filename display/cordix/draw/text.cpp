// DrvTextOut: the opaque rectangle as paint packets, then the glyphs as character
// packets from the font's glyph cache or straight from the engine's bitmaps.
#include "cordix/draw/text.h"
#include "sharedcore/glyphs.h"

#include "cordix/core/entries.h"
#include "cordix/ring/pm4.h"

#include <cstring>

namespace {

#define PM4_GLYPH 0xC0001900u
#define PM4_CLIP 0xC0011E00u
#define GLYPH_CACHE_MAX 64  // fonts and backgrounds this size or larger are not cached

// The clip rectangles of a glyph worker, batch by batch: (0, 0)-(8191, 8191) for no clip.
template <typename F>
VOID vForClipRects(CLIPOBJ* pco, F f) {
    if (!pco || pco->iDComplexity == DC_TRIVIAL) {
        RECTL rcl = {0, 0, 8191, 8191};
        f(rcl);
        return;
    }
    if (pco->iDComplexity == DC_RECT) {
        f(pco->rclBounds);
        return;
    }
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
    BOOL bMore;
    do {
        ClipBatch batch;
        bMore = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
        for (ULONG i = 0; i < batch.cRects(); ++i) f(batch.arcl[i]);
    } while (bMore);
}

// With a fixed advance only the first position is read: a start at x = 100 and an advance of 8 put
// glyph 3 at 124. Otherwise each glyph brings its own position.
POINTL ptlGlyph(GLYPHPOS* pgp, ULONG i, ULONG ulCharInc) {
    if (!ulCharInc) return pgp[i].ptl;
    return {pgp[0].ptl.x + static_cast<LONG>(i * ulCharInc), pgp[0].ptl.y};
}

// Writes three dwords, which the caller must have reserved, and returns the place behind them.
ULONG* pClipPacket(ULONG* p, const RECTL& rcl) {
    *p++ = PM4_CLIP;
    *p++ = ulHiLo(rcl.top, rcl.left);
    *p++ = ulHiLo(rcl.bottom, rcl.right);
    return p;
}

// The box of a glyph at ptl, a bitmap one with its width raised to whole bytes, meets the clip
// rectangle (inclusive on every side).
BOOL bMeets(const RECTL& rclClip, LONG x, LONG y, LONG cx, LONG cy) {
    // Touching counts as meeting: a glyph at x = 0 with width 8 passes for a clip that starts at
    // 8. That may cost a needless packet but never loses a pixel, as the chip does the exact
    // clipping.
    return x <= rclClip.right && x + cx >= rclClip.left && y <= rclClip.bottom && y + cy >= rclClip.top;
}

// Eight dwords per glyph is only an estimate, since TextBatch reserves again when it runs out. Ten
// glyphs ask for 80 and get 256, a hundred get 800, both subject to iMaxAlloc.
LONG cReserveFor(HWCONTEXT* pHw, ULONG cGlyphs) {
    LONG c = pHw->iMaxAlloc < static_cast<LONG>(8 * cGlyphs) ? pHw->iMaxAlloc : static_cast<LONG>(8 * cGlyphs);
    if (c < 256) c = 256;
    return c < pHw->iMaxAlloc ? c : pHw->iMaxAlloc;  // never more than the ring takes at once
}

BOOL bPuntExit(BOOL b) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvTextOut - EXIT %s", b ? "" : "(fail)");
    return b;
}

// The opaque rectangle: one paint packet, or for a complex clip one per batch of clip rectangles.
VOID vOpaque(PDEV* ppdev, CH* pch, CLIPOBJ* pco, RECTL* prclOpaque, ULONG ulColor) {
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG ulControl = (ppdev->ulGuiMasterDefault & ~GMC_BRUSH_NONE_BIT) | 0xF00000;
    BOOL bPitch = !(pch->flags & CH_PRIMARY);
    if (bPitch) ulControl |= GMC_DST_PITCH_OFFSET;
    // Starts a packet with three words, or four when the pitch-offset is needed; the bit in
    // ulControl and the extra dword depend on the same bPitch.
    auto open = [&](ULONG* p) {
        *p++ = 0;  // the header, completed when the packet closes
        *p++ = ulControl;
        if (bPitch) *p++ = pch->ulPitchOffset;
        *p++ = ulColor;
        return p;
    };
    // Paint rectangles pass x ahead of y, the reverse of the clip packets.
    auto rect = [](ULONG* p, const RECTL& r) {
        *p++ = ulHiLo(r.left, r.top);
        *p++ = (static_cast<ULONG>(r.right - r.left) << 16) + (static_cast<ULONG>(r.bottom - r.top) & 0xFFFF);
        return p;
    };
    if (!pco || pco->iDComplexity != DC_COMPLEX) {
        RECTL rcl = *prclOpaque;
        if (pco && pco->iDComplexity == DC_RECT && !bIntersectRect(prclOpaque, &pco->rclBounds, &rcl)) return;
        // Header, control, colour and two rectangle dwords, plus the pitch-offset when there is
        // one.
        ULONG* pStart = PM4_RESERVE(pHw, bPitch ? 6 : 5);
        ULONG* p = rect(open(pStart), rcl);
        *pStart = PM4_PAINT_MULTI | PM4_COUNT(p - pStart);
        PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
        return;
    }
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
    BOOL bMore;
    do {
        ClipBatch batch;
        bMore = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
        ULONG c = batch.cRects();
        // Up to four opening words and two per rectangle are needed, so this is ample: three
        // rectangles use at most 10 of 16 dwords. Only the iMaxAlloc limit can make a batch need
        // several packets.
        LONG cReserve = static_cast<LONG>(4 * c + 4);
        if (cReserve > pHw->iMaxAlloc) cReserve = pHw->iMaxAlloc;
        ULONG* pStart = nullptr;
        ULONG* p = nullptr;
        for (ULONG i = 0; i < c; ++i) {
            RECTL rcl;
            // Rectangles outside the opaque area are skipped before a packet is opened, so a batch
            // that misses it entirely reserves nothing.
            if (!bIntersectRect(&batch.arcl[i], prclOpaque, &rcl)) continue;
            // No room for another rectangle: the packet is closed with its true length, and the
            // null p makes the next line open a new one with the control words repeated.
            if (p && pStart + cReserve - p < 2) {
                *pStart = PM4_PAINT_MULTI | PM4_COUNT(p - pStart);
                PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
                p = nullptr;
            }
            if (!p) p = open(pStart = PM4_RESERVE(pHw, cReserve));
            p = rect(p, rcl);
        }
        if (p) {
            *pStart = PM4_PAINT_MULTI | PM4_COUNT(p - pStart);
            PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
        }
    } while (bMore);
}

BOOL bTextToEngine(PDEV* ppdev, SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                   BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    vDebugPrint(DA_CORE | DL_DECISION, "DrvTextOut - punted to EngTextOut");
    if (!ppdev) return bPuntExit(EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix));
    Punt punt(ppdev);
    // The opaque rectangle, when given, is the area handed over; otherwise the text's background
    // box is.
    RECTL rcl = prclOpaque ? *prclOpaque : pstro->rclBkGround;
    // An opaque rectangle without a clip object is filled completely, so its old pixels need not
    // be fetched.
    SURFOBJ* psoPunt = punt.psoTarget(pso, &rcl, !(prclOpaque && !pco));
    if (!punt.bVisible()) return bPuntExit(TRUE);
    return bPuntExit(EngTextOut(psoPunt, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix));
}

}  // namespace

// The constructor reserves and the destructor commits, so the object's scope decides when the last
// packets go out. Writers get their place from pNeed and report the end through vDone.
TextBatch::TextBatch(HWCONTEXT* pHw, LONG cReserve) : pHw_(pHw), cReserve_(cReserve) {
    p_ = PM4_RESERVE(pHw_, cReserve_);
    pEnd_ = p_ + cReserve_;
}

TextBatch::~TextBatch() { PM4_COMMIT(pHw_, p_, PM4_OWNER_DISP); }

// Returns room for n dwords, committing what is written and reserving again if too little is left.
// A new reservation is no larger than the first, so n must not exceed cReserve_, and callers have
// to check big glyphs beforehand.
ULONG* TextBatch::pNeed(LONG n) {
    if (pEnd_ - p_ < n) {
        PM4_COMMIT(pHw_, p_, PM4_OWNER_DISP);
        p_ = PM4_RESERVE(pHw_, cReserve_);
        pEnd_ = p_ + cReserve_;
    }
    return p_;
}

// Position and size come between the header and the cached bits, cdw + 3 dwords in all. The count
// field is the dwords after the header less one: cdw = 4 makes 7 dwords and a count of 5.
VOID vPutCachedGlyph(TextBatch& batch, CACHEDGLYPH* pcg, LONG x, LONG y) {
    if (pcg->cx == 0) return;
    ULONG* p = batch.pNeed(pcg->cdw + 3);
    *p++ = PM4_GLYPH | static_cast<ULONG>(pcg->cdw + 1) << 16;
    *p++ = ulHiLo(y + pcg->yOffset, x + pcg->xOffset);
    *p++ = pcg->ulSize;
    std::memcpy(p, pcg->aj, static_cast<size_t>(pcg->cdw) * 4);
    batch.vDone(p + pcg->cdw);
}

// Used when a glyph is not in the cache. It is sent whole if it fits in one reservation, else row
// by row, and dropped if even one row is too long.
VOID vPutBitmapGlyph(TextBatch& batch, GLYPHBITS* pgb, LONG x, LONG y) {
    LONG cx = pgb->sizlBitmap.cx, cy = pgb->sizlBitmap.cy;
    if (cx <= 0 || cy <= 0) return;
    LONG cjRow = (cx + 7) >> 3;
    // 64 bits, so that a huge glyph cannot overflow before it is compared with the reservation.
    LONGLONG cjAll = static_cast<LONGLONG>(cjRow) * cy;
    x += pgb->ptlOrigin.x, y += pgb->ptlOrigin.y;
    // Whole dwords of the bitmap's bytes; the bytes past its end are sent as 0.
    auto put = [&](LONG yAt, ULONG ulSize, const BYTE* pj, LONG cj) {
        LONG cdw = (cj + 3) >> 2;
        ULONG* p = batch.pNeed(cdw + 3);
        *p++ = PM4_GLYPH | static_cast<ULONG>(cdw + 1) << 16;
        *p++ = ulHiLo(yAt, x);
        *p++ = ulSize;
        // Cleared before the copy, which then overwrites the part it needs: 5 bytes take two
        // dwords, and the last three bytes stay 0. Both sizes are above zero here, so cdw is at
        // least 1.
        p[cdw - 1] = 0;
        std::memcpy(p, pj, static_cast<size_t>(cj));
        batch.vDone(p + cdw);
    };
    if (((cjAll + 3) >> 2) + 3 <= batch.cSize()) {
        // The size word has the height above and the width in whole bytes below: 10 by 12 pixels
        // gives 0x000C0010.
        put(y, static_cast<ULONG>(cy) << 16 | ((static_cast<ULONG>(cx) + 7) & 0xFFF8), pgb->aj, static_cast<LONG>(cjAll));
        return;
    }
    if (((cjRow + 3) >> 2) + 3 > batch.cSize()) {
        CDX_ASSERT(FALSE, "Glyph's size will exceed allocation");
        return;  // a row wider than the ring takes: nothing the chip can be given
    }
    // Each row becomes a glyph of height 1 at its own y, with cjRow * 8 as its width.
    for (LONG r = 0; r < cy; ++r) put(y + r, 1u << 16 | static_cast<ULONG>(cjRow * 8), pgb->aj + r * cjRow, cjRow);
}

// For text without a clip: no clip packet is sent, so the wide clip from DrvTextOut's setup packet
// stays in force.
VOID vPM4DrawText(PDEV* ppdev, CH*, GLYPHCACHE* pgc, GLYPHPOS* pgp, CLIPOBJ*, ULONG ulCharInc, ULONG cGlyphs) {
    TextBatch batch(ppdev->pHw, cReserveFor(ppdev->pHw, cGlyphs));
    for (ULONG i = 0; i < cGlyphs; ++i) {
        POINTL ptl = ptlGlyph(pgp, i, ulCharInc);
        CACHEDGLYPH* pcg = pFindGlyph(ppdev, pgc, &pgp[i]);
        if (!pcg) {
            vDebugPrint(DA_CORE | DL_DECISION, "vPM4DrawText - failed to cache glyph");
            // A glyph the cache cannot supply is still drawn, from the engine's bitmap.
            vPutBitmapGlyph(batch, pgp[i].pgdf->pgb, ptl.x, ptl.y);
            continue;
        }
        CDX_ASSERT(pcg->cdw + 3 <= batch.cSize(), "Glyph's size will exceed allocation");
        // pNeed cannot provide more than one reservation, so a larger glyph is left out.
        if (pcg->cdw + 3 <= batch.cSize()) vPutCachedGlyph(batch, pcg, ptl.x, ptl.y);
    }
}

// Goes through the whole run once per clip rectangle, because a glyph may cross several of them
// and each needs its own clip in the chip.
VOID vPM4DrawClippedText(PDEV* ppdev, CH*, GLYPHCACHE* pgc, GLYPHPOS* pgp, CLIPOBJ* pco, ULONG ulCharInc, ULONG cGlyphs) {
    TextBatch batch(ppdev->pHw, cReserveFor(ppdev->pHw, cGlyphs));
    vForClipRects(pco, [&](const RECTL& rclClip) {
        // The clip packet waits for the first glyph that meets the rectangle; a rectangle no glyph
        // meets sends nothing.
        BOOL bClipSent = FALSE;
        for (ULONG i = 0; i < cGlyphs; ++i) {
            POINTL ptl = ptlGlyph(pgp, i, ulCharInc);
            CACHEDGLYPH* pcg = pFindGlyph(ppdev, pgc, &pgp[i]);
            GLYPHBITS* pgb = pgp[i].pgdf->pgb;
            if (!pcg) vDebugPrint(DA_CORE | DL_DECISION, "vPM4DrawClippedText - failed to cache glyph");
            if (pcg && pcg->cx == 0) continue;
            BOOL bMeet = pcg ? bMeets(rclClip, ptl.x + pcg->xOffset, ptl.y + pcg->yOffset, pcg->cx, pcg->cy)
                             : bMeets(rclClip, ptl.x + pgb->ptlOrigin.x, ptl.y + pgb->ptlOrigin.y,
                                      (pgb->sizlBitmap.cx + 7) & ~7, pgb->sizlBitmap.cy);
            if (!bMeet) continue;
            if (!bClipSent) {
                // Room is asked for the clip and the first cached glyph together, so the two
                // normally share one reservation.
                batch.vDone(pClipPacket(batch.pNeed(3 + (pcg ? pcg->cdw + 3 : 0)), rclClip));
                bClipSent = TRUE;
            }
            if (!pcg) {
                vPutBitmapGlyph(batch, pgb, ptl.x, ptl.y);
                continue;
            }
            CDX_ASSERT(pcg->cdw + 6 <= batch.cSize(), "Glyph's size will exceed PM4 allocation");
            if (pcg->cdw + 3 <= batch.cSize()) vPutCachedGlyph(batch, pcg, ptl.x, ptl.y);
        }
    });
}

// The fallback for large fonts or when there is no cache. It handles every kind of clip itself,
// and its clip packet is committed before a glyph reserves, so the chip has the clip by then.
VOID vPM4DrawUncachedText(PDEV* ppdev, CH*, GLYPHCACHE*, GLYPHPOS* pgp, CLIPOBJ* pco, ULONG ulCharInc, ULONG cGlyphs) {
    HWCONTEXT* pHw = ppdev->pHw;
    vForClipRects(pco, [&](const RECTL& rclClip) {
        ULONG* p = PM4_RESERVE(pHw, 3);
        PM4_COMMIT(pHw, pClipPacket(p, rclClip), PM4_OWNER_DISP);
        for (ULONG i = 0; i < cGlyphs; ++i) {
            POINTL ptl = ptlGlyph(pgp, i, ulCharInc);
            GLYPHBITS* pgb = pgp[i].pgdf->pgb;
            if (!bMeets(rclClip, ptl.x + pgb->ptlOrigin.x, ptl.y + pgb->ptlOrigin.y, (pgb->sizlBitmap.cx + 7) & ~7,
                        pgb->sizlBitmap.cy))
                continue;
            // Each packet by itself: a reservation of the largest size, committed at once.
            TextBatch batch(pHw, pHw->iMaxAlloc);
            vPutBitmapGlyph(batch, pgb, ptl.x, ptl.y);
        }
    });
}

BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                         BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    TRACE_ENTRY("DrvTextOut");
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    if (!pdsurf || !(pdsurf->flags & DS_VIDEO)) {
        SURFOBJ* psoEng = pdsurf ? pdsurf->pso : pso;
        return bTextToEngine(nullptr, psoEng, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    }
    PDEV* ppdev = pdsurf->ppdev;
    CH* pch = pdsurf->pch;
    if ((ppdev->flCaps & CAPS_NO_TEXT) || (pch->flags & CH_PORTRAIT))
        return bTextToEngine(ppdev, pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);

    // Painted first, since the glyphs have to end up on top of it.
    if (prclOpaque) vOpaque(ppdev, pch, pco, prclOpaque, pboOpaque->iSolidColor);

    ULONG ulControl = (ppdev->ulGuiMasterDefault & 0xF8FFDFFF) | 0x00CC1002;
    auto pfnWorker = vPM4DrawUncachedText;
    GLYPHCACHE* pgc = nullptr;
    // Sizes up to and including 64 are cached. The background box is tested as well as the font's
    // widest glyph.
    if (pfo->cxMax <= GLYPH_CACHE_MAX && pstro->rclBkGround.bottom - pstro->rclBkGround.top <= GLYPH_CACHE_MAX &&
        !(ppdev->flCaps & CAPS_NO_GLYPH_CACHE)) {
        pgc = static_cast<GLYPHCACHE*>(pfo->pvConsumer);
        // The cache is kept with the font and found again by later calls. If the allocation fails,
        // pgc stays null and the uncached worker is used.
        if (!pgc) pfo->pvConsumer = pgc = pAllocGlyphCache(ppdev);
    }
    // The mask above cleared bits 24 to 26, and one of two values is put there along with the
    // matching worker; bits and worker must be changed together.
    if (pgc) {
        ulControl |= 0x3000000;
        pfnWorker = (pco && pco->iDComplexity != DC_TRIVIAL) ? vPM4DrawClippedText : vPM4DrawText;
    } else {
        ulControl |= 0x4000000;
    }

    HWCONTEXT* pHw = ppdev->pHw;
    // The setup is committed before any worker reserves, so it precedes the glyphs in the ring.
    // Its clip runs from 0 to 0x1FFF (8191) on both axes, which vPM4DrawText relies on.
    ULONG* p = PM4_RESERVE(pHw, 7);
    *p++ = 0xC0059400;
    *p++ = ulControl | 0x8;
    *p++ = pch->ulPitchOffset;
    *p++ = 0;
    *p++ = 0x1FFF1FFF;
    *p++ = pboFore->iSolidColor;
    *p++ = 0;
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);

    // Each batch goes to the chosen worker as a run of its own; with a fixed advance, positions
    // count from that batch's first glyph.
    bForEachGlyphBatch(pstro, [&](GLYPHPOS* pgp, ULONG c) {
        pfnWorker(ppdev, pch, pgc, pgp, pco, pstro->ulCharInc, c);
        return TRUE;
    });
    TRACE_EXIT("DrvTextOut");
    return TRUE;
}
