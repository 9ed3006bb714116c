// FEN aperture access, board information from the PInS and the add-on probe with the output
// capabilities it leads to.
#include "hollin/hal/src/fen/fen.h"

using namespace hal;
using namespace hal::fen;

namespace {

constexpr ULONG kFbSize = 0x2000000;
constexpr ULONG kMemoryProbeLimit = 0x2000000;

// Flat-panel DDC port from the address the add-on probe found the panel device at.
UCHAR flat_panel_port(PHALBOARD b) {
    UCHAR a = b->ucFlatPanelAddr;
    if (b->ulChipRev == 0) {
        return (a == 0x74 || a == 0x44) ? 6 : 0xFF;
    }
    return (a == 0x4E || a == 0x4C) ? 6 : a == 0x70 ? 0 : 0xFF;
}

void clear_addon_results(PHALBOARD b) {
    b->flFeatures &= 0xFFFA001F;
    b->ucTVEncoderAddr = b->ucTVEncoderIdByte = b->ucVideoDeviceAddr = b->ucVideoDeviceKind = b->ucFlatPanelAddr = 0;
    b->ucAudioAddr = b->ucTunerAddr = b->ucPortExpanderAddr = 0;
    b->ulAudioId = b->ulTransmitterId = 0;
}

void probe_addons(PHALBOARD b) {
    if (layer::probe_video_addons(b)) {
        b->ucFlatPanelDDCBus = flat_panel_port(b);
    }
    const HALADDONTBL* a = b->pAddOnTbl;
    UCHAR found = 0;
    a->ProbePortExpander(b, &found);
    ULONG& f = b->flFeatures;
    if (found) {
        b->ucDDC2Bus = b->ulChipRev <= 1 ? 4 : 7;
        f &= ~0x20000u;
    } else if (b->ulChipRev == 0 || !(f & 0x80)) {
        f &= ~0x20000u;
    } else if ((f & 0x20) && (b->PInS[0x5D] & 0x04)) {
        f &= ~0x20000u;
    } else {
        f |= 0x20000;
        b->ucDDC2Bus = 5;
    }
    a->ProbeAudioProcessor(b, &found);
    if (found) {
        HALAudioSetup(b);
    }
    a->ProbeTuner(b, &found);
}

}  // namespace

ULONG HSLFENInitAccess(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENInitAccess");
    map_apertures(b, kFbSize);
    return hsl_leave(b, "HSLFENInitAccess");
}

ULONG HSLFENValidatePhysAddr(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENValidatePhysAddr");
    remap_apertures(b, kFbSize);
    return hsl_leave(b, "HSLFENValidatePhysAddr");
}

ULONG HSLFENGetPInSInfo(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENGetPInSInfo");
    HALReadPInS(b, &b->ulBiosVersion);
    HALParsePInS4(b);
    if (!(rd(b, kStatus) & kStatusPoweredUp)) {
        call(b, FEN_SGRAM_INIT);
    }
    b->ulAddonMemory = 0;
    if (b->flStraps & kStrapSizeMemory) {
        HALSizeMemory(b, kMemoryProbeLimit, &b->ulBaseMemory);
    }
    return hsl_leave(b, "HSLFENGetPInSInfo");
}

ULONG HSLFENGetBoardInfo(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENGetBoardInfo");
    call(b, FEN_GET_PINS_INFO);
    const ULONG* l = b->aulClockLimit;
    const ULONG first[7] = {l[0], l[0], l[1], l[2], l[3], 0x8001, 0};
    const ULONG second[7] = {135000, 135000, 135000, 135000, 135000, 0x8001, 0};
    for (int i = 0; i < 7; ++i) {
        b->CrtcClockLimits[0][i] = first[i];
        b->CrtcClockLimits[1][i] = second[i];
    }
    b->ulIntCtrlReg = pci_rd(b, 0x3C);
    ULONG caps = b->ulChipRev > 2 ? 0x3FB : 0x1FB;
    if (!memory_type_5(b)) {
        caps |= 0x800;
    }
    b->flEngineCaps1 = caps | 0x1EFF7000;
    b->ModeInfoCRTC[0].flModeType = kModeOff;
    b->ModeInfoCRTC[1].flModeType = kModeOff | kModeSecondCrtc;
    return hsl_leave(b, "HSLFENGetBoardInfo");
}

ULONG HSLFENGetAddOnInfo(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENGetAddOnInfo");
    if (!(b->PInS[0x5D] & 0x20)) {
        clear_addon_results(b);
    } else if (!no_second_head(b)) {
        probe_addons(b);
    }
    ULONG f = b->flFeatures;
    ULONG caps = 0x11;
    if (f & 0x6000) {
        for (int i = 0; i < 5; ++i) {
            b->CrtcClockLimits[1][i] = 110000;
        }
        caps = 0x30015;
    }
    if (f & 0x180) {
        caps |= 0xB0008;
        if (f & 0x60000) {
            caps |= 2;
        }
    }
    if ((caps & 4) && !(f & 0x60)) {
        caps |= 0x40000;
    }
    if (no_second_head(b)) {
        caps &= 0xFFF0FFE1;
    }
    b->flOutputCaps = caps;
    return hsl_leave(b, "HSLFENGetAddOnInfo");
}
