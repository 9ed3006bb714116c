#include "foo/core/pdev.h"
