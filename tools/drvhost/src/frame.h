// Frames a person looks at are written by the platform's one PNG writer.
#pragma once

#include "plat/testing/png.h"

namespace drvhost {
using plat::testing::write_png;
}  // namespace drvhost
