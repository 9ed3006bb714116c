// The decode-assist surfaces: an MPEG-2 player's private, lower-level path beside DirectX VA. An
// overlay surface of FourCC "M2R4" or "M2AM" creates the device's one decoder context (frame buffers,
// sub-picture memory, a queue-server client and a control block mapped into the player's process).
// Locking hands the player a parameter block and a command list; unlocking carries out the command
// block the player filled: the list is submitted, a frame presented field by field, the DVD
// sub-picture updated. Every value in the control block comes from the player and is checked.
#pragma once

#include "cordix/ddraw/ddraw.h"
#include "cordix/video/mocomp.h"
#include "cordix/video/subpic.h"

#define DECODE_CONTROL_BYTES 908
#define DECODE_PARAMS_OFFSET 8
#define DECODE_PARAMS_BYTES 296
#define DECODE_COMMAND_OFFSET 304
#define DECODE_COMMAND_BYTES 348
#define DECODE_SUBPIC_BYTES 310852
#define DECODE_SPU_OFFSET 220800
#define DECODE_SPU_BYTES 53220
#define DECODE_STAGING_TABLE_OFFSET 274020
#define DECODE_LIST_BYTES 0x40000
#define DECODE_LIST_SPARE_WORDS 334
#define DECODE_MAX_FRAMES 5

// Command block flags
#define DCF_SUBMIT 0x1
#define DCF_PRESENT 0x2
#define DCF_PREPARE 0x10
#define DCF_SHOW 0x20
#define DCF_PREPARE_SHOW 0x40
#define DCF_PALETTE 0x80
#define DCF_HIGHLIGHT 0x100
#define DCF_HIGHLIGHT_ENABLE 0x200
#define DCF_DISPLAY_ENABLE 0x400

// Field word
#define FW_INDEX 0xF
#define FW_TOP 0x10
#define FW_BOTTOM 0x20
#define FW_BOTH 0x30
#define FW_PROGRESSIVE 0x40
#define FW_BOTTOM_FIRST 0x80
#define FW_PANSCAN 0x100
#define FW_KEPT 0x300

// Command block, as the player fills it (byte offsets).
typedef struct _DECODECOMMAND {
    ULONG ul00, flFlags, ulWord08, ulFieldWord, iDecoded, cdwWritten;
    ULONG aulUnused18[17];
    LONG lPanX1, lPanY1, lPanX2, lPanY2, lPanWidth, lPanHeight;  // 0x5C..0x70
    ULONG aulUnused74[8];
    ULONG flSubpic, bShown, iFirstSequence, iLastSequence, cBitmapLines;  // 0x94..0xA4
    ULONG ulHighlightColor, ulHighlightStart, ulHighlightEnd, ulHighlightEnable, ulDisplayEnable;  // 0xA8..0xB8
    ULONG aulUnusedBC[8];
    ULONG aulPalette[16];  // 0xDC, big-endian
    ULONG aulUnused11C[16];
} DECODECOMMAND;
static_assert(sizeof(DECODECOMMAND) == DECODE_COMMAND_BYTES);
static_assert(offsetof(DECODECOMMAND, lPanX1) == 0x5C && offsetof(DECODECOMMAND, flSubpic) == 0x94);
static_assert(offsetof(DECODECOMMAND, aulPalette) == 0xDC);

// The planes of one frame, as offsets from the start of video memory: luma first line, second line,
// Cb first, second, Cr first, second.
typedef struct _DECODEFRAME {
    ULONG aul[6];
} DECODEFRAME;

typedef struct _DISPLAYRECORD {
    DECODEFRAME planes;
    ULONG cx, cy;
    ULONG ulFieldWord;
    ULONG ulWord08;
} DISPLAYRECORD;

// Field presentation of decoded frames.
typedef struct _PRESENTATION {
    DISPLAYRECORD shown;
    ULONG ulFieldMode;     // 0x80000010 top, 0x80000020 bottom, 0x80000040 frame
    ULONG ulSecondField;   // 16 or 32
    ULONG ulLastFieldWord;
    ULONGLONG ullLastTime;
    ULONG bBothFields;
    ULONG ulFieldCounter;  // at the last status query
    ULONG ulFieldCounterRead;
    ULONG bFlipAvailable;
    ULONG bInProgramming;
    ULONG bFirstFrame;
    ULONG ulCropState;  // 0 none, 1 recompute, 2 in force
    LONG lPanX1, lPanY1, lPanX2, lPanY2, lPanWidth, lPanHeight;
    LONG lCropLeft, lCropTop, lCropRight, lCropBottom;
    RECTL rclCropped;
    ULONG ulHTotal, ulVTotal, ulLineNs, ulTiming2, ulTiming3;
    ULONG ulPitch, ulHalfPitch, cx, cy;
    ULONG bIdle;
    ULONG aulFlipBlock[8];
} PRESENTATION;

typedef struct _DECODECONTEXT {
    PDEV* ppdev;
    ULONG bListHeld, bParamsReady, bSubpicAvailable, bPresentationOn;
    CH* pchFrames;
    CH* pchSubpic;
    CH* pchControl;
    ULONG lPitch, cx, cy, cFrames;
    ULONG* pulList;
    ULONG cdwFree;
    ULONG iFrameToShow, iLastDecoded;
    DECODEFRAME aFrames[DECODE_MAX_FRAMES];
    QSINTERFACE qsi;
    QSCAPS qsCaps;
    QS_HCLIENT hClient;
    QSALLOCLIST list;
    QS_HLIST hList;
    // sub-picture
    ULONG ulSubpicUser;
    BYTE* pjSubpic;  // the driver's view of the staging layout (the process's, rounded up to 32)
    ULONG ulSubpicAlign;
    BYTE* apjTable[2];
    BYTE* apjBitmap[2];
    ULONG aulTable[2], aulBitmap[2];  // chip addresses
    ULONG iFrontTable, iFrontBitmap, iStaging;
    ULONG bTableChanged, flKept, iFirstSequence, iLastSequence;
    ULONG ulDisplayEnable, ulHighlightEnable, ulMode, ulRevision;
    SUBPICSTATE spu;
    DISPLAYRECORD display;
    PRESENTATION pres;
    RECTL rclDest, rclSrc;
    ULONG bOverlayUpdated;
    ULONG ulDecimation;
    ULONG ulVideoMemory, cjVideoMemory;
    BYTE* pjRegisters;
    ULONG ulWindowOffset, ulWindowAdjust;
    BYTE* pjControl;  // the driver's view of the control memory (block or surface)
    ULONG ulControlUser;
    ULONG ulFramesUser;
    ULONG aulDecoded;  // the frame index the last submitted list decoded
} DECODECONTEXT;

// ---- the DirectDraw hooks
DWORD bCreateDecodeContext(DD_CREATESURFACEDATA* lpData, ULONG iSurface);
BOOL bLockDecodeControl(PDEV* ppdev, FLATPTR fpControl);
BOOL bUnlockDecodeControl(PDEV* ppdev, FLATPTR fpControl);
VOID vDecodeOverlayUpdate(DD_UPDATEOVERLAYDATA* lpData);
BOOL vDestroyDecodeContext(DD_DESTROYSURFACEDATA* lpData);
// A surface of the decode-assist path (its FourCCs, with the path on).
BOOL bDecodeAssistSurface(const PDEV* ppdev, const DDPIXELFORMAT& pf);

// ---- the command list
BOOL bGetDecodeCommandList(DECODECONTEXT* pdc);
VOID vFreeDecodeCommandList(DECODECONTEXT* pdc, ULONG flFree);

// ---- the sub-picture on this path
VOID vInitDecodeSubpic(DECODECONTEXT* pdc);
BOOL bParseSpuColorChanges(const BYTE* pjUnit, ULONG cjUnit, ULONG iFirst, ULONG iLast, BYTE* pjTable);
BOOL bRunSpuControl(DECODECONTEXT* pdc, const BYTE* pjUnit, ULONG cjUnit, ULONG iFirst, ULONG iLast);
VOID vLoadSpuPalette(const SUBPICSTATE* ps, const ULONG* pulBigEndian);
VOID vSetSpuHighlight(DECODECONTEXT* pdc, ULONG ulColor, ULONG ulStart, ULONG ulEnd);
VOID vComputeSpuScaling(DECODECONTEXT* pdc);
VOID vSubpicFrameMode(DECODECONTEXT* pdc);
// Prepare and show, from a checked copy of the command block.
VOID vPrepareDecodeSubpic(DECODECONTEXT* pdc, const DECODECOMMAND& c);
VOID vShowDecodeSubpic(DECODECONTEXT* pdc);

// ---- field presentation
VOID vInitPresentation(DECODECONTEXT* pdc);
BOOL bProbeFlip(DECODECONTEXT* pdc);
VOID vPresentDecodedFrame(DECODECONTEXT* pdc);
VOID vProgramDecodeOverlay(DECODECONTEXT* pdc);
VOID vStopPresentation(DECODECONTEXT* pdc);
VOID vCheckRefresh(DECODECONTEXT* pdc);
