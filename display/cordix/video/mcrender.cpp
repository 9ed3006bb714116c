// RenderMoComp: the compressed buffers of a picture, each checked against the buffer it names, and
// the picture's command stream once its macroblocks and coefficients are in; and the read-back of
// decoded macroblocks.
#include <cstring>
#include <initializer_list>

#include "cordix/ddraw/hsl.h"
#include "cordix/video/mocomp.h"

namespace {

// Planes of the picture being decoded; a bottom field starts one line down.
VOID vSetDestination(MOCOMPCONTEXT* pmc) {
    const MOCOMPPICTURE& p = pmc->aPictures[pmc->params.wDecodedPictureIndex];
    ULONG* d = pmc->aulDest;
    // aulDest holds a pair of line addresses for each plane. With a pitch of 768 a frame gets Y
    // and Y + 768, while a bottom field gets Y + 768 twice. A top field takes the other branch
    // together with frames.
    if (pmc->params.bPicStructure == DXVA_PICTURE_STRUCTURE_BOTTOM_FIELD) {
        d[0] = d[1] = p.ulY + p.ulPitch;
        d[2] = d[3] = p.ulCb + p.ulChromaPitch;
        d[4] = d[5] = p.ulCr + p.ulChromaPitch;
    } else {
        d[0] = p.ulY, d[1] = p.ulY + p.ulPitch;
        d[2] = p.ulCb, d[3] = p.ulCb + p.ulChromaPitch;
        d[4] = p.ulCr, d[5] = p.ulCr + p.ulChromaPitch;
    }
}

BOOL bBound(const MOCOMPCONTEXT* pmc, ULONG i) { return i < MOCOMP_PICTURES && pmc->apSurfaces[i]; }

// A picture the decoder can build: its indexes name bound pictures and its macroblocks lie inside them.
BOOL bPictureUsable(const MOCOMPCONTEXT* pmc, const DXVA_PictureParameters& p) {
    // Tested first because the size loop below follows this index to its surface.
    if (!bBound(pmc, p.wDecodedPictureIndex)) return FALSE;
    // A reference may be absent, and an intra picture does not use its references, so whatever
    // they name is ignored.
    for (WORD i : {p.wForwardRefPictureIndex, p.wBackwardRefPictureIndex})
        if (i != DXVA_NO_PICTURE && !bBound(pmc, i) && !p.bPicIntra) return FALSE;
    if (p.bPicStructure < 1 || p.bPicStructure > 3) return FALSE;
    // The fields hold the count less one: 44 stands for 45 macroblocks, or 720 pixels.
    const ULONG cx = (p.wPicWidthInMBminus1 + 1u) * 16, cyMB = (p.wPicHeightInMBminus1 + 1u) * 16;
    for (WORD i : {p.wDecodedPictureIndex, p.wForwardRefPictureIndex, p.wBackwardRefPictureIndex}) {
        if (i == DXVA_NO_PICTURE || (i != p.wDecodedPictureIndex && p.bPicIntra)) continue;
        const DD_SURFACE_GLOBAL* gbl = pmc->apSurfaces[i]->lpGbl;
        // A field covers every other line, so a surface 576 lines high offers only 288 rows to a
        // field picture.
        const ULONG cyRows = p.bPicStructure == DXVA_PICTURE_STRUCTURE_FRAME ? gbl->wHeight : gbl->wHeight / 2u;
        if (cx > gbl->wWidth || cyMB > cyRows || cx > static_cast<ULONG>(gbl->lPitch)) return FALSE;
    }
    return TRUE;
}

}  // namespace

VOID vFreeMoCompReadBack(MOCOMPREADBACK* prb) {
    if (prb->pwAddresses) bDdHslSharedMemFree(prb->pwAddresses);
    // Clearing the slot makes a second call harmless, which vFinishMoCompReadBack counts on after
    // a copy.
    std::memset(prb, 0, sizeof *prb);
}

// Only notes the request for the current picture. The pixels are copied by vCopyMoCompReadBack
// once the picture is done. An older request in the same slot is dropped first, even if the new
// one turns out not to fit.
VOID vBuildMoCompReadBack(MOCOMPCONTEXT* pmc, const BYTE* pjAddresses, ULONG cjAddresses, ULONG cMacroblocks,
                          BYTE* pjOutput, ULONG cjOutput) {
    const ULONG i = pmc->params.wDecodedPictureIndex;
    if (!bBound(pmc, i)) return;
    MOCOMPREADBACK& rb = pmc->aReadBack[i];
    vFreeMoCompReadBack(&rb);
    // The addresses must lie in the buffer and the copy in the output.
    const ULONGLONG cjNeed = (ULONGLONG(cMacroblocks) * 2 + 31) / 32 * 32 + ULONGLONG(cMacroblocks) * 384;
    // The output holds the addresses, padded to a multiple of 32 bytes, and then 384 bytes per
    // macroblock. For 20 macroblocks that is 64 + 7680 = 7744 bytes. The sums are 64-bit so that a
    // huge count cannot wrap and pass.
    if (!cMacroblocks || !pjOutput || ULONGLONG(cMacroblocks) * 2 > cjAddresses || cjNeed > cjOutput) {
        vDebugPrint(DL_DECISION, "vBuildMoCompReadBack: %lu macroblocks do not fit", cMacroblocks);
        return;
    }
    rb.pwAddresses = static_cast<WORD*>(pDdHslSharedMemCalloc(cMacroblocks * 2));
    if (!rb.pwAddresses) return;
    // The slot owns a copy of the addresses and no longer depends on the decoder's buffer.
    std::memcpy(rb.pwAddresses, pjAddresses, cMacroblocks * 2);
    rb.cMacroblocks = cMacroblocks;
    rb.pjOutput = pjOutput;
    rb.cjOutput = cjOutput;
    rb.bPending = 1;
}

VOID vCopyMoCompReadBack(MOCOMPCONTEXT* pmc, ULONG i) {
    MOCOMPREADBACK& rb = pmc->aReadBack[i];
    if (!rb.bPending) return;
    // Cleared before the copy, so a request is served once.
    rb.bPending = 0;
    const DD_SURFACE_GLOBAL* gbl = pmc->apSurfaces[i]->lpGbl;
    const MOCOMPPICTURE& p = pmc->aPictures[i];
    // This undoes the address arithmetic of DdBeginMoCompFrame. An offset of 0x200000 with base
    // 0xE1000000 and window 0xE0000000 lies 0x01200000 bytes into video memory.
    const BYTE* pjY = reinterpret_cast<const BYTE*>(pmc->pjVideoMemoryStart) + (p.ulY + pmc->ulWindowBase - pmc->ulWindowOffset);
    const BYTE* pjCb = pjY + (p.ulCb - p.ulY);
    const BYTE* pjCr = pjY + (p.ulCr - p.ulY);
    // For a surface narrower than 16 pixels cMB is 0, so every address takes the blank path below
    // and the division by cMBx is not reached.
    const ULONG cMBx = gbl->wWidth / 16u, cMB = cMBx * (gbl->wHeight / 16u);
    BYTE* pj = rb.pjOutput;
    std::memset(pj, 0, (rb.cMacroblocks * 2 + 31) / 32 * 32);
    std::memcpy(pj, rb.pwAddresses, rb.cMacroblocks * 2);
    pj += (rb.cMacroblocks * 2 + 31) / 32 * 32;
    for (ULONG m = 0; m < rb.cMacroblocks; ++m) {
        const ULONG a = rb.pwAddresses[m];
        // An address outside the surface yields a block of zeros, so the macroblocks after it keep
        // their places in the output.
        if (a >= cMB) {
            std::memset(pj, 0, 384);
            pj += 384;
            continue;
        }
        // Addresses count macroblocks row by row. With 45 to a row, address 100 is column 10 of
        // row 2, so X is 160 and Y is 32; its chroma blocks start at 80, 16.
        const ULONG X = a % cMBx * 16, Y = a / cMBx * 16;
        // Each call writes 64 bytes and moves pj on, so the order of the calls below is the layout
        // of the output: four luma blocks, then Cb, then Cr, 384 bytes in all.
        auto block = [&](const BYTE* plane, ULONG pitch, ULONG x, ULONG y) {
            for (ULONG r = 0; r < 8; ++r, pj += 8) std::memcpy(pj, plane + (y + r) * pitch + x, 8);
        };
        block(pjY, p.ulPitch, X, Y), block(pjY, p.ulPitch, X + 8, Y);
        block(pjY, p.ulPitch, X, Y + 8), block(pjY, p.ulPitch, X + 8, Y + 8);
        block(pjCb, p.ulChromaPitch, X / 2, Y / 2), block(pjCr, p.ulChromaPitch, X / 2, Y / 2);
    }
    vFreeMoCompReadBack(&rb);
}

VOID vFinishMoCompReadBack(MOCOMPCONTEXT* pmc) {
    for (ULONG i = 0; i < MOCOMP_PICTURES; ++i) {
        MOCOMPREADBACK& rb = pmc->aReadBack[i];
        if (!rb.bPending) continue;
        // The wait has a time limit. When it runs out the output is left without this picture's
        // data, and the request is dropped all the same.
        if (bWaitMoCompPicture(pmc, i)) vCopyMoCompReadBack(pmc, i);
        else vDebugPrint(DL_DECISION, "DdRenderMoComp: picture %lu not done, no read-back", i);
        vFreeMoCompReadBack(&rb);
    }
}

DWORD APIENTRY DdRenderMoComp(DD_RENDERMOCOMPDATA* lpData) {
    MOCOMPCONTEXT* pmc = pmcOf(lpData->lpMoComp);
    // Configuration queries use the top of the function range and have their own buffer layout, so
    // they branch off before the checks for rendering.
    if (lpData->dwFunction >= 0xFFFF0000) {
        lpData->ddRVal = pmc ? dwMoCompConfigure(pmc, lpData) : E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    if (!pmcOrRefuse(lpData)) return DDHAL_DRIVER_HANDLED;
    // Bit 1 marks an accepted picture, bit 2 its macroblocks and bit 4 its residual data. The bits
    // do not carry over, so a picture's buffers have to arrive in one call.
    pmc->flSeen = 0;
    if (lpData->lpOutputData && lpData->dwOutputDataSize >= sizeof(DWORD)) std::memset(lpData->lpOutputData, 0, sizeof(DWORD));
    // The failure stands until some buffer is accepted, so a call with no buffers at all also
    // fails.
    lpData->ddRVal = E_INVALIDARG;
    const ULONG cBuffers = lpData->dwNumBuffers;
    // The 64-bit product keeps a large buffer count from wrapping and slipping past the size test.
    if (cBuffers && (!lpData->lpBufferInfo || !lpData->lpInputData ||
                     ULONGLONG(cBuffers) * sizeof(DXVA_BufferDescription) > lpData->dwInputDataSize))
        return DDHAL_DRIVER_HANDLED;
    const DWORD cx = lpData->lpMoComp->dwUncompWidth, cy = lpData->lpMoComp->dwUncompHeight;
    BOOL bRefused = FALSE;  // a refused picture fails the call, whatever its other buffers answer
    for (ULONG n = 0; n < cBuffers; ++n) {
        const DDMCBUFFERINFO& info = lpData->lpBufferInfo[n];
        DXVA_BufferDescription desc;
        std::memcpy(&desc, static_cast<const BYTE*>(lpData->lpInputData) + n * sizeof desc, sizeof desc);
        // The data must lie inside the buffer the driver asked the runtime for.
        const BYTE* pj = pjMoCompBufferData(info, cjMoCompBuffer(desc.dwTypeIndex, cx, cy));
        // A buffer that fails the bounds check is skipped, and the ones after it are still looked
        // at.
        if (!pj) continue;
        const ULONG cj = info.dwDataSize;
        switch (desc.dwTypeIndex) {
        case DXVA_PICTURE_DECODE_BUFFER:
            if (cj < sizeof(DXVA_PictureParameters)) break;
            std::memcpy(&pmc->params, pj, sizeof pmc->params);
            if (!bPictureUsable(pmc, pmc->params)) {
                vDebugPrint(DL_DECISION, "DdRenderMoComp: picture %u names pictures not bound", pmc->params.wDecodedPictureIndex);
                // Without bit 1 the macroblocks and residuals that follow cannot start a stream
                // for the refused picture.
                pmc->flSeen = 0;
                bRefused = TRUE;
                break;
            }
            pmc->flSeen |= 1;
            ++pmc->cPictures;
            vSetDestination(pmc);
            lpData->ddRVal = DD_OK;
            break;
        case DXVA_MACROBLOCK_CONTROL_BUFFER: {
            // The record size depends on the picture parameters, so the picture buffer must come
            // before its macroblocks.
            const ULONG cjRecord = pmc->params.bPicIntra ? sizeof(DXVA_MBctrl_I_OffHostIDCT_1) : sizeof(DXVA_MBctrl_P_OffHostIDCT_1);
            if (ULONGLONG(desc.dwNumMBsInBuffer) * cjRecord > cj) break;
            pmc->descMacroblocks = desc;
            pmc->pjMacroblocks = pj;
            pmc->cjMacroblocks = cj;
            pmc->flSeen |= 2;
            lpData->ddRVal = DD_OK;
            break;
        }
        case DXVA_RESIDUAL_DIFFERENCE_BUFFER:
            pmc->pjResidual = pj;
            pmc->cjResidual = cj;
            pmc->flSeen |= 4;
            lpData->ddRVal = DD_OK;
            break;
        case DXVA_READ_BACK_BUFFER:
            // The request is filed under the index of the decoded picture, so it needs an accepted
            // picture earlier in the call.
            if (!(pmc->flSeen & 1)) break;
            vBuildMoCompReadBack(pmc, pj, cj, desc.dwNumMBsInBuffer, static_cast<BYTE*>(lpData->lpOutputData),
                                 lpData->dwOutputDataSize);
            lpData->ddRVal = DD_OK;
            break;
        default:
            if (bMoCompSubpictureBuffer(pmc, desc, pj, cj)) lpData->ddRVal = DD_OK;
            break;
        }
        if ((pmc->flSeen & 6) == 6 && (pmc->flSeen & 1)) {
            // Bit 1 stays set, so another pair of macroblock and residual buffers in this call
            // continues the same picture with a new stream.
            pmc->flSeen &= ~6u;
            if (!bBuildMoCompStream(pmc)) {
                // The half-written list goes back unsubmitted, and pending read-backs are dropped
                // because their picture will not be decoded.
                vReleaseMoCompList(pmc);
                for (MOCOMPREADBACK& rb : pmc->aReadBack) vFreeMoCompReadBack(&rb);
                lpData->ddRVal = E_FAIL;
                return DDHAL_DRIVER_HANDLED;
            }
            vSubmitMoCompList(pmc);
        }
    }
    // Runs after the submits, since it waits for their time stamps. It leaves no request pending,
    // so no slot keeps a pointer to the caller's output beyond this call.
    vFinishMoCompReadBack(pmc);
    if (bRefused) lpData->ddRVal = E_INVALIDARG;
    return DDHAL_DRIVER_HANDLED;
}
