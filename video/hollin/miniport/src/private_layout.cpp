// Private requests on layouts: whether a proposed one offers a size and depth, making it the view's,
// the listed resolution nearest to the one wanted, and the modes a layout offers for a record
// (counted, numbered, the n-th, its timing summary, a validated or second-CRTC mode).
#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/request.h"
#include "hollin/miniport/src/settings.h"

namespace {

// The layout request: desktop and display sizes, depth, recipe case, then the head of a layout
// record (kind, recipe, options).
struct LayoutRequest {
    ULONG ulDeskWidth, ulDeskHeight, ulDispWidth, ulDispHeight, ulBpp, ulCase;
    UCHAR aucLayout[32];
};
static_assert(sizeof(LayoutRequest) == 56);
static_assert(offsetof(ZAN_LAYOUT_RECORD, Criteria) == sizeof(LayoutRequest::aucLayout));

// The view's layout with the request's head and the recipe of its case.
ZAN_LAYOUT_RECORD request_layout(PZAN_DEVICE_EXTENSION x, const LayoutRequest& r) {
    ZAN_LAYOUT_RECORD l = ZanModeState(x)->Layout;
    memcpy(&l, r.aucLayout, sizeof r.aucLayout);
    ZanInitLayoutOutputs(x, &l, r.ulCase);
    return l;
}

// The same as the layout checks take it, marked as checked.
ZAN_LAYOUT_RECORD working_layout(PZAN_DEVICE_EXTENSION x, const LayoutRequest& r) {
    ZAN_LAYOUT_RECORD l = request_layout(x, r);
    l.ucOptions |= 2;
    return l;
}

bool listed(ULONG bpp, ULONG width, ULONG height) {
    bool depth = false, size = false;
    for (ULONG d = 0; d < ZanPixelWidthCount; ++d) depth = depth || ZanPixelWidths[d] == bpp;
    for (ULONG i = 0; i < ZanResolutionCount; ++i) {
        size = size || (ZanResolutionWidths[i] == width && ZanResolutionHeights[i] == height);
    }
    return depth && size;
}

VP_STATUS check_layout(PZAN_DEVICE_EXTENSION x, ZAN_IO& io, ZAN_LAYOUT_RECORD& l) {
    if (io.in_length < sizeof(LayoutRequest)) return ERROR_INVALID_PARAMETER;
    auto r = ZanReadIn<LayoutRequest>(io);
    if (!listed(r.ulBpp, r.ulDeskWidth, r.ulDeskHeight)) return ERROR_INVALID_PARAMETER;
    l = working_layout(x, r);
    return ZanLayoutOffersMode(x, &l, r.ulBpp, r.ulDeskWidth, r.ulDeskHeight) ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

// The checked layout becomes the view's; when that hides the first monitor behind the TV or shows
// it again, the port is asked to enumerate the monitors anew.
VP_STATUS make_current(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    ZAN_LAYOUT_RECORD l;
    VP_STATUS status = check_layout(x, io, l);
    if (status != NO_ERROR) return status;
    PZAN_MODE_STATE s = ZanModeState(x);
    s->Layout = l;
    s->bLayoutChosen = TRUE;
    s->bListBuilt = FALSE;
    ZanUpdatePruningMode(x, (l.ucOptions & 0x10) ? TRUE : FALSE);
    UCHAR second = ZanMonitorUsesSecondLayout(x, l.usKind) ? 1 : 0;
    bool changed = second != x->ucMonitorSecondLayout;
    x->ucMonitorSecondLayout = second;
    if (changed && (x->pBoard->MonitorInfo[0].flMonitor & HAL_MON_EDID_VALID)) {
        x->ucEnumeratedOnce = 0;
        VideoPortEnumerateChildren(x, nullptr);
    }
    return NO_ERROR;
}

ULONGLONG distance(ULONG a, ULONG b) { return a > b ? a - b : b - a; }

VP_STATUS nearest_resolution(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < sizeof(LayoutRequest) || io.out_length < sizeof(LayoutRequest)) return ERROR_INVALID_PARAMETER;
    auto r = ZanReadIn<LayoutRequest>(io);
    ZAN_LAYOUT_RECORD l = working_layout(x, r);
    bool found = false;
    ULONGLONG best = 0;
    ULONG width = 0, height = 0, bpp = 0;
    for (ULONG d = 0; d < ZanPixelWidthCount; ++d) {
        for (ULONG i = 0; i < ZanResolutionCount; ++i) {
            ULONG w = ZanResolutionWidths[i], h = ZanResolutionHeights[i], b = ZanPixelWidths[d];
            ULONGLONG cost = distance(w, r.ulDispWidth) + distance(h, r.ulDispHeight) + 4096 * distance(b, r.ulBpp);
            if ((found && cost >= best) || !ZanLayoutOffersMode(x, &l, b, w, h)) continue;
            found = true;
            best = cost;
            width = w;
            height = h;
            bpp = b;
        }
    }
    if (!found) return ERROR_INVALID_PARAMETER;
    r.ulDeskWidth = r.ulDispWidth = width;
    r.ulDeskHeight = r.ulDispHeight = height;
    r.ulBpp = bpp;
    return ZanAnswer(io, &r, sizeof r);
}

HALMODEINFO request_mode(const LayoutRequest& r) {
    HALMODEINFO m = {};
    m.ulDeskWidth = r.ulDeskWidth;
    m.ulDeskHeight = r.ulDeskHeight;
    m.ulDispWidth = r.ulDispWidth;
    m.ulDispHeight = r.ulDispHeight;
    m.ulBpp = r.ulBpp;
    return m;
}

// Counts the offered modes of one interlace kind up to the wanted one.
struct Nth {
    ULONG wanted, seen;
    bool interlaced, found;
    HALMODEINFO mode;
};

BOOLEAN count_nth(PVOID context, const HALMODEINFO* m) {
    auto* n = static_cast<Nth*>(context);
    if (((m->flSignalMode & HAL_SIGNAL_INTERLACED) != 0) != n->interlaced) return TRUE;
    if (n->seen++ != n->wanted) return TRUE;
    n->found = true;
    n->mode = *m;
    return FALSE;
}

// The n-th mode the proposed layout offers, the progressive ones counted before the interlaced.
VP_STATUS nth_mode(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < sizeof(LayoutRequest) + 4 || io.out_length < sizeof(HALMODEINFO)) {
        return ERROR_INVALID_PARAMETER;
    }
    auto r = ZanReadIn<LayoutRequest>(io);
    ULONG wanted;
    memcpy(&wanted, static_cast<const UCHAR*>(io.in) + sizeof r, 4);
    ZAN_LAYOUT_RECORD l = request_layout(x, r);
    HALMODEINFO want = request_mode(r);
    Nth n{wanted, 0, false, false, {}};
    ZanGetLayoutModes(x, &l, &want, count_nth, &n);
    if (!n.found) {
        n.interlaced = true;
        ZanGetLayoutModes(x, &l, &want, count_nth, &n);
    }
    const HALMODEINFO& m = n.mode;
    if (!n.found || m.ulDeskWidth < m.ulDispWidth || m.ulDeskHeight < m.ulDispHeight) return ERROR_INVALID_PARAMETER;
    return ZanAnswer(io, &m, sizeof m);
}

constexpr ULONG kBitTvMode = 1u << 23, kBitChooseRefresh = 1u << 27;
constexpr VP_STATUS kNoSecondMode = 0x80000305;

// The view's layout with one output on the first CRTC, of the given kind.
ZAN_LAYOUT_RECORD one_output_layout(PZAN_DEVICE_EXTENSION x, USHORT kind) {
    ZAN_LAYOUT_RECORD l = ZanModeState(x)->Layout;
    l.usKind = kind;
    l.usRouting = 1;
    return l;
}

struct Pick {
    bool skip_640x480_72;
    bool found;
    HALMODEINFO mode;
};

// The highest refresh below 86 Hz.
BOOLEAN keep_highest(PVOID context, const HALMODEINFO* m) {
    auto* p = static_cast<Pick*>(context);
    bool skipped = p->skip_640x480_72 && m->ulDispWidth == 640 && m->ulDispHeight == 480 && m->ulRefreshRate == 72;
    if (m->ulRefreshRate < 86 && !skipped && (!p->found || m->ulRefreshRate > p->mode.ulRefreshRate)) {
        p->mode = *m;
        p->found = true;
    }
    return TRUE;
}

BOOLEAN keep_first(PVOID context, const HALMODEINFO* m) {
    auto* p = static_cast<Pick*>(context);
    p->mode = *m;
    p->found = true;
    return FALSE;
}

// A mode record through the layer's checks, a TV mode completed for the TV standard and a mode that
// leaves its refresh to the miniport given the best one the clone layout offers.
VP_STATUS validate_mode(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < sizeof(HALMODEINFO) || io.out_length < sizeof(HALMODEINFO)) return ERROR_INVALID_PARAMETER;
    PHALBOARD b = x->pBoard;
    auto m = ZanReadIn<HALMODEINFO>(io);
    ULONG status = HALValidateMode(b, &m);
    if (status == 0 && (m.flModeType & kBitTvMode)) status = HALGetTVOutputParameters(b, &m, x->aulSettings[62]);
    if (status == 0 && (m.flModeType & kBitChooseRefresh)) {
        ZAN_LAYOUT_RECORD l = one_output_layout(x, ZAN_LAYOUT_CLONE);
        Pick best{(b->flStraps & 0x100) != 0, false, {}};
        ZanGetLayoutModes(x, &l, &m, keep_highest, &best);
        if (!best.found) return ERROR_INVALID_PARAMETER;
        m = best.mode;
    }
    if (!HALIsErrorHeld(status)) status = HALValidateVideoParameters(b, &m);
    b->ulStatus = 0;
    if (HALIsErrorHeld(status)) return ERROR_INVALID_PARAMETER;
    return ZanAnswer(io, &m, sizeof m);
}

// The first mode a second view offers for the record, with the built-in timing of the record's
// refresh when the table has one.
VP_STATUS second_crtc_mode(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < sizeof(HALMODEINFO) || io.out_length < sizeof(HALMODEINFO)) return ERROR_INVALID_PARAMETER;
    PHALBOARD b = x->pBoard;
    auto want = ZanReadIn<HALMODEINFO>(io);
    ZAN_LAYOUT_RECORD l = one_output_layout(x, ZAN_LAYOUT_SECOND_VIEW);
    Pick first{false, false, {}};
    ZanGetLayoutModes(x, &l, &want, keep_first, &first);
    if (!first.found) return kNoSecondMode;
    HALMODEINFO m = first.mode;
    // The table is short; the bound only guards a layer that never runs out.
    for (ULONG i = 0; i < 256; ++i) {
        HALMODEINFO t = m;
        if (HALIsErrorHeld(HALGetVESAParameters(b, &t, i))) break;
        if (t.ulRefreshRate == want.ulRefreshRate) {
            m = t;
            break;
        }
    }
    b->ulStatus = 0;
    return ZanAnswer(io, &m, sizeof m);
}

constexpr ULONG kQueryMin = ZAN_QUERY_HEAD + sizeof(HALMODEINFO);

// The mode of the record's refresh, else the first one offered.
struct RefreshPick {
    ULONG refresh;
    bool found;
    HALMODEINFO mode;
};

BOOLEAN keep_refresh(PVOID context, const HALMODEINFO* m) {
    auto* p = static_cast<RefreshPick*>(context);
    bool same = m->ulRefreshRate == p->refresh;
    if (same || !p->found) p->mode = *m;
    p->found = true;
    return !same;
}

// The timings of the first record as the current layout gives them, in the form the custom-timing
// request takes: pixel clock, twelve 16-bit fields, four signal flags.
VP_STATUS timing_summary(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < kQueryMin || io.out_length < 32) return ERROR_INSUFFICIENT_BUFFER;
    PZAN_MODE_STATE s = ZanModeState(x);
    s->WorkLayout = s->Layout;
    HALMODEINFO want = ZanQueryRecord(io, 0);
    RefreshPick p{want.ulRefreshRate, false, {}};
    ZanGetLayoutModes(x, &s->WorkLayout, &want, keep_refresh, &p);
    if (!p.found) return ERROR_INVALID_PARAMETER;
    const HALMODEINFO& m = p.mode;
    UCHAR out[32] = {};
    memcpy(out, &m.ulPixClock, 4);
    const LONG fields[12] = {static_cast<LONG>(m.ulDispWidth), static_cast<LONG>(m.ulHFPorch),
                             static_cast<LONG>(m.ulHSync), static_cast<LONG>(m.ulHBPorch),
                             static_cast<LONG>(m.ulDispHeight), static_cast<LONG>(m.ulVFPorch),
                             static_cast<LONG>(m.ulVSync), static_cast<LONG>(m.ulVBPorch),
                             m.lLeftRight, m.lUpDown, m.lNarrowWide, m.lShortTall};
    for (ULONG i = 0; i < 12; ++i) {
        USHORT f = static_cast<USHORT>(fields[i]);
        memcpy(out + 4 + 2 * i, &f, 2);
    }
    out[28] = (m.flSignalMode >> 1) & 1;
    out[29] = m.flSignalMode & 1;
    out[30] = (m.flSignalMode >> 2) & 1;
    out[31] = (m.flSignalMode >> 3) & 1;
    return ZanAnswer(io, out, sizeof out);
}

// The modes of the first record in the working copy of the current layout, with the numbers the
// view's list gives them.
struct Numbering {
    PZAN_DEVICE_EXTENSION x;
    PUCHAR out;   // nullptr: count only
    ULONG room;   // numbers the output holds
    ULONG count;
};

BOOLEAN number_mode(PVOID context, const HALMODEINFO* m) {
    auto* n = static_cast<Numbering*>(context);
    if (n->out && n->count < n->room) {
        ULONG number = ZanModeNumber(n->x, m);
        memcpy(n->out + 4 * n->count, &number, 4);
    }
    ++n->count;
    return TRUE;
}

void number_modes(PZAN_DEVICE_EXTENSION x, const ZAN_IO& io, Numbering& n) {
    PZAN_MODE_STATE s = ZanModeState(x);
    s->WorkLayout = s->Layout;
    HALMODEINFO want = ZanQueryRecord(io, 0);
    ZanGetLayoutModes(x, &s->WorkLayout, &want, number_mode, &n);
}

VP_STATUS count_record_modes(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < kQueryMin || io.out_length < 8) return ERROR_INSUFFICIENT_BUFFER;
    Numbering n{x, nullptr, 0, 0};
    number_modes(x, io, n);
    const ULONG answer[2] = {n.count, 4 * n.count + 8};
    return ZanAnswer(io, answer, sizeof answer);
}

// {timing source word, count, numbers}: the word is the input's, or with -1 the one the board keeps
// for this view's CRTC.
VP_STATUS list_record_modes(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < kQueryMin || io.out_length < 12) return ERROR_INSUFFICIENT_BUFFER;
    ULONG word;
    memcpy(&word, static_cast<const UCHAR*>(io.in) + 4, 4);
    if (word == 0xFFFFFFFF) word = x->pBoard->Output[x->ulCrtcIndex & 1].ulTimingSource;
    if (!ZanModeState(x)->bListBuilt) ZanBuildViewModeList(x);
    // The numbers go behind the head only once the record is read.
    UCHAR numbers[4 * ZAN_ENTRY_RATES * 5];
    Numbering n{x, numbers, sizeof numbers / 4, 0};
    number_modes(x, io, n);
    if (n.count > n.room || io.out_length < 8 + 4 * n.count) return ERROR_INSUFFICIENT_BUFFER;
    auto* out = static_cast<PUCHAR>(io.out);
    memcpy(out, &word, 4);
    memcpy(out + 4, &n.count, 4);
    memcpy(out + 8, numbers, 4 * n.count);
    io.information = 8 + 4 * n.count;
    return NO_ERROR;
}

}  // namespace

VP_STATUS ZanLayoutRequest(PZAN_DEVICE_EXTENSION x, ULONG function, ZAN_IO& io) {
    switch (function) {
        case 0x81B: return timing_summary(x, io);
        case 0x81D: return count_record_modes(x, io);
        case 0x81E: return list_record_modes(x, io);
        case 0x850: {
            ZAN_LAYOUT_RECORD l;
            return check_layout(x, io, l);
        }
        case 0x851: return make_current(x, io);
        case 0x856: return nearest_resolution(x, io);
        case 0x852: return validate_mode(x, io);
        case 0x885: return nth_mode(x, io);
        case 0x88C: return second_crtc_mode(x, io);
        default: return ERROR_INVALID_FUNCTION;
    }
}
