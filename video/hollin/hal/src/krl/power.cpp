// KRL power states (ACPI D3 and back, DPMS per CRTC, outputs off and on) and the way back to VGA.
#include "hollin/hal/tv.h"
#include "hollin/hal/src/krl/krl.h"

using namespace hal;
using namespace hal::krl;

namespace {

// The registers kept over D3, at the same places as the other layers' save areas.
constexpr ULONG kSaveCfg50 = 1448, kSaveCfgF8 = 1460, kSaveCfg2C = 1464, kSave1E70 = 1468, kSave1E1C = 1472,
                kSavePllA = 1476, kSavePllB = 1480, kSave1E58 = 1484, kSave1E5C = 1488, kSave1E50 = 1596;

ULONG read_triplet(PHALBOARD b, UCHAR first) {
    return static_cast<ULONG>(dac(b, first)) << 16 | static_cast<ULONG>(dac(b, first + 1)) << 8 | dac(b, first + 2);
}
void write_triplet(PHALBOARD b, UCHAR first, ULONG v) {
    set_dac(b, first, static_cast<UCHAR>(v >> 16));
    set_dac(b, first + 1, static_cast<UCHAR>(v >> 8));
    set_dac(b, first + 2, static_cast<UCHAR>(v));
}

bool tv_running(PHALBOARD b) { return (b->aucTVState[3] & 0x05) != 0; }
void tv_output_bit(PHALBOARD b, bool on) {
    UCHAR v = 0;
    HSLJIXReadEncoder(b, 0x80, &v, 1);
    v = static_cast<UCHAR>(on ? v | 1 : v & ~1);
    HSLJIXWriteEncoder(b, 0x80, &v, 1);
}

void enter_d3(PHALBOARD b) {
    wait_engine(b);
    HALBiosDword(b, kSavePllA) = read_triplet(b, 0x44);
    HALBiosDword(b, kSavePllB) = read_triplet(b, 0x48);
    HALBiosDword(b, kSaveCfgF8) = pci_rd(b, 0xF8);
    HALBiosDword(b, kSaveCfg2C) = pci_rd(b, 0x2C);
    HALBiosDword(b, kSaveCfg50) = pci_rd(b, kOption2);
    HALBiosDword(b, kSave1E70) = rd(b, 0x1E70);
    HALBiosDword(b, kSave1E1C) = rd(b, 0x1E1C);
    HALBiosDword(b, kSave1E58) = rd(b, 0x1E58);
    HALBiosDword(b, kSave1E5C) = rd(b, 0x1E5C);
    HALBiosDword(b, kSave1E50) = rd(b, 0x1E50);
    ULONG agp = pci_rd(b, 0xF4);
    b->ulConfigOverride2 |= 0x1FE00000;
    b->ulConfigOverride1 = (b->ulConfigOverride1 & 0xE01FFFFF) | (agp & 7) << 21 | (agp & 0xFF000000);
    if (tv_running(b)) {
        tv_output_bit(b, false);
        set_dac_bits(b, kDacOutputs, 0x10, 0);
    }
}

void return_to_d0(PHALBOARD b) {
    b->pVgaDacTbl->ScreenOff(b);
    b->flStraps &= ~0x2u;
    entry<PHAL_BOARD_FN>(b, KRL_POWER_UP)(b);
    PKRLCLOCKSET dual = KRLClockSet(b, KRL_OFS_CLOCKSET_DUAL);
    init_system_clock(b, dual);
    sgram_init(b, dual);
    set_dac_bits(b, kDacPixelClock, 0, 0x04);
    write_triplet(b, 0x44, HALBiosDword(b, kSavePllA));
    write_triplet(b, 0x48, HALBiosDword(b, kSavePllB));
    set_dac_bits(b, kDacPixelClock, 0x04, 0);
    pci_wd(b, 0xF8, HALBiosDword(b, kSaveCfgF8));
    pci_wd(b, 0x4C, HALBiosDword(b, kSaveCfg2C));
    pci_wd(b, kOption2, HALBiosDword(b, kSaveCfg50));
    wd(b, 0x1E70, HALBiosDword(b, kSave1E70) | 8);
    wd(b, 0x1E1C, HALBiosDword(b, kSave1E1C));
    wd(b, 0x1E58, HALBiosDword(b, kSave1E58));
    wd(b, 0x1E50, HALBiosDword(b, kSave1E50));
    if (tv_running(b)) {
        set_dac_bits(b, kDacOutputs, 0, 0x10);
        tv_output_bit(b, true);
    }
    entry<PHAL_ULONG2_FN>(b, KRL_CONFIG_OVERRIDE)(b, b->ulConfigOverride1, b->ulConfigOverride2);
}

// Sync-off code of a DPMS level: 1 standby, 4 suspend, 8 off, anything else on.
UCHAR dpms_code(ULONG level) { return level == 1 ? 1 : level == 4 ? 2 : level == 8 ? 3 : 0; }

void outputs_by_bits(PHALBOARD b, ULONG bits, bool on) {
    for (ULONG crtc = 0; crtc < 2; ++crtc) {
        if (bits & (1u << crtc)) {
            PHALMODEINFO m = &b->ModeInfoCRTC[crtc];
            if (on) {
                enable_outputs(b, m);
            } else {
                disable_outputs(b, m, 0);
            }
        }
    }
}

}  // namespace

ULONG HSLKRLPM_ACPI(PHALBOARD b, ULONG state) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLPM_ACPI");
    if (state == 0x80000008) {
        enter_d3(b);
    } else if (state == 0x80000000) {
        return_to_d0(b);
    }
    return hsl_leave(b, "HSLKRLPM_ACPI");
}

ULONG HSLKRLPM_APM(PHALBOARD b, ULONG) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLPM_APM");
    return hsl_leave(b, "HSLKRLPM_APM");
}

ULONG HSLKRLPM_DPMS(PHALBOARD b, ULONG state) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLPM_DPMS");
    const HALMODEINFO& m = b->ModeInfoCRTC[(state >> 24) == 0x10 ? 1 : 0];
    ULONG out = outputs(b, m.flModeType);
    UCHAR code = dpms_code(state & 0xFF);
    bool on = code == 0;
    if (out & kOutDac) {
        set_dac_bits(b, kDacSync, 0x03, code);
        set_dac_bits(b, kDacMisc, 0x01, on ? 1 : 0);
    }
    if (out & (kOutCrt | kOutTv)) {
        if (out & kOutCrt) {
            set_dac_bits(b, kDacSync, 0x30, static_cast<UCHAR>(code << 4));
        }
        set_dac_bits(b, kDacOutputs, 0x01, on ? 1 : 0);
    }
    if (out & kOutFlat) {
        set_dac_bits(b, kDacFlat, 0x30, static_cast<UCHAR>(code << 4));
        set_dac_bits(b, kDacOutputs, 0x04, on ? 4 : 0);
    }
    return hsl_leave(b, "HSLKRLPM_DPMS");
}

ULONG HSLKRLSetPowerState(PHALBOARD b, ULONG state) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLSetPowerState");
    switch (state >> 24) {
        case 0x80: entry<PHAL_ULONG_FN>(b, KRL_PM_ACPI)(b, state); break;
        case 0x50: entry<PHAL_ULONG_FN>(b, KRL_PM_APM)(b, state); break;
        case 0x20:
        case 0x10: entry<PHAL_ULONG_FN>(b, KRL_PM_DPMS)(b, state); break;
        case 0x30: outputs_by_bits(b, state, false); break;
        case 0x40: outputs_by_bits(b, state, true); break;
        default: break;
    }
    return hsl_leave(b, "HSLKRLSetPowerState");
}

ULONG HSLKRLSwitchToVGA(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLSwitchToVGA");
    wait_engine(b);
    for (HALMODEINFO& m : b->ModeInfoCRTC) {
        disable_outputs(b, &m, 0);
        stop_crtc(b, &m);
    }
    PKRLCLOCKSET vga = KRLClockSet(b, KRL_OFS_CLOCKSET_VGA);
    init_system_clock(b, vga);
    sgram_init(b, vga);
    set_dac_bits(b, kDacMisc, 0x08, 0);
    set_dac(b, kDacCursor, 0);
    set_dac(b, 0x38, 0);
    wb(b, kMiscWrite, static_cast<UCHAR>(rb(b, kMiscRead) & 0xF3));
    set_crtcext(b, 3, 0);
    for (UCHAR r : {1, 0, 0x12, 7, 6}) {
        set_crtc(b, r, 0);
    }
    set_dac_bits(b, kDacSync, 0x03, 0);
    set_dac_bits(b, kDacSync, 0x30, 0);
    set_dac_bits(b, kDacMisc, 0, 0x01);
    set_dac_bits(b, kDacOutputs, 0, 0x01);
    set_dac(b, kDacSync, 0);
    for (HALMODEINFO& m : b->ModeInfoCRTC) {
        m.flModeType = kModeOff;
        m.ulPixClock = 0;
    }
    return hsl_leave(b, "HSLKRLSwitchToVGA");
}
