// Reading the EDID held for an output: versions, the EDID 2.0 map, descriptor and code decoding,
// and the timings and resolutions an EDID lists. Every offset stays inside the 256-byte copy.
#include <algorithm>

#include "hollin/hal/src/monitor.h"
#include "hollin/hal/src/timing.h"

namespace hal {

Edid2Map edid2_map(const UCHAR* e) {
    UCHAR b1 = e[0x7E], b2 = e[0x7F], b3 = e[0x80];
    ULONG lum = (b1 & 0x20) ? (b3 & 0x1F) * ((b3 & 0x80) ? 3u : 1u) + 1 : 0;
    // Counts are cut so that each block ends inside the EDID; a block that would start past it is empty.
    auto fit = [](ULONG at, ULONG count, ULONG size) { return at >= kEdidSize ? 0 : std::min(count, (kEdidSize - at) / size); };
    Edid2Map m{};
    m.rangeAt = 0x80 + lum;
    m.ranges = fit(m.rangeAt, (b1 >> 2) & 7, 8);
    m.blocks27At = m.rangeAt + 8 * ((b1 >> 2) & 7);
    m.blocks27 = fit(m.blocks27At, b1 & 3, 27);
    m.codesAt = m.blocks27At + 27 * (b1 & 3);
    m.codes = fit(m.codesAt, b2 >> 3, 4);
    m.detailedAt = m.codesAt + 4 * (b2 >> 3);
    m.detailed = fit(m.detailedAt, b2 & 7, 18);
    return m;
}

}  // namespace hal

using namespace hal;

static const UCHAR* edid(PHALBOARD b, ULONG output) { return monitor(b, output)->aucEdid; }

static bool size_matches(const HALMODEINFO* t, const HALMODEINFO* mode) {
    return t && t->ulDispWidth == mode->ulDispWidth && t->ulDispHeight == mode->ulDispHeight;
}

ULONG HALEdidVersion(PHALBOARD b, const UCHAR* e, PULONG version) {
    HAL_GUARD(b);
    static const UCHAR kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    bool v1 = true;
    for (int i = 0; i < 8; ++i) {
        v1 = v1 && e[i] == kHeader[i];
    }
    *version = v1 ? 0x10 + (e[0x13] & 0x0F) : e[0];
    return b->ulStatus;
}

ULONG HALDecodeDetailed(PHALBOARD b, PHALMODEINFO m, const UCHAR* d) {
    HAL_GUARD(b);
    m->ulDispWidth = (d[4] & 0xF0) << 4 | d[2];
    m->ulDispHeight = (d[7] & 0xF0) << 4 | d[5];
    m->ulPixClock = (d[1] << 8 | d[0]) * 10;
    m->ulHFPorch = d[8] + ((d[11] & 0xC0) << 2);
    m->ulHSync = d[9] + ((d[11] & 0x30) << 4);
    m->ulHBPorch = ((d[4] & 0x0F) << 8 | d[3]) - m->ulHFPorch - m->ulHSync;
    m->ulHOvscan = d[15];
    m->ulVFPorch = (d[10] >> 4) + ((d[11] & 0x0C) << 2);
    m->ulVSync = (d[10] & 0x0F) + ((d[11] & 0x03) << 4);
    m->ulVBPorch = ((d[7] & 0x0F) << 8 | d[6]) - m->ulVFPorch - m->ulVSync;
    m->ulVOvscan = d[16];
    ULONG ht = htotal(m), vt = vtotal(m);
    m->ulRefreshRate = ht && vt ? static_cast<ULONG>(static_cast<ULONGLONG>(m->ulPixClock) * 1000 / (ht * vt)) : 0;
    m->ulHorizRate = m->ulRefreshRate * vt / 1000;
    m->flSignalMode = (d[17] & 0x80) ? HAL_SIGNAL_INTERLACED : 0;
    if ((d[17] & 0x18) == 0x18) {
        m->flSignalMode |= (d[17] & 0x06) << 1;
    }
    return b->ulStatus;
}

ULONG HALDecodeCode2(PHALBOARD b, PHALMODEINFO m, const UCHAR* c) {
    HAL_GUARD(b);
    m->flSignalMode = 0;
    m->ulDispWidth = (c[0] + 16) * 16;
    if (c[2] == 0) {
        return report(b, 0x8040D130);
    }
    m->ulDispHeight = (m->ulDispWidth * 100 / c[2]) & ~7u;
    m->ulRefreshRate = c[3];
    return b->ulStatus;
}

ULONG HALAspectClass(ULONG w, ULONG h) {
    if (w == 0 || h == 0) {
        return 0;
    }
    if (w > 640 || (w == 640 && h > 479)) {
        ULONG r = h * 100 / w;
        if (r < 60) {
            return 2;
        }
        if (r <= 71) {
            return 4;
        }
    }
    return 1;
}

template <typename Fn>
static void each_established(PHALBOARD b, ULONG output, Fn fn) {
    const UCHAR* e = edid(b, output);
    for (ULONG bit = 0; bit < 24; ++bit) {
        if (e[0x23 + bit / 8] >> (bit % 8) & 1) {
            if (const HALMODEINFO* t = established_timing(bit)) {
                fn(*t);
            }
        }
    }
}

// Standard timings (a code pair of 0x01 0x01 is unused) found in the standard table.
template <typename Fn>
static void each_standard(PHALBOARD b, ULONG output, ULONG zoom, Fn fn) {
    const UCHAR* e = edid(b, output);
    for (ULONG i = 0; i < 8; ++i) {
        UCHAR c0 = e[0x26 + 2 * i], c1 = e[0x27 + 2 * i];
        if (!(c0 == 1 && c1 == 1)) {
            if (const HALMODEINFO* t = standard_timing(c0, c1, zoom)) {
                fn(*t);
            }
        }
    }
}

// Detailed descriptors whose pixel clock is not 0.
template <typename Fn>
static void each_detailed(PHALBOARD b, ULONG output, Fn fn) {
    const UCHAR* e = edid(b, output);
    for (ULONG at : kEdid1Descriptors) {
        if (e[at] | e[at + 1]) {
            HALMODEINFO t{};
            HALDecodeDetailed(b, &t, e + at);
            fn(t);
        }
    }
}

// Calls `fn` with each timing an EDID 1.x lists (established, standard, detailed), in that order.
template <typename Fn>
static void each_listed1(PHALBOARD b, ULONG output, ULONG zoom, Fn fn) {
    each_established(b, output, fn);
    each_standard(b, output, zoom, fn);
    each_detailed(b, output, fn);
}

template <typename Fn>
static void each_detailed2(PHALBOARD b, ULONG output, Fn fn) {
    const UCHAR* e = edid(b, output);
    Edid2Map map = edid2_map(e);
    for (ULONG i = 0; i < map.detailed; ++i) {
        HALMODEINFO t{};
        HALDecodeDetailed(b, &t, e + map.detailedAt + 18 * i);
        fn(t);
    }
}

template <typename Fn>
static void each_code2(PHALBOARD b, ULONG output, Fn fn) {
    const UCHAR* e = edid(b, output);
    Edid2Map map = edid2_map(e);
    for (ULONG i = 0; i < map.codes; ++i) {
        HALMODEINFO t{};
        if (!HALIsErrorHeld(HALDecodeCode2(b, &t, e + map.codesAt + 4 * i))) {
            fn(t, e + map.codesAt + 4 * i);
        }
    }
}

// ---- counts and gets

enum class Listed { Established, Standard, Detailed, Detailed2, Codes2 };

// Counts the listed timings of one kind with the mode's width and height, and copies the
// index-th of them into `hit` when one is given.
static ULONG matches(PHALBOARD b, Listed kind, const HALMODEINFO* mode, ULONG output, ULONG index, HALMODEINFO* hit) {
    ULONG n = 0;
    auto offer = [&](const HALMODEINFO* t) {
        if (size_matches(t, mode) && n++ == index && hit) {
            *hit = *t;
        }
    };
    auto timing = [&](const HALMODEINFO& t) { offer(&t); };
    switch (kind) {
        case Listed::Established: each_established(b, output, timing); break;
        case Listed::Standard: each_standard(b, output, mode->ulZoom, timing); break;
        case Listed::Detailed: each_detailed(b, output, timing); break;
        case Listed::Detailed2: each_detailed2(b, output, timing); break;
        case Listed::Codes2:
            // A code counts only when the VESA table has its width, height and refresh.
            each_code2(b, output, [&](const HALMODEINFO& t, const UCHAR*) {
                offer(vesa_timing(t.ulDispWidth, t.ulDispHeight, t.ulRefreshRate));
            });
            break;
    }
    return n;
}

static ULONG count(PHALBOARD b, Listed kind, const HALMODEINFO* m, ULONG output, PULONG count) {
    HAL_GUARD(b);
    *count = matches(b, kind, m, output, 0, nullptr);
    return b->ulStatus;
}

// An index past the matches reports `none` when nothing matched, else `few`.
static ULONG get(PHALBOARD b, Listed kind, PHALMODEINFO m, ULONG output, ULONG index, ULONG none, ULONG few) {
    HAL_GUARD(b);
    HALMODEINFO hit{};
    ULONG n = matches(b, kind, m, output, index, &hit);
    if (index >= n) {
        return report(b, n ? few : none);
    }
    copy_timings(m, &hit);
    return b->ulStatus;
}

ULONG HALCountEstablished(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG n) {
    return count(b, Listed::Established, m, output, n);
}
ULONG HALCountStandard(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG n) {
    return count(b, Listed::Standard, m, output, n);
}
ULONG HALCountDetailed(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG n) {
    return count(b, Listed::Detailed, m, output, n);
}
ULONG HALCountDetailed2(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG n) {
    return count(b, Listed::Detailed2, m, output, n);
}
ULONG HALCountCodes2(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG n) {
    return count(b, Listed::Codes2, m, output, n);
}

ULONG HALGetEstablished(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index) {
    return get(b, Listed::Established, m, output, index, 0x80404070, 0x80404040);
}
ULONG HALGetStandard(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index) {
    return get(b, Listed::Standard, m, output, index, 0x80405070, 0x80405040);
}
ULONG HALGetDetailed(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index) {
    return get(b, Listed::Detailed, m, output, index, 0x80406070, 0x80406040);
}
ULONG HALGetDetailed2(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index) {
    return get(b, Listed::Detailed2, m, output, index, 0x80408070, 0x80408070);
}
ULONG HALGetCode2(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index) {
    return get(b, Listed::Codes2, m, output, index, 0x8040B070, 0x8040B070);
}

// ---- resolutions and aspect

static void keep_smallest(ULONG w, ULONG h, PULONG bw, PULONG bh) {
    if (w >= 640 && h >= 480 && w <= *bw && h <= *bh) {
        *bw = w;
        *bh = h;
    }
}
static void keep_largest(ULONG w, ULONG h, PULONG bw, PULONG bh) {
    if (w >= *bw && h >= *bh) {
        *bw = w;
        *bh = h;
    }
}

// The sizes an EDID lists: the 1.x timings, or the 2.0 timing codes.
template <typename Fn>
static void each_size(PHALBOARD b, ULONG output, bool v2, Fn fn) {
    if (v2) {
        each_code2(b, output, [&](const HALMODEINFO& t, const UCHAR*) { fn(t.ulDispWidth, t.ulDispHeight); });
    } else {
        each_listed1(b, output, 0, [&](const HALMODEINFO& t) { fn(t.ulDispWidth, t.ulDispHeight); });
    }
}

static ULONG smallest(PHALBOARD b, ULONG output, bool v2, PULONG w, PULONG h) {
    HAL_GUARD(b);
    *w = *h = 0xFFFFFFFF;
    each_size(b, output, v2, [&](ULONG tw, ULONG th) { keep_smallest(tw, th, w, h); });
    return b->ulStatus;
}
static ULONG largest(PHALBOARD b, ULONG output, bool v2, PULONG w, PULONG h) {
    HAL_GUARD(b);
    *w = *h = 0;
    each_size(b, output, v2, [&](ULONG tw, ULONG th) { keep_largest(tw, th, w, h); });
    return b->ulStatus;
}
static ULONG aspects(PHALBOARD b, ULONG output, bool v2, PULONG mask) {
    HAL_GUARD(b);
    *mask = 0;
    each_size(b, output, v2, [&](ULONG tw, ULONG th) { *mask |= HALAspectClass(tw, th); });
    return b->ulStatus;
}

ULONG HALSmallestResolution(PHALBOARD b, ULONG output, PULONG w, PULONG h) { return smallest(b, output, false, w, h); }
ULONG HALLargestResolution(PHALBOARD b, ULONG output, PULONG w, PULONG h) { return largest(b, output, false, w, h); }
ULONG HALAspectMask(PHALBOARD b, ULONG output, PULONG mask) { return aspects(b, output, false, mask); }
ULONG HALSmallestResolution2(PHALBOARD b, ULONG output, PULONG w, PULONG h) { return smallest(b, output, true, w, h); }
ULONG HALLargestResolution2(PHALBOARD b, ULONG output, PULONG w, PULONG h) { return largest(b, output, true, w, h); }
ULONG HALAspectMask2(PHALBOARD b, ULONG output, PULONG mask) { return aspects(b, output, true, mask); }

ULONG HALEdid2Map(PHALBOARD b, const UCHAR* e, PUCHAR out) {
    HAL_GUARD(b);
    Edid2Map m = edid2_map(e);
    const ULONG v[8] = {m.ranges, m.rangeAt, m.blocks27, m.blocks27At, m.codes, m.codesAt, m.detailed, m.detailedAt};
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<UCHAR>(v[i] > 0xFF ? 0xFF : v[i]);
    }
    return b->ulStatus;
}

// ---- version dispatchers

enum class Version { V1, V2, Other };
static Version version(PHALBOARD b, ULONG output) {
    switch (monitor(b, output)->ulEdidVersion & 0xF0) {
        case 0x10: return Version::V1;
        case 0x20: return Version::V2;
        default: return Version::Other;
    }
}

// Runs the 1.x or the 2.0 routine by the EDID's version; any other version reports `unknown`.
template <typename Fn, typename... Args>
static ULONG by_version(PHALBOARD b, ULONG output, ULONG unknown, Fn v1, Fn v2, Args... args) {
    HAL_GUARD(b);
    switch (version(b, output)) {
        case Version::V1: return v1(b, args...);
        case Version::V2: return v2(b, args...);
        default: return report(b, unknown);
    }
}

// EDID 2.0 lists no established timings.
static ULONG no_established_count(PHALBOARD b, const HALMODEINFO*, ULONG, PULONG count) {
    *count = 0;
    return b->ulStatus;
}
static ULONG no_established_get(PHALBOARD b, PHALMODEINFO, ULONG, ULONG) { return report(b, 0x80109070); }

ULONG HALCountEstablishedV(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count) {
    const HALMONITORTBL* t = b->pMonitorTbl;
    return by_version(b, output, 0x801060A1, t->CountEstablished, &no_established_count, m, output, count);
}
ULONG HALCountStandardV(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count) {
    const HALMONITORTBL* t = b->pMonitorTbl;
    return by_version(b, output, 0x801070A1, t->CountStandard, t->CountCodes2, m, output, count);
}
ULONG HALCountDetailedV(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count) {
    const HALMONITORTBL* t = b->pMonitorTbl;
    return by_version(b, output, 0x801080A1, t->CountDetailed, t->CountDetailed2, m, output, count);
}
ULONG HALGetEstablishedV(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index) {
    const HALMONITORTBL* t = b->pMonitorTbl;
    return by_version(b, output, 0x801090A1, t->GetEstablished, &no_established_get, m, output, index);
}
ULONG HALGetStandardV(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index) {
    const HALMONITORTBL* t = b->pMonitorTbl;
    return by_version(b, output, 0x8010A0A1, t->GetStandard, t->GetCode2, m, output, index);
}
ULONG HALGetDetailedV(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index) {
    const HALMONITORTBL* t = b->pMonitorTbl;
    return by_version(b, output, 0x8010B0A1, t->GetDetailed, t->GetDetailed2, m, output, index);
}
