// Text: the per-font glyph cache in system memory and the workers that send glyphs as character
// packets.
#pragma once

#include "cordix/draw/draw.h"
#include "sharedcore/glyphcache.h"

GLYPHCACHE* pAllocGlyphCache(PDEV* ppdev);
CACHEDGLYPH* pCacheGlyph(PDEV* ppdev, GLYPHCACHE* pgc, GLYPHPOS* pgp);
// The cached glyph of pgp, cached now when it is not; NULL when it cannot be.
CACHEDGLYPH* pFindGlyph(PDEV* ppdev, GLYPHCACHE* pgc, GLYPHPOS* pgp);

// Reservations that several packets share: a packet that does not fit commits the words so far and
// starts a reservation of the same size.
class TextBatch {
public:
    TextBatch(HWCONTEXT* pHw, LONG cReserve);
    ~TextBatch();
    LONG cSize() const { return cReserve_; }
    ULONG* pNeed(LONG n);
    VOID vDone(ULONG* p) { p_ = p; }

private:
    HWCONTEXT* pHw_;
    LONG cReserve_;
    ULONG* p_;
    ULONG* pEnd_;
};

// A glyph from the engine's bitmap at (x, y): one packet, or one per row when it does not fit.
VOID vPutBitmapGlyph(TextBatch& batch, GLYPHBITS* pgb, LONG x, LONG y);
VOID vPutCachedGlyph(TextBatch& batch, CACHEDGLYPH* pcg, LONG x, LONG y);

VOID vPM4DrawText(PDEV* ppdev, CH* pch, GLYPHCACHE* pgc, GLYPHPOS* pgp, CLIPOBJ* pco, ULONG ulCharInc, ULONG cGlyphs);
VOID vPM4DrawClippedText(PDEV* ppdev, CH* pch, GLYPHCACHE* pgc, GLYPHPOS* pgp, CLIPOBJ* pco, ULONG ulCharInc, ULONG cGlyphs);
VOID vPM4DrawUncachedText(PDEV* ppdev, CH* pch, GLYPHCACHE* pgc, GLYPHPOS* pgp, CLIPOBJ* pco, ULONG ulCharInc, ULONG cGlyphs);
