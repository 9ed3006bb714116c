// The miniport's record per display view, the process-wide list of found adapters and the chip
// capability bits every part of the miniport tests.
#pragma once

#include <cstddef>

#include "hollin/hal/records.h"
#include "videoport/video.h"

#define ZAN_MAX_ADAPTERS 16
#define ZAN_ACCESS_RANGES 8
#define ZAN_SETTINGS 116
#define ZAN_EXTENSION_SIZE 6520u

// Byte sizes of the groups whose fields belong to the mode manager and to the interrupt, capture,
// AGP, buffer and VGA-compatibility code.
#define ZAN_MODE_STATE_SIZE 800u

// An output's custom-timing table: a header and 128-byte timing records; the registry copy
// ("User.ZanInfoRegistry0/1") holds the header and the first record.
#define ZAN_CUSTOM_HEADER_SIZE 156u
#define ZAN_CUSTOM_RECORD_SIZE 128u
#define ZAN_CUSTOM_STORED_SIZE 284u
#define ZAN_OTHER_STATE_SIZE 2704u

typedef struct _ZAN_DEVICE_EXTENSION {
    PHALBOARD pBoard;  // the embedded board, or the DualView primary's
    PVOID pCommonBoardData;
    HALBOARD Board;
    ULONG ulChipFamilyBit;
    ULONG ulAdapterIndex;
    PVOID pVideoMemoryMapping;     // kept by MAP_VIDEO_MEMORY
    PVOID pRegisterWindowMapping;  // kept by QUERY_PUBLIC_ACCESS_RANGES
    ULONG ulRangeCount;
    VIDEO_ACCESS_RANGE AccessRanges[ZAN_ACCESS_RANGES];
    PUCHAR apMappedRange[ZAN_ACCESS_RANGES];
    ULONG ulDualViewActive;
    ULONG ulDualViewPrimary;
    struct _ZAN_DEVICE_EXTENSION* pPartner;
    ULONG ulInterruptLevel;
    ULONG ulInterruptVector;
    UCHAR ucNotDriven;  // never set: every chip whose layer binds is driven
    UCHAR ucVgaDecodeOff;
    UCHAR ucEnable3dClock;
    UCHAR ucDisplayDriven;
    ULONG aulSettings[ZAN_SETTINGS];
    ULONG ulPciVendorId;
    ULONG ulPciDeviceId;
    ULONG ulPciBus;
    ULONG ulPciSlot;
    ULONG aulPciWords[2];
    PUCHAR pRegisterWindow;
    ULONG ulThirdWindow;
    ULONG ulRegistryWindowLength;
    ULONG ulRegistryWindowStart;
    PUCHAR apCustomTable[2];      // per output, ulCustomRecords records after the header
    ULONG ulCustomRecords;
    ULONG ulCrtcIndex;  // the CRTC this view drives
    CHAR aszSerialKey[2][32];  // the keys of this board's section of the information file
    UCHAR aucModeState[ZAN_MODE_STATE_SIZE];
    ULONG ulVideoMemorySize;
    UCHAR ucOk;
    UCHAR ucVgaWindow;
    WCHAR wszProductCode[9];
    ULONG ulPowerState;
    ULONG ulFlatPanelValue;
    UCHAR ucMonitorSecondLayout;
    UCHAR ucEnumeratedOnce;
    UCHAR ucAgpAvailable;
    UCHAR ucInterruptUsable;
    ULONG aulAgpServices[10];
    PVOID pEmulatorPorts;
    UCHAR ucLegacyRangesClaimed;
    UCHAR ucVgaEmulation;
    UCHAR aucPad[2];
    PUCHAR pVgaPorts;   // port 0x3B0 as mapped: ZanVgaPort indexes it by port number
    PUCHAR pVgaMemory;  // 0xA0000, 128 KB
    UCHAR aucOtherState[ZAN_OTHER_STATE_SIZE];
} ZAN_DEVICE_EXTENSION, *PZAN_DEVICE_EXTENSION;
static_assert(sizeof(ZAN_DEVICE_EXTENSION) == ZAN_EXTENSION_SIZE);
static_assert(offsetof(ZAN_DEVICE_EXTENSION, Board) == 8);

typedef struct _ZAN_ADAPTER_SLOT {
    PZAN_DEVICE_EXTENSION pExtension;  // nullptr: free
    struct _ZAN_ADAPTER_SLOT* pNext;
    struct _ZAN_ADAPTER_SLOT* pPrev;
} ZAN_ADAPTER_SLOT;

typedef struct _ZAN_ADAPTER_LIST {
    ZAN_ADAPTER_SLOT Slots[ZAN_MAX_ADAPTERS];
    ZAN_ADAPTER_SLOT* pHead;
    ZAN_ADAPTER_SLOT* pTail;
    ULONG ulCount;
    ULONG ulPublishedCount;  // what the adapter-count request answers
    PZAN_DEVICE_EXTENSION pFirstAdapter;
    BOOLEAN bFirstCall;
} ZAN_ADAPTER_LIST;

extern ZAN_ADAPTER_LIST ZanAdapterList;

// Links the 16 slots into one chain, all free; clears the count and sets the first-call flag.
VOID ZanInitAdapterList(VOID);
// Puts the extension into the first free slot; FALSE when none is free.
BOOLEAN ZanAddAdapter(PZAN_DEVICE_EXTENSION pExt);
// Calls `visit` for each listed extension in chain order until it returns TRUE.
PZAN_DEVICE_EXTENSION ZanFindListedAdapter(BOOLEAN (*visit)(PZAN_DEVICE_EXTENSION listed, PVOID context), PVOID context);

// Chip capability masks.
#define ZAN_CHIPS_DUAL_CRTC 0x400u
#define ZAN_CHIPS_Z310 0x180u
#define ZAN_CHIPS_Z310_DUAL 0x580u
#define ZAN_CHIPS_Z720 0x18u
#define ZAN_CHIPS_Z110 0x60u
#define ZAN_CHIPS_OLDER_DAC 0x1Fu

BOOLEAN ZanIsChipInMask(PZAN_DEVICE_EXTENSION pExt, ULONG mask);

// The mapped address of a legacy VGA port from 0x3B0 on. The mapping of I/O space is the port number
// itself, so a base biased below 0x3B0 would be a null pointer.
inline PUCHAR ZanVgaPort(const ZAN_DEVICE_EXTENSION* x, ULONG port) { return x->pVgaPorts + (port - 0x3B0); }

// Debug output through the port, with the format as a plain string.
template <typename... Args>
inline VOID ZanPrint(VIDEO_DEBUG_LEVEL level, const char* format, Args... args) {
    VideoPortDebugPrint(level, const_cast<PCHAR>(format), args...);
}
BOOLEAN ZanIsZ560(PZAN_DEVICE_EXTENSION pExt);
