// The device record of one display and the hardware contexts of its two display controllers.
#pragma once

#include "cordix/core/debug.h"
#include "cordix/memory/heap.h"
#include "sharedcore/copyrect.h"
#include "sharedcore/rotation.h"
#include "sharedcore/version.h"
#include "nt/hal.h"

#define PDEV_SIZE 4888

// flStatus
#define STAT_OWNS_DISPLAY 0x1
#define STAT_TILED_FLIP 0x4
#define STAT_RING_FLIPS 0x8
#define STAT_AGP_HEAP 0x20
#define STAT_PM4 0x40
#define STAT_VIEW_DIFFERS 0x80
#define STAT_FLIP_NO_VSYNC 0x100
#define STAT_VIEW0_FIRST 0x800
#define STAT_MODE_SET 0x2000
#define STAT_DISPLAY_TILED 0x4000
#define STAT_CURSOR_ALPHA 0x8000
#define STAT_SIDE_BY_SIDE 0x10000
#define STAT_STACKED 0x20000
#define STAT_TILING_APERTURES 0x40000
#define STAT_CURSOR0 0x80000
#define STAT_OVERLAY_FOLLOWS 0x400000
#define STAT_GAMMA_SAVED 0x01000000
#define STAT_OPENGL 0x02000000
#define STAT_NONPAGED_CONTEXTS 0x04000000
#define STAT_VERTICAL_FLAG 0x08000000
#define STAT_D3D 0x10000000
#define STAT_CURSOR1 0x20000000
#define STAT_CURSOR_COLOR 0x40000000
#define STAT_VIEW_MID 0x80000000

// flCaps (a set bit switches something off)
#define CAPS_NO_D3D 0x8000
#define CAPS_NO_GAMMA_MODE 0x10000
#define CAPS_NO_RPTR_WRITEBACK 0x20000
#define CAPS_NO_RING 0x40000
#define CAPS_NO_TS_WRITEBACK 0x80000
#define CAPS_NO_AGP_HEAP 0x100000
#define CAPS_PCI_BOARD 0x200000
#define CAPS_DFB_LOCAL 0x400000
#define CAPS_NO_AGP_ALL 0x00F00000
#define CAPS_NO_PACKED_INTEGER 0x02000000
#define CAPS_ENGINE_PRIMARY 0x04000000
#define CAPS_NO_HW_POINTER 0x08000000
#define CAPS_NO_ROTATION 0x10000000
#define CAPS_NO_TILING 0x20000000
#define CAPS_NO_DMA_COPY 0x40000000
#define CAPS_SYNCHRONOUS 0x80000000
#define CAPS_RING_OFF_SET 0x200AA000

// flCaps2
#define CAPS2_NO_DERIVED 0x1000
#define CAPS2_AGP_CPU_DEST 0x2000
#define CAPS2_BOTTOMUP 0x4000
#define CAPS2_NO_SECONDARY 0x20000
#define CAPS2_NO_CURSOR_CACHE 0x10000
#define CAPS2_15BPP 0x200000
#define CAPS2_NO_COLOR_CURSOR 0x40000000
#define CAPS2_NO_ALPHA_CURSOR 0x80000000

// Miniport capability words (MINIPORT_VERSION words 8 and 9).
#define MPCAPS_RESERVE_32K 0x4
#define MPCAPS_CURSOR_IDLE 0x20
#define MPCAPS_ALPHA_CURSOR 0x2000
#define MPCAPS_NO_TILING 0x10
#define MPCAPS_AGP_CPU_DEST 0x200
#define MPCAPS2_REG_2140 0x400
#define MPCAPS2_REG_16F8 0x800

// dPM4Flags
#define PM4_ACTIVE 0x1
#define PM4_RPTR_WRITEBACK 0x4
#define PM4_IDLE_QUEUED 0x8
#define PM4_TS_WRITEBACK 0x10
#define PM4_REGISTERS 0x20
#define PM4_PIPE0 0x40
#define PM4_PIPE1 0x80

struct _PDEV;
struct _QSCLIENT;
struct _DDPDEV;

typedef struct _HWCONTEXT {
    ULONGLONG liLastReadRetired;
    ULONGLONG liLastReadConsumed;
    ULONG dReadIndex;
    ULONG cjVideoMemory;
    ULONG dPM4Flags;
    struct _PDEV* ppdev;
    BYTE* pjVideoMemory;
    ULONG dRingOwner;
    ULONG* pdwWrite;
    LONG iFree;
    LONG iMaxAlloc;
    ULONG dAlignMask;
    ULONGLONG liRetireStampSent;
    ULONGLONG liConsumeStampSent;
    BYTE* pjRegisters;
    ULONG dRingSize;
    ULONG* pdwRingBase;
    ULONG dWriteIndex;
    ULONG RingBuffer[4];  // byte size, virtual address, a word not used, alignment
    LONG iReserved;
    ULONG* pdwPacketStart;
    ULONG dRingSkip;
} HWCONTEXT, *PHWCONTEXT;
static_assert(offsetof(HWCONTEXT, liLastReadConsumed) == offsetof(HWCONTEXT, liLastReadRetired) + 8);
static_assert(offsetof(HWCONTEXT, dReadIndex) % 4 == 0);

// The surface record behind the primary and every device bitmap.
#define DS_VIDEO 0x1
#define DS_PRIMARY 0x2
#define DS_SYSMEM 0x10
#define DS_DERIVED 0x20
#define DS_ROTATED 0x40
#define DS_OWN_BITS 0x80
typedef struct _DSURF {
    ULONG flags;
    LONG cx, cy;
    struct _PDEV* ppdev;
    union {
        CH* pch;        // DS_VIDEO
        SURFOBJ* pso;   // DS_SYSMEM: the locked system-memory copy
    };
} DSURF, *PDSURF;
static_assert(sizeof(DSURF) == 20);

typedef VOID (*PFN_ROTATECOPY)(BYTE* pjDst, BYTE* pjSrc, LONG lDstStride, LONG lSrcStride, LONG xSrc, LONG ySrc,
                               RECTL* prclDst, ULONG ulReserved);

typedef struct _ROTATION {
    ULONG ulRotation;
    ULONG ulMouseOrientation;
    PFN_ROTATECOPY pfnRotate;
    PFN_ROTATECOPY pfnUnrotate;
    PFN_ROTATERECT pfRotateRect;
    PFN_ROTATERECT pfUnrotateRect;
} ROTATION;

// Moves a device bitmap out of video memory; installed by the device-bitmap module.
typedef BOOL (*PFN_DFB2DIB)(struct _PDEV* ppdev, DSURF* pdsurf);

// The DMA block pools behind queue-server command lists (records in cordix/ring/dmapool.h).
#define DMA_POOLS 16
struct _DMABLOCK;
typedef struct _DMAPOOL {
    ULONG dFlags;
    ULONG dBlockCount;
    struct _DMABLOCK* pDMABlocks;
    ULONG dBusBase;
    ULONG dMapOffset;
    PVOID pvBuffer;
    struct _PDEV* ppdev;
} DMAPOOL;

// One image of the hardware cursor: 64 rows of 256 bytes in video memory, and the shape it holds.
#define CURSOR_SLOTS 10
#define CURSOR_CACHED 8
typedef struct _CURSORSLOT {
    LONG xHot, yHot, cx, cy;
    ULONG ulCursorOffset;
    ULONG iUniq;
    SURFOBJ* pso;
    CH* pch;
} CURSORSLOT;

// The chip-specific workers of the drawing calls that run on the 3D engine, installed at surface
// enable: a setup, a drawer of one textured or shaded rectangle per clip rectangle, a finisher.
typedef BOOL (*PFN_STRETCHSETUP)(struct _PDEV* ppdev, CH* pchSrc, CH* pchDst, RECTL* prclSrc, RECTL* prclDst);
typedef BOOL (*PFN_ALPHASETUP)(struct _PDEV* ppdev, CH* pchSrc, CH* pchDst, ULONG ulAlpha);
typedef BOOL (*PFN_GRADIENTSETUP)(struct _PDEV* ppdev, CH* pchDst, TRIVERTEX* pvUpperLeft, TRIVERTEX* pvLowerRight,
                                  ULONG* pulVertices, ULONG ulMode);
typedef VOID (*PFN_STRETCHDRAW)(struct _PDEV* ppdev, CH* pchSrc, CH* pchDst, RECTL* prclSrc, RECTL* prclDst, LONG cReserve,
                                ULONG* pulEnum);
typedef VOID (*PFN_GRADIENTDRAW)(struct _PDEV* ppdev, CH* pchDst, ULONG* pulVertices, LONG cReserve, ULONG* pulEnum);
typedef VOID (*PFN_FINISH)(struct _PDEV* ppdev);

typedef struct _PDEV {
    ULONG ulSize;
    FLONG flStatus;
    FLONG flCaps;
    FLONG flCaps2;
    HWCONTEXT* pHw;
    HWCONTEXT* pHwSecondary;
    ULONG ulWaitLimit;
    ULONG ulGuiMasterDefault;
    FLONG flOptions;
    FLONG flOptions2;
    HANDLE hDriver;
    FLONG flDebug;
    ULONG dQSCaps, dQSState;
    FLONG flMiniportCaps, flMiniportCaps2;
    ULONG pjAgpHeapBase, pjAgpChipBase, ulAgpWord1, cjAgpHeap;
    ULONG ulChipFamily;
    ULONG ulVersionWord4, ulVersionWord3, ulVersionWord7, ulVersionWord6;
    ULONG ulPageSize;
    CH* pchReserved;
    DSURF* pdsurfScreen;
    HDEV hdevEng;
    HSURF hsurfScreen;
    ULONG iBitmapFormat;
    ULONG cjPixel;
    ULONG ulVRefresh;
    HPALETTE hpalDefault;
    PALETTEENTRY* pPalette;
    ULONG ulSavedGammaMode;
    FLONG flRed, flGreen, flBlue;
    RECTL rclScreen;
    LONG lDelta;
    RECTL rclView[2], rclDesk[2];
    FLONG flHooks;
    ULONG ulPitchAlignMask, ulOffsetAlignMask;
    ULONG ulDisplayOffset[2];
    ULONG ulSolidColorMask;
    FLONG flControllers;
    CH* apchTiled[8];
    ULONG cTiledCH;   // tiled cache handles
    ULONG cTiledZ;    // of those, requested with CH_TILE
    SURFOBJ* psoPunt;
    SURFOBJ* psoPuntSource;
    SURFOBJ* psoDMA;
    SURFOBJ* psoDMADevice;
    PVOID pvPortraitBits;
    PVOID pvPortraitSourceBits;
    ULONG cjDMACopy;         // usable size of the DMA copy buffer
    ULONG DmaCopyBuffer[4];  // size, linear address, chip offset, a fourth word
    CHHEAP heapLocal, heapAgp;
    PVOID pD3DDevice;
    ULONG ulWatermark3;
    ULONG dCursorIndex, dLastSlot, cUploads;
    CURSORSLOT aCursor[CURSOR_SLOTS];
    PVOID pvCursorSave;
    PFN_COPYRECT pfnCopyRect;
    ROTATION rotation;
    ULONG ulWatermark4;
    ULONGLONG liTimeStamp;
    ULONG IndirectBuffer[4];  // byte size, virtual address, bus address, a word not used
    DMAPOOL aPools[DMA_POOLS];
    ULONG dTotalDMABlocks;
    ULONG dDMABlockSize;
    ULONG* ppPools[5];
    FLONG flPoolsInitialised;  // pools whose lists this device set up
    ULONG ulWatermark8;
    PVOID pWindowList;
    ULONG aulWindowHead[8];
    ULONG AddressSpace[4];
    ULONG ulReservedOffset;
    ULONG dTileModeWord;
    LONGLONG liPerfFrequency;
    ULONG ulVerticalFactor;
    ULONG aulIndirectWords[3];
    ULONG cQSClients;
    struct _QSCLIENT* apQSClients[128];
    ULONG aulPlayFrames[14];
    ULONG cOverlaySurfaces;  // counted by DirectDraw's surface creation
    PFN_DFB2DIB pfnDFB2DIB;
    PFN_STRETCHSETUP bStretchSetup;
    PFN_STRETCHDRAW vStretchDrawRects;
    PFN_FINISH vStretchFinish;
    ULONG cdwStretchRect;
    PFN_ALPHASETUP bAlphaSetup;
    PFN_STRETCHDRAW vAlphaDrawRects;
    PFN_FINISH vAlphaFinish;
    ULONG cdwAlphaRect;
    PFN_GRADIENTSETUP bGradientSetup;
    PFN_GRADIENTDRAW vGradientDrawRects;
    PFN_FINISH vGradientFinish;
    ULONG cdwGradientRect;
    struct _DDPDEV* pDirectDraw;  // the DirectDraw layer's record, made by its first entry
} PDEV, *PPDEV;
static_assert(sizeof(PDEV) <= PDEV_SIZE);

#define PM4_OWNER_DISP 0x50534944  // "DISP", "D" in the low byte

// Register access of a controller; a write asserts that the window is mapped.
inline ULONG ulReadRegister(HWCONTEXT* pHw, ULONG ulOffset) {
    return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(pHw->pjRegisters + ulOffset));
}
inline VOID vWriteRegister(HWCONTEXT* pHw, ULONG ulOffset, ULONG ulValue) {
    WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(pHw->pjRegisters + ulOffset), ulValue);
    CDX_ASSERT(pHw->dPM4Flags & PM4_REGISTERS, "PM4 not enabled!");
}

// A driver address as the 32-bit word the miniport and the chip take.
inline ULONG ulAddress(const volatile void* pv) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pv)); }

inline BOOL bSecondaryPresent(PDEV* ppdev) { return !(ppdev->flCaps2 & CAPS2_NO_SECONDARY); }
inline BOOL bAsicT900(ULONG ulChipFamily) {
    return ulChipFamily == 5 || ulChipFamily == 6 || ulChipFamily == 7 || ulChipFamily == 22;
}

// Driver-wide values of the entry (set by DrvEnableDriver).
extern LONG gcSurfaces;
extern BOOL gbBannerLocked;
