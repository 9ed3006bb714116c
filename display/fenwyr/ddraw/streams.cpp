// The streams engine, which mixes the primary and the overlay on the way to the display, and the
// DirectDraw set-up of surface enable. Some panel machines need their CRTC and sequencer timing moved
// while the engine runs; each move is saved once and put back by its restore step.
#include "fenwyr/ddraw/ddraw.h"

#include <initializer_list>

namespace {
// The bound on one wait, in milliseconds; a display that shows no retrace delays the driver but
// can't hang it.
constexpr ULONG kRetraceWaitMs = 100;
constexpr ULONG kPanel = 0x2, kSecondPanel = 0x4;
constexpr USHORT kVendor10CF = 0x10CF;

ULONG flDevices(const PDEV* ppdev) { return ulConfig(ppdev, CFG_OUTPUTS); }
BOOL bPanel(const PDEV* ppdev) { return (flDevices(ppdev) & kPanel) != 0; }
USHORT usVendor(const PDEV* ppdev) { return static_cast<USHORT>(ulConfig(ppdev, CFG_SUBSYSTEM)); }
BOOL bOverlayVisible(const PDEV* ppdev) { return (ppdev->flStatus & STAT_OVERLAY_VISIBLE) != 0; }
BOOL bNarrowerThanPanel(const PDEV* ppdev) { return ppdev->cxScreen < ppdev->usPanelWidth; }

// The eleven-bit counts the timing steps split over three registers: bits 10-9, bit 8, bits 7-0.
ULONG ulSplitCount(BYTE jHigh, BYTE jMid, BYTE jLow) {
    // With 0x04, 0x02 and 0x4F the count is 0x200 + 0x100 + 0x4F = 0x34F.
    return ((jHigh & 0xCu) << 7) | ((jMid & 2u) << 7) | jLow;
}
}  // namespace

// Takes two dwords of FIFO space, which the caller must have reserved. A reservation is therefore
// twice the number of registers.
VOID vWriteStreamRegister(PDEV* ppdev, ULONG ulIndex, ULONG ulValue) {
    vFifoWriteDword(ppdev->pulFifo, 0, CMD_ENGINE_LOAD | ulIndex);
    vFifoWriteDword(ppdev->pulFifo, 0, ulValue);
}

// Returns at once if a retrace is already under way, even near its end; use vWaitBlankStart when
// the whole retrace is needed.
VOID vWaitInBlank(PDEV* ppdev) {
    LONGLONG llDeadline = 0;
    while (!bInVerticalRetrace(ppdev) && !bWaitExpired(&llDeadline, kRetraceWaitMs)) {
    }
}

VOID vWaitBlankEnd(PDEV* ppdev) {
    LONGLONG llDeadline = 0;
    while (bInVerticalRetrace(ppdev) && !bWaitExpired(&llDeadline, kRetraceWaitMs)) {
    }
}

// Lets a running retrace pass and then waits for the next, so the caller gets it from its
// beginning. Both waits can time out, which makes 200 ms the longest delay.
VOID vWaitBlankStart(PDEV* ppdev) {
    vWaitBlankEnd(ppdev);
    vWaitInBlank(ppdev);
}

// Prepares the state the overlay entry points rely on: the default line buffer value, the saved
// thresholds and, where bandwidth allows, a running streams engine. It fails only on a tiled
// display whose engine doesn't become idle or whose FIFO has no room.
BOOL bInitDirectDrawHw(PDEV* ppdev) {
    BOOL bCmdBuffer = ppdev->pShared->ajSwitch[SW_LINES] != 0;
    ppdev->pjDecoderBase = ppdev->pjFrameBuffer;
    vUpdateDisplayGeometry(ppdev);
    vMeasureFramePeriod(ppdev);
    ppdev->flStatus |= STAT_DD_POSSIBLE;
    if (ppdev->flDriver & DRV_OVERLAY) {
        ppdev->ulStreamBB = ppdev->ov.ulLineBufferDefault = STREAMS_DEFAULT_BB;
        ppdev->flOverlayState |= 0x100;
    }
    vPanelExpansion(ppdev, 4);
    vPanelExpansion(ppdev, 2);

    ppdev->jStreamsAuto = 0;
    LONG cx = ppdev->cxScreen, cBpp = ppdev->cBitsPerPel;
    USHORT usVen = usVendor(ppdev), usId = static_cast<USHORT>(ulConfig(ppdev, CFG_SUBSYSTEM) >> 16);
    BOOL bQuirk = ppdev->ulStreamBB == STREAMS_DEFAULT_BB || cBpp == 8 ||
                  (cBpp == 32 && cx == 800 && ppdev->ulFamilyId == DEVICE_7F07) ||
                  (cBpp == 32 && cx == 1024 && usVen == 0x103C && usId == 0x20) ||
                  (cBpp == 16 && usVen == 0x103C && usId == 0x20) || (usVen == 0x1458 && usId == 0xD000) ||
                  (usVen == 0x1025 && usId == 0x1029) || (usVen == kVendor10CF && ppdev->ulFamilyId == FAMILY_7F03);
    // The engine starts with the mode only if the overlay fits the bandwidth, and not at 1600x1200
    // with 32 bits. Otherwise UpdateOverlay starts it when first needed.
    if (bQuirk && !bOverlayBandwidthExceeded(ppdev, cx, ppdev->cyScreen, cBpp) &&
        !(cx == 1600 && ppdev->cyScreen == 1200 && cBpp == 32))
        ppdev->jStreamsAuto = 1;
    if ((ppdev->flDriver & DRV_OVERLAY) && ppdev->jStreamsAuto) vEnableStreams(ppdev);
    // UpdateOverlay and its hide path write these values back when no special thresholds apply, so
    // they are read before any overlay changes them.
    ppdev->ulCr71 = jReadCrtc(ppdev, 0x71);
    ppdev->ulCr73 = jReadCrtc(ppdev, 0x73);

    if (ppdev->bTiled) {
        if (!vWaitForIdle(ppdev)) return FALSE;
        if (bCmdBuffer) vNoOp3(ppdev, 5, ppdev->pCmdBuffer);
        else if (!vFifoReserve(ppdev, 5)) return FALSE;
        // The five dwords match the reservation above; both must change together.
        static const ULONG aul[] = {0xC0010000, 0x96010037, 0x16001808, 0x96010038, 0x40800810};
        for (ULONG ul : aul) vFifoWriteDword(ppdev->pulFifo, 0, ul);
        if (bCmdBuffer) vNoOp2(ppdev, sizeof aul);
    }
    return TRUE;
}

// Turns the engine on for the primary. While an overlay is visible its own registers are skipped,
// so a repeated call doesn't disturb the picture. Without DRV_OVERLAY nothing happens and
// STAT_STREAMS stays clear.
VOID vEnableStreams(PDEV* ppdev) {
    if (!(ppdev->flDriver & DRV_OVERLAY)) return;
    ULONG ulFormat = 0;
    switch (ppdev->iBitmapFormat) {
    case BMF_16BPP: ulFormat = ppdev->flRed == 0x7C00 ? 0x3000000 : 0x5000000; break;
    case BMF_24BPP: ulFormat = 0x6000000; break;
    case BMF_32BPP: ulFormat = 0x7000000; break;
    default: break;
    }
    BOOL bVisible = bOverlayVisible(ppdev);
    EngAcquireSemaphore(ppdev->hsem);
    vWriteCrtc(ppdev, 0x38, 0x48);
    vWriteCrtc(ppdev, 0x39, 0xA0);
    vWriteCrtc(ppdev, 0x69, jReadCrtc(ppdev, 0x69) | 0x80);
    if (ppdev->ulFamilyId == DEVICE_7F07 || ppdev->ulFamilyId == FAMILY_7F03)
        vWriteSeq(ppdev, 0x35, jReadSeq(ppdev, 0x35) & ~0x40);
    if (!bVisible && vFifoReserve(ppdev, 2)) vWriteStreamRegister(ppdev, 0xBB, ppdev->ulStreamBB);

    // Read early, but written back with the streams bits as the very last step, when the engine is
    // fully set up.
    BYTE c = jReadCrtc(ppdev, 0x67);
    // Modes under 400 lines are counted double, so 200 lines become 400. On a panel the mode's own
    // size replaces both numbers.
    ULONG e = ppdev->cxScreen, d = ppdev->cyScreen < 400 ? 2 * ppdev->cyScreen : ppdev->cyScreen;
    if (bPanel(ppdev)) e = ppdev->usModeWidth, d = ppdev->usModeHeight;
    ppdev->jCr65 = jReadCrtc(ppdev, 0x65);
    vWriteCrtc(ppdev, 0x65, ppdev->jCr65 | 0xC0);

    // With no overlay visible and panning off, exactly 22 registers are written, which uses all 44
    // dwords. One more register needs a larger reservation.
    if (vFifoReserve(ppdev, 44)) {
        vWriteStreamRegister(ppdev, 0xBC, 0x10001);
        // Width less one goes in the upper half and the height in the lower: 1024x768 gives
        // 0x03FF0300.
        vWriteStreamRegister(ppdev, 0xBD, (((e - 1) << 16) & 0x7FF0000) | (d & 0x7FF));
        if (!bVisible)
            for (ULONG r : {0xB8u, 0xB9u, 0xA6u}) vWriteStreamRegister(ppdev, r, 0);
        if (!bVisible) vWriteStreamRegister(ppdev, 0xA1, 0x10000000);
        if (!bVisible)
            for (ULONG r : {0xA5u, 0xA4u, 0xB3u, 0xBAu}) vWriteStreamRegister(ppdev, r, 0);
        if (!ppdev->pan.bEnabled) vWriteStreamRegister(ppdev, 0xB0, ppdev->ulStartB0);
        vWriteStreamRegister(ppdev, 0xB1, ppdev->ulStartB1);
        ULONG ulPitch = static_cast<ULONG>(ppdev->lDelta);
        // The pitch is stored twice, from bit 17 and from bit 0: 4096 gives 0x20001000. The top
        // two bits are left free for the tiling mode.
        ULONG ulStride = ((ulPitch << 17) & 0x3FFFE000) | (ulPitch & 0x1FFF);
        if (ppdev->bTiled) ulStride |= ppdev->cjPel == 2 ? 0x80000000 : 0xC0000000;
        vWriteStreamRegister(ppdev, 0xB2, ulStride);
        if (!bVisible) {
            vWriteStreamRegister(ppdev, 0xA8, 0x1000000);
            vWriteStreamRegister(ppdev, 0xB4, 0);
            vWriteStreamRegister(ppdev, 0xB5, 0);
            // The same start value UpdateOverlay writes on a hide, so the overlay window begins
            // out of view.
            vWriteStreamRegister(ppdev, 0xBE, 0xFFFFFFFF);
            vWriteStreamRegister(ppdev, 0xBF, 0x90002);
            vWriteStreamRegister(ppdev, 0xC7, (d * e * static_cast<ULONG>(ppdev->cjPel) / 8) & 0x3FFFFF);
            vWriteStreamRegister(ppdev, 0xC9, 0);
            vWriteStreamRegister(ppdev, 0xA7, ppdev->ulColorAdjust);
        }
        vWriteStreamRegister(ppdev, 0xA0, ulFormat);
    }
    vWriteCrtc(ppdev, 0x39, 0xA0);
    // Must be set before the timing steps below, because vAdjustPanelSyncTiming and
    // vAdjustStreamsForPanel do nothing without it.
    ppdev->flStatus |= STAT_STREAMS;
    EngReleaseSemaphore(ppdev->hsem);

    if (ppdev->ulFamilyId == DEVICE_7F07 && (ppdev->flDriver & DRV_7F07_VARIANT))
        vWriteSeq(ppdev, 0x87, jReadSeq(ppdev, 0x87) & ~1);
    if (ppdev->ulFamilyId == DEVICE_7F07 || ppdev->ulDeviceId == DEVICE_7F09)
        vWriteCrtc(ppdev, 0x90, jReadCrtc(ppdev, 0x90) | 0x20);
    if (ppdev->cBitsPerPel == 8 && (flDevices(ppdev) & kSecondPanel)) {
        // Kept for vDisableStreams, which writes it back when asked to blank.
        ppdev->jSr5D = jReadSeq(ppdev, 0x5D);
        vWriteSeq(ppdev, 0x5D, 1);
    }
    // The order matters: the sync step undoes a horizontal move before making its own.
    if (usVendor(ppdev) == kVendor10CF && ppdev->ulFamilyId == FAMILY_7F03) vAdjustHorizontalTiming(ppdev);
    if (usVendor(ppdev) == kVendor10CF) vAdjustPanelSyncTiming(ppdev);

    BYTE g = c | 0x0C;
    if (bPanel(ppdev) && bNarrowerThanPanel(ppdev)) {
        vAdjustStreamsForPanel(ppdev);
        // On a panel wider than the mode just one of the two streams bits is set, instead of both.
        g = (c & 0xF3) | 4;
    }
    // The switch falls at the beginning of a retrace, out of sight.
    vWaitBlankStart(ppdev);
    vWriteCrtc(ppdev, 0x67, g);
}

// Undoes vEnableStreams: it switches the engine off in a retrace and then restores the moved
// timing. With DRV_PANEL_STREAMS the engine keeps running and STAT_STREAMS stays set; only the
// sync timing is put back.
VOID vDisableStreams(PDEV* ppdev, BOOL bBlank) {
    if (ppdev->flDriver & DRV_PANEL_STREAMS) {
        vRestorePanelSyncTiming(ppdev);
        return;
    }
    if (bBlank) {
        // Bit 5 of this VGA sequencer register turns the screen off. It isn't cleared again here,
        // so a caller that passes TRUE has to bring the picture back.
        vWriteSeq(ppdev, 0x01, jReadSeq(ppdev, 0x01) | 0x20);
        if (ppdev->cBitsPerPel == 8 && (flDevices(ppdev) & kSecondPanel)) vWriteSeq(ppdev, 0x5D, ppdev->jSr5D);
    }
    BOOL bVisible = bOverlayVisible(ppdev);
    if (!bVisible && vFifoReserve(ppdev, 6))
        for (ULONG r : {0xB8u, 0xA6u, 0xA4u}) vWriteStreamRegister(ppdev, r, 0);
    EngAcquireSemaphore(ppdev->hsem);
    BYTE a = jReadCrtc(ppdev, 0x67);
    vWaitBlankStart(ppdev);
    // Clears the two bits vEnableStreams set, and keeps the rest of the register.
    vWriteCrtc(ppdev, 0x67, a & 0xF3);
    vRestoreStreamsForPanel(ppdev);
    EngReleaseSemaphore(ppdev->hsem);
    vRestoreHorizontalTiming(ppdev);
    if (bPanel(ppdev)) vRestoreHorizontalTiming(ppdev);
    ppdev->flStatus &= ~STAT_STREAMS;
    // With a visible overlay the address is left for the caller; the hide path in UpdateOverlay
    // clears it itself.
    if (!bVisible) ppdev->fpOverlayCurrent = 0;
}

VOID vAdjustStreamsForPanel(PDEV* ppdev) {
    // bPanelAdjusted stops a second call from saving values that were already changed, which would
    // lose the originals.
    if ((ppdev->flStatus & STAT_STREAMS) && bPanel(ppdev) && bNarrowerThanPanel(ppdev) && !ppdev->bPanelAdjusted) {
        ppdev->bPanelAdjusted = TRUE;
        vWriteSeq(ppdev, 0x08, 6);
        ppdev->jCr90 = jReadCrtc(ppdev, 0x90);
        vWriteCrtc(ppdev, 0x90, ppdev->jCr90 | (ppdev->cBitsPerPel == 8 ? 0x40 : 0x48));
        ppdev->jCr65 = jReadCrtc(ppdev, 0x65);
        vWriteCrtc(ppdev, 0x65, ppdev->jCr65 | 0xC0);
        if (ppdev->cxScreen >= 640) ppdev->jCr5D = jReadCrtc(ppdev, 0x5D);
        if (vFifoReserve(ppdev, 2)) vWriteStreamRegister(ppdev, 0xA0, ppdev->cBitsPerPel == 8 ? 0 : 0x2000000);
    }
    if (bPanel(ppdev)) vRestoreHorizontalTiming(ppdev);
}

VOID vRestoreStreamsForPanel(PDEV* ppdev) {
    vRestorePanelSyncTiming(ppdev);
    // Written even without a panel adjustment, since vEnableStreams changes this register on every
    // machine it runs on.
    vWriteCrtc(ppdev, 0x65, ppdev->jCr65);
    if (ppdev->bPanelAdjusted) {
        vWriteSeq(ppdev, 0x08, 6);
        vWriteCrtc(ppdev, 0x90, ppdev->jCr90);
        vWriteCrtc(ppdev, 0x5D, ppdev->jCr5D);
        ppdev->bPanelAdjusted = FALSE;
    }
}

namespace {
// The reverse of ulSplitCount for the sequencer: 0x34F puts 4 into the high register's field, 2
// into the middle one and 0x4F into the low one. The arguments a and b supply the neighbouring
// bits, which belong to other settings.
VOID vWriteSyncCount(PDEV* ppdev, ULONG n, BYTE a, BYTE b) {
    vWriteSeq(ppdev, 0x67, static_cast<BYTE>(((n & 0x600) >> 7) | (a & 0xF3)));
    vWriteSeq(ppdev, 0x66, static_cast<BYTE>((b & 0xFD) | ((n & 0x100) >> 7)));
    vWriteSeq(ppdev, 0x61, static_cast<BYTE>(n));
}

// Splits the count in the same way over three CRTC registers. CR01 can be write-protected through
// CR11, so callers unlock it first.
VOID vWriteHorizontalEnd(PDEV* ppdev, ULONG g, BYTE c, BYTE d) {
    vWriteCrtc(ppdev, 0x5F, static_cast<BYTE>(((g & 0x600) >> 7) | (c & 0xF3)));
    vWriteCrtc(ppdev, 0x5D, static_cast<BYTE>(((g & 0x100) >> 7) | (d & 0xFD)));
    vWriteCrtc(ppdev, 0x01, static_cast<BYTE>(g));
}

// Without the panel the blank end moves with the display end.
VOID vWriteBlankEnd(PDEV* ppdev, ULONG e, BYTE c, BYTE d) {
    // The blank end shares CR5F and CR5D with the display end but uses other bits: 0x34F puts 0x10
    // and 4 there, and 0x4F into CR02.
    vWriteCrtc(ppdev, 0x5F, static_cast<BYTE>(((e & 0x600) >> 5) | (c & 0xCF)));
    vWriteCrtc(ppdev, 0x5D, static_cast<BYTE>(((e & 0x100) >> 6) | (d & 0xFB)));
    vWriteCrtc(ppdev, 0x02, static_cast<BYTE>(e));
}
}  // namespace

// Lengthens the count by 2 while streams run on a panel no wider than the mode. bSyncAdjusted
// makes the move happen once, so repeated calls don't add up.
VOID vAdjustPanelSyncTiming(PDEV* ppdev) {
    if (!bPanel(ppdev) || ppdev->cxScreen < ppdev->usPanelWidth || ppdev->cBitsPerPel == 8 ||
        usVendor(ppdev) != kVendor10CF || ppdev->bSyncAdjusted || !(ppdev->flStatus & STAT_STREAMS))
        return;
    // The two moves aren't left in force together, so an earlier horizontal one is taken back
    // first.
    if (ppdev->bHorzAdjusted) vRestoreHorizontalTiming(ppdev);
    BYTE a = jReadSeq(ppdev, 0x67), b = jReadSeq(ppdev, 0x66), c = jReadSeq(ppdev, 0x61);
    // The restore step writes this saved count, not the current one less 2.
    ppdev->ulSyncCount = ulSplitCount(a, b, c);
    vWriteSyncCount(ppdev, ppdev->ulSyncCount + 2, a, b);
    ppdev->bSyncAdjusted = TRUE;
}

VOID vRestorePanelSyncTiming(PDEV* ppdev) {
    if (ppdev->bSyncAdjusted) {
        // The neighbouring bits are read afresh, so changes made to them since the adjustment
        // survive.
        vWriteSyncCount(ppdev, ppdev->ulSyncCount, jReadSeq(ppdev, 0x67), jReadSeq(ppdev, 0x66));
        ppdev->bSyncAdjusted = FALSE;
    }
    if (ppdev->bHorzAdjusted && ppdev->ulHorzEnd == 0 && (ppdev->flStatus & STAT_STREAMS) && bPanel(ppdev))
        vAdjustHorizontalTiming(ppdev);
}

VOID vAdjustHorizontalTiming(PDEV* ppdev) {
    if (!(usVendor(ppdev) == kVendor10CF && ppdev->ulFamilyId == FAMILY_7F03) && !bPanel(ppdev)) return;
    if (ppdev->cxScreen < 640 || ppdev->bHorzAdjusted) return;
    // Bit 7 of CR11 write-protects CR00 to CR07. Without clearing it the writes to CR01 and CR02
    // would be ignored; it is set again at the end.
    vWriteCrtc(ppdev, 0x11, jReadCrtc(ppdev, 0x11) & 0x7F);
    vWriteCrtc(ppdev, 0x39, 0xA0);
    vWriteCrtc(ppdev, 0x35, 0);
    BYTE c = jReadCrtc(ppdev, 0x5F), d = jReadCrtc(ppdev, 0x5D);
    ULONG e = ulSplitCount(c, d, jReadCrtc(ppdev, 0x01));
    // Saved before the first change; vRestoreHorizontalTiming goes back to exactly this count.
    ppdev->ulHorzEnd = e;
    // A 1024 mode with a count of 127 goes to 126 when the second panel is on, and to 129
    // otherwise.
    ULONG g = ppdev->cxScreen == 320                                                  ? e - 2
              : ppdev->cxScreen == 1024 && (flDevices(ppdev) & kSecondPanel) ? e - 1
                                                                                     : e + 2;
    vWriteHorizontalEnd(ppdev, g, c, d);
    if (!bPanel(ppdev)) vWriteBlankEnd(ppdev, e + 2, c, d);
    vWriteCrtc(ppdev, 0x11, jReadCrtc(ppdev, 0x11) | 0x80);
    ppdev->bHorzAdjusted = TRUE;
}

// Does nothing unless a move is in force, so callers may use it without checking first.
VOID vRestoreHorizontalTiming(PDEV* ppdev) {
    if (!ppdev->bHorzAdjusted) return;
    vWriteCrtc(ppdev, 0x11, jReadCrtc(ppdev, 0x11) & 0x7F);
    ULONG e = ppdev->ulHorzEnd;
    BYTE c = jReadCrtc(ppdev, 0x5F), d = jReadCrtc(ppdev, 0x5D);
    vWriteHorizontalEnd(ppdev, e, c, d);
    // CR5F and CR5D are read again because vWriteHorizontalEnd has just changed them; passing c
    // and d would put the moved display end bits back.
    if (!bPanel(ppdev)) vWriteBlankEnd(ppdev, e + 1, jReadCrtc(ppdev, 0x5F), jReadCrtc(ppdev, 0x5D));
    vWriteCrtc(ppdev, 0x11, jReadCrtc(ppdev, 0x11) | 0x80);
    ppdev->ulHorzEnd = 0;
    // Allows the next adjustment to save a fresh count.
    ppdev->bHorzAdjusted = FALSE;
}
