// fenwyr's DirectDraw: the driver's record of each surface, its flip record, the per-process
// mappings of tiled video memory, the non-local page request, and the routines the callbacks share.
#pragma once

#include "dx/ddraw.h"
#include "fenwyr/core/pdev.h"

#define FAMILY_7F03 0x7F03
#define FAMILY_7F06 0x7F06
#define DEVICE_7F02 0x7F02
#define DEVICE_7F08 0x7F08

// flDriver bits of DirectDraw.
#define DRV_STREAMS 0x10
#define DRV_OVERLAY 0x20
#define DRV_PANEL_STREAMS 0x200
#define DRV_FLIP_STATUS 0x4000
#define DRV_FOURCC_BLT 0x8000
#define DRV_TILE_FORMAT1 0x40000
#define DRV_NO_NONLOCAL 0x100000
#define DRV_7F07_VARIANT 0x800000

// flStatus bits of DirectDraw.
#define STAT_DD_POSSIBLE 0x4

#define CFG_FOURCC_BLT 0x200000  // configuration flags dword
#define CFG_MEMORY_CLOCK 0x70    // MHz

#define REG_FLIP_STATUS 0x48C60
#define REG_SCAN_LINE 0x48C08
#define REG_SLOT0 0x48C40
#define SLOT_NONE 6
#define SLOT_WINDOW_BASE 0x2000000
#define SLOT_WINDOW_BYTES 0x1000000
#define LOCK_SLOTS 0xE  // slots 1, 2 and 3

#define IOCTL_NONLOCAL_ALLOC PRIVATE_IOCTL(0x970)
#define IOCTL_NONLOCAL_FREE PRIVATE_IOCTL(0x971)
#define NONLOCAL_PAGE 4096

#define STREAMS_DEFAULT_BB 0x1FE62

// One block of the miniport's non-local heap.
typedef struct _AGPREQUEST {
    ULONG ulReserved;
    ULONG ulHeld;
    ULONG cPages;
    ULONG cHeapPages;
    ULONG ulDeviceAddress;
    ULONG aulZero[2];
    ULONG ulCpuAddress;
} AGPREQUEST;
static_assert(sizeof(AGPREQUEST) == 32);


// SURFPRIV.flPriv
#define SP_LOCAL 0x10000
#define SP_NONLOCAL 0x20000
#define SP_LOCKED_SLOT 0x80000
#define SP_SHADOW_OWNED 0x200000
#define SP_SHADOW_VALID 0x1000000
#define SP_SHADOW 0x8000000
#define SP_NONLOCAL_NEW 0x10000000
#define SP_HW_CURRENT 0x20000000
#define SP_NONLOCAL_START 0x1002FFFF
#define SP_DECODER_TARGET 0x10000
#define SP_DECODER_OUTPUT 0x40000  // flPriv: a decoded-output surface's record
#define SP_NO_MIP_CHECK 0x400000   // flPriv: the mip chain is not judged
#define TLS_TILING_RUNS 0x10       // flTexLoadState: a texture load runs the tiling routine

// The driver's record of one DirectDraw surface, on dwReserved1 of its global.
typedef struct _SURFPRIV {
    HEAPNODE* pnode;
    PVOID pvShadow;
    ULONG ulMarker;
    ULONG ulLockSlot;
    ULONG ulLockRegister;
    ULONG ulDescriptor;
    ULONG cjRow;
    ULONG ulCopySlot;
    ULONG ulCopyRegister;
    ULONG fpSaved;
    LONG lPitchSaved;
    ULONG aulUnused[3];
    ULONG flPriv;
    ULONG ulWord;
    ULONG ulHwPitch;
    ULONG ulSmallOffset;
    AGPREQUEST agp;
    PVOID pvUser;
    ULONG ulNonLocal;
    ULONG cjLevel;
    ULONG aulUnused2[2];
    ULONG ulDecoderMarker;
    FLIPRECORD flip;
} SURFPRIV;
static_assert(sizeof(SURFPRIV) == 176);

// One process's views of tiled video memory.
typedef struct _MAPREC {
    ULONG ulWhole;
    ULONG aulWindow[5];
    struct _MAPREC* pNext;
} MAPREC;

inline SURFPRIV* psurfpriv(const DD_SURFACE_GLOBAL* pgbl) { return reinterpret_cast<SURFPRIV*>(pgbl->dwReserved1); }
inline SURFPRIV* psurfpriv(const DD_SURFACE_LOCAL* plcl) { return psurfpriv(plcl->lpGbl); }
inline PDEV* ppdevOf(const DD_DIRECTDRAW_GLOBAL* pdd) { return static_cast<PDEV*>(pdd->dhpdev); }

// ---- enable and information
VOID vDdAssertMode(PDEV* ppdev, BOOL bEnable);
ULONG ulFreeLocalBytes(PDEV* ppdev);
DWORD APIENTRY GetAvailDriverMemory(PDD_GETAVAILDRIVERMEMORYDATA pd);
DWORD APIENTRY GetDriverInfo(PDD_GETDRIVERINFODATA pd);
BOOL bNonLocalRequest(PDEV* ppdev, ULONG code, AGPREQUEST* preq, BOOL bOutput);

// ---- streams engine
BOOL bInitDirectDrawHw(PDEV* ppdev);
VOID vEnableStreams(PDEV* ppdev);
VOID vDisableStreams(PDEV* ppdev, BOOL bBlank);
VOID vAdjustStreamsForPanel(PDEV* ppdev);
VOID vRestoreStreamsForPanel(PDEV* ppdev);
VOID vAdjustPanelSyncTiming(PDEV* ppdev);
VOID vRestorePanelSyncTiming(PDEV* ppdev);
VOID vAdjustHorizontalTiming(PDEV* ppdev);
VOID vRestoreHorizontalTiming(PDEV* ppdev);
BOOL bOverlayBandwidthExceeded(PDEV* ppdev, ULONG cx, ULONG cy, ULONG cBpp);
VOID vWaitBlankStart(PDEV* ppdev);
VOID vWaitInBlank(PDEV* ppdev);
VOID vWaitBlankEnd(PDEV* ppdev);
VOID vWriteStreamRegister(PDEV* ppdev, ULONG ulIndex, ULONG ulValue);

// ---- motion-compensation services
BOOL bMoCompTrackSurface(PDEV* ppdev, PVOID psurf);
BOOL bEngineBusy(PDEV* ppdev);
BOOL bFlipDecodedOverlay(PDEV* ppdev, DD_SURFACE_LOCAL* plcl);

// ---- apertures, lock and the timing services
BOOL bAcquireLockAperture(PDEV* ppdev, SURFPRIV* psp, FLATPTR* pfpAddress);
BOOL bAcquireCopyAperture(PDEV* ppdev, DD_SURFACE_GLOBAL* pgbl);
VOID vRebindCopyAperture(PDEV* ppdev, SURFPRIV* psp);
VOID vReleaseLockAperture(PDEV* ppdev, SURFPRIV* psp);
VOID vReleaseCopyAperture(PDEV* ppdev, DD_SURFACE_GLOBAL* pgbl);
BYTE* pjCopyWindow(PDEV* ppdev, const SURFPRIV* psp);
ULONG ulLowestSetBit(ULONG fl);
ULONG ulSurfaceTexFormat(const DD_SURFACE_LOCAL* plcl);
HRESULT hrFlipPending(PDEV* ppdev, const DD_SURFACE_LOCAL* plcl);
VOID vMeasureFramePeriod(PDEV* ppdev);
ULONG ulCurrentScanLine(PDEV* ppdev);
VOID vFreeMapRecords(PDEV* ppdev);
DWORD APIENTRY MapMemory(PDD_MAPMEMORYDATA pd);
DWORD APIENTRY Lock(PDD_LOCKDATA pd);
DWORD APIENTRY Unlock(PDD_UNLOCKDATA pd);
DWORD APIENTRY GetScanLine(PDD_GETSCANLINEDATA pd);

// ---- surfaces
BOOL bIsSmallTexture(ULONG cx, ULONG cy, ULONG cBpp, ULONG* pulRoundMask);
ULONG ulSurfaceDescriptor(PDEV* ppdev, ULONG cx, ULONG cy, ULONG cBpp, ULONG ulOffset, BOOL bMipmap);
DWORD APIENTRY CanCreateSurface(PDD_CANCREATESURFACEDATA pd);
DWORD APIENTRY CreateSurface(PDD_CREATESURFACEDATA pd);
DWORD APIENTRY DestroySurface(PDD_DESTROYSURFACEDATA pd);
VOID vFreeSurfPriv(PDEV* ppdev, DD_SURFACE_LOCAL* plcl);
// A texture in non-local memory: its record, block (or place in its top's block) and user memory.
HRESULT hrPlaceNonLocal(PDEV* ppdev, DDSURFACEDESC* pdesc, DD_SURFACE_LOCAL* plcl);
VOID vFreeNonLocal(PDEV* ppdev, SURFPRIV* psp);
FLIPRECORD* pflipOf(PDEV* ppdev, const DD_SURFACE_LOCAL* plcl);
BOOL bIsDecoderFourCC(DWORD dwFourCC);

// ---- decoder surfaces
DWORD bCreateDecoderSurface(PDD_CREATESURFACEDATA pd, PDEV* ppdev);
DWORD vDestroyDecoderSurface(PDD_DESTROYSURFACEDATA pd, PDEV* ppdev);
VOID vFreeDecoderTargets(PDEV* ppdev);
BOOL bIsDecoderSurface(const DD_SURFACE_GLOBAL* pgbl);

// ---- overlay
DWORD APIENTRY UpdateOverlay(PDD_UPDATEOVERLAYDATA pd);
DWORD APIENTRY SetOverlayPosition(PDD_SETOVERLAYPOSITIONDATA pd);
DWORD APIENTRY SetColorKey(PDD_SETCOLORKEYDATA pd);
BOOL bIsDecodedVideo(const DD_SURFACE_LOCAL* plcl);
BOOL bConvertColorKey(PDEV* ppdev, const DD_SURFACE_GLOBAL* pgbl, BOOL bUpdate, ULONG* pulLow, ULONG* pulHigh);

// ---- blits
BOOL bDxCmdBufferMode(PDEV* ppdev);
BOOL bCompressed(const DD_SURFACE_GLOBAL* pgbl);
// One engine sequence: reserved, written at consecutive dwords of the FIFO window or the command
// buffer, and in command-buffer mode advanced and kicked.
struct SEQUENCE {
    PDEV* ppdev;
    BOOL bCmdBuffer;
    volatile ULONG* pulBase;
    ULONG cj = 0;
    SEQUENCE(PDEV* p, ULONG cReserve, ULONG cWords) : ppdev(p), bCmdBuffer(bDxCmdBufferMode(p)) {
        pulBase = bCmdBuffer && p->pCmdBuffer && p->pCmdBuffer->pulWrite ? p->pCmdBuffer->pulWrite : p->pulFifo;
        if (bCmdBuffer) {
            vNoOp3(p, cWords + 1, p->pCmdBuffer);
        } else {
            bReady = vFifoReserve(p, cReserve);
        }
    }
    VOID put(ULONG ul) {
        if (bReady) vFifoWriteDword(pulBase, cj, ul), cj += 4;
    }
    ~SEQUENCE() {
        if (bCmdBuffer) {
            vNoOp2(ppdev, cj);
            vNoOp1(ppdev);
        }
    }
    BOOL bReady = TRUE;
};
DWORD APIENTRY Blt(PDD_BLTDATA pd);
DWORD APIENTRY GetBltStatus(PDD_GETBLTSTATUSDATA pd);

// ---- flip and vertical blank
DWORD APIENTRY Flip(PDD_FLIPDATA pd);
DWORD APIENTRY GetFlipStatus(PDD_GETFLIPSTATUSDATA pd);
DWORD APIENTRY WaitForVerticalBlank(PDD_WAITFORVERTICALBLANKDATA pd);
ULONG ulDisplayAddress(PDEV* ppdev, const DD_SURFACE_GLOBAL* pgbl);

// What the DirectDraw side calls of the Direct3D code.
VOID vSetAppCapsFlags(PDEV* ppdev);
BOOL bD3DGetHalInfo(LPVOID* ppvGlobal, LPVOID* ppvCallbacks, PDEV* ppdev);
VOID vFreeSurfHandleOf(DD_SURFACE_LOCAL* plcl);
// A video-memory texture's new source key goes to the Direct3D record of its handle.
VOID vSetTextureColorKey(DD_SURFACE_LOCAL* plcl, const DDCOLORKEY& ck);
