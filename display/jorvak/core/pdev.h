// The device record of one view, the device-bitmap record, and the driver's constants.
#pragma once

#include "jorvak/core/shared.h"

#define PDEV_SIGNATURE 0x501
#define CHIP_CLASS_NO_SHADOW 8
#define CHIP_CLASS_SOFTWARE_TEXT_CLIP 2
#define ALLOC_TAG 0x20375144  // "DQ7 "

#define INFO_BLOCK_SIZE 4264
#define PIPE_RECORD_SIZE 2112
#define INFO_DEVICE_ID 0
#define INFO_FAMILY_ID 4
#define INFO_VIDEO_MEMORY 8
#define INFO_RESERVED_SECOND 12
#define INFO_RESERVED_FIRST 16
#define INFO_ADAPTER_FLAGS 20
#define INFO_OUTPUT_CAPS 24
#define INFO_CHIP_CLASS 28
#define INFO_IGA1 32
#define INFO_IGA2 2144
#define INFO_SECOND_VIEW 4256
#define INFO_DUAL_VIEW 4260

#define FAMILY_7F05 0x7F05

// flStatus
#define STAT_PATTERN_CACHE 0x2
#define STAT_STREAMS_ON 0x10
#define STAT_SWITCHED_AWAY 0x800

// flModeAttributes
#define MODE_HEAP_GUARD 0x10000
#define MODE_GAMMA 0x100000
#define MODE_LINEAR_64 0x200000
#define MODE_NO_AGP 0x8000000

// The hardware lock word shared with the chip's other users.
#define HWLOCK_TAKEN 0x2
#define HWLOCK_AWAY 0x4

struct HEAPNODE;
struct MAPREC;
struct PDEV;
struct ICDCONTEXT;
struct ICDUSERMEM;
struct ICDWINDOW;

// The pointer operations: the hardware's, or ones that do nothing on a device without it.
struct POINTEROPS {
    VOID (*pfnShow)(PDEV* ppdev, PVOID pvObject, BOOL bShow);
    VOID (*pfnMove)(PDEV* ppdev, PVOID pvObject, LONG x, LONG y);
    BOOL (*pfnShape)(PDEV* ppdev, PVOID pvObject, LONG x, LONG y, LONG xHot, LONG yHot, LONG cx, LONG cy, const BYTE* pjImage,
                     FLONG fl);
    VOID (*pfnEnable)(PDEV* ppdev, PVOID pvObject, BOOL bEnable);
};

struct DEVBITMAP {
    ULONG bInSystemMemory;
    ULONG cx, cy;
    PDEV* ppdev;
    PVOID poh;  // HEAPNODE* in video memory, SURFOBJ* of the DIB once moved
    ULONG aulReserved[2];
};

struct HEAPNODE {
    LONG iState;  // 0 free, 1 evictable or temporary, 2 permanent, -1 in the node pool
    PVOID pvOwner;
    ULONG flFlags;
    ULONG cx, cy;
    ULONG lDelta;
    ULONG ulDesc;
    ULONG aulUnused[2];
    HEAPNODE* pohNext;
    HEAPNODE* pohPrev;
    ULONG ulUnused;
    DEVBITMAP* pdbm;
    ULONG cjSize;
    BYTE* pvCpu;
    ULONG ulOffset;
    ULONG ulAlignedOffset;
};

// A flip as the driver remembers it, until it is seen on the screen.
struct FLIPRECORD {
    LONGLONG llFlipTime;
    LONGLONG llFlipTimeCopy;
    ULONG ulLastSource;
    BYTE jFlipInterval;  // 1 synchronised, 0 immediate
    BYTE ajPad[3];
    ULONG bPending;
    ULONG bFenced;
    ULONG aulCounters[4];
    ULONG ulFlipScanLine;
};
static_assert(sizeof(FLIPRECORD) == 14 * 4, "fourteen dwords");

struct _DD_SURFACE_LOCAL;
struct SURFPRIV;

// A device's words of motion compensation (ddraw/mcsurface.cpp); the tables are driver-wide.
struct MOCOMPWORDS {
    BYTE* pjScreenCopy;  // pjScreen as the last decoder surface found it
    BOOL bAgpPresent, bAgpUsable;
    ULONG ulAgpLinear, ulAgpDevice;
    ULONG cjAgpUsed;  // handed out of the non-local buffer so far
    SURFPRIV* pAgpRecord;
    ULONG cMcq7, cMcun, cSurfaces;
    BOOL bActive;   // a decoder chose its mode: "YUY2" surfaces are decoder output
    BOOL bOffered;  // the decoder's callbacks were handed out
    BOOL bYuy2Output;
    BOOL bDecodeStarted, bSubpicChanged;
    ULONG aulCounters[5];
    ULONG* pulRecord;
    USHORT cOverlays;
    struct _DD_SURFACE_LOCAL* pShowTarget;
    ULONG ulShowForce, ulShowWord;
    // The overlay's wanted output size and its limit, the source's size (width << 16 | height):
    // a decoded frame is scaled down to the wanted size, never up.
    ULONG ulWantedSize, ulWantedLimit;
};

// One video stream of the streams processor as the driver last programmed it.
struct STREAMREC {
    LONGLONG llFramePeriod;  // of the stream's pipe, in performance-counter ticks
    ULONG ulSourceBase;      // frame-buffer offset of the shown surface; 0 while none is
    ULONG ulStartOffset, ulStartOffset2;
    ULONG ulSourceAddress;
    ULONG cjSourcePel;  // 3: packed 24-bit
    ULONG cxSource, cySource, cxDest, cyDest;
    ULONG cxVisDest, cyVisDest, cxVisSource, cyVisSource;
    ULONG lStride;
    _DD_SURFACE_LOCAL* pSource;
    _DD_SURFACE_LOCAL* pDest;
    ULONG ulKey1, ulKey2;
    ULONG ulHScale, ulVScale, ulStrideWord, ulWindowStart, ulWindowSize;
    RECTL rcSource, rcDest, rcPrevDest;
    USHORT usFetch;
    ULONG ulHFactor, ulVFactor;  // numerator << 16 | denominator
    ULONG ulHOffset, ulVOffset;
};

#define STREAMBW_SIZE 168

struct PDEV {
    SHAREDBLOCK* pShared;
    USHORT usSignature;
    volatile ULONG* pulStatus;  // register window + 0x48C00
    BYTE* pjMmio;
    BYTE* pjDrawView;
    BYTE* pjScreen;
    ULONG ulReservedOffset;
    volatile ULONG* pjFifo;
    ULONG* pulMpShared;  // [0] nonzero: the status shadow must not be used now
    ULONG ulTextForeColor, ulTextBackColor;
    BOOL bDstLoaded;
    ULONG cPelShift;
    volatile ULONG* pulShadowStatus;
    ULONG ulShadowAddress;
    BOOL bSoftwareTextClip;
    ULONG cjVideoMemory;
    ULONG ulScreenOffset;
    ULONG ulScreenDesc;
    ULONG ulBltDstOffset, ulBltDstDesc, ulBltSrcOffset, ulBltSrcDesc;
    SURFOBJ* psoBltSrc;      // the system-memory source of the blit under way
    HEAPNODE* pohBltDst;     // the destination's node
    ULONG ulPatternOffset, ulPatternDesc;
    ULONG ulDstOffset, ulDstDesc;
    LONG lDelta;
    ULONG cjPelSize;
    ULONG iBitmapFormat;
    ULONG flModeAttributes;
    ULONG flStatus;
    BOOL bEnabled;
    HANDLE hDriver;
    HDEV hdevEng;
    HSURF hsurfScreen;
    DEVBITMAP* pdbmScreen;
    ULONG cxScreen, cyScreen;
    ULONG ulFrequency;
    ULONG cxMemory, cyMemory;
    ULONG ulBitCount;
    ULONG ulMode;
    ULONG flHooks;
    ULONG ulWhite;
    PVOID pvScratch;
    HSEMAPHORE hsemDevice;
    PALETTEENTRY* pPal;
    HPALETTE hpalDefault;
    ULONG flRed, flGreen, flBlue;
    ULONG cPaletteShift;
    ULONG cjHeapFree;
    HEAPNODE heapFree;  // sentinel of the free list, in offset order
    HEAPNODE heapUsed;  // sentinel of the used list, newest first
    HEAPNODE* pnodeSpare;
    PVOID pNodeBlocks;
    SURFOBJ* psoFallback;
    SURFOBJ* psoFallback2;
    HEAPNODE* pnodeScreen;
    SURFOBJ* psoScratch;
    BYTE ajIga1[PIPE_RECORD_SIZE];
    BYTE ajIga2[PIPE_RECORD_SIZE];
    LONG xPointer, yPointer, xPan, yPan;  // the pointer's last position on the desktop
    ULONG ulHeapEnd;
    ULONG xHeapEnd, yHeapEnd;
    ULONG cjBrush;
    BYTE ajInfo[INFO_BLOCK_SIZE];
    ULONG ulHeapLimit;
    ULONG ulOutputBufferOffset;
    BOOL bSupportIcd;
    ULONG* pulHwLock;
    PVOID pvAllocation;
    BOOL bTrueColor;
    ULONG flApertures;
    BYTE* apjAperture[3];
    ULONG ulDeviceId, ulFamilyId;
    LONG lDeltaView;
    BYTE ajSavedCrtc[5];  // CR74, CR75, CR76, CR78, CR80 as found at surface enable
    ULONG cyScreenAligned;
    BOOL bTiledPad;
    ULONG ulPrimaryOffset;
    BOOL bSecondView;
    BOOL bDualView;
    ULONG ulChipClass;
    BYTE cPendingBlts;
    PEVENT hWaitEvent;
    ULONG flEscape;  // bit 0x1000: DrvSynchronize returns at once
    ULONG ulEscapeValue;     // kept for the display utilities by escape 0x3004
    ULONG ulDisplayRequest;  // the last display request sent to the miniport
    ULONG ulDisplayDevice;   // the first display-device word, as the miniport last told it
    BYTE jSavedCra1;         // CRA1 bits 0x2 and 0x4 as the display utility last saw them
    ULONG ulApertureMask;
    // The pointer (pointer.cpp).
    BOOL bPointerVisible, bPointerSuspended, bForcePan;
    LONG xHot, yHot;
    ULONG ulPointerOffset;  // the image in video memory, 1 KB
    BYTE* pjPointer;        // and where the processor reaches it; NULL without a hardware pointer
    LONG axPipePointer[2], ayPipePointer[2];  // the position inside each pipe's viewport
    LONG axPointerClip[2], ayPointerClip[2];  // the hot-spot clip offsets last written
    PVOID pvPointerObject;
    POINTEROPS ptrops;
    // The OpenGL client driver (icd.cpp).
    ICDCONTEXT* pIcdContextList;
    ICDUSERMEM* pIcdUserMemList;
    ICDWINDOW* pIcdWindows;  // in creation order
    // DirectDraw (ddraw/).
    ULONG ulPrimaryStart;    // where the primary the pipes show starts
    USHORT usStreamState;
    BYTE ajStreamStateExtra[2];
    BYTE jPrimaryHigh;       // the upper-8-MB bits of CRCA for the shown primary
    FLIPRECORD flip;         // for surfaces without a record of their own
    LONGLONG llFramePeriod;  // performance-counter ticks of one IGA1 frame
    LONGLONG llFrequency;
    MAPREC* pMapRecs;
    ULONG ulMinOverlayStretch;
    ULONG cLinearPlacements;
    ULONG cAgpPages;
    MOCOMPWORDS mc;
    ULONG cjOffscreenTotal;
    ULONG aulHalInfo[104];   // the HAL information as last handed out
    // The streams processor (ddraw/streams.cpp) and the overlay (ddraw/overlay.cpp).
    STREAMREC aStream[2];
    BYTE ajStreamBw[STREAMBW_SIZE];
    BYTE jFlipToggle;
    ULONG ulAlternateBase;
    ULONG ulImageA4, ulImageC7;
    ULONG ulHighBandwidth, ulBandwidthRequest, ulCr52Request;
    // Direct3D (d3d/).
    ULONG flDevice;     // bit 0x8000000: the second Direct3D device template
    ULONG flD3D;        // 0x80 a context exists, 0x400 wait before a texture address change
    PVOID pD3DContextHead, pD3DContextTail;
    ULONG flAppFlags, flAppFlags2;  // per-application words, set by ContextCreate
    ULONG flOptions;
    FLOAT fLodBias;
    ULONG ulAgpHeapBase;
    PVOID pfnParseUnknownCommand;
    const VOID* pvD3DFormats;  // DDPIXELFORMAT entries for the DirectX 8 format query
    ULONG cD3DFormats;
    // The video port (ddraw/videoport.cpp).
    BYTE jVpEngine;      // the capture engine: 4, 5 or 6 by device (7 is treated too)
    BYTE jVpConnection;  // the port's connection, as an index into the GUID table
    ULONG ulVpOrigin;    // added to every capture address
    ULONG ulVpLastAddress;
    ULONG ulVpSkipMask;  // vertical skip mask, -1 while off
    ULONG cVpMaxAutoflip;
    ULONG ulVpPolarityToggle;
    ULONG cxVpPrescale, cyVpPrescale, cxVpSource, cyVpSource;
    PVOID pVpRunning;              // DD_VIDEOPORT_LOCAL the overlay may prescale for
    ULONG aulVpCaps[18];           // DDVIDEOPORTCAPS as GetDriverInfo hands it out
};

#define ESCAPE_NO_SYNC 0x1000

inline ULONG ulInfo(const PDEV* ppdev, ULONG offset) {
    ULONG ul;
    __builtin_memcpy(&ul, ppdev->ajInfo + offset, 4);
    return ul;
}
inline ULONG ulAddr(const void* pv) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pv)); }
template <typename T>
inline T* pFromAddr(ULONG ul) { return reinterpret_cast<T*>(static_cast<ULONG_PTR>(ul)); }
