#include "sharedcore/glyphcache.h"

#include "sharedcore/debug.h"

VOID vFreeGlyphCache(GLYPHCACHE* pgc) {
    for (BYTE* pj = pgc->pBlocks; pj;) {
        BYTE* pjOlder = *reinterpret_cast<BYTE**>(pj);
        DbgEngFree(pj);
        pj = pjOlder;
    }
    DbgEngFree(pgc);
}

VOID APIENTRY DrvDestroyFont(FONTOBJ* pfo) {
    if (!pfo->pvConsumer) return;
    vDebugPrint(DA_CORE | DL_DECISION, "DrvDestroyFont - freeing cached font ");
    vFreeGlyphCache(static_cast<GLYPHCACHE*>(pfo->pvConsumer));
    pfo->pvConsumer = nullptr;
}
