// One mode's timings from a timing source: the VESA table at 60 Hz or by entry, the output's
// custom-timing table, the monitor's EDID, or the GTF formula at 60 Hz; the best of a source's
// timings, and the full check of one record.
#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/settings.h"

namespace {

constexpr ULONG kBitTv = 1u << 25;
constexpr ULONG kErrorIndex = 0x90021040, kErrorSource = 0x90021070, kErrorVesaSize = 0x90021112;
constexpr ULONG kErrorTvSize = 0x90020112, kErrorMemory = 0x90032020, kWarnInterlacedSecond = 0x5002230F;
constexpr ULONG kPanelFit = 0x2;

// The source a mode really takes: TV records and modes below 640x480 have theirs fixed.
ULONG source_for(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO& mode, ULONG source) {
    if (source == 0xFFFFFFFF) source = pExt->pBoard->Output[(mode.flModeType & HAL_MODE_OUTPUT1) ? 1 : 0].ulTimingSource;
    if (mode.flModeType & kBitTv) return ZAN_TIMING_VESA60;
    if (mode.ulDispWidth < 640 || mode.ulDispHeight < 480) return ZAN_TIMING_VESA;
    return source;
}

bool is_tv_size(ULONG w, ULONG h) {
    return (w == 720 && (h == 480 || h == 576)) || (w == 768 && h == 576) || (w == 856 && h == 480);
}

// The table's first timing of the mode's size at 60 Hz.
ULONG vesa_at_60(PHALBOARD b, HALMODEINFO& t) {
    const HALMODEINFO mode = t;
    for (ULONG i = 0;; ++i) {
        t = mode;
        if (HALIsErrorHeld(HALGetVESAParameters(b, &t, i)) || t.ulRefreshRate == 60) return b->ulStatus;
    }
}

}  // namespace

ULONG ZanGetModeTimings(PZAN_DEVICE_EXTENSION pExt, PHALMODEINFO mode, ULONG source, ULONG index) {
    PHALBOARD b = pExt->pBoard;
    if (HALIsErrorHeld(b->ulStatus)) return b->ulStatus;
    source = source_for(pExt, *mode, source);
    bool indexed = source == ZAN_TIMING_VESA || source == ZAN_TIMING_EDID;
    bool known = indexed || source == ZAN_TIMING_VESA60 || source == ZAN_TIMING_CUSTOM || source == ZAN_TIMING_GTF;
    if (!known) return HALReportError(b, kErrorSource);
    if (!indexed && index) return HALReportError(b, kErrorIndex);
    // Worked on a copy: a source that fails leaves the mode as it was.
    HALMODEINFO t = *mode;
    switch (source) {
        case ZAN_TIMING_VESA60:
            if (t.flModeType & kBitTv) {
                HALGetTVOutputParameters(b, &t, pExt->aulSettings[62]);
            } else {
                vesa_at_60(b, t);
            }
            break;
        case ZAN_TIMING_VESA:
            if (t.ulDispWidth > 1600 || t.ulDispHeight > 1200) return HALReportError(b, kErrorVesaSize);
            HALGetVESAParameters(b, &t, index);
            break;
        case ZAN_TIMING_CUSTOM:
            if (ULONG status = ZanFindCustomTiming(pExt, &t)) return HALReportError(b, status);
            break;
        case ZAN_TIMING_EDID: HALGetDDCParameters(b, &t, index); break;
        default: HALGetVerticalGTFParams(b, &t, 60); break;
    }
    if (!HALIsErrorHeld(b->ulStatus)) *mode = t;
    return b->ulStatus;
}

ULONG ZanPrepareMode(PZAN_DEVICE_EXTENSION pExt, PHALMODEINFO mode) {
    PHALBOARD b = pExt->pBoard;
    if (HALIsErrorHeld(b->ulStatus)) return b->ulStatus;
    if (is_tv_size(mode->ulDispWidth, mode->ulDispHeight)) return HALReportError(b, kErrorTvSize);
    const auto& panel = b->Output[1];
    if ((panel.flOutput & kPanelFit) && mode->ulDispWidth < panel.ulWidth && mode->ulDispHeight < panel.ulHeight) {
        mode->ulDeskWidth = mode->ulDispWidth;
        mode->ulDeskHeight = mode->ulDispHeight;
        mode->ulDispWidth = panel.ulWidth;
        mode->ulDispHeight = panel.ulHeight;
    }
    return ZanCheckModeMemory(pExt, mode, kErrorMemory);
}

ULONG ZanValidateTiming(PZAN_DEVICE_EXTENSION pExt, PHALMODEINFO mode) {
    PHALBOARD b = pExt->pBoard;
    if (HALIsErrorHeld(b->ulStatus)) return b->ulStatus;
    // The second CRTC may still show an interlaced signal the layer refuses for the first.
    if (HALIsErrorHeld(HALValidateVideoParameters(b, mode)) && (mode->flModeType & HAL_MODE_FLAG19) &&
        (mode->flSignalMode & 1)) {
        b->ulStatus = kWarnInterlacedSecond;
    }
    return b->ulStatus;
}

ULONG ZanCheckRecord(PZAN_DEVICE_EXTENSION pExt, PHALMODEINFO mode, ULONG source, ULONG index) {
    ZanPrepareMode(pExt, mode);
    ZanGetModeTimings(pExt, mode, source, index);
    return ZanValidateTiming(pExt, mode);
}

ULONG ZanFindBestTiming(PZAN_DEVICE_EXTENSION pExt, PHALMODEINFO mode, ULONG source, ULONG maxRefresh) {
    PHALBOARD b = pExt->pBoard;
    if (HALIsErrorHeld(b->ulStatus)) return b->ulStatus;
    const ULONG held = b->ulStatus;
    const bool capped = source_for(pExt, *mode, source) == ZAN_TIMING_VESA && maxRefresh != 0;
    struct Pick {
        ULONG index = 0, refresh = 0;
        bool found = false;
    } best, below, above;
    ULONG refused = 0;
    for (ULONG i = 0;; ++i) {
        HALMODEINFO t = *mode;
        b->ulStatus = held;
        if (HALIsErrorHeld(ZanGetModeTimings(pExt, &t, source, i))) {
            if (i == 0) refused = b->ulStatus;
            break;
        }
        HALMODEINFO prepared = t;
        ZanPrepareMode(pExt, &prepared);
        if (!HALIsErrorHeld(b->ulStatus)) HALValidateVideoParameters(b, &prepared);
        if (HALIsErrorHeld(b->ulStatus)) {
            refused = b->ulStatus;
            continue;
        }
        ULONG r = t.ulRefreshRate;
        if (!best.found || r > best.refresh) best = {i, r, true};
        if (r <= maxRefresh && (!below.found || r > below.refresh)) below = {i, r, true};
        if (r > maxRefresh && (!above.found || r < above.refresh)) above = {i, r, true};
    }
    b->ulStatus = held;
    // No timing of the source passes: the reason the last one was refused stands.
    if (!best.found) return HALReportError(b, refused);
    Pick chosen = best;
    if (capped && best.refresh > maxRefresh) chosen = below.found ? below : above;
    return ZanGetModeTimings(pExt, mode, source, chosen.index);
}
