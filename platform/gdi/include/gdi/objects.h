// Engine objects handed to a display driver's drawing entry points, with the engine calls that
// enumerate or realise them.
#pragma once

#include "gdi/types.h"

// ---- surfaces
#define BMF_1BPP 1
#define BMF_4BPP 2
#define BMF_8BPP 3
#define BMF_16BPP 4
#define BMF_24BPP 5
#define BMF_32BPP 6
#define BMF_4RLE 7
#define BMF_8RLE 8
#define BMF_JPEG 9
#define BMF_PNG 10

#define BMF_TOPDOWN 0x0001
#define BMF_NOZEROINIT 0x0002
#define BMF_DONTCACHE 0x0004
#define BMF_USERMEM 0x0008
#define BMF_KMSECTION 0x0010
#define BMF_NOTSYSMEM 0x0020
#define BMF_WINDOW_BLT 0x0040

// An STYPE_BITMAP surface has pixels reachable through pvScan0. The other two types are managed by
// the device and may have no address there, so iType has to be checked before touching bits.
#define STYPE_BITMAP 0
#define STYPE_DEVICE 1
#define STYPE_DEVBITMAP 3

#define MS_NOTSYSTEMMEMORY 0x0001
#define MS_SHAREDACCESS 0x0002

typedef struct _SURFOBJ {
    DHSURF dhsurf;
    HSURF hsurf;
    DHPDEV dhpdev;
    HDEV hdev;
    SIZEL sizlBitmap;
    ULONG cjBits;
    PVOID pvBits;
    // Address of row 0, the top row; row y is at pvScan0 + y * lDelta. In a bottom-up 10 by 5
    // bitmap at 24 bpp, rows take 30 bytes padded to 32, lDelta is -32, pvScan0 is pvBits + 128
    // and row 4 lands on pvBits.
    PVOID pvScan0;
    LONG lDelta;
    ULONG iUniq;
    ULONG iBitmapFormat;
    USHORT iType;
    USHORT fjBitmap;
} SURFOBJ, *PSURFOBJ;
static_assert(sizeof(SURFOBJ) == 52 && offsetof(SURFOBJ, pvScan0) == 32 && offsetof(SURFOBJ, iType) == 48);

// ---- clipping
#define DC_TRIVIAL 0
// DC_TRIVIAL means no clipping is needed, DC_RECT that rclBounds is the whole clip, and DC_COMPLEX
// that the rectangles must be fetched with CLIPOBJ_cEnumStart and CLIPOBJ_bEnum. A null CLIPOBJ
// pointer counts as trivial.
#define DC_RECT 1
#define DC_COMPLEX 3

#define FC_RECT 1
#define FC_RECT4 2
#define FC_COMPLEX 3

#define TC_RECTANGLES 4
#define TC_PATHOBJ 2

#define OC_BANK_CLIP 1

#define CT_RECTANGLES 0L

// Bit 0 means leftwards and bit 1 upwards. The order matters when source and target overlap on one
// surface: a copy moved right and down needs CD_LEFTUP so that pixels are read before they are
// overwritten.
#define CD_RIGHTDOWN 0
#define CD_LEFTDOWN 1
#define CD_RIGHTUP 2
#define CD_LEFTUP 3
#define CD_ANY 4

typedef struct _CLIPOBJ {
    ULONG iUniq;
    RECTL rclBounds;
    BYTE iDComplexity;
    BYTE iFComplexity;
    BYTE iMode;
    BYTE fjOptions;
} CLIPOBJ, *PCLIPOBJ;
static_assert(sizeof(CLIPOBJ) == 24);

// Buffer of CLIPOBJ_bEnum: a count, then as many rectangles as the caller's byte size holds.
typedef struct _ENUMRECTS {
    // The declared array has one entry, so larger buffers are sized by hand: 10 rectangles need 4
    // + 10 * 16 = 164 bytes, passed as cj.
    ULONG c;
    RECTL arcl[1];
} ENUMRECTS;
static_assert(sizeof(ENUMRECTS) == 20);

// ---- brushes
#define RB_DITHERCOLOR 0x80000000L
#define BR_DEVICE_ICM 0x01
#define BR_HOST_ICM 0x02
#define BR_CMYKCOLOR 0x04
#define BR_ORIGCOLOR 0x08

#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5
#define HS_DDI_MAX 6

typedef struct _BRUSHOBJ {
    ULONG iSolidColor;  // 0xFFFFFFFF for a pattern brush
    PVOID pvRbrush;
    FLONG flColorType;
} BRUSHOBJ, *PBRUSHOBJ;
static_assert(sizeof(BRUSHOBJ) == 12);

// ---- colour translation and palettes
#define XO_TRIVIAL 0x00000001
#define XO_TABLE 0x00000002
#define XO_TO_MONO 0x00000004
#define XO_FROM_CMYK 0x00000008
#define XO_DEVICE 0x00000010
#define XO_HOST 0x00000020

#define XO_SRCPALETTE 1
#define XO_DESTPALETTE 2
#define XO_DESTDCPALETTE 3
#define XO_SRCBITFIELDS 4
#define XO_DESTBITFIELDS 5

#define PAL_INDEXED 0x00000001
#define PAL_BITFIELDS 0x00000002
#define PAL_RGB 0x00000004
#define PAL_BGR 0x00000008
#define PAL_CMYK 0x00000010

typedef struct _XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    USHORT iSrcType;
    USHORT iDstType;
    ULONG cEntries;
    ULONG* pulXlate;
} XLATEOBJ, *PXLATEOBJ;
static_assert(sizeof(XLATEOBJ) == 20);

typedef struct _PALOBJ {
    ULONG ulReserved;
} PALOBJ, *PPALOBJ;

typedef struct _XFORMOBJ {
    ULONG ulReserved;
} XFORMOBJ, *PXFORMOBJ;

// ---- paths and lines
#define PO_BEZIERS 0x00000001
#define PO_ELLIPSE 0x00000002
#define PO_ALL_INTEGERS 0x00000004
#define PO_ENUM_AS_INTEGERS 0x00000008

#define PD_BEGINSUBPATH 0x00000001
#define PD_ENDSUBPATH 0x00000002
#define PD_RESETSTYLE 0x00000004
#define PD_CLOSEFIGURE 0x00000008
#define PD_BEZIERS 0x00000010
#define PD_ALL (PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_RESETSTYLE | PD_CLOSEFIGURE | PD_BEZIERS)

#define FP_ALTERNATEMODE 1L
#define FP_WINDINGMODE 2L

typedef struct _PATHOBJ {
    FLONG fl;
    ULONG cCurves;
} PATHOBJ, *PPATHOBJ;

// Coordinates are 28.4 fixed point, so 1.5 pixels is 24. With PD_BEZIERS the points come in
// threes, and a curve starts at the last point before it, which can lie in the previous record, so
// the driver must remember that point between PATHOBJ_bEnum calls.
typedef struct _PATHDATA {
    FLONG flags;
    ULONG count;
    POINTFIX* pptfx;
} PATHDATA, *PPATHDATA;
static_assert(sizeof(PATHDATA) == 12);

// Both ends are included: iStart 3 and iStop 5 cover three pixels.
typedef struct _RUN {
    LONG iStart;
    LONG iStop;
} RUN, *PRUN;

// One line of a path cut by the clip region: the pixels of each run are counted from ptfxA.
typedef struct _CLIPLINE {
    POINTFIX ptfxA;
    POINTFIX ptfxB;
    LONG lStyleState;
    ULONG c;
    RUN arun[1];
} CLIPLINE, *PCLIPLINE;
static_assert(sizeof(CLIPLINE) == 32 && offsetof(CLIPLINE, arun) == 24);

#define LA_GEOMETRIC 0x00000001
#define LA_ALTERNATE 0x00000002
#define LA_STARTGAP 0x00000004
#define LA_STYLED 0x00000008

#define JOIN_ROUND 0L
#define JOIN_BEVEL 1L
#define JOIN_MITER 2L
#define ENDCAP_ROUND 0L
#define ENDCAP_SQUARE 1L
#define ENDCAP_BUTT 2L

// LA_GEOMETRIC decides how the FLOAT_LONG unions are read: as floats for geometric lines, as
// integers for cosmetic ones. pstyle holds cstyle lengths and is null for a solid line.
typedef struct _LINEATTRS {
    FLONG fl;
    ULONG iJoin;
    ULONG iEndCap;
    FLOAT_LONG elWidth;
    FLOATL eMiterLimit;
    ULONG cstyle;
    PFLOAT_LONG pstyle;
    FLOAT_LONG elStyleState;
} LINEATTRS, *PLINEATTRS;
static_assert(sizeof(LINEATTRS) == 32);

// ---- text
#define SO_FLAG_DEFAULT_PLACEMENT 0x00000001
#define SO_HORIZONTAL 0x00000002
#define SO_VERTICAL 0x00000004
#define SO_REVERSED 0x00000008
#define SO_ZERO_BEARINGS 0x00000010
#define SO_CHAR_INC_EQUAL_BM_BASE 0x00000020
#define SO_MAXEXT_EQUAL_BM_SIDE 0x00000040
#define SO_DO_NOT_SUBSTITUTE_DEVICE_FONT 0x00000080
#define SO_GLYPHINDEX_TEXTOUT 0x00000100
#define SO_ESC_NOT_ORIENT 0x00000200
#define SO_DXDY 0x00000400
#define SO_CHARACTER_EXTRA 0x00000800
#define SO_BREAK_EXTRA 0x00001000

// These are flFontType bits. With FO_GRAY16 the glyph images hold 16 grey levels at 4 bits per
// pixel, so code that reads GLYPHBITS as 1 bpp must test for it first.
#define FO_TYPE_RASTER 0x00000001
#define FO_TYPE_DEVICE 0x00000002
#define FO_TYPE_TRUETYPE 0x00000004
#define FO_TYPE_OPENTYPE 0x00000008
#define FO_SIM_BOLD 0x00002000
#define FO_SIM_ITALIC 0x00004000
#define FO_EM_HEIGHT 0x00008000
#define FO_GRAY16 0x00010000
#define FO_NOGRAY16 0x00020000
#define FO_NOHINTS 0x00040000
#define FO_NO_CHOICE 0x00080000

// One glyph image: a 1 bpp bitmap whose rows are padded to whole bytes.
typedef struct _GLYPHBITS {
    // Offset from the glyph's position to the image's top-left pixel: a ptl of (10,20) with an
    // origin of (1,-12) puts it at (11,8).
    POINTL ptlOrigin;
    SIZEL sizlBitmap;
    // At 1 bpp a row takes (cx + 7) / 8 bytes, with no padding to 4: a 10 by 12 glyph uses 2 * 12
    // = 24 bytes.
    BYTE aj[1];
} GLYPHBITS, *PGLYPHBITS;
static_assert(offsetof(GLYPHBITS, aj) == 16);

typedef union _GLYPHDEF {
    GLYPHBITS* pgb;
    PATHOBJ* ppo;
} GLYPHDEF, *PGLYPHDEF;

typedef struct _GLYPHPOS {
    HGLYPH hg;
    GLYPHDEF* pgdf;
    POINTL ptl;
} GLYPHPOS, *PGLYPHPOS;
static_assert(sizeof(GLYPHPOS) == 16);

typedef struct _STROBJ {
    ULONG cGlyphs;
    FLONG flAccel;
    // When nonzero, glyphs follow the first one at this fixed step in pixels; 0 means that each
    // glyph's own ptl must be used.
    ULONG ulCharInc;
    RECTL rclBkGround;
    GLYPHPOS* pgp;  // all glyphs at once, or NULL: then STROBJ_bEnum hands them out in batches
    LPWSTR pwszOrg;
} STROBJ, *PSTROBJ;
static_assert(sizeof(STROBJ) == 36);

typedef struct _FONTOBJ {
    ULONG iUniq;
    ULONG iFace;
    ULONG cxMax;
    FLONG flFontType;
    ULONG_PTR iTType;
    ULONG_PTR iFile;
    SIZE sizLogResPpi;
    ULONG ulStyleSize;
    // Belongs to the driver, for example for cached glyph data; DrvDestroyFont is the point to
    // release it.
    PVOID pvConsumer;
    PVOID pvProducer;
} FONTOBJ, *PFONTOBJ;
static_assert(sizeof(FONTOBJ) == 44);

// ---- windows tracked for the driver
#define WO_RGN_CLIENT_DELTA 0x00000001
#define WO_RGN_CLIENT 0x00000002
#define WO_RGN_SURFACE_DELTA 0x00000004
#define WO_RGN_SURFACE 0x00000008
#define WO_RGN_UPDATE_ALL 0x00000010
#define WO_RGN_WINDOW 0x00000020
#define WO_DRAW_NOTIFY 0x00000040
#define WO_SPRITE_NOTIFY 0x00000080
#define WO_RGN_DESKTOP_COORD 0x00000100

#define WOC_RGN_CLIENT_DELTA 0x00000001
#define WOC_RGN_CLIENT 0x00000002
#define WOC_RGN_SURFACE_DELTA 0x00000004
#define WOC_RGN_SURFACE 0x00000008
#define WOC_CHANGED 0x00000010
#define WOC_DELETE 0x00000020
#define WOC_DRAWN 0x00000040
#define WOC_SPRITE_OVERLAP 0x00000080
#define WOC_SPRITE_NO_OVERLAP 0x00000100

typedef struct _WNDOBJ {
    CLIPOBJ coClient;
    PVOID pvConsumer;
    RECTL rclClient;
    SURFOBJ* psoOwner;
} WNDOBJ, *PWNDOBJ;
static_assert(sizeof(WNDOBJ) == 48);

typedef VOID(CALLBACK WNDOBJCHANGEPROC)(WNDOBJ* pwo, FLONG fl);
typedef WNDOBJCHANGEPROC* PWNDOBJCHANGEPROC;

// ---- blending and gradients
#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01

// With AC_SRC_ALPHA the source colours must already be multiplied by their alpha.
// SourceConstantAlpha scales the whole source: without per-pixel alpha, 128 turns source 200 over
// target 100 into (200 * 128 + 100 * 127) / 255, about 150.
typedef struct _BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;

typedef struct _BLENDOBJ {
    BLENDFUNCTION BlendFunction;
} BLENDOBJ, *PBLENDOBJ;
static_assert(sizeof(BLENDOBJ) == 4);

typedef struct _TRIVERTEX {
    LONG x;
    LONG y;
    // Channels use 16 bits with the 8-bit value in the high byte, so 0x80 becomes 0x8000.
    COLOR16 Red;
    COLOR16 Green;
    COLOR16 Blue;
    COLOR16 Alpha;
} TRIVERTEX, *PTRIVERTEX;
static_assert(sizeof(TRIVERTEX) == 16);

typedef struct _GRADIENT_TRIANGLE {
    ULONG Vertex1;
    ULONG Vertex2;
    ULONG Vertex3;
} GRADIENT_TRIANGLE, *PGRADIENT_TRIANGLE;

typedef struct _GRADIENT_RECT {
    ULONG UpperLeft;
    ULONG LowerRight;
} GRADIENT_RECT, *PGRADIENT_RECT;

#define GRADIENT_FILL_RECT_H 0x00000000
#define GRADIENT_FILL_RECT_V 0x00000001
#define GRADIENT_FILL_TRIANGLE 0x00000002
#define GRADIENT_FILL_OP_FLAG 0x000000ff

typedef struct _COLORADJUSTMENT {
    WORD caSize;
    WORD caFlags;
    WORD caIlluminantIndex;
    WORD caRedGamma;
    WORD caGreenGamma;
    WORD caBlueGamma;
    WORD caReferenceBlack;
    WORD caReferenceWhite;
    SHORT caContrast;
    SHORT caBrightness;
    SHORT caColorfulness;
    SHORT caRedGreenTint;
} COLORADJUSTMENT, *PCOLORADJUSTMENT;
static_assert(sizeof(COLORADJUSTMENT) == 24);

// Stretching modes.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

// Two-operand mixes (foreground in bits 0-7, background in bits 8-15 of a MIX).
#define R2_BLACK 1
// Each value minus 1 is a truth table: bit 3 is the result for pen 1 and target 1, bit 2 for pen 1
// and target 0, bit 1 for pen 0 and target 1, bit 0 for both 0. R2_XORPEN gives 6, binary 0110. A
// MIX of 0x0B0D copies the foreground and leaves the background untouched.
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

extern "C" {
// Must come before CLIPOBJ_bEnum. The result is the rectangle count, or 0xFFFFFFFF when that
// exceeds cLimit.
ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit);
// TRUE means more rectangles remain, but a call that returns FALSE may still have filled the
// buffer. Callers handle the buffer before testing the result, and allow for a count of 0.
BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul);

// For use inside DrvRealizeBrush; the memory belongs to the engine, which frees it with the brush,
// so the driver must not.
PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
// Returns the stored realisation or has DrvRealizeBrush make one; null means failure, and the
// drawing call cannot go on with that brush.
PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
ULONG APIENTRY BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo);

ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
ULONG* APIENTRY XLATEOBJ_piVector(XLATEOBJ* pxlo);
ULONG APIENTRY XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal);

ULONG APIENTRY PALOBJ_cGetColors(PALOBJ* ppalo, ULONG iStart, ULONG cColors, ULONG* pulColors);

VOID APIENTRY PATHOBJ_vEnumStart(PATHOBJ* ppo);
BOOL APIENTRY PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
VOID APIENTRY PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx);
VOID APIENTRY PATHOBJ_vEnumStartClipLines(PATHOBJ* ppo, CLIPOBJ* pco, SURFOBJ* pso, LINEATTRS* pla);
BOOL APIENTRY PATHOBJ_bEnumClipLines(PATHOBJ* ppo, ULONG cb, CLIPLINE* pcl);

VOID APIENTRY STROBJ_vEnumStart(STROBJ* pstro);
BOOL APIENTRY STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos);

WNDOBJ* APIENTRY EngCreateWnd(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl, int iPixelFormat);
VOID APIENTRY EngDeleteWnd(WNDOBJ* pwo);
ULONG APIENTRY WNDOBJ_cEnumStart(WNDOBJ* pwo, ULONG iType, ULONG iDirection, ULONG cLimit);
BOOL APIENTRY WNDOBJ_bEnum(WNDOBJ* pwo, ULONG cj, ULONG* pul);
VOID APIENTRY WNDOBJ_vSetConsumer(WNDOBJ* pwo, PVOID pvConsumer);
// Sprites over a window are taken down before a driver draws into it behind the engine's back.
#define ECS_TEARDOWN 0x00000001
// Counterpart of ECS_TEARDOWN: once the driver has finished drawing, a second call with this bit
// puts the sprites back.
#define ECS_REDRAW 0x00000002
BOOL APIENTRY EngControlSprites(WNDOBJ* pwo, FLONG fl);
}
