// Table 3: the first CRTC, the VGA-compatible one with the chip's extended registers.
#include "hollin/hal/src/internal.h"

using namespace hal;

namespace {

constexpr ULONG kRdx3026 = 0x3026;

bool interlaced(const HALMODEINFO* m) { return m->flSignalMode & HAL_SIGNAL_INTERLACED; }

// The external RAMDAC of the older boards doubles start address and offset.
bool dac_doubles(PHALBOARD b, const HALMODEINFO* m) {
    return b->CrtcClockLimits[0][5] == kRdx3026 && !(m->flModeType & HAL_MODE_NO_DAC_DOUBLE);
}

// Moves one bit of a value to another position, which is how timing values are split over the
// overflow registers: bit(0x20B, 9, 5) is 0x20.
ULONG bit(ULONG v, int from, int to) { return ((v >> from) & 1) << to; }

// Works out the refresh rate the mode would have with every line shown twice, and calls it
// double-scanned if that is within 10 of the requested rate. With a clock of 12587, a horizontal
// total of 400, 240 lines and 45 blanking lines, 31467 / 525 gives 59, which fits a 60 Hz request.
ULONG HALCheckDoubleScan(PHALBOARD b, const HALMODEINFO* m, PUCHAR doubled) {
    *doubled = 0;
    if (interlaced(m)) {
        return b->ulStatus;
    }
    ULONG ht = htotal(m);
    ULONG lines = 2 * m->ulDispHeight + m->ulVFPorch + m->ulVSync + m->ulVBPorch;
    // Either total may be zero in an incomplete mode and both are divisors below; such a mode
    // counts as not doubled.
    if (ht == 0 || lines == 0) {
        return b->ulStatus;
    }
    ULONG lineRate = m->ulPixClock * 1000 / ht;
    ULONG rate = lineRate / lines;
    ULONG diff = rate > m->ulRefreshRate ? rate - m->ulRefreshRate : m->ulRefreshRate - rate;
    *doubled = diff < 10 ? 1 : 0;
    return b->ulStatus;
}

ULONG HALProgramCrtc1(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    UCHAR doubled = 0;
    b->pCrtcTbl->CheckDoubleScan(b, m, &doubled);
    // From here on vd is the number of lines the CRTC scans per field: half the height when
    // interlaced, twice the height when double-scanned.
    ULONG vd = m->ulDispHeight;
    if (interlaced(m)) {
        vd /= 2;
    }
    if (doubled) {
        vd *= 2;
    }
    ULONG W = m->ulDispWidth, HFP = m->ulHFPorch, HS = m->ulHSync, HBP = m->ulHBPorch, HOv = m->ulHOvscan;
    ULONG VFP = m->ulVFPorch, VS = m->ulVSync, VBP = m->ulVBPorch, VOv = m->ulVOvscan;

    // Horizontal values are in characters of 8 pixels, with the VGA offsets of 5 for the total and
    // 1 for the display end. For 640 pixels with porches and sync of 16, 96 and 48, the total is
    // 95, display end 79, sync 81 to 93 and blank end 99.
    ULONG hTotal = ((W + 2 * HOv + HFP + HS + HBP) >> 3) - 5;
    ULONG hDispEnd = (W >> 3) - 1;
    ULONG hBlankStart = (HOv >> 3) + hDispEnd;
    ULONG hSyncStart = (HFP >> 3) + hBlankStart;
    ULONG hBlankEnd = ((HFP + HS + HBP) >> 3) + hBlankStart;
    ULONG hSyncEnd = (HS >> 3) + hSyncStart;

    // Vertical values count lines, with the total stored less 2: 480 + 10 + 2 + 33 gives 523, with
    // the display end at 479.
    ULONG vTotal = VFP + 2 * VOv - 2 + VS + VBP + vd;
    ULONG vDispEnd = vd - 1;
    ULONG vBlankStart = vd - 1 + VOv;
    ULONG vSyncStart = VFP + vBlankStart;
    ULONG vSyncEnd = VS + vSyncStart;
    ULONG vBlankEnd = VS + VFP + VBP + vBlankStart;

    // Bit 7 of register 0x11 write-protects CRTC registers 0-7. It must be cleared first, or the
    // horizontal timing and the overflow bits would not be taken.
    set_crtc(b, 0x11, crtc(b, 0x11) & 0x7F);
    set_crtc(b, 0x00, static_cast<UCHAR>(hTotal));
    set_crtc(b, 0x01, static_cast<UCHAR>(hDispEnd));
    set_crtc(b, 0x02, static_cast<UCHAR>(hBlankStart));
    set_crtc(b, 0x03, static_cast<UCHAR>(hBlankEnd & 0x1F));
    set_crtc(b, 0x04, static_cast<UCHAR>(hSyncStart));
    // The blank end is spread over three registers: 99 puts 3 in register 3, its bit 5 in bit 7
    // here and its bit 6 in extension register 1.
    set_crtc(b, 0x05, static_cast<UCHAR>(bit(hBlankEnd, 5, 7) | (hSyncEnd & 0x1F)));
    set_crtc(b, 0x06, static_cast<UCHAR>(vTotal));
    set_crtc(b, 0x07, static_cast<UCHAR>(bit(vTotal, 8, 0) | bit(vDispEnd, 8, 1) | bit(vSyncStart, 8, 2) |
                                         bit(vBlankStart, 8, 3) | bit(vTotal, 9, 5) | bit(vDispEnd, 9, 6) |
                                         bit(vSyncStart, 9, 7)));
    set_crtc(b, 0x08, 0);
    set_crtc(b, 0x09, static_cast<UCHAR>(bit(vBlankStart, 9, 5) | (doubled ? 1 : 0)));
    set_crtc(b, 0x10, static_cast<UCHAR>(vSyncStart));
    // The upper nibble read back still has bit 7 clear, so the CRTC stays unlocked until
    // HALLockCrtc is called.
    set_crtc(b, 0x11, static_cast<UCHAR>((crtc(b, 0x11) & 0xF0) | (vSyncEnd & 0x0F)));
    set_crtc(b, 0x12, static_cast<UCHAR>(vDispEnd));
    set_crtc(b, 0x15, static_cast<UCHAR>(vBlankStart));
    set_crtc(b, 0x16, static_cast<UCHAR>(vBlankEnd));
    set_crtc(b, 0x17, 0xC3);
    set_crtc(b, 0x18, 0);

    set_crtcext(b, 0, static_cast<UCHAR>((crtcext(b, 0) & 0x7F) | (interlaced(m) ? 0x80 : 0)));
    set_crtcext(b, 1, static_cast<UCHAR>(bit(hTotal, 8, 0) | bit(hBlankStart, 8, 1) | bit(hSyncStart, 8, 2) |
                                         bit(hBlankEnd, 6, 6)));
    set_crtcext(b, 2, static_cast<UCHAR>(((vTotal >> 10) & 3) | bit(vDispEnd, 10, 2) | ((vBlankStart >> 10) & 3) << 3 |
                                         ((vSyncStart >> 10) & 3) << 5));
    // Bit 7 is the extended-mode flag that HALEnterExtendedMode and HALIsModeProgrammed test. The
    // low bits hold the bytes per pixel less one, which HALSetCrtcPriority reads back.
    UCHAR ext3 = 0x80;
    switch (m->ulBpp) {
        case 15: case 16: ext3 = 0x81; break;
        case 24: ext3 = 0x82; break;
        case 32: ext3 = 0x83; break;
        default: break;
    }
    set_crtcext(b, 3, ext3);
    ULONG ext5 = 0;
    // The mode manager always sets a zoom of at least 1; a zoom of 0 is taken as 1.
    if (interlaced(m)) {
        ULONG zoom = m->ulZoom ? m->ulZoom : 1;
        // Gives about half a line in characters, divided by the zoom: 800 pixels at zoom 1 yield
        // (100 * 10 + 5) / 20 = 50. A progressive mode writes 0.
        ext5 = (((W + HFP + HBP) >> 3) * 10 + 5) / (20 * zoom);
    }
    set_crtcext(b, 5, static_cast<UCHAR>(ext5));
    return b->ulStatus;
}

ULONG HALLockCrtc(PHALBOARD b) {
    HAL_GUARD(b);
    set_crtc(b, 0x11, crtc(b, 0x11) | 0x80);
    return b->ulStatus;
}

ULONG HALUnlockCrtc(PHALBOARD b) {
    HAL_GUARD(b);
    wb(b, kMiscWrite, rb(b, kMiscRead));
    set_crtc(b, 0x11, crtc(b, 0x11) & 0x7F);
    return b->ulStatus;
}

ULONG HALSetCrtc1Start(PHALBOARD b, ULONG column, ULONG line) {
    HAL_GUARD(b);
    PHALMODEINFO m = &b->ModeInfoCRTC[0];
    // Needs the pitch, origin and depth already recorded for this CRTC. The result is in units of
    // 8 bytes; at 24 bits per pixel the multiplication comes before the division so the fraction
    // is not lost early.
    ULONG start = m->ulFBPitch * line + m->ulDisplayOrg + column;
    switch (m->ulBpp) {
        case 15: case 16: start /= 4; break;
        case 24: start = start * 3 / 8; break;
        case 32: start /= 2; break;
        default: start /= 8; break;
    }
    if (dac_doubles(b, m)) {
        start *= 2;
    }
    set_crtc(b, 0x0D, static_cast<UCHAR>(start));
    set_crtc(b, 0x0C, static_cast<UCHAR>(start >> 8));
    UCHAR ext0 = crtcext(b, 0);
    set_crtcext(b, 0, static_cast<UCHAR>((ext0 & 0xB0) | ((start >> 16) & 0x0F) | bit(start, 20, 6)));
    record_display_start(b, m, column, line);
    return b->ulStatus;
}

ULONG HALSetCrtc1Pitch(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG offset = m->ulFBPitch * (m->ulBpp == 15 ? 16 : m->ulBpp);
    // Normally counts units of 16 bytes: 1024 pixels at 32 bits give 256, so register 0x13 gets 0
    // and the extension bits get 1. The PITCH64 case counts units of 8 bytes, rounded down to an
    // even number.
    offset = (m->flModeType & HAL_MODE_PITCH64) ? (offset / 64) & ~1u : offset / 128;
    // An interlaced field shows every other line, so the step from line to line must skip one.
    if (interlaced(m)) {
        offset *= 2;
    }
    if (dac_doubles(b, m)) {
        offset *= 2;
    }
    set_crtc(b, 0x13, static_cast<UCHAR>(offset));
    set_crtcext(b, 0, static_cast<UCHAR>((crtcext(b, 0) & ~0x30) | ((offset >> 8) & 3) << 4));
    b->ModeInfoCRTC[0].ulFBPitch = m->ulFBPitch;
    return b->ulStatus;
}

ULONG HALEnterExtendedMode(PHALBOARD b) {
    HAL_GUARD(b);
    if (crtcext(b, 3) & 0x80) {
        return b->ulStatus;
    }
    // The screen is blanked while the mode bit changes, and turned on again only if it was on
    // before.
    UCHAR on = 0;
    b->pVgaDacTbl->IsScreenOn(b, &on);
    b->pVgaDacTbl->ScreenOff(b);
    stall(b, 10);
    set_crtcext(b, 3, crtcext(b, 3) | 0x80);
    wb(b, kMiscWrite, rb(b, kMiscRead) & ~0x02);
    // Writes the whole register, leaving just the screen-off bit set, so the screen stays dark
    // until ScreenOn.
    set_seq(b, 1, 0x20);
    if (on) {
        b->pVgaDacTbl->ScreenOn(b);
    }
    return b->ulStatus;
}

ULONG HALSetCrtcPriority(PHALBOARD b) {
    HAL_GUARD(b);
    UCHAR on = 0;
    b->pVgaDacTbl->IsScreenOn(b, &on);
    LONG s = crtcext(b, 3) & 7;
    ULONG k;
    switch ((rd(b, kMemCtl) >> 22) & 3) {
        case 1: k = 41; break;
        case 2: k = 32; break;
        default: k = 52; break;
    }
    const HALSCLKINFO& c = b->SClkInfo;
    ULONG low = c.ucMemoryClockDiv & 0x0F;
    // The high nibble of the divider byte multiplies and the low nibble divides, so 0x12 halves
    // the PLL frequency. A low nibble of 0 gives clock 0, which skips the divisions below.
    LONG mclk = low ? static_cast<LONG>(c.ulSystemPllFreq * (c.ucMemoryClockDiv >> 4) / low) : 0;
    LONG p = static_cast<LONG>(b->ModeInfoCRTC[0].ulPixClock);
    LONG a = 0, bb = 0;
    if (mclk > 0) {
        // Signed arithmetic, because a fast pixel clock can push this below zero, where it is
        // clamped to 0. With both clocks at 100000, k = 52 and s = 0, a is 4 and bb is 1, so 0x14
        // is written. The result cannot exceed 5, so it fits its three bits.
        a = (mclk * 368 - (static_cast<LONG>(k) * p + mclk) * (s + 1)) / (64 * mclk);
        bb = (s + 1) * p / mclk;
    }
    if (a < 0) {
        a = 0;
    }
    b->pVgaDacTbl->ScreenOff(b);
    LONG lo = a < bb ? a : bb;
    set_crtcext(b, 6, static_cast<UCHAR>(((lo & 7) << 4) | (a & 7)));
    if (on) {
        b->pVgaDacTbl->ScreenOn(b);
    }
    return b->ulStatus;
}

ULONG HALCrtc1Off(PHALBOARD b) {
    HAL_GUARD(b);
    set_seq(b, 1, seq(b, 1) | 0x20);
    set_dac(b, 0x1A, dac(b, 0x1A) & ~0x04);
    return b->ulStatus;
}

ULONG HALCrtc1On(PHALBOARD b) {
    HAL_GUARD(b);
    set_dac(b, 0x1A, dac(b, 0x1A) & ~0x04);
    set_seq(b, 1, seq(b, 1) & ~0x20);
    return b->ulStatus;
}

// Changes the mode in place, so it only has an effect if it runs before the mode is programmed.
// Zooms and depths not listed leave the mode alone.
ULONG HALAlignHorizontalTotal(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG t = htotal(m);
    ULONG granule;
    switch (m->ulZoom) {
        case 1: granule = 16; break;
        case 2: granule = 32; break;
        case 3: case 4: granule = 64; break;
        default: return b->ulStatus;
    }
    ULONG c;
    switch (m->ulBpp) {
        case 8: c = t / 8; break;
        case 15: case 16: c = t / 4; break;
        case 24: c = t * 3 / 8; break;
        case 32: c = t / 2; break;
        default: return b->ulStatus;
    }
    // Acts only when the line is one 8-byte unit short of a full granule. At 8 bits and zoom 1, a
    // total of 1016 gives 127 units, 15 modulo 16; the total becomes 1024 and a clock of 65024
    // rises by 512, which keeps the line rate.
    if (granule - (c % granule) == 1 && t != 0) {
        m->ulHBPorch += 8;
        m->ulPixClock += m->ulPixClock * 8 / t;
    }
    return b->ulStatus;
}

// Puts back together the value HALProgramCrtc1 spread over the registers, which is the number of
// lines less one. Bit 10 counts only in extended mode.
ULONG vertical_display_end(PHALBOARD b, UCHAR ext3, UCHAR ovf) {
    ULONG d = crtc(b, 0x12) + bit(ovf, 1, 8) + bit(ovf, 6, 9);
    if (ext3 & 0x80) {
        d += bit(crtcext(b, 2), 2, 10);
    }
    return d;
}

ULONG HALIsCrtcRunning(PHALBOARD b, PUCHAR running) {
    HAL_GUARD(b);
    *running = 1;
    UCHAR ext1 = crtcext(b, 1);
    if (ext1 & 0x30) {
        *running = 0;
        return b->ulStatus;
    }
    UCHAR ext3 = crtcext(b, 3);
    ULONG h = crtc(b, 0x00) + (((ext1 & 1) && (ext3 & 0x80)) ? 256 : 0);
    // Judged from the registers alone: a total not beyond its display end cannot be a working
    // timing, so cleared registers read as stopped. The 640 by 480 example has 95 against 79 and
    // 523 against 479, and counts as running.
    if (h <= crtc(b, 0x01)) {
        *running = 0;
        return b->ulStatus;
    }
    UCHAR ovf = crtc(b, 0x07);
    ULONG v = crtc(b, 0x06) + bit(ovf, 0, 8) + bit(ovf, 5, 9);
    if (ext3 & 0x80) {
        UCHAR ext2 = crtcext(b, 2);
        v += bit(ext2, 0, 10) + bit(ext2, 1, 11);
    }
    ULONG d = vertical_display_end(b, ext3, ovf);
    *running = v > d ? 1 : 0;
    return b->ulStatus;
}

ULONG HALIsModeProgrammed(PHALBOARD b, const HALMODEINFO* m, PUCHAR programmed) {
    HAL_GUARD(b);
    *programmed = 0;
    const HALMODEINFO& cur = b->ModeInfoCRTC[0];
    if ((m->flModeType & HAL_MODE_FLAG19) || (m->flModeType & HAL_MODE_FLAG20)) {
        return b->ulStatus;
    }
    if (cur.ulDispWidth != m->ulDispWidth || cur.ulDispHeight != m->ulDispHeight || cur.ulDeskWidth != m->ulDeskWidth ||
        cur.ulDeskHeight != m->ulDeskHeight || cur.flModeType != m->flModeType) {
        return b->ulStatus;
    }
    UCHAR ext3 = crtcext(b, 3);
    // The record alone is not enough, since the registers may have changed since; the width is
    // recomputed from them, as in (79 + 1) * 8 = 640.
    if (!(ext3 & 0x80) || (crtc(b, 0x01) + 1u) * 8 != m->ulDispWidth) {
        return b->ulStatus;
    }
    *programmed = vertical_display_end(b, ext3, crtc(b, 0x07)) + 1 == m->ulDispHeight ? 1 : 0;
    return b->ulStatus;
}

}  // namespace

// Filled by position, so the order must match the members of HALCRTCTBL.
HALCRTCTBL HALCrtcTbl = {
    HALCheckDoubleScan, HALProgramCrtc1,  HALLockCrtc,        HALUnlockCrtc,        HALSetCrtc1Start,
    HALSetCrtc1Pitch,   HALEnterExtendedMode, HALSetCrtcPriority, HALCrtc1Off,      HALCrtc1On,
    HALAlignHorizontalTotal, HALIsCrtcRunning, HALIsModeProgrammed,
};
