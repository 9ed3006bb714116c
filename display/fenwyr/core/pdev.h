// The device record of one display, the miniport's shared block and the records of the offscreen
// heap, device surfaces and realised brushes.
#pragma once

#include "dx/ddraw.h"
#include "gdi/ddi.h"
#include "nt/hal.h"
#include "video/ioctl.h"

#define ALLOC_TAG 0x20203751  // "Q7  "

#define DEVICE_7F05 0x7F05
#define DEVICE_7F07 0x7F07
#define DEVICE_7F09 0x7F09
#define FAMILY_7F02 0x7F02

#define IOCTL_CONFIG 0x232018  // the miniport's configuration block
#define CONFIG_BYTES 3296
#define PANEL_TABLE_BYTES 64

// flDriver
#define DRV_LOW_MEMORY 0x2
#define DRV_GAMMA 0x400
#define DRV_WIDE_ROUNDING 0x1000
#define DRV_IDLE_AFTER_FILL_7F02 0x80000
#define DRV_IDLE_AFTER_FILL 0x200000
#define DRV_NEW_LAYOUT 0x400000

// flStatus
#define STAT_STREAMS 0x10
#define STAT_DD_ENABLED 0x40
#define STAT_DD_KEEP 0x200
#define STAT_PATTERN_CACHE 0x2
#define STAT_OVERLAY_VISIBLE 0x100
#define STAT_FULL_SCREEN 0x800

// flWindows
#define WIN_3000000 0x2
#define WIN_4000000 0x4

#define ESC_NO_SYNC 0x1000  // flSync: DrvSynchronize leaves the engine alone

// Engine status word.
#define STATUS_COUNT 0x1FFFFF
#define STATUS_IDLE_MASK 0x5FFFFFF
#define STATUS_IDLE 0x5E00000
#define FIFO_ENTRIES 0x40000
#define FIFO_DRAIN 0x3FFFF

// Register window offsets.
#define REG_STATUS 0x48C60
#define REG_LAST_TAG 0x48C64
#define REG_VGA 0x8000
#define VGA_SEQ 0x83C4
#define VGA_DAC_READ 0x83C7
#define VGA_DAC_WRITE 0x83C8
#define VGA_DAC_DATA 0x83C9
#define VGA_CRTC 0x83D4
#define VGA_STATUS 0x3DA
#define VGA_RETRACE 0x8

// FIFO commands: an engine-register load (register in the low bits), an event tag (tag in the low bits).
#define CMD_ENGINE_LOAD 0x96010000
#define CMD_EVENT_TAG 0x98000000

#define MAX_RECTS 50
#define SCRATCH_BYTES 8192  // one line of the widest transfer

// Whether a flip has reached the screen; one per surface and one in the PDEV.
typedef struct _FLIPRECORD {
    ULONG fpLastSource;
    ULONG ulReserved;
    LONGLONG llFlipTime;
    LONGLONG llFramePeriod;
    ULONG aulCounters[2];
    ULONG bPending;
    ULONG ulAlternate;
    BYTE jSynchronised;
    BYTE ajPad[3];
    ULONG cBackBuffers;
} FLIPRECORD;
static_assert(sizeof(FLIPRECORD) == 48);
#define FLIP_TAGS 5

// The overlay window as the last update left it.
typedef struct _OVERLAYSTATE {
    HANDLE hOwner;
    PVOID plclSrc, plclDst;
    RECTL rclSrc, rclDst;
    LONG xScreen, yScreen, xRight, yBottom;
    ULONG cxSrc, cySrc, cxDst, cyDst;
    ULONG cxExpanded, cyExpanded;
    ULONG cxEffective;
    ULONG cjPel, cjStride;
    ULONG ulStart, ulWindowStart, ulWindowSize, ulHScale, ulVScale, ulStrideWord, ulControl;
    ULONG ulKeyLow, ulKeyHigh, ulKeyControl, ulLineBuffer;
    ULONG bNoKey;
    ULONG ulLineBufferDefault;
    BYTE jKeep;
} OVERLAYSTATE;

typedef struct _PDEV PDEV;
typedef struct _DEVSURF DEVSURF;

// A flat panel showing a viewport of a larger desktop.
typedef struct _PANREC {
    BYTE bEnabled;
    BYTE bActive;
    USHORT cx, cy;  // the viewport
    USHORT x, y;    // its origin on the desktop
    USHORT usPad;
} PANREC;
static_assert(sizeof(PANREC) == 12);

// The hardware pointer's operations: show or hide, move, load a 64 x 64 image, clear.
typedef VOID (*PFN_POINTERSHOW)(PVOID pv, ULONG bOn, PVOID);
typedef VOID (*PFN_POINTERMOVE)(PVOID pv, LONG x, LONG y);
typedef BOOL (*PFN_POINTERLOAD)(PVOID pv, LONG x, LONG y, LONG xHot, LONG yHot, LONG cx, LONG cy, const BYTE* pj,
                                FLONG fl);

typedef struct _HEAPNODE {
    LONG iState;  // 0 free, 1 evictable device bitmap, 2 permanent, -1 spare
    LONG xOrigin;
    LONG yOrigin;
    LONG cx;
    ULONG cy;
    LONG cjWidth;
    ULONG ulDesc;
    struct _HEAPNODE* pnodeNext;
    struct _HEAPNODE* pnodePrev;
    DEVSURF* pdsurf;
    ULONG cjSize;
    BYTE* pjCpu;
    ULONG ulOffset;
    ULONG ulAlignedOffset;
} HEAPNODE;
static_assert(sizeof(HEAPNODE) == 56);

#define NODE_FREE 0
#define NODE_EVICTABLE 1
#define NODE_PERMANENT 2
#define NODE_SPARE (-1)

#define NODE_BLOCK_BYTES 20000
#define NODES_PER_BLOCK 294

struct _DEVSURF {
    ULONG iKind;  // 0 video memory, 1 system memory
    LONG cx, cy;
    PDEV* ppdev;
    union {
        HEAPNODE* pnode;
        SURFOBJ* pso;
    };
    ULONG aulSpare[2];
};
#define DS_VIDEO 0
#define DS_SYSTEM 1

typedef struct _BRUSHREC {
    ULONG flBrush;  // bit 0 monochrome
    ULONG bTransparent;
    ULONG ulFore, ulBack;
    LONG xOrg, yOrg;
    BYTE* pjAligned;
    BYTE ajPattern[1];  // pattern, then its aligned copy
} BRUSHREC;
#define BR_MONO 0x1
#define BR_NOT_ALIGNED ((LONG)0x80000000)

// The miniport's block, shared by every device of the driver.
typedef struct _SHAREDBLOCK {
    ULONG ulCounter;
    ULONG flLockFree;
    ULONG flInUse;
    ULONG flCopyFree;
    ULONG cInUse;
    PVOID apvOwner[12];
    PVOID pvD3DContext;
    ULONG aulReserved[7];
    ULONG flCmdRequests;
    BYTE ajSwitch[6];
    BYTE ajPad[2];
    BYTE ajReserved[11];
    BYTE jTextNoWait;  // nonzero: text on device 7F09 at 800 x 600 x 32 does not wait first
    BYTE ajPad2[4];
} SHAREDBLOCK;
static_assert(offsetof(SHAREDBLOCK, jTextNoWait) == 0x7B && sizeof(SHAREDBLOCK) == 0x80);
static_assert(offsetof(SHAREDBLOCK, pvD3DContext) == 0x44 && offsetof(SHAREDBLOCK, flCmdRequests) == 0x64);
static_assert(offsetof(SHAREDBLOCK, ajSwitch) == 0x68);
#define SW_FILL 0
#define SW_DIRECTX 1
#define SW_LINES 2
#define SW_TEXT 3
#define SW_SYNC 4

// The command buffer of command-buffer mode; its fourth dword is the write pointer.
typedef struct _CMDBUFFER {
    ULONG aul[3];
    ULONG* pulWrite;
} CMDBUFFER;

// One heap block the decoder holds: its node and row bytes.
typedef struct _DECODERBLOCK {
    HEAPNODE* pnode;
    ULONG cjRow;
} DECODERBLOCK;

#define DECODER_PICTURES 4
#define DECODER_AUX_BLOCKS 8  // first, four, small, two 2,048-byte-wide blocks
#define DECODER_TARGET_BLOCKS 3
#define DECODER_STATE_WORDS 57
#define DECODER_COMPANION_WORDS 24

// The decoder's buffers and counters; one decoder at a time per device.
typedef struct _DECODER {
    ULONG cMcq7, cTargets, cSurfaces;
    USHORT cOverlays;
    BOOL bPoolPresent, bPoolUsable;
    BYTE* pjPool;
    ULONG ulPoolDevice, ulPoolOffset;
    PVOID pvPoolRecord;  // a surface record holding the pool's non-local request
    ULONG ulEnable;      // 1 lets the decoder FourCCs be made
    BOOL bTargetSwitch;  // set: "YUY2" surfaces are decoder targets
    ULONG ulPoolSize;    // 1 selects the short pool test
    ULONG* pulState;     // DECODER_STATE_WORDS
    ULONG* pulStatePointer;  // the record while the decoder may use it
    ULONG* pulCompanion;
    PVOID apvSystem[2];  // two 1 MB system-memory buffers
    DECODERBLOCK aPicture[DECODER_PICTURES];
    ULONG aulPictureWords[DECODER_PICTURES][2];
    ULONG aulPictureCpu[DECODER_PICTURES][4];  // aligned base and three planes
    ULONG aulPictureDev[DECODER_PICTURES][4];
    DECODERBLOCK aAux[DECODER_AUX_BLOCKS];
    PVOID pvAuxSystem;  // the first block when it is system memory
    BOOL bAuxComplete;
    ULONG aulAuxCpu[4], aulAuxDev[4];
    ULONG ulAuxWord;
    PVOID pvCopyRecord;  // the surface record that holds the decoder's copy slot
    BYTE* pjCopyWindow;
    ULONG ulCopyRegister, ulCopySlot;
    DECODERBLOCK aTarget[DECODER_TARGET_BLOCKS];
    ULONG cTargetBlocks;
    ULONG ulWidthUnits, ulWidthWord;
    ULONG cHeapBlocks, iNextB2;
    PVOID pvFlipTarget;  // the last decoded-video flip target
    ULONG ulFlipForce, ulFlipWord;
} DECODER;

struct _PDEV {
    SHAREDBLOCK* pShared;
    ULONG ulFifoUsed;
    volatile ULONG* pulStatus;
    USHORT usEventTag;
    BYTE* pjMmio;
    BYTE* pjPrimary;
    BYTE* pjFrameBuffer;
    ULONG ulTopReserve;
    volatile ULONG* pulFifo;
    CMDBUFFER* pCmdBuffer;
    ULONG ulSolidColor;
    ULONG ulBackColor;
    ULONG bSecondaryLoaded;
    ULONG ulDescShift;
    ULONG ulMiniportInfo0, ulMiniportInfo1;
    ULONG cjVideoMemory;
    ULONG ulRevisionCode;
    ULONG ulScreenOffset, ulScreenDesc;
    ULONG ulDstOffset, ulDstDesc;
    ULONG ulSrcOffset, ulSrcDesc;
    ULONG ulPatOffset, ulPatDesc;
    ULONG ulTextDstOffset, ulTextDstDesc;
    LONG lDelta;
    LONG cjPel;
    ULONG iBitmapFormat;
    ULONG flDriver;
    ULONG flStatus;
    ULONG bEnabled;
    HANDLE hDriver;
    HDEV hdevEng;
    HSURF hsurfScreen;
    DEVSURF* pdsurfScreen;
    LONG cxScreen, cyScreen;
    LONG cxMemory, cyMemory;
    LONG cBitsPerPel;
    ULONG ulMode;
    ULONG flHooks;
    ULONG ulWhite;
    BYTE* pjScratch;
    HSEMAPHORE hsem;
    ULONG* pulPalette;
    HPALETTE hpalDefault;
    ULONG flRed, flGreen, flBlue;
    ULONG cPaletteShift;
    ULONG cjHeapPermanentFree;
    HEAPNODE nodeFree;  // free-list head
    HEAPNODE nodeUsed;  // used-list head
    HEAPNODE* pnodeSpare;
    PVOID pNodeBlocks;
    SURFOBJ* psoPunt;
    SURFOBJ* psoPunt2;
    HEAPNODE* pnodeScreen;
    SURFOBJ* psoFrameBuffer;
    ULONG cjOffscreenLimit, xOffscreenLimit, yOffscreenLimit;
    ULONG cjPattern;
    ULONG ulFrequency;
    ULONG ulDrawControl;
    BYTE ajConfig[CONFIG_BYTES];
    ULONG cjUsableMemory;
    ULONG ulTopBlock;
    BYTE jQueuedBlits;
    PVOID pvAllocation;
    ULONG bTiled;
    ULONG flWindows;
    BYTE* pjPrimaryWindow;
    BYTE* pjWindow3;
    BYTE* pjWindow4;
    ULONG ulDeviceId, ulFamilyId;
    ULONG aulConfigCB0[2];
    ULONG ulTiledStride;
    ULONG aulConfigCB8[4];
    ULONG* pMiniportWords;
    BYTE ajPanelTable[PANEL_TABLE_BYTES];
    ULONG cBurst;
    ULONG bContinue;
    PVOID psurfMoCompShown;
    ULONG flEscape;
    ULONG ulCopySize;
    ULONG ulModeKind;
    ULONG ulPlatformCode;
    ULONG aulConfigCD4[3];
    ULONG ulPlatformFlag;
    ULONG ulColorAdjust;
    // Display geometry and TV position of the display utilities; the escapes' own words.
    USHORT usPanelWidth, usPanelHeight, usModeWidth, usModeHeight;
    ULONG ulTvBaseX, ulTvBaseY;
    LONG lTvX, lTvY;
    ULONG ulEscapeValue;
    ULONG flSync;
    ULONG ulOverlayControl;  // bits 24-26 the overlay's source format
    PVOID apvDecodedVideo[2];
    ULONG aulDisplayDevice[4];
    ULONG flDisplayMask;  // the active displays before the last switch
    ULONG flSavedCrA1;    // CRA1 bits 0x2 and 0x4 as the hot-key set-up found them
    PANREC pan;           // the panning record of the configuration
    // Words kept for the pointer, video and Direct3D code.
    ULONG ulModeSetWord;
    ULONG aulVideoWords[4];
    ULONG ulCrtChanges;
    ULONG ulSwitchDone;
    ULONG ulStartB0, ulStartB1;  // the primary stream's start registers as last written
    CMDBUFFER cmdBuffer;
    // Hardware pointer.
    PFN_POINTERSHOW pfnShowPointer;
    PFN_POINTERMOVE pfnMovePointer;
    PFN_POINTERLOAD pfnLoadPointer;
    PFN_POINTERSHOW pfnClearPointer;
    PVOID pvPointer;      // the operations' context
    BYTE* pjCursor;       // the 1,024-byte cursor image
    USHORT usCr45Off;     // CR45 with the cursor off, as index | value << 8
    BYTE bPointerVisible;
    BYTE bPointerSuppressed;  // hidden by the hot-key poll
    LONG xPointerHot, yPointerHot;
    LONG xCursor, yCursor, xCursorOffset, yCursorOffset;  // as last written
    BYTE bForcePan;
    LONG xDesktopPointer, yDesktopPointer, xViewportPointer, yViewportPointer;
    ULONG cPointerAlign;  // widths the hardware pointer takes are multiples of this
    ULONG ulSubsystemVendor;
    // Panel expansion of the current mode: ratios numerator << 16 | denominator, middle offsets.
    ULONG ulHRatio, ulVRatio;
    LONG lHOffset, lVOffset;
    ULONG ulOverlaySrcOffset;
    ULONG ulPanStart;  // the panned viewport's start in the primary
    ULONG cjHeapTotal;
    // DirectDraw: the HAL information as last handed out, the non-local heap, the streams engine.
    DD_HALINFO halInfo;
    ULONG fpPrimary;
    ULONG cNonLocalPages, cNonLocalPagesUsed;
    ULONG cjLocalBaseline;
    ULONG flAppCompat1, flAppCompat2;
    ULONG flTexLoadState;  // bit 0x10 while a caller runs the tiling routine itself
    BYTE jStreamsAuto;
    ULONG ulStreamBB;
    ULONG flOverlayState;
    BYTE jCr65, jCr90, jCr5D, jSr5D;
    BOOL bPanelAdjusted, bSyncAdjusted, bHorzAdjusted;
    ULONG ulSyncCount, ulHorzEnd;
    ULONG ulCr71, ulCr73;
    BYTE* pjDecoderBase;
    ULONG fpOverlayCurrent;
    ULONG ulForcedKey;
    BOOL bDecoderActive;
    DECODER dec;
    struct _MAPREC* pMapRecs;
    FLIPRECORD flip;
    ULONG ulMeasuredRefresh;
    ULONG cFlipTags;
    ULONG aulFlipTags[FLIP_TAGS];
    ULONG fpDisplay;
    ULONG ulStartControl;
    ULONG flRenderTargetLost;
    OVERLAYSTATE ov;
    ULONG ulFieldSelect;
    ULONG bUpdateFlag;  // set by an overlay update, read by the key sampling of Unlock
    // Direct3D: the device's contexts (first and last), the answers of the driver information.
    struct _D3DCONTEXT* pctxFirst;
    struct _D3DCONTEXT* pctxLast;
    ULONG flTexFormatMask;
    ULONG ulD3DFormatCount;
    PVOID pfnParseUnknownCommand;
    ULONG fpGartLinear, fpGartDevice;
};

// Configuration block offsets.
#define CFG_DEVICE_ID 0x0
#define CFG_FAMILY_ID 0x4
#define CFG_MEMORY 0x8
#define CFG_FLAGS 0x0C
#define CFG_OUTPUTS 0x14  // the active display mask
#define CFG_TV_STANDARD 0x1C
#define CFG_TV_WIDTH 0x20
#define CFG_TV_SIZE 0x24
#define CFG_PANEL_SIZE 0x2C
#define CFG_DISPLAY_DEVICES 0x30  // four dwords
#define CFG_ENCODER 0x40          // the TV encoder's type
#define CFG_CAPS 0x44             // the output capabilities, then one more dword
#define CFG_PANNING 0x50
#define CFG_SUBSYSTEM 0x60  // subsystem vendor in the low word, subsystem id in the high word
#define CFG_PANEL_MODE 0x64  // 1, 2 expansion allowed, 3 no expansion
#define CFG_EXPANSION_H 0x68
#define CFG_EXPANSION_V 0x6C
#define CFG_GAMMA16 0x400  // 256 dwords 0x00RRGGBB each
#define CFG_GAMMA32 0x800
#define DISPLAY_PANELS 0x32
#define DISPLAY_TV 0x4
#define TV_PAL 2
#define CFG_RESERVE_A 0xC60
#define CFG_RESERVE_B 0xC64
#define CFG_REVISION 0xC68
#define CFG_PANEL_TABLE 0xC6C
#define CFG_PLATFORM 0xCC8
#define CFG_PLATFORM_FLAG 0xCD0
#define CFG_TOP_BLOCK 0xC  // bits 2-3 of the flags dword
#define PLATFORM_2000 0x500
#define PLATFORM_XP 0x501

ULONG ulConfig(const PDEV* ppdev, ULONG offset);
BOOL bTopBlockReserved(const PDEV* ppdev);
BOOL bLargeMemory(const PDEV* ppdev);
BOOL bFamily7F07or7F09(const PDEV* ppdev);

// A private request to the miniport: TRUE when it succeeded.
BOOL bMiniportRequest(PDEV* ppdev, ULONG code, PVOID pvIn, ULONG cjIn, PVOID pvOut, ULONG cjOut);
BOOL bMiniportRequest(HANDLE hDriver, ULONG code, PVOID pvIn, ULONG cjIn, PVOID pvOut, ULONG cjOut);

// ---- command FIFO and register access
VOID vFifoWriteDword(volatile ULONG* pulBase, ULONG cjOffset, ULONG ul);
BOOL vFifoReserve(PDEV* ppdev, ULONG n);
BOOL vWaitForIdle(PDEV* ppdev);
BOOL bFillCmdBufferMode(PDEV* ppdev);
BOOL bTextCmdBufferMode(PDEV* ppdev);
BOOL bSyncCmdBufferMode(PDEV* ppdev);
VOID vClearCmdBufferRequests(PDEV* ppdev, ULONG fl);
BYTE jReadVgaRegister(PDEV* ppdev, ULONG port);
BOOL bInVerticalRetrace(PDEV* ppdev);
VOID vWriteCrtc(PDEV* ppdev, BYTE index, BYTE value);
BYTE jReadCrtc(PDEV* ppdev, BYTE index);
VOID vWriteSeq(PDEV* ppdev, BYTE index, BYTE value);
BYTE jReadSeq(PDEV* ppdev, BYTE index);
ULONG ulReadReg(PDEV* ppdev, ULONG offset);
VOID vWriteReg(PDEV* ppdev, ULONG offset, ULONG value);
// The virtual-clock limit of a wait on the engine or the display.
BOOL bWaitExpired(LONGLONG* pllDeadline, ULONG ulMilliseconds);
VOID vNoOp1(PVOID);
VOID vNoOp2(PVOID, ULONG);
VOID vNoOp3(PVOID, ULONG, PVOID);
VOID vNoOp4(PVOID, PVOID, PVOID, PVOID);

// A packet under construction in the FIFO window: reserve, then put words at growing offsets.
struct FIFOPACKET {
    PDEV* ppdev;
    ULONG cj;
};
BOOL bFifoBegin(FIFOPACKET* pkt, PDEV* ppdev, ULONG cReserve, ULONG cjStart = 0);
BOOL bFifoMore(FIFOPACKET* pkt, ULONG cReserve);
VOID vFifoPut(FIFOPACKET* pkt, ULONG ul);
VOID vFifoLine(FIFOPACKET* pkt, const ULONG* pul, ULONG c);  // one line of image data from offset 0

// ---- modes and memory layout
ULONG cGetModeList(HANDLE hDriver, VIDEO_MODE_INFORMATION** ppModes, ULONG* pcjEntry);
BOOL bSelectMode(PDEV* ppdev, GDIINFO* pgdi, DEVINFO* pdi, DEVMODEW* pdm);
BOOL bInitMemoryLayout(PDEV* ppdev);
VOID vSetDeviceName(DEVMODEW* pdm);
VOID vFreePdev(PDEV* ppdev);

// ---- surface and mode set
BOOL bSetupHardware(PDEV* ppdev);
VOID vReleaseHardware(PDEV* ppdev);
BOOL bSetMode(PDEV* ppdev, BOOL bSet);
ULONG ulComputeTiledStride(PDEV* ppdev, ULONG cx, ULONG cBpp, ULONG* pbNarrow);
BOOL bCreateFrameBufferSurface(PDEV* ppdev);
VOID vDeleteFrameBufferSurface(PDEV* ppdev);

// ---- palette
BOOL bInitPalette(PDEV* ppdev, DEVINFO* pdi);
VOID vDestroyPalette(PDEV* ppdev);
BOOL bLoadPalette(PDEV* ppdev);

// ---- offscreen heap
HEAPNODE* pnodeAllocNode(PDEV* ppdev);
VOID vFreeNode(PDEV* ppdev, HEAPNODE* pnode);
HEAPNODE* pOffscreenAlloc(PDEV* ppdev, LONG cx, ULONG cy, ULONG iKind, BYTE* pjBase, ULONG cjAlign, ULONG cjRound,
                          BOOL bPixels);
HEAPNODE* pAllocSurfaceNode(PDEV* ppdev, LONG cx, ULONG cy, ULONG iKind, BYTE* pjBase);
HEAPNODE* pOffscreenFree(PDEV* ppdev, HEAPNODE* pnode);
HEAPNODE* pEvictNode(PDEV* ppdev, HEAPNODE* pnode);
BOOL bEvictAllDeviceBitmaps(PDEV* ppdev);
BOOL bEvictForFullScreen(PDEV* ppdev, BOOL bEnable);
BOOL bMoveToOffscreen(PDEV* ppdev, DEVSURF* pdsurf);
BOOL bInitOffscreenHeap(PDEV* ppdev);
VOID vFreeOffscreenHeap(PDEV* ppdev);
BOOL vMemCopyRect(PDEV* ppdev, BYTE** ppjDst, LONG lDst, BYTE** ppjSrc, LONG lSrc, ULONG cjLine, ULONG cLines,
                  BOOL bAlignDst);
SURFOBJ* psoCreateLockedBitmap(PDEV* ppdev, LONG cx, LONG cy, LONG lDelta, PVOID pvBits, FLONG flHooks);
VOID vDeleteLockedBitmap(SURFOBJ* pso);

// ---- device bitmaps and brushes
BOOL bInitPatternCache(PDEV* ppdev);
VOID vAlignBrush(PDEV* ppdev, SURFOBJ* pso, BRUSHREC* prb, POINTL* pptlOrg, ULONG bTransparent);
VOID vDitherBrush(BRUSHREC* prb, ULONG rgb);
ULONG ulBrushRecordBytes(LONG cjPel);

// ---- display geometry, TV position, gamma and colour words of the escapes
#define PRIVATE_IOCTL(function) (0x230000 | (function) << 2)
BOOL bReadConfig(PDEV* ppdev);
BOOL bWriteRegistryValue(PDEV* ppdev, const WCHAR* pwszName, const VOID* pv, ULONG cj);
VOID vUpdateDisplayGeometry(PDEV* ppdev);
VOID vInitTvPosition(PDEV* ppdev);
VOID vSetTvPosition(PDEV* ppdev, LONG x, LONG y);
BOOL bRestoreGammaRamp(PDEV* ppdev);
BOOL bDisableGammaRamp(PDEV* ppdev);
BOOL bEnableGamma(PDEV* ppdev);
ULONG ulGammaEscape(PDEV* ppdev, ULONG cjIn, const BYTE* pjIn, ULONG cjOut, BYTE* pjOut);
LONG lLerp(LONG v, LONG a0, LONG a1, LONG b0, LONG b1);
USHORT usBrightnessContrastWord(LONG lBrightness, LONG lContrast);
ULONG ulHueSaturationWord(LONG lHue, LONG lSaturation);
ULONG ulColorAdjustWord(LONG lBrightness, LONG lContrast, LONG lHue, LONG lSaturation);
ULONG ulDisplayOutputEscape(PDEV* ppdev, ULONG cjIn, const BYTE* pjIn, ULONG cjOut, BYTE* pjOut);
ULONG ulColorAdjustEscape(PDEV* ppdev, ULONG cjIn, const BYTE* pjIn, ULONG cjOut, BYTE* pjOut);

// ---- hardware pointer and panning
BOOL vInitPointer(PDEV* ppdev);
VOID vResetPointer(PDEV* ppdev, ULONG fl);
VOID vPanToPointer(PDEV* ppdev, LONG x, LONG y);
VOID vAimViewportAtPointer(PDEV* ppdev);
VOID vSuppressPointer(PDEV* ppdev, BOOL bSuppress);
VOID vPanelMapPoint(const PDEV* ppdev, LONG* px, LONG* py);

// ---- panel expansion
VOID vPanelExpansion(PDEV* ppdev, ULONG ulKind);
VOID vPanelMapWindow(PDEV* ppdev, LONG* px, LONG* py);
// Stream-register forms: a scale of s source pixels to d shown, a window's start and size.
ULONG ulStreamScale(ULONG s, ULONG d, ULONG ulMask);
ULONG ulWindowStart(LONG x, LONG y);
ULONG ulWindowSize(ULONG w, ULONG h);
VOID vWritePanelOverlay(PDEV* ppdev, LONG x, LONG y);
VOID vClipToViewport(PDEV* ppdev, LONG* px, LONG* py, ULONG* pw, ULONG* ph, ULONG* pxSkip, ULONG* pySkip);
VOID vPanOverlayWindow(PDEV* ppdev, LONG* px, LONG* py, ULONG* pulStart);
VOID vWriteOverlayWindowMmio(PDEV* ppdev, LONG x, LONG y, ULONG ulStart);

// ---- DirectDraw and the neighbours (Direct3D)
BOOL bInitDirectDrawHw(PDEV* ppdev);
VOID vDdAssertMode(PDEV* ppdev, BOOL bEnable);
VOID vFreeMapRecords(PDEV* ppdev);
ULONG ulPanOffset(const PDEV* ppdev);
VOID vD3DInvalidateContexts(PDEV* ppdev, ULONG fl);

inline ULONG ulAddr(const void* pv) { return (ULONG)(ULONG_PTR)pv; }
