// Driver-wide settings of mirrow: the straps, the registry parameters and the configuration
// addresses of the chipset's functions, filled by DriverEntry and read by everything after it.
#pragma once

#include "nt/kernel.h"

extern UCHAR gbMPU401;
extern UCHAR gbGamePort;
extern UCHAR gbZVDisable;
extern UCHAR gbZVStrap;  // the south bridge disabled ZV: "PMDynamic" is not written back
extern ULONG ModelType;
struct ModemInfo {
    USHORT EnumModem;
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
