// The monitor timing table: EDID 1.x and 2.0 parsers, the panel default, and how the table trims
// the mode records of each display device.
#include "orvane/src/orvane.h"

namespace {

// Rows are the sizes of kRows. Columns 0 to 8 hold a refresh rate in Hz, or 0 when the monitor
// lacks it; column 9 holds the row's sum, filled in by Finish.
typedef ULONG (*Table)[10];

struct RowSize {
    USHORT width, height;
};
// The position here is the row number used by kColumnRate, kRange, the timing table and kClass, so
// a change of order must be made in all of them.
const RowSize kRows[8] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 960},
                          {1280, 1024}, {1600, 1200}, {1920, 1440}, {2048, 1536}};
// 255 pads the columns that have no rate.
const UCHAR kColumnRate[8][9] = {
    {60, 72, 75, 85, 100, 120, 160, 200, 255}, {56, 60, 72, 75, 85, 100, 120, 160, 255},
    {43, 60, 70, 75, 85, 100, 120, 255, 255},  {60, 255, 255, 255, 255, 255, 255, 255, 255},
    {43, 60, 75, 85, 255, 255, 255, 255, 255}, {60, 65, 70, 75, 85, 255, 255, 255, 255},
    {60, 255, 255, 255, 255, 255, 255, 255, 255}, {60, 255, 255, 255, 255, 255, 255, 255, 255},
};
// Vertical rate (0.1 Hz) and horizontal rate (0.1 kHz) of each column; 0 ends a row.
const USHORT kRange[8][8][2] = {
    {{599, 314}, {728, 378}, {750, 375}, {850, 432}, {1014, 524}, {1210, 622}, {1598, 839}, {2006, 1021}},
    {{562, 351}, {603, 378}, {721, 480}, {750, 468}, {850, 536}, {1021, 653}, {1194, 796}, {1601, 1018}},
    {{434, 355}, {600, 483}, {700, 564}, {750, 600}, {849, 686}, {1000, 800}, {1199, 989}},
    {{600, 483}},
    {{434, 464}, {600, 639}, {750, 799}, {850, 911}},
    {{600, 750}, {650, 812}, {700, 875}, {750, 937}, {850, 1062}},
    {{600, 900}},
    {{600, 960}},
};

int RowOf(ULONG width, ULONG height) {
    for (int r = 0; r < 8; ++r)
        if (kRows[r].width == width && kRows[r].height == height) return r;
    return -1;
}

// The match is exact and 9 means no column: 1024x768 at 75 gives 3, at 76 gives 9. The row must be
// valid, since it indexes the table directly.
ULONG ColumnOf(int row, ULONG rate) {
    for (ULONG c = 0; c < 9; ++c)
        if (kColumnRate[row][c] == rate) return c;
    return 9;
}

// A rate without a column is dropped, not rounded to a neighbour.
void Mark(Table t, int row, ULONG rate) {
    ULONG c = ColumnOf(row, rate);
    if (c < 9) t[row][c] = rate;
}

// Marks a timing of a size; 1280x960 only while the panel's block is read.
void MarkSize(Table t, ULONG width, ULONG height, ULONG rate, BOOLEAN bLcd) {
    int row = RowOf(width, height);
    // The negative row has to be rejected before Mark, which indexes with it.
    if (row < 0 || (row == 3 && !bLcd)) return;
    Mark(t, row, rate);
}

// Limits use kRange's units and are inclusive; a column needs both its rates inside. Limits of
// 50-75 Hz and 30-50 kHz arrive as 500, 750, 300, 500 and mark 60, 72 and 75 for 640x480, while 85
// fails on 850.
void MarkRanges(Table t, ULONG vmin, ULONG vmax, ULONG hmin, ULONG hmax) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8 && kRange[r][c][0]; ++c) {
            ULONG v = kRange[r][c][0], h = kRange[r][c][1];
            if (v >= vmin && v <= vmax && h >= hmin && h <= hmax) t[r][c] = kColumnRate[r][c];
        }
}

// The refresh rate to the nearest Hz of a pixel clock (10 kHz units) over a frame's total.
ULONG RateOf(ULONG clock, ULONG total) {
    if (!total) return 0;
    // Adding the total before dividing by twice the total rounds to nearest. Clock 2518 over 800 x
    // 525 = 420000 gives 50780000 / 840000, which is 60.
    return static_cast<ULONG>((static_cast<ULONGLONG>(clock) * 20000 + total) / (static_cast<ULONGLONG>(total) * 2));
}

void StandardTiming(Table t, const UCHAR* p, BOOLEAN bLcd) {
    // The pair 01 01 marks an unused slot.
    if (p[0] == 1 && p[1] == 1) return;
    // Bytes 0x61 0x40 give (97 + 31) * 8 = 1024 wide, ratio code 1 for a height of 768, and 0 + 60
    // = 60 Hz. Of the four ratios, 4:3 and 5:4 are the ones that occur in kRows; the others end
    // unmarked.
    ULONG width = (p[0] + 31) * 8, height;
    switch (p[1] >> 6) {
    case 0: height = width; break;
    case 1: height = width * 3 / 4; break;
    case 2: height = width * 4 / 5; break;
    default: height = width * 9 / 16; break;
    }
    MarkSize(t, width, height, (p[1] & 0x3F) + 60, bLcd);
}

// An 18-byte detailed timing; returns the size and rate through the marks.
void DetailedTiming(Table t, const UCHAR* d, BOOLEAN bLcd, bool allow960) {
    ULONG clock = d[0] | d[1] << 8;
    // Each 12-bit value has its low byte apart and its high nibble in a shared byte: d[2] = 0x00
    // with d[4] = 0x40 is 1024 active pixels.
    ULONG hActive = d[2] + (d[4] >> 4) * 256, hBlank = d[3] + (d[4] & 0xF) * 256;
    ULONG vActive = d[5] + (d[7] >> 4) * 256, vBlank = d[6] + (d[7] & 0xF) * 256;
    ULONG rate = RateOf(clock, (vActive + vBlank) * (hActive + hBlank));
    // A zero rate comes from a zero clock or an empty frame. With allow960 false, 1280x960 is
    // dropped even for the panel.
    if (!rate || (!allow960 && RowOf(hActive, vActive) == 3)) return;
    MarkSize(t, hActive, vActive, rate, bLcd);
}

// Completes the table once all marks are in: sums the rows, fills gaps between marked rates, sums
// again, then extends a 60 Hz entry to the smaller sizes.
void Finish(Table t) {
    for (int r = 0; r < 8; ++r) {
        t[r][9] = 0;
        for (int c = 0; c < 9; ++c) t[r][9] += t[r][c];
    }
    for (int r = 0; r < 8; ++r) {
        if (!t[r][9]) continue;
        int first = -1, last = -1;
        for (int c = 0; c < 9; ++c)
            if (t[r][c]) {
                if (first < 0) first = c;
                last = c;
            }
        // Rates between the lowest and highest marked are taken as supported: 640x480 with 60 and
        // 85 also gets 72 and 75.
        for (int c = first; c <= last; ++c) t[r][c] = kColumnRate[r][c];
    }
    // The fill above changed the rows, so the first sums no longer hold.
    for (int r = 0; r < 8; ++r) {
        t[r][9] = 0;
        for (int c = 0; c < 9; ++c) t[r][9] += t[r][c];
    }
    auto empty = [&](int upto) {
        for (int r = 0; r <= upto; ++r)
            if (t[r][9]) return false;
        return true;
    };
    auto mark60 = [&](int upto) {
        for (int r = 0; r <= upto; ++r) {
            Mark(t, r, 60);
            t[r][9] += 60;
        }
    };
    // A sum of 60 can come from nothing but a lone 60 Hz mark, as the lowest listed rate is 43. A
    // display that reports just 1280x1024 at 60 therefore gains 640x480, 800x600 and 1024x768 at
    // 60. One existing mark among the smaller rows blocks the extension.
    if ((t[4][9] == 60 || t[3][9] == 60) && empty(2)) mark60(2);
    else if (t[2][9] == 60 && empty(1)) mark60(1);
    else if (t[1][9] == 60 && empty(0)) mark60(0);
}

}  // namespace

// Marks are only added, so the caller must pass a zeroed table, and Finish must come after the
// last of them.
VOID VgaParseEdid1(ULONG (*t)[10], const UCHAR* e, BOOLEAN bLcd) {
    USHORT est = e[0x23] | e[0x24] << 8;
    // Bit numbers count from the low byte: e[0x23] = 0x20 sets bit 5, which marks 640x480 at 60.
    struct { int bit; int row; ULONG rate; } kEst[] = {
        {5, 0, 60}, {3, 0, 72}, {2, 0, 75}, {1, 1, 56}, {0, 1, 60}, {15, 1, 72},
        {14, 1, 75}, {11, 2, 60}, {10, 2, 70}, {9, 2, 75}, {8, 4, 75}};
    for (auto& x : kEst)
        if (est & (1 << x.bit)) Mark(t, x.row, x.rate);
    for (int i = 0; i < 8; ++i) StandardTiming(t, e + 0x26 + 2 * i, bLcd);
    for (int i = 0; i < 4; ++i) {
        const UCHAR* d = e + 0x36 + 18 * i;
        // A zero pixel clock means the 18 bytes are a tagged descriptor, not a timing.
        if (d[0] == 0 && d[1] == 0) {
            if (d[3] == 0xFA) {
                for (int k = 0; k < 6; ++k) StandardTiming(t, d + 5 + 2 * k, bLcd);
            } else if (d[3] == 0xFD) {
                // The bytes are whole Hz and kHz; times ten they match kRange, so 75 Hz becomes
                // 750.
                MarkRanges(t, d[5] * 10, d[6] * 10, d[7] * 10, d[8] * 10);
            }
        } else if (!(d[17] & 0x80)) {
            // Reached when the top bit of byte 17, the interlace flag, is clear.
            DetailedTiming(t, d, bLcd, true);
        }
    }
    Finish(t);
}

// The blocks follow one another from 0x80 with sizes and counts given by the two map bytes, so p
// must advance past each group, in this order, for the next to be found. Needs a zeroed table and
// 256 readable bytes.
VOID VgaParseEdid2(ULONG (*t)[10], const UCHAR* e, BOOLEAN bLcd) {
    constexpr ULONG kEnd = 256;
    ULONG p = 0x80;
    // Every block must lie inside the 256 bytes read; a count that runs past them ends the walk.
    auto fits = [&](ULONG n) { return p + n <= kEnd; };
    UCHAR map1 = e[0x7E], map2 = e[0x7F];
    if (map1 & 0x20) {
        UCHAR n = e[p];
        // The first byte holds the count and, in bit 7, whether entries take 3 bytes or 1. 0x85
        // means 5 * 3 + 1 = 16 bytes to pass.
        p += (n & 0x80) ? (n & 0x1F) * 3 + 1 : (n & 0x1F) + 1;
    }
    for (ULONG i = 0; i < ((map1 >> 2) & 7u) && fits(8); ++i, p += 8) {
        const UCHAR* f = e + p;
        // Each limit is a byte plus two low bits from f[4]: f[0] = 18 with bits 3 is 18 * 4 + 3 =
        // 75 Hz, passed as 750.
        ULONG vmin = (f[0] * 4 + ((f[4] >> 6) & 3)) * 10, vmax = (f[1] * 4 + ((f[4] >> 4) & 3)) * 10;
        ULONG hmin = (f[2] * 4 + ((f[4] >> 2) & 3)) * 10, hmax = (f[3] * 4 + (f[4] & 3)) * 10;
        MarkRanges(t, vmin, vmax, hmin, hmax);
    }
    for (ULONG i = 0; i < (map1 & 3u) && fits(27); ++i, p += 27) {
        const UCHAR* d = e + p;
        // Skipping still advances p by 27, as the step is in the loop header.
        if ((d[26] & 0x80) || !(d[0] | d[1] << 8)) continue;
        ULONG width = d[21] + (d[23] >> 4) * 256, height = d[22] + (d[23] & 0xF) * 256;
        int row = RowOf(width, height);
        if (row < 0 || (row == 3 && !bLcd)) continue;
        ULONG hMin = d[2] + (d[4] >> 4) * 256, vMin = d[3] + (d[4] & 0xF) * 256;
        ULONG hMax = d[11] + (d[13] >> 4) * 256, vMax = d[12] + (d[13] & 0xF) * 256;
        // One size with two clocks and two blankings gives the slowest and fastest rate.
        ULONG low = RateOf(d[0] | d[1] << 8, (height + vMin) * (width + hMin));
        ULONG high = RateOf(d[9] | d[10] << 8, (height + vMax) * (width + hMax));
        auto rateAt = [&](ULONG c) -> ULONG { return c < 9 ? kColumnRate[row][c] : 0; };
        ULONG i0 = 10, j0 = 10;
        for (ULONG c = 0; c < 10; ++c)
            if (rateAt(c) >= low) {
                i0 = c;
                break;
            }
        for (ULONG c = 0; c < 10; ++c)
            if (rateAt(c) > high) {
                j0 = c;
                break;
            }
        // Marks from the first rate not below low up to the one before the first rate above high.
        // At 1024x768, low 60 and high 76 give i0 = 1 and j0 = 4, hence 60, 70 and 75. An i0 of
        // 10, nothing fast enough, marks nothing.
        for (ULONG c = i0; c < j0 && c < 9; ++c) t[row][c] = kColumnRate[row][c];
    }
    for (ULONG i = 0; i < (map2 >> 3u) && fits(4); ++i, p += 4) {
        const UCHAR* c = e + p;
        if (c[1] & 0x40) continue;
        // A 4-byte code of 48, 133 and 75 in bytes 0, 2 and 3 means (48 + 16) * 16 = 1024 wide at
        // 1.33, so 1024x768 at 75.
        ULONG width = (c[0] + 16) * 16;
        int row = -1;
        if (c[2] == 133) {
            switch (width) {
            case 640: row = 0; break;
            case 800: row = 1; break;
            case 1024: row = 2; break;
            // 1280 at 1.33 is 1280x960, kept to the panel as in MarkSize, which this path
            // bypasses.
            case 1280: row = bLcd ? 3 : -1; break;
            case 1600: row = 5; break;
            case 1920: row = 6; break;
            case 2048: row = 7; break;
            }
        } else if (c[2] == 125 && width == 1280) {
            row = 4;
        }
        if (row >= 0) Mark(t, row, c[3]);
    }
    for (ULONG i = 0; i < (map2 & 7u) && fits(18); ++i, p += 18) {
        const UCHAR* d = e + p;
        if ((d[17] & 0x80) || !(d[0] | d[1] << 8)) continue;
        DetailedTiming(t, d, bLcd, false);
    }
    Finish(t);
}

namespace {

// Sets or clears one device flag in the mode records whose size is in kRows; other sizes keep
// theirs. A refresh rate without a column counts as not allowed.
void ApplyMonitorTimings(PHW_DEVICE_EXTENSION hwde, ULONG device) {
    for (ULONG i = 0; i < hwde->ulModeCount; ++i) {
        VGA_MODE* m = &hwde->pModeTable[i];
        int row = RowOf(m->usWidth, m->usHeight);
        if (row < 0) continue;
        ULONG c = ColumnOf(row, m->ulRefreshRate);
        UCHAR allowed = c < 9 && hwde->aulMonitorTiming[row][c] != 0;
        // 1280x960 records use bLcd for whichever device is read. The panel comes last in
        // VgaReadMonitorTimings, so its answer replaces those of the CRT passes.
        if (row == 3 || device == DEV_LCD) m->bLcd = allowed;
        else if (device == DEV_CRT1) m->bCrt1 = allowed;
        else m->bCrt2 = allowed;
    }
}

// Stands in for a panel whose EDID could not be read, using the panel type in CRTC 0x36. Types 3,
// 2 and 1 fall through, so 3 (1280x1024) also gets 1024x768, 800x600 and 640x480. An unlisted type
// leaves the mode records alone.
void PanelDefault(PHW_DEVICE_EXTENSION hwde) {
    if (!((CrtcRead(hwde, 0x37) >> 1) & 7)) return;
    Table t = hwde->aulMonitorTiming;
    switch (CrtcRead(hwde, 0x36) & 0xF) {
    case 3: Mark(t, 4, 60); [[fallthrough]];
    case 2: Mark(t, 2, 60); [[fallthrough]];
    case 1: Mark(t, 0, 60); Mark(t, 1, 60); break;
    case 4: Mark(t, 0, 60); Mark(t, 1, 60); Mark(t, 2, 60); Mark(t, 3, 60); break;
    default: return;
    }
    ApplyMonitorTimings(hwde, DEV_LCD);
}

}  // namespace

// Makes one pass per device through the same table and EDID buffer. A CRT that gives no EDID, or
// one of neither format, keeps the flags its mode records already had.
VOID VgaReadMonitorTimings(PHW_DEVICE_EXTENSION hwde) {
    static const USHORT kDevices[3] = {DEV_CRT1, DEV_CRT2, DEV_LCD};
    for (USHORT device : kDevices) {
        // The parsers add marks without clearing, so the previous device's rates would otherwise
        // carry over.
        VideoPortZeroMemory(hwde->aulMonitorTiming, sizeof(hwde->aulMonitorTiming));
        BOOLEAN bLcd = device == DEV_LCD;
        if (bLcd) hwde->usPanelClass = 0;
        if (!GetDDCInformation(hwde, device, hwde->ajEdid, sizeof(hwde->ajEdid))) {
            if (bLcd) PanelDefault(hwde);
            continue;
        }
        if (IsEdid1Header(hwde->ajEdid)) VgaParseEdid1(hwde->aulMonitorTiming, hwde->ajEdid, bLcd);
        else if (hwde->ajEdid[0] == 0x20) VgaParseEdid2(hwde->aulMonitorTiming, hwde->ajEdid, bLcd);
        else continue;
        ApplyMonitorTimings(hwde, device);
        if (bLcd) {
            static const USHORT kClass[8] = {7, 6, 1, 2, 2, 5, 4, 3};
            // The largest size with a rate decides the class: a panel whose top row is 1024x768
            // (row 2) gets 1. This reads the sums Finish left in column 9.
            for (int r = 7; r >= 0; --r)
                if (hwde->aulMonitorTiming[r][9]) {
                    hwde->usPanelClass = kClass[r];
                    break;
                }
        }
    }
}
