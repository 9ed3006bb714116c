// The board record, the mode record and the smaller records of the hardware layer. The whole board
// record is copied to the display driver, so every offset below is part of that interface.
#pragma once

#include <cstddef>

#include "nt/types.h"

struct _HALBOARD;
typedef struct _HALBOARD HALBOARD, *PHALBOARD;

// ---- status word: severity 31-30, origin 29-28, module 27-20, routine 19-12, reason 11-0
#define HAL_SEVERITY_MASK 0xC0000000u
#define HAL_SEVERITY_WARNING 0x40000000u

inline bool HALIsErrorHeld(ULONG status) {
    ULONG severity = status & HAL_SEVERITY_MASK;
    return severity != 0 && severity != HAL_SEVERITY_WARNING;
}
inline bool HALIsWarning(ULONG status) { return (status & HAL_SEVERITY_MASK) == HAL_SEVERITY_WARNING; }

typedef struct _HALSCLKINFO {
    ULONG ulSystemPllFreq;
    ULONG ulReserved;
    ULONG ulMCTLWTST;
    UCHAR ucGraphicClockDiv;
    UCHAR ucGraphicClockDesc;
    UCHAR ucMemoryClockDiv;
    UCHAR ucMemoryClockDesc;
    UCHAR ucWarpClockDiv;
    UCHAR ucWarpClockDesc;
    UCHAR aucPad[2];
} HALSCLKINFO, *PHALSCLKINFO;
static_assert(sizeof(HALSCLKINFO) == 20);

typedef struct _HALTVPROCAMP {
    ULONG flTVOption;
    ULONG ulDeflicker;
    ULONG ulSaturation;
    ULONG ulBrightness;
    ULONG ulContrast;
    ULONG ulHue;
    ULONG ulGamma;
    ULONG ulReserved;
} HALTVPROCAMP, *PHALTVPROCAMP;
static_assert(sizeof(HALTVPROCAMP) == 32);

typedef struct _HALMODEINFO {
    ULONG ulDispWidth;
    ULONG ulDispHeight;
    ULONG ulDeskWidth;
    ULONG ulDeskHeight;
    ULONG ulBpp;
    ULONG flModeType;
    ULONG ulZoom;
    ULONG ulRefreshRate;
    ULONG ulHorizRate;
    ULONG ulPixClock;
    ULONG ulHFPorch;
    ULONG ulHSync;
    ULONG ulHBPorch;
    ULONG ulHOvscan;
    ULONG ulVFPorch;
    ULONG ulVSync;
    ULONG ulVBPorch;
    ULONG ulVOvscan;
    ULONG flSignalMode;
    LONG lLeftRight;
    LONG lUpDown;
    LONG lNarrowWide;
    LONG lShortTall;
    ULONG ulFBPitch;
    ULONG ulDstOrg;
    ULONG ulDisplayOrg;
    ULONG ulDisplayOrg2;
    ULONG ulPanXGran;
    ULONG ulPanYGran;
    ULONG ulDisplayStartX;
    ULONG ulDisplayStartY;
    ULONG flModeCaps1;
} HALMODEINFO, *PHALMODEINFO;
static_assert(sizeof(HALMODEINFO) == 128);
static_assert(offsetof(HALMODEINFO, ulRefreshRate) == 28 && offsetof(HALMODEINFO, flSignalMode) == 72);
static_assert(offsetof(HALMODEINFO, ulFBPitch) == 92 && offsetof(HALMODEINFO, flModeCaps1) == 124);

// flSignalMode
#define HAL_SIGNAL_INTERLACED 0x1
#define HAL_SIGNAL_HSYNC_POSITIVE 0x4
#define HAL_SIGNAL_VSYNC_POSITIVE 0x8

typedef struct _HALMONITORINFO {
    ULONG flMonitor;
    ULONG ulEdidVersion;
    ULONG ulMonitorID;
    UCHAR aucEdid[256];
    ULONG ulMinVertRate;
    ULONG ulMaxVertRate;
    ULONG ulMinHorizRate;
    ULONG ulMaxHorizRate;
    ULONG ulMonMaxPixClock;
    ULONG ulImageWidth;
    ULONG ulImageHeight;
    ULONG ulPreferredWidth;
    ULONG ulPreferredHeight;
    ULONG ulMinWidth;
    ULONG ulMinHeight;
    ULONG ulMaxWidth;
    ULONG ulMaxHeight;
    ULONG flAspect;
} HALMONITORINFO, *PHALMONITORINFO;
static_assert(sizeof(HALMONITORINFO) == 324);
static_assert(offsetof(HALMONITORINFO, ulMinVertRate) == 268 && offsetof(HALMONITORINFO, flAspect) == 320);

// flMonitor
#define HAL_MON_PRESENT 0x01
#define HAL_MON_EDID_VALID 0x02
#define HAL_MON_GTF 0x04
#define HAL_MON_DIGITAL 0x08
#define HAL_MON_TV 0x10
#define HAL_MON_DDC_TIED 0x20

typedef struct _HALI2CREQUEST HALI2CREQUEST, *PHALI2CREQUEST;

// Every chip slot takes the board first and returns the status word.
typedef ULONG (*PHAL_BOARD_FN)(PHALBOARD);
typedef ULONG (*PHAL_ULONG_FN)(PHALBOARD, ULONG);
typedef ULONG (*PHAL_ULONG2_FN)(PHALBOARD, ULONG, ULONG);
typedef ULONG (*PHAL_ULONG3_FN)(PHALBOARD, ULONG, ULONG, ULONG);
typedef ULONG (*PHAL_MODE_FN)(PHALBOARD, PHALMODEINFO);
typedef ULONG (*PHAL_BUS_SET_FN)(PHALBOARD, ULONG bus, ULONG level);
typedef ULONG (*PHAL_BUS_READ_FN)(PHALBOARD, ULONG bus, PUCHAR level);
typedef ULONG (*PHAL_BUS_RATE_FN)(PHALBOARD, ULONG bus, PULONG rate);
typedef ULONG (*PHAL_OUT_BYTE_FN)(PHALBOARD, PUCHAR);
typedef ULONG (*PHAL_OUT_ULONG_FN)(PHALBOARD, PULONG);

typedef struct _HALCHIPJMPTBL {
    ULONG ulSize;
    ULONG ulRev;
    PHAL_ULONG_FN SetPowerState;
    PHAL_MODE_FN ValidateMode;
    PHAL_MODE_FN ValidateVideoParameters;
    PHAL_BOARD_FN SwitchToVGA;
    PHAL_MODE_FN SetMode;
    ULONG (*ProgramSystemClock)(PHALBOARD, PHALSCLKINFO);
    PHAL_ULONG2_FN SetDisplayOrg;
    PHAL_ULONG3_FN SetDisplayStart;
    ULONG (*GetTVOutputParameters)(PHALBOARD, PHALMODEINFO, ULONG standard);
    ULONG (*ModifyVideoParameters)(PHALBOARD, PHALMODEINFO, ULONG command, ULONG value);
    ULONG (*GetTVProcAmp)(PHALBOARD, PHALTVPROCAMP, ULONG standard, ULONG kind);
    ULONG (*SetTVProcAmp)(PHALBOARD, PHALTVPROCAMP, ULONG fields);
    PHAL_ULONG_FN SetTVStandard;
    PHAL_ULONG_FN SetTVCableType;
    PHAL_OUT_ULONG_FN DetectTV;
    PHAL_MODE_FN SetupTVEncoder;
    PHAL_BOARD_FN SetTVColorBarMode;
    PHAL_ULONG_FN SetTVPassThroughMode;
    PHAL_BOARD_FN SetTVDisableMode;
    PHAL_BUS_SET_FN I2CSetClock;
    PHAL_BUS_READ_FN I2CReadClock;
    PHAL_BUS_SET_FN I2CSetData;
    PHAL_BUS_READ_FN I2CReadData;
    PHAL_BUS_RATE_FN I2CGetMaxClockRate;
    PHAL_BOARD_FN InitAccess;
    PHAL_BOARD_FN GetBoardInfo;
    PHAL_ULONG_FN GetMonitorEDID;
    PHAL_BOARD_FN GetAddOnInfo;
    PHAL_OUT_BYTE_FN HALSenseMonitorLoad;
    PHAL_BOARD_FN InitExtraJmpTbl;
    PHAL_ULONG_FN ControlQAFCPort;
    PHAL_ULONG_FN RoutePixelClock;
    PHAL_BOARD_FN InitHardware;
    PHAL_BOARD_FN ValidatePhysAddr;
    PHAL_ULONG2_FN ConfigOverride;
    ULONG (*CustomCall)(PHALBOARD, ULONG code, PVOID input, PVOID output);
    ULONG (*ValidateDualCRTCConfiguration)(PHALBOARD, PHALMODEINFO first, PHALMODEINFO second);
} HALCHIPJMPTBL, *PHALCHIPJMPTBL;
static_assert(sizeof(HALCHIPJMPTBL) == 156);
#define HAL_CHIP_SLOTS 37

struct _HALCORETBL;
struct _HALOSSERVICES;
struct _HALVGADACTBL;
struct _HALCRTCTBL;
struct _HALCRTC2TBL;
struct _HALI2CTBL;
struct _HALTVENCTBL;
struct _HALDACOUTTBL;
struct _HALADDONTBL;
struct _HALMONITORTBL;
struct _HALKRLTBL;
struct _HALFENTBL;
struct _HALOSHOST;

struct _HALBOARD {
    ULONG ulHALStructSize;
    ULONG ulHALStructRev;
    ULONG ulStatus;
    HALMODEINFO ModeInfoCRTC[2];
    ULONG ulFreeMemStart1;
    ULONG ulFreeMemSize1;
    ULONG ulFreeMemStart2;
    ULONG ulFreeMemSize2;
    ULONG ulChipID;
    ULONG ulChipRev;
    ULONG ulSubSystemID;
    ULONG flCRTCInfo[2];
    ULONG CrtcClockLimits[2][7];
    ULONG ulBiosProg;
    ULONG ulBiosVersion;
    ULONG ulBiosOutputMode;
    ULONG ulPCBRev;
    ULONG ulProductID;
    CHAR szSerialNo[32];
    ULONG flFeatures;
    ULONG flStraps;
    ULONG ulIntCtrlReg;
    ULONG flEngineCaps1;
    ULONG flOutputCaps;
    ULONG ulMemoryType;
    ULONG ulBaseMemory;
    ULONG ulAddonMemory;
    ULONG ulDVDInfo;
    HALSCLKINFO SClkInfo;
    HALSCLKINFO SClkInfoUser;
    HALSCLKINFO SClkInfoVGA;
    HALSCLKINFO SClkInfoSet1;
    HALSCLKINFO SClkInfoSet2;
    HALMONITORINFO MonitorInfo[2];
    UCHAR aucTVState[4];  // standard, cable, load, encoder state
    HALTVPROCAMP TVProcAmp;
    ULONG ulBiosInfoSize;
    ULONG ulBiosInfoRev;
    ULONG ulRegApertureAddr;
    ULONG ulFbApertureAddr;
    UCHAR ucI2CExpanderShadow;
    UCHAR aucAddOnReserved[3];
    UCHAR ucAddOnHint;
    UCHAR ucTVEncoderAddr;
    UCHAR ucTVEncoderIdByte;
    UCHAR ucVideoDeviceAddr;
    UCHAR ucVideoDeviceKind;
    UCHAR ucFlatPanelAddr;
    UCHAR ucFlatPanelDDCBus;
    UCHAR ucAddOnReserved2;
    UCHAR ucAudioAddr;
    UCHAR ucTunerAddr;
    UCHAR ucPortExpanderAddr;
    UCHAR ucDDC2Bus;
    ULONG ulAudioId;
    ULONG ulTransmitterId;
    UCHAR PInS[128];
    ULONG ulRefClock;
    ULONG ulMaxPixClock;
    ULONG ulMaxPixClock2;
    ULONG ulMaxPixClock3;
    ULONG aulClockLimit[4];
    ULONG ulMemOption;
    ULONG aulBiosData[14];  // 1436-1491: PInS-derived values, shared with the chip layers' save areas
    ULONG ulConfigOverride1;
    ULONG ulConfigOverride2;
    ULONG aulChipData[25];  // 1500-1599: chip-layer values
    HALCHIPJMPTBL ChipJmpTbl;
    const struct _HALCORETBL* pCoreTbl;
    struct _HALOSSERVICES* pOSServices;
    struct _HALVGADACTBL* pVgaDacTbl;
    struct _HALCRTCTBL* pCrtcTbl;
    struct _HALCRTC2TBL* pCrtc2Tbl;
    struct _HALI2CTBL* pI2CTbl;
    struct _HALTVENCTBL* pTVEncTbl;
    struct _HALDACOUTTBL* pDacOutTbl;
    struct _HALADDONTBL* pAddOnTbl;
    struct _HALMONITORTBL* pMonitorTbl;
    struct _HALKRLTBL* pKrlTbl;
    struct _HALFENTBL* pFenTbl;
    ULONG aulReserved[4];
    // Operating-system part, owned by the miniport.
    struct _HALOSHOST* pOSHost;
    WCHAR wszDevicePrefix[4];         // "D00".."D98", empty when none could be taken
    WCHAR awszMonitorPrefix[2][4];    // per output: "M00".."M98", "TV", "Def" or empty
    ULONG ulProcAmpSet;               // which of the two stored TV proc-amp sets is in use
    struct {
        ULONG ulTimingSource;         // bits 1 fixed VESA 60 Hz, 2 VESA, 4 custom, 16 EDID, 128 GTF
        ULONG flOutput;
        ULONG ulWidth;
        ULONG ulHeight;
    } Output[2];
    ULONG flBoard;                    // the miniport's board flags
    UCHAR ucSecondCrtcInUse;
    UCHAR ucSingleOutput;
    UCHAR aucOSFlagsPad[2];
    UCHAR aucOSPart[184];
    PVOID pHwDeviceExtension;
    UCHAR aucOSPart2[32];
    ULONG aulVideoOwner[2];
    ULONG ulOSReserved;
};

static_assert(sizeof(HALBOARD) == 2124);
static_assert(offsetof(HALBOARD, ModeInfoCRTC) == 12 && offsetof(HALBOARD, ulChipID) == 284);
static_assert(offsetof(HALBOARD, CrtcClockLimits) == 304 && offsetof(HALBOARD, ulBiosProg) == 360);
static_assert(offsetof(HALBOARD, szSerialNo) == 380 && offsetof(HALBOARD, flFeatures) == 412);
static_assert(offsetof(HALBOARD, flOutputCaps) == 428 && offsetof(HALBOARD, SClkInfo) == 448);
static_assert(offsetof(HALBOARD, SClkInfoSet2) == 528 && offsetof(HALBOARD, MonitorInfo) == 548);
static_assert(offsetof(HALBOARD, MonitorInfo[1]) == 872 && offsetof(HALBOARD, aucTVState) == 1196);
static_assert(offsetof(HALBOARD, ulBiosInfoSize) == 1232 && offsetof(HALBOARD, ucI2CExpanderShadow) == 1248);
static_assert(offsetof(HALBOARD, ucAddOnHint) == 1252 && offsetof(HALBOARD, ucFlatPanelAddr) == 1257);
static_assert(offsetof(HALBOARD, ucPortExpanderAddr) == 1262 && offsetof(HALBOARD, ucDDC2Bus) == 1263);
static_assert(offsetof(HALBOARD, ulAudioId) == 1264 && offsetof(HALBOARD, ulTransmitterId) == 1268);
static_assert(offsetof(HALBOARD, PInS) == 1272 && offsetof(HALBOARD, ulRefClock) == 1400);
static_assert(offsetof(HALBOARD, aulClockLimit) == 1416 && offsetof(HALBOARD, ulMemOption) == 1432);
static_assert(offsetof(HALBOARD, ulConfigOverride1) == 1492 && offsetof(HALBOARD, aulChipData) == 1500);
static_assert(offsetof(HALBOARD, ChipJmpTbl) == 1600 && offsetof(HALBOARD, pCoreTbl) == 1756);
static_assert(offsetof(HALBOARD, pOSServices) == 1760 && offsetof(HALBOARD, pFenTbl) == 1800);
static_assert(offsetof(HALBOARD, pOSHost) == 1820 && offsetof(HALBOARD, pHwDeviceExtension) == 2076);
static_assert(offsetof(HALBOARD, aulVideoOwner) == 2112);

#define HAL_LAYER_PART_SIZE 1820u
#define HAL_STRUCT_SIZE 1296u
#define HAL_STRUCT_REV 25u

// The dword at a fixed byte offset of the block 1436-1599 (PInS-derived values, chip-layer words).
inline ULONG& HALBiosDword(PHALBOARD pBoard, ULONG offset) {
    return offset < 1500 ? pBoard->aulBiosData[(offset - 1436) / 4] : pBoard->aulChipData[(offset - 1500) / 4];
}
#define HAL_OFS_MEMCTL 1452u  // memory-control word, mirrors register 0x1E44

// flStraps, flOutputCaps
#define HAL_STRAP_VGA 0x1
#define HAL_STRAP_PINS_NOT_FROM_ROM 0x8
#define HAL_STRAP_SWAP_OUTPUTS 0x10
#define HAL_STRAP_DUAL_MONITOR 0x1000
#define HAL_OUTCAP_DDC2 0x2
#define HAL_OUTCAP_PANEL 0x4
#define HAL_OUTCAP_TV 0x8
#define HAL_OUTCAP_DUAL_CHECK 0x20000

// flModeType bits the layer tests
#define HAL_MODE_PITCH64 0x10000
#define HAL_MODE_NO_DAC_DOUBLE 0x60000
#define HAL_MODE_FLAG19 0x80000
#define HAL_MODE_FLAG20 0x100000
#define HAL_MODE_OUTPUT1 0x400000
#define HAL_MODE_TV 0x6000000
