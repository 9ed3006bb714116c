// What the drawing files share: the destination and source state of an operation, brushes, the
// register workers and the clip walk.
#pragma once

#include "lomvex/core/pdev.h"

#define RB_MONO 2
#define RB_COLOR 4
#define RB_DITHER 8

// A realised brush: the header, then the pattern inline.
struct RBRUSH {
    ULONG fl;
    ULONG ulTag;
    ULONG ulFore;
    ULONG ulBack;
    BYTE* pjPattern;   // mono: 8 row bytes; colour: 8 x 8 pixels in the screen format
    BYTE* pjExpanded;  // colour: the same pattern 16 pixels wide
    BYTE ajData[1];
};
constexpr ULONG kRBrushHeader = 24;

struct BRUSHINFO {
    ULONG ulSolid;     // the colour of a solid brush
    RBRUSH* prb;       // a realised brush, or NULL for a solid one
    POINTL ptlOrigin;
};

// How an operation's source reaches the engine.
enum SOURCEKIND { SRC_NONE, SRC_SCREEN, SRC_SYSTEM, SRC_1BPP, SRC_4BPP, SRC_8BPP };

struct BLTJOB {
    ULONG rop;
    SOURCEKIND kind;
    const BRUSHINFO* pbi;  // NULL: no pattern
    XLATEOBJ* pxlo;
    const BYTE* pjSrc;     // system sources: the bitmap's first row; screen sources: unused
    LONG lSrcDelta;
};

inline ULONG ulRopUsesSource(ULONG rop) { return ((rop >> 2) ^ rop) & 0x33; }
inline ULONG ulRopUsesPattern(ULONG rop) { return ((rop >> 4) ^ rop) & 0x0F; }

// Surfaces the 2D engine draws on: device surfaces whose pixels are in video memory.
OH* pohInVideo(SURFOBJ* pso);
VOID vSetDstState(PDEV* ppdev, SURFOBJ* psoDst);

// Drawing workers: one rectangle each.
VOID vBitBlt_NoPat(PDEV* ppdev, const RECTL* prcl, ULONG rop);
VOID vBitBlt_PatSolid(PDEV* ppdev, const RECTL* prcl, ULONG rop, ULONG ulColor);
VOID vBitBlt_PatMono(PDEV* ppdev, const RECTL* prcl, ULONG rop, const BRUSHINFO* pbi);
VOID vBitBlt_PatColor(PDEV* ppdev, const RECTL* prcl, ULONG rop, const BRUSHINFO* pbi);
VOID vBitBlt_Src(PDEV* ppdev, const RECTL* prcl, const POINTL* pptlSrc, const BLTJOB& job);
// Pattern-only operations through their worker.
VOID vBitBlt_Pattern(PDEV* ppdev, const RECTL* prcl, ULONG rop, const BRUSHINFO* pbi);

VOID vLoadMonoPattern(PDEV* ppdev, BYTE* pjReg, const BRUSHINFO* pbi);
VOID vLoadColorPattern(PDEV* ppdev, const BRUSHINFO* pbi);
VOID vExpandPattern(PDEV* ppdev, RBRUSH* prb);
// The realised brush of a pattern brush, realising it when needed; NULL when it cannot be.
RBRUSH* prbGetBrush(BRUSHOBJ* pbo);
// The pattern-setup part of a fill command (0, CMD_MONO_PATTERN or CMD_COLOR_PATTERN), loading its registers.
ULONG ulSetupPattern(PDEV* ppdev, ULONG rop, const BRUSHINFO* pbi);
