// The layer's numbered function tables. Tables 1-11 are driver-wide and patchable: every internal
// caller goes through them, so a replaced entry changes all callers at once.
#pragma once

#include "hollin/hal/records.h"

// An entry whose routine belongs to a chip layer not described by these tables' own signatures.
typedef VOID (*HALPFN)(VOID);

typedef struct _HALI2CREQUEST {
    ULONG Command;
    ULONG dwCookie;
    UCHAR Data;
    UCHAR Reserved[3];
    ULONG Flags;
    ULONG Status;
    ULONG ClockRate;
} HALI2CREQUEST, *PHALI2CREQUEST;
static_assert(sizeof(HALI2CREQUEST) == 24);

#define HAL_I2C_NULL 0
#define HAL_I2C_READ 1
#define HAL_I2C_WRITE 2
#define HAL_I2C_STATUS 4
#define HAL_I2C_RESET 8

#define HAL_I2C_FLAG_START 0x01
#define HAL_I2C_FLAG_STOP 0x02
#define HAL_I2C_FLAG_CHAIN 0x04
#define HAL_I2C_FLAG_ACK 0x10
#define HAL_I2C_FLAG_NACK 0x20
#define HAL_I2C_FLAG_CHECK_CLOCK 0x40
#define HAL_I2C_FLAG_EXTRA_CLOCK 0x80

#define HAL_I2C_OK 0
#define HAL_I2C_ERROR 2
#define HAL_I2C_NO_ACK 3
#define HAL_I2C_CLOCK_LOW 0xB1

typedef ULONG (*PHAL_I2C_FN)(PHALBOARD, ULONG bus, PHALI2CREQUEST);

// Table 0 (not patchable).
typedef struct _HALCORETBL {
    ULONG (*MergeStatus)(ULONG oldStatus, ULONG newStatus);
    ULONG (*ReportError)(PHALBOARD, ULONG status);
    ULONG (*SaveVGARegisters)(PHALBOARD, PUCHAR state);
    ULONG (*RestoreVGARegisters)(PHALBOARD, const UCHAR* state);
    ULONG (*ReadPInS)(PHALBOARD, PULONG biosVersion);
} HALCORETBL;

// Table 1: the operating-system services.
typedef struct _HALOSSERVICES {
    ULONG (*OSReadPciConfigByte)(PHALBOARD, ULONG offset, PUCHAR value);
    ULONG (*OSReadPciConfigDword)(PHALBOARD, ULONG offset, PULONG value);
    ULONG (*OSWritePciConfigByte)(PHALBOARD, ULONG offset, UCHAR value);
    ULONG (*OSWritePciConfigDword)(PHALBOARD, ULONG offset, ULONG value);
    PHAL_ULONG2_FN OSMapRegisterAperture;
    PHAL_BOARD_FN OSUnmapRegisterAperture;
    ULONG (*OSReadRegisterByte)(PHALBOARD, ULONG offset, PUCHAR value);
    ULONG (*OSReadRegisterDword)(PHALBOARD, ULONG offset, PULONG value);
    ULONG (*OSWriteRegisterByte)(PHALBOARD, ULONG offset, UCHAR value);
    ULONG (*OSWriteRegisterDword)(PHALBOARD, ULONG offset, ULONG value);
    PHAL_ULONG2_FN OSMapFrameBufferAperture;
    PHAL_BOARD_FN OSUnmapFrameBufferAperture;
    ULONG (*OSReadFrameBufferByte)(PHALBOARD, ULONG offset, PUCHAR value);
    ULONG (*OSReadFrameBufferDword)(PHALBOARD, ULONG offset, PULONG value);
    ULONG (*OSWriteFrameBufferByte)(PHALBOARD, ULONG offset, UCHAR value);
    ULONG (*OSWriteFrameBufferDword)(PHALBOARD, ULONG offset, ULONG value);
    PHAL_BOARD_FN OSReserved16;
    PHAL_BOARD_FN OSReserved17;
    PHAL_BOARD_FN OSReserved18;
    PHAL_BOARD_FN OSReserved19;
    PHAL_BOARD_FN OSReserved20;
    PHAL_BOARD_FN OSReserved21;
    PHAL_ULONG_FN OSStallExecution;
    ULONG (*OSReadPInSWithBackup)(PHALBOARD, PUCHAR pins, PULONG biosVersion);
    ULONG (*OSGetEdidOverride)(PHALBOARD, PUCHAR edid, ULONG index);
    PHAL_OUT_ULONG_FN OSReadStraps;
    ULONG (*OSTrace)(PHALBOARD, ULONG mask, PCSTR label, ULONG kind, const VOID* data);
} HALOSSERVICES;

// Table 2: VGA and DAC helpers.
typedef struct _HALVGADACTBL {
    PHAL_BOARD_FN PowerUpPLLs;
    PHAL_BOARD_FN WaitVerticalSync;
    PHAL_OUT_BYTE_FN IsScreenOn;
    PHAL_BOARD_FN ScreenOff;
    PHAL_BOARD_FN ScreenOn;
    PHAL_MODE_FN ProgramPixelPLL;
    PHAL_ULONG_FN ProgramSystemPLL;
    PHAL_MODE_FN ProgramDAC;
    ULONG (*CalcPixelPLL)(PHALBOARD, ULONG freq, ULONG which, PULONG m, PULONG n, PULONG p, PULONG s);
    ULONG (*ReadDacReg)(PHALBOARD, UCHAR index, PUCHAR value);
    ULONG (*WriteDacReg)(PHALBOARD, UCHAR index, UCHAR value);
    PHAL_BUS_SET_FN GpioSetClock;
    PHAL_BUS_READ_FN GpioReadClock;
    PHAL_BUS_READ_FN GpioReadClockRev3;
    PHAL_BUS_SET_FN GpioSetData;
    PHAL_BUS_READ_FN GpioReadData;
    PHAL_BUS_READ_FN GpioReadDataRev3;
    PHAL_BUS_RATE_FN GpioGetMaxClockRate;
    PHAL_ULONG_FN SetZoom;
    PHAL_OUT_BYTE_FN SenseMonitorLoad;
    PHAL_BOARD_FN DacPowerDown;
    PHAL_BOARD_FN CheckPllBeat;
} HALVGADACTBL;

// Table 3: first CRTC.
typedef struct _HALCRTCTBL {
    ULONG (*CheckDoubleScan)(PHALBOARD, const HALMODEINFO*, PUCHAR doubled);
    PHAL_MODE_FN ProgramCrtc1;
    PHAL_BOARD_FN LockCrtc;
    PHAL_BOARD_FN UnlockCrtc;
    PHAL_ULONG2_FN SetCrtc1Start;
    PHAL_MODE_FN SetCrtc1Pitch;
    PHAL_BOARD_FN EnterExtendedMode;
    PHAL_BOARD_FN SetCrtcPriority;
    PHAL_BOARD_FN Crtc1Off;
    PHAL_BOARD_FN Crtc1On;
    PHAL_MODE_FN AlignHorizontalTotal;
    PHAL_OUT_BYTE_FN IsCrtcRunning;
    ULONG (*IsModeProgrammed)(PHALBOARD, const HALMODEINFO*, PUCHAR programmed);
} HALCRTCTBL;

// Table 4: second CRTC.
typedef struct _HALCRTC2TBL {
    PHAL_MODE_FN ProgramCrtc2;
    PHAL_ULONG2_FN SetCrtc2Start;
    PHAL_MODE_FN SetCrtc2Pitch;
    PHAL_ULONG2_FN SetCrtc2Preload;
    PHAL_BOARD_FN Crtc2Off;
} HALCRTC2TBL;

// Table 5: the I2C engine.
typedef struct _HALI2CTBL {
    PHAL_I2C_FN AccessMerge;
    PHAL_I2C_FN Read;
    PHAL_I2C_FN Write;
    PHAL_I2C_FN Null;
    PHAL_I2C_FN Reset;
    PHAL_I2C_FN Stop;
    PHAL_I2C_FN Start;
    PHAL_I2C_FN SendAck;
    PHAL_I2C_FN SendNack;
    PHAL_I2C_FN ReadByte;
    PHAL_I2C_FN WriteByte;
    PHAL_I2C_FN ReceiveAck;
} HALI2CTBL;

// Table 6: the TV encoder layer.
typedef struct _HALTVENCTBL {
    HALPFN aEntry[62];
} HALTVENCTBL;

// Table 7: DAC outputs and the flat-panel transmitter.
typedef struct _HALDACOUTTBL {
    PHAL_ULONG_FN SetDigitalOutput;
    PHAL_ULONG_FN SetDacOutput;
    PHAL_OUT_BYTE_FN ExpanderRead;
    ULONG (*ExpanderWrite)(PHALBOARD, UCHAR value);
    PHAL_OUT_BYTE_FN PanelLinkStatus;
    ULONG (*TransmitterReadReg)(PHALBOARD, UCHAR reg, PUCHAR value);
    ULONG (*TransmitterWriteReg)(PHALBOARD, UCHAR reg, UCHAR value);
    PHAL_OUT_ULONG_FN TransmitterReadId;
    ULONG (*TransmitterSetReg9Bit4)(PHALBOARD, UCHAR on);
    PHAL_OUT_ULONG_FN TransmitterCheckReg9;
} HALDACOUTTBL;

// Table 8: add-on detection; each probe sets *found to 0, then to 1 when its device answered.
typedef struct _HALADDONTBL {
    PHAL_OUT_BYTE_FN GenericScan;
    PHAL_OUT_BYTE_FN ProbeTVEncoder;
    PHAL_OUT_BYTE_FN ProbeVideoDevice;
    PHAL_OUT_BYTE_FN ProbeFlatPanel;
    PHAL_OUT_BYTE_FN VideoDeviceFlagsA;
    PHAL_OUT_BYTE_FN ProbeAudioProcessor;
    PHAL_OUT_BYTE_FN ProbeFeaturePort;
    PHAL_OUT_BYTE_FN VideoDeviceFlagsB;
    PHAL_OUT_BYTE_FN ProbeTuner;
    PHAL_OUT_BYTE_FN ProbePortExpander;
    PHAL_OUT_BYTE_FN ProbeTransmitter;
} HALADDONTBL;

// Table 9: DDC, EDID and timings. "output" is 0 or 1.
typedef ULONG (*PHAL_MON_COUNT_FN)(PHALBOARD, const HALMODEINFO*, ULONG output, PULONG count);
typedef ULONG (*PHAL_MON_GET_FN)(PHALBOARD, PHALMODEINFO, ULONG output, ULONG index);
typedef ULONG (*PHAL_MON_SIZE_FN)(PHALBOARD, ULONG output, PULONG width, PULONG height);
typedef ULONG (*PHAL_MON_MASK_FN)(PHALBOARD, ULONG output, PULONG mask);
typedef struct _HALMONITORTBL {
    PHAL_MON_COUNT_FN CountEstablished;
    PHAL_MON_COUNT_FN CountStandard;
    PHAL_MON_COUNT_FN CountDetailed;
    PHAL_MON_GET_FN GetEstablished;
    PHAL_MON_GET_FN GetStandard;
    PHAL_MON_GET_FN GetDetailed;
    PHAL_MON_SIZE_FN SmallestResolution;
    PHAL_MON_SIZE_FN LargestResolution;
    PHAL_MON_MASK_FN AspectMask;
    ULONG (*Edid2Map)(PHALBOARD, const UCHAR* edid, PUCHAR map);
    PHAL_MON_COUNT_FN CountDetailed2;
    PHAL_MON_COUNT_FN CountCodes2;
    PHAL_MON_GET_FN GetDetailed2;
    PHAL_MON_GET_FN GetCode2;
    ULONG (*DecodeDetailed)(PHALBOARD, PHALMODEINFO, const UCHAR* descriptor);
    ULONG (*DecodeCode2)(PHALBOARD, PHALMODEINFO, const UCHAR* code);
    PHAL_MON_SIZE_FN SmallestResolution2;
    PHAL_MON_SIZE_FN LargestResolution2;
    PHAL_MON_MASK_FN AspectMask2;
    ULONG (*ConvertEdid2To1)(PHALBOARD, PUCHAR edid);
    ULONG (*AspectClass)(ULONG width, ULONG height);
    PHAL_ULONG_FN Gather;
    PHAL_ULONG_FN Identity;
    PHAL_ULONG_FN Limits;
    PHAL_MON_COUNT_FN CountEstablishedV;
    PHAL_MON_COUNT_FN CountStandardV;
    PHAL_MON_COUNT_FN CountDetailedV;
    PHAL_MON_GET_FN GetEstablishedV;
    PHAL_MON_GET_FN GetStandardV;
    PHAL_MON_GET_FN GetDetailedV;
    PHAL_OUT_BYTE_FN DetectDDCLines;
    PHAL_BOARD_FN DetectOutput0;
    PHAL_BOARD_FN DetectOutput1;
    PHAL_OUT_BYTE_FN TVByteReset;
    ULONG (*ReadEdid)(PHALBOARD, ULONG output, ULONG bus, ULONG address, ULONG attempts, ULONG delayUs);
    ULONG (*ReadBytes)(PHALBOARD, ULONG bus, ULONG address, ULONG offset, PUCHAR buffer, ULONG count);
    PHAL_ULONG_FN SetSmallestResolution;
    PHAL_ULONG_FN SetLargestResolution;
    PHAL_ULONG_FN SetAspectMask;
    ULONG (*EdidVersion)(PHALBOARD, const UCHAR* edid, PULONG version);
} HALMONITORTBL;

// Tables 10 and 11: the KRL and FEN layers.
typedef struct _HALKRLTBL {
    HALPFN aEntry[67];
} HALKRLTBL;
typedef struct _HALFENTBL {
    HALPFN aEntry[54];
} HALFENTBL;
// Table 11 entries the binding copies into the chip table for the FEN layer.
#define HAL_FEN_INIT_ACCESS 10
#define HAL_FEN_GET_BOARD_INFO 11
#define HAL_FEN_INIT_EXTRA_JMPTBL 12

static_assert(sizeof(HALCORETBL) == 5 * sizeof(PVOID) && sizeof(HALOSSERVICES) == 27 * sizeof(PVOID));
static_assert(sizeof(HALVGADACTBL) == 22 * sizeof(PVOID) && sizeof(HALCRTCTBL) == 13 * sizeof(PVOID));
static_assert(sizeof(HALCRTC2TBL) == 5 * sizeof(PVOID) && sizeof(HALI2CTBL) == 12 * sizeof(PVOID));
static_assert(sizeof(HALDACOUTTBL) == 10 * sizeof(PVOID) && sizeof(HALADDONTBL) == 11 * sizeof(PVOID));
static_assert(sizeof(HALMONITORTBL) == 40 * sizeof(PVOID));

// The driver-wide tables.
extern const HALCORETBL HALCoreTbl;
extern HALOSSERVICES HALOSServicesTbl;
extern HALVGADACTBL HALVgaDacTbl;
extern HALCRTCTBL HALCrtcTbl;
extern HALCRTC2TBL HALCrtc2Tbl;
extern HALI2CTBL HALI2CTbl;
extern HALTVENCTBL HALTVEncTbl;
extern HALDACOUTTBL HALDacOutTbl;
extern HALADDONTBL HALAddOnTbl;
extern HALMONITORTBL HALMonitorTbl;
extern HALKRLTBL HALKrlTbl;
extern HALFENTBL HALFenTbl;

// Replaces entry `index` of table 1-11; another table number or an index past the table is ignored.
ULONG HALPatchJumpTable(PHALBOARD pBoard, ULONG table, ULONG index, HALPFN routine);
// Finds the video BIOS's patch block and applies it (see patch.cpp for how replacements are chosen).
ULONG HALLoadBiosPatches(PHALBOARD pBoard);
