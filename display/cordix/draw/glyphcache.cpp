// The glyph cache of a font, through the one both drivers share.
#include "cordix/draw/text.h"

GLYPHCACHE* pAllocGlyphCache(PDEV*) { return pAllocGlyphCache(); }

CACHEDGLYPH* pCacheGlyph(PDEV*, GLYPHCACHE* pgc, GLYPHPOS* pgp) { return pCacheGlyph(pgc, pgp); }

CACHEDGLYPH* pFindGlyph(PDEV*, GLYPHCACHE* pgc, GLYPHPOS* pgp) { return pFindGlyph(pgc, pgp); }
