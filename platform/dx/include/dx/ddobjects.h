// The runtime's objects as a display driver sees them: the DirectDraw object (global per device, local
// per process), surfaces (local, global and more, with their attachment lists) and palettes.
#pragma once

#include "dx/ddcaps.h"

// The bodies come in ddvideo.h, which itself needs the objects declared here; a pointer to a named
// but incomplete type is enough until then.
typedef struct _DD_VIDEOPORT_LOCAL DD_VIDEOPORT_LOCAL, *PDD_VIDEOPORT_LOCAL;
typedef struct _DDVIDEOPORTCAPS DDVIDEOPORTCAPS, *LPDDVIDEOPORTCAPS;

typedef struct _DD_DIRECTDRAW_GLOBAL {
    // The driver's own device handle: a callback that is handed a local object reaches its device
    // through lpGbl->dhpdev.
    VOID* dhpdev;
    ULONG_PTR dwReserved1;
    ULONG_PTR dwReserved2;
    LPDDVIDEOPORTCAPS lpDDVideoPortCaps;
} DD_DIRECTDRAW_GLOBAL, *PDD_DIRECTDRAW_GLOBAL;

typedef struct _DD_DIRECTDRAW_LOCAL {
    PDD_DIRECTDRAW_GLOBAL lpGbl;
} DD_DIRECTDRAW_LOCAL, *PDD_DIRECTDRAW_LOCAL;

// The memory side of a surface. Locals reach it through lpGbl, so a change made here shows through
// every local that points at the same record.
typedef struct _DD_SURFACE_GLOBAL {
    union {
        DWORD dwBlockSizeY;
        LONG lSlicePitch;
    };
    union {
        LPVIDEOMEMORY lpVidMemHeap;
        DWORD dwBlockSizeX;
        DWORD dwUserMemSize;
    };
    FLATPTR fpVidMem;
    // Row y starts at fpVidMem + y * lPitch. A surface kept as one run of bytes, such as a
    // compressed texture, has its total size in this slot instead.
    union {
        LONG lPitch;
        DWORD dwLinearSize;
    };
    LONG yHint;
    LONG xHint;
    DWORD wHeight;
    DWORD wWidth;
    ULONG_PTR dwReserved1;  // the driver's own word for the surface
    DDPIXELFORMAT ddpfSurface;
    FLATPTR fpHeapOffset;
    HANDLE hCreatorProcess;
} DD_SURFACE_GLOBAL, *PDD_SURFACE_GLOBAL;

typedef struct _DD_SURFACE_MORE {
    DWORD dwMipMapCount;
    PDD_VIDEOPORT_LOCAL lpVideoPort;
    DWORD dwOverlayFlags;
    DDSCAPSEX ddsCapsEx;
    DWORD dwSurfaceHandle;
} DD_SURFACE_MORE, *PDD_SURFACE_MORE;

typedef struct _DD_ATTACHLIST DD_ATTACHLIST, *PDD_ATTACHLIST;
typedef struct _DD_SURFACE_LOCAL DD_SURFACE_LOCAL, *PDD_SURFACE_LOCAL;

typedef struct _DD_SURFACE_LOCAL {
    PDD_SURFACE_GLOBAL lpGbl;
    DWORD dwFlags;
    DDSCAPS ddsCaps;
    ULONG_PTR dwReserved1;  // the driver's own word for this view of the surface
    // Overlay and blit keys share the storage, so there is room for one source key; the HASCKEYSRC
    // bits of dwFlags tell whether it is set and of which kind. The destination key below works
    // the same way.
    union {
        DDCOLORKEY ddckCKSrcOverlay;
        DDCOLORKEY ddckCKSrcBlt;
    };
    union {
        DDCOLORKEY ddckCKDestOverlay;
        DDCOLORKEY ddckCKDestBlt;
    };
    PDD_SURFACE_MORE lpSurfMore;
    PDD_ATTACHLIST lpAttachList;
    PDD_ATTACHLIST lpAttachListFrom;
    RECTL rcOverlaySrc;
} DD_SURFACE_LOCAL;

// A link of a surface's attachment chain: lpAttached is the surface, lpLink the next link.
typedef struct _DD_ATTACHLIST {
    PDD_ATTACHLIST lpLink;
    PDD_SURFACE_LOCAL lpAttached;
} DD_ATTACHLIST;

typedef struct _DD_SURFACE_INT {
    PDD_SURFACE_LOCAL lpLcl;
} DD_SURFACE_INT, *PDD_SURFACE_INT;

typedef struct _DD_PALETTE_GLOBAL {
    ULONG_PTR dwReserved1;
} DD_PALETTE_GLOBAL, *PDD_PALETTE_GLOBAL;

typedef struct _DD_PALETTE_LOCAL {
    ULONG dwReserved0;
    ULONG_PTR dwReserved1;
} DD_PALETTE_LOCAL, *PDD_PALETTE_LOCAL;

static_assert(sizeof(DD_DIRECTDRAW_GLOBAL) == 16 && sizeof(DD_DIRECTDRAW_LOCAL) == 4);
// The sizes hold for 4-byte pointers: eleven 4-byte fields and the 32-byte pixel format make 76.
static_assert(sizeof(DD_SURFACE_GLOBAL) == 76 && offsetof(DD_SURFACE_GLOBAL, fpVidMem) == 8 &&
              offsetof(DD_SURFACE_GLOBAL, dwReserved1) == 32 && offsetof(DD_SURFACE_GLOBAL, ddpfSurface) == 36);
static_assert(sizeof(DD_SURFACE_LOCAL) == 60 && offsetof(DD_SURFACE_LOCAL, lpSurfMore) == 32 &&
              offsetof(DD_SURFACE_LOCAL, rcOverlaySrc) == 44);
static_assert(sizeof(DD_SURFACE_MORE) == 28 && sizeof(DD_ATTACHLIST) == 8 && sizeof(DD_SURFACE_INT) == 4);

// DD_SURFACE_LOCAL.dwFlags
#define DDRAWISURF_HASCKEYDESTOVERLAY 0x00000100
#define DDRAWISURF_HASCKEYDESTBLT 0x00000200
#define DDRAWISURF_HASCKEYSRCOVERLAY 0x00000400
#define DDRAWISURF_HASCKEYSRCBLT 0x00000800
#define DDRAWISURF_HASPIXELFORMAT 0x00002000
