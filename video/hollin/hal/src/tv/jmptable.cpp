// Table 6: the TV encoder layer's routines in their fixed order (a video-BIOS patch block may
// replace any of them by number).
#include "hollin/hal/src/tv/jix.h"

namespace {

// Builds the table through which the encoder routines are called by number. Each routine is cast
// to one common pointer type, which drops its signature, so a caller has to cast the entry back to
// the exact type before using it; the call helper does this from its argument types. Nothing
// checks that the types agree.
template <typename F>
HALPFN entry(F f) {
    return reinterpret_cast<HALPFN>(f);
}

}  // namespace

// A routine's position is its number in the Entry enum, so both lists must change together: the
// read and write register routines sit at 20 and 21. Slot 60 is null and must stay in place, since
// removing it would move the pass-through routine from 61 to 60. It must not be called while null.
HALTVENCTBL HALTVEncTbl = {{
    entry(HSLJIXGetTVOutputParameters), entry(HSLJIXGetTVSizeStep), entry(HSLJIXModifyVideoParameters),
    entry(HSLJIXGetTVProcAmp), entry(HSLJIXSetTVProcAmp), entry(HSLJIXGetTVVideoTiming),
    entry(HSLJIXValidateMode), entry(HSLJIXValidateRefreshRate), entry(HSLJIXSetTVStandard),
    entry(HSLJIXSetTVCableType), entry(HSLJIXDetectTV), entry(HSLJIXSetTVDisableMode),
    entry(HSLJIXSetModeCRTC1ToTV), entry(HSLJIXSetModeCRTC2ToTV), entry(HSLJIXSetModeFromTimings),
    entry(HSLJIXSetTVColorBarMode), entry(HSLJIXSetModeVideo), entry(HSLJIXPulseSyncLine),
    entry(HSLJIXSetSyncLine), entry(HSLJIXSynchPol), entry(HSLJIXReadRegisters), entry(HSLJIXWriteRegisters),
    entry(HSLJIXValueToBytes), entry(HSLJIXBytesToValue), entry(HSLJIXResetOutputControl),
    entry(HSLJIXRestartEncoder), entry(HSLJIXWriteStandardSetA), entry(HSLJIXWriteStandardSetB),
    entry(HSLJIXSetUpdateHold), entry(HSLJIXSetRegisterB3), entry(HSLJIXWriteTiming), entry(HSLJIXWritePll),
    entry(HSLJIXStrobeD4), entry(HSLJIXSetModeYUV), entry(HSLJIXApplyPosition), entry(HSLJIXComputePosition),
    entry(HSLJIXValidatePosition), entry(HSLJIXGetSyncLine), entry(HSLJIXReadExpander),
    entry(HSLJIXWriteExpander), entry(HSLJIXComputePll), entry(HSLJIXAlignHorizontalOffset),
    entry(HSLJIXSetModeCRTC2ToTVYUV), entry(HSLJIXGetStandardSetA), entry(HSLJIXGetStandardSetB),
    entry(HSLJIXGetModeTiming), entry(HSLJIXBuildTiming), entry(HSLJIXGetGammaEntry), entry(HSLJIXGetLevels),
    entry(HSLJIXGetColorBarTiming), entry(HSLJIXGetVariant), entry(HSLJIXSetGamma),
    entry(HSLJIXSetBrightnessContrast), entry(HSLJIXRefreshLevels), entry(HSLJIXSetHue),
    entry(HSLJIXSetSaturation), entry(HSLJIXSetColorOff), entry(HSLJIXSetSubcarrierOption),
    entry(HSLJIXSetOptionBit), entry(HSLJIXSetDeflicker), nullptr, entry(HSLJIXSetTVPassThroughMode),
}};
