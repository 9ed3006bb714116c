// Device bitmaps: off-screen bitmaps in video memory that move to system memory when it runs short.
#pragma once

#include "cordix/core/pdev.h"
#include "sharedcore/dib.h"

// The hooks the engine is told for a device bitmap.
FLONG flDfbHooks(PDEV* ppdev);
BOOL bCreateDFB(PDEV* ppdev, DSURF* pdsurf);
BOOL bCreateDIB(PDEV* ppdev, DSURF* pdsurf);
BOOL DFB2DIB(PDEV* ppdev, DSURF* pdsurf);
ULONG ulDatatypeFromPDEV(PDEV* ppdev);
// The 3D engine's colour-buffer and texture format codes of a datatype; 0xFFFFFFFF: none.
ULONG ulDatatypeToColorFormat(ULONG ulDatatype);
ULONG ulDatatypeToTextureFormat(ULONG ulDatatype);
