// Reading the EDID held for an output: versions, the EDID 2.0 map, descriptor and code decoding,
// and the timings and resolutions an EDID lists. Every offset stays inside the 256-byte copy.
#include <algorithm>

#include "monitor.h"
#include "timing.h"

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

// Calls `fn` with each timing an EDID 1.x lists (established, standard, detailed), in that order.
template <typename Fn>
static void each_listed1(PHALBOARD b, ULONG output, ULONG zoom, Fn fn) {
    const UCHAR* e = edid(b, output);
    for (ULONG bit = 0; bit < 24; ++bit) {
        if (e[0x23 + bit / 8] >> (bit % 8) & 1) {
            if (const HALMODEINFO* t = established_timing(bit)) {
                fn(*t);
            }
        }
    }
    for (ULONG i = 0; i < 8; ++i) {
        UCHAR c0 = e[0x26 + 2 * i], c1 = e[0x27 + 2 * i];
        if (!(c0 == 1 && c1 == 1)) {
            if (const HALMODEINFO* t = standard_timing(c0, c1, zoom)) {
                fn(*t);
            }
        }
    }
    for (ULONG at : kEdid1Descriptors) {
        if (e[at] | e[at + 1]) {
            HALMODEINFO t{};
            HALDecodeDetailed(b, &t, e + at);
            fn(t);
        }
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

// ---- EDID 1.x counts and gets

static ULONG established_matches(PHALBOARD b, const HALMODEINFO* mode, ULONG output, ULONG index, const HALMODEINFO** hit) {
    const UCHAR* e = edid(b, output);
    ULONG n = 0;
    for (ULONG bit = 0; bit < 24; ++bit) {
        const HALMODEINFO* t = (e[0x23 + bit / 8] >> (bit % 8) & 1) ? established_timing(bit) : nullptr;
        if (size_matches(t, mode) && n++ == index && hit) {
            *hit = t;
        }
    }
    return n;
}

static ULONG standard_matches(PHALBOARD b, const HALMODEINFO* mode, ULONG output, ULONG index, const HALMODEINFO** hit) {
    const UCHAR* e = edid(b, output);
    ULONG n = 0;
    for (ULONG i = 0; i < 8; ++i) {
        UCHAR c0 = e[0x26 + 2 * i], c1 = e[0x27 + 2 * i];
        const HALMODEINFO* t = (c0 == 1 && c1 == 1) ? nullptr : standard_timing(c0, c1, mode->ulZoom);
        if (size_matches(t, mode) && n++ == index && hit) {
            *hit = t;
        }
    }
    return n;
}

static ULONG detailed_matches(PHALBOARD b, const HALMODEINFO* mode, ULONG output, ULONG index, HALMODEINFO* hit) {
    const UCHAR* e = edid(b, output);
    ULONG n = 0;
    for (ULONG at : kEdid1Descriptors) {
        if (!(e[at] | e[at + 1])) {
            continue;
        }
        HALMODEINFO t{};
        HALDecodeDetailed(b, &t, e + at);
        if (size_matches(&t, mode) && n++ == index && hit) {
            *hit = t;
        }
    }
    return n;
}

static ULONG detailed2_matches(PHALBOARD b, const HALMODEINFO* mode, ULONG output, ULONG index, HALMODEINFO* hit) {
    const UCHAR* e = edid(b, output);
    Edid2Map map = edid2_map(e);
    ULONG n = 0;
    for (ULONG i = 0; i < map.detailed; ++i) {
        HALMODEINFO t{};
        HALDecodeDetailed(b, &t, e + map.detailedAt + 18 * i);
        if (size_matches(&t, mode) && n++ == index && hit) {
            *hit = t;
        }
    }
    return n;
}

static ULONG codes2_matches(PHALBOARD b, const HALMODEINFO* mode, ULONG output, ULONG index, const HALMODEINFO** hit) {
    ULONG n = 0;
    each_code2(b, output, [&](const HALMODEINFO& t, const UCHAR*) {
        const HALMODEINFO* row = vesa_timing(t.ulDispWidth, t.ulDispHeight, t.ulRefreshRate);
        if (size_matches(row, mode) && n++ == index && hit) {
            *hit = row;
        }
    });
    return n;
}

ULONG HALCountEstablished(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count) {
    HAL_GUARD(b);
    *count = established_matches(b, m, output, 0, nullptr);
    return b->ulStatus;
}
ULONG HALCountStandard(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count) {
    HAL_GUARD(b);
    *count = standard_matches(b, m, output, 0, nullptr);
    return b->ulStatus;
}
ULONG HALCountDetailed(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count) {
    HAL_GUARD(b);
    *count = detailed_matches(b, m, output, 0, nullptr);
    return b->ulStatus;
}
ULONG HALCountDetailed2(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count) {
    HAL_GUARD(b);
    *count = detailed2_matches(b, m, output, 0, nullptr);
    return b->ulStatus;
}
ULONG HALCountCodes2(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count) {
    HAL_GUARD(b);
    *count = codes2_matches(b, m, output, 0, nullptr);
    return b->ulStatus;
}

// An index past the matches reports `none` when nothing matched, else `few`.
static ULONG index_error(PHALBOARD b, ULONG matches, ULONG none, ULONG few) { return report(b, matches ? few : none); }

ULONG HALGetEstablished(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index) {
    HAL_GUARD(b);
    const HALMODEINFO* hit = nullptr;
    ULONG n = established_matches(b, m, output, index, &hit);
    if (!hit) {
        return index_error(b, n, 0x80404070, 0x80404040);
    }
    copy_timings(m, hit);
    return b->ulStatus;
}
ULONG HALGetStandard(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index) {
    HAL_GUARD(b);
    const HALMODEINFO* hit = nullptr;
    ULONG n = standard_matches(b, m, output, index, &hit);
    if (!hit) {
        return index_error(b, n, 0x80405070, 0x80405040);
    }
    copy_timings(m, hit);
    return b->ulStatus;
}
ULONG HALGetDetailed(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index) {
    HAL_GUARD(b);
    HALMODEINFO hit{};
    ULONG n = detailed_matches(b, m, output, index, &hit);
    if (index >= n) {
        return index_error(b, n, 0x80406070, 0x80406040);
    }
    copy_timings(m, &hit);
    return b->ulStatus;
}
ULONG HALGetDetailed2(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index) {
    HAL_GUARD(b);
    HALMODEINFO hit{};
    ULONG n = detailed2_matches(b, m, output, index, &hit);
    if (index >= n) {
        return report(b, 0x80408070);
    }
    copy_timings(m, &hit);
    return b->ulStatus;
}
ULONG HALGetCode2(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index) {
    HAL_GUARD(b);
    const HALMODEINFO* hit = nullptr;
    codes2_matches(b, m, output, index, &hit);
    if (!hit) {
        return report(b, 0x8040B070);
    }
    copy_timings(m, hit);
    return b->ulStatus;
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

ULONG HALSmallestResolution(PHALBOARD b, ULONG output, PULONG w, PULONG h) {
    HAL_GUARD(b);
    *w = *h = 0xFFFFFFFF;
    each_listed1(b, output, 0, [&](const HALMODEINFO& t) { keep_smallest(t.ulDispWidth, t.ulDispHeight, w, h); });
    return b->ulStatus;
}
ULONG HALLargestResolution(PHALBOARD b, ULONG output, PULONG w, PULONG h) {
    HAL_GUARD(b);
    *w = *h = 0;
    each_listed1(b, output, 0, [&](const HALMODEINFO& t) { keep_largest(t.ulDispWidth, t.ulDispHeight, w, h); });
    return b->ulStatus;
}
ULONG HALAspectMask(PHALBOARD b, ULONG output, PULONG mask) {
    HAL_GUARD(b);
    *mask = 0;
    each_listed1(b, output, 0, [&](const HALMODEINFO& t) { *mask |= HALAspectClass(t.ulDispWidth, t.ulDispHeight); });
    return b->ulStatus;
}
ULONG HALSmallestResolution2(PHALBOARD b, ULONG output, PULONG w, PULONG h) {
    HAL_GUARD(b);
    *w = *h = 0xFFFFFFFF;
    each_code2(b, output, [&](const HALMODEINFO& t, const UCHAR*) { keep_smallest(t.ulDispWidth, t.ulDispHeight, w, h); });
    return b->ulStatus;
}
ULONG HALLargestResolution2(PHALBOARD b, ULONG output, PULONG w, PULONG h) {
    HAL_GUARD(b);
    *w = *h = 0;
    each_code2(b, output, [&](const HALMODEINFO& t, const UCHAR*) { keep_largest(t.ulDispWidth, t.ulDispHeight, w, h); });
    return b->ulStatus;
}
ULONG HALAspectMask2(PHALBOARD b, ULONG output, PULONG mask) {
    HAL_GUARD(b);
    *mask = 0;
    each_code2(b, output, [&](const HALMODEINFO& t, const UCHAR*) { *mask |= HALAspectClass(t.ulDispWidth, t.ulDispHeight); });
    return b->ulStatus;
}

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

ULONG HALCountEstablishedV(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count) {
    HAL_GUARD(b);
    switch (version(b, output)) {
        case Version::V1: return b->pMonitorTbl->CountEstablished(b, m, output, count);
        case Version::V2: *count = 0; return b->ulStatus;
        default: return report(b, 0x801060A1);
    }
}
ULONG HALCountStandardV(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count) {
    HAL_GUARD(b);
    switch (version(b, output)) {
        case Version::V1: return b->pMonitorTbl->CountStandard(b, m, output, count);
        case Version::V2: return b->pMonitorTbl->CountCodes2(b, m, output, count);
        default: return report(b, 0x801070A1);
    }
}
ULONG HALCountDetailedV(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count) {
    HAL_GUARD(b);
    switch (version(b, output)) {
        case Version::V1: return b->pMonitorTbl->CountDetailed(b, m, output, count);
        case Version::V2: return b->pMonitorTbl->CountDetailed2(b, m, output, count);
        default: return report(b, 0x801080A1);
    }
}
ULONG HALGetEstablishedV(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index) {
    HAL_GUARD(b);
    switch (version(b, output)) {
        case Version::V1: return b->pMonitorTbl->GetEstablished(b, m, output, index);
        case Version::V2: return report(b, 0x80109070);
        default: return report(b, 0x801090A1);
    }
}
ULONG HALGetStandardV(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index) {
    HAL_GUARD(b);
    switch (version(b, output)) {
        case Version::V1: return b->pMonitorTbl->GetStandard(b, m, output, index);
        case Version::V2: return b->pMonitorTbl->GetCode2(b, m, output, index);
        default: return report(b, 0x8010A0A1);
    }
}
ULONG HALGetDetailedV(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index) {
    HAL_GUARD(b);
    switch (version(b, output)) {
        case Version::V1: return b->pMonitorTbl->GetDetailed(b, m, output, index);
        case Version::V2: return b->pMonitorTbl->GetDetailed2(b, m, output, index);
        default: return report(b, 0x8010B0A1);
    }
}

