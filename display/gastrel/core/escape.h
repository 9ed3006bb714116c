// The driver's escapes: the engine's standard ones, the private control interface behind the
// control-configuration escape, and the queue server's client interface.
#pragma once

#include "gastrel/core/pdev.h"
#include "sharedcore/escape.h"

ULONG uMXDCECI(PDEV* ppdev, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// The request's status before the inversion; wrong sizes or missing blocks give QSERR_BAD_ESCAPE.
ULONG ulQSEscape(PDEV* ppdev, QSESCAPE e, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// The chip's status events for the private interface: five words, the first 20.
ULONG ulReadEventStatus(PDEV* ppdev, ULONG* pulOut);
// The register at dword index ulIndex of the first controller ANDed with ulMask.
volatile ULONG* vAndRegister(PDEV* ppdev, ULONG ulIndex, ULONG ulMask);
