// BDS mode checks, pitch and origins, output routes and the mode set on the single CRTC.
#include <algorithm>

#include "hollin/hal/src/bds/bds.h"

using namespace hal;
using namespace hal::bds;

namespace {

// Bits 20, 21, 22, 24, 25 and 28 of flModeType; the other bits have no say in which route is
// found.
constexpr ULONG kRouteMask = 0x13700000;
constexpr ULONG kTvMode = 1u << 25;

bool tv_encoder(PHALBOARD b) { return b->flFeatures & 0x180; }

// The encoder table holds untyped entries, so the caller must name one that takes a board and a
// mode. ValidateMode uses entry 6 and ValidateVideoParameters entry 7.
ULONG tv_mode_check(PHALBOARD b, ULONG entry, PHALMODEINFO m) {
    return reinterpret_cast<PHAL_MODE_FN>(b->pTVEncTbl->aEntry[entry])(b, m);
}

void program_timing(PHALBOARD b, PHALMODEINFO m) { b->pCrtcTbl->ProgramCrtc1(b, m); }

// The monitor path of a mode: pitch, CRTC timing, DAC, pixel clock, then the picture.
void dac_path(PHALBOARD b, PHALMODEINFO m) {
    // This settles ulFBPitch and repeats the route check, which may add bits to flModeType, so it
    // runs before the steps that are handed the mode.
    HSLBDSComputePitch(b, m);
    program_timing(b, m);
    dac_and_clock(b, m);
}

void panel_outputs_on(PHALBOARD b) {
    b->pDacOutTbl->SetDacOutput(b, 1);
    b->pDacOutTbl->SetDigitalOutput(b, 1);
}

ULONG HSLBDSSetModeCRTC1ToNoOutput(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSSetModeCRTC1ToNoOutput");
    b->pCrtcTbl->Crtc1Off(b);
    // The whole field is replaced, leaving just the bit of the no-output route, and finish_mode
    // records the mode in that form.
    m->flModeType = 0x100000;
    return hsl_leave(b, "HSLBDSSetModeCRTC1ToNoOutput");
}

ULONG HSLBDSSetModeCRTC1ToDac(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSSetModeCRTC1ToDac");
    dac_path(b, m);
    if (b->MonitorInfo[1].flMonitor & 0x40) {
        panel_outputs_on(b);
    }
    return hsl_leave(b, "HSLBDSSetModeCRTC1ToDac");
}

ULONG HSLBDSSetModeCRTC1ToDacFlat(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSSetModeCRTC1ToDacFlat");
    dac_path(b, m);
    panel_outputs_on(b);
    return hsl_leave(b, "HSLBDSSetModeCRTC1ToDacFlat");
}

ULONG HSLBDSSetModeCRTC1ToFlat(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSSetModeCRTC1ToFlat");
    HSLBDSSetModeCRTC1ToDacFlat(b, m);
    // ProgramDAC, run inside the call above, sets this bit, so it can be cleared only afterwards.
    set_dac(b, kDacMisc, dac(b, kDacMisc) & ~1);
    return hsl_leave(b, "HSLBDSSetModeCRTC1ToFlat");
}

ULONG HSLBDSSetModeCRTC1ToDacTV(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSSetModeCRTC1ToDacTV");
    HSLBDSComputePitch(b, m);
    dac_tv_path(b, m);
    return hsl_leave(b, "HSLBDSSetModeCRTC1ToDacTV");
}

// six_routes accepts a TV-only mode as route 6, but setting it is refused here. The held error
// then keeps finish_mode from recording the mode.
ULONG HSLBDSSetModeCRTC1ToTV(PHALBOARD b, PHALMODEINFO) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSSetModeCRTC1ToTV");
    report(b, 0xB12040E0);
    return hsl_leave(b, "HSLBDSSetModeCRTC1ToTV");
}

// A 24-bit horizontal total that the CRTC cannot fetch evenly gets one more character.
void correct_24bit_total(PHALMODEINFO m) {
    // h is the total in pixels and t the total in characters less 5. At zoom 1, a total of 872
    // gives t = 104, and 104 % 16 = 8, so the total grows to 880.
    ULONG h = htotal(m);
    ULONG t = (h >> 3) - 5;
    bool uneven = (m->ulZoom == 1 && t % 16 == 8) || (m->ulZoom == 2 && t % 32 == 0) || (m->ulZoom == 4 && t % 64 == 48);
    if (uneven) {
        m->ulHBPorch += 8;
        // The pixel clock grows in proportion so the line rate stays put: 25200 * 880 / 872 =
        // 25431. h is the total from before the porch grew, and the product is taken in 64 bits
        // because it can exceed 32.
        m->ulPixClock = static_cast<ULONG>(static_cast<ULONGLONG>(h + 8) * m->ulPixClock / h);
    }
}

// Video memory the mode leaves free behind its picture.
void free_memory(PHALBOARD b, const HALMODEINFO* m) {
    // Pitch and display origin count pixels, so the sum is scaled to bytes last: a pitch of 1024
    // over 768 lines at two bytes gives 1572864. The origin has to be final by then, which is why
    // finish_mode runs the origins first.
    ULONG bpp = depth_bytes(m->ulBpp);
    ULONG used = m->ulFBPitch * highest(m) + m->ulDisplayOrg;
    b->ulFreeMemStart1 = bpp ? used * bpp : used;
    b->ulFreeMemSize1 = b->ulBaseMemory + b->ulAddonMemory - b->ulFreeMemStart1;
    b->ulFreeMemStart2 = b->ulFreeMemSize2 = 0;
}

}  // namespace

// The taller of display and desktop. check_fit and free_memory both use it, so they agree on how
// much memory a mode takes.
ULONG hal::bds::highest(const HALMODEINFO* m) { return std::max(m->ulDispHeight, m->ulDeskHeight); }

// The CRTC timing must already be programmed. The screen comes on last, after the DAC and clock
// are set and a vertical sync has been awaited.
void hal::bds::dac_and_clock(PHALBOARD b, PHALMODEINFO m) {
    b->pVgaDacTbl->ProgramDAC(b, m);
    b->pVgaDacTbl->ProgramPixelPLL(b, m);
    b->pVgaDacTbl->WaitVerticalSync(b);
    b->pVgaDacTbl->ScreenOn(b);
}

void hal::bds::dac_tv_path(PHALBOARD b, PHALMODEINFO m) {
    // From 800 pixels up, the CRTC shows one character more, taken out of the back porch so the
    // line total does not change. The change is made on a copy, so the DAC, the encoder and the
    // recorded mode keep the real width.
    if (m->ulDispWidth >= 800) {
        HALMODEINFO shifted = *m;
        shifted.ulHBPorch -= 8;
        shifted.ulDispWidth += 8;
        program_timing(b, &shifted);
    } else {
        program_timing(b, m);
    }
    dac_and_clock(b, m);
    reinterpret_cast<PHAL_MODE_FN>(b->pTVEncTbl->aEntry[12])(b, m);
}

// Returns the position in the list counted from 1, or 0 when nothing matches. The order of the
// list therefore defines the route numbers that callers switch on.
ULONG hal::bds::route_of(ULONG flModeType, ULONG mask, std::initializer_list<ULONG> routes) {
    ULONG route = 0, i = 0;
    for (ULONG r : routes) {
        ++i;
        if ((flModeType & mask) == r) {
            route = i;
        }
    }
    return route;
}

// Fills in missing output bits before looking up the route, and changes the caller's mode. With a
// digital second monitor, 0x00600000 gains bit 24 for the DAC and bit 28 for the panel, becoming
// 0x11600000, route 3. Running it again on its own result changes nothing, so HSLBDSComputePitch
// may repeat the check.
void hal::bds::six_routes(PHALBOARD b, PHALMODEINFO m, PULONG pRoute, ULONG error) {
    if (m->flModeType & (1u << 21)) {
        m->flModeType |= 1u << 24;
    }
    // A second output with no stated kind takes the kind of the second monitor, digital before TV.
    // If neither flag is set, the mode stays as it is and finds no route.
    if ((m->flModeType & (1u << 22)) && !(m->flModeType & (kTvMode | 1u << 28))) {
        ULONG flags = b->MonitorInfo[1].flMonitor;
        if (flags & HAL_MON_DIGITAL) {
            m->flModeType |= 1u << 28;
        } else if (flags & HAL_MON_TV) {
            m->flModeType |= kTvMode;
        }
    }
    *pRoute = route_of(m->flModeType, kRouteMask,
                       {0x00100000, 0x01200000, 0x11600000, 0x03600000, 0x10400000, 0x02400000});
    if (*pRoute == 0) {
        report(b, error);
    }
}

void hal::bds::round_pitch(PHALBOARD b, PHALMODEINFO m, ULONG w, ULONG route, ULONG depth_error, ULONG width_error) {
    ULONG unit = (m->ulBpp == 8 || m->ulBpp == 24) ? 64 : (m->ulBpp == 15 || m->ulBpp == 16 || m->ulBpp == 32) ? 32 : 0;
    if (unit == 0) {
        report(b, depth_error);
    } else {
        // Rounds up to the unit for the depth: 1000 pixels at 16 bits become 1024, while 1024
        // stays as it is.
        m->ulFBPitch = (w + unit - 1) / unit * unit;
        // The two TV routes may not have a pitch equal to the display width above 640, so it moves
        // to the next multiple of 64 that is strictly larger: 800 becomes 832 and 1024 becomes
        // 1088.
        if (m->ulFBPitch == m->ulDispWidth && (route == 4 || route == 6) && m->ulDispWidth > 640) {
            m->ulFBPitch = (m->ulFBPitch + 64) / 64 * 64;
        }
    }
    // The limit is tested on the requested width, not on the rounded pitch.
    if (w > 8191) {
        report(b, width_error);
    }
}

void hal::bds::check_fit(PHALBOARD b, const HALMODEINFO* m, ULONG depth_error, ULONG memory_error) {
    // The check does not run once an error is held, because the pitch and origin it needs may not
    // have been worked out.
    if (HALIsErrorHeld(b->ulStatus)) {
        return;
    }
    ULONG bpp = depth_bytes(m->ulBpp);
    // The sum is in pixels and then scaled to bytes, in 64 bits so that a large mode cannot wrap
    // round and seem to fit. A depth of zero bytes makes the need zero, so it is tested before the
    // size.
    ULONGLONG need = (static_cast<ULONGLONG>(m->ulFBPitch) * highest(m) + m->ulDisplayOrg) * bpp;
    if (bpp == 0) {
        report(b, depth_error);
    } else if (need > static_cast<ULONGLONG>(b->ulBaseMemory) + b->ulAddonMemory) {
        report(b, memory_error);
    }
}


// Slower memory adds bit 2, and bit 0 as well except at 24 bits: base 0x30 becomes 0x35 at 16 bits
// and 0x34 at 24 bits.
void hal::bds::mode_caps(PHALMODEINFO m, ULONG caps, bool fast) {
    if (!fast) {
        caps |= 4;
        if (m->ulBpp != 24) {
            caps |= 1;
        }
    }
    m->flModeCaps1 = caps;
    // A pan step is 8 bytes at 8, 15, 16 and 32 bits, and 8 pixels or 24 bytes at 24 bits.
    // HSLBDSComputeDSTORG rounds the display start to this step.
    m->ulPanXGran = (m->ulBpp == 15 || m->ulBpp == 16) ? 4 : m->ulBpp == 32 ? 2 : 8;
    m->ulPanYGran = 1;
}

bool hal::bds::first_or_displayed(PHALBOARD b, PHALMODEINFO m, PHAL_BOARD_FN init_hardware) {
    UCHAR displayed = 0;
    if (!(b->flStraps & 2)) {
        // The mark is set before the call because HSLBDSInitHardware sets modes itself and so
        // comes back through here; without it the two would call each other endlessly. The first
        // pass returns false, since no mode has been compared.
        b->flStraps |= 2;
        init_hardware(b);
    } else {
        b->pCrtcTbl->IsModeProgrammed(b, m, &displayed);
    }
    return displayed != 0;
}

// The origins come first because free_memory reads the display origin. The mode is recorded before
// the zoom is set because HALSetZoom looks in ModeInfoCRTC[0] for double scan. A mode that ended
// in an error is not recorded, so the previous one stays.
void hal::bds::finish_mode(PHALBOARD b, PHALMODEINFO m, PHAL_MODE_FN origins, PHAL_MODE_FN caps, bool priority) {
    origins(b, m);
    free_memory(b, m);
    caps(b, m);
    b->pCrtcTbl->SetCrtc1Pitch(b, m);
    if (!HALIsErrorHeld(b->ulStatus)) {
        b->ModeInfoCRTC[0] = *m;
    }
    if (priority) {
        b->pCrtcTbl->SetCrtcPriority(b);
    }
    b->pVgaDacTbl->SetZoom(b, m->ulZoom);
    b->pCrtcTbl->SetCrtc1Start(b, 0, 0);
}

ULONG HSLBDSSetModeCaps(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSSetModeCaps");
    mode_caps(m, 0x30, fast_memory(b));
    return hsl_leave(b, "HSLBDSSetModeCaps");
}

ULONG HSLBDSValidateOutputMode(PHALBOARD b, PHALMODEINFO m, PULONG pRoute) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSValidateOutputMode");
    six_routes(b, m, pRoute, 0xB12011D0);
    return hsl_leave(b, "HSLBDSValidateOutputMode");
}

ULONG HSLBDSComputePitch(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSComputePitch");
    ULONG route = 0;
    HSLBDSValidateOutputMode(b, m, &route);
    // The largest of the three widths is used, so a pitch given by the caller acts as a minimum
    // and is not reduced.
    round_pitch(b, m, std::max({m->ulDispWidth, m->ulDeskWidth, m->ulFBPitch}), route, 0xB090C100, 0xB090C140);
    return hsl_leave(b, "HSLBDSComputePitch");
}

ULONG HSLBDSComputeDSTORG(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSComputeDSTORG");
    // Bytes per pixel; adding 1 makes a depth of 15 come out as 2, the same as 16.
    ULONG bpp = (m->ulBpp + 1) >> 3;
    // Centre a smaller desktop only along the direction where it is smaller; a larger one pans.
    LONG dx = static_cast<LONG>(m->ulDispWidth) - static_cast<LONG>(m->ulDeskWidth);
    LONG dy = static_cast<LONG>(m->ulDispHeight) - static_cast<LONG>(m->ulDeskHeight);
    ULONG x = dx > 0 ? static_cast<ULONG>(dx) >> 1 : 0;
    ULONG y = dy > 0 ? static_cast<ULONG>(dy) >> 1 : 0;
    // The origin is a pixel offset, not bytes: a 640-pixel desktop on an 800-pixel display starts
    // 80 pixels in.
    m->ulDstOrg = m->ulFBPitch * y + m->ulDisplayOrg + x;
    // The alignment is in bytes: 256 for two- and four-byte pixels, otherwise 64 pixels' worth,
    // such as 192 bytes at 24 bits.
    ULONG unit = (bpp == 2 || bpp == 4) ? 256 : bpp == 0 ? 64 : 64 * bpp;
    ULONG remainder = bpp ? (m->ulDstOrg * bpp) % unit : 0;
    if (remainder) {
        // With two-byte pixels, an origin of 80 is byte 160, so 96 bytes are missing and it grows
        // by 48 pixels to 128. The display origin moves by the same amount, which keeps the
        // desktop centred.
        ULONG grow = (unit - remainder) / bpp;
        m->ulDstOrg += grow;
        m->ulDisplayOrg += grow;
    }
    // Sets ulPanXGran, which the rounding below depends on.
    HSLBDSSetModeCaps(b, m);
    // The display start moves in whole pan steps.
    if (m->ulPanXGran) {
        m->ulDisplayOrg -= m->ulDisplayOrg % m->ulPanXGran;
    }
    return hsl_leave(b, "HSLBDSComputeDSTORG");
}

// The first four checks form a chain, so at most one of them reports. Pitch and origin follow even
// after a failure, and the memory check comes last because it needs both.
ULONG HSLBDSValidateMode(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSValidateMode");
    bool desk_covers = m->ulDeskWidth >= m->ulDispWidth && m->ulDeskHeight >= m->ulDispHeight;
    if (m->ulDeskWidth > 8191) {
        // A zoom of 2 or 4 is accepted only if the desktop is at least as large as the display in
        // both directions.
        report(b, 0xB0903190);
    } else if (m->ulZoom != 1 && !((m->ulZoom == 2 || m->ulZoom == 4) && desk_covers)) {
        report(b, 0xB09030F0);
    } else if ((m->flModeType & kTvMode) && !tv_encoder(b)) {
        report(b, 0xB0903110);
    } else if (m->flModeType & kTvMode) {
        tv_mode_check(b, 6, m);
    }
    HSLBDSComputePitch(b, m);
    HSLBDSComputeDSTORG(b, m);
    check_fit(b, m, 0xB0903100, 0xB0903020);
    return hsl_leave(b, "HSLBDSValidateMode");
}

ULONG HSLBDSValidateVideoParameters(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSValidateVideoParameters");
    // The limit depends on the depth; zero means the depth is not supported.
    ULONG limit = depth_clock_limit(b, m->ulBpp);
    if (m->ulPixClock < 7000) {
        report(b, 0xB0904031);
    } else if (limit == 0) {
        report(b, 0xB0904100);
    } else if (m->ulPixClock > limit) {
        // Modes using the second output on a board with the panel features stop at 112000, even
        // where the depth would allow more.
        report(b, 0xB0904030);
    } else if ((m->flModeType & (1u << 22)) && m->ulPixClock > 112000 && (b->flFeatures & 0x6000)) {
        report(b, 0xB0904030);
    } else if (m->ulVOvscan != 0) {
        report(b, 0xB0904070);
    } else if (m->flModeType & kTvMode) {
        tv_mode_check(b, 7, m);
    }
    HSLBDSSetModeCaps(b, m);
    return hsl_leave(b, "HSLBDSValidateVideoParameters");
}

ULONG HSLBDSSetMode(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLBDSSetMode");
    // Route bits, line total, pitch and origins are changed in *m along the way. The adjusted mode
    // is recorded in ModeInfoCRTC[0], while the caller gets the original back, so setting the same
    // structure twice does not add the corrections up.
    const HALMODEINFO given = *m;
    if (!(rd(b, kStatus) & kStatusMemoryReady)) {
        HSLBDSPowerUp(b);
        // Zero marks the recorded mode as no longer set, as restore_vga does after leaving a mode.
        b->ModeInfoCRTC[0].ulDispWidth = 0;
    }
    bool displayed = first_or_displayed(b, m, HSLBDSInitHardware);
    ULONG route = 0;
    HSLBDSValidateOutputMode(b, m, &route);
    // Clock set 1 serves 8- and 24-bit modes and 32-bit modes wider than 1024; the others run on
    // set 2.
    bool set1 = m->ulBpp == 8 || m->ulBpp == 24 || (m->ulBpp == 32 && m->ulDispWidth > 1024);
    HSLBDSProgramSystemClock(b, set1 ? &b->SClkInfoSet1 : &b->SClkInfoSet2);
    // A mode that is already displayed is stopped at a vertical sync with its outputs left on;
    // otherwise the outputs are shut down as well.
    if (!displayed) {
        HSLBDSDisableCRTC1Output(b);
    } else {
        b->pVgaDacTbl->WaitVerticalSync(b);
        b->pCrtcTbl->Crtc1Off(b);
    }
    b->pCrtcTbl->EnterExtendedMode(b);
    // This has to happen before the route is set up, because the timing is programmed from the
    // corrected total. Route 1 programs no timing and is left out.
    if (route != 1 && m->ulBpp == 24) {
        correct_24bit_total(m);
    }
    // The numbers are positions in the list in six_routes. Routes 2, 3 and 5 have their horizontal
    // total aligned first; the TV route goes without.
    switch (route) {
        case 1: HSLBDSSetModeCRTC1ToNoOutput(b, m); break;
        case 2:
            b->pCrtcTbl->AlignHorizontalTotal(b, m);
            HSLBDSSetModeCRTC1ToDac(b, m);
            break;
        case 3:
            b->pCrtcTbl->AlignHorizontalTotal(b, m);
            HSLBDSSetModeCRTC1ToDacFlat(b, m);
            break;
        case 5:
            b->pCrtcTbl->AlignHorizontalTotal(b, m);
            HSLBDSSetModeCRTC1ToFlat(b, m);
            break;
        case 4: HSLBDSSetModeCRTC1ToDacTV(b, m); break;
        case 6: HSLBDSSetModeCRTC1ToTV(b, m); break;
        default: report(b, 0xB12021D0); break;
    }
    wd(b, 0x1C94, 0);
    wd(b, 0x1E4C, 1);
    wd(b, kPlaneMask, 0xFFFFFFFF);
    finish_mode(b, m, HSLBDSComputeDSTORG, HSLBDSSetModeCaps, true);
    *m = given;
    return hsl_leave(b, "HSLBDSSetMode");
}
