// One mode's timings from a timing source: the VESA table at 60 Hz or by entry, the output's
// custom-timing table, the monitor's EDID, or the GTF formula at 60 Hz.
#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/settings.h"

namespace {

constexpr ULONG kBitTv = 1u << 25;
constexpr ULONG kErrorIndex = 0x90021040, kErrorSource = 0x90021070, kErrorVesaSize = 0x90021112;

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
    if (source == 0xFFFFFFFF) source = b->Output[(mode->flModeType & HAL_MODE_OUTPUT1) ? 1 : 0].ulTimingSource;
    if (mode->flModeType & kBitTv) {
        source = ZAN_TIMING_VESA60;
    } else if (mode->ulDispWidth < 640 || mode->ulDispHeight < 480) {
        source = ZAN_TIMING_VESA;
    }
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
