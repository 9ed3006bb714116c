#include "plat/kernel.h"
#include "scenario.h"
#include "foo/core/pdev.h"
