// The display driver's side of the interface: the entry table a driver hands the engine, the engine's
// index of every entry point, version and hook values, and the signature of each entry point.
#pragma once

#include "gdi/caps.h"
#include "gdi/objects.h"

// Completed by the DirectDraw interface; here only pointers to them cross the table.
typedef struct _DD_DIRECTDRAW_GLOBAL DD_DIRECTDRAW_GLOBAL, *PDD_DIRECTDRAW_GLOBAL;
typedef struct _DD_SURFACE_LOCAL DD_SURFACE_LOCAL, *PDD_SURFACE_LOCAL;
typedef struct _DD_HALINFO DD_HALINFO, *PDD_HALINFO;
typedef struct _DD_CALLBACKS DD_CALLBACKS, *PDD_CALLBACKS;
typedef struct _DD_SURFACECALLBACKS DD_SURFACECALLBACKS, *PDD_SURFACECALLBACKS;
typedef struct _DD_PALETTECALLBACKS DD_PALETTECALLBACKS, *PDD_PALETTECALLBACKS;
typedef struct _VIDEOMEMORY VIDEOMEMORY, *PVIDEOMEMORY, *LPVIDEOMEMORY;

// A pixel format an OpenGL client driver may draw in, as DrvDescribePixelFormat describes it.
typedef struct tagPIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    // Each shift is the bit position of the channel's lowest bit in a pixel. For 5-6-5 colour, red
    // has 5 bits at shift 11, green 6 at 5 and blue 5 at 0.
    BYTE cRedBits, cRedShift, cGreenBits, cGreenShift, cBlueBits, cBlueShift, cAlphaBits, cAlphaShift;
    BYTE cAccumBits, cAccumRedBits, cAccumGreenBits, cAccumBlueBits, cAccumAlphaBits;
    BYTE cDepthBits, cStencilBits, cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask, dwVisibleMask, dwDamageMask;
} PIXELFORMATDESCRIPTOR, *PPIXELFORMATDESCRIPTOR;
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "the descriptor's layout");
#define PFD_TYPE_RGBA 0
#define PFD_DOUBLEBUFFER 0x00000001
#define PFD_DRAW_TO_WINDOW 0x00000004
#define PFD_SUPPORT_GDI 0x00000010
#define PFD_SUPPORT_OPENGL 0x00000020
#define PFD_SWAP_COPY 0x00000400

// Interface versions a driver reports in DRVENABLEDATA and the engine passes to DrvEnableDriver.
#define DDI_DRIVER_VERSION_NT4 0x00020000
#define DDI_DRIVER_VERSION_SP3 0x00020003
#define DDI_DRIVER_VERSION_NT5 0x00030000
#define DDI_DRIVER_VERSION_NT5_01 0x00030100
#define DDI_DRIVER_VERSION_NT5_01_SP1 0x00030101

// A table slot; every entry is cast back to its FN_ type before it is called. Declared as the compiler's
// generic function pointer so that casts into and out of it need no warning exemption.
typedef VOID(APIENTRY* PFN)(VOID);

// Pairs a function with its INDEX_ number. The index, not the position in the array, says which
// entry point it is, so entries may come in any order and an optional entry point the driver lacks
// is simply left out.
typedef struct _DRVFN {
    ULONG iFunc;
    PFN pfn;
} DRVFN, *PDRVFN;
static_assert(sizeof(DRVFN) == 8);

typedef struct _DRVENABLEDATA {
    ULONG iDriverVersion;
    ULONG c;
    DRVFN* pdrvfn;
} DRVENABLEDATA, *PDRVENABLEDATA;
static_assert(sizeof(DRVENABLEDATA) == 12 && offsetof(DRVENABLEDATA, c) == 4 &&
              offsetof(DRVENABLEDATA, pdrvfn) == 8);

// The numbers are fixed by the interface and have gaps, such as 6, 9 and 21. Renumbering one would
// put a driver's function in another slot, where it would be cast to the wrong signature and
// called. DrvEnableDriver has no index because it is reached by export.
#define INDEX_DrvEnablePDEV 0L
#define INDEX_DrvCompletePDEV 1L
#define INDEX_DrvDisablePDEV 2L
#define INDEX_DrvEnableSurface 3L
#define INDEX_DrvDisableSurface 4L
#define INDEX_DrvAssertMode 5L
#define INDEX_DrvResetPDEV 7L
#define INDEX_DrvDisableDriver 8L
#define INDEX_DrvCreateDeviceBitmap 10L
#define INDEX_DrvDeleteDeviceBitmap 11L
#define INDEX_DrvRealizeBrush 12L
#define INDEX_DrvDitherColor 13L
#define INDEX_DrvStrokePath 14L
#define INDEX_DrvFillPath 15L
#define INDEX_DrvStrokeAndFillPath 16L
#define INDEX_DrvPaint 17L
#define INDEX_DrvBitBlt 18L
#define INDEX_DrvCopyBits 19L
#define INDEX_DrvStretchBlt 20L
#define INDEX_DrvSetPalette 22L
#define INDEX_DrvTextOut 23L
#define INDEX_DrvEscape 24L
#define INDEX_DrvDrawEscape 25L
#define INDEX_DrvSetPointerShape 29L
#define INDEX_DrvMovePointer 30L
#define INDEX_DrvLineTo 31L
#define INDEX_DrvSynchronize 38L
#define INDEX_DrvSaveScreenBits 40L
#define INDEX_DrvGetModes 41L
#define INDEX_DrvFree 42L
#define INDEX_DrvDestroyFont 43L
#define INDEX_DrvMovePanning 52L
#define INDEX_DrvSetPixelFormat 54L
#define INDEX_DrvDescribePixelFormat 55L
#define INDEX_DrvSwapBuffers 56L
#define INDEX_DrvGetDirectDrawInfo 59L
#define INDEX_DrvEnableDirectDraw 60L
#define INDEX_DrvDisableDirectDraw 61L
#define INDEX_DrvIcmSetDeviceGammaRamp 67L
#define INDEX_DrvGradientFill 68L
#define INDEX_DrvStretchBltROP 69L
#define INDEX_DrvPlgBlt 70L
#define INDEX_DrvAlphaBlend 71L
#define INDEX_DrvTransparentBlt 74L
#define INDEX_DrvDeriveSurface 85L
#define INDEX_DrvNotify 87L
#define INDEX_DrvSynchronizeSurface 88L
#define INDEX_DrvResetDevice 89L
// One past the highest index the engine looks up.
#define INDEX_LAST 90L

// Drawing calls a surface hooks (EngAssociateSurface, EngModifySurface).
#define HOOK_BITBLT 0x00000001
// A hook sends the call for that surface to the driver; without it the engine draws the operation
// itself. The function must also be in the driver's DRVFN table, as the bit alone supplies no
// address.
#define HOOK_STRETCHBLT 0x00000002
#define HOOK_PLGBLT 0x00000004
#define HOOK_TEXTOUT 0x00000008
#define HOOK_PAINT 0x00000010
#define HOOK_STROKEPATH 0x00000020
#define HOOK_FILLPATH 0x00000040
#define HOOK_STROKEANDFILLPATH 0x00000080
#define HOOK_LINETO 0x00000100
#define HOOK_COPYBITS 0x00000400
#define HOOK_MOVEPANNING 0x00000800
#define HOOK_SYNCHRONIZE 0x00001000
#define HOOK_STRETCHBLTROP 0x00002000
#define HOOK_SYNCHRONIZEACCESS 0x00004000
#define HOOK_TRANSPARENTBLT 0x00008000
#define HOOK_ALPHABLEND 0x00010000
#define HOOK_GRADIENTFILL 0x00020000
#define HOOK_FLAGS 0x0003FFFF

// DrvSetPointerShape.
#define SPS_ERROR 0
// Declining makes the engine draw the pointer itself. The values 0 to 4 are results, while
// SPS_CHANGE and those after it are bits of the fl argument, so the equal numbers 1, 2 and 4 mean
// different things in each.
#define SPS_DECLINE 1
#define SPS_ACCEPT_NOEXCLUDE 2
#define SPS_ACCEPT_EXCLUDE 3
#define SPS_ACCEPT_SYNCHRONOUS 4
#define SPS_CHANGE 0x00000001L
#define SPS_ASYNCCHANGE 0x00000002L
#define SPS_ANIMATESTART 0x00000004L
#define SPS_ANIMATEUPDATE 0x00000008L
#define SPS_ALPHA 0x00000010L
// Length lies in bits 8 to 11 and frequency in bits 12 to 19, so each needs a shift after the
// mask. An fl of 0x0003C400 gives a length of 4 and a frequency of 60.
#define SPS_LENGTHMASK 0x00000F00L
#define SPS_FREQMASK 0x000FF000L

// DrvDitherColor.
#define DM_DEFAULT 0x00000001
#define DM_MONOCHROME 0x00000002
#define DCR_SOLID 0
#define DCR_DRIVER 1
#define DCR_HALFTONE 2

// DrvIcmSetDeviceGammaRamp.
#define IGRF_RGB_256BYTES 0
#define IGRF_RGB_256WORDS 1

// DrvEscape: the query every driver answers.
#define QUERYESCSUPPORT 8

// DrvSetPalette.
#define PAL_UPDATE 0x0001

// The FN_ names are function types, not pointers, so a driver can declare an entry point with one
// and have the compiler check its definition. The engine calls this one first; the driver may
// write no more than cj bytes to pded and returns FALSE to refuse.
typedef BOOL APIENTRY FN_DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
typedef VOID APIENTRY FN_DrvDisableDriver(VOID);
// Creates the driver's per-device state and returns it, or 0 on failure. pdevcaps points to a
// GDIINFO despite its ULONG type; writes to it and to pdi must stay within cjCaps and cjDevInfo
// bytes.
typedef DHPDEV APIENTRY FN_DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                                        ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                                        LPWSTR pwszDeviceName, HANDLE hDriver);
typedef VOID APIENTRY FN_DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
typedef VOID APIENTRY FN_DrvDisablePDEV(DHPDEV dhpdev);
// Runs after DrvCompletePDEV and returns the surface that drawing goes to, or 0 on failure.
// Teardown goes the other way: DrvDisableSurface, then DrvDisablePDEV, then DrvDisableDriver.
typedef HSURF APIENTRY FN_DrvEnableSurface(DHPDEV dhpdev);
typedef VOID APIENTRY FN_DrvDisableSurface(DHPDEV dhpdev);
// FALSE makes the driver give up the display hardware; TRUE takes it back, and the driver must
// then set its mode again and treat cached hardware state as lost.
typedef BOOL APIENTRY FN_DrvAssertMode(DHPDEV dhpdev, BOOL bEnable);
typedef BOOL APIENTRY FN_DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
// Called with a null pdm to learn the byte count, then with a buffer of cjSize bytes to fill.
typedef ULONG APIENTRY FN_DrvGetModes(HANDLE hDriver, ULONG cjSize, DEVMODEW* pdm);
typedef HBITMAP APIENTRY FN_DrvCreateDeviceBitmap(DHPDEV dhpdev, SIZEL sizl, ULONG iFormat);
typedef VOID APIENTRY FN_DrvDeleteDeviceBitmap(DHSURF dhsurf);
// Reached through BRUSHOBJ_pvGetRbrush when a drawing call needs the brush. An iHatch below
// HS_DDI_MAX names a hatch; with RB_DITHERCOLOR set, the low 24 bits hold an RGB colour to dither
// instead, as in 0x800000FF.
typedef BOOL APIENTRY FN_DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                                         XLATEOBJ* pxlo, ULONG iHatch);
// The result tells how to read pul: DCR_SOLID leaves one colour index there, DCR_DRIVER a pattern
// of cxDither by cyDither entries, and DCR_HALFTONE leaves the pattern to the engine.
typedef ULONG APIENTRY FN_DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
typedef BOOL APIENTRY FN_DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                                       POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
typedef BOOL APIENTRY FN_DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                                     MIX mix, FLONG flOptions);
typedef BOOL APIENTRY FN_DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
// The low byte of rop4 applies where the mask bit is 1 and the next byte where it is 0: 0xAACC
// copies the source under set bits and leaves the target alone elsewhere. pptlSrc lines up with
// the top-left of prclTrg, so with a target at (10,10) and a source point of (5,5), pixel (12,13)
// comes from (7,8).
typedef BOOL APIENTRY FN_DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                   RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
                                   POINTL* pptlBrush, ROP4 rop4);
typedef BOOL APIENTRY FN_DrvCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                                     POINTL* pptlSrc);
typedef BOOL APIENTRY FN_DrvStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                       XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst,
                                       RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
typedef BOOL APIENTRY FN_DrvSetPalette(DHPDEV dhpdev, PALOBJ* ppalo, FLONG fl, ULONG iStart, ULONG cColors);
typedef BOOL APIENTRY FN_DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                    RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                    MIX mix);
typedef ULONG APIENTRY FN_DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
// When given, psoMask holds two masks, AND above XOR, so it is twice as tall as the pointer: 64
// rows for a 32-row shape. An x of -1 asks for the pointer to be hidden, as in DrvMovePointer.
typedef ULONG APIENTRY FN_DrvSetPointerShape(SURFOBJ* pso, SURFOBJ* psoMask, SURFOBJ* psoColor, XLATEOBJ* pxlo,
                                             LONG xHot, LONG yHot, LONG x, LONG y, RECTL* prcl, FLONG fl);
typedef VOID APIENTRY FN_DrvMovePointer(SURFOBJ* pso, LONG x, LONG y, RECTL* prcl);
typedef BOOL APIENTRY FN_DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                                   RECTL* prclBounds, MIX mix);
// Must return only when the accelerator has finished drawing, because the engine then touches the
// pixels directly.
typedef VOID APIENTRY FN_DrvSynchronize(DHPDEV dhpdev, RECTL* prcl);
typedef VOID APIENTRY FN_DrvDestroyFont(FONTOBJ* pfo);
typedef BOOL APIENTRY FN_DrvGetDirectDrawInfo(DHPDEV dhpdev, DD_HALINFO* pHalInfo, DWORD* pdwNumHeaps,
                                              VIDEOMEMORY* pvmList, DWORD* pdwNumFourCCCodes, DWORD* pdwFourCC);
typedef BOOL APIENTRY FN_DrvEnableDirectDraw(DHPDEV dhpdev, DD_CALLBACKS* pCallBacks,
                                             DD_SURFACECALLBACKS* pSurfaceCallBacks,
                                             DD_PALETTECALLBACKS* pPaletteCallBacks);
typedef VOID APIENTRY FN_DrvDisableDirectDraw(DHPDEV dhpdev);
// lpRamp holds red, green and blue tables in that order; with IGRF_RGB_256WORDS that is 3 * 256 *
// 2 = 1536 bytes.
typedef BOOL APIENTRY FN_DrvIcmSetDeviceGammaRamp(DHPDEV dhpdev, ULONG iFormat, LPVOID lpRamp);
// nMesh counts mesh records, not bytes; ulMode decides whether they are GRADIENT_RECT or
// GRADIENT_TRIANGLE.
typedef BOOL APIENTRY FN_DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                                         ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                                         POINTL* pptlDitherOrg, ULONG ulMode);
typedef BOOL APIENTRY FN_DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                       RECTL* prclDest, RECTL* prclSrc, BLENDOBJ* pBlendObj);
typedef BOOL APIENTRY FN_DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                           RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);
typedef HBITMAP APIENTRY FN_DrvDeriveSurface(DD_DIRECTDRAW_GLOBAL* pDirectDraw, DD_SURFACE_LOCAL* pSurface);
// iPixelFormat counts from 1, and the result is the number of formats, or 0 on failure. A null
// ppfd asks just for that number.
typedef LONG APIENTRY FN_DrvDescribePixelFormat(DHPDEV dhpdev, LONG iPixelFormat, ULONG cjpfd,
                                                PIXELFORMATDESCRIPTOR* ppfd);
typedef BOOL APIENTRY FN_DrvSetPixelFormat(SURFOBJ* pso, LONG iPixelFormat, HWND hwnd);
typedef BOOL APIENTRY FN_DrvSwapBuffers(SURFOBJ* pso, WNDOBJ* pwo);

// Builds a pointer type from a function type: GDI_DRV_ENTRY(DrvBitBlt) gives typedef FN_DrvBitBlt*
// PFN_DrvBitBlt. A new FN_ type needs a line in the list below to get its PFN_ name.
#define GDI_DRV_ENTRY(name) typedef FN_##name* PFN_##name;
GDI_DRV_ENTRY(DrvEnableDriver)
GDI_DRV_ENTRY(DrvDisableDriver)
GDI_DRV_ENTRY(DrvEnablePDEV)
GDI_DRV_ENTRY(DrvCompletePDEV)
GDI_DRV_ENTRY(DrvDisablePDEV)
GDI_DRV_ENTRY(DrvEnableSurface)
GDI_DRV_ENTRY(DrvDisableSurface)
GDI_DRV_ENTRY(DrvAssertMode)
GDI_DRV_ENTRY(DrvResetPDEV)
GDI_DRV_ENTRY(DrvGetModes)
GDI_DRV_ENTRY(DrvCreateDeviceBitmap)
GDI_DRV_ENTRY(DrvDeleteDeviceBitmap)
GDI_DRV_ENTRY(DrvRealizeBrush)
GDI_DRV_ENTRY(DrvDitherColor)
GDI_DRV_ENTRY(DrvStrokePath)
GDI_DRV_ENTRY(DrvFillPath)
GDI_DRV_ENTRY(DrvPaint)
GDI_DRV_ENTRY(DrvBitBlt)
GDI_DRV_ENTRY(DrvCopyBits)
GDI_DRV_ENTRY(DrvStretchBlt)
GDI_DRV_ENTRY(DrvSetPalette)
GDI_DRV_ENTRY(DrvTextOut)
GDI_DRV_ENTRY(DrvEscape)
GDI_DRV_ENTRY(DrvSetPointerShape)
GDI_DRV_ENTRY(DrvMovePointer)
GDI_DRV_ENTRY(DrvLineTo)
GDI_DRV_ENTRY(DrvSynchronize)
GDI_DRV_ENTRY(DrvDestroyFont)
GDI_DRV_ENTRY(DrvGetDirectDrawInfo)
GDI_DRV_ENTRY(DrvEnableDirectDraw)
GDI_DRV_ENTRY(DrvDisableDirectDraw)
GDI_DRV_ENTRY(DrvIcmSetDeviceGammaRamp)
GDI_DRV_ENTRY(DrvGradientFill)
GDI_DRV_ENTRY(DrvAlphaBlend)
GDI_DRV_ENTRY(DrvTransparentBlt)
GDI_DRV_ENTRY(DrvDeriveSurface)
GDI_DRV_ENTRY(DrvDescribePixelFormat)
GDI_DRV_ENTRY(DrvSetPixelFormat)
GDI_DRV_ENTRY(DrvSwapBuffers)
#undef GDI_DRV_ENTRY

// The one entry point every display driver exports; the others are reached through its table, so a
// driver defines them with the FN_ signatures above.
DRVEXPORT FN_DrvEnableDriver DrvEnableDriver;
