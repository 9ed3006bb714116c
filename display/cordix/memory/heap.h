// Video memory: cache handles (one record per block of local or AGP memory) and the two heaps of a
// device that hand them out, evict discardable device bitmaps, merge free neighbours, commit AGP pages
// and map blocks into user processes.
#pragma once

#include "gdi/ddi.h"
#include "sharedcore/align.h"
#include "sharedcore/usermap.h"

struct _PDEV;
struct _DSURF;
struct _CHHEAP;

#define CH_SIGNATURE 176

// Request and block flags.
#define CH_BOTTOMUP 0x1
#define CH_NOEVICT 0x2
#define CH_FREE 0x4
// Only on the record a blit binds to a context's private buffer of a target drawn at the larger
// size (no block of the heap keeps bits 3-0 of its request): copies that read it shrink it through
// the engine's filter.
#define CH_SUPERSAMPLE 0x8
#define CH_FIXED 0x10
#define CH_BESTFIT 0x20
#define CH_DISPLAY 0x40
#define CH_FRAMEBUFFER 0x80
#define CH_NONLOCAL 0x100
#define CH_AGP 0x200
#define CH_PRIMARY 0x800
#define CH_D3D 0x10000
#define CH_PORTRAIT 0x40000
#define CH_NEVERTILE 0x80000
#define CH_TILE 0x100000
#define CH_ALIGN8K 0x200000
#define CH_TILED 0x02000000
#define CH_DEVBITMAP 0x04000000
#define CH_EXACTPITCH 0x08000000
#define CH_TILEIFALLOWED 0x10000000
#define CH_COMMITTED 0x20000000
#define CH_MICROTILED 0x40000000
#define CH_SENTINEL 0x80000000

typedef struct _CH {
    ULONG flags;
    ULONG ulPitchOffset;
    ULONGLONG liLastUse;
    LONG x, y;
    ULONG ulWord6;
    ULONG cjPixel;
    ULONG pjLinear;
    ULONG lPitch;
    ULONG cx, cy;
    ULONG lPitchPixels;
    ULONG ulWord13;
    ULONG ulDatatype;
    ULONG ulColorFormat;
    ULONG cjSize;
    ULONG hProcess;
    ULONG pvUser;
    ULONG ulUserWord;
    struct _DSURF* pOwner;
    ULONG ulDDSurface;
    ULONG ulChipAddress;
    ULONG ulTileSlot;  // its aperture slot while tiled
    ULONG aulSurface[14];
    ULONG ulSignature;
    struct _CHHEAP* pHeap;
    struct _CH* pAddrPrev;
    struct _CH* pAddrNext;
    struct _CH* pPoolPrev;
    struct _CH* pPoolNext;
} CH, *PCH;
static_assert(sizeof(CH) == 176 && offsetof(CH, liLastUse) == 8 && offsetof(CH, pjLinear) == 32);
static_assert(offsetof(CH, cjSize) == 64 && offsetof(CH, pOwner) == 80 && offsetof(CH, ulChipAddress) == 88);
static_assert(offsetof(CH, ulSignature) == 152 && offsetof(CH, pAddrPrev) == 160 && offsetof(CH, pPoolNext) == 172);

typedef struct _CHHEAP {
    ULONG cjTotal;
    ULONG cjFree;
    ULONG cjDiscardable;
    ULONG cjFixed;
    ULONG cBlocks;
    ULONG pjBase;
    ULONG pjChipBase;
    struct _CH* pchBridge;  // the local heap's bridge surface for micro-tiled textures
    CH* pLastEvicted;
    CH* pAddressList;
    CH* pFreeList;
    CH* pDiscardablePool;
    CH* pFixedPool;
    ULONG aulWords13[4];
    struct _PDEV* ppdev;
} CHHEAP, *PCHHEAP;
static_assert(sizeof(CHHEAP) == 72 && offsetof(CHHEAP, pAddressList) == 36 && offsetof(CHHEAP, ppdev) == 68);

BOOL bInitCHHeaps(struct _PDEV* ppdev);
VOID vFreeCHHeaps(struct _PDEV* ppdev);
CH* AllocCHWithPitch(CHHEAP* pHeap, ULONG cjWidth, ULONG cy, ULONG fl);
CH* AllocCH(CHHEAP* pHeap, ULONG fl, ULONG lPitch, ULONG ulMask, ULONG cjNeed, ULONG cjSize);
VOID FreeCH(CH* pch);
CH* SplitCH(CHHEAP* pHeap, CH* pch, ULONG cjSize, ULONG lPitch);
BOOL bEvictDiscardableDFBs(struct _PDEV* ppdev, CHHEAP* pHeap);
BOOL bAssertVideoMemory(struct _PDEV* ppdev, BOOL bEnable);
VOID vProgramCHPitchOffset(CH* pch);

BOOL bAGPCommitCH(CH* pch);
BOOL bAGPFreeCH(CH* pch);

BOOL bMapCHToUserProcess(struct _PDEV* ppdev, ULONG hProcess, CH* pch);
BOOL bUnmapCHFromUserProcess(struct _PDEV* ppdev, CH* pch);
