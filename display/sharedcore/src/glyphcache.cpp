// The glyph cache of a font: glyphs trimmed to their inked pixels and bit-packed, kept in blocks
// that only grow until the font goes away.
#include "sharedcore/glyphcache.h"

#include "sharedcore/debug.h"

#include <cstring>

namespace {

#define GLYPH_BLOCK_FREE (GLYPH_BLOCK - 4)

// The inked rectangle of a glyph bitmap (right and bottom exclusive); empty for a blank one.
RECTL rclTrimGlyph(const GLYPHBITS* pgb) {
    LONG cx = pgb->sizlBitmap.cx, cy = pgb->sizlBitmap.cy;
    RECTL rcl = {0, 0, 0, 0};
    if (cx < 1 || cx > 0x7FFFFFF8 || cy < 1) return rcl;
    LONG cjRow = (cx + 7) >> 3;
    BOOL bAny = FALSE;
    for (LONG y = 0; y < cy; ++y)
        for (LONG x = 0; x < cx; ++x) {
            if (!(pgb->aj[y * cjRow + x / 8] & (0x80 >> (x % 8)))) continue;
            if (!bAny) rcl = {x, y, x + 1, y + 1}, bAny = TRUE;
            rcl.left = x < rcl.left ? x : rcl.left;
            rcl.right = x + 1 > rcl.right ? x + 1 : rcl.right;
            rcl.bottom = y + 1;
        }
    return rcl;
}

// The rows of rcl one after the other without padding, the most significant bit first.
VOID vPackGlyphBits(const GLYPHBITS* pgb, const RECTL& rcl, ULONG* pul, LONG cdw) {
    std::memset(pul, 0, static_cast<size_t>(cdw) * 4);
    auto* pj = reinterpret_cast<BYTE*>(pul);
    LONG cjRow = (pgb->sizlBitmap.cx + 7) >> 3;
    ULONG b = 0;
    for (LONG y = rcl.top; y < rcl.bottom; ++y)
        for (LONG x = rcl.left; x < rcl.right; ++x, ++b)
            if (pgb->aj[y * cjRow + x / 8] & (0x80 >> (x % 8))) pj[b / 8] |= static_cast<BYTE>(0x80 >> (b % 8));
}

}  // namespace

GLYPHCACHE* pAllocGlyphCache() {
    auto* pgc = static_cast<GLYPHCACHE*>(DbgEngAllocMem(GLYPH_CATEGORY, FL_ZERO_MEMORY, sizeof(GLYPHCACHE), ALLOC_TAG));
    if (!pgc) return nullptr;
    pgc->cgEnd.hg = 0xFFFFFFFF;
    for (CACHEDGLYPH*& p : pgc->apBucket) p = &pgc->cgEnd;
    return pgc;
}

CACHEDGLYPH* pCacheGlyph(GLYPHCACHE* pgc, GLYPHPOS* pgp) {
    GLYPHBITS* pgb = pgp->pgdf->pgb;
    RECTL rcl = rclTrimGlyph(pgb);
    LONG cx = rcl.right - rcl.left, cy = rcl.bottom - rcl.top;
    LONGLONG cdw = (static_cast<LONGLONG>(cx) * cy + 31) >> 5;
    // A glyph larger than a whole block is never cached (it is drawn from the engine's bitmap).
    if (4 * cdw + 36 > GLYPH_BLOCK_FREE) return nullptr;
    LONG cjNode = static_cast<LONG>(4 * cdw + 36);
    if (pgc->cjFree < cjNode) {
        auto* pjBlock = static_cast<BYTE*>(DbgEngAllocMem(GLYPH_CATEGORY, FL_ZERO_MEMORY, GLYPH_BLOCK, ALLOC_TAG));
        if (!pjBlock) return nullptr;
        *reinterpret_cast<BYTE**>(pjBlock) = pgc->pBlocks;
        pgc->pBlocks = pjBlock;
        pgc->pjFree = pjBlock + 4;
        pgc->cjFree = GLYPH_BLOCK_FREE;
    }
    auto* pcg = reinterpret_cast<CACHEDGLYPH*>(pgc->pjFree);
    pgc->pjFree += cjNode;
    pgc->cjFree -= cjNode;
    pcg->hg = pgp->hg;
    CACHEDGLYPH** ppcg = &pgc->apBucket[pgp->hg & 0xFF];
    while ((*ppcg)->hg < pgp->hg) ppcg = &(*ppcg)->pNext;
    pcg->pNext = *ppcg;
    *ppcg = pcg;
    pcg->xOffset = pgb->ptlOrigin.x + rcl.left;
    pcg->yOffset = pgb->ptlOrigin.y + rcl.top;
    pcg->cx = cx;
    pcg->cy = cy;
    pcg->ulSize = static_cast<ULONG>(cy) << 16 | static_cast<ULONG>(cx);
    pcg->cdw = static_cast<LONG>(cdw);
    vPackGlyphBits(pgb, rcl, pcg->aj, pcg->cdw);
    return pcg;
}

CACHEDGLYPH* pFindGlyph(GLYPHCACHE* pgc, GLYPHPOS* pgp) {
    CACHEDGLYPH* pcg = pgc->apBucket[pgp->hg & 0xFF];
    while (pcg->hg < pgp->hg) pcg = pcg->pNext;
    return pcg->hg == pgp->hg ? pcg : pCacheGlyph(pgc, pgp);
}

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
