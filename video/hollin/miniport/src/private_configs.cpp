// What the view's layout can show, for the display driver's configuration dialog: the desktops a
// mode record expands to, and every desktop with the display size and refresh of each.
#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/request.h"
#include "hollin/miniport/src/settings.h"

namespace {

struct Configuration {
    ULONG ulDispWidth, ulDispHeight, ulDeskWidth, ulDeskHeight, ulBpp, ulRefresh;
};
static_assert(sizeof(Configuration) == 24);

// The display sizes a desktop too large for the monitor is shown on, largest last.
const USHORT kDisplays[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 1024}, {1600, 1200}, {1600, 1280}};

struct Listing {
    PUCHAR out;
    ULONG room;   // records the output holds
    ULONG count;  // records found
};

void add(Listing& l, const Configuration& c) {
    if (l.count < l.room) memcpy(l.out + l.count * sizeof c, &c, sizeof c);
    ++l.count;
}

HALMODEINFO mode(ULONG bpp, ULONG desk_width, ULONG desk_height, ULONG disp_width, ULONG disp_height) {
    HALMODEINFO m = {};
    m.ulBpp = bpp;
    m.ulDeskWidth = desk_width;
    m.ulDeskHeight = desk_height;
    m.ulDispWidth = disp_width;
    m.ulDispHeight = disp_height;
    return m;
}

void list_resolution(PZAN_DEVICE_EXTENSION x, Listing& l, ULONG bpp, ULONG width, ULONG height) {
    const ZAN_LAYOUT_RECORD* layout = &ZanModeState(x)->Layout;
    UCHAR rates[ZAN_ENTRY_RATES];
    HALMODEINFO m = mode(bpp, width, height, width, height);
    ULONG n = ZanLayoutRates(x, layout, &m, rates);
    if (n) {
        // The display pair is the desktop's even where a panel shows it at the panel's size.
        for (ULONG i = 0; i < n; ++i) add(l, {width, height, width, height, bpp, rates[i]});
        return;
    }
    for (ULONG d = sizeof kDisplays / sizeof kDisplays[0]; d-- > 0;) {
        ULONG w = kDisplays[d][0], h = kDisplays[d][1];
        if (w > width || h > height || (w == width && h == height)) continue;
        m = mode(bpp, width, height, w, h);
        n = ZanLayoutRates(x, layout, &m, rates);
        if (!n) continue;
        add(l, {w, h, width, height, bpp, rates[0]});
        return;
    }
}

VP_STATUS configurations(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < 4 || io.out_length < 4) return ERROR_INSUFFICIENT_BUFFER;
    if (ZanReadIn<ULONG>(io) == 1 && !x->pBoard->ucSecondCrtcInUse) return ERROR_INVALID_PARAMETER;
    ULONG source = x->aulSettings[5] > 0 ? 21 : 3;
    ZanSelectTimingSource(x, source, 0);
    ZanSelectTimingSource(x, source, 1);
    x->pBoard->ulStatus = 0;
    Listing l{static_cast<PUCHAR>(io.out), io.out_length / sizeof(Configuration), 0};
    for (ULONG d = 0; d < ZanPixelWidthCount; ++d) {
        for (ULONG i = 0; i < ZanResolutionCount; ++i) {
            list_resolution(x, l, ZanPixelWidths[d], ZanResolutionWidths[i], ZanResolutionHeights[i]);
        }
    }
    if (io.out_length < sizeof(Configuration)) {
        ULONG size = l.count * sizeof(Configuration);
        return ZanAnswer(io, &size, 4);
    }
    io.information = (l.count < l.room ? l.count : l.room) * sizeof(Configuration);
    return NO_ERROR;
}

constexpr ULONG kErrNotForConfiguration = 0x9001E000;

bool spanning_size(ULONG width, ULONG height) {
    for (const auto& d : kDisplays) {
        if (d[0] == width && d[1] == height) return true;
    }
    return false;
}

// Calls `add` with the record for each desktop the selector's bits expand it to that the view's
// layout shows: bit 2 every listed resolution at least as large as its display, bit 0 twice its
// width, bit 1 twice its height; selector 0 the record's own desktop.
template <typename Add>
void expand(PZAN_DEVICE_EXTENSION x, ULONG selector, const HALMODEINFO& record, Add add) {
    PHALBOARD b = x->pBoard;
    auto candidate = [&](ULONG width, ULONG height, bool listed_span) {
        if (width < 640 || height < 480 || (listed_span && !spanning_size(width, height))) {
            HALReportError(b, kErrNotForConfiguration);
            b->ulStatus = 0;
            return;
        }
        HALMODEINFO m = record;
        m.ulDeskWidth = width;
        m.ulDeskHeight = height;
        UCHAR rates[ZAN_ENTRY_RATES];
        if (ZanLayoutRates(x, &ZanModeState(x)->Layout, &m, rates)) add(m);
    };
    if (!selector) {
        candidate(record.ulDeskWidth, record.ulDeskHeight, false);
        return;
    }
    if (selector & 4) {
        for (ULONG i = 0; i < ZanResolutionCount; ++i) {
            ULONG w = ZanResolutionWidths[i], h = ZanResolutionHeights[i];
            if (w >= record.ulDispWidth && h >= record.ulDispHeight) candidate(w, h, true);
        }
    }
    ULONG widest = ZanBoardWords(b)->ulMaxWidth;
    auto clamp = [widest](ULONG w) { return widest && w > widest ? widest : w; };
    if (selector & 1) candidate(clamp(2 * record.ulDispWidth), record.ulDispHeight, false);
    if (selector & 2) candidate(clamp(record.ulDispWidth), 2 * record.ulDispHeight, false);
}

// The query block's records, when the block holds as many as it counts.
bool query_records(const ZAN_IO& io, ULONG& count) {
    if (io.in_length < ZAN_QUERY_HEAD + sizeof(HALMODEINFO)) return false;
    memcpy(&count, static_cast<const UCHAR*>(io.in) + 8, 4);
    return count <= (io.in_length - ZAN_QUERY_HEAD) / sizeof(HALMODEINFO);
}

VP_STATUS count_expansions(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    ULONG records;
    if (!query_records(io, records) || io.out_length < 8) return ERROR_INSUFFICIENT_BUFFER;
    ULONG selector = ZanReadIn<ULONG>(io), count = 0;
    for (ULONG i = 0; i < records; ++i) expand(x, selector, ZanQueryRecord(io, i), [&](const HALMODEINFO&) { ++count; });
    const ULONG answer[2] = {count, 128 * count + ZAN_QUERY_HEAD};
    return ZanAnswer(io, answer, sizeof answer);
}

// The expanded records after the block's head; records below 640 x 480 are dropped first. The
// input is read whole before the shared buffer is written.
VP_STATUS list_expansions(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    ULONG records;
    if (!query_records(io, records) || io.out_length < ZAN_QUERY_HEAD + sizeof(HALMODEINFO)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    ULONG head[3];
    memcpy(head, io.in, sizeof head);
    ULONG room = (io.out_length - ZAN_QUERY_HEAD) / sizeof(HALMODEINFO), count = 0;
    auto* taken = static_cast<PHALMODEINFO>(VideoPortAllocatePool(x, VpPagedPool, records * sizeof(HALMODEINFO), 0x6E615A48));
    if (records && !taken) return ERROR_NOT_ENOUGH_MEMORY;
    for (ULONG i = 0; i < records; ++i) taken[i] = ZanQueryRecord(io, i);
    auto* out = static_cast<PUCHAR>(io.out);
    bool fits = true;
    for (ULONG i = 0; i < records; ++i) {
        if (taken[i].ulDispWidth < 640 || taken[i].ulDispHeight < 480) continue;
        expand(x, head[0], taken[i], [&](const HALMODEINFO& m) {
            if (count < room) memcpy(out + ZAN_QUERY_HEAD + count * sizeof m, &m, sizeof m);
            else fits = false;
            ++count;
        });
    }
    if (taken) VideoPortFreePool(x, taken);
    if (!fits) return ERROR_INSUFFICIENT_BUFFER;
    head[2] = count;
    memcpy(out, head, sizeof head);
    io.information = ZAN_QUERY_HEAD + count * sizeof(HALMODEINFO);
    return NO_ERROR;
}

}  // namespace

VP_STATUS ZanConfigurationRequest(PZAN_DEVICE_EXTENSION x, ULONG function, ZAN_IO& io) {
    switch (function) {
        case 0x818: return count_expansions(x, io);
        case 0x819: return list_expansions(x, io);
        case 0x846: return configurations(x, io);
        default: return ERROR_INVALID_FUNCTION;
    }
}
