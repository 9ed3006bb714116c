// The KRL chip layer's register map and the shorthands its sources share.
#pragma once

#include "hollin/hal/krl.h"
#include "hollin/hal/src/chiplayer.h"
#include "hollin/hal/src/internal.h"
#include "hollin/hal/src/regs.h"
#include "hollin/hal/tables.h"

namespace hal::krl {

// Register aperture.
constexpr ULONG kClockCounter = 0x1E48;

// PCI configuration.
constexpr ULONG kMemReadBack = 0x58;

// DAC registers.
constexpr UCHAR kDacFlat = 0x1F;
constexpr UCHAR kDacRoute = 0x8A;
constexpr UCHAR kDacSync = 0x8B;
constexpr UCHAR kDacOutputs = 0xA0;

// PInS bytes of the 128-byte layout.
constexpr ULONG kPInSMemConfig = 0x72;
constexpr ULONG kPInSMemOptions = 0x73;
constexpr ULONG kPInSOutputConfig = 0x74;
constexpr ULONG kPInSOutputFlags = 0x75;
inline UCHAR pins(PHALBOARD b, ULONG offset) { return b->PInS[offset]; }
inline ULONG pins_option(PHALBOARD b) { return HALBiosDword(b, 1444); }
inline ULONG pins_option2(PHALBOARD b) { return HALBiosDword(b, 1448); }
inline bool memory_type_20(PHALBOARD b) { return (pins(b, kPInSMemConfig) & 0x60) == 0x20; }

// Every member of the layer reaches another through table 10, so a patched entry serves all callers.
template <typename F>
F entry(PHALBOARD b, KRL_ENTRY e) {
    return reinterpret_cast<F>(b->pKrlTbl->aEntry[e]);
}

inline void wait_engine(PHALBOARD b) { entry<PHAL_BOARD_FN>(b, KRL_WAIT_ENGINE_NOT_BUSY)(b); }
inline void init_system_clock(PHALBOARD b, PKRLCLOCKSET s) {
    entry<ULONG (*)(PHALBOARD, PKRLCLOCKSET)>(b, KRL_INIT_SYSTEM_CLOCK)(b, s);
}
inline void sgram_init(PHALBOARD b, PKRLCLOCKSET s) { entry<ULONG (*)(PHALBOARD, PKRLCLOCKSET)>(b, KRL_SGRAM_INIT)(b, s); }
inline void set_pll(PHALBOARD b, ULONG freq, ULONG pll) {
    entry<PHAL_ULONG2_FN>(b, KRL_SET_PLL_FREQUENCY)(b, freq, pll);
}
inline void disable_outputs(PHALBOARD b, PHALMODEINFO m, ULONG flag) {
    entry<ULONG (*)(PHALBOARD, PHALMODEINFO, ULONG)>(b, KRL_DISABLE_OUTPUTS)(b, m, flag);
}
inline void enable_outputs(PHALBOARD b, PHALMODEINFO m) { entry<PHAL_MODE_FN>(b, KRL_ENABLE_OUTPUTS)(b, m); }
inline void stop_crtc(PHALBOARD b, PHALMODEINFO m) { entry<PHAL_MODE_FN>(b, KRL_STOP_CRTC)(b, m); }

// The DAC registers of a PLL: M, N, the S/P byte and the lock status.
struct PllRegs {
    UCHAR m, n, p, status;
};
inline PllRegs regs_of(ULONG pll) {
    switch (pll) {
        case KRL_PLL_SYSTEM: return {0x2C, 0x2D, 0x2E, 0x2F};
        case KRL_PLL_VIDEO: return {0x8E, 0x8F, 0x8D, 0x8C};
        default: return {0x4C, 0x4D, 0x4E, 0x4F};
    }
}

inline bool crtc1_running(PHALBOARD b) {
    UCHAR on = 0;
    b->pCrtcTbl->IsCrtcRunning(b, &on);
    return on != 0;
}

inline void set_dac_bits(PHALBOARD b, UCHAR index, UCHAR clear, UCHAR set) {
    set_dac(b, index, static_cast<UCHAR>((dac(b, index) & ~clear) | set));
}

// The outputs a mode names, with the Dac/CRT connector swap applied.
constexpr ULONG kOutDac = 0x1000000, kOutTv = 0x4000000, kOutCrt = 0x8000000, kOutFlat = 0x10000000;
constexpr ULONG kModeSecondCrtc = 0x80000, kModeOff = 0x100000, kModeCcir = 0x800000;
inline ULONG outputs(PHALBOARD b, ULONG modeType) {
    ULONG o = modeType & (kOutDac | kOutTv | kOutCrt | kOutFlat);
    if ((b->flStraps & HAL_STRAP_SWAP_OUTPUTS) && ((o & kOutDac) != 0) != ((o & kOutCrt) != 0)) {
        o ^= kOutDac | kOutCrt;
    }
    return o;
}
inline bool second_crtc(const HALMODEINFO* m) { return (m->flModeType & kModeSecondCrtc) != 0; }

}  // namespace hal::krl

namespace hal::krl {
using layer::video_format;
}  // namespace hal::krl
