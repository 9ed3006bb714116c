// The family's debug print and tracked allocator, printing as "cordix: ".
#pragma once

#include "sharedcore/debug.h"
