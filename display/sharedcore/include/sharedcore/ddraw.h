// What the DirectDraw layers of the family's two drivers do alike: the callback tables they hand
// DirectDraw (each driver defines the callbacks under these names) and the datatype codes of the RGB,
// bump and depth formats with the bits a pixel of each code.
#pragma once

#include "dx/ddraw.h"

DWORD APIENTRY DdCreateSurface(DD_CREATESURFACEDATA* lpData);
DWORD APIENTRY DdWaitForVerticalBlank(DD_WAITFORVERTICALBLANKDATA* lpData);
DWORD APIENTRY DdCanCreateSurface(DD_CANCREATESURFACEDATA* lpData);
DWORD APIENTRY DdGetScanLine(DD_GETSCANLINEDATA* lpData);
DWORD APIENTRY DdMapMemory(DD_MAPMEMORYDATA* lpData);
DWORD APIENTRY DdDestroySurface(DD_DESTROYSURFACEDATA* lpData);
DWORD APIENTRY DdFlip(DD_FLIPDATA* lpData);
DWORD APIENTRY DdLock(DD_LOCKDATA* lpData);
DWORD APIENTRY DdUnlock(DD_UNLOCKDATA* lpData);
DWORD APIENTRY DdBlt(DD_BLTDATA* lpData);
DWORD APIENTRY DdGetBltStatus(DD_GETBLTSTATUSDATA* lpData);
DWORD APIENTRY DdGetFlipStatus(DD_GETFLIPSTATUSDATA* lpData);
DWORD APIENTRY DdSetColorKey(DD_SETCOLORKEYDATA* lpData);
DWORD APIENTRY DdUpdateOverlay(DD_UPDATEOVERLAYDATA* lpData);
DWORD APIENTRY DdSetOverlayPosition(DD_SETOVERLAYPOSITIONDATA* lpData);

// Both tables of DrvEnableDirectDraw; the overlay's two callbacks only when it is offered.
VOID vFillDdCallbacks(DD_CALLBACKS* pCallBacks, DD_SURFACECALLBACKS* pSurfaceCallBacks, BOOL bOverlay);

#define DT_NONE 0xFFFFFFFFu
// The datatype code of an RGB, bump or Z-buffer pixel format (8-bit RGB: 2 indexed, 7 not; 16-bit: 3
// with a 5-5-5 red, else 4; 24: 5; 32: 6; bump 8-8: 49, 5-5-6 with luminance: 50, 8-8-8 with
// luminance: 51; Z of 16, 24, 32 bits: 18, 20, 21), DT_NONE for other formats.
ULONG ulRgbBumpOrZDatatype(const DDPIXELFORMAT* pddpf);
// The datatype code of a video FourCC both families read (YUY2: 11, UYVY: 12, the 4:1:0 planar
// formats: 16, the 4:2:0 ones: 17, VBI data: 7), DT_NONE for others.
ULONG ulVideoFourCCDatatype(DWORD dwFourCC);
ULONG ulDatatypeToBpp(ULONG ulDatatype);
