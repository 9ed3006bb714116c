// Where discovery, the requests and the mode set meet features this build of the miniport does not
// carry: interrupt sharing and hooking, VGA compatibility. Each answers as a board without the
// feature.
#pragma once

#include "hollin/miniport/src/extension.h"

// Interrupt sharing: the adapter's interrupt is not used (0); with it unusable there are no sources
// to quiesce and the interrupt routine claims nothing.
UCHAR ZanSetupInterruptSharing(PZAN_DEVICE_EXTENSION pExt);

// VGA compatibility: no emulator access entries and no hardware-state buffer are given to the port;
// the emulator-port tables are empty.
PVOID ZanEmulatorPortTable(BOOLEAN wide_panel);
VOID ZanGiveEmulatorAccess(PZAN_DEVICE_EXTENSION pExt, PVIDEO_PORT_CONFIG_INFO config);
// Back to the VGA text mode the BIOS left: the hardware layer's switch.
ULONG ZanReturnToVga(PZAN_DEVICE_EXTENSION pExt);

// Board names, registry hardware information.
VOID ZanPublishHardwareInformation(PZAN_DEVICE_EXTENSION pExt);
