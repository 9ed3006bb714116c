// WUD mode checks, pitch and origins, the two output routes and the mode set.
#include <algorithm>

#include "hollin/hal/src/hop/hop.h"
#include "hollin/hal/src/older.h"
#include "hollin/hal/wud.h"

using namespace hal;
using namespace hal::bds;
using namespace hal::hop;

// Checks a mode for this chip, works out its pitch and origins, and programs it.
// HSLWUDValidateMode and HSLWUDValidateVideoParameters check geometry and timing separately.
// HSLWUDSetMode has begin_mode pick a route through HSLWUDValidateOutputMode, runs that route and
// completes the set in finish_mode. Pitch has to be computed before the origins, which are built
// from it.
ULONG HSLWUDValidateOutputMode(PHALBOARD b, PHALMODEINFO m, PULONG pRoute) {
    HAL_GUARD(b);
    // Bit 21 brings bit 24 with it in the caller's mode, so the route match below sees both.
    if (m->flModeType & (1u << 21)) {
        m->flModeType |= 1u << 24;
    }
    *pRoute = route_of(m->flModeType, 0x01300000, {0x00100000, 0x01200000});
    if (*pRoute == 0) {
        report(b, 0xB14161D0);
    }
    return b->ulStatus;
}

ULONG HSLWUDComputePitch(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    // A pitch given with the mode is not kept, and no route widens it.
    round_pitch(b, m, std::max(m->ulDispWidth, m->ulDeskWidth), 0, 0xB140D100, 0xB140D140);
    return b->ulStatus;
}

ULONG HSLWUDComputeDSTORG(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG x = 0, y = 0;
    // Only a desktop lower than the display is centred.
    if (m->ulDeskHeight < m->ulDispHeight) {
        x = centre(m->ulDispWidth, m->ulDeskWidth);
        y = centre(m->ulDispHeight, m->ulDeskHeight);
    }
    // The display starts at 0, and any centring goes into ulDstOrg: y lines of ulFBPitch plus x.
    // align_origins then adjusts both to what the chip accepts.
    m->ulDisplayOrg = 0;
    m->ulDstOrg = m->ulFBPitch * y + x;
    align_origins(m);
    return b->ulStatus;
}

ULONG HSLWUDValidateMode(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    // A bad width or zoom is reported, but the pitch, origins and fit are still worked out, so m
    // is updated even for a rejected mode.
    if (m->ulDeskWidth > 8191) {
        report(b, 0xB1402190);
    } else if (m->ulZoom != 1 && m->ulZoom != 2 && m->ulZoom != 4) {
        report(b, 0xB14020F0);
    }
    HSLWUDComputePitch(b, m);
    HSLWUDComputeDSTORG(b, m);
    check_fit(b, m, 0xB1402100, 0xB1402020);
    return b->ulStatus;
}

ULONG HSLWUDValidateVideoParameters(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG limit = depth_clock_limit(b, m->ulBpp);
    // Only the first failing check reports. A limit of 0 means the depth has no clock limit, so it
    // must be tested before the comparison, or the wrong code would come out.
    if (m->ulPixClock == 0) {
        report(b, 0xB1403031);
    } else if (limit == 0) {
        report(b, 0xB1403100);
    } else if (m->ulPixClock > limit) {
        report(b, 0xB1403030);
    } else if (m->ulVOvscan != 0) {
        report(b, 0xB1403070);
    }
    return HSLHOPSetModeCaps(b, m);
}

ULONG HSLWUDSetModeCRTC1ToDac(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    // The pitch is worked out again because ProgramCrtc1 is handed this same mode next.
    HSLWUDComputePitch(b, m);
    b->pCrtcTbl->ProgramCrtc1(b, m);
    dac_and_clock(b, m);
    return b->ulStatus;
}

ULONG HSLWUDSetMode(PHALBOARD b, PHALMODEINFO m) {
    HAL_GUARD(b);
    ULONG route = begin_mode(b, m, {HSLWUDPowerUp, HSLWUDInitHardware, HSLWUDValidateOutputMode, HALBlankSync});
    if (route == 1) {
        HSLHOPSetModeCRTC1ToNoOutput(b, m);
    } else if (route == 2) {
        HSLWUDSetModeCRTC1ToDac(b, m);
    } else {
        report(b, 0xB14171D0);
    }
    wd(b, 0x1C94, 0);
    // This chip keeps its memory priority and system clock through a mode set.
    finish_mode(b, m, HSLWUDComputeDSTORG, HSLHOPSetModeCaps, false);
    return b->ulStatus;
}
