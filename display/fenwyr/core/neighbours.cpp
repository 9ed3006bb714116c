// What the driver's core needs of its Direct3D code. Until that code exists the device answers as
// one without Direct3D contexts.
#include "fenwyr/core/pdev.h"

VOID vD3DInvalidateContexts(PDEV* ppdev, ULONG) { ppdev->pShared->pvD3DContext = nullptr; }
