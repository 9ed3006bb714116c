// The older chip layers with an external RAMDAC: Z720 (devices 0x7B13, 0x7B27) and Z710 (0x7B03),
// the RAMDAC routines they share, and the older-chip helpers of the hardware layer.
#pragma once

#include "hollin/hal/hal.h"

// ---- older-chip helpers
ULONG HALWaitEngineIdle(PHALBOARD pBoard);
ULONG HALBlankSync(PHALBOARD pBoard);
ULONG HALInitAccessTwoBar(PHALBOARD pBoard);
ULONG HALSetDisplayStartCrtc1(PHALBOARD pBoard, ULONG column, ULONG line, ULONG crtc);
ULONG HALProbeMemorySize(PHALBOARD pBoard, PULONG pSize);
ULONG HALSetSystemClockIfChanged(PHALBOARD pBoard, PHALSCLKINFO pClock);
ULONG HALSwitchToVGAOld(PHALBOARD pBoard);
ULONG HALSwitchToVGAZ710(PHALBOARD pBoard);
ULONG HALPowerUpOld(PHALBOARD pBoard);
ULONG HALPowerUpZ710(PHALBOARD pBoard);

// ---- the RAMDAC (identification in DAC register 0x3F)
#define HAL_RDX_ID_3030 0x30
#define HAL_RDX_ID_33 0x33
UCHAR HALRdxId(PHALBOARD pBoard);
ULONG HALRdxSetMode(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HALRdxSetClocks(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HALRdxPixelPLLSearch(PHALBOARD pBoard, ULONG freq, PUCHAR pN, PUCHAR pM, PUCHAR pP);
ULONG HALRdxResetToVGA(PHALBOARD pBoard);
// The system clock of these chips comes from the RAMDAC's memory-clock PLL.
ULONG HALRdxProgramSystemClock(PHALBOARD pBoard, PHALSCLKINFO pClock);

// Working values of a 0x33 mode set: depth code, clock divisor and bus width.
typedef struct _HALRDX33WORK {
    ULONG ulDepth;
    ULONG ulDivisor;
    ULONG ulBusWidth;
} HALRDX33WORK, *PHALRDX33WORK;
ULONG HALRdx33SetMode(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HALRdx33SetClocks(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HALRdx33Prepare(PHALBOARD pBoard, const HALMODEINFO* pMode, PHALRDX33WORK pWork);
ULONG HALRdx33ScaleClock(ULONG freq, ULONG maxShift, PULONG pScaled, PULONG pShift);
ULONG HALRdx33PLLSearch(PHALBOARD pBoard, ULONG freq, ULONG shift, PULONG pD, PULONG pK, PULONG pResult);
ULONG HALRdx33ProgramPLL(PHALBOARD pBoard, ULONG first, ULONG second, ULONG shift, UCHAR dataReg, PUCHAR pLocked);
ULONG HALRdx33WaitLock(PHALBOARD pBoard, PUCHAR pLocked);
ULONG HALRdx33LoopClock(PHALBOARD pBoard, const HALRDX33WORK* pWork, ULONG freq, PUCHAR pLocked);
ULONG HALRdx33ResetToVGA(PHALBOARD pBoard);

// DDC bus 0 on the RAMDAC's general-purpose pins, and on the 0x33 part's own lines.
ULONG HALRdxI2CSetClock(PHALBOARD pBoard, ULONG bus, ULONG level);
ULONG HALRdxI2CReadClock(PHALBOARD pBoard, ULONG bus, PUCHAR level);
ULONG HALRdxI2CSetData(PHALBOARD pBoard, ULONG bus, ULONG level);
ULONG HALRdxI2CReadData(PHALBOARD pBoard, ULONG bus, PUCHAR level);
ULONG HALRdx33I2CSetClock(PHALBOARD pBoard, ULONG bus, ULONG level);
ULONG HALRdx33I2CReadClock(PHALBOARD pBoard, ULONG bus, PUCHAR level);
ULONG HALRdx33I2CSetData(PHALBOARD pBoard, ULONG bus, ULONG level);
ULONG HALRdx33I2CReadData(PHALBOARD pBoard, ULONG bus, PUCHAR level);
ULONG HALRdxI2CGetMaxClockRate(PHALBOARD pBoard, ULONG bus, PULONG rate);

// ---- routines both layers share
ULONG HSLOldGetAddOnInfo(PHALBOARD pBoard);
ULONG HSLOldSenseMonitor(PHALBOARD pBoard, PUCHAR pLoad);
ULONG HSLOldValidatePhysAddr(PHALBOARD pBoard);
ULONG HSLOldDetectTV(PHALBOARD pBoard, PULONG pConnected);
// The no-output route of the older single-CRTC layers.
ULONG HSLHOPSetModeCRTC1ToNoOutput(PHALBOARD pBoard, PHALMODEINFO pMode);

// ---- the twin layers
#define HSL_OLD_LAYER(X)                                                                 \
    ULONG HSL##X##InitAccess(PHALBOARD pBoard);                                          \
    ULONG HSL##X##GetBoardInfo(PHALBOARD pBoard);                                        \
    ULONG HSL##X##GetPInSInfo(PHALBOARD pBoard);                                         \
    ULONG HSL##X##InitExtraJmpTbl(PHALBOARD pBoard);                                     \
    ULONG HSL##X##PowerUp(PHALBOARD pBoard);                                             \
    ULONG HSL##X##InitHardware(PHALBOARD pBoard);                                        \
    ULONG HSL##X##SetPowerState(PHALBOARD pBoard, ULONG state);                          \
    ULONG HSL##X##GetMonitorEDID(PHALBOARD pBoard, ULONG index);                         \
    ULONG HSL##X##SetModeCaps(PHALBOARD pBoard, PHALMODEINFO pMode);                     \
    ULONG HSL##X##ComputePitch(PHALBOARD pBoard, PHALMODEINFO pMode);                    \
    ULONG HSL##X##ComputeDSTORG(PHALBOARD pBoard, PHALMODEINFO pMode);                   \
    ULONG HSL##X##ValidateOutputMode(PHALBOARD pBoard, PHALMODEINFO pMode, PULONG pRoute); \
    ULONG HSL##X##ValidateMode(PHALBOARD pBoard, PHALMODEINFO pMode);                    \
    ULONG HSL##X##ValidateVideoParameters(PHALBOARD pBoard, PHALMODEINFO pMode);         \
    ULONG HSL##X##SetMode(PHALBOARD pBoard, PHALMODEINFO pMode);                         \
    ULONG HSL##X##SetModeCRTC1ToDac(PHALBOARD pBoard, PHALMODEINFO pMode);
HSL_OLD_LAYER(Z720)
HSL_OLD_LAYER(Z710)
#undef HSL_OLD_LAYER
