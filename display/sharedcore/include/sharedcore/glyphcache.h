// The glyph cache a font carries in its consumer field: glyphs trimmed to their inked pixels and
// bit-packed into blocks that only grow until the font goes away (DrvDestroyFont).
#pragma once

#include "gdi/ddi.h"
#include "sharedcore/glyphs.h"

#define GLYPH_CATEGORY 0x8000
#define GLYPH_BLOCK 8100
#define GLYPH_BUCKETS 256

typedef struct _CACHEDGLYPH {
    struct _CACHEDGLYPH* pNext;
    HGLYPH hg;
    LONG xOffset, yOffset;
    LONG cx, cy;
    ULONG ulSize;
    LONG cdw;
    ULONG aj[1];  // cdw dwords
} CACHEDGLYPH;
static_assert(sizeof(CACHEDGLYPH) == 36);

typedef struct _GLYPHCACHE {
    BYTE* pBlocks;  // the newest block; each block's first dword links the next older one
    BYTE* pjFree;
    CACHEDGLYPH* apBucket[GLYPH_BUCKETS];
    CACHEDGLYPH cgEnd;
    LONG cjFree;
} GLYPHCACHE;
static_assert(sizeof(GLYPHCACHE) == 1072);

// A new, empty cache; NULL when it cannot be had.
GLYPHCACHE* pAllocGlyphCache();
// Adds the glyph of pgp, trimmed and packed; NULL when it cannot be held.
CACHEDGLYPH* pCacheGlyph(GLYPHCACHE* pgc, GLYPHPOS* pgp);
// The cached glyph of pgp, cached now when it is not; NULL when it cannot be.
CACHEDGLYPH* pFindGlyph(GLYPHCACHE* pgc, GLYPHPOS* pgp);
// Frees every block of the cache, newest first, then the cache itself.
VOID vFreeGlyphCache(GLYPHCACHE* pgc);

FN_DrvDestroyFont DrvDestroyFont;
