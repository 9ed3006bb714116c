// DirectDraw's routines shared by the driver's DirectDraw files: the view's display path and its
// blank readers, the overlay registers and their shadow, the bandwidth test and the colour controls,
// the flip status, and the ports and registers they all use.
#pragma once

#include "lomvex/core/pdev.h"

// flPaths: the view's display devices (bit 3 the first controller, bits 0-2 the second path) and
// one class bit.
#define PATH_TV 0x01
#define PATH_LCD 0x02
#define PATH_CRT1 0x08
#define PATH_CRT2_DEVICES 0x07
#define PATH_CLONE 0x10
#define PATH_SINGLE 0x20
#define PATH_DUALVIEW 0x40

// flDDCaps
#define DDCAPS_LV_OVERLAY 0x01
#define DDCAPS_LV_AGP 0x02
#define DDCAPS_LV_ODDEVEN 0x08
#define DDCAPS_LV_STEREO 0x10

#define FOURCC_AGPM 0x4D504741
#define FOURCC_SUBF 0x46425553
#define FOURCC_MPEG 0x4745504D
#define FOURCC_YV12 0x32315659
#define FOURCC_YUY2 0x32595559
#define FOURCC_Y411 0x31313459
#define FOURCC_YVYU 0x55595659
#define FOURCC_UYVY 0x59565955

extern const DWORD gaFourCC[8];

inline PDEV* ppdevOfDD(PDD_DIRECTDRAW_GLOBAL lpDD) { return static_cast<PDEV*>(lpDD->dhpdev); }
// A single-path or DualView view on the first display controller alone.
inline BOOL bCrt1Only(const PDEV* ppdev) {
    return (ppdev->flPaths & (PATH_SINGLE | PATH_DUALVIEW)) && (ppdev->flPaths & PATH_CRT1);
}
inline BOOL bSingleOrDual(const PDEV* ppdev) { return (ppdev->flPaths & (PATH_SINGLE | PATH_DUALVIEW)) != 0; }
inline BOOL bClone(const PDEV* ppdev) { return (ppdev->flPaths & PATH_CLONE) != 0; }
inline BOOL bSecondPathDevices(const PDEV* ppdev) { return (ppdev->flPaths & PATH_CRT2_DEVICES) != 0; }
inline DWORD dwFourCC(const DD_SURFACE_GLOBAL* g) { return g->ddpfSurface.dwFourCC; }

// ---- ports (ddraw/ports.cpp)
UCHAR jSeqRead(PDEV* ppdev, UCHAR index);
VOID vSeqWrite(PDEV* ppdev, UCHAR index, UCHAR value);
UCHAR jModifySeqReg(PDEV* ppdev, UCHAR index, UCHAR value, UCHAR mask);
UCHAR jCrtcRead(PDEV* ppdev, UCHAR index);
VOID vModifyCrtcReg(PDEV* ppdev, UCHAR index, UCHAR value, UCHAR mask);
UCHAR jVideoRead(PDEV* ppdev, UCHAR index);
VOID vVideoWrite(PDEV* ppdev, UCHAR index, UCHAR value);
VOID vModifyVideoReg(PDEV* ppdev, UCHAR index, UCHAR value, UCHAR mask);
UCHAR jBridgeRead(PDEV* ppdev, UCHAR index);
VOID vBridgeWrite(PDEV* ppdev, UCHAR index, UCHAR value);
VOID vModifyBridgeReg(PDEV* ppdev, UCHAR index, UCHAR value, UCHAR mask);
// One DWORD from the registry through the miniport; FALSE when the request fails or memory is short.
BOOL bReadRegistry(PDEV* ppdev, const char* pszName, ULONG* pul, BOOL* pbNoMemory);
// The value, or 0 when it cannot be read.
ULONG ulReadMiniportRegistry(PDEV* ppdev, const char* pszName);
LONGLONG llNow();
LONGLONG llFrequency();

// ---- enable (ddraw/enable.cpp)
VOID vInitDDState(PDEV* ppdev);
ULONG ulAgpHeapEnd(PDEV* ppdev);
VOID vDdDisablePDEV(PDEV* ppdev);

// ---- blank and scan line (ddraw/vblank.cpp)
VOID vSelectVBlankReaders(PDEV* ppdev);
ULONG bInVBlankCrt1(PDEV* ppdev);
ULONG bInDisplayCrt1(PDEV* ppdev);
ULONG ulScanLineCrt1(PDEV* ppdev);
ULONG bInVBlankCrt2(PDEV* ppdev);
ULONG bInDisplayCrt2(PDEV* ppdev);
ULONG ulScanLineCrt2(PDEV* ppdev);
VOID vWaitBlankStart(PDEV* ppdev, PFN_READER pfnInVBlank);
VOID vWaitBlankEnd(PDEV* ppdev, PFN_READER pfnInVBlank);
VOID vMeasureRefresh(PDEV* ppdev);
DWORD APIENTRY DdWaitForVerticalBlank(PDD_WAITFORVERTICALBLANKDATA lpData);
DWORD APIENTRY DdGetScanLine(PDD_GETSCANLINEDATA lpData);

// ---- surfaces (ddraw/surface.cpp)
DWORD APIENTRY DdCanCreateSurface(PDD_CANCREATESURFACEDATA lpData);
DWORD APIENTRY DdCreateSurface(PDD_CREATESURFACEDATA lpData);
DWORD APIENTRY DdDestroySurface(PDD_DESTROYSURFACEDATA lpData);
DWORD APIENTRY DdSetColorKey(PDD_SETCOLORKEYDATA lpData);
DWORD APIENTRY DdLock(PDD_LOCKDATA lpData);
DWORD APIENTRY DdMapMemory(PDD_MAPMEMORYDATA lpData);

// ---- blits (ddraw/blt.cpp)
ULONG bEngineBusy(PDEV* ppdev);
// Rows from memory the processor reaches, copied by the processor once the engine is done.
VOID vBltFromSystemMemory(PDEV* ppdev, const BYTE* pjSrc, LONG lSrcPitch, ULONG cSrcBits, BYTE* pjDst, LONG lDstPitch,
                          const RECTL& rSrc, const RECTL& rDst);
// Waits while the engine is busy, for as long as a 2D wait may take.
VOID vSpinWhileBusy(PDEV* ppdev);
BOOL bPresentFenceBusy(PDEV* ppdev);
DWORD APIENTRY DdBlt(PDD_BLTDATA lpData);
DWORD APIENTRY DdGetBltStatus(PDD_GETBLTSTATUSDATA lpData);

// ---- flips (ddraw/flip.cpp)
HRESULT hrFlipStatus(PDEV* ppdev, FLATPTR fpVidMem);
VOID vStereoOff(PDEV* ppdev);
DWORD APIENTRY DdFlip(PDD_FLIPDATA lpData);
DWORD APIENTRY DdGetFlipStatus(PDD_GETFLIPSTATUSDATA lpData);

// ---- overlay engine (ddraw/overlay.cpp, ddraw/ovregs.cpp)
VOID vSelectOverlayBank(PDEV* ppdev, ULONG bOverlay2);
ULONG ulSetOverlayAddress(PDEV* ppdev, FLATPTR fpVidMem, ULONG when, ULONG mode);
ULONG ulSetFieldAddress(PDEV* ppdev, FLATPTR fpVidMem, ULONG index, ULONG mode);
BOOL bSetOverlayWindow(PDEV* ppdev, LONG left, LONG top, LONG right, LONG bottom, ULONG bInterlaced, ULONG when);
ULONG bSetOverlayScaling(PDEV* ppdev, ULONG dw, ULONG dh, ULONG sw, ULONG sh, ULONG pitch, ULONG bFilter);
ULONG bSetOverlayScalingMC(PDEV* ppdev, ULONG dw, ULONG dh, ULONG sw, ULONG sh, ULONG pitch, ULONG bFilter);
// Moves the window's left edge (x = 0) or right edge 4 pixels out, at once.
VOID vWidenOverlayWindow(PDEV* ppdev, ULONG x);
ULONG ulSetOverlayPitch(PDEV* ppdev, ULONG pitch);
VOID ulSetOverlayFormat(PDEV* ppdev, ULONG code);
BOOL vSetOverlayFifo(PDEV* ppdev, ULONG area);
VOID vSetLineBufferLength(PDEV* ppdev, ULONG code, ULONG w);
VOID vSetLineBufferMode(PDEV* ppdev, ULONG bWide);
VOID vSetKeyMode(PDEV* ppdev, ULONG mode);
VOID vSetOverlayEnable(PDEV* ppdev, ULONG on);
VOID vCommitOverlay(PDEV* ppdev);
VOID vSetFullWidth(PDEV* ppdev, ULONG on);
VOID vSetFullHeight(PDEV* ppdev, ULONG on);
VOID vSetKeyRegs(PDEV* ppdev, UCHAR index, ULONG key);
BOOL bInitOverlayRegs(PDEV* ppdev);
VOID vInitOverlay(PDEV* ppdev);
VOID vOverlayOff(PDEV* ppdev);
LONG lAdjustTVLine(PDEV* ppdev, LONG y);
VOID vSetAddressMode(ULONG mode);
ULONG gCurOverlayIndex();
VOID vSetCurOverlay(ULONG index);
// Re-initialises a locked register bank, or one a power change has reset.
VOID vRestoreIfLost(PDEV* ppdev);
DWORD APIENTRY DdUpdateOverlay(PDD_UPDATEOVERLAYDATA lpData);
DWORD APIENTRY DdSetOverlayPosition(PDD_SETOVERLAYPOSITIONDATA lpData);

// ---- bandwidth and colour controls (ddraw/bandwidth.cpp, ddraw/color.cpp)
ULONG ulOverlayBandwidth(PDEV* ppdev, ULONG ulSourceWidth, ULONG ulFormat);
double dMemoryClockMHz(PDEV* ppdev);
ULONG ulGetOverlayBrightness(PDEV* ppdev);
ULONG ulGetOverlayContrast(PDEV* ppdev);
VOID vSetOverlayBrightness(PDEV* ppdev, ULONG lBrightness);
VOID vSetOverlayContrast(PDEV* ppdev, ULONG lContrast);
VOID vGetVideoColorSettings(PDEV* ppdev);
VOID vEscapeVideoColor(PDEV* ppdev, const BYTE* pPacket, BYTE* pvOut);
DWORD APIENTRY DdColorControl(PDD_COLORCONTROLDATA lpData);
