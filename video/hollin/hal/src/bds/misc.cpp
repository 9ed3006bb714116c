// BDS display start, feature connector, pixel-clock routing, monitor EDID, custom call and the
// add-on scan.
#include "hollin/hal/src/bds/bds.h"

using namespace hal;
using namespace hal::bds;

ULONG HSLBDSSetDisplayStart(PHALBOARD b, ULONG column, ULONG line, ULONG) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSSetDisplayStart");
    b->pCrtcTbl->SetCrtc1Start(b, column, line);
    return hsl_leave(b, "HSLBDSSetDisplayStart");
}

// Mask 0x19 keeps the bits that HALPowerUpPLLs and HALProgramDAC set in this register; the rest is
// replaced from the table. Modes of 3 and above write nothing and report the caller's error code.
void hal::bds::feature_connector(PHALBOARD b, ULONG mode, ULONG error) {
    static const UCHAR kModeBits[] = {0x06, 0x42, 0x02};
    if (mode < 3) {
        set_dac(b, kDacMisc, static_cast<UCHAR>((dac(b, kDacMisc) & 0x19) | kModeBits[mode]));
    } else {
        report(b, error);
    }
}

// Source 2 selects the external clock together with bits 3 and 7 of CRTC extension register 1.
// Other values fall back to the internal clock and clear those bits. The extension register is
// changed between unlock and lock.
void hal::bds::route_pixel_clock(PHALBOARD b, ULONG source) {
    bool external = source == 2;
    set_dac(b, kDacPixelClock, static_cast<UCHAR>((dac(b, kDacPixelClock) & ~3) | (external ? 2 : 1)));
    b->pCrtcTbl->UnlockCrtc(b);
    UCHAR ext1 = crtcext(b, 1);
    set_crtcext(b, 1, static_cast<UCHAR>(external ? ext1 | 0x88 : ext1 & ~0x88));
    b->pCrtcTbl->LockCrtc(b);
}

// A first read is tried without touching the display. If it brings no valid EDID and the CRTC is
// stopped, the probe mode is set through set_mode so the monitor load can be sensed, and a second
// read follows with other settings. set_mode is a parameter so that each chip layer can supply its
// own mode set.
void hal::bds::primary_edid(PHALBOARD b, PHAL_MODE_FN set_mode) {
    b->pMonitorTbl->ReadEdid(b, 0, 0, 0xA0, 3, 0);
    if (!(b->MonitorInfo[0].flMonitor & HAL_MON_EDID_VALID)) {
        UCHAR running = 0;
        b->pCrtcTbl->IsCrtcRunning(b, &running);
        ULONG delay = 1;
        if (!running) {
            HALMODEINFO mode = probe_mode();
            set_mode(b, &mode);
            UCHAR load = 0;
            HALSenseMonitorLoad(b, &load);
            // Only a sensed load gets the settling stall and the long delay value; otherwise the
            // second read keeps a delay of 1.
            if (load) {
                stall(b, 35000);
                delay = 200000;
            }
        }
        b->pMonitorTbl->ReadEdid(b, 0, 0, 0xA0, 16, delay);
        // The picture was started just for the probe, so it is blanked again; a CRTC that was
        // already running is left alone.
        if (!running) {
            screen_off(b);
            set_crtcext(b, 1, crtcext(b, 1) | 0x30);
        }
    }
    // A missing or silent monitor is no error.
    if (HALIsErrorHeld(b->ulStatus)) {
        // This drops whatever error is held at this point, including one raised by the probe mode
        // set.
        b->ulStatus = 0;
    }
}

// Results go into the board: the panel's DDC bus, the audio set-up and the output capabilities.
// The DDC bus is written only if the add-on probe succeeds.
void hal::bds::scan_addons(PHALBOARD b, bool panel_bus_by_features, ULONG tv_caps) {
    if (layer::probe_video_addons(b)) {
        UCHAR at = b->ucFlatPanelAddr;
        bool by_features = panel_bus_by_features && (b->flFeatures & 0x2000);
        // The order of the tests matters: address 0x74 gives bus 2 first, then the feature bit
        // gives bus 0 even for address 0x44, which gives bus 3 only without it. 0xFF stands for no
        // match.
        b->ucFlatPanelDDCBus = at == 0x74 ? 2 : by_features ? 0 : at == 0x44 ? 3 : 0xFF;
    }
    const HALADDONTBL* a = b->pAddOnTbl;
    UCHAR found = 0;
    a->ProbeAudioProcessor(b, &found);
    if (found) {
        HALAudioSetup(b);
    }
    a->ProbeTuner(b, &found);
    // The panel feature bits win over the TV bits, so a board with both gets 0x10005 and tv_caps
    // is not used.
    b->flOutputCaps = (b->flFeatures & 0x6000) ? 0x10005 : (b->flFeatures & 0x180) ? tv_caps : 1;
}

ULONG HSLBDSControlQAFCPort(PHALBOARD b, ULONG mode) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSControlQAFCPort");
    feature_connector(b, mode, 0xB0912130);
    return hsl_leave(b, "HSLBDSControlQAFCPort");
}

ULONG HSLBDSRoutePixelClock(PHALBOARD b, ULONG source) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSRoutePixelClock");
    route_pixel_clock(b, source);
    return hsl_leave(b, "HSLBDSRoutePixelClock");
}

ULONG HSLBDSGetPrimaryMonitorEDID(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSGetPrimaryMonitorEDID");
    // Passing HSLBDSSetMode lets the shared routine light the probe mode through this layer.
    primary_edid(b, HSLBDSSetMode);
    return hsl_leave(b, "HSLBDSGetPrimaryMonitorEDID");
}

// Index 0 is the primary monitor and 2 the flat panel; other values, 1 included, report an error.
ULONG HSLBDSGetMonitorEDID(PHALBOARD b, ULONG index) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSGetMonitorEDID");
    if (index == 0) {
        HSLBDSGetPrimaryMonitorEDID(b);
    } else if (index == 2) {
        HALGetFlatPanelMonitorEDID(b);
    } else {
        report(b, 0xB0911130);
    }
    return hsl_leave(b, "HSLBDSGetMonitorEDID");
}

// Code 2 is the only one accepted. It reaches the TV encoder only when there is no audio address
// and both the TV and tuner features are present; otherwise it returns without an error. input is
// read as a ULONG in that case and must then point to one.
ULONG HSLBDSCustomCall(PHALBOARD b, ULONG code, PVOID input, PVOID) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSCustomCall");
    if (code == 2) {
        bool tv = b->flFeatures & 0x180, tuner = b->flFeatures & 0x18000;
        if (b->ucAudioAddr == 0 && tv && tuner) {
            reinterpret_cast<PHAL_ULONG_FN>(b->pTVEncTbl->aEntry[17])(b, *static_cast<PULONG>(input));
        }
    } else {
        report(b, 0xB0C15065);
    }
    return hsl_leave(b, "HSLBDSCustomCall");
}

ULONG HSLBDSGetAddOnInfo(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSGetAddOnInfo");
    scan_addons(b, true, 0x90009);
    return hsl_leave(b, "HSLBDSGetAddOnInfo");
}
