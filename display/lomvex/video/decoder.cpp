// The decoder engine: its power, start-up and shutdown, the idle test and the bounded wait, the
// surface addresses it decodes into and what it still does with each surface.
#include "lomvex/video/mocomp.h"

namespace {
constexpr ULONG kMode = 0x8710, kPowerUp = 0x870C, kGeometry = 0x8720, kSurfaces = 0x8724;
constexpr ULONG kSubmit = 0x8708;
constexpr ULONG kStatus = 0x8754, kFinished = 0x875C, kSlotBusy = 0x8774;
constexpr ULONG kNudges = 50000, kWaitMsPerSlot = 50;
// A finished picture's counter lies fewer than this many pictures behind the engine's.
constexpr ULONG kFinishedWindow = 6;

ULONG ulRead(PDEV* ppdev, ULONG offset) { return ulReadReg32(ppdev->pjMmio + offset); }
VOID vWrite(PDEV* ppdev, ULONG offset, ULONG value) { vReg32(ppdev->pjMmio + offset, value); }
BOOL bIntegrated() { return gMoComp.ulDecoderKind == DECODER_INTEGRATED; }

// The status register's idle pattern for the decoder kind.
BOOL bStatusIdle(PDEV* ppdev) {
    const ULONG s = ulRead(ppdev, kStatus);
    // Both patterns want bit 10 set and bits 8 and 9 clear; they differ in which low bits must be
    // set as well. Bits outside the mask are ignored.
    return bIntegrated() ? (s & 0x77B) == 0x47B : (s & 0x703) == 0x403;
}

ULONG cBusySlots(PDEV* ppdev) {
    ULONG c = 0;
    // Each step clears the lowest set bit, so 0x0D is counted in three.
    for (ULONG busy = ulRead(ppdev, kSlotBusy) & 0xFF; busy; busy &= busy - 1) ++c;
    return c;
}

// The counters are four bits wide and wrap, hence the mask: engine 2 and stored 14 lie 4 apart,
// which is finished; engine 2 and stored 3 give 15, which is still to come.
BOOL bFinished(ULONG ulEngine, UCHAR jStored) { return ((ulEngine - jStored) & 15) < kFinishedWindow; }
}  // namespace

MOCOMPSTATE gMoComp = {};
BITSTREAMPOOL& gBitstreamPool = gMoComp.pool;
// Kept outside gMoComp, so clearing that state in vHandOutMoComp does not lose the fact that the
// engine is powered.
ULONG gbDecoderPowered = 0;

BOOL bDecoderIdle(PDEV* ppdev) {
    // Without a running decoder the answer is idle and no engine register is read, so every wait
    // built on this returns at once.
    if (!gMoComp.bMoCompActive || (gMoComp.ulDecoderKind != DECODER_K31 && !bIntegrated())) return TRUE;
    return bStatusIdle(ppdev) && (ulRead(ppdev, kSlotBusy) & 0xFF) == 0;
}

VOID vWaitDecoderIdle(PDEV* ppdev) {
    if (bDecoderIdle(ppdev)) return;
    // 50 ms plus 50 for each busy slot: three busy slots allow 200 ms. After that the caller goes
    // on, idle or not.
    const LONGLONG llLimitMs = kWaitMsPerSlot * (1 + cBusySlots(ppdev));
    // The engine only moves on while the overlay fetches.
    const BOOL bLend = (jVideoRead(ppdev, 0x30) & 0x02) == 0;
    if (bLend) vModifyVideoReg(ppdev, 0x30, 0x02, 0x02);
    const LONGLONG llStart = llNow();
    const LONGLONG llFreq = gMoComp.liPerfFrequency;
    while (!bDecoderIdle(ppdev)) {
        // A frequency of zero ends the wait immediately and keeps the division from failing.
        if (llFreq <= 0 || (llNow() - llStart) * 1000 / llFreq > llLimitMs) break;
    }
    if (bLend) vModifyVideoReg(ppdev, 0x30, 0x00, 0x02);
}

VOID vDecoderPower(PDEV* ppdev, BOOL bOn) {
    if (bOn) {
        jModifySeqReg(ppdev, 0x1E, 0x01, 0x01);
        if (bIntegrated()) {
            // Toggles the enable bit until the status reads idle, and gives up silently after
            // kNudges attempts.
            for (ULONG i = 0; i < kNudges && !bStatusIdle(ppdev); ++i) {
                jModifySeqReg(ppdev, 0x1E, 0x00, 0x01);
                jModifySeqReg(ppdev, 0x1E, 0x01, 0x01);
            }
            jModifySeqReg(ppdev, 0x3C, 0x00, 0x08);
        }
        vWrite(ppdev, kPowerUp, 0);
        if (bIntegrated()) {
            // Reads bVldMode, so the mode must be stored before the engine is powered up, as
            // vStartDecoder does.
            vWrite(ppdev, kMode, gMoComp.bVldMode ? 0x10 : 0x12);
            jModifySeqReg(ppdev, 0x15, 0x40, 0x40);
        } else {
            jModifySeqReg(ppdev, 0x15, (jSeqRead(ppdev, 0x14) & 0x80) ? 0x40 : 0x00, 0x40);
        }
        gbDecoderPowered = 1;
    } else if (gbDecoderPowered) {
        if (gMoComp.ulDecoderKind == DECODER_K31) jModifySeqReg(ppdev, 0x1E, 0x00, 0x01);
        if (bIntegrated()) jModifySeqReg(ppdev, 0x3C, 0x08, 0x08);
        gbDecoderPowered = 0;
    }
}

VOID vStartDecoder(PDEV* ppdev, ULONG cx, ULONG cy, ULONG ulMode) {
    MOCOMPSTATE& m = gMoComp;
    m.ulMoCompMode = ulMode;
    m.bVldMode = ulMode == 2;
    m.cxDecode = cx;
    m.cyDecode = cy;
    // Remembers whether an overlay was in use beforehand; vStopDecoder sets the bank bit of video
    // register 0x32 from it.
    m.bRestoreWindow = ppdev->pGlobal && ppdev->pGlobal->flOverlayInUse != 0;
    const ULONG C = ulDecodeChromaWidth(cx);
    // Needed before any surface is loaded, because vLoadSurfaceAddress derives both chroma
    // addresses from it.
    m.cbLuma = 2 * C * cy;
    for (SURFACESTATE& s : m.aSurfaceState) s = {};
    m.bSubPictureReady = m.bSubPictureShown = m.iSubPicture = 0;
    m.bSourceOffset = m.iLastDisplayed = 0;
    m.jFlipAddrMode = 2;
    vDecoderPower(ppdev, FALSE);
    vDecoderPower(ppdev, TRUE);
    vSetupDecodeDisplay(ppdev);
    // Chroma width from bit 13 up, luma pitch in units of 8 bytes below: C = 360 gives 0x2D0000 |
    // 90 = 0x2D005A.
    vWrite(ppdev, kGeometry, C << 13 | (2 * C) / 8);
    m.bMoCompActive = 1;
    m.bSurfacesLoaded = 0;
    m.liPerfFrequency = llFrequency();
}

VOID vStopDecoder(PDEV* ppdev) {
    MOCOMPSTATE& m = gMoComp;
    // Has to run while bMoCompActive is still set: with the flag cleared bDecoderIdle reports
    // idle, and power would be cut under a working engine.
    vWaitDecoderIdle(ppdev);
    vDecoderPower(ppdev, FALSE);
    // Nothing of the decoder stays on the screen: its graphic, its offsets and its display path.
    if (m.bSubPictureShown) vModifyVideoReg(ppdev, 0x3D, 0x00, 0x40);
    m.bSubPictureShown = 0;
    vResetSubPicture(ppdev);
    if (m.bDecoderDisplay) vModifyVideoReg(ppdev, 0x32, 0x00, 0x40);
    m.bDecoderDisplay = 0;
    vModifyVideoReg(ppdev, 0x32, m.bRestoreWindow ? 0x01 : 0x00, 0x01);
    vVideoWrite(ppdev, 0x31, static_cast<UCHAR>((jVideoRead(ppdev, 0x31) & ~0x1A) | 0x02));
    m.bMoCompActive = 0;
    m.bVldMode = 0;
}

VOID vLoadSurfaceAddress(PDEV* ppdev, PDD_SURFACE_LOCAL lpSurface, ULONG i) {
    MOCOMPSTATE& m = gMoComp;
    if (i >= MOCOMP_MAX_SURFACES) return;
    const ULONG ulLuma = static_cast<ULONG>(lpSurface->lpGbl->fpVidMem);
    m.aulLuma[i] = ulLuma;
    m.aulChroma1[i] = ulLuma + m.cbLuma;
    // One chroma plane is a quarter of the luma: cbLuma 345600 puts the planes at 345600 and
    // 432000.
    m.aulChroma2[i] = ulLuma + m.cbLuma * 5 / 4;
    lpSurface->dwReserved1 = i;
    // The engine has four register sets; a fifth surface is kept for the blend only.
    if (i > 3) return;
    // Three registers for each surface, 12 bytes apart, holding addresses in units of 16 bytes.
    // The second chroma plane comes before the first: surface 1 uses 0x8730 for luma, 0x8734 for
    // chroma 2 and 0x8738 for chroma 1.
    vWrite(ppdev, kSurfaces + 12 * i, m.aulLuma[i] / 16);
    vWrite(ppdev, kSurfaces + 12 * i + 8, m.aulChroma1[i] / 16);
    vWrite(ppdev, kSurfaces + 12 * i + 4, m.aulChroma2[i] / 16);
}

VOID vLoadSurfaceAddresses(PDEV* ppdev, PDD_SURFACE_LOCAL lpSurface) {
    PDD_SURFACE_LOCAL p = lpSurface;
    // The chain's root; a chain that comes back on itself ends where it closes.
    for (ULONG n = 0; n < 64 && p->lpAttachListFrom && p->lpAttachListFrom->lpAttached && p->lpAttachListFrom->lpAttached != lpSurface;
         ++n)
        p = p->lpAttachListFrom->lpAttached;
    for (ULONG i = 0; i < gMoComp.cSurfaces && i < MOCOMP_MAX_SURFACES; ++i) {
        vLoadSurfaceAddress(ppdev, p, i);
        if (i == 3) continue;  // with five surfaces the fourth serves indexes 3 and 4
        if (!p->lpAttachList || !p->lpAttachList->lpAttached) break;
        p = p->lpAttachList->lpAttached;
    }
}

VOID vTrackSurfaces(PDEV* ppdev) {
    const ULONG c = ulRead(ppdev, kFinished) >> 12 & 15;
    for (SURFACESTATE& s : gMoComp.aSurfaceState) {
        // Fields finish separately, each with its own counter, and the surface is busy while
        // either is. A frame has one counter that releases both.
        if (!s.bFrame) {
            if (bFinished(c, s.jCounterTop)) s.jBusyTop = 0;
            if (bFinished(c, s.jCounterBottom)) s.jBusyBottom = 0;
            s.jBusy = s.jBusyTop | s.jBusyBottom;
        } else if (bFinished(c, s.jCounterFrame)) {
            s.jBusyTop = s.jBusyBottom = s.jBusy = 0;
        }
    }
}

VOID vTrackHeader(const BYTE* h) {
    const ULONG d = h[3];
    if (d >= MOCOMP_MAX_SURFACES) return;
    SURFACESTATE& s = gMoComp.aSurfaceState[d];
    const UCHAR c = h[13] & 15;
    // 1 is a top field, 2 a bottom field, anything else a whole frame. bFrame records which
    // counters vTrackSurfaces must compare.
    switch (h[1]) {
    case 1: s.jBusyTop = 1, s.jCounterTop = c, s.ajType[0] = h[0], s.bFrame = 0; break;
    case 2: s.jBusyBottom = 1, s.jCounterBottom = c, s.ajType[1] = h[0], s.bFrame = 0; break;
    default: s.jBusyTop = s.jBusyBottom = 1, s.jCounterFrame = c, s.ajType[2] = h[0], s.bFrame = 1; break;
    }
    s.jBusy = 1;
}

VOID vSubmitQueuedSlots(PDEV* ppdev, const BITSTREAMSLOT* aSlot, ULONG cSlots) {
    MOCOMPSTATE& m = gMoComp;
    for (ULONG q = 0; m.cQueuedSlots > 0 && q < 2; ++q) {
        const ULONG i = m.aQueuedSlot[q];
        // Counted down before the slot is checked, so an invalid entry is dropped and does not
        // block the one behind it.
        --m.cQueuedSlots;
        if (i >= cSlots || !aSlot[i].ulLinearAddress) continue;
        const BITSTREAMSLOT& slot = aSlot[i];
        BYTE* h = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(slot.ulLinearAddress));
        vTrackHeader(h);
        vInterlockDisplay(ppdev, h);
        // Tracking and interlock come first, since the interlock may still change the header the
        // engine is about to read. The address is aligned to 16 and its low bits carry the slot
        // number: 0x12340 with slot 2 is written as 0x12342.
        vWrite(ppdev, kSubmit, (slot.ulEngineAddress & ~0xFu) | (i & 7));
        m.iDisplaySurface = h[8];
    }
    m.cQueuedSlots = 0;
}

HRESULT hrSurfaceStatus(PDEV* ppdev, ULONG i) {
    // An idle engine has finished everything, so even an index out of range gets DD_OK here; the
    // range is tested only while it works.
    if (bDecoderIdle(ppdev)) return DD_OK;
    if (i >= gMoComp.cSurfaces || i >= MOCOMP_MAX_SURFACES) return E_INVALIDARG;
    vTrackSurfaces(ppdev);
    return gMoComp.aSurfaceState[i].jBusy ? DDERR_WASSTILLDRAWING : DD_OK;
}
