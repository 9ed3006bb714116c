// The driver-wide settings, zero at load.
#include "mirrow/driver/mirrow.h"

#include "mirrow/driver/adpthw.h"

UCHAR gbMPU401 = 0;
UCHAR gbGamePort = 0;
UCHAR gbZVDisable = 0;
UCHAR gbZVStrap = 0;
ULONG ModelType = 0;
ModemInfo gModemInfo = {};
UCHAR gbModemFunction = 0;
USHORT gwFourSPK = 0;
ULONG gdwSpeakerMask = 0;
UCHAR gbWaveTable = 0;
UCHAR gbSWPos = 0;
UCHAR gbNoMuteTog = 0;
UCHAR gbSpdifOut = 0;
UCHAR gbGPIOVol = 0;
UCHAR gbSWSRC = 0;
UCHAR gbChipRevision = 0;
USHORT gwWdmVersion = 0;
USHORT gExpectedModemId1 = 0, gExpectedModemId2 = 0;
PDRIVER_OBJECT gDriverObject = nullptr;
PDEVICE_OBJECT PellatModemDevObj = nullptr;
ULONG gSouthBridgeCfg = kNoPciDevice, gPmFunctionCfg = kNoPciDevice, gAudioCfg = kNoPciDevice;
