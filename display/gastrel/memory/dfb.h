// Device bitmaps: discardable blocks of video memory that move to system memory when room is needed.
#pragma once

#include "gastrel/core/pdev.h"
#include "sharedcore/dib.h"

BOOL bCreateDFB(PDEV* ppdev, DSURF* pdsurf);
BOOL DFB2DIB(PDEV* ppdev, DSURF* pdsurf);
BOOL bCreateDIB(PDEV* ppdev, DSURF* pdsurf);
