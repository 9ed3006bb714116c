// The miniport's mode list and DrvGetModes, which hands it to the engine.
#pragma once

#include "gdi/ddi.h"

typedef struct _MODE_ENTRY {
    ULONG ulMode, cx, cy, cBitsPerPixel, ulFrequency;
} MODE_ENTRY;
static_assert(sizeof(MODE_ENTRY) == 20);

// The driver's file name in capitals, the device name of its modes; defined once by each driver.
extern const CHAR gszDeviceName[];

// The list from the miniport (freed with DbgEngFree), each entry whose depth is not one of the `cDepths`
// in `acBpp` given depth 0; the number of entries, 0 on failure.
ULONG ulFetchModeList(HANDLE hDriver, MODE_ENTRY** ppModes, ULONG* pcjEntry, const ULONG* acBpp, ULONG cDepths);
// The driver's list, with the depths it draws; DrvGetModes reads it.
ULONG GetAcceleratorModes(HANDLE hDriver, MODE_ENTRY** ppModes, ULONG* pcjEntry);

FN_DrvGetModes DrvGetModes;
