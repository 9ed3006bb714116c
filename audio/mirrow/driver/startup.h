// The port-class StartDevice callback: resources split per subdevice, the adapter, and the
// "Topology", "Wave" and "Uart" subdevices with their connections.
#pragma once

#include "portcls/portcls.h"

#include "mirrow/driver/mirrow.h"

NTSTATUS StartDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp, PRESOURCELIST ResourceList);
NTSTATUS AssignResources(PRESOURCELIST ResourceList, PRESOURCELIST* ResourceListTopology,
                         PRESOURCELIST* ResourceListWave, PRESOURCELIST* ResourceListUart,
                         PRESOURCELIST* ResourceListAdapter);
NTSTATUS InstallSubdevice(PDEVICE_OBJECT DeviceObject, PIRP Irp, PCWSTR Name, REFCLSID PortClassId,
                          REFCLSID MiniportClassId, PFNCREATEMINIPORT MiniportCreate, PUNKNOWN UnknownAdapter,
                          PRESOURCELIST ResourceList, REFIID PortInterfaceId, PUNKNOWN* OutPortInterface,
                          PUNKNOWN* OutPortUnknown);
