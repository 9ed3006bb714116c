// The 2D packets of DirectDraw's copies.
#include "cordix/ddraw/blt.h"

ULONG ulColorClassOfCH(const CH* pch) {
    switch (pch->cjPixel) {
    case 1: return 0x200;
    case 2: return pch->ulDatatype == 4 ? 0x400 : 0x300;
    case 4: return 0x600;
    default: return 0;
    }
}

ULONG ulColorClassWriteMask(ULONG ulColor) {
    switch (ulColor & 0xF00) {
    case 0x200: return 0xFF;
    case 0x300: return 0x7FFF;
    case 0x400: return 0xFFFF;
    case 0x600: return 0xFFFFFF;
    default: return 0xFFFFFFFF;
    }
}

ULONG ulKeyCompare(ULONG fl) {
    switch (fl & (BLT_SRC_KEY | BLT_DST_KEY)) {
    case BLT_SRC_KEY | BLT_DST_KEY: return 0x02000504;
    case BLT_SRC_KEY: return 0x01000004;
    case BLT_DST_KEY: return 0x00000500;
    default: return 0;
    }
}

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
