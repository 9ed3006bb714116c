// Showing a decoded frame: the overlay cannot scan the decoder's planar frames, so each show converts
// one into the next of the three 16-bit RGB output frames and points stream 1 at it. A frame the
// overlay shows smaller, or with the sub-picture, is converted into the work buffer first and a pass
// of the 3D engine scales it into the output frame, mixing the sub-picture in.
#include <algorithm>
#include <cstring>

#include "jorvak/ddraw/mocomp.h"
#include "jorvak/ddraw/streams.h"
#include "jorvak/fifo/fifo.h"

namespace {

constexpr ULONG kFrameStructure = 64;  // MOCOMPREC picture structure: 16 top, 32 bottom field
constexpr ULONG kStreamSource = 0xB4;

VOID vSync(PDEV* ppdev, ULONG ulMask) { vFifoWrite(ppdev, FIFO_CMD_WAIT_UNITS | ulMask << 16); }

// The picture's planes as the decoder lays them out behind a 2-KB aligned frame start.
struct SOURCE {
    ULONG ulLuma, ulChroma1, ulChroma2, w64;
};

SOURCE srcPlanes(ULONG ulFrame, ULONG cx, ULONG cy) {
    SOURCE s;
    s.w64 = (cx + 63) & ~63u;
    s.ulLuma = (ulFrame + 2047) & ~2047u;
    ULONG g = (s.w64 * cy + 8190) & ~0x1FFFu;
    s.ulChroma1 = s.ulLuma + g + ((g & 0x2000) ? 0 : 0x2000);
    ULONG c = ((g >> 2) + 8190) & ~0x1FFFu;
    s.ulChroma2 = s.ulChroma1 + c + ((c & 0x2000) ? 0x2000 : 0);
    return s;
}

// One conversion pass: iField 0 a frame, 1 the top field, 2 the bottom one.
VOID vConvert(PDEV* ppdev, const SOURCE& s, ULONG cy, ULONG iField, ULONG ulDest, ULONG ulPitchWord) {
    ULONG ulBottom = iField == 2 ? 8 : 0;
    ULONG cLines = iField ? cy / 2 : cy;
    ULONG ulStride = (s.w64 - (iField ? 22 : 23)) * 0x80008;
    ULONG ulStart = 0x8200003 | (iField ? s.w64 * 16 + 0x5FFFFF50 : s.w64 * 16 - 184);
    vFifoReserve(ppdev, 11);
    vSync(ppdev, 0x8E);
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(7, 0x51));
    vFifoWrite(ppdev, s.ulLuma | ulBottom);
    vFifoWrite(ppdev, ulDest);
    vFifoWrite(ppdev, (s.w64 / 8 - 1) | (cLines - 1) << 16);
    vFifoWrite(ppdev, ulPitchWord);
    vFifoWrite(ppdev, s.ulChroma1 | ulBottom);
    vFifoWrite(ppdev, s.ulChroma2 | ulBottom);
    vFifoWrite(ppdev, ulStride);
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(1, 0x50));
    vFifoWrite(ppdev, ulStart);
}

// The overlay takes the frame just written: device offsets are the frame-buffer offsets the stream
// registers expect.
VOID vPointStream(PDEV* ppdev, ULONG ulOffset) {
    vFifoReserve(ppdev, 3);
    vSync(ppdev, 0x0F);
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(1, kStreamSource));
    vFifoWrite(ppdev, ulOffset);
    ppdev->aStream[0].ulSourceAddress = ulOffset;
}

constexpr ULONG kSpDraw = 1, kSpPalette = 2, kSpSurface = 4;
constexpr ULONG kFieldPairShown = 4;  // MOCOMPREC flags: the last show was a field pair
constexpr ULONG kScalerStart = 0xB0000000;

VOID vFloat(PDEV* ppdev, FLOAT f) {
    ULONG ul;
    std::memcpy(&ul, &f, sizeof ul);
    vFifoWrite(ppdev, ul);
}

VOID vRegister(PDEV* ppdev, ULONG ulReg, ULONG ulValue) {
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(1u, ulReg));
    vFifoWrite(ppdev, ulValue);
}

// log2 of the texture extent: v rounded up to a power of two from 2^lo to 1024.
ULONG ulLog2Class(ULONG v, ULONG lo) {
    ULONG c = lo;
    while (c < 10 && (1u << c) < v) ++c;
    return c;
}

// The palette into the next of the four palette buffers: entry a * 16 + k is colour k at alpha
// level a, 4 bits of Cr, Cb and Y (none where Y is 0).
VOID vExpandPalette(MOCOMPREC* pRec) {
    MOCOMPSTATE& st = gMcState;
    ULONG i = (st.iPalette + 1) % 4;
    if (!gMoComp.aulPaletteCpu[i]) return;
    auto* pus = reinterpret_cast<USHORT*>(static_cast<ULONG_PTR>(gMoComp.aulPaletteCpu[i]));
    for (ULONG a = 0; a < 16; ++a)
        for (ULONG k = 0; k < 16; ++k) {
            ULONG v = pRec->aulPalette[k], y = (v >> 16) & 0xFF, cr = (v >> 8) & 0xFF, cb = v & 0xFF;
            pus[a * 16 + k] = static_cast<USHORT>(a << 12 | (y ? (cr >> 4) << 8 | (cb >> 4) << 4 | y >> 4 : 0));
        }
    st.iPalette = i;
    pRec->ulSpFlags &= ~kSpPalette;
}

// The IA44 rows of the blend's source rectangle, as the application loaded them into the current
// sub-picture buffer, into the next buffer as the texture: rows padded to the texture width.
VOID vBuildSubpicTexture(MOCOMPREC* pRec) {
    MOCOMPSTATE& st = gMcState;
    pRec->ulSpFlags &= ~kSpSurface;
    st.ulSpTexture = st.ulSpTextureSize = 0;
    if (st.iSubpic < 0 || st.iSubpic > 3) return;
    ULONG iFrom = static_cast<ULONG>(st.iSubpic), iTo = (iFrom + 1) % 4;
    ULONG left = pRec->ulSpSrcTopLeft & 0xFFFF, top = pRec->ulSpSrcTopLeft >> 16;
    ULONG right = pRec->ulSpSrcBottomRight & 0xFFFF, bottom = pRec->ulSpSrcBottomRight >> 16;
    if (right <= left || bottom <= top || right - left > 1024 || bottom - top > 1024) return;
    ULONG cx = right - left, cy = bottom - top, lw = ulLog2Class(cx, 6), lh = ulLog2Class(cy, 5);
    ULONG cxTex = 1u << lw, cyTex = 1u << lh, stride = pRec->ulSpStride;
    // The rows read must lie inside what was loaded, the texture inside its buffer.
    ULONGLONG cjRead = ULONGLONG{stride} * (bottom - 1) + right;
    if (!gMoComp.aulSubpicCpu[iFrom] || !gMoComp.aulSubpicCpu[iTo] || cjRead > pRec->ulSpSize ||
        cjRead > cjSubpicTable(iFrom) || ULONGLONG{cxTex} * cyTex > cjSubpicTable(iTo))
        return;
    const BYTE* pjFrom = reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(gMoComp.aulSubpicCpu[iFrom]));
    BYTE* pjTo = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(gMoComp.aulSubpicCpu[iTo]));
    std::memset(pjTo, 0, cxTex * cyTex);
    for (ULONG y = 0; y < cy; ++y) std::memcpy(pjTo + y * cxTex, pjFrom + (top + y) * stride + left, cx);
    st.iSubpic = static_cast<LONG>(iTo);
    st.ulSpTexture = 0x62000700 | lh << 4 | lw;
    st.ulSpTextureSize = cy << 16 | cx;
}

// The 3D pass: the work buffer (rows of 2 KB, iField as vConvert's) scaled into the output frame
// of cxOut x cyOut, the sub-picture over it when bSubpic; one triangle covers the output.
VOID vScalePass(PDEV* ppdev, ULONG ulWork, ULONG cx, ULONG cy, ULONG iField, ULONG cxOut, ULONG cyOut, ULONG ulOut,
                BOOL bSubpic, BOOL bExpanded) {
    MOCOMPSTATE& st = gMcState;
    ULONG cySrc = iField ? cy / 2 : cy;
    ULONG r = std::max(16 * cx / cxOut, 16 * cySrc / cyOut);
    ULONG ulFilter = r < 33 || r > 63 ? 0x50001 : ((208 - 8 * r) & 0xFF8) | 0x51007;
    vFifoReserve(ppdev, 64);
    vSync(ppdev, 0x09);
    vRegister(ppdev, 0x1E, 0x4000010);
    vRegister(ppdev, 0x20, ulFilter);
    if (bSubpic) vRegister(ppdev, 0x21, ulFilter | 0x200000);
    vRegister(ppdev, 0x22, ulWork);
    if (bSubpic) vRegister(ppdev, 0x23, gMoComp.aulSubpicDev[st.iSubpic]);
    vRegister(ppdev, 0x24, 0x100410);
    if (bSubpic) {
        vRegister(ppdev, 0x25, 0x4802A00);
        vRegister(ppdev, 0x1F, gMoComp.aulPaletteDev[st.iPalette]);
        vRegister(ppdev, 0x26, 0);
    }
    vRegister(ppdev, 0x27, bSubpic ? ((st.ulSpTexture & 0xFF) << 12 | 0x67700EAA | (bExpanded ? 0x80000000 : 0)) : 0x2000EAA);
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(3u, 0x30u));
    for (int i = 0; i < 3; ++i) vFifoWrite(ppdev, 0);
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(3u, 0x34u));
    vFifoWrite(ppdev, ulOut / 8 + st.ulOutputUnits);
    vFifoWrite(ppdev, 0);
    vFifoWrite(ppdev, 0x7FFF7FF);
    vFifoWrite(ppdev, bSubpic ? 0x8203000D : 0x820300CD);
    FLOAT W = FLOAT(cxOut), H = FLOAT(cyOut), w = FLOAT(cx), h = FLOAT(cy);
    FLOAT vb = h + 0.5f, vt = 0.5f - h;
    if (iField == 1) vb = h / 2 + 0.5f, vt = 0.5f - h / 2;
    if (iField == 2) vb = h / 2, vt = -(h / 2);
    FLOAT su = FLOAT(st.ulSpTextureSize & 0xFFFF), sv = FLOAT(st.ulSpTextureSize >> 16);
    const FLOAT v[3][7] = {{-W, H, 1.0f, 0.5f - w, vb, 0.5f - su, sv + 0.5f},
                           {W, -H, 1.0f, w + 0.5f, vt, su + 0.5f, 0.5f - sv},
                           {W, H, 1.0f, w + 0.5f, vb, su + 0.5f, sv + 0.5f}};
    for (const auto& vertex : v)
        for (int k = 0; k < (bSubpic ? 7 : 5); ++k) vFloat(ppdev, vertex[k]);
}

// In DXVA mode only a destination entry whose picture is done is shown; a surface that never was
// one is counted.
BOOL bFrameReady(PDEV* ppdev, ULONG fp) {
    MOCOMPSTATE& st = gMcState;
    if (ppdev->pShared->ulMoCompMode != MC_MODE_DXVA) return TRUE;
    const MCDEST* pDest = nullptr;
    for (ULONG i = 0; i < std::min<ULONG>(ppdev->mc.cMcun, MC_MAX_OUTPUTS); ++i)
        if (st.aDest[i].fpVidMem == fp && st.aDest[i].pLcl) pDest = &st.aDest[i];
    if (!pDest) ++st.cRefused;
    return pDest && pDest->bDone;
}

// Families 7F03 and 7F07.
BOOL bMoCompShowFrameB(PDEV* ppdev, DD_SURFACE_LOCAL* pTarget) {
    MOCOMPSTATE& st = gMcState;
    const DD_SURFACE_GLOBAL* pGbl = pTarget->lpGbl;
    BOOL bDxva = ppdev->pShared->ulMoCompMode == MC_MODE_DXVA;
    ULONG fp = static_cast<ULONG>(pGbl->fpVidMem);
    if (!bFrameReady(ppdev, fp)) return TRUE;
    ULONG cx = pGbl->wWidth, cy = pGbl->wHeight;
    if (!cx || cy < 2) return TRUE;
    if ((cx != st.cxOutput || cy != st.cyOutput) && hrMakeOutputFrames(ppdev, cx, cy) != DD_OK) return FALSE;
    ULONG ulCopy = ulAddr(ppdev->mc.pjScreenCopy);
    SOURCE s = srcPlanes(fp + ulCopy, cx, cy);
    s.ulLuma -= ulCopy, s.ulChroma1 -= ulCopy, s.ulChroma2 -= ulCopy;
    MOCOMPREC* pRec = pMoCompRecord(ppdev);
    // With at most 8 MB there is no room for the sub-picture's pass.
    if (pRec && ppdev->cjVideoMemory <= (8u << 20)) pRec->ulSpFlags &= ~kSpDraw;
    // Shown smaller than the frame: the 3D pass scales it down (the stream enlarges by itself).
    const MOCOMPWORDS& m = ppdev->mc;
    ULONG cxWant = m.ulWantedSize >> 16, cyWant = m.ulWantedSize & 0xFFFF;
    ULONG cxOut = cxWant && cxWant < (m.ulWantedLimit >> 16) ? std::min(cxWant, cx) : cx;
    ULONG cyOut = cyWant && cyWant < (m.ulWantedLimit & 0xFFFF) ? std::min(cyWant, cy) : cy;
    BOOL bDraw = pRec && (pRec->ulSpFlags & kSpDraw);
    // The pass needs the work buffer, in video memory, of 2-KB rows.
    const HEAPNODE* pohWork = gMoComp.aspWide[0].poh;
    ULONG cjWork = pohWork && gMoComp.aulWideDev[0] ? pohWork->ulOffset + pohWork->cjSize - gMoComp.aulWideDev[0] : 0;
    BOOL bPass = (cxOut != cx || cyOut != cy || bDraw) && gMoComp.bSpSet && cx <= 1024 && cy * 2048 <= cjWork;
    BOOL bFields = !bDxva && pRec && pRec->ulPicStructure != kFrameStructure;
    for (ULONG iPass = 0; iPass < (bFields ? 2u : 1u); ++iPass) {
        st.iOutput = (st.iOutput + 1) % 3;
        ULONG ulOut = st.aOutput[st.iOutput].ulCpuAligned - ulCopy;
        ULONG iField = bFields ? iPass + 1 : 0;
        if (bPass) {
            vConvert(ppdev, s, cy, iField, gMoComp.aulWideDev[0], 0x4000 + gMoComp.ulSpWord);
            BOOL bExpanded = FALSE;
            if (bDraw && (pRec->ulSpFlags & kSpPalette)) {
                vExpandPalette(pRec);
                bExpanded = TRUE;
            }
            if (bDraw && (pRec->ulSpFlags & kSpSurface)) vBuildSubpicTexture(pRec);
            vScalePass(ppdev, gMoComp.aulWideDev[0], cx, cy, iField, cxOut, cyOut, ulOut, bDraw && st.ulSpTexture, bExpanded);
        } else {
            vConvert(ppdev, s, cy, iField, ulOut, st.ulOutputWord + 0xFFF9);
        }
        vPointStream(ppdev, ulOut);
        st.iOutputShown = st.iOutput;
    }
    return TRUE;
}

// One direction's factor of family 7F05's scaler: the step in 1/4096 source pixels and the inverse
// ratio in 1/256.
ULONG ulScaleFactor(ULONG cjSrc, ULONG cOut) { return ((cjSrc * 4096 + cOut - 1) / cOut) | ((cOut * 256 / cjSrc) & 0x1FF) << 16; }

// Family 7F05: its conversion registers scale the planar frame into the next output frame. The
// sub-picture's quad is not built on this family: its draw flag shows the frame alone.
BOOL bMoCompShowFrameA(PDEV* ppdev, DD_SURFACE_LOCAL* pTarget) {
    MOCOMPSTATE& st = gMcState;
    const DD_SURFACE_GLOBAL* pGbl = pTarget->lpGbl;
    ULONG fp = static_cast<ULONG>(pGbl->fpVidMem);
    if (!bFrameReady(ppdev, fp)) return TRUE;
    ULONG cx = pGbl->wWidth, cy = pGbl->wHeight;
    if (!cx || cy < 2) return TRUE;
    if ((cx != st.cxOutput || cy != st.cyOutput) && hrMakeOutputFrames(ppdev, cx, cy) != DD_OK) return FALSE;
    MOCOMPREC* pRec = pMoCompRecord(ppdev);
    if (pRec) pRec->ulSpFlags &= ~kSpDraw;
    ULONG ulCopy = ulAddr(ppdev->mc.pjScreenCopy);
    ULONG w64 = (cx + 63) & ~63u, F = w64 * std::max<ULONG>(cy, 256);
    ULONG ulLuma = ((fp + ulCopy + 2047) & ~2047u) - ulCopy, ulChroma1 = ulLuma + F, ulChroma2 = ulChroma1 + F / 4;
    BOOL bFields = ppdev->pShared->ulMoCompMode != MC_MODE_DXVA && pRec && pRec->ulPicStructure != kFrameStructure;
    // The wanted size against its limit: the frame shrinks to the overlay's window, never grows.
    const MOCOMPWORDS& m = ppdev->mc;
    ULONG cxWant = m.ulWantedSize >> 16, cyWant = m.ulWantedSize & 0xFFFF;
    ULONG cxLimit = m.ulWantedLimit >> 16, cyLimit = m.ulWantedLimit & 0xFFFF;
    ULONG cxOut = w64, ulH = 0x1001000;
    if (cxWant && cxWant < cxLimit) {
        cxOut = cxWant * w64 / cxLimit + 2;
        if (cxOut <= 48) cxOut = cyWant = 49;
        ulH = ulScaleFactor(w64, cxOut);
    }
    ULONG cyOut = std::max<ULONG>(cyWant && cyWant < cyLimit ? cy * cyWant / cyLimit : cy, 49);
    ULONG ulV;
    if (!bFields) ulV = cyOut == cy ? 0x1001000 : ulScaleFactor(cy, cyOut);
    else if (cyOut == cy) ulV = 0x8000;
    else if (cy / 2 < cyOut) ulV = cy * 0x8000 / cyOut;
    else ulV = ((cy * 2048 + cyOut - 1) / cyOut) | ((cyOut * 256 / (cy / 2)) & 0x1FF) << 16;
    vFifoReserve(ppdev, 37);
    vSync(ppdev, 0xFE);
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(2u, 0xDBu));
    vFifoWrite(ppdev, 0x20001000);
    vFifoWrite(ppdev, 0x4FFF3FFF);
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(2u, 0xD6u));
    vFifoWrite(ppdev, 0xFFFF00);
    vFifoWrite(ppdev, 0xFFFFFFFF);
    vRegister(ppdev, 0xE3, w64 + 0x10100000);
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(6u, 0x69u));
    vFifoWrite(ppdev, 0);
    vFifoWrite(ppdev, ulH);
    vFifoWrite(ppdev, ulV);
    vFifoWrite(ppdev, (cyOut << 16) + cxOut - 0x10001);
    vFifoWrite(ppdev, bFields ? w64 * 16 - 171 : w64 * 16 - 183);
    vFifoWrite(ppdev, 0);
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(2u, 0x62u));
    vFifoWrite(ppdev, (w64 - (bFields ? 22 : 23)) * 0x80008);
    vFifoWrite(ppdev, (((w64 - 1) >> 1) & 0x7FF) + (bFields ? ((cy - 1) & ~1u) * 0x8000 : (cy - 1) << 16));
    for (ULONG iPass = 0; iPass < (bFields ? 2u : 1u); ++iPass) {
        ULONG J = !bFields || cy / 2 >= cyOut ? 0 : 0x80000, ulBottom = 0;
        if (bFields) {
            BOOL bBottom = iPass == 1;
            J |= bBottom ? 0xE0 : 0x20;
            ulBottom = bBottom ? 8 : 0;
            pRec->flFlags |= kFieldPairShown;
        } else if ((cxOut == w64 || cyOut == cy) && pRec && (pRec->flFlags & kFieldPairShown)) {
            pRec->flFlags &= ~kFieldPairShown;
            J |= 0xF8;
        }
        st.iOutput = (st.iOutput + 1) % 3;
        ULONG ulOut = st.aOutput[st.iOutput].ulCpuAligned - ulCopy;
        vFifoReserve(ppdev, 82);
        vSync(ppdev, 0xAE);
        vRegister(ppdev, 0xDD, 0xD000A000);
        vRegister(ppdev, 0xDA, 0x470000);
        vRegister(ppdev, 0xDF, (cxOut << 16) + cyOut - 0x10001);
        vRegister(ppdev, 0xE2, ulOut);
        vRegister(ppdev, 0xD0, 0);
        vFifoWrite(ppdev, FIFO_CMD_REGISTERS(3u, 0x64u));
        vFifoWrite(ppdev, ulChroma2 + ulBottom);
        vFifoWrite(ppdev, ulChroma1 + ulBottom);
        vFifoWrite(ppdev, ulLuma + ulBottom);
        vRegister(ppdev, 0x6F, (J | 0x1000000) + 0x20000);
        vRegister(ppdev, 0xD3, 0x55DB1);
        vFifoWrite(ppdev, kScalerStart);
        // The overlay's start offsets within the frame, on each pipe that shows it.
        vFifoReserve(ppdev, 4);
        vRegister(ppdev, kStreamSource, ppdev->aStream[0].ulStartOffset + ulOut);
        if (bIga2Active(ppdev)) vRegister(ppdev, 0xAF, ppdev->aStream[1].ulStartOffset + ulOut);
        ppdev->aStream[0].ulSourceAddress = ppdev->aStream[0].ulStartOffset + ulOut;
        st.iOutputShown = st.iOutput;
    }
    return TRUE;
}

}  // namespace

ULONG ulMoCompShownOffset(PDEV* ppdev) {
    const MCNODE& n = gMcState.aOutput[gMcState.iOutputShown % 3];
    return n.poh ? n.ulCpuAligned - ulAddr(ppdev->mc.pjScreenCopy) : 0;
}

BOOL bMoCompShowFrame(PDEV* ppdev, DD_SURFACE_LOCAL* pTarget) {
    ppdev->mc.pShowTarget = pTarget;
    if (!pTarget || !pTarget->lpGbl || !ppdev->mc.bActive || !ppdev->mc.cMcun) return FALSE;
    ULONG f = ppdev->ulFamilyId;
    if (f == FAMILY_7F05) return bMoCompShowFrameA(ppdev, pTarget);
    return f == 0x7F03 || f == 0x7F07 ? bMoCompShowFrameB(ppdev, pTarget) : FALSE;
}
