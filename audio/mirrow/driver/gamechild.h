// The two virtual functions of the chip that have no PCI function of their own, reported as child
// devices of the audio device: the legacy gameport and the soft modem on the AC-link's secondary
// codec. The driver's plug-and-play and power dispatch routines serve them, the audio device and
// the two side devices (the soft-modem interface device and the control device).
#pragma once

#include "portcls/portcls.h"

struct GameChildExtension {
    PDEVICE_OBJECT Self;
    ULONG SystemState;
    ULONG DeviceState;
    UCHAR Started;
    ULONG Reserved;
    // In the word the dispatch hooks read on every device (byte 20, the audio device's tag word).
    ULONG Signature;
};

extern PDEVICE_OBJECT gGamePortPdo, gModemPdo;

BOOLEAN GamePortChildExists();
NTSTATUS Game_Pnp(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS Game_Power(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS Game_FDO_PnP(PDEVICE_OBJECT DeviceObject, PIRP Irp, PIO_STACK_LOCATION Stack, PVOID Extension);
NTSTATUS Game_PhyDO_PnP(PDEVICE_OBJECT DeviceObject, PIRP Irp, PIO_STACK_LOCATION Stack, GameChildExtension* Extension);
NTSTATUS Game_FDO_Power(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS Game_PhyDO_Power(PDEVICE_OBJECT DeviceObject, PIRP Irp, GameChildExtension* Extension);
void ReadModemPciId();
