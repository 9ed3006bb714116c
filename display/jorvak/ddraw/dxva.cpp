// RenderMoComp in DirectX VA mode: the configuration the chip takes (host residuals as 8-bit
// spatial blocks), then each picture's parameters, macroblocks and residuals turned into the
// command lists, and the sub-picture's palette, bitmap and blend.
#include <algorithm>
#include <cstring>

#include "dx/dxva.h"
#include "jorvak/ddraw/mocomp.h"
#include "sharedcore/mcblocks.h"
#include "sharedcore/mcbuffer.h"

namespace {

// The top byte of dwFunction picks the path: 0xFF negotiates a configuration, while 1 to 3 walk
// the call's buffers in order. Picture parameters start a picture and stay in gMcState, where the
// macroblock step reads them back, so they have to come before it. A macroblock buffer takes the
// buffer right after it as its residuals, and then the picture is ended. Palette, bitmap and blend
// buffers fill fields of the same MOCOMPREC. The signedness found in the negotiation carries over
// to the macroblock commands.
constexpr HRESULT kNotReady = HRESULT(0x887601C2);
constexpr ULONG kBig = 0xFFFFF;
constexpr DWORD kMcq7 = DECSURF_MCQ7;

// The one configuration the chip decodes; bSigned: intra residuals signed.
DXVA_ConfigPictureDecode cfgAccepted(const DXVA_ConfigPictureDecode& proposal, BOOL bSigned) {
    // Fields not set below keep the proposal's value, so they cannot make bSameConfig fail.
    DXVA_ConfigPictureDecode c = proposal;
    c.guidConfigBitstreamEncryption = c.guidConfigMBcontrolEncryption = c.guidConfigResidDiffEncryption = DXVA_NoEncrypt;
    c.bConfigBitstreamRaw = 0;
    c.bConfigMBcontrolRasterOrder = 1;
    c.bConfigResidDiffHost = 1;
    c.bConfigSpatialResid8 = 1;
    c.bConfigResid8Subtraction = c.bConfigSpatialHost8or9Clipping = c.bConfigSpatialResidInterleaved = 0;
    c.bConfigResidDiffAccelerator = c.bConfigHostInverseScan = c.bConfigSpecificIDCT = c.bConfig4GroupedCoefs = 0;
    c.bConfigIntraResidUnsigned = bSigned ? 0 : 1;
    return c;
}

BOOL bSameConfig(const DXVA_ConfigPictureDecode& a, const DXVA_ConfigPictureDecode& b) {
    // The comparison begins at the first GUID, because dwFunction and the reserved words before it
    // are not part of the configuration.
    constexpr size_t at = offsetof(DXVA_ConfigPictureDecode, guidConfigBitstreamEncryption);
    return std::memcmp(reinterpret_cast<const BYTE*>(&a) + at, reinterpret_cast<const BYTE*>(&b) + at, sizeof a - at) == 0;
}

// The second byte of the query is kept and the verdict is added to it: 0xFFFFF101 becomes
// 0xFFFFF901 when accepted and 0xFFFFFB01 when refused.
DWORD dwReply(DWORD dwQuery, BOOL bAccepted, DWORD dwKind) {
    DWORD q = (dwQuery >> 8) & 0xFF;
    return 0xFFFF0000u | (q | (bAccepted ? 8u : 0x0Bu)) << 8 | dwKind;
}

DWORD dwQuery(PDD_RENDERMOCOMPDATA pd) {
    ULONG f = pd->dwFunction;
    // A null pointer counts as size zero, so the size tests below also turn away missing buffers.
    ULONG cjIn = pd->lpInputData ? pd->dwInputDataSize : 0, cjOut = pd->lpOutputData ? pd->dwOutputDataSize : 0;
    if ((f & 0xFFFFFF00) == 0xFFFF0000 || (f & 0xFFFFFF00) == 0xFFFF0800) {
        if (ULONG cj = std::min<ULONG>({32, cjIn, cjOut})) std::memcpy(pd->lpOutputData, pd->lpInputData, cj);
        pd->ddRVal = E_FAIL;
        return DDHAL_DRIVER_HANDLED;
    }
    pd->ddRVal = E_INVALIDARG;
    if ((f & 0xFFFFFF00) != 0xFFFFF100 && (f & 0xFFFFFF00) != 0xFFFFF500) return DDHAL_DRIVER_HANDLED;
    BOOL bAccepted = FALSE;
    ULONG kind = f & 0xFF;
    if (kind == 1 && cjIn >= sizeof(DXVA_ConfigPictureDecode) && cjOut >= sizeof(DXVA_ConfigPictureDecode)) {
        DXVA_ConfigPictureDecode in;
        std::memcpy(&in, pd->lpInputData, sizeof in);
        // Unsigned intra residuals are tried first, then signed. If neither matches, the signed
        // form goes back as the counterproposal, with S_FALSE.
        DXVA_ConfigPictureDecode reply = cfgAccepted(in, FALSE);
        BOOL bUnsigned = bSameConfig(in, reply);
        if (!bUnsigned) reply = cfgAccepted(in, TRUE);
        bAccepted = bUnsigned || bSameConfig(in, reply);
        gMcState.bSignedIntra = !bUnsigned;
        if (bAccepted) reply.dwReservedBits[0] = kMcq7;
        reply.dwFunction = dwReply(f, bAccepted, kind);
        std::memcpy(pd->lpOutputData, &reply, sizeof reply);
    } else if (kind == 2 && cjIn >= sizeof(DXVA_ConfigAlphaLoad) && cjOut >= sizeof(DXVA_ConfigAlphaLoad)) {
        DXVA_ConfigAlphaLoad in;
        std::memcpy(&in, pd->lpInputData, sizeof in);
        bAccepted = in.bConfigDataType == 1;
        DXVA_ConfigAlphaLoad reply = in;
        reply.bConfigDataType = 1;
        reply.dwFunction = dwReply(f, bAccepted, kind);
        std::memcpy(pd->lpOutputData, &reply, sizeof reply);
    } else if (kind == 3 && cjIn >= sizeof(DXVA_ConfigAlphaCombine) && cjOut >= sizeof(DXVA_ConfigAlphaCombine)) {
        DXVA_ConfigAlphaCombine in, reply{};
        std::memcpy(&in, pd->lpInputData, sizeof in);
        const BYTE* pj = reinterpret_cast<const BYTE*>(&in);
        // Each byte after dwFunction must be zero, and the reply is the all-zero combination
        // either way.
        bAccepted = std::all_of(pj + 4, pj + sizeof in, [](BYTE b) { return b == 0; });
        reply.dwFunction = dwReply(f, bAccepted, kind);
        std::memcpy(pd->lpOutputData, &reply, sizeof reply);
    } else {
        return DDHAL_DRIVER_HANDLED;
    }
    pd->ddRVal = bAccepted ? DD_OK : S_FALSE;
    return DDHAL_DRIVER_HANDLED;
}

VOID vPictureParameters(PDEV* ppdev, const BYTE* pj, MOCOMPREC* pRec) {
    MOCOMPSTATE& s = gMcState;
    DXVA_PictureParameters p;
    std::memcpy(&p, pj, sizeof p);
    std::memcpy(s.aulParams, pj, sizeof s.aulParams);
    if (p.wDecodedPictureIndex < MC_HISTORY) std::memcpy(s.aulHistory[p.wDecodedPictureIndex], pj, sizeof s.aulParams);
    // The first flag that is set wins, so bSecondField counts only when the picture is neither
    // intra nor backward predicted. Such a second field with structure 2 gives 0x90000000 |
    // 0x40000000 = 0xD0000000.
    ULONG w = p.bPicIntra ? 0x08000000u : p.bPicBackwardPrediction ? 0x18000000u : p.bSecondField ? 0x90000000u : 0x10000000u;
    if (p.bPicStructure == 1) w |= 0x20000000;
    else if (p.bPicStructure == 2) w |= 0x40000000;
    else if (p.bPicStructure == 3) w |= 0x60000000;
    pRec->iDecoded = p.wDecodedPictureIndex;
    pRec->ulPicType = p.bPicIntra ? 1 : p.bPicBackwardPrediction ? 3 : 2;
    // vFlipMoComp writes the same 16, 32 and 64 when a flip names a field or the whole frame.
    pRec->ulPicStructure = p.bPicStructure == 1 ? 16 : p.bPicStructure == 2 ? 32 : 64;
    bMoCompStartPicture(ppdev, w, pRec);
}

// The residual buffer must be one the driver placed: the first address of one of the four sets.
ULONG cjResidualSet(const DDMCBUFFERINFO& b) {
    if (!b.lpCompSurface || !b.lpCompSurface->lpGbl) return 0;
    ULONG ul = static_cast<ULONG>(b.lpCompSurface->lpGbl->fpVidMem);
    // The result is the room from the start of the set to its end, which bounds the residual data.
    // A zero address is rejected, so it cannot match an empty entry.
    for (ULONG i = 0; i < DECSURF_PICTURES; ++i)
        if (ul && ul == gMoComp.aulFrameCpu[i][0] && gMoComp.aulFrameEnd[i] > ul) return gMoComp.aulFrameEnd[i] - ul;
    return 0;
}

// Builds the command word and, for predicted macroblocks, fills the vectors of pmb. A predicted
// macroblock of a frame picture with wMBtype 0x0202 and wPatternCode 0xF00 gives coded blocks
// 0x3C, forward 0x80, motion type 0x400 and one forward vector 0x4000000, together 0x40004BC.
ULONG ulCommand(const DXVA_MBctrl_P_HostResidDiff_1& r, BOOL bIntra, BOOL bFramePicture, MCMACROBLOCK* pmb) {
    ULONG t = r.wMBtype;
    BOOL bMbIntra = bIntra || (t & DXVA_MB_INTRA);
    ULONG cmd = bMbIntra ? 0x3F : (r.wPatternCode >> 6) & 0x3F;
    cmd |= ((t >> 5) & 1) << 6;
    ULONG dirs = (t >> 1) & 3;
    cmd |= (dirs ? dirs : 1) << 7;
    ULONG motion = (t >> 8) & 3;
    cmd |= motion << 9;
    if (!bMbIntra) {
        ULONG ov = (r.wPC_Overflow >> 6) & 0x3F;
        cmd |= ov << 16 | (r.wPC_Overflow & 1u) << 27 | (ov ? 1u << 29 : 0);
        // Motion type 1 in a frame picture and 2 in a field picture use two vectors per direction,
        // so both bits of the direction's pair are set instead of the upper one alone.
        BOOL bTwo = (bFramePicture && motion == 1) || (!bFramePicture && motion == 2);
        ULONG v = motion == 3 ? 0x6000000 : 0;
        if (!v) {
            if (dirs & 1) v |= bTwo ? 0x6000000 : 0x4000000;
            if (dirs & 2) v |= bTwo ? 0x1800000 : 0x1000000;
        }
        cmd |= v;
        // The record's vectors: forward first and second, then backward first and second.
        static const int aiFrom[4] = {0, 2, 1, 3};
        // Each word holds the horizontal part in bits 0 to 15, twelve bits of the vertical part
        // from bit 16 and the field select in bit 28. The select is taken by the record's index,
        // so it moves with its vector. Horizontal -2, vertical 3 and select 1 give 0x1003FFFE.
        for (int k = 0; k < 4; ++k) {
            const DXVA_MVvalue& mv = r.MVector[aiFrom[k]];
            ULONG fs = (t >> (12 + aiFrom[k])) & 1;
            pmb->aulVector[k] = static_cast<USHORT>(mv.horz) | ((static_cast<USHORT>(mv.vert) & 0xFFFu) | fs << 12) << 16;
        }
    } else if (gMcState.bSignedIntra) {
        cmd |= 1u << 31;
    }
    return cmd;
}

// One macroblock-control buffer with its residual buffer; FALSE when they are not the driver's.
BOOL bMacroblocks(PDEV* ppdev, const DDMCBUFFERINFO& mbBuf, const DDMCBUFFERINFO& resBuf, MOCOMPREC* pRec) {
    MOCOMPSTATE& s = gMcState;
    DXVA_PictureParameters p;
    // vPictureParameters must have run for this picture, because size, type and structure come
    // from the block it saved.
    std::memcpy(&p, s.aulParams, sizeof p);
    ULONG cjSet = cjResidualSet(resBuf);
    const BYTE* pjMb = pjMoCompBufferData(mbBuf, cjMoCompBuffer(mbBuf, gMcState.cjFrameBuffer ? gMcState.cjFrameBuffer : 1036800));
    const BYTE* pjRes = pjMoCompBufferData(resBuf, cjSet);
    if (!pjMb || !pjRes) return FALSE;
    BOOL bIntra = p.bPicIntra != 0, bFrame = p.bPicStructure == 3;
    // An intra record is shorter and fills only the front of r; the rest, vectors included, stays
    // zero.
    ULONG cjRecord = bIntra ? sizeof(DXVA_MBctrl_I_HostResidDiff_1) : sizeof(DXVA_MBctrl_P_HostResidDiff_1);
    ULONG cMb = mbBuf.dwDataSize / cjRecord, cx = p.wPicWidthInMBminus1 + 1u;
    ULONG cy = p.wPicHeightInMBminus1 + 1u;
    const BYTE* pjLimit = pjRes + resBuf.dwDataSize;
    for (ULONG i = 0; i < cMb; ++i) {
        DXVA_MBctrl_P_HostResidDiff_1 r{};
        std::memcpy(&r, pjMb + i * cjRecord, cjRecord);
        // The low 24 bits give the residual offset in 4-byte units and the top byte counts skipped
        // macroblocks: 0x02000060 means byte 384 and two skips.
        ULONG cjOffset = (r.dwMB_SNL & 0xFFFFFF) * 4;
        // An offset or row out of range ends the loop, but macroblocks already issued stand and
        // the result is still TRUE. An offset equal to the size passes, and pjLimit marks the end
        // of the data.
        if (cjOffset > resBuf.dwDataSize) break;
        // With 45 macroblocks a row, address 100 is column 10 of row 2, so x is 160 and y is 32.
        ULONG col = r.wMBaddress % cx, row = r.wMBaddress / cx;
        if (row >= cy) break;
        MCMACROBLOCK mb{};
        mb.ulCommand = ulCommand(r, bIntra, bFrame, &mb);
        mb.x = col * 16, mb.y = row * 16;
        mb.ulResidual = ulAddr(pjRes + cjOffset);
        if (s.cLog < MC_LOG_WORDS) s.aulLog[s.cLog++] = mb.ulCommand;
        bMoCompMacroblock(ppdev, &mb, pRec, pjLimit);
        // Skipped macroblocks repeat it further right, inside the row, predicted only.
        ULONG cSkip = std::min<ULONG>(r.dwMB_SNL >> 24, cx - 1 - col);
        // Clearing the coded-block and overflow bits leaves direction, motion type and vectors, so
        // 0x40004BC becomes 0x4000480.
        mb.ulCommand &= ~(0x3Fu | 0x3Fu << 16 | 1u << 27 | 1u << 29);
        for (ULONG k = 0; k < cSkip; ++k) {
            mb.x += 16;
            bMoCompMacroblock(ppdev, &mb, pRec, pjLimit);
        }
    }
    return TRUE;
}

VOID vPalette(const BYTE* pj, MOCOMPREC* pRec) {
    // The second byte of an entry lands lowest, then the first, then the third, and the fourth is
    // dropped: 10 20 30 in hex becomes 0x301020. The caller has checked for 64 bytes.
    for (ULONG i = 0; i < 16; ++i) {
        const BYTE* e = pj + 4 * i;
        pRec->aulPalette[i] = ULONG(e[1]) | ULONG(e[0]) << 8 | ULONG(e[2]) << 16;
    }
    pRec->ulSpFlags |= 2;
}

VOID vSubpicture(PDEV* ppdev, const BYTE* pj, ULONG cj, const DXVA_BufferDescription& d, MOCOMPREC* pRec) {
    MOCOMPSTATE& s = gMcState;
    if (!gMoComp.bSpSet || s.iSubpic < 0 || s.iSubpic > 3) return;
    ULONG i = static_cast<ULONG>(s.iSubpic), cjTable = cjSubpicTable(i);
    // A bitmap larger than its table is cut, and ulSpSize below tells the length really copied.
    ULONG cjCopy = std::min(cj, cjTable);
    if (!cjCopy || !gMoComp.aulSubpicCpu[i]) return;
    std::memcpy(reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(gMoComp.aulSubpicCpu[i])), pj, cjCopy);
    pRec->ulSpData = gMoComp.aulSubpicDev[i];
    pRec->ulSpStride = d.dwStride;
    pRec->ulSpSize = cjCopy;
    pRec->ulSpFlags |= 4;
    ppdev->mc.bSubpicChanged = TRUE;
}

VOID vBlend(PDEV* ppdev, const BYTE* pj, MOCOMPREC* pRec) {
    DXVA_BlendCombination b;
    std::memcpy(&b, pj, sizeof b);
    if (b.bBlendOn != 1) {
        // Switching the blend off also clears the palette and bitmap flags, which come back only
        // when those buffers are sent again.
        pRec->ulSpFlags = 0;
        return;
    }
    const RECT& src = b.GraphicSourceRect;
    const RECT& dst = b.GraphicDestinationRect;
    // The low half is masked because a negative left would spread its sign bits over the top.
    pRec->ulSpSrcTopLeft = ULONG(src.top) << 16 | (ULONG(src.left) & 0xFFFF);
    pRec->ulSpSrcBottomRight = ULONG(src.bottom) << 16 | (ULONG(src.right) & 0xFFFF);
    ULONG ulPos = ULONG(dst.top) << 16 | (ULONG(dst.left) & 0xFFFF);
    ULONG ulSize = ULONG(dst.bottom - dst.top) << 16 | (ULONG(dst.right - dst.left) & 0xFFFF);
    // This has to compare before the stores below replace the old position and size.
    if (ulPos != pRec->ulSpDstPos || ulSize != pRec->ulSpDstSize) pRec->ulSpFlags |= 8;
    pRec->ulSpDstPos = ulPos;
    pRec->ulSpDstSize = ulSize;
    pRec->ulSpFlags |= 1;
    MOCOMPWORDS& m = ppdev->mc;
    // A new bitmap over a frame already on show would otherwise stay unseen until a frame is next
    // shown.
    if (m.bSubpicChanged && m.pShowTarget) {
        bMoCompShowFrame(ppdev, m.pShowTarget);
        m.bSubpicChanged = m.bDecodeStarted = FALSE;
    }
}

}  // namespace

DWORD hrMoCompRenderDxva(PDEV* ppdev, PDD_RENDERMOCOMPDATA pd) {
    ULONG top = pd->dwFunction >> 24;
    if (top == 0xFF) return dwQuery(pd);
    if (top == 1) {
        if (pd->lpOutputData && pd->dwOutputDataSize >= 4) {
            ULONG ul = 4;
            std::memcpy(pd->lpOutputData, &ul, 4);
        }
        ppdev->mc.bDecodeStarted = TRUE;
    } else if (top != 2 && top != 3) {
        pd->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_NOTHANDLED;
    }
    MOCOMPREC* pRec = pMoCompRecord(ppdev);
    if (!bMoCompReady(ppdev) || !pRec) {
        pd->ddRVal = kNotReady;
        return DDHAL_DRIVER_HANDLED;
    }
    ULONG n = pd->dwNumBuffers;
    // Dividing the size, not multiplying n, keeps a huge count from overflowing the test.
    if (n && (!pd->lpBufferInfo || !pd->lpInputData || pd->dwInputDataSize / sizeof(DXVA_BufferDescription) < n)) {
        pd->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    const auto* pDesc = static_cast<const DXVA_BufferDescription*>(pd->lpInputData);
    // An error in one buffer does not stop the loop, and no later buffer turns the result back to
    // DD_OK.
    pd->ddRVal = DD_OK;
    for (ULONG k = 0; k < n; ++k) {
        DXVA_BufferDescription d;
        std::memcpy(&d, pDesc + k, sizeof d);
        const DDMCBUFFERINFO& b = pd->lpBufferInfo[k];
        const BYTE* pj = pjMoCompBufferData(b, cjMoCompBuffer(b, d.dwTypeIndex == DXVA_PICTURE_DECODE_BUFFER ? 44 : kBig));
        ULONG cj = pj ? b.dwDataSize : 0;
        switch (d.dwTypeIndex) {
        case DXVA_PICTURE_DECODE_BUFFER:
            if (cj >= sizeof(DXVA_PictureParameters)) vPictureParameters(ppdev, pj, pRec);
            else pd->ddRVal = E_INVALIDARG;
            break;
        case DXVA_MACROBLOCK_CONTROL_BUFFER: {
            DXVA_BufferDescription r{};
            if (k + 1 < n) std::memcpy(&r, pDesc + k + 1, sizeof r);
            // The residual buffer must be the very next one; the ++k below then keeps the loop
            // from handling it again.
            if (k + 1 >= n || r.dwTypeIndex != DXVA_RESIDUAL_DIFFERENCE_BUFFER ||
                !bMacroblocks(ppdev, b, pd->lpBufferInfo[k + 1], pRec)) {
                pd->ddRVal = E_INVALIDARG;
                break;
            }
            ++k;
            bMoCompEndPicture(ppdev, pRec);
            // A picture of prediction alone is decoded too.
            if (pRec->aulFill[0] > 3) bMoCompSubmitFrame(ppdev, pRec);
            else pRec->iSet = 0;
            break;
        }
        case 7:
        case 15:
            pd->ddRVal = E_INVALIDARG;
            break;
        case 8:
            if (cj >= 64) vPalette(pj, pRec);
            break;
        case 9:
            if (pj) vSubpicture(ppdev, pj, cj, d, pRec);
            break;
        case 13:
            if (cj >= sizeof(DXVA_BlendCombination)) vBlend(ppdev, pj, pRec);
            break;
        default:
            break;
        }
    }
    return DDHAL_DRIVER_HANDLED;
}
