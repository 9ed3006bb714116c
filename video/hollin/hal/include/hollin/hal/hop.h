// The HOP chip layer (Z110): the routines bound to the chip slots and the ones it shares with the
// WUD layer and the older layers.
#pragma once

#include "hollin/hal/hal.h"

ULONG HSLHOPGetBoardInfo(PHALBOARD pBoard);
ULONG HSLHOPGetPInSInfo(PHALBOARD pBoard);
ULONG HSLHOPInitExtraJmpTbl(PHALBOARD pBoard);
ULONG HSLHOPSGRAMInit(PHALBOARD pBoard);
ULONG HSLHOPPowerUp(PHALBOARD pBoard);
ULONG HSLHOPProgramSystemClock(PHALBOARD pBoard, PHALSCLKINFO pClock);
ULONG HSLHOPSetPowerState(PHALBOARD pBoard, ULONG state);
ULONG HSLHOPWaitEngineNotBusy(PHALBOARD pBoard);
ULONG HSLHOPDisableCRTC1Output(PHALBOARD pBoard);
ULONG HSLHOPSwitchToVGA(PHALBOARD pBoard);
ULONG HSLHOPInitHardware(PHALBOARD pBoard);
ULONG HSLHOPControlQAFCPort(PHALBOARD pBoard, ULONG mode);
ULONG HSLHOPRoutePixelClock(PHALBOARD pBoard, ULONG source);
ULONG HSLHOPGetMonitorEDID(PHALBOARD pBoard, ULONG index);
ULONG HSLHOPGetPrimaryMonitorEDID(PHALBOARD pBoard);
ULONG HSLHOPCustomCall(PHALBOARD pBoard, ULONG code, PVOID input, PVOID output);
ULONG HSLHOPGetAddOnInfo(PHALBOARD pBoard);

ULONG HSLHOPValidateMode(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLHOPValidateVideoParameters(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLHOPSetMode(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLHOPSetModeCaps(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLHOPComputePitch(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLHOPComputeDSTORG(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLHOPValidateOutputMode(PHALBOARD pBoard, PHALMODEINFO pMode, PULONG pRoute);
ULONG HSLHOPSetModeCRTC1ToNoOutput(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLHOPSetModeCRTC1ToDac(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLHOPSetModeCRTC1ToDacFlat(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLHOPSetModeCRTC1ToDacTV(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLHOPSetModeCRTC1ToFlat(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLHOPSetModeCRTC1ToTV(PHALBOARD pBoard, PHALMODEINFO pMode);

// Apertures of the Z720 class, which the HOP layer shares: registers from configuration dword 0x14
// (16 KB), frame buffer from 0x10 (16 MB).
ULONG HSLZ720InitAccess(PHALBOARD pBoard);
ULONG HSLOldValidatePhysAddr(PHALBOARD pBoard);
