// Where start-up, power and dispatch meet parts of the driver that come later: the child devices
// (game port, soft modem) and the soft modem's AC-link. Each answers as the device does without that
// part.
#pragma once

#include "portcls/portcls.h"

// Child devices: none is enumerated yet, so none exists.
BOOLEAN GamePortChildExists();
NTSTATUS Game_Pnp(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS Game_Power(PDEVICE_OBJECT DeviceObject, PIRP Irp);

// The soft modem's AC-link: never active without its driver's interface.
BOOLEAN SoftModemLinkActive();
void SoftModemResume();
void SoftModemPowerDown();
void SoftModemPowerDownDaa();
void SetModemPciBits();
// The interface table is not offered yet: the request is refused and the table left alone.
NTSTATUS GetModemLinkInterface(PVOID table);
