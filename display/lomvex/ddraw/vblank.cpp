// Which path shows the view and how its blank and beam are read, the two DirectDraw callbacks on
// them, and the frame time that flip status waits for.
#include "lomvex/ddraw/dd.h"

namespace {
// Added to ulVgaIoBase to form the port whose bit 3 tells of the vertical blank.
constexpr ULONG kInputStatus1 = 0x5A;
constexpr ULONG kScanLineReg = 0x8514;
constexpr ULONG kStuckReads = 0xFFFF;

// A status bit that never changes (display off, path not driven) would hold a spin for ever: after
// 65,535 equal reads the reader answers the opposite once.
struct STUCK {
    // The last status byte and how many times in a row it has been read again.
    UCHAR jLast;
    ULONG cRepeat;
};
// One record per reader: the two second-path readers use the same register, but their counts must
// not disturb each other. The first path's display test goes through its blank test and shares
// that record.
STUCK gStuckVBlankCrt1, gStuckVBlankCrt2, gStuckDisplayCrt2;

// The whole status byte is compared, so a change in another bit also restarts the count. Because
// of the forced opposite answer, the wait loops below end even when the hardware stands still.
ULONG ulGuarded(STUCK& s, UCHAR jStatus, ULONG ulResult, ULONG ulOpposite) {
    if (jStatus == s.jLast) ++s.cRepeat;
    else s.cRepeat = 0;
    s.jLast = jStatus;
    if (s.cRepeat < kStuckReads) return ulResult;
    // Restarting the count makes the next reads truthful again, until another 65,535 repeats have
    // gone by.
    s.cRepeat = 0;
    return ulOpposite;
}
}  // namespace

ULONG bInVBlankCrt1(PDEV* ppdev) {
    UCHAR j = READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(ppdev->ulVgaIoBase + kInputStatus1)));
    ULONG r = j & 0x08;
    return ulGuarded(gStuckVBlankCrt1, j, r, r ? 0 : 8);
}

ULONG bInDisplayCrt1(PDEV* ppdev) { return bInVBlankCrt1(ppdev) ? 0 : 1; }

ULONG ulScanLineCrt1(PDEV* ppdev) {
    vReg32(ppdev->pjMmio + kScanLineReg, 1);
    return (ulReadReg32(ppdev->pjMmio + kScanLineReg) >> 16) & 0x7FF;
}

ULONG bInVBlankCrt2(PDEV* ppdev) {
    UCHAR j = jBridgeRead(ppdev, 0x25);
    ULONG r = j & 0x02;
    return ulGuarded(gStuckVBlankCrt2, j, r, r ? 0 : 2);
}

ULONG bInDisplayCrt2(PDEV* ppdev) {
    UCHAR j = jBridgeRead(ppdev, 0x25);
    ULONG r = (j & 0x02) ? 0 : 1;
    return ulGuarded(gStuckDisplayCrt2, j, r, r ? 0 : 1);
}

ULONG ulScanLineCrt2(PDEV* ppdev) {
    ULONG port = ppdev->ulVgaIoBase + 4;
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port)), 0x28);
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port)), 0x27);
    ULONG first = READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port + 1)));
    ULONG second = READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port + 1)));
    // Bits 4 to 6 of the second byte become bits 8 to 10 of the line: 0xE0 and 0x10 give 224 + 256
    // = 480.
    return first + ((second & 0x70) << 4);
}

// Has to run before anything that calls through the three reader pointers, and again when the
// display devices change.
VOID vSelectVBlankReaders(PDEV* ppdev) {
    FLONG fl = ppdev->flDisplayDevices & 0x0F;
    if (ppdev->DualViewInfo.bDualView && !ppdev->DualViewInfo.bEngineOwner) fl |= PATH_DUALVIEW;
    else if ((fl & PATH_CRT1) && (fl & PATH_CRT2_DEVICES)) fl |= PATH_CLONE;
    else fl |= PATH_SINGLE;
    ppdev->flPaths = fl;
    // The second path is read when it alone shows this view. In clone mode, and on an 8-bit
    // desktop with a bridge kind above 1, the first path is read instead.
    BOOL bSecond = (fl & (PATH_SINGLE | PATH_DUALVIEW)) && (fl & PATH_CRT2_DEVICES) &&
                   !(ppdev->cBitsPerPel == 8 && ppdev->ulBridgeKind > 1);
    // The three pointers are set from one decision, so blank and beam line come from the same
    // path.
    ppdev->pfnInVBlank = bSecond ? bInVBlankCrt2 : bInVBlankCrt1;
    ppdev->pfnInDisplay = bSecond ? bInDisplayCrt2 : bInDisplayCrt1;
    ppdev->pfnGetScanLine = bSecond ? ulScanLineCrt2 : ulScanLineCrt1;
}

// A blank already under way is let pass first, so the return falls at the start of a blank and not
// somewhere inside it.
VOID vWaitBlankStart(PDEV* ppdev, PFN_READER pfnInVBlank) {
    while (pfnInVBlank(ppdev)) {
    }
    while (!pfnInVBlank(ppdev)) {
    }
}

// Called outside a blank, it waits through the whole of the next one; called inside, it returns
// when that one ends.
VOID vWaitBlankEnd(PDEV* ppdev, PFN_READER pfnInVBlank) {
    while (!pfnInVBlank(ppdev)) {
    }
    while (pfnInVBlank(ppdev)) {
    }
}

DWORD APIENTRY DdWaitForVerticalBlank(PDD_WAITFORVERTICALBLANKDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    switch (lpData->dwFlags) {
    case DDWAITVB_BLOCKBEGIN: vWaitBlankStart(ppdev, ppdev->pfnInVBlank); break;
    case DDWAITVB_BLOCKEND: vWaitBlankEnd(ppdev, ppdev->pfnInVBlank); break;
    case DDWAITVB_I_TESTVB: lpData->bIsInVB = ppdev->pfnInVBlank(ppdev) != 0; break;
    // Other requests, such as the event form, go back to DirectDraw with ddRVal untouched.
    default: return DDHAL_DRIVER_NOTHANDLED;
    }
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdGetScanLine(PDD_GETSCANLINEDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    if (bSingleOrDual(ppdev) && bSecondPathDevices(ppdev)) {
        // Here the blank is judged by the line number instead of the status bit; a line equal to
        // cyScreen is still reported as a line.
        if (ppdev->pfnGetScanLine(ppdev) > ppdev->cyScreen) {
            lpData->ddRVal = DDERR_VERTICALBLANKINPROGRESS;
        } else {
            lpData->dwScanLine = ppdev->pfnGetScanLine(ppdev);
            lpData->ddRVal = DD_OK;
        }
    } else if (ppdev->pfnInVBlank(ppdev)) {
        lpData->ddRVal = DDERR_VERTICALBLANKINPROGRESS;
    } else {
        lpData->dwScanLine = ppdev->pfnGetScanLine(ppdev);
        lpData->ddRVal = DD_OK;
    }
    return DDHAL_DRIVER_HANDLED;
}

// Spins for more than eight frames, taking the time at nine successive blank starts. The shortest
// of the eight intervals is kept, since an interruption can lengthen a measured frame.
VOID vMeasureRefresh(PDEV* ppdev) {
    PFN_READER pfn = ppdev->pfnInVBlank;
    // Lines the first sample up with a blank start, so that the first interval is a whole frame.
    vWaitBlankStart(ppdev, pfn);
    LONGLONG aSample[9];
    for (int i = 0; i < 8; ++i) {
        aSample[i] = llNow();
        vWaitBlankEnd(ppdev, pfn);
        while (!pfn(ppdev)) {
        }
    }
    aSample[8] = llNow();
    LONGLONG llFrame = aSample[1] - aSample[0];
    vDebugPrint(0, "Refresh count: %li - %li \n", 1L, static_cast<long>(llFrame));
    for (int k = 2; k <= 8; ++k) {
        LONGLONG d = aSample[k] - aSample[k - 1];
        vDebugPrint(1, "               %li - %li \n", static_cast<long>(k), static_cast<long>(d));
        if (d < llFrame) llFrame = d;
    }
    ppdev->liFrameTime = llFrame;
    // The frame time has just been replaced, so no earlier flip is left pending against it.
    ppdev->bFlipPending = 0;
    ppdev->fpFlipFrom = 0;
    // Rounds to the nearest hertz: at 10000000 ticks a second, a frame of 133400 ticks gives 75
    // where plain division gives 74. A frame time of zero gives rate 0 instead of a division by
    // zero.
    ppdev->ulRefreshRate = llFrame > 0 ? static_cast<ULONG>((llFrequency() + llFrame / 2) / llFrame) : 0;
    vDebugPrint(0, "Frequency: %li Hz \n", static_cast<long>(ppdev->ulRefreshRate));
}
