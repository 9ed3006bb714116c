// Getting a monitor's EDID: the DDC byte readers, the override, the repeated read, the detection
// of both outputs, the DAC load sense and the flat-panel read.
#include <cstring>

#include "hollin/hal/src/monitor.h"

using namespace hal;

namespace {

constexpr ULONG kDdcRate = 5000;
constexpr ULONG kSlowDdcRate = 0x9C4;

ULONG read_bytes(PHALBOARD b, ULONG bus, ULONG address, ULONG offset, PUCHAR buffer, ULONG count, ULONG rate) {
    HAL_GUARD(b);
    if (count == 0) {
        return b->ulStatus;
    }
    ULONG failed = i2c(b, bus, HAL_I2C_WRITE, 0x51, static_cast<UCHAR>(address), rate);
    if (!failed) {
        failed = i2c(b, bus, HAL_I2C_WRITE, 0x50, static_cast<UCHAR>(offset), rate);
        stall(b, 500);
    }
    if (!failed) {
        failed = i2c(b, bus, HAL_I2C_WRITE, 0x51, static_cast<UCHAR>(address | 1), rate);
    }
    for (ULONG i = 0; i + 1 < count && !failed; ++i) {
        failed = i2c(b, bus, HAL_I2C_READ, 0x10, 0, rate, &buffer[i]);
    }
    // The last read is issued in every case so that the bus is released.
    failed |= i2c(b, bus, HAL_I2C_READ, 0x22, 0, rate, &buffer[count - 1]);
    if (failed) {
        i2c(b, bus, HAL_I2C_NULL, 0x22, 0, rate);
        stall(b, 500);
        return report(b, 0x8010C0C0);
    }
    return b->ulStatus;
}

UCHAR sum(const UCHAR* p, ULONG n) {
    UCHAR s = 0;
    for (ULONG i = 0; i < n; ++i) {
        s = static_cast<UCHAR>(s + p[i]);
    }
    return s;
}

// 128 bytes for EDID 1.x, 256 for 2.0, 0 for a version the layer does not know.
ULONG edid_length(PHALBOARD b, const UCHAR* e) {
    ULONG v = 0;
    b->pMonitorTbl->EdidVersion(b, e, &v);
    return (v & 0xF0) == 0x10 ? 128 : v == 0x20 ? 256 : 0;
}

}  // namespace

ULONG HALReadBytes(PHALBOARD b, ULONG bus, ULONG address, ULONG offset, PUCHAR buffer, ULONG count) {
    return read_bytes(b, bus, address, offset, buffer, count, kDdcRate);
}

ULONG HALReadEdid(PHALBOARD b, ULONG output, ULONG bus, ULONG address, ULONG attempts, ULONG delayUs) {
    HAL_GUARD(b);
    PHALMONITORINFO mon = monitor(b, output);
    bool valid = false;

    UCHAR buffer[kEdidSize] = {};
    if (os(b)->OSGetEdidOverride(b, buffer, output) == 0) {
        if (ULONG total = edid_length(b, buffer)) {
            memcpy(mon->aucEdid, buffer, total);
            valid = sum(buffer, total) == 0;
        }
    }
    b->ulStatus = 0;

    ULONG heldLength = edid_length(b, mon->aucEdid);
    bool shortMode = (bus == 2 || bus == 3 || bus == 4 || bus == 6 || bus == 7) && heldLength != 0;
    ULONG n = shortMode ? (heldLength == 128 ? 20 : 56) : 128;

    for (ULONG attempt = 1; attempt <= attempts && !valid; ++attempt) {
        ULONG rate = attempt < 15 ? kDdcRate : kSlowDdcRate;
        read_bytes(b, bus, address, 0, buffer, n, rate);
        ULONG total = HALIsErrorHeld(b->ulStatus) ? 0 : edid_length(b, buffer);
        if (total) {
            if (shortMode && memcmp(buffer, mon->aucEdid, n) == 0) {
                memcpy(buffer, mon->aucEdid, total);
            } else {
                read_bytes(b, bus, address, n, buffer + n, total - n, rate);
            }
            if (!HALIsErrorHeld(b->ulStatus)) {
                memcpy(mon->aucEdid, buffer, total);
                valid = sum(buffer, total) == 0;
            }
        }
        b->ulStatus = 0;
        stall(b, delayUs);
    }

    if (valid) {
        mon->flMonitor |= HAL_MON_PRESENT | HAL_MON_EDID_VALID;
        b->pMonitorTbl->EdidVersion(b, mon->aucEdid, &mon->ulEdidVersion);
    } else {
        mon->ulEdidVersion = 0;
        mon->flMonitor &= ~HAL_MON_EDID_VALID;
    }
    b->ulStatus = 0;
    return b->ulStatus;
}

ULONG HALDetectDDCLines(PHALBOARD b, PUCHAR tied) {
    HAL_GUARD(b);
    *tied = 0;
    ULONG bus = b->ucDDC2Bus;
    ULONG shadow = 0x7F;
    memcpy(&b->ucI2CExpanderShadow, &shadow, sizeof shadow);
    UCHAR clock = 0, data = 0;
    b->ChipJmpTbl.I2CReadClock(b, bus, &clock);
    b->ChipJmpTbl.I2CReadData(b, bus, &data);
    if (clock && data) {
        b->ChipJmpTbl.I2CSetData(b, bus, 0);
        b->ChipJmpTbl.I2CReadClock(b, bus, &clock);
        if (!clock) {
            *tied = 1;
        }
    }
    b->ChipJmpTbl.I2CSetData(b, bus, 1);
    return b->ulStatus;
}

ULONG HALDetectOutput0(PHALBOARD b) {
    HAL_GUARD(b);
    b->MonitorInfo[0].flMonitor = 0;
    return b->ChipJmpTbl.GetMonitorEDID(b, 0);
}

ULONG HALDetectOutput1(PHALBOARD b) {
    HAL_GUARD(b);
    PHALMONITORINFO mon = &b->MonitorInfo[1];
    mon->flMonitor = 0;
    if (b->flOutputCaps & HAL_OUTCAP_PANEL) {
        b->ChipJmpTbl.GetMonitorEDID(b, 2);
        if (mon->flMonitor & HAL_MON_EDID_VALID) {
            mon->flMonitor |= HAL_MON_PRESENT;
        }
    }
    if (!(mon->flMonitor & HAL_MON_PRESENT) && (b->flOutputCaps & HAL_OUTCAP_DDC2)) {
        UCHAR tied = 0;
        b->pMonitorTbl->DetectDDCLines(b, &tied);
        if (!tied) {
            b->ChipJmpTbl.GetMonitorEDID(b, 1);
            if (mon->flMonitor & HAL_MON_EDID_VALID) {
                mon->flMonitor |= HAL_MON_PRESENT;
            }
        } else if (b->flOutputCaps & HAL_OUTCAP_TV) {
            mon->flMonitor |= HAL_MON_DDC_TIED;
        }
    }
    if (!(mon->flMonitor & HAL_MON_PRESENT) && (b->flOutputCaps & HAL_OUTCAP_TV)) {
        ULONG tv = 0;
        b->ChipJmpTbl.DetectTV(b, &tv);
        if (tv) {
            mon->flMonitor |= HAL_MON_PRESENT | HAL_MON_TV;
        }
    }
    return b->ulStatus;
}

ULONG HALTVByteReset(PHALBOARD b, PUCHAR out) {
    HAL_GUARD(b);
    b->aucTVState[2] = 0;
    *out = 0;
    return b->ulStatus;
}

ULONG HALGetEdidContent(PHALBOARD b, ULONG block, PUCHAR pEdid) {
    enter(b, "HALGetEdidContent");
    trace_ulong_in(b, &block);
    if (block > 1) {
        report(b, 0xA01030A2);
    } else {
        UCHAR buffer[128];
        b->pMonitorTbl->ReadBytes(b, 0, 0xA0, block * 128, buffer, sizeof buffer);
        if (!HALIsErrorHeld(b->ulStatus)) {
            if (sum(buffer, sizeof buffer) != 0) {
                report(b, 0xA01030D0);
            } else {
                memcpy(pEdid, buffer, sizeof buffer);
            }
        }
    }
    return leave(b, "HALGetEdidContent");
}

HALMODEINFO HALProbeMode640x480() {
    HALMODEINFO m{};
    m.ulDispWidth = m.ulDeskWidth = 640;
    m.ulDispHeight = m.ulDeskHeight = 480;
    m.ulBpp = 8;
    m.ulZoom = 1;
    m.ulRefreshRate = 60;
    m.ulHorizRate = 31;
    m.ulPixClock = 25175;
    m.ulHFPorch = 16;
    m.ulHSync = 96;
    m.ulHBPorch = 48;
    m.ulVFPorch = 10;
    m.ulVSync = 2;
    m.ulVBPorch = 33;
    return m;
}

ULONG HALSenseMonitorLoad(PHALBOARD b, PUCHAR pLoad) {
    HAL_GUARD(b);
    HALMODEINFO mode = HALProbeMode640x480();
    mode.flModeType = 0x1200000;  // the monitor route of the hardware set-up's mode
    mode.ulFBPitch = 640;
    mode.flModeType = 0x1200000;  // the first CRTC on the DAC, as the hardware set-up's mode
    b->ChipJmpTbl.SetMode(b, &mode);
    set_dac(b, 0x06, 0);
    set_dac(b, 0x3A, 0x80);
    wb(b, kDacIndex, 0);
    for (int i = 0; i < 256 * 3; ++i) {
        wb(b, kPaletteData, 0x5C);
    }
    wait_status(b, kStatusVsync, false, kRetraceBudgetUs);
    bool noLoad = (dac(b, 0x3A) & 7) == 7;
    if (noLoad) {
        b->MonitorInfo[0].flMonitor &= ~HAL_MON_PRESENT;
    } else {
        b->MonitorInfo[0].flMonitor |= HAL_MON_PRESENT;
    }
    *pLoad = noLoad ? 0 : 1;
    set_dac(b, 0x3A, 0);
    return b->ulStatus;
}

ULONG HALGetFlatPanelMonitorEDID(PHALBOARD b) {
    HAL_GUARD(b);
    static const char kName[] = "HSLFENGetFlatPanelMonitorEDID";
    hsl_enter(b, kName);
    UCHAR v = 0;
    b->pDacOutTbl->ExpanderRead(b, &v);
    ULONG shadow = v;
    memcpy(&b->ucI2CExpanderShadow, &shadow, sizeof shadow);
    for (UCHAR address : {0xA6, 0xA2, 0xA0}) {
        b->pMonitorTbl->ReadEdid(b, 1, b->ucFlatPanelDDCBus, address, 3, 1);
        if (b->MonitorInfo[1].flMonitor & HAL_MON_EDID_VALID) {
            break;
        }
    }
    return hsl_leave(b, kName);
}
