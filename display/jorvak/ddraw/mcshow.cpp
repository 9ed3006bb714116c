// Showing a decoded frame: the overlay cannot scan the decoder's planar frames, so each show converts
// one into the next of the three 16-bit RGB output frames and points stream 1 at it.
#include <algorithm>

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

// Families 7F03 and 7F07. The scaler and sub-picture pass of the 3D engine is not built: the
// frame is shown at its own size without the sub-picture.
BOOL bMoCompShowFrameB(PDEV* ppdev, DD_SURFACE_LOCAL* pTarget) {
    MOCOMPSTATE& st = gMcState;
    const DD_SURFACE_GLOBAL* pGbl = pTarget->lpGbl;
    BOOL bDxva = ppdev->pShared->ulMoCompMode == MC_MODE_DXVA;
    ULONG fp = static_cast<ULONG>(pGbl->fpVidMem);
    if (bDxva) {
        const MCDEST* pDest = nullptr;
        for (ULONG i = 0; i < std::min<ULONG>(ppdev->mc.cMcun, MC_MAX_OUTPUTS); ++i)
            if (st.aDest[i].fpVidMem == fp && st.aDest[i].pLcl) pDest = &st.aDest[i];
        if (!pDest) {
            ++st.cRefused;
            return TRUE;
        }
        if (!pDest->bDone) return TRUE;
    }
    ULONG cx = pGbl->wWidth, cy = pGbl->wHeight;
    if (!cx || cy < 2) return TRUE;
    if ((cx != st.cxOutput || cy != st.cyOutput) && hrMakeOutputFrames(ppdev, cx, cy) != DD_OK) return FALSE;
    ULONG ulCopy = ulAddr(ppdev->mc.pjScreenCopy);
    SOURCE s = srcPlanes(fp + ulCopy, cx, cy);
    s.ulLuma -= ulCopy, s.ulChroma1 -= ulCopy, s.ulChroma2 -= ulCopy;
    const MOCOMPREC* pRec = pMoCompRecord(ppdev);
    BOOL bFields = !bDxva && pRec && pRec->ulPicStructure != kFrameStructure;
    for (ULONG iPass = 0; iPass < (bFields ? 2u : 1u); ++iPass) {
        st.iOutput = (st.iOutput + 1) % 3;
        ULONG ulOut = st.aOutput[st.iOutput].ulCpuAligned - ulCopy;
        vConvert(ppdev, s, cy, bFields ? iPass + 1 : 0, ulOut, st.ulOutputWord + 0xFFF9);
        vPointStream(ppdev, ulOut);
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
    // Family 7F05's conversion registers are not built; other families have no show of their own.
    ULONG f = ppdev->ulFamilyId;
    return f == 0x7F03 || f == 0x7F07 ? bMoCompShowFrameB(ppdev, pTarget) : FALSE;
}
