// The chip's status events, polled for the private control interface.
#pragma once

#include "cordix/core/pdev.h"

// Output block of the status event poll: five words, the first the block's size.
#define STATUS_EVENTS_SIZE 20

// The register at dword index `ulIndex` becomes its value AND `ulMask`.
VOID vAndRegister(PDEV* ppdev, ULONG ulIndex, ULONG ulMask);
// Takes and clears the pending events of the status register into `pulOut` (20 bytes); always 0.
ULONG vPollStatusEvents(PDEV* ppdev, ULONG* pulOut);
