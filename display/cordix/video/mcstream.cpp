// The command stream of one picture: the register preamble, the reference setup, one coefficient
// packet per macroblock and the closing flush.
#include <cstring>

#include "cordix/video/mocomp.h"

namespace {

ULONG* pulWrite(ULONG* pul, ULONG ulRegister, ULONG ulValue) {
    pul[0] = ulRegister;
    pul[1] = ulValue;
    return pul + 2;
}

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

ULONG uBuildMoCompPreamble(ULONG* pul, ULONG ulPitch, ULONG ulWindowBase) {
    const ULONG ulHalf = ulPitch / 2, ulLess = ulPitch / 2 - 32;
    const ULONG aul[27][2] = {
        {0x03B, 0x00004442}, {0x5C8, 0x0003C000}, {0x713, 0},          {0x9A5, 0x00000010}, {0x711, 0x07FF07FF},
        {0x708, 0x01020000}, {0x74D, 0},          {0x761, 0xFFFFFFFF}, {0x710, 0},          {0x712, ulHalf},
        {0x70F, 0x00002000}, {0x70E, 0x80000000}, {0x741, 0x07F007F0}, {0x743, 0x07F007F0}, {0x745, 0x07F007F0},
        {0x715, 0x00000003}, {0x716, 0x00000088}, {0x742, ulLess},     {0x71B, 0x00000003}, {0x71C, 0x01000088},
        {0x744, ulLess},     {0x721, 0x00000003}, {0x722, 0x00000088}, {0x746, ulLess},     {0x610, 0},
        {0x679, ulWindowBase}, {0x676, 0x10000000}};
    ULONG* p = pul;
    for (const auto& w : aul) p = pulWrite(p, w[0], w[1]);
    return static_cast<ULONG>(p - pul);
}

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
        p = pulWrite(p, 0x610 + 2 * k, top(F, k));
        p = pulWrite(p, 0x611 + 2 * k, bottom(F, k));
    }
    for (int k = 0; k < 3; ++k) {
        p = pulWrite(p, 0x616 + 2 * k, top(B, k));
        if (k < 2) p = pulWrite(p, 0x617 + 2 * k, bottom(B, k));
    }
    p = pulWrite(p, 0x620, bottom(B, 2));
    for (int k = 0; k < 3; ++k) {
        p = pulWrite(p, 0x621 + 2 * k, top(F, k));
        p = pulWrite(p, 0x622 + 2 * k, bottom(F, k));
    }
    p = pulWrite(p, 0x667, B.ulPitch / 16);
    p = pulWrite(p, 0x660, F.ulPitch / 16);
    p = pulWrite(p, 0x502, B.ulPitch / 16);
    p = pulWrite(p, 0x676, 0x10000000);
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

BOOL bBuildMoCompStream(MOCOMPCONTEXT* pmc) {
    const DXVA_PictureParameters* pParams = &pmc->params;
    const BOOL bIntraPicture = pParams->bPicIntra != 0;
    const ULONG cjRecord = bIntraPicture ? sizeof(DXVA_MBctrl_I_OffHostIDCT_1) : sizeof(DXVA_MBctrl_P_OffHostIDCT_1);
    const ULONG cRecords = pmc->descMacroblocks.dwNumMBsInBuffer;
    const ULONG cMBx = pParams->wPicWidthInMBminus1 + 1u, cMBy = pParams->wPicHeightInMBminus1 + 1u;
    const ULONG cMB = cMBx * cMBy;
    const ULONG iDecoded = pParams->wDecodedPictureIndex;
    const ULONG iForward = bIntraPicture || pParams->wForwardRefPictureIndex == DXVA_NO_PICTURE ? iDecoded : pParams->wForwardRefPictureIndex;
    const ULONG iBackward = bIntraPicture ? iDecoded : pParams->wBackwardRefPictureIndex == DXVA_NO_PICTURE ? iForward : pParams->wBackwardRefPictureIndex;
    auto refsetup = [&] {
        const ULONG n = uBuildReferenceSetup(pmc->pulWrite, pmc->aPictures, iForward, iBackward, iDecoded,
                                             pParams->bPicStructure, pParams->bSecondField, pParams->bPicBackwardPrediction);
        pmc->pulWrite += n;
        return n;
    };
    if (!bGetMoCompList(pmc)) return FALSE;
    ULONG cdwCount = refsetup();
    // The list's room beyond the preamble; a macroblock goes to a new list unless it and the closing
    // words fit, so no packet ever runs past the list.
    const ULONG cdwRoom = pmc->cjList / 4 - pmc->cdwPreamble - MOCOMP_FLUSH_WORDS - 2;
    for (ULONG r = 0; r < cRecords; ++r) {
        MOCOMPMB mb{};
        const BYTE* pj = pmc->pjMacroblocks + ULONGLONG(r) * cjRecord;
        std::memcpy(&mb, pj, 8);
        std::memcpy(mb.bNumCoef, pj + 10, 6);
        if (!bIntraPicture) std::memcpy(mb.mv, pj + 16, sizeof mb.mv);
        const ULONG cRepeat = bIntraPicture ? 1 : 1 + (mb.dwMB_SNL >> 24);
        for (ULONG k = 0; k < cRepeat; ++k, ++mb.wMBaddress) {
            const BOOL bIntra = bIntraPicture || (mb.wMBtype & DXVA_MB_INTRA);
            if (mb.wMBaddress >= cMB && bIntra) continue;
            MOCOMPMB at = mb;
            if (!bIntra && at.wMBaddress >= cMB) at.wMBaddress = static_cast<WORD>(cMB - 1);
            const ULONG cdwMB = cdwMacroblock(&at, pParams, pmc->cjResidual);
            if (!cdwMB) continue;
            if (cdwCount + cdwMB > cdwRoom) {
                pmc->pulWrite += uBuildIdctFlush(pmc->pulWrite);
                pmc->pulWrite = pulWrite(pmc->pulWrite, 0x9A5, 0);
                pmc->cdwUsed = static_cast<ULONG>(pmc->pulWrite - pmc->pulList);
                vSubmitMoCompList(pmc);
                if (!bGetMoCompList(pmc)) return FALSE;
                cdwCount = refsetup();
            }
            const ULONG n = bIntra ? uBuildIntraBlock(pmc->pulWrite, pmc->aulDest, pParams, &at, pmc->pjResidual)
                                   : uBuildInterBlock(pmc->pulWrite, pmc->aulDest, pParams, &at, pmc->pjResidual);
            pmc->pulWrite += n;
            cdwCount += n;
        }
    }
    pmc->pulWrite += uBuildIdctFlush(pmc->pulWrite);
    pmc->pulWrite = pulWrite(pmc->pulWrite, 0x9A5, 0);
    pmc->cdwUsed = static_cast<ULONG>(pmc->pulWrite - pmc->pulList);
    return TRUE;
}
