// Scalar types, handles and geometry of the graphics engine's display-driver interface.
#pragma once

#include "nt/types.h"

typedef ULONG FLONG;
typedef LONG FIX;  // 28.4 fixed point
typedef ULONG ROP4;
typedef ULONG MIX;
typedef ULONG HGLYPH;
typedef ULONG IDENT;
typedef DWORD COLORREF;
typedef USHORT COLOR16;
typedef LONG LDECI4;
typedef FLOAT FLOATL;
typedef LONG PTRDIFF;
typedef PTRDIFF* PPTRDIFF;
typedef DWORD* PDWORD;

// Engine handles are opaque to the driver; driver handles are the driver's own records.
typedef struct _HSURF_* HSURF;
typedef struct _HBITMAP_* HBITMAP;
typedef struct _HDEV_* HDEV;
typedef struct _HPALETTE_* HPALETTE;
typedef struct _HSEMAPHORE_* HSEMAPHORE;
typedef struct _HDRVOBJ_* HDRVOBJ;
typedef struct _HWND_* HWND;
typedef struct _DHPDEV_* DHPDEV;
typedef struct _DHSURF_* DHSURF;
typedef struct _ENG_EVENT* PEVENT;

typedef struct _RECTL {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECTL, *PRECTL, *LPRECTL;
typedef const RECTL* LPCRECTL;

typedef struct _POINTL {
    LONG x;
    LONG y;
} POINTL, *PPOINTL;

typedef struct _SIZEL {
    LONG cx;
    LONG cy;
} SIZEL, *PSIZEL, SIZE, *PSIZE;

typedef struct _POINTS {
    SHORT x;
    SHORT y;
} POINTS;

typedef struct _POINTFIX {
    FIX x;
    FIX y;
} POINTFIX, *PPOINTFIX;

typedef struct _RECTFX {
    FIX xLeft;
    FIX yTop;
    FIX xRight;
    FIX yBottom;
} RECTFX, *PRECTFX;

typedef struct _POINTQF {
    LARGE_INTEGER x;
    LARGE_INTEGER y;
} POINTQF;

typedef union _FLOAT_LONG {
    FLOATL e;
    LONG l;
} FLOAT_LONG, *PFLOAT_LONG;

// Byte order of a palette entry: red, green, blue, flags (a ULONG reads 0xFFBBGGRR).
typedef struct _PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
} PALETTEENTRY, *PPALETTEENTRY;

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))

static_assert(sizeof(RECTL) == 16 && sizeof(POINTL) == 8 && sizeof(SIZEL) == 8);
static_assert(sizeof(POINTFIX) == 8 && sizeof(RECTFX) == 16 && sizeof(PALETTEENTRY) == 4);
