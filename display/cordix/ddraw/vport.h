// The video ports: two capture channels behind DirectDraw's video-port extensions, and what the
// overlay asks of them during autoflip.
#pragma once

#include "cordix/core/pdev.h"
#include "dx/ddraw.h"

// The overlay buffer index of a video-port surface, -1 when it is none of the ports'.
LONG lOVBufferIndexOfSurface(PDEV* ppdev, DD_SURFACE_LOCAL* lcl);
// Writes the video port's field flag; always 1.
BOOL bGetVPFieldFlag(PDEV* ppdev, ULONG* pulField);
