// HOP feature connector, pixel-clock routing, monitor EDID, custom call and the add-on scan.
#include "hollin/hal/src/hop/hop.h"

using namespace hal;
using namespace hal::bds;

ULONG HSLHOPControlQAFCPort(PHALBOARD b, ULONG mode) {
    HAL_GUARD(b);
    feature_connector(b, mode, 0xB0A13130);
    return b->ulStatus;
}

ULONG HSLHOPRoutePixelClock(PHALBOARD b, ULONG source) {
    HAL_GUARD(b);
    route_pixel_clock(b, source);
    return b->ulStatus;
}

ULONG HSLHOPGetPrimaryMonitorEDID(PHALBOARD b) {
    HAL_GUARD(b);
    hsl_enter(b, "HSLHOPGetPrimaryMonitorEDID");
    primary_edid(b, HSLHOPSetMode);
    return b->ulStatus;
}

ULONG HSLHOPGetMonitorEDID(PHALBOARD b, ULONG index) {
    HAL_GUARD(b);
    if (index == 0) {
        return HSLHOPGetPrimaryMonitorEDID(b);
    }
    if (index == 2) {
        return HALGetFlatPanelMonitorEDID(b);
    }
    return report(b, 0xB0A16130);
}

ULONG HSLHOPCustomCall(PHALBOARD b, ULONG, PVOID, PVOID) {
    HAL_GUARD(b);
    return report(b, 0xB0A15065);
}

ULONG HSLHOPGetAddOnInfo(PHALBOARD b) {
    HAL_GUARD(b);
    // Boards that say so in the sub-class byte carry no add-on devices.
    if (!(pci_rd(b, 0x08) & (1u << 23))) {
        scan_addons(b, false, 0x10009);
    }
    return b->ulStatus;
}
