// Moved: the standard video requests are shared with the display drivers in video/ioctl.h.
#pragma once
#include "video/ioctl.h"
