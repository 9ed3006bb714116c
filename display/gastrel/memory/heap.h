// Video memory: cache handles (one record per block of local or AGP memory) and the two heaps of a
// device that hand them out, evict discardable device bitmaps, merge free neighbours and commit AGP
// pages.
#pragma once

#include "gdi/ddi.h"
#include "sharedcore/align.h"
#include "sharedcore/usermap.h"

struct _PDEV;
struct _DSURF;
struct _CHHEAP;

#define CH_SIGNATURE 112

// Request and block flags.
#define CH_LOWEND 0x1
#define CH_NOEVICT 0x2
#define CH_FREE 0x4
#define CH_FIXED 0x10
#define CH_BESTFIT 0x20
#define CH_DISPLAY 0x40
#define CH_NONLOCAL 0x100
#define CH_AGP 0x200
#define CH_PORTRAIT 0x40000
#define CH_NEVERTILE 0x80000
#define CH_TILE 0x100000
#define CH_ALIGN32K 0x200000
#define CH_TILED 0x02000000
#define CH_DEVBITMAP 0x04000000
#define CH_EXACTPITCH 0x08000000
#define CH_TILEWIDE 0x10000000
#define CH_COMMITTED 0x20000000
#define CH_LISTHEAD 0x80000000

typedef struct _CH {
    ULONG flCH;
    ULONG ulPitchOffset;
    ULONGLONG liLastUse;
    ULONG aulUnused[2];
    ULONG ulZero;
    ULONG cjPel;
    ULONG ulAddress;
    LONG lPitch;
    ULONG cx, cy;
    ULONG lPitchPels;
    ULONG iTileSlot;
    ULONG ulDatatype;
    ULONG ulColorFormat;
    ULONG cjSize;
    ULONG hProcess;
    ULONG pvUser;
    ULONG hUserMapping;
    struct _DSURF* pdsurf;
    PVOID pSurfaceLocal;
    ULONG ulSignature;
    struct _CHHEAP* pHeap;
    struct _CH* pchPrevAddr;
    struct _CH* pchNextAddr;
    struct _CH* pchPrev;
    struct _CH* pchNext;
} CH, *PCH;
static_assert(sizeof(CH) == 112 && offsetof(CH, liLastUse) == 8 && offsetof(CH, ulAddress) == 32);
static_assert(offsetof(CH, ulSignature) == 88 && offsetof(CH, pchNext) == 108);

typedef struct _CHHEAP {
    ULONG cjTotal;
    ULONG cjFree;
    ULONG cjDiscardable;
    ULONG cjFixed;
    ULONG cCH;
    ULONG ulBase;
    ULONG ulEngineBase;
    ULONG ulUnused;
    CH* pchRover;
    CH* pchAddrList;
    CH* pchFreeList;
    CH* pchDiscardList;
    CH* pchFixedList;
    struct _PDEV* ppdev;
} CHHEAP, *PCHHEAP;

inline BOOL bValidCH(const CH* pch) { return pch && pch->ulSignature == CH_SIGNATURE; }
inline ULONG ulCHEnd(const CH* pch) { return pch->ulAddress + pch->cjSize; }

BOOL bEnableHeaps(struct _PDEV* ppdev);
VOID vDisableHeaps(struct _PDEV* ppdev);
CH* AllocCHWithPitch(CHHEAP* pHeap, ULONG cjWidth, ULONG cy, ULONG fl);
CH* AllocCH(CHHEAP* pHeap, ULONG fl, ULONG lPitch, ULONG ulMask, ULONG cjNeed, ULONG cjBytes);
VOID FreeCH(CH* pch);
BOOL bAGPCommitCH(CH* pch);
BOOL bAGPFreeCH(CH* pch);
BOOL bEvictDiscardableDFBs(struct _PDEV* ppdev, CHHEAP* pHeap);
BOOL bAssertModeHeaps(struct _PDEV* ppdev, BOOL bEnable);
// The engine's pitch-offset word of a block.
VOID PROGRAM_CH_PITCHOFFSET(CH* pch);
// Maps a block into `hProcess` by its kind (UM_FRAMEBUFFER video memory, UM_AGP, else PCI GART
// memory) and fills the process, the user address and the mapping's word; TRUE at once when it is
// mapped into that process already, FALSE (nothing changed) when it is mapped elsewhere or the
// miniport refuses.
BOOL bMapCHToUserProcess(struct _PDEV* ppdev, ULONG hProcess, USERMAPPING* pum);
// Takes the block's mapping into a user process back (hProcess, pvUser, hUserMapping cleared); FALSE,
// the mapping kept, when the miniport refuses.
BOOL bUnmapCHFromUserProcess(struct _PDEV* ppdev, CH* pch);
