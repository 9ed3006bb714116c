// The KRL chip layer (Z560 class): its clock sets, the routines of table 10 and the slots bound
// from it.
#pragma once

#include "hollin/hal/hal.h"

// One clock set: the system and video PLL frequencies (kHz), the clock-option word (configuration
// 0x54), the memory read-back word (configuration 0x58), memory control (0x1E44) and timing (0x1C08).
typedef struct _KRLCLOCKSET {
    ULONG ulSystemPllFreq;
    ULONG ulVideoPllFreq;
    ULONG ulClockOption;
    ULONG ulMemReadBack;
    ULONG ulMemControl;
    ULONG ulMemTiming;
} KRLCLOCKSET, *PKRLCLOCKSET;
static_assert(sizeof(KRLCLOCKSET) == 24);

// Where the board keeps its four clock sets (byte offsets among the chip-layer words).
#define KRL_OFS_CLOCKSET_CURRENT 1500u
#define KRL_OFS_CLOCKSET_VGA 1524u
#define KRL_OFS_CLOCKSET_DUAL 1548u
#define KRL_OFS_CLOCKSET_SINGLE 1572u
inline PKRLCLOCKSET KRLClockSet(PHALBOARD pBoard, ULONG offset) {
    return reinterpret_cast<PKRLCLOCKSET>(&HALBiosDword(pBoard, offset));
}

// Packed PLL word: PLL number 31-24, M 23-16, N 15-8, loop-filter range 5-3, post-divider 1-0
// (bit 6: no post-division).
#define KRL_PLL_PIXEL 1u
#define KRL_PLL_SYSTEM 2u
#define KRL_PLL_VIDEO 3u
#define KRL_PLL_NO_DIVISION 0x40u
#define KRL_PLL_NONE 0xFFFFFFFFu

// Output context saved around a monitor probe.
typedef struct _KRLOUTPUTCONTEXT {
    UCHAR ucDacA0;
    UCHAR ucDac1E;
    UCHAR ucDac8A;
    UCHAR ucFlag;
    ULONG ulCrtc2Control;
} KRLOUTPUTCONTEXT, *PKRLOUTPUTCONTEXT;

// Table 10 entry numbers.
enum KRL_ENTRY {
    KRL_WAIT_ENGINE_NOT_BUSY = 0,
    KRL_PM_ACPI = 1,
    KRL_PM_APM = 2,
    KRL_PM_DPMS = 3,
    KRL_SET_POWER_STATE = 4,
    KRL_SET_MODE_CAPS = 5,
    KRL_SWITCH_TO_VGA = 6,
    KRL_INIT_SYSTEM_CLOCK = 7,
    KRL_PROGRAM_SYSTEM_CLOCK = 8,
    KRL_SET_DISPLAY_START = 9,
    KRL_INIT_ACCESS = 10,
    KRL_VALIDATE_PHYS_ADDR = 11,
    KRL_GET_BOARD_INFO = 12,
    KRL_INIT_EXTRA_JMPTBL = 13,
    KRL_COMPUTE_PITCH = 14,
    KRL_COMPUTE_DSTORG = 15,
    KRL_SGRAM_INIT = 16,
    KRL_POWER_UP = 17,
    KRL_GET_PINS_INFO = 18,
    KRL_GET_MONITOR_EDID = 19,
    KRL_GET_PRIMARY_MONITOR_EDID = 20,
    KRL_SENCE_LOAD_ON_DAC = 21,
    KRL_GET_FLAT_PANEL_MONITOR_EDID = 22,
    KRL_INIT_HARDWARE = 23,
    KRL_HIPRI_DUAL_UNIT = 24,
    KRL_CUSTOM_CALL = 25,
    KRL_GET_ADDON_INFO = 26,
    KRL_CONFIG_OVERRIDE = 27,
    KRL_SET_PRIORITY_REQUEST = 28,
    KRL_DETECT_TV = 29,
    KRL_VALIDATE_MODE = 30,
    KRL_VALIDATE_VIDEO_PARAMETERS = 31,
    KRL_NO_OPERATION = 32,
    KRL_SET_MODE = 33,
    KRL_SET_TV_MODE = 34,
    KRL_SET_MODE_INIT_HARDWARE = 35,
    KRL_SET_MODE_PROGRAM_SYSTEM_CLOCK = 36,
    KRL_SET_MODE_UPDATE_STRUCTURE = 37,
    KRL_SET_MODE_ZOOM = 38,
    KRL_VALIDATE_OUTPUT_MODE = 39,
    KRL_PLL_OUTPUT_FROM_VCO = 40,
    KRL_PLL_VCO_FROM_OUTPUT = 41,
    KRL_PLL_VCO_FREQUENCY = 42,
    KRL_FREQUENCY_ERROR = 43,
    KRL_PLL_NEXT_CANDIDATE = 44,
    KRL_PLL_FIRST_CANDIDATE = 45,
    KRL_WRITE_PLL = 46,
    KRL_MEASURE_SYSTEM_PLL = 47,
    KRL_MEASURE_VIDEO_PLL = 48,
    KRL_MEASURE_PIXEL_PLL = 49,
    KRL_PLL_COMPARE_CANDIDATES = 50,
    KRL_IS_PLL_LOCKED = 51,
    KRL_VERIFY_PLL = 52,
    KRL_SET_PLL_FREQUENCY = 53,
    KRL_CHECK_PLL_HARMONICS = 54,
    KRL_RESOLVE_PLL_HARMONICS = 55,
    KRL_DISABLE_OUTPUTS = 56,
    KRL_ENABLE_OUTPUTS = 57,
    KRL_SET_SYNC_POLARITY = 58,
    KRL_SET_SYNC_ENABLE = 59,
    KRL_ROUTE_OUTPUT = 60,
    KRL_SELECT_PIXEL_CLOCK = 61,
    KRL_SET_MODE_CRTC = 62,
    KRL_STOP_CRTC = 63,
    KRL_SET_TV_PROCAMP = 64,
    KRL_SET_TV_CABLE_TYPE = 65,
    KRL_SET_TV_STANDARD = 66,
};

ULONG HSLKRLWaitEngineNotBusy(PHALBOARD pBoard);
ULONG HSLKRLPM_ACPI(PHALBOARD pBoard, ULONG state);
ULONG HSLKRLPM_APM(PHALBOARD pBoard, ULONG state);
ULONG HSLKRLPM_DPMS(PHALBOARD pBoard, ULONG state);
ULONG HSLKRLSetPowerState(PHALBOARD pBoard, ULONG state);
ULONG HSLKRLSwitchToVGA(PHALBOARD pBoard);
ULONG HSLKRLInitSystemClock(PHALBOARD pBoard, PKRLCLOCKSET pSet);
ULONG HSLKRLProgramSystemClock(PHALBOARD pBoard, PHALSCLKINFO pClock);
ULONG HSLKRLInitAccess(PHALBOARD pBoard);
ULONG HSLKRLValidatePhysAddr(PHALBOARD pBoard);
ULONG HSLKRLGetBoardInfo(PHALBOARD pBoard);
ULONG HSLKRLInitExtraJmpTbl(PHALBOARD pBoard);
ULONG HSLKRLSGRAMInit(PHALBOARD pBoard, PKRLCLOCKSET pSet);
ULONG HSLKRLPowerUp(PHALBOARD pBoard);
ULONG HSLKRLGetPInSInfo(PHALBOARD pBoard);
ULONG HSLKRLInitHardware(PHALBOARD pBoard);
ULONG HSLKRLCustomCall(PHALBOARD pBoard, ULONG code, PVOID input, PVOID output);
ULONG HSLKRLGetAddOnInfo(PHALBOARD pBoard);
ULONG HSLKRLConfigOverride(PHALBOARD pBoard, ULONG value, ULONG mask);
ULONG HSLKRLNoOperation(PHALBOARD pBoard);

ULONG HSLKRLPllOutputFromVco(PHALBOARD pBoard, ULONG word, PULONG pFreq);
ULONG HSLKRLPllVcoFromOutput(PHALBOARD pBoard, ULONG word, PULONG pFreq);
ULONG HSLKRLPllVcoFrequency(PHALBOARD pBoard, ULONG word, PULONG pVco);
ULONG HSLKRLFrequencyError(PHALBOARD pBoard, ULONG reference, ULONG value, PULONG pError);
ULONG HSLKRLPllNextCandidate(PHALBOARD pBoard, ULONG target, PULONG pWord);
ULONG HSLKRLPllFirstCandidate(PHALBOARD pBoard, ULONG target, PULONG pWord, ULONG pll);
ULONG HSLKRLWritePll(PHALBOARD pBoard, ULONG word);
ULONG HSLKRLPllCompareCandidates(PHALBOARD pBoard, ULONG target, ULONG a, ULONG b, PLONG pResult);
ULONG HSLKRLIsPllLocked(PHALBOARD pBoard, ULONG pll, PUCHAR pLocked);
ULONG HSLKRLSetPllFrequency(PHALBOARD pBoard, ULONG target, ULONG pll);
// The PLL's output in kHz as the clock counter measures it against a 78750 kHz reference.
ULONG HSLKRLMeasureSystemPll(PHALBOARD pBoard, PULONG pFreq);
ULONG HSLKRLMeasureVideoPll(PHALBOARD pBoard, PULONG pFreq);
ULONG HSLKRLMeasurePixelPll(PHALBOARD pBoard, PULONG pFreq);
// 1 when the word's output and the measured PLL agree within 10 thousandths.
ULONG HSLKRLVerifyPll(PHALBOARD pBoard, ULONG pll, ULONG word, PUCHAR pGood);

ULONG HSLKRLDisableOutputs(PHALBOARD pBoard, PHALMODEINFO pMode, ULONG flag);
ULONG HSLKRLEnableOutputs(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLKRLRouteOutput(PHALBOARD pBoard, ULONG crtc, ULONG output);
ULONG HSLKRLSetSyncPolarity(PHALBOARD pBoard, PHALMODEINFO pMode);
// Output 1 Dac, 2 CRT, 3 Flat: each flag turns one sync off.
ULONG HSLKRLSetSyncEnable(PHALBOARD pBoard, ULONG output, ULONG hsyncOff, ULONG vsyncOff);
ULONG HSLKRLStopCRTC(PHALBOARD pBoard, PHALMODEINFO pMode);

ULONG HSLKRLValidateOutputMode(PHALBOARD pBoard, PHALMODEINFO pMode, PULONG pIndex);
ULONG HSLKRLComputePitch(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLKRLComputeDSTORG(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLKRLValidateMode(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLKRLSetModeCaps(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLKRLValidateVideoParameters(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLKRLHipriDualUnit(PHALBOARD pBoard, PHALMODEINFO pFirst, PHALMODEINFO pSecond, PUCHAR pByte1, PUCHAR pByte2,
                          PUCHAR pValid);
ULONG HSLKRLValidateDualCRTCConfiguration(PHALBOARD pBoard, PHALMODEINFO pFirst, PHALMODEINFO pSecond);
ULONG HSLKRLSetModeInitHardware(PHALBOARD pBoard);
ULONG HSLKRLSetModeProgramSystemClock(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLKRLSelectPixelClock(PHALBOARD pBoard, ULONG source, ULONG crtc);
ULONG HSLKRLSetModeCRTC(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLKRLSetModeUpdateStructure(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLKRLSetModeZoom(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLKRLSetDisplayStart(PHALBOARD pBoard, ULONG x, ULONG y, ULONG crtc);
ULONG HSLKRLSetPriorityRequest(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLKRLCheckPllHarmonics(PHALBOARD pBoard, PUCHAR pConflict);
ULONG HSLKRLResolvePllHarmonics(PHALBOARD pBoard);
ULONG HSLKRLSetMode(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLKRLSetTVStandard(PHALBOARD pBoard, ULONG standard);
ULONG HSLKRLSetTVMode(PHALBOARD pBoard, PHALMODEINFO pMode);
// Mask 0 applies every control; bits 0-5 as the record's first six fields.
ULONG HSLKRLSetTVProcAmp(PHALBOARD pBoard, PHALTVPROCAMP pProcAmp, ULONG mask);

ULONG HSLKRLSenceLoadOnDAC(PHALBOARD pBoard, UCHAR dac, PUCHAR pLoad);
ULONG HSLKRLPowerUpAndSaveOutputContext(PHALBOARD pBoard, ULONG dac, PKRLOUTPUTCONTEXT pContext);
ULONG HSLKRLRestoreOutputContext(PHALBOARD pBoard, PKRLOUTPUTCONTEXT pContext);
ULONG HSLKRLGetPrimaryMonitorEDID(PHALBOARD pBoard, ULONG output);
ULONG HSLKRLGetFlatPanelMonitorEDID(PHALBOARD pBoard);
ULONG HSLKRLGetMonitorEDID(PHALBOARD pBoard, ULONG output);
ULONG HSLKRLDetectTV(PHALBOARD pBoard, PULONG pConnected);
ULONG HSLKRLSetTVCableType(PHALBOARD pBoard, ULONG type);
