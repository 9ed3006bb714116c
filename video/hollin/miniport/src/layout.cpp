// The layout of the two CRTCs: which outputs are driven, the criteria each CRTC's modes must meet,
// the recipe that finds their timings, and the panel size.
#include <cstddef>
#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/settings.h"
#include "hollin/miniport/src/valuename.h"

namespace {

bool has_monitor_data(const HALMONITORINFO& m) { return m.flMonitor & HAL_MON_PRESENT; }

// Fills the limits of one CRTC from the monitor's data, narrowing each to 16 bits.
void criteria_from_monitor(const HALMONITORINFO& m, ZAN_CRITERIA& c) {
    c.usMaxWidth = static_cast<USHORT>(m.ulMaxWidth);
    c.usMaxHeight = static_cast<USHORT>(m.ulMaxHeight);
    c.usMinHorizKHz = static_cast<USHORT>(m.ulMinHorizRate);
    c.usMaxHorizKHz = static_cast<USHORT>(m.ulMaxHorizRate);
    c.usMinRefresh = static_cast<USHORT>(m.ulMinVertRate);
    c.usMaxRefresh = static_cast<USHORT>(m.ulMaxVertRate);
    c.usAspectMask = static_cast<USHORT>(m.flAspect);
}

// One step of a recipe; both bytes go to the same position in the layout's generator and filter
// arrays.
struct Step {
    UCHAR generator, filter;
};

// Generator 0xFF stands for 5 when "Default.Graphic." timings are stored, else 4.
constexpr UCHAR G5 = 0xFF;
// Indexed by layout case: 0 to 5 have their own row and higher cases share row 6. Only the first
// count steps are valid, and pruning becomes option bit 0x10.
const struct {
    Step steps[4];
    ULONG count;
    bool pruning;
} kCases[] = {
    {{{1, 0}, {3, 0x04}, {G5, 0x04}, {7, 0x04}}, 4, false},
    {{{1, 0}, {3, 0x04}, {G5, 0x14}, {7, 0x14}}, 4, true},
    {{{1, 0}, {3, 0}, {G5, 0}, {7, 0}}, 4, false},
    {{{3, 0}}, 1, false},
    {{{G5, 0}, {7, 0}}, 2, false},
    {{{3, 0x04}, {G5, 0x14}, {7, 0x14}}, 3, true},
    {{{6, 0}}, 1, true},
};

}  // namespace

// Builds a name for each known resolution, such as "Default.Graphic.1024.768" for 1024 by 768, and
// stops at the first value found. A value counts only if it is exactly 24 bytes long.
BOOLEAN ZanHasDefaultGraphicTimings(PZAN_DEVICE_EXTENSION pExt) {
    for (ULONG i = 0; i < ZanResolutionCount; ++i) {
        ZanValueName name;
        name.add("Default.Graphic.").num(ZanResolutionWidths[i]).add(".").num(ZanResolutionHeights[i]);
        UCHAR value[24];
        ULONG copied = 0;
        if (ZanGetRegistryValue(pExt, name.s, value, sizeof value, &copied) && copied == sizeof value) {
            return TRUE;
        }
    }
    return FALSE;
}

// The recipe of a layout case.
VOID ZanInitLayoutOutputs(PZAN_DEVICE_EXTENSION pExt, PZAN_LAYOUT_RECORD layout, ULONG kase) {
    // Outside dual view, case 0 becomes case 1 unless the layout is single and setting 100 is 0.
    // This reads usKind, so the caller must set the kind first.
    if (!pExt->ulDualViewActive && kase == 0 && !(layout->usKind == ZAN_LAYOUT_SINGLE && !pExt->aulSettings[100])) {
        kase = 1;
    }
    layout->usCase = static_cast<USHORT>(kase);
    const auto& c = kCases[kase < 6 ? kase : 6];
    memset(layout->aucGenerator, 0, sizeof layout->aucGenerator);
    memset(layout->aucFilter, 0, sizeof layout->aucFilter);
    memset(layout->aucCombiner, 0, sizeof layout->aucCombiner);
    // Uses the flag kept with the board rather than searching the registry on each layout.
    UCHAR g5 = ZanBoardWords(pExt->pBoard)->ucHasDefaultGraphic ? 5 : 4;
    for (ULONG i = 0; i < c.count; ++i) {
        layout->aucGenerator[i] = c.steps[i].generator == G5 ? g5 : c.steps[i].generator;
        layout->aucFilter[i] = c.steps[i].filter;
    }
    // Changes this one option bit and keeps the others; ZanBuildLayoutRecord hands it on to
    // ZanUpdatePruningMode.
    layout->ucOptions = static_cast<UCHAR>(c.pruning ? layout->ucOptions | 0x10 : layout->ucOptions & ~0x10);
    bool clone_on_second = (layout->usKind & ZAN_LAYOUT_CLONE) && pExt->aulSettings[48] && !ZanIsOutputPresent(pExt, 2);
    bool tv_z560 = ZanIsOutputPresent(pExt, 1) && ZanIsZ560(pExt);
    layout->ucOptions = static_cast<UCHAR>(clone_on_second || tv_z560 ? layout->ucOptions | 1 : layout->ucOptions & ~1);
}

// Works from a zeroed record: first the criteria of both CRTCs, then routing, then the kind of
// layout, and last the recipe that depends on the kind. Later tests may override the kind chosen
// earlier, so their order matters.
VOID ZanBuildLayoutRecord(PZAN_DEVICE_EXTENSION pExt, PZAN_LAYOUT_RECORD layout) {
    PHALBOARD b = pExt->pBoard;
    const ULONG* s = pExt->aulSettings;
    memset(layout, 0, sizeof *layout);
    ZAN_CRITERIA& c0 = layout->Criteria[0];
    USHORT limits[6] = {};
    // Stored limits replace the monitor's own only when they can be read and both width and height
    // are nonzero. The aspect mask still comes from the monitor.
    if (ZanGetMonitorRegistryValue(pExt, 0, "Monitor.Limits", limits, sizeof limits) && limits[0] && limits[1]) {
        c0.usMaxWidth = limits[0];
        c0.usMaxHeight = limits[1];
        c0.usMinHorizKHz = limits[2];
        c0.usMaxHorizKHz = limits[3];
        c0.usMinRefresh = limits[4];
        c0.usMaxRefresh = limits[5];
        c0.usAspectMask = static_cast<USHORT>(b->MonitorInfo[0].flAspect);
    } else {
        criteria_from_monitor(b->MonitorInfo[0], c0);
    }
    // Without a valid EDID the size limit is opened to 4096 by 4096, even over stored limits; the
    // rate limits stay.
    if (!(b->MonitorInfo[0].flMonitor & HAL_MON_EDID_VALID)) {
        c0.usMaxWidth = c0.usMaxHeight = 4096;
    }
    ZAN_CRITERIA& c1 = layout->Criteria[1];
    // If there is neither monitor data nor output 0 or 1, the second CRTC's limits stay zero,
    // apart from the aspect mask.
    if (has_monitor_data(b->MonitorInfo[1])) {
        criteria_from_monitor(b->MonitorInfo[1], c1);
    } else if (ZanIsOutputPresent(pExt, 1)) {
        c1.usMaxWidth = 1024;
        c1.usMaxHeight = 768;
        c1.usMinRefresh = 50;
        c1.usMaxRefresh = 60;
    } else if (ZanIsOutputPresent(pExt, 0)) {
        c1.usMaxWidth = static_cast<USHORT>(s[54]);
        c1.usMaxHeight = static_cast<USHORT>(s[55]);
        c1.usMinRefresh = 50;
        c1.usMaxRefresh = static_cast<USHORT>(s[105]);
    }
    c1.usAspectMask = static_cast<USHORT>(b->MonitorInfo[1].flAspect);
    layout->usRouting = pExt->ulDualViewActive ? 5 : 1;

    bool secondary = pExt->ulDualViewActive && !pExt->ulDualViewPrimary;
    USHORT base = secondary ? ZAN_LAYOUT_SECOND_VIEW : ZAN_LAYOUT_SINGLE;
    USHORT kind = base;
    if (s[46]) {
        // Spanning in X is tested first, so it wins when both direction bits are set.
        if (s[52] && (s[53] & 1)) {
            kind = ZAN_LAYOUT_SINGLE | ZAN_LAYOUT_SPAN_X;
        } else if (s[52] && (s[53] & 2)) {
            kind = ZAN_LAYOUT_SINGLE | ZAN_LAYOUT_SPAN_Y;
        } else if (s[47]) {
            kind = ZAN_LAYOUT_CLONE;
        }
    }
    bool unsplit = !(layout->usRouting & ZAN_ROUTE_SPLIT);
    if (s[101] && unsplit) {
        kind = ZAN_LAYOUT_CLONE;
    }
    if (kind == ZAN_LAYOUT_SINGLE && ZanIsOutputPresent(pExt, 2) && unsplit) {
        kind = ZAN_LAYOUT_CLONE;
    }
    ULONG out = b->flOutputCaps;
    // Falls back to the base kind when the board's output capabilities lack the bit that the
    // chosen kind needs.
    if ((kind > 15 && !(out & 0x10000)) || ((kind & (ZAN_LAYOUT_SPAN_X | ZAN_LAYOUT_SPAN_Y)) && !(out & 0x20000))) {
        kind = base;
    }
    if (!ZanIsOutputPresent(pExt, 0) && !ZanIsOutputPresent(pExt, 1) && !ZanIsOutputPresent(pExt, 2)) {
        kind = base;
    }
    layout->usKind = kind;
    // Must follow the assignment of usKind, and comes before the pruning call because it sets the
    // option bit read there.
    ZanInitLayoutOutputs(pExt, layout, 0);
    ZanUpdatePruningMode(pExt, (layout->ucOptions & 0x10) ? TRUE : FALSE);
    pExt->ucMonitorSecondLayout = ZanMonitorUsesSecondLayout(pExt, kind);
}

BOOLEAN ZanMonitorUsesSecondLayout(PZAN_DEVICE_EXTENSION pExt, ULONG kind) {
    return ZanIsOutputPresent(pExt, 1) && (kind & ZAN_LAYOUT_CLONE) && !ZanIsZ560(pExt) && pExt->aulSettings[62] == 0;
}

// Renews the criteria, for instance after a monitor change, while keeping a layout that was
// already chosen.
VOID ZanRefreshViewLayout(PZAN_DEVICE_EXTENSION pExt) {
    PZAN_MODE_STATE s = ZanModeState(pExt);
    ZAN_LAYOUT_RECORD fresh;
    ZanBuildLayoutRecord(pExt, &fresh);
    if (s->bLayoutChosen) {
        // Copies only the fields that stand before Criteria. A field added to the record is
        // therefore kept or renewed according to which side of Criteria it is placed on.
        memcpy(&fresh, &s->Layout, offsetof(ZAN_LAYOUT_RECORD, Criteria));
        // ZanBuildLayoutRecord has already applied pruning and the monitor layout for the kind it
        // worked out, so both are set again for the kept one.
        ZanUpdatePruningMode(pExt, (fresh.ucOptions & 0x10) ? TRUE : FALSE);
        pExt->ucMonitorSecondLayout = ZanMonitorUsesSecondLayout(pExt, fresh.usKind);
    }
    s->Layout = fresh;
    // The mode list was made for the old criteria, so it is marked as not built.
    s->bListBuilt = FALSE;
}

VOID ZanSelectOutputs(PZAN_DEVICE_EXTENSION pExt, const ULONG* settings) {
    PHALBOARD b = pExt->pBoard;
    ULONG single = settings[38], config = settings[37];
    // A value out of range in either setting resets both: single = 2 with config = 3 becomes
    // single = 1 with config = 0.
    if (single > 1 || config >= 4) {
        config = 0;
        single = 1;
    }
    if (ZanIsOutputPresent(pExt, 2)) {
        // Output 2 on a chip without two CRTCs, with setting 35 on, forces single and config to 0;
        // otherwise a plain single = 1, config = 0 is raised to config 1.
        if (!ZanIsChipInMask(pExt, ZAN_CHIPS_DUAL_CRTC) && settings[35]) {
            single = 0;
            config = 0;
        } else if (single == 1 && config == 0) {
            config = 1;
        }
    }
    // Comes before the test of ucSecondCrtcInUse below, which depends on it.
    if (ZanIsChipInMask(pExt, ZAN_CHIPS_DUAL_CRTC) && (b->flBoard & ZAN_BOARD_SECOND_CRTC)) {
        b->ucSecondCrtcInUse = 1;
        ZanBoardWords(b)->ucRequestTracking = 1;
    }
    b->ucSingleOutput = single == 0 && (config == 0 || config == 3);
    if (b->ucSecondCrtcInUse && single == 0 && (config == 1 || config == 2)) {
        b->Output[1].flOutput &= ~0x2u;
    }
    ZanComputePanelSize(pExt);
}

// Derives the size of output 1 from what is present, testing output 2 first, then 1, then 0. Where
// no branch sets a size, width and height stay 0.
VOID ZanComputePanelSize(PZAN_DEVICE_EXTENSION pExt) {
    PHALBOARD b = pExt->pBoard;
    ULONG& width = b->Output[1].ulWidth;
    ULONG& height = b->Output[1].ulHeight;
    const HALMONITORINFO& m = b->MonitorInfo[1];
    ULONG pairs[3][2] = {{m.ulPreferredWidth, m.ulPreferredHeight},
                         {m.ulMaxWidth, m.ulMaxHeight},
                         {m.ulMinWidth, m.ulMinHeight}};
    width = height = 0;
    if (ZanIsOutputPresent(pExt, 2)) {
        // The preferred size is taken only if both its width and height differ from the maximum:
        // 1400 by 1050 against 1600 by 1200 gives 1400 by 1050. Otherwise the minimum pair is used
        // when both its numbers are nonzero, else the maximum.
        ULONG pick = pairs[0][0] != pairs[1][0] && pairs[0][1] != pairs[1][1] ? 0 : pairs[2][0] && pairs[2][1] ? 2 : 1;
        width = pairs[pick][0];
        height = pairs[pick][1];
    } else if (ZanIsOutputPresent(pExt, 1)) {
        if (!ZanIsChipInMask(pExt, 0x7F)) {
            width = 640;
            height = 480;
        }
        // Tested after the chip mask, so on a Z560 these sizes replace the 640 by 480 set above.
        if (ZanIsZ560(pExt)) {
            width = 720;
            height = pExt->aulSettings[62] == 1 ? 480 : 576;
        }
    } else if (ZanIsOutputPresent(pExt, 0)) {
        width = pairs[0][0];
        height = pairs[0][1];
    }
}
