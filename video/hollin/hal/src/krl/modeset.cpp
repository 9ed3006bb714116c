// KRL mode set on either CRTC: hardware and clock set-up, the shared pixel PLL, CRTC timing and
// depth, the record kept per CRTC, display start, memory priority and PLL harmonics.
#include "hollin/hal/src/krl/krl.h"

using namespace hal;
using namespace hal::krl;

namespace {

// Programs a complete mode on either CRTC and keeps a record of what each one runs. HSLKRLSetMode
// drives the sequence: bring up the hardware, validate the outputs, stop the CRTC, set system
// clock, pixel PLL and CRTC, then store the mode and finish with display start, priority and
// harmonics. Most steps are called through the entry table and find the other CRTC's state in
// ModeInfoCRTC, so the record has to be current before the steps that read it. When strap 0x100 is
// set both CRTCs share the pixel PLL, and setting one may set the other again.
constexpr ULONG kVideoPllStepKhz = 500;

// Returns the board's own record by reference, so an assignment through it changes what later mode
// sets see.
HALMODEINFO& recorded(PHALBOARD b, bool second) { return b->ModeInfoCRTC[second ? 1 : 0]; }
bool is_off(const HALMODEINFO& m) { return (m.flModeType & kModeOff) != 0; }

// The slower of two modes of the same size runs both CRTCs from one pixel PLL.
void take_timing(PHALMODEINFO to, const HALMODEINFO& from) {
    // Only timing is copied; size, depth, pitch, origin and output bits remain those of the
    // receiving mode.
    to->ulRefreshRate = from.ulRefreshRate;
    to->ulHorizRate = from.ulHorizRate;
    to->ulPixClock = from.ulPixClock;
    to->ulHFPorch = from.ulHFPorch;
    to->ulHSync = from.ulHSync;
    to->ulHBPorch = from.ulHBPorch;
    to->ulHOvscan = from.ulHOvscan;
    to->ulVFPorch = from.ulVFPorch;
    to->ulVSync = from.ulVSync;
    to->ulVBPorch = from.ulVBPorch;
    to->ulVOvscan = from.ulVOvscan;
    to->flSignalMode = from.flSignalMode;
}

void set_mode(PHALBOARD b, PHALMODEINFO m) { entry<PHAL_MODE_FN>(b, KRL_SET_MODE)(b, m); }
void display_start(PHALBOARD b, ULONG x, ULONG y, ULONG crtc) {
    entry<PHAL_ULONG3_FN>(b, KRL_SET_DISPLAY_START)(b, x, y, crtc);
}
void select_clock(PHALBOARD b, ULONG source, ULONG crtc) {
    entry<PHAL_ULONG2_FN>(b, KRL_SELECT_PIXEL_CLOCK)(b, source, crtc);
}

// Shares the pixel PLL with the other CRTC's mode of the same size: the lower clock wins, either
// by taking the other's timing or by setting the other CRTC again at this one's.
void share_pixel_pll(PHALBOARD b, PHALMODEINFO m, bool restore_start) {
    HALMODEINFO& other = recorded(b, !second_crtc(m));
    if (is_off(other) || other.ulDispWidth != m->ulDispWidth || other.ulDispHeight != m->ulDispHeight) {
        return;
    }
    if (m->ulPixClock < other.ulPixClock) {
        // Works on a copy, because the nested mode set stores its result in the very record that
        // other refers to.
        HALMODEINFO copy = other;
        take_timing(&copy, *m);
        // The nested mode set comes back through this function and compares against this record.
        // With the new clock already in it both sides are equal, neither branch is taken and the
        // recursion ends. For a new mode at 65000 beside one at 78750, both then stand at 65000.
        recorded(b, second_crtc(m)).ulPixClock = m->ulPixClock;
        set_mode(b, &copy);
        if (restore_start) {
            // HSLKRLSetMode leaves the display start at 0,0, so the position the second CRTC had
            // is put back from the copy.
            display_start(b, copy.ulDisplayStartX, copy.ulDisplayStartY, 1);
        }
    } else if (m->ulPixClock > other.ulPixClock) {
        // The caller's mode itself is slowed down, so it leaves the mode set with the other CRTC's
        // timing.
        take_timing(m, other);
    }
}

void load_ramp(PHALBOARD b, ULONG bpp) {
    wb(b, kDacIndex, 0);
    // Writes 256 triples from index 0. At 15 bpp the byte cast makes the ramp repeat every 32
    // entries (31 gives 248, 32 gives 0 again); at 16 bpp green has six bits and repeats every 64.
    // Other depths get the plain identity ramp.
    for (ULONG i = 0; i < 256; ++i) {
        UCHAR r = static_cast<UCHAR>(i), g = r, bl = r;
        if (bpp == 15) r = g = bl = static_cast<UCHAR>(i << 3);
        if (bpp == 16) {
            r = bl = static_cast<UCHAR>(i << 3);
            g = static_cast<UCHAR>(i << 2);
        }
        wb(b, kPaletteData, r);
        wb(b, kPaletteData, g);
        wb(b, kPaletteData, bl);
    }
}

}  // namespace

ULONG HSLKRLSetModeInitHardware(PHALBOARD b) {
    HAL_GUARD(b);
    // After a power-up or initialisation the records no longer describe the hardware. Marking both
    // CRTCs off keeps later steps from waiting for a retrace or sharing a PLL with a mode that is
    // not running.
    auto mark_off = [b] {
        b->ModeInfoCRTC[0].flModeType = kModeOff;
        b->ModeInfoCRTC[1].flModeType = kModeOff | kModeSecondCrtc;
    };
    if (!(rd(b, kStatus) & kStatusPoweredUp)) {
        entry<PHAL_BOARD_FN>(b, KRL_POWER_UP)(b);
        mark_off();
    }
    if (!(b->flStraps & 2)) {
        // The bit is set before the call, so initialisation is not repeated by the next mode set.
        b->flStraps |= 2;
        entry<PHAL_BOARD_FN>(b, KRL_INIT_HARDWARE)(b);
        mark_off();
    }
    return b->ulStatus;
}

ULONG HSLKRLSetModeProgramSystemClock(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    // The dual clock set is chosen by the outputs of the second CRTC: from the new mode if it is
    // for that CRTC, otherwise from the record.
    ULONG second = second_crtc(m) ? m->flModeType : b->ModeInfoCRTC[1].flModeType;
    PKRLCLOCKSET set = KRLClockSet(b, (second & 0x600000) ? KRL_OFS_CLOCKSET_DUAL : KRL_OFS_CLOCKSET_SINGLE);
    const KRLCLOCKSET* cur = KRLClockSet(b, KRL_OFS_CLOCKSET_CURRENT);
    bool differs = set->ulSystemPllFreq != cur->ulSystemPllFreq || set->ulClockOption != cur->ulClockOption ||
                   set->ulMemReadBack != cur->ulMemReadBack || set->ulMemControl != cur->ulMemControl ||
                   set->ulMemTiming != cur->ulMemTiming;
    if (!differs) {
        return b->ulStatus;
    }
    wait_engine(b);
    // The engine must be idle before the memory clock changes. The wait for vertical sync is
    // skipped when the first CRTC is recorded as off, as there is no retrace to wait for.
    if (!is_off(b->ModeInfoCRTC[0])) {
        b->pVgaDacTbl->WaitVerticalSync(b);
    }
    init_system_clock(b, set);
    sgram_init(b, set);
    // Follows the recorded depth of the first CRTC. Within HSLKRLSetMode that is still the
    // previous mode, since the record is updated later.
    switch (b->ModeInfoCRTC[0].ulBpp) {
        case 8: wd(b, kMemAccess, 0); break;
        case 15: case 16: wd(b, kMemAccess, 1); break;
        case 32: wd(b, kMemAccess, 2); break;
        case 24: wd(b, kMemAccess, 3); break;
        default: break;
    }
    return b->ulStatus;
}

// Here crtc is 1 or 2, whereas HSLKRLSetDisplayStart takes 0 or 1. On the second CRTC bit 3 is
// held while the source bits change and released by a last separate write, with two status reads
// in between as a delay; the first CRTC uses bit 2 of its DAC register in the same way.
ULONG HSLKRLSelectPixelClock(PHALBOARD b, ULONG source, ULONG crtc) {
    HAL_GUARD(b);
    if (crtc == 1) {
        set_dac_bits(b, kDacPixelClock, 0, 0x04);
        rd(b, kStatus);
        rd(b, kStatus);
        set_dac_bits(b, kDacPixelClock, 0x07, source == 1 ? 1 : 3);
        return b->ulStatus;
    }
    ULONG c = rd(b, kCrtc2Control) | 8;
    wd(b, kCrtc2Control, c);
    rd(b, kStatus);
    rd(b, kStatus);
    c &= ~0x4006u;
    c |= source == 1 ? 0x4 : source == 2 ? 0x4004 : source == 3 ? 0x6 : 0x4002;
    wd(b, kCrtc2Control, c);
    wd(b, kCrtc2Control, c & ~8u);
    return b->ulStatus;
}

ULONG HSLKRLSetModeCRTC(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    entry<PHAL_MODE_FN>(b, KRL_COMPUTE_PITCH)(b, m);
    entry<PHAL_MODE_FN>(b, KRL_COMPUTE_DSTORG)(b, m);
    if (second_crtc(m)) {
        b->pCrtc2Tbl->ProgramCrtc2(b, m);
        b->pCrtc2Tbl->SetCrtc2Pitch(b, m);
        // The sources must match the PLL that HSLKRLSetMode programmed: 2 goes with strap 0x200
        // and the system PLL, 1 with the shared pixel PLL, 3 with the video PLL. TV output and any
        // 27000 kHz mode use source 5 whatever the straps say.
        if ((m->flModeType & kOutTv) || m->ulPixClock == 27000) {
            select_clock(b, 5, 2);
        } else if (b->flStraps & 0x200) {
            select_clock(b, 2, 2);
        } else if (b->flStraps & 0x100) {
            select_clock(b, 1, 2);
            wd(b, kCrtc2Data, rd(b, kCrtc2Data) | 0x10);
        } else {
            select_clock(b, 3, 2);
        }
        return b->ulStatus;
    }
    b->pCrtcTbl->AlignHorizontalTotal(b, m);
    b->pCrtcTbl->ProgramCrtc1(b, m);
    b->pCrtcTbl->SetCrtc1Pitch(b, m);
    wb(b, 0x3C02, 0xFF);
    UCHAR depth;
    switch (m->ulBpp) {
        case 8: depth = 0; break;
        case 15: depth = 1; break;
        case 16: depth = 2; break;
        case 24: depth = 3; break;
        case 32: depth = 7; break;
        // An unknown depth is found only after the CRTC was programmed, and returns before the
        // pixel clock is selected.
        default: return report(b, 0xB18081D0);
    }
    set_dac(b, 0x19, depth);
    // At 8 bpp the palette holds real colours, so it is left alone; the direct colour depths need
    // a ramp.
    if (m->ulBpp != 8) {
        load_ramp(b, m->ulBpp);
    }
    select_clock(b, 1, 1);
    // Bit 5 of sequencer register 1 is the VGA screen-off bit; clearing it last shows the picture
    // only after timing, depth and clock are in place.
    set_seq(b, 1, static_cast<UCHAR>(seq(b, 1) & ~0x20));
    return b->ulStatus;
}

ULONG HSLKRLSetModeUpdateStructure(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    entry<PHAL_MODE_FN>(b, KRL_SET_MODE_CAPS)(b, m);
    entry<PHAL_MODE_FN>(b, KRL_COMPUTE_DSTORG)(b, m);
    // Stored after the caps and origin steps so that the record includes their results.
    recorded(b, second_crtc(m)) = *m;
    if (!second_crtc(m)) {
        ULONG h = m->ulDispHeight > m->ulDeskHeight ? m->ulDispHeight : m->ulDeskHeight;
        ULONG bytes = bytes_per_pixel(m->ulBpp) ? bytes_per_pixel(m->ulBpp) : 1;
        // Free memory begins behind the first CRTC's frame: a pitch of 1024 with 768 lines at 2
        // bytes and origin 0 puts it at 1572864. A mode on the second CRTC does not change these
        // fields.
        b->ulFreeMemStart1 = (m->ulFBPitch * h + m->ulDisplayOrg) * bytes;
        b->ulFreeMemSize1 = b->ulBaseMemory + b->ulAddonMemory - b->ulFreeMemStart1;
        b->ulFreeMemStart2 = b->ulFreeMemSize2 = 0;
    }
    return b->ulStatus;
}

ULONG HSLKRLSetModeZoom(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    if (!second_crtc(m) && (outputs(b, m->flModeType) & kOutDac)) {
        b->pVgaDacTbl->SetZoom(b, m->ulZoom);
    }
    return b->ulStatus;
}

ULONG HSLKRLSetDisplayStart(PHALBOARD b, ULONG x, ULONG y, ULONG crtc) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLSetDisplayStart");
    if (crtc == 1) {
        b->pCrtc2Tbl->SetCrtc2Start(b, x, y);
        return hsl_leave(b, "HSLKRLSetDisplayStart");
    }
    layer::set_crtc1_start(b, x, y);
    return hsl_leave(b, "HSLKRLSetDisplayStart");
}

ULONG HSLKRLSetPriorityRequest(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    HALMODEINFO* m1 = second_crtc(m) ? &b->ModeInfoCRTC[0] : m;
    HALMODEINFO* m2 = second_crtc(m) ? m : &b->ModeInfoCRTC[1];
    // These defaults stay in force when the second mode has kModeCcir, where the calculation is
    // skipped. The valid flag is not examined, so clamped levels are written as they are.
    UCHAR p1 = 0x30, p2 = 0x12, valid = 0;
    if (!(m2->flModeType & kModeCcir)) {
        entry<ULONG (*)(PHALBOARD, PHALMODEINFO, PHALMODEINFO, PUCHAR, PUCHAR, PUCHAR)>(b, KRL_HIPRI_DUAL_UNIT)(b, m1, m2, &p1,
                                                                                                            &p2, &valid);
    }
    if ((crtcext(b, 6) & 0x77) != p1) {
        // The register is changed with the screen blanked from a vertical sync on, and a screen
        // that was already off stays off.
        UCHAR on = 0;
        b->pVgaDacTbl->IsScreenOn(b, &on);
        if (on) {
            b->pVgaDacTbl->WaitVerticalSync(b);
            b->pVgaDacTbl->ScreenOff(b);
        }
        set_crtcext(b, 6, p1);
        if (on) {
            b->pVgaDacTbl->ScreenOn(b);
        }
    }
    ULONG c = rd(b, kCrtc2Control);
    // The low part of p2 goes to bits 4 to 6 and the high part to bits 8 to 10, so 0x12 becomes
    // 0x120. Bit 0 is low in the first write and returns to its former value in the second.
    ULONG n = (c & ~0x770u) | (p2 & 7u) << 4 | ((p2 >> 4) & 7u) << 8;
    if (n != c) {
        wd(b, kCrtc2Control, n & ~1u);
        wd(b, kCrtc2Control, n);
    }
    return b->ulStatus;
}

ULONG HSLKRLCheckPllHarmonics(PHALBOARD b, PUCHAR pConflict) {
    HAL_GUARD(b);
    auto vco = [b](UCHAR mr, UCHAR nr) {
        ULONG v = 0;
        HSLKRLPllVcoFrequency(b, static_cast<ULONG>(dac(b, mr)) << 16 | static_cast<ULONG>(dac(b, nr)) << 8, &v);
        return v;
    };
    ULONG a = vco(0x4C, 0x4D), c = vco(0x8E, 0x8F);
    ULONG& larger = a > c ? a : c;
    ULONG smaller = a > c ? c : a;
    // Two VCOs conflict when one is a power of two times the other. 400000 halves to 200000 and
    // 100000 and meets 100000, while 300000 goes to 150000 and 75000 and passes it. Equal
    // frequencies conflict without any halving.
    while (larger > smaller) {
        larger /= 2;
    }
    *pConflict = larger == smaller ? 1 : 0;
    return b->ulStatus;
}

ULONG HSLKRLResolvePllHarmonics(PHALBOARD b) {
    HAL_GUARD(b);
    HALMODEINFO& m2 = b->ModeInfoCRTC[1];
    if (is_off(m2) || (m2.flModeType & kModeCcir)) {
        return b->ulStatus;
    }
    auto conflict = [b] {
        UCHAR c = 0;
        entry<ULONG (*)(PHALBOARD, PUCHAR)>(b, KRL_CHECK_PLL_HARMONICS)(b, &c);
        // A held error counts as no conflict, which also ends the search below.
        return c != 0 && !HALIsErrorHeld(b->ulStatus);
    };
    if (!conflict()) {
        return b->ulStatus;
    }
    disable_outputs(b, &m2, 1);
    ULONG freq = m2.ulPixClock;
    set_pll(b, freq, KRL_PLL_VIDEO);
    // Lowers the video PLL in 500 kHz steps, such as 108000, 107500, 107000, until the conflict is
    // gone or the frequency is down to one step. The recorded pixel clock keeps its nominal value.
    while (conflict() && freq > kVideoPllStepKhz) {
        freq -= kVideoPllStepKhz;
        set_pll(b, freq, KRL_PLL_VIDEO);
    }
    enable_outputs(b, &m2);
    return b->ulStatus;
}

ULONG HSLKRLSetMode(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLKRLSetMode");
    entry<PHAL_BOARD_FN>(b, KRL_SET_MODE_INIT_HARDWARE)(b);
    ULONG index = 0;
    entry<ULONG (*)(PHALBOARD, PHALMODEINFO, PULONG)>(b, KRL_VALIDATE_OUTPUT_MODE)(b, m, &index);
    bool second = second_crtc(m);
    HALMODEINFO& mine = recorded(b, second);
    // The comparison relies on the validation just before it, which adds output bits to
    // flModeType; the recorded mode already carries them.
    ULONG program_pll = (mine.flModeType == m->flModeType && mine.ulPixClock == m->ulPixClock) ? 0 : 1;
    disable_outputs(b, m, program_pll);
    stop_crtc(b, m);
    entry<PHAL_MODE_FN>(b, KRL_SET_MODE_PROGRAM_SYSTEM_CLOCK)(b, m);
    b->pCrtcTbl->EnterExtendedMode(b);
    bool shared = (b->flStraps & 0x100) != 0;
    if (!second && index != 1) {
        if (shared) {
            share_pixel_pll(b, m, true);
        }
        set_dac_bits(b, kDacMisc, 0, 0x08);
        if (program_pll) {
            set_pll(b, m->ulPixClock, KRL_PLL_PIXEL);
        }
        entry<PHAL_MODE_FN>(b, KRL_SET_MODE_CRTC)(b, m);
        enable_outputs(b, m);
    } else if (second && index == 9) {
        // Switching the second CRTC off works on its recorded mode, because the request need not
        // name the outputs in use. The function then leaves before the record would be overwritten
        // with the request.
        disable_outputs(b, &mine, 1);
        stop_crtc(b, &mine);
        mine.flModeType = kModeOff;
    } else if (second) {
        if (program_pll && !shared) {
            set_pll(b, m->ulPixClock, (b->flStraps & 0x200) ? KRL_PLL_SYSTEM : KRL_PLL_VIDEO);
        }
        if (shared) {
            if (m->ulDispWidth == 640 && m->ulDispHeight == 480 && m->ulRefreshRate == 72) {
                // This mode needs no sharing: a clock of 27000 makes HSLKRLSetModeCRTC pick source
                // 5 instead of the pixel PLL.
                m->ulPixClock = 27000;
            } else {
                share_pixel_pll(b, m, false);
            }
        }
        entry<PHAL_MODE_FN>(b, KRL_SET_MODE_CRTC)(b, m);
        enable_outputs(b, m);
        if (m->flModeType & kOutTv) {
            entry<PHAL_MODE_FN>(b, KRL_SET_TV_MODE)(b, m);
        }
    }
    if (second && index == 9) {
        return hsl_leave(b, "HSLKRLSetMode");
    }
    // The record has to be written first: the priority step may need the other CRTC's entry beside
    // this mode, and the harmonics step reads the second CRTC's clock from it.
    entry<PHAL_MODE_FN>(b, KRL_SET_MODE_UPDATE_STRUCTURE)(b, m);
    display_start(b, 0, 0, second ? 1 : 0);
    if (!second) {
        entry<PHAL_MODE_FN>(b, KRL_SET_MODE_ZOOM)(b, m);
    }
    entry<PHAL_MODE_FN>(b, KRL_SET_PRIORITY_REQUEST)(b, m);
    if (!shared) {
        entry<PHAL_BOARD_FN>(b, KRL_RESOLVE_PLL_HARMONICS)(b);
    }
    return hsl_leave(b, "HSLKRLSetMode");
}

ULONG HSLKRLSetTVStandard(PHALBOARD b, ULONG standard) {
    HAL_GUARD(b);
    if (standard > 1) {
        return report(b, 0xB1A02130);
    }
    // Only the choice is stored here; no register is written.
    b->aucTVState[0] = static_cast<UCHAR>(standard);
    return b->ulStatus;
}
