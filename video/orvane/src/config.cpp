// The display configuration: which devices are driven, the bandwidth and memory split between the
// controllers and views, and which mode records each view offers.
#include "orvane/src/orvane.h"

namespace {

// Turns the detected devices into one configuration byte and derives the rest from it. Bits 4 and
// 5 give the kind: 0 for two views with separate memory, 1 for two controllers on the same memory,
// 2 for a single one; the low four bits name devices, and bit 6 makes the second path the primary.
// VgaSetupDisplayConfig runs the sequence: pick the byte, split it, divide bandwidth and memory,
// then filter the mode table.
const UCHAR kDefaultMap[16] = {0x28, 0x21, 0x22, 0x22, 0x24, 0x24, 0x24, 0x24,
                               0x28, 0x09, 0x0A, 0x0A, 0x0C, 0x0C, 0x0C, 0x0C};
// Differs from the default map only at indices 9 to 15, where 0x10 is added, turning kind 0 into
// kind 1 for the same devices: 0x09 becomes 0x19.
const UCHAR kBothMap[16] = {0x28, 0x21, 0x22, 0x22, 0x24, 0x24, 0x24, 0x24,
                            0x28, 0x19, 0x1A, 0x1A, 0x1C, 0x1C, 0x1C, 0x1C};
// Every entry is of kind 2; from index 8 up it is 0x28 whatever else is detected.
const UCHAR kOneMap[16] = {0x28, 0x21, 0x22, 0x22, 0x24, 0x24, 0x24, 0x24,
                           0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28};

ULONG KindOf(ULONG config) { return (config >> 4) & 3; }

PHW_DEVICE_EXTENSION Primary(PHW_DEVICE_EXTENSION hwde) {
    return hwde->pPrimaryExtension ? hwde->pPrimaryExtension : hwde;
}

// Outside CHIP_K31 the bus width alone decides. On it, register bits pick a base, a weight and a
// multiplier: with the fields of 0x14, 0x16 and 0x18 all zero the result is 1 * 4 + 81 = 85.
ULONG Latency(PHW_DEVICE_EXTENSION hwde) {
    if (hwde->jChipKind != CHIP_K31) return hwde->ulBusWidth == 64 ? 103 : 108;
    static const UCHAR a[12] = {81, 72, 88, 120, 55, 54, 66, 90, 42, 45, 55, 75};
    static const UCHAR b[12] = {4, 6, 8, 12, 4, 6, 8, 12, 4, 6, 8, 12};
    static const UCHAR t2[8] = {1, 2, 2, 3, 0, 1, 1, 2};
    UCHAR sr16 = SeqRead(hwde, 0x16), sr14 = SeqRead(hwde, 0x14), sr18 = SeqRead(hwde, 0x18);
    ULONG i1 = (sr16 >> 6) | ((sr14 >> 4) & 0xC);
    if (i1 >= 12) i1 = 0;
    ULONG i2 = (((sr18 >> 3) & 0xC) | (sr18 & 2)) >> 1;
    if (i2 >= 8) i2 = 0;
    return t2[i2] * b[i1] + a[i1];
}

// What the second controller can fetch in the time the first leaves it.
ULONG SecondFetch(ULONG M, ULONG w, ULONG L) {
    if (!w) return 0;
    ULONG d = (M * 448 + w - 1) / w + L;
    return d ? M * 336 / d : 0;
}

// Index 0 is the DEV_CRT1 path and index 1 the other. memory limits the modes a view may offer,
// while length and offset describe the frame buffer range it is given.
struct Split {
    USHORT bw[2];
    ULONG memory[2], length[2], offset[2];
};

// Works from the primary extension's total, ulViewMemoryLength, and its stored ulDisplayConfig;
// the config argument feeds only the bandwidth. e0 and e1 are the bDualView flags of the views on
// path 0 and path 1.
void SplitDualViewMemory(PHW_DEVICE_EXTENSION hwde, Split* s, ULONG config, BOOLEAN e0, BOOLEAN e1) {
    PHW_DEVICE_EXTENSION p = Primary(hwde);
    USHORT bw1 = 0, bw2 = 0;
    VgaComputeBandwidth(p, &bw1, &bw2, config);
    ULONG kind = 0, primary = 0;
    VgaSplitDisplayConfig(&kind, &primary, nullptr, p->ulDisplayConfig);
    s->bw[0] = bw1;
    s->bw[1] = bw2;
    if (kind == 1 || kind == 2) {
        s->memory[0] = hwde->ulMemorySize;
        s->length[0] = hwde->ulFrameBufferLength;
        s->offset[0] = hwde->ulViewOffset;
        if (kind == 1) {
            s->memory[1] = s->memory[0];
            s->length[1] = s->length[0];
            s->offset[1] = s->offset[0];
        } else {
            s->bw[1] = 0;
            s->memory[1] = s->length[1] = s->offset[1] = 0;
        }
        return;
    }
    if (kind == 3) return;
    ULONG memory = p->ulViewMemoryLength, share;
    if (!(primary & DEV_CRT1)) {
        // Three fifths rounded up to 512 KB: 32 MB gives the second path 19.5 MB and leaves 12.5
        // MB.
        share = (memory * 3 / 5 + 0x7FFFF) & ~0x7FFFFu;
    } else {
        ULONG largest = 0;
        for (ULONG i = 0; i < p->ulModeCount; ++i) {
            const VGA_MODE* m = &p->pModeTable[i];
            if (!(m->bCrt2 || m->bLcd || m->bTv)) continue;
            USHORT n1 = 0, n2 = 0xFFFF;
            if (!VgaFindModeTiming(p, &n1, &n2, m->usWidth, m->usHeight, m->usBitsPerPixel, m->ulRefreshRate,
                                   p->ulBusWidth) || n2 > bw2)
                continue;
            ULONG size = static_cast<ULONG>(m->usWidth) * m->usBitsPerPixel * m->usHeight / 8;
            if (size > largest) largest = size;
        }
        // Adds 0x366665 and rounds down to 512 KB: a 1024x768 picture at 32 bits, 0x300000 bytes,
        // gives 0x600000, or 6 MB. The cap below then holds the share to two fifths of the memory.
        share = (largest + 0x366665) & ~0x7FFFFu;
        ULONG most = (memory * 2 / 5) & ~0x7FFFFu;
        if (share > most) share = most;
    }
    s->memory[0] = memory - share;
    s->memory[1] = share;
    // With equal flags each view is confined to its own share, the primary's at offset 0.
    // Otherwise the view whose flag is set gets the whole length from 0 and the other its share at
    // the end; memory[] stays split either way.
    if (e0 == e1) {
        s->length[0] = memory - share;
        s->length[1] = share;
        if (primary & DEV_CRT1) {
            s->offset[0] = 0;
            s->offset[1] = memory - share;
        } else {
            s->offset[0] = share;
            s->offset[1] = 0;
        }
    } else if (!e0) {
        s->length[0] = memory - share;
        s->offset[0] = share;
        s->length[1] = memory;
        s->offset[1] = 0;
    } else {
        s->length[0] = memory;
        s->offset[0] = 0;
        s->length[1] = share;
        s->offset[1] = memory - share;
    }
}

// Returns a row of the filter in VgaSetupDisplayConfig. Row 13 collects every unlisted size and
// must stay within that array's 14 rows.
ULONG ResolutionClass(const VGA_MODE* m) {
    struct { USHORT w, h; UCHAR c; } k[] = {{640, 480, 0}, {800, 600, 1},  {1024, 768, 2}, {1280, 1024, 3},
                                            {800, 480, 7}, {1024, 576, 8}, {1280, 720, 9}, {1280, 960, 10},
                                            {848, 480, 11}, {852, 480, 12}};
    for (auto& x : k)
        if (x.w == m->usWidth && x.h == m->usHeight) return x.c;
    return 13;
}

ULONG DepthClass(const VGA_MODE* m) {
    switch (m->usBitsPerPixel) {
    case 15: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    }
    return 0;
}

}  // namespace

// Kind 3 returns FALSE with the outputs untouched, so callers preset them; each output pointer may
// be null. 0x28 gives kind 2, primary 8 and secondary 0.
BOOL VgaSplitDisplayConfig(PULONG kind, PULONG primary, PULONG secondary, ULONG config) {
    ULONG k = KindOf(config), p, s;
    if (k == 3) return FALSE;
    if (k == 2) {
        p = config & 0xF;
        s = 0;
    } else if (config & 0x40) {
        p = config & DEV_SECOND;
        s = config & DEV_CRT1;
    } else {
        p = config & DEV_CRT1;
        s = config & DEV_SECOND;
    }
    if (kind) *kind = k;
    if (primary) *primary = p;
    if (secondary) *secondary = s;
    return TRUE;
}

// Looks up the low four bits of ulDetectedDevices in a 16-entry map, which comes from a stored
// table or from the driver mode and CRT2 type. Without a bridge the answer is 0x28 at once.
ULONG VgaGetDisplayConfig(PHW_DEVICE_EXTENSION hwde, PULONG pulBandwidthFactor) {
    PHW_DEVICE_EXTENSION p = Primary(hwde);
    if (pulBandwidthFactor) {
        ULONG f = p->pulBandwidthFactor ? *p->pulBandwidthFactor : VgaReadRegistryDword(p, u"Tov.2D.BandWidthFactor", 2);
        *pulBandwidthFactor = f < 2 ? 2 : f;
    }
    if (!p->jBridgeKind) return 0x28;
    UCHAR map[16];
    if (p->ulBehavior == 1) {
        VgaMoveBytes(map, kDefaultMap, 16);
        if (p->pjMapTable) VgaMoveBytes(map, p->pjMapTable, 16);
        else VgaReadRegistry(p, u"Tov.2D.MapTable", map, 16);
    } else {
        ULONG mode = VgaReadRegistryDword(p, u"Tov.2D.DriverMode", 0);
        ULONG crt2 = VgaReadRegistryDword(p, u"Tov.2D.CRT2Type", 0x1008);
        const UCHAR* table = mode == 0 ? kDefaultMap : mode == 1 ? kBothMap : kOneMap;
        VgaMoveBytes(map, table, 16);
        UCHAR all = 0;
        if (mode <= 1) all = crt2 == 0x1001 ? 0x0C : crt2 == 0x1002 ? 0x09 : crt2 == 0x1004 ? 0x0A : 0;
        if (all) {
            if (mode == 1) all |= 0x10;
            // A forced CRT2 type overrides the whole map, so detection no longer matters: type
            // 0x1001 gives 0x0C in mode 0 and 0x1C in mode 1.
            for (UCHAR& m : map) m = all;
        }
    }
    ULONG config = map[hwde->ulDetectedDevices & 0xF];
    if (p->jConfigLock) {
        ULONG current = KindOf(hwde->ulDisplayConfig), next = KindOf(config);
        // While locked, a change out of kind 0, or from kind 1 or 2 into kind 0, is refused and
        // the current byte stays; a move between kinds 1 and 2 passes.
        if ((current == 0 && next != 0) || ((current == 1 || current == 2) && next == 0)) config = hwde->ulDisplayConfig;
    }
    return config;
}

VOID VgaComputeBandwidth(PHW_DEVICE_EXTENSION hwde, PUSHORT bw1, PUSHORT bw2, ULONG config) {
    ULONG T = hwde->usTotalBandwidth;
    ULONG M = hwde->ulBusWidth ? T * 8 / hwde->ulBusWidth : 0;
    ULONG L = Latency(hwde);
    ULONG F = VgaReadRegistryDword(Primary(hwde), u"Tov.2D.BandWidthFactor", 2);
    if (!F) F = 2;
    ULONG b1 = 0, b2 = 0;
    switch (KindOf(config)) {
    case 0: {
        // The second path's slice s is T / F, at most 1080. For T 800, F 2, a 64-bit bus and
        // latency 103, s and b1 are 400, u is 300, SecondFetch gives 174 and b2 is min(174, 200) =
        // 174.
        ULONG s = T / F < 1080 ? T / F : 1080;
        hwde->ulBandwidthFactor = F;
        b1 = T - s;
        ULONG u = (T - s) * 3 / 4 < 1064 ? (T - s) * 3 / 4 : 1064;
        ULONG x = SecondFetch(M, T - u, L);
        b2 = x < s / 2 ? x : s / 2;
        break;
    }
    case 1: {
        ULONG s = T / 2 < 1080 ? T / 2 : 1080;
        b1 = T - s;
        ULONG h = s / 2;
        ULONG x = SecondFetch(M, T - (h < 540 ? h : 540), L);
        b2 = x < h ? x : h;
        break;
    }
    case 2:
        if (config & DEV_CRT1) {
            b1 = T;
        } else {
            ULONG s = T < 1080 ? T : 1080;
            b1 = s;
            ULONG x = L ? M * 336 / L : 0;
            b2 = x < s / 2 ? x : s / 2;
        }
        break;
    }
    *bw1 = static_cast<USHORT>(b1);
    *bw2 = static_cast<USHORT>(b2);
}

// Can run again on the same extension: a kind 0 split starts from ulViewMemoryLength, not from the
// ulMemorySize narrowed here. TV options are consumed once and then cleared.
VOID VgaSetupDisplayConfig(PHW_DEVICE_EXTENSION hwde) {
    if (hwde->ulTvOptions & 1) {
        hwde->usTvStandard = (hwde->ulTvOptions >> 8) & 3;
        hwde->usTvOutput = (hwde->ulTvOptions >> 10) & 1;
    }
    hwde->ulTvOptions = 0;

    ULONG factor = 2;
    // Must come before ulDisplayConfig is overwritten, because the lock check compares the new
    // byte with the stored one.
    ULONG C = VgaGetDisplayConfig(hwde, &factor);
    VgaWriteRegistry(hwde, u"Tov.2D.LastModeSel", &C, 4);
    ULONG kind = 0, P = 0, Q = 0;
    VgaSplitDisplayConfig(&kind, &P, &Q, C);
    hwde->ulDisplayConfig = C;
    bool primaryOnSecond = P & DEV_SECOND;
    bool isPrimary = Primary(hwde) == hwde;
    // 1 blocks a resolution and depth; for kind 1 the mode loop clears the cell once a mode of
    // that class also passes on the secondary.
    UCHAR filter[14][5];
    for (auto& row : filter)
        for (UCHAR& f : row) f = 1;

    ULONG memSide[2] = {hwde->ulMemorySize, hwde->ulMemorySize};  // A side (primary view), B side
    if (kind == 0) {
        PHW_DEVICE_EXTENSION peer = hwde->pPeerExtension;
        BOOLEAN e0 = TRUE, e1 = TRUE;
        ULONG devices = isPrimary ? P : Q;
        hwde->ulDisplayPath = (devices & DEV_CRT1) ? 0 : 1;
        hwde->ulControllerMask = (devices & DEV_CRT1) ? 8 : 7;
        if (peer) {
            PHW_DEVICE_EXTENSION v0 = hwde->ulDisplayPath == 0 ? hwde : peer;
            PHW_DEVICE_EXTENSION v1 = hwde->ulDisplayPath == 0 ? peer : hwde;
            e0 = v0->bDualView;
            e1 = v1->bDualView;
        }
        Split s{};
        SplitDualViewMemory(hwde, &s, C, e0, e1);
        hwde->ulBandwidthFactor = factor;
        hwde->usBandwidth1 = s.bw[0];
        hwde->usBandwidth2 = s.bw[1];
        ULONG path = hwde->ulDisplayPath;
        hwde->ulMemorySize = s.memory[path];
        hwde->ulFrameBufferLength = s.length[path];
        hwde->ulViewOffset = s.offset[path];
        hwde->ulViewDevices = path == 0 ? (C & DEV_CRT1) : (C & DEV_SECOND);
        ULONG primaryPath = (P & DEV_CRT1) ? 0 : 1;
        // Split is ordered by path, memSide by role, so the primary's path picks which share comes
        // first.
        memSide[0] = s.memory[primaryPath];
        memSide[1] = s.memory[1 - primaryPath];
    } else {
        VgaComputeBandwidth(hwde, &hwde->usBandwidth1, &hwde->usBandwidth2, C);
        hwde->ulViewDevices = P;
        hwde->ulControllerMask = (P & DEV_CRT1) ? 8 : 7;
    }
    USHORT bw1 = hwde->usBandwidth1, bw2 = hwde->usBandwidth2;

    hwde->ulNumModes = hwde->ulNumOtherModes = 0;
    for (ULONG i = 0; i < hwde->ulModeCount; ++i) {
        VGA_MODE* m = &hwde->pModeTable[i];
        // Cleared before any test, so each early continue leaves the mode unoffered.
        m->bOffered = m->bOfferedOther = 0;
        if (m->usBitsPerPixel < 8) continue;
        UCHAR crt1 = m->bCrt1;
        UCHAR second = (m->bLcd && (C & DEV_LCD)) || (m->bCrt2 && (C & DEV_CRT2)) || (m->bTv && (C & DEV_TV));
        UCHAR A = primaryOnSecond ? second : crt1, B = primaryOnSecond ? crt1 : second;
        ULONG bytes = static_cast<ULONG>(m->usWidth) * m->usHeight * (m->usBitsPerPixel / 8);
        bool eightBpp = m->usBitsPerPixel == 8;
        if (kind == 0) {
            UCHAR& secondSide = primaryOnSecond ? A : B;
            if ((IsOtherBridge(hwde) && eightBpp) || m->usHeight < 480 || m->usWidth > 1024) secondSide = 0;
            if (memSide[0] < bytes) A = 0;
            if (memSide[1] < bytes) B = 0;
            if (!A && !B) continue;
        } else {
            if (!A || hwde->ulMemorySize < bytes) continue;
            if (kind == 2 && (P & DEV_SECOND)) {
                if (P == DEV_LCD) {
                    ULONG row = ResolutionClass(m);
                    if (row <= 2 && (m->ulRefreshRate < 60 || m->ulRefreshRate > 75)) continue;
                    if (row == 3 || (m->usWidth >= 1600 && m->usHeight >= 1200)) continue;
                }
                if (m->usWidth > 1280 || (m->usWidth == 1280 && m->ulRefreshRate > 60)) continue;
            }
            if (kind == 1) {
                if (m->usWidth > (hwde->usTvStandard == 2 ? 1280 : 1024)) continue;
                if (IsOtherBridge(hwde) && (C & DEV_LCD) && eightBpp) {
                    A = B = A && B;
                    if (!A) continue;
                }
            }
        }
        USHORT need1 = 0, need2 = 0;
        if (!VgaFindModeTiming(hwde, &need1, &need2, m->usWidth, m->usHeight, m->usBitsPerPixel, m->ulRefreshRate,
                               hwde->ulBusWidth))
            continue;
        bool fits1 = need1 <= bw1, fits2 = need2 <= bw2;
        bool primaryFits = primaryOnSecond ? fits2 : fits1, secondaryFits = primaryOnSecond ? fits1 : fits2;
        if (kind == 0) {
            if (!primaryFits) A = 0;
            if (!secondaryFits) B = 0;
            if (!A && !B) continue;
        } else if (kind == 1) {
            if (!primaryFits) continue;
            if (!secondaryFits) B = 0;
        } else {
            if (!((P & DEV_CRT1) ? fits1 : fits2)) continue;
            B = 0;
        }
        // A and B are roles; a non-primary extension records them swapped so that bOffered refers
        // to its own view.
        m->bOffered = isPrimary ? A : B;
        m->bOfferedOther = isPrimary ? B : A;
        hwde->ulNumModes += m->bOffered;
        hwde->ulNumOtherModes += m->bOfferedOther;
        if (kind == 1 && B) filter[ResolutionClass(m)][DepthClass(m)] = 0;
    }
    if (kind == 1) {
        hwde->ulNumModes = 0;
        for (ULONG i = 0; i < hwde->ulModeCount; ++i) {
            VGA_MODE* m = &hwde->pModeTable[i];
            ULONG rc = ResolutionClass(m);
            // A kind 1 mode stays only if some mode of its size and depth passed on the secondary,
            // at whatever refresh rate; 1024x768 at 16 bits looks at cell [2][2]. Unlisted sizes
            // are exempt.
            if (rc != 13 && filter[rc][DepthClass(m)]) m->bOffered = m->bOfferedOther = 0;
            hwde->ulNumModes += m->bOffered;
        }
    }
}
