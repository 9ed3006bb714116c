// The chip's one video overlay: its state in the DirectDraw record, the atomic register update, show
// and hide, colour keys, flips and the geometry (clip, scale, position) written straight into the
// primary controller's register window.
#pragma once

#include "cordix/core/pdev.h"
#include "dx/ddraw.h"

// flStatus
#define STAT_OV_VISIBLE 0x100000
#define STAT_OV_ENABLED STAT_OVERLAY_FOLLOWS
#define STAT_OV_PENDING 0x800000
// flOptions: the overlay shows on the second controller of an extended desktop.
#define OPT_OV_SECOND_DESKTOP 0x2000

// Overlay format codes (the cache handle's format word).
#define OVF_RGB555 0x300
#define OVF_RGB565 0x400
#define OVF_RGB32 0x600
#define OVF_YVU9 0x900
#define OVF_YUV420 0xA00
#define OVF_YUY2 0xB00
#define OVF_UYVY 0xC00
#define OVF_YUV_D 0xD00
#define OVF_YUV_E 0xE00

// Overlay registers of the primary controller's window.
#define OV_DST_START 0x400
#define OV_DST_END 0x404
#define OV_LOCK 0x410
#define OV_SCALE_CNTL 0x420
#define OV_V_INC 0x424
#define OV_P1_V_ACCUM 0x428
#define OV_P23_V_ACCUM 0x42C
#define OV_P1_LINES 0x430
#define OV_P23_LINES 0x434
#define OV_BASE_ADDR 0x43C
#define OV_BUF_BASE 0x440  // six words: set 0 luma, U, V, set 1 luma, U, V
#define OV_P1_PITCH 0x460
#define OV_P23_PITCH 0x464
#define OV_FLIP_CNTL 0x470
#define OV_DEINTERLACE 0x474
#define OV_H_INC 0x480
#define OV_STEP_BY 0x484
#define OV_P1_H_ACCUM 0x488
#define OV_P23_H_ACCUM 0x48C
#define OV_P1_X 0x494
#define OV_P2_X 0x498
#define OV_P3_X 0x49C
#define OV_FILTER_CNTL 0x4A0
#define OV_FILTER_TAP 0x4B0  // five words
#define OV_VID_KEY_LOW 0x4E4
#define OV_VID_KEY_HIGH 0x4E8
#define OV_GRPH_KEY_LOW 0x4EC
#define OV_GRPH_KEY_HIGH 0x4F0
#define OV_KEY_CNTL 0x4F4
#define OV_BOB 0x4F8
#define OV_DST2_START 0x600
#define OV_DST2_END 0x604
#define OV_DISPLAY_STATUS 0x5C
#define OV_BOB_ENABLE 0xD14
#define OV_CLOCK_INDEX 0x08
#define OV_CLOCK_DATA 0x0C
#define OV_WINDOW_BASE 0x148

typedef struct _OVSTATE {
    RECTL rclSrc;      // as DdUpdateOverlay stores it
    RECTL rclDst;      // left, top: the destination origin
    RECTL rclSrcClip;  // what the registers are computed from
    RECTL rclDstClip;
    RECTL rclController;  // the rectangle of the controller that shows the overlay
    CH* pch;
    ULONG ulFormat;
    DWORD dwFourCC;
    ULONG iBufferSet;
    ULONG aulBase[3];        // luma, U, V last programmed
    ULONG aulFlipOffset[6];  // autoflip buffers
    ULONG aulLibPlane[3];    // the video library's plane offsets from the surface
    BOOL bSrcKey;
    DWORD dwOverFlags;
    DWORD dwFlipFlags;
    BOOL bLibrary;  // the video library drives the overlay
    BOOL bLibBob, bPortBob;
    BOOL bPortField;
    ULONG ulEcpShift;
    ULONG aulTaps[5];
    ULONG iController;
    ULONG ulDesktopConfig;
    ULONG cSourceLines;  // the source height of the last update
    FLATPTR fpMemory;    // what the overlay shows, as DirectDraw knows it
    HDRVOBJ hOwnerObj;
    ULONG hOwner;
    BOOL bColorControls;
} OVSTATE;

struct _DDPDEV;
OVSTATE* povOf(PDEV* ppdev);

// Atomic update protocol.
VOID vOVAtomicUpdateLock(PDEV* ppdev);
VOID vOVAtomicUpdateUnlock(PDEV* ppdev);
BOOL bOVAtomicUpdatePending(PDEV* ppdev);

VOID vOVShow(PDEV* ppdev, CH* pch, BOOL bShow);
VOID vOVSetVisible(PDEV* ppdev, BOOL bVisible);
VOID vOVFlipSetup(PDEV* ppdev, DD_SURFACE_LOCAL* lcl, BOOL bAutoflip);
VOID vOVOverlayFlip(PDEV* ppdev, CH* pch);
VOID vOVPanViewport(PDEV* ppdev, CH* pch, LONG x, LONG y, ULONG iController);
VOID vOVAtomicPosition(PDEV* ppdev, CH* pch);
VOID vOVAtomicFlip(PDEV* ppdev, ULONG ulLuma, ULONG ulU, ULONG ulV);
VOID vOVDstColorkey(PDEV* ppdev, CH* pch, BOOL bOn);
VOID vOVSrcColorkey(PDEV* ppdev, CH* pch, BOOL bOn);
VOID vOVSetDstColorkey(PDEV* ppdev, CH* pchPrimary, ULONG ulColor);
VOID vOVSetSrcColorkey(PDEV* ppdev, CH* pchOverlay, ULONG ulColor);
VOID GetExtendedDesktopConfig(PDEV* ppdev, POINTL ptlOrigin, RECTL* prclVisible, RECTL* prclViewport, ULONG* piController);
BOOL APIENTRY bCallback_OverlayCroaked(DRIVEROBJ* pdo);
// The part of a requested source rectangle that lies in the surface (empty when none does).
RECTL rclOVClipSource(const CH* pch, const RECTL& rcl);
// The shown overlay placed again at its origin after the controllers (shown again too) or the view
// changed.
VOID vOVRefresh(PDEV* ppdev, BOOL bShow);

// Geometry (ovscale.cpp).
VOID vOVScaling(PDEV* ppdev, CH* pch);
VOID vOVGetChromaFactors(ULONG ulFormat, ULONG* pulH, ULONG* pulV);
ULONG ulOVGetECPShift(HWCONTEXT* pHw);
ULONG dOVGetNumBytesPerPixel(ULONG ulFormat);
ULONG ulOVCheckLineWidth(ULONG ulFormat, ULONG cxLuma, ULONG cxChroma);
VOID vOVSetFilterTaps(PDEV* ppdev, ULONG ulFactor);
LONG lFloor16(LONG l);

typedef struct _HINCSTEP {
    ULONG ulIncP1, ulIncP23;
    ULONG ulStepCodeP1, ulStepCodeP23;
    ULONG ulStepP1, ulStepP23;
    ULONG ulTaps;
} HINCSTEP;
VOID Calc_H_INC_STEP_BY(ULONG ulFormat, ULONG ulRatio, ULONG ulWide1, ULONG ulWide2, HINCSTEP* pResult);
VOID vOVAccumInit(LONG lStart, ULONG ulInc, ULONG ulDivisor, ULONG ulTaps, BOOL bField, ULONG* pulFraction,
                  LONG* plInteger, LONG* plBlank);

// Whether the overlay or a surface it reads: the RGB codes, and the YUV ones whose U and V planes
// are separate.
inline BOOL bOVRgbFormat(ULONG f) { return f == OVF_RGB555 || f == OVF_RGB565 || f == OVF_RGB32; }
inline BOOL bOVPlanarFormat(ULONG f) { return f == OVF_YVU9 || f == OVF_YUV420 || f == OVF_YUV_D || f == OVF_YUV_E; }
// 4:2:0 layouts whose chroma lines have the luma pitch, U in their left half and V in their right:
// "IMC4", and the video library's decode-assist frames.
inline BOOL bOVFullPitchChroma(const OVSTATE* pov) {
    return pov->bLibrary || pov->dwFourCC == MAKEFOURCC('I', 'M', 'C', '4');
}

// The overlay callbacks and the reservation of the overlay with the miniport.
DWORD APIENTRY DdUpdateOverlay(DD_UPDATEOVERLAYDATA* lpData);
DWORD APIENTRY DdSetOverlayPosition(DD_SETOVERLAYPOSITIONDATA* lpData);
DWORD APIENTRY dColorControl(DD_COLORCONTROLDATA* lpData);
// DdFlip of an overlay chain.
DWORD ulDdFlipOverlay(PDEV* ppdev, DD_FLIPDATA* lpData);
BOOL bDdReserveOverlay(PDEV* ppdev, CH* pch);
ULONG ulDdReleaseOverlay(PDEV* ppdev);
// The overlay-owner watch of the surface creation and destruction.
BOOL bOVWatchOwner(PDEV* ppdev);
VOID vOVForgetOwner(PDEV* ppdev);
