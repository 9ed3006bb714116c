// The overlay engine: one scaler that reads a surface in video memory, scales it and keys it over the
// desktop of the first display controller; its arithmetic, keys and colour conversion.
#pragma once

#include "gastrel/ddraw/ddraw.h"

// flStatus
#define STAT_OVERLAY_VISIBLE 0x100000
#define STAT_OVERLAY_PENDING 0x800000
#define STAT_CRTC_INTERLACED STAT_CRTC_BIT24

// Overlay registers (byte offsets in the primary context's window).
#define OV_DST_START 0x400
#define OV_DST_END 0x404
#define OV_LOCK 0x410
#define OV_SCALE_CNTL 0x420
#define OV_V_INC 0x424
#define OV_P1_V_ACCUM 0x428
#define OV_P23_V_ACCUM 0x42C
#define OV_P1_LINES 0x430
#define OV_P23_LINES 0x434
#define OV_BASE0 0x440
#define OV_BASE1 0x44C
#define OV_PITCH0 0x460
#define OV_PITCH1 0x464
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
#define OV_FILTER 0x4B0
#define OV_COLOR_CNTL 0x4E0
#define OV_SRC_KEY 0x4E4
#define OV_SRC_KEY_MASK 0x4E8
#define OV_DST_KEY 0x4EC
#define OV_DST_KEY_MASK 0x4F0
#define OV_KEY_CNTL 0x4F4
#define OV_CSC_CNTL 0x4F8
#define OV_CSC 0x4FC

inline BOOL bOvRgbFormat(ULONG f) { return f == 0x300 || f == 0x400 || f == 0x600; }
inline BOOL bOvYuvFormat(ULONG f) { return f == 0x900 || f == 0xA00 || f == 0xB00 || f == 0xC00; }

// The engine (overlay.cpp).
VOID vOVShow(PDEV* ppdev, CH* pch, BOOL bShow);
VOID vOVSetVisible(PDEV* ppdev, BOOL bVisible);
VOID vOVPanViewport(PDEV* ppdev, CH* pch, LONG x, LONG y, ULONG iController);
// A shown overlay placed again at its desktop destination in the first controller's view, after the
// view moved (a pan) or, shown again first, after the controllers changed (a display switch).
VOID vOVFollowView(PDEV* ppdev, BOOL bShowAgain);
VOID vOVAtomicPosition(PDEV* ppdev, CH* pch);
VOID vOVAtomicFlip(PDEV* ppdev, ULONG ulY, ULONG ulU, ULONG ulV);
// The auto-flip bases of a video-port surface and the surfaces attached to it.
VOID vOVFlipSetup(PDEV* ppdev, DD_SURFACE_LOCAL* lcl, BOOL bAutoFlip);
VOID vOVAtomicFlipSurface(PDEV* ppdev, CH* pchNew, CH* pchOld);
BOOL bOVAtomicUpdatePending(PDEV* ppdev);
VOID vOVAtomicUpdateLock(PDEV* ppdev);
VOID vOVAtomicUpdateUnlock(PDEV* ppdev);
BOOL bOVAcquireOverlay(PDEV* ppdev, CH* pch);
VOID vOVReleaseOverlay(PDEV* ppdev);
BOOL APIENTRY bCallback_OverlayCroaked(DRIVEROBJ* pdo);

// Scaling, keys and colour conversion (ovscale.cpp).
ULONG ulExpandRGB555(ULONG ul);
ULONG ulExpandRGB565(ULONG ul);
VOID vOVSrcColorkey(PDEV* ppdev, BOOL bOn);
VOID vOVDstColorkey(PDEV* ppdev, BOOL bOn);
VOID vOVSetSrcColorkey(PDEV* ppdev, CH* pch, ULONG ulKey);
VOID vOVSetDstColorkey(PDEV* ppdev, CH* pchPrimary, ULONG ulKey);
VOID vOVScaling(PDEV* ppdev, CH* pch);
VOID vOVSetupColorConversion(PDEV* ppdev);
// Programs the increments, step-by and accumulators (registers 0x424 to 0x48C) from the clipped
// rectangles; answers the luma and chroma fetch-width codes for the x words.
VOID vOVProgramScaler(PDEV* ppdev, CH* pch, ULONG* pulP, ULONG* pulQ);
// The x start and end words of the planes (registers 0x494 to 0x49C).
VOID vOVProgramXWords(PDEV* ppdev, CH* pch, LONG x0, LONG xAligned, ULONG p, ULONG q);
VOID vOVSelectFilter(PDEV* ppdev, ULONG k);
// Scaler tables exposed for their tests.
struct OVSTEPBY {
    ULONG ulLumaInc, ulLumaStepBy, ulChromaInc, ulChromaStepBy, ulPeriod, ulLumaMul, ulChromaMul;
};
VOID Calc_H_INC_STEP_BY(ULONG ulFormat, ULONG g, BOOL bAnyWide, BOOL bChromaWide, OVSTEPBY* pOut);
