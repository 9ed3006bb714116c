// What the core needs of the display path, DirectDraw, Direct3D and OpenGL client-driver support.
// Until those exist the device answers as one without a streams processor, DirectDraw, Direct3D
// contexts, OpenGL pixel formats or OpenGL windows.
#include "jorvak/core/entries.h"

// Without DirectDraw the primary surface is the screen; the streams processor is never on.
ULONG ulPrimarySurfaceOffset(PDEV* ppdev) { return ppdev->ulScreenOffset; }
VOID vStreamsUpdate(PDEV*, ULONG) {}

// The hardware set-up of surface enable leaves the 2D destination to be loaded again.
BOOL bEnableDirectDrawHw(PDEV* ppdev) {
    ppdev->pShared->ulLastDstOffset = ppdev->pShared->ulLastDstDesc = 0;
    return TRUE;
}
VOID vAssertModeDirectDraw(PDEV*, BOOL) {}

VOID vD3DInvalidateContexts(PDEV* ppdev, BOOL) { ppdev->pShared->pCurrentContext = nullptr; }
VOID vNoOp1(PDEV*) {}
VOID vNoOp2(PDEV*, BOOL) {}
VOID vLoseOpenGLWindows(PDEV*) {}

BOOL APIENTRY DrvGetDirectDrawInfo(DHPDEV, DD_HALINFO*, DWORD*, VIDEOMEMORY*, DWORD*, DWORD*) { return FALSE; }
BOOL APIENTRY DrvEnableDirectDraw(DHPDEV, DD_CALLBACKS*, DD_SURFACECALLBACKS*, DD_PALETTECALLBACKS*) { return FALSE; }
VOID APIENTRY DrvDisableDirectDraw(DHPDEV) {}
LONG APIENTRY DrvDescribePixelFormat(DHPDEV, LONG, ULONG, PIXELFORMATDESCRIPTOR*) { return 0; }
BOOL APIENTRY DrvSetPixelFormat(SURFOBJ*, LONG, HWND) { return FALSE; }
BOOL APIENTRY DrvSwapBuffers(SURFOBJ*, WNDOBJ*) { return FALSE; }
