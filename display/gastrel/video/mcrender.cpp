// RenderMoComp: a picture's buffers, each checked against the buffer it names, and the macroblock
// renderer that writes them into the device's command lists behind the register header, a full
// list submitted and the picture going on in a new one.
#include <cstring>

#include "gastrel/video/mc.h"

namespace {

// Checks the buffers of a render call and turns each complete set of picture parameters,
// macroblock control and residual data into command lists. RenderMoComp gathers the set in the
// MCDEVICE record, opens a list, lets bMCRenderMacroblocks fill it and submits what is left open.
// The parameters must come before the control buffer, whose record size depends on them. The open
// list, its write base, its capacity and its written count also live in the record, so the
// renderer can change lists in the middle of a picture.
constexpr ULONG kEndDwords = MOCOMP_FLUSH_WORDS + 2;  // the flush and the closing register write

// The range test comes first, as the index may come straight from the decoder. A NULL entry is a
// picture that BeginMoCompFrame has not bound.
BOOL bBound(const MCDEVICE* pmc, ULONG i) { return i < MOCOMP_PICTURES && pmc->apSurfaces[i]; }

// The three pictures a setup names: an intra picture only itself; a missing forward reference is
// the picture itself, a missing backward one the forward.
VOID vPictures(const DXVA_PictureParameters& p, ULONG* pi) {
    pi[0] = p.wDecodedPictureIndex;
    pi[1] = p.bPicIntra || p.wForwardRefPictureIndex == DXVA_NO_PICTURE ? pi[0] : p.wForwardRefPictureIndex;
    pi[2] = p.bPicIntra ? pi[0] : p.wBackwardRefPictureIndex == DXVA_NO_PICTURE ? pi[1] : p.wBackwardRefPictureIndex;
}

// A picture the chip can build: its indexes name bound pictures and its macroblocks lie inside them.
BOOL bPictureUsable(const MCDEVICE* pmc, const DXVA_PictureParameters& p) {
    if (p.bPicStructure < 1 || p.bPicStructure > 3) return FALSE;
    ULONG ai[3];
    vPictures(p, ai);
    const ULONG cx = (p.wPicWidthInMBminus1 + 1u) * 16, cy = (p.wPicHeightInMBminus1 + 1u) * 16;
    // All three are checked even for an intra picture, because the setup is always given three
    // planes records.
    for (ULONG k = 0; k < 3; ++k) {
        if (!bBound(pmc, ai[k])) return FALSE;
        const DD_SURFACE_GLOBAL* gbl = pmc->apSurfaces[ai[k]]->lpGbl;
        // A field uses every second line, so it has half the rows: on a surface 1088 lines high, a
        // field picture may be at most 544 lines, or 34 macroblocks.
        const ULONG cyRows = p.bPicStructure == DXVA_PICTURE_STRUCTURE_FRAME ? gbl->wHeight : gbl->wHeight / 2u;
        if (cx > gbl->wWidth || cy > cyRows || cx > static_cast<ULONG>(gbl->lPitch)) return FALSE;
    }
    return TRUE;
}

// Destination words of the picture being decoded; a bottom field starts one line down.
VOID vSetPlaneWords(MCDEVICE* pmc) {
    const MOCOMPPICTURE& p = pmc->aPlanes[pmc->picParams.wDecodedPictureIndex];
    const ULONG aulFirst[3] = {p.ulY, p.ulCb, p.ulCr}, aulPitch[3] = {p.ulPitch, p.ulChromaPitch, p.ulChromaPitch};
    const BOOL bBottom = pmc->picParams.bPicStructure == DXVA_PICTURE_STRUCTURE_BOTTOM_FIELD;
    for (ULONG k = 0; k < 3; ++k) {
        pmc->aulPlaneWords[2 * k] = aulFirst[k] + (bBottom ? aulPitch[k] : 0);
        pmc->aulPlaneWords[2 * k + 1] = aulFirst[k] + aulPitch[k];
    }
}

// Writes the reference setup at pWrite and returns its length in dwords. The builder takes the
// pictures as forward, backward, decoded, hence the order 1, 2, 0. Each new list needs this setup
// again.
ULONG ulSetup(MCDEVICE* pmc, ULONG* pWrite) {
    const DXVA_PictureParameters& P = pmc->picParams;
    ULONG ai[3];
    vPictures(P, ai);
    return uBuildReferenceSetup(pWrite, pmc->aPlanes, ai[1], ai[2], ai[0], P.bPicStructure, P.bSecondField,
                                P.bPicBackwardPrediction);
}

// Closes a list and returns the position behind it. Its length must stay within kEndDwords, the
// room held back ahead of each packet.
ULONG* pulEnd(ULONG* pWrite) {
    pWrite += uBuildIdctFlush(pWrite);
    return pulMoCompWrite(pWrite, 0x1408 / 4, 0);
}

// One record of the macroblock-control buffer, the skipped macroblocks behind it counted apart.
MOCOMPMB mbAt(const MCDEVICE* pmc, ULONG r, ULONG cjRecord) {
    MOCOMPMB mb{};
    const BYTE* pj = pmc->pMBControl + ULONGLONG(r) * cjRecord;
    std::memcpy(&mb, pj, 8);
    std::memcpy(mb.bNumCoef, pj + 10, 6);
    if (cjRecord == sizeof(DXVA_MBctrl_P_OffHostIDCT_1)) std::memcpy(mb.mv, pj + 16, sizeof mb.mv);
    return mb;
}

}  // namespace

// Reuses a list that is already open, but writes the register header anew and starts again behind
// it. Returns 0 with bListOpen still clear when no list could be had.
ULONG ulMCOpenCommandList(MCDEVICE* pmc, ULONG** ppWrite, ULONG* pcCapacity) {
    if (!pmc->bListOpen) {
        ULONG* pul = nullptr;
        if (!bVLAllocList(pmc->ppdev, pmc->qsi, pmc->hClient, MC_LIST_BYTES, 0, VL_LIST_MIN_BYTES, &pmc->qsRequest, &pul)) return 0;
        pmc->hList = pmc->qsRequest.hOutList;
        pmc->pvList = pul;
        // Capacity is worked out from the size actually granted, which may be less than
        // MC_LIST_BYTES but is asked to be at least VL_LIST_MIN_BYTES.
        pmc->cjList = pmc->qsRequest.dwBytes;
    }
    static const ULONG kaulHeader[27][2] = {
        {0x1800, 0x00C00200}, {0x1660, 0},          {0x15C0, 0},          {0x16CC, 0xFFFFFFFF}, {0x147C, 0x00FF0000},
        {0x1654, 639},        {0x165C, 479},        {0x1640, 0},          {0x1644, 0x1FFF},     {0x1648, 0},
        {0x164C, 0x1FFF},     {0x16C4, 0x00030D08}, {0x142C, 0x05C00000}, {0x16C8, 0x00CC0200}, {0x1BCC, 0},
        {0x1BC4, 0},          {0x1A00, 64},         {0x1A20, 0x00080008}, {0x1A08, 0x02184840}, {0x1A34, 0x0218204A},
        {0x1A30, 0x7FFFFFFF}, {0x16C0, 487},        {0x19A0, 0x10000},    {0x1984, 0x10000},    {0x19A4, 0x10000},
        {0x1988, 0x10000},    {0x1994, 0}};
    ULONG* p = pmc->pvList;
    // The table holds byte offsets, while the writer takes dword indexes. 27 writes of two dwords
    // fill exactly MC_HEADER_DWORDS, 54; adding an entry means changing that constant too.
    for (const auto& w : kaulHeader) p = pulMoCompWrite(p, w[0] / 4, w[1]);
    pmc->cHeader = pmc->cWritten = MC_HEADER_DWORDS;
    pmc->pWriteBase = *ppWrite = pmc->pvList + MC_HEADER_DWORDS;
    // A full 0x100000-byte list has 262144 dwords, leaving 262144 - 54 - 478 = 261612 for the
    // picture.
    pmc->cCapacity = *pcCapacity = pmc->cjList / 4 - MC_HEADER_DWORDS - MC_SPARE_DWORDS;
    pmc->bListOpen = 1;
    return 1;
}

VOID vMCSubmitList(MCDEVICE* pmc) {
    if (!pmc->bListOpen) return;
    QSSUBMITLIST s{};
    s.dwSize = sizeof s;
    s.hclient = ulAddress(pmc->hClient);
    s.hInList = pmc->hList;
    s.dwBytes = pmc->cWritten * 4;
    // A picture spread over several lists overwrites its stamp with each one, so QueryMoCompStatus
    // sees the last. A failed submission leaves the earlier stamp in place.
    if (pmc->qsi.pfnSubmitList(&s) == QS_OK)
        pmc->aullStamps[pmc->picParams.wDecodedPictureIndex % MOCOMP_PICTURES] = ULONGLONG(s.liTimeStampHigh) << 32 | s.liTimeStampLow;
    else
        vDebugPrint(DL_DECISION, "RenderMoComp: list not submitted");
    pmc->bListOpen = 0;
    pmc->hList = 0;
    pmc->pvList = nullptr;
}

// Does nothing when no list is open, as after a full list was submitted and its successor could
// not be had.
VOID vMCFreeList(MCDEVICE* pmc) {
    if (!pmc->bListOpen) return;
    vVLFreeList(pmc->qsi, pmc->hClient, pmc->hList);
    pmc->bListOpen = 0;
    pmc->hList = 0;
    pmc->pvList = nullptr;
}

// Expects an open list and starts at pWriteBase. It leaves the last list closed off but not
// submitted, which is the caller's part; c counts the dwords used behind the header.
BOOL bMCRenderMacroblocks(MCDEVICE* pmc) {
    const DXVA_PictureParameters* P = &pmc->picParams;
    const BOOL bIntraPicture = P->bPicIntra != 0;
    const ULONG cjRecord = bIntraPicture ? sizeof(DXVA_MBctrl_I_OffHostIDCT_1) : sizeof(DXVA_MBctrl_P_OffHostIDCT_1);
    const ULONG cMB = (P->wPicWidthInMBminus1 + 1u) * (P->wPicHeightInMBminus1 + 1u);
    ULONG* w = pmc->pWriteBase;
    ULONG c = ulSetup(pmc, w);
    w += c;
    for (ULONG r = 0; r < pmc->bufferDesc.dwNumMBsInBuffer; ++r) {
        MOCOMPMB mb = mbAt(pmc, r, cjRecord);
        // The top byte is the number of skipped macroblocks that follow: 0x03000000 draws the same
        // record at 4 consecutive addresses.
        const ULONG cRepeat = bIntraPicture ? 1 : 1 + (mb.dwMB_SNL >> 24);
        for (ULONG k = 0; k < cRepeat; ++k, ++mb.wMBaddress) {
            const BOOL bIntra = bIntraPicture || (mb.wMBtype & DXVA_MB_INTRA);
            // Past the end, an intra macroblock is dropped while a predicted one is held to the
            // last position. With 1350 macroblocks, address 1352 is skipped if intra and becomes
            // 1349 otherwise.
            if (mb.wMBaddress >= cMB && bIntra) continue;
            // The clamp is applied to a copy, so mb.wMBaddress goes on counting undisturbed.
            MOCOMPMB at = mb;
            // A position past the picture is held to its last macroblock.
            if (at.wMBaddress >= cMB) at.wMBaddress = static_cast<WORD>(cMB - 1);
            // Coefficient counts above 64 or data outside the residual buffer drop the macroblock.
            const ULONG cdwMB = cdwMacroblock(&at, P, pmc->cjResidual);
            if (!cdwMB) continue;
            // Checked before the packet is written, so no packet runs past the list's room.
            if (c + cdwMB + kEndDwords > pmc->cCapacity) {
                // The full list gets its own flush and closing write, in the room kept by
                // kEndDwords, before it is submitted.
                w = pulEnd(w);
                pmc->cWritten = static_cast<ULONG>(w - pmc->pWriteBase) + pmc->cHeader;
                vMCSubmitList(pmc);
                ULONG cCapacity = 0;
                if (!ulMCOpenCommandList(pmc, &w, &cCapacity)) return FALSE;
                // The new list knows nothing of the references, so the setup is repeated and c
                // restarts from its length.
                c = ulSetup(pmc, w);
                w += c;
            }
            const ULONG n = bIntra ? uBuildIntraBlock(w, pmc->aulPlaneWords, P, &at, pmc->pResidual)
                                   : uBuildInterBlock(w, pmc->aulPlaneWords, P, &at, pmc->pResidual);
            w += n;
            c += n;
        }
    }
    w = pulEnd(w);
    pmc->cWritten = static_cast<ULONG>(w - pmc->pWriteBase) + pmc->cHeader;
    return TRUE;
}

DWORD APIENTRY RenderMoComp(DD_RENDERMOCOMPDATA* lpData) {
    MCDEVICE* pmc = pmcOf(lpData->lpMoComp);
    lpData->ddRVal = E_INVALIDARG;
    if (!pmc) return DDHAL_DRIVER_HANDLED;
    const ULONG cBuffers = lpData->dwNumBuffers;
    // The product is taken in 64 bits, so a huge buffer count cannot wrap and pass the size test.
    if (!cBuffers || !lpData->lpBufferInfo || !lpData->lpInputData ||
        ULONGLONG(cBuffers) * sizeof(DXVA_BufferDescription) > lpData->dwInputDataSize)
        return DDHAL_DRIVER_HANDLED;
    const DWORD cx = lpData->lpMoComp->dwUncompWidth, cy = lpData->lpMoComp->dwUncompHeight;
    // Nothing carries over from an earlier call, whose buffer pointers may no longer be valid.
    pmc->flSeen = 0;
    BOOL bRefused = FALSE;
    for (ULONG n = 0; n < cBuffers; ++n) {
        const DDMCBUFFERINFO& info = lpData->lpBufferInfo[n];
        DXVA_BufferDescription desc;
        std::memcpy(&desc, static_cast<const BYTE*>(lpData->lpInputData) + n * sizeof desc, sizeof desc);
        // The data must lie inside the buffer the driver asked the runtime for.
        const BYTE* pj = pjMoCompBufferData(info, cjMCBuffer(desc.dwTypeIndex, cx, cy));
        if (!pj) {
            bRefused = TRUE;
            continue;
        }
        const ULONG cj = info.dwDataSize;
        switch (desc.dwTypeIndex) {
        case DXVA_PICTURE_DECODE_BUFFER:
            if (cj < sizeof(DXVA_PictureParameters)) break;
            // Copied first and checked afterwards, so later code uses the very values that passed.
            std::memcpy(&pmc->picParams, pj, sizeof pmc->picParams);
            if (!bPictureUsable(pmc, pmc->picParams)) {
                vDebugPrint(DL_DECISION, "RenderMoComp: picture %u names pictures not bound", pmc->picParams.wDecodedPictureIndex);
                // Also forgets control and residual data already taken, so they are not drawn with
                // a refused picture.
                pmc->flSeen = 0;
                bRefused = TRUE;
                break;
            }
            vSetPlaneWords(pmc);
            pmc->flSeen |= 1;
            break;
        case DXVA_MACROBLOCK_CONTROL_BUFFER: {
            // The record size below depends on bPicIntra, so control data ahead of its parameters
            // is refused.
            if (!(pmc->flSeen & 1)) {
                bRefused = TRUE;
                break;
            }
            const ULONG cjRecord = pmc->picParams.bPicIntra ? sizeof(DXVA_MBctrl_I_OffHostIDCT_1) : sizeof(DXVA_MBctrl_P_OffHostIDCT_1);
            if (ULONGLONG(desc.dwNumMBsInBuffer) * cjRecord > cj) {
                bRefused = TRUE;
                break;
            }
            pmc->bufferDesc = desc;
            // This and pResidual point into the caller's buffers and serve within this call alone.
            pmc->pMBControl = pj;
            pmc->cjMBControl = cj;
            pmc->flSeen |= 2;
            break;
        }
        case DXVA_RESIDUAL_DIFFERENCE_BUFFER:
            pmc->pResidual = pj;
            pmc->cjResidual = cj;
            pmc->flSeen |= 4;
            break;
        default:
            bRefused = TRUE;
            break;
        }
        if (pmc->flSeen == 7) {
            // Keeps the parameters but asks for new control and residual data, so one call can
            // draw a picture in several slices: parameters, control, residual, control, residual
            // renders twice.
            pmc->flSeen = 1;
            ULONG* w = nullptr;
            ULONG cCapacity = 0;
            if (!ulMCOpenCommandList(pmc, &w, &cCapacity) || !bMCRenderMacroblocks(pmc)) {
                vMCFreeList(pmc);
                lpData->ddRVal = E_FAIL;
                return DDHAL_DRIVER_HANDLED;
            }
            vMCSubmitList(pmc);
        }
    }
    // A refused buffer does not stop the loop, so E_INVALIDARG can be returned although other
    // buffers of the call were drawn.
    lpData->ddRVal = bRefused ? E_INVALIDARG : DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
