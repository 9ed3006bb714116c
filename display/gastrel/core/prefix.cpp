/*
 * Defines three constants of fixed text and runs no logic: a prefix, a device name and a table
 * with three identical messages.
 */
#include "gastrel/core/debug.h"
#include "sharedcore/modelist.h"
#include "sharedcore/version.h"

const CHAR gszDebugPrefix[] = "gastrel: ";
const CHAR gszDeviceName[] = "GASTREL";
const VERSIONTRACES gVersionTraces = {"DetectAccelerator - failed to get KEL version",
                                      "DetectAccelerator - failed to get KEL version",
                                      "DetectAccelerator - failed to get KEL version"};
