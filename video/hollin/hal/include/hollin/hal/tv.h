// The TV encoder layer: the routines of its table (table 6), the encoder access the other chip
// layers use, and the lookups.
#pragma once

#include "hollin/hal/hal.h"

// Encoder access.
ULONG HSLJIXReadRegisters(PHALBOARD pBoard, UCHAR index, PUCHAR pBytes, ULONG count);
// The buffer is a non-const PUCHAR here too, so a caller holding a const table needs a copy or a
// cast. The pointer carries no size, so `count` must not exceed what the buffer holds.
ULONG HSLJIXWriteRegisters(PHALBOARD pBoard, UCHAR index, PUCHAR pBytes, ULONG count);
// This pair has exactly the same parameters as the register pair above, so the compiler cannot
// catch a call to the wrong one.
ULONG HSLJIXReadEncoder(PHALBOARD pBoard, UCHAR index, PUCHAR pBytes, ULONG count);
ULONG HSLJIXWriteEncoder(PHALBOARD pBoard, UCHAR index, PUCHAR pBytes, ULONG count);
// Neither conversion takes a board or returns a status, so a caller has nothing to check
// afterwards. The size of the byte buffer follows from `format` alone, and no length is passed.
VOID HSLJIXValueToBytes(ULONG value, ULONG format, PUCHAR pBytes);
// For a round trip, pass the same `format` that HSLJIXValueToBytes was given. The bytes are only
// read, and the result comes back through `pValue`.
VOID HSLJIXBytesToValue(const UCHAR* pBytes, ULONG format, PULONG pValue);
ULONG HSLJIXReadExpander(PHALBOARD pBoard, PUCHAR pValue);
// The expander is handled as one whole byte with no index or mask, so a caller changing a single
// bit has to read the byte first, merge its bit and write the result back.
ULONG HSLJIXWriteExpander(PHALBOARD pBoard, UCHAR value);

// Sync line and small register routines.
ULONG HSLJIXPulseSyncLine(PHALBOARD pBoard, ULONG pulse);
ULONG HSLJIXSetSyncLine(PHALBOARD pBoard, ULONG level);
// The level comes back through `pLevel`; the return value is a separate ULONG and must not be
// taken for the level.
ULONG HSLJIXGetSyncLine(PHALBOARD pBoard, PULONG pLevel);
ULONG HSLJIXSynchPol(PHALBOARD pBoard, ULONG a, ULONG b);
ULONG HSLJIXRestartEncoder(PHALBOARD pBoard);
ULONG HSLJIXResetOutputControl(PHALBOARD pBoard);
ULONG HSLJIXSetUpdateHold(PHALBOARD pBoard, ULONG flag);
ULONG HSLJIXSetRegisterB3(PHALBOARD pBoard, ULONG flag);
ULONG HSLJIXStrobeD4(PHALBOARD pBoard);
// The record is a bare ULONG pointer, as in the timing routines below, so neither its length nor
// its layout is checked by the compiler. Writer and builder have to agree on both.
ULONG HSLJIXWritePll(PHALBOARD pBoard, PULONG pRecord);
ULONG HSLJIXWriteStandardSetA(PHALBOARD pBoard, PULONG pValues);
ULONG HSLJIXWriteStandardSetB(PHALBOARD pBoard, PULONG pValues);
// Unlike the two set writers above, this takes no values from the caller, only the board.
ULONG HSLJIXProgramStandardSets(PHALBOARD pBoard);

// Lookups.
ULONG HSLJIXGetVariant(PHALBOARD pBoard, PUCHAR pVariant);
ULONG HSLJIXGetTVOutputParameters(PHALBOARD pBoard, PHALMODEINFO pMode, ULONG standard);
ULONG HSLJIXGetTVSizeStep(PHALBOARD pBoard, PHALMODEINFO pMode, ULONG standard);
ULONG HSLJIXGetTVVideoTiming(PHALBOARD pBoard, PHALMODEINFO pMode, PULONG pValues);
ULONG HSLJIXGetStandardSetA(PHALBOARD pBoard, ULONG standard, PULONG pValues);
// This lookup needs one selector more than the set A lookup, so the two cannot be swapped behind
// one function pointer type.
ULONG HSLJIXGetStandardSetB(PHALBOARD pBoard, ULONG standard, ULONG third, PULONG pValues);
// Width and height are passed as plain numbers rather than in a mode structure, and all three
// selectors are ULONGs, so a swapped order compiles without complaint.
ULONG HSLJIXGetModeTiming(PHALBOARD pBoard, ULONG standard, ULONG width, ULONG height, PULONG pRecord);
ULONG HSLJIXGetColorBarTiming(PHALBOARD pBoard, ULONG standard, PULONG pRecord);
ULONG HSLJIXGetGammaEntry(PHALBOARD pBoard, ULONG gamma, PULONG pValues);
ULONG HSLJIXGetLevels(PHALBOARD pBoard, ULONG standard, PULONG pValues);
ULONG HSLJIXGetTVProcAmp(PHALBOARD pBoard, PHALTVPROCAMP pProcAmp, ULONG standard, ULONG kind);

// Timing and position.
ULONG HSLJIXComputePll(PHALBOARD pBoard, ULONG clock, PULONG pM, PULONG pN, PULONG pP, PULONG pRange);
// Here `standard` comes before the mode, while the lookups above put it after the mode; the
// differing types make the compiler catch a mix-up.
ULONG HSLJIXBuildTiming(PHALBOARD pBoard, ULONG standard, PHALMODEINFO pMode, PULONG pRecord);
ULONG HSLJIXComputePosition(PHALBOARD pBoard, PHALMODEINFO pMode, PULONG pRecord);
ULONG HSLJIXValidatePosition(PHALBOARD pBoard, PHALMODEINFO pMode, PULONG pRecord);
// No record is passed, unlike the compute and validate routines above, so the caller supplies only
// the mode.
ULONG HSLJIXApplyPosition(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLJIXWriteTiming(PHALBOARD pBoard, PHALMODEINFO pMode, PULONG pRecord);
ULONG HSLJIXAlignHorizontalOffset(PHALBOARD pBoard, PHALMODEINFO pMode);

// Output modes, detection, standard and cable, checks.
ULONG HSLJIXSetModeCRTC1ToTV(PHALBOARD pBoard, PHALMODEINFO pMode);
// The board-and-mode shape matches the way the chip table's mode slots are called, and many
// routines in this group share it.
ULONG HSLJIXSetModeCRTC2ToTV(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLJIXSetTVColorBarMode(PHALBOARD pBoard);
ULONG HSLJIXSetTVPassThroughMode(PHALBOARD pBoard, ULONG flag);
ULONG HSLJIXSetModeFromTimings(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLJIXSetModeYUV(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLJIXSetModeVideo(PHALBOARD pBoard);
ULONG HSLJIXSetModeVideoRev0(PHALBOARD pBoard);
ULONG HSLJIXSetModeCRTC2ToTVYUV(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLJIXSetTVDisableMode(PHALBOARD pBoard);
// The answer is written to `pConnected`, so a zero return value does not by itself mean that no TV
// was found.
ULONG HSLJIXDetectTV(PHALBOARD pBoard, PULONG pConnected);
ULONG HSLJIXSetTVStandard(PHALBOARD pBoard, ULONG standard);
ULONG HSLJIXSetTVCableType(PHALBOARD pBoard, ULONG type);
ULONG HSLJIXValidateMode(PHALBOARD pBoard, PHALMODEINFO pMode);
ULONG HSLJIXValidateRefreshRate(PHALBOARD pBoard, PHALMODEINFO pMode);
// The chip slot's value argument has no use in the encoder's adjustments.
ULONG HSLJIXModifyVideoParameters(PHALBOARD pBoard, PHALMODEINFO pMode, ULONG code, ULONG value);

// Proc-amp.
ULONG HSLJIXSetTVProcAmp(PHALBOARD pBoard, PHALTVPROCAMP pProcAmp, ULONG fields);
// From here down the proc-amp routines take the whole HALTVPROCAMP, not a single value, while
// HSLJIXSetTVProcAmp also takes a `fields` word.
ULONG HSLJIXSetGamma(PHALBOARD pBoard, PHALTVPROCAMP pProcAmp);
ULONG HSLJIXSetBrightnessContrast(PHALBOARD pBoard, PHALTVPROCAMP pProcAmp);
ULONG HSLJIXRefreshLevels(PHALBOARD pBoard, PHALTVPROCAMP pProcAmp);
ULONG HSLJIXSetHue(PHALBOARD pBoard, PHALTVPROCAMP pProcAmp);
ULONG HSLJIXSetSaturation(PHALBOARD pBoard, PHALTVPROCAMP pProcAmp);
ULONG HSLJIXSetColorOff(PHALBOARD pBoard, PHALTVPROCAMP pProcAmp);
ULONG HSLJIXSetSubcarrierOption(PHALBOARD pBoard, PHALTVPROCAMP pProcAmp);
ULONG HSLJIXSetOptionBit(PHALBOARD pBoard, PHALTVPROCAMP pProcAmp);
ULONG HSLJIXSetDeflicker(PHALBOARD pBoard, PHALTVPROCAMP pProcAmp);
