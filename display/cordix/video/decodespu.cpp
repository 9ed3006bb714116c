// The DVD sub-picture on the decode-assist path: the player's sub-picture unit walked sequence by
// sequence inside its buffer, colour-change tables and bitmaps staged and swapped in pairs, and the
// engine kept in step with the overlay.
#include <algorithm>
#include <cstring>

#include "cordix/video/decode.h"

namespace {

// Takes a sub-picture from the player's buffer to the overlay in two stages. vPrepareDecodeSubpic
// parses colour changes into a staging table and copies table and bitmap to the back slots;
// vShowDecodeSubpic then flips them to the front and runs the control sequences, so a prepare has
// to come before its show. Both stages go through vWalk, which follows a chain of big-endian
// 16-bit offsets inside the unit. bTableChanged, flKept and the sequence range carry the state
// from one stage to the next.
ULONG ulBE16(const BYTE* pj) { return ULONG(pj[0]) << 8 | pj[1]; }

// Calls f for each sequence first..last that lies in the buffer; the walk ends at a link that does
// not move forward (the sequence before it is still visited).
template <typename F>
VOID vWalk(const BYTE* pjUnit, ULONG cjUnit, ULONG iFirst, ULONG iLast, F f) {
    // Bytes 2 and 3 of the unit hold the offset of the first sequence, so a shorter unit has
    // nothing to follow.
    if (cjUnit < 4) return;
    ULONG ul = ulBE16(pjUnit + 2);
    for (ULONG k = 0; k <= iLast; ++k) {
        // A sequence needs its own 4-byte head, with the link in bytes 2 and 3. With cjUnit 100 an
        // offset of 96 still fits; 97 ends the walk.
        if (ul + 4 > cjUnit) return;
        if (k >= iFirst) f(pjUnit + ul, cjUnit - ul);
        const ULONG ulNext = ulBE16(pjUnit + ul + 2);
        if (ulNext <= ul) return;
        ul = ulNext;
    }
}

BYTE* pjSpuData(DECODECONTEXT* pdc) { return pdc->pjSubpic + DECODE_SPU_OFFSET; }
BYTE* pjStagingTable(DECODECONTEXT* pdc) { return pdc->pjSubpic + DECODE_STAGING_TABLE_OFFSET; }
BYTE* pjStagingBitmap(DECODECONTEXT* pdc) { return pdc->pjSubpic + (pdc->iStaging & 1) * SUBPIC_BITMAP_BYTES; }

}  // namespace

VOID vInitDecodeSubpic(DECODECONTEXT* pdc) {
    SUBPICSTATE& s = pdc->spu;
    s = SUBPICSTATE{};
    s.pjRegisters = pdc->pjRegisters;
    s.ppdev = pdc->ppdev;
    s.ulVStep = s.ulHStep = 0x10000;
    s.ulFactorX = s.ulFactorY = 1;
    s.ulRevision = pdc->ulRevision;
    // Slot 0 is taken for both, so iFrontTable and iFrontBitmap, which are not set here, have to
    // be 0 for the indexes to agree with the state.
    s.ulTable = pdc->aulTable[0];
    s.ulBitmap = pdc->aulBitmap[0];
    s.bInUse = 1;
    pdc->ulMode = 0x40;
}

BOOL bParseSpuColorChanges(const BYTE* pjUnit, ULONG cjUnit, ULONG iFirst, ULONG iLast, BYTE* pjTable) {
    // A range that begins at sequence 0 starts from a blank table; a later range adds to what
    // earlier calls left there.
    if (iFirst == 0) std::memset(pjTable, 0xFF, SUBPIC_TABLE_BYTES);
    BOOL bFound = FALSE;
    vWalk(pjUnit, cjUnit, iFirst, iLast, [&](const BYTE* pj, ULONG cj) { bFound |= bParseSpuColorChangesDxva(pj, cj, pjTable); });
    return bFound;
}

BOOL bRunSpuControl(DECODECONTEXT* pdc, const BYTE* pjUnit, ULONG cjUnit, ULONG iFirst, ULONG iLast) {
    BOOL bArea = FALSE;
    // The sequences run on the front pair, which is why vShowDecodeSubpic flips the indexes before
    // it calls this.
    const ULONG t = pdc->iFrontTable, b = pdc->iFrontBitmap;
    vWalk(pjUnit, cjUnit, iFirst, iLast, [&](const BYTE* pj, ULONG cj) {
        bArea |= bRunSpuControlDxva(&pdc->spu, pj, cj, pdc->aulTable[t], pdc->aulBitmap[b], pdc->apjBitmap[b]);
    });
    return bArea;
}

VOID vLoadSpuPalette(const SUBPICSTATE* ps, const ULONG* pulBigEndian) {
    ULONG aul[16];
    for (ULONG i = 0; i < 16; ++i) {
        const ULONG ul = pulBigEndian[i];
        // The top byte is dropped and the two low bytes trade places: 0x00112233 becomes
        // 0x00113322.
        aul[i] = (ul & 0xFF0000) | (ul & 0xFF) << 8 | (ul >> 8 & 0xFF);
    }
    vLoadSpuPaletteDxva(ps, aul);
}

VOID vSetSpuHighlight(DECODECONTEXT* pdc, ULONG ulColor, ULONG ulStart, ULONG ulEnd) {
    SUBPICSTATE* ps = &pdc->spu;
    ps->ulHighlightTop = ulStart & 0x3FF;
    ps->ulHighlightBottom = ulEnd & 0x3FF;
    vSubpicWrite(ps, SPR_HL_COLORS, ulColor);
    vSubpicWrite(ps, SPR_HL_START, (ulStart & 0x3FF) << 16 | (ulStart >> 16 & 0xFFFF));
    vSubpicWrite(ps, SPR_HL_END, (ulEnd & 0x3FF) << 16 | (ulEnd >> 16 & 0xFFFF));
    vSubpicAreaStart(ps);
}

VOID vComputeSpuScaling(DECODECONTEXT* pdc) {
    if (!pdc->bSubpicAvailable) return;
    pdc->spu.rclSrc = pdc->rclSrc;
    pdc->spu.rclDest = pdc->rclDest;
    vComputeSpuScalingDxva(&pdc->spu);
}

VOID vSubpicFrameMode(DECODECONTEXT* pdc) {
    if (!pdc->bSubpicAvailable) return;
    SUBPICSTATE* ps = &pdc->spu;
    pdc->ulMode = 0x40;
    vSubpicWrite(ps, SPR_FORMAT, SPR_LINE_FORMAT);
    vSubpicWrite(ps, SPR_VSTEP, ps->ulVStep);
    vSubpicWrite(ps, SPR_VOFFSET, ps->ulVOffset);
    if (ulSubpicRead(ps, SPR_CONTROL) & 1) {
        vSubpicAreaStart(ps);
        vSubpicLineAddresses(ps, TRUE);
    }
}

VOID vPrepareDecodeSubpic(DECODECONTEXT* pdc, const DECODECOMMAND& c) {
    BYTE* pjTable = pjStagingTable(pdc);
    if (c.flSubpic & 1) {
        std::memset(pjTable, 0xFF, SUBPIC_TABLE_BYTES);
        pdc->bTableChanged = 1;
    }
    if (c.flSubpic & 4) {
        if (bParseSpuColorChanges(pjSpuData(pdc), DECODE_SPU_BYTES, c.iFirstSequence, c.iLastSequence, pjTable))
            pdc->bTableChanged = 1;
        // The range is kept because the control sequences run at show time, not now.
        pdc->iFirstSequence = c.iFirstSequence;
        pdc->iLastSequence = c.iLastSequence;
    }
    // The flag stays set until the show, so a table staged by an earlier command still reaches the
    // back slot. The front table is not touched here.
    if (pdc->bTableChanged) std::memcpy(pdc->apjTable[pdc->iFrontTable ^ 1], pjTable, SUBPIC_TABLE_BYTES);
    if (c.flSubpic & 2) {
        // The line count is the player's: held to the bitmap.
        const ULONG cLines = std::min<ULONG>(c.cBitmapLines, SUBPIC_LINES);
        std::memcpy(pdc->apjBitmap[pdc->iFrontBitmap ^ 1], pjStagingBitmap(pdc), cLines * SUBPIC_BITMAP_PITCH);
        // The next bitmap is read from the other half of the staging area.
        pdc->iStaging ^= 1;
    }
    pdc->flKept = c.flSubpic;
}

// The back table and bitmap become the front ones and the kept control sequences run on them.
VOID vShowDecodeSubpic(DECODECONTEXT* pdc) {
    // Table and bitmap flip separately: a command that brought only one of them leaves the other
    // in front.
    if (pdc->bTableChanged) pdc->iFrontTable ^= 1;
    pdc->bTableChanged = 0;
    if (pdc->flKept & 2) pdc->iFrontBitmap ^= 1;
    SUBPICSTATE* ps = &pdc->spu;
    ps->ulTable = pdc->aulTable[pdc->iFrontTable];
    ps->ulBitmap = pdc->aulBitmap[pdc->iFrontBitmap];
    if (pdc->flKept & 4) {
        // Bit 0 is set around the run only if it was clear, so a bit that was already set stays
        // set afterwards.
        const BOOL bGuard = !(ulSubpicRead(ps, 0x410) & 1);
        if (bGuard) vSubpicWrite(ps, 0x410, 1);
        bRunSpuControl(pdc, pjSpuData(pdc), DECODE_SPU_BYTES, pdc->iFirstSequence, pdc->iLastSequence);
        if (bGuard) vSubpicWrite(ps, 0x410, 0);
    }
    // With the flags cleared, a second show without a new prepare flips nothing and runs nothing.
    pdc->flKept = 0;
}
