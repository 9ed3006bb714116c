// What the core needs of Direct3D and OpenGL client-driver support. Until those
// exist the device answers as one without Direct3D contexts or OpenGL windows
// (no window takes a pixel format, none swaps).
#include "jorvak/core/entries.h"

VOID vD3DInvalidateContexts(PDEV* ppdev, BOOL) { ppdev->pShared->pCurrentContext = nullptr; }
VOID vNoOp1(PDEV*) {}
VOID vNoOp2(PDEV*, BOOL) {}
VOID vLoseOpenGLWindows(PDEV*) {}

BOOL APIENTRY DrvSetPixelFormat(SURFOBJ*, LONG, HWND) { return FALSE; }
BOOL APIENTRY DrvSwapBuffers(SURFOBJ*, WNDOBJ*) { return FALSE; }
