// The FEN chip layer's register map and the shorthands its sources share.
#pragma once

#include "hollin/hal/fen.h"
#include "hollin/hal/src/chiplayer.h"
#include "hollin/hal/src/internal.h"
#include "hollin/hal/src/regs.h"
#include "hollin/hal/tables.h"

namespace hal::fen {

// Register aperture.
constexpr ULONG kBusReadBack = 0x1E4D;
constexpr ULONG kCrtc2Lines = 0x3C48;

// PCI configuration.
constexpr ULONG kResetControl = 0xE0;
constexpr ULONG kBusStatus = 0xF4;

// DAC registers.
constexpr UCHAR kDacSync = 0x1F;
constexpr UCHAR kDacSysPllM = 0x2C;
constexpr UCHAR kDacSysPllStatus = 0x2F;

// Board words of the PInS the layer reads.
inline ULONG pins_option(PHALBOARD b) { return HALBiosDword(b, 1444); }
inline ULONG pins_memctl(PHALBOARD b) { return HALBiosDword(b, HAL_OFS_MEMCTL); }
inline bool memory_type_5(PHALBOARD b) { return b->ulMemoryType == 5; }

// flModeType bits.
constexpr ULONG kModeSecondCrtc = 0x80000, kModeOff = 0x100000, kModeDac = 0x200000, kModeEncoder = 0x400000,
                kModeYuv = 0x800000, kModeDacPath = 0x1000000, kModeTv = 0x2000000, kModeTvYuv = 0x4000000,
                kModeCrt = 0x8000000, kModeFlat = 0x10000000;
constexpr ULONG kModeEncoderPath = kModeYuv | kModeTv | kModeTvYuv | kModeCrt;
inline bool second_crtc(const HALMODEINFO* m) { return (m->flModeType & kModeSecondCrtc) != 0; }

// flStraps and flFeatures bits.
constexpr ULONG kStrapHardwareInit = 0x2, kStrapUserClock = 0x4, kStrapSizeMemory = 0x8, kStrapNoSecondHead = 0x400;
inline bool no_second_head(PHALBOARD b) { return (b->flStraps & kStrapNoSecondHead) != 0; }
inline bool has_flat_panel(PHALBOARD b) { return (b->flFeatures & 0x6000) != 0; }
inline bool has_tv_encoder(PHALBOARD b) { return (b->flFeatures & 0x180) != 0; }

// Every member of the layer reaches another through table 11, so a patched entry serves all callers.
template <typename F>
F entry(PHALBOARD b, FEN_ENTRY e) {
    return reinterpret_cast<F>(b->pFenTbl->aEntry[e]);
}
inline void call(PHALBOARD b, FEN_ENTRY e) { entry<PHAL_BOARD_FN>(b, e)(b); }
inline void call(PHALBOARD b, FEN_ENTRY e, PHALMODEINFO m) { entry<PHAL_MODE_FN>(b, e)(b, m); }
inline void call(PHALBOARD b, FEN_ENTRY e, ULONG v) { entry<PHAL_ULONG_FN>(b, e)(b, v); }
inline void program_clock(PHALBOARD b, PHALSCLKINFO c) {
    entry<ULONG (*)(PHALBOARD, PHALSCLKINFO)>(b, FEN_PROGRAM_SYSTEM_CLOCK)(b, c);
}
inline void display_start(PHALBOARD b, ULONG x, ULONG y, ULONG crtc) {
    entry<PHAL_ULONG3_FN>(b, FEN_SET_DISPLAY_START)(b, x, y, crtc);
}

// The TV encoder's routines by their table 6 entry.
template <typename F>
F tv(PHALBOARD b, ULONG e) {
    return reinterpret_cast<F>(b->pTVEncTbl->aEntry[e]);
}
inline void tv_pulse_sync(PHALBOARD b, ULONG pulse) { tv<PHAL_ULONG_FN>(b, 17)(b, pulse); }
inline void tv_disable(PHALBOARD b) { tv<PHAL_BOARD_FN>(b, 11)(b); }
inline void tv_sync_polarity(PHALBOARD b, ULONG h, ULONG v) { tv<PHAL_ULONG2_FN>(b, 19)(b, h, v); }

inline bool screen_on(PHALBOARD b) {
    UCHAR on = 0;
    b->pVgaDacTbl->IsScreenOn(b, &on);
    return on != 0;
}
inline void restore_screen(PHALBOARD b, bool was_on) {
    if (was_on) {
        b->pVgaDacTbl->ScreenOn(b);
    }
}
inline void set_dac_bits(PHALBOARD b, UCHAR index, UCHAR clear, UCHAR set) {
    set_dac(b, index, static_cast<UCHAR>((dac(b, index) & ~clear) | set));
}

// Waits for the second CRTC's line counter to read `line`; false (and the layer's error) when it
// never does.
bool wait_crtc2_line(PHALBOARD b, ULONG line);

using layer::video_format;

}  // namespace hal::fen
