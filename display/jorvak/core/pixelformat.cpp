// The OpenGL client driver's pixel formats: a single-buffered one that GDI may draw in too, and a
// double-buffered one that swaps by copy, at 16 and at 32 bits per pixel; none at 8.
#include <cstring>

#include "jorvak/core/icd.h"

namespace {

constexpr LONG kFormats = 2;

constexpr PIXELFORMATDESCRIPTOR pfdFormat(ULONG ulBitCount, LONG iPixelFormat) {
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = iPixelFormat == 1 ? PFD_DRAW_TO_WINDOW | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL
                                    : PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = static_cast<BYTE>(ulBitCount);
    BOOL b565 = ulBitCount == 16;
    pfd.cRedBits = b565 ? 5 : 8;
    pfd.cRedShift = b565 ? 11 : 16;
    pfd.cGreenBits = b565 ? 6 : 8;
    pfd.cGreenShift = b565 ? 5 : 8;
    pfd.cBlueBits = b565 ? 5 : 8;
    pfd.cDepthBits = 16;
    return pfd;
}

// By depth (16, then 32) and format number.
constexpr PIXELFORMATDESCRIPTOR gapfd[2][kFormats] = {{pfdFormat(16, 1), pfdFormat(16, 2)},
                                                      {pfdFormat(32, 1), pfdFormat(32, 2)}};

// Two colour buffers and a 16-bit depth buffer of the screen's size must fit below the heap's end.
BOOL bFormatsOffered(PDEV* ppdev) {
    ULONGLONG W = ppdev->cxScreen, H = ppdev->cyScreen, B = ppdev->ulBitCount;
    return ppdev->bSupportIcd && !ppdev->bDualView && W >= 640 && W != 1600 && (B == 16 || B == 32) &&
           ppdev->ulHeapLimit >= W * H * B * 2 / 8 + W * H * 2;
}

}  // namespace

const PIXELFORMATDESCRIPTOR* ppfdIcdFormat(PDEV* ppdev, LONG iPixelFormat) {
    if (!bFormatsOffered(ppdev) || iPixelFormat < 1 || iPixelFormat > kFormats) return nullptr;
    return &gapfd[ppdev->ulBitCount == 32][iPixelFormat - 1];
}

LONG APIENTRY DrvDescribePixelFormat(DHPDEV dhpdev, LONG iPixelFormat, ULONG cjpfd, PIXELFORMATDESCRIPTOR* ppfd) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!bFormatsOffered(ppdev)) return 0;
    if (!ppfd) return kFormats;
    const PIXELFORMATDESCRIPTOR* p = ppfdIcdFormat(ppdev, iPixelFormat);
    if (cjpfd < sizeof(PIXELFORMATDESCRIPTOR) || !p) return 0;
    std::memcpy(ppfd, p, sizeof *p);
    return kFormats;
}
