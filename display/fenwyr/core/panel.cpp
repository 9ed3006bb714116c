// Panel expansion: a mode smaller than the flat panel is stretched to it by the ratios the miniport's
// codes name, or placed in its middle. The pointer and the overlay live in panel coordinates and are
// mapped through the ratios and offsets kept here.
#include "fenwyr/core/pdev.h"

namespace {
constexpr ULONG kOneToOne = 0x10001;
constexpr ULONG kPanelModeExpand = 2, kPanelModeFixed = 3;

struct EXPANSIONCODE {
    ULONG ulCode, ulRatio;
};
const EXPANSIONCODE kHorizontal[] = {{3, 0x90008}, {4, 0x50004}, {6, 0x30002}, {7, 0x20001}};
const EXPANSIONCODE kVertical[] = {{2, 0x40003}, {5, 0x40003}, {4, 0x50004}, {6, 0x50004}, {7, 0x30002},
                                   {8, 0x20001}, {9, 0x90004}, {11, 0xB0005}, {12, 0x70003}, {14, 0x50002},
                                   {15, 0x40001}};

template <size_t N>
ULONG ulRatioOf(const EXPANSIONCODE (&a)[N], ULONG ulCode) {
    for (const EXPANSIONCODE& e : a)
        if (e.ulCode == ulCode) return e.ulRatio;
    return 0;
}

// The mode's size on the panel under a ratio.
LONG lExpanded(LONG lMode, ULONG ulRatio) { return lMode * static_cast<LONG>(ulRatio >> 16) / static_cast<LONG>(ulRatio & 0xFFFF); }

VOID vComputePanelExpansion(PDEV* ppdev) {
    ULONG ulPanelMode = ulConfig(ppdev, CFG_PANEL_MODE);
    if (!(ulConfig(ppdev, CFG_OUTPUTS) & 0x2) || ulPanelMode == kPanelModeFixed || ppdev->pan.bEnabled) return;
    LONG P = ppdev->usPanelWidth, M = ppdev->usModeWidth;
    if (ulPanelMode != kPanelModeExpand || ((M == 1152 || M == 1280) && M < P)) {
        ppdev->ulHRatio = kOneToOne;
        ppdev->lHOffset = ((P - M) / 2) & 0xFFF8;
    } else if (ULONG ulRatio = ulRatioOf(kHorizontal, ulConfig(ppdev, CFG_EXPANSION_H))) {
        ppdev->ulHRatio = ulRatio;
        ppdev->lHOffset = ((P - lExpanded(M, ulRatio)) / 2) & 0xFFF8;
    } else if (P == 1280 && M == 640) {
        ppdev->ulHRatio = 0x20001;
        ppdev->lHOffset = 0;
    }
    P = ppdev->usPanelHeight, M = ppdev->usModeHeight;
    if (ulPanelMode != kPanelModeExpand || ((M == 864 || M == 1024) && M < P)) {
        ppdev->ulVRatio = kOneToOne;
        ppdev->lVOffset = (P - M) / 2;
    } else if (ULONG ulRatio = ulRatioOf(kVertical, ulConfig(ppdev, CFG_EXPANSION_V))) {
        ppdev->ulVRatio = ulRatio;
        ppdev->lVOffset = (P - lExpanded(M, ulRatio)) / 2;
    }
}
}  // namespace

VOID vPanelExpansion(PDEV* ppdev, ULONG ulKind) {
    switch (ulKind) {
    case 2:
        ppdev->ulHRatio = ppdev->ulVRatio = kOneToOne;
        ppdev->lHOffset = ppdev->lVOffset = 0;
        vComputePanelExpansion(ppdev);
        return;
    case 4: ppdev->ulOverlaySrcOffset = 0; return;
    default:
        // Kinds 1 and 3 move the overlay's window, which only the streams engine shows; it is
        // never switched on yet.
        return;
    }
}
