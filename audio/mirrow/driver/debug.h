// mirrow's debug output: failure messages behind the adapter's prefix.
#pragma once

#include "nt/kernel.h"

#define DERR(text) DbgPrint("umo740Adapter: " text "\n")
