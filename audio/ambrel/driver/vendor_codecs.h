// Creators of the codec classes of other makers, as the codec factory chooses them by vendor ID.
#pragma once

#include "ambrel/driver/codec.h"

NTSTATUS CreateTess0811Codec(PUNKNOWN* ppUnknown);
NTSTATUS CreateTess2123Codec(PUNKNOWN* ppUnknown);
NTSTATUS CreateTess9744Codec(PUNKNOWN* ppUnknown);
NTSTATUS CreateTess9756Codec(PUNKNOWN* ppUnknown);
NTSTATUS CreateQua4201Codec(PUNKNOWN* ppUnknown);
NTSTATUS CreateMz743Codec(PUNKNOWN* ppUnknown);
