// The video port's callbacks, capabilities and what the overlay asks of it.
#pragma once

#include "dx/ddvideo.h"
#include "jorvak/core/pdev.h"

// The capture engine by device, the autoflip limit and the capabilities GetDriverInfo hands out.
VOID vInitVideoPortCaps(PDEV* ppdev);
VOID vFillVideoPortCallbacks(DD_VIDEOPORTCALLBACKS* cb);
VOID vFillKernelCallbacks(DD_KERNELCALLBACKS* cb);
// The connection's index in the port's table, -1 for one it does not take.
LONG lVpConnection(const GUID& g);
// The surface is one the running video port writes.
BOOL bVideoPortSource(PDEV* ppdev, const _DD_SURFACE_LOCAL* pLcl);
// Captures at pw x ph what the port receives at w x h.
VOID vSetVideoPortPrescale(PDEV* ppdev, ULONG ph, ULONG pw, ULONG w, ULONG h);
