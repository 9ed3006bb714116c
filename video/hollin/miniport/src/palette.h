// The DAC palette: colour registers, a 256-word-per-colour look-up table, and the per-device gamma
// tables applied through it after a mode set.
#pragma once

#include "hollin/miniport/src/extension.h"

#define ZAN_LUT_INPUT_SIZE 1547u

// SET_COLOR_REGISTERS: {count, first} then 4-byte {red, green, blue, unused} entries. Status 0, 87, 122.
ULONG ZanSetColorRegisters(PZAN_DEVICE_EXTENSION pExt, const VOID* input, ULONG length);
// SET_COLOR_LUT_DATA: {1536, 1} then 256 red, 256 green and 256 blue words. Status 0, 87, 122.
ULONG ZanSetColorLutData(PZAN_DEVICE_EXTENSION pExt, const VOID* input, ULONG length);
VOID ZanLoadGammaTables(PZAN_DEVICE_EXTENSION pExt);
