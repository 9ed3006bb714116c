// What the core needs of OpenGL client-driver support. Until that exists the
// device answers as one without OpenGL windows
// (no window takes a pixel format, none swaps).
#include "jorvak/core/entries.h"

VOID vNoOp1(PDEV*) {}
VOID vNoOp2(PDEV*, BOOL) {}
VOID vLoseOpenGLWindows(PDEV*) {}

BOOL APIENTRY DrvSetPixelFormat(SURFOBJ*, LONG, HWND) { return FALSE; }
BOOL APIENTRY DrvSwapBuffers(SURFOBJ*, WNDOBJ*) { return FALSE; }
