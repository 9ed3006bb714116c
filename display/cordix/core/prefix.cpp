#include "cordix/core/debug.h"
#include "sharedcore/modelist.h"
#include "sharedcore/version.h"

const CHAR gszDebugPrefix[] = "cordix: ";
const CHAR gszDeviceName[] = "CORDIX";
const VERSIONTRACES gVersionTraces = {"DetectAccelerator - failed to get Kel version",
                                      "bFetchDisableFlags - failed to get Kel version",
                                      "bInitRotationFunctions - failed to get Kel version"};
