// HOP mode checks, pitch and origins, output routes and the mode set on the single CRTC.
#include <algorithm>

#include "hollin/hal/src/hop/hop.h"

using namespace hal;
using namespace hal::bds;
using namespace hal::hop;

namespace {

// Checks modes for the single CRTC, works out their pitch and origins, and sets them.
// HSLHOPSetMode lets begin_mode prepare the chip and choose a route, runs that route's routine,
// then picks the system clock and finishes the mode. The mode structure carries pitch and origins
// between steps, and failures gather in the board's status.
void panel_outputs_on(PHALBOARD b) {
    b->pDacOutTbl->SetDacOutput(b, 1);
    b->pDacOutTbl->SetDigitalOutput(b, 1);
}

// The drawing engine's pixel width in register 0x1C04; 0 for a depth it has none for.
ULONG engine_width(ULONG bpp) {
    switch (bpp) {
        case 8: return 0x8000;
        case 15:
        case 16: return 0x8001;
        case 24: return 0x8003;
        case 32: return 0x8002;
        // On 0, HSLHOPSetMode skips the register write, so the previous pixel width stays.
        default: return 0;
    }
}

}  // namespace

ULONG hal::hop::begin_mode(PHALBOARD b, PHALMODEINFO m, const ModeSetSteps& steps) {
    if ((pci_rd(b, kOption) & 3) == 0) {
        steps.power_up(b);
        b->ModeInfoCRTC[0].ulDispWidth = 0;
    }
    bool displayed = first_or_displayed(b, m, steps.init_hardware);
    // If validation chooses no route, the 0 returned lands in the default case of HSLHOPSetMode
    // and is reported.
    ULONG route = 0;
    steps.validate_output(b, m, &route);
    if (!displayed) {
        steps.disable(b);
    } else {
        b->pVgaDacTbl->WaitVerticalSync(b);
        b->pCrtcTbl->Crtc1Off(b);
    }
    b->pCrtcTbl->EnterExtendedMode(b);
    return route;
}

void hal::hop::align_origins(PHALMODEINFO m) {
    if (m->ulDstOrg % 64 == 0) {
        return;
    }
    ULONG bpp = m->ulBpp;
    ULONG unit = (bpp == 15 || bpp == 16) ? 32 : bpp == 32 ? 16 : 64;
    // At 16 bits an origin of 1000 grows by 24 to 1024. One already on a unit but not on 64 still
    // moves a whole unit: 1056 becomes 1088. Both origins grow alike, so their distance is kept.
    ULONG grow = unit - m->ulDstOrg % unit;
    m->ulDisplayOrg += grow;
    m->ulDstOrg += grow;
}

ULONG HSLHOPSetModeCaps(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    mode_caps(m, 0x10, b->ulMemoryType == 5);
    return b->ulStatus;
}

ULONG HSLHOPValidateOutputMode(PHALBOARD b, PHALMODEINFO m, PULONG pRoute) {
    HAL_GUARD(b);
    six_routes(b, m, pRoute, 0xB13011D0);
    return b->ulStatus;
}

ULONG HSLHOPComputePitch(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG route = 0;
    HSLHOPValidateOutputMode(b, m, &route);
    // Taking the largest of the three keeps a wider pitch the caller asked for, and covers the
    // display when the desktop is smaller.
    round_pitch(b, m, std::max({m->ulDispWidth, m->ulDeskWidth, m->ulFBPitch}), route, 0xB0A0D100, 0xB0A0D140);
    return b->ulStatus;
}

ULONG HSLHOPComputeDSTORG(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    // An 800x600 desktop on a 1024x768 display gets x 112 and y 84. With pitch 1024 at 8 bits the
    // origin is 86128, which alignment moves to 86144, leaving ulDisplayOrg at 16.
    ULONG x = centre(m->ulDispWidth, m->ulDeskWidth), y = centre(m->ulDispHeight, m->ulDeskHeight);
    m->ulDisplayOrg = 0;
    m->ulDstOrg = m->ulFBPitch * y + x;
    // Small origins and the 16- and 32-bit depths start a quarter kilobyte in.
    if (m->ulDstOrg < 1024 || m->ulBpp == 16 || m->ulBpp == 32) {
        m->ulDisplayOrg = 256;
        m->ulDstOrg += 256;
    }
    align_origins(m);
    return b->ulStatus;
}

ULONG HSLHOPValidateMode(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    // The checks form one chain, so only the first failure is reported, and the TV encoder is
    // asked only about a mode that passed the others.
    if (m->ulDeskWidth > 8191) {
        report(b, 0xB0A02190);
    } else if (m->ulZoom != 1 && m->ulZoom != 2 && m->ulZoom != 4) {
        report(b, 0xB0A020F0);
    } else if ((m->flModeType & kTvMode) && !tv_encoder(b)) {
        report(b, 0xB0A02110);
    } else if (m->flModeType & kTvMode) {
        tv_entry(b, 6, m);
    }
    // Pitch comes first because the origin is computed from ulFBPitch.
    HSLHOPComputePitch(b, m);
    HSLHOPComputeDSTORG(b, m);
    check_fit(b, m, 0xB0A02100, 0xB0A02020);
    return b->ulStatus;
}

ULONG HSLHOPValidateVideoParameters(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG limit = depth_clock_limit(b, m->ulBpp);
    if (m->ulPixClock < 7000) {
        report(b, 0xB0A03031);
    } else if (limit == 0) {
        report(b, 0xB0A03100);
    } else if (m->ulPixClock > limit) {
        report(b, 0xB0A03030);
    } else if (m->ulVOvscan != 0) {
        report(b, 0xB0A03070);
    } else if (m->flModeType & kTvMode) {
        tv_entry(b, 7, m);
    }
    return HSLHOPSetModeCaps(b, m);
}

ULONG HSLHOPSetModeCRTC1ToDac(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    HSLHOPComputePitch(b, m);
    b->pCrtcTbl->ProgramCrtc1(b, m);
    dac_and_clock(b, m);
    return b->ulStatus;
}

ULONG HSLHOPSetModeCRTC1ToDacFlat(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    // The DAC route does the pitch, CRTC and clock work; the panel outputs are switched on only
    // after that.
    HSLHOPSetModeCRTC1ToDac(b, m);
    panel_outputs_on(b);
    return b->ulStatus;
}

ULONG HSLHOPSetModeCRTC1ToFlat(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    HSLHOPComputePitch(b, m);
    b->pCrtcTbl->ProgramCrtc1(b, m);
    b->pVgaDacTbl->ProgramPixelPLL(b, m);
    panel_outputs_on(b);
    return b->ulStatus;
}

ULONG HSLHOPSetModeCRTC1ToDacTV(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    HSLHOPComputePitch(b, m);
    dac_tv_path(b, m);
    return b->ulStatus;
}

// TV without the DAC is not offered on this chip layer, so route 6 ends in this report.
ULONG HSLHOPSetModeCRTC1ToTV(PHALBOARD b, PHALMODEINFO) {
    HAL_GUARD(b);
    return report(b, 0xB13040E0);
}

ULONG HSLHOPSetMode(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG route = begin_mode(
        b, m, {HSLHOPPowerUp, HSLHOPInitHardware, HSLHOPValidateOutputMode, HSLHOPDisableCRTC1Output});
    if (ULONG width = engine_width(m->ulBpp)) {
        wd(b, kMemAccess, width);
    }
    stall(b, 10);
    switch (route) {
        case 1: HSLHOPSetModeCRTC1ToNoOutput(b, m); break;
        case 2: HSLHOPSetModeCRTC1ToDac(b, m); break;
        case 3: HSLHOPSetModeCRTC1ToDacFlat(b, m); break;
        case 4: HSLHOPSetModeCRTC1ToDacTV(b, m); break;
        case 5: HSLHOPSetModeCRTC1ToFlat(b, m); break;
        case 6: HSLHOPSetModeCRTC1ToTV(b, m); break;
        default: report(b, 0xB13021D0); break;
    }
    wd(b, 0x1E4C, 1);
    // A 32-bit mode 1280 wide uses set 1, one 1024 wide uses set 2. HSLHOPGetPInSInfo fills both
    // alike, and while they match, switching between them returns early in
    // HSLHOPProgramSystemClock.
    bool set1 = m->ulBpp == 8 || m->ulBpp == 24 || (m->ulBpp == 32 && m->ulDispWidth > 1024);
    HSLHOPProgramSystemClock(b, set1 ? &b->SClkInfoSet1 : &b->SClkInfoSet2);
    finish_mode(b, m, HSLHOPComputeDSTORG, HSLHOPSetModeCaps, true);
    return b->ulStatus;
}
