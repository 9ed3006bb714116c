// Motion compensation on jorvak: the decoder's work surfaces and the tables they fill, which every
// device of the adapter shares (one decoder object at a time).
#pragma once

#include <cstddef>

#include "jorvak/ddraw/ddraw.h"
#include "sharedcore/decsurf.h"

#define MC_REFERENCE_FRAMES 3
#define MC_SYSTEM_BUFFERS 2
#define MC_COMPANION_BYTES 96
#define MC_MAX_OUTPUTS 5

// A heap node the decoder holds, with its record and processor address.
struct MCNODE {
    HEAPNODE* poh;
    SURFPRIV* pRecord;
    ULONG ulCpu, ulCpuAligned;
};

struct MOCOMPTABLES {
    BOOL bObject;                           // a decoder object exists
    MCNODE aFrame[DECSURF_PICTURES];        // "MCQ7" frames when the non-local buffer cannot serve
    ULONG aulFrameCpu[DECSURF_PICTURES][4];  // the residual-buffer sets, as the decoder reaches them
    ULONG aulFrameDev[DECSURF_PICTURES][4];  // and as the chip does
    ULONG aulFrameEnd[DECSURF_PICTURES];     // processor address past what each frame may hold
    BOOL bFrames;                            // the rows above name live frames
    MCNODE aRef[MC_REFERENCE_FRAMES];       // "MCUN" reference frames
    // The "MCSP" set: working area, four subpicture tables, the palette area, the wide nodes.
    MCNODE spWork, aspTable[4], spSmall, aspWide[2];
    PVOID pvSpWork;
    ULONG ulWorkCpu, ulWorkDev;
    ULONG aulSubpicCpu[4], aulSubpicDev[4], aulPaletteCpu[4], aulPaletteDev[4], aulWideCpu[2], aulWideDev[2];
    ULONG ulSpWord, ulSpMask;
    BOOL bSpSet;
    PVOID apvSystem[MC_SYSTEM_BUFFERS];
    ULONG* pulRecordBlock;  // the 228-byte record, kept for the next decoder once made
    ULONG* pulCompanion;
    ULONG cNodes, cMcb2;
    LONG lMcspPitch;
    ULONG ulWidthUnits, ulWidthWord;
};
extern MOCOMPTABLES gMoComp;

// The decoder's surfaces are its FourCCs, and "YUY2" output made while motion compensation runs.
BOOL bIsMoCompFourCC(DWORD dwFourCC);
BOOL bIsMoCompSurface(const DD_SURFACE_GLOBAL* pGbl);
// Room for the decoder beside the primary: what CanCreateSurface and CreateSurface test.
BOOL bMoCompFitsMode(PDEV* ppdev);
DWORD hrCreateMoCompSurface(PDD_CREATESURFACEDATA pd, PDEV* ppdev);
BOOL bDestroyMoCompSurface(PDD_DESTROYSURFACEDATA pd, PDEV* ppdev);
VOID vFreeUncompressedFrames(PDEV* ppdev);
// Gives back the record and its companion once no decoder surface is left.
VOID vMoCompDisable(PDEV* ppdev);

// ---- the decoder's callbacks and the command lists they build

#define MC_MODE_PRIVATE 1
#define MC_MODE_DXVA 2
#define MC_LIST_SETS 4
#define MC_HISTORY 23
#define MC_LOG_WORDS 200
#define MC_RECORD_DWORDS 200   // a private-mode macroblock record and its residuals
#define MC_PICTURE_DONE 2      // MOCOMPREC flags: the picture's lists are closed
#define MC_CROP 1
#define MC_LIST_BYTES 0x80000  // each command list: half of a system buffer

// The decoder's state record: handed whole to a private-mode decoder; the list and residual
// addresses in it are the driver's own.
struct MOCOMPREC {
    ULONG cjSize, ulVersion;
    ULONG iSet;                       // the set the next picture opens: 0 or 2
    ULONG aulList[MC_LIST_SETS];      // command lists: count, header, entries, -1
    ULONG aulFill[MC_LIST_SETS];      // words in each list
    ULONG ulResidualData;             // where function 5 says the residuals are
    ULONG ulDestination;
    ULONG cjRow;
    ULONG iDecoded, ulPicType, ulPicStructure;
    ULONG ulSpFlags;
    ULONG aulResidual[MC_LIST_SETS];  // the current buffer set, as the processor reaches it
    ULONG aulResidualFill[2];         // bytes in the residual buffers of the set and the next
    ULONG aulAnchor[3];               // destination, forward and backward frame addresses
    ULONG ulSpData, ulSpStride, ulSpSize, ulSpSrcTopLeft;
    ULONG ulSizeMb;                   // width in macroblocks | height << 16
    ULONG flFlags;                    // MC_CROP, MC_PICTURE_DONE
    ULONG ulSpSrcBottomRight;
    ULONG ulZero;
    ULONG ulSpDstPos;
    ULONG ulCrop;
    ULONG aulSpare[2];
    ULONG ulSpDstSize;
    ULONG aulPalette[16];
    ULONG ulUnused;
};
static_assert(sizeof(MOCOMPREC) == DECSURF_STATE_WORDS * 4, "the 228-byte record");
static_assert(offsetof(MOCOMPREC, aulList) == 12 && offsetof(MOCOMPREC, cjRow) == 52 && offsetof(MOCOMPREC, aulResidual) == 72 &&
                  offsetof(MOCOMPREC, ulSizeMb) == 124 && offsetof(MOCOMPREC, ulCrop) == 144 && offsetof(MOCOMPREC, aulSpare) == 148,
              "the words the surfaces' first filling writes");

// A macroblock as the lists take it.
struct MCMACROBLOCK {
    ULONG ulCommand, x, y;
    ULONG aulVector[4];  // horizontal | vertical << 16
    ULONG ulResidual;    // processor address of its blocks
};

struct MCDEST {
    ULONG fpVidMem;
    DD_SURFACE_LOCAL* pLcl;
    BOOL bDone;
};

struct MOCOMPSTATE {
    ULONG cRefused;
    MCDEST aDest[MC_MAX_OUTPUTS];
    ULONG aulOrder[MC_MAX_OUTPUTS][2];
    MCNODE aOutput[3];  // private mode's output frames
    ULONG cxOutput, cyOutput, ulOutputUnits, ulOutputWord, iOutput, iOutputShown;
    ULONG iBufferSet;
    ULONG aulParams[11];
    ULONG aulHistory[MC_HISTORY][11];
    ULONG aulLog[MC_LOG_WORDS];
    ULONG cLog;
    BOOL bSignedIntra;
    LONG iSubpic;
    ULONG iPalette;
    ULONG ulSpTexture, ulSpTextureSize;
    FLOAT afSpQuad[6];   // family 7F05: the sub-picture's place on the output frame x0, y0, w, h; texels tw, th
    ULONG ulShownBias;   // bytes past the shown output frame's start its picture begins
    ULONG cjResidualWritten;  // in the picture being built
    ULONG cjFrameBuffer;      // the macroblock buffer asked for
};
extern MOCOMPSTATE gMcState;

VOID vFillMoCompCallbacks(DD_MOTIONCOMPCALLBACKS* pcb);
MOCOMPREC* pMoCompRecord(PDEV* ppdev);
BOOL bMoCompStartPicture(PDEV* ppdev, ULONG ulPicture, MOCOMPREC* pRec);
// pjLimit: the first byte past the macroblock's residuals the caller may hand over.
BOOL bMoCompMacroblock(PDEV* ppdev, MCMACROBLOCK* pmb, MOCOMPREC* pRec, const BYTE* pjLimit);
BOOL bMoCompEndPicture(PDEV* ppdev, MOCOMPREC* pRec);
// pImage: the decoder's copy of the record (private mode), whose picture words are taken; the lists
// submitted are always pRec's own.
BOOL bMoCompSubmitFrame(PDEV* ppdev, MOCOMPREC* pRec, const MOCOMPREC* pImage = nullptr);
// The three output frames of cx x cy 16-bit pixels the overlay scans, made anew for a new size.
HRESULT hrMakeOutputFrames(PDEV* ppdev, ULONG cx, ULONG cy);
VOID vFreeOutputFrames(PDEV* ppdev);
// Converts the decoded frame in pTarget into the next output frame and points the overlay at it;
// TRUE also when the frame is not ready to be shown.
BOOL bMoCompShowFrame(PDEV* ppdev, DD_SURFACE_LOCAL* pTarget);
// Device offset of the output frame last written, 0 while none exists.
ULONG ulMoCompShownOffset(PDEV* ppdev);
DWORD hrMoCompRenderDxva(PDEV* ppdev, PDD_RENDERMOCOMPDATA pd);
BOOL bMoCompReady(PDEV* ppdev);
// Bytes of a compressed buffer the decoder may name: at most cjType, and what its surface holds.
ULONG cjMoCompBuffer(const DDMCBUFFERINFO& b, ULONG cjType);
// Bytes sub-picture table i can take.
ULONG cjSubpicTable(ULONG i);
