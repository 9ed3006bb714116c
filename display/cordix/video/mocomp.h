// The video library's motion compensation for DirectX VA decoders: the per-decoder record, the
// callbacks DirectDraw calls, and the command stream a picture becomes.
#pragma once

#include "cordix/ddraw/ddraw.h"
#include "cordix/ddraw/hsl.h"
#include "cordix/video/subpic.h"
#include "sharedcore/sleep.h"
#include "dx/dxva.h"
#include "sharedcore/mocomp.h"

#define MOCOMP_SIZE 37984
#define MOCOMP_LIST_BYTES 0x100000
#define MOCOMP_PREAMBLE_WORDS 54
#define MOCOMP_REFSETUP_WORDS 44
#define MOCOMP_SPARE_WORDS 478
#define MOCOMP_MAX_MACROBLOCKS 1500

// Decoder states
#define MOCOMP_CREATED 1
#define MOCOMP_FRAME_BEGUN 2
#define MOCOMP_FRAME_ENDED 3

typedef struct _MOCOMPREADBACK {
    ULONG bPending;
    BYTE* pjOutput;
    ULONG cjOutput;
    ULONG cMacroblocks;
    WORD* pwAddresses;
} MOCOMPREADBACK;

extern ULONG gflMoCompLocks;  // configurations locked: bit 0 picture decode, 1 alpha load, 2 alpha combination
extern BYTE gajPixelReverse[256];

typedef struct _MOCOMPCONTEXT {
    ULONG ulSize;
    ULONG ulState;
    DXVA_ConnectMode connect;
    LONG iHighest;
    MOCOMPPICTURE aPictures[MOCOMP_PICTURES];
    DD_SURFACE_LOCAL* apSurfaces[MOCOMP_PICTURES];
    PDD_DIRECTDRAW_LOCAL lpDD;
    ULONG aulDest[6];  // luma first, second, Cb first, second, Cr first, second
    QSINTERFACE qsi;
    QSCAPS qsCaps;
    QS_HCLIENT hClient;
    QSALLOCLIST list;
    ULONGLONG aliStamps[MOCOMP_PICTURES];
    QS_HLIST hList;
    ULONG* pulList;
    ULONG cjList;
    ULONG bListHeld;
    ULONG abPending[MOCOMP_PICTURES];
    ULONG cdwPreamble, cdwUsed;
    ULONG cx, cy, lPitch, lChromaPitch;
    ULONG* pulWrite;
    ULONG cdwFree;
    // The current picture's buffers, as copies or as bounded views of the caller's memory.
    DXVA_PictureParameters params;
    const BYTE* pjMacroblocks;
    ULONG cjMacroblocks;
    const BYTE* pjResidual;
    ULONG cjResidual;
    DXVA_BufferDescription descMacroblocks;
    ULONG flSeen;  // bit 0 picture decode, 1 macroblock control, 2 residual
    ULONG cPictures;
    MOCOMPREADBACK aReadBack[MOCOMP_PICTURES];
    PDEV* ppdev;
    ULONG ulSubpicReady;
    ULONG ulChipRevision;
    ULONG ulSubpicVariant;
    ULONG ulWindowBase;
    ULONG ulWindowOffset;
    ULONG ulSubpicProgrammed;
    BYTE* pjRegisters;            // from the private control interface's access ranges
    ULONG_PTR pjVideoMemoryStart;  // the virtual start of local video memory
    // ---- sub-pictures (DXVA_ModeMPEG2_D)
    ULONG aulPalette[16];
    DXVA_Highlight highlight;
    ULONG bPalettePending, bBitmapPending, bControlPending, bHighlightPending, bTablePending, bCopyOwned;
    BYTE* pjControl;  // the control commands of the last DCCMD buffer
    ULONG cjControl;
    HSLVIDMEM subpicMemory;
    BYTE* apjBitmap[2];  // processor's view of the two bitmaps and the two colour tables
    BYTE* apjTable[2];
    ULONG aulBitmap[2], aulTable[2];  // the chip's
    ULONG iCurrentBitmap, iCurrentTable;
    BYTE iBitmap, iTable;  // the buffers the next bitmap and table go into
    ULONG cxBitmap, cyBitmap;
    ULONG bBlendingOn;
    BYTE ajStagingTable[SUBPIC_TABLE_BYTES];
} MOCOMPCONTEXT;
static_assert(sizeof(MOCOMPCONTEXT) <= MOCOMP_SIZE);

// ---- callbacks and the driver-information hook
BOOL bDdMoCompGetDriverInfo(DD_GETDRIVERINFODATA* lpData);
DWORD APIENTRY DdGetMoCompGuids(DD_GETMOCOMPGUIDSDATA* lpData);
DWORD APIENTRY DdGetMoCompFormats(DD_GETMOCOMPFORMATSDATA* lpData);
DWORD APIENTRY DdCreateMoComp(DD_CREATEMOCOMPDATA* lpData);
DWORD APIENTRY DdGetMoCompBuffInfo(DD_GETMOCOMPCOMPBUFFDATA* lpData);
DWORD APIENTRY DdGetInternalMoCompInfo(DD_GETINTERNALMOCOMPDATA* lpData);
DWORD APIENTRY DdBeginMoCompFrame(DD_BEGINMOCOMPFRAMEDATA* lpData);
DWORD APIENTRY DdEndMoCompFrame(DD_ENDMOCOMPFRAMEDATA* lpData);
DWORD APIENTRY DdRenderMoComp(DD_RENDERMOCOMPDATA* lpData);
DWORD APIENTRY DdQueryMoCompStatus(DD_QUERYMOCOMPSTATUSDATA* lpData);
DWORD APIENTRY DdDestroyMoComp(DD_DESTROYMOCOMPDATA* lpData);

BOOL bIsMoCompGuid(const GUID* pGuid);
ULONG uQueryVideoSetting(PDEV* ppdev, const WCHAR* pwszName, ULONG ulDefault);
// The record a motion-compensation object carries, or NULL when it is missing or not ours.
MOCOMPCONTEXT* pmcOf(DD_MOTIONCOMP_LOCAL* lpMoComp);
// The record of a callback's object; without one the request is refused with E_INVALIDARG.
template <typename T>
MOCOMPCONTEXT* pmcOrRefuse(T* lpData) {
    MOCOMPCONTEXT* pmc = pmcOf(lpData->lpMoComp);
    if (!pmc) lpData->ddRVal = E_INVALIDARG;
    return pmc;
}
// Macroblocks accounted for a picture of this size.
ULONG cMoCompMacroblocks(DWORD dwWidth, DWORD dwHeight);
// Bytes of the compressed buffer of one type for a picture of this size (0: none offered).
ULONG cjMoCompBuffer(ULONG iType, DWORD dwWidth, DWORD dwHeight);
DWORD dwMoCompConfigure(MOCOMPCONTEXT* pmc, DD_RENDERMOCOMPDATA* lpData);

// ---- sleeping and the command list
// A list for the context (the held one, or a new one from the queue server, tried every 1 ms until
// the virtual clock has run kMoCompListWaitMs); FALSE when none came.
BOOL bGetMoCompList(MOCOMPCONTEXT* pmc);
// A list of at least cjMin bytes for the client (a shorter one is given back), asked for every 1 ms
// until the virtual clock has run MOCOMP_LIST_WAIT_MS; FALSE when none came.
BOOL bAllocClientList(const QSINTERFACE& qsi, QS_HCLIENT hClient, ULONG cjBytes, ULONG flags, ULONG cjMin, QSALLOCLIST* pl);
VOID vSubmitMoCompList(MOCOMPCONTEXT* pmc);
VOID vReleaseMoCompList(MOCOMPCONTEXT* pmc);
// Whether the work last submitted for picture i has retired; the wait gives up like the list wait.
BOOL bMoCompPictureDone(MOCOMPCONTEXT* pmc, ULONG i);
BOOL bWaitMoCompPicture(MOCOMPCONTEXT* pmc, ULONG i);
#define MOCOMP_LIST_WAIT_MS 1000

// ---- the command stream
ULONG uBuildMoCompPreamble(ULONG* pul, ULONG ulPitch, ULONG ulWindowBase);
// The whole picture into held lists; FALSE when a list could not be had.
BOOL bBuildMoCompStream(MOCOMPCONTEXT* pmc);

// ---- sub-pictures
#define MOCOMP_SUBPIC_BYTES 294464
BOOL bCreateMoCompSubpicture(MOCOMPCONTEXT* pmc);
VOID vDestroyMoCompSubpicture(MOCOMPCONTEXT* pmc);
// A sub-picture buffer (palette, DPXD bitmap, highlight, DCCMD or blend combination) of cj bytes;
// FALSE when the decoder has no sub-picture memory or the buffer is not of these types.
BOOL bMoCompSubpictureBuffer(MOCOMPCONTEXT* pmc, const DXVA_BufferDescription& desc, const BYTE* pj, ULONG cj);
VOID vApplyMoCompSubpicture(MOCOMPCONTEXT* pmc);

// ---- read-back: recorded from the read-back buffer and copied into the render call's output
// before that call returns (the output is the caller's only for the call)
VOID vBuildMoCompReadBack(MOCOMPCONTEXT* pmc, const BYTE* pjAddresses, ULONG cjAddresses, ULONG cMacroblocks,
                          BYTE* pjOutput, ULONG cjOutput);
VOID vCopyMoCompReadBack(MOCOMPCONTEXT* pmc, ULONG i);
VOID vFinishMoCompReadBack(MOCOMPCONTEXT* pmc);
VOID vFreeMoCompReadBack(MOCOMPREADBACK* prb);
