// What the drawing entry points share: rectangles, the mix table, realised brushes, the hand-over
// of a call to the engine (the punt procedure), and the DMA copy and rectangle workers.
#pragma once

#include "cordix/core/pdev.h"
#include "sharedcore/rect.h"
#include "sharedcore/dither.h"

// flCaps bits that switch the acceleration of single entry points off.
#define CAPS_NO_ACCEL 0x1
#define CAPS_NO_FILLPATH 0x4
#define CAPS_NO_LINETO 0x8
#define CAPS_NO_PAINT 0x10
#define CAPS_NO_STRETCH 0x20
#define CAPS_NO_STROKE 0x40
#define CAPS_NO_TEXT 0x80
#define CAPS_NO_XLATE_BLT 0x100
#define CAPS_NO_TRANSPARENT 0x200
#define CAPS_NO_GRADIENT 0x400
#define CAPS_NO_ALPHA 0x800
#define CAPS_NO_CIRCLE 0x1000
#define CAPS_NO_GLYPH_CACHE 0x1000000

// Control-word bits of the drawing packets.
#define GMC_SRC_PITCH_OFFSET 0x1
#define GMC_DST_PITCH_OFFSET 0x2
#define GMC_BRUSH_NONE_BIT 0x20  // cleared: a solid brush
#define GMC_BRUSH_ORIGIN 0x80000000u

#define PM4_PAINT_MULTI 0xC0009A00u
#define PM4_BLIT_MULTI 0xC0009B00u
#define PM4_COUNT(n) (static_cast<ULONG>((n) - 2) << 16)

extern const BYTE gajMixToRop3[17];
// Mixes run from 1 to 16; entry 0 of the table stands for 16, so the low nibble indexes it.
inline ULONG ulMixToRop3(MIX mix) { return gajMixToRop3[mix & 0xF]; }

inline BOOL bRopUsesPattern(ULONG rop3) { return (((rop3 >> 4) ^ rop3) & 0xF) != 0; }
inline BOOL bRopUsesSource(ULONG rop3) { return (((rop3 >> 2) ^ rop3) & 0x33) != 0; }

// A packet word of two 16-bit coordinates.
inline ULONG ulHiLo(LONG hi, LONG lo) { return static_cast<ULONG>(hi) << 16 | (static_cast<ULONG>(lo) & 0xFFFF); }

// One buffer of CLIPOBJ_bEnum: the count and the rectangles; the count may say more than fit.
#define CLIP_BATCH_RECTS 50
struct ClipBatch {
    ULONG c;
    RECTL arcl[CLIP_BATCH_RECTS];
    ULONG cRects() const { return c < CLIP_BATCH_RECTS ? c : CLIP_BATCH_RECTS; }
};
static_assert(sizeof(ClipBatch) == 804);

// The family's clipping under this driver's names.
inline BOOL bIntersectRect(const RECTL* a, const RECTL* b, RECTL* out) { return bIntersect(a, b, out); }
inline LONG cIntersectRects(RECTL* prcl, const RECTL* prclClip, LONG c) { return cIntersect(prcl, prclClip, c); }

// The pixels a path's bounds touch: the area a portrait hand-over of a path un-rotates.
RECTL rclPathBounds(PATHOBJ* ppo);

// The realised form of an 8x8 brush that the fill paths copy into their packets.
typedef struct _RBRUSH {
    ULONG ulGmcMask;
    ULONG cx, cy;
    ULONG cdwPattern;
    LONG iFirst;
    ULONG ulColor0, ulColor1;
    ULONG aulPattern[1];  // cdwPattern dwords follow; reached through pjPattern
} RBRUSH;
static_assert(offsetof(RBRUSH, ulColor0) == 20 && offsetof(RBRUSH, aulPattern) == 28);
inline BYTE* pjPattern(RBRUSH* prb) { return reinterpret_cast<BYTE*>(prb) + offsetof(RBRUSH, aulPattern); }

// The brush words of a fill packet at p for the control word *pulControl; FALSE (nothing written)
// when a pattern brush cannot be realised.
BOOL bPutBrush(ULONG** pp, ULONG* pulControl, BRUSHOBJ* pbo, POINTL* pptlBrush);
// The control word (at p), the target's pitch-offset unless it is the screen, and the brush words
// of a fill with `rop3`; FALSE when the brush cannot be realised.
BOOL bPutFillWords(ULONG** pp, DSURF* pdsurf, ULONG rop3, BRUSHOBJ* pbo, POINTL* pptlBrush);
VOID vRealizeDitherBrush(PDEV* ppdev, RBRUSH* prb, ULONG rgb);

// The punt procedure: the surfaces of one call handed to the engine, pointed at video memory, with
// borrowed apertures and, on the portrait screen, the area un-rotated into a work buffer.
class Punt {
public:
    explicit Punt(PDEV* ppdev) : ppdev_(ppdev) {}
    ~Punt();
    // The engine surface for pso: its own, its system-memory copy, or a punt surface over its video
    // memory. prcl (may be NULL) is the area a portrait surface has un-rotated; bFetch copies it in.
    SURFOBJ* psoTarget(SURFOBJ* pso, RECTL* prcl, BOOL bFetch);
    SURFOBJ* psoSource(SURFOBJ* pso, SURFOBJ* psoTrg, RECTL* prcl);
    // FALSE when the portrait area lies outside the surface: nothing to draw.
    BOOL bVisible() const { return bVisible_; }

private:
    SURFOBJ* psoPrepare(SURFOBJ* pso, SURFOBJ* psoPunt, PVOID pvPortrait, RECTL* prcl, BOOL bFetch, BOOL bTarget);
    PDEV* ppdev_;
    ULONG cBorrowed_ = 0;
    BOOL bVisible_ = TRUE;
    DSURF* pdsurfRotated_ = nullptr;
    RECTL rclRotated_{};
    SURFOBJ* psoRotated_ = nullptr;
};

// Lines, stroked paths and small circles.
VOID vPM4Polyline(PDEV* ppdev, CH* pch, FLONG flFlags, ULONG cPoints, POINTFIX* pptfx, POINTFIX ptfxFigure,
                  POINTFIX ptfxCurrent, ULONG ulControl, const RECTL* prclClip, ULONG ulColor);
BOOL DrvCircle(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, LINEATTRS* pla,
               MIX mix, RECTFX* prcfx);
VOID vPM4DrawCircleMask(CH* pch, PDEV* ppdev, const RECTL* prclClip, ULONG ulColor, ULONG d, const RECTFX* prcfx,
                        const ULONG* pulMask);
// EngStrokePath for a stroke the chip does not draw, with `pszPunted` traced (ppdev NULL: the
// caller's surface as it came).
BOOL bStrokeToEngine(PDEV* ppdev, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                     POINTL* pptlBrushOrg, LINEATTRS* pla, MIX mix, PCSTR pszPunted);

// The DMA copy buffer and the rectangle workers.
BOOL bEnableBitBlt(PDEV* ppdev);
VOID vDisableBitBlt(PDEV* ppdev);
VOID vDMACopy(PDEV* ppdev, CH* pch, POINTL* pptlSrc, RECTL* prcl);
BOOL bDMACopyDone(PDEV* ppdev, ULONG dWriteIndex);
SURFOBJ* psoCreateWorkSurface(PDEV* ppdev, SIZEL sizl);
VOID vExpand8To32(BYTE*, const BYTE*, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, const ULONG*);
VOID vExpand565To8888(BYTE*, const BYTE*, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, const ULONG*);
BOOL bExpandMonoPointer(BYTE*, const BYTE*, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, const ULONG*);
