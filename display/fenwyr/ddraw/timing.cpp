// The display's timing as DirectDraw sees it: the frame period measured at surface enable, the scan
// line, and whether a flip has had time to reach the screen.
#include "fenwyr/ddraw/ddraw.h"

#include <cstring>

namespace {
// Measures the display's frame period with the performance counter and uses it to judge whether a
// flip may still be waiting. vMeasureFramePeriod has to run first, because hrFlipPending compares
// the time since a surface's flip with ppdev->flip.llFramePeriod. The scan line query shares none
// of that state and asks the hardware directly.
constexpr ULONG kFlipPendingBit = 0x8000000;
constexpr int kSamples = 8;
}  // namespace

ULONG ulCurrentScanLine(PDEV* ppdev) { return ulReadReg(ppdev, REG_SCAN_LINE) & 0x7FF; }

HRESULT hrFlipPending(PDEV* ppdev, const DD_SURFACE_LOCAL* plcl) {
    FLIPRECORD* pfr = pflipOf(ppdev, plcl);
    if (!pfr->jSynchronised || !pfr->bPending) return DD_OK;
    LONGLONG llNow = 0;
    EngQueryPerformanceCounter(&llNow);
    LONGLONG llElapsed = llNow - pfr->llFlipTime, llPeriod = ppdev->flip.llFramePeriod;
    // Time alone decides for overlays and for devices without DRV_FLIP_STATUS. Otherwise the flip
    // counts as pending while the status bit is set, but for no longer than jSynchronised periods,
    // so a bit that stays set cannot hold the caller up for ever.
    if ((plcl->ddsCaps.dwCaps & DDSCAPS_OVERLAY) || !(ppdev->flDriver & DRV_FLIP_STATUS)) {
        if (llElapsed <= llPeriod) return DDERR_WASSTILLDRAWING;
    } else if (llElapsed <= llPeriod * pfr->jSynchronised && (ulReadReg(ppdev, REG_FLIP_STATUS) & kFlipPendingBit)) {
        return DDERR_WASSTILLDRAWING;
    }
    pfr->bPending = 0;
    return DD_OK;
}

VOID vMeasureFramePeriod(PDEV* ppdev) {
    std::memset(&ppdev->flip, 0, sizeof ppdev->flip);
    LONGLONG at[kSamples + 1] = {};
    EngQueryPerformanceCounter(&at[0]);
    vWaitBlankStart(ppdev);
    vWaitBlankStart(ppdev);
    for (int i = 0; i < kSamples; ++i) {
        EngQueryPerformanceCounter(&at[i]);
        vWaitInBlank(ppdev);
        vWaitBlankStart(ppdev);
    }
    EngQueryPerformanceCounter(&at[kSamples]);
    LONGLONG llPeriod = 0;
    for (int i = 0; i < kSamples; ++i) {
        LONGLONG d = at[i + 1] - at[i];
        // The shortest of the eight intervals wins, so a sample stretched by a delay does not
        // distort the period.
        if (i == 0 || d < llPeriod) llPeriod = d;
    }
    ppdev->flip.llFramePeriod = llPeriod & 0xFFFFFFFF;
    LONGLONG llFrequency = 0;
    EngQueryPerformanceFrequency(&llFrequency);
    // Adding half a period rounds to the nearest rate: 10,000,000 ticks per second over 166,667
    // gives 60, where plain division would give 59. A zero period yields rate 0 instead of a
    // division by zero.
    ULONG ulRate = ppdev->flip.llFramePeriod ? static_cast<ULONG>((llFrequency + llPeriod / 2) / ppdev->flip.llFramePeriod) : 0;
    EngAcquireSemaphore(ppdev->hsem);
    if (jReadCrtc(ppdev, 0x42) & 0x20) ulRate /= 2;
    EngReleaseSemaphore(ppdev->hsem);
    ppdev->ulMeasuredRefresh = ulRate;
}

DWORD APIENTRY GetScanLine(PDD_GETSCANLINEDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    if (bInVerticalRetrace(ppdev)) {
        pd->ddRVal = DDERR_VERTICALBLANKINPROGRESS;
    } else {
        pd->dwScanLine = ulCurrentScanLine(ppdev);
        pd->ddRVal = DD_OK;
    }
    return DDHAL_DRIVER_HANDLED;
}
