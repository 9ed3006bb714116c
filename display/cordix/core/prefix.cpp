#include "cordix/core/debug.h"

const CHAR gszDebugPrefix[] = "cordix: ";
