// Table 10: the KRL layer's patchable table, in its fixed order. Entries of routines this build
// does not carry stay empty, and the slots they would fill keep the dispatch's error stub.
#include "hollin/hal/src/krl/krl.h"

namespace {

template <typename F>
HALPFN fn(F routine) {
    return reinterpret_cast<HALPFN>(routine);
}

}  // namespace

HALKRLTBL HALKrlTbl = {{
    fn(HSLKRLWaitEngineNotBusy), fn(HSLKRLPM_ACPI), fn(HSLKRLPM_APM), fn(HSLKRLPM_DPMS),
    fn(HSLKRLSetPowerState), nullptr /* SetModeCaps */, fn(HSLKRLSwitchToVGA), fn(HSLKRLInitSystemClock),
    fn(HSLKRLProgramSystemClock), nullptr /* SetDisplayStart */, fn(HSLKRLInitAccess), fn(HSLKRLValidatePhysAddr),
    fn(HSLKRLGetBoardInfo), fn(HSLKRLInitExtraJmpTbl), nullptr /* ComputePitch */, nullptr /* ComputeDSTORG */,
    fn(HSLKRLSGRAMInit), fn(HSLKRLPowerUp), fn(HSLKRLGetPInSInfo), nullptr /* GetMonitorEDID */,
    nullptr /* GetPrimaryMonitorEDID */, nullptr /* SenceLoadOnDAC */, nullptr /* GetFlatPanelMonitorEDID */,
    fn(HSLKRLInitHardware), nullptr /* HipriDualUnit */, fn(HSLKRLCustomCall), fn(HSLKRLGetAddOnInfo),
    fn(HSLKRLConfigOverride), nullptr /* SetPriorityRequest */, nullptr /* DetectTV */,
    nullptr /* ValidateMode */, nullptr /* ValidateVideoParameters */, fn(HSLKRLNoOperation),
    nullptr /* SetMode */, nullptr /* SetTVMode */, nullptr /* SetModeInitHardware */,
    nullptr /* SetModeProgramSystemClock */, nullptr /* SetModeUpdateStructure */, nullptr /* SetModeZoom */,
    nullptr /* ValidateOutputMode */, fn(HSLKRLPllOutputFromVco), fn(HSLKRLPllVcoFromOutput),
    fn(HSLKRLPllVcoFrequency), fn(HSLKRLFrequencyError), fn(HSLKRLPllNextCandidate),
    fn(HSLKRLPllFirstCandidate), fn(HSLKRLWritePll), nullptr /* MeasureSystemPll */,
    nullptr /* MeasureVideoPll */, nullptr /* MeasurePixelPll */, fn(HSLKRLPllCompareCandidates),
    fn(HSLKRLIsPllLocked), nullptr /* VerifyPll */, fn(HSLKRLSetPllFrequency),
    nullptr /* CheckPllHarmonics */, nullptr /* ResolvePllHarmonics */, fn(HSLKRLDisableOutputs),
    fn(HSLKRLEnableOutputs), nullptr /* SetSyncPolarity */, nullptr /* SetSyncEnable */, fn(HSLKRLRouteOutput),
    nullptr /* SelectPixelClock */, nullptr /* SetModeCRTC */, fn(HSLKRLStopCRTC), nullptr /* SetTVProcAmp */,
    nullptr /* SetTVCableType */, nullptr /* SetTVStandard */,
}};
static_assert(sizeof(HALKrlTbl.aEntry) / sizeof(HALPFN) == 67);
