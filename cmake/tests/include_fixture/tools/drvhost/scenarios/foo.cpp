#include "plat/kernel.h"
#include "scenario.h"
#include "foo/api.h"
#include "foo/core/pdev.h"
