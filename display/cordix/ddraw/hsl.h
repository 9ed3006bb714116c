// The HSL services: what the Direct3D library (and for a few the video library) may ask of the
// DirectDraw core, and the surface description the blit workers share with it.
#pragma once

#include "cordix/ddraw/ddraw.h"
#include "sharedcore/sharedmem.h"

// A DirectDraw surface as the services and the blit workers see it.
typedef struct _HSLSURFDESC {
    DWORD dwSurfaceHandle;
    DWORD dwReserved1;
    ULONG cBpp;
    ULONG cx, cy;
    ULONG iSlice;  // the caller's, for a slice of a volume
    LONG lPitch;
    LONG lSlicePitch;
    FLATPTR fpVidMem;
    DWORD dwCaps;
    DDPIXELFORMAT* pddpf;
    PVOID pvD3DSurface;
    CH* pch;
    DWORD dwReserved13;
} HSLSURFDESC;
static_assert(sizeof(HSLSURFDESC) == 56);

VOID vDdHslDescribeSurface(DD_SURFACE_LOCAL* lcl, HSLSURFDESC* pDesc);
// Where the processor reaches the described surface's pixels.
ULONG_PTR ulDdHslCpuAddress(const HSLSURFDESC* pDesc);

PVOID pDdHslQueryD3DDevice(PDEV* ppdev);
// {kernel address (0 on failure), cache handle, card address}
typedef struct _HSLVIDMEM {
    ULONG pjKernel;
    CH* pch;
    ULONG ulCardAddress;
} HSLVIDMEM;
VOID pDdHslVideoMemoryAlloc(PDEV* ppdev, ULONG ulIgnored, ULONG cj, HSLVIDMEM* pMem, BOOL bNonLocal);
BOOL bDdHslVideoMemoryFree(PDEV* ppdev, ULONG ulIgnored, HSLVIDMEM* pMem);
LONG lDdHslGetSurfacePitch(DD_SURFACE_LOCAL* lcl);
LONG lDdHslGetSlicePitch(DD_SURFACE_LOCAL* lcl);
ULONG ulDdHslGetSurfaceBpp(DD_SURFACE_LOCAL* lcl);
BOOL bDdHslNeedsFlush(PDEV* ppdev, CH* pch);
VOID vDdHslFlushDone(PDEV* ppdev, CH* pch);
ULONG ulDdHslEscape(PDEV* ppdev, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
BOOL bDdHslOverlayBusy(DD_SURFACE_LOCAL* lcl);
PVOID pDdHslQuerySurface(CH* pch, ULONG ulSelector);
ULONG ulDdHslZMaskAlloc(PDEV* ppdev, ULONG ulZPitch, ULONG ulZHeight);
BOOL bDdHslZMaskFree(PDEV* ppdev, ULONG hZMask);
ULONG ulDdHslZMaskOffset(PDEV* ppdev, ULONG hZMask, ULONG ulTier);
ULONG ulDdHslZMaskSize(PDEV* ppdev, ULONG hZMask, ULONG ulTier);
VOID vDdHslCopyRect(RECTL* prclDst, const RECTL* prclSrc);
