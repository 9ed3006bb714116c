// FEN mode set on either CRTC: hardware and clock set-up, the output routine of the route, the
// records kept per CRTC, priorities; the outputs stopped per CRTC, display start and origin, the
// port mode and the pixel-clock routing.
#include "hollin/hal/src/fen/fen.h"

using namespace hal;
using namespace hal::fen;

namespace {

// Sets modes on either CRTC and keeps the board's record of what each one shows. HSLFENSetMode
// brings the chip up where needed, gets an output-mode index from the validator, stops the outputs
// of the CRTC concerned and runs the routine that route_entry picks. If no error is held it stores
// the mode in ModeInfoCRTC, and only then sets the priorities, which read both records. The
// disable routines choose what to stop from the second CRTC's record, so that record has to match
// the hardware.
bool off(const HALMODEINFO& m) { return (m.flModeType & kModeOff) != 0; }

// The mode-set routine of each output-mode index 1-19.
FEN_ENTRY route_entry(PHALBOARD b, ULONG index) {
    static const FEN_ENTRY kRoutes[19] = {
        FEN_SET_MODE_CRTC1_TO_NO_OUTPUT, FEN_SET_MODE_CRTC1_TO_DAC,        FEN_SET_MODE_CRTC1_TO_DAC_FLAT,
        FEN_SET_MODE_CRTC1_TO_DAC_CRT,   FEN_SET_MODE_CRTC1_TO_DAC_TV,     FEN_SET_MODE_CRTC1_TO_FLAT,
        FEN_SET_MODE_CRTC1_TO_CRT,       FEN_SET_MODE_CRTC1_TO_TV,         FEN_SET_MODE_CRTC2_TO_NO_OUTPUT,
        FEN_SET_MODE_CRTC2_TO_DAC,       FEN_SET_MODE_CRTC2_TO_DAC_FLAT,   FEN_SET_MODE_CRTC2_TO_DAC_CRT,
        FEN_SET_MODE_CRTC2_TO_DAC_TV,    FEN_SET_MODE_CRTC2_TO_DAC_TV_YUV, FEN_SET_MODE_CRTC2_TO_FLAT,
        FEN_SET_MODE_CRTC2_TO_CRT,       FEN_SET_MODE_CRTC2_TO_TV,         FEN_SET_MODE_CRTC2_TO_TV_YUV,
        FEN_SET_MODE_CRTC2_TO_CCIR656,
    };
    // Index 18, the YUV TV route of the second CRTC, has a routine of its own on chip revision 0;
    // the other indices use the table on every revision.
    if (index == 18 && b->ulChipRev == 0) {
        return FEN_SET_MODE_CRTC2_TO_TV_YUV_REV0;
    }
    // The index counts from 1, so 10 reads kRoutes[9], the second CRTC's DAC route. The caller
    // must keep it within 1-19, as HSLFENSetMode does.
    return kRoutes[index - 1];
}

// The user clock strap overrides the choice by mode. Without it 32 bpp takes set 1 at a width of
// 1280 but set 2 at 1024, and 16 bpp takes set 2 at any width.
PHALSCLKINFO clock_for(PHALBOARD b, const HALMODEINFO* m) {
    if (b->flStraps & kStrapUserClock) {
        return &b->SClkInfoUser;
    }
    if (m->ulBpp == 8 || m->ulBpp == 24 || (m->ulBpp == 32 && m->ulDispWidth > 1024)) {
        return &b->SClkInfoSet1;
    }
    return &b->SClkInfoSet2;
}

void slot_port_and_clock(PHALBOARD b, ULONG mode) {
    b->ChipJmpTbl.ControlQAFCPort(b, mode);
    b->ChipJmpTbl.RoutePixelClock(b, mode);
}

// Expects v to be the second CRTC's control value with the priority bits 0x770 already cleared.
// With both CRTCs on, the two levels are computed together; with one on, no level is merged into
// v. A record counts as on unless its off flag is set.
void priorities(PHALBOARD b, ULONG v) {
    bool on1 = !off(b->ModeInfoCRTC[0]), on2 = !off(b->ModeInfoCRTC[1]);
    if (on1 && on2) {
        UCHAR p1 = 0, p2 = 0;
        entry<ULONG (*)(PHALBOARD, PHALMODEINFO, PHALMODEINFO, PUCHAR, PUCHAR)>(b, FEN_HIPRI_DUAL_UNIT)(
            b, &b->ModeInfoCRTC[0], &b->ModeInfoCRTC[1], &p1, &p2);
        // The screen is blanked from a vertical sync while the level changes; an equal level skips
        // this, so a repeated mode set causes no flicker here.
        if ((crtcext(b, 6) & 0x77) != p1) {
            b->pVgaDacTbl->WaitVerticalSync(b);
            b->pVgaDacTbl->ScreenOff(b);
            set_crtcext(b, 6, p1);
            b->pVgaDacTbl->ScreenOn(b);
        }
        // The shift moves the second level into the bits the caller cleared: 0x25 becomes 0x250.
        v |= static_cast<ULONG>(p2 & 0xF7) << 4;
        ULONG c = rd(b, kCrtc2Control);
        if (v != c) {
            // Bit 0 is dropped under the old value first, the new level is written while it is
            // clear, and the last write brings back bit 0 as v holds it.
            wd(b, kCrtc2Control, c & ~1u);
            wd(b, kCrtc2Control, v & ~1u);
            wd(b, kCrtc2Control, v);
        }
    } else if (on1) {
        b->pCrtcTbl->SetCrtcPriority(b);
    } else if (on2) {
        wd(b, kCrtc2Control, v & ~1u);
        wd(b, kCrtc2Control, v);
    }
}

// Limits an intermediate of the priority arithmetic to the 32 bits it is specified in.
LONG s32(long long v) { return static_cast<LONG>(static_cast<ULONG>(v)); }
// Division that answers 0 for a zero divisor (a clock record never programmed, a pixel period of
// 0); the priority bytes then fall back to their lowest level.
LONG quot(LONG a, LONG d) { return d == 0 ? 0 : s32(static_cast<long long>(a) / d); }

// Packs a level into the low bits and its band above them: 0 or less gives 0, 3 gives 0x13, 5
// gives 0x25, and anything above 7 stays at 0x27.
UCHAR encode(LONG u) {
    if (u < 1) return 0;
    if (u <= 3) return static_cast<UCHAR>(u | 1 << 4);
    if (u <= 7) return static_cast<UCHAR>(u | 2 << 4);
    return 7 | 2 << 4;
}

}  // namespace

// Derives one priority byte per CRTC from the two pixel periods, the memory clock period and a
// factor per colour depth. Both bytes are zeroed first, so a depth without a factor leaves the
// lowest level for both.
ULONG HSLFENHipriDualUnit(PHALBOARD b, PHALMODEINFO a, PHALMODEINFO m2, PUCHAR pFirst, PUCHAR pSecond) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENHipriDualUnit");
    *pFirst = *pSecond = 0;
    LONG k1 = 0, k2 = 0;
    switch (a->ulBpp) {
        case 8: k1 = 48; break;
        case 15: k1 = 24; break;
        case 16: k1 = 26; break;
        case 24: k1 = 16; break;
        case 32: k1 = 12; break;
        default: return hsl_leave(b, "HSLFENHipriDualUnit");
    }
    if (m2->ulBpp == 32) {
        k2 = 4;
    } else if (m2->ulBpp == 15 || m2->ulBpp == 16 || video_format(m2->ulBpp)) {
        k2 = 8;
    } else {
        return hsl_leave(b, "HSLFENHipriDualUnit");
    }
    // A clock of 0 counts as the slowest period; the system PLL frequency is 0 after power-up or
    // D3 until a clock record has been programmed cleanly.
    LONG P1 = a->ulPixClock ? static_cast<LONG>(1000000u / a->ulPixClock) : 1;
    LONG P2 = m2->ulPixClock ? static_cast<LONG>(1000000u / m2->ulPixClock) : 1;
    ULONG n = b->SClkInfo.ucMemoryClockDiv >> 4, d = b->SClkInfo.ucMemoryClockDiv & 0x0F;
    // The product is formed in 64 bits so that it cannot wrap, and a zero multiplier or PLL
    // frequency gives a period of 1 instead of a division by zero.
    unsigned long long nf = static_cast<unsigned long long>(n) * b->SClkInfo.ulSystemPllFreq;
    LONG M = nf == 0 ? 1 : s32(1000000ull * d / nf);
    // A to E are integers in hundredths. With 32 bpp on both (k1 12, k2 4), P1 9, P2 25 and M 5, A
    // is 15, B 531, C 5 and D -460.
    LONG A = quot(s32(2700LL * M), s32(8LL * P1 * k1));
    LONG B = quot(s32(100LL * s32((1LL - 46 * k2) * P2 + 64LL * M)), s32(-8LL * P2 * k2));
    LONG C = quot(s32(900LL * M), s32(8LL * P2 * k2));
    LONG D = quot(s32(100LL * s32((3LL - 46 * k1) * P1 + 192LL * M)), s32(8LL * P1 * k1));
    // Each CRTC's level depends on the other's, so the pair is solved by substitution. In the
    // example E is (-79 + 460) / 1 = 381, so u1 is 3; u2 is (531 - 19) / 100 = 5. The bytes become
    // 0x13 and 0x25.
    LONG E = quot(s32(quot(s32(static_cast<long long>(A) * B), -100) - static_cast<long long>(D)),
                  s32(1LL - quot(s32(static_cast<long long>(C) * A), 10000)));
    LONG u1 = quot(E, 100);
    LONG u2 = quot(s32(B - static_cast<long long>(quot(s32(static_cast<long long>(E) * C), 100))), 100);
    *pFirst = encode(u1);
    *pSecond = encode(u2);
    return hsl_leave(b, "HSLFENHipriDualUnit");
}

ULONG HSLFENSetMode(PHALBOARD b, PHALMODEINFO pMode) {
    HAL_GUARD(b);
    if (second_crtc(pMode) && no_second_head(b)) {
        return 0;
    }
    hsl_enter(b, "HSLFENSetMode");
    // The steps below may rewrite the mode in place, such as the timings on the CCIR656 route. The
    // adjusted version goes into ModeInfoCRTC and the caller gets this copy back at the end.
    HALMODEINFO kept = *pMode;
    PHALMODEINFO m = pMode;
    bool second = second_crtc(m);
    if (!(rd(b, kStatus) & kStatusPoweredUp)) {
        call(b, FEN_POWER_UP);
        b->ModeInfoCRTC[0].ulDispWidth = 0;
    }
    UCHAR running = 0;
    // Hardware set-up runs once until the strap flag is cleared, as the return from D3 does. On
    // that first pass running stays 0, so the first CRTC gets the full output stop.
    if (!(b->flStraps & kStrapHardwareInit)) {
        b->flStraps |= kStrapHardwareInit;
        call(b, FEN_INIT_HARDWARE);
    } else {
        b->pCrtcTbl->IsModeProgrammed(b, m, &running);
    }
    call(b, FEN_SET_MODE_CAPS, m);
    call(b, FEN_COMPUTE_DSTORG, m);
    ULONG i = 0;
    entry<ULONG (*)(PHALBOARD, PHALMODEINFO, PULONG)>(b, FEN_VALIDATE_OUTPUT_MODE)(b, m, &i);
    if (!second) {
        program_clock(b, clock_for(b, m));
        b->pCrtcTbl->EnterExtendedMode(b);
        // If the mode is already programmed, only the CRTC is stopped, at a vertical sync; its
        // outputs are left as they are.
        if (!running) {
            call(b, FEN_DISABLE_CRTC1_OUTPUT);
        } else {
            b->pVgaDacTbl->WaitVerticalSync(b);
            b->pCrtcTbl->Crtc1Off(b);
        }
    } else {
        call(b, FEN_DISABLE_CRTC2_OUTPUT);
    }
    if (i >= 1 && i <= 19) {
        if (i == 9 && !off(b->ModeInfoCRTC[0])) {
            b->pVgaDacTbl->WaitVerticalSync(b);
        }
        call(b, route_entry(b, i), m);
    } else {
        report(b, 0xB0D041D0);
    }
    if (!second) {
        // The free area starts behind the taller of display and desktop. A pitch of 1024 with 768
        // lines at 16 bpp and origin 0 gives 1572864 bytes.
        ULONG h = m->ulDispHeight > m->ulDeskHeight ? m->ulDispHeight : m->ulDeskHeight;
        ULONG bytes = bytes_per_pixel(m->ulBpp) > 1 ? bytes_per_pixel(m->ulBpp) : 1;
        b->ulFreeMemStart1 = (m->ulFBPitch * h + m->ulDisplayOrg) * bytes;
        b->ulFreeMemSize1 = b->ulBaseMemory + b->ulAddonMemory - b->ulFreeMemStart1;
        b->ulFreeMemStart2 = b->ulFreeMemSize2 = 0;
    }
    if (!HALIsErrorHeld(b->ulStatus)) {
        // Drops the old priority bits; priorities() fills them in again from v.
        ULONG v = rd(b, kCrtc2Control) & ~0x770u;
        if (second) {
            b->pCrtc2Tbl->SetCrtc2Pitch(b, m);
            b->ModeInfoCRTC[1] = *m;
            display_start(b, 0, 0, 1);
            wd(b, kCrtc2Control, v);
        } else {
            b->pCrtcTbl->SetCrtc1Pitch(b, m);
            b->ModeInfoCRTC[0] = *m;
            b->pVgaDacTbl->SetZoom(b, m->ulZoom);
            display_start(b, 0, 0, 0);
        }
        // Must follow the store into ModeInfoCRTC, since it takes on/off state, depth and pixel
        // clock of both CRTCs from there.
        priorities(b, v);
        if (b->ulChipRev >= 1) {
            set_dac(b, 0x20, static_cast<UCHAR>((dac(b, 0x20) & 0xF4) | 4));
        }
        if (!HALIsErrorHeld(b->ulStatus) && !no_second_head(b) && (i == 14 || i == 18) && wait_crtc2_line(b, 0)) {
            tv<PHAL_BOARD_FN>(b, 32)(b);
        }
    }
    *pMode = kept;
    return hsl_leave(b, "HSLFENSetMode");
}

// Stops only outputs the second CRTC's record does not claim, so a picture there survives a mode
// set on the first.
ULONG HSLFENDisableCRTC1Output(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENDisableCRTC1Output");
    ULONG other = b->ModeInfoCRTC[1].flModeType;
    set_crtcext(b, 1, static_cast<UCHAR>(crtcext(b, 1) | 0x30));
    if (!(other & kModeDacPath)) {
        b->pVgaDacTbl->DacPowerDown(b);
    }
    if (!no_second_head(b)) {
        if (!(other & kModeFlat) && has_flat_panel(b)) {
            b->pDacOutTbl->SetDigitalOutput(b, 0);
        }
        // Encoder state 7 leaves the encoder alone; state 0 skips the sync pulse but still
        // disables it.
        if (!(other & (kModeTv | kModeTvYuv | kModeCrt)) && b->aucTVState[3] != 7 && has_tv_encoder(b)) {
            if (b->aucTVState[3] != 0) {
                tv_pulse_sync(b, 1);
            }
            tv_disable(b);
        }
        // The port and pixel clock are shared, so they return to mode 0 only when the second CRTC
        // is off.
        if (other & kModeOff) {
            slot_port_and_clock(b, 0);
        }
    }
    b->pCrtcTbl->Crtc1Off(b);
    return hsl_leave(b, "HSLFENDisableCRTC1Output");
}

// Works from the CRTC's own record: it stops what the last stored mode switched on, so it must run
// before that record is replaced.
ULONG HSLFENDisableCRTC2Output(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENDisableCRTC2Output");
    ULONG mine = b->ModeInfoCRTC[1].flModeType;
    if (mine & kModeDacPath) {
        b->pVgaDacTbl->DacPowerDown(b);
    }
    if (!no_second_head(b)) {
        if (mine & kModeFlat) {
            b->pDacOutTbl->SetDigitalOutput(b, 0);
            slot_port_and_clock(b, 0);
        }
        if (mine & (kModeTv | kModeTvYuv | kModeCrt)) {
            if (b->aucTVState[3] != 0) {
                tv_pulse_sync(b, 1);
            }
            tv_disable(b);
        }
    }
    b->pCrtc2Tbl->Crtc2Off(b);
    return hsl_leave(b, "HSLFENDisableCRTC2Output");
}

ULONG HSLFENSetDisplayStart(PHALBOARD b, ULONG x, ULONG y, ULONG crtc) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetDisplayStart");
    if (crtc != 0) {
        if (!no_second_head(b)) {
            b->pCrtc2Tbl->SetCrtc2Start(b, x, y);
        }
    } else {
        layer::set_crtc1_start(b, x, y);
    }
    return hsl_leave(b, "HSLFENSetDisplayStart");
}

// The new origin is tried on a copy, so a rejected one leaves the record and the display start
// untouched. A CRTC number above 1 does nothing.
ULONG HSLFENSetDisplayOrg(PHALBOARD b, ULONG origin, ULONG crtc) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENSetDisplayOrg");
    if (crtc < 2) {
        HALMODEINFO copy = b->ModeInfoCRTC[crtc];
        copy.ulDisplayOrg = origin;
        HSLFENValidateMode(b, &copy);
        if (!HALIsErrorHeld(b->ulStatus)) {
            b->ModeInfoCRTC[crtc] = copy;
            HSLFENSetDisplayStart(b, 0, 0, crtc);
        }
    }
    return hsl_leave(b, "HSLFENSetDisplayOrg");
}

ULONG HSLFENControlQAFCPort(PHALBOARD b, ULONG mode) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENControlQAFCPort");
    static const UCHAR kPort[7] = {0x06, 0x42, 0x02, 0x82, 0xC2, 0x04, 0x84};
    // Bits 0, 3 and 4 belong to others and are kept: 0x1F in mode 5 becomes 0x19 | 0x04 = 0x1D. An
    // unknown mode clears the port bits before the error is reported.
    UCHAR v = static_cast<UCHAR>(dac(b, kDacMisc) & 0x19);
    set_dac(b, kDacMisc, static_cast<UCHAR>(v | (mode < 7 ? kPort[mode] : 0)));
    if (mode >= 7) {
        report(b, 0xB0C14130);
    }
    return hsl_leave(b, "HSLFENControlQAFCPort");
}

ULONG HSLFENRoutePixelClock(PHALBOARD b, ULONG route) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLFENRoutePixelClock");
    set_dac_bits(b, kDacPixelClock, 0x03, (route == 2 || route == 5) ? 2 : 1);
    // The running value is carried by reference, so each register write builds on the one before.
    auto write = [b](ULONG& c, ULONG clear, ULONG set) {
        c = (c & ~clear) | set;
        wd(b, kCrtc2Control, c);
    };
    ULONG c = rd(b, kCrtc2Control);
    if (route == 4) {
        ULONG d = rd(b, kCrtc2Data);
        if (b->aucTVState[0] != 0) {
            d |= 0x10;
        }
        wd(b, kCrtc2Data, d);
    }
    if (route == 3 || route == 4 || route == 6) {
        // The bits change one write at a time, with bit 0 set only after the source bits. On route
        // 3 a value of 0x0C passes through 0x0A, 0xD000000A and 0xD000000B to 0xD0000003.
        write(c, 4, 2);
        if (route == 6) {
            write(c, 0xC0000000, 0);
        } else {
            write(c, 0, 0xD0000000);
        }
        write(c, 0, 1);
        write(c, 8, 0);
    }
    if (route == 4) {
        c |= 0x2000000;
        wait_crtc2_line(b, 1);
        wait_crtc2_line(b, 0);
        wd(b, kCrtc2Control, c);
    }
    b->pCrtcTbl->UnlockCrtc(b);
    set_crtcext(b, 1, static_cast<UCHAR>((crtcext(b, 1) & ~0x88) | (route == 2 ? 0x88 : 0)));
    b->pCrtcTbl->LockCrtc(b);
    return hsl_leave(b, "HSLFENRoutePixelClock");
}
