// DrvTextOut: the opaque rectangle as solid-rectangle packets, one text set-up packet, then one glyph
// packet a glyph from the font's glyph cache or straight from the engine's bitmaps.
#include "gastrel/core/entries.h"
#include "gastrel/draw/draw.h"
#include "gastrel/ring/pm4.h"
#include "sharedcore/glyphcache.h"

#include <cstring>

namespace {

#define PM4_GLYPH 0xC0001900u
#define PM4_SCISSORS 0xC0011E00u
#define GLYPH_CACHE_MAX 64  // fonts and backgrounds larger than this are drawn from the engine's bitmaps
#define TEXT_RESERVE_MIN 256
constexpr RECTL kWholeSpace = {0, 0, 0x2000, 0x2000};  // the scissors of no clip

// The three glyph routines share this signature so that DrvTextOut can choose one for the whole
// string; some ignore the cache, the clip or the block.
typedef VOID (*PFN_GLYPHS)(PDEV*, CH*, GLYPHCACHE*, GLYPHPOS*, CLIPOBJ*, ULONG, ULONG);

ULONG ulXY(LONG x, LONG y) { return static_cast<ULONG>(y) << 16 | (static_cast<ULONG>(x) & 0xFFFF); }

// With a fixed advance, positions are counted from the first glyph of the batch and the others'
// own are not read: an advance of 8 puts glyph 2 at 16 pixels to the right.
POINTL ptlGlyph(const GLYPHPOS* pgp, ULONG i, ULONG ulCharInc) {
    if (!ulCharInc) return pgp[i].ptl;
    return {pgp[0].ptl.x + static_cast<LONG>(i * ulCharInc), pgp[0].ptl.y};
}

// The box of a glyph meets the clip rectangle, edges that touch included (the scissors trim them).
BOOL bMeets(const RECTL& rclClip, LONG x, LONG y, LONG cx, LONG cy) {
    // A glyph starting at x = 10 meets a clip whose right edge is 10, although no pixel shows.
    // That costs a packet but loses nothing.
    return !(rclClip.right < x || rclClip.left > x + cx || rclClip.top > y + cy || rclClip.bottom < y);
}

// An estimate of 8 dwords a glyph, not a bound: 100 glyphs ask for 800, 10 are raised from 80 to
// 256. Batch reserves again when glyphs turn out larger. The 64-bit product keeps a huge count
// from overflowing.
LONG cReserveFor(HWCONTEXT* pHw, ULONG cGlyphs) {
    LONGLONG c = 8 * static_cast<LONGLONG>(cGlyphs);
    if (c > pHw->lMaxAlloc) c = pHw->lMaxAlloc;
    if (c < TEXT_RESERVE_MIN) c = TEXT_RESERVE_MIN;
    return static_cast<LONG>(c < pHw->lMaxAlloc ? c : pHw->lMaxAlloc);  // never more than the ring takes at once
}

// The clip rectangles of a glyph routine, fetched 50 at a time; `rclAll` stands for no clip.
template <typename F>
VOID vForClipRects(CLIPOBJ* pco, const RECTL& rclAll, F f) {
    if (!pco || pco->iDComplexity == DC_TRIVIAL) return f(rclAll);
    if (pco->iDComplexity == DC_RECT) return f(pco->rclBounds);
    // CD_ANY leaves the order to the engine, which is fine as the rectangles of a clip do not
    // overlap.
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
    BOOL bMore;
    do {
        ENUMRECTS50 batch;
        bMore = CLIPOBJ_bEnum(pco, sizeof batch, &batch.c);
        for (ULONG i = 0; i < batch.c && i < kEnumRects; ++i) f(batch.arcl[i]);
    } while (bMore);
}

// Packets written into one reservation after another: a packet that does not fit submits what was
// written and reserves again.
class Batch {
public:
    // Nothing is reserved until the first pNeed, so a Batch that draws nothing sends nothing.
    Batch(HWCONTEXT* pHw, LONG cReserve) : pHw_(pHw), cReserve_(cReserve) {}
    // Submits up to the last vDone, which may be less than was reserved. The end of a Batch's
    // scope is therefore the moment its packets go out.
    ~Batch() {
        if (p_) vPM4Submit(pHw_, p_);
    }
    // A copy would submit the same reservation a second time.
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Room for n dwords; `cNext` sizes a new reservation. Null when no reservation can take them.
    ULONG* pNeed(LONG n, LONG cNext) {
        if (p_ && pEnd_ - p_ >= n) return p_;
        if (p_) vPM4Submit(pHw_, p_);
        // Cleared before the size check, so that after a failure the destructor does not submit
        // the same packets again.
        p_ = nullptr;
        // A cNext of 0 keeps the present size; callers otherwise shrink it as fewer glyphs remain.
        if (cNext) cReserve_ = cNext;
        if (cReserve_ < n) {
            vDebugPrint(DL_FAIL, "Glyph's size will exceed allocation");
            return nullptr;
        }
        p_ = pulPM4Reserve(pHw_, cReserve_);
        pEnd_ = p_ + cReserve_;
        return p_;
    }
    // The caller must hand back the end of its packet; without this the next packet would
    // overwrite it.
    VOID vDone(ULONG* p) { p_ = p; }

private:
    HWCONTEXT* pHw_;
    LONG cReserve_;
    ULONG* p_ = nullptr;
    ULONG* pEnd_ = nullptr;
};

// The second corner is inclusive, so kWholeSpace goes out as 0 to 0x1FFF in both directions.
VOID vScissors(Batch& batch, const RECTL& r, LONG cNext) {
    ULONG* p = batch.pNeed(3, cNext);
    if (!p) return;
    *p++ = PM4_SCISSORS;
    *p++ = ulXY(r.left, r.top);
    *p++ = ulXY(r.right - 1, r.bottom - 1);
    batch.vDone(p);
}

// Copies the bitmap into the packet behind three head dwords. Ten bytes take n = 3 dwords, the
// packet is 6 long and its header carries n + 1 = 4.
VOID vGlyph(Batch& batch, LONG x, LONG y, ULONG ulSize, const BYTE* pj, LONG cj, LONG cNext) {
    LONG n = (cj + 3) / 4;
    ULONG* p = batch.pNeed(n + 3, cNext);
    if (!p) return;
    *p++ = PM4_GLYPH | static_cast<ULONG>(n + 1) << 16;
    *p++ = ulXY(x, y);
    *p++ = ulSize;
    // Written before the copy, which then covers its used part: of 10 bytes, the last two fall in
    // this dword and the other two stay 0. cj must be at least 1, or this would land on the size
    // word.
    p[n - 1] = 0;  // the bitmap's bytes past its end go as 0
    std::memcpy(p, pj, static_cast<size_t>(cj));
    batch.vDone(p + n);
}

// A glyph from the engine's bitmap at its position: rows of whole bytes.
LONG cjBitmapRow(const GLYPHBITS* pgb) { return (pgb->sizlBitmap.cx + 7) / 8; }
// The size word has 16 bits for each side and the width is rounded up to whole bytes. 0x7FF8 is a
// multiple of 8, so rounding cannot take it any higher. Null and empty bitmaps are turned away
// here too.
BOOL bDrawable(const GLYPHBITS* pgb) {
    return pgb && pgb->sizlBitmap.cx > 0 && pgb->sizlBitmap.cy > 0 && pgb->sizlBitmap.cx <= 0x7FF8 && pgb->sizlBitmap.cy <= 0x7FFF;
}
VOID vBitmapGlyph(Batch& batch, const GLYPHBITS* pgb, POINTL ptl, LONG cNext) {
    if (!bDrawable(pgb)) return;
    // The size sent is the padded one: a glyph 10 pixels wide has 2-byte rows and goes as 16 wide.
    LONG cj = cjBitmapRow(pgb) * pgb->sizlBitmap.cy;
    vGlyph(batch, ptl.x + pgb->ptlOrigin.x, ptl.y + pgb->ptlOrigin.y,
           static_cast<ULONG>(pgb->sizlBitmap.cy) << 16 | static_cast<ULONG>(8 * cjBitmapRow(pgb)), pgb->aj, cj, cNext);
}

VOID vCachedGlyph(Batch& batch, const CACHEDGLYPH* pcg, POINTL ptl, LONG cNext) {
    vGlyph(batch, ptl.x + pcg->xOffset, ptl.y + pcg->yOffset, pcg->ulSize, reinterpret_cast<const BYTE*>(pcg->aj), 4 * pcg->cdw,
           cNext);
}

// Null stands for a glyph without a definition or without a bitmap; callers test for it before
// using the cache.
GLYPHBITS* pgbOf(const GLYPHPOS& gp) { return gp.pgdf ? gp.pgdf->pgb : nullptr; }

}  // namespace

// For unclipped text. It sends no scissors and relies on the set-up packet from DrvTextOut, which
// opens them to the whole space.
VOID vPM4DrawText(PDEV* ppdev, CH*, GLYPHCACHE* pgc, GLYPHPOS* pgp, CLIPOBJ*, ULONG ulCharInc, ULONG cGlyphs) {
    HWCONTEXT* pHw = ppdev->pHw;
    Batch batch(pHw, cReserveFor(pHw, cGlyphs));
    for (ULONG i = 0; i < cGlyphs; ++i) {
        POINTL ptl = ptlGlyph(pgp, i, ulCharInc);
        LONG cNext = cReserveFor(pHw, cGlyphs - i);
        CACHEDGLYPH* pcg = pgbOf(pgp[i]) ? pFindGlyph(pgc, &pgp[i]) : nullptr;
        // A glyph the cache could not take is still drawn, from the engine's bitmap; vBitmapGlyph
        // passes over a missing one.
        if (!pcg) {
            vDebugPrint(DA_CORE | DL_DECISION, "vPM4DrawText - failed to cache glyph");
            vBitmapGlyph(batch, pgbOf(pgp[i]), ptl, cNext);
        } else if (pcg->cx) {
            vCachedGlyph(batch, pcg, ptl, cNext);
        }
    }
}

// Goes through all the glyphs once for each clip rectangle and lets the scissors cut those on its
// edge. One Batch spans the rectangles, so scissors and glyphs reach the ring in the order
// written.
VOID vPM4DrawClippedText(PDEV* ppdev, CH*, GLYPHCACHE* pgc, GLYPHPOS* pgp, CLIPOBJ* pco, ULONG ulCharInc, ULONG cGlyphs) {
    HWCONTEXT* pHw = ppdev->pHw;
    Batch batch(pHw, cReserveFor(pHw, cGlyphs));
    vForClipRects(pco, kWholeSpace, [&](const RECTL& rclClip) {
        // The scissors wait for the first glyph that meets the rectangle, so a rectangle without
        // text adds no packet.
        BOOL bScissorsDue = TRUE;
        for (ULONG i = 0; i < cGlyphs; ++i) {
            POINTL ptl = ptlGlyph(pgp, i, ulCharInc);
            GLYPHBITS* pgb = pgbOf(pgp[i]);
            CACHEDGLYPH* pcg = pgb ? pFindGlyph(pgc, &pgp[i]) : nullptr;
            if (pgb && !pcg) vDebugPrint(DA_CORE | DL_DECISION, "vPM4DrawClippedText - failed to cache glyph");
            // Blank glyphs, such as a space, have no width in the cache or no drawable bitmap.
            if ((pcg && !pcg->cx) || (!pcg && !bDrawable(pgb))) continue;
            BOOL bMeet = pcg ? bMeets(rclClip, ptl.x + pcg->xOffset, ptl.y + pcg->yOffset, pcg->cx, pcg->cy)
                             : bMeets(rclClip, ptl.x + pgb->ptlOrigin.x, ptl.y + pgb->ptlOrigin.y, 8 * cjBitmapRow(pgb),
                                      pgb->sizlBitmap.cy);
            if (!bMeet) continue;
            // The three extra dwords are for the scissors packet that goes in front of the glyph;
            // the sum is capped again because they can push it past the ring's limit.
            LONG cNext = cReserveFor(pHw, cGlyphs - i) + (bScissorsDue ? 3 : 0);
            if (cNext > pHw->lMaxAlloc) cNext = pHw->lMaxAlloc;
            if (bScissorsDue) vScissors(batch, rclClip, cNext);
            bScissorsDue = FALSE;
            if (pcg)
                vCachedGlyph(batch, pcg, ptl, cNext);
            else
                vBitmapGlyph(batch, pgb, ptl, cNext);
        }
    });
}

VOID vPM4DrawUncachedText(PDEV* ppdev, CH*, GLYPHCACHE*, GLYPHPOS* pgp, CLIPOBJ* pco, ULONG ulCharInc, ULONG cGlyphs) {
    HWCONTEXT* pHw = ppdev->pHw;
    vForClipRects(pco, kWholeSpace, [&](const RECTL& rclClip) {
        {
            // The inner scope submits the scissors before the glyphs, which each use a Batch of
            // their own.
            Batch batch(pHw, 3);
            vScissors(batch, rclClip, 0);
        }
        for (ULONG i = 0; i < cGlyphs; ++i) {
            POINTL ptl = ptlGlyph(pgp, i, ulCharInc);
            const GLYPHBITS* pgb = pgbOf(pgp[i]);
            if (!bDrawable(pgb)) continue;
            LONG x = ptl.x + pgb->ptlOrigin.x, y = ptl.y + pgb->ptlOrigin.y, cjRow = cjBitmapRow(pgb);
            if (!bMeets(rclClip, x, y, 8 * cjRow, pgb->sizlBitmap.cy)) continue;
            LONG n = (cjRow * pgb->sizlBitmap.cy + 3) / 4;
            // Each glyph gets a reservation of exactly its packet's size, bitmap plus three
            // dwords, so pNeed succeeds at the first try.
            if (n + 3 <= pHw->lMaxAlloc) {
                Batch batch(pHw, n + 3);
                vBitmapGlyph(batch, pgb, ptl, 0);
                continue;
            }
            // Too large for one packet: a packet a row, when a row fits in one.
            if ((cjRow + 3) / 4 + 3 > pHw->lMaxAlloc) {
                vDebugPrint(DL_FAIL, "Glyph's size will exceed allocation");
                continue;
            }
            // Each row becomes a glyph one pixel high (0x10000 in the size word), placed at y + r
            // and read r * cjRow bytes into the bitmap.
            for (LONG r = 0; r < pgb->sizlBitmap.cy; ++r) {
                Batch batch(pHw, (cjRow + 3) / 4 + 3);
                vGlyph(batch, x, y + r, 0x10000 | static_cast<ULONG>(8 * cjRow), pgb->aj + r * cjRow, cjRow, 0);
            }
        }
    });
}

namespace {

BOOL bTextExit(BOOL b) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvTextOut - EXIT %s", b ? "" : "(fail)");
    return b;
}

BOOL bPuntText(PDEV* ppdev, SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
               BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    vDebugPrint(DA_CORE | DL_DECISION, "DrvTextOut - punted to EngTextOut");
    // Without a ppdev the surface is already an engine bitmap and needs no wrapping.
    if (!ppdev) return bTextExit(EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix));
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    RECTL rclSurface = {0, 0, pdsurf->cx, pdsurf->cy}, rcl;
    BOOL bPortrait = (pdsurf->pch->flCH & CH_PORTRAIT) != 0;
    // Just the area the text covers is rotated for a portrait block: the opaque rectangle if there
    // is one, else the text's background box.
    if (bPortrait && !bIntersect(prclOpaque ? prclOpaque : &pstro->rclBkGround, &rclSurface, &rcl)) return bTextExit(TRUE);
    // Lives until the function returns, so the rotated pixels are written back after EngTextOut
    // has drawn.
    Punt punt(ppdev);
    // An opaque rectangle without a clip covers all the text draws: its old pixels are not needed.
    SURFOBJ* psoT = punt.psoTarget(pso, bPortrait ? &rcl : &rclSurface, !(prclOpaque && !pco));
    vPM4Synchronize(ppdev->pHw);
    return bTextExit(EngTextOut(psoT, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix));
}

// The opaque rectangle in its solid colour: one packet, or under a complex clip one rectangle for
// each clip rectangle it meets, as many to a packet as fit.
VOID vOpaque(PDEV* ppdev, CH* pch, CLIPOBJ* pco, const RECTL* prclOpaque, ULONG ulColor) {
    HWCONTEXT* pHw = ppdev->pHw;
    // Blocks with this flag leave out the pitch-offset word, which shortens the head from three
    // dwords to two.
    BOOL bPitch = !(pch->flCH & 0x800);
    ULONG ulControl = (ppdev->ulDefaultGmc & ~0x20u) | (bPitch ? 0x00F00002 : 0x00F00000);
    ULONG cHead = bPitch ? 3 : 2;
    ULONG* pStart = nullptr;
    ULONG* p = nullptr;
    ULONG* pEnd = nullptr;
    // The header is filled in last, when the number of rectangles is known. One rectangle with a
    // pitch-offset makes 6 dwords, so the length is 4.
    auto close = [&] {
        *pStart = 0xC0009A00 | static_cast<ULONG>(p - pStart - 2) << 16;
        vPM4Submit(pHw, p);
        pStart = nullptr;
    };
    // Unlike glyph packets, these words have the horizontal value in the high half, hence the
    // swapped arguments: left 10, top 20 goes as 0x000A0014.
    auto add = [&](const RECTL& r, LONG cReserve) {
        // A rectangle needs two dwords; with less room left, the packet is closed and a new one
        // opened with the same head.
        if (pStart && pEnd - p < 2) close();
        if (!pStart) {
            pStart = p = pulPM4Reserve(pHw, cReserve);
            pEnd = p + cReserve;
            // Leaves the header's place free for close.
            ++p;
            *p++ = ulControl;
            if (bPitch) *p++ = pch->ulPitchOffset;
            *p++ = ulColor;
        }
        *p++ = ulXY(r.top, r.left);
        *p++ = ulXY(r.bottom - r.top, r.right - r.left);
    };
    RECTL rclSurface = {0, 0, static_cast<LONG>(pch->cx), static_cast<LONG>(pch->cy)}, rclIn;
    if (!bIntersect(prclOpaque, &rclSurface, &rclIn)) return;  // the packet's sizes are 16 bits
    if (!pco || pco->iDComplexity != DC_COMPLEX) {
        RECTL rcl = rclIn;
        if (pco && pco->iDComplexity == DC_RECT && !bIntersect(&rclIn, &pco->rclBounds, &rcl)) return;
        // One header, cHead dwords of head and two for the rectangle fill this reservation
        // exactly.
        add(rcl, static_cast<LONG>(cHead) + 3);
        close();
        return;
    }
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
    BOOL bMore;
    do {
        ENUMRECTS50 batch;
        bMore = CLIPOBJ_bEnum(pco, sizeof batch, &batch.c);
        ULONG c = batch.c < kEnumRects ? batch.c : kEnumRects;
        for (ULONG i = 0; i < c; ++i) {
            RECTL rcl;
            if (!bIntersect(&batch.arcl[i], &rclIn, &rcl)) continue;
            // More than enough for the head and two dwords for each rectangle left in this batch.
            // The packet stays open across batches, so later rectangles use up the remainder
            // first.
            LONG cReserve = static_cast<LONG>(4 * (c - i) + 4);
            add(rcl, cReserve < pHw->lMaxAlloc ? cReserve : pHw->lMaxAlloc);
        }
    } while (bMore);
    // No packet is open if the clip met none of the rectangle.
    if (pStart) close();
}

}  // namespace

BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                         BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    TRACE_ENTRY("DrvTextOut");
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    if (!pdsurf || !(pdsurf->flags & DS_DEVICE))
        return bPuntText(nullptr, pdsurf ? pdsurf->pso : pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    PDEV* ppdev = pdsurf->ppdev;
    CH* pch = pdsurf->pch;
    // The packets draw solid colours in copy pen and no extra rectangles: any other text would
    // come out wrong.
    BOOL bOther = (mix & 0xFF) != 0x0D || !pboFore || pboFore->iSolidColor == 0xFFFFFFFF ||
                  (prclOpaque && (!pboOpaque || pboOpaque->iSolidColor == 0xFFFFFFFF)) ||
                  (prclExtra && (prclExtra->left != prclExtra->right || prclExtra->top != prclExtra->bottom));
    if ((ppdev->flDisable & DIS_TEXT) || (pch->flCH & CH_PORTRAIT) || bOther)
        return bPuntText(ppdev, pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);

    ULONG iDComplexity = pco ? pco->iDComplexity : DC_TRIVIAL;
    // Goes first, so that the glyphs are drawn on top of it.
    if (prclOpaque) vOpaque(ppdev, pch, pco, prclOpaque, pboOpaque->iSolidColor);

    PFN_GLYPHS pfnGlyphs = vPM4DrawUncachedText;
    GLYPHCACHE* pgc = nullptr;
    // Both the font's widest glyph and the height of the text's background must be within 64
    // pixels for the cache to be used.
    if (pfo && pfo->cxMax <= GLYPH_CACHE_MAX && pstro->rclBkGround.bottom - pstro->rclBkGround.top <= GLYPH_CACHE_MAX &&
        !(ppdev->flDisable & DIS_GLYPH_CACHE)) {
        // The cache hangs on the font object, so later calls with the same font find it filled. If
        // none can be allocated, pgc stays null and the text is drawn uncached.
        pgc = static_cast<GLYPHCACHE*>(pfo->pvConsumer);
        if (!pgc) pfo->pvConsumer = pgc = pAllocGlyphCache();
    }
    if (pgc) pfnGlyphs = iDComplexity == DC_TRIVIAL ? vPM4DrawText : vPM4DrawClippedText;

    HWCONTEXT* pHw = ppdev->pHw;
    // Sets colour, target and scissors for the glyph packets that follow, so it must come ahead of
    // them and after the opaque rectangle. Its scissors run from 0 to 0x1FFF, the same area as
    // kWholeSpace. The glyph source field in the control word differs with and without a cache.
    ULONG* p = pulPM4Reserve(pHw, 7);
    *p++ = 0xC0059400;
    *p++ = (ppdev->ulDefaultGmc & ~0x07002000u) | 0x00CC1002 | 0x8 | (pgc ? 3u : 4u) << 24;
    *p++ = pch->ulPitchOffset;
    *p++ = 0;
    *p++ = 0x1FFF1FFF;
    *p++ = pboFore->iSolidColor;
    *p++ = 0;
    vPM4Submit(pHw, p);

    // Returning TRUE asks for the next batch. Each batch restarts the glyph index at 0, which is
    // why ptlGlyph counts from the batch's own first glyph.
    bForEachGlyphBatch(pstro, [&](GLYPHPOS* pgp, ULONG c) {
        pfnGlyphs(ppdev, pch, pgc, pgp, pco, pstro->ulCharInc, c);
        return TRUE;
    });
    // Later drawing is not to be cut to the text's last clip rectangle.
    if (iDComplexity != DC_TRIVIAL) vResetScissors(ppdev);
    TRACE_EXIT("DrvTextOut");
    return TRUE;
}
