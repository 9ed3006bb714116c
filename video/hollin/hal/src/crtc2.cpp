// Table 4: the second CRTC of the two-head chips, for the desktop formats and the video and TV
// formats 0x10000-0xA0000.
#include "hollin/hal/src/internal.h"

using namespace hal;

namespace {

constexpr ULONG kCtl = 0x3C10;
constexpr ULONG kHTotal = 0x3C14;
constexpr ULONG kHSync = 0x3C18;
constexpr ULONG kVTotal = 0x3C1C;
constexpr ULONG kVSync = 0x3C20;
constexpr ULONG kPreload = 0x3C24;
constexpr ULONG kStart0 = 0x3C28;
constexpr ULONG kStart1 = 0x3C2C;
constexpr ULONG kPlane30 = 0x3C30;
constexpr ULONG kPlane34 = 0x3C34;
constexpr ULONG kPlane38 = 0x3C38;
constexpr ULONG kPlane3C = 0x3C3C;
constexpr ULONG kOffset = 0x3C40;
constexpr ULONG kMisc = 0x3C44;
constexpr ULONG kDataCtl = 0x3C4C;

bool interlaced(const HALMODEINFO* m) { return m->flSignalMode & HAL_SIGNAL_INTERLACED; }

// Per format: depth bits 23-21 of the control register, the low byte of the data control (-1: it
// stays 0), the pitch multiplier when programming the mode, and the one of the pitch routine, both
// in quarters (so that 2 means / 2).
struct Format {
    ULONG bpp;
    ULONG depth;
    LONG dataCtl;
    ULONG programQuarters;
    ULONG pitchQuarters;
};
// At a pitch of 1024, the 32-bit row gives 1024 * 16 / 4 = 4096 bytes per line. The two
// multipliers differ for some video formats, so they cannot be merged.
const Format kFormats[] = {
    {15, 1, -1, 8, 8},        {16, 2, -1, 8, 8},        {32, 4, -1, 16, 16},     {0x10000, 4, -1, 16, 16},
    {0x20000, 7, 7, 8, 4},    {0x30000, 7, 7, 8, 4},    {0x40000, 5, 0x87, 8, 8}, {0x50000, 5, 7, 8, 8},
    {0x60000, 4, -1, 8, 16},  {0x70000, 7, 7, 4, 2},    {0x80000, 7, 7, 4, 2},   {0x90000, 5, 0x87, 4, 4},
    {0xA0000, 5, 7, 4, 4},
};

// Returns null for a format not in the table, such as 8 or 24. HALProgramCrtc2 then leaves the
// depth bits at 0 and the pitch unscaled, while HALSetCrtc2Pitch writes nothing.
const Format* format(ULONG bpp) {
    for (const Format& f : kFormats) {
        if (f.bpp == bpp) {
            return &f;
        }
    }
    return nullptr;
}

ULONG HALProgramCrtc2(PHALBOARD b, PHALMODEINFO pMode) {
    HAL_GUARD(b);
    HALMODEINFO m = *pMode;
    // Horizontal values are rounded down to multiples of 8 one by one, before they are added up.
    ULONG W = m.ulDispWidth & ~7u, HFP = m.ulHFPorch & ~7u, HS = m.ulHSync & ~7u, HBP = m.ulHBPorch & ~7u;
    ULONG HOv = m.ulHOvscan & ~7u;
    ULONG vd = interlaced(&m) ? m.ulDispHeight / 2 : m.ulDispHeight;
    ULONG hTotal = W + HFP + HS + HBP + 2 * HOv;
    ULONG hSyncStart = W + HFP + HOv;
    ULONG hSyncEnd = hSyncStart + HS;
    ULONG vTotal = vd + m.ulVFPorch + m.ulVSync + m.ulVBPorch + 2 * m.ulVOvscan;
    ULONG vSyncStart = vd + m.ulVFPorch + m.ulVOvscan;
    ULONG vSyncEnd = vSyncStart + m.ulVSync;

    // The old depth and data control bits are cleared first, so a format without a data control
    // byte does not inherit the previous one.
    ULONG ctl = rd(b, kCtl) & ~0x00E00000u;
    ULONG dataCtl = rd(b, kDataCtl) & ~0xFFu;
    ULONG offset = m.ulFBPitch;
    if (const Format* f = format(m.ulBpp)) {
        ctl |= f->depth << 21;
        if (f->dataCtl >= 0) {
            dataCtl |= static_cast<ULONG>(f->dataCtl);
        }
        offset = offset * f->programQuarters / 4;
    }
    wd(b, kCtl, ctl);
    wd(b, kDataCtl, dataCtl);
    // Display end goes in the high half and total in the low half, each less 8 pixels: 640 and 800
    // give 0x02780318. The width must be at least 8 here and the height at least 1 below, or the
    // subtraction wraps.
    wd(b, kHTotal, (W - 8) << 16 | (hTotal - 8));
    wd(b, kHSync, (hSyncEnd - 8) << 16 | (hSyncStart - 8));
    wd(b, kVTotal, (vd - 1) << 16 | (vTotal - 1));
    wd(b, kVSync, (vSyncEnd - 1) << 16 | (vSyncStart - 1));
    // HALSetCrtc2Pitch writes this same register with its own multiplier and interlace doubling,
    // so the later of the two calls decides.
    wd(b, kOffset, offset);
    // Only bits 16-27 are replaced: 480 lines store 481, or 0x1E1.
    wd(b, kMisc, (rd(b, kMisc) & 0xF000FFFFu) | ((vd + 1) & 0xFFF) << 16);
    return b->ulStatus;
}

ULONG HALSetCrtc2Start(PHALBOARD b, ULONG column, ULONG line) {
    HAL_GUARD(b);
    PHALMODEINFO m = &b->ModeInfoCRTC[1];
    ULONG step = m->ulFBPitch;
    ULONG s0 = m->ulDisplayOrg + step * line + column;
    ULONG s1 = m->ulDisplayOrg2 + step * line + column;
    ULONG desk = m->ulDeskHeight;
    switch (m->ulBpp) {
        case 15: case 16: case 32: case 0x10000: case 0x40000: case 0x50000: {
            // k is the bytes per pixel, which turns both the address and the line step into bytes.
            ULONG k = (m->ulBpp == 32 || m->ulBpp == 0x10000) ? 4 : 2;
            s0 *= k;
            step *= k;
            // The video formats always use both field registers; the desktop ones when interlaced.
            bool video = m->ulBpp == 0x40000 || m->ulBpp == 0x50000;
            // With two fields, one register takes the first line and the other the line after it,
            // one step further on.
            if (video || interlaced(m)) {
                wd(b, kStart1, s0);
                wd(b, kStart0, s0 + step);
            } else {
                wd(b, kStart0, s0);
            }
            break;
        }
        case 0x20000: case 0x30000: {
            wd(b, kStart1, s0);
            wd(b, kStart0, s0 + step);
            // The chroma planes follow the luma plane, each a quarter of its size with half its
            // step. With s0 = 0, a step of 720 and 480 lines, p is 345600 and q is 432000; the
            // second field starts 360 bytes later in each.
            ULONG p = s0 + desk * step;
            wd(b, kPlane3C, p);
            wd(b, kPlane38, p + step / 2);
            ULONG q = p + (desk * (step / 2)) / 2;
            wd(b, kPlane34, q);
            wd(b, kPlane30, q + step / 2);
            break;
        }
        // Here the two fields come from separate surfaces, ulDisplayOrg and ulDisplayOrg2, rather
        // than from alternate lines of one.
        case 0x60000:
            wd(b, kStart1, s0 * 4);
            wd(b, kStart0, s1 * 4);
            break;
        case 0x70000: case 0x80000: {
            step /= 4;
            wd(b, kStart1, s0);
            wd(b, kStart0, s1);
            // Each field has its own set of planes, laid out alike behind its start. A pitch of
            // 2880 makes the step 720; with 240 lines, a is 172800 and c is 43200.
            ULONG a = desk * step;
            wd(b, kPlane3C, s0 + a);
            wd(b, kPlane38, s1 + a);
            ULONG c = (step / 2) * desk / 2;
            wd(b, kPlane34, s0 + a + c);
            wd(b, kPlane30, s1 + a + c);
            break;
        }
        case 0x90000: case 0xA0000:
            wd(b, kStart1, s0 * 2);
            wd(b, kStart0, s1 * 2);
            break;
        default:
            break;
    }
    record_display_start(b, m, column, line);
    return b->ulStatus;
}

ULONG HALSetCrtc2Pitch(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    const Format* f = format(m->ulBpp);
    if (!f) {
        return b->ulStatus;
    }
    ULONG offset = m->ulFBPitch * f->pitchQuarters / 4;
    // Each field must step over the other's lines: 720 pixels at 16 bits give 1440, or 2880 when
    // interlaced.
    if (interlaced(m)) {
        offset *= 2;
    }
    wd(b, kOffset, offset);
    return b->ulStatus;
}

ULONG HALSetCrtc2Preload(PHALBOARD b, ULONG a, ULONG c) {
    HAL_GUARD(b);
    // The halves are added, not masked, so a value of a above 0xFFFF would carry into c.
    wd(b, kPreload, (c << 16) + a);
    return b->ulStatus;
}

ULONG HALCrtc2Off(PHALBOARD b) {
    HAL_GUARD(b);
    // HALProgramCrtc2 changes only bits 21-23 of this register, so programming a mode does not
    // undo the switch-off.
    wd(b, kCtl, (rd(b, kCtl) & ~0x00100001u & ~0x02000000u) | 0x8);
    return b->ulStatus;
}

}  // namespace

// Filled by position, in the member order of HALCRTC2TBL.
HALCRTC2TBL HALCrtc2Tbl = {HALProgramCrtc2, HALSetCrtc2Start, HALSetCrtc2Pitch, HALSetCrtc2Preload, HALCrtc2Off};
