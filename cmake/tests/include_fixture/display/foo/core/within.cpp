#include <cstdint>

#include "foo/core/pdev.h"
#include "kernel/api.h"
