// Everything the graphics engine offers a display driver.
#pragma once

#include "gdi/caps.h"
#include "gdi/driver.h"
#include "gdi/objects.h"
#include "gdi/render.h"
#include "gdi/services.h"
#include "gdi/types.h"
