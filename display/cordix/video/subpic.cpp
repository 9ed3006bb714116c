// The display-control commands of a sub-picture unit: colour changes into the per-line table, the
// other commands into the engine's registers. Every byte read lies inside the caller's buffer.
#include <algorithm>
#include <cstring>

#include "cordix/video/subpic.h"

// Interprets a sub-picture control sequence in two separate walks: bParseSpuColorChangesDxva fills
// a table in memory from the colour changes, and bRunSpuControlDxva turns the other commands into
// register writes. Both take their step lengths from cjParameters, so they agree on where a
// command begins. The area, clip line, highlight and chip addresses live in SUBPICSTATE, and
// vSubpicAreaStart and vSubpicLineAddresses derive registers from them, so those fields must be
// set first. SPR_CONTROL is shared by several commands, so it is changed by read-modify-write.
SUBPICSTATE gSubpic;

namespace {

ULONG ulBE16(const BYTE* pj) { return ULONG(pj[0]) << 8 | pj[1]; }

// Parameter bytes after each command byte; CHG_COLCON's follow from its size (0: the sequence ends).
ULONG cjParameters(const BYTE* pj, ULONG cjLeft) {
    switch (pj[0]) {
    case SPU_FSTA_DSP: case SPU_STA_DSP: case SPU_STP_DSP: return 0;
    case SPU_SET_COLOR: case SPU_SET_CONTR: return 2;
    case SPU_SET_DAREA: return 6;
    case SPU_SET_DSPXA: return 4;
    // The size counts its own two bytes, so a stated 0 or 1 is raised to 2 and the walk still
    // steps past the field.
    case SPU_CHG_COLCON: return cjLeft >= 3 ? std::max<ULONG>(ulBE16(pj + 1), 2) : cjLeft;
    default: return 0;
    }
}

BOOL bEnds(BYTE b) { return b > SPU_CHG_COLCON; }

// The records of one CHG_COLCON's parameters (after its size) into the table.
VOID vColorChanges(const BYTE* pj, ULONG cj, BYTE* pjTable) {
    ULONG i = 0;
    while (i + 4 <= cj && pj[i] != 0x0F) {
        const ULONG first = ulBE16(pj + i) & 0x3FF, last = ulBE16(pj + i + 2) & 0x3FF, cPoints = pj[i + 2] >> 4;
        i += 4;
        const ULONG cjPoints = cPoints * 6;
        // A record whose points run past the parameters ends the parse; rows written by earlier
        // records stay.
        if (i + cjPoints > cj) return;
        if (first <= last) {
            // Line numbers have ten bits and reach 1023, but the table has only 575 rows, hence
            // the second bound.
            for (ULONG line = first; line <= last && line < SUBPIC_LINES; ++line) {
                BYTE* row = pjTable + line * SUBPIC_TABLE_PITCH;
                // A row holds eight 8-byte entries. The count can be as high as 15; points beyond
                // the eighth are dropped, yet cjPoints still steps over them.
                for (ULONG j = 0; j < cPoints && j < 8; ++j) {
                    const BYTE* p = pj + i + j * 6;
                    const ULONG column = ulBE16(p) & 0x3FF;
                    // The point's bytes are stored in reverse order: 00 50 12 34 AB CD becomes CD
                    // AB 34 12 50 00 00 00.
                    const BYTE entry[8] = {p[5], p[4], p[3], p[2], BYTE(column), BYTE(column >> 8), 0, 0};
                    std::memcpy(row + j * 8, entry, 8);
                }
                // Unused entries become 0xFF, which also replaces what an earlier record left
                // there; a record with no points fills its whole rows this way.
                if (cPoints < 8) std::memset(row + cPoints * 8, 0xFF, (8 - cPoints) * 8);
            }
        }
        i += cjPoints;
    }
}

// The area start: the first line, moved below a clip line that cuts the area outside the highlight.
ULONG ulAreaStart(const SUBPICSTATE* ps) {
    const BOOL bHighlight = (ulSubpicRead(ps, SPR_CONTROL) & 2) != 0;
    if (!bHighlight) return ps->sy;
    const LONG h = ps->lClipLine;
    const BOOL bInArea = h >= LONG(ps->sy) && h < LONG(ps->ey);
    const BOOL bInHighlight = h >= LONG(ps->ulHighlightTop) && h <= LONG(ps->ulHighlightBottom);
    if (bInArea && !bInHighlight) return ULONG(h + 2);
    return std::max<ULONG>(ps->sy, 2);
}

}  // namespace

// Without mapped registers writes are dropped and reads give 0, so the commands still update
// SUBPICSTATE.
VOID vSubpicWrite(const SUBPICSTATE* ps, ULONG ulRegister, ULONG ulValue) {
    if (ps->pjRegisters) WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(ps->pjRegisters + ulRegister), ulValue);
}

ULONG ulSubpicRead(const SUBPICSTATE* ps, ULONG ulRegister) {
    return ps->pjRegisters ? READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(ps->pjRegisters + ulRegister)) : 0;
}

VOID vSubpicDisplayOff(const SUBPICSTATE* ps) { vSubpicWrite(ps, SPR_CONTROL, ulSubpicRead(ps, SPR_CONTROL) & ~1u); }

VOID vSubpicHighlight(const SUBPICSTATE* ps, BOOL bOn) {
    const ULONG ul = ulSubpicRead(ps, SPR_CONTROL);
    vSubpicWrite(ps, SPR_CONTROL, bOn ? ul | 2 : ul & ~2u);
}

VOID vSubpicAreaStart(const SUBPICSTATE* ps) { vSubpicWrite(ps, SPR_AREA_START, ps->sx | ulAreaStart(ps) << 16); }

VOID vSubpicLineAddresses(const SUBPICSTATE* ps, BOOL bInclusive) {
    const LONG h = ps->lClipLine, sy = LONG(ps->sy), ey = LONG(ps->ey);
    ULONG row = ps->sy;
    // The bitmap is addressed relative to sy, the table by absolute line. With sy 100 and a clip
    // line of 110, the bitmap addresses are 11 and 12 pitches in (2112 and 2304 bytes) and the
    // table addresses are rows 110 and 111.
    if (sy < h && (h < ey || (bInclusive && h == ey))) {
        vSubpicWrite(ps, SPR_BITMAP0, ps->ulBitmap + ULONG(h - sy + 1) * SUBPIC_BITMAP_PITCH);
        vSubpicWrite(ps, SPR_BITMAP1, ps->ulBitmap + ULONG(h - sy + 2) * SUBPIC_BITMAP_PITCH);
        row = ULONG(h);
    } else {
        vSubpicWrite(ps, SPR_BITMAP0, ps->ulBitmap);
        vSubpicWrite(ps, SPR_BITMAP1, ps->ulBitmap + SUBPIC_BITMAP_PITCH);
    }
    vSubpicWrite(ps, SPR_TABLE0, ps->ulTable + row * SUBPIC_TABLE_PITCH);
    vSubpicWrite(ps, SPR_TABLE1, ps->ulTable + row * SUBPIC_TABLE_PITCH + SUBPIC_TABLE_PITCH);
}

BOOL bParseSpuColorChangesDxva(const BYTE* pj, ULONG cj, BYTE* pjTable) {
    BOOL bFound = FALSE;
    for (ULONG i = 4; i < cj && !bEnds(pj[i]);) {
        const ULONG cjParams = cjParameters(pj + i, cj - i - 1);
        if (pj[i] == SPU_CHG_COLCON) {
            bFound = TRUE;
            if (i + 1 + cjParams > cj) break;
            vColorChanges(pj + i + 3, cjParams - 2, pjTable);
        }
        i += 1 + cjParams;
    }
    return bFound;
}

BOOL bRunSpuControlDxva(SUBPICSTATE* ps, const BYTE* pj, ULONG cj, ULONG ulTable, ULONG ulBitmap, const BYTE* pjBitmap) {
    BOOL bArea = FALSE;
    // Stored before the walk because SET_DAREA, SET_DSPXA and CHG_COLCON all build line addresses
    // from them.
    ps->ulTable = ulTable;
    ps->ulBitmap = ulBitmap;
    for (ULONG i = 4; i < cj;) {
        const BYTE* c = pj + i;
        if (c[0] == SPU_CMD_END || bEnds(c[0])) {
            if (c[0] == SPU_CMD_END && ps->ulRevision == 2) {
                // Bits 5-4 tell the chip whether the first column of the shown lines is ever drawn.
                BOOL bDrawn = FALSE;
                // The low two bits of a row's first byte are its first pixel. If ey is above sy
                // the unsigned difference wraps, and the ey >= sy test stops the loop before a row
                // is read.
                for (ULONG line = 0; bArea && ps->sx && line <= ps->ey - ps->sy && line < SUBPIC_LINES && ps->ey >= ps->sy; ++line)
                    bDrawn |= (pjBitmap[line * SUBPIC_BITMAP_PITCH] & 3) != 0;
                const ULONG ul = ulSubpicRead(ps, SPR_CONTROL) & ~0x30u;
                vSubpicWrite(ps, SPR_CONTROL, bDrawn ? ul | 0x30 : ul);
            }
            break;
        }
        const ULONG cjParams = cjParameters(c, cj - i - 1);
        // A command cut short by the buffer ends the run; what earlier commands wrote stays in
        // effect.
        if (i + 1 + cjParams > cj) break;
        switch (c[0]) {
        case SPU_FSTA_DSP: vSubpicWrite(ps, SPR_CONTROL, ulSubpicRead(ps, SPR_CONTROL) | 1); break;
        // Unlike FSTA_DSP, which sets the display bit unconditionally, this follows
        // ulDisplayEnable, and it records the display as active even when the bit stays clear.
        case SPU_STA_DSP: {
            ps->bDisplayActive = 1;
            const ULONG ul = ulSubpicRead(ps, SPR_CONTROL) & ~1u;
            vSubpicWrite(ps, SPR_CONTROL, ul | (ps->ulDisplayEnable ? 1 : 0));
            break;
        }
        case SPU_STP_DSP:
            ps->bDisplayActive = 0;
            vSubpicDisplayOff(ps);
            break;
        case SPU_SET_COLOR:
        case SPU_SET_CONTR: {
            // The nibbles keep their order as one big-endian word: bytes 12 34 give 0x1234.
            // Colours go into the high half of SPR_COLORS and contrasts into the low half, so the
            // other half is read back and kept.
            const ULONG ulNibbles = ULONG(c[2] & 0xF) | ULONG(c[2] >> 4) << 4 | ULONG(c[1] & 0xF) << 8 | ULONG(c[1] >> 4) << 12;
            const ULONG ul = ulSubpicRead(ps, SPR_COLORS);
            vSubpicWrite(ps, SPR_COLORS, c[0] == SPU_SET_COLOR ? (ul & 0xFFFF) | ulNibbles << 16 : (ul & 0xFFFF0000) | ulNibbles);
            break;
        }
        case SPU_SET_DAREA:
            // Two 12-bit values are packed in three bytes and cut to ten bits: 00 02 CF gives sx 0
            // and ex 719.
            ps->sx = (ULONG(c[1]) << 4 | c[2] >> 4) & 0x3FF;
            ps->ex = (ULONG(c[2]) << 8 | c[3]) & 0x3FF;
            ps->sy = (ULONG(c[4]) << 4 | c[5] >> 4) & 0x3FF;
            ps->ey = (ULONG(c[5]) << 8 | c[6]) & 0x3FF;
            // An odd first line shortens the area by one line, so 101 to 480 becomes 101 to 479;
            // the test on ey keeps 0 from wrapping.
            if ((ps->sy & 1) && ps->ey) --ps->ey;
            vSubpicWrite(ps, SPR_FORMAT, SPR_LINE_FORMAT);
            vSubpicWrite(ps, SPR_VSTEP, ps->ulVStep);
            vSubpicAreaStart(ps);
            vSubpicWrite(ps, SPR_AREA_END, (ps->ey & 0x3FF) << 16 | (ps->ex & 0x3FF));
            vSubpicLineAddresses(ps, FALSE);
            vSubpicWrite(ps, SPR_CONTROL, ulSubpicRead(ps, SPR_CONTROL) & ~0x100u);
            vSubpicWrite(ps, SPR_VOFFSET, ps->ulVOffset);
            vSubpicWrite(ps, SPR_HSTEP, ps->ulHStep);
            vSubpicWrite(ps, SPR_HOFFSET, ps->ulHOffset);
            bArea = TRUE;
            break;
        case SPU_SET_DSPXA:
            vSubpicLineAddresses(ps, FALSE);
            bArea = TRUE;
            break;
        case SPU_CHG_COLCON: vSubpicLineAddresses(ps, FALSE); break;
        default: break;
        }
        i += 1 + cjParams;
    }
    return bArea;
}

VOID vLoadSpuPaletteDxva(const SUBPICSTATE* ps, const ULONG* pulAyuv) {
    for (ULONG i = 0; i < 16; ++i) {
        // The index must be written before each data word; the top byte of the AYUV value is
        // dropped.
        vSubpicWrite(ps, SPR_PAL_INDEX, i);
        vSubpicWrite(ps, SPR_PAL_DATA, pulAyuv[i] & 0xFFFFFF);
    }
}

VOID vSetSpuHighlightDxva(SUBPICSTATE* ps, WORD wActive, WORD wIndices, WORD wAlphas, const RECTL& rcl) {
    ps->ulHighlightTop = static_cast<ULONG>(rcl.top);
    // The rectangle's bottom is exclusive, while ulAreaStart compares with an inclusive last line:
    // a bottom of 430 is kept as 429.
    ps->ulHighlightBottom = static_cast<ULONG>(rcl.bottom - 1);
    vSubpicWrite(ps, SPR_HL_COLORS, ULONG(wIndices) << 16 | wAlphas);
    vSubpicWrite(ps, SPR_HL_START, static_cast<ULONG>(rcl.top) << 16 | (static_cast<ULONG>(rcl.left) & 0xFFFF));
    vSubpicWrite(ps, SPR_HL_END, static_cast<ULONG>(rcl.bottom) << 16 | (static_cast<ULONG>(rcl.right - 1) & 0xFFFF));
    vSubpicAreaStart(ps);
    vSubpicHighlight(ps, wActive == 1);
}
