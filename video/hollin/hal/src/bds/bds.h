// The BDS chip layer (Z310): its register map and the routines the layer's sources share.
#pragma once

#include "hollin/hal/bds.h"
#include "hollin/hal/src/chiplayer.h"
#include "hollin/hal/src/internal.h"

namespace hal::bds {

// Register aperture.
constexpr ULONG kMemAccess = 0x1C04;
constexpr ULONG kMemTiming = 0x1C08;
constexpr ULONG kPlaneMask = 0x1C1C;
constexpr ULONG kPixelMask = 0x3C02;
constexpr ULONG kStatusMemoryReady = 0x80000000u;
constexpr ULONG kStatusEngineBusy = 0x10000;

// PCI configuration.
constexpr ULONG kOption = 0x40;
constexpr ULONG kOption2 = 0x50;

// DAC registers.
constexpr UCHAR kDacCursor = 0x06;
constexpr UCHAR kDacPixelDepth = 0x19;
constexpr UCHAR kDacPixelClock = 0x1A;
constexpr UCHAR kDacGeneral = 0x1D;
constexpr UCHAR kDacMisc = 0x1E;
constexpr UCHAR kDacSysPllM = 0x2C;
constexpr UCHAR kDacSysPllStatus = 0x2F;
constexpr UCHAR kDacZoom = 0x38;
constexpr UCHAR kDacPixPllA = 0x44;
constexpr UCHAR kDacPixPllB = 0x48;
constexpr UCHAR kDacPixPllC = 0x4C;
constexpr UCHAR kDacPixPllStatus = 0x4F;
constexpr UCHAR kPllLocked = 0x40;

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

}  // namespace hal::bds

