// DirectDraw on jorvak: the driver's record of a surface, the flip and mapping records, and the
// routines the callbacks share.
#pragma once

#include "dx/ddraw.h"
#include "jorvak/core/pdev.h"

// The driver's record of a DirectDraw surface, on DD_SURFACE_GLOBAL.dwReserved1.
struct SURFPRIV {
    HEAPNODE* poh;
    BYTE* pjSystemCopy;
    BYTE* pjLockBuffer;  // a texture's texels in linear order while it is locked
    ULONG ulTextureMarker;
    ULONG ulLockSlot;  // 0 to 5, or SLOT_NONE for a linear surface
    ULONG ulLockRegister;
    ULONG ulApertureDesc;
    ULONG lTiledPitch;
    ULONG ulCopySlot;
    ULONG ulCopyRegister;
    ULONG fpAperture;
    ULONG lPitch;
    ULONG flKind;
    ULONG ulVideoCopyOffset;
    HEAPNODE* pohVideoCopy;
    ULONG flState;
    ULONG ulReserved1;
    ULONG lPrimaryPitch;
    ULONG ulReserved2;
    ULONG aulAgpBlock[8];
    PVOID pvUserMem;
    ULONG ulAgpAddress;
    ULONG cjSize;
    ULONG ulAgpLinearCopy;
    ULONG ulAgpDeviceCopy;
    ULONG ulMoCompMarker;
    ULONG aulAltVertexBuffer[2];  // a vertex buffer's two alternates, which DrawPrimitives2 takes in turn
    ULONG iAltVertexBuffer;
    FLIPRECORD flip;
};

// A process's views: the frame buffer, then the five aperture windows at 0x2000000 + 16 MB x n.
struct MAPREC {
    ULONG ulPrimary;
    ULONG aulWindow[5];
    MAPREC* pNext;
};

#define SLOT_NONE 6
#define SLOT_LOCK_FIRST_GUESS 3
#define SLOT_COPY_FIRST_GUESS 2
#define SLOT_REGISTER(n) (0x48C40 + 4 * (n))
#define APERTURE_WINDOW(n) (0x2000000 + 0x1000000 * (n))

// SURFPRIV.flState
#define SURF_CREATED 0x1000FFFF
#define SURF_PLACED 0x2000000
#define SURF_UPLOADED 0x20000000

// SURFPRIV.flKind of overlays
#define KIND_COPY_CURRENT 0x40  // the video copy shows what the overlay holds
#define KIND_ONE_FIELD 0x400    // the copy under way takes one field
#define KIND_VIDEO_COPY 0x800   // the overlay has a copy in video memory the stream can show
#define KIND_NONLOCAL 0x4000    // the overlay's image lies in AGP pages

// flModeAttributes of DirectDraw
#define MODE_FLIP_FENCE 0x4000000
#define MODE_DD_STATUS 0x2000000
#define MODE_SRCKEY_CAPS 0x1000000
#define MODE_OVERLAY 0x40000
#define MODE_OVERLAY_FENCE 0x800000

// flStatus of DirectDraw
#define STAT_DD_READY 0x4
#define STAT_DD_ENABLED 0x200

// The streams state word's high byte: vertical blank is judged by the scan line; the overlay chain
// last sized has room for video copies.
#define STREAMS_BLANK_BY_LINE 0x2000
#define STREAMS_OVERLAY_CHAIN 0x1000

#define FIFO_FREE_FOR_BLT 13

inline SURFPRIV* pPriv(const DD_SURFACE_LOCAL* pLcl) {
    return reinterpret_cast<SURFPRIV*>(pLcl->lpGbl->dwReserved1);
}
inline BOOL bRectInside(const RECTL& r, const DD_SURFACE_GLOBAL* pGbl) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<LONG>(pGbl->wWidth) && r.bottom <= static_cast<LONG>(pGbl->wHeight);
}
inline PDEV* ppdevOf(PDD_DIRECTDRAW_GLOBAL lpDD) { return reinterpret_cast<PDEV*>(lpDD->dhpdev); }
// The surface holds the screen's memory: the primary, or the buffer a flip left it in.
inline BOOL bScreenMemory(PDEV* ppdev, const DD_SURFACE_LOCAL* pLcl) {
    SURFPRIV* p = pPriv(pLcl);
    return p && p->poh == ppdev->pnodeScreen;
}
inline BOOL bIsTiled(PDEV* ppdev, const DD_SURFACE_LOCAL* pLcl) {
    SURFPRIV* p = pPriv(pLcl);
    if (p && p->ulLockSlot != SLOT_NONE) return TRUE;
    return ppdev->bTrueColor && bScreenMemory(ppdev, pLcl);
}

// ---- callbacks
DWORD APIENTRY CanCreateSurface(PDD_CANCREATESURFACEDATA);
DWORD APIENTRY CreateSurface(PDD_CREATESURFACEDATA);
DWORD APIENTRY DestroySurface(PDD_DESTROYSURFACEDATA);
DWORD APIENTRY Lock(PDD_LOCKDATA);
DWORD APIENTRY Unlock(PDD_UNLOCKDATA);
DWORD APIENTRY Blt(PDD_BLTDATA);
DWORD APIENTRY Flip(PDD_FLIPDATA);
DWORD APIENTRY GetBltStatus(PDD_GETBLTSTATUSDATA);
DWORD APIENTRY GetFlipStatus(PDD_GETFLIPSTATUSDATA);
DWORD APIENTRY WaitForVerticalBlank(PDD_WAITFORVERTICALBLANKDATA);
DWORD APIENTRY GetScanLine(PDD_GETSCANLINEDATA);
DWORD APIENTRY MapMemory(PDD_MAPMEMORYDATA);
DWORD APIENTRY UpdateOverlay(PDD_UPDATEOVERLAYDATA);
DWORD APIENTRY SetOverlayPosition(PDD_SETOVERLAYPOSITIONDATA);
DWORD APIENTRY GetDriverInfo(PDD_GETDRIVERINFODATA);  // d3d/driverinfo.cpp
DWORD APIENTRY SetColorKey(PDD_SETCOLORKEYDATA);         // textures first (d3d/handles.cpp)
DWORD APIENTRY SetColorKeyOverlay(PDD_SETCOLORKEYDATA);  // the overlay keys

BOOL bOverlayOffered(PDEV* ppdev);
// The colour keys of an overlay or of its destination.
VOID vSetOverlayColorKey(PDD_SETCOLORKEYDATA pd);

ULONG ulOffscreenAvail(PDEV* ppdev);

// ---- surfaces and slots (surface.cpp)
ULONG ulLowestBit(ULONG fl);
BOOL bTakeLockSlot(PDEV* ppdev, DD_SURFACE_GLOBAL* pGbl);
VOID vDropLockSlot(PDEV* ppdev, DD_SURFACE_GLOBAL* pGbl);
// The copy slots, through which the driver's own processor copies reach tiled memory: the slot the
// record holds, the one it recorded when that is free, or the lowest free one (none: FALSE), aimed
// at the record's aperture descriptor; vSetCopySlot aims the chosen slot again.
BOOL bTakeCopySlot(PDEV* ppdev, SURFPRIV* p);
VOID vSetCopySlot(PDEV* ppdev, SURFPRIV* p);
VOID vDropCopySlot(PDEV* ppdev, SURFPRIV* p);

// ---- AGP pages (agppages.cpp)
// The words of SURFPRIV.aulAgpBlock: the request to the miniport and its answer.
#define AGP_BLOCK_TAKEN 1
#define AGP_BLOCK_PAGES 2
#define AGP_BLOCK_DEVICE 4
#define AGP_BLOCK_LINEAR 7
// Pages of the miniport's AGP reserve for a record's block (counted in the PDEV), and their release.
BOOL bAllocAgpBlock(PDEV* ppdev, SURFPRIV* p, ULONG cPages);
VOID vReleaseAgpBlock(PDEV* ppdev, SURFPRIV* p);

// ---- flips and timing (flip.cpp)
HRESULT hrFlipStatus(PDEV* ppdev, const DD_SURFACE_LOCAL* pLcl);
BOOL bShadowFlipPending(PDEV* ppdev);
ULONG ulShadowScanLine(PDEV* ppdev);
ULONG cFifoFree(PDEV* ppdev);
ULONG ulViewportOffset(PDEV* ppdev, ULONG iPipe);
VOID vMeasureRefresh(PDEV* ppdev);

// ---- overlay copies (overlaycopy.cpp)
VOID vCopyOverlayToVideo(PDEV* ppdev, DD_SURFACE_LOCAL* pLcl);

// ---- mappings (map.cpp)
MAPREC* pFindMapRec(PDEV* ppdev, ULONG ulAddress);
VOID vUnlinkMapRec(PDEV* ppdev, MAPREC* pRec);
VOID vFreeMapRecs(PDEV* ppdev);
