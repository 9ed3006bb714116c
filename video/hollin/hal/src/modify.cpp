// HALModifyVideoParameters: one step on a porch, a sync width, the refresh rate, a polarity or the
// interlace of a monitor mode, with the pixel clock recomputed and the chip layer validating.
#include "hollin/hal/src/internal.h"

using namespace hal;

namespace {

enum Field { Refresh, HFP, HSync, HBP, VFP, VSync, VBP };

ULONG& field(PHALMODEINFO m, Field f) {
    switch (f) {
        case Refresh: return m->ulRefreshRate;
        case HFP: return m->ulHFPorch;
        case HSync: return m->ulHSync;
        case HBP: return m->ulHBPorch;
        case VFP: return m->ulVFPorch;
        case VSync: return m->ulVSync;
        default: return m->ulVBPorch;
    }
}

const ULONG kRangeCode[] = {0x80502130, 0x80504130, 0x80505130, 0x80506130, 0x80507130, 0x80508130, 0x80509130};

void recompute(PHALBOARD b, PHALMODEINFO m, bool doubled) {
    ULONG ht = htotal(m);
    ULONG vt = (m->flSignalMode & HAL_SIGNAL_INTERLACED)
                   ? 2 * (m->ulDispHeight / 2 + m->ulVFPorch + m->ulVSync + m->ulVBPorch)
                   : vtotal(m);
    if (doubled) {
        vt += m->ulDispHeight;
    }
    m->ulPixClock = m->ulRefreshRate * vt * ht / 1000;
    m->ulHorizRate = ht ? m->ulPixClock * 1000 / ht / 1000 : 0;
    b->ulStatus = HALValidateVideoParameters(b, m);
}

// One step up or down; a step below zero reports its range code instead of validating.
ULONG step(PHALBOARD b, PHALMODEINFO m, Field f, bool up) {
    HAL_GUARD(b);
    UCHAR doubled = 0;
    b->pCrtcTbl->CheckDoubleScan(b, m, &doubled);
    ULONG& v = field(m, f);
    bool horizontal = f == HFP || f == HSync || f == HBP;
    ULONG base = horizontal ? (v & ~7u) : v;
    ULONG delta = horizontal ? 8 : 1;
    if (up) {
        v = base + delta;
    } else {
        if (base < delta || (f == Refresh && base == delta)) {
            return report(b, kRangeCode[f]);
        }
        v = base - delta;
    }
    recompute(b, m, doubled != 0);
    return b->ulStatus;
}

ULONG validate(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    b->ulStatus = HALValidateVideoParameters(b, m);
    return b->ulStatus;
}

void pair(PHALBOARD b, PHALMODEINFO m, Field f1, bool up1, Field f2, bool up2) {
    step(b, m, f1, up1);
    step(b, m, f2, up2);
    validate(b, m);
}

void interlace(PHALBOARD b, PHALMODEINFO m, ULONG value) {
    if ((m->flModeType & HAL_MODE_FLAG19) || m->ulDispWidth <= 640) {
        report(b, 0xA05020E0);
        return;
    }
    bool interlaced = m->flSignalMode & HAL_SIGNAL_INTERLACED;
    if (value && !interlaced) {
        m->ulRefreshRate /= 2;
        m->flSignalMode |= HAL_SIGNAL_INTERLACED;
    } else if (!value && interlaced) {
        m->ulRefreshRate *= 2;
        m->flSignalMode &= ~HAL_SIGNAL_INTERLACED;
    }
    recompute(b, m, false);
}

void monitor_command(PHALBOARD b, PHALMODEINFO m, ULONG command, ULONG value) {
    switch (command) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 9: case 10:
            report(b, 0xA05020E0);
            break;
        case 7:
            m->flSignalMode = value ? (m->flSignalMode | HAL_SIGNAL_HSYNC_POSITIVE) : (m->flSignalMode & ~HAL_SIGNAL_HSYNC_POSITIVE);
            validate(b, m);
            break;
        case 11:
            m->flSignalMode = value ? (m->flSignalMode | HAL_SIGNAL_VSYNC_POSITIVE) : (m->flSignalMode & ~HAL_SIGNAL_VSYNC_POSITIVE);
            validate(b, m);
            break;
        case 12: interlace(b, m, value); break;
        case 13: pair(b, m, HFP, false, HBP, true); break;
        case 14: pair(b, m, HFP, true, HBP, false); break;
        case 15: pair(b, m, VBP, false, VFP, true); break;
        case 16: pair(b, m, VBP, true, VFP, false); break;
        case 17: pair(b, m, HBP, false, HFP, false); break;
        case 18: pair(b, m, VBP, false, VFP, false); break;
        case 19: pair(b, m, HBP, true, HFP, true); break;
        case 20: pair(b, m, VBP, true, VFP, true); break;
        case 21: case 22: step(b, m, Refresh, true); break;
        case 23: step(b, m, Refresh, true); validate(b, m); break;
        case 24: step(b, m, HFP, true); break;
        case 25: step(b, m, HSync, true); break;
        case 26: step(b, m, HBP, true); break;
        case 27: step(b, m, VFP, true); break;
        case 28: step(b, m, VSync, true); break;
        case 29: step(b, m, VBP, true); break;
        case 30: case 31: step(b, m, Refresh, false); break;
        case 32: step(b, m, Refresh, false); validate(b, m); break;
        case 33: step(b, m, HFP, false); break;
        case 34: step(b, m, HSync, false); break;
        case 35: step(b, m, HBP, false); break;
        case 36: step(b, m, VFP, false); break;
        case 37: step(b, m, VSync, false); break;
        case 38: step(b, m, VBP, false); break;
        default: report(b, 0xA0502130); break;
    }
}

}  // namespace

ULONG HALModifyVideoParameters(PHALBOARD pBoard, PHALMODEINFO pMode, ULONG command, ULONG value) {
    enter(pBoard, "HALModifyVideoParameters");
    trace_mode_in(pBoard, pMode);
    trace_ulong_in(pBoard, &command);
    trace_ulong_in(pBoard, &value);
    if (pMode->flModeType & HAL_MODE_TV) {
        if (!(pBoard->flOutputCaps & HAL_OUTCAP_TV)) {
            report(pBoard, 0xA0502060);
        } else {
            pBoard->ChipJmpTbl.ModifyVideoParameters(pBoard, pMode, command, value);
        }
    } else {
        monitor_command(pBoard, pMode, command, value);
    }
    bool interlaced = pMode->flSignalMode & HAL_SIGNAL_INTERLACED;
    if (pMode->ulRefreshRate < (interlaced ? 20u : 40u)) {
        report(pBoard, 0xA0502111);
    }
    return leave(pBoard, "HALModifyVideoParameters");
}
