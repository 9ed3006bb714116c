// Where discovery, the requests and the mode set meet features this build of the miniport does not
// carry: VGA compatibility. Each answers as a board without the feature.
#pragma once

#include "hollin/miniport/src/extension.h"

// VGA compatibility: no emulator access entries and no hardware-state buffer are given to the port;
// the emulator-port tables are empty.
PVOID ZanEmulatorPortTable(BOOLEAN wide_panel);
VOID ZanGiveEmulatorAccess(PZAN_DEVICE_EXTENSION pExt, PVIDEO_PORT_CONFIG_INFO config);
// Back to the VGA text mode the BIOS left: the hardware layer's switch.
ULONG ZanReturnToVga(PZAN_DEVICE_EXTENSION pExt);

// Board names, registry hardware information.
VOID ZanPublishHardwareInformation(PZAN_DEVICE_EXTENSION pExt);
