// Driver entry and adapter start-up: the controller, power management, the topology and wave
// subdevices and their physical connections, and the system-control dispatch for WMI.
#include "ambrel/driver/ambrel.h"

#include "ambrel/driver/ctrlr.h"
#include "ambrel/driver/debug.h"
#include "ambrel/driver/minmxr.h"
#include "ambrel/driver/minwvcyc.h"
#include "ambrel/driver/minwvpci.h"

// Brings the adapter up under the port class and takes it down again. DriverEntry allocates the
// debug log, lets the port class fill in the driver object, then hooks the system-control and
// unload entries and keeps the old pointers to chain to. AddAdapterDevice reserves room for the
// adapter context, and StartAdapterDevice fills it, creates the controller and installs topology
// and wave before connecting them, since a connection needs both ports. DispatchSystemControl
// later finds the WMI library context through that same adapter context, and DriverUnload frees
// what DriverEntry allocated.
static const char STR_MODULENAME[] = "ZEB ambrel: ";
static const char STR_FILENAME[] = "ambrel";

// StartAdapterDevice sets this when the wave cyclic port has no IPortEvents interface; a later
// start that does find the interface does not clear it.
BOOL bWin98GDetected = FALSE;
// The wave configuration is chosen when the driver is built; the shipped build is the cyclic one.
#ifndef AMBREL_WAVE_CYCLIC
#define AMBREL_WAVE_CYCLIC TRUE
#endif
const BOOL bUseWaveCyclic = AMBREL_WAVE_CYCLIC;
UNICODE_STRING RegistryPathCopy = {};
// Read at each device start, so a replacement creator has to be in place before StartAdapterDevice
// runs. A null entry makes InstallSubdevice fail with STATUS_NOT_IMPLEMENTED.
MINIPORT_CREATORS MiniportCreators = {CreateMiniportTopology, CreateMiniportWaveCyclic, CreateMiniportWavePci};

namespace {

// The port class's own handlers, saved by DriverEntry before its hooks replace them.
// DispatchSystemControl calls this one without a null test, which holds because the hook goes in
// only after the pointer is saved.
PDRIVER_DISPATCH PortClassSystemControl = nullptr;
PDRIVER_UNLOAD PortClassDriverUnload = nullptr;
const ULONG kPathTag = MakePoolTag("Ambr");

void PrintInstructions() {
    static const char* const lines[] = {
        "\tDBG_NONE        0x00000000", "\tDBG_PRINT       0x00000001", "\tDBG_WARNING     0x00000002",
        "\tDBG_ERR         0x00000004", "\tDBG_INIT        0x00000008", "\t.",
        "\tDBG_STREAM      0x00000010", "\tDBG_POWER       0x00000020", "\tDBG_DMA         0x00000040",
        "\tDBG_CTRLRREGS   0x00000080", "\tDBG_CODECREGS   0x00000100", "\tDBG_SPKR_CONFIG 0x00000200",
        "\tDBG_PROP_HNDLR  0x00000400", "\tDBG_MISC        0x00001000", "",
        "\tDBG_ALL         0xffffffff", "",
    };
    DOUT(DBG_PRINT, ("Ambrel debugging instructions:"));
    DOUT(DBG_PRINT, ("\tSet ulDebugLvl (0x%08x) level to enable driver ouput.", LogPtr(&ulDebugLvl)));
    DOUT(DBG_PRINT, ("\tCurrently set to %x.", (unsigned)ulDebugLvl));
    // The text goes through "%s" so that it is never taken for a format string itself.
    for (const char* line : lines) DOUT(DBG_PRINT, ("%s", line));
}

// Leaves PhysicalDeviceObject alone: AddAdapterDevice stored it before the start and nothing in
// the start path would set it again. A null pIce is what tells DispatchSystemControl to hand
// requests straight to the port class.
void ClearContext(PADAPTER_CONTEXT pContext) {
    pContext->pController = nullptr;
    pContext->pIce = nullptr;
}

}  // namespace

NTSTATUS DriverEntry(PDRIVER_OBJECT pDriverObject, PUNICODE_STRING pRegistryPath) {
    PAGED_CODE();
    PrintInstructions();
    NTSTATUS ntStatus = AllocateDebugLog();
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    DOUT(DBG_PRINT, ("\tDebug Log is at 0x%08x", LogPtr(DebugLog)));
    DOUT(DBG_PRINT, ("%s", ""));

    ntStatus = PcInitializeAdapterDriver(pDriverObject, pRegistryPath, AddAdapterDevice);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Portclass failed to initialize the adapter driver!");
        // A driver whose entry fails is never unloaded, so the log goes now.
        FreeDebugLog();
        return ntStatus;
    }
    // This must follow PcInitializeAdapterDriver, which fills the dispatch table and the unload
    // entry. Saving the pointers any earlier would lose the port class's handlers, and saving them
    // after the hooks would make our functions call themselves.
    PortClassSystemControl = pDriverObject->MajorFunction[IRP_MJ_SYSTEM_CONTROL];
    pDriverObject->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = DispatchSystemControl;
    PortClassDriverUnload = pDriverObject->DriverUnload;
    pDriverObject->DriverUnload = DriverUnload;

    RegistryPathCopy.Length = 0;
    RegistryPathCopy.MaximumLength = pRegistryPath->Length;
    // One WCHAR more than the path is allocated and zeroed, because MaximumLength equals Length
    // and leaves RtlCopyUnicodeString no room to add a terminator. A path of 10 characters has
    // Length 20 and gets 22 bytes, the last two staying zero.
    RegistryPathCopy.Buffer =
        static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, pRegistryPath->Length + sizeof(WCHAR), kPathTag));
    if (!RegistryPathCopy.Buffer) {
        DERR("Failed to allocate space for the registry key!");
        FreeDebugLog();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(RegistryPathCopy.Buffer, pRegistryPath->Length + sizeof(WCHAR));
    RtlCopyUnicodeString(&RegistryPathCopy, pRegistryPath);
    return STATUS_SUCCESS;
}

NTSTATUS AddAdapterDevice(PDRIVER_OBJECT pDriverObject, PDEVICE_OBJECT pPDO) {
    PAGED_CODE();
    // 3 is the most subdevices the port class will accept for this device; start-up registers two.
    // The extension size has to be the port class's part plus ours, because GetAdapterContext
    // finds the context right behind PORT_CLASS_DEVICE_EXTENSION_SIZE.
    NTSTATUS ntStatus = PcAddAdapterDevice(pDriverObject, pPDO, StartAdapterDevice, 3,
                                           PORT_CLASS_DEVICE_EXTENSION_SIZE + sizeof(ADAPTER_CONTEXT));
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Portclass add adapter failed!");
        return ntStatus;
    }
    // The WMI registration reports the physical device; the new functional device sits on top of it.
    if (pPDO->AttachedDevice) GetAdapterContext(pPDO->AttachedDevice)->PhysicalDeviceObject = pPDO;
    return STATUS_SUCCESS;
}

// Creates a port and a miniport, binds them with Init and registers the port under pName. On
// success the caller owns a reference in ppUnknownPort and, if it asked for one, in ppMiniport;
// the creation references are dropped here either way. Start-up passes null for ppMiniport when it
// installs the wave device.
NTSTATUS InstallSubdevice(PDEVICE_OBJECT pFDO, PIRP pIrp, PRESOURCELIST pResourceList, const WCHAR* pName,
                          REFCLSID PortClassId, PFNCREATEMINIPORT pMiniportCreate, PUNKNOWN pUnknownController,
                          PUNKNOWN* ppMiniport, PUNKNOWN* ppUnknownPort) {
    PAGED_CODE();
    PPORT pPort = nullptr;
    NTSTATUS ntStatus = PcNewPort(&pPort, PortClassId);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Creation of port object failed!");
        return ntStatus;
    }
    PUNKNOWN pMiniport = nullptr;
    ntStatus = pMiniportCreate ? pMiniportCreate(&pMiniport) : STATUS_NOT_IMPLEMENTED;
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to create the miniport!");
        pPort->Release();
        return ntStatus;
    }
    // From here on both references go on every path.
    const char* pFailure = nullptr;
    // The else-if chain stops at the first failure, with ntStatus holding that step's status and
    // pFailure its message, so a port whose Init failed is never registered.
    ntStatus = pPort->Init(pFDO, pIrp, pMiniport, pUnknownController, pResourceList);
    if (!NT_SUCCESS(ntStatus)) {
        pFailure = "Initialization of port and miniport driver failed!";
    } else if (!NT_SUCCESS(ntStatus = PcRegisterSubdevice(pFDO, const_cast<PWSTR>(pName), pPort))) {
        pFailure = "Registration of port driver failed!";
    } else if (!NT_SUCCESS(ntStatus = pPort->QueryInterface(IID_IUnknown, reinterpret_cast<PVOID*>(ppUnknownPort)))) {
        pFailure = "Failed to get unknown pointer on port driver!";
    } else if (ppMiniport) {
        // The result of this query does not reach ntStatus, so the function can succeed with
        // *ppMiniport still null. StartAdapterDevice tests the topology pointer for that reason.
        pMiniport->QueryInterface(IID_IMiniport, reinterpret_cast<PVOID*>(ppMiniport));
    }
    if (pFailure) DERR(pFailure);
    pMiniport->Release();
    pPort->Release();
    return ntStatus;
}

// Each step that fails releases what the earlier ones took, in the failing branch or through the
// two lambdas below, and returns that step's status. A new step needs the cleanup that matches its
// place in the sequence.
NTSTATUS StartAdapterDevice(PDEVICE_OBJECT pFDO, PIRP pIrp, PRESOURCELIST pResourceList) {
    PAGED_CODE();
    DOUT(DBG_PRINT, ("Starting ambrel..."));
    DOUT(DBG_PRINT, ("Build %s %s", __DATE__, __TIME__));
    PADAPTER_CONTEXT pContext = GetAdapterContext(pFDO);
    // Done before anything can fail, so a failed restart does not leave pointers from an earlier
    // start in the context.
    ClearContext(pContext);

    // The older port-class generation has no port events on its wave cyclic port.
    PPORT pProbePort = nullptr;
    NTSTATUS ntStatus = PcNewPort(&pProbePort, CLSID_PortWaveCyclic);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("OS check failed!");
        return ntStatus;
    }
    PPORTEVENTS pPortEvents = nullptr;
    if (NT_SUCCESS(pProbePort->QueryInterface(IID_IPortEvents, reinterpret_cast<PVOID*>(&pPortEvents)))) {
        DOUT(DBG_INIT, ("OS not Win98G!"));
        pPortEvents->Release();
    } else {
        bWin98GDetected = TRUE;
        DOUT(DBG_INIT, ("Win98G detected."));
    }
    pProbePort->Release();

    PUNKNOWN pUnknownController = nullptr;
    ntStatus = CreateController(&pUnknownController);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to create the common hardware object!");
        return ntStatus;
    }
    PCONTROLLER pController = nullptr;
    ntStatus = pUnknownController->QueryInterface(IID_IController, reinterpret_cast<PVOID*>(&pController));
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get IController interface on the controller!");
        pUnknownController->Release();
        return ntStatus;
    }
    ntStatus = pController->Init(pResourceList, pFDO);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to initialize the controller!");
        pController->Release();
        pUnknownController->Release();
        return ntStatus;
    }
    pContext->pController = pController;

    // Undoes everything up to the controller. The context is cleared first, so it never points at
    // a controller whose references are already gone. pIce needs no release of its own, being the
    // controller's.
    auto releaseController = [&] {
        ClearContext(pContext);
        pController->Release();
        pUnknownController->Release();
    };

    CIce* pIce = nullptr;
    ntStatus = pController->QueryInterface(IID_IIce, reinterpret_cast<PVOID*>(&pIce));
    // A query that succeeds but yields null also counts as failure. Its success status is turned
    // into STATUS_UNSUCCESSFUL, or the caller would take the device for started.
    if (!NT_SUCCESS(ntStatus) || !pIce) {
        releaseController();
        DERR("Couldn't get the ice object interface!");
        return NT_SUCCESS(ntStatus) ? STATUS_UNSUCCESSFUL : ntStatus;
    }
    pContext->pIce = pIce;

    ntStatus = PcRegisterAdapterPowerManagement(pUnknownController, pFDO);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to register the controller with portclass!");
        releaseController();
        return ntStatus;
    }
    DOUT(DBG_INIT, ("  ...controller initialization complete."));

    PUNKNOWN pTopologyMiniport = nullptr, pTopologyPort = nullptr;
    // Topology gets no resource list; only the wave subdevice below is given the hardware
    // resources.
    ntStatus = InstallSubdevice(pFDO, pIrp, nullptr, u"Topology", CLSID_PortTopology,
                                MiniportCreators.CreateMiniportTopology, pUnknownController, &pTopologyMiniport,
                                &pTopologyPort);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to create the topology miniport!");
        releaseController();
        return ntStatus;
    }
    DOUT(DBG_INIT, ("  ...topology miniport installed."));

    TopologyZEB* pTopology = nullptr;
    // The TopologyZEB interface is needed for GetOSPin further down. Its own reference keeps the
    // miniport alive, so the IMiniport one can go at once, whether or not the query worked.
    ntStatus = pTopologyMiniport
                   ? pTopologyMiniport->QueryInterface(IID_TopologyZEB, reinterpret_cast<PVOID*>(&pTopology))
                   : STATUS_INVALID_PARAMETER;
    if (pTopologyMiniport) pTopologyMiniport->Release();
    if (!NT_SUCCESS(ntStatus)) {
        DOUT(DBG_ERR, ("Could not create or query TopologyZEB"));
        pTopologyPort->Release();
        releaseController();
        return ntStatus;
    }

    PUNKNOWN pWavePort = nullptr;
    ntStatus = InstallSubdevice(pFDO, pIrp, pResourceList, u"Wave",
                                bUseWaveCyclic ? CLSID_PortWaveCyclic : CLSID_PortWavePci,
                                bUseWaveCyclic ? MiniportCreators.CreateMiniportWaveCyclic
                                               : MiniportCreators.CreateMiniportWavePci,
                                pController, nullptr, &pWavePort);
    if (!NT_SUCCESS(ntStatus))
        DERR(bUseWaveCyclic ? "Installation of the wavecyclic miniport failed!"
                            : "Installation of the wavepci miniport failed!");
    else
        DOUT(DBG_INIT, (bUseWaveCyclic ? "  ...wavecyclic miniport installed." : "  ...wavepci miniport installed."));
    // From here the topology pointers are known to be valid, but pWavePort is still null when the
    // wave installation failed, hence its test.
    auto releaseAll = [&] {
        pTopology->Release();
        pTopologyPort->Release();
        if (pWavePort) pWavePort->Release();
        releaseController();
    };
    if (!NT_SUCCESS(ntStatus)) {
        releaseAll();
        return ntStatus;
    }

    // Connections run from source to destination: playback leaves wave pin 2 for the topology, and
    // capture comes back from the topology to wave pin 3. GetOSPin translates the mixer pin names
    // into the pin numbers the topology filter registered, while 2 and 3 must match the wave
    // miniport's own pins.
    ntStatus = PcRegisterPhysicalConnection(pFDO, pWavePort, 2, pTopologyPort,
                                            pTopology->GetOSPin(MIXERPIN_WAVEOUT_SOURCE));
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to connect wave out!");
        releaseAll();
        return ntStatus;
    }
    ntStatus = PcRegisterPhysicalConnection(pFDO, pTopologyPort, pTopology->GetOSPin(MIXERPIN_WAVEIN_DEST),
                                            pWavePort, 3);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to connect wave in!");
        releaseAll();
        return ntStatus;
    }

    DOUT(DBG_PRINT, ("  ...initialization complete!"));
    // Only the start-up references go here. The context is not cleared as on the failure paths,
    // because DispatchSystemControl reads pIce from now on.
    pTopology->Release();
    pTopologyPort->Release();
    pWavePort->Release();
    pController->Release();
    pUnknownController->Release();
    return STATUS_SUCCESS;
}

// Offers the request to the WMI library first and chains to the port class whatever the library
// did not take. The device extension starts out zeroed, so a request that arrives before the start
// finds pIce null and is passed on.
NTSTATUS DispatchSystemControl(PDEVICE_OBJECT pFDO, PIRP pIrp) {
    PAGED_CODE();
    CIce* pIce = GetAdapterContext(pFDO)->pIce;
    if (!pIce) {
        DOUT(DBG_PRINT, ("WMI IRP recieved before ICE construction complete!"));
        return PortClassSystemControl(pFDO, pIrp);
    }
    SYSCTL_IRP_DISPOSITION disposition = IrpNotWmi;
    NTSTATUS ntStatus = WmiSystemControl(pIce->GetWmiLibContext(), pFDO, pIrp, &disposition);
    // A request the library already completed is not passed on again.
    if (!NT_SUCCESS(ntStatus) && disposition != IrpProcessed)
        return PortClassSystemControl(pFDO, pIrp);
    // After IrpProcessed the request must not be touched again. IrpNotCompleted means the library
    // handled it but left completion to the driver. The remaining dispositions, a forwarded
    // request or one that is not WMI at all, belong to the port class.
    switch (disposition) {
    case IrpProcessed:
        return ntStatus;
    case IrpNotCompleted:
        IoCompleteRequest(pIrp, IO_NO_INCREMENT);
        return ntStatus;
    default:
        return PortClassSystemControl(pFDO, pIrp);
    }
}

void DriverUnload(PDRIVER_OBJECT pDriverObject) {
    PAGED_CODE();
    DOUT(DBG_PRINT, ("Unloading ambrel.sys."));
    if (RegistryPathCopy.Buffer) {
        ExFreePoolWithTag(RegistryPathCopy.Buffer, kPathTag);
        RegistryPathCopy = {};
    }
    if (PortClassDriverUnload) PortClassDriverUnload(pDriverObject);
    // The log goes last, after the messages above and the port class's own unload.
    FreeDebugLog();
}
