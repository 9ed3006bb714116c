// The family's debug print and tracked allocator, printing as "gastrel: ".
#pragma once

#include "sharedcore/debug.h"
