// Whether the memory can feed an overlay beside the primary in the current mode: a table of the modes,
// refresh rates and panels where the chip's bandwidth runs out, by memory clock.
#include "fenwyr/ddraw/ddraw.h"

namespace {
// Answers whether the current display mode leaves too little memory bandwidth for an overlay, TRUE
// meaning that it does. bOverlayBandwidthExceeded gathers the mode into a MODESIZE, tries the
// panel rows of bPanelRows first on two devices, then the tables for clocks up to 100 and for
// exactly 133. A row that matches decides the answer; a panel table without a match falls through
// to the general ones.
struct MODESIZE {
    ULONG W, H, D, R;
    BOOL bSize(ULONG w, ULONG h) const { return W == w && H == h; }
};

// The rows of panel machines on devices 7F07 and 7F08.
BOOL bPanelRows(ULONG M, ULONG pw, ULONG ph, ULONG ulPanelMode, const MODESIZE& m) {
    BOOL b1600 = pw == 1600 && ph == 1200, bSmaller = (pw == 1400 && ph == 1050) || (pw == 1280 && ph == 1024);
    // The two cannot both hold. A mode up to 1024 wide with a panel mode other than 1 or 2 is
    // neither, and gets FALSE.
    BOOL bNarrow = m.W <= 1024 && ulPanelMode == 2, bWide = m.W > 1024 || ulPanelMode == 1;
    BOOL bSmallModes32 = (m.bSize(1024, 768) || m.bSize(800, 600) || m.bSize(640, 480)) && m.D >= 32;
    if (M == 133 && bNarrow) return b1600 && m.bSize(1024, 768) && m.D >= 32;
    if (M == 133 && bWide)
        return (b1600 && (((m.bSize(1280, 1024) || m.bSize(1024, 768) || m.bSize(800, 600)) && m.D >= 16) ||
                          (m.bSize(640, 480) && m.D >= 32))) ||
               (bSmaller && bSmallModes32);
    if (M < 133 && bNarrow)
        return (b1600 && (m.bSize(1024, 768) || m.bSize(800, 600)) && m.D >= 32) ||
               (bSmaller && m.bSize(1024, 768) && m.D >= 32);
    // A slower clock runs out sooner: on the 1600 x 1200 panel, 1024 x 768 is refused from 8 bits
    // here but only from 16 at 133.
    if (M < 133 && bWide)
        return (b1600 && (((m.bSize(1600, 1200) || m.bSize(1280, 1024) || m.bSize(1024, 768)) && m.D >= 8) ||
                          (m.bSize(800, 600) && m.D >= 16) || (m.bSize(640, 480) && m.D >= 32))) ||
               (bSmaller && bSmallModes32);
    return FALSE;
}
}  // namespace

BOOL bOverlayBandwidthExceeded(PDEV* ppdev, ULONG w, ULONG h, ULONG) {
    if (!(ppdev->flDriver & DRV_OVERLAY)) return TRUE;
    MODESIZE m{static_cast<ULONG>(ppdev->cxScreen), static_cast<ULONG>(ppdev->cyScreen),
           static_cast<ULONG>(ppdev->cBitsPerPel), ppdev->ulFrequency};
    ULONG M = ulConfig(ppdev, CFG_MEMORY_CLOCK);
    BOOL b78 = ppdev->ulDeviceId == DEVICE_7F07 || ppdev->ulDeviceId == DEVICE_7F08;
    BOOL f07 = ppdev->ulFamilyId == DEVICE_7F07, f03 = ppdev->ulFamilyId == FAMILY_7F03;
    // The size passed in counts only through this flag, so a source below 640 in width or 480 in
    // height escapes the rows that test it.
    BOOL src = w >= 640 && h >= 480;
    if (b78 && M <= 133 &&
        bPanelRows(M, ppdev->usPanelWidth, ppdev->usPanelHeight, ulConfig(ppdev, CFG_PANEL_MODE), m))
        return TRUE;
    if (M <= 100)
        return (m.bSize(1600, 1200) && m.D == 8 && m.R >= 75) || (m.bSize(1280, 1024) && m.D == 8 && m.R >= 100) ||
               (m.W >= 1280 && m.D == 16 && m.R >= 70) || (b78 && m.W >= 1280 && m.D == 32) ||
               (m.W == 1152 && m.D == 16 && m.R >= 85 && src) || (m.W == 1024 && m.D == 32 && m.R >= 70 && src) ||
               (m.W == 1024 && m.D == 32 && m.R >= 75) || (m.W == 800 && m.D == 32 && m.R >= 85 && src) ||
               (m.W == 640 && m.D == 32 && m.R >= 100 && src) || (b78 && m.W == 1600 && m.D == 16);
    // Clocks from 101 to 132 and above 133 have no general rows and count as fast enough.
    if (M != 133) return FALSE;
    if ((m.bSize(1600, 1200) && (m.D == 8 || m.D == 16) && m.R >= 75) ||
        (m.bSize(1280, 1024) && (m.D == 8 || m.D == 16) && m.R >= 100) || (b78 && m.W >= 1600 && m.D == 16 && src) ||
        (m.W >= 1280 && m.D == 16 && m.R >= 85 && src) || (f07 && m.W >= 1280 && m.D == 16 && m.R >= 75) ||
        (b78 && m.W >= 1280 && m.H >= 1024 && m.D == 32))
        return TRUE;
    // This row gives the final answer either way. At 1024 x 768, 32 bits and 100 Hz a 640 x 480
    // source is refused, unless one of the exceptions holds; at 85 Hz it is allowed.
    if (m.W >= 1024 && m.D == 32 && m.R >= 85 && src)
        return !(f03 || static_cast<USHORT>(ulConfig(ppdev, CFG_SUBSYSTEM)) == 0x10CF || m.R == 85);
    return (f07 && m.W >= 1024 && m.D == 32 && m.R >= 75) || (f03 && m.W >= 1024 && m.D == 32 && m.R >= 86) ||
           (b78 && m.W == 1600 && m.D == 16);
}
