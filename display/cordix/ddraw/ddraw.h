// The DirectDraw layer of the driver: its device-wide state, the callbacks it hands DirectDraw, its
// membership of the queue server, the Z-mask heap and the packet builders its workers use.
#pragma once

#include "cordix/ddraw/overlay.h"
#include "cordix/ddraw/zmask.h"
#include "cordix/ring/qs.h"
#include "dx/ddraw.h"

// flStatus
#define STAT_FLIP_PENDING 0x10
#define STAT_DDRAW 0x200
#define STAT_DD_QS 0x400
// flCaps
#define CAPS_NO_DDRAW 0x2000
#define CAPS_NO_OVERLAY 0x4000
#define CAPS_NO_DDBLT CAPS_NO_RING  // without the ring no DirectDraw blit is accelerated
// flCaps2
#define CAPS2_NO_NONLOCAL_DD 0x8000
#define CAPS2_NO_TILED_FLIP_COPY 0x80000
#define CAPS2_NO_VIDEOPORTS 0x10000000
// flOptions
#define OPT_DD_NO_QS 0x200
#define OPT_NO_COLORCONTROL 0x1000
#define OPT_NO_DECODE_ASSIST 0x10000
#define OPT_OGLB_UNTILED 0x80000
// flOptions2
#define OPT2_NO_3D_CAP 0x1000
// The miniport's feature words (MINIPORT_VERSION words 8 and 9).
#define MPCAPS_NO_BUMPMAP 0x200000
#define MPCAPS2_ZBUFFER_MICROTILE 0x2000

// Builds one 37-dword textured copy from its 20 parameters; returns the end of what it wrote.
typedef ULONG* (*PFN_TEXCOPYPACKET)(const ULONG* pulParams, ULONG* pul);
#define TEXCOPY_PACKET_DWORDS 37

// What DdBlt hands a blit worker.
typedef struct _DDBLTFRAME {
    ULONG ulFillColor;
    ULONG ulWriteMask;  // the low value of the source key: the bits a fill may change
    RECTL rclDest;
    CH* pchDst;
    CH* pchSrc;
    DWORD dwFlags;
    ULONG ulDatatype;  // the drawing-control word with the destination's datatype in bits 11-8
    DD_SURFACE_LOCAL* pDst;
    DD_SURFACE_LOCAL* pSrc;
} DDBLTFRAME;

typedef VOID (*PFN_DDSRCCOPY)(PDEV* ppdev, DD_BLTDATA* lpBlt, DDBLTFRAME* pFrame);
typedef VOID (*PFN_DDCOLORFILL)(PDEV* ppdev, DD_BLTDATA* lpBlt, DDBLTFRAME* pFrame);
typedef VOID (*PFN_DDDESCRIPTOR)(PDEV* ppdev, DDBLTFRAME* pFrame);

// The allocation context one texture keeps across the levels of its mip chain.
typedef struct _TEXALLOC {
    CHHEAP* pHeap;
    ULONG cxBase, cyBase;  // the level-0 size padded to powers of two, in texels
    CH* pchChain;          // the rest of the chain, from which the next level is carved
} TEXALLOC;

typedef struct _DDPDEV {
    // Queue-server membership and the current command list.
    QSINTERFACE qsInterface;
    QS_HCLIENT hClient;
    QSCAPS qsCaps;
    ULONG cjPreferredList;
    ULONG* pulCBWrite;
    ULONG cdwList;
    LONG cdwFree;
    QS_HLIST hList;
    ULONG cdwReserved;
    // Where each controller shows the primary, and where a flip will show it.
    ULONG aulFlipTarget[2];
    // Chip-specific workers.
    PFN_DDSRCCOPY pfnSrcCopyBlt;
    PFN_DDCOLORFILL pfnColorFillBlt;
    PFN_DDDESCRIPTOR pfnWriteDescriptor;
    BOOL bFilled;  // a colour or depth fill since the last blit began
    PVOID pvVideoContext;  // the video library's own, kept for it
    ULONG cdwTexCopyPacket;
    PFN_TEXCOPYPACKET pfnTexCopyPacket;
    // Settings and counts.
    ULONG ulAdaptiveDeinterlace;
    ULONG ulVPEAdaptiveDeinterlace;
    BOOL bD3DHalFailed;
    ULONG cTiledFlipSurfaces;
    ULONG cTiledFlipSurfacesCopy;
    ULONG cjDdrawMemory;
    DZMEMHEAP zmask;
    TEXALLOC texAlloc;  // of the texture being created
    OVSTATE ov;
    struct _VPORTDEVICE* pVideoPorts;  // made when the miniport says the ports are there
} DDPDEV;

// The device's DirectDraw record, made by the first DirectDraw entry and kept until the device goes.
DDPDEV* pddOf(PDEV* ppdev);
VOID vDdFreeDevice(PDEV* ppdev);

// Device-wide callbacks.
DWORD APIENTRY DdGetDriverInfo(DD_GETDRIVERINFODATA* lpData);
DWORD APIENTRY DdGetAvailDriverMemory(DD_GETAVAILDRIVERMEMORYDATA* lpData);
DWORD APIENTRY DdMapMemory(DD_MAPMEMORYDATA* lpData);

// Surface creation and placement.
DWORD APIENTRY DdCanCreateSurface(DD_CANCREATESURFACEDATA* lpData);
DWORD APIENTRY DdCreateSurface(DD_CREATESURFACEDATA* lpData);
DWORD APIENTRY DdDestroySurface(DD_DESTROYSURFACEDATA* lpData);

// Command buffers over the queue server.
BOOL bDdEnableQS(PDEV* ppdev);
VOID vDdDisableQS(PDEV* ppdev);
ULONG* AllocCB(HWCONTEXT* pHw, ULONG cdw);
ULONG SubmitCB(HWCONTEXT* pHw, ULONG* pulEnd);
ULONG* pDdBeginPackets(PDEV* ppdev, ULONG cdw, ULONG** ppulStart);
VOID vDdCommitPackets(CH* pchSrc, CH* pchDst, PDEV* ppdev, ULONG cdwWritten, ULONG** ppulStart);
ULONG* pBuildTexCopyPacket(const ULONG* pulParams, ULONG* pul);
// The 3D scissor of a textured copy: the rectangle it draws (3 dwords). Without it the last copy's
// scissor would cut the next one.
ULONG* pWriteTexScissor(const RECTL& rcl, ULONG* pul);
#define TEXSCISSOR_DWORDS 3

// Surface callbacks.
DWORD APIENTRY DdLock(DD_LOCKDATA* lpData);
DWORD APIENTRY DdUnlock(DD_UNLOCKDATA* lpData);
DWORD APIENTRY DdBlt(DD_BLTDATA* lpData);
DWORD APIENTRY DdFlip(DD_FLIPDATA* lpData);
DWORD APIENTRY DdGetBltStatus(DD_GETBLTSTATUSDATA* lpData);
DWORD APIENTRY DdGetFlipStatus(DD_GETFLIPSTATUSDATA* lpData);
DWORD APIENTRY DdWaitForVerticalBlank(DD_WAITFORVERTICALBLANKDATA* lpData);
DWORD APIENTRY DdGetScanLine(DD_GETSCANLINEDATA* lpData);
DWORD APIENTRY DdSetColorKey(DD_SETCOLORKEYDATA* lpData);
BOOL bDdFlipDone(PDEV* ppdev);
VOID vDdWriteSurfaceDescriptor(PDEV* ppdev, DDBLTFRAME* pFrame);
// Waits for the engine to go idle (through the queue server while DirectDraw is its client).
VOID vDdWaitForIdle(PDEV* ppdev);
// The DDHAL-enabled check every surface callback makes.
VOID vDdCheckEnabled(PDEV* ppdev, PCSTR pszMessage);

// Registry values read through the miniport: 1 decimal, 3 boolean, 4 the raw 32 bytes.
#define HSL_REG_DECIMAL 1
#define HSL_REG_BOOLEAN 3
#define HSL_REG_RAW 4
BOOL bDdHslQueryRegistryValue(PDEV* ppdev, const WCHAR* pwszName, ULONG ulType, PVOID pvResult);

// What this build offers of the later DirectDraw modules (cordix/ddraw/later.cpp).
// TRUE when a lock of this memory must wait: the overlay still shows it until the hardware takes
// the flip away from it.
BOOL bDdOverlayShowsMemory(PDEV* ppdev, DD_SURFACE_LOCAL* lcl);
ULONG ulD3DGetHalInfo(PDEV* ppdev, DD_HALINFO* pHalInfo, ULONG ulVersion, PVOID* ppD3DDevice, ULONG ulReserved);
