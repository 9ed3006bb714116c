// The performance and WMI provider.
#include "ambrel/driver/ice.h"

#include "ambrel/driver/ambrel.h"
#include "ambrel/driver/debug.h"

static const char STR_MODULENAME[] = "ZEB ice: ";
static const char STR_FILENAME[] = "ice";

namespace {

const ULONG kIceTag = MakePoolTag("Ambr");

// One list per wave port; the statistics block of the other port is not visible.
WMIGUIDREGINFO CyclicGuidList[] = {
    {&Ambrel_HardwareConfiguration_GUID, 1, 0},
    {&Ambrel_HardwareStatistics_GUID, 1, 0},
    {&Ambrel_CyclicAudioStatistics_GUID, 1, 0},
    {&Ambrel_PciAudioStatistics_GUID, 1, WMIREG_FLAG_REMOVE_GUID},
};
WMIGUIDREGINFO PciGuidList[] = {
    {&Ambrel_HardwareConfiguration_GUID, 1, 0},
    {&Ambrel_HardwareStatistics_GUID, 1, 0},
    {&Ambrel_CyclicAudioStatistics_GUID, 1, WMIREG_FLAG_REMOVE_GUID},
    {&Ambrel_PciAudioStatistics_GUID, 1, 0},
};

CIce* IceOf(PDEVICE_OBJECT DeviceObject) { return GetAdapterContext(DeviceObject)->pIce; }

}  // namespace

NTSTATUS CreateIce(CIce** ppIce) {
    PAGED_CODE();
    ASSERT(ppIce);
    *ppIce = new (NonPagedPool, kIceTag) CIce;
    if (!*ppIce) {
        DERR("Not enough resources to allocate the ice object!");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CIce::Init(PDEVICE_OBJECT pFDO_) {
    PAGED_CODE();
    ASSERT(pFDO_);
    pFDO = pFDO_;
    ResetAllStatistics();
    RtlZeroMemory(&HardwareConfiguration, sizeof(HardwareConfiguration));

    m_WmiLibContext.GuidCount = 4;
    m_WmiLibContext.GuidList = bUseWaveCyclic ? CyclicGuidList : PciGuidList;
    m_WmiLibContext.QueryWmiRegInfo = QueryWmiRegInfo;
    m_WmiLibContext.QueryWmiDataBlock = QueryWmiDataBlock;
    m_WmiLibContext.ExecuteWmiMethod = ExecuteWmiMethod;
    m_WmiLibContext.SetWmiDataBlock = nullptr;
    m_WmiLibContext.SetWmiDataItem = nullptr;
    m_WmiLibContext.WmiFunctionControl = nullptr;

    DOUT(DBG_INIT, ("Registering WMI hooks."));
    NTSTATUS ntStatus = IoWMIRegistrationControl(pFDO, WMIREG_ACTION_REGISTER);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to register our device object with WMI!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

CIce::~CIce() {
    PAGED_CODE();
    if (!pFDO) return;
    DOUT(DBG_INIT, ("Removing WMI hooks."));
    if (!NT_SUCCESS(IoWMIRegistrationControl(pFDO, WMIREG_ACTION_DEREGISTER))) DERR("Failed to remove our WMI hooks!");
}

void CIce::ResetHardwareStatistics() { RtlZeroMemory(&HardwareStatistics, sizeof(HardwareStatistics)); }

void CIce::ResetCyclicStreamStatistics() {
    RtlZeroMemory(&CyclicAudioStatistics.CaptureStatistics, 3 * sizeof(CyclicStreamStatistics));
}

void CIce::ResetPciStreamStatistics() {
    RtlZeroMemory(&PciAudioStatistics.CaptureStatistics, 3 * sizeof(PciStreamStatistics));
}

void CIce::ResetAllStatistics() {
    ResetHardwareStatistics();
    ResetCyclicStreamStatistics();
    ResetPciStreamStatistics();
}

NTSTATUS QueryWmiRegInfo(PDEVICE_OBJECT DeviceObject, PULONG RegFlags, PUNICODE_STRING, PUNICODE_STRING* RegistryPath,
                         PUNICODE_STRING MofResourceName, PDEVICE_OBJECT* Pdo) {
    PAGED_CODE();
    *RegFlags = WMIREG_FLAG_INSTANCE_PDO;
    *RegistryPath = &RegistryPathCopy;
    RtlInitUnicodeString(MofResourceName, u"MofResourceName");
    *Pdo = GetAdapterContext(DeviceObject)->PhysicalDeviceObject;
    return STATUS_SUCCESS;
}

NTSTATUS QueryWmiDataBlock(PDEVICE_OBJECT DeviceObject, PIRP Irp, ULONG GuidIndex, ULONG, ULONG,
                           PULONG InstanceLengthArray, ULONG BufferAvail, PUCHAR Buffer) {
    PAGED_CODE();
    CIce* pIce = IceOf(DeviceObject);
    const void* block = nullptr;
    ULONG size = 0;
    switch (GuidIndex) {
    case 0: block = &pIce->HardwareConfiguration; size = sizeof(pIce->HardwareConfiguration); break;
    case 1: block = &pIce->HardwareStatistics; size = sizeof(pIce->HardwareStatistics); break;
    case 2: block = &pIce->CyclicAudioStatistics; size = sizeof(pIce->CyclicAudioStatistics); break;
    case 3: block = &pIce->PciAudioStatistics; size = sizeof(pIce->PciAudioStatistics); break;
    default:
        DERR("Guid not recognized in QueryWmiDataBlock!");
        return WmiCompleteRequest(DeviceObject, Irp, STATUS_WMI_GUID_NOT_FOUND, 0, IO_NO_INCREMENT);
    }
    if (BufferAvail < size || !Buffer)
        return WmiCompleteRequest(DeviceObject, Irp, STATUS_BUFFER_TOO_SMALL, size, IO_NO_INCREMENT);
    InstanceLengthArray[0] = size;
    RtlCopyMemory(Buffer, block, size);
    return WmiCompleteRequest(DeviceObject, Irp, STATUS_SUCCESS, size, IO_NO_INCREMENT);
}

NTSTATUS ExecuteWmiMethod(PDEVICE_OBJECT DeviceObject, PIRP Irp, ULONG GuidIndex, ULONG, ULONG MethodId,
                          ULONG InBufferSize, ULONG, PUCHAR Buffer) {
    PAGED_CODE();
    CIce* pIce = IceOf(DeviceObject);
    NTSTATUS ntStatus = STATUS_SUCCESS;
    switch (GuidIndex) {
    case 1:
        if (MethodId == 1) {
            pIce->ResetHardwareStatistics();
        } else {
            DERR("We don't support that method ID!");
            ntStatus = STATUS_WMI_ITEMID_NOT_FOUND;
        }
        break;
    case 2:
    case 3: {
        UCHAR* pEnabled = GuidIndex == 2 ? &pIce->CyclicAudioStatistics.EnhancedPerformanceMonitoringEnabled
                                         : &pIce->PciAudioStatistics.EnhancedPerformanceMonitoringEnabled;
        if (MethodId == 1) {
            if (GuidIndex == 2)
                pIce->ResetCyclicStreamStatistics();
            else
                pIce->ResetPciStreamStatistics();
        } else if (MethodId == 2) {
            if (InBufferSize == 0 || !Buffer)
                ntStatus = STATUS_INVALID_PARAMETER_MIX;
            else
                *pEnabled = Buffer[0];
        } else {
            DERR("We don't support that method ID!");
            ntStatus = STATUS_WMI_ITEMID_NOT_FOUND;
        }
        break;
    }
    default:
        DERR("Guid not recognized in ExecuteWmiMethod!");
        ntStatus = STATUS_WMI_GUID_NOT_FOUND;
        break;
    }
    return WmiCompleteRequest(DeviceObject, Irp, ntStatus, 0, IO_NO_INCREMENT);
}
