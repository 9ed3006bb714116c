// The driver's entry points and what the core of the driver offers its other parts.
#pragma once

#include "gdi/ddi.h"
#include "jorvak/core/pdev.h"
#include "video/ioctl.h"

#define JORVAK_DDI_ENTRIES 32
extern const DRVFN gadrvfn[JORVAK_DDI_ENTRIES];

FN_DrvEnablePDEV DrvEnablePDEV;
FN_DrvCompletePDEV DrvCompletePDEV;
FN_DrvDisablePDEV DrvDisablePDEV;
FN_DrvEnableSurface DrvEnableSurface;
FN_DrvDisableSurface DrvDisableSurface;
FN_DrvAssertMode DrvAssertMode;
FN_DrvMovePointer DrvMovePointer;
FN_DrvSetPointerShape DrvSetPointerShape;
FN_DrvDitherColor DrvDitherColor;
FN_DrvSetPalette DrvSetPalette;
FN_DrvGetModes DrvGetModes;
FN_DrvBitBlt DrvBitBlt;
FN_DrvRealizeBrush DrvRealizeBrush;
FN_DrvCopyBits DrvCopyBits;
FN_DrvStrokePath DrvStrokePath;
FN_DrvTextOut DrvTextOut;
FN_DrvPaint DrvPaint;
FN_DrvCreateDeviceBitmap DrvCreateDeviceBitmap;
FN_DrvDeleteDeviceBitmap DrvDeleteDeviceBitmap;
FN_DrvStretchBlt DrvStretchBlt;
FN_DrvDestroyFont DrvDestroyFont;
FN_DrvSynchronize DrvSynchronize;
FN_DrvGetDirectDrawInfo DrvGetDirectDrawInfo;
FN_DrvEnableDirectDraw DrvEnableDirectDraw;
FN_DrvDisableDirectDraw DrvDisableDirectDraw;
FN_DrvEscape DrvEscape;
FN_DrvResetPDEV DrvResetPDEV;
FN_DrvIcmSetDeviceGammaRamp DrvIcmSetDeviceGammaRamp;
FN_DrvDescribePixelFormat DrvDescribePixelFormat;
FN_DrvSetPixelFormat DrvSetPixelFormat;
FN_DrvSwapBuffers DrvSwapBuffers;

// ---- private requests to the miniport
#define IOCTL_INFO_BLOCK 0x232018
#define IOCTL_SHARED_BLOCK 0x23207C
#define IOCTL_HW_LOCK 0x232084
#define IOCTL_MP_SHARED 0x23206C
#define IOCTL_STATUS_SHADOW 0x232000
#define IOCTL_REGISTRY 0x23201C
#define IOCTL_SCREEN_DESC 0x232068
#define IOCTL_SECOND_VIEW_OFF 0x2325C8

// A request answered in full: success and every byte of the output written.
BOOL bMiniportRequest(HANDLE hDriver, ULONG code, PVOID pvIn, ULONG cjIn, PVOID pvOut, ULONG cjOut);
inline BOOL bMiniportRequest(PDEV* ppdev, ULONG code, PVOID pvIn, ULONG cjIn, PVOID pvOut, ULONG cjOut) {
    return bMiniportRequest(ppdev->hDriver, code, pvIn, cjIn, pvOut, cjOut);
}
// Maps a window of the frame-buffer aperture; NULL when refused.
BYTE* pjMapWindow(PDEV* ppdev, ULONG ulOffset, ULONG cjLength);
VOID vUnmapWindow(PDEV* ppdev, BYTE* pj);

// ---- modes and the memory layout (modes.cpp)
BOOL bInitializeModeFields(PDEV* ppdev, GDIINFO* pgdi, DEVINFO* pdi, DEVMODEW* pdm);
BOOL bQueryMemoryLayout(PDEV* ppdev);
ULONG cGetModeList(HANDLE hDriver, VIDEO_MODE_INFORMATION** ppModes, ULONG* pcjEntry);
BOOL bModeStillListed(HANDLE hDriver, PDEV* ppdev, ULONG ulMode);
BOOL bQuerySoftwareTextClip(PDEV* ppdev);
BOOL bQuerySupportIcd(PDEV* ppdev);

// ---- the mode set and the hardware (modeset.cpp, surface.cpp)
BOOL bSetModeHardware(PDEV* ppdev, BOOL bEnable);
VOID vLoadSecondViewBase(PDEV* ppdev);
BOOL bEnableHardware(PDEV* ppdev);
VOID vDisableHardware(PDEV* ppdev);

// ---- palette (palette.cpp)
BOOL bInitializePalette(PDEV* ppdev, DEVINFO* pdi);
VOID vDisablePalette(PDEV* ppdev);
BOOL bLoadInitialPalette(PDEV* ppdev);

// ---- the pointer and panning (pointer.cpp)
BOOL bEnablePointer(PDEV* ppdev);
VOID vAssertModePointer(PDEV* ppdev, BOOL bEnable);
BOOL bInitPointerOps(PDEV* ppdev);
VOID vPointerReset(PDEV* ppdev, BOOL b);
VOID vPanToPointer(PDEV* ppdev, LONG x, LONG y);
VOID vAimViewportAtPointer(PDEV* ppdev, ULONG iPipe);
// CR45 on both pipes, IGA1 selected after.
VOID vPointerOnPipes(PDEV* ppdev, BYTE jOn);

// ---- the neighbours of the core: display path, DirectDraw, Direct3D and OpenGL support
// Where the primary surface starts in the frame buffer, and the streams processor's update `op`.
ULONG ulPrimarySurfaceOffset(PDEV* ppdev);
VOID vStreamsUpdate(PDEV* ppdev, ULONG op);
BOOL bEnableDirectDrawHw(PDEV* ppdev);
VOID vAssertModeDirectDraw(PDEV* ppdev, BOOL bEnable);
VOID vD3DInvalidateContexts(PDEV* ppdev, BOOL bRestore);
VOID vNoOp1(PDEV* ppdev);
VOID vNoOp2(PDEV* ppdev, BOOL b);
VOID vLoseOpenGLWindows(PDEV* ppdev);
VOID vMoveOpenGLLists(PDEV* ppdevOld, PDEV* ppdevNew);
// Drops the OpenGL client driver's contexts and command-buffer records of a device going away.
VOID vIcdDisable(PDEV* ppdev);
