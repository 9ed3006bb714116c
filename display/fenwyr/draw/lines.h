// Cosmetic lines: the runs of pixels (strips) a segment is cut into, the style walked along them,
// and the routines that send strips to the engine as rectangles or 45-degree line commands.
#pragma once

#include "fenwyr/draw/blt.h"

// Line flags of one segment.
constexpr ULONG FL_FLIP_DIAGONAL = 0x2;
constexpr ULONG FL_FLIP_XY = 0x5;  // x and y exchanged: the line is y-major
constexpr ULONG FL_FLIP_V = 0x8;
constexpr ULONG FL_FLIP_SLOPE_ONE = 0x10;
constexpr ULONG FL_SIMPLE_CLIP = 0x20;
constexpr ULONG FL_COMPLEX_CLIP = 0x40;
constexpr ULONG FL_ROUND_80 = 0x80;
constexpr ULONG FL_ROUND_8000 = 0x8000;
constexpr ULONG FL_FLIP_H = 0x200;
constexpr ULONG FL_STYLED = 0x400;
constexpr ULONG FL_STRIP_MASK = 0x3;

constexpr ULONG kStripBatch = 100;
constexpr ULONG kMaxStyle = 16;

struct STRIPREC {
    ULONG cStrips;
    ULONG flFlips;
    LONG x, y;
    LONG alStrips[kStripBatch];
};

struct STYLESTATE {
    LONG* plFirst;
    LONG* plLast;
    LONG* plCurrent;
    LONG lRemaining;  // of the current entry
    LONG lPeriod;     // the entries' sum, in pixels
    LONG lTwicePeriod;
    LONG lPosition;
    LONG lClipPosition;
    LONG* plReversed;
    LONG* plInOrder;
    ULONG ulMask;  // 0 a dash, all ones a gap
    LONG lDensity;  // pixels per style unit
    ULONG cEntries;
    ULONG ulStartMask;
    LONG alInOrder[kMaxStyle];
    LONG alReversed[kMaxStyle];
};

typedef VOID (*PFNSTRIP)(PDEV*, STRIPREC*, ULONG ulRop, STYLESTATE*);

VOID vStripsHorizontal(PDEV*, STRIPREC*, ULONG, STYLESTATE*);
VOID vStripsVertical(PDEV*, STRIPREC*, ULONG, STYLESTATE*);
VOID vStripsDiagHorizontal(PDEV*, STRIPREC*, ULONG, STYLESTATE*);
VOID vStripsDiagVertical(PDEV*, STRIPREC*, ULONG, STYLESTATE*);
VOID vStyledStripsHorizontal(PDEV*, STRIPREC*, ULONG, STYLESTATE*);
VOID vStyledStripsVertical(PDEV*, STRIPREC*, ULONG, STYLESTATE*);

inline BOOL bRopNeedsColor(ULONG ulRop) { return ulRop != 0x00 && ulRop != 0x55 && ulRop != 0xFF; }

// Opens a line packet on the text target: the command (with 0x1400 and the target's pair on the first
// packet of a call to another surface, 0x1000 after, or the pair always with `bAlwaysPair`), the
// colour when bit 15 asks for it, and room for `cMore` dwords.
BOOL bLineHeader(PDEV* ppdev, FIFOPACKET* pkt, ULONG ulCmd, ULONG cMore, BOOL bAlwaysPair = FALSE);
VOID vIntegerLine(PDEV* ppdev, LONG x0, LONG y0, LONG x1, LONG y1, ULONG ulRop);
// Strokes from `ptfxFirst` through `cptfx` further points; `pcl` carries the visible runs of a line
// under a complex clip, `prclClip` the four transformed rectangles of a single clip rectangle.
BOOL bStrokeLines(PDEV* ppdev, POINTFIX ptfxFirst, const POINTFIX* pptfxBuf, const CLIPLINE* pcl, ULONG cptfx,
                  STYLESTATE* pls, const RECTL* prclClip, const PFNSTRIP* apfn, ULONG flStart, ULONG ulRop);
