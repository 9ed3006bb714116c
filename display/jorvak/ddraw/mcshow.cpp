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

constexpr ULONG kSpDraw = 1, kSpPalette = 2, kSpSurface = 4, kSpGeometry = 8;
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

// Family 7F05's palette colour: studio-range ITU-R 601 to RGB, 4 bits a component.
ULONG ulRgb444(ULONG y, ULONG cr, ULONG cb) {
    double yy = 1.164 * (double(y) - 16);
    double r = double(std::clamp<ULONG>(cr, 16, 240)) - 128, b = double(std::clamp<ULONG>(cb, 16, 240)) - 128;
    auto c4 = [](double v) { return ULONG(std::clamp(v, 0.0, 255.0) + 0.5) >> 4; };
    return c4(yy + 1.596 * r) << 8 | c4(yy - 0.813 * r - 0.391 * b) << 4 | c4(yy + 2 * b);
}

// The palette into the next of the four palette buffers: entry a * 16 + k is colour k at alpha
// level a. Family 7F05 takes the colour as RGB; the others as 4 bits of Cr, Cb and Y (none where Y
// is 0).
VOID vExpandPalette(MOCOMPREC* pRec, BOOL bRgb) {
    MOCOMPSTATE& st = gMcState;
    ULONG i = (st.iPalette + 1) % 4;
    if (!gMoComp.aulPaletteCpu[i]) return;
    auto* pus = reinterpret_cast<USHORT*>(static_cast<ULONG_PTR>(gMoComp.aulPaletteCpu[i]));
    for (ULONG k = 0; k < 16; ++k) {
        ULONG v = pRec->aulPalette[k], y = (v >> 16) & 0xFF, cr = (v >> 8) & 0xFF, cb = v & 0xFF;
        ULONG ulColour = bRgb ? ulRgb444(y, cr, cb) : y ? (cr >> 4) << 8 | (cb >> 4) << 4 | y >> 4 : 0;
        for (ULONG a = 0; a < 16; ++a) pus[a * 16 + k] = static_cast<USHORT>(a << 12 | ulColour);
    }
    st.iPalette = i;
    pRec->ulSpFlags &= ~kSpPalette;
}

// Where texel (x, y) of a texture cxTex wide lies: rows one after another, or (family 7F05) tiles
// of 64 x 32, each four groups of eight rows, in each group the 16 dwords across, each for its
// eight rows in turn.
ULONG ulTexelAt(ULONG x, ULONG y, ULONG cxTex, BOOL bTiled) {
    if (!bTiled) return y * cxTex + x;
    ULONG ulTile = (y / 32) * (cxTex / 64) + x / 64;
    return ulTile * 2048 + (y % 32 / 8) * 512 + ((x % 64 / 4) * 8 + y % 8) * 4 + x % 4;
}

// The IA44 rows of the blend's source rectangle, as the application loaded them into the current
// sub-picture buffer, into the next buffer as the texture.
VOID vBuildSubpicTexture(MOCOMPREC* pRec, BOOL bTiled) {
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
    for (ULONG y = 0; y < cy; ++y)
        for (ULONG x = 0; x < cx; ++x) pjTo[ulTexelAt(x, y, cxTex, bTiled)] = pjFrom[(top + y) * stride + left + x];
    st.iSubpic = static_cast<LONG>(iTo);
    st.ulSpTexture = bTiled ? 0x1F0000 | lh << 8 | lw : 0x62000700 | lh << 4 | lw;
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
                vExpandPalette(pRec, FALSE);
                bExpanded = TRUE;
            }
            if (bDraw && (pRec->ulSpFlags & kSpSurface)) vBuildSubpicTexture(pRec, FALSE);
            vScalePass(ppdev, gMoComp.aulWideDev[0], cx, cy, iField, cxOut, cyOut, ulOut, bDraw && st.ulSpTexture, bExpanded);
        } else {
            vConvert(ppdev, s, cy, iField, ulOut, st.ulOutputWord + 0xFFF9);
        }
        vPointStream(ppdev, ulOut);
        st.iOutputShown = st.iOutput;
        st.ulShownBias = 0;
    }
    return TRUE;
}

// One direction's factor of family 7F05's scaler: the step in 1/4096 source pixels and the inverse
// ratio in 1/256.
ULONG ulScaleFactor(ULONG cjSrc, ULONG cOut) { return ((cjSrc * 4096 + cOut - 1) / cOut) | ((cOut * 256 / cjSrc) & 0x1FF) << 16; }

// Family 7F05's sub-picture blend: one triangle covers the sub-picture's place on the frame at
// ulFrame (a device address) and maps it onto the texture's source rectangle.
VOID vMoCompSubpictureQuad(PDEV* ppdev, ULONG ulFrame, ULONG ulUnits, ULONG ulBlend) {
    const MOCOMPSTATE& st = gMcState;
    if (st.iSubpic < 0 || st.iSubpic > 3 || !st.ulSpTexture) return;
    const FLOAT* q = st.afSpQuad;
    FLOAT x0 = q[0], y0 = q[1], w = q[2], h = q[3], tw = q[4], th = q[5];
    if (w <= 0 || h <= 0) return;
    vFifoReserve(ppdev, 33);
    vRegister(ppdev, 0x1A, gMoComp.aulSubpicDev[st.iSubpic] + (ppdev->mc.bAgpPresent ? 3 : 2));
    vRegister(ppdev, 0x18, gMoComp.aulPaletteDev[st.iPalette]);
    vRegister(ppdev, 0x1B, st.ulSpTexture + ulBlend);
    vRegister(ppdev, 0x1C, 0x114005);
    vRegister(ppdev, 0x30, 0);
    vRegister(ppdev, 0x32, 0);
    vRegister(ppdev, 0x31, 0x9C001284);
    vRegister(ppdev, 0x34, ulFrame / 8 + ulUnits);
    vRegister(ppdev, 0x35, ULONG(y0) << 16 | ULONG(x0));
    vRegister(ppdev, 0x36, 0x0FFF0FFF);
    vFifoWrite(ppdev, 0x8203000F);
    // The far edges are the origin plus the extent, so that the origin takes texel 0; texel
    // coordinates address the middle of each texel.
    const FLOAT v[3][4] = {{x0 - w, y0 + h, 0.5f - tw, th + 0.5f}, {x0 + w, y0 - h, tw + 0.5f, 0.5f - th}, {x0 + w, y0 + h, tw + 0.5f, th + 0.5f}};
    for (const auto& vertex : v)
        for (FLOAT f : vertex) vFloat(ppdev, f);
}

// The blend's destination rectangle (frame pixels) on an output of cxOut x cyOut scaled from
// w64 x cy, cut to the output; the texture extent shrinks with a cut so the mapping holds.
VOID vPlaceSubpicture(const MOCOMPREC* pRec, ULONG w64, ULONG cy, ULONG cxOut, ULONG cyOut) {
    MOCOMPSTATE& st = gMcState;
    FLOAT sx = FLOAT(cxOut) / FLOAT(w64), sy = FLOAT(cyOut) / FLOAT(cy);
    FLOAT x0 = FLOAT(pRec->ulSpDstPos & 0xFFFF) * sx, y0 = FLOAT(pRec->ulSpDstPos >> 16) * sy;
    FLOAT w = FLOAT(pRec->ulSpDstSize & 0xFFFF) * sx, h = FLOAT(pRec->ulSpDstSize >> 16) * sy;
    FLOAT* q = st.afSpQuad;
    std::fill(q, q + 6, 0.0f);
    if (x0 >= FLOAT(cxOut) || y0 >= FLOAT(cyOut) || w <= 0 || h <= 0) return;
    q[0] = x0, q[1] = y0, q[2] = std::min(w, FLOAT(cxOut) - x0), q[3] = std::min(h, FLOAT(cyOut) - y0);
    q[4] = FLOAT(st.ulSpTextureSize & 0xFFFF) * q[2] / w;
    q[5] = FLOAT(st.ulSpTextureSize >> 16) * q[3] / h;
}

// Family 7F05: its conversion registers scale the planar frame into the next output frame; with
// the draw flag the frame starts 16 rows into its node and the sub-picture's quad mixes over it.
BOOL bMoCompShowFrameA(PDEV* ppdev, DD_SURFACE_LOCAL* pTarget) {
    MOCOMPSTATE& st = gMcState;
    const DD_SURFACE_GLOBAL* pGbl = pTarget->lpGbl;
    ULONG fp = static_cast<ULONG>(pGbl->fpVidMem);
    if (!bFrameReady(ppdev, fp)) return TRUE;
    ULONG cx = pGbl->wWidth, cy = pGbl->wHeight;
    if (!cx || cy < 2) return TRUE;
    if ((cx != st.cxOutput || cy != st.cyOutput) && hrMakeOutputFrames(ppdev, cx, cy) != DD_OK) return FALSE;
    MOCOMPREC* pRec = pMoCompRecord(ppdev);
    BOOL bDraw = pRec && (pRec->ulSpFlags & kSpDraw) && gMoComp.bSpSet;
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
    vRegister(ppdev, 0xE3, w64 + (bDraw ? 0x12100000 : 0x10100000));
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
        ULONG ulFrame = st.aOutput[st.iOutput].ulCpuAligned;
        ULONG ulBias = bDraw ? ((ulFrame + 32 * w64 + 2047) & ~2047u) - ulFrame : 0;
        ULONG ulOut = ulFrame + ulBias - ulCopy;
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
        if (bDraw) {
            BOOL bExpanded = FALSE;
            if (pRec->ulSpFlags & kSpPalette) {
                vExpandPalette(pRec, TRUE);
                bExpanded = TRUE;
            }
            if (pRec->ulSpFlags & kSpSurface) vBuildSubpicTexture(pRec, TRUE);
            vPlaceSubpicture(pRec, w64, cy, cxOut, cyOut);
            pRec->ulSpFlags &= ~kSpGeometry;
            vMoCompSubpictureQuad(ppdev, ulOut, st.ulOutputUnits, bExpanded ? 0x80000000 : 0);
            vFifoReserve(ppdev, 6);
            vFifoWrite(ppdev, 0x4BCC1480);
            vFifoWrite(ppdev, ulOut);
            vFifoWrite(ppdev, w64 + 0x10100000);
            vFifoWrite(ppdev, 0);
            vFifoWrite(ppdev, 0);
            vFifoWrite(ppdev, cyOut << 16 | cxOut);
        }
        // The overlay's start offsets within the frame, on each pipe that shows it.
        vFifoReserve(ppdev, 4);
        vRegister(ppdev, kStreamSource, ppdev->aStream[0].ulStartOffset + ulOut);
        if (bIga2Active(ppdev)) vRegister(ppdev, 0xAF, ppdev->aStream[1].ulStartOffset + ulOut);
        ppdev->aStream[0].ulSourceAddress = ppdev->aStream[0].ulStartOffset + ulOut;
        st.iOutputShown = st.iOutput;
        st.ulShownBias = ulBias;
    }
    return TRUE;
}

}  // namespace

ULONG ulMoCompShownOffset(PDEV* ppdev) {
    const MCNODE& n = gMcState.aOutput[gMcState.iOutputShown % 3];
    return n.poh ? n.ulCpuAligned + gMcState.ulShownBias - ulAddr(ppdev->mc.pjScreenCopy) : 0;
}

BOOL bMoCompShowFrame(PDEV* ppdev, DD_SURFACE_LOCAL* pTarget) {
    ppdev->mc.pShowTarget = pTarget;
    if (!pTarget || !pTarget->lpGbl || !ppdev->mc.bActive || !ppdev->mc.cMcun) return FALSE;
    ULONG f = ppdev->ulFamilyId;
    if (f == FAMILY_7F05) return bMoCompShowFrameA(ppdev, pTarget);
    return f == 0x7F03 || f == 0x7F07 ? bMoCompShowFrameB(ppdev, pTarget) : FALSE;
}
