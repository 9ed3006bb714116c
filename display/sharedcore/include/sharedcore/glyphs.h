// The glyphs of a string in the batches the engine hands them out: the prepared array at once, or
// its enumeration.
#pragma once

#include "gdi/ddi.h"

// Calls batch(glyphs, count) for every batch that holds glyphs; FALSE as soon as one answers FALSE.
template <typename F>
BOOL bForEachGlyphBatch(STROBJ* pstro, F batch) {
    if (pstro->pgp) return pstro->cGlyphs ? batch(pstro->pgp, pstro->cGlyphs) : TRUE;
    STROBJ_vEnumStart(pstro);
    BOOL bMore;
    do {
        ULONG c = 0;
        GLYPHPOS* pgp = nullptr;
        bMore = STROBJ_bEnum(pstro, &c, &pgp);
        if (c && pgp && !batch(pgp, c)) return FALSE;
    } while (bMore);
    return TRUE;
}
