// The mode manager's records: mode-list entries, the layout of the two CRTCs, the mode state kept in
// the device extension, and the miniport's words in the board's operating-system part.
#pragma once

#include "hollin/miniport/src/extension.h"
#include "video/ioctl.h"

// A mode-list entry; a list ends with an entry whose desktop width is 0xFFFF.
typedef struct _ZAN_MODE_ENTRY {
    ULONG flFlags;        // bit 2: 8 bits per pixel, 29: text, 31: stride from the width; byte 3 >= 0x80: VGA
    UCHAR ucLayoutBit;    // bits 5..0
    UCHAR ucFlags5;       // bit 5: the desktop is smaller than the display on a panel
    USHORT usZero;
    USHORT usBpp;
    USHORT usDeskWidth, usDeskHeight;
    USHORT usDeskWidth2, usDeskHeight2;
    USHORT usDisp[2][2];  // per CRTC: display width, height
    struct {
        UCHAR ucCount;    // 0..7
        UCHAR aucRate[7]; // hertz
    } Crtc[2];
    UCHAR aucPad[2];
} ZAN_MODE_ENTRY, *PZAN_MODE_ENTRY;
static_assert(sizeof(ZAN_MODE_ENTRY) == 44);
static_assert(offsetof(ZAN_MODE_ENTRY, usDeskWidth) == 10 && offsetof(ZAN_MODE_ENTRY, Crtc) == 26);

#define ZAN_LIST_END 0xFFFFu
#define ZAN_ENTRY_RATES 7u
#define ZAN_RECIPE_STEPS 8u

// A CRTC's criteria.
typedef struct _ZAN_CRITERIA {
    USHORT usMaxWidth, usMaxHeight, usMinWidth, usMinHeight;
    USHORT usMinHorizKHz, usMaxHorizKHz;
    USHORT usMinRefresh, usMaxRefresh, usExactRefresh;
    USHORT usAspectMask;
} ZAN_CRITERIA, *PZAN_CRITERIA;

// The layout of the two CRTCs (38 words).
typedef struct _ZAN_LAYOUT_RECORD {
    USHORT usKind;         // layout bits: 1 single, 2 second view, 4 span across, 8 span down, 16 clone or TV
    USHORT usCase;         // the recipe case asked for
    UCHAR aucGenerator[ZAN_RECIPE_STEPS];
    UCHAR aucFilter[ZAN_RECIPE_STEPS];
    UCHAR aucCombiner[ZAN_RECIPE_STEPS];
    UCHAR ucOptions;       // bit 0: the clone image has rates of its own, bit 4: pruning
    UCHAR aucPad[3];
    ZAN_CRITERIA Criteria[2];
    USHORT usRouting;      // bit 0 first CRTC, bit 1 second CRTC, bit 2 memory split between the views
    USHORT usReserved;
} ZAN_LAYOUT_RECORD, *PZAN_LAYOUT_RECORD;
static_assert(sizeof(ZAN_LAYOUT_RECORD) == 76);

#define ZAN_LAYOUT_SINGLE 0x01u
#define ZAN_LAYOUT_SECOND_VIEW 0x02u
#define ZAN_LAYOUT_SPAN_X 0x04u
#define ZAN_LAYOUT_SPAN_Y 0x08u
#define ZAN_LAYOUT_CLONE 0x10u
#define ZAN_ROUTE_SPLIT 0x04u

#define ZAN_MAX_SEEDED 127u

// What the mode manager and the mode set keep per view.
typedef struct _ZAN_MODE_STATE {
    PZAN_MODE_ENTRY pList;   // this view's list
    ULONG ulListCapacity;    // entries, end marker included
    PUCHAR apModeTable[2];   // per CRTC
    // What discovery allocated and this view frees: the primary's list and, on the dual-CRTC
    // family, the list a DualView secondary takes as its own.
    PZAN_MODE_ENTRY apList[2];
    ULONG aulListCapacity[2];
    ULONG ulModeCount;       // modes the last QUERY_NUM_AVAIL_MODES counted
    BOOLEAN bListBuilt;
    BOOLEAN bLayoutChosen;   // the display driver made its own layout current
    UCHAR aucPad[2];
    LONG lCurrentIndex;      // -1 before the first mode set
    ZAN_MODE_ENTRY CurrentEntry;
    VIDEO_MODE_INFORMATION CurrentMode;
    ZAN_LAYOUT_RECORD Layout;
    ZAN_LAYOUT_RECORD WorkLayout;
    ULONG aulStart[2][2];    // display start X, Y per CRTC
    ULONG ulOffscreen;       // the display origin of every mode, in bytes
    ULONG ulEngineColors;    // colour count the drawing engine was set up for
    BOOLEAN bVgaMemoryMode;
    BOOLEAN bStartRewritten; // the clone CRTCs show the second half of the desktop
    UCHAR aucPad2[2];
    HALMODEINFO PairKept;    // the record the TV/second CRTC pair comes back with
} ZAN_MODE_STATE, *PZAN_MODE_STATE;
static_assert(sizeof(ZAN_MODE_STATE) <= ZAN_MODE_STATE_SIZE);

inline PZAN_MODE_STATE ZanModeState(PZAN_DEVICE_EXTENSION pExt) {
    return reinterpret_cast<PZAN_MODE_STATE>(pExt->aucModeState);
}

// The miniport's words in the board's operating-system part, which the display driver reads in the
// copy of the board record.
typedef struct _ZAN_BOARD_WORDS {
    ULONG ulOSPartSize;       // 304
    UCHAR aucFeature[6];      // feature bytes for the display driver
    UCHAR ucRequestTracking;  // the issuing view is stored as the board's back-pointer
    UCHAR ucTvPending;
    ULONG ulVgaEnabled;       // bit 0: the adapter decodes VGA
    ULONG ulMaxWidth;         // clamp of layout widths
    ULONG ulFamilyCode, ulProductCode, ulChipCode;
    ULONG ulCurrentCrtc;
    ULONG ulDisplayOrigin;
    ULONG ulPanDelta, ulPanLines, ulPanRemainder;
    ULONG ulDisplayType;
    ULONG ulClonePairOff;
    ULONG ulTypeRequestWord;
    ULONG ulTarget;           // a word the layer uses, set by request
    ULONG ulClockWord, ulClockScaled;
    UCHAR ucHasDefaultGraphic;
    UCHAR ucInterruptUsable;
    UCHAR ucDisplayDriven;
    UCHAR ucPad;
    // AGP configuration results (flAgpState bits: ZAN_AGP_*).
    ULONG flAgpState;
    ULONG ulAgpRate;          // 1, 2 or 4
    ULONG ulAgpMode;          // 0 none, 1 bus mastering only, 2 AGP on
    ULONG ulAgpBridgeCommand;
    ULONG ulAgpAdapterCommand;
    ULONG flAgpChipCaps;
    ULONG ulAgpOverrideValue;
    ULONG ulAgpOverrideMask;
} ZAN_BOARD_WORDS, *PZAN_BOARD_WORDS;
static_assert(sizeof(ZAN_BOARD_WORDS) <= sizeof(HALBOARD::aucOSPart));

inline PZAN_BOARD_WORDS ZanBoardWords(PHALBOARD b) { return reinterpret_cast<PZAN_BOARD_WORDS>(b->aucOSPart); }
