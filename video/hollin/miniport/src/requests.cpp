// The two standard requests that drive the mode set: choosing a mode of the list and giving the
// display back to VGA.
#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/vga.h"

namespace {

// The entry holding mode `index` of the view's list and the index of its rate there.
PZAN_MODE_ENTRY find_entry(PZAN_DEVICE_EXTENSION x, ULONG index, PULONG rate) {
    PZAN_MODE_STATE s = ZanModeState(x);
    ULONG base = 0;
    for (PZAN_MODE_ENTRY e = s->pList; e && e->usDeskWidth != ZAN_LIST_END; ++e) {
        ULONG n = ZanEntryModeCount(x, e);
        if (index < base + n) {
            *rate = index - base;
            return e;
        }
        base += n;
    }
    return nullptr;
}

// Each CRTC's rate options collapse to the one that is set.
void collapse(PZAN_DEVICE_EXTENSION x, ZAN_MODE_ENTRY& e, ULONG crtc, ULONG rate) {
    const ZAN_LAYOUT_RECORD& l = ZanModeState(x)->Layout;
    UCHAR chosen = e.Crtc[crtc].aucRate[rate];
    e.Crtc[crtc].aucRate[0] = chosen;
    e.Crtc[crtc].ucCount = 1;
    auto& other = e.Crtc[1 - crtc];
    if (other.ucCount <= 1) return;
    if ((l.usKind & ZAN_LAYOUT_CLONE) && !(l.ucOptions & 1)) {
        for (ULONG i = 0; i < other.ucCount; ++i) {
            if (other.aucRate[i] == chosen) {
                other.aucRate[0] = chosen;
                other.ucCount = 1;
                return;
            }
        }
        return;
    }
    other.aucRate[0] = other.aucRate[other.ucCount - 1];
    other.ucCount = 1;
}

ULONG turn_off(PZAN_DEVICE_EXTENSION x, ULONG crtc, ULONG type) {
    PHALBOARD b = x->pBoard;
    HALMODEINFO m = b->ModeInfoCRTC[crtc];
    if (!m.ulDispWidth || (crtc == 1 && (m.flModeType & HAL_MODE_FLAG20))) {
        return b->ulStatus;
    }
    ZanFillScreen(x, &m, 0);
    if (HALIsErrorHeld(b->ulStatus)) return b->ulStatus;
    m.flModeType = crtc == 1 ? type : (m.flModeType & HAL_MODE_FLAG19) | type;
    return HALSetMode(b, &m);
}

}  // namespace

VP_STATUS ZanSetCurrentMode(PZAN_DEVICE_EXTENSION pExt, ULONG requested) {
    PHALBOARD b = pExt->pBoard;
    PZAN_MODE_STATE s = ZanModeState(pExt);
    ULONG index = requested & 0x3FFFFFFF;
    if (!s->bListBuilt || index >= s->ulModeCount) {
        return ERROR_INVALID_PARAMETER;
    }
    PZAN_BOARD_WORDS w = ZanBoardWords(b);
    w->ulCurrentCrtc = pExt->ulCrtcIndex;
    ULONG rate = 0;
    PZAN_MODE_ENTRY found = find_entry(pExt, index, &rate);
    if (!found) {
        return ERROR_INVALID_PARAMETER;
    }
    ZAN_MODE_ENTRY e = *found;
    VIDEO_MODE_INFORMATION mi;
    if (ZanEnumEntryModes(pExt, &mi, 1, rate, &e) != 1) {
        b->ulStatus = 0;
        return ERROR_INVALID_PARAMETER;
    }
    mi.ModeIndex = index;
    if (ZanIsVgaEntry(&e)) {
        s->CurrentMode = mi;
        s->lCurrentIndex = static_cast<LONG>(index);
        s->CurrentEntry = e;
        ULONG status = HalNtVgaSetMode(pExt, &s->CurrentEntry, 0);
        s->bVgaMemoryMode = !HALIsErrorHeld(status) && (ZanVgaState(pExt)->flVga & ZAN_VGA_GRAPHICS);
        b->ulStatus = 0;
        return HALIsErrorHeld(status) ? ERROR_INVALID_PARAMETER : NO_ERROR;
    }
    collapse(pExt, e, ZanOfferedCrtc(pExt, &e), rate);
    s->CurrentMode = mi;
    s->lCurrentIndex = static_cast<LONG>(index);
    pExt->ucEnumeratedOnce = 0;  // the monitors are read again at the next enumeration

    // The mode set runs on the entry's own layout bit.
    USHORT kind = s->Layout.usKind;
    s->Layout.usKind = e.ucLayoutBit;
    ULONG status = ZanSetEntryMode(pExt, &e, (requested & 0x80000000) ? FALSE : TRUE);
    s->Layout.usKind = kind;
    if (HALIsErrorHeld(status)) {
        b->ulStatus = 0;
        return ERROR_INVALID_PARAMETER;
    }
    s->CurrentEntry = e;
    w->ulClonePairOff = 0;
    if (w->ulDisplayType != 4) {
        w->ulDisplayType = (kind & ZAN_LAYOUT_CLONE) ? 3 : (kind & 0x0C) ? 6 : 0;
        w->ulTypeRequestWord = 0;
    }
    w->ucTvPending = (kind & ZAN_LAYOUT_CLONE) && !(b->ModeInfoCRTC[1].flModeType & HAL_MODE_FLAG20);
    pExt->ucEnumeratedOnce = 0;
    pExt->ucDisplayDriven = 1;
    b->ulStatus = 0;
    return NO_ERROR;
}

VP_STATUS ZanResetDevice(PZAN_DEVICE_EXTENSION pExt) {
    PHALBOARD b = pExt->pBoard;
    b->ulStatus = 0;
    if (!pExt->ulDualViewActive) {
        if (b->ucSecondCrtcInUse && !(ZanModeState(pExt)->Layout.usKind & ZAN_LAYOUT_SPAN_X)) {
            turn_off(pExt, 1, 0x180000);
        }
        if (!HALIsErrorHeld(b->ulStatus)) turn_off(pExt, ZanBoardWords(b)->ulCurrentCrtc & 1, 0x100000);
        if (!HALIsErrorHeld(b->ulStatus) && (b->flBoard & ZAN_BOARD_TV)) {
            ZanSetTvFromSettings(pExt, pExt->aulSettings[62], pExt->aulSettings[63]);
        }
        if (!HALIsErrorHeld(b->ulStatus)) VgaCompatResetToVga(pExt);
        pExt->ucDisplayDriven = 0;
    } else {
        turn_off(pExt, pExt->ulDualViewPrimary ? 0 : 1, pExt->ulDualViewPrimary ? 0x100000 : 0x180000);
        pExt->ucDisplayDriven = 0;
        if (!HALIsErrorHeld(b->ulStatus) && pExt->pPartner && !pExt->pPartner->ucDisplayDriven) {
            VgaCompatResetToVga(pExt);
        }
    }
    ZanBoardWords(b)->ucDisplayDriven = pExt->ucDisplayDriven;
    ULONG status = b->ulStatus;
    b->ulStatus = 0;
    return HALIsErrorHeld(status) ? ERROR_INVALID_PARAMETER : NO_ERROR;
}
