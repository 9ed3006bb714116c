// Entry points that only dispatch to the bound chip layer's slot, in the common frame.
#include "hollin/hal/src/internal.h"

namespace {

// A mode goes in traced and, for the routines that change it, comes back traced.
ULONG mode_call(PHALBOARD b, PCSTR name, PHAL_MODE_FN slot, PHALMODEINFO m, bool trace_out) {
    // The slot's own return value is dropped; what the caller gets comes from hal::leave. The slot
    // pointer is read from the board in the caller, before this frame is entered, so the board
    // must already have its chip table bound.
    hal::enter(b, name);
    hal::trace_mode_in(b, m);
    slot(b, m);
    if (trace_out) {
        hal::trace_mode_out(b, m);
    }
    return hal::leave(b, name);
}

}  // namespace

ULONG HALValidateMode(PHALBOARD pBoard, PHALMODEINFO pMode) {
    return mode_call(pBoard, "HALValidateMode", pBoard->ChipJmpTbl.ValidateMode, pMode, true);
}

ULONG HALValidateVideoParameters(PHALBOARD pBoard, PHALMODEINFO pMode) {
    // The mode is not traced on the way out, because this slot is not treated as changing it.
    return mode_call(pBoard, "HALValidateVideoParameters", pBoard->ChipJmpTbl.ValidateVideoParameters, pMode, false);
}

ULONG HALSetMode(PHALBOARD pBoard, PHALMODEINFO pMode) {
    return mode_call(pBoard, "HALSetMode", pBoard->ChipJmpTbl.SetMode, pMode, true);
}

ULONG HALSetPowerState(PHALBOARD pBoard, ULONG state) {
    hal::enter(pBoard, "HALSetPowerState");
    // The trace takes an address, so the by-value argument is passed as a pointer to the local
    // copy.
    hal::trace_ulong_in(pBoard, &state);
    pBoard->ChipJmpTbl.SetPowerState(pBoard, state);
    return hal::leave(pBoard, "HALSetPowerState");
}

ULONG HALSwitchToVGA(PHALBOARD pBoard) {
    hal::enter(pBoard, "HALSwitchToVGA");
    pBoard->ChipJmpTbl.SwitchToVGA(pBoard);
    return hal::leave(pBoard, "HALSwitchToVGA");
}

ULONG HALSetDisplayStart(PHALBOARD pBoard, ULONG column, ULONG line, ULONG crtc) {
    hal::enter(pBoard, "HALSetDisplayStart");
    hal::trace_ulong_in(pBoard, &column);
    hal::trace_ulong_in(pBoard, &line);
    hal::trace_ulong_in(pBoard, &crtc);
    // All three values are traced before the slot runs, so the trace shows the request even when
    // the slot fails.
    pBoard->ChipJmpTbl.SetDisplayStart(pBoard, column, line, crtc);
    return hal::leave(pBoard, "HALSetDisplayStart");
}

ULONG HALInitHardware(PHALBOARD pBoard) {
    hal::enter(pBoard, "HALInitHardware");
    pBoard->ChipJmpTbl.InitHardware(pBoard);
    return hal::leave(pBoard, "HALInitHardware");
}

ULONG HALConfigOverride(PHALBOARD pBoard, ULONG first, ULONG second) {
    hal::enter(pBoard, "HALConfigOverride");
    // The slot runs before the two words are stored, so during the call the board still holds the
    // previous pair. They are stored whatever the slot returned, which lets a layer's slot do
    // nothing and still have them kept.
    pBoard->ChipJmpTbl.ConfigOverride(pBoard, first, second);
    pBoard->ulConfigOverride1 = first;
    pBoard->ulConfigOverride2 = second;
    return hal::leave(pBoard, "HALConfigOverride");
}

ULONG HALCustomCall(PHALBOARD pBoard, ULONG code, PVOID input, PVOID output) {
    hal::enter(pBoard, "HALCustomCall");
    hal::trace_ulong_in(pBoard, &code);
    // Codes with the top bit set are refused before the chip layer sees them. This path returns
    // through hal::report and does not pass through hal::leave; `output` is not touched here.
    if (code & 0x80000000) {
        return hal::report(pBoard, 0xA00190E0);
    }
    pBoard->ChipJmpTbl.CustomCall(pBoard, code, input, output);
    return hal::leave(pBoard, "HALCustomCall");
}

ULONG HALValidateDualCRTCConfig(PHALBOARD pBoard, PHALMODEINFO pFirst, PHALMODEINFO pSecond) {
    hal::enter(pBoard, "HALValidateDualCRTCConfig");
    hal::trace_mode_in(pBoard, pFirst);
    hal::trace_mode_in(pBoard, pSecond);
    // Boards without this capability skip the pair check: both modes are traced and the call
    // returns through the normal exit.
    if (pBoard->flOutputCaps & HAL_OUTCAP_DUAL_CHECK) {
        pBoard->ChipJmpTbl.ValidateDualCRTCConfiguration(pBoard, pFirst, pSecond);
    }
    return hal::leave(pBoard, "HALValidateDualCRTCConfig");
}
