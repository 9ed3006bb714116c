// The 2D packets of DirectDraw's copies.
#include "cordix/ddraw/blt.h"

// The class sits in bits 8 to 11 of the colour word, where ulColorClassWriteMask looks for it.
// Two-byte pixels split by datatype: 4 gives 0x400, the others 0x300. Sizes other than 1, 2 and 4
// give 0.
ULONG ulColorClassOfCH(const CH* pch) {
    switch (pch->cjPixel) {
    case 1: return 0x200;
    case 2: return pch->ulDatatype == 4 ? 0x400 : 0x300;
    case 4: return 0x600;
    default: return 0;
    }
}

// Class 0x300 leaves the top bit of each 16-bit pixel unwritten and class 0x600 the top byte of
// each 32-bit one. An unlisted class, 0 included, masks nothing.
ULONG ulColorClassWriteMask(ULONG ulColor) {
    switch (ulColor & 0xF00) {
    case 0x200: return 0xFF;
    case 0x300: return 0x7FFF;
    case 0x400: return 0xFFFF;
    case 0x600: return 0xFFFFFF;
    default: return 0xFFFFFFFF;
    }
}

// The value for both keys is not the OR of the two single ones, which would be 0x01000504, so it
// needs its own case.
ULONG ulKeyCompare(ULONG fl) {
    switch (fl & (BLT_SRC_KEY | BLT_DST_KEY)) {
    case BLT_SRC_KEY | BLT_DST_KEY: return 0x02000504;
    case BLT_SRC_KEY: return 0x01000004;
    case BLT_DST_KEY: return 0x00000500;
    default: return 0;
    }
}

// Writes 15 dwords and returns the address after them; the caller must have reserved the room. The
// end corners are packed with y in the high half, but the starts and the size with x or cx there.
ULONG* pBuildBitBltPacket(ULONG ulSrcPitchOffset, LONG xSrc, LONG ySrc, ULONG ulDstPitchOffset, LONG xDst, LONG yDst,
                          LONG cx, LONG cy, ULONG ulColor, ULONG fl, ULONG ulSrcKey, ULONG ulDstKey, ULONG* p) {
    *p++ = 0x00000573;
    *p++ = ulColorClassWriteMask(ulColor);
    *p++ = 0xC00B9C00;
    *p++ = ulColor | 0x52CC00FF;
    *p++ = ulSrcPitchOffset;
    *p++ = ulDstPitchOffset;
    *p++ = static_cast<ULONG>(ySrc + cy) << 16 | static_cast<ULONG>(xSrc + cx);
    *p++ = 0;
    *p++ = static_cast<ULONG>(yDst + cy) << 16 | static_cast<ULONG>(xDst + cx);
    *p++ = ulKeyCompare(fl);
    *p++ = ulSrcKey;
    *p++ = ulDstKey;
    *p++ = static_cast<ULONG>(xSrc) << 16 | static_cast<ULONG>(ySrc);
    *p++ = static_cast<ULONG>(xDst) << 16 | static_cast<ULONG>(yDst);
    *p++ = static_cast<ULONG>(cx) << 16 | static_cast<ULONG>(cy);
    return p;
}

// The same copy as single register writes, taking plain addresses and pitches. It writes 29 dwords
// against the packet's 15, so a caller that may land here must reserve for 29.
ULONG* pBuildRegBlt(ULONG ulSrc, ULONG lSrcPitch, LONG xSrc, LONG ySrc, ULONG ulDst, ULONG lDstPitch, LONG xDst, LONG yDst,
                    LONG cx, LONG cy, ULONG ulColor, ULONG fl, ULONG ulSrcKey, ULONG ulDstKey, ULONG* p) {
    // The direction keeps an overlapping copy from overwriting source pixels before they are read.
    // With xSrc 10, xDst 14 and cx 8 the copy runs right to left, starting at xs 17 and xd 21.
    const BOOL bRight = xDst < xSrc, bDown = yDst < ySrc;
    // Along an axis that runs backwards both starts move to the last pixel.
    const LONG xs = bRight ? xSrc : xSrc + cx - 1, xd = bRight ? xDst : xDst + cx - 1;
    const LONG ys = bDown ? ySrc : ySrc + cy - 1, yd = bDown ? yDst : yDst + cy - 1;
    *p++ = 0x51B, *p++ = ulColor | 0x52CC00FF;
    *p++ = 0x00010501, *p++ = ulDst, *p++ = lDstPitch;
    *p++ = 0x0001056B, *p++ = ulSrc, *p++ = lSrcPitch;
    *p++ = 0x00010574, *p++ = 0, *p++ = 0;
    *p++ = 0x000005B4, *p++ = (bRight ? 0x80000000u : 0) | (bDown ? 0x8000u : 0);
    *p++ = 0x000205BB, *p++ = 0;
    *p++ = static_cast<ULONG>(yDst + cy) << 16 | static_cast<ULONG>(xDst + cx);
    *p++ = static_cast<ULONG>(ySrc + cy) << 16 | static_cast<ULONG>(xSrc + cx);
    *p++ = 0x000105C0, *p++ = ((fl & BLT_DST_MACRO) ? 1u : 0) | ((fl & BLT_DST_MICRO) ? 2u : 0), *p++ = (fl & BLT_SRC_MACRO) ? 1u : 0;
    *p++ = 0x00030570, *p++ = ulKeyCompare(fl), *p++ = ulSrcKey, *p++ = ulDstKey, *p++ = ulColorClassWriteMask(ulColor);
    *p++ = 0x00020564;
    *p++ = static_cast<ULONG>(xs) << 16 | static_cast<ULONG>(ys);
    *p++ = static_cast<ULONG>(xd) << 16 | static_cast<ULONG>(yd);
    *p++ = static_cast<ULONG>(cx) << 16 | static_cast<ULONG>(cy);
    return p;
}

// The height comes from cy and the width from d; s gives only its top left corner, so nothing is
// stretched.
ULONG* pBuild2DCopy(const CH* pchS, const CH* pchD, const RECTL& s, const RECTL& d, LONG cy, ULONG ulColor, ULONG fl,
                    ULONG ulSrcKey, ULONG ulDstKey, ULONG lNarrow, ULONG* p) {
    const LONG cx = d.right - d.left;
    // A pitch-offset word holds the address in 1 KB units: a small mip level may start between them.
    if (pchS->lPitch < lNarrow || pchD->lPitch < lNarrow || ((pchS->ulChipAddress | pchD->ulChipAddress) & 0x3FF))
        return pBuildRegBlt(pchS->ulChipAddress, pchS->lPitch, s.left, s.top, pchD->ulChipAddress, pchD->lPitch, d.left, d.top,
                            cx, cy, ulColor, fl, ulSrcKey, ulDstKey, p);
    return pBuildBitBltPacket(pchS->ulPitchOffset, s.left, s.top, pchD->ulPitchOffset, d.left, d.top, cx, cy, ulColor, fl,
                              ulSrcKey, ulDstKey, p);
}
