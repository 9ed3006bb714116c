#include "gastrel/core/debug.h"

const CHAR gszDebugPrefix[] = "gastrel: ";
