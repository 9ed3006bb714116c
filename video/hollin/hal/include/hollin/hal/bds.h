// The BDS chip layer (Z310): the routines bound to the chip slots, the ones the older layers
// share, and its members of table 2.
#pragma once

#include "hollin/hal/hal.h"

// InitAccess, GetBoardInfo and InitExtraJmpTbl carry the names of the three HALCHIPLAYER slots in
// hal.h, so their signatures must keep fitting PHAL_BOARD_FN.
ULONG HSLBDSInitAccess(PHALBOARD pBoard);
ULONG HSLBDSValidatePhysAddr(PHALBOARD pBoard);
ULONG HSLBDSGetBoardInfo(PHALBOARD pBoard);
ULONG HSLBDSGetPInSInfo(PHALBOARD pBoard);
ULONG HSLBDSInitExtraJmpTbl(PHALBOARD pBoard);
ULONG HSLBDSSGRAMInit(PHALBOARD pBoard);
ULONG HSLBDSPowerUp(PHALBOARD pBoard);
// Takes a whole clock record, where HALProgramSystemPLL below takes a single frequency.
ULONG HSLBDSProgramSystemClock(PHALBOARD pBoard, PHALSCLKINFO pClock);
ULONG HSLBDSSetPowerState(PHALBOARD pBoard, ULONG state);
ULONG HSLBDSWaitEngineNotBusy(PHALBOARD pBoard);
// The last three arguments are all ULONG, so the compiler won't notice a swap; the order is that
// of HALSetDisplayStart.
ULONG HSLBDSSetDisplayStart(PHALBOARD pBoard, ULONG column, ULONG line, ULONG crtc);
ULONG HSLBDSControlQAFCPort(PHALBOARD pBoard, ULONG mode);
ULONG HSLBDSRoutePixelClock(PHALBOARD pBoard, ULONG source);
ULONG HSLBDSSwitchToVGA(PHALBOARD pBoard);
ULONG HSLBDSDisableCRTC1Output(PHALBOARD pBoard);
ULONG HSLBDSInitHardware(PHALBOARD pBoard);
ULONG HSLBDSGetMonitorEDID(PHALBOARD pBoard, ULONG index);
ULONG HSLBDSGetPrimaryMonitorEDID(PHALBOARD pBoard);
// Both buffers are untyped and come without a length, so caller and routine must agree on their
// layout for each code.
ULONG HSLBDSCustomCall(PHALBOARD pBoard, ULONG code, PVOID input, PVOID output);
ULONG HSLBDSGetAddOnInfo(PHALBOARD pBoard);

ULONG HSLBDSValidateMode(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLBDSValidateVideoParameters(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLBDSSetMode(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLBDSSetModeCaps(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLBDSComputePitch(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLBDSComputeDSTORG(PHALBOARD pBoard, PHALMODEINFO pMode);
// The return value is a status, so the route comes back through pRoute.
ULONG HSLBDSValidateOutputMode(PHALBOARD pBoard, PHALMODEINFO pMode, PULONG pRoute);

// Table 2 members of this layer.
ULONG HALPowerUpPLLs(PHALBOARD pBoard);
// Table 2 members take the HAL prefix, not HSLBDS, although they belong to this layer.
ULONG HALProgramSystemPLL(PHALBOARD pBoard, ULONG freq);
ULONG HALProgramDAC(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HALProgramPixelPLL(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HALSetZoom(PHALBOARD pBoard, ULONG zoom);
