// Waiting and time for the drivers' video code: a sleep on a kernel event of its own (virtual time
// runs meanwhile) and the performance counter in milliseconds.
#pragma once

#include "gdi/ddi.h"

VOID vSleepMs(ULONG ms);
ULONGLONG ullQueryTimeMs();
