// The HOP chip layer (Z110): what its sources share beyond the BDS register map.
#pragma once

#include "hollin/hal/hop.h"
#include "hollin/hal/src/bds/bds.h"

namespace hal::hop {

constexpr ULONG kTvMode = 1u << 25;

// Memory type from the PInS: 5 with byte 0x34 bit 4, else by bits 0 and 2 of byte 0x36.
inline ULONG memory_type(PHALBOARD b) {
    static const ULONG kTypes[] = {1, 3, 0, 0, 2, 4};
    return (b->PInS[0x34] & 0x10) ? 5 : kTypes[b->PInS[0x36] & 5];
}
inline bool tv_encoder(PHALBOARD b) { return b->flFeatures & 0x180; }
inline ULONG tv_entry(PHALBOARD b, ULONG entry, PHALMODEINFO m) {
    return reinterpret_cast<PHAL_MODE_FN>(b->pTVEncTbl->aEntry[entry])(b, m);
}

// The system clock on to the PLL for the WUD and HOP layers: off the PLL, the PLL searched and
// locked at `pll` kHz (`unlocked` when it never locks), then the divider bits put in place of those `keep`
// masks out and the PLL selected, each step written. Returns the option word as written.
ULONG clock_from_pll(PHALBOARD b, ULONG pll, ULONG keep, ULONG dividers, ULONG unlocked);

// What a mode set on these chips does first: the power-up when the chip is not powered (the
// mode then counts as new), the hardware set-up of the first mode set, the route, the outputs
// off (`disable` for a mode not displayed yet, else blanked at the retrace) and graphics mode.
// Returns the route.
struct ModeSetSteps {
    PHAL_BOARD_FN power_up;
    PHAL_BOARD_FN init_hardware;
    ULONG (*validate_output)(PHALBOARD, PHALMODEINFO, PULONG);
    PHAL_BOARD_FN disable;
};
ULONG begin_mode(PHALBOARD b, PHALMODEINFO m, const ModeSetSteps& steps);

// Centring offsets of a desktop smaller than the display; along a direction where the desktop is
// larger it pans and gets none.
inline ULONG centre(ULONG display, ULONG desktop) { return desktop < display ? (display - desktop) >> 1 : 0; }

// Moves both origins of `m` on to the next whole unit of its depth when the destination origin is
// not a multiple of 64 pixels.
void align_origins(PHALMODEINFO m);

}  // namespace hal::hop
