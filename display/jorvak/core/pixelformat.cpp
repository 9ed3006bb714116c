// The OpenGL client driver's pixel formats: a single-buffered one that GDI may draw in too, and a
// double-buffered one that swaps by copy, at 16 and at 32 bits per pixel; none at 8.
#include <cstring>

#include "jorvak/core/entries.h"

namespace {

constexpr LONG kFormats = 2;

PIXELFORMATDESCRIPTOR pfdFormat(ULONG ulBitCount, LONG iPixelFormat) {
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

// Two colour buffers and a 16-bit depth buffer of the screen's size must fit below the heap's end.
BOOL bFormatsOffered(PDEV* ppdev) {
    ULONGLONG W = ppdev->cxScreen, H = ppdev->cyScreen, B = ppdev->ulBitCount;
    return ppdev->bSupportIcd && !ppdev->bDualView && W >= 640 && W != 1600 &&
           ppdev->ulHeapLimit >= W * H * B * 2 / 8 + W * H * 2;
}

}  // namespace

LONG APIENTRY DrvDescribePixelFormat(DHPDEV dhpdev, LONG iPixelFormat, ULONG cjpfd, PIXELFORMATDESCRIPTOR* ppfd) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    BOOL bExist = ppdev->ulBitCount == 16 || ppdev->ulBitCount == 32;
    if (!bFormatsOffered(ppdev) || !bExist) return 0;
    if (!ppfd) return kFormats;
    if (cjpfd < sizeof(PIXELFORMATDESCRIPTOR) || iPixelFormat < 1 || iPixelFormat > kFormats) return 0;
    PIXELFORMATDESCRIPTOR pfd = pfdFormat(ppdev->ulBitCount, iPixelFormat);
    std::memcpy(ppfd, &pfd, sizeof pfd);
    return kFormats;
}
