// Drawing handed to the engine: video-memory surfaces are shown to it as engine bitmaps.
#pragma once

#include "fenwyr/core/pdev.h"

// The surface's record, or NULL for an engine bitmap.
inline DEVSURF* pdsurfOf(SURFOBJ* pso) { return pso ? reinterpret_cast<DEVSURF*>(pso->dhsurf) : nullptr; }

// What the engine draws on for `pso`: a video-memory surface through `psoPunt` (its bits and stride
// pointed at the node), a system-memory device bitmap as its bitmap, an engine bitmap as itself.
SURFOBJ* psoPuntSurface(SURFOBJ* pso, SURFOBJ* psoPunt);
// The device of a surface the engine hands the driver.
PDEV* ppdevOf(SURFOBJ* pso);
// Before the engine's processor touches video memory the drawing engine must be done with it.
VOID vSyncForEngine(PDEV* ppdev);
