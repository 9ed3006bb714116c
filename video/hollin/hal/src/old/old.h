// The older chip layers with an external RAMDAC: what tells the twins apart, and the registers
// and helpers their sources share.
#pragma once

#include <cstddef>

#include "hollin/hal/src/internal.h"
#include "hollin/hal/z7x0.h"

namespace hal::old {

constexpr ULONG kOption = 0x40;
constexpr ULONG kPixelMask = 0x3C02;
// DAC (RAMDAC) registers.
constexpr UCHAR kDacRevision = 0x01, kDacCursor = 0x06, kDacPinControl = 0x2A, kDacPinLevel = 0x2B,
                kDacPllAddress = 0x2C, kDacPixelPll = 0x2D, kDacMemoryPll = 0x2E, kDacLoopPll = 0x2F;

inline void or_misc(PHALBOARD b, UCHAR bits) { wb(b, kMiscWrite, static_cast<UCHAR>(rb(b, kMiscRead) | bits)); }
inline void set_misc_clock(PHALBOARD b, UCHAR select) {
    wb(b, kMiscWrite, static_cast<UCHAR>((rb(b, kMiscRead) & ~0x0C) | select << 2));
}

// The cursor register's interlace bits and the sync polarities and PInS options of DAC 0x1D.
void set_signal_regs(PHALBOARD b, const HALMODEINFO* m);

// DAC 0x10, 0x18/0x19 and 0x48/0x49 of the 0x33 part for a mode.
ULONG rdx33_registers(PHALBOARD b, const HALMODEINFO* m);

// (i, i, i) ramp of the palette for the direct-colour depths, and the cursor off.
void palette_ramp(PHALBOARD b, const HALMODEINFO* m);

struct PitchList {
    const ULONG* entries;
    size_t count;
};

// One of the twin layers: its error module, desktop limit and pitch lists, and its own members
// (calls inside a layer reach the twin's routine, not the other's).
struct Layer {
    bool z720;
    ULONG code;
    ULONG max_desk_width;
    PitchList lists[4];  // A, B, C, D
    PHAL_BOARD_FN power_up_old;
    PHAL_BOARD_FN get_pins_info;
    PHAL_BOARD_FN power_up;
    PHAL_BOARD_FN init_hardware;
    PHAL_BOARD_FN switch_to_vga;
    PHAL_ULONG_FN set_power_state;
    PHAL_ULONG_FN get_monitor_edid;
    PHAL_MODE_FN validate_mode;
    PHAL_MODE_FN validate_video_parameters;
    PHAL_MODE_FN set_mode;
    PHAL_MODE_FN set_mode_caps;
    PHAL_MODE_FN compute_pitch;
    PHAL_MODE_FN compute_dstorg;
    PHAL_MODE_FN set_mode_crtc1_to_dac;
    ULONG (*validate_output_mode)(PHALBOARD, PHALMODEINFO, PULONG);
};
extern const Layer kZ720;
extern const Layer kZ710;

inline ULONG err(const Layer& l, ULONG low) { return l.code | low; }

ULONG get_pins_info(const Layer& l, PHALBOARD b);
ULONG get_board_info(const Layer& l, PHALBOARD b);
ULONG init_extra_jmptbl(const Layer& l, PHALBOARD b);
ULONG power_up(const Layer& l, PHALBOARD b);
ULONG init_hardware(const Layer& l, PHALBOARD b);
ULONG set_power_state(const Layer& l, PHALBOARD b, ULONG state);
ULONG get_monitor_edid(const Layer& l, PHALBOARD b, ULONG index);
ULONG set_mode_caps(const Layer& l, PHALBOARD b, PHALMODEINFO m);
ULONG compute_pitch(const Layer& l, PHALBOARD b, PHALMODEINFO m);
ULONG compute_dstorg(const Layer& l, PHALBOARD b, PHALMODEINFO m);
ULONG validate_output_mode(const Layer& l, PHALBOARD b, PHALMODEINFO m, PULONG route);
ULONG validate_mode(const Layer& l, PHALBOARD b, PHALMODEINFO m);
ULONG validate_video_parameters(const Layer& l, PHALBOARD b, PHALMODEINFO m);
ULONG set_mode(const Layer& l, PHALBOARD b, PHALMODEINFO m);
ULONG set_mode_crtc1_to_dac(const Layer& l, PHALBOARD b, PHALMODEINFO m);

}  // namespace hal::old
