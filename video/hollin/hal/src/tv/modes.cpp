// The encoder's output modes, detection, standard and cable type, mode checks and the
// video-parameter adjustments.
#include <cstring>

#include "hollin/hal/src/tv/jix.h"

using namespace hal;
using namespace hal::jix;

namespace {

// Puts the encoder into its output modes and handles detection, standard, cable type, mode checks
// and position changes. A typical mode routine checks for an encoder, holds updates, loads the
// register sets of the current standard, writes timing and output controls, and releases the hold.
// It then records a state number on the board, but only if no error is held. Detection and the
// change of standard read that number to decide whether they may, or must, reprogram the encoder.
// Writes that follow the register sets often override values from them, so their order matters.
void hold(PHALBOARD b) { call(b, kSetUpdateHold, ULONG{0}); }
void release(PHALBOARD b) { call(b, kSetUpdateHold, ULONG{1}); }

// The state of a routine that ran without an error.
ULONG done(PHALBOARD b, UCHAR state) {
    // A warning still counts as success; after an error the previous state number stays. State 0
    // means disabled and 2 means colour bars, and other routines test for both.
    if (!HALIsErrorHeld(b->ulStatus)) {
        tv_state(b) = state;
    }
    return b->ulStatus;
}

// A timing record into the encoder with its output controls; the caller's are the bits of 0xB0
// above the cable type, the output select of 0x94 and bit 4 of 0x8D.
void write_record(PHALBOARD b, PHALMODEINFO m, PULONG r, UCHAR b0, UCHAR select, UCHAR x8d) {
    set_reg(b, 0xB3, 1);
    // Keeps the low three bits, which hold the cable type.
    modify(b, 0xB0, 0x07, b0);
    // Clears bits 1 and 2 only, so the sync line's bits 4 and 5 keep their level.
    modify(b, 0xB9, 0xF9, 0);
    modify(b, 0xBF, 0xFF, 0x02);
    modify(b, 0x94, 0x0F, select);
    call(b, kWritePll, r);
    set_reg(b, 0x8C, 0x20);
    modify(b, 0x8D, 0x0C, x8d);
    call(b, kWriteTiming, m, r);
}

ULONG crtc_to_tv(PHALBOARD b, PHALMODEINFO m, ULONG route) {
    if (!has_encoder(b)) {
        return report(b, 0xB0709060);
    }
    // Bits 4 to 7 of the signal word name the mode's standard, so 0x10 fits only standard 1. A
    // mismatch is refused before any register is touched.
    if (tv_standard(b) != ((m->flSignalMode >> 4) & 15)) {
        return report(b, 0xB0709114);
    }
    hold(b);
    chip_route(b, route);
    // Restarts the encoder and loads the sets, so it has to come before the timing record and the
    // reapplied proc-amp and cable values.
    program_sets(b);
    ULONG r[kRecord] = {};
    call(b, kBuildTiming, ULONG{tv_standard(b)}, m, PULONG{r});
    write_record(b, m, r, 0x08, 0xB1, 0);
    reapply(b);
    call(b, kApplyPosition, m);
    release(b);
    set_reg(b, 0x95, 0x20);
    call(b, kAlignHorizontalOffset, m);
    return done(b, 1);
}

// The record of a mode taken from monitor timings; `rounded` clears the low three bits of the
// horizontal porches and sync first.
void record_from_timings(PHALBOARD b, HALMODEINFO m, bool rounded, ULONG which, PULONG r) {
    // The mode is passed by value, so the rounding does not reach the caller. It comes before the
    // totals are taken, which therefore match the rounded parts: a porch of 45 becomes 40.
    if (rounded) {
        m.ulHFPorch &= ~7u;
        m.ulHSync &= ~7u;
        m.ulHBPorch &= ~7u;
    }
    ULONG pm = 0, pn = 0, pp = 0, ps = 0;
    b->pVgaDacTbl->CalcPixelPLL(b, m.ulPixClock, which, &pm, &pn, &pp, &ps);
    ULONG ht = htotal(&m), vt = vtotal(&m), w = m.ulDispWidth;
    r[0] = pm;
    r[1] = pn;
    // Packs the divider below the range code, with a fixed bit above: ps = 1 and pp = 1 give (0x11
    // << 3) | 1 = 0x89. HSLJIXWritePll sends this to 0x82.
    r[2] = ((ps | 0x10) << 3) | pp;
    r[3] = r[4] = r[13] = r[14] = r[19] = 0;
    // Positions count from the start of sync. A sync of 96, a back porch of 48 and a width of 640
    // give 96, 140 and 784.
    r[5] = m.ulHSync;
    r[6] = m.ulHSync + m.ulHBPorch - 4;
    r[7] = w + m.ulHSync + m.ulHBPorch;
    // Rounds the total down to a multiple of eight after adding one, then takes off two: 800 gives
    // 798.
    r[8] = ((ht + 1) & ~7u) - 2;
    r[9] = m.ulVSync - 1;
    r[10] = m.ulVSync + m.ulVBPorch;
    r[11] = m.ulDispHeight + m.ulVSync + m.ulVBPorch;
    r[12] = vt - 1;
    r[15] = r[8];
    r[16] = ht - 34;
    r[17] = vt - 2;
    r[18] = 46;
    // Without rounding, the horizontal total is used as it is: 800 gives 801 and 800. These lines
    // must follow the general ones, whose values they replace.
    if (!rounded) {
        r[8] = ht + 1;
        r[9] = 14;
        r[15] = ht;
    }
}

// The steps the video modes share after the register sets.
void video_outputs(PHALBOARD b, UCHAR reg33) {
    set_reg(b, 0xB3, 1);
    // Bit 7 is set while the outputs are programmed and cleared by the final write of 0x20.
    set_reg(b, 0x82, 0xA0);
    modify(b, 0xD3, 0xFD, 0x01);
    modify(b, 0x8C, 0x0F, 0x10);
    modify(b, 0x94, 0x0F, 0xA0);
    // Replaces the value set B has just put in 0x33, so this must run after the sets.
    set_reg(b, 0x33, reg33);
    modify(b, 0x8D, 0x08, 0x03);
    modify(b, 0xB9, 0xF9, 0);
    modify(b, 0xBF, 0xFF, 0x02);
    reapply(b);
    chip_route(b, 4);
    set_reg(b, 0x82, 0x20);
}

// Width and height must match as a pair; 800x480 is refused although both numbers occur in the
// list.
bool shape_known(const HALMODEINFO* m) {
    static const ULONG kSizes[][2] = {{640, 400}, {640, 480}, {720, 480}, {720, 576}, {800, 600}, {1024, 768}};
    for (const auto& s : kSizes) {
        if (m->ulDispWidth == s[0] && m->ulDispHeight == s[1]) return true;
    }
    return false;
}

}  // namespace

ULONG HSLJIXSetModeCRTC1ToTV(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    return crtc_to_tv(b, m, 2);
}

ULONG HSLJIXSetModeCRTC2ToTV(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    return crtc_to_tv(b, m, 3);
}

ULONG HSLJIXSetTVColorBarMode(PHALBOARD b) {
    HAL_GUARD(b);
    if (!has_encoder(b)) {
        return report(b, 0xB070A060);
    }
    hold(b);
    ULONG a[kSetA] = {}, c[kSetB] = {}, r[kRecord] = {};
    // All three tables are fetched before the restart; they depend only on the standard, so no
    // mode is needed from the caller.
    call(b, kGetStandardSetA, ULONG{tv_standard(b)}, PULONG{a});
    call(b, kGetStandardSetB, ULONG{tv_standard(b)}, ULONG{0}, PULONG{c});
    call(b, kGetColorBarTiming, ULONG{tv_standard(b)}, PULONG{r});
    call(b, kRestartEncoder);
    call(b, kWriteStandardSetA, PULONG{a});
    // The hold ends between the two sets here, so set B and the timing record are written with
    // updates released.
    release(b);
    call(b, kWriteStandardSetB, PULONG{c});
    write_record(b, &b->ModeInfoCRTC[0], r, 0, 0x80, 0x10);
    reapply(b);
    set_reg(b, 0x95, 0x20);
    chip_route(b, 0);
    return done(b, 2);
}

ULONG HSLJIXSetTVPassThroughMode(PHALBOARD b, ULONG) {
    HAL_GUARD(b);
    if (!has_encoder(b)) {
        return report(b, 0xB070B060);
    }
    chip_route(b, 1);
    hold(b);
    program_sets(b);
    set_reg(b, 0xB3, 1);
    modify(b, 0x94, 0x0F, 0x80);
    set_reg(b, 0x82, 0x20);
    set_reg(b, 0x33, 0x15);
    modify(b, 0x8D, 0x08, 0x03);
    modify(b, 0xB9, 0xF9, 0);
    modify(b, 0xBF, 0xFF, 0x02);
    release(b);
    reapply(b);
    call(b, kStrobeD4);
    return done(b, 3);
}

ULONG HSLJIXSetModeFromTimings(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG r[kRecord] = {};
    // Uses rounded timings and does not load the standard sets, so the record alone defines the
    // picture timing.
    record_from_timings(b, *m, true, 2, r);
    call(b, kRestartEncoder);
    set_reg(b, 0xB0, 3);
    modify(b, 0xB9, 0xFB, 0x02);
    modify(b, 0xBF, 0xFF, 0x22);
    modify(b, 0x8D, 0x0C, 0);
    set_reg(b, 0x8C, 0x20);
    modify(b, 0x94, 0x0F, 0xB0);
    call(b, kWritePll, PULONG{r});
    call(b, kWriteTiming, m, PULONG{r});
    set_reg(b, 0xB3, 1);
    // Routes 2 and 3 are the ones the CRTC1 and CRTC2 modes use.
    chip_route(b, (m->flModeType & HAL_MODE_FLAG19) ? 3 : 2);
    call(b, kAlignHorizontalOffset, m);
    return done(b, 4);
}

ULONG HSLJIXSetModeYUV(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    if (!has_encoder(b)) {
        return report(b, 0xB071B060);
    }
    ULONG r[kRecord] = {};
    call(b, kRestartEncoder);
    // Keeps the porches and sync unrounded and asks the PLL routine for 0 instead of 2, unlike
    // HSLJIXSetModeFromTimings.
    record_from_timings(b, *m, false, 0, r);
    call(b, kWritePll, PULONG{r});
    call(b, kWriteTiming, m, PULONG{r});
    set_reg(b, 0xB3, 1);
    set_reg(b, 0x8C, 0x20);
    modify(b, 0x94, 0x0F, 0xA0);
    return done(b, 7);
}

ULONG HSLJIXSetModeVideo(PHALBOARD b) {
    HAL_GUARD(b);
    if (!has_encoder(b)) {
        return report(b, 0xB0718060);
    }
    hold(b);
    program_sets(b);
    video_outputs(b, 0x15);
    release(b);
    return done(b, 5);
}

ULONG HSLJIXSetModeVideoRev0(PHALBOARD b) {
    HAL_GUARD(b);
    if (!has_encoder(b)) {
        return report(b, 0xB0718060);
    }
    bool ntsc = tv_standard(b) == 1;
    hold(b);
    program_sets(b);
    set_reg(b, 0xB3, 1);
    set_reg(b, 0x82, 0xA0);
    modify(b, 0x8C, 0x0F, 0x10);
    modify(b, 0x94, 0x0F, 0xB0);
    set_reg(b, 0x33, 0x15);
    modify(b, 0x8D, 0x08, 0x03);
    modify(b, 0xB9, 0xF9, 0);
    modify(b, 0xBF, 0xFF, 0x02);
    release(b);
    reapply(b);
    if (ntsc) {
        // Standard 1 only: 0x06B2 goes out as 0xB2, then 0x06, into each register pair.
        set_reg16(b, 0xA0, 0x06B2);
        set_reg16(b, 0x96, 0x06B2);
        modify(b, 0xB0, 0x7F, 0);
        // Clears bit 4, which was set in 0x8C further up, so it stays on only for the other
        // standard.
        modify(b, 0x8C, 0xEF, 0);
    }
    modify(b, 0xD4, static_cast<UCHAR>(~0x02), ntsc ? 0x02 : 0);
    if (ntsc) {
        set_reg(b, 0x95, 0x20);
    }
    chip_route(b, 4);
    call(b, kStrobeD4);
    return done(b, 5);
}

ULONG HSLJIXSetModeCRTC2ToTVYUV(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG t[8] = {};
    call(b, kGetTVVideoTiming, m, PULONG{t});
    struct Depth {
        // One row per pixel format code: the bits for 0x3C10, the low byte for 0x3C4C and the
        // multiplier for the pitch.
        ULONG bpp, field, low, factor;
    };
    static const Depth kDepths[] = {
        {15, 0x200000, 0, 2},      {16, 0x400000, 0, 2},      {32, 0x800000, 0, 4},   {0x10000, 0x800000, 0, 4},
        {0x20000, 0xE00000, 7, 2}, {0x30000, 0xE00000, 7, 2}, {0x40000, 0xA00000, 0x87, 2},
        {0x50000, 0xA00000, 7, 2}, {0x60000, 0x800000, 0, 2}, {0x70000, 0xE00000, 7, 1},
        {0x80000, 0xE00000, 7, 1}, {0x90000, 0xA00000, 0x87, 1}, {0xA0000, 0xA00000, 7, 1},
    };
    // A code that is not listed keeps this row: both fields zero and the pitch unscaled.
    Depth d{0, 0, 0, 1};
    for (const Depth& k : kDepths) {
        if (k.bpp == m->ulBpp) d = k;
    }
    // Replaces bits 21 to 23 only; every field value in the table lies within them.
    wd(b, 0x3C10, (rd(b, 0x3C10) & ~(7u << 21)) | d.field);
    wd(b, 0x3C4C, (rd(b, 0x3C4C) & ~0xFFu) | d.low);
    wd(b, 0x3C14, t[0] << 16 | t[1]);
    wd(b, 0x3C18, 0);
    wd(b, 0x3C1C, t[2] << 16 | t[3]);
    wd(b, 0x3C20, 0);
    // At 32 bpp the factor is 4, so a pitch of 1024 is written as 4096.
    wd(b, 0x3C40, m->ulFBPitch * d.factor);
    // Replaces bits 16 to 27 and keeps the rest. The height value plus two is not masked, so it
    // has to fit in 12 bits: 480 is stored as 482.
    wd(b, 0x3C44, ((t[2] + 2) << 16) | (rd(b, 0x3C44) & 0xF000FFFF));
    hold(b);
    ULONG a[kSetA] = {}, c[kSetB] = {};
    call(b, kGetStandardSetA, ULONG{tv_standard(b)}, PULONG{a});
    call(b, kGetStandardSetB, ULONG{tv_standard(b)}, ULONG{0}, PULONG{c});
    // Swaps the scaled values into set A before it is written; they land in 0x2C, 0x0A and 0x31.
    // The sets are written here without the restart that program_sets does.
    a[2] = t[5];
    a[4] = t[6];
    a[7] = t[4];
    call(b, kWriteStandardSetA, PULONG{a});
    call(b, kWriteStandardSetB, PULONG{c});
    video_outputs(b, static_cast<UCHAR>(t[7]));
    release(b);
    return done(b, 5);
}

ULONG HSLJIXSetTVDisableMode(PHALBOARD b) {
    HAL_GUARD(b);
    if (!has_encoder(b)) {
        return report(b, 0xB070D060);
    }
    // Releasing a hold leaves 0x3E at 0 and the CRTC modes set bit 1 of 0xBF, so either sign leads
    // to the shutdown. Otherwise only the state is recorded.
    if (reg(b, 0x3E) == 0 || reg(b, 0xBF) != 0) {
        hold(b);
        modify(b, 0x82, 0xFF, 0x80);
        set_reg(b, 0x8C, 0);
        modify(b, 0x94, 0x0F, 0xA0);
        chip_route(b, 0);
        call(b, kRestartEncoder);
    }
    return done(b, 0);
}

ULONG HSLJIXDetectTV(PHALBOARD b, PULONG connected) {
    HAL_GUARD(b);
    if (!has_encoder(b)) {
        tv_load(b) = 0;
        *connected = 0;
        return b->ulStatus;
    }
    UCHAR a = reg(b, 0x3E), c = reg(b, 0xC6);
    if (a == 0 && c == 0) {
        tv_load(b) = 0x0F;
    }
    // The probe overwrites registers and restarts the encoder, so it runs only in the disabled
    // state. In any other state the result comes from the stored load value.
    if (tv_state(b) == 0 && a != 0) {
        call(b, kRestartEncoder);
        write_packed(b, 0x35, 0xA0, 8);
        for (UCHAR index : {0x10, 0x0E, 0x3C}) {
            // In format 10 the value 0xA0 is sent as 0x28 and 0x00.
            write_packed(b, index, 0xA0, 10);
        }
        set_reg16(b, 0x9A, reg16(b, 0xA0) - 2);
        set_reg(b, 0xB3, 1);
        modify(b, 0xBF, 0xFF, 0x10);
        set_reg(b, 0xB0, 1);
        set_reg(b, 0x0B, 0);
        set_reg(b, 0x06, 0xF9);
        // Must be read before the restart that ends the probe.
        UCHAR sense = reg(b, 0xB8);
        call(b, kRestartEncoder);
        // The sense bits are active low: a low nibble of 0xC gives load 3, which reports
        // connected. Loads 0 and 7 both report not connected.
        tv_load(b) = static_cast<UCHAR>(~sense & 0x0F);
    }
    *connected = (tv_load(b) == 0 || tv_load(b) == 7) ? 0 : 1;
    return b->ulStatus;
}

ULONG HSLJIXSetTVStandard(PHALBOARD b, ULONG std) {
    HAL_GUARD(b);
    if (!has_encoder(b)) {
        return report(b, 0xB0706060);
    }
    if (std > 1) {
        return report(b, 0xB0706130);
    }
    tv_standard(b) = static_cast<UCHAR>(std);
    // Colour bars depend on the standard alone, so they can be set again at once; other modes keep
    // their registers until they are set anew.
    if (tv_state(b) == 2) {
        call(b, kSetTVColorBarMode);
    }
    return b->ulStatus;
}

ULONG HSLJIXSetTVCableType(PHALBOARD b, ULONG type) {
    HAL_GUARD(b);
    if (!has_encoder(b)) {
        return report(b, 0xB0707060);
    }
    static const UCHAR kBits[] = {0, 5, 1, 2};
    if (type < 4) {
        // Changes only the low three bits, so the bits a mode has put above them survive; type 1
        // writes 5.
        modify(b, 0xB0, 0xF8, kBits[type]);
    } else {
        report(b, 0xB0707130);
    }
    tv_cable(b) = static_cast<UCHAR>(type);
    return b->ulStatus;
}

ULONG HSLJIXValidateMode(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    if (!has_encoder(b)) {
        return report(b, 0xB0701060);
    }
    if (!shape_known(m)) {
        return report(b, 0xB0701112);
    }
    if (m->ulZoom != 1) {
        return report(b, 0xB07010F0);
    }
    // The desktop may be smaller than the display size but not larger.
    if (m->ulDeskWidth > m->ulDispWidth || m->ulDeskHeight > m->ulDispHeight) {
        return report(b, 0xB0701113);
    }
    return b->ulStatus;
}

ULONG HSLJIXValidateRefreshRate(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG kind = (m->flSignalMode >> 4) & 15;
    if (kind > 1) {
        return report(b, 0xB0703114);
    }
    // Standard 0 requires exactly 50 and standard 1 exactly 60.
    if (m->ulRefreshRate != (kind ? 60u : 50u)) {
        return report(b, 0xB0703111);
    }
    return b->ulStatus;
}

ULONG HSLJIXModifyVideoParameters(PHALBOARD b, PHALMODEINFO m, ULONG code, ULONG) {
    HAL_GUARD(b);
    // All four adjustments at -1 are taken as nothing to modify.
    if (m->lLeftRight == -1 && m->lUpDown == -1 && m->lNarrowWide == -1 && m->lShortTall == -1) {
        return report(b, 0xB071E0E0);
    }
    ULONG r[kRecord] = {};
    // Built from the mode before the step; only a size step builds it again, the other codes go on
    // with this record.
    call(b, kBuildTiming, ULONG{tv_standard(b)}, m, PULONG{r});
    bool stepped = true;
    switch (code) {
        case 13: m->lLeftRight += 4; break;
        case 14: m->lLeftRight -= 4; break;
        case 15: m->lUpDown -= 2; break;
        case 16: m->lUpDown += 2; break;
        case 17: m->lNarrowWide += 1; break;
        case 19: m->lNarrowWide -= 1; break;
        case 18:
        case 20: {
            LONG tall = m->lShortTall + (code == 18 ? 1 : -1);
            m->lShortTall = tall;
            if (tall < 1 || tall > 5) {
                return report(b, 0xB071E130);
            }
            // The size step must be fetched before the timing is rebuilt for the new step. Steps
            // run from 1 to 5.
            call(b, kGetTVSizeStep, m, ULONG{tv_standard(b)});
            call(b, kBuildTiming, ULONG{tv_standard(b)}, m, PULONG{r});
            break;
        }
        case 24:
        // Moves eight units between the porches, so the total stays the same: back 48 and front 16
        // become 40 and 24. The test keeps the unsigned porch from wrapping below zero.
        case 35: stepped = m->ulHBPorch > 7; if (stepped) { m->ulHFPorch += 8; m->ulHBPorch -= 8; } break;
        case 26:
        case 33: stepped = m->ulHFPorch > 7; if (stepped) { m->ulHBPorch += 8; m->ulHFPorch -= 8; } break;
        case 27:
        // Moves a single line and leaves at least one in the porch that gives it up.
        case 38: stepped = m->ulVBPorch > 1; if (stepped) { m->ulVFPorch += 1; m->ulVBPorch -= 1; } break;
        case 29:
        case 36: stepped = m->ulVFPorch > 1; if (stepped) { m->ulVBPorch += 1; m->ulVFPorch -= 1; } break;
        default:
            // These codes are known but cannot be adjusted here, so they get a different error
            // from codes out of range.
            if ((code >= 1 && code <= 12) || (code >= 21 && code <= 23) || code == 25 || code == 28 ||
                (code >= 30 && code <= 32) || code == 34 || code == 37) {
                return report(b, 0xB071E0E0);
            }
            return report(b, 0xB071E130);
    }
    if (!stepped) {
        return report(b, 0xB071E130);
    }
    call(b, kComputePosition, m, PULONG{r});
    call(b, kValidatePosition, m, PULONG{r});
    return b->ulStatus;
}
