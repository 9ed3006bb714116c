// Table 10: the KRL layer's patchable table, in its fixed order.
#include "hollin/hal/src/krl/krl.h"

namespace {

// Holds the KRL layer's routines as one array of untyped pointers, through which the layer's files
// call each other. The template strips each routine's own signature so that all fit one element
// type, and a caller has to cast back to the exact signature through entry.
template <typename F>
HALPFN fn(F routine) {
    return reinterpret_cast<HALPFN>(routine);
}

}  // namespace

// Position is the contract: callers pick a routine by its KRL_ index, so inserting, removing or
// swapping a line here without the same change to the indices makes calls land in the wrong
// routine with the wrong arguments. The table is not const, so an entry can be replaced at run
// time.
HALKRLTBL HALKrlTbl = {{
    fn(HSLKRLWaitEngineNotBusy), fn(HSLKRLPM_ACPI), fn(HSLKRLPM_APM), fn(HSLKRLPM_DPMS),
    fn(HSLKRLSetPowerState), fn(HSLKRLSetModeCaps), fn(HSLKRLSwitchToVGA), fn(HSLKRLInitSystemClock),
    fn(HSLKRLProgramSystemClock), fn(HSLKRLSetDisplayStart), fn(HSLKRLInitAccess), fn(HSLKRLValidatePhysAddr),
    fn(HSLKRLGetBoardInfo), fn(HSLKRLInitExtraJmpTbl), fn(HSLKRLComputePitch), fn(HSLKRLComputeDSTORG),
    fn(HSLKRLSGRAMInit), fn(HSLKRLPowerUp), fn(HSLKRLGetPInSInfo), fn(HSLKRLGetMonitorEDID),
    fn(HSLKRLGetPrimaryMonitorEDID), fn(HSLKRLSenceLoadOnDAC), fn(HSLKRLGetFlatPanelMonitorEDID),
    fn(HSLKRLInitHardware), fn(HSLKRLHipriDualUnit), fn(HSLKRLCustomCall), fn(HSLKRLGetAddOnInfo),
    fn(HSLKRLConfigOverride), fn(HSLKRLSetPriorityRequest), fn(HSLKRLDetectTV),
    fn(HSLKRLValidateMode), fn(HSLKRLValidateVideoParameters), fn(HSLKRLNoOperation),
    fn(HSLKRLSetMode), fn(HSLKRLSetTVMode), fn(HSLKRLSetModeInitHardware),
    fn(HSLKRLSetModeProgramSystemClock), fn(HSLKRLSetModeUpdateStructure), fn(HSLKRLSetModeZoom),
    fn(HSLKRLValidateOutputMode), fn(HSLKRLPllOutputFromVco), fn(HSLKRLPllVcoFromOutput),
    fn(HSLKRLPllVcoFrequency), fn(HSLKRLFrequencyError), fn(HSLKRLPllNextCandidate),
    fn(HSLKRLPllFirstCandidate), fn(HSLKRLWritePll), fn(HSLKRLMeasureSystemPll),
    fn(HSLKRLMeasureVideoPll), fn(HSLKRLMeasurePixelPll), fn(HSLKRLPllCompareCandidates),
    fn(HSLKRLIsPllLocked), fn(HSLKRLVerifyPll), fn(HSLKRLSetPllFrequency),
    fn(HSLKRLCheckPllHarmonics), fn(HSLKRLResolvePllHarmonics), fn(HSLKRLDisableOutputs),
    fn(HSLKRLEnableOutputs), fn(HSLKRLSetSyncPolarity), fn(HSLKRLSetSyncEnable), fn(HSLKRLRouteOutput),
    fn(HSLKRLSelectPixelClock), fn(HSLKRLSetModeCRTC), fn(HSLKRLStopCRTC), fn(HSLKRLSetTVProcAmp),
    fn(HSLKRLSetTVCableType), fn(HSLKRLSetTVStandard),
}};
// Guards the declared size of the array, not its contents: swapped entries pass, and so does a
// list that is too short, whose remaining slots would be null.
static_assert(sizeof(HALKrlTbl.aEntry) / sizeof(HALPFN) == 67);
