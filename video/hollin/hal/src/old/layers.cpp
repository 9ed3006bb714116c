// The two twin layers: their pitch lists, error modules and members.
#include "hollin/hal/src/old/old.h"

using namespace hal::old;

namespace {

template <size_t N>
constexpr PitchList list(const ULONG (&entries)[N]) {
    return {entries, N};
}

constexpr ULONG kListA[] = {512, 640, 768, 1024, 1152, 1280, 2048};
constexpr ULONG kZ720B[] = {512, 640, 768, 800, 832, 960, 1024, 1152, 1280, 1600, 1664, 1920, 2048};
constexpr ULONG kZ720C[] = {512, 640, 768, 832, 960, 1024, 1152, 1280, 1600, 1664, 1920, 2048};
constexpr ULONG kZ720D[] = {512, 640, 768, 1024, 1152, 1280, 1664, 1920, 2048};
constexpr ULONG kZ710B[] = {640, 768, 800, 960, 1024, 1152, 1280, 1600, 1920, 2048};
constexpr ULONG kZ710C[] = {640, 768, 960, 1024, 1152, 1280, 1600, 1920, 2048};
constexpr ULONG kZ710D[] = {512, 640, 768, 1024, 1152, 1280, 1920, 2048};

}  // namespace

#define OLD_LAYER_MEMBERS(X, L)                                                                                  \
    ULONG HSL##X##GetPInSInfo(PHALBOARD b) { return get_pins_info(L, b); }                                       \
    ULONG HSL##X##GetBoardInfo(PHALBOARD b) { return get_board_info(L, b); }                                     \
    ULONG HSL##X##InitExtraJmpTbl(PHALBOARD b) { return init_extra_jmptbl(L, b); }                               \
    ULONG HSL##X##PowerUp(PHALBOARD b) { return power_up(L, b); }                                                \
    ULONG HSL##X##InitHardware(PHALBOARD b) { return init_hardware(L, b); }                                      \
    ULONG HSL##X##SetPowerState(PHALBOARD b, ULONG state) { return set_power_state(L, b, state); }               \
    ULONG HSL##X##GetMonitorEDID(PHALBOARD b, ULONG index) { return get_monitor_edid(L, b, index); }             \
    ULONG HSL##X##SetModeCaps(PHALBOARD b, PHALMODEINFO m) { return set_mode_caps(L, b, m); }                    \
    ULONG HSL##X##ComputePitch(PHALBOARD b, PHALMODEINFO m) { return compute_pitch(L, b, m); }                   \
    ULONG HSL##X##ComputeDSTORG(PHALBOARD b, PHALMODEINFO m) { return compute_dstorg(L, b, m); }                 \
    ULONG HSL##X##ValidateOutputMode(PHALBOARD b, PHALMODEINFO m, PULONG r) { return validate_output_mode(L, b, m, r); } \
    ULONG HSL##X##ValidateMode(PHALBOARD b, PHALMODEINFO m) { return validate_mode(L, b, m); }                   \
    ULONG HSL##X##ValidateVideoParameters(PHALBOARD b, PHALMODEINFO m) { return validate_video_parameters(L, b, m); } \
    ULONG HSL##X##SetMode(PHALBOARD b, PHALMODEINFO m) { return set_mode(L, b, m); }                             \
    ULONG HSL##X##SetModeCRTC1ToDac(PHALBOARD b, PHALMODEINFO m) { return set_mode_crtc1_to_dac(L, b, m); }

#define OLD_LAYER_TABLE(X, SWITCH)                                                                                  \
    HSL##X##GetPInSInfo, HSL##X##PowerUp, HSL##X##InitHardware, SWITCH,                                \
        HSL##X##SetPowerState, HSL##X##GetMonitorEDID, HSL##X##ValidateMode, HSL##X##ValidateVideoParameters, \
        HSL##X##SetMode, HSL##X##SetModeCaps, HSL##X##ComputePitch, HSL##X##ComputeDSTORG,                   \
        HSL##X##SetModeCRTC1ToDac, HSL##X##ValidateOutputMode

const Layer hal::old::kZ720 = {true, 0xB1500000, 2048, {list(kListA), list(kZ720B), list(kZ720C), list(kZ720D)},
                               HALPowerUpOld, OLD_LAYER_TABLE(Z720, HALSwitchToVGAOld)};
const Layer hal::old::kZ710 = {false, 0xB1700000, 4095, {list(kListA), list(kZ710B), list(kZ710C), list(kZ710D)},
                               HALPowerUpZ710, OLD_LAYER_TABLE(Z710, HALSwitchToVGAZ710)};

OLD_LAYER_MEMBERS(Z720, kZ720)
OLD_LAYER_MEMBERS(Z710, kZ710)
