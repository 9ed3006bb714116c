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
} DDBLTPARAMS;

VOID vDdSrcCopyBlt(PDEV* ppdev, PVOID pvRequest, DDBLTPARAMS* p);
VOID vDdBitBlt(PDEV* ppdev, DDBLTPARAMS* p);
BOOL bDdStretchBlt(PDEV* ppdev, DDBLTPARAMS* p);
BOOL bDdPuntStretchBlt(PDEV* ppdev, DDBLTPARAMS* p);
VOID vDdColorFill(PDEV* ppdev, DDBLTPARAMS* p);
VOID vDdSurfaceInfoBlt(PDEV* ppdev, DDBLTPARAMS* p);
ULONG ulDatatypeToGmcDatatype(ULONG ulDatatype);
