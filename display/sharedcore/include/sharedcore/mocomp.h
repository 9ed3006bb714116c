// The macroblock command stream the family's decoders (cordix, gastrel) share: the reference setup
// of a picture, one coefficient packet per macroblock (prediction commands, then the six blocks'
// four-coefficient groups) and the flush that closes the macroblocks.
#pragma once

#include "dx/dxva.h"
#include "dx/ddtypes.h"
#include "gdi/ddi.h"

#define MOCOMP_PICTURES 10
#define MOCOMP_FLUSH_WORDS 77

// One bound picture: plane addresses inside the decode window and the two pitches.
typedef struct _MOCOMPPICTURE {
    ULONG ulY, ulCb, ulCr;
    ULONG ulPitch, ulChromaPitch;
} MOCOMPPICTURE;

// Driver-wide values set when the callbacks are handed out.
typedef struct _MOCOMPFORMAT {
    DWORD dwFourCC;
    ULONG ulLumaFrame, ulLumaField, ulChromaField, ulChromaFrame;  // plane selectors of coordinate words
} MOCOMPFORMAT;
extern MOCOMPFORMAT gMoCompFormat;

// One macroblock as the stream builder reads it from a record of either size.
typedef struct _MOCOMPMB {
    WORD wMBaddress;
    WORD wMBtype;
    DWORD dwMB_SNL;
    BYTE bNumCoef[6];
    DXVA_MVvalue mv[4];
} MOCOMPMB;

// A type-0 write of one register; returns the position behind it.
ULONG* pulMoCompWrite(ULONG* pul, ULONG ulRegister, ULONG ulValue);
ULONG uBuildReferenceSetup(ULONG* pul, const MOCOMPPICTURE* pTable, ULONG iForward, ULONG iBackward, ULONG iDecoded,
                           BYTE bPicStructure, BYTE bSecondField, BYTE bPicBackwardPrediction);
ULONG uBuildIdctFlush(ULONG* pul);
// Words the macroblock's packet takes (0 when its coefficients do not lie inside the residual).
ULONG cdwMacroblock(const MOCOMPMB* pmb, const DXVA_PictureParameters* pParams, ULONG cjResidual);
ULONG uBuildIntraBlock(ULONG* pul, const ULONG* pulPlanes, const DXVA_PictureParameters* pParams, const MOCOMPMB* pmb,
                       const BYTE* pjResidual);
ULONG uBuildInterBlock(ULONG* pul, const ULONG* pulPlanes, const DXVA_PictureParameters* pParams, const MOCOMPMB* pmb,
                       const BYTE* pjResidual);
// The prediction commands of a non-intra macroblock; returns the words written.
ULONG uBuildPrediction(ULONG* pul, const ULONG* pulPlanes, const DXVA_PictureParameters* pParams, const MOCOMPMB* pmb);
