// The request path of the video port as another stand-in enters it: the graphics engine's device I/O
// control of a display driver reaches a started device's start-I/O routine with the system buffer the
// engine already made.
#pragma once

#include "videoport/video.h"

namespace plat::videoport {

// Runs the start-I/O routine of `device` on a request whose buffers the caller owns: for a buffered
// request `in` and `out` are one system buffer. Returns the status block's status and puts its
// Information into `information`. An unknown device answers ERROR_DEV_NOT_EXIST and is reported.
VP_STATUS start_io(unsigned device, ULONG code, PVOID in, ULONG in_length, PVOID out, ULONG out_length,
                   ULONG* information);

}  // namespace plat::videoport
