// DirectDraw on the device: its callbacks, its command buffers over the queue server, the cache handle
// that is each surface's private record, and the surface datatype codes.
#pragma once

#include "dx/ddraw.h"
#include "gastrel/core/pdev.h"
#include "gastrel/ring/qs.h"
#include "sharedcore/ddraw.h"

// flStatus
#define STAT_FLIP_PENDING 0x10
#define STAT_DD_QS 0x400
#define STAT_D3D 0x10000000
// flDisable
#define DIS_DDRAW 0x2000
#define DIS_OVERLAY 0x4000
#define DIS_D3D 0x8000
#define DIS_DDBLT 0x40000
// flDisable2
#define DIS2_NO_NONLOCAL_DD 0x8000
#define DIS2_NO_WATERMARK3 0x80000
#define DIS2_NO_VIDEOPORT 0x10000000
// flMiniportCaps
#define MPCAPS_SUBMIT_EACH 0x100
#define MPCAPS_DD_NO_QS 0x200
#define MPCAPS_NO_COLORCONTROL 0x1000
#define MPCAPS_NO_DECODER 0x10000
// flAsicCaps / flAsicCaps2
#define ASIC_NO_BUMPMAP 0x200000
#define ASIC2_Z_MICROTILE 0x2000

// Allocation flags of DirectDraw surfaces beyond the heap's own.
#define SURF_DDRAW 0x10010            // a fixed block a surface owns
#define SURF_TILED_FLIP 0x800041      // a buffer of a flipping chain
#define SURF_FALLBACK_AGP 0x400000
#define SURF_OVERLAY 0x200000

inline constexpr DWORD fcc(char a, char b, char c, char d) { return MAKEFOURCC(a, b, c, d); }
inline BOOL bIsFourCC(const DDPIXELFORMAT& pf, DWORD dw) { return (pf.dwFlags & DDPF_FOURCC) && pf.dwFourCC == dw; }
// The video library's decode surfaces.
inline BOOL bIsMcFourCC(const DDPIXELFORMAT& pf) { return bIsFourCC(pf, fcc('M', '2', 'R', '4')) || bIsFourCC(pf, fcc('M', '2', 'A', 'M')); }

inline PDEV* ppdevOf(DD_DIRECTDRAW_GLOBAL* lpDD) { return lpDD ? static_cast<PDEV*>(lpDD->dhpdev) : nullptr; }
// The DDHAL-enabled check every surface callback makes: FALSE (reported) when DirectDraw is off.
BOOL bDdEnabled(PDEV* ppdev, PCSTR pszCallback);

// Surface datatype codes and what they mean to the engines.
ULONG ulDatatypeFromPixelFormat(const DDPIXELFORMAT* pddpf);
ULONG ulDatatypeToOverlayFormat(ULONG ulDatatype);
ULONG ulZBufferFormat(ULONG ulDatatype);
inline BOOL bIsYuvDatatype(ULONG ul) { return ul == 16 || ul == 17 || ul == 32 || ul == 33; }

// The surface's cache handle when the driver knows it as one of its own blocks; never read through a
// word it cannot account for. The second form falls back to the primary's.
CH* pchOfSurface(PDEV* ppdev, DD_SURFACE_LOCAL* lcl);
CH* pchOrPrimary(PDEV* ppdev, DD_SURFACE_LOCAL* lcl);
// Maps a non-local block into the calling process; FALSE, nothing mapped, when the miniport refuses.
BOOL bDdMapToProcess(PDEV* ppdev, CH* pch);
inline CH* pchPrimary(PDEV* ppdev) { return ppdev->pdsurfScreen ? ppdev->pdsurfScreen->pch : nullptr; }

// Command buffers over the queue server, or the primary ring.
BOOL bDdEnableQS(PDEV* ppdev);
VOID vDdDisableQS(PDEV* ppdev);
ULONG* AllocCB(HWCONTEXT* pHw, ULONG cdw);
VOID SubmitCB(HWCONTEXT* pHw, ULONG* pulEnd);
VOID FlushCB(HWCONTEXT* pHw);
// Room for cdw dwords of DirectDraw packets on the path DirectDraw uses; NULL when there is none.
ULONG* pulDdReserve(PDEV* ppdev, ULONG cdw);
VOID vDdSubmit(PDEV* ppdev, ULONG* pulEnd);
// The engine idle, through the queue server while DirectDraw is its client.
VOID vDdIdleEngine(PDEV* ppdev);
// TRUE while the engine has work; a pending command buffer is handed over first.
BOOL bDdEngineBusy(PDEV* ppdev);

// The command-ring services the Direct3D library calls.
ULONG ulHSLQueryMaxPM4AllocSize(PDEV* ppdev);
ULONG* pHSLPM4Alloc(PDEV* ppdev, ULONG cdw);
VOID vHSLPM4Submit(PDEV* ppdev, ULONG* pulEnd);
BOOL bHSLIdleEngine(PDEV* ppdev);

// Callbacks.
DWORD APIENTRY DdGetDriverInfo(DD_GETDRIVERINFODATA* lpData);
DWORD APIENTRY DdGetAvailDriverMemory(DD_GETAVAILDRIVERMEMORYDATA* lpData);
DWORD APIENTRY dColorControl(DD_COLORCONTROLDATA* lpData);
DWORD dwDdFlipOverlay(PDEV* ppdev, DD_FLIPDATA* lpData);
BOOL bOVAtomicUpdatePending(PDEV* ppdev);
BOOL bFlipCompleted(PDEV* ppdev);

// The Direct3D library's hooks (d3d/).
ULONG ulD3DGetHalInfo(PDEV* ppdev, DD_HALINFO* pHalInfo, ULONG ulVersion, PVOID* ppD3DDevice, ULONG ulReserved);
BOOL bD3DEnableDirectDraw(PVOID pD3DDevice);
VOID vD3DDisableDirectDraw(PVOID pD3DDevice);
BOOL bD3DGetDriverInfo(PVOID pD3DDevice, DD_GETDRIVERINFODATA* lpData);
BOOL bD3DCreateSurface(PVOID pD3DDevice, DD_SURFACE_LOCAL* lcl);
VOID vD3DDestroySurface(PVOID pD3DDevice, DD_SURFACE_LOCAL* lcl);
VOID vD3DSetColorKey(PVOID pD3DDevice, DD_SURFACE_LOCAL* lcl);

// Completes the bit count and masks of a FourCC format.
VOID vFillFourCCPixelFormat(DDPIXELFORMAT* pf);

// The video port (ddraw/vport.cpp): TRUE when the miniport has capture hardware.
BOOL bVPInitializeCaps(PDEV* ppdev);
// Clock registers 0 to 19 through the index and data registers; higher indices are ignored.
VOID vWriteClockReg(VPINFO* pvp, ULONG ulIndex, ULONG ulValue);
VOID vVPEnableCapture(VPINFO* pvp);
VOID vVPDisableCapture(VPINFO* pvp);
// What the overlay's auto-flip asks of the port: the overlay buffer index capture engine 0 gave a
// surface (VP_NO_BUFFER when it gave none), and whether it delivers interleaved fields (TRUE as the
// answer; -1 without a device or an out word).
#define VP_NO_BUFFER 0xFFFFFFFFu
ULONG ulVPSurfaceBufferIndex(PDEV* ppdev, const DD_SURFACE_GLOBAL* gbl);
BOOL bVPGetCaptureMode(PDEV* ppdev, ULONG* pulMode);
