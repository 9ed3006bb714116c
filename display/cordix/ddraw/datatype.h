// Surface datatype codes of DirectDraw surfaces: from a pixel format, and what each code means to the
// 2D engine, the capture engine and the Z unit (the display's code and the 3D colour-buffer and
// texture formats are the device bitmaps' own, in cordix/memory/dfb.h).
#pragma once

#include "cordix/core/pdev.h"
#include "cordix/memory/dfb.h"
#include "dx/ddraw.h"
#include "sharedcore/ddraw.h"

ULONG ulDatatypeFromPixelFormat(const DDPIXELFORMAT* pddpf);
ULONG ulDatatypeTo2DClass(ULONG ulDatatype);
ULONG ulDatatypeToCaptureFormat(ULONG ulDatatype);
ULONG ulDatatypeToOverlayFormat(ULONG ulDatatype);
ULONG ulDatatypeToZFormat(ULONG ulDatatype);
ULONG ulColorFormatToPixelMask(ULONG ulColorFormat);
BOOL bIsPlanarDatatype(ULONG ulDatatype);
VOID vFillFourCCPixelFormat(DDPIXELFORMAT* pddpf);
