// Common helpers of the chip layers without the BDS engine wait and display-start slot.
#pragma once

#include "hollin/hal/hal.h"

// Waits for the drawing engine to go idle: bits 17 and 0 reading 1 and 0, then bit 16 clear.
ULONG HALWaitEngineIdle(PHALBOARD pBoard);
// Both syncs off, screen off, the first CRTC blanked.
ULONG HALBlankSync(PHALBOARD pBoard);
// Slot 7 for the layers that set the first CRTC's start through table 3 directly.
ULONG HALSetDisplayStartCrtc1(PHALBOARD pBoard, ULONG column, ULONG line, ULONG crtc);
