// KRL monitor probing: EDID per output with DAC load sensing, the output context kept around a
// probe, TV detection and the TV cable type.
#include "hollin/hal/tv.h"
#include "hollin/hal/src/krl/krl.h"

using namespace hal;
using namespace hal::krl;

namespace {

// Finds out what is connected to each output by reading EDID and, where that fails, by sensing the
// load on a DAC. A probe may need a running CRTC, so output registers are saved, a 640x480 mode is
// set if nothing is scanning out, and the registers are put back afterwards. Results collect in
// MonitorInfo, whose entry 1 serves both the second analog output and the flat panel. TV detection
// builds on that entry and the same load sensing.
bool crtc2_running(ULONG control) { return !(control & 8) && (control & 1); }

HALMODEINFO probe_mode(PHALBOARD b, ULONG dac_index) {
    HALMODEINFO m = HALProbeMode640x480();
    // The swap strap inverts the choice: DAC 0 is asked for as kOutDac without it and as kOutCrt
    // with it.
    bool dac0 = (dac_index == 0) != ((b->flStraps & HAL_STRAP_SWAP_OUTPUTS) != 0);
    m.flModeType = dac0 ? kOutDac : kOutCrt;
    return m;
}

UCHAR sense(PHALBOARD b, UCHAR d) {
    UCHAR v = 0;
    entry<ULONG (*)(PHALBOARD, UCHAR, PUCHAR)>(b, KRL_SENCE_LOAD_ON_DAC)(b, d, &v);
    return v;
}

void wait_retrace_edge(PHALBOARD b) {
    // Waiting for sync to begin and then to end gives a full edge even when called in the middle
    // of a retrace. Each wait has its own time budget.
    wait_status(b, kStatusVsync, true, kRetraceBudgetUs);
    wait_status(b, kStatusVsync, false, kRetraceBudgetUs);
}

}  // namespace

ULONG HSLKRLSenceLoadOnDAC(PHALBOARD b, UCHAR d, PUCHAR pLoad) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLSenceLoadOnDAC");
    *pLoad = 0;
    UCHAR cr0a = crtc(b, 0x0A);
    // Bit 5 of CRTC register 0x0A turns the VGA text cursor off, so it cannot disturb the level
    // being measured. Every register changed from here on is saved first and written back at the
    // end.
    set_crtc(b, 0x0A, static_cast<UCHAR>(cr0a | 0x20));
    UCHAR a0 = dac(b, kDacOutputs), sync = dac(b, kDacSync), misc = dac(b, kDacMisc), cursor = dac(b, kDacCursor);
    UCHAR route = dac(b, kDacRoute), g2a = dac(b, 0x2A), g2b = dac(b, 0x2B);
    ULONG control = rd(b, kCrtc2Control);
    set_dac(b, kDacMisc, static_cast<UCHAR>(misc | 8));
    set_dac(b, kDacCursor, 0);
    // Sensing needs a picture being scanned out, so a stopped first CRTC gets the probe mode. The
    // registers were read before this, so the restore brings back their values from before the
    // probe.
    if (!crtc1_running(b)) {
        HALMODEINFO m = probe_mode(b, d);
        entry<PHAL_MODE_FN>(b, KRL_SET_MODE)(b, &m);
        set_dac_bits(b, kDacSync, 0, d == 0 ? 0x03 : 0x30);
    }
    // Each DAC has three sense bits in register 0x3A: 0x07 for DAC 0 and 0x38 for DAC 1.
    UCHAR mask;
    if (d == 0) {
        set_dac_bits(b, kDacSync, 0, 0x03);
        set_dac_bits(b, kDacRoute, 0, 0x01);
        wd(b, kCrtc2Control, rd(b, kCrtc2Control) & ~0x100000u);
        set_dac_bits(b, kDacMisc, 0, 0x09);
        mask = 0x07;
    } else {
        set_dac_bits(b, kDacSync, 0, 0x30);
        set_dac_bits(b, kDacRoute, 0x08, 0x04);
        set_dac_bits(b, kDacOutputs, 0, 0x01);
        set_dac_bits(b, 0x2A, 0x40, 0);
        set_dac_bits(b, 0x2B, 0x40, 0);
        mask = 0x38;
    }
    UCHAR palette[768];
    wb(b, 0x3C03, 0);
    for (UCHAR& p : palette) p = rb(b, kPaletteData);
    wb(b, kDacIndex, 0);
    // One value in all 768 palette bytes gives a flat level whatever the frame buffer holds; the
    // wait that follows lets it reach the output.
    for (int i = 0; i < 768; ++i) wb(b, kPaletteData, 0x5C);
    wait_retrace_edge(b);
    ULONG count = 0;
    for (int i = 0; i < 10; ++i) {
        // A sample counts when at least one sense bit is low, so for DAC 0 a reading of 0x05
        // counts and 0x07 does not. Five of ten samples must agree, which filters out single stray
        // readings.
        count += (dac(b, 0x3A) & mask) != mask ? 1 : 0;
    }
    *pLoad = count >= 5 ? 1 : 0;
    wb(b, kDacIndex, 0);
    for (UCHAR p : palette) wb(b, kPaletteData, p);
    set_dac(b, kDacOutputs, a0);
    set_dac(b, kDacSync, sync);
    set_dac(b, kDacMisc, misc);
    set_dac(b, kDacCursor, cursor);
    set_dac(b, kDacRoute, route);
    set_dac(b, 0x2A, g2a);
    set_dac(b, 0x2B, g2b);
    wd(b, kCrtc2Control, control);
    set_crtc(b, 0x0A, cr0a);
    return hsl_leave(b, "HSLKRLSenceLoadOnDAC");
}

ULONG HSLKRLPowerUpAndSaveOutputContext(PHALBOARD b, ULONG d, PKRLOUTPUTCONTEXT c) {
    HAL_GUARD(b);
    c->ucDacA0 = dac(b, kDacOutputs);
    c->ucDac1E = dac(b, kDacMisc);
    c->ucDac8A = dac(b, kDacRoute);
    c->ulCrtc2Control = rd(b, kCrtc2Control);
    c->ucFlag = 0;
    bool first = crtc1_running(b), second = crtc2_running(c->ulCrtc2Control);
    // If a running CRTC already feeds the DAC by one of these routes, nothing is changed and the
    // picture stays undisturbed. For DAC 0 only the route from the second CRTC is tested; one fed
    // by the first goes through the branch below.
    bool fed = d == 0 ? (c->ucDac8A & 1) && (c->ulCrtc2Control & 0x100000) && second
                      : ((c->ucDac8A & 4) && first) || ((c->ucDac8A & 8) && second);
    if (fed) {
        return b->ulStatus;
    }
    if (first) {
        UCHAR a0 = c->ucDacA0, m = c->ucDac1E, r = c->ucDac8A;
        ULONG control = c->ulCrtc2Control;
        if (d == 0) {
            r |= 1;
            control &= ~0x100000u;
            m &= static_cast<UCHAR>(~1);
        } else {
            // Bits 2 and 3 of the route register select the first or second CRTC for DAC 1, so one
            // is cleared as the other is set.
            r = static_cast<UCHAR>((r & ~8) | 4);
            a0 &= static_cast<UCHAR>(~1);
        }
        set_dac(b, kDacOutputs, a0);
        set_dac(b, kDacMisc, m);
        set_dac(b, kDacRoute, r);
        wd(b, kCrtc2Control, control);
        return b->ulStatus;
    }
    HALMODEINFO m = probe_mode(b, d);
    b->ChipJmpTbl.SetMode(b, &m);
    // Tells HSLKRLRestoreOutputContext that the probe mode was set here and has to be switched off
    // again. It stays 0 when only registers were changed.
    c->ucFlag = 1;
    return b->ulStatus;
}

ULONG HSLKRLRestoreOutputContext(PHALBOARD b, PKRLOUTPUTCONTEXT c) {
    HAL_GUARD(b);
    set_dac(b, kDacOutputs, c->ucDacA0);
    set_dac(b, kDacMisc, c->ucDac1E);
    set_dac(b, kDacRoute, c->ucDac8A);
    wd(b, kCrtc2Control, c->ulCrtc2Control);
    if (c->ucFlag) {
        // The off request copies the first CRTC's record and changes only the mode type, leaving
        // the record itself to the mode set.
        HALMODEINFO off = b->ModeInfoCRTC[0];
        off.flModeType = kModeOff;
        b->ChipJmpTbl.SetMode(b, &off);
    }
    return b->ulStatus;
}

ULONG HSLKRLGetPrimaryMonitorEDID(PHALBOARD b, ULONG o) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLGetPrimaryMonitorEDID");
    bool swap = (b->flStraps & HAL_STRAP_SWAP_OUTPUTS) != 0;
    // The bus and the DAC swap together: output 1 uses bus 5 and DAC 1, or bus 0 and DAC 0 with
    // the strap set.
    ULONG bus = (o == 0) != swap ? 0 : 5;
    UCHAR d = (o == 0) != swap ? 0 : 1;
    b->pMonitorTbl->ReadEdid(b, o, bus, 0xA0, 3, 0);
    PHALMONITORINFO mon = &b->MonitorInfo[o];
    // Load sensing disturbs the display, so it runs only when the first EDID read finds nothing. A
    // load alone marks the monitor present; the output is then powered for a second, more patient
    // read.
    if (!(mon->flMonitor & HAL_MON_EDID_VALID)) {
        UCHAR load = sense(b, d);
        mon->flMonitor = (mon->flMonitor & ~HAL_MON_PRESENT) | (load ? HAL_MON_PRESENT : 0);
        if (load) {
            stall(b, 35000);
            KRLOUTPUTCONTEXT c{};
            HSLKRLPowerUpAndSaveOutputContext(b, d, &c);
            b->pMonitorTbl->ReadEdid(b, o, bus, 0xA0, 16, 200000);
            HSLKRLRestoreOutputContext(b, &c);
        }
    }
    // A missing or silent monitor is no error.
    if (HALIsErrorHeld(b->ulStatus)) {
        b->ulStatus = 0;
    }
    return hsl_leave(b, "HSLKRLGetPrimaryMonitorEDID");
}

ULONG HSLKRLGetFlatPanelMonitorEDID(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLGetFlatPanelMonitorEDID");
    ULONG bus = (b->flStraps & HAL_STRAP_SWAP_OUTPUTS) ? 0 : 5;
    PHALMONITORINFO mon = &b->MonitorInfo[1];
    // The addresses are tried in this order and the first valid EDID wins, so 0xA0, also used for
    // analog monitors, comes last.
    for (ULONG address : {0xA6u, 0xA2u, 0xA0u}) {
        b->pMonitorTbl->ReadEdid(b, 1, bus, address, 3, 1);
        if (mon->flMonitor & HAL_MON_EDID_VALID) {
            break;
        }
    }
    b->pMonitorTbl->Identity(b, 1);
    // The panel shares its bus with analog output 1, so an EDID may belong to an analog monitor.
    // Without the digital flag the entry is cleared rather than taken for a panel.
    if (!(mon->flMonitor & HAL_MON_DIGITAL)) {
        mon->flMonitor &= ~(HAL_MON_PRESENT | HAL_MON_EDID_VALID);
    }
    return hsl_leave(b, "HSLKRLGetFlatPanelMonitorEDID");
}

ULONG HSLKRLGetMonitorEDID(PHALBOARD b, ULONG output) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLGetMonitorEDID");
    if (output == 0 || output == 1) {
        entry<PHAL_ULONG_FN>(b, KRL_GET_PRIMARY_MONITOR_EDID)(b, output);
    } else if (output == 2) {
        entry<PHAL_BOARD_FN>(b, KRL_GET_FLAT_PANEL_MONITOR_EDID)(b);
    } else {
        report(b, 0xB181F130);
    }
    return hsl_leave(b, "HSLKRLGetMonitorEDID");
}

ULONG HSLKRLDetectTV(PHALBOARD b, PULONG pConnected) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLDetectTV");
    *pConnected = 0;
    // DAC 1 is sensed only if the DDC lines are tied or the board has TV output (8) but no second
    // analog output (2). Otherwise a load could be an ordinary monitor, and the answer stays 0.
    if ((b->MonitorInfo[1].flMonitor & HAL_MON_DDC_TIED) || (b->flOutputCaps & 0x0A) == 0x08) {
        *pConnected = sense(b, 1);
    }
    return hsl_leave(b, "HSLKRLDetectTV");
}

ULONG HSLKRLSetTVCableType(PHALBOARD b, ULONG type) {
    HAL_GUARD(b);
    // Type 1 needs a chip revision above 0x80; type 0 is accepted on every revision.
    if (type > 1 || (type == 1 && b->ulChipRev <= 0x80)) {
        return report(b, 0xB1A01130);
    }
    b->aucTVState[1] = static_cast<UCHAR>(type);
    UCHAR v = 0;
    // Only bit 0x40 of the encoder register belongs to the cable type, so the byte is read first
    // and its other bits are written back unchanged.
    HSLJIXReadEncoder(b, 0x80, &v, 1);
    v = static_cast<UCHAR>((v & ~0x40) | (type == 1 ? 0x40 : 0));
    HSLJIXWriteEncoder(b, 0x80, &v, 1);
    return b->ulStatus;
}
