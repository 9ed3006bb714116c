// FEN monitor data of the three outputs: the DAC with its load sense, the second output behind
// the encoder and the flat panel.
#include <cstring>

#include "hollin/hal/src/fen/fen.h"
#include "hollin/hal/src/monitor.h"

using namespace hal;
using namespace hal::fen;

namespace {

// Reads the EDID of the three outputs into MonitorInfo, entry 0 for the DAC and entry 1 for both
// the second output and the panel. The DAC and second-output routines first try a short read; if
// it yields no valid EDID they may run a 640x480 test mode through the mode-set entry, read again
// and switch the test mode off. HSLFENGetMonitorEDID selects the routine by output number.
constexpr ULONG kShadowOffset = 1248;

HALMODEINFO test_mode(ULONG modeType) {
    HALMODEINFO m = HALProbeMode640x480();
    m.flModeType = modeType;
    return m;
}

// The expander shadow is kept as a dword at its board offset.
void set_shadow(PHALBOARD b, ULONG v) { memcpy(reinterpret_cast<PUCHAR>(b) + kShadowOffset, &v, sizeof v); }

void set_mode(PHALBOARD b, PHALMODEINFO m) { call(b, FEN_SET_MODE, m); }

}  // namespace

ULONG HSLFENGetPrimaryMonitorEDID(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENGetPrimaryMonitorEDID");
    HALReadEdid(b, 0, 0, 0xA0, 3, 0);
    // A reference, so the presence flag changed below lands in the board's record.
    ULONG& mon = b->MonitorInfo[0].flMonitor;
    if (!(mon & HAL_MON_EDID_VALID)) {
        ULONG delay = 1;
        UCHAR running = 0;
        b->pCrtcTbl->IsCrtcRunning(b, &running);
        // A running CRTC is not disturbed: the monitor is taken as present without a load test.
        // Only an idle one gets the test mode that the load sense needs.
        if (!running) {
            HALMODEINFO m = test_mode(0x1200000);
            set_mode(b, &m);
            UCHAR load = 0;
            b->pVgaDacTbl->SenseMonitorLoad(b, &load);
            if (load) {
                mon |= HAL_MON_PRESENT;
                stall(b, 35000);
                delay = 200000;
            } else {
                mon &= ~HAL_MON_PRESENT;
            }
        } else {
            mon |= HAL_MON_PRESENT;
        }
        // The longer read is spent only on a monitor found or assumed present.
        if (mon & HAL_MON_PRESENT) {
            HALReadEdid(b, 0, 0, 0xA0, 16, delay);
        }
        // Undoes the test mode even when no load was found; a CRTC that was running before is left
        // alone.
        if (!running) {
            b->pVgaDacTbl->ScreenOff(b);
            set_crtcext(b, 1, static_cast<UCHAR>(crtcext(b, 1) | 0x30));
        }
    }
    // A missing or silent monitor is no error.
    if (HALIsErrorHeld(b->ulStatus)) {
        b->ulStatus = 0;
    }
    return hsl_leave(b, "HSLFENGetPrimaryMonitorEDID");
}

ULONG HSLFENGetSecondMonitorEDID(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENGetSecondMonitorEDID");
    set_shadow(b, 0x7F);
    HALReadEdid(b, 1, b->ucDDC2Bus, 0xA0, 3, 0);
    if (!(b->MonitorInfo[1].flMonitor & HAL_MON_EDID_VALID)) {
        ULONG connected = 0;
        b->ChipJmpTbl.DetectTV(b, &connected);
        if (b->aucTVState[2] != 0) {
            ULONG delay = 1;
            UCHAR port = (dac(b, kDacMisc) >> 1) & 3;
            // Tests only when the second CRTC is stopped (bit 0 clear) and the port field is free.
            // Port mode 0 writes 0x06, which reads back here as 3.
            bool test = !(rd(b, kCrtc2Control) & 1) && (port == 0 || port == 3);
            if (test) {
                HALMODEINFO m = test_mode(0x8480000);
                set_mode(b, &m);
                stall(b, 35000);
                delay = 200000;
            }
            // This read also runs without a test mode, then with the short delay of 1.
            HALReadEdid(b, 1, b->ucDDC2Bus, 0xA0, 16, delay);
            if (test) {
                // Goes through the mode set, so the second CRTC's record ends as off too.
                HALMODEINFO m = test_mode(kModeOff | kModeSecondCrtc);
                set_mode(b, &m);
            }
        }
    }
    return hsl_leave(b, "HSLFENGetSecondMonitorEDID");
}

ULONG HSLFENGetFlatPanelMonitorEDID(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENGetFlatPanelMonitorEDID");
    // The register is borrowed for the reads with bit 0x40 cleared; the saved value goes back
    // whether or not an address answered.
    ULONG saved = rd(b, 0x1E1C);
    wd(b, 0x1E1C, saved & ~0x40u);
    UCHAR v = 0;
    b->pDacOutTbl->ExpanderRead(b, &v);
    set_shadow(b, v | 0x20u);
    // The addresses are tried in this order and the first valid EDID ends the search, so 0xA0 is
    // read only after the other two fail.
    for (ULONG address : {0xA6u, 0xA2u, 0xA0u}) {
        HALReadEdid(b, 1, b->ucFlatPanelDDCBus, address, 3, 1);
        if (b->MonitorInfo[1].flMonitor & HAL_MON_EDID_VALID) {
            break;
        }
    }
    wd(b, 0x1E1C, saved);
    return hsl_leave(b, "HSLFENGetFlatPanelMonitorEDID");
}

ULONG HSLFENGetMonitorEDID(PHALBOARD b, ULONG output) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENGetMonitorEDID");
    switch (output) {
        case 0: call(b, FEN_GET_PRIMARY_MONITOR_EDID); break;
        case 1: call(b, FEN_GET_SECOND_MONITOR_EDID); break;
        case 2: call(b, FEN_GET_FLAT_PANEL_MONITOR_EDID); break;
        default: report(b, 0xB0C13130); break;
    }
    return hsl_leave(b, "HSLFENGetMonitorEDID");
}
