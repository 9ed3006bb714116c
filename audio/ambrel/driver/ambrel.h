// The adapter driver: its entry points, its part of the device extension and its driver-wide state.
#pragma once

#include "ambrel/driver/ice.h"
#include "ambrel/driver/interfaces.h"

// The adapter's own part of the device extension, behind the port class's part.
typedef struct {
    PCONTROLLER pController;
    CIce* pIce;  // the controller's, no reference of its own
    PDEVICE_OBJECT PhysicalDeviceObject;
} ADAPTER_CONTEXT, *PADAPTER_CONTEXT;

inline PADAPTER_CONTEXT GetAdapterContext(PDEVICE_OBJECT pFDO) {
    return reinterpret_cast<PADAPTER_CONTEXT>(static_cast<PUCHAR>(pFDO->DeviceExtension) +
                                              PORT_CLASS_DEVICE_EXTENSION_SIZE);
}

extern BOOL bWin98GDetected;
extern const BOOL bUseWaveCyclic;
extern UNICODE_STRING RegistryPathCopy;

typedef NTSTATUS (*PFNCREATEMINIPORT)(PUNKNOWN* ppUnknown);
// The miniports start-up installs (tests put stand-ins in their place).
struct MINIPORT_CREATORS {
    PFNCREATEMINIPORT CreateMiniportTopology;
    PFNCREATEMINIPORT CreateMiniportWaveCyclic;
    PFNCREATEMINIPORT CreateMiniportWavePci;
};
extern MINIPORT_CREATORS MiniportCreators;

DRVEXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT pDriverObject, PUNICODE_STRING pRegistryPath);
NTSTATUS AddAdapterDevice(PDRIVER_OBJECT pDriverObject, PDEVICE_OBJECT pPDO);
NTSTATUS StartAdapterDevice(PDEVICE_OBJECT pFDO, PIRP pIrp, PRESOURCELIST pResourceList);
NTSTATUS InstallSubdevice(PDEVICE_OBJECT pFDO, PIRP pIrp, PRESOURCELIST pResourceList, const WCHAR* pName,
                          REFCLSID PortClassId, PFNCREATEMINIPORT pMiniportCreate, PUNKNOWN pUnknownController,
                          PUNKNOWN* ppMiniport, PUNKNOWN* ppUnknownPort);
NTSTATUS DispatchSystemControl(PDEVICE_OBJECT pFDO, PIRP pIrp);
void DriverUnload(PDRIVER_OBJECT pDriverObject);
