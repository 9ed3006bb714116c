// The mode manager: CRTC records for a layout, the recipes that find their timings, the mode list
// the display driver sees and the mode-information records of its entries.
#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/settings.h"
#include "hollin/miniport/src/valuename.h"
#include "hollin/miniport/src/vga.h"

namespace {

// Turns a layout and a candidate size and depth into CRTC records, runs the layout's recipe to
// find their timings, and keeps the surviving refresh rates as a mode-list entry. An entry holds
// sizes and rates but no timings, so describing one rebuilds its records by the same path with the
// refresh pinned. The steps share the board's status word and output 1's flags: a held error has
// to be cleared before the next request, and the flags steer how a record is fitted to the panel.
// Mode numbers follow from the order of the list and the rates of its entries.
constexpr ULONG kErrLayout = 0x900291D0, kErrNoMode = 0x9002F0F0, kErrNoCrtc = 0x9004F130, kErrFitMemory = 0x9001B020;
constexpr ULONG kOff0 = 0x100000, kOff1 = 0x180000;
constexpr ULONG kBitCrtc1 = 1u << 19, kBitOff = 1u << 20, kBitClone = 1u << 22, kBitTv = 1u << 25,
                kBitTvZ560 = 1u << 26, kBitChoose = 1u << 27;
constexpr ULONG kGeneratorMax = 10, kResultMax = 16;

// Whole bytes: 15 and 16 bpp give 2, 24 gives 3, but 4 bpp gives 0, so code that divides by the
// result has to check it.
ULONG bytes_per_pixel(ULONG bpp) { return (bpp + 1) >> 3; }

// Display sizes of the two CRTCs; a desktop of 0 follows from the first display and the layout bit.
struct Request {
    ULONG bpp, width, height, width2, height2;
    ULONG desk_width = 0, desk_height = 0;
};

// Records from `count` on are uninitialised.
struct Timings {
    HALMODEINFO rec[kResultMax];
    ULONG count;
};

bool is_off(const HALMODEINFO& m) { return m.flModeType & kBitOff; }

PHALBOARD board(PZAN_DEVICE_EXTENSION x) { return x->pBoard; }

// Picks a mode-type word for each CRTC from the layout bit and the routing, then fills both
// records, the one of a CRTC that is off included. The board's status is returned as it stands, so
// the caller clears it first; otherwise an earlier error reads as a failure of this request.
ULONG ZanBuildCrtcRecords(PZAN_DEVICE_EXTENSION x, ULONG bit, const ZAN_LAYOUT_RECORD* layout, const Request& r,
                          HALMODEINFO rec[2]) {
    PHALBOARD b = board(x);
    ULONG routing = layout->usRouting, t0 = 0, t1 = 0;
    bool span = bit == ZAN_LAYOUT_SPAN_X || bit == ZAN_LAYOUT_SPAN_Y;
    bool own_rates = layout->ucOptions & 1;
    if (bit == ZAN_LAYOUT_SINGLE) {
        if (routing & 1) { t0 = 0x1200000; t1 = kOff1; }
        else if (routing & 2) { t0 = kOff0; t1 = 0x1280000; }
    } else if (bit == ZAN_LAYOUT_SECOND_VIEW) {
        if (routing & 1) { t0 = kOff0; t1 = 0x8480000; }
        else if (routing & 2) { t0 = 0x8400000; t1 = kOff1; }
    } else if (span || (bit == ZAN_LAYOUT_CLONE && own_rates)) {
        // Routing is compared whole here, not bit by bit as in the other cases: a further routing
        // bit leaves both words 0 and the layout is refused below.
        if (routing == 1) { t0 = 0x1200000; t1 = 0x8480000; }
        else if (routing == 2) { t0 = 0x8400000; t1 = 0x1280000; }
    } else if (bit == ZAN_LAYOUT_CLONE) {
        if (routing & 1) { t0 = 0x9600000; t1 = kOff1; }
        else if (routing & 2) { t0 = kOff0; t1 = 0x9680000; }
    }
    if (!t0 || !t1) {
        return HALReportError(b, kErrLayout);
    }
    ULONG types[2] = {t0, t1};
    bool panel = ZanIsOutputPresent(x, 2), tv = ZanIsOutputPresent(x, 1);
    // Without a panel or a TV the bit stays: to the layer it names the second analog connector.
    for (ULONG c = 0; c < 2; ++c) {
        // A panel wins over a TV when both are present. While ulDualViewActive is set, the first
        // CRTC keeps its choose bit whatever is connected.
        if (!(types[c] & kBitChoose) || (c == 0 && x->ulDualViewActive)) continue;
        if (panel) types[c] = (types[c] & ~kBitChoose) | 0x10000000;
        else if (tv) types[c] = (types[c] & ~kBitChoose) | (ZanIsZ560(x) ? 0x4800000 : 0x2000000);
    }
    bool active0 = !(types[0] & kBitOff), active1 = !(types[1] & kBitOff);
    // The type words of the span and second-view layouts carry the clone bit as well, so they too
    // need the same size on both displays. A single layout is not held to this test.
    bool clone = (types[0] | types[1]) & kBitClone;
    if (clone && (r.width != r.width2 || r.height != r.height2)) {
        return HALReportError(b, kErrLayout);
    }
    // With no desktop given, 1024x768 becomes a desktop of 2048x768 for a span in X and 1024x1536
    // for a span in Y.
    ULONG deskw = r.desk_width ? r.desk_width : bit == ZAN_LAYOUT_SPAN_X ? r.width * 2 : r.width;
    ULONG deskh = r.desk_height ? r.desk_height : bit == ZAN_LAYOUT_SPAN_Y ? r.height * 2 : r.height;
    if (!ZanIsZ560(x) && !active0 && active1 && (r.width2 < deskw || r.height2 < deskh) && bit != ZAN_LAYOUT_SECOND_VIEW) {
        return HALReportError(b, kErrLayout);
    }
    // The widest span desktop on this chip is 2048: two displays of 1024 pass, two of 1152 make
    // 2304 and are refused.
    if (ZanIsZ560(x) && bit == ZAN_LAYOUT_SPAN_X && deskw >= 2049) {
        return HALReportError(b, kErrLayout);
    }
    if (active0 && active1 && !tv) b->flStraps |= 0x800;
    else b->flStraps &= ~0x800u;
    ULONG bpp_bytes = bytes_per_pixel(r.bpp);
    for (ULONG c = 0; c < 2; ++c) {
        HALMODEINFO& m = rec[c];
        memset(&m, 0, sizeof m);
        m.ulBpp = r.bpp;
        m.ulDeskWidth = deskw;
        m.ulDeskHeight = deskh;
        m.ulZoom = 1;
        m.flModeType = types[c];
        bool second_pair = (types[c] & kBitClone) || (span && c == 1);
        m.ulDispWidth = second_pair ? r.width2 : r.width;
        m.ulDispHeight = second_pair ? r.height2 : r.height;
        if ((b->flFeatures & 0x180) && m.ulDispWidth <= 1280) {
            // The pitch counts pixels and goes to the multiple of 64 above the width, even from an
            // exact multiple: 800 gives 832 and 1024 gives 1088.
            m.ulFBPitch = ((m.ulDispWidth > deskw ? m.ulDispWidth : deskw) + 64) & ~63u;
        }
        if (ZanIsZ560(x)) {
            if (m.ulDispWidth < 736) m.ulFBPitch = 736;
            // This comes after the display-width rule because it has to win: a span of two 640
            // displays first gets 736, then 1376 since its desktop of 1280 is narrower than that.
            if (bit == ZAN_LAYOUT_SPAN_X && deskw < 1376) m.ulFBPitch = 1376;
        }
        ULONG origin = ZanModeState(x)->ulOffscreen;
        if (layout->usRouting & ZAN_ROUTE_SPLIT) {
            // With split memory CRTC 0 starts at 0 and CRTC 1 at the middle; the offscreen origin
            // is not used.
            origin = x->ulVideoMemorySize / 2 * c;
        }
        // The origin is in bytes but the record counts pixels. The middle of 32 MB at 32 bpp is
        // 16777216 / 4 = 4194304. The test guards the division for depths under one byte.
        m.ulDisplayOrg = bpp_bytes ? origin / bpp_bytes : 0;
        if (span && c == 1) {
            // The second display shows the part of the desktop right after the first: with two
            // 1024x768 displays it starts at x = 1024 in a span in X, or at y = 768 in a span in
            // Y.
            m.ulDisplayStartX = bit == ZAN_LAYOUT_SPAN_X ? r.width : 0;
            m.ulDisplayStartY = bit == ZAN_LAYOUT_SPAN_Y ? r.height : 0;
        }
        // -1 marks a position adjustment as unset; a stored per-mode timing may replace it later.
        m.lLeftRight = m.lUpDown = m.lNarrowWide = m.lShortTall = -1;
    }
    return b->ulStatus;
}

// Memory for the larger of display and desktop height at the record's pitch, plus the cursor and
// scratch area, within this view's share of video memory.
bool memory_fits(PZAN_DEVICE_EXTENSION x, const HALMODEINFO& m) {
    ULONG height = m.ulDispHeight > m.ulDeskHeight ? m.ulDispHeight : m.ulDeskHeight;
    // The product is formed in 64 bits so that a large mode cannot wrap and seem to fit. For 32
    // bpp, 768 lines and a pitch of 1088 it is 4 * 768 * 1088 + 22528 = 3364864 bytes.
    unsigned long long need = 1ull * bytes_per_pixel(m.ulBpp) * height * m.ulFBPitch + 22528;
    ULONG memory = x->ulVideoMemorySize;
    // The split is read from the layout stored in the view's mode state, not from a candidate
    // layout that is being tried.
    if (ZanModeState(x)->Layout.usRouting & ZAN_ROUTE_SPLIT) memory /= 2;
    return need <= memory;
}

}  // namespace

// The layer's check comes first and its error wins. The memory test reports the caller's code,
// which tells a failed fit to the panel from a failed mode preparation.
ULONG ZanCheckModeMemory(PZAN_DEVICE_EXTENSION x, PHALMODEINFO m, ULONG error) {
    PHALBOARD b = board(x);
    if (HALIsErrorHeld(HALValidateMode(b, m))) return b->ulStatus;
    if (!memory_fits(x, *m)) return HALReportError(b, error);
    return b->ulStatus;
}

namespace {

// Works on a copy that is written back after the memory check passes, so a refused fit leaves the
// record as it was and the error in the board.
ULONG ZanFitModeToPanel(PZAN_DEVICE_EXTENSION x, PHALMODEINFO m) {
    PHALBOARD b = board(x);
    HALMODEINFO t = *m;
    ULONG flags = b->Output[1].flOutput, ow = b->Output[1].ulWidth, oh = b->Output[1].ulHeight;
    if (flags & 0x2) {
        // On a 1280x1024 panel, 1024x768 and 1280x960 are fitted. 1280x1024 needs no fitting, and
        // 1024x1200 is too tall for it.
        bool not_larger = (t.ulDispWidth < ow || (t.ulDispWidth == ow && t.ulDispHeight < oh)) && t.ulDispHeight <= oh;
        if (not_larger) {
            // The size asked for becomes the desktop before the display takes the panel's size;
            // the other way round it would be lost.
            t.ulDeskWidth = t.ulDispWidth;
            t.ulDeskHeight = t.ulDispHeight;
            t.ulDispWidth = ow;
            t.ulDispHeight = oh;
        }
    }
    // With flag 0x8 a clone takes output 1's size whether it is smaller or larger, and its desktop
    // stays as it is.
    if ((t.flModeType & kBitClone) && (flags & 0x8)) {
        t.ulDispWidth = ow;
        t.ulDispHeight = oh;
    }
    if (!HALIsErrorHeld(ZanCheckModeMemory(x, &t, kErrFitMemory))) *m = t;
    return b->ulStatus;
}

// ---- recipes

void add_unique(Timings& out, const HALMODEINFO& m, ULONG limit) {
    // The first timing found for a refresh stays, so earlier recipe steps take precedence over
    // later ones. When the list is full, further rates are dropped.
    for (ULONG i = 0; i < out.count; ++i) {
        if (out.rec[i].ulRefreshRate == m.ulRefreshRate) return;
    }
    if (out.count < limit) out.rec[out.count++] = m;
}

// "Default.Graphic.W.H" and the per-mode timings hold 16-bit fields in the mode record's order from
// the refresh on: refresh, pixel clock in 10 kHz, the eight porch, sync and overscan fields, the
// signal flags.
void timing_from_words(const USHORT* w, HALMODEINFO& m) {
    m.ulRefreshRate = w[0];
    m.ulPixClock = w[1] * 10u;
    // Walks eight neighbouring fields from ulHFPorch on, so their order in HALMODEINFO is part of
    // the registry format. ZanWriteModeTiming copies the same run.
    PULONG f = &m.ulHFPorch;
    for (ULONG i = 0; i < 8; ++i) f[i] = w[2 + i];
    m.flSignalMode = w[10];
    // The display width is not in the words, so the caller copies the mode into `m` first. A clock
    // of 65000 kHz over a total of 1344 pixels gives 48 kHz.
    ULONG htotal = m.ulDispWidth + m.ulHFPorch + m.ulHSync + m.ulHBPorch;
    m.ulHorizRate = htotal ? m.ulPixClock / htotal : 0;
}

// The per-mode timing of a size and depth: the marker, the fields timing_from_words reads, then
// the four position adjustments. The short form stops after the first two adjustments.
constexpr ULONG kStoredWords = 22, kShortForm = 28, kLongForm = 44, kAdjustWord = 12;

// Yields names such as "Graphic.1024.768.32", or "NTSC.720.480.16" for a TV record. Reading and
// writing both take the name from here, so a change in it orphans the values already stored.
ZanValueName stored_timing_name(PZAN_DEVICE_EXTENSION x, const HALMODEINFO& m) {
    ZanValueName key;
    key.add((m.flModeType & kBitTv) ? (x->aulSettings[62] == 1 ? "NTSC." : "PAL.") : "Graphic.");
    key.num(m.ulDispWidth).add(".").num(m.ulDispHeight).add(".").num(m.ulBpp);
    return key;
}

ULONG stored_timing_output(const HALMODEINFO& m) { return (m.flModeType & kBitClone) ? 1 : 0; }

// Generator 1: the per-mode registry timing of this size and depth. Returns the marker (0 disabled,
// 1 only this, 2 with others) or -1 when none is stored.
LONG stored_mode_timing(PZAN_DEVICE_EXTENSION x, const HALMODEINFO& m, HALMODEINFO& out) {
    USHORT w[kStoredWords] = {};
    // Adjustments a short value does not carry stay unset (-1) for the layer.
    for (ULONG i = 0; i < 4; ++i) w[kAdjustWord + i] = 0xFFFF;
    // With nothing stored `out` is left untouched. After a short value the words it did not carry
    // keep the defaults set above.
    if (!ZanGetMonitorRegistryValue(x, stored_timing_output(m), stored_timing_name(x, m).s, w, sizeof w)) return -1;
    out = m;
    timing_from_words(w + 1, out);
    PLONG adjust = &out.lLeftRight;
    // The cast to SHORT brings the sign back: 0xFFFF becomes -1, which is unset.
    for (ULONG i = 0; i < 4; ++i) adjust[i] = static_cast<SHORT>(w[kAdjustWord + i]);
    return w[0];
}

// Fills `out` with one generator's timings for the record's size. Failing layer calls are the
// normal end of a table, so the status is cleared at the end and no error reaches the caller; an
// unknown generator simply gives no timings. `flags` gets 0x20 when the mode is disabled and 0x40
// when the stored timing is to stand alone.
void generate(PZAN_DEVICE_EXTENSION x, ULONG generator, const HALMODEINFO& m, Timings& out, UCHAR& flags) {
    PHALBOARD b = board(x);
    out.count = 0;
    bool tv = m.flModeType & kBitTv;
    HALMODEINFO t;
    switch (generator) {
        case 1: {
            if (!x->aulSettings[100]) break;
            LONG marker = stored_mode_timing(x, m, t);
            if (marker == 0) flags |= 0x20;
            if (marker == 1) flags |= 0x40;
            // Marker 0 disables the mode and -1 means nothing is stored; neither adds a timing.
            if (marker > 0) out.rec[out.count++] = t;
            break;
        }
        case 3:
            for (ULONG i = 0; !tv && out.count < kGeneratorMax; ++i) {
                t = m;
                if (HALIsErrorHeld(HALGetDDCParameters(b, &t, i))) break;
                out.rec[out.count++] = t;
            }
            break;
        case 4:
        case 6:
            for (ULONG i = 0; !tv && out.count < kGeneratorMax; ++i) {
                t = m;
                if (HALIsErrorHeld(HALGetVESAParameters(b, &t, i))) break;
                // Generator 4 leaves out two table entries, 1024x768 at 43 Hz and 800x600 at 56
                // Hz.
                bool skipped = (t.ulDispWidth == 1024 && t.ulDispHeight == 768 && t.ulRefreshRate == 43) ||
                               (t.ulDispWidth == 800 && t.ulDispHeight == 600 && t.ulRefreshRate == 56);
                // Generator 6 takes the table's first 60 Hz timing and stops there.
                if (generator == 6) {
                    if (t.ulRefreshRate == 60) {
                        out.rec[out.count++] = t;
                        break;
                    }
                } else if (!skipped) {
                    out.rec[out.count++] = t;
                }
            }
            break;
        case 5:
            for (ULONG i = 0; !tv && out.count < kGeneratorMax; ++i) {
                ZanValueName key;
                key.add("Default.Graphic.").num(m.ulDispWidth).add(".").num(m.ulDispHeight);
                USHORT w[12 * kGeneratorMax];
                ULONG copied = 0;
                // A record is 12 words, or 24 bytes, and a partial one at the end is ignored: a
                // value of 50 bytes gives two timings.
                if (!ZanGetRegistryValue(x, key.s, w, sizeof w, &copied) || (i + 1) * 24 > copied) break;
                t = m;
                timing_from_words(w + 12 * i, t);
                out.rec[out.count++] = t;
            }
            break;
        case 7:
            if (tv) {
                HALMODEINFO n = m, p = m;
                // Both TV standards have to be available for the size, though just the configured
                // one is added.
                if (HALIsErrorHeld(HALGetTVOutputParameters(b, &n, 1)) || HALIsErrorHeld(HALGetTVOutputParameters(b, &p, 0))) {
                    break;
                }
                out.rec[out.count++] = x->aulSettings[62] == 1 ? n : p;
            } else if (ZanIsZ560(x) && (m.flModeType & kBitTvZ560)) {
                t = m;
                if (!HALIsErrorHeld(HALGetTVOutputParameters(b, &t, x->aulSettings[62]))) out.rec[out.count++] = t;
            }
            break;
        default:
            break;
    }
    // Without this, the error that ended a loop would count against the next check on the board.
    b->ulStatus = 0;
}

void keep_if(Timings& t, bool (*keep)(PZAN_DEVICE_EXTENSION, const ZAN_CRITERIA&, const HALMODEINFO&, const HALMODEINFO*),
             PZAN_DEVICE_EXTENSION x, const ZAN_CRITERIA& c, const HALMODEINFO* other) {
    ULONG n = 0;
    for (ULONG i = 0; i < t.count; ++i) {
        // Packs in place and keeps the order; n does not pass i, so no record is overwritten
        // before it is read.
        if (keep(x, c, t.rec[i], other)) t.rec[n++] = t.rec[i];
    }
    t.count = n;
}

}  // namespace

// The class is a bit to test against a mask, so the 0 for an empty size matches no mask. 1024x768
// has ratio 75 and gives 1, 1920x1080 has 56 and gives 2, 1280x800 has 62 and gives 4. Sizes below
// 640x480 count as class 1 whatever their shape.
ULONG ZanAspectClass(ULONG w, ULONG h) {
    if (!w || !h) return 0;
    if (w < 640 || (w == 640 && h < 480)) return 1;
    ULONG r = h * 100 / w;
    return r >= 72 ? 1 : r < 60 ? 2 : 4;
}

BOOLEAN ZanModeFitsMonitorLimits(PZAN_DEVICE_EXTENSION pExt, const ZAN_CRITERIA* c, const HALMODEINFO* m) {
    PHALBOARD b = board(pExt);
    // The factor is the total number of lines as a percentage of the visible ones: 5 or 8 percent
    // is allowed for vertical blanking.
    ULONG factor = (m->ulDispWidth > 800 || m->ulDispHeight > 600) ? 108 : 105;
    UCHAR doubled = 0;
    b->pCrtcTbl->CheckDoubleScan(b, m, &doubled);
    b->ulStatus = 0;
    ULONG max_hz = c->usMaxRefresh;
    if (doubled == 1) {
        // A double-scanned mode sends each line twice, so the monitor sees about twice the lines.
        // A maximum refresh below 85 is dropped for it, which leaves the horizontal limit to
        // decide.
        factor += 100;
        if (max_hz < 85) max_hz = 0;
    }
    ULONG h = m->ulDispHeight ? m->ulDispHeight : 1;
    // Turns the horizontal limits into refresh limits. At 768 lines and factor 108, 70 kHz allows
    // 7000000 / 82944 = 84 Hz at most, and 30 kHz asks for at least 36 Hz.
    ULONG hi = c->usMaxHorizKHz * 100000u / (h * factor), lo = c->usMinHorizKHz * 100000u / (h * factor);
    // A zero limit means no limit here, for horizontal rate, refresh and size alike; the size test
    // needs both maxima to be set.
    ULONG top = c->usMaxHorizKHz ? hi : 0xFFFFFFFF;
    if (max_hz && max_hz < top) top = max_hz;
    ULONG bottom = lo;
    if (c->usMinRefresh && c->usMinRefresh > bottom) bottom = c->usMinRefresh;
    if (m->ulRefreshRate > top || m->ulRefreshRate < bottom) return FALSE;
    if (c->usMaxWidth && c->usMaxHeight && (m->ulDispWidth > c->usMaxWidth || m->ulDispHeight > c->usMaxHeight)) {
        return FALSE;
    }
    return TRUE;
}

// Runs the layout's recipe for one CRTC record; the timings found, sorted by refresh.
static void ZanRunModeRecipe(PZAN_DEVICE_EXTENSION x, const ZAN_LAYOUT_RECORD* layout,
                             const ZAN_CRITERIA& c, const HALMODEINFO& rec, const HALMODEINFO* other, Timings& result) {
    PHALBOARD b = board(x);
    result.count = 0;
    for (ULONG step = 0; step < ZAN_RECIPE_STEPS; ++step) {
        ULONG gen = layout->aucGenerator[step];
        if (!gen) continue;
        UCHAR f = layout->aucFilter[step];
        // Filter 0x01 takes the limits literally: a maximum of 0 refuses the size here, whereas
        // ZanModeFitsMonitorLimits takes it as no limit.
        if ((f & 0x01) && (rec.ulDispWidth > c.usMaxWidth || rec.ulDispHeight > c.usMaxHeight ||
                           rec.ulDispWidth < c.usMinWidth || rec.ulDispHeight < c.usMinHeight)) {
            continue;
        }
        if (f & 0x04) {
            // A clone on a Z560 with output 1's flag 0x8 passes whatever its shape, since
            // ZanFitModeToPanel has given it that output's size.
            bool any = ZanIsZ560(x) && (b->Output[1].flOutput & 0x8) && (rec.flModeType & kBitClone);
            if (!any && !(ZanAspectClass(rec.ulDispWidth, rec.ulDispHeight) & c.usAspectMask)) continue;
        }
        Timings t;
        UCHAR stop = 0;
        generate(x, gen, rec, t, stop);
        // A disabled mode also loses the rates that earlier steps found.
        if (stop & 0x20) {
            result.count = 0;
            return;
        }
        // Filter 0x08 keeps the first timing of exactly the wanted refresh. rebuild_in turns it on
        // for each step to get back one known rate.
        if (f & 0x08) {
            ULONG n = 0;
            for (ULONG i = 0; i < t.count && !n; ++i) {
                if (t.rec[i].ulRefreshRate == c.usExactRefresh) t.rec[n++] = t.rec[i];
            }
            t.count = n;
        }
        if (f & 0x02) {
            keep_if(t, [](PZAN_DEVICE_EXTENSION, const ZAN_CRITERIA& k, const HALMODEINFO& m, const HALMODEINFO*) {
                return m.ulRefreshRate >= k.usMinRefresh && (!k.usMaxRefresh || m.ulRefreshRate <= k.usMaxRefresh);
            }, x, c, other);
        }
        if (f & 0x10) {
            keep_if(t, [](PZAN_DEVICE_EXTENSION e, const ZAN_CRITERIA& k, const HALMODEINFO& m, const HALMODEINFO*) {
                return ZanModeFitsMonitorLimits(e, &k, &m) != FALSE;
            }, x, c, other);
        }
        // Tests the timing together with the other CRTC's record; `other` is null when that CRTC
        // is off. Copies are passed, so the check cannot change the timing that is kept.
        if ((f & 0x80) && other) {
            keep_if(t, [](PZAN_DEVICE_EXTENSION e, const ZAN_CRITERIA&, const HALMODEINFO& m, const HALMODEINFO* o) {
                HALMODEINFO a = *o, s = m;
                bool pass = !HALIsErrorHeld(HALValidateDualCRTCConfig(e->pBoard, &a, &s));
                e->pBoard->ulStatus = 0;
                return pass;
            }, x, c, other);
        }
        if (!t.count) continue;
        bool exempt = ((rec.flModeType & kBitClone) && (b->Output[1].flOutput & 0x8)) || (layout->usKind & ZAN_LAYOUT_CLONE);
        // A display larger than its desktop is accepted for clones alone, where fitting to the
        // panel brings it about.
        if (!exempt && (rec.ulDeskWidth < rec.ulDispWidth || rec.ulDeskHeight < rec.ulDispHeight)) continue;
        keep_if(t, [](PZAN_DEVICE_EXTENSION e, const ZAN_CRITERIA&, const HALMODEINFO& m, const HALMODEINFO*) {
            HALMODEINFO v = m;
            ULONG s = HALValidateVideoParameters(e->pBoard, &v);
            // An interlaced timing on the second CRTC is a warning only.
            bool pass = !HALIsErrorHeld(s) || ((m.flModeType & kBitCrtc1) && (m.flSignalMode & HAL_SIGNAL_INTERLACED));
            e->pBoard->ulStatus = 0;
            return pass;
        }, x, c, other);
        // Every recipe combines by adding the rates not yet found.
        for (ULONG i = 0; i < t.count; ++i) {
            add_unique(result, t.rec[i], kResultMax);
        }
        // A stored timing marked to stand alone ends the recipe if it passed the filters; if it
        // was refused, the later steps still run. Rates from earlier steps stay.
        if ((stop & 0x40) && t.count) break;
    }
    // Insertion sort by rising refresh. rebuild_rate relies on this order when it takes the last
    // rate as the highest.
    for (ULONG i = 1; i < result.count; ++i) {
        for (ULONG j = i; j > 0 && result.rec[j - 1].ulRefreshRate > result.rec[j].ulRefreshRate; --j) {
            HALMODEINFO s = result.rec[j];
            result.rec[j] = result.rec[j - 1];
            result.rec[j - 1] = s;
        }
    }
}

namespace {

// Expands one request into at most one entry: each active CRTC fitted and given its rates.
bool ZanExpandRequest(PZAN_DEVICE_EXTENSION x, ULONG bit, const ZAN_LAYOUT_RECORD* layout, const Request& r,
                      ZAN_MODE_ENTRY& e) {
    PHALBOARD b = board(x);
    // A copy, since the second pass drops an option that the caller's layout has to keep.
    ZAN_LAYOUT_RECORD l = *layout;
    // The first pass uses the layout as given. The second is reached when a clone with its own
    // rates on the second CRTC came out empty.
    for (int pass = 0; pass < 2; ++pass) {
        HALMODEINFO rec[2], asked[2];
        b->ulStatus = 0;
        if (HALIsErrorHeld(ZanBuildCrtcRecords(x, bit, &l, r, rec))) {
            b->ulStatus = 0;
            return false;
        }
        // The entry keeps the sizes asked for: setting it fits them again the same way.
        asked[0] = rec[0];
        asked[1] = rec[1];
        memset(&e, 0, sizeof e);
        bool empty = false;
        for (ULONG c = 0; c < 2 && !empty; ++c) {
            if (is_off(rec[c])) continue;
            if (HALIsErrorHeld(ZanFitModeToPanel(x, &rec[c]))) {
                b->ulStatus = 0;
                return false;
            }
            Timings t;
            // At this point the other CRTC's record has sizes but no timing.
            ZanRunModeRecipe(x, &l, l.Criteria[c], rec[c], is_off(rec[1 - c]) ? nullptr : &rec[1 - c], t);
            for (ULONG i = 0; i < t.count && e.Crtc[c].ucCount < ZAN_ENTRY_RATES; ++i) {
                e.Crtc[c].aucRate[e.Crtc[c].ucCount++] = static_cast<UCHAR>(t.rec[i].ulRefreshRate);
            }
            // One active CRTC without rates is enough to refuse the whole entry.
            empty = e.Crtc[c].ucCount == 0;
        }
        if (!empty) {
            e.flFlags = r.bpp == 8 ? 0x4 : 0;
            e.ucLayoutBit = static_cast<UCHAR>(bit & 0x3F);
            e.usBpp = static_cast<USHORT>(r.bpp);
            // The desktop comes from before the fit. With a 1280x1024 panel, a clone of 1024x768
            // is listed as 1024x768 and not by the panel's size.
            e.usDeskWidth = e.usDeskWidth2 = static_cast<USHORT>(asked[0].ulDeskWidth);
            e.usDeskHeight = e.usDeskHeight2 = static_cast<USHORT>(asked[0].ulDeskHeight);
            if ((b->Output[1].flOutput & 0x2) && (rec[0].ulDeskWidth < rec[0].ulDispWidth || rec[0].ulDeskHeight < rec[0].ulDispHeight)) {
                e.ucFlags5 |= 0x20;
            }
            for (ULONG c = 0; c < 2; ++c) {
                e.usDisp[c][0] = static_cast<USHORT>(asked[c].ulDispWidth);
                e.usDisp[c][1] = static_cast<USHORT>(asked[c].ulDispHeight);
            }
            return true;
        }
        // A clone on the second CRTC that finds no rates there shares the first CRTC's instead.
        if (!((l.usKind & ZAN_LAYOUT_CLONE) && (l.ucOptions & 1))) return false;
        // Without the option ZanBuildCrtcRecords turns the second CRTC of a clone off when routing
        // bit 0 is set, or the first when only bit 1 is.
        l.ucOptions &= ~1;
    }
    return false;
}

}  // namespace

// Output 1's flags while a layout bit's requests are expanded.
static void output_flags_for_bit(PZAN_DEVICE_EXTENSION x, ULONG bit) {
    // Sets flags in the shared board that ZanFitModeToPanel and the recipe filters read, so this
    // has to run before a request is expanded. ZanLayoutOffersMode, ZanLayoutRates and
    // ZanGetLayoutModes save and restore them; after ZanBuildModeList they stay as the last kind
    // bit set them.
    PHALBOARD b = board(x);
    if (bit & ZAN_LAYOUT_CLONE) b->Output[1].flOutput |= 0x2;
    else b->Output[1].flOutput &= ~0x2u;
    if ((bit & (ZAN_LAYOUT_SPAN_X | ZAN_LAYOUT_SPAN_Y | ZAN_LAYOUT_CLONE)) && ZanIsOutputPresent(x, 1) && ZanIsZ560(x)) {
        // Flag 0x8 replaces 0x2: output 1's size is then forced on clones instead of being applied
        // to smaller modes.
        b->Output[1].flOutput = (b->Output[1].flOutput | 0x8) & ~0x2u;
    } else {
        b->Output[1].flOutput &= ~0x8u;
    }
}

BOOLEAN ZanLayoutOffersMode(PZAN_DEVICE_EXTENSION pExt, const ZAN_LAYOUT_RECORD* layout, ULONG bpp, ULONG width,
                            ULONG height) {
    PHALBOARD b = board(pExt);
    const ULONG flags = b->Output[1].flOutput;
    bool found = false;
    for (ULONG bit = 1; bit <= ZAN_LAYOUT_CLONE && !found; bit <<= 1) {
        if (!(layout->usKind & bit)) continue;
        output_flags_for_bit(pExt, bit);
        // No desktop is given, so it follows from the kind bit: for a span in X the desktop tried
        // is twice `width`.
        Request r{bpp, width, height, width, height};
        ZAN_MODE_ENTRY e;
        found = ZanExpandRequest(pExt, bit, layout, r, e);
    }
    // A check leaves the outputs as the current layout set them.
    b->Output[1].flOutput = flags;
    b->ulStatus = 0;
    return found;
}

ULONG ZanOfferedCrtc(PZAN_DEVICE_EXTENSION x, const ZAN_MODE_ENTRY* e) {
    // With split memory each view numbers its modes by its own CRTC, even if the other one has
    // rates too.
    if (ZanModeState(x)->Layout.usRouting & ZAN_ROUTE_SPLIT) {
        return x->ulCrtcIndex & 1;
    }
    return e->Crtc[0].ucCount ? 0 : 1;
}

ULONG ZanEntryModeCount(PZAN_DEVICE_EXTENSION pExt, const ZAN_MODE_ENTRY* e) {
    if (ZanIsVgaEntry(e)) return e->Crtc[0].ucCount;
    return e->Crtc[ZanOfferedCrtc(pExt, e)].ucCount;
}

ULONG ZanBuildModeList(PZAN_DEVICE_EXTENSION pExt, PZAN_LAYOUT_RECORD layout, PZAN_MODE_ENTRY list, ULONG capacity) {
    // Without room for the end marker nothing is written.
    if (!capacity) return 0;
    ULONG n = ZanAddVgaEntries(pExt, list, capacity), modes = 0;
    for (ULONG i = 0; i < n; ++i) modes += ZanEntryModeCount(pExt, &list[i]);
    PHALBOARD b = board(pExt);
    for (ULONG bit = 1; bit <= ZAN_LAYOUT_CLONE; bit <<= 1) {
        if (!(layout->usKind & bit)) continue;
        output_flags_for_bit(pExt, bit);
        for (ULONG d = 0; d < ZanPixelWidthCount; ++d) {
            // `n + 1` keeps the last slot for the end marker. When the list is full, the remaining
            // candidates are left out without an error.
            for (ULONG i = 0; i < ZanResolutionCount && n + 1 < capacity; ++i) {
                Request r{ZanPixelWidths[d], ZanResolutionWidths[i], ZanResolutionHeights[i], ZanResolutionWidths[i],
                          ZanResolutionHeights[i]};
                ZAN_MODE_ENTRY e;
                if (ZanExpandRequest(pExt, bit, layout, r, e)) {
                    list[n++] = e;
                    // Counts rates, not entries: an entry with four rates adds 4 to the result.
                    modes += ZanEntryModeCount(pExt, &e);
                }
            }
        }
    }
    memset(&list[n], 0, sizeof list[n]);
    list[n].usDeskWidth = ZAN_LIST_END;
    b->ulStatus = 0;
    return modes;
}

static ULONG rebuild_in(PZAN_DEVICE_EXTENSION pExt, ZAN_LAYOUT_RECORD layout, const ZAN_MODE_ENTRY* e,
                        HALMODEINFO rec[2]) {
    PHALBOARD b = board(pExt);
    Request r{e->usBpp, e->usDisp[0][0], e->usDisp[0][1], e->usDisp[1][0], e->usDisp[1][1], e->usDeskWidth,
              e->usDeskHeight};
    ULONG bit = e->ucLayoutBit;
    b->ulStatus = 0;
    if (HALIsErrorHeld(ZanBuildCrtcRecords(pExt, bit, &layout, r, rec))) return b->ulStatus;
    // The layout came by value, so pinning the refresh here does not touch the view's own layout.
    for (ULONG i = 0; i < ZAN_RECIPE_STEPS; ++i) layout.aucFilter[i] |= 0x08;
    for (ULONG c = 0; c < 2; ++c) {
        // Takes the entry's first rate, the lowest when the entry still holds several. A CRTC
        // without rates in the entry is pinned to 60 Hz.
        layout.Criteria[c].usExactRefresh = e->Crtc[c].ucCount ? e->Crtc[c].aucRate[0] : 60;
    }
    for (ULONG c = 0; c < 2; ++c) {
        if (is_off(rec[c])) continue;
        if (HALIsErrorHeld(ZanFitModeToPanel(pExt, &rec[c]))) return b->ulStatus;
        Timings t;
        // The first CRTC already has its timing when the second is searched, so filter 0x80 then
        // checks the real pair.
        ZanRunModeRecipe(pExt, &layout, layout.Criteria[c], rec[c], is_off(rec[1 - c]) ? nullptr : &rec[1 - c], t);
        // The entry was built earlier; if registry or monitor data changed since, its rate may no
        // longer be found.
        if (!t.count) return HALReportError(b, kErrNoMode);
        rec[c] = t.rec[0];
        HALValidateMode(b, &rec[c]);
        if (HALIsErrorHeld(b->ulStatus)) return b->ulStatus;
    }
    return b->ulStatus;
}

ULONG ZanBuildViewModeList(PZAN_DEVICE_EXTENSION pExt) {
    PZAN_MODE_STATE s = ZanModeState(pExt);
    // A view without list storage has 0 modes and does not count as built, which keeps
    // ZanModeNumber from walking a null list.
    s->ulModeCount = s->pList ? ZanBuildModeList(pExt, &s->Layout, s->pList, s->ulListCapacity) : 0;
    s->bListBuilt = s->pList != nullptr;
    return s->ulModeCount;
}

ULONG ZanModeNumber(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO* mode) {
    PZAN_MODE_STATE s = ZanModeState(pExt);
    if (!s->bListBuilt) return ZAN_NO_MODE_NUMBER;
    ULONG base = 0;
    for (PZAN_MODE_ENTRY e = s->pList; e->usDeskWidth != ZAN_LIST_END; ++e) {
        ULONG n = ZanEntryModeCount(pExt, e);
        // Compares the desktop, not the display size. VGA entries cannot match but still add to
        // the base, as their modes are numbered too.
        if (!ZanIsVgaEntry(e) && e->usBpp == mode->ulBpp && e->usDeskWidth == mode->ulDeskWidth &&
            e->usDeskHeight == mode->ulDeskHeight) {
            ULONG crtc = ZanOfferedCrtc(pExt, e);
            for (ULONG i = 0; i < n; ++i) {
                // If an entry with 4 modes comes first and the next holds 60, 75 and 85 Hz, then
                // 75 Hz gets number 4 + 1 = 5. A rate missing here may still turn up in a later
                // entry of the same size.
                if (e->Crtc[crtc].aucRate[i] == mode->ulRefreshRate) return base + i;
            }
        }
        base += n;
    }
    return ZAN_NO_MODE_NUMBER;
}

ULONG ZanRebuildFromEntry(PZAN_DEVICE_EXTENSION pExt, const ZAN_MODE_ENTRY* e, HALMODEINFO rec[2]) {
    return rebuild_in(pExt, ZanModeState(pExt)->Layout, e, rec);
}

// The entry with the offered CRTC's rate `i` alone and the other CRTC's highest, rebuilt.
static ULONG rebuild_rate(PZAN_DEVICE_EXTENSION pExt, const ZAN_LAYOUT_RECORD& layout, const ZAN_MODE_ENTRY* e,
                          ULONG crtc, ULONG i, HALMODEINFO rec[2]) {
    ZAN_MODE_ENTRY one = *e;
    for (ULONG c = 0; c < 2; ++c) {
        if (one.Crtc[c].ucCount) {
            // The old count finds the highest rate, so it must be read before it is set to 1.
            // Reading rate `i` from `e` leaves the caller's entry whole.
            one.Crtc[c].aucRate[0] = c == crtc ? e->Crtc[c].aucRate[i] : e->Crtc[c].aucRate[one.Crtc[c].ucCount - 1];
            one.Crtc[c].ucCount = 1;
        }
    }
    return rebuild_in(pExt, layout, &one, rec);
}

// Expands a record's sizes and depth for one kind bit of a layout, with output 1's flags for it.
static bool expand_record(PZAN_DEVICE_EXTENSION x, ULONG bit, const ZAN_LAYOUT_RECORD* layout, const HALMODEINFO* want,
                          ZAN_MODE_ENTRY& e) {
    output_flags_for_bit(x, bit);
    // Both CRTCs get the same display size, as clone and span requests demand. A desktop of 0 in
    // the record would be derived from the kind bit.
    Request r{want->ulBpp, want->ulDispWidth, want->ulDispHeight, want->ulDispWidth, want->ulDispHeight,
              want->ulDeskWidth, want->ulDeskHeight};
    return ZanExpandRequest(x, bit, layout, r, e);
}

ULONG ZanLayoutRates(PZAN_DEVICE_EXTENSION pExt, const ZAN_LAYOUT_RECORD* layout, const HALMODEINFO* want,
                     UCHAR rates[ZAN_ENTRY_RATES]) {
    PHALBOARD b = board(pExt);
    const ULONG flags = b->Output[1].flOutput;
    ULONG count = 0;
    for (ULONG bit = 1; bit <= ZAN_LAYOUT_CLONE && !count; bit <<= 1) {
        ZAN_MODE_ENTRY e;
        if (!(layout->usKind & bit) || !expand_record(pExt, bit, layout, want, e)) continue;
        // An expanded entry has rates on at least one CRTC, so `count` is not 0 here and the loop
        // ends. When no kind bit yields an entry, `rates` is left unwritten.
        ULONG crtc = e.Crtc[0].ucCount ? 0 : 1;
        count = e.Crtc[crtc].ucCount;
        memcpy(rates, e.Crtc[crtc].aucRate, count);
    }
    b->Output[1].flOutput = flags;
    b->ulStatus = 0;
    return count;
}

VOID ZanGetLayoutModes(PZAN_DEVICE_EXTENSION pExt, const ZAN_LAYOUT_RECORD* layout, const HALMODEINFO* want,
                       ZAN_MODE_VISIT visit, PVOID context) {
    PHALBOARD b = board(pExt);
    const ULONG flags = b->Output[1].flOutput;
    bool more = true;
    for (ULONG bit = 1; bit <= ZAN_LAYOUT_CLONE && more; bit <<= 1) {
        ZAN_MODE_ENTRY e;
        if (!(layout->usKind & bit) || !expand_record(pExt, bit, layout, want, e)) continue;
        // With split memory the view's own CRTC is offered; if that one is off there are no rates
        // and nothing is visited for this bit.
        ULONG crtc = (layout->usRouting & ZAN_ROUTE_SPLIT) ? pExt->ulCrtcIndex & 1 : e.Crtc[0].ucCount ? 0 : 1;
        for (ULONG i = 0; i < e.Crtc[crtc].ucCount && more; ++i) {
            HALMODEINFO rec[2];
            // A rate that cannot be rebuilt ends this kind bit, but the next bits are still tried.
            if (HALIsErrorHeld(rebuild_rate(pExt, *layout, &e, crtc, i, rec))) break;
            more = visit(context, &rec[crtc]) != FALSE;
        }
    }
    // The flags go back after the last rebuild, because fitting in rebuild_rate needs those of the
    // kind bit. `visit` therefore also runs with the temporary flags.
    b->Output[1].flOutput = flags;
    b->ulStatus = 0;
}

ULONG ZanEnumEntryModes(PZAN_DEVICE_EXTENSION pExt, PVIDEO_MODE_INFORMATION out, ULONG capacity, ULONG selector,
                        const ZAN_MODE_ENTRY* e) {
    if (ZanIsVgaEntry(e)) return ZanDescribeVgaEntry(pExt, out, capacity, selector, e);
    PHALBOARD b = board(pExt);
    ULONG crtc = ZanOfferedCrtc(pExt, e);
    ULONG rates = e->Crtc[crtc].ucCount;
    if (!rates) {
        HALReportError(b, kErrNoCrtc);
        return 0;
    }
    ULONG written = 0;
    for (ULONG i = 0; i < rates && written < capacity; ++i) {
        // An index past the last rate writes no record and reports no error.
        if (selector != 0x80000000 && selector != i) continue;
        HALMODEINFO rec[2] = {};
        // A failure returns 0 even if records were already written, and the error stays in the
        // board. On success the status is cleared.
        if (HALIsErrorHeld(rebuild_rate(pExt, ZanModeState(pExt)->Layout, e, crtc, i, rec))) return 0;
        ULONG routing = ZanModeState(pExt)->Layout.usRouting & 3;
        const HALMODEINFO& d = is_off(rec[0]) ? rec[1] : rec[0];
        VIDEO_MODE_INFORMATION& m = out[written++];
        memset(&m, 0, sizeof m);
        m.Length = sizeof m;
        // This is the layout's kind bit, not the number that ZanModeNumber gives.
        m.ModeIndex = e->ucLayoutBit;
        m.VisScreenWidth = e->usDeskWidth;
        m.VisScreenHeight = e->usDeskHeight;
        m.NumberOfPlanes = 1;
        m.BitsPerPlane = e->usBpp;
        m.Frequency = e->Crtc[crtc].aucRate[i];
        m.XMillimeter = 320;
        m.YMillimeter = 240;
        m.NumberRedBits = m.NumberGreenBits = m.NumberBlueBits = 8;
        // 0x7F means the display size is not in the part of the resolution table that was
        // searched.
        ULONG seeded = 0x7F;
        for (ULONG k = 0; k < ZanResolutionCount && k < ZAN_MAX_SEEDED; ++k) {
            if (ZanResolutionWidths[k] == e->usDisp[crtc][0] && ZanResolutionHeights[k] == e->usDisp[crtc][1]) {
                seeded = k;
                break;
            }
        }
        // The mask clears bits 16 to 22 for the table index and 26 to 27 for the routing, so
        // neither mixes with the entry's own flags. Index 7 adds 0x70000.
        m.DriverSpecificAttributeFlags = (e->flFlags & 0xC3807FFF) | ((d.flModeType & kBitTv) ? 8 : 0) |
                                         routing << 26 | seeded << 16;
        ULONG bpp = (e->usBpp + 1) >> 3;
        // Keeps the stride from being 0 at depths under one byte.
        if (bpp == 0) bpp = 1;
        if (e->flFlags & 0x80000000) {
            m.ScreenStride = bpp * e->usDeskWidth;
            m.VideoMemoryBitmapWidth = e->usDeskWidth;
        } else {
            // The pitch is in pixels and the stride in bytes: 1088 pixels at 32 bpp make 4352.
            m.ScreenStride = bpp * d.ulFBPitch;
            m.VideoMemoryBitmapWidth = d.ulFBPitch;
        }
        ULONG memory = pExt->ulVideoMemorySize;
        if (ZanModeState(pExt)->Layout.usRouting & ZAN_ROUTE_SPLIT) memory /= 2;
        // The lines of that stride that fit in the view's memory: 32 MB / 4352 = 7710.
        m.VideoMemoryBitmapHeight = m.ScreenStride ? memory / m.ScreenStride : 0;
        m.AttributeFlags = (e->usBpp == 1 ? 0 : VIDEO_MODE_COLOR) | ((e->flFlags & 0x20000000) ? 0 : VIDEO_MODE_GRAPHICS);
        switch (e->usBpp) {
            case 24:
            case 32:
                m.RedMask = 0xFF0000;
                m.GreenMask = 0xFF00;
                m.BlueMask = 0xFF;
                break;
            case 16:
                m.RedMask = 0xF800;
                m.GreenMask = 0x7E0;
                m.BlueMask = 0x1F;
                m.NumberRedBits = m.NumberBlueBits = 5;
                m.NumberGreenBits = 6;
                break;
            case 15:
                m.RedMask = 0x7C00;
                m.GreenMask = 0x3E0;
                m.BlueMask = 0x1F;
                m.NumberRedBits = m.NumberGreenBits = m.NumberBlueBits = 5;
                break;
            default:
                // Depths without colour masks, such as 8 bpp, are reported as palette modes.
                m.AttributeFlags |= VIDEO_MODE_PALETTE_DRIVEN | VIDEO_MODE_MANAGED_PALETTE;
                break;
        }
    }
    b->ulStatus = 0;
    return written;
}

// The marker is passed through: on -1 `out` is unchanged, while on 0 it is filled although the
// mode is disabled.
LONG ZanReadModeTiming(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO* mode, PHALMODEINFO out) {
    return stored_mode_timing(pExt, *mode, *out);
}

BOOLEAN ZanWriteModeTiming(PZAN_DEVICE_EXTENSION pExt, const HALMODEINFO* mode, ULONG marker) {
    const HALMODEINFO& m = *mode;
    // The clock is stored in units of 10 kHz, so its last digit is lost: 25175 is read back as
    // 25170.
    ULONG fields[kAdjustWord - 1] = {m.ulRefreshRate, m.ulPixClock / 10};
    memcpy(fields + 2, &m.ulHFPorch, 8 * sizeof(ULONG));
    fields[10] = m.flSignalMode;
    USHORT w[kStoredWords] = {static_cast<USHORT>(marker)};
    for (ULONG i = 0; i < kAdjustWord - 1; ++i) {
        // Refuses rather than truncates, and before anything is written, so a stored value stays
        // as it was.
        if (fields[i] > 0xFFFF) return FALSE;
        w[1 + i] = static_cast<USHORT>(fields[i]);
    }
    const LONG* adjust = &m.lLeftRight;
    for (ULONG i = 0; i < 4; ++i) {
        // The adjustments are signed; -1 is stored as 0xFFFF and reads back as unset. The four are
        // checked even when the short form stores two.
        if (adjust[i] < -0x8000 || adjust[i] > 0x7FFF) return FALSE;
        w[kAdjustWord + i] = static_cast<USHORT>(adjust[i]);
    }
    // The short form is 28 bytes, or 14 words: the marker, 11 fields and two adjustments. The
    // other two read back as -1.
    ULONG length = (m.flModeType & kBitTv) ? kLongForm : kShortForm;
    return ZanSetMonitorRegistryValue(pExt, stored_timing_output(m), stored_timing_name(pExt, m).s, w, length);
}
