// StartDevice: the assigned resources split per subdevice, the adapter common object registered for
// power management, and the subdevices installed and connected.
#include "mirrow/driver/startup.h"

#include <initializer_list>

#include "mirrow/driver/adptcomm.h"
#include "mirrow/driver/debug.h"

namespace {

void ReleaseList(PRESOURCELIST* list) {
    if (*list) (*list)->Release();
    *list = nullptr;
}

// A sublist with the first entry of each type given, in order.
NTSTATUS NewSublist(PRESOURCELIST ResourceList, PRESOURCELIST* list, std::initializer_list<CM_RESOURCE_TYPE> types) {
    *list = nullptr;
    NTSTATUS status = PcNewResourceSublist(list, nullptr, PagedPool, ResourceList, (ULONG)types.size());
    if (!NT_SUCCESS(status)) return status;
    for (CM_RESOURCE_TYPE type : types) {
        NTSTATUS added = (*list)->AddEntryFromParent(ResourceList, type, 0);
        ASSERTMSG("NT_SUCCESS((*ResourceList)->AddEntryFromParent((ResourceList),type,(0)))", NT_SUCCESS(added));
    }
    return status;
}

}  // namespace

NTSTATUS AssignResources(PRESOURCELIST ResourceList, PRESOURCELIST* ResourceListTopology,
                         PRESOURCELIST* ResourceListWave, PRESOURCELIST* ResourceListUart,
                         PRESOURCELIST* ResourceListAdapter) {
    PAGED_CODE();
    ASSERT(ResourceList);
    *ResourceListTopology = *ResourceListWave = *ResourceListUart = *ResourceListAdapter = nullptr;
    if (!ResourceList->NumberOfPorts() || !ResourceList->NumberOfInterrupts() || !ResourceList->NumberOfMemories())
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    NTSTATUS status = NewSublist(ResourceList, ResourceListTopology, {CmResourceTypePort, CmResourceTypeMemory});
    if (NT_SUCCESS(status))
        status = NewSublist(ResourceList, ResourceListWave,
                            {CmResourceTypePort, CmResourceTypeInterrupt, CmResourceTypeMemory});
    if (NT_SUCCESS(status)) {
        status = NewSublist(ResourceList, ResourceListUart, {CmResourceTypePort, CmResourceTypeInterrupt});
        // The UART answers 0x20 bytes into the accelerator's ports.
        PCM_PARTIAL_RESOURCE_DESCRIPTOR port = NT_SUCCESS(status) ? (*ResourceListUart)->FindTranslatedPort(0) : nullptr;
        if (port) {
            port->u.Port.Start.QuadPart += 0x20;
            port->u.Port.Length = 2;
        }
    }
    if (NT_SUCCESS(status))
        status = NewSublist(ResourceList, ResourceListAdapter,
                            {CmResourceTypePort, CmResourceTypeInterrupt, CmResourceTypeMemory});
    if (!NT_SUCCESS(status)) {
        ReleaseList(ResourceListTopology);
        ReleaseList(ResourceListWave);
        ReleaseList(ResourceListUart);
        ReleaseList(ResourceListAdapter);
    }
    return status;
}

NTSTATUS InstallSubdevice(PDEVICE_OBJECT DeviceObject, PIRP Irp, PCWSTR Name, REFCLSID PortClassId,
                          REFCLSID MiniportClassId, PFNCREATEMINIPORT MiniportCreate, PUNKNOWN UnknownAdapter,
                          PRESOURCELIST ResourceList, REFIID PortInterfaceId, PUNKNOWN* OutPortInterface,
                          PUNKNOWN* OutPortUnknown) {
    PAGED_CODE();
    ASSERT(DeviceObject);
    ASSERT(Irp);
    ASSERT(Name);
    ASSERT(ResourceList);
    PPORT port = nullptr;
    NTSTATUS status = PcNewPort(&port, PortClassId);
    if (!NT_SUCCESS(status)) {
        DERR("InstallSubdevice: PcNewPort failed");
        return status;
    }
    if (OutPortInterface) port->QueryInterface(PortInterfaceId, reinterpret_cast<PVOID*>(OutPortInterface));
    PUNKNOWN miniport = nullptr;
    if (MiniportCreate)
        status = MiniportCreate(&miniport, MiniportClassId, nullptr, NonPagedPool);
    else
        status = PcNewMiniport(reinterpret_cast<PMINIPORT*>(&miniport), MiniportClassId);
    if (!NT_SUCCESS(status)) {
        DERR("InstallSubdevice: PcNewMiniport failed");
    } else {
        status = port->Init(DeviceObject, Irp, miniport, UnknownAdapter, ResourceList);
        if (!NT_SUCCESS(status))
            DERR("InstallSubdevice: port->Init failed");
        else if (!NT_SUCCESS(status = PcRegisterSubdevice(DeviceObject, const_cast<PWSTR>(Name), port)))
            DERR("StartDevice: PcRegisterSubdevice failed");
        miniport->Release();
    }
    if (!NT_SUCCESS(status)) {
        if (OutPortInterface && *OutPortInterface) {
            (*OutPortInterface)->Release();
            *OutPortInterface = nullptr;
        }
    } else if (OutPortUnknown) {
        port->QueryInterface(IID_IUnknown, reinterpret_cast<PVOID*>(OutPortUnknown));
    }
    port->Release();
    return status;
}

NTSTATUS StartDevice(PDEVICE_OBJECT DeviceObject, PIRP Irp, PRESOURCELIST ResourceList) {
    PAGED_CODE();
    ASSERT(DeviceObject);
    ASSERT(Irp);
    ASSERT(ResourceList);
    static_cast<PULONG>(DeviceObject->DeviceExtension)[5] = kAudioDeviceTag;
    PRESOURCELIST topologyList, waveList, uartList, adapterList;
    NTSTATUS status = AssignResources(ResourceList, &topologyList, &waveList, &uartList, &adapterList);

    PADAPTERCOMMON adapter = nullptr;
    if (adapterList && NT_SUCCESS(status)) {
        status = NewAdapterCommon(&adapter, adapterList, DeviceObject);
        if (NT_SUCCESS(status)) status = PcRegisterAdapterPowerManagement(adapter, DeviceObject);
    }
    ReleaseList(&adapterList);

    PUNKNOWN topologyUnknown = nullptr, waveUnknown = nullptr;
    if (NT_SUCCESS(status))
        status = InstallSubdevice(DeviceObject, Irp, u"Topology", CLSID_PortTopology, CLSID_PortTopology,
                                  MiniportCreators.CreateMiniportTopology, adapter, topologyList, GUID_NULL, nullptr,
                                  &topologyUnknown);
    ReleaseList(&topologyList);
    if (NT_SUCCESS(status)) {
        status = InstallSubdevice(DeviceObject, Irp, u"Wave", CLSID_PortWavePci, CLSID_PortWavePci,
                                  MiniportCreators.CreateMiniportWavePci, adapter, waveList, IID_IPortWavePci, nullptr,
                                  &waveUnknown);
        if (waveUnknown)
            status = waveUnknown->QueryInterface(IID_IPortWavePci, reinterpret_cast<PVOID*>(adapter->WavePortSlot()));
    }
    ReleaseList(&waveList);
    // A UART that does not install leaves the device started without it.
    if (NT_SUCCESS(status) && gbMPU401)
        InstallSubdevice(DeviceObject, Irp, u"Uart", CLSID_PortDMus, CLSID_MiniportDriverDMusUART, nullptr,
                         adapter->GetInterruptSync(), uartList, IID_IPortDMus, nullptr, nullptr);
    ReleaseList(&uartList);

    if (topologyUnknown && waveUnknown) {
        PcRegisterPhysicalConnection(DeviceObject, topologyUnknown, 22, waveUnknown, 1);
        PcRegisterPhysicalConnection(DeviceObject, waveUnknown, 3, topologyUnknown, 0);
    }
    if (adapter) adapter->Release();
    if (topologyUnknown) topologyUnknown->Release();
    if (waveUnknown) waveUnknown->Release();
    return status;
}
