// The video-acceleration library: a user-mode MPEG-2 decoder drives the chip's decoder through a
// private overlay surface ("M2R4" or "M2AM"). Creating it reserves the frame stores, registers a
// queue-server client for the decoder's process and turns the surface into 908 bytes of process
// memory; each lock hands the decoder the frame stores and a fresh command list, each unlock carries
// out the decoder's request (submit, show a frame field by field, sub-picture, block data).
// Everything the decoder writes is read from one checked copy; the driver keeps its own pointers.
#pragma once

#include "gastrel/ddraw/hsl.h"

#define VL_CONTEXT_BYTES 1776
#define VL_INTERFACE_BYTES 908
#define VL_INFO_OFFSET 8
#define VL_INFO_BYTES 296
#define VL_REQUEST_OFFSET 304
#define VL_REQUEST_BYTES 348
#define VL_NONLOCAL_BYTES 310852
#define VL_LOCAL_BLOCK_BYTES 147200
#define VL_LOCAL_BLOCK_HI 36800
#define VL_NONLOCAL_BLOCK_BYTES 110400
#define VL_NONLOCAL_TAIL 220800
#define VL_NONLOCAL_MASK 274020
#define VL_MASK_DWORDS 9200
#define VL_PREAMBLE_DWORDS 56
#define VL_LIST_BYTES 0x40000
#define VL_LIST_MIN_BYTES 0x10000
#define VL_LIST_SPARE_DWORDS 334
#define VL_MAX_FRAMES 5
#define VL_WINDOW 0x2000000u

// Request flags
#define VLR_SUBMIT 0x1
#define VLR_SHOW 0x2
#define VLR_BLOCKS_TAKE 0x10
#define VLR_BLOCKS_PASS 0x20
#define VLR_BLOCKS_BOTH 0x40
#define VLR_PALETTE 0x80
#define VLR_SUBPIC_RECT 0x100
#define VLR_SUBPIC_DISPLAY 0x200
#define VLR_SUBPIC_ON 0x400

// Frame word
#define VLF_INDEX 0xF
#define VLF_FIELD1 0x10
#define VLF_FIELD2 0x20
#define VLF_FIELDS 0x30
#define VLF_FRAME 0x40
#define VLF_FIELD2_FIRST 0x80
#define VLF_HIGH 0x300

// The fetch control's field bit: field 0x20 is shown first or alone.
#define VL_FETCH_FIELD2 0x20000000u

// The request block as the decoder writes it (byte offsets of the interface surface's format).
typedef struct _VLREQUEST {
    ULONG ul00, flRequest, flDisplay, ulFrameWord, iFrameAfterSubmit, cdwWritten;
    ULONG aulUnused18[17];
    ULONG aulGeometry[6];  // 92..112
    ULONG aulUnused74[8];
    BYTE ajBlockData[20];  // 148..167: byte 0 the block-data flags, then the transfers' words
    ULONG ulSubPicAddress, ulSubPicX, ulSubPicY;  // 168..176
    ULONG ulSubPicEnable, ulSubPicOn;              // 180, 184
    ULONG aulUnusedBC[8];
    ULONG aulPalette[16];  // 220..283
    ULONG aulUnused11C[16];
} VLREQUEST;
static_assert(sizeof(VLREQUEST) == VL_REQUEST_BYTES);
static_assert(offsetof(VLREQUEST, aulGeometry) == 92 && offsetof(VLREQUEST, ajBlockData) == 148);
static_assert(offsetof(VLREQUEST, ulSubPicAddress) == 168 && offsetof(VLREQUEST, aulPalette) == 220);

// What a presentation shows: the six field offsets of a frame store, the display kind (2) and a
// second word (3), the two pitches, the frame word, the display flags and the two answers.
typedef struct _VLPRESENT {
    ULONG aulPlanes[6];  // luma, U, V: first field, second field each
    ULONG ulKind, ulSecond;
    ULONG ulPitchY, ulPitchC;
    ULONG ulFrameWord, flDisplay;
    ULONG ulDeferredAnswer, bShowLater;
} VLPRESENT;

// The field scheduler's record.
typedef struct _VLFIELDREC {
    ULONG aulPlanes[6];
    ULONG ulKind, ulSecond;
    ULONG ulPitch, ulHalfPitch, ulWidth, ulHeight, ulVInc;
    ULONG ulSecondField;  // 0x10 or 0x20: the field shown second
    ULONG ulPrevFrameWord;
    ULONG ulPresentTime;
    ULONG ulFetchControl;
    ULONG bForceFrame, bInShowField, bFirstPresent, bSecondFieldDue;
    ULONG ulVTotal, ulLinePeriod;
    ULONG ulHighFrameBits;
    ULONG ulFrameCount, ulStartFrameCount, ulSchedulerWord;
    ULONG ulFieldWord;  // 0x80000010, 0x80000020 or 0x80000040: what the overlay shows
    ULONG bFieldPath;   // the miniport shows timed second fields
} VLFIELDREC;

// The 32-byte block the miniport's field timer reads: the field mode, then the frame pitch.
typedef struct _VLTIMERBLOCK {
    ULONG ulMode, ulPitch;
    ULONG aulUnused[6];
} VLTIMERBLOCK;

typedef struct _VLCONTEXT {
    ULONG bListOpen, bInfoFilled, bNonLocal, bTimedPresent;
    CH* hFrameStores;
    CH* hNonLocal;
    ULONG ulPitchY, ulPitchC, ulWidth, ulHeight;
    ULONG cPreamble;
    ULONG pListWrite;  // in the decoder's view
    ULONG cListFree;
    ULONG iShowFrame;
    ULONG aulLuma[VL_MAX_FRAMES][2], aulChromaU[VL_MAX_FRAMES][2], aulChromaV[VL_MAX_FRAMES][2];
    QSINTERFACE qsi;
    QSCAPS qsCaps;
    QSCLIENT* hClient;
    QSALLOCLIST qsRequest;
    ULONG hList;
    ULONG pvList;      // in the decoder's view
    ULONG* pulList;    // the driver's view of the same list
    ULONG cjList;
    ULONG pvNonLocalUser, cjNonLocal;
    BYTE* apLocalBlocks[2];
    BYTE* apLocalBlocksHi[2];
    ULONG pNonLocalTail;      // decoder's view
    ULONG apNonLocalBlocks[2];  // decoder's view
    ULONG pNonLocalMask;      // decoder's view
    BYTE* pjNonLocal;         // the driver's view of the aligned non-local area
    ULONG iNonLocalBlock, iLocalBlock;
    ULONG flBlockData;        // the block-data flags last taken
    ULONG ulSubPicEnable, bSubPicOn, bSubPicOnPending;
    ULONG ulSubPicX, ulSubPicY;
    ULONG aulScale[2];
    ULONG aulScaleState[11];
    ULONG ulScaleWord;
    ULONG pvFrameWindowUser;
    ULONG cFrameStores;
    ULONG ulLastFrameWord;
    ULONG iFrameAfterSubmit;
    ULONG ulChipNibble;
    VLPRESENT rPresent;
    LONG alGeometry[6];
    ULONG ulGeometryState;
    VLFIELDREC fieldRec;
    ULONG bPitchesEqual, bRectsChanged;
    ULONG ulOvClockShift;
    ULONG pjFrameBuffer, cjFrameWindow;
    BYTE* pjRegisters;
    PDEV* ppdev;
    ULONG ulWindowOffset;
    CH* hInfoBlock;
    ULONG pvInfoBlockUser, cjInfoBlock;
    ULONG pjFrameWindow;
    HDRVOBJ ahdoMappings[3];  // the work area's, the interface block's and the frame window's
    BYTE* pjInterface;  // the driver's view of the two blocks (the interface block, or the surface)
    VLTIMERBLOCK timer;
} VLCONTEXT;
static_assert(sizeof(VLCONTEXT) <= VL_CONTEXT_BYTES);

// The overlay rectangles DirectDraw hands the motion-compensation device, kept driver-wide.
typedef struct _VLOVERLAYRECTS {
    RECTL rclDest, rclSrc;
    ULONG aulWords[3];
    ULONG bPending;  // for the motion-compensation device's start
} VLOVERLAYRECTS;
extern VLOVERLAYRECTS gVLOverlayRects;

// ---- the DirectDraw hooks
DWORD bVLCreateMcSurface(DD_CREATESURFACEDATA* lpData, ULONG iSurface);
BOOL bVLDestroyMcSurface(DD_DESTROYSURFACEDATA* lpData);
BOOL bVLLockMcSurface(PDEV* ppdev, FLATPTR fpSurface);
BOOL bVLUnlockMcSurface(PDEV* ppdev, FLATPTR fpSurface);
VOID vVLAdjustOverlayUpdate(DD_UPDATEOVERLAYDATA* lpData);
VOID vVLSetOverlayRects(const RECTL* prclDest, const RECTL* prclSrc, ULONG ul1, ULONG ul2, ULONG ul3);

// ---- the command list
ULONG ulVLWriteDecoderSetup(VLCONTEXT* pvl, ULONG* pulList);
ULONG ulVLOpenCommandList(VLCONTEXT* pvl, ULONG* pcdwFree);
VOID vVLFreeCommandList(VLCONTEXT* pvl);
// A list of cjBytes (at least cjMin) for the client, asked for every 1 ms until the virtual clock has
// run a second, with the driver's view of it; FALSE when none came.
BOOL bVLAllocList(PDEV* ppdev, const QSINTERFACE& qsi, QSCLIENT* hClient, ULONG cjBytes, ULONG flFlags, ULONG cjMin,
                  QSALLOCLIST* pl, ULONG** ppul);
VOID vVLFreeList(const QSINTERFACE& qsi, QSCLIENT* hClient, ULONG hList);

// ---- presentation and the field scheduler
VOID vVLPresentFrame(VLCONTEXT* pvl, ULONG ulWidth, ULONG ulHeight, VLPRESENT* pRecord);
ULONG ulVLReadScanline(VLCONTEXT* pvl, const VLFIELDREC* pRec);
ULONG ulVLSetFieldFetch(VLCONTEXT* pvl, ULONG ulMode, ULONG ulPitch, ULONG ulVInc, ULONG ulWidth, ULONG ulHeight);
VOID vVLInitFieldScheduler(VLCONTEXT* pvl, ULONG ulKind, ULONG ulSecond, ULONG ulPitch, ULONG ulWidth, ULONG ulHeight);
VOID vVLShowField(VLCONTEXT* pvl, ULONG ulKind, VLPRESENT* pRecord);
VOID vVLWaitNextFrame(VLCONTEXT* pvl, ULONG ulFlag);
BOOL bVLArmFieldTimer(VLCONTEXT* pvl, ULONG ulMs, ULONG ulField);
ULONG ulVLProbeFieldInterrupt(VLCONTEXT* pvl);
VOID vVLSleep(ULONG ulMs, ULONG ulFlag);
ULONG ulVLMilliseconds();
ULONG ulVLReg(const VLCONTEXT* pvl, ULONG ulOffset);
VOID vVLWriteReg(const VLCONTEXT* pvl, ULONG ulOffset, ULONG ulValue);

// ---- the sub-picture unit and the block data
VOID vVLLoadSubPicPalette(VLCONTEXT* pvl, const ULONG* pulEntries);
VOID vVLSetSubPicRect(VLCONTEXT* pvl, ULONG ulAddress, ULONG ulX, ULONG ulY);
VOID vVLSetSubPicDisplay(VLCONTEXT* pvl, ULONG ulWord);
VOID vVLSubPicOff(VLCONTEXT* pvl);
VOID vVLUpdateSubPic(VLCONTEXT* pvl, ULONG ulKind, ULONG ulFrameWord);
VOID vVLTakeClientBlocks(VLCONTEXT* pvl, const VLREQUEST& r);
VOID vVLRunBlockPass(VLCONTEXT* pvl);
VOID vVLInitScaling(VLCONTEXT* pvl);
