// The family's macroblock command stream (the decoders of cordix and gastrel write it alike): the
// reference setup, one coefficient packet per macroblock and the closing flush.
#include "sharedcore/mocomp.h"

#include <algorithm>
#include <cstring>

MOCOMPFORMAT gMoCompFormat = {MAKEFOURCC('Y', 'V', '1', '2'), 0x40000000, 0x80000000, 0x40000000, 0};

ULONG* pulMoCompWrite(ULONG* pul, ULONG ulRegister, ULONG ulValue) {
    pul[0] = ulRegister;
    pul[1] = ulValue;
    return pul + 2;
}

namespace {

BOOL bFramePicture(const DXVA_PictureParameters* p) { return p->bPicStructure == DXVA_PICTURE_STRUCTURE_FRAME; }

// The coefficient groups of the six blocks.
ULONG cGroups(const MOCOMPMB* pmb) {
    ULONG c = 0;
    for (BYTE n : pmb->bNumCoef) c += (n + 3u) / 4;
    return c;
}

ULONG ulFlags(const DXVA_PictureParameters* pParams, const MOCOMPMB* pmb, BOOL bIntra) {
    const BOOL bFieldDct = (pmb->wMBtype & DXVA_MB_FIELD_RESIDUAL) != 0;
    const ULONG ulScan = (pmb->wMBtype & 0xFF) >= 64 ? 0x10 : 0;
    if (bIntra) return 0x20 | (bFramePicture(pParams) && bFieldDct ? 0x02 : 0) | ulScan;
    if (!bFramePicture(pParams)) return ulScan;
    const ULONG ulMotion = (pmb->wMBtype & DXVA_MB_MOTION_TYPE_MASK) >> DXVA_MB_MOTION_TYPE_SHIFT;
    if (ulMotion == 1 || ulMotion == 3) return (bFieldDct ? 0x04 : 0x05) | ulScan;
    return (bFieldDct ? 0x02 : 0) | ulScan;
}

// Header and flags, then (after the commands) the blocks' coefficients; returns the words written.
ULONG uFinishPacket(ULONG* pul, ULONG cdwCommands, const MOCOMPMB* pmb, const BYTE* pjResidual) {
    ULONG* p = pul + 2 + cdwCommands;
    const BYTE* pj = pjResidual + (pmb->dwMB_SNL & 0xFFFFFF) * 4;
    for (BYTE n : pmb->bNumCoef) {
        for (ULONG g = 0; g < (n + 3u) / 4; ++g, pj += sizeof(DXVA_TCoef4Group)) {
            *p++ = 1;
            std::memcpy(p, pj, sizeof(DXVA_TCoef4Group));
            p += 3;
        }
        *p++ = 0;
    }
    const ULONG n = static_cast<ULONG>(p - pul);
    pul[0] = 0xC0003100 | (n - 2) << 16;
    return n;
}

}  // namespace

ULONG uBuildReferenceSetup(ULONG* pul, const MOCOMPPICTURE* pTable, ULONG iForward, ULONG iBackward, ULONG iDecoded,
                           BYTE bPicStructure, BYTE bSecondField, BYTE bPicBackwardPrediction) {
    const MOCOMPPICTURE& F = pTable[iForward];
    const MOCOMPPICTURE& B = pTable[iBackward];
    const MOCOMPPICTURE& C = pTable[iDecoded];
    // By plane (0 luma, 1 Cb, 2 Cr): first line and second line of a picture.
    auto first = [](const MOCOMPPICTURE& P, int k) { return k == 0 ? P.ulY : k == 1 ? P.ulCb : P.ulCr; };
    auto second = [&](const MOCOMPPICTURE& P, int k) { return first(P, k) + (k == 0 ? P.ulPitch : P.ulChromaPitch); };
    const BOOL bPair = bSecondField && !bPicBackwardPrediction;
    const BOOL bTop = bPair && bPicStructure == DXVA_PICTURE_STRUCTURE_TOP_FIELD;
    const BOOL bBottom = bPair && bPicStructure == DXVA_PICTURE_STRUCTURE_BOTTOM_FIELD;
    // The field already decoded in this frame stands in for one parity of the references.
    auto top = [&](const MOCOMPPICTURE& P, int k) { return bBottom ? first(C, k) : first(P, k); };
    auto bottom = [&](const MOCOMPPICTURE& P, int k) { return bTop ? second(C, k) : second(P, k); };
    ULONG* p = pul;
    for (int k = 0; k < 3; ++k) {
        p = pulMoCompWrite(p, 0x610 + 2 * k, top(F, k));
        p = pulMoCompWrite(p, 0x611 + 2 * k, bottom(F, k));
    }
    for (int k = 0; k < 3; ++k) {
        p = pulMoCompWrite(p, 0x616 + 2 * k, top(B, k));
        if (k < 2) p = pulMoCompWrite(p, 0x617 + 2 * k, bottom(B, k));
    }
    p = pulMoCompWrite(p, 0x620, bottom(B, 2));
    for (int k = 0; k < 3; ++k) {
        p = pulMoCompWrite(p, 0x621 + 2 * k, top(F, k));
        p = pulMoCompWrite(p, 0x622 + 2 * k, bottom(F, k));
    }
    p = pulMoCompWrite(p, 0x667, B.ulPitch / 16);
    p = pulMoCompWrite(p, 0x660, F.ulPitch / 16);
    p = pulMoCompWrite(p, 0x502, B.ulPitch / 16);
    p = pulMoCompWrite(p, 0x676, 0x10000000);
    return static_cast<ULONG>(p - pul);
}

ULONG uBuildIdctFlush(ULONG* pul) {
    ULONG* p = pul;
    *p++ = 0xC0003100;
    *p++ = 0x00000040;
    *p++ = 0x004585B3;
    for (int i = 0; i < 70; ++i) *p++ = 0xFFFFFFFF;
    *p++ = 0xC0003100;
    *p++ = 0x00000100;
    *p++ = 0xC0003100;
    *p++ = 0x00000000;
    return static_cast<ULONG>(p - pul);
}

ULONG cdwMacroblock(const MOCOMPMB* pmb, const DXVA_PictureParameters*, ULONG cjResidual) {
    for (BYTE n : pmb->bNumCoef)
        if (n > 64) return 0;
    const ULONGLONG cjStart = ULONGLONG(pmb->dwMB_SNL & 0xFFFFFF) * 4;
    const ULONG cG = cGroups(pmb);
    if (cjStart + ULONGLONG(cG) * sizeof(DXVA_TCoef4Group) > cjResidual) return 0;
    return 2 + 27 + cG * 4 + 6;  // header, flags, the longest prediction, the groups and the closing words
}

ULONG uBuildIntraBlock(ULONG* pul, const ULONG* pulPlanes, const DXVA_PictureParameters* pParams, const MOCOMPMB* pmb,
                       const BYTE* pjResidual) {
    const ULONG cMBx = pParams->wPicWidthInMBminus1 + 1u;
    const ULONG X = pmb->wMBaddress % cMBx * 16, Y = pmb->wMBaddress / cMBx * 16;
    const BOOL bFrame = bFramePicture(pParams);
    const ULONG ulL = bFrame ? gMoCompFormat.ulLumaFrame : gMoCompFormat.ulLumaField;
    const ULONG ulC = bFrame ? gMoCompFormat.ulChromaFrame : gMoCompFormat.ulChromaField;
    ULONG* p = pul + 2;
    *p++ = 7;
    *p++ = ulL | X << 16 | Y;
    *p++ = pulPlanes[0] | 0xC0000000;
    *p++ = 7;
    *p++ = ulC | (X / 2) << 16 | Y / 2;
    *p++ = pulPlanes[2] | 0x20000000;
    *p++ = 3;
    *p++ = pulPlanes[4] | 0x20000000;
    pul[1] = ulFlags(pParams, pmb, TRUE);
    return uFinishPacket(pul, static_cast<ULONG>(p - pul) - 2, pmb, pjResidual);
}

ULONG uBuildInterBlock(ULONG* pul, const ULONG* pulPlanes, const DXVA_PictureParameters* pParams, const MOCOMPMB* pmb,
                       const BYTE* pjResidual) {
    pul[1] = ulFlags(pParams, pmb, FALSE);
    return uFinishPacket(pul, uBuildPrediction(pul + 2, pulPlanes, pParams, pmb), pmb, pjResidual);
}


DWORD dwMoCompGuids(DD_GETMOCOMPGUIDSDATA* lpData, const GUID* const* apGuids, DWORD cGuids) {
    lpData->ddRVal = DD_OK;
    if (!lpData->lpGuids) {
        lpData->dwNumGuids = cGuids;
    } else if (lpData->dwNumGuids == 0) {
        lpData->ddRVal = E_INVALIDARG;
    } else {
        const DWORD c = std::min<DWORD>(lpData->dwNumGuids, cGuids);
        for (DWORD i = 0; i < c; ++i) lpData->lpGuids[i] = *apGuids[i];
        lpData->dwNumGuids = c;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD dwMoCompFormats(DD_GETMOCOMPFORMATSDATA* lpData) {
    if (!lpData->lpFormats) {
        lpData->dwNumFormats = 1;
    } else if (lpData->dwNumFormats) {
        lpData->dwNumFormats = 1;
        std::memset(lpData->lpFormats, 0, sizeof(DDPIXELFORMAT));
        lpData->lpFormats->dwSize = sizeof(DDPIXELFORMAT);
        lpData->lpFormats->dwFlags = DDPF_FOURCC;
        lpData->lpFormats->dwFourCC = gMoCompFormat.dwFourCC;
        lpData->lpFormats->dwYUVBitCount = 12;
    }
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

BOOL bMoCompBuffInfoList(DD_GETMOCOMPCOMPBUFFDATA* lpData) {
    const DWORD cGiven = lpData->dwNumTypesCompBuffs;
    lpData->dwNumTypesCompBuffs = DXVA_NUM_TYPES_COMP_BUFFERS;
    if (!lpData->lpCompBuffInfo) return FALSE;
    if (cGiven < DXVA_NUM_TYPES_COMP_BUFFERS) {
        lpData->ddRVal = E_INVALIDARG;
        return FALSE;
    }
    return TRUE;
}

VOID vMoCompPlanes(MOCOMPPICTURE* p, ULONG ulY, ULONG ulPitch, ULONG cy) {
    p->ulY = ulY;
    p->ulPitch = ulPitch;
    if (gMoCompFormat.dwFourCC == MAKEFOURCC('I', 'M', 'C', '4')) {
        p->ulChromaPitch = ulPitch;
        p->ulCb = ulY + ulPitch * cy;
        p->ulCr = p->ulCb + ulPitch / 2;
    } else {
        p->ulChromaPitch = ulPitch / 2;
        p->ulCr = ulY + ulPitch * cy;
        p->ulCb = p->ulCr + ulPitch * cy / 4;
    }
}

VOID vMoCompHandOut(DD_GETDRIVERINFODATA* lpData, BOOL bImc4, DD_MOTIONCOMPCALLBACKS mc) {
    if (bImc4)
        gMoCompFormat = {MAKEFOURCC('I', 'M', 'C', '4'), 0x40000000, 0x80000000, 0x80000000, 0x40000000};
    else
        gMoCompFormat = {MAKEFOURCC('Y', 'V', '1', '2'), 0x40000000, 0x80000000, 0x40000000, 0};
    const DWORD cj = std::min<DWORD>(lpData->dwExpectedSize, sizeof mc);
    mc.dwSize = cj;
    mc.dwFlags = 0x3FF;
    if (lpData->lpvData && cj) std::memcpy(lpData->lpvData, &mc, cj);
    lpData->dwActualSize = sizeof mc;
    lpData->ddRVal = DD_OK;
}
