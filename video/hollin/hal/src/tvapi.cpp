// The TV entry points: each gates on the board's TV output and calls its chip slot.
#include "hollin/hal/src/internal.h"

using namespace hal;

namespace {

// Gives callers one checked and traced way into each TV routine in the board's chip table. An
// entry calls enter, traces its inputs, tests the TV bit in flOutputCaps, then runs its slot or
// reports a code of its own, and ends in leave, whose value it returns. Most entries hand the
// middle and end of that sequence to tv_entry, passing the slot call as a lambda. The two that
// return data to the caller with an output trace, HALGetTVProcAmp and HALDetectTV, spell the
// sequence out.
bool tv_output(PHALBOARD b) { return b->flOutputCaps & HAL_OUTCAP_TV; }

// The common frame around one slot call; `missing` is the entry's code without TV output.
template <typename Call>
ULONG tv_entry(PHALBOARD b, PCSTR name, ULONG missing, Call slot) {
    // The lambdas drop the slot's return value, so the caller sees only what leave returns once
    // the slot or report has run.
    if (tv_output(b)) {
        slot();
    } else {
        report(b, missing);
    }
    return leave(b, name);
}

}  // namespace

ULONG HALGetTVOutputParameters(PHALBOARD b, PHALMODEINFO m, ULONG standard) {
    enter(b, "HALGetTVOutputParameters");
    trace_mode_in(b, m);
    trace_ulong_in(b, &standard);
    return tv_entry(b, "HALGetTVOutputParameters", 0xA0601060,
                    [&] { b->ChipJmpTbl.GetTVOutputParameters(b, m, standard); });
}

ULONG HALGetTVProcAmp(PHALBOARD b, PHALTVPROCAMP pa, ULONG standard, ULONG kind) {
    enter(b, "HALGetTVProcAmp");
    trace_ulong_in(b, &standard);
    trace_ulong_in(b, &kind);
    // tv_entry does not fit here: it calls leave itself, and the output trace below has to come
    // after the slot but before leave.
    if (tv_output(b)) {
        b->ChipJmpTbl.GetTVProcAmp(b, pa, standard, kind);
    } else {
        report(b, 0xA0602060);
    }
    // This also runs when there is no TV output; pa is then traced as the caller passed it, since
    // no slot has filled it.
    trace(b, HAL_TRACE_OUTPUT, "HAL Output:    ", HAL_TRACE_PROCAMP, pa);
    return leave(b, "HALGetTVProcAmp");
}

ULONG HALSetTVProcAmp(PHALBOARD b, PHALTVPROCAMP pa, ULONG fields) {
    enter(b, "HALSetTVProcAmp");
    trace(b, HAL_TRACE_INPUT, "HAL Input :    ", HAL_TRACE_PROCAMP, pa);
    trace(b, HAL_TRACE_INPUT, "HAL Input :    ", HAL_TRACE_FLONG, &fields);
    return tv_entry(b, "HALSetTVProcAmp", 0xA0603060, [&] { b->ChipJmpTbl.SetTVProcAmp(b, pa, fields); });
}

ULONG HALSetTVColorBarMode(PHALBOARD b) {
    enter(b, "HALSetTVColorBarMode");
    return tv_entry(b, "HALSetTVColorBarMode", 0xA0605060, [&] { b->ChipJmpTbl.SetTVColorBarMode(b); });
}

ULONG HALSetTVPassThroughMode(PHALBOARD b) {
    enter(b, "HALSetTVPassThroughMode");
    return tv_entry(b, "HALSetTVPassThroughMode", 0xA0606060, [&] { b->ChipJmpTbl.SetTVPassThroughMode(b, 0); });
}

ULONG HALSetTVDisableMode(PHALBOARD b) {
    enter(b, "HALSetTVDisableMode");
    return tv_entry(b, "HALSetTVDisableMode", 0xA0608060, [&] { b->ChipJmpTbl.SetTVDisableMode(b); });
}

ULONG HALDetectTV(PHALBOARD b, PULONG connected) {
    enter(b, "HALDetectTV");
    // Having no TV output is an ordinary answer here and not an error: connected becomes 0 and no
    // code is reported.
    if (tv_output(b)) {
        b->ChipJmpTbl.DetectTV(b, connected);
    } else {
        *connected = 0;
    }
    trace(b, HAL_TRACE_OUTPUT, "HAL Output:    ", HAL_TRACE_BINARY, connected);
    return leave(b, "HALDetectTV");
}

ULONG HALSetTVCableType(PHALBOARD b, ULONG type) {
    enter(b, "HALSetTVCableType");
    trace_ulong_in(b, &type);
    return tv_entry(b, "HALSetTVCableType", 0xA0609060, [&] { b->ChipJmpTbl.SetTVCableType(b, type); });
}

ULONG HALSetTVStandard(PHALBOARD b, ULONG standard) {
    enter(b, "HALSetTVStandard");
    trace_ulong_in(b, &standard);
    return tv_entry(b, "HALSetTVStandard", 0xA060A060, [&] { b->ChipJmpTbl.SetTVStandard(b, standard); });
}
