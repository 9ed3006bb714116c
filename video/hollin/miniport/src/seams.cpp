#include "hollin/miniport/src/seams.h"

#include "hollin/hal/hal.h"

PVOID ZanEmulatorPortTable(BOOLEAN) { return nullptr; }

VOID ZanGiveEmulatorAccess(PZAN_DEVICE_EXTENSION, PVIDEO_PORT_CONFIG_INFO config) {
    config->NumEmulatorAccessEntries = 0;
    config->EmulatorAccessEntries = nullptr;
    config->EmulatorAccessEntriesContext = 0;
    config->HardwareStateSize = 0;
}

ULONG ZanReturnToVga(PZAN_DEVICE_EXTENSION pExt) { return HALSwitchToVGA(pExt->pBoard); }
