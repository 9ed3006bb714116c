// The later parts' places, answered as the device does without them.
#include "mirrow/driver/seams.h"

BOOLEAN SoftModemLinkActive() { return FALSE; }
void SoftModemResume() {}
void SoftModemPowerDown() {}
void SoftModemPowerDownDaa() {}
void SetModemPciBits() {}
NTSTATUS GetModemLinkInterface(PVOID) { return STATUS_NOT_SUPPORTED; }

