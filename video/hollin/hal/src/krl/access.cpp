// KRL aperture access, board information from the PInS, outputs and add-ons, slot binding, the
// bus configuration override and the private calls.
#include "hollin/hal/src/krl/krl.h"

using namespace hal;
using namespace hal::krl;

namespace {

constexpr ULONG kFbSize = 0x2000000;

// The memory clock of the single-head set, from its source PLL and divider.
ULONG single_memory_clock(PHALBOARD b) {
    const KRLCLOCKSET* s = KRLClockSet(b, KRL_OFS_CLOCKSET_SINGLE);
    ULONG w = s->ulClockOption;
    ULONG source = ((w >> 10) & 3) == 1 ? s->ulSystemPllFreq : s->ulVideoPllFreq;
    ULONG half = source / 2;
    switch ((w >> 13) & 7) {
        case 0: return half / 3;
        case 1: return half * 2 / 5;
        case 2: return half * 4 / 9;
        case 3: return half / 2;
        case 4: return half * 2 / 3;
        default: return half;
    }
}

template <typename F>
void take(F& slot, HALPFN routine) {
    if (routine) {
        slot = reinterpret_cast<F>(routine);
    }
}

}  // namespace

ULONG HSLKRLInitAccess(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLInitAccess");
    map_apertures(b, kFbSize);
    HALLoadBiosPatches(b);
    return hsl_leave(b, "HSLKRLInitAccess");
}

ULONG HSLKRLValidatePhysAddr(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLValidatePhysAddr");
    remap_apertures(b, kFbSize);
    return hsl_leave(b, "HSLKRLValidatePhysAddr");
}

ULONG HSLKRLGetPInSInfo(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLGetPInSInfo");
    b->pCoreTbl->ReadPInS(b, &b->ulBiosVersion);
    HALParsePInS5(b);
    const ULONG first[7] = {pins(b, 0x76) * 4000u, pins(b, 0x27) * 4000u, pins(b, 0x28) * 4000u,
                            pins(b, 0x29) * 4000u, pins(b, 0x2A) * 4000u, 0x8001, 0};
    const ULONG second[7] = {pins(b, 0x77) * 4000u, 0, pins(b, 0x2B) * 4000u, 0, pins(b, 0x2C) * 4000u, 0x8001, 0};
    for (int i = 0; i < 7; ++i) {
        b->CrtcClockLimits[0][i] = first[i];
        b->CrtcClockLimits[1][i] = second[i];
    }
    b->ulIntCtrlReg = pci_rd(b, 0x3C);
    b->flEngineCaps1 = ((pins_option(b) >> 8) & 0x40 ? 0xBFBu : 0x3FBu) | 0x1EFF7000u;
    b->ModeInfoCRTC[0].flModeType = kModeOff;
    b->ModeInfoCRTC[1].flModeType = kModeOff | kModeSecondCrtc;
    b->ulAddonMemory = 0;
    return hsl_leave(b, "HSLKRLGetPInSInfo");
}

ULONG HSLKRLGetBoardInfo(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLGetBoardInfo");
    entry<PHAL_BOARD_FN>(b, KRL_GET_PINS_INFO)(b);
    ULONG version = b->PInS[4] | b->PInS[5] << 8;
    if (memory_type_20(b) && version <= 0x501) {
        ULONG clock = single_memory_clock(b);
        if (clock == 144000 || clock == 150000 || clock == 160000) {
            b->flStraps |= 0x4000;
        }
    }
    return hsl_leave(b, "HSLKRLGetBoardInfo");
}

ULONG HSLKRLGetAddOnInfo(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLGetAddOnInfo");
    b->flFeatures = 0;
    if (pins(b, 0x5D) & 0x20) {
        const HALADDONTBL* a = b->pAddOnTbl;
        UCHAR found = 0;
        a->ProbeVideoDevice(b, &found);
        if (found) {
            a->VideoDeviceFlagsA(b, &found);
        }
        a->ProbeAudioProcessor(b, &found);
        if (found) {
            HALAudioSetup(b);
        }
        a->ProbeTuner(b, &found);
    }
    UCHAR flags = pins(b, kPInSOutputFlags), config = pins(b, kPInSOutputConfig);
    ULONG caps = 0;
    if (flags & 0x01) caps |= 0x01;
    if (flags & 0x02) caps |= 0x04;
    if (flags & 0x10) caps |= 0x02;
    if (flags & 0x40) caps |= 0x18;
    if ((config & 0x0F) && (config & 0xF0)) caps |= 0x30000;
    if (flags & 0x04) caps |= 0x40000;
    b->flOutputCaps = caps ? caps : 1;
    b->ucFlatPanelDDCBus = 0;
    b->ucDDC2Bus = 5;
    if ((config >> 4) == 1) {
        b->flStraps |= HAL_STRAP_SWAP_OUTPUTS;
        UCHAR link = 0;
        if ((b->flOutputCaps & 0x0A) == 0x0A) {
            b->pMonitorTbl->DetectDDCLines(b, &link);
        }
        if (link || (flags & 0x08)) {
            b->flStraps &= ~HAL_STRAP_SWAP_OUTPUTS;
        }
    }
    b->flStraps |= 0x800;
    if (flags & 0x80) {
        b->flStraps |= 0x1000;
    }
    return hsl_leave(b, "HSLKRLGetAddOnInfo");
}

ULONG HSLKRLInitExtraJmpTbl(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLInitExtraJmpTbl");
    HALCHIPJMPTBL* t = &b->ChipJmpTbl;
    const HALPFN* k = b->pKrlTbl->aEntry;
    take(t->SetPowerState, k[KRL_SET_POWER_STATE]);
    take(t->ValidateMode, k[KRL_VALIDATE_MODE]);
    take(t->ValidateVideoParameters, k[KRL_VALIDATE_VIDEO_PARAMETERS]);
    take(t->SwitchToVGA, k[KRL_SWITCH_TO_VGA]);
    take(t->SetMode, k[KRL_SET_MODE]);
    take(t->ProgramSystemClock, k[KRL_PROGRAM_SYSTEM_CLOCK]);
    take(t->SetDisplayStart, k[KRL_SET_DISPLAY_START]);
    take(t->GetMonitorEDID, k[KRL_GET_MONITOR_EDID]);
    take(t->GetAddOnInfo, k[KRL_GET_ADDON_INFO]);
    take(t->InitHardware, k[KRL_INIT_HARDWARE]);
    take(t->ValidatePhysAddr, k[KRL_VALIDATE_PHYS_ADDR]);
    take(t->CustomCall, k[KRL_CUSTOM_CALL]);
    take(t->ConfigOverride, k[KRL_CONFIG_OVERRIDE]);
    t->ValidateDualCRTCConfiguration = HSLKRLValidateDualCRTCConfiguration;
    const HALPFN* tv = b->pTVEncTbl->aEntry;
    take(t->GetTVOutputParameters, tv[0]);
    take(t->GetTVProcAmp, tv[3]);
    take(t->SetTVProcAmp, k[KRL_SET_TV_PROCAMP]);
    take(t->SetTVStandard, k[KRL_SET_TV_STANDARD]);
    take(t->SetTVCableType, k[KRL_SET_TV_CABLE_TYPE]);
    take(t->DetectTV, k[KRL_DETECT_TV]);
    const HALVGADACTBL* v = b->pVgaDacTbl;
    t->I2CSetClock = v->GpioSetClock;
    t->I2CReadClock = v->GpioReadClock;
    t->I2CSetData = v->GpioSetData;
    t->I2CReadData = v->GpioReadData;
    t->I2CGetMaxClockRate = v->GpioGetMaxClockRate;
    t->HALSenseMonitorLoad = v->SenseMonitorLoad;
    return hsl_leave(b, "HSLKRLInitExtraJmpTbl");
}

ULONG HSLKRLConfigOverride(PHALBOARD b, ULONG value, ULONG mask) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLConfigOverride");
    layer::write_config_override(b, value, mask);
    return hsl_leave(b, "HSLKRLConfigOverride");
}

ULONG HSLKRLCustomCall(PHALBOARD b, ULONG code, PVOID input, PVOID) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLCustomCall");
    auto mode_call = [b, input](KRL_ENTRY e) {
        HALPFN routine = b->pKrlTbl->aEntry[e];
        if (!routine) {
            report(b, 0xB1825065);
            return;
        }
        reinterpret_cast<PHAL_MODE_FN>(routine)(b, static_cast<PHALMODEINFO>(input));
    };
    switch (code) {
        case 1:
        case 2:
            break;
        case 3:
            *static_cast<PULONG>(input) = b->SClkInfo.ulSystemPllFreq;
            break;
        case 4: {
            b->flStraps |= 0x4;
            HALSCLKINFO& s = b->SClkInfoUser;
            const HALSCLKINFO& c = b->SClkInfo;
            s.ulSystemPllFreq = *static_cast<PULONG>(input);
            s.ulMCTLWTST = c.ulMCTLWTST;
            s.ucGraphicClockDiv = c.ucGraphicClockDiv;
            s.ucGraphicClockDesc = c.ucGraphicClockDesc;
            s.ucMemoryClockDiv = c.ucMemoryClockDiv;
            s.ucMemoryClockDesc = c.ucMemoryClockDesc;
            s.ucWarpClockDiv = c.ucWarpClockDiv;
            s.ucWarpClockDesc = c.ucWarpClockDesc;
            entry<ULONG (*)(PHALBOARD, PHALSCLKINFO)>(b, KRL_PROGRAM_SYSTEM_CLOCK)(b, &s);
            break;
        }
        case 100: {
            HALPFN routine = b->pKrlTbl->aEntry[KRL_SET_TV_STANDARD];
            if (!routine) {
                report(b, 0xB1825065);
                break;
            }
            reinterpret_cast<PHAL_ULONG_FN>(routine)(b, *static_cast<PUCHAR>(input));
            break;
        }
        case 0x65: mode_call(KRL_SET_MODE); break;
        case 0x66: mode_call(KRL_VALIDATE_MODE); break;
        case 0x67: mode_call(KRL_VALIDATE_VIDEO_PARAMETERS); break;
        default:
            report(b, 0xB1825065);
            break;
    }
    return hsl_leave(b, "HSLKRLCustomCall");
}
