// Private requests on the TV output: the encoder's picture controls, standard, cable and test
// modes, all through the hardware layer's TV interface.
#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/request.h"
#include "hollin/miniport/src/settings.h"

namespace {

// Fields of the proc-amp record by settings word 64..70, with their mask bits.
struct Field {
    ULONG setting;
    ULONG HALTVPROCAMP::* member;
    ULONG mask;
};
constexpr Field kFields[] = {
    {64, &HALTVPROCAMP::ulBrightness, 0x08}, {65, &HALTVPROCAMP::ulSaturation, 0x04},
    {66, &HALTVPROCAMP::ulContrast, 0x10},   {67, &HALTVPROCAMP::ulHue, 0x20},
    {68, &HALTVPROCAMP::ulGamma, 0x40},      {69, &HALTVPROCAMP::ulDeflicker, 0x02},
    {70, &HALTVPROCAMP::flTVOption, 0x01},
};

// The layer's warnings count as success.
VP_STATUS layer_result(PHALBOARD b) { return HALIsErrorHeld(b->ulStatus) ? ERROR_INVALID_PARAMETER : NO_ERROR; }

ULONG current_standard(PHALBOARD b) { return b->aucTVState[0]; }

// One picture control: the proc-amp of a standard in read mode 4, one field changed, applied.
VP_STATUS set_control(PHALBOARD b, ULONG standard, ULONG HALTVPROCAMP::* member, ULONG value, ULONG mask) {
    HALTVPROCAMP p{};
    if (HALIsErrorHeld(HALGetTVProcAmp(b, &p, standard, 4))) return ERROR_INVALID_PARAMETER;
    p.*member = value;
    HALSetTVProcAmp(b, &p, mask);
    return layer_result(b);
}

VP_STATUS set_option_bit(PHALBOARD b, ULONG bit, bool on) {
    HALTVPROCAMP p{};
    if (HALIsErrorHeld(HALGetTVProcAmp(b, &p, current_standard(b), 4))) return ERROR_INVALID_PARAMETER;
    p.flTVOption = on ? p.flTVOption | bit : p.flTVOption & ~bit;
    HALSetTVProcAmp(b, &p, 0x01);
    return layer_result(b);
}

VP_STATUS set_both_again(PZAN_DEVICE_EXTENSION x, HALMODEINFO records[2]) {
    PHALBOARD b = x->pBoard;
    ZanSetModes(x, records, ZanBoardWords(b)->ulTarget, FALSE);
    return layer_result(b);
}

VP_STATUS colour_bars(PZAN_DEVICE_EXTENSION x, ULONG input) {
    PHALBOARD b = x->pBoard;
    if ((input & 0xFF) == 0) {
        HALMODEINFO records[2] = {b->ModeInfoCRTC[0], b->ModeInfoCRTC[1]};
        return set_both_again(x, records);
    }
    if (!ZanIsOutputPresent(x, 1)) return NO_ERROR;
    if (HALIsErrorHeld(HALSetTVDisableMode(b))) return ERROR_INVALID_PARAMETER;
    HALSetTVColorBarMode(b);
    return layer_result(b);
}

VP_STATUS pass_through(PZAN_DEVICE_EXTENSION x, const UCHAR* in) {
    PHALBOARD b = x->pBoard;
    const ULONG* s = x->aulSettings;
    if (in[0] == 0) {
        HALMODEINFO records[2] = {b->ModeInfoCRTC[0], b->ModeInfoCRTC[1]};
        if (b->ucSingleOutput) {
            records[0].flModeType |= 0x2400000;
            records[0].ulFBPitch = records[0].ulDispWidth > records[0].ulDeskWidth ? records[0].ulDispWidth
                                                                                   : records[0].ulDeskWidth;
            if (HALIsErrorHeld(ZanSetTvFromSettings(x, s[62], s[63]))) return ERROR_INVALID_PARAMETER;
        }
        return set_both_again(x, records);
    }
    if (!ZanIsOutputPresent(x, 1)) return ERROR_INVALID_PARAMETER;
    if (b->ucSingleOutput) {
        HALMODEINFO first = b->ModeInfoCRTC[0];
        first.flModeType &= ~0x2400000u;
        if (HALIsErrorHeld(HALSetMode(b, &first))) return ERROR_INVALID_PARAMETER;
    } else if (!(b->flOutputCaps & 0x3)) {
        return ERROR_INVALID_PARAMETER;
    }
    ULONG standard = in[1] == 2 ? 1 : in[1];
    if (HALIsErrorHeld(ZanSetTvFromSettings(x, standard, in[2]))) return ERROR_INVALID_PARAMETER;
    HALSetTVPassThroughMode(b);
    return layer_result(b);
}

VP_STATUS read_procamps(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (!io.out || io.out_length < 6 * sizeof(HALTVPROCAMP)) return ERROR_INVALID_PARAMETER;
    HALTVPROCAMP p[6] = {};
    const ULONG modes[6] = {0, 1, 2, 3, 5, 6};
    for (ULONG i = 0; i < 6; ++i)
        if (HALIsErrorHeld(HALGetTVProcAmp(x->pBoard, &p[i], x->aulSettings[62], modes[i]))) return ERROR_INVALID_PARAMETER;
    return ZanAnswer(io, p, sizeof p);
}

// The settings record's words 64..70 against the proc-amp in use: only the fields that differ go
// to the layer.
VP_STATUS apply_record(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < ZAN_SETTINGS * 4) return ERROR_INVALID_PARAMETER;
    PHALBOARD b = x->pBoard;
    ULONG record[ZAN_SETTINGS];
    memcpy(record, io.in, sizeof record);
    HALTVPROCAMP p = b->TVProcAmp;
    ULONG mask = 0;
    for (const Field& f : kFields) {
        if (p.*f.member != record[f.setting]) {
            p.*f.member = record[f.setting];
            mask |= f.mask;
        }
    }
    if (!mask) return NO_ERROR;
    HALSetTVProcAmp(b, &p, mask);
    return layer_result(b);
}

VP_STATUS apply_settings(PZAN_DEVICE_EXTENSION x) {
    PHALBOARD b = x->pBoard;
    HALTVPROCAMP p = b->TVProcAmp;
    for (const Field& f : kFields) p.*f.member = x->aulSettings[f.setting];
    HALSetTVProcAmp(b, &p, 0);
    return layer_result(b);
}

VP_STATUS select_set(PZAN_DEVICE_EXTENSION x, ULONG set) {
    PHALBOARD b = x->pBoard;
    if (set == b->ulProcAmpSet) return NO_ERROR;
    b->ulProcAmpSet = set;
    ZanReadSettings(x, ZanSettingsReadOrder, ZanSettingsReadOrderCount, ZAN_SCOPE_TV, x->aulSettings);
    return apply_settings(x);
}

VP_STATUS set_cable(PZAN_DEVICE_EXTENSION x, ULONG cable) {
    PHALBOARD b = x->pBoard;
    if (cable != x->aulSettings[63]) {
        x->aulSettings[63] = cable;
        ZanWriteSettings(x, ZanSettingsReadOrder, ZanSettingsReadOrderCount, ZAN_SCOPE_DEVICE, x->aulSettings);
        HALSetTVCableType(b, cable);
    }
    return layer_result(b);
}

VP_STATUS set_standard(PZAN_DEVICE_EXTENSION x, ULONG standard) {
    PHALBOARD b = x->pBoard;
    if (standard == x->aulSettings[62]) {
        HALSetTVStandard(b, standard);
        return layer_result(b);
    }
    x->aulSettings[62] = standard;
    ZanWriteSettings(x, ZanSettingsReadOrder, ZanSettingsReadOrderCount, ZAN_SCOPE_DEVICE, x->aulSettings);
    ZanReadSettings(x, ZanSettingsReadOrder, ZanSettingsReadOrderCount, ZAN_SCOPE_TV, x->aulSettings);
    if (HALIsErrorHeld(HALSetTVStandard(b, standard))) return ERROR_INVALID_PARAMETER;
    if (ZanIsZ560(x)) ZanComputePanelSize(x);
    return layer_result(b);
}

}  // namespace

VP_STATUS ZanTvRequest(PZAN_DEVICE_EXTENSION x, ULONG function, ZAN_IO& io) {
    PHALBOARD b = x->pBoard;
    ULONG needed = function == 0x840 || function == 0x85A || function == 0x85B ? 0 : function == 0x841 ? 3 : 4;
    switch (function) {
        case 0x834: case 0x835: case 0x836: case 0x837: case 0x839: case 0x83A: case 0x83B: case 0x83C:
        case 0x83D: case 0x83F: case 0x840: case 0x841: case 0x85A: case 0x85B: case 0x85C: case 0x85D:
        case 0x85E: case 0x85F: case 0x88D: break;
        default: return ERROR_INVALID_FUNCTION;
    }
    if (io.in_length < needed) return ERROR_INVALID_PARAMETER;
    ULONG word = io.in_length >= 4 ? ZanReadIn<ULONG>(io) : 0;
    b->ulStatus = 0;
    ULONG standard = (word >> 8) & 0xFF, value = word & 0xFF;
    switch (function) {
        case 0x834: return set_control(b, standard, &HALTVPROCAMP::ulBrightness, value, 0x08);
        case 0x835: return set_control(b, standard, &HALTVPROCAMP::ulContrast, value, 0x10);
        case 0x836: return set_control(b, standard, &HALTVPROCAMP::ulHue, value, 0x20);
        case 0x837: return set_control(b, standard, &HALTVPROCAMP::ulSaturation, value, 0x04);
        case 0x839:
            return set_control(b, current_standard(b), &HALTVPROCAMP::ulDeflicker,
                               static_cast<LONG>(word) > 0 ? 2 : 0, 0x02);
        case 0x83A: return set_option_bit(b, 0x1, word != 0);
        case 0x83B: return set_option_bit(b, 0x2, word != 0);
        case 0x83C: return set_option_bit(b, 0x4, word != 0);
        case 0x83D: return colour_bars(x, word);
        case 0x83F: HALSetTVStandard(b, word & 0xFF); return layer_result(b);
        case 0x840: {
            if (!io.out || io.out_length < 4) return ERROR_INVALID_PARAMETER;
            ULONG connected = 0;
            if (HALIsErrorHeld(HALDetectTV(b, &connected))) return ERROR_INVALID_PARAMETER;
            return ZanAnswer(io, &connected, 4);
        }
        case 0x841: return pass_through(x, static_cast<const UCHAR*>(io.in));
        case 0x85A: return read_procamps(x, io);
        case 0x85B: return apply_record(x, io);
        case 0x85C: return select_set(x, word);
        case 0x85D: return set_cable(x, word);
        case 0x85E: return set_standard(x, word);
        case 0x85F:
            word ? HALSetTVColorBarMode(b) : HALSetTVDisableMode(b);
            return layer_result(b);
        default:  // 0x88D
            word ? HALSetTVPassThroughMode(b) : HALSetTVDisableMode(b);
            return layer_result(b);
    }
}
