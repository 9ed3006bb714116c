// The motion-compensation device for DirectX VA decoders: the per-decoder record, the callbacks
// DirectDraw calls, and the macroblock renderer that turns a picture's buffers into the family's
// macroblock command stream in queue-server lists behind the device's register header.
#pragma once

#include "dx/ddvideo.h"
#include "dx/dxva.h"
#include "gastrel/video/vl.h"
#include "sharedcore/mocomp.h"

#define MC_DEVICE_BYTES 37984
#define MC_WORK_BYTES 294464
#define MC_MASK_DWORDS 9200
#define MC_LIST_BYTES 0x100000
#define MC_HEADER_DWORDS 54
#define MC_SPARE_DWORDS 478
#define MC_MAX_MACROBLOCKS 8160  // 1920 x 1088

// Device states
#define MC_CREATED 1
#define MC_FRAME_BEGUN 2

typedef struct _MCDEVICE {
    ULONG cjSize;
    ULONG ulState;
    DXVA_ConnectMode connect;  // guidConnect, wRestrictedMode
    LONG iMaxPicture;
    MOCOMPPICTURE aPlanes[MOCOMP_PICTURES];
    DD_SURFACE_LOCAL* apSurfaces[MOCOMP_PICTURES];
    PDD_DIRECTDRAW_GLOBAL pDDGlobal;
    QSINTERFACE qsi;
    QSCAPS qsCaps;
    QSCLIENT* hClient;
    QSALLOCLIST qsRequest;
    ULONG hList;
    ULONG* pvList;  // the driver's view of the open list
    ULONG cjList;
    ULONG bListOpen;
    ULONG cHeader, cWritten;
    ULONG ulWidth, ulHeight, ulPitchY, ulPitchC;
    ULONG* pWriteBase;
    ULONG cCapacity;
    ULONG aulPlaneWords[6];  // luma, U, V destinations: first field, second field each
    // The current picture's buffers: a checked copy of the parameters, bounded views of the rest.
    DXVA_PictureParameters picParams;
    DXVA_BufferDescription bufferDesc;
    const BYTE* pMBControl;
    ULONG cjMBControl;
    const BYTE* pResidual;
    ULONG cjResidual;
    ULONG flSeen;  // bit 0 picture parameters, 1 macroblock control, 2 residual
    PDEV* ppdev;
    BYTE* pjRegisters;
    ULONG ulFrameBuffer;
    HSLVIDMEM work;  // pjWorkBlock, hWorkBlock
    BYTE* apWork[6];
    ULONG aulMask[MC_MASK_DWORDS];
    BYTE ajCleared[2];
    ULONG bVideoMemory;
    ULONG ulChipNibble;
    ULONG ulDumpToFile, ulDumpRange;
    ULONG bStarted;
    ULONGLONG aullStamps[MOCOMP_PICTURES];  // the last list submitted for each picture
} MCDEVICE;
static_assert(sizeof(MCDEVICE) <= MC_DEVICE_BYTES);

// ---- handing out the callbacks (when "DXVA" is set) and the questions asked before creation
BOOL bVLGetMotionCompCallbacks(DD_GETDRIVERINFODATA* lpData);
ULONG ulVLRegistryDword(PDEV* ppdev, const WCHAR* pwszName, ULONG ulDefault);
BOOL bMCIsSupportedMode(const GUID* pGuid);
// Bytes of the compressed buffer of one type for a picture of this size (0: none offered).
ULONG cjMCBuffer(ULONG iType, DWORD dwWidth, DWORD dwHeight);
DWORD APIENTRY GetMoCompGuids(DD_GETMOCOMPGUIDSDATA* lpData);
DWORD APIENTRY GetMoCompFormats(DD_GETMOCOMPFORMATSDATA* lpData);
DWORD APIENTRY GetMoCompBuffInfo(DD_GETMOCOMPCOMPBUFFDATA* lpData);
DWORD APIENTRY GetInternalMoCompInfo(DD_GETINTERNALMOCOMPDATA* lpData);

// ---- the device's life
DWORD APIENTRY CreateMoComp(DD_CREATEMOCOMPDATA* lpData);
DWORD APIENTRY BeginMoCompFrame(DD_BEGINMOCOMPFRAMEDATA* lpData);
DWORD APIENTRY EndMoCompFrame(DD_ENDMOCOMPFRAMEDATA* lpData);
DWORD APIENTRY RenderMoComp(DD_RENDERMOCOMPDATA* lpData);
DWORD APIENTRY QueryMoCompStatus(DD_QUERYMOCOMPSTATUSDATA* lpData);
DWORD APIENTRY DestroyMoComp(DD_DESTROYMOCOMPDATA* lpData);
// The record of a motion-compensation object, or NULL when it is missing or not ours.
MCDEVICE* pmcOf(DD_MOTIONCOMP_LOCAL* lpMoComp);

// ---- the command lists and the renderer
ULONG ulMCOpenCommandList(MCDEVICE* pmc, ULONG** ppWrite, ULONG* pcCapacity);
VOID vMCSubmitList(MCDEVICE* pmc);
VOID vMCFreeList(MCDEVICE* pmc);
// FALSE when a list could not be had for the rest of the buffer.
BOOL bMCRenderMacroblocks(MCDEVICE* pmc);
