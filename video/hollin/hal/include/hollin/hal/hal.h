// Entry points of the hardware layer and the helpers the miniport calls directly. Every function
// takes the board first and returns the board status word.
#pragma once

#include "hollin/hal/oshost.h"
#include "hollin/hal/records.h"
#include "hollin/hal/tables.h"

// ---- status (table 0)
ULONG HALMergeStatus(ULONG oldStatus, ULONG newStatus);
ULONG HALReportError(PHALBOARD pBoard, ULONG status);

// ---- board support, information and chip dispatch
ULONG HALQueryBoardSupport(PHALBOARD pBoard);
ULONG HALGetBoardInfo(PHALBOARD pBoard);
ULONG HALValidateMode(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HALValidateVideoParameters(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HALSetMode(PHALBOARD pBoard, PHALMODEINFO pMode);
// 640 x 480 at 60 Hz, 8 bits per pixel: the mode set to probe a monitor or to test the bus.
HALMODEINFO HALProbeMode640x480();
ULONG HALSetPowerState(PHALBOARD pBoard, ULONG state);
ULONG HALSwitchToVGA(PHALBOARD pBoard);
ULONG HALSetDisplayStart(PHALBOARD pBoard, ULONG column, ULONG line, ULONG crtc);
ULONG HALInitHardware(PHALBOARD pBoard);
ULONG HALConfigOverride(PHALBOARD pBoard, ULONG first, ULONG second);
ULONG HALCustomCall(PHALBOARD pBoard, ULONG code, PVOID input, PVOID output);
ULONG HALValidateDualCRTCConfig(PHALBOARD pBoard, PHALMODEINFO pFirst, PHALMODEINFO pSecond);

// ---- TV output (standard 0 = 50 Hz, 1 = 60 Hz)
ULONG HALGetTVOutputParameters(PHALBOARD pBoard, PHALMODEINFO pMode, ULONG standard);
ULONG HALGetTVProcAmp(PHALBOARD pBoard, PHALTVPROCAMP pProcAmp, ULONG standard, ULONG kind);
ULONG HALSetTVProcAmp(PHALBOARD pBoard, PHALTVPROCAMP pProcAmp, ULONG fields);
ULONG HALSetTVColorBarMode(PHALBOARD pBoard);
ULONG HALSetTVPassThroughMode(PHALBOARD pBoard);
ULONG HALSetTVDisableMode(PHALBOARD pBoard);
ULONG HALDetectTV(PHALBOARD pBoard, PULONG pConnected);
ULONG HALSetTVCableType(PHALBOARD pBoard, ULONG type);
ULONG HALSetTVStandard(PHALBOARD pBoard, ULONG standard);

// A chip family's own routines for the three slots the binding calls; each family's layer provides them.
typedef struct _HALCHIPLAYER {
    PCSTR pszName;
    PHAL_BOARD_FN InitAccess;
    PHAL_BOARD_FN GetBoardInfo;
    PHAL_BOARD_FN InitExtraJmpTbl;
} HALCHIPLAYER;

typedef enum _HAL_LAYER {
    HAL_LAYER_NONE,
    HAL_LAYER_BDS,
    HAL_LAYER_Z710,
    HAL_LAYER_WUD,
    HAL_LAYER_Z720,
    HAL_LAYER_HOP,
    HAL_LAYER_FEN,
    HAL_LAYER_KRL,
    HAL_LAYER_COUNT
} HAL_LAYER;

// The layer that serves a PCI device id and revision.
HAL_LAYER HALSelectChipLayer(ULONG deviceId, ULONG revision);
// One record per chip family (the FEN family's routines come from table 11 instead); an empty
// record means the family is not part of this build.
extern HALCHIPLAYER HALChipLayers[HAL_LAYER_COUNT];

// ---- timings (VESA table, GTF, adjustments)
ULONG HALGetVESAParameters(PHALBOARD pBoard, PHALMODEINFO pMode, ULONG index);
ULONG HALGetVerticalGTFParams(PHALBOARD pBoard, PHALMODEINFO pMode, ULONG refresh);
ULONG HALModifyVideoParameters(PHALBOARD pBoard, PHALMODEINFO pMode, ULONG command, ULONG value);

// ---- I2C
ULONG HALI2CAccess(PHALBOARD pBoard, ULONG bus, PHALI2CREQUEST pRequest);
ULONG HALExpanderShift24(PHALBOARD pBoard, ULONG word);

// ---- VGA state (table 0 entries 2 and 3)
#define HAL_VGA_STATE_SIZE 59
ULONG HALSaveVGARegisters(PHALBOARD pBoard, PUCHAR pState);
ULONG HALRestoreVGARegisters(PHALBOARD pBoard, const UCHAR* pState);
extern const UCHAR HALVgaTextState[HAL_VGA_STATE_SIZE];

// ---- PInS board information
ULONG HALReadPInS(PHALBOARD pBoard, PULONG pBiosVersion);
ULONG HALConvertPInS1(PHALBOARD pBoard, PUCHAR pPInS);
ULONG HALParsePInS2(PHALBOARD pBoard);
ULONG HALParsePInS3(PHALBOARD pBoard);
ULONG HALParsePInS4(PHALBOARD pBoard);
ULONG HALParsePInS5(PHALBOARD pBoard);
ULONG HALDecodeClockOption(PHALBOARD pBoard, ULONG option, PHALSCLKINFO pRecord);
ULONG HALDecodeClockOption4(PHALBOARD pBoard, ULONG freq, ULONG option, PHALSCLKINFO pRecord);
VOID HALCopyBytes(PVOID pDest, const VOID* pSource, ULONG count);

// ---- video memory
ULONG HALSizeMemory(PHALBOARD pBoard, ULONG highest, PULONG pSize);
ULONG HALFillMemoryPattern(PHALBOARD pBoard, ULONG length, ULONG block, PULONG pSum);
ULONG HALCheckMemoryPattern(PHALBOARD pBoard, ULONG length, ULONG block, ULONG sum, PUCHAR pOk);
ULONG HALSetMemoryReadDelay(PHALBOARD pBoard, ULONG delay);
ULONG HALCalibrateMemoryDelay(PHALBOARD pBoard);

// ---- add-ons
ULONG HALAudioReadId(PHALBOARD pBoard, UCHAR address, PULONG pId);
ULONG HALAudioReset(PHALBOARD pBoard);
ULONG HALAudioWriteReg(PHALBOARD pBoard, USHORT reg, USHORT value);
ULONG HALAudioSetup(PHALBOARD pBoard);
ULONG HALFlatPanelClockWord(PHALBOARD pBoard, ULONG freq);

// ---- monitors
ULONG HALGetEdidContent(PHALBOARD pBoard, ULONG block, PUCHAR pEdid);
ULONG HALGetDDCParameters(PHALBOARD pBoard, PHALMODEINFO pMode, ULONG index);
ULONG HALGetMonitorInfo(PHALBOARD pBoard, ULONG output);
ULONG HALSenseMonitorLoad(PHALBOARD pBoard, PUCHAR pLoad);
ULONG HALGetFlatPanelMonitorEDID(PHALBOARD pBoard);

// ---- trace settings (a build or a debugger sets them)
extern ULONG HALTraceMask;
extern ULONG HALTraceBoardDump;
extern ULONG HALTraceDumpLevel;
extern ULONG HALTraceModeDump;
extern ULONG HALTraceClockDump;
extern ULONG HALTraceProcAmpDump;

#define HAL_TRACE_ENTRY 0x1
#define HAL_TRACE_INPUT 0x2
#define HAL_TRACE_OUTPUT 0x4
#define HAL_TRACE_LEAVE 0x8
#define HAL_TRACE_HSL_ENTRY 0x10000
#define HAL_TRACE_HSL_LEAVE 0x80000
#define HAL_TRACE_ERROR 0xFFFFFFFFu

#define HAL_TRACE_BOARD 1
#define HAL_TRACE_MODE 2
#define HAL_TRACE_ULONG 3
#define HAL_TRACE_STRING 4
#define HAL_TRACE_SCLK 5
#define HAL_TRACE_PROCAMP 6
#define HAL_TRACE_FLONG 7
#define HAL_TRACE_BINARY 8
