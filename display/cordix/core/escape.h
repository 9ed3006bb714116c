// The driver's escapes: the engine's standard ones, the private control interface behind the
// control-configuration escape, and the queue server's client interface.
#pragma once

#include "cordix/core/pdev.h"
#include "sharedcore/escape.h"

ULONG uMXDCECI(PDEV* ppdev, ULONG ulCode, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// The request's result before the inversion; bad sizes or missing buffers give QSERR_BAD_ESCAPE.
ULONG ulQSEscape(PDEV* ppdev, QSESCAPE e, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
