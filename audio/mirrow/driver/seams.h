// Where start-up, power and dispatch meet a part of the driver that comes later: the soft modem's
// AC-link. Each answers as the device does without that part.
#pragma once

#include "portcls/portcls.h"

// The soft modem's AC-link: never active without its driver's interface.
BOOLEAN SoftModemLinkActive();
void SoftModemResume();
void SoftModemPowerDown();
void SoftModemPowerDownDaa();
void SetModemPciBits();
// The interface table is not offered yet: the request is refused and the table left alone.
NTSTATUS GetModemLinkInterface(PVOID table);
