// Driver-wide settings of mirrow: the straps, the registry parameters and the configuration
// addresses of the chipset's functions, filled by DriverEntry and read by everything after it.
#pragma once

#include "portcls/portcls.h"

extern UCHAR gbMPU401;
extern UCHAR gbGamePort;
extern UCHAR gbZVDisable;
extern UCHAR gbZVStrap;  // the south bridge disabled ZV: "PMDynamic" is not written back
extern ULONG ModelType;
struct ModemInfo {
    USHORT EnumModem;
    USHORT CodecVendorId1, CodecVendorId2;  // the modem codec's vendor ID registers as last read
    USHORT SubsystemId, SubvendorId;        // what the modem child's hardware ID carries
    UCHAR SouthBridgeModem;                 // the south bridge's modem strap: its subsystem dword names the modem
};
extern ModemInfo gModemInfo;
extern UCHAR gbModemFunction;
extern USHORT gwFourSPK;
extern ULONG gdwSpeakerMask;
extern UCHAR gbWaveTable;
extern UCHAR gbSWPos;
extern UCHAR gbNoMuteTog;
extern UCHAR gbSpdifOut;
extern UCHAR gbGPIOVol;
extern UCHAR gbSWSRC;
extern UCHAR gbChipRevision;
extern USHORT gwWdmVersion;
extern USHORT gExpectedModemId1, gExpectedModemId2;
extern PDRIVER_OBJECT gDriverObject;
extern PDEVICE_OBJECT PellatModemDevObj;
extern ULONG gSouthBridgeCfg, gPmFunctionCfg, gAudioCfg;

// The wave stream code's count of open streams lives with the adapter (adptcomm.h).

// Miniports the start-up installs; the wave and topology parts fill this table.
typedef NTSTATUS (*PFNCREATEMINIPORT)(PUNKNOWN* Unknown, REFCLSID ClassId, PUNKNOWN OuterUnknown, POOL_TYPE PoolType);
struct MINIPORT_CREATORS {
    PFNCREATEMINIPORT CreateMiniportTopology;
    PFNCREATEMINIPORT CreateMiniportWavePci;
};
extern MINIPORT_CREATORS MiniportCreators;

// Extension tag words: the audio device's, and the child devices'.
inline constexpr ULONG kAudioDeviceTag = 0x21346578, kChildDeviceTag = 0x12435687;
// The tag word of a device's extension (byte 20): the audio device's or a child's mark.
inline ULONG DeviceTag(PDEVICE_OBJECT device) {
    return device && device->DeviceExtension ? static_cast<PULONG>(device->DeviceExtension)[5] : 0;
}
inline constexpr ULONG kModelTypeWaits = 0x79077D17;

#define DRVEXPORT extern "C" __attribute__((visibility("default")))
DRVEXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);
NTSTATUS AddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject);
void ReadStraps();
NTSTATUS ReadParameters(PUNICODE_STRING RegistryPath);
NTSTATUS DispatchCreateClose(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS DispatchIoControl(PDEVICE_OBJECT DeviceObject, PIRP Irp);

// Registry routines, shared with the topology code.
NTSTATUS OpenRegistryKey(PUNICODE_STRING Path, PHANDLE Key);
NTSTATUS ReadRegistryValue(HANDLE Key, PCWSTR ValueName, PVOID Destination, ULONG Size);
NTSTATUS WriteRegistryValue(HANDLE Key, PCWSTR ValueName, PVOID Data, ULONG Size);
void CloseRegistryKey(HANDLE Key);
