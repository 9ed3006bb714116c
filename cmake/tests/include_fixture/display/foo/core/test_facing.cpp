#include "plat/kernel.h"
#include <sim/bus.h>
