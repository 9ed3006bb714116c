// Cosmetic lines: the path is cut into segments, each segment into strips of pixels along one axis or
// along the diagonal, and the strip routines send the strips to the chip.
#pragma once

#include "jorvak/core/pdev.h"

// Line flags.
#define FL_Y_MAJOR 0x1
#define FL_DIAGONAL 0x2
#define FL_FLIP_D 0x4
#define FL_FLIP_V 0x8
#define FL_FLIP_SLOPE_ONE 0x10
#define FL_SIMPLE_CLIP 0x20
#define FL_COMPLEX_CLIP 0x40
#define FL_X_ROUND_DOWN 0x80
#define FL_FLIP_H 0x200
#define FL_STYLED 0x400
#define FL_Y_ROUND_DOWN 0x8000
#define FL_STRIP_MASK 0x3

#define STRIP_MAX 100
#define STYLE_MAX_STEPS 16

struct STRIPRUN {
    ULONG cStrips;
    ULONG flStrips;
    LONG x, y;
    LONG alStrips[STRIP_MAX];
};

struct STYLESTATE {
    LONG* pStyleFirst;
    LONG* pStyleLast;
    LONG* pStyleCur;
    LONG cStyleLeft;
    LONG cStyleTotal;
    LONG cStyleTotal2;
    LONG iStyleNext;
    LONG iStyleClip;
    LONG* alStyleReverse;
    LONG* alStyleForward;
    ULONG flStyleMask;
    ULONG cStyleDensity;
    ULONG cStyleSteps;
    ULONG flStyleStartMask;
};

typedef VOID (*PFNSTRIP)(PDEV* ppdev, STRIPRUN* pstrip, ULONG rop, STYLESTATE* pls);

// Entries (styled ? 8 : 0) + (fl & 3).
extern const PFNSTRIP gapfnStrip[16];

BOOL bDrawLineRuns(PDEV* ppdev, const POINTFIX* pptfxFirst, const POINTFIX* pptfxBuf, const RUN* prun, ULONG cptfx,
                   STYLESTATE* pls, const RECTL* prclClip, const PFNSTRIP* apfnStrip, FLONG flStart, ULONG rop);
