// The macroblock command stream the family's decoders (cordix, gastrel) share: the reference setup
// of a picture, one coefficient packet per macroblock (prediction commands, then the six blocks'
// four-coefficient groups) and the flush that closes the macroblocks.
#pragma once

#include "dx/dxva.h"
#include "sharedcore/mcbuffer.h"
#include "dx/ddtypes.h"
#include "dx/ddvideo.h"
#include "nt/status.h"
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

// ---- the callbacks' answers both drivers give alike
// Chooses the uncompressed format and its plane selectors, and hands out the driver's ten callbacks.
VOID vMoCompHandOut(DD_GETDRIVERINFODATA* lpData, BOOL bImc4, DD_MOTIONCOMPCALLBACKS mc);
// The driver's connection modes, as GetMoCompGuids hands them out.
DWORD dwMoCompGuids(DD_GETMOCOMPGUIDSDATA* lpData, const GUID* const* apGuids, DWORD cGuids);
// The one uncompressed format of gMoCompFormat.
DWORD dwMoCompFormats(DD_GETMOCOMPFORMATSDATA* lpData);
// The list half of GetMoCompBuffInfo: sets the number of buffer types, refuses a list too short for
// them; TRUE when the caller is to fill lpCompBuffInfo.
BOOL bMoCompBuffInfoList(DD_GETMOCOMPCOMPBUFFDATA* lpData);
// Plane addresses of a picture with luma at ulY: YV12 luma, V, then U at half the pitch; IMC4 luma,
// then lines of the full pitch with U in their left half and V in their right.
VOID vMoCompPlanes(MOCOMPPICTURE* p, ULONG ulY, ULONG ulPitch, ULONG cy);
