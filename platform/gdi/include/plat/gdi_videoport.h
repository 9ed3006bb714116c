// A display device whose miniport is a miniport module that the video port stand-in loaded: the
// engine's EngDeviceIoControl on `hDriver` reaches that device's start-I/O routine, so a display
// driver and its miniport run together on one adapter model.
#pragma once

#include "gdi/types.h"

namespace plat::gdi {

// From now on requests on `hDriver` go to video port device `device` (plat::videoport's numbering).
// Buffered requests share the one system buffer that EngDeviceIoControl makes; clear_miniport() ends it.
void attach_video_port_device(HANDLE hDriver, unsigned device);

}  // namespace plat::gdi
