// The command stream of one picture: the register preamble, then the family's macroblock stream in
// lists of the queue server.
#include <cstring>

#include "cordix/video/mocomp.h"

// Turns one picture's macroblock records into command words for the decode hardware. The preamble
// writer emits 27 register and value pairs and returns the words written, with strides derived
// from the pitch (1024 gives 512 and 480). The stream builder then works in the list held by the
// context: reference setup first, then one block per macroblock, moving to a fresh list when the
// current one is full. pmc->pulWrite is the shared cursor, and every builder's word count has to
// be added to it before the next one runs.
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
    for (const auto& w : aul) p = pulMoCompWrite(p, w[0], w[1]);
    return static_cast<ULONG>(p - pul);
}

// On TRUE the last list is closed and measured in cdwUsed but not submitted; that is left to the
// caller. FALSE can come in mid-picture, when earlier lists have already gone out.
BOOL bBuildMoCompStream(MOCOMPCONTEXT* pmc) {
    const DXVA_PictureParameters* pParams = &pmc->params;
    const BOOL bIntraPicture = pParams->bPicIntra != 0;
    const ULONG cjRecord = bIntraPicture ? sizeof(DXVA_MBctrl_I_OffHostIDCT_1) : sizeof(DXVA_MBctrl_P_OffHostIDCT_1);
    const ULONG cRecords = pmc->descMacroblocks.dwNumMBsInBuffer;
    const ULONG cMBx = pParams->wPicWidthInMBminus1 + 1u, cMBy = pParams->wPicHeightInMBminus1 + 1u;
    const ULONG cMB = cMBx * cMBy;
    const ULONG iDecoded = pParams->wDecodedPictureIndex;
    // A missing reference falls back to a real picture index, so DXVA_NO_PICTURE is not passed on
    // as a reference: forward falls back to the decoded picture, backward to whatever forward
    // became.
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
        // Bytes 8 and 9 of the record are passed over; the motion vectors start at 16 and exist
        // only in the larger record, so they stay zero for an intra picture.
        std::memcpy(mb.bNumCoef, pj + 10, 6);
        if (!bIntraPicture) std::memcpy(mb.mv, pj + 16, sizeof mb.mv);
        // The top byte counts skipped macroblocks that follow: 0x02000040 gives three passes, at
        // addresses a, a+1 and a+2.
        const ULONG cRepeat = bIntraPicture ? 1 : 1 + (mb.dwMB_SNL >> 24);
        for (ULONG k = 0; k < cRepeat; ++k, ++mb.wMBaddress) {
            const BOOL bIntra = bIntraPicture || (mb.wMBtype & DXVA_MB_INTRA);
            if (mb.wMBaddress >= cMB && bIntra) continue;
            MOCOMPMB at = mb;
            // The clamp works on a copy so that the running address keeps counting. With 45 x 30
            // macroblocks, an inter block at 1350 lands on 1349, while an intra block there is
            // dropped above.
            if (!bIntra && at.wMBaddress >= cMB) at.wMBaddress = static_cast<WORD>(cMB - 1);
            const ULONG cdwMB = cdwMacroblock(&at, pParams, pmc->cjResidual);
            if (!cdwMB) continue;
            if (cdwCount + cdwMB > cdwRoom) {
                pmc->pulWrite += uBuildIdctFlush(pmc->pulWrite);
                pmc->pulWrite = pulMoCompWrite(pmc->pulWrite, 0x9A5, 0);
                pmc->cdwUsed = static_cast<ULONG>(pmc->pulWrite - pmc->pulList);
                vSubmitMoCompList(pmc);
                if (!bGetMoCompList(pmc)) return FALSE;
                // The reference setup is written again at the head of each new list, and the count
                // restarts from its length.
                cdwCount = refsetup();
            }
            const ULONG n = bIntra ? uBuildIntraBlock(pmc->pulWrite, pmc->aulDest, pParams, &at, pmc->pjResidual)
                                   : uBuildInterBlock(pmc->pulWrite, pmc->aulDest, pParams, &at, pmc->pjResidual);
            pmc->pulWrite += n;
            cdwCount += n;
        }
    }
    pmc->pulWrite += uBuildIdctFlush(pmc->pulWrite);
    pmc->pulWrite = pulMoCompWrite(pmc->pulWrite, 0x9A5, 0);
    pmc->cdwUsed = static_cast<ULONG>(pmc->pulWrite - pmc->pulList);
    return TRUE;
}
