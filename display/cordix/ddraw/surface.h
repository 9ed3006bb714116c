// DirectDraw surfaces: the cache handle that is each surface's private record, the private FourCCs
// of the OpenGL client, and the placement every creation path shares.
#pragma once

#include "cordix/ddraw/datatype.h"
#include "cordix/ddraw/ddraw.h"

// Allocation flags of a surface beyond the heap's own (cordix/memory/heap.h).
#define SURF_TILED_FLIP 0x00800041  // a surface of a flipping chain: placed as the display is
#define SURF_FALLBACK_AGP 0x00400000
#define SURF_NOT_FLIPPABLE 0x00200000
#define SURF_ZBUFFER CH_TILE
#define SURF_KEPT CH_DEVBITMAP  // a handle that survives its surface

// The words of a surface's cache handle that DirectDraw owns.
inline ULONG& ulZMaskOffset(CH* pch) { return pch->aulSurface[0]; }
inline ULONG& ulZMaskHandle(CH* pch) { return pch->aulSurface[1]; }
inline ULONG& ulTXOffset(CH* pch) { return pch->aulSurface[2]; }
inline ULONG& ulSurfaceKind(CH* pch) { return pch->aulSurface[3]; }  // the DDSCAPS it was made with
inline ULONG& cjCounted(CH* pch) { return pch->aulSurface[4]; }      // its part of the DirectDraw total

inline constexpr DWORD fcc(char a, char b, char c, char d) { return MAKEFOURCC(a, b, c, d); }
inline BOOL bIsFourCC(const DDPIXELFORMAT& pf, DWORD dwFourCC) { return (pf.dwFlags & DDPF_FOURCC) && pf.dwFourCC == dwFourCC; }
BOOL bIsOGLZ(const DDPIXELFORMAT& pf);  // "OGLZ", "OGNZ", "OGLS", "OGNS"
BOOL bIsOGLT(const DDPIXELFORMAT& pf);  // "OGLT", "OGNT"

VOID vMapPrivateFourCC(DDPIXELFORMAT* pddpf, DDSCAPS* pddsCaps);
VOID vUnmapPrivateFourCC(DDPIXELFORMAT* pddpf, DDSCAPS* pddsCaps, DWORD dwFourCC);

// The surface's cache handle when it holds a valid one; the second form falls back to the primary's.
CH* pchOfSurface(DD_SURFACE_LOCAL* lcl);
CH* pchOrPrimary(PDEV* ppdev, DD_SURFACE_LOCAL* lcl);
inline CH* pchPrimary(PDEV* ppdev) { return ppdev->pdsurfScreen ? ppdev->pdsurfScreen->pch : nullptr; }

VOID UpdateTXOffsetRegister(CH* pch);
// Places one surface: 1 placed, 0 not (ddRVal says why).
ULONG AllocateSurface(PDEV* ppdev, DD_CREATESURFACEDATA* lpData, ULONG fl, ULONG cjPitch, ULONG cy, ULONG cBpp,
                      ULONG ulDatatype, ULONG ulFormat, ULONG iSurface);
// Undoes what a creation did to the device for one surface: counts, mappings, the Z mask and the
// handle. FALSE when the handle is kept (a primary, or one flagged to survive its surface).
BOOL bReleaseSurface(PDEV* ppdev, DD_SURFACE_LOCAL* lpSurf);
