// DirectDraw blits: the parameters DdBlt hands its workers, and the workers.
#pragma once

#include "gastrel/ddraw/ddraw.h"

typedef struct _DDBLTPARAMS {
    ULONG ulFillColor;
    ULONG ulSrcKeyOverride;  // for stencil surfaces a write mask
    RECTL* prclDst;
    RECTL* prclSrc;
    RECTL* prclClip;
    CH* pchSrc;
    CH* pchDst;
    DWORD dwFlags;
    ULONG ulGmc;
    LONG cxDst, cyDst, cxSrc, cySrc;
    DD_SURFACE_LOCAL* lclDst;
    DD_SURFACE_LOCAL* lclSrc;
    ULONG ulKeyMode, ulSrcKey, ulDstKey;
    ULONG ulScalerMode, ulIncX, ulIncY;
    BOOL bNoRoom;  // a worker found no room for its packet: nothing was drawn
} DDBLTPARAMS;

// Room for a worker's packet; NULL, noted in the parameters, when there is none.
ULONG* pulBltReserve(PDEV* ppdev, DDBLTPARAMS* p, ULONG cdw);

VOID vDdSrcCopyBlt(PDEV* ppdev, PVOID pvRequest, DDBLTPARAMS* p);
VOID vDdBitBlt(PDEV* ppdev, DDBLTPARAMS* p);
BOOL bDdStretchBlt(PDEV* ppdev, DDBLTPARAMS* p);
BOOL bDdPuntStretchBlt(PDEV* ppdev, DDBLTPARAMS* p);
VOID vDdColorFill(PDEV* ppdev, DDBLTPARAMS* p);
VOID vDdSurfaceInfoBlt(PDEV* ppdev, DDBLTPARAMS* p);
ULONG ulDatatypeToGmcDatatype(ULONG ulDatatype);
