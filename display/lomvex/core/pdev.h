// The per-view device record, the surface record, and the routines the driver's files share.
#pragma once

#include <cstdarg>

#include "dx/ddraw.h"
#include "gdi/ddi.h"
#include "nt/hal.h"
#include "video/ioctl.h"

#define ALLOC_TAG 0x73666244  // "Dbfs"

// Private requests of the miniport.
#define IOCTL_VIDEO_QUERY_DEVICE_INFO 0x23C000
#define IOCTL_VIDEO_VB_CONTROL 0x23C004
#define IOCTL_VIDEO_GET_DISPLAY_STATE 0x23C008
#define IOCTL_VIDEO_GET_GLOBAL_VARIABLE 0x23C00C
#define IOCTL_VIDEO_QUERY_DUALVIEW_INFO 0x23C010
#define IOCTL_VIDEO_ALLOCATE_AGP_BUFFER 0x23D400
#define IOCTL_VIDEO_DELETE_AGP_BUFFER 0x23D404
#define IOCTL_VIDEO_GET_VGA_SEQUENCE_NUMBER 0x23D410
#define IOCTL_VIDEO_MAP_INTERRUPT_CMD_BUF 0x23F74C

#define TOVESC_VIDEOCOLOR 8
#define TOVESC_RWREGISTRY 10
#define TOVESC_CURSOROVERRIDE 18

#pragma pack(push, 1)
// One AGP buffer from the miniport: lomvex fills the page count and caching type and reads both
// addresses; the two contexts go back unchanged in the delete request.
typedef struct _VIDEO_AGP_BUFFER {
    ULONG ulPhysical;
    ULONG ulVirtual;
    ULONG ulPhysicalContext;
    ULONG ulVirtualContext;
    ULONG ulPages;
    UCHAR jCacheType;
    UCHAR ajReserved[3];
} VIDEO_AGP_BUFFER;
static_assert(sizeof(VIDEO_AGP_BUFFER) == 24);

typedef struct _VIDEO_DEVICE_INFO {
    USHORT usIoBase;
    USHORT usDeviceId;
    UCHAR jRevision;
    UCHAR jReserved;
} VIDEO_DEVICE_INFO;
#pragma pack(pop)
static_assert(sizeof(VIDEO_DEVICE_INFO) == 6);

typedef struct _VIDEO_DISPLAY_STATE {
    ULONG ulBridgeKind;
    ULONG ulDevices;
    ULONG ulBandwidth;
    UCHAR jPanel;
    UCHAR ajReserved[3];
    ULONG ulMemoryClock;
    ULONG ulSecondDisplay;
} VIDEO_DISPLAY_STATE;
static_assert(sizeof(VIDEO_DISPLAY_STATE) == 24);

typedef struct _VIDEO_DUALVIEW_INFO {
    ULONG bDualView;
    ULONG ulDisplayPath;
    ULONG bSecondaryView;
    ULONG ulViewOffset;
    ULONG bEngineOwner;
} VIDEO_DUALVIEW_INFO;
static_assert(sizeof(VIDEO_DUALVIEW_INFO) == 20);

// The miniport's block (568 bytes), shared by both views: the CPU-blit ring's free-slot count, the
// overlays in use (bit 0 overlay 1, bit 1 overlay 2) and the miniport's power-change flag.
typedef struct _VIDEO_GLOBAL_VARIABLE {
    ULONG ulFreeBltSlots;  // 0x00
    ULONG aulReserved0[2];
    ULONG flOverlayInUse;  // 0x0C
    ULONG ulReserved10;    // 0x10
    ULONG ulAgpCmdBus;     // 0x14: the AGP 3D command buffer the miniport allocated (0: none)
    ULONG ulAgpCmdKernel;  // 0x18
    ULONG ulAgpCmdKernel2; // 0x1C
    ULONG ulD3DProcess;    // 0x20: process of the last Direct3D context made or drawn
    ULONG ulReserved24;
    ULONG ulCmdBufBus;     // 0x28: the 3D command-buffer record the batched path owns
    ULONG ulCmdBufKernel;
    ULONG ulCmdBufWrite;
    ULONG ulCmdBufOn;
    ULONG ulCmdBufMiniport;
    ULONG aulShadow3D[39]; // 0x3C: the 3D state registers as last written by any context
    ULONG aulReserved1[83];
    ULONG ulPowerChanged;  // 0x224
    ULONG aulReserved2[4];
} VIDEO_GLOBAL_VARIABLE;
static_assert(sizeof(VIDEO_GLOBAL_VARIABLE) == 568 && offsetof(VIDEO_GLOBAL_VARIABLE, ulPowerChanged) == 0x224);
static_assert(offsetof(VIDEO_GLOBAL_VARIABLE, ulCmdBufBus) == 0x28 && offsetof(VIDEO_GLOBAL_VARIABLE, aulShadow3D) == 0x3C);

typedef struct _VB_CONTROL_PACKET {
    ULONG ulSubFunction;
    ULONG ulOperation;
} VB_CONTROL_PACKET;

// Surface record: the primary surface, a device bitmap or a derived surface (its address is the dhsurf).
#define OH_VIDEO 1
#define OH_SYSTEM 2
#define OH_PRIMARY 4
#define OH_APART 8
#define OH_DERIVED 9
typedef struct _OH {
    struct _OH* next;
    struct _OH* prev;
    LONG lDelta;
    HSURF hsurf;
    ULONG flType;
    ULONG cx, cy;
    struct _PDEV* ppdev;
    ULONG_PTR offset;
} OH;

struct BITMAPCACHE;
struct FONTCACHE;

// Register-address table entries.
enum {
    BLT_SRC_ADDR = 0, BLT_SRC_PITCH = 1, BLT_COLOR_DEPTH = 3, BLT_SRC_XY = 4, BLT_DST_XY = 6, BLT_DST_X = 7,
    BLT_DST_ADDR = 8, BLT_DST_PITCH = 9, BLT_SIZE = 11, BLT_HEIGHT = 12, BLT_PAT_FORE = 13, BLT_PAT_BACK = 14,
    BLT_SRC_FORE = 15, BLT_SRC_BACK = 16, BLT_MONO_PATTERN = 17, BLT_CLIP_LT = 18, BLT_CLIP_RB = 20,
    BLT_COMMAND = 22, BLT_TRIGGER = 23, BLT_DATA = 24,
};
enum { LINE_START = 4, LINE_END = 6, LINE_COUNT = 11, LINE_COLOR = 13, LINE_CLIP_LT = 17, LINE_CLIP_RB = 19,
       LINE_COMMAND = 21, LINE_TRIGGER = 22 };
enum { CUR_CONTROL = 0, CUR_BACK = 1, CUR_FORE = 2, CUR_X = 3, CUR_Y = 4 };

// Command word fields.
#define CMD_X_INC 0x10000
#define CMD_Y_INC 0x20000
#define CMD_CLIP 0x40000
#define CMD_RING 0x10
#define CMD_MONO_SOURCE 0x02
#define CMD_COLOR_PATTERN 0x40
#define CMD_MONO_PATTERN 0x80

#define FLC_FONT 1
#define FLC_BITMAP 2
#define FLC_BLTBUFFER 4

#define BLT_SLOT_BYTES 0x2000
#define BLT_SLOTS 32

// One video overlay's state as the last update left it.
typedef struct _OVERLAYREC {
    ULONG ulSrcTop, ulSrcLeft, ulSrcPitch, ulSrcWidth, ulSrcHeight;
    ULONG ulDstWidth, ulDstHeight;
    FLATPTR fpShown;  // 0: the overlay is free
    ULONG ulOffsetY, ulOffsetV, ulOffsetU;
    USHORT usFormat;
    RECTL rcDst;
    ULONG bInterleaved, bFieldFlip;
    ULONG bBob;
} OVERLAYREC;

struct _PDEV;
typedef ULONG (*PFN_READER)(struct _PDEV*);

typedef struct _PDEV {
    HANDLE hDriver;
    HDEV hdevEng;
    OH* pdsurfScreen;
    HSURF hsurfScreen;
    ULONG cxMemory, cyMemory;
    ULONG cjVideoMemory;
    ULONG cxScreen, cyScreen;
    LONG lDelta;
    ULONG iBitmapFormat;
    ULONG cBitsPerPel;
    ULONG cjPixel;
    ULONG cPixelShift;
    FLONG flHooks;
    ULONG ulModeIndex;
    ULONG ulFrequency;
    ULONG bInterlaced;
    UCHAR jPanelLink;
    ULONG ulPointerType;
    VIDEO_DUALVIEW_INFO DualViewInfo;
    ULONG ulIoBase;
    BYTE* pjVideoRam;
    BYTE* pjMmio;
    BYTE* pjMmio2;
    BYTE* pj2DBase;
    ULONG bIntegrated;
    ULONG ulChipCode;
    ULONG ulRevision;
    FLONG flCaches;
    ULONG bHwReady;
    ULONG bExclusiveMode;
    FLONG flDisplayDevices;
    ULONG ulBridgeKind;
    ULONG ulBandwidth;
    ULONG bNoBridgeScaler;
    struct POINTERCAPS* pPointerCaps;
    struct POINTERATTR* pPointerAttr;
    BYTE* pjCursor;
    HPALETTE hpalDefault;
    PALETTEENTRY* pPal;
    FLONG flRed, flGreen, flBlue;
    ULONG* pulXlate;
    FONTCACHE* pFontCache;
    BYTE* pjFontCache;
    BYTE* pjFreeStart;
    BYTE* pjFreeEnd;
    BITMAPCACHE* pBitmapCache;
    ULONG bFullScreen;
    ULONG cyDstLimit, lSrcPitch, lDstPitch, ulDstOffset;
    ULONG_PTR ulSrcOffset;
    BYTE* pjBltBuffer;
    ULONG iBltSlot;
    ULONG ulQueueFree;
    BYTE** pRegBlt;
    BYTE** pRegLine;
    BYTE** pRegCursor1;
    BYTE** pRegCursor2;
    ULONG jColorDepth;
    ULONG bDoubleScan;
    ULONG ulCursorOverrideState;
    ULONG bCursorOverride;
    VIDEO_GLOBAL_VARIABLE* pGlobal;
    ULONG ulVgaSequence;

    // ---- DirectDraw
    FLONG flDDCaps;
    ULONG cFourCC;
    OVERLAYREC aOverlay[2];
    // The first surface a decoded picture bound to each overlay; forgotten when it is destroyed.
    PDD_SURFACE_LOCAL apOverlaySurface[2];
    FLATPTR fpFlipFrom, fpFlipTo;
    LONGLONG liFlipTime, liFrameTime;
    ULONG bHaveCrossedVBlank, bWasEverInDisplay, bFlipPending;
    ULONG ulPresentCount;
    ULONG bStereoActive;
    ULONG ulVgaIoBase;
    ULONG cFlipSlots;
    ULONG afpFlipSlot[6];
    ULONG bForceQueuedFlip;
    FLONG flPaths;
    UCHAR jSavedSR2C;
    PFN_READER pfnInVBlank, pfnInDisplay, pfnGetScanLine;
    FLATPTR fpGartLin[2], fpGartDev[2];
    VIDEOMEMORY* pvmHeap;
    ULONG ulRefreshRate;
    ULONG bDDView;  // counted among the views with DirectDraw enabled
} PDEV;

// ---- debug output and requests (core/enable.cpp)
VOID vDebugPrint(ULONG ulLevel, const char* pszFormat, ...);
BOOL bIoctl(PDEV* ppdev, ULONG code, PVOID pvIn, ULONG cjIn, PVOID pvOut, ULONG cjOut);
ULONG ulGetAvailableModes(HANDLE hDriver, VIDEO_MODE_INFORMATION** ppModes, ULONG* pcjRecord);
BOOL bInitPDEV(PDEV* ppdev, DEVMODEW* pdm, GDIINFO* pgdi, DEVINFO* pdi);

// ---- surface set-up (core/surface.cpp)
BOOL bInitSURF(PDEV* ppdev, BOOL bFirst);
VOID vDisableSURF(PDEV* ppdev);
BOOL bInitVRAMLayout(PDEV* ppdev);
BOOL bRefreshGlobalVariable(PDEV* ppdev);

// ---- the 2D engine (core/engine2d.cpp)
VOID vInitBltRegTable(PDEV* ppdev);
VOID vInitLineRegTable(PDEV* ppdev);
VOID vInitCursorRegTable1(PDEV* ppdev);
VOID vInitCursorRegTable2(PDEV* ppdev);
VOID vQueueReserve(PDEV* ppdev, ULONG n);
BOOL bQueueHasRoom(PDEV* ppdev, ULONG n);
VOID vWaitEngineIdle(PDEV* ppdev);
BOOL bEngineIdle(PDEV* ppdev);
// How long the engine may take to make room, free a ring slot or go idle before it is taken as hung.
class Deadline {
public:
    static constexpr ULONG kEngineWaitMs = 20;
    Deadline();
    BOOL bExpired(const char* pszWhat) const;

private:
    LONGLONG llEnd_ = 0;
};
BYTE* pjNextBltSlot(PDEV* ppdev);
VOID vWriteIndexedReg(ULONG port, UCHAR index, UCHAR value);
UCHAR jAndIndexedReg(ULONG port, UCHAR index, UCHAR mask);
UCHAR jReadIndexedReg(ULONG port, UCHAR index);
inline VOID vReg32(BYTE* pReg, ULONG ul) { WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(pReg), ul); }
inline VOID vReg16(BYTE* pReg, ULONG us) { WRITE_REGISTER_USHORT(reinterpret_cast<PUSHORT>(pReg), static_cast<USHORT>(us)); }
inline VOID vReg8(BYTE* pReg, ULONG uc) { WRITE_REGISTER_UCHAR(pReg, static_cast<UCHAR>(uc)); }
inline ULONG ulReadReg32(BYTE* pReg) { return READ_REGISTER_ULONG(reinterpret_cast<PULONG>(pReg)); }

// ---- pointer (core/pointer.cpp)
BOOL bInitPointer(PDEV* ppdev);
VOID vDisablePointer(PDEV* ppdev);
VOID vHidePointer(PDEV* ppdev);
VOID vSetCursorOverride(PDEV* ppdev, BOOL bOn);
ULONG ulEscapeCursorOverride(PDEV* ppdev, ULONG ulOperation);
BOOL bColorPointerAllowed(PDEV* ppdev);
BOOL bMonoPointerAllowed(PDEV* ppdev);
VOID vWithdrawPointer(PDEV* ppdev, FLONG fl);

// ---- palette (core/palette.cpp)
BOOL bInitDefaultPalette(PDEV* ppdev, DEVINFO* pdi);
VOID vDisablePalette(PDEV* ppdev);
BOOL bEnablePalette(PDEV* ppdev);

// ---- offscreen heap and bitmap cache (memory/heap.cpp)
BOOL bEnableBitmapCache(PDEV* ppdev);
VOID vDisableBitmapCache(PDEV* ppdev);
BOOL bAssertModeBitmapCache(PDEV* ppdev, BOOL bEnable);
BOOL bMoveAllDFBsOut(PDEV* ppdev);
BOOL bMoveOldestDFBOut(PDEV* ppdev);
BOOL bBitmapCacheHolds(PDEV* ppdev);
VOID vInsertNode(OH* pohHead, OH* poh);

// ---- font cache (draw/text.cpp)
BOOL bEnableFontCache(PDEV* ppdev);
VOID vDisableFontCache(PDEV* ppdev);
VOID vResetFontCache(PDEV* ppdev);

inline PDEV* ppdevOf(DHPDEV dhpdev) { return reinterpret_cast<PDEV*>(dhpdev); }
inline ULONG_PTR ulAddr(const void* pv) { return reinterpret_cast<ULONG_PTR>(pv); }
