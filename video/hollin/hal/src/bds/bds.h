// The BDS chip layer (Z310): its register map and the routines the layer's sources share.
#pragma once

#include "hollin/hal/bds.h"
#include "hollin/hal/src/chiplayer.h"
#include "hollin/hal/src/internal.h"
#include "hollin/hal/src/regs.h"

namespace hal::bds {

// Register aperture.
constexpr ULONG kPixelMask = 0x3C02;
constexpr ULONG kStatusMemoryReady = 0x80000000u;
constexpr ULONG kStatusEngineBusy = 0x10000;

// PCI configuration.

// DAC registers.
constexpr UCHAR kDacPixelDepth = 0x19;
constexpr UCHAR kDacGeneral = 0x1D;
constexpr UCHAR kDacSysPllM = 0x2C;
constexpr UCHAR kDacSysPllStatus = 0x2F;
constexpr UCHAR kDacZoom = 0x38;
constexpr UCHAR kDacPixPllA = 0x44;
constexpr UCHAR kDacPixPllB = 0x48;
constexpr UCHAR kDacPixPllC = 0x4C;
constexpr UCHAR kDacPixPllStatus = 0x4F;

// PInS-derived words this layer uses (fields of the version-3 layout).
inline ULONG memory_timing(PHALBOARD b) { return b->ulMemOption; }
inline ULONG memory_config(PHALBOARD b) { return HALBiosDword(b, 1436) & 7; }
inline ULONG option2_bits(PHALBOARD b) { return HALBiosDword(b, 1440) & 3; }
inline ULONG readback_word(PHALBOARD b) { return HALBiosDword(b, HAL_OFS_MEMCTL); }
inline bool fast_memory(PHALBOARD b) { return b->ulMemoryType == 5 || b->ulMemoryType == 6; }

inline bool screen_on(PHALBOARD b) {
    UCHAR on = 0;
    b->pVgaDacTbl->IsScreenOn(b, &on);
    return on != 0;
}
inline void screen_off(PHALBOARD b) { b->pVgaDacTbl->ScreenOff(b); }
inline void restore_screen(PHALBOARD b, bool was_on) {
    if (was_on) {
        b->pVgaDacTbl->ScreenOn(b);
    }
}

// Reads DAC register `index` until `bit` shows, for at most `budget_us` of virtual time.
bool poll_dac(PHALBOARD b, UCHAR index, UCHAR bit, ULONG budget_us);

// The 640 x 480 at 60 Hz mode of the hardware set-up and the monitor probe.
HALMODEINFO probe_mode();

// Pieces the layers with this integrated DAC share (WUD, HOP), each taking the caller's error codes.
// The first CRTC's clock limits and RAMDAC words from the PInS limits, and the interrupt line.
void board_words(PHALBOARD b);
// Slots 19-23 from the GPIO line routines; `rev3_lines` picks the read-back of revision 3 and up.
void bind_i2c_slots(PHALBOARD b, bool rev3_lines);
// The memory reset with the PInS timing, configuration, option-2 and read-back words, with the
// screen off; the refresh counter runs at 9 afterwards.
void reset_memory(PHALBOARD b, ULONG option, bool clear_refresh);
// The system clock leaves the PLL for the PCI clock (each step written) and returns the option word.
ULONG clock_to_pci(PHALBOARD b, ULONG option);
// Searches and writes the system PLL for `pll` kHz and waits for its lock, restarting it once.
void lock_system_pll(PHALBOARD b, ULONG option, ULONG pll, ULONG error);
bool same_clock(const HALSCLKINFO& a, const HALSCLKINFO& c, bool warp = true);
// The suspend save area both layers keep (pixel PLL sets A and B, configuration 0xF8 and 0x2C,
// registers 0x1E1C, 0x1E58, 0x1E5C); saving marks the system clock unknown. The restore programs
// the VGA system clock, then puts back the PLL sets and the configuration words.
void save_suspend(PHALBOARD b);
void restore_suspend(PHALBOARD b, ULONG (*program_clock)(PHALBOARD, PHALSCLKINFO));
// The return to VGA after the outputs are off, with the layer's system-clock routine.
void restore_vga(PHALBOARD b, ULONG (*program_clock)(PHALBOARD, PHALSCLKINFO));

ULONG highest(const HALMODEINFO* m);
void dac_and_clock(PHALBOARD b, PHALMODEINFO m);
// Monitor and TV: the timing shifted for wide modes, the DAC path, then the encoder.
void dac_tv_path(PHALBOARD b, PHALMODEINFO m);
// 1-based position of the masked mode type among `routes`, 0 when none matches.
ULONG route_of(ULONG flModeType, ULONG mask, std::initializer_list<ULONG> routes);
// The six single-CRTC routes, with the output-1 monitor completing a second-output request.
void six_routes(PHALBOARD b, PHALMODEINFO m, PULONG pRoute, ULONG error);
// Pitch from the width `w`, widened for a TV route.
void round_pitch(PHALBOARD b, PHALMODEINFO m, ULONG w, ULONG route, ULONG depth_error, ULONG width_error);
// Does the mode fit in video memory (checked only while no error is held)?
void check_fit(PHALBOARD b, const HALMODEINFO* m, ULONG depth_error, ULONG memory_error);
// Mode capabilities: `caps` with bits 2 and (but at 24 bits per pixel) 0 for memory that is not
// fast, and the pan granules.
void mode_caps(PHALMODEINFO m, ULONG caps, bool fast);
// The first mode set initialises the hardware (the mode is not displayed then); later ones ask
// whether the mode's geometry is already displayed.
bool first_or_displayed(PHALBOARD b, PHALMODEINFO m, PHAL_BOARD_FN init_hardware);
// The end of a single-CRTC mode set: origins, free memory, capabilities and pitch, the mode kept
// when no error is held, then the memory priority (when asked), zoom and display start.
void finish_mode(PHALBOARD b, PHALMODEINFO m, PHAL_MODE_FN origins, PHAL_MODE_FN caps, bool priority);

void feature_connector(PHALBOARD b, ULONG mode, ULONG error);
void route_pixel_clock(PHALBOARD b, ULONG source);
// The output-0 EDID, with the layer's mode set lighting a dark CRTC for the second try.
void primary_edid(PHALBOARD b, PHAL_MODE_FN set_mode);
// The add-on detections in order; `panel_bus_by_features`: flFeatures bit 13 picks bus 0.
void scan_addons(PHALBOARD b, bool panel_bus_by_features, ULONG tv_caps);

}  // namespace hal::bds

