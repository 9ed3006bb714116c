// Everything of DirectDraw and Direct3D a display driver sees.
#pragma once

#include "dx/d3ddp2.h"
#include "dx/d3dhal.h"
#include "dx/ddcallbacks.h"
#include "dx/ddcaps.h"
#include "dx/ddguids.h"
#include "dx/ddheap.h"
#include "dx/ddobjects.h"
#include "dx/ddtypes.h"
#include "dx/ddvideo.h"
