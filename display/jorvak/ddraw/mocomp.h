// Motion compensation on jorvak: the decoder's work surfaces and the tables they fill, which every
// device of the adapter shares (one decoder object at a time).
#pragma once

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
