#include "gastrel/core/debug.h"
#include "sharedcore/version.h"

const CHAR gszDebugPrefix[] = "gastrel: ";
const VERSIONTRACES gVersionTraces = {"DetectAccelerator - failed to get KEL version",
                                      "DetectAccelerator - failed to get KEL version",
                                      "DetectAccelerator - failed to get KEL version"};
