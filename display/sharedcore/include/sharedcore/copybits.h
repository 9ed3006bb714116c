// DrvCopyBits: the driver's DrvBitBlt with the source copy, no mask and no brush.
#pragma once

#include "gdi/ddi.h"

FN_DrvBitBlt DrvBitBlt;
FN_DrvCopyBits DrvCopyBits;
