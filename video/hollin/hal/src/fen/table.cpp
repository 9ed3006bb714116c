// Table 11: the FEN layer's patchable table in its fixed order; the binding of the chip slots
// from it, the private calls and the two-CRTC check.
#include "hollin/hal/src/fen/fen.h"

using namespace hal;
using namespace hal::fen;

namespace {

// Fills the FEN layer's table with routines cast to one common pointer type, then moves them into
// the board's slots. HSLFENInitExtraJmpTbl reads them through the board's pFenTbl, not from
// HALFenTbl by name, and first probes the GPIO lines to pick the bus read routines.
// HSLFENCustomCall works through those slots for its mode, TV standard and add-on codes, so the
// binding has to run before it. Results gather in the board's status.
template <typename F>
HALPFN fn(F routine) {
    return reinterpret_cast<HALPFN>(routine);
}

using layer::take;

// Boards whose bus lines read back on the newer GPIO bits (variant 1).
bool newer_gpio_lines(PHALBOARD b) {
    // Both registers are saved because the probe overwrites them. Control 0 releases the lines,
    // and data 0xFC leaves bits 0 and 1 low for when a line is driven.
    UCHAR data = dac(b, 0x2B), control = dac(b, 0x2A);
    set_dac(b, 0x2A, 0);
    set_dac(b, 0x2B, 0xFC);
    bool newer = !(dac(b, 0x2B) & 1);
    if (!newer) {
        // Bit 0 read high while released, so bit 1 alone is driven low. If bit 0 now reads low as
        // well, it follows bit 1, which marks the newer wiring.
        set_dac(b, 0x2A, 2);
        newer = (dac(b, 0x2B) & 3) == 0;
    }
    set_dac(b, 0x2A, control);
    set_dac(b, 0x2B, data);
    return newer;
}

}  // namespace

// Position is the only link between a routine and its FEN_ index, so a new entry must go where its
// index says. HSLFENSetPowerState, for instance, stands third and so answers to index 2.
HALFENTBL HALFenTbl = {{
    fn(HSLFENPowerUp), fn(HSLFENSGRAMInit), fn(HSLFENSetPowerState), fn(HSLFENValidateMode),
    fn(HSLFENValidateVideoParameters), fn(HSLFENModeHook), fn(HSLFENSwitchToVGA), fn(HSLFENSetMode),
    fn(HSLFENProgramSystemClock), fn(HSLFENSetDisplayStart), fn(HSLFENInitAccess), fn(HSLFENGetBoardInfo),
    fn(HSLFENInitExtraJmpTbl), fn(HSLFENComputePitch), fn(HSLFENComputeDSTORG), fn(HSLFENGetPInSInfo),
    fn(HSLFENGetMonitorEDID), fn(HSLFENGetPrimaryMonitorEDID), fn(HSLFENGetSecondMonitorEDID),
    fn(HSLFENGetFlatPanelMonitorEDID), fn(HSLFENSetModeCaps), fn(HSLFENControlQAFCPort), fn(HSLFENRoutePixelClock),
    fn(HSLFENWaitEngineNotBusy), fn(HSLFENConfigOverride), fn(HSLFENValidateOutputMode),
    fn(HSLFENDisableCRTC1Output), fn(HSLFENDisableCRTC2Output), fn(HSLFENSetModeCRTC1ToNoOutput),
    fn(HSLFENSetModeCRTC1ToDac), fn(HSLFENSetModeCRTC1ToFlat), fn(HSLFENSetModeCRTC1ToCRT),
    fn(HSLFENSetModeCRTC1ToTV), fn(HSLFENSetModeCRTC1ToDacFlat), fn(HSLFENSetModeCRTC1ToDacCRT),
    fn(HSLFENSetModeCRTC1ToDacTV), fn(HSLFENSetModeCRTC2ToNoOutput), fn(HSLFENSetModeCRTC2ToDac),
    fn(HSLFENSetModeCRTC2ToFlat), fn(HSLFENSetModeCRTC2ToCRT), fn(HSLFENSetModeCRTC2ToTV),
    fn(HSLFENSetModeCRTC2ToTV_YUV), fn(HSLFENSetModeCRTC2ToTV_YUVRev0), fn(HSLFENSetModeCRTC2ToDacFlat),
    fn(HSLFENSetModeCRTC2ToDacCRT), fn(HSLFENSetModeCRTC2ToDacTV), fn(HSLFENSetModeCRTC2ToDacTV_YUV),
    fn(HSLFENSetModeCRTC2ToCCIR656), fn(HSLFENSetCodecClock), fn(HSLFENInitHardware), fn(HSLFENCustomCall),
    fn(HSLFENGetAddOnInfo), fn(HSLFENHipriDualUnit), fn(HSLFENValidatePhysAddr),
}};
// This checks the declared array length only. An initializer left out would still compile and
// leave a null entry at the end.
static_assert(sizeof(HALFenTbl.aEntry) / sizeof(HALPFN) == 54);

ULONG HSLFENInitExtraJmpTbl(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENInitExtraJmpTbl");
    bool newer = newer_gpio_lines(b);
    HALCHIPJMPTBL* t = &b->ChipJmpTbl;
    const HALPFN* f = b->pFenTbl->aEntry;
    take(t->SetPowerState, f[FEN_SET_POWER_STATE]);
    take(t->ValidateMode, f[FEN_VALIDATE_MODE]);
    take(t->ValidateVideoParameters, f[FEN_VALIDATE_VIDEO_PARAMETERS]);
    take(t->SwitchToVGA, f[FEN_SWITCH_TO_VGA]);
    take(t->SetMode, f[FEN_SET_MODE]);
    take(t->ProgramSystemClock, f[FEN_PROGRAM_SYSTEM_CLOCK]);
    t->SetDisplayOrg = HSLFENSetDisplayOrg;
    take(t->SetDisplayStart, f[FEN_SET_DISPLAY_START]);
    layer::bind_tv_slots(b);
    const HALVGADACTBL* v = b->pVgaDacTbl;
    t->I2CSetClock = v->GpioSetClock;
    // Only reading differs on newer boards: the Rev3 routines take bus 0 from DAC bits 2 and 0,
    // while setting still drives bits 3 and 1.
    t->I2CReadClock = newer ? v->GpioReadClockRev3 : v->GpioReadClock;
    t->I2CSetData = v->GpioSetData;
    t->I2CReadData = newer ? v->GpioReadDataRev3 : v->GpioReadData;
    t->I2CGetMaxClockRate = v->GpioGetMaxClockRate;
    take(t->GetMonitorEDID, f[FEN_GET_MONITOR_EDID]);
    take(t->GetAddOnInfo, f[FEN_GET_ADDON_INFO]);
    t->HALSenseMonitorLoad = v->SenseMonitorLoad;
    take(t->ControlQAFCPort, f[FEN_CONTROL_QAFC_PORT]);
    take(t->RoutePixelClock, f[FEN_ROUTE_PIXEL_CLOCK]);
    take(t->InitHardware, f[FEN_INIT_HARDWARE]);
    take(t->ValidatePhysAddr, f[FEN_VALIDATE_PHYS_ADDR]);
    take(t->ConfigOverride, f[FEN_CONFIG_OVERRIDE]);
    t->CustomCall = HSLFENCustomCall;
    t->ValidateDualCRTCConfiguration = HSLFENValidateDualCRTCConfiguration;
    return hsl_leave(b, "HSLFENInitExtraJmpTbl");
}

// What `input` must point to depends on the code: a ULONG for 1 to 4 (3 writes it), a UCHAR for
// 100, a mode for 0x65 to 0x67. Codes 0xC9 and 0xCA do not read it.
ULONG HSLFENCustomCall(PHALBOARD b, ULONG code, PVOID input, PVOID) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENCustomCall");
    HALCHIPJMPTBL* t = &b->ChipJmpTbl;
    switch (code) {
        case 1:
            call(b, FEN_SET_CODEC_CLOCK, *static_cast<PULONG>(input));
            break;
        case 2:
            // When a condition fails the call does nothing and reports nothing. Either of feature
            // bits 15 and 16 is enough.
            if (b->ucAudioAddr == 0 && has_tv_encoder(b) && (b->flFeatures & 0x18000)) {
                tv_pulse_sync(b, *static_cast<PULONG>(input));
            }
            break;
        case 3:
            *static_cast<PULONG>(input) = b->SClkInfo.ulSystemPllFreq;
            break;
        case 4: {
            b->flStraps |= kStrapUserClock;
            // Starting from the clock in force keeps its divider codes, so the caller changes the
            // PLL frequency alone.
            HALSCLKINFO s = b->SClkInfo;
            s.ulSystemPllFreq = *static_cast<PULONG>(input);
            s.ulReserved = 0;
            b->SClkInfoUser = s;
            program_clock(b, &b->SClkInfoUser);
            break;
        }
        case 100: t->SetTVStandard(b, *static_cast<PUCHAR>(input)); break;
        case 0x65: t->SetMode(b, static_cast<PHALMODEINFO>(input)); break;
        case 0x66: t->ValidateMode(b, static_cast<PHALMODEINFO>(input)); break;
        case 0x67: t->ValidateVideoParameters(b, static_cast<PHALMODEINFO>(input)); break;
        case 0xC9:
            // The strap changes before the add-on scan, so the scan runs under the new setting;
            // 0xCA undoes this the same way.
            b->flStraps |= kStrapNoSecondHead;
            t->GetAddOnInfo(b);
            break;
        case 0xCA:
            b->flStraps &= ~kStrapNoSecondHead;
            t->GetAddOnInfo(b);
            break;
        default:
            report(b, 0xB0C15065);
            break;
    }
    return hsl_leave(b, "HSLFENCustomCall");
}

// Neither mode is looked at, so this check adds no error of its own for any pair.
ULONG HSLFENValidateDualCRTCConfiguration(PHALBOARD b, PHALMODEINFO, PHALMODEINFO) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENValidateDualCRTCConfiguration");
    return hsl_leave(b, "HSLFENValidateDualCRTCConfiguration");
}
