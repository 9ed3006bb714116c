// The device record of one display, the hardware contexts of its two display controllers and the
// surface descriptor.
#pragma once

#include "gastrel/core/debug.h"
#include "sharedcore/copyrect.h"
#include "gastrel/memory/heap.h"
#include "sharedcore/rotation.h"
#include "sharedcore/version.h"
#include "sharedcore/vport.h"
#include "nt/hal.h"

#define PDEV_SIZE 4720
#define HWCONTEXT_SIZE 160

// flStatus
#define STAT_ENABLED 0x1
#define STAT_TILED_FLIP 0x4
#define STAT_RING_FLIPS 0x8
#define STAT_AGP 0x20
#define STAT_DMA 0x40
#define STAT_VIEW_DIFFERS 0x80
#define STAT_FLIP_AT_ONCE 0x100
#define STAT_DDRAW 0x200
#define STAT_VIEW0_FIRST 0x800
#define STAT_MODE_SET 0x2000
#define STAT_PRIMARY_TILED 0x4000
#define STAT_CURSOR_ALPHA 0x8000
#define STAT_CURSOR0 0x80000
#define STAT_OVERLAY_SHOWN 0x400000
#define STAT_WIDE 0x10000
#define STAT_TALL 0x20000
#define STAT_SLOTS_ON 0x40000
#define STAT_GAMMA_SAVED 0x01000000
#define STAT_OPENGL 0x02000000
#define STAT_NONPAGED_CONTEXTS 0x04000000
#define STAT_CRTC_BIT24 0x08000000
#define STAT_CURSOR1 0x20000000
#define STAT_CURSOR_COLOR 0x40000000
#define STAT_TILED_VIEW 0x80000000

// flDisable (a set bit switches the feature off)
#define DIS_BLIT 0x1
#define DIS_FILL_PATH 0x4
#define DIS_LINE 0x8
#define DIS_PAINT 0x10
#define DIS_STRETCH 0x20
#define DIS_STROKE 0x40
#define DIS_TEXT 0x80
#define DIS_PROCESSOR_COPY 0x100
#define DIS_TRANSPARENT 0x200
#define DIS_GRADIENT 0x400
#define DIS_ALPHA 0x800
#define DIS_CIRCLE 0x1000
#define DIS_LAYOUT_SET 0x8E00
#define DIS_GAMMA_MODE 0x10000
#define DIS_RPTR_WRITEBACK 0x20000
#define DIS_RING 0x40000
#define DIS_TS_WRITEBACK 0x80000
#define DIS_AGP 0x100000
#define DIS_DMA_MAPPING 0x200000
#define DIS_DFB_AGP 0x400000
#define DIS_CHIPSET_CAPS 0x800000
#define DIS_GLYPH_CACHE 0x01000000
#define DIS_ENGINE_PRIMARY 0x04000000
#define DIS_HW_POINTER 0x08000000
#define DIS_ROTATION 0x10000000
#define DIS_TILING 0x20000000
#define DIS_DMA_COPY 0x40000000
#define DIS_SYNCHRONOUS 0x80000000
#define DIS_NO_RING_SET 0x200AA000

// flDisable2
#define DIS2_ENGINE_RESET 0x2
#define DIS2_NO_DERIVED 0x1000
#define DIS2_AGP_CAPS 0x2000
#define DIS2_BOTTOMUP 0x4000
#define DIS2_NO_CURSOR_CACHE 0x10000
#define DIS2_NO_SECONDARY 0x20000
#define DIS2_TILED_FLIP 0x40000
#define DIS2_555 0x200000
#define DIS2_NO_COLOR_CURSOR 0x40000000
#define DIS2_NO_ALPHA_CURSOR 0x80000000

// flAsicCaps (MINIPORT_VERSION dword 8)
#define ASIC_RESERVE_32K 0x4
#define ASIC_NO_TILING 0x10
#define ASIC_CURSOR_IDLE 0x20
#define ASIC_RESET_ALT 0x100
#define ASIC_DFB_LOCAL 0x200
#define ASIC_CURSOR_32 0x2000

// flMiniportCaps2
#define MPCAPS2_FLIP_AT_ONCE 0x8
#define MPCAPS2_NO_OPENGL 0x1000

// flHw
#define HW_PM4 0x1
#define HW_RPTR_WRITEBACK 0x4
#define HW_SYNCHRONISED 0x8
#define HW_TS_WRITEBACK 0x10
#define HW_MAPPED 0x20
#define HW_CTRL0 0x40
#define HW_CTRL1 0x80

struct _PDEV;

typedef struct _HWCONTEXT {
    ULONGLONG liLastReadConsumed;
    ULONGLONG liLastReadRetired;
    ULONG ulReadPtr;
    ULONG cjVideoMemory;
    ULONG aulUnused[2];
    ULONG flHw;
    struct _PDEV* ppdev;
    BYTE* pjVideoMemory;
    ULONG ulOwner;
    ULONG* pulWrite;
    LONG lFree;
    LONG lMaxAlloc;
    ULONG ulAlignMask;
    ULONGLONG liLastSentConsumed;
    ULONGLONG liLastSentRetired;
    BYTE* pjMMIO;
    ULONG ulRingSize;
    ULONG* pulRing;
    ULONG ulWriteIndex;
    ULONG aulQueueServer[2];
    ULONG RingBuffer[4];  // size in bytes, linear address, a word not read, alignment
    LONG lAllocSize;
    ULONG* pulAllocStart;
    ULONG ulWrapPad;
} HWCONTEXT, *PHWCONTEXT;
static_assert(sizeof(HWCONTEXT) <= HWCONTEXT_SIZE);
static_assert(offsetof(HWCONTEXT, liLastReadRetired) > offsetof(HWCONTEXT, liLastReadConsumed));

// The descriptor of a surface the driver draws into: the primary and every device bitmap.
#define DS_DEVICE 0x1
#define DS_PRIMARY 0x2
#define DS_SYSMEM 0x10
#define DS_DERIVED 0x20
#define DS_PORTRAIT 0x40
#define DS_OWN_BITS 0x80
typedef struct _DSURF {
    ULONG flags;
    LONG cx, cy;
    struct _PDEV* ppdev;
    union {
        CH* pch;       // DS_DEVICE
        SURFOBJ* pso;  // DS_SYSMEM: the locked system-memory bitmap
    };
} DSURF, *PDSURF;
static_assert(sizeof(DSURF) == 20);

typedef VOID (*PFN_ROTATECOPY)(BYTE* pjDst, BYTE* pjSrc, LONG lDstPitch, LONG lSrcPitch, LONG xSrc, LONG ySrc,
                               RECTL rclDst, ULONG ulUnused);

typedef struct _ROTATIONINFO {
    ULONG ulRotation;
    ULONG ulMouseOrientation;
    PFN_ROTATECOPY pfnRotate;
    PFN_ROTATECOPY pfnUnrotate;
    PFN_ROTATERECT pfRotateRect;
    PFN_ROTATERECT pfUnrotateRect;
} ROTATIONINFO;

// One cursor image record: the shape's hot spot and size, the image block and the cache key.
#define MAX_CACHEABLE_CURSORS 8
#define INVISIBLE_CURSOR 8
#define CURSOR_RECORDS 10
typedef struct _CURSORRECORD {
    LONG xHot, yHot;
    LONG cx, cy;
    ULONG ulOffset;  // of the image block from the start of video memory
    ULONG iUniq;
    SURFOBJ* pso;
    CH* pch;
} CURSORRECORD;
static_assert(sizeof(CURSORRECORD) == 32);

// The first words of a tracked-window record (the whole record: core/window.h); the device record
// holds one as the list's dummy head, whose handle is 0.
struct _WNDRECORD;
typedef struct _WNDHEAD {
    WNDOBJ* pwo;
    HWND hwnd;
    PVOID pClients;  // the queue-server clients registered on the window
    struct _PDEV* ppdev;
    struct _WNDRECORD* pNext;
} WNDHEAD;

struct _DMABLOCK;
typedef struct _DMAPOOL {
    ULONG dFlags;
    ULONG dBlocks;
    struct _DMABLOCK* pDMABlocks;  // dBlocks descriptors, then the free, allocated and submitted heads
    ULONG dEngineAddress;
    ULONG dClientOffset;
    BYTE* pvLinear;
    struct _PDEV* ppdev;
    ULONG ulUnused;
} DMAPOOL;
static_assert(sizeof(DMAPOOL) == 32);

// The queue server's capabilities (QSCAPS) and the table of its entry points for a client inside the
// driver (QSINTERFACE), whose request blocks are those of gastrel/ring/qs.h.
typedef struct _QSCAPS {
    ULONG dwSize;
    ULONG dwCaps;
    ULONG cjNonLocalDMA;
    ULONG cjDMABlock;
    ULONG ulDeviceId;
    ULONG ulRevisionId;
    ULONG cjLocalMemory;
    ULONG aulUnused[5];
} QSCAPS;
static_assert(sizeof(QSCAPS) == 48);

struct _QSALLOCLIST;
struct _QSSUBMITLIST;
struct _QSFREELIST;
struct _QSCLIENT;
typedef struct _QSINTERFACE {
    ULONG dwSize;
    ULONG (*pfnAllocList)(struct _QSALLOCLIST*);
    ULONG (*pfnFreeList)(struct _QSFREELIST*);
    ULONG (*pfnReserved)();
    ULONG (*pfnQueryCaps)(struct _PDEV*, QSCAPS*);
    ULONG (*pfnRegisterClient)(struct _PDEV*, struct _QSCLIENT**);
    ULONG (*pfnRegisterHWND)(PVOID);
    ULONG (*pfnSubmitList)(struct _QSSUBMITLIST*);
    ULONG (*pfnSynchronize)(struct _PDEV*);
    ULONG (*pfnTimeStampElapsed)(struct _QSCLIENT*, ULONG, ULONG);
    ULONG (*pfnUnregisterClient)(struct _QSCLIENT*);
    ULONG (*pfnUnregisterHWND)(struct _QSCLIENT*);
    ULONG (*pfnTimeStampConsumed)(struct _QSCLIENT*, ULONG, ULONG, ULONG);
    ULONG (*pfnTimeStampRetired)(struct _QSCLIENT*, ULONG, ULONG, ULONG);
    ULONG (*pfnDebug)(PVOID);
    ULONG ulUnused;
} QSINTERFACE;
static_assert(sizeof(QSINTERFACE) == 64);

// The parameters a DirectDraw blit hands its workers (gastrel/ddraw/blt.h).
struct _DDBLTPARAMS;

typedef VPORTDEVICE VPINFO;

typedef struct _PDEV {
    ULONG ulSize;
    FLONG flStatus;
    FLONG flDisable;
    FLONG flDisable2;
    HWCONTEXT* pHw;
    HWCONTEXT* pHwSecondary;
    ULONG ulEnableCount500;
    ULONG ulDefaultGmc;
    FLONG flMiniportCaps;
    FLONG flMiniportCaps2;
    HANDLE hDriver;
    FLONG flPM4Debug;
    FLONG flQSCaps, flQS;
    FLONG flAsicCaps;
    FLONG flAsicCaps2;
    ULONG ulAgpHeapStart, ulAgpEngineBase, ulAgpWord2, cjAgpHeap;
    ULONG ulAsicFamily;
    ULONG ulRevisionId;
    ULONG ulPciDeviceId;
    ULONG ulMiniportInfo7;
    ULONG ulMemoryType;
    ULONG ulPageSize;
    CH* pchReserved;
    DSURF* pdsurfScreen;
    HDEV hdevEng;
    HSURF hsurfScreen;
    ULONG iBitmapFormat;
    ULONG cjPelSize;
    ULONG ulRefreshRate;
    HPALETTE hpalDefault;
    PALETTEENTRY* pPal;
    FLONG flRed, flGreen, flBlue;
    ULONG aulClearedAtEnable[2];
    RECTL rclScreen;
    ULONG lDeltaPixels;
    RECTL arclView[2];
    RECTL arclPanLock[2];
    FLONG flHooks;
    ULONG ulSurfaceAlignMask;
    ULONG ulSurfaceAlignMask2;
    ULONG aulFlipOffset[2];
    ULONG aulCtrlOffset[2];
    ULONG ulWhite;
    FLONG flControllers;
    SURFOBJ* psoPunt0;
    SURFOBJ* psoPunt1;
    SURFOBJ* psoDMA;
    SURFOBJ* psoDMAProxy;
    PVOID pvRotateBuf0;
    PVOID pvRotateBuf1;
    ULONG cjDMACopy;
    ULONG DMACopyBuffer[4];  // cjDMABuffer, pvDMABuffer, two further words
    CHHEAP LocalHeap, NonLocalHeap;
    PVOID pD3DDevice;
    ULONG ulSavedGammaMode;
    ULONG ulWatermark3;
    ULONG cFlipSurfaces;
    HANDLE pdoOverlay;
    ULONG cOverlaySurfaces;
    PVOID pvCursorSave;
    CURSORRECORD aCursorCache[CURSOR_RECORDS];
    ULONG dCursorIndex;
    ULONG iLastCursorSlot;
    ULONG cCursorUploads;
    PVOID apfnProcessorCopy[3];  // never set
    PFN_COPYRECT pfnPelCopy;
    PVOID apfnProcessorCopy2[2];  // never set
    ROTATIONINFO RotationInfo;
    BOOL (*pfnStretchSetup)(_PDEV*, CH*, CH*, RECTL*, RECTL*);
    VOID (*pfnStretchRects)(_PDEV*, CH*, CH*, RECTL*, RECTL*, LONG, const ULONG*);
    VOID (*pfnStretchFinish)(_PDEV*);
    ULONG cjStretchRectDwords;
    BOOL (*pfnAlphaSetup)(_PDEV*, CH*, CH*, ULONG);
    VOID (*pfnAlphaRects)(_PDEV*, CH*, CH*, RECTL*, RECTL*, LONG, const ULONG*);
    VOID (*pfnAlphaFinish)(_PDEV*);
    ULONG cjAlphaRectDwords;
    BOOL (*pfnGradientSetup)(_PDEV*, CH*, TRIVERTEX*, TRIVERTEX*, ULONG*, ULONG);
    VOID (*pfnGradientRects)(_PDEV*, CH*, const ULONG*, LONG, const ULONG*);
    VOID (*pfnGradientFinish)(_PDEV*);
    ULONG cjGradientRectDwords;
    ULONG ulCmdBufferLimit;
    ULONGLONG liLastTimeStamp;
    ULONG IndirectBuffer[4];
    ULONG cQSClients;
    PVOID apQSClients[128];
    DMAPOOL aDmaPool[16];
    ULONG dTotalDMABlocks;
    ULONG ulDmaBlockSize;
    ULONG* apPool[5];
    ULONG ulWatermark8;
    WNDHEAD WndHead;  // the dummy head of the tracked windows, newest first
    ULONG cjDdrawMemUsed;
    ULONG PM4AddressSpace[4];
    ULONG cjReserved;
    LONGLONG liPerfFrequency;
    ULONG ulCrtcField;
    PVOID pVideoContext;
    // DirectDraw: its queue-server membership and command buffer, its blit workers and the overlay
    // buffer last flipped away from.
    QSINTERFACE qsiDd;
    QSCAPS qsCapsDd;
    struct _QSCLIENT* hQSClient;
    ULONG cjCBDefault;
    ULONG* pulCBWrite;
    ULONG cdwCBTotal;
    LONG cdwCBFree;
    ULONG hCBList;
    ULONG cdwCBReserved;
    VOID (*pfnDdBitBlt)(_PDEV*, struct _DDBLTPARAMS*);
    VOID (*pfnDdSrcCopyBlt)(_PDEV*, PVOID, struct _DDBLTPARAMS*);
    BOOL (*pfnDdStretchBlt)(_PDEV*, struct _DDBLTPARAMS*);
    VOID (*pfnDdColorFill)(_PDEV*, struct _DDBLTPARAMS*);
    VOID (*pfnDdSurfaceInfoBlt)(_PDEV*, struct _DDBLTPARAMS*);
    CH* pchOverlay;
    ULONG_PTR fpOvPrevious;
    // The overlay engine (ddraw/overlay.cpp).
    RECTL rclOvSrc, rclOvDst, rclOvSrcClip, rclOvDstClip;
    ULONG ulOvBuffer;
    ULONG aulOvPlane[3];
    ULONG aulOvFilter[5];
    ULONG ulOvClockShift;
    FLONG flOvFlags;
    FLONG flOvField;
    ULONG ulOvSrcHeight;
    BOOL bOvSrcKey;
    DWORD ulOvFourCC;
    BOOL bOvFieldDriven;  // the video library gives the plane addresses field by field
    ULONG ulOvSatU, ulOvSatV;  // the saturation the library's overlay shows with
    BOOL bOvColorInit;
    ULONG aulOvFlipBase[6];  // surface addresses by the video port's buffer index, for auto-flip
    BOOL bOvVpInterleaved;   // the video port delivers interleaved fields
    VPINFO vpInfo;  // the video port (ddraw/vport.cpp)
    // Surface tiling (core/tiling.cpp): the handle of each slot, how many are tiled and how many of
    // them are special.
    CH* apchTiled[4];
    ULONG cTiled, cTiledSpecial;
} PDEV, *PPDEV;
static_assert(sizeof(PDEV) <= PDEV_SIZE);

#define PM4_OWNER_DISP 0x50534944  // "DISP", "D" in the low byte

inline BOOL bSecondaryPresent(PDEV* ppdev) { return !(ppdev->flDisable2 & DIS2_NO_SECONDARY); }
inline BOOL bRotationOn(PDEV* ppdev) { return !(ppdev->flDisable & DIS_ROTATION); }

// The drawing engine's datatype code of the display format, and the colour format derived from it.
inline ULONG ulDatatypeToColorFormat(ULONG ulDatatype) {
    return ulDatatype <= 12 || ulDatatype == 14 || ulDatatype == 15 ? ulDatatype : 0xFFFFFFFF;
}

// A driver address as the 32-bit word the miniport and the chip take.
inline ULONG ulAddress(const volatile void* pv) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pv)); }

inline ULONG ulDatatypeFromPDEV(const PDEV* ppdev) {
    switch (ppdev->cjPelSize) {
    case 1: return 2;
    case 2: return ppdev->flRed == 0x7C00 ? 3 : 4;
    case 3: return 5;
    case 4: return 6;
    default: return 0xFFFFFFFF;
    }
}

// Driver-wide values of the entry (set by DrvEnableDriver).
extern LONG gcSurfaces;
