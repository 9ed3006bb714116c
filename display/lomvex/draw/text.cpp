// Text: the 32-slot font cache in video memory and DrvTextOut with the engine's colour expansion.
#include <cstring>
#include <initializer_list>

#include "lomvex/core/entries.h"
#include "lomvex/draw/blt.h"

// One font's share of the cache. While in use, pfo and the font's pvConsumer point at each other,
// and both have to be changed together.
struct FONTSLOT {
    FONTSLOT* next;
    // Maintained only on the in-use ring; the released and free lists are linked through next
    // alone.
    FONTSLOT* prev;
    PDEV* ppdev;
    FONTOBJ* pfo;
    ULONG iUniq;
    ULONG ulState;  // 0 empty, 1 released, 2 in use
    ULONG ulOffset;
    // 256 flags, one per character code; nonzero means that the code's cell in video memory holds
    // its glyph.
    BYTE* pjGlyphs;
};

struct FONTCACHE {
    // Head of a circular list, so its prev is the slot unused for longest.
    FONTSLOT inUse;  // next, prev: last used first
    FONTSLOT* pReleased;
    FONTSLOT* pFree;
    FONTSLOT* aSlot;
    BYTE* ajTables;
};

namespace {
// A slot holds 256 cells of 128 bytes, which is 0x8000. kMaxRowBytes is the most glyph data sent
// in one band.
constexpr ULONG kSlots = 32, kSlotBytes = 0x8000, kCellBytes = 128, kMaxRowBytes = 384;

// Needs no end-of-list case, because the ring always contains its head. The slot's own links are
// left stale.
VOID vUnlinkSlot(FONTSLOT* p) {
    p->prev->next = p->next;
    p->next->prev = p->prev;
}

VOID vInsertSlot(FONTCACHE* pfc, FONTSLOT* p) {
    p->next = pfc->inUse.next;
    p->prev = &pfc->inUse;
    pfc->inUse.next->prev = p;
    pfc->inUse.next = p;
}

// Clearing the flags is enough to make the glyphs be copied again; the bytes in video memory stay
// until then.
VOID vClearSlot(FONTSLOT* p) {
    p->ulState = 0;
    std::memset(p->pjGlyphs, 0, 256);
}

VOID vFreeAll(FONTCACHE* pfc) {
    pfc->pFree = nullptr;
    // Running downwards leaves slot 0 at the head of the list. Slots are not cleared here, so
    // their flags must already be zero.
    for (ULONG i = kSlots; i-- > 0;) {
        pfc->aSlot[i].next = pfc->pFree;
        pfc->pFree = &pfc->aSlot[i];
    }
    pfc->inUse.next = pfc->inUse.prev = &pfc->inUse;
    pfc->pReleased = nullptr;
}

// Tries the free list, then the released slots, then takes the least recently used one. It cannot
// come back empty: if the first two lists are empty, all the slots are on the ring. The caller
// must set pfo and iUniq.
FONTSLOT* pAllocFontSlot(PDEV* ppdev) {
    FONTCACHE* pfc = ppdev->pFontCache;
    FONTSLOT* p;
    if (pfc->pFree) {
        p = pfc->pFree;
        pfc->pFree = p->next;
    } else if (pfc->pReleased) {
        // The whole released list is moved over at once, so that a single wait covers all of its
        // slots and later calls can take them without waiting.
        pfc->pFree = pfc->pReleased;
        pfc->pReleased = nullptr;
        for (FONTSLOT* q = pfc->pFree; q; q = q->next) vClearSlot(q);
        vWaitEngineIdle(ppdev);
        p = pfc->pFree;
        pfc->pFree = p->next;
    } else {
        p = pfc->inUse.prev;
        vDebugPrint(1, "DrvTextout: Font ID %lx is swaped.\n", p->iUniq);
        // The font losing its slot must forget it, or its next text would draw with another font's
        // glyphs.
        if (p->pfo) p->pfo->pvConsumer = nullptr;
        vClearSlot(p);
        vUnlinkSlot(p);
        // Drawing already queued may still read the old cells, so the engine has to finish before
        // the CPU writes new glyphs there.
        vWaitEngineIdle(ppdev);
    }
    p->ulState = 2;
    vInsertSlot(pfc, p);
    return p;
}

VOID vTouchFontSlot(PDEV* ppdev, FONTSLOT* p) {
    FONTCACHE* pfc = ppdev->pFontCache;
    if (pfc->inUse.next == p) return;
    vUnlinkSlot(p);
    vInsertSlot(pfc, p);
}

// Only parks the slot: queued drawing may still use its cells, so clearing and the wait are left
// to pAllocFontSlot.
VOID vReleaseFontSlot(PDEV* ppdev, FONTSLOT* p) {
    vUnlinkSlot(p);
    p->next = ppdev->pFontCache->pReleased;
    ppdev->pFontCache->pReleased = p;
    p->ulState = 1;
}

VOID vFillOpaqueRect(PDEV* ppdev, const RECTL* prcl, ULONG ulColor) { vBitBlt_PatSolid(ppdev, prcl, 0xF0, ulColor); }

struct GLYPHBOX {
    LONG x, y;
    ULONG cx, cy;
};

// Each glyph drawn with its set bits only: from its cell of the font cache when it is cached,
// otherwise through the data port (or, at 8 bits per pixel, a CPU-blit ring slot).
VOID vDrawGlyphBatch(PDEV* ppdev, GLYPHPOS* pgp, ULONG c, ULONG ulCharInc, ULONG ulColor, const RECTL& rclClip,
                     const WCHAR* pwsz, const FONTSLOT* pSlot) {
    BYTE** r = ppdev->pRegBlt;
    // These seven registers hold for the whole batch; the loop below writes only what differs from
    // glyph to glyph.
    vQueueReserve(ppdev, 7);
    vReg8(r[BLT_COLOR_DEPTH], ppdev->jColorDepth);
    vReg32(r[BLT_DST_ADDR], ppdev->ulDstOffset);
    vReg32(r[BLT_DST_PITCH], ppdev->cyDstLimit << 16 | ppdev->lDstPitch);
    vReg32(r[BLT_SRC_FORE], ulColor);
    vReg32(r[BLT_CLIP_LT], static_cast<ULONG>(rclClip.top) << 16 | static_cast<USHORT>(rclClip.left));
    vReg32(r[BLT_CLIP_RB], static_cast<ULONG>(rclClip.bottom) << 16 | static_cast<USHORT>(rclClip.right));
    vReg32(r[BLT_SRC_XY], 0);
    LONG xNext = 0;
    for (ULONG i = 0; i < c; ++i) {
        GLYPHBITS* pgb = pgp[i].pgdf->pgb;
        GLYPHBOX b;
        if (ulCharInc == 0) {
            b = {pgp[i].ptl.x + pgb->ptlOrigin.x, pgp[i].ptl.y + pgb->ptlOrigin.y,
                 static_cast<ULONG>(pgb->sizlBitmap.cx), static_cast<ULONG>(pgb->sizlBitmap.cy)};
        } else {
            // With a fixed increment only the first glyph supplies x. Start 10, origin 1 and
            // increment 8 give 11, 19, 27.
            if (i == 0) xNext = pgp[0].ptl.x + pgb->ptlOrigin.x;
            b = {xNext, pgp[i].ptl.y + pgb->ptlOrigin.y, static_cast<ULONG>(pgb->sizlBitmap.cx),
                 static_cast<ULONG>(pgb->sizlBitmap.cy)};
            xNext += static_cast<LONG>(ulCharInc);
        }
        // Glyphs that are empty or wholly outside the clip are skipped only after xNext has moved
        // on, so the following ones keep their places.
        if (!b.cx || !b.cy || b.x >= rclClip.right || b.y >= rclClip.bottom || b.x + static_cast<LONG>(b.cx) <= rclClip.left ||
            b.y + static_cast<LONG>(b.cy) <= rclClip.top)
            continue;
        ULONG cjRow = (b.cx + 7) / 8;
        // Without a string the code becomes 0xFFFF, which fails the test below and sends the
        // glyph's bits along.
        ULONG code = pwsz ? pwsz[i] : 0xFFFF;
        if (pSlot && code < 256 && pSlot->pjGlyphs[code]) {
            vQueueReserve(ppdev, 6);
            vReg32(r[BLT_SRC_ADDR], pSlot->ulOffset + code * kCellBytes);
            vReg32(r[BLT_SRC_PITCH], ppdev->jColorDepth << 24 | cjRow);
            // Here x is in the upper half and y in the lower, the reverse of the clip registers
            // above.
            vReg32(r[BLT_DST_XY], static_cast<ULONG>(b.x) << 16 | static_cast<USHORT>(b.y));
            vReg32(r[BLT_SIZE], b.cy << 16 | b.cx);
            vReg32(r[BLT_COMMAND], 0x17CC02);
            vReg32(r[BLT_TRIGGER], 0);
            continue;
        }
        // A glyph 100 pixels wide has 13 bytes per row, so 29 rows fit a band and 64 rows go out
        // as 29, 29 and 6. A row above 384 bytes would make this 0 and the loop endless;
        // DrvTextOut turns such fonts away by cxMax.
        ULONG cRowsBand = kMaxRowBytes / cjRow;
        for (ULONG y = 0; y < b.cy; y += cRowsBand) {
            ULONG n = b.cy - y < cRowsBand ? b.cy - y : cRowsBand;
            const BYTE* pjRows = pgb->aj + y * cjRow;
            ULONG cjBand = n * cjRow;
            if (ppdev->cjPixel == 1) {
                BYTE* pjSlot = pjNextBltSlot(ppdev);
                std::memcpy(pjSlot, pjRows, cjBand);
                vQueueReserve(ppdev, 5);
                vReg32(r[BLT_SRC_ADDR], static_cast<ULONG>(pjSlot - ppdev->pjVideoRam));
                vReg32(r[BLT_SRC_PITCH], ppdev->jColorDepth << 24 | cjRow);
                vReg32(r[BLT_DST_XY], static_cast<ULONG>(b.x) << 16 | static_cast<USHORT>(b.y + y));
                vReg32(r[BLT_SIZE], n << 16 | b.cx);
                vReg32(r[BLT_COMMAND], 0x17CC12);
            } else {
                vQueueReserve(ppdev, (cjBand + 3) / 4 + 4);
                for (ULONG k = 0; k < cjBand; k += 4) {
                    ULONG ul = 0;
                    // The last word may be partial: only the remaining bytes are read and the rest
                    // stay zero, so nothing past the glyph's bits is touched.
                    std::memcpy(&ul, pjRows + k, cjBand - k < 4 ? cjBand - k : 4);
                    vReg32(r[BLT_DATA] + k, ul);
                }
                vReg32(r[BLT_SRC_PITCH], ppdev->jColorDepth << 24 | cjRow);
                vReg32(r[BLT_DST_XY], static_cast<ULONG>(b.x) << 16 | static_cast<USHORT>(b.y + y));
                vReg32(r[BLT_SIZE], n << 16 | b.cx);
                vReg32(r[BLT_COMMAND], 0x17CC01);
            }
            vReg32(r[BLT_TRIGGER], 0);
        }
    }
}

// Runs before the batch is drawn and needs a non-null pwsz. A cell is written once while a font
// owns the slot, so queued drawing that reads it is not disturbed and no wait is needed here.
VOID vCacheGlyphs(PDEV* ppdev, const FONTSLOT* pSlot, GLYPHPOS* pgp, ULONG c, const WCHAR* pwsz) {
    for (ULONG i = 0; i < c; ++i) {
        ULONG code = pwsz[i];
        if (code >= 256 || pSlot->pjGlyphs[code]) continue;
        GLYPHBITS* pgb = pgp[i].pgdf->pgb;
        ULONG cj = (static_cast<ULONG>(pgb->sizlBitmap.cx) + 7) / 8 * static_cast<ULONG>(pgb->sizlBitmap.cy);
        if (cj > kCellBytes) continue;  // a glyph taller than its box is sent with the drawing
        // Rows keep their own byte width, the same cjRow that vDrawGlyphBatch gives as source
        // pitch. Code 65 lies 8320 bytes into the slot.
        std::memcpy(ppdev->pjVideoRam + pSlot->ulOffset + code * kCellBytes, pgb->aj, cj);
        pSlot->pjGlyphs[code] = 1;
    }
}
}  // namespace

BOOL bEnableFontCache(PDEV* ppdev) {
    // Having no font cache is not a failure; DrvTextOut then sends the glyph bits with each
    // drawing.
    if (!(ppdev->flCaches & FLC_FONT)) return TRUE;
    auto* pfc = static_cast<FONTCACHE*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(FONTCACHE), ALLOC_TAG));
    auto* aSlot = static_cast<FONTSLOT*>(EngAllocMem(FL_ZERO_MEMORY, kSlots * sizeof(FONTSLOT), ALLOC_TAG));
    auto* ajTables = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, kSlots * 256, ALLOC_TAG));
    // One failed allocation gives up all three, so pFontCache is either complete or null.
    if (!pfc || !aSlot || !ajTables) {
        for (PVOID pv : {static_cast<PVOID>(pfc), static_cast<PVOID>(aSlot), static_cast<PVOID>(ajTables)})
            if (pv) EngFreeMem(pv);
        ppdev->pFontCache = nullptr;
        return FALSE;
    }
    pfc->aSlot = aSlot;
    pfc->ajTables = ajTables;
    ULONG base = static_cast<ULONG>(ppdev->pjFontCache - ppdev->pjVideoRam);
    for (ULONG i = 0; i < kSlots; ++i) {
        aSlot[i].ulOffset = base + i * kSlotBytes;
        aSlot[i].pjGlyphs = ajTables + i * 256;
        aSlot[i].ppdev = ppdev;
    }
    vFreeAll(pfc);
    ppdev->pFontCache = pfc;
    return TRUE;
}

VOID vDisableFontCache(PDEV* ppdev) {
    FONTCACHE* pfc = ppdev->pFontCache;
    if (!pfc) return;
    EngFreeMem(pfc->aSlot);
    EngFreeMem(pfc->ajTables);
    EngFreeMem(pfc);
    ppdev->pFontCache = nullptr;
}

VOID vResetFontCache(PDEV* ppdev) {
    vDebugPrint(1, "vResetFontCache is called.\n");
    FONTCACHE* pfc = ppdev->pFontCache;
    if (!pfc) return;
    for (ULONG i = 0; i < kSlots; ++i) {
        FONTSLOT& s = pfc->aSlot[i];
        // The fonts outlive the reset, so they must drop their slots and ask for new ones at their
        // next text.
        if (s.ulState == 2 && s.pfo) s.pfo->pvConsumer = nullptr;
        s.pfo = nullptr;
        vClearSlot(&s);
    }
    vFreeAll(pfc);
    // Waits before returning, since the slots just freed are handed out again without another
    // wait.
    vWaitEngineIdle(ppdev);
}

VOID APIENTRY DrvDestroyFont(FONTOBJ* pfo) {
    vDebugPrint(1, "DrvDestroyFont: Font ID %lx is freed.\n", pfo->iUniq);
    auto* p = static_cast<FONTSLOT*>(pfo->pvConsumer);
    // Null if the font never had a slot or lost it to another font.
    if (!p) return;
    // The call brings no device, so the slot's own ppdev tells whose cache it returns to.
    if (p->ulState == 2) vReleaseFontSlot(p->ppdev, p);
    p->pfo = nullptr;
    pfo->pvConsumer = nullptr;
}

BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                         BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    vDebugPrint(1, "DrvTextout: Font ID %lx is used.\n", pfo->iUniq);
    auto punt = [&] { return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix); };
    if (!pohInVideo(pso)) return punt();
    PDEV* ppdev = ppdevOf(pso->dhpdev);
    vSetDstState(ppdev, pso);
    ULONG cjRow = (pfo->cxMax + 7) / 8;
    if (cjRow > kMaxRowBytes) return punt();
    if ((pco && pco->iDComplexity != DC_TRIVIAL && pco->iDComplexity != DC_RECT && pco->iDComplexity != DC_COMPLEX) ||
        (prclOpaque && (!pboOpaque || pboOpaque->iSolidColor == 0xFFFFFFFF)) || !pboFore ||
        pboFore->iSolidColor == 0xFFFFFFFF)
        return punt();
    ULONG cyBox = static_cast<ULONG>(pstro->rclBkGround.bottom - pstro->rclBkGround.top);
    // Without the string's codes there is no cache key: every glyph goes with the drawing.
    BOOL bCached = ppdev->pFontCache && pstro->pwszOrg && cyBox * cjRow <= kCellBytes;
    ULONG iDComplexity = pco ? pco->iDComplexity : DC_TRIVIAL;
    RECTL rclSurface = {0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
    // Calls fn once for each non-empty intersection of the clip with rclLimit. A complex clip is
    // enumerated from the start on each call, as this runs for the background and again for each
    // batch of glyphs.
    auto forClips = [&](const RECTL& rclLimit, auto fn) {
        if (iDComplexity == DC_TRIVIAL) {
            fn(rclLimit);
        } else if (iDComplexity == DC_RECT) {
            RECTL r = {pco->rclBounds.left > rclLimit.left ? pco->rclBounds.left : rclLimit.left,
                       pco->rclBounds.top > rclLimit.top ? pco->rclBounds.top : rclLimit.top,
                       pco->rclBounds.right < rclLimit.right ? pco->rclBounds.right : rclLimit.right,
                       pco->rclBounds.bottom < rclLimit.bottom ? pco->rclBounds.bottom : rclLimit.bottom};
            if (r.left < r.right && r.top < r.bottom) fn(r);
        } else {
            struct {
                ULONG c;
                RECTL arcl[50];
            } er;
            CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
            BOOL bMore;
            do {
                // FALSE means no more after this call, but the buffer may still hold rectangles,
                // so they are handled before the test.
                bMore = CLIPOBJ_bEnum(pco, sizeof er, reinterpret_cast<ULONG*>(&er));
                for (ULONG i = 0; i < er.c && i < 50; ++i) {
                    RECTL r = er.arcl[i];
                    if (r.left < rclLimit.left) r.left = rclLimit.left;
                    if (r.top < rclLimit.top) r.top = rclLimit.top;
                    if (r.right > rclLimit.right) r.right = rclLimit.right;
                    if (r.bottom > rclLimit.bottom) r.bottom = rclLimit.bottom;
                    if (r.left < r.right && r.top < r.bottom) fn(r);
                }
            } while (bMore);
        }
    };
    // The background has to come first, or it would cover the glyphs.
    if (prclOpaque) forClips(*prclOpaque, [&](const RECTL& r) { vFillOpaqueRect(ppdev, &r, pboOpaque->iSolidColor); });
    ULONG ulColor = pboFore->iSolidColor;
    FONTSLOT* pSlot = nullptr;
    if (bCached) {
        pSlot = static_cast<FONTSLOT*>(pfo->pvConsumer);
        if (pSlot) {
            // Moves the font to the front of the ring, so that it is the last to be evicted.
            vTouchFontSlot(ppdev, pSlot);
        } else {
            pSlot = pAllocFontSlot(ppdev);
            pSlot->pfo = pfo;
            pSlot->iUniq = pfo->iUniq;
            pfo->pvConsumer = pSlot;
        }
    }
    const WCHAR* pwsz = pstro->pwszOrg;
    auto batch = [&](GLYPHPOS* pgp, ULONG c) {
        // Copying comes first so that the drawing finds the flags set; the copy happens once even
        // if several clip rectangles repeat the drawing.
        if (pSlot) vCacheGlyphs(ppdev, pSlot, pgp, c, pwsz);
        forClips(rclSurface, [&](const RECTL& r) { vDrawGlyphBatch(ppdev, pgp, c, pstro->ulCharInc, ulColor, r, pwsz, pSlot); });
        // Keeps the codes in step with the glyphs when the string arrives in several batches.
        if (pwsz) pwsz += c;
    };
    // A non-null pgp gives all the glyph positions at once; otherwise they have to be enumerated.
    if (pstro->pgp) {
        batch(pstro->pgp, pstro->cGlyphs);
    } else {
        STROBJ_vEnumStart(pstro);
        BOOL bMore;
        do {
            ULONG c = 0;
            GLYPHPOS* pgp = nullptr;
            bMore = STROBJ_bEnum(pstro, &c, &pgp);
            if (c) batch(pgp, c);
        } while (bMore);
    }
    return TRUE;
}
