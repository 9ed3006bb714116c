// Private requests on what the CRTCs show: turning the TV/second CRTC pair off and back, moving the
// clone CRTCs' display start, and the board words the display driver hands down for the layer.
#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/palette.h"
#include "hollin/miniport/src/request.h"

namespace {

constexpr ULONG kClone = HAL_MODE_OUTPUT1;  // a clone record: the image goes to the second output too
constexpr ULONG kPairBits = HAL_MODE_OUTPUT1 | 0x2000000 | 0x8000000;
constexpr ULONG kSecondOff = 0x180000;

// Input 0 keeps the record to come back with and sets the first CRTC alone; any other input sets
// the kept record again. The layer's errors leave the pair as it was.
VP_STATUS tv_pair(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 4) return NO_ERROR;
    PHALBOARD b = x->pBoard;
    PZAN_MODE_STATE s = ZanModeState(x);
    PZAN_BOARD_WORDS w = ZanBoardWords(b);
    if (ZanReadIn<ULONG>(io) == 0) {
        if (!w->ulClonePairOff && b->ModeInfoCRTC[0].ulDispWidth) {
            s->PairKept = (b->ModeInfoCRTC[1].flModeType & kClone) ? b->ModeInfoCRTC[1] : b->ModeInfoCRTC[0];
            HALMODEINFO first = b->ModeInfoCRTC[0];
            first.flModeType &= ~kPairBits;
            // A second CRTC that shows nothing (or that the chip lacks) is left alone.
            HALMODEINFO second = b->ModeInfoCRTC[1];
            bool second_on = second.ulDispWidth && !(second.flModeType & HAL_MODE_FLAG20);
            second.flModeType = kSecondOff;
            if (!HALIsErrorHeld(HALSetMode(b, &first)) && (!second_on || !HALIsErrorHeld(HALSetMode(b, &second)))) {
                ZanLoadGammaTables(x);
                w->ulClonePairOff = 1;
            }
        }
    } else if (w->ulClonePairOff) {
        HALMODEINFO kept = s->PairKept;
        if (!HALIsErrorHeld(HALSetMode(b, &kept))) w->ulClonePairOff = 0;
    }
    b->ulStatus = 0;
    w->ucTvPending = (s->Layout.usKind & ZAN_LAYOUT_CLONE) && !(b->ModeInfoCRTC[1].flModeType & HAL_MODE_FLAG20) &&
                     !w->ulClonePairOff;
    return NO_ERROR;
}

// A clone record the display-start rewrite moves: it takes the second size pair and is on.
bool moved_clone(const HALMODEINFO& m) { return (m.flModeType & kClone) && !(m.flModeType & 0x300000); }

// Input 1 sets each clone CRTC again showing the desktop from its middle (across for the second CRTC
// of a side-by-side layout, else down); input 0 sets those CRTCs again with their off types.
VP_STATUS rewrite_display_start(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 4) return ERROR_INSUFFICIENT_BUFFER;
    PZAN_MODE_STATE s = ZanModeState(x);
    if (!(s->Layout.usKind & (ZAN_LAYOUT_SPAN_X | ZAN_LAYOUT_SPAN_Y))) return ERROR_INVALID_PARAMETER;
    ULONG on = ZanReadIn<ULONG>(io);
    if (on > 1) return ERROR_INVALID_PARAMETER;
    PHALBOARD b = x->pBoard;
    ULONG status = 0;
    if (on) {
        for (ULONG c = 0; c < 2 && !HALIsErrorHeld(status); ++c) {
            HALMODEINFO m = b->ModeInfoCRTC[c];
            if (!moved_clone(m)) continue;
            status = HALSetMode(b, &m);
            bool across = c == 1 && (s->Layout.usKind & ZAN_LAYOUT_SPAN_X);
            if (!HALIsErrorHeld(status)) {
                status = HALSetDisplayStart(b, across ? m.ulDispWidth / 2 : 0, across ? 0 : m.ulDispHeight / 2, c);
            }
        }
        if (!HALIsErrorHeld(status)) s->bStartRewritten = TRUE;
    } else if (s->bStartRewritten) {
        for (ULONG c = 0; c < 2 && !HALIsErrorHeld(status); ++c) {
            HALMODEINFO m = b->ModeInfoCRTC[c];
            if (!moved_clone(m)) continue;
            m.flModeType = (m.flModeType & HAL_MODE_FLAG19) ? 0x180000 : 0x100000;
            status = HALSetMode(b, &m);
        }
        if (!HALIsErrorHeld(status)) s->bStartRewritten = FALSE;
    }
    b->ulStatus = 0;
    return HALIsErrorHeld(status) ? ERROR_INVALID_PARAMETER : NO_ERROR;
}

}  // namespace

VP_STATUS ZanDisplayRequest(PZAN_DEVICE_EXTENSION x, ULONG function, ZAN_IO& io) {
    PZAN_BOARD_WORDS w = ZanBoardWords(x->pBoard);
    switch (function) {
        case 0x82F:
            if (io.in_length < 4) return ERROR_INVALID_PARAMETER;
            w->ulTarget = ZanReadIn<ULONG>(io);
            return NO_ERROR;
        case 0x858: return tv_pair(x, io);
        case 0x879: return rewrite_display_start(x, io);
        case 0x859: {
            if (io.in_length < 8) return NO_ERROR;
            ULONG pair[2];
            memcpy(pair, io.in, sizeof pair);
            w->ulTypeRequestWord = pair[0];
            w->ulDisplayType = pair[1];
            return NO_ERROR;
        }
        default: return ERROR_INVALID_FUNCTION;
    }
}
