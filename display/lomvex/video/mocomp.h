// Motion compensation: the decoder engine's state shared by the callbacks of both decoding
// protocols, the pool of bitstream slots the engine fetches pictures from (each slot an AGP buffer
// from the miniport), and the engine's control.
#pragma once

#include "dx/dxva.h"
#include "lomvex/ddraw/dd.h"

#define MOCOMP_SLOTS 8
#define MOCOMP_PRIVATE_SLOTS 4
#define MOCOMP_NO_SLOT 0xFF
#define MOCOMP_MAX_SURFACES 5
#define DXVA_BUFFER_TYPES 16

typedef struct _BITSTREAMSLOT {
    ULONG ulEngineAddress;  // for an AGP slot its physical address
    ULONG ulLinearAddress;
} BITSTREAMSLOT;

typedef struct _BITSTREAMPOOL {
    BITSTREAMSLOT aBitstreamSlot[MOCOMP_SLOTS];
    VIDEO_AGP_BUFFER* apAgpBuffer[MOCOMP_SLOTS];
    ULONG cAgpBuffers;   // 0, or 4 to 8
    ULONG iCurrentSlot;  // the picture being built; MOCOMP_NO_SLOT: none
    ULONG cbSlot;        // bytes a slot, sized before the pool is filled
} BITSTREAMPOOL;

// What the engine still does with one uncompressed surface.
typedef struct _SURFACESTATE {
    UCHAR jBusyTop, jBusyBottom, jBusy;
    UCHAR jCounterTop, jCounterBottom, jCounterFrame;  // picture counters by structure
    UCHAR ajType[3];
    ULONG bFrame;  // the last picture was a frame
    ULONG bShown;  // the overlay displays it
} SURFACESTATE;
static_assert(sizeof(SURFACESTATE) == 20);

#define DECODER_K31 13
#define DECODER_INTEGRATED 14
#define MOCAPS_BITSTREAM 0x02
#define MOCAPS_SUBPICTURE 0x20

// Cleared every time the motion-compensation callbacks are handed out.
typedef struct _MOCOMPSTATE {
    BITSTREAMPOOL pool;
    ULONG bMoCompActive;
    ULONG ulDecoderKind;
    FLONG flMoCompCaps;
    ULONG cSurfaces;
    ULONG bFrontEndBlend;
    ULONG bVldMode;
    ULONG ulMoCompMode;
    ULONG cxDecode, cyDecode;
    ULONG cbLuma;
    ULONG aulLuma[MOCOMP_MAX_SURFACES], aulChroma1[MOCOMP_MAX_SURFACES], aulChroma2[MOCOMP_MAX_SURFACES];
    ULONG bSurfacesLoaded;
    SURFACESTATE aSurfaceState[MOCOMP_MAX_SURFACES];
    LONGLONG liPerfFrequency;
    ULONG bDxvaActive;
    ULONG ulLastPicture;
    ULONG cQueuedSlots;
    ULONG bRestoreWindow;
    DDPIXELFORMAT ddpfDisplay;  // the display format of the DirectX VA buffers
    ULONG ulPictureSize;        // DirectX VA: width << 16 | height
    ULONG ulLumaPitch;
    USHORT wRestrictedMode;
    ULONG cbBitstreamSurface;  // private protocol
    ULONG cySubPicture, cbSubPicture, cbSubPlane, ulSubPictureGeometry;
    UCHAR jFifoThreshold, jSubPictureFifo;
    // Slots waiting to be submitted; the first is the pool's current slot.
    ULONG aQueuedSlot[2];
    ULONG iDisplaySurface;
    // DirectX VA picture being converted into the current slot.
    ULONG ulWriteOffset;
    USHORT cMacroblocks, cSlices;
    ULONG bPictureOpen;
    UCHAR jPictureCounter;
    UCHAR jPicType, jPicStructure, jSecondField, jDecoded, jForward, jBackward, jMV_RPS;
    USHORT wMBSize;  // macroblock width << 8 | height
    ULONG ulMBDims;  // width in macroblocks << 16 | height in macroblocks
    const BYTE* pjMBControl;  // the macroblock buffer waiting for its residual
    ULONG cjMBControl, ulFirstMB;
    const BYTE* pjSliceControl;
    ULONG cjSliceControl;
    // The private protocol's bitstream surface, its slots (apart from the DirectX VA pool, whose
    // slots are sized otherwise) and the sub-picture layer.
    FLATPTR fpBitstreamSurface;
    BITSTREAMSLOT aPrivateSlot[MOCOMP_PRIVATE_SLOTS];
    ULONG afpSubPicture[2];
    ULONG iSubPicture;
    ULONG bSubPictureReady, bSubPictureShown;
    ULONG bDecoderDisplay;
    // Decoded pictures on the overlay.
    ULONG bShowingPictures;
    ULONG bDecodedOnOverlay2;
    ULONG bSourceOffset;
    UCHAR jFlipAddrMode;
    RECTL grcDecodedSrc, grcDecodedDst;
    ULONG iLastDisplayed;
    ULONG iFlippedAway;
    // DirectX VA's sub-picture: the graphic the application loaded and the front-end blend's blits.
    ULONG bNewGraphic;
    ULONG ulGraphicStride;
    ULONG fpGraphic;
    struct _BLENDBLITS* pBlendBlits;
} MOCOMPSTATE;

extern MOCOMPSTATE gMoComp;
extern BITSTREAMPOOL& gBitstreamPool;
extern ULONG gbDecoderPowered;
extern DDMCCOMPBUFFERINFO gaDxvaBuffInfo[DXVA_BUFFER_TYPES];

// ---- the slot pool (video/slots.cpp)
BOOL bAllocAGPBuffer(PDEV* ppdev, ULONG cPages, VIDEO_AGP_BUFFER** ppBuffer);
BOOL bFreeAGPBuffer(PDEV* ppdev, VIDEO_AGP_BUFFER** ppBuffer);
BOOL bAllocBitstreamSlots(PDEV* ppdev);
HRESULT hrPickBitstreamSlot(PDEV* ppdev);
VOID vFreeBitstreamSlots(PDEV* ppdev);

// ---- the engine (video/decoder.cpp, video/decodedisplay.cpp)
BOOL bDecoderIdle(PDEV* ppdev);
VOID vWaitDecoderIdle(PDEV* ppdev);
VOID vDecoderPower(PDEV* ppdev, BOOL bOn);
VOID vStartDecoder(PDEV* ppdev, ULONG cx, ULONG cy, ULONG ulMode);
VOID vStopDecoder(PDEV* ppdev);
VOID vSetupDecodeDisplay(PDEV* ppdev);
VOID vLoadSurfaceAddresses(PDEV* ppdev, PDD_SURFACE_LOCAL lpSurface);
VOID vLoadSurfaceAddress(PDEV* ppdev, PDD_SURFACE_LOCAL lpSurface, ULONG i);
// Frees the surfaces whose pictures the engine has finished.
VOID vTrackSurfaces(PDEV* ppdev);
HRESULT hrSurfaceStatus(PDEV* ppdev, ULONG i);
// Marks the destination of a picture header busy until the engine reports it finished.
VOID vTrackHeader(const BYTE* pjHeader);
// Hands the queued slots of `aSlot` (cSlots entries) to the engine in order.
VOID vSubmitQueuedSlots(PDEV* ppdev, const BITSTREAMSLOT* aSlot, ULONG cSlots);
// (w / 2 + 15) rounded down to 16: the chroma width the geometry register and the luma pitch use.
inline ULONG ulDecodeChromaWidth(ULONG cx) { return (cx / 2 + 15) & ~15u; }

// ---- buffer sizes and tables (video/buffinfo.cpp)
VOID vSizeMoCompBuffers(ULONG ulMode, ULONG cx, ULONG cy);
VOID vChooseDisplayFormat(ULONG cBitsPerPel, BOOL* pbKnown);
VOID vBuildDxvaBufferTable();
VOID vPrivateBufferInfo(DDMCCOMPBUFFERINFO aInfo[2]);

// ---- the private protocol and the sub-picture layer (video/private.cpp, video/subpicture.cpp)
HRESULT hrRenderPrivate(PDEV* ppdev, DD_RENDERMOCOMPDATA* lpData);
HRESULT hrLockBitstreamSlot(PDEV* ppdev, PDD_LOCKDATA lpData);
VOID vRestoreBitstreamSurface(PDD_SURFACE_LOCAL lpSurface);
HRESULT hrSetupSubPicture(PDEV* ppdev, const DD_RENDERMOCOMPDATA* lpData);
// From the first 16 entries of four bytes (Y in byte 1, Cb in byte 2, Cr in byte 3).
VOID vLoadSubPicturePalette(PDEV* ppdev, const BYTE* pjEntries);
// The 15-bit colour the palette registers take for one entry.
USHORT usSubPictureColor(UCHAR y, UCHAR cb, UCHAR cr);
VOID vLoadSubPictureAddress(PDEV* ppdev, ULONG i);
VOID vShowSubPicture(PDEV* ppdev, BOOL bShow);
BOOL bScaleSubPicture(PDEV* ppdev, ULONG ow, ULONG oh, ULONG pw, ULONG ph, ULONG stride);
VOID vResetSubPicture(PDEV* ppdev);
VOID vSetSourceOffset(PDEV* ppdev, ULONG x, ULONG y);

// ---- decoded pictures on the overlay (video/decodedoverlay.cpp)
HRESULT hrUpdateDecodedOverlay(PDEV* ppdev, PDD_UPDATEOVERLAYDATA lpData);
HRESULT hrFlipDecoded(PDEV* ppdev, PDD_FLIPDATA lpData);
// The display interlock for a new picture header: keeps the engine off the shown buffer.
VOID vInterlockDisplay(PDEV* ppdev, BYTE* pjHeader);

// ---- the callbacks (video/callbacks.cpp)
VOID vHandOutMoComp(PDEV* ppdev, DD_GETDRIVERINFODATA* lpData);

// ---- DirectX VA (video/dxva.cpp, video/dxvaconvert.cpp, video/dxvablend.cpp)
// One buffer of a render call, inside what the driver asked the runtime to allocate for its type.
struct DXVABUF {
    DWORD dwType;
    DWORD dwFirstMB;
    const BYTE* pj;
    ULONG cj;
    DWORD dwStride;
    const DDMCBUFFERINFO* pInfo;
};
// An accepted lock of the alpha-blend combination: the sub-picture state cleared, the blits made.
VOID vStartAlphaCombine(PDEV* ppdev);
VOID vFreeBlendBlits();
HRESULT hrLoadAlphaData(PDEV* ppdev, const DXVABUF& b);
HRESULT hrCombineAlpha(PDEV* ppdev, const DXVABUF& b);
HRESULT hrRenderDxva(PDEV* ppdev, DD_RENDERMOCOMPDATA* lpData);
VOID vEndDxvaPicture(PDEV* ppdev, const DD_ENDMOCOMPFRAMEDATA* lpData);
// The current slot's bytes; NULL without one.
BYTE* pjCurrentSlot();
// Appends to the current slot; FALSE (nothing written) when it would not fit.
BOOL bSlotWrite(const void* pv, ULONG cj);
BOOL bWritePictureHeader(DXVA_PictureParameters* pParams);
// The macroblock records and residual blocks of one macroblock buffer.
HRESULT hrConvertMacroblocks(const BYTE* pjMB, ULONG cjMB, const BYTE* pjResid, ULONG cjResid);
